// The STM32 project's build files: CMakeLists.txt with its HAL module list,
// the toolchain file, the linker script, the HAL configuration header, the
// USB device files and the read-me's build and flash sections.
#include <algorithm>

#include "kv-firmware/can_config.hpp"
#include "kv-firmware/model.hpp"
#include "kv-firmware/pico.hpp"
#include "kv-firmware/pinfiles.hpp"
#include "kv-firmware/project.hpp"
#include "kv-firmware/stm32.hpp"
#include "kv-firmware/stored.hpp"
#include "kv-model/text.hpp"

namespace kv_firmware {
namespace {

constexpr std::size_t WIDTH = 100;
constexpr std::string_view ST_DOMAIN = "www.st.com";
constexpr std::string_view TOOLCHAIN_PAGE =
    "https://developer.arm.com/downloads/-/arm-gnu-toolchain-downloads";
constexpr std::string_view CLT_PAGE = "https://www.st.com/en/development-tools/stm32cubeclt.html";
constexpr std::string_view PROGRAMMER_PAGE =
    "https://www.st.com/en/development-tools/stm32cubeprog.html";

struct FamilyRow {
  std::string_view letters;  // "G4"
  std::string_view prefix;   // "stm32g4xx"
  std::string_view version;
  std::string_view hal;     // download names
  std::string_view device;
  std::string_view hal_description;
  std::string_view device_description;
  std::span<const std::string_view> ex_modules;
  bool ramfunc;
  std::string_view core;
  std::string_view flags;
  std::string_view readme_components;
  std::string_view openocd;
  std::string_view tinyusb_mcu;
};

constexpr std::string_view G_EX[] = {"ADC", "DMA", "FLASH", "I2C", "PWR", "RCC", "SPI", "UART"};
constexpr std::string_view F1_EX[] = {"ADC", "FLASH", "GPIO", "RCC"};

constexpr FamilyRow FAMILIES[] = {
    {"G4", "stm32g4xx", "1.6.3", "stm32g4xx_hal_driver", "cmsis_device_g4",
     "The STM32G4 HAL driver v1.2.7 (BSD-3-Clause), as STM32CubeG4 v1.6.3 ships it",
     "The STM32G4's CMSIS device files v1.2.6 (Apache-2.0), as STM32CubeG4 v1.6.3 ships them", G_EX,
     true, "The Cortex-M4 with its single-precision FPU",
     "-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard",
     "the STM32G4 HAL driver v1.2.7 (BSD-3-Clause), the CMSIS device files v1.2.6", "stm32g4x.cfg",
     "OPT_MCU_STM32G4"},
    {"G0", "stm32g0xx", "1.6.3", "stm32g0xx_hal_driver", "cmsis_device_g0",
     "The STM32G0 HAL driver v1.4.7 (BSD-3-Clause), as STM32CubeG0 v1.6.3 ships it",
     "The STM32G0's CMSIS device files v1.4.5 (Apache-2.0), as STM32CubeG0 v1.6.3 ships them", G_EX,
     false, "The Cortex-M0+", "-mcpu=cortex-m0plus -mthumb",
     "the STM32G0 HAL driver v1.4.7 (BSD-3-Clause), the CMSIS device files v1.4.5", "stm32g0x.cfg",
     "OPT_MCU_STM32G0"},
    {"F1", "stm32f1xx", "1.8.7", "stm32f1xx_hal_driver", "cmsis_device_f1",
     "The STM32F1 HAL driver (BSD-3-Clause) at the commit STM32CubeF1 v1.8.7 pins (v1.1.10 with "
     "later fixes)",
     "The STM32F1's CMSIS device files (Apache-2.0) at the commit STM32CubeF1 v1.8.7 pins (v4.3.5 "
     "with a later fix)",
     F1_EX, false, "The Cortex-M3", "-mcpu=cortex-m3 -mthumb",
     "the STM32F1 HAL driver (BSD-3-Clause) and CMSIS device files at the commits it pins (v1.1.10 "
     "and v4.3.5, with later fixes)",
     "stm32f1x.cfg", "OPT_MCU_STM32F1"},
};

constexpr std::string_view CORE_DESCRIPTION =
    "Arm's CMSIS 5.9.0 core headers (Apache-2.0), as ST publishes them";
constexpr std::string_view TINYUSB_DESCRIPTION =
    "TinyUSB 0.18.0 (MIT), at the commit the Pico SDK 2.3.1 pins";

constexpr std::string_view TINYUSB_SOURCES[] = {
    "src/tusb.c",
    "src/common/tusb_fifo.c",
    "src/device/usbd.c",
    "src/device/usbd_control.c",
    "src/class/cdc/cdc_device.c",
    "src/portable/st/stm32_fsdev/dcd_stm32_fsdev.c",
};

const FamilyRow& row(Stm32Family f) { return FAMILIES[static_cast<std::size_t>(f)]; }

void wrapped(std::string& out, std::string_view text, std::string_view prefix) {
  append_wrapped(out, text, WIDTH, prefix);
}

std::string s(std::string_view v) { return std::string(v); }

std::string kind_text(const Stm32Plan& plan) {
  return plan.selftest ? "bring-up self-test" : "starter firmware";
}

// The C framing of a description and the notice.
void c_head(std::string& out, std::string_view description) {
  out += "/*\n";
  wrapped(out, c_comment_text(description), " * ");
  out += " *\n";
  wrapped(out, GENERATED_NOTICE, " * ");
  out += " */\n\n";
}

void cmake_head(std::string& out, std::string_view description) {
  wrapped(out, to_ascii(description), "# ");
  out += "#\n";
  wrapped(out, GENERATED_NOTICE, "# ");
  out += "\n";
}

std::string package(const Stm32Plan& plan) { return "STM32Cube" + s(row(plan.family).letters); }
std::string path_variable(const Stm32Plan& plan) {
  return "STM32CUBE_" + s(row(plan.family).letters) + "_PATH";
}

bool downloadable(std::initializer_list<std::string_view> names) {
  return std::all_of(names.begin(), names.end(),
                     [](std::string_view n) { return !pinned_source(n).digest.empty(); });
}

std::vector<OledDisplay> planned_displays(const Stm32Plan& plan) {
  std::vector<OledDisplay> out;
  if (plan.selftest) return out;
  for (auto& d : oled_displays(*plan.pin_map)) {
    const bool planned = std::any_of(plan.buses.begin(), plan.buses.end(),
                                     [&](const Bus* b) { return b->name == d.bus; });
    if (planned) out.push_back(std::move(d));
  }
  return out;
}

void fetch_declare(std::string& out, std::string_view name, std::string_view description) {
  const auto& src = pinned_source(name);
  out += "    # " + s(description) + ".\n";
  out += "    FetchContent_Declare(" + s(name) + "\n";
  out += "        URL " + s(src.url) + "\n";
  out += "        URL_HASH SHA256=" + s(src.digest) + ")\n";
}

void stm32cube_block(const Stm32Plan& plan, std::string& out) {
  const auto& f = row(plan.family);
  const std::string pkg = package(plan);
  const std::string var = path_variable(plan);
  const std::string letters(f.letters);
  // A component without a verified digest is never downloaded: the build
  // stops and asks for the package instead.
  const bool fetch = downloadable({f.hal, f.device, "cmsis_core"});
  wrapped(out,
          pkg + "'s HAL and CMSIS: the package at " + var + " (from " + s(ST_DOMAIN) +
              ", or the one STM32CubeMX keeps in its repository folder)" +
              (fetch ? "; else the components " + pkg + " v" + s(f.version) +
                           " ships, downloaded from ST's GitHub releases and checked by SHA-256."
                     : "."),
          "# ");
  out += "set(" + var + " \"$ENV{" + var + "}\" CACHE PATH \"An " + pkg +
         " package (the folder with Drivers)\")\n";
  out += "if (" + var + ")\n";
  out += "    set(HAL_DIR ${" + var + "}/Drivers/STM32" + letters + "xx_HAL_Driver)\n";
  out += "    set(DEVICE_DIR ${" + var + "}/Drivers/CMSIS/Device/ST/STM32" + letters + "xx)\n";
  out += "    set(CORE_DIR ${" + var + "}/Drivers/CMSIS/Include)\n";
  out += "else ()\n";
  if (fetch) {
    out += "    include(FetchContent)\n";
    fetch_declare(out, f.hal, f.hal_description);
    fetch_declare(out, f.device, f.device_description);
    fetch_declare(out, "cmsis_core", CORE_DESCRIPTION);
    out += "    FetchContent_MakeAvailable(" + s(f.hal) + " " + s(f.device) + " cmsis_core)\n";
    out += "    set(HAL_DIR ${" + s(f.hal) + "_SOURCE_DIR})\n";
    out += "    set(DEVICE_DIR ${" + s(f.device) + "_SOURCE_DIR})\n";
    out += "    set(CORE_DIR ${cmsis_core_SOURCE_DIR}/Core/Include)\n";
  } else {
    out += "    message(FATAL_ERROR \"Set " + var + " to an " + pkg + " v" + s(f.version) +
           " package (the folder with Drivers), from " + s(ST_DOMAIN) +
           " or STM32CubeMX's repository folder\")\n";
  }
  out += "endif ()\n\n";
}

void tinyusb_block(std::string& out) {
  const auto& src = pinned_source("tinyusb");
  const bool fetch = !src.digest.empty();
  wrapped(out,
          "TinyUSB runs USB as a serial port: the copy at TINYUSB_PATH" +
              (fetch ? ", else " + s(TINYUSB_DESCRIPTION) +
                           " downloaded from its GitHub archive and checked by SHA-256."
                     : " (" + s(TINYUSB_DESCRIPTION) + ")."),
          "# ");
  out += "set(TINYUSB_PATH \"$ENV{TINYUSB_PATH}\" CACHE PATH \"TinyUSB (the folder with "
         "src/tusb.h)\")\n";
  out += "if (NOT TINYUSB_PATH)\n";
  if (fetch) {
    out += "    include(FetchContent)\n    FetchContent_Declare(tinyusb\n";
    out += "        URL " + s(src.url) + "\n";
    out += "        URL_HASH SHA256=" + s(src.digest) + ")\n";
    out += "    # It has no top-level CMakeLists.txt, so this only downloads it.\n";
    out += "    FetchContent_MakeAvailable(tinyusb)\n";
    out += "    set(TINYUSB_PATH ${tinyusb_SOURCE_DIR})\n";
  } else {
    out += "    message(FATAL_ERROR \"Set TINYUSB_PATH to a copy of " + s(TINYUSB_DESCRIPTION) +
           " (the folder with src/tusb.h), from " + s(src.url) + "\")\n";
  }
  out += "endif ()\n\n";
}

bool has_module(std::span<const std::string_view> list, std::string_view m) {
  return std::find(list.begin(), list.end(), m) != list.end();
}

std::vector<std::string> hal_sources(const Stm32Plan& plan) {
  const auto& f = row(plan.family);
  const std::string prefix(f.prefix);
  std::vector<std::string> out{prefix + "_hal.c"};
  for (auto m : stm32_hal_modules(plan)) {
    const std::string lower = kv_model::ascii_lower(m);
    out.push_back(prefix + "_hal_" + lower + ".c");
    if (has_module(f.ex_modules, m)) out.push_back(prefix + "_hal_" + lower + "_ex.c");
    if (m == "FLASH" && f.ramfunc) out.push_back(prefix + "_hal_" + lower + "_ramfunc.c");
  }
  return out;
}

bool any_bus(const Stm32Plan& plan, BusKind kind) {
  return std::any_of(plan.buses.begin(), plan.buses.end(),
                     [&](const Bus* b) { return b->kind == kind; });
}
bool any_uart(const Stm32Plan& plan) {
  return std::any_of(plan.buses.begin(), plan.buses.end(), [](const Bus* b) {
    return b->kind != BusKind::Spi && b->kind != BusKind::I2c;
  });
}

// The callbacks switched off, per family.
constexpr std::string_view G4_CALLBACKS[] = {
    "ADC",  "COMP", "CORDIC", "CRYP", "DAC",  "EXTI", "FDCAN",     "FMAC",  "HRTIM", "I2C",
    "I2S",  "IRDA", "LPTIM",  "NAND", "NOR",  "OPAMP", "PCD",      "QSPI",  "RNG",   "RTC",
    "SAI",  "SMARTCARD", "SMBUS", "SPI", "SRAM", "TIM", "UART", "USART", "WWDG"};
constexpr std::string_view G0_CALLBACKS[] = {
    "ADC", "CEC", "COMP", "CRYP", "DAC", "FDCAN", "I2C",       "I2S",   "IRDA", "LPTIM", "HCD",
    "PCD", "RNG", "RTC",  "SMARTCARD", "SMBUS", "SPI", "TIM", "UART", "USART", "WWDG"};
constexpr std::string_view F1_CALLBACKS[] = {
    "ADC", "CAN",  "CEC",    "DAC", "ETH",       "HCD",  "I2C", "I2S", "MMC", "NAND", "NOR", "PCCARD",
    "PCD", "RTC",  "SD",     "SMARTCARD", "IRDA", "SRAM", "SPI", "TIM", "UART", "USART", "WWDG"};

std::span<const std::string_view> callbacks(Stm32Family f) {
  switch (f) {
    case Stm32Family::G4:
      return G4_CALLBACKS;
    case Stm32Family::G0:
      return G0_CALLBACKS;
    case Stm32Family::F1:
      break;
  }
  return F1_CALLBACKS;
}

void oscillator(std::string& out, std::string_view name, std::string_view definition) {
  out += "#if !defined(" + s(name) + ")\n#define " + s(name) + " " + s(definition) + "\n#endif\n";
}

}  // namespace

std::string_view family_letters(Stm32Family family) { return row(family).letters; }
std::string_view hal_prefix(Stm32Family family) { return row(family).prefix; }

std::vector<std::string_view> stm32_hal_modules(const Stm32Plan& plan) {
  std::vector<std::string_view> m{"CORTEX", "DMA", "EXTI", "FLASH", "GPIO", "PWR", "RCC"};
  if (any_uart(plan)) m.push_back("UART");
  if (any_bus(plan, BusKind::I2c)) m.push_back("I2C");
  if (any_bus(plan, BusKind::Spi) || plan.ws2812) m.push_back("SPI");
  if (plan.can) m.push_back(plan.can->bxcan ? "CAN" : "FDCAN");
  if (plan.adc) m.push_back("ADC");
  std::sort(m.begin(), m.end());
  return m;
}

std::vector<std::string_view> extra_hal_modules(std::span<const std::string_view> modules) {
  std::vector<std::string_view> out;
  for (auto m : modules) {
    if (m != "CORTEX" && m != "GPIO" && m != "RCC" && m != "DMA") out.push_back(m);
  }
  return out;
}

std::string write_cmake_lists(const Stm32Plan& plan) {
  const PinMap& map = *plan.pin_map;
  const auto& f = row(plan.family);
  std::string out;
  out.reserve(8192);
  cmake_head(out, "CMakeLists.txt: the STM32Cube HAL build of the " + kind_text(plan) + " for \"" +
                      s(plan.board_name) + "\" (" + map.designator + ", " + map.title +
                      "), generated by Korvane from the design.");
  out += "cmake_minimum_required(VERSION 3.16...3.31)\n\n";
  out += "# The Arm GNU toolchain, as cmake/arm-none-eabi.cmake finds it.\n";
  out += "if (NOT CMAKE_TOOLCHAIN_FILE)\n";
  out += "    set(CMAKE_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_DIR}/cmake/arm-none-eabi.cmake)\n";
  out += "endif ()\n";
  out += "if (NOT CMAKE_BUILD_TYPE)\n";
  out += "    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING \"Optimized, with debugging "
         "information\")\n";
  out += "endif ()\n\n";
  out += "project(" + s(plan.project_name) + " C ASM)\nset(CMAKE_C_STANDARD 11)\n\n";
  stm32cube_block(plan, out);
  if (plan.usb) tinyusb_block(out);

  out += "add_executable(${PROJECT_NAME}\n    src/main.c\n";
  if (plan.selftest) out += "    src/selftest.c\n";
  if (plan.mcp2515) out += "    src/mcp2515.c\n";
  if (plan.mcp2518fd) out += "    src/mcp2518fd.c\n";
  if (plan.usb) out += "    src/usb_descriptors.c\n";
  out += "    ${DEVICE_DIR}/Source/Templates/system_" + s(f.prefix) + ".c\n";
  out += "    ${DEVICE_DIR}/Source/Templates/gcc/" + s(plan.part.startup) + "\n";
  for (const auto& src : hal_sources(plan)) out += "    ${HAL_DIR}/Src/" + src + "\n";
  if (plan.usb) {
    for (auto src : TINYUSB_SOURCES) out += "    ${TINYUSB_PATH}/" + s(src) + "\n";
  }
  out += ")\n";
  out += "set_target_properties(${PROJECT_NAME} PROPERTIES SUFFIX .elf)\n";
  out += "target_include_directories(${PROJECT_NAME} PRIVATE src ${HAL_DIR}/Inc "
         "${DEVICE_DIR}/Include ${CORE_DIR}";
  out += plan.usb ? " ${TINYUSB_PATH}/src)\n" : ")\n";
  out += "target_compile_definitions(${PROJECT_NAME} PRIVATE USE_HAL_DRIVER " +
         s(plan.part.define) + ")\n\n";
  write_u8g2_cmake(out, "${PROJECT_NAME}", planned_displays(plan));
  wrapped(out,
          s(f.core) +
              ", and every function and object in a section of its own, so the linker leaves out "
              "what isn't used.",
          "# ");
  out += "set(MCU_FLAGS " + s(f.flags) + ")\n";
  out += "target_compile_options(${PROJECT_NAME} PRIVATE ${MCU_FLAGS} -ffunction-sections "
         "-fdata-sections)\n";
  out += "target_link_options(${PROJECT_NAME} PRIVATE ${MCU_FLAGS}\n";
  out += "    -T${CMAKE_CURRENT_LIST_DIR}/" + linker_script_name(plan.part) + "\n";
  out += "    --specs=nano.specs\n    -Wl,--gc-sections\n    -Wl,-Map=${PROJECT_NAME}.map\n";
  out += "    -Wl,--print-memory-usage)\n\n";
  out += "# " + s(plan.project_name) + ".hex and " + s(plan.project_name) +
         ".bin beside the .elf, for programmers that take those.\n";
  out += "add_custom_command(TARGET ${PROJECT_NAME} POST_BUILD\n";
  out += "    COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${PROJECT_NAME}> "
         "${PROJECT_NAME}.hex\n";
  out += "    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${PROJECT_NAME}> "
         "${PROJECT_NAME}.bin)\n";
  return out;
}

std::string write_stm32_toolchain_file(const Stm32Plan& plan) {
  std::string out;
  cmake_head(out, "arm-none-eabi.cmake: the CMake toolchain file for the Arm GNU toolchain "
                  "(arm-none-eabi-gcc), for the " +
                      kind_text(plan) + " of \"" + s(plan.board_name) + "\", generated by Korvane.");
  out += "set(CMAKE_SYSTEM_NAME Generic)\nset(CMAKE_SYSTEM_PROCESSOR arm)\n\n";
  out += "# The toolchain on PATH, or in the folder ARM_GNU_TOOLCHAIN_PATH names (the one with "
         "bin).\n";
  out += "set(ARM_GNU_TOOLCHAIN_BIN \"\")\n";
  out += "if (DEFINED ENV{ARM_GNU_TOOLCHAIN_PATH})\n";
  out += "    file(TO_CMAKE_PATH \"$ENV{ARM_GNU_TOOLCHAIN_PATH}/bin/\" ARM_GNU_TOOLCHAIN_BIN)\n";
  out += "endif ()\n";
  out += "set(ARM_GNU_TOOLCHAIN_SUFFIX \"\")\n";
  out += "if (CMAKE_HOST_WIN32)\n    set(ARM_GNU_TOOLCHAIN_SUFFIX .exe)\nendif ()\n";
  out += "set(CMAKE_C_COMPILER ${ARM_GNU_TOOLCHAIN_BIN}arm-none-eabi-gcc${ARM_GNU_TOOLCHAIN_SUFFIX})\n";
  out += "set(CMAKE_ASM_COMPILER "
         "${ARM_GNU_TOOLCHAIN_BIN}arm-none-eabi-gcc${ARM_GNU_TOOLCHAIN_SUFFIX})\n\n";
  out += "# There's no operating system to link test programs for, so CMake checks the compiler "
         "with a library.\n";
  out += "set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)\n";
  return out;
}

std::string linker_script_name(const Stm32Part& part) {
  return s(part.name) + "x" + std::string(1, part.flash_code) + "_FLASH.ld";
}

void write_ld_section(std::string& out, std::string_view header,
                      std::span<const std::string_view> lines, std::string_view region) {
  out += "    " + s(header) + "\n    {\n";
  for (auto line : lines) {
    if (!line.empty()) out += "        " + s(line);
    out += "\n";
  }
  out += "    } " + s(region) + "\n\n";
}

std::string write_stm32_linker_script(const Stm32Plan& plan) {
  const auto& part = plan.part;
  std::string out;
  out.reserve(4096);
  c_head(out, linker_script_name(part) + ": the GNU linker script for the " + plan.pin_map->title +
                  " (" + std::to_string(part.flash_kb) + " KB of flash at 0x0800 0000, " +
                  std::to_string(part.ram_kb) + " KB of SRAM at 0x2000 0000) of \"" +
                  s(plan.board_name) +
                  "\", generated by Korvane. Its symbols are the ones the CMSIS startup file (" +
                  s(part.startup) + ") uses.");
  out += "ENTRY(Reset_Handler)\n\n";
  out += "MEMORY\n{\n";
  out += "    FLASH (rx) : ORIGIN = 0x08000000, LENGTH = " + std::to_string(part.flash_kb) + "K\n";
  out += "    RAM (xrw)  : ORIGIN = 0x20000000, LENGTH = " + std::to_string(part.ram_kb) + "K\n";
  out += "}\n\n";
  out += "/* The stack starts at the top of the RAM and grows down. */\n";
  out += "_estack = ORIGIN(RAM) + LENGTH(RAM);\n";
  out += "/* What the RAM must keep free for the heap and the stack: the link fails if it can't. "
         "*/\n";
  out += "_Min_Heap_Size = 0x200;\n_Min_Stack_Size = 0x400;\n\n";
  out += "SECTIONS\n{\n";
  using L = std::initializer_list<std::string_view>;
  auto section = [&](std::string_view header, L lines, std::string_view region) {
    write_ld_section(out, header, std::span(lines.begin(), lines.size()), region);
  };
  section(".isr_vector :", {". = ALIGN(4);", "KEEP(*(.isr_vector))", ". = ALIGN(4);"}, ">FLASH");
  section(".text :",
          {". = ALIGN(4);", "*(.text)", "*(.text*)", "*(.glue_7)", "*(.glue_7t)", "*(.eh_frame)",
           "KEEP(*(.init))", "KEEP(*(.fini))", ". = ALIGN(4);", "_etext = .;"},
          ">FLASH");
  section(".rodata :", {". = ALIGN(4);", "*(.rodata)", "*(.rodata*)", ". = ALIGN(4);"}, ">FLASH");
  out += "    /* READONLY (binutils 2.38 and later) keeps these out of a writable segment. */\n";
  section(".ARM.extab (READONLY) :", {"*(.ARM.extab* .gnu.linkonce.armextab.*)"}, ">FLASH");
  section(".ARM (READONLY) :", {"__exidx_start = .;", "*(.ARM.exidx*)", "__exidx_end = .;"},
          ">FLASH");
  section(".preinit_array (READONLY) :",
          {"PROVIDE_HIDDEN(__preinit_array_start = .);", "KEEP(*(.preinit_array*))",
           "PROVIDE_HIDDEN(__preinit_array_end = .);"},
          ">FLASH");
  section(".init_array (READONLY) :",
          {"PROVIDE_HIDDEN(__init_array_start = .);", "KEEP(*(SORT(.init_array.*)))",
           "KEEP(*(.init_array*))", "PROVIDE_HIDDEN(__init_array_end = .);"},
          ">FLASH");
  section(".fini_array (READONLY) :",
          {"PROVIDE_HIDDEN(__fini_array_start = .);", "KEEP(*(SORT(.fini_array.*)))",
           "KEEP(*(.fini_array*))", "PROVIDE_HIDDEN(__fini_array_end = .);"},
          ">FLASH");
  out += "    /* Initialized data lives in the flash and is copied to the RAM at reset. */\n";
  out += "    _sidata = LOADADDR(.data);\n\n";
  section(".data :",
          {". = ALIGN(4);", "_sdata = .;", "*(.data)", "*(.data*)", "*(.RamFunc)", "*(.RamFunc*)",
           ". = ALIGN(4);", "_edata = .;"},
          ">RAM AT> FLASH");
  section(".bss (NOLOAD) :",
          {". = ALIGN(4);", "_sbss = .;", "__bss_start__ = _sbss;", "*(.bss)", "*(.bss*)",
           "*(COMMON)", ". = ALIGN(4);", "_ebss = .;", "__bss_end__ = _ebss;"},
          ">RAM");
  section("._user_heap_stack (NOLOAD) :",
          {". = ALIGN(8);", "PROVIDE(end = .);", "PROVIDE(_end = .);", ". = . + _Min_Heap_Size;",
           ". = . + _Min_Stack_Size;", ". = ALIGN(8);"},
          ">RAM");
  out += "    .ARM.attributes 0 : { *(.ARM.attributes) }\n}\n";
  return out;
}

std::string write_hal_conf_h(const Stm32Plan& plan) {
  const auto& f = row(plan.family);
  const PinMap& map = *plan.pin_map;
  const std::string who = plan.selftest ? "the self-test" : "the starter";
  const std::string guard = "STM32" + s(f.letters) + "xx_HAL_CONF_H";
  const auto modules = stm32_hal_modules(plan);
  std::string out;
  out.reserve(8192);
  c_head(out, s(f.prefix) + "_hal_conf.h: the STM32Cube HAL's configuration for \"" +
                  s(plan.board_name) + "\" (" + map.designator + ", " + map.title +
                  "), generated by Korvane: the HAL modules " + who +
                  " uses, the oscillators' frequencies and the SysTick's priority. Enable more "
                  "modules here as you use them, and add their sources to CMakeLists.txt.");
  out += "#ifndef " + guard + "\n#define " + guard + "\n\n";
  out += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
  out += "/* The HAL modules " + who + " uses. */\n#define HAL_MODULE_ENABLED\n";
  for (auto m : modules) out += "#define HAL_" + s(m) + "_MODULE_ENABLED\n";
  out += "\n/* Plain callbacks (HAL_xxx_MspInit and the rest), not registered ones. */\n";
  for (auto m : callbacks(plan.family)) out += "#define USE_HAL_" + s(m) + "_REGISTER_CALLBACKS 0U\n";
  out += "\n/* The oscillators, in Hz. */\n";
  if (plan.clock.crystal) {
    oscillator(out, "HSE_VALUE",
               std::to_string(plan.clock.crystal->hz) + "UL /* the crystal, " +
                   c_comment_text(plan.clock.crystal->designator) + " */");
  } else {
    oscillator(out, "HSE_VALUE", "8000000UL /* unused: the board has no crystal */");
  }
  oscillator(out, "HSE_STARTUP_TIMEOUT", "100UL /* ms */");
  const bool f1 = plan.family == Stm32Family::F1;
  oscillator(out, "HSI_VALUE", f1 ? "8000000UL" : "16000000UL");
  if (!f1) oscillator(out, "HSI48_VALUE", "48000000UL");
  oscillator(out, "LSI_VALUE", f1 ? "40000UL" : "32000UL");
  oscillator(out, "LSE_VALUE", "32768UL");
  oscillator(out, "LSE_STARTUP_TIMEOUT", "5000UL /* ms */");
  if (plan.family == Stm32Family::G0) {
    for (const char* n : {"1", "2"}) {
      oscillator(out, "EXTERNAL_I2S" + s(n) + "_CLOCK_VALUE",
                 "48000UL /* I2S_CKIN, for I2S" + s(n) + " */");
    }
  } else if (plan.family == Stm32Family::G4) {
    oscillator(out, "EXTERNAL_CLOCK_VALUE", "48000UL /* I2S_CKIN, for I2S and SAI */");
  }
  out += "\n/* The system. */\n#define VDD_VALUE 3300UL /* mV */\n";
  out += plan.family == Stm32Family::G0
             ? "#define TICK_INT_PRIORITY 3UL /* the SysTick's: the lowest of the Cortex-M0+'s "
               "four */\n"
             : "#define TICK_INT_PRIORITY 0x0FUL /* the SysTick's: the lowest */\n";
  out += "#define USE_RTOS 0U\n";
  switch (plan.family) {
    case Stm32Family::G4:
      out += "#define PREFETCH_ENABLE 0U\n#define INSTRUCTION_CACHE_ENABLE 1U\n"
             "#define DATA_CACHE_ENABLE 1U\n";
      break;
    case Stm32Family::G0:
      out += "#define PREFETCH_ENABLE 1U\n#define INSTRUCTION_CACHE_ENABLE 1U\n";
      break;
    case Stm32Family::F1:
      out += "#define PREFETCH_ENABLE 1U\n";
      break;
  }
  out += "#define USE_SPI_CRC 0U\n\n";
  out += "/* Each module's header. */\n";
  std::vector<std::string_view> order;
  for (auto m : {"RCC", "GPIO", "DMA", "CORTEX"}) {
    if (has_module(modules, m)) order.push_back(m);
  }
  for (auto m : extra_hal_modules(modules)) order.push_back(m);
  for (auto m : order) {
    out += "#ifdef HAL_" + s(m) + "_MODULE_ENABLED\n#include \"" + s(f.prefix) + "_hal_" +
           kv_model::ascii_lower(m) + ".h\"\n#endif\n";
  }
  out += "\n/* The HAL checks its functions' parameters only with USE_FULL_ASSERT and an "
         "assert_failed(). */\n";
  out += "#ifdef USE_FULL_ASSERT\n";
  out += "#define assert_param(expr) ((expr) ? (void)0U : assert_failed((uint8_t *)__FILE__, "
         "__LINE__))\n";
  out += "void assert_failed(uint8_t *file, uint32_t line);\n#else\n";
  out += "#define assert_param(expr) ((void)0U)\n#endif\n\n";
  out += "#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
  return out;
}

void write_stm32_readme_build(const Stm32Plan& plan, std::string& out) {
  const auto& f = row(plan.family);
  const std::string project(plan.project_name);
  const std::string pkg = package(plan);
  const std::string var = path_variable(plan);
  out += "## Build\n\n";
  out += "You need CMake 3.16 or later, Ninja (or Make) and the [Arm GNU Toolchain](" +
         s(TOOLCHAIN_PAGE) +
         ") 11.3 or later (`arm-none-eabi-gcc`) on PATH, or in the folder "
         "`ARM_GNU_TOOLCHAIN_PATH` names. ST's [STM32CubeCLT](" +
         s(CLT_PAGE) +
         ") 1.15 or later brings all three, with STM32CubeProgrammer. From this folder:\n\n";
  out += "```\ncmake -S . -B build -G Ninja\ncmake --build build\n```\n\n";
  out += "CMake uses the " + pkg + " package at `" + var + "` (from " + s(ST_DOMAIN) +
         ", or the one STM32CubeMX keeps in its repository folder). ";
  if (downloadable({f.hal, f.device, "cmsis_core"})) {
    out += "When that isn't set, it downloads what " + pkg + " v" + s(f.version) +
           " builds with from ST's GitHub releases, about 8 MB checked by SHA-256: " +
           s(f.readme_components) + " and the CMSIS 5.9.0 core headers (Apache-2.0). ";
  } else {
    // No verified digests: the build never downloads the package.
    out += "Set it before you configure: without it the build stops, as it has no checked "
           "download of what " + pkg + " v" + s(f.version) + " builds with (" +
           s(f.readme_components) + " and the CMSIS 5.9.0 core headers, Apache-2.0). ";
  }
  out += "The build writes `build/" + project + ".elf`, with `" + project + ".hex` and `" +
         project + ".bin` beside it.\n\n";
  write_oled_readme_paragraph(out, !planned_displays(plan).empty());
  out += "## Flash\n\n";
  out += "Connect an ST-LINK (or another SWD probe) to the board's SWDIO (PA13), SWCLK (PA14), "
         "NRST and GND, then flash with [STM32CubeProgrammer](" +
         s(PROGRAMMER_PAGE) + "):\n\n";
  out += "```\nSTM32_Programmer_CLI -c port=SWD -w build/" + project + ".elf -v -rst\n```\n\n";
  out += "or with OpenOCD:\n\n";
  out += "```\nopenocd -f interface/stlink.cfg -f target/" + s(f.openocd) + " -c \"program build/" +
         project + ".elf verify reset exit\"\n```\n\n";
}

// ---- USB device files ------------------------------------------------------------

std::string write_tusb_config_h(std::string_view board_name, std::string_view mcu_option) {
  std::string out;
  out += "/*\n";
  c_file_header(out, "tusb_config.h", "TinyUSB's settings for", board_name);
  out += "\n#ifndef TUSB_CONFIG_H\n#define TUSB_CONFIG_H\n\n";
  out += "// The chip, and no RTOS: main() calls tud_task() in its loop.\n";
  out += "#define CFG_TUSB_MCU " + s(mcu_option) + "\n#define CFG_TUSB_OS OPT_OS_NONE\n\n";
  out += "// A full-speed device with one CDC interface (a serial port), on root port 0.\n";
  out += "#define CFG_TUD_ENABLED 1\n#define CFG_TUD_MAX_SPEED OPT_MODE_FULL_SPEED\n";
  out += "#define CFG_TUD_ENDPOINT0_SIZE 64\n#define CFG_TUD_CDC 1\n";
  out += "#define CFG_TUD_CDC_RX_BUFSIZE 64\n";
  out += "#define CFG_TUD_CDC_TX_BUFSIZE 256 // what console_print() can queue at once\n";
  out += "#define CFG_TUD_CDC_EP_BUFSIZE 64\n\n#endif\n";
  return out;
}

std::string write_usb_descriptors_c(std::string_view board_name, std::string_view hal_header) {
  std::string out;
  out.reserve(4096);
  out += "/*\n";
  c_file_header(out, "usb_descriptors.c", "the USB descriptors of", board_name);
  out += "\n#include <string.h>\n\n#include \"" + s(hal_header) + "\"\n#include \"tusb.h\"\n\n";
  wrapped(out,
          "pid.codes' test vendor and product IDs, free for testing and private use: a product "
          "needs IDs of its own, from the USB-IF or from pid.codes for open hardware.",
          "// ");
  out += "#define USB_VID 0x1209\n#define USB_PID 0x0001\n\n";
  out += "// One configuration with a CDC function: a CDC function takes an interface association, "
         "so the\n// device class is the IAD one.\n";
  out += "static const tusb_desc_device_t device = {\n";
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"bLength", "sizeof(tusb_desc_device_t)"},
      {"bDescriptorType", "TUSB_DESC_DEVICE"},
      {"bcdUSB", "0x0200"},
      {"bDeviceClass", "TUSB_CLASS_MISC"},
      {"bDeviceSubClass", "MISC_SUBCLASS_COMMON"},
      {"bDeviceProtocol", "MISC_PROTOCOL_IAD"},
      {"bMaxPacketSize0", "CFG_TUD_ENDPOINT0_SIZE"},
      {"idVendor", "USB_VID"},
      {"idProduct", "USB_PID"},
      {"bcdDevice", "0x0100"},
      {"iManufacturer", "1"},
      {"iProduct", "2"},
      {"iSerialNumber", "3"},
      {"bNumConfigurations", "1"},
  };
  for (const auto& [field, value] : fields) out += "    ." + s(field) + " = " + s(value) + ",\n";
  out += "};\n\n";
  out += "const uint8_t *tud_descriptor_device_cb(void) {\n    return (const uint8_t *)&device;\n}\n\n";
  out += "// The CDC function's two interfaces and three endpoints: notifications in, data out and "
         "in.\n";
  out += "enum { ITF_CDC, ITF_CDC_DATA, ITF_COUNT };\n";
  out += "#define EP_CDC_NOTIFY 0x81\n#define EP_CDC_OUT 0x02\n#define EP_CDC_IN 0x82\n";
  out += "#define CONFIGURATION_LENGTH (TUD_CONFIG_DESC_LEN + TUD_CDC_DESC_LEN)\n\n";
  out += "// Bus powered, up to 100 mA; the interface's name is string 4.\n";
  out += "static const uint8_t configuration[] = {\n";
  out += "    TUD_CONFIG_DESCRIPTOR(1, ITF_COUNT, 0, CONFIGURATION_LENGTH, 0x00, 100),\n";
  out += "    TUD_CDC_DESCRIPTOR(ITF_CDC, 4, EP_CDC_NOTIFY, 8, EP_CDC_OUT, EP_CDC_IN, 64),\n";
  out += "};\n\n";
  out += "const uint8_t *tud_descriptor_configuration_cb(uint8_t index) {\n    (void)index;\n"
         "    return configuration;\n}\n\n";
  out += "// The strings, in UTF-16: 0 lists the languages (US English), then the manufacturer, "
         "the\n// product, the serial number (the chip's 96-bit unique ID, in hex) and the CDC "
         "interface.\n";
  out += "const uint16_t *tud_descriptor_string_cb(uint8_t index, uint16_t langid) {\n";
  out += "    static uint16_t text[33];\n    char serial[25];\n    const char *chars;\n";
  out += "    (void)langid;\n";
  out += "    switch (index) {\n";
  out += "    case 0:\n        text[1] = 0x0409;\n";
  out += "        text[0] = (uint16_t)((TUSB_DESC_STRING << 8) | 4);\n        return text;\n";
  out += "    case 1:\n        chars = \"Korvane starter\";\n        break;\n";
  out += "    case 2:\n        chars = " + c_string(board_name) + ";\n        break;\n";
  out += "    case 3: {\n";
  out += "        static const char digits[] = \"0123456789ABCDEF\";\n";
  out += "        const uint8_t *uid = (const uint8_t *)UID_BASE;\n";
  out += "        for (int i = 0; i < 12; i++) {\n";
  out += "            serial[2 * i] = digits[uid[i] >> 4];\n";
  out += "            serial[2 * i + 1] = digits[uid[i] & 0x0F];\n";
  out += "        }\n        serial[24] = '\\0';\n        chars = serial;\n        break;\n    }\n";
  out += "    case 4:\n        chars = \"Serial port\";\n        break;\n";
  out += "    default:\n        return NULL;\n    }\n";
  out += "    size_t length = strlen(chars);\n";
  out += "    if (length > 32) {\n        length = 32;\n    }\n";
  out += "    for (size_t i = 0; i < length; i++) {\n";
  out += "        text[1 + i] = (uint8_t)chars[i];\n    }\n";
  out += "    text[0] = (uint16_t)((TUSB_DESC_STRING << 8) | (2 * length + 2));\n";
  out += "    return text;\n}\n";
  return out;
}

