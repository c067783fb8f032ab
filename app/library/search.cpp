#include "library/search.hpp"

#include <algorithm>
#include <compare>
#include <unordered_set>

#include "kv-catalog/catalog.hpp"
#include "kv-catalog/time.hpp"
#include "kv-json/codec.hpp"
#include "kv-json/record_io.hpp"
#include "kv-kicad/index/library.hpp"
#include "kv-library/search/library_search.hpp"
#include "kv-model/text.hpp"
#include "library/kicad.hpp"
#include "library/json_lists.hpp"

namespace korvane {

namespace library {

namespace {
constexpr std::string_view KIND_WORDS[] = {"part", "block", "footprint"};
constexpr kv_json::EnumInfo KIND{KIND_WORDS};
constexpr std::string_view TIER_WORDS[] = {"library", "kicad", "catalog"};
constexpr kv_json::EnumInfo TIER{TIER_WORDS};
}  // namespace

const kv_json::EnumInfo& json_enum(kv_json::Tag<Kind>) {
  return KIND;
}
const kv_json::EnumInfo& json_enum(kv_json::Tag<Tier>) {
  return TIER;
}

}  // namespace library

namespace {

using kv_json::Object;
using kv_json::Value;

constexpr std::string_view KICAD_PREFIX = "kicad:";

library::Kind kind_of(kv_library::HitKind kind) {
  switch (kind) {
    case kv_library::HitKind::part:
      return library::Kind::part;
    case kv_library::HitKind::block:
      return library::Kind::block;
    case kv_library::HitKind::footprint:
      return library::Kind::footprint;
  }
  return library::Kind::part;
}

// The first n Unicode scalar values of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == n) return text.substr(0, i);
    ++count;
  }
  return text;
}

bool tier_asked(const LibraryQuery& query, library::Tier tier) {
  return !query.sources || std::ranges::find(*query.sources, tier) != query.sources->end();
}

bool user_kicad(const LibraryState& state, std::string_view id) {
  return state.user_kicad_ids.contains(std::string(id));
}

// One search of a section of KiCad's index, the user's own saved "kicad:" parts dropped
// (the library tier lists them).
std::vector<SearchRow> kicad_search(const kv_library::LibraryQuery& query,
                                    const kv_kicad::KicadIndex& index, const LibraryState& state,
                                    std::uint8_t section, library::Kind kind) {
  kv_library::LibraryQuery any = query;
  any.kind.reset();
  kv_kicad::KicadSearchQuery q = kv_kicad::kicad_query(any);
  q.index_content = section;
  std::vector<SearchRow> out;
  for (const kv_library::LibraryHit& hit : index.search(q)) {
    if (user_kicad(state, hit.id)) continue;
    out.push_back(search_row_from_hit(hit, kind));
  }
  return out;
}

void append_first(std::vector<SearchRow>& out, std::vector<SearchRow>& tier, std::size_t n) {
  n = std::min(n, tier.size());
  out.insert(out.end(), std::make_move_iterator(tier.begin()),
             std::make_move_iterator(tier.begin() + static_cast<std::ptrdiff_t>(n)));
}

}  // namespace

SearchRow search_row_from_hit(const kv_library::LibraryHit& hit, std::optional<library::Kind> kind) {
  SearchRow row;
  row.kind = kind.value_or(kind_of(hit.kind));
  row.id = hit.id;
  row.name = hit.name;
  row.description = hit.description;
  row.category = hit.category;
  row.verification = hit.verification;
  row.source = hit.source;
  row.manufacturer = hit.manufacturer;
  row.mpn = hit.mpn;
  row.lcsc = hit.lcsc;
  row.jlc = hit.jlc;
  row.packages = hit.packages;
  row.lifecycle = hit.lifecycle;
  row.score = hit.score;
  return row;
}

CatalogInfo catalog_info_of(const kv_catalog::CatalogPart& part) {
  CatalogInfo info;
  info.stock = part.stock;
  if (!part.prices.empty()) info.price = part.prices.front().price;
  info.currency = part.currency;
  info.jlc = part.jlc;
  info.checked_at = part.stock_checked_at.value_or(part.checked_at);
  info.source = part.source;
  return info;
}

