#include "kv-sim/netlist.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "kv-library/library.hpp"
#include "kv-sim/analyses.hpp"
#include "kv-sim/models.hpp"
#include "kv-sim/parts.hpp"
#include "kv-sim/waveforms.hpp"

namespace kv_sim {

namespace {

using Fail = std::unexpected<std::string>;
using kv_circuit::Component;
using kv_circuit::NetKind;

std::string lowered(std::string_view s) {
  return ascii_lower(s);
}

// The paths of the simulated parts, for membership tests.
std::unordered_set<std::string_view> simulated_paths(const NetlistContext& ctx) {
  std::unordered_set<std::string_view> out;
  out.reserve(ctx.simulated_parts.size());
  for (const auto* c : ctx.simulated_parts) out.insert(c->path);
  return out;
}

bool is_kind(const NetlistContext& ctx, const std::string& net, NetKind kind) {
  const auto* n = ctx.circuit->net(net);
  return n != nullptr && n->kind == kind;
}

std::string no_such_part(std::string_view name) {
  return "There's no part `" + std::string(name) +
         "` in the circuit: give a part's path (`r_led`) or designator (`R1`).";
}

// Scope selection, in circuit order.
std::expected<std::vector<const Component*>, std::string> select_scope(const CircuitIndex& index,
                                                                       const Scope& scope) {
  const auto& circuit = index.circuit();
  std::vector<const Component*> out;
  if (std::holds_alternative<scope::Circuit>(scope)) {
    for (const auto& c : circuit.components) out.push_back(&c);
  } else if (const auto* b = std::get_if<scope::Block>(&scope)) {
    const bool known = std::any_of(circuit.blocks.begin(), circuit.blocks.end(),
                                   [&](const auto& x) { return x.path == b->path; });
    if (!known) {
      std::string listing;
      for (std::size_t i = 0; i < circuit.blocks.size(); ++i) {
        listing += i == 0 ? ", whose blocks are " : ", ";
        listing += circuit.blocks[i].path;
      }
      return Fail("There's no block `" + b->path + "` in the circuit" + listing + ".");
    }
    const std::string nested = b->path + "/";
    for (const auto& c : circuit.components) {
      if (c.block && (*c.block == b->path || c.block->starts_with(nested))) out.push_back(&c);
    }
  } else if (const auto* n = std::get_if<scope::Net>(&scope)) {
    if (auto found = find_net(index, n->net); !found) return Fail(found.error());
    std::set<std::string> visited{n->net}, frontier{n->net};
    std::vector<bool> selected(circuit.components.size(), false);
    const std::uint64_t depth = std::max<std::uint64_t>(n->depth, 1);
    // A pass that reaches no new net ends the walk: later passes would select nothing.
    for (std::uint64_t pass = 0; pass < depth && !frontier.empty(); ++pass) {
      std::set<std::string> next;
      for (std::size_t i = 0; i < circuit.components.size(); ++i) {
        const Component& c = circuit.components[i];
        if (selected[i]) continue;
        const bool touches = std::any_of(c.pins.begin(), c.pins.end(), [&](const auto& p) {
          return p.net && frontier.contains(*p.net);
        });
        if (!touches) continue;
        selected[i] = true;
        for (const auto& p : c.pins) {
          if (!p.net) continue;
          const auto* net = index.net(*p.net);
          if (net != nullptr && net->kind == NetKind::signal && visited.insert(*p.net).second) {
            next.insert(*p.net);
          }
        }
      }
      frontier = std::move(next);
    }
    for (std::size_t i = 0; i < circuit.components.size(); ++i) {
      if (selected[i]) out.push_back(&circuit.components[i]);
    }
  } else {
    for (const auto& name : std::get<scope::Parts>(scope).parts) {
      const Component* c = index.component(name);
      if (c == nullptr) return Fail(no_such_part(name));
      out.push_back(c);
    }
  }
  return out;
}

void order_parts(std::vector<const Component*>& parts) {
  // Each designator is cut into runs once; the sort then compares the runs.
  std::vector<std::pair<std::vector<DesignatorRun>, const Component*>> keyed;
  keyed.reserve(parts.size());
  for (const Component* c : parts) keyed.emplace_back(designator_runs(c->designator), c);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const auto c = compare_designator_runs(a.first, b.first);
    if (c != 0) return c < 0;
    return a.second->path < b.second->path;
  });
  for (std::size_t i = 0; i < parts.size(); ++i) parts[i] = keyed[i].second;
  parts.erase(
      std::unique(parts.begin(), parts.end(),
                  [](const Component* a, const Component* b) { return a->path == b->path; }),
      parts.end());
}

