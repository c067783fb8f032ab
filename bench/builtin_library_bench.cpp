// Every start of the program loads the built-in library: builtin_library()
// parses each carried file, reads it, builds every package of every part
// (footprint and symbol) and checks every block in every configuration. This
// sets that beside parsing the same texts with the JSON value layer alone, in
// one run, and splits the load into its phases to show where the time goes.
//
// Counters of BM_BuiltinLibraryAgainstParse (per iteration, both timed):
//   ratio        builtin_library() time over parsing time (aim: under 20)
//   load_ms, parse_ms
// Counters of BM_BuiltinLibraryPhases (shares of the phases' sum, in percent):
//   parse        JSON text to values
//   read         family expansion and the interface, part and block readers
//   interfaces   the interface types' own check
//   parts        check_part: packages built, footprints and symbols
//   blocks       check_block over every configuration, and the nesting check
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-library/family.hpp"
#include "kv-library/library.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t total_bytes() {
  std::size_t n = 0;
  for (const kv_library::LibraryEntry& e : kv_library::builtin_entries()) n += e.text.size();
  return n;
}

double parse_all() {
  const auto start = Clock::now();
  for (const kv_library::LibraryEntry& e : kv_library::builtin_entries()) {
    benchmark::DoNotOptimize(kv_json::parse_json_value(e.text));
  }
  return ms_since(start);
}

void BM_BuiltinLibrary(benchmark::State& state) {
  for (auto _ : state) {
    kv_library::Library lib = kv_library::builtin_library();
    if (!lib.problems.empty()) state.SkipWithError("the built-in library has load problems");
    benchmark::DoNotOptimize(lib.parts.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_BuiltinLibrary)->Unit(benchmark::kMillisecond);

void BM_ParseBuiltinTexts(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_all());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_ParseBuiltinTexts)->Unit(benchmark::kMillisecond);

// Both in each iteration, so the ratio comes from one run on one machine state.
void BM_BuiltinLibraryAgainstParse(benchmark::State& state) {
  double load = 0.0, parse = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    kv_library::Library lib = kv_library::builtin_library();
    benchmark::DoNotOptimize(lib.parts.size());
    load += ms_since(start);
    parse += parse_all();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_ms"] = load / n;
  state.counters["parse_ms"] = parse / n;
  state.counters["ratio"] = parse > 0.0 ? load / parse : 0.0;
}
BENCHMARK(BM_BuiltinLibraryAgainstParse)->Unit(benchmark::kMillisecond);

// The loader's steps one by one over the built-in table, each timed apart.
void BM_BuiltinLibraryPhases(benchmark::State& state) {
  using namespace kv_library;
  double parse = 0.0, read = 0.0, interfaces = 0.0, parts = 0.0, blocks = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    std::vector<std::pair<std::string_view, kv_json::Value>> values;
    for (const LibraryEntry& e : builtin_entries()) {
      auto v = kv_json::parse_json_value(e.text);
      if (v) values.emplace_back(e.path, std::move(*v));
    }
    parse += ms_since(start);

    start = Clock::now();
    std::vector<InterfaceType> read_interfaces;
    std::vector<std::pair<Part, std::optional<std::string>>> read_parts;
    std::vector<Block> read_blocks;
    for (auto& [path, value] : values) {
      if (path.starts_with("interfaces/")) {
        if (auto r = InterfaceType::read_with_path(value)) read_interfaces.push_back(std::move(*r));
      } else if (path.starts_with("parts/")) {
        auto members = expand_family(std::move(value));
        if (!members) continue;
        for (FamilyMember& m : *members) {
          if (auto r = Part::read_with_path(m.document))
            read_parts.emplace_back(std::move(*r), m.pattern);
        }
      } else if (path.starts_with("blocks/")) {
        if (auto r = Block::read_with_path(value)) read_blocks.push_back(std::move(*r));
      }
    }
    read += ms_since(start);

    Library lib;
    start = Clock::now();
    for (InterfaceType& t : read_interfaces) {
      if (t.check()) continue;
      std::string id = t.id;
      lib.interfaces.emplace(std::move(id), LibraryInterface{std::move(t), ItemOrigin::curated});
    }
    interfaces += ms_since(start);

    start = Clock::now();
    for (auto& [part, pattern] : read_parts) {
      auto built = check_part(part, LibraryLookups(lib));
      if (!built) continue;
      std::string id = part.id;
      lib.parts.emplace(std::move(id),
                        std::make_shared<const LibraryPart>(LibraryPart{
                            std::move(part), std::move(*built), pattern, ItemOrigin::curated}));
    }
    parts += ms_since(start);

    for (Block& b : read_blocks) {
      std::string id = b.id;
      lib.blocks.emplace(std::move(id), LibraryBlock{std::move(b), ItemOrigin::curated});
    }
    start = Clock::now();
    std::size_t failed = 0;
    for (const auto& [id, stored] : lib.blocks) {
      failed += check_block(stored.block, LibraryLookups(lib)).has_value() ||
                check_block_nesting(lib, id, 0).has_value();
    }
    blocks += ms_since(start);
    if (failed != 0) state.SkipWithError("a built-in block fails its check");
    benchmark::DoNotOptimize(lib.parts.size());
  }
  const double sum = parse + read + interfaces + parts + blocks;
  const double n = static_cast<double>(state.iterations());
  auto share = [&](double phase) { return sum > 0.0 ? 100.0 * phase / sum : 0.0; };
  state.counters["parse"] = share(parse);
  state.counters["read"] = share(read);
  state.counters["interfaces"] = share(interfaces);
  state.counters["parts"] = share(parts);
  state.counters["blocks"] = share(blocks);
  state.counters["sum_ms"] = sum / n;
}
BENCHMARK(BM_BuiltinLibraryPhases)->Unit(benchmark::kMillisecond);

}  // namespace
