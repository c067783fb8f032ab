#pragma once

// "cost_bom": the bill of materials of one state of a project's design priced for a
// number of boards at the board house's assembly service, looked up as a cancellable
// catalogue operation.

#include <cstdint>
#include <string_view>

#include "commands/frame.hpp"
#include "kv-catalog/catalog.hpp"
#include "sourcing/bom_lines.hpp"
#include "sourcing/summary.hpp"

namespace korvane::sourcing {

inline constexpr std::string_view BOARDS_OUT_OF_RANGE = "Cost the BOM for 1 to 100,000 boards.";
inline constexpr std::string_view NO_BOM = "Korvane couldn't check this circuit, so it has no BOM.";
inline constexpr std::uint32_t MOST_BOARDS = 100'000;

// The reply: the pricing's members, "service" when one applied, then "unsourced".
std::string bom_cost_json(const kv_catalog::PricedLines& priced,
                          const std::optional<AssemblyTerms>& service,
                          std::span<const UnsourcedPart> unsourced);

Task<Outcome> cost_bom_body(Call& call);

}  // namespace korvane::sourcing
