// Pruning of the design's lists around a change: what refers to a removed part or
// block goes, nets too small to mean anything go, the router's earlier output makes
// room for its new one, and placement entries that set nothing go. Each operation
// works in place in one pass, keeps the survivors in order and reports nothing; the
// caller words what it needs from the result.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kv-model/ids.hpp"
#include "kv-model/layout.hpp"
#include "kv-model/nets.hpp"

namespace kv_model {

// The names that are the id of some item, in the names' order (a name given twice
// is kept twice): the removals that will find something, taken before removing.
// The ids are gathered once, so a long removal list costs no walk per name.
template <class Items>
std::vector<std::string> keep_present_ids(const std::vector<std::string>& names,
                                          const Items& items) {
  std::vector<std::string> present;
  if (names.empty()) return present;
  std::unordered_set<std::string_view> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.insert(item.id);
  for (const auto& name : names) {
    if (ids.contains(name)) present.push_back(name);
  }
  return present;
}

// The one member list of a net entry, whichever its form.
std::vector<PinRef>& net_members(DesignNet& net);
const std::vector<PinRef>& net_members(const DesignNet& net);

// Takes off every pin, port or interface of the removed path or of anything below it.
void drop_pins_under(std::vector<PinRef>& pins, const PartPath& removed);

// The fewest members an entry of this form keeps: two for a connection, one for a
// named net or an unconnected list.
std::size_t least_members(const DesignNet& net);

// Drops the entries the design would refuse for their size: a named net without
// pins, a connection of fewer than two, an unconnected list with none.
void drop_empty_nets(std::vector<DesignNet>& nets);

// Whether a constraint survives the removal of a path. A near or away constraint
// goes with either end; the others lose the covered paths and go when none is left.
bool keep_constraint(PlacementConstraint& constraint, const PartPath& removed);

// Whether a disconnect target takes this member off: a whole part or block takes
// its own pins and everything below it; a pin takes the members written exactly
// like it (a pin by name never matches the same pin by number).
bool disconnects(const PinOrPart& target, const PinRef& pin);

// Takes the target off one member list: a whole part or block takes all its pins
// and everything below it; a pin takes the members written exactly like it (a pin
// by name never matches the same pin by number).
void disconnect_pins(std::vector<PinRef>& pins, const PinOrPart& target);

// Makes room for the router's new output: drops the automatic, unlocked items on
// the given nets (on every net when the list is empty). Hand-drawn and locked
// items stay.
void drop_router_output(std::vector<Track>& tracks, const std::vector<std::string>& nets);
void drop_router_output(std::vector<Via>& vias, const std::vector<std::string>& nets);

// Removes the designator and pin legend entries that set nothing.
void prune_empty_designators(std::map<PartPath, DesignatorPlacement>& designators);
void prune_empty_legends(std::map<std::string, LegendPlacement>& legends);

}  // namespace kv_model
