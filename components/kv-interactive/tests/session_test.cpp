// Route sessions on small hand-made boards: the start's checks and candidates, steps in
// each mode, fixing and undoing, vias, the view's sentences and the end's commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "kv-interactive/commit.hpp"
#include "kv-interactive/pair.hpp"
#include "kv-interactive/session.hpp"
#include "kv-json/sink.hpp"
#include "walk_fixture.hpp"

namespace kv_interactive::testing {
namespace {

using kv_board::testing::MM;

// Nets N0..N3 on F.Cu/B.Cu, 0.2 mm class tracks and 0.3/0.6 mm class vias.
HandBoard session_board() {
  HandBoard h = open_board(4);
  h.board.classes[0].width = 200'000;
  h.board.classes[0].via_drill = 300'000;
  h.board.classes[0].via_diameter = 600'000;
  return h;
}

StartOptions at(double x, double y, Mode mode = Mode::Walkaround) {
  StartOptions o;
  o.at = {x, y};
  o.layer = F;
  o.mode = mode;
  o.budget = 0.0;
  return o;
}

RouteSession started(std::shared_ptr<const BuiltBoard> board, const StartOptions& o) {
  auto s = start_route(std::move(board), nullptr, o);
  EXPECT_TRUE(s.has_value()) << s.error();
  return std::move(*s);
}

std::vector<std::uint32_t> visible_items(const RouteSession& s) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < s.world.item_count(); ++i)
    if (!s.world.absent[i]) out.push_back(i);
  return out;
}

TEST(ParseMmArg, ConvertsOrNamesTheValue) {
  struct Row {
    double value;
    std::optional<Coord> nm;
    const char* shown;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {0.0, 0, nullptr},
      {-0.0, 0, nullptr},
      {1000.0, 1'000'000'000, nullptr},
      {-1000.0, -1'000'000'000, nullptr},
      {0.0019955, 1996, nullptr},
      {0.0000005, 1, nullptr},
      {0.0000004, 0, nullptr},
      {1000.000001, std::nullopt, "1000.000001"},
      {1500.0, std::nullopt, "1500"},
      {std::nan(""), std::nullopt, "NaN"},
      {inf, std::nullopt, "inf"},
      {-inf, std::nullopt, "-inf"},
  };
  for (const Row& r : rows) {
    const auto got = parse_mm_arg(r.value, "The x coordinate");
    if (r.nm) {
      ASSERT_TRUE(got.has_value()) << r.value;
      EXPECT_EQ(*got, *r.nm) << r.value;
    } else {
      ASSERT_FALSE(got.has_value()) << r.value;
      EXPECT_EQ(got.error(), std::string("The x coordinate (") + r.shown +
                                 ") isn't a usable length in millimeters.");
    }
  }
  const auto huge = parse_mm_arg(1e300, "The y coordinate");
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(),
            "The y coordinate (1" + std::string(300, '0') + ") isn't a usable length in millimeters.");
}

TEST(StartRoute, RefusesInTheOrderOfItsChecks) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, std::nullopt);        // a pad without a net
  h.pad({10 * MM, 0}, MM, 1);
  auto board = share(h);
  struct Row {
    StartOptions options;
    std::string message;
  };
  std::vector<Row> rows;
  {
    StartOptions o = at(std::nan(""), std::nan(""));
    rows.push_back({o, "The x coordinate (NaN) isn't a usable length in millimeters."});
  }
  {
    StartOptions o = at(0, 0);
    o.snap = 2000.0;
    rows.push_back({o, "The snap distance (2000) isn't a usable length in millimeters."});
  }
  {
    StartOptions o = at(30, 30);
    o.layer = 1;
    rows.push_back({o, "This board has no In1.Cu layer."});
  }
  {
    StartOptions o = at(30, 30);
    o.width = 0.0;  // the width is looked at only once a start item is found
    rows.push_back({o, "Start the route on a pad, a track or a via: there's none within 0.5 mm of "
                       "(30, 30) on F.Cu."});
  }
  rows.push_back({at(0, 0), "pad  of  isn't on a net, so there's nothing to route from it."});
  {
    StartOptions o = at(10, 0);
    o.width = 0.0;
    rows.push_back({o, "A track needs a width above 0."});
  }
  {
    StartOptions o = at(10, 0);
    o.via = ViaSizeMm{0.3, 0.3};
    rows.push_back({o, "A via needs a drill above 0 and a diameter larger than its drill."});
  }
  {
    StartOptions o = at(10, 0);
    o.pair = true;
    rows.push_back({o, "`N1` isn't one of a differential pair: no other net is named like it with "
                       "+ for -, P for N or M, or H for L."});
  }
  for (const Row& r : rows) {
    const auto got = start_route(board, nullptr, r.options);
    ASSERT_FALSE(got.has_value()) << r.message;
    if (r.message.starts_with("pad "))
      EXPECT_TRUE(got.error().ends_with(" isn't on a net, so there's nothing to route from it."))
          << got.error();
    else
      EXPECT_EQ(got.error(), r.message);
  }
}

