// Whole exports of the circuit fixtures: every file reads back with our own
// readers, the schematic's nets read back as KiCad forms them equal the
// circuit's, exports repeat byte for byte, every uuid is unique, and the
// written sheets hold only KiCad 10's words.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "../../../bench/circuit_heavy_design.hpp"
#include "export_sheet_fixture.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-json/parse.hpp"
#include "kv-kicad/board/board.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/import/library.hpp"
#include "kv-kicad/import/project.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv_kicad;
using namespace kv_kicad::testing;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct Exported {
  KicadExportOutput output;
  std::map<std::string, std::string> texts;  // by relative name
};

Exported export_into(const FixtureDesign& d, const fs::path& folder,
                     std::optional<std::string> name = {}) {
  KicadExportInput input(d.design, kv_schematic::testing::builtin(), d.circuit);
  input.project_name = std::move(name);
  auto out = export_kicad_project(input, folder);
  EXPECT_TRUE(out.has_value()) << d.name << ": " << (out ? "" : out.error());
  Exported e;
  if (!out) return e;
  e.output = std::move(*out);
  for (const std::string& file : e.output.files) e.texts[file] = slurp(folder / file);
  return e;
}

struct Case {
  const char* folder;
  const char* stem;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.folder << "/" << c.stem;
}

const Case CASES[] = {{"samples", "usb-c-night-light"}, {"samples", "can-node"},
                      {"samples", "rp2040-dev-board"},  {"cores", "attiny85-core"},
                      {"boards", "i2c-breakout"},       {"designs", "blocks_heavy"}};

class FixtureExport : public ::testing::TestWithParam<Case> {};

TEST_P(FixtureExport, NetsReadBackAsTheCircuitsAndEveryFileReads) {
  const FixtureDesign d = fixture_design(GetParam().folder, GetParam().stem);
  const fs::path folder = fresh_folder(GetParam().stem);
  const Exported e = export_into(d, folder);
  ASSERT_FALSE(e.texts.empty());
  const std::string& name = e.output.project_name;

  std::uint64_t budget = 0;
  std::vector<KicadNote> notes;
  auto netlist = read_kicad_netlist(folder / (name + ".kicad_sch"), folder, budget, notes);
  ASSERT_TRUE(netlist.has_value()) << netlist.error();
  EXPECT_EQ(netlist_pin_sets(*netlist, d.circuit), circuit_pin_sets(d.circuit)) << d.name;
  for (const KicadNote& note : e.output.notes) {
    EXPECT_FALSE(note.text.starts_with("KiCad's schematic")) << d.name << ": " << note.text;
  }

  std::set<std::string> seen;
  for (const auto& [file, text] : e.texts) {
    if (file.ends_with(".kicad_sch")) {
      auto tree = parse_sexpr(text);
      ASSERT_TRUE(tree.has_value()) << file;
      EXPECT_EQ(schematic_keyword_fault(*tree), "") << file;
    } else if (file.ends_with(".kicad_sym")) {
      EXPECT_TRUE(read_kicad_symbol_lib(text, SexprLimits{}).has_value()) << file;
    } else if (file.ends_with(".kicad_mod")) {
      auto tree = parse_sexpr(text);
      ASSERT_TRUE(tree.has_value()) << file;
      EXPECT_TRUE(read_kicad_footprint_node(*tree).has_value()) << file;
    } else if (file.ends_with(".kicad_pro")) {
      EXPECT_TRUE(kv_json::parse_json_value(text).has_value()) << file;
      const auto json = nlohmann::ordered_json::parse(text, nullptr, false);
      ASSERT_FALSE(json.is_discarded()) << file;
      EXPECT_EQ(json["meta"]["filename"], name + ".kicad_pro");
      std::size_t sheet_files = 0;
      for (const std::string& f : e.output.files) sheet_files += f.ends_with(".kicad_sch");
      EXPECT_EQ(json["sheets"].size(), sheet_files) << file;
    } else if (file.ends_with("lib-table")) {
      std::uint64_t table_budget = 0;
      auto rows = read_library_table(folder / file, table_budget);
      ASSERT_TRUE(rows.has_value()) << file << ": " << rows.error();
      const std::string uri =
          "${KIPRJMOD}/" + name + (file.starts_with("sym") ? ".kicad_sym" : ".pretty");
      ASSERT_EQ(rows->size(), 1u) << file;
      EXPECT_EQ((std::tuple{rows->front().name, rows->front().type, rows->front().uri}),
                (std::tuple{name, std::string("KiCad"), uri}))
          << file;
    }
    for (const std::string& uuid : uuids_of(text)) {
      EXPECT_TRUE(seen.insert(uuid).second) << d.name << ": uuid " << uuid << " twice, in " << file;
    }
  }
  fs::remove_all(folder);
}

