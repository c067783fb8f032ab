#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "kv-kicad/import/library_import.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-library/part.hpp"

namespace kv_kicad {

inline void PrintTo(const SkippedItem& s, std::ostream* os) { *os << "{" << s.item << " | " << s.reason << "}"; }

namespace {

namespace fs = std::filesystem;

const fs::path SYMBOLS = "/usr/share/kicad/symbols";
const fs::path LIBRARY_IMPORT_FOOTPRINTS = "/usr/share/kicad/footprints";

class LibraryImportNoInterfaces final : public kv_library::InterfaceLookup {
 public:
  const kv_library::InterfaceType* interface(std::string_view) const override { return nullptr; }
};

const KicadIndex* debian_index() {
#ifdef KV_KICAD_INDEX_FILE
  static const std::optional<KicadIndex> index = []() -> std::optional<KicadIndex> {
    auto i = load_kicad_index(KV_KICAD_INDEX_FILE);
    if (!i) return std::nullopt;
    return std::move(*i);
  }();
  return index ? &*index : nullptr;
#else
  return nullptr;
#endif
}

class LibraryImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(SYMBOLS / "Device.kicad_sym") || !fs::exists(LIBRARY_IMPORT_FOOTPRINTS / "Resistor_SMD.pretty")) {
      GTEST_SKIP() << "Debian's KiCad libraries aren't installed";
    }
    dir_ = fs::temp_directory_path() /
           ("kv-kicad-import-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // KiCad's own model folder, with one model of the footprints used here.
    fs::create_directories(dir_ / "3d/Package_TO_SOT_SMD.3dshapes");
    std::ofstream(dir_ / "3d/Package_TO_SOT_SMD.3dshapes/SOT-223.wrl") << "#VRML V2.0 utf8\n";
    ::setenv("KICAD6_3DMODEL_DIR", (dir_ / "3d").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KICAD6_3DMODEL_DIR");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A Debian library copied as the user's own.
  fs::path copy(const fs::path& from, const std::string& name) {
    const fs::path to = dir_ / "user" / name;
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
    return to;
  }

  LibraryImport run(const std::vector<fs::path>& paths, const KicadIndex* index) {
    auto result = import_kicad_libraries(paths, lookup_, index);
    EXPECT_TRUE(result) << result.error();
    if (!result) return {};
    if (std::getenv("KV_SHOW_IMPORT")) {
      std::cout << result->notes.back().text << "\n";
      std::map<std::string, int> reasons;
      for (const auto& s : result->skipped) ++reasons[s.reason.substr(0, 60)];
      for (const auto& [r, n] : reasons) std::cout << "  " << n << " x " << r << "\n";
    }
    // Every part reads back and passes the library's check.
    for (const ImportedPart& p : result->parts) {
      auto part = kv_library::parse_part_json(p.json);
      EXPECT_TRUE(part) << p.id;
      if (!part) continue;
      EXPECT_EQ(part->id, p.id);
      auto checked = kv_library::check_part(*part, lookup_);
      EXPECT_TRUE(checked) << p.id << ": " << checked.error();
      EXPECT_EQ(p.file, "parts/" + p.id + ".json");
    }
    return std::move(*result);
  }

  static const ImportedPart* part_of(const LibraryImport& r, std::string_view source) {
    for (const auto& p : r.parts) {
      if (p.source == source) return &p;
    }
    return nullptr;
  }

  LibraryImportNoInterfaces lookup_;
  fs::path dir_;
};

TEST_F(LibraryImportTest, RegulatorsTakeTheImportedFootprint) {
  const fs::path symbols = copy(SYMBOLS / "Regulator_Linear.kicad_sym", "Regulator_Linear.kicad_sym");
  const fs::path footprints = copy(LIBRARY_IMPORT_FOOTPRINTS / "Package_TO_SOT_SMD.pretty", "Package_TO_SOT_SMD.pretty");
  const LibraryImport with = run({symbols, footprints}, debian_index());
  const ImportedPart* ams = part_of(with, "Regulator_Linear:AMS1117-3.3");
  ASSERT_NE(ams, nullptr);
  EXPECT_NE(ams->json.find("and Package_TO_SOT_SMD.pretty/SOT-223-3_TabPin2.kicad_mod"),
            std::string::npos);
  // Its model is kept, under a name of the model's own.
  EXPECT_NE(ams->json.find("\"models/sot-223-"), std::string::npos);
  ASSERT_FALSE(with.models.empty());
  EXPECT_TRUE(with.models[0].first.starts_with("models/sot-223-"));
  EXPECT_TRUE(std::is_sorted(with.models.begin(), with.models.end()));
  // The footprint a symbol took makes no part of its own.
  EXPECT_EQ(part_of(with, "Package_TO_SOT_SMD:SOT-223-3_TabPin2"), nullptr);
  EXPECT_TRUE(std::any_of(with.parts.begin(), with.parts.end(), [](const ImportedPart& p) {
    return p.source.starts_with("Package_TO_SOT_SMD:");
  }));
  ASSERT_FALSE(with.notes.empty());
  EXPECT_EQ(with.notes.back().level, NOTE_WARNING);
  EXPECT_TRUE(with.notes.back().text.find(" parts: ") != std::string::npos) << with.notes.back().text;
  if (debian_index() != nullptr) {
    EXPECT_EQ(ams->verification, kv_library::Verification::kicad);
    EXPECT_NE(ams->json.find("From KiCad's libraries, CC-BY-SA-4.0"), std::string::npos);
  }
  EXPECT_TRUE(std::is_sorted(with.parts.begin(), with.parts.end(),
                             [](auto& a, auto& b) { return a.id < b.id; }));

  // Alone, the symbols take KiCad's footprints from the index, with no models.
  if (debian_index() == nullptr) return;
  const LibraryImport alone = run({symbols}, debian_index());
  const ImportedPart* own = part_of(alone, "Regulator_Linear:AMS1117-3.3");
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own->json.find("and KiCad's footprint libraries"), std::string::npos);
  EXPECT_TRUE(alone.models.empty());
}

TEST_F(LibraryImportTest, FiltersChooseAmongImportedFootprints) {
  const fs::path symbols = copy(SYMBOLS / "Device.kicad_sym", "Device.kicad_sym");
  const fs::path footprints = copy(LIBRARY_IMPORT_FOOTPRINTS / "Resistor_SMD.pretty", "Resistor_SMD.pretty");
  const LibraryImport r = run({symbols, footprints}, nullptr);
  const ImportedPart* resistor = part_of(r, "Device:R");
  ASSERT_NE(resistor, nullptr);
  // R_* in key order: the first file of Resistor_SMD.pretty whose pads cover 1 and 2.
  const auto files = list_library_files(footprints, "kicad_mod");
  ASSERT_FALSE(files.empty());
  EXPECT_NE(resistor->json.find("Resistor_SMD.pretty/" + files.front().filename().string()),
            std::string::npos);
  EXPECT_EQ(resistor->verification, kv_library::Verification::user);  // no index
  // Device's capacitors find nothing among resistor footprints.
  bool capacitor_skipped = false;
  for (const auto& s : r.skipped) {
    if (s.item == "Device:C") {
      capacitor_skipped = true;
      EXPECT_EQ(s.reason, "it names no footprint and its filters match none of the imported ones");
    }
  }
  EXPECT_TRUE(capacitor_skipped);
}

TEST_F(LibraryImportTest, ConnectorsByFiltersAndPadCounts) {
  const fs::path symbols = copy(SYMBOLS / "Connector_Generic.kicad_sym", "Connector_Generic.kicad_sym");
  const fs::path headers =
      copy(LIBRARY_IMPORT_FOOTPRINTS / "Connector_PinHeader_2.54mm.pretty", "Connector_PinHeader_2.54mm.pretty");
  const LibraryImport r = run({symbols, headers}, debian_index());
  for (const char* pins : {"02", "04", "10"}) {
    const ImportedPart* conn = part_of(r, std::string("Connector_Generic:Conn_01x") + pins);
    ASSERT_NE(conn, nullptr) << pins;
    // The first pin header in key order with as many pads.
    EXPECT_NE(conn->json.find(std::string("Connector_PinHeader_2.54mm.pretty/PinHeader_1x") + pins +
                              "_P2.54mm_Horizontal.kicad_mod"),
              std::string::npos)
        << pins;
    if (debian_index() != nullptr) {
      EXPECT_EQ(conn->verification, kv_library::Verification::kicad);
    }
  }
  // Parts are prepared, checked and written side by side: one thread gives the
  // same parts, files, models, skipped items and notes.
  LibraryImport alone;
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    alone = run({symbols, headers}, debian_index());
  }
  EXPECT_EQ(alone.parts, r.parts);
  EXPECT_EQ(alone.models, r.models);
  EXPECT_EQ(alone.skipped, r.skipped);
  EXPECT_EQ(alone.notes, r.notes);
}

