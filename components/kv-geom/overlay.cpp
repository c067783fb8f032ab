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

// The engine copies what it is given, so one buffer serves every ring.
const cl::Path& engine_path(RingRef ring, cl::Path& path) {
  path.clear();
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
    cl::Path path;
    // Rings go in by their lowest point, row by row: the engine sweeps upwards and keeps
    // each ring's edges together in memory, so this order keeps its sweep in cache (a
    // list sorted by x, as simplified operands are, runs a fifth slower). The region,
    // and so the result, does not depend on the order.
    auto add_all = [&](std::span<const RingRef> rings, cl::PolyType type) {
      std::vector<std::pair<Point, std::uint32_t>> order;
      order.reserve(rings.size());
      for (std::uint32_t i = 0; i < rings.size(); ++i) {
        const Rect b = ring_box(rings[i]);
        order.push_back({Point{b.min_y, b.min_x}, i});
      }
      std::sort(order.begin(), order.end());
      for (const auto& [key, i] : order)
        added |= engine.AddPath(engine_path(rings[i], path), type, true);
    };
    add_all(subject, cl::ptSubject);
    // A subject-only run hands the engine no clip paths at all.
    if (rule != OverlayRule::Subject) add_all(clip, cl::ptClip);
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
  if (ring.size() <= 16) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      for (std::size_t j = i + 1; j < ring.size(); ++j) {
        if (ring[i] == ring[j]) return true;
      }
    }
    return false;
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
// False when some hole has no outer ring to go to.
bool assign_holes(std::vector<Polygon>& polygons, std::vector<Contour>& holes) {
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
    if (candidates.size() == 1) {
      // Every hole of a region whose rings do not cross lies inside some outer ring, and
      // only this one's box can hold it.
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
    if (!best) return false;
    polygons[*best].holes.push_back(std::move(hole));
  }
  return true;
}

// A uniform grid of cells over a box, to find what lies near a segment without testing
// everything. Queries give a superset of cells; callers decide exactly.
class CellGrid {
 public:
  CellGrid(const Rect& box, std::size_t items) {
    x0_ = static_cast<double>(box.min_x);
    y0_ = static_cast<double>(box.min_y);
    const double span =
        std::max(static_cast<double>(box.max_x) - x0_, static_cast<double>(box.max_y) - y0_);
    // Cells of at least a few nanometres keep the one-nanometre margins within a cell.
    const double by_items = std::sqrt(static_cast<double>(items));
    const double by_span = span / 4.0 + 1.0;
    n_ = static_cast<std::size_t>(std::clamp(std::min(by_items, by_span), 1.0, 2048.0));
    inv_ = span > 0 ? static_cast<double>(n_) / span : 0.0;
  }

  std::size_t count() const { return n_ * n_; }
  std::size_t cell(Point p) const { return row(double(p.y)) * n_ + col(double(p.x)); }

  // Calls f(cell) for every cell that may hold a point within `margin` of the segment a-b.
  static constexpr double SLACK = 1.0;

  template <class F>
  void cells_near(Point a, Point b, double margin, F&& f) const {
    const double ax = double(a.x), ay = double(a.y), bx = double(b.x), by = double(b.y);
    const double lx = std::min(ax, bx), hx = std::max(ax, bx);
    const double ly = std::min(ay, by), hy = std::max(ay, by);
    const std::size_t c0 = col(lx - margin - SLACK), c1 = col(hx + margin + SLACK);
    const std::size_t r_lo = row(ly - margin - SLACK), r_hi = row(hy + margin + SLACK);
    const double dx = bx - ax, dy = by - ay;
    for (std::size_t c = c0; c <= c1; ++c) {
      std::size_t r0 = r_lo, r1 = r_hi;
      if (dx != 0 && inv_ > 0) {
        // The segment's y over this column, widened by the margin; the slack covers the
        // rounding of these few operations, far below a nanometre within COORD_LIMIT.
        const double xa = std::clamp(x0_ + double(c) / inv_ - margin - SLACK, lx, hx);
        const double xb = std::clamp(x0_ + double(c + 1) / inv_ + margin + SLACK, lx, hx);
        const double ya = ay + (xa - ax) * dy / dx, yb = ay + (xb - ax) * dy / dx;
        r0 = std::max(r_lo, row(std::min(ya, yb) - margin - SLACK));
        r1 = std::min(r_hi, row(std::max(ya, yb) + margin + SLACK));
      }
      for (std::size_t r = r0; r <= r1; ++r) f(r * n_ + c);
    }
  }

