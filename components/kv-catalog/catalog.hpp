// The parts catalogue's state: its settings, the shared web pieces, the
// providers, and behind one lock the cache, the user's choices, the offline
// record and each provider's last outcome. Every operation carries a context
// that gathers the notes for the user and says whether it may still go online.
//
// Operations block; the lock is held only for copies, map updates and a cache
// save, never across a provider call, a sleep or another file write. The saved
// list's own lock and the host pacer's lock are never taken while waiting for
// the catalogue's, though the status reads the pacer with the catalogue's held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-catalog/cache.hpp"
#include "kv-catalog/list.hpp"
#include "kv-catalog/net.hpp"
#include "kv-catalog/pricing.hpp"
#include "kv-catalog/providers/jlcpcb.hpp"
#include "kv-catalog/search_doc.hpp"
#include "kv-library/search/ranking.hpp"

namespace kv_catalog {

struct Progress {
  std::string task;  // "list", "lookup", "search", "pick"
  std::string provider;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const Progress&, const Progress&) = default;
};
using ProgressCallback = std::function<void(const Progress&)>;

inline constexpr std::int64_t HOUR_MS = 3'600'000;

struct CatalogSettings {
  std::string user_agent;
  ServiceAddresses addresses;
  std::optional<std::filesystem::path> folder;
  std::shared_ptr<const HttpTransport> transport;
  std::shared_ptr<const Clock> clock;
  ProgressCallback progress;  // may be empty
  std::int64_t request_spacing_ms = 1'000;
  std::int64_t max_wait_ms = 30'000;
  std::int64_t offline_retry_ms = 60'000;
  std::int64_t part_max_age_ms = 6 * HOUR_MS;
  std::int64_t detail_max_age_ms = 7 * 24 * HOUR_MS;
  std::int64_t search_max_age_ms = 6 * HOUR_MS;
  std::int64_t list_part_max_age_ms = 36 * HOUR_MS;
};

CatalogSettings catalog_settings(std::optional<std::filesystem::path> folder,
                                 std::shared_ptr<const HttpTransport> transport,
                                 std::shared_ptr<const Clock> clock, std::string_view version);

// The user's choices: the JLCPCB keys exactly as entered, and the online switch.
struct CatalogChoices {
  std::optional<JlcpcbKeys> keys;
  bool online_lookups = false;
};

struct CatalogNote {
  std::optional<std::string> provider;  // the provider's name
  std::string message;
  friend bool operator==(const CatalogNote&, const CatalogNote&) = default;
};

class Catalog;

// One operation's notes and whether it may still go online.
struct CatalogContext {
  CatalogContext(Catalog& catalog, const Cancel& cancel) : catalog(catalog), cancel(cancel) {}
  std::vector<CatalogNote> notes;
  Catalog& catalog;
  const Cancel& cancel;
  bool stopped = false;
  bool cancelled = false;
  // Adds the note unless an equal one is there.
  void add_note(std::optional<std::string> provider, std::string message);
};

struct OfflineRecord {
  std::string reason;
  TimeMs since = 0;
  TimeMs retry_at = 0;
  friend bool operator==(const OfflineRecord&, const OfflineRecord&) = default;
};

struct LookupState {
  enum class Kind : std::uint8_t { off, ready, offline };
  Kind kind = Kind::off;
  OfflineRecord offline;  // offline only
  friend bool operator==(const LookupState&, const LookupState&) = default;
};

struct ProviderState {
  std::optional<TimeMs> last_ok;
  std::optional<std::string> last_error;
};

// One number's saved state.
struct CachedAnswer {
  enum class Kind : std::uint8_t { found, not_found, unknown };
  Kind kind = Kind::unknown;
  // found: shared with the loaded list when the record is the list's, since
  // records never change once made
  std::shared_ptr<const CatalogPart> part;
  bool fresh = false;
  Missing missing;   // not_found
  std::string lcsc;  // unknown
};

struct LookupResult {
  std::vector<CachedAnswer> states;  // one per valid number, in order
  std::vector<CatalogNote> notes;
  LookupState state;
  bool complete = false;
  bool cancelled = false;
};

struct PricedLines {
  BomPrice price;
  std::vector<CatalogNote> notes;
  LookupState state;
  bool complete = false;
  bool cancelled = false;
};

// A search's answer.
struct CatalogAnswer {
  std::vector<CatalogPart> value;  // in rank order
  LookupState state;
  bool fresh = false;
  std::vector<CatalogNote> notes;
  bool cancelled = false;
};

struct ProviderStatus {
  ProviderInfo info;
  bool enabled = false;
  std::optional<TimeMs> last_ok;
  std::optional<std::string> last_error;
  std::optional<TimeMs> busy_until;
};

struct CatalogStatus {
  LookupState state;
  std::vector<ProviderStatus> providers;
  std::uint64_t cached_parts = 0;
  std::optional<ListInfo> basic_list;
  std::vector<std::string> problems;
  std::string notice;
};

inline constexpr std::string_view CATALOG_NOTICE =
    "Part data is JLCPCB's and LCSC's. Korvane looks it up on this computer and keeps it only "
    "in a local cache; prices are estimates in US dollars, dated by when they were checked.";

// The memo of the search pool.
struct SearchMemo {
  bool with_list = false;
  TimeMs list_fetched_at = 0;
  std::uint64_t generation = 0;
  std::shared_ptr<const std::vector<SearchEntry>> pool;
};

class Catalog {
 public:
  explicit Catalog(CatalogSettings settings);
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  const CatalogSettings& settings() const { return settings_; }
  TimeMs now() const { return settings_.clock->now_ms(); }
  // The fetch pieces for one operation.
  WebClient web_client(const Cancel& cancel);

