#include "kv-fab/placement_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kv-circuit/circuit.hpp"
#include "kv-json/sink.hpp"

namespace kv_fab {
namespace {

using kv_board::BoardPad;
using kv_board::BoardPart;
using kv_board::BuiltBoard;

BoardPad placement_checks_pad(std::string number, kv_geom::Coord x, kv_geom::Coord y, std::size_t part) {
  BoardPad p;
  p.number = std::move(number);
  p.position = {x, y};
  p.shape.shape = kv_board::BoardPadShape::Rect{200000, 200000};
  p.layers = {kv_board::CopperCode{0}};
  p.stroke = kv_board::Stroke::dot({x, y}, 200000);
  p.part = part;
  return p;
}

// R1 with its outline, D1 with only a box, and a part without a designator.
BuiltBoard fixture_board() {
  BuiltBoard b;
  BoardPart r1;
  r1.id = "r_led";
  r1.designator = "R1";
  r1.courtyard = {{9000000, 19000000}, {13000000, 19000000}, {13000000, 21000000}};
  r1.pads = {0, 2};
  BoardPart d1;
  d1.id = "led";
  d1.designator = "D1";
  d1.bounds = {29000000, 9500000, 31000000, 10500000};
  d1.pads = {2, 4};
  BoardPart blank;
  blank.id = "blank";
  b.parts = {blank, r1, d1};
  b.pads = {placement_checks_pad("2", 12000000, 20000000, 1), placement_checks_pad("1", 10000000, 20000000, 1),
            placement_checks_pad("K", 29500000, 10000000, 2), placement_checks_pad("A", 30500000, 10000000, 2)};
  return b;
}

kv_circuit::ComponentPin pin(std::string number, std::string name) {
  kv_circuit::ComponentPin p;
  p.number = std::move(number);
  p.name = std::move(name);
  return p;
}

kv_circuit::Circuit fixture_circuit() {
  kv_circuit::Circuit c;
  kv_circuit::Component r;
  r.path = "r_led";
  r.pins = {pin("1", "1"), pin("2", "2")};
  kv_circuit::Component d;
  d.path = "led";
  d.pins = {pin("A", "2"), pin("K", " k ")};
  c.components = {r, d};
  return c;
}

PlacementRow placement_checks_row(std::string designator, double x, double y, double px, double py,
                 kv_fabs::Side side = kv_fabs::Side::Top) {
  PlacementRow r;
  r.designator = std::move(designator);
  r.x = x;
  r.y = y;
  r.pad_x = px;
  r.pad_y = py;
  r.side = side;
  return r;
}

TEST(PlacementChecks, PanelSuffixes) {
  struct Case {
    std::string_view designator;
    std::uint32_t boards;
    std::string_view looked_for;
  } cases[] = {
      {"R1_2", 1, "R1_2"},     {"R1_2", 4, "R1"},
      {"R1_+4", 4, "R1"},      {"R1_5", 4, "R1_5"},
      {"R1_0", 4, "R1_0"},     {"R1_-1", 4, "R1_-1"},
      {"R1_", 4, "R1_"},       {"R1_x", 4, "R1_x"},
      {"A_B_3", 4, "A_B"},     {"R1_+", 4, "R1_+"},
      {"R1_++2", 4, "R1_++2"}, {"R1_99999999999999999999", 4, "R1_99999999999999999999"},
      {"R1", 4, "R1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(board_designator(c.designator, c.boards), c.looked_for) << c.designator;
}

TEST(PlacementChecks, Rows) {
  const BuiltBoard board = fixture_board();
  const kv_circuit::Circuit circuit = fixture_circuit();
  const kv_fabs::BottomRule from_below{kv_fabs::BottomAngles::FromBelow, "", "", true};
  const kv_fabs::BottomRule from_top{kv_fabs::BottomAngles::FromTop, "", "", false};

  // R1's pads centre on (11, 20) mm; its row sits at (1, 2) with pin 1 at (0, 2).
  PlacementRow r1 = placement_checks_row("R1_2", 1, 2, 0, 2);
  r1.correction.part = 90;
  PlacementRow r1_bottom = r1;
  r1_bottom.side = kv_fabs::Side::Bottom;
  PlacementRow d1 = placement_checks_row("D1", -0.00004, 5.25, 0.5, 5);
  PlacementRow lost = placement_checks_row("Q9", 1, 1, 2, 1);
  lost.correction.part = 90;
  PlacementRow unverified = placement_checks_row("Q9", 0, 0, 0, 0);
  unverified.correction.family = FamilyOffset{"SOT-23", "SOT-23", 180, "", false};
  PlacementRow unknown = placement_checks_row("Q9", 0, 0, 0, 0);
  unknown.correction.unknown_zero = true;

  struct Case {
    std::string_view name;
    PlacementRow row;
    std::uint32_t boards;
    std::optional<kv_fabs::BottomRule> bottom;
    std::string json;
  } cases[] =
      {
          {"turned a quarter, outline about the pads' middle", r1, 2, std::nullopt,
           R"({"designator":"R1_2","path":"r_led","value":"","footprint":"","side":"top","center":[1.0,2.0],"rotation":0.0,"pin1":[0.0,2.0],"placedPin1":[1.0,1.0],"outline":[[2.0,0.0],[2.0,4.0],[0.0,4.0]],"pin1Name":"1","polarized":false,"correction":{"placed":0.0,"bottom":null,"family":null,"part":90.0,"shift":null,"unknownZero":false},"check":false})"},
          {"one board: the suffix stays", r1, 1, std::nullopt,
           R"({"designator":"R1_2","path":null,"value":"","footprint":"","side":"top","center":[1.0,2.0],"rotation":0.0,"pin1":[0.0,2.0],"placedPin1":[1.0,1.0],"outline":[],"pin1Name":null,"polarized":false,"correction":{"placed":0.0,"bottom":null,"family":null,"part":90.0,"shift":null,"unknownZero":false},"check":false})"},
          {"bottom, from below: turned back", r1_bottom, 2, from_below,
           R"({"designator":"R1_2","path":"r_led","value":"","footprint":"","side":"bottom","center":[1.0,2.0],"rotation":0.0,"pin1":[0.0,2.0],"placedPin1":[1.0,3.0],"outline":[[0.0,4.0],[0.0,0.0],[2.0,0.0]],"pin1Name":"1","polarized":false,"correction":{"placed":0.0,"bottom":null,"family":null,"part":90.0,"shift":null,"unknownZero":false},"check":false})"},
          {"bottom, from top, unverified rule", r1_bottom, 2, from_top,
           R"({"designator":"R1_2","path":"r_led","value":"","footprint":"","side":"bottom","center":[1.0,2.0],"rotation":0.0,"pin1":[0.0,2.0],"placedPin1":[1.0,1.0],"outline":[[2.0,0.0],[2.0,4.0],[0.0,4.0]],"pin1Name":"1","polarized":false,"correction":{"placed":0.0,"bottom":null,"family":null,"part":90.0,"shift":null,"unknownZero":false},"check":true})"},
          {"box corners, pin 1 by the lowest number, k names polarity", d1, 1, std::nullopt,
           R"({"designator":"D1","path":"led","value":"","footprint":"","side":"top","center":[0.0,5.25],"rotation":0.0,"pin1":[0.5,5.0],"placedPin1":[0.5,5.0],"outline":[[-1.0,4.75],[1.0,4.75],[1.0,5.75],[-1.0,5.75]],"pin1Name":"2","polarized":true,"correction":{"placed":0.0,"bottom":null,"family":null,"part":null,"shift":null,"unknownZero":false},"check":false})"},
          {"no built part", lost, 4, std::nullopt, R"({"designator":"Q9","path":null,"value":"","footprint":"","side":"top","center":[1.0,1.0],"rotation":0.0,"pin1":[2.0,1.0],"placedPin1":[1.0,2.0],"outline":[],"pin1Name":null,"polarized":false,"correction":{"placed":0.0,"bottom":null,"family":null,"part":90.0,"shift":null,"unknownZero":false},"check":false})"},
      };
  for (const Case& c : cases) {
    const auto checks = placement_checks(std::span(&c.row, 1), board, c.boards, c.bottom, &circuit);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(kv_json::to_compact(placement_check_value(checks[0])), c.json) << c.name;
  }

  struct Flag {
    std::string_view name;
    PlacementRow row;
    std::optional<kv_fabs::BottomRule> bottom;
    bool check;
  } flags[] = {
      {"unverified family on top", unverified, std::nullopt, true},
      {"unknown zero", unknown, std::nullopt, true},
      {"top row, unverified bottom rule", placement_checks_row("Q9", 0, 0, 0, 0), from_top, false},
      {"bottom row, unverified bottom rule", placement_checks_row("Q9", 0, 0, 0, 0, kv_fabs::Side::Bottom), from_top,
       true},
      {"bottom row, verified rule", placement_checks_row("Q9", 0, 0, 0, 0, kv_fabs::Side::Bottom), from_below,
       false},
  };
  for (const Flag& f : flags)
    EXPECT_EQ(placement_checks(std::span(&f.row, 1), board, 1, f.bottom, &circuit)[0].check,
              f.check)
        << f.name;
}

TEST(PlacementChecks, Rounding) {
  struct Case {
    double in, out;
  } cases[] = {{-0.00004, 0.0}, {2.00004, 2.0}, {-1.23456, -1.2346}, {1.23456, 1.2346}, {7, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(round_placement(c.in), c.out) << c.in;
    EXPECT_EQ(std::signbit(round_placement(c.in)), c.out < 0) << c.in;
  }
}

TEST(PlacementChecks, Polarity) {
  BuiltBoard board = fixture_board();
  struct Case {
    std::vector<std::string> names;
    bool polarized;
  } cases[] = {
      {{" k ", "2"}, true}, {{"1", "2"}, false}, {{"1", "2", "3"}, true}, {{"anode"}, true},
      {{"+"}, true},        {{"Kx", "-"}, true}, {{"KA", "N"}, false},
  };
  for (const Case& c : cases) {
    kv_circuit::Circuit circuit;
    kv_circuit::Component r;
    r.path = "r_led";
    for (const std::string& n : c.names) r.pins.push_back(pin(n, n));
    circuit.components = {r};
    const PlacementRow r1 = placement_checks_row("R1", 0, 0, 0, 0);
    EXPECT_EQ(placement_checks(std::span(&r1, 1), board, 1, std::nullopt, &circuit)[0].polarized,
              c.polarized)
        << c.names[0];
  }
  const PlacementRow r1 = placement_checks_row("R1", 0, 0, 0, 0);
  EXPECT_FALSE(placement_checks(std::span(&r1, 1), board, 1, std::nullopt, nullptr)[0].pin1_name);
}

}  // namespace
}  // namespace kv_fab
