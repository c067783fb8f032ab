// Whether a box lies on the usable board, in four look-ups: outlines are drawn into a
// byte grid (0 free, non-zero blocked) and a summed-area table over the grid counts the
// blocked cells under any box.
//
//   Raster r = Raster::over(origin, cell, nx, ny, 1);   // all blocked
//   r.fill(outline_rings, 0);                            // the interior cleared
//   r.stroke(outline_rings);                             // the edges blocked again
//   RasterSum sum = RasterSum::build(r, true);
//   bool off = sum.blocked(box);
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kv-place/geom.hpp"

namespace kv_place {

// Polygons as point lists, each closed implicitly.
using Rings = std::vector<std::vector<Pt>>;

// Cell (c, r) covers [origin + c * cell, origin + (c + 1) * cell) on x, likewise on y;
// rows are stored bottom first.
struct Raster {
  std::vector<std::uint8_t> cells;
  double origin_x = 0;
  double origin_y = 0;
  double cell = 1;
  std::size_t nx = 0;
  std::size_t ny = 0;
  bool operator==(const Raster&) const = default;

  static Raster over(Pt origin, double cell, std::size_t nx, std::size_t ny, std::uint8_t value);
  std::uint8_t at(std::size_t c, std::size_t r) const { return cells[r * nx + c]; }
  // Every cell whose centre lies inside the rings (even-odd over all of them together)
  // gets the value; a centre on a crossing counts as inside.
  void fill(const Rings& rings, std::uint8_t value);
  // Every cell an edge of the rings passes through gets 1; cells outside the grid are
  // skipped.
  void stroke(const Rings& rings);
};

// The cell of a grid over a w x h box: 0.05 mm, or larger so that the grid stays near
// four million cells.
double raster_cell(double width, double height);

struct RasterSum {
  std::vector<std::uint32_t> sums;  // (nx + 1) x (ny + 1), rows of nx + 1
  double origin_x = 0;
  double origin_y = 0;
  double cell = 1;
  std::size_t nx = 0;
  std::size_t ny = 0;
  bool outside_blocked = true;
  bool operator==(const RasterSum&) const = default;

  static RasterSum build(const Raster& raster, bool outside_blocked);
  // True when a blocked cell lies under the box, or when the box reaches outside the grid
  // and outside counts as blocked. A box edge within 1e-7 cell of a cell boundary does not
  // take in the neighbouring cell; a box thinner than a cell still covers one.
  bool blocked(const Box& box) const;
  // The blocked cells in columns c0..c1-1 and rows r0..r1-1.
  std::uint32_t count(std::size_t c0, std::size_t r0, std::size_t c1, std::size_t r1) const;

  // The cells `blocked` counts for a box, or its answer when it needs no cell: a box
  // whose span lies within that of a box found free is free too.
  struct Span {
    bool decided = false;
    bool blocked = false;  // when decided
    std::size_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    bool within(const Span& o) const { return c0 >= o.c0 && r0 >= o.r0 && c1 <= o.c1 && r1 <= o.r1; }
  };
  Span span(const Box& box) const;
  bool span_blocked(const Span& s) const { return s.decided ? s.blocked : count(s.c0, s.r0, s.c1, s.r1) != 0; }
};

// The same answers as `RasterSum` from the free runs of each row, rows with equal runs
// kept once as a band: a few kilobytes for an outline, where the summed table takes four
// bytes a cell, so that building it and asking it stay in the cache.
struct RasterRuns {
  struct Band {
    std::size_t r0 = 0, r1 = 0;      // rows r0..r1-1
    std::size_t first = 0, last = 0;  // its runs: runs[first..last-1]
    bool operator==(const Band&) const = default;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // free columns [c0, c1), ascending per band
  std::vector<Band> bands;
  std::vector<std::uint32_t> row_band;
  double origin_x = 0;
  double origin_y = 0;
  double cell = 1;
  std::size_t nx = 0;
  std::size_t ny = 0;
  bool outside_blocked = true;
  bool operator==(const RasterRuns&) const = default;

  static RasterRuns build(const Raster& raster, bool outside_blocked);
  bool blocked(const Box& box) const;
  using Span = RasterSum::Span;
  Span span(const Box& box) const;
  bool span_blocked(const Span& s) const;
};

}  // namespace kv_place
