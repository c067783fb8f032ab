// The small checks of where a part's figures come from and of the texts that
// cite them, shared by the part checks and the block checks.
#include <algorithm>

#include "kv-library/names.hpp"
#include "kv-library/part_check.hpp"
#include "kv-model/text.hpp"

namespace kv_library {
namespace {

constexpr std::size_t kMaxNote = 300;
constexpr std::size_t kMaxFileName = 200;
constexpr std::size_t kShaDigits = 64;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_blank(std::string_view text) {
  return kv_model::trim_white_space(text).empty();
}

bool is_sha256(std::string_view text) {
  return text.size() == kShaDigits && std::all_of(text.begin(), text.end(), is_hex_digit);
}

bool is_file_name(std::string_view text) {
  return !is_blank(text) && kv_model::char_count(text) <= kMaxFileName &&
         text.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

bool bad_text_length(std::string_view text) {
  return is_blank(text) || kv_model::char_count(text) > kMaxNote;
}

std::string search_key(std::string_view text) {
  return keep_lower_alphanumerics(normalize_search_text(text));
}

std::optional<std::string> check_date(std::string_view label, std::string_view text) {
  bool ok = text.size() == 10;
  for (std::size_t i = 0; ok && i < text.size(); ++i) {
    ok = (i == 4 || i == 7) ? text[i] == '-' : is_digit(text[i]);
  }
  if (ok) return std::nullopt;
  return std::string(label) + ": `" + std::string(text) + "` is not a date like 2026-11-26.";
}

std::optional<std::string> check_provenance(const Provenance& provenance, std::string_view label,
                                            Verification verification) {
  const std::string l(label);
  for (const Citation& source : provenance.sources) {
    if (is_blank(source.title)) return l + ": every source needs a title.";
    if (source.sha256 && !is_sha256(*source.sha256)) {
      return l + ": `sha256` is the PDF's SHA-256, 64 hex digits.";
    }
    if (source.file && !is_file_name(*source.file)) {
      return l + ": `file` is the PDF's name (1 to 200 characters, no folders).";
    }
    if (std::find(source.pages.begin(), source.pages.end(), 0u) != source.pages.end()) {
      return l + ": `pages` count from 1.";
    }
  }
  if (provenance.checked) {
    if (auto bad = check_date(label, *provenance.checked)) return bad;
  }
  if (verification == Verification::verified &&
      std::none_of(provenance.sources.begin(), provenance.sources.end(),
                   [](const Citation& c) { return c.revision && c.sections; })) {
    return l +
           " is marked verified but cites no source with a revision and sections; cite the "
           "datasheet revision and the tables or pages the data came from.";
  }
  return std::nullopt;
}

}  // namespace kv_library
