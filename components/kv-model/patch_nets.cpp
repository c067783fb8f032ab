// Nets in a change, always in this order: disconnections, removed nets, renames,
// then the entries (named nets by name; connections and unconnected lists added
// once, compared as sets).
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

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

// Each member is indexed once, by its own text and by its part path and every path
// above it (can/xcvr.TXD under can/xcvr and under can). A target takes the live
// members its index entry holds and empties that entry, so no member is met more than
// a few times however many targets there are. Taken members are only marked; the
// nets are rebuilt once at the end, in order. The clean-up after the first target
// looks at every net; after that only nets that lost members can have become too
// small. That is what taking each target off every net in turn gives.
void disconnect(ModelErrors& errors, std::vector<DesignNet>& nets,
                const std::vector<DisconnectTarget>& targets) {
  if (targets.empty()) return;
  struct Member {
    std::size_t net;
    std::size_t at;
  };
  std::vector<std::vector<bool>> kept(nets.size());
  std::vector<std::size_t> live(nets.size());
  std::vector<bool> dropped(nets.size(), false);
  std::unordered_map<std::string, std::vector<Member>> by_pin;
  std::unordered_map<std::string_view, std::vector<Member>> by_path;  // views into the members
  for (std::size_t n = 0; n < nets.size(); ++n) {
    const std::vector<PinRef>& members = net_members(nets[n]);
    kept[n].assign(members.size(), true);
    live[n] = members.size();
    for (std::size_t m = 0; m < members.size(); ++m) {
      by_pin[members[m].fmt()].push_back({n, m});
      std::string_view path = members[m].path.text();
      for (;;) {
        by_path[path].push_back({n, m});
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) break;
        path = path.substr(0, slash);
      }
    }
  }
  const auto too_small = [&](std::size_t n) {
    return !dropped[n] && live[n] < least_members(nets[n]);
  };
  bool cleaned = false;
  std::vector<std::size_t> touched;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const DisconnectTarget& target = targets[i];
    std::vector<Member>* candidates = nullptr;
    if (const auto* pin = std::get_if<PinRef>(&target.value)) {
      if (auto hit = by_pin.find(pin->fmt()); hit != by_pin.end()) candidates = &hit->second;
    } else if (auto hit = by_path.find(std::get<PartPath>(target.value).text());
               hit != by_path.end()) {
      candidates = &hit->second;
    }
    touched.clear();
    if (candidates) {
      std::vector<Member> rest;
      for (const Member& m : *candidates) {
        if (dropped[m.net] || !kept[m.net][m.at]) continue;
        if (!disconnects(target, net_members(nets[m.net])[m.at])) {
          rest.push_back(m);
          continue;
        }
        kept[m.net][m.at] = false;
        --live[m.net];
        touched.push_back(m.net);
      }
      *candidates = std::move(rest);
    }
    if (touched.empty()) {
      add_error(errors, index_path("disconnect", i), "`" + target.fmt() + "` isn't on any net");
    }
    if (!cleaned) {
      for (std::size_t n = 0; n < nets.size(); ++n) {
        if (too_small(n)) dropped[n] = true;
      }
      cleaned = true;
    }
    for (const std::size_t n : touched) {
      if (too_small(n)) dropped[n] = true;
    }
  }
  std::vector<DesignNet> out;
  out.reserve(nets.size());
  for (std::size_t n = 0; n < nets.size(); ++n) {
    if (dropped[n]) continue;
    std::vector<PinRef>& members = net_members(nets[n]);
    std::size_t left = 0;
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (!kept[n][m]) continue;
      if (left != m) members[left] = std::move(members[m]);
      ++left;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(left), members.end());
    out.push_back(std::move(nets[n]));
  }
  nets = std::move(out);
}

// The texts that name nets in net classes, tracks, vias and zones, grouped by text:
// a rename hands the old text's group to the new text, joining the group already
// there, and each item takes its group's last text once at the end. That is what
// replacing the texts pair by pair gives, without a walk over the routing per pair.
class NetTexts {
 public:
  void note(const std::string& text) {
    if (start_.contains(text)) return;
    const std::size_t group = parent_.size();
    parent_.push_back(group);
    name_.push_back(text);
    start_.emplace(text, group);
    now_.emplace(text, group);
  }

  void rename(const std::string& from, const std::string& to) {
    auto hit = now_.find(from);
    if (hit == now_.end()) return;
    const std::size_t group = hit->second;
    now_.erase(hit);
    auto [slot, added] = now_.try_emplace(to, group);
    if (added) {
      name_[group] = to;
    } else {
      parent_[group] = slot->second;
    }
  }

  void apply(std::string& text) {
    std::size_t group = start_.at(text);
    while (parent_[group] != group) {
      parent_[group] = parent_[parent_[group]];
      group = parent_[group];
    }
    if (name_[group] != text) text = name_[group];
  }

 private:
  std::vector<std::size_t> parent_;
  std::vector<std::string> name_;                       // a group's text, for the group at its root
  std::unordered_map<std::string, std::size_t> start_;  // text -> the group it began in
  std::unordered_map<std::string, std::size_t> now_;    // text -> the group carrying it now
};

// Each routing and class text is visited once to group and once to update, whatever
// the number of pairs.
template <class Visit>
void each_net_text(Design& design, Visit visit) {
  if (design.board) {
    for (auto& net_class : design.board->net_classes) {
      for (auto& net : net_class.nets) visit(net);
    }
  }
  for (auto& track : design.layout.tracks) visit(track.net);
  for (auto& via : design.layout.vias) visit(via.net);
  for (auto& zone : design.layout.zones) visit(zone.net);
}

void rename(ModelErrors& errors, Design& design, const std::map<std::string, std::string>& pairs) {
  if (pairs.empty()) return;
  // Each name's named nets, first first.
  std::unordered_map<std::string, std::set<std::size_t>> named;
  for (std::size_t n = 0; n < design.nets.size(); ++n) {
    if (const auto name = NET_NAME(design.nets[n])) named[std::string(*name)].insert(n);
  }
  NetTexts texts;
  each_net_text(design, [&](std::string& text) { texts.note(text); });
  bool renamed = false;
  for (const auto& [old_name, new_name] : pairs) {
    const std::string path = error_path_push("renameNets", old_name);
    if (named.contains(new_name)) {
      add_error(errors, path,
                "there's already a net `" + new_name +
                    "`: to merge two nets, list all their pins in one and remove the other");
      continue;
    }
    auto holders = named.find(old_name);
    if (holders == named.end()) {
      add_error(errors, path, "there's no net `" + old_name + "` to rename");
      continue;
    }
    const std::size_t first = *holders->second.begin();
    holders->second.erase(holders->second.begin());
    if (holders->second.empty()) named.erase(holders);
    named[new_name].insert(first);
    std::get<NamedNet>(design.nets[first]).name = new_name;
    texts.rename(old_name, new_name);
    renamed = true;
    auto& draw = design.schematic.draw;
    if (auto hit = draw.find(old_name); hit != draw.end()) {
      const Draw how = hit->second;
      draw.erase(hit);
      draw.insert_or_assign(new_name, how);
    }
  }
  if (renamed) each_net_text(design, [&](std::string& text) { texts.apply(text); });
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
