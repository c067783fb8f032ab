#include "kv-circuit/power.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "kv-circuit/erc/order.hpp"
#include "kv-circuit/flatten.hpp"
#include "kv-circuit/text.hpp"
#include "kv-library/quantity.hpp"

namespace kv_circuit {

namespace {

using kv_library::ElectricalType;
using kv_library::PowerKind;
using kv_library::PowerSpec;
using kv_library::Range;

std::optional<double> finite(std::optional<double> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

// is_resistance with the part's value kind already read.
bool is_resistance_of(const ExpandedPart& c, kv_model::ValueKind::Value kind) {
  if (!c.fitted() || !c.parsed || c.parsed->quantity != kv_model::Quantity::Resistance) {
    return false;
  }
  if (kind == kv_model::ValueKind::Resistor) return true;
  return c.library_part->part.category == kv_library::Category::passive && c.package &&
         c.package->pins.size() == 2;
}

bool is_resistance(const ExpandedPart& c) {
  if (!c.fitted() || !c.parsed || c.parsed->quantity != kv_model::Quantity::Resistance) {
    return false;
  }
  return is_resistance_of(c, kv_model::ValueKind::from_name(c.part).value());
}

bool port_is(const kv_library::Port& p, std::string_view interface, std::string_view role) {
  return p.interface && *p.interface == interface && (role.empty() || (p.role && *p.role == role));
}

bool ground_like(const Expansion& ex, const NetRecord& net) {
  if (is_ground_name(net.name)) return true;
  for (const auto& [inst, port] : net.ports) {
    if (port_is(*ex.instances[inst].ports[port].port, "ground", "")) return true;
  }
  for (const auto& [c, pin] : net.members) {
    const ExpandedPart& comp = ex.components[c];
    if (!comp.package) continue;
    const kv_library::Pin& p = comp.package->pins[pin];
    if (p.type == ElectricalType::power_in && is_ground_name(p.name)) return true;
  }
  return false;
}

// Whether f holds for a pin the text names, asked in package order until one
// does: the pins of pins_named without listing them.
template <class F>
bool any_pin_named(const ExpandedPart& c, std::string_view name, F f) {
  if (const PackagePinIndex* index = c.index()) {
    for (const std::size_t k : index->named(name)) {
      if (f(k)) return true;
    }
    return false;
  }
  for (const std::size_t k : c.pins_named(name)) {
    if (f(k)) return true;
  }
  return false;
}

// The first package pin, in the order of the names and then of the pins each
// names, that lies on a net.
std::optional<std::pair<std::size_t, std::size_t>> first_pin_on_net(
    const Expansion& ex, const Netlist& netlist, std::size_t component,
    const std::vector<std::string>& names) {
  const ExpandedPart& c = ex.components[component];
  std::optional<std::pair<std::size_t, std::size_t>> found;
  for (const std::string& name : names) {
    const bool hit = any_pin_named(c, name, [&](std::size_t k) {
      if (auto n = pin_net(ex, netlist, component, k)) found = std::pair{k, *n};
      return found.has_value();
    });
    if (hit) return found;
  }
  return std::nullopt;
}

bool entry_names_pin(const ExpandedPart& c, const PowerSpec& e, std::size_t pin) {
  for (const std::string& name : e.pins) {
    if (c.pin_is_named(pin, name)) return true;
  }
  return false;
}

bool mentions(const ExpandedPart& c, std::string_view word) {
  if (c.part.find(word) != std::string::npos) return true;
  if (!c.library_part) return false;
  std::string name = c.library_part->part.name;
  for (char& ch : name) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (name.find(word) != std::string::npos) return true;
  for (const std::string& k : c.library_part->part.keywords) {
    if (k.size() == word.size() && std::equal(k.begin(), k.end(), word.begin(), [](char x, char y) {
          auto low = [](char ch) {
            return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
          };
          return low(x) == low(y);
        })) {
      return true;
    }
  }
  return false;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](char ch) {
      return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

std::optional<std::size_t> first_pin_exact(const ExpandedPart& c, std::string_view name) {
  const auto pins = c.pins();
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (pins[i].name == name) return i;
  }
  return std::nullopt;
}

// Amperes of an entry's current: (normal, peak, typical), or none.
struct Draw {
  double amps = 0;
  double peak = 0;
  double typical = 0;
};
std::optional<Draw> entry_draw(const PowerSpec& e) {
  if (!e.current || (!e.current->typ && !e.current->max)) return std::nullopt;
  const Range& r = *e.current;
  Draw d;
  d.amps = r.typ ? *r.typ : *r.max;
  d.peak = r.max ? (r.typ ? std::max(*r.max, *r.typ) : *r.max) : *r.typ;
  d.typical = r.typ.value_or(0.0);
  return d;
}

bool feeds_power_input(const Expansion& ex, const NetRecord& net) {
  for (const auto& [c, pin] : net.members) {
    const ExpandedPart& comp = ex.components[c];
    if (!comp.fitted() || !comp.package) continue;
    const kv_library::Pin& p = comp.package->pins[pin];
    if (p.type == ElectricalType::power_in && !is_ground_name(p.name)) return true;
  }
  return false;
}

// Drop test current of a net: summed current max (else typ) of the input
// entries naming its power-in pins, each (component, entry) once.
std::optional<double> drop_test_current(const Expansion& ex, const NetRecord& net) {
  std::set<std::pair<std::size_t, std::size_t>> seen;
  double total = 0;
  bool any = false;
  for (const auto& [c, pin] : net.members) {
    const ExpandedPart& comp = ex.components[c];
    if (!comp.fitted() || !comp.package) continue;
    const kv_library::Pin& p = comp.package->pins[pin];
    if (p.type != ElectricalType::power_in || is_ground_name(p.name)) continue;
    const auto& entries = comp.library_part->part.power;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      if (entries[e].kind != PowerKind::input || !entry_names_pin(comp, entries[e], pin)) continue;
      if (!seen.insert({c, e}).second) continue;
      const auto& cur = entries[e].current;
      if (!cur || (!cur->max && !cur->typ)) continue;
      total += cur->max ? *cur->max : *cur->typ;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return total;
}

double reflect_factor(const RegulatorInfo& j) {
  if (j.linear || !j.vout || !j.vin || *j.vin <= 0) return 1.0;
  const double eta = j.efficiency && *j.efficiency > 0 ? *j.efficiency : 0.85;
  const double f = *j.vout / (*j.vin * eta);
  return std::isfinite(f) ? f : 1.0;
}

// One of 32 memo slots for a library item, picked by its address: a
// multiplicative hash, so items laid out at a regular stride spread.
std::size_t memo_slot(const void* item) {
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item));
  return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> 59);
}

bool limit_names_pin(const ExpandedPart& c, const kv_library::Limit& l, std::size_t pin) {
  for (const std::string& name : l.pins) {
    if (c.pin_is_named(pin, name)) return true;
  }
  return false;
}

// The entries of the part that name the pin, in entry order, each given to
// visit until it answers true.
template <class Visit>
void limits_naming_pin(const ExpandedPart& c, std::size_t pin, const PinLimits* table,
                       Visit visit) {
  const auto& limits = c.library_part->part.absolute_maximum;
  if (table) {
    for (const std::uint32_t i : table->limits(pin)) {
      if (visit(limits[i])) return;
    }
    return;
  }
  for (const kv_library::Limit& l : limits) {
    if (limit_names_pin(c, l, pin) && visit(l)) return;
  }
}

// `named(name)` answers named_pin_voltage of the component.
template <class Named>
std::optional<double> lowest_absolute_maximum(const Expansion& ex, std::size_t component,
                                              std::size_t pin, const PinLimits* table,
                                              const Named& named) {
  const ExpandedPart& c = ex.components[component];
  if (!c.library_part) return std::nullopt;
  std::optional<double> lowest;
  limits_naming_pin(c, pin, table, [&](const kv_library::Limit& l) {
    if (!l.max) return false;
    auto v = finite(l.max->resolve([&](std::string_view name) { return named(name); }));
    if (v && (!lowest || *v < *lowest)) lowest = v;
    return false;
  });
  return lowest;
}

std::optional<double> lowest_absolute_maximum(const PowerAnalysis& power, const Expansion& ex,
                                              const Netlist& netlist, std::size_t component,
                                              std::size_t pin, const PinLimits* table) {
  return lowest_absolute_maximum(ex, component, pin, table, [&](std::string_view name) {
    return named_pin_voltage(power, ex, netlist, component, name);
  });
}

// The relative pins of the part's absolute maxima that name the pin, in the
// order io_supply_of asks them: an entry's bound's pin, or each pin of its
// list of bounds; each given to visit until it answers true.
template <class Visit>
void relative_names(const ExpandedPart& c, std::size_t pin, const PinLimits* table, Visit visit) {
  limits_naming_pin(c, pin, table, [&](const kv_library::Limit& l) {
    if (!l.max) return false;
    if (const auto* r = std::get_if<kv_library::RelativeBound>(&l.max->form)) {
      return visit(r->pin);
    }
    if (const auto* list = std::get_if<std::vector<kv_library::LimitBound>>(&l.max->form)) {
      for (const auto& m : *list) {
        const auto* r = std::get_if<kv_library::RelativeBound>(&m.form);
        if (r && visit(r->pin)) return true;
      }
    }
    return false;
  });
}

// io_supply_of once no relative pin of the pin has a voltage.
template <class Named>
std::optional<double> io_supply_rest(const ComponentSupply& cs, const Expansion& ex,
                                     std::size_t component, std::size_t pin, const PinLimits* table,
                                     const Named& named) {
  if (cs.io) return cs.io;
  if (!cs.single) return std::nullopt;
  const auto a = lowest_absolute_maximum(ex, component, pin, table, named);
  if (a && *a < *cs.single - 0.05) return std::nullopt;
  return cs.single;
}

template <class Named>
std::optional<double> io_supply_of(const ComponentSupply& cs, const Expansion& ex,
                                   std::size_t component, std::size_t pin, const PinLimits* table,
                                   const Named& named) {
  const ExpandedPart& c = ex.components[component];
  if (!c.library_part) return std::nullopt;
  // The first relative pin with a voltage gives the supply.
  std::optional<double> found;
  relative_names(c, pin, table, [&](const std::string& name) {
    found = named(name);
    return found.has_value();
  });
  if (found) return found;
  return io_supply_rest(cs, ex, component, pin, table, named);
}

std::optional<double> io_supply_of(const ComponentSupply& cs, const PowerAnalysis& power,
                                   const Expansion& ex, const Netlist& netlist,
                                   std::size_t component, std::size_t pin, const PinLimits* table) {
  return io_supply_of(cs, ex, component, pin, table, [&](std::string_view name) {
    return named_pin_voltage(power, ex, netlist, component, name);
  });
}

struct Analyzer {
  Analyzer(const Expansion& e, const Netlist& n) : ex(e), nl(n), net_count(n.nets.size()) {}
  const Expansion& ex;
  const Netlist& nl;
  // The netlist's size, read once: the loops over nets would divide by a
  // record's size at every step.
  const std::size_t net_count;
  PowerAnalysis p;
  // Each regulator output's claim on its net's voltage, in the order the
  // outputs are read, then by net (stably) once all are in.
  struct Claim {
    std::size_t net = 0;
    std::size_t component = 0;
    double volts = 0;
  };
  std::vector<Claim> claims;
  bool claimed(std::size_t n) const {
    const auto at = std::lower_bound(claims.begin(), claims.end(), n,
                                     [](const Claim& x, std::size_t k) { return x.net < k; });
    return at != claims.end() && at->net == n;
  }
  // Every output power entry of a fitted component, in component and entry
  // order, with its output_voltage: the limits and the regulators read the
  // same entries again.
  struct Output {
    std::size_t component = 0;
    std::size_t entry = 0;
    std::optional<OutputVoltage> voltage;
  };
  std::vector<Output> outputs;
  // The fitted connectors, in component order.
  std::vector<std::size_t> connector_parts;
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> deferred;
  // Per net, whether it feeds a power input (feeds_power_input), asked only
  // of the nets a resistor link reaches: 0 not yet asked, 1 no, 2 yes.
  std::vector<std::uint8_t> feeds;
  bool feeds_input(std::size_t n) {
    if (feeds[n] == 0) feeds[n] = feeds_power_input(ex, nl.nets[n]) ? 2 : 1;
    return feeds[n] == 2;
  }
  // The links touching each net, in list order: net n's are
  // link_items[link_first[n]] to link_items[link_first[n + 1]].
  std::vector<std::uint32_t> link_first;
  std::vector<std::uint32_t> link_items;
  std::span<const std::uint32_t> links_at(std::size_t n) const {
    return {link_items.data() + link_first[n], link_items.data() + link_first[n + 1]};
  }

