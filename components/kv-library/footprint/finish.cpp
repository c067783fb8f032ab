#include "kv-library/footprint/finish.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "kv-library/footprint/convex.hpp"

namespace kv_library {
namespace {

constexpr double SILK_WIDTH = 0.15;
constexpr double FAB_WIDTH = 0.1;
constexpr double COURTYARD_WIDTH = 0.05;
constexpr double SILK_CLEARANCE = 0.275;
constexpr double SHORTEST_SILK = 0.25;
constexpr double SILK_OFFSET = 0.11;
constexpr double BAR_GAP = 0.325;
constexpr double ARROW_HALF_WIDTH = 0.24;
constexpr double ARROW_LENGTH = 0.33;
constexpr double TEXT_GAP = 0.7;
constexpr double COURTYARD_GRID = 0.01;
constexpr double GRID_SLACK = 1e-9;  // a value this close to a grid step is on it
constexpr int TERNARY_STEPS = 80;
constexpr int BISECTION_STEPS = 60;
constexpr double ARC_SAMPLE_STEP = 0.05;  // mm between the arc's test points

Point snap(Point p) {
  return {snap_mm(p[0]), snap_mm(p[1])};
}

Graphic line(Layer layer, Point a, Point b, double width) {
  return GraphicLine{layer, snap(a), snap(b), width};
}

Graphic polygon_of(Layer layer, std::vector<Point> pts, double width, bool fill) {
  for (Point& p : pts) p = snap(p);
  return GraphicPolygon{layer, std::move(pts), width, fill};
}

Graphic text(Layer layer, std::string words, Point at, double size, double thickness) {
  return GraphicText{layer, std::move(words), snap(at), size, thickness, 0.0};
}

bool body_present(const Body& b) {
  return b.size[0] > 0 && b.size[1] > 0;
}

struct Box {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  void add(const Point& p) {
    // Comparisons with NaN are false: such coordinates are passed over.
    if (p[0] < min_x) min_x = p[0];
    if (p[0] > max_x) max_x = p[0];
    if (p[1] < min_y) min_y = p[1];
    if (p[1] > max_y) max_y = p[1];
  }
};

Point point_at(const Point& a, const Point& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
}

// The hull edges that may come within a limit of a stretch of the line from a
// to b, and where the last answer was settled: all that a comparison of a
// point's distance with that limit needs to be decided exactly.
struct LineNearHull {
  std::vector<std::uint32_t> edges;
  std::size_t hint = 0;
};

bool within_at(const Point& a, const Point& b, double t, const ConvexOutline& hull,
               double clearance, LineNearHull& near) {
  const Point p = point_at(a, b, t);
  return hull.within(p[0], p[1], clearance, near.hint, near.edges);
}

// The end of the stretch within `clearance`, between an inside and an
// outside parameter.
double bisect(const Point& a, const Point& b, const ConvexOutline& hull, double clearance,
              double inside, double outside, LineNearHull& near) {
  for (int i = 0; i < BISECTION_STEPS; ++i) {
    const double mid = (inside + outside) / 2;
    if (within_at(a, b, mid, hull, clearance, near)) {
      inside = mid;
    } else {
      outside = mid;
    }
  }
  return (inside + outside) / 2;
}

// Fabrication rectangle corners in walking order: -X/+Y, +X/+Y, +X/-Y, -X/-Y,
// with the arrow's corner cut back along both its edges.
std::vector<Point> fab_corners(const Body& body, const SketchPin1& pin1) {
  const double x0 = body.offset[0] - body.size[0] / 2;
  const double x1 = body.offset[0] + body.size[0] / 2;
  const double y0 = body.offset[1] - body.size[1] / 2;
  const double y1 = body.offset[1] + body.size[1] / 2;
  const std::vector<Point> walk = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
  const auto* arrow = std::get_if<Pin1Arrow>(&pin1);
  if (!arrow || arrow->corner < 0 || arrow->corner > 3) return walk;
  // The arrow's corner numbers in walking order.
  constexpr int WALK_INDEX[4] = {0, 1, 3, 2};
  const std::size_t k = static_cast<std::size_t>(WALK_INDEX[arrow->corner]);
  const double c = std::min(0.25 * std::min(body.size[0], body.size[1]), 1.0);
  const Point& corner = walk[k];
  const Point& prev = walk[(k + 3) % 4];
  const Point& next = walk[(k + 1) % 4];
  const auto toward = [&](const Point& to) {
    const double dx = to[0] - corner[0];
    const double dy = to[1] - corner[1];
    const double len = std::hypot(dx, dy);
    if (!(len > 0)) return corner;
    return Point{corner[0] + dx / len * c, corner[1] + dy / len * c};
  };
  std::vector<Point> out;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i == k) {
      out.push_back(toward(prev));
      out.push_back(toward(next));
    } else {
      out.push_back(walk[i]);
    }
  }
  return out;
}

