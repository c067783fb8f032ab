#include "kv-circuit/circuit.hpp"

#include <algorithm>

#include "kv-circuit/designators.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-circuit/stages.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/library.hpp"
#include "kv-library/names.hpp"
#include "kv-model/design.hpp"

namespace kv_circuit {
namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

// Keys of one record are distinct by construction: no lookup on insert.
void put(Object& o, std::string_view key, Value value) {
  o.insert_new(std::string(key), std::move(value));
}

template <class E>
Value word(E value) {
  return Value(kv_library::enum_name(value));
}

Value texts(const std::vector<std::string>& items) {
  Array a;
  a.reserve(items.size());
  for (const std::string& s : items) a.emplace_back(s);
  return Value(std::move(a));
}

template <class T, class F>
Value list(const std::vector<T>& items, F&& write) {
  Array a;
  a.reserve(items.size());
  for (const T& item : items) a.push_back(write(item));
  return Value(std::move(a));
}

void opt_text(Object& o, std::string_view key, const std::optional<std::string>& v) {
  if (v) put(o, key, Value(*v));
}
void opt_number(Object& o, std::string_view key, const std::optional<double>& v) {
  if (v) put(o, key, Value(*v));
}

std::string_view origin_word(NetOrigin o) {
  static constexpr std::string_view words[] = {"design", "block", "interface", "pin"};
  return words[static_cast<std::size_t>(o)];
}
std::string_view kind_word(NetKind k) {
  static constexpr std::string_view words[] = {"ground", "power", "signal"};
  return words[static_cast<std::size_t>(k)];
}
std::string_view verdict_word(Verdict v) {
  static constexpr std::string_view words[] = {"met", "unknown", "unmet"};
  return words[static_cast<std::size_t>(v)];
}
std::string_view source_word(AssignmentSource s) {
  static constexpr std::string_view words[] = {"pinmux", "auto", "planner"};
  return words[static_cast<std::size_t>(s)];
}

Value sourcing_value(const ComponentSourcing& s) {
  Object o;
  opt_text(o, "lcsc", s.lcsc);
  opt_text(o, "mpn", s.mpn);
  opt_text(o, "manufacturer", s.manufacturer);
  if (s.jlc) put(o, "jlc", word(*s.jlc));
  opt_text(o, "chosen", s.chosen);
  opt_text(o, "rated", s.rated);
  opt_text(o, "extended", s.extended);
  if (s.cheaper) {
    Object c;
    put(c, "part", Value(s.cheaper->part));
    opt_text(c, "package", s.cheaper->package);
    put(c, "lcsc", Value(s.cheaper->lcsc));
    put(c, "jlc", word(s.cheaper->jlc));
    put(c, "dropIn", Value(s.cheaper->drop_in));
    put(o, "cheaper", Value(std::move(c)));
  }
  return Value(std::move(o));
}

Value component_value(const Component& c) {
  Object o;
  put(o, "path", Value(c.path));
  put(o, "designator", Value(c.designator));
  put(o, "part", Value(c.part));
  opt_text(o, "title", c.title);
  opt_text(o, "name", c.name);
  opt_text(o, "value", c.value);
  opt_text(o, "package", c.package);
  opt_text(o, "footprint", c.footprint);
  if (c.category) put(o, "category", word(*c.category));
  if (c.verification) put(o, "verification", word(*c.verification));
  if (!c.sourcing.empty()) put(o, "sourcing", sourcing_value(c.sourcing));
  if (c.dnp) put(o, "dnp", Value(true));
  opt_text(o, "block", c.block);
  put(o, "pins", list(c.pins, [](const ComponentPin& p) {
        Object po;
        put(po, "number", Value(p.number));
        put(po, "name", Value(p.name));
        put(po, "type", word(p.type));
        opt_text(po, "net", p.net);
        if (p.nc) put(po, "nc", Value(true));
        return Value(std::move(po));
      }));
  return Value(std::move(o));
}

Value net_value(const Net& n) {
  Object o;
  put(o, "name", Value(n.name));
  put(o, "origin", Value(origin_word(n.origin)));
  put(o, "class", Value(n.class_));
  put(o, "kind", Value(kind_word(n.kind)));
  opt_number(o, "voltage", n.voltage);
  put(o, "members", list(n.members, [](const NetMember& m) {
        Object mo;
        put(mo, "pin", Value(m.pin));
        put(mo, "part", Value(m.part));
        put(mo, "designator", Value(m.designator));
        put(mo, "number", Value(m.number));
        put(mo, "name", Value(m.name));
        put(mo, "type", word(m.type));
        return Value(std::move(mo));
      }));
  if (!n.ports.empty()) put(o, "ports", texts(n.ports));
  return Value(std::move(o));
}

Value layout_value(const LayoutHints& h) {
  Object o;
  opt_text(o, "anchor", h.anchor);
  if (!h.place.empty()) {
    put(o, "place", list(h.place, [](const RelativePlacement& p) {
          Object po;
          put(po, "part", Value(p.part));
          Array at;
          at.emplace_back(p.at[0]);
          at.emplace_back(p.at[1]);
          put(po, "at", Value(std::move(at)));
          put(po, "rotate", Value(p.rotate));
          return Value(std::move(po));
        }));
  }
  if (!h.near.empty()) {
    put(o, "near", list(h.near, [](const NearPin& n) {
          Object no;
          put(no, "part", Value(n.part));
          put(no, "to", Value(n.to));
          put(no, "pins", texts(n.pins));
          put(no, "max", Value(n.max));
          return Value(std::move(no));
        }));
  }
  if (!h.groups.empty()) {
    put(o, "groups", list(h.groups, [](const KeepTogether& g) {
          Object go;
          put(go, "parts", texts(g.parts));
          put(go, "max", Value(g.max));
          opt_text(go, "note", g.note);
          return Value(std::move(go));
        }));
  }
  return Value(std::move(o));
}

Value block_value(const BlockInstance& b) {
  Object o;
  put(o, "path", Value(b.path));
  put(o, "block", Value(b.block));
  put(o, "title", Value(b.title));
  opt_text(o, "name", b.name);
  opt_text(o, "parent", b.parent);
  Object settings;
  for (const auto& [k, v] : b.settings) put(settings, k, v);
  put(o, "settings", Value(std::move(settings)));
  put(o, "parts", texts(b.parts));
  if (!b.blocks.empty()) put(o, "blocks", texts(b.blocks));
  put(o, "ports", list(b.ports, [](const BlockPort& p) {
        Object po;
        put(po, "id", Value(p.id));
        put(po, "description", Value(p.description));
        opt_text(po, "interface", p.interface);
        opt_text(po, "role", p.role);
        if (p.direction) put(po, "direction", word(*p.direction));
        opt_text(po, "net", p.net);
        put(po, "connected", Value(p.connected));
        return Value(std::move(po));
      }));
  put(o, "layout", layout_value(b.layout));
  if (!b.firmware.empty()) put(o, "firmware", Value(Array(b.firmware)));
  put(o, "verification", word(b.verification));
  return Value(std::move(o));
}

Value interface_value(const InterfaceUse& u) {
  Object o;
  put(o, "interface", Value(u.interface));
  put(o, "owner", Value(u.owner));
  put(o, "id", Value(u.id));
  put(o, "type", Value(u.type));
  put(o, "role", Value(u.role));
  put(o, "connected", texts(u.connected));
  put(o, "signals", list(u.signals, [](const InterfaceSignal& s) {
        Object so;
        put(so, "signal", Value(s.signal));
        put(so, "pins", texts(s.pins));
        opt_text(so, "net", s.net);
        return Value(std::move(so));
      }));
  return Value(std::move(o));
}

Value assignment_value(const PinAssignment& a) {
  Object o;
  put(o, "interface", Value(a.interface));
  put(o, "part", Value(a.part));
  put(o, "peripheral", Value(a.peripheral));
  put(o, "signal", Value(a.signal));
  put(o, "function", Value(a.function));
  put(o, "pin", Value(a.pin));
  put(o, "number", Value(a.number));
  opt_text(o, "net", a.net);
  put(o, "source", Value(source_word(a.source)));
  return Value(std::move(o));
}

Value rail_value(const Rail& r) {
  Object o;
  put(o, "net", Value(r.net));
  opt_number(o, "voltage", r.voltage);
  opt_number(o, "min", r.min);
  opt_number(o, "max", r.max);
  Object s;
  switch (r.supply.kind) {
    case RailSupply::Kind::regulator:
      put(s, "kind", Value("regulator"));
      put(s, "pin", Value(r.supply.pin));
      break;
    case RailSupply::Kind::port:
      put(s, "kind", Value("port"));
      put(s, "port", Value(r.supply.port));
      break;
    case RailSupply::Kind::connector:
      put(s, "kind", Value("connector"));
      put(s, "pin", Value(r.supply.pin));
      break;
    case RailSupply::Kind::through:
      put(s, "kind", Value("through"));
      put(s, "net", Value(r.supply.net));
      put(s, "part", Value(r.supply.part));
      break;
    case RailSupply::Kind::name:
      put(s, "kind", Value("name"));
      break;
    case RailSupply::Kind::none:
      put(s, "kind", Value("none"));
      break;
  }
  put(o, "supply", Value(std::move(s)));
  put(o, "load", Value(r.load));
  put(o, "peak", Value(r.peak));
  put(o, "consumers", texts(r.consumers));
  return Value(std::move(o));
}

Value regulator_value(const Regulator& r) {
  Object o;
  put(o, "part", Value(r.part));
  opt_text(o, "output", r.output);
  opt_text(o, "input", r.input);
  opt_number(o, "vout", r.vout);
  opt_number(o, "vin", r.vin);
  opt_number(o, "rating", r.rating);
  put(o, "load", Value(r.load));
  put(o, "peak", Value(r.peak));
  put(o, "consumers", list(r.consumers, [](const Consumer& c) {
        Object co;
        put(co, "part", Value(c.part));
        put(co, "amps", Value(c.amps));
        put(co, "peak", Value(c.peak));
        return Value(std::move(co));
      }));
  put(o, "undeclared", texts(r.undeclared));
  put(o, "linear", Value(r.linear));
  opt_number(o, "dissipation", r.dissipation);
  opt_number(o, "dissipationLimit", r.dissipation_limit);
  return Value(std::move(o));
}

Value decoupled_value(const Decoupled& d) {
  Object o;
  put(o, "ic", Value(d.ic));
  put(o, "net", Value(d.net));
  put(o, "pins", texts(d.pins));
  put(o, "capacitors", list(d.capacitors, [](const DecouplingCapacitor& c) {
        Object co;
        put(co, "part", Value(c.part));
        opt_number(co, "farads", c.farads);
        put(co, "local", Value(c.local));
        return Value(std::move(co));
      }));
  return Value(std::move(o));
}

Value isolation_value(const Isolation& i) {
  Object o;
  put(o, "barrier", texts(i.barrier));
  put(o, "field", texts(i.field));
  put(o, "logic", texts(i.logic));
  put(o, "fieldNets", texts(i.field_nets));
  put(o, "logicNets", texts(i.logic_nets));
  put(o, "gap", Value(i.gap));
  return Value(std::move(o));
}

Value legend_value(const Legend& l) {
  Object o;
  put(o, "part", Value(l.part));
  put(o, "pins", list(l.pins, [](const LegendPin& p) {
        Object po;
        put(po, "pin", Value(p.pin));
        put(po, "text", Value(p.text));
        if (p.fixed) put(po, "fixed", Value(true));
        return Value(std::move(po));
      }));
  return Value(std::move(o));
}

Value brief_value(const BriefCheck& b) {
  Object o;
  put(o, "item", Value(b.item));
  put(o, "verdict", Value(verdict_word(b.verdict)));
  put(o, "claims", list(b.claims, [](const BriefClaim& c) {
        Object co;
        put(co, "claim", Value(c.claim));
        put(co, "verdict", Value(verdict_word(c.verdict)));
        put(co, "reason", Value(c.reason));
        if (!c.parts.empty()) put(co, "parts", texts(c.parts));
        return Value(std::move(co));
      }));
  return Value(std::move(o));
}

Value counts_value(const Counts& c) {
  Object o;
  put(o, "components", Value(c.components));
  put(o, "populated", Value(c.populated));
  put(o, "nets", Value(c.nets));
  put(o, "pins", Value(c.pins));
  put(o, "connectedPins", Value(c.connected_pins));
  put(o, "errors", Value(c.errors));
  put(o, "warnings", Value(c.warnings));
  put(o, "infos", Value(c.infos));
  put(o, "waived", Value(c.waived));
  return Value(std::move(o));
}

}  // namespace

