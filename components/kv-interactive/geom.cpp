#include "kv-interactive/geom.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kv_interactive {

namespace {

using kv_geom::sat_add;
using kv_geom::sat_sub;

constexpr double DEGREES = 57.29577951308232;

double angle_towards(Point from, Point to) {
  return std::atan2(static_cast<double>(sat_sub(to.y, from.y)),
                    static_cast<double>(sat_sub(to.x, from.x))) *
         DEGREES;
}

bool acute(std::vector<double> angles) {
  if (angles.size() < 2) return false;
  std::stable_sort(angles.begin(), angles.end(),
                   [](double a, double b) { return std::strong_order(a, b) < 0; });
  auto sharp = [](double gap) {
    if (gap < 0) gap += 360.0;
    return gap > 0.5 && gap < 89.5;
  };
  for (std::size_t i = 1; i < angles.size(); ++i)
    if (sharp(angles[i] - angles[i - 1])) return true;
  return sharp(angles.front() + 360.0 - angles.back());
}

bool fits(const Path& path, const DirectionLimits& limits, const std::vector<Path>& polylines) {
  if (path.size() >= 2) {
    if (const auto d = segment_direction(path[0], path[1]); d && (limits.bytes[0] >> *d & 1))
      return false;
    const std::size_t n = path.size();
    if (const auto d = segment_direction(path[n - 1], path[n - 2]); d && (limits.bytes[2] >> *d & 1))
      return false;
  }
  return !acute_junction(path, polylines);
}

Point step_from(Point p, int k, Coord step) {
  const auto& s = DIRECTION_STEPS[static_cast<std::size_t>(k)];
  return {sat_add(p.x, s[0] == 0 ? 0 : (s[0] > 0 ? step : -step)),
          sat_add(p.y, s[1] == 0 ? 0 : (s[1] > 0 ? step : -step))};
}

}  // namespace

std::vector<int> free_directions(std::uint8_t a, std::uint8_t b, std::uint8_t first,
                                 std::uint8_t last) {
  std::vector<int> out;
  const unsigned both = a | b;
  for (unsigned k = first; k < last; ++k)
    if (!(both >> (k % 8) & 1)) out.push_back(static_cast<int>(k));
  return out;
}

bool turns_back(int in, int out) {
  const int t = ((out - in) % 8 + 8) % 8;
  return std::min(t, 8 - t) >= 3;
}

DirectionSets direction_sets(std::uint8_t oblique, std::uint8_t aligned, double dx, double dy) {
  DirectionSets out{oblique, aligned};
  const double l = std::hypot(dx, dy);
  if (l == 0) return out;
  for (int k = 0; k < 8; ++k) {
    const auto& s = DIRECTION_STEPS[static_cast<std::size_t>(k)];
    const double ux = s[0], uy = s[1];
    const double cos = (dx * ux + dy * uy) / (std::hypot(ux, uy) * l);
    if (cos >= 0.999999999)
      out.aligned = static_cast<std::uint8_t>(out.aligned | 1u << k);
    else if (cos > 1e-9)
      out.oblique = static_cast<std::uint8_t>(out.oblique | 1u << k);
  }
  return out;
}

std::optional<int> segment_direction(Point a, Point b) {
  if (a == b) return std::nullopt;
  const double r = std::round(std::atan2(static_cast<double>(sat_sub(b.y, a.y)),
                                         static_cast<double>(sat_sub(b.x, a.x))) /
                              (std::numbers::pi / 4));
  const long k = std::isnan(r) ? 0 : static_cast<long>(r);
  return static_cast<int>(((k % 8) + 8) % 8);
}

void order_towards(std::vector<int>& directions, double vx, double vy) {
  auto key = [&](int k) {
    const auto& s = DIRECTION_STEPS[static_cast<std::size_t>(k)];
    return -(s[0] * vx + s[1] * vy) / std::hypot(static_cast<double>(s[0]), static_cast<double>(s[1]));
  };
  std::stable_sort(directions.begin(), directions.end(),
                   [&](int a, int b) { return std::strong_order(key(a), key(b)) < 0; });
}

