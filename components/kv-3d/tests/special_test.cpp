#include "kv-3d/bodies/special.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kv-3d/bodies.hpp"
#include "kv-3d/mesh.hpp"
#include "kv-3d/tests/mesh_check.hpp"

namespace kv_3d {
namespace {

using kv_library::BodyFamily;

BodyContext body_context_for(std::string name, BodyFamily family, kv_library::Vec3 size) {
  BodyContext c;
  c.footprint_name = std::move(name);
  c.body.family = family;
  c.body.size = size;
  c.kind = PartKind::Ic;
  c.board_thickness = 1.6;
  c.footprint_box = {-size[0], -size[1], size[0], size[1]};
  return c;
}

PadInfo pad_at(std::string number, Vec2 at, std::optional<PadHole> hole = {}) {
  return {std::move(number), at, {at[0] - 0.5, at[1] - 0.5}, {at[0] + 0.5, at[1] + 0.5}, hole};
}

TEST(SpecialBodies, RecognisedByFootprintName) {
  const struct {
    const char* name;
    const char* kind;
  } rows[] = {
      {"to-92", "to92"},           {"To92_Inline", "to92"},     {"XTO-92", ""},
      {"TO-226AA", "to92"},        {"OLED_128x64", "oled"},     {"BATTERY-HOLDER", ""},
      {"CR2032-SMD", "coin-holder"}, {"BATTERY_2032", "coin-holder"}, {"RELA", ""},
      {"RELAY_SPDT", "relay"},     {"SRD RELAY", ""},           {"IR_MiniCast", "ir-receiver"},
      {"Buzzer_12x9.5", "buzzer"}, {"E73-2G4M04S-52832", "e73"}, {"VEML7700", ""},
      {"VEML7700_TOP", "light-sensor"}, {"R_0603", ""}, {"oled_128", "oled"},
  };
  for (const auto& r : rows) EXPECT_EQ(special_body_kind(r.name), r.kind) << r.name;
}

// A relay: a rounded body from 0.3 up, Songle blue or black, and a pin in every plated hole.
TEST(SpecialBodies, RelayBodyAndPins) {
  const PadHole hole{{1.0, 1.0}, true};
  for (const char* name : {"Relay_SPDT_SONGLE_SRD", "Relay_DPDT_Omron"}) {
    auto c = body_context_for(name, BodyFamily::molded_body, {19, 15.5, 15});
    c.pads = {pad_at("1", {-8, -6}, hole), pad_at("2", {-8, 6}, hole), pad_at("3", {8, 0}, hole),
              pad_at("4", {0, 0})};
    const auto body = special_part_body(c);
    ASSERT_TRUE(body) << name;
    ASSERT_EQ(body->size(), 1u + 3);
    const auto& e = std::get<Extrusion>((*body)[0].geometry);
    EXPECT_EQ(e.bottom, 0.3);
    EXPECT_EQ(e.top, 15);
    const bool songle = std::string(name).find("SONGLE") != std::string::npos;
    EXPECT_EQ((*body)[0].material, MaterialKey::body(songle ? Rgb{36, 98, 196} : DARK_PLASTIC, MaterialFamily::switch_));
    const auto& pin = std::get<BoxStack>((*body)[1].geometry);
    EXPECT_NEAR(pin.stations.front().z, -1.6 - 1.4, 1e-12);
    EXPECT_NEAR(pin.stations.back().z, 0.8, 1e-12);
  }
}

// A buzzer and the light sensor are the no-lead body with a mark on top: the sound
// opening at the centre, the sensor's window near the edge away from its pads.
TEST(SpecialBodies, BuzzerOpeningAndSensorWindow) {
  auto buzzer = body_context_for("Buzzer_TDK", BodyFamily::no_lead, {12, 12, 9.5});
  const auto b = *special_part_body(buzzer);
  EXPECT_EQ(b.size(), no_lead_body(buzzer).size() + 1);
  const auto& hole = std::get<Extrusion>(b.back().geometry);
  EXPECT_EQ(b.back().kind, SolidKind::Overlay);
  EXPECT_NEAR(hole.bottom, 9.49, 1e-12);
  EXPECT_NEAR(hole.top, 9.505, 1e-12);
  EXPECT_NEAR(hole.loops[0].segments[0].start[0], 1.0, 1e-12);  // radius 1 about the centre

  // The pads' mean y below the centre puts the window 1.85 up from the lower edge, above
  // it 1.85 down from the upper one; x is the pads' mean.
  for (const double side : {1.0, -1.0}) {
    auto sensor = body_context_for("VEML7700_TOP_VIEW", BodyFamily::no_lead, {6.8, 2.35, 1});
    sensor.pads = {pad_at("1", {-2, -0.6 * side}), pad_at("2", {0, -0.6 * side}),
                   pad_at("3", {2, -0.6 * side}), pad_at("4", {0.4, 0.6 * side})};
    const auto s = *special_part_body(sensor);
    const auto& window = std::get<Extrusion>(s.back().geometry);
    EXPECT_NEAR(window.loops[0].segments[0].start[1], side * (-1.175 + 1.85), 1e-12) << side;
    EXPECT_NEAR(window.loops[0].segments[0].start[0], 0.1 + 0.5, 1e-12);  // mean x 0.1, radius 0.5
  }
}

// The E73 module needs its size, a keep-out wider than half of it and a pad "42"; else
// the family decides. Its shield steps round the antenna towards the keep-out's side.
TEST(SpecialBodies, E73ModuleOrTheFamily) {
  auto c = body_context_for("E73-2G4M04S", BodyFamily::no_lead, {17.5, 28.7, 2});
  c.kind = PartKind::Module;
  c.keepout_boxes = {{{-8.75, 10}, {8.75, 14.35}}};
  c.pads = {pad_at("1", {-8, -5}), pad_at("42", {8, -13})};
  // Keep-out at the top (s = +1) or the bottom (s = -1): the corner K = (8.75, -14.35 s),
  // every step inside the body, from 1.43 to 20.6 away from K's edge.
  for (const double side : {1.0, -1.0}) {
    auto m = c;
    m.keepout_boxes = {{{-8.75, side > 0 ? 10 : -14.35}, {8.75, side > 0 ? 14.35 : -10}}};
    const auto body = special_part_body(m);
    ASSERT_TRUE(body);
    const auto& shield = std::get<Extrusion>((*body)[1].geometry);
    ASSERT_EQ(shield.loops.size(), 1u);
    ASSERT_EQ(shield.loops[0].segments.size(), 6u);
    for (const auto& seg : shield.loops[0].segments) {
      EXPECT_LE(seg.start[0], 8.75 - 1.44 + 1e-12);
      const double from_edge = side * (seg.start[1] + side * 14.35);
      EXPECT_GE(from_edge, 1.43 - 1e-12) << side;
      EXPECT_LE(from_edge, 20.6 + 1e-12) << side;
    }
  }
  auto wide = c;
  wide.body.size[1] = 29.1;
  EXPECT_FALSE(special_part_body(wide));
  auto no42 = c;
  no42.pads.pop_back();
  EXPECT_FALSE(special_part_body(no42));
  auto no_keepout = c;
  no_keepout.keepout_boxes = {{{-2, 10}, {2, 14}}};
  EXPECT_FALSE(special_part_body(no_keepout));
  // Through the dispatch the wrong size gets the family's module body.
  EXPECT_EQ(generate_part_body(wide), module_body(wide, std::nullopt));
}

// A coin-cell holder 28.5 long: outer radius 11.05, the cell's radius 10.0 (the inner
// 10.2 capped), every housing solid closed with positive volume, the pads' pins after.
// One so short that its outer radius is under 0.5 is the plain fallback box.
TEST(SpecialBodies, CoinHolderAndTheShortOne) {
  const PadHole hole{{1.0, 1.0}, true};
  auto c = body_context_for("BatteryHolder_CR2032", BodyFamily::molded_body, {28.5, 20, 5});
  c.pads = {pad_at("1", {-13, 0}, hole), pad_at("2", {13, 0}, hole), pad_at("3", {0, 0})};
  const auto body = special_part_body(c);
  ASSERT_TRUE(body);
  ASSERT_EQ(body->size(), 6u + 3);
  const auto& cell = std::get<Extrusion>((*body)[5].geometry);
  EXPECT_NEAR(cell.loops[0].segments[0].start[0], 10.0, 1e-12);
  EXPECT_EQ((*body)[5].material, MaterialKey::body(METAL, MaterialFamily::shield));
  const auto& base = std::get<Extrusion>((*body)[0].geometry);
  // The flats at y = +-10 meet the circle of radius 11.05 at x = +-sqrt(11.05^2 - 10^2).
  EXPECT_NEAR(base.loops[0].segments[0].start[0], std::sqrt(11.05 * 11.05 - 100), 1e-12);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& s = (*body)[i];
    EXPECT_TRUE(solid_is_sound(s)) << i;
    auto mesh = mesh_solid(s);
    ASSERT_TRUE(mesh) << i;
    EXPECT_TRUE(testing::is_closed(testing::welded(*mesh))) << i;
    EXPECT_GT(testing::signed_volume(*mesh), 0) << i;
    // The walls stand between the outer circle and the inner flats (inner radius 10.2,
    // flats at +-10): the left one wholly left of x = -sqrt(10.2^2 - 10^2), the right right.
    const double Oi = std::sqrt(10.2 * 10.2 - 100);
    for (const auto& p : mesh->positions) {
      if (i == 1) {
        EXPECT_LE(p[0], -Oi + 1e-5) << "left wall";
      }
      if (i == 3) {
        EXPECT_GE(p[0], Oi - 1e-5) << "right wall";
      }
      if (i != 2 && i != 4) {  // the end blocks reach past the circle to the body's ends
        EXPECT_LE(std::hypot(p[0], p[1]), 11.05 + 1e-5) << i;
      }
    }
  }
  EXPECT_EQ((*body)[6].material, MaterialKey::lead(METAL, LeadWord::pin));
  EXPECT_EQ((*body)[8].material, MaterialKey::lead(METAL, LeadWord::terminal));
  auto tiny = c;
  tiny.body.size = {1.2, 1, 1};
  EXPECT_EQ(generate_part_body(tiny), fallback_body(tiny));
}

// Every solid sound, and the housings closed with positive volume.
void expect_sound_closed(const std::vector<BodySolid>& body, const char* what) {
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto& s = body[i];
    EXPECT_TRUE(solid_is_sound(s)) << what << " " << i;
    if (s.kind != SolidKind::Exact && s.kind != SolidKind::Boxed) continue;
    auto mesh = mesh_solid(s);
    ASSERT_TRUE(mesh) << what << " " << i;
    EXPECT_TRUE(testing::is_closed(testing::welded(*mesh))) << what << " " << i;
    EXPECT_GT(testing::signed_volume(*mesh), 0) << what << " " << i;
  }
}

