#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv-kicad/export/layout.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-kicad/import/board.hpp"
#include "kv-kicad/uuid.hpp"

namespace kv_kicad {
namespace {

TEST(KicadUtilities, PointsFromKicad) {
  const KicadPoint points[] = {{10.0000004, 5}, {0, 0}, {-1.0000005, -2}};
  const auto got = points_from_kicad(points, {0, 0});
  ASSERT_EQ(got.size(), 3u);
  const auto xy = [&](std::size_t i) { return std::get<kv_model::XyPair>(got[i]); };
  EXPECT_EQ(xy(0), (kv_model::XyPair{kv_model::expr_number(10), kv_model::expr_number(-5)}));
  // The origin itself is (+0, +0), never -0.
  EXPECT_FALSE(std::signbit(std::get<double>(xy(1).x.value)));
  EXPECT_FALSE(std::signbit(std::get<double>(xy(1).y.value)));
  EXPECT_EQ(std::get<double>(xy(2).x.value), -1.000001);  // halves away from zero
  EXPECT_EQ(std::get<double>(xy(2).y.value), 2);
  const auto moved = points_from_kicad(points, {10, 5});
  EXPECT_EQ(std::get<kv_model::XyPair>(moved[1]),
            (kv_model::XyPair{kv_model::expr_number(-10), kv_model::expr_number(5)}));
}

TEST(KicadUtilities, EdgeCutsGraphics) {
  std::vector<KicadGraphicShape> square = {KicadLine{{0, 0}, {10, 0}}, KicadLine{{10, 0}, {10, 10}},
                                           KicadLine{{10, 10}, {0, 10}}, KicadLine{{0, 10}, {0, 0}}};
  const auto lines = edge_cuts_graphics(square, 0.05, "Edge.Cuts");
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].layer, "Edge.Cuts");
    EXPECT_EQ(lines[i].fill, std::nullopt);
    EXPECT_EQ(lines[i].shape, square[i]);
    EXPECT_EQ(lines[i].stroke, KicadGraphic::make(square[i], "Edge.Cuts", 0.05).stroke);
  }
  const auto round = edge_cuts_graphics({KicadGraphicCircle{{5, 5}, {8, 5}}}, 0.1, "Edge.Cuts");
  ASSERT_EQ(round.size(), 1u);
  EXPECT_EQ(round[0].fill, KicadGraphicFill::No);
  EXPECT_NE(write_kicad_graphic(round[0], "gr").to_text().find("(fill no)"), std::string::npos);
}

TEST(KicadUtilities, NetClassesWithoutNetsAreDropped) {
  struct Class {
    std::string id;
    std::vector<std::string> nets;
  };
  auto [kept, dropped] = split_net_classes(std::vector<Class>{
      {"default", {}}, {"Power", {"VCC", "GND"}}, {"Spare", {}}, {"Default", {}}});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, "default");
  EXPECT_EQ(kept[1].id, "Power");
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].id, "Spare");
  EXPECT_EQ(dropped[1].id, "Default");
}

TEST(KicadUtilities, PinUuidsAreRepeatable) {
  const std::uint64_t seed = 0x4ecd3bfcd70e300bULL;
  const auto got = pin_uuids({"1", "2"}, "U1", seed);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, "1");
  EXPECT_EQ(got[0].second, stable_uuid(seed, "pin/U1/1"));
  EXPECT_EQ(got[1].second, stable_uuid(seed, "pin/U1/2"));
  EXPECT_EQ(got, pin_uuids({"1", "2"}, "U1", seed));
  EXPECT_NE(got[0].second, pin_uuids({"1"}, "U2", seed)[0].second);
}

}  // namespace
}  // namespace kv_kicad
