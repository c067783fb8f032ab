// The words the voltage, ratings and power-budget messages use for the
// voltages of nets and pins: a net's lowest and highest voltage with where
// that figure comes from, what feeds a net, and a pin's logic levels at the
// supply it actually sees.
//
//   if (auto hi = ctx.net_highest(net)) msg += hi->text;  // "`5V` reaches 5.5 V at its highest
//   (...)" msg += ctx.supply_phrase(net);                        // " from `u1.OUT`"
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/power.hpp"
#include "kv-library/pin.hpp"

namespace kv_circuit {

struct NetExtreme {
  double volts = 0;
  std::string text;
  friend bool operator==(const NetExtreme&, const NetExtreme&) = default;
};

struct PinLevels {
  std::optional<double> vil;
  std::optional<double> vih;
  std::optional<double> vol;
  std::optional<double> voh;
  friend bool operator==(const PinLevels&, const PinLevels&) = default;
};

enum class RangeEnd : std::uint8_t { lowest, highest };

// The volts of net_lowest and net_highest alone: most nets a check asks about
// stay in range, and the words are wanted only for a finding. Defined here:
// the checks ask them of every pin with a rating.
inline std::optional<double> net_lowest_volts(const ErcContext& ctx, std::size_t net) {
  const auto& limits = ctx.power.limits.at(net);
  if (!limits) return std::nullopt;
  double volts = limits->min;
  if (const auto& nominal = ctx.power.voltage.at(net)) volts = std::fmin(volts, *nominal);
  return volts;
}
inline std::optional<double> net_highest_volts(const ErcContext& ctx, std::size_t net) {
  const auto& limits = ctx.power.limits.at(net);
  if (!limits) return std::nullopt;
  double volts = limits->max;
  if (const auto& nominal = ctx.power.voltage.at(net)) volts = std::fmax(volts, *nominal);
  return volts;
}

// One of pin_levels' levels alone, by its member of the entry: a check that
// compares one level works out no other.
//   pin_level(ctx, c, pin, &kv_library::LogicLevels::vih)
using LevelOf = std::optional<kv_library::Level> kv_library::LogicLevels::*;
std::optional<double> pin_level(const ErcContext& ctx, std::size_t component, std::size_t pin,
                                LevelOf which);

// Where one end of a net's range comes from, in the words of a message.
std::string range_source_phrase(const ErcContext& ctx, const LimitSource& source, RangeEnd end);

}  // namespace kv_circuit
