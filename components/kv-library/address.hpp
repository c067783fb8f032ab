// The bus addresses of an I²C target. A part document holds them as the plain
// record `RawAddress`; every reader turns it at once into an
// `InterfaceAddress`, so a contradictory description never loads, and every
// writer turns it back:
//   {"fixed": ["0x44"]}                                 Fixed
//   {"oneOf": ["0x22", "0x23"]}                         OneOf (not chosen by the circuit)
//   {"base": "0x50", "bits": {"A0": 0}}                 Bits (a pin high sets its bit)
//   {"pin": "ADDR", "map": {"GND": "0x48"}}             Strapped (ties select the address)
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-json/codec.hpp"
#include "kv-library/forms.hpp"

namespace kv_library {

struct RawAddress {
  std::vector<I2cAddress> fixed;
  std::vector<I2cAddress> one_of;
  std::optional<I2cAddress> base;
  std::map<std::string, std::uint8_t> bits;
  std::optional<std::string> pin;
  std::vector<std::string> pins;
  std::map<std::string, I2cAddress> map;  // ties separated by white space
  std::optional<std::string> note;
  friend bool operator==(const RawAddress&, const RawAddress&) = default;
};

struct InterfaceAddress {
  struct Fixed {
    std::vector<I2cAddress> addresses;
    friend bool operator==(const Fixed&, const Fixed&) = default;
  };
  struct OneOf {
    std::vector<I2cAddress> addresses;
    friend bool operator==(const OneOf&, const OneOf&) = default;
  };
  struct Bits {
    I2cAddress base = 0;
    std::map<std::string, std::uint8_t> bits;
    friend bool operator==(const Bits&, const Bits&) = default;
  };
  struct Strapped {
    std::vector<std::string> selectors;
    std::map<std::vector<std::string>, I2cAddress> map;  // one tie per selector
    friend bool operator==(const Strapped&, const Strapped&) = default;
  };
  using Kind = std::variant<Fixed, OneOf, Bits, Strapped>;

  std::optional<std::string> note;
  Kind kind;

  static std::expected<InterfaceAddress, std::string> from_raw(RawAddress raw);
  RawAddress to_raw() const;
  // Pin names the address looks at, byte order, no repeats.
  std::vector<std::string> pin_names() const;
  // Every address the device can take, ascending, no repeats.
  std::vector<I2cAddress> candidates() const;

  friend bool operator==(const InterfaceAddress&, const InterfaceAddress&) = default;
};

std::expected<std::vector<I2cAddress>, std::string> check_distinct_addresses(
    std::vector<I2cAddress> addresses);

const kv_json::RecordInfo& json_record(kv_json::Tag<RawAddress>);

// Read as a RawAddress, then InterfaceAddress::from_raw, whose sentence is the
// error at the address; written through to_raw.
struct InterfaceAddressCodec {
  using type = InterfaceAddress;
  static kv_json::ReadStatus read(type& out, kv_json::Source& src, const kv_json::Link& link);
  static void write(const type& in, kv_json::Sink& sink);
};

}  // namespace kv_library
