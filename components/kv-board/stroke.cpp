#include "kv-board/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-board/units.hpp"
#include "kv-geom/offset.hpp"
#include "kv-geom/spatial.hpp"
#include "kv-geom/stroke.hpp"

namespace kv_board {

namespace {

using Order = std::strong_ordering;
constexpr double INF = std::numeric_limits<double>::infinity();

// Less < Equal < Greater, as numbers.
int rank(Order o) {
  return o < 0 ? 0 : o == 0 ? 1 : 2;
}
Order least_of(Order a, Order b) {
  return rank(b) < rank(a) ? b : a;
}

I128 gap_sum(Coord wa, Coord wb, Coord clearance) {
  return I128{wa} + I128{wb} + 2 * I128{clearance};
}

// A dot takes part as the zero-length segment from its point to itself.
std::optional<Segment> as_segment(const Stroke& s) {
  if (const auto* p = std::get_if<Point>(&s.shape)) return Segment{*p, *p};
  if (const auto* seg = std::get_if<Segment>(&s.shape)) return *seg;
  return std::nullopt;
}

template <class Visit>
void for_each_edge(const Polygon& polygon, Visit&& visit) {
  auto ring = [&](const kv_geom::Contour& c) {
    const std::size_t n = c.points.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (!visit(Segment{c.points[i], c.points[(i + 1) % n]})) return false;
    }
    return true;
  };
  if (!ring(polygon.outer)) return;
  for (const auto& hole : polygon.holes) {
    if (!ring(hole)) return;
  }
}

// The least distance two boxes can leave between their contents, per axis.
I128 box_gap(const Rect& a, const Rect& b) {
  const I128 gx = std::max({I128{0}, I128{b.min_x} - a.max_x, I128{a.min_x} - b.max_x});
  const I128 gy = std::max({I128{0}, I128{b.min_y} - a.max_y, I128{a.min_y} - b.max_y});
  return std::max(gx, gy);
}

Rect shape_box(const Stroke& s) {
  if (const auto* p = std::get_if<Point>(&s.shape)) return Rect{p->x, p->y, p->x, p->y};
  if (const auto* seg = std::get_if<Segment>(&s.shape)) return Rect::from_corners(seg->a, seg->b);
  return std::get<Polygon>(s.shape).outer.bounds().value_or(Rect{});
}

}  // namespace

Rect Stroke::bounds() const {
  // Formed in 128 bits so that the largest width does not overflow on the way.
  return shape_box(*this).inflate(kv_geom::clamp_to_coord((I128{width} + 1) / 2));
}

bool polygons_overlap(const Polygon& p, const Polygon& q) {
  const auto pb = p.outer.bounds();
  const auto qb = q.outer.bounds();
  if (pb && qb &&
      (pb->max_y < qb->min_y || pb->max_x < qb->min_x || qb->max_x < pb->min_x ||
       qb->max_y < pb->min_y)) {
    return false;
  }
  const auto q_edges = ring_edges(q);
  bool meet = false;
  for_each_edge(p, [&](const Segment& e) {
    meet = ring_edge_meets(q_edges, e);
    return !meet;
  });
  if (meet) return true;
  if (!q.outer.points.empty() &&
      p.locate(q.outer.points.front()) != kv_geom::PointLocation::Outside)
    return true;
  return !p.outer.points.empty() &&
         q.locate(p.outer.points.front()) != kv_geom::PointLocation::Outside;
}

std::strong_ordering polygon_segment_gap_cmp(const Polygon& polygon, Coord wp,
                                             const Segment& segment, Coord ws, Coord clearance) {
  const I128 sum = gap_sum(wp, ws, clearance);
  if (polygon.locate(segment.a) != kv_geom::PointLocation::Outside) return kv_geom::zero_cmp(sum);
  bool meets = false;
  for_each_edge(polygon, [&](const Segment& e) {
    meets = Segment::intersects(e, segment);
    return !meets;
  });
  if (meets) return kv_geom::zero_cmp(sum);
  Order least = Order::greater;
  for_each_edge(polygon, [&](const Segment& e) {
    const Order o = Segment::gap_cmp(e, segment, sum);
    least = least_of(least, o);
    return least != Order::less;
  });
  return least;
}

