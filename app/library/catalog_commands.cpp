// The catalogue's commands. Every body that may go online runs on the blocking pool: the
// catalogue's operations block on their requests and pauses. An operation under an
// "operation" key replaces the one that held the key; its guard lives until the answer.

#include "library/catalog_commands.hpp"

#include <algorithm>
#include <map>
#include <thread>

#include "commands/frame.hpp"
#include "desktop/catalog_operations.hpp"
#include "desktop/desktop.hpp"
#include "desktop/settings_ops.hpp"
#include "kv-catalog/https_transport.hpp"
#include "kv-catalog/passive.hpp"
#include "kv-json/record.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/text.hpp"
#include "library/catalog_keys.hpp"
#include "platform/runtime.hpp"

// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kv_catalog {
namespace {
using kv_json::dflt;
using kv_json::opt;
constexpr kv_json::FieldInfo SEARCH_FIELDS[] = {
    dflt<&Search::text>("text"),        opt<&Search::category>("category"),
    opt<&Search::package>("package"),   dflt<&Search::basic_only>("basicOnly"),
    dflt<&Search::in_stock>("inStock"), opt<&Search::limit>("limit"),
};
constexpr kv_json::RecordInfo SEARCH{.expecting = "struct Search", .fields = SEARCH_FIELDS};
}  // namespace
const kv_json::RecordInfo& json_record(kv_json::Tag<Search>) {
  return SEARCH;
}
}  // namespace kv_catalog

namespace korvane {

namespace {

constexpr std::string_view LOOKUP_COUNT = "Look up 1 to 1,000 LCSC numbers at a time.";
constexpr std::string_view ONLINE_OFF_NOTE =
    "Online part lookups are off: turn them on in Settings › Libraries for current stock, "
    "prices and catalog search, or add your JLCPCB Parts API keys. Showing what was saved.";
constexpr std::string_view NUMBERS_ONLY_NOTE =
    "The JLCPCB Parts API looks parts up by number only: keyword search and choosing passives "
    "use the community sources, which need online lookups (Settings › Libraries).";

// A transport that answers every request with the sentence of its failed set-up.
class BrokenTransport final : public kv_catalog::HttpTransport {
 public:
  explicit BrokenTransport(std::string message) : message_(std::move(message)) {}
  std::expected<kv_catalog::HttpResponse, kv_catalog::HttpFailure> send(
      kv_catalog::HttpRequest, const kv_catalog::Cancel&) const override {
    return std::unexpected(kv_catalog::HttpFailure{message_, kv_catalog::HttpFailureKind::Other});
  }

