#include "kv-geom/fracture.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "kv-geom/grid.hpp"

namespace kv_geom {
namespace {

constexpr std::uint32_t NO_NODE = std::numeric_limits<std::uint32_t>::max();

bool opposite(I128 a, I128 b) {
  return (a > 0 && b < 0) || (a < 0 && b > 0);
}

GeomError not_joinable(std::size_t position) {
  return GeomError::message("hole " + std::to_string(position + 1) +
                            " isn't inside its polygon's outer ring, so it can't be joined to it");
}

// A crossing abscissa num / den, den > 0.
struct Fraction {
  I128 num = 0;
  I128 den = 1;
};

bool less(const Fraction& a, const Fraction& b) {
  return a.num * b.den < b.num * a.den;
}

struct KeptHole {
  std::size_t position;  // in the polygon's holes list, dropped holes counted
  std::vector<Point> points;
};

// Ring edges and nodes bucketed in a uniform grid over the outer ring's box, so that the
// bridge search looks only near the hole instead of walking the whole ring. Entries are
// never removed: a bucket may name a node whose edge has since changed, and every lookup
// measures the node's current edge.
class RingGrid {
 public:
  // About one cell for every two nodes.
  RingGrid(const Rect& box, std::size_t expected) : grid_(box, expected / 2) {
    edges_.resize(grid_.count());
    nodes_.resize(grid_.count());
  }
  std::size_t col(Coord x) const { return grid_.col(double(x)); }
  std::size_t row(Coord y) const { return grid_.row(double(y)); }
  std::size_t size() const { return grid_.side(); }
  // The least x of column c (a lower bound up to rounding).
  double left(std::size_t c) const { return grid_.column_left(c); }
  void add_edge(std::uint32_t k, Point a, Point b) {
    grid_.cells_in(Rect::from_corners(a, b), [&](std::size_t cell) { edges_[cell].push_back(k); });
  }
  void add_node(std::uint32_t k, Point p) { nodes_[grid_.cell(p)].push_back(k); }
  // Calls f(k) for the entries of every cell the segment a-b may pass through.
  template <class F>
  void edges_near(Point a, Point b, F&& f) const {
    grid_.cells_near(a, b, 0.0, [&](std::size_t cell) {
      for (std::uint32_t k : edges_[cell]) f(k);
    });
  }
  const std::vector<std::uint32_t>& edges(std::size_t r, std::size_t c) const {
    return edges_[r * grid_.side() + c];
  }
  const std::vector<std::uint32_t>& nodes(std::size_t r, std::size_t c) const {
    return nodes_[r * grid_.side() + c];
  }

 private:
  CellGrid grid_;
  std::vector<std::vector<std::uint32_t>> edges_;
  std::vector<std::vector<std::uint32_t>> nodes_;
};

class Fracturer {
 public:
  // With `near_only`, the grid settles what the walk would decide by ring order (ties on
  // the ray, copies of one point) from what lies near the hole, and the ring may differ
  // from the walk's; every cut is still checked clear.
  Fracturer(std::vector<FractureNode> nodes, std::optional<RingGrid> grid, bool near_only)
      : nodes_(std::move(nodes)), grid_(std::move(grid)), near_only_(near_only) {
    if (grid_) {
      for (std::uint32_t k = 0; k < nodes_.size(); ++k) index(k);
    }
  }

  // The node where the hole whose leftmost point is h (its node hole) is joined, or
  // NO_NODE. The ray-and-triangle search can pick a node whose cut passes an edge that
  // ends on the ray or runs along it (a hole touching a horizontal edge of the ring, as
  // the difference of touching shapes gives); then a node that truly sees h is taken.
  std::uint32_t bridge(Point h, std::uint32_t hole) {
    std::uint32_t a = NO_NODE;
    if (grid_) {
      if (auto found = indexed_bridge(h)) a = *found;
    }
    if (a == NO_NODE) a = walked_bridge(h);
    if (a == NO_NODE || cut_clear(a, hole)) return a;
    const std::uint32_t seen = visible_bridge(h, hole);
    return seen == NO_NODE ? a : seen;
  }