std::expected<void, std::string> check_settings(const NetlistContext& ctx) {
  const auto simulated = simulated_paths(ctx);
  for (const auto& [key, settings] : ctx.setup->parts) {
    const Component* c = ctx.circuit->component(key);
    if (c == nullptr) return Fail(no_such_part(key));
    if (!simulated.contains(c->path)) {
      return Fail("`" + key + "` has settings but isn't part of what's simulated.");
    }
  }
  return {};
}

std::expected<void, std::string> name_nodes(NetlistContext& ctx) {
  std::set<std::string> nets;
  for (const auto* c : ctx.simulated_parts) {
    if (c->dnp) continue;
    for (const auto& p : c->pins) {
      if (p.net) nets.insert(*p.net);
    }
  }
  std::vector<std::string> grounds;
  for (const auto& n : nets) {
    if (is_kind(ctx, n, NetKind::ground)) grounds.push_back(n);
  }
  if (grounds.empty()) {
    return Fail(
        "Nothing in what's simulated connects to ground (a GND net): SPICE measures every voltage "
        "from ground, so connect one.");
  }
  for (const auto& n : nets) net_node(ctx, n);
  if (grounds.size() >= 2) {
    std::string list;
    for (std::size_t i = 0; i < grounds.size(); ++i) list += (i ? ", " : "") + grounds[i];
    ctx.notes.push_back("The ground nets " + list +
                        " are one node (0): SPICE measures every voltage from ground.");
  }
  return {};
}

std::expected<void, std::string> add_probes(NetlistContext& ctx) {
  const auto simulated = simulated_paths(ctx);
  for (const Probe& probe : ctx.setup->probes) {
    if (const auto* cur = std::get_if<probe::Current>(&probe)) {
      const auto dot = cur->pin.rfind('.');
      if (dot == std::string::npos) {
        return Fail("`" + cur->pin +
                    "` isn't a pin: write a part and a pin, like `r_led.1` or `Q1.C`.");
      }
      const std::string part_text = cur->pin.substr(0, dot);
      const Component* c = ctx.circuit->component(part_text);
      if (c == nullptr) return Fail(no_such_part(part_text));
      if (!simulated.contains(c->path)) {
        return Fail("`" + part_text +
                    "` isn't part of what's simulated, so its current can't be measured.");
      }
      auto pin = find_pin(*c, std::string_view(cur->pin).substr(dot + 1));
      if (!pin) return Fail(pin.error());
      const auto& p = **pin;
      if (!p.net) return Fail("`" + cur->pin + "` isn't connected, so no current flows into it.");
      const auto key = std::pair{c->path, p.number};
      if (ctx.rerouted_pins.contains(key)) continue;
      const std::string node = net_node(ctx, *p.net);
      const std::string sense = internal_node(ctx, *c, p.number + "_i");
      const std::string name = element_name(ctx, 'V', "I_" + c->designator + "_" + p.name);
      ctx.probe_lines.push_back(ascii_text("* " + c->designator + "." + p.name + " (" + *p.net +
                                           "): current into the pin"));
      ctx.probe_lines.push_back(name + " " + node + " " + sense + " 0");
      const std::string vector = "i(" + lowered(name) + ")";
      ctx.saves.push_back(vector);
      ctx.vector_labels[vector] = {c->designator + "." + p.name + " current", 1, true};
      ctx.rerouted_pins[key] = sense;
    } else {
      const auto& v = std::get<probe::Voltage>(probe);
      auto net = resolve_net_ref(*ctx.circuit, v.net);
      if (!net) return Fail(net.error());
      if (is_kind(ctx, *net, NetKind::ground)) {
        return Fail("`" + *net + "` is ground, 0 V by definition: probe another net.");
      }
      const auto it = ctx.net_nodes.find(*net);
      if (it == ctx.net_nodes.end()) return Fail("`" + *net + "` isn't part of what's simulated.");
      ctx.saves.push_back("v(" + it->second + ")");
    }
  }
  return {};
}

