// KiCad's demo projects imported end to end from copies in a temporary
// folder, and small hand-made projects for the driver's own rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "kv-json/sink.hpp"
#include "kv-kicad/import/project.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-library/library.hpp"
#include "kv-model/write_design.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

const kv_library::Library& project_import_library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

const KicadIndex* index_or_none() {
#ifdef KV_KICAD_INDEX_FILE
  static const auto index = load_kicad_index(KV_KICAD_INDEX_FILE);
  return index ? &*index : nullptr;
#else
  return nullptr;
#endif
}

fs::path copy_demo(const fs::path& demo) {
  const fs::path to = fs::temp_directory_path() /
                      ("kv_demo_" + std::to_string(::getpid()) + "_" + demo.filename().string());
  fs::remove_all(to);
  fs::copy(demo, to, fs::copy_options::recursive);
  return to;
}

std::string design_text(const kv_model::Design& design) {
  auto json = kv_model::write_design(design);
  if (!json) return "unwritable: " + kv_model::to_string(json.error());
  return kv_json::to_compact(*json);
}

TEST(KicadProjectImport, DemoProjects) {
  const fs::path demos = "/usr/share/kicad/demos";
  std::error_code ec;
  if (!fs::is_directory(demos, ec)) GTEST_SKIP() << "KiCad's demos aren't installed";
  std::vector<fs::path> projects;
  for (const auto& e : fs::recursive_directory_iterator(demos)) {
    if (e.path().extension() == ".kicad_pro") projects.push_back(e.path());
  }
  std::sort(projects.begin(), projects.end());
  std::size_t imported = 0;
  for (const fs::path& pro : projects) {
    SCOPED_TRACE(pro.string());
    const fs::path copy = copy_demo(pro.parent_path());
    const fs::path chosen = copy / pro.filename();
    auto result = import_project_from_kicad(chosen, project_import_library(), index_or_none());
    std::cout << "== " << pro.parent_path().filename().string() << "/" << pro.filename().string()
              << ": " << (result ? "imported" : "error: " + result.error()) << "\n";
    if (result) {
      ++imported;
      std::cout << "   " << result->design.parts.size() << " parts, " << result->design.nets.size()
                << " nets, " << result->files.size() << " files\n";
      for (const KicadNote& n : result->notes) {
        std::cout << "   " << (n.level ? "W " : "I ") << n.text << "\n";
      }
      // KiCad's own connectivity agrees.
      const bool disagree = std::ranges::any_of(result->notes, [](const KicadNote& n) {
        return n.text.starts_with("the board and the schematic disagree");
      });
      EXPECT_FALSE(disagree);
      // The same project imported twice gives the same design and notes.
      auto again = import_project_from_kicad(chosen, project_import_library(), index_or_none());
      ASSERT_TRUE(again);
      EXPECT_EQ(design_text(again->design), design_text(result->design));
      EXPECT_EQ(again->notes, result->notes);
    } else {
      EXPECT_NE(result.error().find("older than 6"), std::string::npos) << result.error();
    }
    fs::remove_all(copy);
  }
  EXPECT_GE(imported, 8u);
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

TEST(KicadProjectImport, PlacementsOfBoardParts) {
  struct Case {
    double x, y, rotation;
    kv_model::Side side;
    kv_library::Point offset;
    double turn;
    double want_x, want_y, want_rotation;
  };
  const Case cases[] = {
      {10, 20, 90, kv_model::Side::bottom, {0.5, 0}, 0, 10, 20.5, 90},
      {10, 20, 0, kv_model::Side::bottom, {0.5, 0}, 0, 9.5, 20, 0},
      {10, 20, 270, kv_model::Side::top, {0, 0}, 180, 10, 20, 90},
      {10, 20, -90, kv_model::Side::top, {0, 0}, 0, 10, 20, 270},
      {0, 0, 0, kv_model::Side::top, {0.0000004, -0.0000004}, 360, 0, 0, 0},
  };
  for (const Case& c : cases) {
    kv_model::Placement kicad;
    kicad.at = {kv_model::expr_number(c.x), kv_model::expr_number(c.y)};
    kicad.rotate = kv_model::expr_number(c.rotation);
    kicad.side = c.side;
    kicad.locked = true;
    const kv_model::Placement p = kicad_part_placement(kicad, c.offset, c.turn);
    EXPECT_EQ(p.at.x, kv_model::expr_number(c.want_x)) << c.rotation;
    EXPECT_EQ(p.at.y, kv_model::expr_number(c.want_y)) << c.rotation;
    EXPECT_EQ(p.rotate, kv_model::expr_number(c.want_rotation)) << c.rotation;
    EXPECT_FALSE(std::signbit(std::get<double>(p.at.x.value)));  // -0 is stored as 0
    EXPECT_TRUE(p.locked);
    EXPECT_EQ(p.side, c.side);
  }
}

class Folder {
 public:
  Folder() {
    static int n = 0;
    path_ = fs::temp_directory_path() /
            ("kv_import_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  fs::path write(const std::string& name, const std::string& text) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> texts(const std::vector<KicadNote>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back((n.level ? "W " : "I ") + n.text);
  return out;
}

TEST(KicadProjectImport, ErrorsOfTheDriver) {
  {
    Folder f;
    const auto pro = f.write("only.kicad_pro", "{}");
    EXPECT_EQ(import_project_from_kicad(pro, project_import_library(), nullptr).error(),
              "the project only has no schematic or board");
  }
  {
    Folder f;
    const auto pro = f.write("p.kicad_pro", "{");
    f.write("p.kicad_sch", "(kicad_sch (version 20231120))");
    EXPECT_TRUE(import_project_from_kicad(pro, project_import_library(), nullptr)
                    .error()
                    .starts_with(pro.string() + " isn't a KiCad project file: "));
  }
  {
    Folder f;
    const auto pcb = f.write("p.kicad_pcb", "(kicad_pcb (version 20221018) (segment))");
    EXPECT_TRUE(import_project_from_kicad(pcb, project_import_library(), nullptr).error().starts_with("p.kicad_pcb: line 1: "));
  }
  {
    Folder f;
    const auto pcb = f.write("p.kicad_pcb", "(kicad_pcb (version 20221018) (generator pcbnew))");
    EXPECT_EQ(import_project_from_kicad(pcb, project_import_library(), nullptr).error(),
              "the project p has an empty board and no schematic");
  }
  {
    Folder f;
    const auto sch = f.write("p.kicad_sch", "(kicad_sch (version 20211014))");
    EXPECT_EQ(import_project_from_kicad(sch, project_import_library(), nullptr).error(),
              "p.kicad_sch: this schematic is from a KiCad older than 6 (version 20211014)");
  }
}

// A one-pad footprint of the project's own library, and resistors naming it
// or other footprints.
const std::string PAD_FOOTPRINT = R"((footprint "Pad2" (layer "F.Cu")
  (pad "1" smd rect (at -1 0) (size 1 1) (layers "F.Cu"))
  (pad "2" smd rect (at 1 0) (size 1 1) (layers "F.Cu"))))";

std::string resistor(std::string_view reference, double x, std::string_view footprint,
                     std::string_view extra = "") {
  std::string out = "(symbol (lib_id \"Device:R\") (at " + std::to_string(x) + " 0 0) (uuid u" +
                    std::string(reference) + ") (property \"Reference\" \"" + std::string(reference) +
                    "\") (property \"Value\" \"10k\")";
  if (!footprint.empty()) out += " (property \"Footprint\" \"" + std::string(footprint) + "\")";
  return out + " " + std::string(extra) + ")\n";
}

TEST(KicadProjectImport, SchematicOnlyProject) {
  Folder f;
  f.write("lib.pretty/Pad2.kicad_mod", PAD_FOOTPRINT);
  f.write("Pad2.kicad_mod", PAD_FOOTPRINT);  // beside the library: never reached by name
  f.write("fp-lib-table", R"((fp_lib_table (lib (name "MyLib") (type "KiCad") (uri "${KIPRJMOD}/lib.pretty"))))");
  f.write("p.kicad_pro", R"({"net_settings": {"classes": [{"name": "Power", "clearance": 0.3}]}})");
  std::string body = R"((lib_symbols (symbol "Device:R" (symbol "R_1_1"
      (pin passive line (at -2 0 0) (length 1) (name "~") (number "1"))
      (pin passive line (at 2 0 180) (length 1) (name "~") (number "2"))))))";
  // R1 and R2 share the net SIG; R1's pin 1 is marked not connected.
  body += resistor("R1", 0, "MyLib:Pad2") + resistor("R2", 4, "MyLib:Pad2");
  body += "(label \"SIG\" (at 2 0 0))\n(no_connect (at -2 0))\n";
  body += resistor("R3", 20, "MyLib:../Pad2") + resistor("R4", 30, "") +
          resistor("R5", 40, "MyLib:Pad2", "(on_board no)") + resistor("R6", 50, "Nope:Pad2");
  const auto sch = f.write("p.kicad_sch", "(kicad_sch (version 20231120) (uuid root)\n" + body + ")\n");
  auto result = import_project_from_kicad(f.path(), project_import_library(), nullptr);
  ASSERT_TRUE(result) << result.error();
  const kv_model::Design& d = result->design;
  EXPECT_EQ(d.title, "p");
  EXPECT_FALSE(d.board);
  ASSERT_EQ(d.parts.size(), 2u);
  EXPECT_EQ(d.parts[0].id, "r1");
  EXPECT_EQ(result->files, (std::vector<std::string>{"p.kicad_pro", "p.kicad_sch"}));
  ASSERT_EQ(d.nets.size(), 2u);
  const auto* sig = std::get_if<kv_model::NamedNet>(&d.nets[0]);
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(sig->name, "/SIG");
  EXPECT_EQ(sig->pins.size(), 2u);
  const auto* nc = std::get_if<kv_model::NcNet>(&d.nets[1]);
  ASSERT_NE(nc, nullptr);
  ASSERT_EQ(nc->nc.size(), 1u);
  EXPECT_EQ(nc->nc[0].fmt(), "r1#1");
  const auto t = texts(result->notes);
  const std::vector<std::string> wanted{
      "W R3: its footprint MyLib:../Pad2 isn't in KiCad's libraries or the project's, so it wasn't imported",
      "W R4 names no footprint, so it wasn't imported",
      "W R6: its footprint Nope:Pad2 isn't in KiCad's libraries or the project's, so it wasn't imported",
      "I the files were made with KiCad 8.0",
      "I R5 is excluded from the board in KiCad and wasn't imported",
      "I there's no board yet: the schematic's parts and connections were imported",
      "I net classes come with the board; there's none yet",
      "I Korvane draws its own schematic, so KiCad's sheets, wires and symbol positions weren't imported"};
  for (const std::string& w : wanted) {
    EXPECT_NE(std::find(t.begin(), t.end(), w), t.end()) << w << "\n" << ::testing::PrintToString(t);
  }
  // Warnings come first.
  EXPECT_TRUE(std::is_sorted(result->notes.begin(), result->notes.end(),
                             [](const KicadNote& a, const KicadNote& b) { return a.level > b.level; }));
  (void)sch;
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

