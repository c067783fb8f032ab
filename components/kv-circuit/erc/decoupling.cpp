#include "kv-circuit/erc/decoupling.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <variant>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/package_table.hpp"
#include "kv-circuit/erc/tvs.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/short_text.hpp"
#include "kv-library/checks.hpp"

namespace kv_circuit {

namespace {

// Up to 1 µF every capacitor is local; when all are larger, the smallest
// ones are (the slack keeps a value written as "1uF" local after parsing).
constexpr double kLocalFactor = 1.000000001;
constexpr double kLocalLimit = 1.000000001e-6;

void mark_local(std::vector<DecouplingCandidate>& caps) {
  bool small = false;
  std::optional<double> smallest;
  for (const DecouplingCandidate& c : caps) {
    if (!c.farads) continue;
    if (*c.farads <= kLocalLimit) small = true;
    if (!smallest || *c.farads < *smallest) smallest = *c.farads;
  }
  const double threshold = small ? kLocalLimit : (smallest ? *smallest * kLocalFactor : 0.0);
  for (DecouplingCandidate& c : caps) c.local = !c.farads || !(*c.farads > threshold);
}

// The walks over a rail's members ask this of every member: it is put in
// line there rather than called per member.
[[gnu::always_inline]] inline std::optional<DecouplingCandidate> capacitor_at(
    const Expansion& expansion, const Netlist& netlist, const PowerAnalysis& power,
    std::pair<std::size_t, std::size_t> member) {
  const auto [c, p] = member;
  const ExpandedPart& comp = expansion.components[c];
  if (!comp.fitted()) return std::nullopt;
  if (!comp.parsed || comp.parsed->quantity != kv_model::Quantity::Capacitance) {
    return std::nullopt;
  }
  if (!comp.package || comp.package->pins.size() != 2 || p > 1) return std::nullopt;
  const auto other = pin_net(expansion, netlist, c, 1 - p);
  if (!other || !power.ground[*other]) return std::nullopt;
  return DecouplingCandidate{comp.parsed->value, c, true};
}

}  // namespace

std::optional<DecouplingCandidate> decoupling_capacitor_at(
    const Expansion& expansion, const Netlist& netlist, const PowerAnalysis& power,
    std::pair<std::size_t, std::size_t> member) {
  return capacitor_at(expansion, netlist, power, member);
}

std::vector<DecouplingCandidate> decoupling_capacitors(
    const Expansion& expansion, const Netlist& netlist, const PowerAnalysis& power,
    const std::vector<std::pair<std::size_t, std::size_t>>& members) {
  std::vector<DecouplingCandidate> out;
  for (const auto& m : members) {
    if (auto cap = decoupling_capacitor_at(expansion, netlist, power, m)) out.push_back(*cap);
  }
  return out;
}

namespace {

// Calls f(net, pin) for each supply pin of a fitted active part, in pin
// order: a power input on a net that is neither ground nor switched, under a
// name that is not a ground's.
template <class F>
[[gnu::always_inline]] inline void for_each_supply_pin(const Expansion& expansion,
                                                       const Netlist& netlist,
                                                       const PowerAnalysis& power, std::size_t c,
                                                       F&& f) {
  const ExpandedPart& comp = expansion.components[c];
  if (!comp.fitted() || !is_active_category(comp.library_part->part.category)) return;
  const auto pins = comp.pins();
  for (std::size_t p = 0; p < pins.size(); ++p) {
    if (pins[p].type != kv_library::ElectricalType::power_in) continue;
    // The net's flags before the pin's name: most ground pins sit on a
    // ground net, and reading the flags costs less than reading the name.
    const auto net = pin_net(expansion, netlist, c, p);
    if (!net || power.ground[*net] || power.switching[*net]) continue;
    if (is_ground_name(pins[p].name)) continue;
    f(*net, p);
  }
}

// The groups with their pins only, in component order and then in the order
// of each net's first pin.
std::vector<DecouplingGroup> group_pins(const Expansion& expansion, const Netlist& netlist,
                                        const PowerAnalysis& power) {
  // The list grows as groups are found: a group moves as two list handles,
  // cheaper than a first walk over every pin to count them.
  std::vector<DecouplingGroup> out;
  for (std::size_t c = 0, components_end = expansion.components.size(); c < components_end; ++c) {
    const std::size_t first = out.size();
    for_each_supply_pin(expansion, netlist, power, c, [&](std::size_t net, std::size_t p) {
      auto it = std::find_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                             [&](const DecouplingGroup& g) { return g.net == net; });
      if (it == out.end()) {
        out.push_back({{}, {}, c, net});
        it = out.end() - 1;
      }
      it->pins.push_back(p);
    });
  }
  return out;
}

}  // namespace

