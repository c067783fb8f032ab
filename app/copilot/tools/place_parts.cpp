// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "copilot/tools/place_parts.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "copilot/tools/arguments.hpp"
#include "copilot/tools/build_design.hpp"
#include "copilot/tools/context.hpp"
#include "copilot/tools/design_report.hpp"
#include "copilot/tools/progress_lines.hpp"
#include "copilot/tools/reroute.hpp"
#include "layout/board_steps.hpp"
#include "layout/place_job.hpp"

namespace korvane {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

constexpr double FIRST_MORE_ROOM = 0.25;
constexpr double LATER_MORE_ROOM = 0.5;

Value names_value(const std::vector<std::string>& names) {
  Array out;
  for (const std::string& name : names) out.emplace_back(name);
  return Value(std::move(out));
}

bool asks_for_more_room(const jobs::Request& request) {
  if (!request.fit_board) return false;
  const auto* side = std::get_if<jobs::FitSide>(&*request.fit_board);
  return side != nullptr && side->room == jobs::Room::more;
}

Value board_json(const layout::FittedSize& fitted) {
  Array size;
  size.emplace_back(fitted.width);
  size.emplace_back(fitted.height);
  Object outline;
  outline.insert("kind", Value("rect"));
  outline.insert("size", Value(std::move(size)));
  outline.insert("corners", Value(fitted.corner_radius));
  Object board;
  board.insert("outline", Value(std::move(outline)));
  return Value(std::move(board));
}

Value pins_planned_json(const layout::PlaceOutcome& placed) {
  Array moved;
  for (const layout::Repinned& pin : placed.repinned) moved.push_back(layout::repinned_value(pin));
  Object out;
  out.insert("interfaces", names_value(placed.planned));
  out.insert("moved", Value(std::move(moved)));
  return Value(std::move(out));
}

}  // namespace

std::optional<double> extra_room_for(const jobs::Request& request, std::uint64_t& room_requests) {
  if (!asks_for_more_room(request)) return std::nullopt;
  const double factor = room_requests == 0 ? FIRST_MORE_ROOM : LATER_MORE_ROOM;
  ++room_requests;
  return factor;
}

double two_places(double value) {
  if (!std::isfinite(value)) return 0;
  // Too large to carry decimals: already whole.
  if (std::fabs(value) >= 1e15) return value;
  return std::round(value * 100) / 100;
}

Object constraints_json(std::span<const kv_place::ConstraintStatus> statuses) {
  std::vector<const kv_place::ConstraintStatus*> ordered;
  ordered.reserve(statuses.size());
  for (const auto& status : statuses) ordered.push_back(&status);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return !a->met && b->met; });
  const auto met = static_cast<std::uint64_t>(
      std::count_if(statuses.begin(), statuses.end(), [](const auto& s) { return s.met; }));
  Array list;
  for (std::size_t i = 0; i < ordered.size() && i < LISTED_CONSTRAINTS; ++i) {
    list.push_back(kv_place::write_constraint_status(*ordered[i]));
  }
  Object out;
  out.insert("met", Value(met));
  out.insert("notMet", Value(static_cast<std::uint64_t>(statuses.size()) - met));
  out.insert("list", Value(std::move(list)));
  return out;
}

Object fit_json(const kv_place::Fit& fit) {
  Object out;
  out.insert("fits", Value(fit.fits));
  out.insert("partsArea", Value(fit.parts_area));
  out.insert("boardArea", Value(fit.board_area));
  out.insert("density", Value(fit.density));
  if (fit.suggested) {
    Array size;
    size.emplace_back((*fit.suggested)[0]);
    size.emplace_back((*fit.suggested)[1]);
    out.insert("suggested", Value(std::move(size)));
  } else {
    out.insert("suggested", Value());
  }
  out.insert("note", fit.note ? Value(*fit.note) : Value());
  return out;
}

Object metrics_json(const kv_place::PlacementMetrics& metrics) {
  Object congestion;
  congestion.insert("peak", Value(two_places(metrics.congestion.peak)));
  congestion.insert("busiest", Value(two_places(metrics.congestion.busiest)));
  Object out;
  out.insert("placed", Value(metrics.placed));
  out.insert("wirelength", Value(two_places(metrics.hpwl)));
  out.insert("ratsnest", Value(two_places(metrics.ratsnest)));
  out.insert("violations", Value(metrics.violations));
  out.insert("density", Value(two_places(metrics.density)));
  out.insert("congestion", Value(std::move(congestion)));
  out.insert("seconds", Value(two_places(static_cast<double>(metrics.millis) / 1000)));
  out.insert("cutShort", Value(metrics.truncated));
  out.insert("seed", Value(metrics.seed));
  return out;
}