 private:
  std::string message_;
};

kv_catalog::Catalog& catalog_of(Desktop& desktop) {
  if (!desktop.catalog) throw std::logic_error("the parts catalogue was not made at start-up");
  return *desktop.catalog;
}

bool online_setting(Desktop& desktop) {
  auto settings = desktop.settings.lock();
  if (settings.was_poisoned()) throw std::runtime_error("the settings lock was poisoned");
  return settings->online_lookups;
}

std::optional<std::string> optional_operation(Call& call, std::string& error) {
  if (!call.has("operation")) return std::nullopt;
  auto key = call.value<std::optional<std::string>>("operation");
  if (!key) {
    error = std::move(key.error());
    return std::nullopt;
  }
  return std::move(*key);
}

template <class Write>
std::string envelope(const Write& value, const kv_catalog::LookupState& state, bool fresh,
                     std::span<const kv_catalog::CatalogNote> notes, bool cancelled) {
  std::string out;
  out.reserve(256);
  kv_json::CompactWriter w(out);
  kv_catalog::write_operation_result(value, state, fresh, notes, cancelled, w);
  return out;
}

#define TRY_ARG(name, expr) \
  auto name = (expr);       \
  if (!name) return std::unexpected(std::move(name.error()))

#define TRY_OPERATION(name)                           \
  std::string name##_error;                           \
  auto name = optional_operation(call, name##_error); \
  if (!name##_error.empty()) return std::unexpected(std::move(name##_error))

Outcome catalog_status_body(Call& call) {
  TRY_ARG(state, call.state<Desktop>("state"));
  return answer_json_text(catalog_status_json(**state));
}

Outcome clear_catalog_cache_body(Call& call) {
  TRY_ARG(state, call.state<Desktop>("state"));
  if (auto failed = catalog_of(**state).clear_cache()) return std::unexpected(std::move(*failed));
  return answer_json_text(catalog_status_json(**state));
}

Outcome set_catalog_settings_body(Call& call) {
  TRY_ARG(online, call.value<bool>("onlineLookups"));
  std::optional<Keys> typed;
  if (call.has("keys")) {
    auto keys = call.value<std::optional<Keys>>("keys");
    if (!keys) {
      call.wipe_request();
      return std::unexpected(std::move(keys.error()));
    }
    typed = std::move(*keys);
  }
  auto forget = call.flag("forgetKeys");
  // The request's copies of the keys go now; only `typed` holds them from here.
  call.wipe_request();
  if (!forget) return std::unexpected(std::move(forget.error()));
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  std::optional<kv_catalog::JlcpcbKeys> keys;
  if (typed) {
    kv_catalog::JlcpcbKeys entered{std::move(typed->app_id), std::move(typed->access_key),
                                   std::move(typed->secret_key)};
    auto checked = kv_catalog::check_jlcpcb_keys(entered);
    wipe_keys(entered);
    if (!checked) return std::unexpected(std::move(checked.error()));
    keys = std::move(*checked);
  }
  if (auto applied = apply_jlcpcb_keys(catalog_of(desktop), *desktop.credentials, std::move(keys),
                                       *online, *forget);
      !applied) {
    return std::unexpected(std::move(applied.error()));
  }
  const bool on = *online;
  if (auto saved = change_settings(desktop,
                                   [on](Settings& s) -> std::expected<void, std::string> {
                                     s.online_lookups = on;
                                     return {};
                                   });
      !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return answer_json_text(catalog_status_json(desktop));
}

Outcome catalog_search_body(Call& call) {
  TRY_ARG(query, call.value<kv_catalog::Search>("query"));
  TRY_OPERATION(key);
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  kv_catalog::Catalog& catalog = catalog_of(desktop);
  CatalogOperation operation = catalog_operation_begin(desktop.catalog_operations, std::move(key));
  const TokenCancel cancel(operation.token());
  kv_catalog::CatalogAnswer answer = catalog.search(cancel, *query);
  std::string out;
  kv_json::CompactWriter w(out);
  kv_catalog::write_catalog_answer(answer, w);
  return answer_json_text(std::move(out));
}

Outcome catalog_lookup_body(Call& call) {
  TRY_ARG(texts, call.value<std::vector<std::string>>("lcsc"));
  TRY_OPERATION(key);
  TRY_ARG(state, call.state<Desktop>("state"));
  if (texts->empty() || texts->size() > 1'000) return std::unexpected(std::string(LOOKUP_COUNT));
  Desktop& desktop = **state;
  kv_catalog::Catalog& catalog = catalog_of(desktop);
  CatalogOperation operation = catalog_operation_begin(desktop.catalog_operations, std::move(key));
  const TokenCancel cancel(operation.token());
  kv_catalog::LookupResult result = catalog.lookup_numbers(*texts, false, cancel);
  std::string out;
  out.reserve(128 + 256 * result.states.size());
  kv_json::CompactWriter w(out);
  kv_catalog::write_lookup_result(result, w);
  return answer_json_text(std::move(out));
}

Outcome update_catalog_body(Call& call) {
  TRY_OPERATION(key);
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  kv_catalog::Catalog& catalog = catalog_of(desktop);
  CatalogOperation operation = catalog_operation_begin(desktop.catalog_operations, std::move(key));
  const TokenCancel cancel(operation.token());
  kv_catalog::CatalogContext context(catalog, cancel);
  if (!catalog.online_lookups()) {
    context.add_note(std::nullopt, std::string(ONLINE_OFF_NOTE));
  } else if (auto refreshed = catalog.update_basic_list(context, true);
             refreshed && !*refreshed &&
             refreshed->error().kind == kv_catalog::ProviderError::Kind::Cancelled) {
    context.cancelled = true;
  }
  if (cancel.cancelled()) context.cancelled = true;
  const std::optional<kv_catalog::SavedList> list = catalog.list_info();
  const bool fresh = list && !catalog.list().due(catalog.now()) && !context.cancelled;
  return answer_json_text(envelope(
      [&](kv_json::Sink& s) {
        if (list) {
          kv_json::write_json(list->info, s);
        } else {
          s.null();
        }
      },
      catalog.lookup_state(), fresh, context.notes, context.cancelled));
}

// The settled test of the pick: its best part is Basic or Preferred, or the library's own.
bool pick_settled(const kv_catalog::PassivePick& pick) {
  if (pick.picks.empty()) return false;
  const kv_catalog::PickEntry& best = pick.picks.front();
  return best.curated || best.part.jlc == kv_library::JlcClass::basic ||
         best.part.jlc == kv_library::JlcClass::preferred;
}

Outcome pick_passive_body(Call& call) {
  TRY_ARG(need, call.value<kv_catalog::PassiveNeed>("need"));
  TRY_OPERATION(key);
  TRY_ARG(state, call.state<Desktop>("state"));
  Desktop& desktop = **state;
  kv_catalog::Catalog& catalog = catalog_of(desktop);
  CatalogOperation operation = catalog_operation_begin(desktop.catalog_operations, std::move(key));
  const TokenCancel cancel(operation.token());
  kv_catalog::CatalogContext context(catalog, cancel);

  auto resolved = kv_catalog::ResolvedNeed::from_need(*need);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (catalog.online_lookups() && catalog.list().due(catalog.now())) {
    (void)catalog.update_basic_list(context, false);
  }
  const std::vector<std::string> curated = kv_catalog::curated_numbers(*resolved);
  if (!curated.empty()) catalog.lookup(context, curated, false);

  std::vector<kv_catalog::CatalogPart> candidates = catalog.all_parts();
  kv_catalog::PassivePick pick = kv_catalog::choose_passive(*resolved, candidates);
  const bool settled = pick_settled(pick);
  bool answered = false;
  if (!settled && catalog.require_online(context)) {
    const kv_catalog::PassiveQuery query = kv_catalog::PassiveQuery::from_need(*resolved);
    bool tried = false;
    for (const auto& provider : catalog.providers()) {
      if (!catalog.require_online(context)) break;
      const kv_catalog::ProviderInfo& info = provider->info();
      catalog.report_progress("pick", info.id, 0, 1);
      kv_catalog::PartsResult found = provider->find_passives(catalog.web_client(cancel), query);
      if (!found && found.error().kind == kv_catalog::ProviderError::Kind::Unsupported) continue;
      tried = true;
      if (!found) {
        catalog.note_provider_outcome(context, info, found.error());
        continue;
      }
      answered = true;
      catalog.note_provider_success(context, info);
      candidates.insert(candidates.end(), found->begin(), found->end());
      catalog.remember(info, std::move(*found));
    }
    if (cancel.cancelled()) context.cancelled = true;
    if (!tried && !context.cancelled)
      context.add_note(std::nullopt, std::string(NUMBERS_ONLY_NOTE));
    pick = kv_catalog::choose_passive(*resolved, candidates);
  }
  if (cancel.cancelled()) context.cancelled = true;
  const kv_catalog::TimeMs now = catalog.now();
  const bool fresh = (settled || answered) && !context.cancelled &&
                     std::ranges::all_of(pick.picks, [&](const kv_catalog::PickEntry& p) {
                       return catalog.part_is_fresh(p.part, false, now);
                     });
  catalog.save_cache(context);
  return answer_json_text(envelope([&](kv_json::Sink& s) { kv_json::write_json(pick, s); },
                                   catalog.lookup_state(), fresh, context.notes,
                                   context.cancelled));
}

#undef TRY_OPERATION
#undef TRY_ARG

// The hits of the background search as the library search writes them.
std::string library_results_json(std::uint64_t query_id, const kv_catalog::CatalogAnswer& answer,
                                 const kv_catalog::CatalogStatus& status) {
  std::map<std::string, std::string> names;
  for (const kv_catalog::ProviderStatus& p : status.providers) {
    names.emplace(std::string(p.info.id), std::string(p.info.name));
  }
  std::vector<SearchRow> rows;
  rows.reserve(answer.value.size());
  for (const kv_catalog::CatalogPart& part : answer.value) {
    rows.push_back(search_row_from_catalog_part(part, names));
  }
  std::string out;
  out.reserve(256 + 512 * rows.size());
  kv_json::CompactWriter w(out);
  w.begin_object();
  w.key("queryId");
  w.u64(query_id);
  w.key("hits");
  w.value(search_rows_value(rows));
  w.key("state");
  kv_catalog::write_lookup_state(answer.state, w);
  w.key("fresh");
  w.boolean(answer.fresh);
  w.key("notes");
  kv_catalog::write_notes(answer.notes, w);
  w.end_object();
  return out;
}

Task<void> library_results_task(AppHandle app, std::shared_ptr<kv_catalog::Catalog> catalog,
                                LibraryQuery query, CancellationToken token,
                                std::chrono::steady_clock::duration pause) {
  auto pausing = until_cancelled(sleep_for(pause), token);
  const bool waited = co_await std::move(pausing);
  if (!waited || token.is_cancelled()) co_return;
  const kv_catalog::Search search = library_results_query(query);
  const std::uint64_t query_id = query.query_id.value_or(0);
  auto handle = app->runtime().spawn_blocking([app, catalog, search, token, query_id] {
    const TokenCancel cancel(token);
    const kv_catalog::CatalogAnswer answer = catalog->search(cancel, search);
    // A newer library search took over meanwhile: its own search answers.
    if (answer.cancelled || token.is_cancelled()) return;
    (void)app->emit("library-results", library_results_json(query_id, answer, catalog->status()));
  });
  auto joining = handle.join();
  (void)co_await std::move(joining);
}

}  // namespace

bool TokenCancel::wait(std::chrono::milliseconds duration) const {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (!token_.is_cancelled()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(10)));
  }
  return true;
}

std::string catalog_status_json(Desktop& desktop) {
  std::optional<std::string> problem;
  bool has_keys = false;
  {
    auto keys = read_jlcpcb_keys(*desktop.credentials);
    if (!keys) {
      problem = std::move(keys.error());
    } else if (*keys) {
      has_keys = true;
      wipe_keys(**keys);
    }
  }
  const kv_catalog::CatalogStatus status = catalog_of(desktop).status();
  const bool online = online_setting(desktop);
  std::string out;
  out.reserve(2048);
  {
    kv_json::CompactWriter w(out);
    kv_catalog::write_catalog_status(status, w);
  }
  // The catalogue's own view ends with "notice"; the settings' members follow it.
  if (out.empty() || out.back() != '}')
    throw std::logic_error("the catalogue status isn't an object");
  out.pop_back();
  std::string tail;
  {
    kv_json::CompactWriter w(tail);
    w.begin_object();
    w.key("onlineLookups");
    w.boolean(online);
    w.key("jlcpcbKeys");
    w.boolean(has_keys);
    if (problem) {
      w.key("keysProblem");
      w.string(*problem);
    }
    w.end_object();
  }
  out += ',';
  out.append(tail, 1);
  return out;
}

std::shared_ptr<kv_catalog::Catalog> make_desktop_catalog(Desktop& desktop,
                                                          std::string_view version) {
  std::shared_ptr<const kv_catalog::HttpTransport> transport;
  if (auto built = kv_catalog::build_lookup_client()) {
    transport = std::move(*built);
  } else {
    transport = std::make_shared<const BrokenTransport>(std::move(built.error()));
  }
  kv_catalog::CatalogSettings settings =
      kv_catalog::catalog_settings(desktop.data_dir / "cache" / "catalog", std::move(transport),
                                   std::make_shared<const kv_catalog::SystemClock>(), version);
  std::weak_ptr<App> app = desktop.app;
  settings.progress = [app](const kv_catalog::Progress& progress) {
    auto held = app.lock();
    if (!held) return;
    std::string payload;
    kv_json::CompactWriter w(payload);
    kv_catalog::write_progress(progress, w);
    (void)held->emit("catalog-progress", payload);
  };
  auto catalog = std::make_shared<kv_catalog::Catalog>(std::move(settings));
  // Keys that can't be read leave the catalogue without the JLCPCB provider; the status
  // says why.
  (void)apply_jlcpcb_keys(*catalog, *desktop.credentials, std::nullopt, online_setting(desktop),
                          false);
  return catalog;
}

kv_catalog::Search library_results_query(const LibraryQuery& query) {
  kv_catalog::Search search;
  const std::string_view text = kv_model::trim_white_space(query.text);
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < 200; ++chars) {
    at += kv_model::decode_utf8(text, at).size;
  }
  search.text = std::string(text.substr(0, std::min(at, text.size())));
  search.category = query.category;
  search.package = query.package;
  search.limit =
      std::min<std::uint64_t>(query.limit.value_or(LIBRARY_RESULTS_LIMIT), LIBRARY_RESULTS_LIMIT);
  return search;
}

void start_library_results(const AppHandle& app, std::shared_ptr<kv_catalog::Catalog> catalog,
                           LibraryQuery query, CancellationToken token,
                           std::chrono::steady_clock::duration pause) {
  if (!query.query_id || !catalog) return;
  app->runtime().spawn(
      library_results_task(app, std::move(catalog), std::move(query), std::move(token), pause));
}

void register_catalog_commands(Dispatcher& dispatcher) {
  dispatcher.register_task("catalog_status", &run_blocking<catalog_status_body>);
  dispatcher.register_task("clear_catalog_cache", &run_blocking<clear_catalog_cache_body>);
  dispatcher.register_task("set_catalog_settings", &run_blocking<set_catalog_settings_body>);
  dispatcher.register_task("catalog_search", &run_blocking<catalog_search_body>);
  dispatcher.register_task("catalog_lookup", &run_blocking<catalog_lookup_body>);
  dispatcher.register_task("update_catalog", &run_blocking<update_catalog_body>);
  dispatcher.register_task("pick_passive", &run_blocking<pick_passive_body>);
}

}  // namespace korvane
