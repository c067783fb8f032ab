// Part bodies from contexts the input makes: any body family and part kind, sizes, offset,
// standoff and leads from 0 to 200 mm with NaN and tiny values among them, up to 12 pads
// of any number, place, extent and hole, and keep-out boxes. Then generate_part_body and
// the mesher of every solid: never a crash, every solid that comes out is sound, every mesh
// finite, and every exact solid welds to a closed mesh.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kv-3d/bodies.hpp"
#include "kv-3d/mesh.hpp"

namespace {

[[noreturn]] void fail(const char* what, const kv_3d::BodySolid& s) {
  std::fprintf(stderr, "%s: kind %d, material %d\n", what, static_cast<int>(s.kind),
               static_cast<int>(s.material.bytes[0]));
  if (const auto* b = std::get_if<kv_3d::BoxStack>(&s.geometry))
    for (const auto& st : b->stations) std::fprintf(stderr, "  station %g %g %g\n", st.half_x, st.half_y, st.z);
  if (const auto* e = std::get_if<kv_3d::Extrusion>(&s.geometry)) {
    std::fprintf(stderr, "  extrusion %g..%g\n", e->bottom, e->top);
    for (const auto& l : e->loops) {
      std::fprintf(stderr, "  loop\n");
      for (const auto& g : l.segments)
        std::fprintf(stderr, "    %g %g kind %d c %g %g\n", g.start[0], g.start[1], static_cast<int>(g.kind), g.centre[0], g.centre[1]);
    }
  }
  std::abort();
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  bool more() const { return at < size; }
};

// A length: mostly 0 to 200 mm, sometimes NaN, zero, tiny or negative.
double length(Reader& in) {
  const std::uint8_t tag = in.byte();
  const double v = (in.byte() | (in.byte() << 8)) * (200.0 / 65535.0);
  switch (tag % 16) {
    case 0: return std::nan("");
    case 1: return 0;
    case 2: return 1e-9 * (1 + tag);
    case 3: return -v;
    default: return v;
  }
}

// Closed with positions merged where their doubles are equal (single precision would
// merge the corners of a body a few nanometres thick far from the origin).
bool closed(const kv_3d::TriangleMesh& m) {
  std::map<kv_3d::Vec3, std::uint32_t> ids;
  std::vector<std::uint32_t> id(m.positions.size());
  for (std::size_t i = 0; i < m.positions.size(); ++i) {
    kv_3d::Vec3 p = m.positions[i];
    for (auto& v : p) v = v == 0 ? 0.0 : v;
    id[i] = ids.try_emplace(p, static_cast<std::uint32_t>(ids.size())).first->second;
  }
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
  for (const auto& t : m.triangles) {
    if (id[t[0]] == id[t[1]] || id[t[1]] == id[t[2]] || id[t[0]] == id[t[2]]) continue;
    for (int k = 0; k < 3; ++k) {
      auto a = id[t[k]], b = id[t[(k + 1) % 3]];
      if (a > b) std::swap(a, b);
      ++uses[{a, b}];
    }
  }
  for (const auto& [e, n] : uses)
    if (n != 2) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  kv_3d::BodyContext ctx;
  ctx.body.family = static_cast<kv_library::BodyFamily>(in.byte() % 25);
  ctx.kind = static_cast<kv_3d::PartKind>(in.byte() % 15);
  ctx.body.size = {length(in), length(in), length(in)};
  ctx.body.offset = {length(in) - 100, length(in) - 100};
  ctx.body.standoff = length(in);
  if (in.byte() & 1)
    ctx.body.leads = kv_library::Leads{length(in), length(in), length(in), length(in), in.byte()};
  static const char* NAMES[] = {"", "TO-92", "PinHeader_1x02_horizontal", "JST_SH_horizontal",
                                "BOSCH", "SMDRI", "SW_SPDT", "Conn"};
  ctx.footprint_name = NAMES[in.byte() % 8];
  ctx.led_color_text = "red";
  ctx.board_thickness = length(in) / 20;
  ctx.footprint_box = {length(in) - 100, length(in) - 100, length(in) - 100, length(in) - 100};
  static const char* NUMBERS[] = {"", "1", "2", "3", "MP", "SH", "10", "A1"};
  for (int i = in.byte() % 13; i > 0 && in.more(); --i) {
    kv_3d::PadInfo p;
    p.number = NUMBERS[in.byte() % 8];
    p.at = {length(in) - 100, length(in) - 100};
    const double w = length(in) / 10, h = length(in) / 10;
    p.min = {p.at[0] - w / 2, p.at[1] - h / 2};
    p.max = {p.at[0] + w / 2, p.at[1] + h / 2};
    const std::uint8_t hole = in.byte();
    if (hole % 3 != 0) p.hole = kv_3d::PadHole{{length(in) / 20, length(in) / 20}, hole % 3 == 1};
    ctx.pads.push_back(std::move(p));
  }
  for (int i = in.byte() % 3; i > 0; --i)
    ctx.keepout_boxes.push_back({{length(in) - 100, length(in) - 100}, {length(in) - 100, length(in) - 100}});

  for (const auto& solid : kv_3d::generate_part_body(ctx)) {
    if (!kv_3d::solid_is_sound(solid)) fail("unsound solid", solid);
    auto mesh = kv_3d::mesh_solid(solid);
    if (!mesh) continue;  // the triangulator's sentence
    for (const auto& p : mesh->positions)
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) fail("position", solid);
    for (const auto& n : mesh->normals)
      if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2])) fail("normal", solid);
    if (solid.kind == kv_3d::SolidKind::Exact &&
        !closed(*mesh))
      fail("open exact solid", solid);
  }
  return 0;
}