  // Whether the cut from ring node a to hole node h leaves both into the polygon's inside
  // and meets no edge of the ring or the hole on its way (ends excepted).
  bool cut_clear(std::uint32_t a, std::uint32_t h) {
    const Point pa = nodes_[a].point, ph = nodes_[h].point;
    if (pa == ph) return true;
    // The hole lies at and right of its leftmost point h: a cut leaving h to the left
    // neither meets the hole again nor enters it.
    const bool leftwards = pa.x < ph.x;
    if (!sees(a, ph) || (!leftwards && !sees(h, pa))) return false;
    const Segment cut{pa, ph};
    const Rect box = Rect::from_corners(pa, ph);
    auto inside_cut = [&](Point p) {
      return p != pa && p != ph && box.contains_point(p) && cross(pa, ph, p) == 0;
    };
    auto blocks = [&](std::uint32_t k) {
      const Point p = nodes_[k].point, q = nodes_[nodes_[k].next].point;
      if (std::max(p.x, q.x) < box.min_x || std::min(p.x, q.x) > box.max_x ||
          std::max(p.y, q.y) < box.min_y || std::min(p.y, q.y) > box.max_y) {
        return false;
      }
      switch (Segment::intersection_kind(cut, Segment{p, q})) {
        case SegmentIntersection::Disjoint:
          return false;
        case SegmentIntersection::Cross:
        case SegmentIntersection::Overlap:
          return true;
        case SegmentIntersection::Touch:
          return inside_cut(p) || inside_cut(q);
      }
      return true;
    };
    for (std::uint32_t k = h; !leftwards;) {
      if (blocks(k)) return false;
      k = nodes_[k].next;
      if (k == h) break;
    }
    if (grid_) {
      // An edge that meets the cut lies in a cell the cut passes through.
      ++stamp_;
      bool blocked = false;
      grid_->edges_near(pa, ph, [&](std::uint32_t k) {
        if (blocked || seen_[k] == stamp_) return;
        seen_[k] = stamp_;
        blocked = blocks(k);
      });
      return !blocked;
    }
    for (std::uint32_t k = 0, step = 0; step < nodes_.size(); ++step) {
      if (blocks(k)) return false;
      k = nodes_[k].next;
      if (k == 0) break;
    }
    return true;
  }

  // A node that sees the hole's node: h itself on the ring (splitting an edge it lies
  // inside), else the nearest ring node whose cut is clear, by distance and then number.
  std::uint32_t visible_bridge(Point h, std::uint32_t hole) {
    std::vector<std::pair<U128, std::uint32_t>> near;
    for (std::uint32_t k = 0, step = 0; step < nodes_.size(); ++step) {
      const std::uint32_t n = nodes_[k].next;
      const Point pk = nodes_[k].point, pn = nodes_[n].point;
      if (pk == h) return k;
      if (pn != h && cross(pk, pn, h) == 0 && Rect::from_corners(pk, pn).contains_point(h)) {
        const auto split = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(FractureNode{h, k, n});
        nodes_[k].next = split;
        nodes_[n].prev = split;
        if (grid_) index(split);
        return split;
      }
      const I128 dx = I128{pk.x} - h.x, dy = I128{pk.y} - h.y;
      near.emplace_back(U128(dx * dx + dy * dy), k);
      k = n;
      if (k == 0) break;
    }
    std::sort(near.begin(), near.end());
    for (const auto& [d2, k] : near) {
      if (cut_clear(k, hole)) return k;
    }
    return NO_NODE;
  }

  // The search of the ring walk, from node 0 along the ring.
  std::uint32_t walked_bridge(Point h) {
    const std::size_t limit = nodes_.size();
    std::uint32_t k = 0;
    std::uint32_t cand = NO_NODE;
    Fraction qx;
    for (std::size_t step = 0; step < limit; ++step) {
      const std::uint32_t n = nodes_[k].next;
      const Point pk = nodes_[k].point;
      if (pk == h) return k;
      const Point pn = nodes_[n].point;
      if (pk.y >= h.y && h.y >= pn.y && pk.y != pn.y) {
        const I128 den = I128{pk.y} - pn.y;
        const Fraction x{I128{pk.x} * den + (I128{pk.y} - h.y) * (I128{pn.x} - pk.x), den};
        const I128 hx_den = I128{h.x} * den;
        if (x.num <= hx_den && (cand == NO_NODE || less(qx, x))) {
          cand = k;
          qx = x;
          if (x.num == hx_den) {
            // The point lies on the edge: join there, splitting the edge if need be.
            if (pn == h) return n;
            const auto split = static_cast<std::uint32_t>(nodes_.size());
            nodes_.push_back(FractureNode{h, k, n});
            nodes_[k].next = split;
            nodes_[n].prev = split;
            if (grid_) index(split);
            return split;
          }
        }
      }
      k = n;
      if (k == 0) break;
    }
    if (cand == NO_NODE) return NO_NODE;
    return best_in_triangle(h, cand, qx);
  }

