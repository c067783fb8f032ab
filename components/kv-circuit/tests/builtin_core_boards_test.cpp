// One board per built-in microcontroller core (tests/data/cores: USB-C power,
// the core, its SWD header, or its own USB or programming header, a status LED
// and mounting holes; the ESP32-S3's is the Wi-Fi sensor sample) through the
// circuit build and the rule check over the built-in library: each board's
// exact findings, only the unverified warnings and infos. Without its SWD
// header a core's `swd` port is reported open, and the finding's fix gives the
// board back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "erc_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/patch.hpp"
#include "samples_fixture.hpp"

namespace {

using kv_circuit::testing::design_from_text;
using kv_circuit::testing::findings_outline;
using kv_circuit::testing::fixture_text;
using kv_circuit::testing::library_items;
using kv_circuit::testing::unverified_subjects;
using kv_circuit::testing::without_swd_header;

const kv_library::Library& builtin() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

kv_circuit::Circuit build(const kv_model::Design& d) {
  return kv_circuit::build_circuit(d, builtin());
}

struct CoreBoard {
  const char* folder;
  const char* file;
  std::vector<std::string> outline;  // findings_outline
};

TEST(BuiltinCoreBoards, BuildWithOnlyUnverifiedWarningsAndInfos) {
  const std::vector<CoreBoard> boards = {
      // The ME6211 holds 3.3 V from USB's low end for the RP2040's USB supply.
      {"cores",
       "rp2040-core",
       {"44 unverified", "info erc.rating.dc-bias.ldo/c_in",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.15_pf_50_v_c0g.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.27.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      // The rule takes every microcontroller's USB pull-up as built in, but the
      // STM32F103 has none: the core's 1.5 kΩ on D+ is needed, and the part
      // format has no way yet to say so.
      {"cores",
       "stm32f103-core",
       {"37 unverified", "warning erc.lint.usb-pull-up.mcu/r_usb",
        "info erc.power.dropout.range.ldo/u1", "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.10_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.20_pf_50_v_c0g.0402",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206",
        "info erc.sourcing.capacitor.4_7_f_10_v_x5r.0603", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_5_k.0402",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
      {"samples",
       "esp32-wifi-sensor",
       {"31 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.0805",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_k.0402",
        "info erc.sourcing.resistor.4_7_k.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
      // Powered from VBUS, with its VBUS sense pin on VBUS too.
      {"cores",
       "atmega32u4-core",
       {"33 unverified", "info erc.sourcing.capacitor.100_nf_16_v_x7r.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.22_pf_50_v_c0g.0402",
        "info erc.sourcing.capacitor.4_7_f_16_v_x5r.0805", "info erc.sourcing.ferrite.600.0603",
        "info erc.sourcing.led.green.0603", "info erc.sourcing.resistor.10_k.0402",
        "info erc.sourcing.resistor.22.0402", "info erc.sourcing.resistor.2_2_k.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "attiny85-core",
       {"21 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_16_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_k.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "ch32v003-core",
       {"22 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_16_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "rp2350-core",
       {"49 unverified", "info erc.rating.dc-bias.ldo/c_in",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.15_pf_50_v_c0g.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.4_7_f_10_v_x5r.0603", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.27.0402",
        "info erc.sourcing.resistor.33.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "stm32g4-core",
       {"34 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.10_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206",
        "info erc.sourcing.capacitor.4_7_f_10_v_x5r.0603", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_k.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "esp32c3-core",
       {"27 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_10_v_x5r.0603",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_k.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {"cores",
       "ble-beacon-nrf52832",
       {"23 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_10_v_x5r.0603",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
  };
  for (const CoreBoard& b : boards) {
    SCOPED_TRACE(b.file);
    const kv_circuit::Circuit c = build(design_from_text(fixture_text(b.folder, b.file)));
    EXPECT_EQ(findings_outline(c), b.outline);
    EXPECT_EQ(unverified_subjects(c), library_items(c));
  }
}

TEST(BuiltinCoreBoards, OpenSwdPortAndItsFix) {
  for (const char* file :
       {"rp2040-core", "stm32f103-core", "rp2350-core", "stm32g4-core", "ble-beacon-nrf52832"}) {
    SCOPED_TRACE(file);
    const std::string text = fixture_text("cores", file);
    const kv_model::Design open = design_from_text(without_swd_header(text));
    const kv_circuit::Circuit c = build(open);
    const auto f = std::find_if(c.findings.begin(), c.findings.end(), [](const auto& x) {
      return x.id == "erc.port.unconnected.mcu.swd";
    });
    ASSERT_NE(f, c.findings.end()) << ::testing::PrintToString(findings_outline(c));
    EXPECT_EQ(kv_circuit::severity_name(f->severity), "warning");
    ASSERT_TRUE(f->fix.has_value());
    const auto* fix = std::get_if<kv_circuit::ChangesFix>(&*f->fix);
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(fix->label, "Add an SWD header");
    auto changes = kv_model::parse_changes(kv_json::Value(fix->changes));
    ASSERT_TRUE(changes);
    auto fixed = kv_model::apply_changes(open, std::move(*changes));
    ASSERT_TRUE(fixed) << fixed.error().errors.front().message;
    // The fix puts back what the board had: the same findings.
    EXPECT_EQ(findings_outline(build(*fixed)), findings_outline(build(design_from_text(text))));
  }
}

}  // namespace
