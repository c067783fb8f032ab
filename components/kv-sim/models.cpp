#include "kv-sim/models.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kv_sim {

namespace {

// floor(log10 |x|) as an int, clamped to the 32-bit range; NaN counts as 0.
int decimal_exponent(double x) {
  const double e = std::floor(std::log10(std::fabs(x)));
  if (std::isnan(e)) return 0;
  if (e <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (e >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<int>(e);
}

std::string chars(double x, std::chars_format format) {
  std::array<char, 400> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, format);
  return std::string(buf.data(), r.ptr);
}

std::string chars(double x, std::chars_format format, int precision) {
  std::array<char, 400> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, format, precision);
  return std::string(buf.data(), r.ptr);
}

// "9e-04" and "1e+06" as ngspice-friendly "9e-4" and "1e6".
std::string tidy_exponent(std::string s) {
  const auto e = s.find('e');
  if (e == std::string::npos) return s;
  std::string out = s.substr(0, e + 1);
  std::size_t i = e + 1;
  if (i < s.size() && s[i] == '+') ++i;
  if (i < s.size() && s[i] == '-') out += s[i++];
  while (i + 1 < s.size() && s[i] == '0') ++i;
  out.append(s, i, std::string::npos);
  return out;
}

struct Scale {
  double at_least;
  double scale;
  std::string_view suffix;
};

// The thresholds sit a hair below each power of a thousand so that a value that
// prints as 1000 of one scale is written in the next.
constexpr Scale SCALES[] = {
    {999999999999.0, 1e12, "T"},     {999999999.9990001, 1e9, "G"},
    {999999.999999, 1e6, "Meg"},     {999.999999999, 1e3, "k"},
    {0.999999999999, 1, ""},         {0.000999999999999, 1e-3, "m"},
    {9.99999999999e-7, 1e-6, "u"},   {9.99999999999e-10, 1e-9, "n"},
    {9.99999999999e-13, 1e-12, "p"}, {0.0, 1e-15, "f"},
};

std::string scaled_digits(double x, double scale) {
  const double v = x / scale;
  int d = 1;
  if (v != 0.0 && std::isfinite(v)) {
    const int e = decimal_exponent(v);
    d = e == std::numeric_limits<std::int32_t>::max() ? e : e + 1;
  }
  if (d < 2) d = 1;
  const int decimals = d >= 12 ? 0 : 12 - d;
  return trim_number(chars(v, std::chars_format::fixed, decimals));
}

}  // namespace

double round_significant(double x, int n) {
  if (x == 0.0 || !std::isfinite(x)) return x;
  const double k = static_cast<double>(n - 1) - static_cast<double>(decimal_exponent(x));
  const double f = std::pow(10.0, k);
  return std::round(x * f) / f;
}

std::string trim_number(std::string_view s) {
  const auto e = s.find_first_of("eE");
  std::string mantissa(s.substr(0, e));
  std::string_view exponent = e == std::string_view::npos ? std::string_view{} : s.substr(e);
  if (mantissa.find('.') != std::string::npos) {
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    while (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
  }
  std::string out = std::move(mantissa);
  if (!exponent.empty() && exponent.front() == 'e') {
    out += 'e';
    std::size_t i = 1;
    while (i < exponent.size() && exponent[i] == '+') ++i;
    out.append(exponent.substr(i));
  } else {
    out.append(exponent);
  }
  return out;
}

std::string spice_number(double x) {
  if (x == 0.0 || !std::isfinite(x)) return "0";
  const double a = std::fabs(x);
  if (a < 9.999999999990002e-16 || a >= 1e15) {
    return trim_number(chars(x, std::chars_format::scientific, 11));
  }
  std::size_t i = 0;
  while (a < SCALES[i].at_least) ++i;
  std::string text = scaled_digits(x, SCALES[i].scale);
  // 999.9999999999996 prints as "1000" at the scale its size chose.
  while (i > 0) {
    const std::string_view digits = std::string_view(text).substr(text.find_first_not_of('-'));
    if (digits.size() < 4 || !digits.starts_with("1000")) break;
    --i;
    text = scaled_digits(x, SCALES[i].scale);
  }
  return text + std::string(SCALES[i].suffix);
}

std::string plain_number(double x) {
  if (x == 0.0 || !std::isfinite(x)) return "0";
  const double a = std::fabs(x);
  if (a >= 0.001 && a < 1e6) return chars(x, std::chars_format::fixed);
  return tidy_exponent(chars(x, std::chars_format::scientific));
}

std::string quantity_text(double x, std::string_view unit) {
  const double a = std::fabs(x);
  std::string_view prefix;
  double divisor = 1;
  if (x == 0.0 || (a >= 1 && a < 1000)) {
  } else if (a >= 1e9) {
    prefix = "G", divisor = 1e9;
  } else if (a >= 1e6) {
    prefix = "M", divisor = 1e6;
  } else if (a >= 1000) {
    prefix = "k", divisor = 1e3;
  } else if (a >= 0.001) {
    prefix = "m", divisor = 1e-3;
  } else if (a >= 1e-6) {
    prefix = "\xC2\xB5", divisor = 1e-6;
  } else if (a >= 1e-9) {
    prefix = "n", divisor = 1e-9;
  } else if (a >= 1e-12) {
    prefix = "p", divisor = 1e-12;
  } else {
    prefix = "f", divisor = 1e-15;
  }
  const double v = round_significant(x / divisor, 3);
  std::string out =
      std::isfinite(v) ? chars(v, std::chars_format::fixed) : chars(v, std::chars_format::general);
  out += ' ';
  out += prefix;
  out += unit;
  return out;
}

namespace {

// The code point of the UTF-8 sequence at text[i] and its length; a byte that
// starts no well-formed sequence is taken alone as a code point no table names.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  constexpr std::pair<char32_t, std::size_t> BAD{0xFFFD, 1};
  if (c < 0x80) return {c, 1};
  std::size_t n = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return BAD;
  }
  if (i + n > text.size()) return BAD;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return BAD;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return BAD;
  return {cp, n};
}

std::string_view ascii_of(char32_t cp) {
  switch (cp) {
    case 0x00B0:
      return "deg";
    case 0x00B1:
      return "+/-";
    case 0x00B5:
    case 0x03BC:
      return "u";
    case 0x00D7:
      return "x";
    case 0x03A9:
    case 0x2126:
      return "ohm";
    case 0x2013:
    case 0x2014:
    case 0x2212:
      return "-";
    case 0x2018:
    case 0x2019:
      return "'";
    case 0x201C:
    case 0x201D:
      return "\"";
    case 0x2192:
      return "->";
    default:
      return "?";
  }
}

}  // namespace

std::string ascii_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [cp, n] = next_code_point(text, i);
    i += n;
    if (cp == '\t' || cp == '\n' || cp == '\r') {
      out += ' ';
    } else if (cp < 0x20 || cp == 0x7F) {
      out += '?';
    } else if (cp < 0x7F) {
      out += static_cast<char>(cp);
    } else {
      out += ascii_of(cp);
    }
  }
  return out;
}

std::string model_name_part(std::string_view id) {
  std::string out(id);
  for (char& c : out) {
    if (c == '-' || c == '.') c = '_';
  }
  return out;
}

}  // namespace kv_sim
