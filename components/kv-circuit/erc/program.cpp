#include "kv-circuit/erc/program.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/erc/index.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/text.hpp"
#include "kv-library/checks.hpp"

namespace kv_circuit {

namespace {

using kv_library::Category;
using kv_library::ElectricalType;
using kv_library::StrapLevel;

std::optional<std::size_t> net_of(const ErcContext& ctx, std::size_t c, std::size_t p) {
  return ctx.netlist.terminal_net[ctx.expansion.components[c].first_terminal + p];
}

bool net_at_level(const ErcContext& ctx, std::size_t net, StrapLevel level) {
  return level == StrapLevel::high ? ctx.net_is_supply(net) : bool(ctx.power.ground[net]);
}

StrapLevel opposite(StrapLevel level) {
  return level == StrapLevel::high ? StrapLevel::low : StrapLevel::high;
}

bool pulled_to_level(const ErcContext& ctx, std::size_t net, StrapLevel level) {
  for (const ResistorLink& r :
       ctx.resistors_to(net, [&](std::size_t far) { return net_at_level(ctx, far, level); })) {
    if (!r.resistance || *r.resistance < 1'000'000.0) return true;
  }
  return false;
}

bool switch_sets_level(const ErcContext& ctx, std::size_t part, std::size_t net, StrapLevel level) {
  const auto pins = ctx.expansion.components[part].pins();
  for (std::size_t p = 0; p < pins.size(); ++p) {
    const auto n = net_of(ctx, part, p);
    if (!n || *n == net) continue;
    if (net_at_level(ctx, *n, level) || pulled_to_level(ctx, *n, level)) return true;
  }
  return false;
}

Category category(const ExpandedPart& comp) {
  return comp.library_part->part.category;
}

bool has_interface_type(const ExpandedPart& comp, std::string_view type) {
  const auto& list = comp.library_part->part.interfaces;
  return std::any_of(list.begin(), list.end(),
                     [&](const kv_library::PartInterface& i) { return i.type == type; });
}

// Views into the text they are cut from: the port checks ask them of every
// way, and most answers are only compared.
std::string_view last_segment(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view before_dot(std::string_view text) {
  return text.substr(0, text.find('.'));
}

// The top-level block instance a design name stands for.
const ExpandedBlock* top_block(const ErcContext& ctx, std::string_view name) {
  const auto it = ctx.expansion.top.find(name);
  if (it == ctx.expansion.top.end() || it->second.kind != Expanded::Kind::instance) return nullptr;
  return &ctx.expansion.instances[it->second.index];
}

// The block port ("block.PORT") through which an interface of a part inside a
// block leaves it: the port exporting it, or an interface port whose signals
// all name that part.
std::optional<std::string> interface_port(const ErcContext& ctx, const ErcInterface& use) {
  const ExpandedPart& comp = ctx.expansion.components[use.component];
  if (!comp.block) return std::nullopt;
  const ExpandedBlock& blk = ctx.expansion.instances[*comp.block];
  const kv_library::PartInterface& d = comp.library_part->part.interfaces[use.interface];
  // "{part}." and "{part}.{interface}" are matched in place rather than
  // written for each use: most ports name neither.
  const std::string_view part = last_segment(comp.path);
  auto under_part = [&](std::string_view text) {
    return text.size() > part.size() && text.starts_with(part) && text[part.size()] == '.';
  };
  const std::string_view id = d.id;
  for (const InstancePort& port : blk.ports) {
    const kv_library::Port& p = *port.port;
    if (p.exports && p.exports->size() == part.size() + 1 + id.size() && under_part(*p.exports) &&
        std::string_view(*p.exports).ends_with(id)) {
      return blk.path + "." + p.id;
    }
    if (p.interface == d.type && !p.signals.empty() &&
        std::all_of(p.signals.begin(), p.signals.end(),
                    [&](const auto& s) { return under_part(s.second); })) {
      return blk.path + "." + p.id;
    }
  }
  return std::nullopt;
}

struct WayKind {
  std::uint8_t rank = 0;
  std::span<const std::string_view> signals;  // one of the lists below
  std::string_view label;                     // unless the bootloader names the way
  std::string_view bridge;                    // empty: none
  bool secondary = false;
  bool bootloader_label = false;  // "the {ID} bootloader"
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

// Each way's signals, in the order its pins are listed.
constexpr std::string_view SWD_SIGNALS[] = {"SWDIO", "SWCLK"};
constexpr std::string_view USB_SIGNALS[] = {"DP", "DM"};
constexpr std::string_view UART_SIGNALS[] = {"TX", "RX"};
constexpr std::string_view I2C_SIGNALS[] = {"SDA", "SCL"};
constexpr std::string_view SPI_SIGNALS[] = {"SCK", "COPI", "CIPO"};
constexpr std::string_view CAN_SIGNALS[] = {"TXD", "RXD"};

// Most interfaces are no way at all, and a way's label is read only for a
// finding: the kind names its label rather than writing it.
std::optional<WayKind> classify(const kv_library::PartInterface& d,
                                const kv_library::Bootloader* bl, bool any_bootloader) {
  const std::string_view type = d.type;
  if (type == "swd") return WayKind{0, SWD_SIGNALS, "SWD", {}, false, false};
  if (type == "usb2" && std::string_view(d.role) == "device") {
    if (!bl && any_bootloader) return std::nullopt;
    return WayKind{1, USB_SIGNALS, "USB", {}, false, false};
  }
  if (type == "uart") {
    if (bl) return WayKind{2, UART_SIGNALS, {}, "uart", false, true};
    if (any_bootloader) return std::nullopt;
    return WayKind{5, UART_SIGNALS, "a UART", "uart", true, false};
  }
  if (!bl) return std::nullopt;
  if (type == "i2c") return WayKind{4, I2C_SIGNALS, {}, {}, true, true};
  if (type == "spi") return WayKind{4, SPI_SIGNALS, {}, {}, true, true};
  if (type == "can-logic") return WayKind{4, CAN_SIGNALS, {}, "can-logic", true, true};
  return std::nullopt;
}

const kv_library::Bootloader* bootloader_of(const kv_library::Part& part,
                                            const kv_library::PartInterface& d) {
  for (const kv_library::Bootloader& b : part.bootloaders) {
    if (b.interface == d.id) return &b;
  }
  return nullptr;
}

// The way's pins in signal order, repeats kept, into `pins`; for a
// bootloader that lists its pins, their names joined with "/" into `joined`
// when one is given. False when the way has none to read: no pins listed by
// the bootloader and no use of the interface.
bool way_pins(const ErcContext& ctx, std::size_t component, const kv_library::PartInterface& d,
              const kv_library::Bootloader* bl, const WayKind& kind, const ErcInterface* use,
              std::vector<std::size_t>& pins, std::string* joined) {
  const ExpandedPart& comp = ctx.expansion.components[component];
  if (bl && !bl->pins.empty()) {
    std::vector<std::string_view> names;
    for (std::string_view s : kind.signals) {
      if (const auto it = bl->pins.find(std::string(s)); it != bl->pins.end()) {
        names.push_back(it->second);
      }
    }
    for (const auto& [signal, name] : bl->pins) {
      if (std::find(kind.signals.begin(), kind.signals.end(), signal) == kind.signals.end()) {
        names.push_back(name);
      }
    }
    for (const std::string_view name : names) {
      for (std::size_t p : comp.pins_named(name)) pins.push_back(p);
      if (joined) {
        if (!joined->empty()) *joined += "/";
        *joined += name;
      }
    }
    return true;
  }
  if (!use) return false;
  // The type's canonical names are wanted only for a signal the build
  // listed no pins for: most ways are read from the listed use alone.
  std::optional<const kv_library::LibraryInterface*> li;
  // Nearly every signal lists one pin: room for those is made at once.
  pins.reserve(kind.signals.size());
  for (std::string_view s : kind.signals) {
    const SignalPins* listed = use->signal_pins(s);
    if (listed && !listed->empty()) {
      pins.insert(pins.end(), listed->begin(), listed->end());
      continue;
    }
    for (const auto& [key, name] : d.signals) {
      if (!li) li = ctx.expansion.library->interface(d.type);
      std::string canonical = key;
      if (*li) {
        if (auto c = (*li)->interface.canonical_signal(key)) canonical = *c;
      }
      if (canonical != s) continue;
      std::vector<std::size_t> named = comp.pins_named(name);
      if (named.empty() && d.peripheral) {
        const auto all = comp.pins();
        for (std::size_t p = 0; p < all.size(); ++p) {
          if (all[p].has_function(*d.peripheral, name)) named.push_back(p);
        }
      }
      if (!named.empty()) {
        pins.insert(pins.end(), named.begin(), named.end());
        break;
      }
    }
  }
  return true;
}

// The single-wire debug and ISP pins of the component's package.
const ErcIndex::DebugPins& debug_pins_of(const ErcContext& ctx, const ExpandedPart& comp) {
  // The pins depend on the package alone, so they are read once per
  // package.
  return ctx.index().debug_pins.try_emplace(comp.package).first->second.get([&] {
    // An MCU lists a few functions on each of its many pins: both ways
    // are looked for in one walk.
    ErcIndex::DebugPins found;
    const auto pins = comp.pins();
    for (std::size_t p = 0; p < pins.size(); ++p) {
      bool single_wire = false, in_system = false;
      for (const kv_library::PinFunction& f : pins[p].functions) {
        single_wire = single_wire || std::string_view(f.signal) == "SWIO";
        in_system = in_system || std::string_view(f.peripheral) == "isp";
        if (single_wire && in_system) break;
      }
      if (single_wire) found.swio.push_back(p);
      if (in_system) found.isp.push_back(p);
    }
    return found;
  });
}

std::string_view level_word(StrapLevel level) {
  return level == StrapLevel::high ? "high" : "low";
}

}  // namespace

std::optional<std::pair<std::size_t, StrapLevel>> boot_pin_unreachable(const ErcContext& context,
                                                                       std::size_t component,
                                                                       std::string_view pin,
                                                                       StrapLevel level) {
  const ErcContext& ctx = context;
  const ExpandedPart& comp = ctx.expansion.components[component];
  const auto named = comp.pins_named(pin);
  if (named.empty()) return std::nullopt;
  const std::size_t p = named.front();
  bool listed = false;
  if (comp.library_part) {
    for (const kv_library::Check& check : comp.library_part->part.checks) {
      const auto* strap = std::get_if<kv_library::rule::Strap>(&check.rule);
      if (!strap || strap->level != level) continue;
      for (const std::string& ref : strap->pins) {
        const auto hit = comp.pins_named(ref);
        if (std::find(hit.begin(), hit.end(), p) != hit.end()) listed = true;
      }
    }
  }
  const auto net = net_of(ctx, component, p);
  if (!net) {
    if (listed) return std::nullopt;
    return std::pair{p, level};
  }
  if (net_at_level(ctx, *net, level) || pulled_to_level(ctx, *net, level)) return std::nullopt;
  if (net_at_level(ctx, *net, opposite(level))) return std::pair{p, level};
  if (listed && !pulled_to_level(ctx, *net, opposite(level))) return std::nullopt;
  for (const auto& [c, q] : ctx.netlist.nets[*net].members) {
    const ExpandedPart& other = ctx.expansion.components[c];
    if (c == component || !other.fitted()) continue;
    const Category cat = category(other);
    switch (cat) {
      case Category::connector:
        return std::nullopt;
      case Category::discrete:
        if (other.pins().size() > 2) return std::nullopt;
        break;
      case Category::switch_:
        if (switch_sets_level(ctx, c, *net, level)) return std::nullopt;
        break;
      case Category::mechanical:
        if (other.library_part->part.reference == "TP" || switch_sets_level(ctx, c, *net, level)) {
          return std::nullopt;
        }
        break;
      case Category::sensor:
      case Category::analog:
      case Category::logic:
      case Category::mcu:
      case Category::memory:
      case Category::interface:
      case Category::power:
      case Category::module:
      case Category::other: {
        const ElectricalType t = other.pins()[q].type;
        if (t == ElectricalType::output || t == ElectricalType::bidirectional ||
            t == ElectricalType::tri_state || t == ElectricalType::open_collector ||
            t == ElectricalType::open_emitter) {
          return std::nullopt;
        }
        break;
      }
      default:
        break;
    }
  }
  return std::pair{p, level};
}

namespace {

// Whether every pin reaches, within two series parts, a connector, a test
// point or the bridge chip ("uart", "can-logic"; empty: none).
bool pins_reach_outside(const ErcContext& ctx, std::size_t component,
                        std::span<const std::size_t> pins, std::string_view bridge) {
  if (pins.empty()) return false;
  // The nets within two series parts, in the order found: a pin reaches a
  // net or few, so a list searched in turn stands for a set, and whether
  // any of them reaches outside does not depend on their order. The lists
  // are reused from pin to pin.
  std::vector<std::size_t> reached, frontier, next;
  for (std::size_t pin : pins) {
    const auto start = net_of(ctx, component, pin);
    if (!start) return false;
    reached.assign(1, *start);
    frontier.assign(1, *start);
    for (int pass = 0; pass < 2; ++pass) {
      next.clear();
      for (std::size_t n : frontier) {
        for (const TwoPinLink& l : ctx.two_pin_links(n)) {
          if (!l.other) continue;
          const std::size_t far = *l.other;
          if (ctx.power.ground[far]) continue;
          if (net_has_rail(ctx.power, far) && ctx.power.voltage[far] &&
              *ctx.power.voltage[far] > 0) {
            continue;
          }
          const ExpandedPart& part = ctx.expansion.components[l.part];
          const std::string& ref = part.library_part->part.reference;
          bool series = ref == "FB" || ref == "JP";
          if (!series && part.is_series_resistor() && part.parsed &&
              part.parsed->quantity == kv_model::Quantity::Resistance) {
            series = part.parsed->value <= 1000.0;
          }
          if (series && std::find(reached.begin(), reached.end(), far) == reached.end()) {
            reached.push_back(far);
            next.push_back(far);
          }
        }
      }
      frontier.swap(next);
    }
    bool reaches = false;
    for (std::size_t n : reached) {
      for (const auto& [c, q] : ctx.netlist.nets[n].members) {
        const ExpandedPart& other = ctx.expansion.components[c];
        if (c == component || !other.fitted()) continue;
        if (category(other) == Category::connector || other.library_part->part.reference == "TP" ||
            (bridge == "uart" && has_interface_type(other, "usb2") &&
             has_interface_type(other, "uart")) ||
            (bridge == "can-logic" && has_interface_type(other, "can-bus"))) {
          reaches = true;
          break;
        }
      }
      if (reaches) break;
    }
    if (!reaches) return false;
  }
  return true;
}

bool straps_settable(const ErcContext& ctx, std::size_t component,
                     const kv_library::Bootloader& bl) {
  for (const auto& [name, level] : bl.straps) {
    if (boot_pin_unreachable(ctx, component, name, level)) return false;
  }
  return true;
}

// Whether some way of the component has no unmet straps and reaches
// outside: the question that clears nearly every part, asked of the ways
// programming_ways would list without their labels and ports. A port only
// empties a way of fewer than two pins, which cannot pass either, so a
// way's pins, straps and bridge decide it alone. Which way passes does not
// matter, so they are tried by rank, the debug port first, and the first
// that passes ends the search.
bool some_way_programs(const ErcContext& ctx, std::size_t component) {
  const ExpandedPart& comp = ctx.expansion.components[component];
  const kv_library::Part& part = comp.library_part->part;
  struct Candidate {
    std::size_t interface;
    const kv_library::Bootloader* bl;
    WayKind kind;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < part.interfaces.size(); ++i) {
    const kv_library::PartInterface& d = part.interfaces[i];
    const kv_library::Bootloader* bl = bootloader_of(part, d);
    if (auto kind = classify(d, bl, !part.bootloaders.empty())) {
      candidates.push_back({i, bl, *kind});
    }
  }
  std::vector<std::size_t> pins;
  auto interface_way_passes = [&](const Candidate& way) {
    pins.clear();
    const ErcInterface* use = listed_interface_use(ctx, component, way.interface);
    if (!way_pins(ctx, component, part.interfaces[way.interface], way.bl, way.kind, use, pins,
                  nullptr) ||
        pins.size() < 2) {
      return false;
    }
    if (way.bl && !straps_settable(ctx, component, *way.bl)) return false;
    return pins_reach_outside(ctx, component, pins, way.kind.bridge);
  };
  // Ranks 0 to 5; single-wire debug ranks with the bootloaders on a UART,
  // ISP on its own.
  const ErcIndex::DebugPins* debug = nullptr;
  for (std::uint8_t rank = 0; rank <= 5; ++rank) {
    for (const Candidate& way : candidates) {
      if (way.kind.rank == rank && interface_way_passes(way)) return true;
    }
    if (rank == 2 || rank == 3) {
      if (!debug) debug = &debug_pins_of(ctx, comp);
      if (pins_reach_outside(ctx, component, rank == 2 ? debug->swio : debug->isp, {})) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool ProgrammingWay::reaches_outside(const ErcContext& context, std::size_t component) const {
  return pins_reach_outside(context, component, pins,
                            bridge ? std::string_view(*bridge) : std::string_view());
}

std::vector<ProgrammingWay> programming_ways(const ErcContext& context, std::size_t component) {
  const ErcContext& ctx = context;
  const ExpandedPart& comp = ctx.expansion.components[component];
  const kv_library::Part& part = comp.library_part->part;
  // At most a way per interface, and the SWIO and ISP ways: room is made
  // once, so no way is moved as the list grows.
  std::vector<ProgrammingWay> ways;
  ways.reserve(part.interfaces.size() + 2);
  for (std::size_t i = 0; i < part.interfaces.size(); ++i) {
    const kv_library::PartInterface& d = part.interfaces[i];
    const kv_library::Bootloader* bl = bootloader_of(part, d);
    const auto kind = classify(d, bl, !part.bootloaders.empty());
    if (!kind) continue;
    ProgrammingWay way;
    way.rank = kind->rank;
    way.label =
        kind->bootloader_label ? "the " + upper(d.id) + " bootloader" : std::string(kind->label);
    if (!kind->bridge.empty()) way.bridge = std::string(kind->bridge);
    way.secondary = kind->secondary;
    const ErcInterface* use = listed_interface_use(ctx, component, i);
    std::string joined;
    if (!way_pins(ctx, component, d, bl, *kind, use, way.pins, &joined)) continue;
    if (bl && !bl->pins.empty()) way.label += " on " + joined;
    if (bl) {
      for (const auto& [name, level] : bl->straps) {
        if (auto unmet = boot_pin_unreachable(ctx, component, name, level)) {
          way.straps.push_back(*unmet);
        }
      }
    }
    std::optional<std::string> port;
    if (use) port = interface_port(ctx, *use);
    if (port && top_block(ctx, before_dot(*port))) {
      way.port = std::move(port);
      if (way.pins.size() < 2) way.pins.clear();
    } else if (way.pins.size() < 2) {
      continue;
    }
    ways.push_back(std::move(way));
  }
  // Most parts have neither way, so a way is only made once it has pins.
  const ErcIndex::DebugPins& debug = debug_pins_of(ctx, comp);
  if (!debug.swio.empty()) {
    ways.push_back(
        {2, "single-wire debug (SWIO)", debug.swio, {}, std::nullopt, std::nullopt, false});
  }
  if (!debug.isp.empty()) {
    ways.push_back({3, "ISP", debug.isp, {}, std::nullopt, std::nullopt, false});
  }
  // By rank, ties in the order found. A part has a handful of ways: each
  // is moved back past the higher ranks before it, with no buffer made.
  for (std::size_t i = 1; i < ways.size(); ++i) {
    std::size_t at = i;
    while (at > 0 && ways[i].rank < ways[at - 1].rank) --at;
    if (at != i) std::rotate(ways.begin() + at, ways.begin() + i, ways.begin() + i + 1);
  }
  return ways;
}

Finding programming_fix(const ErcContext& context, std::span<const ProgrammingWay> ways,
                        std::string_view takes, std::size_t component, Finding finding) {
  const ErcContext& ctx = context;
  const auto swd = std::find_if(ways.begin(), ways.end(),
                                [](const ProgrammingWay& w) { return w.label == "SWD"; });
  if (swd != ways.end() && swd->port && top_block(ctx, before_dot(*swd->port)) &&
      ctx.expansion.library->block("swd-header")) {
    using kv_json::Array;
    using kv_json::Object;
    using kv_json::Value;
    const std::string n = ctx.unique_part_name("swd");
    Object block;
    block.insert("id", Value(n));
    block.insert("block", Value(std::string("swd-header")));
    block.insert("name", Value(std::string("SWD")));
    Object join;
    join.insert("connect", Value(Array{Value(*swd->port), Value(n + ".swd")}));
    Array nets{Value(std::move(join))};
    if (const auto gnd = ctx.ground_net()) {
      if (auto change = ctx.connect_pin_change(*gnd, n + ".GND")) {
        if (const kv_json::Value* more = change->find("nets"); more && more->is_array()) {
          for (const Value& v : more->array()) nets.push_back(v);
        }
      }
    }
    Object record;
    record.insert("blocks", Value(Array{Value(std::move(block))}));
    record.insert("nets", Value(std::move(nets)));
    return std::move(finding).with_changes_str("Add an SWD header", std::move(record));
  }
  return std::move(finding).with_prompt("Bring " + std::string(takes) + " of `" +
                                        ctx.expansion.components[component].path +
                                        "` out to a connector or test pads.");
}

void check_programming_part(const ErcContext& context, std::size_t c, Findings& findings) {
  const ErcContext& ctx = context;
  const ExpandedPart& comp = ctx.expansion.components[c];
  // Nearly every part has a way that passes: the ways are listed with
  // their labels and ports only for a part that is to be reported, and none
  // of them passes here.
  if (some_way_programs(ctx, c)) return;
  const std::vector<ProgrammingWay> ways = programming_ways(ctx, c);
  if (ways.empty()) return;
  std::vector<const ProgrammingWay*> primary;
  for (const ProgrammingWay& w : ways) {
    if (!w.secondary) primary.push_back(&w);
  }
  if (primary.empty()) return;
  std::vector<std::string> labels;
  for (const ProgrammingWay* w : primary) labels.push_back(w->label);
  const std::string takes = join_and(labels, 4);
  const std::string& name = comp.library_part->part.name;
  std::optional<std::string> open;
  const ProgrammingWay* found_in = nullptr;
  for (const ProgrammingWay* w : primary) {
    if (w->port && w->port->find('.') != std::string::npos) {
      const std::string& port = *w->port;
      bool connected =
          std::any_of(ctx.netlist.interface_uses.begin(), ctx.netlist.interface_uses.end(),
                      [&](const InterfaceUseRecord& u) { return u.text == port; });
      if (!connected) {
        const std::string_view block = before_dot(port);
        const std::string_view id = std::string_view(port).substr(port.find('.') + 1);
        if (const ExpandedBlock* blk = top_block(ctx, block)) {
          for (const InstancePort& ip : blk->ports) {
            if (ip.port->id == id && ip.terminal && ctx.netlist.listed[*ip.terminal]) {
              connected = true;
            }
          }
        }
      }
      if (!connected) {
        open = port;
        found_in = w;
        break;
      }
    }
    for (std::size_t p : w->pins) {
      if (const auto port = ctx.exporting_port(c, p)) {
        const ExpandedBlock& blk = ctx.expansion.instances[port->first];
        open = blk.path + "." + blk.ports[port->second].port->id;
        found_in = w;
        break;
      }
    }
    if (open) break;
  }
  if (open) {
    const std::string block(before_dot(*open));
    std::string block_text = "`" + block + "`";
    if (const ExpandedBlock* blk = top_block(ctx, block)) {
      block_text += " (" + blk->block->name + ")";
    }
    Finding f = Finding::make("erc.port.unconnected", *open, Severity::warning,
                              "Block " + block_text + "'s port `" + *open +
                                  "` isn't connected, and nothing else brings out a way to "
                                  "program `" +
                                  comp.path + "` (" + name + ": " + takes +
                                  "), so it would ship blank: connect `" + *open + "` (" +
                                  found_in->label + ") to a connector or test pads")
                    .with_part(block);
    findings.push(programming_fix(ctx, ways, takes, c, std::move(f)));
    return;
  }
  std::vector<std::string> reasons;
  for (const ProgrammingWay& w : ways) {
    if (w.straps.empty() || !w.reaches_outside(ctx, c)) continue;
    std::vector<std::string> straps;
    for (const auto& [p, level] : w.straps) {
      straps.push_back(comp.pins()[p].name + " " + std::string(level_word(level)));
    }
    reasons.push_back(w.label + " reaches outside, but starts only with " + join_and(straps, 3) +
                      " at reset, which nothing on the board can set (a button, a jumper or a "
                      "test pad)");
  }
  std::string message;
  if (!reasons.empty()) {
    message = "Nothing on the board can program `" + comp.path + "` (" + name +
              "): " + join_and(reasons, 2) + ", so it would ship blank; it takes " + takes;
  } else {
    message = "Nothing brings out a way to program `" + comp.path + "` (" + name + "): it takes " +
              takes +
              ", but none of them reaches a connector or test pads, so it would ship blank; bring "
              "one out";
  }
  Finding f = Finding::make("erc.program.access", comp.path, Severity::warning, std::move(message))
                  .with_part(comp.path);
  findings.push(programming_fix(ctx, ways, takes, c, std::move(f)));
}

}  // namespace kv_circuit
