// KiCad's libraries as the library sees them: footprint filters, the search's
// package test, and the index as one source of the library's ranked search.
//
//   kv_kicad::KicadIndexSource kicad(index);
//   const kv_library::SearchSource* sources[] = {&library_source, &kicad};
//   auto hits = kv_library::search_sources(sources, query);
#pragma once

#include <string>
#include <string_view>

#include "kv-kicad/index/mod.hpp"
#include "kv-library/search/ranking.hpp"

namespace kv_library {
class SearchDocument;
}

namespace kv_kicad {

// KiCad's footprint filter: `?` one character, `*` any run, on lower-cased
// text; the subject is "library:name" when the filter holds a colon.
bool footprint_filter_matches(std::string_view filter, std::string_view library,
                              std::string_view name);
// A filter lowered once, for trying it on many footprints.
struct FootprintFilterPattern {
  std::u32string pattern;  // lower-cased code points
  bool keyed = false;      // matched against "library:name"
};
FootprintFilterPattern footprint_filter_pattern(std::string_view filter);
// A footprint's name and "library:name" as lower-cased code points.
std::u32string footprint_filter_subject(std::string_view text);
bool footprint_filter_matches(const FootprintFilterPattern& filter, std::u32string_view name,
                              std::u32string_view key);
// The search's package test of a footprint name.
bool footprint_matches(std::string_view name, std::string_view package);
// The category's word ("passive"), empty for a code without one.
std::string_view category_name(std::uint8_t code);

// The search documents of one catalogue entry, weighted id 50, name 80,
// category 20, library 15, pin count 10, part number or package, the
// description, keywords or tags 40 and the symbol's footprint.
kv_library::SearchDocument symbol_document(const IndexSymbolEntry& entry);
kv_library::SearchDocument footprint_document(const IndexFootprintEntry& entry);

// The library query as the index reads it: kinds "part", "block" and
// "footprint", no kind both, any other kind nothing; verified-only asks for
// curated entries, which the index has none of.
KicadSearchQuery kicad_query(const kv_library::LibraryQuery& query);

class KicadIndexSource final : public kv_library::SearchSource {
 public:
  explicit KicadIndexSource(const KicadIndex& index) noexcept : index_(index) {}
  std::string_view name() const override { return "kicad"; }
  std::vector<kv_library::LibraryHit> search(const kv_library::LibraryQuery& query,
                                             const kv_library::RankingContext&) const override;

 private:
  const KicadIndex& index_;
};

}  // namespace kv_kicad
