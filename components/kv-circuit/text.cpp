#include "kv-circuit/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kv-library/library.hpp"
#include "kv-library/names.hpp"

namespace kv_circuit {
namespace {

char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Byte length of the UTF-8 character that starts with this byte (1 for a
// stray continuation byte, so a walk always advances).
std::size_t char_length(unsigned char c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

// Written in one pass into a string of the exact size worked out first: a
// finding lists several paths, and an append for each separator, mark and
// path, each checking the room left, cost more than copying the text.
template <class Item>
std::string join_items(std::span<const Item> items, std::size_t limit, bool quoted) {
  const std::size_t shown = std::min(items.size(), limit);
  if (shown == 0) return {};
  const std::size_t rest = items.size() - shown;
  const std::string more = rest > 0 ? std::to_string(rest) : std::string();
  // Between the items ", ", except " and " before the last when none are
  // left out; after them " and {rest} more" when some are.
  std::size_t size = (shown - 1) * 2 + (quoted ? shown * 2 : 0);
  if (rest > 0) {
    size += more.size() + 10;
  } else if (shown > 1) {
    size += 3;
  }
  for (std::size_t i = 0; i < shown; ++i) size += std::string_view(items[i]).size();
  std::string out;
  out.resize_and_overwrite(size, [&](char* text, std::size_t) {
    char* at = text;
    auto put = [&](std::string_view part) {
      if (!part.empty()) std::memcpy(at, part.data(), part.size());
      at += part.size();
    };
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) put(rest == 0 && i + 1 == shown ? " and " : ", ");
      if (quoted) *at++ = '`';
      put(std::string_view(items[i]));
      if (quoted) *at++ = '`';
    }
    if (rest > 0) {
      put(" and ");
      put(more);
      put(" more");
    }
    return static_cast<std::size_t>(at - text);
  });
  return out;
}

struct Scored {
  std::size_t distance;
  std::string_view id;
};

std::vector<Scored> candidates_within(const kv_library::Library& library, std::string_view text,
                                      ItemKind kind, bool length_rule) {
  const std::size_t allowed = std::max<std::size_t>(2, text.size() / 4);
  std::vector<NameCandidate> kept;
  auto consider = [&](std::string_view id) {
    const std::size_t d = edit_distance(text, id);
    if (d > allowed) return;
    if (length_rule && d >= std::max(text.size(), id.size())) return;
    kept.push_back({d, id});
  };
  if (kind == ItemKind::part) {
    for (const auto& [id, part] : library.parts) consider(id);
  } else {
    for (const auto& [id, block] : library.blocks) consider(id);
  }
  order_name_candidates(kept);
  std::vector<Scored> out;
  out.reserve(kept.size());
  for (const NameCandidate& c : kept) out.push_back({c.distance, c.id});
  return out;
}

}  // namespace

std::string join_and(std::span<const std::string> items, std::size_t limit) {
  return join_items(items, limit, false);
}
std::string join_and_str(std::span<const std::string_view> items, std::size_t limit) {
  return join_items(items, limit, false);
}
std::string join_and_quoted(std::span<const std::string> items, std::size_t limit) {
  return join_items(items, limit, true);
}
std::string join_and_quoted_str(std::span<const std::string_view> items, std::size_t limit) {
  return join_items(items, limit, true);
}

std::string to_snake_id(std::string_view text) {
  // A run of other characters becomes one underscore, and none stays at
  // either end: an underscore is written only after a letter or digit, and
  // a last one is dropped, which trims as cutting the ends off would.
  // Each character gives at most one byte.
  std::string mapped;
  mapped.resize_and_overwrite(text.size(), [&](char* to, std::size_t) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      const std::size_t len = char_length(c);
      char out = '_';
      if (len == 1) {
        if (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)))
          out = ascii_lower(static_cast<char>(c));
      }
      if (out != '_' || (n > 0 && to[n - 1] != '_')) to[n++] = out;
      i += len;
    }
    if (n > 0 && to[n - 1] == '_') --n;
    return n;
  });
  return mapped;
}

std::string to_net_name(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t len = char_length(c);
    char o = '_';
    if (len == 1) {
      const char ch = static_cast<char>(c);
      if (is_alpha(ch)) {
        o = ascii_upper(ch);
      } else if (is_digit(ch) || ch == '!' || ch == '+' || ch == '-' || ch == '.' || ch == '~') {
        o = ch;
      }
    }
    out += o;
    i += len;
  }
  return out;
}

namespace {

// Whether the text equals the capitals given, any letter of it in either case.
bool equals_upper(std::string_view text, std::string_view capitals) {
  if (text.size() != capitals.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_upper(text[i]) != capitals[i]) return false;
  }
  return true;
}

