// The saved parts list on a 100,000-row archive written by the tests' list script
// (Python's sqlite3 and zipfile, the published list's columns): reading it beside
// libzip's inflate plus libsqlite3's scan of the same table, answering 1,000 numbers
// from it beside bare index lookups, and the search pool of 30,000 cached parts
// with the library search's catalogue source over it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kv-catalog/catalog.hpp"

namespace {

using namespace kv_catalog;

const std::string& big_archive() {
  static const std::string bytes = [] {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kv-catalog-bench-" + std::to_string(::getpid()));
    const std::string command =
        "python3 \"" KV_CATALOG_LIST_SCRIPT "\" \"" + dir.string() + "\" --big 100000";
    if (std::system(command.c_str()) != 0) std::abort();
    std::ifstream in(dir / "big.zip", std::ios::binary);
    std::string out{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove_all(dir);
    return out;
  }();
  return bytes;
}

constexpr TimeMs MAY_1 = 1'714'521'600'000;  // the script's build date

void BM_ReadBasicParts(benchmark::State& state) {
  const std::string& zip = big_archive();
  for (auto _ : state) {
    auto list = read_basic_parts(zip, "https://list.example", MAY_1);
    if (!list) state.SkipWithError(list.error().c_str());
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ReadBasicParts)->Unit(benchmark::kMillisecond);

// libzip's inflate of the entry and libsqlite3's SELECT * FROM parts_content of it.
void BM_InflateAndSqlite(benchmark::State& state) {
  const std::string& zip = big_archive();
  for (auto _ : state) {
    zip_error_t error;
    zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
    zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_stat_t st;
    zip_stat_index(archive, 0, 0, &st);
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(st.size));
    zip_file_t* f = zip_fopen_index(archive, 0, 0);
    zip_fread(f, bytes, st.size);
    zip_fclose(f);
    zip_discard(archive);
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_deserialize(db, "main", bytes, static_cast<sqlite3_int64>(st.size),
                        static_cast<sqlite3_int64>(st.size),
                        SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM parts_content", -1, &stmt, nullptr);
    std::size_t cells = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        cells += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
      }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    benchmark::DoNotOptimize(cells);
  }
}
BENCHMARK(BM_InflateAndSqlite)->Unit(benchmark::kMillisecond);

class StillClock final : public Clock {
 public:
  TimeMs now_ms() const override { return MAY_1 + 3'600'000; }
  bool sleep(std::int64_t, const Cancel&) const override { return true; }
};

class NoTransport final : public HttpTransport {
 public:
  std::expected<HttpResponse, HttpFailure> send(HttpRequest, const Cancel&) const override {
    std::abort();  // every answer must come from the saved list
  }
};

std::unique_ptr<Catalog> list_catalog() {
  auto catalog = std::make_unique<Catalog>(catalog_settings(
      std::nullopt, std::make_shared<NoTransport>(), std::make_shared<StillClock>(), "1"));
  auto list = read_basic_parts(big_archive(), "https://list.example", MAY_1 + 3'600'000);
  catalog->list().replace(std::move(*list));
  return catalog;
}

std::vector<std::string> thousand_numbers() {
  std::vector<std::string> out;
  for (int i = 0; i < 1000; ++i) out.push_back("C" + std::to_string(1000 + i * 97 * 7));
  return out;
}

void BM_LookupNumbersFromList(benchmark::State& state) {
  auto catalog = list_catalog();
  const auto numbers = thousand_numbers();
  for (auto _ : state) {
    LookupResult r = catalog->lookup_numbers(numbers, false);
    if (r.states.size() != 1000 || r.states[0].kind != CachedAnswer::Kind::found) {
      state.SkipWithError("not answered from the list");
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_LookupNumbersFromList)->Unit(benchmark::kMicrosecond);

void BM_BareIndexLookups(benchmark::State& state) {
  auto catalog = list_catalog();
  const auto list = catalog->list_info();
  const auto numbers = thousand_numbers();
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& n : numbers) found += list->part(n) != nullptr;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BareIndexLookups)->Unit(benchmark::kMicrosecond);

// The same lookups with the full copy of each part that an answer holds.
void BM_IndexLookupsWithCopies(benchmark::State& state) {
  auto catalog = list_catalog();
  const auto list = catalog->list_info();
  const auto numbers = thousand_numbers();
  for (auto _ : state) {
    std::vector<CatalogPart> found;
    found.reserve(numbers.size());
    for (const std::string& n : numbers) {
      if (auto p = saved_list_part(*list, n)) found.push_back(std::move(*p));
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_IndexLookupsWithCopies)->Unit(benchmark::kMicrosecond);

std::unique_ptr<Catalog> cached_catalog() {
  auto catalog = std::make_unique<Catalog>(catalog_settings(
      std::nullopt, std::make_shared<NoTransport>(), std::make_shared<StillClock>(), "1"));
  auto list = read_basic_parts(big_archive(), "https://list.example", MAY_1);
  std::vector<CatalogPart> parts(list->parts->begin(), list->parts->begin() + 30'000);
  for (CatalogPart& p : parts) p.source = "jlcsearch";
  catalog->remember(JLCSEARCH_PROVIDER, std::move(parts));
  return catalog;
}

void BM_SearchPool30k(benchmark::State& state) {
  auto catalog = cached_catalog();
  std::uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    catalog->with_cache([&](PartCache& c) { c.record_search("k|", {}, static_cast<TimeMs>(++n)); });
    state.ResumeTiming();
    auto pool = catalog->searchable();
    benchmark::DoNotOptimize(pool);
  }
}
BENCHMARK(BM_SearchPool30k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatalogSourceQuery(benchmark::State& state) {
  auto catalog = cached_catalog();
  const auto pool = catalog->searchable();
  kv_library::LibraryQuery queries[4];
  queries[0].text = "47nF 0603";
  queries[1].text = "schottky diode";
  queries[2].text = "cortex";
  queries[3].text = "resistor";
  queries[3].package = "0402";
  const kv_library::LibraryQuery& query = queries[state.range(0)];
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = search_catalog_source(*pool, query);
    hits = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(query.text + (query.package ? " [" + *query.package + "]" : "") + ": " +
                 std::to_string(hits) + " hits");
}
BENCHMARK(BM_CatalogSourceQuery)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
