// The interfaces of fitted parts resolved to pins, under the name the design
// reaches each by.
#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/shared.hpp"

namespace kv_circuit {

const std::vector<std::size_t>* ErcInterface::signal_pins(std::string_view name) const {
  for (const auto& [signal, pins] : signals) {
    if (signal == name) return &pins;
  }
  return nullptr;
}

std::optional<ErcInterface> ErcContext::interface_use(std::size_t component,
                                                      std::size_t interface) const {
  std::optional<ErcInterface> out(std::in_place);
  if (!write_interface_use(component, interface, *out)) out.reset();
  return out;
}

bool ErcContext::write_interface_use(std::size_t component, std::size_t interface,
                                     ErcInterface& out) const {
  const ExpandedPart& c = expansion.components[component];
  if (!c.fitted() || interface >= c.library_part->part.interfaces.size()) return false;
  const kv_library::PartInterface& d = c.library_part->part.interfaces[interface];
  const ErcIndex& made = index();
  const std::tuple shape_key{c.library_part, c.package, interface};
  auto make_shape = [&] {
    ErcIndex::InterfaceShape shape;
    const kv_library::LibraryInterface* li = expansion.library->interface(d.type);
    if (li) {
      shape.type = &li->interface;
      for (const auto& [key, pin_text] : d.signals) {
        const kv_library::SignalDef* def = shape.type->signal(key);
        shape.signals.emplace_back(def ? def->name : key, d.peripheral ? std::vector<std::size_t>{}
                                                                       : c.pins_named(pin_text));
      }
    }
    return shape;
  };
  // The table is filled while the index is made, which asks for every
  // interface of every fitted part, and only read after, when families may
  // ask side by side: a shape it lacks is made here and not kept.
  ErcIndex::InterfaceShape unkept;
  const ErcIndex::InterfaceShape* found = nullptr;
  if (const auto at = made.interface_shapes.find(shape_key); at != made.interface_shapes.end()) {
    found = &at->second;
  } else if (made.filling_shapes) {
    found = &made.interface_shapes.emplace(shape_key, make_shape()).first->second;
  } else {
    unkept = make_shape();
    found = &unkept;
  }
  const ErcIndex::InterfaceShape& shape = *found;
  if (!shape.type) return false;
  // The design's own name for it when it has one, else the part's; the
  // part's is written only when needed.
  const std::size_t u = first_interface_use(c.path, d.id);
  out.role = d.role;
  if (u < netlist.interface_uses.size()) {
    out.name = netlist.interface_uses[u].text;
  } else {
    out.name.reserve(c.path.size() + 1 + d.id.size());
    out.name.append(c.path).append(".").append(d.id);
  }
  out.type = shape.type;
  out.component = component;
  out.interface = interface;
  out.signals.reserve(shape.signals.size());
  for (const auto& [name, named] : shape.signals) {
    if (!d.peripheral) {
      if (!named.empty()) out.signals.emplace_back(name, named);
      continue;
    }
    // Pin-muxed signals have the pins the build assigned, none until then.
    std::vector<std::size_t> pins;
    for (std::size_t k : index().assignments_of[component]) {
      const MuxAssignment& a = assignments[k];
      if (a.interface_index == interface && a.signal == name) pins.push_back(a.pin);
    }
    if (!pins.empty()) out.signals.emplace_back(name, std::move(pins));
  }
  return true;
}

}  // namespace kv_circuit
