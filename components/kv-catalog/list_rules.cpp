#include "kv-catalog/list_rules.hpp"

#include <algorithm>
#include <iterator>
#include <thread>

#include "kv-library/part_check.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

// The hits of one stretch of the entries, in entry order; one text per thread.
std::vector<kv_library::LibraryHit> stretch_hits(std::span<const SearchEntry> entries,
                                                 const CatalogFilter& filter,
                                                 std::string_view text) {
  std::vector<kv_library::LibraryHit> hits;
  const SearchText words(text);
  const std::size_t n = entries.size();
  for (std::size_t i = 0; i < n; ++i) {
    const SearchEntry& e = entries[i];
    // Matching waits on memory more than it computes: read ahead.
    if (i + 8 < n) {
      entries[i + 8].document.prefetch_fields();
      __builtin_prefetch(&entries[i + 8].part.params);
    }
    if (i + 4 < n) entries[i + 4].document.prefetch_lists();
    if (filter.package_key && e.package_key != filter.package_key) continue;
    if (filter.category && e.category != *filter.category) continue;
    if (auto hit = search_hit(e, words)) hits.push_back(std::move(*hit));
  }
  return hits;
}

}  // namespace

std::vector<kv_library::LibraryHit> catalog_search_filter(std::span<const SearchEntry> entries,
                                                          const CatalogFilter& filter,
                                                          std::string_view text) {
  // Each entry is matched on its own (a document's lookups are built once under
  // their own guards), so a large pool is matched in a few stretches side by
  // side and their hits joined in entry order.
  constexpr std::size_t PER_THREAD = 4096;
  const std::size_t threads =
      std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 4), 1,
                              (entries.size() + PER_THREAD - 1) / PER_THREAD);
  if (threads <= 1) return stretch_hits(entries, filter, text);
  const std::size_t step = (entries.size() + threads - 1) / threads;
  std::vector<std::vector<kv_library::LibraryHit>> found(threads);
  {
    std::vector<std::jthread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
      const std::size_t first = std::min(entries.size(), t * step);
      const std::size_t count = std::min(entries.size() - first, step);
      workers.emplace_back([&, t, first, count] {
        found[t] = stretch_hits(entries.subspan(first, count), filter, text);
      });
    }
    found[0] = stretch_hits(entries.first(std::min(entries.size(), step)), filter, text);
  }  // joins
  std::vector<kv_library::LibraryHit> hits = std::move(found[0]);
  for (std::size_t t = 1; t < threads; ++t) {
    hits.insert(hits.end(), std::make_move_iterator(found[t].begin()),
                std::make_move_iterator(found[t].end()));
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
