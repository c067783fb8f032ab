// The part family's driver and its rule engine with the kinds that look only
// at wiring, capacitors, series resistors, crystals and straps; the pull and
// filtered kinds are in part_rules.cpp.
#include "kv-circuit/erc/parts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/part_common.hpp"
#include "kv-circuit/erc/part_queries.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/short_text.hpp"
#include "kv-library/part_check.hpp"
#include "kv-library/quantity.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

using namespace part_rule_helpers;

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;
using kv_library::ElectricalType;
using kv_model::Quantity;

// ------------------------------------------------------------ connections

std::optional<RuleViolation> rule_connect(const ErcContext& ctx, std::size_t c,
                                          std::span<const std::size_t> pins) {
  std::set<std::optional<std::size_t>> entries;
  for (std::size_t p : pins) entries.insert(pin_net(ctx, c, p));
  if (entries.size() == 1 && *entries.begin()) return std::nullopt;
  RuleViolation v;
  std::vector<std::string> texts;
  for (std::size_t p : pins) texts.push_back(describe_pin(ctx, c, p));
  v.detail = " (" + join_and(texts, 6) + ")";
  v.pins.assign(pins.begin(), pins.end());
  std::optional<std::size_t> target;
  for (std::size_t p : pins) {
    if ((target = pin_net(ctx, c, p))) break;
  }
  if (!target) return v;
  std::vector<std::string> add;
  std::vector<std::string> removed;
  for (std::size_t p : pins) {
    const auto net = pin_net(ctx, c, p);
    if (!net) {
      add.push_back(ctx.pin_name(c, p));
    } else if (*net == *target) {
      continue;
    } else if (const DesignNetRecord* entry = design_entry(ctx, *net)) {
      if (std::find(removed.begin(), removed.end(), entry->name) != removed.end()) continue;
      removed.push_back(entry->name);
      add.insert(add.end(), entry->refs.begin(), entry->refs.end());
    } else {
      add.push_back(ctx.pin_name(c, p));
    }
  }
  Object change;
  if (const DesignNetRecord* entry = design_entry(ctx, *target)) {
    std::vector<std::string> listed;
    for (const std::string& t : entry->refs) push_once(listed, t);
    for (const std::string& t : add) push_once(listed, t);
    Object net;
    net.insert("name", Value(entry->name));
    net.insert("pins", texts_value(listed));
    change.insert("nets", Value(Array{Value(std::move(net))}));
    if (!removed.empty()) change.insert("removeNets", texts_value(removed));
  } else {
    if (auto label = ctx.net_label(*target)) add.push_back(*label);
    Object net;
    net.insert("connect", texts_value(add));
    change.insert("nets", Value(Array{Value(std::move(net))}));
  }
  v.fix = ChangesFix{"Connect them to `" + net_name(ctx, *target) + "`", std::move(change)};
  return v;
}

std::optional<RuleViolation> rule_tie(const ErcContext& ctx, std::size_t c,
                                      std::span<const std::size_t> pins, kv_library::TieTo to) {
  const bool ground = to == kv_library::TieTo::ground;
  std::vector<std::size_t> bad;
  bool all_unconnected = true;
  for (std::size_t p : pins) {
    const auto net = pin_net(ctx, c, p);
    if (net && (ground ? ctx.power.ground[*net] : ctx.net_is_supply(*net))) continue;
    if (net) all_unconnected = false;
    bad.push_back(p);
  }
  if (bad.empty()) return std::nullopt;
  RuleViolation v;
  std::vector<std::string> texts;
  for (std::size_t p : bad) texts.push_back(describe_pin(ctx, c, p));
  v.detail = " (" + join_and(texts, 4) + ")";
  v.pins = bad;
  if (!ground || !all_unconnected) return v;
  const auto gnd = ctx.ground_net();
  if (!gnd) return v;
  auto change = ctx.named_net_pin_change(*gnd, ctx.pin_name(c, bad.front()));
  if (!change) return v;
  if (Value* nets = change->find("nets"); nets && nets->is_array() && !nets->array().empty()) {
    if (Value* list = nets->array().front().find("pins"); list && list->is_array()) {
      for (std::size_t i = 1; i < bad.size(); ++i) {
        list->array().emplace_back(ctx.pin_name(c, bad[i]));
      }
    }
  }
  v.fix = ChangesFix{"Connect to `" + net_name(ctx, *gnd) + "`", std::move(*change)};
  return v;
}

bool drives(ElectricalType t, bool same_part) {
  switch (t) {
    case ElectricalType::output:
    case ElectricalType::bidirectional:
    case ElectricalType::tri_state:
    case ElectricalType::open_collector:
    case ElectricalType::open_emitter:
      return true;
    case ElectricalType::passive:
    case ElectricalType::power_out:
    case ElectricalType::unspecified:
      return !same_part;
    default:
      return false;
  }
}

bool pin_driven(const ErcContext& ctx, std::size_t c, std::size_t p) {
  const auto net = pin_net(ctx, c, p);
  if (!net) return false;
  if (ctx.power.ground[*net] || ctx.net_is_supply(*net)) return true;
  for (const auto& [mc, mp] : ctx.netlist.nets[*net].members) {
    if (mc == c && mp == p) continue;
    const ExpandedPart& m = ctx.expansion.components[mc];
    if (m.fitted() && drives(m.pins()[mp].type, mc == c)) return true;
  }
  return ctx.record_port_pin(c, p);
}

