#include "kv-firmware/stm32_selftest.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "ch32_fixture.hpp"
#include "fixture.hpp"
#include "kv-firmware/arduino/selftest/selftest.hpp"
#include "kv-firmware/project.hpp"
#include "stm32_fixtures.hpp"
#include "stm32_stub_tree.hpp"
#include "text_checks.hpp"

namespace kv_firmware {
namespace {

using text_checks::contains;
using text_checks::has_line;

namespace fs = std::filesystem;
using namespace check;

const CanBrief STM32_SELFTEST_BRIEF{};

Stm32Plan plan_of(const PinMap& m) {
  auto p = build_stm32_plan(m, "Probe", "probe_selftest", STM32_SELFTEST_BRIEF, true);
  EXPECT_TRUE(p);
  return p ? *p : Stm32Plan{};
}

// A self-test model with a check of every kind the board offers.
std::vector<SelfTestCheck> model_of(const PinMap& m) {
  std::vector<SelfTestCheck> out;
  if (m.crystal) out.push_back({check::Crystal{m.crystal->designator, m.crystal->hz}});
  out.push_back({BootFlashId{"U9", "W25Q16", ch32_fixture::id({0x9F}, {0xEF})}});
  for (const auto& b : m.buses) {
    if (b.kind == BusKind::I2c) {
      out.push_back({BusLines{b.name}});
      for (const auto& d : b.devices) {
        out.push_back({I2cDeviceId{b.name, d.designator, d.label,
                                   ch32_fixture::id({0xD0}, {0x60}), d.address.value_or(0x10)}});
      }
      out.push_back({BusScan{b.name}});
    }
    if (b.kind == BusKind::Spi) {
      out.push_back({check::SdCard{b.name, "SD_CS", "J9", "microSD"}});
      out.push_back({SpiDeviceId{b.name, "SD_CS", "U8", "FLASH", ch32_fixture::id({0x9F}, {0xEF})}});
    }
  }
  for (const auto& d : m.devices) {
    if (d.kind == DeviceKind::Mcp2515) out.push_back({CanLoopback{d.designator, d.label, CanChip::Mcp2515}});
    if (d.kind == DeviceKind::Mcp2518fd) {
      out.push_back({CanLoopback{d.designator, d.label, CanChip::Mcp2518fd}});
    }
    if (d.kind == DeviceKind::CanTransceiver && d.controller) {
      out.push_back({CanLoopback{d.designator, d.label, *d.controller}});
      out.push_back({TransceiverEcho{d.designator, d.label, d.txd.value_or(""), d.rxd.value_or("")}});
    }
    if (d.kind == DeviceKind::Ws2812) out.push_back({Ws2812Chain{d.designator, d.data_pin, d.count}});
  }
  for (const auto& p : m.pins) {
    if (p.role == PinRole::Led) out.push_back({Led{p.name, "D1"}});
  }
  out.push_back({ch32_fixture::rail(m.pins.front().name, "ADC1", true)});
  out.push_back({ch32_fixture::rail(m.pins.front().name, "adc3", true)});
  out.push_back({ch32_fixture::rail(m.pins.front().name, "adc1", false)});
  out.push_back({Sound{"MK1", "ICS-43434", "I2S"}});
  out.push_back({Radio{"U1", "BLE", false}});
  out.push_back({NotChecked{"A \"quoted\" title", "the model says so"}});
  for (const auto& p : m.pins) {
    if (p.role == PinRole::Button) out.push_back({check::Button{p.name, "SW1"}});
  }
  return out;
}

std::string stm32_selftest_reason_of(const SelfTestCheck& c) {
  const auto* n = std::get_if<NotChecked>(&c.kind);
  return n ? n->reason : "";
}

TEST(Stm32SelfTest, AdcUnitTable) {
  using F = Stm32Family;
  const struct {
    F family;
    const char* peripheral;
    std::optional<std::string> unit;
  } rows[] = {
      {F::G4, "adc1", "ADC1"}, {F::G4, "ADC2", "ADC2"}, {F::G4, "adc", std::nullopt},
      {F::G4, "adc3", std::nullopt}, {F::G0, "adc", "ADC1"}, {F::G0, "adc1", "ADC1"},
      {F::G0, "adc2", std::nullopt}, {F::F1, "adc1", "ADC1"}, {F::F1, "adc2", "ADC1"},
      {F::F1, "adc", std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(selftest_adc_unit(static_cast<std::uint8_t>(r.family), r.peripheral), r.unit)
        << r.peripheral;
  }
}

TEST(Stm32SelfTest, PlanRules) {
  const auto m = stm32_fixture::g431_full();
  const auto p = plan_of(m);
  ASSERT_TRUE(p.can);
  // The chip's own controller by its name exactly; an SD card needs its pins on GPIOs.
  const std::vector<SelfTestCheck> checks = {
      {CanLoopback{"U1", "FDCAN", std::string("fdcan1")}},
      {CanLoopback{"U1", "FDCAN", std::string("FDCAN1")}},
      {CanLoopback{"U5", "MCP2518FD", CanChip::Mcp2518fd}},
      {CanLoopback{"U5", "MCP2515", CanChip::Mcp2515}},
      {check::SdCard{"spi1", "CANFD_CS", "J9", "microSD"}},
      {check::SdCard{"spi7", "CANFD_CS", "J9", "microSD"}},
      {TransceiverEcho{"U4", "TJA", "FDCAN1_TX", "FDCAN1_RX"}},
      {TransceiverEcho{"U4", "TJA", "FDCAN1_TX", "NOWHERE"}},
      {ch32_fixture::rail("LED_STATUS", "adc2", true)},
      {ch32_fixture::rail("LED_STATUS", "adc", true)},
      {ch32_fixture::rail("LED_STATUS", "adc1", false)},
      {Ws2812Chain{"D9", "LED_DIN", 4}},
      {BootFlashId{"U9", "W25Q16", ch32_fixture::id({0x9F}, {0xEF})}},
      {NotChecked{"Given", "as it is"}},
  };
  const auto plan = stm32_selftest_plan(checks, p);
  const std::string controller = "the project doesn't drive this controller";
  const std::vector<std::string> want = {
      "",
      controller,
      p.mcp2518fd ? "" : controller,
      controller,
      // The fixture's SPI bus names its data lines MISO and MOSI, so COPI and CIPO aren't found.
      "its SPI's clock, COPI or CIPO isn't on a GPIO",
      "the self-test leaves SPI7 alone: some of its pins can't carry it",
      "",
      "its TXD or RXD isn't on a GPIO",
      "",
      "the self-test reads ADC1 and ADC2 only",
      "the design gives VDDA no voltage to read the ADC against",
      p.ws2812 ? "" : "no SPI's MOSI drives this chain (see the pin map's notes)",
      "no way to reach that flash",
      "as it is",
  };
  ASSERT_EQ(plan.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(stm32_selftest_reason_of(plan[i]), want[i]) << i << " " << checks[i].describe();
  }
  // An SD card bus with SCK, COPI and CIPO on GPIOs is found, and numbered among the SPI buses.
  auto sd = m;
  for (auto& b : sd.buses) {
    for (auto& bp : b.pins) {
      if (bp.signal == "MISO") bp.signal = "CIPO";
      if (bp.signal == "MOSI") bp.signal = "COPI";
    }
  }
  ASSERT_TRUE(spi_gpio_pins(sd, "spi1"));
  EXPECT_EQ((*spi_gpio_pins(sd, "spi1"))[1]->name, "SPI1_MOSI");
  const auto sp = plan_of(sd);
  const auto slot = sd_card_slot({"spi1", "CANFD_CS", "J9", "SD"}, sp);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->bus, 0u);
  // COPI without a port letter: none.
  auto no_port = sd;
  for (auto& pin : no_port.pins) {
    if (pin.name == "SPI1_MOSI") pin.port.reset();
  }
  EXPECT_FALSE(spi_gpio_pins(no_port, "spi1"));
}

TEST(Stm32SelfTest, PortLayerConsoleLedAndBuses) {
  // g431-full: a console UART, USB, a status LED, I2C and SPI.
  const auto full_map = stm32_fixture::g431_full();  // the plan points into it
  const auto full = plan_of(full_map);
  std::string out;
  write_stm32_selftest_port({}, full, out);
  EXPECT_FALSE(contains(out, "usb_write"));
  EXPECT_TRUE(has_line(out, "    HAL_UART_Transmit(&huart2, (const uint8_t *)text, length, 100);"));
  EXPECT_TRUE(has_line(out, "        tud_task();"));
  EXPECT_TRUE(contains(out, "        h = &hi2c1;\n"));
  EXPECT_TRUE(contains(out, "    case 1:\n        return GPIOB;\n"));
  EXPECT_TRUE(has_line(out, "    // The board has no SD card slot."));
  EXPECT_TRUE(has_line(out, "    return -1; // the self-test reads no rail"));
  // Without a status LED the WS2812 chain shows the result.
  auto ws = stm32_fixture::f103_hsi_ws2812();
  ws.pins[0].role = PinRole::None;
  const auto wp = plan_of(ws);
  std::string w;
  write_stm32_selftest_port({}, wp, w);
  if (wp.ws2812) {
    EXPECT_TRUE(has_line(w, "    ws2812_fill(state == 2 ? 32 : 0, state == 1 ? 32 : 0, 0);"));
  }
  EXPECT_TRUE(has_line(w, "    // The board has no I2C bus."));
}

TEST(Stm32SelfTest, AdcReadingPerFamily) {
  for (const auto& board : stm32_fixture::BOARDS) {
    const auto m = board.make();
    const auto p = plan_of(m);
    std::string out;
    const std::vector<SelfTestCheck> rails = {{ch32_fixture::rail(m.pins.front().name, "adc1", true)},
                                              {ch32_fixture::rail(m.pins.front().name, "adc1", true)}};
    write_stm32_selftest_adc(rails, p, out);
    EXPECT_TRUE(has_line(out, "#define ADC_FULL_SCALE_MV 3300u")) << board.name;
    // Two rails on one pin: one case.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n') > 0, true);
    const auto first = out.find("    case ");
    ASSERT_NE(first, std::string::npos) << board.name;
    EXPECT_EQ(out.find("    case ", first + 1), std::string::npos) << board.name;
    EXPECT_TRUE(contains(out, p.family == Stm32Family::F1   ? "RCC_ADCPCLK2_DIV6"
                              : p.family == Stm32Family::G4 ? "__HAL_RCC_ADC12_CLK_ENABLE()"
                                                            : "__HAL_RCC_ADC_CLK_ENABLE()"))
        << board.name;
  }
}

// ---- The numbers agree, and the sources compile -------------------------------------

std::vector<std::string> header_titles(const std::string& main_c) {
  std::vector<std::string> out;
  std::istringstream lines(main_c);
  for (std::string l; std::getline(lines, l);) {
    static const std::regex entry(R"(^ \*   (\d+)\. (.*)$)");
    std::smatch m;
    if (std::regex_match(l, m, entry)) {
      EXPECT_EQ(std::stoul(m[1].str()), out.size() + 1);
      out.push_back(m[2].str());
    } else if (!out.empty() && l.starts_with(" *     ")) {
      out.back() += " " + l.substr(7);
    }
  }
  return out;
}

TEST(Stm32SelfTest, NumbersAgreeAndSourcesCompile) {
  const bool arm = std::system("command -v arm-none-eabi-gcc >/dev/null 2>&1") == 0;
  const fs::path stubs = fs::path(KV_TEST_DATA_DIR) / "stm32-stub";
  const fs::path extra = fs::path(KV_TEST_DATA_DIR) / "stm32-selftest-stub";
  for (const auto& board : stm32_fixture::BOARDS) {
    const auto m = board.make();
    const auto model = model_of(m);
    const auto files = write_stm32_selftest(m, model, "Probe \"board\" ?\?/ */", "probe", STM32_SELFTEST_BRIEF);
    ASSERT_TRUE(files) << board.name;
    std::string main_c, readme;
    for (const auto& f : *files) {
      if (f.path == "src/main.c") main_c = f.contents;
      if (f.path == "README.md") readme = f.contents;
    }
    // main.c's list, the README's table and the rows run_checks() prints.
    const auto header = header_titles(main_c);
    ASSERT_EQ(header.size(), model.size()) << board.name;
    std::size_t rows = 0;
    for (std::size_t i = 0; i < model.size(); ++i) {
      std::string title = to_ascii(model[i].describe());
      while (title.ends_with(' ')) title.pop_back();
      EXPECT_TRUE(header[i].starts_with(title)) << board.name << " " << i << ": " << header[i];
      EXPECT_TRUE(contains(readme, "| " + std::to_string(i + 1) + " | " +
                                       md_escape_pipes(model[i].describe()) + " |"))
          << board.name << " " << i;
    }
    const auto body = main_c.substr(main_c.find("static void run_checks(void) {"));
    static const std::regex call(
        R"(\n *(?:bool \w+ = )?(check_crystal|check_can|check_mcp2515|check_mcp2518fd|st_i2c_lines|st_i2c_target|st_i2c_scan|st_spi_target|st_sd_card|st_can_echo|st_rail|st_led|st_button|st_not_checked|st_check)\()");
    bool in_else = false;
    std::istringstream lines(body.substr(0, body.find("\n}\n")));
    for (std::string l; std::getline(lines, l);) {
      if (l == "    } else {") in_else = true;
      if (l == "    }") in_else = false;
      if (!in_else && std::regex_search("\n" + l, call)) ++rows;
    }
    EXPECT_EQ(rows, model.size()) << board.name << "\n" << body;
    if (!arm) continue;
    const auto plan = plan_of(m);
    const fs::path dir = fs::path(::testing::TempDir()) / ("kv-stm32-selftest-" + board.name);
    fs::remove_all(dir);
    for (const auto& f : *files) {
      fs::create_directories((dir / f.path).parent_path());
      std::ofstream(dir / f.path, std::ios::binary) << f.contents;
    }
    for (const char* mod : {"adc", "can", "cortex", "dma", "exti", "fdcan", "flash", "gpio", "i2c",
                            "pwr", "rcc", "spi", "uart"}) {
      std::ofstream(dir / "src" / (std::string(hal_prefix(plan.family)) + "_hal_" + mod + ".h"))
          << "#pragma once\n";
    }
    const std::string flags = plan.family == Stm32Family::G4
                                  ? "-mcpu=cortex-m4 -mfpu=fpv4-sp-d16 -mfloat-abi=hard -mthumb"
                              : plan.family == Stm32Family::G0 ? "-mcpu=cortex-m0plus -mthumb"
                                                               : "-mcpu=cortex-m3 -mthumb";
    // The starter's stand-in HAL, the self-test's own additions first on the include path.
    for (const char* source : {"main.c", "selftest.c"}) {
      const std::string cc = "arm-none-eabi-gcc " + flags +
                             " -std=c11 -Wall -Wextra -Werror -c -o /dev/null -I'" +
                             (dir / "src").string() + "' -I'" + extra.string() + "' -I'" +
                             stubs.string() + "' '" +
                             (dir / "src" / source).string() + "' >'" +
                             (dir / "log.txt").string() + "' 2>&1";
      EXPECT_EQ(std::system(cc.c_str()), 0)
          << board.name << " " << source << "\n"
          << fixture::read_text(dir / "log.txt");
      if (plan.family != Stm32Family::F1 || std::string(source) != "main.c") continue;
      // The broken copy: an STM32G4 ADC field in an STM32F1 ADC set-up doesn't compile.
      std::string main_c = fixture::read_text(dir / "src" / "main.c");
      const auto at = main_c.find("    h.Instance = instance;\n");
      ASSERT_NE(at, std::string::npos);
      main_c.insert(at, "    h.Init.GainCompensation = 0;\n");
      std::ofstream(dir / "src" / "broken.c", std::ios::binary) << main_c;
      const auto broken = cc.substr(0, cc.find("main.c'")) + "broken.c' >/dev/null 2>&1";
      EXPECT_NE(std::system(broken.c_str()), 0) << board.name;
    }
  }
}

// The self-test's CMake project configures with its toolchain file and builds through to the
// .elf, .hex and .bin against the starter's stand-in package trees, with the HAL calls the
// self-test adds.
TEST(Stm32SelfTest, CMakeProjectBuildsAgainstStubTrees) {
  if (std::system("command -v arm-none-eabi-gcc >/dev/null 2>&1 && command -v cmake >/dev/null "
                  "2>&1 && command -v ninja >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "arm-none-eabi-gcc, cmake or ninja isn't installed";
  }
  for (const auto& board : stm32_fixture::BOARDS) {
    const auto m = board.make();
    const auto plan = plan_of(m);
    const auto files = write_stm32_selftest_folder(m, model_of(m), "Probe", "probe", STM32_SELFTEST_BRIEF);
    ASSERT_TRUE(files) << board.name;
    const fs::path root = fs::path(::testing::TempDir()) / ("kv-stm32-selftest-cmake-" + board.name);
    fs::remove_all(root);
    for (const auto& f : *files) stm32_stub::write(root / "selftest" / f.path, f.contents);
    stm32_stub::stub_tree(root, plan, true);
    const auto build = root / "build";
    const std::string var = "STM32CUBE_" + std::string(family_letters(plan.family)) + "_PATH";
    const std::string configure =
        "cmake -S '" + (root / "selftest").string() + "' -B '" + build.string() +
        "' -G Ninja -DFETCHCONTENT_FULLY_DISCONNECTED=ON -D" + var + "='" +
        (root / "cube").string() + "' -DTINYUSB_PATH='" + (root / "tinyusb").string() +
        "' -DU8G2_PATH='" + (root / "u8g2").string() + "' >'" + (root / "configure.log").string() +
        "' 2>&1";
    ASSERT_EQ(std::system(configure.c_str()), 0)
        << board.name << "\n" << fixture::read_text(root / "configure.log");
    const std::string make = "cmake --build '" + build.string() + "' >'" +
                             (root / "build.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0)
        << board.name << "\n" << fixture::read_text(root / "build.log");
    for (const char* out : {"probe_selftest.elf", "probe_selftest.hex", "probe_selftest.bin"}) {
      EXPECT_TRUE(fs::exists(build / out)) << board.name << ": " << out;
    }
  }
}

}  // namespace
}  // namespace kv_firmware
