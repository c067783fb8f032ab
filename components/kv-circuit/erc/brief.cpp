#include "kv-circuit/erc/brief.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "kv-circuit/erc/buses.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/erc/tvs.hpp"
#include "kv-circuit/power.hpp"
#include "kv-circuit/text.hpp"
#include "kv-library/interface.hpp"
#include "kv-library/library.hpp"
#include "kv-model/text.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

namespace {

using kv_library::Category;
using kv_model::Quantity;
constexpr double EPS = 0.000000001;

const ExpandedPart& comp(const ErcContext& ctx, std::size_t c) {
  return ctx.expansion.components[c];
}
const kv_library::Part* lib(const ErcContext& ctx, std::size_t c) {
  const auto* lp = comp(ctx, c).library_part;
  return lp ? &lp->part : nullptr;
}
bool considered(const ErcContext& ctx, std::size_t c) {
  return comp(ctx, c).fitted();
}
bool of_category(const ErcContext& ctx, std::size_t c, Category cat) {
  return considered(ctx, c) && lib(ctx, c)->category == cat;
}
std::optional<std::size_t> net_of(const ErcContext& ctx, std::size_t c, std::size_t pin) {
  return pin_net(ctx.expansion, ctx.netlist, c, pin);
}
std::string si(double v, Quantity q) {
  return kv_model::format_si(v, q);
}
std::string plain_number(double v) {
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return kv_model::plain_decimal(v);
}
std::string quoted(std::string_view s) {
  return "`" + std::string(s) + "`";
}
std::string net_name(const ErcContext& ctx, std::size_t net) {
  return ctx.netlist.nets[net].name;
}
bool is_positive_rail(const ErcContext& ctx, std::size_t net) {
  return !ctx.power.ground[net] && ctx.power.supply[net].present() && ctx.power.voltage[net] &&
         *ctx.power.voltage[net] > 0;
}
bool is_powered(const ErcContext& ctx, std::size_t net) {
  return is_positive_rail(ctx, net);
}
std::string s_if(bool b) {
  return b ? "s" : "";
}
std::string lib_interface_id(const ErcContext& ctx, const ErcInterface& r) {
  return lib(ctx, r.component)->interfaces[r.interface].id;
}
const kv_library::PartInterface& lib_interface(const ErcContext& ctx, const ErcInterface& r) {
  return lib(ctx, r.component)->interfaces[r.interface];
}
std::string type_id(const ErcInterface& r) {
  return r.type ? r.type->id : std::string();
}
std::string reference_of(const ErcContext& ctx, const ErcInterface& r) {
  return comp(ctx, r.component).path + "." + lib_interface_id(ctx, r);
}
std::vector<std::string> labels(const ErcContext& ctx, std::span<const std::size_t> parts) {
  std::vector<std::string> out;
  for (std::size_t c : parts) out.push_back(part_label(ctx, c));
  return out;
}
std::vector<std::string> paths(const ErcContext& ctx, std::span<const std::size_t> parts) {
  return component_paths(ctx, parts);
}
BriefClaim result(std::string claim, Verdict verdict, std::string reason,
                  std::vector<std::string> parts = {}) {
  return BriefClaim{std::move(claim), verdict, std::move(reason), std::move(parts)};
}
std::optional<double> interface_speed(const kv_library::PartInterface& i) {
  if (!i.speed) return std::nullopt;
  if (i.speed->max) return i.speed->max;
  return i.speed->typ;
}

// ---- claim kinds ----

struct BusRow {
  std::vector<std::string_view> types;
  std::vector<std::string_view> roles;
};
BusRow bus_row(BusKind bus) {
  switch (bus) {
    case BusKind::can:
    case BusKind::can_fd:
      return {{"can-bus", "can-logic"}, {"node", "controller", "transceiver"}};
    case BusKind::rs485:
      return {{"rs485"}, {"node"}};
    case BusKind::uart:
      return {{"uart"}, {"port"}};
    case BusKind::spi:
      return {{"spi"}, {"peripheral"}};
    case BusKind::i2c:
      return {{"i2c"}, {"target"}};
    case BusKind::usb:
      return {{"usb2"}, {"device", "host"}};
    case BusKind::none:
      break;
  }
  return {};
}
bool clock_bus(BusKind bus) {
  return bus == BusKind::spi || bus == BusKind::i2c;
}

// What every claim of one build asks again: the interface uses and the
// off-board connectors, found once per brief check.
struct Scope {
  const ErcContext& ctx;
  mutable std::optional<std::vector<std::size_t>> connectors;