void append(std::vector<Graphic>& to, std::vector<Graphic> more) {
  for (Graphic& g : more) to.push_back(std::move(g));
}

bool counted(const Pad& pad) {
  if (pad.type == PadType::npth) return true;
  return std::any_of(pad.layers.begin(), pad.layers.end(), [](Layer l) {
    return l == Layer::f_cu || l == Layer::b_cu || l == Layer::all_cu;
  });
}

// The outlines, boxes and hulls of a footprint's pads, made once for all the
// silkscreen lines of one footprint instead of once per line and pad.
class PadGeometry {
 public:
  explicit PadGeometry(std::span<const Pad> pads)
      : outline_(pads.size()),
        box_(pads.size()),
        corners_(pads.size()),
        hull_(pads.size()),
        counts_(pads.size()),
        custom_(pads.size()) {
    for (std::size_t i = 0; i < pads.size(); ++i) {
      outline_[i] = polygon(pads[i]);
      for (const Point& p : outline_[i]) box_[i].add(p);
      counts_[i] = counted(pads[i]);
      custom_[i] = pads[i].shape == PadShape::custom;
    }
  }
  std::size_t size() const noexcept { return outline_.size(); }
  bool counts(std::size_t i) const noexcept { return counts_[i]; }
  bool custom(std::size_t i) const noexcept { return custom_[i]; }
  const std::vector<Point>& outline(std::size_t i) const { return outline_[i]; }
  const Box& box(std::size_t i) const { return box_[i]; }
  // The corners of the outline's convex hull, counter-clockwise.
  const std::vector<Point>& corners(std::size_t i) const {
    if (!corners_[i]) corners_[i].emplace(convex_hull(outline_[i]));
    return *corners_[i];
  }
  const ConvexOutline& hull(std::size_t i) const {
    if (!hull_[i]) hull_[i].emplace(corners(i));
    return *hull_[i];
  }

 private:
  std::vector<std::vector<Point>> outline_;
  std::vector<Box> box_;
  mutable std::vector<std::optional<std::vector<Point>>> corners_;
  mutable std::vector<std::optional<ConvexOutline>> hull_;
  std::vector<bool> counts_;
  std::vector<bool> custom_;
};

bool box_meets(const Box& box, const Bounds& search) {
  return box.max_x >= search.min_x && box.min_x <= search.max_x && box.max_y >= search.min_y &&
         box.min_y <= search.max_y;
}

