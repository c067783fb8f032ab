// The Pico SDK starter's record, its board header and its CMake build.
#include "kv-firmware/pico.hpp"

#include <algorithm>

#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

constexpr std::size_t WIDTH = 100;
constexpr std::string_view U8G2_VERSION = "2.36.19";
constexpr std::string_view U8G2_AUTHOR = "Oliver Kraus";

// Every download the generated builds may make. A digest goes in only once it
// has been checked against the release itself.
constexpr PinnedSource PINNED_SOURCES[] = {
    {"u8g2", "https://github.com/olikraus/U8g2_Arduino/archive/refs/tags/2.36.19.zip", ""},
    {"pico-sdk", "https://github.com/raspberrypi/pico-sdk", ""},
    {"stm32g4xx_hal_driver",
     "https://github.com/STMicroelectronics/stm32g4xx-hal-driver/archive/refs/tags/v1.2.7.zip", ""},
    {"stm32g0xx_hal_driver",
     "https://github.com/STMicroelectronics/stm32g0xx-hal-driver/archive/refs/tags/v1.4.7.zip", ""},
    {"stm32f1xx_hal_driver", "https://github.com/STMicroelectronics/stm32f1xx-hal-driver", ""},
    {"cmsis_device_g4",
     "https://github.com/STMicroelectronics/cmsis-device-g4/archive/refs/tags/v1.2.6.zip", ""},
    {"cmsis_device_g0",
     "https://github.com/STMicroelectronics/cmsis-device-g0/archive/refs/tags/v1.4.5.zip", ""},
    {"cmsis_device_f1", "https://github.com/STMicroelectronics/cmsis-device-f1", ""},
    {"cmsis_core",
     "https://github.com/STMicroelectronics/cmsis-core/archive/refs/tags/v5.9.0_20250520.zip", ""},
    {"tinyusb", "https://github.com/hathach/tinyusb", ""},
};

std::string_view chip_name(McuFamily chip) {
  return chip == McuFamily::Rp2350 ? "RP2350" : "RP2040";
}

void wrapped(std::string& out, std::string_view text, std::string_view prefix) {
  append_wrapped(out, text, WIDTH, prefix);
}

bool has_ws2812(const PinMap& map) {
  return std::any_of(map.devices.begin(), map.devices.end(),
                     [](const MapDevice& d) { return d.kind == DeviceKind::Ws2812; });
}

}  // namespace

const PinnedSource& pinned_source(std::string_view name) {
  for (const auto& d : PINNED_SOURCES) {
    if (d.name == name) return d;
  }
  return PINNED_SOURCES[0];
}

PicoProject build_pico_project(const PinMap& map, std::string_view board_name,
                               std::string_view project, const CanBrief& brief) {
  PicoProject p;
  p.chip = map.family;
  p.board = "korvane_" + std::string(project);
  p.mcp2515 = mcp2515_timings(map.devices, brief);
  p.mcp2518fd = mcp2518fd_timings(map.devices, brief);
  p.pin_map = &map;
  p.board_name = board_name;
  p.project = project;
  if (!map.usb) {
    for (const auto& b : map.buses) {
      if (b.kind == BusKind::Uart && b.devices.empty()) {
        p.console_uart = &b;
        break;
      }
    }
  }
  return p;
}

void pico_comment(std::string& out, std::string_view indent, std::string_view text) {
  wrapped(out, c_comment_text(text), std::string(indent) + "// ");
}

bool is_set_up_bus(const PinMap& map, const Bus* console_uart, std::string_view name) {
  if (console_uart != nullptr && console_uart->name == name) return false;
  return std::any_of(map.buses.begin(), map.buses.end(),
                     [&](const Bus& b) { return b.name == name; });
}

std::string pico_i2c_write_statement(std::string_view bus) {
  return "i2c_write_blocking(" + std::string(bus) +
         ", (uint8_t)(u8x8_GetI2CAddress(u8x8) >> 1), buffer, length, false);";
}

std::vector<OledDisplay> pico_displays(std::span<const OledDisplay> displays,
                                       const PicoProject& project) {
  std::vector<OledDisplay> out;
  for (const auto& d : displays) {
    if (is_set_up_bus(*project.pin_map, project.console_uart, d.bus)) out.push_back(d);
  }
  return out;
}

