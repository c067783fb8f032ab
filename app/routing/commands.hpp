// "autoroute" and "autoplace": the long-job frame with the route and place jobs as its
// engine runs, one revision ("Auto-route", "Auto-route (stopped early)", "Auto-place")
// or none, and a reply of the project, a summary sentence and the engine's figures.
#pragma once

#include "commands/dispatcher.hpp"
#include "kv-json/value.hpp"
#include "kv-place/report.hpp"

namespace korvane::routing {

inline constexpr std::string_view AUTO_ROUTE_LABEL = "Auto-route";
inline constexpr std::string_view AUTO_ROUTE_STOPPED_LABEL = "Auto-route (stopped early)";
inline constexpr std::string_view AUTO_PLACE_LABEL = "Auto-place";
inline constexpr std::string_view ALREADY_PLACED = "The parts were already placed well: nothing moved.";

// The board-size assessment: {"fits", "partsArea", "boardArea", "density", "suggested",
// "note"}, every key written.
kv_json::Value fit_value(const kv_place::Fit& fit);
// The constraints sorted by id; `list` is the reply's form, the other the placement
// tool's {"met", "notMet", "list"}.
kv_json::Value constraints_list(std::vector<kv_place::ConstraintStatus> constraints);
kv_json::Value constraints_value(std::vector<kv_place::ConstraintStatus> constraints);

// "autoroute", "autoplace", "stitch_vias", "add_teardrops" and "route_cancel".
void register_routing_commands(Dispatcher& dispatcher);

}  // namespace korvane::routing
