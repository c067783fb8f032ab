#include "kv-library/search/scorer.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <type_traits>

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

const std::vector<std::string> NO_TEXTS;

std::size_t start_mark(std::string_view t) noexcept {
  if (t.empty()) return 0;
  const auto a = static_cast<unsigned char>(t[0]);
  const auto b = t.size() >= 2 ? static_cast<unsigned char>(t[1]) : 0u;
  return (a * 131u + b) & 1023u;
}

// Whether a text may start like a marked one; an empty text always may.
bool marked(const std::bitset<1024>& marks, std::string_view t) noexcept {
  return t.empty() || marks.test(start_mark(t));
}

// Sorted, distinct texts: the first entry not below the text.
template <class List>
auto first_not_below(const List& list, std::string_view text) {
  return std::lower_bound(list.begin(), list.end(), text, [](const auto& e, std::string_view t) {
    if constexpr (std::is_same_v<std::decay_t<decltype(e)>, WeightedText>) {
      return std::string_view(e.text) < t;
    } else {
      return std::string_view(e) < t;
    }
  });
}

const WeightedText* find_weighted(const std::vector<WeightedText>& list, std::string_view text) {
  const auto it = first_not_below(list, text);
  return it != list.end() && it->text == text ? &*it : nullptr;
}

bool has_text(const std::vector<std::string>& list, std::string_view text) {
  const auto it = first_not_below(list, text);
  return it != list.end() && *it == text;
}

// Each text once with the largest of its weights (a NaN never wins).
std::vector<WeightedText> distinct_by_text(const std::vector<WeightedText>& list) {
  std::vector<WeightedText> out(list);
  std::stable_sort(out.begin(), out.end(),
                   [](const WeightedText& a, const WeightedText& b) { return a.text < b.text; });
  std::vector<WeightedText> merged;
  merged.reserve(out.size());
  for (WeightedText& e : out) {
    if (!merged.empty() && merged.back().text == e.text) {
      merged.back().weight = most(merged.back().weight, e.weight);
    } else {
      merged.push_back(std::move(e));
    }
  }
  return merged;
}

bool document_has_word(const SearchDocument& doc, Group g) {
  const SearchDocument::Lookup& l = doc.lookup();
  for (const std::string_view w : g) {
    // Words and keywords both mark their start: an unmarked word is in neither.
    if (!marked(l.word_starts, w)) continue;
    if (find_weighted(l.words, w) != nullptr || has_text(l.keywords, w)) return true;
  }
  return false;
}

bool contradicted_by_word(const SearchDocument& doc, std::string_view stem) {
  // Few stems belong to any group: rule them out before walking the pairs.
  static const std::vector<std::string_view> all_words = [] {
    std::vector<std::string_view> w;
    for (const auto& [a, b] : CONTRADICTIONS) {
      w.insert(w.end(), a.begin(), a.end());
      w.insert(w.end(), b.begin(), b.end());
    }
    std::sort(w.begin(), w.end());
    return w;
  }();
  static const std::bitset<1024> all_starts = [] {
    std::bitset<1024> marks;
    for (const std::string_view w : all_words) marks.set(start_mark(w));
    return marks;
  }();
  if (stem.empty() || !all_starts.test(start_mark(stem))) return false;
  if (!std::binary_search(all_words.begin(), all_words.end(), stem)) return false;
  for (const auto& [a, b] : CONTRADICTIONS) {
    if (in_group(a, stem) && document_has_word(doc, b)) return true;
    if (in_group(b, stem) && document_has_word(doc, a)) return true;
  }
  return false;
}

// The largest weight of an equal word or key, or 10 for an equal keyword.
double equal_score(const SearchDocument& doc, std::string_view s) {
  const SearchDocument::Lookup& l = doc.lookup();
  double w = 0.0;
  if (marked(l.word_starts, s)) {
    if (const WeightedText* e = find_weighted(l.words, s)) w = most(w, e->weight);
    if (has_text(l.keywords, s)) w = most(w, 10.0);
  }
  if (!s.empty() && marked(l.key_starts, s)) {
    if (const WeightedText* e = find_weighted(l.keys, s)) w = most(w, e->weight);
  }
  return w;
}

