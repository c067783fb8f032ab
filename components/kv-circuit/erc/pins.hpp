// The pin family of the rule check: pins whose electrical types fight, nets
// nothing drives, power pins nothing supplies, pins and block ports left
// open, wired no-connect pins, split stacked pins, single-pin nets, ground
// pins on a rail and open-collector outputs without a pull-up.
//
//   check_pins(context, findings);  // tenth family, after programming access
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/report.hpp"
#include "kv-library/enums.hpp"
#include "kv-library/range.hpp"
#include "kv-library/symbol.hpp"

namespace kv_circuit {

// Whether two of the symbol's pins lie at one point, to the micrometre: a
// part on a package whose symbol draws none together has no stacked pins.
bool symbol_draws_pins_together(const kv_library::Symbol& symbol);

// The severity two pin types on one net earn; none when they may share it.
// Symmetric; a no-connect pin never conflicts.
std::optional<Severity> pin_conflict(kv_library::ElectricalType a, kv_library::ElectricalType b);

// Why the two types conflict, by the first rule that fits the unordered pair.
std::string_view conflict_reason(kv_library::ElectricalType a, kv_library::ElectricalType b);

// The supplied rails, in netlist order, whose nominal voltage lies within the
// port's minimum and maximum (1 % either way); the port's own nominal
// voltage takes no part.
std::vector<std::size_t> rails_in_range(const ErcContext& context,
                                        const kv_library::Range& voltage);

}  // namespace kv_circuit
