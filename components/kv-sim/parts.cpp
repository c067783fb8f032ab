#include "kv-sim/parts.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "kv-library/library.hpp"
#include "kv-model/text.hpp"
#include "kv-model/values.hpp"
#include "kv-sim/choice.hpp"
#include "kv-sim/models.hpp"

namespace kv_sim {

namespace {

using kv_circuit::Component;
using kv_circuit::ComponentPin;
using kv_library::Category;
using kv_library::LibraryPart;
using kv_library::StandardSymbol;
using kv_model::Quantity;
using Fail = std::unexpected<std::string>;
using Outcome = std::expected<void, std::string>;

constexpr double ZERO_OHMS = 0.001;
constexpr double CONTACT_OHMS = 0.05;
constexpr double FUSE_OHMS = 0.05;

const PartSettings NO_SETTINGS{};

bool valid_resistance(double r) {
  return std::isfinite(r) && r > 0;
}
std::string above_zero(std::string_view field) {
  return "`" + std::string(field) + "` must be above 0.";
}
std::string ohms(double v) {
  return quantity_text(v, "\xCE\xA9");
}

struct Part {
  NetlistContext& ctx;
  const Component& c;
  const LibraryPart& lib;
  const PartSettings& settings;
  std::optional<StandardSymbol> symbol;
};

std::expected<kv_model::ParsedValue, std::string> read_value(const Component& c, Quantity q) {
  if (!c.value) return Fail("it has no value");
  auto v = kv_model::parse_value(*c.value, q);
  if (!v) return Fail("its value doesn't read: " + v.error());
  return v;
}

// The two nodes of a part that must have exactly two connected pins, or the
// part is left out with the reason.
std::optional<std::pair<std::string, std::string>> two_pin_nodes(NetlistContext& ctx,
                                                                 const Component& c) {
  std::string reason;
  if (c.pins.size() == 2) {
    if (!c.pins[0].net) {
      reason = "pin " + c.pins[0].number + " isn't connected, so no current flows through it";
    } else if (!c.pins[1].net) {
      reason = "pin " + c.pins[1].number + " isn't connected, so no current flows through it";
    } else {
      return std::pair{pin_node(ctx, c, c.pins[0].number), pin_node(ctx, c, c.pins[1].number)};
    }
  } else {
    reason = "has " + std::to_string(c.pins.size()) + " pins where two were expected";
  }
  leave_out(ctx, c, reason);
  return std::nullopt;
}

// ---- supply loads -------------------------------------------------------

std::vector<std::string> supply_loads(Part& p, PartLines& lines,
                                      const std::set<std::string>* skip = nullptr) {
  std::vector<std::string> notes;
  if (!p.ctx.setup->supply_loads) return notes;
  for (const auto& entry : p.lib.part.power) {
    if (entry.kind != kv_library::PowerKind::input || entry.pins.empty()) continue;
    if (skip && std::all_of(entry.pins.begin(), entry.pins.end(),
                            [&](const std::string& pin) { return skip->contains(pin); })) {
      continue;
    }
    if (!entry.current) continue;
    const auto& cur = *entry.current;
    const std::optional<double> i = cur.typ ? cur.typ : cur.max ? cur.max : cur.min;
    if (!i) continue;
    std::set<std::string> nets;
    for (const auto& name : entry.pins) {
      for (const auto& pin : p.c.pins) {
        if (pin.name == name && pin.net) nets.insert(*pin.net);
      }
    }
    std::vector<std::pair<std::string, double>> kept;
    for (const auto& net : nets) {
      const auto* n = p.ctx.circuit->net(net);
      if (n && n->voltage && std::isfinite(*n->voltage) && *n->voltage > 0) {
        kept.emplace_back(net, *n->voltage);
      }
    }
    if (!(*i > 0) || kept.empty()) continue;
    const double share = *i / static_cast<double>(kept.size());
    for (const auto& [net, v] : kept) {
      const std::string node = net_node(p.ctx, net);
      add_element(p.ctx, lines, 'R', p.c.designator + "_" + entry.pins.front(), node, "0",
                  round_significant(v / share, 6), false);
      notes.push_back(quantity_text(share, "A") + " from " + net);
    }
  }
  return notes;
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

Outcome no_model(Part& p) {
  PartLines lines;
  const std::string phrase(category_phrase(p.lib.part.category));
  const auto loads = supply_loads(p, lines);
  if (!loads.empty()) {
    record_part(
        p.ctx, p.c, PartStatus::approximated,
        "no model for " + phrase + ": it draws its declared supply current, " + joined(loads, ", "),
        std::move(lines));
  } else if (!p.ctx.setup->supply_loads) {
    leave_out(p.ctx, p.c, "no simulation model for " + phrase);
  } else {
    leave_out(p.ctx, p.c,
              "no simulation model for " + phrase +
                  ", and it declares no supply current on a rail with a known voltage");
  }
  return {};
}

// ---- passive parts ------------------------------------------------------

Outcome resistor(Part& p) {
  auto v = read_value(p.c, Quantity::Resistance);
  if (!v) return leave_out(p.ctx, p.c, "a resistor, but " + v.error()), Outcome{};
  auto nodes = two_pin_nodes(p.ctx, p.c);
  if (!nodes) return {};
  PartLines lines;
  const bool zero = v->value == 0;
  add_element(p.ctx, lines, 'R', p.c.designator, nodes->first, nodes->second,
              zero ? ZERO_OHMS : v->value, false);
  record_part(
      p.ctx, p.c, PartStatus::modeled,
      zero ? "0 \xCE\xA9 link (" + ohms(ZERO_OHMS) + " in SPICE)" : "resistor, " + *p.c.value,
      std::move(lines));
  return {};
}

Outcome potentiometer(Part& p) {
  auto v = read_value(p.c, Quantity::Resistance);
  if (!v) return leave_out(p.ctx, p.c, "a potentiometer, but " + v.error()), Outcome{};
  for (const char* n : {"1", "2", "3"}) {
    if (std::none_of(p.c.pins.begin(), p.c.pins.end(),
                     [&](const auto& pin) { return pin.number == n; })) {
      leave_out(p.ctx, p.c, std::string("a potentiometer, but it has no pin ") + n);
      return {};
    }
  }
  const std::string n1 = pin_node(p.ctx, p.c, "1"), n2 = pin_node(p.ctx, p.c, "2"),
                    n3 = pin_node(p.ctx, p.c, "3");
  const double pos = p.settings.position.value_or(0.5);
  double ra = pos * v->value, rb = (1 - pos) * v->value;
  if (ra == 0) ra = ZERO_OHMS;
  if (rb == 0) rb = ZERO_OHMS;
  PartLines lines;
  add_element(p.ctx, lines, 'R', p.c.designator + "_A", n1, n2, ra, false);
  add_element(p.ctx, lines, 'R', p.c.designator + "_B", n2, n3, rb, false);
  const std::string where =
      p.settings.position ? kv_model::plain_decimal(std::round(pos * 1000) / 10) + "% of its travel"
                          : std::string("mid-travel");
  record_part(p.ctx, p.c, PartStatus::modeled,
              "potentiometer, " + *p.c.value + ", wiper at " + where + ": " + ohms(ra) +
                  " to pin 1, " + ohms(rb) + " to pin 3",
              std::move(lines));
  return {};
}

Outcome capacitor(Part& p) {
  auto v = read_value(p.c, Quantity::Capacitance);
  if (!v) return leave_out(p.ctx, p.c, "a capacitor, but " + v.error()), Outcome{};
  auto nodes = two_pin_nodes(p.ctx, p.c);
  if (!nodes) return {};
  PartLines lines;
  if (!p.settings.resistance) {
    add_element(p.ctx, lines, 'C', p.c.designator, nodes->first, nodes->second, v->value, false);
    record_part(p.ctx, p.c, PartStatus::modeled, "capacitor, " + *p.c.value, std::move(lines));
    return {};
  }
  const double esr = *p.settings.resistance;
  if (!valid_resistance(esr)) return Fail(above_zero("resistance"));
  const std::string e = internal_node(p.ctx, p.c, "esr");
  add_element(p.ctx, lines, 'C', p.c.designator, nodes->first, e, v->value, false);
  add_element(p.ctx, lines, 'R', p.c.designator + "_ESR", e, nodes->second, esr, true);
  record_part(p.ctx, p.c, PartStatus::modeled, "capacitor, " + *p.c.value + ", ESR " + ohms(esr),
              std::move(lines));
  return {};
}

Outcome inductor(Part& p) {
  double l = 0;
  std::optional<double> dcr;
  bool from_description = false;
  auto v = read_value(p.c, Quantity::Inductance);
  if (v) {
    l = v->value;
    for (const auto& r : v->ratings) {
      if (r.quantity == Quantity::Resistance) dcr = r.value;
    }
  } else {
    const auto found = p.lib.part.value
                           ? std::nullopt
                           : quantity_in_text(p.lib.part.description, UnitTable::inductance);
    if (!found) return leave_out(p.ctx, p.c, "an inductor, but " + v.error()), Outcome{};
    l = *found;
    from_description = true;
    dcr = quantity_in_text(p.lib.part.description, UnitTable::resistance);
  }
  auto nodes = two_pin_nodes(p.ctx, p.c);
  if (!nodes) return {};
  double r = ZERO_OHMS;
  std::string note;
  if (p.settings.resistance) {
    r = *p.settings.resistance;
  } else if (dcr) {
    r = *dcr;
    if (from_description) note = " (from its description)";
  } else {
    note = " (assumed: set `resistance`)";
  }
  if (!valid_resistance(r)) return Fail(above_zero("resistance"));
  PartLines lines;
  const std::string d = internal_node(p.ctx, p.c, "dcr");
  add_element(p.ctx, lines, 'L', p.c.designator, nodes->first, d, l, false);
  add_element(p.ctx, lines, 'R', p.c.designator + "_DCR", d, nodes->second, r, true);
  const std::string l_text =
      from_description ? quantity_text(l, "H") + " (from its description)" : *p.c.value;
  record_part(p.ctx, p.c, PartStatus::modeled,
              "inductor, " + l_text + "; " + ohms(r) + " DC resistance" + note + "; no saturation",
              std::move(lines));
  return {};
}

Outcome ferrite(Part& p) {
  auto v = read_value(p.c, Quantity::Resistance);
  if (!v) return leave_out(p.ctx, p.c, "a ferrite bead, but " + v.error()), Outcome{};
  const double z = v->value;
  if (!(z > 0)) return leave_out(p.ctx, p.c, "a ferrite bead with no impedance"), Outcome{};
  auto nodes = two_pin_nodes(p.ctx, p.c);
  if (!nodes) return {};
  if (p.settings.resistance && !valid_resistance(*p.settings.resistance)) {
    return Fail(above_zero("resistance"));
  }
  const double rdc = p.settings.resistance.value_or(0.1);
  const double rac = round_significant(z * std::numbers::sqrt2, 6);
  const double l = round_significant(z * std::numbers::sqrt2 / (2 * std::numbers::pi * 100e6), 6);
  PartLines lines;
  const std::string f = internal_node(p.ctx, p.c, "fb");
  add_element(p.ctx, lines, 'R', p.c.designator + "_DC", nodes->first, f, rdc, true);
  add_element(p.ctx, lines, 'L', p.c.designator, f, nodes->second, l, false);
  add_element(p.ctx, lines, 'R', p.c.designator + "_AC", f, nodes->second, rac, true);
  record_part(p.ctx, p.c, PartStatus::modeled,
              "ferrite bead, " + ohms(z) + " at 100 MHz: " + ohms(rdc) + " DC resistance" +
                  (p.settings.resistance ? "" : " (typical: set `resistance`)") + ", then " +
                  quantity_text(l, "H") + " in parallel with " + ohms(rac),
              std::move(lines));
  return {};
}

Outcome fuse(Part& p) {
  auto nodes = two_pin_nodes(p.ctx, p.c);
  if (!nodes) return {};
  PartLines lines;
  add_element(p.ctx, lines, 'R', p.c.designator, nodes->first, nodes->second, FUSE_OHMS, true);
  record_part(p.ctx, p.c, PartStatus::modeled,
              "fuse" + (p.c.value ? ", " + *p.c.value : std::string()) + ": " + ohms(FUSE_OHMS) +
                  " that never opens",
              std::move(lines));
  return {};
}

Outcome crystal(Part& p, bool gnd24) {
  const auto& data = p.lib.part.crystal;
  double f = 0;
  if (data) {
    f = data->frequency;
  } else {
    auto v = read_value(p.c, Quantity::Frequency);
    if (!v) return leave_out(p.ctx, p.c, "a crystal, but " + v.error()), Outcome{};
    f = v->value;
  }
  std::vector<const ComponentPin*> terminals;
  if (data && !data->terminals.empty()) {
    for (const auto& ref : data->terminals) {
      const auto pins = role_pins(p.c, p.lib, ref);
      if (!pins.empty()) terminals.push_back(pins.front());
    }
  } else {
    for (const char* name : {"1", gnd24 ? "3" : "2"}) {
      if (const auto* pin = find_pin_by_role(p.c, p.lib, name)) terminals.push_back(pin);
    }
  }
  if (terminals.size() != 2) {
    return leave_out(p.ctx, p.c, "a crystal whose two terminals Korvane can't find"), Outcome{};
  }
  const std::string t1 = pin_node(p.ctx, p.c, terminals[0]->number);
  const std::string t2 = pin_node(p.ctx, p.c, terminals[1]->number);
  const bool fast = f >= 1e6;
  const double cm = fast ? 10e-15 : 3e-15;
  double lm = 1 / (std::pow(2 * std::numbers::pi * f, 2) * cm);
  if (std::isfinite(lm) && lm != 0) lm = round_significant(lm, 9);
  const bool assumed = !(data && data->esr);
  const double rm = assumed ? (fast ? 50 : 50e3) : *data->esr;
  const double c0 = data && data->shunt_capacitance ? *data->shunt_capacitance
                    : fast                          ? 3e-12
                                                    : 1e-12;
  PartLines lines;
  const std::string x1 = internal_node(p.ctx, p.c, "xm1"), x2 = internal_node(p.ctx, p.c, "xm2");
  add_element(p.ctx, lines, 'R', p.c.designator + "_M", t1, x1, rm, true);
  add_element(p.ctx, lines, 'L', p.c.designator + "_M", x1, x2, lm, true);
  add_element(p.ctx, lines, 'C', p.c.designator + "_M", x2, t2, cm, true);
  add_element(p.ctx, lines, 'C', p.c.designator + "_0", t1, t2, c0, true);
  record_part(p.ctx, p.c, PartStatus::modeled,
              quantity_text(f, "Hz") + " crystal: " + ohms(rm) + ", " + quantity_text(lm, "H") +
                  " and " + quantity_text(cm, "F") + " in series, " + quantity_text(c0, "F") +
                  " across" + (assumed ? " (ESR assumed)" : ""),
              std::move(lines));
  return {};
}

Outcome switch_part(Part& p) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [a, b] : p.settings.contacts) {
    auto pa = find_pin(p.c, a);
    if (!pa) return Fail(pa.error());
    auto pb = find_pin(p.c, b);
    if (!pb) return Fail(pb.error());
    if (*pa == *pb) {
      return Fail("A contact of " + p.c.designator + " joins pin " + (*pa)->number + " to itself.");
    }
    pairs.emplace_back((*pa)->number, (*pb)->number);
  }
  if (p.settings.closed == false) {
    pairs.clear();
  } else if (p.settings.closed == true) {
    if (p.c.pins.size() != 2) {
      return Fail(p.c.designator + " has " + std::to_string(p.c.pins.size()) +
                  " pins: say which it connects with `contacts`.");
    }
    pairs.emplace_back(p.c.pins[0].number, p.c.pins[1].number);
  }
  if (pairs.empty()) {
    leave_out(p.ctx, p.c,
              p.c.pins.size() == 2 ? "open (set `closed` to simulate it closed)"
                                   : "open (set `contacts` to simulate a position)");
    return {};
  }
  PartLines lines;
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string base =
        pairs.size() == 1 ? p.c.designator : p.c.designator + "_" + std::to_string(i + 1);
    add_element(p.ctx, lines, 'R', base, pin_node(p.ctx, p.c, pairs[i].first),
                pin_node(p.ctx, p.c, pairs[i].second), CONTACT_OHMS, true);
    listed.push_back(pairs[i].first + "\xE2\x80\x93" + pairs[i].second);
  }
  record_part(p.ctx, p.c, PartStatus::modeled,
              "closed: " + ohms(CONTACT_OHMS) + " between " + joined(listed, ", "),
              std::move(lines));
  return {};
}

