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
  if (v) o.insert(key, Value(*v));
}
void opt_number(Object& o, std::string_view key, const std::optional<double>& v) {
  if (v) o.insert(key, Value(*v));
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
  if (s.jlc) o.insert("jlc", word(*s.jlc));
  opt_text(o, "chosen", s.chosen);
  opt_text(o, "rated", s.rated);
  opt_text(o, "extended", s.extended);
  if (s.cheaper) {
    Object c;
    c.insert("part", Value(s.cheaper->part));
    opt_text(c, "package", s.cheaper->package);
    c.insert("lcsc", Value(s.cheaper->lcsc));
    c.insert("jlc", word(s.cheaper->jlc));
    c.insert("dropIn", Value(s.cheaper->drop_in));
    o.insert("cheaper", Value(std::move(c)));
  }
  return Value(std::move(o));
}

Value component_value(const Component& c) {
  Object o;
  o.insert("path", Value(c.path));
  o.insert("designator", Value(c.designator));
  o.insert("part", Value(c.part));
  opt_text(o, "title", c.title);
  opt_text(o, "name", c.name);
  opt_text(o, "value", c.value);
  opt_text(o, "package", c.package);
  opt_text(o, "footprint", c.footprint);
  if (c.category) o.insert("category", word(*c.category));
  if (c.verification) o.insert("verification", word(*c.verification));
  if (!c.sourcing.empty()) o.insert("sourcing", sourcing_value(c.sourcing));
  if (c.dnp) o.insert("dnp", Value(true));
  opt_text(o, "block", c.block);
  o.insert("pins", list(c.pins, [](const ComponentPin& p) {
             Object po;
             po.insert("number", Value(p.number));
             po.insert("name", Value(p.name));
             po.insert("type", word(p.type));
             opt_text(po, "net", p.net);
             if (p.nc) po.insert("nc", Value(true));
             return Value(std::move(po));
           }));
  return Value(std::move(o));
}

Value net_value(const Net& n) {
  Object o;
  o.insert("name", Value(n.name));
  o.insert("origin", Value(origin_word(n.origin)));
  o.insert("class", Value(n.class_));
  o.insert("kind", Value(kind_word(n.kind)));
  opt_number(o, "voltage", n.voltage);
  o.insert("members", list(n.members, [](const NetMember& m) {
             Object mo;
             mo.insert("pin", Value(m.pin));
             mo.insert("part", Value(m.part));
             mo.insert("designator", Value(m.designator));
             mo.insert("number", Value(m.number));
             mo.insert("name", Value(m.name));
             mo.insert("type", word(m.type));
             return Value(std::move(mo));
           }));
  if (!n.ports.empty()) o.insert("ports", texts(n.ports));
  return Value(std::move(o));
}

Value layout_value(const LayoutHints& h) {
  Object o;
  opt_text(o, "anchor", h.anchor);
  if (!h.place.empty()) {
    o.insert("place", list(h.place, [](const RelativePlacement& p) {
               Object po;
               po.insert("part", Value(p.part));
               Array at;
               at.emplace_back(p.at[0]);
               at.emplace_back(p.at[1]);
               po.insert("at", Value(std::move(at)));
               po.insert("rotate", Value(p.rotate));
               return Value(std::move(po));
             }));
  }
  if (!h.near.empty()) {
    o.insert("near", list(h.near, [](const NearPin& n) {
               Object no;
               no.insert("part", Value(n.part));
               no.insert("to", Value(n.to));
               no.insert("pins", texts(n.pins));
               no.insert("max", Value(n.max));
               return Value(std::move(no));
             }));
  }
  if (!h.groups.empty()) {
    o.insert("groups", list(h.groups, [](const KeepTogether& g) {
               Object go;
               go.insert("parts", texts(g.parts));
               go.insert("max", Value(g.max));
               opt_text(go, "note", g.note);
               return Value(std::move(go));
             }));
  }
  return Value(std::move(o));
}