std::optional<RuleViolation> rule_driven(const ErcContext& ctx, std::size_t c,
                                         std::span<const std::size_t> pins) {
  std::vector<std::size_t> bad;
  for (std::size_t p : pins) {
    if (!pin_driven(ctx, c, p)) bad.push_back(p);
  }
  if (bad.empty()) return std::nullopt;
  const ExpandedPart& part = ctx.expansion.components[c];
  RuleViolation v;
  std::vector<std::string> texts;
  bool all_unconnected = true;
  for (std::size_t p : bad) {
    if (pin_net(ctx, c, p)) {
      all_unconnected = false;
      texts.push_back("nothing drives " + pin_name_of(ctx, c, p));
    } else {
      texts.push_back(pin_name_of(ctx, c, p) + " is unconnected");
    }
  }
  v.detail = " (" + join_and(texts, 4) + ")";
  v.pins = bad;
  if (!all_unconnected) return v;
  // A spare gate: its input may go to ground when its output "nY" is free.
  for (std::size_t p : bad) {
    std::string_view gate = pin_name_of(ctx, c, p);
    while (!gate.empty() && std::isalpha(static_cast<unsigned char>(gate.back())) &&
           static_cast<unsigned char>(gate.back()) < 0x80) {
      gate.remove_suffix(1);
    }
    if (gate.empty() ||
        !std::all_of(gate.begin(), gate.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      return v;
    }
    const auto outputs = part.pins_named(std::string(gate) + "Y");
    if (outputs.empty()) return v;
    for (std::size_t o : outputs) {
      if (ctx.pin_reaches_other_part(c, o)) return v;
    }
  }
  const auto gnd = ctx.ground_net();
  if (!gnd) return v;
  std::vector<std::string> refs;
  for (std::size_t p : bad) refs.push_back(ctx.pin_name(c, p));
  if (auto change = ctx.connect_pins_change(*gnd, refs)) {
    v.fix = ChangesFix{"Tie the spare gates' inputs to ground", std::move(*change)};
  }
  return v;
}

std::optional<RuleViolation> rule_not_connected(const ErcContext& ctx, std::size_t c,
                                                std::span<const std::size_t> pins) {
  std::vector<std::size_t> bad;
  for (std::size_t p : pins) {
    if (ctx.pin_reaches_other_part(c, p)) bad.push_back(p);
  }
  if (bad.empty()) return std::nullopt;
  RuleViolation v;
  std::vector<std::string> texts;
  std::vector<std::string> names;
  for (std::size_t p : bad) {
    texts.push_back(describe_pin(ctx, c, p));
    names.push_back(pin_name_of(ctx, c, p));
  }
  v.detail = " (" + join_and(texts, 4) + ")";
  v.pins = bad;
  v.fix = PromptFix{"Take " + join_and(names, 4) + " of `" + ctx.expansion.components[c].path +
                    "` off their nets and mark them {\"nc\": [\u2026]}."};
  return v;
}

std::optional<RuleViolation> rule_attached(const ErcContext& ctx, std::size_t c,
                                           const std::string& interface) {
  const ExpandedPart& part = ctx.expansion.components[c];
  if (!part.library_part) return std::nullopt;
  const auto& interfaces = part.library_part->part.interfaces;
  std::size_t index = 0;
  while (index < interfaces.size() && interfaces[index].id != interface) ++index;
  if (index == interfaces.size()) return std::nullopt;
  const ErcInterface* use = listed_interface_use(ctx, c, index);
  if (!use || !use->type) return std::nullopt;
  std::vector<std::string> missing;
  std::vector<std::size_t> pins;
  for (const kv_library::SignalDef& def : use->type->signals) {
    if (!def.required) continue;
    const SignalPins* signal = use->signal_pins(def.name);
    bool attached = false;
    if (signal) {
      for (std::size_t p : *signal) {
        if (reaches_fitted_member(ctx, c, p)) attached = true;
      }
    }
    if (attached) continue;
    missing.push_back(def.name);
    if (signal) pins.insert(pins.end(), signal->begin(), signal->end());
  }
  if (missing.empty()) return std::nullopt;
  RuleViolation v;
  v.detail =
      " (" + join_and(missing, 6) + (missing.size() == 1 ? " is" : " are") + " not connected)";
  v.pins = std::move(pins);
  return v;
}

// ------------------------------------------------------------ capacitors

std::optional<double> farads(std::string_view text) {
  auto v = kv_library::UnitValue::parse(text, kv_library::Unit::farad);
  if (!v) return std::nullopt;
  return v->value;
}

std::string shown_farads(std::string_view text) {
  if (auto f = farads(text)) return kv_model::format_si(*f, Quantity::Capacitance);
  return std::string(text);
}

Object with_id(Object entry, const std::string& id) {
  json_map_insert_circuit(entry, "id", Value(id));
  return entry;
}

Object connect_entry(std::string a, std::string b) {
  Object o;
  o.insert("connect", Value(Array{Value(std::move(a)), Value(std::move(b))}));
  return o;
}

// Each rail's capacitors to ground as far as the capacitor rule has read
// them, for the pass: a rule is met once it finds the few it needs, and a
// rail's members run to thousands, so a walk stops there and the next ask of
// the net picks it up where it stopped. The capacitors read are those of
// ErcContext::ground_capacitors, in its order, so a count over them stops at
// the same one as over that list.
class GroundWalks {
 public:
  // How many of the net's capacitors to ground lie in [least, most], counted
  // no further than `need`.
  std::size_t fitting(const ErcContext& ctx, std::size_t net, double least, double most,
                      std::size_t need) {
    std::size_t have = 0;
    const auto count = [&](std::span<const CapacitorLink> caps) {
      for (const CapacitorLink& cap : caps) {
        if (cap.capacitance >= least && cap.capacitance <= most && ++have == need) return true;
      }
      return false;
    };
    if (const auto* made = ctx.index().ground_caps.peek(net)) {
      count(*made);
      return have;
    }
    if (slot_.empty()) slot_.assign(ctx.netlist.nets.size(), 0);
    std::uint32_t& slot = slot_.at(net);
    if (slot == 0) {
      walks_.emplace_back();
      slot = static_cast<std::uint32_t>(walks_.size());
    }
    Walk& walk = walks_[slot - 1];
    if (count(walk.found)) return have;
    walk.next = read_ground_capacitors(ctx, net, walk.next, walk.found, {least, most, need}, have);
    return have;
  }

 private:
  struct Walk {
    std::vector<CapacitorLink> found;
    std::size_t next = 0;
  };
  std::vector<std::uint32_t> slot_;  // by net: 1 + the walk's place, 0 for none yet
  std::vector<Walk> walks_;
};

// The rule's value comes in read already (farads of rule.value): the parts of
// one library part share the rule, so its text is read once for all of them.
// `on` is the pass's list of (net, pin) to sort the pins in, kept from part
// to part so it is not made anew for each.
std::optional<RuleViolation> rule_capacitor(const ErcContext& ctx, std::size_t c,
                                            std::span<const std::size_t> pins,
                                            const kv_library::rule::Capacitor& rule,
                                            std::optional<double> v,
                                            std::vector<std::pair<std::size_t, std::size_t>>& on,
                                            GroundWalks& walks) {
  if (!v) return std::nullopt;
  // The pins by net, nets ascending and each net's pins in the rule's order:
  // a rule names a handful of pins, so a sort in place beats a tree of lists.
  on.clear();
  for (std::size_t p : pins) {
    const auto net = pin_net(ctx, c, p);
    if (!net || ctx.power.ground[*net]) continue;
    std::size_t at = on.size();
    while (at > 0 && on[at - 1].first > *net) --at;
    on.insert(on.begin() + static_cast<std::ptrdiff_t>(at), {*net, p});
  }
  struct Short {
    std::size_t net;
    std::size_t pin;
    std::size_t missing;
  };
  std::vector<Short> shorts;
  std::vector<std::string> texts;
  for (std::size_t first = 0, end = 0; first < on.size(); first = end) {
    const std::size_t net = on[first].first;
    while (end < on.size() && on[end].first == net) ++end;
    const std::size_t need = rule.per == kv_library::Per::net ? 1 : end - first;
    // The count is read only when it falls short, so it may stop once it
    // reaches what the pins need: a rail's capacitors are many, and the first
    // few usually fit.
    const std::size_t have = walks.fitting(ctx, net, 0.47 * *v, 2.2 * *v, need);
    if (have >= need) continue;
    std::set<std::string> names;
    for (std::size_t i = first; i < end; ++i) names.insert(pin_name_of(ctx, c, on[i].second));
    std::string listed;
    for (const std::string& n : names) listed += (listed.empty() ? "" : ", ") + n;
    texts.push_back("`" + net_name(ctx, net) + "` (" + listed + ") has " + std::to_string(have) +
                    " of the " + std::to_string(need) + " it needs");
    shorts.push_back({net, on[first].second, need - have});
  }
  if (shorts.empty()) return std::nullopt;
  RuleViolation out;
  out.detail = " \u2014 " + join_and(texts, 4);
  for (const Short& s : shorts) out.pins.push_back(s.pin);
  const auto gnd = ctx.ground_net();
  const auto label = gnd ? ctx.net_label(*gnd) : std::nullopt;
  if (!label) return out;
  const std::string segment = last_segment(ctx.expansion.components[c].path);
  Array parts;
  Array nets;
  for (std::size_t i = 0; i < shorts.size(); ++i) {
    const Object entry = capacitor_part_for_net(ctx, shorts[i].net, *v, rule.value);
    for (std::size_t k = 0; k < shorts[i].missing; ++k) {
      const std::string id =
          ctx.unique_part_name("c_" + segment + "_" + pin_name_of(ctx, c, shorts[i].pin) + "_" +
                               std::to_string(10 * i + k + 1));
      parts.emplace_back(with_id(entry, id));
      nets.emplace_back(connect_entry(id + ".1", ctx.pin_name(c, shorts[i].pin)));
      nets.emplace_back(connect_entry(id + ".2", *label));
    }
  }
  Object change;
  change.insert("parts", Value(std::move(parts)));
  change.insert("nets", Value(std::move(nets)));
  out.fix = ChangesFix{"Add " + rule.value + " capacitors to ground", std::move(change)};
  return out;
}

std::optional<RuleViolation> rule_capacitor_between(
    const ErcContext& ctx, std::size_t c, const kv_library::rule::CapacitorBetween& rule) {
  const ExpandedPart& part = ctx.expansion.components[c];
  const auto as = part.pins_named(rule.pins[0]);
  const auto bs = part.pins_named(rule.pins[1]);
  if (as.empty() || bs.empty()) return std::nullopt;
  const auto v = farads(rule.value);
  if (!v) return std::nullopt;
  const std::size_t a = as.front(), b = bs.front();
  std::optional<double> lo, hi;
  if (rule.min) {
    if (auto m = farads(*rule.min)) lo = 0.99 * *m;
  }
  if (rule.max) {
    if (auto m = farads(*rule.max)) hi = 1.01 * *m;
  }
  const std::string range = rule.min && rule.max
                                ? shown_farads(*rule.min) + " to " + shown_farads(*rule.max)
                                : "about " + shown_farads(rule.value);
  const auto na = pin_net(ctx, c, a), nb = pin_net(ctx, c, b);
  RuleViolation out;
  out.pins = {a, b};
  if (na && nb) {
    const auto caps = ctx.capacitors_between(*na, *nb);
    auto acceptable = [&](double f) {
      if (lo && hi) return *lo <= f && f <= *hi;
      if (lo) return f >= *lo;
      if (hi) return f <= *hi;
      return 0.47 * *v <= f && f <= 2.2 * *v;
    };
    if (std::any_of(caps.begin(), caps.end(),
                    [&](const CapacitorLink& l) { return acceptable(l.capacitance); })) {
      return std::nullopt;
    }
    if (!caps.empty()) {
      const CapacitorLink& first = caps.front();
      out.detail = " (`" + ctx.expansion.components[first.part].path + "` between " + rule.pins[0] +
                   " and " + rule.pins[1] + " is " +
                   kv_model::format_si(first.capacitance, Quantity::Capacitance) + "; it takes " +
                   range + ")";
      Object change;
      change.insert("parts",
                    Value(Array{Value(ctx.part_change(first.part, "value", Value(rule.value)))}));
      out.fix = ChangesFix{"Use " + shown_farads(rule.value), std::move(change)};
      return out;
    }
  }
  out.detail = " (there's no capacitor between " + rule.pins[0] + " and " + rule.pins[1] + ")";
  const std::string id = ctx.unique_part_name("c_" + last_segment(part.path) + "_" + rule.pins[0]);
  Object entry;
  if (na) {
    entry = capacitor_part_for_net(ctx, *na, *v, rule.value);
  } else if (nb) {
    entry = capacitor_part_for_net(ctx, *nb, *v, rule.value);
  } else {
    entry.insert("part", Value("capacitor"));
    entry.insert("value", Value(rule.value));
    entry.insert("package", Value("0402"));
  }
  Object change;
  change.insert("parts", Value(Array{Value(with_id(std::move(entry), id))}));
  change.insert("nets", Value(Array{Value(connect_entry(id + ".1", ctx.pin_name(c, a))),
                                    Value(connect_entry(id + ".2", ctx.pin_name(c, b)))}));
  out.fix = ChangesFix{
      "Add " + shown_farads(rule.value) + " between " + rule.pins[0] + " and " + rule.pins[1],
      std::move(change)};
  return out;
}

// ------------------------------------------------------------ series and crystal

// What the checks of one pass over the parts read from the library alone:
// every part of a library part and package applies the same checks, so the
// pins a check names (through the package's pin index) and the values of
// capacitor, pull, series and crystal rules are found once. The keys are
// addresses in the library and the indexes, which stay put for the pass.
struct PartRuleMemo {
  // Each check's pin lists by package index. A list stays where it is made
  // (the deque), so the few kept in `recent` stay good.
  std::unordered_map<
      const kv_library::Check*,
      std::vector<std::pair<const PackagePinIndex*, const std::vector<std::size_t>*>>>
      pins;
  std::deque<std::vector<std::size_t>> lists;
  // The lists asked last, a slot per check address: the parts of a library
  // part ask its checks over and over, so most asks end here, before the
  // table. A list never changes once made, so an answer found here is the
  // table's.
  struct Recent {
    const kv_library::Check* check = nullptr;
    const PackagePinIndex* index = nullptr;
    const std::vector<std::size_t>* list = nullptr;
  };
  static constexpr std::size_t RECENT_SLOTS = 64;
  std::array<Recent, RECENT_SLOTS> recent{};
  struct ReadValue {
    const std::string* text;
    kv_library::Unit unit;
    std::optional<double> value;  // in the base unit; none when the text does not read
  };
  std::vector<ReadValue> values;
  // The capacitor rule's pins by net, a list kept for the pass.
  std::vector<std::pair<std::size_t, std::size_t>> pin_nets;
  GroundWalks ground_walks;

  const std::vector<std::size_t>& pins_of(const ErcContext& ctx, std::size_t c,
                                          const kv_library::Check& check,
                                          std::vector<std::size_t>& scratch) {
    const PackagePinIndex* index = ctx.expansion.components[c].index();
    auto find = [&] {
      const std::vector<std::string_view> names = kv_library::rule_pins(check.rule);
      return component_pins_named(ctx.expansion, c, std::span<const std::string_view>(names));
    };
    // Without an index the pins come from the part's own table, never kept.
    if (index == nullptr) return scratch = find();
    Recent& slot = recent[(reinterpret_cast<std::uintptr_t>(&check) / sizeof(kv_library::Check)) %
                          RECENT_SLOTS];
    if (slot.check == &check && slot.index == index) return *slot.list;
    auto& known = pins[&check];
    const std::vector<std::size_t>* list = nullptr;
    for (const auto& [at, kept] : known) {
      if (at == index) {
        list = kept;
        break;
      }
    }
    if (list == nullptr) {
      list = &lists.emplace_back(find());
      known.emplace_back(index, list);
    }
    slot = {&check, index, list};
    return *list;
  }

  // The two resonator pins of the index's crystals, by place in its list,
  // none where the crystal does not have exactly two: the oscillator rules
  // and the load check both ask them of every crystal, and use them only
  // when there are two.
  using CrystalPins = std::optional<std::pair<std::size_t, std::size_t>>;
  std::vector<std::optional<CrystalPins>> crystal_pins;

  const CrystalPins& crystal_pins_of(const ErcContext& ctx, std::size_t i) {
    const ErcIndex& index = ctx.index();
    if (crystal_pins.size() != index.crystals.size()) crystal_pins.resize(index.crystals.size());
    std::optional<CrystalPins>& kept = crystal_pins[i];
    if (!kept) {
      const std::vector<std::size_t> terms = crystal_terminals(ctx, index.crystals[i]);
      kept.emplace(terms.size() == 2 ? CrystalPins(std::pair(terms[0], terms[1])) : std::nullopt);
    }
    return *kept;
  }

  std::optional<double> value_of(const std::string& text, kv_library::Unit unit) {
    for (const ReadValue& r : values) {
      if (r.text == &text && r.unit == unit) return r.value;
    }
    std::optional<double> value;
    if (auto parsed = kv_library::UnitValue::parse(text, unit)) value = parsed->value;
    return values.emplace_back(ReadValue{&text, unit, value}).value;
  }
};

// The rule's value comes in read already (ohms of rule.value).
std::optional<RuleViolation> rule_series(const ErcContext& ctx, std::size_t c,
                                         std::span<const std::size_t> pins,
                                         const kv_library::rule::Series& rule,
                                         std::optional<double> ohms) {
  if (!ohms) return std::nullopt;
  const double r = *ohms;
  std::vector<std::string> texts;
  RuleViolation v;
  for (std::size_t p : pins) {
    const std::string name = pin_name_of(ctx, c, p);
    const auto net = pin_net(ctx, c, p);
    if (!net) {
      texts.push_back(name + " is unconnected");
      v.pins.push_back(p);
      continue;
    }
    const auto resistors = ctx.resistors_not_to(*net, *net);
    const ResistorLink* fit = nullptr;
    for (const ResistorLink& l : resistors) {
      if (l.resistance && *l.resistance >= 0.8 * r && *l.resistance <= 1.25 * r) {
        fit = &l;
        break;
      }
    }
    if (fit) {
      bool connector = false;
      for (const auto& [mc, mp] : ctx.netlist.nets[*net].members) {
        if (mc == c && mp == p) continue;
        const ExpandedPart& m = ctx.expansion.components[mc];
        if (m.fitted() && m.library_part->part.category == kv_library::Category::connector) {
          connector = true;
        }
      }
      if (!connector) continue;
      texts.push_back(name + " also reaches a connector directly, bypassing `" +
                      ctx.expansion.components[fit->part].path + "`");
    } else if (!resistors.empty() && resistors.front().resistance) {
      texts.push_back(name + "'s series resistor `" +
                      ctx.expansion.components[resistors.front().part].path + "` is " +
                      kv_model::format_si(*resistors.front().resistance, Quantity::Resistance));
    } else {
      texts.push_back(name + " has none");
    }
    v.pins.push_back(p);
  }
  if (v.pins.empty()) return std::nullopt;
  v.detail = " (" + join_and(texts, 4) + ")";
  std::vector<std::string> all;
  for (std::size_t p : pins) all.push_back(pin_name_of(ctx, c, p));
  v.fix = PromptFix{"Put a " + rule.value + " resistor in series with each of " + join_and(all, 4) +
                    " of `" + ctx.expansion.components[c].path + "`, close to the chip."};
  return v;
}

// The net itself, then the far side of each resistor on it, with that resistor.
std::vector<std::pair<std::size_t, std::optional<std::size_t>>> nets_around(const ErcContext& ctx,
                                                                            std::size_t net) {
  std::vector<std::pair<std::size_t, std::optional<std::size_t>>> out{{net, std::nullopt}};
  for (const ResistorLink& l : ctx.resistors_not_to(net, net)) {
    if (l.net) out.emplace_back(*l.net, l.part);
  }
  return out;
}

const std::pair<std::size_t, std::optional<std::size_t>>* around(
    const std::vector<std::pair<std::size_t, std::optional<std::size_t>>>& list, std::size_t net) {
  for (const auto& e : list) {
    if (e.first == net) return &e;
  }
  return nullptr;
}

// The rule's frequency comes in read already (hertz of rule.frequency).
std::optional<RuleViolation> rule_crystal(const ErcContext& ctx, std::size_t c,
                                          const kv_library::rule::Crystal& rule,
                                          std::optional<double> wanted, Findings& findings,
                                          PartRuleMemo& memo) {
  const ExpandedPart& part = ctx.expansion.components[c];
  const auto xis = part.pins_named(rule.pins[0]);
  const auto xos = part.pins_named(rule.pins[1]);
  if (xis.empty() || xos.empty()) return std::nullopt;
  const std::size_t xi = xis.front(), xo = xos.front();
  const std::string& XI = rule.pins[0];
  const std::string& XO = rule.pins[1];
  RuleViolation v;
  v.pins = {xi, xo};
  const auto ni = pin_net(ctx, c, xi), no = pin_net(ctx, c, xo);
  if (!ni || !no) {
    v.detail = " (" + XI + " or " + XO + " is unconnected)";
    return v;
  }
  for (const auto& [mc, mp] : ctx.netlist.nets[*ni].members) {
    if (mc == c) continue;
    const ExpandedPart& m = ctx.expansion.components[mc];
    const auto t = m.pins()[mp].type;
    if (m.fitted() && (t == ElectricalType::output || t == ElectricalType::power_out)) {
      return std::nullopt;
    }
  }
  const auto around_in = nets_around(ctx, *ni);
  const auto around_out = nets_around(ctx, *no);
  std::optional<std::size_t> crystal;
  std::size_t input_net = 0, output_net = 0;
  std::optional<std::size_t> through;
  const ErcIndex& index = ctx.index();
  const auto& crystal_nets = index.crystal_nets.get([&] {
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> made;
    made.reserve(index.crystals.size());
    for (std::size_t i = 0; i < index.crystals.size(); ++i) {
      const std::size_t k = index.crystals[i];
      const PartRuleMemo::CrystalPins& terms = memo.crystal_pins_of(ctx, i);
      std::optional<std::pair<std::size_t, std::size_t>> ends;
      if (terms) {
        const auto t1 = pin_net(ctx, k, terms->first), t2 = pin_net(ctx, k, terms->second);
        if (t1 && t2) ends = {*t1, *t2};
      }
      made.push_back(ends);
    }
    return made;
  });
  for (std::size_t i = 0; i < index.crystals.size() && !crystal; ++i) {
    const auto& ends = crystal_nets[i];
    if (!ends) continue;
    const std::size_t k = index.crystals[i], t1 = ends->first, t2 = ends->second;
    if (const auto* a = around(around_in, t1); a && around(around_out, t2)) {
      crystal = k, input_net = t1, output_net = t2, through = a->second;
    } else if (const auto* b = around(around_in, t2); b && around(around_out, t1)) {
      crystal = k, input_net = t2, output_net = t1, through = b->second;
    }
  }
  if (!crystal) {
    v.detail = " (there's no crystal between " + XI + " and " + XO + ")";
    return v;
  }
  const std::string& y_path = ctx.expansion.components[*crystal].path;
  if (through) {
    const std::string& rs = ctx.expansion.components[*through].path;
    findings.push(Finding::make("erc.crystal.resistor", part.path + "." + XI, Severity::warning,
                                "`" + rs + "` sits between " + XI + " of `" + part.path +
                                    "` and the crystal `" + y_path +
                                    "`: the series resistor belongs on the oscillator's output, " +
                                    XO + ", not its input")
                      .with_part(rs)
                      .with_prompt("Move `" + rs + "` from " + XI + " to " + XO + " of `" +
                                   part.path + "`."));
  }
  std::vector<std::string> texts;
  const auto figures = crystal_spec(ctx.expansion, *crystal);
  if (figures.frequency && wanted && std::fabs(*figures.frequency - *wanted) > 0.001 * *wanted) {
    texts.push_back("`" + y_path + "` is " +
                    kv_model::format_si(*figures.frequency, Quantity::Frequency) + ", not " +
                    kv_model::format_si(*wanted, Quantity::Frequency));
  }
  if (!rule.built_in_load) {
    for (std::size_t net : {input_net, output_net}) {
      if (ctx.ground_capacitors(net).empty()) {
        texts.push_back("`" + net_name(ctx, net) + "` has no load capacitor to ground");
      }
    }
  }
  if (texts.empty()) return std::nullopt;
  v.detail = " (" + join_and(texts, 4) + ")";
  return v;
}

// ------------------------------------------------------------ straps

std::optional<RuleViolation> rule_strap(const ErcContext& ctx, std::size_t c,
                                        std::span<const std::size_t> pins,
                                        kv_library::StrapLevel level) {
  const bool high = level == kv_library::StrapLevel::high;
  const std::string level_word = high ? "high" : "low";
  const std::string other = high ? "low" : "high";
  std::vector<std::string> texts;
  std::vector<std::size_t> bad;
  std::vector<std::size_t> pullers;
  bool tied = false;
  for (std::size_t p : pins) {
    const auto net = pin_net(ctx, c, p);
    if (!net) continue;
    const std::string name = pin_name_of(ctx, c, p);
    const std::size_t before = texts.size();
    if (high ? static_cast<bool>(ctx.power.ground[*net]) : ctx.net_is_supply(*net)) {
      texts.push_back(name + " is tied to `" + net_name(ctx, *net) + "`");
      tied = true;
    } else {
      const auto resistors = ctx.resistors_to(*net, [&](std::size_t n) {
        return high ? static_cast<bool>(ctx.power.ground[n]) : ctx.net_is_supply(n);
      });
      for (const ResistorLink& r : resistors) {
        if (r.resistance && *r.resistance >= 1e6) continue;
        const std::string value =
            r.resistance ? " (" + kv_model::format_si(*r.resistance, Quantity::Resistance) + ")"
                         : "";
        texts.push_back("`" + ctx.expansion.components[r.part].path + "`" + value + " pulls " +
                        name + " " + other + " to `" + net_name(ctx, *r.net) + "`");
        pullers.push_back(r.part);
      }
      std::vector<std::size_t> path;
      std::vector<StrapLoad> loads;
      strap_load_paths(ctx, *net, !high, high ? "A" : "K", path, loads);
      for (const StrapLoad& load : loads) {
        std::vector<std::string> paths;
        for (std::size_t k : load.path) paths.push_back(ctx.expansion.components[k].path);
        texts.push_back(join_and_quoted(paths, 3) + " between " + name + " and `" +
                        net_name(ctx, load.end) + "` hold" + (load.path.size() == 1 ? "s" : "") +
                        " it " + other);
      }
    }
    if (texts.size() > before) bad.push_back(p);
  }
  if (bad.empty()) return std::nullopt;
  RuleViolation v;
  v.detail = " (" + join_and(texts, 4) + ")";
  v.pins = bad;
  const ExpandedPart& part = ctx.expansion.components[c];
  if (tied || pullers.empty()) {
    std::vector<std::string_view> names;
    for (std::size_t p : bad) names.push_back(part.pins()[p].name);
    v.fix = PromptFix{"Keep " + join_and_str(names, 4) + " of `" + part.path + "` " + level_word +
                      " at reset: move what pulls or loads " + (bad.size() == 1 ? "it" : "them") +
                      " " + other +
                      " to a pin that isn't a strapping pin (a button to the other side may "
                      "stay)."};
    return v;
  }
  Array parts;
  Array removed;
  std::vector<std::string> paths;
  for (std::size_t k : pullers) {
    const ExpandedPart& r = ctx.expansion.components[k];
    paths.push_back(r.path);
    if (r.block) {
      parts.emplace_back(ctx.part_change(k, "dnp", Value(true)));
    } else {
      removed.emplace_back(r.path);
    }
  }
  Object change;
  if (!parts.empty()) change.insert("parts", Value(std::move(parts)));
  if (!removed.empty()) change.insert("removeParts", Value(std::move(removed)));
  v.fix = ChangesFix{"Remove " + join_and_quoted(paths, 4), std::move(change)};
  return v;
}

// ------------------------------------------------------------ driver passes

std::string_view verification_words(kv_library::Verification v) {
  switch (v) {
    case kv_library::Verification::verified:
      return "verified";
    case kv_library::Verification::kicad:
      return "from KiCad's libraries";
    case kv_library::Verification::catalog:
      return "from the parts catalog";
    case kv_library::Verification::user:
      return "made in the part wizard";
    case kv_library::Verification::unverified:
      return "unverified";
  }
  return "unverified";
}

bool needs_checking(kv_library::Verification v) {
  return v == kv_library::Verification::catalog || v == kv_library::Verification::user ||
         v == kv_library::Verification::unverified;
}

// The crystal is the index's crystal at place `at`. An oscillator chip's
// capacitor rule names its pins through the pass's memo, which keeps the
// crystal's own pins too.
void check_crystal_load(const ErcContext& ctx, std::size_t at, Findings& findings,
                        PartRuleMemo& memo) {
  const std::size_t k = ctx.index().crystals[at];
  const ExpandedPart& y = ctx.expansion.components[k];
  const auto cl = crystal_spec(ctx.expansion, k).load_capacitance;
  if (!cl) return;
  const PartRuleMemo::CrystalPins& pair = memo.crystal_pins_of(ctx, at);
  if (!pair) return;
  const std::size_t terms[] = {pair->first, pair->second};
  const auto l1 = crystal_pin_load(ctx, k, terms[0]);
  const auto l2 = crystal_pin_load(ctx, k, terms[1]);
  if (!l1 || !l2) return;
  constexpr double pf = 1e-12;
  const double c1 = l1->total, c2 = l2->total;
  const double cs = c1 * c2 / (c1 + c2);
  const double low = cs + 2 * pf, high = cs + 5 * pf;
  std::string amount, effect;
  if (low > 1.1 * *cl) {
    amount = "too much", effect = "runs slow and may be slow to start";
  } else if (high < 0.9 * *cl) {
    amount = "too little", effect = "runs fast";
  } else {
    return;
  }
  // An oscillator chip that states its own load rule covers the crystal.
  // Asked only of a load out of bounds: both end the check without a
  // finding, so which is asked first changes nothing but the cost.
  for (std::size_t t : terms) {
    const auto net = pin_net(ctx, k, t);
    if (!net) continue;
    for (const auto& [mc, mp] : ctx.netlist.nets[*net].members) {
      if (mc == k) continue;
      const ExpandedPart& m = ctx.expansion.components[mc];
      if (!m.library_part) continue;
      for (const kv_library::Check& check : m.library_part->part.checks) {
        if (!std::holds_alternative<kv_library::rule::Capacitor>(check.rule)) continue;
        std::vector<std::size_t> scratch;
        const auto& named = memo.pins_of(ctx, mc, check, scratch);
        if (std::find(named.begin(), named.end(), mp) != named.end()) return;
      }
    }
  }
  auto si = [](double f) { return kv_model::format_si(f, Quantity::Capacitance); };
  const double b = std::max(l1->built_in, l2->built_in);
  std::vector<std::string> loaders;
  if (b > 0) loaders.push_back("the oscillator's built-in " + si(b) + " a pin");
  std::vector<std::size_t> caps = l1->capacitors;
  caps.insert(caps.end(), l2->capacitors.begin(), l2->capacitors.end());
  std::vector<std::string> cap_paths;
  for (std::size_t cap : caps) {
    cap_paths.push_back(ctx.expansion.components[cap].path);
    loaders.push_back("`" + cap_paths.back() + "`");
  }
  const std::string first = "`" + y.path + "` is cut for a " + si(*cl) + " load, but " +
                            join_and(loaders, 4) + " give it about " + si(low) + "\u2013" +
                            si(high) + " (in series, with 2\u20135 pF from the board): " + amount +
                            " load, so it " + effect;
  const double n = 2 * (*cl - 3 * pf) - b;
  Finding f;
  if (!caps.empty() && n >= 1 * pf) {
    const double e12 = round_e12(n);
    Array parts;
    for (std::size_t cap : caps) {
      const ExpandedPart& cp = ctx.expansion.components[cap];
      std::string text;
      if (cp.parsed) {
        kv_model::ParsedValue pv = *cp.parsed;
        pv.value = e12;
        text = pv.fmt();
      } else {
        text = si(e12);
      }
      parts.emplace_back(ctx.part_change(cap, "value", Value(std::move(text))));
    }
    Object change;
    change.insert("parts", Value(std::move(parts)));
    f = Finding::make("erc.crystal.load", y.path, Severity::warning,
                      first + ". Use about " + si(e12) + " each")
            .with_part(y.path)
            .with_changes("Use " + si(e12) + " load capacitors", std::move(change));
  } else {
    const std::string a = si(b / 2 + 2 * pf), z = si(b / 2 + 5 * pf);
    const std::string advice =
        caps.empty() ? "Use a crystal cut for " + a + "\u2013" + z + ", or add about " +
                           si(round_e12(std::max(n, 1 * pf))) + " to ground on each pin"
                     : "Take " + join_and_quoted(cap_paths, 4) + " off: a crystal cut for " + a +
                           "\u2013" + z + " needs nothing outside";
    f = Finding::make("erc.crystal.load", y.path, Severity::warning, first + ". " + advice)
            .with_part(y.path)
            .with_prompt(advice + " for `" + y.path + "`.");
  }
  findings.push(std::move(f));
}

const kv_library::Check& usb_c_check() {
  static const kv_library::Check check = [] {
    kv_library::Check c;
    c.id = "cc-pull-downs";
    c.rule = kv_library::rule::Pull{{"CC1", "CC2"}, kv_library::PullDirection::down, "5.1k"};
    c.severity = kv_library::Severity::warning;
    c.message =
        "A USB-C sink (device) needs its own 5.1 k\u03a9 pull-down on CC1 and on CC2, or a USB-C "
        "charger won't turn VBUS on; one resistor shared by both makes e-marked cables read the "
        "board as an audio adapter";
    c.cite =
        "USB Type-C Cable and Connector Specification R2.0, CC functional model: Sink Rd on each "
        "CC pin, 5.1 k\u03a9 \u00b120 % (Rd/Rd vs Ra/Ra detection)";
    c.only_if_connected = false;
    return c;
  }();
  return check;
}

void apply_part_check(const ErcContext& ctx, std::size_t c, const kv_library::Check& check,
                      Findings& findings, PartRuleMemo& memo);

// The pins the part's checks name come through the pass's memo, as for the
// checks themselves, and so does the pull-down check made here.
void check_usb_c(const ErcContext& ctx, std::size_t k, Findings& findings, PartRuleMemo& memo) {
  const ExpandedPart& part = ctx.expansion.components[k];
  // Most connectors have no CC pins: the package's index answers that in
  // place, and only a part without one has its pins listed.
  const PackagePinIndex* index = part.index();
  std::vector<std::size_t> listed[2];
  auto named = [&](std::size_t i, std::string_view name) -> std::span<const std::size_t> {
    if (index) return index->named(name);
    return listed[i] = part.pins_named(name);
  };
  const std::span<const std::size_t> cc1 = named(0, "CC1");
  if (cc1.empty()) return;
  const std::span<const std::size_t> cc2 = named(1, "CC2");
  if (cc2.empty()) return;
  auto is_cc = [&](std::size_t p) {
    return std::find(cc1.begin(), cc1.end(), p) != cc1.end() ||
           std::find(cc2.begin(), cc2.end(), p) != cc2.end();
  };
  std::vector<std::size_t> scratch;
  for (const kv_library::Check& check : part.library_part->part.checks) {
    for (std::size_t p : memo.pins_of(ctx, k, check, scratch)) {
      if (is_cc(p)) return;
    }
  }
  for (const std::span<const std::size_t> list : {cc1, cc2}) {
    for (std::size_t p : list) {
      const auto net = pin_net(ctx, k, p);
      if (net &&
          !ctx.resistors_to(*net, [&](std::size_t n) { return ctx.net_is_supply(n); }).empty()) {
        return;
      }
    }
  }
  apply_part_check(ctx, k, usb_c_check(), findings, memo);
}

}  // namespace

