#include "kv-route/router.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "kv-geom/units.hpp"
#include "kv-route/switches.hpp"

namespace kv_route {

using kv_geom::I128;

namespace {

constexpr std::int64_t STEP_X[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::int64_t STEP_Y[8] = {0, 1, 1, 1, 0, -1, -1, -1};

int direction_of(std::int64_t sx, std::int64_t sy) {
  for (int d = 0; d < 8; ++d)
    if (STEP_X[d] == sx && STEP_Y[d] == sy) return d;
  return 0;
}

Point grid_point(const Grid& g, std::uint64_t column, std::uint64_t row) {
  return {g.origin_x + static_cast<Coord>(column) * g.pitch,
          g.origin_y + static_cast<Coord>(row) * g.pitch};
}

// The cell of (column, row) on a layer, or none outside the grid.
std::optional<std::uint32_t> cell_at(const Grid& g, std::int64_t column, std::int64_t row,
                                     std::uint64_t layer) {
  if (column < 0 || row < 0 || static_cast<std::uint64_t>(column) >= g.columns ||
      static_cast<std::uint64_t>(row) >= g.rows || layer >= g.layers)
    return std::nullopt;
  return static_cast<std::uint32_t>((layer * g.rows + static_cast<std::uint64_t>(row)) * g.columns +
                                    static_cast<std::uint64_t>(column));
}

}  // namespace

std::string attach_text(const Attach& attach) {
  switch (attach.kind) {
    case Attach::Kind::Island:
      return "Island(" + std::to_string(attach.island) + ")";
    case Attach::Kind::Route:
      return "Route(" + std::to_string(attach.route) + ")";
    case Attach::Kind::Pour:
      break;
  }
  return "Pour";
}

std::int64_t grid_coordinate(Coord value, Coord origin, Coord pitch) {
  const double v = std::round((static_cast<double>(value) - static_cast<double>(origin)) /
                              static_cast<double>(pitch));
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

Route route_from_path(const Grid& grid, const NetJob& job, std::uint32_t id, std::uint64_t island,
                      Attach attach, std::span<const PathStep> steps) {
  Route route;
  route.id = id;
  route.island = island;
  route.attach = attach;
  route.cells.reserve(steps.size());
  for (const auto& s : steps) route.cells.push_back(s.cell);
  const std::uint64_t plane = grid.plane_size();
  auto split = [&](std::uint32_t cell) {
    const std::uint64_t layer = cell / plane;
    const std::uint64_t in = cell % plane;
    return std::array<std::uint64_t, 3>{layer, in / grid.columns, in % grid.columns};
  };
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    const auto s = split(steps[i].cell);
    const auto t = split(steps[i + 1].cell);
    const Point tp = grid_point(grid, t[2], t[1]);
    if (s[0] != t[0]) {
      route.vias.push_back({tp, job.via_diameter, job.via_drill});
      continue;
    }
    const Point sp = grid_point(grid, s[2], s[1]);
    const Coord width = job.wide && steps[i + 1].necked ? job.base_width : job.width;
    if (!route.wires.empty()) {
      Wire& last = route.wires.back();
      if (last.layer == s[0] && last.width == width && last.b == sp) {
        const I128 ux = static_cast<I128>(last.b.x) - last.a.x;
        const I128 uy = static_cast<I128>(last.b.y) - last.a.y;
        const I128 vx = static_cast<I128>(tp.x) - sp.x;
        const I128 vy = static_cast<I128>(tp.y) - sp.y;
        if (ux * vy - uy * vx == 0 && ux * vx + uy * vy >= 1) {
          last.b = tp;
          continue;
        }
      }
    }
    route.wires.push_back({s[0], sp, tp, width});
  }
  return route;
}

void mark_track_run(const Grid& grid, const Wire& wire, TrackMarks& marks) {
  const std::int64_t ca = grid_coordinate(wire.a.x, grid.origin_x, grid.pitch);
  const std::int64_t ra = grid_coordinate(wire.a.y, grid.origin_y, grid.pitch);
  const std::int64_t cb = grid_coordinate(wire.b.x, grid.origin_x, grid.pitch);
  const std::int64_t rb = grid_coordinate(wire.b.y, grid.origin_y, grid.pitch);
  // Differences of saturated coordinates may overflow; such a run lies far off the grid.
  const I128 dx = static_cast<I128>(cb) - ca, dy = static_cast<I128>(rb) - ra;
  const I128 ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  const I128 n = std::max(ax, ay);
  if (n == 0) return;
  if (ax != 0 && ay != 0 && ax != ay) return;
  const std::int64_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
  const std::int64_t sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
  const int d = direction_of(sx, sy);
  // Only the stretch inside the grid can mark anything: clip i to it on each axis, so a
  // run whose end saturated far off the grid costs no more than its cells on the grid.
  I128 lo = 0, hi = n;
  auto clip = [&](I128 start, std::int64_t step, std::uint64_t count) {
    const I128 last = static_cast<I128>(count) - 1;
    if (step == 0) {
      if (start < 0 || start > last) hi = -1;
      return;
    }
    // start + i·step within [0, last]
    I128 a = step > 0 ? -start : start - last;
    I128 b = step > 0 ? last - start : start;
    lo = std::max(lo, a);
    hi = std::min(hi, b);
  };
  clip(ca, sx, grid.columns);
  clip(ra, sy, grid.rows);
  for (I128 i = lo; i <= hi; ++i) {
    const auto cell = cell_at(grid, static_cast<std::int64_t>(ca + i * sx),
                              static_cast<std::int64_t>(ra + i * sy), wire.layer);
    if (!cell) continue;
    std::uint8_t bits = 0;
    if (i < n) bits |= static_cast<std::uint8_t>(1u << d);
    if (i > 0) bits |= static_cast<std::uint8_t>(1u << (d ^ 4));
    marks[*cell] |= bits;
  }
}

void mark_track_segment(const Grid& grid, const Wire& wire, TrackMarks& marks, bool stub_line) {
  const std::int64_t ca = grid_coordinate(wire.a.x, grid.origin_x, grid.pitch);
  const std::int64_t ra = grid_coordinate(wire.a.y, grid.origin_y, grid.pitch);
  const std::int64_t cb = grid_coordinate(wire.b.x, grid.origin_x, grid.pitch);
  const std::int64_t rb = grid_coordinate(wire.b.y, grid.origin_y, grid.pitch);
  const I128 dx = static_cast<I128>(cb) - ca, dy = static_cast<I128>(rb) - ra;
  const bool on_line =
      (dx == 0 && dy != 0) || (dy == 0 && dx != 0) || (dx != 0 && (dx == dy || dx == -dy));
  if (stub_line && on_line) {
    mark_track_run(grid, wire, marks);
    return;
  }
  if (wire.a == wire.b) return;
  const double angle = std::atan2(static_cast<double>(wire.a.y) - static_cast<double>(wire.b.y),
                                  static_cast<double>(wire.a.x) - static_cast<double>(wire.b.x));
  const auto octant = static_cast<std::int64_t>(std::round(angle / (std::numbers::pi / 4.0)));
  const int d = static_cast<int>(octant & 7);
  if (const auto cell = cell_at(grid, cb, rb, wire.layer))
    marks[*cell] |= static_cast<std::uint8_t>(1u << d);
}

void mark_track_segment(const Grid& grid, const Wire& wire, TrackMarks& marks) {
  mark_track_segment(grid, wire, marks, route_tuning().stub_line);
}

std::vector<LayerStroke> route_strokes(const Route& route, std::uint64_t layers) {
  std::vector<LayerStroke> out;
  out.reserve(route.wires.size() + route.vias.size() * layers);
  for (const auto& w : route.wires) {
    LayerStroke& s = out.emplace_back();
    s.layer = w.layer;
    if (w.a == w.b)
      s.stroke = Stroke::dot(w.a, w.width);
    else
      s.stroke = Stroke::segment(w.a, w.b, w.width);
  }
  for (const auto& v : route.vias)
    for (std::uint64_t l = 0; l < layers; ++l) {
      LayerStroke& s = out.emplace_back();
      s.layer = l;
      s.stroke = Stroke::dot(v.at, v.diameter);
    }
  return out;
}

std::vector<std::uint32_t> route_cells(const Grid& grid, std::span<const Wire> wires,
                                       std::span<const RouteVia> vias) {
  std::vector<std::uint32_t> cells;
  const std::uint64_t plane = grid.plane_size();
  for (const auto& w : wires) {
    const Coord half = w.width / 2;
    const Stroke line = w.a == w.b ? Stroke::dot(w.a, 0) : Stroke::segment(w.a, w.b, 0);
    const std::uint64_t base = w.layer * plane;
    stamp_shape(grid, line, 0.0, static_cast<double>(half),
                [&](std::uint64_t at, std::uint16_t code) {
                  if (static_cast<Coord>(code) * 50 <= half)
                    cells.push_back(static_cast<std::uint32_t>(base + at));
                });
  }
  for (const auto& v : vias) {
    const std::int64_t c = grid_coordinate(v.at.x, grid.origin_x, grid.pitch);
    const std::int64_t r = grid_coordinate(v.at.y, grid.origin_y, grid.pitch);
    for (std::uint64_t l = 0; l < grid.layers; ++l)
      if (const auto cell = cell_at(grid, c, r, l)) cells.push_back(*cell);
  }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  return cells;
}

bool pair_part_has_heatsink_pad(const BuiltBoard& board, std::span<const std::size_t> pads) {
  for (const std::size_t p : pads) {
    assert(p < board.pads.size() && "pad indices of the escape map lie on the board");
    const std::size_t part = board.pads[p].part;
    assert(part < board.parts.size() && "every pad belongs to a part of the board");
    const auto range = board.parts[part].pads;
    for (std::size_t q = range.begin; q < range.end; ++q)
      if (board.pads[q].function.kind == kv_board::PadFunction::Kind::HeatsinkPad) return true;
  }
  return false;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> first_cell_in_cone(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> cells, const Grid& grid, double px,
    double py, double dx, double dy) {
  const std::uint64_t plane = grid.plane_size();
  for (const auto& entry : cells) {
    const std::uint64_t in = entry.first % plane;
    const double vx = grid.x_of(in % grid.columns) - px;
    const double vy = grid.y_of(in / grid.columns) - py;
    if (dx * vx + dy * vy >= 0.5 * std::hypot(vx, vy)) return entry;
  }
  return std::nullopt;
}

Rect path_bounds(Rect box, std::span<const Point> points, std::optional<Point> last) {
  for (const Point& p : points) box = box.include(p);
  if (last) box = box.include(*last);
  return box;
}

}  // namespace kv_route
