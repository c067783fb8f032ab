// The records a net's routed copper is kept in, and the conversions every router step
// shares: search paths into routes, routes into strokes and cells, track direction marks.
//
//   Route r = route_from_path(world.grid, job, /*id=*/next_id++, /*island=*/2,
//                             Attach::to_island(0), path.steps);
//   for (const auto& w : r.wires) mark_track_run(world.grid, w, marks);
//   auto copper = route_strokes(r, world.grid.layers);   // wires, then vias on every layer
//
// A cell index is (layer·rows + row)·columns + column; a position (column) index is
// row·columns + column, shared by all layers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-route/grid.hpp"
#include "kv-route/plan.hpp"
#include "kv-route/world.hpp"

namespace kv_route {

// A straight track piece on a router layer (an index into the world's layers).
struct Wire {
  std::uint64_t layer = 0;
  Point a;
  Point b;
  Coord width = 0;
  bool operator==(const Wire&) const = default;
};

// A through via: its copper stands on every router layer.
struct RouteVia {
  Point at;
  Coord diameter = 0;
  Coord drill = 0;
  bool operator==(const RouteVia&) const = default;
};

// What a route's far end joins.
struct Attach {
  enum class Kind : std::uint8_t { Island = 0, Route = 1, Pour = 2 };
  Kind kind = Kind::Pour;
  std::uint64_t island = 0;  // Island
  std::uint32_t route = 0;   // Route: the id of another route of the net
  bool operator==(const Attach&) const = default;

  static Attach to_island(std::uint64_t k) { return {Kind::Island, k, 0}; }
  static Attach to_route(std::uint32_t id) { return {Kind::Route, 0, id}; }
  static Attach to_pour() { return {}; }
};
// "Island(3)", "Route(7)", "Pour".
std::string attach_text(const Attach& attach);

struct Route {
  std::vector<std::uint32_t> cells;  // path order
  std::vector<Wire> wires;
  std::vector<RouteVia> vias;
  Attach attach;
  std::uint64_t island = 0;  // the island the route starts from
  std::uint32_t id = 0;      // unique within the net
  bool operator==(const Route&) const = default;
};

// A connection the last growing of a net could not make.
struct OpenConnection {
  bool located = false;  // at and layer are known
  Point at;              // the first cell another net holds on the blocked path
  std::uint64_t layer = 0;
  std::vector<std::uint64_t> blockers;  // board nets, ascending, no repeats
  Point point;                          // the island's first point, (0, 0) when it has none
  bool operator==(const OpenConnection&) const = default;
};

struct NetState {
  std::optional<std::uint64_t> root;
  std::vector<Route> routes;
  std::vector<OpenConnection> open;
  std::vector<Wire> wires;
  std::uint32_t next_id = 0;
  bool operator==(const NetState&) const = default;
};

// A pad's escape: a stub out of the part's body to a grid node, and optionally a lead
// from the pad to a via.
struct EscapeStub {
  Point start;
  Point end;  // a grid node, the pad's terminal for the router
  std::uint64_t layer = 0;
  Coord width = 0;
  std::uint64_t cell = 0;  // of the end, over all layers
  bool operator==(const EscapeStub&) const = default;
};
struct EscapeLead {
  Point via;
  Coord via_diameter = 0;
  Coord via_drill = 0;
  Point from;
  Point to;
  std::uint64_t layer = 0;
  Coord width = 0;
  std::uint32_t cell = 0;  // the via's position index: row·columns + column
  bool operator==(const EscapeLead&) const = default;
};
struct PadEscape {
  std::optional<EscapeLead> lead;
  EscapeStub stub;
  bool operator==(const PadEscape&) const = default;
};
using PadEscapes = std::map<std::size_t, PadEscape>;

// ---- routes from search paths ----

// One step of a search path: the cell and whether the step into it necked down.
struct PathStep {
  std::uint32_t cell = 0;
  bool necked = false;
  bool operator==(const PathStep&) const = default;
};

// Straight runs of one layer and width become single wires, layer changes vias at the
// second cell; every step's cell is kept in order.
Route route_from_path(const Grid& grid, const NetJob& job, std::uint32_t id, std::uint64_t island,
                      Attach attach, std::span<const PathStep> steps);

// ---- track direction marks ----

// Cell → the directions (bit d, counter-clockwise from +x in 45° steps) in which the net's
// existing track leaves it. Marks are only ever added.
using TrackMarks = std::unordered_map<std::uint32_t, std::uint8_t>;

// Every cell of a horizontal, vertical or 45° run: the forward bit before the last cell,
// the backward bit after the first; any other run marks nothing.
void mark_track_run(const Grid& grid, const Wire& wire, TrackMarks& marks);
// The whole run when `stub_line` is on and the ends lie on one grid line; otherwise only
// the end at b, with the octant back towards a.
void mark_track_segment(const Grid& grid, const Wire& wire, TrackMarks& marks, bool stub_line);
void mark_track_segment(const Grid& grid, const Wire& wire, TrackMarks& marks);

// ---- copper of a route ----

// The wires in order (a dot where a equals b), then each via as a dot on every layer
// 0 … layers − 1.
std::vector<LayerStroke> route_strokes(const Route& route, std::uint64_t layers);
// The cells a route's copper covers: each wire's centre line within half its width on its
// layer, each via's nearest node on every layer; ascending, no repeats.
std::vector<std::uint32_t> route_cells(const Grid& grid, std::span<const Wire> wires,
                                       std::span<const RouteVia> vias);

// ---- predicates and folds ----

// Whether the part of any listed pad has a heat-sink pad.
bool pair_part_has_heatsink_pad(const BuiltBoard& board, std::span<const std::size_t> pads);
// The first entry whose cell's grid point v − p satisfies d·v ≥ 0.5·|v|.
std::optional<std::pair<std::uint32_t, std::uint32_t>> first_cell_in_cone(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> cells, const Grid& grid, double px,
    double py, double dx, double dy);
// The box grown over the points, then over the final point.
Rect path_bounds(Rect box, std::span<const Point> points, std::optional<Point> last);

// The grid coordinate of a length along one axis: round half away from zero, saturating,
// NaN as 0.
std::int64_t grid_coordinate(Coord value, Coord origin, Coord pitch);

}  // namespace kv_route
