#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixture.hpp"
#include "kv-firmware/project.hpp"
#include "kv-firmware/stm32.hpp"
#include "stm32_fixtures.hpp"

namespace kv_firmware {
namespace {

namespace fs = std::filesystem;

CanBrief default_brief() {
  CanBrief b;
  b.rate = 500'000;
  b.note = "the brief names no CAN bit rate, so the starter takes the most common, 500 kbit/s";
  return b;
}

// What the writers make of a board so far: the project's files, main.c's clock
// and GPIO set-up, the read-me's build sections and the plan's notes.
std::vector<GeneratedFile> outputs(const PinMap& map, const CanBrief& brief) {
  auto plan = build_stm32_plan(map, "Test board", "test_board", brief, false);
  EXPECT_TRUE(plan);
  if (!plan) return {};
  auto files = write_stm32_project_files(*plan);
  EXPECT_TRUE(files);
  std::vector<GeneratedFile> out = files ? *files : std::vector<GeneratedFile>{};
  std::string main;
  write_stm32_clock_config(*plan, main);
  write_stm32_gpio_init(*plan, main);
  out.push_back({"main-setup.c", main});
  std::string readme;
  write_stm32_readme_build(*plan, readme);
  out.push_back({"README-build.md", readme});
  std::string notes;
  for (const auto& n : plan->notes) notes += "- " + n + "\n";
  out.push_back({"notes.md", notes.empty() ? "(none)\n" : notes});
  return out;
}

void expect_folder(const std::string& name, const std::vector<GeneratedFile>& files) {
  const fs::path root = fs::path(KV_TEST_DATA_DIR) / "stm32" / name;
  std::string listing;
  for (const auto& f : files) listing += f.path + "\n";
  if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
    fs::remove_all(root);
    for (const auto& f : files) {
      fs::create_directories((root / f.path).parent_path());
      std::ofstream(root / f.path, std::ios::binary) << f.contents;
    }
    std::ofstream(root / "FILES", std::ios::binary) << listing;
    return;
  }
  EXPECT_EQ(listing, fixture::read_text(root / "FILES")) << name;
  for (const auto& f : files) {
    EXPECT_EQ(f.contents, fixture::read_text(root / f.path)) << name << ": " << f.path;
  }
}

TEST(Stm32Project, GoldenBoards) {
  const auto brief = default_brief();
  for (const auto& b : stm32_fixture::BOARDS) {
    const auto map = b.make();
    expect_folder(b.name, outputs(map, brief));
  }
}

}  // namespace
}  // namespace kv_firmware