double polygon_segment_distance(const Polygon& polygon, const Segment& segment) {
  if (polygon.locate(segment.a) != kv_geom::PointLocation::Outside) return 0.0;
  double least = INF;
  bool meets = false;
  for_each_edge(polygon, [&](const Segment& e) {
    if (Segment::intersects(e, segment)) {
      meets = true;
      return false;
    }
    const double d = Segment::distance(e, segment);
    if (d < least) least = d;
    return true;
  });
  return meets ? 0.0 : least;
}

std::strong_ordering Stroke::gap_cmp(const Stroke& a, const Stroke& b, Coord clearance) {
  const auto sa = as_segment(a);
  const auto sb = as_segment(b);
  if (sa && sb) return Segment::gap_cmp(*sa, *sb, gap_sum(a.width, b.width, clearance));
  if (sb)
    return polygon_segment_gap_cmp(std::get<Polygon>(a.shape), a.width, *sb, b.width, clearance);
  if (sa)
    return polygon_segment_gap_cmp(std::get<Polygon>(b.shape), b.width, *sa, a.width, clearance);
  const auto& pa = std::get<Polygon>(a.shape);
  const auto& pb = std::get<Polygon>(b.shape);
  const I128 sum = gap_sum(a.width, b.width, clearance);
  // Boxes farther apart than the sum allows settle it without visiting edges; with a
  // negative or zero sum apart boxes are Greater as well.
  const auto ba = pa.outer.bounds();
  const auto bb = pb.outer.bounds();
  if (ba && bb && 2 * box_gap(*ba, *bb) > sum) return Order::greater;
  if (polygons_overlap(pa, pb)) return kv_geom::zero_cmp(sum);
  Order least = Order::greater;
  const auto b_edges = ring_edges(pb);
  for_each_edge(pa, [&](const Segment& ea) {
    for (const Segment& eb : b_edges) {
      least = least_of(least, Segment::gap_cmp(ea, eb, sum));
      if (least == Order::less) return false;
    }
    return true;
  });
  return least;
}

bool Stroke::touches(const Stroke& a, const Stroke& b) {
  return gap_cmp(a, b, 0) != Order::greater;
}

double Stroke::gap(const Stroke& a, const Stroke& b) {
  const auto sa = as_segment(a);
  const auto sb = as_segment(b);
  double d = 0;
  if (sa && sb) {
    d = Segment::distance(*sa, *sb);
  } else if (sb) {
    d = polygon_segment_distance(std::get<Polygon>(a.shape), *sb);
  } else if (sa) {
    d = polygon_segment_distance(std::get<Polygon>(b.shape), *sa);
  } else {
    const auto& pa = std::get<Polygon>(a.shape);
    const auto& pb = std::get<Polygon>(b.shape);
    d = polygons_overlap(pa, pb) ? 0.0 : polygon_edges_min_distance(PolygonSet{{pa}}, pb);
  }
  return d - static_cast<double>(I128{a.width} + I128{b.width}) * 0.5;
}

std::expected<PolygonSet, std::string> Stroke::outline(Coord margin, ArcTolerance tol) const {
  const I128 e = I128{width} + 2 * I128{margin};
  const Coord odd = width % 2;
  if (const auto* p = std::get_if<Point>(&shape)) {
    if (e <= 0) return PolygonSet{};
    const Coord radius = kv_geom::clamp_to_coord(e / 2 + odd);
    auto circle = PolygonSet::circle(*p, radius, tol);
    if (!circle)
      return std::unexpected("A circle at " + point_text(*p) + ": " + circle.error().fmt());
    return std::move(*circle);
  }
  if (const auto* seg = std::get_if<Segment>(&shape)) {
    if (e <= 0) return PolygonSet{};
    auto capsule = kv_geom::stroke(*seg, kv_geom::clamp_to_coord(e), tol);
    if (!capsule)
      return std::unexpected("A stroke at " + point_text(seg->a) + ": " + capsule.error().fmt());
    return PolygonSet::from_contour(std::move(*capsule));
  }
  const auto& polygon = std::get<Polygon>(shape);
  PolygonSet set = PolygonSet::from_polygon(polygon);
  if (e == 0) return set;
  // e / 2 rounded toward minus infinity (I128 division truncates toward zero).
  const I128 half = e >= 0 ? e / 2 : -((-e + 1) / 2);
  auto grown = kv_geom::offset_polygon_simple(set, kv_geom::clamp_to_coord(half + odd), tol);
  if (!grown) {
    const Point at = polygon.outer.points.empty() ? Point{} : polygon.outer.points.front();
    return std::unexpected("A polygon at " + point_text(at) + ": " + grown.error().fmt());
  }
  return std::move(*grown);
}

