#include <gtest/gtest.h>

#include "kv-firmware/can.hpp"
#include "kv-firmware/mcp2518fd.hpp"
#include "kv-firmware/pinmap.hpp"

namespace kv_firmware {
namespace {

MapDevice setup_controller(DeviceKind kind, std::string designator, std::optional<std::uint64_t> osc) {
  MapDevice d;
  d.kind = kind;
  d.designator = std::move(designator);
  d.bus = "spi0";
  d.oscillator_hz = osc;
  d.select = "CAN_SPI_CS";
  return d;
}

std::vector<std::uint32_t> rates(const std::vector<Mcp2515Timing>& t) {
  std::vector<std::uint32_t> out;
  for (const auto& x : t) out.push_back(x.rate);
  return out;
}

TEST(Mcp2515Setup, RatesNotesAndDefault) {
  CanBrief brief;
  brief.rate = 800'000;
  brief.note = "the bus speed the brief gives (\"CAN at 800 kbit/s\")";
  const std::vector<MapDevice> devices{setup_controller(DeviceKind::Bme280, "U1", {}),
                                       setup_controller(DeviceKind::Mcp2515, "U2", {})};
  const auto setup = mcp2515_timings(devices, brief);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->device, &devices[1]);
  EXPECT_EQ(setup->oscillator, 16'000'000u);  // no oscillator given
  EXPECT_EQ(rates(setup->timings),
            (std::vector<std::uint32_t>{125'000, 250'000, 500'000, 800'000, 1'000'000}));
  EXPECT_EQ(mcp2515_default_rate(*setup), 800'000u);
  EXPECT_EQ(can_bitrate_note(*setup), brief.note);

  // At 8 MHz 1 Mbit/s fails; a brief rate already listed isn't added twice.
  brief.rate = 1'000'000;
  const std::vector<MapDevice> slow{setup_controller(DeviceKind::Mcp2515, "U2", 8'000'000)};
  const auto at8 = mcp2515_timings(slow, brief);
  ASSERT_TRUE(at8);
  EXPECT_EQ(rates(at8->timings), (std::vector<std::uint32_t>{125'000, 250'000, 500'000}));
  ASSERT_EQ(at8->notes.size(), 1u);
  EXPECT_TRUE(at8->notes[0].starts_with("1 Mbit/s: An MCP2515 with a 8 MHz oscillator can't run"));
  EXPECT_EQ(mcp2515_default_rate(*at8), 500'000u);
  EXPECT_EQ(can_bitrate_note(*at8), "the oscillator can't make the 1 Mbit/s the brief asks for");

  // A controller that makes no rate at all is passed over for the next one.
  const std::vector<MapDevice> two{setup_controller(DeviceKind::Mcp2515, "U2", 1'000),
                                   setup_controller(DeviceKind::Mcp2515, "U4", 20'000'000)};
  const auto second = mcp2515_timings(two, brief);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->device->designator, "U4");
  EXPECT_FALSE(mcp2515_timings(std::vector<MapDevice>{}, brief));
}

TEST(Mcp2518fdSetup, ClocksAndChosenRates) {
  CanBrief brief;
  brief.note = "the brief doesn't give the bus speed, so the most common one";
  const std::vector<MapDevice> devices{setup_controller(DeviceKind::Mcp2518fd, "U2", 48'000'000),
                                       setup_controller(DeviceKind::Mcp2518fd, "U3", 20'000'000)};
  const auto setup = mcp2518fd_timings(devices, brief);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->device->designator, "U3");  // 48 MHz is refused, silently
  EXPECT_EQ(setup->sysclk, 20'000'000u);
  EXPECT_FALSE(setup->pll);
  EXPECT_EQ(setup->nominal.size(), 4u);
  EXPECT_EQ(setup->data.size(), 4u);
  EXPECT_EQ(setup->notes,
            (std::vector<std::string>{
                "8 Mbit/s (data): An MCP2518FD with a 20 MHz SYSCLK can't run its data phase at 8 "
                "Mbit/s: a bit needs at least 3 time quanta, so 6.6667 Mbit/s is the fastest."}));
  EXPECT_EQ(setup->nominal_rate(), 500'000u);
  EXPECT_EQ(setup->data_rate(), 2'000'000u);
  EXPECT_EQ(setup->nominal_note(), brief.note);

  brief.data_phrase = "CAN FD with 3 Mbit/s data";
  brief.data_rate = 3'000'000;
  const std::vector<MapDevice> pll{setup_controller(DeviceKind::Mcp2518fd, "U2", 4'000'000)};
  const auto at40 = mcp2518fd_timings(pll, brief);
  ASSERT_TRUE(at40);
  EXPECT_TRUE(at40->pll);
  EXPECT_EQ(at40->data_rate(), 2'000'000u);
  EXPECT_EQ(at40->data_note(), "its 40 MHz SYSCLK can't make 3 Mbit/s");
}

}  // namespace
}  // namespace kv_firmware
