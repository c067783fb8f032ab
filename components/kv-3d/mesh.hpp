// Turning solids and polygon sets into triangles, and the two compact mesh forms.
//
//   TriangleMesh mesh;
//   auto done = extrude_polygons(region, Frame{}, -0.8, 0.8, true, true, true, mesh);
//   BoardLayerMesh shaded = shade_mesh(mesh, MaterialKey::core());
//   PlainMesh welded = weld_mesh(mesh, identity_rotation(), {0, 0, 0});
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kv-3d/records.hpp"
#include "kv-geom/polygon.hpp"

namespace kv_3d {

struct Frame {
  Vec3 origin{0, 0, 0};
  Vec3 x_axis{1, 0, 0};
  Vec3 y_axis{0, 1, 0};
  Vec3 normal{0, 0, 1};
};

// An edge of nanometre points, smaller point first, to the centre (mm) of its arc.
using ArcEdgeMap = std::map<std::pair<kv_geom::Point, kv_geom::Point>, Vec2>;

constexpr Matrix3 identity_rotation() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

// Appends four corners with one normal; gives their indices, adds no triangle.
std::array<std::uint32_t, 4> append_quad(TriangleMesh& mesh, const std::array<Vec3, 4>& corners,
                                         const Vec3& normal);

// Triangulates once; top cap, bottom cap (reversed) and walls along the boundary edges.
std::expected<void, std::string> extrude_polygons(const kv_geom::PolygonSet& set,
                                                  const Frame& frame, double lower,
                                                  double upper, bool top, bool bottom,
                                                  bool walls, TriangleMesh& mesh,
                                                  const ArcEdgeMap* arcs = nullptr);

// A loop as points in millimetres with, per point, the centre of the arc its edge is on.
struct FlatPoint {
  Vec2 at{};
  std::optional<Vec2> arc_centre;
};
std::vector<FlatPoint> flatten_loop(const ProfileLoop& loop);
// The signed area of a loop's flattened points (positive counter-clockwise).
double loop_signed_area(const ProfileLoop& loop);

// One solid as triangles in its part's frame.
std::expected<TriangleMesh, std::string> mesh_solid(const BodySolid& solid);

// Equal vertices (position and normal as f32 bits, -0 as +0) merged; triangles with two
// equal indices dropped.
BoardLayerMesh shade_mesh(const TriangleMesh& mesh, const MaterialKey& material);
// Positions placed by the rotation and translation, rounded to f32 and merged.
PlainMesh weld_mesh(const TriangleMesh& mesh, const Matrix3& rotation, const Vec3& translation);

// The one placement map of a part's frame into the board's.
Vec3 place_point(const Matrix3& r, const Vec3& t, const Vec3& p);
std::vector<Vec3> place_points(const std::vector<Vec3>& points, const Matrix3& r, const Vec3& t);
std::vector<Vec3> place_normals(const std::vector<Vec3>& normals, const Matrix3& r);

}  // namespace kv_3d
