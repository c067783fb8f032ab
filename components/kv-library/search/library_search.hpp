// The library as a search source: one search entry per part and block, built
// on the first search of a loaded library and kept until the next load; each
// search scores every entry the filters admit and hands back unsorted rows.
//
//   kv_library::LibrarySource source(library);
//   auto rows = source.search(query, kv_library::NeutralRanking{});
//   auto ranked = library.search(query);   // rows ranked and cut to the limit
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-library/part.hpp"
#include "kv-library/search/ranking.hpp"
#include "kv-library/search/scorer.hpp"

namespace kv_library {

class Library;
struct LibraryPart;

struct SearchEntry {
  std::string id;
  SearchDocument document;
  HitKind kind = HitKind::part;
  // The item's own, kept here so the filters never touch the item.
  Category category = Category::other;
  Verification verification = Verification::unverified;
  // The part itself (none for a block): the library's own index reads it
  // without a lookup, as a load empties that index.
  std::shared_ptr<const LibraryPart> part;
};

// Every part in id order, then every block in id order; interfaces get none.
std::vector<SearchEntry> build_search_index(const Library& library);

// The library's rows for a query, in entry order, unsorted.
std::vector<LibraryHit> search_library_index(const Library& library,
                                             std::span<const SearchEntry> entries,
                                             const LibraryQuery& query,
                                             const RankingContext& context);

// The rows of the entries a restriction admits (all without one; else those
// whose id is exactly it), in entry order; entries the builder refuses drop.
std::vector<LibraryHit> restricted_rows(
    std::span<const SearchEntry> entries, const std::optional<std::string>& restriction,
    const std::function<std::optional<LibraryHit>(const SearchEntry&)>& row);
// A copy of each package's name, in the part's order.
std::vector<std::string> package_names(std::span<const Package> packages);
// The second texts of the pairs, but the one at `skip`, whose first text no
// package of the part answers to.
std::vector<std::string_view> texts_of_other_packages(
    std::span<const std::pair<std::string_view, std::string_view>> pairs, std::size_t skip,
    const Part& part);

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
