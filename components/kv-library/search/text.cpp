#include "kv-library/search/text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "kv-library/names.hpp"
#include "kv-model/names.hpp"
#include "kv-model/text.hpp"

namespace kv_library {

namespace {

using D = Dimension;

bool is_ascii_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// ---- unit tables: every list a constant, handed out as a view ----

constexpr UnitScale VOLT[] = {{D::Voltage, 1}};
constexpr UnitScale MILLIVOLT[] = {{D::Voltage, 0.001}};
constexpr UnitScale KILOVOLT[] = {{D::Voltage, 1000}};
constexpr UnitScale MICROVOLT[] = {{D::Voltage, 1e-6}};
constexpr UnitScale AMP[] = {{D::Current, 1}};
constexpr UnitScale MILLIAMP[] = {{D::Current, 0.001}};
constexpr UnitScale MICROAMP[] = {{D::Current, 1e-6}};
constexpr UnitScale NANOAMP[] = {{D::Current, 1e-9}};
constexpr UnitScale HERTZ[] = {{D::Frequency, 1}};
constexpr UnitScale KILOHERTZ[] = {{D::Frequency, 1000}};
constexpr UnitScale MEGAHERTZ[] = {{D::Frequency, 1e6}};
constexpr UnitScale GIGAHERTZ[] = {{D::Frequency, 1e9}};
constexpr UnitScale FARAD[] = {{D::Capacitance, 1}};
constexpr UnitScale PICOFARAD[] = {{D::Capacitance, 1e-12}};
constexpr UnitScale NANOFARAD[] = {{D::Capacitance, 1e-9}};
constexpr UnitScale MICROFARAD[] = {{D::Capacitance, 1e-6}};
constexpr UnitScale OHM[] = {{D::Resistance, 1}};
constexpr UnitScale KILOHM[] = {{D::Resistance, 1000}};
constexpr UnitScale MEGOHM[] = {{D::Resistance, 1e6}};
constexpr UnitScale MILLIOHM[] = {{D::Resistance, 0.001}};
constexpr UnitScale HENRY[] = {{D::Inductance, 1}};
constexpr UnitScale MILLIHENRY[] = {{D::Inductance, 0.001}};
constexpr UnitScale MICROHENRY[] = {{D::Inductance, 1e-6}};
constexpr UnitScale NANOHENRY[] = {{D::Inductance, 1e-9}};
constexpr UnitScale WATT[] = {{D::Power, 1}};
constexpr UnitScale MILLIWATT[] = {{D::Power, 0.001}};
constexpr UnitScale KILOWATT[] = {{D::Power, 1000}};
constexpr UnitScale MILLIMETRE[] = {{D::Length, 0.001}};
constexpr UnitScale CENTIMETRE[] = {{D::Length, 0.01}};
constexpr UnitScale MICROMETRE[] = {{D::Length, 1e-6}};
constexpr UnitScale MIL[] = {{D::Length, 2.54e-5}};
constexpr UnitScale INCH[] = {{D::Length, 0.0254}};
constexpr UnitScale BYTE[] = {{D::DataSize, 8}};
constexpr UnitScale KILOBIT[] = {{D::DataSize, 1000}};
constexpr UnitScale MEGABIT[] = {{D::DataSize, 1e6}};
constexpr UnitScale GIGABIT[] = {{D::DataSize, 1e9}};
constexpr UnitScale KILOBYTE[] = {{D::DataSize, 8000}};
constexpr UnitScale MEGABYTE[] = {{D::DataSize, 8e6}};
constexpr UnitScale GIGABYTE[] = {{D::DataSize, 8e9}};
constexpr UnitScale BAUD[] = {{D::DataRate, 1}};
constexpr UnitScale KILOBAUD[] = {{D::DataRate, 1000}};
constexpr UnitScale MEGABAUD[] = {{D::DataRate, 1e6}};
constexpr UnitScale GIGABAUD[] = {{D::DataRate, 1e9}};
constexpr UnitScale POSITIONS[] = {{D::Positions, 1}};
constexpr UnitScale CHANNELS[] = {{D::Channels, 1}};
// Bare prefix letters, several readings each.
constexpr UnitScale PREFIX_K[] = {{D::Resistance, 1000}, {D::DataSize, 1000}, {D::DataSize, 8000}};
constexpr UnitScale PREFIX_BIG_M[] = {{D::Resistance, 1e6}, {D::DataSize, 1e6}, {D::DataSize, 8e6}};
constexpr UnitScale PREFIX_M[] = {{D::DataSize, 1e6}, {D::DataSize, 8e6}};
constexpr UnitScale PREFIX_G[] = {{D::DataSize, 1e9}, {D::DataSize, 8e9}};
constexpr UnitScale PREFIX_N[] = {{D::Capacitance, 1e-9}, {D::Inductance, 1e-9}};
constexpr UnitScale PREFIX_U[] = {{D::Capacitance, 1e-6}, {D::Inductance, 1e-6}};
constexpr UnitScale PREFIX_P[] = {{D::Positions, 1}, {D::Capacitance, 1e-12}};

using Readings = std::span<const UnitScale>;

const std::unordered_map<std::string_view, Readings>& unit_table() {
  static const std::unordered_map<std::string_view, Readings> table = [] {
    std::unordered_map<std::string_view, Readings> t;
    const auto add = [&t](std::initializer_list<std::string_view> words, Readings r) {
      for (const std::string_view w : words) t.emplace(w, r);
    };
    add({"v", "volt", "volts", "vdc", "vac"}, VOLT);
    add({"mv"}, MILLIVOLT);
    add({"kv"}, KILOVOLT);
    add({"uv"}, MICROVOLT);
    add({"a", "amp", "amps", "ampere", "amperes"}, AMP);
    add({"ma"}, MILLIAMP);
    add({"ua"}, MICROAMP);
    add({"na"}, NANOAMP);
    add({"hz"}, HERTZ);
    add({"khz"}, KILOHERTZ);
    add({"mhz"}, MEGAHERTZ);
    add({"ghz"}, GIGAHERTZ);
    add({"f"}, FARAD);
    add({"pf"}, PICOFARAD);
    add({"nf"}, NANOFARAD);
    add({"uf"}, MICROFARAD);
    add({"r", "\xCF\x89", "ohm", "ohms"}, OHM);         // ω
    add({"kr", "k\xCF\x89", "kohm", "kohms"}, KILOHM);  // kω
    add({"meg", "megohm", "megohms"}, MEGOHM);
    add({"h"}, HENRY);
    add({"mh"}, MILLIHENRY);
    add({"uh"}, MICROHENRY);
    add({"nh"}, NANOHENRY);
    add({"w", "watt", "watts"}, WATT);
    add({"mw"}, MILLIWATT);
    add({"kw"}, KILOWATT);
    add({"mm"}, MILLIMETRE);
    add({"cm"}, CENTIMETRE);
    add({"um"}, MICROMETRE);
    add({"mil", "mils"}, MIL);
    add({"inch", "\""}, INCH);
    add({"byte", "bytes"}, BYTE);
    add({"kbit", "kbits"}, KILOBIT);
    add({"mbit", "mbits"}, MEGABIT);
    add({"gbit", "gbits"}, GIGABIT);
    add({"kb", "kbyte", "kbytes"}, KILOBYTE);
    add({"mb", "mbyte", "mbytes"}, MEGABYTE);
    add({"gb", "gbyte", "gbytes"}, GIGABYTE);
    add({"bps", "baud", "bit/s"}, BAUD);
    add({"kbps", "kbaud", "kbit/s"}, KILOBAUD);
    add({"mbps", "mbaud", "mbit/s"}, MEGABAUD);
    add({"gbps", "gbit/s"}, GIGABAUD);
    add({"pin", "pins", "pos", "way", "ways", "pole", "poles", "position", "positions", "contact",
         "contacts", "circuit", "circuits"},
        POSITIONS);
    add({"ch", "bit", "bits", "chan", "channel", "channels", "line", "lines", "port", "ports",
         "gang"},
        CHANNELS);
    add({"k"}, PREFIX_K);
    add({"g"}, PREFIX_G);
    add({"n"}, PREFIX_N);
    add({"u"}, PREFIX_U);
    add({"p"}, PREFIX_P);
    return t;
  }();
  return table;
}

// Digits and at most one point, with a digit: "5", ".5", "5.".
std::optional<double> read_decimal(std::string_view run) {
  if (run.empty()) return std::nullopt;
  std::size_t points = 0;
  bool digit = false;
  for (const char c : run) {
    if (c == '.') {
      ++points;
    } else if (is_ascii_digit(c)) {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  if (points > 1 || !digit) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
  if (ec != std::errc{} || end != run.data() + run.size()) return std::nullopt;
  return value;
}

// Skips the leading characters of a set given as UTF-8 texts.
std::string_view skip_leading(std::string_view text, std::span<const std::string_view> set) {
  for (bool more = true; more;) {
    more = false;
    for (const std::string_view s : set) {
      if (text.starts_with(s)) {
        text.remove_prefix(s.size());
        more = true;
        break;
      }
    }
  }
  return text;
}

constexpr std::string_view PLUS_MINUS = "\xC2\xB1";

bool append_scaled(std::vector<MeasureRange>& out, double a, double b, Readings readings) {
  for (const UnitScale& r : readings) {
    const double x = a * r.scale;
    const double y = b * r.scale;
    out.push_back({std::min(x, y), std::max(x, y), r.dimension});
  }
  return !readings.empty();
}

}  // namespace

// ---- words ----

bool is_letter_or_digit(char32_t code) noexcept {
  if (code < 0x80) {
    return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
           (code >= '0' && code <= '9');
  }
  const auto c = static_cast<UChar32>(code);
  const std::int8_t type = u_charType(c);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
         type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool has_letter_or_digit(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, at);
    if (is_letter_or_digit(ch.code)) return true;
    at += ch.size;
  }
  return false;
}

std::string lower_text(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return kv_model::lower_case(text);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

template <class Cut, class Keep>
std::vector<std::string_view> cut_words(std::string_view text, Cut cut, Keep keep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= text.size();) {
    bool end = at == text.size();
    std::size_t size = 1;
    if (!end) {
      const kv_model::Utf8Char ch = kv_model::decode_utf8(text, at);
      size = ch.size;
      end = kv_model::is_white_space(ch.code) || cut(ch.code);
    }
    if (end) {
      if (auto word = keep(text.substr(start, at - start))) out.push_back(*word);
      start = at + size;
    }
    at += size;
  }
  return out;
}

}  // namespace

std::vector<std::string_view> split_query_words(std::string_view text) {
  const auto cut = [](char32_t c) {
    switch (c) {
      case U'!':
      case U'"':
      case U'(':
      case U')':
      case U',':
      case U';':
      case U'?':
      case U'[':
      case U']':
      case U'{':
      case U'|':
      case U'}':
      case U'\u201C':
      case U'\u201D':
        return true;
      default:
        return false;
    }
  };
  static constexpr std::string_view TRIM[] = {"'", "\xE2\x80\x99", ".", ":", "`"};
  const auto keep = [](std::string_view w) -> std::optional<std::string_view> {
    w = skip_leading(w, TRIM);
    for (bool more = true; more;) {
      more = false;
      for (const std::string_view s : TRIM) {
        if (w.ends_with(s)) {
          w.remove_suffix(s.size());
          more = true;
          break;
        }
      }
    }
    if (!has_letter_or_digit(w)) return std::nullopt;
    return w;
  };
  return cut_words(text, cut, keep);
}

std::vector<std::string_view> split_text_words(std::string_view text) {
  const auto cut = [](char32_t c) {
    return c == U'"' || c == U'(' || c == U')' || c == U',' || c == U';' || c == U'[' ||
           c == U']' || c == U'{' || c == U'}';
  };
  const auto keep = [](std::string_view w) -> std::optional<std::string_view> {
    while (!w.empty() && (w.back() == '.' || w.back() == ':')) w.remove_suffix(1);
    if (w.empty()) return std::nullopt;
    return w;
  };
  return cut_words(text, cut, keep);
}

std::vector<std::string> split_words(std::string_view text, bool (*accept)(std::string_view)) {
  std::vector<std::string> out;
  std::size_t start = 0;
  bool in_run = false;
  const auto flush = [&](std::size_t end) {
    std::string_view run = text.substr(start, end - start);
    while (!run.empty() && run.front() == '.') run.remove_prefix(1);
    while (!run.empty() && run.back() == '.') run.remove_suffix(1);
    std::string word = lower_text(run);
    if (accept(word)) out.push_back(std::move(word));
  };
  for (std::size_t at = 0; at < text.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, at);
    const bool member = ch.code == U'.' || ch.code == U'+' || is_letter_or_digit(ch.code);
    if (member && !in_run) {
      start = at;
      in_run = true;
    } else if (!member && in_run) {
      flush(at);
      in_run = false;
    }
    at += ch.size;
  }
  if (in_run) flush(text.size());
  return out;
}

