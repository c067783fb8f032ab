#include "kv-place/raster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "kv-geom/spatial.hpp"
#include "kv-place/model.hpp"
#include "kv-place/tests/hand_place.hpp"

namespace kv_place {
namespace {

// The placement model's grid over a box: two cells beyond it on every side.
Raster board_grid(const Box& box, const Rings& rings) {
  const double cell = raster_cell(box.width(), box.height());
  const auto n = [&](double len) { return static_cast<std::size_t>(std::ceil(len / cell)) + 4; };
  Raster r = Raster::over({box.x0 - 2 * cell, box.y0 - 2 * cell}, cell, n(box.width()),
                          n(box.height()), 1);
  r.fill(rings, 0);
  r.stroke(rings);
  return r;
}

TEST(Raster, CellSize) {
  EXPECT_DOUBLE_EQ(raster_cell(100, 100), 0.05);
  EXPECT_DOUBLE_EQ(raster_cell(300, 300), 0.15);
  EXPECT_DOUBLE_EQ(raster_cell(1000, 1000), 0.5);
}

TEST(Raster, BoardEdgesAndCutouts) {
  const Rings rings = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}}};
  const RasterSum s = RasterSum::build(board_grid({0, 0, 10, 10}, rings), true);
  struct Case {
    Box box;
    bool blocked;
  };
  const Case cases[] = {
      {{0.05, 0.05, 1, 1}, false},  // side on a cell boundary next to the edge cells
      {{0.0, 0.05, 1, 1}, true},    // over the stroked edge
      {{1, 1, 3.9, 3.9}, false},
      {{1, 1, 4.1, 4.1}, true},      // into the cut-out
      {{4.5, 4.5, 5.5, 5.5}, true},  // inside the cut-out
      {{-0.5, 1, 1, 2}, true},       // off the board
      {{1, 1, 1, 2}, false},         // zero width still tests a column
      {{3.9, 5, 3.9, 5.5}, false},
      {{4.0, 5, 4.0, 5.5}, true},  // zero width on the cut-out's edge column
      {{-0.2, 1, 1, 2}, true},     // beyond the grid
      {{6.5, 1, 9.95, 9.95}, false},
      {{6.5, 1, 9.951, 9.95}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.blocked(c.box), c.blocked)
        << c.box.x0 << "," << c.box.y0 << " " << c.box.x1 << "," << c.box.y1;
  // Outside counts as free when the flag says so.
  Raster free = Raster::over({0, 0}, 1, 4, 4, 0);
  const RasterSum open = RasterSum::build(free, false);
  EXPECT_FALSE(open.blocked({-3, -3, 1, 1}));
  EXPECT_TRUE(RasterSum::build(free, true).blocked({-0.01, 0, 1, 1}));
}

TEST(Raster, ScanLinesAndLevelEdges) {
  // A triangle whose apex lies exactly on a scan line, and a level edge on another.
  Raster r = Raster::over({0, 0}, 1, 6, 6, 0);
  r.fill({{{0.5, 0.5}, {5.5, 0.5}, {3, 3.5}}}, 1);
  // Row 0's centre (y = 0.5) lies on the level edge, which never crosses a scan line:
  // the slanted edges count there at their lower ends. The apex on row 3's centre counts
  // for neither edge, so the row stays empty.
  std::string rows;
  for (std::size_t y = 0; y < 6; ++y) {
    for (std::size_t x = 0; x < 6; ++x) rows += r.at(x, y) ? '#' : '.';
    rows += '|';
  }
  EXPECT_EQ(rows, "######|.####.|..##..|......|......|......|");
}

// Whether the segment ab meets the cell square, open (strict) or closed.
bool segment_meets_cell(Pt a, Pt b, const Box& c, bool strict) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - c.x0, c.x1 - a.x, a.y - c.y0, c.y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (strict ? q[i] <= 0 : q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
  }
  return strict ? t0 < t1 : t0 <= t1;
}

