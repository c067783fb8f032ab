#include "kv-model/text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv_model {

Utf8Char decode_utf8_multibyte(std::string_view text, std::size_t at) {
  constexpr Utf8Char bad{U'\uFFFD', 1};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1};
  std::size_t size = 0;
  char32_t code = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  if (text.size() - at < size) return bad;
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return bad;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return bad;
  return {code, size};
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

namespace {

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The length of the longest start of the text that is plain ASCII.
std::size_t ascii_prefix(std::string_view text) {
  std::size_t at = 0;
  while (text.size() - at >= 8 && (load8(text.data() + at) & HIGH_BITS) == 0) at += 8;
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

}  // namespace

std::size_t printable_ascii_prefix(std::string_view text) {
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen bytes a block, four blocks a step while the text lasts: bytes below 0x20
  // and from 0x80 up are those whose signed value is below 0x20; 0x7F is compared
  // for.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const char* const data = text.data();
  const auto stops = [&](std::size_t from) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    return _mm_or_si128(_mm_cmplt_epi8(w, space), _mm_cmpeq_epi8(w, del));
  };
  const auto first = [](__m128i flagged) {
    return static_cast<std::size_t>(
        __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(flagged))));
  };
  while (text.size() - at >= 64) {
    const __m128i a = stops(at), b = stops(at + 16), c = stops(at + 32), d = stops(at + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
      if (_mm_movemask_epi8(a) != 0) return at + first(a);
      if (_mm_movemask_epi8(b) != 0) return at + 16 + first(b);
      if (_mm_movemask_epi8(c) != 0) return at + 32 + first(c);
      return at + 48 + first(d);
    }
    at += 64;
  }
  while (text.size() - at >= 16) {
    const __m128i w = stops(at);
    if (_mm_movemask_epi8(w) != 0) return at + first(w);
    at += 16;
  }
  // The last few bytes of a text of sixteen or more: the block that ends with the
  // text, the bytes passed already shifted out of its mask.
  if (at < text.size() && text.size() >= 16) {
    const std::size_t fresh = text.size() - at;
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops(text.size() - 16))) >>
                      (16 - fresh);
    return mask == 0 ? text.size() : at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (text.size() - at >= 8) {
    const std::uint64_t w = load8(text.data() + at);
    // A byte is flagged when its high bit is set, when it is below 0x20 (it borrows
    // in w - 0x20), or when it is 0x7F (adding 1 carries into the high bit); a
    // borrow or carry can only flag bytes above a byte flagged already.
    const std::uint64_t flags = (w | (w - ONES * 0x20) | (w + ONES)) & HIGH_BITS;
    if (flags != 0) break;
    at += 8;
  }
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c >= 0x7F) break;
    ++at;
  }
  return at;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // An ASCII byte is always a character of its own.
    const std::size_t run = ascii_prefix(text.substr(at));
    count += run;
    at += run;
    if (at < text.size()) {
      at += decode_utf8_multibyte(text, at).size;
      ++count;
    }
  }
  return count;
}

bool is_white_space_beyond_ascii(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = decode_utf8(text, begin);
    if (!is_white_space(c.code)) break;
    begin += c.size;
  }
  // From the back: ASCII bytes are characters of their own wherever they stand, so
  // trailing ASCII spaces come off one byte at a time and an ASCII character ends
  // the search. A run of other bytes is decoded forwards from just after the ASCII
  // byte before it (or from `begin`), where a character starts, so that it splits
  // into characters exactly as a walk from the start would split it.
  std::size_t end = text.size();
  while (end > begin) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!is_white_space(last)) break;
      --end;
      continue;
    }
    std::size_t from = end - 1;
    while (from > begin && static_cast<unsigned char>(text[from - 1]) >= 0x80) --from;
    // The run is followed by an ASCII byte or the end, so no character decoded in
    // it reaches past `end`.
    std::size_t kept = from;
    for (std::size_t at = from; at < end;) {
      const Utf8Char c = decode_utf8(text, at);
      at += c.size;
      if (!is_white_space(c.code)) kept = at;
    }
    if (kept > from) {
      end = kept;
      break;
    }
    end = from;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string> quote_names(std::span<const std::string_view> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string_view name : names) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '`';
    quoted += name;
    quoted += '`';
    out.push_back(std::move(quoted));
  }
  return out;
}

