// A crystal across two oscillator pins of a hub with its load capacitors
// (and series resistors): hanging parts at the first distance that fits, the
// wiring test in front of a hung part, and the whole bank.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/plan.hpp"
#include "kv-schematic/symbols.hpp"

namespace {

using namespace kv_schematic;
using kv_schematic::testing::Board;

using kv_schematic::testing::CrystalBoard;

std::string piece_rows(const Board& b, const BankLayout& l) {
  std::ostringstream os;
  for (const PiecePart& p : l.parts)
    os << "part " << b.m.parts[p.part].designator << " " << p.x << "," << p.y << " t" << int(p.turns)
       << (p.mirrored ? "m" : "") << " text " << int(p.text_side) << "\n";
  for (const GridBox& s : l.stubs)
    os << "stub " << s.min.x << "," << s.min.y << " " << s.max.x << "," << s.max.y << "\n";
  for (const PlacedLabel& a : l.attachments)
    os << "label " << b.m.nets[a.net].name << " " << a.at.x << "," << a.at.y << " dir "
       << int(a.direction) << " id " << a.id << "\n";
  return os.str();
}

}  // namespace

namespace {

using namespace kv_schematic;
using kv_schematic::testing::Board;
using kv_schematic::testing::CrystalBoard;

const BankEntry* crystal_entry(const HubPlan& plan) {
  const BankEntry* found = nullptr;
  for (const BankGroup& g : plan.groups)
    for (const BankEntry& e : g.entries)
      if (!e.wired_pins.empty()) {
        EXPECT_EQ(found, nullptr) << "a second crystal bank";
        found = &e;
      }
  return found;
}

// The bank in the frame of XIN (XOUT two below), the side left: XOUT's line
// turns down at b's load capacitor onto the crystal's line two below it, the
// crystal faces the hub on that line, a's load capacitor stands beyond it,
// and XIN's line runs over everything and drops onto the crystal's line.
TEST(CrystalBank, OneEntryAcrossBothPinsWithItsCapacitors) {
  const struct {
    bool series;
    const char* rows;
  } cases[] = {
      {false,
       "part C2 -2,7 t3 text 0\n"
       "part Y1 -7,4 t0 text 1\n"
       "part C1 -14,7 t3 text 0\n"
       "stub -2.3,1.7 0.3,2.3\n"
       "stub -2.3,1.7 -1.7,4.3\n"
       "stub -4.3,3.7 -1.7,4.3\n"
       "stub -14.3,3.7 -9.7,4.3\n"
       "stub -14.3,-0.3 0.3,0.3\n"
       "stub -14.3,-0.3 -13.7,4.3\n"
       "label GND -2,10 dir 1 id 2\n"
       "label GND -14,10 dir 1 id 3\n"},
      // The series resistor stands on XOUT's pin facing the hub; the
      // capacitor and the crystal follow beyond its far pin.
      {true,
       "part R1 -3,2 t2 text 1\n"
       "part C2 -10,7 t3 text 0\n"
       "part Y1 -15,4 t0 text 1\n"
       "part C1 -22,7 t3 text 0\n"
       "stub -10.3,1.7 -5.7,2.3\n"
       "stub -10.3,1.7 -9.7,4.3\n"
       "stub -12.3,3.7 -9.7,4.3\n"
       "stub -22.3,3.7 -17.7,4.3\n"
       "stub -22.3,-0.3 0.3,0.3\n"
       "stub -22.3,-0.3 -21.7,4.3\n"
       "label GND -10,10 dir 1 id 2\n"
       "label GND -22,10 dir 1 id 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.series);
    CrystalBoard cb(c.series);
    PlacementState st = cb.start();
    const HubPlan plan = plan_hub_banks(st, cb.u, {});
    ASSERT_EQ(plan.groups.size(), 4u);
    EXPECT_EQ(plan.groups[0].side, PinSide::left);
    // Both pins are taken by the one entry.
    ASSERT_EQ(plan.groups[0].entries.size(), 1u);
    const BankEntry* e = crystal_entry(plan);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->pin, 0u);
    EXPECT_EQ(e->wired_pins, (std::vector<std::pair<std::size_t, std::int32_t>>{{2, 2}}));
    EXPECT_FALSE(e->chain.has_value());
    EXPECT_TRUE(e->shiftable);
    EXPECT_EQ(e->offset, 0);
    ASSERT_EQ(e->candidates.size(), 1u);
    EXPECT_EQ(e->candidates[0].cost, 0.0);
    EXPECT_EQ(e->candidates[0].depth, 2);
    EXPECT_FALSE(e->candidates[0].spread);
    EXPECT_EQ(piece_rows(cb.b, e->candidates[0].layout), c.rows);
    // The capacitors' ground pins carry their ports' numbers.
    EXPECT_EQ(e->candidates[0].layout.label_pins,
              (std::vector<PieceLabelPin>{{cb.c2, 1, 2}, {cb.c1, 1, 3}}));
    EXPECT_EQ(st.next_id, 3);
  }
}

// Pins one unit apart never form a bank; a two-pin crystal between pins
// eight apart is left to the ordinary runs (each pin its own chain).
TEST(CrystalBank, PinsTooCloseOrTooFarGiveOrdinaryRuns) {
  for (std::int32_t gap : {1, 8}) {
    SCOPED_TRACE(gap);
    CrystalBoard cb(false, gap);
    PlacementState st = cb.start();
    const HubPlan plan = plan_hub_banks(st, cb.u, {});
    EXPECT_EQ(crystal_entry(plan), nullptr);
    EXPECT_EQ(plan.groups[0].entries.size(), 2u);
  }
  // A second crystal pin that is not on the other pin's net breaks it too.
  CrystalBoard cb(false);
  cb.b.m.parts[cb.y].pin_nets[1] = cb.b.sig("ELSE");
  PlacementState st = cb.start();
  EXPECT_EQ(crystal_entry(plan_hub_banks(st, cb.u, {})), nullptr);
}

// A bank given up after some of its parts were hung: the crystal's body is so
// large that it meets b's load capacitor, already hung, at all 60 distances.
// The ids the bank took are given back (its capacitor's port had one), and
// both pins are planned as ordinary runs, numbered from the first free id.
TEST(CrystalBank, DroppedPartWayGivesOrdinaryRunsAndItsIdsBack) {
  CrystalBoard cb(false);
  cb.b.m.parts[cb.y].symbol.min = {-100, -100};
  cb.b.m.parts[cb.y].symbol.max = {100, 100};
  PlacementState st = cb.start();
  const HubPlan plan = plan_hub_banks(st, cb.u, {});
  EXPECT_EQ(crystal_entry(plan), nullptr);
  ASSERT_EQ(plan.groups[0].entries.size(), 2u);
  EXPECT_EQ(plan.groups[0].entries[0].pin, 0u);
  EXPECT_EQ(plan.groups[0].entries[1].pin, 2u);
  // XIN's chain takes the crystal and C1, XOUT's takes C2; the first port
  // takes the first id again (the chains' trials use up the ones between).
  std::string rows;
  for (const BankEntry& e : plan.groups[0].entries) {
    ASSERT_FALSE(e.candidates.empty());
    rows += piece_rows(cb.b, e.candidates.front().layout) + "--\n";
  }
  EXPECT_EQ(rows,
            "part Y1 -81,4 t3 text 1\n"
            "part C1 -164,4 t3 text 1\n"
            "stub -81.3,-0.3 -80.7,1.3\n"
            "stub -164.3,-0.3 -163.7,1.3\n"
            "stub -164.3,-0.3 0.3,0.3\n"
            "label GND -164,7 dir 1 id 2\n"
            "--\n"
            "part C2 0,4 t3 text 1\n"
            "stub -0.3,-0.3 0.3,1.3\n"
            "stub -0.3,-0.3 0.3,0.3\n"
            "label GND 0,7 dir 1 id 8\n"
            "--\n");
}

// ---- hanging at the first distance ----

struct Hanging {
  Board b;
  std::size_t c1 = 0, c2 = 0;
  Hanging() {
    const auto n = b.sig("N");
    const auto g = b.gnd();
    b.part("U1", SymbolClass::generic, {{"A", n, PinSide::right}});
    c1 = b.two("C1", SymbolClass::capacitor, n, g);
    c2 = b.two("C2", SymbolClass::capacitor, n, g);
    b.m.parts[c1].symbol.pins[1].y = 0;
    b.m.parts[c2].symbol.pins[1].y = 0;
  }
};

const HangTest any_distance = [](PlacementState&, std::int32_t, const BankLayout&,
                                 const std::vector<GridBox>&) { return true; };

TEST(HangAtDistance, FirstFitWinsAndItsBoxesKeepTheNextClear) {
  Hanging h;
  PlacementState st = h.b.state();
  BankLayout piece;
  std::vector<GridBox> avoid;
  const HangRequest r1{h.c1, 0, PinSide::top, {}, TextSide::split, 0};
  const auto a = hang_at_distance(st, piece, avoid, PinSide::right, r1, 5, any_distance);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->distance, 5);
  // Pin 1 of C1 turned to face up lands on (5, 0); its ground port below.
  ASSERT_EQ(piece.parts.size(), 1u);
  const auto [px, py] = pin_point(h.b.m.parts[h.c1].symbol, a->orientation, 0);
  EXPECT_EQ(GridXY(a->position.x + px, a->position.y + py), GridXY(5, 0));
  EXPECT_EQ(avoid, piece.boxes);
  EXPECT_EQ(piece.attachments.size(), 1u);
  EXPECT_TRUE(st.outlines.contains(h.c1));
  // The second part starts at the same distance and moves past the first.
  const HangRequest r2{h.c2, 0, PinSide::top, {}, TextSide::split, 0};
  const auto b2 = hang_at_distance(st, piece, avoid, PinSide::right, r2, 5, any_distance);
  ASSERT_TRUE(b2.has_value());
  EXPECT_GT(b2->distance, 5);
  for (const GridBox& x : std::vector<GridBox>(piece.boxes.begin() + 2, piece.boxes.end()))
    for (const GridBox& y : std::vector<GridBox>(piece.boxes.begin(), piece.boxes.begin() + 2))
      EXPECT_FALSE(boxes_overlap(x, y));
}