TEST(StartRoute, RanksCandidatesAndSnaps) {
  // A pad on F.Cu and a via both touched at their edges: the pad wins.
  {
    HandBoard h = session_board();
    h.via({1 * MM, 0}, 600'000, 1);   // edge at x = 0.7 mm
    h.pad({1'200'000, 0}, MM, 2);     // edge at x = 0.7 mm
    auto s = started(share(h), at(0.7, 0));
    EXPECT_EQ(s.start, (ItemRef{ItemRef::Kind::Pad, 0}));
    EXPECT_EQ(s.net, 2u);
    EXPECT_EQ(s.anchor, (Point{1'200'000, 0}));
  }
  // A pad on B.Cu under a track on F.Cu: the track wins, on F.Cu; alone, the pad moves the
  // session to B.Cu.
  {
    HandBoard h = session_board();
    h.pad({0, 0}, MM, 1, {B});
    h.line(2, 200'000, {{-5 * MM, 0}, {5 * MM, 0}});
    auto s = started(share(h), at(0, 0));
    EXPECT_EQ(s.start.kind, ItemRef::Kind::Track);
    EXPECT_EQ(s.layer, F);
    HandBoard g = session_board();
    g.pad({0, 0}, MM, 1, {B});
    auto t = started(share(g), at(0, 0));
    EXPECT_EQ(t.start.kind, ItemRef::Kind::Pad);
    EXPECT_EQ(t.layer, B);
  }
  // A track piece snaps to its end within the snap, else to the foot, rounded.
  {
    HandBoard h = session_board();
    h.line(2, 200'000, {{0, 0}, {3 * MM, 3 * MM}});
    auto near_end = started(share(h), at(0.3, 0.1));
    EXPECT_EQ(near_end.anchor, (Point{0, 0}));
    HandBoard g = session_board();
    g.line(2, 200'000, {{0, 0}, {3 * MM, 3 * MM}});
    auto foot = started(share(g), at(1.5, 1.6));
    EXPECT_EQ(foot.anchor, (Point{1'550'000, 1'550'000}));
  }
}

TEST(Session, WalksAroundAPadAndCompletesOnTheTarget) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  h.pad({10 * MM, 0}, MM, 1);
  h.pad({5 * MM, 0}, 2 * MM, 2);  // in the way
  auto s = started(share(h), at(0, 0));
  auto v = move_route_to(s, 10, 0);
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->reached);
  EXPECT_TRUE(v->valid) << v->reason.value_or("");
  EXPECT_TRUE(v->collisions.empty());
  EXPECT_TRUE(v->completes);
  ASSERT_EQ(s.step.target, (ItemRef{ItemRef::Kind::Pad, 1}));
  EXPECT_EQ(s.step.path.back(), (Point{10 * MM, 0}));
  EXPECT_GT(v->length, 10.0);
  // The view's goal is the other pad of the net; the start's own island never is.
  ASSERT_TRUE(v->goal.has_value());
  EXPECT_EQ((*v->goal)[0], 10.0);
  auto done = end_route(std::move(s));
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->completes);
  EXPECT_EQ(done->added_tracks, 1u);
  EXPECT_TRUE(done->summary.starts_with("Routed `N1` on F.Cu: 1 track (")) << done->summary;
}

// A step's goal is the copper of the route's net the cursor snaps to (the pad's centre),
// else the cursor, whatever copper of another net lies there; a move that reaches ends at it.
TEST(Session, AStepEndsOnTheCopperItSnapsTo) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  h.pad({10 * MM, 0}, MM, 1);
  h.pad({5 * MM, 5 * MM}, MM, 2);
  auto s = started(share(h), at(0, 0));
  const struct {
    Point cursor;
    Point goal;
    bool move;  // a move there reaches
  } rows[] = {
      {{10 * MM + 520'000, 0}, {10 * MM, 0}, true},                       // 20 µm off the pad
      {{10 * MM + 1'100'000, 0}, {10 * MM + 1'100'000, 0}, true},          // beyond the snap
      {{5 * MM + 520'000, 5 * MM}, {5 * MM + 520'000, 5 * MM}, false},     // N2's pad
  };
  for (const auto& r : rows) {
    EXPECT_EQ(step_goal(s, r.cursor), r.goal);
    if (!r.move) continue;
    auto v = move_route_to(s, r.cursor.x / 1e6, r.cursor.y / 1e6);
    ASSERT_TRUE(v.has_value());
    ASSERT_TRUE(v->reached);
    EXPECT_EQ(s.step.path.back(), r.goal);
  }
}

TEST(Session, IgnoreModeReportsHitsButFixes) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  h.line(2, 200'000, {{5 * MM, -5 * MM}, {5 * MM, 5 * MM}});
  h.line(3, 200'000, {{7 * MM, -5 * MM}, {7 * MM, 5 * MM}});
  auto board = share(h);
  auto s = started(board, at(0, 0, Mode::Ignore));
  auto v = move_route_to(s, 10, 0);
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->reached);
  EXPECT_FALSE(v->valid);
  ASSERT_EQ(v->collisions.size(), 2u);
  EXPECT_EQ(*v->reason, "The route comes too close to track `t0` (`N2`) and 1 more.");
  EXPECT_EQ(blocking_items(s), (BlockingItems{{0, 1}, {}}));
  EXPECT_TRUE(fix_route(s).has_value());
  EXPECT_EQ(s.fixed.size(), 1u);

  // The same line in walkaround mode is never fixed with hits: the refusal is the reason.
  auto w = started(board, at(0, 0, Mode::Ignore));
  ASSERT_TRUE(move_route_to(w, 10, 0).has_value());
  w.mode = Mode::Walkaround;
  const auto refused = fix_proposal(w);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, "The route comes too close to track `t0` (`N2`) and 1 more.");
  EXPECT_TRUE(w.fixed.empty());
}

TEST(Session, KeepoutStopsTheWalkShort) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  h.board.keepouts.push_back(
      keepout("wall", kv_geom::PolygonSet::from_polygon(
                          rect_polygon(4 * MM, -60 * MM, 6 * MM, 60 * MM)),
              true, false));
  auto s = started(share(h), at(0, 0));
  auto v = move_route_to(s, 10, 0);
  ASSERT_TRUE(v.has_value());
  EXPECT_FALSE(v->reached);
  EXPECT_TRUE(v->valid);
  EXPECT_EQ(v->reason.value_or(""), "The route can't get past keepout `wall` from here.");
}

