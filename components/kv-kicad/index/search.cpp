#include "kv-kicad/index/search.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "kv-kicad/index/library.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-library/search/scorer.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/search/text.hpp"

namespace kv_kicad {

namespace {
bool not_empty(std::string_view s) {
  return !s.empty();
}

// Characters of a UTF-8 text (lead bytes).
std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
}  // namespace

std::vector<std::string> text_words(std::string_view text) {
  return kv_library::split_words(text, not_empty);
}

namespace {
void add_words(std::string_view text, std::vector<std::string>& terms) {
  for (std::string& w : text_words(text)) terms.push_back(std::move(w));
}
}  // namespace

void add_terms(std::string_view text, std::vector<std::string>& terms) {
  add_words(text, terms);
  std::string key = kv_library::search_key(text);
  if (!key.empty()) terms.push_back(std::move(key));
}

namespace {
// One term of one document while the index is built: its text's hash, the
// document and the term's place in that document's list. Pairs sort by hash
// and document alone, so equal terms come together without comparing bytes.
struct Occurrence {
  std::uint64_t hash = 0;
  std::uint32_t document = 0;
  std::uint32_t slot = 0;
};

// A run of occurrences of one term: [first, last) of the sorted pairs, how
// many distinct documents it holds, and where its bytes and documents go.
struct TermRun {
  std::string_view text;
  std::size_t first = 0;
  std::size_t last = 0;
  std::uint32_t documents = 0;
  std::uint32_t text_at = 0;
  std::uint32_t postings_at = 0;
};

constexpr unsigned BUCKET_BITS = 12;
constexpr std::size_t BUCKETS = std::size_t{1} << BUCKET_BITS;
constexpr std::size_t BLOCKS = 64;
}  // namespace

TermIndex build_term_index(const std::vector<std::vector<std::string>>& documents) {
  // The (term, document) pairs go into buckets by the top bits of the term's
  // hash, in document order within each bucket: the documents are cut into
  // blocks, each block counts its pairs per bucket, and from those counts
  // every block writes its pairs side by side into one array. Each bucket,
  // sorted by hash on its own (stably, so its documents stay ascending),
  // holds its terms as runs of one text (a run of one hash whose texts
  // differ, two terms of one hash, is sorted by text too). The runs are put
  // in byte order and written out side by side, each term once with its
  // documents once.
  const std::size_t count = documents.size();
  const auto text_of = [&](const Occurrence& o) -> std::string_view {
    return documents[o.document][o.slot];
  };
  const auto bucket_of = [](std::uint64_t hash) { return hash >> (64 - BUCKET_BITS); };
  const auto block_first = [&](std::size_t b) { return count * b / BLOCKS; };
  std::vector<std::uint32_t> places(BLOCKS * BUCKETS, 0);  // block-major
  tbb::parallel_for(std::size_t{0}, BLOCKS, [&](std::size_t b) {
    std::uint32_t* mine = places.data() + b * BUCKETS;
    for (std::size_t n = block_first(b); n < block_first(b + 1); ++n) {
      for (const std::string& t : documents[n]) ++mine[bucket_of(std::hash<std::string_view>{}(t))];
    }
  });
  std::vector<std::size_t> bucket_firsts(BUCKETS + 1, 0);
  {
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < BUCKETS; ++k) {
      bucket_firsts[k] = at;
      for (std::size_t b = 0; b < BLOCKS; ++b) {
        const std::uint32_t n = places[b * BUCKETS + k];
        places[b * BUCKETS + k] = static_cast<std::uint32_t>(at);
        at += n;
      }
    }
    bucket_firsts[BUCKETS] = at;
  }
  std::vector<Occurrence> all(bucket_firsts[BUCKETS]);
  tbb::parallel_for(std::size_t{0}, BLOCKS, [&](std::size_t b) {
    std::uint32_t* next = places.data() + b * BUCKETS;
    for (std::size_t n = block_first(b); n < block_first(b + 1); ++n) {
      for (std::size_t j = 0; j < documents[n].size(); ++j) {
        const std::uint64_t h = std::hash<std::string_view>{}(documents[n][j]);
        all[next[bucket_of(h)]++] = {h, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(j)};
      }
    }
  });

