// The small conversions of the board import: rounding, frames, sides, arcs,
// areas and the reduction of rings with too many corners.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kv-kicad/import/board.hpp"
#include "kv-model/text.hpp"

namespace kv_kicad {

namespace {

// Half away from zero at `scale`, never -0. A value too large to hold a
// fraction at that scale is already whole there, and scaling it could
// overflow to infinity.
double round_at(double value, double scale) {
  const double scaled = value * scale;
  if (!(std::abs(scaled) < 4503599627370496.0)) return value == 0 ? 0.0 : value;  // 2^52
  const double r = std::round(scaled) / scale;
  return r == 0 ? 0.0 : r;
}

double degrees(double radians) {
  return radians * 180.0 / std::numbers::pi;
}

double distance_to_segment(KicadPoint p, KicadPoint a, KicadPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (len2 == 0) return std::hypot(p.x - a.x, p.y - a.y);
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

std::vector<KicadPoint> reduce_once(const std::vector<KicadPoint>& p, double tolerance) {
  const std::size_t n = p.size();
  auto at = [&](std::size_t i) { return p[i == n ? 0 : i]; };
  std::size_t far = 1;
  double far_d = -1;
  for (std::size_t i = 1; i < n; ++i) {
    const double d = std::hypot(p[i].x - p[0].x, p[i].y - p[0].y);
    if (d >= far_d) far_d = d, far = i;
  }
  std::vector<bool> keep(n + 1, false);
  keep[0] = keep[far] = keep[n] = true;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, far}, {far, n}};
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    if (b <= a + 1) continue;
    std::size_t best = a + 1;
    double best_d = -1;
    for (std::size_t g = a + 1; g < b; ++g) {
      const double d = distance_to_segment(p[g], at(a), at(b));
      if (d > best_d) best_d = d, best = g;
    }
    if (best_d > tolerance) {
      keep[best] = true;
      stack.emplace_back(a, best);
      stack.emplace_back(best, b);
    }
  }
  std::vector<KicadPoint> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) out.push_back(p[i]);
  }
  return out;
}

}  // namespace

double round_nm(double mm) {
  return round_at(mm, 1e6);
}

KicadPoint design_point(KicadPoint kicad, KicadPoint origin) {
  return {round_nm(kicad.x - origin.x), round_nm(origin.y - kicad.y)};
}

kv_model::XyPair design_xy(KicadPoint kicad, KicadPoint origin) {
  const KicadPoint p = design_point(kicad, origin);
  return {kv_model::expr_number(p.x), kv_model::expr_number(p.y)};
}

double normalize_design_angle(double a) {
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360.0;
  r = round_at(r, 1e6);
  return r >= 360.0 ? 0.0 : r;
}

KicadPoint footprint_to_board(KicadPoint p, const std::optional<Sexpr::At>& at) {
  if (!at) return p;
  const double t = at->angle.value_or(0) * std::numbers::pi / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  return {p.x * c + p.y * s + at->x, p.y * c - p.x * s + at->y};
}

KicadPoint board_to_footprint(KicadPoint p, const std::optional<Sexpr::At>& at) {
  if (!at) return p;
  const double t = at->angle.value_or(0) * std::numbers::pi / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  const double dx = p.x - at->x, dy = p.y - at->y;
  return {dx * c - dy * s, dx * s + dy * c};
}

std::string flip_layer_name(std::string_view name) {
  if (name.size() >= 2 && name.starts_with("F.")) return "B." + std::string(name.substr(2));
  if (name.size() >= 2 && name.starts_with("B.")) return "F." + std::string(name.substr(2));
  return std::string(name);
}

std::vector<std::string> flip_layer_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& name : names) out.push_back(flip_layer_name(name));
  return out;
}

void flip_graphic(KicadGraphic& graphic) {
  auto flip = [](KicadPoint& p) { p.y = -p.y; };
  std::visit(
      [&](auto& shape) {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, KicadLine> || std::is_same_v<T, KicadRect>) {
          flip(shape.start), flip(shape.end);
        } else if constexpr (std::is_same_v<T, KicadGraphicArc>) {
          flip(shape.start), flip(shape.mid), flip(shape.end);
        } else if constexpr (std::is_same_v<T, KicadGraphicCircle>) {
          flip(shape.center), flip(shape.end);
        } else if constexpr (std::is_same_v<T, KicadCurve>) {
          for (KicadPoint& p : shape.points) flip(p);
        } else {
          for (PtsItem& item : shape.items) {
            if (auto* p = std::get_if<KicadPoint>(&item)) {
              flip(*p);
            } else {
              auto& arc = std::get<KicadArcPoints>(item);
              flip(arc.start), flip(arc.mid), flip(arc.end);
            }
          }
        }
      },
      graphic.shape);
  if (graphic.layer) graphic.layer = flip_layer_name(*graphic.layer);
}