kv_json::Value circuit_to_value(const Circuit& c) {
  Object o;
  put(o, "components", list(c.components, component_value));
  put(o, "nets", list(c.nets, net_value));
  put(o, "blocks", list(c.blocks, block_value));
  put(o, "interfaces", list(c.interfaces, interface_value));
  put(o, "pinAssignments", list(c.pin_assignments, assignment_value));
  put(o, "rails", list(c.rails, rail_value));
  put(o, "regulators", list(c.regulators, regulator_value));
  put(o, "decoupling", list(c.decoupling, decoupled_value));
  if (!c.isolation.empty()) put(o, "isolation", list(c.isolation, isolation_value));
  if (!c.legends.empty()) put(o, "legends", list(c.legends, legend_value));
  put(o, "findings", list(c.findings, finding_to_value));
  put(o, "brief", list(c.brief, brief_value));
  Object designators;
  for (const auto& [path, d] : c.designators) put(designators, path, Value(d));
  put(o, "designators", Value(std::move(designators)));
  put(o, "designatorsChanged", Value(c.designators_changed));
  put(o, "counts", counts_value(c.counts));
  return Value(std::move(o));
}

std::string circuit_json(const Circuit& circuit) {
  return kv_json::to_pretty(circuit_to_value(circuit));
}

