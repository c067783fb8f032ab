#include <gtest/gtest.h>

#include "kv-firmware/pinmap.hpp"
#include "kv-firmware/stm32_part.hpp"

namespace kv_firmware {
namespace {

constexpr std::uint64_t MHZ = 1'000'000;

PinMap map_with(McuFamily family, std::string part, std::optional<std::uint64_t> crystal_hz,
                bool ws2812 = false) {
  PinMap map;
  map.family = family;
  map.part = std::move(part);
  if (crystal_hz) map.crystal = Crystal{"", "Y1", *crystal_hz, true};
  if (ws2812) {
    MapDevice d;
    d.kind = DeviceKind::Ws2812;
    map.devices.push_back(d);
  }
  return map;
}

TEST(Stm32Part, TableRows) {
  struct Case {
    std::string number;
    std::optional<Stm32Part> part;
  };
  const Case cases[] = {
      {"STM32G431CBU6",
       Stm32Part{"STM32G431", "STM32G431xx", "startup_stm32g431xx.s", 128, 32, 'B', Stm32Family::G4}},
      {"STM32G431C6U6",
       Stm32Part{"STM32G431", "STM32G431xx", "startup_stm32g431xx.s", 32, 32, '6', Stm32Family::G4}},
      {"stm32g441k8t6",
       Stm32Part{"STM32G441", "STM32G441xx", "startup_stm32g441xx.s", 64, 32, '8', Stm32Family::G4}},
      {"STM32G0B1CEU6",
       Stm32Part{"STM32G0B1", "STM32G0B1xx", "startup_stm32g0b1xx.s", 512, 128, 'E', Stm32Family::G0}},
      {"STM32F103C8T6",
       Stm32Part{"STM32F103", "STM32F103xB", "startup_stm32f103xb.s", 64, 20, '8', Stm32Family::F1}},
      {"STM32F103C4T6",
       Stm32Part{"STM32F103", "STM32F103x6", "startup_stm32f103x6.s", 16, 6, '4', Stm32Family::F1}},
      {"STM32F103R6T6",
       Stm32Part{"STM32F103", "STM32F103x6", "startup_stm32f103x6.s", 32, 10, '6', Stm32Family::F1}},
      {"STM32F103CBT6",
       Stm32Part{"STM32F103", "STM32F103xB", "startup_stm32f103xb.s", 128, 20, 'B', Stm32Family::F1}},
      {"stm32g431k", std::nullopt},     // ten characters: no flash code
      {"STM32G431CEU6", std::nullopt},  // a code the G431 doesn't come in
      {"STM32G0B1C8U6", std::nullopt},
      {"STM32F103CCT6", std::nullopt},
      {"STM32G474CBT6", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stm32_part_of(c.number), c.part) << c.number;
}

TEST(Stm32Part, LibraryIdThenPartNumber) {
  auto map = map_with(McuFamily::Stm32f1, "bluepill_mcu", std::nullopt);
  EXPECT_FALSE(stm32_startup_file(map));
  map.mpn = "STM32F103C8T6";
  ASSERT_TRUE(stm32_startup_file(map));
  EXPECT_EQ(stm32_startup_file(map)->define, "STM32F103xB");
  // The family comes from the part number, not from the map's kind...
  map.part = "STM32G0B1KBT6";
  EXPECT_EQ(stm32_startup_file(map)->family, Stm32Family::G0);
  // ...but a map of another kind has no STM32 part at all.
  map.family = McuFamily::Rp2040;
  EXPECT_FALSE(stm32_startup_file(map));
}

struct ClockCase {
  Stm32Family family;
  std::optional<std::uint64_t> crystal;
  bool ws2812;
  std::optional<ClockPlan> plan;  // crystal and family filled in below
};

ClockPlan g(std::uint64_t sysclk, std::uint32_t m, std::uint32_t n, std::uint32_t r,
            std::uint32_t wait, bool boost) {
  ClockPlan p;
  p.sysclk_hz = sysclk;
  p.pll_m = m;
  p.pll_n = n;
  p.pll_r = r;
  p.flash_latency = wait;
  p.apb1_divider = 1;
  p.boost = boost;
  return p;
}

ClockPlan f1(std::uint64_t sysclk, std::uint32_t divider, std::uint32_t mul, std::uint32_t wait,
             std::uint32_t apb1) {
  ClockPlan p;
  p.sysclk_hz = sysclk;
  p.pll_m = divider;
  p.pll_n = mul;
  p.pll_r = 1;
  p.flash_latency = wait;
  p.apb1_divider = apb1;
  p.family = Stm32Family::F1;
  return p;
}

TEST(Stm32Clock, ResultTable) {
  using F = Stm32Family;
  const ClockCase cases[] = {
      {F::G4, std::nullopt, false, g(170 * MHZ, 4, 85, 2, 4, true)},
      {F::G4, 8 * MHZ, false, g(170 * MHZ, 2, 85, 2, 4, true)},
      {F::G4, 12 * MHZ, false, g(170 * MHZ, 3, 85, 2, 4, true)},
      {F::G4, 25 * MHZ, false, g(170 * MHZ, 5, 68, 2, 4, true)},
      {F::G4, 26 * MHZ, false, g(169 * MHZ, 4, 52, 2, 4, true)},
      {F::G4, 27 * MHZ, false, g(169'500'000, 9, 113, 2, 4, true)},
      {F::G4, 9'000'001, false, std::nullopt},
      {F::G0, std::nullopt, false, g(64 * MHZ, 1, 8, 2, 2, false)},
      {F::G0, 8 * MHZ, false, g(64 * MHZ, 1, 16, 2, 2, false)},
      {F::G0, 25 * MHZ, false, g(64 * MHZ, 5, 64, 5, 2, false)},
      {F::G0, 9'000'001, false, g(63'000'007, 1, 14, 2, 2, false)},
      {F::G4, 16'000'001, false, std::nullopt},
      {F::G0, 16'000'001, false, std::nullopt},
      {F::G4, 3'999'999, false, std::nullopt},
      {F::G0, 3'999'999, false, std::nullopt},
      {F::G4, 48'000'001, false, std::nullopt},
      {F::G0, 48'000'001, false, std::nullopt},
      {F::G4, 48 * MHZ, false, g(170 * MHZ, 12, 85, 2, 4, true)},
      {F::G0, 4 * MHZ, false, g(64 * MHZ, 1, 32, 2, 2, false)},
      {F::F1, std::nullopt, false, f1(64 * MHZ, 2, 16, 2, 2)},
      {F::F1, std::nullopt, true, f1(48 * MHZ, 2, 12, 1, 2)},
      {F::F1, 8 * MHZ, false, f1(72 * MHZ, 1, 9, 2, 2)},
      {F::F1, 8 * MHZ, true, f1(48 * MHZ, 1, 6, 1, 2)},
      {F::F1, 12 * MHZ, false, f1(72 * MHZ, 1, 6, 2, 2)},
      {F::F1, 16 * MHZ, false, f1(72 * MHZ, 2, 9, 2, 2)},
      {F::F1, 5 * MHZ, false, f1(70 * MHZ, 1, 14, 2, 2)},
      {F::F1, 15 * MHZ, false, f1(67'500'000, 2, 9, 2, 2)},
      {F::F1, 15'000'001, false, f1(60'000'004, 1, 4, 2, 2)},
      {F::F1, 12'000'001, true, f1(36'000'003, 1, 3, 1, 2)},
      {F::F1, 4 * MHZ, false, f1(64 * MHZ, 1, 16, 2, 2)},
      {F::F1, 20 * MHZ, false, std::nullopt},
      {F::F1, 3'999'999, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto part = c.family == F::G4 ? "STM32G431CBU6" : c.family == F::G0 ? "STM32G0B1CBU6"
                                                                               : "STM32F103C8T6";
    const auto family = c.family == F::G4   ? McuFamily::Stm32g4
                        : c.family == F::G0 ? McuFamily::Stm32g0
                                            : McuFamily::Stm32f1;
    auto expected = c.plan;
    if (expected) {
      expected->family = c.family;
      if (c.crystal) expected->crystal = ClockCrystal{"Y1", *c.crystal};
    }
    const auto got = plan_stm32_clocks(map_with(family, part, c.crystal, c.ws2812), c.family);
    EXPECT_EQ(got, expected) << static_cast<int>(c.family) << " "
                             << (c.crystal ? *c.crystal : 0) << (c.ws2812 ? " ws2812" : "")
                             << " got " << (got ? got->sysclk_hz : 0) << " M " << (got ? got->pll_m : 0)
                             << " N " << (got ? got->pll_n : 0) << " R " << (got ? got->pll_r : 0);
  }
}

// Every crystal from 4 to 48 MHz in 1 kHz steps, per family, with and
// without a WS2812 chain: the plan's factors give its SYSCLK exactly and it
// stays within the family's limits.
TEST(Stm32Clock, CrystalSweep) {
  for (const auto family : {Stm32Family::G4, Stm32Family::G0, Stm32Family::F1}) {
    for (const bool ws2812 : {false, true}) {
      std::size_t plans = 0;
      for (std::uint64_t hz = 4 * MHZ; hz <= 48 * MHZ; hz += 1000) {
        const auto p = solve_stm32_clocks(family, ClockCrystal{"Y1", hz}, ws2812);
        if (!p) {
          if (family == Stm32Family::F1) {
            EXPECT_GT(hz, 16 * MHZ) << hz;
          }
          continue;
        }
        ++plans;
        ASSERT_TRUE(p->crystal);
        if (family == Stm32Family::F1) {
          EXPECT_LE(p->sysclk_hz, ws2812 ? 48 * MHZ : 72 * MHZ) << hz;
          EXPECT_GT(p->sysclk_hz, 36 * MHZ) << hz;
          EXPECT_EQ(p->apb1_divider, 2u) << hz;
          EXPECT_EQ(hz / p->pll_m * p->pll_n, p->sysclk_hz) << hz;
          EXPECT_EQ(hz % p->pll_m, 0u) << hz;
          EXPECT_TRUE(p->pll_n >= 2 && p->pll_n <= 16) << hz;
        } else {
          const std::uint64_t limit = family == Stm32Family::G4 ? 170 * MHZ : 64 * MHZ;
          EXPECT_LE(p->sysclk_hz, limit) << hz;
          EXPECT_EQ(hz % p->pll_m, 0u) << hz;
          const std::uint64_t vco = hz / p->pll_m * p->pll_n;
          EXPECT_EQ(vco % p->pll_r, 0u) << hz;
          EXPECT_EQ(vco / p->pll_r, p->sysclk_hz) << hz;
          EXPECT_EQ(p->apb1_divider, 1u);
          if (family == Stm32Family::G4 && p->sysclk_hz > 150 * MHZ) {
            EXPECT_TRUE(p->boost) << hz;
            EXPECT_EQ(p->flash_latency, 4u) << hz;
          }
          if (family == Stm32Family::G0) {
            EXPECT_FALSE(p->boost);
          }
        }
      }
      EXPECT_GT(plans, 0u);
    }
  }
}

TEST(Stm32Clock, BusClockAndSource) {
  EXPECT_EQ(stm32_bus_clock(72 * MHZ, 2, "spi1"), 72 * MHZ);
  EXPECT_EQ(stm32_bus_clock(72 * MHZ, 2, "USART1"), 72 * MHZ);
  EXPECT_EQ(stm32_bus_clock(72 * MHZ, 2, "spi2"), 36 * MHZ);
  EXPECT_EQ(stm32_bus_clock(72 * MHZ, 2, "usart2"), 36 * MHZ);
  EXPECT_EQ(stm32_bus_clock(72 * MHZ, 2, "usart10"), 36 * MHZ);
  EXPECT_EQ(stm32_bus_clock(170 * MHZ, 1, "i2c1"), 170 * MHZ);

  auto f1_plan = solve_stm32_clocks(Stm32Family::F1, std::nullopt, false);
  ASSERT_TRUE(f1_plan);
  EXPECT_EQ(describe_clock_source(*f1_plan), "the internal 8 MHz HSI");
  auto g0_plan = solve_stm32_clocks(Stm32Family::G0, std::nullopt, false);
  ASSERT_TRUE(g0_plan);
  EXPECT_EQ(describe_clock_source(*g0_plan), "the internal 16 MHz HSI");
  auto g4_plan = solve_stm32_clocks(Stm32Family::G4, ClockCrystal{"Y1", 8 * MHZ}, false);
  ASSERT_TRUE(g4_plan);
  EXPECT_EQ(describe_clock_source(*g4_plan), "the 8 MHz crystal (Y1)");
}

}  // namespace
}  // namespace kv_firmware

namespace kv_firmware {
namespace {

// The search as written out: every PLLM, PLLN and PLLR in order, a later
// setting taking over only with a strictly higher SYSCLK.
std::optional<ClockPlan> walk_every_setting(Stm32Family family, std::uint64_t source) {
  const bool g4 = family == Stm32Family::G4;
  const std::uint32_t m_max = g4 ? 16 : 8;
  const std::uint64_t in_min = g4 ? 2'660'000 : 4 * MHZ, in_max = g4 ? 8 * MHZ : 16 * MHZ;
  const std::uint32_t n_max = g4 ? 127 : 86;
  const std::uint64_t vco_min = g4 ? 96 * MHZ : 64 * MHZ, vco_max = 344 * MHZ;
  const std::uint64_t limit = g4 ? 170 * MHZ : 64 * MHZ;
  const std::vector<std::uint32_t> rs = g4 ? std::vector<std::uint32_t>{2, 4, 6, 8}
                                           : std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7, 8};
  std::optional<ClockPlan> best;
  for (std::uint32_t m = 1; m <= m_max; ++m) {
    if (source % m != 0 || source / m < in_min || source / m > in_max) continue;
    for (std::uint32_t n = 8; n <= n_max; ++n) {
      const std::uint64_t vco = source / m * n;
      if (vco < vco_min || vco > vco_max) continue;
      for (auto r : rs) {
        if (vco % r != 0 || vco / r > limit) continue;
        if (best && vco / r <= best->sysclk_hz) continue;
        best = ClockPlan{};
        best->sysclk_hz = vco / r;
        best->pll_m = m;
        best->pll_n = n;
        best->pll_r = r;
      }
    }
  }
  return best;
}

// The solver takes shortcuts through the same search: over the whole sweep
// it lands on the same setting.
TEST(Stm32Clock, SameSettingAsTheFullWalk) {
  for (const auto family : {Stm32Family::G4, Stm32Family::G0}) {
    for (std::uint64_t hz = 4 * MHZ; hz <= 48 * MHZ; hz += 1000) {
      const auto got = solve_stm32_clocks(family, ClockCrystal{"Y1", hz}, false);
      const auto want = walk_every_setting(family, hz);
      ASSERT_EQ(got.has_value(), want.has_value()) << hz;
      if (!got) continue;
      ASSERT_EQ(std::tuple(got->sysclk_hz, got->pll_m, got->pll_n, got->pll_r),
                std::tuple(want->sysclk_hz, want->pll_m, want->pll_n, want->pll_r))
          << static_cast<int>(family) << " " << hz;
    }
  }
}

}  // namespace
}  // namespace kv_firmware