namespace {

// The package's index lists each name's pins; without one the table is walked.
template <class Name>
std::vector<std::size_t> pins_named_each_once(const ExpandedPart& part,
                                              std::span<const Name> names) {
  std::vector<std::size_t> out;
  auto add = [&](std::size_t p) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  const PackagePinIndex* index = part.index();
  for (const Name& name : names) {
    if (index) {
      for (std::size_t p : index->named(name)) add(p);
    } else {
      for (std::size_t p : part.pins_named(name)) add(p);
    }
  }
  return out;
}

}  // namespace

std::vector<std::size_t> component_pins_named(const Expansion& ex, std::size_t component,
                                              std::span<const std::string> names) {
  return pins_named_each_once(ex.components[component], names);
}

std::vector<std::size_t> component_pins_named(const Expansion& ex, std::size_t component,
                                              std::span<const std::string_view> names) {
  return pins_named_each_once(ex.components[component], names);
}

double round_e12(double value) {
  static constexpr double steps[] = {1.2, 1.5, 1.8, 2.2, 2.7, 3.3, 3.9, 4.7, 5.6, 6.8, 8.2, 10.0};
  const double decade = std::pow(10.0, std::floor(std::log10(value)));
  double best = decade;
  for (double s : steps) {
    const double candidate = s * decade;
    if (std::fabs(std::log(candidate / value)) < std::fabs(std::log(best / value))) {
      best = candidate;
    }
  }
  return best;
}

