#include "kv-render/parallel.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <tbb/global_control.h>

namespace kv_render {
namespace {

TEST(Parallel, BandSizes) {
  struct Row {
    std::size_t plot_height, rows, bands;
  } rows[] = {{8, 1, 16}, {9, 2, 9}, {50, 7, 15}, {1, 1, 2}, {600, 75, 16}};
  for (const auto& r : rows) {
    const std::size_t h2 = 2 * r.plot_height;
    EXPECT_EQ(band_rows(h2), r.rows) << r.plot_height;
    std::vector<double> depth(3 * h2, 0);
    std::vector<std::uint32_t> tri(3 * h2, 0);
    std::size_t bands = 0, covered = 0;
    run_raster_pass(depth, tri, 3, h2, [&](std::size_t b, std::size_t first, std::span<double> d, std::span<std::uint32_t> t) {
      // Each band's slices start at its first row; they write only their own entries.
      EXPECT_EQ(d.data(), depth.data() + first * 3);
      EXPECT_EQ(t.size(), d.size());
      for (auto& v : d) v = static_cast<double>(b);
      for (auto& v : t) v = static_cast<std::uint32_t>(first);
    });
    for (std::size_t i = 0; i < depth.size(); ++i) {
      const std::size_t row = i / 3, band = row / r.rows;
      EXPECT_EQ(depth[i], static_cast<double>(band));
      EXPECT_EQ(tri[i], band * r.rows);
      bands = std::max(bands, band + 1);
      ++covered;
    }
    EXPECT_EQ(bands, r.bands) << r.plot_height;
    EXPECT_EQ(covered, depth.size());
  }
  EXPECT_EQ(band_rows(0), 1u);
}

TEST(Parallel, RowPassTouchesOnlyItsRows) {
  std::vector<std::uint32_t> pixels(5 * 10, 7);
  run_row_pass(pixels, 5, 10, 8, 5, [](std::size_t y, std::span<std::uint32_t> row) {
    EXPECT_EQ(row.size(), 5u);
    for (auto& b : row) b = static_cast<std::uint32_t>(y);
  });
  for (std::size_t y = 0; y < 10; ++y)
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(pixels[y * 5 + i], y >= 8 ? y : 7) << y;
  run_row_pass(pixels, 5, 10, 10, 5, [](std::size_t, std::span<std::uint32_t>) { FAIL(); });
}

}  // namespace
}  // namespace kv_render
