#include "kv-geom/triangulate.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>

#include "kv-geom/boolean.hpp"
#include "kv-geom/fracture.hpp"
#include "kv-geom/grid.hpp"

namespace kv_geom {
namespace {

constexpr std::int32_t NIL = -1;
// Smaller rings are searched by walking them; larger ones through a grid.
constexpr std::size_t GRID_MIN_POINTS = 80;
// The bound on the rounds of redrawing one polygon (joining touching holes, resolving what
// the clipper left over).
constexpr int MAX_REPAIRS = 8;

GeomError too_many_vertices() {
  return GeomError::message("the shape has too many vertices to triangulate");
}

// An internal fault: every polygon of the overlay is cut or redrawn within MAX_REPAIRS
// rounds.
GeomError triangulator_failed() {
  return GeomError::message("the triangulator failed on valid input");
}

Point minus(Point a, Point b) {
  return {a.x - b.x, a.y - b.y};
}

bool same_direction(Point d, Point e) {
  return !angle_less(d, e) && !angle_less(e, d);
}

// An ear clipper over one ring that runs counter-clockwise and may touch itself where
// holes were joined through zero-width cuts, so that one point may be passed several
// times. Convex corners have orient > 0.
//
// The ring is kept weakly simple throughout (it never crosses itself, it only touches or
// runs back along itself) and free of points lying inside an edge: every such point is
// made a vertex of the edge first, and a cut that would pass through one takes it as a
// vertex. With that, whether an ear may be cut is decided by the vertices in the cells of
// a grid that its triangle covers, and every test is exact, so the cost stays near linear
// however many holes were joined.
class EarClipper {
 public:
  // ids[k] names ring[k]'s point; equal points share one id, as the copies made where
  // holes were joined must, so that a triangle may end at either copy.
  EarClipper(const std::vector<Point>& ring, const std::vector<std::uint32_t>& ids,
             std::size_t id_count, std::vector<std::uint32_t>& out, std::uint32_t base)
      : out_(out), base_(base) {
    const auto n = static_cast<std::int32_t>(ring.size());
    nodes_.reserve(ring.size() * 3 / 2 + 4);
    for (std::int32_t i = 0; i < n; ++i) {
      nodes_.push_back(
          Node{ring[i], ids[static_cast<std::size_t>(i)], (i + n - 1) % n, (i + 1) % n});
    }
    uses_.assign(id_count, 0);
    for (std::uint32_t id : ids) ++uses_[id];
  }

  // Cuts the ring into triangles; returns the parts of it that could not be cut (rings
  // that run counter-clockwise, to be resolved again), or nothing when edges of the ring
  // cross.
  std::optional<std::vector<std::vector<Point>>> run() {
    if (nodes_.size() < 3) return std::vector<std::vector<Point>>{};
    if (!prepare_edges()) return std::nullopt;
    // Joins of zero length (a hole joined where it touches) have no direction; they go
    // before the ways through each point are matched.
    const std::int32_t start = filter(0, NIL);
    if (start == NIL || at(start).next == at(start).prev) return std::vector<std::vector<Point>>{};
    std::vector<std::pair<std::int32_t, int>> work;
    const auto rings = relink(start);
    if (!rings) return std::nullopt;
    for (std::int32_t ring : *rings) work.emplace_back(filter(ring, NIL), 0);
    build_grid();
    // A ring comes back to the list only after filtering removed a vertex from it.
    while (!work.empty()) {
      auto [ear, pass] = work.back();
      work.pop_back();
      clip(ear, pass, work);
    }
    return std::move(left_over_);
  }

 private:
  struct Node {
    Point p;
    std::uint32_t i = 0;
    std::int32_t prev = NIL;
    std::int32_t next = NIL;
    std::int32_t ring = 0;            // which ring the node is on, once the ring falls apart
    std::int32_t next_in_cell = NIL;  // the grid's bucket list
    bool live = true;
  };

