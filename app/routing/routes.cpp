#include "routing/routes.hpp"

#include <memory>
#include <utility>

#include "commands/frame.hpp"

namespace korvane::routing {

namespace {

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

}  // namespace

void register_session_commands(Dispatcher& dispatcher) {
  dispatcher.register_immediate("route_cancel", &route_cancel);
}

}  // namespace korvane::routing
