#include "kv-catalog/list_rules.hpp"

#include "kv-library/part_check.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

std::vector<kv_library::LibraryHit> catalog_search_filter(std::span<const SearchEntry> entries,
                                                          const CatalogFilter& filter,
                                                          std::string_view text) {
  std::vector<kv_library::LibraryHit> hits;
  const SearchText words(text);
  for (const SearchEntry& e : entries) {
    if (filter.package_key && e.package_key != filter.package_key) continue;
    if (filter.category && e.category != *filter.category) continue;
    if (auto hit = search_hit(e, words)) hits.push_back(std::move(*hit));
  }
  return hits;
}

void keep_code_matches(std::span<const CatalogPart> parts, std::string_view number,
                       std::vector<CatalogPart>& out) {
  for (const CatalogPart& p : parts) {
    if (p.lcsc == number) out.push_back(p);
  }
}

std::vector<ProviderStatusEntry> provider_status_entries(std::span<const ProviderInfo> providers,
                                                         bool online_lookups) {
  std::vector<ProviderStatusEntry> out;
  out.reserve(providers.size());
  for (const ProviderInfo& p : providers) out.push_back({p, online_lookups || !p.community, {}});
  return out;
}

bool by_lcsc_text(const CatalogPart& a, const CatalogPart& b) {
  return by_text(a.lcsc, b.lcsc);
}

bool by_text(std::string_view a, std::string_view b) {
  return a < b;
}

bool by_time_then_key(const std::pair<TimeMs, std::string>& a,
                      const std::pair<TimeMs, std::string>& b) {
  if (a.first != b.first) return a.first < b.first;
  return by_text(a.second, b.second);
}

}  // namespace kv_catalog