// The stretch [t_in, t_out] of the line from a to b within `clearance` of pad
// `k`, or none: the nearest point by a ternary search, then each end by
// bisection.
std::optional<std::pair<double, double>> pad_interval(Point a, Point b, double clearance,
                                                      const PadGeometry& pads, std::size_t k) {
  const ConvexOutline& hull = pads.hull(k);
  double lo = 0.0;
  double hi = 1.0;
  // The edges that can come within `reach` of the points between lo and hi,
  // remade as the bracket narrows and the distances fall; a distance above
  // `reach` is measured against every edge. NaN: none made yet.
  LineNearHull near;
  double reach = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < TERNARY_STEPS; ++i) {
    const double m1 = lo + (hi - lo) / 3;
    const double m2 = hi - (hi - lo) / 3;
    const Point p1 = point_at(a, b, m1);
    const Point p2 = point_at(a, b, m2);
    const double d1 =
        reach >= 0 ? hull.distance(p1[0], p1[1], near.edges, reach) : hull.distance(p1[0], p1[1]);
    // d(m1) <= d(m2): distances are never NaN, so this is "not
    // d(m2) < d(m1)", and a d(m1) of 0 settles it without d(m2).
    const bool closer =
        d1 != 0.0 && (d1 <= reach ? hull.closer_than(p2[0], p2[1], d1, near.hint, near.edges)
                                  : hull.closer_than(p2[0], p2[1], d1, near.hint));
    if (!closer) {
      hi = m2;
    } else {
      lo = m1;
    }
    if (d1 > 0.0 && (!(d1 <= reach) || 4 * d1 < reach || (i < 32 && i % 8 == 7))) {
      reach = 2 * d1;
      const Point from = point_at(a, b, lo);
      const Point to = point_at(a, b, hi);
      hull.edges_near({std::min(from[0], to[0]), std::min(from[1], to[1])},
                      {std::max(from[0], to[0]), std::max(from[1], to[1])}, reach, near.edges);
    }
  }
  const double nearest = (lo + hi) / 2;
  near.hint = 0;
  hull.edges_near({std::min(a[0], b[0]), std::min(a[1], b[1])},
                  {std::max(a[0], b[0]), std::max(a[1], b[1])}, clearance, near.edges);
  if (!within_at(a, b, nearest, hull, clearance, near)) return std::nullopt;
  const double t_in = within_at(a, b, 0.0, hull, clearance, near)
                          ? 0.0
                          : bisect(a, b, hull, clearance, nearest, 0.0, near);
  const double t_out = within_at(a, b, 1.0, hull, clearance, near)
                           ? 1.0
                           : bisect(a, b, hull, clearance, nearest, 1.0, near);
  return std::pair{t_in, t_out};
}

std::optional<std::pair<double, double>> clearance_interval(Point a, Point b, const Bounds& search,
                                                            double clearance,
                                                            const PadGeometry& pads,
                                                            std::size_t& next) {
  for (; next < pads.size(); ++next) {
    if (!pads.counts(next) || pads.outline(next).empty()) continue;
    if (!box_meets(pads.box(next), search)) continue;
    if (auto stretch = pad_interval(a, b, clearance, pads, next)) {
      ++next;
      return stretch;
    }
  }
  return std::nullopt;
}

// Margins, in millimetres, far above the rounding of the distances measured
// and far below anything a drawing shows.
constexpr double BOUND_SLACK = 1e-6;

// The parameters t in [0, 1] of the line a + t d inside the box grown by
// `grow`; false when none or when a bound is not finite.
bool line_in_box(Point a, Point d, const Box& box, double grow, double& lo, double& hi) {
  lo = 0.0;
  hi = 1.0;
  const double mins[2] = {box.min_x - grow, box.min_y - grow};
  const double maxs[2] = {box.max_x + grow, box.max_y + grow};
  for (int axis = 0; axis < 2; ++axis) {
    if (!std::isfinite(mins[axis]) || !std::isfinite(maxs[axis])) return false;
    if (d[axis] == 0.0) {
      if (a[axis] < mins[axis] || a[axis] > maxs[axis]) return false;
      continue;
    }
    double t0 = (mins[axis] - a[axis]) / d[axis];
    double t1 = (maxs[axis] - a[axis]) / d[axis];
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
  }
  return lo <= hi;
}

