#include <gtest/gtest.h>

#include <cmath>

#include "kv-3d/bodies.hpp"
#include "kv-3d/bodies/connectors.hpp"
#include "kv-3d/mesh.hpp"
#include "kv-3d/tests/mesh_check.hpp"

namespace kv_3d {
namespace {

using JACKS_F = kv_library::BodyFamily;

BodyContext jacks_context(JACKS_F family, kv_library::Vec3 size) {
  BodyContext c;
  c.body.family = family;
  c.body.size = size;
  c.kind = PartKind::Connector;
  c.board_thickness = 1.6;
  c.footprint_box = {-size[0], -size[1], size[0], size[1]};
  return c;
}

PadInfo jacks_pad(std::string number, Vec2 at, std::optional<PadHole> hole = {}) {
  return {std::move(number), at, {at[0] - 0.6, at[1] - 0.6}, {at[0] + 0.6, at[1] + 0.6}, hole};
}

// Each corner of every mesh of the body, for bounds.
std::array<double, 6> bounds(const std::vector<BodySolid>& body) {
  std::array<double, 6> b{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  for (const auto& s : body) {
    auto mesh = mesh_solid(s);
    EXPECT_TRUE(mesh);
    if (!mesh) continue;
    EXPECT_TRUE(solid_is_sound(s));
    for (const auto& p : mesh->positions)
      for (int k = 0; k < 3; ++k) b[k] = std::min(b[k], p[k]), b[k + 3] = std::max(b[k + 3], p[k]);
  }
  return b;
}

// A card socket of L = 15: the slot 11.2 wide (clamped), walls either side, the lid on top.
TEST(JackBodies, CardSocketSlotClamped) {
  auto c = jacks_context(JACKS_F::card_socket, {15, 14, 1.8});
  c.pads = {jacks_pad("1", {-3, -6}), jacks_pad("SH", {7, 6})};
  const auto body = generate_part_body(c);
  ASSERT_EQ(body.size(), 5u + 2);
  const auto& left = std::get<BoxStack>(body[1].geometry);
  EXPECT_NEAR(left.origin[0] + left.stations[0].half_x, -5.6 + 0.01, 1e-12);
  const auto& lid = std::get<BoxStack>(body[4].geometry);
  EXPECT_NEAR(lid.stations[0].z, 1.8 - 0.15 - 0.01, 1e-12);
  EXPECT_EQ(body[5].material, MaterialKey::lead({217, 180, 90}, LeadWord::terminal));
  EXPECT_EQ(body[6].material, MaterialKey::lead({201, 204, 201}, LeadWord::terminal));
}

// A coaxial connector faces +y: its barrel reaches the body's +y edge, its axis H - r up.
TEST(JackBodies, CoaxialFacesPlusY) {
  auto c = jacks_context(JACKS_F::coaxial, {6.35, 12, 6.35});
  const auto body = generate_part_body(c);
  ASSERT_EQ(body.size(), 5u);
  const auto b = bounds(body);
  EXPECT_NEAR(b[4], 6, 1e-5);   // y1
  EXPECT_NEAR(b[1], -6, 1e-5);  // the block from y0
  const double r = 3.175;
  const auto& barrel = std::get<Extrusion>(body[1].geometry);
  EXPECT_NEAR(barrel.loops[0].segments[0].start[1], 6.35 - r, 1e-12);  // (x, z): the axis height
  EXPECT_NEAR(barrel.loops[1].segments[0].start[0], std::min(0.66 * r, r - 0.4), 1e-12);
}

// A barrel jack's opening and centre pin stand on its -x face.
TEST(JackBodies, BarrelJackOpensAtMinusX) {
  auto c = jacks_context(JACKS_F::barrel_jack, {14, 9, 11});
  const PadHole hole{{1.2, 3}, true};
  c.pads = {jacks_pad("1", {6, 0}, hole), jacks_pad("2", {0, 0}, hole), jacks_pad("3", {3, 4.7}, hole)};
  const auto body = generate_part_body(c);
  ASSERT_EQ(body.size(), 3u + 3);
  for (int i : {1, 2}) {
    const auto& e = std::get<Extrusion>(body[i].geometry);
    EXPECT_LT(e.bottom, -7);
    EXPECT_GT(e.top, -7);
    EXPECT_EQ(body[i].kind, SolidKind::Overlay);
  }
  const auto b = bounds({body[1]});
  EXPECT_NEAR(b[5], 0.55 * 11 + 0.33 * 9, 1e-5);  // the opening's top: 0.55 H + 0.33 min(W, H)
}

// A rotary encoder: plate, can, bushing, shaft and its flatted end up to H.
TEST(JackBodies, RotaryEncoderStack) {
  auto c = jacks_context(JACKS_F::rotary_encoder, {12.4, 13.4, 26.5});
  const PadHole hole{{1, 1}, true};
  c.pads = {jacks_pad("A", {-2.5, -7}, hole), jacks_pad("B", {2.5, -7}, hole)};
  const auto body = generate_part_body(c);
  ASSERT_EQ(body.size(), 5u + 2);
  const double hc = std::min(0.25 * 26.5, 4.5), zb = std::min(hc + 7, 26.5 - 3);
  const auto& can = std::get<BoxStack>(body[1].geometry);
  EXPECT_NEAR(can.stations.back().z, hc, 1e-12);
  EXPECT_NEAR(std::get<Extrusion>(body[2].geometry).top, zb, 1e-12);
  const auto& flat = std::get<Extrusion>(body[4].geometry);
  EXPECT_EQ(flat.top, 26.5);
  const auto b = bounds({body[4]});
  EXPECT_NEAR(b[3], 1.5, 1e-5);   // the flat at x = 1.5
  EXPECT_NEAR(b[0], -3.0, 1e-3);  // round on the other side
  for (const auto& s : body) {
    if (s.kind != SolidKind::Exact) continue;
    auto mesh = mesh_solid(s);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(testing::is_closed(testing::welded(*mesh)));
    EXPECT_GT(testing::signed_volume(*mesh), 0);
  }
}

void expect_closed(const std::vector<BodySolid>& body, const char* what) {
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i].kind != SolidKind::Exact) continue;
    auto mesh = mesh_solid(body[i]);
    ASSERT_TRUE(mesh) << what << " " << i;
    EXPECT_TRUE(testing::is_closed(testing::welded(*mesh))) << what << " " << i;
    EXPECT_GT(testing::signed_volume(*mesh), 0) << what << " " << i;
  }
}

