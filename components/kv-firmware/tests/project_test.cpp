#include "kv-firmware/project.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "fixture.hpp"
#include "kv-firmware/pinfiles.hpp"

namespace kv_firmware {
namespace {

namespace fs = std::filesystem;
using fixture::builtin;
using fixture::read_text;

FirmwareProject project_project_of(const std::string& folder, const std::string& name,
                           std::optional<std::string> board = std::nullopt) {
  const auto design = fixture::design_of(folder, name);
  const auto circuit = kv_circuit::build_circuit(design, builtin());
  return generate_firmware_project(circuit, builtin(),
                                   {board.value_or(design.title), design.brief});
}

// The tree under tests/data/trees/<name>, file by file; KV_UPDATE_GOLDEN
// rewrites it.
void expect_tree(const std::string& name, const FirmwareProject& project) {
  const fs::path root = fs::path(KV_TEST_DATA_DIR) / "trees" / name;
  std::string listing;
  for (const auto& f : project.files) listing += f.path + "\n";
  if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
    fs::remove_all(root);
    for (const auto& f : project.files) {
      fs::create_directories((root / f.path).parent_path());
      std::ofstream(root / f.path, std::ios::binary) << f.contents;
    }
    std::ofstream(root / "FILES", std::ios::binary) << listing;
    return;
  }
  EXPECT_EQ(listing, read_text(root / "FILES")) << name;
  for (const auto& f : project.files) {
    EXPECT_EQ(f.contents, read_text(root / f.path)) << name << ": " << f.path;
  }
}

struct ProjectBoard {
  std::string folder;
  std::string name;
  std::optional<std::string> board_name;
  std::string golden;
};

const ProjectBoard PROJECT_BOARDS[] = {
    {"designs", "rp2040-sensors", std::nullopt, "rp2040-sensors"},
    {"samples", "rp2040-dev-board", std::nullopt, "rp2040-dev-board"},
    {"cores", "rp2350-core", std::nullopt, "rp2350-core"},
    {"designs", "rp2350-canfd", std::nullopt, "rp2350-canfd"},
    {"cores", "atmega32u4-core", std::nullopt, "atmega32u4-core"},
    {"samples", "esp32-wifi-sensor", std::nullopt, "esp32-wifi-sensor"},
    {"cores", "ble-beacon-nrf52832", std::nullopt, "ble-beacon-nrf52832"},
    {"designs", "stm32g4-can", std::nullopt, "stm32g4-can"},
    {"cores", "ch32v003-core", std::nullopt, "ch32v003-core"},
    {"designs", "ch32v003-can", std::nullopt, "ch32v003-can"},
    {"designs", "ch32v003-remap", std::nullopt, "ch32v003-remap"},
    {"designs", "atmega328p-board", std::nullopt, "atmega328p-board"},
    {"designs", "stm32g0b1-board", std::nullopt, "stm32g0b1-board"},
    {"cores", "stm32f103-core", std::nullopt, "stm32f103-core"},
    {"designs", "esp32c3-twai", std::nullopt, "esp32c3-twai"},
    {"designs", "atmega32u4-pf", std::nullopt, "atmega32u4-pf"},
    {"designs", "attiny85-pb1", std::nullopt, "attiny85-pb1"},
    {"designs", "two-mcus", std::nullopt, "two-mcus"},
    {"samples", "usb-c-night-light", std::nullopt, "no-mcu"},
    {"cores", "attiny85-core", "#!% \xC2\xB5\xE2\x82\xAC */", "symbols-only"},
    {"cores", "esp32c3-core", "  Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn Opqrstuvwx Yzabcdef  ",
     "sixty-letters"},
};

TEST(FirmwareTree, GoldenBoards) {
  for (const auto& b : PROJECT_BOARDS) expect_tree(b.golden, project_project_of(b.folder, b.name, b.board_name));
}

// Paths are sorted bytewise, unique and relative, and every generated source
// is printable ASCII with LF line ends.
TEST(FirmwareTree, PathsAndSourceBytes) {
  for (const auto& b : PROJECT_BOARDS) {
    const auto project = project_project_of(b.folder, b.name, b.board_name);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < project.files.size(); ++i) {
      const auto& f = project.files[i];
      if (i > 0) {
        EXPECT_LT(project.files[i - 1].path, f.path);
      }
      EXPECT_TRUE(seen.insert(f.path).second);
      EXPECT_FALSE(f.path.starts_with("/") || f.path.find("..") != std::string::npos);
      ASSERT_FALSE(f.contents.empty());
      EXPECT_EQ(f.contents.back(), '\n') << f.path;
      if (f.path.ends_with(".md")) continue;
      for (char c : f.contents) {
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << f.path << " holds byte " << int(c);
      }
    }
  }
}

