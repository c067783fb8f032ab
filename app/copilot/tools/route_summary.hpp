// What the assistant is told about a routing: how much is routed, vias, track length,
// the design-rule check counts, the connections that failed and the differential
// pairs' figures. route_board answers with it, and so does the re-route after a change.
//
//   kv_json::Object summary = route_summary_json(stats, routed_board);
//   // {"routed": {"nets": 9, "of": 10, ..., "percent": 66.7}, "vias": 4, ...}
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kv-json/value.hpp"

namespace kv_board {
struct BuiltBoard;
}
namespace kv_route {
struct RouteStats;
}

namespace korvane {

// At most this many failures are listed; "failedCount" still counts them all.
inline constexpr std::size_t LISTED_ROUTE_FAILURES = 30;
// A listed failure with a point names at most this many parts of the routed board within
// this distance of it ("near"), so the model knows where to make room.
inline constexpr std::size_t NEAR_FAILURE_PARTS = 3;
inline constexpr double NEAR_FAILURE_MM = 5.0;

// `board` is the routed build's board; without one no failure says what lies near it.
kv_json::Object route_summary_json(const kv_route::RouteStats& stats,
                                   const kv_board::BuiltBoard* board = nullptr);

// The ids of the parts placed on the later board whose designator differs from the
// earlier board's part of the same id, in the later board's order; a part the earlier
// board lacks is not relabelled.
std::vector<std::string> relabelled_parts(const kv_board::BuiltBoard& earlier,
                                          const kv_board::BuiltBoard& later);

}  // namespace korvane
