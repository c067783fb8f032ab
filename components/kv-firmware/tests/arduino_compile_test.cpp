// The Arduino starter and self-test folders of the fixture boards go through
// a compiler: avr-g++ for the AVR targets, g++ for the others, against the
// stand-in core headers under tests/data/arduino-stub (written from the cores'
// documented APIs), every warning an error. The C files (the engine, the CAN
// drivers) are compiled as C for the same target.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixture.hpp"
#include "kv-firmware/project.hpp"
#include "kv-model/design.hpp"

namespace kv_firmware {
namespace {

namespace fs = std::filesystem;

bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Toolchain {
  std::string cxx, cc, flags;
};

std::optional<Toolchain> toolchain(McuFamily family) {
  switch (family) {
    case McuFamily::Rp2040:
    case McuFamily::Rp2350: return Toolchain{"g++", "gcc", "-DARDUINO_ARCH_RP2040"};
    case McuFamily::Esp32S3:
    case McuFamily::Esp32C3:
      return Toolchain{"g++", "gcc", "-DARDUINO_ARCH_ESP32 -DESP_ARDUINO_VERSION_MAJOR=3"};
    case McuFamily::Nrf52832: return Toolchain{"g++", "gcc", "-DARDUINO_ARCH_NRF52"};
    case McuFamily::Atmega328p: return Toolchain{"avr-g++", "avr-gcc", "-mmcu=atmega328p"};
    case McuFamily::Atmega32u4: return Toolchain{"avr-g++", "avr-gcc", "-mmcu=atmega32u4"};
    case McuFamily::Attiny85: return Toolchain{"avr-g++", "avr-gcc", "-mmcu=attiny85"};
    default: return std::nullopt;
  }
}

// Writes the sketch folders of one top folder ("arduino/" or "selftest/") and
// compiles every source in them; the failures, each with its log.
std::string compile_folder(const FirmwareProject& project, const std::string& top,
                           const Toolchain& tc, const fs::path& dir) {
  std::vector<fs::path> sources;
  for (const auto& f : project.files) {
    if (!f.path.starts_with(top)) continue;
    const fs::path path = dir / f.path;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << f.contents;
    const auto ext = path.extension();
    if (ext == ".ino" || ext == ".cpp" || ext == ".c") sources.push_back(path);
  }
  const std::string stub = std::string(KV_TEST_DATA_DIR) + "/arduino-stub";
  std::string failures;
  for (const auto& s : sources) {
    const bool c = s.extension() == ".c";
    const std::string cmd =
        (c ? tc.cc + " -std=c11" : tc.cxx + " -std=gnu++17 -x c++ -include Arduino.h") + " " +
        tc.flags + " -fsyntax-only -Wall -Wextra -Werror -I'" + stub + "' -I'" +
        s.parent_path().string() + "' '" + s.string() + "' >'" + s.string() + ".log' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      std::ifstream log(s.string() + ".log");
      failures += s.string() + ":\n" + std::string(std::istreambuf_iterator<char>(log), {}) + "\n";
    }
  }
  return failures;
}

struct Fixture {
  std::string folder, name;
};
const Fixture FIXTURES[] = {
    {"designs", "rp2040-sensors"},  {"samples", "rp2040-dev-board"},
    {"cores", "rp2350-core"},       {"designs", "rp2350-canfd"},
    {"cores", "atmega32u4-core"},   {"samples", "esp32-wifi-sensor"},
    {"cores", "ble-beacon-nrf52832"}, {"cores", "attiny85-core"},
    {"cores", "esp32c3-core"},      {"designs", "esp32c3-twai"},
    {"designs", "atmega32u4-pf"},   {"designs", "attiny85-pb1"},
    {"designs", "atmega328p-board"},
};

TEST(ArduinoCompile, StarterAndSelfTestFolders) {
  const bool host = have("g++") && have("gcc");
  const bool avr = have("avr-g++") && have("avr-gcc");
  if (!host) GTEST_SKIP() << "g++ or gcc isn't installed";
  if (!avr) std::printf("skipped the AVR targets: avr-g++ isn't installed (gcc-avr, avr-libc)\n");
  const fs::path root = fs::temp_directory_path() / ("kv-arduino-" + std::to_string(::getpid()));
  int compiled = 0;
  for (const auto& f : FIXTURES) {
    const auto design = fixture::design_of(f.folder, f.name);
    const auto circuit = kv_circuit::build_circuit(design, fixture::builtin());
    const auto project =
        generate_firmware_project(circuit, fixture::builtin(), {design.title, design.brief});
    ASSERT_EQ(project.pin_maps.maps.size(), 1u) << f.name;
    const auto tc = toolchain(project.pin_maps.maps[0].family);
    ASSERT_TRUE(tc) << f.name;
    if (tc->cxx == "avr-g++" && !avr) continue;
    for (const std::string top : {"arduino/", "selftest/"}) {
      EXPECT_EQ(compile_folder(project, top, *tc, root / f.name), "") << f.name << " " << top;
      ++compiled;
    }
  }
  fs::remove_all(root);
  EXPECT_GT(compiled, 0);
}

}  // namespace
}  // namespace kv_firmware
