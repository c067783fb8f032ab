#include <gtest/gtest.h>

#include <cmath>

#include "kv-3d/bodies.hpp"
#include "kv-3d/mesh.hpp"
#include "kv-3d/profile.hpp"
#include "kv-3d/tests/mesh_check.hpp"

namespace kv_3d {
namespace {

using F = kv_library::BodyFamily;

BodyContext context(F family, kv_library::Vec3 size, PartKind kind) {
  BodyContext c;
  c.body.family = family;
  c.body.size = size;
  c.kind = kind;
  c.board_thickness = 1.6;
  c.footprint_box = {-1, -0.5, 1, 0.5};
  return c;
}

PadInfo pad(std::string number, Vec2 at, std::optional<PadHole> hole = {}) {
  return {std::move(number), at, {at[0] - 0.3, at[1] - 0.3}, {at[0] + 0.3, at[1] + 0.3}, hole};
}

const BoxStack& box(const BodySolid& s) { return std::get<BoxStack>(s.geometry); }

TEST(Bodies, DispatchByFamilyAndSize) {
  EXPECT_TRUE(generate_part_body(context(F::none, {1, 1, 1}, PartKind::Ic)).empty());
  for (const kv_library::Vec3 size : {kv_library::Vec3{0, 1, 1}, {1, -1, 1}, {1, 1, NAN}}) {
    const auto body = generate_part_body(context(F::chip, size, PartKind::Resistor));
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0].material, MaterialKey::body({35, 35, 37}, MaterialFamily::resistor));
  }
}

TEST(Bodies, FallbackBoxIsAtLeastPointTwoWideWithPinsInPlatedHoles) {
  auto c = context(F::gull_wing, {0, 0, 0}, PartKind::Connector);
  c.footprint_box = {0, 0, 0.6, 3};
  c.pads = {pad("1", {0.3, 1}, PadHole{{1, 1}, true}), pad("", {0.3, 2}, PadHole{{1, 1}, true}),
            pad("3", {0.3, 2.5})};
  const auto body = fallback_body(c);
  ASSERT_EQ(body.size(), 2u);  // the box and pad 1's pin
  const auto& b = box(body[0]);
  EXPECT_EQ(b.origin, (Vec3{0.3, 1.5, 0}));
  EXPECT_DOUBLE_EQ(b.stations[0].half_x, 0.1);
  EXPECT_DOUBLE_EQ(b.stations[0].half_y, 1.25);
  EXPECT_DOUBLE_EQ(b.stations[1].z, 3.0);  // plated holes: 3 mm high
  // The pin: section min(max(1 - 0.25, 0.72), 0.9) = 0.75, from -1.6 - 1.5 to 1.5.
  const auto& pin = box(body[1]);
  EXPECT_EQ(body[1].kind, SolidKind::Boxed);
  EXPECT_EQ(body[1].material, MaterialKey::lead(METAL, LeadWord::pin));
  ASSERT_EQ(pin.stations.size(), 4u);
  const double chamfer = std::min(0.45 * 0.75, (1.5 + 3.1) * 0.25);
  EXPECT_DOUBLE_EQ(pin.stations[0].z, -3.1);
  EXPECT_DOUBLE_EQ(pin.stations[0].half_x, 0.225 * 0.75);
  EXPECT_DOUBLE_EQ(pin.stations[1].z, -3.1 + chamfer);
  EXPECT_DOUBLE_EQ(pin.stations[2].half_y, 0.375);
  EXPECT_DOUBLE_EQ(pin.stations[3].z, 1.5);
  c.pads.clear();
  EXPECT_DOUBLE_EQ(box(fallback_body(c)[0]).stations[1].z, 1.0);
}

