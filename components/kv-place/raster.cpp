#include "kv-place/raster.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

namespace kv_place {

namespace {

// A grid index from a double that may be far outside the grid, infinite or NaN: clamped
// into [lo, hi] before the conversion so that no cast overflows.
std::int64_t clamp_index(double v, double lo, double hi) {
  if (std::isnan(v)) return static_cast<std::int64_t>(lo);
  return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

}  // namespace

Raster Raster::over(Pt origin, double cell, std::size_t nx, std::size_t ny, std::uint8_t value) {
  Raster r;
  r.origin_x = origin.x;
  r.origin_y = origin.y;
  r.cell = cell;
  r.nx = nx;
  r.ny = ny;
  r.cells.assign(nx * ny, value);
  return r;
}

double raster_cell(double width, double height) {
  const double c = std::sqrt(width * height / 4'000'000.0);
  return c > 0.05 ? c : 0.05;
}

void Raster::fill(const Rings& rings, std::uint8_t value) {
  if (nx == 0 || ny == 0) return;
  std::vector<double> xs;
  const double last_col = static_cast<double>(nx - 1);
  for (std::size_t r = 0; r < ny; ++r) {
    const double y = origin_y + (static_cast<double>(r) + 0.5) * cell;
    xs.clear();
    for (const auto& ring : rings) {
      const std::size_t n = ring.size();
      for (std::size_t j = 0; j < n; ++j) {
        const Pt a = ring[j];
        const Pt b = ring[(j + 1) % n];
        // Half-open in y: a vertex on the scan line counts once, a level edge never.
        if ((y < a.y) != (y < b.y)) xs.push_back(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
      }
    }
    std::ranges::sort(xs, [](double a, double b) { return std::strong_order(a, b) < 0; });
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      const double first = std::ceil((xs[k] - origin_x) / cell - 0.5);
      const double last = std::floor((xs[k + 1] - origin_x) / cell - 0.5);
      if (!(last >= 0) || !(first <= last_col) || !(first <= last)) continue;
      const auto c0 = clamp_index(first, 0, last_col);
      const auto c1 = clamp_index(last, 0, last_col);
      std::fill(cells.begin() + static_cast<std::ptrdiff_t>(r * nx) + c0,
                cells.begin() + static_cast<std::ptrdiff_t>(r * nx) + c1 + 1, value);
    }
  }
}

namespace {

// Grid traversal of one segment in cell units (Amanatides and Woo): every cell the
// segment passes through, in order, a tie stepping in y.
void stroke_segment(Raster& g, Pt a, Pt b) {
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
    return;
  double u0 = (a.x - g.origin_x) / g.cell, v0 = (a.y - g.origin_y) / g.cell;
  double u1 = (b.x - g.origin_x) / g.cell, v1 = (b.y - g.origin_y) / g.cell;
  // Ends so far away that their cell numbers overflow: no cell of the grid can be told.
  if (!std::isfinite(u0) || !std::isfinite(v0) || !std::isfinite(u1) || !std::isfinite(v1)) return;
  // Cells outside the grid are skipped, so a segment is first cut to the grid grown by two
  // cells: the cells it crosses inside are the same, and a keep-out edge kilometres away
  // cannot make the walk long.
  const double lo_u = -2, hi_u = static_cast<double>(g.nx) + 2;
  const double lo_v = -2, hi_v = static_cast<double>(g.ny) + 2;
  double t0 = 0, t1 = 1;
  const double du = u1 - u0, dv = v1 - v0;
  const auto clip = [&](double p, double q) {  // p t <= q
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  if (!clip(-du, u0 - lo_u) || !clip(du, hi_u - u0) || !clip(-dv, v0 - lo_v) ||
      !clip(dv, hi_v - v0))
    return;
  if (t0 > 0 || t1 < 1) {
    const double su = u0, sv = v0;
    u0 = su + t0 * du, v0 = sv + t0 * dv;
    u1 = su + t1 * du, v1 = sv + t1 * dv;
  }
  auto cx = static_cast<std::int64_t>(std::floor(u0));
  auto cy = static_cast<std::int64_t>(std::floor(v0));
  const auto ex = static_cast<std::int64_t>(std::floor(u1));
  const auto ey = static_cast<std::int64_t>(std::floor(v1));
  const double inf = std::numeric_limits<double>::infinity();
  const int sx = u1 > u0 ? 1 : (u1 < u0 ? -1 : 0);
  const int sy = v1 > v0 ? 1 : (v1 < v0 ? -1 : 0);
  const double au = std::abs(u1 - u0), av = std::abs(v1 - v0);
  double tx =
      sx == 0 ? inf
              : ((sx > 0 ? static_cast<double>(cx + 1) : static_cast<double>(cx)) - u0) / (u1 - u0);
  double ty =
      sy == 0 ? inf
              : ((sy > 0 ? static_cast<double>(cy + 1) : static_cast<double>(cy)) - v0) / (v1 - v0);
  const double dtx = au == 0 ? inf : 1 / au;
  const double dty = av == 0 ? inf : 1 / av;
  const std::int64_t limit = std::abs(ex - cx) + std::abs(ey - cy) + 2;
  for (std::int64_t step = 0; step < limit; ++step) {
    if (cx >= 0 && cy >= 0 && cx < static_cast<std::int64_t>(g.nx) &&
        cy < static_cast<std::int64_t>(g.ny))
      g.cells[static_cast<std::size_t>(cy) * g.nx + static_cast<std::size_t>(cx)] = 1;
    if (cx == ex && cy == ey) break;
    if (tx < ty) {
      cx += sx;
      tx += dtx;
    } else {
      cy += sy;
      ty += dty;
    }
  }
}

}  // namespace

void Raster::stroke(const Rings& rings) {
  if (nx == 0 || ny == 0) return;
  for (const auto& ring : rings) {
    const std::size_t n = ring.size();
    for (std::size_t j = 0; j < n; ++j) stroke_segment(*this, ring[j], ring[(j + 1) % n]);
  }
}

RasterSum RasterSum::build(const Raster& raster, bool outside_blocked) {
  RasterSum s;
  s.origin_x = raster.origin_x;
  s.origin_y = raster.origin_y;
  s.cell = raster.cell;
  s.nx = raster.nx;
  s.ny = raster.ny;
  s.outside_blocked = outside_blocked;
  const std::size_t w = raster.nx + 1;
  s.sums.assign(w * (raster.ny + 1), 0);
  for (std::size_t r = 0; r < raster.ny; ++r) {
    std::uint32_t row = 0;
    for (std::size_t c = 0; c < raster.nx; ++c) {
      row += raster.cells[r * raster.nx + c];
      s.sums[(r + 1) * w + c + 1] = s.sums[r * w + c + 1] + row;
    }
  }
  return s;
}

std::uint32_t RasterSum::count(std::size_t c0, std::size_t r0, std::size_t c1,
                               std::size_t r1) const {
  const std::size_t w = nx + 1;
  return sums[r1 * w + c1] - sums[r0 * w + c1] - sums[r1 * w + c0] + sums[r0 * w + c0];
}

namespace {

RasterSum::Span cell_span(double origin_x, double origin_y, double cell, std::size_t nx, std::size_t ny,
                          bool outside_blocked, const Box& box) {
  using Span = RasterSum::Span;
  const auto decided = [](bool blocked) { return Span{true, blocked}; };
  const double c0 = std::floor((box.x0 - origin_x) / cell + 1e-7);
  const double r0 = std::floor((box.y0 - origin_y) / cell + 1e-7);
  const double c1 = std::ceil((box.x1 - origin_x) / cell - 1e-7);
  const double r1 = std::ceil((box.y1 - origin_y) / cell - 1e-7);
  const double fx = static_cast<double>(nx), fy = static_cast<double>(ny);
  // A box that does not read as numbers is never free.
  if (std::isnan(c0) || std::isnan(r0) || std::isnan(c1) || std::isnan(r1)) return decided(true);
  if ((c0 < 0 || r0 < 0 || c1 > fx || r1 > fy) && outside_blocked) return decided(true);
  // A box wholly beside the grid covers none of its cells; clamping it onto the border
  // cells would answer for cells it never meets.
  if ((c0 < 0 && c1 <= 0) || (r0 < 0 && r1 <= 0) || c0 >= fx || r0 >= fy) return decided(outside_blocked);
  const auto a0 = static_cast<std::size_t>(std::clamp(c0, 0.0, fx));
  const auto b0 = static_cast<std::size_t>(std::clamp(r0, 0.0, fy));
  const auto a1 = static_cast<std::size_t>(std::clamp(c1, 0.0, fx));
  const auto b1 = static_cast<std::size_t>(std::clamp(r1, 0.0, fy));
  const std::size_t ce = std::min(std::max(a1, a0 + 1), nx);
  const std::size_t re = std::min(std::max(b1, b0 + 1), ny);
  if (a0 >= ce || b0 >= re) return decided(outside_blocked);
  return Span{false, false, a0, b0, ce, re};
}

}  // namespace

RasterSum::Span RasterSum::span(const Box& box) const {
  return cell_span(origin_x, origin_y, cell, nx, ny, outside_blocked, box);
}

bool RasterSum::blocked(const Box& box) const { return span_blocked(span(box)); }

RasterRuns RasterRuns::build(const Raster& raster, bool outside_blocked) {
  RasterRuns s;
  s.origin_x = raster.origin_x;
  s.origin_y = raster.origin_y;
  s.cell = raster.cell;
  s.nx = raster.nx;
  s.ny = raster.ny;
  s.outside_blocked = outside_blocked;
  s.row_band.resize(raster.ny);
  for (std::size_t r = 0; r < raster.ny; ++r) {
    const std::uint8_t* row = raster.cells.data() + r * raster.nx;
    const std::size_t first = s.runs.size();
    for (std::size_t c = 0; c < raster.nx;) {
      if (row[c] != 0) {
        ++c;
        continue;
      }
      const std::size_t start = c;
      while (c < raster.nx && row[c] == 0) ++c;
      s.runs.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(c));
    }
    const std::size_t last = s.runs.size();
    if (!s.bands.empty()) {
      Band& previous = s.bands.back();
      if (previous.last - previous.first == last - first &&
          std::equal(s.runs.begin() + static_cast<std::ptrdiff_t>(first), s.runs.end(),
                     s.runs.begin() + static_cast<std::ptrdiff_t>(previous.first))) {
        s.runs.resize(first);
        previous.r1 = r + 1;
        s.row_band[r] = static_cast<std::uint32_t>(s.bands.size() - 1);
        continue;
      }
    }
    s.bands.push_back({r, r + 1, first, last});
    s.row_band[r] = static_cast<std::uint32_t>(s.bands.size() - 1);
  }
  return s;
}

RasterRuns::Span RasterRuns::span(const Box& box) const {
  return cell_span(origin_x, origin_y, cell, nx, ny, outside_blocked, box);
}

bool RasterRuns::span_blocked(const Span& s) const {
  if (s.decided) return s.blocked;
  // Free when, in every band the rows meet, one free run holds all the columns.
  for (std::size_t b = row_band[s.r0]; b < bands.size() && bands[b].r0 < s.r1; ++b) {
    const Band& band = bands[b];
    const auto begin = runs.begin() + static_cast<std::ptrdiff_t>(band.first);
    const auto end = runs.begin() + static_cast<std::ptrdiff_t>(band.last);
    // The last run starting at or before c0.
    auto it = std::upper_bound(begin, end, s.c0, [](std::size_t c, const auto& run) { return c < run.first; });
    if (it == begin) return true;
    --it;
    if (it->second < s.c1) return true;
  }
  return false;
}

bool RasterRuns::blocked(const Box& box) const { return span_blocked(span(box)); }

}  // namespace kv_place
