// The STM32 part table and the clock solver.
#include "kv-firmware/stm32_part.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <tuple>

#include "kv-firmware/model.hpp"
#include "kv-firmware/pinmap.hpp"

namespace kv_firmware {
namespace {

struct PartRow {
  std::string_view prefix;  // lower case
  char code;                // lower case
  std::uint32_t flash_kb;
  std::uint32_t ram_kb;
  std::string_view name;
  std::string_view define;
  std::string_view startup;
  Stm32Family family;
};

constexpr PartRow PARTS[] = {
    {"stm32g431", '6', 32, 32, "STM32G431", "STM32G431xx", "startup_stm32g431xx.s", Stm32Family::G4},
    {"stm32g431", '8', 64, 32, "STM32G431", "STM32G431xx", "startup_stm32g431xx.s", Stm32Family::G4},
    {"stm32g431", 'b', 128, 32, "STM32G431", "STM32G431xx", "startup_stm32g431xx.s", Stm32Family::G4},
    {"stm32g441", '6', 32, 32, "STM32G441", "STM32G441xx", "startup_stm32g441xx.s", Stm32Family::G4},
    {"stm32g441", '8', 64, 32, "STM32G441", "STM32G441xx", "startup_stm32g441xx.s", Stm32Family::G4},
    {"stm32g441", 'b', 128, 32, "STM32G441", "STM32G441xx", "startup_stm32g441xx.s", Stm32Family::G4},
    {"stm32g0b1", 'b', 128, 128, "STM32G0B1", "STM32G0B1xx", "startup_stm32g0b1xx.s", Stm32Family::G0},
    {"stm32g0b1", 'c', 256, 128, "STM32G0B1", "STM32G0B1xx", "startup_stm32g0b1xx.s", Stm32Family::G0},
    {"stm32g0b1", 'e', 512, 128, "STM32G0B1", "STM32G0B1xx", "startup_stm32g0b1xx.s", Stm32Family::G0},
    {"stm32f103", '4', 16, 6, "STM32F103", "STM32F103x6", "startup_stm32f103x6.s", Stm32Family::F1},
    {"stm32f103", '6', 32, 10, "STM32F103", "STM32F103x6", "startup_stm32f103x6.s", Stm32Family::F1},
    {"stm32f103", '8', 64, 20, "STM32F103", "STM32F103xB", "startup_stm32f103xb.s", Stm32Family::F1},
    {"stm32f103", 'b', 128, 20, "STM32F103", "STM32F103xB", "startup_stm32f103xb.s", Stm32Family::F1},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

constexpr std::uint64_t MHZ = 1'000'000;

// The STM32G4's and STM32G0's PLL limits, all bounds included.
struct PllLimits {
  std::uint64_t sysclk_max;
  std::uint32_t m_max;
  std::uint64_t input_min, input_max;
  std::uint32_t n_min, n_max;
  std::uint64_t vco_min, vco_max;
  std::array<std::uint32_t, 7> r;
  std::size_t r_count;
};

constexpr PllLimits G4_LIMITS{170 * MHZ, 16, 2'660'000, 8 * MHZ, 8, 127, 96 * MHZ, 344 * MHZ,
                              {2, 4, 6, 8}, 4};
constexpr PllLimits G0_LIMITS{64 * MHZ, 8, 4 * MHZ, 16 * MHZ, 8, 86, 64 * MHZ, 344 * MHZ,
                              {2, 3, 4, 5, 6, 7, 8}, 7};

std::uint32_t wait_states(std::uint64_t sysclk, std::uint64_t step) {
  const std::uint64_t ceiling = (sysclk + step - 1) / step;
  return ceiling == 0 ? 0 : static_cast<std::uint32_t>(ceiling - 1);
}

std::optional<ClockPlan> solve_f1(std::optional<ClockCrystal> crystal, bool ws2812) {
  const std::uint64_t target = ws2812 ? 48 * MHZ : 72 * MHZ;
  struct Input {
    std::uint64_t hz;
    std::uint32_t divider;
  };
  std::array<Input, 2> inputs{};
  std::size_t count = 0;
  if (!crystal) {
    inputs[count++] = {4 * MHZ, 2};
  } else {
    inputs[count++] = {crystal->hz, 1};
    if (crystal->hz % 2 == 0) inputs[count++] = {crystal->hz / 2, 2};
  }
  ClockPlan plan;
  plan.family = Stm32Family::F1;
  plan.crystal = std::move(crystal);
  for (std::size_t k = 0; k < count; ++k) {
    const Input& in = inputs[k];
    for (std::uint32_t mul = 2; mul <= 16; ++mul) {
      const std::uint64_t f = in.hz * mul;
      if (f <= target && f > plan.sysclk_hz) {
        plan.sysclk_hz = f;
        plan.pll_m = in.divider;
        plan.pll_n = mul;
      }
    }
  }
  if (plan.sysclk_hz == 0) return std::nullopt;  // unreachable past the crystal check
  plan.pll_r = 1;
  plan.flash_latency = wait_states(plan.sysclk_hz, 24 * MHZ);
  plan.apb1_divider = plan.sysclk_hz <= 36 * MHZ ? 1 : 2;
  return plan;
}

// The search walks PLLM up, then PLLN up, then PLLR in the table's order, and
// a later setting replaces the best only with a strictly higher SYSCLK. For
// one PLLM and PLLR, SYSCLK rises with PLLN, so only the highest PLLN that
// meets the limits and divides exactly can win there; the candidates of all
// (PLLM, PLLR) pairs are then compared by SYSCLK, equal ones by the walk's
// order (PLLM, PLLN, PLLR).
std::optional<ClockPlan> solve_g(Stm32Family family, std::optional<ClockCrystal> crystal) {
  const auto& lim = family == Stm32Family::G4 ? G4_LIMITS : G0_LIMITS;
  // Past the crystal check every frequency here fits 32 bits (the VCO at most
  // 344 MHz, SYSCLK x PLLR at most 1.36 GHz), and 32-bit divisions are cheap.
  const auto source = static_cast<std::uint32_t>(crystal ? crystal->hz : 16 * MHZ);
  const auto input_min = static_cast<std::uint32_t>(lim.input_min);
  const auto input_max = static_cast<std::uint32_t>(lim.input_max);
  const auto vco_min = static_cast<std::uint32_t>(lim.vco_min);
  const auto vco_max = static_cast<std::uint32_t>(lim.vco_max);
  const auto sysclk_max = static_cast<std::uint32_t>(lim.sysclk_max);
  ClockPlan plan;
  plan.family = family;
  plan.crystal = std::move(crystal);
  std::uint32_t best = 0;
  std::size_t best_r = 0;
  // Only the PLLMs that bring the source into the input range: no others need dividing.
  const std::uint32_t m_first = std::max<std::uint32_t>(1, (source + input_max - 1) / input_max);
  const std::uint32_t m_last = std::min<std::uint32_t>(lim.m_max, source / input_min);
  for (std::uint32_t m = m_first; m <= m_last; ++m) {
    if (source % m != 0) continue;
    const std::uint32_t input = source / m;
    if (input < input_min || input > input_max) continue;
    const std::uint32_t n_lo = std::max<std::uint32_t>(lim.n_min, (vco_min + input - 1) / input);
    const std::uint32_t n_vco = std::min<std::uint32_t>(lim.n_max, vco_max / input);
    for (std::size_t i = 0; i < lim.r_count; ++i) {
      const std::uint32_t r = lim.r[i];
      const std::uint32_t n_hi = std::min(n_vco, sysclk_max * r / input);
      // input x n is a multiple of r exactly when n is a multiple of step.
      const std::uint32_t step = r / std::gcd(input % r, r);
      const std::uint32_t n = n_hi / step * step;
      if (n < n_lo || n == 0) continue;
      const std::uint32_t sysclk = input * n / r;
      const bool better = sysclk > best || (sysclk == best && std::tuple(m, n, i) <
                                                                  std::tuple(plan.pll_m, plan.pll_n, best_r));
      if (!better) continue;
      best = sysclk;
      plan.pll_m = m;
      plan.pll_n = n;
      plan.pll_r = r;
      best_r = i;
    }
    // A later PLLM can only tie the family's limit, and a tie keeps the earlier one.
    if (best == sysclk_max) break;
  }
  plan.sysclk_hz = best;
  if (plan.sysclk_hz == 0) return std::nullopt;
  plan.boost = family == Stm32Family::G4 && plan.sysclk_hz > 150 * MHZ;
  const std::uint64_t step = family == Stm32Family::G0 ? 24 * MHZ : plan.boost ? 34 * MHZ : 30 * MHZ;
  plan.flash_latency = wait_states(plan.sysclk_hz, step);
  plan.apb1_divider = 1;
  return plan;
}

}  // namespace

std::string_view reference_manual(Stm32Family family) {
  switch (family) {
    case Stm32Family::G4:
      return "RM0440";
    case Stm32Family::G0:
      return "RM0444";
    case Stm32Family::F1:
      break;
  }
  return "RM0008";
}

std::optional<Stm32Part> stm32_part_of(std::string_view part_number) {
  if (part_number.size() < 11) return std::nullopt;
  std::string prefix(part_number.substr(0, 9));
  for (char& c : prefix) c = lower(c);
  const char code = lower(part_number[10]);
  for (const auto& row : PARTS) {
    if (row.prefix == prefix && row.code == code) {
      return Stm32Part{row.name,   row.define,      row.startup, row.flash_kb,
                       row.ram_kb, upper(row.code), row.family};
    }
  }
  return std::nullopt;
}

std::optional<Stm32Part> stm32_startup_file(const PinMap& map) {
  if (map.family != McuFamily::Stm32g4 && map.family != McuFamily::Stm32g0 &&
      map.family != McuFamily::Stm32f1) {
    return std::nullopt;
  }
  if (auto part = stm32_part_of(map.part)) return part;
  if (map.mpn) return stm32_part_of(*map.mpn);
  return std::nullopt;
}

std::optional<ClockPlan> solve_stm32_clocks(Stm32Family family,
                                            std::optional<ClockCrystal> crystal, bool ws2812) {
  if (crystal) {
    const std::uint64_t top = family == Stm32Family::F1 ? 16 * MHZ : 48 * MHZ;
    if (crystal->hz < 4 * MHZ || crystal->hz > top) return std::nullopt;
  }
  if (family == Stm32Family::F1) return solve_f1(std::move(crystal), ws2812);
  return solve_g(family, std::move(crystal));
}

std::optional<ClockPlan> plan_stm32_clocks(const PinMap& map, Stm32Family family) {
  std::optional<ClockCrystal> crystal;
  if (map.crystal) crystal = ClockCrystal{map.crystal->designator, map.crystal->hz};
  const bool ws2812 = std::any_of(map.devices.begin(), map.devices.end(),
                                  [](const MapDevice& d) { return d.kind == DeviceKind::Ws2812; });
  return solve_stm32_clocks(family, std::move(crystal), ws2812);
}

std::uint64_t stm32_bus_clock(std::uint64_t sysclk_hz, std::uint32_t apb1_divider,
                              std::string_view peripheral) {
  std::string name(peripheral);
  for (char& c : name) c = lower(c);
  if (name == "spi1" || name == "usart1") return sysclk_hz;
  return sysclk_hz / (apb1_divider == 0 ? 1 : apb1_divider);
}

std::string describe_clock_source(const ClockPlan& plan) {
  if (plan.crystal) {
    return "the " + format_hz(plan.crystal->hz) + " crystal (" + plan.crystal->designator + ")";
  }
  return "the internal " + format_hz(plan.family == Stm32Family::F1 ? 8 * MHZ : 16 * MHZ) + " HSI";
}

}  // namespace kv_firmware
