#include "kv-render/names.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "kv-render/font.hpp"

namespace kv_render {

namespace {

std::u32string lower_chars(std::string_view text) {
  // ASCII text lower-cases the same under the full Unicode rules; only other
  // text needs ICU.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::u32string out(text.size(), U'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      out[i] = static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::u32string out;
  out.reserve(static_cast<std::size_t>(u.length()));
  for (std::int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i = u.moveIndex32(i, 1);
  }
  return out;
}

bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lo(a[i]) != lo(b[i])) return false;
  }
  return true;
}

std::string hint(std::string_view name, std::span<const std::string_view> candidates) {
  const std::size_t limit = std::max<std::size_t>(2, picture_chars(name).size() / 3);
  std::vector<Suggestion> near = names_within_distance(name, candidates, limit);
  sort_suggestions(near);
  std::vector<Suggestion> kept;
  for (auto& s : near) {
    if (!kept.empty() && ascii_case_equal(kept.back().name, s.name)) continue;
    kept.push_back(std::move(s));
  }
  const std::vector<std::string> names = first_three_names(kept);
  if (names.empty()) return {};
  const auto quoted = [](std::string_view s) { return "`" + std::string(s) + "`"; };
  if (names.size() == 1) return " Did you mean " + quoted(names[0]) + "?";
  std::string out = " Did you mean ";
  for (std::size_t i = 0; i + 1 < names.size(); ++i) out += (i ? ", " : "") + quoted(names[i]);
  return out + " or " + quoted(names.back()) + "?";
}

}  // namespace

std::size_t edit_distance(std::string_view a_text, std::string_view b_text) {
  const std::u32string a = lower_chars(a_text), b = lower_chars(b_text);
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string did_you_mean(std::string_view name, std::span<const std::string_view> candidates) {
  return hint(name, candidates);
}

std::string did_you_mean(std::string_view name, std::span<const std::string> candidates) {
  const std::vector<std::string_view> views(candidates.begin(), candidates.end());
  return hint(name, views);
}

std::vector<Suggestion> names_within_distance(std::string_view query, std::span<const std::string_view> candidates,
                                              std::size_t max_distance) {
  std::vector<Suggestion> out;
  for (std::string_view c : candidates)
    if (const std::size_t d = edit_distance(query, c); d <= max_distance) out.push_back({d, std::string(c)});
  return out;
}

void sort_suggestions(std::vector<Suggestion>& suggestions) {
  std::stable_sort(suggestions.begin(), suggestions.end(), [](const Suggestion& a, const Suggestion& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.name < b.name;
  });
}

std::vector<std::string> first_three_names(std::span<const Suggestion> suggestions) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < suggestions.size() && i < 3; ++i) out.push_back(suggestions[i].name);
  return out;
}

std::string join_with_and_render(std::span<const std::string> items) {
  if (items.empty()) return {};
  std::string out = items[0];
  for (std::size_t i = 1; i < items.size(); ++i) out += (i + 1 == items.size() ? " and " : ", ") + items[i];
  return out;
}

}  // namespace kv_render
