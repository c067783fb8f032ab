// How each component is bought: the LCSC number, manufacturer part number and
// maker that go with it, the assembly class of that number, whether the
// program picked it, the value it stands for, why an extended number is kept
// and which cheaper numbers could replace it. Written into the circuit file.
//
//   std::vector<ComponentSourcing> s = choose_all_sourcing(expansion);  // one per component
#pragma once

#include <vector>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/expand.hpp"
#include "kv-library/library.hpp"

namespace kv_circuit {

// One result per component, in component order. Parts bought by value are
// decided once per (library entry, value text, package name).
std::vector<ComponentSourcing> choose_all_sourcing(const Expansion& expansion);

// One component's sourcing, without the note on why an extended number is kept.
ComponentSourcing choose_sourcing(const kv_library::Library& library, const ExpandedPart& part);

// Whether the entry's written value meets the component's parsed value.
bool entry_fits_value(const ExpandedPart& part, const kv_library::Lcsc& entry);

}  // namespace kv_circuit