std::vector<std::size_t> crystal_terminals(const ErcContext& ctx, std::size_t component) {
  const ExpandedPart& part = ctx.expansion.components[component];
  if (part.library_part && part.library_part->part.crystal) {
    std::vector<std::size_t> out;
    out.reserve(part.library_part->part.crystal->terminals.size());
    for (const std::string& name : part.library_part->part.crystal->terminals) {
      auto pin = part.first_pin_named(name);
      if (!pin) pin = part.first_pin_named("#" + name);
      if (pin) out.push_back(*pin);
    }
    if (out.size() == 2) return out;
  }
  std::vector<std::size_t> out;
  const auto pins = part.pins();
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (!is_ground_name(pins[i].name)) out.push_back(i);
  }
  return out;
}

std::optional<PinLoad> crystal_pin_load(const ErcContext& ctx, std::size_t component,
                                        std::size_t pin) {
  const auto net = pin_net(ctx, component, pin);
  if (!net) return std::nullopt;
  PinLoad load;
  // The net's two-pin links whose part has a capacitance and whose other pin
  // is on ground, in link order, each with its parsed value: the net's
  // capacitors to ground, which the oscillator rule has mostly asked of the
  // crystal's nets already. The total adds them in the same order.
  const std::vector<CapacitorLink>& caps = ctx.ground_capacitors(*net);
  load.capacitors.reserve(caps.size());
  for (const CapacitorLink& cap : caps) {
    load.capacitors.push_back(cap.part);
    load.total += cap.capacitance;
  }
  bool found = false;
  for (const auto& [mc, mp] : ctx.netlist.nets[*net].members) {
    const ExpandedPart& m = ctx.expansion.components[mc];
    if (!m.library_part) continue;
    for (const kv_library::Check& check : m.library_part->part.checks) {
      const auto* rule = std::get_if<kv_library::rule::Crystal>(&check.rule);
      if (!rule || !rule->built_in_load) continue;
      bool names_pin = false;
      for (const std::string& n : rule->pins) {
        if (m.pin_is_named(mp, n)) names_pin = true;
      }
      if (!names_pin) continue;
      const auto f = farads(*rule->built_in_load);
      if (!f) continue;
      load.built_in = *f;
      found = true;
      break;
    }
    if (found) break;
  }
  if (load.capacitors.empty() && !(load.built_in > 0)) return std::nullopt;
  load.total += load.built_in;
  return load;
}

