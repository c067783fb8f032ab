#include "kv-route/world.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "kv-board/artwork.hpp"
#include "kv-geom/arc.hpp"
#include "kv-geom/units.hpp"

namespace kv_route {

namespace {

using kv_board::BoardPad;
using kv_board::BoardPart;
using kv_board::CopperCode;
using kv_geom::I128;

constexpr double DEG = 0.017453292519943295;
constexpr Coord ROOM_INSET = 50'000;
constexpr double ROOM_PITCH = 600'000.0;
constexpr double AXIS_PITCH = 700'000.0;
constexpr Coord PASTE_KEEP = 160'000;

std::int16_t owner_of(std::optional<std::size_t> net) {
  return net ? static_cast<std::int16_t>(*net) : std::int16_t{-1};
}

Coord extra_of(const std::vector<Coord>& extra, std::optional<std::size_t> net) {
  return net && *net < extra.size() ? extra[*net] : 0;
}

// A part's frame: θ is the rotation, negated for a part on the bottom.
struct PartFrame {
  double px = 0, py = 0, c = 1, s = 0;
  explicit PartFrame(const BoardPart& part) {
    const double theta = part.bottom ? -part.rotation : part.rotation;
    c = std::cos(theta * DEG);
    s = std::sin(theta * DEG);
    px = static_cast<double>(part.position.x);
    py = static_cast<double>(part.position.y);
  }
  std::pair<double, double> local(double x, double y) const {
    const double dx = x - px, dy = y - py;
    return {dx * c + dy * s, dy * c - dx * s};
  }
  Point board(double lx, double ly, const BoardPart& part) const {
    return {kv_geom::sat_add(part.position.x, kv_geom::round_to_coord(lx * c - ly * s)),
            kv_geom::sat_add(part.position.y, kv_geom::round_to_coord(lx * s + ly * c))};
  }
};

std::uint16_t ceil_code(double v) {
  const double k = std::ceil(v);
  if (!(k > 0.0)) return 0;
  return k >= MAX_CODE ? MAX_CODE : static_cast<std::uint16_t>(k);
}

struct PartRoom {
  std::vector<CopperCode> layers;
  Polygon polygon;
  std::int16_t net = -1;
};

std::optional<PartRoom> part_room(const BuiltBoard& board, std::size_t p) {
  const BoardPart& part = board.parts[p];
  if (!part.placed || !(part_pad_pitch(board, p) < ROOM_PITCH)) return std::nullopt;
  const PartFrame frame(part);
  double big_x = std::numeric_limits<double>::infinity();
  double big_y = big_x;
  PartRoom room;
  for (std::size_t i = part.pads.begin; i < part.pads.end; ++i) {
    const BoardPad& pad = board.pads[i];
    if (pad.layers.empty() || pad.hole) continue;
    if (pad.function.kind == kv_board::PadFunction::Kind::HeatsinkPad) {
      room.net = owner_of(pad.net);
      continue;
    }
    if (pad.number.empty()) continue;
    room.layers.insert(room.layers.end(), pad.layers.begin(), pad.layers.end());
    const auto [lx, ly] =
        frame.local(static_cast<double>(pad.position.x), static_cast<double>(pad.position.y));
    const Rect b = pad.bounds();
    const Point corners[4] = {
        {b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}};
    const bool x_side = std::abs(ly) < std::abs(lx);
    for (const Point& q : corners) {
      const auto [cx, cy] = frame.local(static_cast<double>(q.x), static_cast<double>(q.y));
      if (x_side) {
        big_x = std::min(big_x, std::abs(cx));
      } else {
        big_y = std::min(big_y, std::abs(cy));
      }
    }
  }
  const double w = big_x - static_cast<double>(ROOM_INSET);
  const double h = big_y - static_cast<double>(ROOM_INSET);
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0.0) || !(h > 0.0)) return std::nullopt;
  std::sort(room.layers.begin(), room.layers.end());
  room.layers.erase(std::unique(room.layers.begin(), room.layers.end()), room.layers.end());
  room.polygon.outer.points = {frame.board(-w, -h, part), frame.board(w, -h, part),
                               frame.board(w, h, part), frame.board(-w, h, part)};
  return room;
}

Stroke edge_stroke(Point a, Point b) {
  return a == b ? Stroke::dot(a, 0) : Stroke::segment(a, b, 0);
}

template <class F>
void for_each_ring_edge(const kv_geom::PolygonSet& set, F&& each) {
  for (const auto& poly : set.polygons)
    for (const auto& ring : poly.rings()) {
      const auto& pts = ring.get().points;
      for (std::size_t i = 0; i < pts.size(); ++i) each(pts[i], pts[(i + 1) % pts.size()]);
    }
}

