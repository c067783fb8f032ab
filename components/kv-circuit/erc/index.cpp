#include "kv-circuit/erc/index.hpp"

#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "kv-circuit/erc/context.hpp"

namespace kv_circuit {

namespace {

// The value of the memo in `table` under `key`, made by `make` on the first
// ask: the memo is looked for under a shared lock and added under the lock
// alone, and its value made outside it. A map node stays where it is, so the
// memo is read after the lock.
template <class Table, class Key, class Make>
const auto& find_or_make(Table& table, std::shared_mutex& lock, const Key& key, Make&& make) {
  const typename Table::mapped_type* memo = nullptr;
  {
    const std::shared_lock read(lock);
    if (const auto it = table.find(key); it != table.end()) memo = &it->second;
  }
  if (memo == nullptr) {
    const std::unique_lock write(lock);
    memo = &table.try_emplace(key).first->second;
  }
  return memo->get(std::forward<Make>(make));
}

}  // namespace

ErcIndex::ErcIndex(const ErcContext& context) {
  const auto& uses = context.netlist.interface_uses;
  std::size_t slots = 8;
  while (slots < 2 * uses.size()) slots *= 2;
  first_use.assign(slots, empty_use);
  for (std::size_t i = 0; i < uses.size(); ++i) {
    std::size_t at = use_hash(uses[i].owner, uses[i].interface) & (slots - 1);
    // A record of the same owner and interface already there keeps its place.
    while (first_use[at] != empty_use && (uses[first_use[at]].owner != uses[i].owner ||
                                          uses[first_use[at]].interface != uses[i].interface)) {
      at = (at + 1) & (slots - 1);
    }
    if (first_use[at] == empty_use) first_use[at] = i;
  }
  assignments_of.resize(context.expansion.components.size());
  for (std::size_t i = 0; i < context.assignments.size(); ++i) {
    const std::size_t c = context.assignments[i].component;
    if (c < assignments_of.size()) assignments_of[c].push_back(i);
  }
  pin_types.resize(context.expansion.components.size(), 0);
  // The types are the package's: a block's parts take turns among a few
  // packages, so the answers for the last few, one slot per address's hash,
  // are tried before a package's pins are read again.
  struct SeenPackage {
    const kv_library::Resolved* package = nullptr;
    std::uint32_t types = 0;
  };
  std::array<SeenPackage, 16> seen{};
  no_tvs.resize(context.expansion.components.size(), 1);
  // The same for a part's TVS reading: a block's parts take turns among a
  // few library parts too, so the label is read once for each of the last
  // few, not once a run of one part.
  struct SeenPart {
    const kv_library::LibraryPart* part = nullptr;
    bool plain = true;
  };
  std::array<SeenPart, 16> seen_parts{};
  // Written through pointers read once: a byte written through the list may
  // alias anything, so the lists' own pointers would be read again after
  // each mark.
  const ExpandedPart* const parts = context.expansion.components.data();
  std::uint8_t* const no_tvs_of = no_tvs.data();
  std::uint32_t* const types_of = pin_types.data();
  for (std::size_t c = 0, count = context.expansion.components.size(); c < count; ++c) {
    const ExpandedPart& part = parts[c];
    if (part.library_part != nullptr) {
      const auto h =
          (reinterpret_cast<std::uintptr_t>(part.library_part) >> 4) * 0x9E3779B97F4A7C15ull;
      SeenPart& slot = seen_parts[h >> 60];
      if (slot.part != part.library_part) {
        slot = {part.library_part, plainly_no_tvs(part.library_part->part)};
      }
      no_tvs_of[c] = slot.plain ? 1 : 0;
    }
    if (!part.fitted()) continue;
    if (part.library_part->part.category == kv_library::Category::crystal) crystals.push_back(c);
    if (part.package == nullptr) continue;
    const auto h = (reinterpret_cast<std::uintptr_t>(part.package) >> 4) * 0x9E3779B97F4A7C15ull;
    SeenPackage& slot = seen[h >> 60];
    if (slot.package != part.package) {
      slot = {part.package, 0};
      for (const kv_library::Pin& pin : part.pins()) slot.types |= type_bit(pin.type);
    }
    types_of[c] = slot.types;
  }
}

ErcIndex::NetLinks ErcIndex::make_supply_links(const PowerAnalysis& power) {
  // Counted, then placed: each net's links stay in link order.
  NetLinks t;
  const std::size_t nets = power.supply.size();
  t.start.assign(nets + 2, 0);
  auto touches = [&](const SupplyLink& l, auto&& visit) {
    if (l.a < nets) visit(l.a);
    if (l.b < nets && l.b != l.a) visit(l.b);
  };
  for (const SupplyLink& l : power.links) touches(l, [&](std::size_t n) { ++t.start[n + 2]; });
  for (std::size_t n = 2; n < t.start.size(); ++n) t.start[n] += t.start[n - 1];
  t.link_of.resize(t.start.back());
  for (std::size_t i = 0; i < power.links.size(); ++i) {
    touches(power.links[i], [&](std::size_t n) { t.link_of[t.start[n + 1]++] = i; });
  }
  return t;
}

void ErcIndex::size_memos(const ErcContext& context) {
  const std::size_t components = context.expansion.components.size();
  supplies.resize(components);
  named_volts.resize(components);
  links.resize(context.netlist.nets.size());
  ground_caps.resize(context.netlist.nets.size());
  limits_of.resize(components);
  rated_tvs.resize(components);
  tvs.resize(components);
}

const ErcIndex& ErcContext::make_index() const {
  auto made = std::make_shared<ErcIndex>(*this);
  index_ = made;
  // The interface list reads none of the memos, so they are made beside it.
  tbb::task_group memos;
  memos.run([&] { made->size_memos(*this); });
  // The interface list reads the tables above through interface_use; room
  // for every declared interface is made first, so no record moves.
  std::size_t declared = 0;
  for (const ExpandedPart& part : expansion.components) {
    if (part.library_part) declared += part.library_part->part.interfaces.size();
  }
  made->interfaces.reserve(declared);
  made->filling_shapes = true;
  for (std::size_t c = 0, components = expansion.components.size(); c < components; ++c) {
    const ExpandedPart& part = expansion.components[c];
    const std::size_t count = part.library_part ? part.library_part->part.interfaces.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
      ErcInterface& use = made->interfaces.emplace_back();
      if (!write_interface_use(c, i, use)) made->interfaces.pop_back();
    }
  }
  made->filling_shapes = false;
  memos.wait();
  return *index_;
}