std::expected<void, std::string> add_sources(NetlistContext& ctx) {
  for (const SimSource& s : ctx.setup->sources) {
    auto net = resolve_net_ref(*ctx.circuit, s.net);
    if (!net) return Fail(net.error());
    if (is_kind(ctx, *net, NetKind::ground)) {
      return Fail(
          "`" + *net +
          "` is ground: put the source on another net (and use `minus` for its other side).");
    }
    if (ctx.driven_nets.contains(*net))
      return Fail("Two sources drive `" + *net + "`: give each net one.");
    const std::string node = net_node(ctx, *net);
    std::string minus = "0";
    if (s.minus) {
      auto m = resolve_net_ref(*ctx.circuit, *s.minus);
      if (!m) return Fail(m.error());
      minus = net_node(ctx, *m);
    }
    const bool voltage = s.kind == SourceKind::voltage;
    auto wave = waveform_text(ctx.times, s.wave, voltage ? "V" : "A");
    if (!wave) return Fail(wave.error());
    std::string value = "DC " + spice_number(wave->initial);
    if (s.ac) {
      if (*s.ac == 0 || !std::isfinite(*s.ac)) {
        return Fail("The AC magnitude of the source on `" + *net +
                    "` must be a number other than 0.");
      }
      value += " AC " + spice_number(*s.ac);
      ++ctx.ac_sources;
    }
    if (wave->spice) value += " " + *wave->spice;
    std::string name;
    if (!voltage) {
      if (s.resistance)
        return Fail("The current source on `" + *net + "` can't have a series `resistance`.");
      name = element_name(ctx, 'I', "SRC_" + node);
      ctx.source_lines.push_back(
          ascii_text("* " + *net + ": " + wave->description + " (into the net)"));
      ctx.source_lines.push_back(name + " " + minus + " " + node + " " + value);
    } else {
      std::string driven = node;
      if (s.resistance) {
        if (!(std::isfinite(*s.resistance) && *s.resistance > 0))
          return Fail("`resistance` must be above 0.");
        driven = spice_identifier(ctx.names, node + "_src", "n", NameMode::node);
      }
      name = element_name(ctx, 'V', "SRC_" + node);
      ctx.source_lines.push_back(ascii_text("* " + *net + ": " + wave->description));
      ctx.source_lines.push_back(name + " " + driven + " " + minus + " " + value);
      if (s.resistance) {
        const std::string r = element_name(ctx, 'R', "SRC_" + node);
        ctx.source_lines.push_back(r + " " + driven + " " + node + " " +
                                   spice_number(*s.resistance));
        ctx.elements.push_back({driven, node, *s.resistance, 'R', false});
      } else if (minus == "0") {
        ctx.held_nodes.insert(node);
      }
      ctx.vector_labels["i(" + lowered(name) + ")"] = {*net + " source current", -1, true};
    }
    ctx.driven_nets[*net] = name;
    ctx.source_records.push_back({name, *net, wave->description, false});
  }
  return {};
}

