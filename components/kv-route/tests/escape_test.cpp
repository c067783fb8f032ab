#include "kv-route/escape.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "escape_drc.hpp"
#include "escape_fixture.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "scoped_env.hpp"

namespace kv_route {
namespace {

using testing::EscapeBoard;
using testing::EscapeRun;
constexpr auto ESCAPE_MM = testing::MM;
using testing::drc_of_new_copper;
using PadKind = kv_board::PadFunction::Kind;

using kv_route_tests::ScopedEnv;

const EscapeSwitches ON{};

std::size_t stubs_of_part(const PadEscapes& escapes, const BuiltBoard& board, std::size_t part) {
  std::size_t n = 0;
  for (const auto& [pad, e] : escapes)
    if (board.pads[pad].part == part) ++n;
  return n;
}

// ---- which parts are escaped ----

TEST(EscapeLanes, OnlyFinePitchPartsFacingTwoSides) {
  EscapeBoard e(std::vector<kv_board::CopperCode>{kv_board::F_CU, kv_board::B_CU}, 60 * ESCAPE_MM);
  const std::size_t fine = e.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4);
  const std::size_t tssop = e.quad("U2", {25 * ESCAPE_MM, 10 * ESCAPE_MM}, 650'000, 4);
  const std::size_t coarse = e.quad("U3", {40 * ESCAPE_MM, 10 * ESCAPE_MM}, 700'000, 4);
  // One row of ten pads at 0.5 mm from pin 1 at the origin: every pad faces +y.
  const std::size_t row = e.part("J1", {10 * ESCAPE_MM, 30 * ESCAPE_MM}, ESCAPE_MM, 6 * ESCAPE_MM);
  for (int i = 0; i < 10; ++i)
    e.pad(std::to_string(i + 1), 800'000, 250'000, {0, i * 500'000}, "J1." + std::to_string(i));
  // Five pads on two sides: the pitch is unknown (infinite).
  const std::size_t five = e.part("U4", {25 * ESCAPE_MM, 30 * ESCAPE_MM}, 2 * ESCAPE_MM, 2 * ESCAPE_MM);
  for (int i = 0; i < 5; ++i)
    e.pad(std::to_string(i + 1), 250'000, 800'000,
          {(i % 3) * 500'000, i < 3 ? 1'500'000 : -1'500'000}, "U4." + std::to_string(i));
  auto run = e.prepare(50'000);
  const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, ON);
  EXPECT_EQ(stubs_of_part(escapes, e.b, fine), 16u);
  EXPECT_EQ(stubs_of_part(escapes, e.b, tssop), 16u);
  EXPECT_EQ(stubs_of_part(escapes, e.b, coarse), 0u);
  EXPECT_EQ(stubs_of_part(escapes, e.b, row), 0u);
  EXPECT_EQ(stubs_of_part(escapes, e.b, five), 0u);
}

// ---- stub geometry ----

// A 0.5 mm quad at (10, 10) mm; pad 1 is the +x side's lowest, pad 9 the +y side's first.
TEST(EscapeLanes, OutwardStubEndsBeyondTheCourtyardOnAGridNode) {
  struct Row {
    Coord pitch;
    std::size_t pad;
    Point start;
    Point end;
  };
  const Row rows[] = {
      // 2.6 mm courtyard + 0.25 mm: 12.85 mm, a node of the 50 µm grid.
      {50'000, 0, {12 * ESCAPE_MM, 9'250'000}, {12'850'000, 9'250'000}},
      {50'000, 8, {9'250'000, 12 * ESCAPE_MM}, {9'250'000, 12'850'000}},
      {50'000, 4, {8 * ESCAPE_MM, 9'250'000}, {7'150'000, 9'250'000}},
      // 0.1 mm grid: 12.85 rounds away to 12.9, 9.25 to 9.3; the start is straightened
      // onto the pad so the stub runs along x.
      {100'000, 0, {12 * ESCAPE_MM, 9'300'000}, {12'900'000, 9'300'000}},
      // 1 mm grid: y 9.25 snaps to 9, off the pad: the stub starts at the pad centre.
      {ESCAPE_MM, 0, {12 * ESCAPE_MM, 9'250'000}, {13 * ESCAPE_MM, 9 * ESCAPE_MM}},
  };
  for (const Row& r : rows) {
    EscapeBoard e;
    e.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4);
    auto run = e.prepare(r.pitch);
    const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, ON);
    ASSERT_TRUE(escapes.contains(r.pad)) << r.pitch;
    const EscapeStub& s = escapes.at(r.pad).stub;
    EXPECT_EQ(s.start, r.start) << r.pitch << " pad " << r.pad;
    EXPECT_EQ(s.end, r.end) << r.pitch << " pad " << r.pad;
    EXPECT_EQ(s.layer, 0u);
    EXPECT_EQ(s.width, 250'000);  // 0.5 − 0.2 = 0.3 mm, lowered to the net's 0.25 mm
    const Grid& g = run.world.grid;
    const auto col = static_cast<std::uint64_t>((s.end.x - g.origin_x) / g.pitch);
    const auto row = static_cast<std::uint64_t>((s.end.y - g.origin_y) / g.pitch);
    EXPECT_EQ(s.cell, row * g.columns + col);
    EXPECT_FALSE(escapes.at(r.pad).lead);
  }
}

TEST(EscapeLanes, StraighteningCanBeSwitchedOff) {
  EscapeBoard e;
  e.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4);
  auto run = e.prepare(100'000);
  EscapeSwitches s = ON;
  s.straight = false;
  const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, s);
  EXPECT_EQ(escapes.at(0).stub.start, (Point{12 * ESCAPE_MM, 9'250'000}));
  EXPECT_EQ(escapes.at(0).stub.end, (Point{12'900'000, 9'300'000}));
}

TEST(EscapeLanes, TurnedAndBottomPartsEscapeOutwardInBoardCoordinates) {
  struct Row {
    double rotation;
    bool bottom;
  };
  for (const Row r : {Row{90, false}, Row{90, true}, Row{180, false}, Row{270, true}}) {
    EscapeBoard e;
    e.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4, r.rotation, r.bottom);
    auto run = e.prepare(50'000);
    const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, ON);
    ASSERT_EQ(escapes.size(), 16u) << r.rotation;
    for (const auto& [p, esc] : escapes) {
      const Point c = e.b.pads[p].position;
      const Point v{c.x - 10 * ESCAPE_MM, c.y - 10 * ESCAPE_MM};
      const Point d{esc.stub.end.x - esc.stub.start.x, esc.stub.end.y - esc.stub.start.y};
      // Along the pad's outward axis, 0.85 mm long.
      if (std::abs(v.x) > std::abs(v.y)) {
        EXPECT_EQ(d, (Point{v.x > 0 ? 850'000 : -850'000, 0})) << r.rotation << " pad " << p;
      } else {
        EXPECT_EQ(d, (Point{0, v.y > 0 ? 850'000 : -850'000})) << r.rotation << " pad " << p;
      }
    }
  }
}

TEST(EscapeLanes, PadsOfTheExposedPadsNetTurnInward) {
  EscapeBoard e;
  // Pad 2 (+x side, y 9.75) and pad 10 (+y side) on GND with the exposed pad.
  e.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4, 0, false, {{2, "GND"}, {10, "GND"}});
  e.pad("17", 3'100'000, 3'100'000, {0, 0}, "GND", PadKind::HeatsinkPad);
  auto run = e.prepare(50'000);
  const auto lanes_before = run.world.lanes;
  const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, ON);
  EXPECT_FALSE(escapes.contains(16));  // the exposed pad itself
  ASSERT_TRUE(escapes.contains(1));
  // 2.0 − 1.55 + 0.15 = 0.6 mm back towards the centre: 0.15 mm inside the box.
  EXPECT_EQ(escapes.at(1).stub.start, (Point{12 * ESCAPE_MM, 9'750'000}));
  EXPECT_EQ(escapes.at(1).stub.end, (Point{11'400'000, 9'750'000}));
  EXPECT_EQ(escapes.at(9).stub.end, (Point{9'750'000, 11'400'000}));
  // No lane beyond an inward stub; the outward pad 1 beside it has one.
  const Grid& g = run.world.grid;
  auto plane = [&](Point p) {
    return static_cast<std::uint64_t>((p.y - g.origin_y) / g.pitch) * g.columns +
           static_cast<std::uint64_t>((p.x - g.origin_x) / g.pitch);
  };
  EXPECT_EQ(run.world.lanes[plane({11 * ESCAPE_MM, 9'750'000})], lanes_before[plane({11 * ESCAPE_MM, 9'750'000})]);
  EXPECT_EQ(run.world.lanes[plane({13'200'000, 9'250'000})], static_cast<std::int16_t>(*e.b.pads[0].net));
}

TEST(EscapeLanes, LanesReachPastTheEndAndCanBeSwitchedOff) {
  for (const bool lanes : {true, false}) {
    EscapeBoard e;
    e.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4);
    auto run = e.prepare(50'000);
    EscapeSwitches s = ON;
    s.lanes = lanes;
    escape_lanes(e.b, run.world, run.obstacles, run.plan, s);
    const Grid& g = run.world.grid;
    auto index = [&](Point p) {
      return static_cast<std::uint64_t>((p.y - g.origin_y) / g.pitch) * g.columns +
             static_cast<std::uint64_t>((p.x - g.origin_x) / g.pitch);
    };
    auto cell_lane = [&](Point p) { return run.world.cells[index(p)].lane; };
    const auto net = static_cast<std::int16_t>(*e.b.pads[0].net);
    // Pad 1's lane runs from 12.85 to 13.65 mm at y 9.25 mm; cells within half the part
    // pitch are claimed, positions within the keep radius 0.125 + 0.3 + 0.2 mm.
    EXPECT_EQ(cell_lane({13'650'000, 9'250'000}), lanes ? net : -1);
    EXPECT_EQ(cell_lane({13'250'000, 9'050'000}), lanes ? net : -1);
    EXPECT_EQ(cell_lane({13'250'000, 8'950'000}), -1);  // 0.3 mm off the lane
    EXPECT_EQ(run.world.lanes[index({13'250'000, 8'650'000})], lanes ? net : -1);
    EXPECT_EQ(run.world.lanes[index({13'250'000, 8'550'000})], -1);  // 0.7 mm off
    EXPECT_EQ(run.world.lanes[index({12'100'000, 9'250'000})], -1);  // inside the part
  }
}

TEST(EscapeLanes, LaneSwitchIsOffOnlyForExactlyZero) {
  struct Row {
    const char* value;
    bool on;
  };
  for (const Row r : {Row{"0", false}, Row{"false", true}, Row{"00", true}, Row{"", true},
                      Row{nullptr, true}}) {
    ScopedEnv env("KV_ROUTE_LANES", r.value);
    EXPECT_EQ(escape_switches().lanes, r.on) << (r.value ? r.value : "(unset)");
  }
}

TEST(EscapeLanes, MechanicalPadsAreSkippedAndNamed) {
  struct Row {
    Coord side;
    bool filter;
    bool stub;
  };
  for (const Row r : {Row{ESCAPE_MM, true, false}, Row{999'999, true, true}, Row{1'200'000, false, true}}) {
    EscapeBoard e;
    e.quad("J1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 2);
    // A mounting pad beyond the -y row, 4 mm out.
    e.pad("9", r.side, r.side, {0, -4 * ESCAPE_MM}, "J1.mount");
    auto run = e.prepare(50'000);
    EscapeSwitches s = ON;
    s.pin_filter = r.filter;
    ScopedEnv debug("KV_ROUTE_DEBUG", "1");
    ::testing::internal::CaptureStderr();
    const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(escapes.contains(8), r.stub) << r.side;
    EXPECT_EQ(err, r.stub ? "" : "  escape: no stub for pad 9 of J1 (mechanical)\n") << r.side;
  }
}

TEST(EscapeLanes, EndsOffTheGridGiveNoStub) {
  EscapeBoard e(std::vector<kv_board::CopperCode>{kv_board::F_CU, kv_board::B_CU}, 21 * ESCAPE_MM);
  e.quad("U1", {19 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4);  // +x stubs would end at 21.85 mm
  auto run = e.prepare(50'000);
  const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, ON);
  EXPECT_EQ(escapes.size(), 12u);
  for (std::size_t p = 0; p < 4; ++p) EXPECT_FALSE(escapes.contains(p));
}

TEST(EscapeLanes, BlockedFirstWidthFallsBackToTheMinimum) {
  struct Row {
    Coord track_y;  // a foreign 0.1 mm track below pad 1's stub (centre line 9.25 mm)
    std::optional<Coord> width;
  };
  // The stub's lower edge is 9.125 mm at 0.25 mm, 9.15 mm at 0.2 mm; 0.2 mm clearance.
  for (const Row r : {Row{8'890'000, 200'000}, Row{8'960'000, std::nullopt},
                      Row{8'800'000, 250'000}}) {
    EscapeBoard e;
    e.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4);
    kv_board::BoardTrack t;
    t.id = "t1";
    t.net = e.net("OTHER");
    t.width = 100'000;
    t.layer = kv_board::F_CU;
    t.pieces.push_back({kv_board::TrackPiece::Line{{12'500'000, r.track_y}, {13'500'000, r.track_y}}});
    e.b.tracks.push_back(t);
    auto run = e.prepare(50'000);
    const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, ON);
    EXPECT_EQ(escapes.contains(0), r.width.has_value()) << r.track_y;
    if (r.width && escapes.contains(0)) {
      EXPECT_EQ(escapes.at(0).stub.width, *r.width) << r.track_y;
    }
  }
}

TEST(EscapeLanes, StubsJoinTheObstaclesTaggedWithTheirPad) {
  EscapeBoard e;
  e.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4);
  auto run = e.prepare(50'000);
  const std::size_t before = run.obstacles.entries.size();
  const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, ON);
  ASSERT_EQ(run.obstacles.entries.size(), before + escapes.size());
  std::size_t k = before;
  for (const auto& [pad, esc] : escapes) {
    const auto& entry = run.obstacles.entries[k++];
    EXPECT_EQ(entry.source.first, pad);
    EXPECT_EQ(entry.net, e.b.pads[pad].net);
    EXPECT_EQ(entry.stroke, Stroke::segment(esc.stub.start, esc.stub.end, esc.stub.width));
  }
}

// ---- escape leads ----

struct LeadRun {
  EscapeBoard e;
  EscapeRun run;
  PadEscapes escapes;
};

// A 0.5 mm quad at (10, 10) mm, escaped, then given leads.
LeadRun leads_of(EscapeBoard e, EscapeSwitches s = ON, bool plane_nets = false) {
  auto run = e.prepare(50'000);
  if (plane_nets)
    for (auto& job : run.plan) job.pour = 1;
  auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, s);
  escape_leads(e.b, run.world, run.obstacles, run.plan, escapes, s);
  return {std::move(e), std::move(run), std::move(escapes)};
}

std::vector<std::size_t> pads_with_leads(const PadEscapes& escapes) {
  std::vector<std::size_t> out;
  for (const auto& [pad, esc] : escapes)
    if (esc.lead) out.push_back(pad);
  return out;
}

EscapeBoard exposed_quad(Coord ep, const std::vector<std::pair<int, std::string>>& nets = {}) {
  EscapeBoard e;
  e.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4, 0, false, nets);
  e.pad("17", ep, ep, {0, 0}, "GND", PadKind::HeatsinkPad);
  return e;
}

TEST(EscapeLeads, ExposedPadPartsLeadInwardToAViaOffTheExposedPadsNet) {
  auto r = leads_of(exposed_quad(ESCAPE_MM, {{3, "GND"}}));
  const auto with = pads_with_leads(r.escapes);
  // Not pad 3 on GND, nor its neighbours 2 and 4, whose vias would touch pad 3's inward
  // stub; of the other pins on a side every other one, as a via 0.5 mm from the last
  // lead's would short it, and not the first pin of a side whose via comes within the
  // clearance of the corner's lead before it (pads 13 and 16 by pads 5 and 1).
  EXPECT_EQ(with, (std::vector<std::size_t>{0, 4, 6, 8, 10, 13}));
  for (const std::size_t p : {1, 2, 3}) EXPECT_FALSE(r.escapes.at(p).lead) << p;
  ASSERT_TRUE(r.escapes.at(0).lead);
  // The pad's inner edge at 1.6 mm − 0.3 − 0.15 mm: the via at 1.15 mm in the frame.
  const EscapeLead& lead = *r.escapes.at(0).lead;
  EXPECT_EQ(lead.via, (Point{11'150'000, 9'250'000}));
  EXPECT_EQ(lead.from, (Point{12 * ESCAPE_MM, 9'250'000}));
  EXPECT_EQ(lead.to, lead.via);
  EXPECT_EQ(lead.via_diameter, 600'000);
  EXPECT_EQ(lead.via_drill, 300'000);
  EXPECT_EQ(lead.layer, 0u);
  EXPECT_EQ(lead.width, 250'000);
  const Grid& g = r.run.world.grid;
  EXPECT_EQ(lead.cell, ((lead.via.y - g.origin_y) / g.pitch) * g.columns +
                           (lead.via.x - g.origin_x) / g.pitch);
  // Each lead alone passes a fresh obstacle set of the board: track and via.
  const auto fresh = *kv_board::board_obstacles(r.e.b, nullptr);
  for (const std::size_t p : with) {
    const EscapeLead& l = *r.escapes.at(p).lead;
    const auto net = r.e.b.pads[p].net;
    EXPECT_TRUE(fresh.hits(kv_board::F_CU, Stroke::segment(l.from, l.to, l.width), net, 0).empty());
    EXPECT_TRUE(fresh.via_conflicts(l.via.x, l.via.y, l.via_diameter, l.via_drill, net).empty());
  }
  // Together too: all of them become copper, so no two keep less than the clearance.
  for (const std::size_t a : with)
    for (const std::size_t b : with) {
      if (a >= b) continue;
      const EscapeLead& la = *r.escapes.at(a).lead;
      const EscapeLead& lb = *r.escapes.at(b).lead;
      for (const Stroke& x : {Stroke::dot(la.via, la.via_diameter),
                              Stroke::segment(la.from, la.to, la.width)})
        for (const Stroke& y : {Stroke::dot(lb.via, lb.via_diameter),
                                Stroke::segment(lb.from, lb.to, lb.width)})
          EXPECT_NE(Stroke::gap_cmp(x, y, 200'000), std::strong_ordering::less) << a << " " << b;
    }
}

TEST(EscapeLeads, NoneWhenTheViaWouldTouchTheExposedPadsBox) {
  // A 3.1 mm exposed pad reaches 1.55 mm: 1.15 − 0.3 mm is inside it at once.
  EXPECT_TRUE(pads_with_leads(leads_of(exposed_quad(3'100'000)).escapes).empty());
}

TEST(EscapeLeads, SwitchesLayersAndPlanesTurnThemOff) {
  EscapeSwitches off = ON;
  off.leads = false;
  EXPECT_TRUE(pads_with_leads(leads_of(exposed_quad(ESCAPE_MM), off).escapes).empty());
  EXPECT_TRUE(pads_with_leads(leads_of(exposed_quad(ESCAPE_MM), ON, true).escapes).empty());
  EscapeBoard one(std::vector<kv_board::CopperCode>{kv_board::F_CU});
  one.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4);
  one.pad("17", ESCAPE_MM, ESCAPE_MM, {0, 0}, "GND", PadKind::HeatsinkPad);
  EXPECT_TRUE(pads_with_leads(leads_of(std::move(one)).escapes).empty());
  struct Row {
    const char* value;
    bool on;
  };
  for (const Row r : {Row{"0", false}, Row{"no", true}, Row{nullptr, true}}) {
    ScopedEnv leads("KV_ROUTE_LEADS", r.value);
    ScopedEnv body("KV_ROUTE_BODY_LEADS", r.value);
    EXPECT_EQ(escape_switches().leads, r.on);
    EXPECT_EQ(escape_switches().body_leads, r.on);
  }
}

// A four-sided 0.5 mm part without an exposed pad; on its +x side three pins at
// y = −g, 0, +g: the outer two on GND around a signal pin.
EscapeBoard body_part(Coord g, bool four_sides = true) {
  EscapeBoard e;
  e.part("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 2'600'000, 2'600'000);
  int n = 0;
  auto add = [&](Point frame, bool along_x, std::string net) {
    e.pad(std::to_string(++n), along_x ? 800'000 : 250'000, along_x ? 250'000 : 800'000, frame,
          std::move(net));
  };
  add({2 * ESCAPE_MM, -g}, true, "GND");
  add({2 * ESCAPE_MM, 0}, true, "SIG");
  add({2 * ESCAPE_MM, g}, true, "GND");
  for (int i = 0; i < 4; ++i) {
    const Coord t = (2 * i - 3) * 250'000;
    add({-2 * ESCAPE_MM, t}, true, "W" + std::to_string(i));
    add({t, 2 * ESCAPE_MM}, false, "N" + std::to_string(i));
    if (four_sides) add({t, -2 * ESCAPE_MM}, false, "S" + std::to_string(i));
  }
  return e;
}

TEST(EscapeLeads, BodyLeadsJoinSameNetPinsSplitByAForeignPin) {
  struct Row {
    Coord gap;
    bool four_sides;
    bool body;
    bool leads;
  };
  const Row rows[] = {
      {500'000, true, true, true},    // one pitch each side, the signal pin in the middle
      {550'000, true, true, true},    // 1.1 mm apart: 2.2 pitches
      {575'000, true, true, false},   // 1.15 mm: 2.3 pitches
      {500'000, false, true, false},  // pads on three sides only
      {500'000, true, false, false},  // switched off
  };
  for (const Row& r : rows) {
    EscapeSwitches s = ON;
    s.body_leads = r.body;
    auto run = leads_of(body_part(r.gap, r.four_sides), s);
    const std::vector<std::size_t> want =
        r.leads ? std::vector<std::size_t>{0, 2} : std::vector<std::size_t>{};
    EXPECT_EQ(pads_with_leads(run.escapes), want) << r.gap << " " << r.four_sides << r.body;
    if (r.leads) {
      EXPECT_EQ(run.escapes.at(0).lead->via, (Point{11'150'000, 10 * ESCAPE_MM - r.gap}));
    }
  }
}

TEST(EscapeLeads, ChannelForThePourTakesTheLeastCrowdedDiagonal) {
  struct Row {
    std::vector<std::pair<int, std::string>> nets;
    Point start, end;
    std::vector<std::size_t> dropped;
  };
  const Row rows[] = {
      // All signals, the leads every other pin: three diagonals crowd two vias each, the
      // (+1, −1) one only pad 1's, which is dropped.
      {{}, {10'500'000, 9'500'000}, {12'900'000, 7'100'000}, {0}},
      // The (−1, +1) corner's pads on GND: that diagonal crowds nothing.
      {{{7, "GND"}, {8, "GND"}, {9, "GND"}, {10, "GND"}},
       {9'500'000, 10'500'000},
       {7'100'000, 12'900'000},
       {}},
  };
  for (const Row& r : rows) {
    EscapeBoard e = exposed_quad(ESCAPE_MM, r.nets);
    kv_board::BoardZone z;
    z.id = "gnd";
    z.net = e.net("GND");
    z.layers = {kv_board::B_CU};
    e.b.zones.push_back(z);
    // The leads as they would be without the channel.
    EscapeBoard plain = e;
    plain.b.zones.clear();
    const auto plain_run = leads_of(plain);
    const auto before = pads_with_leads(plain_run.escapes);
    auto run = leads_of(e);
    std::vector<std::size_t> lost;
    const auto after = pads_with_leads(run.escapes);
    for (const std::size_t p : before)
      if (std::find(after.begin(), after.end(), p) == after.end()) lost.push_back(p);
    EXPECT_EQ(lost, r.dropped);
    // Stamped as GND copper on the pour layer only.
    const Grid& g = run.run.world.grid;
    const Point mid{(r.start.x + r.end.x) / 2, (r.start.y + r.end.y) / 2};
    const std::uint64_t i = static_cast<std::uint64_t>((mid.y - g.origin_y) / g.pitch) * g.columns +
                            static_cast<std::uint64_t>((mid.x - g.origin_x) / g.pitch);
    const auto gnd = static_cast<std::int16_t>(e.net("GND"));
    const WorldCell& back = run.run.world.cells[g.plane_size() + i];
    EXPECT_TRUE(back.net == gnd && back.code == 0) << mid.x << ", " << mid.y;
    EXPECT_EQ(run.run.world.cells[i], plain_run.run.world.cells[i]);
  }
}

TEST(EscapeLeads, ChooseLeadMapsTheCornerThroughTheFrame) {
  const FrameBox box{-500'000, -400'000, 500'000, 400'000};
  // Turned by 90°: frame (+0.5, +0.4) lies at board (−0.4, +0.5) from the origin; the
  // courtyard reach 2.6 mm gives h = 2.6 + 0.3 − 0.4 = 2.5 mm.
  const LeadChannel c = choose_lead(box, 2'600'000, {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 90, {});
  EXPECT_EQ(c.start, (Point{9'600'000, 10'500'000}));
  EXPECT_EQ(c.end, (Point{9'600'000 - 2'500'000, 10'500'000 + 2'500'000}));
  // A lead right on the first diagonal moves the choice to the second.
  CollectedLead l;
  l.lead.via = {9 * ESCAPE_MM, 11'500'000};
  l.keep = 450'000;
  const LeadChannel d = choose_lead(box, 2'600'000, {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 90, {&l, 1});
  EXPECT_EQ(d.start, (Point{9'600'000, 9'500'000}));
}

// ---- thermal vias ----

struct ViaCase {
  Coord size;              // the exposed pad's side
  Coord diameter, drill;   // the net class's via
  bool own_paste = false;  // one paste opening over the whole pad
};

EscapeBoard exposed_board(const ViaCase& c) {
  EscapeBoard e;
  e.b.classes[0].via_diameter = c.diameter;
  e.b.classes[0].via_drill = c.drill;
  e.part("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 3 * ESCAPE_MM, 3 * ESCAPE_MM);
  e.pad("1", c.size, c.size, {0, 0}, "GND", PadKind::HeatsinkPad, {kv_board::F_CU}, c.own_paste);
  e.pad("2", 300'000, 300'000, {0, 2'800'000}, "GND");
  return e;
}

std::vector<ThermalVia> place(EscapeBoard& e, EscapeRun& run, EscapeSwitches s = ON) {
  return place_thermal_vias(e.b, run.world, run.obstacles, {e.net("GND")}, 300'000, s);
}

std::vector<Point> sites_of(const std::vector<ThermalVia>& vias) {
  std::vector<Point> out;
  for (const auto& v : vias) out.push_back(v.at);
  return out;
}

TEST(ThermalVias, PatternFollowsThePadSize) {
  struct Row {
    ViaCase c;
    std::vector<Point> sites;
  };
  const Coord lo = 9'400'000, hi = 10'600'000;
  const Row rows[] = {
      // 3 − 0.6 − 0.2 = 2.2 mm: a 2 × 2 at ±0.6 mm.
      {{3 * ESCAPE_MM, 600'000, 300'000}, {{lo, lo}, {hi, lo}, {lo, hi}, {hi, hi}}},
      // 4 mm: 3 × 3 at 0 and ±1.2 mm, lowest row first.
      {{4 * ESCAPE_MM, 600'000, 300'000},
       {{8'800'000, 8'800'000}, {10 * ESCAPE_MM, 8'800'000}, {11'200'000, 8'800'000},
        {8'800'000, 10 * ESCAPE_MM}, {10 * ESCAPE_MM, 10 * ESCAPE_MM}, {11'200'000, 10 * ESCAPE_MM},
        {8'800'000, 11'200'000}, {10 * ESCAPE_MM, 11'200'000}, {11'200'000, 11'200'000}}},
      // 1 mm: one via at the centre; 0.7 mm: none.
      {{ESCAPE_MM, 600'000, 300'000}, {{10 * ESCAPE_MM, 10 * ESCAPE_MM}}},
      {{700'000, 600'000, 300'000}, {}},
      // One paste opening over the whole pad: every site is under paste, the fallback
      // drills the pattern through it.
      {{3 * ESCAPE_MM, 600'000, 300'000, true}, {{lo, lo}, {hi, lo}, {lo, hi}, {hi, hi}}},
  };
  for (const Row& r : rows) {
    EscapeBoard e = exposed_board(r.c);
    auto run = e.prepare(50'000);
    const auto vias = place(e, run);
    EXPECT_EQ(sites_of(vias), r.sites) << r.c.size << (r.c.own_paste ? " with paste" : "");
    for (const auto& v : vias) {
      EXPECT_EQ(v.net, e.net("GND"));
      EXPECT_EQ(v.diameter, r.c.diameter);
      EXPECT_EQ(v.drill, r.c.drill);
    }
  }
}

TEST(ThermalVias, NoneOnOneLayerOrForNetsWithoutAPour) {
  {
    EscapeBoard e = exposed_board({3 * ESCAPE_MM, 600'000, 300'000});
    auto run = e.prepare(50'000);
    EXPECT_TRUE(place_thermal_vias(e.b, run.world, run.obstacles, {}, 300'000, ON).empty());
  }
  {
    EscapeBoard e(std::vector<kv_board::CopperCode>{kv_board::F_CU});
    e.part("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 3 * ESCAPE_MM, 3 * ESCAPE_MM);
    e.pad("1", 3 * ESCAPE_MM, 3 * ESCAPE_MM, {0, 0}, "GND", PadKind::HeatsinkPad);
    auto run = e.prepare(50'000);
    EXPECT_TRUE(place(e, run).empty());
  }
}

TEST(ThermalVias, FourPasteWindowsTakeTheCentreCrossing) {
  for (const bool crossings : {true, false}) {
    EscapeBoard e;
    e.b.classes[0].via_diameter = 400'000;
    e.b.classes[0].via_drill = 200'000;
    e.part("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 3 * ESCAPE_MM, 3 * ESCAPE_MM);
    e.pad("1", 2'500'000, 2'500'000, {0, 0}, "GND", PadKind::HeatsinkPad);
    // 1.05 mm windows with 0.4 mm gaps: no 2 × 2 pattern point can be nudged clear.
    for (const Point c : {Point{-725'000, -725'000}, Point{725'000, -725'000},
                          Point{-725'000, 725'000}, Point{725'000, 725'000}})
      e.window(1'050'000, 1'050'000, c);
    auto run = e.prepare(50'000);
    EscapeSwitches s = ON;
    s.crossings = crossings;
    const auto vias = place(e, run, s);
    const std::vector<Point> want =
        crossings ? std::vector<Point>{{10 * ESCAPE_MM, 10 * ESCAPE_MM}} : std::vector<Point>{};
    EXPECT_EQ(sites_of(vias), want) << crossings;
  }
}

TEST(ThermalVias, APatternPointTooCloseToPasteIsNudged) {
  EscapeBoard e = exposed_board({3 * ESCAPE_MM, 600'000, 300'000});
  // A paste window whose left edge is 0.21 mm from the right column (0.31 mm needed).
  e.window(490'000, 2 * ESCAPE_MM, {1'055'000, 0});
  auto run = e.prepare(50'000);
  const auto vias = place(e, run);
  EXPECT_EQ(sites_of(vias), (std::vector<Point>{{9'400'000, 9'400'000},
                                                {10'500'000, 9'400'000},
                                                {9'400'000, 10'600'000},
                                                {10'500'000, 10'600'000}}));
}

TEST(ThermalVias, DebugLineNamesThePadAndItsSites) {
  struct Row {
    ViaCase c;
    bool blocked;
    std::string line;
  };
  const Row rows[] = {
      {{3 * ESCAPE_MM, 600'000, 300'000}, false,
       "  thermal vias in pad 1 of U1: 4 of 2×2 at [(9.4, 9.4), (10.6, 9.4), (9.4, 10.6), "
       "(10.6, 10.6)]\n"},
      // A foreign via beside the centre: the only site conflicts, the line still comes.
      {{ESCAPE_MM, 600'000, 300'000}, true, "  thermal vias in pad 1 of U1: 0 of 1×1 at []\n"},
      {{700'000, 600'000, 300'000}, false, ""},  // too small: no line
  };
  for (const Row& r : rows) {
    EscapeBoard e = exposed_board(r.c);
    if (r.blocked) {
      kv_board::BoardVia v;
      v.id = "v1";
      v.net = e.net("OTHER");
      v.position = {10 * ESCAPE_MM, 10'700'000};
      v.diameter = 600'000;
      v.drill = 300'000;
      v.layers = e.b.copper_layers;
      e.b.vias.push_back(v);
    }
    auto run = e.prepare(50'000);
    ScopedEnv debug("KV_ROUTE_DEBUG", "");
    ::testing::internal::CaptureStderr();
    place(e, run);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.line);
  }
}

TEST(ThermalVias, ViasAreCopperOnEveryLayerAndKeepHolesApartInTheViaMap) {
  EscapeBoard e = exposed_board({3 * ESCAPE_MM, 600'000, 300'000});
  auto run = e.prepare(50'000);
  const auto marks_before = run.world.via_marks;
  const std::size_t entries = run.obstacles.entries.size();
  const auto vias = place(e, run);
  ASSERT_EQ(vias.size(), 4u);
  ASSERT_EQ(run.obstacles.entries.size(), entries + 8);
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& entry = run.obstacles.entries[entries + i];
    EXPECT_EQ(entry.layer, e.b.copper_layers[i % 2]);
    EXPECT_EQ(entry.source.first, ~std::uint64_t{0});  // the exposed pad is its part's first
    EXPECT_EQ(entry.stroke, Stroke::dot(vias[i / 2].at, 600'000));
  }
  const Grid& g = run.world.grid;
  auto at = [&](const auto& marks, Point p) {
    return marks[static_cast<std::uint64_t>((p.y - g.origin_y) / g.pitch) * g.columns +
                 static_cast<std::uint64_t>((p.x - g.origin_x) / g.pitch)];
  };
  // R = 0.25 + (0.3 + 0.3) / 2 = 0.55 mm around (9.4, 9.4): strictly inside only.
  EXPECT_EQ(at(run.world.via_marks, {9'400'000 - 500'000, 9'400'000}), 2);
  EXPECT_EQ(at(run.world.via_marks, {9'400'000 - 550'000, 9'400'000}),
            at(marks_before, {9'400'000 - 550'000, 9'400'000}));
}

TEST(ThermalVias, SiteTestsAndNudgeOrder) {
  const Stroke copper = *kv_board::pad_stroke(
      kv_board::BoardPadShape{kv_board::BoardPadShape::Rect{3 * ESCAPE_MM, 3 * ESCAPE_MM}}, 0, {0, 0}, "Pad");
  const std::vector<Stroke> paste{Stroke::dot({1 * ESCAPE_MM, 0}, 100'000)};
  const ThermalSiteContext c{paste, copper, Rect{-1'500'000, -1'500'000, 1'500'000, 1'500'000},
                             600'000, 300'000, 550'000};
  struct Row {
    Point site;
    std::vector<Point> taken;
    bool ok;
  };
  const Row rows[] = {
      {{0, 0}, {}, true},
      {{610'000, 0}, {}, true},    // 0.39 − 0.05 − 0.15 = 0.19 mm ≥ 0.16 from the dot
      {{700'000, 0}, {}, false},   // 0.15 mm: under paste
      {{1'100'000, -1'100'000}, {}, true},  // the shrunk box's corner, edges included
      {{1'100'001, -1'100'000}, {}, false},
      {{0, 0}, {{0, 550'000}}, true},  // exactly the spacing apart
      {{0, 0}, {{0, 549'999}}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(thermal_site_ok(r.site, r.taken, c), r.ok) << r.site.x;
}

// ---- the new copper against the board's own checks ----

EscapeBoard crowded_board() {
  EscapeBoard e;
  e.quad("U1", {10 * ESCAPE_MM, 10 * ESCAPE_MM}, 500'000, 4, 0, false, {{2, "GND"}, {7, "GND"}});
  e.pad("17", 3'100'000, 3'100'000, {0, 0}, "GND", PadKind::HeatsinkPad);
  e.quad("U2", {10 * ESCAPE_MM, 16 * ESCAPE_MM}, 650'000, 4, 90);
  e.quad("U3", {16'200'000, 10 * ESCAPE_MM}, 500'000, 3, 0, true);
  return e;
}

TEST(EscapeChecks, NewCopperPassesAFreshObstacleSetAndTheDesignRuleCheck) {
  EscapeBoard e = crowded_board();
  auto run = e.prepare(50'000);
  const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, ON);
  const auto vias = place(e, run);
  EXPECT_GE(escapes.size(), 36u);
  EXPECT_FALSE(vias.empty());
  const auto fresh = *kv_board::board_obstacles(e.b, nullptr);
  for (const auto& [pad, esc] : escapes) {
    const Stroke s = Stroke::segment(esc.stub.start, esc.stub.end, esc.stub.width);
    EXPECT_TRUE(fresh.hits(e.b.copper_layers[esc.stub.layer], s, e.b.pads[pad].net, 0).empty())
        << "stub of pad " << pad;
  }
  for (const auto& v : vias)
    EXPECT_TRUE(fresh.via_conflicts(v.at.x, v.at.y, v.diameter, v.drill, v.net).empty())
        << v.at.x << ", " << v.at.y;
  EXPECT_EQ(drc_of_new_copper(e.b, escapes, vias, 1), std::vector<std::string>{});
}

// The same check on a broken copy: stubs twice and vias three times as wide are caught.
TEST(EscapeChecks, TheDesignRuleCheckCatchesCopperThatBreaksClearance) {
  EscapeBoard e = crowded_board();
  auto run = e.prepare(50'000);
  const auto escapes = escape_lanes(e.b, run.world, run.obstacles, run.plan, ON);
  const auto vias = place(e, run);
  const auto wide = drc_of_new_copper(e.b, escapes, {}, 2);
  EXPECT_FALSE(wide.empty());
  const auto fresh = *kv_board::board_obstacles(e.b, nullptr);
  std::size_t hit = 0;
  for (const auto& [pad, esc] : escapes) {
    const Stroke s = Stroke::segment(esc.stub.start, esc.stub.end, 2 * esc.stub.width);
    hit += !fresh.hits(e.b.copper_layers[esc.stub.layer], s, e.b.pads[pad].net, 0).empty();
  }
  EXPECT_GT(hit, 0u);
  const auto fat = drc_of_new_copper(e.b, {}, vias, 3);
  EXPECT_FALSE(fat.empty());
}

}  // namespace
}  // namespace kv_route
