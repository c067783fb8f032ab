#include "kv-circuit/erc/index.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/pins.hpp"

namespace kv_circuit {

namespace {

// The value of the memo in `table` under `key`, made by `make` on the first
// ask. A map node stays where it is, so the memo is read after the look-up.
template <class Table, class Key, class Make>
const auto& find_or_make(Table& table, const Key& key, Make&& make) {
  return table.try_emplace(key).first->second.get(std::forward<Make>(make));
}

// What is known of each library part on each package of a build, by the two
// addresses, in an open-addressed table: a build's parts share a few dozen
// pairings, far fewer than the slots. Two keys that share a home slot each
// keep their own answer: with one answer a slot, two pairings that alternate
// down the component list would be read again on every part. A full table
// reads a new key's answer without keeping it.
template <class Known>
class SeenPairs {
 public:
  template <class Make>
  const Known& find(const kv_library::LibraryPart* part, const kv_library::Resolved* package,
                    Make&& make) {
    // Nearly every ask finds its key in its home slot; the walk on from
    // there is kept out of this path.
    const std::size_t home = home_of(part, package);
    const Slot& slot = slots_[home];
    if (slot.part == part && slot.package == package) [[likely]]
      return slot.known;
    return walk(home, part, package, std::forward<Make>(make));
  }

 private:
  // The product's top byte, which every bit of the key reaches: the
  // pointers' low bits, which alignment leaves clear, need no shift first.
  static std::size_t home_of(const kv_library::LibraryPart* part,
                             const kv_library::Resolved* package) noexcept {
    const auto a = reinterpret_cast<std::uintptr_t>(part);
    const auto b = reinterpret_cast<std::uintptr_t>(package);
    return static_cast<std::size_t>((a ^ b * 0xC2B2AE3D27D4EB4Full) * 0x9E3779B97F4A7C15ull >> 56);
  }
  template <class Make>
  const Known& walk(std::size_t home, const kv_library::LibraryPart* part,
                    const kv_library::Resolved* package, Make&& make) {
    for (std::size_t at = home, probes = 0; probes < slots_.size();
         at = (at + 1) % slots_.size(), ++probes) {
      Slot& slot = slots_[at];
      if (slot.part == part && slot.package == package) return slot.known;
      if (slot.part == nullptr) {
        slot = {part, package, make()};
        return slot.known;
      }
    }
    spare_ = make();
    return spare_;
  }