SearchRow search_row_from_catalog_part(const kv_catalog::CatalogPart& part,
                                       const std::map<std::string, std::string>& provider_names) {
  SearchRow row;
  row.kind = library::Kind::part;
  row.verification = kv_library::Verification::catalog;
  row.score = 0.0;
  row.id = "lcsc:" + part.lcsc;
  row.lcsc = part.lcsc;
  row.name = part.mpn.empty() ? part.lcsc : part.mpn;
  if (!part.mpn.empty()) row.mpn = part.mpn;
  row.description = part.description;
  row.manufacturer = part.manufacturer;
  if (part.package) row.packages.push_back(*part.package);
  row.category = part.library_category();
  row.jlc = part.jlc;
  const auto name = provider_names.find(part.source);
  row.source = "catalog (" + (name != provider_names.end() ? name->second : part.source) + ")";
  row.catalog = catalog_info_of(part);
  return row;
}

Value search_row_value(const SearchRow& row) {
  Object o;
  o.insert("kind", json_word(row.kind));
  o.insert("id", Value(row.id));
  o.insert("name", Value(row.name));
  o.insert("description", Value(row.description));
  o.insert("category", json_word(row.category));
  o.insert("verification", json_word(row.verification));
  o.insert("source", Value(row.source));
  if (row.manufacturer) o.insert("manufacturer", Value(*row.manufacturer));
  if (row.mpn) o.insert("mpn", Value(*row.mpn));
  if (row.lcsc) o.insert("lcsc", Value(*row.lcsc));
  if (row.jlc) o.insert("jlc", json_word(*row.jlc));
  if (!row.packages.empty()) o.insert("packages", json_strings(row.packages));
  if (row.lifecycle) o.insert("lifecycle", json_word(*row.lifecycle));
  o.insert("score", Value(row.score));
  if (row.catalog) {
    const CatalogInfo& c = *row.catalog;
    Object info;
    if (c.stock) info.insert("stock", Value(*c.stock));
    if (c.price) info.insert("price", Value(*c.price));
    info.insert("currency", Value(c.currency));
    if (c.jlc) info.insert("jlc", json_word(*c.jlc));
    info.insert("checkedAt", Value(kv_catalog::format_utc_time(c.checked_at)));
    info.insert("source", Value(c.source));
    o.insert("catalog", Value(std::move(info)));
  }
  return o;
}

Value search_rows_value(std::span<const SearchRow> rows) {
  kv_json::Array out;
  out.reserve(rows.size());
  for (const SearchRow& row : rows) out.push_back(search_row_value(row));
  return out;
}

Value search_hit_json(const SearchRow& row) {
  constexpr std::size_t DESCRIPTION_LIMIT = 160;
  Object o;
  o.insert("kind", json_word(row.kind));
  o.insert("id", Value(row.id));
  o.insert("name", Value(row.name));
  o.insert("category", json_word(row.category));
  o.insert("verification", json_word(row.verification));
  if (kv_model::char_count(row.description) <= DESCRIPTION_LIMIT) {
    o.insert("description", Value(row.description));
  } else {
    o.insert("description",
             Value(std::string(first_chars(row.description, DESCRIPTION_LIMIT - 1)) + "\u2026"));
  }
  if (!row.packages.empty()) o.insert("packages", json_strings(row.packages));
  if (row.manufacturer) o.insert("manufacturer", Value(*row.manufacturer));
  if (row.mpn) o.insert("mpn", Value(*row.mpn));
  if (row.lcsc) o.insert("lcsc", Value(*row.lcsc));
  if (row.jlc) o.insert("jlc", json_word(*row.jlc));
  if (row.lifecycle) o.insert("lifecycle", json_word(*row.lifecycle));
  if (row.catalog) {
    const CatalogInfo& c = *row.catalog;
    Object info;
    info.insert("checked", Value(kv_catalog::format_utc_date(c.checked_at)));
    if (c.stock) info.insert("stock", Value(*c.stock));
    if (c.price) {
      info.insert("price", Value(*c.price));
      info.insert("currency", Value(c.currency));
    }
    if (c.jlc) info.insert("jlc", json_word(*c.jlc));
    o.insert("catalog", Value(std::move(info)));
  }
  return o;
}

