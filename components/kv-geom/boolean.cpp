#include "kv-geom/boolean.hpp"

#include <algorithm>
#include <deque>
#include <numeric>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "kv-geom/grid.hpp"

namespace kv_geom {
namespace {

constexpr std::size_t PARTITION_MIN_RINGS = 32;
constexpr std::size_t PRESIMPLIFY_MIN_RINGS = 32;
constexpr std::size_t PARALLEL_MIN_POINTS = 4000;

GeomResult<void> check_rings(std::span<const RingRef> rings) {
  for (RingRef ring : rings) {
    for (const Point& p : ring) {
      if (!coord_in_range(p.x)) return std::unexpected(GeomError::out_of_range(double(p.x)));
      if (!coord_in_range(p.y)) return std::unexpected(GeomError::out_of_range(double(p.y)));
    }
  }
  return {};
}

std::vector<RingRef> proper_rings(std::span<const RingRef> rings) {
  std::vector<RingRef> out;
  out.reserve(rings.size());
  for (RingRef ring : rings) {
    if (ring.size() >= 3) out.push_back(ring);
  }
  return out;
}

// Disjoint-set forest whose roots are the lowest numbers of their sets.
struct Forest {
  std::vector<std::uint32_t> parent;
  explicit Forest(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  std::uint32_t find(std::uint32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  void join(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b) {
      parent[b] = a;
    } else {
      parent[a] = b;
    }
  }
};

// The rings of a set, each polygon oriented (outer ring counter-clockwise, holes clockwise):
// a set means its outer rings less their holes, whichever way the caller's rings run.
// Reversed copies live in `store`, whose elements never move.
std::vector<RingRef> oriented_slices(const PolygonSet& set, std::deque<std::vector<Point>>& store) {
  std::vector<RingRef> out;
  for (const Polygon& poly : set.polygons) {
    auto push = [&](const Contour& ring, bool outer) {
      const I128 a2 = ring.area2();
      if ((outer && a2 < 0) || (!outer && a2 > 0)) {
        store.emplace_back(ring.points.rbegin(), ring.points.rend());
        out.push_back(store.back());
      } else {
        out.push_back(ring.points);
      }
    };
    push(poly.outer, true);
    for (const Contour& hole : poly.holes) push(hole, false);
  }
  return out;
}

// Whether one box meets every other, which links all rings into one group: the board
// outline around everything on it. The widest box is the one worth trying.
bool one_box_meets_all(const std::vector<Rect>& boxes) {
  std::size_t widest = 0;
  U128 best = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const U128 a = U128(boxes[i].width()) * U128(boxes[i].height()) + U128(boxes[i].width()) +
                   U128(boxes[i].height());
    if (a > best) {
      best = a;
      widest = i;
    }
  }
  for (const Rect& b : boxes) {
    if (!boxes_meet(boxes[widest], b)) return false;
  }
  return true;
}

// Whether no two boxes meet, so that every ring is a group of its own: a sweep along the
// longer axis that stops at the first meeting pair. Many boxes sharing that axis's range
// make it slow; it is tried only after the cheaper test above.
bool boxes_apart(const std::vector<Rect>& boxes) {
  Rect all = boxes[0];
  for (const Rect& b : boxes) all = Rect::union_(all, b);
  const bool along_x = all.width() >= all.height();
  auto lo = [&](const Rect& b) { return along_x ? b.min_x : b.min_y; };
  auto hi = [&](const Rect& b) { return along_x ? b.max_x : b.max_y; };
  std::vector<std::uint32_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t l, std::uint32_t r) { return lo(boxes[l]) < lo(boxes[r]); });
  std::vector<std::uint32_t> active;
  for (std::uint32_t i : order) {
    const Coord at = lo(boxes[i]);
    std::erase_if(active, [&](std::uint32_t j) { return hi(boxes[j]) < at; });
    for (std::uint32_t j : active) {
      if (boxes_meet(boxes[i], boxes[j])) return false;
    }
    active.push_back(i);
  }
  return true;
}

// Joins in the forest every two rings whose closed boxes meet, looking only at boxes that
// share a cell of a grid over them.
void join_meeting_boxes(const std::vector<Rect>& boxes, Forest& forest) {
  Rect all = boxes[0];
  for (const Rect& b : boxes) all = Rect::union_(all, b);
  const CellGrid grid(all, boxes.size());
  std::vector<std::uint32_t> start(grid.count() + 1, 0);
  for (const Rect& b : boxes) grid.cells_in(b, [&](std::size_t c) { ++start[c + 1]; });
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<std::uint32_t> in_cell(start.back());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (std::uint32_t i = 0; i < boxes.size(); ++i) {
    grid.cells_in(boxes[i], [&](std::size_t c) { in_cell[fill[c]++] = i; });
  }
  for (std::size_t c = 0; c + 1 < start.size(); ++c) {
    for (std::uint32_t i = start[c]; i < start[c + 1]; ++i) {
      for (std::uint32_t j = i + 1; j < start[c + 1]; ++j) {
        const std::uint32_t a = in_cell[i], b = in_cell[j];
        if (forest.find(a) != forest.find(b) && boxes_meet(boxes[a], boxes[b])) forest.join(a, b);
      }
    }
  }
}

