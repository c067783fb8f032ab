#include <gtest/gtest.h>

#include <cmath>

#include "kv-3d/kinds.hpp"

namespace kv_3d {
namespace {

using KINDS_F = kv_library::BodyFamily;

TEST(PartKinds, ClassifierRows) {
  const struct {
    const char* name;
    std::optional<KINDS_F> family;
    std::array<double, 2> size;
    std::uint8_t category;
    std::size_t pins;
    PartKind kind;
  } rows[] = {
      {"R_0603_1608Metric", {}, {}, 16, 2, PartKind::Resistor},
      {"RESC1608X55N", {}, {}, 16, 2, PartKind::Resistor},
      {"r_0402", {}, {}, 16, 2, PartKind::Resistor},
      {"CP_EIA-3216-18_Kemet-A", {}, {}, 16, 2, PartKind::Tantalum},
      {"CAPM3216X180N", {}, {}, 16, 2, PartKind::Tantalum},
      {"CP_Elec_6.3x5.4", {}, {}, 16, 2, PartKind::Electrolytic},
      {"C_0805_2012Metric", {}, {}, 16, 2, PartKind::Capacitor},
      {"LED_0603", {}, {}, 16, 2, PartKind::Led},
      {"L_0805", {}, {}, 16, 2, PartKind::Inductor},
      {"SOD-123", {}, {}, 16, 2, PartKind::Diode},
      {"D_SMA", {}, {}, 16, 2, PartKind::Diode},
      {"Crystal_SMD_3225-4Pin_3.2x2.5mm", {}, {}, 16, 4, PartKind::Crystal},
      {"ESP32-WROOM-32", {}, {}, 16, 38, PartKind::Module},
      {"LED_WS2812B_PLCC4", {}, {}, 16, 4, PartKind::Led},
      {"WS2812B-5050", {}, {}, 16, 4, PartKind::Led},
      {"PinHeader_1x04_P2.54mm_Vertical", {}, {}, 16, 4, PartKind::Header},
      {"SW_Push_1P1T", {}, {}, 16, 2, PartKind::Switch},
      {"USB_C_Receptacle", {}, {}, 16, 16, PartKind::Connector},
      {"Conn_01x02", {}, {}, 16, 2, PartKind::Connector},
      // The family decides before the name.
      {"R_0603", KINDS_F::tactile_switch, {6, 6}, 16, 4, PartKind::Switch},
      {"Anything", KINDS_F::d_sub, {6, 6}, 16, 9, PartKind::Connector},
      {"Anything", KINDS_F::chip, {1, 0.5}, 16, 2, PartKind::Capacitor},
      {"Anything", KINDS_F::chip, {1, 0.5}, 8, 2, PartKind::Led},
      // Protection or discrete with exactly two pin pads is a diode.
      {"Anything", {}, {}, 4, 6, PartKind::Ic},
      {"Anything", {}, {}, 4, 2, PartKind::Diode},
      {"Anything", {}, {}, 7, 2, PartKind::Diode},
      {"Anything", {}, {}, 17, 2, PartKind::Ic},
      // No-lead bodies of 10 mm and more on the smaller side are modules.
      {"Anything", KINDS_F::no_lead, {10, 10}, 16, 20, PartKind::Module},
      {"Anything", KINDS_F::no_lead, {9.9, 20}, 16, 20, PartKind::Ic},
      {"Anything", KINDS_F::no_lead, {NAN, 12}, 16, 20, PartKind::Module},
      {"Anything", KINDS_F::no_lead, {NAN, NAN}, 16, 20, PartKind::Ic},
      {"Anything", KINDS_F::melf, {3, 1}, 16, 2, PartKind::Diode},
      {"Anything", KINDS_F::gull_wing, {3, 1}, 16, 8, PartKind::Ic},
  };
  for (const auto& r : rows) {
    std::optional<kv_library::Body> body;
    if (r.family) body = kv_library::Body{*r.family, {r.size[0], r.size[1], 1}, {}, 0, {}, {}};
    EXPECT_EQ(classify_part_kind(r.name, body ? &*body : nullptr, r.category, r.pins), r.kind)
        << r.name << " category " << int(r.category);
  }
}

TEST(PartKinds, MaterialNamesAndColours) {
  BoardModel model;
  model.mask_color = mask_rgb("clear");
  model.silk_color = silk_rgb("yellow");
  model.finish_color = finish_rgb("enig");
  const struct {
    MaterialKey key;
    const char* name;
    Rgb colour;
  } rows[] = {
      {MaterialKey::core(), "core", {0xC9, 0xBF, 0x8F}},
      {MaterialKey::mask(0), "mask-top", {217, 164, 65}},
      {MaterialKey::silk(1), "silk-bottom", {240, 211, 74}},
      {MaterialKey::copper(1), "copper-bottom", {235, 187, 85}},
      {MaterialKey::hole_plating(), "hole-plating", {235, 187, 85}},
      {MaterialKey::body({1, 2, 3}, MaterialFamily::shield), "body-shield", {1, 2, 3}},
      {MaterialKey::body({9, 9, 9}, MaterialFamily::switch_), "body-switch", {9, 9, 9}},
      {MaterialKey::lead({4, 5, 6}, LeadWord::terminal), "terminal", {4, 5, 6}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(material_name(r.key), r.name);
    EXPECT_EQ(material_color(r.key, model), r.colour) << r.name;
  }
  EXPECT_EQ(part_kind_text(PartKind::Module), "module");
  EXPECT_EQ(kind_family(PartKind::Module), MaterialFamily::shield);
  EXPECT_EQ(kind_family(PartKind::Tantalum), MaterialFamily::capacitor);
  EXPECT_EQ(mask_rgb("matte-green"), (Rgb{35, 86, 61}));
  EXPECT_EQ(finish_rgb("osp"), (Rgb{210, 138, 90}));
}

TEST(PartKinds, SrgbToLinearSwitchesCurvesBetweenTenAndEleven) {
  EXPECT_DOUBLE_EQ(srgb_to_linear(10), 10.0 / 255 / 12.92);
  EXPECT_DOUBLE_EQ(srgb_to_linear(11), std::pow((11.0 / 255 + 0.055) / 1.055, 2.4));
  EXPECT_EQ(srgb_to_linear(0), 0.0);
  EXPECT_EQ(srgb_to_linear(255), 1.0);
  EXPECT_NEAR(srgb_to_linear(0xC9), 0.58408, 1e-5);
}

}  // namespace
}  // namespace kv_3d