void write_u8g2_cmake(std::string& out, std::string_view target,
                      std::span<const OledDisplay> displays) {
  if (displays.empty()) return;
  const auto& source = pinned_source("u8g2");
  const bool checked = !source.digest.empty();
  wrapped(
      out,
      "U8g2 " + std::string(U8G2_VERSION) + " for the OLED (" + std::string(U8G2_AUTHOR) +
          ", BSD-2-Clause): its C library, U8g2_Arduino's src/clib, from U8G2_PATH" +
          (checked ? ", else downloaded from the release on GitHub and checked by SHA-256" : "") +
          ". Only the files U8x8 text needs are built; its 5x7 font is X11's misc-fixed, in "
          "the public domain.",
      "# ");
  out += "set(U8G2_PATH \"$ENV{U8G2_PATH}\" CACHE PATH \"U8g2 (the folder with src/clib)\")\n";
  out += "if (NOT U8G2_PATH)\n";
  if (checked) {
    out += "    if (POLICY CMP0135)\n        cmake_policy(SET CMP0135 NEW)\n    endif ()\n";
    out += "    include(FetchContent)\n    FetchContent_Declare(u8g2\n";
    out += "        URL " + std::string(source.url) + "\n";
    out += "        URL_HASH SHA256=" + std::string(source.digest) + "\n";
    out +=
        "        # Its top CMakeLists.txt is an ESP-IDF component's; src/clib has none, so this\n";
    out += "        # only downloads it.\n        SOURCE_SUBDIR src/clib)\n";
    out += "    FetchContent_MakeAvailable(u8g2)\n    set(U8G2_PATH ${u8g2_SOURCE_DIR})\n";
  } else {
    // No digest to check a download against: the build never fetches it.
    out += "    message(FATAL_ERROR \"Set U8G2_PATH to a copy of U8g2 " +
           std::string(U8G2_VERSION) + " (the folder with src/clib), from " +
           std::string(source.url) + "\")\n";
  }
  out += "endif ()\n";
  out += "target_sources(" + std::string(target) + " PRIVATE\n";
  std::vector<std::string> files{"u8x8_setup.c", "u8x8_display.c", "u8x8_cad.c",  "u8x8_byte.c",
                                 "u8x8_gpio.c",  "u8x8_8x8.c",     "u8x8_fonts.c"};
  for (const auto& d : displays) {
    const std::string driver = d.controller == "ssd1315" ? "u8x8_d_ssd1315_128x64_noname.c"
                                                         : "u8x8_d_ssd1306_128x64_noname.c";
    if (std::find(files.begin(), files.end(), driver) == files.end()) files.push_back(driver);
  }
  for (const auto& f : files) out += "    ${U8G2_PATH}/src/clib/" + f + "\n";
  out += ")\n";
  out +=
      "target_include_directories(" + std::string(target) + " PRIVATE ${U8G2_PATH}/src/clib)\n\n";
}

// ---- Board header -------------------------------------------------------------

namespace {

struct FlashChoice {
  std::string description;
  std::uint64_t megabytes = 2;
};

FlashChoice flash_choice(const PinMap& map) {
  if (kv_model::ascii_lower(map.part).starts_with("rp2354"))
    return {"the 2 MB inside the RP2354", 2};
  if (!map.flash) return {"the design has none on QSPI, so 2 MB", 2};
  const auto& f = *map.flash;
  if (!f.size_bytes) {
    return {f.path + " (" + f.label + "): its part number doesn't say its size, so 2 MB", 2};
  }
  const std::uint64_t mb = *f.size_bytes / 1'048'576;
  return {f.path + " (" + f.label + "), " + std::to_string(mb) + " MB", mb};
}

struct BootStage2 {
  std::string_view name, description;
  int divider;
};

BootStage2 boot_stage2(const PinMap& map) {
  const std::string id = map.flash ? kv_model::ascii_lower(map.flash->part) : "";
  if (map.flash) {
    if (id.starts_with("w25q")) return {"W25Q080", "the one for Winbond's W25Q flashes", 2};
    if (id.starts_with("is25lp")) return {"IS25LP080", "the one for ISSI's IS25LP flashes", 2};
    if (id.starts_with("at25sf128a")) return {"AT25SF128A", "the one for the AT25SF128A", 2};
  }
  return {"GENERIC_03H", "the slow generic one, which reads any flash", 4};
}

void guarded(std::string& out, std::string_view name, std::string_view value) {
  out += "#ifndef " + std::string(name) + "\n#define " + std::string(name) + " " +
         std::string(value) + "\n#endif\n";
}

}  // namespace

