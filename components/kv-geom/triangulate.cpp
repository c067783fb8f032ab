#include "kv-geom/triangulate.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

#include "kv-geom/boolean.hpp"
#include "kv-geom/fracture.hpp"

namespace kv_geom {
namespace {

constexpr std::int32_t NIL = -1;
constexpr std::size_t HASH_MIN_POINTS = 80;

GeomError too_many_vertices() {
  return GeomError::message("the shape has too many vertices to triangulate");
}

I128 orient3(Point a, Point b, Point c) {
  return I128{b.x - a.x} * (c.y - a.y) - I128{b.y - a.y} * (c.x - a.x);
}

int sign(I128 v) {
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// An ear clipper over one ring that runs counter-clockwise and may touch itself where
// holes were joined through zero-width cuts. Convex corners have orient > 0. Large rings
// look for blocking vertices along a z-order curve instead of around the whole ring.
class EarClipper {
 public:
  // ids[k] names ring[k]'s point; equal points share one id, as the copies made where
  // holes were joined must, so that a diagonal may end at either copy.
  EarClipper(const std::vector<Point>& ring, const std::vector<std::uint32_t>& ids,
             std::vector<std::uint32_t>& out, std::uint32_t base)
      : out_(out), base_(base) {
    const auto n = static_cast<std::int32_t>(ring.size());
    nodes_.reserve(ring.size() * 3 / 2 + 4);
    for (std::int32_t i = 0; i < n; ++i) {
      nodes_.push_back(
          Node{ring[i], ids[static_cast<std::size_t>(i)], (i + n - 1) % n, (i + 1) % n});
    }
    uses_.assign(ring.size(), 0);
    for (std::uint32_t id : ids) ++uses_[id];
    if (ring.size() > HASH_MIN_POINTS) {
      auto box = points_bounds(ring);
      min_x_ = static_cast<double>(box->min_x);
      min_y_ = static_cast<double>(box->min_y);
      const double size = std::max(static_cast<double>(box->max_x - box->min_x),
                                   static_cast<double>(box->max_y - box->min_y));
      inv_size_ = size > 0 ? 32767.0 / size : 0.0;
    }
  }

  // False when a part of non-zero area was left that no diagonal could split.
  bool run() {
    if (nodes_.size() < 3) return true;
    std::int32_t start = filter(0, NIL);
    std::vector<std::pair<std::int32_t, int>> work{{start, 0}};
    // Each pass either cuts ears or splits the ring in two, so the work list
    // is bounded by the vertex count.
    while (!work.empty()) {
      auto [ear, pass] = work.back();
      work.pop_back();
      if (!clip(ear, pass, work)) return false;
    }
    return true;
  }

 private:
  struct Node {
    Point p;
    std::uint32_t i = 0;
    std::int32_t prev = NIL;
    std::int32_t next = NIL;
    std::uint32_t z = 0;
    std::int32_t prev_z = NIL;
    std::int32_t next_z = NIL;
  };

  Node& at(std::int32_t k) { return nodes_[static_cast<std::size_t>(k)]; }
  bool repeated(std::int32_t k) const { return uses_[nodes_[static_cast<std::size_t>(k)].i] > 1; }
  const Point& pt(std::int32_t k) const { return nodes_[static_cast<std::size_t>(k)].p; }
  I128 turn(std::int32_t a, std::int32_t b, std::int32_t c) const {
    return orient3(pt(a), pt(b), pt(c));
  }

  void emit(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (turn(a, b, c) == 0) return;  // a zero-area triangle covers nothing
    out_.push_back(base_ + at(a).i);
    out_.push_back(base_ + at(b).i);
    out_.push_back(base_ + at(c).i);
  }

  void remove(std::int32_t k) {
    Node& n = at(k);
    at(n.next).prev = n.prev;
    at(n.prev).next = n.next;
    if (n.prev_z != NIL) at(n.prev_z).next_z = n.next_z;
    if (n.next_z != NIL) at(n.next_z).prev_z = n.prev_z;
  }

  // Removes repeated and collinear vertices (they cover nothing) from start up to end.
  std::int32_t filter(std::int32_t start, std::int32_t end) {
    if (start == NIL) return NIL;
    if (end == NIL) end = start;
    std::int32_t p = start;
    bool again = false;
    do {
      again = false;
      if (pt(p) == pt(at(p).next) || turn(at(p).prev, p, at(p).next) == 0) {
        remove(p);
        p = end = at(p).prev;
        if (p == at(p).next) break;
        again = true;
      } else {
        p = at(p).next;
      }
    } while (again || p != end);
    return end;
  }

  std::uint32_t z_order(Point p) const {
    auto spread = [](std::uint32_t v) {
      v = (v | (v << 8)) & 0x00FF00FF;
      v = (v | (v << 4)) & 0x0F0F0F0F;
      v = (v | (v << 2)) & 0x33333333;
      v = (v | (v << 1)) & 0x55555555;
      return v;
    };
    const double fx = (static_cast<double>(p.x) - min_x_) * inv_size_;
    const double fy = (static_cast<double>(p.y) - min_y_) * inv_size_;
    const auto x = static_cast<std::uint32_t>(std::clamp(fx, 0.0, 32767.0));
    const auto y = static_cast<std::uint32_t>(std::clamp(fy, 0.0, 32767.0));
    return spread(x) | (spread(y) << 1);
  }

  void index_curve(std::int32_t start) {
    std::vector<std::int32_t> ring;
    std::int32_t p = start;
    do {
      at(p).z = z_order(pt(p));
      ring.push_back(p);
      p = at(p).next;
    } while (p != start && ring.size() <= nodes_.size());
    std::stable_sort(ring.begin(), ring.end(),
                     [&](std::int32_t a, std::int32_t b) { return at(a).z < at(b).z; });
    for (std::size_t k = 0; k < ring.size(); ++k) {
      at(ring[k]).prev_z = k == 0 ? NIL : ring[k - 1];
      at(ring[k]).next_z = k + 1 == ring.size() ? NIL : ring[k + 1];
    }
  }

  bool in_triangle(Point a, Point b, Point c, Point p) const {
    return orient3(a, b, p) >= 0 && orient3(b, c, p) >= 0 && orient3(c, a, p) >= 0;
  }

  // Whether direction v -> x runs strictly inside the corner at v between the rays to
  // `right` and `left` (counter-clockwise from right to left).
  static bool into_corner(Point v, Point right, Point left, Point x) {
    return orient3(v, right, x) > 0 && orient3(v, left, x) < 0;
  }

  // A vertex inside the ear's triangle blocks it unless it is a convex corner; a copy of
  // a corner of the triangle (where holes were joined or touch) also blocks it when one
  // of its edges runs into the triangle.
  bool blocks(std::int32_t k, std::int32_t a, std::int32_t b, std::int32_t c) const {
    if (k == a || k == b || k == c) return false;
    const Node& n = nodes_[static_cast<std::size_t>(k)];
    const Point pa = pt(a), pb = pt(b), pc = pt(c);
    const Point u = pt(n.prev), w = pt(n.next);
    if (n.p == pb && (into_corner(pb, pc, pa, u) || into_corner(pb, pc, pa, w))) return true;
    if (n.p == pa && (into_corner(pa, pb, pc, u) || into_corner(pa, pb, pc, w))) return true;
    if (n.p == pc && (into_corner(pc, pa, pb, u) || into_corner(pc, pa, pb, w))) return true;
    return in_triangle(pa, pb, pc, n.p) && orient3(u, n.p, w) <= 0;
  }

  // The quick test is exact on a simple ring; around a point that the ring passes more
  // than once (holes joined through cuts, touching holes) it can be fooled by the other
  // passes, and the full test decides there.
  bool is_ear(std::int32_t b) {
    const std::int32_t a = at(b).prev, c = at(b).next;
    if (repeated(a) || repeated(b) || repeated(c)) {
      if (turn(a, b, c) <= 0) return false;
      if (inv_size_ == 0.0) return exact_ear(b);
      const std::optional<bool> local = local_ear(b);
      return local ? *local : exact_ear(b);
    }
    return quick_ear(b);
  }

  bool quick_ear(std::int32_t b) {
    const std::int32_t a = at(b).prev, c = at(b).next;
    if (turn(a, b, c) <= 0) return false;

    const Rect box = Rect::from_corners(pt(a), pt(b)).include(pt(c));
    if (inv_size_ == 0.0) {
      for (std::int32_t p = at(c).next; p != a; p = at(p).next) {
        if (box.contains_point(pt(p)) && blocks(p, a, b, c)) return false;
      }
      return true;
    }
    const std::uint32_t min_z = z_order({box.min_x, box.min_y});
    const std::uint32_t max_z = z_order({box.max_x, box.max_y});
    for (std::int32_t p = at(b).prev_z; p != NIL && at(p).z >= min_z; p = at(p).prev_z) {
      if (box.contains_point(pt(p)) && blocks(p, a, b, c)) return false;
    }
    for (std::int32_t p = at(b).next_z; p != NIL && at(p).z <= max_z; p = at(p).next_z) {
      if (box.contains_point(pt(p)) && blocks(p, a, b, c)) return false;
    }
    return true;
  }

  static bool on_segment(Point p, Point q, Point r) {
    return q.x <= std::max(p.x, r.x) && q.x >= std::min(p.x, r.x) && q.y <= std::max(p.y, r.y) &&
           q.y >= std::min(p.y, r.y);
  }

  static bool intersects(Point p1, Point q1, Point p2, Point q2) {
    const int o1 = sign(orient3(p1, q1, p2)), o2 = sign(orient3(p1, q1, q2));
    const int o3 = sign(orient3(p2, q2, p1)), o4 = sign(orient3(p2, q2, q1));
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && on_segment(p1, p2, q1)) || (o2 == 0 && on_segment(p1, q2, q1)) ||
           (o3 == 0 && on_segment(p2, p1, q2)) || (o4 == 0 && on_segment(p2, q1, q2));
  }

  bool locally_inside(std::int32_t a, std::int32_t b) const {
    const Node& n = nodes_[static_cast<std::size_t>(a)];
    if (orient3(pt(n.prev), n.p, pt(n.next)) > 0) {
      return orient3(n.p, pt(b), pt(n.next)) <= 0 && orient3(n.p, pt(n.prev), pt(b)) <= 0;
    }
    return orient3(n.p, pt(b), pt(n.prev)) > 0 || orient3(n.p, pt(n.next), pt(b)) > 0;
  }

  // Whether the middle of a-b lies inside the ring (even-odd), in doubled coordinates.
  bool middle_inside(std::int32_t a, std::int32_t b) const {
    const I128 px = I128{pt(a).x} + pt(b).x, py = I128{pt(a).y} + pt(b).y;
    bool inside = false;
    std::int32_t p = a;
    std::size_t guard = 0;
    do {
      const Point s = pt(p), e = pt(nodes_[static_cast<std::size_t>(p)].next);
      if (((2 * I128{s.y} > py) != (2 * I128{e.y} > py)) && e.y != s.y) {
        const I128 dy = I128{e.y} - s.y;
        const I128 lhs = (px - 2 * I128{s.x}) * dy;
        const I128 rhs = (I128{e.x} - s.x) * (py - 2 * I128{s.y});
        if (dy > 0 ? lhs < rhs : lhs > rhs) inside = !inside;
      }
      p = nodes_[static_cast<std::size_t>(p)].next;
    } while (p != a && ++guard <= nodes_.size());
    return inside;
  }

  bool intersects_ring(std::int32_t a, std::int32_t b) const {
    std::int32_t p = a;
    std::size_t guard = 0;
    do {
      const Node& n = nodes_[static_cast<std::size_t>(p)];
      const Node& nn = nodes_[static_cast<std::size_t>(n.next)];
      const std::uint32_t ia = nodes_[static_cast<std::size_t>(a)].i;
      const std::uint32_t ib = nodes_[static_cast<std::size_t>(b)].i;
      if (n.i != ia && nn.i != ia && n.i != ib && nn.i != ib &&
          intersects(n.p, nn.p, pt(a), pt(b))) {
        return true;
      }
      p = n.next;
    } while (p != a && ++guard <= nodes_.size());
    return false;
  }

  bool valid_diagonal(std::int32_t a, std::int32_t b) const {
    const Node& na = nodes_[static_cast<std::size_t>(a)];
    const Node& nb = nodes_[static_cast<std::size_t>(b)];
    if (nodes_[static_cast<std::size_t>(na.next)].i == nb.i ||
        nodes_[static_cast<std::size_t>(na.prev)].i == nb.i || intersects_ring(a, b)) {
      return false;
    }
    if (locally_inside(a, b) && locally_inside(b, a) && middle_inside(a, b) &&
        (orient3(pt(na.prev), na.p, pt(nb.prev)) != 0 || orient3(na.p, pt(nb.prev), nb.p) != 0)) {
      return true;
    }
    return na.p == nb.p && orient3(pt(na.prev), na.p, pt(na.next)) < 0 &&
           orient3(pt(nb.prev), nb.p, pt(nb.next)) < 0;
  }

  // Whether x lies strictly inside the corner at node k, counter-clockwise from the way
  // to its next vertex round to the way to its previous one.
  bool in_corner(std::int32_t k, Point x) const {
    const Node& n = nodes_[static_cast<std::size_t>(k)];
    const Point v = n.p, to_next = pt(n.next), to_prev = pt(n.prev);
    const I128 turn_here = orient3(to_prev, v, to_next);
    const I128 s1 = orient3(v, to_next, x), s2 = orient3(v, to_prev, x);
    if (turn_here > 0) return s1 > 0 && s2 < 0;  // convex: inside both rays
    if (turn_here < 0) return s1 > 0 || s2 < 0;  // reflex: outside the notch
    return s1 > 0;                               // straight on
  }

  // The full test of a cut a-b: it leaves both corners inward, crosses no edge, passes
  // through no vertex and its middle lies inside the ring.
  bool exact_diagonal(std::int32_t a, std::int32_t b) const {
    const Point pa = pt(a), pb = pt(b);
    if (pa == pb || !in_corner(a, pb) || !in_corner(b, pa)) return false;
    const Segment d{pa, pb};
    std::vector<Point> doubled;
    std::int32_t p = a;
    for (std::size_t guard = 0; guard <= nodes_.size(); ++guard) {
      const Point u = pt(p), v = pt(nodes_[static_cast<std::size_t>(p)].next);
      const SegmentIntersection kind = Segment::intersection_kind(Segment{u, v}, d);
      if (kind == SegmentIntersection::Cross || kind == SegmentIntersection::Overlap) return false;
      if (u != pa && u != pb && d.contains(u)) return false;
      doubled.push_back({2 * u.x, 2 * u.y});
      p = nodes_[static_cast<std::size_t>(p)].next;
      if (p == a) break;
    }
    const auto w = ring_winding(doubled, Point{pa.x + pb.x, pa.y + pb.y});
    return w && *w != 0;
  }

  // Cuts the ring along a-b into two rings; returns a node of the second.
  std::int32_t split(std::int32_t a, std::int32_t b) {
    const auto a2 = static_cast<std::int32_t>(nodes_.size());
    const std::int32_t b2 = a2 + 1;
    const std::int32_t an = at(a).next, bp = at(b).prev;
    nodes_.push_back(Node{at(a).p, at(a).i, NIL, NIL});
    nodes_.push_back(Node{at(b).p, at(b).i, NIL, NIL});
    at(a).next = b;
    at(b).prev = a;
    at(a2).next = an;
    at(an).prev = a2;
    at(b2).next = a2;
    at(a2).prev = b2;
    at(bp).next = b2;
    at(b2).prev = bp;
    return b2;
  }

  // Doubled area of the loop from a up to the node before b.
  I128 loop_area(std::int32_t a, std::int32_t b) const {
    std::vector<Point> loop;
    for (std::int32_t p = a; p != b && loop.size() <= nodes_.size();
         p = nodes_[static_cast<std::size_t>(p)].next) {
      loop.push_back(pt(p));
    }
    return ring_area2(loop);
  }

  I128 ring_area(std::int32_t start) const {
    std::vector<Point> ring;
    std::int32_t p = start;
    do {
      ring.push_back(pt(p));
      p = nodes_[static_cast<std::size_t>(p)].next;
    } while (p != start && ring.size() <= nodes_.size());
    return ring_area2(ring);
  }

  bool clip(std::int32_t ear, int pass, std::vector<std::pair<std::int32_t, int>>& work) {
    if (ear == NIL) return true;
    if (pass == 0 && inv_size_ != 0.0) index_curve(ear);
    std::int32_t stop = ear;
    while (at(ear).prev != at(ear).next) {
      const std::int32_t prev = at(ear).prev, next = at(ear).next;
      if (is_ear(ear)) {
        emit(prev, ear, next);
        remove(ear);
        // Skipping the next vertex leaves fewer slivers.
        ear = at(next).next;
        stop = ear;
        continue;
      }
      ear = next;
      if (ear != stop) continue;
      if (pass == 0) {
        work.emplace_back(filter(ear, NIL), 1);
      } else if (pass == 1) {
        work.emplace_back(filter(ear, NIL), 2);
      } else if (pass == 2) {
        return split_ring(ear, work);
      } else {
        return exhaust(ear, work);
      }
      return true;
    }
    return true;
  }

  bool split_ring(std::int32_t start, std::vector<std::pair<std::int32_t, int>>& work) {
    std::int32_t a = start;
    do {
      for (std::int32_t b = at(at(a).next).next; b != at(a).prev; b = at(b).next) {
        if (at(a).i != at(b).i && valid_diagonal(a, b) && exact_diagonal(a, b)) {
          std::int32_t c = split(a, b);
          a = filter(a, at(a).next);
          c = filter(c, at(c).next);
          work.emplace_back(a, 0);
          work.emplace_back(c, 0);
          return true;
        }
      }
      a = at(a).next;
    } while (a != start);
    work.emplace_back(start, 3);
    return true;
  }

  // Whether b is an ear by the full test: no vertex strictly inside the triangle or on the
  // new diagonal, and no edge crossing the diagonal or running through the triangle.
  bool exact_ear(std::int32_t b) const {
    const std::int32_t a = nodes_[static_cast<std::size_t>(b)].prev;
    const std::int32_t c = nodes_[static_cast<std::size_t>(b)].next;
    const Point pa = pt(a), pb = pt(b), pc = pt(c);
    if (orient3(pa, pb, pc) <= 0) return false;
    auto strictly_inside2 = [&](I128 x2, I128 y2) {
      // (x2, y2) is a doubled point.
      auto o = [](Point u, Point v, I128 x, I128 y) {
        return (2 * I128{v.x} - 2 * I128{u.x}) * (y - 2 * I128{u.y}) -
               (2 * I128{v.y} - 2 * I128{u.y}) * (x - 2 * I128{u.x});
      };
      return o(pa, pb, x2, y2) > 0 && o(pb, pc, x2, y2) > 0 && o(pc, pa, x2, y2) > 0;
    };
    const Segment diagonal{pa, pc};
    const Rect box = Rect::from_corners(pa, pb).include(pc);
    // The triangle's middle, in thirds of a nanometre, must be inside the ring: where the
    // ring runs back over itself a corner may turn the right way while the triangle lies
    // outside.
    const I128 gx = I128{pa.x} + pb.x + pc.x, gy = I128{pa.y} + pb.y + pc.y;
    std::int64_t winding = 0;
    std::int32_t p = a;
    for (std::size_t guard = 0; guard <= nodes_.size(); ++guard) {
      const std::int32_t next = nodes_[static_cast<std::size_t>(p)].next;
      const Point u = pt(p), v = pt(next);
      if (p != a && p != b && p != c && box.contains_point(u)) {
        if (strictly_inside2(2 * I128{u.x}, 2 * I128{u.y})) return false;
        if (u != pa && u != pc && diagonal.contains(u)) return false;
      }
      if (p != a && p != b && Rect::intersection(Rect::from_corners(u, v), box)) {
        if (Segment::intersection_kind(Segment{u, v}, diagonal) == SegmentIntersection::Cross) {
          return false;
        }
        if (strictly_inside2(I128{u.x} + v.x, I128{u.y} + v.y)) return false;
      }
      const I128 uy = 3 * I128{u.y}, vy = 3 * I128{v.y};
      if ((uy <= gy) != (vy <= gy)) {
        const I128 cr =
            (3 * I128{v.x} - 3 * I128{u.x}) * (gy - uy) - (vy - uy) * (gx - 3 * I128{u.x});
        if (cr == 0) return false;  // the middle lies on an edge
        if (uy <= gy && cr > 0) ++winding;
        if (uy > gy && cr < 0) --winding;
      }
      p = next;
      if (p == a) break;
    }
    return winding != 0;
  }

  // The full test of exact_ear made on the vertices near the triangle only (found along
  // the z-order curve). No vertex lies inside another edge of the ring (the overlay's
  // rings and every cut made here keep it so), so an edge that enters the triangle has an
  // end near it. Where an edge runs along a side of the triangle the ring may enclose
  // nothing there, and only the whole ring can tell: no answer.
  std::optional<bool> local_ear(std::int32_t b) const {
    const std::int32_t a = nodes_[static_cast<std::size_t>(b)].prev;
    const std::int32_t c = nodes_[static_cast<std::size_t>(b)].next;
    const Point pa = pt(a), pb = pt(b), pc = pt(c);
    const Rect box = Rect::from_corners(pa, pb).include(pc);
    const Segment diagonal{pa, pc};
    auto o2 = [](Point u, Point v, I128 x, I128 y) {
      return (2 * I128{v.x} - 2 * I128{u.x}) * (y - 2 * I128{u.y}) -
             (2 * I128{v.y} - 2 * I128{u.y}) * (x - 2 * I128{u.x});
    };
    auto inside2 = [&](I128 x, I128 y) {
      return o2(pa, pb, x, y) > 0 && o2(pb, pc, x, y) > 0 && o2(pc, pa, x, y) > 0;
    };
    auto corner = [&](Point q) { return q == pa || q == pb || q == pc; };
    std::optional<bool> verdict;
    bool unsure = false;
    auto check = [&](std::int32_t p) {
      if (p == a || p == b || p == c) return;
      const Node& n = nodes_[static_cast<std::size_t>(p)];
      const Point q = n.p;
      if (!box.contains_point(q)) return;
      if (inside2(2 * I128{q.x}, 2 * I128{q.y}) || (!corner(q) && diagonal.contains(q))) {
        verdict = false;
        return;
      }
      for (const Point other : {pt(n.prev), pt(n.next)}) {
        if (corner(q) && corner(other) && q != other) {
          unsure = true;
          continue;
        }
        if (Segment::intersection_kind(Segment{q, other}, diagonal) == SegmentIntersection::Cross ||
            inside2(I128{q.x} + other.x, I128{q.y} + other.y)) {
          verdict = false;
          return;
        }
      }
    };
    const std::uint32_t min_z = z_order({box.min_x, box.min_y});
    const std::uint32_t max_z = z_order({box.max_x, box.max_y});
    for (std::int32_t p = nodes_[static_cast<std::size_t>(b)].prev_z;
         p != NIL && nodes_[static_cast<std::size_t>(p)].z >= min_z && !verdict;
         p = nodes_[static_cast<std::size_t>(p)].prev_z) {
      check(p);
    }
    for (std::int32_t p = nodes_[static_cast<std::size_t>(b)].next_z;
         p != NIL && nodes_[static_cast<std::size_t>(p)].z <= max_z && !verdict;
         p = nodes_[static_cast<std::size_t>(p)].next_z) {
      check(p);
    }
    if (verdict) return verdict;
    if (unsure) return std::nullopt;
    return true;
  }

  // The last resort for a ring the faster passes could not finish: clip ears found by the
  // full test until none is left.
  bool exhaust(std::int32_t start, std::vector<std::pair<std::int32_t, int>>& work) {
    std::int32_t ring = start;
    while (ring != NIL && at(ring).prev != at(ring).next) {
      std::int32_t found = NIL;
      std::int32_t p = ring;
      do {
        if (exact_ear(p)) {
          found = p;
          break;
        }
        p = at(p).next;
      } while (p != ring);
      if (found == NIL) return pinch(ring, work);
      const std::int32_t prev = at(found).prev, next = at(found).next;
      emit(prev, found, next);
      remove(found);
      ring = filter(next, NIL);
    }
    return true;
  }

  bool pinch(std::int32_t start, std::vector<std::pair<std::int32_t, int>>& work) {
    std::int32_t a = start;
    // A ring pinched at a repeated point into two lobes that both turn counter-clockwise
    // blocks every ear with the other copy of the point; cut it there.
    a = start;
    do {
      for (std::int32_t b = at(a).next; b != a; b = at(b).next) {
        if (pt(a) != pt(b)) continue;
        if (loop_area(a, b) < 0 || loop_area(b, a) < 0) continue;
        const std::int32_t a_prev = at(a).prev, b_prev = at(b).prev;
        at(b_prev).next = a;
        at(a).prev = b_prev;
        at(a_prev).next = b;
        at(b).prev = a_prev;
        work.emplace_back(filter(a, NIL), 0);
        work.emplace_back(filter(b, NIL), 0);
        return true;
      }
      a = at(a).next;
    } while (a != start);
    // Nothing left to split: only a part without area may remain.
    return ring_area(start) == 0;
  }

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> uses_;  // how often the ring passes each point
  std::vector<std::uint32_t>& out_;
  std::uint32_t base_;
  double min_x_ = 0.0, min_y_ = 0.0, inv_size_ = 0.0;
};

}  // namespace

std::vector<std::array<Point, 3>> Triangulation::triangles() const {
  std::vector<std::array<Point, 3>> out;
  out.reserve(indices.size() / 3);
  for (std::size_t k = 0; k + 3 <= indices.size(); k += 3) {
    std::array<Point, 3> t;
    for (std::size_t j = 0; j < 3; ++j) {
      // Every index names a point: the triangulator never returns another.
      assert(indices[k + j] < points.size());
      t[j] = points.at(indices[k + j]);
    }
    out.push_back(t);
  }
  return out;
}

GeomResult<Triangulation> triangulate_polygon(const PolygonSet& set) {
  if (auto ok = set.check_range(); !ok) return std::unexpected(ok.error());
  if (set.vertex_count() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(too_many_vertices());
  }
  // Rings keep their stored directions: a hole running the other way from its outer ring
  // stays open, one running the same way is covered.
  std::vector<RingRef> rings;
  for (const Polygon& poly : set.polygons) {
    rings.push_back(poly.outer.points);
    for (const Contour& hole : poly.holes) rings.push_back(hole.points);
  }
  auto resolved = boolean_op(rings, {}, OverlayRule::Subject, FillRule::NonZero);
  if (!resolved) return std::unexpected(resolved.error());

  Triangulation out;
  for (const Polygon& poly : resolved->polygons) {
    auto ring = fracture(poly);
    if (!ring) return std::unexpected(ring.error());
    if (ring->size() < 3) continue;
    std::vector<Point> unique = ring->points;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    if (out.points.size() + unique.size() > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(too_many_vertices());
    }
    std::vector<std::uint32_t> ids;
    ids.reserve(ring->size());
    for (const Point& p : ring->points) {
      ids.push_back(static_cast<std::uint32_t>(std::lower_bound(unique.begin(), unique.end(), p) -
                                               unique.begin()));
    }
    const auto base = static_cast<std::uint32_t>(out.points.size());
    EarClipper clipper(ring->points, ids, out.indices, base);
    if (!clipper.run()) {
      return std::unexpected(GeomError::message("the triangulator failed on valid input"));
    }
    out.points.insert(out.points.end(), unique.begin(), unique.end());
  }
  // Counter-clockwise throughout; the clipper emits no triangle without area.
  for (std::size_t k = 0; k + 3 <= out.indices.size(); k += 3) {
    const Point& a = out.points.at(out.indices[k]);
    const Point& b = out.points.at(out.indices[k + 1]);
    const Point& c = out.points.at(out.indices[k + 2]);
    if (orient3(a, b, c) < 0) std::swap(out.indices[k + 1], out.indices[k + 2]);
  }
  return out;
}

}  // namespace kv_geom