kv_json::Object capacitor_part_for_net(const ErcContext& ctx, std::size_t net, double wanted,
                                       std::string_view value_text) {
  std::optional<double> highest = ctx.power.voltage[net];
  if (ctx.power.limits[net]) {
    highest = std::max(highest.value_or(ctx.power.limits[net]->max), ctx.power.limits[net]->max);
  }
  const double required = highest ? 1.25 * *highest : 0.0;
  auto candidates_of = [&](std::string_view id) {
    std::vector<StockCapacitor> out;
    const kv_library::LibraryPart* lp = ctx.expansion.library->part(id);
    if (!lp) return out;
    for (const kv_library::Lcsc& e : lp->part.sourcing.lcsc) {
      if (!e.value) continue;
      auto parsed = kv_model::parse_value(*e.value, Quantity::Capacitance);
      if (!parsed || parsed->quantity != Quantity::Capacitance) continue;
      out.push_back(StockCapacitor{std::string(id), &e, *parsed});
    }
    return out;
  };
  auto entry = [](std::string part, std::string value, std::string package) {
    Object o;
    o.insert("part", Value(std::move(part)));
    o.insert("value", Value(std::move(value)));
    o.insert("package", Value(std::move(package)));
    return o;
  };
  std::vector<StockCapacitor> all = candidates_of("capacitor");
  for (const StockCapacitor& c : all) {
    if (capacitor_candidate_fits(wanted, required, c) && *c.entry->package == "0402") {
      return entry("capacitor", std::string(value_text), "0402");
    }
  }
  for (StockCapacitor& c : candidates_of("capacitor-electrolytic")) all.push_back(std::move(c));
  if (const StockCapacitor* best = best_stock_capacitor(wanted, required, all)) {
    return entry(best->part_id, best->value.fmt(), *best->entry->package);
  }
  return entry("capacitor", std::string(value_text), "0402");
}