// The byte order of a text against `a + " " + b`, without building the latter.
int compare_joined(std::string_view t, std::string_view a, std::string_view b) noexcept {
  const std::string_view head = t.substr(0, std::min(t.size(), a.size()));
  if (const int c = head.compare(a); c != 0 || head.size() < a.size()) {
    return c != 0 ? c : -1;
  }
  std::string_view rest = t.substr(a.size());
  if (rest.empty()) return -1;
  const auto space = static_cast<unsigned char>(' ');
  const auto at = static_cast<unsigned char>(rest.front());
  if (at != space) return at < space ? -1 : 1;
  rest.remove_prefix(1);
  return rest.compare(b);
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

SearchDocument::SearchDocument(SearchDocument&& other) noexcept
    : ids(std::move(other.ids)),
      part_numbers(std::move(other.part_numbers)),
      words(std::move(other.words)),
      keys(std::move(other.keys)),
      phrases(std::move(other.phrases)),
      packages(std::move(other.packages)),
      keywords(std::move(other.keywords)),
      value_units(std::move(other.value_units)),
      texts(std::move(other.texts)),
      ranges(std::move(other.ranges)),
      id_keys(std::move(other.id_keys)),
      cache_(std::move(other.cache_)),
      lookup_ready_(other.lookup_ready_.load(std::memory_order_acquire)),
      range_marks_(other.range_marks_.load(std::memory_order_acquire)),
      lookup_(std::move(other.lookup_)) {}

SearchDocument& SearchDocument::operator=(SearchDocument&& other) noexcept {
  if (this != &other) {
    ids = std::move(other.ids);
    part_numbers = std::move(other.part_numbers);
    words = std::move(other.words);
    keys = std::move(other.keys);
    phrases = std::move(other.phrases);
    packages = std::move(other.packages);
    keywords = std::move(other.keywords);
    value_units = std::move(other.value_units);
    texts = std::move(other.texts);
    ranges = std::move(other.ranges);
    id_keys = std::move(other.id_keys);
    cache_ = std::move(other.cache_);
    lookup_ready_.store(other.lookup_ready_.load(std::memory_order_acquire),
                        std::memory_order_release);
    range_marks_.store(other.range_marks_.load(std::memory_order_acquire),
                       std::memory_order_release);
    lookup_ = std::move(other.lookup_);
  }
  return *this;
}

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
  if (cache_->built.load(std::memory_order_acquire)) return cache_->ranges;
  std::call_once(cache_->once, [this] {
    std::vector<DocumentRange> found;
    for (const WeightedText& t : texts) {
      for (const MeasureRange& r : text_ranges(t.text)) {
        found.push_back({r.low, r.high, t.weight, r.dimension, TermRole::Plain, false, false});
      }
    }
    std::uint16_t dimensions = 0;
    for (const std::vector<DocumentRange>* list :
         {&ranges, static_cast<const std::vector<DocumentRange>*>(&found)}) {
      for (const DocumentRange& r : *list) {
        dimensions =
            static_cast<std::uint16_t>(dimensions | (1u << static_cast<unsigned>(r.dimension)));
      }
    }
    cache_->ranges = std::move(found);
    cache_->dimensions = dimensions;
    cache_->built.store(true, std::memory_order_release);
    range_marks_.store(RANGES_BUILT | dimensions, std::memory_order_release);
  });
  return cache_->ranges;
}

std::uint16_t SearchDocument::range_dimensions() const {
  const std::uint32_t marks = range_marks_.load(std::memory_order_acquire);
  if ((marks & RANGES_BUILT) != 0) return static_cast<std::uint16_t>(marks);
  found_ranges();
  return cache_->dimensions;
}

