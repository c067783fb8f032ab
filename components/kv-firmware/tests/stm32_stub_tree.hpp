// Stand-ins for the packages a generated STM32 project builds against: an
// STM32Cube package, TinyUSB and U8g2, written at test time from the headers
// under data/stm32-stub (and data/stm32-selftest-stub for the self-test).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kv-firmware/stm32.hpp"

namespace kv_firmware::stm32_stub {

namespace fs = std::filesystem;

inline const fs::path STUBS = fs::path(KV_TEST_DATA_DIR) / "stm32-stub";
inline const fs::path SELFTEST_STUBS = fs::path(KV_TEST_DATA_DIR) / "stm32-selftest-stub";
// U8g2's U8x8 header as the Pico starter's tests stand it in.
inline const fs::path U8X8_STUB = fs::path(KV_TEST_DATA_DIR) / "pico-stub";

inline std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// ST's module headers, empty: the configuration header includes them by name.
inline void module_headers(const fs::path& dir, Stm32Family family) {
  for (const char* m : {"adc", "can", "cortex", "dma", "exti", "fdcan", "flash", "gpio", "i2c",
                        "pwr", "rcc", "spi", "uart"}) {
    write(dir / (std::string(hal_prefix(family)) + "_hal_" + m + ".h"), "#pragma once\n");
  }
}

// The package trees under root ("cube", "tinyusb", "u8g2"): the headers of
// data/stm32-stub, the HAL's and the libraries' sources with empty bodies for
// what main.c calls, the family's system file and a minimal startup file
// under the name the plan gives. With selftest, the HAL header also declares
// and the HAL source also defines what the self-test calls beyond the starter.
inline void stub_tree(const fs::path& root, const Stm32Plan& plan, bool selftest = false) {
  const std::string prefix(hal_prefix(plan.family));
  const std::string letters(family_letters(plan.family));
  const auto hal = root / "cube" / "Drivers" / ("STM32" + letters + "xx_HAL_Driver");
  for (const char* h : {"stm32_stub.h", "stm32_stub_peripherals.h"}) {
    write(hal / "Inc" / h, file_text(STUBS / h));
  }
  std::string hal_h = file_text(STUBS / (prefix + "_hal.h"));
  std::string bodies = file_text(STUBS / "stm32_stub_bodies.c");
  if (selftest) {
    hal_h += "#define SELFTEST_STUB_" + letters + " 1\n#include \"selftest_hal_extra.h\"\n";
    write(hal / "Inc" / "selftest_hal_extra.h", file_text(SELFTEST_STUBS / "selftest_hal_extra.h"));
    bodies += file_text(SELFTEST_STUBS / "selftest_stub_bodies.c");
  }
  write(hal / "Inc" / (prefix + "_hal.h"), hal_h);
  module_headers(hal / "Inc", plan.family);
  for (const char* m : {"adc", "can", "cortex", "dma", "exti", "fdcan", "flash", "gpio", "i2c",
                        "pwr", "rcc", "spi", "uart"}) {
    for (const char* tail : {"", "_ex", "_ramfunc"}) {
      write(hal / "Src" / (prefix + "_hal_" + m + tail + ".c"), "typedef int empty_unit;\n");
    }
  }
  write(hal / "Src" / (prefix + "_hal.c"), "#include \"" + prefix + "_hal.h\"\n" + bodies);
  const auto device = root / "cube" / "Drivers" / "CMSIS" / "Device" / "ST" / ("STM32" + letters + "xx");
  write(device / "Include" / "README", "stand-in\n");
  write(device / "Source" / "Templates" / ("system_" + prefix + ".c"),
        "#include <stdint.h>\nuint32_t SystemCoreClock = 16000000u;\n");
  write(device / "Source" / "Templates" / "gcc" / std::string(plan.part.startup),
        "    .syntax unified\n    .thumb\n    .section .isr_vector,\"a\",%progbits\n"
        "    .word _estack\n    .word Reset_Handler\n    .text\n    .thumb_func\n"
        "    .global Reset_Handler\nReset_Handler:\n    bl main\n1:  b 1b\n");
  write(root / "cube" / "Drivers" / "CMSIS" / "Include" / "README", "stand-in\n");
  const auto tusb = root / "tinyusb" / "src";
  write(tusb / "tusb.h", file_text(STUBS / "tusb.h"));
  write(tusb / "tusb.c", file_text(STUBS / "tusb_stub_bodies.c"));
  for (const char* f : {"common/tusb_fifo.c", "device/usbd.c", "device/usbd_control.c",
                        "class/cdc/cdc_device.c", "portable/st/stm32_fsdev/dcd_stm32_fsdev.c"}) {
    write(tusb / f, "typedef int empty_unit;\n");
  }
  const auto clib = root / "u8g2" / "src" / "clib";
  write(clib / "u8x8.h", file_text(U8X8_STUB / "u8x8.h"));
  write(clib / "u8x8_setup.c", file_text(STUBS / "u8x8_stub_bodies.c"));
  for (const char* f : {"u8x8_display.c", "u8x8_cad.c", "u8x8_byte.c", "u8x8_gpio.c", "u8x8_8x8.c",
                        "u8x8_fonts.c", "u8x8_d_ssd1306_128x64_noname.c",
                        "u8x8_d_ssd1315_128x64_noname.c"}) {
    write(clib / f, "typedef int empty_unit;\n");
  }
}

}  // namespace kv_firmware::stm32_stub