  Node& at(std::int32_t k) { return nodes_[static_cast<std::size_t>(k)]; }
  const Node& at(std::int32_t k) const { return nodes_[static_cast<std::size_t>(k)]; }
  const Point& pt(std::int32_t k) const { return nodes_[static_cast<std::size_t>(k)].p; }
  I128 turn(std::int32_t a, std::int32_t b, std::int32_t c) const {
    return cross(pt(a), pt(b), pt(c));
  }
  bool gridded() const { return grid_.has_value(); }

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
    n.live = false;  // the grid drops it lazily
    --uses_[n.i];
    ++removed_;
  }

  // A new node with the point, id and ring of `like`, linked between prev and next.
  std::int32_t insert_copy(std::int32_t like, std::int32_t prev, std::int32_t next) {
    const auto k = static_cast<std::int32_t>(nodes_.size());
    nodes_.push_back(Node{pt(like), at(like).i, prev, next, at(like).ring});
    at(prev).next = k;
    at(next).prev = k;
    ++uses_[at(k).i];
    if (gridded()) add_to_grid(k);
    return k;
  }

  // Removes repeated and collinear vertices (they cover nothing) from start up to end. A
  // vertex passed straight through stays where the ring passes its point again, or the
  // other pass would lie inside the edge that replaced it.
  std::int32_t filter(std::int32_t start, std::int32_t end) {
    if (start == NIL) return NIL;
    if (end == NIL) end = start;
    std::int32_t p = start;
    bool again = false;
    std::size_t guard = 0;
    do {
      again = false;
      const std::int32_t a = at(p).prev, c = at(p).next;
      bool drop = pt(p) == pt(c);
      if (!drop && turn(a, p, c) == 0) {
        const I128 dot = I128{pt(a).x - pt(p).x} * (pt(c).x - pt(p).x) +
                         I128{pt(a).y - pt(p).y} * (pt(c).y - pt(p).y);
        drop = dot >= 0 || uses_[at(p).i] == 1;
      }
      if (drop) {
        remove(p);
        p = end = a;
        if (p == at(p).next) break;
        again = true;
      } else {
        p = c;
      }
    } while ((again || p != end) && ++guard <= 4 * nodes_.size());
    return end;
  }