  std::size_t nets() const { return net_count; }
  bool unfed(std::size_t n) const {
    return p.supply[n].kind == SupplySource::Kind::none ||
           p.supply[n].kind == SupplySource::Kind::named;
  }

  // Whether a pin of the type can drive a net's level.
  static bool drives(ElectricalType type) {
    constexpr auto bit = [](ElectricalType e) { return 1u << static_cast<unsigned>(e); };
    constexpr unsigned driving = bit(ElectricalType::output) | bit(ElectricalType::bidirectional) |
                                 bit(ElectricalType::tri_state) | bit(ElectricalType::power_out) |
                                 bit(ElectricalType::open_emitter);
    const auto t = static_cast<unsigned>(type);
    return t < 32 && ((driving >> t) & 1u);
  }

  // What a package's pins are, as the walks ask it: its first power output
  // pin (or its pin count), and whether any pin drives. Most packages have
  // neither, and a build's parts share few packages: the answer is kept for
  // the last package read in one of a few slots its address picks.
  struct PackageMemo {
    const kv_library::Resolved* package = nullptr;
    std::size_t first_power_out = 0;
    bool drives = false;
  };
  std::array<PackageMemo, 32> packages{};
  const PackageMemo& package_pins(const kv_library::Resolved* package) {
    PackageMemo& memo = packages[memo_slot(package)];
    if (memo.package != package) {
      const auto& pins = package->pins;
      std::size_t k = 0;
      while (k < pins.size() && pins[k].type != ElectricalType::power_out) ++k;
      memo = {package, k, std::any_of(pins.begin(), pins.end(), [](const kv_library::Pin& pin) {
                return drives(pin.type);
              })};
    }
    return memo;
  }
  // Per component, whether it is fitted with a package that has a driving
  // pin: the levels ask it of every member of a net.
  std::vector<std::uint8_t> may_drive;

  // One walk over the components: what each output drives, the
  // connectors, and the links each part makes.
  void survey() {
    const std::size_t C = ex.components.size();
    may_drive.assign(C, 0);
    std::vector<std::size_t> covered;
    for (std::size_t c = 0; c < C; ++c) {
      const ExpandedPart& comp = ex.components[c];
      if (!comp.fitted()) continue;
      const kv_library::Part& lp = comp.library_part->part;
      covered.clear();
      // The component's own claims are the list's tail.
      const std::size_t own_claims = claims.size();
      for (std::size_t e = 0; e < lp.power.size(); ++e) {
        const PowerSpec& entry = lp.power[e];
        if (entry.kind != PowerKind::output) continue;
        for (const std::string& name : entry.pins) {
          any_pin_named(comp, name, [&](std::size_t k) {
            covered.push_back(k);
            if (entry.topology) {
              if (auto n = pin_net(ex, nl, c, k)) p.switching[*n] = true;
            }
            return false;
          });
        }
        const Output& out = outputs.emplace_back(Output{c, e, output_voltage(ex, nl, c, entry)});
        const auto& o = out.voltage;
        if (!o) continue;
        if (!p.supply[o->net].present()) {
          p.supply[o->net] = {SupplySource::Kind::regulator, c, o->pin};
        }
        if (o->voltage && std::none_of(claims.begin() + own_claims, claims.end(),
                                       [&](const Claim& x) { return x.net == o->net; })) {
          claims.push_back({o->net, c, *o->voltage});
        }
      }
      std::sort(covered.begin(), covered.end());
      const auto pins = comp.pins();
      std::size_t first_out = 0;
      if (comp.package) {
        const PackageMemo& facts = package_pins(comp.package);
        first_out = facts.first_power_out;
        may_drive[c] = facts.drives;
      }
      for (std::size_t k = first_out; k < pins.size(); ++k) {
        if (pins[k].type != ElectricalType::power_out ||
            std::binary_search(covered.begin(), covered.end(), k)) {
          continue;
        }
        auto n = pin_net(ex, nl, c, k);
        if (n && !p.supply[*n].present()) p.supply[*n] = {SupplySource::Kind::regulator, c, k};
      }
      if (lp.category == kv_library::Category::connector) connector_parts.push_back(c);
      add_links(c, comp);
    }
    std::stable_sort(claims.begin(), claims.end(),
                     [](const Claim& x, const Claim& y) { return x.net < y.net; });
  }

  void ports() {
    for (std::size_t b = 0; b < ex.instances.size(); ++b) {
      const auto& inst = ex.instances[b];
      for (std::size_t q = 0; q < inst.ports.size(); ++q) {
        const InstancePort& ip = inst.ports[q];
        if (!ip.terminal || !port_is(*ip.port, "power", "source")) continue;
        const auto n = nl.terminal_net[*ip.terminal];
        if (!n) continue;
        const auto& v = ip.port->voltage;
        if (!v || (!v->typ && (v->min || v->max))) {
          deferred.emplace_back(*n, b, q);
          continue;
        }
        if (!p.supply[*n].present()) p.supply[*n] = {SupplySource::Kind::port, b, q};
        if (!claimed(*n) && v->typ) p.voltage[*n] = finite(v->typ);
      }
    }
  }

