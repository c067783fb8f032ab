#include "kv-library/names.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "kv-model/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {

namespace {

constexpr bool is_digit(unsigned char c) noexcept {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_letter(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr unsigned char fold(unsigned char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
constexpr std::weak_ordering order_of(unsigned a, unsigned b) noexcept {
  return a < b ? std::weak_ordering::less : std::weak_ordering::greater;
}

std::string join(const std::vector<std::string>& parts, std::string_view glue) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += glue;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::weak_ordering compare_names(std::string_view a, std::string_view b) noexcept {
  const char* pa = a.data();
  const char* pb = b.data();
  const char* const ea = pa + a.size();
  const char* const eb = pb + b.size();
  while (true) {
    if (pa == ea) return pb == eb ? std::weak_ordering::equivalent : std::weak_ordering::less;
    if (pb == eb) return std::weak_ordering::greater;
    const auto ca = static_cast<unsigned char>(*pa);
    const auto cb = static_cast<unsigned char>(*pb);
    if (is_digit(ca) && is_digit(cb)) {
      // Runs are compared as text in one pass, never converted, so no length
      // overflows: leading zeros set aside (one digit kept), then the longer
      // run is the larger, and between runs of one length the first
      // differing digit decides.
      while (pa + 1 < ea && *pa == '0' && is_digit(static_cast<unsigned char>(pa[1]))) ++pa;
      while (pb + 1 < eb && *pb == '0' && is_digit(static_cast<unsigned char>(pb[1]))) ++pb;
      int first_difference = 0;
      while (true) {
        const bool da = pa != ea && is_digit(static_cast<unsigned char>(*pa));
        const bool db = pb != eb && is_digit(static_cast<unsigned char>(*pb));
        if (!da || !db) {
          if (da) return std::weak_ordering::greater;
          if (db) return std::weak_ordering::less;
          break;
        }
        if (first_difference == 0 && *pa != *pb) first_difference = *pa < *pb ? -1 : 1;
        ++pa;
        ++pb;
      }
      if (first_difference != 0) {
        return first_difference < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
      }
      continue;
    }
    if (ca != cb) {
      const unsigned char fa = fold(ca);
      const unsigned char fb = fold(cb);
      return fa != fb ? order_of(fa, fb) : order_of(ca, cb);
    }
    ++pa;
    ++pb;
  }
}

NumberedName split_trailing_number(std::string_view name) noexcept {
  std::size_t start = name.size();
  while (start > 0 && is_digit(static_cast<unsigned char>(name[start - 1]))) --start;
  NumberedName out{name.substr(0, start), std::nullopt};
  if (start == name.size()) return out;
  std::uint64_t value = 0;
  for (std::size_t k = start; k < name.size(); ++k) {
    value = value * 10 + static_cast<unsigned>(name[k] - '0');
    if (value > 0xFFFFFFFFu) return out;
  }
  out.number = static_cast<std::uint32_t>(value);
  return out;
}

bool matches_numbered_prefix(std::string_view prefix, std::string_view name) noexcept {
  const NumberedName split = split_trailing_number(name);
  if (!split.number || split.prefix.size() != prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (fold(static_cast<unsigned char>(split.prefix[k])) !=
        fold(static_cast<unsigned char>(prefix[k]))) {
      return false;
    }
  }
  return true;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // The design model's distance compares as written; hints here ignore case.
  return kv_model::edit_distance(kv_model::lower_case(a), kv_model::lower_case(b));
}

std::vector<std::size_t> distance_row(std::size_t n) {
  std::vector<std::size_t> row(n + 1);
  for (std::size_t k = 0; k <= n; ++k) row[k] = k;
  return row;
}

std::vector<CloseName> close_names(std::string_view typed,
                                   std::span<const std::string_view> candidates) {
  const std::size_t length = typed.size();
  const std::size_t limit = std::max<std::size_t>(2, length / 4);
  std::vector<CloseName> out;
  out.reserve(4);
  for (const std::string_view c : candidates) {
    const std::size_t d = edit_distance(typed, c);
    // A candidate that would have to be rewritten in full is no hint.
    if (d <= limit && d < std::max(length, c.size())) out.push_back({d, c});
  }
  return out;
}

std::vector<std::string> quote_alternatives(std::span<const CloseName> close) {
  std::vector<std::string> out;
  for (std::size_t k = 1; k < close.size() && k <= 2; ++k) {
    out.push_back("`" + std::string(close[k].name) + "`");
  }
  return out;
}

std::vector<std::uint32_t> numbered_candidates(std::string_view prefix,
                                               std::span<const std::string_view> candidates) {
  std::vector<std::uint32_t> out;
  for (const std::string_view c : candidates) {
    if (matches_numbered_prefix(prefix, c)) out.push_back(*split_trailing_number(c).number);
  }
  return out;
}

std::vector<std::string> numbered_names(std::string_view prefix,
                                        std::span<const std::uint32_t> numbers) {
  std::vector<std::string> out;
  out.reserve(numbers.size());
  for (const std::uint32_t n : numbers) out.push_back(std::string(prefix) + std::to_string(n));
  return out;
}

std::string names_hint(std::string_view name, std::span<const std::string_view> candidates) {
  if (candidates.empty()) return "it has none.";
  std::vector<std::string_view> list(candidates.begin(), candidates.end());
  std::stable_sort(list.begin(), list.end(), NameLess{});
  // A repeat is dropped wherever it stands among the names that sort equal
  // (R1, R01, R1 keeps one R1), so every name counts once.
  std::vector<std::string_view> unique;
  unique.reserve(list.size());
  std::size_t run = 0;  // where the current run of equal-sorting names begins
  for (const std::string_view c : list) {
    if (!unique.empty() && compare_names(unique.back(), c) != 0) run = unique.size();
    if (std::find(unique.begin() + static_cast<std::ptrdiff_t>(run), unique.end(), c) ==
        unique.end()) {
      unique.push_back(c);
    }
  }

  const NumberedName typed = split_trailing_number(name);
  if (!typed.prefix.empty() && typed.prefix.size() < name.size()) {
    std::vector<std::uint32_t> numbers = numbered_candidates(typed.prefix, unique);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.size() >= 2) {
      const std::string prefix(typed.prefix);
      const std::uint64_t span = std::uint64_t{numbers.back()} - numbers.front() + 1;
      if (numbers.size() > 2 && span == numbers.size()) {
        return "it has " + prefix + std::to_string(numbers.front()) + "\u2013" + prefix +
               std::to_string(numbers.back()) + ".";
      }
      return "it has " + join(numbered_names(prefix, numbers), ", ") + ".";
    }
  }

  std::vector<CloseName> close = close_names(name, unique);
  std::stable_sort(close.begin(), close.end(), [](const CloseName& x, const CloseName& y) {
    return x.distance != y.distance ? x.distance < y.distance : x.name < y.name;
  });
  if (!close.empty()) {
    const std::string best = "did you mean `" + std::string(close.front().name) + "`";
    const std::vector<std::string> others = quote_alternatives(close);
    if (others.empty()) return best + "?";
    return best + " (or " + join(others, ", ") + ")?";
  }
  if (unique.size() > 16) {
    return "it has " + std::to_string(unique.size()) + " others; look them up with get_part.";
  }
  return "it has " + join(kv_model::quote_names(unique), ", ") + ".";
}

namespace {

bool pin_name_char(char c, bool dot_allowed) {
  const auto u = static_cast<unsigned char>(c);
  if (is_ascii_letter(u) || is_digit(u)) return true;
  switch (c) {
    case '_':
    case '+':
    case '-':
    case '~':
    case '/':
    case '!':
      return true;
    case '.':
      return dot_allowed;
    default:
      return false;
  }
}

// Every byte is ASCII here, so a valid name has as many characters as bytes;
// the length is still counted in characters, as the sentence says.
bool valid_pin_name(std::string_view name, bool dot_allowed) {
  const std::size_t count = kv_model::char_count(name);
  if (count < 1 || count > 32) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return pin_name_char(c, dot_allowed); });
}

bool valid_name_id(std::string_view name) {
  if (name.empty() || name.size() > 48) return false;
  const auto first = static_cast<unsigned char>(name.front());
  if (!is_ascii_letter(first) && !is_digit(first)) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return is_ascii_letter(u) || is_digit(u) || c == '-' || c == '_';
  });
}

