// The interfaces of fitted parts resolved to pins, under the name the design
// reaches each by.
#include <cstring>
#include <span>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/shared.hpp"

namespace kv_circuit {

const SignalPins* ErcInterface::signal_pins(std::string_view name) const {
  for (const ErcSignal& s : signals) {
    if (s.name == name) return &s.pins;
  }
  return nullptr;
}

namespace {

// The views of a shape's signals that have pins, made once the shape is
// where it stays.
void view_present(ErcIndex::InterfaceShape& shape) {
  shape.present.reserve(shape.signals.size());
  for (const auto& [name, pins] : shape.signals) {
    if (!pins.empty()) shape.present.push_back({name, pins});
  }
}

}  // namespace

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
    shape.id_hash = text_hash(d.id);
    if (li) {
      shape.type = &li->interface;
      shape.signals.reserve(d.signals.size());
      for (const auto& [key, pin_text] : d.signals) {
        const kv_library::SignalDef* def = shape.type->signal(key);
        shape.signals.emplace_back(def ? def->name : key, d.peripheral ? std::vector<std::size_t>{}
                                                                       : c.pins_named(pin_text));
      }
    }
    return shape;
  };
  // Made once per library part, package and interface, in its place in the
  // map (a node stays put), as its views of its own lists require.
  ErcIndex::ShapeSlot& slot =
      made.shape_slots[ErcIndex::shape_slot(c.library_part, c.package, interface)];
  if (slot.shape == nullptr || slot.part != c.library_part || slot.package != c.package ||
      slot.interface != interface) {
    auto at = made.interface_shapes.find(shape_key);
    if (at == made.interface_shapes.end()) {
      at = made.interface_shapes.emplace(shape_key, make_shape()).first;
      view_present(at->second);
    }
    slot = {c.library_part, c.package, interface, &at->second};
  }
  const ErcIndex::InterfaceShape& shape = *slot.shape;
  if (!shape.type) return false;
  // The design's own name for it when it has one, else the part's; the
  // part's is written only when needed. The use is found as
  // first_interface_use finds it, the texts' hashes read from the shape and
  // from the last part asked, whose other interfaces come just before or
  // after.
  if (made.hashed_owner != component) {
    made.owner_hash = text_hash(c.path);
    made.hashed_owner = component;
  }
  const std::size_t u = made.find_use(netlist.interface_uses, c.path, d.id,
                                      ErcIndex::use_hash(made.owner_hash, shape.id_hash));
  out.role = d.role;
  if (u < netlist.interface_uses.size()) {
    out.name = netlist.interface_uses[u].text;
  } else {
    // Written in place at its final size: three appends cost a call each.
    // The writer may be handed more room than asked; it gives back the
    // count it wrote.
    const std::size_t size = c.path.size() + 1 + d.id.size();
    out.name.resize_and_overwrite(size, [&](char* text, std::size_t) {
      std::memcpy(text, c.path.data(), c.path.size());
      text[c.path.size()] = '.';
      std::memcpy(text + c.path.size() + 1, d.id.data(), d.id.size());
      return size;
    });
  }
  out.type = shape.type;
  out.component = component;
  out.interface = interface;
  if (!d.peripheral) {
    out.signals = shape.present;
    return true;
  }
  // Pin-muxed signals have the pins the build assigned, none until then:
  // each signal's run of the record's own list. The part's assignments to
  // this interface are one run of the index's, so each signal passes over
  // those alone; the list is sized for every pick under every signal before
  // the first view of it is made, so no view moves.
  const std::span<const std::size_t> picked = made.assignments_to(component, interface);
  out.own_pins.reserve(picked.size() * shape.signals.size());
  out.own_signals.reserve(shape.signals.size());
  for (const auto& [name, named] : shape.signals) {
    const std::size_t first = out.own_pins.size();
    for (std::size_t k : picked) {
      const MuxAssignment& a = assignments[k];
      if (a.signal == name) out.own_pins.push_back(a.pin);
    }
    if (out.own_pins.size() == first) continue;
    out.own_signals.push_back(
        {name, SignalPins(out.own_pins.data() + first, out.own_pins.size() - first)});
  }
  out.signals = out.own_signals;
  return true;
}

}  // namespace kv_circuit