// The parameters of the line a + t d (any t) on the inner side of every edge
// of a polygon whose corners turn the way `turn` gives (+1 counter-clockwise,
// -1 clockwise): a chord through the polygon's kernel, which lies inside it
// (for a convex polygon, the whole chord). False when the line misses it.
bool line_through_polygon(Point a, Point d, const std::vector<Point>& corners, double turn,
                          double& lo, double& hi) {
  if (corners.size() < 3) return false;
  lo = -std::numeric_limits<double>::infinity();
  hi = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Point& p = corners[i];
    const Point& q = corners[(i + 1) % corners.size()];
    const double ex = (q[0] - p[0]) * turn;
    const double ey = (q[1] - p[1]) * turn;
    // Inside: left of the edge, ex * (y - py) - ey * (x - px) >= 0 at a + t d.
    const double at_a = ex * (a[1] - p[1]) - ey * (a[0] - p[0]);
    const double slope = ex * d[1] - ey * d[0];
    if (!std::isfinite(at_a) || !std::isfinite(slope)) return false;
    if (slope == 0.0) {
      if (at_a < 0.0) return false;
      continue;
    }
    const double t = -at_a / slope;
    if (slope > 0.0) {
      lo = std::max(lo, t);
    } else {
      hi = std::min(hi, t);
    }
  }
  return lo <= hi && std::isfinite(lo) && std::isfinite(hi);
}

// A chord of the line a + t d through pad k's copper. The outline of a pad of
// a built-in shape is convex, so its own edges serve (turned by the sign of
// its area) and no hull is needed; a custom outline goes by its hull.
bool line_through_pad(Point a, Point d, const PadGeometry& pads, std::size_t k, double& lo,
                      double& hi) {
  if (pads.custom(k)) return line_through_polygon(a, d, pads.corners(k), 1.0, lo, hi);
  const std::vector<Point>& outline = pads.outline(k);
  double area2 = 0.0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const Point& p = outline[i];
    const Point& q = outline[(i + 1) % outline.size()];
    area2 += p[0] * q[1] - q[0] * p[1];
  }
  if (!(area2 != 0.0) || !std::isfinite(area2)) return false;
  return line_through_polygon(a, d, outline, area2 > 0.0 ? 1.0 : -1.0, lo, hi);
}

