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

// The whole "stm32cube/" folder of a board.
std::vector<GeneratedFile> outputs(const PinMap& map, const CanBrief& brief) {
  auto files = write_stm32_folder(map, "Test board", "test_board", brief);
  EXPECT_TRUE(files);
  return files ? *files : std::vector<GeneratedFile>{};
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
