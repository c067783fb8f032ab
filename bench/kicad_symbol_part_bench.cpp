// KiCad symbols into library parts against reading the same symbol files:
// every symbol of Debian's kicad-symbols through `prepare_kicad_part` (read
// and inheritance resolved beforehand), reported as "reads" (conversion time
// over `read_kicad_symbol_lib` of every file in the same run); and the part
// building of a fixed set of 1,000 symbol and footprint pairs (the symbols
// whose Footprint property names a Debian footprint, in file order), reported
// as "us_per_part" on one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/parts/parts.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "parse_ratio.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path SYMBOLS = "/usr/share/kicad/symbols";
const fs::path FOOTPRINTS = "/usr/share/kicad/footprints";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct SymbolFile {
  std::string nickname;
  std::string text;
};

const std::vector<SymbolFile>& symbol_files() {
  static const std::vector<SymbolFile> files = [] {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::directory_iterator it(SYMBOLS, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".kicad_sym") paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<SymbolFile> out;
    for (const auto& p : paths) out.push_back({p.stem().string(), read_file(p)});
    return out;
  }();
  return files;
}

struct Symbol {
  std::string nickname;
  kv_kicad::KicadSymbol symbol;
};

const std::vector<Symbol>& resolved_symbols() {
  static const std::vector<Symbol> symbols = [] {
    std::vector<Symbol> out;
    for (const auto& f : symbol_files()) {
      auto lib = kv_kicad::read_kicad_symbol_lib(f.text, kv_kicad::SexprLimits{});
      if (!lib) continue;
      kv_kicad::KicadSymbolsByName parents;
      for (const auto& s : lib->symbols) parents.emplace(s.name, &s);
      for (const auto& s : lib->symbols) {
        if (auto r = kv_kicad::resolve_kicad_extends(s, parents)) out.push_back({f.nickname, *r});
      }
    }
    return out;
  }();
  return symbols;
}

struct Pair {
  std::string id;
  kv_kicad::KicadPartInput input;
  kv_kicad::KicadLibraryFootprint footprint;
};

const std::vector<Pair>& part_pairs() {
  static const std::vector<Pair> pairs = [] {
    std::vector<Pair> out;
    std::map<std::string, std::optional<kv_kicad::KicadLibraryFootprint>> footprints;
    for (const auto& s : resolved_symbols()) {
      if (out.size() == 1000) break;
      auto input = kv_kicad::prepare_kicad_part(s.nickname, s.symbol);
      if (!input || !input->footprint) continue;
      const std::string& name = *input->footprint;
      const auto colon = name.find(':');
      if (colon == std::string::npos) continue;
      auto [it, fresh] = footprints.try_emplace(name);
      if (fresh) {
        const fs::path file = FOOTPRINTS / (name.substr(0, colon) + ".pretty") /
                              (name.substr(colon + 1) + ".kicad_mod");
        if (fs::exists(file)) {
          auto fp = kv_kicad::read_kicad_footprint_file(read_file(file), kv_kicad::SexprLimits{});
          if (fp) {
            auto conv = kv_kicad::convert_kicad_footprint(*fp, name.substr(0, colon));
            if (conv) {
              it->second = kv_kicad::KicadLibraryFootprint{
                  conv->footprint, name.substr(0, colon), {}, conv->notes};
            }
          }
        }
      }
      if (!it->second) continue;
      const std::string id = "kicad:" + s.nickname + ":" + s.symbol.name;
      auto built = kv_kicad::build_kicad_library_part(id, *input, {&*it->second, 1},
                                                      kv_kicad::KicadSource::libraries("6.0.10"));
      if (!built) continue;
      out.push_back({id, std::move(*input), *it->second});
    }
    return out;
  }();
  return pairs;
}

void read_all() {
  for (const auto& f : symbol_files()) {
    auto lib = kv_kicad::read_kicad_symbol_lib(f.text, kv_kicad::SexprLimits{});
    benchmark::DoNotOptimize(lib);
  }
}

std::size_t prepare_all() {
  std::size_t prepared = 0;
  for (const auto& s : resolved_symbols()) {
    auto input = kv_kicad::prepare_kicad_part(s.nickname, s.symbol);
    prepared += input.has_value();
    benchmark::DoNotOptimize(input);
  }
  return prepared;
}

void BM_Read(benchmark::State& state) {
  if (symbol_files().empty()) {
    state.SkipWithError("Debian's kicad-symbols is not installed");
    return;
  }
  run_reference(state, [] { read_all(); });
  state.counters["files"] = static_cast<double>(symbol_files().size());
}

void BM_Prepare(benchmark::State& state) {
  if (resolved_symbols().empty()) {
    state.SkipWithError("Debian's kicad-symbols is not installed");
    return;
  }
  std::size_t prepared = 0;
  run_against(
      state, [] { read_all(); }, "reads", [&] { prepared = prepare_all(); });
  state.counters["symbols"] = static_cast<double>(resolved_symbols().size());
  state.counters["prepared"] = static_cast<double>(prepared);
}

void BM_BuildParts(benchmark::State& state) {
  const auto& pairs = part_pairs();
  if (pairs.empty()) {
    state.SkipWithError("Debian's kicad-symbols and kicad-footprints are not installed");
    return;
  }
  const auto source = kv_kicad::KicadSource::libraries("6.0.10");
  double total = 0;
  for (auto _ : state) {
    const double start = parse_ratio_detail::thread_seconds();
    for (const Pair& p : pairs) {
      auto built = kv_kicad::build_kicad_library_part(p.id, p.input, {&p.footprint, 1}, source);
      benchmark::DoNotOptimize(built);
    }
    total += parse_ratio_detail::thread_seconds() - start;
  }
  const auto rounds = std::max<benchmark::IterationCount>(state.iterations(), 1);
  state.counters["parts"] = static_cast<double>(pairs.size());
  state.counters["us_per_part"] =
      total / static_cast<double>(rounds) / static_cast<double>(pairs.size()) * 1e6;
}

}  // namespace

BENCHMARK(BM_Read)->Name("KicadSymbols/Read")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prepare)->Name("KicadSymbols/Prepare")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildParts)->Name("KicadSymbols/BuildParts")->Unit(benchmark::kMillisecond);
