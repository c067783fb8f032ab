#include "kv-board/drc_impedance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "kv-board/impedance.hpp"
#include "kv-model/text.hpp"

namespace kv_board {
namespace {

std::string whole(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", x);
  return text;
}

TEST(DrcImpedance, OffTargetClassGetsAWarningWithASuggestion) {
  BuiltBoard b;
  b.copper_layers = {F_CU, B_CU};
  b.thickness = 1'600'000;
  const auto entry = [](StackKind::Kind kind, CopperCode layer, Coord t) {
    StackEntry e;
    e.kind.kind = kind;
    e.kind.layer = layer;
    e.thickness = t;
    return e;
  };
  b.stackup = {entry(StackKind::Kind::Copper, F_CU, 35'000),
               entry(StackKind::Kind::Dielectric, 0, 1'530'000),
               entry(StackKind::Kind::Copper, B_CU, 35'000)};
  b.classes.resize(2);
  b.classes[0].name = "Default";
  b.classes[1].name = "RF";
  b.classes[1].width = 200'000;
  b.classes[1].impedance = 50;
  b.nets = {{"GND", 0}, {"ANT", 1}};
  b.recommended.track_width = 150'000;
  BoardTrack t;
  t.id = "t0";
  t.net = 1;
  t.width = 200'000;
  t.pieces = {{TrackPiece::Line{{0, 0}, {2'000'000, 0}}}};
  b.tracks = {t};

  DrcContext c;
  c.board = &b;
  FindingList out;
  drc_impedance(c, out);
  ASSERT_EQ(out.size(), 1u);
  const auto st = impedance_stackup(b);
  const auto z = trace_impedance(st, {F_CU, 0.2, {}, {}});
  const auto fix = size_for_target(st, {F_CU, 0.2, {}, {}}, 50, 0.15);
  ASSERT_TRUE(z && fix);
  EXPECT_EQ(out[0].severity, Severity::warning);
  EXPECT_EQ(out[0].id, "drc.impedance.RF.F.Cu");
  EXPECT_EQ(out[0].message, "Class `RF`'s tracks (0.2 mm tracks) measure " + whole(z->z) +
                                " Ω on F.Cu (microstrip), " +
                                whole(std::abs(z->z - 50) / 50 * 100) +
                                "% over the 50 Ω they're for. " +
                                kv_model::plain_decimal(fix->impedance.line.width) +
                                " mm tracks make " + whole(fix->impedance.z) + " Ω here.");
  ASSERT_EQ(out[0].places.size(), 1u);
  EXPECT_EQ(out[0].places[0].at, (std::pair<double, double>{1.0, 0.0}));

  // Within 10% of a target set at the measured value: nothing.
  b.classes[1].impedance = z->z * 1.1;
  out.clear();
  drc_impedance(c, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace kv_board