  std::optional<std::string> configure(CatalogChoices choices);
  bool online_lookups() const;
  std::vector<std::shared_ptr<const Provider>> providers() const;
  bool require_online(CatalogContext& context);
  LookupState lookup_state() const;
  void note_provider_success(CatalogContext& context, const ProviderInfo& provider);
  void note_provider_outcome(CatalogContext& context, const ProviderInfo& provider,
                             const ProviderError& error);
  void report_progress(std::string_view task, std::string_view provider, std::uint64_t done,
                       std::uint64_t total) const;
  static std::string provider_name(std::string_view id);
  std::optional<std::string> clear_cache();
  void save_cache(CatalogContext& context);

  // The saved list.
  std::optional<SavedList> list_info() const { return list_->snapshot(); }
  BasicListProvider& list() { return *list_; }
  // One refresh of the list with its progress and outcome; none when it may not go online.
  std::optional<std::expected<ListInfo, ProviderError>> update_basic_list(CatalogContext& context,
                                                                          bool force);
  void refresh_list_if_due(CatalogContext& context, std::span<const std::string> numbers);

  // What is saved, without going online.
  std::optional<CatalogPart> cached(std::string_view number);
  bool part_is_fresh(const CatalogPart& part, bool detail_only, TimeMs now) const;
  bool is_fresh(std::string_view number, bool detail_only);
  CachedAnswer cached_answer(std::string_view number, bool detail_only, TimeMs now);
  void remember(const ProviderInfo& provider, std::vector<CatalogPart> parts);
  std::shared_ptr<const std::vector<SearchEntry>> searchable();
  std::vector<CatalogPart> all_parts();

  // Online when it must and may.
  void lookup(CatalogContext& context, std::span<const std::string> numbers, bool detail_only);
  LookupResult lookup_numbers(std::span<const std::string> texts, bool known_only,
                              const Cancel& cancel = never_cancelled());
  PricedLines price_lines(std::span<const BomLine> lines, std::uint32_t quantity,
                          const BomPricing& pricing, const Cancel& cancel = never_cancelled());
  CatalogAnswer search(const Cancel& cancel, const kv_catalog::Search& query);

  CatalogStatus status() const;

  // The lock and what it guards, for the steps above and for tests.
  template <class F>
  decltype(auto) with_cache(F&& f) {
    std::lock_guard lock(mutex_);
    return f(cache_);
  }
  template <class F>
  decltype(auto) with_cache(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(cache_);
  }

 private:
  std::vector<std::shared_ptr<const Provider>> providers_locked() const;
  // The later of the list's entry and the cache's record (the list's merged in
  // when newer); the lock is held.
  const CatalogPart* freshest_locked(const SavedList* list, std::string_view key);
  // The same with the list's entry for the key (none: nullptr) already found.
  const CatalogPart* freshest_of_locked(const CatalogPart* entry, std::string_view key);
  // is_fresh and cached_answer over a snapshot the caller took.
  bool fresh_in(const SavedList* list, std::string_view number, bool detail_only, TimeMs now);
  CachedAnswer answer_in(const SavedList* list, std::string_view number, bool detail_only,
                         TimeMs now);
  // is_fresh's test of a record.
  bool record_fresh(const CatalogPart& record, bool detail_only, TimeMs now) const;
  // The answer for a number whose freshest record (none: nullptr) was found; the lock is held.
  CachedAnswer answer_of(const SavedList* list, std::string_view number, const CatalogPart* record,
                         bool detail_only, TimeMs now) const;
  // The answers for normalised numbers when every one is fresh, read under one
  // lock; none when any would need asking.
  std::optional<std::vector<CachedAnswer>> settled_answers(const SavedList* list,
                                                           std::span<const std::string> numbers,
                                                           bool detail_only, TimeMs now);

  CatalogSettings settings_;
  std::shared_ptr<BasicListProvider> list_;
  std::vector<std::shared_ptr<const Provider>> fixed_;
  HostPacer pacer_;

  mutable std::mutex mutex_;
  std::optional<SearchMemo> memo_;
  std::vector<std::string> problems_;
  PartCache cache_;
  CatalogChoices choices_;
  std::optional<OfflineRecord> offline_;
  TextMap<ProviderState> provider_states_;
  std::shared_ptr<const JlcpcbProvider> jlcpcb_;
};

// The catalogue source of the library search, over a pool of `searchable`.
std::vector<kv_library::LibraryHit> search_catalog_source(std::span<const SearchEntry> pool,
                                                          const kv_library::LibraryQuery& query);

// The search key of a text and a package filter: "stm32f103|lqfp48".
std::string catalog_search_key(std::string_view text, const std::optional<std::string>& package);

// The JSON forms for the front end.
void write_lookup_state(const LookupState& state, kv_json::Sink& sink);
void write_cached_answer(const CachedAnswer& answer, kv_json::Sink& sink);
void write_progress(const Progress& progress, kv_json::Sink& sink);
void write_notes(std::span<const CatalogNote> notes, kv_json::Sink& sink);
void write_provider_status(const ProviderStatus& status, kv_json::Sink& sink);
void write_catalog_status(const CatalogStatus& status, kv_json::Sink& sink);
// {"value", "state", "fresh", "notes", "cancelled"}, the value written by `value`.
void write_operation_result(const std::function<void(kv_json::Sink&)>& value,
                            const LookupState& state, bool fresh,
                            std::span<const CatalogNote> notes, bool cancelled,
                            kv_json::Sink& sink);
void write_lookup_result(const LookupResult& result, kv_json::Sink& sink);
void write_catalog_answer(const CatalogAnswer& answer, kv_json::Sink& sink);

}  // namespace kv_catalog
