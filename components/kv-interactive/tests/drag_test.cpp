// Drag sessions: picking and refusals, the geometry of a dragged segment or via and its
// followers, the halving search against obstacles, and the end's commit.
#include <gtest/gtest.h>

#include <memory>

#include "kv-interactive/drag.hpp"
#include "kv-json/sink.hpp"
#include "walk_fixture.hpp"

namespace kv_interactive::testing {
namespace {

using kv_board::testing::MM;

DragStart press(double x, double y, Mode mode = Mode::Walkaround) {
  DragStart d;
  d.at = {x, y};
  d.layer = F;
  d.mode = mode;
  d.budget = 0.0;
  return d;
}

DragSession drag(std::shared_ptr<const BuiltBoard> board, const DragStart& d) {
  auto s = start_drag(std::move(board), d);
  EXPECT_TRUE(s.has_value()) << s.error();
  return std::move(*s);
}

TEST(StartDrag, PicksViasFirstAndRefusesInOrder) {
  HandBoard h = open_board(4);
  h.line(1, 200'000, {{0, 0}, {10 * MM, 0}});          // t0
  h.via({5 * MM, 400'000}, 600'000, 2);                // v0: edge 0.1 mm from (5, 0.2)
  h.line(3, 200'000, {{0, 5 * MM}, {10 * MM, 5 * MM}});  // t1, locked
  h.board.tracks.back().locked = true;
  h.line(1, 200'000, {{0, 10 * MM}, {5 * MM, 10 * MM}, {10 * MM, 10 * MM}});  // t2
  h.via({5 * MM, 10 * MM}, 600'000, 1);                // v1 at t2's inner corner
  h.via({20 * MM, 0}, 600'000, 3);                     // v2, its track t1 is not at it
  h.via({30 * MM, 0}, 600'000, 3);                     // v3 ends t3, which is locked
  h.line(3, 200'000, {{30 * MM, 0}, {35 * MM, 0}});
  h.board.tracks.back().locked = true;
  auto board = share(h);
  // Track at 0.1 mm, via edge at 0.1 mm too: the via wins the tie.
  EXPECT_EQ(drag(board, press(5, 0.2)).item, (MovableRef{MovableRef::Kind::Via, 0}));
  EXPECT_EQ(drag(board, press(2, 0.05)).item, (MovableRef{MovableRef::Kind::Track, 0}));
  struct Row {
    DragStart d;
    const char* message;
  };
  const Row rows[] = {
      {press(40, 40), "Drag a track or a via: there's none within 0.3 mm of (40, 40) on F.Cu."},
      {press(2, 5), "It can't be dragged: track `t1` is locked."},
      {press(7, 10), "It can't be dragged: via `v1` sits on that segment of track `t2`. Drag the "
                     "via instead."},
      {press(30, 0.5), "Via `v3` can't be dragged: track `t3` is locked."},
  };
  for (const Row& r : rows) {
    const auto got = start_drag(board, r.d);
    ASSERT_FALSE(got.has_value()) << r.message;
    EXPECT_EQ(got.error(), r.message);
  }
}

TEST(DragGeometry, MovesTheZSegmentAlongItsNormal) {
  HandBoard h = open_board(4);
  h.line(1, 200'000, {{0, 0}, {0, 5 * MM}, {10 * MM, 5 * MM}, {10 * MM, 10 * MM}});
  auto s = drag(share(h), press(5, 5));
  // Moving along the segment changes nothing.
  EXPECT_EQ(drag_geometry(s, 1.0, {8 * MM, 5 * MM})->front().second,
            (ItemGeometry{Path{{0, 0}, {0, 5 * MM}, {10 * MM, 5 * MM}, {10 * MM, 10 * MM}}}));
  const auto moved = drag_geometry(s, 1.0, {5 * MM, 7 * MM});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->front().second,
            (ItemGeometry{Path{{0, 0}, {0, 7 * MM}, {10 * MM, 7 * MM}, {10 * MM, 10 * MM}}}));
  // Past the next point the neighbour would turn round: nothing at the full move.
  EXPECT_FALSE(drag_geometry(s, 1.0, {5 * MM, 11 * MM}).has_value());
  const auto step = move_drag_to(s, 5, 11);
  ASSERT_TRUE(step.has_value());
  EXPECT_FALSE(step->reached);
  ASSERT_EQ(step->moved.size(), 1u);
  // Halving settles just short of the point where the neighbour vanishes.
  const auto& points = step->moved[0].points;
  EXPECT_GT(points[1][1], 9.99);
  EXPECT_LT(points[1][1], 10.0);
}

TEST(DragGeometry, AOneSegmentTrackGetsTwoLeadIns) {
  HandBoard h = open_board(4);
  h.line(1, 200'000, {{0, 0}, {10 * MM, 0}});
  auto s = drag(share(h), press(5, 0));
  const auto moved = drag_geometry(s, 1.0, {5 * MM, 1 * MM});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->front().second,
            (ItemGeometry{Path{{0, 0}, {MM, MM}, {9 * MM, MM}, {10 * MM, 0}}}));
}

TEST(DragSession, AViaCarriesItsTracksAndCommits) {
  HandBoard h = open_board(4);
  h.via({5 * MM, 5 * MM}, 600'000, 1);
  h.line(1, 200'000, {{0, 5 * MM}, {5 * MM, 5 * MM}});   // ends at the via on F.Cu
  h.line(1, 200'000, {{5 * MM, 5 * MM}, {5 * MM, 0}}, B);  // and on B.Cu
  auto s = drag(share(h), press(5, 5));
  const auto step = move_drag_to(s, 6, 6);
  ASSERT_TRUE(step.has_value());
  EXPECT_TRUE(step->valid);
  EXPECT_TRUE(step->reached);
  ASSERT_EQ(step->moved.size(), 3u);
  EXPECT_EQ(step->moved[0].id, "t0");
  EXPECT_EQ(step->moved[0].points.back(), (std::array<double, 2>{6, 6}));
  EXPECT_EQ(step->moved[2].id, "v0");
  const auto back = move_drag_to(s, 5, 5);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->moved.empty());
  ASSERT_TRUE(move_drag_to(s, 6, 6).has_value());
  auto done = end_drag(std::move(s));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->summary, "Dragged via `v0`; 2 other items moved with it.");
  EXPECT_EQ(done->moved, 3u);
}

TEST(DragSession, StopsShortOfAnObstacleOrShowsTheCollision) {
  HandBoard h = open_board(4);
  h.line(1, 200'000, {{0, 0}, {10 * MM, 0}});
  h.pad({5 * MM, 3 * MM}, MM, 2);
  auto board = share(h);
  auto walk = drag(board, press(5, 0));
  const auto step = move_drag_to(walk, 5, 3);
  ASSERT_TRUE(step.has_value());
  EXPECT_FALSE(step->reached);
  EXPECT_TRUE(step->valid);
  // In ignore mode the full move stands, with its collision, and still commits.
  auto ignore = drag(board, press(5, 0, Mode::Ignore));
  const auto crossed = move_drag_to(ignore, 5, 3);
  ASSERT_TRUE(crossed.has_value());
  EXPECT_FALSE(crossed->valid);
  ASSERT_TRUE(crossed->reason.has_value());
  EXPECT_EQ(*crossed->reason,
            "Dragged there, track `t0` comes too close to " + board->pad_phrase(0) + " (`N2`).");
  EXPECT_TRUE(end_drag(std::move(ignore)).has_value());
  auto refused = drag(board, press(5, 0, Mode::Walkaround));
  refused.mode = Mode::Ignore;
  ASSERT_TRUE(move_drag_to(refused, 5, 3).has_value());
  refused.mode = Mode::Walkaround;
  EXPECT_EQ(end_drag(std::move(refused)).error(),
            "Where it's dragged, track `t0` comes too close to something: drag it somewhere "
            "clear, or in ignore mode.");
}

}  // namespace
}  // namespace kv_interactive::testing
