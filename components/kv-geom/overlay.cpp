#include "kv-geom/overlay.hpp"

#include "kv-geom/arrangement.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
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

// The engine's rings as edges of the subject, each running as the engine gave it.
std::vector<WeightedEdge> engine_edges(const std::vector<std::vector<Point>>& rings) {
  std::vector<WeightedEdge> edges;
  std::size_t count = 0;
  for (const auto& ring : rings) count += ring.size();
  edges.reserve(count);
  for (const auto& ring : rings) append_ring_edges(edges, ring, false);
  return edges;
}

// Polygons from the engine's rings. An answer whose rings meet only at shared vertices of
// different rings is used as it is; any other is rebuilt on the whole-nanometre grid
// first: the engine rounds its crossing points, which can leave its rings crossing or
// touching by a nanometre, and snap rounding moves every edge by under a nanometre. The
// rebuild keeps the points the engine's rings wind around a positive number of times.
GeomResult<std::vector<Polygon>> polygons_from(std::vector<std::vector<Point>> rings) {
  bool clean = true;
  for (const auto& ring : rings) {
    if (has_repeated_point(ring)) {
      clean = false;
      break;
    }
  }
  if (clean) {
    const Contacts contacts = find_contacts(engine_edges(rings), ContactScan::UntilAny);
    clean = !contacts.crossing && !contacts.touching;
  }
  if (clean) {
    if (auto polygons = assemble(rings)) return std::move(*polygons);
  }
  auto resolved = region_rings(engine_edges(rings), OverlayRule::Subject, FillRule::Positive);
  if (!resolved) return std::unexpected(engine_fault());
  auto polygons = assemble(*resolved);
  if (!polygons) return std::unexpected(engine_fault());
  return std::move(*polygons);
}

GeomResult<PolygonSet> sorted_canonical(std::vector<Polygon> polygons) {
  PolygonSet out;
  out.polygons = std::move(polygons);
  for (Polygon& poly : out.polygons) make_canonical(poly);
  std::stable_sort(out.polygons.begin(), out.polygons.end(), polygon_less);
  return out;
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
  // The clip takes no part in a subject-only run.
  if (rule == OverlayRule::Subject) clip = {};
  if (subject.empty() && clip.empty()) return PolygonSet{};
  std::vector<WeightedEdge> edges;
  std::vector<Point> points;
  for (RingRef ring : subject) {
    append_ring_edges(edges, ring, false);
    points.insert(points.end(), ring.begin(), ring.end());
  }
  for (RingRef ring : clip) {
    append_ring_edges(edges, ring, true);
    points.insert(points.end(), ring.begin(), ring.end());
  }
  // Rings that stand apart are kept or dropped whole, exactly and without a sweep. Rings
  // that touch, overlap or share a point are where the engine's sweep goes wrong (it
  // loses or doubles regions along coincident edges, depending on the order of its
  // input), so they are cut into the exact arrangement. Rings that only cross one another
  // go to the engine, whose answer is rebuilt where its rounding left rings touching.
  const bool shared_point = has_repeated_point(points);
  Contacts contacts;
  if (!shared_point) contacts = find_contacts(edges, ContactScan::UntilTouch);
  std::vector<std::vector<Point>> rings;
  if (!shared_point && !contacts.touching && !contacts.crossing) {
    rings = apart_region_rings(subject, clip, rule, fill);
  } else if (shared_point || contacts.touching) {
    auto cut = region_rings(std::move(edges), rule, fill);
    if (!cut) return std::unexpected(engine_fault());
    rings = std::move(*cut);
  } else {
    auto paths = run_engine(subject, clip, rule, fill, false);
    if (!paths) return std::unexpected(paths.error());
    std::vector<std::vector<Point>> engine_rings;
    engine_rings.reserve(paths->size());
    for (const cl::Path& path : *paths) engine_rings.push_back(from_engine(path));
    auto polygons = polygons_from(std::move(engine_rings));
    if (!polygons) return std::unexpected(polygons.error());
    return sorted_canonical(std::move(*polygons));
  }
  auto polygons = assemble(rings);
  if (!polygons) return std::unexpected(engine_fault());
  return sorted_canonical(std::move(*polygons));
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
