// The diagnostic text forms, printed the same way wherever a value is logged.
#include "kv-board/debug_text.hpp"

#include <gtest/gtest.h>

namespace {

using kv_geom::debug_text;

TEST(DebugText, Forms) {
  kv_library::Body body =
      kv_library::Body::make(kv_library::BodyFamily::usb_micro_b, {2, 1.25, 0.5});
  body.leads = kv_library::Leads{0.5, 3, 0.25, 0.4, 5};
  kv_library::Model3d model;
  model.kicad = "Lib:Name";
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {debug_text(kv_geom::Point{1000000, -250000}), "Point { x: 1000000, y: -250000 }"},
      {debug_text(kv_geom::Rect{0, 0, 10, 20}),
       "BBox { min: Point { x: 0, y: 0 }, max: Point { x: 10, y: 20 } }"},
      {debug_text(kv_geom::Contour{{{1, 2}}}), "Contour { points: [Point { x: 1, y: 2 }] }"},
      {debug_text(kv_geom::Transform{90, true, {3, 4}}),
       "Transform { rotation: 90.0, mirror: true, offset: Point { x: 3, y: 4 } }"},
      {debug_text(kv_library::Mount::through_hole), "ThroughHole"},
      {debug_text(kv_library::BodyFamily::usb_micro_b), "UsbMicroB"},
      {debug_text(kv_library::BodyFamily::d_sub), "DSub"},
      {debug_text(kv_library::Category::switch_), "Switch"},
      {debug_text(body),
       "Body { family: UsbMicroB, size: [2.0, 1.25, 0.5], offset: Point { x: 0.0, y: 0.0 }, "
       "standoff: 0.0, "
       "leads: Some(Leads { pitch: 0.5, span: 3.0, width: 0.25, length: 0.4, count: 5 }), "
       "color: None }"},
      {debug_text(model),
       "Model3d { path: None, kicad: Some(\"Lib:Name\"), offset: [0.0, 0.0, 0.0], rotate: [0.0, "
       "0.0, 0.0], scale: [1.0, 1.0, 1.0] }"},
      {debug_text(
           kv_board::StackEntry{"F.Cu", {kv_board::StackKind::Kind::Copper, 0, 3, 1}, 35000}),
       "StackLayer { name: \"F.Cu\", kind: Copper { layer: Bottom, ounces: 1.0 }, thickness: "
       "35000 }"},
      {debug_text(kv_board::StackKind{kv_board::StackKind::Kind::Mask, 1, 0, 0}), "Mask(Bottom)"},
      {debug_text(kv_board::StackKind{kv_board::StackKind::Kind::Mask, 0, 0, 0}), "Mask(Top)"},
      {debug_text(kv_board::StackKind{kv_board::StackKind::Kind::Copper, 0, kv_board::IN2_CU, 0.5}),
       "Copper { layer: Inner2, ounces: 0.5 }"},
      {debug_text(std::string("a\"b\\c\n")), "\"a\\\"b\\\\c\\n\""},
      {debug_text(std::string_view("\0\x01\x7f", 3)), "\"\\0\\u{1}\\u{7f}\""},
      {debug_text(std::optional<double>(-0.1)), "Some(-0.1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  std::string stackup;
  kv_board::write_debug_stackup(
      stackup, 1600000,
      {{"Dielectric", {kv_board::StackKind::Kind::Dielectric, 0, 0, 0}, 1500000}});
  EXPECT_EQ(stackup,
            "Stackup { thickness: 1600000, layers: [StackLayer { name: \"Dielectric\", kind: "
            "Dielectric, thickness: 1500000 }] }");
}

TEST(DebugText, ComponentFieldsInOrder) {
  kv_board::BoardPart part;
  part.id = "led1";
  part.designator = "D1";
  part.footprint = "LED_0603";
  part.bottom = true;
  part.pads = {2, 4};
  EXPECT_EQ(
      debug_text(part),
      "Component { path: \"led1\", designator: \"D1\", value: None, footprint: \"LED_0603\", "
      "at: Point { x: 0, y: 0 }, rotation: 0.0, side: Bottom, locked: false, dnp: false, "
      "placed: false, transform: Transform { rotation: 0.0, mirror: false, offset: Point { x: "
      "0, y: 0 } }, pads: 2..4, courtyard: [], bounds: BBox { min: Point { x: 0, y: 0 }, "
      "max: Point { x: 0, y: 0 } }, mount: Unspecified, fiducial: false, exclude_from_bom: "
      "false, exclude_from_position: false, body: None, model: None, pin1: None }");
}

}  // namespace
