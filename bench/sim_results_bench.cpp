// Reading a large ngspice results file: a 200-node RC ladder's transient that
// Debian's ngspice writes as about 60 MiB of binary results. Side by side:
// ngspice's own run, a plain read of the file, and the results reader with the
// results stage (600 buckets). Then the run's own cost: run_simulation of a
// 20-node op + AC + 2,000-step transient beside ngspice started bare on the same
// netlist in a ready folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kv-process/process.hpp"
#include "kv-sim/netlist.hpp"
#include "kv-sim/raw.hpp"
#include "kv-sim/results.hpp"
#include "kv-sim/run.hpp"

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

constexpr int SMALL_NODES = 20;

kv_sim::PreparedSimulation small_prepared() {
  kv_sim::PreparedSimulation p;
  std::ostringstream net;
  net << "* 20-node RC ladder\nV1 n0 0 DC 0 AC 1 PULSE(0 1 0 1u 1u 1 2)\n";
  for (int i = 1; i <= SMALL_NODES; ++i) {
    net << "R" << i << " n" << (i - 1) << " n" << i << " 1k\n";
    net << "C" << i << " n" << i << " 0 10n\n";
  }
  net << ".op\n.ac dec 50 1 1e6\n.tran 1u 2m 0 1u\n.end\n";
  p.text = net.str();
  p.analyses = {kv_sim::analysis::Op{}};
  for (int i = 0; i <= SMALL_NODES; ++i) {
    p.vector_labels["v(n" + std::to_string(i) + ")"].label = "N" + std::to_string(i);
  }
  return p;
}

kv_process::ProcessLauncher& launcher() {
  static kv_process::ProcessLauncher l;
  return l;
}

// ngspice started bare on the netlist in a folder made once and waited for without
// polling, then the whole run stage on the same netlist (folder, files, start,
// polls, log, classifier, results file), in turns so that the machine's load
// weighs on both alike; the medians and their difference, the run's own cost.
void BM_SmallRunOverhead(benchmark::State& state) {
  const kv_sim::PreparedSimulation p = small_prepared();
  const auto program = kv_process::find_in_path("ngspice");
  if (!program) {
    state.SkipWithError("no ngspice");
    return;
  }
  const fs::path dir = folder() / "small";
  fs::create_directories(dir);
  std::ofstream(dir / ".spiceinit") << "* Korvane: binary results\nset filetype=binary\n";
  std::ofstream(dir / "circuit.cir") << p.text;
  kv_process::ProcessSpec spec;
  spec.program = *program;
  spec.args = {"-b", "-r", "out.raw", "-o", "out.log", "circuit.cir"};
  spec.working_dir = dir;
  spec.out = kv_process::Stdio::null;
  spec.err = kv_process::Stdio::null;
  kv_sim::RunLimits limits;
  limits.folder = folder() / "runs";
  using Clock = std::chrono::steady_clock;
  std::vector<double> bare, run;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto child = launcher().spawn(spec);
    if (!child || !child->wait().success()) state.SkipWithError("ngspice didn't run");
    const auto t1 = Clock::now();
    auto outcome = kv_sim::run_simulation(launcher(), *program, p, limits);
    const auto t2 = Clock::now();
    if (!outcome || outcome->plots.size() != 3) state.SkipWithError("the run failed");
    bare.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    run.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::vector<double> differences(run.size());
  for (std::size_t i = 0; i < run.size(); ++i) differences[i] = run[i] - bare[i];
  state.counters["bare_ms"] = median(bare);
  state.counters["run_ms"] = median(run);
  state.counters["overhead_ms"] = median(differences);
}
BENCHMARK(BM_SmallRunOverhead)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