  struct Slot {
    const kv_library::LibraryPart* part = nullptr;  // null: a free slot
    const kv_library::Resolved* package = nullptr;
    Known known{};
  };
  std::array<Slot, 256> slots_{};
  Known spare_{};
};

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
  {
    // The runs of one key in assignment order: the pin planner assigns an
    // interface's pins together, so there are few, and sorting them, not
    // the positions, puts each group together. The runs of one key keep
    // their order, so a group's positions stay in assignment order.
    const std::vector<MuxAssignment>& all = context.assignments;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const MuxAssignment& a = all[i];
      if (groups.empty() || groups.back().component != a.component ||
          groups.back().interface != a.interface_index) {
        groups.push_back({a.component, a.interface_index, i, 0});
      }
      ++groups.back().count;
    }
    const auto before = [](const AssignedGroup& a, const AssignedGroup& b) {
      return std::tie(a.component, a.interface, a.first) <
             std::tie(b.component, b.interface, b.first);
    };
    if (!std::is_sorted(groups.begin(), groups.end(), before)) {
      std::sort(groups.begin(), groups.end(), before);
    }
    // Each run's positions in turn, and the runs of one key made one group.
    assigned.reserve(all.size());
    std::size_t kept = 0;
    for (const AssignedGroup run : groups) {
      const std::size_t at = assigned.size();
      for (std::size_t k = run.first; k < run.first + run.count; ++k) assigned.push_back(k);
      if (kept > 0 && groups[kept - 1].component == run.component &&
          groups[kept - 1].interface == run.interface) {
        groups[kept - 1].count += run.count;
      } else {
        groups[kept++] = {run.component, run.interface, at, run.count};
      }
    }
    groups.resize(kept);
  }
  pin_types.resize(context.expansion.components.size(), 0);
  no_tvs.resize(context.expansion.components.size(), 1);
  two_pin.resize(context.expansion.components.size(), 0);
  // Every list a fitted part joins, its types, its TVS reading, its count of
  // interfaces and whether it is a two-pin part depend on its library part
  // and package alone, so each pairing is read once; only the value and the
  // part's name, which the two-pin lists also read, are each component's
  // own. The lists are named by bit, in the order of `lists` below.
  std::vector<std::size_t>* const lists[] = {&crystals, &leds,         &connectors,  &active,
                                             &coils,    &programmable, &suppressors, &supplied,
                                             &limited,  &powered,      &stacked};
  enum List : std::uint16_t {
    crystal = 1 << 0,
    led = 1 << 1,
    connector = 1 << 2,
    ic = 1 << 3,
    coil = 1 << 4,
    programmed = 1 << 5,
    suppressor = 1 << 6,
    supply_input = 1 << 7,
    limit = 1 << 8,
    powered_ic = 1 << 9,
    stacked_pins = 1 << 10,
  };
  struct Seen {
    std::uint32_t types = 0;
    std::uint16_t lists = 0;
    bool plain = true;
    bool two_pin = false;
    bool fuse_reference = false;
    std::size_t declares = 0;  // interfaces the library part declares
  };
  SeenPairs<Seen> seen;
  constexpr std::uint32_t power_in = type_bit(kv_library::ElectricalType::power_in);
  const auto read = [](const kv_library::Part& part, const kv_library::Resolved* package) {
    using kv_library::Category;
    Seen read;
    read.plain = plainly_no_tvs(part);
    std::uint16_t kinds = 0;
    if (part.category == Category::crystal) kinds |= crystal;
    if (part.category == Category::led) kinds |= led;
    if (part.category == Category::connector) kinds |= connector;
    if (is_active_category(part.category)) kinds |= ic;
    if (part.reference == "K" || part.reference == "BZ") kinds |= coil;
    // A module takes a program when it brings out a way in.
    bool programmed_part = part.category == Category::mcu;
    if (part.category == Category::module) {
      for (const kv_library::PartInterface& i : part.interfaces) {
        if (i.type == "swd" || (i.type == "usb2" && i.role == "device")) programmed_part = true;
      }
    }
    if (programmed_part) kinds |= programmed;
    if (!read.plain) kinds |= suppressor;
    for (const kv_library::PowerSpec& entry : part.power) {
      if (entry.kind == kv_library::PowerKind::input) kinds |= supply_input;
    }
    if (!part.absolute_maximum.empty() || !read.plain) kinds |= limit;
    if (package != nullptr) {
      for (const kv_library::Pin& pin : package->pins) read.types |= type_bit(pin.type);
      if ((kinds & ic) && (read.types & power_in)) kinds |= powered_ic;
      if (symbol_draws_pins_together(package->symbol)) kinds |= stacked_pins;
      read.two_pin = package->pins.size() == 2;
    }
    read.lists = kinds;
    read.fuse_reference = part.reference == "F";
    read.declares = part.interfaces.size();
    return read;
  };
  // Written through pointers read once: a byte written through the list may
  // alias anything, so the lists' own pointers would be read again after
  // each mark.
  const ExpandedPart* const parts = context.expansion.components.data();
  std::uint8_t* const no_tvs_of = no_tvs.data();
  std::uint8_t* const two_pin_of = two_pin.data();
  std::uint32_t* const types_of = pin_types.data();
  for (std::size_t c = 0, count = context.expansion.components.size(); c < count; ++c) {
    const ExpandedPart& part = parts[c];
    if (part.library_part == nullptr) continue;
    const Seen& known = seen.find(part.library_part, part.package,
                                  [&] { return read(part.library_part->part, part.package); });
    // The marks start at 1: only a suppressor's is written, so the byte,
    // which may alias the part's fields, is seldom stored before they are
    // read below.
    if (!known.plain) no_tvs_of[c] = 0;
    if (part.dnp) continue;
    if (known.declares != 0) {
      declaring.push_back(c);
      declared += known.declares;
    }
    for (std::uint32_t marks = known.lists; marks != 0; marks &= marks - 1) {
      lists[std::countr_zero(marks)]->push_back(c);
    }
    // The package's types stay unwritten without one: no pin, no type.
    types_of[c] = known.types;
    if (known.two_pin) {
      if (part.parsed && part.parsed->quantity == kv_model::Quantity::Capacitance) {
        capacitors.push_back(c);
        rated.push_back(c);
      } else if (known.fuse_reference || std::string_view(part.part) == "fuse") {
        // As a view, the name's length is compared first: most two-pin
        // parts' names are not four letters long.
        rated.push_back(c);
      }
      // Last, as the byte may alias what the part's other reads above load.
      two_pin_of[c] = 1;
    }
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
  component_memos.resize(context.expansion.components.size());
  net_memos.resize(context.netlist.nets.size());
}

const ErcIndex& ErcContext::make_index() const {
  auto made = std::make_shared<ErcIndex>(*this);
  index_ = made;
  made->size_memos(*this);
  // The interface list reads the tables above through interface_use; room
  // for every declared interface is made first, so no record moves. Only the
  // fitted parts whose library part declares one can give a record.
  made->interfaces.reserve(made->declared);
  for (const std::size_t c : made->declaring) {
    for (std::size_t i = 0, count = expansion.components[c].library_part->part.interfaces.size();
         i < count; ++i) {
      ErcInterface& use = made->interfaces.emplace_back();
      if (!write_interface_use(c, i, use)) made->interfaces.pop_back();
    }
  }
  return *index_;
}

std::optional<double> ErcContext::io_supply(std::size_t component, std::size_t pin) const {
  if (!expansion.components[component].library_part) return std::nullopt;
  const ErcIndex& made = index();
  const ComponentSupply& supply = made.supplies[component].get([&] {
    const PackagePinIndex* pins = expansion.components[component].index();
    if (pins == nullptr) return component_supply(power, expansion, netlist, component);
    const IoSupplyPins& io =
        find_or_make(made.io_pins, pins, [&] { return io_supply_pins(*pins); });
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
    return &find_or_make(made.limit_tables, std::pair{c.library_part, c.package},
                         [&] { return kv_circuit::pin_limits(c); });
  });
}

std::optional<double> ErcContext::pin_absolute_maximum(std::size_t component,
                                                       std::size_t pin) const {
  return kv_circuit::pin_absolute_maximum(power, expansion, netlist, component, pin,
                                          pin_limits(component));
}

const std::vector<TwoPinLink>& ErcContext::two_pin_links(std::size_t net) const {
  return index().links.at(net).get([&] {
    // collect_two_pin_links over the index's marks.
    const TwoPinEnds ends(*this);
    return links_where(netlist.nets[net].members,
                       [&](std::size_t c, std::size_t pin, std::optional<std::size_t>& other) {
                         return ends.link(c, pin, other);
                       });
  });
}

std::span<const std::size_t> ErcIndex::assignments_to(std::size_t component,
                                                      std::size_t interface) const {
  const std::pair key{component, interface};
  const auto below = [&](const AssignedGroup& g) {
    return std::pair{g.component, g.interface} < key;
  };
  // The interface list asks in key order, so the place after the last group
  // asked of is tried first: it is the search's answer when the group before
  // it is below the key and it is not.
  std::size_t g = next_group;
  if (g > groups.size() || (g > 0 && !below(groups[g - 1])) ||
      (g < groups.size() && below(groups[g]))) {
    g = static_cast<std::size_t>(std::partition_point(groups.begin(), groups.end(), below) -
                                 groups.begin());
  }
  next_group = g;
  if (g == groups.size() || groups[g].component != component || groups[g].interface != interface) {
    return {};
  }
  next_group = g + 1;
  return std::span<const std::size_t>(assigned).subspan(groups[g].first, groups[g].count);
}

std::size_t ErcIndex::find_use(std::span<const InterfaceUseRecord> uses, std::string_view owner,
                               std::string_view interface, std::size_t hash) const {
  const std::size_t mask = first_use.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::size_t i = first_use[at];
    if (i == empty_use) return uses.size();
    if (uses[i].owner == owner && uses[i].interface == interface) return i;
  }
}

std::size_t ErcContext::first_interface_use(std::string_view owner,
                                            std::string_view interface) const {
  return index().find_use(netlist.interface_uses, owner, interface,
                          ErcIndex::use_hash(owner, interface));
}

}  // namespace kv_circuit
