// Exact segment predicates and measures: intersection kinds, crossing points, squared
// distances and orderings of distances against (doubled) limits.
#include <algorithm>
#include <cmath>

#include "kv-geom/point.hpp"

namespace kv_geom {

namespace {

constexpr I128 kI128Max = static_cast<I128>(~U128{0} >> 1);
constexpr I128 kI128Min = -kI128Max - 1;

I128 sat_add_i128(I128 a, I128 b) {
  I128 r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI128Max : kI128Min;
  return r;
}

I128 sat_mul_i128(I128 a, I128 b) {
  I128 r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kI128Min : kI128Max;
  return r;
}

// (p - a) . (b - a) with saturation at the single sum that can leave the 128-bit range.
I128 dot(Point a, Point b, Point p) {
  const I128 ux = sat_sub(b.x, a.x), uy = sat_sub(b.y, a.y);
  const I128 vx = sat_sub(p.x, a.x), vy = sat_sub(p.y, a.y);
  return sat_add_i128(ux * vx, uy * vy);
}

U128 dist2(Point p, Point q) {
  const U128 dx = abs_u128(sat_sub(p.x, q.x));
  const U128 dy = abs_u128(sat_sub(p.y, q.y));
  return dx * dx + dy * dy;  // each square is at most 2^126, so the sum fits
}

bool in_box(const Segment& s, Point p) {
  return std::min(s.a.x, s.b.x) <= p.x && p.x <= std::max(s.a.x, s.b.x) &&
         std::min(s.a.y, s.b.y) <= p.y && p.y <= std::max(s.a.y, s.b.y);
}

std::strong_ordering cmp_u128(U128 lhs, U128 rhs) {
  if (lhs < rhs) return std::strong_ordering::less;
  if (lhs > rhs) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

int rank(std::strong_ordering o) {
  return o < 0 ? 0 : (o == 0 ? 1 : 2);
}

std::strong_ordering least(std::strong_ordering a, std::strong_ordering b) {
  return rank(b) < rank(a) ? b : a;
}

// Which region of the segment is nearest to p: the start, the end, or the inside.
enum class Region { Start, End, Inside };

Region nearest_region(Point p, const Segment& s) {
  if (s.a == s.b || dot(s.a, s.b, p) <= 0) return Region::Start;
  const I128 ux = sat_sub(s.b.x, s.a.x), uy = sat_sub(s.b.y, s.a.y);
  const I128 wx = sat_sub(p.x, s.b.x), wy = sat_sub(p.y, s.b.y);
  if (sat_add_i128(wx * ux, wy * uy) >= 0) return Region::End;
  return Region::Inside;
}

}  // namespace

SegmentIntersection Segment::intersection_kind(const Segment& s1, const Segment& s2) {
  const Point a = s1.a, b = s1.b, c = s2.a, d = s2.b;
  if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
      std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y)) {
    return SegmentIntersection::Disjoint;
  }
  const int oc = orient(a, b, c), od = orient(a, b, d);
  const int oa = orient(c, d, a), ob = orient(c, d, b);
  if (oc * od < 0 && oa * ob < 0) return SegmentIntersection::Cross;
  if (oc == 0 && od == 0 && oa == 0 && ob == 0) {
    const bool vertical = a.x == b.x && c.x == d.x;
    const Coord lo1 = vertical ? std::min(a.y, b.y) : std::min(a.x, b.x);
    const Coord hi1 = vertical ? std::max(a.y, b.y) : std::max(a.x, b.x);
    const Coord lo2 = vertical ? std::min(c.y, d.y) : std::min(c.x, d.x);
    const Coord hi2 = vertical ? std::max(c.y, d.y) : std::max(c.x, d.x);
    const Coord lo = std::max(lo1, lo2), hi = std::min(hi1, hi2);
    if (hi > lo) return SegmentIntersection::Overlap;
    return hi == lo ? SegmentIntersection::Touch : SegmentIntersection::Disjoint;
  }
  if ((oc == 0 && in_box(s1, c)) || (od == 0 && in_box(s1, d)) || (oa == 0 && in_box(s2, a)) ||
      (ob == 0 && in_box(s2, b))) {
    return SegmentIntersection::Touch;
  }
  return SegmentIntersection::Disjoint;
}

