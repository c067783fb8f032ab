// The 3D view of meshes made from the input: indices that may point past the
// vertices, NaN or huge coordinates, colour and normal lists of the wrong
// length, groups that run past the triangles, any camera and a size of 64 to
// 128 px. Each gives a picture or one sentence, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kv-render/view3d.hpp"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  float coordinate() {
    const std::uint8_t b = byte();
    if (b == 255) return std::numeric_limits<float>::quiet_NaN();
    if (b == 254) return 1e30f;
    return (static_cast<float>(b) - 128.0f) / 4.0f;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  kv_render::Mesh3d mesh;
  kv_render::View3dRequest request;
  request.width = 64 + in.byte() % 65;
  request.height = 64 + in.byte() % 65;
  const std::uint8_t cam = in.byte();
  request.direction.kind = static_cast<kv_render::ViewDirection::Kind>(cam % 8);
  request.direction.azimuth = (static_cast<double>(in.byte()) - 128) * 3;
  request.direction.elevation = (static_cast<double>(in.byte()) - 128);
  const std::size_t vertices = in.byte() % 40;
  for (std::size_t i = 0; i < 3 * vertices; ++i) mesh.positions.push_back(in.coordinate());
  const std::size_t indices = in.byte() % 64;
  for (std::size_t i = 0; i < indices; ++i) mesh.indices.push_back(in.byte() % (vertices + 2));
  const std::uint8_t colours = in.byte();
  mesh.colors.kind = static_cast<kv_render::MeshColors::Kind>(colours % 3);
  mesh.colors.uniform = {in.byte(), in.byte(), in.byte()};
  const std::size_t colour_count = colours % 3 == 1 ? vertices : indices / 3;
  for (std::size_t i = 0; i < colour_count + (colours & 8 ? 1 : 0); ++i)
    mesh.colors.list.push_back({in.byte(), in.byte(), in.byte()});
  if (colours & 16) {
    mesh.normals.emplace();
    for (std::size_t i = 0; i < 3 * vertices + (colours & 32 ? 3 : 0); ++i) mesh.normals->push_back(in.coordinate());
  }
  const char* const names[] = {"board", "U1", "u1", "R2", "none"};
  for (int g = in.byte() % 4; g > 0; --g) {
    const std::uint32_t first = in.byte() % 24, end = in.byte() % 24;
    mesh.groups.push_back({names[g % 5], g % 2 ? "U1" : "", first, end});
  }
  const std::uint8_t ask = in.byte();
  if (ask & 1) request.parts.emplace_back(names[(ask >> 1) % 5]);
  if (ask & 16) request.focus = names[(ask >> 5) % 5];
  const auto picture = kv_render::render_view3d(mesh, request);
  if (!picture && picture.error().empty()) std::abort();
  if (picture && (picture->png.size() < 8 || picture->width != request.width)) std::abort();
  return 0;
}
