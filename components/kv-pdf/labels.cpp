#include "kv-pdf/labels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>
#include <numeric>

#include "kv-pdf/font.hpp"

namespace kv_pdf {
namespace {

constexpr std::uint32_t STAMP_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr double DEG = std::numbers::pi / 180.0;
constexpr double OBSTACLE_CELL = 2.0;

// Saturating float to cell index: negative or NaN gives 0.
std::uint32_t to_index(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return STAMP_MAX;
  return static_cast<std::uint32_t>(v);
}

bool overlaps_strictly(const PdfBox& a, const PdfBox& b) {
  return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

bool within(const PdfBox& inner, const PdfBox& outer) {
  return inner.min_x >= outer.min_x && inner.min_y >= outer.min_y && outer.max_x >= inner.max_x &&
         outer.max_y >= inner.max_y;
}

// Minima and maxima that ignore a NaN operand when the other is a number.
PdfBox box_of(PdfPoint a, PdfPoint b) {
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
}

double clamp_nan(double v, double lo, double hi) {
  return std::fmax(lo, std::fmin(v, hi));
}

template <typename F>
void for_each_edge(const std::vector<PdfPoint>& pts, F&& f) {
  for (std::size_t k = 0; k < pts.size(); ++k) {
    if (f(pts[k], pts[(k + 1) % pts.size()])) return;
  }
}

// Whether two boxes are apart on some axis; a NaN bound never separates.
bool apart(const PdfBox& a, const PdfBox& b) {
  return a.max_x < b.min_x || b.max_x < a.min_x || a.max_y < b.min_y || b.max_y < a.min_y;
}

// A box grown by a margin far above the rounding of its coordinates, so that being
// apart from it settles every exact test against what it bounds.
PdfBox widened(const PdfBox& b) {
  const double m = std::fmax(std::fmax(std::fabs(b.min_x), std::fabs(b.max_x)),
                             std::fmax(std::fabs(b.min_y), std::fabs(b.max_y)));
  return b.grown(1e-9 * (1 + m));
}

bool finite_box(const PdfBox& b) {
  return std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) &&
         std::isfinite(b.max_y);
}

PdfBox reject_bounds_of(const LabelObstacle& ob) {
  constexpr PdfBox PLANE{-INFINITY, -INFINITY, INFINITY, INFINITY};
  if (const auto* ring = std::get_if<ObstacleShape::Ring>(&ob.shape.shape)) {
    for (const auto& p : ring->points)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return PLANE;
  }
  const PdfBox b = obstacle_bounds(ob);
  return finite_box(b) ? widened(b) : PLANE;
}

bool ring_meets(const std::vector<PdfPoint>& pts, const PdfBox& g) {
  if (pts.empty()) return false;
  bool hit = false;
  for_each_edge(
      pts, [&](PdfPoint p, PdfPoint r) { return hit = segment_enters_box(p, r, g).has_value(); });
  if (hit) return true;
  const double cx = (g.min_x + g.max_x) / 2, cy = (g.min_y + g.max_y) / 2;
  std::size_t crossings = 0;
  for_each_edge(pts, [&](PdfPoint p, PdfPoint r) {
    if ((p.y > cy) != (r.y > cy) && cx < p.x + (cy - p.y) / (r.y - p.y) * (r.x - p.x)) ++crossings;
    return false;
  });
  return crossings % 2 == 1;
}

}  // namespace

std::pair<double, double> label_extent(const DesignatorLabel& l, double s) {
  const double cap = pdf_fonts().regular.cap_height(s);
  const double w1 = pdf_text_width(l.text, s, l.bold);
  if (!l.second_line) return {w1, cap};
  const double s2 = std::max(0.72 * s, 0.9);
  const double w2 = pdf_text_width(*l.second_line, s2, false);
  return {std::max(w1, w2), 0.75 * s2 + 0.55 * s + cap};
}

bool is_vertical_angle(double a) {
  double r = std::fmod(a, 180.0);
  if (r < 0) r += 180.0;
  return std::fabs(r - 90.0) < 1.0;
}

PdfBox label_box(const DesignatorLabel& l, PdfPoint c, double s, double a) {
  auto [w, h] = label_extent(l, s);
  if (is_vertical_angle(a)) std::swap(w, h);
  return {c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
}

std::tuple<PdfPoint, bool, PdfPoint> label_baselines(const DesignatorLabel& l,
                                                     const LabelPlacement& p) {
  const double h = label_extent(l, p.size).second;
  const double k = pdf_fonts().regular.cap_height(p.size);
  const double dx = std::sin(p.angle * DEG), dy = std::cos(p.angle * DEG);
  const PdfPoint first{p.center.x + (k - h / 2) * dx, p.center.y + (k - h / 2) * dy};
  const PdfPoint second{p.center.x + h / 2 * dx, p.center.y + h / 2 * dy};
  return {first, l.second_line.has_value(), second};
}

std::optional<double> segment_enters_box(PdfPoint a, PdfPoint b, const PdfBox& box) {
  double t0 = 0, t1 = 1;
  const double from[2] = {a.x, a.y}, d[2] = {b.x - a.x, b.y - a.y};
  const double lo[2] = {box.min_x, box.min_y}, hi[2] = {box.max_x, box.max_y};
  for (int axis = 0; axis < 2; ++axis) {
    if (std::fabs(d[axis]) < 1e-15) {
      if (!(from[axis] >= lo[axis] && from[axis] <= hi[axis])) return std::nullopt;
      continue;
    }
    const double ta = (lo[axis] - from[axis]) / d[axis], tb = (hi[axis] - from[axis]) / d[axis];
    const double enter = std::fmin(ta, tb), leave = std::fmax(ta, tb);
    if (enter > t0) t0 = enter;
    if (leave < t1) t1 = leave;
    if (!(t0 <= t1)) return std::nullopt;
  }
  return t0;
}

bool segments_cross(PdfPoint p1, PdfPoint p2, PdfPoint q1, PdfPoint q2) {
  auto o = [](PdfPoint p, PdfPoint q, PdfPoint r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  return o(q1, q2, p1) * o(q1, q2, p2) < 0 && o(p1, p2, q1) * o(p1, p2, q2) < 0;
}

PdfBox obstacle_bounds(const LabelObstacle& ob) {
  return std::visit(
      [](const auto& s) -> PdfBox {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, ObstacleShape::Ring>) {
          if (s.points.empty()) return {0, 0, 0, 0};
          PdfBox b{s.points[0].x, s.points[0].y, s.points[0].x, s.points[0].y};
          for (const auto& p : s.points) {
            b.min_x = std::fmin(b.min_x, p.x);
            b.min_y = std::fmin(b.min_y, p.y);
            b.max_x = std::fmax(b.max_x, p.x);
            b.max_y = std::fmax(b.max_y, p.y);
          }
          return b;
        } else if constexpr (std::is_same_v<T, ObstacleShape::LineSegment>) {
          return box_of(s.a, s.b);
        } else {
          return s.box;
        }
      },
      ob.shape.shape);
}

CellGrid CellGrid::make(const PdfBox& area, double cell_size) {
  auto count = [&](double extent) {
    const std::uint32_t n = to_index(std::ceil(extent / cell_size));
    return std::clamp<std::uint32_t>(n, 1, 4096);
  };
  CellGrid g;
  g.cols = count(area.max_x - area.min_x);
  g.rows = count(area.max_y - area.min_y);
  g.cells.assign(std::size_t{g.cols} * g.rows, {});
  g.origin = {area.min_x, area.min_y};
  g.cell_size = cell_size;
  return g;
}

namespace {
struct CellRange {
  std::uint32_t c0, c1, r0, r1;
  bool empty() const { return c1 < c0 || r1 < r0; }
};
CellRange covered(const CellGrid& g, const PdfBox& b) {
  auto col = [&](double x) {
    return std::min(to_index(std::floor((x - g.origin.x) / g.cell_size)), g.cols - 1);
  };
  auto row = [&](double y) {
    return std::min(to_index(std::floor((y - g.origin.y) / g.cell_size)), g.rows - 1);
  };
  return {col(b.min_x), col(b.max_x), row(b.min_y), row(b.max_y)};
}
}  // namespace

void CellGrid::insert(std::uint32_t index, const PdfBox& box) {
  const CellRange r = covered(*this, box);
  if (r.empty()) return;
  for (std::uint32_t y = r.r0; y <= r.r1; ++y)
    for (std::uint32_t x = r.c0; x <= r.c1; ++x) cells[std::size_t{y} * cols + x].push_back(index);
}

void CellGrid::query(const PdfBox& box, std::span<std::uint32_t> stamps, std::uint32_t stamp,
                     std::vector<std::uint32_t>& out) const {
  out.clear();
  const CellRange r = covered(*this, box);
  if (r.empty()) return;
  for (std::uint32_t y = r.r0; y <= r.r1; ++y)
    for (std::uint32_t x = r.c0; x <= r.c1; ++x)
      for (std::uint32_t i : cells[std::size_t{y} * cols + x])
        if (stamps[i] != stamp) {
          stamps[i] = stamp;
          out.push_back(i);
        }
}

void CellGrid::query_segment(PdfPoint a, PdfPoint b, double margin, std::span<std::uint32_t> stamps,
                             std::uint32_t stamp, std::vector<std::uint32_t>& out) const {
  out.clear();
  const CellRange r = covered(*this, box_of(a, b).grown(margin));
  if (r.empty()) return;
  const double dy = b.y - a.y;
  for (std::uint32_t y = r.r0; y <= r.r1; ++y) {
    // The part of the segment within this row's band (border rows reach out for ever,
    // as everything beyond the area lands in them), widened by the margin.
    const double lo = y == 0 ? -INFINITY : origin.y + y * cell_size - margin;
    const double hi = y + 1 == rows ? INFINITY : origin.y + (y + 1) * cell_size + margin;
    double t0 = 0, t1 = 1;
    if (std::fabs(dy) > 1e-12) {
      const double ta = (lo - a.y) / dy, tb = (hi - a.y) / dy;
      t0 = std::fmax(0.0, std::fmin(ta, tb));
      t1 = std::fmin(1.0, std::fmax(ta, tb));
      if (t0 > t1) continue;
    }
    const double x0 = a.x + t0 * (b.x - a.x), x1 = a.x + t1 * (b.x - a.x);
    const CellRange c =
        covered(*this, {std::fmin(x0, x1) - margin, 0, std::fmax(x0, x1) + margin, 0});
    for (std::uint32_t x = c.c0; x <= c.c1; ++x)
      for (std::uint32_t i : cells[std::size_t{y} * cols + x])
        if (stamps[i] != stamp) {
          stamps[i] = stamp;
          out.push_back(i);
        }
  }
}

LabelIndex LabelIndex::make(std::span<const LabelObstacle> obstacles, const PdfBox& area) {
  LabelIndex ix;
  // Pads sit far closer than the labelled area is wide: 2 mm cells keep a label's query
  // to the pads near it (smaller cells cost more in cell walks than they save).
  ix.obstacle_grid = CellGrid::make(area, OBSTACLE_CELL);
  ix.placed_grid = CellGrid::make(area);
  ix.reject_bounds.reserve(obstacles.size());
  for (std::size_t i = 0; i < obstacles.size(); ++i) {
    ix.obstacle_grid.insert(static_cast<std::uint32_t>(i), obstacle_bounds(obstacles[i]));
    ix.reject_bounds.push_back(reject_bounds_of(obstacles[i]));
  }
  ix.obstacle_stamps.assign(obstacles.size(), 0);
  ix.obstacles = obstacles;
  ix.area = area;
  return ix;
}

std::uint32_t LabelIndex::next_stamp() {
  if (stamp == STAMP_MAX) {
    std::fill(obstacle_stamps.begin(), obstacle_stamps.end(), STAMP_MAX);
    std::fill(placed_stamps.begin(), placed_stamps.end(), STAMP_MAX);
    stamp = 1;
  } else {
    ++stamp;
  }
  return stamp;
}

bool LabelIndex::is_free(std::uint64_t owner, const PdfBox& box, bool inside_own_body, int mode) {
  if (!within(box, area)) return false;
  const std::uint32_t v = next_stamp();
  const PdfBox q = box.grown(0.3), g = box.grown(0.15);
  obstacle_grid.query(q, obstacle_stamps, v, hits);
  // Every shape test below is against `g` or the smaller `box`: an obstacle apart from
  // `g` cannot block, whatever its shape.
  const bool g_finite = finite_box(g);
  for (std::uint32_t i : hits) {
    if (g_finite && apart(reject_bounds[i], g)) continue;
    const LabelObstacle& ob = obstacles[i];
    bool blocks = std::visit(
        [&](const auto& s) -> bool {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, ObstacleShape::Ring>) {
            return ring_meets(s.points, g);
          } else if constexpr (std::is_same_v<T, ObstacleShape::Box>) {
            return overlaps_strictly(s.box, g);
          } else if constexpr (std::is_same_v<T, ObstacleShape::LineSegment>) {
            return segment_enters_box(s.a, s.b, g).has_value();
          } else {
            const bool own = ob.owner && *ob.owner == owner;
            if (!own && mode != 0) return false;
            if (own && inside_own_body) return false;
            return overlaps_strictly(s.box, box);
          }
        },
        ob.shape.shape);
    if (blocks) return false;
  }
  placed_grid.query(q, placed_stamps, v, hits);
  for (std::uint32_t i : hits) {
    const PlacedItem& p = placed[i];
    if (p.kind == PlacedItem::Kind::LabelBox) {
      if (overlaps_strictly({p.v[0], p.v[1], p.v[2], p.v[3]}, q)) return false;
    } else if (segment_enters_box({p.v[0], p.v[1]}, {p.v[2], p.v[3]}, q)) {
      return false;
    }
  }
  return true;
}

void LabelIndex::commit(const DesignatorLabel& label, const LabelPlacement& placement) {
  const PdfBox b = label_box(label, placement.center, placement.size, placement.angle);
  placed_grid.insert(static_cast<std::uint32_t>(placed.size()), b);
  placed.push_back({PlacedItem::Kind::LabelBox, {b.min_x, b.min_y, b.max_x, b.max_y}});
  placed_stamps.push_back(0);
  if (placement.kind == LabelPlacement::Kind::Leader) {
    const PdfPoint f = placement.leader_from, t = placement.leader_to;
    placed_grid.insert(static_cast<std::uint32_t>(placed.size()), box_of(f, t));
    placed.push_back({PlacedItem::Kind::LeaderLine, {f.x, f.y, t.x, t.y}});
    placed_stamps.push_back(0);
  }
}

std::size_t LabelIndex::crowding(const PdfBox& body) {
  const std::uint32_t v = next_stamp();
  const PdfBox q = body.grown(4.0);
  obstacle_grid.query(q, obstacle_stamps, v, hits);
  std::size_t n = 0;
  for (std::uint32_t i : hits) {
    const auto& shape = obstacles[i].shape.shape;
    if (!std::holds_alternative<ObstacleShape::Ring>(shape) &&
        !std::holds_alternative<ObstacleShape::PartBody>(shape))
      continue;
    if (overlaps_strictly(obstacle_bounds(obstacles[i]), q)) ++n;
  }
  return n;
}

std::vector<LabelCandidate> label_candidates(const DesignatorLabel& l) {
  std::vector<LabelCandidate> out;
  const double big = std::fmax(l.size, 1.0);
  std::vector<double> sizes{big};
  // An infinite preferred size would never shrink to 1.
  if (std::isfinite(big))
    for (double s = big * 0.85; s > 1; s *= 0.85) sizes.push_back(s);
  if (big > 1) sizes.push_back(1.0);
  const double angles[2] = {l.angle, is_vertical_angle(l.angle) ? 0.0 : 90.0};
  const double orientation_penalty[2] = {0, 1.0};
  const PdfBox inset{l.body.min_x + 0.12, l.body.min_y + 0.12, l.body.max_x - 0.12,
                     l.body.max_y - 0.12};
  const PdfPoint a = l.anchor;
  for (int k = 0; k < 2; ++k) {
    const double angle = angles[k];
    const double theta = angle * DEG, c = std::cos(theta), sn = std::sin(theta);
    for (double s : sizes) {
      const auto [w, h] = label_extent(l, s);
      const bool vertical = is_vertical_angle(angle);
      const double hx = vertical ? h / 2 : w / 2, hy = vertical ? w / 2 : h / 2;
      const PdfPoint lo{inset.min_x + hx, inset.min_y + hy};
      PdfPoint hi{inset.max_x - hx, inset.max_y - hy};
      if (hi.x + 1e-9 < lo.x || hi.y + 1e-9 < lo.y) continue;
      if (!(hi.x + 1e-9 >= lo.x && hi.y + 1e-9 >= lo.y)) continue;  // NaN extents
      hi.x = std::fmax(hi.x, lo.x);
      hi.y = std::fmax(hi.y, lo.y);
      const double penalty =
          6 * (1 - s / big) + 25 * std::max(0.0, 1.3 - s) + orientation_penalty[k];
      auto add = [&](PdfPoint p) {
        const double dx = p.x - a.x, dy = p.y - a.y;
        const double cost =
            0.8 * std::fabs(c * dx - sn * dy) + 0.5 * std::fabs(sn * dx + c * dy) + penalty;
        out.push_back({cost, p, s, angle, false});
      };
      add({clamp_nan(a.x, lo.x, hi.x), clamp_nan(a.y, lo.y, hi.y)});
      for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 6; ++j)
          add({lo.x + i * (hi.x - lo.x) / 6, lo.y + j * (hi.y - lo.y) / 6});
    }
  }
  const PdfPoint centre{(l.body.min_x + l.body.max_x) / 2, (l.body.min_y + l.body.max_y) / 2};
  const double bw = (l.body.max_x - l.body.min_x) / 2, bh = (l.body.max_y - l.body.min_y) / 2;
  const double outside[2] = {std::min(2.0, std::max(1.4, big)), 1.2};
  const double outside_penalty[2] = {0, 0.6};
  constexpr double GAPS[] = {1.2, 2.5, 4.0, 6.0, 9.0, 13.0, 18.0, 25.0, 34.0, 46.0};
  for (int k = 0; k < 2; ++k) {
    const double s = outside[k];
    const auto [w, h] = label_extent(l, s);
    const double hx = w / 2, hy = h / 2;
    const PdfBox& b = l.body;
    const struct {
      PdfPoint c;
      double base;
    } sides[] = {
        {{centre.x, b.min_y - 0.35 - hy}, 0},
        {{centre.x, b.max_y + 0.35 + hy}, 0.2},
        {{b.max_x + 0.35 + hx, centre.y}, 0.4},
        {{b.min_x - 0.35 - hx, centre.y}, 0.4},
        {{b.max_x + 0.35 + hx, b.min_y - 0.35 - hy}, 1.2},
        {{b.min_x - 0.35 - hx, b.min_y - 0.35 - hy}, 1.2},
        {{b.max_x + 0.35 + hx, b.max_y + 0.35 + hy}, 1.4},
        {{b.min_x - 0.35 - hx, b.max_y + 0.35 + hy}, 1.4},
    };
    for (const auto& side : sides)
      out.push_back({side.base + 7 + outside_penalty[k], side.c, s, 0, false});
    auto reach = [](double half_w, double half_h, double c, double n) {
      const double by_x = std::fabs(c) <= 1e-12 ? INFINITY : half_w / std::fabs(c);
      const double by_y = std::fabs(n) <= 1e-12 ? INFINITY : half_h / std::fabs(n);
      return std::min(by_x, by_y);
    };
    for (int j = 0; j < 10; ++j)
      for (int dir = 0; dir < 24; ++dir) {
        const double phi = dir * 360.0 / 24 * DEG, c = std::cos(phi), n = std::sin(phi);
        const double r = reach(bw, bh, c, n) + GAPS[j] + reach(hx, hy, c, n);
        out.push_back({11 + 0.6 * GAPS[j] + 0.05 * j + outside_penalty[k],
                       {centre.x + r * c, centre.y - r * n},
                       s,
                       0,
                       true});
      }
  }
  return out;
}

