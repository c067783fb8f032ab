#include "kv-circuit/erc/voltage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/levels.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/erc/tvs.hpp"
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

// part.pins_named(reference), read from the package's pin index without a
// copy where the part has one; `buffer` holds the list otherwise.
std::span<const std::size_t> pins_named_in(const ExpandedPart& part, std::string_view reference,
                                           std::vector<std::size_t>& buffer) {
  if (const PackagePinIndex* index = part.index()) return index->named(reference);
  buffer = part.pins_named(reference);
  return buffer;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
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
  for (std::size_t net : ctx.downstream_nets(output)) {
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
          if (part.pin_is_named(pin, ref)) on_pin = true;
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
  // The words are put together only for a finding: most regulators have none.
  const std::string_view output =
      r.output ? std::string_view(ctx.netlist.nets[*r.output].name) : std::string_view();
  auto head = [&] {
    return tick(part.path) + " (" + part_name(part) + ") supplies " + amps(*r.rating) + " on " +
           tick(output);
  };
  if (r.load > *r.rating) {
    auto phrases = consumer_phrases(r.consumers, ctx, ConsumerCurrent::average);
    findings.push(Finding::make("erc.power.budget", part.path, Severity::error,
                                head() + ", but what it feeds declares " + amps(r.load) + " (" +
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
                                head() + ", but " + tick(consumer.path) + " (" +
                                    part_name(consumer) +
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
                                head() + ": what it feeds draws " + amps(r.load) +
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
  auto head = [&] { return tick(part.path) + " (" + part_name(part) + ")"; };
  auto vout = [&] { return r.vout ? volts(*r.vout) : std::string(); };
  if (r.dissipation && *r.dissipation > lim.watts) {
    const std::string vin = r.vin ? volts(*r.vin) : std::string();
    findings.push(
        Finding::make("erc.power.dissipation", part.path, Severity::warning,
                      head() + " drops " + vin + " to " + vout() + " at " + amps(r.load) +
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
  auto highest = ctx.net_highest(*r.input);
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
                              head() + " burns about " + watts(*r.dissipation_max) +
                                  " at its input's highest: " + highest->text +
                                  ", and it drops that to " + vout() + " at " + amps(r.load) +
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
  auto head = [&] { return tick(part.path) + " (" + part_name(part) + ")"; };
  const std::string_view input =
      r.input ? std::string_view(ctx.netlist.nets[*r.input].name) : std::string_view();
  if (r.vin && r.vout && r.dropout && *r.vin > 0 && *r.vin < *r.vout + *r.dropout - 0.01) {
    findings.push(Finding::make("erc.power.dropout", part.path, Severity::warning,
                                head() + " needs its input " + volts(*r.dropout) + " above its " +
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
  const std::string_view output =
      r.output ? std::string_view(ctx.netlist.nets[*r.output].name) : std::string_view();

  // The low end. The rail's height is asked first; its words only for a finding.
  if (const auto low = net_lowest_volts(ctx, *r.input); low && !(r.vin && *r.vin <= *low)) {
    std::optional<double> needed;
    if (r.linear && r.vout) {
      needed = *r.vout + r.dropout.value_or(0.0);
      if (dmin && *dmin > *needed) needed = dmin;
    } else {
      needed = dmin;
    }
    if (needed && *low < *needed - 0.01 && !(r.vin && *r.vin < *needed - 0.01)) {
      const auto lowest = ctx.net_lowest(*r.input);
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
                                  head() + " needs " + volts(*needed) + " in" + note + hold +
                                      ", but " + lowest->text + ": " + advice)
                        .with_part(part.path)
                        .with_net(input)
                        .with_prompt("Keep " + tick(input) + " above " + volts(*needed) + " for " +
                                     tick(part.path) + ", or use a regulator that runs from " +
                                     volts(lowest->volts) + "."));
    }
  }

  // The high end: the rail's height first, then the pins' own maxima.
  if (!dmax) return;
  const auto high = net_highest_volts(ctx, *r.input);
  if (!high || !(*high > *dmax * 1.01) || (r.vin && *r.vin > *dmax * 1.01)) return;
  const auto pins = part.pins();
  if (std::ranges::any_of(entry_pins, [&](std::size_t p) {
        return pin_has_fixed_max(part.library_part->part, pins[p].number);
      })) {
    return;
  }
  const auto highest = ctx.net_highest(*r.input);
  findings.push(Finding::make("erc.supply.range", part.path, Severity::warning,
                              head() + " takes " + range_phrase(dmin, dmax) + " in, but " +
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

namespace {

bool limit_names(const ExpandedPart& part, const kv_library::Limit& limit, std::size_t pin) {
  for (const std::string& ref : limit.pins) {
    if (part.pin_is_named(pin, ref)) return true;
  }
  return false;
}

// Per part and package, each pin's entries that pin_absolute_max weighs
// (max_limits_of_pin), found once per check: the parts of a design repeat.
class MaxLimitTables {
 public:
  using PerPin = std::vector<std::optional<std::vector<std::uint32_t>>>;
  // The part's table, with room for every pin of its package.
  PerPin& of(const ExpandedPart& part) {
    PerPin& table = tables_[{part.library_part, part.package}];
    if (table.size() < part.pins().size()) table.resize(part.pins().size());
    return table;
  }

 private:
  using Key = std::pair<const kv_library::LibraryPart*, const kv_library::Resolved*>;
  std::map<Key, PerPin> tables_;
};

// One component's absolute maxima as check_overvoltage reads them pin by pin:
// each entry's bound resolved once, nominally and at the supply's highest,
// and the tables of which entries name a pin looked up once, on the first
// pin that asks.
struct PartBounds {
  // An entry's bounds are the current component's when their mark is its
  // turn: a new component takes the next turn rather than clearing every
  // slot. A turn a component, counted in 64 bits, never comes round again.
  struct Resolved {
    std::uint64_t high_turn = 0, nominal_turn = 0;
    std::optional<double> high, nominal;
  };
  std::vector<Resolved> entries;
  std::uint64_t turn = 0;
  std::size_t count = 0;                           // the component's entries
  const PinLimits* nominal_entries = nullptr;      // ctx.pin_limits
  MaxLimitTables::PerPin* high_entries = nullptr;  // max_limits_of_pin per pin
  std::optional<bool> tvs;                         // tvs_like of the part
  std::optional<double> floor_at_high;             // high_floor

  void reset(std::size_t entry_count) {
    ++turn;
    count = entry_count;
    if (entries.size() < count) entries.resize(count);
    floor_at_high.reset();
    nominal_entries = nullptr;
    high_entries = nullptr;
    tvs.reset();
  }
};

// The component's entry i bound with each supply at its highest, resolved
// once per component; none when it has no maximum or resolves to no finite
// figure.
const std::optional<double>& high_bound(const ErcContext& ctx, std::size_t c, std::uint32_t i,
                                        PartBounds& bounds) {
  PartBounds::Resolved& memo = bounds.entries[i];
  if (memo.high_turn != bounds.turn) {
    const ExpandedPart& part = ctx.expansion.components[c];
    const kv_library::Limit& l = part.library_part->part.absolute_maximum[i];
    std::optional<double> v;
    // A plain figure resolves to itself and asks no supply: it needs no
    // resolver. One that is no finite number is no bound, as a resolved one.
    if (const double* volts = l.max ? std::get_if<double>(&l.max->form) : nullptr) {
      if (std::isfinite(*volts)) v = *volts;
    } else if (l.max) {
      struct Where {
        const ErcContext& ctx;
        const ExpandedPart& part;
        std::size_t c;
      } const where{ctx, part, c};
      // The resolver holds one pointer, which std::function keeps in place
      // rather than in a heap block of its own.
      v = l.max->resolve([w = &where](std::string_view name) -> std::optional<double> {
        std::vector<std::size_t> named;
        for (std::size_t k : pins_named_in(w->part, name, named)) {
          auto n = pin_net(w->ctx.expansion, w->ctx.netlist, w->c, k);
          if (!n || !w->ctx.power.voltage[*n]) continue;
          double volts = *w->ctx.power.voltage[*n];
          if (const auto& range = w->ctx.power.limits[*n]) volts = std::max(volts, range->max);
          return volts;
        }
        return std::nullopt;
      });
      if (v && !std::isfinite(*v)) v = std::nullopt;
    }
    memo.high = v;
    memo.high_turn = bounds.turn;
  }
  return memo.high;
}

// pin_absolute_max(part, the pin's number, each supply at its highest): the
// lowest absolute maximum of the pin, each supply-relative bound taken at its
// supply net's highest voltage, the larger of its nominal voltage and its
// rail limits' maximum.
std::optional<double> abs_max_at_high(const ErcContext& ctx, std::size_t c, std::size_t pin,
                                      PartBounds& bounds, MaxLimitTables& tables) {
  const ExpandedPart& part = ctx.expansion.components[c];
  if (part.library_part == nullptr) return std::nullopt;
  if (!bounds.high_entries) bounds.high_entries = &tables.of(part);
  auto& entries = (*bounds.high_entries)[pin];
  if (!entries) entries = max_limits_of_pin(part.library_part->part, part.pins()[pin].number);
  std::optional<double> lowest;
  for (const std::uint32_t i : *entries) {
    const std::optional<double>& v = high_bound(ctx, c, i, bounds);
    if (v && (!lowest || *v < *lowest)) lowest = v;
  }
  return lowest;
}

// The lowest maximum any pin of the component can take with its supplies at
// their highest: every entry's bound, and every suppressor's stand-off, which
// a pin with no entry takes. Infinite when there is none; minus infinity when
// a stand-off is no number, which passes no comparison, so every pin is read.
double high_floor(const ErcContext& ctx, std::size_t c, PartBounds& bounds) {
  double lowest = std::numeric_limits<double>::infinity();
  const std::size_t count = bounds.count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::optional<double>& v = high_bound(ctx, c, i, bounds);
    if (v && *v < lowest) lowest = *v;
  }
  for (const TvsProfile& t : ctx.tvs_profiles(c)) {
    if (std::isnan(t.standoff)) return -std::numeric_limits<double>::infinity();
    lowest = std::fmin(lowest, t.standoff);
  }
  return lowest;
}

// The component's entry i bound at its supplies' nominal voltages, resolved
// once per component; none when it has no maximum or resolves to no finite
// figure.
const std::optional<double>& nominal_bound(const ErcContext& ctx, std::size_t c, std::uint32_t i,
                                           PartBounds& bounds) {
  PartBounds::Resolved& memo = bounds.entries[i];
  if (memo.nominal_turn != bounds.turn) {
    const kv_library::Limit& l = ctx.expansion.components[c].library_part->part.absolute_maximum[i];
    std::optional<double> v;
    if (const double* volts = l.max ? std::get_if<double>(&l.max->form) : nullptr) {
      if (std::isfinite(*volts)) v = *volts;  // as high_bound: a plain figure is its own bound
    } else if (l.max) {
      v = l.max->resolve([&](std::string_view name) { return ctx.named_voltage(c, name); });
      if (v && !std::isfinite(*v)) v = std::nullopt;
    }
    memo.nominal = v;
    memo.nominal_turn = bounds.turn;
  }
  return memo.nominal;
}

// ctx.pin_absolute_maximum(c, pin), each entry's bound resolved once per
// component.
std::optional<double> abs_max_nominal(const ErcContext& ctx, std::size_t c, std::size_t pin,
                                      PartBounds& bounds) {
  const ExpandedPart& part = ctx.expansion.components[c];
  if (part.library_part == nullptr) return std::nullopt;
  if (!bounds.nominal_entries) bounds.nominal_entries = &ctx.pin_limits(c);
  std::optional<double> lowest;
  for (const std::uint32_t i : bounds.nominal_entries->limits(pin)) {
    const std::optional<double>& v = nominal_bound(ctx, c, i, bounds);
    if (v && (!lowest || *v < *lowest)) lowest = v;
  }
  return lowest;
}

// The lowest nominal bound of all the component's entries: no pin's maximum
// lies below it, so a pin whose net's level stays within it needs its own
// entries read no further.
std::optional<double> nominal_floor(const ErcContext& ctx, std::size_t c, PartBounds& bounds) {
  std::optional<double> lowest;
  const std::size_t count = bounds.count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::optional<double>& v = nominal_bound(ctx, c, i, bounds);
    if (v && (!lowest || *v < *lowest)) lowest = v;
  }
  return lowest;
}

// " ({pin} + {plus} V)" for the first supply-relative bound naming the pin
// that resolves to the value, else empty.
std::string abs_max_detail(const ErcContext& ctx, std::size_t c, std::size_t pin, double value) {
  const ExpandedPart& part = ctx.expansion.components[c];
  if (part.library_part == nullptr) return {};
  for (const kv_library::Limit& limit : part.library_part->part.absolute_maximum) {
    if (!limit.max || !limit_names(part, limit, pin)) continue;
    if (auto t = relative_limit_text(ctx, c, *limit.max, value)) return *t;
    if (const auto* list = std::get_if<std::vector<kv_library::LimitBound>>(&limit.max->form)) {
      for (const kv_library::LimitBound& b : *list) {
        if (auto t = relative_limit_text(ctx, c, b, value)) return *t;
      }
    }
  }
  return {};
}

bool is_regulator_output(const ErcContext& ctx, std::size_t net) {
  return std::ranges::any_of(ctx.power.regulators,
                             [&](const RegulatorInfo& r) { return r.output == net; });
}

bool vbus_port_minimum(const ErcContext& ctx, std::size_t net) {
  const auto& limits = ctx.power.limits[net];
  if (!limits || limits->min_source.kind != LimitSource::Kind::port) return false;
  const ExpandedBlock& inst = ctx.expansion.instances[limits->min_source.a];
  if (limits->min_source.b >= inst.ports.size()) return false;
  const kv_library::Port* port = inst.ports[limits->min_source.b].port;
  return port != nullptr && upper_ascii(port->id) == "VBUS";
}

// Per library part and package, its power inputs in entry order, each with
// the pins each of its references names (pins_named_in) and whether an
// output entry passes one of them on: the parts of a design repeat, and each
// reference is a probe of the package's names.
class SupplyInputTables {
 public:
  struct Range {
    std::uint32_t from = 0, to = 0;
  };
  struct Input {
    const kv_library::PowerSpec* entry = nullptr;
    bool passes_on = false;
    Range refs;  // in refs_, one a reference of the entry, each a range of pins_
  };
  std::span<const Input> of(const ExpandedPart& part) {
    for (const Shape& s : shapes_) {
      if (s.part == part.library_part && s.package == part.package) return cut(inputs_, s.inputs);
    }
    const kv_library::Part& lp = part.library_part->part;
    Shape shape{part.library_part, part.package, {size_of(inputs_), 0}};
    std::vector<std::size_t> named;  // pins_named_in's list for a part without an index
    for (const kv_library::PowerSpec& entry : lp.power) {
      if (entry.kind != PowerKind::input) continue;
      Input input{&entry, false, {size_of(refs_), 0}};
      input.passes_on = std::ranges::any_of(lp.power, [&](const kv_library::PowerSpec& o) {
        return o.kind == PowerKind::output && std::ranges::any_of(o.pins, [&](const auto& name) {
                 return std::ranges::find(entry.pins, name) != entry.pins.end();
               });
      });
      for (const std::string& ref : entry.pins) {
        Range pins{size_of(pins_), 0};
        for (const std::size_t pin : pins_named_in(part, ref, named)) pins_.push_back(pin);
        pins.to = size_of(pins_);
        refs_.push_back(pins);
      }
      input.refs.to = size_of(refs_);
      inputs_.push_back(input);
    }
    shape.inputs.to = size_of(inputs_);
    shapes_.push_back(shape);
    return cut(inputs_, shape.inputs);
  }
  std::span<const Range> refs(const Input& input) const { return cut(refs_, input.refs); }
  std::span<const std::size_t> pins(const Range& named) const { return cut(pins_, named); }

 private:
  struct Shape {
    const kv_library::LibraryPart* part;
    const kv_library::Resolved* package;
    Range inputs;  // in inputs_
  };
  template <class T>
  static std::uint32_t size_of(const std::vector<T>& v) {
    return static_cast<std::uint32_t>(v.size());
  }
  template <class T>
  static std::span<const T> cut(const std::vector<T>& v, Range r) {
    return std::span(v).subspan(r.from, r.to - r.from);
  }
  std::vector<Shape> shapes_;
  std::vector<Input> inputs_;
  std::vector<Range> refs_;
  std::vector<std::size_t> pins_;
};

void check_supply_ranges(const ErcContext& ctx, Findings& findings) {
  constexpr double vbus_min = 4.755;
  const Expansion& ex = ctx.expansion;
  SupplyInputTables tables;
  // Only a part with an input among its power entries is read: the index lists them.
  for (const std::size_t c : ctx.index().supplied) {
    const ExpandedPart& part = ex.components[c];
    const kv_library::Part& lp = part.library_part->part;
    for (const SupplyInputTables::Input& input : tables.of(part)) {
      const kv_library::PowerSpec& entry = *input.entry;
      const auto min = entry.voltage.min;
      const auto max = entry.voltage.max;
      const double lo = min ? *min - 0.01 * std::abs(*min) : 0;
      const double hi = max ? *max + 0.01 * std::abs(*max) : 0;
      const bool passes_on = input.passes_on;
      // The words are made only for a finding: most pins pass.
      std::optional<std::string> range_words;
      auto range_text = [&]() -> const std::string& {
        if (!range_words) range_words = range_phrase(min, max);
        return *range_words;
      };
      bool done = false;
      for (const SupplyInputTables::Range& named : tables.refs(input)) {
        for (const std::size_t pin : tables.pins(named)) {
          if (done) break;
          auto net = pin_net(ex, ctx.netlist, c, pin);
          if (!net || !ctx.power.voltage[*net] || ctx.power.ground[*net]) continue;
          const double v = *ctx.power.voltage[*net];
          const std::string& pin_name = part.pins()[pin].name;
          const std::string& net_name = ctx.netlist.nets[*net].name;
          auto ref_of = [&] { return part.pin_ref(pin); };
          auto head_of = [&] { return tick(part.path) + " (" + lp.name + ") "; };
          if ((min && v < lo) || (max && v > hi)) {
            const std::string ref_text = ref_of();
            const std::string head = head_of();
            const std::string& range = range_text();
            findings.push(Finding::make("erc.supply", ref_text, Severity::error,
                                        head + "needs " + range + " on " + pin_name + ", but " +
                                            tick(net_name) + " is " + volts(v) +
                                            ctx.supply_phrase(*net) +
                                            ": power it from a rail in its range")
                              .with_pin(part.path, ref_text, net_name)
                              .with_prompt("Feed " + pin_name + " of " + tick(part.path) +
                                           " from a rail within " + range +
                                           ", or choose a part that runs from " + volts(v) + "."));
            done = true;
            break;
          }
          // Both ends below are the rail's limits: most rails a part runs from
          // have none, or stay inside its range.
          if (passes_on || !ctx.power.limits[*net]) continue;
          const auto lv = min ? net_lowest_volts(ctx, *net) : std::nullopt;
          if (lv && lo > *lv && !(vbus_port_minimum(ctx, *net) && *min <= vbus_min) &&
              !is_regulator_output(ctx, *net)) {
            {
              const auto low = ctx.net_lowest(*net);
              const std::string ref_text = ref_of();
              const std::string head = head_of();
              const std::string& range = range_text();
              const bool battery = net_from_battery_port(ctx, *net);
              const Severity severity =
                  !battery && low->volts < 0.95 * *min ? Severity::warning : Severity::info;
              const std::string reason =
                  battery ? "stop in firmware before the cell gets there, or use a part that "
                            "runs from lower"
                          : "it isn't guaranteed to work there; use a part that runs from "
                            "lower, or a supply that stays higher";
              findings.push(Finding::make("erc.supply.range", ref_text, severity,
                                          head + "needs " + range + " on " + pin_name + ", but " +
                                              low->text + ": " + reason)
                                .with_pin(part.path, ref_text, net_name)
                                .with_prompt("Keep " + tick(net_name) + " above " + volts(*min) +
                                             " for " + tick(part.path) +
                                             ", or choose a part that runs from " +
                                             volts(low->volts) + "."));
              done = true;
              break;
            }
          }
          // The rail's height is the cheaper question, so it is asked first.
          const auto hv = max ? net_highest_volts(ctx, *net) : std::nullopt;
          if (hv && *hv > hi && !pin_has_fixed_max(lp, part.pins()[pin].number)) {
            {
              const auto high = ctx.net_highest(*net);
              const std::string ref_text = ref_of();
              const std::string head = head_of();
              const std::string& range = range_text();
              const Severity severity =
                  high->volts <= 1.05 * *max ? Severity::info : Severity::warning;
              findings.push(Finding::make("erc.supply.range", ref_text, severity,
                                          head + "takes " + range + " on " + pin_name + ", but " +
                                              high->text +
                                              ": that is beyond what its datasheet guarantees; "
                                              "use a part rated for " +
                                              volts(high->volts) + ", or a supply that stays lower")
                                .with_pin(part.path, ref_text, net_name)
                                .with_prompt("Keep " + tick(net_name) + " within " + volts(*max) +
                                             " for " + tick(part.path) + "."));
              done = true;
              break;
            }
          }
        }
        if (done) break;
      }
    }
  }
}

bool is_driver_type(kv_library::ElectricalType t, bool power_out) {
  using T = kv_library::ElectricalType;
  return t == T::output || t == T::bidirectional || t == T::tri_state ||
         (power_out && t == T::power_out);
}

bool tvs_like(const kv_library::Part& part) {
  // Compared letter by letter in lower case, with no copy of each keyword:
  // every pin with a maximum asks.
  auto same_lower = [](std::string_view k, std::string_view word) {
    if (k.size() != word.size()) return false;
    for (std::size_t i = 0; i < k.size(); ++i) {
      char ch = k[i];
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (ch != word[i]) return false;
    }
    return true;
  };
  return std::ranges::any_of(part.keywords, [&](const std::string& k) {
    return same_lower(k, "tvs") || same_lower(k, "esd");
  });
}

// `highest` gives the net's highest voltage with its words; it is asked only
// for a finding, after net_highest_volts says the net goes above the pin's maximum.
// It is a template parameter rather than a std::function, so no wrapper is
// made for each of the many pins that ask.
template <class Highest>
std::optional<Finding> overvoltage_range(const ErcContext& ctx, std::size_t c, std::size_t pin,
                                         std::size_t net, const Highest& highest,
                                         PartBounds& bounds, MaxLimitTables& tables,
                                         const std::set<std::size_t>& marked) {
  constexpr double margin = 0.05;
  const auto high_volts = net_highest_volts(ctx, net);
  if (!high_volts) return std::nullopt;
  const ExpandedPart& part = ctx.expansion.components[c];
  const kv_library::Part& lp = part.library_part->part;
  // The part's keywords are read once for all its pins.
  if (!bounds.tvs) bounds.tvs = tvs_like(lp);
  const bool tvs = *bounds.tvs;
  const double factor = tvs ? 1.1 : 1.0;
  // A rail that stays within the part's lowest maximum passes every pin's
  // own: their entries are not read.
  if (!bounds.floor_at_high) bounds.floor_at_high = high_floor(ctx, c, bounds);
  if (factor * *bounds.floor_at_high + margin >= *high_volts) return std::nullopt;
  auto max = abs_max_at_high(ctx, c, pin, bounds, tables);
  if (!max) {
    for (const TvsProfile& t : ctx.tvs_profiles(c)) {
      if (std::ranges::find(t.pins, pin) != t.pins.end()) {
        max = t.standoff;
        break;
      }
    }
  }
  if (!max) return std::nullopt;
  if (factor * *max + margin >= *high_volts) return std::nullopt;
  if (marked.contains(net)) return std::nullopt;
  const std::optional<NetExtreme>& high = highest(net);
  const std::string ref = part.pin_ref(pin);
  const std::string& net_name = ctx.netlist.nets[net].name;
  const auto nominal = ctx.power.voltage[net];
  if (!tvs && nominal && std::abs(*nominal - *max) < 0.01 && high->volts <= 1.05 * *max + 0.005) {
    return Finding::make("erc.overvoltage.range", ref, Severity::info,
                         tick(ref) + " (" + lp.name + ") takes at most " + volts(*max) +
                             ", the voltage of " + tick(net_name) + " itself, and " + high->text +
                             ": its datasheet states its maximum at the voltage it runs from, so "
                             "check that it allows the supply's tolerance")
        .with_pin(part.path, ref, net_name);
  }
  const std::string reason =
      tvs ? "it would conduct there and overheat; use one with a higher stand-off voltage"
          : "it may fail if the supply gets there; use a part rated for it, or keep the rail "
            "below that";
  return Finding::make("erc.overvoltage.range", ref, Severity::warning,
                       tick(ref) + " (" + lp.name + ") takes at most " + volts(*max) + ", but " +
                           high->text + ": " + reason)
      .with_pin(part.path, ref, net_name)
      .with_prompt("Keep " + tick(net_name) + " within " + volts(*max) + " for " + tick(ref) +
                   ", or use a part rated for " + volts(high->volts) + ".");
}

// The nets whose logic levels the bus family marked are its to report: a
// finding on one is not made at all, and the check is asked only once a pin
// would have one, as most pins have none.
void check_overvoltage(const ErcContext& ctx, const std::set<std::size_t>& marked,
                       Findings& findings) {
  const Expansion& ex = ctx.expansion;
  // Each net's highest voltage and its words, made once per net that has a
  // finding: those are few, so they sit in a short list searched from its
  // end, where a slot for every net would be made and unmade for nothing.
  std::vector<std::pair<std::size_t, std::optional<NetExtreme>>> highest;
  auto highest_of = [&](std::size_t net) -> const std::optional<NetExtreme>& {
    for (auto it = highest.rbegin(); it != highest.rend(); ++it) {
      if (it->first == net) return it->second;
    }
    return highest.emplace_back(net, ctx.net_highest(net)).second;
  };
  // Most parts have no absolute maximum and are plainly no suppressor: the
  // index lists the others, and its mark says which of them are plainly none.
  const ErcIndex& index = ctx.index();
  const std::vector<std::uint8_t>& no_tvs = index.no_tvs;
  // The component's bounds, resolved as its pins ask for them.
  PartBounds bounds;
  MaxLimitTables max_limits;
  for (const std::size_t c : index.limited) {
    const ExpandedPart& part = ex.components[c];
    const kv_library::Part& lp = part.library_part->part;
    if (lp.absolute_maximum.empty() && (no_tvs[c] || !ctx.is_rated_tvs(c))) continue;
    bounds.reset(lp.absolute_maximum.size());
    // Only a level above the part's lowest bound can pass a pin's own.
    const std::optional<double> floor = nominal_floor(ctx, c, bounds);
    const double level_cap = floor ? *floor + 0.05 : std::numeric_limits<double>::infinity();
    // A part's pins lie on its terminals in order: pin_net, read off them.
    const std::size_t first = part.first_terminal;
    const std::size_t terminals = ctx.netlist.terminal_net.size();
    const std::size_t pin_count =
        first < terminals ? std::min(part.pins().size(), terminals - first) : 0;
    const std::optional<std::size_t>* const net_of =
        ctx.netlist.terminal_net.data() + std::min(first, terminals);
    for (std::size_t pin = 0; pin < pin_count; ++pin) {
      const std::optional<std::size_t> net = net_of[pin];
      if (!net) continue;
      const std::optional<double>& level = ctx.power.levels[*net];
      const auto max =
          level && *level > level_cap ? abs_max_nominal(ctx, c, pin, bounds) : std::nullopt;
      if (max && *level > *max + 0.05) {
        if (marked.contains(*net)) continue;
        const std::string ref = part.pin_ref(pin);
        const std::string& net_name = ctx.netlist.nets[*net].name;
        std::optional<std::pair<double, std::string>> source;
        for (const auto& [m, mp] : ctx.netlist.nets[*net].members) {
          const ExpandedPart& other = ex.components[m];
          if (m == c || !other.fitted() || !is_driver_type(other.pins()[mp].type, true)) continue;
          auto io = ctx.io_supply(m, mp);
          if (io && (!source || *io >= source->first)) source = {{*io, other.pin_ref(mp)}};
        }
        const std::string from = source ? " from " + tick(source->second) : ctx.supply_phrase(*net);
        findings.push(Finding::make("erc.overvoltage", ref, Severity::error,
                                    tick(ref) + " (" + lp.name + ") takes at most " + volts(*max) +
                                        abs_max_detail(ctx, c, pin, *max) + ", but " +
                                        tick(net_name) + " reaches " + volts(*level) + from +
                                        ": it isn't tolerant of that; use a level shifter, a "
                                        "divider, or a part on the same supply")
                          .with_pin(part.path, ref, net_name)
                          .with_prompt("Keep " + tick(net_name) + " within " + volts(*max) +
                                       " for " + tick(ref) + "."));
        continue;
      }
      // A net with no rail limits has no highest voltage to pass the pin's maximum.
      if (!ctx.power.limits[*net]) continue;
      if (auto f = overvoltage_range(ctx, c, pin, *net, highest_of, bounds, max_limits, marked)) {
        findings.push(std::move(*f));
      }
    }
  }
}

// ctx.io_supply over one check's pins, each component's first answer kept
// beside the absolute-maximum entries of its pin. io_supply reads a pin only
// through those entries (pin_limits), so the pins of a component that share
// them share its answer: a part drives many nets through pins alike, and each
// ask is a walk over the entries and the supply's bounds.
class KeptIoSupplies {
 public:
  explicit KeptIoSupplies(const ErcContext& ctx) : ctx_(ctx), slots_(64, 0) {}
  std::optional<double> operator()(std::size_t c, std::size_t pin) {
    std::uint32_t& slot = slot_of(c);
    if (slot != 0) {
      const Kept& k = kept_[slot - 1];
      if (same_entries(k.entries, k.table->limits(pin))) return k.volts;
      return ctx_.io_supply(c, pin);
    }
    const PinLimits& table = ctx_.pin_limits(c);
    const std::optional<double> volts = ctx_.io_supply(c, pin);
    kept_.push_back({c, &table, table.limits(pin), volts});
    slot = static_cast<std::uint32_t>(kept_.size());
    if (2 * kept_.size() > slots_.size()) grow();
    return volts;
  }

 private:
  struct Kept {
    std::size_t component = 0;
    const PinLimits* table = nullptr;
    std::span<const std::uint32_t> entries;
    std::optional<double> volts;
  };
  // A pin's entries are one or two: a call to compare them costs more.
  static bool same_entries(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  // Open-addressed by component, at most half full: a slot for every
  // component would be a table as long as the design cleared for a few
  // hundred parts that drive. The parts of repeated blocks lie at even
  // steps, so the component is spread over the slots before it is cut.
  std::uint32_t& slot_of(std::size_t c) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = (c * 0x9E3779B97F4A7C15ull) >> shift_;; at = (at + 1) & mask) {
      std::uint32_t& s = slots_[at];
      if (s == 0 || kept_[s - 1].component == c) return s;
    }
  }
  void grow() {
    slots_.assign(2 * slots_.size(), 0);
    --shift_;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      slot_of(kept_[i].component) = static_cast<std::uint32_t>(i + 1);
    }
  }
  const ErcContext& ctx_;
  std::vector<std::uint32_t> slots_;  // 0 or a kept answer's position + 1
  unsigned shift_ = 64 - 6;           // the slots are 1 << (64 - shift_)
  std::vector<Kept> kept_;
};

// The high level a pin drives and whether the datasheet states it.
std::optional<std::pair<double, bool>> driver_high_level(const ErcContext& ctx, std::size_t c,
                                                         std::size_t pin,
                                                         KeptIoSupplies& io_supply) {
  const auto& levels = ctx.expansion.components[c].pins()[pin].levels;
  const bool usable =
      !levels.empty() && std::ranges::none_of(levels, [](const kv_library::LogicLevels& l) {
        return l.ioh && *l.ioh > 0.0005;
      });
  if (usable) {
    if (auto voh = pin_level(ctx, c, pin, &kv_library::LogicLevels::voh)) return {{*voh, true}};
  }
  auto io = io_supply(c, pin);
  if (!io) return std::nullopt;
  return {{*io, false}};
}

// Whether pin_level reads one VIH off both lists of entries: it reads each
// entry's supply point and VIH alone. Their figures are compared bit for bit,
// so 0 and -0, which print apart, are not taken for one another.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool same_vih_reading(std::span<const kv_library::LogicLevels> a,
                      std::span<const kv_library::LogicLevels> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto &x = a[i], &y = b[i];
    if (x.at.has_value() != y.at.has_value() || x.vih.has_value() != y.vih.has_value()) {
      return false;
    }
    if (x.at && (x.at->pin != y.at->pin || !same_bits(x.at->volts, y.at->volts))) return false;
    if (!x.vih) continue;
    if (x.vih->form.index() != y.vih->form.index()) return false;
    if (const double* v = std::get_if<double>(&x.vih->form)) {
      if (!same_bits(*v, std::get<double>(y.vih->form))) return false;
      continue;
    }
    const auto& r = std::get<kv_library::RelativeLevel>(x.vih->form);
    const auto& q = std::get<kv_library::RelativeLevel>(y.vih->form);
    if (r.pin != q.pin || !same_bits(r.times, q.times) || !same_bits(r.plus, q.plus)) return false;
  }
  return true;
}

// Each package's input pins and the bidirectional ones whose levels state a
// VIH, listed on the first part that asks: the parts of a design repeat on a
// few packages, and a pin's type and levels are reads of its whole record.
// A bidirectional pin none of whose entries states a VIH has no threshold
// (pin_level answers none for it, and the supply's 70 % is an input's), so
// it is left out rather than looked at on every part.
//
// A pin's VIH (pin_level) is read off its level entries and the component's
// supply voltages alone, so the pins of a component whose entries read alike
// (same_vih_reading) share one answer: each listed pin names the first of its
// list that reads alike, and that one keeps the answer for the component last
// asked about.
// A part's many GPIOs mostly share one set of entries.
class PackageInputs {
 public:
  std::span<const std::uint32_t> of(const ExpandedPart& part) {
    using T = kv_library::ElectricalType;
    for (const auto& [package, from, to] : lists_) {
      if (package == part.package) return std::span(pins_).subspan(from, to - from);
    }
    const auto pins = part.pins();
    const auto from = static_cast<std::uint32_t>(pins_.size());
    for (std::size_t pin = 0; pin < pins.size(); ++pin) {
      if (pins[pin].type == T::input || pins[pin].type == T::bidirectional) {
        const auto& levels = pins[pin].levels;
        const bool vih = std::ranges::any_of(
            levels, [](const kv_library::LogicLevels& e) { return e.vih.has_value(); });
        // A bidirectional pin with no VIH has no threshold to compare: not listed.
        if (!vih && pins[pin].type != T::input) continue;
        auto same = static_cast<std::uint32_t>(pins_.size());
        for (std::uint32_t k = from; k < pins_.size(); ++k) {
          if (same_as_[k] == k && same_vih_reading(pins[pins_[k]].levels, levels)) {
            same = k;
            break;
          }
        }
        pins_.push_back(static_cast<std::uint32_t>(pin));
        same_as_.push_back(same);
      }
    }
    kept_.resize(pins_.size());
    const auto to = static_cast<std::uint32_t>(pins_.size());
    lists_.push_back({part.package, from, to});
    return std::span(pins_).subspan(from, to - from);
  }
  // pin_level(ctx, c, pin, vih) of the listed pin at `listed`, a place in a
  // span of() gave for c's package.
  std::optional<double> vih(const ErcContext& ctx, std::size_t c, const std::uint32_t& listed) {
    const auto at = static_cast<std::size_t>(&listed - pins_.data());
    Kept& kept = kept_[same_as_[at]];
    if (kept.component != c) {
      kept.component = c;
      kept.volts = pin_level(ctx, c, listed, &kv_library::LogicLevels::vih);
    }
    return kept.volts;
  }

 private:
  struct List {
    const kv_library::Resolved* package;
    std::uint32_t from, to;
  };
  struct Kept {
    std::size_t component = static_cast<std::size_t>(-1);  // none asked yet
    std::optional<double> volts;
  };
  std::vector<List> lists_;
  std::vector<std::uint32_t> pins_;
  std::vector<std::uint32_t> same_as_;  // per listed pin, the first of its list that reads alike
  std::vector<Kept> kept_;              // per listed pin, read at the one same_as_ names
};

// A net's possible drivers in member order with the high level each drives,
// worked out on the first input of another component that compares with it.
struct DriverHigh {
  std::size_t component = 0;
  std::size_t pin = 0;
  std::optional<std::pair<double, bool>> high;
  bool rated = false;  // high is worked out
};

// The finding of an input whose threshold the lowest driver on its net stays
// below, `supply` the one its VIH is taken from when the datasheet states
// none. Out of line: few inputs have one, and the words would crowd the walk
// over all of them out of its registers.
[[gnu::noinline]] void push_logic_level(const ErcContext& ctx, const ExpandedPart& part,
                                        std::size_t pin, std::size_t net, const DriverHigh& best,
                                        double vih, std::optional<double> supply,
                                        Findings& findings) {
  const auto [voh, voh_stated] = *best.high;
  const std::string driver_ref = ctx.expansion.components[best.component].pin_ref(best.pin);
  const std::string ref = part.pin_ref(pin);
  const std::string& net_name = ctx.netlist.nets[net].name;
  const std::string need = !supply ? "reads a high from " + volts(vih) + " up (its datasheet's VIH)"
                                   : "runs at " + volts(*supply) + " and usually needs about " +
                                         volts(vih) + " for a high";
  const std::string drive = tick(driver_ref) + " drives " + tick(net_name) + " only to " +
                            volts(voh) + (voh_stated ? " (its datasheet's VOH)" : "");
  findings.push(Finding::make("erc.logic-level", ref, Severity::warning,
                              tick(ref) + " (" + part.library_part->part.name + ") " + need +
                                  ", but " + drive +
                                  ": use a level shifter, or parts on the same logic supply")
                    .with_pin(part.path, ref, net_name)
                    .with_prompt("Match the logic levels of " + tick(ref) + " and " +
                                 tick(driver_ref) + "."));
}

void check_logic_levels(const ErcContext& ctx, const std::set<std::size_t>& marked,
                        Findings& findings) {
  using T = kv_library::ElectricalType;
  const Expansion& ex = ctx.expansion;
  // Each net's drivers are found once, however many inputs sit on it. Every
  // net's drivers sit in one list, so a net asked about costs no allocation
  // of its own. The level a driver drives is worked out only once an input
  // of another component compares with it: most drivers share a net with
  // inputs of their own part alone (a part's bidirectional pins are both),
  // and the levels are the costly part.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  struct NetDrivers {
    std::size_t begin = none;  // none: not found yet
    std::size_t end = 0;
    bool one_part = true;  // every driver is of one component
    // A net of many drivers (a bus every node shares) is ranked once, so that
    // its inputs are not each walked over all its drivers: the first lowest
    // driver, and the first lowest of a component other than its own.
    bool ranked = false;
    bool ordered = true;  // no level ranked compares unordered
    std::size_t lowest = none;
    std::size_t lowest_elsewhere = none;
  };
  // Up to this many drivers a net's inputs scan them; past it the net is ranked.
  constexpr std::size_t scanned_drivers = 16;
  // About one driver a net, read off a built-in design: sized once rather
  // than moved a dozen times as it doubles.
  std::vector<DriverHigh> all_drivers;
  all_drivers.reserve(ctx.netlist.nets.size());
  std::vector<NetDrivers> drivers_of(ctx.netlist.nets.size());
  KeptIoSupplies io_supply(ctx);
  const std::vector<std::uint32_t>& types = ctx.index().pin_types;
  // A part with no pin of a driving type (most members: passives) is passed
  // over on its type marks, without reading its pins.
  constexpr std::uint32_t driving = ErcIndex::type_bit(T::output) |
                                    ErcIndex::type_bit(T::bidirectional) |
                                    ErcIndex::type_bit(T::tri_state);
  // The index marks only fitted parts, so a marked member is fitted.
  const std::uint32_t* const types_of = types.data();
  const ExpandedPart* const parts = ex.components.data();
  auto drivers = [&](std::size_t net) -> NetDrivers& {
    NetDrivers& memo = drivers_of[net];
    if (memo.begin == none) {
      memo.begin = all_drivers.size();
      std::size_t first_part = none;
      for (const auto& [m, mp] : ctx.netlist.nets[net].members) {
        if ((types_of[m] & driving) == 0) continue;
        if (!is_driver_type(parts[m].pins()[mp].type, false)) continue;
        if (first_part == none) {
          first_part = m;
        } else if (m != first_part) {
          memo.one_part = false;
        }
        all_drivers.push_back({m, mp, std::nullopt});
      }
      memo.end = all_drivers.size();
    }
    return memo;
  };
  auto rate = [&](DriverHigh& d) {
    if (d.rated) return;
    d.high = driver_high_level(ctx, d.component, d.pin, io_supply);
    d.rated = true;
  };
  auto rank = [&](NetDrivers& memo) {
    memo.ranked = true;
    for (std::size_t i = memo.begin; i < memo.end; ++i) {
      DriverHigh& d = all_drivers[i];
      rate(d);
      if (!d.high) continue;
      if (std::isnan(d.high->first)) memo.ordered = false;
      if (memo.lowest == none || d.high->first < all_drivers[memo.lowest].high->first) {
        memo.lowest = i;
      }
    }
    if (memo.lowest == none) return;
    const std::size_t own = all_drivers[memo.lowest].component;
    for (std::size_t i = memo.begin; i < memo.end; ++i) {
      const DriverHigh& d = all_drivers[i];
      if (!d.high || d.component == own) continue;
      if (memo.lowest_elsewhere == none ||
          d.high->first < all_drivers[memo.lowest_elsewhere].high->first) {
        memo.lowest_elsewhere = i;
      }
    }
  };
  constexpr std::uint32_t inputs =
      ErcIndex::type_bit(T::input) | ErcIndex::type_bit(T::bidirectional);
  PackageInputs package_inputs;
  // The index marks only fitted parts: the mark alone passes over the rest,
  // and over the parts with no input, unread.
  const std::size_t terminals = ctx.netlist.terminal_net.size();
  const std::size_t count = ex.components.size();
  // The next part with an input from c on, or count: a scan of its own, so
  // the marks it reads stay in registers over the many parts it passes.
  auto next_with_inputs = [types_of, count](std::size_t c) {
    while (c < count && (types_of[c] & inputs) == 0) ++c;
    return c;
  };
  for (std::size_t c = next_with_inputs(0); c < count; c = next_with_inputs(c + 1)) {
    const ExpandedPart& part = parts[c];
    const auto pins = part.pins();
    // A part's pins lie on its terminals in order: pin_net, read off them.
    const std::size_t first = part.first_terminal;
    for (const std::uint32_t& pin : package_inputs.of(part)) {
      if (first + pin >= terminals) break;
      const std::optional<std::size_t> net = ctx.netlist.terminal_net[first + pin];
      if (!net || ctx.power.voltage[*net]) continue;
      // The lowest driver first: most inputs have none but themselves, and
      // then their own levels need no working out.
      NetDrivers& on_net = drivers(*net);
      // No driver but the input's own part: no level to compare with.
      if (on_net.begin == on_net.end ||
          (on_net.one_part && all_drivers[on_net.begin].component == c)) {
        continue;
      }
      // The input's own threshold before the drivers' levels: an input with
      // none needs no driver's level. The supply is asked only when the
      // datasheet states no VIH.
      std::optional<double> supply;  // none when the datasheet states the VIH
      std::optional<double> vih;
      if (auto l = package_inputs.vih(ctx, c, pin)) {
        vih = l;
      } else if (pins[pin].type == T::input) {
        supply = io_supply(c, pin);
        if (supply) vih = 0.7 * *supply;
      }
      if (!vih) continue;
      // The first lowest driver of another component.
      const DriverHigh* best = nullptr;
      if (on_net.end - on_net.begin > scanned_drivers && !on_net.ranked) rank(on_net);
      if (on_net.ranked && on_net.ordered) {
        // The first lowest of all, unless it is the input's own: then the
        // first lowest of the other components.
        const std::size_t at = on_net.lowest != none && all_drivers[on_net.lowest].component != c
                                   ? on_net.lowest
                                   : on_net.lowest_elsewhere;
        if (at != none) best = &all_drivers[at];
      } else {
        for (std::size_t i = on_net.begin; i < on_net.end; ++i) {
          DriverHigh& d = all_drivers[i];
          if (d.component == c) continue;
          rate(d);
          if (!d.high) continue;
          if (!best || d.high->first < best->high->first) best = &d;
        }
      }
      if (!best) continue;
      const auto [voh, voh_stated] = *best->high;
      if (voh >= *vih - 0.05 || marked.contains(*net)) continue;
      push_logic_level(ctx, part, pin, *net, *best, *vih, supply, findings);
    }
  }
}

void check_rails(const ErcContext& ctx, Findings& findings) {
  const Expansion& ex = ctx.expansion;
  for (const RailConflict& conflict : ctx.power.conflicts) {
    std::vector<std::string> supplies;
    for (const auto& [c, v] : conflict.candidates) {
      supplies.push_back(tick(ex.components[c].path) + " (" + volts(v) + ")");
    }
    const std::string& name = ctx.netlist.nets[conflict.net].name;
    findings.push(
        Finding::make("erc.rail.conflict", ctx.net_subject(conflict.net), Severity::error,
                      "Supplies at different voltages drive " + tick(name) + ": " +
                          join_and(supplies, 4) + ". Give each its own rail")
            .with_net(name)
            .with_prompt("Split " + tick(name) + " so each regulator drives its own rail."));
  }
  // Few nets are named for a voltage: the walk over all of them reads two
  // flags a net through pointers taken once, which a finding's push could
  // otherwise make it load again at every step.
  const std::optional<double>* const named_of = ctx.power.name_voltage.data();
  const std::optional<double>* const real_of = ctx.power.voltage.data();
  for (std::size_t n = 0, count = ctx.netlist.nets.size(); n < count; ++n) {
    if (!named_of[n] || !real_of[n]) continue;
    const double named = *named_of[n];
    const double real = *real_of[n];
    const SupplySource::Kind k = ctx.power.supply[n].kind;
    if (k == SupplySource::Kind::none || k == SupplySource::Kind::connector ||
        k == SupplySource::Kind::named) {
      continue;
    }
    if (std::abs(named - real) <= 0.1 * std::abs(named)) continue;
    const std::string& name = ctx.netlist.nets[n].name;
    findings.push(Finding::make("erc.rail.name", ctx.net_subject(n), Severity::warning,
                                "Net " + tick(name) + " is named for " + volts(named) +
                                    ", but it is " + volts(real) + ctx.supply_phrase(n) +
                                    ": rename it, or feed it from the right supply")
                      .with_net(name)
                      .with_prompt("Rename " + tick(name) + " after its real voltage (" +
                                   volts(real) + "), or fix its supply."));
  }
}

}  // namespace

void check_voltages(const ErcContext& context, Findings& findings) {
  check_supply_ranges(context, findings);
  {
    // The bus family, which runs first, marked the nets whose logic levels
    // are its to report: neither check makes a finding on one.
    const auto marked = context.logic_level_nets.read();
    check_overvoltage(context, *marked, findings);
    check_logic_levels(context, *marked, findings);
  }
  check_rails(context, findings);
  check_power_budget(context, findings);
}

}  // namespace kv_circuit
