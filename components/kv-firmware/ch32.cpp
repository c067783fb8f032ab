// The CH32V003 project record, the texts its writers share, the CMake project
// with its toolchain file, ch32fun's settings header, the skeleton every
// CH32V003 folder carries and the starter's feature list.
#include "kv-firmware/ch32.hpp"

#include <algorithm>

#include "kv-firmware/can_config.hpp"
#include "kv-firmware/pico.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-firmware/project.hpp"
#include "kv-firmware/stm32.hpp"
#include "kv-firmware/stored.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

using kv_model::ascii_upper;

constexpr std::size_t WIDTH = 100;
constexpr std::string_view XPACK_RISCV = "https://github.com/xpack-dev-tools/riscv-none-elf-gcc-xpack/releases";

std::string kind_word(const Ch32Project& p) {
  return p.selftest ? "bring-up self-test" : "starter firmware";
}

std::string mhz(std::uint64_t hz) {
  return std::to_string(hz / 1'000'000);
}

// The displays U8g2 drives: those on the first driven I2C bus, starter only.
std::vector<OledDisplay> ch32_displays(const Ch32Project& p) {
  std::vector<OledDisplay> out;
  if (p.selftest) return out;
  const auto i2c = buses_of_kind(p.buses, BusKind::I2c);
  if (i2c.empty()) return out;
  for (const auto& d : oled_displays(*p.pin_map)) {
    if (d.bus == i2c.front()->name) out.push_back(d);
  }
  return out;
}

bool bus_driven(const Ch32Project& p, std::string_view name) {
  return std::any_of(p.buses.begin(), p.buses.end(), [&](const Bus* b) { return b->name == name; });
}

}  // namespace

// ---- The record ------------------------------------------------------------------

bool ch32_bus_routable(const Bus& bus, const PinMap& map, std::vector<std::string>& notes) {
  for (const auto& bp : bus.pins) {
    if (bus.kind == BusKind::Spi && bp.signal == "CS") continue;
    const MapPin* pin = pin_named(map, bp.pin);
    if (pin == nullptr || !pin->function || !pin->function->remap) {
      notes.push_back("The starter leaves " + ascii_upper(bus.name) +
                      " alone: some of its pins can't carry it.");
      return false;
    }
  }
  return true;
}

std::vector<const Bus*> ch32_starter_buses(std::span<const Bus> buses, const PinMap& map,
                                           std::vector<std::string>& notes) {
  std::vector<const Bus*> out;
  for (const auto& b : buses) {
    if (ch32_bus_routable(b, map, notes)) out.push_back(&b);
  }
  return out;
}

std::optional<Ch32Project> build_ch32_project(const PinMap& map, std::string_view board_name,
                                              std::string_view project_name, const CanBrief& brief,
                                              bool selftest) {
  if (map.family != McuFamily::Ch32v003 || !is_ch32v003(map.part)) return std::nullopt;
  Ch32Project p;
  p.pin_map = &map;
  p.board_name = board_name;
  p.project_name = project_name;
  p.selftest = selftest;
  if (map.crystal) {
    const std::uint64_t f = map.crystal->hz;
    const std::string& d = map.crystal->designator;
    if (f < 4'000'000 || f > 25'000'000) {
      p.notes.push_back("The CH32V003 takes a 4-25 MHz crystal, so the starter runs from the "
                        "internal oscillator, not the " +
                        format_hz(f) + " one (" + d + ").");
    } else {
      if (f < 24'000'000) {
        p.notes.push_back("The core runs at " + format_hz(2 * f) + ", twice the " + format_hz(f) +
                          " crystal (" + d +
                          "): a 24 MHz crystal makes the 48 MHz the CH32V003 runs at most.");
      }
      if (selftest) {
        p.selftest_crystal = Ch32Crystal{d, f};
      } else {
        p.crystal = Ch32Crystal{d, f};
        p.pll = f <= 24'000'000;
        p.core_clock = p.pll ? 2 * f : f;
      }
    }
  }
  p.buses = ch32_starter_buses(map.buses, map, p.notes);
  for (const Bus* b : p.buses) {
    if (b->kind != BusKind::Uart) continue;
    const bool tx = std::any_of(b->pins.begin(), b->pins.end(), [](const BusPin& bp) {
      return bp.signal == "TX" && !bp.pin.empty();
    });
    if (tx) {
      p.console = b;
      break;
    }
  }
  if (auto setup = mcp2515_timings(map.devices, brief); setup && bus_driven(p, setup->bus)) {
    p.mcp2515 = std::move(setup);
  }
  const auto i2c = buses_of_kind(p.buses, BusKind::I2c);
  for (const auto& d : map.devices) {
    const bool checked = (d.kind == DeviceKind::Bme280 || d.kind == DeviceKind::Sht4x) &&
                         bus_driven(p, d.bus);
    const bool shown = d.kind == DeviceKind::Oled && !i2c.empty() && d.bus == i2c.front()->name;
    const bool can = p.mcp2515 && p.mcp2515->device == &d;
    if (checked || shown || can) continue;
    p.notes.push_back("The CH32V003 starter doesn't drive " + d.designator + " (" + d.label +
                      ").");
  }
  return p;
}

