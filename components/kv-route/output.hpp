// The router's copper on its way out: each net's routes written as the design's own
// track and via records with fresh ids, and a board input carrying them for a rebuild.
//
//   IdSource tracks = id_source("at", taken_track_ids), vias = id_source("av", taken_via_ids);
//   RouteRecords mine = write_routes("GND", result, layers, tracks, vias);
//   BoardInput again = board_input_with_routes(input, mine.tracks, mine.vias);
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/input.hpp"
#include "kv-board/route_ids.hpp"
#include "kv-model/layout.hpp"
#include "kv-route/negotiate.hpp"
#include "kv-route/router.hpp"

namespace kv_route {

using kv_board::BoardInput;
using kv_board::CopperCode;

// Hands out "at1", "at2", ... skipping every id already taken.
using IdSource = kv_board::RouteIds;
IdSource id_source(std::string prefix, std::set<std::string> taken);

struct RouteRecords {
  std::vector<kv_model::Track> tracks;
  std::vector<kv_model::Via> vias;
  bool operator==(const RouteRecords&) const = default;
};

// One net's routing result after an attempt: the job's net and its state, with the stubs
// of the islands its routes leave from appended to `wires`.
struct NetResult {
  std::uint64_t net = 0;
  NetState state;
  bool operator==(const NetResult&) const = default;
};
NetResult net_result(const Router& router, std::size_t job);
// A copy of each route's wires, in order.
std::vector<std::vector<Wire>> route_wire_lists(std::span<const Route> routes);

// The net's stubs (cut short where a route's wire already covers them), then its routes'
// wires joined into tracks of at most 2,000 points, then its vias; every record automatic,
// unlocked, in millimetres. `layers` maps router layers to the board's copper layers.
RouteRecords write_routes(std::string_view net, const NetState& routed,
                          std::span<const CopperCode> layers, IdSource& track_ids,
                          IdSource& via_ids);

// Every result written in net-name order (bytes; equal names keep their order), ids over
// those of the input's own tracks and vias.
RouteRecords gather_route_output(const BuiltBoard& board, std::span<const NetResult> results,
                                 const BoardInput& input);

// The input with the records appended after its own tracks and vias.
BoardInput board_input_with_routes(const BoardInput& input, std::span<const kv_model::Track> tracks,
                                   std::span<const kv_model::Via> vias);

}  // namespace kv_route
