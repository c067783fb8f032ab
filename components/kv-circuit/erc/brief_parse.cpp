#include "kv-circuit/erc/brief_parse.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-library/interface.hpp"
#include "kv-library/library.hpp"
#include "kv-library/part.hpp"
#include "kv-library/search/text.hpp"
#include "kv-model/text.hpp"

namespace kv_circuit {

namespace {

using Words = std::span<const std::string>;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ends_with_any(std::string_view s, std::string_view chars) {
  return !s.empty() && chars.find(s.back()) != std::string_view::npos;
}
bool ends_clause(std::string_view token) {
  return ends_with_any(token, ",.;");
}
bool is_one_of(std::string_view w, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), w) != list.end();
}
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}
bool one_or_two_digits(std::string_view s) {
  return (s.size() == 1 || s.size() == 2) && all_digits(s);
}
std::string_view at(Words list, std::size_t i) {
  return i < list.size() ? std::string_view(list[i]) : std::string_view{};
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string normalise(std::string_view text) {
  std::string s = replace_all(text, "\u2212", "-");
  s = replace_all(s, "\u2013", " to ");
  s = replace_all(s, "\u2014", " to ");
  s = replace_all(s, "\u2026", " to ");
  s = replace_all(s, "..", " to ");
  s = replace_all(s, "\u00b5", "u");
  s = replace_all(s, "\u03bc", "u");
  s = replace_all(s, "\u00b0", " deg");
  s = replace_all(s, "\u00ba", " deg");
  s = replace_all(s, "I\u00b2C", "I2C");
  s = replace_all(s, "i\u00b2c", "i2c");
  return s;
}

std::vector<std::string> tokenise(std::string_view text) {
  std::vector<std::string> tokens;
  std::string buf;
  bool number = false;
  auto emit = [&] {
    if (!buf.empty()) tokens.push_back(std::move(buf));
    buf.clear();
    number = false;
  };
  for (std::size_t i = 0; i < text.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, i);
    if (kv_model::is_white_space(ch.code)) {
      emit();
      i += ch.size;
      continue;
    }
    const char c = text[i];
    if (buf.empty()) {
      const bool next_digit = i + 1 < text.size() && is_digit(text[i + 1]);
      number = is_digit(c) || ((c == '-' || c == '+') && next_digit);
    } else if (number && !(is_digit(c) || c == '.')) {
      emit();
      if (c == '-') {
        tokens.emplace_back("to");
        i += ch.size;
        continue;
      }
      number = false;
    }
    buf.append(text.substr(i, ch.size));
    i += ch.size;
  }
  emit();
  return tokens;
}