// ---- semiconductors -----------------------------------------------------

std::string search_text(std::initializer_list<std::string_view> texts) {
  std::string out;
  bool first = true;
  for (auto text : texts) {
    if (!first) out += ' ';
    first = false;
    out += text;
  }
  return ascii_upper(out);
}

std::string mpns(const LibraryPart& lib) {
  return joined(lib.part.mpns, " ");
}

struct TvsEntry {
  std::string_view id;
  double breakdown, resistance;
  bool bidirectional;
};
constexpr TvsEntry TVS_TABLE[] = {
    {"smbj5.0a", 6.7, 0.03833, false},
    {"smbj24a", 28.1, 0.7004, false},
    {"smbj24ca", 28.1, 0.7004, true},
};

Outcome write_diode(Part& p, const DiodeModel& m, const std::optional<std::string>& note) {
  const std::string description = model_report_text(m.description, note);
  PartLines lines;
  if (m.bidirectional) {
    auto nodes = two_pin_nodes(p.ctx, p.c);
    if (!nodes) return {};
    if (!p.ctx.models.contains(m.name)) add_model(p.ctx, m.name, diode_model_line(m, m.name));
    const std::string mid = internal_node(p.ctx, p.c, "mid");
    add_element_line(p.ctx, lines, 'D', p.c.designator + "_1",
                     mid + " " + nodes->first + " " + m.name);
    add_element_line(p.ctx, lines, 'D', p.c.designator + "_2",
                     mid + " " + nodes->second + " " + m.name);
  } else {
    const auto* k = find_pin_by_role(p.c, p.lib, "K");
    const auto* a = find_pin_by_role(p.c, p.lib, "A");
    if (!k || !a)
      return leave_out(p.ctx, p.c, "a diode whose pins aren't named K and A"), Outcome{};
    if (!p.ctx.models.contains(m.name)) add_model(p.ctx, m.name, diode_model_line(m, m.name));
    add_element_line(
        p.ctx, lines, 'D', p.c.designator,
        pin_node(p.ctx, p.c, a->number) + " " + pin_node(p.ctx, p.c, k->number) + " " + m.name);
  }
  record_part(p.ctx, p.c, PartStatus::modeled, description, std::move(lines));
  return {};
}

