// The import against an independent renderer: each fixture without text, clipping or
// masks is rasterised by rsvg-convert at 8 pixels per unit; the covered pixels (alpha of
// 128 or more) must match the area of the rings' non-zero union within one pixel along
// the perimeter plus 0.5 %, and pixels well away from every edge must agree with
// point-in-ring tests, which catches a mirrored or shifted import.
#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kv-board/svg.hpp"
#include "kv-geom/boolean.hpp"

namespace kv_board {
namespace {

constexpr double ZOOM = 8;
constexpr double MM_PER_PX = 25.4 / 96;

struct Image {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> alpha;
};

std::optional<Image> read_png(const std::filesystem::path& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return std::nullopt;
  Image out{img.width, img.height, {}};
  out.alpha.resize(std::size_t{img.width} * img.height);
  for (std::size_t i = 0; i < out.alpha.size(); ++i) out.alpha[i] = rgba[4 * i + 3];
  return out;
}

double segment_distance(double px, double py, std::pair<double, double> a,
                        std::pair<double, double> b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - a.first) * dx + (py - a.second) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - a.first - t * dx, py - a.second - t * dy);
}

TEST(SvgOracle, MatchesRsvgRaster) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "rsvg-convert is not installed";
  const auto dir = std::filesystem::path(KV_TEST_DATA_DIR) / "svg";
  const auto tmp = std::filesystem::temp_directory_path() /
                   ("kv_svg_oracle_" + std::to_string(::getpid()) + ".png");
  for (const char* name :
       {"logo_editor.svg", "illustrator.svg", "evenodd_icon.svg", "outline_mm.svg"}) {
    SCOPED_TRACE(name);
    const auto file = dir / name;
    const std::string cmd = "rsvg-convert -z 8 -o '" + tmp.string() + "' '" + file.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto image = read_png(tmp);
    std::filesystem::remove(tmp);
    ASSERT_TRUE(image.has_value());
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const auto art = import_svg_artwork(ss.str(), {});
    ASSERT_TRUE(art.has_value()) << art.error();
    // The non-zero union, in output pixels, y down.
    const double k = ZOOM / MM_PER_PX;
    DrawingRings px_rings;
    for (const auto& ring : art->rings) {
      auto& out = px_rings.emplace_back();
      for (const auto& [x, y] : ring) out.emplace_back(x * k, -y * k);
    }
    const double grid = 1000;
    const auto nm = svg_points_to_nm(px_rings, 0, 0, grid);
    std::vector<kv_geom::RingRef> subject(nm.begin(), nm.end());
    auto united =
        kv_geom::boolean_op(subject, {}, kv_geom::OverlayRule::Subject, kv_geom::FillRule::NonZero);
    ASSERT_TRUE(united.has_value());
    const auto rings = artwork_rings(*united, grid, {0, 0});
    double area = united->area() / (grid * grid), perimeter = 0;
    for (const auto& r : rings)
      for (std::size_t i = 0; i < r.size(); ++i)
        perimeter += std::hypot(r[(i + 1) % r.size()].first - r[i].first,
                                r[(i + 1) % r.size()].second - r[i].second);
    std::size_t covered = 0;
    for (auto a : image->alpha) covered += a >= 128;
    EXPECT_NEAR(static_cast<double>(covered), area, perimeter + 0.005 * area);
    // Point tests on a sparse lattice of pixel centres.
    std::size_t checked = 0;
    for (unsigned y = 0; y < image->height; y += 3)
      for (unsigned x = 0; x < image->width; x += 3) {
        const double cx = x + 0.5, cy = y + 0.5;
        double nearest = 1e300;
        int winding = 0;
        for (const auto& r : rings)
          for (std::size_t i = 0; i < r.size(); ++i) {
            const auto a = r[i], b = r[(i + 1) % r.size()];
            nearest = std::min(nearest, segment_distance(cx, cy, a, b));
            if ((a.second <= cy) != (b.second <= cy)) {
              const double t = (cy - a.second) / (b.second - a.second);
              if (a.first + t * (b.first - a.first) > cx) winding += a.second < b.second ? 1 : -1;
            }
          }
        if (nearest <= 2) continue;
        ++checked;
        const bool inside = winding != 0;
        const bool painted = image->alpha[std::size_t{y} * image->width + x] >= 128;
        ASSERT_EQ(inside, painted) << "pixel " << x << "," << y;
      }
    EXPECT_GT(checked, 100u);
  }
}

}  // namespace
}  // namespace kv_board