  void choose_candidates() {
    for (std::size_t i = 0, j = 0; i < claims.size(); i = j) {
      const std::size_t n = claims[i].net;
      while (j < claims.size() && claims[j].net == n) ++j;
      std::vector<double> volts;
      for (std::size_t k = i; k < j; ++k) volts.push_back(claims[k].volts);
      order_claimed_voltages(volts);
      std::vector<double> kept;
      for (double v : volts) {
        if (!std::isfinite(v)) continue;
        if (kept.empty() || v - kept.back() >= 0.05) kept.push_back(v);
      }
      if (kept.empty()) continue;
      p.voltage[n] = kept.front();
      if (kept.size() >= 2) {
        RailConflict& conflict = p.conflicts.emplace_back(RailConflict{n, {}});
        for (std::size_t k = i; k < j; ++k) {
          conflict.candidates.emplace_back(claims[k].component, claims[k].volts);
        }
      }
    }
  }

  void connectors() {
    for (const std::size_t c : connector_parts) {
      const ExpandedPart& comp = ex.components[c];
      for (std::size_t k = 0; k < comp.pins().size(); ++k) {
        auto n = pin_net(ex, nl, c, k);
        if (n && !p.supply[*n].present()) p.supply[*n] = {SupplySource::Kind::connector, c, k};
      }
    }
  }

  // The ground flags again, a byte each: the later stages read them per
  // net and per link, and a byte is one load where a packed bit is several.
  std::vector<std::uint8_t> ground;

  void find_ground() {
    ground.assign(nets(), 0);
    for (std::size_t n = 0; n < nets(); ++n) {
      const NetRecord& net = nl.nets[n];
      const auto kind = p.supply[n].kind;
      if ((p.voltage[n] && *p.voltage[n] != 0) || kind == SupplySource::Kind::regulator ||
          kind == SupplySource::Kind::port) {
        continue;
      }
      bool g = is_ground_name(net.name);
      for (const auto& [inst, port] : net.ports) {
        g = g || port_is(*ex.instances[inst].ports[port].port, "ground", "");
      }
      if (!g && !p.name_voltage[n]) {
        for (const auto& [c, pin] : net.members) {
          const ExpandedPart& comp = ex.components[c];
          if (!comp.package) continue;
          const kv_library::Pin& pn = comp.package->pins[pin];
          if (pn.type == ElectricalType::power_in && is_ground_name(pn.name)) {
            g = true;
            break;
          }
        }
      }
      // The flags start clear: only a ground net is written.
      if (g) {
        p.ground[n] = true;
        ground[n] = 1;
      }
    }
  }

  void link(LinkKind kind, std::size_t c, std::optional<std::size_t> a,
            std::optional<std::size_t> b, std::optional<double> drop = std::nullopt) {
    if (!a || !b || *a == *b) return;
    p.links.push_back({kind, drop, c, *a, *b});
  }

  // The components that are a resistance (is_resistance), as the links
  // found them, in component order; an unfitted one never is.
  std::vector<std::size_t> resistive;

  // ValueKind::from_name of a component's part id. A build's parts share
  // few ids, and a library part is named by few: the last id read for a
  // library part is kept with its kind, in one of a few slots its address
  // picks, and answers only for that same id.
  struct KindMemo {
    const kv_library::LibraryPart* part = nullptr;
    std::string_view id;
    kv_model::ValueKind::Value kind = kv_model::ValueKind::Other;
  };
  std::array<KindMemo, 32> kinds{};
  kv_model::ValueKind::Value value_kind(const ExpandedPart& comp) {
    KindMemo& memo = kinds[memo_slot(comp.library_part)];
    if (memo.part != comp.library_part || !TextWords::equal(memo.id, comp.part)) {
      memo = {comp.library_part, comp.part, kv_model::ValueKind::from_name(comp.part).value()};
    }
    return memo.kind;
  }

  // The links a fitted component makes.
  void add_links(std::size_t c, const ExpandedPart& comp) {
    {
      const kv_library::Part& lp = comp.library_part->part;
      const std::size_t npins = comp.pins().size();
      auto net_of = [&](std::optional<std::size_t> k) -> std::optional<std::size_t> {
        if (!k) return std::nullopt;
        return pin_net(ex, nl, c, *k);
      };
      const auto kind = value_kind(comp);
      const bool resistance = is_resistance_of(comp, kind);
      if (resistance) resistive.push_back(c);
      const double r = resistance ? comp.parsed->value : 0.0;
      // Series parts. The reference is asked as a view, which compares the
      // lengths before any byte; the pin count, cheaper still, goes first.
      const std::string_view ref = lp.reference;
      if (kind == kv_model::ValueKind::Inductor || kind == kv_model::ValueKind::Ferrite ||
          kind == kv_model::ValueKind::Fuse || (resistance && r <= 1.0) || ref == "JP" ||
          (npins == 2 && (ref == "L" || ref == "F" || ref == "FB"))) {
        for (std::size_t k = 0; k + 1 < npins; ++k) {
          link(LinkKind::direct, c, net_of(k), net_of(k + 1));
        }
        return;
      }
      // Switches.
      if (lp.category == kv_library::Category::switch_) {
        const auto pins = comp.pins();
        std::optional<std::size_t> com, no, nc;
        for (std::size_t k = 0; k < npins; ++k) {
          if (!com && ascii_iequals(pins[k].name, "com")) com = k;
          if (!no && ascii_iequals(pins[k].name, "no")) no = k;
          if (!nc && ascii_iequals(pins[k].name, "nc")) nc = k;
        }
        if (com) {
          link(LinkKind::direct, c, net_of(com), net_of(no));
          link(LinkKind::direct, c, net_of(com), net_of(nc));
        } else {
          std::optional<std::size_t> prev;
          for (std::size_t k = 0; k < npins; ++k) {
            const std::string& nm = pins[k].name;
            if (nm == "SH" || nm == "MP" || nm == "SHIELD") continue;
            if (prev) link(LinkKind::direct, c, net_of(prev), net_of(k));
            prev = k;
          }
        }
        return;
      }
      // Series resistors.
      if (resistance && comp.package && comp.package->pins.size() == 2 && r > 1.0 && r <= 1000.0) {
        const auto a = net_of(0), b = net_of(1);
        bool ok = r <= 100.0;
        if (!ok) {
          for (auto side : {a, b}) {
            if (!side || ok) continue;
            if (auto i = drop_test_current(ex, nl.nets[*side]); i && r * *i <= 0.25) ok = true;
          }
        }
        if (ok && a && b && *a != *b) {
          link(LinkKind::resistor, c, a, b);
          return;
        }
      }
      if (lp.category != kv_library::Category::discrete) return;
      // Transistors.
      const auto g = first_pin_exact(comp, "G"), d = first_pin_exact(comp, "D"),
                 s = first_pin_exact(comp, "S");
      if ((g && d && s) || npins == 3) {
        if (d && s && (mentions(comp, "p-channel") || mentions(comp, "pmos"))) {
          link(LinkKind::direct, c, net_of(d), net_of(s));
        } else if (auto e = first_pin_exact(comp, "E"), col = first_pin_exact(comp, "C");
                   e && col && mentions(comp, "pnp")) {
          link(LinkKind::direct, c, net_of(e), net_of(col));
        }
        return;
      }
      // Diodes.
      if (npins == 2 && !mentions(comp, "tvs") && !mentions(comp, "zener")) {
        link(LinkKind::diode, c, net_of(first_pin_exact(comp, "A")),
             net_of(first_pin_exact(comp, "K")), mentions(comp, "schottky") ? 0.3 : 0.7);
      }
    }
  }

  void propagate(std::deque<std::size_t>& queue, std::vector<bool>& queued) {
    while (!queue.empty()) {
      const std::size_t n = queue.front();
      queue.pop_front();
      for (const std::uint32_t li : links_at(n)) {
        const SupplyLink& l = p.links[li];
        std::optional<std::size_t> m;
        double drop = 0;
        switch (l.kind) {
          case LinkKind::direct:
            if (l.a == n)
              m = l.b;
            else if (l.b == n)
              m = l.a;
            break;
          case LinkKind::diode:
            if (l.a == n) {
              m = l.b;
              drop = l.drop.value_or(0.0);
            }
            break;
          case LinkKind::resistor:
            if (l.a == n && feeds_input(l.b))
              m = l.b;
            else if (l.b == n && feeds_input(l.a))
              m = l.a;
            break;
        }
        if (!m || !unfed(*m) || ground[*m] || p.switching[*m]) continue;
        p.supply[*m] = {SupplySource::Kind::through, n, l.component};
        if (p.voltage[n]) {
          p.voltage[*m] = finite(*p.voltage[n] - drop);
        } else if (p.name_voltage[n]) {
          p.voltage[*m] = finite(*p.name_voltage[n] - drop);
        } else {
          p.voltage[*m] = p.name_voltage[*m];
        }
        if (!queued[*m]) {
          queued[*m] = true;
          queue.push_back(*m);
        }
      }
    }
  }

