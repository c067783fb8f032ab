// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "routing/commands.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "design/access.hpp"
#include "exports/schematic.hpp"
#include "jobs/frame.hpp"
#include "jobs/requests.hpp"
#include "kv-json/record_io.hpp"
#include "kv-route/autoroute.hpp"
#include "layout/place_job.hpp"
#include "layout/route_job.hpp"
#include "routing/board_edits.hpp"
#include "routing/job_commit.hpp"
#include "routing/routes.hpp"
#include "routing/job_summaries.hpp"

namespace korvane::routing {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

kv_json::Value project_value(OpenedProject view) {
  view.report = report_value_for_view(std::move(view.report));
  return kv_json::to_json_value(view);
}

kv_json::Value texts(const std::vector<std::string>& list) {
  kv_json::Array out;
  for (const std::string& text : list) out.emplace_back(text);
  return kv_json::Value(std::move(out));
}

// ---- autoroute ----

struct Routed {
  layout::RouteOutcome outcome;
  std::vector<std::string> nets;
};

Task<std::expected<Routed, std::string>> route_engine(jobs::JobRun& run, jobs::RouteRequest request) {
  AppHandle app = run.call.app();
  auto report = jobs::route_progress_callback(
      run.change.ticket, [app](std::string_view payload) { app->emit("route-progress", payload); });
  std::vector<std::string> nets = request.nets;
  Task<std::expected<layout::RouteOutcome, std::string>> routing =
      layout::route_design(app->runtime(), run.change.design, run.library, run.context, std::move(request),
                           run.change.ticket.token, run.job_token, std::move(report));
  auto routed = co_await std::move(routing);
  if (!routed) co_return std::unexpected(std::move(routed.error()));
  co_await jobs::draw_thumbnail(run, routed->build);
  co_return Routed{std::move(*routed), std::move(nets)};
}

Outcome commit_route(ProjectStore& store, jobs::JobRun& run, Routed& routed) {
  const bool stopped = run.job_token.is_cancelled() && !run.change.ticket.token.is_cancelled();
  const DesignBuild& build = routed.outcome.build;
  const bool changed = !jobs::same_design(build.design, run.change.design);
  const std::vector<OpenNet> open = open_nets(build, routed.nets, routed.outcome.open_before);
  const kv_route::RouteStats stats = routed.outcome.result.stats;
  auto committed = commit_job_result(store, &run.outputs.builds, run.change.ticket, std::move(routed.outcome.build),
                                     changed, stopped ? AUTO_ROUTE_STOPPED_LABEL : AUTO_ROUTE_LABEL,
                                     RevisionSource::route);
  if (!committed) return std::unexpected(std::move(committed.error()));
  if (auto revision = committed->project.current_revision(); revision && committed->changed)
    exports::prebuild_schematic(run.desktop.app, run.change.project.id, *revision);
  std::string summary = autoroute_summary(stats, routed.nets, open, committed->changed, stopped);
  if (committed->changed && routed.outcome.designators) summary += " " + *routed.outcome.designators;
  auto view = store.current_revision(std::move(committed->project));
  if (!view) return std::unexpected(std::move(view.error()));

  kv_json::Object reply;
  reply.insert("project", project_value(std::move(*view)));
  reply.insert("changed", kv_json::Value(committed->changed));
  reply.insert("stopped", kv_json::Value(stopped));
  reply.insert("summary", kv_json::Value(std::move(summary)));
  reply.insert("stats", kv_route::route_stats_json(corrected_route_stats(stats, open)));
  return answer_value(kv_json::Value(std::move(reply)));
}

Task<Outcome> autoroute_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(epoch, call.u64("epoch"));
  TRY_ARG(request, jobs::job_options<jobs::RouteRequest>(call));
  auto engine = [request = std::move(*request)](jobs::JobRun& run) { return route_engine(run, request); };
  co_return co_await jobs::run_long_job(call, std::move(*id), *epoch, jobs::JobKind::AutoRoute, engine,
                                        &commit_route);
}

// ---- autoplace ----

Task<std::expected<layout::PlaceOutcome, std::string>> place_engine(jobs::JobRun& run, jobs::Request request) {
  AppHandle app = run.call.app();
  std::string fab = run.desktop.settings.lock()->fab;
  auto report = jobs::place_progress_callback(
      run.change.ticket, [app](std::string_view payload) { app->emit("place-progress", payload); });
  const bool reroute = request.reroute.value_or(false);
  Task<std::expected<layout::PlaceOutcome, std::string>> placing =
      layout::place_design(app->runtime(), run.change.design, run.library, run.context, std::move(fab),
                           std::move(request), run.change.ticket.token, std::move(report));
  auto placed = co_await std::move(placing);
  if (!placed) co_return placed;
  if (!reroute) {
    co_await jobs::draw_thumbnail(run, placed->build);
    co_return placed;
  }
  Task<std::expected<void, std::string>> rerouting =
      layout::reroute_after_place(app->runtime(), *placed, run.library, run.context, run.change.ticket.token);
  auto rerouted = co_await std::move(rerouting);
  if (!rerouted) co_return std::unexpected(std::move(rerouted.error()));
  co_await jobs::draw_thumbnail(run, placed->build);
  co_return placed;
}

