// Lookups by LCSC number: the saved records and their freshness, storing what a
// provider answers, and the lookup that asks the providers for the rest.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "kv-catalog/catalog.hpp"
#include "kv-catalog/lcsc.hpp"

namespace kv_catalog {

const CatalogPart* Catalog::freshest_locked(const SavedList* list, std::string_view key) {
  return freshest_of_locked(list != nullptr ? list->part(key) : nullptr, key);
}

const CatalogPart* Catalog::freshest_of_locked(const CatalogPart* entry, std::string_view key) {
  const CatalogPart* held = cache_.part(key);
  if (held == nullptr) return entry;
  if (entry != nullptr && held->checked_at < entry->checked_at) {
    // A newer edition of the list refreshes the cache's record.
    cache_.store_part(*entry, true);
    return cache_.part(key);
  }
  return held;
}

std::optional<CatalogPart> Catalog::cached(std::string_view number) {
  const auto key = normalize_lcsc(number);
  if (!key) return std::nullopt;
  const auto list = list_info();
  std::lock_guard lock(mutex_);
  const CatalogPart* p = freshest_locked(list ? &*list : nullptr, *key);
  if (p == nullptr) return std::nullopt;
  return *p;
}

bool Catalog::part_is_fresh(const CatalogPart& part, bool detail_only, TimeMs now) const {
  if (detail_only) return age_of(part.checked_at, now) < settings_.detail_max_age_ms;
  const std::int64_t limit = part.source == BASIC_LIST_PROVIDER.id ? settings_.list_part_max_age_ms
                                                                   : settings_.part_max_age_ms;
  return part.stock.has_value() && age_of(part.checked_at, now) < limit &&
         age_of(part.stock_checked_at.value_or(part.checked_at), now) < limit;
}

bool Catalog::record_fresh(const CatalogPart& record, bool detail_only, TimeMs now) const {
  const std::int64_t limit = detail_only ? settings_.detail_max_age_ms
                             : record.source == BASIC_LIST_PROVIDER.id
                                 ? settings_.list_part_max_age_ms
                                 : settings_.part_max_age_ms;
  return age_of(record.checked_at, now) < limit;
}

bool Catalog::fresh_in(const SavedList* list, std::string_view number, bool detail_only,
                       TimeMs now) {
  const auto key = normalize_lcsc(number);
  std::lock_guard lock(mutex_);
  if (const CatalogPart* record = key ? freshest_locked(list, *key) : nullptr) {
    return record_fresh(*record, detail_only, now);
  }
  const Missing* miss = cache_.missing(number);
  return miss != nullptr && age_of(miss->checked_at, now) < settings_.part_max_age_ms;
}

bool Catalog::is_fresh(std::string_view number, bool detail_only) {
  const auto list = list_info();
  return fresh_in(list ? &*list : nullptr, number, detail_only, now());
}

CachedAnswer Catalog::answer_of(const SavedList* list, std::string_view number,
                                const CatalogPart* record, bool detail_only, TimeMs now) const {
  CachedAnswer answer;
  if (record != nullptr) {
    answer.kind = CachedAnswer::Kind::found;
    answer.fresh = part_is_fresh(*record, detail_only, now);
    const auto& entries = list != nullptr ? list->parts : nullptr;
    if (entries && record >= entries->data() && record < entries->data() + entries->size()) {
      answer.part = std::shared_ptr<const CatalogPart>(entries, record);
    } else {
      answer.part = std::make_shared<const CatalogPart>(*record);
    }
    return answer;
  }
  if (const Missing* miss = cache_.missing(number)) {
    answer.kind = CachedAnswer::Kind::not_found;
    answer.missing = *miss;
    return answer;
  }
  answer.lcsc = std::string(number);
  return answer;
}

CachedAnswer Catalog::answer_in(const SavedList* list, std::string_view number, bool detail_only,
                                TimeMs now) {
  const auto key = normalize_lcsc(number);
  std::lock_guard lock(mutex_);
  return answer_of(list, number, key ? freshest_locked(list, *key) : nullptr, detail_only, now);
}

std::optional<std::vector<CachedAnswer>> Catalog::settled_answers(
    const SavedList* list, std::span<const std::string> numbers, bool detail_only, TimeMs now) {
  // The list's entries first, in one pass of reads that don't wait on each
  // other, so that their memory is fetched side by side; the snapshot doesn't
  // change, so this needs no lock.
  const std::size_t count = numbers.size();
  std::vector<const CatalogPart*> entries(count, nullptr);
  if (list != nullptr) {
    for (std::size_t i = 0; i < count; ++i) entries[i] = list->part(numbers[i]);
  }
  std::vector<CachedAnswer> out;
  out.reserve(count);
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& n = numbers[i];
    if (i + 8 < count && entries[i + 8] != nullptr) {
      // The fields the freshness tests read.
      __builtin_prefetch(&entries[i + 8]->stock);
      __builtin_prefetch(&entries[i + 8]->checked_at);
    }
    const CatalogPart* record = freshest_of_locked(entries[i], n);
    if (record != nullptr ? !record_fresh(*record, detail_only, now) : [&] {
          const Missing* miss = cache_.missing(n);
          return miss == nullptr || age_of(miss->checked_at, now) >= settings_.part_max_age_ms;
        }()) {
      return std::nullopt;
    }
    out.push_back(answer_of(list, n, record, detail_only, now));
  }
  return out;
}

