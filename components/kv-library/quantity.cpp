#include "kv-library/quantity.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "kv-model/text.hpp"

namespace kv_library {

namespace {

struct UnitRow {
  std::string_view symbol;
  std::string_view noun;
  std::string_view examples;
  // Tried in this order; the first that ends the text is cut off.
  std::array<std::string_view, 5> suffixes;
};

constexpr UnitRow UNITS[] = {
    {"\u03A9", "resistance", "`10k`, `4k7` or `27R`", {"\u03A9", "\u2126", "ohms", "ohm", "Ohm"}},
    {"F", "capacitance", "`100nF` or `4.7uF`", {"F"}},
    {"H", "inductance", "`10uH` or `2u2H`", {"H"}},
    {"Hz", "frequency", "`12MHz` or `32.768kHz`", {"Hz", "hz", "HZ"}},
    {"V", "voltage", "`3.3V` or `3V3`", {"V"}},
    {"A", "current", "`500mA` or `1A`", {"A"}},
    {"W", "power", "`100mW` or `0.25W`", {"W"}},
};

const UnitRow& row(Unit unit) {
  return UNITS[static_cast<std::size_t>(unit)];
}

// The factor of a marker standing for a prefix or for the decimal point.
// "f" reads as femto so that every value the writer writes reads back.
std::optional<double> marker_factor(std::string_view marker, Unit unit) {
  if (marker == "G") return 1e9;
  if (marker == "M") return 1e6;
  if (marker == "k" || marker == "K") return 1e3;
  if (marker == "m") return 1e-3;
  if (marker == "u" || marker == "\u00B5" || marker == "\u03BC") return 1e-6;
  if (marker == "n") return 1e-9;
  if (marker == "p") return 1e-12;
  if (marker == "f") return 1e-15;
  if (marker == "R" && unit == Unit::ohm) return 1.0;
  const std::string_view symbol = row(unit).symbol;
  if (kv_model::char_count(symbol) == 1 && marker == symbol) return 1.0;
  return std::nullopt;
}

// An optional leading "-", then digits with at most one "." (5. and .5 read).
std::optional<double> plain_number(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  for (const char c : text) {
    if (!(c >= '0' && c <= '9') && c != '.') return std::nullopt;
  }
  const std::optional<double> v = kv_model::decimal_to_double(text);
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

bool is_marker(char32_t c) {
  return !(c >= U'0' && c <= U'9') && c != U'-' && c != U'.';
}

struct Prefix {
  std::string_view letter;
  double scale;
  double threshold;  // 0.999999 of the scale: a hair below a power of 1000 takes it
};
constexpr Prefix PREFIXES[] = {
    {"G", 1e9, 999999000.0},  {"M", 1e6, 999999.0},      {"k", 1e3, 999.999},
    {"", 1.0, 0.999999},      {"m", 1e-3, 0.000999999},  {"\u00B5", 1e-6, 9.99999e-7},
    {"n", 1e-9, 9.99999e-10}, {"p", 1e-12, 9.99999e-13},
};
constexpr Prefix FEMTO{"f", 1e-15, 0.0};

}  // namespace

std::string_view unit_symbol(Unit unit) {
  return row(unit).symbol;
}

std::string_view quantity_noun(Unit unit) {
  return row(unit).noun;
}

std::string quantity_error(std::string_view text, Unit unit) {
  return "`" + std::string(text) + "` is not a " + std::string(row(unit).noun) +
         " (write it like " + std::string(row(unit).examples) + ").";
}

std::expected<UnitValue, std::string> UnitValue::parse(std::string_view text, Unit unit) {
  const auto refuse = [&] { return std::unexpected(quantity_error(text, unit)); };
  std::string s;
  for (const char c : kv_model::trim_white_space(text)) {
    if (c != ' ') s += c;  // only U+0020: a tab or no-break space inside stays and fails
  }
  if (s.empty()) return refuse();
  for (const std::string_view suffix : row(unit).suffixes) {
    if (!suffix.empty() && std::string_view(s).ends_with(suffix)) {
      s.resize(s.size() - suffix.size());
      if (s.empty()) return refuse();
      break;
    }
  }
  std::size_t markers = 0;
  std::size_t at_marker = 0;
  std::size_t marker_size = 0;
  for (std::size_t at = 0; at < s.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(s, at);
    if (is_marker(ch.code)) {
      if (++markers > 1) return refuse();  // 1k2k, 4,7k, 1/4, 10Ohms
      at_marker = at;
      marker_size = ch.size;
    }
    at += ch.size;
  }
  double value = 0.0;
  if (markers == 0) {
    const std::optional<double> v = plain_number(s);
    if (!v) return refuse();
    value = *v;
  } else {
    const std::string_view view(s);
    const std::optional<double> factor = marker_factor(view.substr(at_marker, marker_size), unit);
    if (!factor || at_marker == 0) return refuse();
    const std::string_view head = view.substr(0, at_marker);
    const std::string_view tail = view.substr(at_marker + marker_size);
    std::optional<double> v;
    if (tail.empty()) {
      v = plain_number(head);
    } else {
      // The marker stands for the decimal point: 4k7, 2u2, 3V3, 4R7.
      if (head.find('.') != std::string_view::npos || tail.find('.') != std::string_view::npos) {
        return refuse();
      }
      v = plain_number(std::string(head) + "." + std::string(tail));
    }
    if (!v) return refuse();
    value = *v * *factor;  // the factor as written: 100n is 100 x 1e-9
  }
  if (!std::isfinite(value) || value < 0.0) return refuse();
  return UnitValue{value, unit};
}

std::optional<UnitValue> UnitValue::from_text(std::string_view text, Unit unit) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  bool in_token = false;
  for (std::size_t at = 0; at < text.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, at);
    const bool separator =
        kv_model::is_white_space(ch.code) || ch.code == U',' || ch.code == U'/' || ch.code == U'@';
    if (separator && in_token) {
      tokens.push_back(text.substr(start, at - start));
      in_token = false;
    } else if (!separator && !in_token) {
      start = at;
      in_token = true;
    }
    at += ch.size;
    if (tokens.size() == 2) break;  // only the first two are ever looked at
  }
  if (in_token && tokens.size() < 2) tokens.push_back(text.substr(start));
  if (tokens.empty()) return std::nullopt;
  if (tokens.size() >= 2) {
    if (auto v = parse(std::string(tokens[0]) + std::string(tokens[1]), unit)) return *v;
  }
  if (auto v = parse(tokens[0], unit)) return *v;
  return std::nullopt;
}

