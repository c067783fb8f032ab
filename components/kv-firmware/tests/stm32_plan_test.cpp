#include <gtest/gtest.h>

#include "kv-firmware/stm32.hpp"

namespace kv_firmware {
namespace {

constexpr std::uint64_t STM32_PLAN_MHZ = 1'000'000;

TEST(Stm32Can, WorkedTimings) {
  struct Case {
    const CanPeripheralLimits* limits;
    std::uint64_t clock;
    std::uint32_t rate;
    Stm32CanTiming timing;
  };
  const Case cases[] = {
      {&FDCAN_LIMITS, 170 * STM32_PLAN_MHZ, 500'000, {500'000, 20, 14, 2, 2}},
      {&FDCAN_LIMITS, 170 * STM32_PLAN_MHZ, 1'000'000, {1'000'000, 10, 12, 4, 4}},
      {&FDCAN_LIMITS, 170 * STM32_PLAN_MHZ, 125'000, {125'000, 85, 13, 2, 2}},
      {&FDCAN_LIMITS, 64 * STM32_PLAN_MHZ, 500'000, {500'000, 8, 13, 2, 2}},
      {&BXCAN_LIMITS, 36 * STM32_PLAN_MHZ, 500'000, {500'000, 4, 15, 2, 2}},
      {&BXCAN_LIMITS, 36 * STM32_PLAN_MHZ, 1'000'000, {1'000'000, 3, 8, 3, 3}},
      {&BXCAN_LIMITS, 8 * STM32_PLAN_MHZ, 1'000'000, {1'000'000, 1, 5, 2, 2}},
      {&FDCAN_LIMITS, 25 * STM32_PLAN_MHZ, 1'000'000, {1'000'000, 1, 18, 6, 6}},
  };
  for (const auto& c : cases) {
    const auto t = stm32_can_timing(*c.limits, c.clock, c.rate);
    ASSERT_TRUE(t) << c.limits->name << " " << c.clock << " " << c.rate << ": " << t.error();
    EXPECT_EQ(*t, c.timing) << c.limits->name << " " << c.clock << " " << c.rate;
  }
}