Value block_value(const BlockInstance& b) {
  Object o;
  o.insert("path", Value(b.path));
  o.insert("block", Value(b.block));
  o.insert("title", Value(b.title));
  opt_text(o, "name", b.name);
  opt_text(o, "parent", b.parent);
  Object settings;
  for (const auto& [k, v] : b.settings) settings.insert(k, v);
  o.insert("settings", Value(std::move(settings)));
  o.insert("parts", texts(b.parts));
  if (!b.blocks.empty()) o.insert("blocks", texts(b.blocks));
  o.insert("ports", list(b.ports, [](const BlockPort& p) {
             Object po;
             po.insert("id", Value(p.id));
             po.insert("description", Value(p.description));
             opt_text(po, "interface", p.interface);
             opt_text(po, "role", p.role);
             if (p.direction) po.insert("direction", word(*p.direction));
             opt_text(po, "net", p.net);
             po.insert("connected", Value(p.connected));
             return Value(std::move(po));
           }));
  o.insert("layout", layout_value(b.layout));
  if (!b.firmware.empty()) o.insert("firmware", Value(Array(b.firmware)));
  o.insert("verification", word(b.verification));
  return Value(std::move(o));
}

Value interface_value(const InterfaceUse& u) {
  Object o;
  o.insert("interface", Value(u.interface));
  o.insert("owner", Value(u.owner));
  o.insert("id", Value(u.id));
  o.insert("type", Value(u.type));
  o.insert("role", Value(u.role));
  o.insert("connected", texts(u.connected));
  o.insert("signals", list(u.signals, [](const InterfaceSignal& s) {
             Object so;
             so.insert("signal", Value(s.signal));
             so.insert("pins", texts(s.pins));
             opt_text(so, "net", s.net);
             return Value(std::move(so));
           }));
  return Value(std::move(o));
}

Value assignment_value(const PinAssignment& a) {
  Object o;
  o.insert("interface", Value(a.interface));
  o.insert("part", Value(a.part));
  o.insert("peripheral", Value(a.peripheral));
  o.insert("signal", Value(a.signal));
  o.insert("function", Value(a.function));
  o.insert("pin", Value(a.pin));
  o.insert("number", Value(a.number));
  opt_text(o, "net", a.net);
  o.insert("source", Value(source_word(a.source)));
  return Value(std::move(o));
}

Value rail_value(const Rail& r) {
  Object o;
  o.insert("net", Value(r.net));
  opt_number(o, "voltage", r.voltage);
  opt_number(o, "min", r.min);
  opt_number(o, "max", r.max);
  Object s;
  switch (r.supply.kind) {
    case RailSupply::Kind::regulator:
      s.insert("kind", Value("regulator"));
      s.insert("pin", Value(r.supply.pin));
      break;
    case RailSupply::Kind::port:
      s.insert("kind", Value("port"));
      s.insert("port", Value(r.supply.port));
      break;
    case RailSupply::Kind::connector:
      s.insert("kind", Value("connector"));
      s.insert("pin", Value(r.supply.pin));
      break;
    case RailSupply::Kind::through:
      s.insert("kind", Value("through"));
      s.insert("net", Value(r.supply.net));
      s.insert("part", Value(r.supply.part));
      break;
    case RailSupply::Kind::name:
      s.insert("kind", Value("name"));
      break;
    case RailSupply::Kind::none:
      s.insert("kind", Value("none"));
      break;
  }
  o.insert("supply", Value(std::move(s)));
  o.insert("load", Value(r.load));
  o.insert("peak", Value(r.peak));
  o.insert("consumers", texts(r.consumers));
  return Value(std::move(o));
}