TEST_F(LibraryImportTest, FootprintsWithoutSymbols) {
  const fs::path holes = copy(LIBRARY_IMPORT_FOOTPRINTS / "MountingHole.pretty", "MountingHole.pretty");
  const fs::path headers =
      copy(LIBRARY_IMPORT_FOOTPRINTS / "Connector_PinHeader_2.54mm.pretty", "Connector_PinHeader_2.54mm.pretty");
  const LibraryImport r = run({holes, headers}, debian_index());
  const auto reference_of = [&](std::string_view source) -> std::string {
    const ImportedPart* p = part_of(r, source);
    if (p == nullptr) return "<none>";
    return kv_library::parse_part_json(p->json)->reference;
  };
  EXPECT_EQ(reference_of("MountingHole:MountingHole_3.2mm_M3"), "H");
  EXPECT_EQ(reference_of("Connector_PinHeader_2.54mm:PinHeader_1x02_P2.54mm_Vertical"), "J");
  EXPECT_GT(r.parts.size(), 200u);
  if (debian_index() != nullptr) {
    EXPECT_EQ(part_of(r, "MountingHole:MountingHole_3.2mm_M3")->verification,
              kv_library::Verification::kicad);
  }
}

TEST_F(LibraryImportTest, PathsThatYieldNothing) {
  const std::vector<fs::path> paths = {dir_ / "missing.kicad_sym"};
  const auto r = import_kicad_libraries(paths, lookup_, nullptr);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->parts.empty());
  EXPECT_EQ(r->skipped, (std::vector<SkippedItem>{{"missing.kicad_sym", "doesn't exist"}}));
  ASSERT_EQ(r->notes.size(), 1u);
  EXPECT_EQ(r->notes[0].text, "0 parts: 0 from symbols, 0 from footprints no symbol uses; 1 skipped");
}

