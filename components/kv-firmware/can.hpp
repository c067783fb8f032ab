// CAN speeds and classic CAN bit timing: the rates a design's brief asks for,
// the sample point both solvers aim at, and the exact MCP2515 solver.
//
//   auto brief = kv_firmware::can_brief_rates(design.brief);   // brief.rate: 500000
//   auto t = kv_firmware::mcp2515_timing(16'000'000, 125'000);  // CNF1 0x03, CNF2 0xB5, CNF3 0x01
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_model {
struct BriefItem;
}

namespace kv_firmware {

struct MapDevice;

// One bit rate written in a text.
struct RateMention {
  std::uint32_t rate = 0;  // 1 to 8,000,000 bit/s
  bool up_to = false;      // "up to", "max" or "maximum" before it
  bool data = false;       // a CAN FD data-phase rate
  bool operator==(const RateMention&) const = default;
};

// The brief's CAN speeds, read once per export.
struct CanBrief {
  std::string note;
  std::optional<std::string> data_phrase;
  std::uint32_t data_rate = 0;
  bool data_up_to = false;
  std::uint32_t rate = 500'000;
};

inline constexpr std::uint32_t MAX_BRIEF_RATE = 8'000'000;

// The exact words CAN or TWAI, or a word beginning FDCAN; case matters.
bool mentions_can(std::string_view text);
std::vector<RateMention> parse_bit_rates(std::string_view text);
CanBrief can_brief_rates(std::span<const kv_model::BriefItem> brief);

// Per mille: 875 up to 500 kbit/s, 800 up to 800 kbit/s, 750 above.
std::uint32_t sample_point_target(std::uint32_t rate);

// Whether a candidate of error e over n quanta beats the kept one: a smaller
// relative error, or an equal one with more quanta.
bool better_timing(std::uint64_t e, std::uint64_t n, std::uint64_t kept_e, std::uint64_t kept_n);

struct Mcp2515Timing {
  std::uint32_t rate = 0;
  std::uint8_t brp = 0;
  std::uint8_t sjw = 1;
  std::uint8_t prseg = 0;
  std::uint8_t phseg1 = 0;
  std::uint8_t phseg2 = 0;
  std::uint8_t cnf1 = 0;
  std::uint8_t cnf2 = 0;
  std::uint8_t cnf3 = 0;
  bool operator==(const Mcp2515Timing&) const = default;
};

// The MCP2515 timing that makes the rate exactly from the oscillator, or the
// sentence that says why none does.
std::expected<Mcp2515Timing, std::string> mcp2515_timing(std::uint64_t oscillator,
                                                         std::uint32_t rate);

// The MCP2515 set-up of a pin map: timings of the common rates and the
// brief's, ascending, never empty; a note per rate that failed.
struct Mcp2515Setup {
  std::vector<Mcp2515Timing> timings;
  std::vector<std::string> notes;
  const MapDevice* device = nullptr;
  std::string bus;
  const CanBrief* brief = nullptr;
  std::optional<std::string> chip_select;
  std::optional<std::string> interrupt;
  std::optional<std::string> reset;
  std::uint64_t oscillator = 16'000'000;
};

// The first MCP2515 whose oscillator makes at least one rate.
std::optional<Mcp2515Setup> mcp2515_timings(std::span<const MapDevice> devices,
                                            const CanBrief& brief);
std::uint32_t mcp2515_default_rate(const Mcp2515Setup& setup);
std::string can_bitrate_note(const Mcp2515Setup& setup);

}  // namespace kv_firmware
