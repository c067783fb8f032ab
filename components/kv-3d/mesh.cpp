#include "kv-3d/mesh.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "kv-geom/triangulate.hpp"

namespace kv_3d {
namespace {

constexpr double NM_PER_MM = 1'000'000.0;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3 unit_or_same(const Vec3& a) {
  const double l = length(a);
  return l > 0 ? scale(a, 1.0 / l) : a;
}

Vec3 frame_point(const Frame& f, double x, double y, double h) {
  return add(f.origin,
             add(scale(f.x_axis, x), add(scale(f.y_axis, y), scale(f.normal, h))));
}
Vec3 frame_vector(const Frame& f, double x, double y, double z) {
  return add(scale(f.x_axis, x), add(scale(f.y_axis, y), scale(f.normal, z)));
}

// Millimetres to nanometres, saturating; NaN gives 0.
kv_geom::Coord to_nm(double mm) {
  const double v = std::round(mm * NM_PER_MM);
  if (std::isnan(v)) return 0;
  constexpr auto lo = std::numeric_limits<kv_geom::Coord>::min();
  constexpr auto hi = std::numeric_limits<kv_geom::Coord>::max();
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<kv_geom::Coord>(v);
}

std::pair<kv_geom::Point, kv_geom::Point> edge_key(kv_geom::Point a, kv_geom::Point b) {
  return a <= b ? std::pair{a, b} : std::pair{b, a};
}

float clean(float v) { return v == 0.0f ? 0.0f : v; }

std::array<float, 3> to_f32(const Vec3& v) {
  return {clean(static_cast<float>(v[0])), clean(static_cast<float>(v[1])),
          clean(static_cast<float>(v[2]))};
}

struct BitsHash {
  std::size_t operator()(const std::array<std::uint32_t, 6>& k) const {
    std::size_t h = 1469598103934665603ull;
    for (auto v : k) h = (h ^ v) * 1099511628211ull;
    return h;
  }
};

std::expected<TriangleMesh, std::string> mesh_box_stack(const BoxStack& s) {
  TriangleMesh m;
  if (s.stations.size() < 2) return m;
  const Frame f{s.origin, s.x_axis, s.y_axis, s.z_axis};
  auto corners = [&](const BoxStation& st) {
    return std::array<Vec3, 4>{frame_point(f, -st.half_x, -st.half_y, st.z),
                               frame_point(f, st.half_x, -st.half_y, st.z),
                               frame_point(f, st.half_x, st.half_y, st.z),
                               frame_point(f, -st.half_x, st.half_y, st.z)};
  };
  const auto& first = s.stations.front();
  if (first.half_x > 0 && first.half_y > 0) {
    const auto c = corners(first);
    const auto i = append_quad(m, c, scale(s.z_axis, -1));
    m.triangles.push_back({i[0], i[2], i[1]});
    m.triangles.push_back({i[0], i[3], i[2]});
  }
  const auto& last = s.stations.back();
  if (last.half_x > 0 && last.half_y > 0) {
    const auto c = corners(last);
    const auto i = append_quad(m, c, s.z_axis);
    m.triangles.push_back({i[0], i[1], i[2]});
    m.triangles.push_back({i[0], i[2], i[3]});
  }
  for (std::size_t k = 0; k + 1 < s.stations.size(); ++k) {
    const auto lo = corners(s.stations[k]);
    const auto hi = corners(s.stations[k + 1]);
    for (int side = 0; side < 4; ++side) {
      const int a = side;
      const int b = (side + 1) % 4;
      const Vec3 lower = sub(lo[b], lo[a]);
      const Vec3 upper = sub(hi[b], hi[a]);
      Vec3 n = cross(lower, sub(hi[a], lo[a]));
      if (length(n) == 0) n = cross(upper, sub(hi[b], lo[b]));
      n = unit_or_same(n);
      const auto i = append_quad(m, {lo[a], lo[b], hi[b], hi[a]}, n);
      if (length(lower) > 0) m.triangles.push_back({i[0], i[1], i[2]});
      if (length(upper) > 0) m.triangles.push_back({i[0], i[2], i[3]});
    }
  }
  return m;
}

std::expected<TriangleMesh, std::string> mesh_extrusion(const Extrusion& e) {
  TriangleMesh m;
  ArcEdgeMap arcs;
  std::vector<kv_geom::Contour> rings;
  for (const auto& loop : e.loops) {
    const auto flat = flatten_loop(loop);
    std::vector<kv_geom::Point> pts;
    std::vector<std::optional<Vec2>> tags;
    for (const auto& fp : flat) {
      const kv_geom::Point p{to_nm(fp.at[0]), to_nm(fp.at[1])};
      if (!pts.empty() && pts.back() == p) {
        tags.back() = fp.arc_centre;
        continue;
      }
      pts.push_back(p);
      tags.push_back(fp.arc_centre);
    }
    while (pts.size() >= 2 && pts.back() == pts.front()) {
      pts.pop_back();
      tags.pop_back();
    }
    if (pts.size() < 3) continue;
    for (std::size_t i = 0; i < pts.size(); ++i)
      if (tags[i]) arcs[edge_key(pts[i], pts[(i + 1) % pts.size()])] = *tags[i];
    rings.push_back(kv_geom::Contour{std::move(pts)});
  }
  if (rings.empty()) return m;
  kv_geom::Polygon polygon;
  polygon.outer = std::move(rings.front());
  for (std::size_t i = 1; i < rings.size(); ++i) polygon.holes.push_back(std::move(rings[i]));
  const auto set = kv_geom::PolygonSet::from_polygon(std::move(polygon));
  const Frame f{e.origin, e.x_axis, e.y_axis, e.normal};
  auto done = extrude_polygons(set, f, e.bottom, e.top, true, true, true, m, &arcs);
  if (!done) return std::unexpected(done.error());
  return m;
}

}  // namespace

void TriangleMesh::append(const TriangleMesh& other) {
  const auto base = static_cast<std::uint32_t>(positions.size());
  positions.insert(positions.end(), other.positions.begin(), other.positions.end());
  normals.insert(normals.end(), other.normals.begin(), other.normals.end());
  for (const auto& t : other.triangles) triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
}

std::array<std::uint32_t, 4> append_quad(TriangleMesh& mesh, const std::array<Vec3, 4>& corners,
                                         const Vec3& normal) {
  std::array<std::uint32_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    mesh.positions.push_back(corners[i]);
    mesh.normals.push_back(normal);
    out[i] = static_cast<std::uint32_t>(mesh.positions.size() - 1);
  }
  return out;
}

