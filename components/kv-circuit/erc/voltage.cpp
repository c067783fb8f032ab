#include "kv-circuit/erc/voltage.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/text.hpp"
#include "kv-model/text.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

namespace {

using kv_library::PowerKind;
using kv_model::Quantity;

std::string volts(double v) {
  return kv_model::format_si(v, Quantity::Voltage);
}
std::string amps(double a) {
  return kv_model::format_si(a, Quantity::Current);
}
std::string watts(double w) {
  return kv_model::format_si(three_digits(w), Quantity::Power);
}
std::string tick(std::string_view s) {
  return "`" + std::string(s) + "`";
}

std::string part_name(const ExpandedPart& part) {
  return part.library_part ? part.library_part->part.name : std::string();
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A net's extreme voltage and the words saying where it comes from.
struct NetExtreme {
  double volts = 0;
  std::string text;
};

// TODO: shared query (the voltage phrases of the rule-check core)
std::string range_source_text(const ErcContext& ctx, const LimitSource& source, bool highest) {
  const Expansion& ex = ctx.expansion;
  const std::string end = highest ? "max" : "min";
  switch (source.kind) {
    case LimitSource::Kind::regulator:
      return tick(ex.components[source.a].path) + "'s output tolerance";
    case LimitSource::Kind::port: {
      const ExpandedBlock& inst = ex.instances[source.a];
      const kv_library::Port* port =
          source.b < inst.ports.size() ? inst.ports[source.b].port : nullptr;
      const std::string named = tick(inst.path + "." + (port ? port->id : std::string()));
      if (port == nullptr || !port->voltage || port->voltage->typ ||
          (!port->voltage->min && !port->voltage->max)) {
        return named;
      }
      if (inst.block != nullptr && inst.block->parameter(end) != nullptr) {
        return "what " + tick(inst.path) + " (" + inst.block->name + ") is rated for: give its " +
               tick(end) + " your supply's";
      }
      return named;
    }
    case LimitSource::Kind::parameter:
      return tick(ex.instances[source.a].path) + "'s " + tick(end);
  }
  return {};
}

// TODO: shared query (the voltage phrases of the rule-check core)
std::optional<NetExtreme> net_extreme(const ErcContext& ctx, std::size_t net, bool highest) {
  const auto& limits = ctx.power.limits[net];
  if (!limits) return std::nullopt;
  double v = highest ? limits->max : limits->min;
  if (auto nominal = ctx.power.voltage[net]) {
    if (std::isnan(v)) {
      v = *nominal;
    } else if (!std::isnan(*nominal)) {
      v = highest ? std::max(v, *nominal) : std::min(v, *nominal);
    }
  }
  const std::string& name = ctx.netlist.nets[net].name;
  const std::string source =
      range_source_text(ctx, highest ? limits->max_source : limits->min_source, highest);
  return NetExtreme{v, tick(name) + (highest ? " reaches " : " falls to ") + volts(v) +
                           (highest ? " at its highest (" : " at its lowest (") + source + ")"};
}

// TODO: shared query (downstream nets of the rule-check core)
std::vector<std::size_t> nets_downstream(const ErcContext& ctx, std::size_t net) {
  std::vector<std::size_t> out{net};
  std::vector<bool> seen(ctx.netlist.nets.size(), false);
  seen[net] = true;
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (std::size_t m = 0; m < ctx.power.supply.size(); ++m) {
      const SupplySource& s = ctx.power.supply[m];
      if (!seen[m] && s.kind == SupplySource::Kind::through && s.a == out[i]) {
        seen[m] = true;
        out.push_back(m);
      }
    }
  }
  return out;
}

// TODO: shared query (absolute-maximum resolvers of the rule-check core)
bool fixed_max(const kv_library::Part& part, const kv_library::Pin& pin) {
  for (const kv_library::Limit& limit : part.absolute_maximum) {
    bool names = false;
    for (const std::string& ref : limit.pins) {
      if (ref.starts_with('#') ? ref.substr(1) == pin.number : pin.answers_to(ref)) names = true;
    }
    if (!names || !limit.max) continue;
    const auto& form = limit.max->form;
    if (std::holds_alternative<double>(form)) return true;
    if (const auto* list = std::get_if<std::vector<kv_library::LimitBound>>(&form)) {
      for (const kv_library::LimitBound& b : *list) {
        if (std::holds_alternative<double>(b.form)) return true;
      }
    }
  }
  return false;
}

}  // namespace

