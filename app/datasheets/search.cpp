#include "datasheets/search.hpp"

#include <unicode/urename.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "brannox-ai/datasheet/section.hpp"
#include "datasheets/text.hpp"
#include "kv-model/text.hpp"

namespace korvane::datasheets {

namespace {

constexpr std::string_view STOP_WORDS[] = {
    "a",    "an",   "the", "of", "for",  "and",  "or",   "to",   "in",    "on",
    "at",   "by",   "with", "is", "are", "be",   "what", "which", "how",  "does",
    "do",   "from", "as",  "it", "its",  "this", "that", "page", "pages", "datasheet"};

constexpr std::string_view HINTS_0[] = {"pin", "pins", "ball", "balls", "gpio", "pinout",
                                        "pinouts", "signal", "signals", "terminal", "terminals",
                                        "function", "functions"};
constexpr std::string_view HINTS_1[] = {
    "max", "min", "esd", "rating", "ratings", "timing", "maximum", "minimum", "voltage",
    "current", "thermal", "leakage", "absolute", "operating", "electrical", "consumption",
    "specifications", "characteristics"};
constexpr std::string_view HINTS_2[] = {"layout", "bypass", "design", "typical", "circuit",
                                        "schematic", "reference", "capacitor", "capacitors",
                                        "decoupling", "application", "applications"};
constexpr std::string_view HINTS_3[] = {
    "qfn", "sot", "dfn", "bga", "land", "soic", "lqfp", "msop", "tssop", "package",
    "packages", "outline", "drawing", "marking", "dimension", "dimensions", "footprint",
    "mechanical"};
constexpr std::span<const std::string_view> HINTS[] = {HINTS_0, HINTS_1, HINTS_2, HINTS_3};

// Full Unicode lower case; ASCII needs no table.
std::string lower_word(std::string_view word) {
  if (std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(word);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8WithSub(nullptr, 0, &units, word.data(), static_cast<int32_t>(word.size()), 0xFFFD,
                       nullptr, &status);
  status = U_ZERO_ERROR;
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  u_strFromUTF8WithSub(wide.data(), units, nullptr, word.data(), static_cast<int32_t>(word.size()),
                       0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  const int32_t lowered = u_strToLower(nullptr, 0, wide.data(), units, "", &status);
  status = U_ZERO_ERROR;
  std::u16string lower(static_cast<std::size_t>(lowered), u'\0');
  u_strToLower(lower.data(), lowered, wide.data(), units, "", &status);
  status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, lower.data(), lowered, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  u_strToUTF8(out.data(), bytes, nullptr, lower.data(), lowered, &status);
  return U_SUCCESS(status) ? out : std::string(word);
}

std::size_t count_chars(std::string_view text) { return kv_model::char_count(text); }

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count)
    at += kv_model::decode_utf8(text, at).size;
  return std::string(text.substr(0, at));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t begin = 0;;) {
    const std::size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end == std::string_view::npos ? end : end - begin));
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return lines;
}

std::string lower_text(std::string_view text) { return lower_word(text); }

}  // namespace

std::string_view section_name(DatasheetSection kind) {
  switch (kind) {
    case DatasheetSection::pin_table: return "pin table";
    case DatasheetSection::electrical_characteristics: return "electrical characteristics";
    case DatasheetSection::typical_application: return "typical application";
    case DatasheetSection::package_dimensions: return "package dimensions";
  }
  return "";
}

std::vector<std::string> search_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at <= text.size();) {
    bool word_char = false;
    std::size_t size = 1;
    if (at < text.size()) {
      const auto c = kv_model::decode_utf8(text, at);
      size = c.size;
      word_char = is_letter_or_digit(c.code);
    }
    if (word_char && start == std::string_view::npos) start = at;
    if (!word_char && start != std::string_view::npos) {
      words.push_back(lower_word(text.substr(start, at - start)));
      start = std::string_view::npos;
    }
    at += size;
  }
  return words;
}

std::vector<std::string> query_terms(std::string_view query) {
  std::vector<std::string> terms;
  for (auto& word : search_words(query)) {
    if (std::find(std::begin(STOP_WORDS), std::end(STOP_WORDS), word) != std::end(STOP_WORDS))
      continue;
    if (std::find(terms.begin(), terms.end(), word) != terms.end()) continue;
    terms.push_back(std::move(word));
  }
  return terms;
}

std::vector<DatasheetSection> section_hints(std::span<const std::string> terms) {
  std::vector<DatasheetSection> hints;
  for (std::size_t kind = 0; kind < 4; ++kind) {
    const bool hinted = std::any_of(terms.begin(), terms.end(), [&](const std::string& t) {
      return std::find(HINTS[kind].begin(), HINTS[kind].end(), t) != HINTS[kind].end();
    });
    if (hinted) hints.push_back(static_cast<DatasheetSection>(kind));
  }
  return hints;
}

