// The report's findings for the library's newer versions of pinned items, and the
// assistant's list of them.
#include <gtest/gtest.h>

#include "design/build.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/snapshot_changes.hpp"
#include "kv-model/design.hpp"

namespace {

using namespace korvane;
using kv_library::ChangeArea;

kv_library::LibraryChange change_of(kv_library::ItemKind kind, std::string id, std::string name,
                                    std::vector<std::pair<ChangeArea, std::string>> details,
                                    bool removed = false) {
  kv_library::LibraryChange c;
  c.kind = kind;
  c.id = std::move(id);
  c.name = std::move(name);
  c.removed = removed;
  for (auto& [area, text] : details) c.details.push_back({area, std::nullopt, std::move(text)});
  return c;
}

kv_model::Design design() {
  kv_model::Design d;
  kv_model::Part r2;
  r2.id = "r2";
  r2.part = "resistor";
  kv_model::Part u1;
  u1.id = "u1";
  u1.part = "ldo";
  kv_model::Part r1 = r2;
  r1.id = "r1";
  d.parts = {r2, u1, r1};
  kv_model::Block psu;
  psu.id = "psu";
  psu.block = "ldo-3v3";
  kv_model::PartOverride top;
  top.part = "resistor";
  kv_model::PartOverride other;
  other.part = "capacitor";
  auto path = [](std::string_view text) { return kv_model::parse_part_path(text).value(); };
  psu.overrides.emplace(path("r_top"), top);
  psu.overrides.emplace(path("c_in"), other);
  psu.overrides.emplace(path("r_bottom"), top);
  d.blocks = {psu};
  return d;
}

std::vector<std::string> places(const ReportFinding& f) {
  std::vector<std::string> out;
  for (const auto& p : f.places) out.push_back(p.part.value_or("?"));
  return out;
}

TEST(LibraryUpdateFinding, TextsByChangeCount) {
  using K = kv_library::ItemKind;
  struct Row {
    kv_library::LibraryChange change;
    const char* text;
    Severity severity;
  };
  const Row rows[] = {
      {change_of(K::part, "resistor", "  Resistor ",
                 {{ChangeArea::sourcing, " New LCSC number. "}, {ChangeArea::data, "Datasheet link.."}}),
       "The library has a newer version of the part Resistor (`resistor`) than this design was saved "
       "with: New LCSC number. Datasheet link. The design keeps its version until you take the new one.",
       Severity::info},
      {change_of(K::part, "resistor", "resistor",
                 {{ChangeArea::data, "a"}, {ChangeArea::data, "b"}, {ChangeArea::pins, "c"},
                  {ChangeArea::data, "d"}}),
       "The library has a newer version of the part `resistor` than this design was saved with: a b c "
       "d. The design keeps its version until you take the new one. It changes what connects: check "
       "the circuit after you take it.",
       Severity::info},
      {change_of(K::part, "resistor", " ",
                 {{ChangeArea::data, "a"}, {ChangeArea::data, "b"}, {ChangeArea::data, "c"},
                  {ChangeArea::data, "d"}, {ChangeArea::footprint, "e"}}),
       "The library has a newer version of the part `resistor` than this design was saved with: a b c "
       "d and more. The design keeps its version until you take the new one. It changes the "
       "footprint: check the placement and routing after you take it.",
       Severity::warning},
      {change_of(K::part, "resistor", "Resistor", {}, true),
       "The library no longer has the part Resistor (`resistor`); this design keeps the copy it was "
       "saved with.",
       Severity::info},
  };
  for (const Row& row : rows) {
    const ReportFinding f = library_change_finding(row.change, design());
    EXPECT_EQ(f.text, row.text);
    EXPECT_EQ(f.severity, row.severity) << row.text;
    EXPECT_EQ(f.id, "library.updated.resistor");
    EXPECT_EQ(f.fixes.size(), row.change.removed ? 0u : 1u);
    EXPECT_EQ(places(f), (std::vector<std::string>{"r2", "r1", "psu/r_bottom", "psu/r_top"}));
  }
}

TEST(LibraryUpdateFinding, BlocksListTheirInstancesInterfacesNothing) {
  const ReportFinding block = library_change_finding(
      change_of(kv_library::ItemKind::block, "ldo-3v3", "LDO", {{ChangeArea::contents, "x"}}), design());
  EXPECT_EQ(places(block), (std::vector<std::string>{"psu"}));
  ASSERT_EQ(block.fixes.size(), 1u);
  EXPECT_EQ(kv_json::to_compact(*block.fixes[0].changes), R"({"library":{"update":["ldo-3v3"]}})");
  const ReportFinding interface = library_change_finding(
      change_of(kv_library::ItemKind::interface, "i2c", "I2C", {{ChangeArea::data, "x"}}), design());
  EXPECT_TRUE(interface.places.empty());
}

TEST(LibraryUpdateItems, LeadingPrefixesGoAndTheListIsCut) {
  std::vector<ReportFinding> findings(3);
  findings[0].id = "library.updated.library.updated.r";
  findings[0].severity = Severity::warning;
  findings[0].text = "t";
  findings[1].id = "library.updated.c";
  findings[2].id = "library.updated.d";
  EXPECT_EQ(kv_json::to_compact(library_update_items(findings, 2)),
            R"([{"id":"r","severity":"warning","text":"t"},{"id":"c","severity":"error","text":""}])");
}

}  // namespace