std::string write_pico_board_header(const PicoProject& p) {
  const PinMap& map = *p.pin_map;
  const bool rp2350 = p.chip == McuFamily::Rp2350;
  std::string out = "/*\n";
  wrapped(out,
          c_comment_text(p.board + ".h: the board definition of \"" + std::string(p.board_name) +
                         "\" (" + map.designator + ", " + std::string(chip_name(p.chip)) +
                         ") for the Pico SDK, which reads it through PICO_BOARD. Generated by "
                         "Korvane from the design."),
          " * ");
  out += " *\n";
  wrapped(out, GENERATED_NOTICE, " * ");
  out +=
      " *\n * The SDK's assembler sources include it too, so it holds only preprocessor lines.\n";
  out += " */\n\n";
  out += std::string("// pico_cmake_set PICO_PLATFORM=") + (rp2350 ? "rp2350" : "rp2040") + "\n\n";
  const std::string guard = "_BOARDS_" + kv_model::ascii_upper(p.board) + "_H";
  out += "#ifndef " + guard + "\n#define " + guard + "\n";
  if (rp2350) {
    const bool b = kv_model::ascii_lower(map.part).ends_with('b') ||
                   std::any_of(map.pins.begin(), map.pins.end(),
                               [](const MapPin& pin) { return pin.gpio && *pin.gpio >= 30; });
    out += std::string("\n// The RP2350") + (b ? "B: 48" : "A: 30") + " GPIOs.\n";
    out += std::string("#define PICO_RP2350A ") + (b ? "0" : "1") + "\n";
  }
  const auto flash = flash_choice(map);
  out += "\n";
  pico_comment(out, "", "Flash: " + flash.description + ".");
  if (!rp2350) {
    const auto stage2 = boot_stage2(map);
    pico_comment(out, "",
                 "Its second-stage boot loader: " + std::string(stage2.description) +
                     ", at clk_sys / " + std::to_string(stage2.divider) + ".");
    out += "#define PICO_BOOT_STAGE2_CHOOSE_" + std::string(stage2.name) + " 1\n";
    guarded(out, "PICO_FLASH_SPI_CLKDIV", std::to_string(stage2.divider));
  }
  const std::string size = "(" + std::to_string(flash.megabytes) + " * 1024 * 1024)";
  out += "// pico_cmake_set_default PICO_FLASH_SIZE_BYTES = " + size + "\n";
  guarded(out, "PICO_FLASH_SIZE_BYTES", size);
  if (map.crystal) {
    out += "\n";
    pico_comment(out, "",
                 "The crystal, " + map.crystal->designator + " (" + format_hz(map.crystal->hz) +
                     "): give it longer to start than the SDK waits by default, as some do.");
    guarded(out, "PICO_XOSC_STARTUP_DELAY_MULTIPLIER", "64");
  }
  if (const auto* led = status_led(map); led != nullptr && led->gpio) {
    out += "\n// The status LED, " + led->name + ".\n";
    guarded(out, "PICO_DEFAULT_LED_PIN", std::to_string(*led->gpio));
    if (led->active_level == ActiveLevel::Low) guarded(out, "PICO_DEFAULT_LED_PIN_INVERTED", "1");
  }
  if (p.console_uart != nullptr) {
    const Bus& uart = *p.console_uart;
    out += "\n// stdio on " + kv_model::ascii_upper(uart.name) + ", as the board has no USB.\n";
    guarded(out, "PICO_DEFAULT_UART", std::to_string(trailing_number(uart.name).value_or(0)));
    for (const auto& [signal, define] : {std::pair{"TX", "PICO_DEFAULT_UART_TX_PIN"},
                                         std::pair{"RX", "PICO_DEFAULT_UART_RX_PIN"}}) {
      const auto bus_pin = std::find_if(uart.pins.begin(), uart.pins.end(),
                                        [&](const BusPin& b) { return b.signal == signal; });
      if (bus_pin == uart.pins.end()) continue;
      const auto* pin = pin_named(map, bus_pin->pin);
      if (pin == nullptr) continue;
      guarded(out, define, std::to_string(pin->gpio.value_or(0)));
    }
  }
  out += "\n#endif\n";
  return out;
}

// ---- CMake build --------------------------------------------------------------

