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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/report.hpp"
#include "kv-json/value.hpp"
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

// The catalogue part the bill of materials buys for a generic's value, when
// the library offers one: its LCSC number and the value that part stands for.
struct BomChoice {
  std::optional<std::string> lcsc;
  std::optional<std::string> value;
  friend bool operator==(const BomChoice&, const BomChoice&) = default;
};

// One BomChoice per component from its sourcing: only a number the library
// picked by value counts, never one the design gave.
std::vector<BomChoice> bom_choices_of(std::span<const ComponentSourcing> sourcing);

// A value the families share within one run. It is read or written through a
// borrow that a caller takes for one step and gives back before the next,
// never across a call into another query: a write borrow while any borrow is
// out, or a read while a write is out, is a fault in the caller, and stops
// the build rather than let two users see a half-changed value.
template <class T>
class ErcRegister {
 public:
  class Read {
   public:
    explicit Read(const ErcRegister& r) : r_(&r) {
      if (r.borrows_ < 0) fault("read while written");
      ++r.borrows_;
    }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    ~Read() { --r_->borrows_; }
    const T& operator*() const noexcept { return r_->value_; }
    const T* operator->() const noexcept { return &r_->value_; }

   private:
    const ErcRegister* r_;
  };
  class Write {
   public:
    explicit Write(const ErcRegister& r) : r_(&r) {
      if (r.borrows_ != 0) fault("written while borrowed");
      r.borrows_ = -1;
    }
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    ~Write() { r_->borrows_ = 0; }
    T& operator*() const noexcept { return r_->value_; }
    T* operator->() const noexcept { return &r_->value_; }

   private:
    const ErcRegister* r_;
  };

  ErcRegister() = default;
  // A copy starts with no borrow out.
  ErcRegister(const ErcRegister& other) : value_(*other.read()) {}
  ErcRegister& operator=(const ErcRegister&) = delete;

  Read read() const { return Read(*this); }
  Write write() const { return Write(*this); }
  // The whole value out; an empty one stays behind.
  T take() const { return std::exchange(*write(), T{}); }
  void clear() const { *write() = T{}; }

 private:
  [[noreturn]] static void fault(const char* what) {
    std::fprintf(stderr, "internal fault: rule check register %s\n", what);
    std::abort();
  }
  mutable T value_{};
  mutable long borrows_ = 0;  // readers out, or -1 for the writer
};

// (block index, port index) -> the (component, pin) pairs that leave the block
// through that open port, in the order recorded, each once.
using OpenPortRecord =
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::pair<std::size_t, std::size_t>>>;

struct TvsProfile;  // erc/tvs.hpp
struct ErcIndex;    // erc/index.hpp
struct NetExtreme;  // erc/levels.hpp
struct PinLevels;   // erc/levels.hpp

// Where a part's rating was found (ratings family).
enum class RatingSource : std::uint8_t { Value, BoughtPart, Datasheet };

// The design's top-level part and block ids, which an id a fix makes must
// not take: a set of them, or a list of them in byte order (a build's own,
// viewing the design's texts).
class TakenIds {
 public:
  TakenIds(const std::set<std::string>& ids) noexcept : set_(&ids) {}  // NOLINT: stands for the set
  explicit TakenIds(std::span<const std::string_view> sorted) noexcept : sorted_(sorted) {}
  bool contains(const std::string& id) const;

 private:
  const std::set<std::string>* set_ = nullptr;
  std::span<const std::string_view> sorted_;
};

struct ErcContext {
  const Expansion& expansion;
  const Netlist& netlist;
  const PowerAnalysis& power;
  const std::vector<MuxAssignment>& assignments;
  const std::vector<kv_model::Part>& parts;
  const std::vector<ComponentSourcing>& sourcing;
  TakenIds ids;
  // One per component, in component order.
  std::vector<BomChoice> bom_choices = {};
  // Registers: empty when the context is built, emptied again by run_erc.
  // Global pin indexes some family has reported already.
  ErcRegister<std::set<std::size_t>> reported_pins = {};
  ErcRegister<OpenPortRecord> open_ports = {};
  // Nets whose logic levels some family has reported already.
  ErcRegister<std::set<std::size_t>> logic_level_nets = {};
  // The shared tables, made on first use (erc/index.hpp); copies share them.
  mutable std::shared_ptr<ErcIndex> index_ = {};