std::string_view strip_trailing(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// Clause text: its words joined with single blanks.
std::string clause_text(Words words, std::pair<std::size_t, std::size_t> clause) {
  std::string out;
  for (std::size_t i = clause.first; i < clause.second && i < words.size(); ++i) {
    if (i > clause.first) out += ' ';
    out += words[i];
  }
  return out;
}

bool has_supply_word(std::string_view text) {
  for (std::string_view w : {"input", "supply", "powered", "power from", "runs from", "run from",
                             "runs on", "adapter", "barrel", "battery"}) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  for (std::string_view w : {"vin", "v in", "jack"}) {
    if (contains_word(text, w)) return true;
  }
  return false;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool can_fd_negated(std::string_view lower, std::size_t at_) {
  std::string_view before = lower.substr(0, at_);
  while (!before.empty()) {
    std::size_t last = 0;
    // Step back over one trailing white-space character.
    std::size_t p = before.size() - 1;
    while (p > 0 && (static_cast<unsigned char>(before[p]) & 0xC0) == 0x80) --p;
    const kv_model::Utf8Char ch = kv_model::decode_utf8(before, p);
    if (!kv_model::is_white_space(ch.code)) break;
    last = p;
    before = before.substr(0, last);
  }
  for (std::string_view w : {"not", "no", "without", "non", "non-", "instead of", "rather than"}) {
    if (before.size() < w.size() || before.substr(before.size() - w.size()) != w) continue;
    const std::size_t start = before.size() - w.size();
    if (start == 0) return true;
    std::size_t p = start - 1;
    while (p > 0 && (static_cast<unsigned char>(before[p]) & 0xC0) == 0x80) --p;
    if (!is_alphanumeric_char(kv_model::decode_utf8(before, p).code)) return true;
  }
  return false;
}

BusKind item_bus(const BriefText& t) {
  for (std::string_view form : {"can fd", "can-fd", "canfd"}) {
    for (std::size_t p = t.lower.find(form); p != std::string::npos;
         p = t.lower.find(form, p + 1)) {
      if (!can_fd_negated(t.lower, p)) return BusKind::can_fd;
    }
  }
  if (contains_word(t.orig, "CAN") || contains_word(t.orig, "CANH") ||
      contains_word(t.orig, "CANL"))
    return BusKind::can;
  for (std::string_view w : {"rs-485", "rs485", "rs-422", "rs422"}) {
    if (contains(t.lower, w)) return BusKind::rs485;
  }
  if (contains_word(t.lower, "uart") || contains_word(t.lower, "serial")) return BusKind::uart;
  if (contains_word(t.lower, "spi") || contains_word(t.lower, "qspi")) return BusKind::spi;
  if (contains_word(t.lower, "i2c") || contains_word(t.lower, "iic")) return BusKind::i2c;
  if (contains_word(t.lower, "usb") || contains(t.lower, "usb-c")) return BusKind::usb;
  return BusKind::none;
}

std::vector<BriefQuantity> read_quantities(const std::vector<std::string>& tokens, bool celsius) {
  std::vector<BriefQuantity> out;
  const Words tk(tokens);
  auto number_at = [&](std::size_t i) -> std::optional<double> {
    if (i >= tokens.size()) return std::nullopt;
    return read_brief_number(strip_trailing(tokens[i], '.'));
  };
  std::size_t i = 0;
  while (i < tokens.size()) {
    const auto first = number_at(i);
    if (!first) {
      ++i;
      continue;
    }
    const UnitReading u1 = read_unit_word(at(tk, i + 1), celsius);
    const bool has1 = i + 1 < tokens.size() && u1.unit != UnitKind::none;
    const std::size_t j = has1 ? i + 2 : i + 1;
    const std::string joiner = ascii_lower(at(tk, j));
    const auto second = (j < tokens.size() && (joiner == "-" || joiner == "to" || joiner == "and"))
                            ? number_at(j + 1)
                            : std::nullopt;
    if (second) {
      const UnitReading u2 = read_unit_word(at(tk, j + 2), celsius);
      const bool has2 = j + 2 < tokens.size() && u2.unit != UnitKind::none;
      if (!has1 && !has2) {
        i = j + 2;
        continue;
      }
      const double a = *first * (has1 ? u1.factor : u2.factor);
      const double b = *second * (has2 ? u2.factor : u1.factor);
      BriefQuantity q;
      q.min = std::min(a, b);
      q.max = std::max(a, b);
      q.first = i;
      q.end = has2 ? j + 3 : j + 2;
      q.unit = has2 ? u2.unit : u1.unit;
      out.push_back(q);
      i = std::max(q.end, i + 1);
      continue;
    }
    if (has1) {
      const double v = *first * u1.factor;
      out.push_back(BriefQuantity{v, v, i, j, u1.unit});
      i = j;
      continue;
    }
    ++i;
  }
  return out;
}

template <class T>
void add_unique(std::vector<Claim>& claims, T claim) {
  const Claim c(std::move(claim));
  if (std::find(claims.begin(), claims.end(), c) == claims.end()) claims.push_back(c);
}

bool is_bus_allowed_for_rate(BusKind b) {
  return b == BusKind::can || b == BusKind::can_fd || b == BusKind::rs485 || b == BusKind::uart ||
         b == BusKind::spi || b == BusKind::i2c;
}

void bit_rates(const BriefText& t, std::vector<Claim>& claims) {
  const Words words(t.words);
  for (const BriefQuantity& q : t.quantities) {
    if (q.unit == UnitKind::bit_rate) {
      if (is_bus_allowed_for_rate(t.bus)) claims.push_back(claims::BitRate{q.max, t.bus});
    } else if (q.unit == UnitKind::frequency && (t.bus == BusKind::spi || t.bus == BusKind::i2c)) {
      const std::string_view after = at(words, q.end);
      bool crystal = false;
      for (std::string_view w : {"crystal", "xtal", "oscillator", "resonator", "osc"}) {
        if (after.starts_with(w)) crystal = true;
      }
      if (crystal) continue;
      const std::size_t from = q.first >= 6 ? q.first - 6 : 0;
      const std::size_t to = std::min(q.end + 6, t.words.size());
      for (std::size_t k = from; k < to; ++k) {
        if (is_one_of(t.words[k], {"qspi", "spi", "i2c", "iic", "sck", "scl"})) {
          claims.push_back(claims::BitRate{q.max, t.bus});
          break;
        }
      }
    }
  }
}

void input_voltage(const BriefText& t, std::vector<Claim>& claims) {
  if (!has_supply_word(t.lower)) return;
  for (std::string_view w : {"output", "logic", "i/o", "level", "rail", "transceiver"}) {
    if (contains(t.lower, w)) return;
  }
  const Words words(t.words), tokens(t.tokens);
  const BriefQuantity* chosen = nullptr;
  for (const BriefQuantity& q : t.quantities) {
    if (q.unit != UnitKind::volts) continue;
    if (!chosen) chosen = &q;
    if (has_supply_word(clause_text(words, clause_bounds(tokens, q.first)))) {
      chosen = &q;
      break;
    }
  }
  if (!chosen) return;
  const auto clause = clause_bounds(tokens, chosen->first);
  bool any_usb = false, usb = false, other = false;
  for (std::size_t k = clause.first; k < clause.second; ++k) {
    if (classify_usb_word(words, k)) {
      any_usb = true;
      if (!mention_is_negated_or_data_only(words, tokens, k)) usb = true;
    } else if (is_battery_word(words, k) ||
               is_one_of(words[k], {"dc", "jack", "wall", "bench", "screw", "barrel", "adapter",
                                    "terminal"})) {
      other = true;
    }
  }
  if (!any_usb) {
    usb = false;
    if (!other) {
      for (std::size_t k = 0; k < words.size(); ++k) {
        if (classify_usb_word(words, k) && !mention_is_negated_or_data_only(words, tokens, k)) {
          usb = true;
          break;
        }
      }
    }
  }
  claims.push_back(claims::InputVoltage{chosen->min, chosen->max, usb});
}

void power_source(const BriefText& t, std::vector<Claim>& claims) {
  bool trigger = false;
  for (std::string_view w : {"power", "supply", "runs on", "run on", "charg"}) {
    if (contains(t.lower, w)) trigger = true;
  }
  if (!trigger) return;
  const Words words(t.words), tokens(t.tokens);
  std::array<bool, 4> seen{};
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (mention_is_negated_or_data_only(words, tokens, k)) continue;
    if (const auto usb = classify_usb_word(words, k)) {
      seen[static_cast<std::size_t>(*usb)] = true;
    } else if (is_battery_word(words, k)) {
      seen[3] = true;
    }
  }
  for (std::size_t s = 0; s < 4; ++s) {
    if (seen[s]) {
      claims.push_back(claims::PowerSource{static_cast<PowerSourceKind>(s)});
      return;
    }
  }
}

void load_current(const BriefText& t, std::vector<Claim>& claims) {
  const BriefQuantity* current = nullptr;
  for (const BriefQuantity& q : t.quantities) {
    if (q.unit == UnitKind::amperes) {
      current = &q;
      break;
    }
  }
  for (std::string_view w : {"led", "strip", "neopixel", "ws2812"}) {
    if (contains(t.lower, w)) {
      if (current) claims.push_back(claims::LoadCurrent{{LoadKind::led_strip, 0}, current->max});
      return;
    }
  }
  if (contains(t.lower, "motor")) {
    if (current) claims.push_back(claims::LoadCurrent{{LoadKind::motor, 0}, current->max});
    return;
  }
  if (!current) return;
  for (const BriefQuantity& v : t.quantities) {
    if (v.unit != UnitKind::volts || v.min != v.max) continue;
    const BriefQuantity& earlier = v.first <= current->first ? v : *current;
    const BriefQuantity& later = v.first <= current->first ? *current : v;
    bool broken = false;
    for (std::size_t k = earlier.first; k < later.first && k < t.tokens.size(); ++k) {
      if (ends_with_any(t.tokens[k], ".:;")) broken = true;
    }
    if (broken || later.first >= earlier.end + 2) continue;
    claims.push_back(claims::LoadCurrent{{LoadKind::rail, v.min}, current->max});
    return;
  }
}

void temperature(const BriefText& t, std::vector<Claim>& claims) {
  for (const BriefQuantity& q : t.quantities) {
    if (q.unit == UnitKind::temperature && q.max > q.min) {
      claims.push_back(claims::OperatingTemperature{q.min, q.max});
      return;
    }
  }
  if (!contains(t.lower, "temperature") && !contains(t.lower, "grade")) return;
  struct Grade {
    std::string_view word;
    double min, max;
  };
  for (const Grade& g : {Grade{"industrial", -40, 85}, Grade{"commercial", 0, 70},
                         Grade{"automotive", -40, 125}, Grade{"extended", -40, 105}}) {
    if (contains(t.lower, g.word)) {
      claims.push_back(claims::OperatingTemperature{g.min, g.max});
      return;
    }
  }
}

void protection(const BriefText& t, std::vector<Claim>& claims) {
  if (t.bus != BusKind::can && t.bus != BusKind::can_fd && t.bus != BusKind::rs485 &&
      t.bus != BusKind::usb)
    return;
  if (contains(t.lower, "esd") || contains_word(t.lower, "tvs")) {
    claims.push_back(claims::BusEsd{t.bus});
  }
  if (t.bus != BusKind::usb && contains(t.lower, "terminat")) {
    bool switchable = false;
    for (std::string_view w : {"jumper", "switch", "selectable", "optional"}) {
      if (contains(t.lower, w)) switchable = true;
    }
    claims.push_back(claims::BusTermination{switchable, t.bus});
  }
}

constexpr std::array<std::string_view, 7> LED_COLOURS = {"red",   "orange", "amber", "yellow",
                                                         "green", "blue",   "white"};

void led_colours_of_item(const BriefText& t, std::vector<Claim>& claims) {
  const Words words(t.words), tokens(t.tokens);
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (words[k] != "led" && words[k] != "leds") continue;
    for (std::size_t m = k >= 3 ? k - 3 : 0; m < k; ++m) {
      for (std::string_view colour : LED_COLOURS) {
        if (words[m] == colour && !mention_is_negated_or_data_only(words, tokens, m)) {
          add_unique(claims, claims::LedColour{colour});
        }
      }
    }
  }
}