  std::vector<std::vector<TermRun>> bucket_runs(BUCKETS);
  tbb::parallel_for(std::size_t{0}, BUCKETS, [&](std::size_t k) {
    const std::size_t from = bucket_firsts[k], to = bucket_firsts[k + 1];
    const auto at = [&](std::size_t i) { return all.begin() + static_cast<std::ptrdiff_t>(i); };
    std::stable_sort(at(from), at(to),
                     [](const Occurrence& x, const Occurrence& y) { return x.hash < y.hash; });
    for (std::size_t i = from; i < to;) {
      std::size_t end = i + 1;
      bool one_text = true;
      for (; end < to && all[end].hash == all[i].hash; ++end)
        one_text = one_text && text_of(all[end]) == text_of(all[i]);
      if (!one_text) {
        std::stable_sort(at(i), at(end), [&](const Occurrence& x, const Occurrence& y) {
          return text_of(x) < text_of(y);
        });
      }
      for (std::size_t j = i; j < end;) {
        TermRun run{text_of(all[j]), j, j + 1, 1};
        for (; run.last < end && text_of(all[run.last]) == run.text; ++run.last)
          run.documents += all[run.last].document != all[run.last - 1].document;
        bucket_runs[k].push_back(run);
        j = run.last;
      }
      i = end;
    }
  });
  std::vector<TermRun> runs;
  std::size_t run_count = 0;
  for (const auto& r : bucket_runs) run_count += r.size();
  runs.reserve(run_count);
  for (const auto& r : bucket_runs) runs.insert(runs.end(), r.begin(), r.end());
  tbb::parallel_sort(runs.begin(), runs.end(),
                     [](const TermRun& a, const TermRun& b) { return a.text < b.text; });

  TermIndex index;
  index.documents = count;
  std::uint64_t text_bytes = 0, pairs = 0;
  for (TermRun& r : runs) {
    r.text_at = static_cast<std::uint32_t>(text_bytes);
    r.postings_at = static_cast<std::uint32_t>(pairs);
    text_bytes += r.text.size();
    pairs += r.documents;
  }
  index.text.resize(text_bytes);
  index.terms.resize(runs.size());
  index.postings.resize(pairs);
  tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t i) {
    const TermRun& r = runs[i];
    std::copy(r.text.begin(), r.text.end(), index.text.begin() + r.text_at);
    std::uint32_t* out = index.postings.data() + r.postings_at;
    for (std::size_t j = r.first; j < r.last; ++j) {
      if (j == r.first || all[j].document != all[j - 1].document) *out++ = all[j].document;
    }
    index.terms[i] = {static_cast<std::uint32_t>(r.text_at + r.text.size()),
                      r.postings_at + r.documents};
  });
  return index;
}

std::optional<std::vector<std::uint64_t>> TermIndex::matching(
    const std::vector<std::vector<std::string>>& query) const {
  if (query.empty()) return std::nullopt;
  const std::size_t words = (documents + 63) / 64;
  std::vector<std::uint64_t> result;
  std::vector<std::uint64_t> set(words, 0);
  for (std::size_t q = 0; q < query.size(); ++q) {
    std::fill(set.begin(), set.end(), 0);
    for (const std::string& alt : query[q]) {
      if (alt.empty()) continue;
      const bool exact = char_count(alt) == 1;
      // The first term not below the alternative.
      std::size_t lo = 0, hi = size();
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (term(mid) < alt) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      for (std::size_t i = lo; i < size(); ++i) {
        const std::string_view t = term(i);
        if (exact ? t != alt : !t.starts_with(alt)) break;
        for (std::uint32_t d : term_documents(i)) set[d / 64] |= std::uint64_t{1} << (d % 64);
        if (exact) break;
      }
    }
    if (q == 0) {
      result = set;
    } else {
      for (std::size_t i = 0; i < words; ++i) result[i] &= set[i];
    }
  }
  return result;
}

