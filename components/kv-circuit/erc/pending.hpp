// Context queries the bus, decoupling and surge families need before the
// shared context carries them. Each is a TODO: shared query; the lead swaps
// these for the context's own members when both are in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/text.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/value.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design_json.hpp"

namespace kv_circuit::pending {

// TODO: shared query
inline bool is_active_category(kv_library::Category c) {
  using C = kv_library::Category;
  return c == C::mcu || c == C::memory || c == C::interface || c == C::power || c == C::sensor ||
         c == C::analog || c == C::logic || c == C::module;
}

inline std::optional<std::size_t> pin_net_of(const ErcContext& ctx, std::size_t c, std::size_t p) {
  return pin_net(ctx.expansion, ctx.netlist, c, p);
}

// TODO: shared query
inline std::string pin_name(const ErcContext& ctx, std::size_t c, std::size_t p) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  const std::size_t terminal = comp.first_terminal + p;
  if (comp.block && terminal < ctx.netlist.terminal_group.size()) {
    const std::size_t group = ctx.netlist.terminal_group[terminal];
    if (group < ctx.netlist.group_pins.size() && ctx.netlist.group_pins[group] == 1) {
      const std::string top = comp.path.substr(0, comp.path.find('/'));
      auto it = ctx.expansion.top.find(top);
      if (it != ctx.expansion.top.end() && it->second.kind == Expanded::Kind::instance) {
        const ExpandedBlock& inst = ctx.expansion.instances[it->second.index];
        for (const InstancePort& ip : inst.ports) {
          if (ip.terminal && *ip.terminal < ctx.netlist.terminal_group.size() &&
              ctx.netlist.terminal_group[*ip.terminal] == group) {
            return top + "." + ip.port->id;
          }
        }
      }
    }
  }
  return comp.pin_ref(p);
}

// TODO: shared query
inline std::string net_subject(const ErcContext& ctx, std::size_t n) {
  const NetRecord& rec = ctx.netlist.nets[n];
  const bool named = std::any_of(ctx.netlist.design_nets.begin(), ctx.netlist.design_nets.end(),
                                 [&](const DesignNetRecord& d) { return d.net == n; });
  if (!named && rec.origin != NetOrigin::design && !rec.members.empty()) {
    const auto& [c, p] = rec.members.front();
    return ctx.expansion.components[c].pin_ref(p);
  }
  return rec.name;
}

// TODO: shared query
inline std::optional<std::string> net_label(const ErcContext& ctx, std::size_t n) {
  for (const DesignNetRecord& d : ctx.netlist.design_nets) {
    if (d.net == n) {
      if (!d.refs.empty()) return d.refs.front();
      break;
    }
  }
  std::optional<std::pair<std::size_t, std::size_t>> first;
  for (const auto& [c, p] : ctx.netlist.nets[n].members) {
    if (!ctx.expansion.components[c].fitted()) continue;
    if (!first) first = std::pair{c, p};
    const bool chosen =
        std::any_of(ctx.assignments.begin(), ctx.assignments.end(), [&](const MuxAssignment& a) {
          return a.component == c && a.pin == p && a.source != AssignmentSource::pinmux;
        });
    if (!chosen) return pin_name(ctx, c, p);
  }
  if (!first) return std::nullopt;
  return pin_name(ctx, first->first, first->second);
}

// TODO: shared query
inline std::optional<std::size_t> ground_net(const ErcContext& ctx) {
  std::optional<std::size_t> best;
  for (std::size_t n = 0; n < ctx.netlist.nets.size(); ++n) {
    if (!ctx.power.ground[n]) continue;
    if (ctx.netlist.nets[n].name == "GND") return n;
    if (!best || ctx.netlist.nets[n].members.size() > ctx.netlist.nets[*best].members.size()) {
      best = n;
    }
  }
  return best;
}

// TODO: shared query
inline std::string unique_part_name(const ErcContext& ctx, std::string_view base) {
  std::string s = to_snake_id(base);
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) s = "x_" + s;
  if (s.size() > 36) s.resize(36);
  while (!s.empty() && s.back() == '_') s.pop_back();
  if (!ctx.ids.contains(s)) return s;
  for (std::size_t i = 2;; ++i) {
    std::string candidate = s + "_" + std::to_string(i);
    if (!ctx.ids.contains(candidate)) return candidate;
  }
}

inline kv_json::Value connect_entry(std::string a, std::string b) {
  kv_json::Object o;
  o.insert("connect", kv_json::Value(kv_json::Array{kv_json::Value(std::move(a)),
                                                    kv_json::Value(std::move(b))}));
  return kv_json::Value(std::move(o));
}

