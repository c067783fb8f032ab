#include "kv-library/search/scorer.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "kv-library/names.hpp"
#include "kv-library/search/words.hpp"

namespace kv_library {

namespace {

// A NaN never wins a maximum.
double most(double a, double b) noexcept {
  if (std::isnan(b)) return a;
  if (std::isnan(a)) return b;
  return std::max(a, b);
}

double tolerance(Dimension d) noexcept {
  switch (d) {
    case Dimension::Frequency:
      return 0.025;
    case Dimension::DataSize:
    case Dimension::Positions:
    case Dimension::Channels:
      return 1e-9;
    default:
      return 0.02;
  }
}

bool role_fits(TermRole term, TermRole range) noexcept {
  switch (term) {
    case TermRole::Input:
    case TermRole::Logic:
      return range == TermRole::Plain || range == TermRole::Input || range == term;
    case TermRole::Output:
      return range == TermRole::Plain || range == TermRole::Output;
    default:
      return true;
  }
}

using Group = std::span<const std::string_view>;
constexpr std::string_view N_FET[] = {"nchannel", "nmos", "nfet", "nmosfet"};
constexpr std::string_view P_FET[] = {"pchannel", "pmos", "pfet", "pmosfet"};
constexpr std::string_view NPN[] = {"npn"};
constexpr std::string_view PNP[] = {"pnp"};
constexpr std::string_view UNIDIRECTIONAL[] = {"unidirectional"};
constexpr std::string_view BIDIRECTIONAL[] = {"bidirectional"};
constexpr std::string_view MALE[] = {"male"};
constexpr std::string_view FEMALE[] = {"female"};
constexpr std::string_view SURFACE[] = {"smd", "smt", "surfacemount"};
constexpr std::string_view THROUGH[] = {"tht", "throughhole", "pth"};
constexpr std::string_view HIGH_SIDE[] = {"highside"};
constexpr std::string_view LOW_SIDE[] = {"lowside"};
constexpr std::string_view VERTICAL[] = {"vertical"};
constexpr std::string_view ANGLED[] = {"rightangle", "horizontal"};
constexpr std::string_view LINEAR[] = {"linear", "ldo", "lowdropout"};
constexpr std::string_view SWITCHING[] = {"switching", "switcher", "buck", "boost",
                                          "stepdown",  "stepup",   "dcdc"};
constexpr std::string_view STEP_DOWN[] = {"buck", "stepdown"};
constexpr std::string_view STEP_UP[] = {"boost", "stepup"};
constexpr std::pair<Group, Group> CONTRADICTIONS[] = {
    {N_FET, P_FET},     {NPN, PNP},          {UNIDIRECTIONAL, BIDIRECTIONAL},
    {MALE, FEMALE},     {SURFACE, THROUGH},  {HIGH_SIDE, LOW_SIDE},
    {VERTICAL, ANGLED}, {LINEAR, SWITCHING}, {STEP_DOWN, STEP_UP}};

bool in_group(Group g, std::string_view w) {
  return std::find(g.begin(), g.end(), w) != g.end();
}

bool document_has_word(const SearchDocument& doc, Group g) {
  for (const WeightedText& w : doc.words) {
    if (in_group(g, w.text)) return true;
  }
  for (const std::string& k : doc.keywords) {
    if (in_group(g, k)) return true;
  }
  return false;
}

bool contradicted_by_word(const SearchDocument& doc, std::string_view stem) {
  for (const auto& [a, b] : CONTRADICTIONS) {
    if (in_group(a, stem) && document_has_word(doc, b)) return true;
    if (in_group(b, stem) && document_has_word(doc, a)) return true;
  }
  return false;
}

// The largest weight of an equal word or key, or 10 for an equal keyword.
double equal_score(const SearchDocument& doc, std::string_view s) {
  double w = 0.0;
  for (const WeightedText& e : doc.words) {
    if (e.text == s) w = most(w, e.weight);
  }
  if (!s.empty()) {
    for (const WeightedText& e : doc.keys) {
      if (e.text == s) w = most(w, e.weight);
    }
  }
  for (const std::string& k : doc.keywords) {
    if (k == s) {
      w = most(w, 10.0);
      break;
    }
  }
  return w;
}

bool has_ascii_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void push_unique_key(std::vector<std::string>& list, std::string_view text) {
  std::string key = search_key(text);
  if (key.empty() || std::find(list.begin(), list.end(), key) != list.end()) return;
  list.push_back(std::move(key));
}

}  // namespace

Dimension unit_dimension(Unit unit) noexcept {
  switch (unit) {
    case Unit::ohm:
      return Dimension::Resistance;
    case Unit::farad:
      return Dimension::Capacitance;
    case Unit::henry:
      return Dimension::Inductance;
    case Unit::hertz:
      return Dimension::Frequency;
    case Unit::volt:
      return Dimension::Voltage;
    case Unit::ampere:
      return Dimension::Current;
    case Unit::watt:
      return Dimension::Power;
  }
  return Dimension::Voltage;
}

SearchDocument::SearchDocument(const SearchDocument& other)
    : ids(other.ids),
      part_numbers(other.part_numbers),
      words(other.words),
      keys(other.keys),
      phrases(other.phrases),
      packages(other.packages),
      keywords(other.keywords),
      value_units(other.value_units),
      texts(other.texts),
      ranges(other.ranges),
      id_keys(other.id_keys) {}

SearchDocument& SearchDocument::operator=(const SearchDocument& other) {
  if (this != &other) *this = SearchDocument(other);
  return *this;
}

void SearchDocument::add_id(std::string_view text) {
  ids.push_back(lower_text(normalize_search_text(text)));
  std::string key = search_key(text);
  id_keys.push_back(key);
  keys.push_back({std::move(key), 50.0});
  add_words(text, 50.0, 0.0, false);
}

void SearchDocument::add_text(std::string_view text, double weight) {
  keys.push_back({search_key(text), weight});
  add_words(text, weight, weight >= 40.0 ? 20.0 : 0.0, true);
  texts.push_back({std::string(text), std::min(weight, 40.0)});
}

void SearchDocument::add_words(std::string_view text, double weight, double phrase_weight,
                               bool use_head_noun) {
  const std::vector<std::string> split = split_words(normalize_search_text(text));
  const std::vector<std::string> compounded = join_compound_words(split);
  const std::optional<std::string> head = use_head_noun ? head_noun(text) : std::nullopt;
  const auto push = [&](const std::string& w) {
    std::string stem = stem_word(w);
    const double g = !head || stem == *head ? weight : 0.8 * weight;
    words.push_back({std::move(stem), g});
  };
  for (const std::string& w : split) push(w);
  for (const std::string& w : compounded) push(w);
  if (phrase_weight > 0.0) add_phrases(compounded, phrase_weight);
}

void SearchDocument::add_phrases(std::span<const std::string> list, double weight) {
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    phrases.push_back({stem_word(list[i]) + " " + stem_word(list[i + 1]), weight});
  }
}