  // The same search through the grid. It answers only when the walk's order cannot
  // matter: one nearest edge on the ray, nothing exactly at h and one best node in the
  // triangle; otherwise the walk decides.
  std::optional<std::uint32_t> indexed_bridge(Point h) {
    const RingGrid& g = *grid_;
    const std::size_t hr = g.row(h.y), hc = g.col(h.x);
    for (std::uint32_t k : g.nodes(hr, hc)) {
      if (nodes_[k].point != h) continue;
      // The hole touches the ring here: a join of zero length, at any pass through h.
      if (!near_only_) return std::nullopt;
      return k;
    }
    std::uint32_t cand = NO_NODE;
    Fraction qx;
    bool tie = false;
    ++stamp_;
    for (std::size_t c = hc + 1; c-- > 0;) {
      if (cand != NO_NODE && double(qx.num) / double(qx.den) > g.left(c + 1) + 2) break;
      for (std::uint32_t k : g.edges(hr, c)) {
        if (seen_[k] == stamp_) continue;
        seen_[k] = stamp_;
        const Point pk = nodes_[k].point, pn = nodes_[nodes_[k].next].point;
        if (!(pk.y >= h.y && h.y >= pn.y && pk.y != pn.y)) continue;
        const I128 den = I128{pk.y} - pn.y;
        const Fraction x{I128{pk.x} * den + (I128{pk.y} - h.y) * (I128{pn.x} - pk.x), den};
        const I128 hx_den = I128{h.x} * den;
        if (x.num > hx_den) continue;
        if (x.num == hx_den) return std::nullopt;
        if (cand == NO_NODE || less(qx, x)) {
          cand = k;
          qx = x;
          tie = false;
        } else if (!less(x, qx)) {
          tie = true;
          // Edges meeting on the ray (a vertex of the ring lies on it): any of them bounds
          // the same triangle corner; the lowest node number keeps the choice fixed.
          if (near_only_) cand = std::min(cand, k);
        }
      }
    }
    if (cand == NO_NODE || (tie && !near_only_)) return std::nullopt;
    return indexed_best(h, cand, qx);
  }

  std::optional<std::uint32_t> indexed_best(Point h, std::uint32_t k, const Fraction& qx) {
    const RingGrid& g = *grid_;
    const std::uint32_t n = nodes_[k].next;
    const Point pk = nodes_[k].point, pn = nodes_[n].point;
    const std::uint32_t m = pn.x <= pk.x ? n : k;
    const Point pm = nodes_[m].point;
    const I128 edge_h = cross(pk, pn, h);
    std::uint32_t best = m;
    bool has_angle = false, tie = false;
    I128 best_dy = 0, best_dx = 1;
    const std::size_t c0 = g.col(pm.x), c1 = g.col(h.x);
    const std::size_t r0 = g.row(std::min(pm.y, h.y)), r1 = g.row(std::max(pm.y, h.y));
    for (std::size_t r = r0; r <= r1; ++r) {
      for (std::size_t c = c0; c <= c1; ++c) {
        for (std::uint32_t p : g.nodes(r, c)) {
          const Point pp = nodes_[p].point;
          if (!(pm.x <= pp.x && pp.x < h.x && in_triangle(h, pk, pn, pm, pp, edge_h) &&
                sees(p, h))) {
            continue;
          }
          const I128 dy = pp.y >= h.y ? I128{pp.y} - h.y : I128{h.y} - pp.y;
          const I128 dx = I128{h.x} - pp.x;
          const I128 lhs = dy * best_dx, rhs = best_dy * dx;
          if (!has_angle || lhs < rhs || (lhs == rhs && pp.x > nodes_[best].point.x)) {
            best = p;
            has_angle = true;
            best_dy = dy;
            best_dx = dx;
            tie = false;
          } else if (lhs == rhs && pp.x == nodes_[best].point.x) {
            if (!near_only_) {
              tie = true;  // copies of one point: the walk's sector test decides
            } else if (p != best && better_copy(p, best)) {
              // The walk's sector test, over the copies in the order the cells give them.
              best = p;
            }
          }
        }
      }
    }
    if (tie) return best_in_triangle(h, k, qx);
    return best;
  }

