// A library search over 10,000 parts generated from the search fixtures
// (varied names, values, packages and interfaces), index warm, against a plain
// scan in the same run that tests each query word's key against every part's
// name, description and keywords. The figures that matter: the time per query
// of BM_Search, its ratio to BM_PlainScan, and BM_BuildIndex (the cold build).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kv-library/library.hpp"
#include "kv-library/search/library_search.hpp"

namespace {

using namespace kv_library;

Library fixture_library() {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  for (const char* dir : {KV_LIBRARY_FIXTURES "/library", KV_LIBRARY_FIXTURES "/search"}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
      std::ifstream in(p, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      paths.push_back(fs::relative(p, dir).generic_string());
      texts.push_back(ss.str());
    }
  }
  std::vector<LibraryEntry> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], texts[i]});
  Library lib;
  load_library_entries(lib, entries, ItemOrigin::curated);
  return lib;
}

// 10,000 parts: each fixture part copied with its own id, name, part numbers,
// a value word and, for every other copy, an extra interface.
const Library& big_library() {
  static const Library lib = [] {
    const Library base = fixture_library();
    std::vector<SharedPart> seeds;
    for (const auto& [id, p] : base.parts) seeds.push_back(p);
    const char* values[] = {"10k", "4k7", "100nF", "3.3V", "12V", "1A", "16MHz", "2.2uH"};
    const char* words[] = {"low noise", "automotive", "high speed", "precision", "tiny", "rugged"};
    Library out;
    out.blocks = base.blocks;
    for (std::size_t n = 0; out.parts.size() < 10000; ++n) {
      const LibraryPart& seed = *seeds[n % seeds.size()];
      auto copy = std::make_shared<LibraryPart>(seed);
      Part& part = copy->part;
      const std::string suffix = std::to_string(n);
      part.id = seed.part.id + "-" + suffix;
      part.name = seed.part.name + "-" + suffix;
      part.description =
          std::string(words[n % 6]) + " " + seed.part.description + " " + values[n % 8];
      for (std::string& m : part.mpns) m += suffix;
      part.keywords.push_back(values[(n / 3) % 8]);
      if (n % 2 == 0) {
        PartInterface i;
        i.id = "bus" + suffix;
        i.type = n % 4 == 0 ? "uart" : "i2c";
        i.role = "target";
        Range speed;
        speed.max = n % 4 == 0 ? 115200.0 : 400000.0;
        i.speed = speed;
        part.interfaces.push_back(std::move(i));
      }
      out.parts.emplace(part.id, std::move(copy));
    }
    return out;
  }();
  return lib;
}

const char* const QUERIES[] = {"ldo 3.3v sot-23", "10k 0603",        "i2c temperature sensor",
                               "usb type c",      "STM32F103C8T6",   "buck 12V to 5V",
                               "precision 4k7",   "uart 115200 baud"};

void BM_Search(benchmark::State& state) {
  const Library& lib = big_library();
  LibraryQuery warm;
  warm.text = "warm";
  (void)lib.search(warm);  // builds the index and every document's value ranges
  for (const char* q : QUERIES) {
    LibraryQuery query;
    query.text = q;
    (void)lib.search(query);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    LibraryQuery query;
    query.text = QUERIES[i++ % std::size(QUERIES)];
    benchmark::DoNotOptimize(lib.search(query));
  }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

// The reference: each query word's key looked for in every part's name,
// description and keywords (their keys prepared once), counting the parts that
// hold every word.
void BM_PlainScan(benchmark::State& state) {
  const Library& lib = big_library();
  struct Texts {
    std::vector<std::string> keys;
  };
  std::vector<Texts> prepared;
  prepared.reserve(lib.parts.size());
  for (const auto& [id, p] : lib.parts) {
    Texts t;
    t.keys.push_back(search_key(p->part.name));
    t.keys.push_back(search_key(p->part.description));
    for (const std::string& k : p->part.keywords) t.keys.push_back(search_key(k));
    prepared.push_back(std::move(t));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const std::vector<std::string> words = search_words(QUERIES[i++ % std::size(QUERIES)]);
    std::size_t found = 0;
    for (const Texts& t : prepared) {
      const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
        return std::any_of(t.keys.begin(), t.keys.end(),
                           [&](const std::string& k) { return k.find(w) != std::string::npos; });
      });
      found += all ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

void BM_BuildIndex(benchmark::State& state) {
  const Library& lib = big_library();
  for (auto _ : state) benchmark::DoNotOptimize(build_search_index(lib));
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void BM_ScoreOnly(benchmark::State& state) {
  const Library& lib = big_library();
  LibraryQuery warm;
  warm.text = "warm 3V";
  (void)lib.search(warm);
  const auto index = lib.search_index.get();
  std::size_t i = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    const SearchQuery q = parse_query(QUERIES[i++ % std::size(QUERIES)]);
    for (const SearchEntry& e : *index) {
      const DocumentScore s = score_document(e.document, q);
      rows += s.strength != 2 && s.coverage >= 0.6 ? 1 : 0;
    }
  }
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScoreOnly)->Unit(benchmark::kMillisecond);
}  // namespace
