// What an auto-route or auto-place run tells the user once its engine is done: the nets
// the routed board still has open, the router's figures corrected by them, the sentence
// that sums the run up, whether a new placement overlaps more parts than the current
// one, and the record of the board size a fit chose.
//
//   auto open = open_nets(routed.build, request.nets, routed.open_before);
//   std::string summary = autoroute_summary(routed.result.stats, request.nets, open, true, false);
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "design/build.hpp"
#include "design/report.hpp"
#include "kv-json/value.hpp"
#include "kv-route/autoroute.hpp"

namespace korvane::routing {

inline constexpr std::string_view OVERLAP_REFUSAL =
    "Auto-place found no arrangement without overlapping parts, so the board keeps its "
    "placement. Give the board more room (or fewer constraints) and try again.";

struct OpenNet {
  std::string net;
  std::uint64_t open = 0;
  friend bool operator==(const OpenNet&, const OpenNet&) = default;
};

// The routed board's nets with open connections, in name order, that concern the
// request: every one when it named none, else those it named and those with more open
// than before routing (a net missing from `before` had none).
std::vector<OpenNet> open_nets(const DesignBuild& routed, std::span<const std::string> requested,
                               const std::map<std::string, std::uint64_t>& before);

// Nets routed and connections routed no higher than what the open nets leave.
kv_route::RouteStats corrected_route_stats(kv_route::RouteStats stats, std::span<const OpenNet> open);

// "Routed 12 of 14 nets (95.2% of the connections) in 3.4 s: 27 vias, 812.3 mm of track;
// GND still has 2 connections open.", or, with nothing routed, "Nothing more could be
// routed: …" or "Every net was already routed.".
std::string autoroute_summary(const kv_route::RouteStats& stats, std::span<const std::string> requested,
                              std::span<const OpenNet> open, bool routed, bool stopped);

// Unwaived findings whose id begins "drc.courtyard-overlap.".
std::uint64_t courtyard_overlaps(const Report& report);

// Whether `next` overlaps more parts than `current`, counted only when every part of the
// current arrangement is placed (its "components" and "placed" figures say so).
bool placement_regresses(const Report& current, const Report& next);

// {"size": [width, height], "corners": radius}, in millimetres.
struct FittedBoard {
  double width = 0;
  double height = 0;
  double corners = 0;
  friend bool operator==(const FittedBoard&, const FittedBoard&) = default;
};
kv_json::Value fitted_board_value(const FittedBoard& fitted);

}  // namespace korvane::routing