Outcome diode(Part& p, StandardSymbol symbol) {
  std::optional<DiodeModel> model;
  std::optional<std::string> note;
  if (p.settings.model && (symbol == StandardSymbol::diode || symbol == StandardSymbol::schottky ||
                           symbol == StandardSymbol::led)) {
    model = fixed_diode_model(*p.settings.model);
    if (!model) return Fail(no_such_model_text(*p.settings.model));
  } else if (symbol == StandardSymbol::diode || symbol == StandardSymbol::schottky) {
    const std::string text = search_text({p.c.part, p.c.value.value_or(""), mpns(p.lib)});
    auto choice =
        symbol == StandardSymbol::diode ? silicon_diode_choice(text) : schottky_choice(text);
    model = std::move(choice.model);
    note = std::move(choice.note);
  } else if (symbol == StandardSymbol::led) {
    if (p.c.value) model = led_model(*p.c.value);
    if (!model) {
      model = led_model("red");
      note = "its color isn't known, so it's simulated as red";
    }
  } else if (symbol == StandardSymbol::zener) {
    auto v = read_value(p.c, Quantity::Voltage);
    if (!v) return leave_out(p.ctx, p.c, "a Zener diode, but " + v.error()), Outcome{};
    model = zener_model(v->value);
  } else {
    const auto entry = std::find_if(std::begin(TVS_TABLE), std::end(TVS_TABLE),
                                    [&](const auto& t) { return t.id == p.c.part; });
    if (entry != std::end(TVS_TABLE)) {
      model = tvs_model(entry->breakdown, entry->resistance, entry->bidirectional);
    } else {
      auto v = read_value(p.c, Quantity::Voltage);
      if (!v) return leave_out(p.ctx, p.c, "a TVS diode, but " + v.error()), Outcome{};
      model =
          tvs_model(1.17 * v->value, 0.02 * v->value, symbol == StandardSymbol::tvs_bidirectional);
      note = "breakdown taken as 1.17 \xC3\x97 its " + quantity_text(v->value, "V") +
             " stand-off voltage";
    }
  }
  return write_diode(p, *model, note);
}