// Where the line from a to b comes within `clearance` of the pads: one
// stretch a pad, as clearance_interval gives them; only their union counts.
//
// A pad's exact stretch takes a long search, its ends found by bisection. But
// where the line crosses the pad, the stretch certainly holds the chord
// through the pad's hull widened by a little less than the clearance, and
// certainly lies within the pad's box widened by a little more. When the
// uncertain rest of each side, between those two, is covered by the other
// pads' stretches, the pad's own ends cannot be ends of the union, and the
// widened chord stands in for the exact stretch: the union, and so every
// free stretch and its ends, comes out bit for bit the same. Pads of a long
// row under a silkscreen line are decided this way; the pads at the ends of
// a row, and pads the line does not cross, are searched exactly.
std::vector<std::pair<double, double>> blocked_stretches(Point a, Point b, const Bounds& search,
                                                         double clearance,
                                                         const PadGeometry& pads) {
  const Point d{b[0] - a[0], b[1] - a[1]};
  const double length = std::hypot(d[0], d[1]);
  struct Candidate {
    std::size_t pad;
    double outer_lo, outer_hi;  // the stretch lies within
    double inner_lo, inner_hi;  // the stretch holds
    bool exact;                 // searched exactly: `stretch` holds the answer
    std::optional<std::pair<double, double>> stretch;
  };
  std::vector<Candidate> candidates;
  for (std::size_t k = 0; k < pads.size(); ++k) {
    if (!pads.counts(k) || pads.outline(k).empty()) continue;
    const Box& box = pads.box(k);
    if (!box_meets(box, search)) continue;
    Candidate c{k, 0.0, 1.0, 1.0, 0.0, true, std::nullopt};
    double chord_lo = 0.0;
    double chord_hi = 0.0;
    if (length > 0.0 && std::isfinite(length) && clearance > 2 * BOUND_SLACK &&
        line_in_box(a, d, box, clearance + BOUND_SLACK, c.outer_lo, c.outer_hi) &&
        line_through_pad(a, d, pads, k, chord_lo, chord_hi)) {
      const double widen = (clearance - BOUND_SLACK) / length;
      c.inner_lo = std::max(chord_lo - widen, 0.0);
      c.inner_hi = std::min(chord_hi + widen, 1.0);
      c.exact = !(c.inner_lo <= c.inner_hi);
    }
    candidates.push_back(std::move(c));
  }
  // What each pad is taken as: its exact stretch, or the widened chord.
  const auto held = [](const Candidate& c) -> std::optional<std::pair<double, double>> {
    if (c.exact) return c.stretch;
    return std::pair{c.inner_lo, c.inner_hi};
  };
  for (Candidate& c : candidates) {
    if (c.exact) c.stretch = pad_interval(a, b, clearance, pads, c.pad);
  }
  // Every pad's stretch as first taken, by start. A pad searched exactly
  // below only widens its own (its chord lies within it), so the list stays
  // a sound measure of what the others cover.
  struct Held {
    double lo, hi;
    std::size_t owner;
  };
  std::vector<Held> sorted;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    if (auto h = held(candidates[j])) sorted.push_back({h->first, h->second, j});
  }
  std::sort(sorted.begin(), sorted.end(), [](const Held& x, const Held& y) {
    return x.lo < y.lo || (x.lo == y.lo && x.owner < y.owner);
  });
  // Whether [from, to] lies within the union of the others' stretches.
  const auto covered = [&](std::size_t self, double from, double to) {
    double reach = from;
    for (const Held& h : sorted) {
      if (h.owner == self || h.hi < from) continue;
      if (h.lo > reach) break;
      reach = std::max(reach, h.hi);
      if (reach >= to) return true;
    }
    return reach >= to;
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    if (c.exact) continue;
    // A side with nothing between its bounds is settled when both are the end
    // of the line.
    const bool low =
        c.outer_lo < c.inner_lo ? covered(i, c.outer_lo, c.inner_lo) : c.inner_lo == 0.0;
    const bool high =
        c.inner_hi < c.outer_hi ? covered(i, c.inner_hi, c.outer_hi) : c.inner_hi == 1.0;
    if (!(low && high)) {
      c.exact = true;
      c.stretch = pad_interval(a, b, clearance, pads, c.pad);
      // A chord lies within the exact stretch; should rounding ever say
      // otherwise, every pad is searched exactly.
      if (!c.stretch || c.stretch->first > c.inner_lo || c.stretch->second < c.inner_hi) {
        std::vector<std::pair<double, double>> all;
        for (const Candidate& e : candidates) {
          if (auto st = pad_interval(a, b, clearance, pads, e.pad)) all.push_back(*st);
        }
        return all;
      }
    }
  }
  std::vector<std::pair<double, double>> out;
  for (const Candidate& c : candidates) {
    if (auto h = held(c)) out.push_back(*h);
  }
  return out;
}