  // The node seen from h at the smallest angle inside the triangle of h, the nearer end
  // of the candidate edge and the ray's crossing point.
  std::uint32_t best_in_triangle(Point h, std::uint32_t k, const Fraction& qx) {
    const std::uint32_t n = nodes_[k].next;
    const Point pk = nodes_[k].point, pn = nodes_[n].point;
    const std::uint32_t m = pn.x <= pk.x ? n : k;
    const Point pm = nodes_[m].point;
    const I128 edge_h = cross(pk, pn, h);
    std::uint32_t best = m;
    bool has_angle = false;
    I128 best_dy = 0, best_dx = 1;
    const std::size_t limit = nodes_.size();
    std::uint32_t p = m;
    for (std::size_t step = 0; step < limit; ++step) {
      const FractureNode& node = nodes_[p];
      const Point pp = node.point;
      if (pm.x <= pp.x && pp.x < h.x && in_triangle(h, pk, pn, pm, pp, edge_h) && sees(p, h)) {
        const I128 dy = pp.y >= h.y ? I128{pp.y} - h.y : I128{h.y} - pp.y;
        const I128 dx = I128{h.x} - pp.x;
        const I128 lhs = dy * best_dx, rhs = best_dy * dx;
        bool take = !has_angle || lhs < rhs;
        if (!take && lhs == rhs) {
          const Point pb = nodes_[best].point;
          take = pp.x > pb.x || (pp.x == pb.x && better_copy(p, best));
        }
        if (take) {
          best = p;
          has_angle = true;
          best_dy = dy;
          best_dx = dx;
        }
      }
      p = node.next;
      if (p == m) break;
    }
    return best;
  }

  // Links the hole, whose node h is its leftmost point, into the ring at node a.
  void join(std::uint32_t a, std::uint32_t h) {
    const auto a2 = static_cast<std::uint32_t>(nodes_.size());
    const std::uint32_t h2 = a2 + 1;
    const std::uint32_t a_next = nodes_[a].next;
    const std::uint32_t h_prev = nodes_[h].prev;
    nodes_.push_back(FractureNode{nodes_[a].point, h2, a_next});
    nodes_.push_back(FractureNode{nodes_[h].point, h_prev, a2});
    nodes_[a].next = h;
    nodes_[h].prev = a;
    nodes_[a_next].prev = a2;
    nodes_[h_prev].next = h2;
    if (grid_) {
      // The hole's nodes join the ring, and a's edge is now the cut.
      for (std::uint32_t p = h;; p = nodes_[p].next) {
        index(p);
        if (p == h2) break;
      }
      index_edge(a);
      index(a2);
    }
  }

  std::vector<FractureNode>& nodes() { return nodes_; }

 private:
  // Of two nodes at one point, whether p's corner comes before best's going round the
  // point (the walk's rule for copies seen at one angle).
  bool better_copy(std::uint32_t p, std::uint32_t best) const {
    const Point pb = nodes_[best].point;
    return cross(nodes_[nodes_[best].prev].point, pb, nodes_[nodes_[p].prev].point) > 0 &&
           cross(nodes_[nodes_[p].next].point, pb, nodes_[nodes_[best].next].point) > 0;
  }

  bool in_triangle(Point h, Point pk, Point pn, Point pm, Point p, I128 edge_h) const {
    if (pm.y == h.y) return p.y == h.y;
    return !opposite(I128{p.y} - h.y, I128{pm.y} - h.y) && !opposite(cross(pk, pn, p), edge_h) &&
           !opposite(cross(pm, h, p), I128{h.y} - pm.y);
  }

  // Whether node p sees h from inside the ring at p.
  bool sees(std::uint32_t p, Point h) const {
    const Point prev = nodes_[nodes_[p].prev].point;
    const Point at = nodes_[p].point;
    const Point next = nodes_[nodes_[p].next].point;
    if (cross(prev, at, next) > 0) return cross(at, next, h) >= 0 && cross(at, prev, h) <= 0;
    return cross(at, h, prev) > 0 || cross(at, next, h) > 0;
  }

  void index_edge(std::uint32_t k) {
    grid_->add_edge(k, nodes_[k].point, nodes_[nodes_[k].next].point);
  }
  void index(std::uint32_t k) {
    if (seen_.size() < nodes_.size()) seen_.resize(nodes_.capacity(), 0);
    grid_->add_node(k, nodes_[k].point);
    index_edge(k);
  }

