#include "kv-library/forms.hpp"

#include "kv-json/record_io.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kv_library {

using kv_json::fail;
using kv_json::Link;
using kv_json::Next;
using kv_json::ReadResult;
using kv_json::ReadStatus;
using kv_json::Sink;
using kv_json::Source;

namespace {

constexpr std::string_view LEVEL_KEYS[] = {"pin", "times", "plus"};
constexpr std::string_view BOUND_KEYS[] = {"pin", "plus"};

ReadStatus take_string(std::string& out, Source& src, const Link& link) {
  auto s = kv_json::read_string(src, link);
  if (!s) return std::unexpected(std::move(s.error()));
  out = std::move(*s);
  return {};
}

ReadStatus take_f64(double& out, Source& src, const Link& link) {
  auto x = kv_json::read_f64(src, link);
  if (!x) return std::unexpected(std::move(x.error()));
  out = *x;
  return {};
}

// The object of a relative level or bound: members in written order, a key
// given twice keeps its later value on every route, and a key that is not
// known is refused before its value is read. `value` reads a known key's value.
template <class Read>
ReadStatus read_relative_object(Source& src, const Link& link,
                                std::span<const std::string_view> keys, Read value) {
  if (auto ok = src.begin_object(); !ok) return fail(src, link, std::move(ok.error()));
  while (true) {
    auto key = src.next_key();
    if (!key) return fail(src, link.non_text_key(), std::move(key.error()));
    if (!*key) break;
    const std::string_view k = **key;
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) {
      return fail(src, link, src.error(kv_json::unknown_field(k, keys)));
    }
    const std::string owned(k);
    if (auto ok = src.enter_value(); !ok) return fail(src, link, std::move(ok.error()));
    if (auto ok = value(owned, link.entry(owned)); !ok)
      return fail(src, link, std::move(ok.error()));
  }
  return {};
}

