// KiCad's demo projects imported end to end from copies in a temporary
// folder, and small hand-made projects for the driver's own rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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

const kv_library::Library& library() {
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
    auto result = import_project_from_kicad(chosen, library(), index_or_none());
    std::cout << "== " << pro.parent_path().filename().string() << "/" << pro.filename().string()
              << ": " << (result ? "imported" : "error: " + result.error()) << "\n";
    if (result) {
      ++imported;
      std::cout << "   " << result->design.parts.size() << " parts, " << result->design.nets.size()
                << " nets, " << result->files.size() << " files\n";
      for (const KicadNote& n : result->notes) {
        std::cout << "   " << (n.level ? "W " : "I ") << n.text << "\n";
      }
      // KiCad's own connectivity agrees (but for the video demo's bus
      // wires, which tie differently named members by position).
      const bool disagree = std::ranges::any_of(result->notes, [](const KicadNote& n) {
        return n.text.starts_with("the board and the schematic disagree");
      });
      EXPECT_EQ(disagree, pro.filename() == "video.kicad_pro");
      // The same project imported twice gives the same design and notes.
      auto again = import_project_from_kicad(chosen, library(), index_or_none());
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
