// Pin legends: the short words printed beside a connector's pads ("GND", "SDA"). A
// search over arrangements in a fixed order of preference (every legend straight out
// from its pad, staggered double rows, one line beyond the part, the first legend alone;
// each at the full then the reduced height) keeps them clear of the part's own pads,
// body and drawing; the board pass then takes the first arrangement that also keeps
// clear of other parts' mask openings, holes and silkscreen, of earlier legends and of
// the board edge. All search geometry is in the part's own frame (its placement undone).
//
//   auto room = part_legend_room(board, part, pins);   // what the placer leaves free
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/input.hpp"
#include "kv-geom/spatial.hpp"

namespace kv_board {

struct LegendSizes {
  Coord height = 0;          // preferred text height
  Coord min_width = 0;       // least stroke width
  Coord clearance = 0;       // silkscreen clearance
  Coord reduced_height = 0;  // fallback text height
  bool operator==(const LegendSizes&) const = default;
};

// From the recommended and the minimum rules.
LegendSizes legend_sizes(const BoardRules& recommended, const BoardRules& minimum);
// max(round(0.15 × h), min_width).
Coord legend_stroke_width(Coord height, Coord min_width);

struct LegendPad {
  std::string name;
  Rect box;               // the pad's box (grown by a positive mask margin), part frame
  std::size_t index = 0;  // place within the part
  bool operator==(const LegendPad&) const = default;
};

struct LegendContext {
  std::optional<Rect> body;
  std::vector<LegendPad> pads;  // pad order
  std::vector<Rect> rects;      // the part's own non-text silkscreen, part frame
  bool operator==(const LegendContext&) const = default;
};

// A part of the board as the search sees it (the board's drawings owned by the part).
LegendContext part_legend_context(const BuiltBoard& board, std::size_t part);
// What the search needs of a part whose BoardPart may not be listed yet.
struct LegendPartFrame {
  std::size_t part = 0;
  IndexRange pads;
  const kv_geom::Transform& transform;
  const std::optional<kv_library::Body>& body;
};

// The same for a part waiting beside the board, from what its part build made so far.
LegendContext footprint_legend_context(const BuiltBoard& board, const LegendPartFrame& part);

struct Direction {
  int dx = 0;
  int dy = 0;
  bool operator==(const Direction&) const = default;
  auto operator<=>(const Direction&) const = default;
};

struct LegendRow {
  Direction along;
  Direction normal;
  Point centre;
  Coord tolerance = 0;
  bool horizontal = true;
  bool operator==(const LegendRow&) const = default;
};

struct LegendBox {
  Rect rect;
  Point centre;
  Direction direction;  // along which the text runs
  std::size_t legend = 0;
  std::size_t pad = 0;  // into the context's pads
  Coord height = 0;
  bool operator==(const LegendBox&) const = default;
};

using LegendGroup = std::vector<LegendBox>;

// The frame of the given context pads (indices into context.pads); none without pads.
std::optional<LegendRow> legend_row(const LegendContext& context,
                                    const std::vector<std::size_t>& pads);
Direction pin_direction(const LegendRow& row, const Rect& pad_box);
// Half length and half height in nm of the text centred at the height, pen included.
std::pair<Coord, Coord> text_half_extents(const std::string& text, Coord height, Coord width);
LegendBox legend_box(const LegendContext& context, std::size_t legend, std::size_t pad,
                     const std::string& text, Direction direction, Coord height,
                     const LegendSizes& sizes, std::optional<Coord> min_distance);
// (pin, text) pairs in; candidate groups out, in order of preference.
std::vector<LegendGroup> legend_candidates(
    const LegendContext& context, const LegendRow& row,
    const std::vector<std::pair<std::string, std::string>>& legends, const LegendSizes& sizes);
void push_candidate(Coord clearance, std::vector<LegendGroup>& groups, LegendGroup group);

struct LegendObstacle {
  Stroke stroke;
  std::optional<std::size_t> part;  // the owning part
  bool operator==(const LegendObstacle&) const = default;
};

// One side's obstacles with a box tree that takes later additions.
class LegendSideIndex {
 public:
  LegendSideIndex();
  explicit LegendSideIndex(std::vector<LegendObstacle> items);
  LegendSideIndex(LegendSideIndex&&) noexcept;
  LegendSideIndex& operator=(LegendSideIndex&&) noexcept;
  ~LegendSideIndex();
  void add(LegendObstacle item);
  std::vector<std::size_t> query(const Rect& box) const;
  const std::vector<LegendObstacle>& items() const { return items_; }

 private:
  struct Tree;
  std::vector<LegendObstacle> items_;
  std::unique_ptr<Tree> tree_;
};

// Top first, each bulk-loaded from its side's items.
std::pair<LegendSideIndex, LegendSideIndex> legend_side_indexes(std::vector<LegendObstacle> top,
                                                                std::vector<LegendObstacle> bottom);

struct LegendObstacles {
  LegendSideIndex top;
  LegendSideIndex bottom;
  kv_geom::PolygonIndex surround;
  Coord clearance = 0;
  LegendSideIndex& side(bool bottom_side) { return bottom_side ? bottom : top; }
  const LegendSideIndex& side(bool bottom_side) const { return bottom_side ? bottom : top; }
};

bool legend_boxes_clear(const LegendObstacles& obstacles, bool bottom, std::size_t part,
                        const kv_geom::Transform& placement, const LegendGroup& group);

// The readable angle of a direction on the board: text reads left to right or bottom to
// top, never upside down; [0, 360), rounded to 1e-6 degree.
double readable_angle(Direction direction, const kv_geom::Transform& placement, bool bottom);

// One part's legend placement: its circuit pins and overrides, its own features, where it
// sits, and the obstacles of the board pass (none for a part waiting beside the board).
struct PartLegendCall {
  const BoardPartInput& input;
  const LegendContext& context;
  std::size_t part = 0;
  std::size_t first_pad = 0;
  const kv_geom::Transform& placement;
  Point origin;
  bool bottom = false;
  const LegendSizes& sizes;
  LegendObstacles* obstacles = nullptr;
  const std::string& label;  // the part label for messages
};

// Draws the part's legends into the board's drawings (hidden ones into scratch lists) and
// appends their records; the chosen automatic boxes join the obstacles.
std::expected<void, std::string> place_part_legends(BuiltBoard& board,
                                                    std::vector<BoardLegend>& records,
                                                    const PartLegendCall& call);

// The board pass (after the parts and the layout's graphics): every placed part with
// legend pins, in part order.
std::expected<void, std::string> place_board_legends(BuiltBoard& board, const BoardInput& input);
// A part waiting beside the board, placed without obstacles during its part build.
// Nothing without legend pins; `label` names the part in messages.
std::expected<void, std::string> place_footprint_legends(BuiltBoard& board,
                                                         const BoardPartInput& input,
                                                         const LegendPartFrame& part,
                                                         const std::string& label);

struct LegendRoom {
  std::string pin;
  std::size_t pad = 0;  // within the part
  Point centre;
  Direction direction;
  Rect rect;  // grown by the clearance
  bool operator==(const LegendRoom&) const = default;
};

// The room the part's legends take in the first arrangement, clear or not (part frame).
std::vector<LegendRoom> part_legend_room(const BuiltBoard& board, std::size_t part,
                                         const std::vector<LegendPin>& pins);

}  // namespace kv_board
