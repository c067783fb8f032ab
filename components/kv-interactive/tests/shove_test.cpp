#include "kv-interactive/shove.hpp"

#include <gtest/gtest.h>

#include <random>

#include "walk_fixture.hpp"

namespace kv_interactive {
namespace {

using testing::add_via_holes;
using testing::built_world;
using testing::MM;
using testing::open_board;
using testing::scan_path;

constexpr Coord WIDTH = 200'000;
constexpr Coord VIA = 600'000;
const MovableRef VIA0{MovableRef::Kind::Via, 0};

WorldItem route_piece(Stroke stroke, std::uint32_t net = 0) {
  WorldItem item;
  item.net = net;
  item.kind = ItemKind::Route;
  item.stroke = std::move(stroke);
  item.layers = 1;
  return item;
}

// A via of net 1 at the origin with its 0.3 mm drill, and whatever the caller adds first.
struct OneVia : ::testing::Test {
  BuiltBoard board;
  SessionWorld w;
  MovedItems base;
  ShoveScene scene;
  void build(testing::HandBoard h) {
    h.via({0, 0}, VIA, 1);
    board = h.done();
    add_via_holes(board);
    w = built_world(board);
    scene = {&board, &w, &base};
  }
  void SetUp() override { build(open_board()); }
};

// need = max(0.2 mm + 0.3 mm, 0.1 mm + 0.15 mm); reach = need + half the pusher's width.
constexpr Coord REACH = 500'000 + WIDTH / 2;

TEST_F(OneVia, AViaOnAPusherGoesAlongTheEdgesLeftNormal) {
  struct Row {
    Stroke pusher;
    Point want;
  } rows[] = {
      {Stroke::dot({0, 0}, WIDTH), {0, REACH + 21}},
      {Stroke::segment({-MM, 0}, {MM, 0}, WIDTH), {0, REACH + 21}},
      {Stroke::segment({MM, 0}, {-MM, 0}, WIDTH), {0, -(REACH + 21)}},
      {Stroke::segment({0, -MM}, {0, MM}, WIDTH), {-(REACH + 21), 0}},
      // From the side: straight away from the nearest point.
      {Stroke::dot({-300'000, 0}, WIDTH), {-300'000 + REACH + 21, 0}},
  };
  for (const Row& r : rows) {
    WorldOverlay overlay;
    overlay.items.push_back(route_piece(r.pusher));
    EXPECT_EQ(shove_items(scene, overlay, {VIA0}), std::nullopt);
    EXPECT_EQ(overlay.moves.at(VIA0), ItemGeometry{r.want});
    EXPECT_TRUE(overlay.moved.contains(VIA0));
  }
}

TEST_F(OneVia, UnpushedListedViaStillMovesAndLimitsFail) {
  WorldOverlay overlay;
  overlay.items.push_back(route_piece(Stroke::dot({5 * MM, 0}, WIDTH)));
  EXPECT_EQ(shove_items(scene, overlay, {VIA0}), std::nullopt);
  EXPECT_EQ(overlay.moves.at(VIA0), (ItemGeometry{Point{0, 0}}));
  // Its copper and its hole are taken out of the queries.
  EXPECT_EQ(overlay.hidden.size(), 3u);

  WorldOverlay empty;
  EXPECT_EQ(shove_items(scene, empty, {}), std::nullopt);
  EXPECT_TRUE(empty.items.empty() && empty.moved.empty() && empty.hidden.empty());

  // 31 items moved already: one more may go; at 32 the next one fails with its origin.
  for (std::uint32_t n : {31u, 32u}) {
    WorldOverlay full;
    for (std::uint32_t t = 0; t < n; ++t) full.moved.insert({MovableRef::Kind::Track, 100 + t});
    EXPECT_EQ(shove_items(scene, full, {VIA0}), n == 32 ? std::optional{VIA0} : std::nullopt);
  }

  // A passed deadline fails the first item and sets the flag.
  WorldOverlay late;
  out_of_time = false;
  step_deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(shove_items(scene, late, {VIA0}), VIA0);
  EXPECT_TRUE(out_of_time);
  step_deadline.reset();
  out_of_time = false;
}

TEST(ReattachTrackEnd, DiagonalFirstUnlessItTurnsBack) {
  struct Row {
    Path points;
    bool starts_at_via;
    Point centre;
    Path want;
  } rows[] = {
      {{{0, 0}, {10, 0}}, false, {14, 5}, {{0, 0}, {5, 5}, {14, 5}}},
      {{{10, 0}, {0, 0}}, true, {14, 5}, {{14, 5}, {5, 5}, {0, 0}}},
      {{{-10, 0}, {0, 0}, {10, 0}}, false, {20, 5}, {{-10, 0}, {0, 0}, {5, 5}, {20, 5}}},
      // The diagonal leg would turn back 135 degrees from the incoming leg.
      {{{0, 0}, {10, 0}, {20, 0}}, false, {4, 5}, {{0, 0}, {10, 0}, {9, 0}, {4, 5}}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(reattach_track_end(r.points, r.starts_at_via, r.centre), r.want);
}

TEST(ShoveLists, DropKeysAndRefSets) {
  const MovableRef t5{MovableRef::Kind::Track, 5}, v3{MovableRef::Kind::Via, 3},
      t3{MovableRef::Kind::Track, 3};
  std::vector<MovableRef> keys{v3, t5, v3};
  drop_self_and_listed_keys(keys, v3, {t5});
  EXPECT_TRUE(keys.empty());
  keys = {t3, v3, t5};
  drop_self_and_listed_keys(keys, v3, {});
  EXPECT_EQ(keys, (std::vector<MovableRef>{t3, t5}));
  drop_listed_keys(keys, {t5});
  EXPECT_EQ(keys, std::vector<MovableRef>{t3});
  EXPECT_EQ(movable_ref_set({5, 3, 5}, {3}), (std::set<MovableRef>{t3, t5, v3}));
  EXPECT_EQ(*movable_ref_set({9}, {0}).begin(), (MovableRef{MovableRef::Kind::Track, 9}));
}

TEST_F(OneVia, AttachedTracksFollowAndLockedOrArcTracksHoldTheVia) {
  auto h = open_board();
  h.line(1, WIDTH, {{-3 * MM, 0}, {0, 0}});
  build(h);
  WorldOverlay overlay;
  overlay.items.push_back(route_piece(Stroke::dot({0, 0}, WIDTH)));
  ASSERT_EQ(shove_items(scene, overlay, {VIA0}), std::nullopt);
  const Coord y = REACH + 21;
  EXPECT_EQ(overlay.moves.at({MovableRef::Kind::Track, 0}),
            (ItemGeometry{Path{{-3 * MM, 0}, {-3 * MM + y, y}, {0, y}}}));

  for (bool locked : {true, false}) {
    auto g = open_board();
    if (locked) {
      g.line(1, WIDTH, {{-3 * MM, 0}, {0, 0}});
      g.board.tracks[0].locked = true;
    } else {
      auto arc = kv_geom::CircularArc::new_({-MM, 0}, {-2 * MM, 0}, {0, 0}, false);
      ASSERT_TRUE(arc.has_value());
      g.track(1, WIDTH, {kv_board::TrackPiece{*arc}});
    }
    build(g);
    WorldOverlay o;
    o.items.push_back(route_piece(Stroke::dot({0, 0}, WIDTH)));
    EXPECT_EQ(shove_items(scene, o, {VIA0}), VIA0) << locked;
  }
}

TEST_F(OneVia, ANewHoleTooNearAFixedHoleFails) {
  auto h = open_board();
  h.pad({0, REACH + 21 + 300'000}, 100'000, std::nullopt);  // its hole only counts
  build(h);
  board.holes.push_back(testing::round_hole({0, REACH + 21 + 300'000}, 100'000, 2,
                                            {kv_board::HoleOwner::Kind::Pad, 0}, std::nullopt));
  board.recommended.hole_to_hole = 400'000;
  w = built_world(board);
  WorldOverlay overlay;
  overlay.items.push_back(route_piece(Stroke::dot({0, 0}, WIDTH)));
  EXPECT_EQ(shove_items(scene, overlay, {VIA0}), VIA0);
}

// Vias of alternating nets in a row, each just clear of the next: the route pushes the
// first, and each pushes the next one generation later.
struct ViaRow {
  BuiltBoard board;
  SessionWorld w;
  MovedItems base;
  explicit ViaRow(int count) {
    auto h = open_board();
    for (int i = 0; i < count; ++i) h.via({i * 800'010, 0}, VIA, 1 + i % 2);
    board = h.done();
    add_via_holes(board);
    w = built_world(board);
  }
};

TEST(ShoveItems, EightGenerationsSettleANinthFailsWithTheFirstOrigin) {
  for (int count : {8, 9}) {
    ViaRow row(count);
    const ShoveScene scene{&row.board, &row.w, &row.base};
    WorldOverlay overlay;
    overlay.items.push_back(route_piece(Stroke::dot({-700'000, 0}, VIA)));
    const auto failed = shove_items(scene, overlay, {VIA0});
    if (count == 8) {
      EXPECT_EQ(failed, std::nullopt);
      EXPECT_EQ(overlay.moved.size(), 8u);
    } else {
      EXPECT_EQ(failed, VIA0);
    }
  }
}

// Three tracks of other nets above a route of net 0; a locked one, a tapped pair and an
// arc further off.
BuiltBoard track_board(Point shift = {0, 0}) {
  auto h = open_board();
  auto P = [&](Coord x, Coord y) { return Point{x + shift.x, y + shift.y}; };
  h.line(1, WIDTH, {P(-5 * MM, MM), P(5 * MM, MM)});
  h.line(2, WIDTH, {P(-5 * MM, 1'500'000), P(5 * MM, 1'500'000)});
  h.line(3, WIDTH, {P(-5 * MM, 2'000'000), P(5 * MM, 2'000'000)});
  h.line(4, WIDTH, {P(-5 * MM, -MM), P(5 * MM, -MM)});
  h.board.tracks.back().locked = true;
  h.line(5, WIDTH, {P(-5 * MM, -2 * MM), P(5 * MM, -2 * MM)});
  h.line(5, WIDTH, {P(0, -2 * MM), P(0, -3 * MM)});  // taps the one above
  h.via(P(4 * MM, 3 * MM), VIA, 6);
  auto board = h.done();
  add_via_holes(board);
  return board;
}

StepContext step_context(const BuiltBoard& board, const SessionWorld& w, const MovedItems& base,
                         HullCache& shove, HullCache& walk) {
  StepContext c;
  c.board = &board;
  c.world = &w;
  c.base = &base;
  c.shove_hulls = &shove;
  c.walk_hulls = &walk;
  c.net = 0;
  c.width = WIDTH;
  return c;
}

// Everything the outcome lays down or moves is clear, by the plain scan, of every item
// the outcome leaves in place and of each other.
void expect_clear(const BuiltBoard& board, const SessionWorld& w, const StepOutcome& out) {
  for (const auto& [item, hit] : testing::scan_laid_copper(board, w, out.items, out.hidden))
    ADD_FAILURE() << "laid item " << item << " of kind " << static_cast<int>(out.items[item].kind)
                  << " hits " << hit;
}

TEST(ShoveStep, PushesTracksGenerationByGenerationAndEverythingEndsClear) {
  const BuiltBoard board = track_board();
  const SessionWorld w = built_world(board);
  const MovedItems base;
  HullCache shove, walk;
  const StepContext context = step_context(board, w, base, shove, walk);
  const Point s{-3 * MM, 800'000}, g{3 * MM, 800'000};
  const StepOutcome out = shove_step(context, s, g, {}, true);
  EXPECT_TRUE(out.candidate.reached);
  EXPECT_EQ(out.candidate.path, (Path{s, g}));
  ASSERT_TRUE(out.moves.contains({MovableRef::Kind::Track, 0}));
  ASSERT_TRUE(out.moves.contains({MovableRef::Kind::Track, 1}));
  for (const auto& [key, shape] : out.moves) {
    ASSERT_EQ(key.kind, MovableRef::Kind::Track);
    EXPECT_LT(key.index, 3u);  // never the locked or tapped ones
    const auto& path = std::get<Path>(shape);
    const auto old = current_path(board, base, key.index);
    EXPECT_EQ(path.front(), old.front());
    EXPECT_EQ(path.back(), old.back());
    EXPECT_TRUE(testing::octilinear(path));
  }
  EXPECT_EQ(out.items.front().kind, ItemKind::Route);
  expect_clear(board, w, out);

  // Twice the same; on a board moved by whole millimetres, the same moves moved.
  HullCache shove2, walk2;
  const StepOutcome again = shove_step(step_context(board, w, base, shove2, walk2), s, g, {}, true);
  EXPECT_EQ(again.moves, out.moves);
  const Point d{2 * MM, -3 * MM};
  const BuiltBoard shifted = track_board(d);
  const SessionWorld ws = built_world(shifted);
  HullCache shove3, walk3;
  const StepOutcome moved = shove_step(step_context(shifted, ws, base, shove3, walk3),
                                       {s.x + d.x, s.y + d.y}, {g.x + d.x, g.y + d.y}, {}, true);
  ASSERT_EQ(moved.moves.size(), out.moves.size());
  for (const auto& [key, shape] : out.moves) {
    Path p = std::get<Path>(shape);
    for (Point& q : p) q = {q.x + d.x, q.y + d.y};
    EXPECT_EQ(moved.moves.at(key), ItemGeometry{p});
  }
}

// Ten vias 0.95 mm apart across x = 0, each held by a locked stub of its own net.
BuiltBoard pinned_wall() {
  auto h = open_board();
  for (int i = 0; i < 10; ++i) {
    const Coord y = -4'275'000 + i * 950'000;
    h.via({0, y}, VIA, 1 + i);
    h.line(1 + i, WIDTH, {{0, y}, {1'000, y}});
    h.board.tracks.back().locked = true;
  }
  BuiltBoard board = h.done();
  add_via_holes(board);
  return board;
}

TEST(ShoveStep, EveryAttemptFailingFallsBackToAPlainWalk) {
  // A wall of vias 0.95 mm apart across the route, each held by a locked stub of its own
  // net: every gap needs a push, and no via can be pushed.
  const BuiltBoard board = pinned_wall();
  const SessionWorld w = built_world(board);
  const MovedItems base;
  HullCache shove, walk;
  const StepOutcome out =
      shove_step(step_context(board, w, base, shove, walk), {-2 * MM, 0}, {2 * MM, 0}, {}, true);
  EXPECT_TRUE(out.moves.empty());
  EXPECT_TRUE(out.items.empty());
  EXPECT_TRUE(out.hidden.empty());
  EXPECT_TRUE(out.candidate.reached);
  bool edge = false;
  EXPECT_TRUE(scan_path(board, w, {}, 0, 0, out.candidate.path, WIDTH, &edge).empty());
  // The fall-back walks round the end of the wall, with the session's walk cache.
  Coord far = 0;
  for (const Point& p : out.candidate.path) far = std::max(far, std::abs(p.y));
  EXPECT_GT(far, 4'275'000);
  EXPECT_FALSE(walk.hulls.empty());
}

TEST(ShoveStep, APassedDeadlineEndsInTheFallBackWithTheFlagSet) {
  const BuiltBoard board = track_board();
  const SessionWorld w = built_world(board);
  const MovedItems base;
  HullCache shove, walk;
  out_of_time = false;
  step_deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const StepOutcome out = shove_step(step_context(board, w, base, shove, walk), {-3 * MM, 800'000},
                                     {3 * MM, 800'000}, {}, true);
  step_deadline.reset();
  EXPECT_TRUE(out_of_time);
  out_of_time = false;
  EXPECT_TRUE(out.moves.empty());
  EXPECT_TRUE(out.items.empty());
}

TEST(ShoveStep, APairLaysBothTracksAtTheRouteWidthAndNoTracksPushNothing) {
  const BuiltBoard board = track_board();
  const SessionWorld w = built_world(board);
  const MovedItems base;
  HullCache shove, walk;
  StepContext context = step_context(board, w, base, shove, walk);
  context.partner_net = 7;
  context.span = 600'000;
  Path walked;
  context.pair = [&](const Path& centre) {
    walked = centre;
    std::vector<std::pair<std::uint32_t, Path>> out;
    for (const auto& [net, dy] : {std::pair{0u, -300'000}, std::pair{7u, 300'000}}) {
      Path p = centre;
      for (Point& q : p) q.y += dy;
      out.emplace_back(net, std::move(p));
    }
    return out;
  };
  const StepOutcome out = shove_step(context, {-3 * MM, 500'000}, {3 * MM, 500'000}, {}, true);
  EXPECT_FALSE(walked.empty());
  ASSERT_GE(out.items.size(), 2u);
  EXPECT_EQ(out.items[0].net, 0u);
  EXPECT_EQ(out.items[1].net, 7u);
  EXPECT_EQ(out.items[1].stroke.width, WIDTH);
  EXPECT_TRUE(out.moves.contains({MovableRef::Kind::Track, 0}));
  expect_clear(board, w, out);

  context.pair = [](const Path&) { return std::vector<std::pair<std::uint32_t, Path>>{}; };
  const StepOutcome none = shove_step(context, {-3 * MM, 0}, {3 * MM, 0}, {}, true);
  EXPECT_TRUE(none.moves.empty());
  EXPECT_TRUE(none.items.empty());
  EXPECT_FALSE(none.candidate.path.empty());
}

// Random routes over the board with one of everything: whatever a successful shove moves
// is movable, keeps its ends (unless one follows a moved via) and ends clear.
TEST(ShoveStep, RandomRoutesOverTheFixtureBoard) {
  testing::Fixture fx;
  const BuiltBoard board = testing::fixture_board(&fx);
  const SessionWorld w = built_world(board);
  const MovedItems base;
  const std::set<MovableRef> fixed{{MovableRef::Kind::Track, static_cast<std::uint32_t>(fx.locked_track)},
                                   {MovableRef::Kind::Track, static_cast<std::uint32_t>(fx.arc_track)},
                                   {MovableRef::Kind::Track, static_cast<std::uint32_t>(fx.tapped_track)},
                                   {MovableRef::Kind::Via, static_cast<std::uint32_t>(fx.mid_via)}};
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> grid(-32, 32), net(0, 5);
  int shoved = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const Point s{grid(rng) * 500'000, grid(rng) * 500'000};
    const Point g{grid(rng) * 500'000, grid(rng) * 500'000};
    HullCache shove, walk;
    StepContext context = step_context(board, w, base, shove, walk);
    context.net = static_cast<std::uint32_t>(net(rng));
    context.layer = static_cast<std::uint32_t>(trial % 2);
    bool edge = false;
    if (!scan_path(board, w, {}, context.layer, context.net, {s, s}, WIDTH, &edge).empty() || edge)
      continue;
    const StepOutcome out = shove_step(context, s, g, {}, true);
    if (out.moves.empty()) continue;
    ++shoved;
    std::set<Point> via_ends;
    for (const auto& [key, shape] : out.moves) {
      EXPECT_FALSE(fixed.contains(key)) << trial;
      if (key.kind == MovableRef::Kind::Via) via_ends.insert(std::get<Point>(shape));
    }
    for (const auto& [key, shape] : out.moves) {
      if (key.kind != MovableRef::Kind::Track) continue;
      const auto& p = std::get<Path>(shape);
      const auto old = current_path(board, base, key.index);
      EXPECT_TRUE(p.front() == old.front() || via_ends.contains(p.front())) << trial;
      EXPECT_TRUE(p.back() == old.back() || via_ends.contains(p.back())) << trial;
    }
    expect_clear(board, w, out);
  }
  EXPECT_GE(shoved, 5);
}

// Steps from one start to many goals, as a session makes them between two fixes: with the
// caches kept from step to step (held-back walks included) every outcome is the one that
// fresh caches for every step give. On the wall of pinned vias every push fails, so the
// held-back sets grow via by via and overlap from one goal to the next.
TEST(ShoveStep, CachesKeptAcrossStepsChangeNoOutcome) {
  testing::Fixture fx;
  const BuiltBoard fixture = testing::fixture_board(&fx);
  const BuiltBoard wall = pinned_wall();
  const MovedItems base;
  const auto same = [](const StepOutcome& a, const StepOutcome& b) {
    if (a.candidate.path != b.candidate.path || a.candidate.reached != b.candidate.reached ||
        a.candidate.stop != b.candidate.stop || a.moves != b.moves || a.hidden != b.hidden ||
        a.items.size() != b.items.size())
      return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
      if (a.items[i].stroke != b.items[i].stroke || a.items[i].kind != b.items[i].kind ||
          a.items[i].source != b.items[i].source || a.items[i].net != b.items[i].net)
        return false;
    return true;
  };
  struct Scene {
    const BuiltBoard* board;
    int starts, goals;
    Coord start_x, goal_x;  // 0: anywhere on the grid
  } scenes[] = {{&fixture, 24, 24, 0, 0}, {&wall, 4, 12, -2 * MM, 2 * MM}};
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> grid(-32, 32), row(-9, 9);
  for (const Scene& scene : scenes) {
    const SessionWorld w = built_world(*scene.board);
    std::size_t held_walks = 0, compared = 0;
    for (int start = 0; start < scene.starts; ++start) {
      const Point s = scene.start_x ? Point{scene.start_x, row(rng) * 250'000}
                                    : Point{grid(rng) * 500'000, grid(rng) * 500'000};
      const std::uint32_t layer = static_cast<std::uint32_t>(start % 2);
      bool edge = false;
      if (!scan_path(*scene.board, w, {}, layer, 0, {s, s}, WIDTH, &edge).empty() || edge)
        continue;
      HullCache shove, walk;
      HeldHullCaches held;
      StepContext kept = step_context(*scene.board, w, base, shove, walk);
      kept.layer = layer;
      kept.held_hulls = &held;
      for (int goal = 0; goal < scene.goals; ++goal) {
        const Point g = scene.goal_x ? Point{scene.goal_x, row(rng) * 500'000}
                                     : Point{grid(rng) * 500'000, grid(rng) * 500'000};
        const bool diagonal = goal % 2 == 0;
        HullCache shove1, walk1;
        StepContext fresh = step_context(*scene.board, w, base, shove1, walk1);
        fresh.layer = layer;
        const StepOutcome want = shove_step(fresh, s, g, {}, diagonal);
        EXPECT_TRUE(same(shove_step(kept, s, g, {}, diagonal), want)) << start << " " << goal;
        ++compared;
      }
      held_walks += held.size();
    }
    EXPECT_GE(compared, 40u);
    EXPECT_GE(held_walks, 10u) << compared;  // the held-back walks did run and keep their hulls
  }
}

TEST(DragCollisions, AMovedViaIsNoHitOfItsOwnHole) {
  testing::Fixture fx;
  const BuiltBoard board = testing::fixture_board(&fx);
  const SessionWorld w = built_world(board);
  const MovableRef lone{MovableRef::Kind::Via, static_cast<std::uint32_t>(fx.lone_via)};
  const auto clear = drag_collisions(board, w, {{lone, Point{16 * MM, 8 * MM}}}, 8);
  EXPECT_TRUE(clear.hits.empty());
  EXPECT_TRUE(clear.overlay.moved.contains(lone));
  // Next to the via in mid-track: its copper and its hole are hit, each once.
  const auto near = drag_collisions(board, w, {{lone, Point{10 * MM, -5 * MM + 400'000}}}, 8);
  EXPECT_FALSE(near.hits.empty());
  for (const Collision& c : near.hits) {
    ASSERT_EQ(c.kind, Collision::Kind::Item);
    EXPECT_NE(w.item(c.index, near.overlay).movable(), lone);
  }
  const auto limited = drag_collisions(board, w, {{lone, Point{10 * MM, -5 * MM + 400'000}}}, 1);
  EXPECT_EQ(limited.hits.size(), 1u);
}

TEST(ItemLists, LayerEntriesAndDroppingRoutePieces) {
  std::vector<WorldItem> items(3);
  items[0].layers = 1;
  items[1].layers = 3;
  items[2].layers = 2;
  items[1].stroke = Stroke::segment({0, 0}, {10, 0}, 5);  // grows by 3 on every side
  items[2].kind = ItemKind::Route;
  auto positions = [](const std::vector<IndexEntry>& e) {
    std::vector<std::uint32_t> out;
    for (const auto& x : e) out.push_back(x.item);
    return out;
  };
  EXPECT_EQ(positions(layer_index_entries(items, 0)), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(positions(layer_index_entries(items, 1)), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(layer_index_entries(items, 5).empty());
  EXPECT_TRUE(layer_index_entries({}, 0).empty());
  const IndexEntry e = layer_index_entries(items, 0)[1];
  EXPECT_EQ(e.bounds, (Rect{-3, -3, 13, 3}));
  EXPECT_EQ(e.envelope, (std::array<double, 4>{-3, -3, 13, 3}));

  const auto kept = drop_route_items(items);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].stroke, items[1].stroke);
  EXPECT_TRUE(drop_route_items({items[2], items[2]}).empty());
  EXPECT_EQ(drop_route_items({items[0], items[1]}).size(), 2u);
}

}  // namespace
}  // namespace kv_interactive

namespace kv_interactive {
namespace {

TEST(DescribeCollision, NamesEveryKindAndPlacesIt) {
  testing::Fixture fx;
  const BuiltBoard board = testing::fixture_board(&fx);
  const SessionWorld w = built_world(board);
  WorldOverlay overlay;
  overlay.items.push_back(route_piece(Stroke::segment({MM, 2 * MM}, {3 * MM, 2 * MM}, WIDTH)));
  auto first = [&](ItemKind kind, std::uint32_t source) {
    for (std::uint32_t i = 0; i < w.item_count(); ++i)
      if (w.items[i].kind == kind && w.items[i].source == source) return i;
    ADD_FAILURE() << "no item";
    return 0u;
  };
  const Point edge{7, -3};
  const std::uint32_t via_hole = first(ItemKind::Hole, 3 + static_cast<std::uint32_t>(fx.lone_via));
  struct Row {
    Collision c;
    std::string text;
    std::array<double, 2> at;
  } rows[] = {
      {Collision::item(first(ItemKind::Pad, 0)), board.pad_phrase(0) + " (`N0`)", {-15, -15}},
      {Collision::item(first(ItemKind::Track, static_cast<std::uint32_t>(fx.locked_track))),
       "track `t1` (`N1`)", {-5, -10}},
      {Collision::item(first(ItemKind::Via, static_cast<std::uint32_t>(fx.lone_via))),
       "via `v2` (`N1`)", {15, 5}},
      {Collision::item(via_hole), "the hole of via `v2`", {15, 5}},
      {Collision::item(first(ItemKind::Hole, 1)), "the hole of " + board.pad_phrase(0), {-2, -15}},
      {Collision::item(first(ItemKind::Keepout, 1)), "keepout `ko-vias`", {-8, 2}},
      {Collision::item(w.item_count()), "the route itself", {1, 2}},
      {Collision::board_edge(), "the board's edge", {7e-6, -3e-6}},
      {Collision::sharp_corner({2 * MM, -MM}), "a corner sharper than a right angle", {2, -1}},
  };
  for (const Row& r : rows) {
    const CollisionNote note = describe_collision(board, w, overlay, r.c, edge);
    EXPECT_EQ(note.text, r.text);
    EXPECT_EQ(note.at, r.at) << r.text;
  }
}

}  // namespace
}  // namespace kv_interactive

namespace kv_interactive {
namespace {

TEST(ShoveItems, ATrackCrossedByAPusherSegmentFails) {
  auto h = open_board();
  h.line(1, WIDTH, {{-3 * MM, 0}, {3 * MM, 0}});
  const BuiltBoard board = h.done();
  const SessionWorld w = built_world(board);
  const MovedItems base;
  const ShoveScene scene{&board, &w, &base};
  const MovableRef track{MovableRef::Kind::Track, 0};
  WorldOverlay crossed;
  crossed.items.push_back(route_piece(Stroke::segment({0, -MM}, {0, MM}, WIDTH)));
  EXPECT_EQ(shove_items(scene, crossed, {track}), track);
  // Beside it, the same track is walked round the pusher and keeps its ends.
  WorldOverlay beside;
  beside.items.push_back(route_piece(Stroke::segment({-MM, -200'000}, {MM, -200'000}, WIDTH)));
  ASSERT_EQ(shove_items(scene, beside, {track}), std::nullopt);
  const auto& moved = std::get<Path>(beside.moves.at(track));
  EXPECT_EQ(moved.front(), (Point{-3 * MM, 0}));
  EXPECT_EQ(moved.back(), (Point{3 * MM, 0}));
  EXPECT_GT(moved.size(), 2u);
}

}  // namespace
}  // namespace kv_interactive
