// The library index built from Debian's KiCad libraries: opening it and
// building its search data beside a plain raw inflate of its catalogue, cold
// and warm record lookups, sixteen threads of mixed lookups against one, and
// search latency beside a scan that scores every entry's document.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "kv-kicad/index/library.hpp"
#include "kv-kicad/index/mod.hpp"
#include "kv-kicad/index/search.hpp"
#include "kv-library/search/scorer.hpp"
#include "kv-library/search/terms.hpp"

namespace {

const std::string& file() {
  static const std::string bytes = [] {
    std::ifstream in(KV_KICAD_INDEX_FILE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

const kv_kicad::KicadIndex& shared_index() {
  static const kv_kicad::KicadIndex index = [] {
    auto i = kv_kicad::open_kicad_index(file());
    i->prepare_search();
    return std::move(*i);
  }();
  return index;
}

void BM_OpenAndPrepareSearch(benchmark::State& state) {
  for (auto _ : state) {
    auto index = kv_kicad::open_kicad_index(file());
    index->prepare_search();
    benchmark::DoNotOptimize(index->symbols.size());
  }
}
BENCHMARK(BM_OpenAndPrepareSearch)->Unit(benchmark::kMillisecond);

void BM_OpenOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto index = kv_kicad::open_kicad_index(file());
    benchmark::DoNotOptimize(index->symbols.size());
  }
}
BENCHMARK(BM_OpenOnly)->Unit(benchmark::kMillisecond);

void BM_InflateCatalogueOnly(benchmark::State& state) {
  const std::string& b = file();
  std::uint32_t h = 0, c = 0, p = 0;
  std::memcpy(&h, b.data() + 8, 4);
  std::memcpy(&c, b.data() + 12 + h, 4);
  std::memcpy(&p, b.data() + 16 + h, 4);
  std::string out(p, '\0');
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data() + 20 + h));
    z.avail_in = c;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = p;
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_InflateCatalogueOnly)->Unit(benchmark::kMillisecond);

// The heap bytes a kept document holds: the object, its lists and the texts
// too long to sit inside their strings (16 bytes of block header each).
std::size_t text_bytes(const std::string& s) {
  return s.capacity() > 15 ? s.capacity() + 1 + 16 : 0;
}
std::size_t text_bytes(const kv_library::WeightedText& w) {
  return text_bytes(w.text);
}
template <class T>
std::size_t list_bytes(const std::vector<T>& list) {
  std::size_t n = list.capacity() == 0 ? 0 : list.capacity() * sizeof(T) + 16;
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, kv_library::WeightedText>) {
    for (const T& e : list) n += text_bytes(e);
  }
  return n;
}
std::size_t document_bytes(const kv_library::SearchDocument& d) {
  const auto& l = d.lookup();
  return sizeof(d) + 64 /* its cache of ranges */ + list_bytes(d.ids) + list_bytes(d.part_numbers) +
         list_bytes(d.words) + list_bytes(d.keys) + list_bytes(d.phrases) +
         list_bytes(d.packages) + list_bytes(d.keywords) + list_bytes(d.value_units) +
         list_bytes(d.texts) + list_bytes(d.ranges) + list_bytes(d.id_keys) +
         list_bytes(d.found_ranges()) + list_bytes(l.words) + list_bytes(l.keys) +
         list_bytes(l.keywords) + list_bytes(l.phrases);
}

