#include "kv-library/footprint/convex.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kv_library {
namespace {

// IEEE totalOrder as a signed integer key.
std::int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

double cross(const Point& o, const Point& a, const Point& b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Coordinates up to a kilometre from the origin keep every rounding of a
// distance far below SLACK, which lets edges be left out by their boxes.
constexpr double REACH = 1e6;
constexpr double SLACK = 1e-6;

}  // namespace

std::vector<Point> convex_hull(std::vector<Point> points) {
  if (points.size() < 2) return points;
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
    const auto ax = total_order_key(a[0]);
    const auto bx = total_order_key(b[0]);
    if (ax != bx) return ax < bx;
    return total_order_key(a[1]) < total_order_key(b[1]);
  });
  std::size_t kept = 1;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point& last = points[kept - 1];
    if (points[i][0] == last[0] && points[i][1] == last[1]) continue;
    points[kept++] = points[i];
  }
  points.resize(kept);
  if (points.size() < 3) return points;

  std::vector<Point> hull;
  hull.reserve(points.size() * 2);
  // Only a strict left turn keeps the last corner; a NaN cross product
  // (a comparison that is false) removes nothing.
  const auto chain = [&](auto begin, auto end) {
    const std::size_t base = hull.size();
    for (auto it = begin; it != end; ++it) {
      while (hull.size() >= base + 2 &&
             cross(hull[hull.size() - 2], hull[hull.size() - 1], *it) <= 0) {
        hull.pop_back();
      }
      hull.push_back(*it);
    }
    hull.pop_back();  // the chain's last point starts the other chain
  };
  chain(points.begin(), points.end());
  chain(points.rbegin(), points.rend());
  return hull;
}

double distance_to_convex_outline(double x, double y, std::span<const Point> corners) {
  const std::size_t n = corners.size();
  if (n == 0) return 0.0;
  // Which side first: a point inside needs no distances at all.
  bool inside = true;
  for (std::size_t i = 0; i < n && inside; ++i) {
    const Point& a = corners[i];
    const Point& b = corners[i + 1 == n ? 0 : i + 1];
    if ((x - a[0]) * (b[1] - a[1]) > (y - a[1]) * (b[0] - a[0])) inside = false;
  }
  if (inside) return 0.0;
  // The least squared distance, rooted once: the square root is monotonic and
  // correctly rounded, so this is the least of the edge distances exactly.
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = corners[i];
    const Point& b = corners[i + 1 == n ? 0 : i + 1];
    const double dx = x - a[0];
    const double dy = y - a[1];
    const double ex = b[0] - a[0];
    const double ey = b[1] - a[1];
    const double len2 = ex * ex + ey * ey;
    double t = 0.0;
    if (len2 != 0.0) {
      t = (dx * ex + dy * ey) / len2;
      if (t < 0.0) t = 0.0;
      if (t > 1.0) t = 1.0;
    }
    const double px = dx - t * ex;
    const double py = dy - t * ey;
    const double d2 = px * px + py * py;
    if (d2 < best) best = d2;  // NaN never wins
  }
  return std::sqrt(best);
}

ConvexOutline::ConvexOutline(std::span<const Point> corners) {
  const std::size_t n = corners.size();
  edges_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = corners[i];
    const Point& b = corners[i + 1 == n ? 0 : i + 1];
    const double ex = b[0] - a[0];
    const double ey = b[1] - a[1];
    const double len2 = ex * ex + ey * ey;
    edges_.push_back({a[0], a[1], ex, ey, len2, len2 != 0.0 && std::isfinite(len2)});
    moderate_ = moderate_ && std::abs(a[0]) <= REACH && std::abs(a[1]) <= REACH;
    all_.push_back(static_cast<std::uint32_t>(i));
  }
}

// The squared distance from (x, y) to the edge, as distance_to_convex_outline
// works it out.
double ConvexOutline::squared_distance(const Edge& e, double x, double y) noexcept {
  const double dx = x - e.ax;
  const double dy = y - e.ay;
  double t = 0.0;
  if (e.len2 != 0.0) {
    const double along = dx * e.ex + dy * e.ey;
    // With len2 finite and positive, a projection at or below 0 divides to
    // at most 0 (a -0 is harmless: t * ex is then a zero that leaves dx's
    // square unchanged), and one at or above len2 divides to at least 1, as
    // division rounds monotonically. Anything else, NaN included, divides as
    // the one-off routine does.
    if (e.exact_clamp && along <= 0.0) {
      t = 0.0;
    } else if (e.exact_clamp && along >= e.len2) {
      t = 1.0;
    } else {
      t = along / e.len2;
      if (t < 0.0) t = 0.0;
      if (t > 1.0) t = 1.0;
    }
  }
  const double px = dx - t * e.ex;
  const double py = dy - t * e.ey;
  return px * px + py * py;
}