CachedAnswer Catalog::cached_answer(std::string_view number, bool detail_only, TimeMs now) {
  const auto list = list_info();
  return answer_in(list ? &*list : nullptr, number, detail_only, now);
}

void Catalog::remember(const ProviderInfo& provider, std::vector<CatalogPart> parts) {
  const auto list = list_info();
  std::lock_guard lock(mutex_);
  for (CatalogPart& part : parts) {
    if (list) {
      if (const CatalogPart* entry = list->part(part.lcsc)) {
        // The provider's record is merged over the list's, which keeps the
        // fields it doesn't answer.
        if (cache_.part(part.lcsc) == nullptr && provider.id != BASIC_LIST_PROVIDER.id) {
          cache_.store_part(*entry, true);
        }
        if (!provider.knows_preferred && part.jlc == JlcClass::extended &&
            entry->jlc == JlcClass::preferred) {
          part.jlc = JlcClass::preferred;
        }
      }
    }
    cache_.store_part(std::move(part), provider.knows_preferred);
  }
}

void Catalog::lookup(CatalogContext& context, std::span<const std::string> numbers,
                     bool detail_only) {
  std::vector<std::string> wanted;
  {
    const auto list = list_info();
    const TimeMs now = this->now();
    for (const std::string& n : numbers) {
      if (!fresh_in(list ? &*list : nullptr, n, detail_only, now)) wanted.push_back(n);
    }
  }
  if (wanted.empty()) return;
  if (!require_online(context)) return;
  refresh_list_if_due(context, wanted);

  const std::uint64_t total = wanted.size();
  TextMap<std::string> misses;  // number -> the first complete provider that lacked it
  for (const auto& provider : providers()) {
    if (wanted.empty() || !require_online(context)) break;
    const ProviderInfo& info = provider->info();
    if (info.batch == 0) continue;
    std::uint64_t done = 0;
    const std::vector<std::string> asked = wanted;
    for (std::size_t start = 0; start < asked.size(); start += info.batch) {
      if (!require_online(context)) break;
      const std::span<const std::string> batch(
          asked.data() + start, std::min<std::size_t>(info.batch, asked.size() - start));
      auto answer = provider->lookup(web_client(context.cancel), batch);
      if (!answer) {
        if (answer.error().kind != ProviderError::Kind::Unsupported) {
          note_provider_outcome(context, info, answer.error());
        }
        break;
      }
      note_provider_success(context, info);
      TextMap<char> returned;
      for (const CatalogPart& p : *answer) returned.emplace(p.lcsc, 0);
      remember(info, std::move(*answer));
      if (info.full_catalog) {
        for (const std::string& n : batch) {
          if (!returned.contains(n)) misses.emplace(n, std::string(info.id));
        }
      }
      done += batch.size();
      report_progress("lookup", info.id, done, total);
    }
    const auto list = list_info();
    const TimeMs now = this->now();
    std::erase_if(wanted, [&](const std::string& n) {
      return fresh_in(list ? &*list : nullptr, n, detail_only, now);
    });
  }

  const TimeMs now = this->now();
  std::lock_guard lock(mutex_);
  for (auto& [number, source] : misses) {
    if (cache_.part(number) == nullptr) cache_.record_missing(number, now, source);
  }
}

