// Source waveforms as SPICE functions, with a line for people and the value at
// time 0.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kv-sim/netlist.hpp"

namespace kv_sim {

struct WaveformText {
  std::string description;
  std::optional<std::string> spice;  // none for a DC waveform
  double initial = 0;
};

// Checks the waveform; on success raises `times` to cover it. `unit` is "V" or "A".
std::expected<WaveformText, std::string> waveform_text(WaveformTimes& times, const Waveform& wave,
                                                       std::string_view unit);

}  // namespace kv_sim
