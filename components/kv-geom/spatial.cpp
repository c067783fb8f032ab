#include "kv-geom/spatial.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

namespace kv_geom {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using PointF = bg::model::point<double, 2, bg::cs::cartesian>;
using BoxF = bg::model::box<PointF>;
using Entry = std::pair<BoxF, std::uint32_t>;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double FAR_PAD = 4'000'000'000.0;

BoxF to_box(const RectF& r) {
  return BoxF({r.min[0], r.min[1]}, {r.max[0], r.max[1]});
}

int rank(std::strong_ordering o) {
  return o < 0 ? 0 : (o == 0 ? 1 : 2);
}
std::strong_ordering least(std::strong_ordering a, std::strong_ordering b) {
  return rank(b) < rank(a) ? b : a;
}

std::strong_ordering order_u128(U128 a, U128 b) {
  if (a < b) return std::strong_ordering::less;
  if (a > b) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

Coord round_q(double v) {
  return round_to_coord(v);
}

using EdgeTree = bgi::rtree<Entry, bgi::rstar<16>>;

// Calls f(edge) for every candidate of edges_near(box, radius), in the tree's order,
// without gathering them first.
template <class F>
void visit_near(const EdgeTree& tree, const std::vector<IndexedEdge>& edges, const Rect& box,
                double radius, F&& f) {
  const double pad = std::isfinite(radius) ? std::ceil(radius) + 1 : FAR_PAD;
  const BoxF q({static_cast<double>(box.min_x) - pad, static_cast<double>(box.min_y) - pad},
               {static_cast<double>(box.max_x) + pad, static_cast<double>(box.max_y) + pad});
  tree.query(bgi::intersects(q), boost::make_function_output_iterator(
                                     [&](const Entry& e) { f(edges[e.second]); }));
}

// Whether the first point of some ring of `indexed` lies in or on `other`. Only a point
// within the box of the other set's outer rings can: the box test passes over the many
// rings of a large indexed set at once.
bool first_point_reaches(const PolygonSet& indexed, const PolygonSet& other) {
  const std::optional<Rect> box = other.bounds();
  if (!box) return false;
  for (const Polygon& poly : indexed.polygons) {
    for (const Contour& ring : poly.rings()) {
      if (!ring.empty() && box->contains_point(ring.points[0]) &&
          locate_in_rings(other, ring.points[0]) != PointLocation::Outside) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

struct PolygonIndex::Tree {
  std::vector<IndexedEdge> edges;
  EdgeTree rtree;
};

PolygonIndex::PolygonIndex(PolygonIndex&&) noexcept = default;
PolygonIndex& PolygonIndex::operator=(PolygonIndex&&) noexcept = default;
PolygonIndex::~PolygonIndex() = default;

std::size_t PolygonIndex::edge_count() const {
  return tree_ ? tree_->edges.size() : 0;
}

double IndexedEdge::distance_2(double qx, double qy) const {
  const Point q{round_q(qx), round_q(qy)};
  const Point a = segment.a, b = segment.b;
  const I128 ex = sat_sub(b.x, a.x), ey = sat_sub(b.y, a.y);
  const I128 qax = sat_sub(q.x, a.x), qay = sat_sub(q.y, a.y);
  const bool zero = ex == 0 && ey == 0;
  if (!zero && qax * ex + qay * ey > 0) {
    const I128 qbx = sat_sub(q.x, b.x), qby = sat_sub(q.y, b.y);
    if (qbx * ex + qby * ey < 0) {
      const double cr = static_cast<double>(qay * ex - qax * ey);
      return cr * cr / static_cast<double>(ex * ex + ey * ey);
    }
    const double dx = static_cast<double>(qbx), dy = static_cast<double>(qby);
    return dx * dx + dy * dy;
  }
  const double dx = static_cast<double>(qax), dy = static_cast<double>(qay);
  return dx * dx + dy * dy;
}

GeomResult<PolygonIndex> PolygonIndex::build(PolygonSet set) {
  if (auto ok = set.check_range(); !ok) return std::unexpected(ok.error());
  PolygonIndex index;
  index.tree_ = std::make_unique<Tree>();
  std::vector<IndexedEdge>& edges = index.tree_->edges;
  edges.reserve(set.vertex_count());
  for (std::size_t i = 0; i < set.polygons.size(); ++i) {
    const Polygon& poly = set.polygons[i];
    auto add_ring = [&](const Contour& ring, std::size_t k) {
      const std::size_t n = ring.size();
      for (std::size_t j = 0; j < n; ++j) {
        const Segment s{ring.points[j], ring.points[(j + 1) % n]};
        edges.push_back(IndexedEdge{s, Rect::from_corners(s.a, s.b).to_f64(),
                                    static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k)});
      }
    };
    add_ring(poly.outer, 0);
    for (std::size_t k = 0; k < poly.holes.size(); ++k) add_ring(poly.holes[k], k + 1);
  }
  index.bounds_ = set.bounds();
  std::vector<Entry> entries;
  entries.reserve(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    entries.emplace_back(to_box(edges[e].envelope), static_cast<std::uint32_t>(e));
  }
  index.tree_->rtree = bgi::rtree<Entry, bgi::rstar<16>>(entries.begin(), entries.end());
  index.polygons_ = std::move(set);
  return index;
}

PointLocation PolygonIndex::locate(Point p) const {
  if (!bounds_ || !tree_) return PointLocation::Outside;
  const Rect& b = *bounds_;
  if (p.x < b.min_x || p.x > b.max_x || p.y < b.min_y || p.y > b.max_y) {
    return PointLocation::Outside;
  }
  const BoxF ray({static_cast<double>(p.x), static_cast<double>(p.y)},
                 {static_cast<double>(b.max_x), static_cast<double>(p.y)});
  bool boundary = false;
  std::vector<RingCrossing> crossings;
  const auto& edges = tree_->edges;
  tree_->rtree.query(bgi::intersects(ray),
                     boost::make_function_output_iterator([&](const Entry& entry) {
                       if (boundary) return;
                       const IndexedEdge& e = edges[entry.second];
                       const Point a = e.segment.a, q = e.segment.b;
                       const I128 cr = cross(a, q, p);
                       if (cr == 0 && Rect::from_corners(a, q).contains_point(p)) {
                         boundary = true;
                       } else if (a.y <= p.y && p.y < q.y && cr > 0) {
                         crossings.push_back({e.polygon, e.ring, +1});
                       } else if (q.y <= p.y && p.y < a.y && cr < 0) {
                         crossings.push_back({e.polygon, e.ring, -1});
                       }
                     }));
  if (boundary) return PointLocation::Boundary;
  std::sort(crossings.begin(), crossings.end(), [](const RingCrossing& x, const RingCrossing& y) {
    if (x.polygon != y.polygon) return x.polygon < y.polygon;
    if (x.ring != y.ring) return x.ring < y.ring;
    return x.step < y.step;
  });
  std::size_t i = 0;
  while (i < crossings.size()) {
    const std::uint32_t poly = crossings[i].polygon;
    bool in_outer = false, in_hole = false;
    while (i < crossings.size() && crossings[i].polygon == poly) {
      const std::uint32_t ring = crossings[i].ring;
      std::int64_t sum = 0;
      while (i < crossings.size() && crossings[i].polygon == poly && crossings[i].ring == ring) {
        sum += crossings[i].step;
        ++i;
      }
      if (sum != 0) (ring == 0 ? in_outer : in_hole) = true;
    }
    if (in_outer && !in_hole) return PointLocation::Inside;
  }
  return PointLocation::Outside;
}

std::vector<IndexedEdge> PolygonIndex::edges_near(const Rect& box, double radius) const {
  std::vector<IndexedEdge> out;
  if (!tree_) return out;
  visit_near(tree_->rtree, tree_->edges, box, radius,
             [&](const IndexedEdge& e) { out.push_back(e); });
  return out;
}

std::strong_ordering PolygonIndex::segment_gap_cmp(const Segment& s, I128 l2) const {
  const double radius = std::ceil(0.5 * static_cast<double>(std::max<I128>(l2, 0)));
  std::strong_ordering result = std::strong_ordering::greater;
  if (!tree_) return result;
  visit_near(tree_->rtree, tree_->edges, Rect::from_corners(s.a, s.b), radius,
             [&](const IndexedEdge& e) { result = least(result, Segment::gap_cmp(s, e.segment, l2)); });
  return result;
}

std::strong_ordering PolygonIndex::clearance_cmp(const Segment& s, Coord width,
                                                 Coord clearance) const {
  const I128 l2 = I128{width} + 2 * I128{clearance};
  if (!outside(s.a)) return zero_cmp(l2);
  return segment_gap_cmp(s, l2);
}

bool PolygonIndex::segment_within(const Segment& s, Coord distance) const {
  if (!outside(s.a)) return distance >= 0;
  return segment_gap_cmp(s, 2 * I128{distance}) != std::strong_ordering::greater;
}

std::strong_ordering PolygonIndex::point_clearance_cmp(Point p, Coord clearance) const {
  if (!outside(p)) return zero_cmp(clearance);
  const double radius = static_cast<double>(std::max<Coord>(clearance, 0));
  std::strong_ordering result = std::strong_ordering::greater;
  // A negative clearance orders every candidate Greater.
  if (!tree_ || clearance < 0) return result;
  const U128 lim = 2 * static_cast<U128>(clearance);
  visit_near(tree_->rtree, tree_->edges, Rect{p.x, p.y, p.x, p.y}, radius,
             [&](const IndexedEdge& e) {
               const SquaredDistance d2 = Segment::point_dist2(p, e.segment);
               result = least(result, order_u128(sat_mul_u128(4, d2.num),
                                                 sat_mul_u128(sat_mul_u128(lim, lim), d2.den)));
             });
  return result;
}

bool PolygonIndex::point_within(Point p, Coord distance) const {
  return point_clearance_cmp(p, distance) != std::strong_ordering::greater;
}

std::strong_ordering PolygonIndex::set_clearance_cmp(const PolygonSet& other,
                                                     Coord clearance) const {
  for (const Polygon& poly : other.polygons) {
    for (const Contour& ring : poly.rings()) {
      if (!ring.empty() && !outside(ring.points[0])) return zero_cmp(clearance);
    }
  }
  if (first_point_reaches(polygons_, other)) return zero_cmp(clearance);
  std::strong_ordering result = std::strong_ordering::greater;
  const I128 l2 = 2 * I128{clearance};
  for (const Polygon& poly : other.polygons) {
    for (const Contour& ring : poly.rings()) {
      const std::size_t n = ring.size();
      for (std::size_t j = 0; j < n; ++j) {
        const Segment s{ring.points[j], ring.points[(j + 1) % n]};
        result = least(result, segment_gap_cmp(s, l2));
        if (result < 0) return result;
      }
    }
  }
  return result;
}

bool PolygonIndex::set_within(const PolygonSet& other, Coord distance) const {
  return set_clearance_cmp(other, distance) != std::strong_ordering::greater;
}

const IndexedEdge* PolygonIndex::nearest_edge(Point p) const {
  if (!tree_ || tree_->edges.empty()) return nullptr;
  // The nearest boxes hold a near edge; the answer is refined exactly afterwards, so the
  // edge found here only has to bound the search.
  const double qx = static_cast<double>(p.x), qy = static_cast<double>(p.y);
  const IndexedEdge* best = nullptr;
  double best_d2 = INF;
  tree_->rtree.query(bgi::nearest(PointF(qx, qy), 4),
                     boost::make_function_output_iterator([&](const Entry& e) {
                       const IndexedEdge& edge = tree_->edges[e.second];
                       const double d2 = edge.distance_2(qx, qy);
                       if (!best || d2 < best_d2) {
                         best = &edge;
                         best_d2 = d2;
                       }
                     }));
  return best;
}

double PolygonIndex::point_distance(Point p) const {
  if (!outside(p)) return 0.0;
  const IndexedEdge* nearest = nearest_edge(p);
  if (!nearest) return INF;
  double d = Segment::point_distance(p, nearest->segment);
  for (const IndexedEdge& e : edges_near(Rect{p.x, p.y, p.x, p.y}, d)) {
    d = std::min(d, Segment::point_distance(p, e.segment));
  }
  return d;
}

double PolygonIndex::segment_distance(const Segment& s) const {
  if (!outside(s.a)) return 0.0;
  const IndexedEdge* nearest = nearest_edge(s.a);
  if (!nearest) return INF;
  double d = Segment::distance(s, nearest->segment);
  for (const IndexedEdge& e : edges_near(Rect::from_corners(s.a, s.b), d)) {
    d = std::min(d, Segment::distance(s, e.segment));
  }
  return d;
}

double PolygonIndex::set_distance(const PolygonSet& other) const {
  for (const Polygon& poly : other.polygons) {
    for (const Contour& ring : poly.rings()) {
      if (!ring.empty() && !outside(ring.points[0])) return 0.0;
    }
  }
  if (first_point_reaches(polygons_, other)) return 0.0;
  double d = INF;
  for (const Polygon& poly : other.polygons) {
    for (const Contour& ring : poly.rings()) {
      const std::size_t n = ring.size();
      for (std::size_t j = 0; j < n; ++j) {
        d = std::min(d, segment_distance(Segment{ring.points[j], ring.points[(j + 1) % n]}));
        if (d == 0.0) return d;
      }
    }
  }
  return d;
}

}  // namespace kv_geom