std::vector<Graphic> silk_segment(Point a, Point b, const PadGeometry& pads) {
  const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
  if (!(length >= 1e-9)) return {};
  const Bounds search{std::min(a[0], b[0]) - SILK_CLEARANCE, std::min(a[1], b[1]) - SILK_CLEARANCE,
                      std::max(a[0], b[0]) + SILK_CLEARANCE, std::max(a[1], b[1]) + SILK_CLEARANCE};
  std::vector<std::pair<double, double>> blocked =
      blocked_stretches(a, b, search, SILK_CLEARANCE, pads);
  std::stable_sort(blocked.begin(), blocked.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::pair<double, double>> free;
  double end = 0.0;
  for (const auto& [from, to] : blocked) {
    if (from > end) free.emplace_back(end, from);
    end = std::max(end, to);
  }
  if (end < 1.0) free.emplace_back(end, 1.0);
  std::vector<Graphic> out;
  for (const auto& [from, to] : free) {
    if ((to - from) * length < SHORTEST_SILK) continue;
    const Point p{a[0] + (b[0] - a[0]) * from, a[1] + (b[1] - a[1]) * from};
    const Point q{a[0] + (b[0] - a[0]) * to, a[1] + (b[1] - a[1]) * to};
    out.push_back(line(Layer::f_silkscreen, p, q, SILK_WIDTH));
  }
  return out;
}

std::vector<Graphic> d_shape(const FootprintSketch& sketch, double offset,
                             const PadGeometry* pads) {
  const double cx = sketch.body.offset[0];
  const double cy = sketch.body.offset[1];
  const double w = sketch.body.size[0];
  const double h = sketch.body.size[1];
  const double r = w / 2 + offset;
  const double y_flat = cy - h / 2 - offset;
  const double yc = cy + h / 2 - w / 2;
  const double e = std::sqrt(std::max(r * r - (y_flat - yc) * (y_flat - yc), 0.0));
  const double a_start = std::atan2(y_flat - yc, e);
  const double a_end = std::atan2(y_flat - yc, -e);
  const double sweep = a_start >= a_end ? a_end + 2 * std::numbers::pi - a_start : a_end - a_start;
  const Point left{cx - e, y_flat};
  const Point right{cx + e, y_flat};
  const Point top{cx, yc + r};

  if (!pads) {
    return {line(Layer::f_fab, left, right, FAB_WIDTH),
            GraphicArc{Layer::f_fab, snap(right), snap(top), snap(left), FAB_WIDTH}};
  }
  std::vector<Graphic> out = silk_segment(left, right, *pads);
  const double arc_length = r * sweep;
  const auto at_angle = [&](double angle) {
    return Point{cx + r * std::cos(angle), yc + r * std::sin(angle)};
  };
  const double samples = std::ceil(arc_length / ARC_SAMPLE_STEP);
  bool near_pad = false;
  // Bounded: the arc of a body under 200 mm has a few thousand samples; a
  // non-finite count samples nothing.
  if (samples >= 1 && samples <= 1e7) {
    const auto n = static_cast<std::uint32_t>(samples);
    std::size_t hint = 0;
    for (std::uint32_t i = 0; i <= n && !near_pad; ++i) {
      const Point p = at_angle(a_start + i * sweep / n);
      for (std::size_t k = 0; k < pads->size() && !near_pad; ++k) {
        near_pad = pads->counts(k) && pads->hull(k).within(p[0], p[1], SILK_CLEARANCE, hint);
      }
    }
  }
  if (!near_pad) {
    out.push_back(GraphicArc{Layer::f_silkscreen, snap(right), snap(top), snap(left), SILK_WIDTH});
    return out;
  }
  const double chords = std::ceil(2 * arc_length);
  if (!(chords >= 1 && chords <= 1e6)) return out;
  const auto k = static_cast<std::uint32_t>(chords);
  for (std::uint32_t j = 0; j < k; ++j) {
    append(out, silk_segment(at_angle(a_start + j * sweep / k),
                             at_angle(a_start + (j + 1) * sweep / k), *pads));
  }
  return out;
}

}  // namespace

bool counts_for_silk(const Pad& pad) {
  return counted(pad);
}

Point pin1_mark_point(const Pad& pad, bool left) {
  const Bounds b = bounds(pad);
  if (left) return {b.min_x - SILK_CLEARANCE, (b.min_y + b.max_y) / 2};
  return {(b.min_x + b.max_x) / 2, b.max_y + SILK_CLEARANCE};
}

std::optional<std::pair<double, double>> pad_clearance_interval(Point a, Point b,
                                                                const Bounds& search_box,
                                                                double clearance,
                                                                std::span<const Pad> pads,
                                                                std::size_t& next) {
  return clearance_interval(a, b, search_box, clearance, PadGeometry(pads), next);
}

