// The steps around the placer and the router: a change record applied to a design, the
// router's options from a route request, the board size folded back into the design's
// parameters, which parts a placement moved and which nets it broke, router output
// trimmed to the nets it was asked for, and whether two designs route alike.
//
//   auto change = fold_board_size(design, std::move(placer_change));
//   auto placed = apply_changes_value(design, std::move(change));
//   auto nets = nets_to_reroute(*before, *after, moved_parts(*before, after.get()));
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "jobs/requests.hpp"
#include "kv-board/board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/error.hpp"
#include "kv-json/record.hpp"
#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-route/variants.hpp"

namespace korvane::layout {

// Reads the change record from the value and applies it to a copy of the design; either
// step's problems become one text, one line per problem. `design` never changes.
std::expected<kv_model::Design, std::string> apply_changes_value(const kv_model::Design& design,
                                                                 kv_json::Value change);

// The router's options for a route request: the grid clamped to 0.025 … 0.5 mm (absent
// stays absent), the time limit to 1 … 120 s (10 when absent), the nets and keep-existing
// as asked.
kv_route::RouteOptions route_options_for(const jobs::RouteRequest& request);

// The "fitBoard" option: true or false, or a fixed side; any other value fails with
// "data did not match any variant of untagged enum FitBoard".
kv_json::ReadResult<jobs::FitBoard> read_fit_board(const kv_json::Value& value);

// Where the design's board size names parameters, the placer's new size goes into those
// parameters (raised to the next step, with max and min widened to hold it) and the size
// keeps the names; otherwise the change comes back as it was.
kv_json::Value fold_board_size(const kv_model::Design& design, kv_json::Value change);

// The parts of the new board that were placed afresh, unplaced, moved by more than 1 µm,
// turned by more than 0.01° or flipped; none without a new board.
std::vector<std::string> moved_parts(const kv_board::BuiltBoard& before,
                                     const kv_board::BuiltBoard* after);

// The routed nets that the moved parts broke: their pads' nets, and the nets of
// automatic copper within 0.2 mm of a moved part; in name order. Nothing when the old
// board had no tracks or vias.
std::vector<std::string> nets_to_reroute(const kv_board::BuiltBoard& before,
                                         const kv_board::BuiltBoard& after,
                                         std::span<const std::string> moved);

// Keeps the entries of a list of tracks or vias whose "net" is one of `nets`.
void keep_listed_nets(kv_json::Value& entries, const std::set<std::string, std::less<>>& nets);

// An "autoRoutes" change that lists nets keeps only their tracks and vias; an empty or
// missing list keeps everything.
void trim_auto_routes(kv_json::Value& change);

// The two designs written out agree, tracks and vias taken by id in any order, numbers
// within 1e-6.
bool same_routing(const kv_model::Design& a, const kv_model::Design& b);

// The open connections of each net on a built board, in name order; nets with none are
// left out.
std::map<std::string, std::uint64_t> open_connections(const kv_board::BuiltBoard& board,
                                                      const kv_board::Connectivity& connectivity);

// One signal that pin planning moved to another pin of its interface.
struct Repinned {
  std::string interface;
  std::string signal;
  std::string from;
  std::string to;
  friend bool operator==(const Repinned&, const Repinned&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Repinned>);

// What pin planning gives a design: the pin map entries of every interface it chose a
// pin for (all that interface's signals, by signal name, as the design's "pinmux" holds
// them), and the signals it moved to another pin than the one they had.
struct PlannedPinmux {
  kv_json::Value pinmux;  // an object; empty when nothing was planned
  std::vector<Repinned> repinned;
};
PlannedPinmux planned_pinmux(std::span<const kv_circuit::PinAssignment> planned,
                             std::span<const kv_circuit::PinAssignment> before);

// {"interface", "signal", "from", "to"}, as a value and as compact text.
kv_json::Value repinned_value(const Repinned& repinned);
std::string repinned_json(const Repinned& repinned);

}  // namespace korvane::layout
