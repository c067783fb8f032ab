// A design at the document limits (200 blocks, 1,000 parts, 2,000 nets with
// 20,000 pin references, 1,000 waivers) built into its circuit and written as
// circuit.json, beside reading its text through parse_design (the floor), and
// sixteen builds at once over one library; and the share of each stage:
// expansion, netlist construction, pin multiplexing, net finishing and the
// power analysis. A second design chains 2,000 nets through 0 Ω links from
// one regulator and hangs a ladder of 1,000 resistors off its output. Both
// draw on the test library.
//
// A third is circuit-heavy and has no layout (circuit_heavy_design.hpp):
// twenty sensor nodes of built-in blocks and parts, 200 blocks and 1,000
// parts in about 120 KB, every node on one ground and one CAN bus; also its
// half and quarter. `build_circuit` of it over the built-in library is timed
// against the bare kv-json parse of the same bytes in the same iterations
// (the aim is at most 5), and against the same parse on a quiet thread
// (quiet_parse.hpp).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "circuit_heavy_design.hpp"
#include "erc_prepared.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-circuit/designators.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-circuit/power.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "quiet_parse.hpp"

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const kv_library::Library& library() {
  static const kv_library::Library lib = [] {
    const std::filesystem::path root = std::filesystem::path(KV_CIRCUIT_DATA) / "library";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> paths;
    std::vector<std::string> texts;
    for (const auto& p : files) {
      paths.push_back(std::filesystem::relative(p, root).generic_string());
      texts.push_back(read_text(p));
    }
    std::vector<kv_library::LibraryEntry> entries;
    for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], texts[i]});
    kv_library::Library l;
    kv_library::load_library_entries(l, entries, kv_library::ItemOrigin::curated);
    return l;
  }();
  return lib;
}

const std::string& limit_text() {
  static const std::string text = [] {
    std::string t = R"({"version":1,"title":"Limits","blocks":[)";
    for (int i = 0; i < 200; ++i) {
      if (i) t += ',';
      t += R"({"id":"b)" + std::to_string(i) + R"(","block":"ldo-3v3","params":{"enable":)" +
           (i % 2 ? "true" : "false") + R"(},"overrides":{"c_in":{"value":"2.2uF"}}})";
    }
    t += R"(],"parts":[)";
    for (int i = 0; i < 1000; ++i) {
      if (i) t += ',';
      // 400 microcontrollers carry the net pins (50 each), the rest are resistors.
      if (i < 400) {
        t += R"({"id":"p)" + std::to_string(i) + R"(","part":"rp2040"})";
      } else {
        t += R"({"id":"p)" + std::to_string(i) +
             R"(","part":"resistor","value":"10k","package":"0603"})";
      }
    }
    t += R"(],"nets":[)";
    for (int n = 0; n < 2000; ++n) {
      if (n) t += ',';
      t += R"({"name":"N)" + std::to_string(n) + R"(","pins":[)";
      for (int k = 0; k < 10; ++k) {
        if (k) t += ',';
        const int pin = n * 10 + k;
        t += "\"p" + std::to_string(pin / 50) + "#" + std::to_string(pin % 50 + 1) + "\"";
      }
      t += "]}";
    }
    t += R"(],"checks":{"waived":[)";
    for (int i = 0; i < 1000; ++i) {
      if (i) t += ',';
      t += R"({"id":"erc.rule)" + std::to_string(i) + R"(","note":"checked"})";
    }
    t += "]}}";
    return t;
  }();
  return text;
}

const kv_model::Design& limit_design() {
  static const kv_model::Design d =
      *kv_model::read_design(*kv_json::parse_json_value(limit_text()));
  return d;
}

