// The finisher: its sentences, keys, orders and grids as tables; waypoint moves against a
// scripted session; and whole runs on prepared boards with a straight-line session, judged
// by rebuilding the answer's change on the caller's input.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "kv-board/build.hpp"
#include "kv-board/route_ids.hpp"
#include "kv-board/tests/hand_board.hpp"
#include "kv-interactive/finish.hpp"
#include "kv-interactive/walk.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/changes.hpp"
#include "route_ladder.hpp"

namespace kv_interactive {
namespace {

using kv_board::AnchorKind;
using kv_board::testing::HandBoard;
using kv_board::testing::MM;
using kv_board::testing::rect_polygon;

kv_json::Value parse(const char* text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : kv_json::Value{};
}

// ---- sentences ----

TEST(FinishText, TimeOutSentenceHasThreeForms) {
  EXPECT_EQ(time_out_sentence("it would leave x", "no room."),
            "Time ran out; the routes found it would leave x.");
  EXPECT_EQ(time_out_sentence(std::nullopt, "No room here"), "Time ran out; No room here");
  EXPECT_EQ(time_out_sentence(std::nullopt, std::nullopt),
            "Time ran out before a route was found.");
}

TEST(FinishText, SummaryFollowsTheCounts) {
  FinishResult r;
  EXPECT_EQ(finish_summary(r), "Nothing was left to connect.");
  r.finished.resize(3);
  r.added_tracks = 5;
  r.added_vias = 2;
  r.moved = 1;
  r.left_open.push_back({"SCL",
                         "pad 1 of U1",
                         "pad 2 of J1",
                         "No route fits on any layer, even through vias. Rip-up: nothing in its "
                         "way is the router's, so nothing could be taken up.",
                         {},
                         {}});
  EXPECT_EQ(finish_summary(r),
            "Finished 3 of 4 connections with 5 tracks, 2 vias and 1 item of other nets moved "
            "aside. Left open: `SCL` from pad 1 of U1 to pad 2 of J1 (No route fits on any "
            "layer, even through vias. Rip-up: nothing in its way is the router's, so nothing "
            "could be taken up).");
  // No finished connection: neither the "with" nor the taking-up clause.
  FinishResult none;
  none.rerouted.resize(1);
  none.left_open.resize(2, ConnectionReport{"A", "x", "y", "Late..", {}, {}});
  EXPECT_EQ(finish_summary(none),
            "Finished 0 of 2 connections. Left open: `A` from x to y (Late), and 1 more.");
  FinishResult one;
  one.finished.resize(1);
  one.added_tracks = 1;
  one.rerouted.resize(1);
  EXPECT_EQ(finish_summary(one),
            "Finished 1 of 1 connection with 1 track, 0 vias, taking up 1 connection of other "
            "nets to make room and routing it again.");
}

TEST(FinishText, PlanClauses) {
  const std::vector<Waypoint> one{{0, {0, 0}}};
  const std::vector<Waypoint> back{{0, {0, 0}}, {3, {1, 0}}, {3, {2, 0}}};
  const std::vector<Waypoint> three{{0, {0, 0}}, {1, {1, 0}}, {3, {2, 0}}};
  const std::vector<Waypoint> again{{0, {0, 0}}, {3, {1, 0}}, {0, {2, 0}}};
  EXPECT_EQ(plan_clause(one, true, 0), "on F.Cu");
  EXPECT_EQ(plan_clause(back, false, 3), "on F.Cu and B.Cu, through a via");
  EXPECT_EQ(plan_clause(three, true, 1),
            "on F.Cu, In1.Cu, B.Cu, through 2 vias, pushing 1 item of other nets aside");
  EXPECT_EQ(plan_clause(again, true, 2),
            "on F.Cu, B.Cu, F.Cu, through 2 vias, pushing 2 items of other nets aside");
}

// ---- findings, keys, reports ----

kv_board::DrcFinding finding(std::string id, kv_board::Severity s,
                             std::string_view rule = "clearance") {
  kv_board::DrcFinding f;
  f.id = std::move(id);
  f.severity = s;
  f.rule = rule;
  f.message = "m:" + f.id;
  return f;
}

TEST(FinishFindings, OnlyNewOrRisenFindingsCount) {
  using S = kv_board::Severity;
  const std::vector before{finding("a", S::warning), finding("b", S::error), finding("d", S::error),
                           finding("d", S::warning)};
  const std::vector after{finding("a", S::error),    // rise
                          finding("b", S::warning),  // fall
                          finding("c", S::info),     // info
                          finding("u", S::error, "unrouted"),
                          finding("d", S::error),    // the later "d" was a warning
                          finding("e", S::warning),  // new
                          finding("b", S::error)};   // same level
  std::vector<std::string> ids;
  for (const auto* f : new_drc_findings(before, after)) ids.push_back(f->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "d", "e"}));
}

TEST(FinishKeys, LineAndItsReverseShareAKey) {
  HandBoard h;
  RatsnestLine line{{AnchorKind::TrackStart, 0}, {AnchorKind::Via, 0}, 1, {5, -3}, {5, -7}};
  RatsnestLine reverse{line.to, line.from, 1, line.to_point, line.from_point};
  const ConnectionKey k = connection_key(h.board, line);
  EXPECT_EQ(k, connection_key(h.board, reverse));
  EXPECT_EQ(k.lower, (Point{5, -7}));
  RatsnestLine other = line;
  other.to_point = {6, -7};
  EXPECT_NE(k, connection_key(h.board, other));
  KeySet tried{k};
  EXPECT_FALSE(not_yet_tried(tried, h.board, reverse));
  EXPECT_TRUE(not_yet_tried(tried, h.board, other));
}

TEST(FinishKeys, ReportRoundsToMicrometresAndNamesEnds) {
  HandBoard h;
  h.line(1, 200'000, {{0, 0}, {MM, 0}});
  h.via({MM, 0}, 600'000, 1);
  h.done();
  RatsnestLine line{
      {AnchorKind::TrackStart, 0}, {AnchorKind::Via, 0}, 1, {1'234'567, -500}, {2'000'000, 0}};
  const ConnectionReport r = connection_report(h.board, line);
  EXPECT_EQ(r.net, "N1");
  EXPECT_EQ(r.from, "the end of track `t0`");
  EXPECT_EQ(r.to, "via `v0`");
  EXPECT_EQ(r.a, (std::pair{1.235, -0.001}));
  EXPECT_EQ(r.b, (std::pair{2.0, 0.0}));
  std::string s = "on F.Cu";
  append_pour_via_notes(s, {});
  EXPECT_EQ(s, "on F.Cu");
  const std::vector<std::string> nets{"GND", "GND"};
  append_pour_via_notes(s, nets);
  EXPECT_EQ(s,
            "on F.Cu, with a `GND` via to join a piece of its pour the route cut off, with a "
            "`GND` via to join a piece of its pour the route cut off");
}

// ---- reading a change back ----

kv_model::ResolvedTrack track(std::string id, std::string net, bool automatic = false) {
  kv_model::ResolvedTrack t;
  t.id = std::move(id);
  t.net = std::move(net);
  t.width = 0.2;
  t.path = {kv_model::ResolvedXy{0, 0}, kv_model::ResolvedXy{1, 0}};
  t.auto_routed = automatic;
  return t;
}

TEST(FinishApply, ChangesReadBackInPlaceThenRemovals) {
  BoardInput work;
  work.tracks = {track("t1", "A"), track("t3", "B"), track("t4", "C")};
  work.vias.resize(1);
  work.vias[0].id = "v1";
  const auto changes = parse(R"({"layout": {
      "tracks": [{"id": "t1", "net": "A", "layer": "B.Cu", "width": 0.3, "path": [[0, 0], [2, 0]]},
                 {"id": "n1", "net": "A", "layer": "F.Cu", "width": 0.2, "path": [[0, 0], [0, 1]]},
                 {"id": "n2", "net": "A", "layer": "F.Cu", "width": 0.2, "path": [[0, 0], [0, 1]]}],
      "vias": [{"id": "w1", "net": "A", "at": [1, 1], "drill": 0.3, "diameter": 0.6}],
      "removeTracks": [7, "t3", "n2"], "removeVias": ["nope"]}})");
  ASSERT_TRUE(apply_route_changes(changes, work, true).has_value());
  ASSERT_EQ(work.tracks.size(), 3u);
  EXPECT_EQ(work.tracks[0].id, "t1");  // replaced where it stood, its "auto" as read
  EXPECT_EQ(work.tracks[0].layer, kv_model::CopperLayer::Back);
  EXPECT_FALSE(work.tracks[0].auto_routed);
  EXPECT_EQ(work.tracks[1].id, "t4");
  EXPECT_EQ(work.tracks[2].id, "n1");
  EXPECT_TRUE(work.tracks[2].auto_routed);
  ASSERT_EQ(work.vias.size(), 2u);
  EXPECT_EQ(work.vias[1].at, (kv_model::ResolvedXy{1, 1}));
  EXPECT_TRUE(work.vias[1].auto_routed);
}

TEST(FinishApply, AnUnreadableTrackStopsBeforeTheVias) {
  BoardInput work;
  const auto changes = parse(R"({"layout": {
      "tracks": [{"id": "n1", "net": "A", "layer": "F.Cu", "width": "wide", "path": [[0, 0], [0, 1]]}],
      "vias": [{"id": "w1", "net": "A", "at": [1, 1], "drill": 0.3, "diameter": 0.6}]}})");
  auto r = apply_route_changes(changes, work, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("A route's changes didn't read back: ")) << r.error();
  EXPECT_TRUE(work.vias.empty());
  // No layout member at all changes nothing.
  EXPECT_TRUE(apply_route_changes(parse(R"({"other": 1})"), work, true).has_value());
  EXPECT_TRUE(apply_route_changes(parse("[1]"), work, true).has_value());
  EXPECT_TRUE(work.tracks.empty());
}