  // The tables are made by the first call; every later one is a pointer read,
  // so it stays inline: the families ask thousands of times a run.
  const ErcIndex& index() const {
    if (index_) return *index_;
    return make_index();
  }
  const ErcIndex& make_index() const;
  // The position of the first interface-use record of the owner's interface,
  // or the record count when there is none.
  std::size_t first_interface_use(std::string_view owner, std::string_view interface) const;
  // io_supply_voltage, the component's part read once per context.
  std::optional<double> io_supply(std::size_t component, std::size_t pin) const;
  // named_pin_voltage of the component. A part's entries name the same
  // supply pin many times, so the answer to the first name asked of a
  // component is kept for the context's life, beside its name.
  std::optional<double> named_voltage(std::size_t component, std::string_view name) const;
  // The component's absolute-maximum entries per pin, one table per part
  // and package.
  const PinLimits& pin_limits(std::size_t component) const;
  // collect_two_pin_links of the net, listed once per context.
  const std::vector<TwoPinLink>& two_pin_links(std::size_t net) const;

  // How pins and nets are named in messages and changes.
  // "block.PORT" for a pin that only a top-level block's port joins to
  // anything, else the component's pin reference.
  std::string pin_name(std::size_t component, std::size_t pin) const;
  // A net's name, or its first member's pin reference when the netlist made
  // the name up.
  std::string net_subject(std::size_t net) const;
  // The pin text a change writes to reach the net: the first pin of its
  // named design entry as written, else the pin name of the first fitted
  // member the build did not choose by pin multiplexing.
  std::optional<std::string> net_label(std::size_t net) const;
  // The ground net "GND", else the ground net with the most members.
  std::optional<std::size_t> ground_net() const;
  // Not ground and a rail above 0 V, or any net holding a fitted non-ground
  // power-in pin.
  bool net_carries_supply(std::size_t net) const;
  bool pin_reaches_other_part(std::size_t component, std::size_t pin) const;
  bool is_transistor(std::size_t component) const;
  bool pin_reported(std::size_t component, std::size_t pin) const;
  void mark_pin_reported(std::size_t component, std::size_t pin) const;

  // Fix builders: change records and their members, members in the order
  // they are inserted.
  // A fresh top-level id from a base text; ids taken by the design never
  // come back, but two fixes of one run may propose the same id.
  std::string unique_part_name(std::string_view base) const;
  // One "parts" entry setting a member of the component's part.
  kv_json::Object part_change(std::size_t component, std::string_view key,
                              kv_json::Value value) const;
  // A whole change record adding a two-pin part, pin 1 to the first end.
  kv_json::Object two_pin_part_change(std::string_view base, std::string_view part,
                                      std::string_view value, std::string_view first,
                                      std::string_view second) const;
  std::optional<kv_json::Object> named_net_pin_change(std::size_t net, std::string_view pin) const;
  std::optional<kv_json::Object> connect_pins_change(std::size_t net,
                                                     std::span<const std::string> pins) const;
  std::optional<kv_json::Object> connect_pin_change(std::size_t net, std::string_view pin) const;
  // The change record with a "pinmux" entry for every interface whose chosen
  // pin it connects to, so a later build cannot move that pin away.
  kv_json::Object pin_down_chosen_pins(kv_json::Object changes) const;

  // Not ground, and a supply source with a voltage above 0 V, a positive
  // name voltage, a power port, or a fitted non-ground power-in pin.
  bool net_is_supply(std::size_t net) const;
  // Not ground, any supply source, and a voltage above 0 V.
  bool supplied_rail(std::size_t net) const;

