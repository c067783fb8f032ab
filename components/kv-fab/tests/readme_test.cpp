// The package read-me.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kv-fab/readme.hpp"

namespace kv_fab {
namespace {

using README_K = PackageFileKind;

TEST(Readme, FieldPadding) {
  EXPECT_EQ(readme_field("Thickness", "1.6 mm"), "Thickness:       1.6 mm");
  EXPECT_EQ(readme_field("Surface finish", "OSP (osp)"), "Surface finish:  OSP (osp)");
  EXPECT_EQ(readme_field("Sixteen letters!", "x"), "Sixteen letters!:x");  // 17 with its colon: no pad
  EXPECT_EQ(readme_field("Seventeen letters", "x"), "Seventeen letters:x");
  EXPECT_EQ(readme_field("", "x"), ":                x");
}

TEST(Readme, CopperWeights) {
  EXPECT_EQ(copper_weight_text(1), "1 oz (35 um)");
  EXPECT_EQ(copper_weight_text(0.5), "0.5 oz (17.5 um)");
  EXPECT_EQ(copper_weight_text(2), "2 oz (70 um)");
  EXPECT_EQ(copper_weight_text(1.25), "1.25 oz (43.8 um)");  // 43.75 to one place, ties to even
}

TEST(Readme, SurfaceFinishes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"osp", "OSP (osp)"},
      {"enig", "ENIG (enig)"},
      {"enepig", "ENEPIG (enepig)"},
      {"hasl", "HASL (with lead) (hasl)"},
      {"hasl-lead-free", "lead-free HASL (hasl-lead-free)"},
      {"immersion-silver", "immersion silver (immersion-silver)"},
      {"immersion-tin", "immersion tin (immersion-tin)"},
      {"hard-gold", "hard gold (hard-gold)"},
      {"Immersion-Gold", "Immersion-Gold"},  // unknown codes as they are, exact case compared
      {"ENIG", "ENIG"},
      {"gold \xC2\xB5", "gold u"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(surface_finish_text(code), text) << code;
}

TEST(Readme, FileDescriptions) {
  const kv_fabs::DrillFormat mm{};
  kv_fabs::DrillFormat inch_g85;
  inch_g85.units = kv_fabs::DrillUnits::Inch;
  inch_g85.slots = kv_fabs::SlotStyle::G85;
  struct Case {
    README_K kind;
    std::uint32_t layers;
    const kv_fabs::DrillFormat* drill;
    bool slots;
    std::string text;
  };
  const std::vector<Case> cases = {
      {README_K::TopCopper, 2, &mm, false, "Gerber X2, Copper,L1,Top"},
      {README_K::BottomCopper, 4, &mm, false, "Gerber X2, Copper,L4,Bot"},
      {README_K::InnerCopper1, 4, &mm, false, "Gerber X2, Copper,L2,Inr"},
      {README_K::InnerCopper1, 2, &mm, false, ""},  // a 2-layer board has no such file
      {README_K::TopSolderMask, 2, &mm, false, "Gerber X2, Soldermask,Top"},
      {README_K::BoardOutline, 2, &mm, false, "Gerber X2, Profile,NP"},
      {README_K::DrillMap, 2, &mm, false, "Gerber X2, Drillmap"},
      {README_K::PlatedHoles, 2, &mm, false, "Excellon, millimeters"},
      {README_K::PlatedHoles, 2, &mm, true, "Excellon, millimeters, routed slots"},
      {README_K::NonPlatedHoles, 2, &inch_g85, true, "Excellon, inches, G85 slots"},
      {README_K::NonPlatedHoles, 2, &inch_g85, false, "Excellon, inches"},
      {README_K::TestNetlist, 2, &mm, false, "IPC-D-356A"},
      {README_K::ReadMe, 2, &mm, false, "this file"},
      {README_K::BillOfMaterials, 2, &mm, false, ""},
      {README_K::PickAndPlace, 2, &mm, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe_package_file(c.kind, c.layers, *c.drill, c.slots), c.text) << title(c.kind);
}

kv_fabs::Stackup stackup(std::string id, std::string name) {
  kv_fabs::Stackup s;
  s.id = std::move(id);
  s.name = std::move(name);
  return s;
}

struct ReadmeFixture {
  kv_fabs::Profile profile;
  kv_fabs::Process process;
  OrderForm order;
  ReadmeInput input;
  ReadmeFixture() {
    profile.id = "demo";
    profile.name = "DemoFab";
    profile.upload.page = "https://demo.example/upload";
    process.id = "std2";
    process.name = "Standard";
    process.layers = 2;
    order.options = kv_fabs::Options{.thickness = 1.6, .outer_copper = 1, .inner_copper = 0.5, .mask = "matte-black",
                                     .silk = "white", .finish = "hasl-lead-free", .castellated = false};
    order.quantity = 5;
    input.process = {&profile, &process};
    input.order = &order;
    input.board = "Demo";
    input.version = "1.2.3";
    input.created = "2026-01-02T03:04:05Z";
    input.outline = kv_geom::Rect{.min_x = 10'000'000, .min_y = 5'000'000, .max_x = 60'000'000, .max_y = 35'000'000};
    input.files.archive = {{README_K::TopCopper, "Demo-F_Cu.gbr"}, {README_K::PlatedHoles, "Demo-PTH.drl"}, {README_K::ReadMe, "README.txt"}};
  }
};

std::vector<std::string> readme_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
    lines.push_back(text.substr(from, end - from));
  if (from != text.size()) lines.push_back("no CRLF after: " + text.substr(from));
  return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(WriteReadme, BareTwoLayerBoard) {
  ReadmeFixture f;
  const std::string text = write_readme(f.input);
  EXPECT_EQ(text,
            "Demo\r\n"
            "====\r\n"
            "\r\n"
            "Fabrication files for DemoFab, written by Korvane 1.2.3 on 2026-01-02T03:04:05Z.\r\n"
            "\r\n"
            "Order\r\n"
            "-----\r\n"
            "Process:         DemoFab Standard (std2)\r\n"
            "Copper layers:   2\r\n"
            "Board size:      50.00 x 30.00 mm\r\n"
            "Thickness:       1.6 mm\r\n"
            "Outer copper:    1 oz (35 um)\r\n"
            "Solder mask:     matte black\r\n"
            "Silkscreen:      white\r\n"
            "Surface finish:  lead-free HASL (hasl-lead-free)\r\n"
            "Quantity:        5 boards\r\n"
            "Assembly:        none (bare boards)\r\n"
            "\r\n"
            "Files\r\n"
            "-----\r\n"
            "Demo-F_Cu.gbr  Top copper (Gerber X2, Copper,L1,Top)\r\n"
            "Demo-PTH.drl   Plated holes (Excellon, millimeters)\r\n"
            "README.txt     Read me (this file)\r\n"
            "\r\n"
            "Notes\r\n"
            "-----\r\n"
            "- Every file measures from one origin: the board outline's lower-left corner.\r\n"
            "- Gerber X2 (Ucamco Gerber Layer Format Specification 2026.05), millimeters, format 4.6; each file's "
            "attributes say what it is.\r\n"
            "- Plated and non-plated holes are in separate drill files; sizes are finished hole sizes.\r\n"
            "- Upload: https://demo.example/upload\r\n");
}

TEST(WriteReadme, TitleStackupStencilAndCastellation) {
  ReadmeFixture f;
  f.input.board = "\xC3\xA9\xC3\xA9";
  f.input.copper_layers = 4;
  f.order.stencil = true;
  f.order.options.castellated = true;
  f.order.options.finish = "Immersion-Gold";
  f.input.created.reset();
  auto lines = readme_lines(write_readme(f.input));
  EXPECT_EQ(lines[0], "??");
  EXPECT_EQ(lines[1], "==");
  EXPECT_EQ(lines[3], "Fabrication files for DemoFab, written by Korvane 1.2.3.");
  EXPECT_TRUE(has_line(lines, "Inner copper:    0.5 oz (17.5 um)"));
  EXPECT_TRUE(has_line(lines, "Stackup:         the fab's standard stackup for this thickness and copper"));
  EXPECT_TRUE(has_line(lines, "Castellated:     yes"));
  EXPECT_TRUE(has_line(lines, "Surface finish:  Immersion-Gold"));
  EXPECT_TRUE(has_line(lines, "Stencil:         yes (from the paste layers)"));

  f.input.board.clear();
  f.input.stackup = stackup("JLC04161H-7628", "JLC04161H-7628 (1.6 mm, 7628 under the outer layers)");
  lines = readme_lines(write_readme(f.input));
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "=");
  EXPECT_TRUE(has_line(lines, "Stackup:         JLC04161H-7628 (1.6 mm, 7628 under the outer layers)"));
  f.input.stackup = stackup("S4", "Four layers");
  EXPECT_TRUE(has_line(readme_lines(write_readme(f.input)), "Stackup:         Four layers (S4)"));

  f.input.copper_layers = 2;
  lines = readme_lines(write_readme(f.input));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Stackup"); }));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Inner"); }));
}