  // Checks that no two edges cross and makes every vertex that lies inside an edge a
  // vertex of that edge too, so that afterwards edges meet only at their ends. False when
  // two edges cross.
  bool prepare_edges() {
    std::vector<Segment> edges;
    edges.reserve(nodes_.size());
    for (const Node& n : nodes_) edges.push_back({n.p, pt(n.next)});
    bool crossed = false;
    // (edge, node whose point lies inside it)
    std::vector<std::pair<std::int32_t, std::int32_t>> inside;
    // Whether q, on the line through s, lies strictly between its ends.
    auto within = [](const Segment& s, Point q) {
      return q != s.a && q != s.b && std::min(s.a.x, s.b.x) <= q.x &&
             q.x <= std::max(s.a.x, s.b.x) && std::min(s.a.y, s.b.y) <= q.y &&
             q.y <= std::max(s.a.y, s.b.y);
    };
    for_each_close_pair(
        edges.size(), [&](std::size_t i) { return edges[i]; },
        [&](std::size_t i, std::size_t j) {
          const auto e = static_cast<std::int32_t>(i), f = static_cast<std::int32_t>(j);
          const Segment& se = edges[i];
          const Segment& sf = edges[j];
          const I128 o1 = cross(se.a, se.b, sf.a), o2 = cross(se.a, se.b, sf.b);
          const I128 o3 = cross(sf.a, sf.b, se.a), o4 = cross(sf.a, sf.b, se.b);
          if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) &&
              ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) {
            crossed = true;
            return false;
          }
          if (o1 == 0 && within(se, sf.a)) inside.emplace_back(e, f);
          if (o2 == 0 && within(se, sf.b)) inside.emplace_back(e, at(f).next);
          if (o3 == 0 && within(sf, se.a)) inside.emplace_back(f, e);
          if (o4 == 0 && within(sf, se.b)) inside.emplace_back(f, at(e).next);
          return true;
        });
    if (crossed) return false;
    std::sort(inside.begin(), inside.end(), [&](const auto& x, const auto& y) {
      if (x.first != y.first) return x.first < y.first;
      const Point u = pt(x.first), v = pt(at(x.first).next);
      auto along = [&](Point q) {
        return I128{q.x - u.x} * (v.x - u.x) + I128{q.y - u.y} * (v.y - u.y);
      };
      return along(pt(x.second)) < along(pt(y.second));
    });
    inside.erase(std::unique(inside.begin(), inside.end(),
                             [&](const auto& x, const auto& y) {
                               return x.first == y.first && pt(x.second) == pt(y.second);
                             }),
                 inside.end());
    for (std::size_t k = 0; k < inside.size();) {
      const std::int32_t edge = inside[k].first, end = at(edge).next;
      std::int32_t prev = edge;
      for (; k < inside.size() && inside[k].first == edge; ++k) {
        prev = insert_copy(inside[k].second, prev, end);
      }
    }
    return true;
  }

  // Where the ring passes a point several times, joins each way out of the point to the
  // way in that follows it counter-clockwise, so that the corners at the point no longer
  // overlap: joining a hole at the first pass through its point, whichever corner that
  // pass has, can leave them overlapping. Ways in the same direction are taken as the
  // two sides of a cut (in, then out). Nothing moves, so the area is the same; the ring may
  // fall apart into rings that only touch. Returns a node of each ring, or nothing when
  // the ring crosses itself at a point it passes more than once.
  std::optional<std::vector<std::int32_t>> relink(std::int32_t start) {
    std::vector<std::int32_t> order;
    std::int32_t q = start;
    do {
      order.push_back(q);
      q = at(q).next;
    } while (q != start && order.size() <= nodes_.size());
    std::vector<std::int32_t> by_point = order;
    std::sort(by_point.begin(), by_point.end(), [&](std::int32_t x, std::int32_t y) {
      return at(x).i != at(y).i ? at(x).i < at(y).i : x < y;
    });
    struct Way {
      Point d;
      bool out;
      std::int32_t node;
    };
    std::vector<Way> ways;
    std::vector<std::pair<std::int32_t, std::int32_t>> joins;  // (node, its new next)
    for (std::size_t lo = 0; lo < by_point.size();) {
      std::size_t hi = lo + 1;
      while (hi < by_point.size() && at(by_point[hi]).i == at(by_point[lo]).i) ++hi;
      if (hi - lo > 1) {
        const Point p = pt(by_point[lo]);
        ways.clear();
        for (std::size_t k = lo; k < hi; ++k) {
          ways.push_back({minus(pt(at(by_point[k]).next), p), true, by_point[k]});
          ways.push_back({minus(pt(at(by_point[k]).prev), p), false, by_point[k]});
        }
        std::sort(ways.begin(), ways.end(), [](const Way& x, const Way& y) {
          if (angle_less(x.d, y.d)) return true;
          if (angle_less(y.d, x.d)) return false;
          return !x.out && y.out;
        });
        // Ways that do not alternate belong to a ring crossing itself here.
        for (std::size_t k = 0; k < ways.size(); ++k) {
          if (ways[k].out == ways[(k + 1) % ways.size()].out) return std::nullopt;
        }
        for (std::size_t k = 0; k < ways.size(); ++k) {
          if (ways[k].out)
            joins.emplace_back(ways[(k + 1) % ways.size()].node, at(ways[k].node).next);
        }
      }
      lo = hi;
    }
    for (const auto& [node, next] : joins) {
      at(node).next = next;
      at(next).prev = node;
    }
    std::vector<std::int32_t> rings;
    std::vector<char> seen(nodes_.size(), 0);
    for (std::int32_t k : order) {
      if (seen[static_cast<std::size_t>(k)]) continue;
      rings.push_back(k);
      std::int32_t p = k;
      do {
        seen[static_cast<std::size_t>(p)] = 1;
        at(p).ring = static_cast<std::int32_t>(rings.size() - 1);
        p = at(p).next;
      } while (!seen[static_cast<std::size_t>(p)]);
    }
    return rings;
  }

  // The grid of nodes the ear test looks up, about one cell per node over the ring's box.
  // Removed nodes stay in their cells and are skipped.
  void build_grid() {
    if (nodes_.size() <= GRID_MIN_POINTS) return;
    Rect box = Rect::from_corners(nodes_[0].p, nodes_[0].p);
    for (const Node& n : nodes_) box = box.include(n.p);
    if (box.width() == 0 && box.height() == 0) return;
    grid_.emplace(box, nodes_.size());
    cells_.assign(grid_->count(), NIL);
    for (std::size_t k = 0; k < nodes_.size(); ++k) {
      if (nodes_[k].live) add_to_grid(static_cast<std::int32_t>(k));
    }
  }

  void add_to_grid(std::int32_t k) {
    const std::size_t cell = grid_->cell(pt(k));
    at(k).next_in_cell = cells_[cell];
    cells_[cell] = k;
  }

  // Calls f(k) for every live node of b's ring other than b whose point may lie in the
  // triangle a, b, c (the grid's cells that the triangle covers, column by column, for
  // large rings; the whole ring for small ones) until f returns false.
  template <class F>
  void for_each_near(std::int32_t b, F&& f) const {
    const std::int32_t a = at(b).prev, c = at(b).next;
    const Rect box = Rect::from_corners(pt(a), pt(b)).include(pt(c));
    if (!gridded()) {
      for (std::int32_t p = c; p != b; p = at(p).next) {
        if (box.contains_point(pt(p)) && !f(p)) return;
      }
      return;
    }
    const std::int32_t ring = at(b).ring;
    const std::array<Point, 3> corner{pt(a), pt(b), pt(c)};
    const CellGrid& g = *grid_;
    const std::size_t c0 = g.col(static_cast<double>(box.min_x));
    const std::size_t c1 = g.col(static_cast<double>(box.max_x));
    for (std::size_t col = c0; col <= c1; ++col) {
      // The triangle's y over this column, a nanometre wider each way against rounding.
      const double x0 = std::max(static_cast<double>(box.min_x), g.column_left(col)) - 1.0;
      const double x1 = std::min(static_cast<double>(box.max_x), g.column_left(col + 1)) + 1.0;
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      for (std::size_t e = 0; e < 3; ++e) {
        const Point u = corner[e], v = corner[(e + 1) % 3];
        const double ux = static_cast<double>(u.x), vx = static_cast<double>(v.x);
        const double uy = static_cast<double>(u.y), vy = static_cast<double>(v.y);
        const double from = std::max(x0, std::min(ux, vx)), to = std::min(x1, std::max(ux, vx));
        if (from > to) continue;
        if (u.x == v.x) {
          lo = std::min({lo, uy, vy});
          hi = std::max({hi, uy, vy});
          continue;
        }
        const double slope = (vy - uy) / (vx - ux);
        for (const double x : {from, to}) {
          const double y = uy + (x - ux) * slope;
          lo = std::min(lo, y);
          hi = std::max(hi, y);
        }
      }
      if (lo > hi) continue;
      const std::size_t r0 = g.row(std::max(lo - 1.0, static_cast<double>(box.min_y)));
      const std::size_t r1 = g.row(std::min(hi + 1.0, static_cast<double>(box.max_y)));
      for (std::size_t row = r0; row <= r1; ++row) {
        for (std::int32_t p = cells_[row * g.side() + col]; p != NIL; p = at(p).next_in_cell) {
          const Node& n = at(p);
          if (!n.live || p == b || n.ring != ring || !box.contains_point(n.p)) continue;
          if (!f(p)) return;
        }
      }
    }
  }

  enum class Verdict { No, Yes, YesThroughDiagonal };

  // Whether b's triangle with its neighbours a and c can be cut off. It can when it turns
  // counter-clockwise, no part of the ring enters it, and it lies inside the ring. The
  // ring enters it only through a vertex inside it, or from a vertex on its border along
  // an edge leaving into it (edges meet only at their ends, and a weakly simple ring
  // crosses no edge, so no edge passes through without a vertex in the triangle). Points
  // of the ring on the cut a-c are collected in on_cut_; the cut takes them as vertices.
  Verdict ear_verdict(std::int32_t b) {
    const std::int32_t a = at(b).prev, c = at(b).next;
    const Point pa = pt(a), pb = pt(b), pc = pt(c);
    if (cross(pa, pb, pc) <= 0) return Verdict::No;
    // Whether the way from q (on the triangle's border, with side tests s) towards w
    // runs into the open triangle: strictly left of every side q lies on.
    auto enters = [&](const std::array<I128, 3>& s, Point w) {
      return (s[0] != 0 || cross(pa, pb, w) > 0) && (s[1] != 0 || cross(pb, pc, w) > 0) &&
             (s[2] != 0 || cross(pc, pa, w) > 0);
    };
    if (enters({0, 1, 0}, pt(at(a).prev)) || enters({1, 0, 0}, pt(at(c).next))) return Verdict::No;
    on_cut_.clear();
    copies_.clear();
    bool along_sides = false;
    bool blocked = false;
    for_each_near(b, [&](std::int32_t p) {
      if (p == a || p == c) return true;
      const Point q = pt(p);
      const std::array<I128, 3> s{cross(pa, pb, q), cross(pb, pc, q), cross(pc, pa, q)};
      if (s[0] < 0 || s[1] < 0 || s[2] < 0) return true;
      if (s[0] > 0 && s[1] > 0 && s[2] > 0) {
        blocked = true;
        return false;
      }
      const Point u = pt(at(p).prev), w = pt(at(p).next);
      if (enters(s, u) || enters(s, w)) {
        blocked = true;
        return false;
      }
      if (q == pb) {
        copies_.push_back(p);
        for (const Point x : {u, w}) {
          if (cross(pb, pa, x) == 0 || cross(pb, pc, x) == 0) along_sides = true;
        }
      } else if (s[2] == 0 && q != pa && q != pc) {
        on_cut_.push_back(p);
      }
      return true;
    });
    if (blocked) return Verdict::No;
    // Near b the triangle is the corner between b's own edges; only other passes of the
    // ring through b running along those edges can make that corner lie outside.
    if (along_sides) {
      const std::optional<bool> inside = inside_at_corner(b);
      if (!(inside ? *inside : inside_at_middle(b))) return Verdict::No;
    }
    return on_cut_.empty() ? Verdict::Yes : Verdict::YesThroughDiagonal;
  }

  // The winding number just inside b's corner, read from the edges that leave b's point:
  // it changes by one across each, and a weakly simple counter-clockwise ring winds 0 or 1
  // everywhere, so it is known once both values occur around the point; nothing when
  // they do not.
  std::optional<bool> inside_at_corner(std::int32_t b) const {
    const Point pb = pt(b);
    struct Ray {
      Point d;
      int w;
    };
    std::vector<Ray> rays;
    auto add = [&](std::int32_t k) {
      rays.push_back({minus(pt(at(k).next), pb), +1});
      rays.push_back({minus(pt(at(k).prev), pb), -1});
    };
    add(b);
    for (std::int32_t k : copies_) add(k);
    std::sort(rays.begin(), rays.end(),
              [](const Ray& x, const Ray& y) { return angle_less(x.d, y.d); });
    const Point to_c = minus(pt(at(b).next), pb);
    int sum = 0, lo = 0, hi = 0;
    std::optional<int> corner;
    for (std::size_t k = 0; k < rays.size(); ++k) {
      sum += rays[k].w;
      if (k + 1 < rays.size() && same_direction(rays[k].d, rays[k + 1].d)) continue;
      lo = std::min(lo, sum);
      hi = std::max(hi, sum);
      if (same_direction(rays[k].d, to_c)) corner = sum;
    }
    if (!corner || hi - lo != 1) return std::nullopt;
    return *corner == hi;
  }

  // The same question for the ring as a whole: its winding around the triangle's middle,
  // counted in thirds of a nanometre. The middle lies on no edge, as nothing enters the
  // triangle.
  bool inside_at_middle(std::int32_t b) const {
    const Point pa = pt(at(b).prev), pb = pt(b), pc = pt(at(b).next);
    const I128 gx = I128{pa.x} + pb.x + pc.x, gy = I128{pa.y} + pb.y + pc.y;
    std::int64_t winding = 0;
    std::int32_t p = b;
    std::size_t guard = 0;
    do {
      const std::int32_t next = at(p).next;
      const Point u = pt(p), v = pt(next);
      const I128 uy = 3 * I128{u.y}, vy = 3 * I128{v.y};
      if ((uy <= gy) != (vy <= gy)) {
        const I128 cr =
            (3 * I128{v.x} - 3 * I128{u.x}) * (gy - uy) - (vy - uy) * (gx - 3 * I128{u.x});
        if (uy <= gy && cr > 0) ++winding;
        if (uy > gy && cr < 0) --winding;
      }
      p = next;
    } while (p != b && ++guard <= nodes_.size());
    return winding != 0;
  }

  // Cuts b's ear off. Points of the ring on the cut become vertices of it, copies of
  // themselves, so that no point lies inside an edge; the triangle is cut as a fan.
  void cut_ear(std::int32_t b, Verdict verdict) {
    const std::int32_t a = at(b).prev, c = at(b).next;
    if (verdict == Verdict::Yes) {
      emit(a, b, c);
      remove(b);
      return;
    }
    const Point pa = pt(a), pc = pt(c);
    auto along = [&](std::int32_t q) {
      return I128{pt(q).x - pa.x} * (pc.x - pa.x) + I128{pt(q).y - pa.y} * (pc.y - pa.y);
    };
    std::sort(on_cut_.begin(), on_cut_.end(),
              [&](std::int32_t x, std::int32_t y) { return along(x) < along(y); });
    on_cut_.erase(std::unique(on_cut_.begin(), on_cut_.end(),
                              [&](std::int32_t x, std::int32_t y) { return pt(x) == pt(y); }),
                  on_cut_.end());
    std::int32_t from = a;
    for (std::int32_t q : on_cut_) {
      const std::int32_t copy = insert_copy(q, from, b);
      emit(from, b, copy);
      from = copy;
    }
    emit(from, b, c);
    remove(b);
  }

  void clip(std::int32_t ear, int pass, std::vector<std::pair<std::int32_t, int>>& work) {
    if (ear == NIL) return;
    std::int32_t stop = ear;
    while (at(ear).prev != at(ear).next) {
      const std::int32_t next = at(ear).next;
      if (const Verdict v = ear_verdict(ear); v != Verdict::No) {
        cut_ear(ear, v);
        // Skipping the next vertex leaves fewer slivers.
        ear = at(next).next;
        stop = ear;
        continue;
      }
      ear = next;
      if (ear != stop) continue;
      // Cutting ears leaves spikes and straight runs behind; clear them and go on while
      // that changes anything.
      const std::size_t before = removed_;
      const std::int32_t rest = filter(ear, NIL);
      if (pass == 0 || removed_ != before) {
        work.emplace_back(rest, 1);
      } else {
        keep_left_over(rest);
      }
      return;
    }
  }

  // A part where no ear can be cut: the ring runs back along itself there in a way
  // that only redrawing it can undo (say, a hole lying against an edge of its outer ring,
  // joined at both ends of that edge). It goes back for resolving as a region of its own.
  void keep_left_over(std::int32_t start) {
    std::vector<Point> ring;
    std::int32_t p = start;
    do {
      ring.push_back(pt(p));
      p = at(p).next;
    } while (p != start && ring.size() <= nodes_.size());
    if (ring_area2(ring) != 0) left_over_.push_back(std::move(ring));
  }

  std::vector<Node> nodes_;
  std::vector<std::vector<Point>> left_over_;
  std::vector<std::uint32_t> uses_;  // how many live nodes hold each point
  std::size_t removed_ = 0;
  std::vector<std::int32_t> on_cut_, copies_;  // scratch of ear_verdict
  std::vector<std::uint32_t>& out_;
  std::uint32_t base_;
  std::optional<CellGrid> grid_;
  std::vector<std::int32_t> cells_;  // first node of each cell of grid_
};