std::expected<void, std::string> extrude_polygons(const kv_geom::PolygonSet& set,
                                                  const Frame& frame, double lower,
                                                  double upper, bool top, bool bottom,
                                                  bool walls, TriangleMesh& mesh,
                                                  const ArcEdgeMap* arcs) {
  auto tri = kv_geom::triangulate_polygon(set);
  if (!tri) return std::unexpected("The 3D board's geometry: " + tri.error().fmt());
  if (tri->indices.size() < 3) return {};
  const auto& pts = tri->points;
  std::vector<Vec2> mm(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i)
    mm[i] = {static_cast<double>(pts[i].x) / NM_PER_MM, static_cast<double>(pts[i].y) / NM_PER_MM};
  const auto& idx = tri->indices;
  const std::size_t count = idx.size() / 3;
  if (top) {
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (const auto& p : mm) {
      mesh.positions.push_back(frame_point(frame, p[0], p[1], upper));
      mesh.normals.push_back(frame.normal);
    }
    for (std::size_t t = 0; t < count; ++t)
      mesh.triangles.push_back({base + idx[3 * t], base + idx[3 * t + 1], base + idx[3 * t + 2]});
  }
  if (bottom) {
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    const Vec3 down = scale(frame.normal, -1);
    for (const auto& p : mm) {
      mesh.positions.push_back(frame_point(frame, p[0], p[1], lower));
      mesh.normals.push_back(down);
    }
    for (std::size_t t = 0; t < count; ++t)
      mesh.triangles.push_back({base + idx[3 * t], base + idx[3 * t + 2], base + idx[3 * t + 1]});
  }
  if (!walls || !(lower < upper)) return {};
  std::unordered_map<std::uint64_t, int> uses;
  auto key = [](std::uint32_t a, std::uint32_t b) {
    return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
  };
  for (std::size_t t = 0; t < count; ++t)
    for (int k = 0; k < 3; ++k) ++uses[key(idx[3 * t + k], idx[3 * t + (k + 1) % 3])];
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::size_t t = 0; t < count; ++t)
    for (int k = 0; k < 3; ++k) {
      const auto a = idx[3 * t + k];
      const auto b = idx[3 * t + (k + 1) % 3];
      if (uses[key(a, b)] == 1) edges.emplace_back(a, b);
    }
  const std::size_t none = edges.size();
  std::vector<std::size_t> starts(pts.size(), none), ends(pts.size(), none);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (starts[edges[i].first] == none) starts[edges[i].first] = i;
    if (ends[edges[i].second] == none) ends[edges[i].second] = i;
  }
  auto flat_normal = [&](std::size_t e) -> std::optional<Vec2> {
    const auto& a = mm[edges[e].first];
    const auto& b = mm[edges[e].second];
    const double nx = b[1] - a[1];
    const double ny = -(b[0] - a[0]);
    const double l = std::hypot(nx, ny);
    if (l == 0) return std::nullopt;
    return Vec2{nx / l, ny / l};
  };
  auto blend = [&](const Vec2& n, std::size_t other) {
    if (other == none) return n;
    const auto p = flat_normal(other);
    if (!p || n[0] * (*p)[0] + n[1] * (*p)[1] < 0.766) return n;
    Vec2 s{n[0] + (*p)[0], n[1] + (*p)[1]};
    const double l = std::hypot(s[0], s[1]);
    return l > 0 ? Vec2{s[0] / l, s[1] / l} : s;
  };
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto [ia, ib] = edges[e];
    if (pts[ia] == pts[ib]) continue;
    const auto n = flat_normal(e);
    if (!n) continue;
    Vec2 na = *n, nb = *n;
    if (arcs == nullptr) {
      na = blend(*n, ends[ia]);
      nb = blend(*n, starts[ib]);
    } else if (auto it = arcs->find(edge_key(pts[ia], pts[ib])); it != arcs->end()) {
      auto radial = [&](const Vec2& p) {
        Vec2 r{p[0] - it->second[0], p[1] - it->second[1]};
        const double l = std::hypot(r[0], r[1]);
        return l > 0 ? Vec2{r[0] / l, r[1] / l} : r;
      };
      na = radial(mm[ia]);
      nb = radial(mm[ib]);
      if ((*n)[0] * (na[0] + nb[0]) + (*n)[1] * (na[1] + nb[1]) < 0) {
        na = {-na[0], -na[1]};
        nb = {-nb[0], -nb[1]};
      }
    }
    const auto& a = mm[ia];
    const auto& b = mm[ib];
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    const Vec3 wa = frame_vector(frame, na[0], na[1], 0);
    const Vec3 wb = frame_vector(frame, nb[0], nb[1], 0);
    mesh.positions.push_back(frame_point(frame, a[0], a[1], lower));
    mesh.normals.push_back(wa);
    mesh.positions.push_back(frame_point(frame, b[0], b[1], lower));
    mesh.normals.push_back(wb);
    mesh.positions.push_back(frame_point(frame, b[0], b[1], upper));
    mesh.normals.push_back(wb);
    mesh.positions.push_back(frame_point(frame, a[0], a[1], upper));
    mesh.normals.push_back(wa);
    mesh.triangles.push_back({base, base + 1, base + 2});
    mesh.triangles.push_back({base, base + 2, base + 3});
  }
  return {};
}