// USB-C of 8.94 x 3.26: a shell 8.94 x 3.23 with fully round ends, a tongue 6.4368 wide
// and 0.66 thick, the back cap from y1 - 1.05; its pads' terminals and pins.
TEST(JackBodies, UsbCReceptacle) {
  auto c = jacks_context(JACKS_F::usb_c, {8.94, 7.35, 3.26});
  const PadHole hole{{0.6, 1.2}, true};
  c.pads = {jacks_pad("A1", {-3.2, 4}), jacks_pad("S1", {-4.32, 0}, hole), jacks_pad("", {2.89, 2.5}, PadHole{{0.65, 0.65}, false})};
  const auto body = generate_part_body(c);
  ASSERT_EQ(body.size(), 3u + 3);
  const auto shell = bounds({body[0]});
  EXPECT_NEAR(shell[3] - shell[0], 8.94, 1e-5);
  EXPECT_NEAR(shell[5] - shell[2], 3.23, 1e-5);
  const auto& cap = std::get<Extrusion>(body[1].geometry);
  EXPECT_NEAR(-cap.top, 3.675 - 1.05, 1e-12);  // the front frame: y from -top to -bottom
  const auto& tongue = std::get<BoxStack>(body[2].geometry);
  EXPECT_NEAR(2 * tongue.stations[0].half_x, 6.4368, 1e-12);
  EXPECT_NEAR(tongue.stations[1].z - tongue.stations[0].z, 0.66, 1e-12);
  EXPECT_EQ(body[3].kind, SolidKind::MeshOnly);
  EXPECT_EQ(body[4].kind, SolidKind::Boxed);
  EXPECT_EQ(body[5].material, MaterialKey::body({30, 30, 32}, MaterialFamily::connector));
  expect_closed(body, "usb-c");
  // The shell's opening is empty: its mesh encloses less than the whole outline.
  auto mesh = mesh_solid(body[0]);
  ASSERT_TRUE(mesh);
  EXPECT_LT(testing::signed_volume(*mesh), 0.6 * 8.94 * 3.23 * (7.35 - 1.0));
}