// Joins each hole whose leftmost point lies inside an edge of another ring to that ring
// at the point, the hole's loop running out and back there; joined beforehand, the hole
// needs no cut. False when no hole touches so.
bool join_touching_holes(Polygon& poly) {
  std::vector<std::vector<Point>> rings{clean_ring(poly.outer.points).points};
  if (ring_area2(rings[0]) < 0) std::reverse(rings[0].begin(), rings[0].end());
  for (const Contour& hole : poly.holes) {
    rings.push_back(clean_ring(hole.points).points);
    if (ring_area2(rings.back()) > 0) std::reverse(rings.back().begin(), rings.back().end());
  }
  std::vector<Segment> segments;
  std::vector<std::pair<std::size_t, std::size_t>> where;  // (ring, edge or leftmost index)
  const std::size_t edge_count = [&] {
    for (std::size_t r = 0; r < rings.size(); ++r) {
      for (std::size_t k = 0; k < rings[r].size(); ++k) {
        segments.push_back({rings[r][k], rings[r][(k + 1) % rings[r].size()]});
        where.emplace_back(r, k);
      }
    }
    return segments.size();
  }();
  for (std::size_t r = 1; r < rings.size(); ++r) {
    if (rings[r].size() < 3) continue;
    const std::size_t k = least_point_index(rings[r]);
    segments.push_back({rings[r][k], rings[r][k]});
    where.emplace_back(r, k);
  }
  // (hole, ring, edge) for each hole touching, first edge in ring order
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> touches;
  for_each_close_pair(
      segments.size(), [&](std::size_t i) { return segments[i]; },
      [&](std::size_t i, std::size_t j) {
        if (i >= edge_count || j < edge_count) return true;
        const Segment& edge = segments[i];
        const Point h = segments[j].a;
        if (where[i].first != where[j].first && h != edge.a && h != edge.b && edge.contains(h)) {
          touches.emplace_back(where[j].first, where[i].first, where[i].second);
        }
        return true;
      });
  if (touches.empty()) return false;
  std::sort(touches.begin(), touches.end());
  // Each hole joins one ring; a hole's leftmost point is greater than a point of the
  // ring it joins, so following the joins never comes back to a hole.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> joined(
      rings.size());  // per ring: (edge, hole)
  std::vector<char> placed(rings.size(), 0);
  for (const auto& [hole, ring, edge] : touches) {
    if (placed[hole]) continue;
    placed[hole] = 1;
    joined[ring].emplace_back(edge, hole);
  }
  // Writes ring r from index `from` round to the index before it, each joined hole's
  // loop after the edge's start, ordered along the edge.
  std::vector<Point> out;
  auto write = [&](auto& self, std::size_t r, std::size_t from) -> void {
    const std::vector<Point>& ring = rings[r];
    for (std::size_t step = 0; step < ring.size(); ++step) {
      const std::size_t k = (from + step) % ring.size();
      out.push_back(ring[k]);
      std::vector<std::size_t> here;
      for (const auto& [edge, hole] : joined[r]) {
        if (edge == k) here.push_back(hole);
      }
      const Point u = ring[k], v = ring[(k + 1) % ring.size()];
      auto along = [&](std::size_t hole) {
        const Point h = rings[hole][least_point_index(rings[hole])];
        return I128{h.x - u.x} * (v.x - u.x) + I128{h.y - u.y} * (v.y - u.y);
      };
      std::sort(here.begin(), here.end(), [&](std::size_t x, std::size_t y) {
        return along(x) != along(y) ? along(x) < along(y) : x < y;
      });
      for (std::size_t hole : here) {
        const std::size_t start = least_point_index(rings[hole]);
        out.push_back(rings[hole][start]);
        self(self, hole, (start + 1) % rings[hole].size());
      }
    }
  };
  write(write, 0, 0);
  Polygon joined_poly{Contour{out}, {}};
  for (std::size_t r = 1; r < rings.size(); ++r) {
    if (placed[r]) continue;
    out.clear();
    write(write, r, 0);
    joined_poly.holes.push_back(Contour{out});
  }
  poly = std::move(joined_poly);
  return true;
}

