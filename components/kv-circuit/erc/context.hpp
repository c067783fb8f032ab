// The rule check's read-only view of one build and the neighbourhood queries
// every rule family shares: which resistors go from a net to a supply, to
// ground or to another signal, which capacitors go to ground, whether an
// inductor, an LED or a diode sits on a net, whether a resistor and a
// capacitor lead to another net. Also the stock capacitor fit and choice the
// fixes use.
//
//   const ErcContext ctx{ex, netlist, power, assignments, parts, sourcing, ids};
//   for (const ResistorLink& r : ctx.pull_ups(net)) ...;
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/report.hpp"
#include "kv-library/part.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

struct TwoPinLink {
  std::size_t part = 0;
  std::size_t pin = 0;  // the pin on the net
  std::optional<std::size_t> other;
  friend bool operator==(const TwoPinLink&, const TwoPinLink&) = default;
};

struct ResistorLink {
  std::optional<double> resistance;  // ohms
  std::size_t part = 0;
  // The net at the resistor's other pin; none only from resistors_not_to,
  // for a pin on no net.
  std::optional<std::size_t> net;
  friend bool operator==(const ResistorLink&, const ResistorLink&) = default;
};

struct CapacitorLink {
  std::size_t part = 0;
  double capacitance = 0;  // farads
  friend bool operator==(const CapacitorLink&, const CapacitorLink&) = default;
};

// One catalogue capacitor a fix may propose.
struct StockCapacitor {
  std::string part_id;
  const kv_library::Lcsc* entry = nullptr;
  kv_model::ParsedValue value;
};

struct ErcContext {
  const Expansion& expansion;
  const Netlist& netlist;
  const PowerAnalysis& power;
  const std::vector<MuxAssignment>& assignments;
  const std::vector<kv_model::Part>& parts;
  const std::vector<ComponentSourcing>& sourcing;
  const std::set<std::string>& ids;

  // Not ground, and a supply source with a voltage above 0 V, a positive
  // name voltage, a power port, or a fitted non-ground power-in pin.
  bool net_is_supply(std::size_t net) const;
  // Not ground, any supply source, and a voltage above 0 V.
  bool supplied_rail(std::size_t net) const;

  std::vector<ResistorLink> resistors_to(std::size_t net,
                                         const std::function<bool(std::size_t)>& test) const;
  std::vector<ResistorLink> resistors_to_nets(std::size_t net) const;
  std::vector<ResistorLink> pull_ups(std::size_t net) const;
  std::vector<ResistorLink> pull_resistors(std::size_t net, bool ground) const;
  std::vector<ResistorLink> marked_resistors(std::size_t net, const std::vector<bool>& marks) const;
  std::vector<ResistorLink> signal_resistors(std::size_t net) const;
  std::vector<ResistorLink> rail_feed_resistors(std::size_t net) const;
  std::vector<ResistorLink> resistors_where(std::size_t net,
                                            const std::function<bool(std::size_t)>& test) const;

  std::vector<CapacitorLink> ground_capacitors(std::size_t net) const;
  std::vector<CapacitorLink> capacitors_between(std::size_t a, std::size_t b) const;
  std::vector<ResistorLink> resistors_not_to(std::size_t net, std::size_t excluded) const;
  std::optional<std::size_t> first_inductor(std::size_t net) const;
  bool led_to_supply(std::size_t net) const;
  bool pulled_up_through_resistor(std::size_t net, std::size_t excluded) const;
  bool cathode_to_marked(std::size_t net, const std::vector<bool>& marks) const;
  bool rc_path_to(std::size_t net, std::size_t target) const;
  bool series_element_to(std::size_t net, std::optional<std::size_t> target) const;
  std::vector<std::size_t> powered_components(std::span<const std::size_t> components) const;
  // The given nets and every net the supply links reach from them (diode
  // links one way), never entering ground, a switch node or a net a
  // regulator output feeds; ascending.
  std::set<std::size_t> connected_rails(std::span<const std::size_t> nets) const;
  // Pin family: whether the port slot lies on a net and no other ground net
  // has a fitted part on it, so the block's ground is the board's only one.
  bool is_only_ground(std::size_t slot) const;
  std::optional<double> pin_absolute_maximum(std::size_t component, std::size_t pin) const;
};

// The two-pin links of a net in member order.
std::vector<TwoPinLink> collect_two_pin_links(const Expansion& ex, const Netlist& netlist,
                                              std::size_t net);

// An inductor or ferrite, an "L" part of two pins, an "FB" part, or a
// resistor of more than 0.5 Ω up to 1000 Ω.
bool is_series_element(const ExpandedPart& part);

// Negative: a ranks before b; 0: equal; positive: b before a.
int capacitor_preference(const StockCapacitor& a, const StockCapacitor& b, double wanted);
bool capacitor_candidate_fits(double wanted, double required_voltage, const StockCapacitor& c);
const StockCapacitor* best_stock_capacitor(double wanted, double required_voltage,
                                           std::span<const StockCapacitor> candidates);
const StockCapacitor* first_fitting_capacitor(double wanted, double required_voltage,
                                              std::span<const StockCapacitor> candidates);

// The first record whose pin list holds the pin.
template <class Record, class Pins>
const Record* first_record_with_pin(std::span<const Record> records, Pins Record::*pins,
                                    std::size_t pin) {
  for (const Record& r : records) {
    for (std::size_t p : r.*pins) {
      if (p == pin) return &r;
    }
  }
  return nullptr;
}

// The first pin terminal of the list as (part path, pin number).
std::optional<std::pair<std::string, std::string>> first_pin_of_terminals(
    const Expansion& ex, std::span<const std::size_t> terminals);

}  // namespace kv_circuit