// ---- connectors ----

bool is_connector_noun(std::string_view w) {
  return is_one_of(
      w, {"port", "ports", "plug", "plugs", "jack", "cable", "socket", "sockets", "header",
          "headers", "connector", "connectors", "receptacle", "receptacles"});
}
std::string_view jst_series(std::string_view w) {
  for (std::string_view s : {"ph", "gh", "sh", "xh"}) {
    if (w == s) return s;
  }
  return {};
}
bool noun_within_three(Words words, std::size_t after) {
  for (std::size_t m = after + 1; m <= after + 3 && m < words.size(); ++m) {
    if (is_connector_noun(words[m])) return true;
  }
  return false;
}

struct PatternHit {
  ConnectorKind kind;
  std::size_t advance = 1;
};

std::optional<PatternHit> connector_pattern(Words words, std::size_t k) {
  using K = ConnectorKind;
  const std::string_view w = words[k];
  const std::string_view next = at(words, k + 1);
  if (w == "screw" && next.starts_with("terminal")) return PatternHit{{K::screw_terminal, {}}, 2};
  if (w == "terminal" && next.starts_with("block")) return PatternHit{{K::screw_terminal, {}}, 2};
  if (w.starts_with("screw-terminal") || w.starts_with("terminal-block"))
    return PatternHit{{K::screw_terminal, {}}, 1};
  if (is_one_of(w, {"d-sub", "dsub", "db-9", "de-9", "db9", "de9"}))
    return PatternHit{{K::dsub, {}}, 1};
  if (w == "jst" && !jst_series(next).empty() && noun_within_three(words, k + 1))
    return PatternHit{{K::jst, jst_series(next)}, 2};
  if (w.starts_with("jst-") && !jst_series(w.substr(4)).empty() && noun_within_three(words, k))
    return PatternHit{{K::jst, jst_series(w.substr(4))}, 1};
  if (w == "qwiic" && noun_within_three(words, k)) return PatternHit{{K::qwiic, {}}, 1};
  if (w == "stemma" && next == "qt" && noun_within_three(words, k + 1))
    return PatternHit{{K::qwiic, {}}, 2};
  if (w == "header" || w == "headers") return PatternHit{{K::pin_header, {}}, 1};
  if (w == "barrel" && is_one_of(next, {"jack", "plug", "connector"}))
    return PatternHit{{K::barrel_jack, {}}, 2};
  if ((w == "power" || w == "dc") && next == "jack") return PatternHit{{K::barrel_jack, {}}, 2};
  if (is_one_of(w, {"rj45", "rj-45", "8p8c"})) return PatternHit{{K::rj45, {}}, 1};
  return std::nullopt;
}