// ---- Shared texts ------------------------------------------------------------------

void ch32_comment(std::string& out, std::string_view indent, std::string_view text) {
  append_wrapped(out, c_comment_text(text), WIDTH, std::string(indent) + "// ");
}

void ch32_block_comment(std::string& out, std::string_view text) {
  append_wrapped(out, c_comment_text(text), WIDTH, " * ");
}

std::string ch32_clock_source(const Ch32Project& p) {
  std::string out = p.crystal ? "the " + format_hz(p.crystal->hz) + " crystal (" +
                                    p.crystal->designator + ")"
                              : "the internal " + format_number(24) + " MHz oscillator (HSI)";
  if (p.pll) out += " through the PLL, which doubles it";
  return out;
}

std::vector<std::pair<std::string, std::string>> ch32_bus_remaps(const Ch32Project& p) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Bus* b : p.buses) {
    for (const auto& bp : b->pins) {
      const MapPin* pin = pin_named(*p.pin_map, bp.pin);
      if (pin == nullptr || !pin->function || !pin->function->remap) continue;
      if (auto line = afio_remap_lines(p.pin_map->part, b->name, *pin->function->remap)) {
        out.emplace_back(ascii_upper(b->name), std::move(*line));
      }
      break;
    }
  }
  return out;
}

std::string join_with_and(std::span<const std::string> texts) {
  return join_with_and_firmware(texts);
}

std::string u8x8_i2c_write_ch32(std::string_view) {
  return "i2c_write((uint8_t)(u8x8_GetI2CAddress(u8x8) >> 1), buffer, length, true);";
}

void write_ch32_build_notes(const Ch32Project& p, std::string& out) {
  const std::string& name = p.project_name;
  out += "## Build\n\n";
  out +=
      "You need CMake 3.16 or later, Ninja (or Make) and a RISC-V GNU toolchain, GCC 12 or later, "
      "that builds for RV32EC: [xPack's riscv-none-elf-gcc](" +
      std::string(XPACK_RISCV) +
      ") on PATH, or in the folder `RISCV_GNU_TOOLCHAIN_PATH` names "
      "(`RISCV_GNU_TOOLCHAIN_PREFIX=riscv64-unknown-elf` for a toolchain with that name). From "
      "this folder:\n\n";
  out += "```\ncmake -S . -B build -G Ninja\ncmake --build build\n```\n\n";
  out += "CMake uses the ch32fun at `CH32FUN_PATH` (a clone of its repository); when that isn't "
         "set, it downloads " +
         std::string(CH32FUN_RELEASE.label) +
         " from GitHub, about 2 MB checked by SHA-256. The build writes `build/" + name +
         ".elf`, with `" + name + ".bin` and `" + name + ".hex` beside it.\n\n";
  if (!p.selftest && !ch32_displays(p).empty()) {
    write_oled_readme_paragraph(out, true);
  }
  out += "## Flash\n\n";
  out +=
      "Connect a WCH-LinkE to the board's SWIO (PD1), GND and 3.3 V, then flash with ch32fun's "
      "minichlink (in its `minichlink` folder), or WCH-LinkUtility:\n\n";
  out += "```\nminichlink -w build/" + name + ".bin flash -b\n```\n\n";
}