namespace {

void apply_part_check(const ErcContext& ctx, std::size_t c, const kv_library::Check& check,
                      Findings& findings, PartRuleMemo& memo);

}  // namespace

void check_part_rules(const ErcContext& ctx, std::size_t c, const kv_library::Check& check,
                      Findings& findings) {
  PartRuleMemo memo;
  apply_part_check(ctx, c, check, findings, memo);
}

namespace {

void apply_part_check(const ErcContext& ctx, std::size_t c, const kv_library::Check& check,
                      Findings& findings, PartRuleMemo& memo) {
  const ExpandedPart& part = ctx.expansion.components[c];
  std::vector<std::size_t> scratch;
  const std::vector<std::size_t>& pins = memo.pins_of(ctx, c, check, scratch);
  if (check.only_if_connected) {
    const bool any = std::any_of(pins.begin(), pins.end(), [&](std::size_t p) {
      const std::size_t g = ctx.netlist.terminal_group[part.first_terminal + p];
      return ctx.netlist.group_pins[g] > 1 || ctx.netlist.group_ports[g] > 0;
    });
    if (!any) return;
  }
  namespace r = kv_library::rule;
  std::optional<RuleViolation> v;
  std::visit(
      [&](const auto& rule) {
        using T = std::decay_t<decltype(rule)>;
        if constexpr (std::is_same_v<T, r::Connect>) {
          v = rule_connect(ctx, c, pins);
        } else if constexpr (std::is_same_v<T, r::Tie>) {
          v = rule_tie(ctx, c, pins, rule.to);
        } else if constexpr (std::is_same_v<T, r::Capacitor>) {
          v = rule_capacitor(ctx, c, pins, rule, memo.value_of(rule.value, kv_library::Unit::farad),
                             memo.pin_nets, memo.ground_walks);
        } else if constexpr (std::is_same_v<T, r::CapacitorBetween>) {
          v = rule_capacitor_between(ctx, c, rule);
        } else if constexpr (std::is_same_v<T, r::Series>) {
          v = rule_series(ctx, c, pins, rule, memo.value_of(rule.value, kv_library::Unit::ohm));
        } else if constexpr (std::is_same_v<T, r::Pull>) {
          const auto ohms =
              rule.value ? memo.value_of(*rule.value, kv_library::Unit::ohm) : std::nullopt;
          v = check_pull_rule(ctx, c, pins, rule.direction, rule.value, ohms, check.severity);
        } else if constexpr (std::is_same_v<T, r::Crystal>) {
          v = rule_crystal(ctx, c, rule, memo.value_of(rule.frequency, kv_library::Unit::hertz),
                           findings, memo);
        } else if constexpr (std::is_same_v<T, r::Attached>) {
          v = rule_attached(ctx, c, rule.interface);
        } else if constexpr (std::is_same_v<T, r::Driven>) {
          v = rule_driven(ctx, c, pins);
        } else if constexpr (std::is_same_v<T, r::NotConnected>) {
          v = rule_not_connected(ctx, c, pins);
        } else if constexpr (std::is_same_v<T, r::Strap>) {
          v = rule_strap(ctx, c, pins, rule.level);
        } else {
          const auto filtered = component_pins_named(ctx.expansion, c, rule.pins);
          const auto from = component_pins_named(ctx.expansion, c, rule.from);
          v = check_filtered(ctx, c, filtered, from);
        }
      },
      check.rule);
  if (!v) return;
  std::string message = check.message;
  while (!message.empty() && message.back() == '.') message.pop_back();
  const std::string name = part.library_part ? part.library_part->part.name : std::string();
  Finding f =
      Finding::make("erc.check", part.path + "." + check.id, static_cast<Severity>(check.severity),
                    "`" + part.path + "` (" + name + "): " + message + v->detail)
          .with_part(part.path);
  for (std::size_t p : v->pins) {
    ctx.mark_pin_reported(c, p);
    const auto net = pin_net(ctx, c, p);
    f = std::move(f).with_pin(
        part.path, part.pin_ref(p),
        net ? std::optional<std::string_view>(net_name(ctx, *net)) : std::nullopt);
  }
  if (v->fix) {
    f.fix = std::move(*v->fix);
  } else {
    f = std::move(f).with_prompt("Fix the circuit around `" + part.path +
                                 "` so that: " + check.message);
  }
  findings.push(std::move(f));
}

// The one place of an unverified finding: the list is made at its size, so
// adding the place does not first grow an empty list.
[[gnu::always_inline]] inline void point_at(Finding& f, const std::string& path) {
  f.places = std::vector<Place>(1);
  kv_json::fill_text(f.places.front().part.emplace(), path);
}

}  // namespace

