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

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv_library {
class SearchDocument;
}

namespace kv_kicad {

class KicadIndex;

struct TermIndex {
  // Every distinct term once, in byte order, its bytes back to back in `text`;
  // term i ends at terms[i].text_end and its documents, ascending, at
  // terms[i].postings_end of `postings` (each starts where term i - 1 ends).
  struct Term {
    std::uint32_t text_end = 0;
    std::uint32_t postings_end = 0;
  };
  std::string text;
  std::vector<Term> terms;
  std::vector<std::uint32_t> postings;
  std::uint64_t documents = 0;

  std::size_t size() const { return terms.size(); }
  std::string_view term(std::size_t i) const {
    const std::uint32_t from = i == 0 ? 0 : terms[i - 1].text_end;
    return std::string_view(text).substr(from, terms[i].text_end - from);
  }
  std::span<const std::uint32_t> term_documents(std::size_t i) const {
    const std::uint32_t from = i == 0 ? 0 : terms[i - 1].postings_end;
    return std::span(postings).subspan(from, terms[i].postings_end - from);
  }
  // The heap bytes the index holds.
  std::size_t memory_bytes() const {
    return text.capacity() + terms.capacity() * sizeof(Term) +
           postings.capacity() * sizeof(std::uint32_t);
  }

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

// The search's data, built once per index: the term index, and each entry's
// search document, made on its first score and then kept, so later searches
// score it without making it again.
struct IndexSearchData {
  TermIndex terms;

  IndexSearchData(TermIndex terms, std::size_t documents);
  ~IndexSearchData();
  IndexSearchData(IndexSearchData&&) noexcept = default;
  IndexSearchData& operator=(IndexSearchData&&) noexcept = default;

  // The search document of document n (as `document_terms` numbers them),
  // made now unless it is kept; any number of threads may ask at once.
  const kv_library::SearchDocument& document(const KicadIndex& index, std::size_t n) const;
  // How many documents are kept so far.
  std::size_t kept_documents() const;

 private:
  std::unique_ptr<std::atomic<const kv_library::SearchDocument*>[]> documents_;
  std::size_t document_count_ = 0;
};
IndexSearchData build_index_search_data(const KicadIndex& index);

}  // namespace kv_kicad
