// The catalogue commands' arguments come from the front end as any JSON, and the stored
// keys' secret from the secret store: every reader answers a record or an error, and the
// key check answers trimmed keys or a sentence, never stopping the program.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv-catalog/passive.hpp"
#include "kv-catalog/providers/jlcpcb.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "library/catalog_commands.hpp"
#include "library/catalog_keys.hpp"
#include "library/search.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kv_json::from_text<korvane::Secret>(text);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  if (auto keys = kv_json::from_value<korvane::Keys>(*value)) {
    auto checked =
        kv_catalog::check_jlcpcb_keys({keys->app_id, keys->access_key, keys->secret_key});
    if (checked) korvane::wipe_keys(*checked);
  }
  (void)kv_json::from_value<korvane::Secret>(*value);
  if (auto need = kv_json::from_value<kv_catalog::PassiveNeed>(*value)) {
    (void)kv_catalog::ResolvedNeed::from_need(*need);
  }
  if (auto query = korvane::read_library_query(*value)) {
    (void)korvane::library_results_query(*query);
  }
  (void)kv_json::from_value<kv_catalog::Search>(*value);
  return 0;
}
