// The interactive routing state object: the route and drag sessions the user is drawing,
// and per project the board copy they start from.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/zone_fill.hpp"
#include "kv-interactive/drag.hpp"
#include "kv-interactive/session.hpp"
#include "commands/dispatcher.hpp"
#include "routing/sessions.hpp"

namespace korvane {
struct DesignBuild;
}

namespace korvane::routing {

inline constexpr std::string_view AI_IS_CHANGING = "The AI is changing this design: route once its turn ends.";
// What the router says of a net that has no partner to route as a pair with it.
inline constexpr std::string_view NO_PARTNER = "isn't one of a differential pair";

using RouteSessions = SessionRegistry<kv_interactive::RouteSession, kv_interactive::DragSession>;
using RouteEntry = RouteSessions::Entry;

// The board a session starts from: a copy owned by no build, with its zone fills when the
// build had them.
struct SessionBoard {
  std::shared_ptr<const kv_interactive::BuiltBoard> board;
  std::uint64_t epoch = 0;
  std::shared_ptr<const std::vector<kv_board::ZoneFill>> fills;
};

struct Routes {
  static constexpr std::string_view TYPE_NAME = "korvane::routing::Routes";
  RouteSessions sessions;

  // The project's session board for this build and epoch: the kept copy when both are the
  // same as its own, else a new copy of the build's board, kept in its place. A build
  // without a board answers why it has none.
  std::expected<SessionBoard, std::string> board_for(std::string_view project,
                                                     std::string_view build_key,
                                                     std::uint64_t epoch,
                                                     const DesignBuild& build);

 private:
  struct CachedBoard {
    std::string build_key;
    SessionBoard board;
  };
  std::mutex boards_mutex_;
  std::map<std::string, CachedBoard, std::less<>> boards_;
};

// "route_start" … "route_finish", "route_drag_start" … "route_drag_end" and
// "route_cancel". "route_cancel" is answered at once: the session leaves the map under
// its short lock and its state is taken and dropped on the blocking pool, so a step still
// running on it never holds up the answer. An unknown id answers the same.
void register_session_commands(Dispatcher& dispatcher);

}  // namespace korvane::routing