  // The index's own list, which outlives the check.
  const std::vector<ErcInterface>& interfaces() const { return collect_interfaces(ctx); }
  const std::vector<std::size_t>& off_board() const {
    if (!connectors) connectors = off_board_connectors(ctx);
    return *connectors;
  }
};

BriefClaim judge(const Scope& sc, const claims::BitRate& c) {
  const ErcContext& ctx = sc.ctx;
  const bool clock = clock_bus(c.bus);
  auto rate_text = [&](double r) { return clock ? si(r, Quantity::Frequency) : bit_rate_text(r); };
  std::string claim =
      std::string(bus_name(c.bus)) + (clock ? " clock " : " at ") + rate_text(c.rate);
  if (c.bus == BusKind::can && c.rate > 1000000.001) {
    return result(claim, Verdict::unmet, "classic CAN runs to 1 Mbit/s; faster needs CAN FD parts");
  }
  const BusRow row = bus_row(c.bus);
  std::map<std::size_t, std::optional<double>> parts;
  for (const ErcInterface& r : sc.interfaces()) {
    const std::string type = type_id(r);
    if (std::find(row.types.begin(), row.types.end(), type) == row.types.end()) continue;
    if (std::find(row.roles.begin(), row.roles.end(), r.role) == row.roles.end()) continue;
    bool wired = false;
    for (const auto& [name, pins] : r.signals) {
      for (std::size_t p : pins) {
        if (ctx.pin_reaches_other_part(r.component, p)) {
          wired = true;
          break;
        }
      }
      if (wired) break;
    }
    if (!wired) continue;
    const auto speed = interface_speed(lib_interface(ctx, r));
    auto [it, fresh] = parts.try_emplace(r.component, speed);
    if (!fresh && speed && (!it->second || *speed < *it->second)) it->second = speed;
  }
  if (parts.empty()) {
    return result(claim, Verdict::unmet,
                  "the design wires no " + std::string(bus_name(c.bus)) + " interface");
  }
  std::vector<std::string> names;
  for (const auto& [k, v] : parts) names.push_back(comp(ctx, k).path);
  if (c.bus == BusKind::can_fd) {
    std::vector<std::string> classic;
    for (const auto& [k, v] : parts) {
      if (!is_classic_can_part(ctx, k)) continue;
      classic.push_back(part_label(ctx, k) + " is classic CAN only" +
                        (v ? " (to " + bit_rate_text(*v) + ")" : ""));
    }
    if (!classic.empty()) return result(claim, Verdict::unmet, join_and(classic, 4), names);
  }
  std::vector<std::string> slow, fast, unrated;
  for (const auto& [k, v] : parts) {
    if (!v) {
      unrated.push_back(part_label(ctx, k));
    } else {
      const std::string text = part_label(ctx, k) + " runs to " + rate_text(*v);
      (*v < c.rate * 0.999999999 ? slow : fast).push_back(text);
    }
  }
  if (!slow.empty()) return result(claim, Verdict::unmet, join_and(slow, 4), names);
  if (!fast.empty()) {
    std::string reason = join_and(fast, 4);
    if (!unrated.empty()) {
      reason += "; " + join_and(unrated, 3) + " state" + s_if(unrated.size() == 1) + " no maximum";
    }
    return result(claim, Verdict::met, reason, names);
  }
  return result(claim, Verdict::unknown, join_and(unrated, 4) + " state no maximum rate", names);
}

// The net, or a non-ground net a supply link other than a resistor joins to
// it, carries a supply.
bool supply_at_or_beside(const ErcContext& ctx, std::size_t net) {
  if (ctx.net_carries_supply(net)) return true;
  for (const SupplyLink& l : ctx.power.links) {
    if (l.kind == LinkKind::resistor || (l.a != net && l.b != net)) continue;
    const std::size_t other = l.a == net ? l.b : l.a;
    if (!ctx.power.ground[other] && ctx.net_carries_supply(other)) return true;
  }
  return false;
}

std::vector<std::size_t> power_input_nets(const ErcContext& ctx) {
  std::vector<std::size_t> out;
  for (std::size_t n = 0; n < ctx.netlist.nets.size(); ++n) {
    const SupplySource& s = ctx.power.supply[n];
    if (s.kind != SupplySource::Kind::connector) continue;
    const std::size_t part = s.a;
    if (ctx.is_usb_part(part) || ctx.power.ground[n]) continue;
    const std::size_t one[] = {n};
    const std::set<std::size_t> reached = ctx.connected_rails(one);
    if (std::none_of(reached.begin(), reached.end(),
                     [&](std::size_t r) { return supply_at_or_beside(ctx, r); }))
      continue;
    if (ctx.feeding_net(n, part)) continue;
    out.push_back(n);
  }
  return out;
}

std::vector<std::size_t> domain_pins(const ErcContext& ctx, std::size_t c,
                                     const std::set<std::size_t>& domain) {
  std::vector<std::size_t> out;
  for (std::size_t p = 0; p < comp(ctx, c).pins().size(); ++p) {
    const auto n = net_of(ctx, c, p);
    if (n && domain.contains(*n)) out.push_back(p);
  }
  return out;
}

bool names_domain_pin(const ExpandedPart& part, const std::vector<std::string>& names,
                      const std::vector<std::size_t>& pins) {
  for (const std::string& name : names) {
    for (std::size_t p : part.pins_named(name)) {
      if (std::find(pins.begin(), pins.end(), p) != pins.end()) return true;
    }
  }
  return false;
}

BriefClaim judge(const Scope& sc, const claims::InputVoltage& c) {
  const ErcContext& ctx = sc.ctx;
  std::string claim = std::string(c.usb ? "USB" : "power") + " input " +
                      (std::fabs(c.max - c.min) < EPS ? si(c.min, Quantity::Voltage)
                                                      : si(c.min, Quantity::Voltage) + "\u2013" +
                                                            si(c.max, Quantity::Voltage));
  std::set<std::size_t> inputs;
  if (c.usb) {
    for (const ErcInterface& r : sc.interfaces()) {
      if (type_id(r) != "usb2" || r.role != "connector") continue;
      if (const auto* pins = r.signal_pins("VBUS")) {
        for (std::size_t p : *pins) {
          if (const auto n = net_of(ctx, r.component, p)) inputs.insert(*n);
        }
      }
    }
    if (inputs.empty()) return result(claim, Verdict::unmet, "the design has no USB port");
  } else {
    const std::vector<std::size_t> all = power_input_nets(ctx);
    if (all.empty())
      return result(claim, Verdict::unmet, "the design has no power input connector");
    for (std::size_t n : all) {
      if (net_voltage_fits(ctx, c.min, c.max, n)) inputs.insert(n);
    }
    if (inputs.empty()) inputs.insert(all.begin(), all.end());
  }
  const std::vector<std::size_t> input_list(inputs.begin(), inputs.end());
  const std::set<std::size_t> domain = ctx.connected_rails(input_list);
  std::vector<std::string> problems, no_rating;
  std::set<std::size_t> covered;
  for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
    if (!considered(ctx, k)) continue;
    const std::vector<std::size_t> pins = domain_pins(ctx, k, domain);
    if (pins.empty()) continue;
    const ExpandedPart& part = comp(ctx, k);
    const kv_library::Part& lp = *lib(ctx, k);
    const std::string label = part_label(ctx, k);
    for (const kv_library::PowerSpec& e : lp.power) {
      if (e.kind != kv_library::PowerKind::input || !names_domain_pin(part, e.pins, pins)) continue;
      covered.insert(k);
      if (e.voltage.max && c.max - EPS > *e.voltage.max) {
        problems.push_back(label + " takes at most " + si(*e.voltage.max, Quantity::Voltage));
      } else if (e.voltage.min && c.min + EPS < *e.voltage.min) {
        problems.push_back(label + " needs at least " + si(*e.voltage.min, Quantity::Voltage));
      }
    }
    for (const kv_library::PowerSpec& e : lp.power) {
      if (e.kind != kv_library::PowerKind::output || !e.dropout ||
          e.regulator != kv_library::Regulation::linear || !names_domain_pin(part, e.source, pins))
        continue;
      const auto out = range_value(e.voltage);
      if (!out) continue;
      if (*out + *e.dropout - EPS > c.min) {
        problems.push_back(label + " drops out below " + si(*out + *e.dropout, Quantity::Voltage) +
                           " (" + si(*out, Quantity::Voltage) + " out, " +
                           si(*e.dropout, Quantity::Voltage) + " dropout)");
      }
    }
    const VoltageResolver resolve = assumed_voltage_resolver(ctx, k, domain, c.max);
    for (std::size_t p : pins) {
      const auto limit = pin_absolute_max(lp, part.pins()[p].number, resolve);
      if (limit && *limit > 0 && *limit < c.max - EPS) {
        covered.insert(k);
        problems.push_back(label + " " + part.pins()[p].name + " takes at most " +
                           si(*limit, Quantity::Voltage));
        break;
      }
    }
    const bool fuse =
        kv_model::ValueKind::from_name(part.part).value() == kv_model::ValueKind::Fuse;
    const bool capacitor = part.parsed && part.parsed->quantity == Quantity::Capacitance;
    if (part.pins().size() == 2 && (fuse || capacitor || lp.reference == "F")) {
      covered.insert(k);
      if (const auto rating = ctx.part_rating(k, Quantity::Voltage)) {
        if (rating->second < c.max - EPS)
          problems.push_back(label + " is rated " + si(rating->second, Quantity::Voltage));
      } else {
        no_rating.push_back(label);
      }
    }
    if (const auto standoff = ctx.is_rated_tvs(k)) {
      covered.insert(k);
      if (*standoff < c.max - EPS) {
        problems.push_back("TVS " + label + " stands off only " + si(*standoff, Quantity::Voltage) +
                           " and would conduct");
      }
    }
    if (lp.category == Category::connector && lp.ratings && lp.ratings->voltage) {
      covered.insert(k);
      if (*lp.ratings->voltage < c.max - EPS)
        problems.push_back(label + " is rated " + si(*lp.ratings->voltage, Quantity::Voltage));
    }
  }
  std::vector<std::size_t> covered_list(covered.begin(), covered.end());
  std::vector<std::string> names = paths(ctx, covered_list);
  if (!problems.empty()) {
    std::sort(problems.begin(), problems.end());
    problems.erase(std::unique(problems.begin(), problems.end()), problems.end());
    return result(claim, Verdict::unmet, join_and(problems, 4), names);
  }
  if (!covered.empty() && no_rating.empty()) {
    const std::size_t n = covered.size();
    return result(
        claim, Verdict::met,
        std::to_string(n) + " part" + s_if(n != 1) + " on the input take" + s_if(n == 1) + " it",
        names);
  }
  if (!covered.empty()) {
    return result(
        claim, Verdict::unknown,
        join_and(no_rating, 3) + " state" + s_if(no_rating.size() == 1) + " no voltage rating",
        names);
  }
  return result(claim, Verdict::unknown, "nothing on the input states a voltage range", names);
}

BriefClaim judge(const Scope& sc, const claims::PowerSource& c) {
  const ErcContext& ctx = sc.ctx;
  static const char* texts[] = {"power from USB-C", "power from micro-USB", "power from USB",
                                "power from a battery"};
  std::string claim = texts[static_cast<int>(c.source)];
  std::vector<std::size_t> candidates;
  for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
    if (!considered(ctx, k)) continue;
    const bool connector = lib(ctx, k)->category == Category::connector;
    bool take = false;
    switch (c.source) {
      case PowerSourceKind::usb_c:
        take = connector && has_cc1_and_vbus(ctx, k);
        break;
      case PowerSourceKind::micro_usb:
        take = connector && has_vbus_without_cc1(ctx, k);
        break;
      case PowerSourceKind::usb:
        take = connector && !comp(ctx, k).pins_named("VBUS").empty();
        break;
      case PowerSourceKind::battery:
        take = is_battery_source(ctx, k);
        break;
    }
    if (take) candidates.push_back(k);
  }
  const std::vector<std::size_t> kept = ctx.powered_components(candidates);
  if (kept.empty()) return result(claim, Verdict::unmet, "the design has no such power input");
  return result(claim, Verdict::met, join_and(labels(ctx, kept), 3) + " brings it in",
                paths(ctx, kept));
}