// ---- CMake ---------------------------------------------------------------------------

std::string write_ch32_cmakelists(const Ch32Project& p) {
  const PinMap& map = *p.pin_map;
  const auto& r = CH32FUN_RELEASE;
  const std::string name(r.name);
  std::string out;
  out.reserve(4096);
  append_wrapped(out,
                 to_ascii("CMakeLists.txt: the ch32fun build of the " + kind_word(p) + " for \"" +
                          p.board_name + "\" (" + map.designator + ", " + map.title +
                          "), generated by Korvane from the design."),
                 WIDTH, "# ");
  out += "#\n";
  append_wrapped(out, GENERATED_NOTICE, WIDTH, "# ");
  out += "\ncmake_minimum_required(VERSION 3.16...3.31)\n\n";
  out += "# A RISC-V GNU toolchain, as cmake/riscv-none-elf.cmake finds it.\n";
  out += "if (NOT CMAKE_TOOLCHAIN_FILE)\n";
  out += "    set(CMAKE_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_DIR}/cmake/riscv-none-elf.cmake)\n";
  out += "endif ()\n";
  out += "if (NOT CMAKE_BUILD_TYPE)\n";
  out += "    set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING \"Optimized for size: 16 KB of flash\")\n";
  out += "endif ()\n\n";
  out += "project(" + p.project_name + " C ASM)\nset(CMAKE_C_STANDARD 11)\n\n";
  append_wrapped(out,
                 "ch32fun: the copy at CH32FUN_PATH (the folder with ch32v003fun), else " +
                     std::string(r.label) +
                     " downloaded from its GitHub archive and checked by SHA-256.",
                 WIDTH, "# ");
  out += "set(CH32FUN_PATH \"$ENV{CH32FUN_PATH}\" CACHE PATH \"ch32fun (the folder with "
         "ch32v003fun)\")\n";
  out += "if (NOT CH32FUN_PATH)\n    include(FetchContent)\n";
  out += "    FetchContent_Declare(" + name + "\n";
  out += "        URL " + std::string(r.url) + "\n";
  out += "        URL_HASH SHA256=" + std::string(r.sha256) + ")\n";
  out += "    # It has no top-level CMakeLists.txt, so this only downloads it.\n";
  out += "    FetchContent_MakeAvailable(" + name + ")\n";
  out += "    set(CH32FUN_PATH ${" + name + "_SOURCE_DIR})\nendif ()\n";
  out += "set(CH32V003FUN ${CH32FUN_PATH}/ch32v003fun)\n\n";
  out += "# The linker script: ch32fun's template through the C preprocessor, for the CH32V003's\n";
  out += "# 16 KB of flash and 2 KB of RAM (TARGET_MCU_LD 0), as ch32fun's own makefile makes "
         "it.\n";
  out += "set(LINKER_SCRIPT ${CMAKE_BINARY_DIR}/ch32v003.ld)\n";
  out += "execute_process(\n";
  out += "    COMMAND ${CMAKE_C_COMPILER} -E -P -x c -DTARGET_MCU=CH32V003 -DTARGET_MCU_LD=0 "
         "${CH32V003FUN}/ch32v003fun.ld\n";
  out += "    OUTPUT_FILE ${LINKER_SCRIPT}\n    RESULT_VARIABLE LINKER_SCRIPT_RESULT)\n";
  out += "if (NOT LINKER_SCRIPT_RESULT EQUAL 0)\n";
  out += "    message(FATAL_ERROR \"Couldn't make the linker script from "
         "${CH32V003FUN}/ch32v003fun.ld\")\n";
  out += "endif ()\n\n";
  out += "add_executable(${PROJECT_NAME}\n    src/main.c\n";
  if (p.selftest) out += "    src/selftest.c\n";
  if (p.mcp2515) out += "    src/mcp2515.c\n";
  out += "    ${CH32V003FUN}/ch32v003fun.c)\n";
  out += "# ch32fun's setjmp() and longjmp() are naked assembly that reads its parameters from "
         "registers,\n";
  out += "# which -Wextra reports as unused: that file builds without the warning, the project's "
         "with it.\n";
  out += "set_source_files_properties(${CH32V003FUN}/ch32v003fun.c PROPERTIES COMPILE_OPTIONS "
         "-Wno-unused-parameter)\n";
  out += "set_target_properties(${PROJECT_NAME} PROPERTIES SUFFIX .elf LINK_DEPENDS "
         "${LINKER_SCRIPT})\n";
  out += "target_include_directories(${PROJECT_NAME} PRIVATE src ${CH32V003FUN} "
         "${CH32FUN_PATH}/extralibs)\n";
  out += "target_compile_definitions(${PROJECT_NAME} PRIVATE CH32V003=1)\n\n";
  write_u8g2_cmake(out, "${PROJECT_NAME}", ch32_displays(p));
  out += "# The QingKe V2A core: RV32EC (16 registers, compressed instructions) with its CSRs, and "
         "every\n";
  out += "# function and object in a section of its own, so the linker leaves out what isn't "
         "used. ch32fun\n";
  out += "# brings its own startup code and printf, so the C library stays out; libgcc comes from "
         "its misc\n";
  out += "# folder, built for RV32EC, ahead of the toolchain's own (which may have none for it).\n";
  out += "set(MCU_FLAGS -march=rv32ec_zicsr -mabi=ilp32e)\n";
  out += "target_compile_options(${PROJECT_NAME} PRIVATE ${MCU_FLAGS} -ffunction-sections "
         "-fdata-sections -msmall-data-limit=8 -fno-builtin)\n";
  out += "target_link_options(${PROJECT_NAME} PRIVATE ${MCU_FLAGS} -nostdlib\n";
  out += "    -T${LINKER_SCRIPT}\n    -L${CH32FUN_PATH}/misc\n    -Wl,--gc-sections\n";
  out += "    -Wl,-Map=${PROJECT_NAME}.map\n    -Wl,--print-memory-usage)\n";
  out += "target_link_libraries(${PROJECT_NAME} PRIVATE gcc)\n\n";
  out += "# " + p.project_name + ".bin and " + p.project_name +
         ".hex beside the .elf: minichlink and WCH-LinkUtility flash those.\n";
  out += "add_custom_command(TARGET ${PROJECT_NAME} POST_BUILD\n";
  out += "    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${PROJECT_NAME}> "
         "${PROJECT_NAME}.bin\n";
  out += "    COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${PROJECT_NAME}> "
         "${PROJECT_NAME}.hex)\n";
  return out;
}

