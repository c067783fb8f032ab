#include "routing/routes.hpp"

#include <utility>

#include "design/build.hpp"

namespace korvane::routing {

std::expected<SessionBoard, std::string> Routes::board_for(std::string_view project,
                                                           std::string_view build_key,
                                                           std::uint64_t epoch,
                                                           const DesignBuild& build) {
  {
    std::lock_guard lock(boards_mutex_);
    auto kept = boards_.find(project);
    if (kept != boards_.end() && kept->second.build_key == build_key && kept->second.board.epoch == epoch) {
      return kept->second.board;
    }
  }
  if (!build.board || !build.board->board) {
    auto reason = built_board(build);
    return std::unexpected(reason ? std::string(NO_BOARD_YET) : std::move(reason.error()));
  }
  // Copies made outside the lock, sharing nothing with the build, so the build can be
  // dropped or replaced while sessions work on them.
  SessionBoard made;
  made.board = std::make_shared<const kv_interactive::BuiltBoard>(*build.board->board);
  made.epoch = epoch;
  if (build.board->fills) {
    made.fills = std::make_shared<const std::vector<kv_board::ZoneFill>>(*build.board->fills);
  }
  std::lock_guard lock(boards_mutex_);
  boards_.insert_or_assign(std::string(project), CachedBoard{std::string(build_key), made});
  return made;
}

}  // namespace korvane::routing
