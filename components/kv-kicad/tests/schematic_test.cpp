#include <gtest/gtest.h>

#include <string>

#include "kv-kicad/schematic/schematic.hpp"

namespace kv_kicad {
namespace {

KicadResult<KicadSchematic> read(std::string_view text) {
  return read_kicad_schematic(text, schematic_limits());
}

TEST(SchematicReader, KeepsItsElementsAndLeavesTheRestWhole) {
  const std::string text = R"((kicad_sch (version 20231120) (generator eeschema)
  (uuid "root-1") (paper "A4")
  (title_block (title "Amp"))
  (lib_symbols (symbol "Device:R" (symbol "R_1_1")) (text "skipped"))
  (symbol (lib_id "Device:R") (at 10 20 90) (mirror y) (convert 2) (unit -1) (dnp)
    (property "Reference" "R1" (at 0 0 0)) (pin "1" (uuid p1)) (fields_autoplaced)
    (instances (project "demo" (path "/root-1" (reference "R1") (unit 1)))
               (project (path "/x" (reference "R9")))))
  (wire (pts (xy 0 0) (arc (start 0 0) (mid 1 1) (end 2 0)) (xy 5 0)) (stroke (width 0)))
  (bus (pts (xy 0 1) (xy 5 1)))
  (bus_entry (at 1 1) (size 2.54 2.54))
  (junction (at 5 0) (diameter 0.9))
  (no_connect (at 7 7) (uuid nc1))
  (label "A" (at 1 2 0))
  (global_label "G" (shape input) (at 1 3 0) (property "Intersheetrefs" "[1]" (at 0 0 0)))
  (hierarchical_label "H" (at 1 4 0))
  (directive_label "D" (at 1 5 0))
  (netclass_flag "N" (at 1 6 0))
  (sheet (at 20 20) (size 10 10) (pin "CLK" input (at 20 22 180)) (pin "EN" (at 20 24 180))
    (property "Sheetname" "Sub") (property "Sheetfile" "sub.kicad_sch")
    (instances (project "demo" (path "/root-1" (page "2")))))
  (sheet_instances (path "/" (page "1")))
  (text "note" (at 0 0 0))
))";
  auto sch = read(text);
  ASSERT_TRUE(sch) << sch.error().to_text();
  EXPECT_EQ(sch->version, 20231120u);
  EXPECT_EQ(sch->uuid, "root-1");
  EXPECT_EQ(sch->paper, "A4");
  ASSERT_EQ(sch->lib_symbols.size(), 1u);
  ASSERT_EQ(sch->symbols.size(), 1u);
  const KicadPlacedSymbol& r = sch->symbols[0];
  EXPECT_EQ(r.lib_id, "Device:R");
  EXPECT_EQ(r.at.angle, 90);
  EXPECT_EQ(r.mirror, "y");
  EXPECT_EQ(r.body_style, 2u);  // the older name of the body style
  EXPECT_EQ(r.unit, 0u);        // below 0 reads as 0
  EXPECT_EQ(r.dnp, true);       // a bare flag is yes
  EXPECT_EQ(r.on_board, std::nullopt);
  ASSERT_EQ(r.pins.size(), 1u);
  EXPECT_EQ(r.pins[0].uuid, "p1");
  ASSERT_EQ(r.instances.size(), 2u);
  EXPECT_EQ(r.instances[0].project, "demo");
  EXPECT_EQ(r.instances[0].unit, 1u);
  EXPECT_EQ(r.instances[1].project, "");
  EXPECT_EQ(r.instances[1].reference, "R9");
  ASSERT_EQ(r.other.size(), 1u);
  EXPECT_EQ(r.other[0].head(), "fields_autoplaced");
  ASSERT_EQ(sch->wires.size(), 1u);
  EXPECT_EQ(sch->wires[0].points.size(), 2u);  // the arc entry is dropped
  EXPECT_EQ(sch->buses.size(), 1u);
  EXPECT_EQ(sch->bus_entries.size(), 1u);
  EXPECT_EQ(sch->junctions.at(0).diameter, 0.9);
  EXPECT_EQ(sch->no_connects.at(0).uuid, "nc1");
  ASSERT_EQ(sch->labels.size(), 5u);
  const KicadLabelKind kinds[] = {KicadLabelKind::Local, KicadLabelKind::Global,
                                  KicadLabelKind::Hierarchical, KicadLabelKind::Directive,
                                  KicadLabelKind::Directive};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(sch->labels[i].kind, kinds[i]) << i;
  EXPECT_EQ(sch->labels[1].shape, "input");
  EXPECT_EQ(sch->labels[1].properties.size(), 1u);
  ASSERT_EQ(sch->sheets.size(), 1u);
  const KicadSheet& sheet = sch->sheets[0];
  ASSERT_EQ(sheet.pins.size(), 2u);
  EXPECT_EQ(sheet.pins[0].shape, "input");
  EXPECT_EQ(sheet.pins[1].shape, "");  // a missing shape is no error
  EXPECT_EQ(sheet.instances.at(0).page, "2");
  ASSERT_EQ(sch->other.size(), 3u);
  EXPECT_EQ(sch->other[0].head(), "title_block");
  EXPECT_EQ(sch->other[0].line, 3u);
  EXPECT_EQ(sch->other[1].head(), "sheet_instances");
  EXPECT_EQ(sch->other[2].head(), "text");
}

