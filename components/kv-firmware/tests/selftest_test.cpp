#include "kv-firmware/selftest.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixture.hpp"
#include "kv-firmware/project.hpp"

namespace kv_firmware {
namespace {

// The plan of a fixture in the read-me sections every self-test shares.
std::string plan_document(const std::string& folder, const std::string& name) {
  const auto circuit = fixture::circuit_of(folder, name);
  const CircuitView view(circuit, fixture::builtin());
  std::string out;
  for (const auto& map : collect_pin_maps(view).maps) {
    const auto plan = build_self_test_plan(map, view);
    write_check_table(out, plan, "crystal text");
    write_reading_the_result(out, "console text:", "`LED`");
    write_startup_steps_section(out, map);
    write_self_test_notes(out, plan);
  }
  return out;
}

TEST(SelfTestPlan, GoldenBoards) {
  const std::pair<std::string, std::string> boards[] = {
      {"designs", "rp2040-sensors"},    {"samples", "rp2040-dev-board"},
      {"samples", "can-node"},          {"samples", "esp32-wifi-sensor"},
      {"cores", "ble-beacon-nrf52832"}, {"designs", "stm32g4-can"},
  };
  for (const auto& [folder, name] : boards) {
    const auto text = plan_document(folder, name);
    const auto path = std::filesystem::path(KV_TEST_DATA_DIR) / "selftest" / (name + ".md");
    if (std::getenv("KV_UPDATE_GOLDEN") != nullptr) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << text;
      continue;
    }
    EXPECT_EQ(text, fixture::read_text(path)) << name;
  }
}

SelfTestCheck of(auto kind) {
  return SelfTestCheck{std::move(kind)};
}

TEST(SelfTestPlan, TitlesAndHowTexts) {
  kv_library::Identity bme{{0xD0}, {0x60}, {}, {}, {}, "BME280 datasheet, section 5.4.1"};
  kv_library::Identity reset{{}, {0x12, 0x34}, {0xFF, 0x0F}, {0x06}, 500, "cite"};
  const std::vector<SelfTestCheck> plan{
      of(check::Crystal{"Y1", 12'000'000}),
      of(check::I2cDeviceId{"i2c0", "U4", "BME280", bme, 0x76}),
      of(check::I2cDeviceId{"i2c0", "U5", "TMP", std::nullopt, 0x48}),
      of(check::StartupWrite{"i2c0", "", "", {{0xF4, 0x01}, {0x27}, {0xFF}, {}, {}, "c"}, 0x76}),
      of(check::SpiDeviceId{"spi0", "CS", "U6", "W25Q", reset}),
      of(check::CanLoopback{"TWAI", "controller", std::string("twai")}),
      of(check::DividerReading{"VSENSE", "VBUS", "R7/R8", "adc", 3, true, 3300, 5000, 2000}),
      of(check::DividerReading{"VSENSE", "VBUS", "R7/R8", "adc", 3, false, 0, 5000, 2000}),
      of(check::Ws2812Chain{"D3", "PIX", 8}),
      of(check::Ws2812Chain{"D3", "PIX", 1}),
      of(check::NotChecked{"a | b", "the library gives no ID command for it"}),
      of(check::NotChecked{"x", "3 pins"}),
  };
  std::string table;
  write_check_table(table, plan, "crystal text");
  EXPECT_EQ(table,
            "## What it checks\n\n| # | Check | How |\n|---|---|---|\n"
            "| 1 | Crystal Y1 (12 MHz) | crystal text |\n"
            "| 2 | U4 BME280 on I2C0 at 0x76, its ID | Acknowledges 0x76, and register D0 reads 60 "
            "(BME280 datasheet, section 5.4.1) |\n"
            "| 3 | U5 TMP on I2C0 at 0x48 | Acknowledges 0x48 (the library gives no ID register "
            "to read) |\n"
            "| 4 |  , its start-up write to F4 01 | After the start-up step that writes it, "
            "register F4 01 reads 27 in bits FF (c) |\n"
            "| 5 | U6 W25Q on SPI0, its ID | In one chip-select frame (mode 3, 1 MHz), after 06 "
            "(a reset), reads 12 34 in bits FF 0F (cite) |\n"
            "| 6 | TWAI controller, CAN loopback | A frame sent in self-test mode (no "
            "acknowledgement needed) comes back through the transceiver |\n"
            "| 7 | VBUS through R7/R8 on VSENSE | Reads the pin through the divider: 5 V, within "
            "10%, the ADC's full scale its 3.3 V supply |\n"
            "| 8 | VBUS through R7/R8 on VSENSE | Reads the pin through the divider: 5 V, within "
            "10% |\n"
            "| 9 | WS2812 D3 and the 7 after it | Lights them red, green, then blue: look |\n"
            "| 10 | WS2812 D3 | Lights them red, green, then blue: look |\n"
            "| 11 | a \\| b | Not checked: The library gives no ID command for it |\n"
            "| 12 | x | Not checked: 3 pins |\n\n");
  // Only the twai loopback: no CAN controller note; an I2C ID by acknowledgement gets its own.
  std::string notes;
  write_self_test_notes(notes, plan);
  EXPECT_EQ(notes.find("A CAN controller's loopback"), std::string::npos);
  EXPECT_NE(notes.find("checked by their acknowledgement alone"), std::string::npos);
  std::string fd_notes;
  const std::vector<SelfTestCheck> fd{
      of(check::CanLoopback{"FDCAN1", "controller", std::string("fdcan1")})};
  write_self_test_notes(fd_notes, fd);
  EXPECT_NE(fd_notes.find("A CAN controller's loopback"), std::string::npos);
  std::string empty;
  write_check_table(empty, {}, "");
  write_self_test_notes(empty, {});
  EXPECT_EQ(empty,
            "## What it checks\n\n| # | Check | How |\n|---|---|---|\n\n## Notes\n\n- Nothing "
            "here is guessed: each address, ID and voltage comes from the design or the parts "
            "library, and a part the library has no such data for shows as NOT CHECKED.\n\n");
}

TEST(SelfTestPlan, EmptyMapAndStartupWrites) {
  const kv_circuit::Circuit circuit;
  const CircuitView view(circuit, fixture::builtin());
  PinMap map;
  map.family = McuFamily::Rp2040;
  EXPECT_TRUE(build_self_test_plan(map, view).empty());
  map.buses.push_back(Bus{"i2c0", {}, {}, false, BusKind::I2c});
  StartupStep step;
  step.cite = "c";
  step.action = RegisterWriteStep{"i2c0", {0xF4}, std::nullopt, 0x80, 0x03, 0x76};
  map.startup_steps.push_back(step);
  step.action = RegisterWriteStep{"i2c1", {0xF4}, 0x27, std::nullopt, std::nullopt, 0x76};
  map.startup_steps.push_back(step);
  const auto plan = build_self_test_plan(map, view);
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].describe(), "I2C0 lines");
  const auto& write = std::get<check::StartupWrite>(plan[1].kind);
  EXPECT_EQ(write.identity.expect, std::vector<std::uint8_t>{0x80});
  EXPECT_EQ(write.identity.mask, std::vector<std::uint8_t>{0x83});
  EXPECT_EQ(plan[2].describe(), "I2C0 scan");
  // The reading section with and without a status LED.
  std::string readme;
  write_reading_the_result(readme, "Rows appear on the console:", std::nullopt);
  EXPECT_NE(readme.find("\n\nThe board has no LED, so the console alone shows the result.\n\n"),
            std::string::npos);
  std::string steps;
  write_startup_steps_section(steps, PinMap{});
  EXPECT_TRUE(steps.empty());
}

TEST(SelfTestPlan, DividerOnAnAdcPin) {
  auto circuit = fixture::circuit_of("samples", "rp2040-dev-board");
  for (auto& net : circuit.nets) {
    if (net.name == "VSYS") net.voltage = 5.0;
  }
  const CircuitView view(circuit, fixture::builtin());
  const auto maps = collect_pin_maps(view).maps;
  ASSERT_EQ(maps.size(), 1u);
  const auto plan = build_self_test_plan(maps[0], view);
  const check::DividerReading* reading = nullptr;
  for (const auto& c : plan) {
    if (const auto* d = std::get_if<check::DividerReading>(&c.kind)) reading = d;
  }
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(SelfTestCheck{*reading}.describe(), "VSYS through R7/R8 on VSYS_ADC");
  EXPECT_EQ(reading->rail_mv, 5000);
  EXPECT_EQ(reading->ratio, 1667u);  // (10k + 15k) / 15k
  EXPECT_EQ(reading->adc_channel, 3u);
  EXPECT_TRUE(reading->adc_supply_known);
  EXPECT_EQ(reading->adc_supply_mv, 3300);
}

}  // namespace
}  // namespace kv_firmware