bool starts_upper(std::string_view text, std::string_view capitals) {
  return text.size() >= capitals.size() && equals_upper(text.substr(0, capitals.size()), capitals);
}

}  // namespace

bool is_ground_name(std::string_view name) {
  std::size_t b = 0;
  while (b < name.size() && (name[b] == '+' || name[b] == '-')) ++b;
  // Read in place, letters compared as capitals: no raised copy is made.
  const char* u = name.data() + b;
  const std::size_t n = name.size() - b;
  if (n >= 3) {
    const char first = ascii_upper(u[0]);
    if (first == 'G' && ascii_upper(u[1]) == 'N' && ascii_upper(u[2]) == 'D') return true;
    if (first == 'V' && ascii_upper(u[1]) == 'S' && ascii_upper(u[2]) == 'S') return true;
    return ascii_upper(u[n - 3]) == 'G' && ascii_upper(u[n - 2]) == 'N' &&
           ascii_upper(u[n - 1]) == 'D';
  }
  return n == 2 && u[0] == '0' && ascii_upper(u[1]) == 'V';
}

namespace {

// Whether the text holds a "V" or "v": eight bytes at a time, each raised
// to lower case by its 0x20 bit (only "V" and "v" become "v" so), then
// tested for a zero byte against "v", which is exact for whether any is.
// A text that does not fill its last word is read by words that overlap:
// every byte is then in one word or two, and each lies inside the text.
template <class Word>
bool word_has_v(const char* at) noexcept {
  constexpr Word ones = static_cast<Word>(0x0101010101010101ull);
  constexpr Word highs = static_cast<Word>(0x8080808080808080ull);
  Word w;
  std::memcpy(&w, at, sizeof w);
  const Word x = static_cast<Word>((w | static_cast<Word>(0x20 * ones)) ^ ('v' * ones));
  return (static_cast<Word>(x - ones) & ~x & highs) != 0;
}

bool has_v(std::string_view text) noexcept {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) {
      if (word_has_v<std::uint64_t>(p + at)) return true;
    }
    return at < n && word_has_v<std::uint64_t>(p + n - 8);
  }
  if (n >= 4) return word_has_v<std::uint32_t>(p) || word_has_v<std::uint32_t>(p + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if ((p[i] | 0x20) == 'v') return true;
  }
  return false;
}

}  // namespace

std::optional<double> net_name_voltage(std::string_view name) {
  if (equals_upper(name, "VBUS") || equals_upper(name, "VUSB")) return 5.0;
  // A figure is read only up to the V that ends it or stands for its point:
  // a name without a V has none. Most nets are named by their signals.
  if (!has_v(name)) return std::nullopt;
  const char* s = name.data();
  const std::size_t n = name.size();
  const auto is_v = [](char c) { return c == 'V' || c == 'v'; };
  // Whether a figure may start at i: at the name's start or after one of
  // the bytes that part a figure from a word.
  const auto opens = [&](std::size_t i) {
    if (i == 0) return true;
    const char prev = s[i - 1];
    return prev == '+' || prev == '-' || prev == '.' || prev == '/' || is_v(prev) || prev == '_';
  };
  // The unsigned voltage of the figure whose digits start at `whole`. Only
  // a figure written with a V for its point ("3V3") is copied, so that
  // from_chars sees a decimal point; any other is parsed in place.
  const auto figure = [&](std::size_t whole) -> std::optional<double> {
    std::size_t p = whole;
    while (p < n && is_digit(s[p])) ++p;
    const std::size_t whole_end = p;
    if (p >= n) return std::nullopt;
    std::size_t text_end = whole_end;
    std::size_t fs = 0, fe = 0;  // the digits after a V point
    if (s[p] == '.') {
      ++p;
      const std::size_t frac = p;
      while (p < n && is_digit(s[p])) ++p;
      if (p >= n || !is_v(s[p])) return std::nullopt;
      if (p > frac) text_end = p;
      ++p;
    } else if (is_v(s[p])) {
      ++p;
      fs = p;
      while (p < n && is_digit(s[p])) ++p;
      fe = p;
    } else {
      return std::nullopt;
    }
    if (p < n) {
      const char a = s[p];
      if (!(a == '-' || a == '/' || a == '(' || a == '.' || a == '_') && n - p > 3) {
        return std::nullopt;
      }
    }
    double value = 0;
    std::from_chars_result res;
    if (fe == fs) {
      res = std::from_chars(s + whole, s + text_end, value);
    } else {
      std::string number(name.substr(whole, whole_end - whole));
      number += '.';
      number += name.substr(fs, fe - fs);
      res = std::from_chars(number.data(), number.data() + number.size(), value);
    }
    if (res.ec != std::errc() || !std::isfinite(value) || value > 1000) return std::nullopt;
    return value;
  };
  // A figure starts at a run of digits, or at a sign just before one; a
  // start inside a run follows a digit and never opens. The first start
  // that reads as a figure, in the name's order, gives the voltage.
  for (std::size_t j = 0;;) {
    while (j < n && !is_digit(s[j])) ++j;
    if (j == n) return std::nullopt;
    const bool sign = j > 0 && (s[j - 1] == '-' || s[j - 1] == '+');
    // After a sign the digits open a figure even where the sign does not:
    // the same figure then reads unsigned.
    if (sign || opens(j)) {
      if (const auto v = figure(j)) {
        return sign && s[j - 1] == '-' && opens(j - 1) ? -*v : *v;
      }
    }
    while (j < n && is_digit(s[j])) ++j;
  }
}

