#include "kv-3d/stl.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "kv-3d/model.hpp"
#include "kv-3d/zip_image.hpp"

namespace kv_3d {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_f32(std::string& out, float f) {
  std::uint32_t v = 0;
  std::memcpy(&v, &f, 4);
  put_u32(out, v);
}

}  // namespace

std::string stl_header(std::string_view name) {
  std::string h = "Korvane kv-3d, mm: ";
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 128) h.push_back(c);
  h.resize(80, ' ');
  return h;
}

std::string stl_bytes(std::string_view name, const std::vector<const PlainMesh*>& meshes) {
  std::size_t n = 0;
  for (const auto* m : meshes) n += m->triangles.size();
  std::string out;
  out.reserve(84 + 50 * n);
  out += stl_header(name);
  put_u32(out, static_cast<std::uint32_t>(n));
  for (const auto* m : meshes)
    for (const auto& t : m->triangles) {
      const auto& a = m->positions[t[0]];
      const auto& b = m->positions[t[1]];
      const auto& c = m->positions[t[2]];
      const double ux = double(b[0]) - a[0], uy = double(b[1]) - a[1], uz = double(b[2]) - a[2];
      const double vx = double(c[0]) - a[0], vy = double(c[1]) - a[1], vz = double(c[2]) - a[2];
      double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
      const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
      if (l > 0 && std::isfinite(l)) {
        nx /= l;
        ny /= l;
        nz /= l;
      } else {
        nx = ny = nz = 0;
      }
      put_f32(out, static_cast<float>(nx));
      put_f32(out, static_cast<float>(ny));
      put_f32(out, static_cast<float>(nz));
      for (const auto* p : {&a, &b, &c})
        for (const float v : *p) put_f32(out, v);
      out.push_back(0);
      out.push_back(0);
    }
  return out;
}

std::expected<std::string, std::string> board_and_parts_stl(const BoardModel& model) {
  auto board = board_mesh(model);
  if (!board) return std::unexpected(board.error());
  std::vector<MeshPiece> pieces;
  for (const auto& part : model.parts) {
    auto more = part_meshes(part, model);
    if (!more) return std::unexpected(more.error());
    for (auto& p : *more) pieces.push_back(std::move(p));
  }
  std::vector<const PlainMesh*> meshes{&*board};
  for (const auto& p : pieces) meshes.push_back(&p.mesh);
  return stl_bytes("board and parts", meshes);
}

std::string part_file_label(const PartModel& part) {
  return safe_label(part.designator.empty() ? part.path : part.designator + " " + part.path);
}

std::expected<std::string, std::string> board_and_parts_stl_zip(const BoardModel& model) {
  ZipImage zip;
  auto board = board_mesh(model);
  if (!board) return std::unexpected(board.error());
  if (auto added = zip.add("board.stl", stl_bytes("board", {&*board})); !added)
    return std::unexpected(added.error());
  std::set<std::string> used;
  for (const auto& part : model.parts) {
    auto pieces = part_meshes(part, model);
    if (!pieces) return std::unexpected(pieces.error());
    std::vector<const PlainMesh*> meshes;
    for (const auto& p : *pieces) meshes.push_back(&p.mesh);
    const std::string base = part_file_label(part);
    std::string label = base;
    for (int n = 2; used.contains(label); ++n) label = base + " " + std::to_string(n);
    used.insert(label);
    const std::string name =
        part.designator.empty() ? part.path : part.designator + " (" + part.path + ")";
    if (auto added = zip.add("parts/" + label + ".stl", stl_bytes(name, meshes)); !added)
      return std::unexpected(added.error());
  }
  return zip.finish();
}

std::string safe_label(std::string_view label) {
  std::string out(label);
  for (auto& c : out) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '-' || c == '.' || c == '_';
    if (!ok) c = '-';
  }
  return out;
}

}  // namespace kv_3d