bool lower_or_digit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || is_digit(c);
}

bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  if (!lower_or_digit(static_cast<unsigned char>(id.front()))) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return lower_or_digit(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

bool kicad_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return is_ascii_letter(u) || is_digit(u) || c == '_' || c == '-' || c == '.' || c == '+';
  });
}

}  // namespace

std::optional<std::string> check_pin_name(std::string_view noun, std::string_view name) {
  if (valid_pin_name(name, true)) return std::nullopt;
  return std::string(noun) + " `" + std::string(name) +
         "` is not valid: use 1 to 32 letters, digits or `_ + - ~ / . !` (no spaces or `#`).";
}

std::optional<std::string> check_port_name(std::string_view name) {
  if (valid_pin_name(name, false)) return std::nullopt;
  return "Port `" + std::string(name) +
         "` is not a valid id: use 1 to 32 letters, digits or `_ + - ~ / !` (no `.`, `#` or "
         "spaces).";
}

std::optional<std::string> check_name_id(std::string_view noun, std::string_view name) {
  if (valid_name_id(name)) return std::nullopt;
  return std::string(noun) + " `" + std::string(name) +
         "` is not a valid id: use 1 to 48 letters, digits, `-` or `_`, starting with a letter or "
         "digit.";
}

std::optional<std::string> check_id(std::string_view noun, std::string_view id) {
  if (valid_id(id)) return std::nullopt;
  return std::string(noun) + " `" + std::string(id) +
         "` is not a valid id: use 1 to 64 lowercase letters, digits, `-`, `_` or `.`, starting "
         "with a letter or digit.";
}