  std::vector<FractureNode> nodes_;
  std::optional<RingGrid> grid_;
  std::vector<std::uint32_t> seen_;
  std::uint32_t stamp_ = 0;
  bool near_only_ = false;
};

// The hole lies inside the outer ring when its first vertex off that ring does (a hole
// lying wholly on the ring counts as inside).
bool inside_outer(const std::vector<Point>& outer, const std::vector<Point>& hole) {
  for (const Point& v : hole) {
    if (auto w = ring_winding(outer, v)) return *w != 0;
  }
  return true;
}

}  // namespace

static GeomResult<Contour> fracture_with(const Polygon& polygon, bool indexed, bool near_only) {
  if (auto ok = polygon.check_range(); !ok) return std::unexpected(ok.error());
  Contour outer = clean_ring(polygon.outer.points);
  if (outer.size() < 3) return Contour{};
  const I128 outer_area = outer.area2();
  if (outer_area == 0) return Contour{};
  if (outer_area < 0) outer.reverse();

  std::vector<KeptHole> kept;
  std::size_t total = outer.size();
  for (std::size_t i = 0; i < polygon.holes.size(); ++i) {
    Contour hole = clean_ring(polygon.holes[i].points);
    if (hole.size() < 3) continue;
    const I128 a2 = hole.area2();
    if (a2 == 0) continue;
    if (a2 > 0) hole.reverse();
    total += hole.size() + 3;
    kept.push_back(KeptHole{i, std::move(hole.points)});
  }
  if (total >= NO_NODE) {
    return std::unexpected(GeomError::message("the polygon has too many vertices to fracture"));
  }

  std::vector<HoleEntry> entries;
  entries.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::size_t v = least_point_index(kept[i].points);
    entries.push_back(
        HoleEntry{kept[i].points[v], static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(v)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const HoleEntry& a, const HoleEntry& b) {
    if (a.leftmost != b.leftmost) return a.leftmost < b.leftmost;
    if (a.hole != b.hole) return a.hole < b.hole;
    return a.vertex < b.vertex;
  });

  std::vector<FractureNode> nodes;
  nodes.reserve(total);
  const auto n = static_cast<std::uint32_t>(outer.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    nodes.push_back(FractureNode{outer.points[i], (i + n - 1) % n, (i + 1) % n});
  }
  // A few holes are joined faster by walking the ring than by building a grid.
  std::optional<RingGrid> grid;
  if (indexed && kept.size() > 8) grid.emplace(*outer.bounds(), total);
  Fracturer fr(std::move(nodes), std::move(grid), near_only);
  for (const HoleEntry& entry : entries) {
    const KeptHole& hole = kept[entry.hole];
    // A hole outside the outer ring may still find an edge to its left; joining it there
    // would make a ring that crosses itself.
    if (!inside_outer(outer.points, hole.points)) {
      return std::unexpected(not_joinable(hole.position));
    }
    std::vector<FractureNode>& all = fr.nodes();
    const auto base = static_cast<std::uint32_t>(all.size());
    const auto m = static_cast<std::uint32_t>(hole.points.size());
    for (std::uint32_t j = 0; j < m; ++j) {
      all.push_back(FractureNode{hole.points[j], base + (j + m - 1) % m, base + (j + 1) % m});
    }
    const std::uint32_t a = fr.bridge(entry.leftmost, base + entry.vertex);
    if (a == NO_NODE) return std::unexpected(not_joinable(hole.position));
    fr.join(a, base + entry.vertex);
  }

  const std::vector<FractureNode>& all = fr.nodes();
  Contour out;
  out.points.reserve(all.size());
  std::uint32_t at = 0;
  for (std::size_t step = 0; step < all.size(); ++step) {
    push_distinct(out.points, all[at].point);
    at = all[at].next;
    if (at == 0) break;
  }
  while (out.points.size() > 1 && out.points.back() == out.points.front()) out.points.pop_back();
  return out;
}

GeomResult<Contour> fracture(const Polygon& polygon) {
  return fracture_with(polygon, true, false);
}
GeomResult<Contour> fracture_by_walk(const Polygon& polygon) {
  return fracture_with(polygon, false, false);
}
GeomResult<Contour> fracture_near(const Polygon& polygon) {
  return fracture_with(polygon, true, true);
}

GeomResult<std::vector<Contour>> fracture_polygon(const PolygonSet& set) {
  std::vector<Contour> out;
  out.reserve(set.polygons.size());
  for (const Polygon& polygon : set.polygons) {
    auto ring = fracture(polygon);
    if (!ring) return std::unexpected(ring.error());
    if (!ring->empty()) out.push_back(std::move(*ring));
  }
  return out;
}

}  // namespace kv_geom