// A display module: its board with a hole for each mounting hole inside it, the glass
// shifted towards the pins' side, a spacer under the header and a pin in each plated hole;
// without plated pins no spacer, no pins, and the glass towards +y.
TEST(SpecialBodies, OledModule) {
  const PadHole pin{{1.0, 1.0}, true}, mount{{2.5, 2.5}, false};
  auto c = body_context_for("OLED_0.96in_SSD1306", BodyFamily::no_lead, {27.3, 27.8, 2});
  for (int i = 0; i < 4; ++i)
    c.pads.push_back(pad_at(std::to_string(i + 1), {-3.81 + 2.54 * i, -12}, pin));
  c.pads.push_back(pad_at("", {-11.5, 11.5}, mount));
  c.pads.push_back(pad_at("", {11.5, 11.5}, mount));
  c.pads.push_back(pad_at("", {13.0, -13.0}, mount));  // reaches past the edge: no hole
  const auto body = *special_part_body(c);
  ASSERT_EQ(body.size(), 4u + 4);
  const auto& board = std::get<Extrusion>(body[0].geometry);
  EXPECT_EQ(board.loops.size(), 1u + 2);
  EXPECT_EQ(board.top, 3.5);  // H = 2: 2.5 + H / 2
  const auto& glass = std::get<BoxStack>(body[1].geometry);
  const double gw = 16.9;  // W = 27.8
  EXPECT_NEAR(glass.origin[1], -(13.9 - 4.87 - gw / 2), 1e-12);
  const auto& spacer = std::get<BoxStack>(body[3].geometry);
  EXPECT_NEAR(spacer.origin[1], -12, 1e-12);
  EXPECT_NEAR(spacer.stations[0].half_x, (7.62 + 2.54) / 2, 1e-12);
  EXPECT_NEAR(std::get<BoxStack>(body[4].geometry).stations.back().z, 3.5 + 0.8, 1e-12);
  expect_sound_closed(body, "oled");
  auto bare = c;
  bare.pads.erase(bare.pads.begin(), bare.pads.begin() + 4);
  const auto plain = *special_part_body(bare);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_GT(std::get<BoxStack>(plain[1].geometry).origin[1], 0);
}

