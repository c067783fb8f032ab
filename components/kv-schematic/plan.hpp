// What a hub's pins need, side by side, as banks with ready-made candidate
// layouts (ports on runs of supply pins, labels), and placing those banks
// around the hub: each at its cheapest free spot, the order chosen by trying
// the next few candidates on copies of the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "kv-schematic/bank.hpp"
#include "kv-schematic/cluster.hpp"
#include "kv-schematic/place.hpp"

namespace kv_schematic {

// ---- hanging a part at the first distance that fits ----

// The part to hang, the pin that attaches and the side it must face, the
// orientation when no turn gives that side, its text side, and the offset
// along the hub side of the line it hangs on.
struct HangRequest {
  std::size_t part = 0;
  std::size_t pin = 0;
  PinSide wanted = PinSide::left;
  Orientation fallback;
  TextSide text_side = TextSide::split;
  std::int32_t lateral = 0;
  friend bool operator==(const HangRequest&, const HangRequest&) = default;
};

struct HungAt {
  GridXY position;
  std::int32_t distance = 0;
  Orientation orientation;
  friend bool operator==(const HungAt&, const HungAt&) = default;
};

// Whether a trial part hung at the distance leaves room for its wires.
using HangTest = std::function<bool(PlacementState&, std::int32_t distance, const BankLayout& trial,
                                    const std::vector<GridBox>& avoid)>;

// Tries the part at distances d0 ... d0 + 59 out along s (at the request's
// lateral offset) and keeps the first the test accepts: its boxes join
// `avoid`, its piece joins `target`. None, with nothing changed, when no
// distance is accepted.
std::optional<HungAt> hang_at_distance(PlacementState& st, BankLayout& target,
                                       std::vector<GridBox>& avoid, PinSide s,
                                       const HangRequest& request, std::int32_t d0,
                                       const HangTest& accept);

// The wiring a crystal bank needs in front of a part hung at distance d: a
// cross wire at the last whole grid line a unit short of the part, from
// lateral a to lateral b, then a wire out along b to one unit short of the
// part; and room for the follower at the same point.
struct CrystalFit {
  PinSide side = PinSide::right;
  PinSide lateral = PinSide::bottom;
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t min_depth = 0;  // the cross wire must lie beyond it
  std::optional<HangRequest> follower;
};

// The last whole grid line at least one unit short of the boxes' edge
// nearest the hub, counted out along s (0 for NaN, saturated).
std::int32_t line_short_of(const std::vector<GridBox>& boxes, PinSide s) noexcept;

bool crystal_wiring_fits(const CrystalFit& fit, PlacementState& st, std::int32_t d,
                         const BankLayout& trial, const std::vector<GridBox>& avoid);

// ---- planning a hub's banks ----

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