TEST(Session, FixThenUndoRestoresEverything) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  auto s = started(share(h), at(0, 0));
  const Point anchor = s.anchor;
  const auto dirs = s.start_directions;
  const auto items = visible_items(s);
  ASSERT_TRUE(move_route_to(s, 5, 0).has_value());
  ASSERT_TRUE(fix_route(s).has_value());
  EXPECT_EQ(s.anchor, (Point{5 * MM, 0}));
  // After a leg towards +x the reverse direction and its neighbours are oblique.
  EXPECT_EQ(s.start_directions, (DirectionSets{8 | 16 | 32, 16}));
  ASSERT_TRUE(move_route_to(s, 5, 5).has_value());
  ASSERT_TRUE(fix_route(s).has_value());
  EXPECT_EQ(s.fixed.size(), 2u);
  undo_route(s);
  undo_route(s);
  EXPECT_EQ(s.anchor, anchor);
  EXPECT_EQ(s.start_directions, dirs);
  EXPECT_TRUE(s.track_edits.empty());
  EXPECT_EQ(visible_items(s), items);
  EXPECT_FALSE(undo_fix(s));
  EXPECT_EQ(s.anchor, anchor);
}

TEST(Session, ARefusedCornerNamesItsPoint) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  // A track of the net leaves the pad's centre along +x; leaving it at 45 degrees back
  // towards -x+y would make an acute joint there.
  h.line(1, 200'000, {{0, 0}, {5 * MM, 0}});
  auto s = started(share(h), at(0, 0, Mode::Ignore));
  s.start_directions = {};  // no guidance: the step proposes the sharp joint
  s.cursor = {3 * MM, 3 * MM};
  advance_route(s);
  s.step.path = {{0, 0}, {3 * MM, 1 * MM}};
  s.step.hits.clear();
  if (auto c = acute_junction(s.step.path, own_copper_lines(s, s.net, {})))
    s.step.hits.push_back(Collision::sharp_corner(*c));
  const RouteView v = route_view(s);
  ASSERT_FALSE(v.valid);
  EXPECT_EQ(*v.reason,
            "The route would make a corner sharper than a right angle at (0, 0), where etchant "
            "pools: bend it the other way or come in at another angle.");
}