ReadStatus read_hex_text(std::uint8_t& out, Source& src, const Link& link,
                         std::expected<std::uint8_t, std::string> (*parse)(std::string_view)) {
  auto text = kv_json::read_string(src, link);
  if (!text) return std::unexpected(std::move(text.error()));
  auto byte = parse(*text);
  if (!byte) return fail(src, link, src.error(std::move(byte.error())));
  out = *byte;
  return {};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits of a hex text, or nothing. The same grammar serves bytes and bus
// addresses: "0x"/"0X", then one or two digits, or "+" and one digit.
std::optional<std::uint8_t> hex_value(std::string_view text) {
  if (text.size() < 3 || text.size() > 4 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    return std::nullopt;
  }
  std::string_view digits = text.substr(2);
  if (digits.size() == 2 && digits[0] == '+') digits.remove_prefix(1);
  int value = 0;
  for (const char c : digits) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + d;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

// ---- pin numbers ----

ReadResult<std::string> read_pin_number(Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next != Next::String && *next != Next::Number) {
    return fail(src, link, kv_json::invalid_type_here(src, EXPECT_PIN_NUMBER));
  }
  auto s = src.scalar();
  if (!s) return fail(src, link, std::move(s.error()));
  switch (s->kind) {
    case kv_json::Kind::String:
      return std::string(s->text);
    case kv_json::Kind::U64:
      return std::to_string(s->u64);
    case kv_json::Kind::I64:
      return fail(src, link, src.error("pin numbers can't be negative"));
    default:
      // 7.0, -0 and 1e0 are floats, whole or not.
      return fail(src, link,
                  src.error(kv_json::invalid_type(kv_json::describe(*s), EXPECT_PIN_NUMBER)));
  }
}

ReadStatus PinNumberCodec::read(std::string& out, Source& src, const Link& link) {
  auto v = read_pin_number(src, link);
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

// ---- bounds ----

std::optional<double> LimitBound::resolve(
    const std::function<std::optional<double>(std::string_view)>& supply) const {
  if (const double* volts = std::get_if<double>(&form)) return *volts;
  if (const RelativeBound* rel = std::get_if<RelativeBound>(&form)) {
    const std::optional<double> v = supply(rel->pin);
    if (!v) return std::nullopt;
    return *v + rel->plus;
  }
  std::optional<double> lowest;
  for (const LimitBound& member : std::get<std::vector<LimitBound>>(form)) {
    if (std::holds_alternative<std::vector<LimitBound>>(member.form)) continue;
    const std::optional<double> v = member.resolve(supply);
    if (!v || std::isnan(*v)) {
      if (v && !lowest) lowest = v;  // NaN only stands while nothing else does
      continue;
    }
    if (!lowest || std::isnan(*lowest) || *v < *lowest) lowest = v;
  }
  return lowest;
}

// ---- hexadecimal bytes ----

std::expected<std::uint8_t, std::string> parse_hex_byte(std::string_view text) {
  if (auto v = hex_value(text)) return *v;
  return std::unexpected("write a byte as hex, like \"0xD0\", not `" + std::string(text) + "`.");
}

std::expected<std::uint8_t, std::string> parse_i2c_address(std::string_view text) {
  const std::optional<std::uint8_t> v = hex_value(text);
  if (!v) {
    return std::unexpected("write an I\u00B2C address as hex, like \"0x44\", not `" +
                           std::string(text) + "`.");
  }
  if (*v < 0x08 || *v > 0x77) {
    return std::unexpected("`" + std::string(text) +
                           "` is not a 7-bit I\u00B2C address: they run from 0x08 to 0x77.");
  }
  return *v;
}

std::string hex_byte_text(std::uint8_t byte) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  return {'0', 'x', DIGITS[byte >> 4], DIGITS[byte & 0xF]};
}

ReadResult<std::uint8_t> deserialize_i2c_address(Source& src, const Link& link) {
  std::uint8_t out = 0;
  if (auto ok = read_hex_text(out, src, link, &parse_i2c_address); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return out;
}

ReadResult<std::uint8_t> deserialize_hex_byte(Source& src, const Link& link) {
  std::uint8_t out = 0;
  if (auto ok = read_hex_text(out, src, link, &parse_hex_byte); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return out;
}

ReadResult<std::vector<std::uint8_t>> deserialize_hex_bytes(Source& src, const Link& link) {
  std::vector<std::string> texts;
  if (auto ok = kv_json::ListOf<kv_json::Codec<std::string>>::read(texts, src, link); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(texts.size());
  for (const std::string& t : texts) {
    auto byte = parse_hex_byte(t);
    if (!byte) return fail(src, link, src.error(std::move(byte.error())));
    bytes.push_back(*byte);
  }
  return bytes;
}

void write_i2c_address(std::uint8_t address, Sink& sink) {
  sink.string(hex_byte_text(address));
}

ReadStatus I2cAddressCodec::read(std::uint8_t& out, Source& src, const Link& link) {
  auto v = deserialize_i2c_address(src, link);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

ReadStatus HexByteCodec::read(std::uint8_t& out, Source& src, const Link& link) {
  auto v = deserialize_hex_byte(src, link);
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

ReadStatus HexBytesCodec::read(type& out, Source& src, const Link& link) {
  auto v = deserialize_hex_bytes(src, link);
  if (!v) return std::unexpected(std::move(v.error()));
  out = std::move(*v);
  return {};
}

ReadResult<Level> read_level_json(Source& src, const Link& link) {
  Level out;
  if (auto ok = kv_json::Codec<Level>::read(out, src, link); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return out;
}

void write_level_json(const Level& level, Sink& sink) {
  kv_json::Codec<Level>::write(level, sink);
}

kv_json::Value level_to_value(const Level& level) {
  return kv_json::to_json_value(level);
}

ReadResult<LimitBound> read_limit_bound_json(Source& src, const Link& link) {
  LimitBound out;
  if (auto ok = kv_json::Codec<LimitBound>::read(out, src, link); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return out;
}

void write_bound_json(const LimitBound& bound, Sink& sink) {
  kv_json::Codec<LimitBound>::write(bound, sink);
}

kv_json::Value bound_to_value(const LimitBound& bound) {
  return kv_json::to_json_value(bound);
}

void HexBytesCodec::write(const type& in, Sink& sink) {
  sink.begin_array(in.size());
  for (const std::uint8_t b : in) sink.string(hex_byte_text(b));
  sink.end_array();
}

}  // namespace kv_library

namespace kv_json {

using kv_library::LimitBound;
using kv_library::RelativeBound;
using kv_library::RelativeLevel;

ReadStatus Codec<kv_library::Number>::read(type& out, Source& src, const Link& link) {
  auto v = kv_library::read_pin_number(src, link);
  if (!v) return std::unexpected(std::move(v.error()));
  out.text = std::move(*v);
  return {};
}

ReadStatus Codec<kv_library::Level>::read(type& out, Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next == Next::Number) {
    double volts = 0.0;
    if (auto ok = kv_library::take_f64(volts, src, link); !ok) return ok;
    out.form = volts;
    return {};
  }
  if (*next != Next::Object) {
    return fail(src, link, invalid_type_here(src, kv_library::EXPECT_LEVEL));
  }
  RelativeLevel rel;
  bool has_pin = false;
  auto ok = kv_library::read_relative_object(
      src, link, kv_library::LEVEL_KEYS, [&](const std::string& key, const Link& at) {
        if (key == "pin") {
          has_pin = true;
          return kv_library::take_string(rel.pin, src, at);
        }
        return kv_library::take_f64(key == "times" ? rel.times : rel.plus, src, at);
      });
  if (!ok) return ok;
  // Looked for after the last member, so an unknown key is reported first.
  if (!has_pin) {
    return fail(src, link, src.error("a level relative to a supply needs its `pin`"));
  }
  if (auto end = src.end_object(); !end) return fail(src, link, std::move(end.error()));
  out.form = std::move(rel);
  return {};
}

void Codec<kv_library::Level>::write(const type& in, Sink& sink) {
  if (const double* volts = std::get_if<double>(&in.form)) {
    sink.f64(*volts);
    return;
  }
  const RelativeLevel& rel = std::get<RelativeLevel>(in.form);
  sink.begin_object();
  sink.key("pin");
  sink.string(rel.pin);
  // NaN differs from every number, so a NaN factor is written (as null);
  // minus zero equals zero and is left out.
  if (rel.times != 1.0) {
    sink.key("times");
    sink.f64(rel.times);
  }
  if (rel.plus != 0.0) {
    sink.key("plus");
    sink.f64(rel.plus);
  }
  sink.end_object();
}

ReadStatus Codec<kv_library::LimitBound>::read(type& out, Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  switch (*next) {
    case Next::Number: {
      double volts = 0.0;
      if (auto ok = kv_library::take_f64(volts, src, link); !ok) return ok;
      out.form = volts;
      return {};
    }
    case Next::Object: {
      RelativeBound rel;
      bool has_pin = false;
      bool has_plus = false;
      auto ok = kv_library::read_relative_object(
          src, link, kv_library::BOUND_KEYS, [&](const std::string& key, const Link& at) {
            if (key == "pin") {
              has_pin = true;
              return kv_library::take_string(rel.pin, src, at);
            }
            has_plus = true;
            return kv_library::take_f64(rel.plus, src, at);
          });
      if (!ok) return ok;
      if (!has_pin || !has_plus) {
        return fail(src, link, src.error("a relative limit needs `pin` and `plus`"));
      }
      if (auto end = src.end_object(); !end) return fail(src, link, std::move(end.error()));
      out.form = std::move(rel);
      return {};
    }
    case Next::Array: {
      // Nested lists recurse once per level; the readers' nesting budget bounds them.
      std::vector<LimitBound> members;
      if (auto ok = src.begin_array(); !ok) return fail(src, link, std::move(ok.error()));
      for (std::uint64_t i = 0;; ++i) {
        auto more = src.next_element();
        if (!more) return fail(src, link, std::move(more.error()));
        if (!*more) break;
        LimitBound member;
        if (auto ok = read(member, src, link.element(i)); !ok) {
          return fail(src, link, std::move(ok.error()));
        }
        members.push_back(std::move(member));
      }
      if (auto ok = src.end_array(); !ok) return fail(src, link, std::move(ok.error()));
      out.form = std::move(members);
      return {};
    }
    default:
      return fail(src, link, invalid_type_here(src, kv_library::EXPECT_BOUND));
  }
}

void Codec<kv_library::LimitBound>::write(const type& in, Sink& sink) {
  if (const double* volts = std::get_if<double>(&in.form)) {
    sink.f64(*volts);
  } else if (const RelativeBound* rel = std::get_if<RelativeBound>(&in.form)) {
    sink.begin_object();
    sink.key("pin");
    sink.string(rel->pin);
    sink.key("plus");  // always, 0 included
    sink.f64(rel->plus);
    sink.end_object();
  } else {
    const auto& members = std::get<std::vector<LimitBound>>(in.form);
    sink.begin_array(members.size());
    for (const LimitBound& m : members) write(m, sink);
    sink.end_array();
  }
}

ReadStatus Codec<kv_library::WhenValue>::read(type& out, Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  switch (*next) {
    case Next::String: {
      std::string choice;
      if (auto ok = kv_library::take_string(choice, src, link); !ok) return ok;
      out.form = std::move(choice);
      return {};
    }
    case Next::Array: {
      std::vector<std::string> choices;
      if (auto ok = ListOf<Codec<std::string>>::read(choices, src, link); !ok) return ok;
      out.form = std::move(choices);
      return {};
    }
    case Next::Bool: {
      auto flag = read_bool(src, link);
      if (!flag) return std::unexpected(std::move(flag.error()));
      out.form = *flag;
      return {};
    }
    default:
      return fail(src, link, invalid_type_here(src, kv_library::EXPECT_WHEN));
  }
}

void Codec<kv_library::WhenValue>::write(const type& in, Sink& sink) {
  if (const auto* choice = std::get_if<std::string>(&in.form)) {
    sink.string(*choice);
  } else if (const auto* choices = std::get_if<std::vector<std::string>>(&in.form)) {
    ListOf<Codec<std::string>>::write(*choices, sink);
  } else {
    sink.boolean(std::get<bool>(in.form));
  }
}

ReadStatus Codec<kv_library::PinFunction>::read(type& out, Source& src, const Link& link) {
  auto next = src.peek();
  if (!next) return fail(src, link, std::move(next.error()));
  if (*next != Next::Object) {
    return fail(src, link, invalid_type_here(src, kv_library::EXPECT_PIN_FUNCTION));
  }
  if (auto ok = src.begin_object(); !ok) return fail(src, link, std::move(ok.error()));
  auto key = src.next_key();
  if (!key) return fail(src, link.non_text_key(), std::move(key.error()));
  if (!*key) {
    return fail(src, link,
                src.error(R"(a function needs one peripheral and signal, like {"spi0": "SCK"})"));
  }
  std::string peripheral(**key);
  if (auto ok = src.enter_value(); !ok) return fail(src, link, std::move(ok.error()));
  std::string signal;
  if (auto ok = kv_library::take_string(signal, src, link.entry(peripheral)); !ok) {
    return fail(src, link, std::move(ok.error()));
  }
  auto more = src.next_key();
  if (!more) return fail(src, link.non_text_key(), std::move(more.error()));
  if (*more) {
    // Refused once the second key is read, before its value.
    return fail(
        src, link,
        src.error(R"(write one function per object, like [{"spi0": "SCK"}, {"uart0": "TX"}])"));
  }
  if (auto ok = src.end_object(); !ok) return fail(src, link, std::move(ok.error()));
  out.peripheral = std::move(peripheral);
  out.signal = std::move(signal);
  return {};
}

void Codec<kv_library::PinFunction>::write(const type& in, Sink& sink) {
  sink.begin_object(1);
  sink.key(in.peripheral);
  sink.string(in.signal);
  sink.end_object();
}

}  // namespace kv_json