bool is_supply_name(std::string_view name) {
  return net_name_voltage(name) || is_prefixed_supply_name(name);
}

bool is_prefixed_supply_name(std::string_view name) {
  if (name.size() < 3) return false;
  static constexpr std::string_view prefixes[] = {"VCC",  "VDD",  "VIN",  "VIO",  "VPP",
                                                  "VBUS", "VSYS", "VBAT", "VMOT", "VSUP"};
  // Every prefix starts with a V: most names are settled by their first letter.
  if (ascii_upper(name.front()) != 'V') return false;
  const bool prefixed = std::any_of(std::begin(prefixes), std::end(prefixes),
                                    [&](std::string_view p) { return starts_upper(name, p); });
  if (!prefixed) return false;
  for (std::size_t i = 0; i + 5 <= name.size(); ++i) {
    if (equals_upper(name.substr(i, 5), "SENSE")) return false;
  }
  return true;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  return kv_library::edit_distance(a, b);
}

std::weak_ordering compare_names(std::string_view a, std::string_view b) noexcept {
  return kv_library::compare_names(a, b);
}

void order_name_candidates(std::vector<NameCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const NameCandidate& x, const NameCandidate& y) {
                     if (x.distance != y.distance) return x.distance < y.distance;
                     return kv_library::compare_names(x.id, y.id) < 0;
                   });
}

std::vector<std::string> suggest_ids(const kv_library::Library& library, std::string_view text,
                                     ItemKind kind) {
  std::vector<std::string> out;
  for (const Scored& s : candidates_within(library, text, kind, true)) {
    if (out.size() == 3) break;
    out.emplace_back(s.id);
  }
  if (out.size() >= 3) return out;
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < text.size();) {
    auto word_char = [](char c) { return is_alpha(c) || is_digit(c) || c == '.'; };
    if (!word_char(text[i])) {
      ++i;
      continue;
    }
    const std::size_t s = i;
    while (i < text.size() && word_char(text[i])) ++i;
    words.push_back(text.substr(s, i - s));
  }
  for (std::size_t k = words.size(); k >= 1; --k) {
    kv_library::LibraryQuery query;
    for (std::size_t w = 0; w < k; ++w) {
      if (w > 0) query.text += ' ';
      query.text += words[w];
    }
    query.kind = kind == ItemKind::part ? "part" : "block";
    query.limit = 3;
    const std::vector<kv_library::LibraryHit> hits = library.search(query);
    if (hits.empty()) continue;
    for (const kv_library::LibraryHit& hit : hits) {
      if (out.size() >= 3) break;
      if (std::find(out.begin(), out.end(), hit.id) == out.end()) out.push_back(hit.id);
    }
    break;
  }
  return out;
}

std::optional<std::string> best_suggestion(const kv_library::Library& library,
                                           std::string_view text, ItemKind kind) {
  const std::vector<Scored> kept = candidates_within(library, text, kind, false);
  if (kept.empty()) return std::nullopt;
  if (kept.size() == 1 || kept[0].distance < kept[1].distance) return std::string(kept[0].id);
  return std::nullopt;
}

std::string did_you_mean_hint(const kv_library::Library& library, std::span<const std::string> ids,
                              ItemKind kind) {
  if (ids.empty()) return "find one with search_library.";
  auto differs = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (ascii_lower(a[i]) != ascii_lower(b[i])) return true;
    }
    return false;
  };
  std::vector<std::string> entries;
  for (const std::string& id : ids) {
    std::string entry = "`" + id + "`";
    const std::string* name = nullptr;
    if (kind == ItemKind::part) {
      if (const auto* p = library.part(id)) name = &p->part.name;
    } else {
      if (const auto* b = library.block(id)) name = &b->block.name;
    }
    if (name && differs(*name, id)) entry += " (" + *name + ")";
    entries.push_back(std::move(entry));
  }
  std::string out = "did you mean ";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += (i + 1 == entries.size()) ? " or " : ", ";
    out += entries[i];
  }
  out += "?";
  return out;
}


}  // namespace kv_circuit