void write_pico_sdk_cmake(std::string& out, const PinnedSource& sdk) {
  const std::string release(PICO_SDK_RELEASE);
  if (sdk.digest.empty()) {
    // No verified commit to fetch: the build never downloads the SDK.
    wrapped(out,
            "The Pico SDK at PICO_SDK_PATH. The build has no verified commit of release " +
                release + " to fetch, so it never downloads it.",
            "# ");
    out += "if (NOT DEFINED PICO_SDK_PATH AND NOT DEFINED ENV{PICO_SDK_PATH})\n";
    out += "    message(FATAL_ERROR \"Set PICO_SDK_PATH to a copy of Pico SDK " + release +
           " with its submodules, from " + std::string(sdk.url) + "\")\n";
    out += "endif ()\n";
    return;
  }
  wrapped(out,
          "The Pico SDK at PICO_SDK_PATH, or release " + release +
              " fetched with git at its commit when that isn't set.",
          "# ");
  out += "if (NOT DEFINED PICO_SDK_PATH AND NOT DEFINED ENV{PICO_SDK_PATH})\n";
  out += "    set(PICO_SDK_FETCH_FROM_GIT ON)\n";
  out += "    set(PICO_SDK_FETCH_FROM_GIT_TAG " + std::string(sdk.digest) + ")\n";
  out += "endif ()\n";
}

std::string write_pico_cmakelists(const PicoProject& p) {
  const PinMap& map = *p.pin_map;
  const std::string project(p.project);
  std::string out;
  wrapped(out,
          to_ascii("CMakeLists.txt: the Pico SDK build of the starter firmware for \"" +
                   std::string(p.board_name) + "\" (" + map.designator + ", " +
                   std::string(chip_name(p.chip)) + "), generated by Korvane from the design."),
          "# ");
  out += "#\n";
  wrapped(out, GENERATED_NOTICE, "# ");
  out += "\ncmake_minimum_required(VERSION 3.13)\n\n";
  out += "# The board: boards/" + p.board + ".h has its flash, crystal and LED settings.\n";
  out += "set(PICO_BOARD " + p.board + " CACHE STRING \"Board type\")\n";
  out += "set(PICO_BOARD_HEADER_DIRS ${CMAKE_CURRENT_LIST_DIR}/boards)\n\n";
  write_pico_sdk_cmake(out, pinned_source("pico-sdk"));
  out += "include(pico_sdk_import.cmake)\n\n";
  out += "project(" + project + " C CXX ASM)\nset(CMAKE_C_STANDARD 11)\n";
  out += "set(CMAKE_CXX_STANDARD 17)\npico_sdk_init()\n\n";
  out += "add_executable(" + project + "\n    src/main.c\n";
  if (p.mcp2515) out += "    src/mcp2515.c\n";
  if (p.mcp2518fd) out += "    src/mcp2518fd.c\n";
  out += ")\n";
  const bool ws2812 = has_ws2812(map);
  if (ws2812) {
    out += "pico_generate_pio_header(" + project + " ${CMAKE_CURRENT_LIST_DIR}/src/ws2812.pio)\n";
  }
  out += "target_include_directories(" + project + " PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)\n";
  const auto has_bus = [&](BusKind kind) {
    return std::any_of(map.buses.begin(), map.buses.end(), [&](const Bus& b) {
      return b.kind == kind && (p.console_uart == nullptr || b.name != p.console_uart->name);
    });
  };
  std::string libraries = "pico_stdlib hardware_clocks";
  if (has_bus(BusKind::Spi)) libraries += " hardware_spi";
  if (has_bus(BusKind::I2c)) libraries += " hardware_i2c";
  if (has_bus(BusKind::Uart)) libraries += " hardware_uart";
  if (ws2812) libraries += " hardware_pio";
  out += "target_link_libraries(" + project + " " + libraries + ")\n\n";
  write_u8g2_cmake(out, project, pico_displays(oled_displays(map), p));
  bool usb = map.usb.has_value();
  if (usb) {
    out += "# printf goes to the USB serial port.\n";
  } else if (p.console_uart != nullptr) {
    out += "# printf goes to " + kv_model::ascii_upper(p.console_uart->name) +
           ": the board has no USB.\n";
  } else {
    out += "# The board has neither USB nor a UART on a header, so printf goes nowhere.\n";
  }
  out += "pico_enable_stdio_usb(" + project + (usb ? " 1" : " 0") + ")\n";
  out += "pico_enable_stdio_uart(" + project + (p.console_uart != nullptr ? " 1" : " 0") + ")\n\n";
  out += "# Writes " + project +
         ".uf2 to copy onto the board in BOOTSEL mode, and .bin, .hex and .dis files.\n";
  out += "pico_add_extra_outputs(" + project + ")\n";
  return out;
}

}  // namespace kv_firmware