std::string many_resistors(int count, bool label_pins, bool no_connect) {
  std::string body = R"((lib_symbols (symbol "Device:R" (symbol "R_1_1"
      (pin passive line (at -2 0 0) (length 1) (name "~") (number "1"))
      (pin passive line (at 2 0 180) (length 1) (name "~") (number "2"))))))";
  for (int i = 0; i < count; ++i) {
    const double x = i * 10;
    body += resistor("R" + std::to_string(i + 1), x, "MyLib:Pad2");
    if (label_pins) {
      body += "(label \"A" + std::to_string(i) + "\" (at " + std::to_string(x - 2) + " 0 0))\n";
      body += "(label \"B" + std::to_string(i) + "\" (at " + std::to_string(x + 2) + " 0 0))\n";
    }
  }
  if (no_connect) body += resistor("R9999", -100, "MyLib:Pad2") + "(no_connect (at -102 0))\n";
  return "(kicad_sch (version 20231120) (uuid root)\n" + body + ")\n";
}

TEST(KicadProjectImport, PartAndNetLimits) {
  const std::string table =
      R"((fp_lib_table (lib (name "MyLib") (type "KiCad") (uri "${KIPRJMOD}/lib.pretty"))))";
  {
    Folder f;  // 1,001 parts
    f.write("lib.pretty/Pad2.kicad_mod", PAD_FOOTPRINT);
    f.write("fp-lib-table", table);
    const auto sch = f.write("p.kicad_sch", many_resistors(1001, false, false));
    EXPECT_EQ(import_project_from_kicad(sch, project_import_library(), nullptr).error(),
              "the schematic has more than 1000 parts");
  }
  {
    Folder f;  // 999 + 1 parts, 1,998 named nets, one unconnected pin and the no-connect entry
    f.write("lib.pretty/Pad2.kicad_mod", PAD_FOOTPRINT);
    f.write("fp-lib-table", table);
    const auto sch = f.write("p.kicad_sch", many_resistors(999, true, true));
    auto at_limit = import_project_from_kicad(sch, project_import_library(), nullptr);
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->design.nets.size(), 1999u);
    // 999 resistors and a three-pin part, every pin labelled: 2,001 nets.
    f.write("lib.pretty/Pad3.kicad_mod", R"((footprint "Pad3" (layer "F.Cu")
      (pad "1" smd rect (at -2 0) (size 1 1) (layers "F.Cu"))
      (pad "2" smd rect (at 0 0) (size 1 1) (layers "F.Cu"))
      (pad "3" smd rect (at 2 0) (size 1 1) (layers "F.Cu"))))");
    std::string text = many_resistors(999, true, false);
    text.insert(text.find("(lib_symbols") + std::string("(lib_symbols").size(),
                R"( (symbol "Device:Q" (symbol "Q_1_1"
      (pin passive line (at -2 0 0) (length 1) (name "~") (number "1"))
      (pin passive line (at 0 2 0) (length 1) (name "~") (number "2"))
      (pin passive line (at 2 0 180) (length 1) (name "~") (number "3")))))");
    text.insert(text.rfind(")"),
                "(symbol (lib_id \"Device:Q\") (at -500 0 0) (uuid q1) (property \"Reference\" \"Q1\") "
                "(property \"Value\" \"Q\") (property \"Footprint\" \"MyLib:Pad3\"))\n"
                "(label \"Q_A\" (at -502 0 0))\n(label \"Q_B\" (at -500 -2 0))\n(label \"Q_C\" (at -498 0 0))\n");
    f.write("p.kicad_sch", text);
    auto over = import_project_from_kicad(sch, project_import_library(), nullptr);
    ASSERT_FALSE(over) << over->design.nets.size() << " nets " << ::testing::PrintToString(texts(over->notes));
    EXPECT_EQ(over.error(), "the project has 2001 nets; Korvane's limit is 2000");
  }
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

