// Loading 2,000 generated part files (the fixture parts under new ids, every
// fiftieth a family of three headers) with load_library_entries, beside
// parsing the same bytes with the JSON value layer alone; and reading a
// 2,000-part snapshot with read_snapshot (hashes verified) beside parsing its
// text alone. The ratios are what count: time per loaded byte against the
// parser's.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-library/family.hpp"
#include "kv-library/snapshot.hpp"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Corpus {
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  std::vector<kv_library::LibraryEntry> entries;
  std::string snapshot;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    const std::filesystem::path root = std::filesystem::path(KV_LIBRARY_FIXTURES);
    const char* parts[] = {"attiny85-20su", "smaj5.0a", "tmp117aidrv", "tps7a0233dbv"};
    std::vector<std::string> bases;
    for (const char* p : parts)
      bases.push_back(read_file(root / "parts" / (std::string(p) + ".json")));
    const std::string family = read_file(root / "parts" / "pin-header-1xn-2.54.json");
    Corpus out;
    for (const char* i : {"i2c", "spi"}) {
      out.paths.push_back(std::string("interfaces/") + i + ".json");
      out.texts.push_back(read_file(root / "interfaces" / (std::string(i) + ".json")));
    }
    for (int n = 0; n < 2000; ++n) {
      std::string text = n % 50 == 0 ? family : bases[n % bases.size()];
      // The part's id is its first "id" key; a suffix makes each file its own part.
      const std::size_t at = text.find("\"id\": \"") + 7;
      const std::size_t end = text.find('"', at);
      text.insert(end, "-v" + std::to_string(n));
      out.paths.push_back("parts/p" + std::to_string(n) + ".json");
      out.texts.push_back(std::move(text));
    }
    for (std::size_t i = 0; i < out.paths.size(); ++i) {
      out.entries.push_back({out.paths[i], out.texts[i]});
    }
    kv_library::Library lib;
    kv_library::load_library_entries(lib, out.entries, kv_library::ItemOrigin::user);
    kv_library::Needs needs;
    for (const auto& [id, _] : lib.parts) {
      if (needs.parts.size() == kv_library::SNAPSHOT_MAX_PARTS) break;
      needs = std::move(needs).part(id);
    }
    out.snapshot = kv_library::Snapshot::for_design(lib, needs)->to_json();
    return out;
  }();
  return c;
}

std::size_t total_bytes(const Corpus& c) {
  std::size_t n = 0;
  for (const std::string& t : c.texts) n += t.size();
  return n;
}

void BM_LoadLibraryEntries(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    kv_library::Library lib;
    kv_library::load_library_entries(lib, c.entries, kv_library::ItemOrigin::user);
    if (!lib.problems.empty()) state.SkipWithError("the generated files do not all load");
    benchmark::DoNotOptimize(lib.parts.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(c)));
}
BENCHMARK(BM_LoadLibraryEntries)->Unit(benchmark::kMillisecond);

void BM_ParseSameBytes(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    for (const std::string& t : c.texts) benchmark::DoNotOptimize(kv_json::parse_json_value(t));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(c)));
}
BENCHMARK(BM_ParseSameBytes)->Unit(benchmark::kMillisecond);

// The loader's own reading (parse, family expansion, part reader) without the
// part check, to show where the loading time goes.
void BM_ReadPartsWithoutChecks(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    std::size_t read = 0;
    for (const std::string& t : c.texts) {
      auto value = kv_json::parse_json_value(t);
      if (!value || !value->is_object() || !value->object().contains("packages")) continue;
      auto members = kv_library::expand_family(std::move(*value));
      for (auto& m : *members) read += kv_library::Part::read_with_path(m.document).has_value();
    }
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(c)));
}
BENCHMARK(BM_ReadPartsWithoutChecks)->Unit(benchmark::kMillisecond);

void BM_ReadSnapshot(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    auto s = kv_library::read_snapshot(c.snapshot);
    if (!s) state.SkipWithError("the snapshot does not read");
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.snapshot.size()));
}
BENCHMARK(BM_ReadSnapshot)->Unit(benchmark::kMillisecond);

void BM_ParseSnapshotText(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) benchmark::DoNotOptimize(kv_json::parse_json_value(c.snapshot));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.snapshot.size()));
}
BENCHMARK(BM_ParseSnapshotText)->Unit(benchmark::kMillisecond);

}  // namespace
