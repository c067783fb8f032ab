// The part family of the design-rule check (the fab process, where the parts sit, what the
// assembly service needs, decoupling, exposed pads and paste over holes) and the isolation
// test the copper family runs on each pair of copper items across a barrier.
//
//   FindingList out;
//   if (auto r = drc_parts(context, out); !r) ...   // the list is dropped on failure
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kv-board/drc.hpp"
#include "kv-board/drc_copper.hpp"

namespace kv_board {

// Appends the family's findings in rule order; a geometry failure ends the family with its
// message (the string alternative), leaving what was appended before it.
std::expected<void, BoardError> drc_parts(const DrcContext& context, FindingList& findings);

// The "isolation" finding of two copper items of one layer, with their distance, when a
// barrier separates their nets and they come closer than its gap.
std::optional<ClearanceCandidate> isolation_finding(const DrcContext& context,
                                                    const std::vector<DrcItem>& items,
                                                    std::size_t a, std::size_t b, CopperCode layer);

// isolation_finding over the pairs on the pool, in pair order; fails only when cancelled.
std::expected<std::vector<ClearanceCandidate>, BoardError> isolation_findings(
    const DrcContext& context, const std::vector<DrcItem>& items, CopperCode layer,
    std::span<const std::pair<std::size_t, std::size_t>> pairs);

// Whether the pad is its part's exposed (thermal) pad.
bool is_exposed_pad(const BuiltBoard& board, std::size_t pad);
// Whether the hole is a plated hole with a net whose centre lies on an exposed pad of the
// part on that net.
bool is_thermal_via(const BuiltBoard& board, std::size_t part, std::size_t hole);

}  // namespace kv_board
