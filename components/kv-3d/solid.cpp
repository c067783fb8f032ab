#include "kv-3d/solid.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "kv-3d/mesh.hpp"
#include "kv-3d/profile.hpp"
#include "kv-board/mask.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-geom/stroke.hpp"

namespace kv_3d {
namespace {

using kv_geom::PolygonSet;
constexpr double NM_PER_MM = 1'000'000.0;
constexpr kv_geom::ArcTolerance OUTLINE_TOL{10'000, false};
constexpr kv_geom::ArcTolerance SILK_TOL{15'000, false};
constexpr double SILK_THICKNESS = 0.015;
constexpr kv_board::CopperCode BOTTOM_COPPER = 3;

std::string geometry(const kv_geom::GeomError& e) { return "The 3D board's geometry: " + e.fmt(); }

// The midpoint of two nanometre coordinates, halves rounded away from zero, without overflow.
kv_geom::Coord midpoint(kv_geom::Coord a, kv_geom::Coord b) {
  const __int128 s = static_cast<__int128>(a) + b;
  const __int128 half = s / 2;
  const __int128 rest = s % 2;
  return static_cast<kv_geom::Coord>(half + rest);  // rest is -1, 0 or +1: away from zero
}

Vec3 unit_xy(double x, double y) {
  const double l = std::hypot(x, y);
  return l > 0 ? Vec3{x / l, y / l, 0} : Vec3{0, 0, 0};
}

}  // namespace

LayerThicknesses layer_thicknesses(const kv_board::BuiltBoard& board) {
  LayerThicknesses t;
  for (const auto& e : board.stackup) {
    const double mm = static_cast<double>(e.thickness) / NM_PER_MM;
    using K = kv_board::StackKind::Kind;
    if (e.kind.kind == K::Mask) {
      (e.kind.side == 0 ? t.mask_top : t.mask_bottom) = mm;
    } else if (e.kind.kind == K::Copper) {
      if (e.kind.layer == 0) t.copper_top = mm;
      if (e.kind.layer == BOTTOM_COPPER) t.copper_bottom = mm;
    }
  }
  t.half_thickness = static_cast<double>(board.thickness) / NM_PER_MM * 0.5;
  return t;
}

std::expected<TriangleMesh, std::string> plating_barrels(const kv_board::BuiltBoard& board,
                                                         const LayerThicknesses& t) {
  TriangleMesh mesh;
  const double z_low = -(t.half_thickness + t.copper_bottom);
  const double z_high = t.half_thickness + t.copper_top;
  for (const auto& d : board.holes) {
    if (!d.plated) continue;
    const auto stroke = drill_stroke(d);
    auto finished = stroke.outline(-25'000, OUTLINE_TOL);
    if (!finished) return std::unexpected(finished.error());
    const bool slot = d.shape == kv_board::BoardHole::Shape::Slot;
    const double sx = static_cast<double>(slot ? d.start.x : d.centre.x) / NM_PER_MM;
    const double sy = static_cast<double>(slot ? d.start.y : d.centre.y) / NM_PER_MM;
    const double ex = slot ? static_cast<double>(d.end.x) / NM_PER_MM : sx;
    const double ey = slot ? static_cast<double>(d.end.y) / NM_PER_MM : sy;
    auto normal_at = [&](double px, double py) {
      const double dx = ex - sx, dy = ey - sy;
      const double l2 = dx * dx + dy * dy;
      double u = 0;
      if (l2 > 0) u = std::clamp(((px - sx) * dx + (py - sy) * dy) / l2, 0.0, 1.0);
      return unit_xy(sx + u * dx - px, sy + u * dy - py);
    };
    for (const auto& polygon : finished->polygons)
      for (const kv_geom::Contour& ring : polygon.rings()) {
        const auto& pts = ring.points;
        for (std::size_t i = 0; i < pts.size(); ++i) {
          const auto a = pts[i];
          const auto b = pts[(i + 1) % pts.size()];
          const kv_geom::Point mid{midpoint(a.x, b.x), midpoint(a.y, b.y)};
          if (!kv_geom::rings_contain_point(board.area, mid)) continue;
          const double ax = static_cast<double>(a.x) / NM_PER_MM, ay = static_cast<double>(a.y) / NM_PER_MM;
          const double bx = static_cast<double>(b.x) / NM_PER_MM, by = static_cast<double>(b.y) / NM_PER_MM;
          const Vec3 na = normal_at(ax, ay), nb = normal_at(bx, by);
          const auto base = static_cast<std::uint32_t>(mesh.positions.size());
          mesh.positions.push_back({ax, ay, z_low});
          mesh.normals.push_back(na);
          mesh.positions.push_back({bx, by, z_low});
          mesh.normals.push_back(nb);
          mesh.positions.push_back({bx, by, z_high});
          mesh.normals.push_back(nb);
          mesh.positions.push_back({ax, ay, z_high});
          mesh.normals.push_back(na);
          mesh.triangles.push_back({base, base + 2, base + 1});
          mesh.triangles.push_back({base, base + 3, base + 2});
        }
      }
  }
  return mesh;
}

std::expected<std::vector<BoardSolidLayer>, std::string> build_board_solid(
    const kv_board::BuiltBoard& board, const std::vector<FillPiece>* fills) {
  const auto t = layer_thicknesses(board);
  const double h = t.half_thickness;
  auto drills = drill_regions(board.holes);
  if (!drills) return std::unexpected(drills.error());
  std::vector<BoardSolidLayer> out;
  const Frame identity;

  auto extrude = [&](const PolygonSet& set, double lo, double hi, bool top, bool bottom,
                     MaterialKey key) -> std::expected<void, std::string> {
    BoardSolidLayer layer;
    layer.material = key;
    auto done = extrude_polygons(set, identity, lo, hi, top, bottom, true, layer.mesh);
    if (!done) return std::unexpected(done.error());
    out.push_back(std::move(layer));
    return {};
  };
  auto cut = [](const PolygonSet& a, const PolygonSet& b,
                bool intersect) -> std::expected<PolygonSet, std::string> {
    auto r = intersect ? kv_geom::intersection(a, b) : kv_geom::difference(a, b);
    if (!r) return std::unexpected(geometry(r.error()));
    return std::move(*r);
  };

  auto core = cut(board.area, drills->holes, false);
  if (!core) return std::unexpected(core.error());
  if (auto d = extrude(*core, -h, h, true, true, MaterialKey::core()); !d)
    return std::unexpected(d.error());

  for (std::uint8_t side = 0; side < 2; ++side) {
    const bool top = side == 0;
    const kv_board::CopperCode layer = top ? 0 : BOTTOM_COPPER;
    const double copper = top ? t.copper_top : t.copper_bottom;
    const double mask = top ? t.mask_top : t.mask_bottom;
    auto openings = kv_board::mask_items(board, side);
    if (!openings) return std::unexpected(openings.error());
    std::vector<PolygonSet> outlines;
    for (const auto& item : *openings) {
      auto o = item.stroke.outline(0, OUTLINE_TOL);
      if (!o) return std::unexpected(o.error());
      outlines.push_back(std::move(*o));
    }
    auto opening_area = kv_geom::union_rings(outlines);
    if (!opening_area) return std::unexpected(geometry(opening_area.error()));

    const bool has_layer = std::find(board.copper_layers.begin(), board.copper_layers.end(),
                                     layer) != board.copper_layers.end();
    if (has_layer && copper > 0) {
      std::vector<PolygonSet> gathered;
      std::set<std::size_t> taken;
      for (const auto& item : *openings)
        for (const auto i : board.copper_on(layer, item.stroke.bounds())) {
          if (!taken.insert(i).second) continue;
          auto o = board.copper[i].stroke.outline(0, OUTLINE_TOL);
          if (!o) return std::unexpected(o.error());
          gathered.push_back(std::move(*o));
        }
      if (fills != nullptr)
        for (const auto& piece : *fills) {
          if (piece.layer != layer) continue;
          auto part = cut(piece.copper, *opening_area, true);
          if (!part) return std::unexpected(part.error());
          gathered.push_back(std::move(*part));
        }
      auto united = kv_geom::union_rings(gathered);
      if (!united) return std::unexpected(geometry(united.error()));
      auto a = cut(*united, *opening_area, true);
      if (!a) return std::unexpected(a.error());
      auto b = cut(*a, board.area, true);
      if (!b) return std::unexpected(b.error());
      auto c = cut(*b, drills->finished_holes, false);
      if (!c) return std::unexpected(c.error());
      const double lo = top ? h : -h - copper;
      const double hi = top ? h + copper : -h;
      if (auto d = extrude(*c, lo, hi, top, !top, MaterialKey::copper(side)); !d)
        return std::unexpected(d.error());
    }
    if (mask > 0) {
      auto a = cut(board.area, *opening_area, false);
      if (!a) return std::unexpected(a.error());
      auto b = cut(*a, drills->finished_holes, false);
      if (!b) return std::unexpected(b.error());
      const double lo = top ? h : -h - mask;
      const double hi = top ? h + mask : -h;
      if (auto d = extrude(*b, lo, hi, top, !top, MaterialKey::mask(side)); !d)
        return std::unexpected(d.error());
    }
    auto silk = kv_board::clip_silkscreen(board, side);
    if (!silk) return std::unexpected(silk.error());
    std::vector<PolygonSet> ink;
    for (const auto& piece : *silk) {
      const kv_board::BoardGraphic* g = nullptr;
      if (const auto* u = std::get_if<kv_board::SilkPiece::Unchanged>(&piece.piece))
        g = &board.drawings[u->drawing];
      else
        g = &std::get<kv_board::SilkPiece::Clipped>(piece.piece).graphic;
      if (const auto* set = std::get_if<PolygonSet>(&g->shape)) {
        ink.push_back(*set);
      } else if (const auto* line = std::get_if<kv_board::BoardGraphic::Line>(&g->shape)) {
        auto s = kv_geom::stroke(kv_geom::Segment{line->a, line->b}, g->width, SILK_TOL);
        if (!s) return std::unexpected(geometry(s.error()));
        ink.push_back(PolygonSet::from_contour(std::move(*s)));
      } else {
        auto s = kv_geom::stroke(std::get<kv_geom::CircularArc>(g->shape), g->width, SILK_TOL);
        if (!s) return std::unexpected(geometry(s.error()));
        ink.push_back(std::move(*s));
      }
    }
    auto united = kv_geom::union_rings(ink);
    if (!united) return std::unexpected(geometry(united.error()));
    auto a = cut(*united, board.area, true);
    if (!a) return std::unexpected(a.error());
    auto b = cut(*a, drills->finished_holes, false);
    if (!b) return std::unexpected(b.error());
    if (!b->empty()) {
      const double lo = top ? h + mask : -h - mask - SILK_THICKNESS;
      const double hi = top ? h + mask + SILK_THICKNESS : -h - mask;
      if (auto d = extrude(*b, lo, hi, top, !top, MaterialKey::silk(side)); !d)
        return std::unexpected(d.error());
    }
  }
  auto barrels = plating_barrels(board, t);
  if (!barrels) return std::unexpected(barrels.error());
  if (!barrels->triangles.empty())
    out.push_back({std::move(*barrels), MaterialKey::hole_plating()});
  return out;
}

}  // namespace kv_3d
