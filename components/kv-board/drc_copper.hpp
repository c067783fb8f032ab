// The copper family of the design-rule check: shorts and clearances between the copper
// items of each layer, the isolation candidates, clearance to the board's edge, to holes
// and to keep-outs, and the spacing of holes. Layers run in parallel; each layer's
// findings come in a fixed order (short and clearance by id, isolation, edge, hole,
// keep-out) and the hole-to-hole findings close the family's list.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/drc.hpp"
#include "kv-geom/spatial.hpp"

namespace kv_board {

// The source of a check item: board copper by its `CopperRef` kind (0 pad, 1 track, 2 via,
// 3 copper graphic) or 4, a fill piece (index into the fills, sub the piece).
inline constexpr std::uint8_t FILL_ITEM = 4;

// One piece of copper of one layer as the copper checks see it (the board's own
// `CopperItem` is the board model's record; this one adds the key and the fill piece).
struct DrcItem {
  std::optional<std::size_t> net;
  CopperRef source;
  std::string key;
  Stroke stroke;  // a fill piece's first polygon with width 0
  const FillPiece* polygon = nullptr;
  Rect bounds;
};

// Board pieces of the layer in board order, then fill pieces in fill order.
std::vector<DrcItem> copper_items(const DrcContext& context, CopperCode layer);
std::string item_name(const DrcContext& context, const DrcItem& item);
std::string item_label(const DrcContext& context, const DrcItem& item);
DrcPlace item_place(const DrcContext& context, const DrcItem& item, CopperCode layer, Point at);
std::strong_ordering item_gap_cmp(const DrcItem& a, const DrcItem& b, Coord clearance);
double item_gap(const DrcItem& a, const DrcItem& b);
Point item_contact_point(const DrcItem& a, const DrcItem& b);
bool keepout_hit(const kv_geom::PolygonIndex& keepout, const Stroke& stroke);

// A finding with the gap that orders it.
using ClearanceCandidate = std::pair<DrcFinding, double>;

// The largest clearance that can apply on the board.
Coord clearance_radius(const BuiltBoard& board);
// The pair's finding, if the two items come too close; none when cancelled.
std::optional<std::vector<ClearanceCandidate>> check_copper_pair(
    const DrcContext& context, const std::vector<DrcItem>& items, CopperCode layer,
    std::pair<std::size_t, std::size_t> pair);

// Id (bytes), then gap (the total order of doubles); the second also by message.
std::strong_ordering candidate_id_gap_cmp(const ClearanceCandidate& a, const ClearanceCandidate& b);
std::strong_ordering candidate_id_gap_message_cmp(const ClearanceCandidate& a,
                                                  const ClearanceCandidate& b);
// The first candidate of each run of one id (the list sorted by one of the above).
void dedup_clearance_candidates(std::vector<ClearanceCandidate>& candidates);
// Stable sort by the chosen ordering, then dedup_clearance_candidates.
void sort_gap_findings(std::vector<ClearanceCandidate>& findings, bool by_message);
// The pair check over each pair in order, appending what it finds; false when cancelled.
bool copper_pair_findings(std::span<const std::pair<std::size_t, std::size_t>> pairs,
                          const DrcContext& context, const std::vector<DrcItem>& items,
                          CopperCode layer, std::vector<ClearanceCandidate>& out);

struct LayerResult {
  std::vector<DrcFinding> findings;
  std::uint64_t pairs = 0;
};

std::expected<LayerResult, BoardError> drc_copper_layer(const DrcContext& context,
                                                        const kv_geom::PolygonIndex& edge,
                                                        CopperCode layer);
void check_hole_to_hole(const DrcContext& context, std::vector<DrcFinding>& out);
std::expected<std::uint64_t, BoardError> drc_copper(const DrcContext& context,
                                                    std::vector<DrcFinding>& findings);

}  // namespace kv_board