std::string write_ch32_toolchain_file(const Ch32Project& p) {
  std::string out;
  append_wrapped(out,
                 to_ascii("riscv-none-elf.cmake: the CMake toolchain file for a RISC-V GNU "
                          "toolchain (riscv-none-elf-gcc, as xPack builds it), for the " +
                          kind_word(p) + " of \"" + p.board_name + "\", generated by Korvane."),
                 WIDTH, "# ");
  out += "#\n";
  append_wrapped(out, GENERATED_NOTICE, WIDTH, "# ");
  out += "\nset(CMAKE_SYSTEM_NAME Generic)\nset(CMAKE_SYSTEM_PROCESSOR riscv)\n\n";
  out += "# The toolchain on PATH, or in the folder RISCV_GNU_TOOLCHAIN_PATH names (the one with "
         "bin);\n";
  out += "# RISCV_GNU_TOOLCHAIN_PREFIX for one that isn't riscv-none-elf (riscv64-unknown-elf).\n";
  out += "set(RISCV_GNU_TOOLCHAIN_BIN \"\")\n";
  out += "if (DEFINED ENV{RISCV_GNU_TOOLCHAIN_PATH})\n";
  out += "    file(TO_CMAKE_PATH \"$ENV{RISCV_GNU_TOOLCHAIN_PATH}/bin/\" "
         "RISCV_GNU_TOOLCHAIN_BIN)\n";
  out += "endif ()\n";
  out += "set(RISCV_GNU_TOOLCHAIN_PREFIX riscv-none-elf)\n";
  out += "if (DEFINED ENV{RISCV_GNU_TOOLCHAIN_PREFIX})\n";
  out += "    set(RISCV_GNU_TOOLCHAIN_PREFIX $ENV{RISCV_GNU_TOOLCHAIN_PREFIX})\n";
  out += "endif ()\n";
  out += "set(RISCV_GNU_TOOLCHAIN_SUFFIX \"\")\n";
  out += "if (CMAKE_HOST_WIN32)\n    set(RISCV_GNU_TOOLCHAIN_SUFFIX .exe)\nendif ()\n";
  const std::string tool = "${RISCV_GNU_TOOLCHAIN_BIN}${RISCV_GNU_TOOLCHAIN_PREFIX}-";
  out += "set(CMAKE_C_COMPILER " + tool + "gcc${RISCV_GNU_TOOLCHAIN_SUFFIX})\n";
  out += "set(CMAKE_ASM_COMPILER " + tool + "gcc${RISCV_GNU_TOOLCHAIN_SUFFIX})\n";
  out += "set(CMAKE_OBJCOPY " + tool +
         "objcopy${RISCV_GNU_TOOLCHAIN_SUFFIX} CACHE FILEPATH \"objcopy\")\n\n";
  out += "# There's no operating system to link test programs for, so CMake checks the compiler "
         "with a library.\n";
  out += "set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)\n";
  return out;
}