std::vector<DecouplingGroup> decoupling_groups(const Expansion& expansion, const Netlist& netlist,
                                               const PowerAnalysis& power) {
  std::vector<DecouplingGroup> out = group_pins(expansion, netlist, power);
  // A rail feeds many parts: its capacitors are found once.
  std::map<std::size_t, std::vector<DecouplingCandidate>> by_net;
  for (DecouplingGroup& g : out) {
    auto [it, fresh] = by_net.try_emplace(g.net);
    if (fresh) {
      it->second = decoupling_capacitors(expansion, netlist, power, netlist.nets[g.net].members);
      mark_local(it->second);
    }
    g.capacitors = it->second;
  }
  return out;
}

std::vector<std::string> decoupled_pin_numbers(const std::vector<std::size_t>& pins,
                                               const ExpandedPart& ic) {
  std::vector<std::string> out;
  out.reserve(pins.size());
  for (std::size_t p : pins) out.push_back(ic.pins()[p].number);
  return out;
}

std::vector<DecouplingCapacitor> decoupled_capacitor_entries(
    const std::vector<DecouplingCandidate>& capacitors, const Expansion& expansion) {
  std::vector<DecouplingCapacitor> out;
  out.reserve(capacitors.size());
  for (const DecouplingCandidate& c : capacitors) {
    // Made in place: the path is written once into its field, not into a temporary first.
    DecouplingCapacitor& entry = out.emplace_back();
    kv_json::fill_text(entry.part, expansion.components[c.part].path);
    entry.farads = c.farads;
    entry.local = c.local;
  }
  return out;
}

namespace {

// A copy of a rail's capacitor entries for one more group on it, each path
// written into its fresh field as fill_text writes it.
void copy_capacitor_entries(std::vector<DecouplingCapacitor>& to,
                            const std::vector<DecouplingCapacitor>& from) {
  to.reserve(from.size());
  for (const DecouplingCapacitor& c : from) {
    DecouplingCapacitor& entry = to.emplace_back();
    kv_json::fill_text(entry.part, c.part);
    entry.farads = c.farads;
    entry.local = c.local;
  }
}

}  // namespace

std::vector<Decoupled> decoupled_entries(const Expansion& expansion, const Netlist& netlist,
                                         const PowerAnalysis& power) {
  // As decoupling_groups, with each rail's report entries made once: copied
  // to every group on the rail but the last, which takes them. The groups'
  // pins sit in one list, a run per group, rather than a list each.
  struct Group {
    std::size_t component = 0, net = 0;
    std::size_t first = 0, count = 0;  // the group's run in `grouped`
  };
  std::vector<Group> groups;
  std::vector<std::size_t> grouped;
  std::vector<std::pair<std::size_t, std::size_t>> supply;  // (net, pin) in pin order
  for (std::size_t c = 0, components_end = expansion.components.size(); c < components_end; ++c) {
    supply.clear();
    for_each_supply_pin(expansion, netlist, power, c,
                        [&](std::size_t net, std::size_t p) { supply.emplace_back(net, p); });
    // Each net in the order of its first pin opens a group of all its pins.
    for (std::size_t k = 0; k < supply.size(); ++k) {
      const std::size_t net = supply[k].first;
      bool seen = false;
      for (std::size_t j = 0; j < k && !seen; ++j) seen = supply[j].first == net;
      if (seen) continue;
      Group& g = groups.emplace_back(Group{c, net, grouped.size(), 0});
      for (std::size_t j = k; j < supply.size(); ++j) {
        if (supply[j].first != net) continue;
        grouped.push_back(supply[j].second);
        ++g.count;
      }
    }
  }
  struct Rail {
    std::vector<DecouplingCapacitor> entries;
    std::size_t groups_left = 0;
    bool made = false;
  };
  // Each net's place among the rails, in order of first group: a table of
  // small numbers by net rather than a tree node per rail.
  constexpr std::uint32_t no_rail = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> rail_of(netlist.nets.size(), no_rail);
  std::vector<Rail> rails;
  for (const Group& g : groups) {
    std::uint32_t& at = rail_of[g.net];
    if (at == no_rail) {
      at = static_cast<std::uint32_t>(rails.size());
      rails.emplace_back();
    }
    ++rails[at].groups_left;
  }
  std::vector<Decoupled> out;
  out.reserve(groups.size());
  std::vector<DecouplingCandidate> caps;  // kept from rail to rail
  for (const Group& g : groups) {
    Rail& rail = rails[rail_of[g.net]];
    if (!rail.made) {
      caps.clear();
      for (const auto& m : netlist.nets[g.net].members) {
        // emplace_back, which g++ puts in line here where push_back stays a call.
        if (auto cap = capacitor_at(expansion, netlist, power, m)) caps.emplace_back(*cap);
      }
      mark_local(caps);
      rail.entries = decoupled_capacitor_entries(caps, expansion);
      rail.made = true;
    }
    const ExpandedPart& ic = expansion.components[g.component];
    const auto ic_pins = ic.pins();
    Decoupled& entry = out.emplace_back();
    kv_json::fill_text(entry.ic, ic.path);
    kv_json::fill_text(entry.net, netlist.nets[g.net].name);
    entry.pins.reserve(g.count);
    for (std::size_t k = g.first; k < g.first + g.count; ++k) {
      kv_json::fill_text(entry.pins.emplace_back(), ic_pins[grouped[k]].number);
    }
    if (--rail.groups_left == 0) {
      entry.capacitors = std::move(rail.entries);
    } else {
      copy_capacitor_entries(entry.capacitors, rail.entries);
    }
  }
  return out;
}