void append_oriented(std::vector<Contour>& out, const PolygonSet& set) {
  for (const Polygon& poly : set.polygons) {
    Polygon oriented = poly.oriented();
    out.push_back(std::move(oriented.outer));
    for (Contour& hole : oriented.holes) out.push_back(std::move(hole));
  }
}

}  // namespace

OverlayRule overlay_rule(BooleanOp op) {
  switch (op) {
    case BooleanOp::Union:
      return OverlayRule::Union;
    case BooleanOp::Intersection:
      return OverlayRule::Intersect;
    case BooleanOp::Difference:
      return OverlayRule::Difference;
    case BooleanOp::Xor:
      return OverlayRule::Xor;
  }
  return OverlayRule::Union;
}

void BooleanInput::add_subject(const PolygonSet& set) {
  append_oriented(subject, set);
}
void BooleanInput::add_clip(const PolygonSet& set) {
  append_oriented(clip, set);
}

std::vector<RingRef> ring_slices(const PolygonSet& set) {
  std::vector<RingRef> out;
  for (const Polygon& poly : set.polygons) {
    out.push_back(poly.outer.points);
    for (const Contour& hole : poly.holes) out.push_back(hole.points);
  }
  return out;
}

GeomResult<PolygonSet> partitioned_overlay(std::span<const RingRef> subject,
                                           std::span<const RingRef> clip, OverlayRule rule,
                                           FillRule fill) {
  const std::size_t n = subject.size() + clip.size();
  if (n < PARTITION_MIN_RINGS) return overlay_rings(subject, clip, rule, fill);
  auto ring_at = [&](std::size_t i) {
    return i < subject.size() ? subject[i] : clip[i - subject.size()];
  };

  std::vector<Rect> boxes;
  boxes.reserve(n);
  std::size_t total_points = 0;
  for (std::size_t i = 0; i < n; ++i) {
    RingRef ring = ring_at(i);
    total_points += ring.size();
    boxes.push_back(ring_box(ring));
  }

  // Groups as runs of ring numbers in one flat list: group g holds
  // members[group_start[g]] to members[group_start[g + 1] - 1]. The two common layouts are
  // recognised first: one box meeting all others (one group), and boxes that all stand
  // apart (a group per ring). Both give exactly the groups a search of meeting boxes would.
  std::vector<std::uint32_t> members(n);
  std::vector<std::uint32_t> group_start;
  const bool single = one_box_meets_all(boxes);
  if (single || boxes_apart(boxes)) {
    std::iota(members.begin(), members.end(), 0u);
    if (single) {
      group_start = {0, static_cast<std::uint32_t>(n)};
    } else {
      group_start.resize(n + 1);
      std::iota(group_start.begin(), group_start.end(), 0u);
    }
  } else {
    Forest forest(n);
    join_meeting_boxes(boxes, forest);
    // Groups in the order of their lowest ring, each listing its rings in order.
    std::vector<std::uint32_t> group_of(n, UINT32_MAX);
    std::vector<std::uint32_t> count;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t root = forest.find(i);
      if (group_of[root] == UINT32_MAX) {
        group_of[root] = static_cast<std::uint32_t>(count.size());
        count.push_back(0);
      }
      ++count[group_of[root]];
    }
    group_start.assign(count.size() + 1, 0);
    for (std::size_t g = 0; g < count.size(); ++g) group_start[g + 1] = group_start[g] + count[g];
    std::vector<std::uint32_t> fill(group_start.begin(), group_start.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i) members[fill[group_of[forest.find(i)]]++] = i;
  }
  const std::size_t group_count = group_start.size() - 1;

  std::vector<GeomResult<PolygonSet>> results(group_count);
  auto evaluate = [&](std::size_t g) {
    const std::span<const std::uint32_t> group(members.data() + group_start[g],
                                               group_start[g + 1] - group_start[g]);
    // Subject rings come first in the numbering, so a group splits at the subject count.
    const auto split = static_cast<std::size_t>(
        std::lower_bound(group.begin(), group.end(), static_cast<std::uint32_t>(subject.size())) -
        group.begin());
    std::vector<RingRef> s;
    std::vector<RingRef> c;
    if (single) {
      s.assign(subject.begin(), subject.end());
      c.assign(clip.begin(), clip.end());
    } else {
      s.reserve(split);
      c.reserve(group.size() - split);
      for (std::uint32_t i : group) {
        if (i < subject.size()) {
          s.push_back(subject[i]);
        } else {
          c.push_back(clip[i - subject.size()]);
        }
      }
    }
    // Groups that cannot contribute are not run at all.
    if ((rule == OverlayRule::Difference && s.empty()) ||
        (rule == OverlayRule::Intersect && (s.empty() || c.empty()))) {
      results[g] = PolygonSet{};
      return;
    }
    results[g] = overlay_rings(s, c, rule, fill);
  };
  if (group_count >= 2 && total_points >= PARALLEL_MIN_POINTS) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, group_count),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t g = r.begin(); g != r.end(); ++g) evaluate(g);
                      });
  } else {
    for (std::size_t g = 0; g < group_count; ++g) evaluate(g);
  }

  PolygonSet out;
  std::size_t count = 0;
  for (const auto& r : results) {
    if (!r) return std::unexpected(r.error());
    count += r->polygons.size();
  }
  out.polygons.reserve(count);
  for (auto& r : results) {
    for (Polygon& poly : r->polygons) out.polygons.push_back(std::move(poly));
  }
  std::stable_sort(out.polygons.begin(), out.polygons.end(), polygon_less);
  return out;
}

