// The power analysis of one circuit build: per net whether it is ground,
// what feeds it, at what voltage and within which limits, the links that
// carry a supply from net to net, the logic level a signal net reaches, and
// the regulators with their loads and dissipation.
//
//   PowerAnalysis power = analyze_power(expansion, netlist);
//   if (power.ground[n]) ...;  power.voltage[n];  power.limits[n];
//   auto [load, peak] = rail_load(power, expansion, netlist, n);
//
// A computed voltage, limit, current or power that is not finite is treated
// as absent, so nothing downstream sees inf or NaN.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-library/part.hpp"

namespace kv_circuit {

struct SupplySource {
  enum class Kind : std::uint8_t { none, regulator, port, connector, through, named };
  Kind kind = Kind::none;
  // regulator, connector: component and pin; port: instance and port;
  // through: the net it is fed from and the component it is fed through.
  std::size_t a = 0;
  std::size_t b = 0;
  bool present() const noexcept { return kind != Kind::none; }
  friend bool operator==(const SupplySource&, const SupplySource&) = default;
};

enum class LinkKind : std::uint8_t { direct, diode, resistor };

struct SupplyLink {
  LinkKind kind = LinkKind::direct;
  std::optional<double> drop;  // diode only
  std::size_t component = 0;
  std::size_t a = 0;  // diode: anode's net
  std::size_t b = 0;  // diode: cathode's net
  friend bool operator==(const SupplyLink&, const SupplyLink&) = default;
};

struct LimitSource {
  enum class Kind : std::uint8_t { regulator, port, parameter };
  Kind kind = Kind::regulator;
  std::size_t a = 0;  // component or block instance
  std::size_t b = 0;  // power entry index or port index
  friend bool operator==(const LimitSource&, const LimitSource&) = default;
};

struct RailLimits {
  double min = 0;
  LimitSource min_source;
  double max = 0;
  LimitSource max_source;
  friend bool operator==(const RailLimits&, const RailLimits&) = default;
};

struct RailConflict {
  std::size_t net = 0;
  std::vector<std::pair<std::size_t, double>> candidates;  // component, volts
  friend bool operator==(const RailConflict&, const RailConflict&) = default;
};

struct DissipationLimit {
  double watts = 0;
  double ambient = 40;
  std::optional<std::string_view> package;  // from the package table only
  friend bool operator==(const DissipationLimit&, const DissipationLimit&) = default;
};

struct RegulatorConsumer {
  std::size_t component = 0;
  double amps = 0;
  double peak = 0;
  friend bool operator==(const RegulatorConsumer&, const RegulatorConsumer&) = default;
};

struct RegulatorInfo {
  std::size_t component = 0;
  std::size_t entry = 0;  // the output power entry
  std::optional<std::size_t> output;
  std::optional<std::size_t> input;
  std::optional<double> vout;
  std::optional<double> vin;
  std::optional<double> vin_max;
  std::optional<double> rating;
  std::optional<double> efficiency;
  std::optional<double> dropout;
  bool linear = true;
  std::optional<double> dissipation;
  std::optional<double> dissipation_max;
  std::optional<DissipationLimit> dissipation_limit;
  std::vector<RegulatorConsumer> consumers;
  std::vector<std::pair<std::size_t, double>> supply_needs;
  std::vector<std::size_t> undeclared;
  double load = 0;
  double peak = 0;
  double typical_load = 0;
  friend bool operator==(const RegulatorInfo&, const RegulatorInfo&) = default;
};

struct PowerAnalysis {
  std::vector<bool> ground;
  std::vector<std::optional<double>> voltage;
  std::vector<std::optional<RailLimits>> limits;
  std::vector<std::optional<double>> name_voltage;
  std::vector<SupplySource> supply;
  std::vector<RailConflict> conflicts;
  std::vector<std::optional<double>> levels;
  std::vector<SupplyLink> links;
  std::vector<bool> switching;
  std::vector<RegulatorInfo> regulators;
};

struct OutputVoltage {
  std::optional<double> voltage;
  std::optional<std::pair<double, double>> range;
  std::size_t net = 0;
  std::size_t pin = 0;
  friend bool operator==(const OutputVoltage&, const OutputVoltage&) = default;
};

// A range's value: typ, else the mean of min and max, else min, else max.
std::optional<double> range_value(const kv_library::Range& r);
// The range's ends (min or the value, max or the value) when min or max is present.
std::optional<std::pair<double, double>> range_ends(const kv_library::Range& r);

std::optional<std::pair<double, double>> scale_reference_range(const kv_library::Range& reference,
                                                               double vout, double nominal);

std::optional<OutputVoltage> output_voltage(const Expansion& ex, const Netlist& netlist,
                                            std::size_t component,
                                            const kv_library::PowerSpec& entry);

// The package limit table: first key found in the upper-cased package name,
// then in the footprint name.
std::optional<DissipationLimit> package_dissipation_limit(std::string_view package,
                                                          std::string_view footprint);

// Claimed voltages in IEEE total order (-0 before +0, NaN last), ascending.
void order_claimed_voltages(std::span<double> voltages);

PowerAnalysis analyze_power(const Expansion& ex, const Netlist& netlist);

bool net_has_rail(const PowerAnalysis& power, std::size_t net);
// Amperes drawn from the net: (load, peak).
std::pair<double, double> rail_load(const PowerAnalysis& power, const Expansion& ex,
                                    const Netlist& netlist, std::size_t net);

std::optional<double> named_pin_voltage(const PowerAnalysis& power, const Expansion& ex,
                                        const Netlist& netlist, std::size_t component,
                                        std::string_view name);
std::optional<double> pin_net_voltage(const PowerAnalysis& power, const Expansion& ex,
                                      const Netlist& netlist, std::size_t component,
                                      std::size_t pin);
// The parts of a logic supply that depend on the component alone: the
// voltage of its first I/O supply pin, and its single powered supply.
struct ComponentSupply {
  std::optional<double> io;
  std::optional<double> single;
};
ComponentSupply component_supply(const PowerAnalysis& power, const Expansion& ex,
                                 const Netlist& netlist, std::size_t component);
// io_supply_voltage with the component's part already read, for callers that
// ask about many pins of one component.
std::optional<double> io_supply_with(const ComponentSupply& cs, const PowerAnalysis& power,
                                     const Expansion& ex, const Netlist& netlist,
                                     std::size_t component, std::size_t pin);
std::optional<double> io_supply_voltage(const PowerAnalysis& power, const Expansion& ex,
                                        const Netlist& netlist, std::size_t component,
                                        std::size_t pin);
// The lowest absolute maximum of the pin, relative bounds resolved by
// named_pin_voltage; none when no entry names it or no bound evaluates.
std::optional<double> pin_absolute_maximum(const PowerAnalysis& power, const Expansion& ex,
                                           const Netlist& netlist, std::size_t component,
                                           std::size_t pin);

// Which absolute-maximum entries of a component's part name each pin of its
// package, in entry order. The table depends on the part and the package
// alone, so one serves every component of both; the two queries below then
// read a pin's entries instead of matching every entry's pin names.
struct PinLimits {
  std::vector<std::vector<std::uint32_t>> of_pin;
  std::span<const std::uint32_t> limits(std::size_t pin) const noexcept {
    if (pin >= of_pin.size()) return {};
    return of_pin[pin];
  }
};
PinLimits pin_limits(const ExpandedPart& component);
// pin_absolute_maximum and io_supply_with over the entries the table gives
// for the pin (pin_limits of the same component's part and package).
std::optional<double> pin_absolute_maximum(const PowerAnalysis& power, const Expansion& ex,
                                           const Netlist& netlist, std::size_t component,
                                           std::size_t pin, const PinLimits& limits);
std::optional<double> io_supply_with(const ComponentSupply& cs, const PowerAnalysis& power,
                                     const Expansion& ex, const Netlist& netlist,
                                     std::size_t component, std::size_t pin,
                                     const PinLimits& limits);

// io_supply_with with each named_pin_voltage of the component answered by
// `named`, so a caller that asks about many pins can keep the answers.
struct NamedPinVoltage {
  std::optional<double> (*answer)(const void* self, std::size_t component,
                                  std::string_view name) = nullptr;
  const void* self = nullptr;
  std::size_t component = 0;
  std::optional<double> operator()(std::string_view name) const {
    return answer(self, component, name);
  }
};
std::optional<double> io_supply_with(const ComponentSupply& cs, const Expansion& ex,
                                     std::size_t component, std::size_t pin,
                                     const PinLimits& limits, const NamedPinVoltage& named);

// The pins each I/O supply name of component_supply gives, in its order, as
// named_pin_voltage finds them through the package's pin index: one table
// serves every component of that package.
using IoSupplyPins = std::array<std::span<const std::size_t>, 8>;
IoSupplyPins io_supply_pins(const PackagePinIndex& index);
// component_supply with the names' pins already found (io_supply_pins of the
// component's own pin index).
ComponentSupply component_supply(const PowerAnalysis& power, const Expansion& ex,
                                 const Netlist& netlist, std::size_t component,
                                 const IoSupplyPins& io_pins);

// The net a component's package pin lies on. Defined here: nearly every rule
// asks it of every pin it reads, and a call costs more than the lookup.
inline std::optional<std::size_t> pin_net(const Expansion& ex, const Netlist& netlist,
                                          std::size_t component, std::size_t pin) {
  const std::size_t t = ex.components[component].first_terminal + pin;
  if (t >= netlist.terminal_net.size()) return std::nullopt;
  return netlist.terminal_net[t];
}

}  // namespace kv_circuit