std::set<std::size_t> capacitor_rule_pins(const ErcContext& context, std::size_t component) {
  std::set<std::size_t> out;
  const ExpandedPart& comp = context.expansion.components[component];
  if (!comp.library_part) return out;
  for (const kv_library::Check& check : comp.library_part->part.checks) {
    const auto* rule = std::get_if<kv_library::rule::Capacitor>(&check.rule);
    if (!rule) continue;
    for (const std::string& ref : rule->pins) {
      for (std::size_t p : comp.pins_named(ref)) out.insert(p);
    }
  }
  return out;
}

void check_decoupling(const ErcContext& context, Findings& findings) {
  // The groups of group_pins walked in place: a component's supply pins are
  // listed in pin order with their nets, and each net among them, in the
  // order of its first pin, is a group. Nothing is kept past the component
  // but what each net is, found at the net's first supply pin.
  const Expansion& ex = context.expansion;
  // Per net, found at the first supply pin on it: a ground or switch node,
  // whose pins are no supply pins; a net with a capacitor to ground; or a
  // bare one. A group is a net's own pins and opens at its first, so only
  // the pins on bare nets are listed: the groups of the others would make
  // nothing, and leaving their pins out moves no other group's first pin.
  enum class Rail : unsigned char { unknown, skipped, decoupled, bare };
  std::vector<Rail> rails(context.netlist.nets.size(), Rail::unknown);
  auto rail_of = [&](std::size_t net) {
    if (context.power.ground[net] || context.power.switching[net]) return Rail::skipped;
    for (const auto& m : context.netlist.nets[net].members) {
      if (capacitor_at(ex, context.netlist, context.power, m)) return Rail::decoupled;
    }
    return Rail::bare;
  };
  std::vector<std::pair<std::size_t, std::size_t>> supply;  // (net, pin) in pin order, bare nets
  // Each package's power inputs not named as grounds, in pin order: read
  // once per package, where each part would step over all its pins (a
  // microcontroller's many GPIOs) and read its power pins' names again.
  PackageTable<std::vector<std::size_t>> supply_pins;
  // Only a fitted integrated circuit with a power input opens a group: the
  // index lists them.
  for (const std::size_t c : context.index().powered) {
    const ExpandedPart& comp = ex.components[c];
    supply.clear();
    if (!comp.package) continue;  // no pins, so no group
    const std::size_t place = supply_pins.find(comp.package, [&] {
      std::vector<std::size_t> out;
      const auto pins = comp.pins();
      for (std::size_t p = 0; p < pins.size(); ++p) {
        if (pins[p].type == kv_library::ElectricalType::power_in && !is_ground_name(pins[p].name)) {
          out.push_back(p);
        }
      }
      return out;
    });
    for (const std::size_t p : supply_pins[place]) {
      const auto net = pin_net(ex, context.netlist, c, p);
      if (!net) continue;
      Rail& rail = rails[*net];
      if (rail == Rail::unknown) rail = rail_of(*net);
      if (rail == Rail::bare) supply.emplace_back(*net, p);
    }
    std::optional<std::set<std::size_t>> covered;  // the part's rule pins, asked once
    for (std::size_t k = 0; k < supply.size(); ++k) {
      const std::size_t net = supply[k].first;
      // Only the net's first pin opens a group.
      bool seen = false;
      for (std::size_t j = 0; j < k && !seen; ++j) seen = supply[j].first == net;
      if (seen) continue;
      if (!covered) covered = capacitor_rule_pins(context, c);
      std::optional<std::size_t> pin;
      for (std::size_t j = k; j < supply.size() && !pin; ++j) {
        if (supply[j].first == net && !covered->contains(supply[j].second)) pin = supply[j].second;
      }
      if (!pin) continue;
      const std::string& pin_name = comp.pins()[*pin].name;
      const std::string& net_name = context.netlist.nets[net].name;
      const std::string ref = comp.pin_ref(*pin);
      Finding f = Finding::make("erc.decoupling", ref, Severity::warning,
                                "`" + comp.path + "` (" + comp.library_part->part.name +
                                    ") has no decoupling capacitor on " + pin_name + " (`" +
                                    net_name + "`): put 100 nF from it to ground, at the pin")
                      .with_pin(comp.path, ref, net_name);
      if (const auto ground = context.ground_net()) {
        if (auto label = context.net_label(*ground)) {
          const std::string segment = comp.path.substr(comp.path.rfind('/') + 1);
          f = std::move(f).with_changes_str(
              "Add a 100 nF capacitor",
              context.two_pin_part_change("c_" + segment + "_" + pin_name, "capacitor", "100nF",
                                          context.pin_name(c, *pin), *label));
        }
      }
      findings.push(std::move(f));
    }
  }
}

}  // namespace kv_circuit