bool SearchDocument::found_ranges_built() const {
  // Read only after the once-guard has run in this thread or been joined.
  return cache_ && cache_->built.load(std::memory_order_acquire);
}

const SearchDocument::Lookup& SearchDocument::lookup() const {
  assert(cache_ && "a moved-from document is never scored");
  if (lookup_ready_.load(std::memory_order_acquire)) return lookup_;
  std::call_once(cache_->lookup_once, [this] {
    Lookup l;
    l.words = distinct_by_text(words);
    l.keys = distinct_by_text(keys);
    l.phrases = distinct_by_text(phrases);
    l.keywords = keywords;
    std::sort(l.keywords.begin(), l.keywords.end());
    l.keywords.erase(std::unique(l.keywords.begin(), l.keywords.end()), l.keywords.end());
    for (const WeightedText& w : l.words) {
      if (!w.text.empty()) l.word_starts.set(start_mark(w.text));
    }
    for (const std::string& k : l.keywords) {
      if (!k.empty()) l.word_starts.set(start_mark(k));
    }
    for (const WeightedText& k : l.keys) {
      if (!k.text.empty()) l.key_starts.set(start_mark(k.text));
    }
    for (const std::string& id : ids) {
      const std::string_view v = id;
      if (!v.empty()) l.id_starts.set(start_mark(v));
      if (v.size() > 6 && v.starts_with("kicad:")) l.id_starts.set(start_mark(v.substr(6)));
    }
    for (const std::string& k : id_keys) {
      if (!k.empty()) l.id_starts.set(start_mark(k));
    }
    for (const std::vector<std::string>* list : {&part_numbers, &packages}) {
      for (const std::string& p : *list) {
        if (!p.empty()) l.number_starts.set(start_mark(p));
      }
    }
    lookup_ = std::move(l);
    lookup_ready_.store(true, std::memory_order_release);
  });
  return lookup_;
}

void SearchDocument::keep_for_scoring() {
  lookup();
  found_ranges();
  // Moved-from lists hand their storage back (assigning {} would keep it).
  words = std::vector<WeightedText>();
  keys = std::vector<WeightedText>();
  phrases = std::vector<WeightedText>();
  keywords = std::vector<std::string>();
  texts = std::vector<WeightedText>();
  for (std::vector<WeightedText>* list : {&lookup_.words, &lookup_.keys, &lookup_.phrases})
    list->shrink_to_fit();
  lookup_.keywords.shrink_to_fit();
  cache_->ranges.shrink_to_fit();
}

void SearchDocument::prefetch_fields() const noexcept {
  const auto* at = reinterpret_cast<const char*>(this);
  for (std::size_t n = 0; n < sizeof(SearchDocument); n += 64) __builtin_prefetch(at + n);
}

void SearchDocument::prefetch_lists() const noexcept {
  if (!lookup_ready_.load(std::memory_order_acquire)) return;
  __builtin_prefetch(lookup_.words.data());
  __builtin_prefetch(lookup_.keys.data());
  __builtin_prefetch(lookup_.keywords.data());
  __builtin_prefetch(value_units.data());
  __builtin_prefetch(ranges.data());
  __builtin_prefetch(cache_.get());
}

