#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kv-sim/run.hpp"

namespace {

namespace fs = std::filesystem;
using kv_sim::find_ngspice_in;
using kv_sim::locate_ngspice;
using kv_sim::SimErrorKind;

const std::string kNotFound =
    "Simulation needs ngspice, which Korvane runs as a separate program, and it wasn't found: "
    "reinstall Korvane, or set KORVANE_NGSPICE to an ngspice program.";

// A scratch folder; KORVANE_NGSPICE and PATH as each case sets them, put back after.
class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kv-sim-discovery-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (const char* p = std::getenv("PATH")) path_ = p;
    if (const char* v = std::getenv("KORVANE_NGSPICE")) variable_ = v;
    ::setenv("PATH", (root_ / "nowhere").c_str(), 1);
    ::unsetenv("KORVANE_NGSPICE");
  }
  void TearDown() override {
    if (path_) ::setenv("PATH", path_->c_str(), 1);
    if (variable_) {
      ::setenv("KORVANE_NGSPICE", variable_->c_str(), 1);
    } else {
      ::unsetenv("KORVANE_NGSPICE");
    }
    fs::remove_all(root_);
  }
  fs::path file(const std::string& relative) {
    const fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  fs::path root_;
  std::optional<std::string> path_, variable_;
};

TEST_F(Discovery, FolderTablesSubFolderOrderBeforeNameOrder) {
  file("a/bin/ngspice.exe");
  file("a/Spice64/bin/ngspice_con.exe");
  EXPECT_EQ(find_ngspice_in(root_ / "a"), root_ / "a/bin/ngspice.exe");
  file("b/ngspice");
  file("b/ngspice_con.exe");
  file("b/bin/ngspice_con.exe");
  EXPECT_EQ(find_ngspice_in(root_ / "b"), root_ / "b/ngspice_con.exe");
  file("c/bin/ngspice");
  EXPECT_EQ(find_ngspice_in(root_ / "c"), root_ / "c/bin/ngspice");
  fs::create_directories(root_ / "d/ngspice");  // a folder of that name is no program
  EXPECT_EQ(find_ngspice_in(root_ / "d"), std::nullopt);
}

TEST_F(Discovery, VariableDecidesAlone) {
  const fs::path upper = file("e/NGSPICE.EXE");
  const fs::path console = file("e/ngspice_con.exe");
  const fs::path lone = file("f/ngspice.exe");
  const fs::path other = file("g/spice-tool");
  file("bundled/ngspice");
  const std::vector<fs::path> candidates{root_ / "bundled"};
  struct Case {
    std::string value;
    std::optional<fs::path> program;
  };
  const Case cases[] = {
      {upper.string(), console},         {lone.string(), lone},           {other.string(), other},
      {(root_ / "e").string(), console}, {"", root_ / "bundled/ngspice"},
  };
  for (const Case& c : cases) {
    ::setenv("KORVANE_NGSPICE", c.value.c_str(), 1);
    auto found = locate_ngspice(candidates);
    ASSERT_TRUE(found.has_value()) << c.value;
    EXPECT_EQ(*found, *c.program) << c.value;
  }
  for (const fs::path& bad : {root_ / "g", root_ / "missing"}) {
    ::setenv("KORVANE_NGSPICE", bad.c_str(), 1);
    auto found = locate_ngspice(candidates);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind, SimErrorKind::notFound);
    EXPECT_EQ(kv_sim::sim_error_text(found.error()),
              "KORVANE_NGSPICE points at " + bad.string() + ", which isn't ngspice.");
  }
}

TEST_F(Discovery, CandidatesThenPath) {
  file("h/ngspice_con.exe");
  const fs::path direct = file("i/some-ngspice");
  // A missing candidate is passed over, a folder without ngspice too.
  fs::create_directories(root_ / "empty");
  std::vector<fs::path> candidates{root_ / "missing", root_ / "empty", root_ / "h"};
  EXPECT_EQ(locate_ngspice(candidates), root_ / "h/ngspice_con.exe");
  candidates = {direct, root_ / "h"};
  EXPECT_EQ(locate_ngspice(candidates), direct);
  candidates = {root_ / "empty"};
  auto none = locate_ngspice(candidates);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(kv_sim::sim_error_text(none.error()), kNotFound);
  // After the candidates, an executable ngspice on PATH.
  file("path2/ngspice");
  ::setenv("PATH", ((root_ / "path1").string() + ":" + (root_ / "path2").string()).c_str(), 1);
  EXPECT_EQ(locate_ngspice(candidates), root_ / "path2/ngspice");
}

}  // namespace