struct LayerInputs {
  const BuiltBoard& board;
  std::span<const CopperCode> layers;
  const std::vector<Coord>& extra;
  const Grid& grid;
  double reach;
  const std::vector<PartRoom>& rooms;
  const WorldRules& rules;
};

void stamp_world_layer(const LayerInputs& in, std::uint64_t k, std::span<ObstaclePair> block) {
  const CopperCode h = in.layers[k];
  const Grid& g = in.grid;
  const BuiltBoard& board = in.board;
  const double clearance = static_cast<double>(in.rules.clearance);
  auto update = [&](std::int16_t owner) {
    return [&block, owner](std::uint64_t plane, std::uint16_t code) {
      owner_update(block[plane], code, owner);
    };
  };
  // Copper of the layer at its net's extra clearance.
  for (const auto& item : board.copper) {
    if (item.layer != h) continue;
    stamp_shape(g, item.stroke, static_cast<double>(extra_of(in.extra, item.net)), in.reach,
                update(owner_of(item.net)));
  }
  // The rooms between the pad rows of fine-pitch parts.
  for (const auto& room : in.rooms) {
    if (!std::binary_search(room.layers.begin(), room.layers.end(), h)) continue;
    stamp_shape(g, Stroke::polygon(room.polygon, 0), 0.0, in.reach, update(room.net));
  }
  // Holes on every layer, at their own drill clearance.
  const bool inner = h == kv_board::IN1_CU || h == kv_board::IN2_CU;
  for (const auto& hole : board.holes) {
    const bool pth = hole.kind == 1;
    Coord k_rule = pth ? in.rules.pth_drill_clearance : in.rules.drill_clearance;
    if (inner) k_rule = pth ? in.rules.inner_pth_drill_clearance : in.rules.inner_drill_clearance;
    const std::int16_t owner = hole.plated && hole.net ? owner_of(hole.net) : std::int16_t{-1};
    stamp_shape(g, hole_stroke(hole), static_cast<double>(k_rule) - clearance, in.reach,
                update(owner));
  }
  // Track keep-outs: their edge is the limit, not the clearance beyond it.
  for (const auto& keepout : board.keepouts) {
    if (!keepout.no_tracks ||
        std::find(keepout.layers.begin(), keepout.layers.end(), h) == keepout.layers.end())
      continue;
    for (const auto& poly : keepout.shape.polygons.polygons)
      stamp_shape(g, Stroke::polygon(poly, 0), -clearance, in.reach, update(-1));
  }
  // Outside the board: even crossing parity at the cell centre, a crossing exactly at the
  // centre counting as passed.
  std::vector<double> xs;
  for (std::uint64_t r = 0; r < g.rows; ++r) {
    const double y = g.y_of(r);
    xs.clear();
    for_each_ring_edge(board.area, [&](Point a, Point b) {
      const double x1 = static_cast<double>(a.x), y1 = static_cast<double>(a.y);
      const double x2 = static_cast<double>(b.x), y2 = static_cast<double>(b.y);
      if ((y < y1) != (y < y2)) xs.push_back((x2 - x1) * (y - y1) / (y2 - y1) + x1);
    });
    std::sort(xs.begin(), xs.end(), [](double u, double v) { return std::strong_order(u, v) < 0; });
    std::size_t passed = 0;
    for (std::uint64_t c = 0; c < g.columns; ++c) {
      const double x = g.x_of(c);
      while (passed < xs.size() && xs[passed] <= x) ++passed;
      if (passed % 2 == 0) owner_update(block[r * g.columns + c], 0, -1);
    }
  }
  // The board edge at the edge clearance.
  const double edge = static_cast<double>(in.rules.edge_clearance) - clearance;
  for_each_ring_edge(board.area, [&](Point a, Point b) {
    stamp_shape(g, edge_stroke(a, b), edge, in.reach, update(-1));
  });
}

// Runs the layer routine once per layer block on the data-parallel pool; each item owns
// its block, so the result never depends on the thread count.
void for_each_layer_block(std::vector<ObstaclePair>& pairs, std::uint64_t block_size,
                          const LayerInputs& in) {
  const std::uint64_t blocks = block_size == 0 ? 0 : (pairs.size() + block_size - 1) / block_size;
  tbb::parallel_for(std::uint64_t{0}, blocks, [&](std::uint64_t k) {
    const std::uint64_t begin = k * block_size;
    const std::uint64_t end = std::min<std::uint64_t>(begin + block_size, pairs.size());
    stamp_world_layer(in, k, std::span<ObstaclePair>(pairs.data() + begin, end - begin));
  });
}

// [first, last] along an axis, the whole axis when the range comes out empty.
std::pair<std::uint64_t, std::uint64_t> axis_range(Coord lo, Coord hi, Coord origin, Coord pitch,
                                                   std::uint64_t count) {
  const auto r =
      index_range(static_cast<double>(lo), static_cast<double>(hi), origin, pitch, count);
  if (!r) return {0, count == 0 ? 0 : count - 1};
  return *r;
}