// A 3 x 2 panel with rails, fiducials and tooling holes, assembled on the top
// by the house's service, with hand-soldered parts, parts not populated, an
// upload guide and netlist aliases.
TEST(WriteReadme, PanelAssemblyGuideAndAliases) {
  ReadmeFixture f;
  f.profile.id = "jlcpcb";
  kv_fabs::Assembly assembly;
  assembly.services.emplace_back();
  assembly.services.back().id = "smt";
  assembly.services.back().name = "Economic SMT";
  assembly.services.back().through_hole = false;
  assembly.bom.dnp = "DNP";
  f.profile.assembly = assembly;
  f.order.assembly = AssemblyForm{.sides = {kv_fabs::Side::Top}, .service = "smt"};
  f.order.stencil = true;  // the assembly's stencil: no Stencil line
  f.input.outline.reset();
  f.input.panel = ReadmePanel{.columns = 3, .rows = 2, .boards = 6, .width = 124, .height = 67.5,
                              .mouse_bites = MouseBites{.hole = 0.5, .pitch = 0.8, .tab_width = 5},
                              .routed_gap = 2, .rails = RailSides::TopBottom, .rail_width = 5,
                              .fiducials = Fiducials{.diameter = 1, .opening = 2, .inset = 0, .from_corner = 0},
                              .fiducial_count = 3,
                              .tooling = ToolingHoles{.diameter = 2, .inset = 0, .from_corner = 0},
                              .tooling_count = 4, .vscore_lines = 0, .mouse_bite_holes = 84};
  f.input.assembly_sides = std::vector<kv_fabs::Side>{kv_fabs::Side::Top};
  f.input.assembled_parts = 40;
  f.input.bom_lines = 12;
  f.input.dnp_lines = 1;
  f.input.placement_rows = 240;
  BomLine j1;
  j1.designators = {"J1", "J2"};
  j1.value = "USB-C";
  j1.footprint = "USB_C_Receptacle";
  BomLine r9;
  r9.designators = {"R9"};
  r9.value = "10k";
  r9.footprint = "R_0603";
  f.input.hand_soldered = {{j1, LeaveReason::ThroughHole}, {r9, LeaveReason::Side}, {r9, LeaveReason::Excluded}};
  f.input.not_populated = {"C3", "R2"};
  f.input.files.archive = {{README_K::BoardOutline, "Demo-Edge.gbr"}, {README_K::TestNetlist, "Demo.ipc"}};
  f.input.files.beside = {{README_K::BillOfMaterials, "Demo-BOM.csv"}, {README_K::PickAndPlace, "Demo-CPL.csv"},
                          {README_K::ReadMe, "Demo-README.txt"}};
  f.input.pegs_note = "J1 is surface-mount with 2 through-hole pegs.";
  f.input.aliases = {{"Z0002", "LED_BANK_1"}, {"Z0001", "CONNECTOR_1_2"}};
  f.input.upload_guide = FormGuide{
      .fab = "JLCPCB", .checked = "2026-01-01", .source = "https://jlc.example/form", .note = "Log in first.",
      .steps = {{kv_fabs::FormSection::Board, "Layers", "2", std::nullopt},
                {kv_fabs::FormSection::Board, "PCB Qty", "5", "panels"},
                {kv_fabs::FormSection::Assembly, "PCBA Type", "Economic", std::nullopt},
                {kv_fabs::FormSection::Stencil, "Stencil", "Yes", std::nullopt}}};
  const auto lines = readme_lines(write_readme(f.input));
  const std::vector<std::string> expected = {
      "Order",
      "-----",
      "Process:         DemoFab Standard (std2)",
      "Copper layers:   2",
      "Panel:           3 x 2 boards (6), 124.00 x 67.50 mm",
      "Separation:      mouse-bite tabs, 5 mm wide, with 0.5 mm holes at 0.8 mm; 2 mm routed gaps",
      "Rails:           5 mm, top and bottom; 3 fiducials (1 mm, 2 mm openings); 4 tooling holes (2 mm)",
      "Thickness:       1.6 mm",
      "Outer copper:    1 oz (35 um)",
      "Solder mask:     matte black",
      "Silkscreen:      white",
      "Surface finish:  lead-free HASL (hasl-lead-free)",
      "Quantity:        5 panels (30 boards)",
      "Assembly:        Economic SMT, top side: 40 parts, 12 lines, and 1 do-not-populate line",
      "",
      "Files",
      "-----",
      "Demo-Edge.gbr    Board outline (Gerber X2, Profile,NP)",
      "Demo.ipc         Test netlist (IPC-D-356A)",
      "Demo-README.txt  Read me (this file: kept beside the zip, as DemoFab would take a .txt file in it for a "
      "drill file)",
      "",
      "Uploaded separately, on the assembly step:",
      "Demo-BOM.csv     Bill of materials (12 lines, and 1 do-not-populate line)",
      "Demo-CPL.csv     Pick and place (240 parts)",
      "",
      "Parts you solder yourself",
      "-------------------------",
      "J1 and J2 (USB-C, USB_C_Receptacle): through-hole; Economic SMT doesn't solder through-hole parts, so "
      "they're left for you to solder",
      "R9 (10k, R_0603): on a side this order doesn't assemble",
      "R9 (10k, R_0603): the design leaves it off the assembly",
      "",
      "Not assembled",
      "-------------",
      "C3 and R2: do not populate",
      "",
      "Upload guide",
      "------------",
      "Set these on JLCPCB's order form (as read on 2026-01-01, https://jlc.example/form):",
      "Log in first.",
      "  Layers:    2",
      "  PCB Qty:   5 (panels)",
      "Assembly:",
      "  PCBA Type: Economic",
      "Stencil:",
      "  Stencil:   Yes",
      "",
      "Notes",
      "-----",
      "- Every file measures from one origin: the panel outline's lower-left corner.",
      "- Gerber X2 (Ucamco Gerber Layer Format Specification 2026.05), millimeters, format 4.6; each file's "
      "attributes say what it is.",
      "- Plated and non-plated holes are in separate drill files; sizes are finished hole sizes.",
      "- J1 is surface-mount with 2 through-hole pegs.",
      "- This is a panel made by the customer: order 5 of them as \"Panel by Customer\".",
      "- Boards are numbered from the top left along each row; each board's designators and nets carry its number "
      "(R1_2 is R1 on board 2, its nets are Board_2-...).",
      "- The non-plated holes along the tabs are mouse bites (MechanicalDrill,Breakout); the rails' tooling holes "
      "are MechanicalDrill,Tooling.",
      "- IPC-D-356A gives a reference designator six characters, so Demo.ipc writes longer ones as aliases (also "
      "listed in its comments):",
      "  Z0001 = CONNECTOR_1_2",
      "  Z0002 = LED_BANK_1",
      "- Upload: https://demo.example/upload",
  };
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()), expected);
}

