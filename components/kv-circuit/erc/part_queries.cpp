#include "kv-circuit/erc/part_queries.hpp"

#include <cmath>
#include <string>

#include "kv-circuit/erc/queries.hpp"

namespace kv_circuit {

std::optional<double> pin_highest_voltage(const ErcContext& ctx, std::size_t part,
                                          std::string_view reference) {
  const ExpandedPart& c = ctx.expansion.components.at(part);
  if (c.pins().empty()) return std::nullopt;
  for (std::size_t p : c.pins_named(reference)) {
    const auto net = pin_net(ctx.expansion, ctx.netlist, part, p);
    if (!net) continue;
    const auto& limits = ctx.power.limits.at(*net);
    const auto& known = ctx.power.voltage.at(*net);
    if (limits) return known ? std::fmax(limits->max, *known) : limits->max;
    if (known) return known;
  }
  return std::nullopt;
}

std::optional<std::size_t> has_supplied_power_pin(const ErcContext& ctx, std::size_t part) {
  const ExpandedPart& c = ctx.expansion.components.at(part);
  const auto pins = c.pins();
  for (std::size_t p = 0; p < pins.size(); ++p) {
    if (pins[p].type != kv_library::ElectricalType::power_in) continue;
    const auto net = pin_net(ctx.expansion, ctx.netlist, part, p);
    if (net && ctx.net_is_supply(*net)) return net;
  }
  return std::nullopt;
}

CrystalFigures crystal_spec(const Expansion& ex, std::size_t part) {
  const ExpandedPart& c = ex.components.at(part);
  const kv_library::CrystalSpec* spec =
      c.library_part && c.library_part->part.crystal ? &*c.library_part->part.crystal : nullptr;
  CrystalFigures out;
  if (c.parsed && c.parsed->quantity == kv_model::Quantity::Frequency) {
    out.frequency = c.parsed->value;
  } else if (spec) {
    out.frequency = spec->frequency;
  }
  std::optional<double> load;
  if (c.parsed) {
    for (const kv_model::Rating& r : c.parsed->ratings) {
      if (r.quantity == kv_model::Quantity::Capacitance) {
        load = r.value;
        break;
      }
    }
  }
  if (load) {
    out.load_capacitance = load;
  } else if (spec) {
    out.load_capacitance = spec->load_capacitance;
  }
  return out;
}

std::optional<std::string_view> series_prefix_of(std::span<const std::string_view> prefixes,
                                                 const kv_library::Part& part) {
  for (std::string_view prefix : prefixes) {
    if (starts_with_uppercase(part.name, prefix)) return prefix;
    for (const std::string& mpn : part.mpns) {
      if (starts_with_uppercase(mpn, prefix)) return prefix;
    }
  }
  return std::nullopt;
}

}  // namespace kv_circuit