void add_rail_sources(NetlistContext& ctx) {
  if (!ctx.setup->rail_sources) return;
  const auto simulated = simulated_paths(ctx);
  const std::vector<std::string> candidates = [&] {
    std::vector<std::string> out;
    for (const auto& [net, node] : ctx.net_nodes) out.push_back(net);
    return out;
  }();
  for (const std::string& net : candidates) {
    const auto* n = ctx.circuit->net(net);
    if (n == nullptr || n->kind != NetKind::power) continue;
    if (ctx.driven_nets.contains(net) || ctx.regulated_nets.contains(net)) continue;
    if (!n->voltage || !std::isfinite(*n->voltage)) continue;
    const double v = *n->voltage;
    const auto& rails = ctx.circuit->circuit().rails;
    const auto rail =
        std::find_if(rails.begin(), rails.end(), [&](const auto& r) { return r.net == net; });
    std::string reason = "nothing simulated supplies it";
    if (rail != rails.end()) {
      using Kind = kv_circuit::RailSupply::Kind;
      const auto& s = rail->supply;
      switch (s.kind) {
        case Kind::none:
          break;
        case Kind::regulator:
          reason = "its regulator (" + s.pin + ") isn't simulated";
          break;
        case Kind::port:
          reason = "it comes from " + s.port;
          break;
        case Kind::connector:
          reason = "it comes in through " + s.pin;
          break;
        case Kind::name:
          reason = "its name sets its voltage";
          break;
        case Kind::through:
          if (simulated.contains(s.part) && ctx.net_nodes.contains(s.net)) {
            const bool written = std::any_of(
                ctx.entries.begin(), ctx.entries.end(),
                [&](const auto& e) { return e.path == s.part && e.status != PartStatus::leftOut; });
            if (!written) {
              ctx.notes.push_back("`" + net + "` is fed from `" + s.net + "` through " + s.part +
                                  ", which isn't simulated, so nothing drives it.");
            }
            continue;
          }
          reason = "it's fed from `" + s.net + "` through " + s.part + ", outside the simulation";
          break;
      }
    }
    const std::string node = ctx.net_nodes.at(net);
    const std::string name = element_name(ctx, 'V', "RAIL_" + node);
    const std::string description = quantity_text(v, "V") + " ideal supply: " + reason;
    ctx.source_lines.push_back(ascii_text("* " + net + ": " + description));
    ctx.source_lines.push_back(name + " " + node + " 0 DC " + spice_number(v));
    ctx.vector_labels["i(" + lowered(name) + ")"] = {net + " source current", -1, true};
    ctx.driven_nets[net] = name;
    ctx.held_nodes.insert(node);
    ctx.source_records.push_back({name, net, description, true});
  }
}

std::expected<void, std::string> add_loads(NetlistContext& ctx) {
  for (const Load& load : ctx.setup->loads) {
    const auto& [net_ref, minus_ref] = std::visit(
        [](const auto& l) {
          return std::pair{&l.net, &l.minus};
        },
        load);
    auto net = resolve_net_ref(*ctx.circuit, *net_ref);
    if (!net) return Fail(net.error());
    const std::string plus = net_node(ctx, *net);
    std::string minus = "0";
    if (*minus_ref) {
      auto m = resolve_net_ref(*ctx.circuit, **minus_ref);
      if (!m) return Fail(m.error());
      minus = net_node(ctx, *m);
    }
    if (plus == minus) return Fail("The load on `" + *net + "` connects it to itself.");
    if (const auto* r = std::get_if<load::Resistor>(&load)) {
      if (!(std::isfinite(r->ohms) && r->ohms > 0)) return Fail("`ohms` must be above 0.");
      const std::string name = element_name(ctx, 'R', "LOAD_" + plus);
      ctx.load_lines.push_back(
          ascii_text("* " + *net + ": " + quantity_text(r->ohms, "\xCE\xA9") + " load"));
      ctx.load_lines.push_back(name + " " + plus + " " + minus + " " + spice_number(r->ohms));
      ctx.elements.push_back({plus, minus, r->ohms, 'R', false});
    } else {
      const auto& c = std::get<load::Current>(load);
      auto wave = waveform_text(ctx.times, c.wave, "A");
      if (!wave) return Fail(wave.error());
      const std::string name = element_name(ctx, 'I', "LOAD_" + plus);
      ctx.load_lines.push_back(ascii_text("* " + *net + ": draws " + wave->description));
      std::string value = "DC " + spice_number(wave->initial);
      if (wave->spice) value += " " + *wave->spice;
      ctx.load_lines.push_back(name + " " + plus + " " + minus + " " + value);
    }
  }
  return {};
}

