#include "kv-circuit/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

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

template <class Item>
std::string join_items(std::span<const Item> items, std::size_t limit, bool quoted) {
  const std::size_t n = items.size();
  const std::size_t shown = std::min(n, limit);
  const std::size_t rest = n > limit ? n - limit : 0;
  auto item = [&](std::size_t i) {
    std::string s;
    if (quoted) s += '`';
    s += std::string_view(items[i]);
    if (quoted) s += '`';
    return s;
  };
  if (shown == 0) return {};
  std::string out;
  if (rest > 0) {
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) out += ", ";
      out += item(i);
    }
    out += " and " + std::to_string(rest) + " more";
    return out;
  }
  if (shown == 1) return item(0);
  for (std::size_t i = 0; i + 1 < shown; ++i) {
    if (i > 0) out += ", ";
    out += item(i);
  }
  out += " and " + item(shown - 1);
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
  std::string mapped;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t len = char_length(c);
    char out = '_';
    if (len == 1) {
      if (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)))
        out = ascii_lower(static_cast<char>(c));
    }
    if (!(out == '_' && !mapped.empty() && mapped.back() == '_')) mapped += out;
    i += len;
  }
  std::size_t b = 0;
  std::size_t e = mapped.size();
  while (b < e && mapped[b] == '_') ++b;
  while (e > b && mapped[e - 1] == '_') --e;
  return mapped.substr(b, e - b);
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
  if (b == name.size()) return false;
  // Read in place, letters compared as capitals: no raised copy is made.
  const std::string_view u = name.substr(b);
  if (u.size() >= 3) {
    return starts_upper(u, "GND") || equals_upper(u.substr(u.size() - 3), "GND") ||
           starts_upper(u, "VSS");
  }
  if (u.size() == 2) return equals_upper(u, "0V");
  return false;
}

std::optional<double> net_name_voltage(std::string_view name) {
  // The name is read in place, each letter as its capital: no raised copy is made.
  const auto u = [&](std::size_t i) { return ascii_upper(name[i]); };
  if (equals_upper(name, "VBUS") || equals_upper(name, "VUSB")) return 5.0;
  const std::size_t n = name.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      const char prev = u(i - 1);
      if (prev != '+' && prev != '-' && prev != '.' && prev != '/' && prev != 'V' && prev != '_')
        continue;
    }
    std::size_t p = i;
    bool negative = false;
    if (u(p) == '-' || u(p) == '+') {
      negative = u(p) == '-';
      ++p;
    }
    const std::size_t whole_start = p;
    while (p < n && is_digit(u(p))) ++p;
    if (p == whole_start) continue;
    std::string number(name.substr(whole_start, p - whole_start));
    if (p >= n) continue;
    if (u(p) == '.') {
      ++p;
      const std::size_t fs = p;
      while (p < n && is_digit(u(p))) ++p;
      if (p >= n || u(p) != 'V') continue;
      number += '.';
      number += name.substr(fs, p - fs);
      ++p;
    } else if (u(p) == 'V') {
      ++p;
      const std::size_t fs = p;
      while (p < n && is_digit(u(p))) ++p;
      if (p > fs) {
        number += '.';
        number += name.substr(fs, p - fs);
      }
    } else {
      continue;
    }
    const std::string_view after = name.substr(p);
    if (!after.empty()) {
      const char a = after.front();
      if (!(a == '-' || a == '/' || a == '(' || a == '.' || a == '_') && after.size() > 3) continue;
    }
    if (number.back() == '.') number.pop_back();
    double value = 0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec != std::errc() || !std::isfinite(value)) continue;
    if (value > 1000) continue;
    return negative ? -value : value;
  }
  return std::nullopt;
}

bool is_supply_name(std::string_view name) {
  if (net_name_voltage(name)) return true;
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