namespace {

TEST(LibraryUpdateRecord, KeysInOrderWithLibraryOnlyWhenSet) {
  kv_library::LibraryChange gone = change_of(kv_library::ItemKind::part, "r", "R", {}, true);
  gone.pinned = "h1";
  EXPECT_EQ(kv_json::to_json_text(gone),
            R"({"kind":"part","id":"r","name":"R","removed":true,"pinned":"h1","details":[]})");
  kv_library::LibraryChange block = change_of(kv_library::ItemKind::block, "b", "B",
                                              {{ChangeArea::contents, "Parameters."}});
  block.pinned = "h2";
  block.library = "h3";
  block.details.push_back({ChangeArea::footprint, std::string("SOIC-8"), "Pads."});
  EXPECT_EQ(kv_json::to_json_text(block),
            R"({"kind":"block","id":"b","name":"B","removed":false,"pinned":"h2","library":"h3",)"
            R"("details":[{"area":"contents","text":"Parameters."},)"
            R"({"area":"footprint","package":"SOIC-8","text":"Pads."}]})");
  EXPECT_EQ(kv_json::to_json_text(std::vector<kv_library::LibraryChange>{}), "[]");
}

// Every area and kind by its written name, in declaration order; only a package's
// change carries "package".
TEST(LibraryUpdateRecord, AreaAndKindNames) {
  kv_library::LibraryChange change = change_of(kv_library::ItemKind::interface, "i2c", "I2C", {});
  change.pinned = "p";
  change.library = "l";
  const ChangeArea areas[] = {ChangeArea::footprint, ChangeArea::pins,    ChangeArea::contents,
                              ChangeArea::symbol,    ChangeArea::sourcing, ChangeArea::drawing,
                              ChangeArea::data};
  for (const ChangeArea area : areas) {
    const bool packaged = area == ChangeArea::footprint || area == ChangeArea::drawing;
    change.details.push_back(
        {area, packaged ? std::optional<std::string>("QFN-16") : std::nullopt, "x"});
  }
  EXPECT_EQ(kv_json::to_json_text(change),
            R"({"kind":"interface","id":"i2c","name":"I2C","removed":false,"pinned":"p",)"
            R"("library":"l","details":[{"area":"footprint","package":"QFN-16","text":"x"},)"
            R"({"area":"pins","text":"x"},{"area":"contents","text":"x"},)"
            R"({"area":"symbol","text":"x"},{"area":"sourcing","text":"x"},)"
            R"({"area":"drawing","package":"QFN-16","text":"x"},{"area":"data","text":"x"}]})");
}

}  // namespace
