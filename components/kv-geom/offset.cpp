#include "kv-geom/offset.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace kv_geom {
namespace {

constexpr std::size_t PARALLEL_MIN_POINTS = 4000;
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;

struct Vec {
  double x = 0.0;
  double y = 0.0;
};

// Unit direction from a to b; the length comes from the exact integer sum of squares.
Vec unit(Point a, Point b) {
  const Coord dx = sat_sub(b.x, a.x);
  const Coord dy = sat_sub(b.y, a.y);
  const I128 len2 = I128{dx} * dx + I128{dy} * dy;
  const double len = std::sqrt(static_cast<double>(len2));
  if (len == 0.0) return {};
  return {static_cast<double>(dx) / len, static_cast<double>(dy) / len};
}

Point at(Point p, double dx, double dy) {
  return Point{round_to_coord(static_cast<double>(p.x) + dx),
               round_to_coord(static_cast<double>(p.y) + dy)};
}

int sign(I128 v) {
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

I128 corner_cross(Point a, Point b, Point c) {
  const I128 e1x = sat_sub(b.x, a.x), e1y = sat_sub(b.y, a.y);
  const I128 e2x = sat_sub(c.x, b.x), e2y = sat_sub(c.y, b.y);
  return e1x * e2y - e1y * e2x;
}

}  // namespace

std::vector<Point> offset_ring(std::span<const Point> ring, double d, OffsetJoin join,
                               ArcTolerance tol) {
  const std::size_t n = ring.size();
  std::vector<Point> out;
  if (n == 0) return out;
  out.reserve(3 * n);
  std::vector<Vec> u(n);
  for (std::size_t i = 0; i < n; ++i) u[i] = unit(ring[i], ring[(i + 1) % n]);
  auto moved = [&](std::size_t i) { return Vec{d * u[i].y, -d * u[i].x}; };
  const double ad = std::fabs(d);

  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    const std::size_t k = (i + 2) % n;
    const Vec vi = moved(i);
    const Point pj = ring[j];
    push_distinct(out, at(ring[i], vi.x, vi.y));
    push_distinct(out, at(pj, vi.x, vi.y));

    const I128 e1x = sat_sub(pj.x, ring[i].x), e1y = sat_sub(pj.y, ring[i].y);
    const I128 e2x = sat_sub(ring[k].x, pj.x), e2y = sat_sub(ring[k].y, pj.y);
    const I128 cr = e1x * e2y - e1y * e2x;
    const I128 dot = e1x * e2x + e1y * e2y;
    if (cr == 0 && dot >= 0) continue;
    if (cr != 0 && (cr > 0) == (d <= 0)) {
      // The moved edges overlap here: the ring's own vertex closes them.
      push_distinct(out, pj);
      continue;
    }
    const double theta = std::atan2(std::fabs(static_cast<double>(cr)), static_cast<double>(dot));
    const Vec vj = moved(j);
    switch (join.kind) {
      case OffsetJoin::Kind::Round: {
        const double sweep = theta * DEGREES_PER_RADIAN;
        const std::uint64_t count = tol.segments(ad, sweep);
        arc_interior_points(static_cast<double>(pj.x), static_cast<double>(pj.y), ad, ad,
                            direction_angle(vi.x, vi.y), d < 0 ? -sweep : sweep, count,
                            d > 0 ? tol.outside : !tol.outside, out);
        break;
      }
      case OffsetJoin::Kind::Miter:
      case OffsetJoin::Kind::Square: {
        const double c = std::cos(theta / 2);
        const double s = std::sin(theta / 2);
        const double limit = join.kind == OffsetJoin::Kind::Miter ? join.limit : 1.0;
        if (join.kind == OffsetJoin::Kind::Miter && limit * c >= 1) {
          const double f = 2 * c * c;
          push_distinct(out, at(pj, (vi.x + vj.x) / f, (vi.y + vj.y) / f));
        } else {
          const double g = (limit - c) * ad / s;
          push_distinct(out, at(pj, vi.x + g * u[i].x, vi.y + g * u[i].y));
          push_distinct(out, at(pj, vj.x - g * u[j].x, vj.y - g * u[j].y));
        }
        break;
      }
    }
  }
  drop_closing_copies(out);
  return out;
}

