// Searching what is saved and the keyword search: the memoised pool of search
// entries, the catalogue source of the library search, the local filter and
// the ranked search that asks the community provider at most once per key and
// search age.
#include <algorithm>
#include <compare>
#include <thread>

#include "kv-catalog/catalog.hpp"
#include "kv-catalog/lcsc.hpp"
#include "kv-catalog/list_rules.hpp"
#include "kv-library/part_check.hpp"
#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

// Every cached part, then the list's parts the cache doesn't hold (each number
// once: the row its index names). Called with the lock held.
std::vector<CatalogPart> local_parts(const PartCache& cache, const SavedList* list) {
  std::vector<CatalogPart> out;
  out.reserve(cache.part_count() + (list != nullptr ? list->parts->size() : 0));
  for (const auto& [key, part] : cache.parts()) out.push_back(part);
  if (list != nullptr) {
    const std::vector<CatalogPart>& parts = *list->parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const CatalogPart& p = parts[i];
      if (cache.part(p.lcsc) != nullptr) continue;
      const auto at = list->index->find(p.lcsc);
      if (at != list->index->end() && at->second == i) out.push_back(p);
    }
  }
  return out;
}

// The entries of the parts in their order; a large pool is built on a few threads.
std::vector<SearchEntry> build_entries(std::vector<CatalogPart> parts) {
  std::vector<SearchEntry> entries(parts.size());
  constexpr std::size_t PER_THREAD = 4096;
  const std::size_t threads =
      std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 4), 1,
                              (parts.size() + PER_THREAD - 1) / PER_THREAD);
  auto build = [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) entries[i] = make_search_entry(std::move(parts[i]));
  };
  if (threads <= 1) {
    build(0, parts.size());
    return entries;
  }
  const std::size_t step = (parts.size() + threads - 1) / threads;
  std::vector<std::jthread> workers;
  for (std::size_t t = 1; t < threads; ++t) {
    workers.emplace_back(build, t * step, std::min(parts.size(), (t + 1) * step));
  }
  build(0, std::min(parts.size(), step));
  workers.clear();  // joins
  return entries;
}

constexpr std::string_view NUMBER_ONLY_NOTE =
    "The JLCPCB Parts API looks parts up by number only: keyword search and choosing passives "
    "use the community sources, which need online lookups (Settings \u203a Libraries).";

struct Ranked {
  double score = 0.0;
  CatalogPart part;
};

bool search_order(const Ranked& a, const Ranked& b) {
  if (const auto c = std::strong_order(a.score, b.score); c != 0) return c > 0;
  const auto ca = kv_library::class_index(a.part.jlc);
  const auto cb = kv_library::class_index(b.part.jlc);
  if (ca != cb) return ca < cb;
  const std::uint64_t sa = a.part.stock.value_or(0);
  const std::uint64_t sb = b.part.stock.value_or(0);
  if (sa != sb) return sa > sb;
  return by_text(a.part.lcsc, b.part.lcsc);
}

}  // namespace

bool Search::accepts(const CatalogPart& part) const {
  if (category && part.library_category() != *category) return false;
  if (package && (!part.package ||
                  kv_library::search_key(*part.package) != kv_library::search_key(*package))) {
    return false;
  }
  if (basic_only && part.jlc != JlcClass::basic && part.jlc != JlcClass::preferred) return false;
  if (in_stock && !(part.stock && *part.stock > 0)) return false;
  return true;
}

std::string catalog_search_key(std::string_view text, const std::optional<std::string>& package) {
  std::string key = kv_library::search_key(kv_model::trim_white_space(text));
  key += '|';
  if (package) key += kv_library::search_key(*package);
  return key;
}

std::shared_ptr<const std::vector<SearchEntry>> Catalog::searchable() {
  const auto list = list_info();
  std::vector<CatalogPart> parts;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (memo_ && memo_->generation == cache_.generation() &&
        ((!memo_->with_list && !list) ||
         (memo_->with_list && list && memo_->list_fetched_at == list->info.fetched_at))) {
      return memo_->pool;
    }
    parts = local_parts(cache_, list ? &*list : nullptr);
    generation = cache_.generation();
  }
  // The documents are built without the lock; two builders may race, and the
  // last one stored wins.
  auto pool = std::make_shared<std::vector<SearchEntry>>(build_entries(std::move(parts)));
  std::lock_guard lock(mutex_);
  memo_ = SearchMemo{list.has_value(), list ? list->info.fetched_at : 0, generation, pool};
  return pool;
}

std::vector<CatalogPart> Catalog::all_parts() {
  const auto list = list_info();
  std::lock_guard lock(mutex_);
  return local_parts(cache_, list ? &*list : nullptr);
}

