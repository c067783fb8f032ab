// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "commands/frame.hpp"
#include "commands/preview.hpp"
#include "commands/route_args.hpp"
#include "design/build.hpp"
#include "desktop/desktop.hpp"
#include "desktop/projects.hpp"
#include "exports/outputs.hpp"
#include "kv-interactive/commit.hpp"
#include "kv-interactive/drag.hpp"
#include "kv-interactive/session.hpp"
#include "kv-model/layers.hpp"
#include "routing/board_edits.hpp"
#include "routing/route_replies.hpp"
#include "routing/routes.hpp"

namespace korvane::routing {

namespace {

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) co_return std::unexpected(std::move(name.error()))

namespace ki = kv_interactive;
using Point2 = std::array<double, 2>;
using Handle = RouteSessions::Handle;

// ---- arguments ----

// Absent and null both mean not given.
template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const Call& call, std::string_view key) {
  if (!call.has(key)) return std::optional<T>{};
  return call.value<std::optional<T>>(key);
}

std::expected<kv_board::CopperCode, std::string> layer_of(const Call& call, std::string_view key,
                                                          const std::string& name) {
  auto layer = kv_model::CopperLayer::parse(name);
  if (!layer) return std::unexpected(invalid_args(key, call.command(), layer.error()));
  return static_cast<kv_board::CopperCode>(layer->value());
}

std::expected<kv_board::CopperCode, std::string> layer_arg(const Call& call, std::string_view key) {
  auto name = call.text(key);
  if (!name) return std::unexpected(std::move(name.error()));
  return layer_of(call, key, *name);
}

std::expected<std::optional<kv_board::CopperCode>, std::string> optional_layer_arg(const Call& call,
                                                                                   std::string_view key) {
  auto name = optional_arg<std::string>(call, key);
  if (!name) return std::unexpected(std::move(name.error()));
  if (!*name) return std::optional<kv_board::CopperCode>{};
  auto layer = layer_of(call, key, **name);
  if (!layer) return std::unexpected(std::move(layer.error()));
  return std::optional<kv_board::CopperCode>(*layer);
}

// ---- running on the pool ----

// Runs a step on the blocking pool; a step that throws or never runs answers
// "The router stopped unexpectedly (...)." and leaves its session unusable.
template <class Work>
Task<Outcome> router_work(Call& call, Handle entry, Work work) {
  auto handle = call.app()->runtime().spawn_blocking(std::move(work));
  auto joining = handle.join();
  auto joined = co_await std::move(joining);
  if (!joined) {
    std::string sentence = stopped_unexpectedly("The router", joined.error());
    if (entry) entry->poison(sentence);
    co_return std::unexpected(std::move(sentence));
  }
  co_return std::move(*joined);
}

Outcome proposal_answer(std::expected<ki::RouteView, std::string> view) {
  if (!view) return std::unexpected(std::move(view.error()));
  return answer_value(route_proposal_value(*view));
}

Outcome drag_answer(std::expected<ki::DragStep, std::string> step) {
  if (!step) return std::unexpected(std::move(step.error()));
  return answer_value(drag_result_value(*step));
}

// The proposal for where the head already is.
std::expected<ki::RouteView, std::string> move_route(ki::RouteSession& session) {
  return ki::move_route_to(session, static_cast<double>(session.cursor.x) / 1e6,
                           static_cast<double>(session.cursor.y) / 1e6);
}

// ---- the routing build ----