LookupResult Catalog::lookup_numbers(std::span<const std::string> texts, bool known_only,
                                     const Cancel& cancel) {
  CatalogContext context(*this, cancel);
  std::vector<std::string> numbers;
  numbers.reserve(texts.size());
  // The numbers seen so far, as positions in `numbers` in an open-addressed table
  // of at least twice as many slots, so a long list costs no allocation per number.
  constexpr std::uint32_t EMPTY = UINT32_MAX;
  const std::size_t slots = std::bit_ceil(2 * texts.size() + 1);
  std::vector<std::uint32_t> seen(slots, EMPTY);
  for (const std::string& text : texts) {
    auto n = normalize_lcsc(text);
    if (!n) {
      context.add_note(std::nullopt, "`" + text + "` isn't an LCSC part number like C2040.");
      continue;
    }
    std::size_t i = TextHash{}(*n) & (slots - 1);
    while (seen[i] != EMPTY && numbers[seen[i]] != *n) i = (i + 1) & (slots - 1);
    if (seen[i] != EMPTY) continue;
    seen[i] = static_cast<std::uint32_t>(numbers.size());
    numbers.push_back(std::move(*n));
  }
  LookupResult result;
  // When every number is fresh, nothing is asked and the answers come from one reading.
  auto list = list_info();
  TimeMs now = this->now();
  if (auto settled = settled_answers(list ? &*list : nullptr, numbers, known_only, now)) {
    result.states = std::move(*settled);
  } else {
    lookup(context, numbers, known_only);
    now = this->now();
    list = list_info();
    result.states.reserve(numbers.size());
    for (const std::string& n : numbers) {
      result.states.push_back(answer_in(list ? &*list : nullptr, n, known_only, now));
    }
  }
  result.complete = std::ranges::all_of(result.states, [](const CachedAnswer& a) {
    return (a.kind == CachedAnswer::Kind::found && a.fresh) ||
           a.kind == CachedAnswer::Kind::not_found;
  });
  save_cache(context);
  result.state = lookup_state();
  result.cancelled = context.cancelled;
  if (context.cancelled) result.complete = false;
  result.notes = std::move(context.notes);
  return result;
}

PricedLines Catalog::price_lines(std::span<const BomLine> lines, std::uint32_t quantity,
                                 const BomPricing& pricing, const Cancel& cancel) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const BomLine& line : lines) texts.push_back(line.lcsc);
  LookupResult looked = lookup_numbers(texts, false, cancel);
  std::vector<CatalogPart> parts;
  for (CachedAnswer& a : looked.states) {
    if (a.kind == CachedAnswer::Kind::found) parts.push_back(*a.part);
  }
  PricedLines out;
  out.price = price_bom(lines, quantity, parts, pricing);
  out.notes = std::move(looked.notes);
  out.state = looked.state;
  out.complete = looked.complete;
  out.cancelled = looked.cancelled;
  return out;
}

}  // namespace kv_catalog