std::vector<FlatPoint> flatten_loop(const ProfileLoop& loop) {
  std::vector<FlatPoint> out;
  const auto& segs = loop.segments;
  const double two_pi = 2 * std::numbers::pi;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const auto& s = segs[i];
    if (s.kind == SegmentKind::Straight) {
      out.push_back({s.start, std::nullopt});
      continue;
    }
    const auto& e = segs[(i + 1) % segs.size()].start;
    const auto& c = s.centre;
    const double r1 = std::hypot(s.start[0] - c[0], s.start[1] - c[1]);
    const double r2 = std::hypot(e[0] - c[0], e[1] - c[1]);
    const double m = (r1 + r2) / 2;
    const double a0 = std::atan2(s.start[1] - c[1], s.start[0] - c[0]);
    const double a1 = std::atan2(e[1] - c[1], e[0] - c[0]);
    auto reduce = [&](double v) {
      double r = std::fmod(v, two_pi);
      if (r < 0) r += two_pi;
      return r;
    };
    double t = 0;
    if (s.kind == SegmentKind::CounterClockwise) {
      t = reduce(a1 - a0);
      if (t < 1e-12) t = two_pi;
    } else {
      t = -reduce(a0 - a1);
      if (-t < 1e-12) t = -two_pi;
    }
    const double step = m > 0.015 ? 2 * std::acos(1 - 0.015 / m) : std::numbers::pi;
    const double turn = std::abs(t) / two_pi;
    double n = std::ceil(std::abs(t) / step);
    n = std::max(n, std::max(1.0, std::ceil(12 * turn)));
    n = std::min(n, std::max(1.0, std::ceil(64 * turn)));
    if (!std::isfinite(n)) n = 1;
    const auto count = static_cast<std::size_t>(n);
    out.push_back({s.start, c});
    for (std::size_t j = 1; j < count; ++j) {
      const double a = a0 + static_cast<double>(j) * t / n;
      out.push_back({{c[0] + m * std::cos(a), c[1] + m * std::sin(a)}, c});
    }
  }
  return out;
}

