// "simulate" of a 50-part RC ladder over loopback (a transient of its step response),
// beside a bare run of Debian's ngspice on the same netlist text in the same run: the
// command's own share is the netlist, the events and the reading of the results. And
// "list_samples" over loopback once the start-up has made the list.
//
// GCC pairs asio's coroutine-frame allocator with the wrong delete when it inlines the
// awaits below and warns; asio allocates and frees the frames with its own matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kv-json/parse.hpp"
#include "program_fixture.hpp"
#include "samples/commands.hpp"
#include "sim/commands.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::testing::InProcessProgram;

constexpr int STAGES = 25;  // a resistor and a capacitor each

std::string ladder_design() {
  std::string parts;
  std::string nets = R"({"name":"N0","pins":["r1#1"]})";
  for (int i = 1; i <= STAGES; ++i) {
    const std::string n = std::to_string(i);
    if (i > 1) parts += ",";
    parts += R"({"id":"r)" + n + R"(","part":"resistor","value":"1k","package":"0603"},)" +
             R"({"id":"c)" + n + R"(","part":"capacitor","value":"100n","package":"0603"})";
    std::string pins = R"("r)" + n + R"(#2","c)" + n + R"(#1")";
    if (i < STAGES) pins += R"(,"r)" + std::to_string(i + 1) + R"(#1")";
    nets += R"(,{"name":"N)" + n + R"(","pins":[)" + pins + "]}";
  }
  std::string grounds;
  for (int i = 1; i <= STAGES; ++i) grounds += std::string(i > 1 ? "," : "") + R"("c)" + std::to_string(i) + R"(#2")";
  nets += R"(,{"name":"GND","pins":[)" + grounds + "]}";
  return R"({"version":1,"title":"RC ladder","parts":[)" + parts + R"(],"nets":[)" + nets + "]}";
}

constexpr std::string_view SETUP =
    R"({"sources":[{"net":"N0","wave":{"kind":"step","to":1,"at":0,"rise":1e-9}}],"railSources":false,)"
    R"("supplyLoads":false,"analyses":[{"kind":"tran","stop":0.02,"step":1e-6}]})";

struct Ladder {
  InProcessProgram program;
  std::string id;
  std::string netlist;
  Ladder() {
    korvane::sim::register_simulation_commands(program.shell.dispatcher);
    auto page = program.connect();
    id = kv_json::parse_json_value(program.invoke(*page, "create_project").body)->find("id")->string();
    program.invoke(*page, "commit_edit",
                   R"({"id":")" + id + R"(","epoch":0,"design":)" + ladder_design() + R"(,"label":"Ladder"})");
    auto shown = program.invoke(*page, "simulation_netlist", body());
    if (auto value = kv_json::parse_json_value(shown.body); value && value->find("text"))
      netlist = value->find("text")->string();
  }
  std::string body(std::string_view options = "null") const {
    return R"({"id":")" + id + R"(","source":{"kind":"revision"},"setup":)" + std::string(SETUP) +
           R"(,"options":)" + std::string(options) + "}";
  }
};

Ladder& ladder() {
  static Ladder one;
  return one;
}

void BM_SimulateOverLoopback(benchmark::State& state) {
  Ladder& l = ladder();
  auto page = l.program.connect();
  for (auto _ : state) {
    auto reply = l.program.invoke(
        *page, "simulate", l.body(R"({"buckets":)" + std::to_string(state.range(0)) + "}"));
    if (reply.status != 200) state.SkipWithError(reply.body.substr(0, 200).c_str());
  }
}
// 600 buckets, as the page asks by default; 16, the fewest, shows the reply's own share.
BENCHMARK(BM_SimulateOverLoopback)->Arg(600)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(3);

// The netlist stage alone, with the circuit expanded from the committed design.
void BM_NetlistOverLoopback(benchmark::State& state) {
  Ladder& l = ladder();
  auto page = l.program.connect();
  for (auto _ : state) {
    auto reply = l.program.invoke(*page, "simulation_netlist", l.body());
    if (reply.status != 200) state.SkipWithError(reply.body.substr(0, 200).c_str());
  }
}
BENCHMARK(BM_NetlistOverLoopback)->Unit(benchmark::kMillisecond);

// ngspice alone on the same netlist text, as the command starts it.
void BM_BareNgspice(benchmark::State& state) {
  Ladder& l = ladder();
  if (l.netlist.empty()) state.SkipWithError("no netlist");
  const fs::path dir = fs::temp_directory_path() / "korvane-bench-ngspice";
  fs::create_directories(dir);
  std::ofstream(dir / ".spiceinit") << "set filetype=binary\n";
  std::ofstream(dir / "circuit.cir") << l.netlist;
  const std::string command =
      "cd '" + dir.string() + "' && ngspice -b -r out.raw -o out.log circuit.cir >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ngspice failed");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_BareNgspice)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_ListSamples(benchmark::State& state) {
  static InProcessProgram program;
  static bool ready = [] {
    korvane::samples::register_sample_commands(program.shell.dispatcher);
    korvane::samples::start_sample_warm_up(program.shell.runtime);
    return true;
  }();
  (void)ready;
  auto page = program.connect();
  (void)program.invoke(*page, "list_samples");  // the warm-up's list is there from now on
  for (auto _ : state) {
    auto reply = program.invoke(*page, "list_samples");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ListSamples)->Unit(benchmark::kMicrosecond);

}  // namespace
