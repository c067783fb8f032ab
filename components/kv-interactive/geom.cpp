#include "kv-interactive/geom.hpp"

#include <algorithm>
#include <cmath>

namespace kv_interactive {

Coord diagonal_margin(Coord m) {
  if (m <= 0) return 0;
  const I128 target = I128{2} * m * m;
  auto d = static_cast<Coord>(std::ceil(static_cast<double>(m) * std::sqrt(2.0)));
  while (d > 0 && I128{d - 1} * (d - 1) >= target) --d;
  while (I128{d} * d < target) ++d;
  return d;
}

std::optional<Octagon> octagon_around(const std::vector<Point>& points, Coord m) {
  if (points.empty()) return std::nullopt;
  using kv_geom::sat_add;
  using kv_geom::sat_sub;
  Octagon o{points[0].x, points[0].y, sat_add(points[0].x, points[0].y),
            sat_sub(points[0].x, points[0].y), points[0].x, points[0].y,
            sat_add(points[0].x, points[0].y), sat_sub(points[0].x, points[0].y)};
  for (const Point& p : points) {
    const Coord s = sat_add(p.x, p.y), df = sat_sub(p.x, p.y);
    o.min_x = std::min(o.min_x, p.x);
    o.min_y = std::min(o.min_y, p.y);
    o.min_sum = std::min(o.min_sum, s);
    o.min_diff = std::min(o.min_diff, df);
    o.max_x = std::max(o.max_x, p.x);
    o.max_y = std::max(o.max_y, p.y);
    o.max_sum = std::max(o.max_sum, s);
    o.max_diff = std::max(o.max_diff, df);
  }
  const Coord d = diagonal_margin(m);
  return Octagon{sat_sub(o.min_x, m),  sat_sub(o.min_y, m),  sat_sub(o.min_sum, d),
                 sat_sub(o.min_diff, d), sat_add(o.max_x, m), sat_add(o.max_y, m),
                 sat_add(o.max_sum, d),  sat_add(o.max_diff, d)};
}

bool strictly_inside(const Octagon& o, Point p) {
  const I128 s = I128{p.x} + p.y, d = I128{p.x} - p.y;
  return o.min_x < p.x && p.x < o.max_x && o.min_y < p.y && p.y < o.max_y && o.min_sum < s &&
         s < o.max_sum && o.min_diff < d && d < o.max_diff;
}

}  // namespace kv_interactive
