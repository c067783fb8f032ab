#include "kv-circuit/erc/mod.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kv-circuit/erc/buses.hpp"
#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/lint.hpp"
#include "kv-circuit/erc/parts.hpp"
#include "kv-circuit/erc/pins.hpp"
#include "kv-circuit/erc/program.hpp"
#include "kv-circuit/erc/voltage.hpp"
#include "kv-circuit/text.hpp"

namespace kv_circuit {

namespace {

[[noreturn]] void index_fault(const char* what) {
  // The netlist, the expansion and the power analysis hand out only indexes
  // of their own tables; anything else is a broken build, not a finding.
  std::fprintf(stderr, "internal fault: rule check %s index out of range\n", what);
  std::abort();
}

const ExpandedPart& component_at(const ErcContext& ctx, std::size_t component) {
  if (component >= ctx.expansion.components.size()) index_fault("component");
  return ctx.expansion.components[component];
}

// The component's global pin index, the pin checked against its table.
std::size_t global_pin(const ErcContext& ctx, std::size_t component, std::size_t pin) {
  const ExpandedPart& c = component_at(ctx, component);
  if (pin >= c.pins().size()) index_fault("pin");
  return c.first_terminal + pin;
}

const NetRecord& net_at(const ErcContext& ctx, std::size_t net) {
  if (net >= ctx.netlist.nets.size()) index_fault("net");
  if (net >= ctx.power.ground.size() || net >= ctx.power.voltage.size() ||
      net >= ctx.power.supply.size()) {
    index_fault("power table");
  }
  return ctx.netlist.nets[net];
}

bool chosen_by_build(const MuxAssignment& a) {
  return a.source != AssignmentSource::pinmux;
}

}  // namespace

std::vector<BomChoice> bom_choices_of(std::span<const ComponentSourcing> sourcing) {
  std::vector<BomChoice> out(sourcing.size());
  for (std::size_t i = 0; i < sourcing.size(); ++i) {
    const ComponentSourcing& s = sourcing[i];
    if (s.chosen == "library" && s.rated) out[i] = {s.lcsc, s.rated};
  }
  return out;
}

std::string ErcContext::pin_name(std::size_t component, std::size_t pin) const {
  const std::size_t terminal = global_pin(*this, component, pin);
  const ExpandedPart& c = expansion.components[component];
  if (c.block && terminal < netlist.terminal_group.size()) {
    const std::size_t node = netlist.terminal_group[terminal];
    // A pin alone on its node reaches the board only through the block's
    // port, so the port is the name the user knows it by.
    if (node < netlist.group_pins.size() && netlist.group_pins[node] == 1) {
      const std::string_view path = c.path;
      const std::string top(path.substr(0, path.find('/')));
      const auto it = expansion.top.find(top);
      if (it != expansion.top.end() && it->second.kind == Expanded::Kind::instance) {
        for (const InstancePort& port : expansion.instances[it->second.index].ports) {
          if (port.terminal && *port.terminal < netlist.terminal_group.size() &&
              netlist.terminal_group[*port.terminal] == node) {
            return top + "." + port.port->id;
          }
        }
      }
    }
  }
  return c.pin_ref(pin);
}

std::string ErcContext::net_subject(std::size_t net) const {
  const NetRecord& n = net_at(*this, net);
  if (n.origin == NetOrigin::pin && !n.members.empty()) {
    const auto& [c, p] = n.members.front();
    global_pin(*this, c, p);
    return expansion.components[c].pin_ref(p);
  }
  return n.name;
}

const DesignNetRecord* first_design_entry(const ErcContext& ctx, std::size_t net) {
  // One pass over the design's entries for all nets, not one a question.
  const ErcIndex& index = ctx.index();
  const auto& entries = index.design_entries.get([&] {
    std::vector<const DesignNetRecord*> made(ctx.netlist.nets.size(), nullptr);
    for (const DesignNetRecord& d : ctx.netlist.design_nets) {
      if (d.net && *d.net < made.size() && made[*d.net] == nullptr) made[*d.net] = &d;
    }
    return made;
  });
  if (net < entries.size()) return entries[net];
  // Outside the netlist's nets: only an entry naming that very index answers.
  for (const DesignNetRecord& d : ctx.netlist.design_nets) {
    if (d.net == net) return &d;
  }
  return nullptr;
}

std::optional<std::string> ErcContext::net_label(std::size_t net) const {
  const NetRecord& n = net_at(*this, net);
  // The first entry decides; one without pins leaves the choice to the members.
  if (const DesignNetRecord* d = first_design_entry(*this, net); d && !d->refs.empty()) {
    return d->refs.front();
  }
  std::optional<std::pair<std::size_t, std::size_t>> first;
  for (const auto& [c, p] : n.members) {
    if (!component_at(*this, c).fitted()) continue;
    if (!first) first = {c, p};
    bool chosen = false;
    for (const MuxAssignment& a : assignments) {
      if (a.component == c && a.pin == p && chosen_by_build(a)) {
        chosen = true;
        break;
      }
    }
    // A pin the build chose may move in the next build; a fix must not
    // hang on to it when another member will do.
    if (!chosen) return pin_name(c, p);
  }
  if (!first) return std::nullopt;
  return pin_name(first->first, first->second);
}

namespace {

std::optional<std::size_t> find_ground_net(const ErcContext& ctx) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < ctx.netlist.nets.size(); ++i) {
    net_at(ctx, i);
    if (!ctx.power.ground[i]) continue;
    if (ctx.netlist.nets[i].name == "GND") return i;
    if (!best || ctx.netlist.nets[i].members.size() > ctx.netlist.nets[*best].members.size()) {
      best = i;
    }
  }
  return best;
}

}  // namespace