// TODO: shared query
inline kv_json::Object two_pin_part_change(const ErcContext& ctx, std::string_view base,
                                           std::string_view part, std::string_view value,
                                           std::string a, std::string b) {
  const std::string id = unique_part_name(ctx, base);
  kv_json::Object entry;
  entry.insert("id", kv_json::Value(id));
  entry.insert("part", kv_json::Value(part));
  entry.insert("value", kv_json::Value(value));
  entry.insert("package", kv_json::Value("0402"));
  kv_json::Object record;
  record.insert("parts", kv_json::Value(kv_json::Array{kv_json::Value(std::move(entry))}));
  record.insert("nets", kv_json::Value(kv_json::Array{connect_entry(id + ".1", std::move(a)),
                                                      connect_entry(id + ".2", std::move(b))}));
  return record;
}

// TODO: shared query
inline kv_json::Object part_change(const ErcContext& ctx, std::size_t c, std::string_view key,
                                   kv_json::Value value) {
  const ExpandedPart& comp = ctx.expansion.components[c];
  kv_json::Object out;
  if (!comp.block) {
    for (const kv_model::Part& p : ctx.parts) {
      if (p.id != comp.path) continue;
      kv_json::Value v = kv_json::to_json_value(p);
      if (v.is_object()) out = std::move(v.object());
      break;
    }
  }
  if (out.empty()) out.insert("id", kv_json::Value(comp.path));
  out.insert(key, std::move(value));
  return out;
}

// TODO: shared query
inline bool pin_reaches_other_part(const ErcContext& ctx, std::size_t c, std::size_t p) {
  const auto net = pin_net_of(ctx, c, p);
  if (!net) return false;
  for (const auto& [mc, mp] : ctx.netlist.nets[*net].members) {
    if (mc == c && mp == p) continue;
    if (ctx.expansion.components[mc].fitted()) return true;
  }
  return false;
}

// TODO: shared query
inline std::vector<std::size_t> downstream_nets(const ErcContext& ctx, std::size_t net) {
  std::vector<std::size_t> out{net};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (std::size_t n = 0; n < ctx.power.supply.size(); ++n) {
      const SupplySource& s = ctx.power.supply[n];
      if (s.kind == SupplySource::Kind::through && s.a == out[i] &&
          std::find(out.begin(), out.end(), n) == out.end()) {
        out.push_back(n);
      }
    }
  }
  return out;
}

// TODO: shared query
struct ErcInterface {
  std::string role;
  std::string name;
  std::vector<std::pair<std::string, std::vector<std::size_t>>> signals;
  const kv_library::InterfaceType* type = nullptr;
  std::size_t component = 0;
  std::size_t interface = 0;

  const std::vector<std::size_t>* signal_pins(std::string_view signal) const {
    for (const auto& [n, pins] : signals) {
      if (n == signal) return &pins;
    }
    return nullptr;
  }
};

// TODO: shared query
inline std::vector<ErcInterface> collect_interfaces(const ErcContext& ctx) {
  std::vector<ErcInterface> out;
  const Expansion& ex = ctx.expansion;
  for (std::size_t c = 0; c < ex.components.size(); ++c) {
    const ExpandedPart& comp = ex.components[c];
    if (!comp.fitted()) continue;
    const auto& decls = comp.library_part->part.interfaces;
    for (std::size_t i = 0; i < decls.size(); ++i) {
      const kv_library::PartInterface& d = decls[i];
      const kv_library::LibraryInterface* li = ex.library->interface(d.type);
      if (!li) continue;
      const kv_library::InterfaceType* type = &li->interface;
      ErcInterface rec;
      rec.role = d.role;
      rec.type = type;
      rec.component = c;
      rec.interface = i;
      rec.name = comp.path + "." + d.id;
      for (const auto& [key, pin] : d.signals) {
        const kv_library::SignalDef* def = type->signal(key);
        std::string name = def ? def->name : key;
        std::vector<std::size_t> pins;
        if (!d.peripheral) {
          pins = comp.pins_named(pin);
        } else {
          for (const MuxAssignment& a : ctx.assignments) {
            if (a.component == c && a.interface_index == i && a.signal == name) {
              pins.push_back(a.pin);
            }
          }
        }
        if (!pins.empty()) rec.signals.emplace_back(std::move(name), std::move(pins));
      }
      out.push_back(std::move(rec));
    }
  }
  return out;
}

}  // namespace kv_circuit::pending