TEST(Bodies, ChipOfOneByHalfMillimetre) {
  auto c = context(F::chip, {1.0, 0.5, 0.35}, PartKind::Diode);
  c.pads = {pad("1", {0.45, 0}), pad("2", {-0.45, 0})};
  const auto body = generate_part_body(c);
  ASSERT_EQ(body.size(), 4u);
  // T = 0.2: terminals at -0.4 then +0.4, half length 0.1.
  EXPECT_NEAR(box(body[0]).origin[0], -0.4, 1e-12);
  EXPECT_NEAR(box(body[1]).origin[0], 0.4, 1e-12);
  EXPECT_DOUBLE_EQ(box(body[0]).stations[0].half_x, 0.1);
  EXPECT_EQ(body[0].kind, SolidKind::MeshOnly);
  const auto& housing = box(body[2]);
  EXPECT_DOUBLE_EQ(housing.stations[0].half_x, 0.4);
  EXPECT_DOUBLE_EQ(housing.stations[0].half_y, 0.24);
  EXPECT_DOUBLE_EQ(housing.stations[0].z, 0.01);
  EXPECT_DOUBLE_EQ(housing.stations[1].z, 0.97 * 0.35);
  // The band is on pad 1's side (+x): width max(0.16 * 0.8, 0.12) = 0.128.
  EXPECT_EQ(body[3].kind, SolidKind::Overlay);
  EXPECT_NEAR(box(body[3]).origin[0], 0.4 - 0.16 - 0.064, 1e-12);
  for (const auto& s : body) {
    auto mesh = mesh_solid(s);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(testing::is_closed(testing::welded(*mesh)));
  }
}

TEST(Bodies, ChipLedWearsItsLensColour) {
  auto c = context(F::chip, {1.6, 0.8, 0.6}, PartKind::Led);
  c.led_color_text = "Green 570nm";
  const auto body = generate_part_body(c);
  ASSERT_EQ(body.size(), 4u);
  EXPECT_EQ(body[3].material, MaterialKey::body({63, 207, 104}, MaterialFamily::led));
}

TEST(Bodies, LedWords) {
  const struct {
    std::optional<std::string> text;
    Rgb colour;
  } rows[] = {
      {"infrared 940nm", {246, 240, 210}}, {"RED/GREEN", {224, 58, 50}},
      {"yellow-green", {63, 207, 104}},    {"UV 395", {155, 92, 240}},
      {"Amber", {243, 145, 48}},           {std::nullopt, {246, 240, 210}},
  };
  for (const auto& r : rows) EXPECT_EQ(led_color(r.text), r.colour) << r.text.value_or("none");
}

TEST(Bodies, TactileSwitchHeights) {
  const struct {
    double height;
    double base;
    bool button;
  } rows[] = {{2.5, 1.55, true}, {4, 2.4, true}, {7, 3.5, true}, {0.6, 0.372, false}};
  for (const auto& r : rows) {
    const auto body = switch_body(context(F::tactile_switch, {6, 6, r.height}, PartKind::Switch));
    ASSERT_EQ(body.size(), r.button ? 3u : 2u) << r.height;
    EXPECT_NEAR(box(body[0]).stations[1].z, r.base, 1e-12) << r.height;
    EXPECT_NEAR(box(body[1]).stations[0].z, r.base - 0.05, 1e-12);
    EXPECT_NEAR(box(body[1]).stations[1].z, r.base + 0.15, 1e-12);
    if (r.button) {
      EXPECT_NEAR(std::get<Extrusion>(body[2].geometry).bottom, r.base + 0.1, 1e-12);
    }
  }
  // A lower-case "spdt" makes a slide switch: a metal housing.
  auto c = context(F::tactile_switch, {8, 3, 2}, PartKind::Switch);
  c.footprint_name = "sw_spdt_pcm12";
  EXPECT_EQ(switch_body(c)[0].material, MaterialKey::body(METAL, MaterialFamily::shield));
}

