// The diagnostic forms of the package records and words. The member words are looked up by
// position, so the table below names every member by its enumerator: a word out of step with
// the enumeration shows up here, not in someone's log.
#include "kv-library/debug_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kv-json/enum.hpp"

namespace kv_library {
namespace {

TEST(DebugText, EveryMemberWord) {
  const struct {
    std::string got;
    std::string_view want;
  } cases[] = {
      {debug_text(Mount::smd), "Smd"},
      {debug_text(Mount::through_hole), "ThroughHole"},
      {debug_text(Mount::unspecified), "Unspecified"},
      {debug_text(Category::mcu), "Mcu"},
      {debug_text(Category::memory), "Memory"},
      {debug_text(Category::interface), "Interface"},
      {debug_text(Category::power), "Power"},
      {debug_text(Category::protection), "Protection"},
      {debug_text(Category::connector), "Connector"},
      {debug_text(Category::passive), "Passive"},
      {debug_text(Category::discrete), "Discrete"},
      {debug_text(Category::led), "Led"},
      {debug_text(Category::crystal), "Crystal"},
      {debug_text(Category::switch_), "Switch"},
      {debug_text(Category::sensor), "Sensor"},
      {debug_text(Category::analog), "Analog"},
      {debug_text(Category::logic), "Logic"},
      {debug_text(Category::mechanical), "Mechanical"},
      {debug_text(Category::module), "Module"},
      {debug_text(Category::other), "Other"},
      {debug_text(BodyFamily::chip), "Chip"},
      {debug_text(BodyFamily::melf), "Melf"},
      {debug_text(BodyFamily::molded_body), "MoldedBody"},
      {debug_text(BodyFamily::gull_wing), "GullWing"},
      {debug_text(BodyFamily::no_lead), "NoLead"},
      {debug_text(BodyFamily::dpak), "Dpak"},
      {debug_text(BodyFamily::crystal_smd), "CrystalSmd"},
      {debug_text(BodyFamily::crystal_hc49), "CrystalHc49"},
      {debug_text(BodyFamily::electrolytic), "Electrolytic"},
      {debug_text(BodyFamily::power_inductor), "PowerInductor"},
      {debug_text(BodyFamily::tactile_switch), "TactileSwitch"},
      {debug_text(BodyFamily::pin_header), "PinHeader"},
      {debug_text(BodyFamily::pin_socket), "PinSocket"},
      {debug_text(BodyFamily::shrouded), "Shrouded"},
      {debug_text(BodyFamily::screw_terminal), "ScrewTerminal"},
      {debug_text(BodyFamily::usb_c), "UsbC"},
      {debug_text(BodyFamily::usb_micro_b), "UsbMicroB"},
      {debug_text(BodyFamily::usb_a), "UsbA"},
      {debug_text(BodyFamily::barrel_jack), "BarrelJack"},
      {debug_text(BodyFamily::modular_jack), "ModularJack"},
      {debug_text(BodyFamily::rotary_encoder), "RotaryEncoder"},
      {debug_text(BodyFamily::card_socket), "CardSocket"},
      {debug_text(BodyFamily::coaxial), "Coaxial"},
      {debug_text(BodyFamily::d_sub), "DSub"},
      {debug_text(BodyFamily::none), "None"},
      // A value outside the enumeration (a corrupted byte) prints, it doesn't index past.
      {debug_text(static_cast<BodyFamily>(200)), "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DebugText, MemberWordsAreNotTheJsonWords) {
  // Same members, two vocabularies: the JSON words stay what files hold.
  const auto json_word = [](const kv_json::EnumInfo& info, auto member) {
    return info.written[static_cast<std::size_t>(member)];
  };
  EXPECT_EQ(json_word(json_enum(kv_json::Tag<Mount>{}), Mount::through_hole), "throughHole");
  EXPECT_EQ(debug_text(Mount::through_hole), "ThroughHole");
  EXPECT_EQ(json_word(json_enum(kv_json::Tag<BodyFamily>{}), BodyFamily::usb_micro_b),
            "usb-micro-b");
  EXPECT_EQ(debug_text(BodyFamily::usb_micro_b), "UsbMicroB");
}

TEST(DebugText, PackageRecords) {
  Body body = Body::make(BodyFamily::gull_wing, {4.9, 3.9, 1.75});
  body.offset = {0.5, -1};
  body.standoff = 0.1;
  body.leads = Leads{1.27, 6, 0.42, 1.04, 8};
  body.color = "#1A1A1A";
  Model3d model;
  model.path = "models/so8 \"rev b\".step";
  model.rotate = {0, 0, 90};
  const struct {
    std::string got;
    std::string_view want;
  } cases[] = {
      {debug_text(Body{}),
       "Body { family: Chip, size: [0.0, 0.0, 0.0], offset: Point { x: 0.0, y: 0.0 }, "
       "standoff: 0.0, leads: None, color: None }"},
      {debug_text(body),
       "Body { family: GullWing, size: [4.9, 3.9, 1.75], offset: Point { x: 0.5, y: -1.0 }, "
       "standoff: 0.1, leads: Some(Leads { pitch: 1.27, span: 6.0, width: 0.42, length: 1.04, "
       "count: 8 }), color: Some(\"#1A1A1A\") }"},
      {debug_text(model),
       "Model3d { path: Some(\"models/so8 \\\"rev b\\\".step\"), kicad: None, offset: [0.0, "
       "0.0, 0.0], rotate: [0.0, 0.0, 90.0], scale: [1.0, 1.0, 1.0] }"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace kv_library
