// Routing again, inside the same build, the nets whose routes a tool's change broke on an
// already routed board, and what the assistant is told about it.
//
//   auto rerouted = co_await reroute_broken_nets(context, std::move(built), nets);
//   if (rerouted.report) answer.insert("rerouted", Value(std::move(*rerouted.report)));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "copilot/tools/results.hpp"
#include "design/build.hpp"
#include "kv-json/value.hpp"
#include "platform/task.hpp"

namespace korvane {

struct ToolContext;
struct TurnState;

inline constexpr std::string_view REROUTED_NOTE =
    "The change broke these nets' routes, so they were routed again in this build; route any "
    "`failed` the way route_board's `next` says.";

struct Rerouted {
  // The build to keep: the one passed in, or the one with the nets routed again.
  DesignBuild build;
  // For the model; none when there was nothing to route.
  std::optional<kv_json::Object> report;
};

// Never fails: a routing that fails leaves the build as it came and reports
// {"nets", "error"}.
Task<Rerouted> reroute_broken_nets(ToolContext& context, DesignBuild build,
                                   std::vector<std::string> nets);

// Ends a build tool's answer with "rerouted" (when nets were routed again) and
// "pinAssignments" (when the build has a circuit), then keeps the build as the turn's last.
ToolResult close_build_answer(kv_json::Object answer, Rerouted& rerouted, TurnState& state);

}  // namespace korvane
