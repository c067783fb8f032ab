// Small list rules the catalogue's store, providers and pricing share: the
// search filter, the lookup filter, attribute words, provider status entries
// and the orders of the cache writer. (The per-class charges of a BOM line are
// `class_charges` in pricing.hpp; the time-field message is `time_field_error`.)
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-catalog/provider_info.hpp"
#include "kv-catalog/search_doc.hpp"
#include "kv-catalog/time.hpp"
#include "kv-catalog/words.hpp"

namespace kv_catalog {

// What the catalogue search filter reads of a library search query.
struct CatalogFilter {
  std::optional<kv_library::Category> category;
  std::optional<std::string> package_key;  // already through search_key
};

// The hits of the entries that pass the filter, in entry order.
std::vector<kv_library::LibraryHit> catalog_search_filter(std::span<const SearchEntry> entries,
                                                          const CatalogFilter& filter,
                                                          std::string_view text);

// Appends the parts whose number equals `number` byte for byte.
void keep_code_matches(std::span<const CatalogPart> parts, std::string_view number,
                       std::vector<CatalogPart>& out);

struct ProviderStatusEntry {
  ProviderInfo info;
  bool enabled = false;
  std::optional<std::string> note;
};
// While online lookups are off only the non-community providers are enabled.
std::vector<ProviderStatusEntry> provider_status_entries(std::span<const ProviderInfo> providers,
                                                         bool online_lookups);

// The cache writer's orders, for stable sorts: bytes, a prefix first.
bool by_lcsc_text(const CatalogPart& a, const CatalogPart& b);
bool by_text(std::string_view a, std::string_view b);
// The oldest first, then by key: the first ones are dropped from a full map.
bool by_time_then_key(const std::pair<TimeMs, std::string>& a,
                      const std::pair<TimeMs, std::string>& b);

}  // namespace kv_catalog