  void propagation() {
    feeds.assign(nets(), 0);
    std::deque<std::size_t> queue;
    std::vector<bool> queued(nets(), false);
    for (std::size_t n = 0; n < nets(); ++n) {
      if (!unfed(n) && !ground[n]) {
        queue.push_back(n);
        queued[n] = true;
      }
    }
    propagate(queue, queued);
    queued.assign(nets(), false);
    for (const auto& [n, b, q] : deferred) {
      if (!unfed(n) || ground[n]) continue;
      p.supply[n] = {SupplySource::Kind::port, b, q};
      if (!queued[n]) {
        queued[n] = true;
        queue.push_back(n);
      }
    }
    propagate(queue, queued);
  }

  void final_voltages() {
    for (std::size_t n = 0; n < nets(); ++n) {
      if (ground[n]) {
        p.voltage[n] = 0.0;
      } else if (!p.voltage[n]) {
        p.voltage[n] = p.name_voltage[n];
      }
      if (!p.supply[n].present() && !ground[n] &&
          (p.name_voltage[n] || is_prefixed_supply_name(nl.nets[n].name))) {
        p.supply[n] = {SupplySource::Kind::named, 0, 0};
      }
    }
  }

  // One part on one package, as levels reads its drivers: the limits of
  // its pins and the pins of its I/O supply names.
  struct DriverTable {
    PinLimits limits;
    const PackagePinIndex* index = nullptr;
    IoSupplyPins io;
    // The pins each name a bound is relative to gives through the index,
    // found once: the same few names, the part's own strings, are asked of
    // every pin of the part, so they are known first by where they lie.
    struct Relative {
      std::string name;
      const char* text = nullptr;
      std::span<const std::size_t> pins;
    };
    std::vector<Relative> relative;
    // Per pin, the relative names io_supply_of asks of it, in its order, as
    // indices into relative: they depend on the part alone, so the walk of
    // the pin's limits is made once (made[pin]) for every component.
    std::vector<std::vector<std::uint32_t>> asks;
    std::vector<std::uint8_t> made;
  };
  struct Driver {
    ComponentSupply supply;
    DriverTable* table = nullptr;
    bool indexed = false;  // the component's index is the table's
    // The voltages of the table's first relative names on this component,
    // as they are found (bit i of known for answers[i]).
    std::uint8_t known = 0;
    std::array<std::optional<double>, 4> answers;
  };
  // named_pin_voltage of a driver, its names' pins read from its table.
  struct DriverPins {
    const Analyzer* analyzer;
    Driver* driver;
  };
  // The name's place in the table's relative names, added when new.
  static std::size_t relative_slot(DriverTable& table, std::string_view name) {
    auto& relative = table.relative;
    auto at = std::find_if(relative.begin(), relative.end(), [&](const auto& x) {
      return x.text == name.data() && x.name.size() == name.size();
    });
    if (at == relative.end()) {
      at = std::find_if(relative.begin(), relative.end(),
                        [&](const auto& x) { return x.name == name; });
    }
    if (at == relative.end()) {
      relative.push_back({std::string(name), name.data(), table.index->named(name)});
      at = relative.end() - 1;
    }
    return static_cast<std::size_t>(at - relative.begin());
  }
  static std::optional<double> driver_pin_voltage(const void* self, std::size_t component,
                                                  std::string_view name) {
    const auto& [a, d] = *static_cast<const DriverPins*>(self);
    return a->relative_voltage(*d, component, relative_slot(*d->table, name));
  }
  // named_pin_voltage of the table's relative name i on the driver's component.
  std::optional<double> relative_voltage(Driver& d, std::size_t component, std::size_t i) const {
    if (i < d.answers.size() && (d.known >> i) & 1u) return d.answers[i];
    std::optional<double> v;
    for (const std::size_t k : d.table->relative[i].pins) {
      const auto n = pin_net(ex, nl, component, k);
      if (n && p.voltage[*n]) {
        v = p.voltage[*n];
        break;
      }
    }
    if (i < d.answers.size()) {
      d.answers[i] = v;
      d.known = static_cast<std::uint8_t>(d.known | (1u << i));
    }
    return v;
  }

  void levels() {
    const std::size_t N = nets();
    const std::size_t C = ex.components.size();
    // Each net's drive is kept where its level goes: the passes below
    // change only the nets that resistors reach.
    std::vector<std::optional<double>>& level = p.levels;
    // A driver's limits are read through one table per part and package,
    // made when a component of both first drives a net; each driving
    // component's supply is read once, slot[c] - 1 in drivers.
    std::map<std::pair<const void*, const void*>, DriverTable> tables;
    std::vector<std::uint32_t> slot(C, 0);
    std::vector<Driver> drivers;
    for (std::size_t n = 0; n < N; ++n) {
      if (p.voltage[n]) {
        level[n] = p.voltage[n];
        continue;
      }
      for (const auto& [c, pin] : nl.nets[n].members) {
        // Most members are parts with no driving pin at all, settled by
        // their component alone; the rest by their pin's type.
        if (!may_drive[c]) continue;
        const ExpandedPart& comp = ex.components[c];
        if (!drives(comp.package->pins[pin].type)) continue;
        if (slot[c] == 0) {
          const auto [at, added] = tables.try_emplace(
              std::pair<const void*, const void*>(comp.library_part, comp.package));
          DriverTable& table = at->second;
          const PackagePinIndex* index = comp.index();
          if (added) {
            table.limits = pin_limits(comp);
            table.asks.resize(comp.pins().size());
            table.made.assign(comp.pins().size(), 0);
            table.index = index;
            if (index) table.io = io_supply_pins(*index);
          }
          const bool indexed = index && index == table.index;
          Driver& d = drivers.emplace_back();
          d.supply =
              indexed ? component_supply(p, ex, nl, c, table.io) : component_supply(p, ex, nl, c);
          d.table = &table;
          d.indexed = indexed;
          slot[c] = static_cast<std::uint32_t>(drivers.size());
        }
        Driver& d = drivers[slot[c] - 1];
        std::optional<double> v;
        if (d.indexed && pin < d.table->made.size()) {
          // io_supply_with, its relative names read from the table: the
          // first with a voltage gives the supply, else the rest of it.
          DriverTable& table = *d.table;
          if (!table.made[pin]) {
            relative_names(comp, pin, &table.limits, [&](const std::string& name) {
              table.asks[pin].push_back(static_cast<std::uint32_t>(relative_slot(table, name)));
              return false;
            });
            table.made[pin] = 1;
          }
          for (const std::uint32_t i : table.asks[pin]) {
            v = relative_voltage(d, c, i);
            if (v) break;
          }
          if (!v) {
            const DriverPins pins{this, &d};
            v = io_supply_rest(d.supply, ex, c, pin, &table.limits,
                               NamedPinVoltage{&driver_pin_voltage, &pins, c});
          }
        } else if (d.indexed) {
          const DriverPins pins{this, &d};
          v = io_supply_with(d.supply, ex, c, pin, d.table->limits,
                             NamedPinVoltage{&driver_pin_voltage, &pins, c});
        } else {
          v = io_supply_with(d.supply, p, ex, nl, c, pin, d.table->limits);
        }
        if (v && (!level[n] || *v > *level[n])) {
          level[n] = v;
        }
      }
    }
    struct R {
      std::size_t a, b;
      double r;
    };
    std::vector<R> rs;
    rs.reserve(resistive.size());
    for (const std::size_t c : resistive) {
      const ExpandedPart& comp = ex.components[c];
      const auto a = pin_net(ex, nl, c, 0), b = pin_net(ex, nl, c, 1);
      if (!a || !b || *a == *b) continue;
      const double r = comp.parsed->value <= 0.001 ? 0.001 : comp.parsed->value;
      rs.push_back({*a, *b, r});
    }
    // Only a net without a voltage that a resistor touches can move off its
    // drive. Those nets are numbered as the resistors reach them (local[n] - 1);
    // each one's resistors, in the order they were found, are one cut of a
    // single list: net j's are touching[first[j]] to touching[first[j + 1]].
    std::vector<std::uint32_t> local(N, 0);
    std::vector<std::size_t> moving;
    std::vector<std::uint32_t> first{0};
    moving.reserve(2 * rs.size());
    first.reserve(2 * rs.size() + 1);
    for (const R& x : rs) {
      for (const std::size_t end : {x.a, x.b}) {
        if (p.voltage[end]) continue;
        if (local[end] == 0) {
          moving.push_back(end);
          first.push_back(0);
          local[end] = static_cast<std::uint32_t>(moving.size());
        }
        ++first[local[end]];
      }
    }
    const std::size_t M = moving.size();
    for (std::size_t j = 0; j < M; ++j) first[j + 1] += first[j];
    std::vector<std::uint32_t> touching(first[M]);
    {
      std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
      for (std::size_t i = 0; i < rs.size(); ++i) {
        for (const std::size_t end : {rs[i].a, rs[i].b}) {
          if (!p.voltage[end]) touching[fill[local[end] - 1]++] = static_cast<std::uint32_t>(i);
        }
      }
    }
    std::vector<std::optional<double>> drive(M), next(M);
    for (std::size_t j = 0; j < M; ++j) drive[j] = level[moving[j]];
    // Every net's next level reads the levels of the pass before, so the
    // moving nets' new levels are all found before any is written. A net
    // none of whose neighbours changed a bit would find its level again:
    // each pass after the first asks only the neighbours of what changed.
    std::vector<std::uint32_t> work(M), changed_next;
    for (std::size_t j = 0; j < M; ++j) work[j] = static_cast<std::uint32_t>(j);
    std::vector<std::uint8_t> queued(M, 0);
    const auto bits = [](const std::optional<double>& v) {
      return v ? std::bit_cast<std::uint64_t>(*v) : std::uint64_t{0};
    };
    for (int pass = 0; pass < 4; ++pass) {
      bool same = true;
      for (const std::uint32_t j : work) {
        const std::size_t k = moving[j];
        next[j] = drive[j];
        double num = 0, den = 0;
        for (std::uint32_t at = first[j]; at < first[j + 1]; ++at) {
          const R& x = rs[touching[at]];
          const std::size_t other = x.a == k ? x.b : x.a;
          if (!level[other]) continue;
          num += *level[other] / x.r;
          den += 1.0 / x.r;
        }
        if (den > 0) {
          const double est = num / den;
          if (std::isfinite(est)) next[j] = drive[j] ? std::max(est, *drive[j]) : est;
        }
        same = same && next[j] == level[k];
      }
      if (same) break;
      changed_next.clear();
      for (const std::uint32_t j : work) {
        const std::size_t k = moving[j];
        if (next[j].has_value() != level[k].has_value() || bits(next[j]) != bits(level[k])) {
          for (std::uint32_t at = first[j]; at < first[j + 1]; ++at) {
            const R& x = rs[touching[at]];
            const std::size_t other = x.a == k ? x.b : x.a;
            if (local[other] == 0 || queued[local[other] - 1]) continue;
            queued[local[other] - 1] = 1;
            changed_next.push_back(local[other] - 1);
          }
        }
        level[k] = next[j];
      }
      for (const std::uint32_t j : changed_next) queued[j] = 0;
      work.swap(changed_next);
    }
  }