std::optional<std::uint64_t> read_count(std::string_view w) {
  if (!w.empty() && w.front() == '+') w.remove_prefix(1);
  if (w.empty() || !all_digits(w)) return std::nullopt;
  std::uint64_t v = 0;
  const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
  if (r.ec != std::errc() || r.ptr != w.data() + w.size()) return std::nullopt;
  return v;
}

void connectors(const BriefText& t, std::vector<Claim>& claims) {
  const Words words(t.words), tokens(t.tokens);
  std::size_t k = 0;
  while (k < words.size()) {
    const auto hit = connector_pattern(words, k);
    if (!hit) {
      ++k;
      continue;
    }
    if (!mention_is_negated_or_data_only(words, tokens, k)) {
      claims::Connector c;
      c.kind = hit->kind;
      for (std::size_t d = 1; d <= 4 && d <= k && !c.pins; ++d) {
        const std::size_t m = k - d;
        if (!is_one_of(words[m], {"pin", "pins", "way", "pole", "position"}) || m == 0) continue;
        std::size_t count_at = m - 1;
        if (words[m - 1] == "to") {
          if (m < 2) continue;
          count_at = m - 2;
        }
        c.pins = read_count(words[count_at]);
      }
      for (std::size_t d = 1; d <= 3 && d <= k && !c.pitch_mm; ++d) {
        const std::size_t m = k - d;
        if (m == 0) continue;
        const bool mm = words[m] == "mm";
        const bool inch = words[m] == "in" || words[m] == "inch";
        if (!mm && !inch) continue;
        const auto n = read_brief_number(words[m - 1]);
        if (!n) continue;
        c.pitch_mm = mm ? *n : std::round(*n * 25.4 * 100.0) / 100.0;
      }
      if (t.bus == BusKind::can || t.bus == BusKind::can_fd || t.bus == BusKind::rs485)
        c.bus = t.bus;
      add_unique(claims, std::move(c));
    }
    k += hit->advance;
  }
}

// ---- parts, addresses, buses and pins ----

bool is_cut_char(char32_t c) {
  return kv_model::is_white_space(c) || c == '(' || c == ')' || c == ',' || c == ':' || c == ';';
}

std::vector<std::string> mention_parts(const BriefText& t, const BriefPartIndex& index) {
  std::vector<std::string> mentioned;
  std::size_t start = 0;
  auto piece_done = [&](std::size_t end) {
    const std::string_view piece =
        trim_to_alphanumeric(std::string_view(t.orig).substr(start, end - start));
    if (piece.size() < 5) return;
    if (!std::any_of(piece.begin(), piece.end(), is_digit)) return;
    if (!std::any_of(piece.begin(), piece.end(), is_ascii_alpha)) return;
    if (std::find(mentioned.begin(), mentioned.end(), piece) != mentioned.end()) return;
    if (index.any_begins_with(ascii_lower(piece))) mentioned.emplace_back(piece);
  };
  for (std::size_t i = 0; i < t.orig.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(t.orig, i);
    if (is_cut_char(ch.code)) {
      piece_done(i);
      start = i + ch.size;
    }
    i += ch.size;
  }
  piece_done(t.orig.size());
  return mentioned;
}

bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The character that ends just before byte `at`.
std::optional<char32_t> char_before(std::string_view text, std::size_t at_) {
  if (at_ == 0) return std::nullopt;
  std::size_t p = at_ - 1;
  while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
  return kv_model::decode_utf8(text, p).code;
}

std::string strip_list_separators(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, i);
    if (!kv_model::is_white_space(ch.code) && ch.code != ',' && ch.code != '/')
      out.append(text.substr(i, ch.size));
    i += ch.size;
  }
  return out;
}

std::string_view last_word_before(std::string_view text) {
  // Pieces end at white space and "(".
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, i);
    if (kv_model::is_white_space(ch.code) || ch.code == '(') {
      pieces.emplace_back(start, i);
      start = i + ch.size;
    }
    i += ch.size;
  }
  pieces.emplace_back(start, text.size());
  auto last = pieces.back();
  if (last.first == last.second && pieces.size() > 1) last = pieces[pieces.size() - 2];
  return text.substr(last.first, last.second - last.first);
}

struct AddressPair {
  std::string part;
  std::uint8_t address;
  friend bool operator==(const AddressPair&, const AddressPair&) = default;
};

void addresses(const BriefText& t, const std::vector<std::string>& mentioned,
               std::vector<Claim>& claims) {
  std::vector<AddressPair> pairs;
  std::optional<std::string> remembered;
  std::size_t last_end = 0;
  const std::string_view lower(t.lower), orig(t.orig);
  for (std::size_t p = lower.find("0x"); p != std::string_view::npos; p = lower.find("0x", p + 1)) {
    if (const auto before = char_before(lower, p); before && is_alphanumeric_char(*before))
      continue;
    std::size_t e = p + 2;
    while (e < lower.size() && e < p + 5 && is_hex(lower[e])) ++e;
    const std::size_t digits = e - (p + 2);
    if (digits < 1 || digits > 2) continue;
    if (e < lower.size() && is_alphanumeric_char(kv_model::decode_utf8(lower, e).code)) continue;
    unsigned value = 0;
    std::from_chars(lower.data() + p + 2, lower.data() + e, value, 16);
    if (value >= 0x80) continue;
    std::optional<std::string> part;
    if (remembered && last_end <= p) {
      const std::string between = strip_list_separators(lower.substr(last_end, p - last_end));
      if (between.empty() || between == "or" || between == "and") part = remembered;
    }
    if (!part) {
      const std::string word =
          ascii_lower(strip_trailing(last_word_before(orig.substr(0, p)), ':'));
      if (!is_one_of(word, {"@", "at", "addr", "address"})) continue;
      std::size_t start = 0;
      for (std::string_view stop : {". ", "; "}) {
        const std::size_t s = orig.substr(0, p).rfind(stop);
        if (s != std::string_view::npos) start = std::max(start, s + 1);
      }
      if (remembered) start = std::max(start, last_end);
      const std::string_view window = orig.substr(start, p - start);
      std::optional<std::size_t> best_at;
      for (const std::string& name : mentioned) {
        const std::size_t f = window.rfind(name);
        if (f == std::string_view::npos) continue;
        if (!best_at || f >= *best_at) {
          best_at = f;
          part = name;
        }
      }
      if (!part) {
        remembered.reset();
        continue;
      }
    }
    const AddressPair pair{*part, static_cast<std::uint8_t>(value)};
    if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
    remembered = *part;
    last_end = e;
  }
  for (AddressPair& a : pairs) claims.push_back(claims::I2cAddress{std::move(a.part), a.address});
}

