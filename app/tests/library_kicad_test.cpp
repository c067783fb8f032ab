// The holder of KiCad's libraries: the index file's path, the statuses and the
// installation lookup.
#include "library/kicad.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kicad_index_fixture.hpp"
#include "kv-json/sink.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;

std::string library_kicad_text(const kv_json::Value& v) {
  return kv_json::to_compact(v);
}

TEST(KicadIndexPath, OnlyARegularFileCounts) {
  korvane::testing::TempDir dir;
  EXPECT_EQ(kicad_index_path(std::nullopt), std::nullopt);
  EXPECT_EQ(kicad_index_path(dir.path()), std::nullopt);
  fs::create_directories(dir.path() / "folder" / "resources" / "kicad-index.bin");
  EXPECT_EQ(kicad_index_path(dir.path() / "folder"), std::nullopt);
  fs::create_directories(dir.path() / "linked" / "resources");
  fs::create_directory_symlink(dir.path() / "folder" / "resources" / "kicad-index.bin",
                               dir.path() / "linked" / "resources" / "kicad-index.bin");
  EXPECT_EQ(kicad_index_path(dir.path() / "linked"), std::nullopt);
  fs::create_directories(dir.path() / "file" / "resources");
  std::ofstream(dir.path() / "file" / "resources" / "kicad-index.bin") << "x";
  EXPECT_EQ(kicad_index_path(dir.path() / "file"),
            dir.path() / "file" / "resources" / "kicad-index.bin");
}

TEST(KicadLibraries, StatusByStateOfTheIndex) {
  KicadLibraries none;
  const std::string not_in_build =
      R"({"available":false,"loading":false,"symbols":0,"footprints":0,)"
      R"("problem":"This build of Korvane doesn't include KiCad's libraries."})";
  EXPECT_EQ(library_kicad_text(none.index_status()), not_in_build);
  none.open_index();
  EXPECT_EQ(library_kicad_text(none.index_status()), not_in_build);
  EXPECT_EQ(none.index(), nullptr);
  EXPECT_EQ(none.license(), "CC-BY-SA-4.0");

  korvane::testing::TempDir dir;
  KicadLibraries opening(dir.path() / "kicad-index.bin");
  EXPECT_EQ(library_kicad_text(opening.index_status()),
            R"({"available":false,"loading":true,"symbols":0,"footprints":0,)"
            R"("problem":"KiCad's libraries are still opening; try again in a moment."})");
  opening.open_index();  // the file is missing: the opening fails and stays failed
  const std::string failed = opening.unavailable_message();
  EXPECT_TRUE(failed.starts_with("Korvane couldn't open KiCad's libraries: ")) << failed;
  EXPECT_EQ(opening.index_status().find("loading")->as_bool(), false);
  opening.set_index(kv_kicad::KicadIndex{});
  EXPECT_EQ(opening.unavailable_message(), failed);
}

TEST(KicadLibraries, OpenIndexShowsTheManifest) {
  auto kicad = korvane::testing::kicad_with_index();
  if (!kicad) GTEST_SKIP() << "this build has no KiCad index";
  ASSERT_NE(kicad->index(), nullptr) << kicad->unavailable_message();
  EXPECT_EQ(kicad->unavailable_message(), "");
  const kv_json::Value status = kicad->index_status();
  std::vector<std::string> keys;
  for (const auto& m : status.object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"available", "loading", "version", "symbols",
                                            "footprints", "license", "licenseException",
                                            "attribution"}));
  EXPECT_EQ(status.find("symbols")->as_u64(), kicad->index()->info.symbols);
  EXPECT_EQ(kicad->license(), kicad->index()->info.license);
}

TEST(KicadLibraries, InstallationIsLookedUpOnceUntilForgotten) {
  int lookups = 0;
  std::optional<kv_kicad::KicadInstall> found;
  KicadLibraries kicad(std::nullopt, [&] {
    ++lookups;
    return found;
  });
  EXPECT_EQ(library_kicad_text(kicad.installation_status()), R"({"found":false})");
  kv_kicad::KicadInstall install;
  install.version = "9.0.2";
  install.cli = "/opt/kicad/bin/kicad-cli";
  found = install;
  EXPECT_EQ(library_kicad_text(kicad.installation_status()), R"({"found":false})");
  EXPECT_EQ(lookups, 1);
  kicad.forget_installation();
  EXPECT_EQ(library_kicad_text(kicad.installation_status()),
            R"({"found":true,"version":"9.0.2","cli":"/opt/kicad/bin/kicad-cli"})");
  EXPECT_EQ(lookups, 2);
}

}  // namespace