std::vector<std::size_t> load_nets(
    const Scope& sc, const claims::LoadCurrent& c,
    std::vector<std::pair<std::size_t, std::optional<double>>>& drivers) {
  const ErcContext& ctx = sc.ctx;
  std::set<std::size_t> nets;
  auto add_pins = [&](std::size_t k, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
      for (std::size_t p : comp(ctx, k).pins_named(name)) {
        if (const auto n = net_of(ctx, k, p); n && is_powered(ctx, *n)) nets.insert(*n);
      }
    }
  };
  switch (c.load.type) {
    case LoadKind::rail:
      for (std::size_t n = 0; n < ctx.netlist.nets.size(); ++n) {
        if (rail_near_voltage(ctx, c.load.volts, n)) nets.insert(n);
      }
      break;
    case LoadKind::motor:
      for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
        if (!considered(ctx, k)) continue;
        const kv_library::Part& lp = *lib(ctx, k);
        bool driver = ascii_lower(lp.description).find("motor driver") != std::string::npos;
        for (const std::string& kw : lp.keywords) {
          if (ascii_lower(kw).find("motor") != std::string::npos) driver = true;
        }
        if (!driver) continue;
        drivers.emplace_back(k, lp.ratings ? lp.ratings->current : std::nullopt);
        add_pins(k, {"VM", "VM1"});
      }
      break;
    case LoadKind::led_strip:
      for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
        if (of_category(ctx, k, Category::led)) add_pins(k, {"VDD", "VCC"});
      }
      if (nets.empty()) {
        for (std::size_t k : sc.off_board()) {
          for (std::size_t p = 0; p < comp(ctx, k).pins().size(); ++p) {
            if (const auto n = net_of(ctx, k, p); n && is_powered(ctx, *n)) nets.insert(*n);
          }
        }
      }
      break;
  }
  return {nets.begin(), nets.end()};
}

BriefClaim judge(const Scope& sc, const claims::LoadCurrent& c) {
  const ErcContext& ctx = sc.ctx;
  const std::string amps = si(c.amps, Quantity::Current);
  std::string claim =
      c.load.type == LoadKind::rail
          ? amps + " on " + si(c.load.volts, Quantity::Voltage)
          : amps + (c.load.type == LoadKind::motor ? " for the motors" : " for the LEDs");
  std::vector<std::pair<std::size_t, std::optional<double>>> drivers;
  const std::vector<std::size_t> nets = load_nets(sc, c, drivers);
  if (nets.empty()) return result(claim, Verdict::unknown, "no rail of the design feeds it");
  std::vector<std::string> problems, needs, fine, no_rating;
  for (const auto& [k, rating] : drivers) {
    if (!rating) {
      no_rating.push_back(part_label(ctx, k));
    } else if (*rating < c.amps - EPS) {
      problems.push_back(part_label(ctx, k) + " is rated " + si(*rating, Quantity::Current));
    } else {
      fine.push_back(part_label(ctx, k));
    }
  }
  std::set<std::string> sources;
  for (std::size_t n : nets) {
    const auto offer = supply_current(ctx, n);
    if (!offer) {
      no_rating.push_back(quoted(net_name(ctx, n)) + "'s supply");
      continue;
    }
    if (!sources.insert(offer->label).second) continue;
    if (c.amps <= offer->lowest + EPS) {
      fine.push_back(offer->label + " supplies " + si(offer->lowest, Quantity::Current));
    } else if (c.amps <= offer->highest + EPS) {
      needs.push_back(offer->label + " needs a source that offers " + amps);
    } else {
      problems.push_back(offer->label + " supplies at most " +
                         si(offer->highest, Quantity::Current) + " on " + quoted(net_name(ctx, n)));
    }
  }
  std::vector<std::size_t> driver_parts;
  for (const auto& d : drivers) driver_parts.push_back(d.first);
  std::vector<std::string> names = paths(ctx, driver_parts);
  if (!problems.empty()) return result(claim, Verdict::unmet, join_and(problems, 4), names);
  if (!needs.empty()) return result(claim, Verdict::unknown, join_and(needs, 3), names);
  if (no_rating.empty()) return result(claim, Verdict::met, join_and(fine, 4), names);
  return result(
      claim, Verdict::unknown,
      join_and(no_rating, 3) + " state" + s_if(no_rating.size() == 1) + " no current rating",
      names);
}

BriefClaim judge(const Scope& sc, const claims::OperatingTemperature& c) {
  const ErcContext& ctx = sc.ctx;
  std::string claim =
      "operating " + plain_number(c.min) + " to " + plain_number(c.max) + " \u00b0C";
  std::vector<std::size_t> parts;
  std::vector<std::string> out_of_range, no_range;
  std::size_t stating = 0;
  for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
    if (!considered(ctx, k)) continue;
    const kv_library::Part& lp = *lib(ctx, k);
    if (lp.value || lp.category == Category::mechanical) continue;
    parts.push_back(k);
    if (!lp.temperature) {
      no_range.push_back(part_label(ctx, k));
      continue;
    }
    ++stating;
    const double lo = lp.temperature->min.value_or(-std::numeric_limits<double>::infinity());
    const double hi = lp.temperature->max.value_or(std::numeric_limits<double>::infinity());
    if (lo > c.min + EPS || hi < c.max - EPS) {
      out_of_range.push_back(part_label(ctx, k) + " runs " + plain_number(lo) + " to " +
                             plain_number(hi) + " \u00b0C");
    }
  }
  std::vector<std::string> names = paths(ctx, parts);
  if (!out_of_range.empty()) return result(claim, Verdict::unmet, join_and(out_of_range, 4), names);
  if (!no_range.empty()) {
    return result(claim, Verdict::unknown,
                  std::to_string(stating) + " part" + s_if(stating != 1) + " cover" +
                      s_if(stating == 1) + " it, but " + join_and(no_range, 4) + " state" +
                      s_if(no_range.size() == 1) + " no operating range",
                  names);
  }
  if (stating > 0) {
    return result(claim, Verdict::met,
                  "all " + std::to_string(stating) + " parts that state a range cover it", names);
  }
  return result(claim, Verdict::unknown, "no part states an operating range", names);
}

BriefClaim judge(const Scope& sc, const claims::PartMention& c) {
  const ErcContext& ctx = sc.ctx;
  const std::string word = ascii_lower(c.name);
  std::vector<std::size_t> matches;
  for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
    if (considered(ctx, k) && component_matches_name(ctx, k, word)) matches.push_back(k);
  }
  if (!matches.empty()) {
    return result(c.name, Verdict::met, join_and(labels(ctx, matches), 3), paths(ctx, matches));
  }
  if (c.off_board) {
    const std::vector<std::size_t>& connectors = sc.off_board();
    if (!connectors.empty()) {
      std::vector<std::string> descriptions;
      for (std::size_t k : connectors) descriptions.push_back(connector_description(ctx, k));
      return result(c.name, Verdict::met, "off the board, through " + join_and(descriptions, 2),
                    paths(ctx, connectors));
    }
    return result(c.name, Verdict::unmet,
                  "the design has no " + c.name +
                      ", nor a connector that brings out a signal and a supply for it");
  }
  return result(c.name, Verdict::unmet, "the design has no " + c.name);
}

struct LineRow {
  std::string_view type, a, b;
};
std::optional<LineRow> bus_lines(BusKind bus) {
  switch (bus) {
    case BusKind::can:
    case BusKind::can_fd:
      return LineRow{"can-bus", "CANH", "CANL"};
    case BusKind::rs485:
      return LineRow{"rs485", "A", "B"};
    case BusKind::usb:
      return LineRow{"usb2", "DP", "DM"};
    default:
      break;
  }
  return std::nullopt;
}

std::set<std::size_t> line_nets(const Scope& sc, const LineRow& row) {
  const ErcContext& ctx = sc.ctx;
  std::set<std::size_t> nets;
  for (const ErcInterface& r : sc.interfaces()) {
    if (type_id(r) != row.type) continue;
    for (std::string_view s : {row.a, row.b}) {
      if (const auto* pins = r.signal_pins(s)) {
        for (std::size_t p : *pins) {
          if (const auto n = net_of(ctx, r.component, p)) nets.insert(*n);
        }
      }
    }
  }
  return nets;
}

bool net_at_connector(const ErcContext& ctx, std::size_t net) {
  for (const auto& [k, p] : ctx.netlist.nets[net].members) {
    if (of_category(ctx, k, Category::connector)) return true;
  }
  return false;
}

