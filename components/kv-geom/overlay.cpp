#include "kv-geom/overlay.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <polyclipping/clipper.hpp>

namespace kv_geom {
namespace {

namespace cl = ClipperLib;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using BoxF = bg::model::box<bg::model::point<double, 2, bg::cs::cartesian>>;
using BoxEntry = std::pair<BoxF, std::uint32_t>;

// The engine's enumerations are ordered differently from ours: map by meaning.
cl::PolyFillType engine_fill(FillRule fill) {
  switch (fill) {
    case FillRule::NonZero:
      return cl::pftNonZero;
    case FillRule::EvenOdd:
      return cl::pftEvenOdd;
    case FillRule::Positive:
      return cl::pftPositive;
    case FillRule::Negative:
      return cl::pftNegative;
  }
  return cl::pftNonZero;
}

cl::ClipType engine_clip(OverlayRule rule) {
  switch (rule) {
    case OverlayRule::Subject:
    case OverlayRule::Union:
      return cl::ctUnion;
    case OverlayRule::Intersect:
      return cl::ctIntersection;
    case OverlayRule::Difference:
      return cl::ctDifference;
    case OverlayRule::Xor:
      return cl::ctXor;
  }
  return cl::ctUnion;
}

cl::Path engine_path(RingRef ring) {
  cl::Path path;
  path.reserve(ring.size());
  for (const Point& p : ring) path.push_back(cl::IntPoint(p.x, p.y));
  return path;
}

// One engine run. The engine throws on internal trouble and reports some faults by
// returning false; both become an error, never an empty answer.
GeomResult<cl::Paths> run_engine(std::span<const RingRef> subject, std::span<const RingRef> clip,
                                 OverlayRule rule, FillRule fill, bool reverse) {
  try {
    cl::Clipper engine;
    engine.ReverseSolution(reverse);
    bool added = false;
    for (RingRef ring : subject) added |= engine.AddPath(engine_path(ring), cl::ptSubject, true);
    // A subject-only run hands the engine no clip paths at all.
    if (rule != OverlayRule::Subject) {
      for (RingRef ring : clip) added |= engine.AddPath(engine_path(ring), cl::ptClip, true);
    }
    cl::Paths out;
    // The engine reports an input without any edge as a failure; it covers nothing.
    if (!added) return out;
    const cl::PolyFillType pf = engine_fill(fill);
    if (!engine.Execute(engine_clip(rule), out, pf, pf)) return std::unexpected(engine_fault());
    return out;
  } catch (...) {
    return std::unexpected(engine_fault());
  }
}

std::vector<Point> from_engine(const cl::Path& path) {
  std::vector<Point> pts;
  pts.reserve(path.size());
  for (const cl::IntPoint& q : path) pts.push_back(Point{q.X, q.Y});
  return pts;
}

struct PointHash {
  std::size_t operator()(const Point& p) const {
    std::uint64_t h = static_cast<std::uint64_t>(p.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(p.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

bool has_repeated_point(const std::vector<Point>& ring) {
  if (ring.size() < 4) {
    return ring.size() >= 2 &&
           (ring[0] == ring[1] || (ring.size() == 3 && (ring[0] == ring[2] || ring[1] == ring[2])));
  }
  std::vector<Point> sorted = ring;
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// The engine may return a ring that touches itself at a vertex. Such a ring is cut at every
// repeated point into loops that each pass through every point once; together they wind
// around every point exactly as the ring did. Loops without area are dropped.
void split_pinches(std::vector<Point> ring, std::vector<std::vector<Point>>& out) {
  if (!has_repeated_point(ring)) {
    out.push_back(std::move(ring));
    return;
  }
  std::vector<Point> stack;
  stack.reserve(ring.size());
  std::unordered_map<Point, std::size_t, PointHash> at;
  at.reserve(ring.size());
  auto emit = [&out](std::vector<Point> loop) {
    if (loop.size() >= 3 && ring_area2(loop) != 0) out.push_back(std::move(loop));
  };
  for (const Point& p : ring) {
    auto found = at.find(p);
    if (found == at.end()) {
      at.emplace(p, stack.size());
      stack.push_back(p);
      continue;
    }
    const std::size_t k = found->second;
    std::vector<Point> loop(stack.begin() + static_cast<std::ptrdiff_t>(k), stack.end());
    for (std::size_t i = k + 1; i < stack.size(); ++i) at.erase(stack[i]);
    stack.resize(k + 1);
    emit(std::move(loop));
  }
  emit(std::move(stack));
}

// Whether the ring holds the hole: the first hole vertex off the ring decides by its
// winding number; a hole lying wholly on the ring counts as held.
bool ring_holds(RingRef outer, RingRef hole) {
  if (outer.empty()) return false;
  for (const Point& v : hole) {
    if (auto w = ring_winding(outer, v)) return *w != 0;
  }
  return true;
}

// Gives every hole to the smallest outer ring that holds it (ties: the lower number).
bool assign_holes(std::vector<Polygon>& polygons, std::vector<Contour>& holes, bool trusted) {
  const std::size_t n = polygons.size();
  std::vector<Rect> boxes;
  boxes.reserve(n);
  for (const Polygon& poly : polygons) boxes.push_back(ring_box(poly.outer.points));
  std::optional<bgi::rtree<BoxEntry, bgi::rstar<16>>> tree;
  if (n > 16) {
    std::vector<BoxEntry> entries;
    entries.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const RectF f = boxes[i].to_f64();
      entries.emplace_back(BoxF({f.min[0], f.min[1]}, {f.max[0], f.max[1]}),
                           static_cast<std::uint32_t>(i));
    }
    tree.emplace(entries.begin(), entries.end());
  }
  std::vector<U128> sizes(n, 0);
  std::vector<bool> sized(n, false);
  std::vector<std::uint32_t> candidates;
  std::vector<BoxEntry> hits;
  for (Contour& hole : holes) {
    const Rect hb = ring_box(hole.points);
    candidates.clear();
    if (tree) {
      hits.clear();
      const RectF f = hb.to_f64();
      tree->query(bgi::intersects(BoxF({f.min[0], f.min[1]}, {f.max[0], f.max[1]})),
                  std::back_inserter(hits));
      for (const BoxEntry& e : hits) candidates.push_back(e.second);
      std::sort(candidates.begin(), candidates.end());
    } else {
      for (std::size_t i = 0; i < n; ++i) candidates.push_back(static_cast<std::uint32_t>(i));
    }
    std::erase_if(candidates, [&](std::uint32_t c) { return !boxes[c].contains_rect(hb); });
    std::optional<std::uint32_t> best;
    if (candidates.size() == 1 && trusted) {
      // A hole of a clean engine answer lies inside some outer ring, and only this one's
      // box can hold it.
      best = candidates[0];
    } else {
      U128 best_size = 0;
      for (std::uint32_t c : candidates) {
        if (!ring_holds(polygons[c].outer.points, hole.points)) continue;
        if (!sized[c]) {
          sizes[c] = ring_size(polygons[c].outer.points);
          sized[c] = true;
        }
        if (!best || sizes[c] < best_size) {
          best = c;
          best_size = sizes[c];
        }
      }
    }
    if (!best && !trusted) {
      // Crossing points rounded to whole nanometres can leave a hole's vertex a hair
      // outside the ring that holds it: take the outer ring holding most of its vertices.
      // A hole that no outer ring holds at all cuts nothing and is left out.
      std::size_t best_count = 0;
      for (std::size_t c = 0; c < n; ++c) {
        std::size_t count = 0;
        for (const Point& v : hole.points) {
          auto w = ring_winding(polygons[c].outer.points, v);
          count += !w || *w != 0;
        }
        if (count > best_count) {
          best = static_cast<std::uint32_t>(c);
          best_count = count;
        }
      }
      if (!best) continue;
    }
    if (!best) return false;
    polygons[*best].holes.push_back(std::move(hole));
  }
  return true;
}

// Vertices of the engine's rings bucketed in a uniform grid, to find every vertex that
// lies inside an edge without testing every pair.
class VertexGrid {
 public:
  explicit VertexGrid(std::vector<Point> vertices) : pts_(std::move(vertices)) {
    std::sort(pts_.begin(), pts_.end());
    pts_.erase(std::unique(pts_.begin(), pts_.end()), pts_.end());
    if (pts_.empty()) return;
    const Rect box = ring_box(pts_);
    x0_ = static_cast<double>(box.min_x);
    y0_ = static_cast<double>(box.min_y);
    const double span = std::max(static_cast<double>(box.max_x - box.min_x),
                                 static_cast<double>(box.max_y - box.min_y));
    n_ = std::clamp<std::size_t>(static_cast<std::size_t>(std::sqrt(double(pts_.size()))), 1, 2048);
    inv_ = span > 0 ? static_cast<double>(n_) / span : 0.0;
    start_.assign(n_ * n_ + 1, 0);
    for (const Point& p : pts_) ++start_[cell(p) + 1];
    for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    order_.resize(pts_.size());
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < pts_.size(); ++i)
      order_[fill[cell(pts_[i])]++] = static_cast<std::uint32_t>(i);
  }

  // Calls f(p) for every vertex p strictly inside the segment a-b.
  template <class F>
  void inside(Point a, Point b, F&& f) const {
    if (pts_.empty() || a == b) return;
    const Rect eb = Rect::from_corners(a, b);
    const std::size_t c0 = col(double(eb.min_x)), c1 = col(double(eb.max_x));
    const std::size_t r_lo = col_y(double(eb.min_y)), r_hi = col_y(double(eb.max_y));
    const double ax = double(a.x), ay = double(a.y), dx = double(b.x) - ax, dy = double(b.y) - ay;
    for (std::size_t c = c0; c <= c1; ++c) {
      std::size_t r0 = r_lo, r1 = r_hi;
      if (dx != 0 && inv_ > 0) {
        // The segment's y over this column, widened by a cell for rounding.
        const double xa = std::max(double(eb.min_x), x0_ + double(c) / inv_);
        const double xb = std::min(double(eb.max_x), x0_ + double(c + 1) / inv_);
        const double ya = ay + (xa - ax) * dy / dx, yb = ay + (xb - ax) * dy / dx;
        r0 = std::max(r_lo,
                      col_y(std::min(ya, yb)) - std::min<std::size_t>(col_y(std::min(ya, yb)), 1));
        r1 = std::min(r_hi, col_y(std::max(ya, yb)) + 1);
      }
      for (std::size_t r = r0; r <= r1; ++r) {
        const std::size_t k = r * n_ + c;
        for (std::uint32_t i = start_[k]; i < start_[k + 1]; ++i) {
          const Point p = pts_[order_[i]];
          if (p != a && p != b && eb.contains_point(p) && cross(a, b, p) == 0) f(p);
        }
      }
    }
  }

 private:
  std::size_t col(double x) const {
    const double v = std::floor((x - x0_) * inv_);
    return static_cast<std::size_t>(std::clamp(v, 0.0, double(n_ - 1)));
  }
  std::size_t col_y(double y) const {
    const double v = std::floor((y - y0_) * inv_);
    return static_cast<std::size_t>(std::clamp(v, 0.0, double(n_ - 1)));
  }
  std::size_t cell(Point p) const { return col_y(double(p.y)) * n_ + col(double(p.x)); }

  std::vector<Point> pts_;
  std::vector<std::uint32_t> start_;
  std::vector<std::uint32_t> order_;
  double x0_ = 0, y0_ = 0, inv_ = 0;
  std::size_t n_ = 1;
};

struct Edge {
  Point a;
  Point b;
};

// Half-plane, then turn: the counter-clockwise order of directions from the +x axis.
bool angle_less(Point d1, Point d2) {
  const bool h1 = d1.y < 0 || (d1.y == 0 && d1.x < 0);
  const bool h2 = d2.y < 0 || (d2.y == 0 && d2.x < 0);
  if (h1 != h2) return h2;
  return I128{d1.x} * d2.y - I128{d1.y} * d2.x > 0;
}

// Rebuilds the boundary of the engine's region from its edges: edges are cut at every
// vertex lying inside them, opposite copies cancel, and the rings are traced taking at
// each vertex the widest turn (the first outgoing edge counter-clockwise from the way
// back), so that two lobes meeting at points keep one outer ring around the hole they
// enclose. Rings that still pass a vertex twice are then cut there.
std::vector<std::vector<Point>> rebuild_rings(const std::vector<std::vector<Point>>& rings,
                                              const VertexGrid& grid) {
  std::vector<Edge> edges;
  std::vector<Point> cuts;
  for (const auto& ring : rings) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = ring[i], b = ring[(i + 1) % n];
      if (a == b) continue;
      cuts.clear();
      grid.inside(a, b, [&](Point p) { cuts.push_back(p); });
      std::sort(cuts.begin(), cuts.end(), [&](Point p, Point q) {
        const I128 dx = I128{b.x} - a.x, dy = I128{b.y} - a.y;
        return (I128{p.x} - a.x) * dx + (I128{p.y} - a.y) * dy <
               (I128{q.x} - a.x) * dx + (I128{q.y} - a.y) * dy;
      });
      Point from = a;
      for (const Point& c : cuts) {
        edges.push_back({from, c});
        from = c;
      }
      edges.push_back({from, b});
    }
  }
  // Opposite copies of an edge cancel: together they wind around nothing.
  std::vector<std::uint32_t> idx(edges.size());
  std::iota(idx.begin(), idx.end(), 0u);
  auto key = [&](std::uint32_t e) {
    const Edge& x = edges[e];
    return x.a < x.b ? std::pair{x.a, x.b} : std::pair{x.b, x.a};
  };
  std::stable_sort(idx.begin(), idx.end(),
                   [&](std::uint32_t l, std::uint32_t r) { return key(l) < key(r); });
  std::vector<Edge> kept;
  kept.reserve(edges.size());
  for (std::size_t i = 0; i < idx.size();) {
    std::size_t j = i;
    std::int64_t net = 0;
    const auto k = key(idx[i]);
    for (; j < idx.size() && key(idx[j]) == k; ++j) net += edges[idx[j]].a == k.first ? 1 : -1;
    for (std::int64_t m = 0; m < std::abs(net); ++m) {
      kept.push_back(net > 0 ? Edge{k.first, k.second} : Edge{k.second, k.first});
    }
    i = j;
  }
  // Edge ends around each vertex in counter-clockwise order: (vertex, edge, outgoing).
  struct End {
    Point v;
    Point dir;
    std::uint32_t edge;
    bool out;
  };
  std::vector<End> ends;
  ends.reserve(2 * kept.size());
  for (std::uint32_t e = 0; e < kept.size(); ++e) {
    const Edge& x = kept[e];
    ends.push_back({x.a, {x.b.x - x.a.x, x.b.y - x.a.y}, e, true});
    ends.push_back({x.b, {x.a.x - x.b.x, x.a.y - x.b.y}, e, false});
  }
  std::sort(ends.begin(), ends.end(), [](const End& l, const End& r) {
    if (l.v != r.v) return l.v < r.v;
    if (angle_less(l.dir, r.dir)) return true;
    if (angle_less(r.dir, l.dir)) return false;
    return l.edge < r.edge;
  });
  std::vector<std::uint32_t> next(kept.size(), UINT32_MAX);
  for (std::size_t i = 0; i < ends.size();) {
    std::size_t j = i;
    while (j < ends.size() && ends[j].v == ends[i].v) ++j;
    const std::size_t m = j - i;
    std::vector<bool> taken(m, false);
    for (std::size_t k = 0; k < m; ++k) {
      if (ends[i + k].out) continue;
      for (std::size_t step = 1; step <= m; ++step) {
        const std::size_t t = (k + step) % m;
        if (ends[i + t].out && !taken[t]) {
          taken[t] = true;
          next[ends[i + k].edge] = ends[i + t].edge;
          break;
        }
      }
    }
    i = j;
  }
  std::vector<std::vector<Point>> out;
  std::vector<bool> used(kept.size(), false);
  for (std::uint32_t e = 0; e < kept.size(); ++e) {
    if (used[e]) continue;
    std::vector<Point> ring;
    std::uint32_t at = e;
    for (std::size_t guard = 0; guard < kept.size() && at != UINT32_MAX && !used[at]; ++guard) {
      used[at] = true;
      ring.push_back(kept[at].a);
      at = next[at];
    }
    split_pinches(std::move(ring), out);
  }
  return out;
}

// Polygons from rings without repeated points: counter-clockwise rings are outer rings,
// clockwise ones holes given to the smallest outer ring that holds them. None when a
// hole has no outer ring to go to.
std::optional<std::vector<Polygon>> assemble(std::vector<std::vector<Point>> rings, bool trusted) {
  std::vector<Polygon> polygons;
  std::vector<Contour> holes;
  for (std::vector<Point>& ring : rings) {
    const I128 a2 = ring_area2(ring);
    if (a2 > 0) {
      polygons.push_back(Polygon{Contour{std::move(ring)}, {}});
    } else if (a2 < 0) {
      holes.push_back(Contour{std::move(ring)});
    }
  }
  if (!holes.empty() && !assign_holes(polygons, holes, trusted)) return std::nullopt;
  return polygons;
}

// Polygons from the engine's rings. A clean answer is used as it is; rings that touch
// themselves are rebuilt first.
GeomResult<std::vector<Polygon>> polygons_from(std::vector<std::vector<Point>> rings) {
  std::size_t vertex_count = 0;
  for (const auto& ring : rings) vertex_count += ring.size();
  std::vector<Point> all;
  all.reserve(vertex_count);
  for (const auto& ring : rings) all.insert(all.end(), ring.begin(), ring.end());
  const VertexGrid grid(std::move(all));
  bool touching = false;
  for (const auto& ring : rings) {
    if (has_repeated_point(ring)) touching = true;
    for (std::size_t i = 0; i < ring.size() && !touching; ++i) {
      grid.inside(ring[i], ring[(i + 1) % ring.size()], [&](Point) { touching = true; });
    }
    if (touching) break;
  }
  if (!touching) {
    if (auto polygons = assemble(rings, true)) return std::move(*polygons);
  }
  auto polygons = assemble(rebuild_rings(rings, grid), false);
  if (!polygons) return std::unexpected(engine_fault());
  return std::move(*polygons);
}

// A single ring whose cleaned form is simple covers exactly its inside; that needs no
// engine run, and the engine's answer would be the same cleaned ring.
// Contour::is_simple for a small cleaned ring (no repeated points), without the sweep's
// working lists: neighbouring edges may only share their common point, others nothing.
bool small_ring_simple(const Contour& c) {
  const std::size_t n = c.size();
  if (c.area2() == 0) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const Segment e{c.points[i], c.points[(i + 1) % n]};
    for (std::size_t j = i + 1; j < n; ++j) {
      const SegmentIntersection k =
          Segment::intersection_kind(e, Segment{c.points[j], c.points[(j + 1) % n]});
      const bool adjacent = j == i + 1 || (i == 0 && j == n - 1);
      if (k == SegmentIntersection::Overlap || (!adjacent && k != SegmentIntersection::Disjoint)) {
        return false;
      }
    }
  }
  return true;
}

std::optional<PolygonSet> single_simple_ring(RingRef ring, FillRule fill) {
  Contour c = clean_ring(ring);
  if (c.size() < 3) return std::nullopt;
  if (!(c.size() <= 12 ? small_ring_simple(c) : c.is_simple())) return std::nullopt;
  const I128 a2 = c.area2();
  const bool covered = fill == FillRule::NonZero || fill == FillRule::EvenOdd ||
                       (fill == FillRule::Positive && a2 > 0) ||
                       (fill == FillRule::Negative && a2 < 0);
  PolygonSet out;
  if (covered) out.polygons.push_back(Polygon{std::move(c), {}}.canonical());
  return out;
}

}  // namespace

GeomError engine_fault() {
  return GeomError::message("the polygon overlay engine failed on valid input");
}

Rect ring_box(RingRef ring) {
  if (ring.empty()) return Rect{};
  Rect r{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
  for (const Point& p : ring) {
    r.min_x = std::min(r.min_x, p.x);
    r.min_y = std::min(r.min_y, p.y);
    r.max_x = std::max(r.max_x, p.x);
    r.max_y = std::max(r.max_y, p.y);
  }
  return r;
}

U128 ring_size(RingRef ring) {
  return abs_u128(ring_area2(ring));
}

std::strong_ordering ring_cmp(const Contour& a, const Contour& b) {
  return std::lexicographical_compare_three_way(a.points.begin(), a.points.end(), b.points.begin(),
                                                b.points.end());
}

std::strong_ordering polygon_cmp(const Polygon& a, const Polygon& b) {
  if (auto c = ring_cmp(a.outer, b.outer); c != 0) return c;
  return std::lexicographical_compare_three_way(a.holes.begin(), a.holes.end(), b.holes.begin(),
                                                b.holes.end(), ring_cmp);
}

GeomResult<PolygonSet> overlay_rings(std::span<const RingRef> subject,
                                     std::span<const RingRef> clip, OverlayRule rule,
                                     FillRule fill) {
  const bool clip_ignored = rule == OverlayRule::Subject || clip.empty();
  if (clip_ignored && subject.size() == 1 && rule != OverlayRule::Intersect) {
    if (auto quick = single_simple_ring(subject[0], fill)) return std::move(*quick);
  }
  auto paths = run_engine(subject, clip, rule, fill, false);
  if (!paths) return std::unexpected(paths.error());

  std::vector<std::vector<Point>> rings;
  rings.reserve(paths->size());
  for (const cl::Path& path : *paths) rings.push_back(from_engine(path));
  auto polygons = polygons_from(std::move(rings));
  if (!polygons) return std::unexpected(polygons.error());
  PolygonSet out;
  out.polygons.reserve(polygons->size());
  for (const Polygon& poly : *polygons) out.polygons.push_back(poly.canonical());
  std::stable_sort(out.polygons.begin(), out.polygons.end(), polygon_less);
  return out;
}

GeomResult<std::vector<Contour>> engine_outlines(RingRef ring, FillRule fill, bool clockwise) {
  const RingRef rings[1] = {ring};
  auto paths = run_engine(rings, {}, OverlayRule::Subject, fill, clockwise);
  if (!paths) return std::unexpected(paths.error());
  std::vector<Contour> out;
  out.reserve(paths->size());
  for (const cl::Path& path : *paths) out.push_back(Contour{from_engine(path)});
  return out;
}

}  // namespace kv_geom