void SearchDocument::add_description(std::string_view text) {
  const std::vector<std::string> split = split_words(normalize_search_text(text));
  const std::vector<std::string> compounded = join_compound_words(split);
  for (const std::string& w : split) keywords.push_back(stem_word(w));
  for (const std::string& w : compounded) keywords.push_back(stem_word(w));
  add_phrases(compounded, 10.0);
  texts.push_back({std::string(text), 25.0});
}

void SearchDocument::add_part_number(std::string_view text) {
  push_unique_key(part_numbers, text);
}

void SearchDocument::add_package(std::string_view text) {
  push_unique_key(packages, text);
}

const std::vector<DocumentRange>& SearchDocument::found_ranges() const {
  assert(cache_ && "a moved-from document is never scored");
  std::call_once(cache_->once, [this] {
    std::vector<DocumentRange> found;
    for (const WeightedText& t : texts) {
      for (const MeasureRange& r : text_ranges(t.text)) {
        found.push_back({r.low, r.high, t.weight, r.dimension, TermRole::Plain, false, false});
      }
    }
    cache_->ranges = std::move(found);
    cache_->built = true;
  });
  return cache_->ranges;
}

bool SearchDocument::found_ranges_built() const {
  // Read only after the once-guard has run in this thread or been joined.
  return cache_ && cache_->built;
}