std::vector<kv_library::LibraryHit> search_catalog_source(std::span<const SearchEntry> pool,
                                                          const kv_library::LibraryQuery& query) {
  // The catalogue holds neither blocks, footprints nor verified parts.
  if ((query.kind && (*query.kind == "block" || *query.kind == "footprint")) ||
      query.verified_only) {
    return {};
  }
  CatalogFilter filter{query.category, std::nullopt};
  if (query.package) filter.package_key = kv_library::search_key(*query.package);
  return catalog_search_filter(pool, filter, query.text);
}

CatalogAnswer Catalog::search(const Cancel& cancel, const kv_catalog::Search& query) {
  CatalogContext context(*this, cancel);
  const std::string text(kv_model::trim_white_space(query.text));
  const std::size_t limit =
      static_cast<std::size_t>(std::clamp<std::uint64_t>(query.limit.value_or(20), 1, 200));
  auto answer_with = [&](std::vector<CatalogPart> value, bool fresh) {
    save_cache(context);
    CatalogAnswer out;
    out.value = std::move(value);
    out.state = lookup_state();
    out.fresh = fresh && !context.cancelled;
    out.cancelled = context.cancelled;
    out.notes = std::move(context.notes);
    return out;
  };

  if (auto number = normalize_lcsc(text)) {
    const std::string numbers[] = {*number};
    lookup(context, numbers, true);
    CachedAnswer a = cached_answer(*number, true, now());
    std::vector<CatalogPart> value;
    bool fresh = false;
    if (a.kind == CachedAnswer::Kind::found) {
      fresh = a.fresh;
      if (query.accepts(*a.part)) value.push_back(*a.part);
    } else if (a.kind == CachedAnswer::Kind::not_found) {
      fresh = true;
    }
    return answer_with(std::move(value), fresh);
  }

  bool fresh = true;
  std::vector<std::string> numbers;
  if (online_lookups() && list_->due(now())) (void)update_basic_list(context, false);
  if (query.basic_only) {
    const auto list = list_info();
    fresh = list && age_of(list->info.built_at.value_or(list->info.fetched_at), now()) <
                        settings_.list_part_max_age_ms;
  } else if (!text.empty()) {
    const std::string key = catalog_search_key(text, query.package);
    const TimeMs started = now();
    bool reused = false;
    {
      std::lock_guard lock(mutex_);
      const Searched* s = cache_.search(key);
      if (s != nullptr && age_of(s->checked_at, started) < settings_.search_max_age_ms) {
        numbers = s->lcsc;
        reused = true;
      }
    }
    if (!reused) {
      bool answered = false;
      bool failed = false;
      for (const auto& provider : providers()) {
        if (!require_online(context)) break;
        const ProviderInfo& info = provider->info();
        report_progress("search", info.id, 0, 1);
        auto found = provider->search(web_client(context.cancel), query);
        if (found) {
          note_provider_success(context, info);
          for (const CatalogPart& p : *found) numbers.push_back(p.lcsc);
          remember(info, std::move(*found));
          {
            std::lock_guard lock(mutex_);
            cache_.record_search(key, numbers, started);
          }
          answered = true;
          break;
        }
        if (found.error().kind == ProviderError::Kind::Unsupported) continue;
        failed = true;
        note_provider_outcome(context, info, found.error());
      }
      if (!answered && !failed && !context.stopped) {
        context.add_note(std::nullopt, std::string(NUMBER_ONLY_NOTE));
      }
      fresh = answered;
    }
  }

  // The pool's matches, then the provider's other numbers by their place.
  TextMap<Ranked> results;
  const auto pool = searchable();
  const SearchText words(text);
  for (const SearchEntry& e : *pool) {
    if (auto score = words.match(e)) {
      results.insert_or_assign(e.part.lcsc, Ranked{*score, e.part});
    }
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (results.contains(numbers[i])) continue;
    if (auto record = cached(numbers[i])) {
      results.emplace(numbers[i], Ranked{1.0 / static_cast<double>(i + 2), std::move(*record)});
    }
  }
  std::vector<Ranked> ranked;
  ranked.reserve(results.size());
  for (auto& [key, r] : results) {
    if (query.accepts(r.part)) ranked.push_back(std::move(r));
  }
  const std::size_t keep = std::min(limit, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep),
                    ranked.end(), search_order);
  std::vector<CatalogPart> value;
  value.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) value.push_back(std::move(ranked[i].part));
  return answer_with(std::move(value), fresh);
}

}  // namespace kv_catalog
