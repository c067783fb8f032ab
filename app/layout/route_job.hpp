// Routing a design through the build: build it, run the autorouter on the blocking pool
// under a time limit, apply its routes, build again and, when the routing changed
// anything, place the designators again. The route job, the assistant's routing tool and
// the reroute after a placement all run `route_design`; nothing here commits.
//
//   auto routed = co_await route_design(runtime, design, library, context, request,
//                                       job_token, stop_token, progress);
//   if (routed) commit(routed->build, autoroute_summary(routed->result.stats, ...));
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "design/build.hpp"
#include "jobs/jobs.hpp"
#include "jobs/requests.hpp"
#include "kv-model/design.hpp"
#include "kv-route/autoroute.hpp"
#include "platform/async_sync.hpp"
#include "platform/runtime.hpp"
#include "platform/task.hpp"

namespace korvane::layout {

inline constexpr std::string_view NO_BOARD_TO_ROUTE =
    "This design has no board yet: give it one and place its parts (place_parts) before routing.";
inline constexpr std::string_view ROUTING_CANCELLED = "Routing cancelled.";
inline constexpr std::string_view COULD_NOT_ROUTE = "Korvane couldn't route the board: ";

struct RouteOutcome {
  // The build of the routed design (after the designators moved, when they did).
  DesignBuild build;
  // The router's result: its figures and the change it made.
  kv_route::RouteResult result;
  // The designator placement's text, when routing placed them again.
  std::optional<std::string> designators;
  // The open connections per net on the board before routing.
  std::map<std::string, std::uint64_t> open_before;
};

using RouteProgress = std::function<void(const jobs::RouteStatus&)>;

// `cancel` throws the run away ("Routing cancelled."); `stop` ends the router early and
// keeps what it routed. The progress callback may be empty.
Task<std::expected<RouteOutcome, std::string>> route_design(
    Runtime& runtime, kv_model::Design design, BuildLibrary library,
    std::shared_ptr<BuildContext> context, jobs::RouteRequest request, CancellationToken cancel,
    CancellationToken stop, RouteProgress progress);

// The designators placed again on a routed build's board.
struct PlacedDesignators {
  kv_model::Design design;
  std::string text;
};
// Nothing when the build has no board or no designator moved; else the changed design,
// or the model's text when the design doesn't resolve or the change is refused.
std::expected<std::optional<PlacedDesignators>, std::string> designators_after_route(
    const DesignBuild& build);

}  // namespace korvane::layout