double word_score(const SearchDocument& doc, std::string_view stem, std::string_view key,
                  bool prefix) {
  double best = 0.0;
  for (const WeightedText& e : doc.words) {
    const std::string_view w = e.text;
    if (w == stem) {
      best = most(best, e.weight);
    } else if (prefix) {
      if (stem.size() >= 2 && w.starts_with(stem)) {
        best = most(best, 0.5 * e.weight);
      } else if (w.size() >= 4 && stem.size() > w.size() && stem.size() <= w.size() + 3 &&
                 stem.starts_with(w)) {
        best = most(best, e.weight / 3.0);
      }
    }
  }
  if (!key.empty()) {
    const bool loose = prefix && key.size() > 2;
    for (const WeightedText& e : doc.keys) {
      if (e.text == key) {
        best = most(best, e.weight);
      } else if (loose && std::string_view(e.text).starts_with(key)) {
        best = most(best, 0.5 * e.weight);
      }
    }
  }
  for (const std::string& k : doc.keywords) {
    if (k == stem) {
      best = most(best, 10.0);
    } else if (prefix) {
      if (stem.size() > 2 && std::string_view(k).starts_with(stem)) {
        best = most(best, 5.0);
      } else if (k.size() >= 4 && stem.size() > k.size() && stem.size() <= k.size() + 3 &&
                 stem.starts_with(k)) {
        best = most(best, 3.0);
      }
    }
  }
  return best;
}

