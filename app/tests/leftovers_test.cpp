// What killed saves leave beside projects: removed at start-up, and nothing else is.
#include "store/leftovers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "korvane_program.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using korvane::testing::TempDir;

namespace {

constexpr const char* PROJECT = "0b5c8f0e-6a9d-4c1b-8f3e-2d7a9c4b1e60";
constexpr const char* REVISION = "7e2d4a91-3c5b-4f8e-9a1d-6b0c2e5f8a37";

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// A store with leftovers of every kind and, beside them, things of similar names or in
// other places that must stay.
struct LeftoversFixture {
  TempDir dir;
  fs::path root = dir.path() / "projects";
  fs::path project = root / PROJECT;
  fs::path revisions = project / "revisions";
  std::vector<fs::path> leftovers, kept;

  LeftoversFixture() {
    fs::create_directories(revisions / REVISION);
    touch(project / "project.json");
    touch(revisions / REVISION / "design.json");
    leftovers = {
        project / ".tmpAb12Cd",               // project.json's replacement
        revisions / REVISION / ".tmpZZ9900",  // a report, board or thumbnail
        project / "library" / ".tmpq1w2e3",   // a library snapshot
        revisions / ".building-x7Y8z9",       // a whole revision, with its files
    };
    for (std::size_t i = 0; i < 3; ++i) touch(leftovers[i]);
    touch(leftovers[3] / "design.json");
    touch(leftovers[3] / ".tmpAAAAAA");
    kept = {
        project / ".tmp",                             // no suffix
        project / ".tmpabc12",                        // five characters
        project / ".tmpabc1234",                      // seven characters
        project / ".tmpab-12c",                       // not letters and digits
        project / "notes.tmp",                        // another form of name
        project / ".building-abc123",                 // a building name outside revisions
        project / "assets" / ".tmpAb12Cd",            // a folder saves do not write in
        root / ".tmpAb12Cd",                          // beside the project folders
        root / "not-a-project" / ".tmpAb12Cd",        // a folder that names no project
        revisions / "not-a-revision" / ".tmpAb12Cd",  // a folder that names no revision
        revisions / ".building-abc12",                // five characters
        dir.path() / ".tmpAb12Cd",                    // the data folder itself
        dir.path() / "outside" / "keep.txt",          // reached only through links
    };
    for (const fs::path& p : kept) touch(p);
    // A building name that is a file, and links of leftover names: the links go, never
    // what they point to.
    touch(revisions / ".building-FILE00");
    kept.push_back(revisions / ".building-FILE00");
    fs::create_directory_symlink(dir.path() / "outside", revisions / ".building-LINK00");
    fs::create_symlink(dir.path() / "outside" / "keep.txt", project / ".tmpLINK00");
    fs::create_directory_symlink(dir.path() / "outside",
                                 root / "1b5c8f0e-6a9d-4c1b-8f3e-2d7a9c4b1e60");
    touch(dir.path() / "outside" / ".tmpAb12Cd");
    kept.push_back(dir.path() / "outside" / ".tmpAb12Cd");
  }
  void expect_swept() const {
    for (const fs::path& p : leftovers) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_TRUE(fs::is_symlink(revisions / ".building-LINK00"));
    EXPECT_TRUE(fs::is_symlink(project / ".tmpLINK00"));
    EXPECT_TRUE(fs::exists(project / "project.json"));
    EXPECT_TRUE(fs::exists(revisions / REVISION / "design.json"));
  }
};

TEST(Leftovers, NamesOfTemporaryFilesAndBuildingFolders) {
  EXPECT_TRUE(korvane::is_temporary_file_name(".tmpAb12Cd"));
  EXPECT_FALSE(korvane::is_temporary_file_name(".tmpAb12C"));
  EXPECT_FALSE(korvane::is_temporary_file_name("x.tmpAb12Cd"));
  EXPECT_TRUE(korvane::is_building_folder_name(".building-Ab12Cd"));
  EXPECT_FALSE(korvane::is_building_folder_name(".building-Ab12Cd0"));
  EXPECT_FALSE(korvane::is_building_folder_name(".building-Ab.2Cd"));
}

TEST(Leftovers, OnlyLeftoversOfSavesAreRemoved) {
  LeftoversFixture f;
  const auto removed = korvane::remove_save_leftovers(f.root);
  EXPECT_EQ(removed.files, 3u);
  EXPECT_EQ(removed.folders, 1u);
  f.expect_swept();
  // A second pass finds nothing more.
  const auto again = korvane::remove_save_leftovers(f.root);
  EXPECT_EQ(again.files + again.folders, 0u);
}

TEST(Leftovers, TheProgramRemovesThemAtStartUp) {
  LeftoversFixture f;
  auto k = korvane::testing::Korvane::start_on(f.dir.path());
  ASSERT_TRUE(k.serving()) << k.first_line;
  f.expect_swept();
}

}  // namespace
