// Reading a large ngspice results file: a 200-node RC ladder's transient that
// Debian's ngspice writes as about 60 MiB of binary results. Side by side:
// ngspice's own run, a plain read of the file, and the results reader with the
// results stage (600 buckets).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kv-sim/netlist.hpp"
#include "kv-sim/raw.hpp"
#include "kv-sim/results.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int NODES = 200;

const fs::path& folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kv-sim-bench-" + std::to_string(::getpid()));
    fs::create_directories(d / "home");
    std::ofstream(d / ".spiceinit") << "set filetype=binary\n";
    std::ostringstream net;
    net << "* 200-node RC ladder\nV1 n0 0 PULSE(0 1 0 1u 1u 1 2)\n";
    for (int i = 1; i <= NODES; ++i) {
      net << "R" << i << " n" << (i - 1) << " n" << i << " 100\n";
      net << "C" << i << " n" << i << " 0 10n\n";
    }
    // About 39,000 points of 202 doubles each.
    net << ".tran 1u 39m 0 1u\n.end\n";
    std::ofstream(d / "circuit.cir") << net.str();
    return d;
  }();
  return dir;
}

bool run_ngspice() {
  const std::string cmd = "cd '" + folder().string() + "' && env HOME='" +
                          (folder() / "home").string() +
                          "' ngspice -b -r out.raw -o out.log circuit.cir >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

const std::string& raw_bytes() {
  static const std::string bytes = [] {
    if (!fs::exists(folder() / "out.raw")) run_ngspice();
    return read_bytes(folder() / "out.raw");
  }();
  return bytes;
}

kv_sim::PreparedSimulation prepared() {
  kv_sim::PreparedSimulation p;
  p.analyses = {kv_sim::analysis::Tran{}};
  for (int i = 0; i <= NODES; ++i) {
    p.vector_labels["v(n" + std::to_string(i) + ")"].label = "N" + std::to_string(i);
  }
  return p;
}

void BM_NgspiceRun(benchmark::State& state) {
  for (auto _ : state) {
    if (!run_ngspice()) state.SkipWithError("ngspice didn't run");
  }
  state.counters["MiB"] = static_cast<double>(fs::file_size(folder() / "out.raw")) / (1 << 20);
}
BENCHMARK(BM_NgspiceRun)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
  raw_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(read_bytes(folder() / "out.raw"));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_ReadRawOnly(benchmark::State& state) {
  const std::string& bytes = raw_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(kv_sim::read_spice_raw(bytes));
}
BENCHMARK(BM_ReadRawOnly)->Unit(benchmark::kMillisecond);

void BM_ReadAndResults(benchmark::State& state) {
  const std::string& bytes = raw_bytes();
  const kv_sim::PreparedSimulation p = prepared();
  for (auto _ : state) {
    auto plots = kv_sim::read_spice_raw(bytes);
    if (!plots) {
      state.SkipWithError("unreadable results");
      break;
    }
    const auto collected =
        kv_sim::collect_result_plots(p, kv_sim::RunOutcome{std::move(*plots), {}, {}, {}, {}});
    benchmark::DoNotOptimize(kv_sim::read_sim_results(collected.plots, {}, 600));
  }
}
BENCHMARK(BM_ReadAndResults)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
