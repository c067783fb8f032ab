// The wire grid: an occupancy grid over a sheet or a frame on which wires run
// in unit steps, the blocking of obstacles, a best-first search that leads a
// wire from a pin to the wiring its net already has, and the writing of a
// found path back into the grid.
//
//   WireGrid g = new_wire_grid({{0, 0}, {40, 30}});
//   block_cells(g, body);  mark_beside_blocked(g);
//   commit_path(g, net, {first_pin});          // the net's first target
//   if (auto path = search_path(g, net, {x, y}, std::nullopt)) commit_path(g, net, *path);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

// Direction masks: bit d for the direction d (right 0, down 1, left 2, up 3).
inline constexpr std::uint8_t side_bit(PinSide s) noexcept {
  return std::uint8_t(1u << (static_cast<unsigned>(s) & 3u));
}
// Every direction but s.
inline constexpr std::uint8_t all_but(PinSide s) noexcept {
  return std::uint8_t(15u & ~unsigned(side_bit(s)));
}

struct GridCell {
  std::int32_t owner = -1;     // net whose wire or pin holds the cell
  std::int32_t reserved = -1;  // only this net may enter (-1: any)
  std::uint8_t wires = 0;      // directions in which the owner's wire leaves
  std::uint8_t entry = 0;      // for a terminal: sides a wire may leave or reach it by
  std::uint8_t outward = 0;    // for a terminal: the sides that cost nothing extra
  std::uint8_t cost = 0;       // extra entry cost, 10 per level
  std::uint8_t no_exit = 0;    // steps out of the cell that are forbidden
  bool terminal : 1 = false;   // a pin's connection point
  bool crossed : 1 = false;    // a wire of another net crosses here
  bool blocked : 1 = false;
  bool beside_blocked : 1 = false;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};
// Four cells to a cache line: the search reads one for every step it tries.
static_assert(sizeof(GridCell) == 16);

// A box of whole grid points, bounds included.
struct GridRect {
  std::int32_t min_x = 0;
  std::int32_t min_y = 0;
  std::int32_t max_x = 0;
  std::int32_t max_y = 0;
  friend bool operator==(const GridRect&, const GridRect&) = default;
};

// Makes a cell the terminal a label leaves from: held by the net, reached from
// any side but the label's own, costing nothing extra only away from it, unblocked.
inline void mark_label_end(GridCell& c, std::int32_t net, PinSide label_direction) noexcept {
  c.owner = net;
  c.terminal = true;
  c.entry = all_but(label_direction);
  c.outward = side_bit(opposite(label_direction));
  c.blocked = false;
}

struct WireGrid {
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::vector<GridCell> cells;
  // Per search state (cell × 4 + arrival direction), side by side: the visit
  // mark tells which search last wrote a state, so nothing is cleared between
  // searches. Cost and parent are read only where the mark is the current
  // search's, so a new grid's states start as all zero bytes.
  struct SearchState {
    std::uint32_t best = 0;
    std::int32_t parent = 0;  // -2: the first step out of the start
    std::uint32_t visit = 0;  // searches count from 1
  };
  std::vector<SearchState> states;
  std::vector<std::uint32_t> stamps;  // per cell: `stamp` when last written for its net
  std::uint32_t searches = 0;
  std::uint64_t pops = 0;  // states taken off the open list, over every search
  std::uint32_t stamp = 0;
  std::optional<GridRect> target_box;  // the cells stamped for the current net
  std::uint8_t allowed = 15;
  // The search's open list, kept between searches only to reuse its memory:
  // a bucket per priority (first in, first out), or a heap of the same order
  // when priorities spread too far for buckets.
  struct OpenEntry {
    std::uint64_t priority;
    std::uint32_t seq;
    std::uint32_t state;
  };
  struct OpenList {
    std::vector<std::vector<std::uint32_t>> buckets;  // states, in the order pushed
    std::vector<std::uint32_t> heads;
    std::vector<std::size_t> touched;
    std::vector<OpenEntry> heap;
  };
  OpenList open;
  std::vector<std::uint8_t> sweep;  // scratch of the monotone reach test, kept for its memory

  bool contains(std::int64_t x, std::int64_t y) const noexcept {
    return x >= origin_x && y >= origin_y && x - origin_x < width && y - origin_y < height;
  }
  std::size_t index(std::int64_t x, std::int64_t y) const noexcept {
    return std::size_t(x - origin_x) + std::size_t(y - origin_y) * std::size_t(width);
  }
  // Starts a new set of target cells: nothing stamped, no target box.
  void clear_targets() noexcept {
    ++stamp;
    target_box.reset();
  }
  // Stamps a point as a target of the current net and widens the target box to
  // it; a point outside the grid is passed over (false).
  bool stamp_target(std::int32_t x, std::int32_t y) {
    if (!contains(x, y)) return false;
    stamps[index(x, y)] = stamp;
    if (!target_box) {
      target_box = GridRect{x, y, x, y};
    } else {
      target_box->min_x = std::min(target_box->min_x, x);
      target_box->min_y = std::min(target_box->min_y, y);
      target_box->max_x = std::max(target_box->max_x, x);
      target_box->max_y = std::max(target_box->max_y, y);
    }
    return true;
  }
};

using GridPath = std::vector<GridXY>;