// The session board of the build a start works on, once the front end is known to look
// at the project's current epoch and no other change of it runs (both checked under the
// store lock before anything is built).
Task<std::expected<SessionBoard, std::string>> prepare_session_board(Call& call, Desktop& desktop,
                                                                     exports::Outputs& outputs, Routes& routes,
                                                                     std::string id, std::uint64_t epoch,
                                                                     std::optional<BuildSource> source) {
  auto checking = on_blocking_pool(call, [&]() -> std::expected<void, std::string> {
    StoreLock store(desktop);
    auto project = store->read_project(id);
    if (!project) return std::unexpected(std::move(project.error()));
    const auto& claim = store->active_change();
    if (claim && claim->project_id == project->id) return std::unexpected(std::string(WAIT_FOR_CHANGE));
    if (project->epoch != epoch) return std::unexpected(std::string(DESIGN_CHANGED));
    return {};
  });
  auto checked = co_await std::move(checking);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  if (source && std::holds_alternative<DraftSource>(*source)) co_return std::unexpected(std::string(AI_IS_CHANGING));
  auto getting = BuildCache::get_or_build(call, desktop, outputs, id, source.value_or(CurrentRevisionSource{}));
  auto built = co_await std::move(getting);
  if (!built) co_return std::unexpected(std::move(built.error()));
  // Copying the board is the expensive part of a start: it runs on the pool.
  auto copying = on_blocking_pool(call, [&]() { return routes.board_for(id, built->first, epoch, *built->second); });
  co_return co_await std::move(copying);
}

// Under the store lock: the project's epoch is still the one the session started on.
std::expected<void, std::string> check_session_epoch(Desktop& desktop, const RouteEntry& entry) {
  StoreLock store(desktop);
  auto project = store->read_project(entry.project());
  if (!project) return std::unexpected(std::move(project.error()));
  if (project->epoch != entry.epoch()) return std::unexpected(std::string(DESIGN_CHANGED));
  return {};
}

// ---- route_start ----

struct Started {
  std::unique_ptr<ki::RouteSession> session;
  std::optional<std::string> note;
};

// A pair that cannot start falls back to a single track; the pair's reason is the note,
// unless the net simply has no partner.
std::expected<Started, std::string> start_with_fallback(const SessionBoard& board, ki::StartOptions options,
                                                        bool pair_asked) {
  auto first = ki::start_route(board.board, board.fills, options);
  if (first) return Started{std::make_unique<ki::RouteSession>(std::move(*first)), std::nullopt};
  if (!pair_asked) return std::unexpected(std::move(first.error()));
  options.pair = false;
  auto single = ki::start_route(board.board, board.fills, options);
  if (!single) return std::unexpected(std::move(single.error()));
  std::optional<std::string> note;
  if (first.error().find(NO_PARTNER) == std::string::npos) note = std::move(first.error());
  return Started{std::make_unique<ki::RouteSession>(std::move(*single)), std::move(note)};
}

