// The datasheet rule kinds that weigh more than wiring: pull resistors (with
// built-in pulls and power ports), filtered supplies with the ferrite fix,
// and the LED paths that load a strapping pin.
#include <algorithm>
#include <cctype>
#include <map>

#include "kv-circuit/erc/part_common.hpp"
#include "kv-circuit/erc/part_queries.hpp"
#include "kv-circuit/erc/parts.hpp"
#include "kv-circuit/text.hpp"
#include "kv-library/quantity.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

using namespace part_rule_helpers;

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;
using kv_model::Quantity;

bool generic_resistor(const ExpandedPart& c) {
  return kv_model::ValueKind::from_name(c.part).value() == kv_model::ValueKind::Resistor;
}

Object connect_pair(std::string a, std::string b) {
  Object o;
  o.insert("connect", Value(Array{Value(std::move(a)), Value(std::move(b))}));
  return o;
}

}  // namespace

std::optional<RuleViolation> check_pull_rule(const ErcContext& ctx, std::size_t c,
                                             std::span<const std::size_t> pins,
                                             kv_library::PullDirection direction,
                                             const std::optional<std::string>& value,
                                             std::optional<double> v,
                                             kv_library::Severity severity) {
  const bool up = direction == kv_library::PullDirection::up;
  const bool window = v && severity != kv_library::Severity::info;
  auto in_window = [&](double r) { return r >= 0.8 * *v && r <= 1.25 * *v; };
  auto rail_test = [&](std::size_t n) {
    return up ? ctx.net_is_supply(n) || ctx.fed_from_power_port(n, true)
              : static_cast<bool>(ctx.power.ground[n]);
  };
  const ExpandedPart& part = ctx.expansion.components[c];

  std::map<std::size_t, std::vector<std::size_t>> groups;
  for (std::size_t p : pins) {
    if (auto net = pin_net(ctx, c, p)) groups[*net].push_back(p);
  }

  // A resistor the design leaves unfitted between the net and the rail.
  auto unfitted_pull = [&](std::size_t net) -> std::optional<std::size_t> {
    for (const auto& [mc, mp] : ctx.netlist.nets[net].members) {
      const ExpandedPart& m = ctx.expansion.components[mc];
      if (!m.dnp || !m.library_part || mp > 1) continue;
      const bool resistor =
          generic_resistor(m) ||
          (m.library_part->part.category == kv_library::Category::passive && m.pins().size() == 2 &&
           m.parsed && m.parsed->quantity == Quantity::Resistance);
      if (!resistor || m.pins().size() < 2) continue;
      const auto other = pin_net(ctx, mc, 1 - mp);
      if (other && *other != net && rail_test(*other)) return mc;
    }
    return std::nullopt;
  };
  // A pull of the same direction built into another part's pin on the net.
  auto built_in = [&](std::size_t net) {
    for (const auto& [mc, mp] : ctx.netlist.nets[net].members) {
      if (mc == c) continue;
      const ExpandedPart& m = ctx.expansion.components[mc];
      if (!m.fitted()) continue;
      const auto& pull = m.pins()[mp].pull;
      if (!pull || pull->direction != direction) continue;
      if (!window) return true;
      if (!pull->ohms) continue;
      const auto lo = pull->ohms->min ? pull->ohms->min : pull->ohms->typ;
      const auto hi = pull->ohms->max ? pull->ohms->max : pull->ohms->typ;
      if (lo && hi && *lo >= 0.8 * *v && *hi <= 1.25 * *v) return true;
    }
    return false;
  };

  std::vector<std::string> problems;
  std::vector<std::size_t> lacking;
  for (std::size_t p : pins) {
    const std::string& name = pin_name_of(ctx, c, p);
    const auto net = pin_net(ctx, c, p);
    if (!net) {
      problems.push_back(name + " is unconnected");
      lacking.push_back(p);
      continue;
    }
    const std::vector<std::size_t>& group = groups[*net];
    if (group.size() > 1) {
      if (group.front() != p) continue;
      std::string names;
      for (std::size_t q : group) names += (names.empty() ? "" : " and ") + pin_name_of(ctx, c, q);
      problems.push_back(names + " share one net, so they share one resistor; each needs its own");
      lacking.insert(lacking.end(), group.begin(), group.end());
      continue;
    }
    const auto resistors = ctx.resistors_to(*net, rail_test);
    const bool port = up && resistors.empty() && ctx.fed_from_power_port(*net, true);
    bool satisfied = port;
    if (!satisfied) {
      satisfied = v ? std::any_of(resistors.begin(), resistors.end(),
                                  [&](const ResistorLink& r) {
                                    return r.resistance && in_window(*r.resistance);
                                  })
                    : !resistors.empty();
    }
    if (!satisfied) satisfied = built_in(*net);
    if (satisfied) continue;
    if (!resistors.empty() && resistors.front().resistance) {
      problems.push_back("`" + ctx.expansion.components[resistors.front().part].path + "` on " +
                         name + " is " +
                         kv_model::format_si(*resistors.front().resistance, Quantity::Resistance));
    } else if (auto dnp = unfitted_pull(*net)) {
      problems.push_back("`" + ctx.expansion.components[*dnp].path + "` on " + name +
                         " isn't fitted");
    } else {
      problems.push_back(name + " has none");
    }
    lacking.push_back(p);
  }
  if (lacking.empty()) return std::nullopt;

  RuleViolation out;
  out.detail = " (" + join_and(problems, 4) + ")";
  out.pins = lacking;
  std::optional<std::size_t> rail = up ? has_supplied_power_pin(ctx, c) : ctx.ground_net();
  const auto rail_label = rail ? ctx.net_label(*rail) : std::nullopt;
  const std::string text = value ? *value : "10k";
  std::vector<std::string> fit;
  Array parts;
  Array nets;
  for (std::size_t p : lacking) {
    const auto net = pin_net(ctx, c, p);
    if (net && groups[*net].size() > 1) continue;
    if (net) {
      if (auto dnp = unfitted_pull(*net)) {
        fit.push_back(ctx.expansion.components[*dnp].path);
        parts.emplace_back(ctx.part_change(*dnp, "dnp", Value(false)));
        continue;
      }
    }
    if (!rail_label) continue;
    const std::string id =
        ctx.unique_part_name("r_" + last_segment(part.path) + "_" + pin_name_of(ctx, c, p));
    Object entry;
    json_map_insert_circuit(entry, "id", Value(id));
    json_map_insert_circuit(entry, "part", Value("resistor"));
    json_map_insert_circuit(entry, "value", Value(text));
    json_map_insert_circuit(entry, "package", Value("0402"));
    parts.emplace_back(std::move(entry));
    nets.emplace_back(connect_pair(id + ".1", ctx.pin_name(c, p)));
    nets.emplace_back(connect_pair(id + ".2", *rail_label));
  }
  const std::string dir = up ? "up" : "down";
  std::string label;
  if (!fit.empty() && !nets.empty()) {
    label = "Fit " + join_and_quoted(fit, 4) + " and add " + text + " pull-" + dir + " resistors";
  } else if (!fit.empty()) {
    label = "Fit " + join_and_quoted(fit, 4);
  } else if (!nets.empty()) {
    label = "Add " + text + " pull-" + dir + " resistors";
  } else {
    return out;
  }
  Object change;
  json_map_insert_circuit(change, "parts", Value(std::move(parts)));
  if (!nets.empty()) json_map_insert_circuit(change, "nets", Value(std::move(nets)));
  out.fix = ChangesFix{std::move(label), std::move(change)};
  return out;
}

