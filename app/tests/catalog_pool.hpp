#pragma once

// A small saved catalogue for the library search tests, fuzz target and benchmark: a
// cache of parts by LCSC number and a pool searched by text, category and package.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kv-catalog/search_doc.hpp"
#include "library/search.hpp"

namespace korvane::testing {

class PoolSource final : public kv_library::SearchSource {
 public:
  explicit PoolSource(std::vector<kv_catalog::SearchEntry> entries) : entries_(std::move(entries)) {}
  std::string_view name() const override { return "catalog"; }
  std::vector<kv_library::LibraryHit> search(const kv_library::LibraryQuery& query,
                                             const kv_library::RankingContext&) const override {
    std::vector<kv_library::LibraryHit> out;
    if (query.verified_only || (query.kind && *query.kind != "part")) return out;
    for (const kv_catalog::SearchEntry& entry : entries_) {
      if (query.category && entry.part.library_category() != *query.category) continue;
      if (query.package && entry.part.package != query.package) continue;
      if (auto hit = kv_catalog::search_hit(entry, query.text)) out.push_back(std::move(*hit));
    }
    return out;
  }

 private:
  std::vector<kv_catalog::SearchEntry> entries_;
};

class PoolCatalog final : public LocalCatalog {
 public:
  // Every part is cached; the first `searchable` of them are in the searchable pool.
  explicit PoolCatalog(std::vector<kv_catalog::CatalogPart> parts,
                       std::size_t searchable = static_cast<std::size_t>(-1)) {
    std::vector<kv_catalog::SearchEntry> entries;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i < searchable) entries.push_back(kv_catalog::make_search_entry(parts[i]));
      cache_[parts[i].lcsc] = parts[i];
    }
    source_ = std::make_shared<PoolSource>(std::move(entries));
  }
  std::optional<kv_catalog::CatalogPart> cached(std::string_view lcsc) const override {
    auto it = cache_.find(std::string(lcsc));
    if (it == cache_.end()) return std::nullopt;
    return it->second;
  }
  std::shared_ptr<const kv_library::SearchSource> searchable() const override { return source_; }

 private:
  std::map<std::string, kv_catalog::CatalogPart> cache_;
  std::shared_ptr<const kv_library::SearchSource> source_;
};

// A catalogue part of that number and description, with stock, one price break and class.
inline kv_catalog::CatalogPart catalog_part(std::string lcsc, std::string mpn, std::string description,
                                            std::optional<std::string> package = std::nullopt) {
  kv_catalog::CatalogPart part = kv_catalog::CatalogPart::make(std::move(lcsc), "jlcsearch", 1714564800000);
  part.mpn = std::move(mpn);
  part.description = std::move(description);
  part.package = std::move(package);
  part.stock = 1200;
  part.prices = {{1, 0.0021}, {100, 0.0011}};
  part.jlc = kv_library::JlcClass::basic;
  return part;
}

}  // namespace korvane::testing