 private:
  std::size_t col(double x) const { return index((x - x0_) * inv_); }
  std::size_t row(double y) const { return index((y - y0_) * inv_); }
  std::size_t index(double v) const {
    return static_cast<std::size_t>(std::clamp(std::floor(v), 0.0, double(n_ - 1)));
  }

  double x0_ = 0, y0_ = 0, inv_ = 0;
  std::size_t n_ = 1;
};

// Distinct points bucketed in a CellGrid.
class PointGrid {
 public:
  explicit PointGrid(std::vector<Point> points) : pts_(std::move(points)), grid_(Rect{}, 0) {
    std::sort(pts_.begin(), pts_.end());
    pts_.erase(std::unique(pts_.begin(), pts_.end()), pts_.end());
    grid_ = CellGrid(ring_box(pts_), pts_.size());
    start_.assign(grid_.count() + 1, 0);
    for (const Point& p : pts_) ++start_[grid_.cell(p) + 1];
    for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
    order_.resize(pts_.size());
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < pts_.size(); ++i) {
      order_[fill[grid_.cell(pts_[i])]++] = static_cast<std::uint32_t>(i);
    }
  }

  // Calls f(p) for every point that may lie within `margin` of the segment a-b.
  template <class F>
  void near(Point a, Point b, double margin, F&& f) const {
    if (pts_.empty()) return;
    grid_.cells_near(a, b, margin, [&](std::size_t k) {
      for (std::uint32_t i = start_[k]; i < start_[k + 1]; ++i) f(pts_[order_[i]]);
    });
  }

  // Calls f(p) for every point strictly inside the segment a-b.
  template <class F>
  void inside(Point a, Point b, F&& f) const {
    if (a == b) return;
    const Rect eb = Rect::from_corners(a, b);
    near(a, b, 0.0, [&](Point p) {
      if (p != a && p != b && eb.contains_point(p) && cross(a, b, p) == 0) f(p);
    });
  }

 private:
  std::vector<Point> pts_;
  CellGrid grid_;
  std::vector<std::uint32_t> start_;
  std::vector<std::uint32_t> order_;
};

struct Edge {
  Point a;
  Point b;
};

// The hot pixels are the half-open unit squares [x - 1/2, x + 1/2) x [y - 1/2, y + 1/2)
// around grid points, so that every point of the plane lies in exactly one; that is what
// keeps edges bent through their centres from crossing.

I128 floor_div(I128 n, I128 d) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const I128 q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

// The pixel holding the point where two segments cross: floor(p + 1/2) per axis, exact.
Point crossing_pixel(const Segment& s1, const Segment& s2) {
  const I128 d1x = I128{s1.b.x} - s1.a.x, d1y = I128{s1.b.y} - s1.a.y;
  const I128 d2x = I128{s2.b.x} - s2.a.x, d2y = I128{s2.b.y} - s2.a.y;
  const I128 ex = I128{s2.a.x} - s1.a.x, ey = I128{s2.a.y} - s1.a.y;
  const I128 den = d1x * d2y - d1y * d2x;  // not 0: the segments cross
  const I128 t = ex * d2y - ey * d2x;      // the crossing is s1.a + d1 * t / den
  const I128 x = floor_div(2 * (I128{s1.a.x} * den + d1x * t) + den, 2 * den);
  const I128 y = floor_div(2 * (I128{s1.a.y} * den + d1y * t) + den, 2 * den);
  return Point{static_cast<Coord>(x), static_cast<Coord>(y)};
}

