// Stitching a pour with vias: the zone by id, the rectangle, the places kept inside the
// zone, the ids past the board's and the answer when nothing fits.
#include <gtest/gtest.h>

#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-interactive/stitch.hpp"
#include "kv-json/sink.hpp"

namespace kv_interactive::testing {
namespace {

using kv_board::fill_testing::FillBoard;

BuiltBoard gnd_board() {
  FillBoard fb(20'000'000, 20'000'000);
  fb.nets({"GND"});
  fb.zone("gnd", fb.net("GND"), {kv_board::F_CU, kv_board::B_CU});
  BuiltBoard b = fb.build();
  b.classes[0].via_drill = 300'000;
  b.classes[0].via_diameter = 600'000;
  b.vias.push_back({});
  b.vias.back().id = "v1";
  b.vias.push_back({});
  b.vias.back().id = "v3";
  return b;
}

TEST(StitchZone, StitchesThePourWithViasNamedPastTheBoards) {
  BuiltBoard b = gnd_board();
  Stitch r{"gnd", std::array<std::array<double, 2>, 2>{{{10, 10}, {2, 2}}}, std::nullopt, 2.0, false};
  const auto got = stitch_zone(b, r);
  ASSERT_TRUE(got.has_value()) << got.error();
  kv_board::StitchRequest q{.region = std::pair{std::pair{2.0, 2.0}, std::pair{10.0, 10.0}},
                            .net = "GND", .pitch = 2,
                            .drill = 0.3, .diameter = 0.6};
  const auto places = kv_board::stitch_via_positions(b, q);
  ASSERT_TRUE(places.has_value());
  std::size_t inside = 0;
  for (Point p : *places)
    if (kv_geom::locate_in_rings(b.zones[0].shape.polygons, p) == kv_geom::PointLocation::Inside)
      ++inside;
  ASSERT_GE(inside, 3u);
  EXPECT_EQ(got->added_vias, inside);
  EXPECT_EQ(got->summary, "Stitched `GND` with " + std::to_string(inside) + " vias, 2 mm apart.");
  const std::string json = kv_json::to_compact(got->changes);
  EXPECT_NE(json.find("\"id\":\"v2\""), std::string::npos);
  EXPECT_NE(json.find("\"id\":\"v4\""), std::string::npos);
  EXPECT_EQ(json.find("\"id\":\"v3\""), std::string::npos);
  EXPECT_EQ(json.find("removeVias"), std::string::npos);
}

TEST(StitchZone, AnswersWhenNothingFitsAndRefusesAnUnknownZone) {
  BuiltBoard b = gnd_board();
  EXPECT_EQ(stitch_zone(b, {"nope", std::nullopt, std::nullopt, 2.0, false}).error(),
            "There's no zone `nope` on this board.");
  const auto outside =
      stitch_zone(b, {"gnd", std::array<std::array<double, 2>, 2>{{{50, 50}, {60, 60}}},
                      std::nullopt, 2.0, false});
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(outside->summary,
            "No stitching vias fit `GND`'s pour there: it needs the net poured on two layers at "
            "least, with room for a via clear of everything else.");
  EXPECT_EQ(kv_json::to_compact(outside->changes), "{\"layout\":{}}");
  EXPECT_EQ(outside->added_vias, 0u);
}

}  // namespace
}  // namespace kv_interactive::testing
