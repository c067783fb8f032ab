#include "kv-kicad/convert/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/helpers.hpp"

namespace kv_kicad {

using kv_library::Bounds;
using kv_library::Point;

namespace {

constexpr double DEG = 0.017453292519943295;

Bounds include(std::optional<Bounds> box, double x, double y) {
  Bounds b = box.value_or(Bounds{NAN, NAN, NAN, NAN});
  // fmin and fmax keep the other operand when one is NaN.
  b.min_x = std::fmin(b.min_x, x);
  b.min_y = std::fmin(b.min_y, y);
  b.max_x = std::fmax(b.max_x, x);
  b.max_y = std::fmax(b.max_y, y);
  return b;
}

}  // namespace

KicadPoint place_point(KicadPoint p, const KicadPlacement& placement) {
  if (!placement) return p;
  if (!placement->angle) return {p.x + placement->x, p.y + placement->y};
  const double a = *placement->angle * DEG;
  const double c = std::cos(a);
  const double s = std::sin(a);
  return {p.x * c + p.y * s + placement->x, -p.x * s + p.y * c + placement->y};
}

std::optional<KicadGraphic> place_footprint_drawing(const KicadPlacement& placement,
                                                    const KicadFootprintItem& item) {
  const auto* graphic = std::get_if<KicadGraphic>(&item);
  if (!graphic) return std::nullopt;
  KicadGraphic g = *graphic;
  auto move = [&](KicadPoint& p) { p = place_point(p, placement); };
  if (auto* line = std::get_if<KicadLine>(&g.shape)) {
    move(line->start);
    move(line->end);
  } else if (auto* arc = std::get_if<KicadGraphicArc>(&g.shape)) {
    move(arc->start);
    move(arc->mid);
    move(arc->end);
  } else if (auto* circle = std::get_if<KicadGraphicCircle>(&g.shape)) {
    move(circle->center);
    move(circle->end);
  } else if (auto* curve = std::get_if<KicadCurve>(&g.shape)) {
    for (KicadPoint& p : curve->points) move(p);
  } else if (auto* poly = std::get_if<KicadPoly>(&g.shape)) {
    for (PtsItem& item : poly->items) {
      if (auto* p = std::get_if<KicadPoint>(&item)) {
        move(*p);
      } else {
        auto& a = std::get<KicadArcPoints>(item);
        move(a.start);
        move(a.mid);
        move(a.end);
      }
    }
  } else if (auto* rect = std::get_if<KicadRect>(&g.shape)) {
    double r = 0;
    if (placement && placement->angle) {
      r = std::fmod(*placement->angle, 90.0);
      if (r < 0) r += 90.0;
    }
    if (r <= 1e-9) {
      move(rect->start);
      move(rect->end);
    } else {
      const KicadPoint s = rect->start;
      const KicadPoint e = rect->end;
      KicadPoly poly;
      for (KicadPoint corner : {s, KicadPoint{e.x, s.y}, e, KicadPoint{s.x, e.y}}) {
        poly.items.emplace_back(place_point(corner, placement));
      }
      g.shape = std::move(poly);
    }
  }
  return g;
}

std::vector<KicadPoint> bezier_points(const std::array<KicadPoint, 4>& control, int first,
                                      int last) {
  std::vector<KicadPoint> points;
  if (last < first) return points;
  points.reserve(static_cast<std::size_t>(last - first) + 1);
  for (int i = first; i <= last; ++i) {
    const double t = static_cast<double>(i) / 16.0;
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    points.push_back({a * control[0].x + b * control[1].x + c * control[2].x + d * control[3].x,
                      a * control[0].y + b * control[1].y + c * control[2].y + d * control[3].y});
  }
  return points;
}

KicadPoint arc_point(std::uint64_t i, std::uint64_t n, KicadPoint start, KicadPoint end,
                     KicadPoint centre, double radius, double start_angle, double sweep) {
  if (n == 0) n = 1;
  if (i == 0) return start;
  if (i >= n) return end;
  const double theta = start_angle + static_cast<double>(i) * sweep / static_cast<double>(n);
  return {centre.x + radius * std::cos(theta), centre.y + radius * std::sin(theta)};
}

std::vector<kv_library::GraphicLine> footprint_lines_from_polyline(
    std::span<const KicadPoint> points, double width, kv_library::Layer layer) {
  std::vector<kv_library::GraphicLine> lines;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    lines.push_back({layer,
                     {round_mm(points[i].x), round_mm(-points[i].y)},
                     {round_mm(points[i + 1].x), round_mm(-points[i + 1].y)},
                     width});
  }
  return lines;
}