std::string write_ch32_funconfig_h(const Ch32Project& p) {
  const PinMap& map = *p.pin_map;
  std::string out = "/*\n";
  ch32_block_comment(out, "funconfig.h: ch32fun's settings for \"" + p.board_name + "\" (" +
                              map.designator + ", " + map.title +
                              "), generated by Korvane: the clock and where printf goes. "
                              "ch32v003fun.h lists the others and their defaults.");
  out += " *\n";
  ch32_block_comment(out, GENERATED_NOTICE);
  out += " */\n\n#ifndef _FUNCONFIG_H\n#define _FUNCONFIG_H\n\n";
  out += "// The chip (CMakeLists.txt defines it too).\n#ifndef CH32V003\n#define CH32V003 1\n"
         "#endif\n\n";
  ch32_comment(out, "",
               "The core clock: " + mhz(p.core_clock) + " MHz from " + ch32_clock_source(p) + ".");
  if (p.crystal) {
    out += "#define FUNCONF_USE_HSI 0\n#define FUNCONF_USE_HSE 1\n";
    out += "#define HSE_VALUE " + std::to_string(p.crystal->hz) + " // the crystal, " +
           to_ascii(p.crystal->designator) + "\n";
  } else {
    out += "#define FUNCONF_USE_HSI 1\n#define FUNCONF_USE_HSE 0\n";
  }
  out += std::string("#define FUNCONF_USE_PLL ") + (p.pll ? "1" : "0") + "\n";
  out += "#define FUNCONF_SYSTEM_CORE_CLOCK " + std::to_string(p.core_clock) + "\n\n";
  if (p.console != nullptr) {
    ch32_comment(out, "",
                 "printf goes to " + ascii_upper(p.console->name) +
                     " through _write() in main.c, which sets the UART up on the pins the design "
                     "uses (ch32fun's own UART printf takes PD5).");
    out += "#define FUNCONF_USE_DEBUGPRINTF 0\n";
  } else {
    ch32_comment(out, "",
                 "printf goes over the debug pin, SWIO, to the WCH-LinkE: `minichlink -T` shows "
                 "it. Without a programmer attached, it gives up after a short wait.");
    out += "#define FUNCONF_USE_DEBUGPRINTF 1\n";
  }
  out += "#define FUNCONF_USE_UARTPRINTF 0\n\n#endif\n";
  return out;
}

