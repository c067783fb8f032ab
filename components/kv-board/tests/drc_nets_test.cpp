#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kv-board/drc.hpp"
#include "kv-board/drc_nets.hpp"
#include "kv-board/pairs.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-board/tests/hand_board.hpp"
#include "kv-json/sink.hpp"

namespace kv_board {
namespace {

using fill_testing::FillBoard;
using testing::MM;

std::string dump(const DrcFinding& f) {
  std::string s = f.id + " | " + std::to_string(static_cast<int>(f.severity)) + " | " + f.message;
  for (const DrcPlace& p : f.places) {
    s += " | " + p.key + " " + p.net.value_or("-") + " " + p.layer.value_or("-");
    if (p.at) s += " (" + std::to_string(p.at->first) + "," + std::to_string(p.at->second) + ")";
  }
  if (f.fix) s += " | fix " + kv_json::to_compact(*f.fix);
  return s;
}

std::vector<std::string> dumps(const FindingList& list) {
  std::vector<std::string> out;
  for (const DrcFinding& f : list) out.push_back(dump(f));
  return out;
}

Anchor pad_at(std::uint64_t i) {
  return {AnchorKind::Pad, i};
}

// ---- unrouted, dangling, vias, islands, thermals ----

struct NetBoard {
  BuiltBoard board;
  std::vector<ZoneFill> fills;
  Connectivity connectivity;
};

NetBoard net_board() {
  FillBoard fb(20 * MM, 20 * MM, {F_CU, B_CU});
  fb.nets({"A", "GND"});
  const std::size_t a = fb.net("A"), gnd = fb.net("GND");
  fb.pad(a, {BoardPadShape::Circle{MM}}, {MM, MM}, 0, {F_CU});
  fb.pad(a, {BoardPadShape::Circle{MM}}, {5 * MM, MM}, 0, {F_CU});
  fb.pad(gnd, {BoardPadShape::Circle{MM}}, {10 * MM, 10 * MM}, 0, {F_CU});
  fb.track(a, F_CU, {{2 * MM, 5 * MM}, {4 * MM, 5 * MM}}, 200'000);  // t0 both ends open
  fb.track(a, B_CU, {{2 * MM, 8 * MM}, {4 * MM, 8 * MM}}, 200'000);  // t1 one stub
  fb.track(a, F_CU, {{14 * MM, 2 * MM}, {16 * MM, 2 * MM}, {14 * MM, 2 * MM}}, 200'000);  // t2
  fb.via(a, {3 * MM, 3 * MM});
  fb.via(gnd, {12 * MM, 12 * MM});
  fb.via(gnd, {13 * MM, 12 * MM});  // beyond the join list
  fb.zone("z1", gnd, {F_CU});
  fb.zone("z2", gnd, {B_CU});
  BuiltBoard& raw = fb.raw();
  raw.zones[1].index = 5;  // no design entry
  kv_model::ResolvedZone design;
  design.id = "z1";
  design.net = "GND";
  design.layers = {kv_model::CopperLayer::Front};
  design.outline = kv_model::ResolvedRectArea{{10, 10}, {20, 20}, std::nullopt, 0};
  design.priority = 2;
  design.islands = kv_model::Islands::keep;
  design.name = "pour";
  raw.design_zones.push_back(design);

  NetBoard nb{fb.build(), {}, {}};
  using testing::rect_polygon;
  ZoneFill f1 = testing::hand_fill(F_CU, gnd,
                                   {rect_polygon(0, 0, MM, MM), rect_polygon(2 * MM, 0, 3 * MM, MM),
                                    rect_polygon(4 * MM, 0, 5 * MM, MM)});
  f1.zone = 0;
  f1.isolated = {1, 2};
  f1.thermals = {{2, 4, 1, 0, false},   // one spoke of four: starved
                 {1, 4, 2, 1, true},    // pocket joined by one track: starved
                 {0, 4, 2, 0, false}};  // two spokes: fine
  ZoneFill f2 = testing::hand_fill(B_CU, gnd, {rect_polygon(6 * MM, 6 * MM, 7 * MM, 7 * MM)});
  f2.zone = 1;
  f2.isolated = {0};
  f2.thermals = {{2, 4, 1, 2, true}};  // pocket with two tracks: fine
  nb.fills.push_back(std::move(f1));
  nb.fills.push_back(std::move(f2));

  Connectivity& c = nb.connectivity;
  c.nets.resize(2);
  c.ratsnest = {
      {pad_at(1), pad_at(0), gnd, {5 * MM, MM}, {MM, MM}},
      {pad_at(0), pad_at(1), a, {MM, MM}, {5 * MM, MM}},
      {pad_at(0), {AnchorKind::Via, 0}, a, {MM, MM}, {3 * MM, 3 * MM}},
      {{AnchorKind::TrackStart, 0},
       {AnchorKind::TrackEnd, 1},
       a,
       {2 * MM, 5 * MM},
       {4 * MM, 8 * MM}},
      {pad_at(1), pad_at(0), a, {5 * MM, MM}, {MM, MM}},
  };
  c.dangling_ends = {{{2 * MM, 5 * MM}, 0, true, false},
                     {{4 * MM, 5 * MM}, 0, false, false},
                     {{4 * MM, 8 * MM}, 1, false, true},
                     {{14 * MM, 2 * MM}, 2, true, false},
                     {{4 * MM, 8 * MM}, 1, false, false}};
  c.dangling_ends.pop_back();
  c.via_layers_joined = {1, 2};
  return nb;
}

TEST(DrcNetsTest, GoldenFindings) {
  NetBoard nb = net_board();
  // t2 folds back on itself: its corners are 0 degrees and no acid trap.
  FindingList out;
  const DrcContext context{&nb.board, &nb.fills, nullptr, nullptr};
  drc_nets(context, nb.connectivity, out);
  const std::vector<std::string> expected = {
      "drc.unrouted.A | 0 | A has 4 connections left to route: pad 1 of board to pad 2 of board; "
      "pad 1 of board to via `v0`; the start of track `t0` to the end of track `t1`; and 1 more. "
      "Route them by hand or with Auto-route."
      " | p:board#1 A - (1.000000,1.000000) | p:board#2 A - (5.000000,1.000000)"
      " | p:board#1 A - (1.000000,1.000000) | v:v0 A - (3.000000,3.000000)"
      " | t:t0 A - (2.000000,5.000000) | t:t1 A - (4.000000,8.000000)"
      " | p:board#2 A - (5.000000,1.000000) | p:board#1 A - (1.000000,1.000000)",
      "drc.unrouted.GND | 0 | GND has 1 connection left to route: pad 2 of board to pad 1 of "
      "board. Route it by hand or with Auto-route."
      " | p:board#2 A - (5.000000,1.000000) | p:board#1 A - (1.000000,1.000000)",
      "drc.dangling.t0.start | 1 | Track `t0` (A, F.Cu) starts at (2, 5) without touching "
      "anything of A: it connects nothing, so remove it. | t:t0 A F.Cu (2.000000,5.000000)"
      " | fix {\"layout\":{\"removeTracks\":[\"t0\"]}}",
      "drc.dangling.t0.end | 1 | Track `t0` (A, F.Cu) ends at (4, 5) without touching "
      "anything of A: it connects nothing, so remove it. | t:t0 A F.Cu (4.000000,5.000000)"
      " | fix {\"layout\":{\"removeTracks\":[\"t0\"]}}",
      "drc.dangling.t1.end | 1 | Track `t1` (A, B.Cu) ends at (4, 8) in copper of A that "
      "reaches its other end too, so it adds nothing there (KiCad: unconnected end): trim the "
      "stub. | t:t1 A B.Cu (4.000000,8.000000)",
      "drc.dangling.t2.start | 1 | Track `t2` (A, F.Cu) starts at (14, 2) without touching "
      "anything of A: it connects nothing, so remove it. | t:t2 A F.Cu (14.000000,2.000000)"
      " | fix {\"layout\":{\"removeTracks\":[\"t2\"]}}",
      "drc.dangling-via.v0 | 1 | Via `v0` (A) at (3, 3) touches A on one layer only, so it "
      "joins nothing: remove it, or route to it on another layer. | v:v0 A - (3.000000,3.000000)"
      " | fix {\"layout\":{\"removeVias\":[\"v0\"]}}",
      "drc.dangling-via.v2 | 1 | Via `v2` (GND) at (13, 12) connects to nothing: remove it."
      " | v:v2 GND - (13.000000,12.000000) | fix {\"layout\":{\"removeVias\":[\"v2\"]}}",
      "drc.island.z1.F.Cu.0 | 1 | Zone `z1` has copper on F.Cu near (2, 0) that connects to "
      "nothing of GND: let the zone remove its islands, or join this one with a via."
      " | z:z1:F.Cu GND F.Cu (2.000000,0.000000) | fix {\"layout\":{\"zones\":[{\"id\":\"z1\","
      "\"net\":\"GND\",\"layers\":[\"F.Cu\"],\"outline\":{\"kind\":\"rect\",\"at\":[10.0,10.0],"
      "\"size\":[20.0,20.0]},\"priority\":2,\"name\":\"pour\"}]}}",
      "drc.island.z1.F.Cu.1 | 1 | Zone `z1` has copper on F.Cu near (4, 0) that connects to "
      "nothing of GND: let the zone remove its islands, or join this one with a via."
      " | z:z1:F.Cu GND F.Cu (4.000000,0.000000) | fix {\"layout\":{\"zones\":[{\"id\":\"z1\","
      "\"net\":\"GND\",\"layers\":[\"F.Cu\"],\"outline\":{\"kind\":\"rect\",\"at\":[10.0,10.0],"
      "\"size\":[20.0,20.0]},\"priority\":2,\"name\":\"pour\"}]}}",
      "drc.island.z2.B.Cu.0 | 1 | Zone `z2` has copper on B.Cu near (6, 6) that connects to "
      "nothing of GND: let the zone remove its islands, or join this one with a via."
      " | z:z2:B.Cu GND B.Cu (6.000000,6.000000)",
      "drc.starved-thermal.z1.F.Cu.board#3 | 1 | pad 3 of board reaches zone `z1` on F.Cu by 1 "
      "of its 4 spokes (the short copper links from a pad to its pour): other copper blocks the "
      "rest, so the joint carries less current and may crack. Move what's in the way, run a "
      "track from the pad into the pour, or connect the pad solidly."
      " | p:board#3 GND F.Cu (10.000000,10.000000) | z:z1:F.Cu GND F.Cu (10.000000,10.000000)",
      "drc.starved-thermal.z1.F.Cu.board#2 | 1 | pad 2 of board's spokes (the short copper "
      "links from a pad to its pour) reach only a pocket of zone `z1` on F.Cu that nothing else "
      "joins, so one track is all that joins it to the pour: the joint carries less current and "
      "may crack. Clear a way for the pour to the pad, run a second track from the pad into the "
      "pour, or connect the pad solidly."
      " | p:board#2 A F.Cu (5.000000,1.000000) | z:z1:F.Cu GND F.Cu (5.000000,1.000000)",
  };
  EXPECT_EQ(dumps(out), expected);

  // Without fills there are no island or thermal findings.
  FindingList bare;
  drc_nets(DrcContext{&nb.board, nullptr, nullptr, nullptr}, nb.connectivity, bare);
  EXPECT_EQ(bare.size(), 8u);
}

TEST(DrcNetsTest, UnroutedCountsAndPlaces) {
  FillBoard fb(20 * MM, 20 * MM);
  fb.nets({"N"});
  for (int i = 0; i < 13; ++i) fb.pad(0, {BoardPadShape::Circle{MM}}, {i * MM, MM});
  const BuiltBoard board = fb.build();
  const DrcContext context{&board, nullptr, nullptr, nullptr};
  struct Case {
    std::size_t lines;
    std::string tail;
    std::size_t places;
  };
  const std::vector<Case> cases = {
      {3, "pad 3 of board to pad 4 of board. Route them by hand or with Auto-route.", 6},
      {4, "pad 3 of board to pad 4 of board; and 1 more. Route them by hand or with Auto-route.",
       8},
      {12, "pad 3 of board to pad 4 of board; and 9 more. Route them by hand or with Auto-route.",
       20},
  };
  for (const Case& c : cases) {
    Connectivity conn;
    for (std::size_t i = 0; i < c.lines; ++i)
      conn.ratsnest.push_back({pad_at(i), pad_at(i + 1), 0, {}, {}});
    FindingList out;
    drc_nets(context, conn, out);
    ASSERT_EQ(out.size(), 1u);
    const std::string& m = out[0].message;
    EXPECT_EQ(m.substr(m.size() - c.tail.size()), c.tail) << c.lines;
    EXPECT_EQ(out[0].places.size(), c.places) << c.lines;
  }
}

// ---- acid traps ----

Point polar(Point from, double degrees, Coord length) {
  const double r = degrees * std::numbers::pi / 180;
  return {from.x + Coord(std::llround(std::cos(r) * double(length))),
          from.y + Coord(std::llround(std::sin(r) * double(length)))};
}

TEST(DrcNetsTest, AcidTraps) {
  const Point o{5 * MM, 5 * MM};
  struct Case {
    const char* name;
    std::function<void(FillBoard&)> draw;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"straight",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {{MM, o.y}, o, {9 * MM, o.y}}, 1);
       },
       {}},
      {"folds back",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {{MM, o.y}, o, {MM, o.y}}, 1);
       },
       {}},
      {"turns 45",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {{9 * MM, o.y}, o, polar(o, 45, 2 * MM)}, 1);
       },
       {"drc.acid-trap.F.Cu.5000_5000 | 1 | Track `t0` turns at 45° (A, F.Cu) at (5, 5): etchant "
        "can pool in so sharp an inside corner. Make it at least 90°. | t:t0 A F.Cu "
        "(5.000000,5.000000)"}},
      {"89.4",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {{9 * MM, o.y}, o, polar(o, 89.4, 4 * MM)}, 1);
       },
       {"drc.acid-trap.F.Cu.5000_5000 | 1 | Track `t0` turns at 89° (A, F.Cu) at (5, 5): etchant "
        "can pool in so sharp an inside corner. Make it at least 90°. | t:t0 A F.Cu "
        "(5.000000,5.000000)"}},
      {"89.6",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {{9 * MM, o.y}, o, polar(o, 89.6, 4 * MM)}, 1);
       },
       {}},
      {"two tracks meet",
       [&](FillBoard& fb) {
         fb.track(0, B_CU, {{9 * MM, o.y}, o}, 1);
         fb.track(0, B_CU, {o, polar(o, 30, 2 * MM)}, 1);
       },
       {"drc.acid-trap.B.Cu.5000_5000 | 1 | Tracks `t0` and `t1` meet at 30° (A, B.Cu) at (5, 5): "
        "etchant can pool in so sharp an inside corner. Make it at least 90°. | t:t0 A B.Cu "
        "(5.000000,5.000000) | t:t1 A B.Cu (5.000000,5.000000)"}},
      {"ends on the side of another",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {{MM, o.y}, {9 * MM, o.y}}, 1);
         fb.track(0, F_CU, {polar(o, 30, 2 * MM), o}, 1);
       },
       {"drc.acid-trap.F.Cu.5000_5000 | 1 | Tracks `t0` and `t1` meet at 30° (A, F.Cu) at (5, 5): "
        "etchant can pool in so sharp an inside corner. Make it at least 90°. | t:t0 A F.Cu "
        "(5.000000,5.000000) | t:t1 A F.Cu (5.000000,5.000000)"}},
      {"other net",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {{MM, o.y}, {9 * MM, o.y}}, 1);
         fb.track(1, F_CU, {polar(o, 30, 2 * MM), o}, 1);
       },
       {}},
      {"other layer",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {{MM, o.y}, {9 * MM, o.y}}, 1);
         fb.track(0, B_CU, {polar(o, 30, 2 * MM), o}, 1);
       },
       {}},
      {"smallest of three, negative key",
       [&](FillBoard& fb) {
         const Point n{-1'500'500, -2'000'999};
         fb.track(0, F_CU, {polar(n, 0, MM), n, polar(n, 60, MM)}, 1);
         fb.track(0, F_CU, {n, polar(n, 80, MM)}, 1);
       },
       {"drc.acid-trap.F.Cu.-1500_-2000 | 1 | Tracks `t0` and `t1` meet at 20° (A, F.Cu) at "
        "(-1.5, -2.001): etchant can pool in so sharp an inside corner. Make it at least 90°. | "
        "t:t0 A F.Cu (-1.500500,-2.000999) | t:t1 A F.Cu (-1.500500,-2.000999)"}},
      {"arc leaves at 45",
       [&](FillBoard& fb) {
         // A quarter arc counter-clockwise from (6, 5) about (6, 6): it leaves (6, 5)
         // heading +x; the line arrives from 45 degrees.
         fb.arc(0, F_CU, {6 * MM, 6 * MM}, {6 * MM, 5 * MM}, {7 * MM, 6 * MM}, 1);
         fb.track(0, F_CU, {polar({6 * MM, 5 * MM}, 45, MM), {6 * MM, 5 * MM}}, 1);
       },
       {"drc.acid-trap.F.Cu.6000_5000 | 1 | Tracks `a0` and `t1` meet at 45° (A, F.Cu) at (6, 5): "
        "etchant can pool in so sharp an inside corner. Make it at least 90°. | t:a0 A F.Cu "
        "(6.000000,5.000000) | t:t1 A F.Cu (6.000000,5.000000)"}},
  };
  for (const Case& c : cases) {
    FillBoard fb(20 * MM, 20 * MM);
    fb.nets({"A", "B"});
    c.draw(fb);
    const BuiltBoard board = fb.build();
    FindingList out;
    drc_acid_traps(DrcContext{&board, nullptr, nullptr, nullptr}, out);
    EXPECT_EQ(dumps(out), c.expected) << c.name;
  }
}

