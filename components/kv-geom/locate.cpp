// Point location by the non-zero winding rule, exact in 128-bit arithmetic.
#include <algorithm>

#include "kv-geom/polygon.hpp"

namespace kv_geom {

std::optional<std::int32_t> ring_winding(std::span<const Point> ring, Point p) {
  std::int64_t winding = 0;
  const std::size_t n = ring.size();
  for (std::size_t k = 0; k < n; ++k) {
    const Point a = ring[k];
    const Point b = ring[k + 1 == n ? 0 : k + 1];
    const I128 c = cross(a, b, p);
    if (c == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
        std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y)) {
      return std::nullopt;
    }
    // Half-open in y: an edge counts its lower end but not its upper one, so a ray
    // through a vertex is counted once; horizontal edges never count.
    if (a.y <= p.y) {
      if (p.y < b.y && c > 0) ++winding;
    } else if (b.y <= p.y && c < 0) {
      --winding;
    }
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(winding, INT32_MIN, INT32_MAX));
}

bool Contour::contains(Point p) const {
  if (points.empty()) return false;
  const auto w = ring_winding(points, p);
  return !w || *w != 0;
}

PointLocation Polygon::locate(Point p) const {
  if (outer.empty()) return PointLocation::Outside;
  const auto w = ring_winding(outer.points, p);
  if (!w) return PointLocation::Boundary;
  if (*w == 0) return PointLocation::Outside;
  PointLocation answer = PointLocation::Inside;
  for (const Contour& h : holes) {
    if (h.empty()) continue;
    const auto hw = ring_winding(h.points, p);
    if (!hw) {
      answer = PointLocation::Boundary;
    } else if (*hw != 0) {
      return PointLocation::Outside;
    }
  }
  return answer;
}

PointLocation locate_in_rings(const PolygonSet& set, Point p) {
  PointLocation answer = PointLocation::Outside;
  for (const Polygon& poly : set.polygons) {
    if (poly.outer.empty()) continue;
    const auto w = ring_winding(poly.outer.points, p);
    if (!w) {
      answer = PointLocation::Boundary;
      continue;
    }
    if (*w == 0) continue;
    bool on_hole = false;
    bool in_hole = false;
    for (const Contour& h : poly.holes) {
      if (h.empty()) continue;
      const auto hw = ring_winding(h.points, p);
      if (!hw) {
        on_hole = true;
      } else if (*hw != 0) {
        in_hole = true;
        break;
      }
    }
    if (in_hole) continue;
    if (!on_hole) return PointLocation::Inside;
    answer = PointLocation::Boundary;
  }
  return answer;
}

bool rings_contain_point(const PolygonSet& set, Point p) {
  return locate_in_rings(set, p) != PointLocation::Outside;
}

}  // namespace kv_geom
