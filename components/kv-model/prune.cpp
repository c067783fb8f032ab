#include "kv-model/prune.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <variant>

namespace kv_model {
namespace {

template <class Items>
void drop_automatic(Items& items, const std::vector<std::string>& nets) {
  // A set rather than a scan of the names per item: a full reroute meets every
  // track and via of the document with up to every net name.
  const std::unordered_set<std::string_view> rerouted(nets.begin(), nets.end());
  std::erase_if(items, [&](const auto& item) {
    return item.auto_routed && !item.locked && (nets.empty() || rerouted.contains(item.net));
  });
}

template <class Map, class Pred>
void erase_entries_if(Map& map, Pred pred) {
  for (auto it = map.begin(); it != map.end();) {
    it = pred(it->second) ? map.erase(it) : std::next(it);
  }
}

}  // namespace

std::vector<PinRef>& net_members(DesignNet& net) {
  return std::visit(
      [](auto& entry) -> std::vector<PinRef>& {
        using E = std::decay_t<decltype(entry)>;
        if constexpr (std::is_same_v<E, NamedNet>) {
          return entry.pins;
        } else if constexpr (std::is_same_v<E, ConnectNet>) {
          return entry.connect;
        } else {
          return entry.nc;
        }
      },
      net);
}

const std::vector<PinRef>& net_members(const DesignNet& net) {
  return net_members(const_cast<DesignNet&>(net));
}

void drop_pins_under(std::vector<PinRef>& pins, const PartPath& removed) {
  std::erase_if(pins, [&](const PinRef& pin) { return removed.covers(pin.path); });
}

std::size_t least_members(const DesignNet& net) {
  return std::holds_alternative<ConnectNet>(net) ? 2 : 1;
}

void drop_empty_nets(std::vector<DesignNet>& nets) {
  std::erase_if(nets,
                [](const DesignNet& net) { return net_members(net).size() < least_members(net); });
}

bool keep_constraint(PlacementConstraint& constraint, const PartPath& removed) {
  return std::visit(
      [&](auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, NearConstraint>) {
          return !removed.covers(kind.near) && !removed.covers(kind.to);
        } else if constexpr (std::is_same_v<K, AwayConstraint>) {
          return !removed.covers(kind.away) && !removed.covers(kind.from);
        } else {
          std::vector<PartPath>& paths = [&]() -> std::vector<PartPath>& {
            if constexpr (std::is_same_v<K, GroupConstraint>) {
              return kind.group;
            } else {
              return kind.parts;
            }
          }();
          std::erase_if(paths, [&](const PartPath& path) { return removed.covers(path); });
          return !paths.empty();
        }
      },
      constraint.kind);
}

bool disconnects(const PinOrPart& target, const PinRef& pin) {
  if (const auto* whole = std::get_if<PartPath>(&target.value)) return whole->covers(pin.path);
  return std::get<PinRef>(target.value) == pin;
}

void disconnect_pins(std::vector<PinRef>& pins, const PinOrPart& target) {
  std::erase_if(pins, [&](const PinRef& pin) { return disconnects(target, pin); });
}

void drop_router_output(std::vector<Track>& tracks, const std::vector<std::string>& nets) {
  drop_automatic(tracks, nets);
}

void drop_router_output(std::vector<Via>& vias, const std::vector<std::string>& nets) {
  drop_automatic(vias, nets);
}

void prune_empty_designators(std::map<PartPath, DesignatorPlacement>& designators) {
  erase_entries_if(designators, [](const DesignatorPlacement& d) { return d.is_empty(); });
}

void prune_empty_legends(std::map<std::string, LegendPlacement>& legends) {
  erase_entries_if(legends, [](const LegendPlacement& l) { return l.is_empty(); });
}

}  // namespace kv_model
