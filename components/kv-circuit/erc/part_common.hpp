// Small readings of one component's pins that the datasheet rule kinds share:
// a pin's net and name, a pin described for a message, the design's named
// entry of a net.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-json/value.hpp"

namespace kv_circuit::part_rule_helpers {

inline std::optional<std::size_t> pin_net(const ErcContext& ctx, std::size_t c, std::size_t p) {
  return ctx.netlist.terminal_net[ctx.expansion.components[c].first_terminal + p];
}

inline const std::string& pin_name_of(const ErcContext& ctx, std::size_t c, std::size_t p) {
  return ctx.expansion.components[c].pins()[p].name;
}

inline const std::string& net_name(const ErcContext& ctx, std::size_t net) {
  return ctx.netlist.nets[net].name;
}

// "{pin} is on `{net}`", or "{pin} is unconnected".
inline std::string describe_pin(const ErcContext& ctx, std::size_t c, std::size_t p) {
  const auto net = pin_net(ctx, c, p);
  if (!net) return pin_name_of(ctx, c, p) + " is unconnected";
  return pin_name_of(ctx, c, p) + " is on `" + net_name(ctx, *net) + "`";
}

// The design's named net that became this net, if any.
inline const DesignNetRecord* design_entry(const ErcContext& ctx, std::size_t net) {
  return first_design_entry(ctx, net);
}

inline void push_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

inline kv_json::Value texts_value(const std::vector<std::string>& texts) {
  kv_json::Array out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.emplace_back(t);
  return kv_json::Value(std::move(out));
}

inline std::string last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The pin is on a net with another member pin (its own part's included) on a
// fitted part.
inline bool reaches_fitted_member(const ErcContext& ctx, std::size_t c, std::size_t p) {
  const auto net = pin_net(ctx, c, p);
  if (!net) return false;
  for (const auto& [mc, mp] : ctx.netlist.nets[*net].members) {
    if (mc == c && mp == p) continue;
    if (ctx.expansion.components[mc].fitted()) return true;
  }
  return false;
}

}  // namespace kv_circuit::part_rule_helpers