Rect block_rect(const IsolationBlock& b, const Grid& g) {
  auto at = [&](std::uint64_t i, Coord origin) {
    return kv_geom::clamp_to_coord(I128{static_cast<std::int64_t>(i)} * g.pitch + origin);
  };
  return Rect::from_corners(
      {at(b.column, g.origin_x), at(b.row, g.origin_y)},
      {at(b.column + b.width - 1, g.origin_x), at(b.row + b.height - 1, g.origin_y)});
}

bool block_touches(const IsolationBlock& b, const Grid& g, const Stroke& stroke, std::size_t net) {
  if (net >= b.sides.size() || b.sides[net] == 0) return false;
  return kv_geom::boxes_meet(stroke.bounds().inflate(b.reach), block_rect(b, g));
}

std::optional<IsolationBlock> isolation_block(const BuiltBoard& board, std::size_t barrier,
                                              std::span<const CopperCode> layers, const Grid& g,
                                              Coord half_width) {
  const auto& bar = board.barriers[barrier];
  IsolationBlock b;
  b.sides.assign(board.nets.size(), 0);
  for (std::size_t n : bar.field)
    if (n < b.sides.size()) b.sides[n] = 1;
  for (std::size_t n : bar.logic)
    if (n < b.sides.size()) b.sides[n] = 2;
  std::optional<Rect> box;
  for (const auto& item : board.copper)
    if (item.net && *item.net < b.sides.size() && b.sides[*item.net] == 1)
      box = box ? Rect::union_(*box, item.stroke.bounds()) : item.stroke.bounds();
  if (!box) return std::nullopt;
  const Rect core = box->inflate(3'000'000);
  const auto cc = axis_range(core.min_x, core.max_x, g.origin_x, g.pitch, g.columns);
  const auto cr = axis_range(core.min_y, core.max_y, g.origin_y, g.pitch, g.rows);
  b.core_columns = {cc.first, cc.second};
  b.core_rows = {cr.first, cr.second};
  b.distance = bar.gap;
  b.reach = kv_geom::sat_add(kv_geom::sat_add(bar.gap, half_width), 5'000);
  const Rect window = core.inflate(b.reach);
  const auto wc = axis_range(window.min_x, window.max_x, g.origin_x, g.pitch, g.columns);
  const auto wr = axis_range(window.min_y, window.max_y, g.origin_y, g.pitch, g.rows);
  b.column = wc.first;
  b.row = wr.first;
  b.width = wc.second - wc.first + 1;
  b.height = wr.second - wr.first + 1;
  const std::uint64_t size = b.width * b.height * g.layers;
  for (int s = 0; s < 2; ++s) {
    b.distance_planes[s].assign(size, NO_CODE);
    b.count_planes[s].assign(size, 0);
  }
  for (const auto& item : board.copper) {
    if (!item.net) continue;
    const auto at = std::find(layers.begin(), layers.end(), item.layer);
    if (at == layers.end()) continue;
    stamp_block(b, g, static_cast<std::uint64_t>(at - layers.begin()), item.stroke, *item.net);
  }
  return b;
}

}  // namespace

WorldRules WorldRules::of(const kv_board::BoardRules& r) {
  WorldRules w;
  w.clearance = r.clearance;
  w.track_width = r.track_width;
  w.edge_clearance = r.edge_clearance;
  w.drill_clearance = r.hole_clearance;
  w.pth_drill_clearance = r.pth_hole_clearance;
  w.inner_drill_clearance = r.inner_hole_clearance.value_or(r.hole_clearance);
  w.inner_pth_drill_clearance = r.inner_pth_clearance.value_or(r.pth_hole_clearance);
  w.via_to_via = r.via_to_via;
  w.drill_to_drill = r.hole_to_hole;
  return w;
}

void owner_update(ObstaclePair& cell, std::uint16_t k, std::int16_t n) {
  if (cell.net == n) {
    cell.code = std::min(cell.code, k);
  } else if (cell.second_net == n) {
    if (k < cell.second_code) {
      cell.second_code = k;
      if (k < cell.code) {
        std::swap(cell.code, cell.second_code);
        std::swap(cell.net, cell.second_net);
      }
    }
  } else if (k < cell.code) {
    cell.second_code = cell.code;
    cell.second_net = cell.net;
    cell.code = k;
    cell.net = n;
  } else if (k < cell.second_code) {
    cell.second_code = k;
    cell.second_net = n;
  }
}

Stroke hole_stroke(const kv_board::BoardHole& hole) {
  if (hole.shape == kv_board::BoardHole::Shape::Slot)
    return hole.start == hole.end ? Stroke::dot(hole.start, hole.diameter)
                                  : Stroke::segment(hole.start, hole.end, hole.diameter);
  return Stroke::dot(hole.centre, hole.diameter);
}

