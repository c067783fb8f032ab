#include "kv-model/names.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "kv-model/text.hpp"

namespace kv_model {
namespace {

std::u32string lower_code_points(std::string_view text) {
  return code_points(lower_case(text));
}

std::size_t distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      diagonal = row[j];
      row[j] = std::min({substitute, row[j - 1] + 1, row[j] + 1});
    }
  }
  return row[b.size()];
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  return distance(code_points(a), code_points(b));
}

std::string lower_case(std::string_view text) {
  // ICU measures text in 32-bit lengths; no name comes near that, but a text
  // that did is compared as written rather than cut short.
  if (text.size() > 0x7FFFFFFF) return std::string(text);
  // Ill-formed bytes become U+FFFD here, as they do in the distance itself.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

ClosestName::ClosestName(std::string_view query)
    : query_(lower_code_points(query)), limit_(query_.size() >= 4 ? 2 : 1) {}

void ClosestName::consider(std::string_view key) {
  const std::size_t d = distance(query_, lower_code_points(key));
  if (d > limit_) return;
  if (!best_ || d < best_distance_) {
    best_ = key;
    best_distance_ = d;
  }
}

std::optional<std::string_view> closest_name(std::string_view query,
                                             std::span<const std::string_view> candidates) {
  ClosestName search(query);
  for (const std::string_view candidate : candidates) search.consider(candidate);
  return search.best();
}

std::string did_you_mean(std::optional<std::string_view> hint) {
  if (!hint) return {};
  std::string out = " (did you mean `";
  out += *hint;
  out += "`?)";
  return out;
}

}  // namespace kv_model
