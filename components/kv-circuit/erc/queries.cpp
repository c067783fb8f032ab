// Small pin, net and supply queries several rule families share: naming a
// pin with its type, absolute maxima under each check's view of the supply
// voltages, where a net's supply comes from, and the text tests of the part,
// surge and brief checks.
#include "kv-circuit/erc/queries.hpp"

#include <algorithm>
#include <cmath>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/tvs.hpp"
#include "kv-circuit/text.hpp"
#include "kv-library/search/text.hpp"
#include "kv-model/text.hpp"

namespace kv_circuit {

namespace {

using kv_library::ElectricalType;

// The supply walks follow "fed through another net" at most this far, so a
// loop of such supplies cannot hold them.
constexpr std::size_t kThroughSteps = 64;

std::string_view type_label(ElectricalType type) {
  switch (type) {
    case ElectricalType::input:
      return "input";
    case ElectricalType::output:
      return "output";
    case ElectricalType::bidirectional:
      return "bidirectional";
    case ElectricalType::tri_state:
      return "tri-state";
    case ElectricalType::passive:
      return "passive";
    case ElectricalType::power_in:
      return "power input";
    case ElectricalType::power_out:
      return "power output";
    case ElectricalType::open_collector:
      return "open-collector";
    case ElectricalType::open_emitter:
      return "open-emitter";
    case ElectricalType::no_connect:
      return "no-connect";
    case ElectricalType::unspecified:
      return "unspecified";
  }
  return "unspecified";
}

bool applies_to(const kv_library::Limit& limit, const kv_library::Pin& pin) {
  return std::any_of(limit.pins.begin(), limit.pins.end(),
                     [&](const std::string& ref) { return pin_is_named(pin, ref); });
}

const kv_library::Pin* pin_numbered(const kv_library::Part& part, std::string_view number) {
  for (const kv_library::Pin& p : part.pins) {
    if (p.number == number) return &p;
  }
  return nullptr;
}

bool sits_in(const Expansion& ex, std::optional<std::size_t> block, std::size_t wanted) {
  for (std::size_t guard = 0; block && guard <= ex.instances.size(); ++guard) {
    if (*block == wanted) return true;
    block = ex.instances[*block].parent;
  }
  return false;
}

bool keeps_end(char32_t code, bool signed_) {
  return kv_library::is_letter_or_digit(code) || (signed_ && (code == '+' || code == '-'));
}

std::string_view trim_ends(std::string_view text, bool signed_) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const kv_model::Utf8Char ch = kv_model::decode_utf8(text, at);
    if (keeps_end(ch.code, signed_)) {
      begin = std::min(begin, at);
      end = at + ch.size;
    }
    at += ch.size;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace

std::string ErcContext::pin_with_type(std::size_t component, std::size_t pin) const {
  const ExpandedPart& c = expansion.components[component];
  return "`" + c.pin_label(pin) + "` (" + std::string(type_label(c.pins()[pin].type)) + ")";
}

bool ErcContext::is_unreported_input(std::size_t component, std::size_t pin) const {
  return expansion.components[component].pins()[pin].type == ElectricalType::input &&
         !pin_reported(component, pin);
}

bool ErcContext::net_powers_part(std::size_t net, bool active_only) const {
  // A part with no power input (most members: passives) is passed over on
  // its type marks, which are none for a part not fitted, its pins unread.
  const std::vector<std::uint32_t>& types = index().pin_types;
  constexpr std::uint32_t power_in = ErcIndex::type_bit(ElectricalType::power_in);
  for (const auto& [comp, pin] : netlist.nets[net].members) {
    if ((types[comp] & power_in) == 0) continue;
    const ExpandedPart& c = expansion.components[comp];
    if (active_only && !is_active_category(c.library_part->part.category)) continue;
    const kv_library::Pin& p = c.pins()[pin];
    if (p.type == ElectricalType::power_in && !is_ground_name(p.name)) return true;
  }
  return false;
}

bool ErcContext::is_signal_net(std::size_t net) const {
  return !power.ground[net] && !supplied_rail(net) && !net_powers_part(net, false);
}

bool ErcContext::is_unprotected_bus_net(const std::set<std::size_t>& bus_nets,
                                        const std::set<std::size_t>& reached,
                                        std::size_t net) const {
  return bus_nets.contains(net) && !reached.contains(net) && !net_clamped(net);
}

bool ErcContext::net_clamped(std::size_t net) const {
  for (const auto& [comp, pin] : netlist.nets[net].members) {
    const ExpandedPart& c = expansion.components[comp];
    if (!c.fitted()) continue;
    if (c.library_part->part.category == kv_library::Category::protection || is_rated_tvs(comp)) {
      return true;
    }
  }
  return false;
}

std::vector<std::size_t> ErcContext::downstream_nets(std::size_t net) const {
  std::vector<std::size_t> out{net};
  std::vector<bool> listed(netlist.nets.size(), false);
  listed[net] = true;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t n = out[i];
    for (const std::size_t link : net_supply_links(*this, n)) {
      const SupplyLink& l = power.links[link];
      for (const auto& [e, o] : {std::pair{l.a, l.b}, std::pair{l.b, l.a}}) {
        const SupplySource& s = power.supply[e];
        if (s.kind != SupplySource::Kind::through || s.a != o || s.b != l.component || o != n) {
          continue;
        }
        if (!listed[e]) {
          listed[e] = true;
          out.push_back(e);
        }
      }
    }
  }
  return out;
}

std::span<const std::size_t> net_supply_links(const ErcContext& context, std::size_t net) {
  const PowerAnalysis& power = context.power;
  const ErcIndex& made = context.index();
  const ErcIndex::NetLinks& at =
      made.supply_links.get([&] { return ErcIndex::make_supply_links(power); });
  if (net + 1 >= at.start.size()) return {};
  return {at.link_of.data() + at.start[net], at.start[net + 1] - at.start[net]};
}

std::optional<std::size_t> ErcContext::feeding_net(std::size_t net, std::size_t component) const {
  using Kind = SupplySource::Kind;
  for (const std::size_t link : net_supply_links(*this, net)) {
    const SupplyLink& l = power.links[link];
    const std::size_t m = l.a == net ? l.b : l.a;
    // A rail that nothing feeds gives nothing to pass on.
    if (!power.supply[m].present() || power.supply[m].kind == Kind::named) continue;
    std::size_t s = m;
    for (std::size_t step = 0; step < kThroughSteps && power.supply[s].kind == Kind::through;
         ++step) {
      s = power.supply[s].a;
    }
    if (s == net) continue;
    const SupplySource& src = power.supply[s];
    // A port of the component's own block, or of a block around it, is the
    // supply the component itself brings.
    if (src.kind == Kind::port &&
        sits_in(expansion, expansion.components[component].block, src.a)) {
      continue;
    }
    return m;
  }
  return std::nullopt;
}

bool ErcContext::supplied_elsewhere(std::size_t net, std::size_t component) const {
  return feeding_net(net, component).has_value();
}

bool ErcContext::is_usb_part(std::size_t component) const {
  const ExpandedPart& c = expansion.components[component];
  if (c.library_part) {
    for (const kv_library::PartInterface& i : c.library_part->part.interfaces) {
      if (i.type == "usb2") return true;
    }
  }
  const auto pins = c.pins();
  return std::any_of(pins.begin(), pins.end(),
                     [](const kv_library::Pin& p) { return p.name == "VBUS"; });
}

std::optional<double> pin_absolute_max(const kv_library::Part& part, std::string_view number,
                                       const VoltageResolver& resolve) {
  const kv_library::Pin* pin = pin_numbered(part, number);
  if (!pin) return std::nullopt;
  std::optional<double> lowest;
  for (const kv_library::Limit& l : part.absolute_maximum) {
    if (!l.max || !applies_to(l, *pin)) continue;
    const std::optional<double> v = l.max->resolve(resolve);
    if (!v || !std::isfinite(*v)) continue;
    if (!lowest || *v < *lowest) lowest = v;
  }
  return lowest;
}

std::vector<std::uint32_t> max_limits_of_pin(const kv_library::Part& part,
                                             std::string_view number) {
  std::vector<std::uint32_t> out;
  const kv_library::Pin* pin = pin_numbered(part, number);
  if (!pin) return out;
  for (std::size_t i = 0; i < part.absolute_maximum.size(); ++i) {
    const kv_library::Limit& l = part.absolute_maximum[i];
    if (l.max && applies_to(l, *pin)) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

bool pin_has_fixed_max(const kv_library::Part& part, std::string_view number) {
  const kv_library::Pin* pin = pin_numbered(part, number);
  if (!pin) return false;
  for (const kv_library::Limit& l : part.absolute_maximum) {
    if (!l.max || !applies_to(l, *pin)) continue;
    const auto& form = l.max->form;
    if (std::holds_alternative<double>(form)) return true;
    if (const auto* list = std::get_if<std::vector<kv_library::LimitBound>>(&form)) {
      for (const kv_library::LimitBound& b : *list) {
        if (std::holds_alternative<double>(b.form)) return true;
      }
    }
  }
  return false;
}

VoltageResolver nominal_voltage_resolver(const ErcContext& context, std::size_t component) {
  return
      [&context, component](std::string_view ref) { return context.named_voltage(component, ref); };
}

VoltageResolver range_max_resolver(const ErcContext& context, std::size_t component) {
  return [&context, component](std::string_view ref) -> std::optional<double> {
    const ExpandedPart& c = context.expansion.components[component];
    for (std::size_t k : c.pins_named(ref)) {
      const auto n = pin_net(context.expansion, context.netlist, component, k);
      if (!n) continue;
      if (const auto& range = context.power.limits[*n]) return range->max;
      if (context.power.voltage[*n]) return context.power.voltage[*n];
    }
    return std::nullopt;
  };
}

VoltageResolver assumed_voltage_resolver(const ErcContext& context, std::size_t component,
                                         std::set<std::size_t> nets, double volts) {
  return [&context, component, nets = std::move(nets), volts](std::string_view ref) {
    const ExpandedPart& c = context.expansion.components[component];
    for (std::size_t k : c.pins_named(ref)) {
      const auto n = pin_net(context.expansion, context.netlist, component, k);
      if (n && nets.contains(*n)) return std::optional<double>(volts);
    }
    return named_pin_voltage(context.power, context.expansion, context.netlist, component, ref);
  };
}

VoltageResolver no_voltage_resolver() {
  return [](std::string_view) { return std::optional<double>(); };
}

std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_ground_pins(
    const ExpandedPart& component, std::size_t first, std::size_t end) {
  std::pair<std::vector<std::size_t>, std::vector<std::size_t>> out;
  const auto pins = component.pins();
  for (std::size_t k = first; k < end; ++k) {
    (is_ground_name(pins[k].name) ? out.first : out.second).push_back(k);
  }
  return out;
}

bool pin_has_pull_up(const ErcContext& context, std::size_t component, std::size_t pin) {
  const auto n = pin_net(context.expansion, context.netlist, component, pin);
  return n && !context.pull_ups(*n).empty();
}

bool pin_on_powered_net(const ErcContext& context, std::size_t component, std::size_t pin) {
  const auto n = pin_net(context.expansion, context.netlist, component, pin);
  return n && !context.power.ground[*n] && context.power.voltage[*n] &&
         *context.power.voltage[*n] > 0;
}

std::optional<std::string> relative_limit_text(const ErcContext& context, std::size_t component,
                                               const kv_library::LimitBound& bound, double limit) {
  const auto* rel = std::get_if<kv_library::RelativeBound>(&bound.form);
  if (!rel) return std::nullopt;
  const auto v = context.named_voltage(component, rel->pin);
  if (!v || !(std::fabs(*v + rel->plus - limit) < 1e-6)) return std::nullopt;
  return " (" + rel->pin + " + " + kv_model::plain_decimal(rel->plus) + " V)";
}

bool starts_with_uppercase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trim_to_alphanumeric(std::string_view text) {
  return trim_ends(text, false);
}

std::string_view trim_to_signed_alphanumeric(std::string_view text) {
  return trim_ends(text, true);
}

}  // namespace kv_circuit