// Making every entry's search document and keeping it: the time, and what
// the kept documents and the term index cost in memory.
void BM_KeepEveryDocument(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto index = kv_kicad::open_kicad_index(file());
    index->prepare_search();
    const auto& data = index->search_data();
    const std::size_t total = index->symbols.size() + index->footprints.size();
    state.ResumeTiming();
    for (std::size_t n = 0; n < total; ++n) benchmark::DoNotOptimize(&data.document(*index, n));
    state.PauseTiming();
    std::size_t bytes = 0;
    for (std::size_t n = 0; n < total; ++n) bytes += document_bytes(data.document(*index, n));
    state.counters["kept_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["per_doc_B"] = static_cast<double>(bytes) / static_cast<double>(total);
    state.counters["terms_MB"] = static_cast<double>(data.terms.memory_bytes()) / 1e6;
    state.counters["terms"] = static_cast<double>(data.terms.size());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KeepEveryDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

// One footprint of each chunk in turn: more chunks than the cache holds, so
// every lookup inflates.
void BM_FootprintCold(benchmark::State& state) {
  const auto& index = shared_index();
  std::vector<std::string> keys;
  std::uint32_t last = ~0u;
  for (const auto& f : index.footprints) {
    if (f.chunk != last) keys.push_back(f.library + ":" + f.name), last = f.chunk;
  }
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(index.footprint(keys[i++ % keys.size()]));
}
BENCHMARK(BM_FootprintCold)->Unit(benchmark::kMicrosecond);

void BM_FootprintWarm(benchmark::State& state) {
  const auto& index = shared_index();
  for (auto _ : state) benchmark::DoNotOptimize(index.footprint("Resistor_SMD:R_0603_1608Metric"));
}
BENCHMARK(BM_FootprintWarm)->Unit(benchmark::kMicrosecond);

// Symbols and footprints of about 15 chunks (the cache holds 32), from every thread.
void BM_MixedLookups(benchmark::State& state) {
  const auto& index = shared_index();
  static const std::vector<std::pair<bool, std::string>> keys = [&] {
    std::vector<std::pair<bool, std::string>> k;
    for (std::size_t i = 0; i < index.symbols.size() && k.size() < 12 * 64; i += 1)
      if (index.symbols[i].chunk % 100 == 0)
        k.emplace_back(false, index.symbols[i].library + ":" + index.symbols[i].name);
    for (std::size_t i = 0; i < index.footprints.size() && k.size() < 24 * 64; i += 1)
      if (index.footprints[i].chunk % 50 == 0)
        k.emplace_back(true, index.footprints[i].library + ":" + index.footprints[i].name);
    return k;
  }();
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    const auto& [fp, key] = keys[i++ % keys.size()];
    if (fp) {
      benchmark::DoNotOptimize(index.footprint(key));
    } else {
      benchmark::DoNotOptimize(index.symbol(key));
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MixedLookups)->Threads(1)->Threads(8)->Threads(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

const char* const QUERIES2[] = {"npn transistor", "usb receptacle",  "sot-23 regulator",
                                "0603 resistor",  "opamp dual",      "crystal smd",
                                "led 0805",       "mosfet n-channel"};
const char* const QUERIES3[] = {"10k resistor 0603",  "usb c receptacle", "sot-23 npn transistor",
                                "ldo 3.3v regulator", "pin header 2.54",  "tqfp 32 mcu"};

template <std::size_t N>
void latency(benchmark::State& state, const char* const (&queries)[N], bool scan) {
  const auto& index = shared_index();
  static std::vector<kv_library::SearchDocument> docs;
  if (scan && docs.empty()) {
    for (const auto& s : index.symbols) docs.push_back(kv_kicad::symbol_document(s));
    for (const auto& f : index.footprints) docs.push_back(kv_kicad::footprint_document(f));
  }
  if (scan) {
    // Each document builds its sorted lists and value ranges on its first
    // score: warm them, so the scan is timed as a kept list of documents.
    for (const char* text : queries) {
      const auto q = kv_library::parse_query(text);
      for (const auto& d : docs) benchmark::DoNotOptimize(kv_library::score_document(d, q));
    }
  }
  std::vector<double> ms;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (scan) {
      const auto q = kv_library::parse_query(queries[i++ % N]);
      std::size_t found = 0;
      for (const auto& d : docs) found += kv_library::score_document(d, q).strength != 2;
      benchmark::DoNotOptimize(found);
    } else {
      kv_kicad::KicadSearchQuery q;
      q.text = queries[i++ % N];
      benchmark::DoNotOptimize(index.search(q));
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
void BM_Search2Words(benchmark::State& s) {
  latency(s, QUERIES2, false);
}
void BM_Search3Words(benchmark::State& s) {
  latency(s, QUERIES3, false);
}
void BM_Scan2Words(benchmark::State& s) {
  latency(s, QUERIES2, true);
}
void BM_Scan3Words(benchmark::State& s) {
  latency(s, QUERIES3, true);
}
BENCHMARK(BM_Search2Words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search3Words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan2Words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan3Words)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// One three-word query at a time, and how many candidates its words leave.
void BM_SearchEachQuery(benchmark::State& state) {
  const auto& index = shared_index();
  kv_kicad::KicadSearchQuery q;
  q.text = QUERIES3[state.range(0)];
  q.limit = 1u << 30;
  state.SetLabel(q.text);
  std::size_t hits = 0;
  for (auto _ : state) hits = index.search(q).size();
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchEachQuery)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The same queries on a freshly opened index: the first search makes and
// keeps the documents of its candidates.
void BM_SearchEachQueryFirst(benchmark::State& state) {
  kv_kicad::KicadSearchQuery q;
  q.text = QUERIES3[state.range(0)];
  state.SetLabel(q.text);
  for (auto _ : state) {
    state.PauseTiming();
    auto index = kv_kicad::open_kicad_index(file());
    index->prepare_search();
    state.ResumeTiming();
    benchmark::DoNotOptimize(index->search(q));
  }
}
BENCHMARK(BM_SearchEachQueryFirst)->DenseRange(0, 5)->Iterations(5)->Unit(benchmark::kMillisecond);
}  // namespace
