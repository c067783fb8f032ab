// The library's own JSON value forms, read the same on every route (a parsed
// value, JSON text, a buffered value) and written one way:
//
//   pin number      "A12" or 12 (a whole number becomes its digits)
//   Level           3.3 or {"pin": "VDD", "times": 0.7, "plus": 0.1}
//   LimitBound      5.5, {"pin": "IOVDD", "plus": 0.5} or a list of bounds (the lowest applies)
//   WhenValue       "spi", ["spi", "i2c"] or true
//   PinFunction     {"spi0": "SCK"}
//   I²C address     "0x44" (0x08 to 0x77); byte "0xD0"; byte list ["0x12", "0xAB"]
//
// A form is chosen by the JSON kind of the value, never by trying forms in
// turn. The records give each its field:
//   opt<&LogicLevels::vih>("vih"), req<&Pin::number, kv_library::PinNumberCodec>("number"),
//   opt<&RawAddress::base, kv_library::I2cAddressCodec>("base").
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-json/codec.hpp"

namespace kv_library {

// ---- pin numbers ----

// A string as it stands; a whole number 0 or more as its digits; a negative
// one fails with "pin numbers can't be negative"; anything else (7.0 included)
// is of the wrong kind.
kv_json::ReadResult<std::string> read_pin_number(kv_json::Source& src, const kv_json::Link& link);

struct PinNumberCodec {
  using type = std::string;
  static kv_json::ReadStatus read(std::string& out, kv_json::Source& src,
                                  const kv_json::Link& link);
  static void write(const std::string& in, kv_json::Sink& sink) { sink.string(in); }
};

// A draft pin's number: the pin number alone, wrapped. Adds no step to a path.
struct Number {
  std::string text;
  friend bool operator==(const Number&, const Number&) = default;
};

// ---- supply-relative levels and limit bounds ----

struct RelativeLevel {
  std::string pin;  // a supply pin of the same part
  double times = 1.0;
  double plus = 0.0;  // volts
  friend bool operator==(const RelativeLevel&, const RelativeLevel&) = default;
};

// Volts, or times x the supply pin's voltage plus `plus`.
struct Level {
  std::variant<double, RelativeLevel> form;
  friend bool operator==(const Level&, const Level&) = default;
};

struct RelativeBound {
  std::string pin;  // a pin reference of the same part
  double plus = 0.0;
  friend bool operator==(const RelativeBound&, const RelativeBound&) = default;
};

// Volts, a supply pin's voltage plus `plus`, or the lowest of a list. The
// reader takes any list, empty and nested ones included; the part checks
// refuse those.
struct LimitBound {
  std::variant<double, RelativeBound, std::vector<LimitBound>> form;

  // The voltage the bound stands for, given the voltage of a supply pin by its
  // reference (nothing when the design gives it none). In a list, members that
  // give nothing and members that are lists themselves are passed over; NaN
  // never wins over a number.
  std::optional<double> resolve(
      const std::function<std::optional<double>(std::string_view)>& supply) const;

