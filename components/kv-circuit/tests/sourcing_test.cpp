// How each component is bought: the four cases of the choice, the fit of a
// catalogue value to the component's ratings, cheaper numbers and the note on
// extended parts, as written into the circuit file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kv-circuit/sourcing.hpp"
#include "parts_fixture.hpp"

namespace {

using kv_circuit::testing::build_text;
using kv_circuit::testing::library_with;

const char* const kCapStock = R"({
  "id": "cap-stock", "name": "Stock capacitor", "description": "Capacitor bought by value.",
  "category": "passive", "keywords": ["capacitor"], "reference": "C",
  "value": {"label": "Capacitance", "unit": "farad"},
  "pinsFromFootprint": "passive",
  "packages": [
    {"name": "0402", "footprint": {"generator": "chip", "params": {"size": "0402", "kind": "capacitor"}}},
    {"name": "0603", "footprint": {"generator": "chip", "params": {"size": "0603", "kind": "capacitor"}}},
    {"name": "0805", "footprint": {"generator": "chip", "params": {"size": "0805", "kind": "capacitor"}}}
  ],
  "symbol": {"standard": "capacitor"},
  "sourcing": {"lcsc": [
    {"number": "C1", "mpn": "CAP-50", "manufacturer": "Maker", "package": "0402", "value": "100nF 50V X7R", "jlc": "extended"},
    {"number": "C2", "package": "0402", "value": "100nF 25V X7R", "jlc": "basic"},
    {"number": "C3", "package": "0603", "value": "100nF 63V X7R", "jlc": "basic"},
    {"number": "C4", "package": "0805", "value": "100nF 50V X5R", "jlc": "preferred"},
    {"number": "C5", "package": "0805", "value": "100nF 50V C0G", "jlc": "basic"}
  ], "extended": "Only the 0402 part fits."},
  "provenance": {"sources": []}, "verification": "unverified"
})";

// A part bought by number in three packages, with listed alternatives.
std::string sourcing_chip(const std::string& id, const std::string& sourcing) {
  return R"({"id": ")" + id + R"(", "name": "Chip )" + id +
         R"(", "description": "Two-pin test chip.", "category": "logic", "keywords": ["chip"],
  "manufacturer": "Maker", "mpns": ["AB-1", "AB-2"], "reference": "U",
  "pinsFromFootprint": "passive",
  "packages": [
    {"name": "SOIC-8", "footprint": {"generator": "chip", "params": {"size": "0402", "kind": "resistor"}}},
    {"name": "TSSOP-8", "footprint": {"generator": "chip", "params": {"size": "0603", "kind": "resistor"}}},
    {"name": "DIP-8", "footprint": {"generator": "chip", "params": {"size": "0805", "kind": "resistor"}}}
  ],
  "defaultPackage": "SOIC-8",
  "symbol": {"standard": "resistor"},
  "sourcing": )" +
         sourcing + R"(, "provenance": {"sources": []}, "verification": "unverified"})";
}

const char* const kCapBlock = R"({
  "id": "cap-block", "name": "Capacitor block", "description": "One stock capacitor.",
  "category": "passive", "keywords": ["capacitor"], "ports": [],
  "parts": [{"id": "c", "part": "cap-stock", "value": "100nF 50V X7R", "package": "0402", "extended": "The block needs this one."}],
  "provenance": {}, "verification": "unverified"
})";

const kv_library::Library& sourcing_library() {
  static const kv_library::Library lib = library_with({
      {"parts/cap-stock.json", kCapStock},
      {"parts/chip-ab.json",
       sourcing_chip("chip-ab",
            R"({"lcsc": [{"number": "C100", "package": "SOIC-8", "jlc": "extended"},
                         {"number": "C101", "package": "TSSOP-8", "mpn": "AB-1T", "jlc": "extended"}],
                "alternates": ["chip-alt", "chip-eq"], "equivalents": ["chip-eq", "missing", "chip-none"],
                "extended": "Needs the AB core."})")},
      {"parts/chip-alt.json", sourcing_chip("chip-alt", R"({"lcsc": [{"number": "C200", "jlc": "extended"},
                                     {"number": "C201", "package": "SOIC-8", "jlc": "preferred"},
                                     {"number": "C202", "jlc": "basic"}]})")},
      {"parts/chip-eq.json",
       sourcing_chip("chip-eq",
            R"({"lcsc": [{"number": "C300", "package": "DIP-8", "jlc": "preferred"}]})")},
      {"parts/chip-none.json",
       sourcing_chip("chip-none", R"({"lcsc": [{"number": "C400", "jlc": "extended"}]})")},
      {"parts/chip-basic.json",
       sourcing_chip("chip-basic",
            R"({"lcsc": [{"number": "C500", "jlc": "basic"}], "alternates": ["chip-alt"],
                              "extended": "Never shown."})")},
      {"blocks/cap-block.json", kCapBlock},
  });
  return lib;
}

// The component's "sourcing" as the circuit file writes it ("" when left out).
std::map<std::string, std::string> written_sourcing(const kv_circuit::Circuit& c) {
  const auto doc = nlohmann::ordered_json::parse(kv_circuit::circuit_json(c));
  std::map<std::string, std::string> out;
  for (const auto& comp : doc["components"]) {
    out[comp["path"].get<std::string>()] = comp.contains("sourcing") ? comp["sourcing"].dump() : "";
  }
  return out;
}

