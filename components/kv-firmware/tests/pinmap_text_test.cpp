#include <gtest/gtest.h>

#include "kv-firmware/pinmap.hpp"

namespace kv_firmware {
namespace {

MapPin row(std::string name, PinRole role) {
  MapPin p;
  p.name = std::move(name);
  p.role = role;
  return p;
}

TEST(PinMapQueries, StatusLed) {
  struct Case {
    std::vector<MapPin> pins;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {{row("LED1", PinRole::Led), row("LED_STATUS", PinRole::Led)}, "LED_STATUS"},
      {{row("LED_RUN", PinRole::Led), row("STATUS", PinRole::Led)}, "LED_RUN"},
      {{row("LED1", PinRole::Led), row("LED2", PinRole::Led)}, "LED1"},
      {{row("BUTTON", PinRole::Button), row("OUT", PinRole::None)}, std::nullopt},
      {{row("led_status", PinRole::Led), row("LED_X", PinRole::Led)}, "led_status"},
      {{row("STATUS", PinRole::None), row("LED_A", PinRole::Led)}, "LED_A"},
      {{row("LED_STATUSX", PinRole::Led), row("LED_ACT_2", PinRole::Led)}, "LED_ACT_2"},
  };
  for (const auto& c : cases) {
    PinMap map;
    map.pins = c.pins;
    const auto* led = status_led(map);
    EXPECT_EQ(led ? std::optional<std::string>(led->name) : std::nullopt, c.chosen);
  }
  PinMap map;
  map.pins = {row("A", PinRole::None), row("A", PinRole::Led)};
  EXPECT_EQ(pin_named(map, "A"), &map.pins[0]);
  EXPECT_EQ(pin_named(map, "a"), nullptr);
}

TEST(PinMapQueries, ButtonsAndUarts) {
  std::vector<MapPin> pins{row("B1", PinRole::Button), row("B2", PinRole::Button),
                           row("L", PinRole::Led)};
  pins[0].active_level = ActiveLevel::Low;
  const auto buttons = button_pins(pins);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->name, "B1");
  std::vector<Bus> buses(3);
  buses[0].name = "uart0";
  buses[0].kind = BusKind::Uart;
  buses[1].name = "i2c0";
  buses[1].kind = BusKind::I2c;
  buses[2].name = "uart1";
  buses[2].kind = BusKind::Uart;
  EXPECT_EQ(uarts_except(buses, "uart0"), (std::vector<const Bus*>{&buses[2]}));
  EXPECT_EQ(uarts_except(buses, std::nullopt), (std::vector<const Bus*>{&buses[0], &buses[2]}));
}

TEST(PinMapText, PinNotes) {
  MapPin pin = row("SPI1_CS", PinRole::None);
  pin.pin_name = "PB5";
  pin.pin_number = "17";
  pin.gpio = 13;
  pin.direction = PinDirection::Output;
  pin.active_level = ActiveLevel::Low;
  pin.function = PinFunction{"spi1", "CS", "CS", std::nullopt, std::nullopt};
  EXPECT_EQ(pin_function_note(pin), "SPI1 chip select");
  pin.function = PinFunction{"i2c1", "SDA", "SDA", 4, std::nullopt};
  EXPECT_EQ(pin_function_note(pin), "I2C1 SDA (AF4)");
  pin.function = PinFunction{"usart1", "TX", "TX_ALT", std::nullopt, 1};
  EXPECT_EQ(pin_function_note(pin), "USART1 TX (TX_ALT, remapped)");
  pin.function->remap = 3;
  EXPECT_EQ(pin_function_note(pin), "USART1 TX (TX_ALT, remap 3)");
  pin.function->remap = 0;
  EXPECT_EQ(pin_function_note(pin), "USART1 TX (TX_ALT)");
  EXPECT_EQ(pin_level_note(pin), "output, active low");
  pin.pull = PinPull::Up;
  pin.direction = PinDirection::Input;
  EXPECT_EQ(pin_level_note(pin), "input, active low, pull-up");
  pin.function = PinFunction{"spi0", "SCK", "SCK", std::nullopt, std::nullopt};
  pin.direction = PinDirection::Output;
  pin.active_level = ActiveLevel::None;
  pin.pull = PinPull::None;
  pin.connects_to = {"U3 SCK (BME280)", "J1 pin 2 (header)"};
  PinMap map;
  map.family = McuFamily::Atmega328p;
  EXPECT_EQ(describe_pin(map, pin),
            "PB5 (pin 17, D13): SPI0 SCK, output, to U3 SCK (BME280); J1 pin 2 (header)");
  map.family = McuFamily::Stm32g4;
  pin.connects_to.clear();
  pin.function.reset();
  EXPECT_EQ(describe_pin(map, pin), "PB5 (pin 17): output");
}

TEST(PinMapText, BusesAndClocks) {
  Bus spi;
  spi.name = "spi0";
  spi.kind = BusKind::Spi;
  spi.pins = {{"SCK", "SPI0_SCK"}, {"COPI", "SPI0_COPI"}, {"CIPO", "SPI0_CIPO"}, {"CS", "CAN_CS"}};
  spi.devices = {{"can/u4", "U4", "MCP2515", "CAN_CS", std::nullopt}};
  EXPECT_EQ(spi.describe(),
            "SPI0: SCK on SPI0_SCK, COPI on SPI0_COPI, CIPO on SPI0_CIPO; U4 (MCP2515) selected "
            "by CAN_CS");
  Bus i2c;
  i2c.name = "i2c0";
  i2c.kind = BusKind::I2c;
  i2c.pins = {{"SDA", "I2C0_SDA"}, {"SCL", "I2C0_SCL"}};
  i2c.devices = {{"env/u3", "U3", "BME280", std::nullopt, 0x76}};
  EXPECT_EQ(
      i2c.describe(),
      "I2C0: SDA on I2C0_SDA, SCL on I2C0_SCL; U3 (BME280) at 0x76; no pull-ups on the board");
  EXPECT_EQ(describe_python_devices(spi.devices),
            (std::vector<std::string>{"U4 (MCP2515), selected by CAN_CS"}));

  PinMap map;
  MapDevice can;
  can.path = "can/u4";
  can.kind = DeviceKind::Mcp2515;
  map.devices = {can};
  EXPECT_EQ(spi.min_clock(map), 10'000'000u);
  EXPECT_EQ(spi.clock_note(map), "the MCP2515 takes up to 10 MHz");
  map.devices[0].kind = DeviceKind::Mcp2518fd;
  map.devices[0].oscillator_hz = 20'000'000;
  EXPECT_EQ(spi.min_clock(map), 8'500'000u);
  EXPECT_EQ(spi.clock_note(map), "the MCP2518FD takes up to 0.85 x its 20 MHz clock / 2, 8.5 MHz");
  map.devices[0].oscillator_hz = 40'000'000;
  EXPECT_EQ(spi.min_clock(map), 10'000'000u);
  // A device with no known limit (or one the map lacks) gives 1 MHz.
  spi.devices.push_back({"sd/j1", "J1", "microSD", "SD_CS", std::nullopt});
  EXPECT_EQ(spi.min_clock(map), 1'000'000u);
  EXPECT_EQ(i2c.min_clock(map), 1'000'000u);
  Bus empty;
  EXPECT_EQ(empty.min_clock(map), 1'000'000u);
  EXPECT_EQ(empty.clock_note(map), "1 MHz: raise it to what your parts take");
}

TEST(PinMapText, TerminationNotes) {
  using K = Termination::Kind;
  const std::pair<Termination, std::string> cases[] = {
      {{K::Fitted, "R9", "", std::nullopt},
       "R9 terminates the bus here, so the board must be one of the bus's two end nodes"},
      {{K::ThroughJumper, "R3", "JP1", std::nullopt},
       "R3 terminates the bus through JP1, built open: bridge it only on the bus's two end nodes"},
      {{K::Split, "R7", "R8", "C9"},
       "R7 and R8 terminate the bus (split termination, C9 to ground), so the board must be one "
       "of the bus's two end nodes"},
      {{K::Split, "R7", "R8", std::nullopt},
       "R7 and R8 terminate the bus (split termination), so the board must be one of the bus's "
       "two end nodes"},
      {{K::NotFitted, "R9", "", std::nullopt},
       "R9, the terminator, isn't fitted (DNP): fit it only on the bus's two end nodes"},
      {{}, "nothing on the board terminates the bus, which needs 120 ohm at each of its two ends"},
  };
  for (const auto& [t, text] : cases) EXPECT_EQ(can_termination_note(t), text);
}

}  // namespace
}  // namespace kv_firmware
