// Edge cases of the STM32 starter's plan and writers, as small variants of
// the test boards.
#include <gtest/gtest.h>

#include "kv-firmware/project.hpp"
#include "kv-firmware/stm32.hpp"
#include "stm32_fixtures.hpp"
#include "text_checks.hpp"

namespace kv_firmware {
namespace {

using text_checks::contains;

constexpr std::uint64_t STM32_WRITERS_MHZ = 1'000'000;

CanBrief stm32_writers_brief(std::uint32_t rate = 500'000) {
  CanBrief b;
  b.rate = rate;
  b.note = "the brief asks for it";
  return b;
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Stm32Plan, BusesNotesAndRates) {
  auto map = stm32_fixture::g0b1();
  // An SPI bus of chip selects only fits; a bus with a pin nothing routes doesn't.
  map.buses.push_back(stm32_fixture::bus("spi2", BusKind::Spi, {{"CS", "LED_RUN"}}));
  map.buses.push_back(stm32_fixture::bus("usart3", BusKind::Uart, {{"TX", "LED_RUN"}}));
  const auto b = stm32_writers_brief(83'333);
  auto plan = build_stm32_plan(map, "B", "b", b, false);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->buses.size(), 5u);
  EXPECT_EQ(plan->buses[4]->name, "spi2");
  ASSERT_FALSE(plan->notes.empty());
  EXPECT_EQ(plan->notes[0], "The starter leaves USART3 alone: some of its pins can't carry it.");
  ASSERT_TRUE(plan->mcp2515);
  // 83,333 bit/s joins the four common rates: each is a timing or a failure.
  EXPECT_EQ(plan->mcp2515->timings.size() + plan->mcp2515->notes.size(), 5u);
  EXPECT_EQ(plan->console->name, "usart2");
  EXPECT_TRUE(plan->usb);

  // The MCP2515's bus left out: no MCP2515, and a note that says so.
  map.pins[4].function->af.reset();  // SPI1_SCK
  plan = build_stm32_plan(map, "B", "b", b, false);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->mcp2515);
  EXPECT_NE(std::find(plan->notes.begin(), plan->notes.end(),
                      "The STM32 starter doesn't drive U2 (MCP2515 CAN controller)."),
            plan->notes.end());
}

TEST(Stm32Plan, OnChipCanRates) {
  auto map = stm32_fixture::f103_can();
  const auto b = stm32_writers_brief(83'333);
  auto plan = build_stm32_plan(map, "B", "b", b, false);
  ASSERT_TRUE(plan && plan->can);
  EXPECT_EQ(plan->can->kernel_hz, 36 * STM32_WRITERS_MHZ);
  EXPECT_TRUE(plan->can->bxcan);
  EXPECT_EQ(plan->can->instance, "CAN1");
  std::vector<std::uint32_t> rates;
  for (const auto& t : plan->can->timings) rates.push_back(t.rate);
  EXPECT_EQ(rates, (std::vector<std::uint32_t>{125'000, 250'000, 500'000, 1'000'000}));
  ASSERT_EQ(plan->can->rate_failures.size(), 1u);
  EXPECT_TRUE(plan->can->rate_failures[0].starts_with("83.333 kbit/s: bxCAN with a 36 MHz"));
  EXPECT_FALSE(plan->usb);

  // An FDCAN transceiver on an STM32F1 is no on-chip CAN.
  map.devices[0].controller = "fdcan1";
  plan = build_stm32_plan(map, "B", "b", b, false);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->can);
  EXPECT_EQ(plan->notes.front(),
            "The STM32 starter doesn't drive U4 (SN65HVD230 CAN transceiver).");
  // Without CAN and with the 8 MHz crystal's 72 MHz, USB runs.
  EXPECT_TRUE(plan->usb);
  // The same board without a crystal: the crystal note, then the USB note.
  map.crystal.reset();
  plan = build_stm32_plan(map, "B", "b", b, false);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->usb);
  ASSERT_GE(plan->notes.size(), 2u);
  EXPECT_TRUE(plan->notes[plan->notes.size() - 2].starts_with("The board has no crystal"));
  EXPECT_TRUE(plan->notes.back().starts_with("USB needs 48 MHz from the PLL"));
  // A G4 FDCAN runs from the crystal, else from SYSCLK.
  auto g4 = stm32_fixture::g431_full();
  plan = build_stm32_plan(g4, "B", "b", b, false);
  ASSERT_TRUE(plan && plan->can);
  EXPECT_EQ(plan->can->kernel_hz, 8 * STM32_WRITERS_MHZ);
  g4.crystal.reset();
  plan = build_stm32_plan(g4, "B", "b", b, false);
  ASSERT_TRUE(plan && plan->can);
  EXPECT_EQ(plan->can->kernel_hz, 170 * STM32_WRITERS_MHZ);
}

TEST(Stm32Plan, UnknownPartGivesNoFolder) {
  auto map = stm32_fixture::g431_hsi();
  map.part = "STM32G474CBT6";
  map.mpn.reset();
  EXPECT_FALSE(build_stm32_plan(map, "B", "b", stm32_writers_brief(), false));
  EXPECT_FALSE(write_stm32_folder(map, "B", "b", stm32_writers_brief()));
  EXPECT_FALSE(has_starter(map));
  // A crystal out of the family's range gives none either.
  map = stm32_fixture::f103_hsi_ws2812();
  map.crystal = kv_firmware::Crystal{"", "Y1", 20 * STM32_WRITERS_MHZ, true};
  EXPECT_FALSE(write_stm32_folder(map, "B", "b", stm32_writers_brief()));
  for (const auto& board : stm32_fixture::BOARDS) EXPECT_TRUE(has_starter(board.make())) << board.name;
  // The fourth part, the STM32G441, by its library id alone.
  map = stm32_fixture::g431_hsi();
  map.part = "stm32g441kbu6";
  map.mpn.reset();
  EXPECT_TRUE(has_starter(map));
  EXPECT_EQ(stm32_startup_file(map)->startup, "startup_stm32g441xx.s");
  EXPECT_TRUE(write_stm32_folder(map, "B", "b", stm32_writers_brief()));
}

TEST(Stm32Build, CMakeSourcesPerFamily) {
  const auto b = stm32_writers_brief();
  {
    auto map = stm32_fixture::g0b1();
    auto plan = build_stm32_plan(map, "B", "b", b, false);
    const auto text = write_cmake_lists(*plan);
    EXPECT_TRUE(contains(text, "stm32g0xx_hal_flash_ex.c\n"));
    EXPECT_FALSE(contains(text, "ramfunc"));
    EXPECT_FALSE(contains(text, "U8G2"));
  }
  {
    auto map = stm32_fixture::f103_can();
    auto plan = build_stm32_plan(map, "B", "b", b, false);
    const auto text = write_cmake_lists(*plan);
    EXPECT_TRUE(contains(text, "stm32f1xx_hal_gpio_ex.c\n"));
    for (auto none : {"dma_ex", "uart_ex", "pwr_ex", "can_ex"})
      EXPECT_FALSE(contains(text, none)) << none;
    const auto modules = stm32_hal_modules(*plan);
    EXPECT_EQ(modules, (std::vector<std::string_view>{"CAN", "CORTEX", "DMA", "EXTI", "FLASH",
                                                       "GPIO", "PWR", "RCC", "UART"}));
  }
  {
    // The self-test: its heading, selftest.c after main.c, and no U8g2 block.
    auto map = stm32_fixture::g431_full();
    auto plan = build_stm32_plan(map, "B", "b", b, true);
    const auto text = write_cmake_lists(*plan);
    EXPECT_TRUE(contains(text, "bring-up self-test for \"B\""));
    EXPECT_TRUE(contains(text, "    src/main.c\n    src/selftest.c\n    src/mcp2518fd.c\n"));
    EXPECT_FALSE(contains(text, "U8G2"));
    // The notice takes two lines, broken after "with or without".
    EXPECT_TRUE(contains(text, "with or without\n# changes and"));
    plan = build_stm32_plan(map, "B", "b", b, false);
    EXPECT_TRUE(contains(write_cmake_lists(*plan), "u8x8_d_ssd1306_128x64_noname.c"));
    // An OLED on a bus the plan leaves out doesn't count.
    map.devices[3].bus = "i2c2";
    plan = build_stm32_plan(map, "B", "b", b, false);
    EXPECT_FALSE(contains(write_cmake_lists(*plan), "U8G2"));
  }
}

TEST(Stm32Build, LinkerScriptAndFileSet) {
  auto map = stm32_fixture::f103_hsi_ws2812();
  map.part = "STM32F103C4T6";
  map.mpn.reset();
  auto plan = build_stm32_plan(map, "B", "b", stm32_writers_brief(), false);
  ASSERT_TRUE(plan);
  EXPECT_EQ(linker_script_name(plan->part), "STM32F103x4_FLASH.ld");
  const auto ld = write_stm32_linker_script(*plan);
  EXPECT_TRUE(contains(ld, "LENGTH = 16K\n"));
  EXPECT_TRUE(contains(ld, "RAM (xrw)  : ORIGIN = 0x20000000, LENGTH = 6K\n"));
  EXPECT_TRUE(contains(ld, "(startup_stm32f103x6.s)"));
  auto files = write_stm32_project_files(*plan);
  ASSERT_TRUE(files);
  std::vector<std::string> paths;
  for (const auto& f : *files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"CMakeLists.txt", "cmake/arm-none-eabi.cmake",
                                             "STM32F103x4_FLASH.ld", "src/stm32f1xx_hal_conf.h",
                                             "src/board_pins.h"}));
  auto g0 = stm32_fixture::g0b1();
  g0.part = "STM32G0B1CET6";
  g0.mpn.reset();
  plan = build_stm32_plan(g0, "B", "b", stm32_writers_brief(), false);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(contains(write_stm32_linker_script(*plan), "LENGTH = 512K\n"));
}

TEST(Stm32Build, HalConfiguration) {
  auto map = stm32_fixture::g431_hsi();
  map.buses.clear();
  auto plan = build_stm32_plan(map, "B", "b", stm32_writers_brief(), false);
  auto h = write_hal_conf_h(*plan);
  EXPECT_TRUE(contains(h,
                       "#define HAL_MODULE_ENABLED\n#define HAL_CORTEX_MODULE_ENABLED\n"
                       "#define HAL_DMA_MODULE_ENABLED\n#define HAL_EXTI_MODULE_ENABLED\n"
                       "#define HAL_FLASH_MODULE_ENABLED\n#define HAL_GPIO_MODULE_ENABLED\n"
                       "#define HAL_PWR_MODULE_ENABLED\n#define HAL_RCC_MODULE_ENABLED\n\n"));
  const auto rcc = h.find("stm32g4xx_hal_rcc.h");
  const auto gpio = h.find("stm32g4xx_hal_gpio.h");
  const auto dma = h.find("stm32g4xx_hal_dma.h");
  const auto cortex = h.find("stm32g4xx_hal_cortex.h");
  const auto exti = h.find("stm32g4xx_hal_exti.h");
  EXPECT_TRUE(rcc < gpio && gpio < dma && dma < cortex && cortex < exti);
  EXPECT_TRUE(contains(h, "#define HSE_VALUE 8000000UL /* unused: the board has no crystal */"));
  EXPECT_EQ(count(h, "_REGISTER_CALLBACKS 0U"), 29u);

  auto f1 = stm32_fixture::f103_can();
  plan = build_stm32_plan(f1, "B", "b", stm32_writers_brief(), false);
  h = write_hal_conf_h(*plan);
  EXPECT_LT(h.find("stm32f1xx_hal_can.h"), h.find("stm32f1xx_hal_exti.h"));
  EXPECT_FALSE(contains(h, "HSI48_VALUE"));
  EXPECT_FALSE(contains(h, "EXTERNAL"));
  EXPECT_TRUE(contains(h, "#define HSI_VALUE 8000000UL"));
  EXPECT_TRUE(contains(h, "#define LSI_VALUE 40000UL"));
  EXPECT_EQ(count(h, "_REGISTER_CALLBACKS 0U"), 23u);

  auto g0 = stm32_fixture::g0b1();
  g0.crystal->hz = 12 * STM32_WRITERS_MHZ;
  plan = build_stm32_plan(g0, "B", "b", stm32_writers_brief(), false);
  h = write_hal_conf_h(*plan);
  EXPECT_LT(h.find("EXTERNAL_I2S1_CLOCK_VALUE"), h.find("EXTERNAL_I2S2_CLOCK_VALUE"));
  EXPECT_TRUE(contains(h, "#define TICK_INT_PRIORITY 3UL"));
  EXPECT_TRUE(contains(
      h, "#define PREFETCH_ENABLE 1U\n#define INSTRUCTION_CACHE_ENABLE 1U\n#define USE_SPI_CRC"));
  EXPECT_TRUE(contains(h, "#define HSE_VALUE 12000000UL /* the crystal, Y1 */"));
  EXPECT_EQ(count(h, "_REGISTER_CALLBACKS 0U"), 21u);
}

TEST(Stm32Main, ClockFunctions) {
  const auto b = stm32_writers_brief();
  {
    // The self-test of a board with a crystal: the crystal's function, then the HSI's.
    auto map = stm32_fixture::f103_can();
    map.devices.clear();  // no CAN, so USB runs
    auto plan = build_stm32_plan(map, "B", "b", b, true);
    ASSERT_TRUE(plan && plan->usb);
    std::string out;
    write_stm32_clock_config(*plan, out);
    EXPECT_TRUE(contains(out, "static bool SystemClock_Crystal(void) {"));
    EXPECT_TRUE(contains(out, "static void SystemClock_Internal(void) {"));
    EXPECT_FALSE(contains(out, "SystemClock_Config"));
    EXPECT_EQ(count(out, "return false;"), 3u);
    EXPECT_EQ(count(out, "RCC_USBCLKSOURCE_PLL_DIV1_5"), 1u);  // only from the crystal
    // The HSI function declares no periph and has no USB sentence.
    const auto internal = out.substr(out.find("x 16)"));
    EXPECT_FALSE(contains(internal, "periph"));
    EXPECT_FALSE(contains(internal, "USB"));
    // The starter writes SystemClock_Config alone.
    plan = build_stm32_plan(map, "B", "b", b, false);
    out.clear();
    write_stm32_clock_config(*plan, out);
    EXPECT_TRUE(contains(out, "static void SystemClock_Config(void) {"));
    EXPECT_FALSE(contains(out, "SystemClock_Internal"));
    // A 5 MHz crystal makes 70 MHz: no USB clock even with USB planned.
    out.clear();
    auto clock = solve_stm32_clocks(Stm32Family::F1, ClockCrystal{"Y1", 5 * STM32_WRITERS_MHZ}, false);
    write_stm32f1_clock_function(true, out, *clock, "SystemClock_Config", false);
    EXPECT_FALSE(contains(out, "USB"));
  }
  {
    // A G4 without crystal, CAN, I2C or USB: no periph, no CRS.
    auto map = stm32_fixture::g431_hsi();
    auto plan = build_stm32_plan(map, "B", "b", b, false);
    std::string out;
    write_stm32_clock_config(*plan, out);
    EXPECT_FALSE(contains(out, "periph"));
    EXPECT_FALSE(contains(out, "crs"));
    EXPECT_TRUE(contains(out, "; the buses run at the same speed.\n"));
    // 169.5 MHz prints 169.
    ClockPlan c = *solve_stm32_clocks(Stm32Family::G4, ClockCrystal{"Y1", 27 * STM32_WRITERS_MHZ}, false);
    out.clear();
    write_stm32g_clock_function(*plan, out, c, "SystemClock_Config", false);
    EXPECT_TRUE(contains(out, "The system clock: 169 MHz from the 27 MHz crystal"));
  }
  {
    // A G0 with I2C1 and I2C3: the HSI for I2C1 alone.
    auto map = stm32_fixture::g0b1();
    auto plan = build_stm32_plan(map, "B", "b", b, false);
    std::string out;
    write_stm32_clock_config(*plan, out);
    EXPECT_TRUE(
        contains(out, "periph.PeriphClockSelection = RCC_PERIPHCLK_I2C1 | RCC_PERIPHCLK_USB;"));
    EXPECT_EQ(count(out, "ClockSelection = RCC_I2C"), 1u);
    EXPECT_TRUE(contains(out, "I2C1 runs from the HSI's 16 MHz"));
    EXPECT_TRUE(contains(out, "I2C3 runs from PCLK"));
    EXPECT_TRUE(contains(out, "2 flash wait states (RM0444"));
    // A G4 FDCAN without a crystal runs from PCLK1.
    auto g4 = stm32_fixture::g431_full();
    g4.crystal.reset();
    plan = build_stm32_plan(g4, "B", "b", b, false);
    out.clear();
    write_stm32_clock_config(*plan, out);
    EXPECT_TRUE(contains(out, "RCC_FDCANCLKSOURCE_PCLK1"));
    EXPECT_TRUE(contains(out, "FDCAN1 runs from PCLK1"));
  }
}

TEST(Stm32Main, BusSetUp) {
  struct Case {
    std::uint64_t clock;
    std::uint64_t limit;
    std::uint32_t prescaler;
  };
  const Case cases[] = {{64 * STM32_WRITERS_MHZ, 1 * STM32_WRITERS_MHZ, 64},  {72 * STM32_WRITERS_MHZ, 1 * STM32_WRITERS_MHZ, 128}, {170 * STM32_WRITERS_MHZ, 1 * STM32_WRITERS_MHZ, 256},
                        {170 * STM32_WRITERS_MHZ, 10 * STM32_WRITERS_MHZ, 32}, {36 * STM32_WRITERS_MHZ, 18 * STM32_WRITERS_MHZ, 2}, {8 * STM32_WRITERS_MHZ, 10 * STM32_WRITERS_MHZ, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(stm32_spi_prescaler(c.clock, c.limit), c.prescaler) << c.clock << " " << c.limit;
  }
  const std::pair<std::string_view, std::string_view> names[] = {
      {"spi1", "MX_SPI1_Init"},          {"i2c2", "MX_I2C2_Init"},
      {"uart4", "MX_UART4_Init"},        {"usart1", "MX_USART1_UART_Init"},
      {"lpuart1", "MX_LPUART1_UART_Init"}};
  for (const auto& [in, out] : names) EXPECT_EQ(mx_init_name(in), out);
  EXPECT_EQ(rcc_clk_enable_call("fdcan2"), "__HAL_RCC_FDCAN_CLK_ENABLE()");
  EXPECT_EQ(rcc_clk_enable_call("spi1"), "__HAL_RCC_SPI1_CLK_ENABLE()");
  EXPECT_EQ(rcc_clk_enable_call("FDCA"), "__HAL_RCC_FDCA_CLK_ENABLE()");

  auto map = stm32_fixture::g0b1();
  auto plan = build_stm32_plan(map, "B", "b", stm32_writers_brief(), false);
  std::string out;
  for (const Bus* b : plan->buses) write_stm32_bus_init(*plan, out, *b);
  EXPECT_TRUE(contains(out, "hi2c3.Init.Timing = 0xF0420F13;"));
  EXPECT_TRUE(contains(out, "hi2c1.Init.Timing = 0x30420F13;"));
  EXPECT_TRUE(
      contains(out, "16 MHz HSI: PRESC 3, SCLDEL 4, SDADEL 2, SCLH 0x0F, SCLL 0x13 (RM0444"));
  EXPECT_TRUE(contains(out, "(the bus clock / 8)"));  // 64 MHz to the MCP2515's 10 MHz

  auto f1 = stm32_fixture::f103_can();
  f1.buses.push_back(stm32_fixture::bus("i2c1", BusKind::I2c, {}));
  plan = build_stm32_plan(f1, "B", "b", stm32_writers_brief(), false);
  out.clear();
  for (const Bus* b : plan->buses) write_stm32_bus_init(*plan, out, *b);
  EXPECT_TRUE(contains(out, "hi2c1.Init.ClockSpeed = 100000;"));
  for (auto none : {"Timing", "OwnAddress2Masks", "AnalogFilter", "OneBitSampling", "AdvancedInit"}) {
    EXPECT_FALSE(contains(out, none)) << none;
  }
}

TEST(Stm32Main, SummaryAndMain) {
  auto map = stm32_fixture::g431_hsi();
  map.buses.clear();
  map.pins.erase(map.pins.begin() + 2, map.pins.end());
  auto plan = build_stm32_plan(map, "B", "b", stm32_writers_brief(), false);
  auto summary = stm32_starter_summary(*plan);
  ASSERT_EQ(summary.size(), 5u);
  EXPECT_EQ(summary[1],
            "Prints nowhere: the board has no UART for a console (console_print() is where to "
            "send its text).");
  EXPECT_EQ(summary[2], "Sets every GPIO up as the pin map says (src/board_pins.h).");
  EXPECT_EQ(summary[3], "Blinks LED once a second.");
  // Without a port letter the LED isn't blinked.
  map.pins[0].port.reset();
  map.pins.pop_back();
  plan = build_stm32_plan(map, "B", "b", stm32_writers_brief(), false);
  std::string out;
  write_stm32_main_function(*plan, out);
  EXPECT_TRUE(contains(out, "MHz.\\r\\n\");\n\n    while (1) {\n    }\n}\n"));
  EXPECT_FALSE(contains(out, "now"));

  auto f1 = stm32_fixture::f103_can();
  plan = build_stm32_plan(f1, "B", "b", stm32_writers_brief(), false);
  summary = stm32_starter_summary(*plan);
  EXPECT_EQ(summary[2],
            "Sets every GPIO up as the pin map says (src/board_pins.h), with USART1 and CAN1's pins "
            "in their alternate-function modes and AFIO remapping CAN1 and USART1.");
  EXPECT_TRUE(contains(summary.back(), "lets CAN1 rejoin the bus by itself after bus-off."));
}

}  // namespace
}  // namespace kv_firmware

