#include "kv-board/build.hpp"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

#include "board_builder.hpp"

namespace kv_board {
namespace {

using testing::BoardBuilder;
using Kind = StackKind::Kind;

std::vector<std::pair<std::string, Coord>> stack_of(const std::vector<StackEntry>& stack) {
  std::vector<std::pair<std::string, Coord>> out;
  for (const auto& e : stack) out.emplace_back(e.name, e.thickness);
  return out;
}

TEST(BoardStackup, LayersCopperAndDielectrics) {
  using Stack = std::vector<std::pair<std::string, Coord>>;
  const struct {
    std::uint32_t layers;
    double thickness, outer, inner;
    Stack expected;
  } cases[] = {
      {1,
       1.6,
       1,
       0.5,
       {{"F.Mask", 15'000}, {"F.Cu", 35'000}, {"Dielectric 1", 1'565'000}, {"Bottom", 0}}},
      {2,
       1.6,
       1,
       0.5,
       {{"F.Mask", 15'000},
        {"F.Cu", 35'000},
        {"Dielectric 1", 1'530'000},
        {"B.Cu", 35'000},
        {"B.Mask", 15'000}}},
      {3,
       1.6,
       1,
       0.5,
       {{"F.Mask", 15'000},
        {"F.Cu", 35'000},
        {"Dielectric 1", 1'530'000},
        {"B.Cu", 35'000},
        {"B.Mask", 15'000}}},
      {4,
       1.6,
       1,
       0.5,
       {{"F.Mask", 15'000},
        {"F.Cu", 35'000},
        {"Dielectric 1", 498'333},
        {"In1.Cu", 17'500},
        {"Dielectric 2", 498'333},
        {"In2.Cu", 17'500},
        {"Dielectric 3", 498'333},
        {"B.Cu", 35'000},
        {"B.Mask", 15'000}}},
      // Copper thicker than the board leaves dielectrics of 0.
      {2,
       0.05,
       1,
       0.5,
       {{"F.Mask", 15'000},
        {"F.Cu", 35'000},
        {"Dielectric 1", 0},
        {"B.Cu", 35'000},
        {"B.Mask", 15'000}}},
      // Halves round away from zero; a NaN weight is no copper.
      {2,
       1,
       0.00001,
       0,
       {{"F.Mask", 15'000},
        {"F.Cu", 0},
        {"Dielectric 1", 1'000'000},
        {"B.Cu", 0},
        {"B.Mask", 15'000}}},
      {2,
       1,
       std::numeric_limits<double>::quiet_NaN(),
       0,
       {{"F.Mask", 15'000},
        {"F.Cu", 0},
        {"Dielectric 1", 1'000'000},
        {"B.Cu", 0},
        {"B.Mask", 15'000}}},
      // A saturated weight: two copper entries of the largest i64 add up past 64 bits;
      // summed in 128 bits the dielectric is 0 rather than a wrapped positive number.
      {2,
       1.6,
       1e300,
       0,
       {{"F.Mask", 15'000},
        {"F.Cu", kv_geom::COORD_MAX},
        {"Dielectric 1", 0},
        {"B.Cu", kv_geom::COORD_MAX},
        {"B.Mask", 15'000}}},
      {4,
       1.6,
       1e300,
       1e300,
       {{"F.Mask", 15'000},
        {"F.Cu", kv_geom::COORD_MAX},
        {"Dielectric 1", 0},
        {"In1.Cu", kv_geom::COORD_MAX},
        {"Dielectric 2", 0},
        {"In2.Cu", kv_geom::COORD_MAX},
        {"Dielectric 3", 0},
        {"B.Cu", kv_geom::COORD_MAX},
        {"B.Mask", 15'000}}},
  };
  for (const auto& c : cases) {
    auto board =
        BoardBuilder().layers(c.layers).thickness(c.thickness).copper(c.outer, c.inner).build();
    ASSERT_TRUE(board) << board.error();
    EXPECT_EQ(stack_of(board->stackup), c.expected) << c.layers << " layers, " << c.outer << " oz";
    EXPECT_EQ(board->thickness, *kv_geom::mm_to_nm(c.thickness));
    EXPECT_EQ(board->copper_layers.size(), c.layers == 3 ? 2u : c.layers);
    EXPECT_EQ(board->copper_trees.size(), board->copper_layers.size());
  }
  const auto four = board_stackup(board_copper_layers(4), 1'600'000, 1, 0.5);
  EXPECT_EQ(four[3].kind, (StackKind{Kind::Copper, 0, IN1_CU, 0.5}));
  EXPECT_EQ(four.back().kind, (StackKind{Kind::Mask, 1, 0, 0}));
}

TEST(BoardBuildFrame, NetsClassesAndArea) {
  auto board = BoardBuilder()
                   .net_class(testing::net_class("power", {"V*", "GND"}))
                   .pin("r1", "1", "VCC")
                   .pin("r1", "2", "SDA")
                   .track("t1", "SDA")
                   .via("v1", "GND")
                   .zone("z1", "VZONE")
                   .build();
  ASSERT_TRUE(board) << board.error();
  const std::vector<BoardNet> nets{{"GND", 1}, {"SDA", 0}, {"VCC", 1}, {"VZONE", 1}};
  EXPECT_EQ(board->nets, nets);
  ASSERT_EQ(board->classes.size(), 2u);
  EXPECT_EQ(board->classes[0].name, "default");
  EXPECT_EQ(board->area, board->outline.polygons);
  EXPECT_EQ(board->outline.polygons.bounds(),
            (Rect{-25'000'000, -20'000'000, 25'000'000, 20'000'000}));

  namespace bg = boost::geometry;
  using BPoint = bg::model::d2::point_xy<double>;
  using BMulti = bg::model::multi_polygon<bg::model::polygon<BPoint, false, false>>;
  auto to_boost = [](const PolygonSet& set) {
    BMulti out;
    for (const auto& p : set.polygons) {
      out.emplace_back();
      for (Point q : p.outer.points) out.back().outer().emplace_back(q.x, q.y);
      for (const auto& h : p.holes) {
        out.back().inners().emplace_back();
        for (Point q : h.points) out.back().inners().back().emplace_back(q.x, q.y);
      }
    }
    return out;
  };
  auto cut = BoardBuilder()
                 .cutout(testing::rect_cutout("a", 0, 0, 10, 10))
                 .cutout(testing::rect_cutout("b", 5, 5, 10, 10))
                 .cutout(testing::circle_cutout("c", -15, 10, 4))
                 .build();
  ASSERT_TRUE(cut) << cut.error();
  ASSERT_EQ(cut->cutouts.size(), 3u);
  EXPECT_EQ(cut->cutouts[2].id, "c");
  // The two squares overlap by 5 mm x 5 mm; the circle lies apart from both.
  const double expected = bg::area(to_boost(cut->outline.polygons)) - 175e12 -
                          bg::area(to_boost(cut->cutouts[2].shape.polygons));
  EXPECT_NEAR(bg::area(to_boost(cut->area)), expected, 1e6);
  EXPECT_LT(bg::area(to_boost(cut->area)), 50e6 * 40e6 - 150e12);
}

TEST(BoardBuildFrame, FirstFailureOfTheFrameSteps) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  kv_model::ResolvedNetClass bad_width = testing::net_class("power");
  bad_width.width = NaN;
  const struct {
    BoardBuilder builder;
    std::string message;
  } cases[] = {
      {BoardBuilder().thickness(NaN).outline(testing::rect_outline(0, 0)),
       "The board's thickness: the value is not a finite number"},
      {BoardBuilder()
           .outline(testing::rect_outline(0, 1))
           .cutout(testing::circle_cutout("h", 0, 0, NaN)),
       "The board outline's size must be positive."},
      {BoardBuilder().cutout(testing::circle_cutout("h", 0, 0, NaN)).net_class(bad_width),
       "Cutout `h`'s diameter: the value is not a finite number"},
      {BoardBuilder().net_class(bad_width),
       "Net class `power`'s width: the value is not a finite number"},
  };
  for (const auto& c : cases) {
    auto board = c.builder.build();
    ASSERT_FALSE(board) << c.message;
    EXPECT_EQ(board.error(), c.message);
  }
  BoardInput input = BoardBuilder().input();
  input.process.recommended.set("padToPad", NaN);
  input.process.minimum.set("viaDrill", NaN);
  auto board = build_board(input, EmptyDrawings{});
  ASSERT_FALSE(board);
  EXPECT_EQ(board.error(), "The minimum rule `via_drill`: the value is not a finite number");
  input.process.minimum.set("viaDrill", 0.3);
  EXPECT_EQ(build_board(input, EmptyDrawings{}).error(),
            "The recommended rule `pad_to_pad`: the value is not a finite number");
}

// A raised stop flag ends the build as cancelled; an unraised one, or none, builds the
// same board as the two-argument form, and a failure keeps its text.
TEST(BoardBuildFrame, StopFlag) {
  const BoardInput input = BoardBuilder()
                               .pin("r1", "1", "VCC")
                               .track("t1", "VCC")
                               .via("v1", "GND")
                               .zone("z1", "GND")
                               .input();
  std::atomic<bool> stop{true};
  auto stopped = build_board(input, EmptyDrawings{}, &stop);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(std::holds_alternative<FillCancelled>(stopped.error()));
  stop = false;
  auto plain = build_board(input, EmptyDrawings{});
  ASSERT_TRUE(plain) << plain.error();
  auto with_flag = build_board(input, EmptyDrawings{}, &stop);
  ASSERT_TRUE(with_flag);
  EXPECT_EQ(*with_flag, *plain);
  auto without = build_board(input, EmptyDrawings{}, nullptr);
  ASSERT_TRUE(without);
  EXPECT_EQ(*without, *plain);
  BoardInput broken = input;
  broken.process.minimum.set("viaDrill", std::numeric_limits<double>::quiet_NaN());
  auto failed = build_board(broken, EmptyDrawings{}, &stop);
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<std::string>(failed.error()),
            "The minimum rule `via_drill`: the value is not a finite number");
}

TEST(PrepareBoard, PlacementsFromBlocksAndPinNets) {
  using kv_model::Side;
  BoardBuilder builder;
  builder.place("sw", 10, 20, 90)
      .place("top", 1, 1, 10, Side::bottom, true)
      .place("own", 3, 4, 45, Side::bottom, true)
      .part(testing::bundle_part("sw/q1", BlockPosition{2, 0, 30, Side::top, false}))
      .part(testing::bundle_part("top/mid/r1", BlockPosition{2, 1, 30, Side::top, false}))
      .part(testing::bundle_part("top/mid/r2", BlockPosition{2, 1, 30, Side::bottom, false}))
      .part(testing::bundle_part("own", BlockPosition{5, 5, 5, Side::top, false}))
      .part(testing::bundle_part("lost/r9", BlockPosition{1, 1, 0, Side::top, true}))
      .part(testing::bundle_part("alone"))
      .net("A", {{"sw/q1", "1"}, {"own", "2"}})
      .net("B", {{"sw/q1", "1"}});
  const BoardInput input = builder.input();
  using State = PartPlacement::State;
  // The offset (2, 1) turned by the block's 10 degrees, its x mirrored under a bottom block.
  const double a = 10 * std::numbers::pi / 180;
  const double ox = 1 - (2 * std::cos(a) - std::sin(a)), oy = 1 + 2 * std::sin(a) + std::cos(a);
  const PartPlacement expected[] = {
      {10, 22, 120, Side::top, State::Placed}, {ox, oy, 40, Side::bottom, State::Locked},
      {ox, oy, 20, Side::top, State::Locked},  {3, 4, 45, Side::bottom, State::Locked},
      {0, 0, 0, Side::top, State::NotPlaced},  {0, 0, 0, Side::top, State::NotPlaced},
  };
  ASSERT_EQ(input.parts.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& p = input.parts[i].placement;
    EXPECT_NEAR(p.x, expected[i].x, 1e-12) << i;
    EXPECT_NEAR(p.y, expected[i].y, 1e-12) << i;
    EXPECT_NEAR(p.rotate, expected[i].rotate, 1e-9) << i;
    EXPECT_EQ(p.side, expected[i].side) << i;
    EXPECT_EQ(p.state, expected[i].state) << i;
  }
  EXPECT_EQ(input.pin_nets.at({"sw/q1", "1"}), "B");
  EXPECT_EQ(input.pin_nets.at({"own", "2"}), "A");
  EXPECT_TRUE(input.waivers.empty());

  // The design's waivers travel with the input, for the checks of boards rebuilt from it.
  kv_model::ResolvedDesign waived = builder.design();
  waived.checks.waived = {{"drc.short.at1", "wanted"}, {"erc.floating.u1", ""}};
  auto carried = prepare_board(waived, CircuitBundle{});
  ASSERT_TRUE(carried) << carried.error();
  EXPECT_EQ(carried->waivers, waived.checks.waived);

  kv_model::ResolvedDesign no_board;
  auto refused = prepare_board(no_board, CircuitBundle{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The design has no board yet: give it a `board` with an outline before building one.");
}

}  // namespace
}  // namespace kv_board
