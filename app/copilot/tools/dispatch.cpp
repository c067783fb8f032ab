#include "copilot/tools/dispatch.hpp"

#include <exception>
#include <expected>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "copilot/tools/arguments.hpp"
#include "copilot/tools/build_design.hpp"
#include "copilot/tools/catalogue.hpp"
#include "copilot/tools/get_design.hpp"
#include "copilot/tools/design_report.hpp"
#include "copilot/tools/estimate_order.hpp"
#include "copilot/tools/library_tools.hpp"
#include "copilot/tools/place_parts.hpp"
#include "copilot/tools/progress_lines.hpp"
#include "copilot/tools/proposal.hpp"
#include "copilot/tools/read_datasheet.hpp"
#include "copilot/tools/render_view.hpp"
#include "copilot/tools/route_summary.hpp"
#include "datasheets/project.hpp"
#include "jobs/requests.hpp"
#include "layout/route_job.hpp"
#include "library/catalog_commands.hpp"
#include "library/commands.hpp"
#include "library/search.hpp"

namespace korvane {

namespace {

using kv_json::Object;
using kv_json::Value;

constexpr std::string_view ROUTING_THE_BOARD = "routing the board";
constexpr std::string_view TURN_STOPPED_REASON = "the turn was stopped";
constexpr std::string_view CATALOG_NOT_RUNNING = "Korvane's parts catalog isn't running";
constexpr std::string_view ROUTED_NEXT =
    "Check the board's findings and fix the errors you can; route again if a change rips up "
    "routes.";
constexpr std::string_view FAILED_NEXT =
    "For each failed net, make room where it's blocked: `near` lists the parts around the "
    "spot, nearest first, and `blockedBy` the nets in the way. Routes laid earlier can box a "
    "pin in, so first route the failed nets again together with those in their way (`nets`: "
    "both, without `keepExisting`, so theirs are ripped up and laid again). If that fails too, "
    "move or turn the parts in the way a little (place_parts with keepPlaced and those "
    "`parts`, or their `layout.place`): that build routes again the nets whose routes the "
    "move broke (`rerouted`); then route what's still open. If nets are still open, the board "
    "is too crowded: unless the user set its size, place again with `fitBoard: {\"room\": "
    "\"more\"}` and without `keepPlaced` (the parts spread apart for tracks and vias), then "
    "route the whole board again. Only when that leaves nets open too may it need four "
    "layers: ask the user, since it costs more. If a net fails the same way twice after "
    "that, stop and tell the user which nets are open. Never draw tracks yourself.";

// A counted tool's refusal, or none when the unit was counted.
std::optional<ToolResult> take_unit(TurnState& state, Budget budget) {
  if (state.budgets.try_use(budget)) return std::nullopt;
  return tool_failure(refusal_text(budget));
}


Task<ToolResult> get_design(SharedToolContext context) {
  auto locking = context->lock.lock();
  auto guard = co_await std::move(locking);
  context->emit(STATUS_KIND, READING_DESIGN);
  co_return tool_result(Value(get_design_answer(*context, context->state)), true);
}

// search_library and get_part hold the lock only to count: the lookup runs beside builds.
// The count, or the refusal.
Task<std::expected<std::uint64_t, ToolResult>> count_lookup(const SharedToolContext& context) {
  auto locking = context->lock.lock();
  auto guard = co_await std::move(locking);
  if (auto refused = take_unit(context->state, Budget::lookups)) {
    co_return std::unexpected(std::move(*refused));
  }
  co_return context->state.budgets.left(Budget::lookups);
}

// One online catalogue search, counted under the lock; its hits are appended to `hits`.
// The search runs on the blocking pool and is abandoned when the turn stops or its time
// is up (it is told to stop, and its answer is dropped).
Task<CatalogStep> online_step(SharedToolContext context, LibraryQuery query,
                              std::vector<Value>& hits) {
  {
    auto locking = context->lock.lock();
    auto guard = co_await std::move(locking);
    if (!context->state.budgets.try_use(Budget::online_searches)) {
      co_return CatalogStep{CatalogState::used_up, {}};
    }
  }
  context->emit(STATUS_KIND, online_search_status(query));
  const CancellationToken stop = context->cancel.child_token();
  auto searching = context->runtime.spawn_blocking(
      [catalog = context->catalog, query, stop]() -> OnlineSearch {
        if (!catalog) return std::string(CATALOG_NOT_RUNNING);
        const TokenCancel cancel(stop);
        return catalog_search_online(*catalog, query, cancel);
      });
  auto joining = searching.join();
  auto racing = until_cancelled(std::move(joining), context->cancel);
  auto timing = with_timeout(std::move(racing), context->online_search_limit);
  auto outcome = co_await std::move(timing);
  if (!outcome || !*outcome || context->cancel.is_cancelled()) {
    stop.cancel();
    if (context->cancel.is_cancelled()) {
      co_return CatalogStep{CatalogState::failed, std::string(TURN_STOPPED_REASON)};
    }
    co_return CatalogStep{CatalogState::failed, "it didn't answer within " +
                                                    std::to_string(ONLINE_SEARCH_SECONDS) +
                                                    " seconds"};
  }
  auto& joined = **outcome;
  if (!joined) {
    co_return CatalogStep{CatalogState::failed,
                          clip_chars("the search stopped unexpectedly (" + joined.error().describe() + ")",
                                     REASON_CHARS)};
  }
  CatalogStep step = online_step_of(*joined);
  if (step.state == CatalogState::searched && context->catalog) {
    const auto& found = std::get<OnlineParts>(*joined);
    auto online = online_hits(*context->catalog, found.parts, hits);
    for (auto& hit : online) hits.push_back(std::move(hit));
  }
  co_return step;
}

Task<ToolResult> search_library_tool(SharedToolContext context, Value arguments) {
  auto counting = count_lookup(context);
  auto counted = co_await std::move(counting);
  if (!counted) co_return std::move(counted.error());
  const std::uint64_t left = *counted;
  auto args = read_arguments<LibraryQuery>(ToolKind::search_library, arguments);
  if (!args) co_return tool_failure(args.error(), LOOKUPS_LEFT_KEY, left);
  context->emit(STATUS_KIND, search_status(*args));
  auto searching = context->runtime.spawn_blocking(
      [library = context->library.base, catalog = context->catalog, query = *args] {
        return library_hits(*library, query, catalog.get());
      });
  auto joining = searching.join();
  auto hits = co_await std::move(joining);
  if (!hits) co_return tool_failure(SEARCH_STOPPED, LOOKUPS_LEFT_KEY, left);
  CatalogStep step;
  if (asks_for_catalog(*args)) {
    if (!context->online_lookups) {
      step.state = CatalogState::off;
    } else {
      auto stepping = online_step(context, *args, *hits);
      step = co_await std::move(stepping);
    }
  }
  std::optional<std::uint64_t> online_left;
  if (context->online_lookups) {
    auto locking = context->lock.lock();
    auto guard = co_await std::move(locking);
    online_left = context->state.budgets.left(Budget::online_searches);
  }
  co_return tool_result(
      Value(search_library_answer(std::move(*hits), left, step, online_left)), true);
}

Task<ToolResult> get_part_tool(SharedToolContext context, Value arguments) {
  auto counting = count_lookup(context);
  auto counted = co_await std::move(counting);
  if (!counted) co_return std::move(counted.error());
  const std::uint64_t left = *counted;
  auto args = read_arguments<PartArgs>(ToolKind::get_part, arguments);
  if (!args) co_return tool_failure(args.error(), LOOKUPS_LEFT_KEY, left);
  std::string id = trimmed_nonempty(args->id).value_or(std::string());
  context->emit(STATUS_KIND, part_status(id));
  if (id.starts_with(CATALOG_PREFIX)) {
    co_return catalog_part_result(context->catalog.get(), std::string_view(id).substr(
                                                              CATALOG_PREFIX.size()),
                                  left);
  }
  auto reading = context->runtime.spawn_blocking(
      [library = context->library.base, args = *args, id, left] {
        return library_part_result(*library, args, id, left);
      });
  auto joining = reading.join();
  auto read = co_await std::move(joining);
  if (!read) co_return tool_failure(PART_READ_STOPPED, LOOKUPS_LEFT_KEY, left);
  co_return std::move(*read);
}

Task<ToolResult> build_design(SharedToolContext context, Value arguments) {
  auto locking = context->lock.lock();
  auto guard = co_await std::move(locking);
  auto building = run_build_design(*context, context->state, std::move(arguments));
  co_return co_await std::move(building);
}

Task<ToolResult> place_parts(SharedToolContext context, Value arguments) {
  auto locking = context->lock.lock();
  auto guard = co_await std::move(locking);
  auto placing = run_place_parts(*context, context->state, std::move(arguments));
  co_return co_await std::move(placing);
}

Task<ToolResult> route_board(SharedToolContext context, Value arguments) {
  auto locking = context->lock.lock();
  auto guard = co_await std::move(locking);
  TurnState& state = context->state;
  if (auto refused = take_unit(state, Budget::builds)) co_return std::move(*refused);
  const std::uint64_t number = state.budgets.used(Budget::builds);
  // Bad arguments are a failed build: the unit stays used and the failure note is kept.
  auto args = read_arguments<jobs::RouteRequest>(ToolKind::route_board, arguments);
  if (!args) co_return build_failure_result(*context, state, number, args.error());
  const std::optional<std::string> note = trimmed_nonempty(args->note);
  context->emit(BUILD_KIND, "Build " + std::to_string(number) + ": " +
                                (note ? *note : std::string(ROUTING_THE_BOARD)));

  auto reporter = route_progress_reporter(
      [&context](std::string_view text) { context->emit(STATUS_KIND, text); });
  layout::RouteProgress progress = [reporter](const jobs::RouteStatus& status) {
    report_route_progress(*reporter, kv_route::RouteProgress{status.iteration, status.done,
                                                             status.total, status.stage});
  };
  CancellationToken own;
  auto routing = layout::route_design(context->runtime, state.design, context->library,
                                      context->build_context, std::move(*args), context->cancel,
                                      own, std::move(progress));
  auto routed = co_await std::move(routing);
  // Nothing the routing started beside itself outlives the call.
  own.cancel();
  if (!routed) co_return build_failure_result(*context, state, number, routed.error());

  DesignBuild& built = routed->build;
  adopt_build(*context, state, built, number);
  Object answer = route_summary_json(routed->result.stats,
                                     built.board ? built.board->board.get() : nullptr);
  answer.insert("ok", Value(true));
  answer.insert("build", Value(number));
  answer.insert(BUILDS_LEFT_KEY, Value(state.budgets.left(Budget::builds)));
  answer.insert("report",
                Value(design_report(*context, built.report, built.design, built.circuit.get())));
  if (routed->designators) answer.insert("designators", Value(*routed->designators));
  answer.insert("next", Value(routed->result.stats.failed.empty() ? ROUTED_NEXT : FAILED_NEXT));
  if (built.circuit) {
    answer.insert("bom", context->bom ? context->bom(*built.circuit, built.design) : Value());
  }
  state.last_build = std::move(built);
  co_return tool_result(Value(std::move(answer)), true);
}

Task<ToolResult> estimate_order(SharedToolContext context, Value arguments) {
  auto locking = context->lock.lock();
  auto guard = co_await std::move(locking);
  TurnState& state = context->state;
  if (auto refused = take_unit(state, Budget::lookups)) co_return std::move(*refused);
  const std::uint64_t left = state.budgets.left(Budget::lookups);
  auto args = read_arguments<OrderArgs>(ToolKind::estimate_order, arguments);
  if (!args) co_return tool_failure(args.error(), LOOKUPS_LEFT_KEY, left);
  auto build = std::make_shared<const DesignBuild>(state.last_build ? *state.last_build
                                                                    : context->start_build);
  context->emit(STATUS_KIND, ESTIMATING_THE_ORDER);
  auto estimating = context->runtime.spawn_blocking(
      [build = std::move(build), args = std::move(*args), fab = context->fab,
       catalog = context->catalog] {
        return estimate_order_answer(build, args, fab, catalog.get());
      });
  auto joining = estimating.join();
  auto estimated = co_await std::move(joining);
  if (!estimated) {
    co_return tool_failure("The estimate stopped unexpectedly (" + estimated.error().describe() +
                               ").",
                           LOOKUPS_LEFT_KEY, left);
  }
  if (!*estimated) co_return tool_failure(estimated->error(), LOOKUPS_LEFT_KEY, left);
  kv_json::Object answer = std::move(**estimated);
  answer.insert(LOOKUPS_LEFT_KEY, Value(left));
  co_return tool_result(Value(std::move(answer)), true);
}

Task<ToolResult> propose_part(SharedToolContext context, Value arguments) {
  auto locking = context->lock.lock();
  auto guard = co_await std::move(locking);
  TurnState& state = context->state;
  if (auto refused = take_unit(state, Budget::proposals)) co_return std::move(*refused);
  context->emit(STATUS_KIND, WRITING_THE_PART_DOWN);
  auto checked = propose_part_answer(tool_arguments_value(arguments), *context->library.base);
  // The last proposal that read as a draft is the one the wizard opens with.
  if (checked.proposal) state.proposal = std::move(checked.proposal);
  checked.answer.insert(PROPOSALS_LEFT_KEY, Value(state.budgets.left(Budget::proposals)));
  const bool ok = proposal_succeeded(checked.answer);
  co_return tool_result(Value(std::move(checked.answer)), ok);
}

Task<ToolResult> run_tool(SharedToolContext context, ToolKind kind, Value arguments) {
  switch (kind) {
    case ToolKind::get_design: {
      auto task = get_design(std::move(context));
      co_return co_await std::move(task);
    }
    case ToolKind::search_library: {
      auto task = search_library_tool(std::move(context), std::move(arguments));
      co_return co_await std::move(task);
    }
    case ToolKind::get_part: {
      auto task = get_part_tool(std::move(context), std::move(arguments));
      co_return co_await std::move(task);
    }
    case ToolKind::read_datasheet: {
      auto task = read_datasheet_tool(std::move(context), std::move(arguments));
      co_return co_await std::move(task);
    }
    case ToolKind::build_design: {
      auto task = build_design(std::move(context), std::move(arguments));
      co_return co_await std::move(task);
    }
    case ToolKind::place_parts: {
      auto task = place_parts(std::move(context), std::move(arguments));
      co_return co_await std::move(task);
    }
    case ToolKind::route_board: {
      auto task = route_board(std::move(context), std::move(arguments));
      co_return co_await std::move(task);
    }
    case ToolKind::estimate_order: {
      auto task = estimate_order(std::move(context), std::move(arguments));
      co_return co_await std::move(task);
    }
    case ToolKind::propose_part: {
      auto task = propose_part(std::move(context), std::move(arguments));
      co_return co_await std::move(task);
    }
    case ToolKind::render_view: {
      auto task = render_view_tool(std::move(context), std::move(arguments));
      co_return co_await std::move(task);
    }
  }
  co_return tool_failure(NOT_READY);
}

}  // namespace

Task<ToolResult> dispatch_tool(SharedToolContext context, ToolKind kind, kv_json::Value arguments) {
  if (context->cancel.is_cancelled()) co_return tool_failure(USER_CANCELLED);
  auto task = run_tool(std::move(context), kind, std::move(arguments));
  co_return co_await std::move(task);
}

ToolResult ChatToolHandler::call(const brannox_ai::agent::ToolCall& call) {
  try {
    return context_->runtime.block_on(dispatch_tool(context_, kind_, call.arguments));
  } catch (const std::exception& error) {
    return tool_failure(error.what());
  }
}

std::vector<ChatTool> chat_tools(const SharedToolContext& context) {
  std::vector<ChatTool> out;
  for (auto& tool : tool_catalogue()) {
    if (!tool_offered(tool.kind, context->pictures_allowed)) continue;
    out.push_back(ChatTool{std::string(tool.name), std::move(tool.description),
                           std::move(tool.parameters),
                           std::make_shared<ChatToolHandler>(context, tool.kind)});
  }
  return out;
}

std::vector<std::string_view> tool_names(bool reads_pictures) {
  std::vector<std::string_view> out;
  for (const auto& tool : tool_catalogue()) {
    if (tool_offered(tool.kind, reads_pictures)) out.push_back(tool.name);
  }
  return out;
}

}  // namespace korvane
