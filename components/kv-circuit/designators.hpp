// Reference designators: the design's fixed ones where they can be honoured,
// then the lowest free number per prefix, in component order.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "kv-circuit/expand.hpp"

namespace kv_circuit {

// The library part's `reference`, or "U" for a part the library lacks.
std::string designator_prefix(const Expansion& ex, std::size_t component);

// 1 to 4 letters A to Z, then 1 to 5 digits not starting with 0.
bool valid_fixed_designator(std::string_view text);

struct PartOrder;  // kv-circuit/netlist.hpp

// Stores every component's designator; returns path -> designator. Given
// `part_order`, also fills it with the parts' order (order_parts) where the
// numbering settles it: every prefix one to seven capitals, so each
// designator is keyed by its prefix and its number alone. Otherwise leaves
// `part_order` empty.
std::map<std::string, std::string> assign_designators(Expansion& ex, const kv_model::Design& design,
                                                      PartOrder* part_order = nullptr);

// `made` when assign_designators filled it for this expansion as it stands,
// else order_parts(ex).
PartOrder order_parts(const Expansion& ex, PartOrder made);

}  // namespace kv_circuit