std::optional<double> parse_number_term(std::string_view word) {
  static constexpr std::string_view LEAD[] = {"+", PLUS_MINUS, "~"};
  word = skip_leading(word, LEAD);
  if (word.empty()) return std::nullopt;
  const bool negative = word.front() == '-';
  const std::string_view body = negative ? word.substr(1) : word;
  const std::optional<double> v = read_decimal(body);
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

std::optional<double> count_word_value(std::string_view word) {
  static constexpr std::pair<std::string_view, double> WORDS[] = {
      {"one", 1},   {"single", 1}, {"two", 2},  {"dual", 2},    {"three", 3},   {"triple", 3},
      {"four", 4},  {"quad", 4},   {"five", 5}, {"six", 6},     {"seven", 7},   {"eight", 8},
      {"octal", 8}, {"nine", 9},   {"ten", 10}, {"twelve", 12}, {"sixteen", 16}};
  for (const auto& [w, n] : WORDS) {
    if (w == word) return n;
  }
  return std::nullopt;
}

bool is_count_word(std::string_view word) {
  return count_word_value(word).has_value();
}

// ---- units ----

std::span<const UnitScale> unit_scales(std::string_view word) {
  if (word.empty()) return {};
  const bool big_m = word.front() == 'M';
  const std::string lower = lower_text(word);
  // Only these look at the word as written: a capital M is mega.
  if (lower == "mohm" || lower == "mohms" || lower == "m\xCF\x89") {
    return big_m ? Readings(MEGOHM) : Readings(MILLIOHM);
  }
  if (lower == "m") return big_m ? Readings(PREFIX_BIG_M) : Readings(PREFIX_M);
  const auto& table = unit_table();
  const auto found = table.find(lower);
  return found == table.end() ? Readings{} : found->second;
}

std::vector<UnitScale> infix_unit_scales(char letter, std::string_view tail) {
  Readings readings;
  switch (letter) {
    case 'A':
      readings = AMP;
      break;
    case 'K':
    case 'k':
      readings = KILOHM;
      break;
    case 'M':
      readings = MEGOHM;
      break;
    case 'R':
    case 'r':
      readings = OHM;
      break;
    case 'V':
    case 'v':
      readings = VOLT;
      break;
    case 'W':
      readings = WATT;
      break;
    case 'n':
      readings = PREFIX_N;
      break;
    case 'p':
      readings = PICOFARAD;
      break;
    case 'u':
      readings = PREFIX_U;
      break;
    default:
      return {};
  }
  std::vector<UnitScale> out;
  const Readings tail_readings = tail.empty() ? Readings{} : unit_scales(tail);
  const std::vector<Dimension> narrow = unit_readings_at_scale_one(
      std::vector<UnitScale>(tail_readings.begin(), tail_readings.end()));
  for (const UnitScale& r : readings) {
    if (!tail.empty() && std::find(narrow.begin(), narrow.end(), r.dimension) == narrow.end()) {
      continue;
    }
    out.push_back(r);
  }
  return out;
}

std::vector<Measure> parse_measures(std::string_view word) {
  static constexpr std::string_view LEAD[] = {"<",
                                              ">",
                                              "+",
                                              "~",
                                              PLUS_MINUS,
                                              "\xE2\x89\x88",   // ≈
                                              "\xE2\x89\xA4",   // ≤
                                              "\xE2\x89\xA5"};  // ≥
  std::string_view s = skip_leading(word, LEAD);
  std::vector<Measure> out;

  // "dual-channel", "ten-pos": the count form decides alone.
  if (const std::size_t dash = s.find('-'); dash != std::string_view::npos && dash > 0) {
    if (const auto n = count_word_value(lower_text(s.substr(0, dash)))) {
      for (const UnitScale& r : unit_scales(s.substr(dash + 1))) {
        if (is_count_dimension(r.dimension)) out.push_back({*n, r.dimension});
      }
      return out;
    }
  }
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);

  std::size_t run = 0;
  while (run < s.size() && (is_ascii_digit(s[run]) || s[run] == '.')) ++run;
  const std::string_view number_text = s.substr(0, run);
  const std::optional<double> number = read_decimal(number_text);
  const std::string_view rest = s.substr(run);
  if (!number || !std::isfinite(*number) || rest.empty()) return out;

  const kv_model::Utf8Char c = kv_model::decode_utf8(rest, 0);
  std::size_t digits = 0;
  while (c.size + digits < rest.size() && is_ascii_digit(rest[c.size + digits])) ++digits;
  const bool has_point = number_text.find('.') != std::string_view::npos;

  if (has_point || digits == 0) {
    std::string_view unit = rest;
    if (unit.front() == '_' || unit.front() == '-') unit.remove_prefix(1);
    const Readings readings = unit_scales(unit);
    for (const ValueCandidate& c :
         value_candidates(*number, std::vector<UnitScale>(readings.begin(), readings.end()))) {
      out.push_back({c.number * c.scale, c.dimension});
    }
  } else if (digits <= 2 && c.size == 1) {
    // "4k7": the letter stands for the point.
    std::string text(number_text);
    text += '.';
    text.append(rest.substr(1, digits));
    const std::optional<double> value = read_decimal(text);
    if (!value || !std::isfinite(*value)) return out;
    for (const UnitScale& r : infix_unit_scales(rest.front(), rest.substr(1 + digits))) {
      out.push_back({*value * r.scale, r.dimension});
    }
  }
  if (negative) {
    std::erase_if(out, [](const Measure& m) { return m.dimension != D::Voltage; });
    for (Measure& m : out) m.value = -m.value;
  }
  return out;
}