BriefClaim judge(const Scope& sc, const claims::BusEsd& c) {
  const ErcContext& ctx = sc.ctx;
  const std::string bus(bus_name(c.bus));
  std::string claim = "ESD protection on " + bus;
  const auto row = bus_lines(c.bus);
  const std::set<std::size_t> lines = row ? line_nets(sc, *row) : std::set<std::size_t>{};
  if (lines.empty()) return result(claim, Verdict::unmet, "the design has no " + bus + " lines");
  std::vector<std::size_t> leaving;
  for (std::size_t n : lines) {
    if (net_at_connector(ctx, n)) leaving.push_back(n);
  }
  if (leaving.empty()) return result(claim, Verdict::met, "no line leaves the board");
  std::vector<std::string> unprotected;
  for (std::size_t n : leaving) {
    if (net_lacks_protection(ctx, n)) unprotected.push_back(quoted(net_name(ctx, n)));
  }
  if (!unprotected.empty()) {
    return result(claim, Verdict::unmet,
                  join_and(unprotected, 4) + " reach" + (unprotected.size() == 1 ? "es" : "") +
                      " a connector unprotected");
  }
  std::vector<std::string> devices;
  for (std::size_t n : leaving) {
    for (const auto& [k, p] : ctx.netlist.nets[n].members) {
      if (!considered(ctx, k)) continue;
      const std::string name = quoted(comp(ctx, k).path);
      if (std::any_of(devices.begin(), devices.end(),
                      [&](const std::string& d) { return d.find(name) != std::string::npos; }))
        continue;
      for (const TvsProfile& t : ctx.tvs_profiles(k)) {
        if (std::find(t.pins.begin(), t.pins.end(), p) == t.pins.end()) continue;
        std::string clamp;
        if (t.clamp) {
          const bool short_pulse = t.clamp->pulse == kv_library::Pulse::us_8_20;
          clamp = ", clamping at " + si(t.clamp->volts, Quantity::Voltage) + " at " +
                  si(t.clamp->amps, Quantity::Current) + " (" +
                  (short_pulse ? "8/20 \u00b5s" : "10/1000 \u00b5s") + ")";
        }
        devices.push_back(name + " (" + lib(ctx, k)->name + ", " +
                          si(t.standoff, Quantity::Voltage) + " stand-off" + clamp + ")");
        break;
      }
    }
  }
  std::vector<std::string> names;
  for (std::size_t n : leaving) names.push_back(quoted(net_name(ctx, n)));
  std::string reason = join_and(names, 4) + " have protection at the connector";
  if (!devices.empty()) reason += ": " + join_and(devices, 2);
  return result(claim, Verdict::met, reason);
}

BriefClaim judge(const Scope& sc, const claims::BusTermination& c) {
  const ErcContext& ctx = sc.ctx;
  const std::string bus(bus_name(c.bus));
  std::string claim = "a " + bus + " terminator" + (c.switchable ? " on a jumper" : "");
  const LineRow row =
      c.bus == BusKind::rs485 ? LineRow{"rs485", "A", "B"} : LineRow{"can-bus", "CANH", "CANL"};
  const std::vector<ErcInterface>& records = sc.interfaces();
  const auto nets = interface_signal_nets(ctx, records, row.type, row.a, row.b);
  if (!nets) return result(claim, Verdict::unmet, "the design has no " + bus + " lines");
  const auto [a, b] = *nets;
  const std::vector<Terminator> terms = find_terminators(ctx, a, b);
  if (terms.empty()) {
    return result(
        claim, Verdict::unmet,
        "nothing terminates " + quoted(net_name(ctx, a)) + "/" + quoted(net_name(ctx, b)));
  }
  const Terminator* jumpered = nullptr;
  for (const Terminator& t : terms) {
    for (std::size_t k : t.parts) {
      if (const auto* l = lib(ctx, k); l && l->reference == "JP") jumpered = &t;
    }
    if (jumpered) break;
  }
  const Terminator* chosen = &terms.front();
  if (c.switchable) {
    if (!jumpered) {
      return result(claim, Verdict::unmet, "its terminator has no jumper to take it out");
    }
    chosen = jumpered;
  }
  std::vector<std::string> names = paths(ctx, chosen->parts);
  return result(claim, Verdict::met,
                join_and_quoted(names, 3) + " (" + si(chosen->ohms, Quantity::Resistance) +
                    ") between " + quoted(net_name(ctx, a)) + " and " + quoted(net_name(ctx, b)),
                names);
}

BriefClaim judge(const Scope& sc, const claims::LedColour& c) {
  const ErcContext& ctx = sc.ctx;
  std::string claim = "a " + std::string(c.colour) + " LED";
  std::vector<std::size_t> leds;
  for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
    if (of_category(ctx, k, Category::led)) leds.push_back(k);
  }
  if (leds.empty()) return result(claim, Verdict::unmet, "the design has no LED");
  std::vector<std::size_t> matches;
  std::vector<std::string> uncoloured, notes;
  for (std::size_t k : leds) {
    const auto colours = led_colours(ctx, k);
    if (!colours) {
      uncoloured.push_back(quoted(comp(ctx, k).path));
      continue;
    }
    if (std::find(colours->begin(), colours->end(), c.colour) != colours->end())
      matches.push_back(k);
    std::string words;
    for (std::string_view w : *colours) words += (words.empty() ? "" : " or ") + std::string(w);
    notes.push_back(quoted(comp(ctx, k).path) + " is " + words);
  }
  if (!matches.empty()) {
    return result(claim, Verdict::met, join_and(labels(ctx, matches), 3), paths(ctx, matches));
  }
  if (!uncoloured.empty()) {
    return result(claim, Verdict::unknown,
                  join_and(uncoloured, 3) +
                      (uncoloured.size() == 1 ? " doesn't state" : " don't state") + " a colour");
  }
  return result(claim, Verdict::unmet,
                "no LED is " + std::string(c.colour) + ": " + join_and(notes, 3));
}

BriefClaim judge(const Scope& sc, const claims::Connector& c) {
  const ErcContext& ctx = sc.ctx;
  std::string claim = "a ";
  if (c.pins) claim += std::to_string(*c.pins) + "-pin ";
  if (c.pitch_mm) claim += kv_model::plain_decimal(*c.pitch_mm) + " mm ";
  claim += c.kind.label();
  if (c.bus != BusKind::none) claim += " for " + std::string(bus_name(c.bus));
  const auto row = bus_lines(c.bus);
  const std::set<std::size_t> lines = row ? line_nets(sc, *row) : std::set<std::size_t>{};
  std::vector<std::size_t> connectors, candidates;
  for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
    if (!of_category(ctx, k, Category::connector)) continue;
    connectors.push_back(k);
    if (connector_carries(ctx, lines, k) && c.kind.matches_keywords(lib(ctx, k)->keywords))
      candidates.push_back(k);
  }
  if (!candidates.empty()) {
    std::vector<std::string> no_pitch;
    for (std::size_t k : candidates) {
      const bool pins_ok = !c.pins || connector_pin_count(ctx, k) == *c.pins;
      const auto pitch = connector_pitch(ctx, k);
      const bool pitch_ok = !c.pitch_mm || (pitch && std::fabs(*pitch - *c.pitch_mm) <= 0.1);
      if (pins_ok && pitch_ok) {
        const std::size_t one[] = {k};
        return result(claim, Verdict::met, connector_description(ctx, k), paths(ctx, one));
      }
      if (pins_ok && c.pitch_mm && !pitch) no_pitch.push_back(quoted(comp(ctx, k).path));
    }
    if (!no_pitch.empty()) {
      return result(claim, Verdict::unknown,
                    join_and(no_pitch, 3) + "'s part doesn't state its pitch");
    }
    std::vector<std::string> descriptions;
    for (std::size_t k : candidates) descriptions.push_back(connector_description(ctx, k));
    return result(claim, Verdict::unmet, "the design's is " + join_and(descriptions, 3));
  }
  if (row && !lines.empty()) {
    std::vector<std::string> descriptions;
    for (std::size_t k : connectors) {
      if (connector_carries(ctx, lines, k)) descriptions.push_back(connector_description(ctx, k));
    }
    const std::string bus(bus_name(c.bus));
    if (!descriptions.empty()) {
      return result(claim, Verdict::unmet,
                    "the " + bus + " lines leave on " + join_and(descriptions, 3));
    }
    return result(claim, Verdict::unmet, "no connector carries the " + bus + " lines");
  }
  return result(claim, Verdict::unmet, "the design has no " + c.kind.label());
}

