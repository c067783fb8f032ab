// The finished designs the application ships (tests/data/samples: their
// circuit halves, brief, blocks, parts, nets and pin map) through the circuit
// build and the rule check over the built-in library: each one's exact
// findings. Every built-in file is still unverified, so each component and
// each block instance, nested ones included, warns `erc.unverified` once;
// nothing else may warn or fail, and every brief item written as met must be
// judged met.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "erc_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-model/check.hpp"
#include "samples_fixture.hpp"

namespace {

using kv_circuit::testing::design_from_text;
using kv_circuit::testing::findings_outline;
using kv_circuit::testing::fixture_text;
using kv_circuit::testing::library_items;
using kv_circuit::testing::unverified_subjects;

using kv_circuit::testing::builtin;

// The brief items written as met that the check does not judge met, with
// their verdict ("no claim" when the check reads nothing in them).
std::vector<std::string> met_items_not_met(const kv_model::Design& d,
                                           const kv_circuit::Circuit& c) {
  static const char* const words[] = {"met", "unknown", "unmet"};
  std::vector<std::string> out;
  for (const kv_model::BriefItem& item : d.brief) {
    if (item.status != kv_model::BriefStatus::met) continue;
    const auto check = std::find_if(c.brief.begin(), c.brief.end(),
                                    [&](const auto& b) { return b.item == item.id; });
    if (check == c.brief.end()) {
      out.push_back(item.id + ": no claim");
    } else if (check->verdict != kv_circuit::Verdict::met) {
      out.push_back(item.id + ": " + words[static_cast<int>(check->verdict)]);
    }
  }
  return out;
}

struct Sample {
  const char* file;
  std::vector<std::string> outline;  // findings_outline: the unverified count, then the rest
};

TEST(BuiltinSamples, BuildWithOnlyUnverifiedWarningsAndInfos) {
  const std::vector<Sample> samples = {
      // The ME6211 holds 3.3 V from USB's 4.40 V low end (the RP2040's USB
      // supply needs 3.135 V); its 10 V input capacitor sees 5.5 V.
      {"can-node",
       {"57 unverified", "info erc.rating.dc-bias.ldo/c_in",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.100_nf_16_v_x7r.0402",
        "info erc.sourcing.capacitor.15_pf_50_v_c0g.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.27_pf_50_v_c0g.0402",
        "info erc.sourcing.crystal.16_mhz_18_pf.hc49_sd", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.120_1.0603",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.27.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {"usb-c-night-light",
       {"15 unverified", "info erc.sourcing.led.white.0603", "info erc.sourcing.resistor.150.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      // The AMS1117 sags to about 3.1 V at USB's low end, which the module takes.
      {"esp32-wifi-sensor",
       {"31 unverified", "info erc.power.dropout.range.ldo/u1",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.0805",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.1_k.0402",
        "info erc.sourcing.resistor.4_7_k.0402", "info erc.sourcing.resistor.5_1_k.0402"}},
      {"rp2040-dev-board",
       {"51 unverified", "info erc.sourcing.capacitor.100_nf.0402",
        "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.15_pf_50_v_c0g.0402",
        "info erc.sourcing.capacitor.1_f_10_v_x5r.0402",
        "info erc.sourcing.capacitor.22_f_10_v_x5r.1206", "info erc.sourcing.led.green.0603",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.15_k.0402",
        "info erc.sourcing.resistor.1_k.0402", "info erc.sourcing.resistor.27.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      {"usb-c-li-ion-charger",
       {"21 unverified", "info erc.sourcing.capacitor.100_nf_10_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_10_v_x5r.0805",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805", "info erc.sourcing.resistor.100.0402",
        "info erc.sourcing.resistor.1_2_k.0402", "info erc.sourcing.resistor.1_k.0402",
        "info erc.sourcing.resistor.5_1_k.0402"}},
      // The motor current is an assumption the parts' data can't confirm.
      {"robot-car-motor-driver",
       {"27 unverified", "info erc.brief.motors",
        "info erc.sourcing.capacitor.100_nf_25_v_x7r.0402",
        "info erc.sourcing.capacitor.10_f_25_v_x5r.0805",
        "info erc.sourcing.capacitor.10_f_50_v_x7r.1206",
        "info erc.sourcing.capacitor.10_nf_25_v_x7r.0402",
        "info erc.sourcing.capacitor.2_2_f_10_v_x5r.0603",
        "info erc.sourcing.diode-zener.10_v.sod_123", "info erc.sourcing.fuse.3_a_32_v.1206",
        "info erc.sourcing.led.red.0603", "info erc.sourcing.resistor.100_k.0402",
        "info erc.sourcing.resistor.10_k.0402", "info erc.sourcing.resistor.2_2_k.0402"}},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.file);
    const kv_model::Design design = design_from_text(fixture_text("samples", s.file));
    std::vector<std::string> problems;
    for (const kv_model::ModelError& e : kv_model::check_design(design))
      problems.push_back(e.path + ": " + e.message);
    EXPECT_EQ(problems, std::vector<std::string>{});
    const kv_circuit::Circuit c = kv_circuit::build_circuit(design, builtin());
    EXPECT_EQ(findings_outline(c), s.outline);
    EXPECT_EQ(unverified_subjects(c), library_items(c));
    EXPECT_EQ(met_items_not_met(design, c), std::vector<std::string>{});
  }
}

}  // namespace
