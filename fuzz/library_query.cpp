// Any JSON as a search query over the built-in library and a small saved catalogue: the
// reader refuses or the search answers at most the limit's rows, tiers in order, and the
// library tier never lists a "kicad:" part the user didn't save.
#include <tbb/global_control.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv-json/parse.hpp"
#include "library/kicad.hpp"
#include "library/search.hpp"
#include "tests/catalog_pool.hpp"

namespace {

using namespace korvane;

// The search runs its parallel parts on one thread here: every worker writes the fuzzer's
// shared coverage tables, and with a pool as wide as the machine (while every other
// target runs beside this one) the first inputs took the whole run's time.
const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);

const LibraryState& state() {
  static const SharedLibrary shared =
      load_library_state("/nonexistent/korvane-fuzz-library", std::make_shared<KicadLibraries>());
  return *shared;
}

const LocalCatalog& catalog() {
  static const testing::PoolCatalog pool({
      testing::catalog_part("C25804", "0603WAF1002T5E", "10k resistor 1% 0603", "0603"),
      testing::catalog_part("C14663", "CL10B104KB8NNNC", "100nF capacitor X7R 0603", "0603"),
      testing::catalog_part("C7593", "NE555DR", "Timer SOIC-8", "SOIC-8"),
      testing::catalog_part("C6186", "AMS1117-3.3", "LDO regulator 3.3V SOT-223", "SOT-223"),
  });
  return pool;
}

int tier_of(const SearchRow& row) {
  if (row.id.starts_with("lcsc:")) return 2;
  if (row.source.starts_with("library")) return 0;
  return 1;
}

void check(const LibraryQuery& query, const SearchSettings& settings) {
  const std::vector<SearchRow> rows = library_search(state(), query, &catalog(), settings);
  if (rows.size() > effective_limit(query.limit, settings)) __builtin_trap();
  int tier = 0;
  for (const SearchRow& row : rows) {
    const int own = tier_of(row);
    if (own < tier) __builtin_trap();
    tier = own;
    if (own == 0 && row.id.starts_with("kicad:") && !state().user_kicad_ids.contains(row.id)) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kv_json::parse_json_value(text);
  if (!value) return 0;
  auto query = read_library_query(*value);
  if (!query) return 0;
  check(*query, COMMAND_SEARCH);
  check(*query, ASSISTANT_SEARCH);
  return 0;
}