std::string pin_key(std::string_view name) {
  std::string out;
  for (char ch : name) {
    if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) out += ch;
  }
  return ascii_upper(out);
}

bool answers_role(const ErcContext& ctx, PinRoleKind role, std::size_t k, std::size_t p) {
  if (!considered(ctx, k)) return false;
  const kv_library::Part& lp = *lib(ctx, k);
  if (role == PinRoleKind::led) return lp.category == Category::led;
  if (role == PinRoleKind::button) return lp.category == Category::switch_;
  const std::string key = pin_key(comp(ctx, k).pins()[p].name);
  auto in = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), key) != names.end();
  };
  switch (role) {
    case PinRoleKind::standby:
      return in({"STB", "STBY", "S", "SILENT", "RS", "STANDBY"});
    case PinRoleKind::enable:
      return in({"EN", "ENA", "ENABLE", "CE", "SHDN", "NSHDN", "NSLEEP", "SLEEP"});
    case PinRoleKind::reset:
      return in({"RST", "NRST", "RESET", "NRESET", "MR", "XSHUT"});
    case PinRoleKind::interrupt:
      return in({"INT", "NINT", "INTB", "IRQ", "NIRQ", "ALERT", "ALRT", "DRDY"});
    default:
      break;
  }
  return false;
}

bool is_link_resistor(const ExpandedPart& part) {
  if (kv_model::ValueKind::from_name(part.part).value() == kv_model::ValueKind::Resistor)
    return true;
  return part.parsed && part.parsed->quantity == Quantity::Resistance && part.library_part &&
         part.library_part->part.category == Category::passive && part.pins().size() == 2;
}

BriefClaim judge(const Scope& sc, const claims::PinRole& c) {
  const ErcContext& ctx = sc.ctx;
  static const char* role_names[] = {"LED", "button", "standby", "enable", "reset", "interrupt"};
  const std::string role = role_names[static_cast<int>(c.role)];
  std::string claim = role + " on " + c.pin;
  const auto candidates = mcu_pins_named(ctx, c.pin);
  if (candidates.empty()) {
    return result(claim, Verdict::unknown, "no microcontroller here has a pin named " + c.pin);
  }
  std::vector<std::string> failures;
  for (const auto& [k, p] : candidates) {
    const std::string ref = quoted(comp(ctx, k).pin_ref(p));
    const auto net = net_of(ctx, k, p);
    if (!net) {
      failures.push_back(ref + " isn't connected");
      continue;
    }
    std::vector<std::size_t> searched = {*net};
    const bool small_only = c.role != PinRoleKind::led && c.role != PinRoleKind::button;
    for (const TwoPinLink& l : ctx.two_pin_links(*net)) {
      if (!l.other) continue;
      const ExpandedPart& part = comp(ctx, l.part);
      if (!is_link_resistor(part)) continue;
      if (ctx.power.ground[*l.other]) continue;
      if (ctx.power.voltage[*l.other] && *ctx.power.voltage[*l.other] > 0 &&
          ctx.power.supply[*l.other].present())
        continue;
      if (small_only && !(part.parsed && part.parsed->quantity == Quantity::Resistance &&
                          part.parsed->value <= 1000))
        continue;
      searched.push_back(*l.other);
    }
    for (std::size_t n : searched) {
      for (const auto& [mk, mp] : ctx.netlist.nets[n].members) {
        if (mk == k) continue;
        if (answers_role(ctx, c.role, mk, mp)) {
          const std::size_t one[] = {mk};
          return result(claim, Verdict::met, ref + " drives " + quoted(comp(ctx, mk).pin_ref(mp)),
                        paths(ctx, one));
        }
      }
    }
    failures.push_back(ref + " is on " + quoted(net_name(ctx, *net)) + ", with no " + role +
                       " there");
  }
  return result(claim, Verdict::unmet, join_and(failures, 2));
}

std::string_view mcu_side_type(BusKind bus) {
  switch (bus) {
    case BusKind::can:
    case BusKind::can_fd:
      return "can-logic";
    case BusKind::rs485:
    case BusKind::uart:
      return "uart";
    case BusKind::spi:
      return "spi";
    case BusKind::i2c:
      return "i2c";
    case BusKind::usb:
      return "usb2";
    case BusKind::none:
      break;
  }
  return "";
}

bool net_has_other_part(const ErcContext& ctx, std::size_t net, std::size_t self) {
  for (const auto& [k, p] : ctx.netlist.nets[net].members) {
    if (k != self && considered(ctx, k)) return true;
  }
  return false;
}

BriefClaim judge(const Scope& sc, const claims::BusPins& c) {
  const ErcContext& ctx = sc.ctx;
  const std::string bus(bus_name(c.bus));
  std::vector<std::string> items;
  for (const BusPin& p : c.pins) items.push_back(p.signal ? p.pin + " (" + *p.signal + ")" : p.pin);
  std::string claim = bus + " on " + join_and(items, 8);
  const std::string_view type = mcu_side_type(c.bus);
  const std::vector<ErcInterface>& records = sc.interfaces();
  std::vector<std::string> proofs, failures, unknowns;
  std::set<std::size_t> seen;
  std::set<std::string> references;
  for (const BusPin& bp : c.pins) {
    const auto candidates = mcu_pins_named(ctx, bp.pin);
    if (candidates.empty()) {
      unknowns.push_back("no microcontroller here has a pin named " + bp.pin);
      continue;
    }
    std::vector<std::string> pin_failures;
    bool proved = false;
    for (const auto& [k, p] : candidates) {
      seen.insert(k);
      const std::string ref = quoted(comp(ctx, k).pin_ref(p));
      const auto net = net_of(ctx, k, p);
      if (!net || !net_has_other_part(ctx, *net, k)) {
        pin_failures.push_back(ref + " isn't connected");
        continue;
      }
      std::optional<std::string> signal, reference;
      const kv_library::InterfaceType* itype = nullptr;
      for (const ErcInterface& r : records) {
        if (r.component != k || type_id(r) != type) continue;
        for (const auto& [name, pins] : r.signals) {
          if (std::find(pins.begin(), pins.end(), p) != pins.end()) {
            signal = name;
            reference = reference_of(ctx, r);
            itype = r.type;
            break;
          }
        }
        if (signal) break;
      }
      const std::vector<std::size_t> reach = series_resistor_nets(ctx, *net);
      if (!signal) {
        for (const ErcInterface& r : records) {
          if (r.component == k || type_id(r) != type) continue;
          for (const auto& [name, pins] : r.signals) {
            const bool on = std::any_of(pins.begin(), pins.end(), [&](std::size_t q) {
              const auto n = net_of(ctx, r.component, q);
              return n && std::find(reach.begin(), reach.end(), *n) != reach.end();
            });
            if (!on) continue;
            const kv_library::SignalDef* def = r.type ? r.type->signal(name) : nullptr;
            signal = def && def->pairs_with ? *def->pairs_with : name;
            itype = r.type;
            break;
          }
          if (signal) break;
        }
      }
      if (!signal) {
        std::optional<std::size_t> connector;
        for (std::size_t n : reach) {
          for (const auto& [mk, mp] : ctx.netlist.nets[n].members) {
            if (of_category(ctx, mk, Category::connector)) {
              connector = mk;
              break;
            }
          }
          if (connector) break;
        }
        if (connector) {
          proofs.push_back(ref + " goes to " + quoted(comp(ctx, *connector).path));
          proved = true;
          break;
        }
        pin_failures.push_back(ref + " is on " + quoted(net_name(ctx, *net)) +
                               ", which carries no " + bus);
        continue;
      }
      const kv_library::SignalDef* def = itype ? itype->signal(*signal) : nullptr;
      const std::string shown = def && def->label ? *def->label : *signal;
      const auto canonical =
          bp.signal && itype ? canonical_brief_signal(*itype, *bp.signal) : std::nullopt;
      if (!bp.signal || !canonical) {
        proofs.push_back(ref + " is " + shown);
      } else if (*canonical == *signal) {
        proofs.push_back(ref + " is " + *bp.signal);
      } else {
        pin_failures.push_back(ref + " is " + shown + ", not " + *bp.signal);
        continue;
      }
      if (reference) references.insert(*reference);
      proved = true;
      break;
    }
    if (!proved) failures.insert(failures.end(), pin_failures.begin(), pin_failures.end());
  }
  if (!failures.empty()) {
    std::string reason = join_and(failures, 3);
    for (std::size_t k : seen) {
      std::vector<std::string> wired;
      for (const ErcInterface& r : records) {
        if (r.component != k || type_id(r) != type) continue;
        for (const auto& [name, pins] : r.signals) {
          for (std::size_t q : pins) {
            if (net_of(ctx, k, q)) wired.push_back(comp(ctx, k).pins()[q].name + " (" + name + ")");
          }
        }
        if (!wired.empty()) break;
      }
      if (!wired.empty()) {
        reason += "; the design has " + bus + " on " + join_and(wired, 6);
        break;
      }
    }
    return result(claim, Verdict::unmet, reason);
  }
  if (!unknowns.empty()) return result(claim, Verdict::unknown, join_and(unknowns, 2));
  std::string reason = join_and(proofs, 4);
  if (!references.empty()) {
    const std::vector<std::string> refs(references.begin(), references.end());
    reason += " (" + join_and_quoted(refs, 2) + ")";
  }
  const std::vector<std::size_t> seen_list(seen.begin(), seen.end());
  return result(claim, Verdict::met, reason, paths(ctx, seen_list));
}