void flip_pad(KicadPad& pad) {
  pad.position.y = -pad.position.y;
  if (pad.position.angle) {
    const double a = normalize_design_angle(-*pad.position.angle);
    pad.position.angle = a != 0 ? std::optional<double>(a) : std::nullopt;
  }
  pad.layers = flip_layer_names(pad.layers);
  for (std::string& corner : pad.chamfer) {
    if (corner == "top_left") {
      corner = "bottom_left";
    } else if (corner == "bottom_left") {
      corner = "top_left";
    } else if (corner == "top_right") {
      corner = "bottom_right";
    } else if (corner == "bottom_right") {
      corner = "top_right";
    }
  }
  if (pad.rect_delta) pad.rect_delta->second = -pad.rect_delta->second;
  if (pad.drill && pad.drill->offset) pad.drill->offset->second = -pad.drill->offset->second;
  if (pad.custom) {
    for (KicadGraphic& primitive : pad.custom->primitives) flip_graphic(primitive);
  }
}

std::optional<ThreePointArc> arc_from_kicad_points(KicadPoint s, KicadPoint m, KicadPoint e) {
  const double d = 2 * (e.x * (s.y - m.y) + s.x * (m.y - e.y) + m.x * (e.y - s.y));
  if (std::abs(d) < 1e-12) return std::nullopt;
  const double ss = s.x * s.x + s.y * s.y, mm = m.x * m.x + m.y * m.y, ee = e.x * e.x + e.y * e.y;
  const KicadPoint c{(ss * (m.y - e.y) + mm * (e.y - s.y) + ee * (s.y - m.y)) / d,
                     (ss * (e.x - m.x) + mm * (s.x - e.x) + ee * (m.x - s.x)) / d};
  const double radius = std::hypot(s.x - c.x, s.y - c.y);
  const double f = degrees(std::atan2(s.y - c.y, s.x - c.x));
  auto relative = [&](KicadPoint p) {
    double r = std::fmod(degrees(std::atan2(p.y - c.y, p.x - c.x)) - f, 360.0);
    return r < 0 ? r + 360.0 : r;
  };
  const double a = relative(m), b = relative(e);
  const double to = a < b ? f + b : f - (360.0 - b);
  return ThreePointArc{
      {round_nm(c.x), round_nm(c.y)}, round_nm(radius), round_at(f, 1e6), round_at(to, 1e6)};
}

std::vector<KicadPoint> ring_points(const EdgeRing& ring) {
  std::vector<KicadPoint> points;
  for (const OutlineEdge& edge : ring.edges) {
    if (!edge.mid) {
      points.push_back(edge.start);
      continue;
    }
    auto run = arc_through_points(edge.start, *edge.mid, edge.end, 16);
    points.insert(points.end(), run.begin(), run.end() - 1);
  }
  return points;
}

std::vector<KicadPoint> shape_points(const OutlineShape& shape) {
  if (const auto* ring = std::get_if<EdgeRing>(&shape)) return ring_points(*ring);
  const auto& circle = std::get<EdgeCircle>(shape);
  std::vector<KicadPoint> points;
  points.reserve(32);
  for (int i = 0; i < 32; ++i) {
    const double t = 2 * std::numbers::pi * i / 32;
    points.push_back({circle.center.x + circle.radius * std::cos(t),
                      circle.center.y + circle.radius * std::sin(t)});
  }
  return points;
}

std::vector<KicadPoint> curve_points(const std::array<KicadPoint, 4>& p) {
  std::vector<KicadPoint> out;
  out.reserve(17);
  for (int i = 0; i <= 16; ++i) {
    const double t = i / 16.0, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push_back({a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
                   a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y});
  }
  return out;
}

