#pragma once

// The parts catalogue's commands: its status, clearing its cache, its settings with the
// JLCPCB keys, the search, the lookup of LCSC numbers, the refresh of the saved Basic and
// Preferred list and the pick of a generic passive; and the library search's background
// catalogue search, whose hits reach the front end as "library-results".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/dispatcher.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-catalog/provider.hpp"
#include "library/search.hpp"
#include "platform/async_sync.hpp"
#include "shell/app.hpp"

namespace kv_catalog {
// The "query" argument of "catalog_search".
const kv_json::RecordInfo& json_record(kv_json::Tag<Search>);
}  // namespace kv_catalog

namespace korvane {

class Desktop;

void register_catalog_commands(Dispatcher& dispatcher);

// A runtime token as the catalogue's cancel; its waits look at the token every few
// milliseconds.
class TokenCancel final : public kv_catalog::Cancel {
 public:
  explicit TokenCancel(CancellationToken token) : token_(std::move(token)) {}
  bool cancelled() const override { return token_.is_cancelled(); }
  bool wait(std::chrono::milliseconds duration) const override;

 private:
  CancellationToken token_;
};

// The catalogue over "cache/catalog" in the data folder, its progress sent as
// "catalog-progress", its keys read from the desktop's secret store and its online switch
// from the held settings. A transport that can't be set up answers every request with
// its sentence, so the catalogue still serves what it saved.
std::shared_ptr<kv_catalog::Catalog> make_desktop_catalog(Desktop& desktop,
                                                          std::string_view version);

// The reply of "catalog_status".
std::string catalog_status_json(Desktop& desktop);

// The pause before the background search; the newest library search within it wins.
inline constexpr std::chrono::milliseconds LIBRARY_RESULTS_PAUSE{400};
inline constexpr std::uint64_t LIBRARY_RESULTS_LIMIT = 30;

// The catalogue query of the background search: the text trimmed and cut to 200
// characters, the query's category and package, at most 30 hits (fewer when the query
// asks fewer).
kv_catalog::Search library_results_query(const LibraryQuery& query);

// Starts the background search of a library query that carries a "queryId": after the
// pause, unless `token` was cancelled meanwhile, the catalogue is searched and one
// "library-results" event sent. A search that ends cancelled sends nothing.
void start_library_results(const AppHandle& app, std::shared_ptr<kv_catalog::Catalog> catalog,
                           LibraryQuery query, CancellationToken token,
                           std::chrono::steady_clock::duration pause = LIBRARY_RESULTS_PAUSE);

}  // namespace korvane
