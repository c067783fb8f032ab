// Dragging one straight track segment or one via with the cursor, the same net's copper
// that touches it following, other nets' tracks and vias pushed aside in shove mode.
//
//   auto drag = start_drag(board, {at, layer, mode});   // or a sentence
//   auto step = move_drag_to(*drag, 3.5, 1.0);
//   auto done = end_drag(std::move(*drag));            // the commit, or a sentence
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kv-interactive/commit.hpp"
#include "kv-interactive/session.hpp"

namespace kv_interactive {

struct DragStart {
  std::array<double, 2> at{};  // mm
  CopperCode layer = 0;
  Mode mode = Mode::Walkaround;
  std::optional<double> snap;    // mm; absent: 0.3 mm
  std::optional<double> budget;  // ms
};

struct DragSession {
  std::shared_ptr<const BuiltBoard> board;
  SessionWorld world;
  MovableRef item;
  std::uint32_t segment = 0;  // a track's grabbed segment (points k, k + 1)
  std::optional<std::chrono::nanoseconds> step_budget;
  Point start;
  Point cursor;
  MovedItems moved;
  bool valid = true;
  bool pending = false;
  Mode mode = Mode::Walkaround;
};

struct DragStep {
  std::vector<MovedEntry> moved;
  std::vector<CollisionNote> collisions;
  std::optional<std::string> reason;
  bool valid = true;
  bool reached = false;
  bool operator==(const DragStep&) const = default;
};

using MovedItem = std::pair<MovableRef, ItemGeometry>;

std::expected<DragSession, std::string> start_drag(std::shared_ptr<const BuiltBoard> board,
                                                   const DragStart& request);
std::expected<DragStep, std::string> move_drag_to(DragSession& session, double x, double y);
// One step towards the point (nm), without a time limit of its own.
DragStep drag_step(DragSession& session, Point to);
// The step under a budget; `pending` tells whether it was cut short.
DragStep drag_step_with_budget(std::optional<std::chrono::nanoseconds> budget,
                               DragSession& session, Point to, bool& pending);
std::expected<RouteCommit, std::string> end_drag(DragSession session);
void drop_session(DragSession session);

// Where the dragged item and its followers go for fraction t of the move to `to`; none
// when no sound shape exists there.
std::optional<std::vector<MovedItem>> drag_geometry(const DragSession& session, double t,
                                                    Point to);
// The dragged items placed and what they run into pushed aside (shove) or refused; none
// when the move can't be made.
struct DragShove {
  MovedItems moves;
  std::vector<WorldItem> items;
  std::unordered_set<std::uint32_t> hidden;
};
std::optional<DragShove> drag_shove(const BuiltBoard& board, const SessionWorld& world,
                                      const std::vector<MovedItem>& dragged, bool shove_allowed);
bool shape_unchanged(const BuiltBoard& board, MovableRef key, const ItemGeometry& shape);
// The dragged item's name in sentences: "track `t3`", "via `v1`".
std::string dragged_name(const BuiltBoard& board, MovableRef item);

}  // namespace kv_interactive
