// The library as a search source: one search entry per part and block, built
// on the first search of a loaded library and kept until the next load; each
// search scores every entry the filters admit and hands back unsorted rows.
//
//   kv_library::LibrarySource source(library);
//   auto rows = source.search(query, kv_library::NeutralRanking{});
//   auto ranked = library.search(query);   // rows ranked and cut to the limit
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kv-library/search/ranking.hpp"
#include "kv-library/search/scorer.hpp"

namespace kv_library {

class Library;

struct SearchEntry {
  std::string id;
  SearchDocument document;
  HitKind kind = HitKind::part;
};

// Every part in id order, then every block in id order; interfaces get none.
std::vector<SearchEntry> build_search_index(const Library& library);

// The library's rows for a query, in entry order, unsorted.
std::vector<LibraryHit> search_library_index(const Library& library,
                                             std::span<const SearchEntry> entries,
                                             const LibraryQuery& query,
                                             const RankingContext& context);

// The library wrapped as a source; builds the index through the library's cell.
class LibrarySource final : public SearchSource {
 public:
  explicit LibrarySource(const Library& library) noexcept : library_(library) {}
  std::string_view name() const override { return "library"; }
  std::vector<LibraryHit> search(const LibraryQuery& query,
                                 const RankingContext& context) const override;

 private:
  const Library& library_;
};

}  // namespace kv_library