std::optional<LabelPlacement> pick_candidate(LabelIndex& index, const DesignatorLabel& l,
                                             std::span<const LabelCandidate> candidates, int mode,
                                             std::span<std::int8_t> lax_free) {
  std::optional<LabelPlacement> best;
  double total_best = 0;
  // The candidates share a handful of sizes; measuring the text is the costly part of a
  // box, so each size is measured once (sizes compared bit for bit).
  std::vector<std::pair<std::uint64_t, std::pair<double, double>>> extents;
  auto box_at = [&](const LabelCandidate& c) {
    const auto key = std::bit_cast<std::uint64_t>(c.size);
    auto it =
        std::find_if(extents.begin(), extents.end(), [&](const auto& e) { return e.first == key; });
    if (it == extents.end()) it = extents.insert(extents.end(), {key, label_extent(l, c.size)});
    auto [w, h] = it->second;
    if (is_vertical_angle(c.angle)) std::swap(w, h);
    return PdfBox{c.center.x - w / 2, c.center.y - h / 2, c.center.x + w / 2, c.center.y + h / 2};
  };
  // Modes 1 and 2 skip the same other parts' bodies, and a box free under mode 0 is free
  // under both.
  auto free_at = [&](std::size_t k, const PdfBox& b, bool inside_own_body) {
    if (lax_free.size() != candidates.size())
      return index.is_free(l.owner, b, inside_own_body, mode);
    if (mode != 0 && lax_free[k] >= 0) return lax_free[k] == 1;
    const bool free = index.is_free(l.owner, b, inside_own_body, mode);
    if (mode != 0 || free) lax_free[k] = free ? 1 : 0;
    return free;
  };
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const LabelCandidate& cand = candidates[k];
    if (best && cand.cost >= total_best) break;
    const PdfBox b = box_at(cand);
    if (!cand.leader) {
      if (free_at(k, b, within(b, l.body))) {
        best =
            LabelPlacement{LabelPlacement::Kind::Plain, {}, {}, cand.center, cand.size, cand.angle};
        total_best = cand.cost;
      }
      continue;
    }
    if (!free_at(k, b, false)) continue;
    const PdfPoint j{clamp_nan(l.anchor.x, b.min_x, b.max_x),
                     clamp_nan(l.anchor.y, b.min_y, b.max_y)};
    PdfPoint p = l.anchor;
    if (auto t = segment_enters_box(j, l.anchor, l.body))
      p = {j.x + *t * (l.anchor.x - j.x), j.y + *t * (l.anchor.y - j.y)};
    const std::uint32_t v = index.next_stamp();
    const PdfBox q = box_of(j, p).grown(0.3);
    double penalty = 0;
    bool rejected = false;
    index.placed_grid.query(q, index.placed_stamps, v, index.hits);
    for (std::uint32_t i : index.hits) {
      const PlacedItem& item = index.placed[i];
      if (item.kind == PlacedItem::Kind::LeaderLine) {
        if (segments_cross(j, p, {item.v[0], item.v[1]}, {item.v[2], item.v[3]})) penalty += 4;
      } else if (segment_enters_box(
                     j, p, PdfBox{item.v[0], item.v[1], item.v[2], item.v[3]}.grown(0.15))) {
        if (mode != 2) {
          rejected = true;
          break;
        }
        penalty += 8;
      }
    }
    if (rejected) continue;
    // A leader can only cross, enter or touch what it passes over: the cells along it
    // hold every such obstacle.
    const PdfBox lead = box_of(j, p);
    const bool lead_finite = finite_box(lead);
    if (lead_finite)
      index.obstacle_grid.query_segment(j, p, 0.3, index.obstacle_stamps, v, index.hits);
    else
      index.obstacle_grid.query(q, index.obstacle_stamps, v, index.hits);
    const PdfBox lead_wide = widened(lead);
    for (std::uint32_t i : index.hits) {
      if (lead_finite && apart(index.reject_bounds[i], lead_wide)) continue;
      const LabelObstacle& ob = index.obstacles[i];
      const bool other = !ob.owner || *ob.owner != l.owner;
      std::visit(
          [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, ObstacleShape::Ring>) {
              if (!other || s.points.empty()) return;
              bool crosses = false;
              for_each_edge(s.points, [&](PdfPoint a, PdfPoint c) {
                return crosses = segments_cross(j, p, a, c);
              });
              if (crosses) penalty += 2;
            } else if constexpr (std::is_same_v<T, ObstacleShape::Box>) {
              if (segment_enters_box(j, p, s.box)) penalty += 2;
            } else if constexpr (std::is_same_v<T, ObstacleShape::PartBody>) {
              if (other && segment_enters_box(j, p, s.box.grown(-0.05))) penalty += 1.5;
            }
          },
          ob.shape.shape);
    }
    const double total = cand.cost + penalty + 0.1 * std::hypot(p.x - j.x, p.y - j.y);
    if (!best || total < total_best) {
      best = LabelPlacement{LabelPlacement::Kind::Leader, j, p, cand.center, cand.size, cand.angle};
      total_best = total;
    }
  }
  return best;
}