std::expected<void, std::string> model_check(const NetlistContext& ctx) {
  const bool any = std::any_of(ctx.entries.begin(), ctx.entries.end(),
                               [](const auto& e) { return e.status != PartStatus::leftOut; });
  if (any) return {};
  std::string list;
  for (std::size_t i = 0; i < ctx.entries.size() && i < 5; ++i) {
    if (i > 0) list += "; ";
    list += ctx.entries[i].designator + " (" + ctx.entries[i].note + ")";
  }
  if (ctx.entries.size() >= 6) list += "; \xE2\x80\xA6";
  return Fail("None of the parts in what's simulated has a model: " + list + ".");
}

void note_boundary_nets(NetlistContext& ctx) {
  if (!std::holds_alternative<scope::Circuit>(ctx.setup->scope)) {
    const auto simulated = simulated_paths(ctx);
    for (const auto& [net, node] : ctx.net_nodes) {
      const auto* n = ctx.circuit->net(net);
      if (n == nullptr || n->kind != NetKind::signal || ctx.driven_nets.contains(net)) continue;
      std::vector<std::string_view> outside;
      for (const auto& m : n->members) {
        if (!simulated.contains(m.part)) outside.push_back(m.pin);
      }
      if (outside.empty()) continue;
      std::string list;
      for (std::size_t i = 0; i < outside.size() && i < 3; ++i) {
        list += (i ? ", " : "") + std::string(outside[i]);
      }
      if (outside.size() >= 4) list += ", \xE2\x80\xA6";
      ctx.notes.push_back("`" + net + "` also connects to " + list + ", outside what's simulated.");
    }
  }
  for (const auto* c : ctx.simulated_parts) {
    // A component without a category of its own has its library part's.
    const auto* lib = ctx.library->part(c->part);
    const auto category = c->category ? c->category
                          : lib       ? std::optional(lib->part.category)
                                      : std::nullopt;
    if (category != kv_library::Category::connector || c->dnp) continue;
    for (const auto& p : c->pins) {
      if (p.net && is_kind(ctx, *p.net, NetKind::signal) && !ctx.driven_nets.contains(*p.net)) {
        ctx.texts.push_back(c->designator + "." + p.number + " (" + *p.net + ")");
      }
    }
  }
}

std::string scope_text(const NetlistContext& ctx) {
  const Scope& s = ctx.setup->scope;
  if (std::holds_alternative<scope::Circuit>(s)) return "the whole circuit";
  if (const auto* b = std::get_if<scope::Block>(&s)) return "block " + b->path;
  if (const auto* n = std::get_if<scope::Net>(&s)) {
    return "the parts around net " + n->net + " (depth " + std::to_string(n->depth) + ")";
  }
  std::string list;
  for (std::size_t i = 0; i < ctx.simulated_parts.size(); ++i) {
    list += (i ? ", " : "") + ctx.simulated_parts[i]->designator;
  }
  return "parts " + list;
}

void section(std::vector<std::string>& out, std::string_view name,
             const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  out.emplace_back("*");
  out.push_back("* --- " + std::string(name));
  out.insert(out.end(), lines.begin(), lines.end());
}

