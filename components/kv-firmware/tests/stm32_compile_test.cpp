// The generated STM32 sources through Debian's Arm GNU toolchain, against
// stand-in HAL and TinyUSB headers written from their documented APIs, and
// the linker script against the part's memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kv-firmware/project.hpp"
#include "kv-firmware/stm32.hpp"
#include "stm32_fixtures.hpp"

namespace kv_firmware {
namespace {

namespace fs = std::filesystem;

const fs::path STUBS = fs::path(KV_TEST_DATA_DIR) / "stm32-stub";
// U8g2's U8x8 header as the Pico starter's tests stand it in.
const fs::path U8X8_STUB = fs::path(KV_TEST_DATA_DIR) / "pico-stub";

bool have_arm_gcc() {
  return std::system("command -v arm-none-eabi-gcc >/dev/null 2>&1") == 0;
}

int run(const std::string& command, const fs::path& log) {
  return std::system((command + " >'" + log.string() + "' 2>&1").c_str());
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / ("kv-stm32-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string flags(Stm32Family family) {
  switch (family) {
    case Stm32Family::G4:
      return "-mcpu=cortex-m4 -mfpu=fpv4-sp-d16 -mfloat-abi=hard -mthumb";
    case Stm32Family::G0:
      return "-mcpu=cortex-m0plus -mthumb";
    case Stm32Family::F1:
      break;
  }
  return "-mcpu=cortex-m3 -mthumb";
}

CanBrief brief() {
  CanBrief b;
  b.note = "the brief names no CAN bit rate";
  return b;
}

// ST's module headers, empty: the configuration header includes them by name.
void module_headers(const fs::path& dir, Stm32Family family) {
  for (const char* m : {"adc", "can", "cortex", "dma", "exti", "fdcan", "flash", "gpio", "i2c",
                        "pwr", "rcc", "spi", "uart"}) {
    write(dir / (std::string(hal_prefix(family)) + "_hal_" + m + ".h"), "#pragma once\n");
  }
}

// The folder's files, with ST's module headers beside them.
fs::path write_sources(const PinMap& map, const Stm32Plan& plan, const std::string& name) {
  const auto dir = scratch(name);
  auto files = write_stm32_folder(map, plan.board_name, plan.project_name, brief());
  EXPECT_TRUE(files);
  for (const auto& f : *files) write(dir / f.path, f.contents);
  module_headers(dir / "src", plan.family);
  return dir;
}

int compile(const Stm32Plan& plan, const fs::path& dir, const std::string& source) {
  const std::string cc = "arm-none-eabi-gcc " + flags(plan.family) +
                         " -std=c11 -Wall -Wextra -Werror -c -o /dev/null -I'" +
                         (dir / "src").string() + "' -I'" + STUBS.string() + "' -I'" + U8X8_STUB.string() + "' ";
  return run(cc + "'" + (dir / "src" / source).string() + "'", dir / (source + ".log"));
}

TEST(Stm32Compile, SourcesWithArmGcc) {
  if (!have_arm_gcc()) GTEST_SKIP() << "arm-none-eabi-gcc isn't installed (gcc-arm-none-eabi, "
                                       "libnewlib-arm-none-eabi)";
  const auto b = brief();
  for (const auto& board : stm32_fixture::BOARDS) {
    const auto map = board.make();
    auto plan = build_stm32_plan(map, "Probe \"board\" ?\?/ */", "probe", b, false);
    ASSERT_TRUE(plan) << board.name;
    const auto dir = write_sources(map, *plan, board.name);
    std::vector<std::string> sources{"main.c"};
    if (plan->usb) sources.emplace_back("usb_descriptors.c");
    if (plan->mcp2515) sources.emplace_back("mcp2515.c");
    if (plan->mcp2518fd) sources.emplace_back("mcp2518fd.c");
    for (const auto& s : sources) {
      EXPECT_EQ(compile(*plan, dir, s), 0)
          << board.name << ": " << s << "\n"
          << read(dir / (s + ".log"));
    }
  }
}

// A broken copy: an STM32G0 field in an STM32F1 clock set-up doesn't compile.
TEST(Stm32Compile, StubsRejectAnotherFamilysFields) {
  if (!have_arm_gcc()) GTEST_SKIP() << "arm-none-eabi-gcc isn't installed";
  const auto map = stm32_fixture::f103_can();
  const auto b = brief();
  auto plan = build_stm32_plan(map, "Probe", "probe", b, false);
  ASSERT_TRUE(plan);
  const auto dir = write_sources(map, *plan, "broken");
  std::string main = read(dir / "src/main.c");
  const auto at = main.find("    osc.HSIState = RCC_HSI_ON;\n");
  ASSERT_NE(at, std::string::npos);
  main.insert(at, "    osc.HSIDiv = RCC_HSI_DIV1;\n");
  write(dir / "src/main.c", main);
  EXPECT_NE(compile(*plan, dir, "main.c"), 0);
}

// The linker script holds the part's RAM: a .bss larger than it fails to link.
TEST(Stm32Compile, LinkerScriptKeepsToTheRam) {
  if (!have_arm_gcc()) GTEST_SKIP() << "arm-none-eabi-gcc isn't installed";
  const auto b = brief();
  for (const auto& board : stm32_fixture::BOARDS) {
    const auto map = board.make();
    auto plan = build_stm32_plan(map, "Probe", "probe", b, false);
    ASSERT_TRUE(plan);
    const auto dir = scratch("ld-" + board.name);
    const auto script = dir / linker_script_name(plan->part);
    write(script, write_stm32_linker_script(*plan));
    // Heap and stack take 0x600 bytes of the RAM.
    const std::uint64_t ram = plan->part.ram_kb * 1024ull;
    auto link = [&](std::uint64_t bytes) {
      const auto source = dir / "probe.c";
      write(source, "static char big[" + std::to_string(bytes) +
                        "] __attribute__((used));\n"
                        "void Reset_Handler(void) {\n    big[0] = 1;\n    for (;;) {\n    }\n}\n");
      return run("arm-none-eabi-gcc " + flags(plan->family) + " -nostdlib -T'" + script.string() +
                     "' -o '" + (dir / "probe.elf").string() + "' '" + source.string() + "'",
                 dir / "link.log");
    };
    EXPECT_EQ(link(ram - 0x600 - 64), 0) << board.name << "\n" << read(dir / "link.log");
    EXPECT_NE(link(ram - 0x600 + 64), 0) << board.name;
    EXPECT_NE(link(ram + 4), 0) << board.name;
  }
}

}  // namespace
}  // namespace kv_firmware