Path corner_route(Point a, Point b, bool diagonal_first) {
  const Coord dx = sat_sub(b.x, a.x), dy = sat_sub(b.y, a.y);
  const I128 ax = dx < 0 ? -I128{dx} : I128{dx}, ay = dy < 0 ? -I128{dy} : I128{dy};
  if (dx == 0 || dy == 0 || ax == ay) return {a, b};
  const Coord m = static_cast<Coord>(std::min(ax, ay));
  const Coord ox = dx > 0 ? m : -m, oy = dy > 0 ? m : -m;
  const Point c = diagonal_first ? Point{sat_add(a.x, ox), sat_add(a.y, oy)}
                                 : Point{sat_sub(b.x, ox), sat_sub(b.y, oy)};
  return {a, c, b};
}

void simplify_path(Path& path) {
  path.erase(std::unique(path.begin(), path.end()), path.end());
  std::size_t i = 1;
  while (i + 1 < path.size()) {
    const Point p = path[i - 1], q = path[i], r = path[i + 1];
    const I128 qx = sat_sub(q.x, p.x), qy = sat_sub(q.y, p.y);
    const I128 rx = sat_sub(r.x, p.x), ry = sat_sub(r.y, p.y);
    const I128 sx = sat_sub(r.x, q.x), sy = sat_sub(r.y, q.y);
    if (qx * ry - qy * rx == 0 && qx * sx + qy * sy > 0)
      path.erase(path.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

void junction_angles(const std::vector<Path>& polylines, Point p, std::vector<double>& angles) {
  for (const Path& line : polylines) {
    for (std::size_t i = 1; i < line.size(); ++i) {
      const Point u = line[i - 1], v = line[i];
      if (u == v) continue;
      if (u == p) {
        angles.push_back(angle_towards(p, v));
      } else if (v == p) {
        angles.push_back(angle_towards(p, u));
      } else if (Segment{u, v}.contains(p)) {
        angles.push_back(angle_towards(p, v));
        angles.push_back(angle_towards(p, u));
      }
    }
  }
}

std::optional<Point> acute_junction(const Path& path, const std::vector<Path>& polylines) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const Point q = path[i];
    std::vector<double> angles;
    if (i > 0 && path[i - 1] != q) angles.push_back(angle_towards(q, path[i - 1]));
    if (i + 1 < path.size() && path[i + 1] != q) angles.push_back(angle_towards(q, path[i + 1]));
    junction_angles(polylines, q, angles);
    if (acute(std::move(angles))) return q;
  }
  for (const Path& line : polylines) {
    for (const Point v : line) {
      for (std::size_t i = 1; i < path.size(); ++i) {
        const Point a = path[i - 1], b = path[i];
        if (v == a || v == b || !Segment{a, b}.contains(v)) continue;
        std::vector<double> angles{angle_towards(v, a), angle_towards(v, b)};
        junction_angles(polylines, v, angles);
        if (acute(std::move(angles))) return v;
        break;
      }
    }
  }
  return std::nullopt;
}

std::optional<Path> first_fitting_path(std::vector<Path> candidates, const DirectionLimits& limits,
                                       const std::vector<Path>& polylines) {
  for (Path& candidate : candidates) {
    simplify_path(candidate);
    if (fits(candidate, limits, polylines)) return std::move(candidate);
  }
  return std::nullopt;
}

Path plan_path(Point start, Point goal, const DirectionLimits& limits, bool diagonal_first,
               Coord step, const std::vector<Path>& polylines) {
  Path main = corner_route(start, goal, diagonal_first);
  if (start == goal || fits(main, limits, polylines)) return main;
  std::vector<Path> candidates;
  candidates.push_back(corner_route(start, goal, !diagonal_first));
  candidates.push_back({start, {start.x, goal.y}, goal});
  candidates.push_back({start, {goal.x, start.y}, goal});
  auto starts = free_directions(limits.bytes[0], limits.bytes[1], 0, 8);
  order_towards(starts, static_cast<double>(sat_sub(goal.x, start.x)),
                static_cast<double>(sat_sub(goal.y, start.y)));
  for (int k : starts) {
    const Point p = step_from(start, k, step);
    for (bool posture : {diagonal_first, !diagonal_first}) {
      Path c{start};
      for (const Point q : corner_route(p, goal, posture)) c.push_back(q);
      candidates.push_back(std::move(c));
    }
  }
  auto ends = free_directions(limits.bytes[2], limits.bytes[3], 0, 8);
  order_towards(ends, static_cast<double>(sat_sub(start.x, goal.x)),
                static_cast<double>(sat_sub(start.y, goal.y)));
  for (int k : ends) {
    const Point q = step_from(goal, k, step);
    for (bool posture : {diagonal_first, !diagonal_first}) {
      Path c = corner_route(start, q, posture);
      c.push_back(goal);
      candidates.push_back(std::move(c));
    }
  }
  auto fitting = first_fitting_path(std::move(candidates), limits, polylines);
  return fitting ? std::move(*fitting) : std::move(main);
}

Coord diagonal_margin(Coord m) {
  if (m <= 0) return 0;
  const I128 target = I128{2} * m * m;
  auto d = static_cast<Coord>(std::ceil(static_cast<double>(m) * std::sqrt(2.0)));
  while (d > 0 && I128{d - 1} * (d - 1) >= target) --d;
  while (I128{d} * d < target) ++d;
  return d;
}

std::optional<Octagon> octagon_around(const std::vector<Point>& points, Coord m) {
  return octagon_around_points(points, m);
}

std::optional<Octagon> octagon_around_points(std::span<const Point> points, Coord m) {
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
  // Most calls of a query share one margin, and the exact diagonal margin costs a root.
  thread_local Coord last_m = 0, last_d = 0;
  if (m != last_m) {
    last_m = m;
    last_d = diagonal_margin(m);
  }
  const Coord d = last_d;
  return Octagon{sat_sub(o.min_x, m),  sat_sub(o.min_y, m),  sat_sub(o.min_sum, d),
                 sat_sub(o.min_diff, d), sat_add(o.max_x, m), sat_add(o.max_y, m),
                 sat_add(o.max_sum, d),  sat_add(o.max_diff, d)};
}

std::optional<double> octagon_entry(const Octagon& o, Point a, Point b) {
  const double ax = static_cast<double>(a.x), ay = static_cast<double>(a.y);
  const double bx = static_cast<double>(b.x), by = static_cast<double>(b.y);
  const std::array<std::array<double, 4>, 4> axes{{
      {static_cast<double>(o.min_x), static_cast<double>(o.max_x), ax, bx},
      {static_cast<double>(o.min_y), static_cast<double>(o.max_y), ay, by},
      {static_cast<double>(o.min_sum), static_cast<double>(o.max_sum), ax + ay, bx + by},
      {static_cast<double>(o.min_diff), static_cast<double>(o.max_diff), ax - ay, bx - by},
  }};
  double t_in = 0.0, t_out = 1.0;
  for (const auto& [lo, hi, s, e] : axes) {
    const double de = e - s;
    if (de == 0.0) {
      if (!(lo < s && s < hi)) return std::nullopt;
      continue;
    }
    const double t1 = (lo - s) / de, t2 = (hi - s) / de;
    t_in = std::max(t_in, std::min(t1, t2));
    t_out = std::min(t_out, std::max(t1, t2));
    if (!(t_in < t_out)) return std::nullopt;
  }
  return t_in;
}

bool strictly_inside(const Octagon& o, Point p) {
  const I128 s = I128{p.x} + p.y, d = I128{p.x} - p.y;
  return o.min_x < p.x && p.x < o.max_x && o.min_y < p.y && p.y < o.max_y && o.min_sum < s &&
         s < o.max_sum && o.min_diff < d && d < o.max_diff;
}

}  // namespace kv_interactive
