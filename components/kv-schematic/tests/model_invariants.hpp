// What every built model must satisfy, as a sentence naming the first breach:
// valid members, no part in two groups, valid pin nets, net members exactly
// the pins that name the net, and one label per net.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "kv-schematic/model.hpp"

namespace kv_schematic::testing {

inline std::optional<std::string> model_breach(const SchematicModel& m) {
  std::vector<int> held(m.parts.size(), 0);
  for (std::size_t g = 0; g < m.groups.size(); ++g) {
    const PartGroup& group = m.groups[g];
    if (group.parts.empty()) return "empty group " + group.id;
    if (group.first != group.parts.front()) return "first of " + group.id;
    for (std::size_t p : group.parts) {
      if (p >= m.parts.size()) return "member beyond the parts in " + group.id;
      if (++held[p] > 1) return "part " + m.parts[p].path + " in two groups";
      if (m.part_group[p] != g) return "group index of " + m.parts[p].path;
    }
    if (group.anchor && *group.anchor >= m.parts.size()) return "anchor of " + group.id;
    for (const GroupLink& l : group.links) {
      if (l.satellite >= m.parts.size() || l.host >= m.parts.size()) return "link of " + group.id;
      for (std::size_t k : l.host_pins) {
        if (k >= m.parts[l.host].symbol.pins.size()) return "host pin of " + group.id;
      }
    }
  }
  if (m.part_group.size() != m.parts.size()) return "group index size";
  for (std::size_t p = 0; p < m.parts.size(); ++p) {
    if (!held[p] && m.part_group[p] != NO_GROUP)
      return "group index of ungrouped " + m.parts[p].path;
  }
  std::map<std::size_t, std::vector<PinRef>> named;
  for (std::size_t p = 0; p < m.parts.size(); ++p) {
    const ModelPart& part = m.parts[p];
    const std::size_t n = part.symbol.pins.size();
    if (part.pin_nets.size() != n || part.pin_nc.size() != n || part.stacked_on.size() != n) {
      return "pin lists of " + part.path;
    }
    if (part.index != p) return "index of " + part.path;
    for (std::size_t k = 0; k < n; ++k) {
      if (part.pin_nets[k]) {
        if (*part.pin_nets[k] >= m.nets.size()) return "pin net of " + part.path;
        if (part.pin_nc[k]) return "connected pin marked unconnected on " + part.path;
        named[*part.pin_nets[k]].push_back({p, k});
      }
      if (part.stacked_on[k] && *part.stacked_on[k] >= n) return "stack of " + part.path;
    }
  }
  std::set<std::string> labels;
  for (std::size_t i = 0; i < m.nets.size(); ++i) {
    if (m.nets[i].members != named[i]) return "members of " + m.nets[i].name;
    if (!labels.insert(m.nets[i].label).second) return "label " + m.nets[i].label + " twice";
  }
  for (const InterfaceLink& l : m.interfaces) {
    if (l.owner >= m.parts.size() || l.nets.size() < 2) return "link " + l.interface;
    for (std::size_t n : l.nets) {
      if (n >= m.nets.size()) return "link net of " + l.interface;
    }
  }
  return std::nullopt;
}

}  // namespace kv_schematic::testing