Task<Outcome> route_start_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(epoch, call.u64("epoch"));
  TRY_ARG(source, call.optional_build_source("source"));
  TRY_ARG(at, call.value<Point2>("at"));
  TRY_ARG(layer, layer_arg(call, "layer"));
  TRY_ARG(mode, optional_arg<ki::Mode>(call, "mode"));
  TRY_ARG(posture, optional_arg<ki::Posture>(call, "posture"));
  TRY_ARG(snap, optional_arg<double>(call, "snap"));
  TRY_ARG(width, optional_arg<double>(call, "width"));
  TRY_ARG(via, optional_arg<ki::ViaSizeMm>(call, "via"));
  TRY_ARG(pair, optional_arg<bool>(call, "pair"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  TRY_ARG(routes, call.state<Routes>("routes"));

  auto preparing = prepare_session_board(call, **desktop, **outputs, **routes, *id, *epoch, std::move(*source));
  auto board = co_await std::move(preparing);
  if (!board) co_return std::unexpected(std::move(board.error()));

  ki::StartOptions options;
  options.at = *at;
  options.layer = *layer;
  if (*mode) options.mode = **mode;
  if (*posture) options.posture = **posture;
  options.snap = *snap;
  options.width = *width;
  options.via = *via;
  options.pair = pair->value_or(false);
  // Not asked for, the first start is already a single track.
  const bool pair_asked = pair->value_or(false);
  auto starting = on_blocking_pool(call, [&]() -> std::expected<std::pair<Started, ki::RouteView>, std::string> {
    auto started = start_with_fallback(*board, options, pair_asked);
    if (!started) return std::unexpected(std::move(started.error()));
    ki::RouteView first = ki::route_view(*started->session);
    return std::pair{std::move(*started), std::move(first)};
  });
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(std::move(started.error()));
  const std::uint64_t session =
      (*routes)->sessions.insert(*id, board->epoch, RouteEntry::Held(std::move(started->first.session)));
  co_return answer_value(route_started_value(session, started->second, started->first.note));
}

// ---- the route steps ----

// A step on a route session: the head moved to the point first when one is given (its
// failure is the answer, its proposal discarded), then the operation.
template <class Op>
Task<Outcome> route_step(Call& call, std::uint64_t session, std::optional<Point2> at, Op op) {
  TRY_ARG(routes, call.state<Routes>("routes"));
  TRY_ARG(entry, (*routes)->sessions.get(session));
  Handle held = *entry;
  auto stepping = router_work(call, held, [held, at, op = std::move(op)]() mutable -> Outcome {
    return held->route_step([&](ki::RouteSession& route) -> Outcome {
      if (at) {
        auto moved = ki::move_route_to(route, (*at)[0], (*at)[1]);
        if (!moved) return std::unexpected(std::move(moved.error()));
      }
      return proposal_answer(op(route));
    });
  });
  co_return co_await std::move(stepping);
}

Task<Outcome> route_fix_body(Call& call) {
  TRY_ARG(session, call.u64("session"));
  TRY_ARG(at, optional_arg<Point2>(call, "at"));
  auto stepping = route_step(call, *session, *at, [](ki::RouteSession& route) { return ki::fix_route(route); });
  co_return co_await std::move(stepping);
}

Task<Outcome> route_via_body(Call& call) {
  TRY_ARG(session, call.u64("session"));
  TRY_ARG(at, optional_arg<Point2>(call, "at"));
  TRY_ARG(layer, optional_layer_arg(call, "layer"));
  auto stepping = route_step(call, *session, *at, [layer = *layer](ki::RouteSession& route) {
    return ki::place_via(route, ki::ViaTarget{layer});
  });
  co_return co_await std::move(stepping);
}

Task<Outcome> route_undo_body(Call& call) {
  TRY_ARG(session, call.u64("session"));
  auto stepping = route_step(call, *session, std::nullopt, [](ki::RouteSession& route) {
    return std::expected<ki::RouteView, std::string>(ki::undo_route(route));
  });
  co_return co_await std::move(stepping);
}

Task<Outcome> route_set_mode_body(Call& call) {
  TRY_ARG(session, call.u64("session"));
  TRY_ARG(mode, call.value<ki::Mode>("mode"));
  auto stepping = route_step(call, *session, std::nullopt, [mode = *mode](ki::RouteSession& route) {
    return std::expected<ki::RouteView, std::string>(ki::set_route_mode(route, mode));
  });
  co_return co_await std::move(stepping);
}

// Without a posture the posture switches; with the one the proposal already has, nothing
// changes.
Task<Outcome> route_set_posture_body(Call& call) {
  TRY_ARG(session, call.u64("session"));
  TRY_ARG(posture, optional_arg<ki::Posture>(call, "posture"));
  auto stepping =
      route_step(call, *session, std::nullopt,
                 [posture = *posture](ki::RouteSession& route) -> std::expected<ki::RouteView, std::string> {
                   if (posture && *posture == route.posture) return move_route(route);
                   return ki::toggle_posture(route);
                 });
  co_return co_await std::move(stepping);
}

// ---- moves ----

// Numbers the move before anything waits for the session: a move that is not newer than
// every earlier one answers at once, and one overtaken while it waits or runs answers the
// same.
template <class Work>
Task<Outcome> ordered_move(Call& call, std::uint64_t session, std::uint64_t generation, Work work) {
  TRY_ARG(routes, call.state<Routes>("routes"));
  TRY_ARG(entry, (*routes)->sessions.get(session));
  Handle held = *entry;
  if (held->announce(generation)) co_return std::unexpected(std::string(SUPERSEDED));
  auto moving = router_work(call, held, [held, generation, work = std::move(work)]() mutable -> Outcome {
    return work(*held, generation);
  });
  co_return co_await std::move(moving);
}

Task<Outcome> route_move_body(Call& call) {
  TRY_ARG(session, call.u64("session"));
  TRY_ARG(at, call.value<Point2>("at"));
  TRY_ARG(generation, call.u64("generation"));
  auto moving = ordered_move(call, *session, *generation, [at = *at](RouteEntry& entry, std::uint64_t g) {
    return proposal_answer(
        entry.route_move(g, [&](ki::RouteSession& route) { return ki::move_route_to(route, at[0], at[1]); }));
  });
  co_return co_await std::move(moving);
}

Task<Outcome> route_drag_move_body(Call& call) {
  TRY_ARG(session, call.u64("session"));
  TRY_ARG(at, call.value<Point2>("at"));
  TRY_ARG(generation, call.u64("generation"));
  auto moving = ordered_move(call, *session, *generation, [at = *at](RouteEntry& entry, std::uint64_t g) {
    return drag_answer(
        entry.drag_move(g, [&](ki::DragSession& drag) { return ki::move_drag_to(drag, at[0], at[1]); }));
  });
  co_return co_await std::move(moving);
}

// ---- finishing ----

// The session leaves the registry first, whatever follows; a stale epoch commits nothing.
template <class Finish>
Task<Outcome> finish_session(Call& call, std::uint64_t session, Finish finish) {
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(routes, call.state<Routes>("routes"));
  TRY_ARG(entry, (*routes)->sessions.remove(session));
  Handle held = *entry;
  auto checking = on_blocking_pool(call, [&] { return check_session_epoch(**desktop, *held); });
  auto checked = co_await std::move(checking);
  // Refused, the session is simply let go: nothing is committed.
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  auto ending = router_work(call, nullptr, [held, finish = std::move(finish)]() mutable -> Outcome {
    auto taken = held->take();
    if (!taken) return std::unexpected(std::move(taken.error()));
    auto commit = finish(std::move(*taken));
    if (!commit) return std::unexpected(std::move(commit.error()));
    return answer_value(route_commit_value(*commit));
  });
  co_return co_await std::move(ending);
}

// Ends a route or a drag: the session must be of kind `Session` (else `wrong_kind`), its
// end moves to "at" when given, then `end` commits it.
template <class Session, class MoveTo, class End>
Task<Outcome> end_session_body(Call& call, std::string_view wrong_kind, MoveTo move_to, End end) {
  TRY_ARG(session, call.u64("session"));
  TRY_ARG(at, optional_arg<Point2>(call, "at"));
  auto finishing = finish_session(
      call, *session,
      [at = *at, wrong_kind, move_to, end](
          RouteEntry::Held held) -> std::expected<ki::RouteCommit, std::string> {
        auto* gesture = std::get_if<std::unique_ptr<Session>>(&held);
        if (!gesture) return std::unexpected(std::string(wrong_kind));
        if (at) {
          auto moved = move_to(**gesture, (*at)[0], (*at)[1]);
          if (!moved) return std::unexpected(std::move(moved.error()));
        }
        return end(std::move(**gesture));
      });
  co_return co_await std::move(finishing);
}

Task<Outcome> route_finish_body(Call& call) {
  return end_session_body<ki::RouteSession>(
      call, NOT_A_ROUTE,
      [](ki::RouteSession& route, double x, double y) { return ki::move_route_to(route, x, y); },
      [](ki::RouteSession&& route) { return ki::end_route(std::move(route)); });
}

Task<Outcome> route_drag_end_body(Call& call) {
  return end_session_body<ki::DragSession>(
      call, NOT_A_DRAG,
      [](ki::DragSession& drag, double x, double y) { return ki::move_drag_to(drag, x, y); },
      [](ki::DragSession&& drag) { return ki::end_drag(std::move(drag)); });
}

// ---- route_drag_start ----

Task<Outcome> route_drag_start_body(Call& call) {
  TRY_ARG(id, call.text("id"));
  TRY_ARG(epoch, call.u64("epoch"));
  TRY_ARG(source, call.optional_build_source("source"));
  TRY_ARG(at, call.value<Point2>("at"));
  TRY_ARG(layer, layer_arg(call, "layer"));
  TRY_ARG(mode, optional_arg<ki::Mode>(call, "mode"));
  TRY_ARG(snap, optional_arg<double>(call, "snap"));
  TRY_ARG(desktop, call.state<Desktop>("state"));
  TRY_ARG(outputs, call.state<exports::Outputs>("outputs"));
  TRY_ARG(routes, call.state<Routes>("routes"));

  auto preparing = prepare_session_board(call, **desktop, **outputs, **routes, *id, *epoch, std::move(*source));
  auto board = co_await std::move(preparing);
  if (!board) co_return std::unexpected(std::move(board.error()));

  ki::DragStart request;
  request.at = *at;
  request.layer = *layer;
  if (*mode) request.mode = **mode;
  request.snap = *snap;
  auto starting =
      on_blocking_pool(call, [&]() -> std::expected<std::pair<std::unique_ptr<ki::DragSession>, ki::DragStep>, std::string> {
        auto drag = ki::start_drag(board->board, request);
        if (!drag) return std::unexpected(std::move(drag.error()));
        auto first = ki::move_drag_to(*drag, request.at[0], request.at[1]);
        if (!first) {
          ki::drop_session(std::move(*drag));
          return std::unexpected(std::move(first.error()));
        }
        return std::pair{std::make_unique<ki::DragSession>(std::move(*drag)), std::move(*first)};
      });
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(std::move(started.error()));
  const std::uint64_t session =
      (*routes)->sessions.insert(*id, board->epoch, RouteEntry::Held(std::move(started->first)));
  co_return answer_value(drag_started_value(session, started->second));
}

// ---- route_cancel ----

Outcome route_cancel(Call& call) {
  auto session = call.u64("session");
  if (!session) return std::unexpected(std::move(session.error()));
  auto routes = call.state<Routes>("routes");
  if (!routes) return std::unexpected(std::move(routes.error()));
  auto removed = (*routes)->sessions.remove(*session);
  if (removed) {
    // Waiting here for the entry's lock would stall every immediate command behind a
    // slow step; the pool waits instead.
    call.app()->runtime().spawn_blocking([entry = std::move(*removed)] { (void)entry->take(); });
  }
  return answer_null();
}

#undef TRY_ARG

}  // namespace

void register_session_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("route_start", &route_start_body);
  dispatcher.register_task("route_move", &route_move_body);
  dispatcher.register_task("route_fix", &route_fix_body);
  dispatcher.register_task("route_via", &route_via_body);
  dispatcher.register_task("route_undo", &route_undo_body);
  dispatcher.register_task("route_set_mode", &route_set_mode_body);
  dispatcher.register_task("route_set_posture", &route_set_posture_body);
  dispatcher.register_task("route_finish", &route_finish_body);
  dispatcher.register_task("route_drag_start", &route_drag_start_body);
  dispatcher.register_task("route_drag_move", &route_drag_move_body);
  dispatcher.register_task("route_drag_end", &route_drag_end_body);
  dispatcher.register_immediate("route_cancel", &route_cancel);
}

}  // namespace korvane::routing
