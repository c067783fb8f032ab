// The bus family: how the interfaces of the fitted parts are wired to each
// other (miswired, split and half-joined links, SPI chip selects, I2C
// pull-ups, rise time and addresses, CAN and RS-485 terminators, CAN logic
// levels), and the helpers it stands on, some of which the brief check reuses.
//
//   check_buses(context, findings);
//   for (const Terminator& t : find_terminators(context, canh, canl)) ...;
//   I2cAddress a = interface_i2c_address(context, record);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/report.hpp"
#include "kv-json/value.hpp"

namespace kv_circuit {

// The nets one signal of an interface reaches through series parts.
struct SignalReach {
  std::string signal;
  std::vector<std::size_t> nets;  // ascending, once each
  bool reaches(std::size_t net) const;
};

// The address an I2C target answers at.
struct I2cAddress {
  enum class Kind : std::uint8_t { known, variant, unknown };
  Kind kind = Kind::unknown;
  // known: every address it occupies; variant: one of these, by variant.
  std::vector<std::uint8_t> addresses;
  friend bool operator==(const I2cAddress&, const I2cAddress&) = default;
};

struct StandardPullUp {
  double ohms;
  std::string_view text;
};
// The pull-up values a fix may set, largest first.
inline constexpr StandardPullUp STANDARD_PULL_UPS[] = {
    {10000, "10k"}, {4700, "4k7"}, {3300, "3k3"}, {2200, "2k2"}, {1500, "1k5"}};

// How the bus family describes one kind of terminated bus.
struct TerminationBus {
  std::string word;                       // "can", else the interface type id
  std::string label;                      // "CAN", else the type's name
  std::string noun;                       // "bus" or "line"
  Severity severity = Severity::warning;  // of a missing terminator
};

struct TerminationValue {
  std::string text;  // as the requirement writes it: "120R"
  double ohms = 0;
};

// A chain of fitted two-pin parts joining the two lines.
struct Terminator {
  std::vector<std::size_t> parts;  // from the first net towards the second
  double ohms = 0;                 // jumpers count 0
  friend bool operator==(const Terminator&, const Terminator&) = default;
};

void check_buses(const ErcContext& context, Findings& findings);

// The nets of the record's signal, and those one or two series parts (a
// resistor of at most 1000 Ω, a bead or a jumper) lead to, never into ground
// or a powered rail.
std::set<std::size_t> signal_nets_through_series(const ErcContext& context,
                                                 const ErcInterface& record,
                                                 std::string_view signal);
// One reach per signal of the record, in signal order.
std::vector<SignalReach> bus_signal_reach(const ErcContext& context, const ErcInterface& record);
// Some signal of the record that does not itself sit on ground or a powered
// rail reaches the net.
bool signal_reaches_net(const ErcContext& context, const ErcInterface& record,
                        const std::vector<SignalReach>& reach, std::size_t net);
// Neither ground nor a supplied rail, and reached by the record.
bool bus_candidate_net(const ErcContext& context, const ErcInterface& record,
                       const std::vector<SignalReach>& reach, std::size_t net);
bool signal_pair_meets(const std::vector<SignalReach>& a, const std::vector<SignalReach>& b,
                       const std::pair<std::string, std::string>& pair);
bool sck_meets(const ErcContext& context, const std::set<std::size_t>& sck_nets,
               const ErcInterface& peripheral);

// The name a design's "connect" entry reaches the interface by.
std::string interface_design_ref(const ErcContext& context, const ErcInterface& record);
// A change connecting both interfaces when allowed and neither name points
// into a block, else the prompt.
Finding with_connect_fix(Finding finding, const ErcContext& context, const ErcInterface& a,
                         const ErcInterface& b, bool allow_change, std::string prompt);
kv_json::Object part_value_change(const ErcContext& context, std::size_t component,
                                  std::string_view value);
// The largest standard value between the bounds as a change (one pull-up
// only), else a prompt naming the largest allowed value.
Finding with_pull_up_value_fix(Finding finding, const ErcContext& context, double max_ohms,
                               std::size_t pull_ups, double min_ohms, std::size_t first_pull_up,
                               double supply, std::string_view net);
I2cAddress interface_i2c_address(const ErcContext& context, const ErcInterface& record);

// The name of the lowest net the signal's pins are on, or "".
std::string signal_net_name(const ErcContext& context, const ErcInterface& record,
                            std::string_view signal);
// Every member of the signal's nets belongs to the record's own block.
bool signal_stays_in_block(const ErcContext& context, const ErcInterface& record,
                           std::string_view signal);
// "GND", or the tie name of another pin of the part on the pin's net.
std::optional<std::string> address_pin_tie(const ErcContext& context, std::size_t component,
                                           std::size_t pin, const std::set<std::string>& ties);

// The terminators between the two nets, each set of resistors once.
std::vector<Terminator> find_terminators(const ErcContext& context, std::size_t a, std::size_t b);
void check_can_termination(const ErcContext& context, const TerminationBus& bus,
                           const TerminationValue& value, std::size_t a, std::size_t b,
                           bool report_missing, Findings& findings);

// ---- the steps of the family, each a pure query ----

// One reach list per record, in record order; `meeting` gets, per record, the
// nets it can meet another record on (ascending): those its signals reach that
// are neither ground nor powered, none through a signal held at either.
std::vector<std::vector<SignalReach>> bus_signal_reaches(
    const ErcContext& context, const std::vector<ErcInterface>& records,
    std::vector<std::vector<std::size_t>>& meeting);
// The nets two records meet on, ascending.
std::vector<std::size_t> shared_bus_nets(const ErcContext& context, const ErcInterface& a,
                                         const ErcInterface& b, const std::vector<SignalReach>& ra,
                                         const std::vector<SignalReach>& rb);
// The first names of the pairs whose two signals share a net, in pair order.
std::vector<std::string> joined_signal_names(
    const std::vector<SignalReach>& ra, const std::vector<SignalReach>& rb,
    const std::vector<std::pair<std::string, std::string>>& pairs);
// Every name in the crossed pairs, once, in byte order.
std::set<std::string> crossed_signal_names(
    const std::map<std::pair<std::string, std::string>, std::size_t>& crossed);
// The pin references of the (record, pin) entries whose pin reaches no other
// fitted part.
std::vector<std::string> unreached_pair_pins(
    const ErcContext& context,
    const std::vector<std::pair<const ErcInterface*, std::size_t>>& pins);
std::vector<const ErcInterface*> spi_peripherals_on_clock(const ErcContext& context,
                                                          const ErcInterface& controller,
                                                          const std::set<std::size_t>& clock,
                                                          const std::vector<ErcInterface>& records);
std::vector<const ErcInterface*> can_logic_controllers(const std::vector<ErcInterface>& records);
std::vector<std::string> pull_up_paths(const ErcContext& context,
                                       const std::vector<ResistorLink>& pull_ups);
std::vector<double> known_pull_up_values(const std::vector<ResistorLink>& pull_ups);

// One address of an I2C bus's map: the target (an index into the bus's
// targets) and whether the address is its own rather than a variant's.
struct AddressEntry {
  std::size_t target = 0;
  bool definite = false;
};
std::vector<std::size_t> definite_address_entries(const std::vector<AddressEntry>& entries);
std::vector<std::size_t> variant_address_entries(const std::vector<AddressEntry>& entries);
// "`{part}` ({library name})" per entry or target.
std::vector<std::string> describe_address_entries(const ErcContext& context,
                                                  const std::vector<const ErcInterface*>& targets,
                                                  const std::vector<AddressEntry>& entries);
std::vector<std::string> describe_targets(const ErcContext& context,
                                          const std::vector<const ErcInterface*>& targets,
                                          const std::vector<std::size_t>& indices);
// The strap pins to tie high for the address (set there, clear in the base),
// and the others; both in pin-name order.
std::vector<std::string> strap_pins_to_raise(const std::map<std::string, std::uint8_t>& bits,
                                             std::uint8_t address, std::uint8_t base);
std::vector<std::string> strap_pins_to_lower(const std::map<std::string, std::uint8_t>& bits,
                                             const std::vector<std::string>& raise);
// "{pin} to {tie}" per address pin and tie, up to the shorter list.
std::vector<std::string> strap_tie_phrases(const std::vector<std::string>& pins,
                                           const std::vector<std::string>& key);
// Every tie the map's keys use, once, in byte order.
std::set<std::string> address_tie_names(
    const std::map<std::vector<std::string>, std::uint8_t>& map);
// The tie of each address pin, in order; none when a pin is missing or
// tied to nothing the names know.
std::optional<std::vector<std::string>> strap_pin_ties(const ErcContext& context,
                                                       const ErcInterface& record,
                                                       const std::vector<std::string>& pins,
                                                       const std::set<std::string>& ties);
// Drops each candidate whose resistors an earlier one already has.
void distinct_terminators(const ErcContext& context, std::vector<Terminator>& candidates);
// "`a` + `b` ({ohms})" per terminator.
std::vector<std::string> describe_terminators(const ErcContext& context,
                                              const std::vector<Terminator>& terminators);

}  // namespace kv_circuit
