#include "copilot/tools/build_design.hpp"

#include <map>
#include <optional>
#include <utility>

#include "copilot/tools/arguments.hpp"
#include "copilot/tools/context.hpp"
#include "copilot/tools/design_report.hpp"
#include "copilot/tools/list_steps.hpp"
#include "kv-fabs/process.hpp"
#include "kv-model/assistant_view.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/text.hpp"
#include "kv-model/write_design.hpp"
#include "copilot/tools/reroute.hpp"
#include "copilot/tools/route_summary.hpp"
#include "layout/board_change.hpp"
#include "layout/board_steps.hpp"

namespace korvane {

namespace {

using kv_json::Object;
using kv_json::Value;

constexpr std::string_view NEXT =
    "Check the findings against the request. Fix ERC errors, and the board errors you can, "
    "with another build (builds are instant), applying the fixes offered as `changes`; then "
    "finish with a short reply.";
constexpr std::string_view PROVISIONAL_BOARD =
    "The board had no outline, so it has a provisional one, 100 \u00d7 100 mm: place_parts fits "
    "it to the parts (or give `board.outline` the size the user asked for).";
constexpr std::string_view OUTLINE_FITTED =
    "Nothing changed: `place_parts` fitted the board's outline to the parts this turn, so "
    "don't change it yourself. For more room (to route, or for labels), place again with "
    "`fitBoard: {\"room\": \"more\"}` and without `keepPlaced`; for the size the user gave, "
    "place again with `fitBoard` and that `width` or `height`. Make the rest of this build's "
    "changes again without the outline.";
constexpr std::string_view DEFAULT_NOTE = "updating the design";

enum class OutlineMark { untouched, set, provisional };

// The nets whose routes this build broke: those of the parts it moved or relabelled on
// the board of the turn's previous build (or the one the turn began with). Nothing
// unless both builds have a board and the model didn't turn rerouting off.
std::vector<std::string> broken_nets(const ToolContext& context, const TurnState& state,
                                     const DesignBuild& built, bool reroute) {
  const DesignBuild& earlier = state.last_build ? *state.last_build : context.start_build;
  if (!reroute || !earlier.board || !earlier.board->board || !built.board ||
      !built.board->board) {
    return {};
  }
  const kv_board::BuiltBoard& before = *earlier.board->board;
  const kv_board::BuiltBoard& after = *built.board->board;
  std::vector<std::string> changed = layout::moved_parts(before, &after);
  for (std::string& id : relabelled_parts(before, after)) changed.push_back(std::move(id));
  return layout::nets_to_reroute(before, after, changed);
}

std::string moved_twice(std::string_view id) {
  return "Nothing changed: the silkscreen text `" + std::string(id) +
         "` was moved once this turn already. Leave it where it is (mention a collision it "
         "causes in your reply), or remove it; make the rest of this build's changes again "
         "without moving it.";
}

// The copper layers a provisional board gets: the change's "layers", else its named
// process's, else 2.
std::uint32_t provisional_layers(const Object& board) {
  if (const Value* layers = board.find("layers"); layers != nullptr && layers->is_u64()) {
    return static_cast<std::uint32_t>(layers->as_u64() & 0xFFFF'FFFFu);
  }
  if (const Value* process = board.find("process"); process != nullptr && process->is_string()) {
    if (auto found = kv_fabs::find_process(process->string()); found && found->process) {
      return found->process->layers;
    }
  }
  return 2;
}

// Gives a board-less design's board change the provisional outline, layers and process
// it lacks; the members the change gives stay.
void complete_provisional_board(Object& board, std::string_view fab) {
  Value change = layout::board_change_for(fab, provisional_layers(board));
  const Value* provisional = change.object().find("board");
  if (provisional == nullptr || !provisional->is_object()) return;
  for (const auto& member : provisional->object()) {
    if (!board.contains(member.key)) board.insert(member.key, member.value);
  }
}

bool same_outline(const kv_model::Design& a, const kv_model::Design& b) {
  if (a.board.has_value() != b.board.has_value()) return false;
  return !a.board || a.board->outline == b.board->outline;
}

// Silkscreen texts by id, each as its placement: the element without "text".
std::map<std::string, Value> silkscreen_placements(const kv_model::Design& design) {
  std::map<std::string, Value> out;
  auto written = kv_model::write_design(design);
  if (!written || !written->is_object()) return out;
  const Value* layout = written->object().find("layout");
  const Value* graphics =
      layout != nullptr && layout->is_object() ? layout->object().find("graphics") : nullptr;
  if (graphics == nullptr || !graphics->is_array()) return out;
  for (const Value& element : graphics->array()) {
    if (!element.is_object()) continue;
    const Object& graphic = element.object();
    const Value* layer = graphic.find("layer");
    const Value* kind = graphic.find("kind");
    const Value* id = graphic.find("id");
    if (layer == nullptr || !layer->is_string() || !layer->string().ends_with("Silkscreen"))
      continue;
    if (kind == nullptr || !kind->is_string() || kind->string() != "text") continue;
    if (id == nullptr || !id->is_string()) continue;
    Object placement = graphic;
    placement.shift_remove("text");
    out.insert_or_assign(id->string(), Value(std::move(placement)));
  }
  return out;
}

// The note shown on the status line: the top-level one, else a text "note" the model put
// inside "changes" (always taken out of the change record).
std::optional<std::string> take_note(BuildArgs& args) {
  std::optional<Value> inner;
  if (args.changes && args.changes->is_object())
    inner = args.changes->object().shift_remove("note");
  auto note = trimmed_nonempty(args.note);
  if (!note && inner && inner->is_string()) note = trimmed_nonempty(inner->string());
  return note;
}

}  // namespace

ToolResult build_failure_result(const ToolContext& context, TurnState& state, std::uint64_t number,
                                std::string_view message) {
  context.emit(STATUS_KIND, "Build " + std::to_string(number) + " failed: " + std::string(message));
  state.failure_note = std::string(message);
  Object answer;
  answer.insert("ok", Value(false));
  answer.insert("error", Value(message));
  answer.insert(BUILDS_LEFT_KEY, Value(state.budgets.left(Budget::builds)));
  answer.insert("note", Value(NOTHING_CHANGED_NOTE));
  return tool_result(Value(std::move(answer)), false);
}

std::set<std::string> moved_silkscreen_texts(const kv_model::Design& before,
                                             const kv_model::Design& after) {
  std::set<std::string> out;
  auto earlier = silkscreen_placements(before);
  for (auto& [id, placement] : silkscreen_placements(after)) {
    auto it = earlier.find(id);
    if (it != earlier.end() && !(it->second == placement)) out.insert(id);
  }
  return out;
}

Task<ToolResult> run_build_design(ToolContext& context, TurnState& state,
                                  kv_json::Value arguments) {
  if (!state.budgets.try_use(Budget::builds)) co_return tool_failure(NO_BUILDS_LEFT);
  const std::uint64_t number = state.budgets.used(Budget::builds);

  auto read = kv_json::from_value<BuildArgs>(arguments);
  std::optional<std::string> note;
  if (read) note = take_note(*read);
  context.emit(BUILD_KIND,
               "Build " + std::to_string(number) + ": " + std::string(note ? *note : DEFAULT_NOTE));
  if (!read) {
    std::string message =
        arguments.is_object()
            ? build_design_arguments_error(arguments.object(), read.error().text())
            : invalid_arguments(ToolKind::build_design, read.error().text());
    co_return build_failure_result(context, state, number, message);
  }
  BuildArgs& args = *read;
  if (args.changes.has_value() == args.design.has_value()) {
    co_return build_failure_result(context, state, number, ONE_OF_CHANGES_OR_DESIGN);
  }

  OutlineMark mark = OutlineMark::untouched;
  kv_model::Design design;
  if (args.changes) {
    if (args.changes->is_object()) {
      if (Value* board = args.changes->object().find("board"); board && board->is_object()) {
        if (board->object().contains("outline")) {
          mark = OutlineMark::set;
        } else if (!state.design.board) {
          complete_provisional_board(board->object(), context.fab);
          mark = OutlineMark::provisional;
        }
      }
    }
    auto changes = kv_model::parse_changes(*args.changes);
    if (!changes) {
      co_return build_failure_result(context, state, number, kv_model::to_string(changes.error()));
    }
    auto applied = kv_model::apply_changes(state.design, std::move(*changes));
    if (!applied) {
      co_return build_failure_result(context, state, number, kv_model::to_string(applied.error()));
    }
    design = std::move(*applied);
  } else {
    mark = OutlineMark::set;
    auto whole = kv_model::design_from_assistant(*args.design, state.design);
    if (!whole) {
      co_return build_failure_result(context, state, number, kv_model::to_string(whole.error()));
    }
    design = std::move(*whole);
    const bool gives_designators =
        args.design->is_object() && args.design->object().contains("designators");
    if (!gives_designators && !state.design.designators.empty()) {
      kv_model::Design kept = design;
      kept.designators = state.design.designators;
      if (kept.validate()) design = std::move(kept);
    }
  }

  if (state.outline_fitted && !same_outline(state.design, design)) {
    co_return build_failure_result(context, state, number, OUTLINE_FITTED);
  }
  auto moved = moved_silkscreen_texts(state.design, design);
  for (const auto& id : moved) {
    if (state.moved_texts.contains(id)) {
      co_return build_failure_result(context, state, number, moved_twice(id));
    }
  }

  auto building = build_design_async(context.runtime, std::move(design), context.library,
                                     context.build_context, context.cancel, false);
  auto built = co_await std::move(building);
  if (!built) co_return build_failure_result(context, state, number, built.error());

  if (mark == OutlineMark::provisional) state.provisional_outline = true;
  if (mark == OutlineMark::set) state.provisional_outline = false;
  state.moved_texts.insert(moved.begin(), moved.end());

  std::vector<std::string> broken = broken_nets(context, state, *built, args.reroute.value_or(true));
  auto rerouting = reroute_broken_nets(context, std::move(*built), std::move(broken));
  Rerouted final_build = co_await std::move(rerouting);
  DesignBuild& result = final_build.build;
  adopt_build(context, state, result, number);

  Object answer;
  answer.insert("ok", Value(true));
  answer.insert("build", Value(number));
  answer.insert(BUILDS_LEFT_KEY, Value(state.budgets.left(Budget::builds)));
  answer.insert("report",
                Value(design_report(context, result.report, result.design, result.circuit.get())));
  answer.insert("next", Value(NEXT));
  if (mark == OutlineMark::provisional) answer.insert("board", Value(PROVISIONAL_BOARD));
  co_return close_build_answer(std::move(answer), final_build, state);
}

}  // namespace korvane