// An infrared receiver puts its lens at the edge away from its pins; pins on the centre
// line put it at -y. Ten steps round the lens's top.
TEST(SpecialBodies, InfraredReceiverLens) {
  const PadHole hole{{0.8, 0.8}, true};
  for (const double pins_y : {-1.5, 0.0, 1.5}) {
    auto c = body_context_for("IRM_MiniCast", BodyFamily::molded_body, {7, 5.6, 6});
    for (int i = 0; i < 3; ++i)
      c.pads.push_back(pad_at(std::to_string(i + 1), {-2.54 + 2.54 * i, pins_y}, hole));
    const auto body = *special_part_body(c);
    ASSERT_EQ(body.size(), 2u + 10 + 3) << pins_y;
    const double d = pins_y < 0 ? 1 : -1;
    const auto& column = std::get<Extrusion>(body[1].geometry);
    const double r = 2.0;
    const double yf = d > 0 ? 2.8 - r - 0.02 : -2.8 + r + 0.02;
    EXPECT_NEAR(column.loops[0].segments[0].centre[1], yf, 1e-12) << pins_y;
    EXPECT_NEAR(column.top, 1.3 + 4.0, 1e-12);  // min(H - r, 4.25)
    // The block stops where the lens begins.
    const auto& block = std::get<BoxStack>(body[0].geometry);
    EXPECT_NEAR(block.origin[1] + d * block.stations[0].half_y, d * (2.8 - r), 1e-12) << pins_y;
    expect_sound_closed(body, "ir");
  }
}

}  // namespace
}  // namespace kv_3d
