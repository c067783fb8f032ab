// The panel's records and the steps panelization shares: the sides of the board's box,
// rectangles and rails, V-score positions, the mouse-bite tabs of one board side and the
// pours cut back from their holes, and the fiducials and tooling holes on the rails.
//
//   auto sides = bounds_sides(board_box);                       // left, right, bottom, top
//   auto tabs = place_tabs(sides[1], sides[0], pieces, *layout, keepouts);
//   auto marks = place_fiducials_and_tooling(spec, W, H, rail);   // 3 fiducials, 4 holes
//
// Lengths are nanometres in the board's or the panel's coordinates; the panel's origin is
// its lower-left corner.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/artwork.hpp"
#include "kv-fab/order.hpp"
#include "kv-geom/path.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_fab {

using kv_geom::Coord;
using kv_geom::Point;

// A panel of copies of one board, as panelization makes it.
struct Panel {
  PanelSpec spec;
  kv_board::Artwork artwork;
  std::vector<PanelCopy> copies;           // in number order
  std::vector<kv_geom::Segment> vscores;   // edge to edge; empty with mouse bites
  std::vector<kv_geom::Rect> tabs;         // one per tab, spanning its gap
  std::vector<Point> fiducials;
  std::vector<Point> tooling_holes;
  std::vector<Point> mouse_bites;
  std::vector<std::string> warnings;
  std::array<double, 2> size{};            // width, height in mm
  kv_geom::Rect board_bounds;              // the board outline's box, board coordinates
  std::array<double, 4> copper_margins{};  // mm to the copper: left, right, bottom, top
  bool operator==(const Panel&) const = default;
};

// One side of the board's box.
struct BoundsSide {
  std::string_view name;  // "left", "right", "bottom", "top"
  Coord line = 0;         // x of a vertical side, y of a horizontal one
  int outward = 0;        // -1 left and bottom, +1 right and top
  Coord from = 0;         // extent along the side
  Coord to = 0;
  bool vertical = false;
  bool operator==(const BoundsSide&) const = default;
};

// The box's four sides in the order left, right, bottom, top.
std::array<BoundsSide, 4> bounds_sides(const kv_geom::Rect& box);

// The ring (x0, y0) → (x1, y0) → (x1, y1) → (x0, y1).
kv_geom::Contour rectangle_contour(Coord x0, Coord y0, Coord x1, Coord y1);

// The rails' rectangles of a W × H panel with rails w wide; "all" gives the frame's
// outer and inner edge.
std::vector<kv_geom::Contour> rail_outlines(RailSides sides, Coord width, Coord height,
                                            Coord rail);

// The x of every vertical line and the y of every other one, each sorted, each once.
std::pair<std::vector<Coord>, std::vector<Coord>> vscore_positions(
    const std::vector<kv_geom::Segment>& lines);

// The span along the line x = c (vertical) or y = c of every straight piece
// whose two ends both lie exactly on it, as (low, high), in piece order; arcs
// never count.
std::vector<std::pair<Coord, Coord>> edge_spans_on_line(
    const std::vector<kv_geom::PathElement>& pieces, bool vertical, Coord c);

// Each line moved by minus the offset (saturating), its ends then ordered by
// x, then y, so a line compares the same whichever way it was drawn.
std::vector<kv_geom::Segment> vscore_lines_shifted(const std::vector<kv_geom::Segment>& lines,
                                                   kv_geom::Point offset);

// The box of each set's outer rings; none for an empty set.
std::vector<std::optional<kv_geom::Rect>> polygon_set_bounds(
    const std::vector<kv_geom::PolygonSet>& sets);

// The closed path (0, 0) → (w, 0) → (w, h) → (0, h) → (0, 0).
kv_geom::Path panel_rectangle(Coord width, Coord height);

// What the mouse-bite holes of a tab must keep clear of.
struct TabKeepouts {
  kv_geom::PolygonSet copper;  // copper other than pours: keep `clearance` away
  kv_geom::PolygonSet solid;   // pours, holes, parts past the edge: don't overlap
  Coord clearance = 0;         // the house's hole-to-copper distance
};

struct TabPlacement {
  std::vector<Coord> tabs;  // each tab's centre along the edge
  std::vector<std::string> warnings;
  bool operator==(const TabPlacement&) const = default;
};

inline constexpr Coord TAB_EDGE_PER_TAB = 50'000'000;  // one tab per started 50 mm
inline constexpr Coord TAB_SLIDE_STEP = 250'000;
inline constexpr Coord PANEL_ARC_ERROR = 200;

// The hole centres of one tab centred at `along` on the edge (and their twins off the
// facing side), in row order.
std::vector<Point> tab_holes(const BoundsSide& edge, const std::optional<BoundsSide>& facing,
                             const MouseBiteLayout& layout, Coord along);

// The tabs of one side of the board, each slid along its slot to a straight stretch
// whose holes keep clear; warnings where none keeps clear or none is straight.
kv_geom::GeomResult<TabPlacement> place_tabs(const BoundsSide& edge,
                                             const std::optional<BoundsSide>& facing,
                                             const std::vector<kv_geom::PathElement>& pieces,
                                             const MouseBiteLayout& layout,
                                             const TabKeepouts& keepouts);

// Every copper pour region cut back to `radius` from every hole centre, broken into
// simple regions of the same net and function.
kv_geom::GeomResult<void> cut_pours_at_mouse_bites(std::vector<kv_board::ArtLayer>& layers,
                                                   const std::vector<Point>& holes, Coord radius);

