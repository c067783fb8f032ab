// What Settings shows of the catalogue, and the JSON forms of the catalogue's
// records for the front end.
#include "kv-catalog/catalog.hpp"
#include "kv-json/record_io.hpp"

namespace kv_catalog {

CatalogStatus Catalog::status() const {
  CatalogStatus out;
  const TimeMs now = this->now();
  out.state = lookup_state();
  const bool online = online_lookups();
  if (const auto list = list_info()) out.basic_list = list->info;

  const ServiceAddresses& a = settings_.addresses;
  const std::string_view addresses[] = {a.jlcpcb, a.basic_list, a.jlcsearch};
  std::lock_guard lock(mutex_);
  std::size_t i = 0;
  for (const ProviderInfo* info : known_providers()) {
    ProviderStatus s;
    s.info = *info;
    s.enabled = info->id == JLCPCB_PROVIDER.id ? jlcpcb_ != nullptr : online;
    if (const auto it = provider_states_.find(info->id); it != provider_states_.end()) {
      s.last_ok = it->second.last_ok;
      s.last_error = it->second.last_error;
    }
    // The pacer's own lock is taken inside the catalogue's, never the reverse.
    if (const auto host = host_key(addresses[i++])) s.busy_until = pacer_.is_paused(*host, now);
    out.providers.push_back(std::move(s));
  }
  out.cached_parts = cache_.part_count();
  out.problems = problems_;
  out.notice = std::string(CATALOG_NOTICE);
  return out;
}

void write_lookup_state(const LookupState& state, kv_json::Sink& sink) {
  sink.begin_object();
  sink.key("state");
  switch (state.kind) {
    case LookupState::Kind::off:
      sink.string("off");
      break;
    case LookupState::Kind::ready:
      sink.string("ready");
      break;
    case LookupState::Kind::offline:
      sink.string("offline");
      sink.key("since");
      write_utc_time(state.offline.since, sink);
      sink.key("reason");
      sink.string(state.offline.reason);
      sink.key("retryAt");
      write_utc_time(state.offline.retry_at, sink);
      break;
  }
  sink.end_object();
}

void write_cached_answer(const CachedAnswer& answer, kv_json::Sink& sink) {
  sink.begin_object();
  sink.key("status");
  switch (answer.kind) {
    case CachedAnswer::Kind::found:
      sink.string("found");
      sink.key("part");
      kv_json::write_json(*answer.part, sink);
      sink.key("fresh");
      sink.boolean(answer.fresh);
      break;
    case CachedAnswer::Kind::not_found:
      sink.string("notFound");
      sink.key("lcsc");
      sink.string(answer.missing.lcsc);
      sink.key("checkedAt");
      write_utc_time(answer.missing.checked_at, sink);
      sink.key("source");
      sink.string(answer.missing.source);
      break;
    case CachedAnswer::Kind::unknown:
      sink.string("unknown");
      sink.key("lcsc");
      sink.string(answer.lcsc);
      break;
  }
  sink.end_object();
}

void write_progress(const Progress& progress, kv_json::Sink& sink) {
  sink.begin_object(4);
  sink.key("task");
  sink.string(progress.task);
  sink.key("provider");
  sink.string(progress.provider);
  sink.key("done");
  sink.u64(progress.done);
  sink.key("total");
  sink.u64(progress.total);
  sink.end_object();
}

void write_notes(std::span<const CatalogNote> notes, kv_json::Sink& sink) {
  sink.begin_array(notes.size());
  for (const CatalogNote& n : notes) {
    sink.begin_object();
    if (n.provider) {
      sink.key("provider");
      sink.string(*n.provider);
    }
    sink.key("message");
    sink.string(n.message);
    sink.end_object();
  }
  sink.end_array();
}

void write_provider_status(const ProviderStatus& status, kv_json::Sink& sink) {
  sink.begin_object();
  write_provider_info_members(status.info, sink);
  sink.key("enabled");
  sink.boolean(status.enabled);
  if (status.last_ok) {
    sink.key("lastOk");
    write_utc_time(*status.last_ok, sink);
  }
  if (status.last_error) {
    sink.key("lastError");
    sink.string(*status.last_error);
  }
  if (status.busy_until) {
    sink.key("busyUntil");
    write_utc_time(*status.busy_until, sink);
  }
  sink.end_object();
}

void write_catalog_status(const CatalogStatus& status, kv_json::Sink& sink) {
  sink.begin_object();
  sink.key("state");
  write_lookup_state(status.state, sink);
  sink.key("providers");
  sink.begin_array(status.providers.size());
  for (const ProviderStatus& p : status.providers) write_provider_status(p, sink);
  sink.end_array();
  sink.key("cachedParts");
  sink.u64(status.cached_parts);
  if (status.basic_list) {
    sink.key("basicList");
    kv_json::write_json(*status.basic_list, sink);
  }
  sink.key("problems");
  sink.begin_array(status.problems.size());
  for (const std::string& p : status.problems) sink.string(p);
  sink.end_array();
  sink.key("notice");
  sink.string(status.notice);
  sink.end_object();
}

void write_operation_result(const std::function<void(kv_json::Sink&)>& value,
                            const LookupState& state, bool fresh,
                            std::span<const CatalogNote> notes, bool cancelled,
                            kv_json::Sink& sink) {
  sink.begin_object(5);
  sink.key("value");
  value(sink);
  sink.key("state");
  write_lookup_state(state, sink);
  sink.key("fresh");
  sink.boolean(fresh);
  sink.key("notes");
  write_notes(notes, sink);
  sink.key("cancelled");
  sink.boolean(cancelled);
  sink.end_object();
}

void write_lookup_result(const LookupResult& result, kv_json::Sink& sink) {
  write_operation_result(
      [&](kv_json::Sink& s) {
        s.begin_array(result.states.size());
        for (const CachedAnswer& a : result.states) write_cached_answer(a, s);
        s.end_array();
      },
      result.state, result.complete, result.notes, result.cancelled, sink);
}

void write_catalog_answer(const CatalogAnswer& answer, kv_json::Sink& sink) {
  write_operation_result(
      [&](kv_json::Sink& s) {
        s.begin_array(answer.value.size());
        for (const CatalogPart& p : answer.value) kv_json::write_json(p, s);
        s.end_array();
      },
      answer.state, answer.fresh, answer.notes, answer.cancelled, sink);
}

}  // namespace kv_catalog