TEST(Raster, AgreesWithExactPointLocation) {
  // An irregular board with a slanted cut-out: away from the edges a cell is free exactly
  // when its centre lies inside the area, and every cell an edge runs through is blocked.
  const std::vector<Pt> outer = {
      {0.013, 0.021}, {7.31, 0.4}, {8.05, 6.77}, {3.3, 8.9}, {-0.4, 5.5}};
  const std::vector<Pt> hole = {{2.1, 2.2}, {3.05, 4.71}, {4.6, 2.9}};
  const Rings rings = {outer, hole};
  const Box box{-0.4, 0.021, 8.05, 8.9};
  const Raster r = board_grid(box, rings);
  kv_geom::Polygon poly;
  for (Pt p : outer)
    poly.outer.points.push_back({std::llround(p.x * 1e6), std::llround(p.y * 1e6)});
  kv_geom::Contour h;
  for (Pt p : hole) h.points.push_back({std::llround(p.x * 1e6), std::llround(p.y * 1e6)});
  std::ranges::reverse(h.points);
  poly.holes.push_back(h);
  auto index = kv_geom::PolygonIndex::build(kv_geom::PolygonSet::from_polygon(poly));
  ASSERT_TRUE(index.has_value());
  std::size_t free_cells = 0, crossed_cells = 0;
  for (std::size_t y = 0; y < r.ny; ++y)
    for (std::size_t x = 0; x < r.nx; ++x) {
      const Box cell{r.origin_x + x * r.cell, r.origin_y + y * r.cell,
                     r.origin_x + (x + 1) * r.cell, r.origin_y + (y + 1) * r.cell};
      bool touched = false, crossed = false;
      for (const auto& ring : rings)
        for (std::size_t j = 0; j < ring.size(); ++j) {
          const Pt a = ring[j], b = ring[(j + 1) % ring.size()];
          touched = touched || segment_meets_cell(a, b, cell, false);
          crossed = crossed || segment_meets_cell(a, b, cell, true);
        }
      if (crossed) {
        ++crossed_cells;
        EXPECT_EQ(r.at(x, y), 1) << "crossed cell " << x << "," << y;
      } else if (!touched) {
        const Pt c = cell.centre();
        const auto where = index->locate({std::llround(c.x * 1e6), std::llround(c.y * 1e6)});
        const bool inside = where == kv_geom::PointLocation::Inside;
        free_cells += inside;
        EXPECT_EQ(r.at(x, y) == 0, inside) << "cell " << x << "," << y;
      }
    }
  EXPECT_GT(free_cells, 10000u);
  EXPECT_GT(crossed_cells, 500u);
}