DocumentScore score_document(const SearchDocument& doc, const SearchQuery& query) {
  const std::vector<QueryTerm>& terms = query.terms;
  if (terms.empty()) return {0.0, 1.0, 0, false, 0};

  if (terms.size() >= 2 && query.key.size() >= 4) {
    const bool number = std::find(doc.part_numbers.begin(), doc.part_numbers.end(), query.key) !=
                        doc.part_numbers.end();
    const bool id = std::any_of(doc.id_keys.begin(), doc.id_keys.end(), [&](const std::string& k) {
      return k == query.key && has_ascii_digit(k);
    });
    if (number || id) return {1200.0, 1.0, 0, true, 1};
  }

  double total = 0.0;
  double matched_weight = 0.0;
  double all_weight = 0.0;
  std::uint32_t misses = 0;
  std::vector<bool> matched(terms.size(), false);
  bool anchored = false;
  bool strong = false;
  const bool single = terms.size() == 1;

  for (std::size_t i = 0; i < terms.size(); ++i) {
    const QueryTerm& t = terms[i];
    all_weight += t.weight;

    // Ids: "kicad:" ids also answer to their name alone.
    const double id_base = single || t.weight > 1.0 ? 100.0 : 50.0;
    bool id_hit = false;
    for (const std::string& id : doc.ids) {
      if (id == t.text ||
          (id.size() == 6 + t.text.size() && id.starts_with("kicad:") && id.ends_with(t.text))) {
        id_hit = true;
        break;
      }
    }
    double e = id_hit ? id_base : 0.0;

    bool exact_number = false;
    bool number_hit = false;
    for (const std::string& p : doc.part_numbers) {
      if (p == t.key) {
        e = most(e, 90.0);
        exact_number = number_hit = true;
      } else if (t.key.size() >= 3 && p.starts_with(t.key)) {
        e = most(e, 45.0);
        number_hit = true;
      }
    }
    for (const std::string& p : doc.packages) {
      if (p == t.key) {
        e = most(e, 30.0);
      } else if (t.key.size() >= 2 && p.starts_with(t.key)) {
        e = most(e, 15.0);
      }
    }

    double u = most(e, word_score(doc, t.stem, t.key, true));
    for (const std::string_view s : t.synonyms) u = most(u, 0.8 * equal_score(doc, s));

    bool value_contradicted = false;
    if (!t.measures.empty()) {
      for (const Unit unit : doc.value_units) {
        const Dimension d = unit_dimension(unit);
        if (std::any_of(t.measures.begin(), t.measures.end(),
                        [d](const Measure& m) { return m.dimension == d; })) {
          u = most(u, 25.0);
          break;
        }
      }
      double k = 0.0;
      bool conflict = false;
      const std::vector<DocumentRange>& found = doc.found_ranges();
      for (const Measure& m : t.measures) {
        const double q = m.value;
        for (const std::vector<DocumentRange>* list : {&doc.ranges, &found}) {
          for (const DocumentRange& r : *list) {
            if (r.dimension != m.dimension || !role_fits(t.role, r.role)) continue;
            const double tol = tolerance(m.dimension);
            double factor = 0.0;
            bool fits = true;
            if (q < r.low - tol * std::abs(r.low) || q > r.high + tol * std::abs(r.high)) {
              fits = false;
            } else if (r.at_most) {
              if (q <= 0.0) {
                fits = false;
              } else {
                factor =
                    std::abs(q - r.high) <= tol * std::max(std::abs(q), std::abs(r.high)) + 1e-15
                        ? 1.0
                        : 0.8;
              }
            } else if (std::abs(r.low - r.high) >
                       tol * std::max(std::abs(r.low), std::abs(r.high)) + 1e-15) {
              const bool at_low =
                  std::abs(q - r.low) <= tol * std::max(std::abs(r.low), std::abs(q)) + 1e-15;
              const bool at_high =
                  std::abs(q - r.high) <= tol * std::max(std::abs(q), std::abs(r.high)) + 1e-15;
              factor = at_low || at_high ? 0.8 : 0.6;
            } else if (std::abs(r.low - q) <=
                       tol * std::max(std::abs(r.low), std::abs(q)) + 1e-15) {
              factor = 1.0;
            } else {
              fits = false;
            }
            if (!fits) {
              conflict = conflict || r.conflict_mark;
              continue;
            }
            k = most(k, factor * r.weight);
          }
        }
      }
      u = most(u, k);
      value_contradicted = u == 0.0 && k == 0.0 && conflict;
    }

    if (u == 0.0 && t.pieces.size() >= 2) {
      double sum = 0.0;
      bool every = true;
      for (const std::string& p : t.pieces) {
        const double s = equal_score(doc, p);
        if (!(s > 0.0)) {
          every = false;
          break;
        }
        sum += s;
      }
      if (every) u = 0.8 * sum / static_cast<double>(t.pieces.size());
    }

    const bool contradicted = value_contradicted || (u == 0.0 && contradicted_by_word(doc, t.stem));

    if (u > 0.0) {
      matched[i] = true;
      total += u;
      matched_weight += t.weight;
      if ((id_hit || exact_number) && (single || t.weight > 1.0)) anchored = true;
      if (t.weight > 1.0 && (id_hit || number_hit)) strong = true;
    } else if (contradicted) {
      ++misses;
    }
  }

  if (matched_weight == 0.0) return {0.0, 0.0, misses, false, 2};

  for (std::size_t i = 0; i + 1 < terms.size(); ++i) {
    if (!matched[i] || !matched[i + 1]) continue;
    const std::string phrase = terms[i].stem + " " + terms[i + 1].stem;
    double best = 0.0;
    for (const WeightedText& p : doc.phrases) {
      if (p.text == phrase) best = most(best, p.weight);
    }
    total += best;
  }

  const bool complete = anchored && matched_weight == all_weight;
  if (complete) total += 1000.0;
  return {total, matched_weight / all_weight, misses, complete, static_cast<std::uint8_t>(strong)};
}

bool matches_completely(const SearchDocument& doc, const SearchQuery& query) {
  const DocumentScore s = score_document(doc, query);
  return s.strength != 2 && s.coverage >= 0.999999999;
}

bool matches_completely_text(std::string_view query, const SearchDocument& doc) {
  return matches_completely(doc, parse_query(query));
}

}  // namespace kv_library