TEST(Bodies, SwitchLegsByPadKind) {
  auto c = context(F::tactile_switch, {6, 6, 5}, PartKind::Switch);
  c.pads = {pad("1", {-3.25, 2.25}, PadHole{{1.0, 1.0}, true}),  // pin and bar
            pad("2", {4.5, 0}),                                  // reaches out: a gull-wing lead
            pad("3", {0, 2.6}),                                  // under the edge: a flat terminal
            pad("", {0, 0}, PadHole{{1, 1}, true}),              // no number: nothing
            pad("4", {0, -2}, PadHole{{1, 1}, false})};          // unplated, not SH: nothing
  const auto legs = switch_legs(c, 3);
  ASSERT_EQ(legs.size(), 4u);
  EXPECT_EQ(legs[0].kind, SolidKind::Boxed);
  // Section (min(1, 0.8) * 0.7, min(1, 0.8) * 0.45); top max(0.45 * 3, 0.4) + 0.15 = 1.5.
  EXPECT_NEAR(box(legs[0]).stations[1].half_x, 0.28, 1e-12);
  EXPECT_NEAR(box(legs[0]).stations[1].half_y, 0.18, 1e-12);
  EXPECT_NEAR(box(legs[0]).stations[3].z, 1.5, 1e-12);
  EXPECT_EQ(legs[1].kind, SolidKind::Boxed);
  EXPECT_EQ(legs[2].material, MaterialKey::lead(METAL, LeadWord::lead));
  EXPECT_EQ(legs[3].material, MaterialKey::lead(METAL, LeadWord::terminal));
  EXPECT_EQ(switch_body(c).size(), 3u + 4);
}

TEST(Bodies, UnsoundSolidsAreLeftOut) {
  BodySolid negative{box_at({0, 0}, {-1, 1}, 0, 1), SolidKind::Exact, MaterialKey::core()};
  BodySolid nan{box_at({NAN, 0}, {1, 1}, 0, 1), SolidKind::Exact, MaterialKey::core()};
  BodySolid point{BoxStack{{{1, 1, 0}, {0, 0, 1}}}, SolidKind::Exact, MaterialKey::core()};
  Extrusion clockwise;
  clockwise.loops = {ProfileLoop{{{{0, 0}, {}, SegmentKind::Straight},
                                  {{0, 1}, {}, SegmentKind::Straight},
                                  {{1, 1}, {}, SegmentKind::Straight}}}};
  clockwise.top = 1;
  EXPECT_FALSE(solid_is_sound(negative));
  EXPECT_FALSE(solid_is_sound(nan));
  EXPECT_TRUE(solid_is_sound(point));  // a loft closing to a point stays
  BodySolid down{BoxStack{{{1, 1, 1}, {1, 1, 0}}}, SolidKind::Exact, MaterialKey::core()};
  EXPECT_FALSE(solid_is_sound(down));
  Extrusion upside = std::get<Extrusion>(
      BodySolid{Extrusion{{circle_loop({0, 0}, 1)}, {}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 0},
                SolidKind::Exact, MaterialKey::core()}.geometry);
  EXPECT_FALSE(solid_is_sound({upside, SolidKind::Exact, MaterialKey::core()}));
  EXPECT_FALSE(solid_is_sound({clockwise, SolidKind::Exact, MaterialKey::core()}));
  // A bow tie: counter-clockwise by area, but its ring crosses itself.
  Extrusion bow;
  bow.loops = {ProfileLoop{{{{0, 0}, {}, SegmentKind::Straight},
                            {{3, 0}, {}, SegmentKind::Straight},
                            {{3, -0.5}, {}, SegmentKind::Straight},
                            {{0, 1}, {}, SegmentKind::Straight}}}};
  bow.top = 1;
  EXPECT_FALSE(solid_is_sound({bow, SolidKind::Exact, MaterialKey::core()}));
  // A screw terminal too low for its housing profile (0.33 of the height under the
  // 0.05 lift) loses its housing instead of giving an open one.
  // Without pads the housing is its only solid.
  EXPECT_EQ(generate_part_body(context(F::screw_terminal, {10, 7, 0.2}, PartKind::Connector)).size(), 1u);
  EXPECT_TRUE(generate_part_body(context(F::screw_terminal, {10, 7, 0.0977}, PartKind::Connector)).empty());
  // A chip whose offset is not a number gives nothing rather than bad solids.
  auto c = context(F::chip, {1, 0.5, 0.3}, PartKind::Resistor);
  c.body.offset = {NAN, 0};
  EXPECT_TRUE(generate_part_body(c).empty());
}

}  // namespace
}  // namespace kv_3d