// Whether the segment meets the half-open pixel around h. In doubled coordinates the
// pixel is [l, r) x [b, t); it is met exactly when the closed box moved by (-e, -e), for an
// infinitesimal e, is: the separating axes of a segment and a box, with the move decided
// symbolically.
bool meets_pixel(const Edge& e, Point h) {
  const Point a{2 * e.a.x, 2 * e.a.y}, b{2 * e.b.x, 2 * e.b.y};
  const Coord l = 2 * h.x - 1, r = 2 * h.x + 1, lo = 2 * h.y - 1, hi = 2 * h.y + 1;
  if (std::max(a.x, b.x) < l || std::min(a.x, b.x) >= r || std::max(a.y, b.y) < lo ||
      std::min(a.y, b.y) >= hi) {
    return false;
  }
  // A corner exactly on the line moves to the side that (-1, -1) points to.
  const Coord slant = (b.y - a.y) - (b.x - a.x);
  const int tie = slant > 0 ? 1 : slant < 0 ? -1 : 0;
  int left = 0, right = 0;
  for (const Point c : {Point{l, lo}, Point{r, lo}, Point{r, hi}, Point{l, hi}}) {
    int s = orient(a, b, c);
    if (s == 0) s = tie;
    left += s > 0;
    right += s < 0;
  }
  return left < 4 && right < 4;
}

// How the edges of an arrangement meet, beyond neighbours sharing an end.
struct Contacts {
  bool crossing = false;         // two edges cross at a point inside both
  bool touching = false;         // an edge overlaps another or passes through its end
  std::vector<Point> crossings;  // the pixels of the crossing points, when collected
};

// Every pair of edges whose cells meet is classified exactly. A shared end is the one
// contact left alone here: within a ring it shows as a repeated point, checked apart.
Contacts find_contacts(const std::vector<Edge>& edges, bool collect) {
  Contacts out;
  if (edges.empty()) return out;
  Rect box{edges[0].a.x, edges[0].a.y, edges[0].a.x, edges[0].a.y};
  for (const Edge& e : edges) box = box.include(e.a).include(e.b);
  const CellGrid grid(box, edges.size());
  // Edge numbers by cell, counted first and then placed.
  std::vector<std::uint32_t> start(grid.count() + 1, 0);
  for (const Edge& e : edges)
    grid.cells_near(e.a, e.b, 0.0, [&](std::size_t k) { ++start[k + 1]; });
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<std::uint32_t> in_cell(start.back());
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < edges.size(); ++i) {
      grid.cells_near(edges[i].a, edges[i].b, 0.0, [&](std::size_t k) { in_cell[fill[k]++] = i; });
    }
  }
  for (std::size_t cell = 0; cell + 1 < start.size(); ++cell) {
    const std::size_t lo = start[cell], hi = start[cell + 1];
    for (std::size_t i = lo; i < hi; ++i) {
      const Edge& e = edges[in_cell[i]];
      const Segment se{e.a, e.b};
      const Rect be = Rect::from_corners(e.a, e.b);
      for (std::size_t j = i + 1; j < hi; ++j) {
        const Edge& f = edges[in_cell[j]];
        if (std::max(f.a.x, f.b.x) < be.min_x || std::min(f.a.x, f.b.x) > be.max_x ||
            std::max(f.a.y, f.b.y) < be.min_y || std::min(f.a.y, f.b.y) > be.max_y) {
          continue;
        }
        const Segment sf{f.a, f.b};
        switch (Segment::intersection_kind(se, sf)) {
          case SegmentIntersection::Disjoint:
            break;
          case SegmentIntersection::Cross:
            out.crossing = true;
            if (!collect) return out;
            out.crossings.push_back(crossing_pixel(se, sf));
            break;
          case SegmentIntersection::Overlap:
            out.touching = true;
            break;
          case SegmentIntersection::Touch:
            if (e.a != f.a && e.a != f.b && e.b != f.a && e.b != f.b) out.touching = true;
            break;
        }
        if (!collect && out.touching) return out;
      }
    }
  }
  std::sort(out.crossings.begin(), out.crossings.end());
  out.crossings.erase(std::unique(out.crossings.begin(), out.crossings.end()), out.crossings.end());
  return out;
}