std::vector<std::vector<std::uint32_t>> term_counts(std::span<const std::string> pages,
                                                    std::span<const std::string> terms) {
  std::unordered_map<std::string_view, std::size_t> first;
  for (std::size_t i = 0; i < terms.size(); ++i) first.emplace(terms[i], i);
  std::vector<std::vector<std::uint32_t>> counts;
  counts.reserve(pages.size());
  for (const auto& page : pages) {
    std::vector<std::uint32_t> row(terms.size(), 0);
    for (const auto& word : search_words(page))
      if (auto it = first.find(word); it != first.end()) ++row[it->second];
    counts.push_back(std::move(row));
  }
  return counts;
}

std::vector<double> term_weights(std::span<const std::vector<std::uint32_t>> counts,
                                 std::size_t pages) {
  const std::size_t terms = counts.empty() ? 0 : counts.front().size();
  std::vector<double> weights(terms, 0.0);
  for (std::size_t t = 0; t < terms; ++t) {
    std::size_t d = 0;
    for (const auto& row : counts) d += row[t] != 0 ? 1 : 0;
    weights[t] = std::log(static_cast<double>(pages) / static_cast<double>(d + 1) + 1.0);
  }
  return weights;
}

Query prepare_query(std::string_view text, std::span<const std::string> pages) {
  Query query;
  query.terms = query_terms(text);
  query.counts = term_counts(pages, query.terms);
  query.weights = term_weights(query.counts, pages.size());
  for (std::size_t i = 0; i < query.terms.size(); ++i) {
    if (i > 0) query.phrase += ' ';
    query.phrase += query.terms[i];
  }
  query.hints = section_hints(query.terms);
  return query;
}

std::optional<Scored> score_page(const Query& query, std::size_t page, std::string_view text) {
  const auto& counts = query.counts.at(page);
  const std::size_t n = query.terms.size();
  std::size_t m = 0;
  double sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (counts[k] == 0) continue;
    ++m;
    sum += (std::log(static_cast<double>(counts[k])) + 1.0) * query.weights[k];
  }
  if (m == 0) return std::nullopt;
  Scored scored;
  scored.page = page;
  scored.score = std::pow(static_cast<double>(m) / static_cast<double>(n), 1.5) * sum;
  if (m == n && n >= 2) {
    std::string joined;
    for (const auto& word : search_words(text)) {
      if (!joined.empty()) joined += ' ';
      joined += word;
    }
    if (joined.find(query.phrase) != std::string::npos) scored.score *= 1.5;
  }
  scored.section = page_section(text);
  if (scored.section) {
    const bool hinted = std::find(query.hints.begin(), query.hints.end(), *scored.section) !=
                        query.hints.end();
    scored.score *= hinted ? 1.8 : 1.2;
  }
  if (is_contents_page(text)) scored.score *= 0.2;
  return scored;
}

std::optional<DatasheetSection> page_section(std::string_view text) {
  const std::string lower = lower_text(text);
  std::size_t head_end = lower.size();
  std::size_t feeds = 0;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (lower[i] == '\n' && ++feeds == 12) {
      head_end = i;
      break;
    }
  }
  const std::string_view head = std::string_view(lower).substr(0, head_end);
  // The best kind scoring at least 2; on a tie the earlier kind keeps it.
  std::optional<DatasheetSection> best;
  std::uint64_t best_score = 0;
  for (const auto kind : brannox_ai::datasheet::SECTION_KINDS) {
    const auto scored = brannox_ai::datasheet::section_score(lower, head, kind);
    if (scored.score >= 2 && scored.score > best_score) {
      best_score = scored.score;
      best = static_cast<DatasheetSection>(scored.kind);
    }
  }
  return best;
}

bool is_contents_page(std::string_view text) {
  std::size_t dotted = 0;
  for (auto line : split_lines(text)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find(".....") != std::string_view::npos) ++dotted;
  }
  if (dotted > 4) return true;
  return lower_text(text).find("table of contents") != std::string::npos;
}

std::string excerpt(std::string_view text, std::span<const std::string> terms, std::size_t budget) {
  if (count_chars(text) <= budget) return std::string(text);
  const auto lines = split_lines(text);
  std::size_t best = 0, best_hits = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto words = search_words(lines[i]);
    std::size_t hits = 0;
    for (const auto& term : terms)
      if (std::find(words.begin(), words.end(), term) != words.end()) ++hits;
    if (hits > best_hits) {
      best_hits = hits;
      best = i;
    }
  }
  std::size_t first = best;
  std::size_t lead = 0;
  while (first > 0 && lead + count_chars(lines[first - 1]) + 1 <= budget / 4) {
    lead += count_chars(lines[first - 1]) + 1;
    --first;
  }
  std::string out;
  if (first > 0) out += "[\u2026]\n";
  std::size_t used = 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::size_t cost = count_chars(lines[i]) + 1;
    if (used + cost > budget) {
      if (i == first) out += first_chars(lines[i], budget) + "\n";
      out += "[\u2026]";
      return out;
    }
    out += lines[i];
    out += '\n';
    used += cost;
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace korvane::datasheets