bool is_possessive_filler(std::string_view w) {
  return w == "the" || w == "its" || w.ends_with("'s") || w.ends_with("\u2019s");
}

void parts_on_bus(const BriefText& t, const std::vector<std::string>& mentioned,
                  std::vector<Claim>& claims) {
  if (mentioned.empty()) return;
  const Words words(t.words), tokens(t.tokens);
  std::vector<claims::PartOnBus> triples;
  for (std::size_t k = 1; k < words.size(); ++k) {
    const std::string_view w = words[k];
    const bool numbered = !w.empty() && is_digit(w.back());
    if (!numbered && !is_one_of(w, {"twai", "fspi", "hspi", "vspi"})) continue;
    const BusKind bus = classify_bus_word(tokens[k], w);
    if (bus == BusKind::none) continue;
    std::size_t p = k;
    for (int n = 0; n < 2 && p > 0 && is_possessive_filler(words[p - 1]); ++n) --p;
    if (p < 2 || !is_one_of(words[p - 1], {"on", "to", "via", "over", "using", "through"}))
      continue;
    std::optional<std::string> part;
    for (std::size_t d = 2; d <= 6 && d <= p && !part; ++d) {
      const std::size_t m = p - d;
      if (ends_with_any(tokens[m], ",.:;")) break;
      for (const std::string& name : mentioned) {
        if (words[m] == ascii_lower(name)) {
          part = name;
          break;
        }
      }
    }
    if (!part) continue;
    claims::PartOnBus c{*part, ascii_upper(w), bus};
    if (std::find(triples.begin(), triples.end(), c) == triples.end()) triples.push_back(c);
  }
  for (auto& c : triples) claims.push_back(std::move(c));
}

std::optional<PinRoleKind> role_word(std::string_view w) {
  using R = PinRoleKind;
  if (is_one_of(w, {"led", "leds"})) return R::led;
  if (is_one_of(w, {"button", "switch", "pushbutton"})) return R::button;
  if (is_one_of(w, {"stb", "stby", "silent", "standby"})) return R::standby;
  if (is_one_of(w, {"en", "enable"})) return R::enable;
  if (is_one_of(w, {"rst", "nrst", "reset"})) return R::reset;
  if (is_one_of(w, {"int", "irq", "interrupt"})) return R::interrupt;
  return std::nullopt;
}

std::vector<std::string_view> slash_pieces(std::string_view w) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t s = w.find('/', start);
    if (s == std::string_view::npos) break;
    out.push_back(w.substr(start, s - start));
    start = s + 1;
  }
  out.push_back(w.substr(start));
  return out;
}

bool is_pin_list(std::string_view w) {
  const auto pieces = slash_pieces(w);
  return std::all_of(pieces.begin(), pieces.end(), is_pin_name_word);
}

std::string trim_suffix_repeated(std::string w, std::string_view suffix) {
  while (w.size() >= suffix.size() && std::string_view(w).ends_with(suffix))
    w.resize(w.size() - suffix.size());
  return w;
}

