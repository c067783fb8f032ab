// The Raspberry Pi Pico SDK starter of an RP2040 or RP2350: the record every
// file of its folder is written from, the board header the SDK reads through
// PICO_BOARD, and the CMake build with the import script of our own.
//
//   auto project = kv_firmware::build_pico_project(map, board, name, brief);
//   auto header = kv_firmware::write_pico_board_header(project);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-firmware/can.hpp"
#include "kv-firmware/mcp2518fd.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-firmware/pinmap.hpp"

namespace kv_firmware {

// The Pico SDK release the build is written for.
inline constexpr std::string_view PICO_SDK_RELEASE = "2.3.1";

// Where the build may fetch a library from, and the digest that pins what it
// gets: an archive's SHA-256, or the commit a git repository is checked out at
// (a tag can be moved to other code; a commit id can't). A row without a
// verified digest is never downloaded: the build asks for a local copy.
struct PinnedSource {
  std::string_view name;
  std::string_view url;
  std::string_view digest;
};
// "u8g2", "pico-sdk", the STM32Cube components ("stm32g4xx_hal_driver",
// "cmsis_device_g4", "cmsis_core" and the like) or "tinyusb".
const PinnedSource& pinned_source(std::string_view name);

struct PicoProject {
  std::string board;  // "korvane_" and the project name
  std::optional<Mcp2515Setup> mcp2515;
  std::optional<Mcp2518fdSetup> mcp2518fd;
  const PinMap* pin_map = nullptr;
  std::string_view board_name;
  std::string_view project;
  const Bus* console_uart = nullptr;  // stdio's UART when the board has no USB
  McuFamily chip = McuFamily::Rp2040;
};

// For a map of the RP2040 or RP2350 only. The record points into the map and
// the brief, which outlive it.
PicoProject build_pico_project(const PinMap& map, std::string_view board_name,
                               std::string_view project, const CanBrief& brief);

// "// " comment lines behind the indentation, the text through `to_ascii`.
void pico_comment(std::string& out, std::string_view indent, std::string_view text);
// Some bus has that name (byte for byte) and it isn't the console UART.
bool is_set_up_bus(const PinMap& map, const Bus* console_uart, std::string_view name);
std::string pico_i2c_write_statement(std::string_view bus);
// The displays on buses the starter sets up, in device order.
std::vector<OledDisplay> pico_displays(std::span<const OledDisplay> displays,
                                       const PicoProject& project);

// U8g2's CMake section for the displays; nothing for none.
void write_u8g2_cmake(std::string& out, std::string_view target,
                      std::span<const OledDisplay> displays);

// The lines before the import script: PICO_SDK_PATH, else a fetch at the
// row's commit, else a stop that names PICO_SDK_PATH.
void write_pico_sdk_cmake(std::string& out, const PinnedSource& sdk);

std::string write_pico_board_header(const PicoProject& project);

// ---- main.c -------------------------------------------------------------------

// One sentence per thing the firmware does: main.c's opening list and the read-me's.
std::vector<std::string> pico_behaviour_list(const PicoProject& project);
std::string canfd_demo_summary(const Mcp2518fdSetup& setup);

struct OledLine {
  std::uint8_t row = 0;
  std::string text;
};
// The board's name in two lines of 16 cells at most, then the second text.
std::vector<OledLine> oled_lines(std::string_view name, std::string_view second);

// What a starter gives the OLED code: where its delays come from, its three
// U8x8 delay statements and its I2C write statement for a bus.
struct OledTarget {
  std::string_view platform;
  std::string_view delay_ms;
  std::string_view delay_10us;
  std::string_view delay_100ns;
  std::string (*i2c_write)(std::string_view bus) = nullptr;
};
void write_oled_code(std::string& out, std::span<const OledDisplay> displays,
                     const OledTarget& target, std::string_view name, std::string_view second);

// main(): set-up calls in a fixed order, then the polling loop.
void write_pico_main_function(const PicoProject& project, std::string& out);
// The CAN controllers' sections of main.c: the driver's three board functions,
// the set-up, the frame printer (and for the MCP2518FD its sender and error
// report).
void write_pico_mcp2515(std::string& out, const Mcp2515Setup& setup);
void write_pico_mcp2518fd(std::string& out, const Mcp2518fdSetup& setup);
// The whole of src/main.c.
std::string write_pico_main(const PicoProject& project);

// ---- The folder ----------------------------------------------------------------

// Where the library for the displays comes from; nothing without a display.
void write_oled_readme_paragraph(std::string& out, bool any_display);
std::string write_pico_readme(const PicoProject& project);

struct GeneratedFile;
// The folder's files in their fixed order, for the RP2040 and RP2350 only.
std::optional<std::vector<GeneratedFile>> write_pico_folder(const PinMap& map,
                                                            std::string_view board_name,
                                                            std::string_view project_name,
                                                            const CanBrief& brief);
std::string write_pico_cmakelists(const PicoProject& project);

}  // namespace kv_firmware