std::string hex_address(unsigned a) {
  static const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[(a >> 4) & 15] + digits[a & 15];
}

bool owner_named(const ErcContext& ctx, const ErcInterface& r, std::string_view lower_name) {
  return component_matches_name(ctx, r.component, lower_name);
}

BriefClaim judge(const Scope& sc, const claims::I2cAddress& c) {
  const ErcContext& ctx = sc.ctx;
  std::string claim = c.part + " at " + hex_address(c.address);
  const std::string word = ascii_lower(c.part);
  std::vector<std::string> unknown_texts, unmet_texts;
  bool any = false;
  for (const ErcInterface& r : sc.interfaces()) {
    if (type_id(r) != "i2c" || r.role != "target" || !owner_named(ctx, r, word)) continue;
    any = true;
    const std::string name = quoted(comp(ctx, r.component).path);
    const I2cAddress a = interface_i2c_address(ctx, r);
    std::vector<std::string> listed;
    for (std::uint8_t x : a.addresses) listed.push_back(hex_address(x));
    const bool holds =
        std::find(a.addresses.begin(), a.addresses.end(), c.address) != a.addresses.end();
    if (a.kind == I2cAddress::Kind::unknown) {
      unknown_texts.push_back(lib_interface(ctx, r).address
                                  ? name + "'s address pins aren't tied to set its address"
                                  : "the library gives no address for " + name);
    } else if (a.kind == I2cAddress::Kind::known && holds) {
      const std::size_t one[] = {r.component};
      return result(claim, Verdict::met, name + " answers at " + hex_address(c.address),
                    paths(ctx, one));
    } else if (a.kind == I2cAddress::Kind::variant && holds) {
      unknown_texts.push_back(name + " answers at " + join_and(listed, 4) + " by its variant");
    } else {
      unmet_texts.push_back(name + " answers at " + join_and(listed, 4));
    }
  }
  if (!any) return result(claim, Verdict::unknown, "no I\u00b2C target here is a " + c.part);
  if (!unknown_texts.empty()) return result(claim, Verdict::unknown, join_and(unknown_texts, 2));
  return result(claim, Verdict::unmet, join_and(unmet_texts, 2));
}

bool is_bus_instance(const kv_library::PartInterface& i) {
  auto numbered = [](std::string_view s) {
    return !s.empty() && ((s.back() >= '0' && s.back() <= '9') || s == "TWAI" || s == "FSPI" ||
                          s == "HSPI" || s == "VSPI");
  };
  return numbered(i.id) || (i.peripheral && numbered(*i.peripheral));
}

std::set<std::size_t> interface_nets(const ErcContext& ctx, const ErcInterface& r) {
  std::set<std::size_t> nets;
  for (const auto& [name, pins] : r.signals) {
    for (std::size_t p : pins) {
      if (const auto n = net_of(ctx, r.component, p)) nets.insert(*n);
    }
  }
  return nets;
}

bool shares_net(const std::set<std::size_t>& a, const std::set<std::size_t>& b) {
  return std::any_of(a.begin(), a.end(), [&](std::size_t n) { return b.contains(n); });
}

BriefClaim judge(const Scope& sc, const claims::PartOnBus& c) {
  const ErcContext& ctx = sc.ctx;
  std::string claim = c.part + " on " + c.bus_words;
  const std::string_view type = mcu_side_type(c.bus);
  const std::vector<ErcInterface>& records = sc.interfaces();
  std::vector<const ErcInterface*> instances, named;
  std::set<std::size_t> named_owners;
  for (const ErcInterface& r : records) {
    if (type_id(r) != type || !is_bus_instance(lib_interface(ctx, r))) continue;
    instances.push_back(&r);
    const auto& li = lib_interface(ctx, r);
    if (li.id == c.bus_words || (li.peripheral && *li.peripheral == c.bus_words)) {
      named.push_back(&r);
      named_owners.insert(r.component);
    }
  }
  if (named.empty()) return result(claim, Verdict::unknown, "no part here has " + c.bus_words);
  const std::string word = ascii_lower(c.part);
  std::vector<const ErcInterface*> peripherals;
  for (const ErcInterface& r : records) {
    if (type_id(r) == type && !named_owners.contains(r.component) && owner_named(ctx, r, word))
      peripherals.push_back(&r);
  }
  const std::string bus(bus_name(c.bus));
  if (peripherals.empty()) {
    return result(claim, Verdict::unknown, "no " + c.part + " here has " + bus);
  }
  std::vector<std::set<std::size_t>> reach;
  for (const ErcInterface* p : peripherals) {
    std::set<std::size_t> nets = interface_nets(ctx, *p);
    const std::set<std::size_t> direct = nets;
    for (std::size_t n : direct) {
      for (std::size_t t : translated_nets(ctx, n)) nets.insert(t);
    }
    reach.push_back(std::move(nets));
  }
  // Only the met verdict names the peripheral's part.
  auto on = [&](const ErcInterface& p, const ErcInterface& inst, Verdict v) {
    const std::size_t one[] = {p.component};
    return result(claim, v,
                  quoted(comp(ctx, p.component).path) + " is on " + quoted(reference_of(ctx, inst)),
                  v == Verdict::met ? paths(ctx, one) : std::vector<std::string>{});
  };
  for (std::size_t i = 0; i < peripherals.size(); ++i) {
    for (const ErcInterface* inst : named) {
      if (shares_net(interface_nets(ctx, *inst), reach[i])) {
        return on(*peripherals[i], *inst, Verdict::met);
      }
    }
  }
  for (std::size_t i = 0; i < peripherals.size(); ++i) {
    for (const ErcInterface* inst : instances) {
      if (inst->component == peripherals[i]->component) continue;
      if (shares_net(interface_nets(ctx, *inst), reach[i])) {
        return on(*peripherals[i], *inst, Verdict::unmet);
      }
    }
  }
  return result(claim, Verdict::unknown,
                quoted(comp(ctx, peripherals.front()->component).path) + "'s " + bus +
                    " lines reach no peripheral's pins");
}

std::string claim_reasons(const std::vector<BriefClaim>& claims, Verdict verdict) {
  std::string out;
  for (const BriefClaim& c : claims) {
    if (c.verdict != verdict) continue;
    if (!out.empty()) out += "; ";
    out += c.claim + ": " + c.reason;
  }
  return out;
}

}  // namespace

// ---- shared words and queries ----

std::string bit_rate_text(double r) {
  double n = r;
  std::string_view unit = "bit/s";
  if (r >= 1000000) {
    n = r / 1000000;
    unit = "Mbit/s";
  } else if (r >= 1000) {
    n = r / 1000;
    unit = "kbit/s";
  }
  n = std::round(n * 1000) / 1000;
  return kv_model::plain_decimal(n) + " " + std::string(unit);
}

std::string part_label(const ErcContext& ctx, std::size_t c) {
  const ExpandedPart& part = comp(ctx, c);
  if (!part.library_part) return quoted(part.path);
  return quoted(part.path) + " (" + part.library_part->part.name + ")";
}

SupplyCurrent usb_port_supply(const ErcContext& ctx, std::size_t c) {
  const bool cc1 = !comp(ctx, c).pins_named("CC1").empty();
  const std::string label = part_label(ctx, c);
  if (cc1) return {label + "'s USB port (500 mA, up to 3 A from a USB-C charger)", 0.5, 3.0};
  return {label + "'s USB port (500 mA)", 0.5, 0.5};
}

