// The pieces that hang on a hub's pins: ports on supply pins, the ends of a
// placed part's pins, the search for where a bank of satellites fits beside
// its hub pin, and committing a found position into the group's layout.
//
//   BankSearchResult r = search_bank_position(index, ref, entry, side, true, {});
//   if (r.found) commit_bank_entry(st, index, boxes, lanes, entry, r.candidate, ref,
//                                  r.position, r.bend, side);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "kv-schematic/cluster.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

// ---- ports ----

// The room a port of the net takes with its anchor at the point, pointing
// that way: its lines (grown by 0.1) with its text, grown by 0.3.
GridBox port_box(const SchematicModel& model, std::size_t net, std::int32_t x, std::int32_t y,
                 PinSide direction);

// Puts a port of the net on the pin whose end is at (x, y) pointing to
// `side`: the first candidate spot clear of the piece's boxes, a stub when it
// stands off the pin, and the label with the given id.
void place_power_port(const PlacementState& st, BankLayout& piece, std::size_t net, std::int32_t x,
                      std::int32_t y, PinSide side, std::size_t part, std::size_t pin,
                      std::uint32_t id, std::int32_t reach);

// ---- pin ends ----

// Ends one pin of a part just placed, by how its net is drawn: a no-connect
// mark, a label with its stub, a port, a wire stub, or, for a wired pin with
// parts hanging on it or a net leaving the group, the chain of those parts
// laid out from the pin at the first gap where it clears the piece. The
// option (a facing) picks the two facings tried on a top or bottom pin; the
// visited set, when given, is the caller's chain's and is handed back.
void terminate_pin(PlacementState& st, BankLayout& piece, std::size_t part, std::size_t pin,
                   std::int32_t x, std::int32_t y, PinSide side,
                   std::set<std::size_t>* visited = nullptr, std::uint8_t option = 1);

// A satellite hung with its attached pin on a target point: its orientation
// and the piece holding it with the ends of its supply and stacked pins.
struct HungSatellite {
  Orientation orientation;
  BankLayout piece;
};

// Turns the satellite so that the pin faces `wanted` (the fallback when no
// turn does; the design's asked orientation wins), puts that pin on the
// target and ends its supply and stacked pins; none when the part or what
// those ends add would overlap one of the boxes to avoid.
std::optional<HungSatellite> hang_satellite(PlacementState& st, std::size_t part, std::size_t pin,
                                            GridXY target, PinSide wanted, Orientation fallback,
                                            TextSide text_side, const std::vector<GridBox>& avoid);

// ---- cutting runs ----

// Whether the run conflicts with some obstacle: a box that is no clear run
// conflicts with anything it overlaps; a run with solids, runs along it, and
// runs across it that do not pass more than 0.5 beyond it on both sides.
bool run_conflicts(const GridBox& q, const std::vector<std::pair<GridBox, AxisTag>>& obstacles);
// Drops the index's wires that the new boxes cut, unless an owner is exempt.
void retain_unhit_wires(std::vector<KeepoutWire>& wires, const std::vector<std::uint64_t>& owners,
                        const std::vector<std::pair<GridBox, AxisTag>>& added);
// Drops the lanes that the new boxes cut, unless equal to an exempt box.
void retain_unhit_lanes(std::vector<GridBox>& lanes,
                        const std::vector<std::pair<GridBox, AxisTag>>& added,
                        const std::vector<GridBox>& exempt);

// ---- bank positions ----

struct BankSearchResult {
  bool found = false;
  double cost = 0;
  std::size_t candidate = 0;
  std::int32_t lateral = 0;   // G, along the side
  std::int32_t distance = 0;  // K, out from the pin
  std::int32_t bend = 0;
  GridXY position;  // reference + K * side + G * lateral
  friend bool operator==(const BankSearchResult&, const BankSearchResult&) = default;
};

// Whether the wires from the hub pin (and the entry's further pins) to the
// bank at the position are not blocked, and how many wires they cross.
struct WiresClear {
  bool clear = false;
  std::uint32_t crossings = 0;
};
WiresClear bank_wires_clear(const KeepoutIndex& index, GridXY reference, const BankEntry& entry,
                            PinSide side, GridXY position, std::int32_t bend, bool strict);

// The cheapest position for the entry's bank out from the reference pin:
// lateral offsets from the entry's base, distances from each candidate's
// depth, crossings at 6 each; a limit, when given, must be beaten.
BankSearchResult search_bank_position(const KeepoutIndex& index, GridXY reference,
                                      const BankEntry& entry, PinSide side, bool strict,
                                      std::optional<double> limit);

// Moves the entry's candidate to the position and records its boxes and
// wires as keep-outs, cuts the runs they hit, and copies its parts, labels
// and pins into the group's layout.
void commit_bank_entry(PlacementState& st, KeepoutIndex& index, std::vector<GridBox>& hub_boxes,
                       std::vector<GridBox>& hub_lanes, const BankEntry& entry,
                       std::size_t candidate, GridXY reference, GridXY position,
                       std::int32_t bend, PinSide side);

}  // namespace kv_schematic
