// Board outlines from Edge.Cuts: KiCad draws an edge as loose lines, arcs,
// circles, rectangles, polygons and curves in any order and direction, also
// inside footprints; they are chained into closed shapes here.
#include "kv-kicad/import/outline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "kv-kicad/order.hpp"
#include "kv-model/text.hpp"

namespace kv_kicad {

namespace {

constexpr double JOIN_MM = 0.01;
constexpr double BORDER_MM = 5;

bool near(KicadPoint a, KicadPoint b) {
  return std::abs(a.x - b.x) <= JOIN_MM && std::abs(a.y - b.y) <= JOIN_MM;
}

OutlineEdge line(KicadPoint a, KicadPoint b) {
  return {a, b, std::nullopt};
}

EdgeRing rect_ring(KicadPoint a, KicadPoint b) {
  return {{line(a, {b.x, a.y}), line({b.x, a.y}, b), line(b, {a.x, b.y}), line({a.x, b.y}, a)}};
}

EdgeRing polygon_ring(const std::vector<PtsItem>& items) {
  EdgeRing ring;
  std::optional<KicadPoint> prev;
  for (const PtsItem& item : items) {
    if (const auto* q = std::get_if<KicadPoint>(&item)) {
      if (prev) ring.edges.push_back(line(*prev, *q));
      prev = *q;
    } else {
      const auto& arc = std::get<KicadArcPoints>(item);
      if (prev && (std::abs(prev->x - arc.start.x) >= JOIN_MM ||
                   std::abs(prev->y - arc.start.y) >= JOIN_MM)) {
        ring.edges.push_back(line(*prev, arc.start));
      }
      ring.edges.push_back({arc.start, arc.end, arc.mid});
      prev = arc.end;
    }
  }
  if (!ring.edges.empty() && prev && !near(*prev, ring.edges.front().start)) {
    ring.edges.push_back(line(*prev, ring.edges.front().start));
  }
  return ring;
}

void sort_drawing(const KicadGraphic& graphic, std::vector<OutlineEdge>& pool,
                  std::vector<OutlineShape>& closed) {
  std::visit(
      [&](const auto& shape) {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, KicadLine>) {
          pool.push_back(line(shape.start, shape.end));
        } else if constexpr (std::is_same_v<T, KicadGraphicArc>) {
          pool.push_back({shape.start, shape.end, shape.mid});
        } else if constexpr (std::is_same_v<T, KicadCurve>) {
          const auto points = curve_points(shape.points);
          for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            pool.push_back(line(points[i], points[i + 1]));
          }
        } else if constexpr (std::is_same_v<T, KicadGraphicCircle>) {
          closed.push_back(EdgeCircle{shape.center, std::hypot(shape.end.x - shape.center.x,
                                                               shape.end.y - shape.center.y)});
        } else if constexpr (std::is_same_v<T, KicadRect>) {
          closed.push_back(rect_ring(shape.start, shape.end));
        } else {
          EdgeRing ring = polygon_ring(shape.items);
          if (ring.edges.size() >= 2) closed.push_back(std::move(ring));
        }
      },
      graphic.shape);
}

void reverse_edge(OutlineEdge& edge) {
  std::swap(edge.start, edge.end);
}

// Chains of the pool's edges, each closed; open ones closed straight and
// counted.
std::size_t chain_pool(std::vector<OutlineEdge> pool, std::vector<OutlineShape>& closed) {
  std::size_t open = 0;
  while (!pool.empty()) {
    std::vector<OutlineEdge> chain{pool.back()};
    pool.pop_back();
    const KicadPoint s = chain.front().start;
    for (;;) {
      const KicadPoint e = chain.back().end;
      if (chain.size() >= 2 && near(e, s)) break;
      std::size_t found = pool.size();
      bool by_end = false;
      for (std::size_t i = 0; i < pool.size(); ++i) {
        if (near(pool[i].start, e)) {
          found = i;
          break;
        }
        if (near(pool[i].end, e)) {
          found = i, by_end = true;
          break;
        }
      }
      if (found == pool.size()) break;
      OutlineEdge next = pool[found];
      pool[found] = pool.back();
      pool.pop_back();
      if (by_end) reverse_edge(next);
      chain.push_back(next);
    }
    const KicadPoint e = chain.back().end;
    if (near(e, s)) {
      if (chain.size() >= 2) closed.push_back(EdgeRing{std::move(chain)});
    } else {
      ++open;
      chain.push_back(line(e, s));
      closed.push_back(EdgeRing{std::move(chain)});
    }
  }
  return open;
}

