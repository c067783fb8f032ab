// I²C addresses: the raw record's meaning, checked once when it is read.
#include "kv-library/address.hpp"

#include <algorithm>
#include <set>

#include "kv-json/record_io.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

constexpr std::string_view EXAMPLES =
    R"(An I²C address is one of {"fixed": ["0x44"]}, {"oneOf": ["0x22", "0x23"]}, )"
    R"({"base": "0x50", "bits": {"A0": 0}} or {"pin": "ADDR", "map": {"GND": "0x48"}}.)";

// The ties of a map key: split at runs of white space.
std::vector<std::string> split_ties(std::string_view key) {
  std::vector<std::string> ties;
  std::string cur;
  for (std::size_t i = 0; i < key.size();) {
    const kv_model::Utf8Char c = kv_model::decode_utf8(key, i);
    if (kv_model::is_white_space(c.code)) {
      if (!cur.empty()) ties.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(key.substr(i, c.size));
    }
    i += c.size;
  }
  if (!cur.empty()) ties.push_back(std::move(cur));
  return ties;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::expected<std::vector<I2cAddress>, std::string> check_distinct_addresses(
    std::vector<I2cAddress> addresses) {
  std::set<I2cAddress> seen;
  for (I2cAddress a : addresses) {
    if (!seen.insert(a).second) {
      return std::unexpected(std::string("An I²C address list names an address twice."));
    }
  }
  return addresses;
}

std::expected<InterfaceAddress, std::string> InterfaceAddress::from_raw(RawAddress raw) {
  const bool fixed = !raw.fixed.empty();
  const bool one_of = !raw.one_of.empty();
  const bool bits = raw.base.has_value() || !raw.bits.empty();
  const bool strapped = raw.pin.has_value() || !raw.pins.empty() || !raw.map.empty();
  if (int(fixed) + int(one_of) + int(bits) + int(strapped) != 1) {
    return std::unexpected(std::string(EXAMPLES));
  }
  InterfaceAddress out;
  if (fixed) {
    auto list = check_distinct_addresses(std::move(raw.fixed));
    if (!list) return std::unexpected(std::move(list.error()));
    out.kind = Fixed{std::move(*list)};
  } else if (one_of) {
    if (raw.one_of.size() == 1) {
      return std::unexpected(
          std::string("`oneOf` lists two addresses or more; a single one is `fixed`."));
    }
    auto list = check_distinct_addresses(std::move(raw.one_of));
    if (!list) return std::unexpected(std::move(list.error()));
    out.kind = OneOf{std::move(*list)};
  } else if (raw.base && !raw.bits.empty()) {
    unsigned used = 0;
    for (const auto& [pin, bit] : raw.bits) {
      const unsigned mask = bit <= 6 ? 1u << bit : 0u;
      if (bit > 6 || (used & mask) != 0 || (*raw.base & mask) != 0) {
        return std::unexpected("Address pin `" + pin + "` sets bit " + std::to_string(bit) +
                               ": bits run from 0 to 6, once each, and are clear in the base "
                               "address.");
      }
      used |= mask;
    }
    const unsigned top = *raw.base | used;
    if (top > 0x77) {
      return std::unexpected("With every address pin high, 0x" +
                             hex_byte_text(static_cast<std::uint8_t>(top)).substr(2) +
                             " is beyond 0x77.");
    }
    out.kind = Bits{*raw.base, std::move(raw.bits)};
  } else {
    if (raw.pin.has_value() == !raw.pins.empty()) {
      return std::unexpected(std::string(
          "An I²C address set by pins names its selector as `pin` (one) or `pins` (several), "
          "with a `map`."));
    }
    Strapped s;
    s.selectors = raw.pin ? std::vector<std::string>{*raw.pin} : std::move(raw.pins);
    if (raw.map.empty()) return std::unexpected(std::string(EXAMPLES));
    for (const auto& [key, address] : raw.map) {
      std::vector<std::string> ties = split_ties(key);
      if (ties.size() != s.selectors.size()) {
        return std::unexpected("Address `" + key + "` names " + std::to_string(ties.size()) +
                               " tie(s); give one per pin of " + join(s.selectors, ", ") +
                               " (`GND` or a pin name), separated by spaces.");
      }
      s.map.insert_or_assign(std::move(ties), address);
    }
    out.kind = std::move(s);
  }
  if (raw.note && kv_model::trim_white_space(*raw.note).empty()) {
    return std::unexpected(std::string("An I²C address `note` can't be empty."));
  }
  out.note = std::move(raw.note);
  return out;
}

RawAddress InterfaceAddress::to_raw() const {
  RawAddress raw;
  raw.note = note;
  if (const auto* f = std::get_if<Fixed>(&kind)) {
    raw.fixed = f->addresses;
  } else if (const auto* o = std::get_if<OneOf>(&kind)) {
    raw.one_of = o->addresses;
  } else if (const auto* b = std::get_if<Bits>(&kind)) {
    raw.base = b->base;
    raw.bits = b->bits;
  } else if (const auto* s = std::get_if<Strapped>(&kind)) {
    if (s->selectors.size() == 1) {
      raw.pin = s->selectors.front();
    } else {
      raw.pins = s->selectors;
    }
    for (const auto& [ties, address] : s->map) raw.map.insert_or_assign(join(ties, " "), address);
  }
  return raw;
}

std::vector<std::string> InterfaceAddress::pin_names() const {
  std::set<std::string> names;
  if (const auto* b = std::get_if<Bits>(&kind)) {
    for (const auto& entry : b->bits) names.insert(entry.first);
  } else if (const auto* s = std::get_if<Strapped>(&kind)) {
    names.insert(s->selectors.begin(), s->selectors.end());
    for (const auto& entry : s->map) names.insert(entry.first.begin(), entry.first.end());
  }
  return {names.begin(), names.end()};
}

std::vector<I2cAddress> InterfaceAddress::candidates() const {
  std::set<I2cAddress> out;
  if (const auto* f = std::get_if<Fixed>(&kind)) {
    out.insert(f->addresses.begin(), f->addresses.end());
  } else if (const auto* o = std::get_if<OneOf>(&kind)) {
    out.insert(o->addresses.begin(), o->addresses.end());
  } else if (const auto* b = std::get_if<Bits>(&kind)) {
    // At most seven distinct bits pass from_raw, so the subsets stay few; a
    // hand-made record with more pins still stops at 2^7 distinct values.
    std::vector<unsigned> masks;
    for (const auto& entry : b->bits) masks.push_back(1u << (entry.second & 7u));
    std::set<unsigned> sums{0};
    for (unsigned m : masks) {
      std::set<unsigned> next = sums;
      for (unsigned s : sums) next.insert(s | m);
      sums = std::move(next);
    }
    for (unsigned s : sums) out.insert(static_cast<I2cAddress>((b->base | s) & 0xFFu));
  } else if (const auto* s = std::get_if<Strapped>(&kind)) {
    for (const auto& entry : s->map) out.insert(entry.second);
  }
  return {out.begin(), out.end()};
}

kv_json::ReadStatus InterfaceAddressCodec::read(type& out, kv_json::Source& src,
                                                const kv_json::Link& link) {
  RawAddress raw;
  if (auto ok = kv_json::Codec<RawAddress>::read(raw, src, link); !ok) return ok;
  auto address = InterfaceAddress::from_raw(std::move(raw));
  if (!address) return kv_json::fail(src, link, src.error(std::move(address.error())));
  out = std::move(*address);
  return {};
}

void InterfaceAddressCodec::write(const type& in, kv_json::Sink& sink) {
  kv_json::Codec<RawAddress>::write(in.to_raw(), sink);
}

}  // namespace kv_library
