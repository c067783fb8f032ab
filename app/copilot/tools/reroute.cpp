#include "copilot/tools/reroute.hpp"

#include <memory>
#include <utility>

#include "copilot/tools/context.hpp"
#include "copilot/tools/design_report.hpp"
#include "copilot/tools/progress_lines.hpp"
#include "copilot/tools/route_summary.hpp"
#include "layout/route_job.hpp"

namespace korvane {

namespace {

// A short run: the model can still call route_board for the rest.
constexpr double REROUTE_SECONDS = 10;

kv_json::Value names_value(const std::vector<std::string>& nets) {
  kv_json::Array names;
  for (const std::string& net : nets) names.emplace_back(net);
  return kv_json::Value(std::move(names));
}

std::string joined(const std::vector<std::string>& nets) {
  std::string text;
  for (const std::string& net : nets) {
    if (!text.empty()) text += ", ";
    text += net;
  }
  return text;
}

}  // namespace

Task<Rerouted> reroute_broken_nets(ToolContext& context, DesignBuild build,
                                   std::vector<std::string> nets) {
  if (nets.empty()) co_return Rerouted{std::move(build), std::nullopt};
  context.emit(STATUS_KIND, "Routing again what the change broke (" + joined(nets) + ")\u2026");

  jobs::RouteRequest request;
  request.nets = nets;
  request.keep_existing = false;
  request.time_limit = REROUTE_SECONDS;

  auto reporter = route_progress_reporter(
      [&context](std::string_view text) { context.emit(STATUS_KIND, text); });
  layout::RouteProgress progress = [reporter](const jobs::RouteStatus& status) {
    report_route_progress(*reporter, kv_route::RouteProgress{status.iteration, status.done,
                                                             status.total, status.stage});
  };
  auto routing = layout::route_design(context.runtime, build.design, context.library,
                                      context.build_context, std::move(request), context.cancel,
                                      CancellationToken(), std::move(progress));
  auto routed = co_await std::move(routing);

  if (!routed) {
    kv_json::Object report;
    report.insert("nets", names_value(nets));
    report.insert("error", kv_json::Value(routed.error()));
    co_return Rerouted{std::move(build), std::move(report)};
  }
  const DesignBuild& rerouted = routed->build;
  kv_json::Object report = route_summary_json(
      routed->result.stats, rerouted.board ? rerouted.board->board.get() : nullptr);
  report.insert("nets", names_value(nets));
  if (routed->designators) report.insert("designators", kv_json::Value(*routed->designators));
  report.insert("note", kv_json::Value(REROUTED_NOTE));
  co_return Rerouted{std::move(routed->build), std::move(report)};
}

ToolResult close_build_answer(kv_json::Object answer, Rerouted& rerouted, TurnState& state) {
  if (rerouted.report) answer.insert("rerouted", kv_json::Value(std::move(*rerouted.report)));
  if (rerouted.build.circuit) {
    answer.insert("pinAssignments",
                  kv_json::Value(pin_choices_json(rerouted.build.circuit->pin_assignments)));
  }
  state.last_build = std::move(rerouted.build);
  return tool_result(kv_json::Value(std::move(answer)), true);
}

}  // namespace korvane