std::size_t connector_pin_count(const ErcContext& ctx, std::size_t c) {
  std::size_t count = 0;
  for (const kv_library::Pin& p : comp(ctx, c).pins()) {
    const std::string n = ascii_upper(p.number);
    if (n.size() >= 2 && (n.starts_with("MP") || n.starts_with("SH") || n.starts_with("MH")))
      continue;
    ++count;
  }
  return count;
}

std::optional<double> connector_pitch(const ErcContext& ctx, std::size_t c) {
  const kv_library::Part* l = lib(ctx, c);
  if (!l) return std::nullopt;
  for (const std::string& kw : l->keywords) {
    const std::string k = ascii_lower(kw);
    if (k.size() <= 1) continue;
    const bool mm = std::string_view(k).ends_with("mm");
    const bool in = !mm && std::string_view(k).ends_with("in");
    if (!mm && !in) continue;
    const std::string_view number =
        kv_model::trim_white_space(std::string_view(k).substr(0, k.size() - 2));
    const auto v = read_brief_number(number);
    if (!v) continue;
    return mm ? *v : std::round(*v * 25.4 * 100) / 100;
  }
  return std::nullopt;
}

std::string connector_description(const ErcContext& ctx, std::size_t c) {
  std::string kind;
  if (const kv_library::Part* l = lib(ctx, c)) {
    using K = ConnectorKind;
    const ConnectorKind order[] = {{K::qwiic, {}}, {K::screw_terminal, {}}, {K::dsub, {}},
                                   {K::jst, "ph"}, {K::jst, "gh"},          {K::jst, "sh"},
                                   {K::jst, "xh"}, {K::pin_header, {}},     {K::barrel_jack, {}},
                                   {K::rj45, {}}};
    kind = l->name;
    for (const ConnectorKind& k : order) {
      if (k.matches_keywords(l->keywords)) {
        kind = k.name();
        break;
      }
    }
  }
  std::string out = quoted(comp(ctx, c).path) + ", a " +
                    std::to_string(connector_pin_count(ctx, c)) + "-pin " + kind;
  if (const auto pitch = connector_pitch(ctx, c))
    out += " at " + kv_model::plain_decimal(*pitch) + " mm";
  return out;
}

bool connector_carries(const ErcContext& ctx, const std::set<std::size_t>& lines, std::size_t c) {
  if (lines.empty()) return true;
  for (std::size_t p = 0; p < comp(ctx, c).pins().size(); ++p) {
    if (const auto n = net_of(ctx, c, p); n && lines.contains(*n)) return true;
  }
  return false;
}

bool has_cc1_and_vbus(const ErcContext& ctx, std::size_t c) {
  return !comp(ctx, c).pins_named("CC1").empty() && !comp(ctx, c).pins_named("VBUS").empty();
}

bool has_vbus_without_cc1(const ErcContext& ctx, std::size_t c) {
  return comp(ctx, c).pins_named("CC1").empty() && !comp(ctx, c).pins_named("VBUS").empty();
}

bool is_battery_source(const ErcContext& ctx, std::size_t c) {
  if (!considered(ctx, c)) return false;
  const kv_library::Part& l = *lib(ctx, c);
  if (l.reference == "BT") return true;
  if (l.category != Category::connector) return false;
  for (std::size_t p = 0; p < comp(ctx, c).pins().size(); ++p) {
    const auto n = net_of(ctx, c, p);
    if (n && ascii_upper(net_name(ctx, *n)).find("BAT") != std::string::npos) return true;
  }
  return false;
}

bool is_signal_and_supply_connector(const ErcContext& ctx, std::size_t c,
                                    const std::set<std::size_t>& left_out) {
  if (!of_category(ctx, c, Category::connector) || ctx.is_usb_part(c)) return false;
  std::vector<std::size_t> nets;
  for (std::size_t p = 0; p < comp(ctx, c).pins().size(); ++p) {
    if (const auto n = net_of(ctx, c, p)) nets.push_back(*n);
  }
  if (nets.empty()) return false;
  const bool supply =
      std::any_of(nets.begin(), nets.end(), [&](std::size_t n) { return is_powered(ctx, n); });
  for (std::size_t n : nets) {
    if (ctx.power.ground[n] || is_powered(ctx, n) || left_out.contains(n)) continue;
    for (const auto& [k, p] : ctx.netlist.nets[n].members) {
      if (k != c && considered(ctx, k) && lib(ctx, k)->category != Category::connector)
        return supply;
    }
  }
  return false;
}

std::vector<std::size_t> off_board_connectors(const ErcContext& ctx) {
  std::set<std::size_t> debug;
  for (const ErcInterface& r : collect_interfaces(ctx)) {
    if (type_id(r) != "swd") continue;
    for (std::size_t n : interface_nets(ctx, r)) debug.insert(n);
  }
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
    if (is_signal_and_supply_connector(ctx, k, debug)) out.push_back(k);
  }
  return out;
}

bool component_matches_name(const ErcContext& ctx, std::size_t c, std::string_view lower_name) {
  const kv_library::Part* l = lib(ctx, c);
  if (!l) return false;
  for (const std::string& key : part_match_keys(*l)) {
    if (std::string_view(key).starts_with(lower_name)) return true;
  }
  return false;
}

std::vector<std::pair<std::size_t, std::size_t>> mcu_pins_named(const ErcContext& ctx,
                                                                std::string_view name) {
  std::vector<std::string> forms;
  std::optional<std::string_view> rest;
  if (name.size() >= 4 && name.starts_with("GPIO")) {
    rest = name.substr(4);
  } else if (name.size() >= 2 && (name.starts_with("GP") || name.starts_with("IO"))) {
    rest = name.substr(2);
  }
  if (rest) {
    forms = {"GPIO" + std::string(*rest), "GP" + std::string(*rest), "IO" + std::string(*rest)};
  } else {
    forms = {std::string(name)};
  }
  auto same = [](std::string_view a, std::string_view b) {
    return ascii_upper(a) == ascii_upper(b);
  };
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
    if (!of_category(ctx, k, Category::mcu) && !of_category(ctx, k, Category::module)) continue;
    const auto pins = comp(ctx, k).pins();
    for (std::size_t p = 0; p < pins.size(); ++p) {
      const bool hit = std::any_of(forms.begin(), forms.end(), [&](const std::string& f) {
        if (same(pins[p].name, f)) return true;
        return std::any_of(pins[p].aliases.begin(), pins[p].aliases.end(),
                           [&](const std::string& a) { return same(a, f); });
      });
      if (hit) out.emplace_back(k, p);
    }
  }
  return out;
}

bool is_classic_can_part(const ErcContext& ctx, std::size_t c) {
  const kv_library::Part* l = lib(ctx, c);
  if (!l) return false;
  bool any = false, has_speed = false;
  for (const kv_library::PartInterface& i : l->interfaces) {
    if (i.type != "can-bus" && i.type != "can-logic") continue;
    any = true;
    if (i.speed) has_speed = true;
    const auto speed = interface_speed(i);
    if (speed && *speed > 1000000.001) return false;
    if (ascii_lower(i.id).find("fd") != std::string::npos) return false;
    if (i.peripheral && ascii_lower(*i.peripheral).find("fd") != std::string::npos) return false;
    if (i.description && i.description->find("CAN FD") != std::string::npos) return false;
  }
  return any && has_speed;
}

bool net_lacks_protection(const ErcContext& ctx, std::size_t net) {
  for (const auto& [k, p] : ctx.netlist.nets[net].members) {
    if (!considered(ctx, k)) continue;
    if (lib(ctx, k)->category == Category::protection || ctx.is_rated_tvs(k)) return false;
  }
  return true;
}

bool rail_near_voltage(const ErcContext& ctx, double volts, std::size_t net) {
  return is_powered(ctx, net) && std::fabs(*ctx.power.voltage[net] - volts) <= 0.05 * volts;
}

bool net_voltage_fits(const ErcContext& ctx, double low, double high, std::size_t net) {
  const std::size_t one[] = {net};
  bool any = false;
  for (std::size_t n : ctx.connected_rails(one)) {
    const auto v = ctx.power.voltage[n];
    if (!v || !(*v > 0)) continue;
    any = true;
    if (0.7 * low <= *v && *v <= 1.3 * high) return true;
  }
  return !any;
}