std::string mismatch(const Part& p, std::string_view id) {
  return "`" + std::string(id) + "` isn't the same kind of part as " + p.c.designator + " (" +
         p.c.part + "): choose a model of its own kind.";
}

Outcome bjt(Part& p, bool npn) {
  const BjtModel* m = nullptr;
  std::optional<std::string> note;
  if (p.settings.model) {
    m = find_bjt_model(*p.settings.model);
    if (!m) return Fail(no_such_model_text(*p.settings.model));
    if (m->npn != npn) return Fail(mismatch(p, *p.settings.model));
  } else {
    for (const auto& b : bjt_models()) {
      if (b.npn == npn && !p.c.part.empty() && b.id.ends_with(p.c.part)) m = &b;
    }
    if (!m) {
      m = find_bjt_model(npn ? "npn-mmbt3904" : "pnp-mmbt3906");
      note = "simulated as a general-purpose small-signal transistor";
    }
  }
  const auto* c = find_pin_by_role(p.c, p.lib, "C");
  const auto* b = find_pin_by_role(p.c, p.lib, "B");
  const auto* e = find_pin_by_role(p.c, p.lib, "E");
  if (!c || !b || !e)
    return leave_out(p.ctx, p.c, "a transistor whose pins aren't named B, C and E"), Outcome{};
  const std::string name = fixed_model_name(m->id);
  if (!p.ctx.models.contains(name)) add_model(p.ctx, name, bjt_model_line(*m));
  PartLines lines;
  add_element_line(p.ctx, lines, 'Q', p.c.designator,
                   pin_node(p.ctx, p.c, c->number) + " " + pin_node(p.ctx, p.c, b->number) + " " +
                       pin_node(p.ctx, p.c, e->number) + " " + name);
  record_part(p.ctx, p.c, PartStatus::modeled, model_report_text(m->description, note),
              std::move(lines));
  return {};
}

