// Input-chosen designs (the schematic generator's fuzz designs: built-in
// blocks and parts, nets by name and by connection, turns, mirrors, every
// paper, names with "/") exported as KiCad projects into one folder of the
// process: the sheet writer, the read-back of the written sheets with KiCad's
// netlist rules and the label repair run whole. Never a crash; the written
// root always reads back; every written sheet parses and holds only KiCad 10's
// schematic words, and no uuid repeats within it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "../components/kv-kicad/tests/schematic_keywords.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-kicad/export/project_folder.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "schematic_designs.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

const fs::path& folder() {
  static const fs::path path = [] {
    const fs::path p =
        fs::temp_directory_path() / ("kv-fuzz-kicad-sheet-" + std::to_string(::getpid()));
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(
          fs::temp_directory_path() / ("kv-fuzz-kicad-sheet-" + std::to_string(::getpid())),
          ignored);
    });
    return p;
  }();
  return path;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = schematic_designs::design_text(data, size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  auto design = kv_model::parse_design(*value);
  if (!design) design = kv_model::read_design(*value);
  if (!design) return 0;
  const kv_circuit::Circuit circuit = kv_circuit::build_circuit(*design, library());
  std::error_code ignored;
  fs::remove_all(folder(), ignored);
  kv_kicad::KicadExportInput input(*design, library(), circuit);
  auto out = kv_kicad::export_kicad_project(input, folder());
  if (!out) {
    if (out.error().starts_with("the schematic written couldn't be read back"))
      fail(out.error() + "\n" + text);
    return 0;  // the generator's own faults are its fuzz target's
  }
  for (const std::string& file : out->files) {
    if (!file.ends_with(".kicad_sch")) continue;
    const std::string sheet = slurp(folder() / file);
    auto tree = kv_kicad::parse_sexpr(sheet);
    if (!tree) fail(file + " doesn't parse: " + tree.error().to_text() + "\n" + text);
    const std::string fault = kv_kicad::testing::schematic_keyword_fault(*tree);
    if (!fault.empty()) fail(file + ": " + fault + "\n" + text);
    std::set<std::string> seen;
    for (std::size_t at = sheet.find("(uuid \""); at != std::string::npos;
         at = sheet.find("(uuid \"", at + 1)) {
      if (!seen.insert(sheet.substr(at + 7, 36)).second) fail(file + ": a uuid twice\n" + text);
    }
  }
  return 0;
}
