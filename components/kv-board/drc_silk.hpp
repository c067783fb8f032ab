// The silkscreen family of the design-rule check: per board side (in parallel) the checks
// against that side's mask openings and silkscreen, then line widths and text heights over
// the whole board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kv-board/drc.hpp"
#include "kv-board/mask.hpp"

namespace kv_board {

// A silkscreen item named in findings, by kind and index: a part's outline or designator
// (part index), a pin legend (index into the board's legends), a board graphic (index
// into the layout's graphics).
struct SilkItem {
  enum class Kind : std::uint8_t { Outline = 0, Designator = 1, Legend = 2, Graphic = 3 };
  Kind kind = Kind::Outline;
  std::size_t index = 0;
  bool operator==(const SilkItem&) const = default;
};

std::string silk_item_key(const SilkItem& item, const BuiltBoard& board);
std::string silk_item_label(const SilkItem& item, const BuiltBoard& board);
DrcPlace silk_item_place(const SilkItem& item, const BuiltBoard& board, std::uint8_t side,
                         Point at);

// The per-side checks, each appending to the side's list.
void check_silk_over_mask(const DrcContext& context, std::uint8_t side,
                          const std::vector<MaskItem>& openings, FindingList& out);
void check_designator_overlap(const DrcContext& context, std::uint8_t side,
                              const std::vector<MaskItem>& openings, FindingList& out);
void check_legend_overlap(const DrcContext& context, std::uint8_t side,
                          const std::vector<MaskItem>& openings, FindingList& out);
void check_silk_overlap(const DrcContext& context, std::uint8_t side, FindingList& out);
// Fails with the clipping's error.
std::expected<void, std::string> check_pin1_mark(const DrcContext& context, std::uint8_t side,
                                                 const std::vector<MaskItem>& openings,
                                                 FindingList& out);
void check_mask_web(const DrcContext& context, std::uint8_t side,
                    const std::vector<MaskItem>& openings, FindingList& out);
void check_silk_edge(const DrcContext& context, std::uint8_t side,
                     const kv_geom::PolygonIndex& outline, FindingList& out);

std::expected<void, BoardError> drc_silk(const DrcContext& context, FindingList& out);

}  // namespace kv_board
