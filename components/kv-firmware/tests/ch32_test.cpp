#include "kv-firmware/ch32.hpp"

#include <gtest/gtest.h>

#include "kv-firmware/project.hpp"
#include "text_checks.hpp"

namespace kv_firmware {
namespace {

using text_checks::contains;
using text_checks::has_line;

// The text with its "//" comments joined back into one line each.
std::string unwrapped(std::string text) {
  for (std::size_t at; (at = text.find("\n// ")) != std::string::npos;) text.replace(at, 4, " ");
  return text;
}

PinMap ch32() {
  PinMap m;
  m.family = McuFamily::Ch32v003;
  m.designator = "U1";
  m.part = "ch32v003f4p6";
  m.title = "CH32V003F4P6";
  return m;
}

MapPin ch32_gpio(std::string name, std::string mcu_pin, std::uint32_t n) {
  MapPin p;
  p.name = std::move(name);
  p.pin_name = std::move(mcu_pin);
  p.pin_number = "1";
  p.gpio = n;
  return p;
}

MapPin function_pin(std::string name, std::string mcu_pin, std::uint32_t n, std::string peripheral,
                    std::string signal, std::optional<std::uint8_t> remap) {
  MapPin p = ch32_gpio(std::move(name), std::move(mcu_pin), n);
  p.function = PinFunction{std::move(peripheral), signal, signal, std::nullopt, remap};
  return p;
}

MapDevice ch32_device(DeviceKind kind, std::string designator, std::string label, std::string bus,
                 std::string name = "DEV") {
  MapDevice d;
  d.kind = kind;
  d.designator = std::move(designator);
  d.label = std::move(label);
  d.bus = std::move(bus);
  d.name = std::move(name);
  return d;
}

// An MCP2515 on spi1 (SCK PC5 reached, CS on a GPIO) with INT on PD4.
PinMap can_board(bool sck_reached) {
  auto m = ch32();
  m.pins.push_back(function_pin("CAN_CS", "PC4", 36, "spi1", "CS", std::nullopt));
  m.pins.back().direction = PinDirection::Output;
  m.pins.back().active_level = ActiveLevel::Low;
  m.pins.push_back(function_pin("CAN_SCK", "PC5", 37, "spi1", "SCK",
                                sck_reached ? std::optional<std::uint8_t>(0) : std::nullopt));
  m.pins.push_back(ch32_gpio("CAN_INT", "PD4", 52));
  m.pins.back().active_level = ActiveLevel::Low;
  m.pins.back().direction = PinDirection::Input;
  m.buses.push_back({"spi1", {{"SCK", "CAN_SCK"}, {"CS", "CAN_CS"}}, {}, false, BusKind::Spi});
  auto can = ch32_device(DeviceKind::Mcp2515, "U3", "MCP2515", "spi1", "CAN");
  can.select = "CAN_CS";
  can.interrupt = "CAN_INT";
  m.devices.push_back(can);
  return m;
}

const CanBrief CH32_BRIEF{};

Ch32Project project_of(const PinMap& m, bool selftest = false, const CanBrief& brief = CH32_BRIEF) {
  auto p = build_ch32_project(m, "Board", "board", brief, selftest);
  EXPECT_TRUE(p);
  return p ? *p : Ch32Project{};
}

TEST(Ch32Project, OnlyTheCh32v003) {
  auto m = ch32();
  m.family = McuFamily::Stm32f1;
  m.part = "stm32f103c8t6";
  EXPECT_FALSE(build_ch32_project(m, "B", "b", CH32_BRIEF, false));
  EXPECT_FALSE(write_ch32_starter(m, "B", "b", CH32_BRIEF));
  EXPECT_TRUE(write_ch32_starter(ch32(), "B", "b", CH32_BRIEF));
}

TEST(Ch32Project, CrystalTable) {
  struct Case {
    std::optional<std::uint64_t> hz;
    bool selftest;
    std::uint64_t core;
    bool pll;
    bool crystal;
    bool selftest_crystal;
    std::string note;  // empty: none
  };
  const Case cases[] = {
      {std::nullopt, false, 48'000'000, true, false, false, ""},
      {24'000'000, false, 48'000'000, true, true, false, ""},
      {8'000'000, false, 16'000'000, true, true, false,
       "The core runs at 16 MHz, twice the 8 MHz crystal (Y1): a 24 MHz crystal makes the 48 MHz "
       "the CH32V003 runs at most."},
      {25'000'000, false, 25'000'000, false, true, false, ""},
      {4'000'000, false, 8'000'000, true, true, false,
       "The core runs at 8 MHz, twice the 4 MHz crystal (Y1): a 24 MHz crystal makes the 48 MHz "
       "the CH32V003 runs at most."},
      {3'900'000, false, 48'000'000, true, false, false,
       "The CH32V003 takes a 4-25 MHz crystal, so the starter runs from the internal oscillator, "
       "not the 3.9 MHz one (Y1)."},
      {26'000'000, false, 48'000'000, true, false, false,
       "The CH32V003 takes a 4-25 MHz crystal, so the starter runs from the internal oscillator, "
       "not the 26 MHz one (Y1)."},
      {8'000'000, true, 48'000'000, true, false, true,
       "The core runs at 16 MHz, twice the 8 MHz crystal (Y1): a 24 MHz crystal makes the 48 MHz "
       "the CH32V003 runs at most."},
      {26'000'000, true, 48'000'000, true, false, false,
       "The CH32V003 takes a 4-25 MHz crystal, so the starter runs from the internal oscillator, "
       "not the 26 MHz one (Y1)."},
  };
  for (const auto& c : cases) {
    auto m = ch32();
    if (c.hz) m.crystal = kv_firmware::Crystal{"xtal/y1", "Y1", *c.hz, true};
    const auto p = project_of(m, c.selftest);
    const std::string label = std::to_string(c.hz.value_or(0)) + (c.selftest ? " self-test" : "");
    EXPECT_EQ(p.core_clock, c.core) << label;
    EXPECT_EQ(p.pll, c.pll) << label;
    EXPECT_EQ(p.crystal.has_value(), c.crystal) << label;
    EXPECT_EQ(p.selftest_crystal.has_value(), c.selftest_crystal) << label;
    EXPECT_EQ(p.notes, c.note.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{c.note})
        << label;
    EXPECT_FALSE(p.crystal && p.selftest_crystal) << label;
  }
}

TEST(Ch32Project, BusesConsoleAndDevicesNotDriven) {
  // The SPI bus whose clock no remap reaches is left alone, and so is its MCP2515.
  {
    const auto m = can_board(false);
    const auto p = project_of(m);
    EXPECT_TRUE(p.buses.empty());
    EXPECT_FALSE(p.mcp2515);
    EXPECT_EQ(p.notes, (std::vector<std::string>{
                           "The starter leaves SPI1 alone: some of its pins can't carry it.",
                           "The CH32V003 starter doesn't drive U3 (MCP2515)."}));
  }
  {
    // CS is exempt on an SPI bus: reached SCK and a CS without remap carry the bus.
    const auto m = can_board(true);
    const auto p = project_of(m);
    ASSERT_EQ(p.buses.size(), 1u);
    ASSERT_TRUE(p.mcp2515);
    EXPECT_TRUE(p.notes.empty());
  }
  // Two UARTs, the first without TX: the second is the console. A pin name the map
  // doesn't have fails the bus; a bus without signals is carried.
  auto m = ch32();
  m.pins.push_back(function_pin("RX0", "PD6", 54, "usart1", "RX", 0));
  m.pins.push_back(function_pin("TX1", "PD5", 53, "usart1", "TX", 0));
  m.buses.push_back({"usart1", {{"RX", "RX0"}}, {}, false, BusKind::Uart});
  m.buses.push_back({"usart2", {{"TX", "TX1"}}, {}, false, BusKind::Uart});
  m.buses.push_back({"i2c1", {{"SDA", "NOWHERE"}}, {}, false, BusKind::I2c});
  m.buses.push_back({"i2c9", {}, {}, false, BusKind::I2c});
  m.devices.push_back(ch32_device(DeviceKind::Oled, "DS1", "OLED", "i2c9", "OLED"));
  m.devices.push_back(ch32_device(DeviceKind::Oled, "DS2", "OLED", "spi1", "OLED_2"));
  m.devices.push_back(ch32_device(DeviceKind::Bme280, "U4", "BME280", "i2c1", "BME280"));
  m.devices.push_back(ch32_device(DeviceKind::Sht4x, "U5", "SHT40", "i2c9", "SHT4X"));
  const auto p = project_of(m);
  ASSERT_EQ(p.buses.size(), 3u);
  ASSERT_NE(p.console, nullptr);
  EXPECT_EQ(p.console->name, "usart2");
  EXPECT_EQ(p.notes, (std::vector<std::string>{
                         "The starter leaves I2C1 alone: some of its pins can't carry it.",
                         "The CH32V003 starter doesn't drive DS2 (OLED).",
                         "The CH32V003 starter doesn't drive U4 (BME280)."}));
  m.buses[1].pins.clear();
  EXPECT_EQ(project_of(m).console, nullptr);
}

TEST(Ch32Texts, JoinClockAndRemaps) {
  const std::vector<std::string> three{"I2C1", "SPI1", "USART1"};
  EXPECT_EQ(join_with_and(std::span(three).first(0)), "");
  EXPECT_EQ(join_with_and(std::span(three).first(1)), "I2C1");
  EXPECT_EQ(join_with_and(std::span(three).first(2)), "I2C1 and SPI1");
  EXPECT_EQ(join_with_and(three), "I2C1, SPI1 and USART1");

  auto m = ch32();
  EXPECT_EQ(ch32_clock_source(project_of(m)),
            "the internal 24 MHz oscillator (HSI) through the PLL, which doubles it");
  m.crystal = kv_firmware::Crystal{"x", "Y1", 8'000'000, true};
  EXPECT_EQ(ch32_clock_source(project_of(m)),
            "the 8 MHz crystal (Y1) through the PLL, which doubles it");
  m.crystal->hz = 25'000'000;
  EXPECT_EQ(ch32_clock_source(project_of(m)), "the 25 MHz crystal (Y1)");

  // A bus gives one entry, from its first pin that carries the function; the default
  // mapping gives none.
  auto r = ch32();
  r.pins.push_back(function_pin("SCL", "PC5", 37, "i2c1", "SCL", 2));
  r.pins.push_back(function_pin("SDA", "PC6", 38, "i2c1", "SDA", 2));
  r.pins.push_back(function_pin("TX", "PD5", 53, "usart1", "TX", 0));
  r.buses.push_back({"i2c1", {{"SCL", "SCL"}, {"SDA", "SDA"}}, {}, false, BusKind::I2c});
  r.buses.push_back({"usart1", {{"TX", "TX"}}, {}, false, BusKind::Uart});
  EXPECT_EQ(ch32_bus_remaps(project_of(r)),
            (std::vector<std::pair<std::string, std::string>>{
                {"I2C1", "AFIO->PCFR1 |= AFIO_PCFR1_I2C1_REMAP | (1u << 22)"}}));

  std::string comment;
  ch32_comment(comment, "    ", "10 \xC2\xB5s \xE2\x89\xA4 1 ms");
  EXPECT_EQ(comment, "    // 10 us <= 1 ms\n");
  std::string long_comment;
  ch32_comment(long_comment, "", std::string(60, 'a') + " " + std::string(60, 'b'));
  EXPECT_EQ(long_comment, "// " + std::string(60, 'a') + "\n// " + std::string(60, 'b') + "\n");
}

TEST(Ch32Features, Table) {
  // The bare board: exactly three items.
  EXPECT_EQ(ch32_starter_features(project_of(ch32())),
            (std::vector<std::string>{
                "Runs the core at 48 MHz from the internal 24 MHz oscillator (HSI) through the "
                "PLL, which doubles it.",
                "Prints (printf) over the debug pin, SWIO, to a WCH-LinkE: minichlink's terminal "
                "shows it.",
                "Sets every GPIO up as the pin map says (src/board_pins.h)."}));

  auto m = ch32();
  m.pins.push_back(function_pin("CONSOLE_TX", "PD5", 53, "usart1", "TX", 0));
  m.pins.push_back(ch32_gpio("STATUS_LED", "PC0", 32));
  m.pins.back().role = PinRole::Led;
  m.pins.back().gpio.reset();  // the picked LED has no GPIO: no blink, not even another's
  m.pins.push_back(ch32_gpio("LED2", "PC3", 35));
  m.pins.back().role = PinRole::Led;
  m.pins.push_back(ch32_gpio("BTN", "PD2", 50));
  m.pins.back().role = PinRole::Button;
  m.pins.back().active_level = ActiveLevel::Low;
  m.pins.push_back(ch32_gpio("BTN_FLOAT", "PD3", 51));
  m.pins.back().role = PinRole::Button;
  m.buses.push_back({"usart1", {{"TX", "CONSOLE_TX"}}, {}, false, BusKind::Uart});
  const auto items = ch32_starter_features(project_of(m));
  EXPECT_EQ(items[1], "Prints (printf) on USART1 (PD5) at 115200 baud.");
  EXPECT_EQ(items.size(), 4u);
  EXPECT_EQ(items.back(), "Prints when BTN is pressed or released.");

  // The CAN item: INT on a GPIO or not, and the rate the table and the brief give.
  struct Rate {
    std::vector<std::uint32_t> table;
    std::uint32_t brief;
    std::string text;
  };
  const Rate rates[] = {{{125'000, 250'000, 500'000, 1'000'000}, 250'000, "250 kbit/s"},
                        {{125'000, 250'000, 500'000, 1'000'000}, 800'000, "500 kbit/s"},
                        {{125'000, 250'000}, 800'000, "250 kbit/s"}};
  for (const auto& r : rates) {
    const auto board = can_board(true);
    CanBrief brief;
    brief.rate = r.brief;
    auto p = project_of(board, false, brief);
    ASSERT_TRUE(p.mcp2515);
    p.mcp2515->timings.clear();
    for (auto rate : r.table) p.mcp2515->timings.push_back({rate});
    const auto f = ch32_starter_features(p);
    EXPECT_TRUE(std::find(f.begin(), f.end(),
                          "Runs the CAN bus through U3 (MCP2515) at " + r.text +
                              ": sends frame 0x123 with a counter every second and prints the "
                              "frames it receives while CAN_INT is low.") != f.end())
        << r.text;
  }
  auto no_int = can_board(true);
  no_int.devices[0].interrupt.reset();
  const auto f = ch32_starter_features(project_of(no_int));
  EXPECT_TRUE(contains(join_strings_firmware(f, "\n"), "prints the frames it receives."));
  EXPECT_FALSE(contains(join_strings_firmware(f, "\n"), " while "));
}

TEST(Ch32Features, DisplaysOnTheFirstI2cBusOnly) {
  auto m = ch32();
  m.buses.push_back({"i2c1", {}, {}, false, BusKind::I2c});
  m.buses.push_back({"i2c2", {}, {}, false, BusKind::I2c});
  m.devices.push_back(ch32_device(DeviceKind::Oled, "DS1", "OLED A", "i2c1", "OLED"));
  m.devices.push_back(ch32_device(DeviceKind::Oled, "DS2", "OLED B", "i2c1", "OLED_2"));
  m.devices.push_back(ch32_device(DeviceKind::Oled, "DS3", "OLED C", "i2c2", "OLED_3"));
  const auto items = ch32_starter_features(project_of(m));
  const std::string all = join_strings_firmware(items, "\n");
  EXPECT_TRUE(contains(all,
                       "Writes the board's name on the OLED DS1 (OLED A).\nWrites the "
                       "board's name on the OLED DS2 (OLED B)."));
  EXPECT_FALSE(contains(all, "DS3 (OLED C)."));
  EXPECT_FALSE(contains(join_strings_firmware(ch32_starter_features(project_of(m, true)), "\n"),
                        "Writes the board's name"));
  // The build takes the same two displays, the self-test none.
  const auto cmake = write_ch32_cmakelists(project_of(m));
  EXPECT_TRUE(contains(cmake, "U8G2_PATH"));
  EXPECT_FALSE(contains(write_ch32_cmakelists(project_of(m, true)), "U8G2_PATH"));
  std::string readme;
  write_ch32_build_notes(project_of(m, true), readme);
  EXPECT_FALSE(contains(readme, "U8g2"));
  m.devices.erase(m.devices.begin(), m.devices.begin() + 2);
  EXPECT_FALSE(contains(write_ch32_cmakelists(project_of(m)), "U8G2_PATH"));
}

TEST(Ch32Cmake, SourcesAndHeader) {
  auto m = can_board(true);
  const auto starter = write_ch32_cmakelists(project_of(m));
  EXPECT_TRUE(contains(starter,
                       "add_executable(${PROJECT_NAME}\n    src/main.c\n    "
                       "src/mcp2515.c\n    ${CH32V003FUN}/ch32v003fun.c)\n"));
  EXPECT_TRUE(contains(starter, "the ch32fun build of the starter firmware for \"Board\""));
  const auto selftest = write_ch32_cmakelists(project_of(m, true));
  EXPECT_TRUE(contains(selftest,
                       "add_executable(${PROJECT_NAME}\n    src/main.c\n    "
                       "src/selftest.c\n    src/mcp2515.c\n    "
                       "${CH32V003FUN}/ch32v003fun.c)\n"));
  EXPECT_TRUE(contains(selftest, "bring-up self-test"));
  const auto bare = write_ch32_cmakelists(project_of(ch32()));
  EXPECT_TRUE(contains(bare, "CH32V003=1)\n\n# The QingKe V2A core"));
  EXPECT_TRUE(bare.ends_with("${PROJECT_NAME}.hex)\n"));
  EXPECT_TRUE(contains(bare,
                       "URL_HASH SHA256=4187aee98bb31767b177fed8a5f013009a9affcec8db691dba4"
                       "7062deede0947)\n"));
  // A long project name stays on one comment line; a long board name wraps.
  const auto plain = ch32();  // the project points into it
  auto p = project_of(plain);
  p.project_name = std::string(120, 'p');
  p.board_name = "B\xC2\xB5 " + std::string(100, 'x');
  const auto text = write_ch32_cmakelists(p);
  EXPECT_TRUE(has_line(text, "# " + p.project_name + ".bin and " + p.project_name +
                                 ".hex beside the .elf: minichlink and WCH-LinkUtility flash "
                                 "those."));
  EXPECT_TRUE(contains(text,
                       "# CMakeLists.txt: the ch32fun build of the starter firmware for "
                       "\"Bu\n"));
}

TEST(Ch32Skeleton, FilesAndFunconfig) {
  EXPECT_EQ(write_ch32_project(project_of(ch32()))->size(), 4u);
  const auto files = *write_ch32_project(project_of(can_board(true)));
  ASSERT_EQ(files.size(), 7u);
  EXPECT_EQ(files[4].path, "src/can_config.h");
  EXPECT_EQ(files[6].path, "src/mcp2515.h");

  auto m = ch32();
  m.crystal = kv_firmware::Crystal{"x", "Y1", 25'000'000, true};
  const auto h = write_ch32_funconfig_h(project_of(m));
  for (const char* line :
       {"#define FUNCONF_USE_HSI 0", "#define FUNCONF_USE_HSE 1",
        "#define HSE_VALUE 25000000 // the crystal, Y1", "#define FUNCONF_USE_PLL 0",
        "#define FUNCONF_SYSTEM_CORE_CLOCK 25000000",
        "// The core clock: 25 MHz from the 25 MHz crystal (Y1).",
        "#define FUNCONF_USE_DEBUGPRINTF 1", "#define FUNCONF_USE_UARTPRINTF 0"}) {
    EXPECT_TRUE(has_line(h, line)) << line;
  }
  const auto hsi = write_ch32_funconfig_h(project_of(ch32()));
  EXPECT_TRUE(has_line(hsi, "#define FUNCONF_USE_HSI 1"));
  EXPECT_TRUE(has_line(hsi, "#define FUNCONF_USE_PLL 1"));
  EXPECT_TRUE(has_line(hsi, "#define FUNCONF_SYSTEM_CORE_CLOCK 48000000"));
  auto self = project_of(m, true);
  self.board_name = "\xC2\xB5 board";
  EXPECT_TRUE(contains(write_ch32_toolchain_file(self),
                       "for the bring-up self-test of \"u board\", generated by Korvane."));
}

TEST(Ch32Drivers, SpiDividerTable) {
  struct Row {
    std::uint64_t limit;
    unsigned br;
  };
  const Row rows[] = {{24'000'000, 0}, {30'000'000, 0}, {12'000'000, 1}, {23'999'999, 1},
                      {10'000'000, 2}, {6'000'000, 2},  {3'000'000, 3},  {1'500'000, 4},
                      {1'000'000, 5},  {750'000, 5},    {375'000, 6},    {374'999, 7},
                      {100'000, 7}};
  for (const auto& r : rows) {
    EXPECT_EQ(ch32_spi_divider(48'000'000, r.limit), r.br) << r.limit;
  }
  // A bus whose devices state no limit gets 1 MHz: HCLK / 64.
  auto m = ch32();
  m.buses.push_back({"spi1", {}, {}, false, BusKind::Spi});
  std::string out;
  write_ch32_spi(project_of(m), out, m.buses[0]);
  EXPECT_TRUE(contains(unwrapped(out), "at 750 kHz (HCLK / 64; CH32V003RM, SPI)"));
  EXPECT_TRUE(has_line(out,
                       "    SPI1->CTLR1 = SPI_CTLR1_MSTR | SPI_CTLR1_SSM | SPI_CTLR1_SSI | "
                       "(5u << 3);"));
}

TEST(Ch32Drivers, UsartModesAndGlue) {
  const struct {
    std::vector<BusPin> pins;
    std::string mode;
  } cases[] = {
      {{{"TX", "A"}, {"RX", "B"}}, "USART_Mode_Tx | USART_Mode_Rx"},
      {{{"TX", "A"}}, "USART_Mode_Tx"},
      {{{"TX", "A"}, {"rx", "B"}}, "USART_Mode_Tx"},
      {{{"TX", "A"}, {"RXD", "B"}}, "USART_Mode_Tx"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_ch32_usart(out, Bus{"usart1", c.pins, {}, false, BusKind::Uart});
    EXPECT_TRUE(has_line(
        out, "    USART1->CTLR1 = USART_WordLength_8b | USART_Parity_No | " + c.mode + ";"))
        << c.mode;
  }
  Mcp2515Setup setup;
  setup.bus = "spi1";
  std::string out;
  write_ch32_mcp2515_glue(out, setup);
  EXPECT_TRUE(has_line(out,
                       "void mcp2515_select(bool selected) {\n    (void)selected; // the "
                       "design doesn't wire its CS to a GPIO: drive it here\n}"));
  setup.chip_select = "CAN_CS";
  out.clear();
  write_ch32_mcp2515_glue(out, setup);
  EXPECT_TRUE(has_line(out,
                       "    funDigitalWrite(CAN_CS_PIN, selected ? CAN_CS_ACTIVE : "
                       "CAN_CS_INACTIVE);"));
}

TEST(Ch32Gpio, PinLinesTable) {
  struct Case {
    MapPin pin;
    std::vector<std::string> lines;
  };
  auto pin = [](std::optional<std::string> signal, std::optional<std::uint8_t> remap,
                PinDirection direction, ActiveLevel level, PinPull pull) {
    MapPin p = ch32_gpio("P", "PC1", 33);
    if (signal) p.function = PinFunction{"spi1", *signal, *signal, std::nullopt, remap};
    p.direction = direction;
    p.active_level = level;
    p.pull = pull;
    return p;
  };
  using D = PinDirection;
  using L = ActiveLevel;
  using U = PinPull;
  const std::string no_remap = "    // No remap routes this signal here: it's left as an input.";
  const Case cases[] = {
      {pin("SCK", 0, D::OpenDrain, L::None, U::None),
       {"    funPinMode(P_PIN, GPIO_CFGLR_OUT_10Mhz_AF_OD);"}},
      {pin("SCK", 1, D::Output, L::None, U::None),
       {"    funPinMode(P_PIN, GPIO_CFGLR_OUT_10Mhz_AF_PP);"}},
      {pin("SCK", 1, D::InputOrOutput, L::None, U::None),
       {"    funPinMode(P_PIN, GPIO_CFGLR_OUT_10Mhz_AF_PP);"}},
      {pin("CIPO", 0, D::Input, L::None, U::Up),
       {"    funPinMode(P_PIN, GPIO_CFGLR_IN_PUPD);",
        "    funDigitalWrite(P_PIN, FUN_HIGH); // the output latch picks the pull: high up, low "
        "down"}},
      {pin("CS", std::nullopt, D::Output, L::Low, U::None),
       {"    funDigitalWrite(P_PIN, P_INACTIVE);",
        "    funPinMode(P_PIN, GPIO_CFGLR_OUT_10Mhz_PP);"}},
      {pin("CS", std::nullopt, D::Output, L::None, U::None),
       {"    funDigitalWrite(P_PIN, FUN_HIGH);", "    funPinMode(P_PIN, GPIO_CFGLR_OUT_10Mhz_PP);"}},
      {pin("cs", std::nullopt, D::Output, L::None, U::None),
       {no_remap, "    funPinMode(P_PIN, GPIO_CFGLR_IN_FLOAT);"}},
      {pin("SCK", std::nullopt, D::Output, L::None, U::None),
       {no_remap, "    funPinMode(P_PIN, GPIO_CFGLR_IN_FLOAT);"}},
      {pin(std::nullopt, std::nullopt, D::Output, L::None, U::None),
       {"    funDigitalWrite(P_PIN, FUN_LOW);", "    funPinMode(P_PIN, GPIO_CFGLR_OUT_10Mhz_PP);"}},
      {pin(std::nullopt, std::nullopt, D::InputOrOutput, L::None, U::None),
       {"    // An input until you set its direction for what you connect.",
        "    funPinMode(P_PIN, GPIO_CFGLR_IN_FLOAT);"}},
      {pin(std::nullopt, std::nullopt, D::OpenDrain, L::Low, U::Down),
       {"    funPinMode(P_PIN, GPIO_CFGLR_IN_PUPD);",
        "    funDigitalWrite(P_PIN, FUN_LOW); // the output latch picks the pull: high up, low "
        "down"}},
      {pin(std::nullopt, std::nullopt, D::Input, L::None, U::None),
       {"    funPinMode(P_PIN, GPIO_CFGLR_IN_FLOAT);"}},
  };
  for (const auto& c : cases) {
    auto m = ch32();
    m.pins.push_back(c.pin);
    std::string out;
    write_ch32_gpio_init(project_of(m), out);
    // The pin's lines come right after its comment and end the function.
    std::string want;
    for (const auto& l : c.lines) want += l + "\n";
    EXPECT_TRUE(out.ends_with(".\n" + want + "}\n")) << want << "\n----\n" << out;
  }
  // A pin without a GPIO leaves no trace; no remap and no crystal keep the comment short.
  auto m = ch32();
  m.pins.push_back(ch32_gpio("NOGPIO", "PA1", 0));
  m.pins.back().gpio.reset();
  std::string out;
  write_ch32_gpio_init(project_of(m), out);
  EXPECT_EQ(out,
            "\n// Every GPIO as the pin map has it, and the peripherals' pins in their "
            "alternate-function modes:\n// outputs push-pull, I2C open-drain, inputs as inputs "
            "(CH32V003RM, GPIO configuration).\nstatic void gpio_setup(void) {\n    "
            "funGpioInitAll(); // the clocks of AFIO and ports A, C and D\n}\n");
  m.crystal = kv_firmware::Crystal{"x", "Y1", 12'000'000, true};
  out.clear();
  write_ch32_gpio_init(project_of(m), out);
  EXPECT_TRUE(contains(unwrapped(out), "configuration). PA1 and PA2 are the crystal's.\n"));
}

TEST(Ch32BoardInit, Steps) {
  auto m = ch32();
  std::string none;
  write_ch32_board_init(project_of(m), none);
  EXPECT_EQ(none, "");
  m.pins.push_back(function_pin("SCL", "PC2", 34, "i2c1", "SCL", 0));
  m.buses.push_back({"i2c1", {{"SCL", "SCL"}}, {}, false, BusKind::I2c});
  StartupStep value{"imu", "wake it", "DS p. 3", "U4", "ICM-42688", {}, 50};
  value.action = RegisterWriteStep{"i2c1", {0x4E}, 0x20, {}, {}, 0x68};
  StartupStep mask{"imu", "set bit 0", "DS p. 4", "U4", std::nullopt, {}, {}};
  mask.action = RegisterWriteStep{"i2c1", {0x11, 0x22, 0x33}, {}, 0x01, {}, 0x68};
  StartupStep other{"env", "on the other bus", "DS", std::nullopt, std::nullopt, {}, 10};
  other.action = RegisterWriteStep{"i2c2", {0x01}, 1, {}, {}, 0x40};
  StartupStep drive{"pwr", "enable", "DS", "U9", "TPS", DriveGpio{"EN", true}, {}};
  StartupStep held{"pwr", "held", "DS", "U9", "TPS", HeldByBoard{"MODE", false}, 5};
  m.startup_steps = {value, mask, other, drive, held};
  std::string starter;
  write_ch32_board_init(project_of(m), starter);
  for (const char* line : {
           "        if (!write_register(0x68, reg, sizeof reg, 32, 0x00, 0x00)) {",
           "            printf(\"%s\\r\\n\", \"U4 (ICM-42688): its start-up register write got no "
           "answer.\");",
           "    Delay_Us(50);",
           "        static const uint8_t reg[] = {0x11, 0x22, 0x33};",
           "        if (!write_register(0x68, reg, sizeof reg, -1, 0x01, 0x00)) {",
           "    // block env, as block env asks: on the other bus (DS).",
           "    // The starter doesn't set up I2C2: do this where you do.",
           "    funDigitalWrite(EN_PIN, FUN_LOW);",
           "    // MODE isn't on a GPIO: the board holds it there, so this only waits.",
           "    Delay_Us(5);",
       }) {
    EXPECT_TRUE(has_line(starter, line)) << line;
  }
  std::string selftest;
  write_ch32_board_init(project_of(m, true), selftest);
  EXPECT_TRUE(has_line(selftest,
                       "        (void)write_register(0x68, reg, sizeof reg, 32, 0x00, "
                       "0x00); // the self-test reads it back"));
  EXPECT_TRUE(
      has_line(selftest, "    // The self-test doesn't set up I2C2: do this where you do."));
  // Without a write on the register bus there's no write_register.
  m.startup_steps = {other, drive};
  std::string plain;
  write_ch32_board_init(project_of(m), plain);
  EXPECT_FALSE(contains(plain, "write_register"));
  EXPECT_TRUE(contains(plain, "static void board_init(void) {"));
}

TEST(Ch32Main, LoopShapes) {
  // The bare board: no "now", the loop closes at once.
  std::string bare;
  write_ch32_main_function(project_of(ch32()), bare);
  EXPECT_EQ(bare,
            "\nint main(void) {\n    SystemInit(); // the clocks funconfig.h asks for, the "
            "SysTick, and debug printf\n    gpio_setup();\n    printf(\"%s: U1 (CH32V003F4P6) at "
            "48 MHz.\\r\\n\", BOARD_NAME);\n\n    while (1) {\n    }\n}\n");
  // Buttons only: no "now"; an SPI bus before the I2C bus still starts after it.
  auto m = ch32();
  m.pins.push_back(ch32_gpio("BTN_USER", "PD2", 50));
  m.pins.back().role = PinRole::Button;
  m.pins.back().active_level = ActiveLevel::Low;
  m.buses.push_back({"spi1", {}, {}, false, BusKind::Spi});
  m.buses.push_back({"i2c1", {}, {}, false, BusKind::I2c});
  m.crystal = kv_firmware::Crystal{"x", "Y1", 8'000'000, true};
  std::string out;
  write_ch32_main_function(project_of(m), out);
  EXPECT_FALSE(contains(out, "uint32_t now"));
  EXPECT_TRUE(contains(out, "    i2c_setup();\n    spi_setup();\n"));
  EXPECT_TRUE(contains(out, "at 16 MHz."));
  EXPECT_TRUE(has_line(out, "    bool btn_user_was = false;"));
  EXPECT_TRUE(has_line(out,
                       "            bool pressed = funDigitalRead(BTN_USER_PIN) == "
                       "BTN_USER_ACTIVE;"));
  EXPECT_TRUE(has_line(out,
                       "                printf(pressed ? \"BTN_USER pressed.\\r\\n\" : "
                       "\"BTN_USER released.\\r\\n\");"));
  // An MCP2515 without INT on a GPIO polls the chip on every pass.
  auto can = can_board(true);
  can.devices[0].interrupt.reset();
  std::string polled;
  write_ch32_main_function(project_of(can), polled);
  EXPECT_TRUE(has_line(polled, "        uint32_t now = ticks();"));
  EXPECT_TRUE(has_line(polled,
                       "        // INT isn't wired to a GPIO, so ask the chip for frames "
                       "each time round."));
  EXPECT_TRUE(has_line(polled, "        if (can_ready) {"));
}

TEST(Ch32Main, PercentInTheTitleStaysText) {
  auto m = ch32();
  m.title = "100% CH32";
  std::string out;
  write_ch32_main_function(project_of(m), out);
  EXPECT_TRUE(contains(out, "printf(\"%s: U1 (100%% CH32) at 48 MHz.\\r\\n\", BOARD_NAME);"));
}

TEST(Ch32Readme, NotesTableAndConsole) {
  auto m = ch32();
  m.pins.push_back(ch32_gpio("LED", "PC0", 32));
  m.pins.back().connects_to = {"R1 | D1"};
  m.pins.push_back(ch32_gpio("NOGPIO", "PA1", 0));
  m.pins.back().gpio.reset();
  const auto readme = write_ch32_readme(project_of(m));
  EXPECT_TRUE(contains(readme, "\n| `LED` | PC0 | "));
  EXPECT_TRUE(contains(readme, "; to R1 \\| D1 |\n"));
  EXPECT_FALSE(contains(readme, "NOGPIO"));
  EXPECT_FALSE(contains(readme, "## Notes"));
  EXPECT_TRUE(contains(readme, "```\n\n`minichlink -T` then shows what the starter prints"));
}

}  // namespace
}  // namespace kv_firmware
