// Importing whole Debian KiCad libraries as a user's libraries against only
// reading and converting the same files in the same run: Device with its
// resistor and capacitor footprints, Connector_Generic with the 2.54 mm pin
// headers, and Package_QFP.pretty alone (every footprint a part of its own).
// "vs_read_convert" is the import's time over the time of reading each file,
// parsing and converting every footprint and reading the symbol library.
//
// Beside it, the part choice of every footprint of the video demo's board
// (189 footprints, converted beforehand, no symbols) against reading that
// board, and the part choice of 1,000 footprints (the board's repeated)
// on one thread: "ms_per_1000".
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/board/board.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/import/parts.hpp"
#include "kv-library/library.hpp"
#include "kv-kicad/import/library_import.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "kv-kicad/symbol/symbol.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path SYMBOLS = "/usr/share/kicad/symbols";
const fs::path FOOTPRINTS = "/usr/share/kicad/footprints";

class NoInterfaces final : public kv_library::InterfaceLookup {
 public:
  const kv_library::InterfaceType* interface(std::string_view) const override { return nullptr; }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the import does at least: every file read, every footprint parsed
// and converted, the symbol libraries read.
std::size_t read_and_convert(const std::vector<fs::path>& paths) {
  std::size_t done = 0;
  for (const fs::path& path : paths) {
    if (fs::is_directory(path)) {
      for (const auto& entry : fs::directory_iterator(path)) {
        const std::string text = read_file(entry.path());
        auto node = kv_kicad::parse_sexpr(text);
        if (!node) continue;
        auto fp = kv_kicad::read_kicad_footprint_node(*node);
        if (!fp) continue;
        done += kv_kicad::convert_kicad_footprint(*fp, path.stem().string()).has_value();
      }
    } else {
      const std::string text = read_file(path);
      done += kv_kicad::read_kicad_symbol_lib(text, {}).has_value();
    }
  }
  return done;
}

void run(benchmark::State& state, const std::vector<fs::path>& paths) {
  for (const auto& p : paths) {
    if (!fs::exists(p)) {
      state.SkipWithError("Debian's KiCad libraries aren't installed");
      return;
    }
  }
  const NoInterfaces lookup;
  double import_seconds = 0, read_seconds = 0;
  std::size_t parts = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto result = kv_kicad::import_kicad_libraries(paths, lookup, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read_and_convert(paths));
    const auto t2 = std::chrono::steady_clock::now();
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    parts = result->parts.size();
    import_seconds += std::chrono::duration<double>(t1 - t0).count();
    read_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["parts"] = static_cast<double>(parts);
  state.counters["import_ms"] = 1000 * import_seconds / static_cast<double>(state.iterations());
  state.counters["vs_read_convert"] = import_seconds / read_seconds;
}

void BM_ImportDevice(benchmark::State& state) {
  run(state, {SYMBOLS / "Device.kicad_sym", FOOTPRINTS / "Resistor_SMD.pretty",
              FOOTPRINTS / "Capacitor_SMD.pretty"});
}
void BM_ImportConnectorGeneric(benchmark::State& state) {
  run(state, {SYMBOLS / "Connector_Generic.kicad_sym",
              FOOTPRINTS / "Connector_PinHeader_2.54mm.pretty"});
}
void BM_ImportPackageQfp(benchmark::State& state) { run(state, {FOOTPRINTS / "Package_QFP.pretty"}); }

BENCHMARK(BM_ImportDevice)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportConnectorGeneric)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportPackageQfp)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PartChoiceVideoBoard(benchmark::State& state) {
  const fs::path board_file = "/usr/share/kicad/demos/video/video.kicad_pcb";
  if (!fs::exists(board_file)) {
    state.SkipWithError("Debian's KiCad demos aren't installed");
    return;
  }
  const std::string text = read_file(board_file);
  auto board = kv_kicad::read_kicad_board(text);
  if (!board) {
    state.SkipWithError("the board doesn't read");
    return;
  }
  std::vector<kv_kicad::ConvertedFootprint> footprints;
  std::vector<std::string> names;
  for (const auto& fp : board->footprints) {
    auto converted = kv_kicad::convert_kicad_footprint(fp, std::nullopt);
    if (!converted) continue;
    footprints.push_back(std::move(*converted));
    names.push_back(fp.name);
  }
  const kv_library::Library library = kv_library::builtin_library();
  double choice_seconds = 0, read_seconds = 0;
  std::size_t chosen = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(kv_kicad::read_kicad_board(text).has_value());
    const auto t1 = std::chrono::steady_clock::now();
    auto context = kv_kicad::PartImportContext::make(library, nullptr, board_file.parent_path());
    std::vector<kv_kicad::KicadNote> notes;
    chosen = 0;
    for (std::size_t n = 0; n < 1000; ++n) {
      const std::size_t i = n % footprints.size();
      const std::string reference = "U" + std::to_string(n + 1);
      kv_kicad::PartSource source;
      source.reference = reference;
      source.footprint = &footprints[i].footprint;
      source.footprint_id = names[i];
      source.footprint_notes = footprints[i].notes;
      source.origin = "video.kicad_pcb";
      chosen += kv_kicad::build_kicad_part(context, source, notes).has_value();
    }
    const auto t2 = std::chrono::steady_clock::now();
    read_seconds += std::chrono::duration<double>(t1 - t0).count();
    choice_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double per_board = choice_seconds * static_cast<double>(footprints.size()) / 1000.0;
  state.counters["footprints"] = static_cast<double>(footprints.size());
  state.counters["chosen_of_1000"] = static_cast<double>(chosen);
  state.counters["ms_per_1000"] = 1000 * choice_seconds / static_cast<double>(state.iterations());
  state.counters["board_vs_read"] = per_board / read_seconds;
}

BENCHMARK(BM_PartChoiceVideoBoard)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
