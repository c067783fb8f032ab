#include "kv-library/search/terms.hpp"

#include <algorithm>

#include "kv-library/names.hpp"
#include "kv-library/search/words.hpp"
#include "kv-model/text.hpp"

namespace kv_library {

namespace {

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

bool has_voltage(std::string_view word) {
  const std::vector<Measure> m = parse_measures(word);
  return std::any_of(m.begin(), m.end(),
                     [](const Measure& x) { return x.dimension == Dimension::Voltage; });
}

// Letters, digits, '+' and '.' only: such a word is stemmed as written.
bool plain_word(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, at);
    if (ch.code != U'+' && ch.code != U'.' && !is_letter_or_digit(ch.code)) return false;
    at += ch.size;
  }
  return true;
}

}  // namespace

bool is_stop_word(std::string_view word) {
  static constexpr std::string_view STOP[] = {
      "a",      "i",        "an",        "or",        "of",    "to",    "in",    "on",    "at",
      "by",     "me",       "my",        "ic",        "is",    "it",    "we",    "the",   "for",
      "and",    "use",      "any",       "ics",       "are",   "with",  "from",  "into",  "that",
      "need",   "want",     "find",      "some",      "part",  "chip",  "only",  "just",  "like",
      "good",   "best",     "this",      "which",     "using", "needs", "parts", "chips", "these",
      "please", "suitable", "component", "components"};
  static_assert(std::size(STOP) == 49);
  return std::find(std::begin(STOP), std::end(STOP), word) != std::end(STOP);
}

bool looks_like_part_number(std::string_view word, std::string_view key) {
  if (key.size() < 4) return false;
  const bool letter =
      std::any_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  const bool digit =
      std::any_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!letter || !digit) return false;
  static constexpr std::string_view PACKAGES[] = {
      "dpak", "melf", "plcc", "lqfp", "tqfp", "soic", "ssop", "msop", "d2pak", "tssop", "minimelf"};
  if (std::find(std::begin(PACKAGES), std::end(PACKAGES), key) != std::end(PACKAGES)) return false;
  static constexpr std::string_view PREFIXES[] = {
      "sot",   "sod",   "soic", "sop",    "so",   "ssop", "tssop", "htssop", "msop",
      "vssop", "tsop",  "qfn",  "vqfn",   "wqfn", "uqfn", "dfn",   "son",    "uson",
      "vson",  "wson",  "xson", "lqfp",   "tqfp", "qfp",  "bga",   "lga",    "wlcsp",
      "csp",   "to",    "dpak", "d2pak",  "plcc", "pdip", "dip",   "sip",    "esop",
      "hsop",  "hsoic", "tsot", "ufqfpn", "sc",   "hc",   "do",    "lfcsp"};
  static_assert(std::size(PREFIXES) == 44);
  for (const std::string_view p : PREFIXES) {
    if (key.size() > p.size() && key.starts_with(p) && key[p.size()] >= '0' &&
        key[p.size()] <= '9') {
      return false;
    }
  }
  if (const std::size_t x = key.find('x');
      x != std::string_view::npos && x > 0 && x + 1 < key.size() &&
      all_ascii_digits(key.substr(0, x)) && all_ascii_digits(key.substr(x + 1))) {
    return false;  // a size: "10x10"
  }
  return parse_measures(word).empty();
}