TEST(HangAtDistance, SixtyRefusalsChangeNothing) {
  Hanging h;
  PlacementState st = h.b.state();
  const std::int32_t ids = st.next_id;
  BankLayout piece;
  // Room from distance 60 on only: 0 ... 59 are all refused.
  std::vector<GridBox> avoid{{{-10, -10}, {59.5, 10}}};
  const HangRequest r{h.c1, 0, PinSide::top, {}, TextSide::split, 0};
  EXPECT_FALSE(hang_at_distance(st, piece, avoid, PinSide::right, r, 0, any_distance).has_value());
  EXPECT_EQ(piece, BankLayout{});
  EXPECT_EQ(avoid.size(), 1u);
  EXPECT_EQ(st.next_id, ids);
  EXPECT_FALSE(st.outlines.contains(h.c1));
  // A test refusing every distance below 7 gives 7.
  const HangTest from7 = [](PlacementState&, std::int32_t d, const BankLayout&,
                            const std::vector<GridBox>&) { return d >= 7; };
  avoid.clear();
  const auto a = hang_at_distance(st, piece, avoid, PinSide::right, r, 0, from7);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->distance, 7);
  EXPECT_EQ(st.next_id, ids + 1);  // only the kept trial's port number
}

// ---- the wiring test ----

TEST(CrystalWiring, GridLineCrossAndOutwardWires) {
  Hanging h;
  PlacementState st = h.b.state();
  const auto trial_at = [](double edge) {
    BankLayout t;
    t.boxes.push_back({{edge, 1}, {edge + 4, 4}});
    return t;
  };
  const struct {
    double edge;
    std::int32_t d, min_depth;
    std::vector<GridBox> avoid;
    bool fits;
  } cases[] = {
      {3.0, 3, 2, {}, false},   // g = 2 is not beyond 2
      {3.0, 3, 1, {}, true},    // g = 2
      {3.5, 3, 2, {}, false},   // g = floor(2.5) = 2
      {3.5, 3, 1, {}, true},
      {3.0, 4, 1, {}, false},   // the wire out to 3 runs into the part
      // d < g: the wire runs back to d + 1 = 6, short of the box at 5.5.
      {10.0, 5, 1, {{{5.5, 1.9}, {5.6, 2.1}}}, true},
      {10.0, 5, 1, {{{6.5, 1.9}, {6.6, 2.1}}}, false},
      // d = g: a single point, 0.3 around it.
      {3.0, 2, 1, {{{2.35, 1.9}, {2.5, 2.1}}}, true},
      {3.0, 2, 1, {{{2.25, 1.9}, {2.5, 2.1}}}, false},
      // The cross wire at x = 2 from lateral 0 to 2.
      {3.0, 3, 1, {{{1.9, 0.9}, {2.1, 1.1}}}, false},
      {3.0, 3, 1, {{{1.9, -1.1}, {2.1, -0.9}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.edge << " " << c.d << " " << c.min_depth);
    const CrystalFit fit{PinSide::right, PinSide::bottom, 0, 2, c.min_depth, std::nullopt};
    EXPECT_EQ(crystal_wiring_fits(fit, st, c.d, trial_at(c.edge), c.avoid), c.fits);
  }
  // Facing left the edge is the largest x, counted outward.
  BankLayout left;
  left.boxes.push_back({{-9, 1}, {-3.0, 4}});
  EXPECT_EQ(line_short_of(left.boxes, PinSide::left), 2);
  EXPECT_EQ(line_short_of({}, PinSide::left), std::numeric_limits<std::int32_t>::max());
  // A box with NaN corners has no edge to count.
  EXPECT_EQ(line_short_of({{{std::nan(""), 0}, {std::nan(""), 1}}}, PinSide::right),
            std::numeric_limits<std::int32_t>::max());
}

TEST(CrystalWiring, FollowerMustFitAtTheTrialsPoint) {
  Hanging h;
  PlacementState st = h.b.state();
  const std::int32_t ids = st.next_id;
  BankLayout trial;
  trial.boxes.push_back({{3.0, -6}, {7, -3}});
  // C1 hangs from (3, 0) downward, clear of the trial above.
  CrystalFit fit{PinSide::right, PinSide::bottom, 0, 0, 1,
                 HangRequest{h.c1, 0, PinSide::top, {}, TextSide::split, 0}};
  EXPECT_TRUE(crystal_wiring_fits(fit, st, 3, trial, {}));
  EXPECT_EQ(st.next_id, ids);  // the follower's trial leaves nothing behind
  EXPECT_FALSE(st.outlines.contains(h.c1));
  EXPECT_FALSE(crystal_wiring_fits(fit, st, 3, trial, {{{2.8, 0.5}, {3.2, 3.5}}}));

  // C2 hangs down from lateral 0, its follower C1 up from lateral -8: a spot
  // that takes C1's room at the first fitting distance pushes C2 further.
  fit = {PinSide::right, PinSide::bottom, 0, -8, 1,
         HangRequest{h.c1, 0, PinSide::bottom, {}, TextSide::split, 0}};
  const HangTest test = [&](PlacementState& ps, std::int32_t d, const BankLayout& t,
                            const std::vector<GridBox>& av) {
    return crystal_wiring_fits(fit, ps, d, t, av);
  };
  const HangRequest r{h.c2, 0, PinSide::top, {}, TextSide::split, 0};
  const auto hang = [&](std::vector<GridBox> avoid) {
    PlacementState s2 = h.b.state();
    BankLayout piece;
    const auto a = hang_at_distance(s2, piece, avoid, PinSide::right, r, 0, test);
    EXPECT_FALSE(s2.outlines.contains(h.c1));
    return a;
  };
  const auto free = hang({});
  ASSERT_TRUE(free.has_value());
  const double x = free->distance;
  const auto pushed = hang({{{x - 0.5, -12}, {x + 0.5, -9}}});
  ASSERT_TRUE(pushed.has_value());
  EXPECT_GT(pushed->distance, free->distance);
}

}  // namespace