TEST_P(FixtureExport, RepeatsByteForByteAndAnotherTitleChangesEveryUuid) {
  const FixtureDesign d = fixture_design(GetParam().folder, GetParam().stem);
  const fs::path a = fresh_folder(std::string(GetParam().stem) + "-a");
  const fs::path b = fresh_folder(std::string(GetParam().stem) + "-b");
  const Exported first = export_into(d, a);
  const Exported second = export_into(d, b);
  EXPECT_EQ(first.output.files, second.output.files);
  EXPECT_EQ(first.texts, second.texts);

  FixtureDesign renamed = d;
  renamed.design.title += " v2";
  const fs::path c = fresh_folder(std::string(GetParam().stem) + "-c");
  const Exported other = export_into(renamed, c, first.output.project_name);
  std::set<std::string> before;
  for (const auto& [file, text] : first.texts) {
    for (std::string& u : uuids_of(text)) before.insert(std::move(u));
  }
  for (const auto& [file, text] : other.texts) {
    for (const std::string& u : uuids_of(text))
      EXPECT_FALSE(before.contains(u)) << file << " keeps " << u;
  }
  fs::remove_all(a);
  fs::remove_all(b);
  fs::remove_all(c);
}

INSTANTIATE_TEST_SUITE_P(Designs, FixtureExport, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.stem;
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

}  // namespace

namespace {

TEST(ProjectFilesTest, FileOrderTablesAndTheFilesItLeavesAlone) {
  const FixtureDesign d = fixture_design("samples", "usb-c-night-light");
  const fs::path folder = fresh_folder("order");
  fs::create_directories(folder);
  std::ofstream(folder / "notes.txt") << "mine";
  const Exported e = export_into(d, folder, std::string("demo"));
  const auto& files = e.output.files;
  ASSERT_GE(files.size(), 6u);
  EXPECT_EQ(files.front(), "demo.kicad_sch");
  std::vector<std::string> tail(files.end() - 4, files.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"sym-lib-table", "fp-lib-table", "demo.kicad_dru",
                                            "demo.kicad_pro"}));
  auto sym = std::find(files.begin(), files.end(), "demo.kicad_sym");
  ASSERT_NE(sym, files.end());
  for (auto it = sym + 1; it != files.end() - 4; ++it)
    EXPECT_TRUE(it->starts_with("demo.pretty/")) << *it;
  EXPECT_TRUE(std::is_sorted(sym + 1, files.end() - 4));
  EXPECT_EQ(e.texts.at("sym-lib-table"),
            "(sym_lib_table\n\t(version 7)\n\t(lib (name \"demo\")(type \"KiCad\")(uri "
            "\"${KIPRJMOD}/demo.kicad_sym\")"
            "(options \"\")(descr \"The project's symbols, from Korvane\"))\n)\n");
  EXPECT_EQ(e.texts.at("fp-lib-table"),
            "(fp_lib_table\n\t(version 7)\n\t(lib (name \"demo\")(type \"KiCad\")(uri "
            "\"${KIPRJMOD}/demo.pretty\")"
            "(options \"\")(descr \"The project's footprints, from Korvane\"))\n)\n");
  EXPECT_EQ(e.texts.at("demo.kicad_dru"), "(version 1)\n");
  auto lib = read_kicad_symbol_lib(e.texts.at("demo.kicad_sym"), SexprLimits{});
  ASSERT_TRUE(lib.has_value());
  EXPECT_EQ(lib->version, 20251024u);
  EXPECT_EQ(lib->generator, "korvane");
  EXPECT_EQ(lib->generator_version, "0.1.0");
  EXPECT_TRUE(
      std::is_sorted(lib->symbols.begin(), lib->symbols.end(),
                     [](const KicadSymbol& a, const KicadSymbol& b) { return a.name < b.name; }));
  EXPECT_EQ(slurp(folder / "notes.txt"), "mine");
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().string().ends_with(".korvane-part")) << entry.path();
  }
  bool info = false;
  for (const KicadNote& n : e.output.notes) {
    EXPECT_FALSE(info && n.level == NOTE_WARNING) << "warnings come first: " << n.text;
    info = info || n.level == NOTE_INFO;
  }
  EXPECT_NE(std::find_if(e.output.notes.begin(), e.output.notes.end(),
                         [](const KicadNote& n) {
                           return n.text ==
                                  "the design has no board yet, so the project has no .kicad_pcb";
                         }),
            e.output.notes.end());
  fs::remove_all(folder);
}

