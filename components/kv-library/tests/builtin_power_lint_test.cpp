// Data lint over the built-in power and protection parts: the figures the
// power analysis and the surge, rating and dissipation checks read. Each
// check goes quiet where a figure is missing, so a missing one is a silent
// hole; these rules make it a test failure instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/library.hpp"

namespace kv_library {
namespace {

const Library& builtin_power_lint_library() {
  static const Library lib = builtin_library();
  return lib;
}

bool builtin_power_lint_has(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool thermal_figure(const Part& p) {
  return std::any_of(p.thermal.begin(), p.thermal.end(), [](const Thermal& t) {
    return (t.theta_ja || t.max_dissipation) && t.max_junction;
  });
}

TEST(BuiltinPowerLint, RegulatorOutputsCarryWhatTheChecksRead) {
  for (const auto& [id, lp] : builtin_power_lint_library().parts) {
    const Part& p = lp->part;
    // A microcontroller's core regulator feeds only the chip itself: its outputs are held
    // to the regulator parts' rules only where they are power parts.
    if (p.category != Category::power) continue;
    for (const PowerSpec& s : p.power) {
      if (s.kind != PowerKind::output) continue;
      EXPECT_FALSE(s.source.empty()) << id << ": output without source";
      // The analysis finds the output net from these pins: an output named on
      // its own input pin makes the input rail the output.
      for (const std::string& pin : s.pins) EXPECT_FALSE(builtin_power_lint_has(s.source, pin)) << id << "." << pin;
      // A converter's output on a switch or sense pin is placed only through
      // `feedback`; without it the regulator has no output net.
      if (s.topology && !s.feedback) {
        const auto out = std::find_if(p.pins.begin(), p.pins.end(), [&](const Pin& pin) {
          return !s.pins.empty() && pin.name == s.pins.front();
        });
        EXPECT_TRUE(out != p.pins.end() && out->type == ElectricalType::power_out)
            << id << ": converter output without feedback on a pin that is not power-out";
      }
      ASSERT_TRUE(s.regulator) << id;
      EXPECT_TRUE(s.current && s.current->max) << id << ": output without rated current";
      EXPECT_TRUE(thermal_figure(p)) << id << ": regulator without thermal data";
      if (*s.regulator == Regulation::linear) {
        EXPECT_TRUE(s.dropout) << id << ": linear output without dropout";
        EXPECT_FALSE(s.topology || s.frequency || s.efficiency)
            << id << ": linear with switching data";
      } else {
        EXPECT_TRUE(s.topology && s.frequency)
            << id << ": switching output without topology or frequency";
        EXPECT_FALSE(s.dropout) << id << ": switching output with dropout";
      }
    }
  }
}

TEST(BuiltinPowerLint, EnablePinsAreInputs) {
  constexpr std::string_view ENABLE[] = {"EN", "CE", "ENA", "ENABLE", "SHDN", "ON", "EN1"};
  for (const auto& [id, lp] : builtin_power_lint_library().parts) {
    if (lp->part.power.empty()) continue;
    for (const Pin& pin : lp->part.pins)
      if (std::find(std::begin(ENABLE), std::end(ENABLE), pin.name) != std::end(ENABLE)) {
        EXPECT_EQ(pin.type, ElectricalType::input) << id << "." << pin.name;
      }
  }
}

TEST(BuiltinPowerLint, TvsPartsAreFoundByTheirKeywordsAndPins) {
  for (const auto& [id, lp] : builtin_power_lint_library().parts) {
    const Part& p = lp->part;
    if (p.tvs.empty()) continue;
    EXPECT_TRUE(builtin_power_lint_has(p.keywords, "tvs")) << id;
    const bool two_pin = p.pins.size() == 2;
    for (const Tvs& t : p.tvs) {
      EXPECT_FALSE(t.clamp.empty()) << id << ": no clamp point";
      const bool surge = t.peak_clamp(Pulse::us_10_1000).has_value();
      if (!surge) {
        EXPECT_TRUE(builtin_power_lint_has(p.keywords, "esd")) << id << ": array without `esd`";
      }
      if (two_pin && t.bidirectional) {
        EXPECT_TRUE(builtin_power_lint_has(p.keywords, "bidirectional")) << id;
      }
      if (two_pin && !t.bidirectional) {
        EXPECT_EQ(t.pins, std::vector<std::string>{"K"}) << id;
        EXPECT_EQ(t.to, "A") << id;
      }
    }
  }
}

// The surge check compares the 10/1000 clamp point with what the ERC assumes
// for an SMBJ part of that stand-off; both must tell the same story.
TEST(BuiltinPowerLint, SmbjFiguresMatchTheSeriesTable) {
  struct Row {
    std::string_view id;
    double standoff, breakdown_typ, clamp, amps;
    bool bidirectional;
  };
  const Row rows[] = {{"smbj5.0a", 5.0, 6.7, 9.2, 65.22, false},
                      {"smbj24a", 24.0, 28.1, 38.9, 15.42, false},
                      {"smbj24ca", 24.0, 28.1, 38.9, 15.42, true},
                      {"smbj33a", 33.0, 38.6, 53.3, 11.26, false}};
  for (const Row& r : rows) {
    const auto it = builtin_power_lint_library().parts.find(std::string(r.id));
    ASSERT_NE(it, builtin_power_lint_library().parts.end()) << r.id;
    const Part& p = it->second->part;
    ASSERT_EQ(p.tvs.size(), 1u) << r.id;
    const Tvs& t = p.tvs[0];
    EXPECT_EQ(t.standoff, r.standoff) << r.id;
    EXPECT_EQ(t.bidirectional, r.bidirectional) << r.id;
    ASSERT_TRUE(t.breakdown && t.breakdown->typ) << r.id;
    EXPECT_EQ(*t.breakdown->typ, r.breakdown_typ) << r.id;
    const auto point = t.peak_clamp(Pulse::us_10_1000);
    ASSERT_TRUE(point) << r.id;
    EXPECT_EQ(point->volts, r.clamp) << r.id;
    EXPECT_EQ(point->amps, r.amps) << r.id;
    ASSERT_TRUE(t.power) << r.id;
    EXPECT_EQ(t.power->watts, 600) << r.id;
  }
}

// An IC states the supply range the supply-range and overvoltage checks
// compare against, or a note says why it has none (no supply pin, or a figure
// not recalled with confidence): a silent gap is a fault.
bool states_supply_or_why_not(const Part& p) {
  if (p.reference != "U") return true;
  const bool range = std::any_of(p.power.begin(), p.power.end(), [](const PowerSpec& s) {
    return s.kind == PowerKind::input && s.voltage.min && s.voltage.max;
  });
  const bool noted =
      std::any_of(p.provenance.notes.begin(), p.provenance.notes.end(), [](const std::string& n) {
        return n.find("supply range") != std::string::npos ||
               n.find("Supply range") != std::string::npos;
      });
  return range || noted;
}

TEST(BuiltinPowerLint, IcsStateTheirSupplyRangeOrWhyNot) {
  std::size_t ranged = 0;
  for (const auto& [id, lp] : builtin_power_lint_library().parts) {
    EXPECT_TRUE(states_supply_or_why_not(lp->part)) << id;
    ranged += lp->part.reference == "U" && !lp->part.power.empty();
  }
  EXPECT_GT(ranged, 90u);
  // The rule catches a part that lost its range, and takes a note in its place.
  Part copy = builtin_power_lint_library().part("ina219aidr")->part;
  copy.power.clear();
  EXPECT_FALSE(states_supply_or_why_not(copy));
  copy.provenance.notes.push_back("No supply range: left out for this test.");
  EXPECT_TRUE(states_supply_or_why_not(copy));
  // A range open at one end is no range.
  copy = builtin_power_lint_library().part("ina219aidr")->part;
  copy.power.front().voltage.max.reset();
  EXPECT_FALSE(states_supply_or_why_not(copy));
}

// The ESD-array fix names srv05-4's protected lines by number.
TEST(BuiltinPowerLint, Srv054PinsAsTheFixNamesThem) {
  const auto it = builtin_power_lint_library().parts.find("srv05-4");
  ASSERT_NE(it, builtin_power_lint_library().parts.end());
  const Part& p = it->second->part;
  std::vector<std::string> names;
  for (const Pin& pin : p.pins) names.push_back(pin.name);
  EXPECT_TRUE(builtin_power_lint_has(names, "REF") && builtin_power_lint_has(names, "GND"));
  ASSERT_EQ(p.tvs.size(), 1u);
  EXPECT_EQ(p.tvs[0].pins, (std::vector<std::string>{"#1", "#3", "#4", "#6"}));
  EXPECT_TRUE(builtin_power_lint_has(p.keywords, "esd"));
}

// A fuse or inductor with a maker is a specific part: its ratings are what
// the fuse and regulator-inductor checks compare against.
TEST(BuiltinPowerLint, MadeFusesAndInductorsStateRatings) {
  for (const auto& [id, lp] : builtin_power_lint_library().parts) {
    const Part& p = lp->part;
    if (!p.manufacturer && p.value) continue;
    if (p.reference == "F") {
      EXPECT_TRUE(p.ratings && p.ratings->current && p.ratings->trip && p.ratings->voltage) << id;
    }
    if (p.reference == "L") {
      // A common-mode choke carries signal lines and its maker gives it no
      // saturation current; its rated current still counts.
      const bool choke = builtin_power_lint_has(p.keywords, "common mode choke");
      EXPECT_TRUE(p.ratings && p.ratings->current && (choke || p.ratings->saturation)) << id;
    }
  }
}

}  // namespace
}  // namespace kv_library
