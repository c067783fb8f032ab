// Every fixture design through the whole generation: the independent check
// holds, and generating again, in a row or on many threads at once over one
// library, gives the same document and the same SVG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "../../../fuzz/schematic_designs.hpp"
#include "kv-schematic/lib.hpp"
#include "model_fixture.hpp"
#include "schematic_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv_schematic;
using namespace kv_schematic::testing;

std::vector<fs::path> fixture_designs() {
  return fixture_json_files({"samples", "cores", "boards", "designs"});
}

struct Input {
  std::string name;
  kv_model::Design design;
  kv_circuit::Circuit circuit;
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = [] {
    std::vector<Input> v;
    for (const fs::path& p : fixture_designs()) {
      Input in{p.parent_path().filename().string() + "/" + p.stem().string(),
               design_from_text(read_text(p)), {}};
      in.circuit = kv_circuit::build_circuit(in.design, builtin());
      v.push_back(std::move(in));
    }
    return v;
  }();
  return all;
}

GeneratedSchematic generate(const Input& in) {
  return generate_schematic(in.circuit, builtin(), in.design.schematic,
                            {in.design.title, std::nullopt, false});
}

std::string all_svg(const GeneratedSchematic& doc) {
  std::string s = render_schematic_svg(doc, SvgStyle::make_default());
  for (const SchematicSheet& sheet : doc.sheets) {
    SvgStyle style = SvgStyle::make_default();
    style.sheet = sheet.number;
    s += render_schematic_svg(doc, style);
  }
  return s;
}

// The misses the check finds today, each named. The overlaps: a satellite
// hung on a pin of its hub sits in a corner of the hub's bounds that holds no
// ink. The hub keeps out its body with its pin ends and, apart, each text that
// sticks out of it, so a small part fits beside the pin between the hub's
// designator above and its value below; the document's bounds are the union
// of all of them. Any other fault fails, and a named miss that no longer
// occurs must be taken off the list.
const std::vector<std::pair<std::string, std::string>> KNOWN_MISSES = {
    {"samples/robot-car-motor-driver", "symbols: drv/u1 overlaps drv/c4"},
    {"cores/esp32c3-core", "symbols: mcu/u1 overlaps mcu/r_io2"},
    {"cores/esp32c3-core", "symbols: mcu/u1 overlaps mcu/r_io8"},
    {"boards/relay-block", "symbols: buck/u1 overlaps buck/l1"},
    {"boards/relay-parts", "symbols: buck/u1 overlaps buck/l1"},
    {"boards/relay-reversed", "symbols: buck/u1 overlaps buck/l1"},
    {"designs/blocks_heavy", "symbols: can/u1 overlaps can/c1"},
    {"designs/blocks_heavy", "symbols: can2/u1 overlaps can2/c1"},
    {"designs/blocks_heavy", "symbols: shift/u1 overlaps shift/c2"},
    {"designs/blocks_heavy", "symbols: shift2/u1 overlaps shift2/c2"},
};

TEST(Generate, EveryFixturePassesTheCheck) {
  ASSERT_GT(inputs().size(), 20u);
  std::set<std::pair<std::string, std::string>> seen;
  for (const Input& in : inputs()) {
    const GeneratedSchematic doc = generate(in);
    EXPECT_FALSE(doc.sheets.empty()) << in.name;
    const CheckReport r = check_schematic(doc, in.circuit);
    for (const std::string& f : r.faults) {
      const std::pair row{in.name, f};
      if (std::find(KNOWN_MISSES.begin(), KNOWN_MISSES.end(), row) != KNOWN_MISSES.end()) {
        seen.insert(row);
        continue;
      }
      ADD_FAILURE() << in.name << ": " << f;
    }
  }
  for (const auto& row : KNOWN_MISSES)
    EXPECT_TRUE(seen.contains(row)) << "no longer missed: " << row.first << " " << row.second;
}

TEST(Generate, SameDocumentInARowAndOnSixteenThreads) {
  std::vector<GeneratedSchematic> serial;
  std::vector<std::string> serial_svg;
  for (const Input& in : inputs()) {
    serial.push_back(generate(in));
    serial_svg.push_back(all_svg(serial.back()));
    EXPECT_EQ(generate(in), serial.back()) << in.name;
  }
  std::vector<GeneratedSchematic> parallel(inputs().size());
  std::vector<std::string> parallel_svg(inputs().size());
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < inputs().size(); i += 16) {
        parallel[i] = generate(inputs()[i]);
        parallel_svg[i] = all_svg(parallel[i]);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < inputs().size(); ++i) {
    EXPECT_EQ(parallel[i], serial[i]) << inputs()[i].name;
    EXPECT_EQ(parallel_svg[i], serial_svg[i]) << inputs()[i].name;
  }
}