// Micro-B and USB-A: the opening clamped to 12.5 wide in a 14 wide USB-A, its shell 13.1.
TEST(JackBodies, MicroBAndUsbA) {
  const auto micro = generate_part_body(jacks_context(JACKS_F::usb_micro_b, {7.5, 5, 2.5}));
  ASSERT_EQ(micro.size(), 3u + 1);
  expect_closed(micro, "micro-b");
  const auto a = generate_part_body(jacks_context(JACKS_F::usb_a, {14, 14, 7}));
  ASSERT_EQ(a.size(), 10u);
  const auto shell = bounds({a[0]});
  EXPECT_NEAR(shell[3] - shell[0], 13.1, 1e-5);
  const auto& hole = std::get<Extrusion>(a[0].geometry).loops[1];
  double lo = 1e9, hi = -1e9;
  for (const auto& s : hole.segments) lo = std::min(lo, s.start[0]), hi = std::max(hi, s.start[0]);
  EXPECT_NEAR(hi - lo, 12.5, 1e-12);
  expect_closed(a, "usb-a");
}

// A modular jack: shield, back housing, insert and its back, eight springs, two
// indicators, closed housings; one too small for its opening is the fallback box.
TEST(JackBodies, ModularJack) {
  auto c = jacks_context(JACKS_F::modular_jack, {15.9, 21.3, 13.5});
  const PadHole hole{{0.9, 0.9}, true};
  for (int i = 0; i < 8; ++i) c.pads.push_back(jacks_pad(std::to_string(i + 1), {-4.445 + 1.27 * i, 6}, hole));
  const auto body = generate_part_body(c);
  ASSERT_EQ(body.size(), 4u + 8 + 2 + 8);
  expect_closed(body, "modular");
  for (int i = 4; i < 12; ++i) EXPECT_EQ(body[i].kind, SolidKind::Overlay);
  EXPECT_EQ(body[12].material, MaterialKey::body({53, 176, 74}, MaterialFamily::led));
  auto tiny = jacks_context(JACKS_F::modular_jack, {5, 4, 2});
  EXPECT_EQ(generate_part_body(tiny), fallback_body(tiny));
}

// A D-sub gets sockets when pad "1" lies right of pad "2", else pins; only "SH" pads give
// the fallback; two "SH" pads 25 apart put the mounting discs at dc +- 12.5.
TEST(JackBodies, DSubSocketsPinsAndMountingDiscs) {
  const PadHole hole{{1, 1}, true};
  auto c = jacks_context(JACKS_F::d_sub, {30.8, 12.5, 12.6});
  const double xs[] = {5.54, 2.77, 0, -2.77, -5.54};  // "1" right of "2": sockets
  for (int i = 0; i < 5; ++i) c.pads.push_back(jacks_pad(std::to_string(i + 1), {xs[i], 1.42}, hole));
  for (int i = 0; i < 4; ++i) c.pads.push_back(jacks_pad(std::to_string(i + 6), {4.155 - 2.77 * i, -1.42}, hole));
  c.pads.push_back(jacks_pad("SH", {-12.5, 0}, hole));
  c.pads.push_back(jacks_pad("SH", {12.5, 0}, hole));
  const auto sockets = generate_part_body(c);
  // flange, D shell, body, insulator, 9 marks, 2 discs, 2 x (bracket, foot), 11 pad pins.
  ASSERT_EQ(sockets.size(), 4u + 9 + 2 + 4 + 11);
  EXPECT_EQ(sockets[4].kind, SolidKind::Overlay);
  const auto& disc = std::get<Extrusion>(sockets[13].geometry);
  EXPECT_NEAR(disc.loops[0].segments[0].start[0], -12.5 + 1.55, 1e-12);  // dc = 0
  expect_closed(sockets, "d-sub");
  auto pins = c;
  std::swap(pins.pads[0].number, pins.pads[1].number);
  const auto male = generate_part_body(pins);
  ASSERT_EQ(male.size(), sockets.size());
  EXPECT_EQ(male[4].kind, SolidKind::Exact);  // a pin, not a hole mark
  auto shields_only = c;
  shields_only.pads = {jacks_pad("SH", {-12.5, 0}, hole), jacks_pad("SH", {12.5, 0}, hole)};
  EXPECT_EQ(generate_part_body(shields_only), fallback_body(shields_only));
}

}  // namespace
}  // namespace kv_3d