Outcome mosfet(Part& p, bool n_channel) {
  const MosfetModel* m = nullptr;
  std::optional<std::string> note;
  if (p.settings.model) {
    m = find_mosfet_model(*p.settings.model);
    if (!m) return Fail(no_such_model_text(*p.settings.model));
    if (m->n_channel != n_channel) return Fail(mismatch(p, *p.settings.model));
  } else {
    m = find_mosfet_model((n_channel ? "nmos-" : "pmos-") + p.c.part);
    if (!m) {
      m = find_mosfet_model(n_channel ? "nmos-generic" : "pmos-generic");
      note = "Korvane has no figures for this MOSFET, so it uses a generic one";
    }
  }
  const auto* d = find_pin_by_role(p.c, p.lib, "D");
  const auto* g = find_pin_by_role(p.c, p.lib, "G");
  const auto* s = find_pin_by_role(p.c, p.lib, "S");
  if (!d || !g || !s)
    return leave_out(p.ctx, p.c, "a MOSFET whose pins aren't named G, D and S"), Outcome{};
  const std::string name = fixed_model_name(m->id);
  if (!p.ctx.models.contains(name)) add_model(p.ctx, name, mosfet_subckt(*m));
  PartLines lines;
  add_element_line(p.ctx, lines, 'X', p.c.designator,
                   pin_node(p.ctx, p.c, d->number) + " " + pin_node(p.ctx, p.c, g->number) + " " +
                       pin_node(p.ctx, p.c, s->number) + " " + name);
  record_part(p.ctx, p.c, PartStatus::modeled, model_report_text(m->description, note),
              std::move(lines));
  return {};
}

Outcome opamp(Part& p, bool by_symbol) {
  OpAmpPins pins;
  if (by_symbol) {
    const auto* plus = find_pin_by_role(p.c, p.lib, "+");
    const auto* minus = find_pin_by_role(p.c, p.lib, "-");
    const auto* out = find_pin_by_role(p.c, p.lib, "OUT");
    const auto* vp = find_pin_by_role(p.c, p.lib, "V+");
    const auto* vn = find_pin_by_role(p.c, p.lib, "V-");
    if (!plus || !minus || !out || !vp || !vn) {
      return leave_out(p.ctx, p.c, "an op-amp whose pins don't map to +, -, OUT, V+ and V-"),
             Outcome{};
    }
    pins.units.push_back({"", plus->number, minus->number, out->number});
    pins.positive = vp->number;
    pins.negative = vn->number;
  } else {
    auto found = op_amp_pin_roles(p.c.pins);
    if (!found)
      return leave_out(p.ctx, p.c, "an op-amp whose pins Korvane can't tell apart"), Outcome{};
    pins = std::move(*found);
  }
  const OpAmpModel* m = nullptr;
  std::optional<std::string> note;
  if (p.settings.model) {
    m = find_opamp_model(*p.settings.model);
    if (!m) return Fail(no_such_model_text(*p.settings.model));
  } else {
    auto [id, n] = opamp_choice(search_text({p.c.part, p.lib.part.name, mpns(p.lib)}));
    m = find_opamp_model(id);
    note = std::move(n);
  }
  const auto connected = [&](const std::string& number) {
    return std::any_of(p.c.pins.begin(), p.c.pins.end(),
                       [&](const auto& pin) { return pin.number == number && pin.net; });
  };
  const std::string name = fixed_model_name(m->id);
  PartLines lines;
  std::vector<std::string> unconnected;
  for (const auto& u : pins.units) {
    if (!connected(u.plus) && !connected(u.minus) && !connected(u.output)) {
      unconnected.push_back(u.name.empty() ? "its amplifier" : "amplifier " + u.name);
      continue;
    }
    add_element_line(p.ctx, lines, 'X', p.c.designator + u.name,
                     pin_node(p.ctx, p.c, u.plus) + " " + pin_node(p.ctx, p.c, u.minus) + " " +
                         pin_node(p.ctx, p.c, pins.positive) + " " +
                         pin_node(p.ctx, p.c, pins.negative) + " " +
                         pin_node(p.ctx, p.c, u.output) + " " + name);
  }
  if (lines.lines.empty()) {
    leave_out(p.ctx, p.c, "an op-amp none of whose amplifiers is connected.");
    return {};
  }
  // A model text is made once: later parts of the same model would keep the first anyway.
  if (!p.ctx.models.contains(name)) add_model(p.ctx, name, opamp_subckt(*m));
  add_model(p.ctx, std::string(OPAMP_CLAMP_NAME), std::string(OPAMP_CLAMP_LINE));
  p.ctx.extra.push_back(m->gbw);
  const auto loads = supply_loads(p, lines);
  std::string description = model_report_text(m->description, note);
  if (!unconnected.empty())
    description += "; " + joined(unconnected, ", ") + " isn't connected and is left out";
  if (!loads.empty()) description += "; draws " + joined(loads, ", ");
  record_part(p.ctx, p.c, PartStatus::modeled, description, std::move(lines));
  return {};
}

