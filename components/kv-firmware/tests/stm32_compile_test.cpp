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
#include "stm32_stub_tree.hpp"

namespace kv_firmware {
namespace {

namespace fs = std::filesystem;

using stm32_stub::STUBS;
using stm32_stub::U8X8_STUB;
using stm32_stub::module_headers;
using stm32_stub::stub_tree;
using stm32_stub::write;

bool have_arm_gcc() {
  return std::system("command -v arm-none-eabi-gcc >/dev/null 2>&1") == 0;
}

int stm32_compile_run(const std::string& command, const fs::path& log) {
  return std::system((command + " >'" + log.string() + "' 2>&1").c_str());
}

std::string stm32_compile_read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fs::path stm32_compile_scratch(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("kv-stm32-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string stm32_compile_flags(Stm32Family family) {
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

// The folder's files, with ST's module headers beside them.
fs::path write_sources(const PinMap& map, const Stm32Plan& plan, const std::string& name) {
  const auto dir = stm32_compile_scratch(name);
  auto files = write_stm32_folder(map, plan.board_name, plan.project_name, brief());
  EXPECT_TRUE(files);
  for (const auto& f : *files) write(dir / f.path, f.contents);
  module_headers(dir / "src", plan.family);
  return dir;
}

int stm32_compile_compile(const Stm32Plan& plan, const fs::path& dir, const std::string& source) {
  const std::string cc = "arm-none-eabi-gcc " + stm32_compile_flags(plan.family) +
                         " -std=c11 -Wall -Wextra -Werror -c -o /dev/null -I'" +
                         (dir / "src").string() + "' -I'" + STUBS.string() + "' -I'" + U8X8_STUB.string() + "' ";
  return stm32_compile_run(cc + "'" + (dir / "src" / source).string() + "'", dir / (source + ".log"));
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
      EXPECT_EQ(stm32_compile_compile(*plan, dir, s), 0)
          << board.name << ": " << s << "\n"
          << stm32_compile_read(dir / (s + ".log"));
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
  std::string main = stm32_compile_read(dir / "src/main.c");
  const auto at = main.find("    osc.HSIState = RCC_HSI_ON;\n");
  ASSERT_NE(at, std::string::npos);
  main.insert(at, "    osc.HSIDiv = RCC_HSI_DIV1;\n");
  write(dir / "src/main.c", main);
  EXPECT_NE(stm32_compile_compile(*plan, dir, "main.c"), 0);
}

// The linker script holds the part's RAM: a .bss larger than it fails to link.
TEST(Stm32Compile, LinkerScriptKeepsToTheRam) {
  if (!have_arm_gcc()) GTEST_SKIP() << "arm-none-eabi-gcc isn't installed";
  const auto b = brief();
  for (const auto& board : stm32_fixture::BOARDS) {
    const auto map = board.make();
    auto plan = build_stm32_plan(map, "Probe", "probe", b, false);
    ASSERT_TRUE(plan);
    const auto dir = stm32_compile_scratch("ld-" + board.name);
    const auto script = dir / linker_script_name(plan->part);
    write(script, write_stm32_linker_script(*plan));
    // Heap and stack take 0x600 bytes of the RAM.
    const std::uint64_t ram = plan->part.ram_kb * 1024ull;
    auto link = [&](std::uint64_t bytes) {
      const auto source = dir / "probe.c";
      write(source, "static char big[" + std::to_string(bytes) +
                        "] __attribute__((used));\n"
                        "void Reset_Handler(void) {\n    big[0] = 1;\n    for (;;) {\n    }\n}\n");
      return stm32_compile_run("arm-none-eabi-gcc " + stm32_compile_flags(plan->family) + " -nostdlib -T'" + script.string() +
                     "' -o '" + (dir / "probe.elf").string() + "' '" + source.string() + "'",
                 dir / "link.log");
    };
    EXPECT_EQ(link(ram - 0x600 - 64), 0) << board.name << "\n" << stm32_compile_read(dir / "link.log");
    EXPECT_NE(link(ram - 0x600 + 64), 0) << board.name;
    EXPECT_NE(link(ram + 4), 0) << board.name;
  }
}

}  // namespace
}  // namespace kv_firmware

namespace kv_firmware {
namespace {

bool have_cmake_and_ninja() {
  return std::system("command -v cmake >/dev/null 2>&1 && command -v ninja >/dev/null 2>&1") == 0;
}

// The generated CMake project configures with its own toolchain file and
// builds through to the .elf, .hex and .bin against the stand-in trees.
TEST(Stm32Compile, CMakeProjectBuildsAgainstStubTrees) {
  if (!have_arm_gcc() || !have_cmake_and_ninja()) {
    GTEST_SKIP() << "arm-none-eabi-gcc, cmake or ninja isn't installed";
  }
  const auto b = brief();
  for (const auto& board : stm32_fixture::BOARDS) {
    const auto map = board.make();
    auto plan = build_stm32_plan(map, "Probe", "probe", b, false);
    ASSERT_TRUE(plan);
    const auto root = stm32_compile_scratch("cmake-" + board.name);
    auto files = write_stm32_folder(map, "Probe", "probe", b);
    ASSERT_TRUE(files);
    for (const auto& f : *files) write(root / "stm32cube" / f.path, f.contents);
    stub_tree(root, *plan);
    const std::string var = "STM32CUBE_" + std::string(family_letters(plan->family)) + "_PATH";
    const auto build = root / "build";
    const std::string configure =
        "cmake -S '" + (root / "stm32cube").string() + "' -B '" + build.string() +
        "' -G Ninja -DFETCHCONTENT_FULLY_DISCONNECTED=ON -D" + var + "='" +
        (root / "cube").string() + "' -DTINYUSB_PATH='" + (root / "tinyusb").string() +
        "' -DU8G2_PATH='" + (root / "u8g2").string() + "'";
    ASSERT_EQ(stm32_compile_run(configure, root / "configure.log"), 0)
        << board.name << "\n" << stm32_compile_read(root / "configure.log");
    ASSERT_EQ(stm32_compile_run("cmake --build '" + build.string() + "'", root / "build.log"), 0)
        << board.name << "\n" << stm32_compile_read(root / "build.log");
    for (const char* out : {"probe.elf", "probe.hex", "probe.bin"}) {
      EXPECT_TRUE(fs::exists(build / out)) << board.name << ": " << out;
    }
  }
}

// Without the package the configure step stops and names the variable to set.
TEST(Stm32Compile, CMakeProjectWithoutPackageNamesItsVariable) {
  if (!have_arm_gcc() || !have_cmake_and_ninja()) {
    GTEST_SKIP() << "arm-none-eabi-gcc, cmake or ninja isn't installed";
  }
  const auto map = stm32_fixture::g431_hsi();
  auto files = write_stm32_folder(map, "Probe", "probe", brief());
  ASSERT_TRUE(files);
  const auto root = stm32_compile_scratch("cmake-no-package");
  for (const auto& f : *files) write(root / "stm32cube" / f.path, f.contents);
  const std::string configure = "env -u STM32CUBE_G4_PATH cmake -S '" +
                                (root / "stm32cube").string() + "' -B '" +
                                (root / "build").string() +
                                "' -G Ninja -DFETCHCONTENT_FULLY_DISCONNECTED=ON";
  EXPECT_NE(stm32_compile_run(configure, root / "configure.log"), 0);
  EXPECT_NE(stm32_compile_read(root / "configure.log").find("Set STM32CUBE_G4_PATH"), std::string::npos)
      << stm32_compile_read(root / "configure.log");
}

}  // namespace
}  // namespace kv_firmware
