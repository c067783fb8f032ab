#include "kv-interactive/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "kv-board/units.hpp"
#include "kv-geom/units.hpp"

#include "world_fixture.hpp"
#include "world_oracle.hpp"

namespace kv_interactive {
namespace {

using testing::B;
using testing::F;
using testing::Fixture;
using testing::fixture_board;
using testing::MM;

SessionWorld world_build(const BuiltBoard& board) {
  auto world = build_session_world(board);
  EXPECT_TRUE(world.has_value()) << world.error();
  return std::move(*world);
}

std::optional<std::uint32_t> find_item(const SessionWorld& w, ItemKind kind, std::uint32_t source,
                                       std::uint32_t from = 0) {
  for (std::uint32_t i = from; i < w.item_count(); ++i)
    if (w.items[i].kind == kind && w.items[i].source == source) return i;
  return std::nullopt;
}

std::vector<Collision> collide(const SessionWorld& w, std::uint32_t layer, CollisionQuery q,
                               std::size_t limit = 64, const WorldOverlay& overlay = {}) {
  std::vector<Collision> out;
  w.collisions(overlay, layer, q, out, limit);
  return out;
}

bool holds(const std::vector<Collision>& out, std::uint32_t index) {
  return std::find(out.begin(), out.end(), Collision::item(index)) != out.end();
}

TEST(SessionWorld, QueryMarginTakesTheLargestClearanceAndHoleRule) {
  kv_board::testing::HandBoard h({F, B}, 2);
  h.board.recommended.clearance = 200'000;
  h.board.recommended.hole_clearance = 300'000;
  h.board.recommended.pth_hole_clearance = 150'000;
  h.board.recommended.via_to_via = 900'000;  // spacing and edge rules stay out
  h.board.recommended.hole_to_hole = 900'000;
  h.board.recommended.edge_clearance = 900'000;
  h.board.classes.push_back(kv_board::BoardNetClass{});
  h.board.classes[1].clearance = 250'000;
  h.board.nets[1].net_class = 1;
  EXPECT_EQ(world_build(h.done()).query_margin, 300'022);
}

TEST(SessionWorld, EmptyOutlineLeavesTheTenMillimetreSquareOutside) {
  kv_board::testing::HandBoard h;
  h.board.area = {};
  const SessionWorld w = world_build(h.done());
  ASSERT_TRUE(w.outside->bounds().has_value());
  EXPECT_EQ(*w.outside->bounds(), (Rect{-10 * MM, -10 * MM, 10 * MM, 10 * MM}));
  EXPECT_EQ(collide(w, 0, {0, Stroke::dot({0, 0}, 100'000), false}),
            std::vector{Collision::board_edge()});
}

TEST(SessionWorld, BuildFailsOnAKeepoutOrAnOutsideThatCannotBeIndexed) {
  BuiltBoard board = fixture_board();
  board.keepouts.push_back(testing::keepout(
      "bad", kv_geom::PolygonSet::from_polygon(testing::rect_polygon(0, 0, 3'000'000'000, MM)),
      true, true));
  const auto index = kv_geom::PolygonIndex::build(board.keepouts.back().shape.polygons);
  ASSERT_FALSE(index.has_value());
  const auto failed = build_session_world(board);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(),
            kv_board::context_message(kv_board::Phrase("Keepout `bad`"), index.error()));
  // An area reaching the coordinate limit cannot be grown by 10 mm: the surround's message.
  board.keepouts.pop_back();
  board.area = kv_geom::PolygonSet::from_polygon(
      testing::rect_polygon(0, 0, kv_geom::COORD_LIMIT - MM, MM));
  const auto surround = kv_board::board_surround(board.area);
  ASSERT_FALSE(surround.has_value());
  const auto outside = build_session_world(board);
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error(), surround.error());
}

TEST(SessionWorld, ItemsComeInBoardOrderWithTheirLayers) {
  const BuiltBoard board = fixture_board();
  const SessionWorld w = world_build(board);
  ASSERT_EQ(w.item_count(), board.copper.size() + board.holes.size() + 4);
  for (std::size_t i = 0; i < board.copper.size(); ++i)
    EXPECT_EQ(w.items[i].stroke, board.copper[i].stroke) << i;
  const std::uint32_t first_hole = static_cast<std::uint32_t>(board.copper.size());
  for (std::uint32_t h = 0; h < board.holes.size(); ++h) {
    EXPECT_EQ(w.items[first_hole + h].kind, ItemKind::Hole);
    EXPECT_EQ(w.items[first_hole + h].layers, 0b11u);
  }
  EXPECT_EQ(w.items[first_hole + 2].stroke,
            Stroke::segment({2 * MM, -16 * MM}, {2 * MM, -14 * MM}, 800'000));
  const std::uint32_t k = first_hole + static_cast<std::uint32_t>(board.holes.size());
  // Two polygons of the first keep-out, one index for it.
  EXPECT_EQ(w.items[k].source, 0u);
  EXPECT_EQ(w.items[k + 1].source, 0u);
  EXPECT_EQ(w.items[k + 3].layers, 0b01u);
  EXPECT_EQ(w.keepout_indexes.size(), 3u);
  EXPECT_EQ(w.drill_clearance, (std::array<Coord, 4>{250'000, 280'000, 220'000, 220'000}));
}

TEST(SessionWorld, MobilityFollowsLocksArcsAndTaps) {
  Fixture f;
  const BuiltBoard board = fixture_board(&f);
  const SessionWorld w = world_build(board);
  auto track = [&](std::size_t t) { return w.items[*find_item(w, ItemKind::Track, t)].mobility; };
  auto via = [&](std::size_t v) { return w.items[*find_item(w, ItemKind::Via, v)].mobility; };
  const Mobility T = Mobility::MovableTrack, V = Mobility::MovableVia, X = Mobility::Fixed;
  struct Row {
    const char* what;
    Mobility got, want;
  } rows[] = {
      {"free track", track(f.free_track), T},
      {"locked track", track(f.locked_track), X},
      {"track with an arc", track(f.arc_track), X},
      {"track another ends on", track(f.tapped_track), X},
      {"track ending on another", track(f.tee_track), T},
      {"track a via sits inside", track(f.mid_via_track), X},
      {"via at a track's end", via(f.end_via), V},
      {"via inside a track", via(f.mid_via), X},
      {"via alone", via(f.lone_via), V},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  const std::uint32_t first_hole = static_cast<std::uint32_t>(board.copper.size());
  EXPECT_EQ(w.items[first_hole].mobility, X);  // a pad's hole
  const auto end_hole = w.items[first_hole + 3 + f.end_via];
  EXPECT_EQ(end_hole.movable(), (MovableRef{MovableRef::Kind::Via, static_cast<std::uint32_t>(f.end_via)}));
  EXPECT_EQ(w.items[first_hole + 3 + f.mid_via].mobility, X);
  EXPECT_EQ(tapped_vias(kv_board::BuiltBoard{}), std::vector<bool>{});
}

TEST(SessionWorld, TapsAtCornersAndNotAtEnds) {
  kv_board::testing::HandBoard h({F}, 1);
  h.line(0, 100'000, {{0, 0}, {MM, 0}, {MM, MM}});  // corner at (1, 0) mm
  h.line(0, 100'000, {{MM, 0}, {2 * MM, 0}});       // starts at that corner
  h.line(0, 100'000, {{MM, MM}, {MM, 2 * MM}});     // starts at the first one's end
  EXPECT_EQ(tapped_tracks(h.done()), (std::vector<bool>{true, false, false}));
}

// Taps by the plain reading: every other track end and via of the net on the layer against
// every track, no tables.
bool plain_taps(const std::vector<Segment>& s, Point p) {
  if (s.empty() || p == s.front().a || p == s.back().b) return false;
  for (const Segment& seg : s)
    if (p == seg.a || seg.contains(p)) return true;
  return false;
}

TEST(SessionWorld, TapsEqualAPlainScanOfEveryTrackAndVia) {
  std::mt19937_64 rng(5);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::size_t tapped = 0, free = 0;
  for (int round = 0; round < 40; ++round) {
    kv_board::testing::HandBoard h({F, B}, 3);
    // A coarse grid, so that ends, corners and via centres meet often.
    auto grid = [&] { return Point{pick(5) * MM, pick(5) * MM}; };
    for (int t = 0; t < 30; ++t) {
      std::vector<Point> points{grid()};
      const int pieces = 1 + pick(3);
      for (int k = 0; k < pieces; ++k) {
        const Point last = points.back();
        points.push_back(pick(2) ? Point{pick(5) * MM, last.y} : Point{last.x, pick(5) * MM});
      }
      h.line(static_cast<std::size_t>(pick(3)), 100'000, points, pick(2) ? F : B);
      // Nets past the board's list are nets too.
      if (pick(6) == 0) h.board.tracks.back().net = 7 + static_cast<std::size_t>(pick(2));
    }
    for (int v = 0; v < 12; ++v) {
      const std::size_t net = pick(5) == 0 ? 7 : static_cast<std::size_t>(pick(3));
      h.via(grid(), 400'000, net,
            pick(3) == 0 ? std::optional<std::vector<kv_board::CopperCode>>{{B}} : std::nullopt);
    }
    const BuiltBoard& board = h.board;
    std::vector<std::vector<Segment>> segs;
    for (const auto& t : board.tracks) segs.push_back(straight_segments(t));
    std::vector<bool> want_tracks(board.tracks.size(), false), want_vias(board.vias.size(), false);
    for (std::size_t i = 0; i < board.tracks.size(); ++i) {
      const auto& ti = board.tracks[i];
      for (std::size_t j = 0; j < board.tracks.size(); ++j) {
        const auto& tj = board.tracks[j];
        if (tj.net != ti.net || tj.layer != ti.layer || segs[j].empty()) continue;
        if (plain_taps(segs[i], segs[j].front().a) || plain_taps(segs[i], segs[j].back().b))
          want_tracks[i] = true;
      }
      for (const auto& v : board.vias)
        if (v.net == ti.net && std::ranges::count(v.layers, ti.layer) &&
            plain_taps(segs[i], v.position))
          want_tracks[i] = true;
    }
    for (std::size_t v = 0; v < board.vias.size(); ++v)
      for (std::size_t t = 0; t < board.tracks.size(); ++t)
        if (board.tracks[t].net == board.vias[v].net &&
            std::ranges::count(board.vias[v].layers, board.tracks[t].layer) &&
            plain_taps(segs[t], board.vias[v].position))
          want_vias[v] = true;
    ASSERT_EQ(tapped_tracks(board), want_tracks) << round;
    ASSERT_EQ(tapped_vias(board), want_vias) << round;
    for (bool b : want_tracks) ++(b ? tapped : free);
    for (bool b : want_vias) ++(b ? tapped : free);
  }
  EXPECT_GT(tapped, 100u);
  EXPECT_GT(free, 100u);
}

TEST(SessionWorld, TwoBuildsAgreeItemByItemAndLeafByLeaf) {
  const BuiltBoard board = fixture_board();
  const SessionWorld a = world_build(board), b = world_build(board);
  ASSERT_EQ(a.item_count(), b.item_count());
  for (std::uint32_t i = 0; i < a.item_count(); ++i) {
    const WorldItem &x = a.items[i], &y = b.items[i];
    EXPECT_TRUE(x.net == y.net && x.mobility == y.mobility && x.movable_index == y.movable_index &&
                x.kind == y.kind && x.source == y.source && x.stroke == y.stroke &&
                x.layers == y.layers && x.clearance == y.clearance && x.plated == y.plated &&
                x.via_hole == y.via_hole && x.forbids_tracks == y.forbids_tracks &&
                x.forbids_vias == y.forbids_vias)
        << i;
  }
  std::mt19937_64 rng(23);
  auto coord = [&] { return std::uniform_int_distribution<Coord>(-20 * MM, 20 * MM)(rng); };
  const WorldOverlay overlay;
  for (std::uint32_t layer = 0; layer < a.layers.size(); ++layer) {
    const auto leaves = layer_index_entries(a.items, layer);
    std::vector<std::uint32_t> on_layer;
    for (const IndexEntry& e : leaves) on_layer.push_back(e.item);
    EXPECT_EQ(a.tree_contents(layer), on_layer) << layer;
    EXPECT_EQ(b.tree_contents(layer), on_layer) << layer;
    for (int n = 0; n < 200; ++n) {
      const Point p{coord(), coord()};
      const Rect box = Rect::from_corners(p, {p.x + coord() / 8, p.y + coord() / 8});
      EXPECT_EQ(a.near_items(overlay, layer, box, 300'000),
                b.near_items(overlay, layer, box, 300'000));
    }
  }
}

TEST(SessionWorld, NetsHolesAndKeepoutsDecideWhatCollides) {
  Fixture f;
  const BuiltBoard board = fixture_board(&f);
  const SessionWorld w = world_build(board);
  const std::uint32_t pad0 = *find_item(w, ItemKind::Pad, 0);
  const std::uint32_t plated = *find_item(w, ItemKind::Hole, 0);
  const std::uint32_t npth = *find_item(w, ItemKind::Hole, 1);
  const std::uint32_t ko_tracks = *find_item(w, ItemKind::Keepout, 0);
  const std::uint32_t ko_vias = *find_item(w, ItemKind::Keepout, 1);
  // A track piece beside pad 0 (net 0, 1 mm round): own net passes, others are tested.
  const Stroke near_pad = Stroke::segment({-15 * MM + 700'000, -16 * MM}, {-15 * MM + 700'000, -14 * MM}, 200'000);
  EXPECT_FALSE(holds(collide(w, 0, {0, near_pad, false}), pad0));
  EXPECT_TRUE(holds(collide(w, 0, {1, near_pad, false}), pad0));
  EXPECT_TRUE(holds(collide(w, 0, {std::nullopt, near_pad, false}), pad0));
  // Holes: the plated one of net 2 passes copper of net 2; the non-plated one has no net.
  const Stroke on_plated = Stroke::dot({-5 * MM, -15 * MM}, 200'000);
  EXPECT_FALSE(holds(collide(w, 0, {2, on_plated, false}), plated));
  EXPECT_TRUE(holds(collide(w, 0, {1, on_plated, false}), plated));
  EXPECT_TRUE(holds(collide(w, 0, {std::nullopt, Stroke::dot({-2 * MM, -15 * MM}, 100'000), false}), npth));
  // The slot is non-plated and of net 1: its own net collides all the same.
  const std::uint32_t slot = *find_item(w, ItemKind::Hole, 2);
  EXPECT_TRUE(holds(collide(w, 0, {1, Stroke::dot({2 * MM, -15 * MM}, 100'000), false}), slot));
  // Keep-outs: a via inside a tracks-only keep-out passes; a track touching its edge hits.
  const Stroke inside = Stroke::dot({-17 * MM, 3 * MM}, 300'000);
  EXPECT_FALSE(holds(collide(w, 0, {0, inside, true}), ko_tracks));
  EXPECT_TRUE(holds(collide(w, 0, {0, inside, false}), ko_tracks));
  const Stroke touching = Stroke::segment({-19 * MM, 2 * MM - 100'000}, {-17 * MM, 2 * MM - 100'000}, 200'000);
  EXPECT_TRUE(holds(collide(w, 0, {0, touching, false}), ko_tracks));
  const Stroke inside_vias = Stroke::dot({-7 * MM, 3 * MM}, 300'000);
  EXPECT_TRUE(holds(collide(w, 0, {0, inside_vias, true}), ko_vias));
  EXPECT_FALSE(holds(collide(w, 0, {0, inside_vias, false}), ko_vias));
  // The both-ways keep-out lies on F.Cu only.
  const Stroke inside_both = Stroke::dot({-3 * MM, 3 * MM}, 300'000);
  EXPECT_EQ(collide(w, 0, {0, inside_both, false}).size(), 1u);
  EXPECT_TRUE(collide(w, 1, {0, inside_both, false}).empty());
}

TEST(SessionWorld, BarrierAndClassClearancesWidenTheGap) {
  const BuiltBoard board = fixture_board();
  const SessionWorld w = world_build(board);
  EXPECT_EQ(net_clearance(w, 4, 5), 1 * MM);
  EXPECT_EQ(net_clearance(w, 0, 5), 200'000);
  EXPECT_EQ(net_clearance(w, 3, std::nullopt), 250'000);
  EXPECT_EQ(net_clearance(w, std::nullopt, std::nullopt), 200'000);
  // 1.8 mm apart centre to centre, 0.2 mm wide: 1.6 mm edge to edge is enough for the
  // barrier, 0.9 mm is not.
  const Stroke beside = Stroke::segment({-15 * MM, 13 * MM - 100'000}, {-5 * MM, 13 * MM - 100'000}, 200'000);
  const auto hits = collide(w, 0, {5, beside, false});
  const std::uint32_t n4 = *find_item(w, ItemKind::Track, 5);
  EXPECT_TRUE(holds(hits, n4));
  EXPECT_FALSE(holds(collide(w, 0, {0, beside, false}), n4));
}

TEST(SessionWorld, CutOutCountsAsBoardEdge) {
  const SessionWorld w = world_build(fixture_board());
  EXPECT_EQ(collide(w, 0, {0, Stroke::dot({12 * MM, 12 * MM}, 200'000), false}),
            std::vector{Collision::board_edge()});
  EXPECT_EQ(collide(w, 0, {0, Stroke::dot({9 * MM + 800'000, 12 * MM}, 200'000), false}),
            std::vector{Collision::board_edge()});  // 0.1 mm from the cut-out's side
  EXPECT_TRUE(collide(w, 0, {0, Stroke::dot({9 * MM, 12 * MM}, 200'000), false}).empty());
}

TEST(SessionWorld, LimitCountsTheBoardEdgeButNeverStopsIt) {
  kv_board::testing::HandBoard h({F}, 2);
  h.board.area = kv_geom::PolygonSet::from_polygon(testing::rect_polygon(0, 0, 10 * MM, 10 * MM));
  h.board.recommended.clearance = 100'000;
  h.line(0, 200'000, {{2 * MM, -MM}, {2 * MM, 5 * MM}});
  h.line(0, 200'000, {{4 * MM, -MM}, {4 * MM, 5 * MM}});
  const SessionWorld w = world_build(h.done());
  // Crosses both tracks and runs out of the board.
  const CollisionQuery q{1, Stroke::segment({-MM, MM}, {6 * MM, MM}, 100'000), false};
  struct Row {
    std::size_t limit;
    std::vector<Collision> want;
  } rows[] = {
      {0, {Collision::board_edge()}},
      {1, {Collision::board_edge()}},
      {2, {Collision::board_edge(), Collision::item(0)}},
      {3, {Collision::board_edge(), Collision::item(0), Collision::item(1)}},
  };
  // The R-tree of two entries answers them in load order; the rows assume it.
  for (const Row& r : rows) EXPECT_EQ(collide(w, 0, q, r.limit), r.want) << r.limit;
  std::vector<Collision> out{Collision::item(0)};
  w.collisions({}, 0, q, out, 8);
  EXPECT_EQ(out, (std::vector{Collision::item(0), Collision::board_edge(), Collision::item(1)}));
  w.collisions({}, 0, q, out, 8);
  EXPECT_EQ(out.size(), 3u);
}

TEST(SessionWorld, TakenOutItemsLeaveTheTreesAndComeBack) {
  const BuiltBoard board = fixture_board();
  SessionWorld w = world_build(board);
  const std::uint32_t pad0 = *find_item(w, ItemKind::Pad, 0);
  const CollisionQuery q{1, Stroke::dot({-15 * MM, -15 * MM}, 100'000), false};
  const std::size_t before = w.tree_contents(0).size();
  w.set_present(pad0, false);
  w.set_present(pad0, false);
  EXPECT_EQ(w.tree_contents(0).size(), before - 1);
  EXPECT_FALSE(holds(collide(w, 0, q), pad0));
  EXPECT_FALSE(w.item_matches(pad0, ItemKind::Pad, 0));
  w.set_present(pad0, true);
  w.set_present(pad0, true);
  EXPECT_EQ(w.tree_contents(0).size(), before);
  EXPECT_TRUE(holds(collide(w, 0, q), pad0));
  EXPECT_TRUE(w.item_matches(pad0, ItemKind::Pad, 0));
  EXPECT_FALSE(w.item_matches(pad0, ItemKind::Pad, 1));
  EXPECT_FALSE(w.item_matches(pad0, ItemKind::Track, 0));
  // Hidden in the overlay: the tree skips it, the overlay's own items are still seen.
  WorldOverlay overlay;
  overlay.hidden.insert(pad0);
  WorldItem copy = w.items[pad0];
  overlay.items.push_back(copy);
  const auto hits = collide(w, 0, q, 64, overlay);
  EXPECT_FALSE(holds(hits, pad0));
  EXPECT_TRUE(holds(hits, w.item_count()));
  // Inserted items are found and matched.
  WorldItem route;
  route.kind = ItemKind::Route;
  route.net = 4;
  route.stroke = Stroke::dot({0, 15 * MM}, 200'000);
  route.layers = 0b10;
  const std::uint32_t r = w.insert(route);
  EXPECT_TRUE(w.item_matches(r, ItemKind::Route, 99));
  EXPECT_TRUE(holds(collide(w, 1, {1, Stroke::dot({0, 15 * MM}, 10), false}), r));
  EXPECT_FALSE(holds(collide(w, 0, {1, Stroke::dot({0, 15 * MM}, 10), false}), r));
}

TEST(SessionWorld, DrillConflictsUseTheSpacingOfTheHoleKind) {
  Fixture f;
  const BuiltBoard board = fixture_board(&f);
  const SessionWorld w = world_build(board);
  const std::uint32_t lone_hole = *find_item(w, ItemKind::Hole, 3 + static_cast<std::uint32_t>(f.lone_via));
  const std::uint32_t plated = *find_item(w, ItemKind::Hole, 0);
  auto conflicts = [&](Point c) {
    std::vector<Collision> out;
    w.drill_conflicts({}, c, 300'000, out);
    return out;
  };
  // Via drills 0.3 mm: 0.5 mm apart centre to centre is 0.2 mm edge to edge, under the
  // 0.25 mm via spacing; 0.6 mm apart (0.3 mm) clears it, though under hole_to_hole.
  EXPECT_EQ(conflicts({15 * MM + 500'000, 5 * MM}), std::vector{Collision::item(lone_hole)});
  EXPECT_TRUE(conflicts({15 * MM + 600'000, 5 * MM}).empty());
  // Beside the plated pad hole (1 mm): 0.3 mm edge to edge is under hole_to_hole.
  EXPECT_EQ(conflicts({-5 * MM + 950'000, -15 * MM}), std::vector{Collision::item(plated)});
  EXPECT_TRUE(conflicts({-5 * MM + 1'060'000, -15 * MM}).empty());
}

class CollisionScan : public ::testing::TestWithParam<std::vector<CopperCode>> {};

TEST_P(CollisionScan, CollisionsEqualAPlainScan) {
  const BuiltBoard board = fixture_board(nullptr, {0, 0}, GetParam());
  SessionWorld w = world_build(board);
  const auto layer_count = static_cast<std::uint32_t>(w.layers.size());
  std::mt19937_64 rng(7);
  auto coord = [&] { return std::uniform_int_distribution<Coord>(-22 * MM, 22 * MM)(rng); };
  auto small = [&](Coord hi) { return std::uniform_int_distribution<Coord>(0, hi)(rng); };
  // Some items out, one hidden, two overlay copies.
  w.set_present(3, false);
  w.set_present(10, false);
  WorldOverlay overlay;
  overlay.hidden.insert(5);
  overlay.items.push_back(w.items[5]);
  WorldItem route;
  route.kind = ItemKind::Route;
  route.net = 2;
  route.stroke = Stroke::segment({-MM, -MM}, {MM, MM}, 300'000);
  route.layers = 0b11;
  overlay.items.push_back(route);
  std::size_t hits = 0, edges = 0;
  for (int n = 0; n < 4000; ++n) {
    const Point a{coord(), coord()};
    const Point b = n % 3 == 0 ? a : Point{a.x + small(8 * MM) - 4 * MM, a.y + small(8 * MM) - 4 * MM};
    const Coord width = small(600'000);
    CollisionQuery q{std::nullopt, a == b ? Stroke::dot(a, width) : Stroke::segment(a, b, width),
                     n % 2 == 0};
    const auto net = small(6);
    if (net < 6) q.net = static_cast<std::uint32_t>(net);
    const std::uint32_t layer = static_cast<std::uint32_t>(n) % layer_count;
    std::vector<Collision> out;
    w.collisions(overlay, layer, q, out, 1000);
    bool edge = false;
    const auto want = testing::oracle_items(board, w, overlay, layer, q, &edge);
    std::set<std::uint32_t> got;
    bool got_edge = false;
    for (const Collision& c : out) {
      if (c.kind == Collision::Kind::BoardEdge) got_edge = true;
      else got.insert(c.index);
    }
    ASSERT_EQ(got, want) << "query " << n;
    ASSERT_EQ(got_edge, edge) << "query " << n;
    ASSERT_EQ(got.size() + (got_edge ? 1 : 0), out.size()) << "repeats in query " << n;
    hits += got.size();
    edges += edge;
  }
  EXPECT_GT(hits, 250u);
  EXPECT_GT(edges, 200u);
}

// Two layers, and four, whose inner layers take the inner hole clearances.
INSTANTIATE_TEST_SUITE_P(Layers, CollisionScan,
                         ::testing::Values(std::vector<CopperCode>{0, 3},
                                           std::vector<CopperCode>{0, 1, 2, 3}));

TEST(SessionWorld, TranslatedBoardGivesTranslatedAnswers) {
  const Point shift{3 * MM, -7 * MM};
  const SessionWorld w = world_build(fixture_board());
  const SessionWorld moved = world_build(fixture_board(nullptr, shift));
  ASSERT_EQ(w.item_count(), moved.item_count());
  std::mt19937_64 rng(11);
  auto coord = [&] { return std::uniform_int_distribution<Coord>(-20 * MM, 20 * MM)(rng); };
  for (int n = 0; n < 500; ++n) {
    const Point a{coord(), coord()}, b{coord() / 4 + a.x, coord() / 4 + a.y};
    const CollisionQuery q{1, Stroke::segment(a, b, 250'000), false};
    const CollisionQuery qm{1, Stroke::segment({a.x + shift.x, a.y + shift.y},
                                               {b.x + shift.x, b.y + shift.y}, 250'000),
                            false};
    const auto first = collide(w, 0, q);
    EXPECT_EQ(first, collide(w, 0, q));
    EXPECT_EQ(first, collide(moved, 0, qm)) << n;
  }
}

}  // namespace
}  // namespace kv_interactive