void BM_ParseDesign(benchmark::State& state) {
  for (auto _ : state) {
    auto value = kv_json::parse_json_value(limit_text());
    auto design = kv_model::parse_design(*value);
    if (!design) {
      state.SkipWithError(design.error().errors.front().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(design);
  }
}
BENCHMARK(BM_ParseDesign)->Unit(benchmark::kMillisecond);

void BM_BuildCircuit(benchmark::State& state) {
  const kv_model::Design& design = limit_design();
  (void)library();
  for (auto _ : state) {
    std::string text = kv_circuit::circuit_json(kv_circuit::build_circuit(design, library()));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BuildCircuit)->Unit(benchmark::kMillisecond);

void BM_BuildOnly(benchmark::State& state) {
  const kv_model::Design& design = limit_design();
  (void)library();
  for (auto _ : state) {
    auto c = kv_circuit::build_circuit(design, library());
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMillisecond);

// The driver's first stages one by one, each timed on its own.
void stage_times(benchmark::State& state, const kv_model::Design& design,
                 const kv_library::Library& lib = library()) {
  using Clock = std::chrono::steady_clock;
  std::chrono::duration<double> expand{}, construct{}, pinmux{}, finish{}, power{};
  for (auto _ : state) {
    kv_circuit::Findings findings;
    auto t0 = Clock::now();
    kv_circuit::Expansion ex(lib);
    erc_prepared::expand_design(ex, design, lib, findings);
    benchmark::DoNotOptimize(kv_circuit::assign_designators(ex, design));
    auto t1 = Clock::now();
    kv_circuit::NetlistBuilder builder(ex);
    for (std::size_t i = 0; i < ex.instances.size(); ++i) {
      builder.add_block_nets(i, findings);
      builder.add_block_ncs(i, findings);
    }
    for (const kv_model::DesignNet& net : design.nets) builder.add_design_net(net, findings);
    auto t2 = Clock::now();
    auto assignments = kv_circuit::check_pinmux(builder, design, nullptr, findings);
    auto t3 = Clock::now();
    auto netlist = kv_circuit::Netlist::finish(std::move(builder), design, findings);
    auto t4 = Clock::now();
    auto analysis = kv_circuit::analyze_power(ex, netlist);
    auto t5 = Clock::now();
    benchmark::DoNotOptimize(analysis);
    benchmark::DoNotOptimize(assignments);
    benchmark::DoNotOptimize(netlist);
    expand += t1 - t0;
    construct += t2 - t1;
    pinmux += t3 - t2;
    finish += t4 - t3;
    power += t5 - t4;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["expand_ms"] = expand.count() * 1e3 / n;
  state.counters["netlist_ms"] = construct.count() * 1e3 / n;
  state.counters["pinmux_ms"] = pinmux.count() * 1e3 / n;
  state.counters["finish_ms"] = finish.count() * 1e3 / n;
  state.counters["power_ms"] = power.count() * 1e3 / n;
}

void BM_Stages(benchmark::State& state) {
  stage_times(state, limit_design());
}
BENCHMARK(BM_Stages)->Unit(benchmark::kMillisecond);

// One LDO feeding N0; N0..N1999 chained by 0 Ω resistors (direct links);
// a ladder of 500 series 1 kΩ and 500 shunt 10 kΩ resistors from N0.
const std::string& chain_text() {
  static const std::string text = [] {
    std::string t = R"({"version":1,"title":"Chains","parts":[{"id":"u","part":"tps7a0233dbv"})";
    for (int i = 0; i < 1999; ++i) {
      t += R"(,{"id":"z)" + std::to_string(i) + R"(","part":"resistor","value":"0"})";
    }
    for (int i = 0; i < 500; ++i) {
      t += R"(,{"id":"s)" + std::to_string(i) + R"(","part":"resistor","value":"1k"})";
      t += R"(,{"id":"g)" + std::to_string(i) + R"(","part":"resistor","value":"10k"})";
    }
    t += R"(],"nets":[{"name":"VIN","pins":["u.IN"]},{"name":"GND","pins":["u.GND")";
    for (int i = 0; i < 500; ++i) t += ",\"g" + std::to_string(i) + "#2\"";
    t += "]}";
    for (int n = 0; n < 2000; ++n) {
      t += R"(,{"name":"N)" + std::to_string(n) + R"(","pins":[)";
      std::string pins;
      if (n == 0) pins += "\"u.OUT\",\"s0#1\",";
      if (n > 0) pins += "\"z" + std::to_string(n - 1) + "#2\",";
      if (n < 1999) pins += "\"z" + std::to_string(n) + "#1\",";
      pins.pop_back();
      t += pins + "]}";
    }
    for (int i = 0; i < 500; ++i) {
      t += R"(,{"name":"L)" + std::to_string(i) + R"(","pins":["s)" + std::to_string(i) +
           R"(#2","g)" + std::to_string(i) + "#1\"";
      if (i + 1 < 500) t += ",\"s" + std::to_string(i + 1) + "#1\"";
      t += "]}";
    }
    t += "]}";
    return t;
  }();
  return text;
}

const kv_model::Design& chain_design() {
  static const kv_model::Design d =
      *kv_model::read_design(*kv_json::parse_json_value(chain_text()));
  return d;
}

void BM_ChainsStages(benchmark::State& state) {
  stage_times(state, chain_design());
}
BENCHMARK(BM_ChainsStages)->Unit(benchmark::kMillisecond);

void BM_ChainsBuild(benchmark::State& state) {
  const kv_model::Design& design = chain_design();
  for (auto _ : state) {
    std::string text = kv_circuit::circuit_json(kv_circuit::build_circuit(design, library()));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ChainsBuild)->Unit(benchmark::kMillisecond);

void BM_ChainsParse(benchmark::State& state) {
  for (auto _ : state) {
    auto value = kv_json::parse_json_value(chain_text());
    auto design = kv_model::parse_design(*value);
    benchmark::DoNotOptimize(design);
  }
}
BENCHMARK(BM_ChainsParse)->Unit(benchmark::kMillisecond);

const kv_library::Library& builtin() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

// build_circuit of the circuit-heavy design of state.range(0) nodes against
// kv_json::parse_json_value of its text, both timed in each iteration, on
// the one thread the build runs on.
void BM_HeavyBuildAgainstParse(benchmark::State& state) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::string heavy = circuit_heavy_design::design_text(units);
  const kv_model::Design design = circuit_heavy_design::design(units);
  using Clock = std::chrono::steady_clock;
  std::chrono::duration<double> parse{}, build{};
  std::size_t components = 0;
  std::size_t findings = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto value = kv_json::parse_json_value(heavy);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(value);
    auto c = kv_circuit::build_circuit(design, builtin());
    const auto t2 = Clock::now();
    components = c.components.size();
    findings = c.findings.size();
    benchmark::DoNotOptimize(c);
    parse += t1 - t0;
    build += t2 - t1;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = parse.count() * 1e3 / iterations;
  state.counters["build_ms"] = build.count() * 1e3 / iterations;
  state.counters["ratio"] = build.count() / parse.count();
  state.counters["components"] = static_cast<double>(components);
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["KB"] = static_cast<double>(heavy.size()) / 1000.0;
  report_quiet_ratio(state, heavy, build.count() / iterations);
}
BENCHMARK(BM_HeavyBuildAgainstParse)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// The floor the build's output sets: a copy of the finished Circuit record of
// the circuit-heavy design (every string and list made again, as the build must
// make them once) against the bare parse of the design's text, both timed in
// each iteration; the copy's destruction is left outside the timed span, as the
// build's is. Its circuit.json is about forty times the design's text.
void BM_HeavyRecordCopyAgainstParse(benchmark::State& state) {
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::string heavy = circuit_heavy_design::design_text(units);
  const kv_model::Design design = circuit_heavy_design::design(units);
  const kv_circuit::Circuit built = kv_circuit::build_circuit(design, builtin());
  using Clock = std::chrono::steady_clock;
  std::chrono::duration<double> parse{}, copy{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto value = kv_json::parse_json_value(heavy);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(value);
    kv_circuit::Circuit c = built;
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(c);
    parse += t1 - t0;
    copy += t2 - t1;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = parse.count() * 1e3 / iterations;
  state.counters["copy_ms"] = copy.count() * 1e3 / iterations;
  state.counters["ratio"] = copy.count() / parse.count();
  state.counters["KB"] = static_cast<double>(heavy.size()) / 1000.0;
  state.counters["circuit_json_KB"] =
      static_cast<double>(kv_circuit::circuit_json(built).size()) / 1000.0;
}
BENCHMARK(BM_HeavyRecordCopyAgainstParse)->Arg(20)->Unit(benchmark::kMillisecond);

// build_circuit of the circuit-heavy design of 20 nodes after the program sat
// idle, as it does between two edits: each build follows a pause of 100 ms,
// outside the timed span, in which the allocator may hand the last build's
// freed memory back to the system. page_faults counts the faults each build
// took (the memory it touched afresh).
void BM_HeavyBuildAfterIdle(benchmark::State& state) {
  const kv_model::Design design = circuit_heavy_design::design(20);
  // The program has built before: its heap is as large as a build needs.
  for (int i = 0; i < 20; ++i) {
    benchmark::DoNotOptimize(kv_circuit::build_circuit(design, builtin()));
  }
  double faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    state.ResumeTiming();
    auto c = kv_circuit::build_circuit(design, builtin());
    benchmark::DoNotOptimize(c);
    state.PauseTiming();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    faults += static_cast<double>(after.ru_minflt - before.ru_minflt);
    {
      // Freed untimed, before the next pause, as the program drops the last
      // build's circuit once the next one is made.
      const kv_circuit::Circuit done = std::move(c);
    }
    state.ResumeTiming();
  }
  state.counters["page_faults"] = faults / static_cast<double>(state.iterations());
}
// A fixed count: the pauses are not timed, so a timed minimum would sleep for a minute.
BENCHMARK(BM_HeavyBuildAfterIdle)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeavyStages(benchmark::State& state) {
  static const kv_model::Design design = circuit_heavy_design::design(20);
  stage_times(state, design, builtin());
}
BENCHMARK(BM_HeavyStages)->Unit(benchmark::kMillisecond);

void BM_BuildCircuit16(benchmark::State& state) {
  const kv_model::Design& design = limit_design();
  (void)library();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
      threads.emplace_back([&] {
        std::string text = kv_circuit::circuit_json(kv_circuit::build_circuit(design, library()));
        benchmark::DoNotOptimize(text);
      });
    }
    for (auto& th : threads) th.join();
  }
}
BENCHMARK(BM_BuildCircuit16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