kv_model::Design model_design(const char* stem) {
  const auto path = fs::path(KV_CIRCUIT_DATA_DIR).parent_path().parent_path().parent_path() /
                    "kv-model" / "tests" / "data" / "designs" / (std::string(stem) + ".json");
  return kv_schematic::testing::design_from_text(kv_schematic::testing::read_text(path));
}

std::shared_ptr<const kv_library::Library> shared_builtin() {
  static const auto lib =
      std::make_shared<const kv_library::Library>(kv_library::builtin_library());
  return lib;
}

// Design, export, import, design: the same nets as pin sets, the same parts at
// the same places.
TEST(BoardExportTest, DesignExportImportDesignKeepsNetsAndPlacements) {
  std::size_t items = 0;  // a board with tracks, vias, zones and keep-outs among them
  std::size_t arcs = 0;
  for (const char* stem : {"usb_led_board", "can_sensor"}) {
    const kv_board::DesignBundle b =
        kv_board::build_design_bundle(model_design(stem), shared_builtin());
    ASSERT_TRUE(b.board && b.circuit) << stem;
    const fs::path folder = fresh_folder(std::string("board-") + stem);
    KicadExportInput input(b.design, *b.library, *b.circuit);
    input.board = b.board.get();
    auto out = export_kicad_project(input, folder);
    ASSERT_TRUE(out.has_value()) << stem << ": " << out.error();
    const std::string name = out->project_name;
    EXPECT_NE(std::find(out->files.begin(), out->files.end(), name + ".kicad_pcb"),
              out->files.end());
    for (const KicadNote& note : out->notes) {
      EXPECT_FALSE(note.text.starts_with("KiCad's schematic")) << stem << ": " << note.text;
    }
    const std::string board_text = slurp(folder / (name + ".kicad_pcb"));
    EXPECT_TRUE(read_kicad_board(board_text).has_value()) << stem;
    std::set<std::string> seen;
    for (const std::string& file : out->files) {
      for (const std::string& uuid : uuids_of(slurp(folder / file))) {
        EXPECT_TRUE(seen.insert(uuid).second) << stem << ": uuid " << uuid << " twice, in " << file;
      }
    }

    auto imported = import_project_from_kicad(folder, *b.library, nullptr);
    ASSERT_TRUE(imported.has_value()) << stem << ": " << imported.error();
    // KiCad reads the schematic's connections as the board's: pins the circuit
    // leaves unconnected stay apart though the drawing stacks them.
    for (const KicadNote& note : imported->notes) {
      EXPECT_FALSE(note.text.starts_with("the schematic's") ||
                   note.text.starts_with("the board's net") ||
                   note.text.starts_with("the board and the schematic disagree"))
          << stem << ": " << note.text;
    }
    // The parts the import made join the library, as the application adds them.
    auto library = std::make_shared<kv_library::Library>(b.library->clone());
    std::vector<kv_library::LibraryEntry> entries;
    for (const MadePart& part : imported->library_parts) entries.push_back({part.file, part.json});
    kv_library::load_library_entries(*library, entries, kv_library::ItemOrigin::user);
    const kv_board::DesignBundle back = kv_board::build_design_bundle(imported->design, library);
    ASSERT_TRUE(back.circuit) << stem << ": " << back.circuit_failure.value_or("");
    EXPECT_EQ(circuit_pin_sets(*back.circuit), circuit_pin_sets(*b.circuit)) << stem;
    // Every part maps back to its library part, but those the import makes anew.
    std::set<std::string> made;
    for (const MadePart& part : imported->library_parts) made.insert(part.id);
    std::map<std::string, std::string> original;
    for (const auto& c : b.circuit->components) original[c.designator] = c.part;
    std::size_t mapped = 0;
    for (const auto& c : back.circuit->components) {
      if (made.contains(c.part)) continue;
      EXPECT_EQ(c.part, original[c.designator]) << stem << ": " << c.designator;
      ++mapped;
    }
    EXPECT_GT(mapped, 0u) << stem;
    ASSERT_TRUE(back.board) << stem << ": " << back.board_failure.value_or("");
    std::map<std::string, const kv_board::BoardPart*> parts;
    for (const auto& part : back.board->parts) parts[part.designator] = &part;
    for (const auto& part : b.board->parts) {
      auto it = parts.find(part.designator);
      ASSERT_NE(it, parts.end()) << stem << ": " << part.designator;
      EXPECT_LE(std::abs(it->second->position.x - part.position.x), 1) << part.designator;
      EXPECT_LE(std::abs(it->second->position.y - part.position.y), 1) << part.designator;
      EXPECT_EQ(it->second->rotation, part.rotation) << part.designator;
    }
    // Copper items, each as (layer, net, size, points) in nm, rounded to
    // whole micrometres on both sides: the file holds millimetres to 6 digits.
    const auto um = [](kv_geom::Coord v) { return (v + (v >= 0 ? 500 : -500)) / 1000; };
    const auto copper = [&](const kv_board::BuiltBoard& board) {
      std::multiset<std::pair<std::string, std::vector<std::int64_t>>> tracks;
      std::multiset<std::vector<std::int64_t>> vias;
      std::multiset<std::pair<std::string, std::size_t>> zones;
      for (const auto& t : board.tracks) {
        for (const auto& piece : t.pieces) {
          std::vector<std::int64_t> key{t.layer, um(t.width)};
          if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece)) {
            key.insert(key.end(), {um(line->a.x), um(line->a.y), um(line->b.x), um(line->b.y)});
          } else if (const auto* arc = std::get_if<kv_geom::CircularArc>(&piece.piece)) {
            // Ends, centre and the sweep in hundredths of a degree.
            key.insert(key.end(),
                       {um(arc->start.x), um(arc->start.y), um(arc->end.x), um(arc->end.y),
                        um(arc->center.x), um(arc->center.y), std::llround(arc->sweep * 100)});
            ++arcs;
          }
          tracks.insert({board.nets[t.net].name, std::move(key)});
        }
      }
      for (const auto& v : board.vias) {
        vias.insert({um(v.position.x), um(v.position.y), um(v.diameter), um(v.drill)});
      }
      for (const auto& z : board.zones) zones.insert({board.nets[z.net].name, z.layers.size()});
      return std::tuple{tracks, vias, zones, board.keepouts.size()};
    };
    EXPECT_EQ(copper(*back.board), copper(*b.board)) << stem;
    items += b.board->tracks.size() * b.board->vias.size() * b.board->zones.size() *
             b.board->keepouts.size();
    fs::remove_all(folder);
  }
  EXPECT_GT(items, 0u);
  EXPECT_GT(arcs, 0u);
}

}  // namespace

