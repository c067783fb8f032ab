#pragma once

// One simulation of a project's circuit: its run options, the circuit the source names,
// and the three stages (netlist, ngspice, results) with their progress events.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/frame.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/value.hpp"
#include "kv-sim/netlist.hpp"
#include "kv-sim/run.hpp"
#include "kv-sim/setup.hpp"
#include "library/library.hpp"
#include "shell/app.hpp"

namespace korvane {
class Desktop;
}

namespace korvane::sim {

// The "options" of "simulate", as given; the working values come from `run_settings`.
struct Options {
  std::optional<std::uint64_t> buckets;
  std::optional<double> time_limit;
  friend bool operator==(const Options&, const Options&) = default;
};
const kv_json::RecordInfo& json_record(kv_json::Tag<Options>);
kv_json::ReadResult<Options> read_options(const kv_json::Value& value);

inline constexpr std::uint64_t RESULTS_LIMIT = std::uint64_t{64} << 20;
inline constexpr std::uint64_t LOG_LIMIT = std::uint64_t{4} << 20;

struct RunSettings {
  double seconds = 60;  // the time limit, as "timedOut" reports it
  std::size_t buckets = 600;
};
// 60 s unless a finite "timeLimit" is given, kept within 1-600 s; 600 buckets unless
// given, kept within 16-4000.
RunSettings run_settings(const Options& options);

// "The simulation's settings can't be used: {error}." as a "setup" failure.
std::expected<kv_sim::Setup, kv_sim::SimError> read_setup_argument(const kv_json::Value& value);

struct SimCircuit {
  std::shared_ptr<const kv_circuit::Circuit> circuit;
  SharedLibrary library;
};
// The circuit the source names, shared; its failures are sentences. Takes the store
// lock for a committed design, so it runs on the blocking pool.
std::expected<SimCircuit, std::string> simulation_circuit(Desktop& desktop, std::string_view id,
                                                          const BuildSource& source);

// The netlist stage, with the library held for reading.
std::expected<kv_sim::PreparedSimulation, kv_sim::SimError> netlist_stage(
    const SimCircuit& circuit, const kv_sim::Setup& setup);

// "cache/sim" in the data folder: each run makes its own folder inside and removes it.
std::filesystem::path simulation_folder(const std::filesystem::path& data_dir);

inline constexpr std::string_view PROGRESS_EVENT = "simulation-progress";

// The three stages; "simulation-progress" before each. The reply's JSON text:
// {"netlist", "view", "elapsed"}.
std::expected<std::string, kv_sim::SimError> run_simulation(
    App& app, std::string_view project, const SimCircuit& circuit, const kv_sim::Setup& setup,
    const std::filesystem::path& program, const kv_sim::RunLimits& limits, std::size_t buckets);

}  // namespace korvane::sim