// A polygon whose fractured ring the clipper refuses, made fit to fracture again: holes
// that touch another ring's edge with their leftmost point are joined to it where they
// touch. The search's cut there is clear, but the ring may then pass that point with its
// corners interleaved. None when no hole touches so (an internal fault: the overlay's
// rings cross nowhere, so nothing else can make the clipper refuse).
std::optional<Polygon> join_touching(const Polygon& poly) {
  Polygon joined = poly;
  if (join_touching_holes(joined)) return joined;
  return std::nullopt;
}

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
  // The overlay's rings are simple and cross no other ring, so every polygon fractures.
  auto resolved = boolean_op(rings, {}, OverlayRule::Subject, FillRule::NonZero);
  if (!resolved) return std::unexpected(resolved.error());

  Triangulation out;
  // Polygons still to cut, each with the number of repairs that made it; in the order of
  // the resolution, a repaired polygon's parts taking its place.
  std::vector<std::pair<Polygon, int>> todo;
  auto push = [&](PolygonSet&& parts, int repairs) {
    for (auto it = parts.polygons.rbegin(); it != parts.polygons.rend(); ++it) {
      todo.emplace_back(std::move(*it), repairs);
    }
  };
  push(std::move(*resolved), 0);
  while (!todo.empty()) {
    auto [poly, repairs] = std::move(todo.back());
    todo.pop_back();
    auto ring = fracture_near(poly);
    if (!ring) return std::unexpected(triangulator_failed());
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
    EarClipper clipper(ring->points, ids, unique.size(), out.indices, base);
    const std::size_t mark = out.indices.size();
    const auto left_over = clipper.run();
    if (!left_over) {
      out.indices.resize(mark);
      if (repairs >= MAX_REPAIRS) return std::unexpected(triangulator_failed());
      auto again = join_touching(poly);
      if (!again) return std::unexpected(triangulator_failed());
      todo.emplace_back(std::move(*again), repairs + 1);
      continue;
    }
    out.points.insert(out.points.end(), unique.begin(), unique.end());
    if (left_over->empty()) continue;
    if (repairs >= MAX_REPAIRS) return std::unexpected(triangulator_failed());
    // The left-over rings touch themselves but cross nowhere, so resolving them adds no
    // point and rounds nothing.
    std::vector<RingRef> parts(left_over->begin(), left_over->end());
    auto again = boolean_op(parts, {}, OverlayRule::Subject, FillRule::Positive);
    if (!again) return std::unexpected(again.error());
    push(std::move(*again), repairs + 1);
  }
  // Counter-clockwise throughout; the clipper emits no triangle without area.
  for (std::size_t k = 0; k + 3 <= out.indices.size(); k += 3) {
    const Point& a = out.points.at(out.indices[k]);
    const Point& b = out.points.at(out.indices[k + 1]);
    const Point& c = out.points.at(out.indices[k + 2]);
    if (cross(a, b, c) < 0) std::swap(out.indices[k + 1], out.indices[k + 2]);
  }
  return out;
}