GeomResult<PolygonSet> boolean_op(std::span<const RingRef> subject, std::span<const RingRef> clip,
                                  OverlayRule rule, FillRule fill) {
  if (auto ok = check_rings(subject); !ok) return std::unexpected(ok.error());
  if (auto ok = check_rings(clip); !ok) return std::unexpected(ok.error());
  std::vector<RingRef> s = proper_rings(subject);
  std::vector<RingRef> c = proper_rings(clip);

  // Large operands of the rules that compare two regions are first reduced to their own
  // clean region, which merges overlapping rings before the groups are formed. Under
  // Negative the canonical rings (outer counter-clockwise) would no longer cover it.
  PolygonSet s_clean;
  PolygonSet c_clean;
  const bool two_sided =
      rule == OverlayRule::Intersect || rule == OverlayRule::Difference || rule == OverlayRule::Xor;
  if (two_sided && fill != FillRule::Negative) {
    if (s.size() >= PRESIMPLIFY_MIN_RINGS) {
      auto r = partitioned_overlay(s, {}, OverlayRule::Subject, fill);
      if (!r) return r;
      s_clean = std::move(*r);
      s = ring_slices(s_clean);
    }
    if (c.size() >= PRESIMPLIFY_MIN_RINGS) {
      auto r = partitioned_overlay(c, {}, OverlayRule::Subject, fill);
      if (!r) return r;
      c_clean = std::move(*r);
      c = ring_slices(c_clean);
    }
  }
  return partitioned_overlay(s, c, rule, fill);
}

GeomResult<PolygonSet> boolean_op_borrowed(BooleanOp op, const PolygonSet& a, const PolygonSet& b,
                                           FillRule fill) {
  std::deque<std::vector<Point>> store;
  const std::vector<RingRef> s = oriented_slices(a, store);
  const std::vector<RingRef> c = oriented_slices(b, store);
  return boolean_op(s, c, overlay_rule(op), fill);
}

GeomResult<PolygonSet> boolean_op_owned(const BooleanInput& input, BooleanOp op, FillRule fill) {
  std::vector<RingRef> s;
  s.reserve(input.subject.size());
  for (const Contour& ring : input.subject) s.push_back(ring.points);
  std::vector<RingRef> c;
  c.reserve(input.clip.size());
  for (const Contour& ring : input.clip) c.push_back(ring.points);
  return boolean_op(s, c, overlay_rule(op), fill);
}

GeomResult<PolygonSet> union_(const PolygonSet& a, const PolygonSet& b) {
  return boolean_op_borrowed(BooleanOp::Union, a, b, FillRule::NonZero);
}
GeomResult<PolygonSet> intersection(const PolygonSet& a, const PolygonSet& b) {
  return boolean_op_borrowed(BooleanOp::Intersection, a, b, FillRule::NonZero);
}
GeomResult<PolygonSet> difference(const PolygonSet& a, const PolygonSet& b) {
  return boolean_op_borrowed(BooleanOp::Difference, a, b, FillRule::NonZero);
}
GeomResult<PolygonSet> xor_(const PolygonSet& a, const PolygonSet& b) {
  return boolean_op_borrowed(BooleanOp::Xor, a, b, FillRule::NonZero);
}

GeomResult<PolygonSet> simplify(const PolygonSet& set, FillRule fill) {
  const std::vector<RingRef> s = ring_slices(set);
  return boolean_op(s, {}, OverlayRule::Subject, fill);
}

GeomResult<PolygonSet> union_rings(std::span<const PolygonSet> sets) {
  std::vector<RingRef> s;
  for (const PolygonSet& set : sets)
    for (const Polygon& p : set.polygons) {
      s.push_back(p.outer.points);
      for (const Contour& h : p.holes) s.push_back(h.points);
    }
  if (s.empty()) return PolygonSet{};
  return boolean_op(s, {}, OverlayRule::Subject, FillRule::NonZero);
}

GeomResult<PolygonSet> union_polygon_list(std::span<const Contour> rings, FillRule fill) {
  std::vector<RingRef> s;
  s.reserve(rings.size());
  for (const Contour& c : rings) s.push_back(c.points);
  if (s.empty()) return PolygonSet{};
  return boolean_op(s, {}, OverlayRule::Subject, fill);
}

}  // namespace kv_geom