  // TVS recognition (erc/tvs.hpp): the rated stand-off in volts, and one
  // profile per suppressor the component holds; each read once per context.
  std::optional<double> is_rated_tvs(std::size_t component) const;
  const std::vector<TvsProfile>& tvs_profiles(std::size_t component) const;
  // Voltage phrases and pin levels (erc/levels.hpp): a net's range ends with
  // the words naming their source, what feeds a net (" from `u1.OUT`" or
  // empty), and a pin's logic levels at the supply it sees.
  std::optional<NetExtreme> net_lowest(std::size_t net) const;
  std::optional<NetExtreme> net_highest(std::size_t net) const;
  std::string supply_phrase(std::size_t net) const;
  std::optional<PinLevels> pin_levels(std::size_t component, std::size_t pin) const;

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

  const std::vector<CapacitorLink>& ground_capacitors(std::size_t net) const;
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
  // Ratings family: a component's rating in volts or amperes and where it
  // was found: its value, the part the BOM buys for it, its datasheet.
  std::optional<std::pair<RatingSource, double>> part_rating(std::size_t component,
                                                             kv_model::Quantity unit) const;
  std::optional<double> pin_absolute_maximum(std::size_t component, std::size_t pin) const;

  // Shared queries

  // The port (block, port) of a top-level block, open outside, through which
  // the pin leaves its block; none for a part outside any block.
  std::optional<std::pair<std::size_t, std::size_t>> exporting_port(std::size_t component,
                                                                    std::size_t pin) const;
  // The net is fed through an open power port of a top-level block (with
  // `sink_only`, a port of role "sink"), directly, across two-pin parts or a
  // discrete part's drain-source path, or along supply links; never through
  // ground.
  bool fed_from_power_port(std::size_t net, bool sink_only) const;
  // Whether the pin leaves its block through an open port of a top-level
  // block; if so, notes it once under that port in the open-port record.
  bool record_port_pin(std::size_t component, std::size_t pin) const;
  std::vector<ResistorLink> pull_downs(std::size_t net) const;
  // Resistors to a supply, or to a net fed through an open supply-input port.
  std::vector<ResistorLink> pull_ups_or_ports(std::size_t net) const;
  std::vector<ResistorLink> bias_resistors(std::size_t net, bool to_ground) const;
  std::optional<ErcInterface> interface_use(std::size_t component, std::size_t interface) const;
  // interface_use's record written into `out`, a record made empty: false,
  // with `out` untouched, where interface_use gives none. The interface list
  // is built this way in place, each record moved never.
  bool write_interface_use(std::size_t component, std::size_t interface, ErcInterface& out) const;
  // "`{pin label}` ({electrical type})".
  std::string pin_with_type(std::size_t component, std::size_t pin) const;
  // An input pin no family has reported yet.
  bool is_unreported_input(std::size_t component, std::size_t pin) const;
  // A fitted part (with `active_only`, of an active category) has a power
  // input on the net not named as ground.
  bool net_powers_part(std::size_t net, bool active_only) const;
  // Not ground, not a rail above 0 V, and no power input on it.
  bool is_signal_net(std::size_t net) const;
  // Whether a fitted protection part or rated TVS sits on the net.
  bool net_clamped(std::size_t net) const;
  // A bus net outside the reach on which no fitted protection part or rated
  // TVS sits (a net without members included).
  bool is_unprotected_bus_net(const std::set<std::size_t>& bus_nets,
                              const std::set<std::size_t>& reached, std::size_t net) const;
  // The net, then every net fed through a series part from one already
  // listed, each once, in the order found.
  std::vector<std::size_t> downstream_nets(std::size_t net) const;
  // The far end of the first supply link whose source lies elsewhere than in
  // the component's own block (or a block around it).
  std::optional<std::size_t> feeding_net(std::size_t net, std::size_t component) const;
  bool supplied_elsewhere(std::size_t net, std::size_t component) const;
  // A "usb2" interface, or a pin named exactly "VBUS".
  bool is_usb_part(std::size_t component) const;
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