TEST(Session, ViasChangeLayerOrRefuse) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  h.pad({5 * MM, 900'000}, MM, 2);  // too close for a via at (5, 0)
  h.board.pads.back().number = "1";
  h.board.parts[0].designator = "U1";
  auto s = started(share(h), at(0, 0));
  EXPECT_EQ(place_via(s, {F}).error(), "A via from F.Cu can't go to F.Cu on this board.");
  EXPECT_EQ(place_via(s, {CopperCode{1}}).error(),
            "A via from F.Cu can't go to In1.Cu on this board.");
  ASSERT_TRUE(move_route_to(s, 5, 0).has_value());
  const auto no_room = place_via(s, {});
  ASSERT_FALSE(no_room.has_value());
  EXPECT_TRUE(no_room.error().starts_with("There's no room for a via at (5, 0): it would come too "
                                          "close to pad 1 of U1 (`N2`)."))
      << no_room.error();
  // The refusal came after the fix: the leg stays fixed.
  EXPECT_EQ(s.fixed.size(), 1u);
  ASSERT_TRUE(move_route_to(s, 5, -3).has_value());
  const auto placed = place_via(s, {});
  ASSERT_TRUE(placed.has_value()) << placed.error();
  EXPECT_EQ(s.layer, B);
  EXPECT_EQ(placed->vias.size(), 1u);
  ASSERT_TRUE(move_route_to(s, 10, -3).has_value());
  auto done = end_route(std::move(s));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->added_vias, 1u);
  EXPECT_EQ(done->added_tracks, 2u);
  EXPECT_TRUE(done->summary.starts_with("Routed `N1` on F.Cu and B.Cu: 2 tracks and 1 via ("))
      << done->summary;
}

TEST(Session, ShovesATrackAndCommitsItsNewShape) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  h.line(2, 200'000, {{2 * MM, 3 * MM}, {4 * MM, 300'000}, {6 * MM, 300'000}, {8 * MM, 3 * MM}});
  auto s = started(share(h), at(0, 0, Mode::Shove));
  auto v = move_route_to(s, 10, 0);
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->valid) << v->reason.value_or("");
  ASSERT_EQ(v->shoved.size(), 1u);
  EXPECT_EQ(v->shoved[0].id, "t0");
  // Fixing takes the shove into the session; undoing gives it back exactly.
  const auto before = visible_items(s);
  ASSERT_TRUE(fix_route(s).has_value());
  EXPECT_EQ(s.track_edits.size(), 1u);
  EXPECT_NE(visible_items(s), before);
  undo_route(s);
  EXPECT_TRUE(s.track_edits.empty());
  EXPECT_EQ(visible_items(s), before);
  ASSERT_TRUE(move_route_to(s, 10, 0).has_value());
  auto done = end_route(std::move(s));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->moved, 1u);
  EXPECT_TRUE(done->summary.ends_with("; shoved 1 item.")) << done->summary;
  const std::string json = kv_json::to_compact(done->changes);
  EXPECT_NE(json.find("\"id\":\"t0\""), std::string::npos) << json;
}