std::vector<Graphic> silk_segment_clear_of_pads(Point a, Point b, std::span<const Pad> pads) {
  return silk_segment(a, b, PadGeometry(pads));
}

std::vector<Graphic> d_shape_outline(const FootprintSketch& sketch, double offset,
                                     std::optional<std::span<const Pad>> pads) {
  if (!pads) return d_shape(sketch, offset, nullptr);
  const PadGeometry geometry(*pads);
  return d_shape(sketch, offset, &geometry);
}

Footprint finish_footprint(FootprintSketch sketch) {
  const bool present = body_present(sketch.body);
  const Body& body = sketch.body;

  const PadGeometry geometry(sketch.pads);
  // 1. Bounds of pads, body and extra points.
  Box box;
  for (std::size_t i = 0; i < geometry.size(); ++i) {
    for (const Point& p : geometry.outline(i)) box.add(p);
  }
  if (present) {
    box.add({body.offset[0] - body.size[0] / 2, body.offset[1] - body.size[1] / 2});
    box.add({body.offset[0] + body.size[0] / 2, body.offset[1] + body.size[1] / 2});
  }
  for (const Point& p : sketch.bounds_points) box.add(p);

  // 2. The bar's span.
  double bar_x = 0.0, bar_lo = 0.0, bar_hi = 0.0;
  const auto* bar = std::get_if<Pin1Bar>(&sketch.pin1);
  if (bar) {
    bar_lo = std::min(bar->y1, bar->y2);
    bar_hi = std::max(bar->y1, bar->y2);
    if (bar->bracket) {
      bar_lo -= BAR_GAP;
      bar_hi += BAR_GAP;
    }
    bar_x = bar->x - BAR_GAP;
  }

  // 3. Courtyard edges outward onto the grid.
  const double m = sketch.courtyard_margin;
  const auto up = [](double v) {
    return COURTYARD_GRID * std::ceil(v / COURTYARD_GRID - GRID_SLACK);
  };
  const double x_hi_raw = up(box.max_x + m);
  const double y_hi_raw = up(box.max_y + m);
  const double x_lo_raw = -up(m - box.min_x);
  const double y_lo_raw = -up(m - box.min_y);
  const double x_hi = snap_mm(x_hi_raw), y_hi = snap_mm(y_hi_raw);
  const double x_lo = snap_mm(x_lo_raw), y_lo = snap_mm(y_lo_raw);
  const std::vector<Point> courtyard = {{x_lo, y_lo}, {x_hi, y_lo}, {x_hi, y_hi}, {x_lo, y_hi}};

  std::vector<Graphic> graphics;
  // 4. Fabrication outline.
  if (present) {
    if (sketch.d_shape) {
      append(graphics, d_shape(sketch, 0.0, nullptr));
    } else {
      graphics.push_back(
          polygon_of(Layer::f_fab, fab_corners(body, sketch.pin1), FAB_WIDTH, false));
    }
  }
  // 5. Silkscreen outline.
  if (present && sketch.silk) {
    if (sketch.d_shape) {
      append(graphics, d_shape(sketch, SILK_OFFSET, &geometry));
    } else if (!(bar && bar->bracket)) {
      const double x0 = body.offset[0] - body.size[0] / 2 - SILK_OFFSET;
      const double x1 = body.offset[0] + body.size[0] / 2 + SILK_OFFSET;
      const double y0 = body.offset[1] - body.size[1] / 2 - SILK_OFFSET;
      const double y1 = body.offset[1] + body.size[1] / 2 + SILK_OFFSET;
      append(graphics, silk_segment({x0, y0}, {x1, y0}, geometry));
      append(graphics, silk_segment({x1, y0}, {x1, y1}, geometry));
      append(graphics, silk_segment({x1, y1}, {x0, y1}, geometry));
      append(graphics, silk_segment({x0, y1}, {x0, y0}, geometry));
    }
  }
  // 6. Pin-1 mark.
  std::optional<Point> pin1;
  if (const auto* arrow = std::get_if<Pin1Arrow>(&sketch.pin1)) {
    const Point at = arrow->at;
    const std::vector<Point> tri =
        arrow->sideways ? std::vector<Point>{at,
                                             {at[0] - ARROW_LENGTH, at[1] + ARROW_HALF_WIDTH},
                                             {at[0] - ARROW_LENGTH, at[1] - ARROW_HALF_WIDTH}}
                        : std::vector<Point>{at,
                                             {at[0] - ARROW_HALF_WIDTH, at[1] + ARROW_LENGTH},
                                             {at[0] + ARROW_HALF_WIDTH, at[1] + ARROW_LENGTH}};
    graphics.push_back(polygon_of(Layer::f_silkscreen, tri, SILK_WIDTH, true));
    pin1 = snap(at);
  } else if (bar) {
    append(graphics, silk_segment({bar_x, bar_lo}, {bar_x, bar_hi}, geometry));
    if (bar->bracket && bar_x < bar->leg_x) {
      append(graphics, silk_segment({bar_x, bar_lo}, {bar->leg_x, bar_lo}, geometry));
      append(graphics, silk_segment({bar_x, bar_hi}, {bar->leg_x, bar_hi}, geometry));
    }
    pin1 = snap(Point{bar_x, (bar->y1 + bar->y2) / 2});
  }
  // 7. The generator's own drawings.
  append(graphics, std::move(sketch.graphics));
  // 8. Texts, placed from the unrounded courtyard edges.
  graphics.push_back(
      text(Layer::f_silkscreen, "${REFERENCE}", {0.0, y_hi_raw + TEXT_GAP}, 1.0, 0.15));
  graphics.push_back(text(Layer::f_fab, "${VALUE}", {0.0, y_lo_raw - TEXT_GAP}, 1.0, 0.15));
  if (present) {
    const double s =
        snap_mm(std::min(std::max(std::min(body.size[0], body.size[1]) * 0.5, 0.25), 1.0));
    graphics.push_back(text(Layer::f_fab, "${REFERENCE}", body.offset, s, snap_mm(s * 0.15)));
  }
  // 9. The courtyard drawn.
  graphics.push_back(polygon_of(Layer::f_courtyard, courtyard, COURTYARD_WIDTH, false));

  // 10. The footprint.
  Footprint fp;
  fp.name = std::move(sketch.name);
  fp.aliases = std::move(sketch.aliases);
  fp.description = std::move(sketch.description);
  fp.pads = std::move(sketch.pads);
  fp.graphics = std::move(graphics);
  fp.courtyard = courtyard;
  fp.pin1 = pin1;
  fp.attributes =
      Attributes{sketch.mount, sketch.exclude_from_bom, sketch.mount == Mount::unspecified};
  fp.body = std::move(sketch.body);
  return fp;
}

std::vector<Point> circle_points(std::uint32_t n, double r, std::uint32_t first,
                                 std::uint32_t end) {
  std::vector<Point> out;
  if (first >= end) return out;
  out.reserve(end - first);
  for (std::uint32_t k = first; k < end; ++k) {
    const double angle = k * (2 * std::numbers::pi) / n;
    const auto grid = [](double v) {
      const double g = std::round(v * 1000) / 1000;
      return g == 0.0 ? 0.0 : g;
    };
    out.push_back({grid(std::cos(angle) * r), grid(std::sin(angle) * r)});
  }
  return out;
}

std::vector<double> spaced_positions(double start, double step, std::uint32_t first,
                                     std::uint32_t end) {
  std::vector<double> out;
  if (first >= end) return out;
  out.reserve(end - first);
  for (std::uint32_t k = first; k < end; ++k) out.push_back(k * step + start);
  return out;
}

}  // namespace kv_library