  // ---- limits ----
  // The ranges regulator outputs give their nets, by net and then in
  // component order; a net's are one cut of the list.
  struct OutputRange {
    std::size_t net, c, e;
    double lo, hi;
  };
  std::vector<OutputRange> ranges;
  std::span<const OutputRange> ranges_of(std::size_t k) const {
    const auto b = std::lower_bound(ranges.begin(), ranges.end(), k,
                                    [](const OutputRange& x, std::size_t n) { return x.net < n; });
    auto e = b;
    while (e != ranges.end() && e->net == k) ++e;
    return {b, e};
  }
  std::vector<std::uint8_t> state;  // 0 unvisited, 1 in progress, 2 done

  std::optional<double> block_voltage_parameter(std::size_t b, std::string_view id) const {
    const ExpandedBlock& inst = ex.instances[b];
    const kv_library::Parameter* param = inst.block->parameter(id);
    if (!param || param->unit != kv_library::Unit::volt) return std::nullopt;
    auto it = inst.parameters.find(std::string(id));
    if (it == inst.parameters.end() || !it->second.is_string()) return std::nullopt;
    auto v = kv_library::UnitValue::parse(it->second.string(), kv_library::Unit::volt);
    if (!v) return std::nullopt;
    return finite(v->value);
  }

  static void merge(std::optional<RailLimits>& r, const RailLimits& x) {
    if (!r) {
      r = x;
      return;
    }
    if (x.min < r->min) {
      r->min = x.min;
      r->min_source = x.min_source;
    }
    if (x.max > r->max) {
      r->max = x.max;
      r->max_source = x.max_source;
    }
  }

  void gather_limits() {
    const std::size_t N = nets();
    for (const auto& [c, e, o] : outputs) {
      if (o && o->range) ranges.push_back({o->net, c, e, o->range->first, o->range->second});
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const OutputRange& x, const OutputRange& y) { return x.net < y.net; });
    for (std::size_t b = 0; b < ex.instances.size(); ++b) {
      const auto& inst = ex.instances[b];
      for (std::size_t q = 0; q < inst.ports.size(); ++q) {
        const InstancePort& ip = inst.ports[q];
        if (!ip.terminal || !port_is(*ip.port, "power", "source") || !ip.port->voltage) continue;
        const auto n = nl.terminal_net[*ip.terminal];
        if (!n || ground[*n]) continue;
        const Range& v = *ip.port->voltage;
        const LimitSource port{LimitSource::Kind::port, b, q};
        const LimitSource param{LimitSource::Kind::parameter, b, q};
        RailLimits l;
        std::size_t target = *n;
        if (v.typ) {
          if (!v.min && !v.max) continue;
          l = {v.min.value_or(*v.typ), port, v.max.value_or(*v.typ), port};
        } else {
          const auto nv = p.voltage[*n];
          if (!((v.max || nv) && (v.min || nv))) continue;
          if (auto lo = block_voltage_parameter(b, "min")) {
            l.min = *lo;
            l.min_source = param;
          } else {
            l.min = v.min ? *v.min : *nv;
            l.min_source = port;
          }
          if (auto hi = block_voltage_parameter(b, "max")) {
            l.max = *hi;
            l.max_source = param;
          } else {
            l.max = v.max ? *v.max : *nv;
            l.max_source = port;
          }
          std::size_t at = *n;
          for (std::size_t step = 0; step < N && p.supply[at].kind == SupplySource::Kind::through;
               ++step) {
            at = p.supply[at].a;
          }
          if (p.supply[at].kind == SupplySource::Kind::connector) target = at;
        }
        if (!std::isfinite(l.min) || !std::isfinite(l.max)) continue;
        if (l.min > l.max) {
          std::swap(l.min, l.max);
          std::swap(l.min_source, l.max_source);
        }
        merge(p.limits[target], l);
      }
    }
    // A net's ports' limits wait in its own entry until its limits are
    // made. Most nets read no other net's limits: their ports' are their
    // own, and they are done before any other is walked; a ground net has none.
    state.assign(N, 2);
    for (std::size_t n = 0; n < N; ++n) {
      if (ground[n]) {
        p.limits[n].reset();
      } else if (p.supply[n].kind == SupplySource::Kind::through) {
        state[n] = 0;
      }
    }
    for (const OutputRange& r : ranges) {
      if (!ground[r.net]) state[r.net] = 0;
    }
    for (std::size_t n = 0; n < N; ++n) {
      if (state[n] == 0) rail_limits(n);
    }
  }

  // The nets whose limits a net's limits read, in the order they are read:
  // each regulator output's input net, then the net it is fed through.
  std::vector<std::size_t> limit_inputs(std::size_t k) const {
    std::vector<std::size_t> out;
    for (const OutputRange& r : ranges_of(k)) {
      const PowerSpec& entry = ex.components[r.c].library_part->part.power[r.e];
      if (auto in = first_pin_on_net(ex, nl, r.c, entry.source)) out.push_back(in->second);
    }
    if (p.supply[k].kind == SupplySource::Kind::through) out.push_back(p.supply[k].a);
    return out;
  }

  struct Frame {
    std::size_t net;
    std::vector<std::size_t> inputs;
    std::size_t next = 0;
  };
  // rail_limits' stack, empty between calls: one serves every net.
  std::vector<Frame> stack;