LeadingNumber parse_leading_number(std::string_view text) {
  static constexpr std::string_view LEAD[] = {"+", PLUS_MINUS};
  text = skip_leading(text, LEAD);
  std::size_t run = 0;
  while (run < text.size() &&
         ((run == 0 && text[run] == '-') || text[run] == '.' || is_ascii_digit(text[run]))) {
    ++run;
  }
  LeadingNumber out;
  if (run > 0) out.number = parse_number_term(text.substr(0, run));
  out.rest = text.substr(run);
  return out;
}

std::vector<Dimension> unit_readings_at_scale_one(std::vector<UnitScale> readings) {
  std::vector<Dimension> out;
  out.reserve(4);
  for (const UnitScale& r : readings) {
    if (r.scale == 1.0) out.push_back(r.dimension);
  }
  return out;
}

std::vector<ValueCandidate> value_candidates(double number, std::vector<UnitScale> readings) {
  std::vector<ValueCandidate> out;
  out.reserve(readings.size());
  for (const UnitScale& r : readings) out.push_back({number, r.dimension, r.scale});
  return out;
}

std::vector<std::optional<double>> slash_values(std::string_view term) {
  std::vector<std::optional<double>> out;
  out.reserve(4);
  for (std::size_t from = 0;;) {
    const std::size_t slash = term.find('/', from);
    out.push_back(parse_number_term(term.substr(from, slash - from)));
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return out;
}

std::vector<std::string> search_words(std::string_view text) {
  std::vector<std::string> out;
  out.reserve(4);
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t at = 0; at <= text.size();) {
    const bool end = at == text.size();
    kv_model::Utf8Char ch{U' ', 1};
    if (!end) ch = kv_model::decode_utf8(text, at);
    const bool space = end || kv_model::is_white_space(ch.code);
    if (space && in_word) {
      out.push_back(
          keep_lower_alphanumerics(normalize_search_text(text.substr(start, at - start))));
      in_word = false;
    } else if (!space && !in_word) {
      start = at;
      in_word = true;
    }
    at += ch.size;
  }
  return out;
}