TEST(KicadProjectImport, BoardPartsMatchedToTheSchematic) {
  Folder f;
  const std::string pad = " smd rect (size 1 1) (layers F.Cu)";
  f.write("p.kicad_pcb",
          "(kicad_pcb (version 20260307) (generator pcbnew)\n"
          "(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
          "(net 0 \"\") (net 1 \"SIG\") (net 2 \"unconnected-(R7-Pad2)\") (net 3 \"OTHER\")\n"
          "(gr_rect (start 0 0) (end 50 50) (layer \"Edge.Cuts\") (width 0.1))\n"
          "(footprint \"L:R\" (layer F.Cu) (at 10 10) (property Reference \"R?\") (path \"/uR7\")\n"
          "  (pad 1" + pad + " (at -1 0) (net 1 SIG))\n"
          "  (pad 2" + pad + " (at 1 0) (net 2 \"unconnected-(R7-Pad2)\") (pintype \"passive+no_connect\"))\n"
          "  (pad \"A+1\"" + pad + " (at 0 2)))\n"
          // A footprint without a schematic path counts as the board's own.
          "(footprint \"L:R\" (layer F.Cu) (at 30 10) (property Reference \"R8\") (path \"/uR8\")\n"
          "  (pad 1" + pad + " (at -1 0) (net 1 SIG)) (pad 2" + pad + " (at 1 0) (net 3 OTHER))))\n");
  std::string body = R"((lib_symbols (symbol "Device:R" (symbol "R_1_1"
      (pin passive line (at -2 0 0) (length 1) (name "~") (number "1"))
      (pin passive line (at 2 0 180) (length 1) (name "~") (number "2"))))))";
  body += resistor("R7", 0, "L:R") + "(label \"SIG\" (at -2 0 0))\n" + resistor("R9", 20, "L:R");
  const auto sch = f.write("p.kicad_sch", "(kicad_sch (version 20231120) (uuid root)\n" + body + ")\n");
  auto result = import_project_from_kicad(sch, project_import_library(), nullptr);
  ASSERT_TRUE(result) << result.error();
  const kv_model::Design& d = result->design;
  ASSERT_TRUE(d.board);
  ASSERT_EQ(d.parts.size(), 2u);
  EXPECT_EQ(d.parts[0].id, "r7");
  EXPECT_EQ(d.parts[1].id, "r8");
  EXPECT_EQ(result->files, (std::vector<std::string>{"p.kicad_pcb", "p.kicad_sch"}));
  std::vector<std::string> nets;
  for (const auto& net : d.nets) {
    std::string text;
    if (const auto* n = std::get_if<kv_model::NamedNet>(&net)) {
      text = n->name + ":";
      for (const auto& p : n->pins) text += " " + p.fmt();
    } else if (const auto* nc = std::get_if<kv_model::NcNet>(&net)) {
      text = "nc:";
      for (const auto& p : nc->nc) text += " " + p.fmt();
    } else {
      text = "connect";
    }
    nets.push_back(text);
  }
  EXPECT_EQ(nets, (std::vector<std::string>{"OTHER: r8#2", "SIG: r7#1 r8#1", "nc: r7#2"}));
  EXPECT_EQ(d.layout.place.size(), 2u);
  const auto t = texts(result->notes);
  const std::vector<std::string> wanted{
      "W p.kicad_pcb is from a KiCad newer than 10; it was read as KiCad 10",
      "W R?: pad `A+1` isn't a pin number Korvane uses; its connection was left out",
      "W R9 is on the schematic but not on the board, so it wasn't imported",
      "W R8 is on the board but not on the schematic",
      "I the files were made with KiCad 8.0",
      "I R? on the board is R7 in the schematic, a designator Korvane uses (1 to 4 capital letters "
      "and a number), so it's R7",
      "I choose a fab process in the board settings; until then DRC checks KiCad's rules and "
      "generic ones"};
  for (const std::string& w : wanted) {
    EXPECT_NE(std::find(t.begin(), t.end(), w), t.end()) << w << "\n" << ::testing::PrintToString(t);
  }
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