TEST(WriteReadme, PanelVariants) {
  ReadmeFixture f;
  f.input.panel = ReadmePanel{};
  f.input.panel->fiducials = Fiducials{};  // no rails: neither fiducials nor tooling are mentioned
  f.input.panel->fiducial_count = 3;
  f.input.panel->vscore_lines = 5;
  auto lines = readme_lines(write_readme(f.input));
  EXPECT_TRUE(has_line(lines, "Separation:      V-scores between the boards and the rails"));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Rails"); }));
  EXPECT_TRUE(has_line(lines, "- This is a panel made by the customer: order 5 of them."));  // not jlcpcb
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("- Boards are"); }));
  EXPECT_TRUE(has_line(lines, "- V-CUT: the 5 straight lines across the panel in the outline file are V-score lines, "
                              "edge to edge (aperture function Other,V-CUT), not routing."));
  f.input.panel->rails = RailSides::All;
  f.input.panel->rail_width = 7.5;
  f.input.panel->fiducial_count = 0;
  f.input.panel->fiducials.reset();
  f.input.files.archive.push_back({README_K::BoardOutline, "Demo-Edge.gbr"});
  lines = readme_lines(write_readme(f.input));
  EXPECT_TRUE(has_line(lines, "Rails:           7.5 mm, all four sides"));
  EXPECT_TRUE(has_line(lines, "- V-CUT: the 5 straight lines across the panel in Demo-Edge.gbr are V-score lines, "
                              "edge to edge (aperture function Other,V-CUT), not routing."));
  // No test netlist in the zip: no alias list even with aliases.
  f.input.aliases = {{"Z0001", "LONGNAME1"}};
  lines = readme_lines(write_readme(f.input));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("  Z0001"); }));
}