std::vector<Coord> net_extra_clearances(const BuiltBoard& board, Coord clearance, std::size_t first,
                                        std::size_t end) {
  std::vector<Coord> out;
  if (end <= first) return out;
  out.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) {
    const auto& cls = board.classes[board.nets[i].net_class];
    Coord extra = 0;
    if (cls.clearance) {
      const Coord d = kv_geom::sat_sub(*cls.clearance, clearance);
      if (d > 0) extra = d;
    }
    out.push_back(extra);
  }
  return out;
}

std::vector<Coord> net_extra_clearances(const BuiltBoard& board, Coord clearance) {
  return net_extra_clearances(board, clearance, 0, board.nets.size());
}

std::vector<Stroke> paste_strokes(const BuiltBoard& board, kv_board::IndexRange pads) {
  std::vector<Stroke> out;
  for (std::size_t i = pads.begin; i < pads.end; ++i) {
    const BoardPad& pad = board.pads[i];
    if (pad.paste.empty()) continue;
    if (auto s = pad.paste_stroke()) out.push_back(std::move(*s));
  }
  return out;
}

std::vector<std::size_t> numbered_surface_pads(const BuiltBoard& board, kv_board::IndexRange pads) {
  std::vector<std::size_t> out;
  for (std::size_t i = pads.begin; i < pads.end; ++i) {
    const BoardPad& pad = board.pads[i];
    if (!pad.number.empty() && !pad.layers.empty() && !pad.hole) out.push_back(i);
  }
  return out;
}

double part_pad_pitch(const BuiltBoard& board, std::size_t part) {
  const auto pads = numbered_surface_pads(board, board.parts[part].pads);
  double best = std::numeric_limits<double>::infinity();
  if (pads.size() <= 5) return best;
  std::optional<I128> least;
  for (std::size_t i = 0; i < pads.size(); ++i) {
    const BoardPad& a = board.pads[pads[i]];
    for (std::size_t j = i + 1; j < pads.size(); ++j) {
      const BoardPad& b = board.pads[pads[j]];
      if (a.number == b.number) continue;
      const I128 dx = kv_geom::sat_sub(a.position.x, b.position.x);
      const I128 dy = kv_geom::sat_sub(a.position.y, b.position.y);
      const I128 d2 = dx * dx + dy * dy;
      if (!least || d2 < *least) least = d2;
    }
  }
  if (least) best = std::sqrt(static_cast<double>(*least));
  return best;
}

bool dot_clear_of_strokes(std::span<const Stroke> strokes, Point at, Coord diameter) {
  const Stroke dot = Stroke::dot(at, diameter);
  for (const Stroke& s : strokes)
    if (Stroke::gap_cmp(dot, s, PASTE_KEEP) == std::strong_ordering::less) return false;
  return true;
}

std::vector<Stroke> arc_piece_strokes(std::span<const Segment> pieces, Coord width) {
  std::vector<Stroke> out;
  out.reserve(pieces.size());
  for (const Segment& s : pieces) out.push_back(edge_stroke(s.a, s.b)), out.back().width = width;
  return out;
}

std::vector<Point> via_grid_points(Point centre, std::int64_t columns, std::int64_t rows) {
  std::vector<Point> out;
  if (columns <= 0 || rows <= 0) return out;
  for (std::int64_t j = 0; j < rows; ++j)
    for (std::int64_t i = 0; i < columns; ++i)
      out.push_back({centre.x + ((2 * i + 1 - columns) * 1'200'000) / 2,
                     centre.y + ((2 * j - rows) * 1'200'000 + 1'200'000) / 2});
  return out;
}

std::vector<WorldCell> pack_grid_cells(std::vector<ObstaclePair> pairs,
                                       std::vector<std::uint8_t> escape_axes,
                                       std::vector<std::int16_t> spokes) {
  const std::size_t n = std::min({pairs.size(), escape_axes.size(), spokes.size()});
  std::vector<WorldCell> cells(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ObstaclePair& p = pairs[i];
    cells[i] = {p.code, p.net, p.second_code, p.second_net, spokes[i], -1, escape_axes[i]};
  }
  return cells;
}

