#include <gtest/gtest.h>

#include <cmath>

#include "kv-3d/bodies.hpp"
#include "kv-3d/bodies/connectors.hpp"
#include "kv-3d/mesh.hpp"
#include "kv-3d/tests/mesh_check.hpp"

namespace kv_3d {
namespace {

using CONNECTORS_F = kv_library::BodyFamily;
const PadHole PLATED{{1.0, 1.0}, true};

PadInfo connectors_pad(std::string number, Vec2 at, std::optional<PadHole> hole = PLATED, Vec2 size = {1.7, 1.7}) {
  return {std::move(number), at, {at[0] - size[0] / 2, at[1] - size[1] / 2},
          {at[0] + size[0] / 2, at[1] + size[1] / 2}, hole};
}

BodyContext connectors_context(CONNECTORS_F family, kv_library::Vec3 size, std::string name, std::vector<PadInfo> pads) {
  BodyContext c;
  c.body.family = family;
  c.body.size = size;
  c.kind = PartKind::Header;
  c.board_thickness = 1.6;
  c.footprint_name = std::move(name);
  c.pads = std::move(pads);
  return c;
}

const BoxStack& connectors_box(const BodySolid& s) { return std::get<BoxStack>(s.geometry); }

TEST(Connectors, PadPitch) {
  EXPECT_DOUBLE_EQ(pad_pitch({connectors_pad("1", {0, 0}), connectors_pad("2", {0.2, 0}), connectors_pad("3", {1, 0})}), 0.8);
  EXPECT_DOUBLE_EQ(pad_pitch({connectors_pad("1", {0, 0}), connectors_pad("2", {0.3, 0})}), 2.54);
  EXPECT_DOUBLE_EQ(pad_pitch({connectors_pad("", {0, 0}), connectors_pad("", {1, 0})}), 2.54);
  EXPECT_DOUBLE_EQ(pad_pitch({connectors_pad("1", {0, 0}, PadHole{{1, 1}, false}), connectors_pad("2", {1, 0}, PadHole{{1, 1}, false})}), 2.54);
  EXPECT_DOUBLE_EQ(pad_pitch({connectors_pad("MP", {0, 0}, std::nullopt), connectors_pad("1", {1.5, 0}, std::nullopt)}), 1.5);
}

TEST(Connectors, RightAngleHeaderBendsPerColumn) {
  // Two columns 2.54 apart, plus one 0.05 off the first, which counts with it.
  auto c = connectors_context(CONNECTORS_F::pin_header, {5.08, 2.54, 2.5}, "PinHeader_2x01_P2.54mm_horizontal",
                   {connectors_pad("1", {0, 0}), connectors_pad("2", {2.54, 0}), connectors_pad("3", {0.05, 2.54})});
  c.body.offset = {1.27, 0};
  const auto body = pin_header_body(c);
  ASSERT_EQ(body.size(), 1u + 3 * 2);
  const double x1 = 1.27 + 2.54;
  EXPECT_NEAR(connectors_box(body[2]).stations[0].z, 1.27 - 0.32, 1e-12);  // column 0 bends at p/2
  EXPECT_NEAR(connectors_box(body[4]).stations[0].z, 3.81 - 0.32, 1e-12);  // column 1 at 1.5 p
  EXPECT_NEAR(connectors_box(body[6]).stations[0].z, 1.27 - 0.32, 1e-12);
  EXPECT_NEAR(connectors_box(body[2]).origin[0] + connectors_box(body[2]).stations[0].half_x, x1 + 6.0, 1e-12);
  // The pin reaches below the board by max(3.0, T + 0.8).
  EXPECT_NEAR(connectors_box(body[1]).stations[0].z, -3.0, 1e-12);
}

TEST(Connectors, StraightHeadersAndSockets) {
  auto c = connectors_context(CONNECTORS_F::pin_header, {2.54, 10.16, 8.5}, "PinHeader_1x04", {});
  for (int i = 0; i < 4; ++i) c.pads.push_back(connectors_pad(std::to_string(i + 1), {0, 2.54 * i}));
  auto header = pin_header_body(c);
  ASSERT_EQ(header.size(), 5u);
  EXPECT_NEAR(connectors_box(header[0]).stations[1].z, 2.5019, 1e-12);
  EXPECT_NEAR(connectors_box(header[1]).stations[3].z, 8.5, 1e-12);
  c.body.family = CONNECTORS_F::pin_socket;
  auto socket = pin_header_body(c);
  ASSERT_EQ(socket.size(), 1u + 4 * 2);
  EXPECT_NEAR(connectors_box(socket[1]).stations[3].z, 0.6 * 8.5, 1e-12);
  EXPECT_EQ(socket[2].kind, SolidKind::Overlay);
  // Surface-mount pins stand half a pitch beside their pads, with feet out to the pads.
  auto smd = connectors_context(CONNECTORS_F::pin_header, {5.08, 5.08, 8.5}, "PinHeader_2x02_SMD",
                     {connectors_pad("1", {2.5, 0}, std::nullopt, {2.5, 1}), connectors_pad("2", {-2.5, 0}, std::nullopt, {2.5, 1})});
  auto s = pin_header_body(smd);
  ASSERT_EQ(s.size(), 1u + 2 * 2);
  EXPECT_NEAR(connectors_box(s[1]).origin[0], 1.27, 1e-12);
  EXPECT_NEAR(connectors_box(s[2]).origin[0] + connectors_box(s[2]).stations[0].half_x, 2.5 + 1.25 - 0.1, 1e-12);
}

TEST(Connectors, ShroudedSideEntryOpensAwayFromItsPads) {
  auto c = connectors_context(CONNECTORS_F::shrouded, {6, 4.5, 3}, "jst_sh_SM02B_horizontal",
                   {connectors_pad("1", {-0.5, -1}), connectors_pad("2", {0.5, -1}), connectors_pad("MP", {-2.5, 1}, std::nullopt, {1, 2})});
  const auto body = shrouded_body(c);
  // Tube, back wall, two pins with bars, MP terminal and tab.
  ASSERT_EQ(body.size(), 2u + 4 + 2);
  const auto& tube = std::get<Extrusion>(body[0].geometry);
  EXPECT_NEAR(-tube.bottom, 2.25, 1e-12);  // opens towards +y
  EXPECT_EQ(tube.loops.size(), 2u);
  // Thin walls: the name is upper-cased first.
  EXPECT_NEAR(tube.loops[1].segments[0].start[0] - tube.loops[0].segments[0].start[0], 0.3, 1e-12);
  for (const auto& s : body) {
    if (s.kind == SolidKind::MeshOnly) continue;
    auto mesh = mesh_solid(s);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(testing::is_closed(testing::welded(*mesh)));
    EXPECT_GT(testing::signed_volume(*mesh), 0);
  }
}

TEST(Connectors, ScrewHeadsKeepToTheirBand) {
  auto c = connectors_context(CONNECTORS_F::screw_terminal, {10, 8, 10}, "TerminalBlock_1x02_P5.00mm",
                   {connectors_pad("1", {-2.5, -3.9}), connectors_pad("2", {2.5, 3.9})});
  const auto body = screw_terminal_body(c);
  ASSERT_EQ(body.size(), 1u + 2 * 3 + 2);
  const double r = 1.6;  // min(0.3 * pitch 9.26, 0.2 * W)
  const auto& low = std::get<Extrusion>(body[1].geometry);
  EXPECT_NEAR(low.loops[0].segments[0].start[1], -4 + 0.19 * 8 + r, 1e-12);
  const auto& high = std::get<Extrusion>(body[4].geometry);
  EXPECT_NEAR(high.loops[0].segments[0].start[1], -4 + 0.71 * 8 - r, 1e-12);
  auto housing = mesh_solid(body[0]);
  ASSERT_TRUE(housing);
  EXPECT_TRUE(testing::is_closed(testing::welded(*housing)));
  EXPECT_GT(testing::signed_volume(*housing), 0);
}

}  // namespace
}  // namespace kv_3d