PreparedSimulation assemble_netlist(NetlistContext&& ctx,
                                    std::vector<std::pair<Analysis, std::string>> analyses) {
  PreparedSimulation p;
  p.title = "Korvane simulation of " + scope_text(ctx);
  std::vector<std::string> lines;
  lines.push_back(ascii_text(p.title));
  lines.emplace_back(
      "* Written by Korvane (kv-sim). The device models are Korvane's own simplified ones;");
  lines.emplace_back("* each part's comment says what it became.");
  std::string current = "* Nets:";
  for (const auto& [net, node] : ctx.net_nodes) {
    const std::string item = ascii_text(net) + " = " + node;
    if (current.size() + item.size() > 98) {
      // No line of the block ends with a comma, the continued ones included.
      while (current.ends_with(',')) current.pop_back();
      lines.push_back(std::move(current));
      current = "*";
    }
    current += " " + item + ",";
  }
  while (current.ends_with(',')) current.pop_back();
  lines.push_back(std::move(current));
  section(lines, "Sources", ctx.source_lines);
  section(lines, "Probes", ctx.probe_lines);
  section(lines, "Parts", ctx.part_lines);
  section(lines, "Loads", ctx.load_lines);
  section(lines, "Left out", ctx.left_out_lines);
  std::vector<std::string> models;
  for (const auto& [name, text] : ctx.models) models.push_back(text);
  section(lines, "Models", models);
  lines.emplace_back("*");
  lines.emplace_back("* --- Analyses");
  lines.emplace_back(".options rshunt=1e12 noacct");
  if (const auto& t = ctx.setup->temperature) {
    lines.push_back(".temp " + spice_number(*t));
    if (!(*t >= -273.15 && *t <= 1000)) {
      ctx.notes.push_back(spice_number(*t) +
                          " \xC2\xB0"
                          "C is outside what the models were made for.");
    }
  }
  std::vector<std::string> saves = std::move(ctx.saves);
  if (!saves.empty()) {
    for (const auto& [net, element] : ctx.driven_nets) {
      if (element.starts_with('V') || element.starts_with('v'))
        saves.push_back("i(" + lowered(element) + ")");
    }
    saves.erase(std::unique(saves.begin(), saves.end()), saves.end());
    std::string save = ".save";
    for (const auto& s : saves) save += " " + s;
    lines.push_back(std::move(save));
    p.vector_count = saves.size();
  } else {
    std::uint64_t v = 0, x = 0;
    for (const auto& name : ctx.names.element_names) {
      v += name.starts_with('v');
      x += name.starts_with('x');
    }
    p.vector_count = ctx.names.node_names.size() + v + 6 * x - 1;
  }
  for (auto& [analysis, line] : analyses) {
    lines.push_back(std::move(line));
    p.analyses.push_back(std::move(analysis));
  }
  lines.emplace_back(".end");
  for (const auto& l : lines) {
    p.text += l;
    p.text += '\n';
  }
  p.parts = std::move(ctx.entries);
  p.sources = std::move(ctx.source_records);
  p.undriven = std::move(ctx.texts);
  p.notes = std::move(ctx.notes);
  p.vector_labels = std::move(ctx.vector_labels);
  return p;
}

}  // namespace

std::string_view part_status_name(PartStatus status) {
  switch (status) {
    case PartStatus::modeled:
      return "modeled";
    case PartStatus::approximated:
      return "approximated";
    case PartStatus::leftOut:
      return "leftOut";
  }
  return "leftOut";
}

std::string net_node(NetlistContext& ctx, const std::string& net) {
  if (const auto it = ctx.net_nodes.find(net); it != ctx.net_nodes.end()) return it->second;
  if (is_kind(ctx, net, NetKind::ground)) {
    ctx.net_nodes.emplace(net, "0");
    return "0";
  }
  std::string node = spice_identifier(ctx.names, net, "n", NameMode::node);
  ctx.net_nodes.emplace(net, node);
  ctx.vector_labels["v(" + node + ")"] = {net, 1, false};
  return node;
}

std::string pin_node(NetlistContext& ctx, const Component& c, std::string_view number) {
  if (const auto it = ctx.rerouted_pins.find(std::pair{c.path, std::string(number)});
      it != ctx.rerouted_pins.end()) {
    return it->second;
  }
  for (const auto& p : c.pins) {
    if (p.number != number) continue;
    if (p.net) return net_node(ctx, *p.net);
    break;
  }
  return spice_identifier(ctx.names, c.designator + "_" + std::string(number) + "_open", "n",
                          NameMode::node);
}