// Whether some edge puts the point outside; which edge is asked first does
// not change the answer.
bool ConvexOutline::outside(double x, double y, std::size_t from) const noexcept {
  const std::size_t n = edges_.size();
  for (std::size_t k = 0, i = from; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
    const Edge& e = edges_[i];
    if ((x - e.ax) * e.ey > (y - e.ay) * e.ex) return true;
  }
  return false;
}

double ConvexOutline::distance(double x, double y) const noexcept {
  if (edges_.empty() || !outside(x, y, 0)) return 0.0;
  // The least squared distance, rooted once (as the one-off routine does).
  double best = std::numeric_limits<double>::infinity();
  for (const Edge& e : edges_) {
    const double d2 = squared_distance(e, x, y);
    if (d2 < best) best = d2;  // NaN never wins
  }
  return std::sqrt(best);
}

// The distance is the root of the least edge square, and the square root is
// monotonic, so it compares with `limit` as the nearest of the edges' own
// roots does: the answer is true exactly when some edge's root passes.
// Rooting only squares up to a bound just above limit squared changes
// nothing: a square whose rounded root is at most `limit` lies below
// limit^2 * (1 + 2^-50), far under the bound, while the limit keeps its square
// in the normal range. Edges that `near` leaves out have roots above a limit
// at least this one, so they pass neither comparison.
template <bool OrEqual>
bool ConvexOutline::below(double x, double y, double limit, std::size_t& hint,
                          std::span<const std::uint32_t> near) const noexcept {
  const auto passes = [limit](double d) { return OrEqual ? d <= limit : d < limit; };
  const std::size_t m = near.size();
  if (hint >= m) hint = 0;
  if (edges_.empty() || !outside(x, y, m ? near[hint] : 0)) return passes(0.0);
  const double bound = limit > 1e-150 && limit < 1e150 ? limit * limit * (1 + 1e-6)
                                                       : std::numeric_limits<double>::infinity();
  for (std::size_t k = 0, i = hint; k < m; ++k, i = i + 1 == m ? 0 : i + 1) {
    const double d2 = squared_distance(edges_[near[i]], x, y);
    if (d2 <= bound && passes(std::sqrt(d2))) {
      hint = i;
      return true;
    }
  }
  // No edge passes. A finite square that failed makes the answer false; only
  // when every square is NaN or +inf is the distance +inf, and then the
  // answer is how +inf compares (true only for "<= +inf", a limit for which
  // no edge is left out).
  return passes(std::numeric_limits<double>::infinity());
}

bool ConvexOutline::within(double x, double y, double limit, std::size_t& hint) const noexcept {
  return below<true>(x, y, limit, hint, all_);
}

bool ConvexOutline::closer_than(double x, double y, double limit,
                                std::size_t& hint) const noexcept {
  return below<false>(x, y, limit, hint, all_);
}

bool ConvexOutline::within(double x, double y, double limit, std::size_t& hint,
                           std::span<const std::uint32_t> near) const noexcept {
  return below<true>(x, y, limit, hint, near);
}

bool ConvexOutline::closer_than(double x, double y, double limit, std::size_t& hint,
                                std::span<const std::uint32_t> near) const noexcept {
  return below<false>(x, y, limit, hint, near);
}

// The edges left out have roots above `near_limit`; when the least root of
// the others is at most that, it is the least of all.
double ConvexOutline::distance(double x, double y, std::span<const std::uint32_t> near,
                               double near_limit) const noexcept {
  if (edges_.empty() || !outside(x, y, 0)) return 0.0;
  double best = std::numeric_limits<double>::infinity();
  for (const std::uint32_t i : near) {
    const double d2 = squared_distance(edges_[i], x, y);
    if (d2 < best) best = d2;  // NaN never wins
  }
  const double root = std::sqrt(best);
  return root <= near_limit ? root : distance(x, y);
}

// Leaving an edge out is exact: with coordinates within REACH, a point of
// the box is computed a few units in the last place (under 1e-9) from the
// box, and an edge's computed distance is, up to a like rounding, the length
// from the point to some point of the edge, so it is at least the true gap
// between the boxes less 1e-8. A gap over limit + SLACK then leaves every
// computed distance to the edge above the limit.
void ConvexOutline::edges_near(Point lo, Point hi, double limit,
                               std::vector<std::uint32_t>& out) const {
  out.clear();
  const auto inside_reach = [](const Point& p) {
    return std::abs(p[0]) <= REACH && std::abs(p[1]) <= REACH;
  };
  const bool judged =
      moderate_ && inside_reach(lo) && inside_reach(hi) && limit >= 0 && limit <= REACH;
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const Edge& e = edges_[i];
    if (judged) {
      const double bx = e.ax + e.ex;
      const double by = e.ay + e.ey;
      const double gap = std::max({lo[0] - std::max(e.ax, bx), std::min(e.ax, bx) - hi[0],
                                   lo[1] - std::max(e.ay, by), std::min(e.ay, by) - hi[1]});
      if (gap > limit + SLACK) continue;
    }
    out.push_back(static_cast<std::uint32_t>(i));
  }
}

}  // namespace kv_library