namespace kv_firmware {
namespace {

TEST(Stm32Build, ExtraHalModulesCompareExactly) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(extra_hal_modules(V{"CORTEX", "UART", "GPIO", "I2C"}), (V{"UART", "I2C"}));
  EXPECT_EQ(extra_hal_modules(V{}), V{});
  EXPECT_EQ(extra_hal_modules(V{"Cortex", "DMA", "RCC"}), V{"Cortex"});
}

TEST(Stm32Folder, ReadmeTableAndNotes) {
  auto map = stm32_fixture::g431_hsi();
  map.pins[0].connects_to = {"net A|B"};
  map.pins[1].gpio.reset();  // no pin number: no row
  map.notes = {"A note of the pin map."};
  auto files = write_stm32_folder(map, "B", "b", stm32_writers_brief());
  ASSERT_TRUE(files);
  const auto& readme = files->back();
  ASSERT_EQ(readme.path, "README.md");
  EXPECT_TRUE(contains(readme.contents, "| `LED` | PC13 | output, active low; to net A\\|B |\n"));
  EXPECT_FALSE(contains(readme.contents, "| `BUTTON` |"));
  EXPECT_TRUE(contains(readme.contents,
                       "## Notes\n\n- A note of the pin map.\n- The board has no crystal"));
  // Without notes the read-me ends with the CubeMX paragraph.
  map.notes.clear();
  map.crystal = kv_firmware::Crystal{"", "Y1", 8 * STM32_WRITERS_MHZ, true};
  files = write_stm32_folder(map, "B", "b", stm32_writers_brief());
  ASSERT_TRUE(files);
  EXPECT_FALSE(contains(files->back().contents, "## Notes"));
  EXPECT_TRUE(files->back().contents.ends_with("so this code carries over.\n\n"));
  // An on-chip FDCAN and an MCP2518FD give two CAN sections, the chip's first.
  auto full = stm32_fixture::g431_full();
  files = write_stm32_folder(full, "B", "b", stm32_writers_brief());
  ASSERT_TRUE(files);
  const auto& text = files->back().contents;
  EXPECT_EQ(count(text, "## The CAN bus"), 2u);
  EXPECT_LT(text.find("`CAN_BITRATE` in `src/can_config.h`"), text.find("`CANFD_BITRATE`"));
}

}  // namespace
}  // namespace kv_firmware
