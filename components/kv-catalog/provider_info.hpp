// The static description of one source of catalogue data, and the three
// sources the catalogue knows.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "kv-json/record.hpp"

namespace kv_catalog {

struct ProviderInfo {
  std::string_view id;  // also the `source` of the records it makes
  std::string_view name;
  std::string_view attribution;
  std::string_view url;
  bool community = false;  // offered only while online lookups are on
  std::size_t batch = 0;   // the most numbers one lookup carries; 0: never asked
  bool knows_preferred = false;
  bool full_catalog = false;
};

// The eight members, without braces: they open the object of a provider's
// status, whose caller writes the rest.
void write_provider_info_members(const ProviderInfo& info, kv_json::Sink& sink);

extern const ProviderInfo JLCPCB_PROVIDER;
extern const ProviderInfo BASIC_LIST_PROVIDER;
extern const ProviderInfo JLCSEARCH_PROVIDER;
// In the order the catalogue lists them.
std::span<const ProviderInfo* const> known_providers();

// The display name of a record's source: the descriptor of that id among the
// known ones, then among `own`; the source itself when none has it.
std::string_view provider_name(std::string_view source, std::span<const ProviderInfo> own = {});

}  // namespace kv_catalog