const Component* Circuit::component(std::string_view path) const {
  for (const Component& c : components) {
    if (c.path == path) return &c;
  }
  return nullptr;
}

const Net* Circuit::net(std::string_view name) const {
  for (const Net& n : nets) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

LibraryUses Circuit::library_uses() const {
  LibraryUses uses;
  for (const Component& c : components) {
    auto& packages = uses.parts[c.part];
    if (c.package) packages.insert(*c.package);
  }
  for (const BlockInstance& b : blocks) uses.blocks.insert(b.block);
  return uses;
}

std::map<std::string, std::map<std::string, std::string>> Circuit::pins_by_interface() const {
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const PinAssignment& a : pin_assignments) out[a.interface][a.function] = a.pin;
  return out;
}

namespace {

// What assembly reads of one build.
struct BuildContext {
  const Expansion& expansion;
  const Netlist& netlist;
  const PowerAnalysis& power;
  const std::vector<ComponentSourcing>& sourcing;
};

std::optional<std::size_t> component_of(const ExpandedBlock& inst, std::string_view id) {
  auto it = inst.parts.find(std::string(id));
  if (it == inst.parts.end() || it->second.kind != Expanded::Kind::component) return std::nullopt;
  return it->second.index;
}

LayoutHints layout_hints(const Expansion& ex, const ExpandedBlock& inst) {
  const kv_library::LayoutTemplate& layout = inst.block->layout;
  LayoutHints h;
  auto path_of = [&](std::string_view id) -> std::optional<std::string> {
    if (auto c = component_of(inst, id)) return ex.components[*c].path;
    return std::nullopt;
  };
  if (layout.anchor) h.anchor = path_of(*layout.anchor);
  for (const auto& [id, placement] : layout.place) {
    if (auto p = path_of(id)) h.place.push_back({*p, placement.at, placement.rotate});
  }
  for (const kv_library::Near& n : layout.near) {
    auto part = path_of(n.part);
    if (!part) continue;
    const std::size_t cut = n.to.find_first_of(".#");
    if (cut == std::string::npos) continue;
    auto target = component_of(inst, std::string_view(n.to).substr(0, cut));
    if (!target) continue;
    const ExpandedPart& tc = ex.components[*target];
    const std::string spec = n.to[cut] == '#' ? n.to.substr(cut) : n.to.substr(cut + 1);
    const std::vector<std::size_t> matched = tc.pins_named(spec);
    if (matched.empty()) continue;
    NearPin np{*part, tc.path, {}, n.max};
    for (std::size_t i : matched) np.pins.push_back(tc.pins()[i].number);
    h.near.push_back(std::move(np));
  }
  for (const kv_library::Group& g : layout.groups) {
    KeepTogether k{{}, g.max, g.note};
    for (const std::string& id : g.parts) {
      if (auto p = path_of(id)) k.parts.push_back(*p);
    }
    if (k.parts.size() >= 2) h.groups.push_back(std::move(k));
  }
  return h;
}

std::vector<kv_json::Value> firmware_steps(const Expansion& ex, const ExpandedBlock& inst) {
  std::vector<kv_json::Value> out;
  for (const kv_library::FirmwareStep& step : inst.block->firmware) {
    if (!kv_library::when_holds(step.when, inst.parameters)) continue;
    Value v = kv_json::to_json_value(step);
    if (step.part) {
      auto c = component_of(inst, *step.part);
      if (!c) continue;
      const ExpandedPart& comp = ex.components[*c];
      const kv_library::BlockPart* entry = nullptr;
      for (const kv_library::BlockPart& bp : inst.block->parts) {
        if (bp.id == *step.part && kv_library::when_holds(bp.when, inst.parameters)) {
          entry = &bp;
          break;
        }
      }
      if (!comp.fitted() || !entry || !entry->part || comp.part != *entry->part) continue;
      v.object().insert("part", Value(comp.path));
    }
    if (step.wait_us && *step.wait_us == 0) v.object().shift_remove("waitUs");
    out.push_back(std::move(v));
  }
  return out;
}

Circuit assemble(const BuildContext& ctx, std::vector<Finding> findings,
                 std::map<std::string, std::string> designators, bool designators_changed,
                 std::vector<BriefCheck> brief) {
  const Expansion& ex = ctx.expansion;
  Circuit c;
  c.components.reserve(ex.components.size());
  for (std::size_t i = 0; i < ex.components.size(); ++i) {
    const ExpandedPart& e = ex.components[i];
    Component comp;
    comp.path = e.path;
    comp.designator = e.designator;
    comp.part = e.part;
    if (e.library_part) {
      comp.title = e.library_part->part.name;
      comp.category = e.library_part->part.category;
      comp.verification = e.library_part->part.verification;
    }
    comp.name = e.name;
    comp.value = value_text(e);
    if (e.package) {
      comp.package = e.package->name;
      comp.footprint = e.package->footprint.name;
    }
    comp.dnp = e.dnp;
    if (e.block) comp.block = ex.instances[*e.block].path;
    if (i < ctx.sourcing.size()) comp.sourcing = ctx.sourcing[i];
    for (const kv_library::Pin& p : e.pins()) {
      comp.pins.push_back({p.number, p.name, p.type, std::nullopt, false});
    }
    c.components.push_back(std::move(comp));
  }
  for (const ExpandedBlock& inst : ex.instances) {
    BlockInstance b;
    b.path = inst.path;
    b.block = inst.block->id;
    b.title = inst.block->name;
    b.name = inst.name;
    if (inst.parent) b.parent = ex.instances[*inst.parent].path;
    b.settings.insert(inst.parameters.begin(), inst.parameters.end());
    for (const auto& [id, what] : inst.parts) {
      if (what.kind == Expanded::Kind::component) {
        b.parts.push_back(ex.components[what.index].path);
      } else {
        b.blocks.push_back(ex.instances[what.index].path);
      }
    }
    for (const InstancePort& ip : inst.ports) {
      const kv_library::Port& p = *ip.port;
      b.ports.push_back(
          {p.id, p.description, p.interface, p.role, p.direction, std::nullopt, false});
    }
    b.layout = layout_hints(ex, inst);
    b.firmware = firmware_steps(ex, inst);
    b.verification = inst.block->verification;
    c.blocks.push_back(std::move(b));
  }
  c.decoupling = decoupling_pass(ex, ctx.netlist, ctx.power);
  c.isolation = isolation_domains(ex, ctx.netlist, ctx.power);
  c.legends = legend_pass(ex, ctx.netlist);
  c.findings = std::move(findings);
  c.brief = std::move(brief);
  c.designators = std::move(designators);
  c.designators_changed = designators_changed;
  Counts& n = c.counts;
  n.components = c.components.size();
  for (const ExpandedPart& e : ex.components) n.populated += e.fitted() ? 1 : 0;
  n.nets = c.nets.size();
  for (const Component& comp : c.components) {
    n.pins += comp.pins.size();
    for (const ComponentPin& p : comp.pins) n.connected_pins += p.net ? 1 : 0;
  }
  for (const Finding& f : c.findings) {
    if (f.waived) {
      ++n.waived;
    } else if (f.severity == Severity::error) {
      ++n.errors;
    } else if (f.severity == Severity::warning) {
      ++n.warnings;
    } else {
      ++n.infos;
    }
  }
  return c;
}

}  // namespace