TEST(Raster, ModelBoardRasterAgreesWithTheBoardArea) {
  // The built board's own area: an irregular outline with a cut-out, through the model.
  testing::HandPlace h(10, 10);
  h.board.area.polygons[0].outer.points = {{13'000, 21'000},
                                           {17'310'000, 400'000},
                                           {18'050'000, 16'770'000},
                                           {3'300'000, 18'900'000},
                                           {-400'000, 5'500'000}};
  h.cutout({6.1, 6.2, 9.05, 8.71});
  auto m = build_place_model(h.board, h.circuit, {}, {}, {}, std::nullopt, PlaceMode::Fresh);
  ASSERT_TRUE(m) << m.error();
  const RasterSum& s = m->board_raster;
  auto index = kv_geom::PolygonIndex::build(h.board.area);
  ASSERT_TRUE(index.has_value());
  Rings rings;
  for (const auto& c : h.board.area.rings()) {
    rings.emplace_back();
    for (auto p : c.points) rings.back().push_back({p.x / 1e6, p.y / 1e6});
  }
  std::size_t free_cells = 0;
  for (std::size_t y = 0; y < s.ny; ++y)
    for (std::size_t x = 0; x < s.nx; ++x) {
      const Box cell{s.origin_x + x * s.cell, s.origin_y + y * s.cell,
                     s.origin_x + (x + 1) * s.cell, s.origin_y + (y + 1) * s.cell};
      bool touched = false, crossed = false;
      for (const auto& ring : rings)
        for (std::size_t j = 0; j < ring.size(); ++j) {
          const Pt a = ring[j], b = ring[(j + 1) % ring.size()];
          touched = touched || segment_meets_cell(a, b, cell, false);
          crossed = crossed || segment_meets_cell(a, b, cell, true);
        }
      const bool blocked = s.count(x, y, x + 1, y + 1) != 0;
      if (crossed) {
        EXPECT_TRUE(blocked) << "crossed cell " << x << "," << y;
      } else if (!touched) {
        const Pt c = cell.centre();
        const bool inside = index->locate({std::llround(c.x * 1e6), std::llround(c.y * 1e6)}) ==
                            kv_geom::PointLocation::Inside;
        free_cells += inside;
        EXPECT_EQ(!blocked, inside) << "cell " << x << "," << y;
      }
    }
  EXPECT_GT(free_cells, 50000u);
}

TEST(Raster, SumsAgreeWithACellScan) {
  std::mt19937_64 rng(7);
  Raster r = Raster::over({-1.3, 2.7}, 0.25, 37, 29, 0);
  std::bernoulli_distribution bit(0.04);
  for (auto& c : r.cells) c = bit(rng);
  for (bool outside : {true, false}) {
    const RasterSum s = RasterSum::build(r, outside);
    std::uniform_real_distribution<double> x(-2.5, 9.0), y(1.5, 11.0), len(0.01, 4.0);
    for (int i = 0; i < 4000; ++i) {
      const double x0 = x(rng), y0 = y(rng);
      const Box b{x0, y0, x0 + len(rng), y0 + len(rng)};
      const double gx1 = r.origin_x + r.nx * r.cell, gy1 = r.origin_y + r.ny * r.cell;
      const bool beyond = b.x0 < r.origin_x || b.y0 < r.origin_y || b.x1 > gx1 || b.y1 > gy1;
      bool want = outside && beyond;
      bool any_cell = false;
      for (std::size_t cy = 0; cy < r.ny && !want; ++cy)
        for (std::size_t cx = 0; cx < r.nx; ++cx) {
          const double c0 = r.origin_x + cx * r.cell, d0 = r.origin_y + cy * r.cell;
          if (c0 < b.x1 && c0 + r.cell > b.x0 && d0 < b.y1 && d0 + r.cell > b.y0) {
            any_cell = true;
            if (r.at(cx, cy)) {
              want = true;
              break;
            }
          }
        }
      if (!want && !any_cell) want = outside;  // wholly off the grid
      ASSERT_EQ(s.blocked(b), want) << i << ": " << b.x0 << "," << b.y0 << " " << b.x1 << ","
                                    << b.y1 << (outside ? " outside blocked" : "");
    }
  }
}

TEST(Raster, RunsAnswerAsTheSums) {
  // Outlines with cut-outs and a scatter of blocked cells (rows of equal runs and rows
  // that differ), boxes on, across and beyond the grid, thinner than a cell and NaN.
  std::mt19937_64 rng(11);
  const Rings rings{{{0, 0}, {9, 0}, {9, 6}, {4.5, 8.3}, {0, 6}}, {{2, 2}, {3.1, 2}, {3.1, 3.3}, {2, 3.3}}};
  Raster outline = Raster::over({-1, -1}, 0.25, 44, 40, 1);
  outline.fill(rings, 0);
  outline.stroke(rings);
  Raster scattered = Raster::over({-1.3, 2.7}, 0.25, 37, 29, 0);
  std::bernoulli_distribution bit(0.04);
  for (auto& c : scattered.cells) c = bit(rng);
  std::size_t compared = 0, free = 0;
  for (const Raster* r : {&outline, &scattered})
    for (bool outside : {true, false}) {
      const RasterSum sums = RasterSum::build(*r, outside);
      const RasterRuns runs = RasterRuns::build(*r, outside);
      EXPECT_LT(runs.bands.size(), r->ny + 1);
      std::uniform_real_distribution<double> at(-3, 12), len(0.0, 4.0);
      for (int i = 0; i < 20000; ++i) {
        const double x0 = at(rng), y0 = at(rng);
        const Box b{x0, y0, x0 + len(rng), y0 + len(rng) * (i % 7 == 0 ? 0.01 : 1)};
        ASSERT_EQ(runs.blocked(b), sums.blocked(b)) << i << ": " << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1;
        free += !sums.blocked(b);
        ++compared;
      }
      const double nan = std::numeric_limits<double>::quiet_NaN();
      EXPECT_EQ(runs.blocked({nan, 0, 1, 1}), sums.blocked({nan, 0, 1, 1}));
    }
  EXPECT_GT(free, compared / 20);
}

TEST(Raster, FarAwayEdgesAreCheap) {
  Raster r = Raster::over({0, 0}, 0.05, 100, 100, 0);
  r.stroke({{{-1e9, 1}, {1e9, 1.01}, {1e9, 1e9}}});
  std::size_t marked = 0;
  for (auto c : r.cells) marked += c;
  EXPECT_GE(marked, 100u);
  EXPECT_LE(marked, 102u);
}

}  // namespace
}  // namespace kv_place

namespace kv_place {
namespace {

// An edge whose ends lie so far out that their cell numbers overflow is left out rather
// than walked with undefined cell indices.
TEST(RasterStroke, EndsBeyondAnyCellNumberAreLeftOut) {
  Raster r = Raster::over({0, 0}, 1e-10, 8, 8, 0);
  r.stroke({{{1e300, 4.5e-10}, {0.5e-10, 4.5e-10}, {7.5e-10, 4.5e-10}}});
  // Both edges to the far corner are left out; the short one along row 4 is drawn.
  for (std::size_t c = 0; c < 8; ++c) EXPECT_EQ(r.at(c, 4), 1) << c;
  EXPECT_EQ(r.at(3, 0), 0);
}

}  // namespace
}  // namespace kv_place