double three_digits(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  const double s = std::pow(10.0, 2 - std::floor(std::log10(std::abs(x))));
  return std::round(x * s) / s;
}

std::string range_phrase(std::optional<double> min, std::optional<double> max) {
  if (min && max) return volts(*min) + "\u2013" + volts(*max);
  if (min) return "at least " + volts(*min);
  if (max) return "at most " + volts(*max);
  return {};
}

bool net_from_battery_port(const ErcContext& context, std::size_t net) {
  const auto& limits = context.power.limits[net];
  if (!limits || limits->min_source.kind != LimitSource::Kind::port) return false;
  const ExpandedBlock& inst = context.expansion.instances[limits->min_source.a];
  if (limits->min_source.b >= inst.ports.size()) return false;
  const kv_library::Port* port = inst.ports[limits->min_source.b].port;
  if (port == nullptr) return false;
  const std::string name = upper_ascii(port->id);
  return name == "BAT" || name == "VBAT";
}

std::vector<std::string> consumer_phrases(const std::vector<RegulatorConsumer>& consumers,
                                          const ErcContext& context, ConsumerCurrent which) {
  auto current = [&](const RegulatorConsumer& c) {
    return which == ConsumerCurrent::average ? c.amps : c.peak;
  };
  std::vector<const RegulatorConsumer*> order;
  for (const RegulatorConsumer& c : consumers) order.push_back(&c);
  std::ranges::stable_sort(order, [&](const RegulatorConsumer* a, const RegulatorConsumer* b) {
    return std::strong_order(current(*b), current(*a)) < 0;
  });
  std::vector<std::string> out;
  for (const RegulatorConsumer* c : order) {
    out.push_back(tick(context.expansion.components[c->component].path) + " " + amps(current(*c)));
  }
  return out;
}

std::string heat_limit_phrase(const ExpandedPart& part, const DissipationLimit& limit) {
  if (limit.package) {
    return "a " + std::string(*limit.package) + " typically sheds about " + watts(limit.watts) +
           " at " + kv_model::plain_decimal(limit.ambient) + " °C ambient on a two-layer board";
  }
  const std::string package = part.package ? part.package->name : std::string();
  return "its " + package + " package sheds about " + watts(limit.watts) + " at " +
         kv_model::plain_decimal(limit.ambient) + " °C ambient (its datasheet's thermal data)";
}

std::string junction_phrase(const ExpandedPart& part, double w, double ambient) {
  if (part.library_part == nullptr) return {};
  const std::string package = part.package ? part.package->name : std::string();
  const kv_library::Thermal* thermal = part.library_part->part.thermal_for(package);
  if (thermal == nullptr || !thermal->theta_ja) return {};
  const double tj = ambient + w * *thermal->theta_ja;
  std::string s = ", which would take its junction to about " +
                  kv_model::plain_decimal(std::round(tj)) + " °C (θJA " +
                  kv_model::plain_decimal(*thermal->theta_ja) + " °C/W";
  if (thermal->max_junction) {
    s += ", " + kv_model::plain_decimal(*thermal->max_junction) + " °C at most";
  }
  return s + ")";
}

