// The library service's two heavy answers beside their references, in one run:
//
// BM_ThreeTierSearch: library_search with the command's settings (limit 1000) over the
// built-in library plus 2,000 generated user parts, KiCad's index when this build has
// one, and the catalogue store holding 30,000 saved parts; the reference is Library::search of the
// library tier alone with the same query. Counters: ratio (aim: under 1.3), search_ms,
// library_ms, rows.
//
// BM_PartViews: the part record (part_view's text, written straight into a compact
// writer as a reply writes it) for every built-in part, beside writing the same parts with
// the part writer. Counters: ratio (aim: under 2), views_ms, writer_ms, view_bytes,
// writer_bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "kv-catalog/catalog.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/part.hpp"
#include "library/kicad.hpp"
#include "library/search.hpp"
#include "library/views.hpp"
#include "tests/catalog_pool.hpp"

namespace {

using namespace korvane;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char* const SIZES[] = {"0402", "0603", "0805", "1206"};
const char* const KINDS[] = {"resistor", "capacitor", "inductor"};

std::string user_part(int i) {
  const std::string id = "user-part-" + std::to_string(i);
  const std::string kind = KINDS[i % 3];
  const std::string size = SIZES[i % 4];
  return R"({"id":")" + id + R"(","name":"User )" + kind + " " + std::to_string(i) +
         R"(","description":"A )" + kind + " in " + size + R"( for the benchmark.",)"
         R"("category":"passive","keywords":[")" + kind + R"("],"reference":"R",)"
         R"("pins":[{"number":"1","name":"1","type":"passive"},{"number":"2","name":"2","type":"passive"}],)"
         R"("packages":[{"name":")" + size + R"(","footprint":{"generator":"chip","params":{"size":")" + size +
         R"(","kind":"resistor"}}}],)"
         R"("provenance":{"sources":[],"notes":["Generated."]},"verification":"unverified"})";
}

struct SearchWorld {
  SharedLibrary state;
  std::unique_ptr<kv_catalog::Catalog> store;
  std::unique_ptr<StoredCatalog> catalog;

  SearchWorld() {
    std::vector<LibraryFile> files;
    for (int i = 0; i < 2000; ++i) files.push_back({"parts/user-part-" + std::to_string(i) + ".json", user_part(i)});
    auto [library, curated] = assemble_library(files, {});
#ifdef KV_KICAD_INDEX_FILE
    auto kicad = std::make_shared<KicadLibraries>(std::filesystem::path(KV_KICAD_INDEX_FILE));
    kicad->open_index();
#else
    auto kicad = std::make_shared<KicadLibraries>();
#endif
    auto shared = std::make_shared<LibraryState>(std::move(library));
    shared->files = std::move(files);
    shared->kicad = std::move(kicad);
    shared->curated_counts = curated;
    state = shared;
    std::vector<kv_catalog::CatalogPart> parts;
    for (int i = 0; i < 30000; ++i) {
      const std::string kind = KINDS[i % 3];
      const std::string size = SIZES[i % 4];
      parts.push_back(testing::catalog_part("C" + std::to_string(100000 + i), "MPN-" + std::to_string(i),
                                            std::to_string(i % 97) + "k " + kind + " " + size, size));
    }
    store = std::make_unique<kv_catalog::Catalog>(kv_catalog::catalog_settings(
        std::nullopt, nullptr, std::make_shared<kv_catalog::SystemClock>(), "bench"));
    store->remember(kv_catalog::JLCSEARCH_PROVIDER, std::move(parts));
    catalog = std::make_unique<StoredCatalog>(*store);
    // The store builds its searchable pool on first use and keeps it while nothing
    // changes, as the application's does between searches.
    (void)store->searchable();
  }
};

const kv_library::Library& w_builtin() {
  static const kv_library::Library library = kv_library::builtin_library();
  return library;
}

const SearchWorld& world() {
  static const SearchWorld w;
  return w;
}

void BM_ThreeTierSearch(benchmark::State& state) {
  const SearchWorld& w = world();
  LibraryQuery query;
  query.text = "resistor 0603";
  query.limit = 1000;
  kv_library::LibraryQuery reference;
  reference.text = query.text;
  reference.limit = 1000;
  double search = 0.0;
  double library = 0.0;
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::vector<SearchRow> found = library_search(*w.state, query, w.catalog.get(), COMMAND_SEARCH);
    search += ms_since(t0);
    rows = found.size();
    const auto t1 = Clock::now();
    std::size_t hits = 0;
    {
      LibraryReadGuard lib = w.state->read_library();
      hits = lib->search(reference).size();
    }
    library += ms_since(t1);
    benchmark::DoNotOptimize(hits);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["search_ms"] = search / n;
  state.counters["library_ms"] = library / n;
  state.counters["ratio"] = library > 0.0 ? search / library : 0.0;
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ThreeTierSearch)->Unit(benchmark::kMillisecond);

// Each tier alone, to show where the three-tier search spends its time.
void BM_OneTier(benchmark::State& state) {
  const SearchWorld& w = world();
  LibraryQuery query;
  query.text = "resistor 0603";
  query.limit = 1000;
  query.sources = std::vector<library::Tier>{static_cast<library::Tier>(state.range(0))};
  std::size_t rows = 0;
  for (auto _ : state) {
    const std::vector<SearchRow> found = library_search(*w.state, query, w.catalog.get(), COMMAND_SEARCH);
    rows = found.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OneTier)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PartViews(benchmark::State& state) {
  const kv_library::Library& library = w_builtin();
  double views = 0.0;
  double writer = 0.0;
  std::size_t view_bytes = 0;
  std::size_t writer_bytes = 0;
  for (auto _ : state) {
    view_bytes = 0;
    writer_bytes = 0;
    const auto t0 = Clock::now();
    for (const auto& [id, part] : library.parts) {
      std::string out;
      kv_json::CompactWriter sink(out);
      auto refused = write_part_view(*part, "curated", std::nullopt, sink);
      benchmark::DoNotOptimize(refused);
      view_bytes += out.size();
    }
    views += ms_since(t0);
    const auto t1 = Clock::now();
    for (const auto& [id, part] : library.parts) {
      std::string out;
      part->part.write_json(out);
      writer_bytes += out.size();
    }
    writer += ms_since(t1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["views_ms"] = views / n;
  state.counters["writer_ms"] = writer / n;
  state.counters["ratio"] = writer > 0.0 ? views / writer : 0.0;
  // The drawings make the records many times the part's own text: the bytes show how
  // much of the ratio is size alone.
  state.counters["view_bytes"] = static_cast<double>(view_bytes);
  state.counters["writer_bytes"] = static_cast<double>(writer_bytes);
}
BENCHMARK(BM_PartViews)->Unit(benchmark::kMillisecond);

}  // namespace
