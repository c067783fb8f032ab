// Whole exports of the circuit fixtures: every file reads back with our own
// readers, the schematic's nets read back as KiCad forms them equal the
// circuit's, exports repeat byte for byte, every uuid is unique, and the
// written sheets hold only KiCad 10's words.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "export_sheet_fixture.hpp"
#include "kv-json/parse.hpp"
#include "kv-kicad/footprint/footprint.hpp"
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

Exported export_into(const FixtureDesign& d, const fs::path& folder, std::optional<std::string> name = {}) {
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

const Case CASES[] = {{"samples", "usb-c-night-light"}, {"samples", "can-node"},
                      {"samples", "rp2040-dev-board"}, {"cores", "attiny85-core"},
                      {"boards", "i2c-breakout"},      {"designs", "blocks_heavy"}};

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
    for (const std::string& u : uuids_of(text)) EXPECT_FALSE(before.contains(u)) << file << " keeps " << u;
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
