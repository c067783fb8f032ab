// The board set-up commands. "board_setup_fabs" and "board_setup" answer from the loaded
// profiles on the command's task; the other three take the project's committed build
// through the build cache (for its board, when it has one) and compute on the blocking
// pool.

#include "boardsetup/commands.hpp"

#include <utility>

#include "boardsetup/pool.hpp"
#include "boardsetup/queries.hpp"
#include "boardsetup/setup.hpp"
#include "boardsetup/workers.hpp"
#include "commands/frame.hpp"
#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "exports/outputs.hpp"
#include "kv-model/layers.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace korvane::boardsetup {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

bool layer_count_allowed(std::uint32_t layers) {
  return layers == 1 || layers == 2 || layers == 4;
}

// The board of the project's committed revision, built through the cache when it is not
// there yet; none when the project can't be read, its build fails or it has no board.
// Those failures are not the set-up page's concern: it works from the profile alone.
Task<BoardPtr> setup_build(Call& call, Desktop& desktop, exports::Outputs& outputs,
                           std::string id) {
  // Awaitables are named locals: g++ destroys temporaries of a co_await operand twice.
  auto getting =
      BuildCache::get_or_build(call, desktop, outputs, std::move(id), CurrentRevisionSource{});
  auto built = co_await std::move(getting);
  if (!built || !built->second || !built->second->board) co_return nullptr;
  co_return built->second->board->board;
}

// A copper layer by name, in any case ("F.Cu", "in1.cu", "top", ...).
std::expected<kv_model::CopperLayer, std::string> copper_layer_arg(Call& call,
                                                                   std::string_view key) {
  auto name = call.text(key);
  if (!name) return std::unexpected(std::move(name.error()));
  auto layer = kv_model::CopperLayer::parse(*name);
  if (!layer) return std::unexpected(invalid_args(key, call.command(), layer.error()));
  return *layer;
}

Task<Outcome> board_setup_fabs_body(Call&) {
  co_return answer_value(fab_summaries());
}

Task<Outcome> board_setup_body(Call& call) {
  TRY_ARG(query, call.value<Query>("query"));
  if (!layer_count_allowed(query->layers)) co_return std::unexpected(std::string(LAYER_COUNT_REFUSED));
  co_return answer_value(board_setup_view(*query));
}

Task<Outcome> board_setup_presets_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(query, call.value<PresetQuery>("query"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  if (!layer_count_allowed(query->layers)) co_return std::unexpected(std::string(LAYER_COUNT_REFUSED));
  auto building = setup_build(call, **desktop, **outputs, std::move(*id));
  BoardPtr board = co_await std::move(building);
  auto work = [query = std::move(*query), board = std::move(board)]() -> Outcome {
    auto rows = work_out_presets(query, board);
    if (!rows) return std::unexpected(std::move(rows.error()));
    return answer_json_text(presets_json(*rows));
  };
  auto running = on_pool_or_stopped(call, PRESETS_STOPPED, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> board_setup_suggest_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(query, call.value<ImpedanceQuery>("query"));
  TRY_ARG(layer, copper_layer_arg(call, "layer"));
  TRY_ARG(size, call.value<SizeKind>("size"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  if (!layer_count_allowed(query->layers)) co_return std::unexpected(std::string(LAYER_COUNT_REFUSED));
  auto building = setup_build(call, **desktop, **outputs, std::move(*id));
  BoardPtr board = co_await std::move(building);
  auto work = [query = std::move(*query), layer = *layer, size = *size,
               board = std::move(board)]() -> Outcome {
    auto suggestion = size_tracks(query, layer, size, board);
    if (!suggestion) return std::unexpected(std::move(suggestion.error()));
    return answer_value(*suggestion);
  };
  auto running = on_pool_or_stopped(call, SIZING_STOPPED, std::move(work));
  co_return co_await std::move(running);
}

Task<Outcome> board_setup_impedance_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(query, call.value<ImpedanceQuery>("query"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  if (!layer_count_allowed(query->layers)) co_return std::unexpected(std::string(LAYER_COUNT_REFUSED));
  auto building = setup_build(call, **desktop, **outputs, std::move(*id));
  BoardPtr board = co_await std::move(building);
  auto work = [query = std::move(*query), board = std::move(board)]() -> Outcome {
    return answer_value(work_out_impedance(query, board));
  };
  auto running = on_pool_or_stopped(call, IMPEDANCE_STOPPED, std::move(work));
  co_return co_await std::move(running);
}

#undef TRY_ARG

}  // namespace

void register_board_setup_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("board_setup_fabs", &board_setup_fabs_body);
  dispatcher.register_task("board_setup", &board_setup_body);
  dispatcher.register_task("board_setup_presets", &board_setup_presets_body);
  dispatcher.register_task("board_setup_suggest", &board_setup_suggest_body);
  dispatcher.register_task("board_setup_impedance", &board_setup_impedance_body);
}

}  // namespace korvane::boardsetup