WorldMarks mark_world(const BuiltBoard& board, const WorldSettings& settings,
                      const WorldRules& rules, std::span<const CopperCode> layers, const Grid& g) {
  using Kind = kv_board::PadFunction::Kind;
  WorldMarks out;
  const std::uint64_t plane = g.plane_size();
  out.via_marks.assign(plane, 0);
  out.escape_axes.assign(plane * g.layers, 0);
  out.spokes.assign(plane * g.layers, -1);
  auto& marks = out.via_marks;
  auto placed = [&](std::size_t part) {
    return part < board.parts.size() && board.parts[part].placed;
  };
  std::vector<double> pitches(board.parts.size());
  for (std::size_t p = 0; p < board.parts.size(); ++p)
    pitches[p] =
        board.parts[p].placed ? part_pad_pitch(board, p) : std::numeric_limits<double>::infinity();
  auto raise_below = [&](std::uint16_t limit, std::uint8_t mark) {
    return [&marks, limit, mark](std::uint64_t i, std::uint16_t code) {
      if (code < limit) marks[i] = std::max(marks[i], mark);
    };
  };
  // Part areas: vias under a part cost extra, under a fine-pitch part they are refused.
  for (std::size_t p = 0; p < board.parts.size(); ++p) {
    const BoardPart& part = board.parts[p];
    if (!part.placed || part.courtyard.size() < 3) continue;
    const std::uint8_t m = pitches[p] < ROOM_PITCH ? 2 : 1;
    Polygon poly;
    poly.outer.points = part.courtyard;
    stamp_shape(g, Stroke::polygon(std::move(poly), 0), 0.0, 1.0, raise_below(1, m));
  }
  // Exposed pads: a via may go (at a price) where its drill keeps clear of the paste.
  const double via_half = static_cast<double>(settings.via_diameter) / 2.0;
  for (const BoardPad& pad : board.pads) {
    if (pad.function.kind != Kind::HeatsinkPad || !placed(pad.part)) continue;
    const auto strokes = paste_strokes(board, board.parts[pad.part].pads);
    stamp_shape(g, pad.stroke, -via_half, 1.0, [&](std::uint64_t i, std::uint16_t) {
      if (marks[i] != 2) return;
      const std::uint64_t r = i / g.columns, c = i % g.columns;
      const Point at{kv_geom::round_to_coord(g.x_of(c)), kv_geom::round_to_coord(g.y_of(r))};
      if (dot_clear_of_strokes(strokes, at, settings.via_drill)) marks[i] = 1;
    });
  }
  // Surface pads (pads with holes are marked through their holes).
  {
    const std::uint16_t limit = ceil_code((static_cast<double>(settings.via_diameter / 2) +
                                           static_cast<double>(rules.clearance) + 2.0) /
                                          50.0);
    for (const BoardPad& pad : board.pads) {
      if (pad.hole || pad.layers.empty() || pad.function.kind == Kind::HeatsinkPad ||
          !placed(pad.part))
        continue;
      stamp_shape(g, pad.stroke, 0.0, limit * 50.0, raise_below(limit, 2));
    }
  }
  // Holes: vias keep the hole-to-hole rule from pad holes, via-to-via from via holes.
  for (const auto& hole : board.holes) {
    const Coord d = hole.kind == 0 ? rules.via_to_via : rules.drill_to_drill;
    const std::uint16_t limit = ceil_code(
        (2.0 + static_cast<double>(d) + static_cast<double>(settings.via_drill / 2)) / 50.0);
    stamp_shape(g, hole_stroke(hole), 0.0, limit * 50.0, raise_below(limit, 2));
  }
  // No-via keep-outs, on whatever layers.
  {
    const double vd = static_cast<double>(settings.via_diameter);
    const std::uint16_t limit = ceil_code((vd * 0.5 + 2.0) / 50.0);
    for (const auto& keepout : board.keepouts) {
      if (!keepout.no_vias) continue;
      for (const auto& poly : keepout.shape.polygons.polygons)
        stamp_shape(g, Stroke::polygon(poly, 0), 0.0, vd * 0.5 + 100.0, raise_below(limit, 2));
    }
  }
  // Legends. No board graphic links to a part keep-out, so a legend is only ever small
  // or near its part's pin-1 mark.
  {
    const double pv = static_cast<double>(settings.via_drill / 2);
    const double big_r = pv + 150'000.0;
    for (const auto& gr : board.drawings) {
      if (gr.owner.kind != kv_board::ArtOwner::Kind::Part || gr.layer.kind != 1 ||
          !placed(gr.owner.index))
        continue;
      const BoardPart& part = board.parts[gr.owner.index];
      std::vector<Stroke> shapes;
      if (const auto* set = std::get_if<kv_geom::PolygonSet>(&gr.shape)) {
        for (const auto& poly : set->polygons) shapes.push_back(Stroke::polygon(poly, 0));
      } else if (const auto* arc = std::get_if<kv_geom::CircularArc>(&gr.shape)) {
        const auto segments = kv_board::flatten_path_element({*arc}, 5'000);
        shapes = arc_piece_strokes(segments, gr.width);
      } else {
        const auto& line = std::get<kv_board::BoardGraphic::Line>(gr.shape);
        shapes.push_back(edge_stroke(line.a, line.b));
        shapes.back().width = gr.width;
      }
      const auto bounds = kv_board::graphic_bounds(gr);
      const bool small = bounds && std::max(bounds->width(), bounds->height()) <= 1'500'000;
      bool near = false;
      if (part.pin1 && bounds) {
        const Coord grow = kv_geom::sat_add(settings.via_drill, 300'000);
        const Rect around =
            Rect{part.pin1->x, part.pin1->y, part.pin1->x, part.pin1->y}.inflate(grow);
        near = kv_geom::boxes_meet(*bounds, around);
      }
      if (!small && !near) continue;
      const double r = big_r;
      const std::uint16_t limit = ceil_code(r / 50.0);
      for (const Stroke& s : shapes)
        stamp_shape(g, s, 0.0, r + 50.0, [&](std::uint64_t i, std::uint16_t code) {
          if (code >= limit) return;
          if (small) {
            marks[i] = 2;
            return;
          }
          const std::uint64_t row = i / g.columns, c = i % g.columns;
          const Point at{kv_geom::round_to_coord(g.x_of(c)), kv_geom::round_to_coord(g.y_of(row))};
          const I128 dx = kv_geom::sat_sub(at.x, part.pin1->x);
          const I128 dy = kv_geom::sat_sub(at.y, part.pin1->y);
          if (std::sqrt(static_cast<double>(dx * dx + dy * dy)) <= r + 300'000.0) marks[i] = 2;
        });
    }
  }
  // Escape axes of pads of parts below 0.7 mm pitch, on every layer.
  for (std::size_t p = 0; p < board.parts.size(); ++p) {
    const BoardPart& part = board.parts[p];
    if (!part.placed || !(pitches[p] < AXIS_PITCH)) continue;
    const PartFrame frame(part);
    for (std::size_t i = part.pads.begin; i < part.pads.end; ++i) {
      const BoardPad& pad = board.pads[i];
      if (pad.number.empty() || pad.hole) continue;
      const auto [lx, ly] =
          frame.local(static_cast<double>(pad.position.x), static_cast<double>(pad.position.y));
      const bool x_side = std::abs(ly) < std::abs(lx);
      const bool toward_y =
          x_side ? std::abs(frame.s) >= std::abs(frame.c) : std::abs(frame.c) >= std::abs(frame.s);
      const std::uint8_t axis = toward_y ? 1 : 2;
      stamp_shape(g, pad.stroke, 0.0, 1'200'000.0, [&](std::uint64_t cell, std::uint16_t) {
        for (std::uint64_t k = 0; k < g.layers; ++k) out.escape_axes[k * plane + cell] |= axis;
      });
    }
  }
  // Spokes: the cells a zone's thermal spokes need, per zone layer.
  for (const auto& zone : board.zones) {
    for (const CopperCode code : zone.layers) {
      const auto at = std::find(layers.begin(), layers.end(), code);
      if (at == layers.end()) continue;
      const std::uint64_t k = static_cast<std::uint64_t>(at - layers.begin());
      for (const BoardPad& pad : board.pads) {
        if (!pad.net || *pad.net != zone.net || !pad.on_layer(code) || !placed(pad.part)) continue;
        const auto connect = pad.zone_connect.value_or(zone.connect);
        if (connect != kv_model::ZoneConnect::thermal) continue;
        const Coord w = pad.thermal ? pad.thermal->spoke_width : zone.spoke_width;
        const Coord gap = pad.thermal ? pad.thermal->gap : zone.thermal_gap;
        const Coord m = zone.min_width;
        const double rho = static_cast<double>(std::max(zone.clearance, rules.clearance)) +
                           static_cast<double>(w / 2) + static_cast<double>(m / 2) + 125'000.0;
        const double lambda = static_cast<double>(gap) + static_cast<double>(std::max(w, m));
        const auto [hw, hh] = pad.shape.half_extents();
        const bool round = std::holds_alternative<kv_board::BoardPadShape::Circle>(pad.shape.shape);
        const double offset = round ? 45.0 : 0.0;
        for (int q = 0; q < 4; ++q) {
          const auto [ca, sa] = kv_geom::exact_cos_sin(pad.rotation + offset + 90.0 * q);
          const double r0 = static_cast<double>((q % 2 == 0 || round) ? hw : hh);
          const Point a{kv_geom::sat_add(pad.position.x, kv_geom::round_to_coord(r0 * ca)),
                        kv_geom::sat_add(pad.position.y, kv_geom::round_to_coord(r0 * sa))};
          const Point b{
              kv_geom::sat_add(pad.position.x, kv_geom::round_to_coord((r0 + lambda) * ca)),
              kv_geom::sat_add(pad.position.y, kv_geom::round_to_coord((r0 + lambda) * sa))};
          stamp_shape(g, edge_stroke(a, b), 0.0, rho, [&](std::uint64_t cell, std::uint16_t c) {
            if (c * 50.0 <= rho) out.spokes[k * plane + cell] = static_cast<std::int16_t>(zone.net);
          });
        }
      }
    }
  }
  return out;
}

void stamp_block(IsolationBlock& block, const Grid& grid, std::uint64_t layer, const Stroke& stroke,
                 std::size_t net) {
  if (!block_touches(block, grid, stroke, net)) return;
  auto& plane = block.distance_planes[block.sides[net] - 1].edit();
  visit_shape(grid, stroke, static_cast<double>(block.reach),
              [&](std::uint64_t c, std::uint64_t r, double e) {
                if (c - block.column >= block.width || r - block.row >= block.height) return;
                const double v = std::clamp(e / 1'000.0, 0.0, 65'535.0);
                auto& entry = plane[block.plane_index(c, r, layer)];
                entry = std::min(entry, static_cast<std::uint16_t>(v));
              });
}

void count_block(IsolationBlock& block, const Grid& grid, std::uint64_t layer, const Stroke& stroke,
                 std::size_t net, std::int32_t change) {
  if (!block_touches(block, grid, stroke, net)) return;
  auto& plane = block.count_planes[block.sides[net] - 1];
  const double reach = static_cast<double>(block.reach);
  visit_shape(grid, stroke, reach, [&](std::uint64_t c, std::uint64_t r, double e) {
    if (c - block.column >= block.width || r - block.row >= block.height || !(e < reach)) return;
    auto& entry = plane[block.plane_index(c, r, layer)];
    const std::int32_t sum = std::int32_t{entry} + change;
    entry = sum < 1 ? 0 : static_cast<std::uint16_t>(std::min(sum, 65'535));
  });
}

World build_route_world(const BuiltBoard& board, const WorldSettings& settings) {
  assert(board.nets.size() < 32'767 && "the routing pass refuses boards of 32,767 nets or more");
  World w;
  w.layers = board.copper_layers;
  const Rect box = board.area.bounds().value_or(Rect{0, 0, 0, 0});
  w.grid = Grid::covering(box, settings.pitch, w.layers.size());
  w.rules = WorldRules::of(board.recommended);
  w.extra_clearance = net_extra_clearances(board, w.rules.clearance);
  w.reach = settings.reach;
  const Grid& g = w.grid;
  std::vector<ObstaclePair> pairs(g.cell_count());
  std::vector<PartRoom> rooms;
  for (std::size_t p = 0; p < board.parts.size(); ++p)
    if (auto room = part_room(board, p)) rooms.push_back(std::move(*room));
  const LayerInputs in{board, w.layers, w.extra_clearance, g, static_cast<double>(settings.reach),
                       rooms, w.rules};
  for_each_layer_block(pairs, g.plane_size(), in);
  WorldMarks marks = mark_world(board, settings, w.rules, w.layers, g);
  for (std::size_t b = 0; b < board.barriers.size(); ++b)
    if (auto block = isolation_block(board, b, w.layers, g, settings.half_width))
      w.blocks.push_back(std::move(*block));
  w.cells =
      pack_grid_cells(std::move(pairs), std::move(marks.escape_axes), std::move(marks.spokes));
  w.via_marks = std::move(marks.via_marks);
  w.routes.assign(g.cell_count(), RouteCell{});
  w.lanes.assign(g.plane_size(), -1);
  return w;
}

// ---- updates ----

void World::add_route_wire(std::uint64_t layer, const Stroke& stroke, std::size_t net) {
  assert(net < extra_clearance.size());
  const std::uint64_t offset = layer * grid.plane_size();
  const auto owner = static_cast<std::int16_t>(net);
  stamp_shape(grid, stroke, static_cast<double>(extra_clearance[net]), static_cast<double>(reach),
              [&](std::uint64_t i, std::uint16_t code) {
                RouteCell& cell = routes[offset + i];
                if (code < cell.code) cell.code = code, cell.net = owner;
              });
  for (auto& block : blocks) count_block(block, grid, layer, stroke, net, +1);
}

void World::remove_route_wires(std::span<const LayerStroke> wires, std::size_t net,
                               const WireCollector& collect) {
  if (wires.empty()) return;
  assert(net < extra_clearance.size());
  const auto owner = static_cast<std::int16_t>(net);
  std::optional<Rect> dirty;
  std::vector<Rect> boxes;
  boxes.reserve(wires.size());
  for (const LayerStroke& wire : wires) {
    for (auto& block : blocks) count_block(block, grid, wire.layer, wire.stroke, net, -1);
    const std::uint64_t offset = wire.layer * grid.plane_size();
    stamp_shape(grid, wire.stroke, static_cast<double>(extra_clearance[net]),
                static_cast<double>(reach), [&](std::uint64_t i, std::uint16_t) {
                  RouteCell& cell = routes[offset + i];
                  if (cell.net == owner) cell.code = NO_CODE, cell.net = -1;
                });
    const Rect box = wire.stroke.bounds().inflate(
        kv_geom::sat_add(kv_geom::sat_add(reach, extra_clearance[net]), 100));
    dirty = dirty ? Rect::union_(*dirty, box) : box;
    boxes.push_back(box);
  }
  // The union of the boxes covers much of the board for a long route, but only a wire that
  // reaches one of the boxes themselves can cover a cleared cell; every other cell already
  // holds a code no greater than each wire's over it, so stamping such a wire again would
  // change nothing. The wires stamped keep their order, which settles ties.
  for (const NeighbourWire& n : collect(*dirty)) {
    assert(n.net < extra_clearance.size());
    const Rect near = n.stroke.bounds().inflate(
        kv_geom::sat_add(kv_geom::sat_add(reach, extra_clearance[n.net]), 100));
    if (std::none_of(boxes.begin(), boxes.end(),
                     [&](const Rect& b) { return kv_geom::boxes_meet(near, b); }))
      continue;
    const std::uint64_t offset = n.layer * grid.plane_size();
    const auto other = static_cast<std::int16_t>(n.net);
    stamp_shape(grid, n.stroke, static_cast<double>(extra_clearance[n.net]),
                static_cast<double>(reach), [&](std::uint64_t i, std::uint16_t code) {
                  RouteCell& cell = routes[offset + i];
                  if (code < cell.code) cell.code = code, cell.net = other;
                });
  }
}

void World::add_fixed_copper(std::uint64_t layer, const Stroke& stroke, std::size_t net) {
  assert(net < extra_clearance.size());
  const std::uint64_t offset = layer * grid.plane_size();
  const auto owner = static_cast<std::int16_t>(net);
  auto& plane = cells.edit();
  stamp_shape(grid, stroke, static_cast<double>(extra_clearance[net]), static_cast<double>(reach),
              [&](std::uint64_t i, std::uint16_t code) {
                WorldCell& cell = plane[offset + i];
                ObstaclePair p{cell.code, cell.net, cell.second_code, cell.second_net};
                owner_update(p, code, owner);
                cell.code = p.code, cell.net = p.net;
                cell.second_code = p.second_code, cell.second_net = p.second_net;
              });
  for (auto& block : blocks) stamp_block(block, grid, layer, stroke, net);
}

void World::add_lane(std::uint64_t layer, Point a, Point b, Coord cell_reach, Coord plane_reach,
                     std::int16_t lane) {
  const Stroke s = edge_stroke(a, b);
  const std::uint64_t offset = layer * grid.plane_size();
  const double r1 = static_cast<double>(cell_reach);
  const double r2 = static_cast<double>(plane_reach);
  auto& cell_plane = cells.edit();
  auto& lane_plane = lanes.edit();
  stamp_shape(grid, s, 0.0, r1, [&](std::uint64_t i, std::uint16_t code) {
    if (code * 50.0 < r1) cell_plane[offset + i].lane = lane;
  });
  stamp_shape(grid, s, 0.0, r2, [&](std::uint64_t i, std::uint16_t code) {
    if (!(code * 50.0 < r2)) return;
    std::int16_t& entry = lane_plane[i];
    if (entry == -1) {
      entry = lane;
    } else if (entry != lane) {
      entry = -2;
    }
  });
}

void World::forbid_vias_near(const Rect& rect, Coord distance) {
  const double g = static_cast<double>(distance) + 2.0;
  const auto cols =
      index_range(static_cast<double>(rect.min_x) - g, static_cast<double>(rect.max_x) + g,
                  grid.origin_x, grid.pitch, grid.columns);
  const auto rows =
      index_range(static_cast<double>(rect.min_y) - g, static_cast<double>(rect.max_y) + g,
                  grid.origin_y, grid.pitch, grid.rows);
  if (!cols || !rows) return;
  auto& marks = via_marks.edit();
  for (std::uint64_t r = rows->first; r <= rows->second; ++r) {
    const double y = grid.y_of(r);
    double dy = std::max(static_cast<double>(rect.min_y) - y, y - static_cast<double>(rect.max_y));
    if (dy < 1.0) dy = 0.0;
    for (std::uint64_t c = cols->first; c <= cols->second; ++c) {
      const double x = grid.x_of(c);
      double dx =
          std::max(static_cast<double>(rect.min_x) - x, x - static_cast<double>(rect.max_x));
      if (dx < 1.0) dx = 0.0;
      if (g > std::hypot(dx, dy)) marks[r * grid.columns + c] = 2;
    }
  }
}

std::size_t World::shared_bytes() const {
  std::size_t total = cells.bytes() + via_marks.bytes() + lanes.bytes();
  for (const IsolationBlock& b : blocks) total += b.distance_planes[0].bytes() + b.distance_planes[1].bytes();
  return total;
}

}  // namespace kv_route