std::string internal_node(NetlistContext& ctx, const Component& c, std::string_view suffix) {
  return spice_identifier(ctx.names, c.designator + "_" + std::string(suffix), "n", NameMode::node);
}

std::string element_name(NetlistContext& ctx, char letter, std::string_view base) {
  return spice_identifier(ctx.names, base, std::string(1, letter), NameMode::element);
}

std::string add_element_line(NetlistContext& ctx, PartLines& lines, char letter,
                             std::string_view base, std::string_view rest) {
  std::string name = element_name(ctx, letter, base);
  lines.lines.push_back(name + " " + std::string(rest));
  lines.names.push_back(name);
  return name;
}

std::string add_element(NetlistContext& ctx, PartLines& lines, char letter, std::string_view base,
                        const std::string& a, const std::string& b, double value, bool parasitic) {
  std::string name =
      add_element_line(ctx, lines, letter, base, a + " " + b + " " + spice_number(value));
  ctx.elements.push_back({a, b, value, letter, parasitic});
  return name;
}

void record_part(NetlistContext& ctx, const Component& c, PartStatus status,
                 const std::string& description, PartLines lines) {
  // The whole comment is made plain: a designator or path never ends the line.
  std::string comment = ascii_text("* " + c.designator + " (" + c.path + "): " + description);
  if (status == PartStatus::leftOut) {
    ctx.left_out_lines.push_back(std::move(comment));
    lines.names.clear();
  } else {
    ctx.part_lines.push_back(std::move(comment));
    for (auto& l : lines.lines) ctx.part_lines.push_back(std::move(l));
  }
  ctx.entries.push_back({c.path, c.designator, status, description, std::move(lines.names)});
}

void leave_out(NetlistContext& ctx, const Component& c, const std::string& reason) {
  record_part(ctx, c, PartStatus::leftOut, reason, {});
}

void add_model(NetlistContext& ctx, const std::string& name, std::string text) {
  ctx.models.emplace(name, std::move(text));
}

std::expected<PreparedSimulation, SimError> prepare_simulation(const kv_circuit::Circuit& circuit,
                                                               const kv_library::Library& library,
                                                               const Setup& setup) {
  const CircuitIndex index(circuit);
  const auto fail = [](std::string m) { return std::unexpected(SimError::setup(std::move(m))); };
  auto parts = select_scope(index, setup.scope);
  if (!parts) return fail(parts.error());
  order_parts(*parts);
  if (parts->empty()) return fail("There are no parts to simulate in that scope.");
  NetlistContext ctx;
  ctx.circuit = &index;
  ctx.library = &library;
  ctx.setup = &setup;
  ctx.simulated_parts = std::move(*parts);
  using Step = std::expected<void, std::string> (*)(NetlistContext&);
  const auto run = [&](Step step) -> std::optional<std::string> {
    auto r = step(ctx);
    return r ? std::nullopt : std::optional(r.error());
  };
  if (auto m = check_settings(ctx); !m) return fail(m.error());
  if (auto m = run(&name_nodes)) return fail(*m);
  if (auto m = run(&add_probes)) return fail(*m);
  for (const Component* c : ctx.simulated_parts) {
    if (auto r = write_spice_netlist(ctx, *c); !r) return fail(r.error());
  }
  if (auto m = run(&add_sources)) return fail(*m);
  add_rail_sources(ctx);
  if (auto m = run(&add_loads)) return fail(*m);
  if (auto m = model_check(ctx); !m) return fail(m.error());
  note_boundary_nets(ctx);
  auto analyses = write_analyses(ctx);
  if (!analyses) return fail(analyses.error());
  return assemble_netlist(std::move(ctx), std::move(*analyses));
}

std::optional<std::string> node_label(const PreparedSimulation& prepared, std::string_view node) {
  const auto it = prepared.vector_labels.find("v(" + lowered(node) + ")");
  if (it == prepared.vector_labels.end()) return std::nullopt;
  return it->second.label;
}

}  // namespace kv_sim
