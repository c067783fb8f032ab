// The interactive routing state object: the route and drag sessions the user is drawing.
#pragma once

#include <string_view>

#include "kv-interactive/drag.hpp"
#include "kv-interactive/session.hpp"
#include "commands/dispatcher.hpp"
#include "routing/sessions.hpp"

namespace korvane::routing {

using RouteSessions = SessionRegistry<kv_interactive::RouteSession, kv_interactive::DragSession>;

struct Routes {
  static constexpr std::string_view TYPE_NAME = "korvane::routing::Routes";
  RouteSessions sessions;
};

// "route_cancel": answered at once. The session leaves the map under its short lock; its
// state is taken and dropped on the blocking pool, so a step still running on it never
// holds up the answer. An unknown id answers the same.
void register_session_commands(Dispatcher& dispatcher);

}  // namespace korvane::routing