TEST(FinishApply, LayoutChangesListNewChangedAndRemovedInOrder) {
  BoardInput before;
  before.tracks = {track("t1", "A", true), track("t2", "B", true), track("t3", "C")};
  before.vias.resize(2);
  before.vias[0].id = "v1";
  before.vias[1].id = "v2";
  BoardInput after = before;
  after.tracks.erase(after.tracks.begin());  // t1 taken up
  after.tracks[0].width = 0.25;              // t2 changed
  after.tracks.push_back(track("n1", "A"));  // new, written automatic
  after.vias.erase(after.vias.begin() + 1);
  FinishResult counts;
  const kv_json::Value change = layout_changes(before, after, true, counts);
  const kv_json::Value* layout = change.find("layout");
  ASSERT_NE(layout, nullptr);
  const auto& object = layout->object();
  ASSERT_EQ(object.size(), 3u);
  EXPECT_EQ(object.at(0).key, "tracks");
  EXPECT_EQ(object.at(1).key, "removeTracks");
  EXPECT_EQ(object.at(2).key, "removeVias");
  const auto& written = *object.at(0).value.if_array();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(*written[0].find("id")->if_string(), "t2");
  EXPECT_EQ(*written[1].find("id")->if_string(), "n1");
  EXPECT_NE(written[1].find("auto"), nullptr);
  EXPECT_EQ(counts.added_tracks, 1u);
  EXPECT_EQ(counts.moved, 1u);
  EXPECT_EQ(counts.removed, 2u);
  FinishResult none;
  EXPECT_EQ(layout_changes(before, before, true, none).find("layout")->object().size(), 0u);
}

// ---- grids and orders ----