// One round of snap rounding: every end and every rounded crossing point is a hot pixel,
// and each edge is bent through the centre of every hot pixel it passes, in order along
// it. Edges that met inside a pixel now meet at its centre; no new crossing can appear
// between edges bent this way, and a later round catches any the exact tests disagree on.
std::vector<Edge> snap_round(const std::vector<Edge>& edges, const std::vector<Point>& crossings) {
  std::vector<Point> hot = crossings;
  hot.reserve(crossings.size() + 2 * edges.size());
  for (const Edge& e : edges) {
    hot.push_back(e.a);
    hot.push_back(e.b);
  }
  const PointGrid grid(std::move(hot));
  std::vector<Edge> out;
  out.reserve(edges.size() + crossings.size() * 2);
  std::vector<Point> via;
  for (const Edge& e : edges) {
    via.clear();
    grid.near(e.a, e.b, 1.0, [&](Point h) {
      if (h != e.a && h != e.b && meets_pixel(e, h)) via.push_back(h);
    });
    const I128 dx = I128{e.b.x} - e.a.x, dy = I128{e.b.y} - e.a.y;
    auto along = [&](Point p) { return (I128{p.x} - e.a.x) * dx + (I128{p.y} - e.a.y) * dy; };
    std::sort(via.begin(), via.end(), [&](Point p, Point q) {
      const I128 tp = along(p), tq = along(q);
      return tp != tq ? tp < tq : p < q;
    });
    Point from = e.a;
    for (const Point& h : via) {
      out.push_back({from, h});
      from = h;
    }
    out.push_back({from, e.b});
  }
  return out;
}

// Half-plane, then turn: the counter-clockwise order of directions from the +x axis.
bool angle_less(Point d1, Point d2) {
  const bool h1 = d1.y < 0 || (d1.y == 0 && d1.x < 0);
  const bool h2 = d2.y < 0 || (d2.y == 0 && d2.x < 0);
  if (h1 != h2) return h2;
  return I128{d1.x} * d2.y - I128{d1.y} * d2.x > 0;
}

Point direction(Point from, Point to) {
  return {to.x - from.x, to.y - from.y};
}