// ---- differential pairs ----

BuiltBoard named_nets(std::vector<std::pair<std::string, std::size_t>> nets) {
  BuiltBoard b;
  b.classes.resize(2);
  b.classes[0].name = "default";
  b.classes[1].name = "usb";
  b.classes[0].pair = PairRules{100'000, 100'000};
  b.classes[1].pair = PairRules{90'000, 150'000};
  for (auto& [name, cls] : nets) b.nets.push_back({name, cls});
  return b;
}

TEST(PairsTest, PartnersByName) {
  struct Case {
    std::vector<std::pair<std::string, std::size_t>> nets;
    std::size_t of;
    std::optional<std::size_t> partner;
  };
  const std::vector<Case> cases = {
      {{{"USB_DN", 0}, {"USB_DP", 0}}, 0, 1},
      {{{"USB_D+", 0}, {"USB_D-", 0}}, 0, 1},
      {{{"USB_D+", 0}, {"USB_D\u2212", 0}}, 0, 1},
      {{{"CANH", 0}, {"CANL", 0}}, 1, 0},
      {{{"LVDS_N1", 0}, {"LVDS_P1", 0}}, 1, 0},
      {{{"DM", 0}, {"DP", 0}}, 0, 1},
      {{{"DM", 0}, {"DN", 0}}, 0, std::nullopt},
      {{{"NWR", 0}, {"PWR", 0}}, 1, std::nullopt},
      {{{"P\u00e9", 0}, {"N\u00e9", 0}}, 1, std::nullopt},
      {{{"USB_DN", 0}, {"usb_dp", 0}}, 1, std::nullopt},
      {{{"usb_dn", 0}, {"usb_dp", 0}}, 1, 0},
      {{{"A", 0}, {"A", 0}}, 0, std::nullopt},
      {{{"XM", 0}, {"XN", 1}, {"XP", 1}}, 2, 1},
      {{{"XM", 1}, {"XN", 1}, {"XP", 1}}, 2, 0},
      {{{"XM", 0}, {"XN", 0}, {"XP", 1}}, 2, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const BuiltBoard b = named_nets(cases[i].nets);
    EXPECT_EQ(b.pair_partner(cases[i].of), cases[i].partner) << i;
  }
}

TEST(PairsTest, PairsAndPitch) {
  BuiltBoard b = named_nets({{"CLK", 0}, {"D+", 1}, {"D-", 0}, {"USB_DN", 1}, {"USB_DP", 1}});
  EXPECT_EQ(b.diff_pairs(), (std::vector<std::pair<std::size_t, std::size_t>>{{3, 4}}));
  b.recommended.clearance = 120'000;
  EXPECT_EQ(b.pair_pitch(3, 4), 90'000 + 150'000);
  EXPECT_EQ(b.pair_pitch(0, 2), 100'000 + 120'000);
  b.classes[0].clearance = 200'000;
  EXPECT_EQ(b.pair_pitch(1, 2), 90'000 + 200'000);  // b's class clearance counts
  b.barriers.push_back({{1}, {2}, {}, 400'000});
  EXPECT_EQ(b.pair_pitch(1, 2), 90'000 + 400'000);
  b.classes[1].pair.reset();
  EXPECT_EQ(b.pair_pitch(3, 4), std::nullopt);
  EXPECT_EQ(pair_coupling(b, 3, 4), std::nullopt);
  EXPECT_TRUE(b.diff_pairs().empty() || b.diff_pairs().front().first != 3);
}

// Two nets of one pair class (width 100 um, gap 100 um: pitch 200 um, tolerance 25 um).
FillBoard pair_board() {
  FillBoard fb(40 * MM, 40 * MM);
  fb.nets({"D_N", "D_P"});
  fb.raw().recommended.clearance = 0;
  fb.raw().classes[0].name = "usb";
  fb.raw().classes[0].pair = PairRules{100'000, 100'000};
  return fb;
}

TEST(PairsTest, CouplingAgainstAnalyticLayouts) {
  struct Case {
    const char* name;
    std::function<void(FillBoard&)> draw;
    double length_a, length_b, coupled;
  };
  const Point s{MM, MM};
  const std::vector<Case> cases = {
      {"at pitch",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {s, {11 * MM, MM}}, 1);
         fb.track(1, F_CU, {{MM, MM + 200'000}, {11 * MM, MM + 200'000}}, 1);
       },
       10, 10, 10},
      {"pitch plus tolerance",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {s, {11 * MM, MM}}, 1);
         fb.track(1, F_CU, {{MM, MM + 225'000}, {11 * MM, MM + 225'000}}, 1);
       },
       10, 10, 10},
      {"just beyond",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {s, {11 * MM, MM}}, 1);
         fb.track(1, F_CU, {{MM, MM + 225'001}, {11 * MM, MM + 225'001}}, 1);
       },
       10, 10, 0},
      {"other layer",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {s, {11 * MM, MM}}, 1);
         fb.track(1, B_CU, {{MM, MM + 200'000}, {11 * MM, MM + 200'000}}, 1);
       },
       10, 10, 0},
      {"short pieces sampled at their middle",
       [&](FillBoard& fb) {
         // b is shorter and sampled: 30 um beside a (one sample for all of it), a piece of
         // no length, and 40 um far from a.
         fb.track(0, F_CU, {s, {MM + 30'000, MM}}, 1);
         fb.track(0, F_CU, {{20 * MM, 20 * MM}, {21 * MM, 20 * MM}}, 1);
         fb.track(1, F_CU,
                  {{MM, MM + 200'000}, {MM + 30'000, MM + 200'000}, {MM + 30'000, MM + 200'000}},
                  1);
         fb.track(1, F_CU, {{MM, MM + 400'000}, {MM + 40'000, MM + 400'000}}, 1);
       },
       1.03, 0.07, 0.03},
      {"no tracks on b",
       [&](FillBoard& fb) {
         fb.track(0, F_CU, {s, {11 * MM, MM}}, 1);
       },
       10, 0, 0},
  };
  for (const Case& c : cases) {
    FillBoard fb = pair_board();
    c.draw(fb);
    const BuiltBoard b = fb.build();
    const auto m = pair_coupling(b, 0, 1);
    ASSERT_TRUE(m) << c.name;
    EXPECT_NEAR(m->length_a, c.length_a, 1e-9) << c.name;
    EXPECT_NEAR(m->length_b, c.length_b, 1e-9) << c.name;
    EXPECT_NEAR(m->coupled, c.coupled, 1e-9) << c.name;
  }
  // Concentric quarter arcs 200 um apart run coupled along the inner (shorter) one.
  FillBoard fb = pair_board();
  fb.arc(0, F_CU, {0, 0}, {5 * MM, 0}, {0, 5 * MM}, 1);
  fb.arc(1, F_CU, {0, 0}, {5'200'000, 0}, {0, 5'200'000}, 1);
  const auto m = pair_coupling(fb.build(), 0, 1);
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->length_a, 5 * std::numbers::pi / 2, 1e-6);
  EXPECT_GT(m->coupled, 0.999 * m->length_a);
}

TEST(DrcNetsTest, PairCouplingFindings) {
  struct Case {
    const char* name;
    Coord lb;      // length of D_P beside D_N's 10 mm
    Coord offset;  // D_P's distance from D_N
    std::uint64_t unrouted;
    std::vector<std::string> expected;
  };
  const std::string tail =
      " Slow signals such as USB full speed or CAN tolerate this; USB 2.0 high speed wants the "
      "pair side by side and within 1.27 mm (TI SPRAAR7). | t:t0 D_N F.Cu (6.000000,1.000000) | "
      "t:t1 D_P F.Cu ";
  const std::vector<Case> cases = {
      {"matched within 1.27", 11'200'000, 200'000, 0, {}},
      {"mismatched",
       11'300'000,
       200'000,
       0,
       {"drc.pair-coupling.D_N.D_P | 2 | D_N and D_P, class `usb`'s differential pair (0.1 mm "
        "gap): their lengths differ by 1.3 mm (D_N 10 mm, D_P 11.3 mm). Match their lengths: "
        "Auto-route tunes a pair it routes together, or lengthen the shorter by hand." +
        tail + "(6.650000,1.200000)"}},
      {"apart",
       10'000'000,
       2 * MM,
       0,
       {"drc.pair-coupling.D_N.D_P | 2 | D_N and D_P, class `usb`'s differential pair (0.1 mm "
        "gap): only 0% of D_N's 10 mm of track runs beside D_P's at the pair's spacing. Route "
        "them side by side at the pair's gap: Auto-route, or the Route tool's pair mode." +
        tail + "(6.000000,3.000000)"}},
      {"apart and mismatched",
       12'000'000,
       2 * MM,
       0,
       {"drc.pair-coupling.D_N.D_P | 2 | D_N and D_P, class `usb`'s differential pair (0.1 mm "
        "gap): only 0% of D_N's 10 mm of track runs beside D_P's at the pair's spacing, and "
        "their lengths differ by 2 mm (D_N 10 mm, D_P 12 mm). Route them side by side at the "
        "pair's gap and matched in length: Auto-route does both, and the Route tool's pair mode "
        "keeps them together." +
        tail + "(7.000000,3.000000)"}},
      {"unrouted", 12'000'000, 2 * MM, 1, {}},
  };
  for (const Case& c : cases) {
    FillBoard fb = pair_board();
    fb.track(0, F_CU, {{MM, MM}, {11 * MM, MM}}, 1);
    fb.track(1, F_CU, {{MM, MM + c.offset}, {MM + c.lb, MM + c.offset}}, 1);
    const BuiltBoard board = fb.build();
    Connectivity conn;
    conn.nets.resize(2);
    conn.nets[1].unrouted = c.unrouted;
    FindingList out;
    drc_pair_coupling(DrcContext{&board, nullptr, nullptr, nullptr}, conn, out);
    EXPECT_EQ(dumps(out), c.expected) << c.name;
  }
  // Only 2 mm and not coupled at all: under 3 mm uncoupled, nothing.
  FillBoard fb = pair_board();
  fb.track(0, F_CU, {{MM, MM}, {3 * MM, MM}}, 1);
  fb.track(1, F_CU, {{MM, 3 * MM}, {3 * MM, 3 * MM}}, 1);
  const BuiltBoard board = fb.build();
  Connectivity conn;
  conn.nets.resize(2);
  FindingList out;
  drc_pair_coupling(DrcContext{&board, nullptr, nullptr, nullptr}, conn, out);
  EXPECT_TRUE(out.empty());
  // A net missing from the connectivity's list is not judged.
  conn.nets.resize(1);
  drc_pair_coupling(DrcContext{&board, nullptr, nullptr, nullptr}, conn, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace kv_board