std::string_view category_word(std::uint8_t code) {
  static constexpr std::array<std::string_view, 17> WORDS = {
      "mcu",     "memory",   "interface",  "power",   "protection", "connector",
      "passive", "discrete", "led",        "crystal", "switch",     "sensor",
      "analog",  "logic",    "mechanical", "module",  "other"};
  return code < WORDS.size() ? WORDS[code] : std::string_view{};
}

namespace {
std::string_view after_colon(std::string_view s) {
  const auto at = s.find(':');
  return at == std::string_view::npos ? s : s.substr(at + 1);
}

void add_keyword_terms(const std::vector<std::string>& words, std::vector<std::string>& terms) {
  for (const std::string& w : words) add_terms(w, terms);
}

void add_id_terms(const std::string& id, std::vector<std::string>& terms) {
  add_terms(id, terms);
  terms.push_back(kv_library::lower_text(id));
}
}  // namespace

namespace {
std::vector<std::string> symbol_terms(const IndexSymbolEntry& s) {
  std::vector<std::string> t;
  add_id_terms("kicad:" + s.library + ":" + s.name, t);
  add_terms(s.name, t);
  add_terms(s.library, t);
  add_terms(category_word(static_cast<std::uint8_t>(s.category)), t);
  if (s.description) add_words(*s.description, t);
  add_keyword_terms(s.keywords, t);
  if (s.footprint) add_terms(after_colon(*s.footprint), t);
  add_terms(std::to_string(s.pin_count) + "-pin", t);
  return t;
}

std::vector<std::string> footprint_terms(const IndexFootprintEntry& f) {
  std::vector<std::string> t;
  add_id_terms(f.library + ":" + f.name, t);
  add_terms(f.name, t);
  add_terms(f.library, t);
  add_terms(category_word(static_cast<std::uint8_t>(f.category)), t);
  add_words(f.description, t);
  add_keyword_terms(f.tags, t);
  add_terms(std::to_string(f.pin_count) + "-pin", t);
  return t;
}
}  // namespace

std::vector<std::string> document_terms(const KicadIndex& index, std::size_t n) {
  const std::size_t symbols = index.symbols.size();
  return n < symbols ? symbol_terms(index.symbols[n]) : footprint_terms(index.footprints[n - symbols]);
}

IndexSearchData build_index_search_data(const KicadIndex& index) {
  // Each document's terms are its own: made side by side, each into its own
  // slot, so the index is the same whatever the number of threads.
  std::vector<std::vector<std::string>> docs(index.symbols.size() + index.footprints.size());
  tbb::parallel_for(std::size_t{0}, docs.size(),
                    [&](std::size_t n) { docs[n] = document_terms(index, n); });
  return IndexSearchData(build_term_index(docs), docs.size());
}

IndexSearchData::IndexSearchData(TermIndex t, std::size_t documents)
    : terms(std::move(t)),
      documents_(std::make_unique<std::atomic<const kv_library::SearchDocument*>[]>(documents)),
      document_count_(documents) {}

IndexSearchData::~IndexSearchData() {
  for (std::size_t n = 0; documents_ && n < document_count_; ++n)
    delete documents_[n].load(std::memory_order_acquire);
}

const kv_library::SearchDocument& IndexSearchData::document(const KicadIndex& index,
                                                            std::size_t n) const {
  std::atomic<const kv_library::SearchDocument*>& slot = documents_[n];
  if (const kv_library::SearchDocument* kept = slot.load(std::memory_order_acquire)) return *kept;
  const std::size_t symbols = index.symbols.size();
  auto made = std::make_unique<kv_library::SearchDocument>(
      n < symbols ? symbol_document(index.symbols[n])
                  : footprint_document(index.footprints[n - symbols]));
  made->keep_for_scoring();
  // Two threads may make the same document at once: the first one kept wins
  // and the other is dropped (both are the same).
  const kv_library::SearchDocument* kept = nullptr;
  if (slot.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel,
                                   std::memory_order_acquire))
    return *made.release();
  return *kept;
}

std::size_t IndexSearchData::kept_documents() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < document_count_; ++i)
    n += documents_[i].load(std::memory_order_acquire) != nullptr;
  return n;
}

}  // namespace kv_kicad
