#include "kv-pdf/words.hpp"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kv-library/names.hpp"
#include "kv-pdf/font.hpp"

namespace kv_pdf {
namespace {

std::string fixed_text(double value, unsigned decimals) {
  if (decimals > 65535) {
    std::fputs("internal fault: Formatting argument out of range\n", stderr);
    std::abort();
  }
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The longest double has 309 integer digits.
  std::string buf(std::size_t{decimals} + 330, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed,
                         static_cast<int>(decimals));
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  return buf;
}

bool special(const std::string& s) {
  return s == "NaN" || s == "inf" || s == "-inf";
}

}  // namespace

std::string pdf_format_fixed(double value, unsigned decimals) {
  std::string s = fixed_text(value, decimals);
  if (special(s)) return s;
  const std::size_t body = s.find_first_not_of('-');
  if (body != std::string::npos && s.find_first_not_of("0.", body) == std::string::npos)
    s.erase(0, body);
  return s;
}

std::string pdf_format_trimmed(double value, unsigned decimals) {
  std::string s = fixed_text(value, decimals);
  if (special(s)) return s;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string pdf_capitalise(std::string_view key) {
  std::string text(key);
  for (char& c : text)
    if (c == '-') c = ' ';
  if (text.empty()) return text;
  const std::u32string chars = decode_utf8(text);
  // The first character's UTF-8 length, found by re-encoding it.
  std::string first;
  append_utf8(first, chars[0]);
  if (text.compare(0, first.size(), first) != 0) return text;  // not well-formed UTF-8
  UChar src[2];
  int32_t len = 0;
  UBool error = false;
  U16_APPEND(src, len, 2, static_cast<UChar32>(chars[0]), error);
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToUpper(upper, 8, src, len, "", &status);
  if (U_FAILURE(status) || error) return text;
  std::string out;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(upper, i, n, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out + text.substr(first.size());
}

std::string pdf_finish_text(std::string_view key) {
  struct Row {
    std::string_view key, name;
  };
  static constexpr Row FINISHES[] = {
      {"osp", "OSP (organic solderability preservative)"},
      {"hasl", "HASL (tin-lead)"},
      {"enig", "ENIG (electroless nickel, immersion gold)"},
      {"enepig", "ENEPIG"},
      {"hard-gold", "Hard gold"},
      {"immersion-tin", "Immersion tin"},
      {"hasl-lead-free", "Lead-free HASL"},
      {"immersion-silver", "Immersion silver"},
  };
  for (const auto& r : FINISHES)
    if (r.key == key) return std::string(r.name);
  return pdf_capitalise(key);
}

std::string pdf_copper_weight_text(double ounces) {
  return pdf_format_trimmed(ounces, 2) + " oz (" + pdf_format_trimmed(ounces * 35, 0) + " \u00b5m)";
}

std::strong_ordering pdf_natural_cmp(std::string_view a, std::string_view b) {
  const std::weak_ordering order = kv_library::compare_names(a, b);
  if (order < 0) return std::strong_ordering::less;
  if (order > 0) return std::strong_ordering::greater;
  const int bytes = a.compare(b);  // char_traits<char> compares as unsigned char
  return bytes < 0   ? std::strong_ordering::less
         : bytes > 0 ? std::strong_ordering::greater
                     : std::strong_ordering::equal;
}

bool pdf_natural_less(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::string_view x = a.empty() ? std::string_view{} : std::string_view{a.front()};
  const std::string_view y = b.empty() ? std::string_view{} : std::string_view{b.front()};
  return pdf_natural_cmp(x, y) < 0;
}

}  // namespace kv_pdf
