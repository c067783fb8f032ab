// Small operations on a design that the changes and the editors share: a new
// design, finding a part, block or named net, one rule override by its key, laying
// one part override over another, and the parts a placement constraint names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-model/design.hpp"

namespace kv_model {

// The current version, the given title, no board, every list and map empty and the
// sections at their defaults.
Design new_design(std::string title);

// The first part (block) whose id equals the text byte for byte.
const Part* find_part(const Design& design, std::string_view id);
Part* find_part(Design& design, std::string_view id);
const Block* find_block(const Design& design, std::string_view id);
Block* find_block(Design& design, std::string_view id);

// The first named net of that name; connections and unconnected lists are passed by.
const NamedNet* find_named_net(const Design& design, std::string_view name);
NamedNet* find_named_net(Design& design, std::string_view name);

// The override slot of the rule with that JSON key ("clearance", "trackWidth", ...),
// or none for any other text.
std::optional<Expr>* get_mut(Rules& rules, std::string_view key);

// The JSON keys of the fourteen rules, in the order they are stored and listed.
std::span<const std::string_view> rule_keys();

// Lays the fields `other` holds over `target`: each present text and "dnp" (true or
// false) replaces target's, a present "sourcing" replaces target's whole, and the
// attributes are merged key by key, other's winning.
void merge(PartOverride& target, PartOverride&& other);

// The part paths a constraint names, in order: edge, side, region, orient: "parts";
// near: "near", then "to"; away: "away", then "from"; group: "group".
std::vector<const PartPath*> part_paths(const PlacementConstraint& constraint);

}  // namespace kv_model
