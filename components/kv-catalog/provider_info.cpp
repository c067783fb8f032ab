#include "kv-catalog/provider_info.hpp"

#include "kv-json/sink.hpp"

namespace kv_catalog {

const ProviderInfo JLCPCB_PROVIDER{
    .id = "jlcpcb",
    .name = "JLCPCB Parts API",
    .attribution = "Stock, prices and part classes from the JLCPCB Parts API, with your API keys.",
    .url = "https://jlcpcb.com/",
    .community = false,
    .batch = 1000,
    .knows_preferred = false,
    .full_catalog = true,
};

const ProviderInfo BASIC_LIST_PROVIDER{
    .id = "basic-list",
    .name = "JLCPCB Basic+Preferred list",
    .attribution =
        "JLCPCB's Basic and Preferred parts list, as published daily by "
        "kicad-jlcpcb-tools (thanks to Bouni and the project's contributors).",
    .url = "https://github.com/Bouni/kicad-jlcpcb-tools",
    .community = true,
    .batch = 10000,
    .knows_preferred = true,
    .full_catalog = false,
};

const ProviderInfo JLCSEARCH_PROVIDER{
    .id = "jlcsearch",
    .name = "jlcsearch",
    .attribution =
        "Part search by jlcsearch (tscircuit; unofficial, from JLCPCB's catalog via jlcparts).",
    .url = "https://jlcsearch.tscircuit.com/",
    .community = true,
    .batch = 1,
    .knows_preferred = true,
    .full_catalog = true,
};

namespace {
constexpr const ProviderInfo* KNOWN[] = {&JLCPCB_PROVIDER, &BASIC_LIST_PROVIDER,
                                         &JLCSEARCH_PROVIDER};
}  // namespace

std::span<const ProviderInfo* const> known_providers() {
  return KNOWN;
}

void write_provider_info_members(const ProviderInfo& info, kv_json::Sink& sink) {
  sink.key("id");
  sink.string(info.id);
  sink.key("name");
  sink.string(info.name);
  sink.key("attribution");
  sink.string(info.attribution);
  sink.key("url");
  sink.string(info.url);
  sink.key("community");
  sink.boolean(info.community);
  sink.key("batch");
  sink.u64(info.batch);
  sink.key("knowsPreferred");
  sink.boolean(info.knows_preferred);
  sink.key("fullCatalog");
  sink.boolean(info.full_catalog);
}

std::string_view provider_name(std::string_view source, std::span<const ProviderInfo> own) {
  for (const ProviderInfo* p : KNOWN) {
    if (p->id == source) return p->name;
  }
  for (const ProviderInfo& p : own) {
    if (p.id == source) return p.name;
  }
  return source;
}

}  // namespace kv_catalog