std::optional<std::size_t> ErcContext::ground_net() const {
  // The netlist and the power analysis do not change under a context, so
  // the nets are walked once, not once a fix.
  return index().ground_net.get([&] { return find_ground_net(*this); });
}

bool ErcContext::net_carries_supply(std::size_t net) const {
  const NetRecord& n = net_at(*this, net);
  if (supplied_rail(net)) return true;
  // A power input that is not a ground pin counts even on a ground net. A
  // part with none (most members: passives) is passed over on its type
  // marks, which are none for a part not fitted.
  const std::vector<std::uint32_t>& types = index().pin_types;
  constexpr std::uint32_t power_in = ErcIndex::type_bit(kv_library::ElectricalType::power_in);
  for (const auto& [c, p] : n.members) {
    global_pin(*this, c, p);
    if ((types[c] & power_in) == 0) continue;
    const ExpandedPart& comp = expansion.components[c];
    const kv_library::Pin& pin = comp.pins()[p];
    if (pin.type == kv_library::ElectricalType::power_in && !is_ground_name(pin.name)) return true;
  }
  return false;
}

bool ErcContext::pin_reaches_other_part(std::size_t component, std::size_t pin) const {
  const std::size_t terminal = global_pin(*this, component, pin);
  if (terminal >= netlist.terminal_net.size()) return false;
  const std::optional<std::size_t> net = netlist.terminal_net[terminal];
  if (!net) return false;
  for (const auto& [c, p] : net_at(*this, *net).members) {
    if (c == component && p == pin) continue;
    if (component_at(*this, c).fitted()) return true;
  }
  return false;
}

bool ErcContext::is_transistor(std::size_t component) const {
  const ExpandedPart& c = component_at(*this, component);
  if (!c.library_part || !c.package ||
      c.library_part->part.category != kv_library::Category::discrete) {
    return false;
  }
  const auto pins = c.pins();
  if (pins.size() == 3) return true;
  auto has = [&](std::string_view name) {
    for (const kv_library::Pin& p : pins) {
      if (p.name == name) return true;
    }
    return false;
  };
  return (has("G") && has("D") && has("S")) || (has("B") && has("E") && has("C"));
}

bool ErcContext::pin_reported(std::size_t component, std::size_t pin) const {
  const std::size_t g = global_pin(*this, component, pin);
  return reported_pins.read()->contains(g);
}

void ErcContext::mark_pin_reported(std::size_t component, std::size_t pin) const {
  const std::size_t g = global_pin(*this, component, pin);
  reported_pins.write()->insert(g);
}

void run_erc(const ErcContext& context, Findings& findings) {
  // What an earlier run on this context reported must not hide findings now.
  context.reported_pins.clear();
  context.open_ports.clear();
  context.logic_level_nets.clear();
  // One thread, the families in turn on the one list: the pin checks read
  // the pins the earlier families reported and the ports they recorded, the
  // lint the protection's findings, the voltage levels the buses' CAN nets.
  check_parts(context, findings);
  check_buses(context, findings);
  check_decoupling(context, findings);
  check_voltages(context, findings);
  check_surge(context, findings);
  check_protection(context, findings);
  check_ratings(context, findings);
  check_lint(context, findings);
  check_programming(context, findings);
  check_pins(context, findings);
  check_sourcing(context, findings);
  finalize_fixes(findings, context);
}

void finalize_fixes(Findings& findings, const ErcContext& context) {
  for (Finding& f : findings.list()) {
    if (f.fix) {
      if (auto* c = std::get_if<ChangesFix>(&*f.fix)) {
        c->changes = context.pin_down_chosen_pins(std::move(c->changes));
      }
    }
    for (ChangesFix& alt : f.alternatives) {
      alt.changes = context.pin_down_chosen_pins(std::move(alt.changes));
    }
  }
}

// Programming access: every fitted microcontroller, and every module with an
// SWD port or a USB device port, must have a way to take its program.
void check_programming(const ErcContext& context, Findings& findings) {
  for (const std::size_t c : context.index().programmable) {
    check_programming_part(context, c, findings);
  }
}

}  // namespace kv_circuit
