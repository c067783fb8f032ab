#include "kv-route/teardrop.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-board/tests/hand_board.hpp"

namespace kv_route {
namespace {

using kv_board::F_CU;
using kv_board::B_CU;
using kv_board::testing::HandBoard;
using kv_board::testing::MM;

HandBoard board_with_rules() {
  HandBoard h;
  h.board.recommended.clearance = 200'000;
  h.board.recommended.edge_clearance = 300'000;
  h.board.recommended.track_width = 200'000;
  return h;
}

double teardrop_mm_of(const kv_model::Expr& e) { return std::get<double>(e.value); }
Point teardrop_nm_of(const kv_model::TrackPoint& p) {
  const auto& xy = std::get<kv_model::XyPair>(p);
  return {std::llround(teardrop_mm_of(xy.x) * 1e6), std::llround(teardrop_mm_of(xy.y) * 1e6)};
}

struct TeardropDrop {
  Point from, to;
  Coord width;
};
std::vector<TeardropDrop> teardrop_drops_of(const std::vector<kv_model::Track>& tracks) {
  std::vector<TeardropDrop> out;
  for (const auto& t : tracks)
    out.push_back({teardrop_nm_of(t.path.at(0)), teardrop_nm_of(t.path.at(1)), std::llround(teardrop_mm_of(t.width) * 1e6)});
  return out;
}

TEST(Teardrops, AtAViaOfTheNet) {
  struct Row {
    Coord via;                    // diameter
    Coord via_dx;                 // the via's centre off the track's end
    std::optional<Coord> foreign; // a 0.1 mm track of another net at this y
    Coord first_segment;
    std::optional<TeardropDrop> drop;
  };
  const Row rows[] = {
      // t/2 + w = 0.55 mm along the track, (0.25 + 0.6) / 2 wide.
      {600'000, 0, std::nullopt, 2 * MM, TeardropDrop{{10 * MM, 10 * MM}, {10'550'000, 10 * MM}, 425'000}},
      // The wider one would come 0.1775 mm from the other net: (3w + t) / 4.
      {600'000, 0, 10'440'000, 2 * MM, TeardropDrop{{10 * MM, 10 * MM}, {10'550'000, 10 * MM}, 337'500}},
      // Both blocked.
      {600'000, 0, 10'350'000, 2 * MM, std::nullopt},
      // 0.3 mm is less than 1.25 × 0.25 mm.
      {300'000, 0, std::nullopt, 2 * MM, std::nullopt},
      // A first segment shorter than 0.55 mm: the teardrop ends at its far point.
      {600'000, 0, std::nullopt, 300'000, TeardropDrop{{10 * MM, 10 * MM}, {10'300'000, 10 * MM}, 425'000}},
      // 1 nm off the via's centre is at it; 2 nm is not.
      {600'000, 1, std::nullopt, 2 * MM, TeardropDrop{{10 * MM, 10 * MM}, {10'550'000, 10 * MM}, 425'000}},
      {600'000, 2, std::nullopt, 2 * MM, std::nullopt},
  };
  for (const Row& r : rows) {
    HandBoard h = board_with_rules();
    h.via({10 * MM + r.via_dx, 10 * MM}, r.via, 0);
    h.line(0, 250'000, {{10 * MM, 10 * MM}, {10 * MM + r.first_segment, 10 * MM},
                        {10 * MM + r.first_segment, 14 * MM}});
    if (r.foreign) h.line(1, 100'000, {{10 * MM, *r.foreign}, {11 * MM, *r.foreign}});
    const auto& board = h.done();
    const auto tds = teardrop_drops_of(teardrops(board, {}, false));
    if (!r.drop) {
      EXPECT_TRUE(tds.empty()) << r.via << " " << r.via_dx;
      continue;
    }
    ASSERT_EQ(tds.size(), 1u) << r.via << " " << r.via_dx;
    EXPECT_EQ(tds[0].from, r.drop->from);
    EXPECT_EQ(tds[0].to, r.drop->to);
    EXPECT_EQ(tds[0].width, r.drop->width);
  }
}

TEST(Teardrops, AtAPadOfTheNetOnTheTracksLayer) {
  struct Row {
    std::size_t net;
    kv_board::CopperCode layer;
    bool drop;
  };
  for (const Row r : {Row{0, F_CU, true}, Row{1, F_CU, false}, Row{0, B_CU, false}}) {
    HandBoard h = board_with_rules();
    // A 1.0 × 0.8 mm pad: t is its smaller side.
    const std::size_t p = h.pad_stroke(
        *kv_board::pad_stroke(
            kv_board::BoardPadShape{kv_board::BoardPadShape::Rect{MM, 800'000}}, 0,
            {10 * MM, 10 * MM}, "Pad"),
        {10 * MM, 10 * MM}, r.net, {r.layer});
    h.board.pads[p].shape = kv_board::BoardPadShape{kv_board::BoardPadShape::Rect{MM, 800'000}};
    h.line(0, 250'000, {{10'200'000, 10 * MM}, {13 * MM, 10 * MM}});
    const auto tds = teardrop_drops_of(teardrops(h.done(), {}, false));
    if (!r.drop) {
      EXPECT_TRUE(tds.empty()) << r.net << " " << int(r.layer);
      continue;
    }
    ASSERT_EQ(tds.size(), 1u);
    // t = 0.8 mm: 0.65 mm long, 0.525 mm wide, from the end inside the pad.
    EXPECT_EQ(tds[0].from, (Point{10'200'000, 10 * MM}));
    EXPECT_EQ(tds[0].to, (Point{10'850'000, 10 * MM}));
    EXPECT_EQ(tds[0].width, 525'000);
  }
}

TEST(Teardrops, WhichTracksAndTheirIds) {
  HandBoard h = board_with_rules();
  h.via({10 * MM, 10 * MM}, 600'000, 0);
  h.via({20 * MM, 10 * MM}, 600'000, 0);
  h.line(0, 250'000, {{10 * MM, 10 * MM}, {10 * MM, 15 * MM}});  // "t0": one teardrop
  h.line(0, 250'000, {{20 * MM, 10 * MM}, {20 * MM, 15 * MM}});  // "t1": one teardrop
  auto arc = kv_geom::CircularArc::new_({10 * MM, 10 * MM}, {12 * MM, 10 * MM},
                                        {10 * MM, 12 * MM}, false);
  ASSERT_TRUE(arc.has_value());
  h.track(0, 250'000, {{kv_board::TrackPiece::Line{{10 * MM, 10 * MM}, {12 * MM, 10 * MM}}},
                       {*arc}});  // "t2": has an arc, takes none
  h.board.tracks[1].id = "td1";  // the board already holds a td1
  const auto& board = h.done();
  const auto all = teardrops(board, {}, true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "td2");
  EXPECT_EQ(all[1].id, "td3");
  EXPECT_TRUE(all[0].auto_routed);
  EXPECT_EQ(all[0].net, "N0");
  const std::vector<std::string> only{"td1"};
  const auto one = teardrops(board, only, false);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(teardrop_nm_of(one[0].path[0]), (Point{20 * MM, 10 * MM}));
  EXPECT_EQ(one[0].id, "td2");  // every call numbers afresh
  EXPECT_FALSE(one[0].auto_routed);
  const std::vector<std::string> arc_only{"t2"};
  EXPECT_TRUE(teardrops(board, arc_only, false).empty());
  // The board's tracks as inputs: the arc track never, an excluded one neither.
  EXPECT_EQ(board_track_teardrop_inputs(board.tracks, {}).size(), 2u);
  const std::vector<std::string> skip{"t0"};
  const auto rest = board_track_teardrop_inputs(board.tracks, skip);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].points.front(), (Point{20 * MM, 10 * MM}));
  EXPECT_EQ(board_track_ids(board.tracks), (std::set<std::string>{"t0", "td1", "t2"}));
}

TEST(Teardrops, EachTeardropStandsAmongTheObstaclesForTheNext) {
  // Two nets' tracks leaving their vias towards each other, 0.62 mm apart across: each
  // wide teardrop alone fits; the second comes 0.195 mm from the first and narrows.
  HandBoard h = board_with_rules();
  h.via({10 * MM, 10 * MM}, 600'000, 0);
  h.via({10'950'000, 10'620'000}, 600'000, 1);
  h.line(0, 250'000, {{10 * MM, 10 * MM}, {12 * MM, 10 * MM}});
  h.line(1, 250'000, {{10'950'000, 10'620'000}, {8'950'000, 10'620'000}});
  const auto& board = h.done();
  const auto both = teardrop_drops_of(teardrops(board, {}, false));
  const std::vector<std::string> second{"t1"};
  const auto alone = teardrop_drops_of(teardrops(board, second, false));
  ASSERT_EQ(alone.size(), 1u);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].width, 425'000);
  EXPECT_EQ(alone[0].width, 425'000);
  EXPECT_EQ(both[1].width, 337'500);
}

TEST(RouteTeardrops, LayoutRecordsInMillimetres) {
  HandBoard h = board_with_rules();
  const auto& board = h.done();
  kv_model::Track t;
  t.id = "at1";
  t.net = "N0";
  t.layer = kv_model::CopperLayer::Front;
  t.width = kv_model::expr_number(0.25);
  t.path.emplace_back(kv_model::XyPair{kv_model::expr_number(10.0), kv_model::expr_number(10.0)});
  t.path.emplace_back(kv_model::TrackArc{});  // arc entries are dropped
  t.path.emplace_back(kv_model::XyPair{kv_model::expr_number(12.0), kv_model::expr_number(10.0)});
  kv_model::Track lost = t;
  lost.net = "NOT_ON_BOARD";
  kv_model::Via v;
  v.id = "av1";
  v.net = "N0";
  v.at = {kv_model::expr_number(10.0000004), kv_model::expr_number(10.0)};
  v.diameter = kv_model::expr_number(0.6);
  v.drill = kv_model::expr_number(0.3);
  const std::vector<kv_model::Track> tracks{t, lost};
  const std::vector<kv_model::Via> vias{v};
  const auto lines = track_lines_of(tracks, board);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{10 * MM, 10 * MM}, {12 * MM, 10 * MM}}));
  EXPECT_EQ(lines[0].width, 250'000);
  EXPECT_EQ(via_discs_of(vias, board), (std::vector<ViaDisc>{{{10 * MM, 10 * MM}, 0, 600'000}}));
  IdSource ids = id_source("at", {"at1"});
  const auto tds = route_teardrops(board, tracks, vias, ids);
  ASSERT_EQ(tds.size(), 1u);
  EXPECT_EQ(tds[0].id, "at2");
  EXPECT_TRUE(tds[0].auto_routed);
}

// The new copper against a fresh obstacle set of the board, and a broken copy: the
// same teardrops drawn twice as wide break the clearance to the other net.
TEST(Teardrops, NewCopperKeepsItsClearance) {
  HandBoard h = board_with_rules();
  h.via({10 * MM, 10 * MM}, 600'000, 0);
  h.line(0, 250'000, {{10 * MM, 10 * MM}, {12 * MM, 10 * MM}});
  h.line(1, 100'000, {{10 * MM, 10'440'000}, {11 * MM, 10'440'000}});
  h.via({20 * MM, 10 * MM}, 800'000, 2);
  h.line(2, 300'000, {{20 * MM, 10 * MM}, {20 * MM, 12 * MM}});
  const auto& board = h.done();
  const auto tds = teardrops(board, {}, false);
  ASSERT_EQ(tds.size(), 2u);
  const auto fresh = *kv_board::board_obstacles(board, nullptr);
  std::size_t broken = 0;
  for (const auto& d : teardrop_drops_of(tds)) {
    const auto net = d.from.x == 10 * MM ? std::size_t{0} : std::size_t{2};
    EXPECT_TRUE(fresh.hits(F_CU, kv_board::Stroke::segment(d.from, d.to, d.width), net, 0).empty());
    broken += !fresh.hits(F_CU, kv_board::Stroke::segment(d.from, d.to, 2 * d.width), net, 0).empty();
  }
  EXPECT_EQ(broken, 1u);
  // And through the design-rule check, with the teardrops laid as tracks of the board.
  auto clearance_findings = [&](Coord factor) {
    kv_board::BuiltBoard b = board;
    for (const auto& t : tds) {
      const auto d = teardrop_drops_of({t})[0];
      kv_board::BoardTrack tr;
      tr.id = t.id;
      tr.net = *b.net_index(t.net);
      tr.width = d.width * factor;
      tr.layer = F_CU;
      tr.pieces.push_back({kv_board::TrackPiece::Line{d.from, d.to}});
      b.tracks.push_back(tr);
    }
    kv_board::index_copper(b);
    const auto conn = kv_board::board_connectivity(b, nullptr);
    const auto report = kv_board::run_drc(b, nullptr, conn, {}, kv_board::default_families());
    std::size_t n = 0;
    for (const auto& f : report->findings)
      if (f.rule == "clearance" || f.rule == "short")
        for (const auto& place : f.places) n += place.item.starts_with("td");
    return n;
  };
  EXPECT_EQ(clearance_findings(1), 0u);
  EXPECT_GT(clearance_findings(2), 0u);
}

}  // namespace
}  // namespace kv_route