// Rings traced from edges that meet only at their ends, taking at each vertex the widest
// turn (the first outgoing edge counter-clockwise from the way back), so that two lobes
// meeting at a point keep one outer ring around the hole they enclose. Rings that still
// pass a vertex twice are then cut there.
std::vector<std::vector<Point>> trace_rings(const std::vector<Edge>& kept) {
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
    ends.push_back({x.a, direction(x.a, x.b), e, true});
    ends.push_back({x.b, direction(x.b, x.a), e, false});
  }
  std::sort(ends.begin(), ends.end(), [](const End& l, const End& r) {
    if (l.v != r.v) return l.v < r.v;
    if (angle_less(l.dir, r.dir)) return true;
    if (angle_less(r.dir, l.dir)) return false;
    return l.edge < r.edge;
  });
  std::vector<std::uint32_t> next(kept.size(), UINT32_MAX);
  std::vector<bool> taken;
  for (std::size_t i = 0; i < ends.size();) {
    std::size_t j = i;
    while (j < ends.size() && ends[j].v == ends[i].v) ++j;
    const std::size_t m = j - i;
    taken.assign(m, false);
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

// The boundary of the points that the edges wind around a positive number of times, for
// edges that meet only at shared ends (no crossings, no end inside another edge). Copies
// of an edge are netted into one edge with a multiplicity; the faces of the plane graph
// are traced, each component's outside face gets its winding number from the other
// components, and the windings spread across edges (left minus right is the
// multiplicity). The engine's region winds once; slivers its rounding left winding twice
// or minus once come out right this way, where cancelling edge pairs alone would not.
std::vector<Edge> positive_boundary(const std::vector<Edge>& edges) {
  // Netted edges p < q with multiplicity m (copies p->q less copies q->p).
  struct Net {
    Point p;
    Point q;
    std::int64_t m;
  };
  std::vector<Net> dir;
  dir.reserve(edges.size());
  for (const Edge& e : edges) {
    if (e.a == e.b) continue;
    dir.push_back(e.a < e.b ? Net{e.a, e.b, 1} : Net{e.b, e.a, -1});
  }
  std::sort(dir.begin(), dir.end(),
            [](const Net& l, const Net& r) { return l.p != r.p ? l.p < r.p : l.q < r.q; });
  std::vector<Net> net;
  for (std::size_t i = 0; i < dir.size();) {
    std::size_t j = i;
    std::int64_t m = 0;
    for (; j < dir.size() && dir[j].p == dir[i].p && dir[j].q == dir[i].q; ++j) m += dir[j].m;
    if (m != 0) net.push_back({dir[i].p, dir[i].q, m});
    i = j;
  }
  if (net.empty()) return {};

  std::vector<Point> verts;
  verts.reserve(2 * net.size());
  for (const Net& e : net) {
    verts.push_back(e.p);
    verts.push_back(e.q);
  }
  std::sort(verts.begin(), verts.end());
  verts.erase(std::unique(verts.begin(), verts.end()), verts.end());
  auto vid = [&](Point p) {
    return static_cast<std::uint32_t>(std::lower_bound(verts.begin(), verts.end(), p) -
                                      verts.begin());
  };
  // Half-edge h: 2u runs p->q, 2u+1 runs q->p.
  const std::size_t nh = 2 * net.size();
  std::vector<std::uint32_t> origin(nh);
  for (std::size_t u = 0; u < net.size(); ++u) {
    origin[2 * u] = vid(net[u].p);
    origin[2 * u + 1] = vid(net[u].q);
  }
  auto from = [&](std::uint32_t h) { return verts[origin[h]]; };
  auto to = [&](std::uint32_t h) { return verts[origin[h ^ 1u]]; };
  auto mult = [&](std::uint32_t h) { return (h & 1u) ? -net[h / 2].m : net[h / 2].m; };

  // Outgoing half-edges around each vertex, counter-clockwise.
  std::vector<std::uint32_t> start(verts.size() + 1, 0);
  for (std::uint32_t o : origin) ++start[o + 1];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<std::uint32_t> around(nh);
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t h = 0; h < nh; ++h) around[fill[origin[h]]++] = h;
  }
  std::vector<std::uint32_t> pos(nh);
  for (std::size_t v = 0; v < verts.size(); ++v) {
    auto b = around.begin() + start[v], e = around.begin() + start[v + 1];
    std::sort(b, e, [&](std::uint32_t l, std::uint32_t r) {
      const Point dl = direction(from(l), to(l)), dr = direction(from(r), to(r));
      if (angle_less(dl, dr)) return true;
      if (angle_less(dr, dl)) return false;
      return l < r;
    });
    for (std::uint32_t k = start[v]; k < start[v + 1]; ++k) pos[around[k]] = k - start[v];
  }
  // The face on the left of h continues with the outgoing edge just clockwise of the way
  // back.
  auto next_of = [&](std::uint32_t h) {
    const std::uint32_t t = h ^ 1u;
    const std::uint32_t v = origin[t];
    const std::uint32_t k = start[v + 1] - start[v];
    return around[start[v] + (pos[t] + k - 1) % k];
  };
  constexpr std::uint32_t NONE = UINT32_MAX;
  std::vector<std::uint32_t> face(nh, NONE);
  std::vector<std::uint32_t> face_first;
  std::vector<I128> face_area;
  for (std::uint32_t h0 = 0; h0 < nh; ++h0) {
    if (face[h0] != NONE) continue;
    const auto f = static_cast<std::uint32_t>(face_first.size());
    I128 a2 = 0;
    std::uint32_t h = h0;
    for (std::size_t guard = 0; guard <= nh && face[h] == NONE; ++guard) {
      face[h] = f;
      const Point p = from(h), q = to(h);
      a2 += I128{p.x} * q.y - I128{q.x} * p.y;
      h = next_of(h);
    }
    face_first.push_back(h0);
    face_area.push_back(a2);
  }

  // Components of the graph (they share no point), by their lowest vertex.
  std::vector<std::uint32_t> comp(verts.size());
  std::iota(comp.begin(), comp.end(), 0u);
  auto root = [&](std::uint32_t i) {
    while (comp[i] != i) {
      comp[i] = comp[comp[i]];
      i = comp[i];
    }
    return i;
  };
  for (std::size_t u = 0; u < net.size(); ++u) {
    std::uint32_t a = root(origin[2 * u]), b = root(origin[2 * u + 1]);
    if (a != b) comp[std::max(a, b)] = std::min(a, b);
  }
  for (std::uint32_t v = 0; v < verts.size(); ++v) comp[v] = root(v);
  std::vector<std::uint32_t> roots;
  for (std::uint32_t v = 0; v < verts.size(); ++v) {
    if (comp[v] == v) roots.push_back(v);
  }
  // Each component's outside face: the one its traced cycle runs clockwise.
  std::vector<std::uint32_t> outside(verts.size(), NONE);
  for (std::uint32_t f = 0; f < face_first.size(); ++f) {
    if (face_area[f] >= 0) continue;
    const std::uint32_t c = comp[origin[face_first[f]]];
    if (outside[c] == NONE) outside[c] = f;
  }
  // Edges and boxes by component.
  std::vector<std::uint32_t> by_comp(net.size());
  std::iota(by_comp.begin(), by_comp.end(), 0u);
  std::stable_sort(by_comp.begin(), by_comp.end(), [&](std::uint32_t l, std::uint32_t r) {
    return comp[origin[2 * l]] < comp[origin[2 * r]];
  });
  std::vector<std::uint32_t> comp_at(verts.size(), NONE);
  for (std::uint32_t k = 0; k < roots.size(); ++k) comp_at[roots[k]] = k;
  std::vector<std::uint32_t> comp_edges(roots.size() + 1, 0);
  for (std::uint32_t u : by_comp) ++comp_edges[comp_at[comp[origin[2 * u]]] + 1];
  for (std::size_t i = 1; i < comp_edges.size(); ++i) comp_edges[i] += comp_edges[i - 1];
  std::vector<Rect> comp_box(roots.size());
  for (std::size_t k = 0; k < roots.size(); ++k) {
    const Net& first = net[by_comp[comp_edges[k]]];
    Rect r = Rect::from_corners(first.p, first.q);
    for (std::uint32_t i = comp_edges[k]; i < comp_edges[k + 1]; ++i) {
      r = r.include(net[by_comp[i]].p).include(net[by_comp[i]].q);
    }
    comp_box[k] = r;
  }
  // The winding of component k's edges around p, which lies on none of them.
  auto winding_of = [&](std::size_t k, Point p) {
    std::int64_t w = 0;
    for (std::uint32_t i = comp_edges[k]; i < comp_edges[k + 1]; ++i) {
      const Net& e = net[by_comp[i]];
      if (e.p.y <= p.y && p.y < e.q.y && cross(e.p, e.q, p) > 0) w += e.m;
      if (e.q.y <= p.y && p.y < e.p.y && cross(e.p, e.q, p) < 0) w -= e.m;
    }
    return w;
  };
  std::optional<bgi::rtree<BoxEntry, bgi::rstar<16>>> tree;
  if (roots.size() > 16) {
    std::vector<BoxEntry> entries;
    entries.reserve(roots.size());
    for (std::size_t k = 0; k < roots.size(); ++k) {
      const RectF f = comp_box[k].to_f64();
      entries.emplace_back(BoxF({f.min[0], f.min[1]}, {f.max[0], f.max[1]}),
                           static_cast<std::uint32_t>(k));
    }
    tree.emplace(entries.begin(), entries.end());
  }
  std::vector<std::int64_t> wind(face_first.size(), 0);
  std::vector<bool> known(face_first.size(), false);
  std::vector<std::uint32_t> queue;
  std::vector<BoxEntry> hits;
  for (std::size_t k = 0; k < roots.size(); ++k) {
    const Point p = verts[roots[k]];
    std::int64_t w = 0;
    auto add = [&](std::size_t other) {
      if (other != k && comp_box[other].contains_point(p)) w += winding_of(other, p);
    };
    if (tree) {
      hits.clear();
      const double x = double(p.x), y = double(p.y);
      tree->query(bgi::intersects(BoxF({x, y}, {x, y})), std::back_inserter(hits));
      for (const BoxEntry& hit : hits) add(hit.second);
    } else {
      for (std::size_t other = 0; other < roots.size(); ++other) add(other);
    }
    const std::uint32_t f0 = outside[roots[k]];
    if (f0 == NONE) continue;  // cannot happen for netted closed rings
    wind[f0] = w;
    known[f0] = true;
    queue.assign(1, f0);
    while (!queue.empty()) {
      const std::uint32_t f = queue.back();
      queue.pop_back();
      std::uint32_t h = face_first[f];
      for (std::size_t guard = 0; guard <= nh; ++guard) {
        const std::uint32_t g = face[h ^ 1u];
        if (!known[g]) {
          wind[g] = wind[f] - mult(h);
          known[g] = true;
          queue.push_back(g);
        }
        h = next_of(h);
        if (h == face_first[f]) break;
      }
    }
  }
  std::vector<Edge> out;
  for (std::uint32_t u = 0; u < net.size(); ++u) {
    const bool left = wind[face[2 * u]] > 0, right = wind[face[2 * u + 1]] > 0;
    if (left == right) continue;
    out.push_back(left ? Edge{net[u].p, net[u].q} : Edge{net[u].q, net[u].p});
  }
  return out;
}