TEST(WriteReadme, AssemblyWordsAndEmptySections) {
  ReadmeFixture f;
  f.order.assembly = AssemblyForm{.sides = {kv_fabs::Side::Top, kv_fabs::Side::Bottom}, .service = "none"};
  f.input.assembly_sides = std::vector<kv_fabs::Side>{kv_fabs::Side::Top, kv_fabs::Side::Bottom};
  f.input.bom_lines = 1;
  f.input.dnp_lines = 2;  // no marker in the profile: not mentioned
  auto lines = readme_lines(write_readme(f.input));
  EXPECT_TRUE(has_line(lines, "Assembly:        Assembly, both sides: 0 parts, 1 lines"));
  EXPECT_TRUE(has_line(lines, "Uploaded separately, on the assembly step:"));
  EXPECT_FALSE(has_line(lines, "Parts you solder yourself"));
  EXPECT_FALSE(has_line(lines, "Not assembled"));
  f.order.assembly->sides = {kv_fabs::Side::Bottom};
  lines = readme_lines(write_readme(f.input));
  EXPECT_TRUE(has_line(lines, "Assembly:        Assembly, bottom side: 0 parts, 1 lines"));
  // The order asks for assembly but the plan has no sides: bare boards.
  f.input.assembly_sides.reset();
  lines = readme_lines(write_readme(f.input));
  EXPECT_TRUE(has_line(lines, "Assembly:        none (bare boards)"));
  EXPECT_FALSE(has_line(lines, "Uploaded separately, on the assembly step:"));
}

}  // namespace
}  // namespace kv_fab