// ---- regulators ---------------------------------------------------------

bool is_regulated_output(const kv_library::PowerSpec& s) {
  return s.kind == kv_library::PowerKind::output && !s.source.empty();
}

const ComponentPin* first_connected(const Part& p, const std::vector<std::string>& refs) {
  for (const auto& ref : refs) {
    for (const auto* pin : role_pins(p.c, p.lib, ref)) {
      if (pin->net) return pin;
    }
  }
  return nullptr;
}

constexpr std::string_view ENABLE_NAMES[] = {"EN", "CE", "ENA", "ENABLE", "SHDN", "ON", "EN1"};

bool is_enable_name(std::string_view name) {
  const std::string upper = ascii_upper(name);
  return std::find(std::begin(ENABLE_NAMES), std::end(ENABLE_NAMES), upper) !=
         std::end(ENABLE_NAMES);
}

std::optional<double> level_volts(const std::optional<kv_library::Level>& level) {
  if (!level) return std::nullopt;
  if (const auto* v = std::get_if<double>(&level->form)) return *v;
  return std::nullopt;
}

Outcome regulator(Part& p) {
  const auto& power = p.lib.part.power;
  std::vector<const kv_library::PowerSpec*> outputs;
  for (const auto& s : power) {
    if (is_regulated_output(s)) outputs.push_back(&s);
  }
  const std::size_t n = outputs.size();
  const auto records = p.ctx.circuit->regulators(p.c.path);
  const auto library_pins = p.lib.package_pins(p.c.package);
  std::vector<std::string> texts;
  PartLines lines;
  std::set<std::string> supply_pins;
  bool written = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& out = *outputs[i];
    const std::string suffix = n == 1 ? "" : "_" + std::to_string(i + 1);
    const kv_circuit::Regulator* record = i < records.size() ? records[i] : nullptr;
    const std::string pins_text = joined(out.pins, "/");
    const auto left = [&](const std::string& reason) {
      texts.push_back(pins_text + " output left out: " + reason);
    };
    const ComponentPin* out_pin = first_connected(p, out.pins);
    std::optional<std::string> out_net = record && record->output ? record->output
                                         : out_pin                ? out_pin->net
                                                                  : std::nullopt;
    if (!out_net) {
      left("its output isn't connected");
      continue;
    }
    const ComponentPin* in_pin = first_connected(p, out.source);
    if (!in_pin) {
      left("its input isn't connected");
      continue;
    }
    double v = 0;
    if (record && record->vout && std::isfinite(*record->vout)) {
      v = *record->vout;
    } else if (!out.feedback) {
      const auto& r = out.voltage;
      if (r.typ) {
        v = *r.typ;
      } else if (r.min && r.max) {
        v = (*r.min + *r.max) / 2;
      } else if (r.min || r.max) {
        v = r.min ? *r.min : *r.max;
      } else {
        left("the library gives no output voltage");
        continue;
      }
    } else {
      left("its output is set by a feedback divider Korvane can't read");
      continue;
    }
    const bool linear = out.regulator != kv_library::Regulation::switching;
    std::vector<std::string> assumed;
    RegulatorModel model;
    model.linear = linear;
    model.vout = v;
    if (out.dropout) {
      model.dropout = *out.dropout;
    } else if (linear) {
      model.dropout = 0.3;
      assumed.emplace_back("0.3 V dropout (the library gives none)");
    }
    const bool rated = out.current && out.current->max;
    const double rating = rated ? *out.current->max : 0;
    if (rated) {
      model.current_limit = 1.5 * rating;
    } else {
      model.current_limit = 1;
      assumed.emplace_back("a 1 A current limit (the library gives no rating)");
    }
    if (out.efficiency && *out.efficiency > 0 && *out.efficiency <= 1) {
      model.efficiency = *out.efficiency;
    } else {
      model.efficiency = 0.85;
      if (!linear) assumed.emplace_back("85 % efficiency (the library gives none)");
    }
    const kv_library::PowerSpec* supply = nullptr;
    for (const auto& s : power) {
      if (s.kind != kv_library::PowerKind::input) continue;
      if (std::any_of(s.pins.begin(), s.pins.end(), [&](const std::string& pin) {
            return std::find(out.source.begin(), out.source.end(), pin) != out.source.end();
          })) {
        supply = &s;
        break;
      }
    }
    model.vin_min = 0.8 * v;
    if (supply) {
      if (supply->current) {
        const auto& c = *supply->current;
        model.quiescent = c.typ ? *c.typ : c.max ? *c.max : c.min ? *c.min : 0;
      }
      if (supply->voltage.min) model.vin_min = *supply->voltage.min;
    }
    // The enable pin: an input named like one on the chosen package.
    const ComponentPin* enable_pin = nullptr;
    const kv_library::Pin* enable_lib = nullptr;
    if (library_pins && *library_pins) {
      for (const auto& cp : p.c.pins) {
        for (const auto& lp : **library_pins) {
          if (lp.number == cp.number && is_enable_name(lp.name) &&
              lp.type == kv_library::ElectricalType::input) {
            enable_pin = &cp;
            enable_lib = &lp;
            break;
          }
        }
        if (enable_pin) break;
      }
    }
    if (enable_pin) {
      std::optional<double> threshold;
      for (const auto& l : enable_lib->levels) {
        if (l.at) continue;
        const auto lo = level_volts(l.vil), hi = level_volts(l.vih);
        if (lo && hi) threshold = (*lo + *hi) / 2;
        break;
      }
      if (!threshold) assumed.emplace_back("enable switching at 1 V (the library gives no levels)");
      model.enable_threshold = threshold.value_or(1);
      model.enable = enable_lib->active_low ? EnableSense::active_low : EnableSense::active_high;
      const auto& pull = enable_lib->pull;
      const bool pulled = pull && (pull->ohms || pull->current || pull->configurable);
      if (pulled) {
        model.pull = pull->direction == kv_library::PullDirection::up ? EnablePull::to_input
                                                                      : EnablePull::to_ground;
        // A pull known only by its current or as configurable gets the
        // resistance its typical figure names, else a weak 100 kΩ.
        const auto& o = pull->ohms;
        model.pull_resistance = o && o->typ   ? *o->typ
                                : o && o->min ? *o->min
                                : o && o->max ? *o->max
                                              : 100e3;
      }
      if (!enable_pin->net) {
        const std::string state = !pulled ? "it floats near 0 V, which reads as off."
                                  : pull->direction == kv_library::PullDirection::up
                                      ? "its internal pull-up turns it on."
                                      : "its internal pull-down keeps it off.";
        p.ctx.notes.push_back(p.c.designator + "'s " + enable_lib->name +
                              " pin isn't connected: " + state);
      }
    }
    const std::string in_node = pin_node(p.ctx, p.c, in_pin->number);
    const std::string out_node = out_pin && out_pin->net == out_net
                                     ? pin_node(p.ctx, p.c, out_pin->number)
                                     : net_node(p.ctx, *out_net);
    std::string gnd = "0";
    for (const auto& cp : p.c.pins) {
      const auto* net = cp.net ? p.ctx.circuit->net(*cp.net) : nullptr;
      if (net && net->kind == kv_circuit::NetKind::ground) {
        gnd = pin_node(p.ctx, p.c, cp.number);
        break;
      }
    }
    model.name = regulator_subcircuit_name(p.c.designator + suffix);
    model.description =
        p.c.designator + " " + p.lib.part.name + (n > 1 ? " (" + pins_text + ")" : "");
    p.ctx.models[model.name] = regulator_subckt(model);
    p.ctx.regulated_nets.insert(*out_net);
    std::string rest = in_node + " " + out_node + " " + gnd;
    if (enable_pin) rest += " " + pin_node(p.ctx, p.c, enable_pin->number);
    add_element_line(p.ctx, lines, 'X', p.c.designator + suffix, rest + " " + model.name);
    std::string text = quantity_text(v, "V") + (out.feedback ? " (set by its divider)" : "");
    if (!linear) {
      text += " switching regulator onto " + *out_net + ", averaged (no ripple), " +
              kv_model::plain_decimal(round_significant(model.efficiency * 100, 3)) +
              " % efficient, limits at " + quantity_text(model.current_limit, "A");
    } else {
      text += " linear regulator: " + quantity_text(model.dropout, "V") + " dropout, limits at " +
              quantity_text(model.current_limit, "A");
    }
    if (rated) text += " (1.5 \xC3\x97 its " + quantity_text(rating, "A") + " rating)";
    if (model.quiescent > 0) text += ", draws " + quantity_text(model.quiescent, "A") + " itself";
    if (enable_pin) text += ", enabled above " + quantity_text(model.enable_threshold, "V");
    if (!assumed.empty()) text += "; assumed " + joined(assumed, ", ");
    texts.push_back(std::move(text));
    for (const auto& s : out.source) supply_pins.insert(s);
    written = true;
  }
  if (!written) {
    leave_out(p.ctx, p.c, joined(texts, "; "));
    return {};
  }
  const auto loads = supply_loads(p, lines, &supply_pins);
  if (!loads.empty()) texts.push_back("draws " + joined(loads, ", "));
  record_part(
      p.ctx, p.c,
      p.lib.part.category == Category::power ? PartStatus::modeled : PartStatus::approximated,
      joined(texts, "; "), std::move(lines));
  return {};
}