std::vector<std::size_t> translated_nets(const ErcContext& ctx, std::size_t net) {
  std::vector<std::size_t> out;
  for (const auto& [k, p] : ctx.netlist.nets[net].members) {
    if (!considered(ctx, k)) continue;
    const kv_library::Part& l = *lib(ctx, k);
    const bool translator = std::any_of(l.keywords.begin(), l.keywords.end(), [](const auto& kw) {
      const std::string s = ascii_lower(kw);
      return s.find("level shift") != std::string::npos || s.find("translat") != std::string::npos;
    });
    if (!translator) continue;
    const auto pins = comp(ctx, k).pins();
    const std::string name = ascii_upper(pins[p].name);
    std::string partner;
    if (name == "S" || name == "D") {
      std::optional<std::size_t> gate;
      for (std::size_t q = 0; q < pins.size() && !gate; ++q) {
        if (pins[q].name == "G" || pins[q].name == "g") gate = q;
      }
      if (!gate) continue;
      const auto gn = net_of(ctx, k, *gate);
      if (!gn || !is_positive_rail(ctx, *gn)) continue;
      partner = name == "S" ? "D" : "S";
    } else if (!name.empty() && (name[0] == 'A' || name[0] == 'B') &&
               std::all_of(name.begin() + 1, name.end(),
                           [](char ch) { return ch >= '0' && ch <= '9'; })) {
      partner = (name[0] == 'A' ? "B" : "A") + name.substr(1);
    } else {
      continue;
    }
    for (std::size_t q = 0; q < pins.size(); ++q) {
      if (ascii_upper(pins[q].name) != partner) continue;
      const auto n = net_of(ctx, k, q);
      if (n && *n != net) out.push_back(*n);
      break;
    }
  }
  return out;
}

std::vector<std::size_t> series_resistor_nets(const ErcContext& ctx, std::size_t net) {
  std::vector<std::size_t> out = {net};
  for (const TwoPinLink& l : ctx.two_pin_links(net)) {
    const ExpandedPart& part = comp(ctx, l.part);
    const bool resistor =
        kv_model::ValueKind::from_name(part.part).value() == kv_model::ValueKind::Resistor ||
        (part.library_part && part.library_part->part.category == Category::passive);
    if (!resistor) continue;
    if (!part.parsed || part.parsed->quantity != Quantity::Resistance || part.parsed->value > 1000)
      continue;
    if (!l.other || ctx.power.ground[*l.other] || is_positive_rail(ctx, *l.other)) continue;
    out.push_back(*l.other);
  }
  return out;
}

std::optional<SupplyCurrent> supply_current(const ErcContext& ctx, std::size_t net,
                                            unsigned depth) {
  std::size_t origin = net;
  for (int step = 0; step < 64; ++step) {
    const SupplySource& s = ctx.power.supply[origin];
    if (s.kind != SupplySource::Kind::through) break;
    origin = s.a;
  }
  auto regulator_answer = [&](const RegulatorInfo& r) -> std::optional<SupplyCurrent> {
    if (!r.rating) return std::nullopt;
    return SupplyCurrent{part_label(ctx, r.component), *r.rating, *r.rating};
  };
  for (const RegulatorInfo& r : ctx.power.regulators) {
    if (r.output == origin) return regulator_answer(r);
  }
  const SupplySource& s = ctx.power.supply[origin];
  switch (s.kind) {
    case SupplySource::Kind::regulator:
      for (const RegulatorInfo& r : ctx.power.regulators) {
        if (r.component == s.a) return regulator_answer(r);
      }
      return std::nullopt;
    case SupplySource::Kind::port:
      for (std::size_t k = 0; k < ctx.expansion.components.size(); ++k) {
        if (comp(ctx, k).block != s.a || !ctx.is_usb_part(k)) continue;
        for (std::size_t p : comp(ctx, k).pins_named("VBUS")) {
          if (net_of(ctx, k, p) == origin) return usb_port_supply(ctx, k);
        }
      }
      return std::nullopt;
    case SupplySource::Kind::connector: {
      const std::size_t k = s.a;
      if (ctx.is_usb_part(k)) return usb_port_supply(ctx, k);
      if (depth <= 7) {
        if (const auto feed = ctx.feeding_net(origin, k))
          return supply_current(ctx, *feed, depth + 1);
      }
      const kv_library::Part* l = lib(ctx, k);
      if (!l || !l->ratings || !l->ratings->current) return std::nullopt;
      std::size_t pins = 0;
      for (std::size_t p = 0; p < comp(ctx, k).pins().size(); ++p) {
        if (net_of(ctx, k, p) == origin) ++pins;
      }
      const double amps =
          *l->ratings->current * static_cast<double>(std::max<std::size_t>(pins, 1));
      return SupplyCurrent{part_label(ctx, k), amps, amps};
    }
    default:
      break;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string_view>> led_colours(const ErcContext& ctx, std::size_t c) {
  static constexpr std::string_view colours[] = {"red",   "orange", "amber", "yellow",
                                                 "green", "blue",   "white"};
  const kv_library::Part* l = lib(ctx, c);
  if (!l) return std::nullopt;
  std::vector<std::string> texts;
  for (const std::string& k : l->keywords) texts.push_back(ascii_lower(k));
  texts.push_back(ascii_lower(l->name));
  if (std::any_of(texts.begin(), texts.end(),
                  [](const std::string& t) { return t.find("rgb") != std::string::npos; })) {
    return std::vector<std::string_view>(std::begin(colours), std::end(colours));
  }
  if (const auto v = value_text(comp(ctx, c))) texts.push_back(ascii_lower(*v));
  std::vector<std::string_view> out;
  for (std::string_view colour : colours) {
    if (std::any_of(texts.begin(), texts.end(),
                    [&](const std::string& t) { return contains_word(t, colour); }))
      out.push_back(colour);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> interface_signal_nets(
    const ErcContext& ctx, std::span<const ErcInterface> records, std::string_view type,
    std::string_view a, std::string_view b) {
  auto first_net = [&](const ErcInterface& r, std::string_view s) -> std::optional<std::size_t> {
    const auto* pins = r.signal_pins(s);
    if (!pins) return std::nullopt;
    for (std::size_t p : *pins) {
      if (const auto n = net_of(ctx, r.component, p)) return n;
    }
    return std::nullopt;
  };
  for (const ErcInterface& r : records) {
    if (type_id(r) != type) continue;
    const auto na = first_net(r, a);
    if (!na) continue;
    const auto nb = first_net(r, b);
    if (!nb) continue;
    return std::pair{*na, *nb};
  }
  return std::nullopt;
}

BriefClaim check_brief(const ErcContext& context, const Claim& claim) {
  const Scope scope{context, {}};
  return std::visit([&](const auto& c) { return judge(scope, c); }, claim);
}

std::vector<BriefCheck> brief_findings(const ErcContext& context,
                                       const std::vector<kv_model::BriefItem>& brief,
                                       Findings& findings) {
  std::vector<BriefCheck> out;
  if (brief.empty()) return out;
  const BriefPartIndex index(*context.expansion.library);
  const Scope scope{context, {}};
  for (const kv_model::BriefItem& item : brief) {
    const std::vector<Claim> claims = parse_brief(index, item.text);
    if (claims.empty()) continue;
    BriefCheck check;
    check.item = item.id;
    check.verdict = Verdict::met;
    for (const Claim& c : claims) {
      BriefClaim judged = std::visit([&](const auto& k) { return judge(scope, k); }, c);
      check.verdict = std::max(check.verdict, judged.verdict);
      check.claims.push_back(std::move(judged));
    }
    if (check.verdict != Verdict::met) {
      const std::string text(kv_model::trim_white_space(item.text));
      const std::string list = claim_reasons(check.claims, check.verdict);
      const bool unknown = check.verdict == Verdict::unknown;
      std::string message = "The brief says \"" + text + "\"" +
                            (unknown ? ", which the parts' data can't confirm ("
                                     : ", but the design doesn't meet it (") +
                            list + ")";
      std::string prompt = unknown ? "Check brief item `" + item.id + "` (\"" + text +
                                         "\") against the datasheets of the parts named."
                                   : "Make the design meet brief item `" + item.id + "` (\"" +
                                         text + "\"), or change the item to what the design does.";
      findings.push(Finding::make("erc.brief", item.id,
                                  unknown ? Severity::info : Severity::warning, std::move(message))
                        .with_prompt(std::move(prompt)));
    }
    out.push_back(std::move(check));
  }
  return out;
}

}  // namespace kv_circuit