std::optional<std::vector<GeneratedFile>> write_ch32_project(const Ch32Project& p) {
  auto pins = write_board_pins_h(*p.pin_map, p.board_name);
  if (!pins) return std::nullopt;
  std::vector<GeneratedFile> files;
  files.push_back({"CMakeLists.txt", write_ch32_cmakelists(p)});
  files.push_back({"cmake/riscv-none-elf.cmake", write_ch32_toolchain_file(p)});
  files.push_back({"src/funconfig.h", write_ch32_funconfig_h(p)});
  files.push_back({"src/board_pins.h", std::move(*pins)});
  if (p.mcp2515) {
    files.push_back({"src/can_config.h", write_mcp2515_can_config_h(*p.mcp2515, p.board_name)});
    files.push_back({"src/mcp2515.c", stored_text("mcp2515.c")});
    files.push_back({"src/mcp2515.h", stored_text("mcp2515.h")});
  }
  return files;
}

// ---- The feature list ------------------------------------------------------------------

std::vector<std::string> ch32_starter_features(const Ch32Project& p) {
  const PinMap& map = *p.pin_map;
  std::vector<std::string> out;
  out.push_back("Runs the core at " + mhz(p.core_clock) + " MHz from " + ch32_clock_source(p) +
                ".");
  if (p.console != nullptr) {
    std::string tx = "-";
    for (const auto& bp : p.console->pins) {
      if (bp.signal == "TX") {
        const MapPin* pin = pin_named(map, bp.pin);
        tx = pin != nullptr ? pin->pin_name : bp.pin;
        break;
      }
    }
    out.push_back("Prints (printf) on " + ascii_upper(p.console->name) + " (" + tx +
                  ") at 115200 baud.");
  } else {
    out.push_back(
        "Prints (printf) over the debug pin, SWIO, to a WCH-LinkE: minichlink's terminal shows "
        "it.");
  }
  std::vector<std::string> remapped;
  for (const auto& r : ch32_bus_remaps(p)) remapped.push_back(r.first);
  out.push_back(remapped.empty() ? "Sets every GPIO up as the pin map says (src/board_pins.h)."
                                 : "Sets every GPIO up as the pin map says (src/board_pins.h), "
                                   "with AFIO remapping " +
                                       join_with_and(remapped) + ".");
  for (const Bus* b : p.buses) {
    if (p.console != nullptr && b->name == p.console->name) continue;
    out.push_back("Starts " + b->describe() + ".");
  }
  if (const MapPin* led = status_led(map); led != nullptr && led->gpio) {
    out.push_back("Blinks " + led->name + " once a second.");
  }
  for (const MapPin* b : numbered_button_pins(map)) {
    out.push_back("Prints when " + b->name + " is pressed or released.");
  }
  if (p.mcp2515) {
    const MapDevice* d = p.mcp2515->device;
    out.push_back("Runs the CAN bus through " + (d ? d->designator : std::string("the MCP2515")) +
                  " (" + (d ? d->label : std::string("MCP2515")) + ") at " +
                  format_bitrate(mcp2515_default_rate(*p.mcp2515)) +
                  ": sends frame 0x123 with a counter every second and prints the frames it "
                  "receives" +
                  (p.mcp2515->interrupt ? " while " + *p.mcp2515->interrupt + " is low" : "") +
                  ".");
  }
  for (const auto& [d, bus] : sensors_on_buses(map, p.buses)) {
    out.push_back(std::string(d->kind == DeviceKind::Bme280 ? "Reads the chip ID of "
                                                            : "Reads the serial number of ") +
                  d->designator + " (" + d->label + ") to check it answers.");
  }
  for (const auto& d : ch32_displays(p)) {
    out.push_back("Writes the board's name on the OLED " + d.device->designator + " (" +
                  d.device->label + ").");
  }
  return out;
}

}  // namespace kv_firmware