// ---- dispatch -----------------------------------------------------------

std::optional<StandardSymbol> standard_symbol(const Component& c, const LibraryPart& lib) {
  if (auto package = lib.part.package(c.package);
      package && *package && (*package)->symbol && (*package)->symbol->standard) {
    return (*package)->symbol->standard;
  }
  return lib.part.symbol.standard;
}

bool is_switch(const Part& p) {
  return p.symbol == StandardSymbol::push_button || p.symbol == StandardSymbol::solder_jumper ||
         p.lib.part.category == Category::switch_ || p.lib.part.reference == "JP";
}

constexpr std::string_view MECHANICAL = "mechanical: nothing to simulate";
constexpr std::string_view CONNECTOR = "a connector: drive its nets with sources";

Outcome by_symbol(Part& p, StandardSymbol s) {
  using S = StandardSymbol;
  switch (s) {
    case S::resistor:
      return resistor(p);
    case S::potentiometer:
      return potentiometer(p);
    case S::capacitor:
    case S::capacitor_polarized:
      return capacitor(p);
    case S::inductor:
      return inductor(p);
    case S::ferrite_bead:
      return ferrite(p);
    case S::diode:
    case S::led:
    case S::zener:
    case S::schottky:
    case S::tvs:
    case S::tvs_bidirectional:
      return diode(p, s);
    case S::crystal:
      return crystal(p, false);
    case S::crystal_gnd24:
      return crystal(p, true);
    case S::fuse:
      return fuse(p);
    case S::push_button:
    case S::solder_jumper:
      return switch_part(p);
    case S::connector:
      return leave_out(p.ctx, p.c, std::string(CONNECTOR)), Outcome{};
    case S::npn:
      return bjt(p, true);
    case S::pnp:
      return bjt(p, false);
    case S::nmos:
      return mosfet(p, true);
    case S::pmos:
      return mosfet(p, false);
    case S::opamp:
      return opamp(p, true);
    case S::test_point:
    case S::mounting_hole:
    case S::fiducial:
      return leave_out(p.ctx, p.c, std::string(MECHANICAL)), Outcome{};
    case S::regulator:
    case S::relay:
    case S::optocoupler:
    case S::switch_spdt:
      return no_model(p);
  }
  return no_model(p);
}