std::vector<kv_library::Pad> edge_pads(std::span<const KicadPoint> points, bool closed,
                                       double width, double angle, Point offset,
                                       const kv_library::Pad& pad, kv_library::PadType type) {
  kv_library::Pad piece = pad;
  piece.type = type;
  piece.drill.reset();
  piece.roundrect_ratio.reset();
  piece.chamfer_ratio.reset();
  piece.chamfer.clear();
  piece.trapezoid_delta.reset();
  piece.polygon.clear();
  // The custom pads' strokes are placed and measured the same way.
  return stroke_pads(points, closed, width, piece, angle, offset);
}

std::vector<PadBounds> pad_bounds(std::span<const kv_library::Pad> pads) {
  std::vector<PadBounds> out;
  out.reserve(pads.size());
  for (const kv_library::Pad& pad : pads) {
    const double a = pad.rotation * DEG;
    const double hw = pad.size[0] / 2 + 0.001;
    const double hh = pad.size[1] / 2 + 0.001;
    const double hx = std::fabs(hh * std::sin(a)) + std::fabs(hw * std::cos(a));
    const double hy = std::fabs(hh * std::cos(a)) + std::fabs(hw * std::sin(a));
    out.push_back({kv_library::polygon(pad),
                   {pad.at[0] - hx, pad.at[1] - hy, pad.at[0] + hx, pad.at[1] + hy}});
  }
  return out;
}

std::map<std::string, Point, std::less<>> mean_pad_positions(const PadPositionSums& sums) {
  std::map<std::string, Point, std::less<>> means;
  for (const auto& [number, sum] : sums) {
    const double n = static_cast<double>(sum.second);
    means.emplace(number, Point{sum.first[0] / n, sum.first[1] / n});
  }
  return means;
}

std::vector<std::pair<Point, Point>> rotated_pad_pairs(
    const std::map<std::string, Point, std::less<>>& templates,
    const std::map<std::string, Point, std::less<>>& means, double degrees) {
  const double a = degrees * DEG;
  const double c = std::cos(a);
  const double s = std::sin(a);
  std::vector<std::pair<Point, Point>> pairs;
  for (const auto& [number, point] : templates) {
    const auto mean = means.find(number);
    if (mean == means.end()) continue;
    const Point m = mean->second;
    pairs.emplace_back(point, Point{m[0] * c - m[1] * s, m[0] * s + m[1] * c});
  }
  return pairs;
}

std::optional<Bounds> placed_points_bounds(std::span<const KicadPoint> points,
                                           const KicadPlacement& placement,
                                           std::optional<Bounds> box) {
  for (const KicadPoint& p : points) {
    const KicadPoint q = place_point(p, placement);
    box = include(box, q.x, q.y);
  }
  return box;
}

std::optional<Bounds> footprints_bounds(std::span<const KicadFootprint> footprints,
                                        std::optional<Bounds> box) {
  for (const KicadFootprint& fp : footprints) {
    std::vector<KicadPoint> centres;
    centres.reserve(fp.pads.size());
    for (const KicadPad& pad : fp.pads) centres.push_back({pad.position.x, pad.position.y});
    box = placed_points_bounds(centres, fp.position, box);
    if (fp.position) box = include(box, fp.position->x, fp.position->y);
  }
  return box;
}

std::vector<std::string> flip_chamfer_corners(std::span<const std::string> corners) {
  std::vector<std::string> out;
  out.reserve(corners.size());
  for (const std::string& c : corners) {
    if (c == "top_left") {
      out.emplace_back("bottom_left");
    } else if (c == "bottom_left") {
      out.emplace_back("top_left");
    } else if (c == "top_right") {
      out.emplace_back("bottom_right");
    } else if (c == "bottom_right") {
      out.emplace_back("top_right");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> kicad_layer_names(std::span<const kv_library::Layer> layers) {
  std::vector<std::string> names;
  names.reserve(layers.size());
  for (kv_library::Layer l : layers) names.emplace_back(kicad_layer_name(l));
  return names;
}

KicadZone keepout_zone(const kv_library::Keepout& keepout) {
  KicadZone zone;
  zone.layers = kicad_layer_names(keepout.layers);
  zone.layers_list =
      !(keepout.layers.size() == 1 && keepout.layers[0] != kv_library::Layer::all_cu);
  zone.name = "Keepout";
  zone.hatch = std::pair{std::string("full"), 0.5};
  zone.clearance = 0.0;
  zone.min_thickness = 0.25;
  zone.keepout = KicadZoneKeepout{keepout.no_tracks, keepout.no_vias, keepout.no_pads,
                                  keepout.no_copper_pour, keepout.no_footprints};
  zone.filled = false;
  zone.thermal_gap = 0.5;
  zone.thermal_bridge_width = 0.5;
  zone.island_removal_mode = 0;
  std::vector<PtsItem> points;
  points.reserve(keepout.polygon.size());
  for (const Point& p : keepout.polygon) points.emplace_back(KicadPoint{p[0], -p[1]});
  zone.polygons.push_back(std::move(points));
  return zone;
}

}  // namespace kv_kicad
