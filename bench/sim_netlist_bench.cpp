// The netlist preparation on generated circuits of 2,000 and 4,000 parts (RC
// ladders, dividers, diodes, LEDs, MOSFET switches, op-amp stages and LDOs;
// about 1,500 nets per 2,000 parts), side by side with ngspice running the
// 2,000-part netlist's operating point as a child process, timed to its exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kv-library/library.hpp"
#include "kv-sim/netlist.hpp"

namespace {

using kv_circuit::NetKind;

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

struct Gen {
  kv_circuit::Circuit c;
  int parts = 0;
  std::string net(const std::string& name, NetKind kind = NetKind::signal,
                  std::optional<double> v = {}) {
    kv_circuit::Net n;
    n.name = name;
    n.kind = kind;
    n.voltage = v;
    c.nets.push_back(std::move(n));
    return name;
  }
  void part(const std::string& prefix, const std::string& id, std::optional<std::string> value,
            std::vector<std::string> nets) {
    kv_circuit::Component comp;
    comp.designator = prefix + std::to_string(++parts);
    comp.path = "p" + std::to_string(parts);
    comp.part = id;
    comp.value = std::move(value);
    const auto* lib = library().part(id);
    for (std::size_t i = 0; i < nets.size(); ++i) {
      kv_circuit::ComponentPin p;
      p.number = std::to_string(i + 1);
      p.name = p.number;
      if (lib) {
        for (const auto& lp : lib->part.pins) {
          if (lp.number == p.number) p.name = lp.name;
        }
      }
      if (!nets[i].empty()) p.net = nets[i];
      comp.pins.push_back(std::move(p));
    }
    c.components.push_back(std::move(comp));
  }
};

// 15 parts and 11 nets a cell.
kv_circuit::Circuit generated(int parts) {
  Gen g;
  g.net("GND", NetKind::ground);
  g.net("5V", NetKind::power, 5.0);
  for (int i = 0; g.parts + 15 <= parts; ++i) {
    const std::string k = std::to_string(i);
    const auto a = g.net("A" + k), b = g.net("B" + k), d = g.net("D" + k), e = g.net("E" + k),
               l = g.net("L" + k), s = g.net("S" + k), gate = g.net("G" + k), o = g.net("O" + k),
               m = g.net("M" + k), r = g.net("R3V3_" + k, NetKind::power, 3.3), x = g.net("X" + k);
    g.part("R", "resistor", "1k", {"5V", a});
    g.part("C", "capacitor", "100n", {a, "GND"});
    g.part("R", "resistor", "10k", {a, b});
    g.part("R", "resistor", "10k", {b, "GND"});
    g.part("D", "diode", "1N4148", {d, b});
    g.part("R", "resistor", "4k7", {d, "GND"});
    g.part("D", "led", "green", {e, l});
    g.part("R", "resistor", "330", {r, l});
    g.part("Q", "ao3400a", std::nullopt, {gate, "GND", s});
    g.part("R", "resistor", "100", {"5V", s});
    g.part("U", "mcp6002", std::nullopt, {o, m, b, "GND", "", "", "", "5V"});
    g.part("R", "resistor", "10k", {o, m});
    g.part("R", "resistor", "10k", {m, x});
    g.part("U", "ams1117-3.3", std::nullopt, {"GND", r, "5V"});
    g.part("R", "resistor", "1k", {gate, "GND"});
  }
  return g.c;
}

const kv_sim::Setup& setup() {
  static const kv_sim::Setup s;  // the whole circuit, one operating point
  return s;
}

void BM_prepare(benchmark::State& state) {
  const auto circuit = generated(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto p = kv_sim::prepare_simulation(circuit, library(), setup());
    if (!p) state.SkipWithError(kv_sim::sim_error_text(p.error()).c_str());
    benchmark::DoNotOptimize(p);
  }
  state.counters["parts"] = static_cast<double>(circuit.components.size());
  state.counters["nets"] = static_cast<double>(circuit.nets.size());
}
BENCHMARK(BM_prepare)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_ngspice_op(benchmark::State& state) {
  if (std::system("command -v ngspice >/dev/null 2>&1") != 0) {
    state.SkipWithError("ngspice is not installed");
    return;
  }
  const auto circuit = generated(static_cast<int>(state.range(0)));
  const auto p = kv_sim::prepare_simulation(circuit, library(), setup());
  if (!p) {
    state.SkipWithError(kv_sim::sim_error_text(p.error()).c_str());
    return;
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kv-sim-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "home");
  std::ofstream(dir / ".spiceinit") << "* Korvane: binary results\nset filetype=binary\n";
  std::ofstream(dir / "circuit.cir", std::ios::binary) << p->text;
  const std::string cmd = "cd '" + dir.string() + "' && HOME='" + (dir / "home").string() +
                          "' ngspice -b -r out.raw -o out.log circuit.cir >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ngspice failed");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ngspice_op)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
