// The analyses to run: values left out are chosen from what the circuit shows
// (its time constants, the waveforms' timing, the op-amps' bandwidths), each
// is checked and gets its control line.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kv-sim/netlist.hpp"

namespace kv_sim {

// R·C and L/R of every own (not parasitic) capacitor or inductor with each
// resistor on one of its nodes, skipping nodes a voltage source holds.
std::vector<double> time_constants(const NetlistContext& context);

// Each analysis of the setup, resolved, with its line; or the first failure.
std::expected<std::vector<std::pair<Analysis, std::string>>, std::string> write_analyses(
    const NetlistContext& context);

// A lower bound on the bytes of results: (vectors + 1) × 8 × points, saturating.
std::uint64_t estimate_results_size(const PreparedSimulation& prepared);

}  // namespace kv_sim