std::vector<Edge> ring_edge_list(const std::vector<std::vector<Point>>& rings) {
  std::vector<Edge> edges;
  std::size_t count = 0;
  for (const auto& ring : rings) count += ring.size();
  edges.reserve(count);
  for (const auto& ring : rings) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = ring[i], b = ring[i + 1 == n ? 0 : i + 1];
      if (a != b) edges.push_back({a, b});
    }
  }
  return edges;
}

// Edges cut at every end that lies inside them, so that edges meet only at shared ends
// and overlapping stretches become equal.
std::vector<Edge> cut_at_ends(const std::vector<Edge>& edges) {
  std::vector<Point> ends;
  ends.reserve(2 * edges.size());
  for (const Edge& e : edges) {
    ends.push_back(e.a);
    ends.push_back(e.b);
  }
  const PointGrid grid(std::move(ends));
  std::vector<Edge> out;
  out.reserve(edges.size());
  std::vector<Point> cuts;
  for (const Edge& e : edges) {
    cuts.clear();
    grid.inside(e.a, e.b, [&](Point p) { cuts.push_back(p); });
    const I128 dx = I128{e.b.x} - e.a.x, dy = I128{e.b.y} - e.a.y;
    std::sort(cuts.begin(), cuts.end(), [&](Point p, Point q) {
      return (I128{p.x} - e.a.x) * dx + (I128{p.y} - e.a.y) * dy <
             (I128{q.x} - e.a.x) * dx + (I128{q.y} - e.a.y) * dy;
    });
    Point from = e.a;
    for (const Point& c : cuts) {
      out.push_back({from, c});
      from = c;
    }
    out.push_back({from, e.b});
  }
  return out;
}

