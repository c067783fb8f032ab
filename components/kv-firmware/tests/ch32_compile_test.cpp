// The CH32V003 starter through Debian's RISC-V toolchain: its main.c and the
// MCP2515 driver compiled for the CH32V003's core against a stand-in for
// ch32fun's header, and its CMake project configured and built through to the
// .elf, .bin and .hex against a stand-in ch32fun tree. A broken copy of each
// must fail. Without the toolchain the tests skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ch32_fixture.hpp"
#include "fixture.hpp"
#include "kv-firmware/ch32.hpp"
#include "kv-firmware/ch32_selftest.hpp"
#include "kv-firmware/project.hpp"

namespace kv_firmware {
namespace {

namespace fs = std::filesystem;

const fs::path DATA = KV_TEST_DATA_DIR;
const std::string COMPILER = "riscv64-unknown-elf-gcc";
// picolibc gives the C library's headers; the rest are the flags ch32fun builds with.
const std::string FLAGS =
    "--specs=picolibc.specs -march=rv32ec_zicsr -mabi=ilp32e -std=c11 -Wall -Wextra -Werror -c";

bool ch32_compile_have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool have_picolibc() {
  return std::system(("echo '#include <stdio.h>' | " + COMPILER +
                      " --specs=picolibc.specs -x c -fsyntax-only - >/dev/null 2>&1")
                         .c_str()) == 0;
}

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

int run(const std::string& command, const fs::path& log) {
  return std::system((command + " >" + quoted(log) + " 2>&1").c_str());
}

std::string read(const fs::path& p) {
  return fixture::read_text(p);
}

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("kv-ch32-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write_folder(const fs::path& dir, const std::vector<GeneratedFile>& files) {
  for (const auto& f : files) {
    fs::create_directories((dir / f.path).parent_path());
    std::ofstream(dir / f.path, std::ios::binary) << f.contents;
  }
}

struct Ch32CompileBoard {
  const char* folder;
  const char* name;
  bool without_display;  // drop the OLEDs, which would need U8g2's sources to link
};
constexpr Ch32CompileBoard BOARDS[] = {
    {"cores", "ch32v003-core", false},
    {"designs", "ch32v003-can", false},
    {"designs", "ch32v003-remap", false},
    {"designs", "ch32v003-can", true},
};

std::vector<GeneratedFile> starter_of(const Ch32CompileBoard& b, PinMap& map) {
  const auto circuit = fixture::circuit_of(b.folder, b.name);
  map = collect_pin_maps(CircuitView(circuit, fixture::builtin())).maps.front();
  if (b.without_display) {
    std::erase_if(map.devices, [](const MapDevice& d) { return d.kind == DeviceKind::Oled; });
  }
  static const CanBrief brief{};
  auto files = write_ch32_starter(map, "Probe \"board\" */ ?\?= 100%", "probe_board", brief);
  EXPECT_TRUE(files) << b.name;
  return files ? *files : std::vector<GeneratedFile>{};
}

int compile(const fs::path& src, const fs::path& file, const fs::path& log) {
  return run(COMPILER + " " + FLAGS + " -I" + quoted(src) + " -I" +
                 quoted(DATA / "ch32fun-stub" / "ch32v003fun") + " -I" +
                 quoted(DATA / "pico-stub") + " -o /dev/null " + quoted(file),
             log);
}

TEST(Ch32Compile, MainAndDriverWithRiscvGcc) {
  if (!ch32_compile_have(COMPILER) || !have_picolibc()) {
    GTEST_SKIP() << "riscv64-unknown-elf-gcc with picolibc isn't installed "
                    "(gcc-riscv64-unknown-elf, picolibc-riscv64-unknown-elf)";
  }
  int compiled = 0;
  for (const auto& b : BOARDS) {
    PinMap map;
    const auto files = starter_of(b, map);
    const auto dir = scratch(std::string(b.name) + (b.without_display ? "-plain" : ""));
    write_folder(dir, files);
    for (const char* source : {"main.c", "mcp2515.c"}) {
      const auto file = dir / "src" / source;
      if (!fs::exists(file)) continue;
      EXPECT_EQ(compile(dir / "src", file, dir / "log.txt"), 0)
          << b.name << " " << source << "\n"
          << read(dir / "log.txt");
      ++compiled;
    }
  }
  EXPECT_EQ(compiled, 6);
  // The broken copy: a register bit ch32fun doesn't have.
  PinMap map;
  const auto dir = scratch("broken");
  write_folder(dir, starter_of(BOARDS[1], map));
  std::string main_c = read(dir / "src" / "main.c");
  main_c.replace(main_c.find("I2C_STAR1_AF)"), 13, "I2C_STAR1_AFX)");
  std::ofstream(dir / "src" / "main.c", std::ios::binary) << main_c;
  EXPECT_NE(compile(dir / "src", dir / "src" / "main.c", dir / "log.txt"), 0);
}

// The self-test of each fixture board, and of a hand-made board with every kind of
// check (the ADC, the SD card's slow SPI, a SPI target, the transceiver echo).
std::vector<std::pair<std::string, std::vector<GeneratedFile>>> selftests() {
  static const CanBrief brief{};
  std::vector<std::pair<std::string, std::vector<GeneratedFile>>> out;
  for (const auto& b : BOARDS) {
    if (b.without_display) continue;
    const auto circuit = fixture::circuit_of(b.folder, b.name);
    const CircuitView view(circuit, fixture::builtin());
    const auto map = collect_pin_maps(view).maps.front();
    auto files = write_ch32_selftest(map, build_self_test_plan(map, view),
                                     "Probe \"board\" */ ?\?= 100%", "probe_board", brief);
    EXPECT_TRUE(files) << b.name;
    out.emplace_back(b.name, files.value_or(std::vector<GeneratedFile>{}));
  }
  auto map = ch32_fixture::board();
  map.crystal = Crystal{"x", "Y1", 8'000'000, true};
  auto files = write_ch32_selftest(map, ch32_fixture::every_check(), "Every check", "probe_board",
                                   brief);
  EXPECT_TRUE(files);
  out.emplace_back("every-check", files.value_or(std::vector<GeneratedFile>{}));
  return out;
}

TEST(Ch32Compile, SelfTestSourcesWithRiscvGcc) {
  if (!ch32_compile_have(COMPILER) || !have_picolibc()) {
    GTEST_SKIP() << "riscv64-unknown-elf-gcc with picolibc isn't installed";
  }
  int compiled = 0;
  for (const auto& [name, files] : selftests()) {
    const auto dir = scratch("selftest-" + name);
    write_folder(dir, files);
    for (const char* source : {"main.c", "selftest.c", "mcp2515.c"}) {
      const auto file = dir / "src" / source;
      if (!fs::exists(file)) continue;
      EXPECT_EQ(compile(dir / "src", file, dir / "log.txt"), 0)
          << name << " " << source << "\n"
          << read(dir / "log.txt");
      ++compiled;
    }
  }
  EXPECT_EQ(compiled, 10);
  // The broken copy: a port function the engine declares, written with another type.
  const auto dir = scratch("selftest-broken");
  write_folder(dir, selftests().back().second);
  std::string main_c = read(dir / "src" / "main.c");
  main_c.replace(main_c.find("bool st_port_read_pin("), 22, "int st_port_read_pin(");
  std::ofstream(dir / "src" / "main.c", std::ios::binary) << main_c;
  EXPECT_NE(compile(dir / "src", dir / "src" / "main.c", dir / "log.txt"), 0);
}

// The stand-in ch32fun tree with the toolchain's own RV32E libgcc in its misc folder,
// where ch32fun keeps its RV32EC one.
fs::path stub_tree(const fs::path& dir) {
  const fs::path tree = dir / "ch32fun";
  fs::copy(DATA / "ch32fun-stub", tree, fs::copy_options::recursive);
  fs::create_directories(tree / "misc");
  EXPECT_EQ(run(COMPILER + " -march=rv32e -mabi=ilp32e -print-libgcc-file-name", dir / "gcc.txt"),
            0);
  std::string libgcc = read(dir / "gcc.txt");
  while (!libgcc.empty() && (libgcc.back() == '\n' || libgcc.back() == '\r')) libgcc.pop_back();
  fs::copy_file(libgcc, tree / "misc" / "libgcc.a");
  return tree;
}

int configure_and_build(const fs::path& project, const fs::path& tree, const fs::path& log) {
  const fs::path build = project / "build";
  // Without FETCHCONTENT_FULLY_DISCONNECTED a missing CH32FUN_PATH would download.
  const std::string configure =
      "RISCV_GNU_TOOLCHAIN_PREFIX=riscv64-unknown-elf cmake -S " + quoted(project) + " -B " +
      quoted(build) + (ch32_compile_have("ninja") ? " -G Ninja" : "") + " -DCH32FUN_PATH=" + quoted(tree) +
      " -DFETCHCONTENT_FULLY_DISCONNECTED=ON -DCMAKE_C_FLAGS=--specs=picolibc.specs";
  if (run(configure, log) != 0) return 1;
  return run("cmake --build " + quoted(build), log);
}

TEST(Ch32Compile, CmakeProjectBuildsAgainstAStubTree) {
  if (!ch32_compile_have(COMPILER) || !have_picolibc() || !ch32_compile_have("cmake")) {
    GTEST_SKIP() << "cmake or riscv64-unknown-elf-gcc with picolibc isn't installed";
  }
  const auto dir = scratch("cmake");
  const auto tree = stub_tree(dir);
  int built = 0;
  for (const auto& b : BOARDS) {
    PinMap map;
    const auto files = starter_of(b, map);
    const bool display = std::any_of(map.devices.begin(), map.devices.end(),
                                      [](const MapDevice& d) { return d.kind == DeviceKind::Oled; });
    if (display) continue;
    const auto project = dir / (std::string(b.name) + (b.without_display ? "-plain" : ""));
    write_folder(project, files);
    EXPECT_EQ(configure_and_build(project, tree, project / "log.txt"), 0)
        << b.name << "\n"
        << read(project / "log.txt");
    for (const char* ext : {".elf", ".bin", ".hex"}) {
      EXPECT_TRUE(fs::exists(project / "build" / (std::string("probe_board") + ext)))
          << b.name << ext;
    }
    ++built;
  }
  EXPECT_EQ(built, 3);
  // The self-tests build through the same project, with the engine's selftest.c.
  for (const auto& [name, files] : selftests()) {
    const auto project = dir / ("selftest-" + name);
    write_folder(project, files);
    EXPECT_EQ(configure_and_build(project, tree, project / "log.txt"), 0)
        << name << "\n"
        << read(project / "log.txt");
    EXPECT_TRUE(fs::exists(project / "build" / "probe_board_selftest.hex")) << name;
  }
  // The broken copy: a linker template the preprocessor refuses stops the configuration.
  const auto broken = dir / "broken";
  PinMap map;
  write_folder(broken, starter_of(BOARDS[0], map));
  const auto bad_tree = dir / "bad-tree";
  fs::copy(tree, bad_tree, fs::copy_options::recursive);
  std::ofstream(bad_tree / "ch32v003fun" / "ch32v003fun.ld", std::ios::binary)
      << "#error broken\n";
  EXPECT_NE(configure_and_build(broken, bad_tree, broken / "log.txt"), 0);
  EXPECT_NE(read(broken / "log.txt").find("Couldn't make the linker script"), std::string::npos)
      << read(broken / "log.txt");
}

}  // namespace
}  // namespace kv_firmware
