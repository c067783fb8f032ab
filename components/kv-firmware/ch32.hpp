// The CH32V003 starter on ch32fun: the record every CH32V003 folder is written
// from (starter and bring-up self-test), the shared CMake project, toolchain
// file, settings header and pin header, and the starter's own main.c and
// read-me.
//
//   auto files = kv_firmware::write_ch32_starter(map, "Sensor Hub", "sensor_hub", brief);
//   // "CMakeLists.txt", "cmake/riscv-none-elf.cmake", "src/funconfig.h", ... "README.md"
//
// Nothing here fails: a map of another chip gives no project, and what the
// chip can't serve (a crystal, a bus, a device) becomes a note.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-firmware/can.hpp"
#include "kv-firmware/pinmap.hpp"

namespace kv_firmware {

struct GeneratedFile;

// The ch32fun the projects build against: one commit's archive, pinned by its
// SHA-256 so that CMake refuses any other download.
struct Ch32funRelease {
  std::string_view name;
  std::string_view label;
  std::string_view url;
  std::string_view sha256;
};
inline constexpr Ch32funRelease CH32FUN_RELEASE = {
    "ch32fun", "ch32fun v1.0rc2 (MIT)",
    "https://github.com/cnlohr/ch32fun/archive/ec727ff42e9b6ea5d89446d7af2ca11655574794.zip",
    "4187aee98bb31767b177fed8a5f013009a9affcec8db691dba47062deede0947"};

struct Ch32Crystal {
  std::string designator;
  std::uint64_t hz = 0;
  bool operator==(const Ch32Crystal&) const = default;
};

struct Ch32Project {
  std::vector<const Bus*> buses;  // the driven buses, in map order
  std::vector<std::string> notes;
  std::optional<Ch32Crystal> crystal;  // the core's clock; none: the HSI
  std::optional<Mcp2515Setup> mcp2515;
  std::optional<Ch32Crystal> selftest_crystal;  // checked while the core runs from the HSI
  const PinMap* pin_map = nullptr;
  std::string board_name;
  std::string project_name;
  std::uint64_t core_clock = 48'000'000;
  const Bus* console = nullptr;  // none: printf over SWIO
  bool pll = true;
  bool selftest = false;
};
using Ch32Plan = Ch32Project;

// For a CH32V003 map only. The record points into the map and the brief,
// which outlive it.
std::optional<Ch32Project> build_ch32_project(const PinMap& map, std::string_view board_name,
                                              std::string_view project_name, const CanBrief& brief,
                                              bool selftest);

// Whether every pin of the bus (an SPI bus's CS aside) carries its function
// through a remap choice; else the "leaves ... alone" note.
bool ch32_bus_routable(const Bus& bus, const PinMap& map, std::vector<std::string>& notes);
std::vector<const Bus*> ch32_starter_buses(std::span<const Bus> buses, const PinMap& map,
                                           std::vector<std::string>& notes);

// ---- Texts the CH32 writers share --------------------------------------------

// "// " lines behind the indent, and " * " block-comment lines, at 100 columns.
void ch32_comment(std::string& out, std::string_view indent, std::string_view text);
void ch32_block_comment(std::string& out, std::string_view text);
// What the core's clock comes from, after "from".
std::string ch32_clock_source(const Ch32Project& project);
// (bus name in capitals, the AFIO statement without its semicolon), one per
// driven bus that needs a remap.
std::vector<std::pair<std::string, std::string>> ch32_bus_remaps(const Ch32Project& project);
// "a", "a and b", "a, b and c".
std::string join_with_and(std::span<const std::string> texts);
std::string u8x8_i2c_write_ch32(std::string_view bus);
// The level a pin's macros give it, active or inactive; a pin without a stated
// level counts as active high (board_pins.h then has no macros for it).
std::string ch32_level_macro(const MapPin& pin, bool active);
// The read-me's "## Build" and "## Flash" sections.
void write_ch32_build_notes(const Ch32Project& project, std::string& readme);

// ---- The project skeleton ------------------------------------------------------

std::string write_ch32_cmakelists(const Ch32Project& project);
std::string write_ch32_toolchain_file(const Ch32Project& project);
std::string write_ch32_funconfig_h(const Ch32Project& project);
// CMakeLists.txt, the toolchain file, funconfig.h, board_pins.h and with an
// MCP2515 its timing header and driver.
std::optional<std::vector<GeneratedFile>> write_ch32_project(const Ch32Project& project);

// ---- main.c ----------------------------------------------------------------------

std::vector<std::string> ch32_starter_features(const Ch32Project& project);

void write_ch32_i2c(std::string& out, const Bus& bus);
void write_ch32_spi(const Ch32Project& project, std::string& out, const Bus& bus);
void write_ch32_usart(std::string& out, const Bus& console);
void write_ch32_mcp2515_glue(std::string& out, const Mcp2515Setup& setup);
void write_ch32_input_mode(std::string& out, std::string_view name, PinPull pull);
void write_ch32_gpio_init(const Ch32Project& project, std::string& out);
void write_ch32_board_init(const Ch32Project& project, std::string& out);
void write_ch32_main_function(const Ch32Project& project, std::string& out);
// The SPI divider field for a clock limit: the smallest k (0 to 6) with
// HCLK >> (k + 1) within the limit, else 7.
unsigned ch32_spi_divider(std::uint64_t hclk, std::uint64_t limit);
// The time base both CH32V003 main files share.
void write_ch32_ticks(std::string& out);
std::string write_ch32_main(const Ch32Project& project);

// ---- The folder ------------------------------------------------------------------

std::string write_ch32_readme(const Ch32Project& project);
std::optional<std::vector<GeneratedFile>> write_ch32_starter(const PinMap& map,
                                                             std::string_view board_name,
                                                             std::string_view project_name,
                                                             const CanBrief& brief);

}  // namespace kv_firmware
