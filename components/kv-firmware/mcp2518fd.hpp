// CAN FD bit timing of the MCP2518FD: its system clock from the oscillator,
// the exact solver of either phase, the rate lists a starter carries and the
// sentences that explain the rates it runs at.
//
//   auto clock = kv_firmware::mcp2518fd_sysclk(4'000'000);      // 40 MHz, PLL on
//   auto t = kv_firmware::data_timing(40'000'000, 2'000'000);   // BRP 1, TSEG1 14, TSEG2 5
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_firmware {

struct CanBrief;
struct MapDevice;

struct Mcp2518fdClock {
  std::uint64_t sysclk = 0;
  bool pll = false;
  bool operator==(const Mcp2518fdClock&) const = default;
};

// The limits of one phase, in time quanta of BRP / SYSCLK.
struct CanPhase {
  std::string_view name;
  std::uint32_t tseg1_min, tseg1_max;
  std::uint32_t tseg2_min, tseg2_max;
  std::uint32_t sjw_max;
  std::uint32_t max_rate;
};

inline constexpr CanPhase NOMINAL_PHASE{"nominal", 2, 256, 1, 128, 128, 1'000'000};
inline constexpr CanPhase DATA_PHASE{"data", 1, 32, 1, 16, 16, 8'000'000};
inline constexpr std::uint32_t MCP2518FD_MAX_BRP = 256;

// Segments and SJW in quanta, not the register's minus-one codes.
struct Mcp2518fdTiming {
  std::uint32_t rate = 0;
  std::uint32_t brp = 0;
  std::uint32_t tseg1 = 0;
  std::uint32_t tseg2 = 0;
  std::uint32_t sjw = 0;
  bool operator==(const Mcp2518fdTiming&) const = default;
};

struct DataRateChoice {
  std::uint32_t rate = 0;
  std::string note;
};

std::expected<Mcp2518fdClock, std::string> mcp2518fd_sysclk(std::uint64_t oscillator);
std::expected<Mcp2518fdTiming, std::string> mcp2518fd_timing(std::uint64_t sysclk,
                                                             std::uint32_t rate,
                                                             const CanPhase& phase);
std::expected<Mcp2518fdTiming, std::string> nominal_timing(std::uint64_t sysclk,
                                                           std::uint32_t rate);
std::expected<Mcp2518fdTiming, std::string> data_timing(std::uint64_t sysclk, std::uint32_t rate);

// Solves each rate (the wanted one added); a failed rate adds a note.
std::vector<Mcp2518fdTiming> phase_timings(std::uint64_t sysclk, std::vector<std::string>& notes,
                                           std::span<const std::uint32_t> rates,
                                           std::uint32_t wanted, std::string_view phase_name);

// The wanted rate when listed, else the fallback, else the highest below it,
// else the lowest.
std::uint32_t pick_rate(std::span<const std::uint32_t> rates, std::uint32_t wanted,
                        std::uint32_t fallback);

DataRateChoice data_rate_choice(const CanBrief& brief);

// One decimal, trailing zeros and point dropped.
std::string format_tenths(double value);
std::string describe_timing(std::uint64_t sysclk, const Mcp2518fdTiming& timing);

// "// {label}: {description}." wrapped, then "#define {name} {value}u".
void write_commented_define(std::string& out, std::string_view name, std::string_view label,
                            std::uint32_t value, std::string_view description);

// The MCP2518FD set-up of a pin map: both phases' timings, ascending, never
// empty; a note per rate that failed, nominal ones first.
struct Mcp2518fdSetup {
  std::vector<Mcp2518fdTiming> nominal;
  std::vector<Mcp2518fdTiming> data;
  std::vector<std::string> notes;
  const MapDevice* device = nullptr;
  std::string bus;
  const CanBrief* brief = nullptr;
  std::optional<std::string> chip_select;
  std::optional<std::string> interrupt;
  std::optional<std::string> standby;
  std::uint64_t oscillator = 40'000'000;
  std::uint64_t sysclk = 40'000'000;
  bool pll = false;

  std::uint32_t nominal_rate() const;
  std::uint32_t data_rate() const;
  std::string nominal_note() const;
  std::string data_note() const;
};

// The first MCP2518FD whose clock makes a rate in both phases.
std::optional<Mcp2518fdSetup> mcp2518fd_timings(std::span<const MapDevice> devices,
                                                const CanBrief& brief);

}  // namespace kv_firmware