std::string short_list(std::span<const std::string> texts) {
  constexpr std::size_t SHOWN = 6;
  std::string out;
  for (std::size_t i = 0; i < texts.size() && i < SHOWN; ++i) {
    if (i > 0) out += ", ";
    out += texts[i];
  }
  if (texts.size() > SHOWN) out += " and " + std::to_string(texts.size() - SHOWN) + " more";
  return out;
}

namespace {
using kv_json::dflt;
using kv_json::opt;
const kv_json::FieldInfo LIBRARY_QUERY_FIELDS[] = {
    dflt<&LibraryQuery::text>("text"),
    opt<&LibraryQuery::kind>("kind"),
    opt<&LibraryQuery::category>("category"),
    opt<&LibraryQuery::package>("package"),
    dflt<&LibraryQuery::verified_only>("verifiedOnly"),
    opt<&LibraryQuery::limit>("limit"),
    opt<&LibraryQuery::sources>("sources"),
    opt<&LibraryQuery::query_id>("queryId"),
};
const kv_json::RecordInfo LIBRARY_QUERY{"struct LibraryQuery", LIBRARY_QUERY_FIELDS};
}  // namespace

const kv_json::RecordInfo& json_record(kv_json::Tag<LibraryQuery>) {
  return LIBRARY_QUERY;
}

std::expected<LibraryQuery, std::string> read_library_query(const Value& value) {
  auto read = kv_json::from_value<LibraryQuery>(value);
  if (!read) return std::unexpected(read.error().text());
  return std::move(*read);
}

namespace {

// The store's pool as a search source; it holds the pool it was made with.
class StoredPoolSource final : public kv_library::SearchSource {
 public:
  explicit StoredPoolSource(std::shared_ptr<const std::vector<kv_catalog::SearchEntry>> pool)
      : pool_(std::move(pool)) {}
  std::string_view name() const override { return "catalog"; }
  std::vector<kv_library::LibraryHit> search(const kv_library::LibraryQuery& query,
                                             const kv_library::RankingContext&) const override {
    return kv_catalog::search_catalog_source(*pool_, query);
  }

 private:
  std::shared_ptr<const std::vector<kv_catalog::SearchEntry>> pool_;
};

}  // namespace

std::optional<kv_catalog::CatalogPart> StoredCatalog::cached(std::string_view lcsc) const {
  return catalog_.cached(lcsc);
}

std::shared_ptr<const kv_library::SearchSource> StoredCatalog::searchable() const {
  auto pool = catalog_.searchable();
  if (!pool) return nullptr;
  return std::make_shared<StoredPoolSource>(std::move(pool));
}

kv_library::Rating CachedRanking::rate(std::string_view lcsc) const {
  if (catalog_ == nullptr) return {};
  const std::optional<kv_catalog::CatalogPart> part = catalog_->cached(lcsc);
  if (!part) return {};
  kv_library::Rating rating;
  rating.availability = !part->stock ? 2 : *part->stock > 0 ? 1 : 0;
  rating.jlc_class = kv_library::class_index(part->jlc);
  return rating;
}

std::uint32_t effective_limit(std::optional<std::uint64_t> limit, const SearchSettings& settings) {
  const std::uint64_t asked = limit.value_or(settings.default_limit);
  return static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(asked, 1, std::max<std::uint32_t>(settings.largest_limit, 1)));
}

TierTake merge_takes(std::size_t limit, std::size_t library, std::size_t kicad, std::size_t catalog) {
  const std::size_t share = limit < 5 ? 0 : limit / 5;
  const std::size_t kicad_reserve = std::min(share, kicad);
  const std::size_t catalog_reserve = std::min(share, catalog);
  const auto take = [](std::size_t room, std::size_t later, std::size_t own, std::size_t hits) {
    const std::size_t allowance = room > later ? room - later : 0;
    return std::min({room, std::max(allowance, own), hits});
  };
  TierTake out;
  std::size_t taken = 0;
  out.library = take(limit, kicad_reserve + catalog_reserve, 0, library);
  taken += out.library;
  out.kicad = take(limit - taken, catalog_reserve, kicad_reserve, kicad);
  taken += out.kicad;
  out.catalog = take(limit - taken, 0, catalog_reserve, catalog);
  return out;
}

