#include "kv-circuit/erc/protection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-circuit/text.hpp"
#include "kv-model/values.hpp"

namespace kv_circuit {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

bool clamps(const ErcContext& ctx, std::size_t c) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  if (!comp.fitted()) return false;
  return comp.library_part->part.category == kv_library::Category::protection ||
         ctx.is_rated_tvs(c).has_value();
}

std::optional<std::size_t> net_of(const ErcContext& ctx, std::size_t c, std::size_t p) {
  return ctx.netlist.terminal_net[ctx.expansion.components[c].first_terminal + p];
}

bool is_one_of(std::string_view id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string last_segment(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string first_segment(std::string_view path) {
  return std::string(path.substr(0, path.find('/')));
}

std::string quoted(std::string_view s) {
  return "`" + std::string(s) + "`";
}

// The pin as the design's named net on `net` lists it: taking a pin off its
// net matches the reference as written, by name or by "#" and number, so a
// fix that disconnects it must write the same form.
std::string listed_pin(const ErcContext& ctx, std::size_t c, std::size_t p, std::size_t net) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  const std::string by_name = ctx.pin_name(c, p);
  const std::string by_number = comp.path + "#" + comp.pins()[p].number;
  bool number_listed = false;
  for (const DesignNetRecord& d : ctx.netlist.design_nets) {
    if (d.net != net) continue;
    for (const std::string& ref : d.refs) {
      if (ref == by_name) return by_name;
      if (ref == by_number) number_listed = true;
    }
  }
  return number_listed ? by_number : by_name;
}

Value connect(std::string a, std::string b) {
  Object o;
  o.insert("connect", Value(Array{Value(std::move(a)), Value(std::move(b))}));
  return Value(std::move(o));
}

double max_voltage(const ErcContext& ctx, std::span<const std::size_t> supplies) {
  double m = 0;
  for (std::size_t n : supplies) {
    const auto& nominal = ctx.power.voltage[n];
    const auto& range = ctx.power.limits[n];
    std::optional<double> v;
    if (range) {
      double x = range->max;
      if (nominal && !std::isnan(*nominal) && (std::isnan(x) || *nominal > x)) x = *nominal;
      if (!std::isnan(x)) v = x;
    } else if (nominal) {
      v = *nominal;
    }
    if (v && *v > m) m = *v;
  }
  return m;
}

std::optional<ChangesFix> reverse_polarity(const ErcContext& ctx, std::size_t connector,
                                           std::span<const std::size_t> supplies, bool protected_,
                                           double m) {
  if (protected_ || supplies.size() != 1 || m > 30.0) return std::nullopt;
  const std::size_t s = supplies.front();
  const ExpandedPart& comp = ctx.expansion.components[connector];
  std::optional<std::size_t> pin;
  std::size_t on_s = 0;
  for (std::size_t p = 0; p < comp.pins().size(); ++p) {
    if (net_of(ctx, connector, p) == s) {
      ++on_s;
      pin = p;
    }
  }
  if (on_s != 1) return std::nullopt;
  std::string x;
  const std::string top = first_segment(comp.path);
  if (!comp.block) {
    x = listed_pin(ctx, connector, *pin, s);
  } else {
    const auto it = ctx.expansion.top.find(top);
    if (it == ctx.expansion.top.end() || it->second.kind != Expanded::Kind::instance) {
      return std::nullopt;
    }
    const ExpandedBlock& blk = ctx.expansion.instances[it->second.index];
    for (const InstancePort& port : blk.ports) {
      if (port.terminal && ctx.netlist.terminal_net[*port.terminal] == s) {
        x = top + "." + port.port->id;
        break;
      }
    }
    if (x.empty()) return std::nullopt;
  }
  std::optional<std::string> load;
  for (const auto& [c, p] : ctx.netlist.nets[s].members) {
    const ExpandedPart& other = ctx.expansion.components[c];
    if (c == connector || !other.fitted() || first_segment(other.path) == top) continue;
    load = ctx.pin_name(c, p);
    break;
  }
  if (!load) return std::nullopt;
  const auto gnd = ctx.ground_net();
  if (!gnd) return std::nullopt;
  const auto g = ctx.net_label(*gnd);
  if (!g) return std::nullopt;
  const std::string r = ctx.unique_part_name("rev");
  Object block;
  block.insert("id", Value(r));
  block.insert("block", Value(std::string("reverse-polarity")));
  Object change;
  change.insert("blocks", Value(Array{Value(std::move(block))}));
  change.insert("disconnect", Value(Array{Value(x)}));
  change.insert("nets", Value(Array{connect(x, r + ".VIN"), connect(r + ".VOUT", *load),
                                    connect(r + ".GND", *g)}));
  return ChangesFix{"Add reverse-polarity protection after " + quoted(x), std::move(change)};
}

// The bus nets: those a bus interface of a part other than a connector
// names, that are signal nets. The naming is marked as the interfaces are
// read; whether a named net is a signal net is asked only when the net is
// first looked up, as the entry rule looks up few nets (those a connector
// supplies, and its own pins') and the interfaces name hundreds.
class BusNets {
 public:
  BusNets(const ErcContext& ctx, std::size_t net_count) : ctx_(ctx), state_(net_count, none) {}

  void name(std::size_t net) {
    if (state_[net] == none) state_[net] = named;
  }

  // Each net's answer is kept once asked.
  bool contains(std::size_t net) {
    if (net >= state_.size()) return false;
    std::uint8_t& s = state_[net];
    if (s == named) s = ctx_.is_signal_net(net) ? bus : other;
    return s == bus;
  }

 private:
  enum : std::uint8_t { none, named, bus, other };
  const ErcContext& ctx_;
  std::vector<std::uint8_t> state_;
};

// ctx.is_unprotected_bus_net with the bus nets as marks by net rather than
// a set of them: a bus net outside the reach that no clamp sits on.
bool unprotected_bus_line(const ErcContext& ctx, BusNets& on_bus,
                          const std::set<std::size_t>& reached, std::size_t net) {
  return on_bus.contains(net) && !reached.contains(net) && !ctx.net_clamped(net);
}

ChangesFix host_waiver(const std::string& id, const std::string& path) {
  constexpr std::string_view note = "Powered and protected by the host";
  std::string brief_id = "host_power_" + to_snake_id(path);
  if (brief_id.size() > 40) brief_id.resize(40);
  Object waiver;
  waiver.insert("id", Value(id));
  waiver.insert("note", Value(std::string(note)));
  Object checks;
  checks.insert("waived", Value(Array{Value(std::move(waiver))}));
  Object item;
  item.insert("id", Value(std::move(brief_id)));
  item.insert("text", Value(std::string(note) + " through " + quoted(path)));
  item.insert("status", Value(std::string("assumed")));
  Object change;
  change.insert("checks", Value(std::move(checks)));
  change.insert("brief", Value(Array{Value(std::move(item))}));
  return ChangesFix{"Waive: this breakout runs only from its host (powered and protected by it)",
                    std::move(change)};
}

}  // namespace