std::optional<double> ErcContext::io_supply(std::size_t component, std::size_t pin) const {
  if (!expansion.components[component].library_part) return std::nullopt;
  const ErcIndex& made = index();
  const ComponentSupply& supply = made.supplies[component].get([&] {
    const PackagePinIndex* pins = expansion.components[component].index();
    if (pins == nullptr) return component_supply(power, expansion, netlist, component);
    const IoSupplyPins& io =
        find_or_make(made.io_pins, made.io_pins_lock, pins, [&] { return io_supply_pins(*pins); });
    return component_supply(power, expansion, netlist, component, io);
  });
  const NamedPinVoltage named{[](const void* self, std::size_t c, std::string_view name) {
                                return static_cast<const ErcContext*>(self)->named_voltage(c, name);
                              },
                              this, component};
  return io_supply_with(supply, expansion, component, pin, pin_limits(component), named);
}

namespace {

// named_voltage past its kept answer, out of line: nearly every ask is
// answered from the memo, and that path should not pay for saving the
// registers this one needs.
[[gnu::noinline]] std::optional<double> named_voltage_read(const ErcContext& ctx,
                                                           std::size_t component,
                                                           std::string_view name,
                                                           const Memo<ErcIndex::NamedVolts>& memo,
                                                           bool kept) {
  const ExpandedPart& c = ctx.expansion.components[component];
  // Only an answer read through the package's index is kept: the few parts
  // without one are read the long way on every ask.
  const PackagePinIndex* pins = c.package ? c.index() : nullptr;
  if (pins == nullptr) {
    return named_pin_voltage(ctx.power, ctx.expansion, ctx.netlist, component, name);
  }
  // named_pin_voltage over the pins the index gives.
  std::optional<double> volts;
  for (const std::size_t k : pins->named(name)) {
    const auto n = pin_net(ctx.expansion, ctx.netlist, component, k);
    if (n && ctx.power.voltage[*n]) {
      volts = ctx.power.voltage[*n];
      break;
    }
  }
  if (!kept && name.size() <= ErcIndex::NamedVolts{}.text.size()) {
    ErcIndex::NamedVolts made{{}, static_cast<std::uint8_t>(name.size()), volts};
    name.copy(made.text.data(), name.size());
    memo.put(made);
  }
  return volts;
}

}  // namespace

std::optional<double> ErcContext::named_voltage(std::size_t component,
                                                std::string_view name) const {
  // Sized as the components are, so a component out of range throws here.
  const Memo<ErcIndex::NamedVolts>& memo = index().named_volts.at(component);
  const ErcIndex::NamedVolts* kept = memo.peek();
  if (kept != nullptr && kept->holds(name)) return kept->volts;
  return named_voltage_read(*this, component, name, memo, kept != nullptr);
}

const PinLimits& ErcContext::pin_limits(std::size_t component) const {
  const ErcIndex& made = index();
  return *made.limits_of.at(component).get([&] {
    const ExpandedPart& c = expansion.components[component];
    return &find_or_make(made.limit_tables, made.limit_tables_lock,
                         std::pair{c.library_part, c.package},
                         [&] { return kv_circuit::pin_limits(c); });
  });
}

std::optional<double> ErcContext::pin_absolute_maximum(std::size_t component,
                                                       std::size_t pin) const {
  return kv_circuit::pin_absolute_maximum(power, expansion, netlist, component, pin,
                                          pin_limits(component));
}

const std::vector<TwoPinLink>& ErcContext::two_pin_links(std::size_t net) const {
  return index().links.at(net).get([&] { return collect_two_pin_links(expansion, netlist, net); });
}

std::size_t ErcContext::first_interface_use(std::string_view owner,
                                            std::string_view interface) const {
  const auto& table = index().first_use;
  const auto& uses = netlist.interface_uses;
  const std::size_t mask = table.size() - 1;
  for (std::size_t at = ErcIndex::use_hash(owner, interface) & mask;; at = (at + 1) & mask) {
    const std::size_t i = table[at];
    if (i == ErcIndex::empty_use) return uses.size();
    if (uses[i].owner == owner && uses[i].interface == interface) return i;
  }
}

}  // namespace kv_circuit