double loop_signed_area(const ProfileLoop& loop) {
  const auto flat = flatten_loop(loop);
  double a = 0;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const auto& p = flat[i].at;
    const auto& q = flat[(i + 1) % flat.size()].at;
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a / 2;
}

std::expected<TriangleMesh, std::string> mesh_solid(const BodySolid& solid) {
  if (const auto* box = std::get_if<BoxStack>(&solid.geometry)) return mesh_box_stack(*box);
  return mesh_extrusion(std::get<Extrusion>(solid.geometry));
}

BoardLayerMesh shade_mesh(const TriangleMesh& mesh, const MaterialKey& material) {
  BoardLayerMesh out;
  out.material = material;
  std::unordered_map<std::array<std::uint32_t, 6>, std::uint32_t, BitsHash> seen;
  std::vector<std::uint32_t> remap(mesh.positions.size());
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const auto p = to_f32(mesh.positions[i]);
    const auto n = to_f32(mesh.normals[i]);
    const std::array<std::uint32_t, 6> k{std::bit_cast<std::uint32_t>(p[0]),
                                         std::bit_cast<std::uint32_t>(p[1]),
                                         std::bit_cast<std::uint32_t>(p[2]),
                                         std::bit_cast<std::uint32_t>(n[0]),
                                         std::bit_cast<std::uint32_t>(n[1]),
                                         std::bit_cast<std::uint32_t>(n[2])};
    auto [it, fresh] = seen.try_emplace(k, static_cast<std::uint32_t>(out.positions.size()));
    if (fresh) {
      out.positions.push_back(p);
      out.normals.push_back(n);
    }
    remap[i] = it->second;
  }
  for (const auto& t : mesh.triangles) {
    const auto a = remap[t[0]], b = remap[t[1]], c = remap[t[2]];
    if (a == b || b == c || a == c) continue;
    out.indices.insert(out.indices.end(), {a, b, c});
  }
  return out;
}

PlainMesh weld_mesh(const TriangleMesh& mesh, const Matrix3& rotation, const Vec3& translation) {
  PlainMesh out;
  std::unordered_map<std::array<std::uint32_t, 6>, std::uint32_t, BitsHash> seen;
  std::vector<std::uint32_t> remap(mesh.positions.size());
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const auto p = to_f32(place_point(rotation, translation, mesh.positions[i]));
    const std::array<std::uint32_t, 6> k{std::bit_cast<std::uint32_t>(p[0]),
                                         std::bit_cast<std::uint32_t>(p[1]),
                                         std::bit_cast<std::uint32_t>(p[2]), 0, 0, 0};
    auto [it, fresh] = seen.try_emplace(k, static_cast<std::uint32_t>(out.positions.size()));
    if (fresh) out.positions.push_back(p);
    remap[i] = it->second;
  }
  for (const auto& t : mesh.triangles) {
    const auto a = remap[t[0]], b = remap[t[1]], c = remap[t[2]];
    if (a == b || b == c || a == c) continue;
    out.triangles.push_back({a, b, c});
  }
  return out;
}

Vec3 place_point(const Matrix3& r, const Vec3& t, const Vec3& p) {
  return {r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + t[0],
          r[3] * p[0] + r[4] * p[1] + r[5] * p[2] + t[1],
          r[6] * p[0] + r[7] * p[1] + r[8] * p[2] + t[2]};
}

std::vector<Vec3> place_points(const std::vector<Vec3>& points, const Matrix3& r, const Vec3& t) {
  std::vector<Vec3> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(place_point(r, t, p));
  return out;
}

std::vector<Vec3> place_normals(const std::vector<Vec3>& normals, const Matrix3& r) {
  std::vector<Vec3> out;
  out.reserve(normals.size());
  for (const auto& n : normals) {
    const Vec3 v = place_point(r, {0, 0, 0}, n);
    const double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    out.push_back(s > 0 ? scale(v, 1 / std::sqrt(s)) : v);
  }
  return out;
}

}  // namespace kv_3d