TEST(SchematicReader, RefusesWhatIsNoSchematicOrTooOld) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"(kicad_pcb (version 20211014))",
       "line 1: this isn't a schematic (it doesn't start with `(kicad_sch`)"},
      {"(kicad_sch (version 20211014))",
       "this schematic is from a KiCad older than 6 (version 20211014)"},
      {"(kicad_sch (version -5))", "this schematic is from a KiCad older than 6 (version 0)"},
      // A syntax error is reported before the version is judged.
      {"(kicad_sch (version 20211014) (wire (pts (xy 0 0) (foo 1 1))))",
       "line 1: `pts` holds only `xy` and `arc` entries"},
      {"(kicad_sch (version 20211123) (sheet (at 0 0)))", "line 1: `sheet` has no `(size …)`"},
      {"(kicad_sch (version 20211123) (junction (at 0 0) (uuid)))", ""},
  };
  for (const Case& c : cases) {
    auto sch = read(c.text);
    ASSERT_FALSE(sch) << c.text;
    if (!c.message.empty()) {
      EXPECT_EQ(sch.error().to_text(), c.message) << c.text;
    }
  }
  EXPECT_TRUE(read("(kicad_sch (version 20211123))"));
  EXPECT_TRUE(read("(kicad_sch)"));  // no version passes
}

KicadPlacedSymbol power_test_symbol(std::string reference, std::vector<std::string> instance_refs) {
  KicadPlacedSymbol s;
  s.lib_id = "power:GND";
  s.properties.push_back(new_kicad_property("Reference", std::move(reference)));
  for (auto& r : instance_refs) s.instances.push_back({"p", "/x", std::move(r), std::nullopt});
  return s;
}

TEST(SchematicReader, PowerSymbolsByMarkOrReference) {
  std::vector<KicadSymbol> libs(2);
  libs[0].name = "power:GND";
  libs[1].name = "marked";
  libs[1].power = "";
  struct Case {
    std::string reference;
    std::vector<std::string> instances;
    bool power;
  };
  const Case cases[] = {
      {"#PWR03", {}, true},
      {"#PW", {}, false},
      {"#PWR", {}, true},
      {"#PWR?", {}, true},              // unannotated, still a power symbol
      {"#PWR?", {"R4"}, false},         // the instance entry names it
      {"R?", {"#PWR07"}, true},
      {"R1", {"#PWR07"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_power_symbol(libs, power_test_symbol(c.reference, c.instances)), c.power)
        << c.reference;
  }
  KicadPlacedSymbol by_mark = power_test_symbol("U1", {});
  by_mark.lib_name = "marked";
  EXPECT_TRUE(is_power_symbol(libs, by_mark));
  by_mark.lib_name = "missing";  // the lib_name decides, even when the lib_id has a symbol
  EXPECT_EQ(find_lib_symbol(libs, by_mark), nullptr);
}

}  // namespace
}  // namespace kv_kicad