TEST(Commit, NumbersPastTheBoardsIdsAndWordsTheSummary) {
  HandBoard h = session_board();
  for (const char* id : {"t1", "t2", "t5"}) {
    h.line(3, 200'000, {{-40 * MM, 40 * MM}, {-30 * MM, 40 * MM}});
    h.board.tracks.back().id = id;
  }
  auto board = share(h);
  std::vector<FixedPiece> pieces(3);
  pieces[0].points = {{0, 0}, {5 * MM, 0}};
  pieces[1].points = {{5 * MM, 0}, {5 * MM, 5 * MM}};
  pieces[2].points = {{20 * MM, 0}, {25 * MM, 0}};
  pieces[2].layer = B;
  pieces.push_back({});
  pieces.back().points = {{30 * MM, 0}, {31 * MM, 0}};
  const MovedItems none;
  CommitRequest r;
  r.board = board.get();
  r.net = 1;
  r.width = 250'000;
  r.via = {300'000, 600'000};
  r.pieces = &pieces;
  r.moved = &none;
  const RouteCommit c = commit_route(r);
  EXPECT_EQ(c.added_tracks, 3u);
  EXPECT_EQ(c.summary, "Routed `N1` on F.Cu and B.Cu: 3 tracks (16 mm).");
  const std::string json = kv_json::to_compact(c.changes);
  EXPECT_NE(json.find("\"id\":\"t3\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"id\":\"t4\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"id\":\"t6\""), std::string::npos) << json;

  std::vector<FixedPiece> only_via(1);
  only_via[0].kind = FixedPiece::Kind::Via;
  only_via[0].centre = {MM, MM};
  r.pieces = &only_via;
  const RouteCommit v = commit_route(r);
  EXPECT_EQ(v.summary, "Nothing routed on `N1`.");
  EXPECT_EQ(v.added_vias, 1u);
  EXPECT_EQ(kv_json::to_compact(layout_patch({}, {}, {}, {})), "{\"layout\":{}}");
  EXPECT_EQ(count_phrase(0, "track", "tracks"), "0 tracks");
  EXPECT_EQ(count_phrase(1, "via", "vias"), "1 via");
}

TEST(Commit, JoinsLegsUntilABreakOrAnotherLayer) {
  std::vector<FixedPiece> pieces(4);
  pieces[0].points = {{0, 0}, {10, 0}};
  pieces[1].points = {{10, 0}, {20, 0}};  // straight on: simplified away
  pieces[2].kind = FixedPiece::Kind::Via;
  pieces[3].points = {{20, 0}, {20, 10}};
  const auto joined = join_route_pieces(pieces, 0);
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(joined[0].points, (Path{{0, 0}, {20, 0}}));
  EXPECT_EQ(joined[1].points, (Path{{20, 0}, {20, 10}}));
  EXPECT_TRUE(join_route_pieces(pieces, 1).empty());
}

TEST(Redundant, FindsTheChainBetweenTwoPads) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1, {F, B});
  h.pad({10 * MM, 0}, MM, 1, {F, B});
  h.line(1, 200'000, {{0, 0}, {5 * MM, 0}});
  h.via({5 * MM, 0}, 600'000, 1);
  h.line(1, 200'000, {{5 * MM, 0}, {10 * MM, 0}}, B);
  auto board = share(h);
  const ItemRef a{ItemRef::Kind::Pad, 0}, b{ItemRef::Kind::Pad, 1};
  EXPECT_EQ(find_redundant_tracks(*board, 1, {}, a, b), (RedundantChain{{0, 1}, {0}}));
  EXPECT_EQ(find_redundant_tracks(*board, 1, {}, a, a), RedundantChain{});
  HandBoard locked = session_board();
  locked.pad({0, 0}, MM, 1, {F, B});
  locked.pad({10 * MM, 0}, MM, 1, {F, B});
  locked.line(1, 200'000, {{0, 0}, {5 * MM, 0}});
  locked.via({5 * MM, 0}, 600'000, 1);
  locked.board.vias.back().locked = true;
  locked.line(1, 200'000, {{5 * MM, 0}, {10 * MM, 0}}, B);
  auto lb = share(locked);
  EXPECT_EQ(find_redundant_tracks(*lb, 1, {}, a, b), RedundantChain{});
}

TEST(Pair, GeometryAndLead) {
  HandBoard h = session_board();
  h.board.nets[0].name = "D+";
  h.board.nets[1].name = "D-";
  h.board.recommended.clearance = 50'001;
  h.pad({0, 0}, 500'000, 0);
  h.pad({1 * MM, 0}, 500'000, 1);
  auto board = share(h);
  StartOptions o = at(0, 0);
  o.pair = true;
  o.width = 0.2;
  auto s = started(board, o);
  ASSERT_TRUE(s.pair.has_value());
  // W = 200,000, gap = W (no pair settings) = 200,000: pitch 400,004.
  EXPECT_EQ(s.pair->gap, 200'000);
  EXPECT_EQ(s.pair->pitch, 400'004);
  EXPECT_EQ(s.pair->partner, (ItemRef{ItemRef::Kind::Pad, 1}));
  const Coord span = 2 * 100'000 + 2 * static_cast<Coord>(std::ceil(200'002 / 0.9238795325112867)) + 2;
  EXPECT_EQ(s.pair->span, span);

  const auto lead = pair_lead({0, 0}, {MM, 0}, {500'000, 5 * MM}, MM);
  ASSERT_TRUE(lead.has_value());
  EXPECT_EQ(lead->start, (Point{500'000, 0}));
  EXPECT_EQ(lead->end, (Point{500'000, 510'000}));
  EXPECT_FALSE(pair_lead({1, 1}, {1, 1}, {0, 0}, MM).has_value());
  // On a diagonal the lead's length is divided by the square root of 2 on each axis.
  const auto diagonal = pair_lead({0, 0}, {MM, MM}, {0, MM}, 1'414'214);
  ASSERT_TRUE(diagonal.has_value());
  EXPECT_EQ(diagonal->direction, 3);
  const Coord g = diagonal->end.y - 500'000;
  EXPECT_EQ(diagonal->end.x, 500'000 - g);
  EXPECT_NEAR(static_cast<double>(g), (0.22 + 707'107 + 10'000) / 1.4142135623730951, 2.0);

  const auto shifted = offset_path({{0, 0}, {10 * MM, 0}}, 100'000.0);
  ASSERT_TRUE(shifted.has_value());
  EXPECT_EQ(*shifted, (Path{{0, 100'000}, {10 * MM, 100'000}}));
  EXPECT_FALSE(offset_path({{0, 0}, {10, 0}, {0, 0}}, 100.0).has_value());
  EXPECT_EQ(join_start({0, 0}, {{0, 0}, {10, 0}}), (Path{{0, 0}, {10, 0}}));
  EXPECT_EQ(join_start({0, 100}, {{0, 0}, {1000, 0}}), (Path{{0, 100}, {100, 0}, {1000, 0}}));
}

TEST(Pair, RoutesBesideItselfAndEnds) {
  HandBoard h = session_board();
  h.board.nets[0].name = "D+";
  h.board.nets[1].name = "D-";
  h.pad({0, 0}, 500'000, 0);
  h.pad({1 * MM, 0}, 500'000, 1);
  auto board = share(h);
  StartOptions o = at(0, 0);
  o.pair = true;
  auto s = started(board, o);
  // The cursor at the anchors has not passed the lead: empty, the partner part present.
  EXPECT_TRUE(s.step.path.empty());
  ASSERT_TRUE(s.step.pair.has_value());
  auto v = move_route_to(s, 0.5, 8);
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->valid) << v->reason.value_or("");
  ASSERT_TRUE(v->pair.has_value());
  ASSERT_EQ(v->pair->tracks.size(), 1u);
  EXPECT_EQ(s.step.path.front(), (Point{0, 0}));
  EXPECT_EQ(s.step.pair->partner_path.front(), (Point{MM, 0}));
  ASSERT_TRUE(fix_route(s).has_value());
  EXPECT_TRUE(s.pair->heading.has_value());
  auto done = end_route(std::move(s));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->added_tracks, 2u);
  EXPECT_TRUE(done->summary.starts_with("Routed the pair `D+`/`D-` on F.Cu: 2 tracks (")) << done->summary;
}

TEST(StepBudget, KeepsAnEarlierDeadlineAndRestoresIt) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  auto s = started(share(h), at(0, 0));
  const auto outer = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  step_deadline = outer;
  out_of_time = false;
  s.cursor = {10 * MM, 0};
  step_with_budget(std::chrono::milliseconds(40), s);
  EXPECT_EQ(step_deadline, outer);
  step_deadline.reset();
  out_of_time = false;
  EXPECT_FALSE(step_with_budget(std::nullopt, s));
  EXPECT_EQ(step_budget(std::nullopt), std::chrono::nanoseconds(std::chrono::milliseconds(40)));
  EXPECT_EQ(step_budget(0.0), std::nullopt);
}

}  // namespace
}  // namespace kv_interactive::testing

namespace kv_interactive::testing {
namespace {

// A crowded little board, shifted by a whole number of millimetres.
std::shared_ptr<const BuiltBoard> cluster_board(Point d) {
  HandBoard h = session_board();
  auto P = [&](Coord x, Coord y) { return Point{x + d.x, y + d.y}; };
  h.pad(P(0, 0), MM, 1);
  h.pad(P(12 * MM, 0), MM, 1);
  h.pad(P(5 * MM, 0), 1'500'000, 2);
  h.pad(P(6 * MM, 1'200'000), 1'500'000, 3);
  h.pad(P(7 * MM, -1'300'000), 1'500'000, 2);
  return share(h);
}

std::vector<RouteView> session_replay(std::shared_ptr<const BuiltBoard> board, Point d, Mode mode) {
  StartOptions o = at(static_cast<double>(d.x) / 1e6, static_cast<double>(d.y) / 1e6, mode);
  auto s = started(std::move(board), o);
  std::vector<RouteView> out;
  auto mm = [&](Coord v, Coord shift) { return static_cast<double>(v + shift) / 1e6; };
  out.push_back(move_route_to(s, mm(6 * MM, d.x), mm(3 * MM, d.y)).value());
  out.push_back(fix_route(s).value());
  EXPECT_EQ(s.fixed.size(), 1u);
  out.push_back(toggle_posture(s));
  out.push_back(move_route_to(s, mm(12 * MM, d.x), mm(0, d.y)).value());
  out.push_back(undo_route(s));
  out.push_back(move_route_to(s, mm(12 * MM, d.x), mm(0, d.y)).value());
  return out;
}

TEST(SessionInvariants, ReplaysEquallyAndTranslatesWithTheBoard) {
  for (Mode mode : {Mode::Walkaround, Mode::Shove}) {
    const auto first = session_replay(cluster_board({0, 0}), {0, 0}, mode);
    EXPECT_EQ(first, session_replay(cluster_board({0, 0}), {0, 0}, mode));
    EXPECT_TRUE(first.back().reached);
    EXPECT_TRUE(first.back().valid) << first.back().reason.value_or("");
    const Point d{3 * MM, -2 * MM};
    const auto moved = session_replay(cluster_board(d), d, mode);
    ASSERT_EQ(moved.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
      ASSERT_EQ(moved[i].tracks.size(), first[i].tracks.size()) << i;
      for (std::size_t t = 0; t < first[i].tracks.size(); ++t) {
        const auto& a = first[i].tracks[t].points;
        const auto& b = moved[i].tracks[t].points;
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
          EXPECT_NEAR(b[k][0] - a[k][0], 3.0, 1e-9);
          EXPECT_NEAR(b[k][1] - a[k][1], -2.0, 1e-9);
        }
      }
      EXPECT_EQ(moved[i].valid, first[i].valid);
      EXPECT_EQ(moved[i].length, first[i].length);
    }
  }
}

}  // namespace
}  // namespace kv_interactive::testing

namespace kv_interactive::testing {
namespace {

TEST(MovedRecords, WriteABlindViasLayerPairAndSkipShapesOfTheOtherKind) {
  HandBoard h = session_board();
  h.via({0, 0}, 600'000, 1, std::vector<CopperCode>{F});  // by hand: a via on F.Cu alone
  h.via({5 * MM, 0}, 600'000, 1);
  h.line(1, 200'000, {{0, 0}, {5 * MM, 0}});
  auto board = share(h);
  MovedItems moved;
  moved[{MovableRef::Kind::Via, 0}] = Point{MM, MM};
  moved[{MovableRef::Kind::Via, 1}] = Point{6 * MM, 0};
  moved[{MovableRef::Kind::Track, 0}] = Point{0, 0};  // the wrong kind: not written
  const MovedRecords r = moved_records(*board, moved);
  ASSERT_EQ(r.tracks.size(), 0u);
  ASSERT_EQ(r.vias.size(), 2u);
  EXPECT_EQ(kv_json::to_compact(r.vias[0]),
            "{\"id\":\"v0\",\"net\":\"N1\",\"at\":[1.0,1.0],\"drill\":0.3,\"diameter\":0.6,"
            "\"layers\":[\"F.Cu\",\"F.Cu\"]}");
  EXPECT_EQ(kv_json::to_compact(r.vias[1]).find("layers"), std::string::npos);
  const RouteCommit drag = commit_drag(*board, moved, "via `v0`");
  EXPECT_EQ(drag.summary, "Dragged via `v0`; 1 other item moved with it.");
}

}  // namespace
}  // namespace kv_interactive::testing

namespace kv_interactive::testing {
namespace {

TEST(Session, ARouteBesideAnOldConnectionReplacesIt) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  h.pad({10 * MM, 0}, MM, 1);
  h.line(1, 200'000, {{0, 0}, {0, 4 * MM}, {10 * MM, 4 * MM}, {10 * MM, 0}});
  auto s = started(share(h), at(0, 0));
  auto v = move_route_to(s, 10, 0);
  ASSERT_TRUE(v.has_value());
  // Both pads lie on one island already: nothing completes, the old track is replaced.
  EXPECT_FALSE(v->completes);
  EXPECT_EQ(v->replaces_tracks, (std::vector<std::string>{"t0"}));
  EXPECT_FALSE(v->goal.has_value());
  auto done = end_route(std::move(s));
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->completes);
  EXPECT_EQ(done->removed, 1u);
  EXPECT_EQ(done->summary, "Routed `N1` on F.Cu: 1 track (10 mm); removed 1 redundant track it "
                           "replaces.");
  EXPECT_NE(kv_json::to_compact(done->changes).find("\"removeTracks\":[\"t0\"]"),
            std::string::npos);
}

}  // namespace
}  // namespace kv_interactive::testing

namespace kv_interactive::testing {
namespace {

std::vector<std::string> shoved_ids(const RouteView& v) {
  std::vector<std::string> out;
  for (const MovedEntry& m : v.shoved) out.push_back(m.id);
  return out;
}

// The least distance in millimetres from a point to a polyline.
double distance_to(const std::vector<std::array<double, 2>>& path, double x, double y) {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const double ax = path[i][0], ay = path[i][1];
    const double dx = path[i + 1][0] - ax, dy = path[i + 1][1] - ay;
    const double l = dx * dx + dy * dy;
    const double t = l == 0 ? 0 : std::clamp(((x - ax) * dx + (y - ay) * dy) / l, 0.0, 1.0);
    best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
  }
  return best;
}

// Three pads of other nets crowd the straight line: the walk passes every one of them clear.
TEST(Scenario, WalksPastAThreePadCluster) {
  auto s = started(cluster_board({0, 0}), at(0, 0));
  auto v = move_route_to(s, 12, 0);
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->reached);
  EXPECT_TRUE(v->valid) << v->reason.value_or("");
  EXPECT_TRUE(v->collisions.empty());
  EXPECT_TRUE(v->completes);
  ASSERT_EQ(v->tracks.size(), 1u);
  const auto& path = v->tracks[0].points;
  EXPECT_GT(path.size(), 2u);  // not the straight line
  // Pad radius 0.75 + half the track 0.1 + clearance 0.2, less a rounding nanometre.
  for (const auto& [x, y] : {std::pair{5.0, 0.0}, {6.0, 1.2}, {7.0, -1.3}})
    EXPECT_GE(distance_to(path, x, y), 1.05 - 1e-6) << x << "," << y;
}

// A via with a track on each layer, both of its net: the via moves clear and both tracks
// keep their end on it.
TEST(Scenario, ShovesAViaAndTheTracksOnIt) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  h.via({5 * MM, 500'000}, 600'000, 2);
  h.line(2, 200'000, {{5 * MM, 500'000}, {5 * MM, 5 * MM}});
  h.line(2, 200'000, {{5 * MM, 500'000}, {5 * MM, 5 * MM}}, B);
  auto s = started(share(h), at(0, 0, Mode::Shove));
  auto v = move_route_to(s, 10, 0);
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->valid) << v->reason.value_or("");
  ASSERT_EQ(shoved_ids(*v), (std::vector<std::string>{"t0", "t1", "v0"}));
  const auto via = v->shoved[2].at;
  // Via radius 0.3 + half the track 0.1 + clearance 0.2 from the route along y = 0.
  EXPECT_GE(via[1], 0.6);
  EXPECT_LT(via[1], 0.61);
  for (std::size_t t = 0; t < 2; ++t) {
    ASSERT_EQ(v->shoved[t].points.size(), 2u);
    EXPECT_EQ(v->shoved[t].points[0], via) << t;
    EXPECT_EQ(v->shoved[t].points[1], (std::array<double, 2>{5, 5})) << t;
  }
  auto done = end_route(std::move(s));
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->moved, 3u);
}

// Three nested U-shaped tracks 0.42 mm apart above the route, their ends well away: the
// route pushes the first, which pushes the second, which pushes the third, each to a track
// and a clearance past the one below.
TEST(Scenario, ShovesAThreeGenerationChain) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  for (Coord g = 0; g < 3; ++g) {
    // 45-degree sides offset by 0.42 mm: the bottom's corners move in by 0.42 tan 22.5.
    const Coord y = 300'000 + g * 420'000, in = g * 173'970, rise = 3 * MM - y;
    h.line(static_cast<std::size_t>(2 + g % 2), 200'000,
           {{4 * MM + in - rise, 3 * MM}, {4 * MM + in, y}, {6 * MM - in, y},
            {6 * MM - in + rise, 3 * MM}});
  }
  auto s = started(share(h), at(0, 0, Mode::Shove));
  auto v = move_route_to(s, 10, 0);
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->valid) << v->reason.value_or("");
  ASSERT_EQ(shoved_ids(*v), (std::vector<std::string>{"t0", "t1", "t2"}));
  for (std::size_t g = 0; g < 3; ++g) {
    // The middle of each shoved track runs at 0.4 mm per generation, give or take a
    // rounding nanometre per push.
    const double d = distance_to(v->shoved[g].points, 5, 0);
    EXPECT_NEAR(d, 0.4 * static_cast<double>(g + 1), 1e-4) << g;
  }
}

// A locked via in the way is never moved: the shove goes around it, and the commit leaves
// it out.
TEST(Scenario, ALockedViaStays) {
  HandBoard h = session_board();
  h.pad({0, 0}, MM, 1);
  h.via({5 * MM, 300'000}, 600'000, 2);
  h.board.vias[0].locked = true;
  auto s = started(share(h), at(0, 0, Mode::Shove));
  auto v = move_route_to(s, 10, 0);
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->valid) << v->reason.value_or("");
  EXPECT_TRUE(v->reached);
  EXPECT_TRUE(v->shoved.empty());
  ASSERT_EQ(v->tracks.size(), 1u);
  EXPECT_GE(distance_to(v->tracks[0].points, 5, 0.3), 0.6 - 1e-6);
  auto done = end_route(std::move(s));
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->moved, 0u);
  EXPECT_EQ(kv_json::to_compact(done->changes).find("v0"), std::string::npos);
}

// A pair whose far pads sit the other way round: short of them it routes plainly; at them
// the sentence says so, the proposal stays invalid and the tracks are still proposed.
TEST(Scenario, APairArrivingCrossedSaysSo) {
  HandBoard h = session_board();
  h.board.nets[0].name = "D+";
  h.board.nets[1].name = "D-";
  h.pad({0, 0}, 500'000, 0);
  h.pad({1 * MM, 0}, 500'000, 1);
  h.pad({0, 10 * MM}, 500'000, 1);
  h.pad({1 * MM, 10 * MM}, 500'000, 0);
  StartOptions o = at(0, 0);
  o.pair = true;
  auto s = started(share(h), o);
  auto short_of = move_route_to(s, 0.5, 9);
  ASSERT_TRUE(short_of.has_value());
  EXPECT_TRUE(short_of->valid) << short_of->reason.value_or("");
  auto v = move_route_to(s, 0.5, 10);
  ASSERT_TRUE(v.has_value());
  EXPECT_FALSE(v->valid);
  EXPECT_EQ(v->reason, "`D+` and `D-` would arrive on each other's sides here: end where they "
                       "sit the other way round, or swap them over through vias.");
  EXPECT_EQ(v->tracks.size(), 1u);
  ASSERT_TRUE(v->pair.has_value());
  EXPECT_EQ(v->pair->tracks.size(), 1u);
  EXPECT_FALSE(fix_route(s).has_value());
}

}  // namespace
}  // namespace kv_interactive::testing
