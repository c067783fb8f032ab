// The whole starter firmware tree of a design beside the circuit build it
// reads, in the same iterations: the circuit-heavy design
// (circuit_heavy_design.hpp) with four RP2040 sensor nodes, each node's MCU
// wired to a CAN controller and a microSD card on SPI, two I2C sensors and a
// status LED.
//
// Counters (per iteration, both timed):
//   percent      the tree's time as a share of the circuit build (aim: under 10)
//   circuit_ms, tree_ms, files
//   pinmaps_ms   the pin maps alone, built once more outside the tree's time
//
// BM_FirmwareTreeOfBoard does the same for single boards whose trees hold the
// CH32V003 starter and self-test and the STM32 starter and self-test: the
// firmware fixtures "ch32v003-can" (MCP2515, BME280, OLED, remapped USART1,
// crystal), "ch32v003-remap" and "stm32g4-can".
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "circuit_heavy_design.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-firmware/project.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

void BM_FirmwareTreeAgainstCircuit(benchmark::State& state) {
  const auto design = circuit_heavy_design::design(static_cast<std::size_t>(state.range(0)));
  double circuit_ms = 0;
  double tree_ms = 0;
  double maps_ms = 0;
  std::size_t files = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const auto circuit = kv_circuit::build_circuit(design, library());
    circuit_ms += ms_since(t0);
    const auto t1 = Clock::now();
    const auto project =
        kv_firmware::generate_firmware_project(circuit, library(), {design.title, design.brief});
    tree_ms += ms_since(t1);
    files = project.files.size();
    const auto t2 = Clock::now();
    const kv_firmware::CircuitView view(circuit, library());
    benchmark::DoNotOptimize(kv_firmware::collect_pin_maps(view));
    maps_ms += ms_since(t2);
    benchmark::DoNotOptimize(project);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["circuit_ms"] = circuit_ms / n;
  state.counters["tree_ms"] = tree_ms / n;
  state.counters["percent"] = 100.0 * tree_ms / circuit_ms;
  state.counters["pinmaps_ms"] = maps_ms / n;
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_FirmwareTreeAgainstCircuit)->Arg(4)->Unit(benchmark::kMillisecond);

const char* const BOARDS[] = {"ch32v003-can", "ch32v003-remap", "stm32g4-can"};

kv_model::Design board_design(const char* name) {
  std::ifstream in(std::string(KV_FIRMWARE_DESIGNS_DIR) + "/" + name + ".json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto value = kv_json::parse_json_value(text.str());
  if (!value) return {};
  auto design = kv_model::read_design(*value);
  return design ? *design : kv_model::Design{};
}

void BM_FirmwareTreeOfBoard(benchmark::State& state) {
  const auto design = board_design(BOARDS[state.range(0)]);
  state.SetLabel(BOARDS[state.range(0)]);
  double circuit_ms = 0;
  double tree_ms = 0;
  double maps_ms = 0;
  std::size_t files = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const auto circuit = kv_circuit::build_circuit(design, library());
    circuit_ms += ms_since(t0);
    const auto t1 = Clock::now();
    const auto project =
        kv_firmware::generate_firmware_project(circuit, library(), {design.title, design.brief});
    tree_ms += ms_since(t1);
    files = project.files.size();
    const auto t2 = Clock::now();
    const kv_firmware::CircuitView view(circuit, library());
    benchmark::DoNotOptimize(kv_firmware::collect_pin_maps(view));
    maps_ms += ms_since(t2);
    benchmark::DoNotOptimize(project);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["circuit_ms"] = circuit_ms / n;
  state.counters["tree_ms"] = tree_ms / n;
  state.counters["percent"] = 100.0 * tree_ms / circuit_ms;
  state.counters["pinmaps_ms"] = maps_ms / n;
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_FirmwareTreeOfBoard)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