  friend bool operator==(const LimitBound&, const LimitBound&) = default;
};

// The level and bound forms as single calls, for readers and writers outside
// the record tables. The readers take any route; the writers any sink.
kv_json::ReadResult<Level> read_level_json(kv_json::Source& src, const kv_json::Link& link);
void write_level_json(const Level& level, kv_json::Sink& sink);
kv_json::Value level_to_value(const Level& level);
kv_json::ReadResult<LimitBound> read_limit_bound_json(kv_json::Source& src,
                                                      const kv_json::Link& link);
void write_bound_json(const LimitBound& bound, kv_json::Sink& sink);
kv_json::Value bound_to_value(const LimitBound& bound);

// ---- block conditions and pin functions ----

// The wanted value of one block parameter: a choice, any of several, or a flag.
struct WhenValue {
  std::variant<std::string, std::vector<std::string>, bool> form;
  friend bool operator==(const WhenValue&, const WhenValue&) = default;
};

struct PinFunction {
  std::string peripheral;  // "spi0"
  std::string signal;      // "SCK"
  // "spi0.SCK", nothing quoted.
  std::string fmt() const { return peripheral + "." + signal; }
  friend bool operator==(const PinFunction&, const PinFunction&) = default;
};

// ---- hexadecimal bytes ----

// A 7-bit I²C bus address, 0x08 to 0x77.
using I2cAddress = std::uint8_t;

// "0x" or "0X" and one or two hexadecimal digits (one "+" may stand before a
// single digit: "0x+8"); nothing else.
std::expected<std::uint8_t, std::string> parse_hex_byte(std::string_view text);
// As a byte, then 0x08 to 0x77.
std::expected<std::uint8_t, std::string> parse_i2c_address(std::string_view text);
// "0x" and two upper-case digits: 0x3C.
std::string hex_byte_text(std::uint8_t byte);

// A string holding an I²C address or a byte; a byte list (see HexBytesCodec).
kv_json::ReadResult<std::uint8_t> deserialize_i2c_address(kv_json::Source& src,
                                                          const kv_json::Link& link);
kv_json::ReadResult<std::uint8_t> deserialize_hex_byte(kv_json::Source& src,
                                                       const kv_json::Link& link);
kv_json::ReadResult<std::vector<std::uint8_t>> deserialize_hex_bytes(kv_json::Source& src,
                                                                     const kv_json::Link& link);
void write_i2c_address(std::uint8_t address, kv_json::Sink& sink);

struct I2cAddressCodec {
  using type = std::uint8_t;
  static kv_json::ReadStatus read(std::uint8_t& out, kv_json::Source& src,
                                  const kv_json::Link& link);
  static void write(const std::uint8_t& in, kv_json::Sink& sink) { sink.string(hex_byte_text(in)); }
};

struct HexByteCodec {
  using type = std::uint8_t;
  static kv_json::ReadStatus read(std::uint8_t& out, kv_json::Source& src,
                                  const kv_json::Link& link);
  static void write(const std::uint8_t& in, kv_json::Sink& sink) { sink.string(hex_byte_text(in)); }
};

// A list of byte texts, read whole before any is parsed: a text that does not
// parse fails at the list, not at its element.
struct HexBytesCodec {
  using type = std::vector<std::uint8_t>;
  static kv_json::ReadStatus read(type& out, kv_json::Source& src, const kv_json::Link& link);
  static void write(const type& in, kv_json::Sink& sink);
};

// An optional member whose value form has no null: null is refused by the
// inner codec like any other value of the wrong kind. Absence is the only way
// to leave it out; declare the field with SkipRule::Absent.
template <class C>
struct NonNull {
  using type = std::optional<typename C::type>;
  static kv_json::ReadStatus read(type& out, kv_json::Source& src, const kv_json::Link& link) {
    out.emplace();
    return C::read(*out, src, link);
  }
  static void write(const type& in, kv_json::Sink& sink) {
    if (in) C::write(*in, sink);
  }
};

// The expectation texts of the forms, for messages that quote them.
inline constexpr std::string_view EXPECT_PIN_NUMBER = R"(a pin number such as "1", 1 or "A12")";
inline constexpr std::string_view EXPECT_LEVEL =
    R"(volts, or {"pin": "VDD", "times": 0.7} (with an optional "plus" in volts))";
inline constexpr std::string_view EXPECT_BOUND =
    R"(volts, {"pin": "IOVDD", "plus": 0.5}, or a list of these (the lowest applies))";
inline constexpr std::string_view EXPECT_WHEN = "a choice, a list of choices, or true/false";
inline constexpr std::string_view EXPECT_PIN_FUNCTION =
    R"(a one-entry object from peripheral to signal, like {"spi0": "SCK"})";

}  // namespace kv_library

namespace kv_json {

template <>
struct Codec<kv_library::Number> {
  using type = kv_library::Number;
  static ReadStatus read(type& out, Source& src, const Link& link);
  static void write(const type& in, Sink& sink) { sink.string(in.text); }
};

template <>
struct Codec<kv_library::Level> {
  using type = kv_library::Level;
  static ReadStatus read(type& out, Source& src, const Link& link);
  static void write(const type& in, Sink& sink);
};

template <>
struct Codec<kv_library::LimitBound> {
  using type = kv_library::LimitBound;
  static ReadStatus read(type& out, Source& src, const Link& link);
  static void write(const type& in, Sink& sink);
};

template <>
struct Codec<kv_library::WhenValue> {
  using type = kv_library::WhenValue;
  static ReadStatus read(type& out, Source& src, const Link& link);
  static void write(const type& in, Sink& sink);
};

template <>
struct Codec<kv_library::PinFunction> {
  using type = kv_library::PinFunction;
  static ReadStatus read(type& out, Source& src, const Link& link);
  static void write(const type& in, Sink& sink);
};

}  // namespace kv_json
