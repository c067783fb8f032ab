#include "kv-geom/polygon.hpp"

#include <algorithm>
#include <cmath>

namespace kv_geom {

namespace {

I128 sat_add_i128(I128 a, I128 b) {
  I128 r;
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? static_cast<I128>(~U128{0} >> 1) : -static_cast<I128>(~U128{0} >> 1) - 1;
  }
  return r;
}

I128 sat_abs_i128(I128 v) {
  constexpr I128 kMax = static_cast<I128>(~U128{0} >> 1);
  if (v >= 0) return v;
  return v == -kMax - 1 ? kMax : -v;
}

bool collinear(Point a, Point b, Point c) {
  return cross(a, b, c) == 0;
}

GeomResult<void> check_ring(const Contour& ring) {
  for (const Point& p : ring.points) {
    if (auto r = check_coord(p.x); !r) return r;
    if (auto r = check_coord(p.y); !r) return r;
  }
  return {};
}

// Lexicographic order of point lists: the first differing point decides, a prefix first.
bool ring_less(const Contour& a, const Contour& b) {
  return std::lexicographical_compare(a.points.begin(), a.points.end(), b.points.begin(),
                                      b.points.end());
}

}  // namespace

I128 ring_area2(std::span<const Point> pts) {
  if (pts.size() < 3) return 0;
  // A fan from the first point: no closing term, and the start does not matter.
  const Point p0 = pts[0];
  I128 sum = 0;
  for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
    sum = sat_add_i128(sum, cross(p0, pts[i], pts[i + 1]));
  }
  return sum;
}

std::optional<Rect> points_bounds(std::span<const Point> points) {
  if (points.empty()) return std::nullopt;
  Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Point& p : points.subspan(1)) r = r.include(p);
  return r;
}

std::size_t least_point_index(std::span<const Point> points) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i] < points[best]) best = i;
  }
  return best;
}

Contour clean_ring(std::span<const Point> points) {
  std::vector<Point> kept;
  kept.reserve(points.size());
  for (const Point& p : points) {
    // Each point is appended once and removed at most once, so this stays linear.
    while (true) {
      if (!kept.empty() && kept.back() == p) break;
      if (kept.size() >= 2 && collinear(kept[kept.size() - 2], kept.back(), p)) {
        kept.pop_back();
        continue;
      }
      kept.push_back(p);
      break;
    }
  }
  if (kept.size() < 3) return {};
  // The seam: the closing edge and the first edge get the same treatment.
  std::size_t head = 0;  // removing the first point is a shift of the window start
  while (true) {
    const std::size_t n = kept.size() - head;
    if (n < 3) return {};
    const Point f = kept[head], s = kept[head + 1];
    const Point l1 = kept.back(), l2 = kept[kept.size() - 2];
    if (f == l1 || collinear(l2, l1, f)) {
      kept.pop_back();
    } else if (collinear(l1, f, s)) {
      ++head;
    } else {
      break;
    }
  }
  return Contour{std::vector<Point>(kept.begin() + static_cast<std::ptrdiff_t>(head), kept.end())};
}

I128 Contour::area2() const {
  return ring_area2(points);
}

double Contour::area() const {
  return std::fabs(static_cast<double>(area2())) * 0.5;
}

void Contour::reverse() {
  std::reverse(points.begin(), points.end());
}

Contour Contour::reversed() const {
  return Contour{std::vector<Point>(points.rbegin(), points.rend())};
}

std::optional<Rect> Contour::bounds() const {
  return points_bounds(points);
}

Contour Contour::cleaned() const {
  return clean_ring(points);
}

Contour Contour::rotated_to_least() const {
  Contour c = *this;
  if (!c.points.empty()) {
    std::rotate(c.points.begin(),
                c.points.begin() + static_cast<std::ptrdiff_t>(least_point_index(points)),
                c.points.end());
  }
  return c;
}

I128 Polygon::area2() const {
  I128 a = sat_abs_i128(outer.area2());
  for (const Contour& h : holes) a = sat_add_i128(a, -sat_abs_i128(h.area2()));
  return a;
}

double Polygon::area() const {
  return static_cast<double>(area2()) * 0.5;
}

std::size_t Polygon::vertex_count() const {
  std::size_t n = outer.size();
  for (const Contour& h : holes) n += h.size();
  return n;
}

GeomResult<void> Polygon::check_range() const {
  if (auto r = check_ring(outer); !r) return r;
  for (const Contour& h : holes) {
    if (auto r = check_ring(h); !r) return r;
  }
  return {};
}

std::vector<std::reference_wrapper<const Contour>> Polygon::rings() const {
  std::vector<std::reference_wrapper<const Contour>> out;
  out.reserve(holes.size() + 1);
  out.emplace_back(outer);
  for (const Contour& h : holes) out.emplace_back(h);
  return out;
}

void Polygon::orient() {
  if (outer.size() >= 3 && outer.area2() < 0) outer.reverse();
  for (Contour& h : holes) {
    if (h.size() >= 3 && h.area2() > 0) h.reverse();
  }
}

Polygon Polygon::oriented() const {
  Polygon p = *this;
  p.orient();
  return p;
}

Polygon Polygon::canonical() const {
  Polygon p = oriented();
  for (Contour& h : p.holes) h = h.rotated_to_least();
  std::stable_sort(p.holes.begin(), p.holes.end(), ring_less);
  p.outer = p.outer.rotated_to_least();
  return p;
}

PolygonSet PolygonSet::from_contour(Contour contour) {
  Polygon p{std::move(contour), {}};
  p.orient();
  PolygonSet s;
  s.polygons.push_back(std::move(p));
  return s;
}

PolygonSet PolygonSet::from_polygon(Polygon polygon) {
  PolygonSet s;
  s.polygons.push_back(std::move(polygon));
  return s;
}

I128 PolygonSet::area2() const {
  I128 a = 0;
  for (const Polygon& p : polygons) a = sat_add_i128(a, p.area2());
  return a;
}

double PolygonSet::area() const {
  return static_cast<double>(area2()) * 0.5;
}

std::optional<Rect> PolygonSet::bounds() const {
  std::optional<Rect> r;
  for (const Polygon& p : polygons) r = Rect::union_opt(r, p.outer.bounds());
  return r;
}

std::size_t PolygonSet::vertex_count() const {
  std::size_t n = 0;
  for (const Polygon& p : polygons) n += p.vertex_count();
  return n;
}

GeomResult<void> PolygonSet::check_range() const {
  for (const Polygon& p : polygons) {
    if (auto r = p.check_range(); !r) return r;
  }
  return {};
}

std::vector<Contour> PolygonSet::rings() const {
  std::vector<Contour> out;
  for (const Polygon& p : polygons) {
    out.push_back(p.outer);
    for (const Contour& h : p.holes) out.push_back(h);
  }
  return out;
}

std::vector<std::pair<Contour, bool>> PolygonSet::clean_rings() const {
  std::vector<std::pair<Contour, bool>> out;
  for (const Polygon& p : polygons) {
    const Polygon o = p.oriented();
    if (Contour c = o.outer.cleaned(); !c.empty()) out.emplace_back(std::move(c), true);
    for (const Contour& h : o.holes) {
      if (Contour c = h.cleaned(); !c.empty()) out.emplace_back(std::move(c), false);
    }
  }
  return out;
}

}  // namespace kv_geom
