// Tables over one build that several rule families read, made once per
// context on its first use: the build a context looks at never changes under
// it, so every family sees the same answers a scan would give. The ones
// filled as the families ask are memos.
//
//   for (const ErcInterface& r : context.index().interfaces) ...;
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/keyed.hpp"
#include "kv-circuit/erc/memo.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/erc/tvs.hpp"
#include "kv-circuit/power.hpp"

namespace kv_circuit {

struct ErcIndex {
  // The first interface-use record of each owner and interface, in an
  // open-addressed table of record positions (a power of two long, at most
  // half full): the records hold the texts, so the table copies none and
  // makes one allocation. A slot of `empty_use` is free.
  static constexpr std::size_t empty_use = static_cast<std::size_t>(-1);
  static std::size_t use_hash(std::string_view owner, std::string_view interface) noexcept {
    return use_hash(text_hash(owner), text_hash(interface));
  }
  static std::size_t use_hash(std::size_t owner_hash, std::size_t interface_hash) noexcept {
    return owner_hash * 31 + interface_hash;
  }
  std::vector<std::size_t> first_use;
  // ErcContext::first_interface_use with the key's use_hash given.
  std::size_t find_use(std::span<const InterfaceUseRecord> uses, std::string_view owner,
                       std::string_view interface, std::size_t hash) const;
  // The text_hash of the last component's path the interface list asked
  // for: a part's interfaces are written one after another.
  mutable std::size_t hashed_owner = static_cast<std::size_t>(-1);
  mutable std::size_t owner_hash = 0;
  // Per fitted component, a bit (1 << type) for each electrical type among
  // its pins, none for the others: a check that looks for one type passes
  // over the parts without it, most of them two-pin passives, unread.
  std::vector<std::uint32_t> pin_types;
  static constexpr std::uint32_t type_bit(kv_library::ElectricalType t) {
    return std::uint32_t{1} << static_cast<unsigned>(t);
  }
  // Per component, 1 when it has no library part or its part is plainly no
  // suppressor (plainly_no_tvs): every family asks every part for its TVS
  // reading, and most parts answer from here without a memo to fill.
  std::vector<std::uint8_t> no_tvs;
  // Per component, 1 when it is fitted on a package of two pins, the parts
  // two_pin_link_end links through: a walk over a net's members reads one
  // byte per member where the part's record would take several loads and
  // the package's pin count a division.
  std::vector<std::uint8_t> two_pin;
  // The pin assignments' positions, grouped by component and interface (its
  // place in the part's list), each group in assignment order; `groups`
  // holds each group's key and run of `assigned`, in key order. A part's
  // assignments to one interface are then found by a binary search
  // (assignments_to), where a list per component took an allocation each
  // and a pass over all of the part's assignments per interface.
  struct AssignedGroup {
    std::size_t component = 0;
    std::size_t interface = 0;
    std::size_t first = 0;  // in assigned
    std::size_t count = 0;
  };
  std::vector<std::size_t> assigned;
  std::vector<AssignedGroup> groups;
  mutable std::size_t next_group = 0;  // the place after the last group asked of
  // The positions of the component's assignments to its interface, in
  // assignment order.
  std::span<const std::size_t> assignments_to(std::size_t component, std::size_t interface) const;
  // collect_interfaces' list: every used interface of the fitted parts, in
  // component then interface order.
  std::vector<ErcInterface> interfaces;
  // The fitted parts whose library part declares interfaces, in component
  // order, and how many they declare together: the parts the list above is
  // made from, found in the walk over the parts rather than in one more.
  std::vector<std::size_t> declaring;
  std::size_t declared = 0;
  // The fitted crystals, in component order: every oscillator's rule looks
  // for its crystal among them rather than among all components.
  std::vector<std::size_t> crystals;
  // The fitted parts of the kinds the families look for, each list in
  // component order, so the findings made from it keep that order: sorted
  // out in the walk above rather than by each family over every component,
  // of which most are passives none of them reads.
  //   leds, connectors: by category; active: the integrated circuits
  //   (is_active_category); capacitors: a capacitance on a two-pin package;
  //   coils: relays and buzzers (reference K or BZ); powered: the active
  //   parts with a power input; suppressors: the parts without the no_tvs
  //   mark; programmable: the microcontrollers, and the modules with an SWD
  //   port or a USB device port; stacked: the parts whose symbol draws two
  //   pins at one point (symbol_draws_pins_together); supplied: the parts
  //   with an input among their power entries; limited: those with
  //   absolute-maximum entries or without the no_tvs mark.
  //   rated: the two-pin parts the ratings family reads, those with a
  //   capacitance and the fuses (generic "fuse", or reference F).
  std::vector<std::size_t> leds, connectors, capacitors, active, coils, powered, suppressors,
      programmable, stacked, supplied, limited, rated;
  // Beside each of them, made on first use: the nets of its two resonator
  // terminals, none unless it has two and both lie on nets. Every
  // oscillator's rule looks its crystal up among these.
  Memo<std::vector<std::optional<std::pair<std::size_t, std::size_t>>>> crystal_nets;
  // ErcContext::ground_net's answer, found on first use: fixes that tie pins
  // to ground ask for it once a finding.
  Memo<std::optional<std::size_t>> ground_net;
  // Per net, the first of the design's named entries that became it (null:
  // none), made on first use: a fix that joins pins to a net asks for it.
  Memo<std::vector<const DesignNetRecord*>> design_entries;
  // Each component's first supply voltage asked by name (named_voltage),
  // with the name: a part's entries name the one supply pin it runs from,
  // and the families ask it of pin after pin, each time a probe of the
  // package's names and a walk over the pins found. Another name is worked
  // out on every ask, and one too long to keep here is never kept.
  struct NamedVolts {
    std::array<char, 15> text{};
    std::uint8_t size = 0;
    std::optional<double> volts;
    // Byte by byte: the names are a few letters, shorter than a call to
    // compare them.
    bool holds(std::string_view name) const noexcept {
      if (name.size() != size) return false;
      for (std::size_t i = 0; i < size; ++i) {
        if (text[i] != name[i]) return false;
      }
      return true;
    }
  };
  // The memos filled as the families ask, a row per component and per net
  // (the columns below read them).
  struct ComponentMemos {
    Memo<ComponentSupply> supply;
    Memo<NamedVolts> named_volts;
    Memo<const PinLimits*> limits;
    Memo<std::optional<double>> rated_tvs;
    Memo<std::vector<TvsProfile>> tvs;
  };
  struct NetMemos {
    Memo<std::vector<TwoPinLink>> links;
    Memo<std::vector<CapacitorLink>> ground_caps;
  };
  MemoRows<ComponentMemos> component_memos;
  MemoRows<NetMemos> net_memos;
  // Each component's logic supply, and each net's two-pin links
  // (collect_two_pin_links), which a large ground net would otherwise give
  // once per interface signal that sits on it.
  MemoColumn<ComponentMemos, ComponentSupply, &ComponentMemos::supply> supplies{component_memos};
  // The I/O supply pins of each package pin index the supplies were read
  // through: the parts of a design repeat, and so do their packages.
  mutable std::map<const PackagePinIndex*, Memo<IoSupplyPins>> io_pins;
  MemoColumn<NetMemos, std::vector<TwoPinLink>, &NetMemos::links> links{net_memos};
  // Each net's capacitors to ground (ground_capacitors over its links): a
  // rail every node shares is asked once per part on it.
  MemoColumn<NetMemos, std::vector<CapacitorLink>, &NetMemos::ground_caps> ground_caps{net_memos};
  // Each component's TVS reading (is_rated_tvs) and profiles (tvs_profiles):
  // the protection, voltage, surge and lint families all ask of every part.
  MemoColumn<ComponentMemos, std::optional<double>, &ComponentMemos::rated_tvs> rated_tvs{
      component_memos};
  MemoColumn<ComponentMemos, std::vector<TvsProfile>, &ComponentMemos::tvs> tvs{component_memos};
  MemoColumn<ComponentMemos, NamedVolts, &ComponentMemos::named_volts> named_volts{component_memos};
  // Each component's absolute-maximum entries per pin (pin_limits), one
  // table per part and package.
  MemoColumn<ComponentMemos, const PinLimits*, &ComponentMemos::limits> limits_of{component_memos};
  mutable std::map<std::pair<const kv_library::LibraryPart*, const kv_library::Resolved*>,
                   Memo<PinLimits>>
      limit_tables;