std::string unique_net_name(const Netlist& netlist, std::string_view text) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  };
  auto taken = [&](const std::string& name) {
    const std::string low = lower(name);
    for (const NetRecord& n : netlist.nets) {
      if (lower(n.name) == low) return true;
    }
    for (const DesignNetRecord& d : netlist.design_nets) {
      if (lower(d.name) == low) return true;
    }
    return false;
  };
  if (!taken(std::string(text))) return std::string(text);
  for (std::size_t n = 2;; ++n) {
    std::string candidate = std::string(text) + "_" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

std::optional<RuleViolation> check_filtered(const ErcContext& ctx, std::size_t c,
                                            std::span<const std::size_t> pins,
                                            std::span<const std::size_t> from) {
  const ExpandedPart& part = ctx.expansion.components[c];
  std::optional<std::size_t> source;
  for (std::size_t p : from) {
    if ((source = pin_net(ctx, c, p))) break;
  }
  std::vector<std::string> source_names;
  for (std::size_t p : from) {
    const std::string& n = pin_name_of(ctx, c, p);
    if (source_names.empty() || source_names.back() != n) source_names.push_back(n);
  }
  std::vector<std::string_view> source_views(source_names.begin(), source_names.end());

  auto powered = [&](std::size_t n) {
    return !ctx.power.ground[n] && ctx.power.supply[n].present() && ctx.power.voltage[n] &&
           *ctx.power.voltage[n] > 0;
  };
  std::map<std::size_t, bool> verdicts;
  std::vector<std::string> problems;
  std::vector<std::size_t> bad;
  for (std::size_t p : pins) {
    const std::string& name = pin_name_of(ctx, c, p);
    const auto net = pin_net(ctx, c, p);
    if (!net) {
      problems.push_back(name + " is unconnected");
      bad.push_back(p);
      continue;
    }
    if (auto it = verdicts.find(*net); it != verdicts.end()) {
      if (it->second) bad.push_back(p);
      continue;
    }
    std::optional<std::string> problem;
    const std::string& net_text = net_name(ctx, *net);
    if (source && *net == *source) {
      problem =
          name + " is on `" + net_text + "` with " + join_and_str(source_views, 3) + " directly";
    } else {
      bool fed = false;
      for (const TwoPinLink& l : ctx.two_pin_links(*net)) {
        if (!l.other || *l.other == *net) continue;
        if (!is_series_element(ctx.expansion.components[l.part])) continue;
        if (source ? *l.other == *source : powered(*l.other)) fed = true;
      }
      const auto kind = ctx.power.supply[*net].kind;
      if (kind == SupplySource::Kind::regulator || kind == SupplySource::Kind::port) fed = true;
      if (!fed) {
        problem =
            "`" + net_text + "` (" + name + ") isn't fed through a ferrite, inductor or resistor";
      } else if (ctx.ground_capacitors(*net).empty()) {
        problem = "`" + net_text + "` (" + name + ") has no capacitor to ground";
      }
    }
    verdicts[*net] = problem.has_value();
    if (problem) {
      problems.push_back(std::move(*problem));
      bad.push_back(p);
    }
  }
  if (bad.empty()) return std::nullopt;
  RuleViolation out;
  out.detail = " (" + join_and(problems, 4) + ")";
  out.pins = bad;
  std::vector<std::string> bad_names;
  for (std::size_t p : bad) {
    const std::string& n = pin_name_of(ctx, c, p);
    if (bad_names.empty() || bad_names.back() != n) bad_names.push_back(n);
  }
  std::vector<std::string_view> bad_views(bad_names.begin(), bad_names.end());
  const PromptFix prompt{"Feed " + join_and_str(bad_views, 3) + " of `" + part.path + "` from " +
                         join_and_str(source_views, 3) +
                         " through a ferrite bead (or a 10 \u00b5H inductor), with 100 nF from " +
                         join_and_str(bad_views, 3) + " to ground."};
  out.fix = prompt;
  if (!source) return out;
  for (std::size_t p : bad) {
    if (pin_net(ctx, c, p) != source) return out;
  }
  const DesignNetRecord* entry = design_entry(ctx, *source);
  if (!entry) return out;
  std::vector<std::string> remaining = entry->refs;
  std::vector<std::string> moved;
  for (std::size_t p : bad) {
    for (const std::string& ref : {ctx.pin_name(c, p), part.pin_ref(p)}) {
      auto it = std::find(remaining.begin(), remaining.end(), ref);
      if (it == remaining.end()) continue;
      remaining.erase(it);
      push_once(moved, ref);
      break;
    }
  }
  // Every bad pin's reference must be listed for the move to be mechanical.
  if (moved.size() != bad.size() || remaining.empty()) return out;
  const auto gnd = ctx.ground_net();
  const auto gnd_label = gnd ? ctx.net_label(*gnd) : std::nullopt;
  if (!gnd_label) return out;
  const std::string& first = pin_name_of(ctx, c, bad.front());
  const std::string ferrite = ctx.unique_part_name("fb_" + first);
  const std::string cap = ctx.unique_part_name("c_" + first + "_filter");
  const std::string new_net = unique_net_name(ctx.netlist, to_net_name(first));
  Object fb;
  fb.insert("id", Value(ferrite));
  fb.insert("part", Value("ferrite"));
  fb.insert("value", Value("600R"));
  fb.insert("package", Value("0603"));
  fb.insert("name", Value("Analog supply filter"));
  Object cp;
  cp.insert("id", Value(cap));
  cp.insert("part", Value("capacitor"));
  cp.insert("value", Value("100nF"));
  cp.insert("package", Value("0402"));
  remaining.push_back(ferrite + ".1");
  Object old_net;
  old_net.insert("name", Value(entry->name));
  old_net.insert("pins", texts_value(remaining));
  moved.push_back(ferrite + ".2");
  moved.push_back(cap + ".1");
  Object filtered_net;
  filtered_net.insert("name", Value(new_net));
  filtered_net.insert("pins", texts_value(moved));
  Object change;
  change.insert("parts", Value(Array{Value(std::move(fb)), Value(std::move(cp))}));
  change.insert("nets", Value(Array{Value(std::move(old_net)), Value(std::move(filtered_net)),
                                    Value(connect_pair(cap + ".2", *gnd_label))}));
  out.fix = ChangesFix{"Feed " + first + " through a ferrite", std::move(change)};
  return out;
}

void strap_load_paths(const ErcContext& ctx, std::size_t net, bool to_supply,
                      std::string_view entry, std::vector<std::size_t>& path,
                      std::vector<StrapLoad>& found) {
  if (path.size() >= 2) return;
  for (const TwoPinLink& l : ctx.two_pin_links(net)) {
    if (!l.other || *l.other == net) continue;
    if (std::find(path.begin(), path.end(), l.part) != path.end()) continue;
    const ExpandedPart& m = ctx.expansion.components[l.part];
    const bool led = m.library_part->part.category == kv_library::Category::led;
    if (led) {
      if (m.pins()[l.pin].name != entry) continue;
    } else {
      const bool resistor =
          generic_resistor(m) ||
          (m.parsed && m.parsed->quantity == Quantity::Resistance &&
           m.library_part->part.category == kv_library::Category::passive && m.pins().size() == 2);
      if (!resistor) continue;
    }
    path.push_back(l.part);
    const std::size_t other = *l.other;
    const bool target =
        to_supply ? ctx.net_is_supply(other) : static_cast<bool>(ctx.power.ground[other]);
    if (target) {
      const bool has_led = std::any_of(path.begin(), path.end(), [&](std::size_t k) {
        const auto* lp = ctx.expansion.components[k].library_part;
        return lp && lp->part.category == kv_library::Category::led;
      });
      if (has_led) found.push_back({path, other});
    } else if (!(ctx.power.ground[other] ||
                 (ctx.power.supply[other].present() && ctx.power.voltage[other] &&
                  *ctx.power.voltage[other] > 0))) {
      bool two_pin_only = true;
      for (const auto& [mc, mp] : ctx.netlist.nets[other].members) {
        const ExpandedPart& o = ctx.expansion.components[mc];
        if (o.fitted() && o.pins().size() != 2) two_pin_only = false;
      }
      if (two_pin_only) strap_load_paths(ctx, other, to_supply, entry, path, found);
    }
    path.pop_back();
  }
}

}  // namespace kv_circuit