std::vector<SearchRow> library_search(const LibraryState& state, const LibraryQuery& query,
                                      const LocalCatalog* catalog, const SearchSettings& settings) {
  const std::uint32_t limit = effective_limit(query.limit, settings);
  kv_library::LibraryQuery source_query;
  source_query.text = std::string(first_chars(query.text, SEARCH_TEXT_LIMIT));
  source_query.category = query.category;
  source_query.package = query.package;
  source_query.verified_only = query.verified_only;
  source_query.limit = limit;
  const auto kind = query.kind;
  const bool is_block = kind == library::Kind::block;
  const bool is_footprint = kind == library::Kind::footprint;

  std::vector<SearchRow> library_rows;
  std::unordered_set<std::string> library_numbers;
  if (tier_asked(query, library::Tier::library) && !is_footprint) {
    kv_library::LibraryQuery q = source_query;
    if (kind) q.kind = std::string(library::KIND_WORDS[static_cast<int>(*kind)]);
    std::vector<kv_library::LibraryHit> hits;
    {
      LibraryReadGuard library = state.read_library();
      const kv_library::LibrarySource source(*library);
      const kv_library::SearchSource* sources[] = {&source};
      hits = kv_library::search_ranked(sources, q, CachedRanking(catalog));
    }
    for (const kv_library::LibraryHit& hit : hits) {
      if (hit.lcsc) library_numbers.insert(*hit.lcsc);
      if (hit.id.starts_with(KICAD_PREFIX) && !user_kicad(state, hit.id)) continue;
      library_rows.push_back(search_row_from_hit(hit, std::nullopt));
    }
  }

  std::vector<SearchRow> kicad_rows;
  const kv_kicad::KicadIndex* index = state.kicad ? state.kicad->index() : nullptr;
  if (tier_asked(query, library::Tier::kicad) && !is_block && index != nullptr) {
    if (!kind || kind == library::Kind::part) {
      kicad_rows = kicad_search(source_query, *index, state, 0, library::Kind::part);
    }
    if (is_footprint || (!kind && settings.include_footprints)) {
      std::vector<SearchRow> footprints =
          kicad_search(source_query, *index, state, 1, library::Kind::footprint);
      kicad_rows.insert(kicad_rows.end(), std::make_move_iterator(footprints.begin()),
                        std::make_move_iterator(footprints.end()));
    }
    std::stable_sort(kicad_rows.begin(), kicad_rows.end(), [](const SearchRow& a, const SearchRow& b) {
      const std::strong_ordering by_score = std::strong_order(b.score, a.score);
      if (by_score != 0) return by_score < 0;
      return a.id < b.id;
    });
    if (kicad_rows.size() > limit) kicad_rows.resize(limit);
  }

  std::vector<SearchRow> catalog_rows;
  if (tier_asked(query, library::Tier::catalog) && !is_block && !is_footprint && catalog) {
    if (const std::shared_ptr<const kv_library::SearchSource> saved = catalog->searchable()) {
      const kv_library::SearchSource* sources[] = {saved.get()};
      for (const kv_library::LibraryHit& hit : kv_library::search_sources(sources, source_query)) {
        if (hit.lcsc && library_numbers.contains(*hit.lcsc)) continue;
        catalog_rows.push_back(search_row_from_hit(hit, library::Kind::part));
      }
    }
  }

  const TierTake takes =
      merge_takes(limit, library_rows.size(), kicad_rows.size(), catalog_rows.size());
  std::vector<SearchRow> out;
  out.reserve(takes.library + takes.kicad + takes.catalog);
  append_first(out, library_rows, takes.library);
  append_first(out, kicad_rows, takes.kicad);
  append_first(out, catalog_rows, takes.catalog);
  if (catalog) {
    for (SearchRow& row : out) {
      if (!row.lcsc) continue;
      if (auto part = catalog->cached(*row.lcsc)) row.catalog = catalog_info_of(*part);
    }
  }
  return out;
}

}  // namespace korvane