std::optional<ChangesFix> protection_fix(const ErcContext& context, std::string_view path,
                                         std::span<const std::size_t> supplies,
                                         std::span<const std::size_t> bus_lines, double max_volts) {
  const auto gnd = context.ground_net();
  if (!gnd) return std::nullopt;
  const auto g = context.net_label(*gnd);
  if (!g || supplies.empty()) return std::nullopt;
  const auto p = context.net_label(supplies.front());
  if (!p) return std::nullopt;
  if (max_volts <= 5.5) {
    const std::string e = context.unique_part_name("d_esd_" + last_segment(path));
    Object part;
    part.insert("id", Value(e));
    part.insert("part", Value(std::string("srv05-4")));
    Array nets{connect(e + ".REF", *p), connect(e + ".GND", *g)};
    constexpr std::array<std::string_view, 4> kPins{"1", "3", "4", "6"};
    const std::size_t n = std::min<std::size_t>(bus_lines.size(), 4);
    for (std::size_t i = 0; i < n; ++i) {
      const auto label = context.net_label(bus_lines[i]);
      if (!label) return std::nullopt;
      nets.push_back(connect(e + "#" + std::string(kPins[i]), *label));
    }
    if (n < 4) {
      Array rest;
      for (std::size_t i = n; i < 4; ++i) rest.emplace_back(e + "#" + std::string(kPins[i]));
      Object nc;
      nc.insert("nc", Value(std::move(rest)));
      nets.emplace_back(std::move(nc));
    }
    Object change;
    change.insert("parts", Value(Array{Value(std::move(part))}));
    change.insert("nets", Value(std::move(nets)));
    return ChangesFix{"Add an SRV05-4 ESD array at " + quoted(path), std::move(change)};
  }
  int standoff = 0;
  if (max_volts <= 12.000000001) {
    standoff = 12;
  } else if (max_volts <= 15.000000001) {
    standoff = 15;
  } else if (max_volts <= 24.000000001) {
    standoff = 24;
  } else if (max_volts <= 36.000000001) {
    standoff = 36;
  } else {
    return std::nullopt;
  }
  const std::string t = context.unique_part_name("d_tvs_" + last_segment(path));
  Object part;
  part.insert("id", Value(t));
  part.insert("part", Value(std::string("diode-tvs")));
  part.insert("value", Value(std::to_string(standoff) + "V"));
  part.insert("package", Value(std::string("SMB")));
  Object change;
  change.insert("parts", Value(Array{Value(std::move(part))}));
  change.insert("nets", Value(Array{connect(t + ".K", *p), connect(t + ".A", *g)}));
  return ChangesFix{"Add a " + kv_model::format_si(standoff, kv_model::Quantity::Voltage) +
                        " TVS on " + quoted(context.netlist.nets[supplies.front()].name),
                    std::move(change)};
}