std::optional<std::string> check_part_id(std::string_view id) {
  constexpr std::string_view USER = "user:";
  constexpr std::string_view KICAD = "kicad:";
  if (id.starts_with(USER)) {
    if (valid_id(id.substr(USER.size()))) return std::nullopt;
    return "Part `" + std::string(id) +
           "` is not a valid id: your parts' ids are `user:` and 1 to 64 lowercase letters, "
           "digits, `-`, `_` or `.` (`user:tps7a02`).";
  }
  if (id.starts_with(KICAD)) {
    const std::string_view rest = id.substr(KICAD.size());
    const std::size_t colon = rest.find(':');
    if (colon != std::string_view::npos && id.size() <= 100 && kicad_name(rest.substr(0, colon)) &&
        kicad_name(rest.substr(colon + 1))) {
      return std::nullopt;
    }
    return "Part `" + std::string(id) +
           "` is not a valid id: a KiCad part's id is `kicad:<Lib>:<Name>` (`kicad:Device:R`), "
           "each name 1 or more letters, digits, `_`, `-`, `.` or `+`, at most 100 characters in "
           "all.";
  }
  return check_id("Part", id);
}

std::string normalize_search_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, at);
    switch (ch.code) {
      case U'\u00B2':
        out += '2';
        break;
      case U'\u00B3':
        out += '3';
        break;
      case U'\u00B5':
      case U'\u03BC':
        out += 'u';
        break;
      case U'\u00D7':
      case U'\u2715':
      case U'\u2A2F':
        out += 'x';
        break;
      case U'\u2010':
      case U'\u2011':
      case U'\u2012':
      case U'\u2013':
      case U'\u2014':
      case U'\u2212':
        out += '-';
        break;
      case U'\u2126':
        kv_model::append_utf8(out, U'\u03A9');
        break;
      default:
        if (kv_model::is_white_space(ch.code)) {
          out += ' ';
        } else {
          out.append(text.substr(at, ch.size));  // as written, ill-formed bytes included
        }
    }
    at += ch.size;
  }
  return out;
}

std::string keep_lower_alphanumerics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, at);
    const auto c = static_cast<UChar32>(ch.code);
    const std::int8_t type = u_charType(c);
    const bool keep = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
                      type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    // Ill-formed bytes decode as U+FFFD, which is neither, so they drop out.
    if (keep) {
      if (ch.code < 0x80) {
        out += static_cast<char>(fold(static_cast<unsigned char>(ch.code)));
      } else {
        // Each character on its own: its full mapping, never the final-sigma form.
        std::string one;
        kv_model::append_utf8(one, ch.code);
        out += kv_model::lower_case(one);
      }
    }
    at += ch.size;
  }
  return out;
}

std::string normalize_number_separators(std::string_view text) {
  std::string out(text);
  // '*' and ',' are ASCII and so are the digits around them, so neighbouring
  // bytes are neighbouring characters here.
  for (std::size_t k = 1; k + 1 < out.size(); ++k) {
    if ((text[k] == '*' || text[k] == ',') && is_digit(static_cast<unsigned char>(text[k - 1])) &&
        is_digit(static_cast<unsigned char>(text[k + 1]))) {
      out[k] = text[k] == '*' ? 'x' : '.';
    }
  }
  return out;
}

std::string strip_dashes_and_underscores(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '-' && c != '_') out += c;
  }
  return out;
}

}  // namespace kv_library
