#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kv-library/library.hpp"
#include "kv-library/search/documents.hpp"

namespace kv_library {
namespace {

using D = Dimension;

// A part of the given members, the required ones filled in where not given.
Part part_from(const std::string& members) {
  std::string text = R"({"id": "p", "name": "P", "description": "A part.", "reference": "U",
    "provenance": {"sources": []}, "verification": "unverified")";
  for (const char* key : {"category", "packages"}) {
    if (members.find('"' + std::string(key) + '"') == std::string::npos) {
      text += std::string(", \"") + key +
              "\": " + (key == std::string("packages") ? "[]" : "\"power\"");
    }
  }
  text += members + "}";
  auto part = parse_part_json(text);
  EXPECT_TRUE(part.has_value()) << (part ? "" : part.error().message);
  return part ? *part : Part{};
}

std::size_t count_word(const SearchDocument& doc, std::string_view w) {
  return static_cast<std::size_t>(std::count_if(
      doc.words.begin(), doc.words.end(), [&](const WeightedText& e) { return e.text == w; }));
}

TEST(SearchDocuments, PartRanges) {
  struct Case {
    const char* members;
    std::vector<DocumentRange> want;
  };
  const Case cases[] = {
      {R"(, "category": "passive", "value": {"label": "R", "unit": "ohm"},
         "sourcing": {"lcsc": [{"number": "C1", "value": "10k"}, {"number": "C2", "value": "10k 1%"}]})",
       {{10000, 10000, 45, D::Resistance, TermRole::Plain, false, false}}},
      {R"(, "power": [{"pins": ["OUT"], "kind": "output", "voltage": {"typ": 3.3}}])",
       {{3.3, 3.3, 40, D::Voltage, TermRole::Output, true, false}}},
      {R"(, "power": [{"pins": ["OUT"], "kind": "output", "voltage": {"min": 3, "max": 4}}])",
       {{3.5, 3.5, 40, D::Voltage, TermRole::Output, true, false}}},
      {R"(, "power": [{"pins": ["SW"], "kind": "output", "voltage": {"min": 0.8, "max": 28},
           "current": {"typ": 2}, "feedback": {"pin": "FB", "reference": {"typ": 0.8}}}])",
       {{0.8, 28, 40, D::Voltage, TermRole::Output, true, false},
        {0, 2, 40, D::Current, TermRole::Output, true, true}}},
      {R"(, "power": [{"pins": ["IN"], "kind": "input", "voltage": {"max": 5.5}}])",
       {{5.5, 5.5, 40, D::Voltage, TermRole::Input, true, false}}},
      {R"(, "power": [{"pins": ["IN"], "kind": "input", "voltage": {}}])", {}},
      {R"(, "crystal": {"frequency": "16MHz", "loadCapacitance": "18pF"})",
       {{16e6, 16e6, 40, D::Frequency, TermRole::Plain, true, false},
        {18e-12, 18e-12, 20, D::Capacitance, TermRole::Plain, true, false}}},
      {R"(, "ratings": {"current": 3, "saturation": 4.5})",
       {{0, 3, 40, D::Current, TermRole::Plain, true, true},
        {0, 4.5, 40, D::Current, TermRole::Plain, true, true}}},
      {R"(, "interfaces": [{"id": "can", "type": "can-bus", "role": "node", "signals": {},
           "speed": {"max": 1000000}}, {"id": "spi", "type": "spi", "role": "target",
           "signals": {}, "speed": {"typ": 1e7}}])",
       {{0, 1e6, 30, D::DataRate, TermRole::Plain, true, true},
        {0, 1e7, 30, D::Frequency, TermRole::Plain, true, true}}},
  };
  for (const Case& c : cases) {
    const SearchDocument doc = part_document(part_from(c.members), {});
    EXPECT_EQ(doc.ranges, c.want) << c.members;
  }
}

