// The 3D view: a triangle mesh of the board and its parts drawn
// orthographically from a named direction or an azimuth and elevation, by a
// rasteriser of its own at twice the resolution each way, flat-shaded from the
// upper left with lines at silhouettes, depth steps and creases, magenta bands
// inside outlined parts, axis arrows, and for the axis views a grid and rulers.
//
//   auto picture = kv_render::render_view3d(mesh, {.direction = {ViewDirection::Kind::Top}});
//   if (!picture) return picture.error();  // one sentence
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-render/frame.hpp"
#include "kv-render/tool/args.hpp"

namespace kv_render {

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb8, Rgb8) = default;
};

struct MeshColors {
  enum class Kind : std::uint8_t { Uniform, PerVertex, PerTriangle };
  Kind kind = Kind::Uniform;
  Rgb8 uniform;
  std::vector<Rgb8> list;  // PerVertex or PerTriangle
};

// One part: triangles first_triangle <= t < end_triangle.
struct MeshGroup {
  std::string name;   // the part's path
  std::string label;  // its designator, or empty
  std::uint32_t first_triangle = 0, end_triangle = 0;
};

// Board millimetres: +X right, +Y toward the upper edge seen from the top, +Z
// out of the top side.
struct Mesh3d {
  std::vector<float> positions;  // x, y, z a vertex
  std::vector<std::uint32_t> indices;  // three a triangle
  std::optional<std::vector<float>> normals;  // x, y, z a vertex; zero allowed
  MeshColors colors;
  std::vector<MeshGroup> groups;
};

struct View3dRequest {
  ViewDirection direction;
  std::vector<std::string> parts;  // outlined in magenta
  std::optional<std::string> focus;  // a part to zoom to (outlined too)
  std::uint32_t width = 800, height = 600;
};

struct Vec3 {
  double x = 0, y = 0, z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

struct Camera3d {
  Vec3 right, up, toward;  // toward points from the scene to the viewer
  bool axis_aligned = false;
  std::string label, phrase;
};

struct Box3 {
  std::array<double, 3> min{}, max{};
  friend bool operator==(const Box3&, const Box3&) = default;
};

std::expected<RenderResult, std::string> render_view3d(const Mesh3d& mesh, const View3dRequest& request);

std::expected<Camera3d, std::string> camera_for(const ViewDirection& direction);
std::expected<std::vector<std::size_t>, std::string> find_mesh_parts(const Mesh3d& mesh, std::string_view name);
// The box of every triangle's vertices in the ranges, or with none of all positions.
std::optional<Box3> mesh_bounds(const Mesh3d& mesh,
                                std::optional<std::span<const std::pair<std::uint32_t, std::uint32_t>>> ranges);
std::string group_phrase(const Mesh3d& mesh, std::size_t group);
std::string size_phrase(const Box3& box);
// Empty when sound, else the reason of the malformed-mesh sentence.
std::string mesh_fault(const Mesh3d& mesh);

// The sample grid's raster and resolve steps, exposed for their checks.
struct ProjectedVertex {
  double x = 0, y = 0, depth = 0;
};
struct SampleGrid {
  std::size_t w2 = 0, h2 = 0;
  std::vector<double> depth;           // -inf where nothing
  std::vector<std::uint32_t> triangle;  // 0xFFFFFFFF where nothing
};
inline constexpr std::uint32_t kNoTriangle = 0xFFFFFFFFu;

// Rows first_row .. first_row + depth.size() / w2 − 1 of the grid.
void rasterise_band(std::span<const ProjectedVertex> vertices, std::span<const std::uint32_t> indices, std::size_t w2,
                    std::size_t first_row, std::span<double> depth, std::span<std::uint32_t> triangles);
// The whole grid through the band pass on the pool.
SampleGrid rasterise(std::span<const ProjectedVertex> vertices, std::span<const std::uint32_t> indices, std::size_t w2,
                     std::size_t h2);

struct TriangleShade {
  std::array<float, 3> colour{};       // 0..255, not rounded
  std::array<float, 3> view_normal{};  // along right, up, toward (never negative)
};
std::vector<TriangleShade> shade_triangles(const Mesh3d& mesh, const Camera3d& camera);
// A picture pixel from the colour already under it and the summed colours of its n
// (1..4) counted samples: each channel moves n/4 of the way to their mean.
std::array<std::uint8_t, 3> blend_samples(const double (&under)[3], const double (&sum)[3], int n);

// Where a 3D axis view's grid and rulers put the two board axes it shows.
struct GridMapping {
  char horizontal = 'x', vertical = 'y';
  int horizontal_sign = 1, vertical_sign = 1;
  ViewTransform view;
};
GridMapping grid_mapping(const Camera3d& camera, const PictureLayout& layout, double cx, double cy, double s);

}  // namespace kv_render
