// The pin maps of a design beside the circuit build they read, in the same
// iterations: the circuit-heavy design (circuit_heavy_design.hpp) with four
// and with twenty RP2040 sensor nodes, each node's MCU wired to a CAN
// controller and a microSD card on SPI, two I2C sensors and a status LED.
//
// Counters (per iteration, both timed):
//   percent      pin maps' time as a share of the circuit build (aim: under 5)
//   circuit_ms, pinmaps_ms, maps
#include <benchmark/benchmark.h>

#include <chrono>

#include "circuit_heavy_design.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-firmware/pinmap.hpp"
#include "kv-firmware/view.hpp"
#include "kv-library/library.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

void BM_PinMapsAgainstCircuit(benchmark::State& state) {
  const auto design = circuit_heavy_design::design(static_cast<std::size_t>(state.range(0)));
  double circuit_ms = 0;
  double maps_ms = 0;
  std::size_t maps = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const auto circuit = kv_circuit::build_circuit(design, library());
    circuit_ms += ms_since(t0);
    const auto t1 = Clock::now();
    const kv_firmware::CircuitView view(circuit, library());
    const auto built = kv_firmware::build_pin_maps(view, {});
    maps_ms += ms_since(t1);
    maps = built.size();
    benchmark::DoNotOptimize(built);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["circuit_ms"] = circuit_ms / n;
  state.counters["pinmaps_ms"] = maps_ms / n;
  state.counters["percent"] = 100.0 * maps_ms / circuit_ms;
  state.counters["maps"] = static_cast<double>(maps);
}
BENCHMARK(BM_PinMapsAgainstCircuit)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
