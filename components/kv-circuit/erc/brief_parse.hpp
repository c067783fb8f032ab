// Reading one item of a design's written brief ("CAN at 500 kbit/s with a
// switchable terminator", "runs from 9-24 V", "status LED on GPIO25") into
// typed claims the brief check can judge against the circuit, and the small
// word readers the reading and the judging share.
//
//   const BriefPartIndex index(library);
//   for (const Claim& c : parse_brief(index, item.text)) ...;
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kv-circuit/text.hpp"

namespace kv_library {
class Library;
struct InterfaceType;
struct Part;
}  // namespace kv_library

namespace kv_circuit {

struct ErcContext;

enum class BusKind : std::uint8_t { can, can_fd, rs485, uart, spi, i2c, usb, none };
enum class PowerSourceKind : std::uint8_t { usb_c, micro_usb, usb, battery };
enum class PinRoleKind : std::uint8_t { led, button, standby, enable, reset, interrupt };
enum class UnitKind : std::uint8_t { volts, amperes, bit_rate, frequency, temperature, none };

// "CAN", "CAN FD", "RS-485", "UART", "SPI", "I²C", "USB"; "" for none.
std::string_view bus_name(BusKind bus);

struct ConnectorKind {
  enum Type : std::uint8_t { screw_terminal, dsub, jst, qwiic, pin_header, barrel_jack, rj45 };
  Type type = screw_terminal;
  std::string_view series;  // "ph", "gh", "sh" or "xh" for JST, else empty

  // The words of claims: "JST PH connector".
  std::string label() const;
  // The words of a connector's description: "JST PH".
  std::string name() const;
  bool matches_keywords(std::span<const std::string> keywords) const;
  friend bool operator==(const ConnectorKind&, const ConnectorKind&) = default;
};

struct LoadKind {
  enum Type : std::uint8_t { led_strip, motor, rail };
  Type type = led_strip;
  double volts = 0;  // the rail's voltage; only for a rail
  friend bool operator==(const LoadKind& a, const LoadKind& b) {
    return a.type == b.type && (a.type != rail || a.volts == b.volts);
  }
};

struct BusPin {
  std::string pin;                    // ASCII capitals
  std::optional<std::string> signal;  // capitals
  friend bool operator==(const BusPin&, const BusPin&) = default;
};

namespace claims {
struct BitRate {
  double rate = 0;  // bit/s, or the clock in Hz for SPI and I²C
  BusKind bus = BusKind::none;
  friend bool operator==(const BitRate&, const BitRate&) = default;
};
struct InputVoltage {
  double min = 0;
  double max = 0;
  bool usb = false;
  friend bool operator==(const InputVoltage&, const InputVoltage&) = default;
};
struct PowerSource {
  PowerSourceKind source = PowerSourceKind::usb;
  friend bool operator==(const PowerSource&, const PowerSource&) = default;
};
struct LoadCurrent {
  LoadKind load;
  double amps = 0;
  friend bool operator==(const LoadCurrent&, const LoadCurrent&) = default;
};
struct OperatingTemperature {
  double min = 0;
  double max = 0;
  friend bool operator==(const OperatingTemperature&, const OperatingTemperature&) = default;
};
struct PartMention {
  std::string name;
  bool off_board = false;
  friend bool operator==(const PartMention&, const PartMention&) = default;
};
struct BusEsd {
  BusKind bus = BusKind::none;
  friend bool operator==(const BusEsd&, const BusEsd&) = default;
};
struct BusTermination {
  bool switchable = false;
  BusKind bus = BusKind::none;
  friend bool operator==(const BusTermination&, const BusTermination&) = default;
};
struct LedColour {
  std::string_view colour;
  friend bool operator==(const LedColour&, const LedColour&) = default;
};
struct Connector {
  std::optional<std::uint64_t> pins;
  std::optional<double> pitch_mm;
  ConnectorKind kind;
  BusKind bus = BusKind::none;
  friend bool operator==(const Connector&, const Connector&) = default;
};
struct PinRole {
  std::string pin;
  PinRoleKind role = PinRoleKind::led;
  friend bool operator==(const PinRole&, const PinRole&) = default;
};
struct BusPins {
  std::vector<BusPin> pins;
  BusKind bus = BusKind::none;
  friend bool operator==(const BusPins&, const BusPins&) = default;
};
struct I2cAddress {
  std::string part;
  std::uint8_t address = 0;
  friend bool operator==(const I2cAddress&, const I2cAddress&) = default;
};
struct PartOnBus {
  std::string part;
  std::string bus_words;
  BusKind bus = BusKind::none;
  friend bool operator==(const PartOnBus&, const PartOnBus&) = default;
};
}  // namespace claims

// The variants in the order the check dispatches on.
using Claim =
    std::variant<claims::BitRate, claims::InputVoltage, claims::PowerSource, claims::LoadCurrent,
                 claims::OperatingTemperature, claims::PartMention, claims::BusEsd,
                 claims::BusTermination, claims::LedColour, claims::Connector, claims::PinRole,
                 claims::BusPins, claims::I2cAddress, claims::PartOnBus>;

// A number with its unit found in an item; token indices.
struct BriefQuantity {
  double min = 0;
  double max = 0;
  std::size_t first = 0;
  std::size_t end = 0;
  UnitKind unit = UnitKind::none;
  friend bool operator==(const BriefQuantity&, const BriefQuantity&) = default;
};

// The library's part search words (id, name, part numbers; lower-cased, no
// spaces), sorted, so a candidate word finds a part beginning with it without
// a walk over the whole library.
class BriefPartIndex {
 public:
  BriefPartIndex() = default;
  explicit BriefPartIndex(const kv_library::Library& library);
  // Some part has a search word beginning with the (lower-case) word.
  bool any_begins_with(std::string_view word) const;