Outcome by_category(Part& p) {
  switch (p.lib.part.category) {
    case Category::protection:
      leave_out(p.ctx, p.c,
                "ESD protection: left out, since it only conducts above its working voltage");
      return {};
    case Category::connector:
      return leave_out(p.ctx, p.c, std::string(CONNECTOR)), Outcome{};
    case Category::analog:
      return is_opamp_part(p.lib) ? opamp(p, false) : no_model(p);
    case Category::mechanical:
      return leave_out(p.ctx, p.c, std::string(MECHANICAL)), Outcome{};
    default:
      return no_model(p);
  }
}

}  // namespace

std::expected<void, std::string> write_spice_netlist(NetlistContext& ctx, const Component& c) {
  const auto& all = ctx.setup->parts;
  auto it = all.find(c.path);
  if (it == all.end()) it = all.find(c.designator);
  const PartSettings& settings = it == all.end() ? NO_SETTINGS : it->second;
  if (settings.exclude) return leave_out(ctx, c, "left out by its settings"), Outcome{};
  if (c.dnp) return leave_out(ctx, c, "not populated (DNP)"), Outcome{};
  const LibraryPart* lib = ctx.library->part(c.part);
  if (lib == nullptr)
    return leave_out(ctx, c, "`" + c.part + "` isn't in the parts library"), Outcome{};
  Part p{ctx, c, *lib, settings, standard_symbol(c, *lib)};
  using S = StandardSymbol;
  const bool sw = is_switch(p);
  if (!sw && (settings.closed || !settings.contacts.empty())) {
    return Fail("`closed` and `contacts` are for switches and jumpers; " + c.designator +
                " isn't one.");
  }
  if (settings.model) {
    const auto s = p.symbol;
    const bool takes = s == S::diode || s == S::led || s == S::schottky || s == S::npn ||
                       s == S::pnp || s == S::nmos || s == S::pmos || s == S::opamp ||
                       is_opamp_part(*lib);
    if (!takes) {
      return Fail("`model` chooses another diode, LED, transistor or op-amp model; " +
                  c.designator + " isn't one.");
    }
  }
  if (settings.position) {
    if (p.symbol != S::potentiometer) {
      return Fail("`position` sets a potentiometer's wiper; " + c.designator + " isn't one.");
    }
    const double pos = *settings.position;
    if (!(pos >= 0 && pos <= 1)) {
      const std::string shown = std::isnan(pos)   ? "NaN"
                                : std::isinf(pos) ? (pos > 0 ? "inf" : "-inf")
                                                  : kv_model::plain_decimal(pos);
      return Fail(c.designator + "'s `position` is " + shown +
                  ": give the wiper's place from pin 1's end (0) to pin 3's (1).");
    }
  }
  if (sw) return switch_part(p);
  if (std::any_of(lib->part.power.begin(), lib->part.power.end(), is_regulated_output)) {
    return regulator(p);
  }
  if (p.symbol) return by_symbol(p, *p.symbol);
  return by_category(p);
}

}  // namespace kv_sim
