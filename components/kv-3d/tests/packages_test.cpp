#include <gtest/gtest.h>

#include <cmath>

#include "kv-3d/bodies.hpp"
#include "kv-3d/mesh.hpp"
#include "kv-3d/tests/mesh_check.hpp"

namespace kv_3d {
namespace {

using PACKAGES_F = kv_library::BodyFamily;

BodyContext packages_context(PACKAGES_F family, kv_library::Vec3 size, PartKind kind) {
  BodyContext c;
  c.body.family = family;
  c.body.size = size;
  c.kind = kind;
  c.board_thickness = 1.6;
  c.footprint_box = {-size[0], -size[1], size[0], size[1]};
  return c;
}

PadInfo packages_pad(std::string number, Vec2 at, Vec2 size, std::optional<PadHole> hole = {}) {
  return {std::move(number), at, {at[0] - size[0] / 2, at[1] - size[1] / 2},
          {at[0] + size[0] / 2, at[1] + size[1] / 2}, hole};
}

// Eight pads of an SOIC-8 with 1.27 pitch, rows at x = +-2.7.
std::vector<PadInfo> soic8() {
  std::vector<PadInfo> pads;
  for (int i = 0; i < 4; ++i) pads.push_back(packages_pad(std::to_string(i + 1), {-2.7, 1.905 - 1.27 * i}, {1.5, 0.6}));
  for (int i = 0; i < 4; ++i) pads.push_back(packages_pad(std::to_string(i + 5), {2.7, -1.905 + 1.27 * i}, {1.5, 0.6}));
  return pads;
}

const BoxStack& packages_box(const BodySolid& s) { return std::get<BoxStack>(s.geometry); }

TEST(PackageBodies, PolylineBandOfTwoPointsIsARectangle) {
  const auto band = polyline_band({{0, 0}, {2, 0}}, 0.2);
  EXPECT_EQ(band, (std::vector<Vec2>{{0, 0.1}, {2, 0.1}, {2, -0.1}, {0, -0.1}}));
  // A sharp corner's offset is capped at (w / 2) / 0.3.
  const auto sharp = polyline_band({{0, 0}, {1, 0}, {0, 0.01}}, 0.2);
  EXPECT_LE(std::hypot(sharp[1][0] - 1, sharp[1][1]), 0.1 / 0.3 + 1e-12);
}

TEST(PackageBodies, EdgeTerminalsSkipPadsUnderTheBody) {
  auto c = packages_context(PACKAGES_F::no_lead, {3, 3, 0.9}, PartKind::Ic);
  c.pads = {packages_pad("1", {1.4, 0}, {0.2, 0.3}),   // ends at 1.5, the edge
            packages_pad("2", {0, 0}, {1.6, 1.6}),     // thermal pad: ends 0.7 inside
            packages_pad("3", {0, -1.45}, {0.3, 0.1})};
  const auto t = edge_terminals(c, 0.02, 0.2, METAL);
  ASSERT_EQ(t.size(), 2u);
  // Pad 1: c = min(L, 0.5) = 0.2, e = 0.02, i = min(max(1.3, 1.3), 1.45) = 1.3.
  EXPECT_NEAR(packages_box(t[0]).origin[0], (0.02 + 1.5 + 1.3) / 2, 1e-12);
  EXPECT_NEAR(packages_box(t[0]).stations[0].half_x, (0.02 + 1.5 - 1.3) / 2, 1e-12);
  EXPECT_NEAR(packages_box(t[0]).stations[0].half_y, 0.7 * 0.3 / 2, 1e-12);
  // Pad 3 sits on the -Y side.
  EXPECT_LT(packages_box(t[1]).origin[1], -1.4);
  EXPECT_NEAR(packages_box(t[1]).stations[0].half_x, 0.7 * 0.3 / 2, 1e-12);
}

TEST(PackageBodies, NoLeadDotNeedsSixPinsAndBoschGetsAVent) {
  auto c = packages_context(PACKAGES_F::no_lead, {3, 3, 0.9}, PartKind::Ic);
  for (int i = 0; i < 5; ++i) c.pads.push_back(packages_pad(std::to_string(i + 1), {1.4, 1.0 - 0.5 * i}, {0.2, 0.3}));
  EXPECT_EQ(no_lead_body(c).size(), 1u + 5);
  c.pads.push_back(packages_pad("6", {-1.4, 0}, {0.2, 0.3}));
  const auto six = no_lead_body(c);
  ASSERT_EQ(six.size(), 1u + 6 + 1);
  EXPECT_EQ(six.back().kind, SolidKind::Overlay);
  c.footprint_name = "bosch_LGA-8";
  const auto bosch = no_lead_body(c);
  EXPECT_EQ(bosch.front().material, MaterialKey::body(METAL, MaterialFamily::shield));
  EXPECT_EQ(bosch.back().material, MaterialKey::body({13, 13, 15}, MaterialFamily::ic));
}

TEST(PackageBodies, GullWingSoic) {
  auto c = packages_context(PACKAGES_F::gull_wing, {4.9, 3.9, 1.75}, PartKind::Ic);
  // Rotated so the leads leave along x: body 3.9 in x.
  c.body.size = {3.9, 4.9, 1.75};
  c.pads = soic8();
  const auto body = generate_part_body(c);
  ASSERT_EQ(body.size(), 1u + 8 + 1);  // more than 7 leads: a pin-1 dot
  const double chamfer = std::min(0.04 * 3.9, 0.12);
  const double standoff = std::min(0.08 * 1.75, 0.1);
  const auto& housing = packages_box(body[0]);
  EXPECT_NEAR(housing.stations[0].half_x, (3.9 - chamfer) / 2, 1e-12);
  EXPECT_NEAR(housing.stations[0].z, standoff, 1e-12);
  EXPECT_NEAR(housing.stations[1].z, standoff + 0.45 * (1.75 - standoff), 1e-12);
  // Lead 1 leaves on -X and spans y 1.905 +- 0.7 * 0.6 / 2.
  const auto& lead = std::get<Extrusion>(body[1].geometry);
  EXPECT_EQ(body[1].kind, SolidKind::MeshOnly);
  EXPECT_NEAR(-lead.top, 1.905 - 0.21, 1e-12);
  EXPECT_NEAR(-lead.bottom, 1.905 + 0.21, 1e-12);
  double min_x = INFINITY;
  for (const auto& s : lead.loops[0].segments) min_x = std::min(min_x, s.start[0]);
  const double toe = 2.7 + 0.75 - 0.15 * 1.5;
  EXPECT_NEAR(min_x, -std::max(toe, 0.0) , 1e-9);
  for (const auto& s : body) {
    auto mesh = mesh_solid(s);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(testing::is_closed(testing::welded(*mesh)));
    EXPECT_GT(testing::signed_volume(*mesh), 0);
  }
  // A diode gets a band and never a dot.
  c.kind = PartKind::Diode;
  EXPECT_EQ(generate_part_body(c).back().kind, SolidKind::Overlay);
  EXPECT_TRUE(std::holds_alternative<BoxStack>(generate_part_body(c).back().geometry));
}

TEST(PackageBodies, ModuleAntennaMeander) {
  auto c = packages_context(PACKAGES_F::no_lead, {18, 25.5, 3.1}, PartKind::Module);
  c.keepout_boxes = {{{-9, 7}, {9, 12.75}}};  // across the whole top end
  const auto body = module_body(c, std::nullopt);
  const auto& shield = packages_box(body[1]);
  // The shield's top edge moves to 0.4 below the keep-out: from -12.25 to 6.6.
  EXPECT_NEAR(shield.origin[1] + shield.stations[0].half_y, 6.6, 1e-12);
  EXPECT_NEAR(shield.origin[1] - shield.stations[0].half_y, -12.25, 1e-12);
  // An area 18 long: n = min(max(floor(16 / 1.6), 2), 12) = 10, bars n + 1, links n.
  EXPECT_EQ(body.size(), 2u + 11 + 10);
  auto narrow = c;
  narrow.keepout_boxes = {{{-0.4, 0}, {0.4, 12}}};
  const auto plain = module_body(narrow, std::nullopt);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_NEAR(packages_box(plain[1]).stations[0].half_x, 9 - 0.5, 1e-12);
}

TEST(PackageBodies, DpakTabOppositeItsLeads) {
  auto c = packages_context(PACKAGES_F::dpak, {6.5, 6.1, 2.3}, PartKind::Ic);
  c.pads = {packages_pad("1", {-2.28, -4.6}, {1, 1.6}), packages_pad("3", {2.28, -4.6}, {1, 1.6}),
            packages_pad("2", {0, 1.8}, {5.8, 6.2})};
  const auto body = dpak_body(c);
  ASSERT_EQ(body.size(), 1u + 2 + 1);
  const auto& tab = packages_box(body.back());
  EXPECT_GT(tab.origin[1], 0);  // leads on -Y, plate on +Y
  // Only the tab: leads taken on -X, where no pad overhangs.
  auto alone = c;
  alone.pads = {packages_pad("2", {0, 1.8}, {5.8, 6.2})};
  const auto only = dpak_body(alone);
  ASSERT_EQ(only.size(), 2u);
  EXPECT_GT(packages_box(only.back()).origin[0], 0);
}

TEST(PackageBodies, To92RowFlatFaceAndClamp) {
  auto c = packages_context(PACKAGES_F::molded_body, {0.6, 2, 4.5}, PartKind::Ic);
  c.footprint_name = "TO-92_Inline";
  const PadHole hole{{0.75, 0.75}, true};
  c.pads = {packages_pad("1", {-1.27, 0}, {1, 1}, hole), packages_pad("2", {0, 0}, {1, 1}, hole), packages_pad("3", {1.27, 0}, {1, 1}, hole)};
  ASSERT_TRUE(is_to92_row(c));
  const auto body = generate_part_body(c);
  ASSERT_EQ(body.size(), 4u);
  const auto& e = std::get<Extrusion>(body[0].geometry);
  EXPECT_DOUBLE_EQ(e.bottom, 2.5);
  // r = 0.3, f = clamp(1.7, -0.27, 0.27); centre at 1 - 0.3 = 0.7; flat at 0.43 (towards -Y).
  EXPECT_NEAR(e.loops[0].segments[0].start[1], 0.7 - 0.27, 1e-12);
  EXPECT_NEAR(e.loops[0].segments[0].start[0], std::sqrt(0.09 - 0.27 * 0.27), 1e-12);
  c.pads[1].at = {0, 3};
  c.pads[0].at = {0, 0};
  c.pads[2].at = {0, -3};
  EXPECT_FALSE(is_to92_row(c));
}

TEST(PackageBodies, ElectrolyticsMoldedAndInductors) {
  auto big = packages_context(PACKAGES_F::electrolytic, {6.3, 6.3, 5.4}, PartKind::Electrolytic);
  big.pads = {packages_pad("1", {2.6, 0}, {3, 1.6}), packages_pad("2", {-2.6, 0}, {3, 1.6})};
  const auto cap = generate_part_body(big);
  ASSERT_EQ(cap.size(), 3u + 2 + 2);  // plate, can, mark, vent cross, two leads
  EXPECT_NEAR(std::get<Extrusion>(cap[0].geometry).top, 0.54, 1e-12);
  EXPECT_NEAR(std::get<Extrusion>(cap[1].geometry).loops[0].segments[0].start[0], 3.0, 1e-12);
  // The mark lies away from pad 1 (at +x).
  EXPECT_LT(std::get<Extrusion>(cap[2].geometry).loops[0].segments[0].start[0], 0);
  auto small = packages_context(PACKAGES_F::electrolytic, {4, 4, 5.4}, PartKind::Electrolytic);
  EXPECT_EQ(generate_part_body(small).size(), 3u);
  // Molded body without leads, L = 4.3: h = 2.45, F = 0.8; the terminal reaches x = 2.45 + 0.1.
  auto molded = packages_context(PACKAGES_F::molded_body, {4.3, 2.6, 2.1}, PartKind::Tantalum);
  const auto m = generate_part_body(molded);
  ASSERT_EQ(m.size(), 4u);
  double max_x = -INFINITY, min_x = INFINITY;
  for (const auto& seg : std::get<Extrusion>(m[2].geometry).loops[0].segments) {
    max_x = std::max(max_x, seg.start[0]);
    min_x = std::min(min_x, seg.start[0]);
  }
  EXPECT_NEAR(max_x, 2.45 - 0.1 + 0.1, 1e-9);
  EXPECT_NEAR(min_x, 2.45 - 0.8, 1e-9);
  EXPECT_EQ(m[3].material, MaterialKey::body({122, 76, 16}, MaterialFamily::capacitor));
  auto inductor = packages_context(PACKAGES_F::power_inductor, {4, 4, 2}, PartKind::Inductor);
  EXPECT_EQ(generate_part_body(inductor).size(), 1u);
  inductor.footprint_name = "L_Bourns_smdri73";
  EXPECT_EQ(generate_part_body(inductor).size(), 1u + 1 + 4);
}

TEST(PackageBodies, EveryFamilyGivesSoundClosedSolids) {
  const PadHole hole{{1.0, 1.0}, true};
  for (int f = 0; f <= static_cast<int>(PACKAGES_F::d_sub); ++f) {
    for (const PartKind kind : {PartKind::Ic, PartKind::Led, PartKind::Module, PartKind::Diode}) {
      auto c = packages_context(static_cast<PACKAGES_F>(f), {5, 4, 2}, kind);
      c.pads = soic8();
      c.pads.push_back(packages_pad("9", {0, 3}, {1.6, 1.6}, hole));
      c.pads.push_back(packages_pad("", {0, -3}, {1.6, 1.6}, PadHole{{1, 1}, false}));
      c.led_color_text = "red";
      const auto body = generate_part_body(c);
      EXPECT_FALSE(body.empty()) << f;
      for (const auto& s : body) {
        EXPECT_TRUE(solid_is_sound(s)) << f;
        if (s.kind != SolidKind::Exact && s.kind != SolidKind::Boxed) continue;
        auto mesh = mesh_solid(s);
        ASSERT_TRUE(mesh) << f;
        EXPECT_TRUE(testing::is_closed(testing::welded(*mesh))) << "family " << f;
        EXPECT_GT(testing::signed_volume(*mesh), 0) << "family " << f;
      }
    }
  }
}

}  // namespace
}  // namespace kv_3d
