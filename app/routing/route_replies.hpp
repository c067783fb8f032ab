// The interactive router's answers as the front end reads them: a route's proposal, a
// drag's state, and the replies that carry them. Every key is always written, optional
// values as null; lengths and points in millimetres, copper layers by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kv-interactive/drag.hpp"
#include "kv-interactive/session.hpp"
#include "kv-json/value.hpp"

namespace korvane::routing {

// {"net", "layer", "width", "clearance", "via", "mode", "posture", "tracks", "vias",
// "shoved", "valid", "reason", "reached", "completes", "replaces", "collisions", "goal",
// "length", "pair"}.
kv_json::Value route_proposal_value(const kv_interactive::RouteView& view);
// {"moved", "valid", "reason", "reached", "collisions"}.
kv_json::Value drag_result_value(const kv_interactive::DragStep& step);
// {"session", "proposal", "note"}.
kv_json::Value route_started_value(std::uint64_t session, const kv_interactive::RouteView& view,
                                   const std::optional<std::string>& note);
// {"session", "dragged"}.
kv_json::Value drag_started_value(std::uint64_t session, const kv_interactive::DragStep& step);

}  // namespace korvane::routing
