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
// The STM32 designs (the firmware tests' STM32G431 CAN node and the circuit
// build's STM32G431 and STM32F103 cores), each tree with its stm32cube/
// folder, against the circuit build of the same design; and the STM32 clock
// solver over every crystal from 4 to 48 MHz in 1 kHz steps, per family, with
// and without a WS2812 chain, beside one circuit build of the design above.
// The STM32 trees hold the bring-up self-test as well. BM_Ch32TreesAgainstCircuit
// does the same for the firmware tests' CH32V003 boards, "ch32v003-can" (MCP2515,
// BME280, OLED, remapped USART1, a 12 MHz crystal) and "ch32v003-remap" (remapped
// I2C1, a 30 MHz crystal it can't take): their ch32fun/ and selftest/ folders.
//
// BM_ArduinoBoardAgainstCircuit does the same for the fixture board of each
// Arduino target (the tree holds its Arduino starter and self-test folders).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "circuit_heavy_design.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-firmware/project.hpp"
#include "kv-firmware/stm32_part.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/design.hpp"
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

kv_model::Design read_design(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto value = kv_json::parse_json_value(text.str());
  if (!value) return {};
  const auto design = kv_model::read_design(*value);
  return design ? *design : kv_model::Design{};
}

const std::vector<kv_model::Design>& stm32_designs() {
  static const std::vector<kv_model::Design> designs{
      read_design(std::filesystem::path(KV_FIRMWARE_TEST_DATA_DIR "/designs") / "stm32g4-can.json"),
      read_design(std::filesystem::path(KV_CIRCUIT_DATA_DIR) / "cores" / "stm32g4-core.json"),
      read_design(std::filesystem::path(KV_CIRCUIT_DATA_DIR) / "cores" / "stm32f103-core.json"),
  };
  return designs;
}

void BM_Stm32TreesAgainstCircuit(benchmark::State& state) {
  const auto& design = stm32_designs()[static_cast<std::size_t>(state.range(0))];
  double circuit_ms = 0;
  double tree_ms = 0;
  std::size_t files = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const auto circuit = kv_circuit::build_circuit(design, library());
    circuit_ms += ms_since(t0);
    const auto t1 = Clock::now();
    const auto project =
        kv_firmware::generate_firmware_project(circuit, library(), {design.title, design.brief});
    tree_ms += ms_since(t1);
    files = 0;
    for (const auto& f : project.files) files += f.path.find("stm32cube/") != std::string::npos;
    benchmark::DoNotOptimize(project);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["circuit_ms"] = circuit_ms / n;
  state.counters["tree_ms"] = tree_ms / n;
  state.counters["percent"] = 100.0 * tree_ms / circuit_ms;
  state.counters["stm32cube_files"] = static_cast<double>(files);
}
BENCHMARK(BM_Stm32TreesAgainstCircuit)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

const std::vector<kv_model::Design>& ch32_designs() {
  static const std::vector<kv_model::Design> designs{
      read_design(std::filesystem::path(KV_FIRMWARE_TEST_DATA_DIR "/designs") / "ch32v003-can.json"),
      read_design(std::filesystem::path(KV_FIRMWARE_TEST_DATA_DIR "/designs") / "ch32v003-remap.json"),
  };
  return designs;
}

void BM_Ch32TreesAgainstCircuit(benchmark::State& state) {
  const auto& design = ch32_designs()[static_cast<std::size_t>(state.range(0))];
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
BENCHMARK(BM_Ch32TreesAgainstCircuit)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_Stm32ClockSweepAgainstCircuit(benchmark::State& state) {
  const auto design = circuit_heavy_design::design(4);
  double circuit_ms = 0;
  double sweep_ms = 0;
  std::size_t plans = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(kv_circuit::build_circuit(design, library()));
    circuit_ms += ms_since(t0);
    const auto t1 = Clock::now();
    plans = 0;
    for (const auto family : {kv_firmware::Stm32Family::G4, kv_firmware::Stm32Family::G0,
                              kv_firmware::Stm32Family::F1}) {
      for (const bool ws2812 : {false, true}) {
        for (std::uint64_t hz = 4'000'000; hz <= 48'000'000; hz += 1000) {
          plans += kv_firmware::solve_stm32_clocks(family, kv_firmware::ClockCrystal{"Y1", hz},
                                                   ws2812)
                       .has_value();
        }
      }
    }
    sweep_ms += ms_since(t1);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["circuit_ms"] = circuit_ms / n;
  state.counters["sweep_ms"] = sweep_ms / n;
  state.counters["ratio"] = sweep_ms / circuit_ms;
  state.counters["plans"] = static_cast<double>(plans);
}
BENCHMARK(BM_Stm32ClockSweepAgainstCircuit)->Unit(benchmark::kMillisecond);


// The fixture boards of the Arduino targets (the ATmega328P has none as a design).
constexpr const char* ARDUINO_BOARDS[][2] = {
    {KV_FIRMWARE_TEST_DATA_DIR "/designs", "rp2040-sensors"},
    {KV_CIRCUIT_DATA_DIR "/cores", "rp2350-core"},
    {KV_CIRCUIT_DATA_DIR "/samples", "esp32-wifi-sensor"},
    {KV_CIRCUIT_DATA_DIR "/cores", "esp32c3-core"},
    {KV_CIRCUIT_DATA_DIR "/cores", "atmega32u4-core"},
    {KV_CIRCUIT_DATA_DIR "/cores", "attiny85-core"},
    {KV_CIRCUIT_DATA_DIR "/cores", "ble-beacon-nrf52832"},
};

kv_model::Design board_design(std::size_t i) {
  return read_design(std::filesystem::path(ARDUINO_BOARDS[i][0]) /
                     (std::string(ARDUINO_BOARDS[i][1]) + ".json"));
}

void BM_ArduinoBoardAgainstCircuit(benchmark::State& state) {
  const auto design = board_design(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(ARDUINO_BOARDS[state.range(0)][1]);
  double circuit_ms = 0;
  double tree_ms = 0;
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
    benchmark::DoNotOptimize(project);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["circuit_ms"] = circuit_ms / n;
  state.counters["tree_ms"] = tree_ms / n;
  state.counters["percent"] = 100.0 * tree_ms / circuit_ms;
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ArduinoBoardAgainstCircuit)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