SearchQuery parse_query(std::string_view text) {
  const std::string q = normalize_search_text(text);
  const std::vector<std::string_view> w = split_query_words(q);

  // Numbers with their units, counts with their things, sizes.
  std::vector<std::string> joined;
  joined.reserve(w.size());
  for (std::size_t i = 0; i < w.size();) {
    if (i + 1 == w.size()) {
      joined.emplace_back(w[i]);
      break;
    }
    if (parse_number_term(w[i]) && !unit_scales(w[i + 1]).empty() &&
        !equals_ascii_nocase(w[i + 1], "in")) {
      joined.push_back(std::string(w[i]) + std::string(w[i + 1]));
      i += 2;
      continue;
    }
    if (count_word_value(lower_text(w[i]))) {
      const auto readings = unit_scales(w[i + 1]);
      if (std::any_of(readings.begin(), readings.end(),
                      [](const UnitScale& r) { return is_count_dimension(r.dimension); })) {
        joined.push_back(std::string(w[i]) + "-" + std::string(w[i + 1]));
        i += 2;
        continue;
      }
    }
    if (all_ascii_digits(w[i]) && (w[i + 1] == "x" || w[i + 1] == "X") && i + 2 < w.size() &&
        all_ascii_digits(w[i + 2])) {
      joined.push_back(std::string(w[i]) + "x" + std::string(w[i + 2]));
      i += 3;
      continue;
    }
    joined.emplace_back(w[i]);
    i += 1;
  }

  // Compound words: a window of three before two, never a single word.
  std::vector<std::string> keys;
  keys.reserve(joined.size());
  for (const std::string& j : joined) keys.push_back(search_key(j));
  std::vector<std::string> words;
  words.reserve(joined.size());
  for (std::size_t i = 0; i < joined.size();) {
    bool done = false;
    for (const std::size_t n : {std::size_t{3}, std::size_t{2}}) {
      if (i + n > joined.size()) continue;
      bool empty = false;
      std::string concat;
      for (std::size_t k = 0; k < n; ++k) {
        empty = empty || keys[i + k].empty();
        concat += keys[i + k];
      }
      if (empty || !is_compound_word(concat)) continue;
      std::string word = joined[i];
      for (std::size_t k = 1; k < n; ++k) word += "-" + joined[i + k];
      words.push_back(std::move(word));
      i += n;
      done = true;
      break;
    }
    if (!done) words.push_back(joined[i++]);
  }

  // Voltage sides; the last write wins.
  const std::vector<std::string> lower = lowercase_terms(words);
  std::vector<TermRole> role(words.size(), TermRole::Plain);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!has_voltage(words[i])) continue;
    if (i + 1 < words.size()) {
      const std::string& next = lower[i + 1];
      if (next == "to" && i + 2 < words.size() && has_voltage(words[i + 2])) {
        role[i] = TermRole::Input;
        role[i + 2] = TermRole::Output;
      }
      if (next == "in" || next == "vin" || next == "input" || next == "supply") {
        role[i] = TermRole::Input;
        role[i + 1] = TermRole::Consumed;
      } else if (next == "out" || next == "vout" || next == "output") {
        role[i] = TermRole::Output;
        role[i + 1] = TermRole::Consumed;
      } else if (next == "io" || next == "i/o" || next == "vio") {
        role[i] = TermRole::Logic;
        role[i + 1] = TermRole::Consumed;
      } else if (next == "logic") {
        role[i] = TermRole::Logic;
      }
    }
    if (i > 0) {
      const std::string& previous = lower[i - 1];
      if (previous == "vin" || previous == "input") {
        role[i] = TermRole::Input;
        role[i - 1] = TermRole::Consumed;
      } else if (previous == "vout" || previous == "output") {
        role[i] = TermRole::Output;
        role[i - 1] = TermRole::Consumed;
      }
    }
  }

  SearchQuery out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (role[i] == TermRole::Consumed) continue;
    const std::string& word = words[i];
    QueryTerm t;
    t.text = lower[i];
    if (is_stop_word(t.text)) continue;
    t.key = search_key(word);
    if (t.key.empty()) continue;
    t.stem = stem_word(plain_word(t.text) ? t.text : t.key);
    std::vector<std::string> pieces = split_words(normalize_search_text(word));
    if (pieces.size() >= 2) {
      t.pieces.reserve(pieces.size());
      for (const std::string& p : pieces) t.pieces.push_back(stem_word(p));
    }
    t.measures = parse_measures(word);
    t.synonyms = synonyms_of(t.stem);
    t.weight = looks_like_part_number(word, t.key) ? 3.0 : 1.0;
    t.role = role[i];
    out.terms.push_back(std::move(t));
  }
  static constexpr std::string_view BLOCK_WORDS[] = {"core",      "block",     "circuit",
                                                     "schematic", "reference", "subcircuit"};
  out.wants_blocks = std::any_of(out.terms.begin(), out.terms.end(), [](const QueryTerm& t) {
    return std::find(std::begin(BLOCK_WORDS), std::end(BLOCK_WORDS), t.stem) !=
           std::end(BLOCK_WORDS);
  });
  out.key = search_key(q);
  return out;
}

std::vector<std::string> lowercase_terms(std::span<const std::string> terms) {
  std::vector<std::string> out;
  out.reserve(terms.size());
  for (const std::string& t : terms) out.push_back(lower_text(t));
  return out;
}

std::vector<std::string> singular_terms(std::span<const std::string> terms) {
  std::vector<std::string> out;
  out.reserve(terms.size());
  for (const std::string& t : terms) out.push_back(stem_word(t));
  return out;
}

std::optional<std::string> query_item_id(std::string_view text) {
  const std::string_view id = kv_model::trim_white_space(text);
  static constexpr std::string_view PREFIXES[] = {"kicad:", "lcsc:", "user:"};
  for (const std::string_view p : PREFIXES) {
    if (id.size() > p.size() && id.starts_with(p)) {
      for (std::size_t at = 0; at < id.size();) {
        const kv_model::Utf8Char ch = kv_model::decode_utf8(id, at);
        if (kv_model::is_white_space(ch.code)) return std::nullopt;  // two words
        at += ch.size;
      }
      return std::string(id);
    }
  }
  return std::nullopt;
}

}  // namespace kv_library
