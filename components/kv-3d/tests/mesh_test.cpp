#include <gtest/gtest.h>

#include <cmath>

#include "kv-3d/bodies.hpp"
#include "kv-3d/mesh.hpp"
#include "kv-3d/profile.hpp"
#include "kv-3d/tests/mesh_check.hpp"
#include "kv-geom/shapes.hpp"

namespace kv_3d {
namespace {

using testing::is_closed;
using testing::signed_volume;
using testing::welded;

BodySolid exact(BoxStack b) { return {std::move(b), SolidKind::Exact, MaterialKey::core()}; }
BodySolid exact(Extrusion e) { return {std::move(e), SolidKind::Exact, MaterialKey::core()}; }

TEST(Meshes, BoxesAndExtrusionsAreClosedWithTheirVolume) {
  Extrusion square_with_hole;
  square_with_hole.loops = one_ccw_loop(rounded_rect_segments({1, 2}, {4, 3}, 0));
  auto hole = rounded_rect_segments({1, 2}, {1, 1}, 0);
  std::reverse(hole.begin(), hole.end());
  square_with_hole.loops.push_back({hole});
  square_with_hole.bottom = -0.5;
  square_with_hole.top = 1.5;
  Extrusion rounded;
  rounded.loops = one_ccw_loop(rounded_rect_segments({0, 0}, {4, 2}, 0.5));
  rounded.top = 1;
  Extrusion tilted;  // a cylinder lying along x
  tilted.loops = {circle_loop({0, 1}, 1)};
  tilted.x_axis = {0, 1, 0};
  tilted.y_axis = {0, 0, 1};
  tilted.normal = {1, 0, 0};
  tilted.bottom = -2;
  tilted.top = 3;
  const struct {
    const char* name;
    BodySolid solid;
    double volume;  // NaN: only closed and positive
  } cases[] = {
      {"box", exact(box_at({1, -1}, {0.5, 0.25}, 0.1, 1.1)), 1.0 * 0.5 * 1.0},
      {"frustum", exact(BoxStack{{{1, 1, 0}, {0.5, 0.5, 2}}}), 2.0 * (4 + 1 + 2) / 3},
      {"square with hole", exact(square_with_hole), (12.0 - 1.0) * 2.0},
      {"rounded rectangle", exact(rounded), NAN},
      {"cylinder along x", exact(tilted), NAN},
  };
  for (const auto& c : cases) {
    auto mesh = mesh_solid(c.solid);
    ASSERT_TRUE(mesh) << c.name;
    EXPECT_TRUE(is_closed(welded(*mesh))) << c.name;
    const double v = signed_volume(*mesh);
    if (std::isnan(c.volume))
      EXPECT_GT(v, 0) << c.name;
    else
      EXPECT_NEAR(v, c.volume, 1e-9 * c.volume) << c.name;
  }
}

TEST(Meshes, LoftClosingToALineSkipsItsTopCapAndUpperTriangles) {
  auto mesh = mesh_solid(exact(BoxStack{{{1, 1, 0}, {0, 1, 1}}}));
  ASSERT_TRUE(mesh);
  // Bottom cap 2, sides: two sides keep both triangles, the two x-facing ones... each side
  // whose upper edge has zero length keeps only its lower triangle.
  EXPECT_EQ(mesh->triangles.size(), 2u + 2 + 1 + 2 + 1);
  EXPECT_TRUE(is_closed(welded(*mesh)));
  EXPECT_NEAR(signed_volume(*mesh), 1.0 * 2 * 2 / 2, 1e-12);
}

TEST(Meshes, CylinderWallsShadeRadiallyAndSquareWallsStayFlat) {
  Extrusion cyl;
  cyl.loops = {circle_loop({0, 0}, 2)};
  cyl.top = 1;
  auto mesh = mesh_solid(exact(cyl));
  ASSERT_TRUE(mesh);
  for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
    const auto& p = mesh->positions[i];
    const auto& n = mesh->normals[i];
    if (n[2] != 0) continue;  // caps
    EXPECT_NEAR(n[0], p[0] / 2, 1e-6);
    EXPECT_NEAR(n[1], p[1] / 2, 1e-6);
  }
  // Without an arc map a square's corners are not smoothed.
  TriangleMesh square;
  auto set = kv_geom::PolygonSet::rect(kv_geom::CenteredRect{{0, 0}, 2000000, 2000000});
  ASSERT_TRUE(set);
  ASSERT_TRUE(extrude_polygons(*set, Frame{}, 0, 1, false, false, true, square));
  for (const auto& n : square.normals) EXPECT_NEAR(std::abs(n[0]) + std::abs(n[1]), 1.0, 1e-12);
}

TEST(Meshes, WeldDropsDegenerateTrianglesAndMergesNegativeZero) {
  TriangleMesh m;
  m.positions = {{0, 0, 0}, {-0.0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.normals.assign(4, {0, 0, 1});
  m.triangles = {{0, 1, 2}, {1, 2, 3}};
  const auto w = welded(m);
  EXPECT_EQ(w.positions.size(), 3u);
  ASSERT_EQ(w.triangles.size(), 1u);
  EXPECT_EQ(w.triangles[0], (std::array<std::uint32_t, 3>{0, 1, 2}));
}

TEST(Meshes, BottomPlacementIsARotationAndKeepsFacesOutward) {
  auto mesh = mesh_solid(exact(box_at({0.5, 0}, {0.5, 0.5}, 0, 1)));
  ASSERT_TRUE(mesh);
  const Matrix3 bottom{-1, 0, 0, 0, 1, 0, 0, 0, -1};
  TriangleMesh placed = *mesh;
  placed.positions = place_points(mesh->positions, bottom, {3, 4, -0.8});
  EXPECT_NEAR(signed_volume(placed), 1.0, 1e-12);
  const auto n = place_normals({{0, 0, 2}, {0, 0, 0}}, bottom);
  EXPECT_EQ(n[0], (Vec3{0, 0, -1}));
  EXPECT_EQ(n[1], (Vec3{0, 0, 0}));
}

TEST(Meshes, AppendQuadGivesConsecutiveIndices) {
  TriangleMesh m;
  EXPECT_EQ(append_quad(m, {}, {0, 0, 1}), (std::array<std::uint32_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ(append_quad(m, {}, {0, 0, 1}), (std::array<std::uint32_t, 4>{4, 5, 6, 7}));
  EXPECT_TRUE(m.triangles.empty());
  TriangleMesh other = m;
  other.triangles = {{0, 1, 2}};
  m.append(other);
  EXPECT_EQ(m.triangles.back(), (std::array<std::uint32_t, 3>{8, 9, 10}));
}

}  // namespace
}  // namespace kv_3d
