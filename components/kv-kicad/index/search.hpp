// The word index behind the search of KiCad's libraries: every symbol and
// footprint of the catalogue is a numbered document (symbols first, then
// footprints) with a list of terms; each term knows the documents holding it.
// A query narrows the documents to those matching every query term before
// any document is scored.
//
//   std::vector<std::string> terms;
//   add_terms("SOT-23-5", terms);                 // sot 23 5 sot235
//   auto index = build_term_index({terms});
//   auto set = index.matching({{"sot"}, {"23"}});  // bit 0 set
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_kicad {

class KicadIndex;

struct TermIndex {
  // Every distinct term once, in byte order, with its documents ascending.
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> terms;
  std::uint64_t documents = 0;

  // Absent for a query without terms; else one bit per document (bit n % 64 of
  // word n / 64) set when the document matches one alternative of every term.
  // A one-character alternative must equal a term; a longer one starts it.
  std::optional<std::vector<std::uint64_t>> matching(
      const std::vector<std::vector<std::string>>& query) const;
};

// The text's words (cut at what is neither a letter, a digit, "." nor "+",
// dots trimmed from both ends, lower-cased), then its search key.
void add_terms(std::string_view text, std::vector<std::string>& terms);
// The words alone.
std::vector<std::string> text_words(std::string_view text);

TermIndex build_term_index(const std::vector<std::vector<std::string>>& documents);

// The lower-case name of a category code; empty for a code without one.
std::string_view category_word(std::uint8_t code);

// The terms of document n: symbol n, or footprint n less the symbol count.
std::vector<std::string> document_terms(const KicadIndex& index, std::size_t n);

struct IndexSearchData {
  TermIndex terms;
};
IndexSearchData build_index_search_data(const KicadIndex& index);

}  // namespace kv_kicad