std::string pin_text(int number) {
  return "(pin passive line (at 0 " + std::to_string(3.81 - 2.54 * number) +
         " 0) (length 1.27) (name \"~\" (effects (font (size 1.27 1.27)))) (number \"" +
         std::to_string(number) + "\" (effects (font (size 1.27 1.27)))))";
}

std::string symbol_text(const std::string& name, int pins, const std::string& footprint = "") {
  std::string out = "(symbol \"" + name + "\" (in_bom yes) (on_board yes)"
                    " (property \"Reference\" \"R\" (id 0) (at 0 0 0) (effects (font (size 1.27 1.27))))"
                    " (property \"Value\" \"" + name + "\" (id 1) (at 0 0 0) (effects (font (size 1.27 1.27))))"
                    " (property \"Footprint\" \"" + footprint + "\" (id 2) (at 0 0 0) (effects (font (size 1.27 1.27))))"
                    " (property \"ki_fp_filters\" \"R_*\" (id 3) (at 0 0 0) (effects (font (size 1.27 1.27))))"
                    " (symbol \"" + name + "_0_1\" (rectangle (start -1 2) (end 1 -2) (stroke (width 0) (type default) (color 0 0 0 0)) (fill (type none))))"
                    " (symbol \"" + name + "_1_1\"";
  for (int i = 1; i <= pins; ++i) out += " " + pin_text(i);
  return out + "))";
}

std::string footprint_text(const std::string& name, int pads) {
  std::string out = "(footprint \"" + name + "\" (version 20211014) (generator pcbnew) (layer \"F.Cu\") (attr smd)"
                    " (fp_text reference \"REF**\" (at 0 -1.5) (layer \"F.SilkS\") (effects (font (size 1 1) (thickness 0.15))))"
                    " (fp_text value \"" + name + "\" (at 0 1.5) (layer \"F.Fab\") (effects (font (size 1 1) (thickness 0.15))))"
                    " (fp_rect (start -1.5 -0.8) (end 1.5 0.8) (layer \"F.CrtYd\") (width 0.05) (fill none))";
  for (int i = 1; i <= pads; ++i) {
    out += " (pad \"" + std::to_string(i) + "\" smd rect (at " + std::to_string(-1.65 + 1.1 * i) +
           " 0) (size 0.8 0.9) (layers \"F.Cu\" \"F.Paste\" \"F.Mask\"))";
  }
  return out + ")";
}