std::string UnitValue::format(std::uint16_t precision) const {
  const std::string_view symbol = unit_symbol(unit);
  if (!std::isfinite(value)) {
    const char* word = std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf";
    return std::string(word) + std::string(symbol);
  }
  Prefix prefix = PREFIXES[3];
  if (value != 0.0) {
    prefix = FEMTO;
    const double magnitude = std::fabs(value);
    for (const Prefix& p : PREFIXES) {
      if (magnitude >= p.threshold) {
        prefix = p;
        break;
      }
    }
  }
  // Exact decimal digits of the quotient, a tie to the even digit: 309 digits
  // before the point at most, then the decimals.
  std::string digits(static_cast<std::size_t>(precision) + 330, '\0');
  const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), value / prefix.scale,
                               std::chars_format::fixed, precision);
  digits.resize(static_cast<std::size_t>(r.ptr - digits.data()));
  if (digits.find('.') != std::string::npos) {
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  return digits + std::string(prefix.letter) + std::string(symbol);
}

kv_json::ReadResult<double> read_unit_value(kv_json::Source& src, const kv_json::Link& link,
                                            Unit unit) {
  auto text = kv_json::read_string(src, link);
  if (!text) return std::unexpected(std::move(text.error()));
  auto v = UnitValue::parse(*text, unit);
  if (!v) return kv_json::fail(src, link, src.error(std::move(v.error())));
  return v->value;
}

std::string unit_value_text(double value, Unit unit) {
  return UnitValue{value, unit}.format(6);
}

kv_json::Value unit_value_to_json(double value, Unit unit) {
  return kv_json::Value(unit_value_text(value, unit));
}

}  // namespace kv_library