Object placement_json(const layout::PlaceOutcome& placed) {
  const kv_place::PlacementOutcome& report = placed.placement;
  const bool changed = !placed.moved.empty() || placed.fitted || !placed.repinned.empty();
  Object out;
  out.insert("summary", Value(!changed && report.unplaced.empty() ? std::string(NOTHING_MOVED)
                                                                  : report.summary));
  out.insert("moved", Value(static_cast<std::uint64_t>(placed.moved.size())));
  out.insert("constraints", Value(constraints_json(report.constraints)));
  out.insert("fit", Value(fit_json(report.fit)));
  out.insert("metrics", Value(metrics_json(report.metrics)));
  return out;
}

Task<ToolResult> run_place_parts(ToolContext& context, TurnState& state, kv_json::Value arguments) {
  if (!state.budgets.try_use(Budget::builds)) co_return tool_failure(NO_BUILDS_LEFT);
  const std::uint64_t number = state.budgets.used(Budget::builds);
  // Bad arguments are a failed build: the unit stays used and the failure note is kept.
  auto args = read_arguments<jobs::Request>(ToolKind::place_parts, arguments);
  if (!args) co_return build_failure_result(context, state, number, args.error());
  jobs::Request request = std::move(*args);
  request.extra_room = extra_room_for(request, state.room_requests);
  if (!request.fit_board && state.provisional_outline) request.fit_board = jobs::FitBoard(true);
  const std::optional<std::string> note = trimmed_nonempty(request.note);
  context.emit(BUILD_KIND, "Build " + std::to_string(number) + ": " +
                               (note ? *note : std::string(PLACING_THE_PARTS)));

  const DesignBuild& earlier = state.last_build ? *state.last_build : context.start_build;
  std::shared_ptr<const BoardBuild> earlier_board = earlier.board;

  auto reporter = place_progress_reporter(
      [&context](std::string_view text) { context.emit(STATUS_KIND, text); });
  layout::PlaceProgress progress = [reporter](const jobs::PlaceStatus& status) {
    report_place_progress(*reporter, kv_place::PlaceProgress{
                                         status.done, static_cast<kv_place::PlacePhase>(status.phase)});
  };
  const bool keep_placed = request.keep_placed;
  const bool reroute = request.reroute.value_or(true);
  auto placing = layout::place_design(context.runtime, state.design, context.library,
                                      context.build_context, context.fab, std::move(request),
                                      context.cancel, std::move(progress));
  auto placed = co_await std::move(placing);
  if (!placed) co_return build_failure_result(context, state, number, placed.error());

  if (placed->fitted) {
    state.provisional_outline = false;
    state.outline_fitted = true;
  }

  std::vector<std::string> broken;
  if (earlier_board && earlier_board->board && placed->build.board &&
      placed->build.board->board && keep_placed && reroute) {
    broken = layout::nets_to_reroute(*earlier_board->board, *placed->build.board->board,
                                     placed->moved);
  }
  auto rerouting = reroute_broken_nets(context, std::move(placed->build), std::move(broken));
  Rerouted final_build = co_await std::move(rerouting);
  DesignBuild& result = final_build.build;
  adopt_build(context, state, result, number);

  Object answer;
  answer.insert("ok", Value(true));
  answer.insert("build", Value(number));
  answer.insert(BUILDS_LEFT_KEY, Value(state.budgets.left(Budget::builds)));
  for (const auto& member : placement_json(*placed)) answer.insert(member.key, member.value);
  answer.insert("report",
                Value(design_report(context, result.report, result.design, result.circuit.get())));
  answer.insert("next", Value(PLACED_NEXT));
  const kv_place::PlacementOutcome& report = placed->placement;
  if (!report.unplaced.empty()) answer.insert("unplaced", names_value(report.unplaced));
  if (!report.notes.empty()) answer.insert("notes", names_value(report.notes));
  if (placed->fitted) answer.insert("board", board_json(*placed->fitted));
  if (!placed->planned.empty()) answer.insert("pinsPlanned", pins_planned_json(*placed));
  co_return close_build_answer(std::move(answer), final_build, state);
}

}  // namespace korvane