Outcome commit_place(ProjectStore& store, jobs::JobRun& run, layout::PlaceOutcome& placed) {
  const bool moved = !placed.moved.empty() || placed.fitted.has_value() || !placed.repinned.empty();
  const bool worse = moved && autoplace_regresses(store, run.change.ticket.project_id, placed.build.report);
  auto committed = commit_job_result(store, &run.outputs.builds, run.change.ticket, std::move(placed.build),
                                     moved && !worse, AUTO_PLACE_LABEL, RevisionSource::place);
  if (!committed) return std::unexpected(std::move(committed.error()));
  if (auto revision = committed->project.current_revision(); revision && committed->changed)
    exports::prebuild_schematic(run.desktop.app, run.change.project.id, *revision);
  const kv_place::PlacementOutcome& outcome = placed.placement;
  std::string summary;
  if (worse) {
    summary = OVERLAP_REFUSAL;
  } else if (!committed->changed && outcome.unplaced.empty()) {
    summary = ALREADY_PLACED;
  } else {
    summary = outcome.summary;
    if (committed->changed && placed.follow_up) summary += " " + *placed.follow_up;
  }
  auto view = store.current_revision(std::move(committed->project));
  if (!view) return std::unexpected(std::move(view.error()));

  kv_json::Array repinned;
  for (const layout::Repinned& r : placed.repinned) repinned.push_back(layout::repinned_value(r));
  kv_json::Object reply;
  reply.insert("project", project_value(std::move(*view)));
  reply.insert("changed", kv_json::Value(committed->changed));
  reply.insert("summary", kv_json::Value(std::move(summary)));
  reply.insert("placed", kv_json::Value(static_cast<std::uint64_t>(outcome.rows.size())));
  reply.insert("unplaced", texts(outcome.unplaced));
  reply.insert("constraints", constraints_list(outcome.constraints));
  reply.insert("fit", fit_value(outcome.fit));
  reply.insert("notes", texts(outcome.notes));
  reply.insert("metrics", kv_place::write_metrics(outcome.metrics));
  reply.insert("fitted", placed.fitted ? fitted_board_value({placed.fitted->width, placed.fitted->height,
                                                              placed.fitted->corner_radius})
                                       : kv_json::Value());
  reply.insert("repinned", kv_json::Value(std::move(repinned)));
  return answer_value(kv_json::Value(std::move(reply)));
}

Task<Outcome> autoplace_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(epoch, call.u64("epoch"));
  TRY_ARG(request, jobs::job_options<jobs::Request>(call));
  auto engine = [request = std::move(*request)](jobs::JobRun& run) { return place_engine(run, request); };
  co_return co_await jobs::run_long_job(call, std::move(*id), *epoch, jobs::JobKind::AutoPlace, engine,
                                        &commit_place);
}

#undef TRY_ARG

void sort_by_id(std::vector<kv_place::ConstraintStatus>& constraints) {
  std::ranges::stable_sort(constraints, {}, &kv_place::ConstraintStatus::id);
}

}  // namespace

kv_json::Value fit_value(const kv_place::Fit& fit) {
  kv_json::Object out;
  out.insert("fits", kv_json::Value(fit.fits));
  out.insert("partsArea", kv_json::Value(fit.parts_area));
  out.insert("boardArea", kv_json::Value(fit.board_area));
  out.insert("density", kv_json::Value(fit.density));
  out.insert("suggested", fit.suggested ? kv_json::Value(kv_json::Array{kv_json::Value((*fit.suggested)[0]),
                                                                        kv_json::Value((*fit.suggested)[1])})
                                        : kv_json::Value());
  out.insert("note", fit.note ? kv_json::Value(*fit.note) : kv_json::Value());
  return kv_json::Value(std::move(out));
}

kv_json::Value constraints_list(std::vector<kv_place::ConstraintStatus> constraints) {
  sort_by_id(constraints);
  kv_json::Array list;
  for (const kv_place::ConstraintStatus& c : constraints) list.push_back(kv_place::write_constraint_status(c));
  return kv_json::Value(std::move(list));
}

kv_json::Value constraints_value(std::vector<kv_place::ConstraintStatus> constraints) {
  const auto met = std::ranges::count_if(constraints, &kv_place::ConstraintStatus::met);
  const std::uint64_t total = constraints.size();
  kv_json::Object out;
  out.insert("met", kv_json::Value(static_cast<std::uint64_t>(met)));
  out.insert("notMet", kv_json::Value(total - static_cast<std::uint64_t>(met)));
  out.insert("list", constraints_list(std::move(constraints)));
  return kv_json::Value(std::move(out));
}

void register_routing_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("autoroute", &autoroute_body);
  dispatcher.register_task("autoplace", &autoplace_body);
  register_stitch_and_teardrop_commands(dispatcher);
  register_session_commands(dispatcher);
}

}  // namespace korvane::routing