// Snap rounding can in principle need another round where the exact pixel tests and the
// rounded crossing points disagree; more than a few rounds never occur.
constexpr int SNAP_ROUNDS = 16;

// The engine's region rebuilt on the whole-nanometre grid so that no two edges cross: the
// engine rounds its crossing points, which can leave its rings crossing or touching by a
// nanometre. Snap rounding moves every edge by under a nanometre.
std::optional<std::vector<std::vector<Point>>> resolve_rings(
    const std::vector<std::vector<Point>>& rings) {
  std::vector<Edge> edges = ring_edge_list(rings);
  for (int round = 0;; ++round) {
    Contacts contacts = find_contacts(edges, true);
    if (!contacts.crossing) break;
    if (round == SNAP_ROUNDS) return std::nullopt;
    edges = snap_round(edges, contacts.crossings);
  }
  return trace_rings(positive_boundary(cut_at_ends(edges)));
}

// Polygons from rings without repeated points: counter-clockwise rings are outer rings,
// clockwise ones holes given to the smallest outer ring that holds them. The rings are
// taken over; when a hole has no outer ring to go to, they are handed back (in another
// order, rings without area left out) and the answer is none.
std::optional<std::vector<Polygon>> assemble(std::vector<std::vector<Point>>& rings) {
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
  rings.clear();
  if (holes.empty() || assign_holes(polygons, holes)) return polygons;
  for (Polygon& poly : polygons) {
    rings.push_back(std::move(poly.outer.points));
    for (Contour& hole : poly.holes) rings.push_back(std::move(hole.points));
  }
  for (Contour& hole : holes) {
    if (!hole.points.empty()) rings.push_back(std::move(hole.points));
  }
  return std::nullopt;
}