TEST(SearchDocuments, PartWords) {
  const SearchDocument mcu = part_document(part_from(R"(, "category": "mcu", "pins": [
        {"number": "1", "name": "A", "type": "bidirectional", "functions": [{"USART1": "TX"}, {"fdcan1": "RX"}]},
        {"number": "2", "name": "B", "type": "bidirectional", "functions": [{"LPUART1": "TX"}, {"spi0": "SCK"}]},
        {"number": "3", "name": "C", "type": "bidirectional", "functions": [{"uart0": "RX"}, {"gpio": "0"}]}],
        "interfaces": [{"id": "bus", "type": "can-bus", "role": "node", "signals": {}}])"),
                                           {});
  EXPECT_EQ(count_word(mcu, "uart"), 2u);  // once, as split word and compounded word
  EXPECT_EQ(count_word(mcu, "can-fd"), 0u);
  EXPECT_EQ(count_word(mcu, "fdcan"), 2u);
  // the interface's "can" twice; "can fdcan can-fd" splits to can, fdcan, can, fd and
  // compounds to can, fdcan, canfd
  EXPECT_EQ(count_word(mcu, "can"), 5u);
  EXPECT_EQ(count_word(mcu, "canfd"), 1u);
  EXPECT_EQ(count_word(mcu, "spi"), 2u);
  EXPECT_EQ(count_word(mcu, "gpio"), 0u);

  const SearchDocument buck = part_document(
      part_from(R"(, "power": [{"pins": ["SW"], "kind": "output", "voltage": {"typ": 5},
         "regulator": "switching", "topology": "buck"},
         {"pins": ["O"], "kind": "output", "voltage": {"typ": 3.3}, "regulator": "linear"}])"),
      {});
  for (const char* w : {"switching", "dc", "step", "down", "stepdown", "ldo", "linear"}) {
    EXPECT_GT(count_word(buck, w), 0u) << w;
  }
  const SearchDocument passive = part_document(
      part_from(R"(, "category": "passive", "power": [{"pins": ["O"], "kind": "output",
         "voltage": {"typ": 3.3}, "regulator": "linear"}])"),
      {});
  EXPECT_EQ(count_word(passive, "ldo"), 0u);  // regulator words only for power parts

  const Part named = part_from(R"(, "mpns": ["AMS1117-3.3", "ams1117 3.3"],
      "sourcing": {"lcsc": [{"number": "C6186", "mpn": "AMS1117-3.3"}], "alternates": ["lm1117"]},
      "packages": [{"name": "SOT-223", "aliases": ["sot223", "TO-261"],
        "footprint": {"generator": "sot223", "params": {"tab": "4"}}}])");
  Resolved built;
  built.name = "SOT-223";
  built.footprint.name = "SOT230P700X175-4";
  const SearchDocument doc = part_document(named, std::span<const Resolved>(&built, 1));
  EXPECT_EQ(doc.part_numbers, (std::vector<std::string>{"ams111733", "c6186"}));
  EXPECT_EQ(doc.packages, (std::vector<std::string>{"sot223", "to261", "sot230p700x1754"}));
  EXPECT_GT(count_word(doc, "lm1117"), 0u);
}

TEST(SearchDocuments, BlockDocument) {
  Library lib;
  auto r = std::make_shared<LibraryPart>();
  r->part = part_from(R"(, "value": {"label": "R", "unit": "ohm"},
      "packages": [{"name": "0603", "footprint": {"generator": "chip", "params": {"size": "0603", "kind": "resistor"}}}])");
  r->part.id = "res";
  auto u = std::make_shared<LibraryPart>();
  u->part = part_from(R"(, "packages": [{"name": "SOT-23-5",
      "footprint": {"generator": "sot", "params": {"package": "SOT-23-5"}}}])");
  u->part.id = "ldo";
  lib.parts.emplace("res", r);
  lib.parts.emplace("ldo", u);
  Block block;
  block.id = "supply";
  block.name = "Supply";
  block.category = Category::power;
  BlockPart a;
  a.id = "u1";
  a.part = "ldo";
  BlockPart b;
  b.id = "r1";
  b.part = "res";
  BlockPart c;
  c.id = "x1";
  c.block = "other";
  block.parts = {a, b, c};
  const SearchDocument doc = block_document(block, lib);
  for (const char* w : {"block", "circuit", "subcircuit", "ldo", "res", "power"}) {
    EXPECT_GT(count_word(doc, w), 0u) << w;
  }
  // the generic resistor's package is not the block's
  EXPECT_EQ(doc.packages, (std::vector<std::string>{"sot235"}));
}

}  // namespace
}  // namespace kv_library