  // Makes the limits of an unvisited net and of every unvisited net it
  // reads (none is ground: those are done from the start), each with every
  // net it reads either done or in progress (a loop of supplies, which reads
  // as absent). Walked with an explicit stack: supply chains may be as long
  // as the netlist.
  void rail_limits(std::size_t root) {
    auto enter = [&](std::size_t k) {
      state[k] = 1;
      stack.push_back({k, limit_inputs(k)});
    };
    enter(root);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next < f.inputs.size()) {
        const std::size_t d = f.inputs[f.next++];
        if (state[d] == 0) enter(d);
        continue;
      }
      const std::size_t k = f.net;
      stack.pop_back();
      p.limits[k] = compute_limits(k);
      state[k] = 2;
    }
  }

  std::optional<RailLimits> known_limits(std::size_t k) const {
    return state[k] == 2 ? p.limits[k] : std::nullopt;
  }

  std::optional<RailLimits> compute_limits(std::size_t k) const {
    // The net's own entry still holds its ports' limits: it is written
    // only once they are merged here.
    std::optional<RailLimits> r = p.limits[k];
    for (const auto& [net, c, e, lo, hi] : ranges_of(k)) {
      const PowerSpec& entry = ex.components[c].library_part->part.power[e];
      const LimitSource src{LimitSource::Kind::regulator, c, e};
      RailLimits x{lo, src, hi, src};
      if (auto in = first_pin_on_net(ex, nl, c, entry.source)) {
        if (auto i = known_limits(in->second)) {
          using T = kv_library::ConverterTopology;
          if (entry.topology == T::boost) {
            if (i->max - 0.4 > x.max) {
              x.max = i->max - 0.4;
              x.max_source = i->max_source;
            }
          } else if (!entry.topology || *entry.topology == T::buck) {
            const double d = entry.dropout.value_or(0.0);
            if (x.min > i->min - d) {
              x.min = std::max(i->min - d, 0.0);
              x.min_source = i->min_source;
            }
            if (x.max > i->max) {
              x.max = i->max;
              x.max_source = i->max_source;
            }
          }
        }
      }
      if (!std::isfinite(x.min) || !std::isfinite(x.max)) continue;
      merge(r, x);
    }
    if (p.supply[k].kind == SupplySource::Kind::through) {
      const std::size_t m = p.supply[k].a, c = p.supply[k].b;
      if (auto s = known_limits(m)) {
        for (const std::uint32_t li : links_at(k)) {
          const SupplyLink& l = p.links[li];
          if (l.component != c || !((l.a == m && l.b == k) || (l.a == k && l.b == m))) continue;
          if (l.kind == LinkKind::diode) {
            const bool low = l.drop.value_or(0.0) < 0.5;
            s->min -= low ? 0.55 : 1.1;
            s->max -= low ? 0.2 : 0.6;
          }
          break;
        }
        merge(r, *s);
      }
    }
    return r;
  }

  // ---- regulators ----
  // Each regulator's component, beside the records they are walked in.
  std::vector<std::size_t> regulator_parts;
  // The candidates of the load walks under way, each walk's after its caller's.
  std::vector<std::size_t> drawn;
  // A bit per component, set while a load walk lists its candidates.
  std::vector<std::uint64_t> listed;
  void build_regulators() {
    for (const auto& [c, e, o] : outputs) {
      const ExpandedPart& comp = ex.components[c];
      const kv_library::Part& lp = comp.library_part->part;
      {
        const PowerSpec& entry = lp.power[e];
        if (entry.source.empty()) continue;
        RegulatorInfo reg;
        reg.component = c;
        reg.entry = e;
        if (o) reg.output = o->net;
        if (auto in = first_pin_on_net(ex, nl, c, entry.source)) reg.input = in->second;
        reg.vout = finite(o && o->voltage ? o->voltage : range_value(entry.voltage));
        if (reg.input) {
          reg.vin = p.voltage[*reg.input];
          if (const auto& l = p.limits[*reg.input]) {
            reg.vin_max = reg.vin ? std::max(l->max, *reg.vin) : l->max;
          } else {
            reg.vin_max = reg.vin;
          }
        }
        reg.rating = entry.current ? finite(entry.current->max) : std::nullopt;
        reg.linear = entry.regulator != kv_library::Regulation::switching;
        if (!reg.linear) reg.efficiency = entry.efficiency;
        reg.dropout = entry.dropout;
        if (comp.package) {
          if (const kv_library::Thermal* t = lp.thermal_for(comp.package->name)) {
            if (auto w = finite(kv_library::max_dissipation(*t, 40.0))) {
              reg.dissipation_limit = DissipationLimit{*w, 40.0, std::nullopt};
            } else if (auto w25 = finite(kv_library::max_dissipation(*t, 25.0))) {
              reg.dissipation_limit = DissipationLimit{*w25, 25.0, std::nullopt};
            }
          }
          if (!reg.dissipation_limit) {
            reg.dissipation_limit =
                package_dissipation_limit(comp.package->name, comp.package->footprint.name);
          }
        }
        p.regulators.push_back(std::move(reg));
      }
    }
  }

  // The served marks and reached list of a load walk at each depth.
  struct WalkMarks {
    std::vector<std::uint8_t> served;
    std::vector<std::size_t> reached;
  };
  static constexpr int max_walk_depth = 9;
  std::array<WalkMarks, max_walk_depth> walk_marks;

  void regulator_loads(std::vector<bool>& done, std::size_t k, int depth) {
    if (depth >= max_walk_depth || done[k] || !p.regulators[k].output) return;
    done[k] = true;
    const std::size_t own = p.regulators[k].component;
    // A byte a net: each is asked for every pin of every candidate. The
    // served nets in the order they are reached; the list is its own queue.
    // Both are the walk depth's own, kept clear between walks: a walk
    // marks only the nets it reaches and clears just those.
    WalkMarks& marks = walk_marks[static_cast<std::size_t>(depth)];
    if (marks.served.empty()) marks.served.assign(nets(), 0);
    std::vector<std::uint8_t>& served = marks.served;
    std::vector<std::size_t>& reached = marks.reached;
    reached.assign(1, *p.regulators[k].output);
    served[reached.front()] = 1;
    for (std::size_t head = 0; head < reached.size(); ++head) {
      const std::size_t n = reached[head];
      for (const std::uint32_t li : links_at(n)) {
        const SupplyLink& l = p.links[li];
        std::optional<std::size_t> x;
        if (l.kind == LinkKind::direct) {
          if (l.a == n)
            x = l.b;
          else if (l.b == n)
            x = l.a;
        } else if (l.kind == LinkKind::diode) {
          if (l.a == n) x = l.b;
        } else {
          const std::optional<std::size_t> o = l.a == n   ? std::optional(l.b)
                                               : l.b == n ? std::optional(l.a)
                                                          : std::nullopt;
          if (o && p.supply[*o] == SupplySource{SupplySource::Kind::through, n, l.component}) x = o;
        }
        if (!x || ground[*x] || p.switching[*x] || served[*x]) continue;
        served[*x] = 1;
        reached.push_back(*x);
      }
    }
    // Only a part with a pin on a served net can draw from it: each is
    // marked once in a bit set over the components, and the set, read from
    // its lowest to its highest marked word and cleared as it is read, lists
    // them once each in component order (what sorting the distinct members
    // gives, without the sort). A rail's parts lie close in component order.
    // The walk's candidates are drawn[from] to drawn[to]: the walks a
    // candidate's own regulators start list theirs after them, and take
    // them off again before they return; the set is clear again before any
    // of them starts.
    const std::size_t from = drawn.size();
    std::size_t low = listed.size(), high = 0;
    for (std::size_t n : reached) {
      for (const auto& member : nl.nets[n].members) {
        const std::size_t w = member.first >> 6;
        listed[w] |= std::uint64_t{1} << (member.first & 63);
        low = std::min(low, w);
        high = std::max(high, w);
      }
    }
    for (std::size_t w = low; w <= high && w < listed.size(); ++w) {
      for (std::uint64_t bits = listed[w]; bits != 0; bits &= bits - 1) {
        drawn.push_back(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      }
      listed[w] = 0;
    }
    const std::size_t to = drawn.size();
    // The regulators are in component order, as the candidates are: one
    // walk meets each candidate's own.
    const std::size_t R = p.regulators.size();
    std::size_t first_own = 0;
    for (std::size_t at = from; at < to; ++at) {
      const std::size_t c = drawn[at];
      const ExpandedPart& comp = ex.components[c];
      if (!comp.fitted()) continue;
      const kv_library::Part& lp = comp.library_part->part;
      Draw d;
      bool drawing = false, figures = false, matched = false;
      for (const PowerSpec& e : lp.power) {
        if (e.kind != PowerKind::input) continue;
        const bool on = std::any_of(e.pins.begin(), e.pins.end(), [&](const std::string& name) {
          return any_pin_named(comp, name, [&](std::size_t pin) {
            const auto n = pin_net(ex, nl, c, pin);
            return n && served[*n];
          });
        });
        if (!on) continue;
        if (c == own && !e.pins.empty()) {
          bool is_source = false;
          for (const PowerSpec& out : lp.power) {
            if (out.kind != PowerKind::output || out.source.empty()) continue;
            for (const std::string& name : e.pins) {
              is_source = is_source ||
                          std::find(out.source.begin(), out.source.end(), name) != out.source.end();
            }
          }
          if (is_source) continue;
        }
        matched = true;
        drawing = true;
        if (e.supply) p.regulators[k].supply_needs.emplace_back(c, *e.supply);
        if (auto x = entry_draw(e)) {
          d.amps += x->amps;
          d.peak += x->peak;
          d.typical += x->typical;
          figures = true;
        }
      }
      if (!matched && c != own) {
        const auto pins = comp.pins();
        for (std::size_t pin = 0; pin < pins.size(); ++pin) {
          if (pins[pin].type != ElectricalType::power_in || is_ground_name(pins[pin].name))
            continue;
          auto n = pin_net(ex, nl, c, pin);
          if (n && served[*n]) {
            drawing = true;
            break;
          }
        }
      }
      while (first_own < R && regulator_parts[first_own] < c) ++first_own;
      for (std::size_t j = first_own; j < R && regulator_parts[j] == c; ++j) {
        if (j == k || !p.regulators[j].input || !served[*p.regulators[j].input]) {
          continue;
        }
        regulator_loads(done, j, depth + 1);
        const RegulatorInfo& rj = p.regulators[j];
        const double f = reflect_factor(rj);
        d.amps += f * rj.load;
        d.peak += f * rj.peak;
        d.typical += f * rj.typical_load;
        drawing = true;
        figures = figures || rj.peak > 0 || rj.load > 0;
      }
      if (!drawing) continue;
      RegulatorInfo& r = p.regulators[k];
      if (figures && std::isfinite(d.amps) && std::isfinite(d.peak) && std::isfinite(d.typical)) {
        r.consumers.push_back({c, d.amps, d.peak});
        r.load += d.amps;
        r.peak += d.peak;
        r.typical_load += d.typical;
      } else {
        r.undeclared.push_back(c);
      }
    }
    drawn.resize(from);
    for (const std::size_t n : reached) served[n] = 0;
    RegulatorInfo& r = p.regulators[k];
    if (r.linear) {
      if (r.vin && r.vout) r.dissipation = finite(std::max(*r.vin - *r.vout, 0.0) * r.load);
      if (r.vin_max && r.vout && (!r.vin || *r.vin_max > *r.vin)) {
        r.dissipation_max = finite(std::max(*r.vin_max - *r.vout, 0.0) * r.load);
      }
    }
  }

  void regulators() {
    build_regulators();
    listed.assign(ex.components.size() / 64 + 1, 0);
    regulator_parts.reserve(p.regulators.size());
    for (const RegulatorInfo& r : p.regulators) regulator_parts.push_back(r.component);
    std::vector<bool> done(p.regulators.size(), false);
    for (std::size_t k = 0; k < p.regulators.size(); ++k) regulator_loads(done, k, 0);
  }

  void run() {
    const std::size_t N = nets();
    p.ground.assign(N, false);
    p.voltage.assign(N, std::nullopt);
    p.supply.assign(N, {});
    p.switching.assign(N, false);
    p.limits.assign(N, std::nullopt);
    p.levels.assign(N, std::nullopt);
    p.name_voltage.reserve(N);
    for (const NetRecord& net : nl.nets)
      p.name_voltage.push_back(finite(net_name_voltage(net.name)));
    survey();
    ports();
    choose_candidates();
    connectors();
    find_ground();
    link_first.assign(N + 1, 0);
    for (const SupplyLink& l : p.links) {
      ++link_first[l.a + 1];
      ++link_first[l.b + 1];
    }
    for (std::size_t n = 0; n < N; ++n) link_first[n + 1] += link_first[n];
    link_items.resize(link_first[N]);
    {
      // Each net's cursor starts where the net before it ends.
      std::vector<std::uint32_t> fill(link_first.begin(), link_first.end() - 1);
      for (std::size_t i = 0; i < p.links.size(); ++i) {
        link_items[fill[p.links[i].a]++] = static_cast<std::uint32_t>(i);
        link_items[fill[p.links[i].b]++] = static_cast<std::uint32_t>(i);
      }
    }
    propagation();
    final_voltages();
    levels();
    gather_limits();
    regulators();
  }
};

}  // namespace

