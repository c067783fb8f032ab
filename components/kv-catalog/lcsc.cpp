#include "kv-catalog/lcsc.hpp"

#include <limits>

#include "kv-model/text.hpp"

namespace kv_catalog {

std::optional<std::string> normalize_lcsc(std::string_view text) {
  text = kv_model::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == 'C' || text.front() == 'c') text.remove_prefix(1);
  if (text.empty() || text.size() > 12 || text.front() == '0') return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::string out = "C";
  out.append(text);
  return out;
}

std::optional<std::uint64_t> read_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::uint64_t lcsc_number(std::string_view lcsc) {
  if (lcsc.empty()) return std::numeric_limits<std::uint64_t>::max();
  const std::size_t first = kv_model::decode_utf8(lcsc, 0).size;
  return read_unsigned_decimal(lcsc.substr(first))
      .value_or(std::numeric_limits<std::uint64_t>::max());
}

}  // namespace kv_catalog