bool Segment::intersects(const Segment& s1, const Segment& s2) {
  return intersection_kind(s1, s2) != SegmentIntersection::Disjoint;
}

std::optional<Point> Segment::crossing_point(const Segment& s1, const Segment& s2) {
  if (intersection_kind(s1, s2) != SegmentIntersection::Cross) return std::nullopt;
  const I128 d1x = sat_sub(s1.b.x, s1.a.x), d1y = sat_sub(s1.b.y, s1.a.y);
  const I128 d2x = sat_sub(s2.b.x, s2.a.x), d2y = sat_sub(s2.b.y, s2.a.y);
  const I128 ex = sat_sub(s2.a.x, s1.a.x), ey = sat_sub(s2.a.y, s1.a.y);
  const I128 den = d1x * d2y - d1y * d2x;  // not 0: the segments cross
  const I128 t = ex * d2y - ey * d2x;
  // Within range the products stay far below 2^127; saturation only guards wild input.
  const I128 qx = div_round_half_away(sat_mul_i128(d1x, t), den);
  const I128 qy = div_round_half_away(sat_mul_i128(d1y, t), den);
  return Point{sat_add(s1.a.x, clamp_to_coord(qx)), sat_add(s1.a.y, clamp_to_coord(qy))};
}

SquaredDistance Segment::point_dist2(Point p, const Segment& s) {
  switch (nearest_region(p, s)) {
    case Region::Start:
      return {dist2(p, s.a), 1};
    case Region::End:
      return {dist2(p, s.b), 1};
    case Region::Inside:
      break;
  }
  const I128 c = cross(s.a, s.b, p);
  const U128 m = abs_u128(c);
  return {sat_mul_u128(m, m), dist2(s.a, s.b)};
}

double Segment::point_distance(Point p, const Segment& s) {
  switch (nearest_region(p, s)) {
    case Region::Start:
      return std::sqrt(static_cast<double>(dist2(p, s.a)));
    case Region::End:
      return std::sqrt(static_cast<double>(dist2(p, s.b)));
    case Region::Inside:
      break;
  }
  return static_cast<double>(abs_u128(cross(s.a, s.b, p))) /
         std::sqrt(static_cast<double>(dist2(s.a, s.b)));
}

double Segment::distance(const Segment& s1, const Segment& s2) {
  if (intersects(s1, s2)) return 0.0;
  return std::min({point_distance(s1.a, s2), point_distance(s1.b, s2), point_distance(s2.a, s1),
                   point_distance(s2.b, s1)});
}

bool Segment::point_within(Point p, const Segment& s, Coord d) {
  if (d < 0) return false;
  const SquaredDistance q = point_dist2(p, s);
  const U128 d2 = U128(d) * 2;  // d < 2^63, so 2d fits
  return sat_mul_u128(4, q.num) <= sat_mul_u128(sat_mul_u128(d2, d2), q.den);
}

std::strong_ordering Segment::gap_cmp(const Segment& s1, const Segment& s2, I128 l2) {
  if (intersects(s1, s2)) return zero_cmp(l2);
  if (l2 < 0) return std::strong_ordering::greater;
  const U128 l = static_cast<U128>(l2);
  const U128 l_sq = sat_mul_u128(l, l);
  std::strong_ordering best = std::strong_ordering::greater;
  const auto take = [&](Point p, const Segment& s) {
    const SquaredDistance q = point_dist2(p, s);
    best = least(best, cmp_u128(sat_mul_u128(4, q.num), sat_mul_u128(l_sq, q.den)));
  };
  take(s1.a, s2);
  take(s1.b, s2);
  take(s2.a, s1);
  take(s2.b, s1);
  return best;
}

std::strong_ordering Segment::clearance_cmp(const Segment& s1, Coord w1, const Segment& s2,
                                            Coord w2, Coord clearance) {
  return gap_cmp(s1, s2, I128{w1} + I128{w2} + 2 * I128{clearance});
}

}  // namespace kv_geom
