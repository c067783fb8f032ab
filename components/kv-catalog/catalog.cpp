#include "kv-catalog/catalog.hpp"

#include <algorithm>

#include "kv-catalog/providers/jlcsearch.hpp"

namespace kv_catalog {

void CatalogContext::add_note(std::optional<std::string> provider, std::string message) {
  CatalogNote note{std::move(provider), std::move(message)};
  if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
}

CatalogSettings catalog_settings(std::optional<std::filesystem::path> folder,
                                 std::shared_ptr<const HttpTransport> transport,
                                 std::shared_ptr<const Clock> clock, std::string_view version) {
  CatalogSettings s;
  s.user_agent = "Korvane/" + std::string(version) + " (PCB design app; part lookups)";
  s.folder = std::move(folder);
  s.transport = std::move(transport);
  s.clock = std::move(clock);
  return s;
}

Catalog::Catalog(CatalogSettings settings)
    : settings_(std::move(settings)), pacer_(settings_.request_spacing_ms) {
  auto [list, list_warning] = open_basic_list(settings_.addresses.basic_list, settings_.folder);
  list_ = std::move(list);
  fixed_ = {list_, std::make_shared<JlcSearch>(settings_.addresses.jlcsearch)};
  std::optional<std::filesystem::path> cache_path;
  if (settings_.folder) cache_path = *settings_.folder / "catalog.json";
  auto [cache, cache_warning] = PartCache::load(std::move(cache_path));
  cache_ = std::move(cache);
  if (list_warning) problems_.push_back(std::move(*list_warning));
  if (cache_warning) problems_.push_back(std::move(*cache_warning));
}

WebClient Catalog::web_client(const Cancel& cancel) {
  return WebClient{*settings_.transport, *settings_.clock,     pacer_, cancel,
                   settings_.user_agent, settings_.max_wait_ms};
}

std::optional<std::string> Catalog::configure(CatalogChoices choices) {
  std::shared_ptr<const JlcpcbProvider> provider;
  const bool incomplete = choices.keys && !choices.keys->is_complete();
  if (choices.keys && !incomplete) {
    provider = std::make_shared<JlcpcbProvider>(settings_.addresses.jlcpcb, *choices.keys);
  }
  std::lock_guard lock(mutex_);
  jlcpcb_ = std::move(provider);
  choices_ = std::move(choices);
  if (incomplete)
    return "The JLCPCB Parts API needs all three of App ID, Access Key and Secret Key.";
  return std::nullopt;
}

bool Catalog::online_lookups() const {
  std::lock_guard lock(mutex_);
  return choices_.online_lookups;
}

std::vector<std::shared_ptr<const Provider>> Catalog::providers_locked() const {
  std::vector<std::shared_ptr<const Provider>> out;
  if (jlcpcb_) out.push_back(jlcpcb_);
  for (const auto& p : fixed_) {
    if (choices_.online_lookups || !p->info().community) out.push_back(p);
  }
  return out;
}

std::vector<std::shared_ptr<const Provider>> Catalog::providers() const {
  std::lock_guard lock(mutex_);
  return providers_locked();
}

bool Catalog::require_online(CatalogContext& context) {
  if (context.stopped) return false;
  if (context.cancel.cancelled()) {
    context.stopped = true;
    context.cancelled = true;
    return false;
  }
  if (!providers().empty()) {
    const TimeMs now = this->now();
    std::optional<OfflineRecord> offline;
    {
      std::lock_guard lock(mutex_);
      if (!offline_ || now >= offline_->retry_at) return true;
      offline = offline_;
    }
    context.add_note(std::nullopt, "Offline since " + format_utc_time(offline->since) + " (" +
                                       offline->reason +
                                       "). Showing what was saved; Korvane tries again after " +
                                       format_utc_time(offline->retry_at) + ".");
    context.stopped = true;
    return false;
  }
  if (const auto list = list_info()) {
    const TimeMs date = list->info.built_at.value_or(list->info.fetched_at);
    context.add_note(
        std::nullopt,
        "Online part lookups are off: Basic and Preferred parts are priced from JLCPCB's parts "
        "list saved on this computer (as of " +
            format_utc_date(date) +
            "), the others from what was saved. Turn lookups on in Settings \u203a Libraries for "
            "current stock and prices, or add your JLCPCB Parts API keys.");
  } else {
    context.add_note(std::nullopt,
                     "Online part lookups are off: turn them on in Settings \u203a Libraries for "
                     "current stock, prices and catalog search, or add your JLCPCB Parts API "
                     "keys. Showing what was saved.");
  }
  context.stopped = true;
  return false;
}

LookupState Catalog::lookup_state() const {
  std::lock_guard lock(mutex_);
  if (providers_locked().empty()) return {};
  if (offline_) return {LookupState::Kind::offline, *offline_};
  return {LookupState::Kind::ready, {}};
}

void Catalog::note_provider_success(CatalogContext&, const ProviderInfo& provider) {
  const TimeMs now = this->now();
  std::lock_guard lock(mutex_);
  offline_.reset();
  ProviderState& state = provider_states_[std::string(provider.id)];
  state.last_ok = now;
  state.last_error.reset();
}

void Catalog::note_provider_outcome(CatalogContext& context, const ProviderInfo& provider,
                                    const ProviderError& error) {
  using Kind = ProviderError::Kind;
  switch (error.kind) {
    case Kind::Cancelled:
      context.stopped = true;
      context.cancelled = true;
      return;
    case Kind::Unsupported:
      return;
    case Kind::Offline: {
      const TimeMs now = this->now();
      {
        std::lock_guard lock(mutex_);
        provider_states_[std::string(provider.id)].last_error = error.text;
        const TimeMs since = offline_ ? offline_->since : now;
        offline_ =
            OfflineRecord{error.text, since, add_saturating(now, settings_.offline_retry_ms)};
      }
      context.add_note(std::string(provider.name), error.text + "; showing what was saved.");
      context.stopped = true;
      return;
    }
    case Kind::RateLimited:
    case Kind::Rejected:
    case Kind::Failed:
    case Kind::BadAnswer:
      break;
  }
  const std::string text = error.display();
  {
    std::lock_guard lock(mutex_);
    provider_states_[std::string(provider.id)].last_error = text;
  }
  context.add_note(std::string(provider.name), text + ".");
}

void Catalog::report_progress(std::string_view task, std::string_view provider, std::uint64_t done,
                              std::uint64_t total) const {
  if (settings_.progress) {
    settings_.progress(Progress{std::string(task), std::string(provider), done, total});
  }
}

std::string Catalog::provider_name(std::string_view id) {
  return std::string(kv_catalog::provider_name(id));
}

std::optional<std::string> Catalog::clear_cache() {
  std::lock_guard lock(mutex_);
  memo_.reset();
  cache_.clear();
  return cache_.save();
}

void Catalog::save_cache(CatalogContext& context) {
  std::optional<std::string> error;
  {
    std::lock_guard lock(mutex_);
    error = cache_.save();
  }
  if (error) {
    context.add_note(std::nullopt,
                     "The catalog cache couldn't be saved (" + *error + "); lookups still work.");
  }
}

std::optional<std::expected<ListInfo, ProviderError>> Catalog::update_basic_list(
    CatalogContext& context, bool force) {
  if (!require_online(context)) return std::nullopt;
  report_progress("list", BASIC_LIST_PROVIDER.id, 0, 1);
  const WebClient client = web_client(context.cancel);
  auto result = list_->refresh(client, force);
  if (result) {
    note_provider_success(context, BASIC_LIST_PROVIDER);
  } else {
    note_provider_outcome(context, BASIC_LIST_PROVIDER, result.error());
  }
  report_progress("list", BASIC_LIST_PROVIDER.id, 1, 1);
  return result;
}

void Catalog::refresh_list_if_due(CatalogContext& context, std::span<const std::string> numbers) {
  if (numbers.empty() || !require_online(context) || !online_lookups()) return;
  if (!list_->due(now())) return;
  (void)update_basic_list(context, false);
}

}  // namespace kv_catalog