void pin_roles_and_bus_pins(const BriefText& t, std::vector<Claim>& claims) {
  const Words words(t.words), tokens(t.tokens);
  std::vector<std::string> role_pins;
  for (std::size_t k = 1; k < words.size(); ++k) {
    if (!is_one_of(words[k - 1], {"on", "to", "at", "via"}) || !is_pin_name_word(words[k]))
      continue;
    const std::size_t start = clause_bounds(tokens, k).first;
    for (std::size_t m = k; m-- > start && k - m <= 7;) {
      if (const auto role = role_word(words[m])) {
        add_unique(claims, claims::PinRole{ascii_upper(words[k]), *role});
        break;
      }
    }
  }
  for (const Claim& c : claims) {
    if (const auto* r = std::get_if<claims::PinRole>(&c)) role_pins.push_back(r->pin);
  }

  std::vector<claims::BusPins> groups;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const auto pieces = slash_pieces(words[k]);
    if (!std::all_of(pieces.begin(), pieces.end(), is_pin_name_word)) continue;
    std::optional<SignalWord> signal;
    const std::string_view tok = tokens[k];
    const std::string_view next = at(tokens, k + 1);
    std::string_view next_trim = next;
    while (!next_trim.empty() && ends_with_any(next_trim, ",.;")) next_trim.remove_suffix(1);
    if (pieces.size() == 1 && next.starts_with("(") && next_trim.ends_with(")") &&
        !ends_with_any(tok, ",.;:") && signal_word(tokens, k + 1)) {
      signal = signal_word(tokens, k + 1);
    } else if (k >= 2 &&
               is_one_of(ascii_lower(tokens[k - 1]), {"=", "on", "to", "at", "is", "via"}) &&
               !ends_clause(tokens[k - 2])) {
      signal = signal_word(tokens, k - 2);
    } else if (k >= 1 && !ends_clause(tokens[k - 1]) &&
               (tok.starts_with("(") || std::string_view(tokens[k - 1]).ends_with("=") ||
                std::string_view(tokens[k - 1]).ends_with(":"))) {
      signal = signal_word(tokens, k - 1);
    }
    BusKind bus = BusKind::none;
    if (signal && (signal->bus == BusKind::spi || signal->bus == BusKind::i2c ||
                   signal->bus == BusKind::usb)) {
      bus = signal->bus;
    } else {
      for (std::size_t m = k; m-- > 0;) {
        if (ends_with_any(tokens[m], ".;")) break;
        const std::string word =
            trim_suffix_repeated(trim_suffix_repeated(words[m], "'s"), "\u2019s");
        const BusKind b = classify_bus_word(tokens[m], word);
        if (b != BusKind::none) {
          bus = (b == BusKind::can && t.bus == BusKind::can_fd) ? BusKind::can_fd : b;
          break;
        }
        if (word.empty() || is_pin_list(word) || bus_signal_kind(tokens[m]) ||
            is_one_of(word,
                      {"or",      "on",        "to",         "at",         "is",         "fd",
                       "and",     "via",       "the",        "its",        "pin",        "are",
                       "bus",     "uses",      "pins",       "line",       "using",      "lines",
                       "through", "interface", "controller", "peripheral", "transceiver"}))
          continue;
        break;
      }
      if (bus == BusKind::none && signal && signal->bus == BusKind::none) {
        bus = (t.bus == BusKind::can || t.bus == BusKind::can_fd || t.bus == BusKind::rs485)
                  ? t.bus
                  : BusKind::uart;
      }
    }
    if (bus == BusKind::none) continue;
    if ((bus == BusKind::rs485 || bus == BusKind::uart) && signal && signal->after_possessive)
      signal.reset();
    for (std::string_view piece : pieces) {
      const std::string pin = ascii_upper(piece);
      if (std::find(role_pins.begin(), role_pins.end(), pin) != role_pins.end()) continue;
      auto g = std::find_if(groups.begin(), groups.end(),
                            [&](const claims::BusPins& b) { return b.bus == bus; });
      if (g == groups.end()) {
        groups.push_back(claims::BusPins{{}, bus});
        g = groups.end() - 1;
      }
      if (std::any_of(g->pins.begin(), g->pins.end(),
                      [&](const BusPin& b) { return b.pin == pin; }))
        continue;
      g->pins.push_back(
          BusPin{pin, signal ? std::optional<std::string>(signal->name) : std::nullopt});
    }
  }
  for (auto& g : groups) claims.push_back(std::move(g));
}

}  // namespace

// ---- shared names and readers ----

std::string_view bus_name(BusKind bus) {
  switch (bus) {
    case BusKind::can:
      return "CAN";
    case BusKind::can_fd:
      return "CAN FD";
    case BusKind::rs485:
      return "RS-485";
    case BusKind::uart:
      return "UART";
    case BusKind::spi:
      return "SPI";
    case BusKind::i2c:
      return "I\u00b2C";
    case BusKind::usb:
      return "USB";
    case BusKind::none:
      break;
  }
  return "";
}

std::string ConnectorKind::label() const {
  switch (type) {
    case screw_terminal:
      return "screw terminal";
    case dsub:
      return "D-sub";
    case jst:
      return "JST " + ascii_upper(series) + " connector";
    case qwiic:
      return "Qwiic connector";
    case pin_header:
      return "pin header";
    case barrel_jack:
      return "barrel jack";
    case rj45:
      return "RJ45 jack";
  }
  return "";
}

std::string ConnectorKind::name() const {
  if (type == jst) return "JST " + ascii_upper(series);
  return label();
}

bool ConnectorKind::matches_keywords(std::span<const std::string> keywords) const {
  std::vector<std::string> lower;
  for (const std::string& k : keywords) lower.push_back(ascii_lower(k));
  auto equals = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(lower.begin(), lower.end(), [&](const std::string& k) {
      return std::find(words.begin(), words.end(), k) != words.end();
    });
  };
  switch (type) {
    case screw_terminal:
      return equals({"screw terminal", "terminal block"});
    case dsub:
      return equals({"d-sub", "dsub", "db9", "de-9"});
    case jst: {
      const std::string joined = "jst " + std::string(series);
      return (equals({"jst"}) && equals({series})) || equals({joined});
    }
    case qwiic:
      return equals({"qwiic", "stemma qt"});
    case pin_header:
      return std::any_of(lower.begin(), lower.end(),
                         [](const std::string& k) { return contains(k, "header"); });
    case barrel_jack:
      return equals({"barrel jack", "dc jack"});
    case rj45:
      return equals({"rj45"});
  }
  return false;
}

std::vector<std::string> part_match_keys(const kv_library::Part& part) {
  std::vector<std::string> keys;
  keys.reserve(2 + part.mpns.size());
  auto squash = [&](std::string_view s) {
    std::string k = ascii_lower(s);
    std::erase(k, ' ');
    keys.push_back(std::move(k));
  };
  squash(part.id);
  squash(part.name);
  for (const std::string& m : part.mpns) squash(m);
  return keys;
}

BriefPartIndex::BriefPartIndex(const kv_library::Library& library) {
  for (const auto& [id, shared] : library.parts) {
    if (!shared) continue;
    for (std::string& k : part_match_keys(shared->part)) keys_.push_back(std::move(k));
  }
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
}

bool BriefPartIndex::any_begins_with(std::string_view word) const {
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), word);
  return it != keys_.end() && std::string_view(*it).starts_with(word);
}

bool is_alphanumeric_char(char32_t code) {
  return kv_library::is_letter_or_digit(code);
}

