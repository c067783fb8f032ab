// Nets in a change, always in this order: disconnections, removed nets, renames,
// then the entries (named nets by name; connections and unconnected lists added
// once, compared as sets).
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "kv-model/design_ops.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/patch_merge.hpp"
#include "kv-model/prune.hpp"

namespace kv_model {
namespace {

constexpr auto NET_NAME = [](const DesignNet& net) -> std::optional<std::string_view> {
  if (const auto* named = std::get_if<NamedNet>(&net)) return std::string_view(named->name);
  return std::nullopt;
};

// A connection or unconnected list as a set: its members sorted, repeats dropped,
// tagged by its form.
std::pair<bool, std::vector<PinRef>> member_set(const DesignNet& net) {
  std::vector<PinRef> members = net_members(net);
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  return {std::holds_alternative<NcNet>(net), std::move(members)};
}

void disconnect(ModelErrors& errors, std::vector<DesignNet>& nets,
                const std::vector<DisconnectTarget>& targets) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    bool found = false;
    for (auto& net : nets) {
      std::vector<PinRef>& members = net_members(net);
      const std::size_t before = members.size();
      disconnect_pins(members, targets[i]);
      found = found || members.size() != before;
    }
    if (!found) {
      add_error(errors, index_path("disconnect", i), "`" + targets[i].fmt() + "` isn't on any net");
    }
    drop_empty_nets(nets);
  }
}

void rename_everywhere(Design& design, const std::string& old_name, const std::string& new_name) {
  if (design.board) {
    for (auto& net_class : design.board->net_classes) {
      std::replace(net_class.nets.begin(), net_class.nets.end(), old_name, new_name);
    }
  }
  for (auto& track : design.layout.tracks) {
    if (track.net == old_name) track.net = new_name;
  }
  for (auto& via : design.layout.vias) {
    if (via.net == old_name) via.net = new_name;
  }
  for (auto& zone : design.layout.zones) {
    if (zone.net == old_name) zone.net = new_name;
  }
  auto& draw = design.schematic.draw;
  if (auto hit = draw.find(old_name); hit != draw.end()) {
    const Draw how = hit->second;
    draw.erase(hit);
    draw.insert_or_assign(new_name, how);
  }
}

void rename(ModelErrors& errors, Design& design, const std::map<std::string, std::string>& pairs) {
  for (const auto& [old_name, new_name] : pairs) {
    const std::string path = error_path_push("renameNets", old_name);
    if (find_named_net(design, new_name)) {
      add_error(errors, path,
                "there's already a net `" + new_name +
                    "`: to merge two nets, list all their pins in one and remove the other");
      continue;
    }
    NamedNet* net = find_named_net(design, old_name);
    if (!net) {
      add_error(errors, path, "there's no net `" + old_name + "` to rename");
      continue;
    }
    net->name = new_name;
    rename_everywhere(design, old_name, new_name);
  }
}

}  // namespace

void patch_nets(ModelErrors& errors, Design& design, std::vector<DisconnectTarget>&& targets,
                std::vector<std::string>&& remove_nets,
                std::map<std::string, std::string>&& rename_nets, std::vector<DesignNet>&& nets,
                const std::string* anchor) {
  disconnect(errors, design.nets, targets);
  {
    KeyedList removal(errors, design.nets, "net", NET_NAME);
    removal.remove(remove_nets, "removeNets");
  }
  rename(errors, design, rename_nets);

  KeyedList merge(errors, design.nets, "net", NET_NAME);
  merge.find_anchor(anchor, "insertBefore.nets");
  // The connections and unconnected lists already there, and those this change adds.
  std::set<std::pair<bool, std::vector<PinRef>>> unnamed;
  if (!nets.empty()) {
    for (const auto& net : design.nets) {
      if (!NET_NAME(net)) unnamed.insert(member_set(net));
    }
  }
  merge_keyed_entries(merge, errors, nets, remove_nets, "nets", NET_NAME, [&](DesignNet& net) {
    if (unnamed.insert(member_set(net)).second) merge.add(net);
  });
  merge.finish();
}

}  // namespace kv_model