GeomResult<std::optional<Point>> interior_point(const PolygonSet& set) {
  auto mesh = triangulate_polygon(set);
  if (!mesh) return std::unexpected(mesh.error());
  std::optional<std::array<Point, 3>> best;
  I128 best_cross = 0;
  const auto& pts = mesh->points;
  for (std::size_t k = 0; k + 2 < mesh->indices.size(); k += 3) {
    const Point p0 = pts[mesh->indices[k]], p1 = pts[mesh->indices[k + 1]],
                p2 = pts[mesh->indices[k + 2]];
    const I128 c = I128{sat_sub(p1.x, p0.x)} * sat_sub(p2.y, p0.y) -
                   I128{sat_sub(p2.x, p0.x)} * sat_sub(p1.y, p0.y);
    if (!best || c >= best_cross) {
      best = std::array<Point, 3>{p0, p1, p2};
      best_cross = c;
    }
  }
  if (!best) return std::optional<Point>{};
  auto floor_third = [](I128 s) {
    I128 q = s / 3;
    if (s % 3 != 0 && s < 0) --q;
    return clamp_to_coord(q);
  };
  const auto& t = *best;
  return std::optional<Point>{Point{floor_third(I128{t[0].x} + t[1].x + t[2].x),
                                    floor_third(I128{t[0].y} + t[1].y + t[2].y)}};
}

}  // namespace kv_geom