Finding protection_finding(const ErcContext& context, std::size_t connector,
                           std::span<const std::size_t> supplies,
                           std::span<const std::size_t> bus_lines, bool protected_) {
  const std::string& path = context.expansion.components[connector].path;
  auto names = [&](std::span<const std::size_t> nets) {
    std::vector<std::string_view> out;
    for (std::size_t n : nets) out.push_back(context.netlist.nets[n].name);
    return join_and_quoted_str(out, 4);
  };
  const std::string power = names(supplies);
  std::string subject = "power (" + power + ")";
  std::string bus;
  if (!bus_lines.empty()) {
    bus = names(bus_lines);
    subject += " and bus lines (" + bus + ")";
  }
  std::string reasons;
  if (!protected_) reasons = "nothing blocks a reversed supply or clamps a surge on " + power;
  if (!bus_lines.empty()) {
    if (!reasons.empty()) reasons += ", and ";
    reasons += "nothing clamps ESD on " + bus;
  }
  Finding f = Finding::make("erc.protection.entry", path, Severity::warning,
                            quoted(path) + " brings " + subject +
                                " onto the board unprotected: " + reasons +
                                ". Protect them at the connector, or, for a breakout that only "
                                "ever runs from its host, waive this")
                  .with_part(path);
  for (std::size_t n : supplies) f = std::move(f).with_net(context.netlist.nets[n].name);
  for (std::size_t n : bus_lines) f = std::move(f).with_net(context.netlist.nets[n].name);
  const double m = max_voltage(context, supplies);
  if (auto fix = protection_fix(context, path, supplies, bus_lines, m)) {
    f = std::move(f).with_changes(std::move(fix->label), std::move(fix->changes));
  }
  if (auto alt = reverse_polarity(context, connector, supplies, protected_, m)) {
    f = std::move(f).with_alternative(std::move(alt->label), std::move(alt->changes));
  }
  ChangesFix waiver = host_waiver(f.id, path);
  return std::move(f).with_alternative(std::move(waiver.label), std::move(waiver.changes));
}

