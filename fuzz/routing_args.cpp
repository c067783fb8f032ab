// The routing commands take their arguments from the front end as any JSON. The readers of
// the stitching request, the via size, the posture, the mode and the "at" point answer a
// value or an error; every routing command, given the input as its arguments (and once
// more aimed at a live route and a live drag on a small board), answers exactly once and
// never stops the program.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatcher.hpp"
#include "commands/frame.hpp"
#include "commands/route_args.hpp"
#include "desktop/desktop.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "platform/runtime.hpp"
#include "routing/commands.hpp"
#include "routing/routes.hpp"
#include "shell/managed.hpp"

namespace {

namespace ki = kv_interactive;

struct Shell {
  korvane::Runtime runtime{korvane::RuntimeOptions{.worker_threads = 2, .blocking = {}}};
  korvane::AppHandle app = std::make_shared<korvane::App>(korvane::build_app_config(), runtime);
  korvane::Dispatcher dispatcher{runtime};
  std::shared_ptr<const ki::BuiltBoard> board;
  std::array<double, 2> pad_at{};
  std::array<double, 2> track_at{};
  ki::CopperCode track_layer = 0;

  Shell() {
    korvane::manage_startup_states(app->states());
    korvane::register_immediate_commands(dispatcher);
    korvane::routing::register_routing_commands(dispatcher);
    app->states().manage(std::make_shared<korvane::Desktop>(
        app, "/nonexistent/korvane-fuzz", korvane::Settings{}, korvane::UniqueFd()));
    kv_board::fill_testing::GeneratedBoard small;
    small.parts = 6;
    small.second_zone = false;
    board = std::make_shared<const ki::BuiltBoard>(kv_board::fill_testing::generated_board(3, small));
    for (const kv_board::BoardPad& pad : board->pads) {
      if (pad.net && pad.on_layer(kv_board::F_CU)) {
        pad_at = {pad.position.x / 1e6, pad.position.y / 1e6};
        break;
      }
    }
    for (const kv_board::BoardTrack& track : board->tracks) {
      const auto* line = std::get_if<kv_board::TrackPiece::Line>(&track.pieces.front().piece);
      if (!line) continue;
      track_at = {(line->a.x + line->b.x) / 2e6, (line->a.y + line->b.y) / 2e6};
      track_layer = track.layer;
      break;
    }
  }

  // Fresh sessions for this input; none when the board gives no start.
  std::optional<std::uint64_t> route_session() {
    ki::StartOptions options;
    options.at = pad_at;
    // The generated board's net class sets no sizes of its own.
    options.width = 0.2;
    options.via = ki::ViaSizeMm{0.3, 0.6};
    auto route = ki::start_route(board, nullptr, options);
    if (!route) return std::nullopt;
    return routes()->sessions.insert(
        "fuzz-route", 0, korvane::routing::RouteEntry::Held(std::make_unique<ki::RouteSession>(std::move(*route))));
  }
  std::optional<std::uint64_t> drag_session() {
    ki::DragStart start;
    start.at = track_at;
    start.layer = track_layer;
    auto drag = ki::start_drag(board, start);
    if (!drag) return std::nullopt;
    return routes()->sessions.insert(
        "fuzz-drag", 0, korvane::routing::RouteEntry::Held(std::make_unique<ki::DragSession>(std::move(*drag))));
  }
  std::shared_ptr<korvane::routing::Routes> routes() { return app->states().get<korvane::routing::Routes>(); }

  // Runs the command and waits for its answer; a second answer, or none, stops the run.
  void invoke(const char* command, std::string body) {
    auto count = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<void>>();
    auto answered = promise->get_future();
    korvane::Invocation inv;
    inv.command = command;
    inv.payload.body = std::move(body);
    inv.app = app;
    inv.id = dispatcher.next_call_id();
    inv.reply = korvane::Reply(command, inv.id, [count, promise](korvane::Answer) {
      if (count->fetch_add(1) == 0) promise->set_value();
    });
    if (!dispatcher.dispatch(inv)) __builtin_trap();
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) __builtin_trap();
    if (count->load() != 1) __builtin_trap();
  }
};

Shell& shell() {
  static Shell* instance = new Shell();  // never torn down: workers may still be parked
  return *instance;
}

template <class T>
void read(const kv_json::Value& value) {
  (void)kv_json::from_value<T>(value);
}

constexpr const char* COMMANDS[] = {
    "route_start", "route_move",     "route_fix",        "route_via",       "route_undo",
    "route_set_mode", "route_set_posture", "route_finish", "route_drag_start", "route_drag_move",
    "route_drag_end", "route_cancel",  "stitch_vias",      "add_teardrops",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Shell& s = shell();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  read<ki::Stitch>(*value);
  read<ki::ViaSizeMm>(*value);
  read<ki::Posture>(*value);
  read<ki::Mode>(*value);
  read<std::array<double, 2>>(*value);
  (void)korvane::read_posture(*value);
  if (!value->is_object()) return 0;

  const std::string as_given = kv_json::to_compact(*value);
  for (const char* command : COMMANDS) s.invoke(command, as_given);
  // The same arguments aimed at live sessions, so that the steps run on the router.
  for (auto session : {s.route_session(), s.drag_session()}) {
    if (!session) continue;
    kv_json::Value aimed = *value;
    aimed.object().get_or_insert("session") = kv_json::Value(*session);
    const std::string body = kv_json::to_compact(aimed);
    for (const char* command : COMMANDS) s.invoke(command, body);
  }
  return 0;
}
