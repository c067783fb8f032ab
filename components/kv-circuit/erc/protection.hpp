// The supply-entry protection family: connectors through which a supply
// enters the board with nothing that blocks a reversed supply or clamps a
// surge, or whose bus lines have nothing that clamps ESD; each finding with a
// clamp at the connector as its fix, and a reverse-polarity block and a host
// waiver as alternatives.
//
//   check_protection(context, findings);  // sixth family, after surge
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/report.hpp"

namespace kv_circuit {

// The finding for one supply entry: its message, places, fix and
// alternatives.
Finding protection_finding(const ErcContext& context, std::size_t connector,
                           std::span<const std::size_t> supplies,
                           std::span<const std::size_t> bus_lines, bool protected_);

// The clamp at the connector: an SRV05-4 array up to 5.5 V, a TVS up to 36 V,
// nothing above or when a reference is missing.
std::optional<ChangesFix> protection_fix(const ErcContext& context, std::string_view path,
                                         std::span<const std::size_t> supplies,
                                         std::span<const std::size_t> bus_lines, double max_volts);

}  // namespace kv_circuit
