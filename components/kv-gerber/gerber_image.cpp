#include "kv-gerber/gerber_image.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "kv-geom/boolean.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-geom/stroke.hpp"
#include "kv-model/text.hpp"

namespace kv_gerber {

namespace {

using kv_geom::ArcTolerance;
using kv_geom::Contour;
using kv_geom::GeomError;
using kv_geom::GeomResult;
using kv_geom::I128;
using kv_geom::round_to_coord;

// A moiré of this many rings is far beyond any drawn target; the bound keeps a hostile
// file from asking for millions of circles.
constexpr std::uint64_t MOIRE_RING_LIMIT = 1'000;

double reduce_degrees(double a) {
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360.0;
  if (r >= 360.0) r = 0.0;
  return r;
}

Point map_point(Point p, const ApertureTransform& t, Coord dx, Coord dy) {
  const double x = static_cast<double>(p.x), y = static_cast<double>(p.y);
  return {kv_geom::sat_add(round_to_coord(t.a * x + t.b * y), dx),
          kv_geom::sat_add(round_to_coord(t.c * x + t.d * y), dy)};
}

GerberError geometry(GeomError e) {
  return GerberError::geometry(std::move(e));
}

// Rotation by a degrees: exact at the quarter turns, else the sine and cosine of a·π/180.
std::pair<double, double> turn_cos_sin(double a) {
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360.0;
  const double k = std::round(r / 90.0);
  if (std::fabs(r - 90.0 * k) < 1e-12) {
    switch (static_cast<long long>(k) % 4) {
      case 0:
        return {1.0, 0.0};
      case 1:
        return {0.0, 1.0};
      case 2:
        return {-1.0, 0.0};
      default:
        return {0.0, -1.0};
    }
  }
  const double rad = a * M_PI / 180.0;
  return {std::cos(rad), std::sin(rad)};
}

std::pair<double, double> turn(double x, double y, double a) {
  const auto [c, s] = turn_cos_sin(a);
  return {x * c - y * s, x * s + y * c};
}

GeomResult<PolygonSet> rotated_circle(double cx, double cy, double radius, double a,
                                      ArcTolerance tol) {
  const Coord r = round_to_coord(radius);
  if (r < 1) return PolygonSet{};
  const auto [x, y] = turn(cx, cy, a);
  return PolygonSet::circle({round_to_coord(x), round_to_coord(y)}, r, tol);
}

GeomResult<PolygonSet> rotated_contour_set(const std::vector<std::pair<double, double>>& points,
                                           double a) {
  if (points.size() < 3) return PolygonSet{};
  Contour c;
  c.points.reserve(points.size());
  for (const auto& [px, py] : points) {
    const auto [x, y] = turn(px, py, a);
    c.points.push_back({round_to_coord(x), round_to_coord(y)});
  }
  return kv_geom::simplify(PolygonSet::from_contour(std::move(c)), kv_geom::FillRule::NonZero);
}

std::vector<std::pair<double, double>> centred_rect(double cx, double cy, double w, double h) {
  return {{cx - w / 2, cy - h / 2},
          {cx + w / 2, cy - h / 2},
          {cx + w / 2, cy + h / 2},
          {cx - w / 2, cy + h / 2}};
}

// A count rounded half away from zero, 0 for negative values (and NaN), saturating.
std::uint64_t round_count(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  if (r >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(r);
}

struct PrimitiveFailure {
  bool kernel = false;
  GeomError geom = GeomError::not_finite();
  std::string message;
};

using PrimitiveResult = std::expected<PolygonSet, PrimitiveFailure>;

PrimitiveFailure says(std::string m) {
  return {false, GeomError::not_finite(), std::move(m)};
}
PrimitiveFailure kernel(GeomError e) {
  return {true, std::move(e), {}};
}

std::string needs(std::uint64_t need, std::size_t have) {
  return "needs " + std::to_string(need) + " parameters, has " + std::to_string(have);
}

PrimitiveResult primitive_shape(std::uint32_t code, const std::vector<double>& p, double s,
                                ArcTolerance tol) {
  auto lift = [](GeomResult<PolygonSet> r) -> PrimitiveResult {
    if (!r) return std::unexpected(kernel(r.error()));
    return std::move(*r);
  };
  switch (code) {
    case 1: {
      if (p.size() < 4) return std::unexpected(says(needs(4, p.size())));
      const Coord r = round_to_coord(p[1] * s / 2);
      if (r < 1) return PolygonSet{};
      const auto [x, y] = turn(p[2] * s, p[3] * s, p.size() > 4 ? p[4] : 0.0);
      return lift(PolygonSet::circle({round_to_coord(x), round_to_coord(y)}, r, tol));
    }
    case 2:
    case 20: {
      if (p.size() < 7) return std::unexpected(says(needs(7, p.size())));
      const double h = p[1] * s / 2;
      const double sx = p[2] * s, sy = p[3] * s, ex = p[4] * s, ey = p[5] * s;
      const double len = std::hypot(ex - sx, ey - sy);
      if (!(h > 0) || len == 0) return PolygonSet{};
      const double nx = h * -(ey - sy) / len, ny = h * (ex - sx) / len;
      return lift(rotated_contour_set(
          {{sx - nx, sy - ny}, {ex - nx, ey - ny}, {ex + nx, ey + ny}, {sx + nx, sy + ny}}, p[6]));
    }
    case 4: {
      if (p.size() < 2) return std::unexpected(says(needs(2, p.size())));
      const std::uint64_t n = round_count(p[1]);
      const unsigned __int128 want = static_cast<unsigned __int128>(n) * 2 + 5;
      if (want > p.size()) {
        const std::uint64_t shown =
            want > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(want);
        return std::unexpected(says(needs(shown, p.size())));
      }
      std::vector<std::pair<double, double>> pts;
      pts.reserve(n + 1);
      for (std::uint64_t k = 0; k <= n; ++k) pts.emplace_back(p[2 + 2 * k] * s, p[3 + 2 * k] * s);
      if (pts.size() >= 2 && pts.back() == pts.front()) pts.pop_back();
      return lift(rotated_contour_set(pts, p[2 * n + 4]));
    }
    case 5: {
      if (p.size() < 6) return std::unexpected(says(needs(6, p.size())));
      const std::uint64_t n = round_count(p[1]);
      if (n < 3 || n > 12)
        return std::unexpected(
            says("a regular polygon needs 3 to 12 vertices, not " + std::to_string(n)));
      return lift(
          rotated_contour_set(macro_polygon_vertices(n, p[2] * s, p[3] * s, p[4] * s / 2), p[5]));
    }
    case 6: {
      if (p.size() < 9) return std::unexpected(says(needs(9, p.size())));
      const double cx = p[0] * s, cy = p[1] * s, d = p[2] * s, t = p[3] * s, g = p[4] * s;
      const std::uint64_t m = round_count(p[5]);
      const double c = p[6] * s, l = p[7] * s, a = p[8];
      std::vector<PolygonSet> parts;
      double previous = 0;
      for (std::uint64_t k = 0; k < m; ++k) {
        const double rk = d / 2 - static_cast<double>(k) * (t + g);
        if (!(rk > 0)) break;
        // A ring that can't shrink repeats (or only grows past) the ones before it; the
        // rings of a target shrink, so the loop ends there with the shape unchanged.
        if (k > 0 && !(rk < previous)) break;
        if (k >= MOIRE_RING_LIMIT)
          return std::unexpected(says("a moiré of more than " + std::to_string(MOIRE_RING_LIMIT) +
                                      " rings isn't drawn"));
        previous = rk;
        auto outer = rotated_circle(cx, cy, rk, a, tol);
        if (!outer) return std::unexpected(kernel(outer.error()));
        if (rk - t > 0) {
          auto inner = rotated_circle(cx, cy, rk - t, a, tol);
          if (!inner) return std::unexpected(kernel(inner.error()));
          auto ring = kv_geom::difference(*outer, *inner);
          if (!ring) return std::unexpected(kernel(ring.error()));
          parts.push_back(std::move(*ring));
        } else {
          parts.push_back(std::move(*outer));
        }
      }
      for (const auto& [w, h] : {std::pair{l, c}, std::pair{c, l}}) {
        if (!(w > 0) || !(h > 0)) continue;
        auto bar = rotated_contour_set(centred_rect(cx, cy, w, h), a);
        if (!bar) return std::unexpected(kernel(bar.error()));
        parts.push_back(std::move(*bar));
      }
      return lift(kv_geom::union_rings(parts));
    }
    case 7: {
      if (p.size() < 6) return std::unexpected(says(needs(6, p.size())));
      const double cx = p[0] * s, cy = p[1] * s, ro = p[2] * s / 2, ri = p[3] * s / 2, g = p[4] * s,
                   a = p[5];
      if (ri >= ro) return std::unexpected(says("the outer diameter must exceed the inner one"));
      auto ring = rotated_circle(cx, cy, ro, a, tol);
      if (!ring) return std::unexpected(kernel(ring.error()));
      if (ri > 0) {
        auto inner = rotated_circle(cx, cy, ri, a, tol);
        if (!inner) return std::unexpected(kernel(inner.error()));
        ring = kv_geom::difference(*ring, *inner);
        if (!ring) return std::unexpected(kernel(ring.error()));
      }
      const double span = 2 * ro + 2;
      std::vector<PolygonSet> bars;
      for (const auto& [w, h] : {std::pair{span, g}, std::pair{g, span}}) {
        auto bar = rotated_contour_set(centred_rect(cx, cy, w, h), a);
        if (!bar) return std::unexpected(kernel(bar.error()));
        bars.push_back(std::move(*bar));
      }
      auto cut = kv_geom::union_rings(bars);
      if (!cut) return std::unexpected(kernel(cut.error()));
      return lift(kv_geom::difference(*ring, *cut));
    }
    case 21:
    case 22: {
      if (p.size() < 6) return std::unexpected(says(needs(6, p.size())));
      const double w = p[1] * s, h = p[2] * s;
      const double bx = code == 21 ? p[3] * s - w / 2 : p[3] * s;
      const double by = code == 21 ? p[4] * s - h / 2 : p[4] * s;
      if (!(w > 0) || !(h > 0)) return PolygonSet{};
      return lift(
          rotated_contour_set({{bx, by}, {bx + w, by}, {bx + w, by + h}, {bx, by + h}}, p[5]));
    }
    default:
      return std::unexpected(says("primitive code " + std::to_string(code) + " doesn't exist"));
  }
}

GerberResult<PolygonSet> macro_shape(const GerberImage& image, const ApertureDefinition& aperture,
                                     ArcTolerance tol) {
  const auto it = image.macros.find(aperture.macro);
  if (it == image.macros.end())
    return std::unexpected(
        GerberError::invalid("aperture macro " + aperture.macro + " isn't defined"));
  const ApertureMacro& macro = it->second;
  const double s = static_cast<double>(nm_per_unit(image.unit.value_or(LengthUnit::Millimetre)));
  MacroVariables vars;
  for (std::size_t k = 0; k < aperture.arguments.size() && k < 0xFFFF'FFFFu; ++k)
    vars[static_cast<std::uint32_t>(k + 1)] = aperture.arguments[k];
  PolygonSet acc;
  for (const MacroStatement& st : macro.statements) {
    if (st.kind == MacroStatement::Kind::Variable) {
      vars[st.number] = eval_macro_expr(st.params.front(), vars);
      continue;
    }
    auto wrap = [&](const std::string& m) {
      return GerberError::invalid("macro " + macro.name + ": primitive " +
                                  std::to_string(st.number) + ": " + m);
    };
    std::vector<double> values;
    values.reserve(st.params.size());
    for (const MacroExpr& e : st.params) {
      const double v = eval_macro_expr(e, vars);
      if (!std::isfinite(v)) return std::unexpected(wrap("a parameter isn't a finite number"));
      values.push_back(v);
    }
    auto shape = primitive_shape(st.number, values, s, tol);
    if (!shape)
      return std::unexpected(
          wrap(shape.error().kernel ? shape.error().geom.fmt() : shape.error().message));
    const bool has_exposure = st.number != 6 && st.number != 7;
    GeomResult<PolygonSet> next = has_exposure && values.front() == 0.0
                                      ? kv_geom::difference(acc, *shape)
                                      : kv_geom::union_(acc, *shape);
    if (!next) return std::unexpected(geometry(next.error()));
    acc = std::move(*next);
  }
  return acc;
}

Coord stroke_width(Coord diameter, const ApertureTransform& m) {
  return round_to_coord(static_cast<double>(diameter) *
                        std::sqrt(std::fabs(m.a * m.d - m.b * m.c)));
}

GerberError undefined(std::uint32_t d) {
  return GerberError::invalid("aperture D" + std::to_string(d) + " isn't defined");
}

}  // namespace

// ---------------------------------------------------------------------------------------

ApertureTransform ApertureTransform::after(const ApertureTransform& o) const {
  return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
}

ApertureTransform aperture_transform(bool mirror_x, bool mirror_y, double rotation, double scale) {
  const auto [cs, sn] = cos_sin_deg(reduce_degrees(rotation));
  const double sx = mirror_x ? -1.0 : 1.0, sy = mirror_y ? -1.0 : 1.0;
  return {scale * (cs * sx), scale * (-sn * sy), scale * (sn * sx), scale * (cs * sy)};
}

ImageObject place_object(const ImageObject& object, const ApertureTransform& t, Coord dx, Coord dy,
                         bool invert) {
  ImageObject o = object;
  const bool mirror = t.mirrors();
  switch (o.kind) {
    case ObjectKind::Flash:
      o.position = map_point(o.position, t, dx, dy);
      o.matrix = t.after(o.matrix);
      break;
    case ObjectKind::Line:
      o.start = map_point(o.start, t, dx, dy);
      o.end = map_point(o.end, t, dx, dy);
      o.matrix = t.after(o.matrix);
      break;
    case ObjectKind::Arc:
      o.start = map_point(o.start, t, dx, dy);
      o.end = map_point(o.end, t, dx, dy);
      o.centre = map_point(o.centre, t, dx, dy);
      o.matrix = t.after(o.matrix);
      if (mirror) o.counter_clockwise = !o.counter_clockwise;
      break;
    case ObjectKind::Region:
      for (RegionContour& c : o.contours) {
        c.start = map_point(c.start, t, dx, dy);
        for (RegionSegment& s : c.segments) {
          s.end = map_point(s.end, t, dx, dy);
          if (s.is_arc) {
            s.centre = map_point(s.centre, t, dx, dy);
            if (mirror) s.counter_clockwise = !s.counter_clockwise;
          }
        }
      }
      break;
  }
  if (invert) o.polarity = o.polarity == Polarity::Dark ? Polarity::Clear : Polarity::Dark;
  return o;
}

std::vector<ImageObject> place_block_objects(const std::vector<ImageObject>& objects,
                                             const ApertureTransform& t, Coord dx, Coord dy,
                                             bool invert) {
  std::vector<ImageObject> out;
  out.reserve(objects.size());
  for (const ImageObject& o : objects) out.push_back(place_object(o, t, dx, dy, invert));
  return out;
}

PolygonSet transform_polygons(const PolygonSet& set, const ApertureTransform& t) {
  PolygonSet out = set;
  const bool reverse = t.mirrors();
  for (kv_geom::Polygon& p : out.polygons) {
    auto map_ring = [&](Contour& c) {
      for (Point& q : c.points) q = map_point(q, t, 0, 0);
      if (reverse) std::reverse(c.points.begin(), c.points.end());
    };
    map_ring(p.outer);
    for (Contour& h : p.holes) map_ring(h);
  }
  return out;
}

PolygonSet translate_polygons(const PolygonSet& set, Point offset) {
  PolygonSet out = set;
  for (kv_geom::Polygon& p : out.polygons) {
    for (Point& q : p.outer.points)
      q = {kv_geom::sat_add(q.x, offset.x), kv_geom::sat_add(q.y, offset.y)};
    for (Contour& h : p.holes)
      for (Point& q : h.points)
        q = {kv_geom::sat_add(q.x, offset.x), kv_geom::sat_add(q.y, offset.y)};
  }
  return out;
}

void append_arc_points(Point start, Point end, Point centre, bool counter_clockwise,
                       ArcTolerance tol, std::vector<Point>& out) {
  const I128 sx = kv_geom::sat_sub(start.x, centre.x), sy = kv_geom::sat_sub(start.y, centre.y);
  const I128 ex = kv_geom::sat_sub(end.x, centre.x), ey = kv_geom::sat_sub(end.y, centre.y);
  const double r1 = std::sqrt(static_cast<double>(sx * sx + sy * sy));
  const double r2 = std::sqrt(static_cast<double>(ex * ex + ey * ey));
  const double a1 = std::atan2(static_cast<double>(sy), static_cast<double>(sx)) * 180.0 / M_PI;
  const double a2 = std::atan2(static_cast<double>(ey), static_cast<double>(ex)) * 180.0 / M_PI;
  double sweep;
  if (start != end)
    sweep = counter_clockwise ? reduce_degrees(a2 - a1) : -reduce_degrees(a1 - a2);
  else
    sweep = counter_clockwise ? 360.0 : -360.0;
  if (r1 > 0 && sweep != 0) {
    const std::uint64_t n = tol.segments(std::max(r1, r2), std::fabs(sweep));
    const double cx = static_cast<double>(centre.x), cy = static_cast<double>(centre.y);
    for (std::uint64_t i = 1; i < n; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(n);
      const auto [c, s] = cos_sin_deg(reduce_degrees(a1 + sweep * t));
      const double r = r1 + (r2 - r1) * t;
      kv_geom::push_distinct(out, {round_to_coord(cx + r * c), round_to_coord(cy + r * s)});
    }
  }
  kv_geom::push_distinct(out, end);
}

std::vector<Point> convex_hull(std::vector<Point>& points) {
  std::stable_sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() <= 2) return points;
  // A point joins a chain only where the chain turns strictly left before it.
  auto chain = [](auto first, auto last) {
    std::vector<Point> c;
    for (auto it = first; it != last; ++it) {
      while (c.size() >= 2 && kv_geom::cross(c[c.size() - 2], c.back(), *it) <= 0) c.pop_back();
      c.push_back(*it);
    }
    c.pop_back();
    return c;
  };
  std::vector<Point> hull = chain(points.begin(), points.end());
  const std::vector<Point> upper = chain(points.rbegin(), points.rend());
  hull.insert(hull.end(), upper.begin(), upper.end());
  return hull;
}

GerberResult<PolygonSet> aperture_shape(const GerberImage& image,
                                        const ApertureDefinition& aperture, ArcTolerance tol) {
  using Kind = ApertureDefinition::Kind;
  GeomResult<PolygonSet> shape = PolygonSet{};
  switch (aperture.kind) {
    case Kind::Macro:
      return macro_shape(image, aperture, tol);
    case Kind::Circle:
      if (aperture.diameter >= 2) shape = PolygonSet::circle({0, 0}, aperture.diameter / 2, tol);
      break;
    case Kind::Rectangle:
      shape = PolygonSet::rect({{0, 0}, aperture.width, aperture.height});
      break;
    case Kind::Obround:
      shape = PolygonSet::oval({{0, 0}, aperture.width, aperture.height}, tol);
      break;
    case Kind::Polygon:
      shape = PolygonSet::from_contour(Contour{polygon_aperture_vertices(
          aperture.vertices, static_cast<double>(aperture.diameter) * 0.5, aperture.rotation)});
      break;
  }
  if (!shape) return std::unexpected(geometry(shape.error()));
  if (aperture.hole && *aperture.hole >= 2 && !shape->empty()) {
    ArcTolerance inverted = tol;
    inverted.outside = !tol.outside;
    auto hole = PolygonSet::circle({0, 0}, *aperture.hole / 2, inverted);
    if (!hole) return std::unexpected(geometry(hole.error()));
    shape = kv_geom::difference(*shape, *hole);
    if (!shape) return std::unexpected(geometry(shape.error()));
  }
  return std::move(*shape);
}

GeomResult<PolygonSet> apply_polarity_batch(const PolygonSet& accumulated,
                                            const std::vector<PolygonSet>& batch, bool clear) {
  if (batch.empty()) return accumulated;
  auto u = kv_geom::union_rings(batch);
  if (!u) return u;
  if (clear) return kv_geom::difference(accumulated, *u);
  if (accumulated.empty()) return u;
  return kv_geom::union_(accumulated, *u);
}

std::size_t FlashKeyHash::operator()(const FlashKey& k) const {
  std::size_t h = std::hash<std::uint32_t>{}(k.d_code);
  for (std::uint64_t b : k.bits) h = h * 1'000'003u ^ std::hash<std::uint64_t>{}(b);
  return h;
}

FlashKey flash_key(std::uint32_t d_code, const ApertureTransform& m) {
  return {d_code,
          {std::bit_cast<std::uint64_t>(m.a + 0.0), std::bit_cast<std::uint64_t>(m.b + 0.0),
           std::bit_cast<std::uint64_t>(m.c + 0.0), std::bit_cast<std::uint64_t>(m.d + 0.0)}};
}

GerberResult<PolygonSet> object_geometry(const GerberImage& image, const ImageObject& object,
                                         ArcTolerance tol, FlashCache& cache) {
  using Kind = ApertureDefinition::Kind;
  switch (object.kind) {
    case ObjectKind::Flash: {
      const FlashKey key = flash_key(object.d_code, object.matrix);
      auto it = cache.find(key);
      if (it == cache.end()) {
        const auto ap = image.apertures.find(object.d_code);
        if (ap == image.apertures.end()) return std::unexpected(undefined(object.d_code));
        auto shape = aperture_shape(image, ap->second, tol);
        if (!shape) return std::unexpected(shape.error());
        if (!object.matrix.is_identity()) *shape = transform_polygons(*shape, object.matrix);
        it = cache.emplace(key, std::move(*shape)).first;
      }
      return translate_polygons(it->second, object.position);
    }
    case ObjectKind::Line:
    case ObjectKind::Arc: {
      const auto ap = image.apertures.find(object.d_code);
      if (ap == image.apertures.end()) return std::unexpected(undefined(object.d_code));
      const ApertureDefinition& a = ap->second;
      const std::string code = std::to_string(object.d_code);
      if (object.kind == ObjectKind::Line && a.kind == Kind::Rectangle) {
        const ApertureTransform& m = object.matrix;
        const double w = static_cast<double>(a.width), h = static_cast<double>(a.height);
        const std::pair<double, double> corners[4] = {
            {-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
        std::vector<Point> pts;
        for (const Point& p : {object.start, object.end})
          for (const auto& [u, v] : corners)
            pts.push_back({round_to_coord(static_cast<double>(p.x) + m.a * u + m.b * v),
                           round_to_coord(m.c * u + m.d * v + static_cast<double>(p.y))});
        return PolygonSet::from_contour(Contour{convex_hull(pts)});
      }
      if (a.kind != Kind::Circle) {
        if (object.kind == ObjectKind::Line)
          return std::unexpected(GerberError::invalid(
              "aperture D" + code +
              " draws a line, but only round (and, deprecated, rectangular) apertures may "
              "(Gerber 2026.05 §4.7)"));
        return std::unexpected(GerberError::invalid(
            "aperture D" + code +
            " draws an arc, but only round apertures may (Gerber 2026.05 §8.2.3)"));
      }
      const Coord width = stroke_width(a.diameter, object.matrix);
      if (width <= 0) return PolygonSet{};
      if (object.kind == ObjectKind::Line) {
        auto c = kv_geom::stroke(kv_geom::Segment{object.start, object.end}, width, tol);
        if (!c) return std::unexpected(geometry(c.error()));
        return PolygonSet::from_contour(std::move(*c));
      }
      std::vector<Point> pts{object.start};
      append_arc_points(object.start, object.end, object.centre, object.counter_clockwise, tol,
                        pts);
      auto s = kv_geom::stroke_path(pts, width, tol);
      if (!s) return std::unexpected(geometry(s.error()));
      return std::move(*s);
    }
    case ObjectKind::Region: {
      std::vector<PolygonSet> parts;
      for (const RegionContour& c : object.contours) {
        std::vector<Point> pts{c.start};
        for (const RegionSegment& s : c.segments) {
          if (s.is_arc)
            append_arc_points(pts.back(), s.end, s.centre, s.counter_clockwise, tol, pts);
          else
            kv_geom::push_distinct(pts, s.end);
        }
        while (pts.size() > 1 && pts.back() == pts.front()) pts.pop_back();
        if (pts.size() < 3) continue;
        auto simple = kv_geom::simplify(PolygonSet::from_contour(Contour{std::move(pts)}),
                                        kv_geom::FillRule::NonZero);
        if (!simple) return std::unexpected(geometry(simple.error()));
        parts.push_back(std::move(*simple));
      }
      auto u = kv_geom::union_rings(parts);
      if (!u) return std::unexpected(geometry(u.error()));
      return std::move(*u);
    }
  }
  return PolygonSet{};
}

GerberResult<PolygonSet> image_geometry(const GerberImage& image, ArcTolerance tol) {
  FlashCache cache;
  PolygonSet acc;
  std::vector<PolygonSet> batch;
  Polarity current = Polarity::Dark;
  auto merge = [&]() -> GerberResult<void> {
    auto next = apply_polarity_batch(acc, batch, current == Polarity::Clear);
    if (!next) return std::unexpected(geometry(next.error()));
    acc = std::move(*next);
    batch.clear();
    return {};
  };
  for (const ImageObject& o : image.objects) {
    if (o.polarity != current) {
      if (auto r = merge(); !r) return std::unexpected(r.error());
      current = o.polarity;
    }
    auto g = object_geometry(image, o, tol, cache);
    if (!g) return std::unexpected(g.error());
    batch.push_back(std::move(*g));
  }
  if (auto r = merge(); !r) return std::unexpected(r.error());
  return acc;
}

GerberResult<PolygonSet> board_profile(const GerberImage& image, ArcTolerance tol) {
  struct Edge {
    Point start, end, centre;
    bool arc = false;
    bool ccw = false;
  };
  struct PointHash {
    std::size_t operator()(const Point& p) const {
      return std::hash<std::int64_t>{}(p.x) * 1'000'003u ^ std::hash<std::int64_t>{}(p.y);
    }
  };
  std::vector<Edge> edges;
  std::vector<PolygonSet> regions;
  for (const ImageObject& o : image.objects) {
    if (o.kind == ObjectKind::Line && o.start != o.end) {
      edges.push_back({o.start, o.end, {}, false, false});
    } else if (o.kind == ObjectKind::Arc) {
      edges.push_back({o.start, o.end, o.centre, true, o.counter_clockwise});
    } else if (o.kind == ObjectKind::Region) {
      FlashCache cache;
      auto g = object_geometry(image, o, tol, cache);
      if (!g) return std::unexpected(g.error());
      regions.push_back(std::move(*g));
    }
  }
  std::unordered_map<Point, std::vector<std::size_t>, PointHash> starts, ends;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    starts[edges[k].start].push_back(k);
    ends[edges[k].end].push_back(k);
  }
  std::vector<bool> visited(edges.size(), false);
  std::vector<Contour> contours;
  auto take = [&](const std::unordered_map<Point, std::vector<std::size_t>, PointHash>& map,
                  Point at) -> std::optional<std::size_t> {
    const auto it = map.find(at);
    if (it == map.end()) return std::nullopt;
    for (std::size_t k : it->second)
      if (!visited[k]) return k;
    return std::nullopt;
  };
  for (std::size_t k = 0; k < edges.size(); ++k) {
    if (visited[k]) continue;
    visited[k] = true;
    const Point s = edges[k].start;
    std::vector<Point> pts{s};
    auto forwards = [&](const Edge& e) {
      if (e.arc)
        append_arc_points(e.start, e.end, e.centre, e.ccw, tol, pts);
      else
        pts.push_back(e.end);
    };
    forwards(edges[k]);
    Point at = edges[k].end;
    while (at != s) {
      if (const auto next = take(starts, at)) {
        visited[*next] = true;
        forwards(edges[*next]);
        at = edges[*next].end;
      } else if (const auto back = take(ends, at)) {
        visited[*back] = true;
        const Edge& e = edges[*back];
        if (e.arc)
          append_arc_points(e.end, e.start, e.centre, !e.ccw, tol, pts);
        else
          pts.push_back(e.start);
        at = e.start;
      } else {
        return std::unexpected(GerberError::invalid(
            "the profile isn't closed: an outline ends at (" +
            kv_geom::shortest_decimal(static_cast<double>(at.x) / 1'000'000.0) + " mm, " +
            kv_geom::shortest_decimal(static_cast<double>(at.y) / 1'000'000.0) +
            " mm) without meeting another (Gerber 2026.05 §6.5)"));
      }
    }
    while (pts.size() > 1 && pts.back() == s) pts.pop_back();
    if (pts.size() < 3) continue;
    contours.push_back(Contour{std::move(pts)});
  }
  auto outlines = kv_geom::union_polygon_list(contours, kv_geom::FillRule::EvenOdd);
  if (!outlines) return std::unexpected(geometry(outlines.error()));
  std::vector<PolygonSet> all;
  all.push_back(std::move(*outlines));
  for (PolygonSet& r : regions) all.push_back(std::move(r));
  auto result = kv_geom::union_rings(all);
  if (!result) return std::unexpected(geometry(result.error()));
  if (result->empty())
    return std::unexpected(GerberError::invalid(
        "the profile layer outlines no board: it has no closed outline or region"));
  return std::move(*result);
}

std::optional<FileFunction> find_file_function(const std::vector<X2Attribute>& attributes) {
  for (const X2Attribute& a : attributes)
    if (a.name == ".FileFunction") return parse_file_function(a.values);
  return std::nullopt;
}

FilePolarity file_polarity(const std::vector<X2Attribute>& attributes) {
  for (const X2Attribute& a : attributes) {
    if (a.name != ".FilePolarity") continue;
    if (a.values.empty()) return FilePolarity::Unspecified;
    const std::string_view v = kv_model::trim_white_space(a.values.front());
    if (v == "Positive") return FilePolarity::Positive;
    if (v == "Negative") return FilePolarity::Negative;
    return FilePolarity::Unspecified;
  }
  return FilePolarity::Unspecified;
}

std::optional<AperFunction> object_aper_function(const GerberImage& image,
                                                 const ImageObject& object) {
  if (object.attribute_set >= image.attribute_sets.size()) return std::nullopt;
  for (const X2Attribute& a : image.attribute_sets[object.attribute_set])
    if (a.name == ".AperFunction") return parse_aper_function(a.values);
  return std::nullopt;
}

std::array<std::uint8_t, 3> mix_colour(const std::array<std::uint8_t, 3>& first, double t,
                                       const std::array<std::uint8_t, 3>& second) {
  std::array<std::uint8_t, 3> out{};
  const double rest = 1.0 - t;
  for (std::size_t i = 0; i < 3; ++i) {
    const double v = static_cast<double>(second[i]) * t + static_cast<double>(first[i]) * rest;
    const double r = std::round(v);
    out[i] = static_cast<std::uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : (std::isnan(r) ? 0 : r)));
  }
  return out;
}

}  // namespace kv_gerber