std::optional<EdgeRing> fallback_rectangle(const KicadBoard& board) {
  bool any = false;
  KicadPoint lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  KicadPoint hi{-lo.x, -lo.y};
  auto cover = [&](KicadPoint p) {
    any = true;
    lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y);
    hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y);
  };
  for (const KicadFootprint& fp : board.footprints) {
    if (fp.position) cover({fp.position->x, fp.position->y});
    for (const KicadPad& pad : fp.pads) {
      cover(footprint_to_board({pad.position.x, pad.position.y}, fp.position));
    }
  }
  for (const KicadSegment& s : board.segments) cover(s.start), cover(s.end);
  for (const KicadVia& v : board.vias) cover(v.at);
  if (!any) return std::nullopt;
  return rect_ring({lo.x - BORDER_MM, lo.y - BORDER_MM}, {hi.x + BORDER_MM, hi.y + BORDER_MM});
}

std::string plural(std::size_t n) {
  return n == 1 ? "" : "s";
}

std::string no_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

std::vector<kv_model::PolygonPoint> shape_entries(const OutlineShape& shape, KicadPoint origin) {
  std::vector<kv_model::PolygonPoint> entries;
  if (const auto* circle = std::get_if<EdgeCircle>(&shape)) {
    entries.push_back(kv_model::Arc{design_xy(circle->center, origin),
                                    kv_model::expr_number(round_nm(circle->radius)),
                                    kv_model::expr_number(0), kv_model::expr_number(360)});
    return entries;
  }
  for (const OutlineEdge& edge : std::get<EdgeRing>(shape).edges) {
    if (edge.mid) {
      if (auto arc = arc_from_kicad_points(design_point(edge.start, origin),
                                           design_point(*edge.mid, origin),
                                           design_point(edge.end, origin))) {
        entries.push_back(kv_model::Arc{
            {kv_model::expr_number(arc->center.x), kv_model::expr_number(arc->center.y)},
            kv_model::expr_number(arc->radius),
            kv_model::expr_number(arc->from),
            kv_model::expr_number(arc->to)});
        continue;
      }
    }
    entries.push_back(design_xy(edge.end, origin));
  }
  return entries;
}

bool inside(KicadPoint q, const std::vector<KicadPoint>& ring) {
  bool in = false;
  for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
    const KicadPoint& a = ring[i];
    const KicadPoint& b = ring[(i + 1) % n];
    if ((q.y < a.y) != (q.y < b.y) && q.x < a.x + (b.x - a.x) * (q.y - a.y) / (b.y - a.y)) {
      in = !in;
    }
  }
  return in;
}

KicadPoint first_point(const OutlineShape& shape) {
  if (const auto* circle = std::get_if<EdgeCircle>(&shape)) {
    return {circle->center.x + circle->radius, circle->center.y};
  }
  return std::get<EdgeRing>(shape).edges.front().start;
}

}  // namespace

std::vector<OutlineShape> collect_outline_shapes(const KicadBoard& board,
                                                 std::vector<KicadNote>& notes) {
  std::vector<OutlineEdge> pool;
  std::vector<OutlineShape> closed;
  for (const KicadDrawing& drawing : board.drawings) {
    const auto* graphic = std::get_if<KicadGraphic>(&drawing);
    if (graphic && graphic->layer == "Edge.Cuts") sort_drawing(*graphic, pool, closed);
  }
  for (const KicadFootprint& fp : board.footprints) {
    for (const KicadFootprintItem& item : fp.items) {
      const auto* graphic = std::get_if<KicadGraphic>(&item);
      if (graphic && graphic->layer == "Edge.Cuts") {
        sort_drawing(*place_footprint_graphic(item, fp.position), pool, closed);
      }
    }
  }
  const std::size_t open = chain_pool(std::move(pool), closed);
  if (open > 0) {
    push_unique_note(notes, NOTE_INFO,
                     std::to_string(open) + " outline" + plural(open) +
                         " on Edge.Cuts didn't close and " + (open == 1 ? "was" : "were") +
                         " closed with a straight edge");
  }
  if (closed.empty()) {
    if (auto ring = fallback_rectangle(board)) {
      push_unique_note(notes, NOTE_INFO,
                       "the board has no outline on Edge.Cuts; it was given a rectangle " +
                           kv_model::plain_decimal(BORDER_MM) + " mm around its parts and tracks");
      closed.push_back(std::move(*ring));
    }
  }
  return closed;
}