namespace {

// Many sheets: the circuit-heavy design of five sensor nodes.
TEST(ManySheetsExportTest, NetsReadBackAcrossSheets) {
  FixtureDesign d{"circuit-heavy", circuit_heavy_design::design(5), {}};
  d.circuit = kv_circuit::build_circuit(d.design, kv_schematic::testing::builtin());
  const fs::path folder = fresh_folder("many");
  const Exported e = export_into(d, folder, std::string("heavy"));
  std::size_t sheets = 0;
  for (const auto& [file, text] : e.texts) {
    if (!file.ends_with(".kicad_sch")) continue;
    ++sheets;
    auto tree = parse_sexpr(text);
    ASSERT_TRUE(tree.has_value()) << file;
    EXPECT_EQ(schematic_keyword_fault(*tree), "") << file;
  }
  EXPECT_GE(sheets, 4u);
  std::uint64_t budget = 0;
  std::vector<KicadNote> notes;
  auto netlist = read_kicad_netlist(folder / "heavy.kicad_sch", folder, budget, notes);
  ASSERT_TRUE(netlist.has_value()) << netlist.error();
  EXPECT_EQ(netlist_pin_sets(*netlist, d.circuit), circuit_pin_sets(d.circuit));
  for (const KicadNote& note : e.output.notes) {
    EXPECT_FALSE(note.text.starts_with("KiCad's schematic")) << note.text;
    EXPECT_FALSE(note.text.starts_with("the schematic's layout")) << note.text;
  }
  fs::remove_all(folder);
}

}  // namespace

namespace {

TEST(BoardExportTest, AOneLayerBoardSaysItIsTwoInKicad) {
  kv_model::Design design = model_design("usb_led_board");
  design.board->layers = 1;
  design.layout.tracks.clear();
  design.layout.vias.clear();
  design.layout.zones.clear();
  for (auto& [path, placement] : design.layout.place) placement.side = kv_model::Side::top;
  const kv_board::DesignBundle b = kv_board::build_design_bundle(design, shared_builtin());
  ASSERT_TRUE(b.board) << b.board_failure.value_or("");
  ASSERT_EQ(b.board->copper_layers.size(), 1u);
  const fs::path folder = fresh_folder("one-layer");
  KicadExportInput input(b.design, *b.library, *b.circuit);
  input.board = b.board.get();
  auto out = export_kicad_project(input, folder);
  ASSERT_TRUE(out.has_value()) << out.error();
  const auto note = std::find_if(out->notes.begin(), out->notes.end(), [](const KicadNote& n) {
    return n.text.starts_with(
        "KiCad's boards have two copper layers at least, so this board of one");
  });
  EXPECT_NE(note, out->notes.end());
  fs::remove_all(folder);
}

}  // namespace