bool contains_word(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t p = text.find(word); p != std::string_view::npos; p = text.find(word, p + 1)) {
    const auto before = char_before(text, p);
    if (before && is_alphanumeric_char(*before)) continue;
    const std::size_t e = p + word.size();
    if (e < text.size() && is_alphanumeric_char(kv_model::decode_utf8(text, e).code)) continue;
    return true;
  }
  return false;
}

std::pair<std::size_t, std::size_t> clause_bounds(std::span<const std::string> tokens,
                                                  std::size_t index) {
  std::size_t start = 0;
  for (std::size_t m = std::min(index, tokens.size()); m-- > 0;) {
    if (ends_clause(tokens[m])) {
      start = m + 1;
      break;
    }
  }
  std::size_t end = tokens.size();
  for (std::size_t m = index; m < tokens.size(); ++m) {
    if (ends_clause(tokens[m])) {
      end = m + 1;
      break;
    }
  }
  return {start, end};
}

bool mention_is_negated_or_data_only(std::span<const std::string> words,
                                     std::span<const std::string> tokens, std::size_t index) {
  const auto [start, end] = clause_bounds(tokens, index);
  const std::size_t from = std::max(start, index >= 3 ? index - 3 : 0);
  for (std::size_t m = from; m < index; ++m) {
    if (is_one_of(at(words, m), {"no", "not", "never", "rather", "except", "without", "instead"}))
      return true;
  }
  for (std::size_t m = index + 1; m < end && m < words.size(); ++m) {
    const std::string_view w = words[m];
    if (w.size() >= 3 && w.ends_with("n't")) return true;
    if (w == "not" && is_one_of(words[m - 1], {"is", "do", "be", "are", "was", "does"}))
      return true;
  }
  bool data = false, only = false;
  for (std::size_t m = start; m < end && m < words.size(); ++m) {
    if (words[m] == "data-only") return true;
    data = data || words[m] == "data";
    only = only || words[m] == "only";
  }
  return data && only;
}

UnitReading read_unit_word(std::string_view token, bool celsius) {
  std::string w = ascii_lower(token);
  while (!w.empty() && std::string_view("?!),.:;").find(w.back()) != std::string_view::npos)
    w.pop_back();
  for (std::string_view u : {"bit/s", "bits/s", "bps", "b/s", "baud", "bd"}) {
    if (w == u) return {UnitKind::bit_rate, 1};
    if (w.size() == u.size() + 1 && std::string_view(w).substr(1) == u) {
      if (w[0] == 'k') return {UnitKind::bit_rate, 1e3};
      if (w[0] == 'm') return {UnitKind::bit_rate, 1e6};
      if (w[0] == 'g') return {UnitKind::bit_rate, 1e9};
    }
  }
  if (w == "hz") return {UnitKind::frequency, 1};
  if (w == "khz") return {UnitKind::frequency, 1e3};
  if (w == "mhz") return {UnitKind::frequency, 1e6};
  if (w == "ghz") return {UnitKind::frequency, 1e9};
  if (w == "v" || w == "vdc") return {UnitKind::volts, 1};
  if (w == "mv" || w == "mvdc") return {UnitKind::volts, 0.001};
  if (w == "kv" || w == "kvdc") return {UnitKind::volts, 1000};
  if (w == "a") return {UnitKind::amperes, 1};
  if (w == "ma") return {UnitKind::amperes, 0.001};
  if (w == "ua") return {UnitKind::amperes, 0.000001};
  if (w == "deg" || w == "degc" || (celsius && w == "c")) return {UnitKind::temperature, 1};
  return {};
}

BusKind classify_bus_word(std::string_view token, std::string_view word) {
  if (word == "usb") return BusKind::usb;
  if (is_one_of(word, {"rs485", "rs422", "rs-485", "rs-422"})) return BusKind::rs485;
  std::string_view stem = word;
  while (!stem.empty() && is_digit(stem.back())) stem.remove_suffix(1);
  if (stem.empty()) return BusKind::none;
  if (stem == "can") return contains(token, "CAN") ? BusKind::can : BusKind::none;
  if (is_one_of(stem, {"spi", "fspi", "hspi", "vspi"})) return BusKind::spi;
  if (is_one_of(stem, {"i2c", "iic", "twi"})) return BusKind::i2c;
  if (is_one_of(stem, {"twai", "fdcan", "canfd", "bxcan", "can-fd"})) return BusKind::can;
  if (is_one_of(stem, {"uart", "usart", "lpuart", "serial"})) return BusKind::uart;
  return BusKind::none;
}

bool is_pin_name_word(std::string_view w) {
  if (w.starts_with("gpio")) return one_or_two_digits(w.substr(4));
  if (w.starts_with("gp") || w.starts_with("io")) return one_or_two_digits(w.substr(2));
  if (w.size() >= 2 && w[0] == 'p') {
    if (w[1] >= 'a' && w[1] <= 'k') return one_or_two_digits(w.substr(2));
    if (is_digit(w[1])) return w.size() == 5 && w[2] == '.' && all_digits(w.substr(3));
  }
  return false;
}

std::optional<PowerSourceKind> classify_usb_word(std::span<const std::string> words,
                                                 std::size_t index) {
  using P = PowerSourceKind;
  const std::string_view w = at(words, index);
  const std::string_view n = at(words, index + 1);
  const bool has_prev = index > 0 && index - 1 < words.size();
  const std::string_view p = has_prev ? std::string_view(words[index - 1]) : std::string_view{};
  if (w.starts_with("usb-c")) return P::usb_c;
  bool to_usb = false;
  if (w.size() == 3) {
    if (w == "usb" && n == "c") return P::usb_c;
    to_usb = true;
  } else if (w.size() == 6) {
    if (w == "type-c") return P::usb_c;
    to_usb = true;
  } else if (w.size() == 4) {
    if (w == "usbc" || (w == "type" && n == "c")) return P::usb_c;
    to_usb = true;
  }
  if (!to_usb) {
    if (w.starts_with("micro-usb")) return P::micro_usb;
    if (w == "micro" && (n == "b" || n == "usb")) return P::micro_usb;
    if (w == "micro-b" || w == "microusb") return P::micro_usb;
    if (w.size() < 3) return std::nullopt;
  }
  if (w.starts_with("usb") && (!has_prev || p != "micro")) return P::usb;
  return std::nullopt;
}