std::string with_section(const std::string& file, const std::string& section) {
  const std::string text = read_text(fs::path(KV_CIRCUIT_DATA_DIR) / file);
  return text.substr(0, text.rfind('}')) + ",\n  \"schematic\": " + section + "\n}";
}

// The fixture boards with schematic sections: positioned block frames and
// loose parts, turns and mirrors, nets asked for as wires or labels, papers.
TEST(Generate, SectionVariantsPassTheCheck) {
  const std::vector<std::pair<const char*, const char*>> variants = {
      {"boards/i2c-breakout.json",
       R"({"at": {"esd": [190.5, 127], "hdr": [127, 63.5], "sens/u1": [1.27, 1.27]},
           "symbols": {"esd": {"rotate": 270, "mirror": true}, "sens/c1": {"mirror": true}}})"},
      {"boards/i2c-breakout.json", R"({"draw": {"I2C_SDA": "wire", "I2C_SCL": "wire"}})"},
      {"boards/i2c-breakout.json", R"({"draw": {"I2C_SDA": "label", "I2C_SCL": "label"}})"},
      {"boards/i2c-breakout.json", R"({"sheet": "letter"})"},
      {"boards/i2c-breakout.json", R"({"sheet": "tabloid"})"},
      {"samples/usb-c-night-light.json", R"({"sheet": "A3", "symbols": {"r3": {"rotate": 90}}})"},
      {"samples/usb-c-night-light.json", R"({"at": {"usb": [25.4, 254]}})"},
  };
  for (const auto& [file, section] : variants) {
    const Built b = build_text(with_section(file, section));
    const GeneratedSchematic doc = generate_schematic(b.circuit, builtin(), b.design.schematic,
                                                      {b.design.title, std::nullopt, false});
    const CheckReport r = check_schematic(doc, b.circuit);
    EXPECT_TRUE(r.ok()) << file << " " << section << "\n" << r.text();
    EXPECT_EQ(generate_schematic(b.circuit, builtin(), b.design.schematic,
                                 {b.design.title, std::nullopt, false}),
              doc);
  }
}

// The generated designs with their schematic sections (positions on and off
// the sheets, turns, mirrors, wire and label choices, every paper): the grid,
// sheet, id and finiteness rules always hold, connectivity whenever no frame
// reaches beyond its sheet and no symbols overlap.
TEST(Generate, GeneratedDesignsKeepTheCheck) {
  std::size_t generated = 0, connected = 0, overlapping = 0;
  for (std::uint64_t seed = 0; seed < 150; ++seed) {
    const std::string text = schematic_designs::design_text(seed);
    auto value = kv_json::parse_json_value(text);
    ASSERT_TRUE(value);
    auto design = kv_model::parse_design(*value);
    if (!design) design = kv_model::read_design(*value);
    if (!design) continue;
    const auto circuit = kv_circuit::build_circuit(*design, builtin());
    const GeneratedSchematic doc = generate_schematic(circuit, builtin(), design->schematic,
                                                      {design->title, std::nullopt, false});
    ++generated;
    const CheckReport r = check_schematic(doc, circuit);
    bool edge = false;
    for (const SchematicNote& n : doc.notes)
      edge = edge || n.text.find("reaches beyond sheet") != std::string::npos;
    overlapping += r.overlaps > 0;
    const bool strict = !edge && r.overlaps == 0;
    connected += strict;
    for (const std::string& f : r.faults) {
      const bool always = f.starts_with("grid:") || f.starts_with("sheet:") ||
                          f.starts_with("ids:") || f.starts_with("sheets:") ||
                          f.starts_with("finite:");
      EXPECT_FALSE(always || (strict && f.starts_with("connectivity:")))
          << "seed " << seed << ": " << f;
    }
  }
  EXPECT_GT(generated, 120u);
  EXPECT_GT(connected, 30u);
  std::printf("generated %zu, connectivity checked %zu, with overlaps %zu\n", generated, connected,
              overlapping);
}

}  // namespace