std::vector<LabelPlacement> place_labels_in(LabelIndex& index,
                                            std::span<const DesignatorLabel> labels) {
  std::vector<std::optional<LabelPlacement>> result(labels.size());
  std::vector<std::size_t> order(labels.size());
  std::iota(order.begin(), order.end(), 0);
  auto area_key = [&](std::size_t i) {
    const PdfBox& b = labels[i].body;
    return -((b.max_x - b.min_x) * (b.max_y - b.min_y));
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::strong_order(area_key(a), area_key(b)) < 0;
  });
  std::vector<std::size_t> deferred;
  for (std::size_t i : order) {
    const DesignatorLabel& l = labels[i];
    const PdfBox b = label_box(l, l.anchor, l.size, l.angle);
    if (l.size >= 1.3 && within(b, l.body) && index.is_free(l.owner, b, true, 0)) {
      result[i] = LabelPlacement{LabelPlacement::Kind::Plain, {}, {}, l.anchor, l.size, l.angle};
      index.commit(l, *result[i]);
    } else {
      deferred.push_back(i);
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> crowded;  // (crowding, label)
  for (std::size_t i : deferred) crowded.emplace_back(index.crowding(labels[i].body), i);
  std::sort(crowded.begin(), crowded.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  for (const auto& [crowd, i] : crowded) {
    const DesignatorLabel& l = labels[i];
    auto candidates = label_candidates(l);
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
      return std::strong_order(a.cost, b.cost) < 0;
    });
    std::optional<LabelPlacement> placed;
    std::vector<std::int8_t> lax_free(candidates.size(), -1);
    for (int mode = 0; mode < 3 && !placed; ++mode)
      placed = pick_candidate(index, l, candidates, mode, lax_free);
    if (!placed)
      placed = LabelPlacement{LabelPlacement::Kind::Plain, {}, {}, l.anchor, l.size, l.angle};
    index.commit(l, *placed);
    result[i] = placed;
  }
  std::vector<LabelPlacement> out;
  out.reserve(labels.size());
  for (auto& r : result) out.push_back(*r);
  return out;
}

std::vector<LabelPlacement> place_designator_labels(std::span<const DesignatorLabel> labels,
                                                    std::span<const LabelObstacle> obstacles,
                                                    const PdfBox& area) {
  LabelIndex index = LabelIndex::make(obstacles, area);
  return place_labels_in(index, labels);
}

}  // namespace kv_pdf
