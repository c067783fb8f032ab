// The self-intersection sweep: edges sorted by least x, an active list pruned by greatest
// x, and exact classification of the pairs whose boxes meet.
#include "kv-geom/selfcross.hpp"

#include <algorithm>

namespace kv_geom {

namespace {

Coord min_x(const RingEdge& e) {
  return std::min(e.a.x, e.b.x);
}
Coord max_x(const RingEdge& e) {
  return std::max(e.a.x, e.b.x);
}
Coord min_y(const RingEdge& e) {
  return std::min(e.a.y, e.b.y);
}
Coord max_y(const RingEdge& e) {
  return std::max(e.a.y, e.b.y);
}

bool reportable(const RingEdge& c, const RingEdge& o, SegmentIntersection k,
                std::span<const std::size_t> ring_sizes) {
  if (c.ring != o.ring) {
    // Rings may touch one another; they may not cross or share a piece of edge.
    return k == SegmentIntersection::Cross || k == SegmentIntersection::Overlap;
  }
  const std::size_t n = ring_sizes[c.ring];
  const bool adjacent = (c.index + 1) % n == o.index || (o.index + 1) % n == c.index;
  // Neighbouring edges sharing only their common point is the one allowed contact.
  const bool allowed =
      adjacent && k != SegmentIntersection::Overlap && n >= 3 && c.a != c.b && o.a != o.b;
  return !allowed;
}

RingIntersection report(const RingEdge& c, const RingEdge& o) {
  const bool c_first = c.ring != o.ring ? c.ring < o.ring : c.index < o.index;
  const RingEdge& first = c_first ? c : o;
  const RingEdge& second = c_first ? o : c;
  const Segment s1{first.a, first.b}, s2{second.a, second.b};
  Point point = first.a;
  if (auto p = Segment::crossing_point(s1, s2)) {
    point = *p;
  } else if (s2.contains(first.a)) {
    point = first.a;
  } else if (s2.contains(first.b)) {
    point = first.b;
  } else if (s1.contains(second.a)) {
    point = second.a;
  } else if (s1.contains(second.b)) {
    point = second.b;
  }
  return RingIntersection{first, second, point};
}

}  // namespace

std::vector<RingEdge> ring_edges(std::span<const Point> points, std::size_t ring) {
  std::vector<RingEdge> out;
  const std::size_t n = points.size();
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    out.push_back(RingEdge{points[k], points[k + 1 == n ? 0 : k + 1], ring, k});
  }
  return out;
}

std::optional<RingIntersection> find_ring_intersection(std::span<const RingEdge> edges,
                                                       std::span<const std::size_t> ring_sizes) {
  std::vector<std::size_t> order(edges.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The position breaks ties, so the order does not depend on the sort.
  std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
    const Coord ml = min_x(edges[l]), mr = min_x(edges[r]);
    return ml != mr ? ml < mr : l < r;
  });
  std::vector<std::size_t> active;
  for (const std::size_t ci : order) {
    const RingEdge& c = edges[ci];
    const Coord c_min_x = min_x(c);
    std::erase_if(active, [&](std::size_t oi) { return max_x(edges[oi]) < c_min_x; });
    const Coord c_min_y = min_y(c), c_max_y = max_y(c);
    for (const std::size_t oi : active) {
      const RingEdge& o = edges[oi];
      if (min_y(o) > c_max_y || max_y(o) < c_min_y) continue;
      const SegmentIntersection k =
          Segment::intersection_kind(Segment{c.a, c.b}, Segment{o.a, o.b});
      if (k == SegmentIntersection::Disjoint) continue;
      if (reportable(c, o, k, ring_sizes)) return report(c, o);
    }
    active.push_back(ci);
  }
  return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> Contour::self_intersection() const {
  const std::vector<RingEdge> edges = ring_edges(points, 0);
  const std::size_t sizes[1] = {points.size()};
  const auto hit = find_ring_intersection(edges, sizes);
  if (!hit) return std::nullopt;
  return std::pair{hit->first.index, hit->second.index};
}

bool Contour::is_simple() const {
  if (points.size() < 3) return false;
  if (area2() == 0) return false;
  return !self_intersection().has_value();
}

}  // namespace kv_geom
