// What a hub's pins need, side by side, as banks with ready-made candidate
// layouts (ports on runs of supply pins, labels), and placing those banks
// around the hub: each at its cheapest free spot, the order chosen by trying
// the next few candidates on copies of the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "kv-schematic/bank.hpp"
#include "kv-schematic/cluster.hpp"
#include "kv-schematic/place.hpp"

namespace kv_schematic {

struct HubPlan {
  std::vector<BankGroup> groups;  // left, right, top, bottom
  std::set<std::size_t> served;   // pins a run's first pin speaks for
};

// The banks of the hub's four sides under the orientation.
HubPlan plan_hub_banks(PlacementState& st, std::size_t hub, Orientation o);

// Adds the rail keep-outs of a run of two or more pins of one side.
void rail_keepouts(BankLayout& piece, const ModelPart& part, Orientation o,
                   const std::vector<std::size_t>& run, PinSide side, bool along_y);

// Places the entry (with the other unplaced entries of its chain) and returns
// what it cost; an entry that fits nowhere goes straight out at cost 100.
double place_bank_entry(PlacementState& st, KeepoutIndex& index, std::vector<GridBox>& hub_boxes,
                        std::vector<GridBox>& hub_lanes, std::size_t hub, Orientation o,
                        PinSide side, const std::vector<BankEntry>& entries, std::vector<bool>& done,
                        std::size_t entry);

// Every entry of the side, the next one chosen among the (at most four) with
// the fewest open conflicts by rolling the rest out on copies.
void place_bank_group(PlacementState& st, KeepoutIndex& index, std::vector<GridBox>& hub_boxes,
                      std::vector<GridBox>& hub_lanes, std::size_t hub, Orientation o,
                      const BankGroup& group);

}  // namespace kv_schematic