std::vector<MeasureRange> text_ranges(std::string_view text) {
  const std::string normal = normalize_search_text(text);
  const std::vector<std::string_view> words = split_text_words(normal);
  std::vector<MeasureRange> out;
  static constexpr std::string_view SIGNS[] = {"+", PLUS_MINUS};
  for (std::size_t i = 0; i < words.size();) {
    const std::string_view w = words[i];
    const bool has_next = i + 1 < words.size();

    // "3.3-5V", "4.5-28 V".
    const std::string_view s = skip_leading(w, SIGNS);
    if (const std::size_t dash = s.size() > 1 ? s.find('-', 1) : std::string_view::npos;
        dash != std::string_view::npos) {
      if (const auto lo = parse_number_term(s.substr(0, dash))) {
        const LeadingNumber hi = parse_leading_number(s.substr(dash + 1));
        if (hi.number) {
          if (!hi.rest.empty()) {
            append_scaled(out, *lo, *hi.number, unit_scales(hi.rest));
            i += 1;
            continue;
          }
          if (has_next && append_scaled(out, *lo, *hi.number, unit_scales(words[i + 1]))) {
            i += 2;
            continue;
          }
        }
      }
    }

    // "3.3/5 V".
    if (w.find('/') != std::string_view::npos && has_next) {
      const std::vector<std::optional<double>> values = slash_values(w);
      const bool all = std::all_of(values.begin(), values.end(),
                                   [](const std::optional<double>& v) { return v.has_value(); });
      const Readings readings = unit_scales(words[i + 1]);
      if (all && values.size() >= 2 && !readings.empty()) {
        for (const std::optional<double>& p : values) append_scaled(out, *p, *p, readings);
        i += 2;
        continue;
      }
    }

    // One word that states its values.
    if (const std::vector<Measure> m = parse_measures(w); !m.empty()) {
      for (const Measure& x : m) out.push_back({x.value, x.value, x.dimension});
      i += 1;
      continue;
    }

    // "8 pins", "dual channel", "3 to 5 V".
    std::optional<double> x = parse_number_term(w);
    const bool plain = x.has_value();
    if (!x) x = count_word_value(lower_text(w));
    if (!x) {
      i += 1;
      continue;
    }
    if (has_next) {
      bool any = false;
      for (const UnitScale& r : unit_scales(words[i + 1])) {
        if (plain || is_count_dimension(r.dimension)) {
          out.push_back({*x * r.scale, *x * r.scale, r.dimension});
          any = true;
        }
      }
      if (any) {
        i += 2;
        continue;
      }
      const std::string_view to = words[i + 1];
      if (plain && to.size() == 2 && (to[0] == 't' || to[0] == 'T') &&
          (to[1] == 'o' || to[1] == 'O') && i + 2 < words.size()) {
        const LeadingNumber hi = parse_leading_number(words[i + 2]);
        if (hi.number) {
          const bool own_unit = !hi.rest.empty();
          if (!own_unit && i + 3 >= words.size()) {
            i += 1;
            continue;
          }
          const std::string_view unit = own_unit ? hi.rest : words[i + 3];
          if (append_scaled(out, *x, *hi.number, unit_scales(unit))) {
            i += own_unit ? 3 : 4;
            continue;
          }
        }
      }
    }
    i += 1;
  }
  return out;
}

}  // namespace kv_library
