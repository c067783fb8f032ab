// What the assistant's design-format guide tells the model about the built-in
// library, held against the library: the generics' value forms, pins and
// default packages, the part ids its examples use, the supply ranges of the
// blocks it names and the TVS clamping figures. A statement about a file the
// library does not carry yet is skipped with the file's name.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "circuit_fixture.hpp"
#include "kv-circuit/erc/tvs.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-library/library.hpp"
#include "kv-model/values.hpp"

namespace {

using kv_library::Library;

using kv_circuit::testing::builtin;

bool file_present(std::string_view path) {
  for (const kv_library::LibraryEntry& e : kv_library::builtin_entries()) {
    if (e.path == path) return true;
  }
  return false;
}

// Statements left unchecked, reported together as the test's skip message.
class Pending {
 public:
  void add(std::string note) { notes_.push_back(std::move(note)); }
  void skip_if_any() const {
    if (notes_.empty()) return;
    std::string text;
    for (const std::string& n : notes_) text += "\n  " + n;
    GTEST_SKIP() << notes_.size() << " statements wait for the library:" << text;
  }

 private:
  std::vector<std::string> notes_;
};

std::string pins_text(const kv_library::Part& p) {
  std::string out;
  for (const kv_library::Pin& pin : p.pins) {
    out += (out.empty() ? "" : " ") + pin.number + "=" + pin.name;
  }
  return out;
}

// The generics table of the guide: the value forms it shows parse as the
// part's quantity, the pins and default packages are as it says.
TEST(BuiltinGuide, Generics) {
  struct Row {
    std::string_view part;
    std::vector<std::string_view> values;
    std::string_view pins;             // "number=name ..."
    std::string_view default_package;  // empty: the guide names none
  };
  const Row rows[] = {
      {"resistor", {"4k7", "10R", "0R", "1k 1% 1/10W"}, "1=1 2=2", "0402"},
      {"capacitor", {"100n", "100nF 16V X7R"}, "1=1 2=2", "0402"},
      {"inductor", {"10uH", "4.7uH 2A"}, "", ""},
      {"ferrite", {"600R"}, "", ""},
      {"crystal", {"12MHz", "32.768kHz 12.5pF"}, "1=1 2=2", ""},
      {"fuse", {"500mA", "1A 16V"}, "", ""},
      {"led", {}, "1=K 2=A", "0603"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.part);
    const kv_library::LibraryPart* lp = builtin().part(r.part);
    ASSERT_NE(lp, nullptr);
    const kv_library::Part& p = lp->part;
    ASSERT_TRUE(p.value);
    for (std::string_view v : r.values) {
      ASSERT_TRUE(p.value->unit);
      const auto parsed = kv_model::parse_value(v, kv_circuit::unit_quantity(*p.value->unit));
      EXPECT_TRUE(parsed) << v << ": " << (parsed ? "" : parsed.error());
    }
    if (!r.pins.empty()) {
      EXPECT_EQ(pins_text(p), r.pins);
    }
    if (!r.default_package.empty()) {
      EXPECT_EQ(p.default_package, std::optional<std::string>(std::string(r.default_package)));
    }
  }
  const std::vector<std::string> colours = {"red",  "orange", "amber",      "yellow", "green",
                                            "blue", "white",  "warm-white", "ir",     "uv"};
  EXPECT_EQ(builtin().part("led")->part.value->choices, colours);
}

TEST(BuiltinGuide, ExamplePartIdsExist) {
  struct Row {
    std::string_view id, file;
  };
  const Row rows[] = {
      {"terminal-block-3p-5.0", "parts/terminal-block-5.0.json"},
      {"header-1x3-2.54", "parts/header-1xn-2.54.json"},
      {"mounting-hole-m3", "parts/mounting-hole-m3.json"},
      {"jst-gh-3p", "parts/jst-gh.json"},
      {"sn65hvd230dr", "parts/sn65hvd230dr.json"},
      {"abm8-272-t3", "parts/abm8-272-t3.json"},
      {"smbj24a", "parts/smbj24a.json"},
  };
  Pending pending;
  for (const Row& r : rows) {
    if (!file_present(r.file)) {
      pending.add(std::string(r.id) + ": " + std::string(r.file) + " is not in the library yet");
      continue;
    }
    EXPECT_NE(builtin().part(r.id), nullptr) << r.id;
  }
  pending.skip_if_any();
}

const kv_library::Block* block_or_note(std::string_view id, Pending& pending) {
  if (const kv_library::LibraryBlock* b = builtin().block(id)) return &b->block;
  pending.add("blocks/" + std::string(id) + ".json is not in the library yet");
  return nullptr;
}

// Each rail followed from its lowest to its highest figure, as the guide
// gives them; a port without a voltage range is noted, one with a wrong
// range fails.
TEST(BuiltinGuide, SupplyRanges) {
  struct Row {
    std::string_view block, port, parameter, choice;
    double min, max;
  };
  const Row rows[] = {
      {"usb-c-power", "VBUS", "", "", 4.40, 5.5},
      {"usb2-device", "VBUS", "connector", "usb-c", 4.40, 5.5},
      {"usb2-device", "VBUS", "connector", "micro-b", 4.40, 5.25},
      {"uart-usb", "VBUS", "", "", 4.40, 5.5},
      {"battery-input", "BAT", "", "", 3.0, 4.2},
      {"dc-input", "VIN", "voltage", "5V", 4.75, 5.25},
      {"dc-input", "VIN", "voltage", "12V", 10.8, 15},
      {"dc-input", "VIN", "voltage", "24V", 10.8, 30},
  };
  Pending pending;
  for (const Row& r : rows) {
    const std::string label = std::string(r.block) + "." + std::string(r.port) +
                              (r.parameter.empty() ? "" : " with " + std::string(r.choice));
    const kv_library::Block* b = block_or_note(r.block, pending);
    if (b == nullptr) continue;
    std::map<std::string, kv_json::Value> given;
    if (!r.parameter.empty()) given.emplace(r.parameter, kv_json::Value(r.choice));
    const auto config = b->resolve_parameters(given);
    ASSERT_TRUE(config) << label << ": " << config.error();
    const kv_library::Port* port = nullptr;
    for (const kv_library::Port& p : b->ports) {
      if (p.id == r.port && kv_library::when_holds(p.when, *config)) port = &p;
    }
    ASSERT_NE(port, nullptr) << label;
    if (!port->voltage) {
      pending.add(label + ": the port states no voltage range yet");
      continue;
    }
    EXPECT_EQ(port->voltage->min, std::optional<double>(r.min)) << label;
    EXPECT_EQ(port->voltage->max, std::optional<double>(r.max)) << label;
  }
  // A PD sink's requested voltage within 5 % either way, in every configuration.
  for (std::string_view id : {"usb-pd-sink", "usb-pd-sink-ch224q"}) {
    const kv_library::Block* b = block_or_note(id, pending);
    if (b == nullptr) continue;
    const auto configs = b->configurations();
    ASSERT_TRUE(configs) << id;
    for (const kv_library::Configuration& config : *configs) {
      for (const kv_library::Port& p : b->ports) {
        if (p.role != "source" || !p.voltage || !p.voltage->typ ||
            !kv_library::when_holds(p.when, config)) {
          continue;
        }
        const double typ = *p.voltage->typ;
        EXPECT_NEAR(p.voltage->min.value_or(0), 0.95 * typ, 1e-9) << id << "." << p.id;
        EXPECT_NEAR(p.voltage->max.value_or(0), 1.05 * typ, 1e-9) << id << "." << p.id;
      }
    }
  }
  pending.skip_if_any();
}

// The clamping voltages the guide quotes: the rule checks' SMBJ series table
// gives them for a generic TVS of that stand-off, and the library's own SMBJ
// parts state the same figure at 10/1000 µs.
TEST(BuiltinGuide, TvsClamping) {
  struct Row {
    double standoff, clamp;
    std::string_view part;  // empty: no library part of that stand-off
  };
  const Row rows[] = {
      {5.0, 9.2, "smbj5.0a"}, {15.0, 24.4, ""}, {24.0, 38.9, "smbj24a"}, {33.0, 53.3, "smbj33a"}};
  Pending pending;
  for (const Row& r : rows) {
    const kv_circuit::SmbjRating* rating = nullptr;
    for (const kv_circuit::SmbjRating& s : kv_circuit::SMBJ_RATINGS) {
      if (s.standoff == r.standoff) rating = &s;
    }
    ASSERT_NE(rating, nullptr) << r.standoff;
    EXPECT_EQ(rating->clamping, r.clamp) << r.standoff;
    if (r.part.empty()) continue;
    const kv_library::LibraryPart* lp = builtin().part(r.part);
    if (lp == nullptr) {
      pending.add("parts/" + std::string(r.part) + ".json is not in the library yet");
      continue;
    }
    ASSERT_EQ(lp->part.tvs.size(), 1u) << r.part;
    const auto point = lp->part.tvs[0].peak_clamp(kv_library::Pulse::us_10_1000);
    ASSERT_TRUE(point) << r.part;
    EXPECT_EQ(point->volts, r.clamp) << r.part;
    EXPECT_EQ(lp->part.tvs[0].standoff, r.standoff) << r.part;
  }
  pending.skip_if_any();
}

}  // namespace