TEST_F(LibraryImportTest, SmallLibraries) {
  const auto write = [&](const fs::path& relative, const std::string& text) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative) << text;
    return dir_ / relative;
  };
  const std::string head = "(kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor) ";
  write("a/Lib.kicad_sym", head + symbol_text("R2", 2) + symbol_text("R3", 3) +
                               symbol_text("Named", 2, "Fp:R_0603") +
                               symbol_text("Gone", 3, "Fp:R_9999") + ")");
  write("b/lib.kicad_sym", head + symbol_text("R2", 2) + ")");
  write("a/Fp.pretty/R_0603.kicad_mod", footprint_text("R_0603", 2));
  write("a/Fp.pretty/Q_Other.kicad_mod", footprint_text("Q_Other", 3));
  const LibraryImport r = run({dir_ / "a/Lib.kicad_sym", dir_ / "b/lib.kicad_sym", dir_ / "a/Fp.pretty"},
                              nullptr);
  std::vector<std::string> ids;
  for (const auto& p : r.parts) ids.push_back(p.id + " " + p.source);
  std::sort(ids.begin(), ids.end());
  // Lib:R2 and lib:R2 share an id: the second gets a suffix; R3's three pins
  // aren't covered by R_0603's two pads; R_0603 taken, Q_Other left alone.
  ASSERT_EQ(ids.size(), 4u) << ::testing::PrintToString(r.skipped);
  EXPECT_EQ(ids[0], "fp.q_other Fp:Q_Other");
  EXPECT_EQ(ids[1], "lib.named Lib:Named");
  EXPECT_EQ(ids[2], "lib.r2 Lib:R2");
  EXPECT_TRUE(ids[3].starts_with("lib.r2-")) << ids[3];
  EXPECT_TRUE(ids[3].ends_with(" lib:R2")) << ids[3];
  const std::vector<SkippedItem> want = {
      {"Lib:R3", "it names no footprint and its filters match none of the imported ones"},
      {"Lib:Gone", "its footprint Fp:R_9999 isn't among the imported libraries or KiCad's"},
  };
  EXPECT_EQ(r.skipped, want);
  EXPECT_EQ(r.notes.back().text, "4 parts: 3 from symbols, 1 from footprints no symbol uses; 2 skipped");
}

// Sparse files: their size counts, their disk space doesn't.
TEST_F(LibraryImportTest, FileAndTotalSizeLimits) {
  const auto sized = [&](const fs::path& relative, std::uint64_t size) {
    const fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    { std::ofstream(p, std::ios::binary).put(' '); }
    fs::resize_file(p, size);
    return p;
  };
  const std::uint64_t cap = LIBRARY_FILE_MAX_BYTES;
  ASSERT_EQ(cap, 256ull * 1'048'576);
  const auto reason_of = [](const LibraryImport& r, std::string_view item) -> std::string {
    for (const auto& s : r.skipped) {
      if (s.item == item) return s.reason;
    }
    return "<not skipped>";
  };
  // A file at the limit is read (and then fails as a footprint); one byte
  // more isn't read.
  sized("one/Fp.pretty/At.kicad_mod", cap);
  sized("one/Fp.pretty/Over.kicad_mod", cap + 1);
  sized("one/Over.kicad_sym", cap + 1);
  const auto one = import_kicad_libraries(
      std::vector<fs::path>{dir_ / "one/Fp.pretty", dir_ / "one/Over.kicad_sym"}, lookup_, nullptr);
  ASSERT_TRUE(one) << one.error();
  const std::string at = reason_of(*one, "Fp:At");
  EXPECT_TRUE(at.starts_with("At.kicad_mod: ")) << at;
  EXPECT_EQ(reason_of(*one, "Fp:Over"), "Over.kicad_mod is 256.0 MB; files over 256 MB aren't read");
  EXPECT_EQ(reason_of(*one, "Over.kicad_sym"), "Over.kicad_sym is 256.0 MB; files over 256 MB aren't read");

  // Two files at the limit make exactly the total; one byte more is refused.
  sized("two/Fp.pretty/A.kicad_mod", cap);
  sized("two/Fp.pretty/B.kicad_mod", cap);
  sized("two/Lib.kicad_sym", 1);
  const auto two = import_kicad_libraries(
      std::vector<fs::path>{dir_ / "two/Fp.pretty", dir_ / "two/Lib.kicad_sym"}, lookup_, nullptr);
  ASSERT_TRUE(two) << two.error();
  EXPECT_TRUE(reason_of(*two, "Fp:A").starts_with("A.kicad_mod: ")) << reason_of(*two, "Fp:A");
  EXPECT_TRUE(reason_of(*two, "Fp:B").starts_with("B.kicad_mod: ")) << reason_of(*two, "Fp:B");
  EXPECT_EQ(reason_of(*two, "Lib.kicad_sym"), "the files are over 512 MB together");
}

}  // namespace
}  // namespace kv_kicad
