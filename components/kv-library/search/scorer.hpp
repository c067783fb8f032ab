// Search documents and their scoring. Every searchable item is turned once into
// a document (weighted ids, part numbers, packages, words, phrases, keywords,
// whole texts and value ranges); a parsed query is scored against it term by
// term with value ranges, synonyms and contradictions.
//
//   kv_library::SearchDocument doc;
//   doc.add_id("ams1117-3.3");
//   doc.add_text("AMS1117-3.3", 80);
//   auto s = kv_library::score_document(doc, kv_library::parse_query("ams1117"));
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/enums.hpp"
#include "kv-library/search/terms.hpp"
#include "kv-library/search/text.hpp"

namespace kv_library {

Dimension unit_dimension(Unit unit) noexcept;

struct DocumentRange {
  double low = 0.0;
  double high = 0.0;  // low == high for a single value
  double weight = 0.0;
  Dimension dimension = Dimension::Voltage;
  TermRole role = TermRole::Plain;  // Plain, Input or Output; never Logic
  bool conflict_mark = false;       // a query value outside it contradicts
  bool at_most = false;             // any positive value up to `high` fits
  friend bool operator==(const DocumentRange&, const DocumentRange&) = default;
};

struct WeightedText {
  std::string text;
  double weight = 0.0;
  friend bool operator==(const WeightedText&, const WeightedText&) = default;
};

struct DocumentScore {
  double score = 0.0;
  double coverage = 0.0;
  std::uint32_t misses = 0;
  bool complete = false;
  std::uint8_t strength = 2;  // 0 matched, 1 matched by a part number, 2 no match
  friend bool operator==(const DocumentScore&, const DocumentScore&) = default;
};

class SearchDocument {
 public:
  std::vector<std::string> ids;
  std::vector<std::string> part_numbers;
  std::vector<WeightedText> words;
  std::vector<WeightedText> keys;
  std::vector<WeightedText> phrases;
  std::vector<std::string> packages;
  std::vector<std::string> keywords;
  std::vector<Unit> value_units;
  std::vector<WeightedText> texts;
  std::vector<DocumentRange> ranges;

  SearchDocument() = default;
  // A copy starts with its found ranges unbuilt.
  SearchDocument(const SearchDocument& other);
  SearchDocument& operator=(const SearchDocument& other);
  SearchDocument(SearchDocument&& other) noexcept;
  SearchDocument& operator=(SearchDocument&& other) noexcept;

  void add_id(std::string_view text);
  void add_text(std::string_view text, double weight);
  void add_words(std::string_view text, double weight, double phrase_weight, bool head_noun);
  void add_phrases(std::span<const std::string> words, double weight);
  void add_description(std::string_view text);
  void add_part_number(std::string_view text);
  void add_package(std::string_view text);
  void push_range(const DocumentRange& range) { ranges.push_back(range); }
  void push_value_unit(Unit unit) { value_units.push_back(unit); }

  // The ranges the texts state, parsed on the first call (once, whatever the
  // number of threads asking) and kept.
  const std::vector<DocumentRange>& found_ranges() const;
  // Whether found_ranges has been built (for tests of the cache).
  bool found_ranges_built() const;
  // A bit (1 << dimension) for each dimension among the ranges and the found
  // ranges; builds the found ranges.
  std::uint16_t range_dimensions() const;

  // search_key of each id, for the exact hit; filled by add_id.
  std::vector<std::string> id_keys;

  // The words, keys and keywords as the scorer reads them: each distinct text
  // once with its largest weight, sorted by bytes, so that equal and prefix
  // tests are searches instead of scans. Built on first use, like the found
  // ranges; the lists above must not change after the first score.
  struct Lookup {
    // The first two bytes of every word and keyword, and of every key, hashed:
    // a text whose mark is not set can neither equal nor start one of them,
    // nor be started by one, so most documents are passed over at once.
    std::bitset<1024> word_starts;
    std::bitset<1024> key_starts;
    std::bitset<1024> number_starts;  // part numbers and packages
    std::bitset<1024> id_starts;      // ids, and "kicad:" ids after the prefix
    std::vector<WeightedText> words;
    std::vector<WeightedText> keys;
    std::vector<std::string> keywords;
    std::vector<WeightedText> phrases;
  };
  const Lookup& lookup() const;

  // For a document kept only to be scored again and again: builds the lookup
  // and the found ranges now, then frees the lists only they are made from
  // (words, keys, phrases, keywords and texts), which scoring never reads
  // again. It scores exactly as before in about half the memory.
  void keep_for_scoring();

  // Hints that this document is scored soon: the processor starts reading it
  // (its own fields now, its sorted lists once those fields are in), so a scan
  // over many documents waits less for memory. Changes nothing.
  void prefetch_fields() const noexcept;
  void prefetch_lists() const noexcept;

 private:
  struct RangeCache {
    std::once_flag once;
    std::vector<DocumentRange> ranges;
    std::atomic<bool> built{false};  // a read that skips the guard once done
    std::uint16_t dimensions = 0;    // a bit per dimension of ranges and found ranges
    std::once_flag lookup_once;
  };
  mutable std::unique_ptr<RangeCache> cache_ = std::make_unique<RangeCache>();
  // Kept inline, beside the lists, so a scan over many documents reads it
  // without following a pointer; written once under cache_->lookup_once.
  mutable std::atomic<bool> lookup_ready_{false};
  // The dimensions of range_dimensions, with RANGES_BUILT once known: kept
  // inline too, so a document without the dimension a query asks for is
  // passed over without reading its ranges.
  static constexpr std::uint32_t RANGES_BUILT = 1u << 16;
  mutable std::atomic<std::uint32_t> range_marks_{0};
  mutable Lookup lookup_;
};

double word_score(const SearchDocument& doc, std::string_view stem, std::string_view key,
                  bool prefix);
DocumentScore score_document(const SearchDocument& doc, const SearchQuery& query);
bool matches_completely(const SearchDocument& doc, const SearchQuery& query);
// Whether a score is that of a complete match (every term of the query matched).
bool is_complete_match(const DocumentScore& score) noexcept;
bool matches_completely_text(std::string_view query, const SearchDocument& doc);

}  // namespace kv_library