// Polygons from the engine's rings. An answer whose rings meet only at shared vertices of
// different rings is used as it is; any other is rebuilt first.
GeomResult<std::vector<Polygon>> polygons_from(std::vector<std::vector<Point>> rings) {
  bool clean = true;
  for (const auto& ring : rings) {
    if (has_repeated_point(ring)) {
      clean = false;
      break;
    }
  }
  if (clean) {
    const Contacts contacts = find_contacts(ring_edge_list(rings), false);
    clean = !contacts.crossing && !contacts.touching;
  }
  if (clean) {
    if (auto polygons = assemble(rings)) return std::move(*polygons);
  }
  auto resolved = resolve_rings(rings);
  if (!resolved) return std::unexpected(engine_fault());
  auto polygons = assemble(*resolved);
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

// Polygon::canonical in place: the same form without copying every ring.
void make_canonical(Polygon& p) {
  auto rotate_to_least = [](Contour& c) {
    const auto k = static_cast<std::ptrdiff_t>(least_point_index(c.points));
    std::rotate(c.points.begin(), c.points.begin() + k, c.points.end());
  };
  p.orient();
  for (Contour& h : p.holes) rotate_to_least(h);
  std::stable_sort(p.holes.begin(), p.holes.end(), [](const Contour& a, const Contour& b) {
    return std::lexicographical_compare(a.points.begin(), a.points.end(), b.points.begin(),
                                        b.points.end());
  });
  rotate_to_least(p.outer);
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
  if (covered) {
    out.polygons.push_back(Polygon{std::move(c), {}});
    make_canonical(out.polygons.back());
  }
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
  out.polygons = std::move(*polygons);
  for (Polygon& poly : out.polygons) make_canonical(poly);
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