namespace {

// The unverified finding of a part. The parts of one library part share
// everything in the message after the path: that tail is put together once a
// library part, and each finding is made in the list itself, so it is never
// moved on the way.
class Unverified {
 public:
  void add(const ExpandedPart& part, Findings& findings) {
    // Parts of one library part tend to follow each other, or to take turns
    // with one other, so the last two tails found are tried before the table.
    if (part.library_part != recent_[0].part) {
      if (part.library_part == recent_[1].part) {
        std::swap(recent_[0], recent_[1]);
      } else {
        recent_[1] = recent_[0];
        recent_[0] = {part.library_part, &tail_of(part.library_part)};
      }
    }
    const std::string& tail = *recent_[0].tail;
    // Written once at its final size, straight into the finding: the check
    // makes one of these for nearly every part, and appends would test room
    // and length each time.
    const std::size_t size = 1 + part.path.size() + tail.size();
    if (Finding* f = findings.add_written(
            "erc.unverified", part.path, Severity::warning, size, [&](char* out) {
              out[0] = '`';
              kv_json::copy_few(out + 1, part.path.data(), part.path.size());
              std::memcpy(out + 1 + part.path.size(), tail.data(), tail.size());
            })) {
      point_at(*f, part.path);
    }
  }

 private:
  // The message after the path for the parts of one library part.
  const std::string& tail_of(const kv_library::LibraryPart* library_part) {
    auto [at, added] = tails_.try_emplace(library_part);
    std::string& made = at->second;
    if (added) {
      using namespace std::string_view_literals;
      const kv_library::Part& lib = library_part->part;
      const std::string_view words = verification_words(lib.verification);
      made.append("` uses "sv).append(lib.name).append(" (`"sv).append(lib.id);
      made.append("`), whose data is "sv).append(words);
      made.append(
          " rather than verified: check its pins and footprint against the datasheet before "
          "ordering."sv);
    }
    return made;
  }

