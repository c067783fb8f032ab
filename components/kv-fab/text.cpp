// The package's text rules.
#include "kv-fab/text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kv_fab {

namespace {

template <class T>
std::string join_items(std::span<const T> items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

bool needs_quotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

template <class T>
std::string row_of(std::span<const T> fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string_view field = fields[i];
    if (needs_quotes(field)) {
      out += '"';
      out += escape_csv_quotes(field);
      out += '"';
    } else {
      out += field;
    }
  }
  out += "\r\n";
  return out;
}

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One UTF-8 character decoded from the front of `text`: its code point and
// length, or length 1 and no code point for a byte that starts no valid
// character (overlong forms and surrogates included).
struct Decoded {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

Decoded decode(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    code = b0 & 0x1Fu;
    least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    code = b0 & 0x0Fu;
    least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    code = b0 & 0x07u;
    least = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0u) != 0x80u) return {};
    code = (code << 6) | (b & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length, true};
}

std::string_view replacement(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0D:
    case 0xA0:
      return " ";
    case 0x2018:
    case 0x2019:
      return "'";
    case 0x201C:
    case 0x201D:
      return "\"";
    case 0x2026:
      return "...";
    case 0x2126:
    case 0x03A9:
      return "Ohm";
    case 0x2192:
      return "->";
    case 0x2264:
      return "<=";
    case 0x2265:
      return ">=";
    case 0x2212:
      return "-";
    case 0xB0:
      return "deg";
    case 0xB1:
      return "+/-";
    case 0xB5:
    case 0x03BC:
      return "u";
    case 0xD7:
      return "x";
    default:
      break;
  }
  if (c >= 0x2010 && c <= 0x2015) return "-";
  return "?";
}

}  // namespace

std::string join_with_and(std::span<const std::string> items) {
  return join_items(items);
}
std::string join_with_and(std::span<const std::string_view> items) {
  return join_items(items);
}

std::string format_decimal(double value, std::uint16_t decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The largest double has 309 integer digits; the places add at most 65,535.
  std::string out(320 + std::size_t{decimals}, '\0');
  const auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), value,
                                       std::chars_format::fixed, int{decimals});
  if (ec != std::errc{}) return "NaN";  // the buffer above is always large enough
  out.resize(static_cast<std::size_t>(end - out.data()));
  if (out.find('.') != std::string::npos) {
    out.erase(out.find_last_not_of('0') + 1);
    out.erase(out.find_last_not_of('.') + 1);
  }
  if (out == "-0") out = "0";
  return out;
}

std::strong_ordering natural_cmp(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (!is_digit(ca) || !is_digit(cb)) {
      if (ca != cb) return ca <=> cb;
      ++i;
      ++j;
      continue;
    }
    std::size_t end_a = i;
    while (end_a < a.size() && is_digit(static_cast<unsigned char>(a[end_a]))) ++end_a;
    std::size_t end_b = j;
    while (end_b < b.size() && is_digit(static_cast<unsigned char>(b[end_b]))) ++end_b;
    while (i < end_a && a[i] == '0') ++i;
    while (j < end_b && b[j] == '0') ++j;
    if (end_a - i != end_b - j) return (end_a - i) <=> (end_b - j);
    for (; i < end_a; ++i, ++j) {
      if (a[i] != b[j]) {
        return static_cast<unsigned char>(a[i]) <=> static_cast<unsigned char>(b[j]);
      }
    }
    j = end_b;
  }
  if (i < a.size()) return std::strong_ordering::greater;
  if (j < b.size()) return std::strong_ordering::less;
  const int bytewise = a.compare(b);
  return bytewise <=> 0;
}

std::string escape_csv_quotes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out;
}

std::string csv_row(std::span<const std::string> fields) {
  return row_of(fields);
}
std::string csv_row(std::span<const std::string_view> fields) {
  return row_of(fields);
}

std::string plain_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded d = decode(text);
    text.remove_prefix(d.length);
    if (!d.valid) {
      out += '?';
    } else if (d.code >= 0x20 && d.code <= 0x7E) {
      out += static_cast<char>(d.code);
    } else {
      out += replacement(d.code);
    }
  }
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out.erase(out.find_last_not_of(' ') + 1);
  out.erase(0, first);
  return out;
}

std::vector<std::string> split_trimmed(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  const auto keep = [&out](std::string_view piece) {
    std::size_t first = 0;
    while (first < piece.size() && is_space(piece[first])) ++first;
    std::size_t last = piece.size();
    while (last > first && is_space(piece[last - 1])) --last;
    if (last > first) out.emplace_back(piece.substr(first, last - first));
  };
  if (separator.empty()) {
    keep(text);
    return out;
  }
  for (std::size_t at; (at = text.find(separator)) != std::string_view::npos;) {
    keep(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  keep(text);
  return out;
}

}  // namespace kv_fab