std::expected<BoardOutline, std::string> make_board_outline(std::vector<OutlineShape> shapes,
                                                            std::vector<KicadNote>& notes) {
  std::vector<std::pair<double, std::size_t>> areas;
  for (std::size_t i = 0; i < shapes.size(); ++i) areas.emplace_back(shape_area(shapes[i]), i);
  // Float order, so a NaN area (from coordinates that overflow) still sorts.
  stable_sort_by(areas, [](const auto& a, const auto& b) {
    return compare_outlines_by_area(a.first, b.first);
  });
  const OutlineShape& board = shapes[areas.front().second];
  const auto points = shape_points(board);
  KicadPoint lo = points.front(), hi = points.front();
  for (const KicadPoint& p : points) {
    lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y);
    hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y);
  }
  BoardOutline out;
  out.origin = {round_nm((lo.x + hi.x) * 0.5), round_nm((lo.y + hi.y) * 0.5)};
  const double width = hi.x - lo.x, height = hi.y - lo.y;
  // Written so that NaN fails too: a board of unknown size is no board.
  if (!(width <= BOARD_SIDE_LIMIT_MM) || !(height <= BOARD_SIDE_LIMIT_MM)) {
    return std::unexpected("the board is " + no_decimals(width) + " \u00d7 " + no_decimals(height) +
                           " mm; Korvane's boards are at most " + no_decimals(BOARD_SIDE_LIMIT_MM) +
                           " mm a side");
  }
  bool rect = false;
  if (const auto* ring = std::get_if<EdgeRing>(&board); ring && ring->edges.size() == 4) {
    rect = std::all_of(ring->edges.begin(), ring->edges.end(), [](const OutlineEdge& e) {
      return !e.mid &&
             (std::abs(e.end.x - e.start.x) < 1e-9 || std::abs(e.end.y - e.start.y) < 1e-9);
    });
    if (rect) {
      double x0 = ring->edges[0].start.x, x1 = x0, y0 = ring->edges[0].start.y, y1 = y0;
      for (const OutlineEdge& e : ring->edges) {
        x0 = std::min(x0, e.start.x), x1 = std::max(x1, e.start.x);
        y0 = std::min(y0, e.start.y), y1 = std::max(y1, e.start.y);
      }
      rect = x1 - x0 > 0 && y1 - y0 > 0;
      if (rect) {
        out.outline = kv_model::RectOutline{
            {kv_model::expr_number(round_nm(x1 - x0)), kv_model::expr_number(round_nm(y1 - y0))},
            std::nullopt,
            std::nullopt};
      }
    }
  }
  if (!rect) {
    auto entries = shape_entries(board, out.origin);
    if (entries.size() > OUTLINE_EDGE_LIMIT) {
      return std::unexpected("the board outline has " + std::to_string(entries.size()) +
                             " edges; Korvane's limit is " + std::to_string(OUTLINE_EDGE_LIMIT));
    }
    out.outline = kv_model::PolygonOutline{std::move(entries)};
  }
  std::size_t outside = 0;
  for (std::size_t k = 1; k < areas.size(); ++k) {
    const OutlineShape& shape = shapes[areas[k].second];
    if (!inside(first_point(shape), points)) {
      ++outside;
      continue;
    }
    kv_model::Cutout cutout;
    cutout.id = "cutout" + std::to_string(out.cutouts.size() + 1);
    if (const auto* circle = std::get_if<EdgeCircle>(&shape)) {
      cutout.area = kv_model::CircleArea{design_xy(circle->center, out.origin),
                                         kv_model::expr_number(round_nm(2 * circle->radius))};
    } else {
      cutout.area = kv_model::PolygonOutline{shape_entries(shape, out.origin)};
    }
    out.cutouts.push_back(std::move(cutout));
  }
  if (outside > 0) {
    push_unique_note(notes, NOTE_INFO,
                     "Edge.Cuts has " + std::to_string(outside) + " more outline" +
                         plural(outside) +
                         " outside the board; only the largest board was imported");
  }
  return out;
}

}  // namespace kv_kicad