TEST(FirmwareTree, NamesOfTheBoardAndProject) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "untitled_board"},
      {"Sensor Hub 2", "sensor_hub_2"},
      {"#!%", "korvane_board"},
      {"\xC2\xB5\xC3\xA9", "korvane_board"},
      // 40 characters end in "_": it goes.
      {"abcdefghij abcdefghij abcdefghij abcdefgh ijk", "abcdefghij_abcdefghij_abcdefghij_abcdefg"},
      {"abcdefghij abcdefghij abcdefghij abcdefg hijk", "abcdefghij_abcdefghij_abcdefghij_abcdefg"},
  };
  for (const auto& [board, project] : cases) {
    EXPECT_EQ(firmware_project_name(firmware_board_name(board)), project) << board;
  }
  EXPECT_EQ(firmware_board_name(" \t\xE2\x80\x83 "), "Untitled board");
  EXPECT_EQ(firmware_board_name("  Hub \xE2\x80\x83"), "Hub");
}

// Every family gets the folders its starters write: the pin map always, the Pico SDK project on
// the RP2 chips, the Arduino sketch on the cores Arduino serves, the STM32Cube and ch32fun projects
// on their chips, and a self-test wherever one of the self-test writers answers.
TEST(FirmwareTree, EveryFamilyGetsItsFolders) {
  using F = std::set<std::string>;
  const F arduino{"pinmap", "arduino", "selftest"};
  const F stm32{"pinmap", "stm32cube", "selftest"};
  const std::tuple<const char*, const char*, McuFamily, F> cases[] = {
      {"designs", "rp2040-sensors", McuFamily::Rp2040, {"pinmap", "pico-sdk", "arduino", "selftest"}},
      {"cores", "rp2350-core", McuFamily::Rp2350, {"pinmap", "pico-sdk", "arduino", "selftest"}},
      {"samples", "esp32-wifi-sensor", McuFamily::Esp32S3, arduino},
      {"cores", "esp32c3-core", McuFamily::Esp32C3, arduino},
      {"designs", "atmega328p-board", McuFamily::Atmega328p, arduino},
      {"cores", "atmega32u4-core", McuFamily::Atmega32u4, arduino},
      {"cores", "attiny85-core", McuFamily::Attiny85, arduino},
      {"cores", "ble-beacon-nrf52832", McuFamily::Nrf52832, arduino},
      {"designs", "stm32g4-can", McuFamily::Stm32g4, stm32},
      {"designs", "stm32g0b1-board", McuFamily::Stm32g0, stm32},
      {"cores", "stm32f103-core", McuFamily::Stm32f1, stm32},
      {"cores", "ch32v003-core", McuFamily::Ch32v003, {"pinmap", "ch32fun", "selftest"}},
  };
  for (const auto& [folder, name, family, folders] : cases) {
    const auto project = project_project_of(folder, name);
    ASSERT_EQ(project.pin_maps.maps.size(), 1u) << name;
    EXPECT_EQ(project.pin_maps.maps[0].family, family) << name;
    F top;
    for (const auto& f : project.files) {
      const auto slash = f.path.find('/');
      if (slash != std::string::npos) top.insert(f.path.substr(0, slash));
    }
    EXPECT_EQ(top, folders) << name;
  }
}

