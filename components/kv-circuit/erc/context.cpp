#include "kv-circuit/erc/context.hpp"

#include <cmath>
#include <limits>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/text.hpp"

namespace kv_circuit {

namespace {

using kv_library::ElectricalType;
using kv_model::Quantity;

bool two_pin_package(const ExpandedPart& c) {
  return c.package && c.package->pins.size() == 2;
}

bool is_resistor(const ExpandedPart& c) {
  return c.is_series_resistor();
}

bool is_capacitor(const ExpandedPart& c) {
  return c.parsed && c.parsed->quantity == Quantity::Capacitance && two_pin_package(c);
}

bool is_inductor(const ExpandedPart& c) {
  if (kv_model::ValueKind::from_name(c.part).value() == kv_model::ValueKind::Inductor) return true;
  return c.library_part && c.library_part->part.reference == "L" && two_pin_package(c);
}

bool is_led(const ExpandedPart& c) {
  return c.library_part && c.library_part->part.category == kv_library::Category::led;
}

std::optional<double> resistance_of(const ExpandedPart& c) {
  if (c.parsed && c.parsed->quantity == Quantity::Resistance) return c.parsed->value;
  return std::nullopt;
}

std::optional<double> voltage_rating(const kv_model::ParsedValue& v) {
  for (const kv_model::Rating& r : v.ratings) {
    if (r.quantity == Quantity::Voltage) return r.value;
  }
  return std::nullopt;
}

}  // namespace

std::vector<TwoPinLink> collect_two_pin_links(const Expansion& ex, const Netlist& netlist,
                                              std::size_t net) {
  return collect_two_pin_links(ex, netlist, netlist.nets[net].members);
}

bool ErcContext::net_is_supply(std::size_t net) const {
  if (power.ground[net]) return false;
  if (power.supply[net].present() && power.voltage[net] && *power.voltage[net] > 0) return true;
  if (power.name_voltage[net] && *power.name_voltage[net] > 0) return true;
  const NetRecord& rec = netlist.nets[net];
  for (const auto& [inst, port] : rec.ports) {
    const auto& p = *expansion.instances[inst].ports[port].port;
    if (p.interface && *p.interface == "power") return true;
  }
  for (const auto& [c, pin] : rec.members) {
    const ExpandedPart& comp = expansion.components[c];
    if (!comp.fitted() || !comp.package) continue;
    const kv_library::Pin& p = comp.package->pins[pin];
    if (p.type == ElectricalType::power_in && !is_ground_name(p.name)) return true;
  }
  return false;
}

bool ErcContext::supplied_rail(std::size_t net) const {
  return !power.ground[net] && power.supply[net].present() && power.voltage[net] &&
         *power.voltage[net] > 0;
}

std::vector<ResistorLink> ErcContext::resistors_to(
    std::size_t net, const std::function<bool(std::size_t)>& test) const {
  // The links as two_pin_links gives them, read in place unless listed:
  // the nets asked here are mostly signals no other family asks for, each
  // of a few members, where making and keeping the list cost more than
  // reading it off the members.
  std::vector<ResistorLink> out;
  each_two_pin_link(*this, net, [&](std::size_t part, const std::optional<std::size_t>& other) {
    const ExpandedPart& c = expansion.components[part];
    if (!is_resistor(c) || !other || *other == net || !test(*other)) return;
    out.push_back({resistance_of(c), part, *other});
  });
  return out;
}

std::vector<ResistorLink> ErcContext::resistors_to_nets(std::size_t net) const {
  return resistors_to(net, [](std::size_t) { return true; });
}

std::vector<ResistorLink> ErcContext::pull_ups(std::size_t net) const {
  return resistors_to(net, [&](std::size_t n) { return net_is_supply(n); });
}

std::vector<ResistorLink> ErcContext::pull_resistors(std::size_t net, bool ground) const {
  return resistors_to(net, [&](std::size_t n) {
    return ground ? static_cast<bool>(power.ground[n]) : net_is_supply(n);
  });
}

std::vector<ResistorLink> ErcContext::marked_resistors(std::size_t net,
                                                       const std::vector<bool>& marks) const {
  return resistors_to(net, [&](std::size_t n) { return n < marks.size() && marks[n]; });
}

std::vector<ResistorLink> ErcContext::signal_resistors(std::size_t net) const {
  return resistors_to(net, [&](std::size_t n) { return !power.ground[n] && !supplied_rail(n); });
}

std::vector<ResistorLink> ErcContext::rail_feed_resistors(std::size_t net) const {
  return resistors_to(net, [&](std::size_t n) { return supplied_rail(n); });
}

std::vector<ResistorLink> ErcContext::resistors_where(
    std::size_t net, const std::function<bool(std::size_t)>& test) const {
  return resistors_to(net, test);
}

const std::vector<CapacitorLink>& ErcContext::ground_capacitors(std::size_t net) const {
  const ErcIndex& made = index();
  return made.ground_caps.at(net).get([&] {
    if (const std::vector<TwoPinLink>* links = made.links.peek(net)) {
      return kv_circuit::ground_capacitors(expansion, power, *links);
    }
    // The net's links read off its members in place, as two_pin_links would
    // list them, in the same order: most nets asked here are rails whose
    // links no other family asks for, and listing them first cost as much
    // as picking the capacitors out.
    std::vector<CapacitorLink> out;
    std::size_t have = 0;
    read_ground_capacitors(*this, net, 0, out, {0, 0, std::numeric_limits<std::size_t>::max()},
                           have);
    return out;
  });
}

std::size_t read_ground_capacitors(const ErcContext& ctx, std::size_t net, std::size_t from,
                                   std::vector<CapacitorLink>& out, const CapacitorsWanted& wanted,
                                   std::size_t& have) {
  // The list is sized once, at its first capacitor, to the members still to
  // come.
  const TwoPinEnds ends(ctx);
  const auto& members = ctx.netlist.nets[net].members;
  for (std::size_t k = from, end = members.size(); k < end; ++k) {
    const auto [c, pin] = members[k];
    std::optional<std::size_t> other;
    if (!ends.link(c, pin, other)) continue;
    // A link is marked two-pin, so the part is a component on a package
    // of two pins: its record is read without asking either again.
    const auto farads = two_pin_ground_capacitance(ctx.expansion.components[c], ctx.power, other);
    if (!farads) continue;
    if (out.empty()) out.reserve(end - k);
    out.push_back({c, *farads});
    if (*farads >= wanted.least && *farads <= wanted.most && ++have == wanted.count) return k + 1;
  }
  return members.size();
}

std::vector<CapacitorLink> ErcContext::capacitors_between(std::size_t a, std::size_t b) const {
  std::vector<CapacitorLink> out;
  for (const TwoPinLink& l : two_pin_links(a)) {
    const ExpandedPart& c = expansion.components[l.part];
    if (!is_capacitor(c) || l.other != b) continue;
    out.push_back({l.part, c.parsed->value});
  }
  return out;
}

std::vector<ResistorLink> ErcContext::resistors_not_to(std::size_t net,
                                                       std::size_t excluded) const {
  // Read in place, as resistors_to reads them.
  std::vector<ResistorLink> out;
  each_two_pin_link(*this, net, [&](std::size_t part, const std::optional<std::size_t>& other) {
    const ExpandedPart& c = expansion.components[part];
    if (!is_resistor(c) || other == excluded) return;
    out.push_back({resistance_of(c), part, other});
  });
  return out;
}

std::optional<std::size_t> ErcContext::first_inductor(std::size_t net) const {
  for (const TwoPinLink& l : two_pin_links(net)) {
    if (is_inductor(expansion.components[l.part])) return l.part;
  }
  return std::nullopt;
}

bool ErcContext::led_to_supply(std::size_t net) const {
  for (const TwoPinLink& l : two_pin_links(net)) {
    if (!is_led(expansion.components[l.part]) || !l.other) continue;
    if (net_is_supply(*l.other) || !pull_ups(*l.other).empty()) return true;
  }
  return false;
}

bool ErcContext::pulled_up_through_resistor(std::size_t net, std::size_t excluded) const {
  for (const TwoPinLink& l : two_pin_links(net)) {
    if (!is_resistor(expansion.components[l.part]) || !l.other || *l.other == excluded) continue;
    if (!pull_ups(*l.other).empty()) return true;
  }
  return false;
}

bool ErcContext::cathode_to_marked(std::size_t net, const std::vector<bool>& marks) const {
  for (const TwoPinLink& l : two_pin_links(net)) {
    if (!l.other || *l.other >= marks.size() || !marks[*l.other]) continue;
    const ExpandedPart& c = expansion.components[l.part];
    const auto pins = c.pins();
    if (pins[l.pin].name != "K") continue;
    for (const kv_library::Pin& p : pins) {
      if (p.name == "A") return true;
    }
  }
  return false;
}

bool ErcContext::rc_path_to(std::size_t net, std::size_t target) const {
  auto r_or_c = [&](const ExpandedPart& c) { return is_resistor(c) || is_capacitor(c); };
  for (const TwoPinLink& first : two_pin_links(net)) {
    const ExpandedPart& b = expansion.components[first.part];
    if (!first.other || !r_or_c(b)) continue;
    for (const TwoPinLink& second : two_pin_links(*first.other)) {
      if (second.part == first.part || second.other != target) continue;
      const ExpandedPart& d = expansion.components[second.part];
      if (r_or_c(d) && is_resistor(b) != is_resistor(d)) return true;
    }
  }
  return false;
}

bool ErcContext::series_element_to(std::size_t net, std::optional<std::size_t> target) const {
  for (const TwoPinLink& l : two_pin_links(net)) {
    if (!l.other || *l.other == net) continue;
    if (target ? *l.other != *target : !supplied_rail(*l.other)) continue;
    if (is_series_element(expansion.components[l.part])) return true;
  }
  return false;
}

std::set<std::size_t> ErcContext::connected_rails(std::span<const std::size_t> nets) const {
  std::set<std::size_t> seen(nets.begin(), nets.end());
  std::vector<std::size_t> stack(nets.begin(), nets.end());
  auto follow = [&](const SupplyLink& l, std::size_t n) {
    std::optional<std::size_t> far;
    if (l.a == n) {
      far = l.b;
    } else if (l.b == n && l.kind != LinkKind::diode) {
      far = l.a;
    }
    if (!far || power.ground[*far] || power.switching[*far] ||
        power.supply[*far].kind == SupplySource::Kind::regulator) {
      return;
    }
    if (seen.insert(*far).second) stack.push_back(*far);
  };
  // Each net's own links rather than every link for every net reached. The
  // set of nets reached does not depend on the order they are found in.
  while (!stack.empty()) {
    const std::size_t n = stack.back();
    stack.pop_back();
    for (const std::size_t link : net_supply_links(*this, n)) follow(power.links[link], n);
  }
  return seen;
}

std::vector<std::size_t> ErcContext::powered_components(
    std::span<const std::size_t> components) const {
  std::vector<std::size_t> out;
  for (std::size_t c : components) {
    const ExpandedPart& comp = expansion.components[c];
    if (!comp.package) continue;
    for (std::size_t pin = 0; pin < comp.package->pins.size(); ++pin) {
      const auto n = pin_net(expansion, netlist, c, pin);
      if (!n || power.ground[*n]) continue;
      bool other = false;
      for (const auto& [m, mp] : netlist.nets[*n].members) {
        if ((m != c || mp != pin) && expansion.components[m].fitted()) other = true;
      }
      if (!other) continue;
      bool powered = power.voltage[*n].has_value();
      if (!powered) {
        const std::size_t start[] = {*n};
        for (std::size_t r : connected_rails(start)) {
          if (power.voltage[r] && *power.voltage[r] > 0) powered = true;
        }
      }
      if (powered) {
        out.push_back(c);
        break;
      }
    }
  }
  return out;
}

bool is_series_element(const ExpandedPart& part) {
  const auto kind = kv_model::ValueKind::from_name(part.part).value();
  if (kind == kv_model::ValueKind::Inductor || kind == kv_model::ValueKind::Ferrite) return true;
  if (part.library_part) {
    const std::string& ref = part.library_part->part.reference;
    if (ref == "L" && two_pin_package(part)) return true;
    if (ref == "FB") return true;
  }
  if (part.is_series_resistor() && part.parsed && part.parsed->quantity == Quantity::Resistance) {
    return part.parsed->value > 0.5 && part.parsed->value <= 1000.0;
  }
  return false;
}

int capacitor_preference(const StockCapacitor& a, const StockCapacitor& b, double wanted) {
  const double va = a.value.value, vb = b.value.value;
  const bool a_ok = !(va < wanted - 1e-12), b_ok = !(vb < wanted - 1e-12);
  if (a_ok != b_ok) return a_ok ? -1 : 1;
  const double la = std::fabs(std::log(va / wanted)), lb = std::fabs(std::log(vb / wanted));
  if (std::isnan(la) || std::isnan(lb)) return 0;
  if (la != lb) return la < lb ? -1 : 1;
  auto rank = [](const StockCapacitor& c) {
    const auto jlc = c.entry && c.entry->jlc ? *c.entry->jlc : kv_library::JlcClass::extended;
    return static_cast<int>(jlc);
  };
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  const bool a_cap = a.part_id == "capacitor", b_cap = b.part_id == "capacitor";
  if (a_cap != b_cap) return a_cap ? -1 : 1;
  const double ra = voltage_rating(a.value).value_or(std::numeric_limits<double>::max());
  const double rb = voltage_rating(b.value).value_or(std::numeric_limits<double>::max());
  if (std::isnan(ra) || std::isnan(rb) || ra == rb) return 0;
  return ra < rb ? -1 : 1;
}

bool capacitor_candidate_fits(double wanted, double required_voltage, const StockCapacitor& c) {
  if (!c.entry || !c.entry->package) return false;
  const double v = c.value.value;
  if (!(v >= 0.47 * wanted && v <= 2.2 * wanted)) return false;
  const auto rating = voltage_rating(c.value);
  return rating && *rating + 1e-9 >= required_voltage;
}

const StockCapacitor* best_stock_capacitor(double wanted, double required_voltage,
                                           std::span<const StockCapacitor> candidates) {
  const StockCapacitor* best = nullptr;
  for (const StockCapacitor& c : candidates) {
    if (!capacitor_candidate_fits(wanted, required_voltage, c)) continue;
    if (!best || capacitor_preference(c, *best, wanted) < 0) best = &c;
  }
  return best;
}

const StockCapacitor* first_fitting_capacitor(double wanted, double required_voltage,
                                              std::span<const StockCapacitor> candidates) {
  for (const StockCapacitor& c : candidates) {
    if (capacitor_candidate_fits(wanted, required_voltage, c)) return &c;
  }
  return nullptr;
}

std::optional<std::pair<std::string, std::string>> first_pin_of_terminals(
    const Expansion& ex, std::span<const std::size_t> terminals) {
  for (std::size_t t : terminals) {
    const TerminalOwner& o = ex.terminals[t];
    if (o.kind != TerminalOwner::Kind::pin) continue;
    const ExpandedPart& c = ex.components[o.owner];
    return std::pair{c.path, c.pins()[o.member].number};
  }
  return std::nullopt;
}

}  // namespace kv_circuit