TEST(ComponentSourcing, CasesAsWrittenIntoTheCircuitFile) {
  const kv_circuit::Circuit c = build_text(sourcing_library(), R"({"version": 1, "title": "t",
    "blocks": [{"id": "blk", "block": "cap-block"}],
    "parts": [
      {"id": "c1", "part": "cap-stock", "value": "100nF 50V X7R", "package": "0402"},
      {"id": "c2", "part": "cap-stock", "value": "100nF", "package": "0805"},
      {"id": "c3", "part": "cap-stock", "value": "1uF", "package": "0402"},
      {"id": "c4", "part": "cap-stock", "value": "100nF", "package": "0805", "sourcing": {"mpn": "X"}},
      {"id": "c5", "part": "cap-stock", "value": "100nF 50V X7R", "package": "0402"},
      {"id": "c6", "part": "cap-stock", "value": "100nF 55V X7R", "package": "0402"},
      {"id": "u1", "part": "chip-ab", "package": "TSSOP-8"},
      {"id": "u2", "part": "chip-ab", "package": "SOIC-8", "sourcing": {"mpn": "M"}},
      {"id": "u3", "part": "chip-ab", "package": "DIP-8"},
      {"id": "u4", "part": "chip-basic"},
      {"id": "u5", "part": "chip-alt", "package": "DIP-8"},
      {"id": "g1", "part": "mystery", "value": "1k"}
    ]})");
  const auto got = written_sourcing(c);
  const std::string cheaper_caps =
      R"("cheaper":[{"part":"cap-stock","package":"0603","lcsc":"C3","jlc":"basic","dropIn":false},)"
      R"({"part":"cap-stock","package":"0805","lcsc":"C5","jlc":"basic","dropIn":false}])";
  const std::map<std::string, std::string> want = {
      {"blk/c",
       R"({"lcsc":"C1","mpn":"CAP-50","manufacturer":"Maker","jlc":"extended","chosen":"library",)"
       R"("rated":"100 nF 50 V X7R","extended":"The block needs this one.",)" +
           cheaper_caps + "}"},
      {"c1",
       R"({"lcsc":"C1","mpn":"CAP-50","manufacturer":"Maker","jlc":"extended","chosen":"library",)"
       R"("rated":"100 nF 50 V X7R","extended":"Only the 0402 part fits.",)" +
           cheaper_caps + "}"},
      {"c2", R"({"lcsc":"C5","jlc":"basic","chosen":"library","rated":"100 nF 50 V C0G"})"},
      {"c3", ""},
      {"c4", R"({"mpn":"X","chosen":"design"})"},
      // c1's value but for one byte in its middle: no offer fits it.
      {"c6", ""},
      {"c5",
       R"({"lcsc":"C1","mpn":"CAP-50","manufacturer":"Maker","jlc":"extended","chosen":"library",)"
       R"("rated":"100 nF 50 V X7R","extended":"Only the 0402 part fits.",)" +
           cheaper_caps + "}"},
      {"u1",
       R"({"lcsc":"C101","mpn":"AB-1T","manufacturer":"Maker","jlc":"extended","chosen":"library",)"
       R"("extended":"Needs the AB core.","cheaper":[)"
       R"({"part":"chip-alt","lcsc":"C202","jlc":"basic","dropIn":true},)"
       R"({"part":"chip-eq","package":"DIP-8","lcsc":"C300","jlc":"preferred","dropIn":true}]})"},
      {"u2", R"({"mpn":"M","manufacturer":"Maker","chosen":"design"})"},
      {"u3", R"({"mpn":"AB-1","manufacturer":"Maker"})"},
      {"u4",
       R"({"lcsc":"C500","mpn":"AB-1","manufacturer":"Maker","jlc":"basic","chosen":"library"})"},
      {"u5",
       R"({"lcsc":"C200","mpn":"AB-1","manufacturer":"Maker","jlc":"extended","chosen":"library"})"},
      {"g1", ""},
  };
  EXPECT_EQ(got, want);
}

TEST(ComponentSourcing, EntryFitsValue) {
  struct Row {
    const char* component;  // parsed in the component's quantity; "" for none
    const char* entry;      // nullptr: the entry states no value
    bool fits;
  };
  const Row rows[] = {
      {"100nF 50V", "100nF 25V", false},
      {"100nF 50V", "100nF 63V", true},
      {"100nF 50V", "100nF", false},
      {"100nF X7R", "100nF X5R", false},
      {"100nF X7R", "100nF C0G", true},
      {"100nF X7R", "100nF", false},
      {"100nF", "220nF", false},
      {"100nF", "47nF", true},
      {"100nF", "not a value", false},
      {"100nF", nullptr, false},
      {"", nullptr, true},
      {"600R 2A @ 100MHz", "600R 3A @ 100MHz", true},
      {"600R 2A @ 100MHz", "600R 3A", true},
      {"600R 2A @ 100MHz", "600R 3A @ 200MHz", false},
      {"600R 2A", "600R 1A", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.component) + " / " + (row.entry ? row.entry : "(none)"));
    kv_circuit::ExpandedPart part;
    if (*row.component != '\0') {
      const bool ohms = std::string(row.component).starts_with("600R");
      auto parsed = kv_model::parse_value(
          row.component, ohms ? kv_model::Quantity::Resistance : kv_model::Quantity::Capacitance);
      ASSERT_TRUE(parsed.has_value());
      part.parsed = *parsed;
    }
    kv_library::Lcsc entry;
    entry.number = "C9";
    if (row.entry) entry.value = row.entry;
    EXPECT_EQ(kv_circuit::entry_fits_value(part, entry), row.fits);
  }
}

}  // namespace