// ---- The file set -------------------------------------------------------------------

std::optional<std::vector<GeneratedFile>> write_stm32_project_files(const Stm32Plan& plan) {
  const auto& f = row(plan.family);
  auto pins = write_board_pins_h(*plan.pin_map, plan.board_name);
  if (!pins) return std::nullopt;
  std::vector<GeneratedFile> files;
  files.push_back({"CMakeLists.txt", write_cmake_lists(plan)});
  files.push_back({"cmake/arm-none-eabi.cmake", write_stm32_toolchain_file(plan)});
  files.push_back({linker_script_name(plan.part), write_stm32_linker_script(plan)});
  files.push_back({"src/" + s(f.prefix) + "_hal_conf.h", write_hal_conf_h(plan)});
  files.push_back({"src/board_pins.h", std::move(*pins)});
  if (plan.can) files.push_back({"src/can_config.h", write_stm32_can_config_h(plan, *plan.can)});
  if (plan.mcp2515) {
    files.push_back({"src/can_config.h", write_mcp2515_can_config_h(*plan.mcp2515, plan.board_name)});
    files.push_back({"src/mcp2515.c", stored_text("mcp2515.c")});
    files.push_back({"src/mcp2515.h", stored_text("mcp2515.h")});
  }
  if (plan.mcp2518fd) {
    files.push_back(
        {"src/canfd_config.h", write_canfd_config_h(*plan.mcp2518fd, plan.board_name)});
    files.push_back({"src/mcp2518fd.c", stored_text("mcp2518fd.c")});
    files.push_back({"src/mcp2518fd.h", stored_text("mcp2518fd.h")});
  }
  if (plan.usb) {
    files.push_back({"src/tusb_config.h", write_tusb_config_h(plan.board_name, f.tinyusb_mcu)});
    files.push_back({"src/usb_descriptors.c",
                     write_usb_descriptors_c(plan.board_name, s(f.prefix) + "_hal.h")});
  }
  return files;
}

}  // namespace kv_firmware