bool is_battery_word(std::span<const std::string> words, std::size_t index) {
  const std::string_view w = at(words, index);
  if (w.size() >= 6 && (w.starts_with("batter") || w.starts_with("li-ion"))) return true;
  if (w.size() >= 4 && w.starts_with("lipo")) return true;
  if (w == "coin" && index + 1 < words.size() && words[index + 1] == "cell") return true;
  if (w.size() >= 5 && w.starts_with("li-po")) return true;
  if (w.size() >= 7 && w.starts_with("lithium")) return true;
  return w == "cr2032" || w == "18650";
}

bool mentioned_off_board(std::string_view lower_text, std::string_view lower_name) {
  if (lower_name.empty()) return false;
  for (std::size_t p = lower_text.find(lower_name); p != std::string_view::npos;
       p = lower_text.find(lower_name, p + 1)) {
    std::size_t start = p;
    for (int n = 0; n < 41 && start > 0; ++n) {
      --start;
      while (start > 0 && (static_cast<unsigned char>(lower_text[start]) & 0xC0) == 0x80) --start;
    }
    std::size_t end = p;
    for (std::size_t n = 0; n < lower_name.size() + 25 && end < lower_text.size(); ++n) {
      end += kv_model::decode_utf8(lower_text, end).size;
    }
    const std::string_view window = lower_text.substr(start, end - start);
    for (std::string_view w : OFF_BOARD_WORDS) {
      if (contains(window, w)) return true;
    }
  }
  return false;
}

std::optional<std::pair<std::string, BusKind>> bus_signal_kind(std::string_view written) {
  // Trim everything but letters, digits, "+" and "-" from both ends.
  const std::string name = ascii_upper(trim_to_signed_alphanumeric(written));
  if (is_one_of(name, {"CS", "SS", "SCK", "NSS", "CSN", "SCLK", "MOSI", "MISO", "COPI", "CIPO"}))
    return std::pair{name, BusKind::spi};
  if (is_one_of(name, {"SDA", "SCL"})) return std::pair{name, BusKind::i2c};
  if (is_one_of(name, {"D+", "D-", "DP", "DM", "DN"})) return std::pair{name, BusKind::usb};
  if (is_one_of(name, {"TX", "RX", "TXD", "RXD", "RTS", "CTS"}))
    return std::pair{name, BusKind::none};
  return std::nullopt;
}

std::optional<SignalWord> signal_word(std::span<const std::string> words, std::size_t index) {
  if (index >= words.size()) return std::nullopt;
  auto kind = bus_signal_kind(words[index]);
  if (!kind) return std::nullopt;
  SignalWord s{std::move(kind->first), kind->second, false};
  if (index > 0) {
    const std::string before = ascii_lower(words[index - 1]);
    s.after_possessive = before.size() >= 2 && (std::string_view(before).ends_with("'s") ||
                                                std::string_view(before).ends_with("\u2019s"));
  }
  return s;
}

std::optional<std::string> canonical_brief_signal(const kv_library::InterfaceType& type,
                                                  std::string_view written) {
  std::string_view name = written;
  const std::string_view id = type.id;
  if (id == "spi" && (name == "NSS" || name == "CSN")) name = "CS";
  if (id == "spi" && name == "SCLK") name = "SCK";
  if (id == "uart" && name == "TXD") name = "TX";
  if (id == "uart" && name == "RXD") name = "RX";
  if (id == "usb2" && name == "DN") name = "DM";
  if (id == "can-logic" && name == "TX") name = "TXD";
  if (id == "can-logic" && name == "RX") name = "RXD";
  return type.canonical_signal(name);
}

std::optional<double> read_brief_number(std::string_view text) {
  std::string_view s = text;
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const std::string copy(s);
  const double v = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

BriefText read_brief_text(std::string_view text) {
  BriefText t;
  t.orig = normalise(text);
  t.lower = ascii_lower(t.orig);
  t.celsius =
      contains(t.lower, "deg") || contains(t.lower, "temperature") || contains(t.lower, "ambient");
  t.tokens = tokenise(t.orig);
  t.words.reserve(t.tokens.size());
  for (const std::string& tok : t.tokens) {
    t.words.emplace_back(trim_to_alphanumeric(ascii_lower(tok)));
  }
  t.quantities = read_quantities(t.tokens, t.celsius);
  t.bus = item_bus(t);
  return t;
}

std::vector<Claim> parse_brief(const BriefPartIndex& parts, std::string_view text) {
  const BriefText t = read_brief_text(text);
  std::vector<Claim> claims;
  bit_rates(t, claims);
  input_voltage(t, claims);
  power_source(t, claims);
  load_current(t, claims);
  temperature(t, claims);
  protection(t, claims);
  led_colours_of_item(t, claims);
  connectors(t, claims);
  const std::vector<std::string> mentioned = mention_parts(t, parts);
  for (const std::string& name : mentioned) {
    claims.push_back(claims::PartMention{name, mentioned_off_board(t.lower, ascii_lower(name))});
  }
  addresses(t, mentioned, claims);
  parts_on_bus(t, mentioned, claims);
  pin_roles_and_bus_pins(t, claims);
  return claims;
}

std::vector<Claim> parse_brief(const ErcContext& context, std::string_view text) {
  return parse_brief(BriefPartIndex(*context.expansion.library), text);
}

}  // namespace kv_circuit