 private:
  std::vector<std::string> keys_;
};

// ---- word readers ----

// The part's id, name and part numbers, ASCII lower-cased, spaces removed.
std::vector<std::string> part_match_keys(const kv_library::Part& part);
// A letter or digit of any script.
bool is_alphanumeric_char(char32_t code);
// The word occurs with no letter or digit right before or after it.
bool contains_word(std::string_view text, std::string_view word);
// Half-open token range of the clause holding the index; clauses end at a
// token ending in ",", "." or ";".
std::pair<std::size_t, std::size_t> clause_bounds(std::span<const std::string> tokens,
                                                  std::size_t index);
bool mention_is_negated_or_data_only(std::span<const std::string> words,
                                     std::span<const std::string> tokens, std::size_t index);
struct UnitReading {
  UnitKind unit = UnitKind::none;
  double factor = 1;
};
UnitReading read_unit_word(std::string_view token, bool celsius);
BusKind classify_bus_word(std::string_view token, std::string_view word);
bool is_pin_name_word(std::string_view word);
// USB-C, micro-USB, USB, or none.
std::optional<PowerSourceKind> classify_usb_word(std::span<const std::string> words,
                                                 std::size_t index);
bool is_battery_word(std::span<const std::string> words, std::size_t index);
// The nine words that place a mentioned part off the board.
inline constexpr std::string_view OFF_BOARD_WORDS[] = {"strip",     "external", "off-board",
                                                       "off board", "offboard", "cable",
                                                       "connector", "header",   "plugs into"};
bool mentioned_off_board(std::string_view lower_text, std::string_view lower_name);

struct SignalWord {
  std::string name;  // upper case
  BusKind bus = BusKind::none;
  bool after_possessive = false;
};
std::optional<std::pair<std::string, BusKind>> bus_signal_kind(std::string_view written);
std::optional<SignalWord> signal_word(std::span<const std::string> words, std::size_t index);
std::optional<std::string> canonical_brief_signal(const kv_library::InterfaceType& type,
                                                  std::string_view written);
// A decimal number (sign, digits, point, exponent) that is finite; "inf" and
// "nan" are no numbers.
std::optional<double> read_brief_number(std::string_view text);

// The item's text normalised, cut into tokens and words, with its quantities
// and its bus.
struct BriefText {
  std::string orig;
  std::string lower;
  bool celsius = false;
  std::vector<std::string> tokens;
  std::vector<std::string> words;
  std::vector<BriefQuantity> quantities;
  BusKind bus = BusKind::none;
};
BriefText read_brief_text(std::string_view text);

std::vector<Claim> parse_brief(const BriefPartIndex& parts, std::string_view text);
std::vector<Claim> parse_brief(const ErcContext& context, std::string_view text);

}  // namespace kv_circuit