Value regulator_value(const Regulator& r) {
  Object o;
  o.insert("part", Value(r.part));
  opt_text(o, "output", r.output);
  opt_text(o, "input", r.input);
  opt_number(o, "vout", r.vout);
  opt_number(o, "vin", r.vin);
  opt_number(o, "rating", r.rating);
  o.insert("load", Value(r.load));
  o.insert("peak", Value(r.peak));
  o.insert("consumers", list(r.consumers, [](const Consumer& c) {
             Object co;
             co.insert("part", Value(c.part));
             co.insert("amps", Value(c.amps));
             co.insert("peak", Value(c.peak));
             return Value(std::move(co));
           }));
  o.insert("undeclared", texts(r.undeclared));
  o.insert("linear", Value(r.linear));
  opt_number(o, "dissipation", r.dissipation);
  opt_number(o, "dissipationLimit", r.dissipation_limit);
  return Value(std::move(o));
}

Value decoupled_value(const Decoupled& d) {
  Object o;
  o.insert("ic", Value(d.ic));
  o.insert("net", Value(d.net));
  o.insert("pins", texts(d.pins));
  o.insert("capacitors", list(d.capacitors, [](const DecouplingCapacitor& c) {
             Object co;
             co.insert("part", Value(c.part));
             opt_number(co, "farads", c.farads);
             co.insert("local", Value(c.local));
             return Value(std::move(co));
           }));
  return Value(std::move(o));
}

Value isolation_value(const Isolation& i) {
  Object o;
  o.insert("barrier", texts(i.barrier));
  o.insert("field", texts(i.field));
  o.insert("logic", texts(i.logic));
  o.insert("fieldNets", texts(i.field_nets));
  o.insert("logicNets", texts(i.logic_nets));
  o.insert("gap", Value(i.gap));
  return Value(std::move(o));
}

Value legend_value(const Legend& l) {
  Object o;
  o.insert("part", Value(l.part));
  o.insert("pins", list(l.pins, [](const LegendPin& p) {
             Object po;
             po.insert("pin", Value(p.pin));
             po.insert("text", Value(p.text));
             if (p.fixed) po.insert("fixed", Value(true));
             return Value(std::move(po));
           }));
  return Value(std::move(o));
}

Value brief_value(const BriefCheck& b) {
  Object o;
  o.insert("item", Value(b.item));
  o.insert("verdict", Value(verdict_word(b.verdict)));
  o.insert("claims", list(b.claims, [](const BriefClaim& c) {
             Object co;
             co.insert("claim", Value(c.claim));
             co.insert("verdict", Value(verdict_word(c.verdict)));
             co.insert("reason", Value(c.reason));
             if (!c.parts.empty()) co.insert("parts", texts(c.parts));
             return Value(std::move(co));
           }));
  return Value(std::move(o));
}

Value counts_value(const Counts& c) {
  Object o;
  o.insert("components", Value(c.components));
  o.insert("populated", Value(c.populated));
  o.insert("nets", Value(c.nets));
  o.insert("pins", Value(c.pins));
  o.insert("connectedPins", Value(c.connected_pins));
  o.insert("errors", Value(c.errors));
  o.insert("warnings", Value(c.warnings));
  o.insert("infos", Value(c.infos));
  o.insert("waived", Value(c.waived));
  return Value(std::move(o));
}

}  // namespace

kv_json::Value circuit_to_value(const Circuit& c) {
  Object o;
  o.insert("components", list(c.components, component_value));
  o.insert("nets", list(c.nets, net_value));
  o.insert("blocks", list(c.blocks, block_value));
  o.insert("interfaces", list(c.interfaces, interface_value));
  o.insert("pinAssignments", list(c.pin_assignments, assignment_value));
  o.insert("rails", list(c.rails, rail_value));
  o.insert("regulators", list(c.regulators, regulator_value));
  o.insert("decoupling", list(c.decoupling, decoupled_value));
  if (!c.isolation.empty()) o.insert("isolation", list(c.isolation, isolation_value));
  if (!c.legends.empty()) o.insert("legends", list(c.legends, legend_value));
  o.insert("findings", list(c.findings, finding_to_value));
  o.insert("brief", list(c.brief, brief_value));
  Object designators;
  for (const auto& [path, d] : c.designators) designators.insert(path, Value(d));
  o.insert("designators", Value(std::move(designators)));
  o.insert("designatorsChanged", Value(c.designators_changed));
  o.insert("counts", counts_value(c.counts));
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