double word_score(const SearchDocument& doc, std::string_view stem, std::string_view key,
                  bool prefix) {
  const SearchDocument::Lookup& l = doc.lookup();
  double best = 0.0;
  const bool words_may = marked(l.word_starts, stem);
  const bool keys_may = !key.empty() && marked(l.key_starts, key);
  if (!words_may && !keys_may) return best;
  // Words: equal to the stem; starting with it; or a start of it 1 to 3 bytes
  // shorter (and at least 4 long). The starts lie between the shortest of them
  // and the stem in byte order, and all begin with the shortest: one search
  // finds them all.
  const std::size_t shortest = std::max<std::size_t>(4, stem.size() > 3 ? stem.size() - 3 : 0);
  const bool starts_wanted = prefix && words_may && stem.size() > shortest;
  auto from = words_may ? first_not_below(l.words, starts_wanted ? stem.substr(0, shortest) : stem)
                        : l.words.end();
  for (; starts_wanted && from != l.words.end(); ++from) {
    const std::string_view w = from->text;
    if (w >= stem) break;
    if (w.size() < stem.size() && stem.starts_with(w)) best = most(best, from->weight / 3.0);
  }
  for (auto it = from; it != l.words.end(); ++it) {
    const std::string_view w = it->text;
    if (w == stem) {
      best = most(best, it->weight);
    } else if (prefix && stem.size() >= 2 && w.starts_with(stem)) {
      best = most(best, 0.5 * it->weight);
    } else {
      break;
    }
    if (!prefix) break;
  }
  if (keys_may) {
    const bool loose = prefix && key.size() > 2;
    for (auto it = first_not_below(l.keys, key); it != l.keys.end(); ++it) {
      const std::string_view k = it->text;
      if (k == key) {
        best = most(best, it->weight);
      } else if (loose && k.starts_with(key)) {
        best = most(best, 0.5 * it->weight);
      } else {
        break;
      }
      if (!loose) break;
    }
  }
  auto kfrom = words_may
                   ? first_not_below(l.keywords, starts_wanted ? stem.substr(0, shortest) : stem)
                   : l.keywords.end();
  for (; starts_wanted && kfrom != l.keywords.end(); ++kfrom) {
    const std::string_view k = *kfrom;
    if (k >= stem) break;
    if (k.size() < stem.size() && stem.starts_with(k)) best = most(best, 3.0);
  }
  for (auto it = kfrom; it != l.keywords.end(); ++it) {
    const std::string_view k = *it;
    if (k == stem) {
      best = most(best, 10.0);
    } else if (prefix && stem.size() > 2 && k.starts_with(stem)) {
      best = most(best, 5.0);
    } else {
      break;
    }
    if (!prefix) break;
  }
  return best;
}

namespace {

bool text_may_match(const SearchDocument::Lookup& l, std::string_view s) {
  return marked(l.word_starts, s) || marked(l.key_starts, s);
}

// Whether a term can score above 0 at all; false only when none of the texts
// the scorer compares it with can start like it.
bool term_may_match(const SearchDocument::Lookup& l, const QueryTerm& t) {
  if (!t.measures.empty() || text_may_match(l, t.stem) || text_may_match(l, t.key)) return true;
  if (!t.key.empty() && marked(l.number_starts, t.key)) return true;
  if (marked(l.id_starts, t.text)) return true;
  for (const std::string_view syn : t.synonyms) {
    if (syn.empty() || text_may_match(l, syn)) return true;
  }
  if (t.pieces.size() >= 2) {
    const std::string& first = t.pieces.front();
    if (first.empty() || text_may_match(l, first)) return true;
  }
  return false;
}

}  // namespace

