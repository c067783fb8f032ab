// A uniform grid of square cells over a box, the kernel's one bucket structure for "what
// lies near here" questions (the overlay's contact scan, snapping, fracturing and the ear
// clipper). Queries give a superset of cells; callers decide exactly.
//
//   CellGrid grid(box, items);                 // about one cell per item
//   grid.cells_near(a, b, 0.0, [&](std::size_t cell) { ... });
//   PointGrid points(std::move(pts));          // distinct points bucketed
//   points.inside(a, b, [&](Point p) { ... }); // points strictly inside a segment
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kv-geom/polygon.hpp"

namespace kv_geom {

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

  std::size_t side() const { return n_; }
  std::size_t count() const { return n_ * n_; }
  std::size_t cell(Point p) const { return row(double(p.y)) * n_ + col(double(p.x)); }
  // The column of x and the row of y, clamped to the grid.
  std::size_t col(double x) const { return index((x - x0_) * inv_); }
  std::size_t row(double y) const { return index((y - y0_) * inv_); }
  // The least x of column c (rounded; callers widen by a nanometre).
  double column_left(std::size_t c) const {
    return inv_ > 0 ? x0_ + double(c) / inv_ : -std::numeric_limits<double>::infinity();
  }

  // Calls f(cell) for every cell that the box meets.
  template <class F>
  void cells_in(const Rect& box, F&& f) const {
    const std::size_t c0 = col(double(box.min_x)), c1 = col(double(box.max_x));
    const std::size_t r0 = row(double(box.min_y)), r1 = row(double(box.max_y));
    for (std::size_t r = r0; r <= r1; ++r) {
      for (std::size_t c = c0; c <= c1; ++c) f(r * n_ + c);
    }
  }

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
  std::size_t index(double v) const {
    return static_cast<std::size_t>(std::clamp(std::floor(v), 0.0, double(n_ - 1)));
  }

  double x0_ = 0, y0_ = 0, inv_ = 0;
  std::size_t n_ = 1;
};

// Calls f(i, j), i < j, for pairs of the n segments (segment(i) gives the i-th) that pass
// a common cell of a grid over them, until f returns false; a pair may come more than once.
// Pairs that meet always come.
template <class Get, class F>
void for_each_close_pair(std::size_t n, Get&& segment, F&& f) {
  if (n < 2) return;
  Rect box = Rect::from_corners(segment(0).a, segment(0).b);
  for (std::size_t i = 0; i < n; ++i) box = box.include(segment(i).a).include(segment(i).b);
  const CellGrid grid(box, n);
  // Segment numbers by cell, counted first and then placed.
  std::vector<std::uint32_t> start(grid.count() + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Segment s = segment(i);
    grid.cells_near(s.a, s.b, 0.0, [&](std::size_t k) { ++start[k + 1]; });
  }
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<std::uint32_t> in_cell(start.back());
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const Segment s = segment(i);
    grid.cells_near(s.a, s.b, 0.0,
                    [&](std::size_t k) { in_cell[fill[k]++] = static_cast<std::uint32_t>(i); });
  }
  for (std::size_t cell = 0; cell + 1 < start.size(); ++cell) {
    for (std::size_t i = start[cell]; i < start[cell + 1]; ++i) {
      for (std::size_t j = i + 1; j < start[cell + 1]; ++j) {
        if (!f(std::size_t{in_cell[i]}, std::size_t{in_cell[j]})) return;
      }
    }
  }
}

// Distinct points bucketed in a CellGrid.
class PointGrid {
 public:
  explicit PointGrid(std::vector<Point> points) : pts_(std::move(points)), grid_(Rect{}, 0) {
    std::sort(pts_.begin(), pts_.end());
    pts_.erase(std::unique(pts_.begin(), pts_.end()), pts_.end());
    grid_ = CellGrid(points_bounds(pts_).value_or(Rect{}), pts_.size());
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

}  // namespace kv_geom
