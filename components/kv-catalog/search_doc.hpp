// Catalogue parts in the library's text search: the search document of a part,
// the match of a search text (value words against the typed parameters, the
// other words against the document, through the library's scorer) and the hit.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-catalog/part.hpp"
#include "kv-catalog/provider_info.hpp"
#include "kv-library/search/ranking.hpp"
#include "kv-library/search/scorer.hpp"

namespace kv_catalog {

// One part of a search pool, with what every search of it reads made once.
struct SearchEntry {
  CatalogPart part;
  kv_library::SearchDocument document;
  std::string provider;  // the display name of the part's source
  PassiveClass cls = PassiveClass::other;
  kv_library::Category category = kv_library::Category::other;
  std::optional<std::string> package_key;  // search_key of the package
};

kv_library::SearchDocument search_document(const CatalogPart& part, PassiveClass cls);
// `own`: the catalogue's own provider list, when it has one.
SearchEntry make_search_entry(CatalogPart part, std::span<const ProviderInfo> own = {});

// A search text taken apart once for matching many entries: its words, what each
// reads as, and the library's query of each set of words left to the text scorer.
// One object serves one thread.
class SearchText {
 public:
  explicit SearchText(std::string_view text);
  ~SearchText();
  SearchText(const SearchText&) = delete;
  SearchText& operator=(const SearchText&) = delete;
  std::optional<double> match(const SearchEntry& entry) const;

 private:
  struct Word;
  std::vector<Word> words_;
  struct Queries;
  std::unique_ptr<Queries> queries_;
};

// The score of the text for the entry, or none when the text doesn't fit it.
std::optional<double> match_search_text(const SearchEntry& entry, std::string_view text);
std::optional<kv_library::LibraryHit> search_hit(const SearchEntry& entry, std::string_view text);
std::optional<kv_library::LibraryHit> search_hit(const SearchEntry& entry, const SearchText& text);

}  // namespace kv_catalog
