// Thumbnails: the three ways and how each gives way, colour type 6 with
// transparent corners read back by pngcheck and Pillow, the board's scale, the
// placeholder's bytes; and the mesh placement routines.
#include <gtest/gtest.h>

#include "../../kv-schematic/tests/model_fixture.hpp"
#include "kv-board/board.hpp"
#include "kv-render/mesh.hpp"
#include "kv-render/png.hpp"
#include "kv-render/thumbnail.hpp"
#include "kv-schematic/lib.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

using kv_geom::Coord;
using kv_geom::Point;
constexpr Coord THUMBNAIL_MM = 1'000'000;

kv_board::BuiltBoard board_of(double w, double h) {
  kv_board::BuiltBoard b;
  const std::vector<Point> corners{{0, 0}, {Coord(w * THUMBNAIL_MM), 0}, {Coord(w * THUMBNAIL_MM), Coord(h * THUMBNAIL_MM)}, {0, Coord(h * THUMBNAIL_MM)}};
  auto path = kv_geom::Path::from_points(corners);
  path->close();
  b.outline.paths = {*path};
  b.outline.polygons = kv_geom::PolygonSet::from_contour(kv_geom::Contour{corners});
  b.area = b.outline.polygons;
  b.copper_layers = {kv_board::F_CU, kv_board::B_CU};
  return b;
}

std::uint8_t alpha_at(const test::Decoded& d, std::uint32_t x, std::uint32_t y) {
  return d.pixels[(std::size_t(y) * d.width + x) * 4 + 3];
}

void expect_thumbnail_form(const test::Decoded& d, const std::string& what) {
  EXPECT_EQ(d.width, 320u) << what;
  EXPECT_EQ(d.height, 240u) << what;
  EXPECT_EQ(d.colour_type, 6) << what;
  for (auto [x, y] : {std::pair{0u, 0u}, {319u, 0u}, {0u, 239u}, {319u, 239u}})
    EXPECT_EQ(alpha_at(d, x, y), 0) << what << " corner " << x << "," << y;
}

TEST(Thumbnail, BoardFromTheTopFitsItsBox) {
  const auto board = board_of(100, 50);
  const auto png = render_thumbnail(&board, std::nullopt);
  ASSERT_TRUE(png) << png.error();
  const auto d = test::checked_decode(*png, "thumb-board");
  expect_thumbnail_form(d, "board");
  // 2.92 px/mm: the body spans 292 x 146 px about the centre (14 .. 306, 47 .. 193).
  // Opaque just inside each edge, only the soft shadow just outside it.
  for (auto [x, y] : {std::pair{160u, 120u}, {16u, 120u}, {304u, 120u}, {160u, 49u}, {160u, 191u}})
    EXPECT_EQ(alpha_at(d, x, y), 255) << x << "," << y;
  for (auto [x, y] : {std::pair{12u, 120u}, {308u, 120u}, {160u, 45u}, {160u, 195u}})
    EXPECT_LT(alpha_at(d, x, y), 160) << x << "," << y;
  for (auto [x, y] : {std::pair{2u, 120u}, {318u, 120u}, {160u, 30u}})
    EXPECT_LT(alpha_at(d, x, y), 16) << x << "," << y;
  // The shadow lies below the board more than above it.
  EXPECT_GT(alpha_at(d, 160, 198), alpha_at(d, 160, 42));
}

TEST(Thumbnail, SchematicThenPlaceholder) {
  const auto files = kv_schematic::testing::fixture_json_files({"boards"});
  ASSERT_FALSE(files.empty());
  const auto b = kv_schematic::testing::build_text(kv_schematic::testing::read_text(files.front()));
  const auto doc = kv_schematic::generate_schematic(b.circuit, kv_schematic::testing::builtin(), b.design.schematic,
                                                    {b.design.title, std::nullopt, false});
  const std::string svg = kv_schematic::render_schematic_svg(doc, kv_schematic::SvgStyle::make_default());
  const auto schematic = render_thumbnail(nullptr, svg);
  ASSERT_TRUE(schematic);
  const auto d = test::checked_decode(*schematic, "thumb-schematic");
  expect_thumbnail_form(d, "schematic");
  EXPECT_EQ(alpha_at(d, 160, 120), 255);

  const auto placeholder = render_thumbnail(nullptr, std::nullopt);
  ASSERT_TRUE(placeholder);
  expect_thumbnail_form(test::checked_decode(*placeholder, "thumb-placeholder"), "placeholder");
  EXPECT_EQ(*render_thumbnail(nullptr, std::nullopt), *placeholder);
  EXPECT_NE(*schematic, *placeholder);
  // Each way gives way silently: an unreadable SVG, a board without an outline.
  const kv_board::BuiltBoard no_outline;
  EXPECT_EQ(*render_thumbnail(nullptr, std::string_view("<svg")), *placeholder);
  EXPECT_EQ(*render_thumbnail(&no_outline, std::nullopt), *placeholder);
  EXPECT_EQ(*render_thumbnail(&no_outline, svg), *schematic);
}

TEST(MeshPlacement, IdentityPassesValuesAndAMatrixMaps) {
  const std::vector<float> xyz{1.5f, -2.25f, 3e-7f, 1e30f, -0.0f, 7.1f};
  std::vector<float> out{9};
  place_positions(xyz, {}, out);
  ASSERT_EQ(out.size(), 7u);
  for (std::size_t i = 0; i < xyz.size(); ++i) EXPECT_EQ(out[1 + i], xyz[i]) << i;
  // A quarter turn about z and a move: positions move, normals only turn.
  const Placement turn{{0, -1, 0, 1, 0, 0, 0, 0, 1}, {10, 20, 0.5}};
  std::vector<float> p, n;
  place_positions(std::vector<float>{1, 2, 3}, turn, p);
  place_normals(std::vector<float>{1, 2, 3}, turn, n);
  EXPECT_EQ(p, (std::vector<float>{8, 21, 3.5}));
  EXPECT_EQ(n, (std::vector<float>{-2, 1, 3}));
}

}  // namespace
}  // namespace kv_render