std::optional<double> range_value(const Range& r) {
  if (r.typ) return finite(r.typ);
  if (r.min && r.max) return finite((*r.min + *r.max) / 2);
  if (r.min) return finite(r.min);
  return finite(r.max);
}

std::optional<std::pair<double, double>> range_ends(const Range& r) {
  if (!r.min && !r.max) return std::nullopt;
  const auto v = range_value(r);
  const auto lo = r.min ? finite(r.min) : v;
  const auto hi = r.max ? finite(r.max) : v;
  if (!lo || !hi) return std::nullopt;
  return std::pair{*lo, *hi};
}

std::optional<std::pair<double, double>> scale_reference_range(const Range& r, double vout,
                                                               double nominal) {
  const auto rnom = range_value(r);
  if (!rnom) return std::nullopt;
  const double lo = r.min.value_or(*rnom), hi = r.max.value_or(*rnom);
  if (!(nominal > 0)) return std::nullopt;
  const double a = vout * lo / nominal, b = vout * hi / nominal;
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  return std::pair{a, b};
}

std::optional<OutputVoltage> output_voltage(const Expansion& ex, const Netlist& netlist,
                                            std::size_t component, const PowerSpec& entry) {
  const ExpandedPart& c = ex.components[component];
  const auto out = first_pin_on_net(ex, netlist, component, entry.pins);
  auto from_range = [](OutputVoltage& o, const Range& r) {
    o.voltage = range_value(r);
    o.range = range_ends(r);
  };
  if (!entry.feedback) {
    if (!out) return std::nullopt;
    if (entry.topology && c.pins()[out->first].type != ElectricalType::power_out) {
      return std::nullopt;
    }
    OutputVoltage o;
    from_range(o, entry.voltage);
    o.net = out->second;
    o.pin = out->first;
    return o;
  }
  const kv_library::Feedback& fb = *entry.feedback;
  const auto fb_pins = c.pins_named(fb.pin);
  if (fb_pins.empty()) return std::nullopt;
  const auto fb_net = pin_net(ex, netlist, component, fb_pins.front());
  if (!fb_net) return std::nullopt;
  OutputVoltage o;
  o.pin = out ? out->first : fb_pins.front();
  o.net = *fb_net;
  if (!fb.reference) {
    from_range(o, entry.voltage);
    return o;
  }
  std::optional<double> r_top, r_bottom;
  std::optional<std::size_t> top_net;
  for (const auto& [m, pin] : netlist.nets[*fb_net].members) {
    const ExpandedPart& r = ex.components[m];
    if (pin > 1 || !is_resistance(r)) continue;
    const auto other = pin_net(ex, netlist, m, 1 - pin);
    if (!other || *other == *fb_net) continue;
    if (ground_like(ex, netlist.nets[*other])) {
      if (!r_bottom) r_bottom = r.parsed->value;
    } else if (!r_top) {
      r_top = r.parsed->value;
      top_net = other;
    }
  }
  const Range& ref = *fb.reference;
  if (!r_top) {
    from_range(o, ref);
    return o;
  }
  const double rb = r_bottom.value_or(std::numeric_limits<double>::infinity());
  std::optional<double> vref;
  if (ref.typ)
    vref = ref.typ;
  else if (ref.min && ref.max)
    vref = (*ref.min + *ref.max) / 2;
  if (vref) {
    if (fb.referred_to == kv_library::ReferredTo::ground) {
      if (rb > 0 && *r_top >= 0) o.voltage = *vref * (1 + *r_top / rb);
    } else if (*r_top > 0 && rb >= 0) {
      o.voltage = *vref * (1 + rb / *r_top);
    }
  }
  // An unbounded divider (no bottom resistor referred to the output) gives
  // no usable figure: absent rather than infinite.
  o.voltage = finite(o.voltage);
  if (o.voltage && (ref.min || ref.typ || ref.max)) {
    std::optional<double> nominal = ref.typ;
    if (!nominal && ref.min && ref.max) nominal = (*ref.min + *ref.max) / 2;
    if (!nominal) nominal = ref.max ? ref.max : ref.min;
    o.range = scale_reference_range(ref, *o.voltage, *nominal);
  }
  if (out) {
    o.net = entry.topology ? *top_net : out->second;
  } else {
    o.net = *top_net;
    o.pin = fb_pins.front();
  }
  return o;
}