  // Per package, the pins with a single-wire debug function (signal SWIO)
  // and those with an in-system programming one (peripheral isp), each in
  // pin order: the programming family asks of every part it checks, and a
  // microcontroller's many pins each list several functions.
  struct DebugPins {
    std::vector<std::size_t> swio, isp;
  };
  mutable std::map<const kv_library::Resolved*, Memo<DebugPins>> debug_pins;

  // One library part's interface as its package resolves it: the type (null
  // when the library lacks it) and each declared signal in key order under
  // the type's name for it, with the pins its reference names (none for a
  // pin-muxed interface, whose pins the build assigns per component). Every
  // part of one library part and package shares it, so the string lookups
  // are made once for all of them.
  // `present` views the signals that have pins, in order, for the records
  // of a part that is not pin-muxed; it is made once the shape is in its
  // place, and views the shape's own lists, so a shape is never copied.
  struct InterfaceShape {
    InterfaceShape() = default;
    InterfaceShape(InterfaceShape&&) = default;
    InterfaceShape& operator=(InterfaceShape&&) = default;
    InterfaceShape(const InterfaceShape&) = delete;
    InterfaceShape& operator=(const InterfaceShape&) = delete;
    const kv_library::InterfaceType* type = nullptr;
    std::size_t id_hash = 0;  // text_hash of the part's id for the interface
    std::vector<std::pair<std::string, std::vector<std::size_t>>> signals;
    std::vector<ErcSignal> present;
  };
  mutable std::map<
      std::tuple<const kv_library::LibraryPart*, const kv_library::Resolved*, std::size_t>,
      InterfaceShape>
      interface_shapes;
  // The shapes last found, by a hash of their keys, before the map is asked:
  // a design's interfaces come from a few dozen shapes, asked part after
  // part. A slot holds one key and its shape's place in the map (which
  // never moves), so a slot another key takes only sends that ask back to
  // the map.
  struct ShapeSlot {
    const kv_library::LibraryPart* part = nullptr;
    const kv_library::Resolved* package = nullptr;
    std::size_t interface = 0;
    const InterfaceShape* shape = nullptr;  // null: a free slot
  };
  mutable std::array<ShapeSlot, 64> shape_slots{};
  static std::size_t shape_slot(const kv_library::LibraryPart* part,
                                const kv_library::Resolved* package,
                                std::size_t interface) noexcept {
    const auto a = reinterpret_cast<std::uintptr_t>(part) >> 4;
    const auto b = reinterpret_cast<std::uintptr_t>(package) >> 4;
    return static_cast<std::size_t>(
        ((a ^ b * 0xC2B2AE3D27D4EB4Full) + interface) * 0x9E3779B97F4A7C15ull >> 58);
  }