std::string quoted_list(std::span<const std::string_view> names, std::string_view word) {
  const std::vector<std::string> quoted = quote_names(names);
  std::string out;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (i > 0) {
      if (i + 1 == quoted.size()) {
        out += ' ';
        out += word;
        out += ' ';
      } else {
        out += ", ";
      }
    }
    out += quoted[i];
  }
  return out;
}

std::vector<std::uint8_t> mantissa_digits(std::string_view text) {
  std::vector<std::uint8_t> digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(static_cast<std::uint8_t>(c - '0'));
  }
  return digits;
}

std::optional<SignificantDigits> significant_digits(double number) {
  if (number == 0.0 || !std::isfinite(number)) return std::nullopt;
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number),
                                     std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e_at = text.find('e');
  SignificantDigits out;
  out.negative = std::signbit(number);
  out.digits = mantissa_digits(text.substr(0, e_at));
  std::string_view exponent_text = text.substr(e_at + 1);
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), out.exponent);

  auto& digits = out.digits;
  if (digits.size() > 6) {
    const bool round_up = digits[6] >= 5;
    digits.resize(6);
    if (round_up) {
      std::size_t i = 6;
      while (i > 0 && digits[i - 1] == 9) digits[--i] = 0;
      if (i == 0) {
        digits.assign(1, 1);
        ++out.exponent;
      } else {
        ++digits[i - 1];
      }
    }
  }
  while (digits.size() > 1 && digits.back() == 0) digits.pop_back();
  return out;
}

std::string digits_to_decimal(std::span<const std::uint8_t> digits, std::int32_t k) {
  std::string out;
  const auto n = static_cast<std::int64_t>(digits.size());
  const std::int64_t kk = k;
  const auto put = [&](std::uint8_t d) { out += static_cast<char>('0' + d); };
  if (kk < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk - 1), '0');
    for (const std::uint8_t d : digits) put(d);
  } else if (kk + 1 < n) {
    for (std::int64_t i = 0; i < n; ++i) {
      if (i == kk + 1) out += '.';
      put(digits[static_cast<std::size_t>(i)]);
    }
  } else {
    for (const std::uint8_t d : digits) put(d);
    out.append(static_cast<std::size_t>(kk + 1 - n), '0');
  }
  return out;
}

std::string plain_decimal(double number) {
  if (!std::isfinite(number)) return "0";
  if (number == 0.0) return std::signbit(number) ? "-0" : "0";
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number),
                                     std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e_at = text.find('e');
  std::string_view exponent_text = text.substr(e_at + 1);
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::int32_t exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  const std::vector<std::uint8_t> digits = mantissa_digits(text.substr(0, e_at));
  std::string out = number < 0 ? "-" : "";
  out += digits_to_decimal(digits, exponent);
  return out;
}

std::string group_digits(std::uint64_t count) {
  const std::string plain = std::to_string(count);
  std::string out;
  out.reserve(plain.size() + plain.size() / 3);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i > 0 && (plain.size() - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  return out;
}

std::optional<double> decimal_to_double(std::string_view text) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t at = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  while (at < text.size() && is_digit(text[at])) ++at, ++int_digits;
  const std::size_t int_end = at;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) ++at, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = at;
  bool exponent_negative = false;
  std::int64_t exponent = 0;  // saturated: only its sign and rough size matter
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      exponent_negative = text[at] == '-';
      ++at;
    }
    if (at == text.size()) return std::nullopt;
    while (at < text.size() && is_digit(text[at])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[at] - '0');
      ++at;
    }
  }
  if (at != text.size()) return std::nullopt;

  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc() && result.ptr == text.data() + text.size()) return value;
  if (result.ec != std::errc::result_out_of_range) return std::nullopt;

  // Out of range: the decimal order of the first significant digit tells an
  // overflow from an underflow.
  std::int64_t order = 0;
  bool found = false;
  for (std::size_t i = 0; i < int_end && !found; ++i) {
    if (text[i] != '0') order = static_cast<std::int64_t>(int_end - i), found = true;
  }
  for (std::size_t i = int_end + 1; i < mantissa_end && !found; ++i) {
    if (text[i] != '0') order = -static_cast<std::int64_t>(i - int_end - 1), found = true;
  }
  if (!found) return 0.0;
  order += exponent_negative ? -exponent : exponent;
  return order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = decode_utf8(text, i);
    const std::size_t size = c.size == 0 ? 1 : c.size;
    append_utf8(out, c.code);
    i += size;
  }
  return out;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char c = decode_utf8(text, at);
    out.push_back(c.code);
    at += c.size;
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace kv_model