TEST(FinishStitch, GridSizesAndTies) {
  // 1 mm square: step 50,000, 23 × 23 points before the inside test, all inside but the
  // outermost ring.
  const kv_geom::Polygon mm = rect_polygon(0, 0, MM, MM);
  const auto inside = grid_points_inside(mm, {500'000, 500'000}, 50'000, -11, 11, 11);
  EXPECT_EQ(inside.size(), 19u * 19u);  // ±11 steps, of which ±10 land on the edge
  const auto sorted = stitch_grid_points(mm);
  EXPECT_EQ(sorted.size(), 19u * 19u);
  EXPECT_EQ(sorted.front(), (Point{500'000, 500'000}));
  // Manhattan ties keep grid order: smaller dx first, then smaller dy.
  EXPECT_EQ(sorted[1], (Point{450'000, 500'000}));
  EXPECT_EQ(sorted[2], (Point{500'000, 450'000}));
  EXPECT_EQ(sorted[3], (Point{500'000, 550'000}));
  EXPECT_EQ(sorted[4], (Point{550'000, 500'000}));
  // 0.2 mm: still a 50,000 nm step, 7 × 7 candidates, 3 × 3 strictly inside.
  const kv_geom::Polygon tiny = rect_polygon(0, 0, 200'000, 200'000);
  EXPECT_EQ(grid_points_inside(tiny, {100'000, 100'000}, 50'000, -3, 3, 3).size(), 9u);
  EXPECT_EQ(stitch_grid_points(tiny).size(), 9u);
}

TEST(FinishStitch, GridRunsColumnByColumn) {
  const kv_geom::Polygon box = rect_polygon(-10, -10, 10, 10);
  const auto points = grid_points_inside(box, {0, 0}, 5, -1, 1, 1);
  EXPECT_EQ(points,
            (std::vector<Point>{
                {-5, -5}, {-5, 0}, {-5, 5}, {0, -5}, {0, 0}, {0, 5}, {5, -5}, {5, 0}, {5, 5}}));
}

// A top GND pour cut in two by another net's track; the far piece reaches the bottom pour
// through a through-hole pad. The only way across is a via where the near top piece lies
// over the bottom pour: the centre of that overlap, 9.691356 to 15 mm, is 12.345678 mm.
TEST(FinishStitch, SpotsLieWhereTheCutPieceOverlapsTheOtherLayer) {
  using kv_board::B_CU;
  using kv_board::F_CU;
  HandBoard h;
  h.pad({5 * MM, 0}, MM, 0, {F_CU});
  h.pad({30 * MM, 0}, MM, 0, {F_CU, B_CU});
  h.line(1, 200'000, {{15'500'000, -5 * MM}, {15'500'000, 5 * MM}});
  h.done();
  BoardState state;
  state.board = std::make_shared<const BuiltBoard>(h.board);
  state.fills = kv_board::testing::fill_list(
      kv_board::testing::hand_fill(F_CU, 0,
                                   {rect_polygon(0, -3 * MM, 15 * MM, 3 * MM),
                                    rect_polygon(16 * MM, -3 * MM, 40 * MM, 3 * MM)}),
      kv_board::testing::hand_fill(B_CU, 0, {rect_polygon(9'691'356, -3 * MM, 40 * MM, 3 * MM)}));
  state.connectivity = kv_board::board_connectivity(*state.board, state.fill_list());
  ASSERT_EQ(state.connectivity.ratsnest.size(), 1u);
  const RatsnestLine& line = state.connectivity.ratsnest[0];
  EXPECT_EQ(stitch_spots(state, line, 600'000, 300'000),
            (std::vector<Point>{{12'345'678, 0}}));
  // Either way round, the same single overlap.
  RatsnestLine reversed = line;
  std::swap(reversed.from, reversed.to);
  EXPECT_EQ(stitch_spots(state, reversed, 600'000, 300'000),
            (std::vector<Point>{{12'345'678, 0}}));
  // A via too big for the overlap once it keeps its distance from the edges has no spot.
  EXPECT_TRUE(stitch_spots(state, line, 6 * MM, 3 * MM).empty());
}

TEST(FinishOrders, BlockersByCountThenBytes) {
  const std::map<std::string, std::uint64_t> tally{
      {"t9", 2}, {"t10", 2}, {"T1", 2}, {"a", 3}, {"b", 1}};
  EXPECT_EQ(blocker_ids(tally), (std::vector<std::string>{"a", "T1", "t10", "t9", "b"}));
}

TEST(FinishOrders, HemmedSitesGoLast) {
  // One escape path from (0, 0) to (1 mm, 0), half width 100,000; via 400,000, clearance
  // 100,000: the limit is 400,000 nm from the segment.
  const std::vector<EscapePath> paths{{{0, 0}, {MM, 0}, 100'000}};
  EXPECT_FALSE(is_hemmed(paths, {500'000, 400'000}, 400'000, 100'000));  // exactly at the limit
  EXPECT_TRUE(is_hemmed(paths, {500'000, 399'999}, 400'000, 100'000));
  EXPECT_TRUE(is_hemmed(paths, {1'399'999, 0}, 400'000, 100'000));  // past the end
  const std::vector<EscapePath> dot{{{0, 0}, {0, 0}, 0}};           // degenerate
  EXPECT_TRUE(is_hemmed(dot, {0, 299'999}, 400'000, 100'000));
  EXPECT_FALSE(is_hemmed(dot, {0, 300'000}, 400'000, 100'000));

  std::vector<Point> sites{{500'000, 100'000}, {5 * MM, 0}, {3 * MM, 0}, {-3 * MM, 0}};
  via_site_order(sites, {paths, 400'000, 100'000, {0, 0}, {6 * MM, 0}});
  // (3, 0) and (5, 0) both sum 6 mm and keep their order; (−3, 0) is longer; the hemmed
  // site, though shortest, comes last.
  EXPECT_EQ(sites,
            (std::vector<Point>{{5 * MM, 0}, {3 * MM, 0}, {-3 * MM, 0}, {500'000, 100'000}}));

  const std::vector<Point> first{{500'000, 100'000}, {2 * MM, 0}};
  const std::vector<Point> second{{2 * MM, 400'000}, {4 * MM, 0}};
  auto pairs = via_site_pairs(first, second, 400'000);  // (2,0)-(2,0.4) is exactly one diameter
  ASSERT_EQ(pairs.size(), 3u);
  via_pair_order(pairs, {paths, 400'000, 100'000, {0, 0}, {6 * MM, 0}});
  EXPECT_EQ(pairs.front(), (std::pair{Point{2 * MM, 0}, Point{4 * MM, 0}}));
  EXPECT_EQ(pairs.back().first, (Point{500'000, 100'000}));
  EXPECT_TRUE(via_site_pairs({}, second, 1).empty());
}

// ---- ends ----

struct Qfn {
  HandBoard h{{0, 3}, 3};
  std::size_t centre = 0, right = 0, lone = 0;
  Qfn() {
    auto& b = h.board;
    // The first component: a 4 × 4 mm box with eight edge pads at 0.5 mm pitch and an exposed pad.
    b.outline.polygons = b.area;
    b.parts[0].bounds = {-2 * MM, -2 * MM, 2 * MM, 2 * MM};
    for (int i = 0; i < 4; ++i) h.pad({-750'000 + i * 500'000, -1'800'000}, 250'000, 1);
    for (int i = 0; i < 3; ++i) h.pad({-500'000 + i * 500'000, 1'800'000}, 250'000, 1);
    right = h.pad({2'100'000, 0}, 250'000, 1);  // sticks out of the box
    h.pad({1'800'000, 500'000}, 250'000, 1);
    centre = h.pad({0, 0}, 2 * MM, 0);
    b.parts[0].pads = {0, b.pads.size()};
    // The second component: six pads, close together.
    kv_board::BoardPart six;
    six.bounds = {10 * MM, 0, 14 * MM, 2 * MM};
    b.parts.push_back(six);
    const std::size_t first = b.pads.size();
    for (int i = 0; i < 6; ++i) h.pad({10 * MM + i * 500'000, 1 * MM}, 250'000, 2);
    for (std::size_t p = first; p < b.pads.size(); ++p) b.pads[p].part = 1;
    b.parts[1].pads = {first, b.pads.size()};
    lone = first;
    h.via({20 * MM, 20 * MM}, 600'000, 2);
    h.done();
  }
};

TEST(FinishEnds, EscapePointsOfFinePitchPads) {
  Qfn q;
  const auto& b = q.h.board;
  EXPECT_EQ(escape_point(b, {AnchorKind::Pad, q.centre}, 300'000), std::nullopt);
  EXPECT_EQ(escape_point(b, {AnchorKind::Pad, q.lone}, 300'000), std::nullopt);
  EXPECT_EQ(escape_point(b, {AnchorKind::Via, 0}, 300'000), std::nullopt);
  // Bottom row: below the box's bottom edge by the distance.
  EXPECT_EQ(escape_point(b, {AnchorKind::Pad, 0}, 300'000), (Point{-750'000, -2'300'000}));
  // Outside the box on the right: D is negative, the point still lies 0.3 mm past the edge;
  // the pad inside the box beside it escapes to the same x.
  EXPECT_EQ(escape_point(b, {AnchorKind::Pad, q.right}, 300'000), (Point{2'300'000, 0}));
  EXPECT_EQ(escape_point(b, {AnchorKind::Pad, q.right + 1}, 300'000), (Point{2'300'000, 500'000}));
  RatsnestLine line{{AnchorKind::Pad, 0}, {AnchorKind::Pad, q.lone}, 1, {}, {}};
  q.h.board.classes[0].width = 400'000;
  q.h.board.recommended.track_width = 100'000;
  EXPECT_EQ(route_width(q.h.board, line), 250'000);  // narrowed to the escape pad
  q.h.board.recommended.track_width = 300'000;
  EXPECT_EQ(route_width(q.h.board, line), 300'000);  // never below the board's width
}

TEST(FinishEnds, DirectionsAndSites) {
  Qfn q;
  const auto& b = q.h.board;
  // The exposed pad sits on the box centre: it leaves towards the other end.
  const EndInfo centre = end_info(b, {AnchorKind::Pad, q.centre}, {0, 0}, {0, 5 * MM}, 0);
  EXPECT_EQ(centre.direction, (std::pair{0.0, 1.0}));
  EXPECT_EQ(centre.layers, (std::vector<CopperCode>{0}));
  const EndInfo same = end_info(b, {AnchorKind::Via, 0}, {0, 0}, {0, 0}, 0);
  EXPECT_EQ(same.direction, (std::pair{1.0, 0.0}));
  // Around the exposed pad: 42 sites inside the 100 mm board; near its edge fewer.
  EXPECT_EQ(via_sites(b, centre, 600'000, 200'000, {}).size(), 42u);
  EndInfo edge = centre;
  edge.at = {49 * MM, 0};
  edge.direction = {1.0, 0.0};
  const auto near = via_sites(b, edge, 600'000, 200'000, {});
  EXPECT_LT(near.size(), 42u);
  EXPECT_GT(near.size(), 0u);
  for (const Point& p : near) {
    EXPECT_EQ(p.x % 10'000, 0);
    EXPECT_TRUE(kv_geom::rings_contain_point(b.outline.polygons, p));
  }
}

TEST(FinishEnds, FinePitchEndsAreEnteredThroughTheirEscapePoint) {
  EndInfo end;
  end.at = {0, 0};
  end.escape = Point{0, -500'000};
  end.layers = {0};
  EXPECT_EQ(end_targets(end, 0), (std::vector<Waypoint>{{0, {0, -500'000}}, {0, {0, 0}}}));
  EXPECT_EQ(end_targets(end, 3), (std::vector<Waypoint>{{3, {0, 0}}}));
  end.layers = {0, 3};  // a through pad leaves on either layer: no escape leg
  EXPECT_EQ(end_targets(end, 0), (std::vector<Waypoint>{{0, {0, 0}}}));
}

// ---- a scripted session ----

class ScriptedSession final : public FinishSession {
 public:
  std::deque<std::expected<SessionReply, std::string>> moves;
  std::deque<SessionReply> toggles;
  std::vector<std::string> log;
  std::vector<std::size_t> blockers{4, 9};
  SessionMode mode = SessionMode::walkaround;

  void set_mode(SessionMode m) override { mode = m; }
  std::expected<SessionReply, std::string> move_to(double x, double y) override {
    log.push_back((mode == SessionMode::shove ? "shove " : "walk ") + std::to_string(x) + "," +
                  std::to_string(y));
    auto r = moves.front();
    moves.pop_front();
    return r;
  }
  SessionReply toggle_posture() override {
    log.push_back("toggle");
    auto r = toggles.front();
    toggles.pop_front();
    return r;
  }
  void turn_posture() override { log.push_back("turn"); }
  std::vector<std::size_t> blocking_tracks() const override { return blockers; }
  std::expected<void, std::string> place_via(CopperCode) override { return {}; }
  std::expected<void, std::string> fix_route() override { return {}; }
  bool undo_fix() override { return false; }
  std::optional<Point> last_point() const override { return std::nullopt; }
  std::size_t via_room(Point, std::size_t) override { return 0; }
  std::expected<SessionCommit, std::string> end_route() override { return SessionCommit{}; }
};

SessionReply reply(bool valid, bool reached, bool completes, std::optional<std::string> why = {}) {
  return {valid, reached, completes, std::move(why)};
}

TEST(FinishWaypoint, MovesComeWalkaroundThenShove) {
  const auto later = FinishClock::now() + std::chrono::hours(1);
  const auto past = FinishClock::now() - std::chrono::seconds(1);
  struct Case {
    const char* name;
    std::vector<SessionReply> moves;
    std::vector<SessionReply> toggles;
    bool must_complete;
    std::uint8_t shove;
    bool expired;
    int accepted;  // -1 blocked, 0 walkaround, 1 shove
    std::size_t calls;
    SessionMode mode_after;
  };
  const std::vector<Case> cases{
      {"first completes",
       {reply(true, true, true)},
       {},
       true,
       1,
       false,
       0,
       1,
       SessionMode::walkaround},
      {"reached, not last",
       {reply(true, true, false)},
       {},
       false,
       1,
       false,
       0,
       1,
       SessionMode::walkaround},
      {"reached, last: other posture",
       {reply(true, true, false, "why")},
       {reply(true, true, true)},
       true,
       0,
       false,
       0,
       2,
       SessionMode::walkaround},
      {"no shove allowed",
       {reply(false, false, false, "first")},
       {reply(false, false, false, "second")},
       true,
       0,
       false,
       -1,
       2,
       SessionMode::walkaround},
      {"shove wins",
       {reply(false, false, false), reply(true, true, true)},
       {reply(false, false, false)},
       true,
       1,
       false,
       1,
       3,
       SessionMode::shove},
      {"time gone",
       {reply(false, false, false, "late")},
       {},
       true,
       1,
       true,
       -1,
       1,
       SessionMode::walkaround},
      {"all four",
       {reply(false, false, false), reply(false, false, false, "shoved")},
       {reply(false, false, false, "p"), reply(false, false, false)},
       true,
       1,
       false,
       -1,
       4,
       SessionMode::walkaround},
  };
  for (const Case& c : cases) {
    ScriptedSession s;
    for (const auto& m : c.moves) s.moves.push_back(m);
    s.toggles.assign(c.toggles.begin(), c.toggles.end());
    auto out = reach_waypoint(later, c.must_complete, {1'234'567, -500}, c.shove,
                              c.expired ? past : later, s);
    EXPECT_EQ(s.log.size(), c.calls) << c.name;
    EXPECT_EQ(s.mode, c.mode_after) << c.name;
    EXPECT_EQ(s.log.front(), "walk 1.235000,-0.001000") << c.name;
    if (c.accepted < 0) {
      auto* b = std::get_if<WaypointBlocked>(&out);
      ASSERT_NE(b, nullptr) << c.name;
      EXPECT_EQ(b->tracks, (std::vector<std::size_t>{4, 9})) << c.name;
      // The first reply's reason, even when it had none.
      EXPECT_EQ(b->reason, c.moves.front().reason) << c.name;
    } else {
      auto* a = std::get_if<WaypointAccepted>(&out);
      ASSERT_NE(a, nullptr) << c.name;
      EXPECT_EQ(a->by_shove, c.accepted == 1) << c.name;
    }
  }
  // The order of all four: walkaround P, walkaround P′, shove P′, shove P.
  ScriptedSession s;
  s.moves = {reply(false, false, false), reply(false, false, false)};
  s.toggles = {reply(false, false, false), reply(false, false, false)};
  reach_waypoint(later, true, {0, 0}, 1, later, s);
  EXPECT_EQ(s.log, (std::vector<std::string>{"walk 0.000000,0.000000", "toggle",
                                             "shove 0.000000,0.000000", "toggle"}));
  // When a reached reply of the last try would not be kept, that try is left out and only
  // its posture turned: the answer is the first blocked one. Every earlier try still runs,
  // and one of them may still be accepted.
  const struct {
    std::vector<SessionReply> moves;
    std::uint8_t shove;
    std::vector<std::string> log;
    int accepted;  // -1 blocked, 0 walkaround, 1 shove
  } unkept[] = {
      {{reply(false, false, false, "first"), reply(false, false, false)},
       1,
       {"walk 0.000000,0.000000", "toggle", "shove 0.000000,0.000000", "turn"},
       -1},
      {{reply(false, false, false), reply(true, true, false)},
       1,
       {"walk 0.000000,0.000000", "toggle", "shove 0.000000,0.000000"},
       1},
      {{reply(false, false, false, "first")}, 0, {"walk 0.000000,0.000000", "toggle"}, -1},
  };
  for (const auto& c : unkept) {
    ScriptedSession u;
    u.moves.assign(c.moves.begin(), c.moves.end());
    u.toggles = {reply(true, true, false), reply(true, true, false)};
    u.toggles.front() = reply(false, false, false);
    auto out = reach_waypoint(later, false, {0, 0}, c.shove, later, u, true);
    EXPECT_EQ(u.log, c.log);
    EXPECT_EQ(u.mode, c.accepted == 1 ? SessionMode::shove : SessionMode::walkaround);
    if (c.accepted < 0) {
      ASSERT_TRUE(std::holds_alternative<WaypointBlocked>(out));
      EXPECT_EQ(std::get<WaypointBlocked>(out).reason, "first");
    } else {
      ASSERT_TRUE(std::holds_alternative<WaypointAccepted>(out));
      EXPECT_EQ(std::get<WaypointAccepted>(out).by_shove, c.accepted == 1);
    }
  }
  // A refused move is the error at once.
  ScriptedSession refused;
  refused.moves = {std::unexpected(std::string("not a length"))};
  auto err = reach_waypoint(later, true, {0, 0}, 1, later, refused);
  ASSERT_TRUE(std::holds_alternative<WaypointError>(err));
  EXPECT_EQ(std::get<WaypointError>(err).message, "not a length");
  // The thread's step deadline comes back.
  EXPECT_FALSE(step_deadline.has_value());
}

}  // namespace
}  // namespace kv_interactive

namespace kv_interactive {
namespace {

// ---- whole runs ----

struct Judged {
  BoardState before;
  BoardState after;
};

// The answer's change applied to the caller's input, rebuilt and checked in full.
Judged judge(const BoardInput& input, const FinishResult& result) {
  kv_board::FillCache cache;
  auto before = refresh_board(input, kv_board::EmptyDrawings{}, cache, nullptr);
  EXPECT_TRUE(before.has_value());
  BoardInput work = input;
  EXPECT_TRUE(apply_route_changes(result.changes, work, true).has_value());
  kv_board::FillCache fresh;
  auto after = refresh_board(work, kv_board::EmptyDrawings{}, fresh, nullptr);
  EXPECT_TRUE(after.has_value());
  EXPECT_TRUE(kv_model::parse_changes(result.changes).has_value());
  if (!before || !after) return {};
  for (const auto* f : new_drc_findings(before->report.findings, after->report.findings)) {
    ADD_FAILURE() << "new finding " << f->id << ": " << f->message;
  }
  // Each report names its connection by the net and the two ends in whole µm.
  const auto keyed = [](const KeySet& keys, const ConnectionReport& r) {
    const auto mm = [](Point p) {
      return std::pair{std::round(p.x / 1000.0) / 1000.0, std::round(p.y / 1000.0) / 1000.0};
    };
    return std::ranges::any_of(keys, [&](const ConnectionKey& k) {
      return k.net == r.net && ((mm(k.lower) == r.a && mm(k.upper) == r.b) ||
                                (mm(k.lower) == r.b && mm(k.upper) == r.a));
    });
  };
  const KeySet open = open_connection_keys(after->connectivity.ratsnest, *after->board);
  const KeySet was = open_connection_keys(before->connectivity.ratsnest, *before->board);
  for (const ConnectionReport& r : result.finished) {
    EXPECT_TRUE(keyed(was, r)) << r.net << " " << r.from;
    EXPECT_FALSE(keyed(open, r)) << r.net << " " << r.from;
  }
  for (const ConnectionReport& r : result.left_open) EXPECT_TRUE(keyed(open, r)) << r.net;
  // Every new item is automatic; every removed one was.
  const TextSet old_tracks = layout_item_ids(std::span(input.tracks));
  for (const auto& t : work.tracks) {
    if (!old_tracks.contains(t.id)) {
      EXPECT_TRUE(t.auto_routed) << t.id;
    }
  }
  for (const auto& t : input.tracks) {
    if (!layout_item_ids(std::span(work.tracks)).contains(t.id)) {
      EXPECT_TRUE(t.auto_routed && !t.locked) << t.id;
    }
  }
  const TextSet kept_vias = layout_item_ids(std::span(work.vias));
  for (const auto& v : input.vias) {
    if (!kept_vias.contains(v.id)) {
      EXPECT_TRUE(v.auto_routed && !v.locked) << v.id;
    }
  }
  return {std::move(*before), std::move(*after)};
}

FinishRequest long_request() {
  FinishRequest r;
  r.seconds = 3600;
  return r;
}

TEST(FinishRun, ZeroBudgetAndEarlyCancelBuildNothing) {
  BoardInput nothing;  // would not even build
  std::atomic<bool> cancel{false};
  FinishRequest request;
  request.seconds = 0;
  auto r = finish_connections(nothing, kv_board::EmptyDrawings{}, request, cancel);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->summary, "There was no time to try anything.");
  EXPECT_EQ(kv_json::to_json_text(r->changes), R"({"layout":{}})");
  cancel = true;
  r = finish_connections(nothing, kv_board::EmptyDrawings{}, long_request(), cancel);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->summary, "It was stopped before it started.");
  // Without either, the first refresh runs and its failure is the run's error.
  cancel = false;
  EXPECT_FALSE(finish_connections(nothing, kv_board::EmptyDrawings{}, long_request(), cancel));
}

TEST(FinishRun, ChannelConnectionsAreFinished) {
  auto input = kv_route_ladder::channel_kernel_input(3, 2, 1);
  ASSERT_TRUE(input.has_value()) << input.error();
  std::atomic<bool> cancel{false};
  auto r = finish_connections(*input, kv_board::EmptyDrawings{}, long_request(), cancel);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->finished.size() + r->left_open.size(), 3u) << r->summary;
  EXPECT_GT(r->finished.size(), 0u) << r->summary;
  EXPECT_EQ(r->added_tracks > 0, true) << r->summary;
  for (const auto& f : r->finished) EXPECT_FALSE(f.note.empty());
  judge(*input, *r);
  // A second run agrees but for the time it took.
  auto again = finish_connections(*input, kv_board::EmptyDrawings{}, long_request(), cancel);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->summary, r->summary);
  EXPECT_EQ(again->changes, r->changes);
}

// A pad ringed by another net's track: taken up when the ring is the router's, left alone
// when it is locked or the user's.
TEST(FinishRun, RouterTrackInTheWayIsTakenUp) {
  auto input = kv_route_ladder::boxed_in_l0(true, false);
  ASSERT_TRUE(input.has_value());
  std::atomic<bool> cancel{false};
  FinishRequest request = long_request();
  request.nets = {"N6"};
  auto r = finish_connections(*input, kv_board::EmptyDrawings{}, request, cancel);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The judge comes first: a change that keeps the ring must fail on the rebuilt board
  // itself, whatever the direct checks below say.
  const Judged judged = judge(*input, *r);
  if (judged.after.board) {
    EXPECT_FALSE(std::ranges::any_of(judged.after.board->tracks,
                                     [](const auto& t) { return t.id == "ring"; }));
  }
  EXPECT_TRUE(r->left_open.empty()) << r->summary;
  EXPECT_TRUE(std::ranges::any_of(r->finished, [](const ConnectionReport& f) {
    return f.net == "N6" && f.note.ends_with(", after taking up track `ring` in its way");
  })) << r->summary;
  EXPECT_FALSE(r->rerouted.empty());
  EXPECT_TRUE(r->summary.contains("taking up")) << r->summary;
  const kv_json::Value* removed = r->changes.find("layout")->find("removeTracks");
  EXPECT_NE(removed, nullptr);
  if (removed) {
    EXPECT_EQ(kv_json::to_json_text(*removed), R"(["ring"])");
  }
  EXPECT_GE(r->removed, 1u);
}

TEST(FinishRun, LockedOrDrawnTrackInTheWayStays) {
  for (auto [automatic, locked] : {std::pair{true, true}, std::pair{false, false}}) {
    auto input = kv_route_ladder::boxed_in_l0(automatic, locked);
    ASSERT_TRUE(input.has_value());
    std::atomic<bool> cancel{false};
    FinishRequest request = long_request();
    request.nets = {"N6"};
    auto r = finish_connections(*input, kv_board::EmptyDrawings{}, request, cancel);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->left_open.size(), 1u) << r->summary;
    EXPECT_TRUE(r->left_open[0].note.ends_with(
        ". Rip-up: nothing in its way is the router's, so nothing could be taken up."))
        << r->left_open[0].note;
    EXPECT_EQ(r->changes.find("layout")->find("removeTracks"), nullptr);
    EXPECT_TRUE(r->summary.contains(" Left open: `N6` from ")) << r->summary;
    judge(*input, *r);
  }
}

TEST(FinishRun, UsbPairIsFinishedCoupled) {
  auto input = kv_route_ladder::ladder_input(kv_route_ladder::Rung::L3, 1);
  ASSERT_TRUE(input.has_value());
  std::atomic<bool> cancel{false};
  FinishRequest request = long_request();
  request.nets = {"USB_DP", "USB_DM"};
  auto r = finish_connections(*input, kv_board::EmptyDrawings{}, request, cancel);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->finished.size(), 2u) << r->summary;
  for (const ConnectionReport& f : r->finished) {
    EXPECT_TRUE(f.note.starts_with("as the pair `USB_D")) << f.note;
  }
  EXPECT_EQ(r->finished[0].note, r->finished[1].note);
  EXPECT_EQ(r->added_tracks, 2u);
  judge(*input, *r);
}

// With its partner left out of the nets, a pair half is routed alone at the pair's width
// and says so.
TEST(FinishRun, PairHalfAloneGetsThePairClause) {
  auto input = kv_route_ladder::ladder_input(kv_route_ladder::Rung::L3, 1);
  ASSERT_TRUE(input.has_value());
  std::atomic<bool> cancel{false};
  FinishRequest request = long_request();
  request.nets = {"USB_DP"};
  auto r = finish_connections(*input, kv_board::EmptyDrawings{}, request, cancel);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->finished.size(), 1u) << r->summary;
  EXPECT_TRUE(r->finished[0].note.ends_with(
      ", as a single track at the pair's width (it's half of a differential pair; the Route "
      "tool's Pair routes the two coupled)"))
      << r->finished[0].note;
  judge(*input, *r);
}

// A 2-layer board with a GND pour: every connection finished, some through vias, the same
// answer on one pool thread and on sixteen.
TEST(FinishRun, PouredBoardIsFinishedTheSameOnAnyPool) {
  auto input = kv_route_ladder::ladder_input(kv_route_ladder::Rung::L1, 1);
  ASSERT_TRUE(input.has_value());
  std::atomic<bool> cancel{false};
  std::vector<FinishResult> runs;
  for (int threads : {1, 16}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    auto r = finish_connections(*input, kv_board::EmptyDrawings{}, long_request(), cancel);
    ASSERT_TRUE(r.has_value()) << r.error();
    runs.push_back(std::move(*r));
  }
  const FinishResult& r = runs[0];
  EXPECT_TRUE(r.left_open.empty()) << r.summary;
  EXPECT_GT(r.finished.size(), 10u);
  EXPECT_GT(r.added_vias, 0u) << r.summary;
  EXPECT_TRUE(std::ranges::any_of(r.finished, [](const ConnectionReport& f) {
    return f.note.contains("through a via") || f.note.contains("vias");
  }));
  EXPECT_EQ(runs[1].summary, r.summary);
  EXPECT_EQ(runs[1].changes, r.changes);
  EXPECT_EQ(runs[1].finished, r.finished);
  judge(*input, r);
}

// The GND pour on both layers: a route that cuts the top pour in two gets a stitch via of
// GND, kept with the route and named in its note.
TEST(FinishRun, RouteCuttingAPourGetsAStitchVia) {
  auto input = kv_route_ladder::ladder_input(kv_route_ladder::Rung::L1, 1);
  ASSERT_TRUE(input.has_value());
  for (auto& z : input->zones)
    z.layers = {kv_model::CopperLayer::Front, kv_model::CopperLayer::Back};
  std::atomic<bool> cancel{false};
  auto r = finish_connections(*input, kv_board::EmptyDrawings{}, long_request(), cancel);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(std::ranges::any_of(r->finished, [](const ConnectionReport& f) {
    return f.note.contains(", with a `GND` via to join a piece of its pour the route cut off");
  })) << r->summary;
  const kv_json::Value* vias = r->changes.find("layout")->find("vias");
  ASSERT_NE(vias, nullptr);
  EXPECT_TRUE(std::ranges::any_of(*vias->if_array(), [](const kv_json::Value& v) {
    return *v.find("net")->if_string() == "GND" && v.find("auto") != nullptr;
  }));
  // Stitch vias take "v" ids past the board's and stand on whole micrometres.
  const TextSet before = layout_item_ids(std::span(input->vias));
  for (const kv_json::Value& v : *vias->if_array()) {
    const std::string& id = *v.find("id")->if_string();
    if (*v.find("net")->if_string() != "GND") continue;
    EXPECT_TRUE(id.starts_with("v") && !before.contains(id)) << id;
    for (const kv_json::Value& c : *v.find("at")->if_array()) {
      const double um = c.number_as_f64() * 1000.0;
      EXPECT_EQ(um, std::round(um)) << id;
    }
  }
  judge(*input, *r);
}

// Pads of a TQFP-32 are left and entered through their escape points, straight out of the
// body first.
TEST(FinishRun, FinePitchPadsAreReachedThroughTheirEscapePoints) {
  auto input = kv_route_ladder::ladder_input(kv_route_ladder::Rung::L2, 1);
  ASSERT_TRUE(input.has_value());
  kv_board::FillCache cache;
  auto st = refresh_board(*input, kv_board::EmptyDrawings{}, cache, nullptr);
  ASSERT_TRUE(st.has_value());
  const BuiltBoard& b = *st->board;
  std::map<std::string, Point> escapes;  // net to its fine-pitch end's escape point
  for (const auto& line : st->connectivity.ratsnest) {
    const auto& cls = b.classes.at(b.nets.at(line.net).net_class);
    const Coord distance = std::max(b.recommended.clearance, cls.clearance.value_or(0)) + cls.width;
    for (auto end : {line.from, line.to}) {
      if (end.kind != AnchorKind::Pad || escapes.size() >= 3) continue;
      if (auto e = escape_point(b, end, distance)) escapes.emplace(b.nets[line.net].name, *e);
    }
  }
  ASSERT_EQ(escapes.size(), 3u);
  std::atomic<bool> cancel{false};
  FinishRequest request = long_request();
  for (const auto& [net, at] : escapes) request.nets.push_back(net);
  auto r = finish_connections(*input, kv_board::EmptyDrawings{}, request, cancel);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->finished.size(), 3u) << r->summary;
  const kv_json::Value* tracks = r->changes.find("layout")->find("tracks");
  ASSERT_NE(tracks, nullptr);
  for (const auto& [net, at] : escapes) {
    const kv_json::Value expected(
        kv_json::Array{kv_json::Value(at.x / 1e6), kv_json::Value(at.y / 1e6)});
    const bool through = std::ranges::any_of(*tracks->if_array(), [&](const kv_json::Value& t) {
      if (*t.find("net")->if_string() != net) return false;
      return std::ranges::any_of(*t.find("path")->if_array(),
                                 [&](const kv_json::Value& p) { return p == expected; });
    });
    EXPECT_TRUE(through) << net << " misses " << at.x << ", " << at.y;
  }
  judge(*input, *r);
}

TEST(FinishRun, OnlyTheListedNetsAreTried) {
  auto input = kv_route_ladder::channel_kernel_input(3, 2, 1);
  ASSERT_TRUE(input.has_value());
  std::atomic<bool> cancel{false};
  FinishRequest request = long_request();
  request.nets = {"no such net"};
  auto r = finish_connections(*input, kv_board::EmptyDrawings{}, request, cancel);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->summary, "Nothing was left to connect.");
  EXPECT_EQ(kv_json::to_json_text(r->changes), R"({"layout":{}})");
}

}  // namespace
}  // namespace kv_interactive

namespace kv_interactive {
namespace {

// ---- the route check on a built board ----

struct Channel {
  BoardInput input;
  BoardState state;
  kv_board::FillCache cache;
  FinishContext context;
  explicit Channel(std::uint32_t pads = 1) {
    auto made = kv_route_ladder::channel_kernel_input(pads, 2, 1);
    EXPECT_TRUE(made.has_value());
    input = std::move(*made);
    auto s = refresh_board(input, kv_board::EmptyDrawings{}, cache, nullptr);
    EXPECT_TRUE(s.has_value());
    state = std::move(*s);
    context.drawings = &drawings;
    context.cache = &cache;
  }
  // A straight track between the open connection's ends, as a change.
  kv_json::Value straight(double width = 0.25, const char* id = "n1") const {
    const RatsnestLine& line = state.connectivity.ratsnest.at(0);
    const auto mm = [](Coord v) { return static_cast<double>(v) / 1e6; };
    kv_json::Object track;
    track.insert("id", kv_json::Value(id));
    track.insert("net", kv_json::Value(state.board->nets.at(line.net).name));
    track.insert("layer", kv_json::Value("F.Cu"));
    track.insert("width", kv_json::Value(width));
    kv_json::Array path;
    for (Point p : {line.from_point, line.to_point}) {
      path.emplace_back(kv_json::Array{kv_json::Value(mm(p.x)), kv_json::Value(mm(p.y))});
    }
    track.insert("path", kv_json::Value(std::move(path)));
    kv_json::Object layout;
    layout.insert("tracks", kv_json::Value(kv_json::Array{kv_json::Value(std::move(track))}));
    kv_json::Object change;
    change.insert("layout", kv_json::Value(std::move(layout)));
    return kv_json::Value(std::move(change));
  }
  TryLimits limits(const std::atomic<bool>* cancel) const {
    return {cancel, FinishClock::now() + std::chrono::hours(1)};
  }
  kv_board::EmptyDrawings drawings;
};

std::string rejection(const RouteCheck& check) {
  if (auto* r = std::get_if<CheckRejected>(&check)) return r->reason;
  if (auto* f = std::get_if<CheckFailed>(&check)) return "failed: " + f->error;
  return "accepted";
}

TEST(FinishCheck, VerdictsOnABuiltBoard) {
  Channel c;
  const std::uint64_t open = c.state.connectivity.unrouted_count();
  ASSERT_GE(open, 1u);
  const std::atomic<bool> go{false}, stop{true};
  using std::chrono::milliseconds;
  EXPECT_EQ(rejection(check_route_changes(parse(R"({"layout": {}})"), c.input, c.state, 1,
                                          c.context, c.limits(&go), milliseconds(1))),
            "it didn't join the two islands once rebuilt");
  EXPECT_EQ(rejection(check_route_changes(c.straight(), c.input, c.state, 1, c.context,
                                          c.limits(&stop), milliseconds(1))),
            "there was no time left to check it");
  // A zero reserve never rejects, cancelled or not.
  auto accepted = check_route_changes(c.straight(), c.input, c.state, 1, c.context, c.limits(&stop),
                                      milliseconds(0));
  ASSERT_TRUE(std::holds_alternative<CheckAccepted>(accepted)) << rejection(accepted);
  const auto& ok = std::get<CheckAccepted>(accepted);
  EXPECT_TRUE(ok.stitched.empty());
  EXPECT_EQ(ok.state.connectivity.unrouted_count(), open - 1);
  ASSERT_EQ(ok.input.tracks.size(), c.input.tracks.size() + 1);
  EXPECT_TRUE(ok.input.tracks.back().auto_routed);  // the request's flag, not the change's
  // A pair's check wants two connections closed.
  EXPECT_TRUE(rejection(check_route_changes(c.straight(), c.input, c.state, 2, c.context,
                                            c.limits(&go), milliseconds(0)))
                  .starts_with("it didn't join"));
  // A track too wide for the pads' spacing brings a new finding.
  Channel two(2);
  const std::string wide = rejection(check_route_changes(
      two.straight(5.0), two.input, two.state, 1, two.context, two.limits(&go), milliseconds(0)));
  EXPECT_TRUE(wide.starts_with("the route found would fail DRC: ")) << wide;

  EXPECT_TRUE(
      rejection(check_route_changes(parse(R"({"layout": {"tracks": [{"id": 1}]}})"), c.input,
                                    c.state, 1, c.context, c.limits(&go), milliseconds(0)))
          .starts_with("failed: A route's changes didn't read back: "));
}

// Two pours, C1 on the left half and C2 on the right, each on both layers and each joining
// its top and bottom pads. Tracks of the other net cut each pour on the top layer above the
// middle and on the bottom layer below it, so each pour falls into an upper and a lower
// island that overlap, across the layers, in a strip about the middle (C1's cut at
// 1.691356 mm puts its strip's centre off the micrometre grid). One stitch via per
// net joins them again, and the two take the next free "v" ids in turn.
TEST(FinishStitch, EachCutPourGetsTheNextViaId) {
  Channel c(2);
  BoardInput& in = c.input;
  in.pin_nets[{"top", "1"}] = "C1";
  in.pin_nets[{"bottom", "1"}] = "C1";
  in.pin_nets[{"top", "2"}] = "C2";
  in.pin_nets[{"bottom", "2"}] = "C2";
  const auto zone = [&](const char* id, const char* net, double x) {
    kv_model::ResolvedZone z;
    z.id = id;
    z.net = net;
    z.layers = {kv_model::CopperLayer::Front, kv_model::CopperLayer::Back};
    z.outline = kv_model::ResolvedRectArea{{x, 0}, {7.2, 19.6}, std::nullopt, 0};
    in.zones.push_back(std::move(z));
  };
  kv_board::FillCache cache;
  const auto first = refresh_board(in, kv_board::EmptyDrawings{}, cache, nullptr);
  ASSERT_TRUE(first.has_value()) << first.error();
  const bool one_left = std::ranges::any_of(first->board->pads, [&](const auto& pad) {
    return pad.net && first->board->nets[*pad.net].name == "C1" && pad.position.x < 0;
  });
  zone("z1", "C1", one_left ? -3.9 : 3.9);
  zone("z2", "C2", one_left ? 3.9 : -3.9);
  for (const char* id : {"v1", "v2"}) {
    kv_model::ResolvedVia v;
    v.id = id;
    v.net = "C1";
    v.at = {one_left ? -5.0 : 5.0, id[1] == '1' ? 8.5 : -8.5};
    v.drill = 0.3;
    v.diameter = 0.6;
    in.vias.push_back(std::move(v));
  }
  auto before = refresh_board(in, kv_board::EmptyDrawings{}, cache, nullptr);
  ASSERT_TRUE(before.has_value()) << before.error();
  ASSERT_EQ(before->connectivity.unrouted_count(), 0u);
  BoardInput work = in;
  const auto cut = [&](const char* id, const char* net, double x0, double x1, double y,
                       kv_model::CopperLayer layer) {
    kv_model::ResolvedTrack t;
    t.id = id;
    t.net = net;
    t.layer = layer;
    t.width = 0.2;
    t.path = {kv_model::ResolvedXy{x0, y}, kv_model::ResolvedXy{x1, y}};
    work.tracks.push_back(std::move(t));
  };
  const double s = one_left ? 1.0 : -1.0;  // C1's side
  cut("a", "C2", s * -8, s * 0.5, 1.691356, kv_model::CopperLayer::Front);
  cut("b", "C2", s * -8, s * 0.5, -1.0, kv_model::CopperLayer::Back);
  cut("c", "C1", s * -0.5, s * 8, 2.2, kv_model::CopperLayer::Front);
  cut("d", "C1", s * -0.5, s * 8, -1.5, kv_model::CopperLayer::Back);
  auto state = refresh_board(work, kv_board::EmptyDrawings{}, cache, &*before);
  ASSERT_TRUE(state.has_value()) << state.error();
  ASSERT_EQ(state->connectivity.unrouted_count(), 2u);
  const std::atomic<bool> go{false};
  auto stitched = stitch_cut_pour(work, *state, *before, {}, 0, 0, c.context, c.limits(&go),
                                  std::chrono::nanoseconds(0));
  ASSERT_TRUE(stitched.has_value()) << stitched.error();
  EXPECT_EQ(*stitched, (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(state->connectivity.unrouted_count(), 0u);
  ASSERT_EQ(work.vias.size(), 4u);
  EXPECT_EQ(work.vias[2].id, "v3");
  EXPECT_EQ(work.vias[2].net, "C1");
  EXPECT_EQ(work.vias[3].id, "v4");
  EXPECT_EQ(work.vias[3].net, "C2");
  // On whole micrometres: the first overlap's centre is 0.345678 mm up.
  EXPECT_EQ(work.vias[2].at, (kv_model::ResolvedXy{s * -3.67, 0.346}));
  EXPECT_EQ(work.vias[3].at, (kv_model::ResolvedXy{s * 3.67, 0.35}));
  EXPECT_EQ(work.vias[2].auto_routed, c.context.request.auto_routed);
}

// Five column pours, each on both layers over its own top and bottom pad, all cut above
// the middle on the top layer and below it on the bottom layer by tracks of a sixth net.
// Every pour could be stitched, but one check adds four vias at most.
TEST(FinishStitch, NoFifthStitchVia) {
  Channel c(6);
  BoardInput& in = c.input;
  for (int k = 1; k <= 6; ++k) {
    const std::string pin = std::to_string(k), net = "C" + pin;
    in.pin_nets[{"top", pin}] = net;
    in.pin_nets[{"bottom", pin}] = net;
  }
  kv_board::FillCache cache;
  const auto first = refresh_board(in, kv_board::EmptyDrawings{}, cache, nullptr);
  ASSERT_TRUE(first.has_value()) << first.error();
  for (int k = 1; k <= 5; ++k) {
    const std::string net = "C" + std::to_string(k);
    const auto pad = std::ranges::find_if(first->board->pads, [&](const auto& p) {
      return p.net && first->board->nets[*p.net].name == net;
    });
    ASSERT_NE(pad, first->board->pads.end());
    kv_model::ResolvedZone z;
    z.id = "z" + net;
    z.net = net;
    z.layers = {kv_model::CopperLayer::Front, kv_model::CopperLayer::Back};
    z.outline = kv_model::ResolvedRectArea{
        {static_cast<double>(pad->position.x) / 1e6, 0}, {2.2, 19.6}, std::nullopt, 0};
    z.connect = kv_model::ZoneConnect::solid;  // a relief would not fit the narrow column
    in.zones.push_back(std::move(z));
  }
  auto before = refresh_board(in, kv_board::EmptyDrawings{}, cache, nullptr);
  ASSERT_TRUE(before.has_value()) << before.error();
  // Only the sixth net, without a pour, is open.
  ASSERT_EQ(before->connectivity.unrouted_count(), 1u);
  BoardInput work = in;
  for (auto [id, y, layer] : {std::tuple{"a", 1.0, kv_model::CopperLayer::Front},
                              std::tuple{"b", -1.0, kv_model::CopperLayer::Back}}) {
    kv_model::ResolvedTrack t;
    t.id = id;
    t.net = "C6";
    t.layer = layer;
    t.width = 0.2;
    t.path = {kv_model::ResolvedXy{-12, y}, kv_model::ResolvedXy{12, y}};
    work.tracks.push_back(std::move(t));
  }
  auto state = refresh_board(work, kv_board::EmptyDrawings{}, cache, &*before);
  ASSERT_TRUE(state.has_value()) << state.error();
  // The cuts themselves float: the sixth net's lines to them count as already seen.
  ASSERT_EQ(state->connectivity.unrouted_count(), 8u);
  std::vector<RatsnestLine> sixth;
  for (const RatsnestLine& line : state->connectivity.ratsnest) {
    if (state->board->nets.at(line.net).name == "C6") sixth.push_back(line);
  }
  ASSERT_EQ(sixth.size(), 3u);
  const KeySet seen = open_connection_keys(sixth, *state->board);
  const std::atomic<bool> go{false};
  auto stitched = stitch_cut_pour(work, *state, *before, seen, 1, 0, c.context, c.limits(&go),
                                  std::chrono::nanoseconds(0));
  ASSERT_TRUE(stitched.has_value()) << stitched.error();
  EXPECT_EQ(stitched->size(), 4u);
  EXPECT_EQ(work.vias.size(), 4u);
  EXPECT_EQ(state->connectivity.unrouted_count(), 4u);
}

// ---- plans over a scripted session ----

class PlanSession final : public FinishSession {
 public:
  std::vector<std::string>* log;
  std::deque<SessionReply> replies;  // one per move; an empty queue reaches without joining
  std::optional<std::string> via_refusal;
  SessionCommit commit{kv_json::Value{}, true, 0};
  int undos = 0;

  explicit PlanSession(std::vector<std::string>* l) : log(l) {}
  void set_mode(SessionMode) override {}
  std::expected<SessionReply, std::string> move_to(double x, double) override {
    log->push_back("move " + std::to_string(static_cast<int>(x)));
    if (replies.empty()) return reply(true, true, false);
    auto r = replies.front();
    replies.pop_front();
    return r;
  }
  SessionReply toggle_posture() override { return reply(false, false, false); }
  std::vector<std::size_t> blocking_tracks() const override { return {0}; }
  std::expected<void, std::string> place_via(CopperCode) override {
    log->push_back("via");
    if (via_refusal) return std::unexpected(*via_refusal);
    return {};
  }
  std::expected<void, std::string> fix_route() override {
    log->push_back("fix");
    return {};
  }
  bool undo_fix() override { return undos-- > 0; }
  std::optional<Point> last_point() const override { return Point{0, 0}; }
  std::size_t via_room(Point, std::size_t) override { return 0; }
  std::expected<SessionCommit, std::string> end_route() override {
    log->push_back("end");
    return commit;
  }
};

struct PlanFixture {
  HandBoard h;
  std::vector<std::string> log;
  int starts = 0;
  std::function<void(PlanSession&)> script = [](PlanSession&) {};
  SessionStarter starter =
      [this](std::shared_ptr<const BuiltBoard>, const std::vector<kv_board::ZoneFill>*,
             const SessionStart&) -> std::expected<std::unique_ptr<FinishSession>, std::string> {
    ++starts;
    auto s = std::make_unique<PlanSession>(&log);
    script(*s);
    return s;
  };
  PlanContext context;
  PlanFixture() {
    h.line(0, 200'000, {{0, 0}, {MM, 0}});
    h.done();
    context.board = std::make_shared<const BuiltBoard>(h.board);
    context.sessions = &starter;
    context.deadline = FinishClock::now() + std::chrono::hours(1);
  }
};

TEST(FinishPlan, EarlyJoinEndsThePlanAndNamesEveryLayer) {
  PlanFixture f;
  f.script = [](PlanSession& s) { s.replies = {reply(true, true, true)}; };
  const std::vector<Waypoint> w{{0, {1'000'000, 0}}, {3, {2'000'000, 0}}, {3, {3'000'000, 0}}};
  bool accepted = false;
  auto out = run_plan(f.context, w, {0, 0}, true, [&](SessionCommit) -> AcceptAnswer {
    accepted = true;
    return std::monostate{};
  });
  ASSERT_TRUE(std::holds_alternative<PlanRouted>(out));
  EXPECT_EQ(std::get<PlanRouted>(out).summary, "on F.Cu and B.Cu, through a via");
  EXPECT_EQ(f.log, (std::vector<std::string>{"move 1", "end"}));
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(f.context.cache.empty());  // the session went with its route
}

TEST(FinishPlan, OutcomesOfTheSteps) {
  const std::vector<Waypoint> w{{0, {1'000'000, 0}}, {0, {2'000'000, 0}}, {3, {3'000'000, 0}}};
  const auto accept = [](SessionCommit) -> AcceptAnswer { return std::monostate{}; };
  {  // Same layer fixes, another layer places a via; a refused via is the reason.
    PlanFixture f;
    f.script = [](PlanSession& s) { s.via_refusal = "No room for a via here."; };
    auto out = run_plan(f.context, w, {0, 0}, false, accept);
    ASSERT_TRUE(std::holds_alternative<PlanNotReached>(out));
    EXPECT_EQ(std::get<PlanNotReached>(out).reason, "No room for a via here.");
    EXPECT_EQ(f.log, (std::vector<std::string>{"move 1", "fix", "move 2", "via"}));
  }
  {  // A blocked waypoint tallies its tracks once per plan.
    PlanFixture f;
    f.script = [](PlanSession& s) { s.replies = {reply(false, false, false, "blocked")}; };
    auto out = run_plan(f.context, w, {0, 0}, false, accept);
    ASSERT_TRUE(std::holds_alternative<PlanNotReached>(out));
    EXPECT_EQ(f.context.tally, (std::map<std::string, std::uint64_t>{{"t0", 1}}));
    // The cached session is rewound and reused by the next plan from the same start.
    run_plan(f.context, w, {0, 0}, false, accept);
    EXPECT_EQ(f.starts, 1);
    // The reused session reaches the first two but can't complete at the last: one more.
    EXPECT_EQ(f.context.tally.at("t0"), 2u);
  }
  {  // The last step reaches without joining: not reached, no reason.
    PlanFixture f;
    auto out =
        run_plan(f.context, std::vector<Waypoint>{{0, {1'000'000, 0}}}, {0, 0}, false, accept);
    ASSERT_TRUE(std::holds_alternative<PlanNotReached>(out));
    EXPECT_EQ(std::get<PlanNotReached>(out).reason, std::nullopt);
  }
  {  // A commit that doesn't complete, and a refused one.
    PlanFixture f;
    f.script = [](PlanSession& s) {
      s.replies = {reply(true, true, true)};
      s.commit.completes = false;
    };
    EXPECT_TRUE(
        std::holds_alternative<PlanNotReached>(run_plan(f.context, w, {0, 0}, false, accept)));
    PlanFixture g;
    g.script = [](PlanSession& s) { s.replies = {reply(true, true, true)}; };
    auto out = run_plan(g.context, w, {0, 0}, false,
                        [](SessionCommit) -> AcceptAnswer { return AcceptRejected{"no"}; });
    ASSERT_TRUE(std::holds_alternative<PlanRejected>(out));
    EXPECT_EQ(std::get<PlanRejected>(out).reason, "no");
  }
}

TEST(FinishPlan, SessionCacheRewindsAndKeysByLayer) {
  PlanFixture f;
  f.script = [](PlanSession& s) { s.undos = 2; };
  auto a = cached_session(f.context, {5, 5}, 0);
  auto b = cached_session(f.context, {5, 5}, 0);
  auto c = cached_session(f.context, {5, 5}, 3);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
  EXPECT_EQ(f.starts, 2);
  EXPECT_EQ(static_cast<PlanSession*>(*a)->undos, -2);  // rewound until it answered false, twice
}

TEST(FinishPlan, ReachableSitesStopAtEight) {
  PlanFixture f;
  EndInfo from;
  from.at = {0, 0};
  from.layers = {0};
  std::vector<Point> sites;
  for (int i = 1; i <= 12; ++i) sites.push_back({i * 1'000'000, 0});
  const std::atomic<bool> go{false};
  auto found = reachable_via_sites(f.context, from, 0, sites, false,
                                   {&go, FinishClock::now() + std::chrono::hours(1)});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), 8u);
  EXPECT_EQ(std::ranges::count(f.log, std::string("fix")), 0);  // sites never fix the route
  const std::atomic<bool> stop{true};
  found = reachable_via_sites(f.context, from, 0, sites, false,
                              {&stop, FinishClock::now() + std::chrono::hours(1)});
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->empty());
}

// Only the last try (shove, the posture turned twice over) reaches a site, and a move ends
// 1 µm to the right of it, on copper it snaps to. The site at 1 mm has room for a via
// there and is kept; the one at 2 mm has room only at the site itself, so its last try is
// left out and the posture only turned.
class SnappingSession final : public FinishSession {
 public:
  std::vector<std::string>* log;
  std::set<Point> roomy;
  explicit SnappingSession(std::vector<std::string>* l) : log(l) {}
  void set_mode(SessionMode m) override { shove_ = m == SessionMode::shove; }
  std::expected<SessionReply, std::string> move_to(double x, double) override {
    log->push_back((shove_ ? "shove " : "walk ") + std::to_string(std::lround(x)));
    cursor_ = Point{std::llround(x * 1e6), 0};
    return reply();
  }
  SessionReply toggle_posture() override {
    log->push_back("toggle");
    turned_ = !turned_;
    return reply();
  }
  void turn_posture() override {
    log->push_back("turn");
    turned_ = !turned_;
  }
  std::optional<Point> reach_end(double x, double) const override {
    return Point{std::llround(x * 1e6) + 1'000, 0};
  }
  std::vector<std::size_t> blocking_tracks() const override { return {}; }
  std::expected<void, std::string> place_via(CopperCode) override { return {}; }
  std::expected<void, std::string> fix_route() override { return {}; }
  bool undo_fix() override { return false; }
  std::optional<Point> last_point() const override { return reach_end(cursor_.x / 1e6, 0); }
  std::size_t via_room(Point at, std::size_t) override { return roomy.contains(at) ? 0 : 1; }
  std::expected<SessionCommit, std::string> end_route() override { return SessionCommit{}; }

 private:
  SessionReply reply() const {
    const bool last = shove_ && !turned_;
    return {last, last, false, std::nullopt};
  }
  bool shove_ = false;
  bool turned_ = false;
  Point cursor_;
};

TEST(FinishPlan, ASiteWithoutRoomWhereTheMoveEndsSkipsTheLastTry) {
  PlanFixture f;
  f.starter = [&f](std::shared_ptr<const BuiltBoard>, const std::vector<kv_board::ZoneFill>*,
                   const SessionStart&)
      -> std::expected<std::unique_ptr<FinishSession>, std::string> {
    auto s = std::make_unique<SnappingSession>(&f.log);
    s->roomy = {{1'001'000, 0}, {2'000'000, 0}};
    return s;
  };
  EndInfo from;
  from.at = {0, 0};
  from.layers = {0};
  const std::vector<Point> sites{{1'000'000, 0}, {2'000'000, 0}, {3'000'000, 0}};
  const std::atomic<bool> go{false};
  auto found = reachable_via_sites(f.context, from, 0, sites, true,
                                   {&go, FinishClock::now() + std::chrono::hours(1)});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, (std::vector<Point>{{1'000'000, 0}}));
  EXPECT_EQ(f.log, (std::vector<std::string>{"walk 1", "toggle", "shove 1", "toggle",  //
                                             "walk 2", "toggle", "shove 2", "turn",    //
                                             "walk 3", "toggle", "shove 3", "turn"}));
}

// ---- one connection ----

TEST(FinishRoute, NoSharedLayerAndNoViasAnswersAtOnce) {
  HandBoard h;
  h.pad({0, 0}, 500'000, 1, {0});
  h.pad({5 * MM, 0}, 500'000, 1, {3});
  h.done();
  BoardState state;
  state.board = std::make_shared<const BuiltBoard>(h.board);
  const RatsnestLine line{{AnchorKind::Pad, 0}, {AnchorKind::Pad, 1}, 1, {0, 0}, {5 * MM, 0}};
  state.connectivity.ratsnest = {line};
  int starts = 0;
  FinishContext context;
  context.request.vias = 0;
  context.sessions =
      [&](auto, auto,
          const SessionStart&) -> std::expected<std::unique_ptr<FinishSession>, std::string> {
    ++starts;
    return std::unexpected(std::string("no"));
  };
  context.pair_note = "left over";
  const std::atomic<bool> go{false};
  auto out =
      route_connection(context, {}, state, line, {&go, FinishClock::now() + std::chrono::hours(1)});
  ASSERT_TRUE(std::holds_alternative<RouteUnrouted>(out));
  EXPECT_EQ(std::get<RouteUnrouted>(out).reason, "No route fits on any layer, even through vias.");
  EXPECT_TRUE(std::get<RouteUnrouted>(out).blockers.empty());
  EXPECT_EQ(starts, 0);
  EXPECT_FALSE(context.pair_note.has_value());  // a note serves one call
  // With vias allowed, a session that can't start is the call's error.
  context.request.vias = 1;
  out =
      route_connection(context, {}, state, line, {&go, FinishClock::now() + std::chrono::hours(1)});
  ASSERT_TRUE(std::holds_alternative<RouteError>(out));
  EXPECT_EQ(std::get<RouteError>(out).message, "no");
}

TEST(FinishRun, CancelDuringTheRunListsTheRest) {
  auto input = kv_route_ladder::channel_kernel_input(3, 2, 1);
  ASSERT_TRUE(input.has_value());
  std::atomic<bool> cancel{false};
  const SessionStarter real = default_session_starter();
  SessionStarter cancelling = [&](std::shared_ptr<const BuiltBoard> b,
                                  const std::vector<kv_board::ZoneFill>* f, const SessionStart& s) {
    cancel = true;
    return real(std::move(b), f, s);
  };
  auto r =
      finish_connections(*input, kv_board::EmptyDrawings{}, long_request(), cancel, cancelling);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->left_open.size(), 3u) << r->summary;
  EXPECT_TRUE(r->left_open[0].note.starts_with("Time ran out; ")) << r->left_open[0].note;
  EXPECT_EQ(r->left_open[1].note, "It was stopped before this one was tried.");
  EXPECT_EQ(r->left_open[2].note, "It was stopped before this one was tried.");
  EXPECT_TRUE(r->summary.starts_with("Finished 0 of 3 connections. Left open: ")) << r->summary;
  EXPECT_TRUE(r->summary.ends_with(", and 2 more.")) << r->summary;
  EXPECT_EQ(kv_json::to_json_text(r->changes), R"({"layout":{}})");
}

}  // namespace
}  // namespace kv_interactive

namespace kv_interactive {
namespace {

// The first take-up list: only the router's unlocked tracks of other nets, never a
// protected one. With time gone, a list that holds anything answers "no time"; an empty one
// answers that nothing in the way is the router's.
TEST(FinishTakeUp, FirstListTakesOnlyTheRoutersTracksOfOtherNets) {
  HandBoard h;
  h.pad({0, 0}, 500'000, 1);
  h.pad({5 * MM, 0}, 500'000, 1);
  h.done();
  BoardState state;
  state.board = std::make_shared<const BuiltBoard>(h.board);
  const RatsnestLine line{{AnchorKind::Pad, 0}, {AnchorKind::Pad, 1}, 1, {0, 0}, {5 * MM, 0}};
  state.connectivity.ratsnest = {line};
  BoardInput input;
  input.tracks = {track("mine", "N1", true), track("locked", "N2", true), track("hand", "N2"),
                  track("kept", "N2", true), track("ok", "N2", true)};
  input.tracks[1].locked = true;
  FinishContext context;
  context.refresh_time = std::chrono::milliseconds(1);
  const std::atomic<bool> stop{true};
  const TryLimits limits{&stop, FinishClock::now() + std::chrono::hours(1)};
  const TextSet guarded{"kept"};
  const auto reason = [&](std::vector<std::string> extra) {
    auto out = take_up_blockers(context, input, state, line, extra, limits, false, guarded);
    if (auto* u = std::get_if<TakeUpUnrouted>(&out)) return u->reason;
    return std::string("not unrouted");
  };
  EXPECT_EQ(reason({"mine", "locked", "hand", "kept", "nothing"}),
            "nothing in its way is the router's, so nothing could be taken up");
  EXPECT_EQ(reason({"mine", "ok"}), "there was no time left to take anything up");
  EXPECT_EQ(track_list_phrase(std::vector<std::string>{"t1", "t10"}), "track `t1`, `t10`");
}

// Extra ids fill the first list up to four: four takeable ones leave no room for a fifth,
// three admit one more; skipped ids (own net, hand-drawn, protected, repeated) take no
// place. The rebuilt input lacks the connection, so the answer names the whole list.
TEST(FinishTakeUp, FirstListHoldsAtMostFourIds) {
  auto base = kv_route_ladder::channel_kernel_input(3, 2, 1);
  ASSERT_TRUE(base.has_value()) << base.error();
  HandBoard h;
  h.pad({0, 0}, 500'000, 1);
  h.pad({5 * MM, 0}, 500'000, 1);
  h.done();
  BoardState state;
  state.board = std::make_shared<const BuiltBoard>(h.board);
  const RatsnestLine line{{AnchorKind::Pad, 0}, {AnchorKind::Pad, 1}, 1, {0, 0}, {5 * MM, 0}};
  state.connectivity.ratsnest = {line};
  BoardInput input = *base;
  for (const char* id : {"a", "b", "c", "d", "e", "kept"}) {
    input.tracks.push_back(track(id, "C2", true));
  }
  input.tracks.push_back(track("hand", "C2"));
  FinishContext context;
  kv_board::FillCache cache;
  const kv_board::EmptyDrawings drawings;
  context.cache = &cache;
  context.drawings = &drawings;
  context.refresh_time = std::chrono::milliseconds(1);
  const std::atomic<bool> go{false};
  const TryLimits limits{&go, FinishClock::now() + std::chrono::hours(1)};
  const TextSet guarded{"kept"};
  const auto reason = [&](std::vector<std::string> extra) {
    auto out = take_up_blockers(context, input, state, line, extra, limits, false, guarded);
    if (auto* u = std::get_if<TakeUpUnrouted>(&out)) return u->reason;
    if (auto* e = std::get_if<TakeUpError>(&out)) return "error: " + e->message;
    return std::string("routed");
  };
  const struct {
    std::vector<std::string> extra;
    const char* list;
  } cases[] = {
      {{"a", "b", "c", "d", "e"}, "track `a`, `b`, `c`, `d`"},
      {{"a", "b", "c", "e"}, "track `a`, `b`, `c`, `e`"},
      {{"a", "hand", "kept", "gone", "b", "a", "c", "d", "e"}, "track `a`, `b`, `c`, `d`"},
      {{"e", "d", "c"}, "track `e`, `d`, `c`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reason(c.extra),
              std::string("taking up ") + c.list + " changed which copper it joins");
  }
}


// ---- nested take-ups ----

// Ten nets straight across the channel, net Ck from top pin k to bottom pin k. Every net but
// C5 is closed by a router track "rk" on the bottom layer. A scripted session routes a net
// straight on the top layer unless a track listed as its blocker is still on the board;
// then every move fails, and it names the blockers and the tracks listed as also in its
// way that are still there.
struct Blockade {
  BoardInput input;
  BoardState state;
  kv_board::FillCache cache;
  kv_board::EmptyDrawings drawings;
  FinishContext context;
  std::map<std::string, std::vector<std::string>> blockers;
  std::map<std::string, std::vector<std::string>> also_named;
  std::vector<std::string> started;  // the nets of the sessions started, repeats dropped

  class Session final : public FinishSession {
   public:
    Session(Blockade& b, std::shared_ptr<const BuiltBoard> board, const SessionStart& start)
        : b_(b), board_(std::move(board)), start_(start) {
      for (const auto& pad : board_->pads)
        if (pad.position == start.at && pad.net) net_ = board_->nets.at(*pad.net).name;
    }
    const std::string& net() const { return net_; }
    void set_mode(SessionMode) override {}
    std::expected<SessionReply, std::string> move_to(double x, double y) override {
      target_ = Point{std::llround(x * 1e6), std::llround(y * 1e6)};
      return reply();
    }
    SessionReply toggle_posture() override { return reply(); }
    std::vector<std::size_t> blocking_tracks() const override {
      std::vector<std::size_t> out;
      if (!blocked()) return out;
      for (std::size_t t = 0; t < board_->tracks.size(); ++t)
        if (std::ranges::count(b_.blockers[net_], board_->tracks[t].id) > 0 ||
            std::ranges::count(b_.also_named[net_], board_->tracks[t].id) > 0)
          out.push_back(t);
      return out;
    }
    std::expected<void, std::string> place_via(CopperCode) override {
      return std::unexpected(std::string("no via here"));
    }
    std::expected<void, std::string> fix_route() override { return {}; }
    bool undo_fix() override { return false; }
    std::optional<Point> last_point() const override { return target_; }
    std::size_t via_room(Point, std::size_t) override { return 1; }
    std::expected<SessionCommit, std::string> end_route() override {
      const auto mm = [](Coord v) { return kv_json::Value(static_cast<double>(v) / 1e6); };
      kv_json::Object track;
      track.insert("id", kv_json::Value("new-" + net_));
      track.insert("net", kv_json::Value(net_));
      track.insert("layer", kv_json::Value(std::string(kv_board::copper_layer_name(start_.layer))));
      track.insert("width", kv_json::Value(0.25));
      kv_json::Array path;
      for (Point p : {start_.at, target_.value_or(start_.at)})
        path.emplace_back(kv_json::Array{mm(p.x), mm(p.y)});
      track.insert("path", kv_json::Value(std::move(path)));
      kv_json::Object layout;
      layout.insert("tracks", kv_json::Value(kv_json::Array{kv_json::Value(std::move(track))}));
      kv_json::Object change;
      change.insert("layout", kv_json::Value(std::move(layout)));
      return SessionCommit{kv_json::Value(std::move(change)), true, 0};
    }

   private:
    bool blocked() const {
      return std::ranges::any_of(board_->tracks, [&](const kv_board::BoardTrack& t) {
        return std::ranges::count(b_.blockers[net_], t.id) > 0;
      });
    }
    SessionReply reply() const {
      if (blocked()) return {false, false, false, "blocked"};
      const bool joins = target_ && std::ranges::any_of(board_->pads, [&](const auto& pad) {
        return pad.position == *target_ && pad.position != start_.at && pad.net &&
               board_->nets.at(*pad.net).name == net_;
      });
      return {true, true, joins, std::nullopt};
    }
    Blockade& b_;
    std::shared_ptr<const BuiltBoard> board_;
    SessionStart start_;
    std::string net_;
    std::optional<Point> target_;
  };

  Blockade() {
    auto made = kv_route_ladder::channel_kernel_input(10, 2, 1);
    EXPECT_TRUE(made.has_value());
    input = std::move(*made);
    for (int k = 1; k <= 10; ++k) {
      const std::string net = "C" + std::to_string(k);
      input.pin_nets[{"bottom", std::to_string(k)}] = net;
      if (k == 5) continue;
      const double x = -11.43 + 2.54 * (k - 1);
      kv_model::ResolvedTrack t;
      t.id = "r" + std::to_string(k);
      t.net = net;
      t.layer = kv_model::CopperLayer::Back;
      t.width = 0.25;
      t.auto_routed = true;
      t.path = {kv_model::ResolvedXy{x, 5}, kv_model::ResolvedXy{x, -5}};
      input.tracks.push_back(std::move(t));
    }
    auto s = refresh_board(input, drawings, cache, nullptr);
    EXPECT_TRUE(s.has_value());
    state = std::move(*s);
    context.drawings = &drawings;
    context.cache = &cache;
    context.refresh_time = std::chrono::milliseconds(1);
    context.sessions =
        [this](std::shared_ptr<const BuiltBoard> board, const std::vector<kv_board::ZoneFill>*,
               const SessionStart& start)
        -> std::expected<std::unique_ptr<FinishSession>, std::string> {
      auto session = std::make_unique<Session>(*this, std::move(board), start);
      if (started.empty() || started.back() != session->net()) started.push_back(session->net());
      return session;
    };
  }
  RatsnestLine open_line() const {
    EXPECT_EQ(state.connectivity.ratsnest.size(), 1u);
    return state.connectivity.ratsnest.at(0);
  }
};

// C5 is blocked by r4 and r6; taking them up opens C4 and C6, which r3 and r7 block. Each
// of those two re-routes fails in the loop and gets a nested take-up of its own, one after
// the other. When C3 is blocked in turn (by r2), the nested call for C4 never nests again:
// C3 stays open, that nested take-up is dropped and the whole one leaves as many
// connections open as before, where a deeper take-up of r2 would have closed them all. A
// nested call never takes up what the outer one laid: C5's new track, named in C4's way,
// stays.
TEST(FinishTakeUp, NestedTakeUpsFollowOneAnotherAndNeverNestAgain) {
  const struct {
    std::vector<std::string> c3_blockers;
    std::vector<std::string> c4_also;
    const char* answer;
    std::vector<std::string> started;
  } cases[] = {
      {{},
       {},
       "routed: C5 on F.Cu, after taking up track `r4`, `r6` in its way | "
       "C4 on F.Cu, after taking up track `r3` in its way | C3 on F.Cu | "
       "C6 on F.Cu, after taking up track `r7` in its way | C7 on F.Cu",
       {"C5", "C4", "C3", "C6", "C7"}},
      {{},
       {"new-C5"},
       "routed: C5 on F.Cu, after taking up track `r4`, `r6` in its way | "
       "C4 on F.Cu, after taking up track `r3` in its way | C3 on F.Cu | "
       "C6 on F.Cu, after taking up track `r7` in its way | C7 on F.Cu",
       {"C5", "C4", "C3", "C6", "C7"}},
      {{"r2"},
       {},
       "unrouted: taking up track `r4`, `r6` and routing it left 1 connections open, not "
       "fewer than 1",
       {"C5", "C4", "C3", "C6", "C7"}},
  };
  for (const auto& c : cases) {
    Blockade b;
    b.blockers = {{"C5", {"r4", "r6"}},
                  {"C4", {"r3"}},
                  {"C6", {"r7"}},
                  {"C3", c.c3_blockers}};
    b.also_named = {{"C4", c.c4_also}};
    const RatsnestLine line = b.open_line();
    ASSERT_EQ(b.state.board->nets.at(line.net).name, "C5");
    const std::atomic<bool> go{false};
    const TryLimits limits{&go, FinishClock::now() + std::chrono::hours(1)};
    const std::vector<std::string> extra{"r4", "r6"};
    TakeUpResult out = take_up_blockers(b.context, b.input, b.state, line, extra, limits, false, {});
    std::string answer;
    if (auto* r = std::get_if<TakeUpRouted>(&out)) {
      answer = "routed: ";
      for (std::size_t i = 0; i < r->routed.size(); ++i)
        answer += (i > 0 ? " | " : "") + r->routed[i].key.net + " " + r->routed[i].summary;
      EXPECT_EQ(r->state.connectivity.unrouted_count(), 0u);
    } else if (auto* u = std::get_if<TakeUpUnrouted>(&out)) {
      answer = "unrouted: " + u->reason;
    } else {
      answer = "error: " + std::get<TakeUpError>(out).message;
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(b.started, c.started);  // never a session of C2: r2 is never taken up
  }
}

}  // namespace
}  // namespace kv_interactive