WireGrid new_wire_grid(const GridBox& box);
// Every cell the box covers (within 1e-6) is blocked, except pin cells.
void block_cells(WireGrid& grid, const GridBox& box);
// Steps through the box's open interior are forbidden; its edge lines stay free.
void block_box_interior(WireGrid& grid, const GridBox& box);
void mark_beside_blocked(WireGrid& grid);
// Writes a path of unit steps for the net and stamps its cells as targets.
void commit_path(WireGrid& grid, std::int32_t net, const GridPath& path);
// Whether the cell, reached by a step in that direction, ends a search for the
// net, and the extra cost of arriving there.
std::pair<bool, std::uint32_t> is_target(const WireGrid& grid, std::size_t cell, PinSide step,
                                         std::int32_t net);
std::optional<GridPath> search_path(WireGrid& grid, std::int32_t net, GridXY start,
                                    const std::optional<GridRect>& window);
// A short, plain path from a point set up as the net's pin, or nothing (and
// the point's cell as it was).
std::optional<GridPath> try_short_link(WireGrid& grid, std::int32_t net, GridXY point,
                                       std::uint8_t start_sides, std::uint8_t preferred_sides,
                                       const Placements& placements,
                                       const std::vector<ModelPart>& parts,
                                       const std::vector<GridXY>& avoid);
void pass_reservation(WireGrid& grid, GridXY point, std::int32_t from, std::int32_t to);
GridPath path_corners(const GridPath& path);
// A found path too long for the straight distance between its ends (more than
// half that distance plus 6 extra steps), or bent too often.
bool detour_refused(const GridPath& path);
// The same rule over the straight distance, the extra steps and the bends.
bool detour_too_long(std::int64_t distance, std::int64_t extra, std::int64_t bends) noexcept;
// The listed points of the net where three or more connections meet, in
// list order; and those sorted by x, then y, without repeats.
std::vector<GridXY> junction_candidates(const WireGrid& grid, std::int32_t net,
                                        const std::vector<GridXY>& points);
std::vector<GridXY> junction_points(const WireGrid& grid, std::int32_t net,
                                    const std::vector<GridXY>& points);
// The cell indexes of the rectangle's points, row by row; the columns are
// limited to the grid, the rows by the caller.
std::vector<std::size_t> rect_cell_indexes(const WireGrid& grid, std::int32_t x0, std::int32_t x1,
                                           std::int32_t y0, std::int32_t y1);
std::vector<PlacedLabel> shift_net_labels(const std::vector<PlacedLabel>& labels, std::int32_t dx,
                                          std::int32_t dy);
// Whether every grid point of the rectangle but the anchor is inside the grid,
// unblocked, unowned and not reserved for another net.
bool area_free(const WireGrid& grid, const GridBox& rect, GridXY anchor, std::int32_t net);
// The first stub length from `position` on that runs clear out of the start,
// with the position moved past it.
std::optional<std::pair<std::int32_t, std::size_t>> first_free_stub(
    const WireGrid& grid, const std::vector<std::int32_t>& lengths, std::size_t position,
    GridXY start, PinSide side, std::int32_t net);

// ---- a frame's wiring state ----

// One piece of one net inside a frame: the pins in the order found and the
// labels (indexes into the frame's labels) in list order. Groups live in an
// ordered map by (net, piece); a group's net id is its rank in that order.
struct NetGroup {
  std::vector<PinRef> pins;
  std::vector<std::size_t> labels;
  friend bool operator==(const NetGroup&, const NetGroup&) = default;
};
using NetGroupKey = std::pair<std::size_t, std::uint32_t>;  // (net index, piece)
using NetGroups = std::map<NetGroupKey, NetGroup>;

struct UnwiredTerminal {
  std::size_t net = 0;
  std::uint32_t piece = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend auto operator<=>(const UnwiredTerminal&, const UnwiredTerminal&) = default;
};

// The routing state of one frame: its grid and what the wiring has drawn and
// reserved so far.
struct RouteGrid {
  WireGrid grid;
  std::vector<PlacedLabel> labels;
  std::vector<LabelGroup> brackets;
  std::vector<FrameWire> wires;
  std::vector<std::optional<WireTag>> wire_tags;  // parallel to `wires`
  std::vector<GridBox> label_outlines;            // what labels may not cover
  std::vector<GridBox> avoid_outlines;            // what labels prefer not to cover
  std::vector<SchematicNote> notes;
  const SchematicModel* model = nullptr;  // read only, for the whole wiring
  std::size_t group_index = 0;
  Placements placements;
  std::set<UnwiredTerminal> unwired_terminals;
  std::map<std::int32_t, std::vector<GridXY>> net_points;  // net id -> its points
  std::int32_t next_label = 0;
};

// One frame after placement and wiring, in the drawing's common space.
struct PlacedFrame {
  std::vector<PlacedLabel> labels;
  std::vector<FrameWire> wires;
  std::vector<FrameJunction> junctions;
  std::vector<PinRef> no_connect_pins;
  std::vector<LabelGroup> brackets;
  std::vector<SchematicNote> notes;
  std::size_t group = 0;
  std::size_t sheet = 0;
  GridXY origin;
  GridBox rect;
  Placements placements;
  bool positioned = false;
  friend bool operator==(const PlacedFrame&, const PlacedFrame&) = default;
};

}  // namespace kv_schematic