double shape_area(const OutlineShape& shape) {
  const auto points = shape_points(shape);
  if (points.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const KicadPoint& a = points[i];
    const KicadPoint& b = points[(i + 1) % points.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return std::abs(sum) / 2;
}

std::vector<KicadPoint> reduce_ring_corners(std::vector<KicadPoint> points,
                                            std::vector<KicadNote>& notes) {
  if (points.size() <= RING_CORNER_LIMIT) return points;
  const std::size_t before = points.size();
  double tolerance = 0.001;
  std::vector<KicadPoint> out = reduce_once(points, tolerance);
  // Each doubling keeps fewer corners; a ring whose span is finite fits
  // after a bounded number of rounds, and a non-finite one ends at the cap.
  for (int round = 0; out.size() > RING_CORNER_LIMIT && round < 2000; ++round) {
    tolerance *= 2;
    out = reduce_once(points, tolerance);
  }
  if (out.size() > RING_CORNER_LIMIT) out.resize(RING_CORNER_LIMIT);
  push_unique_note(notes, NOTE_WARNING,
                   "a shape with " + std::to_string(before) + " corners was simplified to " +
                       std::to_string(out.size()) + " (keeping within " +
                       kv_model::plain_decimal(tolerance) + " mm of it), Korvane's most");
  return out;
}

namespace {

// The inverse of `design_point`: (x + ox, oy - y), to the nanometre.
KicadPoint page_point(KicadPoint design, KicadPoint origin) {
  return {round_nm(design.x + origin.x), round_nm(origin.y - design.y)};
}

}  // namespace

std::vector<PathStep> kicad_step_from_segment(std::span<const OutlineEdge> segments,
                                              KicadPoint origin) {
  std::vector<PathStep> out;
  out.reserve(segments.size());
  for (const OutlineEdge& s : segments) {
    const KicadPoint end = design_point(s.end, origin);
    if (s.mid) {
      // The arc is fitted through the exact points; only its result is rounded.
      const auto exact = [&](KicadPoint p) { return KicadPoint{p.x - origin.x, origin.y - p.y}; };
      if (auto arc = arc_from_kicad_points(exact(s.start), exact(*s.mid), exact(s.end))) {
        arc->center = {round_nm(arc->center.x), round_nm(arc->center.y)};
        arc->radius = round_nm(arc->radius);
        out.emplace_back(*arc);
        continue;
      }
    }
    out.emplace_back(PathLineStep{end});
  }
  return out;
}

std::vector<KicadPathPoint> kicad_points_from_graphic(std::span<const PathStep> steps,
                                                      KicadPoint origin) {
  std::vector<KicadPathPoint> out;
  for (const PathStep& step : steps) {
    if (const auto* line = std::get_if<PathLineStep>(&step)) {
      out.push_back({page_point(line->to, origin), false});
      continue;
    }
    const auto& arc = std::get<ThreePointArc>(step);
    for (const double degrees : {arc.from, (arc.from + arc.to) / 2, arc.to}) {
      const double a = degrees * std::numbers::pi / 180.0;
      const KicadPoint p{arc.center.x + arc.radius * std::cos(a),
                         arc.center.y + arc.radius * std::sin(a)};
      out.push_back({page_point(p, origin), true});
    }
  }
  return out;
}

std::vector<kv_model::LineGraphic> lines_from_kicad_polyline(std::span<const KicadPoint> points,
                                                             double width, KicadPoint origin) {
  std::vector<kv_model::LineGraphic> out;
  for (std::size_t i = 1; i < points.size(); ++i) {
    kv_model::LineGraphic line;
    line.from = design_xy(points[i - 1], origin);
    line.to = design_xy(points[i], origin);
    line.width = kv_model::expr_number(round_nm(width));
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<std::vector<PtsItem>> kicad_polygon_from_contour(
    std::span<const std::vector<std::array<std::int64_t, 2>>> contours, KicadPoint origin) {
  std::vector<std::vector<PtsItem>> out;
  out.reserve(contours.size());
  for (const auto& contour : contours) {
    std::vector<PtsItem> points;
    points.reserve(contour.size());
    for (const auto& [x, y] : contour) {
      points.emplace_back(page_point(
          {static_cast<double>(x) / 1'000'000.0, static_cast<double>(y) / 1'000'000.0}, origin));
    }
    out.push_back(std::move(points));
  }
  return out;
}

}  // namespace kv_kicad