  // The supply links that touch each net, in link order: those of net n are
  // link_of[start[n]] up to link_of[start[n + 1]]. Made on first use, so a
  // feed is looked for among a net's links rather than among all of them.
  struct NetLinks {
    std::vector<std::size_t> start;
    std::vector<std::size_t> link_of;
  };
  Memo<NetLinks> supply_links;
  // The table supply_links keeps, as every family that fills it makes it.
  static NetLinks make_supply_links(const PowerAnalysis& power);

  explicit ErcIndex(const ErcContext& context);
  // The memos above that hold an entry per component or net, each made empty.
  void size_memos(const ErcContext& context);
};

// two_pin_link_end over the index's marks, with the tables it reads taken
// once: the same tests in the same order, a member naming no component
// throwing first. A walk over a net's members asks it of every member.
class TwoPinEnds {
 public:
  explicit TwoPinEnds(const ErcContext& ctx)
      : two_(ctx.index().two_pin.data()),
        count_(ctx.index().two_pin.size()),
        parts_(ctx.expansion.components.data()),
        terminals_(ctx.netlist.terminal_net.data()),
        terminal_count_(ctx.netlist.terminal_net.size()),
        ctx_(ctx) {}
  [[gnu::always_inline]] bool link(std::size_t c, std::size_t pin,
                                   std::optional<std::size_t>& other) const {
    if (c >= count_) (void)ctx_.expansion.components.at(c);  // throws, as the member is no part
    if (pin > 1 || two_[c] == 0) return false;
    const std::size_t t = parts_[c].first_terminal + (1 - pin);
    other = t < terminal_count_ ? terminals_[t] : std::nullopt;
    return true;
  }

 private:
  const std::uint8_t* two_;
  std::size_t count_;
  const ExpandedPart* parts_;
  const std::optional<std::size_t>* terminals_;
  std::size_t terminal_count_;
  const ErcContext& ctx_;
};

// visit(part, other) for each of the net's two-pin links, in link order: the
// context's list when some family has made it, else the same links read off
// the members in place, without making a list the context keeps. A walk
// meets many nets no one else asks of, and listing each would cost more
// than reading it.
template <class Visit>
void each_two_pin_link(const ErcContext& ctx, std::size_t net, Visit&& visit) {
  if (const std::vector<TwoPinLink>* made = ctx.index().links.peek(net)) {
    for (const TwoPinLink& link : *made) visit(link.part, link.other);
    return;
  }
  const TwoPinEnds ends(ctx);
  for (const auto& [c, pin] : ctx.netlist.nets[net].members) {
    std::optional<std::size_t> other;
    if (ends.link(c, pin, other)) visit(c, other);
  }
}

}  // namespace kv_circuit