namespace {

// A via under a part's pad: the export gives the part a footprint of its own
// with its paste in windows; the whole folder reads back and imports with the
// same nets and places.
TEST(BoardExportTest, PasteWindowsOfAPadOverAViaExportAndImport) {
  kv_model::Design design = model_design("usb_led_board");
  const kv_board::DesignBundle plain = kv_board::build_design_bundle(design, shared_builtin());
  ASSERT_TRUE(plain.board) << plain.board_failure.value_or("");
  const kv_board::BuiltBoard& board0 = *plain.board;
  const auto pad = std::find_if(board0.pads.begin(), board0.pads.end(), [&](const auto& p) {
    return p.net && !p.paste.empty() && !p.hole && board0.parts[p.part].placed;
  });
  ASSERT_NE(pad, board0.pads.end());
  const std::string designator = board0.parts[pad->part].designator;
  ASSERT_FALSE(design.layout.vias.empty());
  kv_model::Via via = design.layout.vias.front();
  via.id = "v_in_pad";
  via.net = board0.nets[*pad->net].name;
  via.at = {kv_model::Expr{pad->position.x / 1e6}, kv_model::Expr{pad->position.y / 1e6}};
  design.layout.vias.push_back(via);
  const kv_board::DesignBundle b = kv_board::build_design_bundle(design, shared_builtin());
  ASSERT_TRUE(b.board && b.circuit) << b.board_failure.value_or("");

  const fs::path folder = fresh_folder("paste-windows");
  KicadExportInput input(b.design, *b.library, *b.circuit);
  input.board = b.board.get();
  auto out = export_kicad_project(input, folder);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_NE(std::find_if(out->notes.begin(), out->notes.end(),
                         [&](const KicadNote& n) {
                           return n.text.starts_with("the paste of " + designator + " keeps");
                         }),
            out->notes.end());
  std::size_t windows = 0;
  for (const std::string& file : out->files) {
    if (!file.ends_with(".kicad_mod")) continue;
    auto tree = parse_sexpr(slurp(folder / file));
    ASSERT_TRUE(tree.has_value()) << file;
    auto fp = read_kicad_footprint_node(*tree);
    ASSERT_TRUE(fp.has_value()) << file;
    if (!file.ends_with("_" + designator + ".kicad_mod")) continue;
    for (const KicadPad& p : fp->pads) {
      windows +=
          p.layers == std::vector<std::string>{"F.Paste"} && p.shape == KicadPadShape::Custom;
    }
  }
  EXPECT_GT(windows, 0u) << designator << "'s own footprint has paste windows";
  EXPECT_TRUE(read_kicad_board(slurp(folder / (out->project_name + ".kicad_pcb"))).has_value());

  auto imported = import_project_from_kicad(folder, *b.library, nullptr);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  auto library = std::make_shared<kv_library::Library>(b.library->clone());
  std::vector<kv_library::LibraryEntry> entries;
  for (const MadePart& part : imported->library_parts) entries.push_back({part.file, part.json});
  kv_library::load_library_entries(*library, entries, kv_library::ItemOrigin::user);
  const kv_board::DesignBundle back = kv_board::build_design_bundle(imported->design, library);
  ASSERT_TRUE(back.circuit && back.board) << back.circuit_failure.value_or("");
  EXPECT_EQ(circuit_pin_sets(*back.circuit), circuit_pin_sets(*b.circuit));
  std::size_t vias_back = 0;
  for (const auto& v : back.board->vias) vias_back += v.position == b.board->vias.back().position;
  EXPECT_EQ(vias_back, 1u) << "the via in the pad comes back";
  for (const auto& part : back.board->parts) {
    if (part.designator != designator) continue;
    const auto& before = b.board->parts[pad->part];
    EXPECT_LE(std::abs(part.position.x - before.position.x), 1);
    EXPECT_LE(std::abs(part.position.y - before.position.y), 1);
  }
  fs::remove_all(folder);
}

}  // namespace