// A microcontroller of no known family gets the pin map document only, and the read-me says why.
TEST(FirmwareTree, MicrocontrollerOfNoKnownFamilyGetsThePinMapOnly) {
  auto circuit = fixture::circuit_of("cores", "rp2040-core");
  for (auto& c : circuit.components) {
    if (c.category == kv_library::Category::mcu) c.part = "mystery-mcu";
  }
  const auto project = generate_firmware_project(circuit, builtin(), {"Mystery", {}});
  ASSERT_EQ(project.pin_maps.maps.size(), 1u);
  EXPECT_EQ(project.pin_maps.maps[0].family, McuFamily::Unknown);
  ASSERT_EQ(project.files.size(), 2u);
  EXPECT_EQ(project.files[0].path, "README.md");
  EXPECT_EQ(project.files[1].path, "pinmap/PINMAP.md");
  const auto& readme = project.files[0].contents;
  EXPECT_NE(readme.find("has no starter project for the "), std::string::npos) << readme;
  EXPECT_NE(readme.find("| `pinmap/` | The pin map: `PINMAP.md` |\n"), std::string::npos) << readme;
}

TEST(FirmwareTree, TwoMicrocontrollersGetFoldersInDesignatorOrder) {
  auto circuit = fixture::circuit_of("cores", "rp2040-core");
  std::size_t mcu = 0;
  for (std::size_t i = 0; i < circuit.components.size(); ++i) {
    if (circuit.components[i].category == kv_library::Category::mcu) mcu = i;
  }
  auto second = circuit.components[mcu];
  second.path = "mcu2/u1";
  second.designator = "U10";
  for (auto& p : second.pins) p.net.reset();
  circuit.components[mcu].designator = "U2";
  circuit.components.push_back(second);
  const auto project = generate_firmware_project(circuit, builtin(), {"Two", {}});
  ASSERT_EQ(project.pin_maps.maps.size(), 2u);
  EXPECT_EQ(project.pin_maps.maps[0].designator, "U2");
  EXPECT_EQ(project.files.front().path, "README.md");
  EXPECT_EQ(project.files[1].path, "U10/arduino/README.md");  // bytewise: U10/ before U2/
  EXPECT_EQ(project.files.back().path, "U2/selftest/two_selftest/two_selftest.ino");
  const auto& readme = project.files.front().contents;
  const auto u2 = readme.find("## U2: ");
  const auto u10 = readme.find("## U10: ");
  ASSERT_NE(u2, std::string::npos);
  ASSERT_NE(u10, std::string::npos);
  EXPECT_LT(u2, u10);
  EXPECT_NE(readme.find("| `U10/pinmap/` | The pin map: `PINMAP.md`, `board_pins.h`, "
                        "`board_pins.py`, `board_pins_arduino.h` |\n"),
            std::string::npos);
}

TEST(FirmwareTree, NoMicrocontroller) {
  const auto project = project_project_of("samples", "usb-c-night-light", "");
  ASSERT_EQ(project.files.size(), 2u);
  EXPECT_EQ(project.files[0].path, "README.md");
  EXPECT_EQ(project.files[1].path, "pinmap/PINMAP.md");
  const std::string note =
      "This design has no microcontroller, so there's no firmware to start: the pin map is empty.";
  EXPECT_EQ(project.pin_maps.notes, std::vector<std::string>{note});
  EXPECT_EQ(project.files[0].contents,
            "# Starter firmware: Untitled board\n\n"
            "This file is yours: you may use, copy, modify and distribute it for any purpose, with "
            "or without\nchanges and without keeping this notice. It is provided as is, without "
            "warranty of any kind.\n\n## Notes\n\n- " +
                note + "\n\n");
  EXPECT_EQ(project.files[1].contents, "# Pin map: Untitled board\n\n" + note + "\n");
}

}  // namespace
}  // namespace kv_firmware