  struct Recent {
    const kv_library::LibraryPart* part = nullptr;
    const std::string* tail = nullptr;
  };
  std::unordered_map<const kv_library::LibraryPart*, std::string> tails_;
  Recent recent_[2];
};

bool unverified_part(const ExpandedPart& part) {
  return part.library_part && needs_checking(part.library_part->part.verification);
}

void check_blocks_unverified(const ErcContext& ctx, Findings& findings) {
  // The instances of one block share everything in the message after the
  // path: that tail, the closing "." included, is put together once a block.
  std::unordered_map<const kv_library::Block*, std::string> tails;
  const kv_library::Block* last = nullptr;
  const std::string* tail = nullptr;
  for (const ExpandedBlock& block : ctx.expansion.instances) {
    if (!block.block || !needs_checking(block.block->verification)) continue;
    using namespace std::string_view_literals;
    if (block.block != last) {
      auto [at, added] = tails.try_emplace(block.block);
      if (added) {
        at->second.append("` ("sv).append(block.block->name).append(") is "sv);
        at->second.append(verification_words(block.block->verification));
        at->second.append(
            " rather than verified: check its circuit against its sources before ordering."sv);
      }
      last = block.block;
      tail = &at->second;
    }
    constexpr std::string_view head = "Block `"sv;
    const std::size_t size = head.size() + block.path.size() + tail->size();
    if (Finding* f = findings.add_written(
            "erc.unverified", block.path, Severity::warning, size, [&](char* out) {
              std::memcpy(out, head.data(), head.size());
              kv_json::copy_few(out + head.size(), block.path.data(), block.path.size());
              std::memcpy(out + head.size() + block.path.size(), tail->data(), tail->size());
            })) {
      point_at(*f, block.path);
    }
  }
}

// The crystal loads and the USB-C rules: what the part family checks after
// its walk over the components and the blocks' unverified findings, over the
// fitted crystals and connectors the index lists in component order.
void check_parts_after(const ErcContext& ctx, Findings& findings, PartRuleMemo& rule_memo) {
  const ErcIndex& index = ctx.index();
  for (std::size_t i = 0; i < index.crystals.size(); ++i) {
    check_crystal_load(ctx, i, findings, rule_memo);
  }
  for (const std::size_t c : index.connectors) check_usb_c(ctx, c, findings, rule_memo);
}

void reserve_part_findings(const ErcContext& ctx, Findings& findings) {
  // Nearly every part of a built-in design says it is unverified: room for one
  // finding a part and block, and a quarter as many again for the later
  // families, is made once, so the list is rarely moved while it grows over
  // them; room for twice as many would mostly lie unused.
  const std::size_t subjects = ctx.expansion.components.size() + ctx.expansion.instances.size();
  findings.reserve(findings.list().size() + subjects + subjects / 4);
}

}  // namespace

void check_parts(const ErcContext& ctx, Findings& findings) {
  reserve_part_findings(ctx, findings);
  Unverified unverified;
  PartRuleMemo rule_memo;
  // The checks add findings, never components: the list is read once.
  const std::span<const ExpandedPart> components = ctx.expansion.components;
  for (std::size_t c = 0; c < components.size(); ++c) {
    const ExpandedPart& part = components[c];
    if (unverified_part(part)) unverified.add(part, findings);
    if (!part.fitted()) continue;
    for (const kv_library::Check& check : part.library_part->part.checks) {
      apply_part_check(ctx, c, check, findings, rule_memo);
    }
  }
  check_blocks_unverified(ctx, findings);
  check_parts_after(ctx, findings, rule_memo);
}

}  // namespace kv_circuit