std::optional<DissipationLimit> package_dissipation_limit(std::string_view package,
                                                          std::string_view footprint) {
  struct Row {
    std::string_view key;
    double watts;
    std::string_view label;
  };
  static constexpr Row rows[] = {
      {"SOT-223", 0.8, "SOT-223"}, {"SOT-89", 0.5, "SOT-89"}, {"SOT-23-5", 0.4, "SOT-23-5"},
      {"SOT-25", 0.4, "SOT-23-5"}, {"SOT-23", 0.3, "SOT-23"}, {"TO-252", 1.2, "DPAK"},
      {"DPAK", 1.2, "DPAK"},
  };
  auto upper = [](std::string_view s) {
    std::string u(s);
    for (char& ch : u) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return u;
  };
  const std::string p = upper(package), f = upper(footprint);
  for (const Row& row : rows) {
    if (p.find(row.key) != std::string::npos || f.find(row.key) != std::string::npos) {
      return DissipationLimit{row.watts, 40.0, row.label};
    }
  }
  return std::nullopt;
}

void order_claimed_voltages(std::span<double> voltages) {
  // Equal total-order keys are equal bit patterns, so no order among them matters.
  std::sort(voltages.begin(), voltages.end(),
            [](double a, double b) { return total_order_key(a) < total_order_key(b); });
}

// Flattened: its many small string, map and vector calls cost more as calls than as work.
KV_FLATTEN PowerAnalysis analyze_power(const Expansion& ex, const Netlist& netlist) {
  Analyzer a(ex, netlist);
  a.run();
  return std::move(a.p);
}

bool net_has_rail(const PowerAnalysis& power, std::size_t net) {
  return power.voltage[net].has_value() || power.limits[net].has_value();
}

std::pair<double, double> rail_load(const PowerAnalysis& power, const Expansion& ex,
                                    const Netlist& netlist, std::size_t net) {
  double load = 0, peak = 0;
  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (const auto& [c, pin] : netlist.nets[net].members) {
    const ExpandedPart& comp = ex.components[c];
    if (!comp.fitted()) continue;
    const auto& entries = comp.library_part->part.power;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      if (entries[e].kind != PowerKind::input || !entry_names_pin(comp, entries[e], pin)) continue;
      if (!seen.insert({c, e}).second) continue;
      if (auto d = entry_draw(entries[e])) {
        load += d->amps;
        peak += d->peak;
      }
    }
  }
  for (const RegulatorInfo& r : power.regulators) {
    if (r.input != net) continue;
    const double f = reflect_factor(r);
    load += r.load * f;
    peak += r.peak * f;
  }
  if (!std::isfinite(load)) load = 0;
  if (!std::isfinite(peak)) peak = 0;
  return {load, peak};
}

std::optional<double> named_pin_voltage(const PowerAnalysis& power, const Expansion& ex,
                                        const Netlist& netlist, std::size_t component,
                                        std::string_view name) {
  const ExpandedPart& c = ex.components[component];
  if (!c.package) return std::nullopt;
  auto voltage_at = [&](std::size_t k) -> std::optional<double> {
    auto n = pin_net(ex, netlist, component, k);
    if (n && power.voltage[*n]) return power.voltage[*n];
    return std::nullopt;
  };
  if (const PackagePinIndex* index = c.index()) {
    for (std::size_t k : index->named(name)) {
      if (auto v = voltage_at(k)) return v;
    }
    return std::nullopt;
  }
  const auto pins = c.pins();
  for (std::size_t k = 0; k < pins.size(); ++k) {
    if (!pin_is_named(pins[k], name)) continue;
    if (auto v = voltage_at(k)) return v;
  }
  return std::nullopt;
}

std::optional<double> pin_net_voltage(const PowerAnalysis& power, const Expansion& ex,
                                      const Netlist& netlist, std::size_t component,
                                      std::size_t pin) {
  auto n = pin_net(ex, netlist, component, pin);
  if (!n || power.ground[*n] || !power.voltage[*n] || !(*power.voltage[*n] > 0)) {
    return std::nullopt;
  }
  return power.voltage[*n];
}

std::optional<double> pin_absolute_maximum(const PowerAnalysis& power, const Expansion& ex,
                                           const Netlist& netlist, std::size_t component,
                                           std::size_t pin) {
  return lowest_absolute_maximum(power, ex, netlist, component, pin, nullptr);
}

std::optional<double> pin_absolute_maximum(const PowerAnalysis& power, const Expansion& ex,
                                           const Netlist& netlist, std::size_t component,
                                           std::size_t pin, const PinLimits& limits) {
  return lowest_absolute_maximum(power, ex, netlist, component, pin, &limits);
}

PinLimits pin_limits(const ExpandedPart& c) {
  PinLimits out;
  const auto pins = c.pins();
  out.of_pin.resize(pins.size());
  if (!c.library_part) return out;
  const auto& limits = c.library_part->part.absolute_maximum;
  std::vector<std::uint32_t> last(pins.size(), std::numeric_limits<std::uint32_t>::max());
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const auto entry = static_cast<std::uint32_t>(i);
    for (const std::string& name : limits[i].pins) {
      // Several names of one entry may name the same pin: it lists the entry once.
      any_pin_named(c, name, [&](std::size_t k) {
        if (k < pins.size() && last[k] != entry) {
          last[k] = entry;
          out.of_pin[k].push_back(entry);
        }
        return false;
      });
    }
  }
  return out;
}

namespace {

constexpr std::string_view io_names[] = {"VIO",    "VDDIO",  "IOVDD", "VCCIO",
                                         "VDD_IO", "VCC_IO", "VL",    "VLOGIC"};

// component_supply with `io(i)` answering named_pin_voltage of io_names[i].
template <class Io>
ComponentSupply supply_of(const PowerAnalysis& power, const Expansion& ex, const Netlist& netlist,
                          std::size_t component, const Io& io) {
  ComponentSupply cs;
  for (std::size_t i = 0; i < std::size(io_names); ++i) {
    if (auto v = io(i)) {
      cs.io = v;
      return cs;
    }
  }
  const auto pins = ex.components[component].pins();
  bool several = false;
  for (std::size_t k = 0; k < pins.size(); ++k) {
    if (pins[k].type != ElectricalType::power_in) continue;
    auto v = pin_net_voltage(power, ex, netlist, component, k);
    if (!v) continue;
    if (cs.single && *cs.single != *v) several = true;
    cs.single = v;
  }
  if (several) cs.single.reset();
  return cs;
}

}  // namespace

ComponentSupply component_supply(const PowerAnalysis& power, const Expansion& ex,
                                 const Netlist& netlist, std::size_t component) {
  return supply_of(power, ex, netlist, component, [&](std::size_t i) {
    return named_pin_voltage(power, ex, netlist, component, io_names[i]);
  });
}

std::optional<double> io_supply_with(const ComponentSupply& cs, const PowerAnalysis& power,
                                     const Expansion& ex, const Netlist& netlist,
                                     std::size_t component, std::size_t pin) {
  return io_supply_of(cs, power, ex, netlist, component, pin, nullptr);
}

std::optional<double> io_supply_with(const ComponentSupply& cs, const PowerAnalysis& power,
                                     const Expansion& ex, const Netlist& netlist,
                                     std::size_t component, std::size_t pin,
                                     const PinLimits& limits) {
  return io_supply_of(cs, power, ex, netlist, component, pin, &limits);
}

std::optional<double> io_supply_voltage(const PowerAnalysis& power, const Expansion& ex,
                                        const Netlist& netlist, std::size_t component,
                                        std::size_t pin) {
  if (!ex.components[component].library_part) return std::nullopt;
  return io_supply_with(component_supply(power, ex, netlist, component), power, ex, netlist,
                        component, pin);
}

std::optional<double> io_supply_with(const ComponentSupply& cs, const Expansion& ex,
                                     std::size_t component, std::size_t pin,
                                     const PinLimits& limits, const NamedPinVoltage& named) {
  return io_supply_of(cs, ex, component, pin, &limits, named);
}

static_assert(std::tuple_size_v<IoSupplyPins> == std::size(io_names));

IoSupplyPins io_supply_pins(const PackagePinIndex& index) {
  IoSupplyPins out;
  for (std::size_t i = 0; i < std::size(io_names); ++i) out[i] = index.named(io_names[i]);
  return out;
}

ComponentSupply component_supply(const PowerAnalysis& power, const Expansion& ex,
                                 const Netlist& netlist, std::size_t component,
                                 const IoSupplyPins& io_pins) {
  const ExpandedPart& c = ex.components[component];
  if (!c.package || c.index() == nullptr) return component_supply(power, ex, netlist, component);
  return supply_of(power, ex, netlist, component, [&](std::size_t i) -> std::optional<double> {
    for (const std::size_t k : io_pins[i]) {
      const auto n = pin_net(ex, netlist, component, k);
      if (n && power.voltage[*n]) return power.voltage[*n];
    }
    return std::nullopt;
  });
}

}  // namespace kv_circuit