namespace {

struct Demand {
  double need = 0;
  std::string who;
};

std::optional<Demand> output_demand(const ErcContext& ctx, std::size_t output) {
  const Expansion& ex = ctx.expansion;
  std::optional<Demand> best;
  auto consider = [&](double need, std::string who) {
    if (!best || need > best->need) best = Demand{need, std::move(who)};
  };
  for (std::size_t net : nets_downstream(ctx, output)) {
    for (const auto& [c, pin] : ctx.netlist.nets[net].members) {
      const ExpandedPart& part = ex.components[c];
      if (!part.fitted()) continue;
      const auto& power = part.library_part->part.power;
      for (const kv_library::PowerSpec& entry : power) {
        if (entry.kind != PowerKind::input) continue;
        const bool feeds_output = std::ranges::any_of(entry.pins, [&](const std::string& ref) {
          return std::ranges::any_of(power, [&](const kv_library::PowerSpec& out) {
            return out.kind == PowerKind::output &&
                   std::ranges::find(out.source, ref) != out.source.end();
          });
        });
        if (feeds_output || !entry.voltage.min) continue;
        bool on_pin = false;
        for (const std::string& ref : entry.pins) {
          const std::vector<std::size_t> named = part.pins_named(ref);
          if (std::ranges::find(named, pin) != named.end()) on_pin = true;
        }
        if (on_pin) consider(*entry.voltage.min, tick(part.path) + " " + part.pins()[pin].name);
      }
    }
    for (const auto& [i, p] : ctx.netlist.nets[net].ports) {
      const ExpandedBlock& inst = ex.instances[i];
      const kv_library::Port* port = p < inst.ports.size() ? inst.ports[p].port : nullptr;
      if (port == nullptr || port->interface != "power" || port->role == "source") continue;
      if (!port->voltage || !port->voltage->min) continue;
      consider(*port->voltage->min, tick(inst.path + "." + port->id));
    }
  }
  return best;
}

// The first input entry of the part with a pin on the net.
const kv_library::PowerSpec* input_entry(const ErcContext& ctx, std::size_t c, std::size_t net,
                                         std::vector<std::size_t>& pins) {
  const ExpandedPart& part = ctx.expansion.components[c];
  for (const kv_library::PowerSpec& entry : part.library_part->part.power) {
    if (entry.kind != PowerKind::input) continue;
    std::vector<std::size_t> resolved;
    for (const std::string& ref : entry.pins) {
      for (std::size_t p : part.pins_named(ref)) resolved.push_back(p);
    }
    const bool on_net = std::ranges::any_of(
        resolved, [&](std::size_t p) { return pin_net(ctx.expansion, ctx.netlist, c, p) == net; });
    if (on_net) {
      pins = std::move(resolved);
      return &entry;
    }
  }
  return nullptr;
}

void budget_current(const ErcContext& ctx, const RegulatorInfo& r, Findings& findings) {
  if (!r.rating) return;
  const ExpandedPart& part = ctx.expansion.components[r.component];
  const std::string output = r.output ? ctx.netlist.nets[*r.output].name : std::string();
  const std::string head = tick(part.path) + " (" + part_name(part) + ") supplies " +
                           amps(*r.rating) + " on " + tick(output);
  if (r.load > *r.rating) {
    auto phrases = consumer_phrases(r.consumers, ctx, ConsumerCurrent::average);
    findings.push(Finding::make("erc.power.budget", part.path, Severity::error,
                                head + ", but what it feeds declares " + amps(r.load) + " (" +
                                    join_and(phrases, 5) +
                                    "): use a bigger regulator or split the load")
                      .with_part(part.path)
                      .with_prompt("Choose a regulator for " + tick(output) + " rated above " +
                                   amps(r.load) + "."));
    return;
  }
  const std::pair<std::size_t, double>* worst = nullptr;
  double worst_total = 0;
  double worst_rest = 0;
  for (const auto& need : r.supply_needs) {
    double own = 0;
    for (const RegulatorConsumer& c : r.consumers) {
      if (c.component == need.first) own += c.amps;
    }
    const double rest = std::max(r.load - own, 0.0);
    const double total = need.second + rest;
    if (total > *r.rating + 1e-9 && (worst == nullptr || total >= worst_total)) {
      worst = &need;
      worst_total = total;
      worst_rest = rest;
    }
  }
  if (worst != nullptr) {
    const ExpandedPart& consumer = ctx.expansion.components[worst->first];
    std::string rest;
    if (worst_rest >= 0.0005)
      rest = ", and the rest of " + tick(output) + " draws " + amps(worst_rest);
    findings.push(Finding::make("erc.power.supply", part.path, Severity::warning,
                                head + ", but " + tick(consumer.path) + " (" + part_name(consumer) +
                                    ")'s datasheet asks for a supply that can deliver " +
                                    amps(worst->second) + ", more than it draws on average" + rest +
                                    ": use a regulator rated " + amps(worst_total) + " or more")
                      .with_part(part.path)
                      .with_prompt("Choose a regulator for " + tick(output) + " rated " +
                                   amps(worst_total) + " or more."));
    return;
  }
  if (r.peak > *r.rating) {
    auto phrases = consumer_phrases(r.consumers, ctx, ConsumerCurrent::peak);
    findings.push(Finding::make("erc.power.peak", part.path, Severity::warning,
                                head + ": what it feeds draws " + amps(r.load) +
                                    " typically but up to " + amps(r.peak) + " at worst (" +
                                    join_and(phrases, 5) +
                                    "), so it may sag at peaks; check the worst case or use a "
                                    "bigger regulator")
                      .with_part(part.path)
                      .with_prompt("Check the worst-case load on " + tick(output) +
                                   ", or choose a regulator rated above " + amps(r.peak) + "."));
  }
}

void budget_heat(const ErcContext& ctx, const RegulatorInfo& r, Findings& findings) {
  if (!r.dissipation_limit) return;
  const ExpandedPart& part = ctx.expansion.components[r.component];
  const DissipationLimit& lim = *r.dissipation_limit;
  const std::string head = tick(part.path) + " (" + part_name(part) + ")";
  const std::string vout = r.vout ? volts(*r.vout) : std::string();
  if (r.dissipation && *r.dissipation > lim.watts) {
    const std::string vin = r.vin ? volts(*r.vin) : std::string();
    findings.push(
        Finding::make("erc.power.dissipation", part.path, Severity::warning,
                      head + " drops " + vin + " to " + vout + " at " + amps(r.load) +
                          ", so it burns about " + watts(*r.dissipation) + "; " +
                          heat_limit_phrase(part, lim) +
                          junction_phrase(part, *r.dissipation, lim.ambient) +
                          ": use a switching regulator, a lower input voltage or a bigger package")
            .with_part(part.path)
            .with_prompt("Cut the heat in " + tick(part.path) +
                         ": a buck regulator, a lower input or a larger package."));
    return;
  }
  if (!r.input || !r.dissipation_max || !(*r.dissipation_max > lim.watts)) return;
  auto highest = net_extreme(ctx, *r.input, true);
  if (!highest) return;
  const double typical = r.vout ? r.typical_load * std::max(highest->volts - *r.vout, 0.0) : 0.0;
  Severity severity = Severity::warning;
  std::string assumption;
  if (!(typical > lim.watts)) {
    std::vector<std::string> names;
    for (const RegulatorConsumer& c : r.consumers) {
      const ExpandedPart& consumer = ctx.expansion.components[c.component];
      if (consumer.library_part == nullptr) continue;
      const bool max_only = std::ranges::any_of(
          consumer.library_part->part.power, [](const kv_library::PowerSpec& e) {
            return e.kind == PowerKind::input && e.current && !e.current->typ && e.current->max;
          });
      if (max_only) names.push_back(tick(consumer.path));
    }
    if (!names.empty()) {
      severity = Severity::info;
      assumption = ", taking " + join_and(names, 3) + "'s stated maximum as typical";
    }
  }
  findings.push(Finding::make("erc.power.dissipation.range", part.path, severity,
                              head + " burns about " + watts(*r.dissipation_max) +
                                  " at its input's highest: " + highest->text +
                                  ", and it drops that to " + vout + " at " + amps(r.load) +
                                  assumption + "; " + heat_limit_phrase(part, lim) +
                                  junction_phrase(part, *r.dissipation_max, lim.ambient) +
                                  ": use a switching regulator, or a supply that stays lower")
                    .with_part(part.path)
                    .with_prompt("Cut the heat in " + tick(part.path) +
                                 " at its highest input: a buck regulator, or a supply that "
                                 "stays lower."));
}

void budget_input(const ErcContext& ctx, const RegulatorInfo& r, Findings& findings) {
  const ExpandedPart& part = ctx.expansion.components[r.component];
  const std::string head = tick(part.path) + " (" + part_name(part) + ")";
  const std::string input = r.input ? ctx.netlist.nets[*r.input].name : std::string();
  if (r.vin && r.vout && r.dropout && *r.vin > 0 && *r.vin < *r.vout + *r.dropout - 0.01) {
    findings.push(Finding::make("erc.power.dropout", part.path, Severity::warning,
                                head + " needs its input " + volts(*r.dropout) + " above its " +
                                    volts(*r.vout) + " output, but " + tick(input) + " is only " +
                                    volts(*r.vin) +
                                    ": the output will sag; use a lower-dropout regulator or a "
                                    "higher input")
                      .with_part(part.path)
                      .with_prompt("Give " + tick(part.path) +
                                   " more headroom: a lower-dropout part or a higher input."));
    return;
  }
  if (!r.input || part.library_part == nullptr) return;
  std::vector<std::size_t> entry_pins;
  const kv_library::PowerSpec* entry = input_entry(ctx, r.component, *r.input, entry_pins);
  const std::optional<double> dmin = entry ? entry->voltage.min : std::nullopt;
  const std::optional<double> dmax = entry ? entry->voltage.max : std::nullopt;
  const std::string output = r.output ? ctx.netlist.nets[*r.output].name : std::string();

  // The low end.
  if (auto lowest = net_extreme(ctx, *r.input, false);
      lowest && !(r.vin && *r.vin <= lowest->volts)) {
    std::optional<double> needed;
    if (r.linear && r.vout) {
      needed = *r.vout + r.dropout.value_or(0.0);
      if (dmin && *dmin > *needed) needed = dmin;
    } else {
      needed = dmin;
    }
    if (needed && lowest->volts < *needed - 0.01 && !(r.vin && *r.vin < *needed - 0.01)) {
      std::string note;
      if (dmin && std::abs(*dmin - *needed) <= 1e-9) {
        note = " (its datasheet's input range starts at " + volts(*dmin) + ")";
      } else if (r.dropout) {
        note = " (" + volts(*r.dropout) + " dropout)";
      }
      const std::string hold = r.vout ? " to hold " + volts(*r.vout) : std::string();
      std::string rule = "erc.supply.range";
      Severity severity = Severity::warning;
      std::string advice =
          "it stops regulating there; use one that runs from lower, or a supply that stays "
          "higher";
      if (r.linear) {
        rule = "erc.power.dropout.range";
        const double sag =
            r.vout ? std::min(lowest->volts - r.dropout.value_or(0.0), *r.vout) : lowest->volts;
        severity = Severity::info;
        if (net_from_battery_port(ctx, *r.input)) {
          advice = "as the cell runs down, " + tick(output) + " follows it to about " + volts(sag) +
                   "; stop in firmware before then, or use a buck-boost if the loads need the "
                   "full voltage";
        } else if (r.output) {
          auto demand = output_demand(ctx, *r.output);
          if (demand && demand->need - 0.01 > sag) {
            severity = Severity::warning;
            advice = tick(output) + " sags to about " + volts(sag) + " there, below the " +
                     volts(demand->need) + " " + demand->who +
                     " needs; use a lower-dropout regulator, or a supply that stays higher";
          } else {
            advice = tick(output) + " sags to about " + volts(sag) + " there";
            if (demand) {
              advice += ", which what it feeds takes (" + demand->who + " needs " +
                        volts(demand->need) + ")";
            }
          }
        } else {
          advice = tick(output) + " sags to about " + volts(sag) + " there";
        }
      }
      findings.push(Finding::make(rule, part.path, severity,
                                  head + " needs " + volts(*needed) + " in" + note + hold +
                                      ", but " + lowest->text + ": " + advice)
                        .with_part(part.path)
                        .with_net(input)
                        .with_prompt("Keep " + tick(input) + " above " + volts(*needed) + " for " +
                                     tick(part.path) + ", or use a regulator that runs from " +
                                     volts(lowest->volts) + "."));
    }
  }

  // The high end.
  if (!dmax) return;
  const auto pins = part.pins();
  if (std::ranges::any_of(
          entry_pins, [&](std::size_t p) { return fixed_max(part.library_part->part, pins[p]); })) {
    return;
  }
  auto highest = net_extreme(ctx, *r.input, true);
  if (!highest || !(highest->volts > *dmax * 1.01) || (r.vin && *r.vin > *dmax * 1.01)) return;
  findings.push(Finding::make("erc.supply.range", part.path, Severity::warning,
                              head + " takes " + range_phrase(dmin, dmax) + " in, but " +
                                  highest->text +
                                  ": that is beyond what its datasheet guarantees; use one "
                                  "rated for " +
                                  volts(highest->volts) + ", or a supply that stays lower")
                    .with_part(part.path)
                    .with_net(input)
                    .with_prompt("Keep " + tick(input) + " within " + volts(*dmax) + " for " +
                                 tick(part.path) + "."));
}

}  // namespace

void check_power_budget(const ErcContext& context, Findings& findings) {
  for (const RegulatorInfo& r : context.power.regulators) {
    budget_current(context, r, findings);
    budget_heat(context, r, findings);
    budget_input(context, r, findings);
  }
}

void check_voltages(const ErcContext& context, Findings& findings) {
  check_power_budget(context, findings);
}

}  // namespace kv_circuit
