// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "layout/route_job.hpp"

#include <utility>
#include <vector>

#include "kv-model/changes.hpp"
#include "kv-model/error.hpp"
#include "kv-place/designators.hpp"
#include "kv-route/autoroute_entry.hpp"
#include "layout/board_steps.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/stop_watch.hpp"

namespace korvane::layout {

namespace {

kv_route::ProgressSink router_progress(RouteProgress progress) {
  if (!progress) return {};
  return [progress = std::move(progress)](const kv_route::RouteProgress& p) {
    progress(jobs::RouteStatus{p.round, p.done, p.total, p.stage});
  };
}

}  // namespace

std::expected<std::optional<PlacedDesignators>, std::string> designators_after_route(
    const DesignBuild& build) {
  if (!build.board || !build.board->board) return std::nullopt;
  if (auto resolved = build.design.resolve(); !resolved) {
    return std::unexpected(kv_model::to_string(resolved.error()));
  }
  kv_place::DesignatorOutcome placed =
      kv_place::place_designators(*build.board->board, build.design.layout, {}, {}, std::nullopt);
  if (placed.count == 0) return std::nullopt;
  auto changed = apply_changes_value(build.design, std::move(placed.changes));
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (same_routing(*changed, build.design)) return std::nullopt;
  return PlacedDesignators{std::move(*changed), std::move(placed.message)};
}

Task<std::expected<RouteOutcome, std::string>> route_design(
    Runtime& runtime, kv_model::Design design, BuildLibrary library,
    std::shared_ptr<BuildContext> context, jobs::RouteRequest request, CancellationToken cancel,
    CancellationToken stop, RouteProgress progress) {
  const bool has_board = design.board.has_value();
  Task<std::expected<DesignBuild, std::string>> first_building =
      build_design_async(runtime, std::move(design), library, context, cancel, false);
  auto first = co_await std::move(first_building);
  if (!first) co_return std::unexpected(std::move(first.error()));
  if (!first->board || !first->board->board) {
    if (!has_board) co_return std::unexpected(std::string(NO_BOARD_TO_ROUTE));
    auto reason = built_board(*first);
    co_return std::unexpected(reason ? std::string(NO_BOARD_TO_ROUTE) : std::move(reason.error()));
  }
  std::shared_ptr<const BoardBuild> board = first->board;
  std::map<std::string, std::uint64_t> open_before =
      open_connections(*board->board, board->connectivity);

  kv_route::RouteOptions options = route_options_for(request);
  StopFlag flag;
  StopWatch watch(runtime, {cancel, stop}, flag);
  auto handle = runtime.spawn_blocking(
      [board, context, options = std::move(options), flag,
       sink = router_progress(std::move(progress))]() -> std::expected<kv_route::RouteResult, std::string> {
        return kv_route::run_autoroute(board->input, context->drawings(), options, sink, flag.flag());
      });
  auto joining = handle.join();
  auto joined = co_await std::move(joining);
  auto finishing = watch.finish();
  co_await std::move(finishing);

  if (!joined) co_return std::unexpected(stopped_unexpectedly("Routing", joined.error()));
  if (!*joined) {
    // A run the job's token stopped is cancelled whatever the router said of it.
    const std::string& reason = joined->error();
    if (reason.empty() || cancel.is_cancelled()) co_return std::unexpected(std::string(ROUTING_CANCELLED));
    co_return std::unexpected(std::string(COULD_NOT_ROUTE) + reason);
  }
  if (cancel.is_cancelled()) co_return std::unexpected(std::string(ROUTING_CANCELLED));
  kv_route::RouteResult result = std::move(**joined);

  auto written = kv_model::write_changes(result.change);
  if (!written) co_return std::unexpected(kv_model::to_string(written.error()));
  trim_auto_routes(*written);
  auto routed = apply_changes_value(first->design, std::move(*written));
  if (!routed) co_return std::unexpected(std::move(routed.error()));

  const bool changed = !same_routing(*routed, first->design);
  Task<std::expected<DesignBuild, std::string>> routed_building =
      build_design_async(runtime, std::move(*routed), library, context, cancel, false);
  auto after = co_await std::move(routed_building);
  if (!after) co_return std::unexpected(std::move(after.error()));

  std::optional<std::string> designator_text;
  if (changed) {
    auto placed = designators_after_route(*after);
    if (!placed) co_return std::unexpected(std::move(placed.error()));
    if (*placed) {
      designator_text = std::move((*placed)->text);
      Task<std::expected<DesignBuild, std::string>> again_building =
          build_design_async(runtime, std::move((*placed)->design), library, context, cancel, false);
      auto again = co_await std::move(again_building);
      if (!again) co_return std::unexpected(std::move(again.error()));
      after = std::move(again);
    }
  }
  co_return RouteOutcome{std::move(*after), std::move(result), std::move(designator_text),
                         std::move(open_before)};
}

}  // namespace korvane::layout