TEST(KicadProjectImport, BoardsWithoutParts) {
  const std::string outline =
      "(kicad_pcb (version 20221018) (generator pcbnew)\n"
      "(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
      "(gr_rect (start 0 0) (end 50 50) (layer \"Edge.Cuts\") (width 0.1)))\n";
  {
    Folder f;  // an outline alone: no parts at all
    const auto pcb = f.write("   .kicad_pcb", outline);
    auto result = import_project_from_kicad(pcb, project_import_library(), nullptr);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->design.title, "KiCad project");
    const auto t = texts(result->notes);
    EXPECT_NE(std::find(t.begin(), t.end(), "I 0 parts: "), t.end()) << ::testing::PrintToString(t);
    EXPECT_NE(std::find(t.begin(), t.end(), "I the files were made with KiCad 7.0"), t.end());
    ASSERT_TRUE(result->kicad_centre);
    EXPECT_EQ(*result->kicad_centre, (KicadPoint{25, 25}));
  }
  {
    Folder f;  // an empty board beside a schematic; then an outline without footprints
    const auto pcb = f.write("p.kicad_pcb", "(kicad_pcb (version 20221018) (generator pcbnew))");
    f.write("p.kicad_sch", "(kicad_sch (version 20231120) (uuid root))");
    auto empty = import_project_from_kicad(pcb, project_import_library(), nullptr);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_FALSE(empty->design.board);
    EXPECT_FALSE(empty->kicad_centre);
    auto t = texts(empty->notes);
    EXPECT_NE(std::find(t.begin(), t.end(), "I " + pcb.string() + " is empty (no outline and no parts)"),
              t.end()) << ::testing::PrintToString(t);
    EXPECT_NE(std::find(t.begin(), t.end(),
                        "I there's no board yet: the schematic's parts and connections were imported"),
              t.end());
    f.write("p.kicad_pcb", outline);
    auto bare = import_project_from_kicad(pcb, project_import_library(), nullptr);
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_TRUE(bare->design.board);
    t = texts(bare->notes);
    EXPECT_NE(std::find(t.begin(), t.end(),
                        "I the board has no parts yet: the schematic's parts and connections were "
                        "imported, waiting to be placed"),
              t.end()) << ::testing::PrintToString(t);
  }
}

}  // namespace
}  // namespace kv_kicad
