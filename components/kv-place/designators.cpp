#include "kv-place/designators.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <compare>
#include <limits>
#include <numbers>

#include "kv-board/artwork.hpp"
#include "kv-board/board.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/layout.hpp"
#include "kv-place/report.hpp"

namespace kv_place {

namespace {

double mm(kv_geom::Coord v) { return static_cast<double>(v) / 1e6; }
Pt mm(kv_geom::Point p) { return {mm(p.x), mm(p.y)}; }

Box rect_mm(const kv_geom::Rect& r) { return {mm(r.min_x), mm(r.min_y), mm(r.max_x), mm(r.max_y)}; }

// A rotation reduced into [0, 180).
double half_turn(double degrees) {
  double r = std::fmod(degrees, 180.0);
  if (r < 0) r += 180.0;
  if (r >= 180.0) r = 0;
  return r;
}

bool vertical_text(double rotation) { return std::abs(half_turn(rotation) - 90.0) < 1.0; }

// Halves away from zero at 0.001; -0 written 0.
double round_mm(double v) { return round_report(v); }

// Positive part of an axis gap, both axes through hypot.
double courtyard_distance(const Box& c, const Box& b) {
  const double dx = std::max(c.x0 - b.x1, b.x0 - c.x1);
  const double dy = std::max(c.y0 - b.y1, b.y0 - c.y1);
  return std::hypot(std::max(0.0, dx), std::max(0.0, dy));
}

}  // namespace

// ---- the box store ----

std::int64_t obstacle_cell(double v) {
  const double f = std::floor(v * 0.5);
  if (std::isnan(f)) return 0;
  if (f <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  if (f >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(f);
}

namespace {

constexpr std::uint64_t WINDOW_CELLS = 1u << 18;

// hi - lo + 1 as an unsigned count; saturates instead of wrapping.
std::uint64_t span_of(std::int64_t lo, std::int64_t hi) {
  const std::uint64_t d = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  return d == std::numeric_limits<std::uint64_t>::max() ? d : d + 1;
}

}  // namespace

bool ObstacleGrid::fit_window(std::int64_t cx0, std::int64_t cy0, std::int64_t cx1, std::int64_t cy1) {
  const bool empty = window_.nx == 0;
  const std::int64_t x0 = empty ? cx0 : std::min(cx0, window_.x0);
  const std::int64_t y0 = empty ? cy0 : std::min(cy0, window_.y0);
  const std::int64_t x1 = empty ? cx1 : std::max(cx1, window_.x0 + static_cast<std::int64_t>(window_.nx) - 1);
  const std::int64_t y1 = empty ? cy1 : std::max(cy1, window_.y0 + static_cast<std::int64_t>(window_.ny) - 1);
  const std::uint64_t nx = span_of(x0, x1), ny = span_of(y0, y1);
  if (nx > WINDOW_CELLS || ny > WINDOW_CELLS || nx * ny > WINDOW_CELLS) return false;
  if (!empty && x0 == window_.x0 && y0 == window_.y0 && nx == window_.nx && ny == window_.ny) return true;
  Window grown{x0, y0, nx, ny, std::vector<std::vector<std::size_t>>(nx * ny)};
  for (std::uint64_t i = 0; i < window_.nx; ++i)
    for (std::uint64_t j = 0; j < window_.ny; ++j) {
      const std::uint64_t gx = static_cast<std::uint64_t>(window_.x0 - x0) + i;
      const std::uint64_t gy = static_cast<std::uint64_t>(window_.y0 - y0) + j;
      grown.lists[gx * ny + gy] = std::move(window_.lists[i * window_.ny + j]);
    }
  window_ = std::move(grown);
  return true;
}

void ObstacleGrid::insert(const Box& box, bool owned, std::size_t part) {
  if (!box.valid()) return;
  const std::size_t n = boxes_.size();
  boxes_.push_back({box, owned, owned ? part : 0});
  const std::int64_t cx0 = obstacle_cell(box.x0), cx1 = obstacle_cell(box.x1);
  const std::int64_t cy0 = obstacle_cell(box.y0), cy1 = obstacle_cell(box.y1);
  const bool dense = fit_window(cx0, cy0, cx1, cy1);
  for (std::int64_t cx = cx0;; ++cx) {
    for (std::int64_t cy = cy0;; ++cy) {
      if (dense)
        window_.lists[(static_cast<std::uint64_t>(cx) - static_cast<std::uint64_t>(window_.x0)) * window_.ny +
                      (static_cast<std::uint64_t>(cy) - static_cast<std::uint64_t>(window_.y0))]
            .push_back(n);
      else
        far_[{cx, cy}].push_back(n);
      if (cy == cy1) break;
    }
    if (cx == cx1) break;
  }
}

void ObstacleGrid::reserve(const Box& area) {
  if (!area.valid()) return;
  fit_window(obstacle_cell(area.x0), obstacle_cell(area.y0), obstacle_cell(area.x1), obstacle_cell(area.y1));
}

std::size_t ObstacleGrid::cells() const {
  std::size_t n = far_.size();
  for (const auto& l : window_.lists) n += !l.empty();
  return n;
}

std::vector<std::size_t> ObstacleGrid::query(const Box& box) const {
  std::vector<std::size_t> out;
  any_near(box, [&](const ObstacleBox& b) {
    out.push_back(static_cast<std::size_t>(&b - boxes_.data()));
    return false;
  });
  if (out.size() <= 20) {
    for (std::size_t i = 1; i < out.size(); ++i)
      for (std::size_t j = i; j > 0 && out[j - 1] > out[j]; --j) std::swap(out[j - 1], out[j]);
  } else {
    std::ranges::sort(out);
  }
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::pair<std::int64_t, std::int64_t>> ObstacleGrid::cells_of(std::size_t index) const {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (std::uint64_t i = 0; i < window_.nx; ++i)
    for (std::uint64_t j = 0; j < window_.ny; ++j) {
      const auto& list = window_.lists[i * window_.ny + j];
      if (std::ranges::find(list, index) != list.end())
        out.emplace_back(window_.x0 + static_cast<std::int64_t>(i), window_.y0 + static_cast<std::int64_t>(j));
    }
  for (const auto& [key, list] : far_)
    if (std::ranges::find(list, index) != list.end()) out.push_back(key);
  std::ranges::sort(out);
  return out;
}

bool boxes_overlap(const Box& a, const Box& b) {
  return a.x0 < b.x1 - 1e-6 && b.x0 < a.x1 - 1e-6 && a.y0 < b.y1 - 1e-6 && b.y0 < a.y1 - 1e-6;
}

// ---- moved parts ----

std::vector<std::optional<PartMove>> part_moves(std::span<const kv_board::BoardPart> parts,
                                                std::span<const PartPosition> positions) {
  std::map<std::string_view, const PartPosition*> by_path;
  for (const PartPosition& p : positions) by_path.insert_or_assign(p.path, &p);
  std::vector<std::optional<PartMove>> out(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto it = by_path.find(parts[i].id);
    if (it == by_path.end()) continue;
    const PartPosition& p = *it->second;
    out[i] = PartMove{{p.x, p.y}, p.rotation, p.bottom, parts[i].transform.inverse()};
  }
  return out;
}

std::array<Pt, 4> map_corners(const std::array<kv_geom::Point, 4>& corners, const std::optional<PartMove>& move) {
  std::array<Pt, 4> out;
  if (!move) {
    for (std::size_t i = 0; i < 4; ++i) out[i] = mm(corners[i]);
    return out;
  }
  const Turn t = turn_for(move->rotation, move->bottom);
  for (std::size_t i = 0; i < 4; ++i) {
    const Pt r = t.apply(mm(move->transform.apply(corners[i])));
    out[i] = {r.x + move->at.x, r.y + move->at.y};
  }
  return out;
}

Box moved_rect(const kv_geom::Rect& r, const std::optional<PartMove>& move) {
  if (!move) return rect_mm(r);
  Box b = Box::empty();
  for (Pt p : map_corners({kv_geom::Point{r.min_x, r.min_y}, kv_geom::Point{r.max_x, r.min_y},
                           kv_geom::Point{r.max_x, r.max_y}, kv_geom::Point{r.min_x, r.max_y}},
                          move))
    b.include(p);
  return b;
}

Box moved_courtyard_box(std::span<const kv_geom::Point> points, const std::optional<PartMove>& move) {
  Box b = Box::empty();
  for (kv_geom::Point p : points) {
    if (!move) {
      b.include(mm(p));
      continue;
    }
    const Turn t = turn_for(move->rotation, move->bottom);
    const Pt r = t.apply(mm(move->transform.apply(p)));
    b.include(Pt{r.x + move->at.x, r.y + move->at.y});
  }
  return b;
}

// ---- the spot search ----

std::vector<double> designator_heights(const DesignatorJob& job, const DesignatorContext& context) {
  const double H = job.height;
  const double F = context.height_floor;
  if (H <= F + 1e-9) return {H};
  std::vector<double> out;
  for (int k = 0; k < 4; ++k) out.push_back(H - static_cast<double>(k) * (H - F) / 3.0);
  return out;
}

namespace {

// The other designator's orientation: from the side's map when the box is owned and the
// map has its part, else horizontal text 1 mm high.
DesignatorOrientation orientation_of(const ObstacleBox& ob,
                                     const std::map<std::size_t, DesignatorOrientation>& orientations) {
  if (ob.owned) {
    const auto it = orientations.find(ob.part);
    if (it != orientations.end()) return it->second;
  }
  return {};
}

bool conflicts_given(const Box& o, const DesignatorOrientation& other, const Box& b, const Box& grown, bool vertical,
                     double height) {
  if (!boxes_overlap(o, grown)) return false;
  const double gx = std::max(o.x0 - b.x1, b.x0 - o.x1);
  const double gy = std::max(o.y0 - b.y1, b.y0 - o.y1);
  const double s = std::max(0.6 * std::max(height, other.height), 0.2);
  const bool both_vertical = vertical && !other.horizontal;
  const double need_x = gy < 0 ? (both_vertical ? 0.2 : s) : 0.2;
  const double need_y = (gx < 0 && (vertical || !other.horizontal)) ? s : 0.2;
  return gx < need_x - 1e-9 && gy < need_y - 1e-9;
}

bool conflicts_with(const ObstacleBox& ob, const Box& b, const Box& grown, bool vertical, double height,
                    const std::map<std::size_t, DesignatorOrientation>& orientations) {
  if (!boxes_overlap(ob.box, grown)) return false;
  return conflicts_given(ob.box, orientation_of(ob, orientations), b, grown, vertical, height);
}

}  // namespace

// Any conflicting box makes the answer true, so the boxes may be visited in any order
// and more than once.
bool spacing_conflict(const Box& b, const Box& grown, double rotation, double height, std::uint8_t side,
                      const DesignatorContext& context) {
  const bool vertical = rotation == 90.0;
  return context.designators[side].any_near(grown, [&](const ObstacleBox& ob) {
    return conflicts_with(ob, b, grown, vertical, height, context.orientations[side]);
  });
}

namespace {

// One height and rotation of a job: the text box's half extents, the reaches along the
// edges and the terms every spot of it shares.
struct SpotShape {
  double h = 0;
  double r = 0;
  double hw = 0;
  double hh = 0;
  double ax = 0;
  double ay = 0;
  double penalty = 0;
  double spacing = 0;
  double step_cost = 0;
  bool centre = false;
};

SpotShape spot_shape(const DesignatorContext& context, const DesignatorJob& job, const std::vector<double>& heights,
                     std::size_t k, bool turned) {
  SpotShape s;
  const Box& cy = job.courtyard;
  const double cw = cy.width(), ch = cy.height();
  s.h = heights[k];
  s.r = turned ? 90.0 : 0.0;
  const double tw = (turned ? job.thickness : job.length) * s.h / job.height;
  const double th = (turned ? job.length : job.thickness) * s.h / job.height;
  s.hw = tw / 2;
  s.hh = th / 2;
  s.ax = (cw + tw) / 2 + 1e-9;
  s.ay = (ch + th) / 2 + 1e-9;
  s.centre = tw + 1 < cw && th + 1 < ch;
  s.penalty = turned ? 0.4 : 0.0;
  s.spacing = 0.6 * std::max(s.h, context.largest_height);
  s.step_cost = 1.5 * static_cast<double>(k);
  return s;
}

// The number of steps q = 0, 0.25, ... with q <= reach.
std::uint32_t reach_steps(double reach) {
  std::uint32_t n = 0;
  while (0.25 * static_cast<double>(n) <= reach) ++n;
  return n;
}

inline Pt site_centre(const Box& cy, const SpotShape& s, std::uint8_t ring, std::uint8_t edge, bool negative,
               std::uint32_t step) {
  const Pt m = cy.centre();
  const double d = 0.1 + 0.25 * static_cast<double>(ring);
  const double q = 0.25 * static_cast<double>(step);
  const double sg = negative ? -1.0 : 1.0;
  switch (edge) {
    case 0: return {m.x + sg * q, cy.y1 + d + s.hh};
    case 1: return {m.x + sg * q, cy.y0 - d - s.hh};
    case 2: return {cy.x0 - d - s.hw, m.y + sg * q};
    case 3: return {cy.x1 + d + s.hw, m.y + sg * q};
    default: return m;
  }
}

Box text_box(Pt c, const SpotShape& s) { return {c.x - s.hw, c.y - s.hh, c.x + s.hw, c.y + s.hh}; }

// Closed intersection: every box that overlaps a box inside `strip` meets it.
bool meets(const Box& a, const Box& strip) {
  return a.x0 <= strip.x1 && strip.x0 <= a.x1 && a.y0 <= strip.y1 && strip.y0 <= a.y1;
}

struct NearDesignator {
  Box box;
  DesignatorOrientation orientation;
};

std::size_t mask_words(std::uint32_t steps) { return (static_cast<std::size_t>(steps) + 63) / 64; }
bool bit(const std::uint64_t* mask, std::uint32_t i) { return (mask[i / 64] >> (i % 64)) & 1u; }
void clear_bit(std::uint64_t* mask, std::uint32_t i) { mask[i / 64] &= ~(std::uint64_t{1} << (i % 64)); }
// Sets bits lo..hi-1.
void set_bits(std::uint64_t* mask, std::uint32_t lo, std::uint32_t hi) {
  for (std::uint32_t w = lo / 64; w * 64 < hi; ++w) {
    const std::uint32_t a = std::max(lo, w * 64) - w * 64, b = std::min(hi, w * 64 + 64) - w * 64;
    const std::uint64_t upto = b == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << b) - 1;
    mask[w] |= upto & ~((std::uint64_t{1} << a) - 1);
  }
}

// The spots of one job, each as `find_designator_spots` tests it. The candidates of one
// edge, over all eight rings, lie in one strip: the obstacles and designators that meet it
// are gathered once, and those that meet a ring's row are kept for the row.
void rank_job(const DesignatorContext& context, const DesignatorJob& job, RankedSpots& out) {
  const Box& cy = job.courtyard;
  const std::uint8_t side = job.side;
  const ObstacleGrid& fixed = context.fixed[side];
  const ObstacleGrid& placed = context.designators[side];
  const auto& orientations = context.orientations[side];
  const std::vector<double> heights = designator_heights(job, context);
  std::size_t count = 0;
  std::vector<const Box*> strip_fixed[4];
  std::vector<NearDesignator> strip_near[4], row_near;
  std::vector<std::uint64_t> blocked[4];
  bool strip_free[4] = {false, false, false, false};
  std::vector<std::pair<double, double>> along;
  const RasterRuns& room = context.room;
  // Centres move monotonically with the ring and the step, so the boxes at the four
  // extremes bound every box of an edge.
  const auto strip_of = [&](const SpotShape& s, std::uint8_t e, std::uint32_t n) {
    Box strip = Box::empty();
    for (const std::uint8_t l : {std::uint8_t{0}, std::uint8_t{7}})
      for (const bool neg : {false, true}) {
        const Box b = text_box(site_centre(cy, s, l, e, neg, n - 1), s);
        strip.include(Pt{b.x0, b.y0});
        strip.include(Pt{b.x1, b.y1});
      }
    return strip;
  };
  // The grids are read once for every strip of the job together.
  std::vector<const Box*> job_fixed;
  std::vector<const ObstacleBox*> job_near;
  {
    Box all = Box::empty(), wide_all = Box::empty();
    for (std::size_t k = 0; k < heights.size(); ++k)
      for (const bool turned : {false, true}) {
        const SpotShape s = spot_shape(context, job, heights, k, turned);
        const std::uint32_t steps[2] = {reach_steps(s.ax), reach_steps(s.ay)};
        for (std::uint8_t e = 0; e < 4; ++e) {
          if (steps[e / 2] == 0) continue;
          const Box strip = strip_of(s, e, steps[e / 2]);
          const Box wide = strip.grown(s.spacing);
          all.include(Pt{strip.x0, strip.y0});
          all.include(Pt{strip.x1, strip.y1});
          wide_all.include(Pt{wide.x0, wide.y0});
          wide_all.include(Pt{wide.x1, wide.y1});
        }
      }
    // A box filed under several cells is met once per cell; a stamp per box keeps the
    // first meeting. What is gathered is only ever asked whether any box hits, so the
    // order of the lists doesn't matter.
    const auto gather = [](const ObstacleGrid& grid, const Box& region, auto&& keep) {
      thread_local std::vector<std::uint32_t> stamps;
      thread_local std::uint32_t stamp = 0;
      if (stamps.size() < grid.boxes().size()) stamps.resize(grid.boxes().size(), 0);
      if (++stamp == 0) {
        std::ranges::fill(stamps, 0);
        stamp = 1;
      }
      grid.any_near(region, [&](const ObstacleBox& o) {
        std::uint32_t& mark = stamps[static_cast<std::size_t>(&o - grid.boxes().data())];
        if (mark != stamp && meets(o.box, region)) {
          mark = stamp;
          keep(o);
        }
        return false;
      });
    };
    gather(fixed, all, [&](const ObstacleBox& o) { job_fixed.push_back(&o.box); });
    gather(placed, wide_all, [&](const ObstacleBox& o) { job_near.push_back(&o); });
  }
  for (std::size_t k = 0; k < heights.size(); ++k) {
    for (const bool turned : {false, true}) {
      const SpotShape s = spot_shape(context, job, heights, k, turned);
      const bool vertical = turned;
      const std::uint32_t steps[2] = {reach_steps(s.ax), reach_steps(s.ay)};
      for (std::uint8_t e = 0; e < 4; ++e) {
        strip_fixed[e].clear();
        strip_near[e].clear();
        const std::uint32_t n = steps[e / 2];
        if (n == 0) continue;
        const Box strip = strip_of(s, e, n);
        const RasterRuns::Span strip_room = room.span(strip.grown(0.2));
        strip_free[e] = !strip_room.decided && !room.span_blocked(strip_room);
        for (const Box* o : job_fixed)
          if (meets(*o, strip)) strip_fixed[e].push_back(o);
        const Box wide = strip.grown(s.spacing);
        for (const ObstacleBox* o : job_near)
          if (meets(o->box, wide)) strip_near[e].push_back({o->box, orientation_of(*o, orientations)});
      }
      // The fixed obstacles, for all eight rings of an edge in one pass. Along an edge the
      // boxes of every ring share their extents (only the distance across changes with the
      // ring), so an obstacle blocks the same steps in every ring it overlaps across: a box
      // overlaps an obstacle when the obstacle starts before the box ends and ends after the
      // box starts (both less 1e-6); one that doesn't read as numbers overlaps nothing.
      for (std::uint8_t e = 0; e < 4; ++e) {
        const std::uint32_t n = steps[e / 2];
        if (n == 0) continue;
        const std::size_t words = mask_words(n);
        const bool across_y = e < 2;
        std::vector<std::uint64_t>& masks = blocked[e];
        masks.assign(8 * 2 * words, 0);
        if (strip_fixed[e].empty()) continue;
        along.resize(2 * static_cast<std::size_t>(n));
        for (const bool neg : {false, true})
          for (std::uint32_t i = 0; i < n; ++i) {
            const Box b = text_box(site_centre(cy, s, 0, e, neg, i), s);
            along[(neg ? n : 0) + i] = across_y ? std::pair{b.x0, b.x1} : std::pair{b.y0, b.y1};
          }
        bool along_numbers = true;
        for (const auto& [x0, x1] : along) along_numbers = along_numbers && !std::isnan(x0) && !std::isnan(x1);
        Box firsts[8];
        for (std::uint8_t l = 0; l < 8; ++l) firsts[l] = text_box(site_centre(cy, s, l, e, false, 0), s);
        for (const Box* o : strip_fixed[e]) {
          const double olo = across_y ? o->x0 : o->y0;
          const double ohi = across_y ? o->x1 : o->y1;
          if (std::isnan(olo) || std::isnan(ohi)) continue;
          std::uint8_t rings = 0;
          for (std::uint8_t l = 0; l < 8; ++l) {
            const Box& first = firsts[l];
            const bool across = across_y ? (o->y0 < first.y1 - 1e-6 && first.y0 < o->y1 - 1e-6)
                                         : (o->x0 < first.x1 - 1e-6 && first.x0 < o->x1 - 1e-6);
            if (across) rings |= static_cast<std::uint8_t>(1u << l);
          }
          if (rings == 0) continue;
          for (const bool neg : {false, true}) {
            const std::pair<double, double>* a = along.data() + (neg ? n : 0);
            const auto starts_before_end = [&](std::uint32_t i) { return olo < a[i].second - 1e-6; };
            const auto ends_after_start = [&](std::uint32_t i) { return a[i].first < ohi - 1e-6; };
            // The boxes move monotonically along the edge, so the steps an obstacle
            // blocks are one run: found by halving unless an extent is not a number.
            std::uint32_t lo = neg ? 1 : 0, hi = n;
            if (along_numbers) {
              const auto first_where = [&](std::uint32_t from, auto&& holds) {
                std::uint32_t l0 = from, l1 = n;
                while (l0 < l1) {
                  const std::uint32_t mid = l0 + (l1 - l0) / 2;
                  if (holds(mid))
                    l1 = mid;
                  else
                    l0 = mid + 1;
                }
                return l0;
              };
              if (!neg) {
                lo = first_where(0, starts_before_end);
                hi = first_where(lo, [&](std::uint32_t i) { return !ends_after_start(i); });
              } else {
                lo = first_where(1, ends_after_start);
                hi = first_where(lo, [&](std::uint32_t i) { return !starts_before_end(i); });
              }
              if (lo >= hi) continue;
              for (std::uint8_t l = 0; l < 8; ++l)
                if ((rings >> l) & 1u) set_bits(masks.data() + (static_cast<std::size_t>(l) * 2 + (neg ? 1 : 0)) * words, lo, hi);
              continue;
            }
            for (std::uint32_t i = lo; i < hi; ++i) {
              if (!(starts_before_end(i) && ends_after_start(i))) continue;
              const std::uint64_t b = std::uint64_t{1} << (i % 64);
              for (std::uint8_t l = 0; l < 8; ++l)
                if ((rings >> l) & 1u) masks[(static_cast<std::size_t>(l) * 2 + (neg ? 1 : 0)) * words + i / 64] |= b;
            }
          }
        }
      }
      for (std::uint8_t l = 0; l < 8; ++l) {
        for (std::uint8_t pair = 0; pair < 2; ++pair) {
          const std::uint32_t n = steps[pair];
          if (n == 0) continue;
          const std::size_t words = mask_words(n);
          const std::size_t offset = out.bits.size();
          out.bits.resize(offset + 4 * words);
          std::size_t found = 0;
          double gap = std::numeric_limits<double>::infinity();
          for (std::uint8_t e = pair * 2; e < pair * 2 + 2; ++e) {
            // The row of one ring and edge: every box of it shares one extent across the
            // edge, and along it the boxes move monotonically with the step, forward for
            // the positive sign and backward for the negative one.
            const bool across_y = e < 2;
            const auto at = [&](bool neg, std::uint32_t i) { return text_box(site_centre(cy, s, l, e, neg, i), s); };
            const Box first = at(false, 0);
            const Box a = at(true, n - 1), b = at(false, n - 1);
            const Box row{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
            const double g = across_y ? std::max(cy.y0 - first.y1, first.y0 - cy.y1)
                                      : std::max(cy.x0 - first.x1, first.x0 - cy.x1);
            gap = std::min(gap, std::max(0.0, g));
            row_near.clear();
            const Box wide = row.grown(s.spacing);
            for (const NearDesignator& o : strip_near[e])
              if (meets(o.box, wide)) row_near.push_back(o);
            // Every candidate's room cells lie within the row's: one free answer serves
            // them all. A box three cells long along the row covers a run of cells inside
            // the row's run (its ends read monotonically and no one-cell minimum widens
            // it), and across the row every box covers the row's cells.
            // A row lies within its edge's strip, so when the strip is free the row is
            // too: its grown box, at least 0.4 mm wide, reads as cells inside the strip's
            // (no one-cell minimum widens it). A row that doesn't read as numbers is asked
            // itself.
            const bool in_free_strip = strip_free[e] && !std::isnan(row.x0 + row.y0 + row.x1 + row.y1);
            RasterRuns::Span row_room;
            if (!in_free_strip) row_room = room.span(row.grown(0.2));
            const bool row_free = in_free_strip || (!row_room.decided && !room.span_blocked(row_room));
            const double along = across_y ? 2 * s.hw + 0.4 : 2 * s.hh + 0.4;
            const bool row_whole = row_free && along >= 3 * room.cell;
            if (in_free_strip && !row_whole) row_room = room.span(row.grown(0.2));
            for (const bool neg : {false, true}) {
              std::uint64_t* mask = out.bits.data() + offset + ((e - pair * 2) * 2 + (neg ? 1 : 0)) * words;
              for (std::size_t w = 0; w < words; ++w) mask[w] = ~std::uint64_t{0};
              if (n % 64 != 0) mask[words - 1] = (std::uint64_t{1} << (n % 64)) - 1;
              // At step 0 both signs give the same centre: it is tested once, on the
              // positive side, and counts twice.
              if (neg) clear_bit(mask, 0);
              const std::uint64_t* fixed_hits = blocked[e].data() + (static_cast<std::size_t>(l) * 2 + (neg ? 1 : 0)) * words;
              for (std::size_t w = 0; w < words; ++w) mask[w] &= ~fixed_hits[w];
              if (!row_near.empty() || !row_whole)
                for (std::uint32_t i = 0; i < n; ++i) {
                  if (!bit(mask, i)) continue;
                  const Box box = at(neg, i);
                  const Box grown = box.grown(s.spacing);
                  bool ok = true;
                  for (const NearDesignator& o : row_near)
                    if (conflicts_given(o.box, o.orientation, box, grown, vertical, s.h)) {
                      ok = false;
                      break;
                    }
                  if (ok && !row_whole) {
                    const RasterRuns::Span cells = room.span(box.grown(0.2));
                    ok = (!cells.decided && row_free && cells.within(row_room)) || !room.span_blocked(cells);
                  }
                  if (!ok) clear_bit(mask, i);
                }
              for (std::size_t w = 0; w < words; ++w) {
                const std::size_t ones = static_cast<std::size_t>(std::popcount(mask[w]));
                found += ones;
                count += ones;
              }
              if (!neg && bit(mask, 0)) ++count;
            }
          }
          if (found == 0) {
            out.bits.resize(offset);
            continue;
          }
          // A row's boxes all keep one gap across from the courtyard, and a spot's own
          // distance is at least that gap.
          out.rows.push_back({n, static_cast<std::uint8_t>(k), turned, l, pair, s.penalty + gap + s.step_cost, offset});
        }
      }
      if (s.centre) {
        const Box box = text_box(cy.centre(), s);
        const bool hit = fixed.any_near(box, [&](const ObstacleBox& o) { return boxes_overlap(o.box, box); });
        if (!hit && !spacing_conflict(box, box.grown(s.spacing), s.r, s.h, side, context) &&
            !context.room.blocked(box.grown(0.2))) {
          ++count;
          out.rows.push_back({1, static_cast<std::uint8_t>(k), turned, 0, 2, s.penalty + 0.0 + s.step_cost, 0});
        }
      }
    }
  }
  out.counts.push_back(count);
  out.first.push_back(out.rows.size());
}

// The first spot of least cost among the rows' spots, in generation order, testing only
// the designators of the side from index `since` on. A spot costs at least its turn, step
// and own-distance terms, the courtyard terms adding nothing below 0, so a row or a spot
// that can't beat the best so far is passed over untested.
std::optional<DesignatorSpot> best_of_rows(const DesignatorContext& context, const DesignatorJob& job,
                                           std::span<const SpotRow> rows, const std::vector<std::uint64_t>& bits,
                                           std::size_t since) {
  const Box& cy = job.courtyard;
  const std::uint8_t side = job.side;
  const std::vector<double> heights = designator_heights(job, context);
  std::vector<SpotShape> shapes;
  shapes.reserve(heights.size() * 2);
  for (std::size_t k = 0; k < heights.size(); ++k)
    for (const bool turned : {false, true}) shapes.push_back(spot_shape(context, job, heights, k, turned));
  const ObstacleGrid& placed = context.designators[side];
  const ObstacleGrid& yards = context.courtyards[side];
  std::optional<DesignatorSpot> best;
  // Per row, the designators placed since that its spots could meet.
  std::vector<std::size_t> yard_ids;
  std::vector<const ObstacleBox*> newer;
  const auto gather = [&](const SpotShape& s, const Box& region) {
    newer.clear();
    if (placed.boxes().size() > since) {
      const Box wide = region.grown(s.spacing);
      placed.any_near(wide, [&](const ObstacleBox& ob) {
        if (static_cast<std::size_t>(&ob - placed.boxes().data()) >= since && meets(ob.box, wide)) newer.push_back(&ob);
        return false;
      });
      std::ranges::sort(newer);
      newer.erase(std::unique(newer.begin(), newer.end()), newer.end());
    }
  };
  const auto consider = [&](const SpotShape& s, bool turned, Pt c) {
    const Box box = text_box(c, s);
    // The larger axis gap is at most the distance (a double below the exact hypotenuse
    // stays below the rounded one), so a spot it already rules out needs no hypotenuse.
    if (best) {
      const double gx = std::max(0.0, std::max(cy.x0 - box.x1, box.x0 - cy.x1));
      const double gy = std::max(0.0, std::max(cy.y0 - box.y1, box.y0 - cy.y1));
      if (!(std::strong_order(s.penalty + std::max(gx, gy) + s.step_cost, best->cost) < 0)) return;
    }
    const double D = courtyard_distance(cy, box);
    const double least = s.penalty + D + s.step_cost;
    if (best && !(std::strong_order(least, best->cost) < 0)) return;
    if (!newer.empty()) {
      const Box grown = box.grown(s.spacing);
      for (const ObstacleBox* ob : newer)
        if (conflicts_with(*ob, box, grown, turned, s.h, context.orientations[side])) return;
    }
    double cost = least;
    const Box near = box.grown(D + 1);
    // The courtyards near the spot, ascending and each once, as a query answers them.
    yard_ids.clear();
    yards.any_near(near, [&](const ObstacleBox& ob) {
      if (boxes_overlap(ob.box, near)) yard_ids.push_back(static_cast<std::size_t>(&ob - yards.boxes().data()));
      return false;
    });
    std::ranges::sort(yard_ids);
    yard_ids.erase(std::unique(yard_ids.begin(), yard_ids.end()), yard_ids.end());
    for (std::size_t i : yard_ids) {
      const ObstacleBox& ob = yards.boxes()[i];
      if (ob.owned && ob.part == job.part) continue;
      const double ox = std::max(0.0, std::min(ob.box.x1, box.x1) - std::max(ob.box.x0, box.x0));
      const double oy = std::max(0.0, std::min(ob.box.y1, box.y1) - std::max(ob.box.y0, box.y0));
      cost += ox * oy * 0.5;
      if (courtyard_distance(ob.box, box) + 1e-9 < D) cost += 3;
    }
    if (!best || std::strong_order(cost, best->cost) < 0) best = DesignatorSpot{c.x, c.y, s.r, s.h, cost};
  };
  for (const SpotRow& row : rows) {
    if (best && !(std::strong_order(row.least, best->cost) < 0)) continue;
    const SpotShape& s = shapes[static_cast<std::size_t>(row.height) * 2 + (row.turned ? 1 : 0)];
    if (row.pair == 2) {
      const Box box = text_box(cy.centre(), s);
      gather(s, box);
      consider(s, row.turned, cy.centre());
      continue;
    }
    // The spots of a row lie between its end spots, the farthest from the courtyard.
    Box region = Box::empty();
    for (std::uint8_t e = 0; e < 2; ++e)
      for (const bool neg : {false, true}) {
        const Box b = text_box(site_centre(cy, s, row.ring, static_cast<std::uint8_t>(row.pair * 2 + e), neg,
                                           row.steps - 1), s);
        region.include(Pt{b.x0, b.y0});
        region.include(Pt{b.x1, b.y1});
      }
    gather(s, region);
    const std::size_t words = mask_words(row.steps);
    const std::uint64_t* masks = bits.data() + row.bits;
    for (std::uint32_t i = 0; i < row.steps; ++i)
      for (const bool neg : {false, true}) {
        if (i == 0 && neg) break;
        for (std::uint8_t e = 0; e < 2; ++e)
          if (bit(masks + (e * 2 + (neg ? 1 : 0)) * words, i))
            consider(s, row.turned, site_centre(cy, s, row.ring, static_cast<std::uint8_t>(row.pair * 2 + e), neg, i));
      }
  }
  return best;
}

}  // namespace

// Every candidate of the generation order, tested and costed one by one as described:
// the plain form the ranked search must agree with.
std::vector<DesignatorSpot> find_designator_spots(const DesignatorContext& context, const DesignatorJob& job) {
  std::vector<DesignatorSpot> out;
  const Box& cy = job.courtyard;
  const std::uint8_t side = job.side;
  const std::vector<double> heights = designator_heights(job, context);
  std::vector<Pt> centres;
  for (std::size_t k = 0; k < heights.size(); ++k) {
    for (const bool turned : {false, true}) {
      const SpotShape s = spot_shape(context, job, heights, k, turned);
      centres.clear();
      for (std::uint8_t l = 0; l < 8; ++l) {
        for (std::uint32_t i = 0; 0.25 * static_cast<double>(i) <= s.ax; ++i)
          for (const bool neg : {false, true})
            for (std::uint8_t e = 0; e < 2; ++e) centres.push_back(site_centre(cy, s, l, e, neg, i));
        for (std::uint32_t i = 0; 0.25 * static_cast<double>(i) <= s.ay; ++i)
          for (const bool neg : {false, true})
            for (std::uint8_t e = 2; e < 4; ++e) centres.push_back(site_centre(cy, s, l, e, neg, i));
      }
      if (s.centre) centres.push_back(cy.centre());
      for (const Pt c : centres) {
        const Box box = text_box(c, s);
        if (context.room.blocked(box.grown(0.2))) continue;
        bool hit = false;
        for (std::size_t i : context.fixed[side].query(box)) hit = hit || boxes_overlap(context.fixed[side].boxes()[i].box, box);
        if (hit) continue;
        if (spacing_conflict(box, box.grown(s.spacing), s.r, s.h, side, context)) continue;
        const double D = courtyard_distance(cy, box);
        double cost = s.penalty + D + s.step_cost;
        const ObstacleGrid& yards = context.courtyards[side];
        const Box near = box.grown(D + 1);
        for (std::size_t i : yards.query(near)) {
          const ObstacleBox& ob = yards.boxes()[i];
          if (!boxes_overlap(ob.box, near)) continue;
          if (ob.owned && ob.part == job.part) continue;
          const double ox = std::max(0.0, std::min(ob.box.x1, box.x1) - std::max(ob.box.x0, box.x0));
          const double oy = std::max(0.0, std::min(ob.box.y1, box.y1) - std::max(ob.box.y0, box.y0));
          cost += ox * oy * 0.5;
          if (courtyard_distance(ob.box, box) + 1e-9 < D) cost += 3;
        }
        out.push_back({c.x, c.y, s.r, s.h, cost});
      }
    }
  }
  return out;
}

std::optional<DesignatorSpot> best_designator_spot(const DesignatorContext& context, const DesignatorJob& job) {
  RankedSpots one;
  one.first.push_back(0);
  rank_job(context, job, one);
  return best_of_rows(context, job, one.rows, one.bits, context.designators[job.side].boxes().size());
}

RankedSpots rank_designator_spots(const DesignatorContext& context) {
  RankedSpots out;
  out.first.reserve(context.jobs.size() + 1);
  out.counts.reserve(context.jobs.size());
  out.first.push_back(0);
  for (const DesignatorJob& job : context.jobs) rank_job(context, job, out);
  for (std::uint8_t s = 0; s < 2; ++s) out.designators[s] = context.designators[s].boxes().size();
  return out;
}

std::optional<DesignatorSpot> best_ranked_spot(const DesignatorContext& context, const RankedSpots& ranked,
                                               std::size_t j) {
  const DesignatorJob& job = context.jobs[j];
  const std::span<const SpotRow> rows(ranked.rows.data() + ranked.first[j], ranked.first[j + 1] - ranked.first[j]);
  return best_of_rows(context, job, rows, ranked.bits, ranked.designators[job.side]);
}

std::vector<std::pair<std::size_t, std::size_t>> rank_designator_jobs(const DesignatorContext& context) {
  const RankedSpots ranked = rank_designator_spots(context);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  out.reserve(ranked.counts.size());
  for (std::size_t j = 0; j < ranked.counts.size(); ++j) out.emplace_back(ranked.counts[j], j);
  return out;
}

// ---- the order of designators ----

DesignatorKey split_designator(std::string_view text) {
  DesignatorKey key;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < text.size() && !is_digit(text[i])) ++i;
  key.prefix = std::string(text.substr(0, i));
  std::size_t j = i;
  while (j < text.size() && is_digit(text[j])) ++j;
  if (j > i) {
    std::uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + j, n);
    if (ec == std::errc{} && ptr == text.data() + j) key.number = n;
  }
  key.suffix = std::string(text.substr(j));
  return key;
}

bool designator_less(std::string_view a, std::string_view b) {
  const DesignatorKey ka = split_designator(a);
  const DesignatorKey kb = split_designator(b);
  if (ka.prefix != kb.prefix) return ka.prefix < kb.prefix;
  if (ka.number != kb.number) {
    if (!ka.number) return false;
    if (!kb.number) return true;
    return *ka.number < *kb.number;
  }
  return ka.suffix < kb.suffix;
}

// ---- the driver ----

namespace {

struct Limits {
  double clearance = 0;
  double floor = 0.5;
};

Limits designator_limits(const kv_board::BuiltBoard& board) {
  Limits l;
  l.clearance = std::max(mm(board.minimum.silk_clearance), mm(board.recommended.silk_clearance));
  const double height = std::max(mm(board.minimum.silk_text_height), mm(board.recommended.silk_text_height));
  l.floor = std::clamp(height, 0.5, 1.0);
  return l;
}

struct PartMarks {
  std::vector<std::optional<PartMove>> moves;
  std::vector<bool> active;
  std::vector<bool> flipped;
};

std::uint8_t item_side(std::uint8_t side, const PartMarks& marks, std::size_t part) {
  return part < marks.flipped.size() && marks.flipped[part] ? static_cast<std::uint8_t>(side ^ 1u) : side;
}

void add_fixed_obstacles(const kv_board::BuiltBoard& board, const PartMarks& marks, double c,
                         DesignatorContext& context) {
  for (const kv_board::BoardPad& pad : board.pads) {
    if (pad.part >= marks.active.size() || !marks.active[pad.part]) continue;
    const Box box = moved_rect(pad.bounds(), marks.moves[pad.part]).grown(std::max(0.0, mm(pad.mask_margin)) + c + 0.1);
    for (std::uint8_t s : pad.mask) {
      if (s > 1) continue;
      context.fixed[item_side(s, marks, pad.part)].insert(box, true, pad.part);
    }
  }
  for (const kv_board::BoardHole& hole : board.holes) {
    std::optional<std::size_t> part;
    if (hole.owner.kind == kv_board::HoleOwner::Kind::Pad && hole.owner.index < board.pads.size()) {
      part = board.pads[hole.owner.index].part;
      if (*part >= marks.active.size() || !marks.active[*part]) continue;
    }
    const kv_geom::Coord half = hole.diameter / 2;
    const auto around = [half](kv_geom::Point p) {
      return kv_geom::Rect{p.x - half, p.y - half, p.x + half, p.y + half};
    };
    kv_geom::Rect r = around(hole.centre);
    if (hole.shape == kv_board::BoardHole::Shape::Slot)
      r = kv_geom::Rect::union_(r, kv_geom::Rect::union_(around(hole.start), around(hole.end)));
    const std::optional<PartMove> none;
    const Box box = moved_rect(r, part ? marks.moves[*part] : none).grown(c);
    for (std::uint8_t s = 0; s < 2; ++s) context.fixed[s].insert(box, part.has_value(), part.value_or(0));
  }
  for (const kv_board::BoardGraphic& g : board.drawings) {
    const std::optional<kv_geom::Rect> bounds = kv_board::graphic_bounds(g);
    if (!bounds) continue;
    if (g.text && *g.text < board.texts.size() && board.texts[*g.text].kind == kv_board::TextKind::Designator)
      continue;
    double grow = 0;
    if (g.layer.kind == 1)
      grow = 0.1;
    else if (g.layer.kind == 2)
      grow = c;
    else
      continue;
    const std::uint8_t side = g.layer.index == 0 ? 0 : 1;
    if (g.owner.kind == kv_board::ArtOwner::Kind::Part) {
      const std::size_t p = g.owner.index;
      if (p >= marks.active.size() || !marks.active[p]) continue;
      context.fixed[item_side(side, marks, p)].insert(moved_rect(*bounds, marks.moves[p]).grown(grow), true, p);
    } else {
      context.fixed[side].insert(rect_mm(*bounds).grown(grow), false, 0);
    }
  }
}

bool fixed_hit(const DesignatorContext& context, std::uint8_t side, const Box& box) {
  return context.fixed[side].any_near(box, [&](const ObstacleBox& o) { return boxes_overlap(o.box, box); });
}

bool in_scope(std::span<const std::string> scope, const std::string& name) {
  if (scope.empty()) return true;
  for (const std::string& s : scope) {
    if (s == name) return true;
    if (name.size() > s.size() && name.compare(0, s.size(), s) == 0 && name[s.size()] == '/') return true;
  }
  return false;
}

void build_room(const kv_board::BuiltBoard& board, const std::optional<Rings>& outline, DesignatorContext& context) {
  Rings rings;
  Box reference = Box::empty();
  if (outline) {
    rings = *outline;
    for (const auto& ring : rings)
      for (Pt p : ring) reference.include(p);
  } else {
    for (const kv_geom::Contour& c : board.area.rings()) {
      std::vector<Pt> ring;
      ring.reserve(c.points.size());
      for (kv_geom::Point p : c.points) ring.push_back(mm(p));
      rings.push_back(std::move(ring));
    }
    if (const auto b = board.area.bounds()) reference = rect_mm(*b);
  }
  if (!reference.valid()) reference = {0, 0, 0.000001, 0.000001};
  const double W = reference.width() + 2;
  const double V = reference.height() + 2;
  const double cell = raster_cell(W, V);
  const auto count = [cell](double extent) {
    const double n = std::ceil(extent / cell);
    return n >= 1 ? static_cast<std::size_t>(n) : std::size_t{1};
  };
  Raster raster = Raster::over({reference.x0 - 1, reference.y0 - 1}, cell, count(W), count(V), 1);
  raster.fill(rings, 0);
  raster.stroke(rings);
  context.room = RasterRuns::build(raster, true);
}

// The user's designator entry for a part name: none when the name is no part path or
// there is no entry.
const kv_model::DesignatorPlacement* user_entry(const kv_model::Layout& layout, const std::string& name) {
  auto path = kv_model::parse_part_path(name);
  if (!path) return nullptr;
  const auto it = layout.designators.find(*path);
  return it == layout.designators.end() ? nullptr : &it->second;
}

}  // namespace

std::string designator_message(std::size_t n, std::size_t shrunk, std::vector<std::string> hidden_names) {
  std::string m = "Placed " + std::to_string(n) + " designator" + (n == 1 ? "" : "s") + " on the silkscreen";
  if (shrunk > 0) m += ", " + std::to_string(shrunk) + " made smaller to fit";
  if (!hidden_names.empty()) {
    std::ranges::stable_sort(hidden_names, [](const std::string& a, const std::string& b) {
      return designator_less(a, b);
    });
    m += ", " + std::to_string(hidden_names.size()) + " hidden for want of room (";
    for (std::size_t i = 0; i < hidden_names.size(); ++i) {
      if (i > 0) m += ", ";
      m += hidden_names[i];
    }
    m += ")";
  }
  m += ".";
  return m;
}

DesignatorOutcome place_designators(const kv_board::BuiltBoard& board, const kv_model::Layout& layout,
                                    std::span<const std::string> scope, std::span<const PartPosition> positions,
                                    const std::optional<Rings>& outline) {
  const std::size_t n_parts = board.parts.size();
  PartMarks marks;
  marks.moves = part_moves(board.parts, positions);
  marks.active.resize(n_parts);
  marks.flipped.resize(n_parts);
  for (std::size_t i = 0; i < n_parts; ++i) {
    marks.active[i] = marks.moves[i].has_value() || board.parts[i].placed;
    marks.flipped[i] = marks.moves[i] && marks.moves[i]->bottom != board.parts[i].bottom;
  }
  const Limits limits = designator_limits(board);
  DesignatorContext context;
  context.height_floor = limits.floor;
  Box area = Box::empty();
  if (outline) {
    for (const auto& ring : *outline)
      for (Pt p : ring) area.include(p);
  } else if (const auto b = board.area.bounds()) {
    area = rect_mm(*b);
  }
  for (std::uint8_t s = 0; s < 2; ++s) {
    context.fixed[s].reserve(area.grown(2));
    context.courtyards[s].reserve(area.grown(2));
    context.designators[s].reserve(area.grown(2));
  }
  add_fixed_obstacles(board, marks, limits.clearance, context);

  for (std::size_t i = 0; i < n_parts; ++i) {
    if (!marks.active[i]) continue;
    const kv_board::BoardPart& part = board.parts[i];
    if (part.courtyard.size() < 3) continue;
    const std::uint8_t side = item_side(part.bottom ? 1 : 0, marks, i);
    const Box courtyard = moved_courtyard_box(part.courtyard, marks.moves[i]);
    context.courtyards[side].insert(courtyard, true, i);
    if (i >= board.designators.size() || !board.designators[i].present) continue;
    const kv_board::DesignatorLabel& label = board.designators[i];
    const Pt origin = marks.moves[i] ? marks.moves[i]->at : mm(part.position);
    const kv_model::DesignatorPlacement* entry = user_entry(layout, part.id);
    const bool free = !entry || (!entry->offset && !entry->hidden);
    const bool due = marks.moves[i].has_value() || (free && in_scope(scope, part.id));
    const Box current = rect_mm(label.text.bounds);
    const double current_height = mm(label.text.height);
    if (!due) {
      if (label.hidden) continue;
      if (!fixed_hit(context, side, current)) {
        context.designators[side].insert(current, true, i);
        context.orientations[side][i] = {!vertical_text(label.text.rotation), current_height};
        context.largest_height = std::max(context.largest_height, current_height);
        continue;
      }
    }
    DesignatorJob job;
    job.path = part.id;
    job.text = part.designator;
    job.part = i;
    job.origin = origin;
    job.courtyard = courtyard;
    const double h = std::max(current_height, 0.001);
    // A size the user gave stays the designator's size: it is not raised to 1 mm, and
    // the record writes it again.
    job.sized = entry && entry->size.has_value();
    job.height = job.sized ? h : std::max(1.0, h);
    const double k = job.height / h;
    const bool vertical = vertical_text(label.text.rotation);
    job.length = k * (vertical ? current.height() : current.width());
    job.thickness = k * (vertical ? current.width() : current.height());
    const Pt anchor = mm(label.text.at);
    const Pt centre = current.centre();
    job.centre_offset = {k * (centre.x - anchor.x), k * (centre.y - anchor.y)};
    job.rotation = label.text.rotation;
    job.side = side;
    context.largest_height = std::max(context.largest_height, job.height);
    context.jobs.push_back(std::move(job));
  }

  build_room(board, outline, context);

  const RankedSpots ranked = rank_designator_spots(context);
  std::vector<std::pair<std::size_t, std::size_t>> order;
  order.reserve(ranked.counts.size());
  for (std::size_t j = 0; j < ranked.counts.size(); ++j) order.emplace_back(ranked.counts[j], j);
  std::ranges::stable_sort(order, [](const auto& a, const auto& b) { return a.first < b.first; });

  std::map<kv_model::PartPath, kv_model::DesignatorPlacement> records;
  DesignatorOutcome out;
  std::vector<std::string> hidden_names;
  for (const auto& [count, j] : order) {
    const DesignatorJob& job = context.jobs[j];
    // Placing designators only takes spots away, so a job that had none when ranked has
    // none now.
    std::optional<DesignatorSpot> best;
    if (count > 0) best = best_ranked_spot(context, ranked, j);
    auto path = kv_model::parse_part_path(job.path);
    if (!path) continue;
    kv_model::DesignatorPlacement record;
    if (best) {
      const double s = best->height / job.height;
      const double w = (best->rotation == 0 ? job.length : job.thickness) * s;
      const double t = (best->rotation == 0 ? job.thickness : job.length) * s;
      const Box box{best->x - w / 2, best->y - t / 2, best->x + w / 2, best->y + t / 2};
      context.designators[job.side].insert(box, true, job.part);
      context.orientations[job.side][job.part] = {best->rotation == 0, best->height};
      const double written = std::round(best->height * 1000) / 1000;
      if (best->height < job.height - 1e-9) out.shrunk.emplace_back(job.path, written);
      double a = job.side == 0 ? best->rotation - job.rotation : job.rotation - best->rotation;
      a = std::fmod(a, 360.0);
      if (a < 0) a += 360.0;
      if (a >= 360.0) a = 0;
      double ca = 0, sa = 0;
      if (a == 0) {
        ca = 1;
      } else if (a == 90) {
        sa = 1;
      } else if (a == 180) {
        ca = -1;
      } else if (a == 270) {
        sa = -1;
      } else {
        ca = std::cos(a * std::numbers::pi / 180.0);
        sa = std::sin(a * std::numbers::pi / 180.0);
      }
      const Pt o = job.centre_offset;
      const Pt anchor{best->x - s * (ca * o.x - sa * o.y), best->y - s * (sa * o.x + ca * o.y)};
      record.offset = kv_model::XyPair{kv_model::expr_number(round_mm(anchor.x - job.origin.x)),
                                       kv_model::expr_number(round_mm(anchor.y - job.origin.y))};
      record.rotate = kv_model::expr_number(best->rotation);
      if (job.sized || std::abs(best->height - 1.0) > 1e-9) record.size = kv_model::expr_number(written);
    } else {
      out.hidden.push_back(job.path);
      hidden_names.push_back(job.text.empty() ? "`" + job.path + "`" : job.text);
      record.hidden = true;
    }
    records.insert_or_assign(std::move(*path), std::move(record));
  }

  out.count = records.size();
  out.message = designator_message(records.size(), out.shrunk.size(), std::move(hidden_names));
  kv_model::Changes changes;
  changes.layout.emplace().designators = std::move(records);
  if (auto written = kv_model::write_changes(changes))
    out.changes = std::move(*written);
  else
    out.changes = kv_json::Value(kv_json::Object{});
  return out;
}

std::vector<std::string> placed_part_names(std::span<const PlacementRow> rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const PlacementRow& r : rows) out.push_back(r.name);
  return out;
}

}  // namespace kv_place