DocumentScore score_document(const SearchDocument& doc, const SearchQuery& query) {
  const std::vector<QueryTerm>& terms = query.terms;
  if (terms.empty()) return {0.0, 1.0, 0, false, 0};

  const SearchDocument::Lookup& l = doc.lookup();
  if (terms.size() >= 2 && query.key.size() >= 4 &&
      (marked(l.number_starts, query.key) || marked(l.id_starts, query.key))) {
    const bool number = std::find(doc.part_numbers.begin(), doc.part_numbers.end(), query.key) !=
                        doc.part_numbers.end();
    const bool id = std::any_of(doc.id_keys.begin(), doc.id_keys.end(), [&](const std::string& k) {
      return k == query.key && has_ascii_digit(k);
    });
    if (number || id) return {1200.0, 1.0, 0, true, 1};
  }

  // Most documents share no word with the query: nothing can match, and
  // misses do not count without a match.
  {
    if (std::none_of(terms.begin(), terms.end(),
                     [&](const QueryTerm& t) { return term_may_match(l, t); })) {
      std::uint32_t misses = 0;
      for (const QueryTerm& t : terms) misses += contradicted_by_word(doc, t.stem) ? 1 : 0;
      return {0.0, 0.0, misses, false, 2};
    }
  }

  double total = 0.0;
  double matched_weight = 0.0;
  double all_weight = 0.0;
  std::uint32_t misses = 0;
  // Few terms: kept on the stack unless the query is long.
  std::array<bool, 32> matched_small{};
  std::vector<bool> matched_large(terms.size() > matched_small.size() ? terms.size() : 0, false);
  const auto set_matched = [&](std::size_t i) {
    if (terms.size() > matched_small.size()) {
      matched_large[i] = true;
    } else {
      matched_small[i] = true;
    }
  };
  const auto is_matched = [&](std::size_t i) -> bool {
    return terms.size() > matched_small.size() ? matched_large[i] : matched_small[i];
  };
  bool anchored = false;
  bool strong = false;
  const bool single = terms.size() == 1;

  for (std::size_t i = 0; i < terms.size(); ++i) {
    const QueryTerm& t = terms[i];
    all_weight += t.weight;

    // Ids: "kicad:" ids also answer to their name alone.
    const double id_base = single || t.weight > 1.0 ? 100.0 : 50.0;
    bool id_hit = false;
    const bool ids_may = marked(l.id_starts, t.text);
    const bool numbers_may = marked(l.number_starts, t.key);
    for (const std::string& id : ids_may ? doc.ids : NO_TEXTS) {
      if (id == t.text ||
          (id.size() == 6 + t.text.size() && id.starts_with("kicad:") && id.ends_with(t.text))) {
        id_hit = true;
        break;
      }
    }
    double e = id_hit ? id_base : 0.0;

    bool exact_number = false;
    bool number_hit = false;
    for (const std::string& p : numbers_may ? doc.part_numbers : NO_TEXTS) {
      if (p == t.key) {
        e = most(e, 90.0);
        exact_number = number_hit = true;
      } else if (t.key.size() >= 3 && p.starts_with(t.key)) {
        e = most(e, 45.0);
        number_hit = true;
      }
    }
    for (const std::string& p : numbers_may ? doc.packages : NO_TEXTS) {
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
      // The dimensions first: most documents hold none the term asks for, and
      // their ranges are then not read at all.
      const std::uint16_t dimensions = doc.range_dimensions();
      const std::vector<DocumentRange>* found_list = nullptr;
      for (const Measure& m : t.measures) {
        if ((dimensions & (1u << static_cast<unsigned>(m.dimension))) == 0) continue;
        if (found_list == nullptr) found_list = &doc.found_ranges();
        const std::vector<DocumentRange>& found = *found_list;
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
      set_matched(i);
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
    if (!is_matched(i) || !is_matched(i + 1)) continue;
    // "first second", looked up without being built for every document.
    const std::string_view first = terms[i].stem;
    const std::string_view second = terms[i + 1].stem;
    const auto below = [&](const WeightedText& p) {
      return compare_joined(p.text, first, second) < 0;
    };
    const auto it = std::partition_point(l.phrases.begin(), l.phrases.end(), below);
    double best = 0.0;
    if (it != l.phrases.end() && compare_joined(it->text, first, second) == 0) {
      best = most(best, it->weight);
    }
    total += best;
  }

  const bool complete = anchored && matched_weight == all_weight;
  if (complete) total += 1000.0;
  return {total, matched_weight / all_weight, misses, complete, static_cast<std::uint8_t>(strong)};
}

bool is_complete_match(const DocumentScore& s) noexcept {
  return s.strength != 2 && s.coverage >= 0.999999999;
}

bool matches_completely(const SearchDocument& doc, const SearchQuery& query) {
  return is_complete_match(score_document(doc, query));
}

bool matches_completely_text(std::string_view query, const SearchDocument& doc) {
  return matches_completely(doc, parse_query(query));
}

}  // namespace kv_library