struct RailMarks {
  std::vector<Point> fiducials;      // three, or none
  std::vector<Point> tooling_holes;  // four, or none
  bool operator==(const RailMarks&) const = default;
};

// Succeeds when a mark of size S fits on rails R wide and L long, I in and C from the
// corners; else "The {name} ({S} mm) don't fit on {R} mm rails {I} mm in and {C} mm from
// the corners."
std::expected<void, FabError> check_fits_on_rails(Coord rail, Coord length, Coord size,
                                                  Coord inset, Coord corner,
                                                  std::string_view name);

// The fiducial and tooling-hole centres of a W × H panel with rails R wide.
std::expected<RailMarks, FabError> place_fiducials_and_tooling(const PanelSpec& spec, Coord width,
                                                               Coord height, Coord rail);

// The marks and the mask openings over the holes added to the panel's artwork:
// fiducial dots on the outer copper and openings on the masks, tooling holes after the
// drills already there, and an opening 0.1 mm wider over every mouse bite and tooling
// hole on every mask layer.
std::expected<void, FabError> add_rail_marks(kv_board::Artwork& artwork, const PanelSpec& spec,
                                             const RailMarks& marks,
                                             const std::vector<Point>& mouse_bites,
                                             Coord mouse_bite_hole);

inline constexpr Coord MASK_OVER_HOLE = 100'000;

// A panel's copies times the board's drawn items, against the most Korvane writes; a
// larger panel is refused before anything is copied.
inline constexpr std::uint64_t PANEL_ITEM_LIMIT = 20'000'000;
std::uint64_t artwork_item_count(const kv_board::Artwork& artwork);
std::expected<void, FabError> check_panel_items(std::uint64_t copies,
                                                const kv_board::Artwork& board);

// A panel's width and height (nm) against the geometry's reach of 1 m a side
// (kv_geom::COORD_LIMIT); a larger panel is refused before anything is copied,
// in the panel's own words rather than the geometry's.
std::expected<void, FabError> check_panel_size(std::uint32_t columns, std::uint32_t rows,
                                               Coord width, Coord height);

// A length in millimetres with exactly one decimal ("20.0").
std::string one_decimal_mm(Coord nm);

}  // namespace kv_fab

namespace kv_fab {

// A gap that tabs may bridge: a side of copy `board` (0 left, 1 right, 2 bottom, 3 top)
// facing a rail or the copy `neighbour`.
struct PanelGap {
  std::uint8_t edge = 0;
  bool to_rail = false;
  std::size_t board = 0;
  std::optional<std::size_t> neighbour;
  bool operator==(const PanelGap&) const = default;
};

// Every gap once, copy by copy: right, left (to a rail), top, bottom (to a rail).
std::vector<PanelGap> panel_gaps(std::uint32_t columns, std::uint32_t rows, RailSides rails);

// The straight pieces on the line lose the open stretch (start, end); the parts left keep
// their line's direction.
void cut_edge(std::vector<kv_geom::PathElement>& pieces, bool vertical, Coord line, Coord start,
              Coord end);

// The pieces chained end to end into closed paths, or "The panel's outline doesn't close
// at ({x}, {y}) mm."
std::expected<std::vector<kv_geom::Path>, FabError> chain_outline(
    const std::vector<kv_geom::PathElement>& pieces);

// Straight pieces on the box's sides that cover every side whole.
bool is_rectangle(const std::vector<kv_geom::PathElement>& pieces,
                  const std::array<BoundsSide, 4>& sides);

// One item of the board moved into a copy; with two or more copies its net becomes
// "Board_{n}-{net}" and its pin's designator gets "_{n}".
kv_board::ArtFlash copy_artwork_item(const kv_board::ArtFlash& item, const PanelCopy& copy,
                                     std::size_t copies);
kv_board::ArtDraw copy_artwork_item(const kv_board::ArtDraw& item, const PanelCopy& copy,
                                    std::size_t copies);
kv_board::ArtRegion copy_artwork_item(const kv_board::ArtRegion& item, const PanelCopy& copy,
                                      std::size_t copies);
kv_board::ArtDrill copy_artwork_item(const kv_board::ArtDrill& item, const PanelCopy& copy,
                                     std::size_t copies);

// The board's copies in columns and rows, with rails, the separation, the fiducials and
// the tooling holes, as one artwork.
std::expected<Panel, FabError> panelize(const kv_board::Artwork& board, const PanelSpec& spec,
                                        const std::vector<kv_geom::Rect>& overhangs,
                                        Coord hole_clearance);

// The same panel without the copies' drawing: its artwork holds the outline and the
// mouse-bite and tooling holes only (no layers, so no pours to cut back); tabs, holes,
// marks, warnings, margins and refusals are `panelize`'s. For checks that never read the
// copies' drawing.
std::expected<Panel, FabError> panelize_undrawn(const kv_board::Artwork& board,
                                                const PanelSpec& spec,
                                                const std::vector<kv_geom::Rect>& overhangs,
                                                Coord hole_clearance);

// The courtyard boxes of placed parts that aren't inside the outline's box (edges
// count as inside); empty without an outline.
std::vector<kv_geom::Rect> overhanging_part_bounds(const kv_board::BuiltBoard& board);

// The ordered panel of a built board (and its fills).
std::expected<Panel, FabError> lay_out_panel(const kv_board::BuiltBoard& board,
                                             std::span<const kv_board::ZoneFill> fills,
                                             const PanelSpec& spec);

}  // namespace kv_fab
