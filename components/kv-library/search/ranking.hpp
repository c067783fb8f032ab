// One ranked list from the hits of several search sources: each hit's score is
// weighed by what is known of the part's stock, class and lifecycle, then the
// hits are ordered (KiCad or verified library hits first, best score, most
// trusted source, cheapest class, natural id order) and cut to the limit.
//
//   const kv_library::SearchSource* sources[] = {&library_source};
//   auto hits = kv_library::search_sources(sources, query);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-library/enums.hpp"

namespace kv_library {

enum class HitKind : std::uint8_t { part, block, footprint };

// The options of a search.
struct LibraryQuery {
  std::string text;
  // part: parts only; block: blocks only; absent: both. Any other kind (one
  // that another source serves) admits no library item.
  std::optional<std::string> kind;
  std::optional<Category> category;
  std::optional<std::string> package;  // parts only
  bool verified_only = false;
  std::optional<std::uint32_t> limit;  // 20 when absent
};

// One result row.
struct LibraryHit {
  std::string id;
  std::string name;
  std::string description;
  std::string source;                 // "library (curated)", "library (user)"
  std::vector<std::string> packages;  // a part's package names, in its order
  std::optional<std::string> manufacturer;
  std::optional<std::string> mpn;
  std::optional<std::string> lcsc;
  double score = 0.0;
  HitKind kind = HitKind::part;
  std::optional<JlcClass> jlc;
  std::optional<LifecycleStatus> lifecycle;  // nrnd or eol only
  Verification verification = Verification::unverified;
  Category category = Category::other;
  friend bool operator==(const LibraryHit&, const LibraryHit&) = default;
};

// What a catalogue knows of one LCSC number.
struct Rating {
  // 0 out of stock, 1 in stock, 2 stock unknown, 3 number unknown (the class
  // then means nothing).
  std::uint8_t availability = 3;
  std::uint8_t jlc_class = 3;  // 0 basic, 1 preferred, 2 extended, 3 none
  friend bool operator==(const Rating&, const Rating&) = default;
};

// The caller's view of stock and class; called from every searching thread.
class RankingContext {
 public:
  virtual ~RankingContext() = default;
  virtual Rating rate(std::string_view lcsc) const = 0;
};

// Knows no number.
class NeutralRanking final : public RankingContext {
 public:
  Rating rate(std::string_view) const override { return {}; }
};

// A searchable source of library items (the library, KiCad's libraries, the
// parts catalogue).
class SearchSource {
 public:
  virtual ~SearchSource() = default;
  virtual std::string_view name() const = 0;
  // `search` with the neutral ranking.
  virtual std::vector<LibraryHit> search_default(const LibraryQuery& query) const;
  virtual std::vector<LibraryHit> search(const LibraryQuery& query,
                                         const RankingContext& context) const = 0;
};

// 0 basic, 1 preferred, 2 extended, 3 none.
std::uint8_t class_index(std::optional<JlcClass> jlc) noexcept;

// The hits of every source in list order, weighed, ordered and cut to the limit.
std::vector<LibraryHit> search_ranked(std::span<const SearchSource* const> sources,
                                      const LibraryQuery& query, const RankingContext& context);
std::vector<LibraryHit> search_sources(std::span<const SearchSource* const> sources,
                                       const LibraryQuery& query);

// The weighing and the order alone, over gathered hits (stable).
void rank_hits(std::vector<LibraryHit>& hits, const LibraryQuery& query,
               const RankingContext& context);

// What the order reads of one hit, its score already weighed; lets a source
// order rows before it builds them.
struct RankKey {
  double score = 0.0;
  std::string_view id;
  Verification verification = Verification::unverified;
  std::uint8_t group = 1;
  std::uint8_t jlc_class = 3;
};
// The key of a hit with these fields (the weighing of rank_hits).
RankKey rank_key(std::string_view id, double score, std::optional<JlcClass> jlc,
                 const std::optional<std::string>& lcsc, std::optional<LifecycleStatus> lifecycle,
                 Verification verification, bool kicad_query, const RankingContext& context);
// Whether a hit goes before another in the ranked list (ties: neither).
bool ranks_before(const RankKey& a, const RankKey& b);

// "kicad:Device:R" for "Device:R" or "kicad:Device:R"; nothing for texts that
// name no KiCad symbol.
std::optional<std::string> kicad_reference(std::string_view text);

}  // namespace kv_library
