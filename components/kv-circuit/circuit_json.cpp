// The JSON form of the circuit, written straight into a sink: "circuit.json"
// is the largest text a build makes, so no value tree is built on the way.
#include "kv-circuit/circuit.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/enums.hpp"

namespace kv_circuit {
namespace {

using kv_json::Sink;

template <class E>
void word(Sink& s, std::string_view key, E value) {
  s.key(key);
  s.string(kv_library::enum_name(value));
}
void text(Sink& s, std::string_view key, std::string_view value) {
  s.key(key);
  s.string(value);
}
void opt_text(Sink& s, std::string_view key, const std::optional<std::string>& v) {
  if (v) text(s, key, *v);
}
void number(Sink& s, std::string_view key, double value) {
  s.key(key);
  s.f64(value);
}
void opt_number(Sink& s, std::string_view key, const std::optional<double>& v) {
  if (v) number(s, key, *v);
}
void flag(Sink& s, std::string_view key, bool value) {
  s.key(key);
  s.boolean(value);
}
void count(Sink& s, std::string_view key, std::uint64_t value) {
  s.key(key);
  s.u64(value);
}
void texts(Sink& s, std::string_view key, const std::vector<std::string>& items) {
  s.key(key);
  s.begin_array(items.size());
  for (const std::string& item : items) s.string(item);
  s.end_array();
}
template <class T, class F>
void list(Sink& s, std::string_view key, const std::vector<T>& items, F&& write) {
  s.key(key);
  s.begin_array(items.size());
  for (const T& item : items) write(s, item);
  s.end_array();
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
std::string_view source_word(AssignmentSource a) {
  static constexpr std::string_view words[] = {"pinmux", "auto", "planner"};
  return words[static_cast<std::size_t>(a)];
}

void write_sourcing(Sink& s, const ComponentSourcing& c) {
  s.begin_object();
  opt_text(s, "lcsc", c.lcsc);
  opt_text(s, "mpn", c.mpn);
  opt_text(s, "manufacturer", c.manufacturer);
  if (c.jlc) word(s, "jlc", *c.jlc);
  opt_text(s, "chosen", c.chosen);
  opt_text(s, "rated", c.rated);
  opt_text(s, "extended", c.extended);
  if (!c.cheaper.empty()) {
    list(s, "cheaper", c.cheaper, [](Sink& w, const Cheaper& alt) {
      w.begin_object();
      text(w, "part", alt.part);
      opt_text(w, "package", alt.package);
      text(w, "lcsc", alt.lcsc);
      word(w, "jlc", alt.jlc);
      flag(w, "dropIn", alt.drop_in);
      w.end_object();
    });
  }
  s.end_object();
}

void write_component(Sink& s, const Component& c) {
  s.begin_object();
  text(s, "path", c.path);
  text(s, "designator", c.designator);
  text(s, "part", c.part);
  opt_text(s, "title", c.title);
  opt_text(s, "name", c.name);
  opt_text(s, "value", c.value);
  opt_text(s, "package", c.package);
  opt_text(s, "footprint", c.footprint);
  if (c.category) word(s, "category", *c.category);
  if (c.verification) word(s, "verification", *c.verification);
  if (!c.sourcing.empty()) {
    s.key("sourcing");
    write_sourcing(s, c.sourcing);
  }
  if (c.dnp) flag(s, "dnp", true);
  opt_text(s, "block", c.block);
  list(s, "pins", c.pins, [](Sink& w, const ComponentPin& p) {
    w.begin_object();
    text(w, "number", p.number);
    text(w, "name", p.name);
    word(w, "type", p.type);
    opt_text(w, "net", p.net);
    if (p.nc) flag(w, "nc", true);
    w.end_object();
  });
  s.end_object();
}

void write_net(Sink& s, const Net& n) {
  s.begin_object();
  text(s, "name", n.name);
  text(s, "origin", origin_word(n.origin));
  text(s, "class", n.class_);
  text(s, "kind", kind_word(n.kind));
  opt_number(s, "voltage", n.voltage);
  list(s, "members", n.members, [](Sink& w, const NetMember& m) {
    w.begin_object();
    text(w, "pin", m.pin);
    text(w, "part", m.part);
    text(w, "designator", m.designator);
    text(w, "number", m.number);
    text(w, "name", m.name);
    word(w, "type", m.type);
    w.end_object();
  });
  if (!n.ports.empty()) texts(s, "ports", n.ports);
  s.end_object();
}

void write_layout(Sink& s, const LayoutHints& h) {
  s.begin_object();
  opt_text(s, "anchor", h.anchor);
  if (!h.place.empty()) {
    list(s, "place", h.place, [](Sink& w, const RelativePlacement& p) {
      w.begin_object();
      text(w, "part", p.part);
      w.key("at");
      w.begin_array(2);
      w.f64(p.at[0]);
      w.f64(p.at[1]);
      w.end_array();
      number(w, "rotate", p.rotate);
      w.end_object();
    });
  }
  if (!h.near.empty()) {
    list(s, "near", h.near, [](Sink& w, const NearPin& n) {
      w.begin_object();
      text(w, "part", n.part);
      text(w, "to", n.to);
      texts(w, "pins", n.pins);
      number(w, "max", n.max);
      w.end_object();
    });
  }
  if (!h.groups.empty()) {
    list(s, "groups", h.groups, [](Sink& w, const KeepTogether& g) {
      w.begin_object();
      texts(w, "parts", g.parts);
      number(w, "max", g.max);
      opt_text(w, "note", g.note);
      w.end_object();
    });
  }
  s.end_object();
}

void write_block(Sink& s, const BlockInstance& b) {
  s.begin_object();
  text(s, "path", b.path);
  text(s, "block", b.block);
  text(s, "title", b.title);
  opt_text(s, "name", b.name);
  opt_text(s, "parent", b.parent);
  s.key("settings");
  s.begin_object(b.settings.size());
  for (const auto& [k, v] : b.settings) {
    s.key(k);
    kv_json::write_value(s, v);
  }
  s.end_object();
  texts(s, "parts", b.parts);
  if (!b.blocks.empty()) texts(s, "blocks", b.blocks);
  list(s, "ports", b.ports, [](Sink& w, const BlockPort& p) {
    w.begin_object();
    text(w, "id", p.id);
    text(w, "description", p.description);
    opt_text(w, "interface", p.interface);
    opt_text(w, "role", p.role);
    if (p.direction) word(w, "direction", *p.direction);
    opt_text(w, "net", p.net);
    flag(w, "connected", p.connected);
    w.end_object();
  });
  s.key("layout");
  write_layout(s, b.layout);
  if (!b.firmware.empty()) {
    list(s, "firmware", b.firmware,
         [](Sink& w, const kv_json::Value& step) { kv_json::write_value(w, step); });
  }
  word(s, "verification", b.verification);
  s.end_object();
}

void write_interface(Sink& s, const InterfaceUse& u) {
  s.begin_object();
  text(s, "interface", u.interface);
  text(s, "owner", u.owner);
  text(s, "id", u.id);
  text(s, "type", u.type);
  text(s, "role", u.role);
  texts(s, "connected", u.connected);
  list(s, "signals", u.signals, [](Sink& w, const InterfaceSignal& sig) {
    w.begin_object();
    text(w, "signal", sig.signal);
    texts(w, "pins", sig.pins);
    opt_text(w, "net", sig.net);
    w.end_object();
  });
  s.end_object();
}

void write_assignment(Sink& s, const PinAssignment& a) {
  s.begin_object();
  text(s, "interface", a.interface);
  text(s, "part", a.part);
  text(s, "peripheral", a.peripheral);
  text(s, "signal", a.signal);
  text(s, "function", a.function);
  text(s, "pin", a.pin);
  text(s, "number", a.number);
  opt_text(s, "net", a.net);
  text(s, "source", source_word(a.source));
  s.end_object();
}

void write_rail(Sink& s, const Rail& r) {
  s.begin_object();
  text(s, "net", r.net);
  opt_number(s, "voltage", r.voltage);
  opt_number(s, "min", r.min);
  opt_number(s, "max", r.max);
  s.key("supply");
  s.begin_object();
  switch (r.supply.kind) {
    case RailSupply::Kind::regulator:
      text(s, "kind", "regulator");
      text(s, "pin", r.supply.pin);
      break;
    case RailSupply::Kind::port:
      text(s, "kind", "port");
      text(s, "port", r.supply.port);
      break;
    case RailSupply::Kind::connector:
      text(s, "kind", "connector");
      text(s, "pin", r.supply.pin);
      break;
    case RailSupply::Kind::through:
      text(s, "kind", "through");
      text(s, "net", r.supply.net);
      text(s, "part", r.supply.part);
      break;
    case RailSupply::Kind::name:
      text(s, "kind", "name");
      break;
    case RailSupply::Kind::none:
      text(s, "kind", "none");
      break;
  }
  s.end_object();
  number(s, "load", r.load);
  number(s, "peak", r.peak);
  texts(s, "consumers", r.consumers);
  s.end_object();
}

void write_regulator(Sink& s, const Regulator& r) {
  s.begin_object();
  text(s, "part", r.part);
  opt_text(s, "output", r.output);
  opt_text(s, "input", r.input);
  opt_number(s, "vout", r.vout);
  opt_number(s, "vin", r.vin);
  opt_number(s, "rating", r.rating);
  number(s, "load", r.load);
  number(s, "peak", r.peak);
  list(s, "consumers", r.consumers, [](Sink& w, const Consumer& c) {
    w.begin_object();
    text(w, "part", c.part);
    number(w, "amps", c.amps);
    number(w, "peak", c.peak);
    w.end_object();
  });
  texts(s, "undeclared", r.undeclared);
  flag(s, "linear", r.linear);
  opt_number(s, "dissipation", r.dissipation);
  opt_number(s, "dissipationLimit", r.dissipation_limit);
  s.end_object();
}

void write_decoupled(Sink& s, const Decoupled& d) {
  s.begin_object();
  text(s, "ic", d.ic);
  text(s, "net", d.net);
  texts(s, "pins", d.pins);
  list(s, "capacitors", d.capacitors, [](Sink& w, const DecouplingCapacitor& c) {
    w.begin_object();
    text(w, "part", c.part);
    opt_number(w, "farads", c.farads);
    flag(w, "local", c.local);
    w.end_object();
  });
  s.end_object();
}

void write_isolation(Sink& s, const Isolation& i) {
  s.begin_object();
  texts(s, "barrier", i.barrier);
  texts(s, "field", i.field);
  texts(s, "logic", i.logic);
  texts(s, "fieldNets", i.field_nets);
  texts(s, "logicNets", i.logic_nets);
  number(s, "gap", i.gap);
  s.end_object();
}

void write_legend(Sink& s, const Legend& l) {
  s.begin_object();
  text(s, "part", l.part);
  list(s, "pins", l.pins, [](Sink& w, const LegendPin& p) {
    w.begin_object();
    text(w, "pin", p.pin);
    text(w, "text", p.text);
    if (p.fixed) flag(w, "fixed", true);
    w.end_object();
  });
  s.end_object();
}

void write_brief(Sink& s, const BriefCheck& b) {
  s.begin_object();
  text(s, "item", b.item);
  text(s, "verdict", verdict_word(b.verdict));
  list(s, "claims", b.claims, [](Sink& w, const BriefClaim& c) {
    w.begin_object();
    text(w, "claim", c.claim);
    text(w, "verdict", verdict_word(c.verdict));
    text(w, "reason", c.reason);
    if (!c.parts.empty()) texts(w, "parts", c.parts);
    w.end_object();
  });
  s.end_object();
}

void write_counts(Sink& s, const Counts& c) {
  s.begin_object();
  count(s, "components", c.components);
  count(s, "populated", c.populated);
  count(s, "nets", c.nets);
  count(s, "pins", c.pins);
  count(s, "connectedPins", c.connected_pins);
  count(s, "errors", c.errors);
  count(s, "warnings", c.warnings);
  count(s, "infos", c.infos);
  count(s, "waived", c.waived);
  s.end_object();
}

}  // namespace

void write_circuit(kv_json::Sink& s, const Circuit& c) {
  s.begin_object();
  list(s, "components", c.components, write_component);
  list(s, "nets", c.nets, write_net);
  list(s, "blocks", c.blocks, write_block);
  list(s, "interfaces", c.interfaces, write_interface);
  list(s, "pinAssignments", c.pin_assignments, write_assignment);
  list(s, "rails", c.rails, write_rail);
  list(s, "regulators", c.regulators, write_regulator);
  list(s, "decoupling", c.decoupling, write_decoupled);
  if (!c.isolation.empty()) list(s, "isolation", c.isolation, write_isolation);
  if (!c.legends.empty()) list(s, "legends", c.legends, write_legend);
  list(s, "findings", c.findings,
       [](Sink& w, const Finding& f) { kv_json::write_value(w, finding_to_value(f)); });
  list(s, "brief", c.brief, write_brief);
  s.key("designators");
  s.begin_object(c.designators.size());
  for (const auto& [path, d] : c.designators) text(s, path, d);
  s.end_object();
  flag(s, "designatorsChanged", c.designators_changed);
  s.key("counts");
  write_counts(s, c.counts);
  s.end_object();
}

kv_json::Value circuit_to_value(const Circuit& circuit) {
  kv_json::ValueBuilder builder;
  write_circuit(builder, circuit);
  return builder.take();
}

std::string circuit_json(const Circuit& circuit) {
  std::string out;
  kv_json::PrettyWriter writer(out);
  write_circuit(writer, circuit);
  return out;
}

}  // namespace kv_circuit
