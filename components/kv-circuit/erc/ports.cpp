// Block port queries: through which open port of a top-level block a pin
// inside a block reaches the board, and whether a net takes its supply from
// such a port (whatever is later plugged into the port will feed it).
#include <algorithm>
#include <string_view>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/queries.hpp"

namespace kv_circuit {

namespace {

using Port = std::pair<std::size_t, std::size_t>;

std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The interface names the design reaches under another name hold (owner, id).
bool design_reaches(const Netlist& netlist, std::string_view owner, std::string_view id) {
  return std::any_of(
      netlist.interface_uses.begin(), netlist.interface_uses.end(),
      [&](const InterfaceUseRecord& u) { return u.owner == owner && u.interface == id; });
}

// A port of a top-level block that nothing outside the block joins. A port
// without a slot of its own carries a whole interface; the design reaches it
// only by that interface's name.
bool open_top_port(const Expansion& ex, const Netlist& netlist, std::size_t block,
                   std::size_t port) {
  const ExpandedBlock& b = ex.instances[block];
  if (b.parent) return false;
  const InstancePort& p = b.ports[port];
  if (p.terminal) return !netlist.listed[*p.terminal];
  return !design_reaches(netlist, b.path, p.port->id);
}

bool power_port(const Expansion& ex, const Netlist& netlist, std::size_t block, std::size_t port,
                bool sink_only) {
  const ExpandedBlock& b = ex.instances[block];
  const InstancePort& p = b.ports[port];
  if (!p.port->interface || *p.port->interface != "power") return false;
  if (sink_only && (!p.port->role || *p.port->role != "sink")) return false;
  return !b.parent && p.terminal && !netlist.listed[*p.terminal];
}

// The open port of a top-level block on the node, first in block then port
// order.
std::optional<Port> port_on_node(const Expansion& ex, const Netlist& netlist, std::size_t node) {
  if (netlist.group_ports[node] == 0) return std::nullopt;
  for (std::size_t b = 0, instances_end = ex.instances.size(); b < instances_end; ++b) {
    if (ex.instances[b].parent) continue;
    const auto& ports = ex.instances[b].ports;
    for (std::size_t k = 0; k < ports.size(); ++k) {
      const auto& t = ports[k].terminal;
      if (t && netlist.terminal_group[*t] == node && !netlist.listed[*t]) return Port{b, k};
    }
  }
  return std::nullopt;
}

// A reference "part.PIN" or "part#number" inside a block names this pin.
bool reference_names_pin(std::string_view ref, const ExpandedPart& c, std::size_t pin) {
  const std::size_t cut = ref.find_first_of(".#");
  if (cut == std::string_view::npos || ref.substr(0, cut) != last_segment(c.path)) return false;
  const std::string_view rest = ref[cut] == '#' ? ref.substr(cut) : ref.substr(cut + 1);
  const auto named = c.pins_named(rest);
  return std::find(named.begin(), named.end(), pin) != named.end();
}

// The port that exports `text` ("part.interface" or "block.port") from the
// block, climbing through enclosing blocks to a top-level one.
std::optional<Port> exported_through(const Expansion& ex, std::size_t block, std::string text) {
  // Each step climbs one parent, and expansion stops a few levels down.
  for (std::size_t guard = 0; guard <= ex.instances.size(); ++guard) {
    const ExpandedBlock& b = ex.instances[block];
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < b.ports.size() && !found; ++k) {
      if (b.ports[k].port->exports == text) found = k;
    }
    if (!found) return std::nullopt;
    if (!b.parent) return Port{block, *found};
    text = std::string(last_segment(b.path)) + "." + b.ports[*found].port->id;
    block = *b.parent;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Port> ErcContext::exporting_port(std::size_t component, std::size_t pin) const {
  const ExpandedPart& c = expansion.components[component];
  if (!c.block) return std::nullopt;
  const std::size_t node = netlist.terminal_group[c.first_terminal + pin];
  // By node, when the pin stands alone on it.
  if (netlist.group_pins[node] == 1) {
    if (auto p = port_on_node(expansion, netlist, node)) return p;
  }
  // By a port's signal that names the pin.
  const ExpandedBlock& own = expansion.instances[*c.block];
  if (!own.parent) {
    for (std::size_t k = 0; k < own.ports.size(); ++k) {
      const kv_library::Port& port = *own.ports[k].port;
      if (design_reaches(netlist, own.path, port.id)) continue;
      if (!open_top_port(expansion, netlist, *c.block, k)) continue;
      for (const auto& [signal, ref] : port.signals) {
        if (reference_names_pin(ref, c, pin)) return Port{*c.block, k};
      }
    }
  }
  // By an interface of the part that a port exports.
  if (c.library_part) {
    for (const kv_library::PartInterface& pi : c.library_part->part.interfaces) {
      if (pi.peripheral || design_reaches(netlist, c.path, pi.id)) continue;
      const bool carries = std::any_of(pi.signals.begin(), pi.signals.end(), [&](const auto& s) {
        const auto named = c.pins_named(s.second);
        return std::find(named.begin(), named.end(), pin) != named.end();
      });
      if (!carries) continue;
      const auto p =
          exported_through(expansion, *c.block, std::string(last_segment(c.path)) + "." + pi.id);
      if (p && open_top_port(expansion, netlist, p->first, p->second)) return p;
    }
  }
  // By node, whatever else is on it.
  return port_on_node(expansion, netlist, node);
}

bool ErcContext::record_port_pin(std::size_t component, std::size_t pin) const {
  const auto port = exporting_port(component, pin);
  if (!port) return false;
  auto record = open_ports.write();
  auto& pins = (*record)[*port];
  const std::pair entry{component, pin};
  if (std::find(pins.begin(), pins.end(), entry) == pins.end()) pins.push_back(entry);
  return true;
}

bool ErcContext::fed_from_power_port(std::size_t net, bool sink_only) const {
  // The marks of the nets seen are made at the first net reached through a
  // supply link: most nets reach none.
  std::vector<bool> visited;
  std::vector<std::size_t> stack{net};
  while (!stack.empty()) {
    const std::size_t e = stack.back();
    stack.pop_back();
    const NetRecord& rec = netlist.nets[e];
    for (const auto& [block, port] : rec.ports) {
      if (power_port(expansion, netlist, block, port, sink_only)) return true;
    }
    for (const auto& [comp, pin] : rec.members) {
      const ExpandedPart& c = expansion.components[comp];
      if (!c.package) continue;
      const auto pins = c.pins();
      std::optional<std::size_t> far;
      if (pins.size() == 2) {
        far = 1 - pin;
      } else if (pins.size() >= 3 && c.library_part &&
                 c.library_part->part.category == kv_library::Category::discrete &&
                 (pins[pin].name == "D" || pins[pin].name == "S")) {
        // A switch passes its supply from drain to source and back.
        const std::string_view other = pins[pin].name == "D" ? "S" : "D";
        for (std::size_t k = 0; k < pins.size() && !far; ++k) {
          if (pins[k].name == other) far = k;
        }
      }
      if (!far || pin_net(expansion, netlist, comp, *far)) continue;
      const auto p = exporting_port(comp, *far);
      if (p && power_port(expansion, netlist, p->first, p->second, sink_only)) return true;
    }
    for (const std::size_t link : net_supply_links(*this, e)) {
      const SupplyLink& l = power.links[link];
      std::size_t f = 0;
      if (l.a == e) {
        f = l.b;
      } else if (l.b == e) {
        f = l.a;
      } else {
        continue;
      }
      if (power.ground[f]) continue;
      if (visited.empty()) {
        visited.assign(netlist.nets.size(), false);
        visited[net] = true;
      }
      if (visited[f]) continue;
      visited[f] = true;
      stack.push_back(f);
    }
  }
  return false;
}

}  // namespace kv_circuit
