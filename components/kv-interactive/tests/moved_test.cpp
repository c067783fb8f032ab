#include <gtest/gtest.h>

#include <cmath>

#include "kv-interactive/world.hpp"
#include "world_fixture.hpp"

namespace kv_interactive {
namespace {

using testing::Fixture;
using testing::fixture_board;
using testing::MM;

SessionWorld build(const BuiltBoard& board) {
  auto world = build_session_world(board);
  EXPECT_TRUE(world.has_value()) << world.error();
  return std::move(*world);
}

MovableRef track_key(std::size_t t) { return {MovableRef::Kind::Track, static_cast<std::uint32_t>(t)}; }
MovableRef via_key(std::size_t v) { return {MovableRef::Kind::Via, static_cast<std::uint32_t>(v)}; }

TEST(MovedItems, TracksOrderBeforeVias) {
  MovedItems moved;
  moved[via_key(0)] = Point{1, 1};
  moved[track_key(5)] = std::vector<Point>{{0, 0}, {1, 0}};
  moved[track_key(2)] = std::vector<Point>{{0, 0}, {1, 0}};
  std::vector<MovableRef> order;
  for (const auto& [key, shape] : moved) order.push_back(key);
  EXPECT_EQ(order, (std::vector{track_key(2), track_key(5), via_key(0)}));
}

TEST(CurrentPath, MovedPointsElseTheBuiltPathWithArcsFlattened) {
  Fixture f;
  const BuiltBoard board = fixture_board(&f);
  MovedItems moved;
  const auto t = static_cast<std::uint32_t>(f.free_track);
  EXPECT_EQ(current_path(board, moved, t),
            (std::vector<Point>{{-15 * MM, -15 * MM}, {-15 * MM, -5 * MM}, {-10 * MM, 0}}));
  moved[track_key(t)] = Point{0, 0};  // the wrong kind: the built path
  EXPECT_EQ(current_path(board, moved, t).size(), 3u);
  moved[track_key(t)] = std::vector<Point>{{1, 2}, {3, 4}};
  EXPECT_EQ(current_path(board, moved, t), (std::vector<Point>{{1, 2}, {3, 4}}));
  // The arc from (3, 0) to (0, 3) mm about the origin: its vertices lie on the circle.
  const auto arc = current_path(board, moved, static_cast<std::uint32_t>(f.arc_track));
  ASSERT_GT(arc.size(), 4u);
  EXPECT_EQ(arc.front(), (Point{6 * MM, 0}));
  EXPECT_EQ(arc.back(), (Point{0, 3 * MM}));
  for (std::size_t i = 1; i < arc.size(); ++i)
    EXPECT_NEAR(std::hypot(static_cast<double>(arc[i].x), static_cast<double>(arc[i].y)), 3.0 * MM, 2.0);
}

TEST(SegmentRoutines, OuterLayersAndPieceSegments) {
  using V = std::vector<CopperCode>;
  EXPECT_EQ(outer_copper_layers(V{0}), V{0});
  EXPECT_EQ(outer_copper_layers(V{0, 1, 2, 3}), (V{0, 3}));
  EXPECT_TRUE(outer_copper_layers(V{1, 2}).empty());
  EXPECT_TRUE(piece_segments_next({}).empty());
  using kv_board::testing::line_piece;
  EXPECT_EQ(piece_segments_next({line_piece({0, 0}, {5, 0})}), (std::vector<Segment>{{{0, 0}, {5, 0}}}));
  auto arc = kv_geom::CircularArc::new_({0, 0}, {3 * MM, 0}, {0, 3 * MM}, false);
  ASSERT_TRUE(arc.has_value());
  const auto s = piece_segments_next({line_piece({4 * MM, 0}, {3 * MM, 0}), kv_board::TrackPiece{*arc},
                                      line_piece({0, 3 * MM}, {0, 4 * MM})});
  ASSERT_GT(s.size(), 4u);
  EXPECT_EQ(s.front(), (Segment{{4 * MM, 0}, {3 * MM, 0}}));
  EXPECT_EQ(s[1].a, (Point{3 * MM, 0}));
  EXPECT_EQ(s.back(), (Segment{{0, 3 * MM}, {0, 4 * MM}}));
  for (std::size_t i = 1; i < s.size(); ++i) EXPECT_EQ(s[i].a, s[i - 1].b);
}

TEST(MovedItemShapes, PiecesOfATrackAndTheRingAndDrillOfAVia) {
  Fixture f;
  const BuiltBoard board = fixture_board(&f);
  const SessionWorld w = build(board);
  const auto pieces = moved_item_shapes(board, w, track_key(f.free_track),
                                        std::vector<Point>{{0, 0}, {MM, 0}, {MM, 0}});
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].stroke, Stroke::segment({0, 0}, {MM, 0}, 200'000));
  EXPECT_EQ(pieces[1].stroke, Stroke::dot({MM, 0}, 200'000));
  EXPECT_EQ(pieces[0].kind, ItemKind::MovedTrack);
  EXPECT_EQ(pieces[0].movable(), track_key(f.free_track));
  EXPECT_EQ(pieces[0].layers, 0b01u);
  const auto via = moved_item_shapes(board, w, via_key(f.lone_via), Point{MM, MM});
  ASSERT_EQ(via.size(), 2u);
  EXPECT_EQ(via[0].stroke, Stroke::dot({MM, MM}, 600'000));
  EXPECT_EQ(via[0].clearance, ClearanceClass::Copper);
  EXPECT_EQ(via[1].stroke, Stroke::dot({MM, MM}, 300'000));
  EXPECT_EQ(via[1].clearance, ClearanceClass::PlainHole);
  EXPECT_TRUE(via[1].plated && via[1].via_hole);
  EXPECT_EQ(via[1].layers, 0b11u);
  EXPECT_TRUE(moved_item_shapes(board, w, via_key(f.lone_via), std::vector<Point>{{0, 0}}).empty());
  EXPECT_TRUE(moved_item_shapes(board, w, track_key(f.free_track), Point{0, 0}).empty());
}

TEST(MoveItem, HidesTheBoardCopiesAndTestsTheMovedOne) {
  Fixture f;
  const BuiltBoard board = fixture_board(&f);
  const SessionWorld w = build(board);
  const MovableRef key = via_key(f.lone_via);
  const auto own = world_items_of(board, w, key);
  ASSERT_EQ(own.size(), 3u);  // its copper on both layers and its hole
  EXPECT_EQ(w.items[own[2]].kind, ItemKind::Hole);
  WorldOverlay overlay;
  const Point old_centre = board.vias[f.lone_via].position, new_centre{15 * MM, 8 * MM};
  move_item(board, w, overlay, key, new_centre);
  EXPECT_TRUE(overlay.moved.contains(key));
  EXPECT_EQ(overlay.moves.at(key), ItemGeometry{new_centre});
  std::vector<Collision> at_old, at_new;
  w.collisions(overlay, 0, {0, Stroke::dot(old_centre, 200'000), false}, at_old, 8);
  w.collisions(overlay, 0, {0, Stroke::dot(new_centre, 200'000), false}, at_new, 8);
  EXPECT_TRUE(at_old.empty());
  EXPECT_EQ(at_new, (std::vector{Collision::item(w.item_count()), Collision::item(w.item_count() + 1)}));
  // The drill of a via placed next to the moved one meets its moved hole, not its old one.
  std::vector<Collision> drills;
  w.drill_conflicts(overlay, {new_centre.x + 500'000, new_centre.y}, 300'000, drills);
  EXPECT_EQ(drills, std::vector{Collision::item(w.item_count() + 1)});
  // A moved item is not pushed again by the shove.
  EXPECT_EQ(shovable_blockers(w, overlay, 0, Stroke::dot(new_centre, 200'000), 0, false), std::nullopt);
}

TEST(CommitMovedItems, TakesOutTheOldCopiesOnceAndAddsTheNew) {
  Fixture f;
  const BuiltBoard board = fixture_board(&f);
  SessionWorld w = build(board);
  const std::uint32_t count = w.item_count();
  const MovableRef via = via_key(f.lone_via), track = track_key(f.free_track);
  const auto via_items = world_items_of(board, w, via);
  const auto track_items = world_items_of(board, w, track);
  MovedItems moved;
  moved[via] = Point{15 * MM, 8 * MM};
  moved[track] = std::vector<Point>{{-16 * MM, -15 * MM}, {-16 * MM, -6 * MM}};
  const auto first = commit_moved_items(board, w, moved);
  std::vector<std::uint32_t> want_hidden = track_items;  // tracks first
  want_hidden.insert(want_hidden.end(), via_items.begin(), via_items.end());
  EXPECT_EQ(first.hidden, want_hidden);
  EXPECT_EQ(first.added, (std::vector<std::uint32_t>{count, count + 1, count + 2}));
  for (std::uint32_t l = 0; l < 2; ++l)
    for (std::uint32_t i : w.tree_contents(l)) EXPECT_EQ(w.absent[i], 0) << i;
  // Moving again hides the earlier moved copies, not the board items a second time.
  moved.erase(track);
  moved[via] = Point{15 * MM, 9 * MM};
  const auto second = commit_moved_items(board, w, moved);
  EXPECT_EQ(second.hidden, (std::vector<std::uint32_t>{count + 1, count + 2}));
  EXPECT_EQ(second.added, (std::vector<std::uint32_t>{count + 3, count + 4}));
  std::vector<Collision> hits;
  w.collisions({}, 0, {0, Stroke::dot({15 * MM, 8 * MM}, 100), false}, hits, 8);
  EXPECT_TRUE(hits.empty());
  w.collisions({}, 0, {0, Stroke::dot({15 * MM, 9 * MM}, 100), false}, hits, 8);
  EXPECT_EQ(hits, (std::vector{Collision::item(count + 3), Collision::item(count + 4)}));
}

// Every present item of the key, by a scan over the whole world.
std::vector<std::uint32_t> scanned_items_of(const BuiltBoard& board, const SessionWorld& w,
                                            MovableRef key) {
  const bool via = key.kind == MovableRef::Kind::Via;
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < w.item_count(); ++i) {
    const WorldItem& item = w.items[i];
    if (w.absent[i]) continue;
    const bool hole = via && item.kind == ItemKind::Hole &&
                      board.holes[item.source].owner.kind == kv_board::HoleOwner::Kind::Via &&
                      board.holes[item.source].owner.index == key.index;
    const bool own = item.source == key.index &&
                     (item.kind == (via ? ItemKind::Via : ItemKind::Track) ||
                      item.kind == (via ? ItemKind::MovedVia : ItemKind::MovedTrack));
    if (hole || own) out.push_back(i);
  }
  return out;
}

TEST(WorldItemsOf, AgreesWithAScanBeforeAndAfterCommits) {
  Fixture f;
  const BuiltBoard board = fixture_board(&f);
  SessionWorld w = build(board);
  auto check = [&](const char* when) {
    for (std::size_t t = 0; t < board.tracks.size(); ++t)
      EXPECT_EQ(world_items_of(board, w, track_key(t)), scanned_items_of(board, w, track_key(t)))
          << when << " track " << t;
    for (std::size_t v = 0; v < board.vias.size(); ++v)
      EXPECT_EQ(world_items_of(board, w, via_key(v)), scanned_items_of(board, w, via_key(v)))
          << when << " via " << v;
  };
  check("built");
  MovedItems moved;
  moved[via_key(f.lone_via)] = Point{15 * MM, 8 * MM};
  moved[track_key(f.free_track)] = std::vector<Point>{{-16 * MM, -15 * MM}, {-16 * MM, -6 * MM}};
  commit_moved_items(board, w, moved);
  check("first commit");
  moved.erase(track_key(f.free_track));
  moved[via_key(f.lone_via)] = Point{15 * MM, 9 * MM};
  commit_moved_items(board, w, moved);
  check("second commit");
  EXPECT_FALSE(world_items_of(board, w, via_key(f.lone_via)).empty());
}

}  // namespace
}  // namespace kv_interactive