TEST(Stm32Can, Failures) {
  const std::pair<std::expected<Stm32CanTiming, std::string>, std::string> cases[] = {
      {stm32_can_timing(BXCAN_LIMITS, 0, 500'000),
       "The bit rate and the kernel clock must be above zero."},
      {stm32_can_timing(FDCAN_LIMITS, 170 * STM32_PLAN_MHZ, 0),
       "The bit rate and the kernel clock must be above zero."},
      {stm32_can_timing(FDCAN_LIMITS, 16 * STM32_PLAN_MHZ, 3'000'000),
       "FDCAN with a 16 MHz kernel clock can't run at 3 Mbit/s: a bit needs at least 8 time "
       "quanta, so 2 Mbit/s is the fastest."},
      {stm32_can_timing(FDCAN_LIMITS, 170 * STM32_PLAN_MHZ, 33'333),
       "FDCAN with a 170 MHz kernel clock can't make 33.333 kbit/s exactly: no prescaler divides "
       "a bit into 8 to 25 whole time quanta."},
      {stm32_can_timing(BXCAN_LIMITS, 25 * STM32_PLAN_MHZ, 1'000'000),
       "bxCAN with a 25 MHz kernel clock can't make 1 Mbit/s exactly: no prescaler divides a bit "
       "into 8 to 25 whole time quanta."},
  };
  for (const auto& [got, message] : cases) {
    ASSERT_FALSE(got) << message;
    EXPECT_EQ(got.error(), message);
  }
}

TEST(Stm32Can, RunRateAndNote) {
  const std::vector<std::uint32_t> common{125'000, 250'000, 500'000, 1'000'000};
  const std::vector<std::uint32_t> low{250'000, 125'000};
  EXPECT_EQ(can_run_rate(common, 250'000), 250'000u);
  EXPECT_EQ(can_run_rate(common, 83'333), 500'000u);
  EXPECT_EQ(can_run_rate(low, 500'000), 250'000u);
  EXPECT_EQ(can_run_rate({}, 83'333), 500'000u);

  CanBrief brief;
  brief.rate = 83'333;
  brief.note = "the brief asks for it";
  Stm32Can can;
  can.bxcan = true;
  can.kernel_hz = 36 * STM32_PLAN_MHZ;
  can.bitrates = brief;
  can.timings = {{125'000, 16, 15, 2, 2}, {500'000, 4, 15, 2, 2}};
  EXPECT_EQ(stm32_can_bitrate_note(can),
            "bxCAN's 36 MHz clock (PCLK1) can't make the 83.333 kbit/s the brief asks for");
  can.timings.push_back({83'333, 0, 0, 0, 0});
  EXPECT_EQ(stm32_can_bitrate_note(can), "the brief asks for it");
  can.bitrates->rate = 500'000;
  can.timings.clear();
  EXPECT_EQ(stm32_can_bitrate_note(can), "the brief asks for it");
  can.bitrates->rate = 250'000;
  can.bxcan = false;
  can.kernel_hz = 8 * STM32_PLAN_MHZ;
  EXPECT_EQ(stm32_can_bitrate_note(can),
            "FDCAN's 8 MHz kernel clock can't make the 250 kbit/s the brief asks for");
}

TEST(Stm32Ws2812, SpiTiming) {
  struct Case {
    std::uint64_t clock;
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> pick;
  };
  const Case cases[] = {
      {48 * STM32_PLAN_MHZ, std::tuple{8u, 2u, 5u}},  {24 * STM32_PLAN_MHZ, std::tuple{4u, 2u, 5u}},
      {64 * STM32_PLAN_MHZ, std::tuple{16u, 1u, 3u}}, {170 * STM32_PLAN_MHZ, std::tuple{32u, 2u, 4u}},
      {72 * STM32_PLAN_MHZ, std::nullopt},            {36 * STM32_PLAN_MHZ, std::nullopt},
      {150 * STM32_PLAN_MHZ, std::nullopt},           {160 * STM32_PLAN_MHZ, std::nullopt},
      {144 * STM32_PLAN_MHZ, std::nullopt},           {0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = ws2812_spi_timing(c.clock);
    ASSERT_EQ(t.has_value(), c.pick.has_value()) << c.clock;
    if (!t) continue;
    EXPECT_EQ(std::tuple(t->prescaler, t->zero_bits, t->one_bits), *c.pick) << c.clock;
  }
  EXPECT_DOUBLE_EQ(ws2812_spi_timing(64 * STM32_PLAN_MHZ)->bit_ns, 250.0);
}

TEST(Stm32Names, HalModuleName) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"USART1", "huart1"}, {"UART4", "huart4"},     {"LPUART1", "hlpuart1"}, {"SPI2", "hspi2"},
      {"I2C1", "hi2c1"},    {"CAN1", "hcan1"},       {"FDCAN1", "hfdcan1"},   {"CAN", "hcan"},
      {"usart2", "huart2"}, {"usart", "huart"},      {"USART10", "huart10"},  {"uart", "huart"},
      {"", "h"},            {"USARTX1", "husartx1"}, {"i2c3", "hi2c3"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(hal_module_name(in), out) << in;
}

TEST(Stm32Names, JoinWithAnd) {
  using V = std::vector<std::string>;
  EXPECT_EQ(join_with_and_firmware(V{}), "");
  EXPECT_EQ(join_with_and_firmware(V{"A"}), "A");
  EXPECT_EQ(join_with_and_firmware(V{"A", "B"}), "A and B");
  EXPECT_EQ(join_with_and_firmware(V{"A", "B", "C"}), "A, B and C");
}

TEST(Stm32Names, SplitI2cByClock) {
  Bus i2c1{"i2c1", {}, {}, false, BusKind::I2c};
  Bus i2c2{"i2c2", {}, {}, false, BusKind::I2c};
  Bus i2c3{"i2c3", {}, {}, false, BusKind::I2c};
  Bus spi1{"spi1", {}, {}, false, BusKind::Spi};
  Bus uart{"usart2", {}, {}, false, BusKind::Uart};
  const std::vector<const Bus*> buses{&spi1, &i2c3, &i2c1, &uart, &i2c2};
  using L = std::vector<const Bus*>;
  EXPECT_EQ(split_i2c_by_clock(Stm32Family::G0, buses), std::pair(L{&i2c1, &i2c2}, L{&i2c3}));
  EXPECT_EQ(split_i2c_by_clock(Stm32Family::G4, buses), std::pair(L{&i2c3, &i2c1, &i2c2}, L{}));
  EXPECT_EQ(split_i2c_by_clock(Stm32Family::F1, buses), std::pair(L{}, L{&i2c3, &i2c1, &i2c2}));
}

}  // namespace
}  // namespace kv_firmware
