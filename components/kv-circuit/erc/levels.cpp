#include "kv-circuit/erc/levels.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>
#include <variant>

#include "kv-model/values.hpp"

namespace kv_circuit {

namespace {

std::string volts_text(double volts) {
  return kv_model::format_si(volts, kv_model::Quantity::Voltage);
}

}  // namespace

std::string range_source_phrase(const ErcContext& ctx, const LimitSource& source, RangeEnd end) {
  const std::string_view word = end == RangeEnd::lowest ? "min" : "max";
  switch (source.kind) {
    case LimitSource::Kind::regulator:
      return "`" + ctx.expansion.components.at(source.a).path + "`'s output tolerance";
    case LimitSource::Kind::port: {
      const ExpandedBlock& block = ctx.expansion.instances.at(source.a);
      const kv_library::Port& port = *block.ports.at(source.b).port;
      const std::string named = "`" + block.path + "." + port.id + "`";
      const auto& range = port.voltage;
      if (!range || range->typ || (!range->min && !range->max)) return named;
      // A block that takes the figure as a parameter leaves it to the design.
      if (block.block && block.block->parameter(word)) {
        return "what `" + block.path + "` (" + block.block->name + ") is rated for: give its `" +
               std::string(word) + "` your supply's";
      }
      return named;
    }
    case LimitSource::Kind::parameter:
      return "`" + ctx.expansion.instances.at(source.a).path + "`'s `" + std::string(word) + "`";
  }
  return {};
}

std::optional<NetExtreme> ErcContext::net_lowest(std::size_t net) const {
  const auto volts = net_lowest_volts(*this, net);
  if (!volts) return std::nullopt;
  return NetExtreme{
      *volts,
      "`" + netlist.nets.at(net).name + "` falls to " + volts_text(*volts) + " at its lowest (" +
          range_source_phrase(*this, power.limits[net]->min_source, RangeEnd::lowest) + ")"};
}

std::optional<NetExtreme> ErcContext::net_highest(std::size_t net) const {
  const auto volts = net_highest_volts(*this, net);
  if (!volts) return std::nullopt;
  return NetExtreme{
      *volts,
      "`" + netlist.nets.at(net).name + "` reaches " + volts_text(*volts) + " at its highest (" +
          range_source_phrase(*this, power.limits[net]->max_source, RangeEnd::highest) + ")"};
}

std::string ErcContext::supply_phrase(std::size_t net) const {
  const SupplySource& s = power.supply.at(net);
  switch (s.kind) {
    case SupplySource::Kind::regulator:
    case SupplySource::Kind::connector:
      return " from `" + expansion.components.at(s.a).pin_ref(s.b) + "`";
    case SupplySource::Kind::port: {
      const ExpandedBlock& block = expansion.instances.at(s.a);
      return " from `" + block.path + "." + block.ports.at(s.b).port->id + "`";
    }
    case SupplySource::Kind::through:
      return " from `" + netlist.nets.at(s.a).name + "` through `" +
             expansion.components.at(s.b).path + "`";
    case SupplySource::Kind::none:
    case SupplySource::Kind::named:
      return {};
  }
  return {};
}

namespace {

// The pin's entry pin_levels reads: of those stated at a supply voltage, the
// one nearest what that supply pin sees, else the first stated at none.
const kv_library::LogicLevels* chosen_levels(const ErcContext& ctx, std::size_t component,
                                             std::span<const kv_library::LogicLevels> entries) {
  const kv_library::LogicLevels* chosen = nullptr;
  double best = 0;
  for (const kv_library::LogicLevels& e : entries) {
    if (!e.at) continue;
    const auto v = ctx.named_voltage(component, e.at->pin);
    if (!v) continue;
    const double distance = std::fabs(*v - e.at->volts);
    if (!chosen || distance < best) {
      chosen = &e;
      best = distance;
    }
  }
  if (chosen) return chosen;
  for (const kv_library::LogicLevels& e : entries) {
    if (!e.at) return &e;
  }
  return nullptr;
}

// A level of the component's entry in volts, a supply-relative one at what
// its supply pin sees.
std::optional<double> level_volts(const ErcContext& ctx, std::size_t component,
                                  const std::optional<kv_library::Level>& level) {
  if (!level) return std::nullopt;
  if (const double* v = std::get_if<double>(&level->form)) return *v;
  const auto& rel = std::get<kv_library::RelativeLevel>(level->form);
  const auto v = ctx.named_voltage(component, rel.pin);
  if (!v) return std::nullopt;
  return *v * rel.times + rel.plus;
}

}  // namespace

std::optional<double> pin_level(const ErcContext& ctx, std::size_t component, std::size_t pin,
                                LevelOf which) {
  const auto pins = ctx.expansion.components.at(component).pins();
  if (pin >= pins.size()) throw std::out_of_range("a pin index lies within its part's package");
  const std::vector<kv_library::LogicLevels>& entries = pins[pin].levels;
  // Whichever entry is chosen, a level none of them states is unknown: the
  // supply voltages that choose it are not asked.
  if (std::ranges::none_of(
          entries, [&](const kv_library::LogicLevels& e) { return (e.*which).has_value(); })) {
    return std::nullopt;
  }
  const kv_library::LogicLevels* chosen = chosen_levels(ctx, component, entries);
  if (!chosen) return std::nullopt;
  return level_volts(ctx, component, (*chosen).*which);
}

std::optional<PinLevels> ErcContext::pin_levels(std::size_t component, std::size_t pin) const {
  const ExpandedPart& c = expansion.components.at(component);
  const auto pins = c.pins();
  if (pin >= pins.size()) throw std::out_of_range("a pin index lies within its part's package");
  const kv_library::LogicLevels* chosen = chosen_levels(*this, component, pins[pin].levels);
  if (!chosen) return std::nullopt;
  return PinLevels{
      level_volts(*this, component, chosen->vil), level_volts(*this, component, chosen->vih),
      level_volts(*this, component, chosen->vol), level_volts(*this, component, chosen->voh)};
}

}  // namespace kv_circuit