void check_protection(const ErcContext& context, Findings& findings) {
  const ErcContext& ctx = context;
  const std::vector<ErcInterface>& interfaces = collect_interfaces(ctx);
  // Nets are marked as the interfaces name them: one bus net is named by
  // every part on it, so each net's kind is worked out once, and the marks
  // are read directly where a set of bus nets would be searched.
  const std::size_t net_count = ctx.netlist.nets.size();
  BusNets on_bus(ctx, net_count);
  std::vector<std::uint8_t> programming(net_count, 0);
  // The marks are written through a pointer read once, and each pin's net
  // (net_of) read off the owner's terminals found once: a byte written may
  // alias anything, so the table's own pointer would be read again pin by
  // pin.
  std::uint8_t* const program_mark = programming.data();
  const std::optional<std::size_t>* const terminal_net = ctx.netlist.terminal_net.data();
  const std::size_t terminal_count = ctx.netlist.terminal_net.size();
  for (const ErcInterface& i : interfaces) {
    const std::string_view type = i.type ? std::string_view(i.type->id) : std::string_view();
    const ExpandedPart& owner = ctx.expansion.components[i.component];
    const bool bus_type = is_one_of(type, {"i2c", "spi", "uart", "rs485", "can-bus", "onewire"});
    const bool program_type = is_one_of(type, {"swd", "jtag"});
    if (!bus_type && !program_type) continue;
    const bool connector =
        owner.library_part && owner.library_part->part.category == kv_library::Category::connector;
    for (const auto& [signal, pins] : i.signals) {
      for (std::size_t p : pins) {
        // A pin past the netlist's terminals is on no net, as pin_net answers.
        const std::size_t t = owner.first_terminal + p;
        if (t >= terminal_count) continue;
        const std::optional<std::size_t> n = terminal_net[t];
        if (!n) continue;
        if (program_type) program_mark[*n] = 1;
        if (bus_type && !connector) on_bus.name(*n);
      }
    }
  }
  // A connector that supplies several nets is judged once: whether it is a
  // USB part and whether it is a programming header depend on it alone.
  enum : std::uint8_t { unknown, no, yes };
  std::vector<std::uint8_t> usb(ctx.expansion.components.size(), unknown);
  // Whether a part is a USB part depends on its library part's interfaces
  // and its package's pins alone, and a design's connectors share a few of
  // each: the answer is kept per pair.
  struct UsbKind {
    const kv_library::LibraryPart* part;
    const kv_library::Resolved* package;
    bool usb;
  };
  std::vector<UsbKind> usb_kinds;
  auto usb_part = [&](std::size_t c) {
    const ExpandedPart& comp = ctx.expansion.components[c];
    for (const UsbKind& k : usb_kinds) {
      if (k.part == comp.library_part && k.package == comp.package) return k.usb;
    }
    return usb_kinds.emplace_back(comp.library_part, comp.package, ctx.is_usb_part(c)).usb;
  };
  std::vector<std::uint8_t> header_of(ctx.expansion.components.size(), unknown);
  std::map<std::size_t, std::vector<std::size_t>> entries;
  for (std::size_t n = 0, nets_end = ctx.netlist.nets.size(); n < nets_end; ++n) {
    const SupplySource& supply = ctx.power.supply[n];
    if (supply.kind != SupplySource::Kind::connector) continue;
    const std::size_t c = supply.a;
    if (ctx.power.ground[n] || on_bus.contains(n)) continue;
    if (usb.at(c) == unknown) usb[c] = usb_part(c) ? yes : no;
    if (usb[c] == yes) continue;
    const ExpandedPart& comp = ctx.expansion.components[c];
    if (comp.library_part && comp.library_part->part.reference == "BT") continue;
    if (header_of[c] == unknown) {
      bool header = false;
      for (std::size_t p = 0; p < comp.pins().size() && !header; ++p) {
        const auto pn = net_of(ctx, c, p);
        header = pn && programming[*pn];
      }
      header_of[c] = header ? yes : no;
    }
    if (header_of[c] == yes) continue;
    // The net is an entry when its rails power an active part and nothing
    // else feeds it. The three tests are queries without side effects, so
    // their order leaves the answer as it is: the rails are asked first, as
    // most connector nets power no active part and the feed searches cost
    // more.
    // A net with no supply links reaches no rail but itself: its rails are
    // the net alone, and no set need be made for them.
    if (net_supply_links(ctx, n).empty()) {
      if (!ctx.net_powers_part(n, true)) continue;
    } else {
      const std::array<std::size_t, 1> one{n};
      const std::set<std::size_t> rails = ctx.connected_rails(one);
      if (std::none_of(rails.begin(), rails.end(),
                       [&](std::size_t r) { return ctx.net_powers_part(r, true); })) {
        continue;
      }
    }
    if (ctx.supplied_elsewhere(n, c) || ctx.fed_from_power_port(n, true)) continue;
    entries[c].push_back(n);
  }
  for (const auto& [c, supplies] : entries) {
    const std::set<std::size_t> reach = ctx.connected_rails(supplies);
    bool protected_ =
        std::any_of(ctx.power.links.begin(), ctx.power.links.end(), [&](const SupplyLink& l) {
          if (!reach.contains(l.a) && !reach.contains(l.b)) return false;
          return l.kind == LinkKind::diode ||
                 (l.kind == LinkKind::direct && ctx.is_transistor(l.component));
        });
    if (!protected_) {
      for (std::size_t n : reach) {
        for (const auto& m : ctx.netlist.nets[n].members) {
          if (clamps(ctx, m.first)) protected_ = true;
        }
      }
    }
    std::vector<std::size_t> lines;
    const ExpandedPart& comp = ctx.expansion.components[c];
    for (std::size_t p = 0; p < comp.pins().size(); ++p) {
      const auto b = net_of(ctx, c, p);
      if (b && unprotected_bus_line(ctx, on_bus, reach, *b)) lines.push_back(*b);
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (protected_ && lines.empty()) continue;
    findings.push(protection_finding(ctx, c, supplies, lines, protected_));
  }
}

}  // namespace kv_circuit