Point stroke_contact_point(const Stroke& a, const Stroke& b) {
  const Rect ra = a.bounds();
  const Rect rb = b.bounds();
  if (auto overlap = Rect::intersection(ra, rb)) return overlap->center();
  const Point cb = rb.center();
  const Point ca = ra.center();
  const Point p{std::clamp(cb.x, ra.min_x, ra.max_x), std::clamp(cb.y, ra.min_y, ra.max_y)};
  const Point q{std::clamp(ca.x, rb.min_x, rb.max_x), std::clamp(ca.y, rb.min_y, rb.max_y)};
  return Point{kv_geom::midpoint(p.x, q.x), kv_geom::midpoint(p.y, q.y)};
}

std::strong_ordering polygons_gap_cmp(const kv_geom::PolygonIndex& index, const Stroke& stroke,
                                      Coord clearance) {
  if (const auto seg = as_segment(stroke))
    return index.clearance_cmp(*seg, stroke.width, clearance);
  const auto& polygon = std::get<Polygon>(stroke.shape);
  for (const Polygon& piece : index.polygons().polygons) {
    if (!piece.outer.points.empty() &&
        polygon.locate(piece.outer.points.front()) != kv_geom::PointLocation::Outside) {
      return kv_geom::zero_cmp(I128{stroke.width} + 2 * I128{clearance});
    }
  }
  Order least = Order::greater;
  for_each_edge(polygon, [&](const Segment& e) {
    const Order o = index.clearance_cmp(e, stroke.width, clearance);
    least = least_of(least, o);
    return least != Order::less;
  });
  return least;
}

double polygons_gap(const kv_geom::PolygonIndex& index, const Stroke& stroke) {
  double d = 0;
  if (const auto* p = std::get_if<Point>(&stroke.shape)) {
    d = index.point_distance(*p);
  } else if (const auto* seg = std::get_if<Segment>(&stroke.shape)) {
    d = index.segment_distance(*seg);
  } else {
    d = index.set_distance(PolygonSet{{std::get<Polygon>(stroke.shape)}});
  }
  return d - static_cast<double>(stroke.width) * 0.5;
}

std::vector<Segment> ring_edges(const Polygon& polygon) {
  std::vector<Segment> edges;
  edges.reserve(polygon.vertex_count());
  for_each_edge(polygon, [&](const Segment& e) {
    edges.push_back(e);
    return true;
  });
  return edges;
}

bool ring_edge_meets(std::span<const Segment> edges, const Segment& segment) {
  for (const Segment& e : edges) {
    if (Segment::intersects(e, segment)) return true;
  }
  return false;
}

bool ring_meets_polygon(std::span<const Segment> edges, const Polygon& polygon) {
  const auto other = ring_edges(polygon);
  for (const Segment& e : edges) {
    if (ring_edge_meets(other, e)) return true;
  }
  return false;
}

double polygon_edges_min_distance(const PolygonSet& set, const Polygon& polygon) {
  const auto other = ring_edges(polygon);
  double least = INF;
  for (const Polygon& p : set.polygons) {
    for_each_edge(p, [&](const Segment& e) {
      for (const Segment& f : other) {
        const double d = Segment::distance(e, f);
        if (d < least) least = d;  // NaN compares false and leaves the minimum
      }
      return true;
    });
  }
  return least;
}

std::vector<kv_geom::Path> closed_ring_paths(const PolygonSet& set) {
  std::vector<kv_geom::Path> paths;
  for (const Polygon& polygon : set.polygons) {
    for (const auto& ring : polygon.rings()) {
      std::vector<Point> points = ring.get().points;
      if (points.empty()) continue;
      points.push_back(points.front());
      if (auto path = kv_geom::Path::from_points(points)) paths.push_back(std::move(*path));
    }
  }
  return paths;
}

}  // namespace kv_board