Circuit build_circuit(const kv_model::Design& design, const kv_library::Library& library,
                      const PinPlanner* planner) {
  (void)planner;  // handed to the pin-mux check once it lands
  Findings findings;
  Expansion ex(library);
  for (const kv_model::Block& block : design.blocks) {
    if (ex.top.contains(block.id)) continue;
    const kv_library::LibraryBlock* lib_block = library.block(block.block);
    if (!lib_block) {
      findings.push(report_unknown_block(library, block));
      ex.unresolved.insert(block.id);
      continue;
    }
    kv_library::Configuration params =
        resolve_block_params(lib_block->block, block.params, block.id, findings);
    OverrideScope scope{block.overrides, findings, {}};
    const std::size_t inst = expand_block(ex, block.id, lib_block->block, std::move(params),
                                          std::nullopt, "", block.name, scope);
    for (const auto& [name, value] : block.params) {
      if (lib_block->block.parameter(name)) ex.instances[inst].explicit_parameters.insert(name);
    }
    ex.top[block.id] = {Expanded::Kind::instance, inst};
    for (const auto& [key, ov] : block.overrides) {
      if (!scope.applied.contains(key.text())) {
        findings.push(report_stale_override(ex.instances[inst], key.text()));
      }
    }
  }
  for (const kv_model::Part& part : design.parts) {
    if (ex.top.contains(part.id)) continue;
    PartSpec spec;
    spec.path = part.id;
    spec.part = part.part;
    spec.value = part.value;
    spec.package = part.package;
    spec.name = part.name;
    spec.lcsc = part.sourcing.lcsc;
    spec.mpn = part.sourcing.mpn;
    spec.manufacturer = part.sourcing.manufacturer;
    spec.dnp = part.dnp;
    const std::size_t comp = expand_part(ex, std::move(spec), &part, findings);
    ex.top[part.id] = {Expanded::Kind::component, comp};
  }
  std::map<std::string, std::string> designators = assign_designators(ex, design);
  bool changed = designators.size() != design.designators.size();
  if (!changed) {
    auto a = designators.begin();
    for (auto b = design.designators.begin(); b != design.designators.end(); ++a, ++b) {
      if (a->first != b->first.text() || a->second != b->second) {
        changed = true;
        break;
      }
    }
  }
  // The netlist, the pin-mux check, net finishing and the power analysis
  // belong to their own stages; until they land the circuit has no nets.
  const Netlist netlist;
  const PowerAnalysis power;
  const std::vector<ComponentSourcing> sourcing = component_sourcing(ex);
  std::set<std::string> ids;
  for (const kv_model::Part& p : design.parts) ids.insert(p.id);
  for (const kv_model::Block& b : design.blocks) ids.insert(b.id);
  const ErcContext context{ex, design.parts, sourcing, ids};
  run_erc(context, findings);
  std::vector<BriefCheck> brief = brief_findings(context, design.brief, findings);
  std::vector<Finding> list = apply_waivers(std::move(findings), design.checks.waived);
  return assemble(BuildContext{ex, netlist, power, sourcing}, std::move(list),
                  std::move(designators), changed, std::move(brief));
}

}  // namespace kv_circuit