bool ring_is_convex(std::span<const Point> ring) {
  const std::size_t n = ring.size();
  if (n < 3) return false;
  const int first = sign(corner_cross(ring[0], ring[1], ring[2]));
  for (std::size_t i = 2; i <= n; ++i) {
    const std::size_t at_i = i % n;
    const Point prev = ring[(at_i + n - 1) % n];
    const Point next = ring[(at_i + 1) % n];
    if (sign(corner_cross(prev, ring[at_i], next)) != first) return false;
  }
  return true;
}

GeomResult<std::vector<Contour>> simplify_contour(std::span<const Point> outline, FillRule fill,
                                                  bool clockwise) {
  return engine_outlines(outline, fill, clockwise);
}

GeomResult<PolygonSet> simplify_contours(std::span<const Contour> outlines, FillRule fill) {
  std::vector<RingRef> rings;
  rings.reserve(outlines.size());
  for (const Contour& c : outlines) rings.push_back(c.points);
  return boolean_op(rings, {}, OverlayRule::Subject, fill);
}

GeomResult<std::vector<Contour>> offset_ring_pieces(std::span<const Point> ring, bool outer,
                                                    double d, OffsetJoin join, ArcTolerance tol) {
  std::vector<Point> raw = offset_ring(ring, d, join, tol);
  const bool grows = outer ? d > 0 : d < 0;
  // A convex ring that grows cannot make its raw outline cross itself.
  if (grows && ring_is_convex(ring)) {
    std::vector<Contour> out;
    out.push_back(Contour{std::move(raw)});
    return out;
  }
  // The fill rule drops loops left by overlapping moved edges and a ring that turned
  // inside out after shrinking past its own width.
  return simplify_contour(raw, outer ? FillRule::Positive : FillRule::Negative, !outer);
}

GeomResult<PolygonSet> offset_polygon(const PolygonSet& set, Coord d, OffsetJoin join,
                                      ArcTolerance tol) {
  if (auto ok = tol.check(); !ok) return std::unexpected(ok.error());
  if (join.kind == OffsetJoin::Kind::Miter) {
    if (!std::isfinite(join.limit)) return std::unexpected(GeomError::not_finite());
    if (join.limit < 1) {
      return std::unexpected(GeomError::message("the miter limit must be at least 1, not " +
                                                shortest_decimal(join.limit)));
    }
  }
  if (set.empty()) return PolygonSet{};
  if (auto ok = set.check_range(); !ok) return std::unexpected(ok.error());
  const std::optional<Rect> bounds = set.bounds();
  if (!bounds) return PolygonSet{};
  if (d == 0) {
    const std::vector<RingRef> rings = ring_slices(set);
    return boolean_op(rings, {}, OverlayRule::Subject, FillRule::NonZero);
  }

  const double ad = std::fabs(static_cast<double>(d));
  double f = 2.0;
  if (join.kind == OffsetJoin::Kind::Round) f = 1.1;
  if (join.kind == OffsetJoin::Kind::Miter) f = join.limit + 1;
  const Coord extent = std::max({std::abs(bounds->min_x), std::abs(bounds->min_y),
                                 std::abs(bounds->max_x), std::abs(bounds->max_y)});
  const double reach = std::ceil(f * ad) + 2 + static_cast<double>(extent);
  if (reach > static_cast<double>(COORD_LIMIT)) {
    return std::unexpected(GeomError::out_of_range(reach));
  }

  const std::vector<std::pair<Contour, bool>> rings = set.clean_rings();
  std::size_t total = 0;
  for (const auto& r : rings) total += r.first.size();
  const double dd = static_cast<double>(d);
  std::vector<GeomResult<std::vector<Contour>>> pieces(rings.size());
  auto run = [&](std::size_t i) {
    pieces[i] = offset_ring_pieces(rings[i].first.points, rings[i].second, dd, join, tol);
  };
  if (total >= PARALLEL_MIN_POINTS) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rings.size()),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i) run(i);
                      });
  } else {
    for (std::size_t i = 0; i < rings.size(); ++i) run(i);
  }
  std::vector<Contour> outlines;
  for (auto& p : pieces) {
    if (!p) return std::unexpected(p.error());
    for (Contour& c : *p) outlines.push_back(std::move(c));
  }
  return simplify_contours(outlines, FillRule::Positive);
}

GeomResult<PolygonSet> offset_polygon_simple(const PolygonSet& set, Coord d, ArcTolerance tol) {
  return offset_polygon(set, d, OffsetJoin::round(), tol);
}

}  // namespace kv_geom
