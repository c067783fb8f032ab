// Pad construction on the 0.001 mm grid and pad outlines.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "kv-library/footprint/footprint.hpp"

namespace kv_library {
namespace {

constexpr double CORNER_FRACTION = 0.25;
constexpr double CORNER_RADIUS_CAP = 0.25;  // mm
constexpr int CIRCLE_SEGMENTS = 24;
constexpr int ARC_POINTS = 7;
constexpr double DEG_TO_RAD = 0.017453292519943295;

const std::vector<Layer>& smd_layers() {
  static const std::vector<Layer> layers{Layer::f_cu, Layer::f_mask, Layer::f_paste};
  return layers;
}

// The unit vectors of the circle's vertices and of the rounded corners' arc
// points, computed once with the same expressions the outlines use, so every
// outline is the same to the bit as computed afresh.
struct UnitTables {
  std::array<Point, CIRCLE_SEGMENTS> circle;
  std::array<Point, 4 * ARC_POINTS> arcs;
};
const UnitTables& unit_tables() {
  static const UnitTables tables = [] {
    UnitTables t{};
    for (int k = 0; k < CIRCLE_SEGMENTS; ++k) {
      const double angle = static_cast<double>(k) / CIRCLE_SEGMENTS * 2.0 * std::numbers::pi;
      t.circle[k] = {std::cos(angle), std::sin(angle)};
    }
    for (int q = 0; q < 4; ++q) {
      for (int k = 0; k < ARC_POINTS; ++k) {
        const double angle =
            (static_cast<double>(k) / (ARC_POINTS - 1) + q) * (std::numbers::pi / 2);
        t.arcs[q * ARC_POINTS + k] = {std::cos(angle), std::sin(angle)};
      }
    }
    return t;
  }();
  return tables;
}

std::vector<Point> rect_corners(double w, double h) {
  return {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
}

}  // namespace

double snap_mm(double v) {
  // A true division by 1000, not a multiplication by 0.001: the two differ in
  // the last bit for some values, and names and hashes see these numbers.
  const double r = std::round(v * 1000.0) / 1000.0;
  return r == 0.0 ? 0.0 : r;
}

double generated_corner_ratio(Point size) {
  const double m = std::min(size[0], size[1]);
  if (m <= 0.0) return CORNER_FRACTION;
  return std::round(std::min(CORNER_RADIUS_CAP / m, CORNER_FRACTION) * 1'000'000.0) / 1'000'000.0;
}

Pad Pad::make(std::string number, PadType type, PadShape shape, Point at, Point size,
              std::vector<Layer> layers) {
  Pad p;
  p.number = std::move(number);
  p.type = type;
  p.shape = shape;
  p.at = {snap_mm(at[0]), snap_mm(at[1])};
  p.size = {snap_mm(size[0]), snap_mm(size[1])};
  p.layers = std::move(layers);
  return p;
}

Pad Pad::smd(std::string number, PadShape shape, Point at, Point size) {
  return make(std::move(number), PadType::smd, shape, at, size, smd_layers());
}

Pad Pad::smd_roundrect(std::string number, Point at, Point size) {
  Pad p = smd(std::move(number), PadShape::roundrect, at, size);
  p.roundrect_ratio = generated_corner_ratio(p.size);
  return p;
}

Pad Pad::paste_aperture(Point at, Point size) {
  Pad p = make("", PadType::smd, PadShape::roundrect, at, size, {Layer::f_paste});
  p.roundrect_ratio = generated_corner_ratio(p.size);
  return p;
}

std::vector<Point> rounded_rect_outline(double w, double h, double r) {
  r = std::max(std::min({r, w / 2, h / 2}), 0.0);
  const double a = w / 2;
  const double b = h / 2;
  const Point centres[4] = {{a - r, b - r}, {-a + r, b - r}, {-a + r, -b + r}, {a - r, -b + r}};
  std::vector<Point> out;
  out.reserve(4 * ARC_POINTS);
  const auto& unit = unit_tables().arcs;
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < ARC_POINTS; ++k) {
      const Point& u = unit[q * ARC_POINTS + k];
      out.push_back({centres[q][0] + r * u[0], centres[q][1] + r * u[1]});
    }
  }
  return out;
}

std::vector<Point> polygon(const Pad& pad) {
  const double w = pad.size[0];
  const double h = pad.size[1];
  std::vector<Point> pts;
  switch (pad.shape) {
    case PadShape::circle: {
      const double r = w / 2;
      pts.reserve(CIRCLE_SEGMENTS);
      for (const Point& u : unit_tables().circle) pts.push_back({r * u[0], r * u[1]});
      break;
    }
    case PadShape::rect:
    case PadShape::chamfered_rect:  // chamfers are left to the exporters
      pts = rect_corners(w, h);
      break;
    case PadShape::roundrect:
      pts = rounded_rect_outline(w, h, std::min(w, h) * pad.roundrect_ratio.value_or(0.25));
      break;
    case PadShape::oval:
      pts = rounded_rect_outline(w, h, std::min(w, h) * 0.5);
      break;
    case PadShape::trapezoid: {
      const Point d = pad.trapezoid_delta.value_or(Point{0.0, 0.0});
      const double dx = d[0];
      const double dy = d[1];
      pts = {{-w / 2 - dy / 2, -h / 2 - dx / 2},
             {w / 2 + dy / 2, -h / 2 + dx / 2},
             {w / 2 - dy / 2, h / 2 - dx / 2},
             {-w / 2 + dy / 2, h / 2 + dx / 2}};
      break;
    }
    case PadShape::custom:
      pts = pad.polygon.empty() ? rect_corners(w, h) : pad.polygon;
      break;
  }
  // Turned even at 0 degrees, so every outline goes through the same arithmetic.
  const double theta = pad.rotation * DEG_TO_RAD;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  for (Point& p : pts) {
    const double x = p[0];
    const double y = p[1];
    p = {pad.at[0] + x * c - y * s, pad.at[1] + x * s + y * c};
  }
  return pts;
}

Bounds bounds(const Pad& pad) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Bounds b{inf, inf, -inf, -inf};
  for (const Point& p : polygon(pad)) {
    // Comparisons with NaN are false, so a NaN coordinate changes nothing.
    if (p[0] < b.min_x) b.min_x = p[0];
    if (p[0] > b.max_x) b.max_x = p[0];
    if (p[1] < b.min_y) b.min_y = p[1];
    if (p[1] > b.max_y) b.max_y = p[1];
  }
  return b;
}

Body Body::make(BodyFamily family, Vec3 size) {
  Body b;
  b.family = family;
  b.size = {snap_mm(size[0]), snap_mm(size[1]), snap_mm(size[2])};
  return b;
}

std::optional<std::string> Body::check() const {
  const auto size_ok = [](double v) { return v >= 0.0 && v < 200.0; };  // NaN fails
  const bool ok = size_ok(size[0]) && size_ok(size[1]) && size_ok(size[2]) &&
                  std::isfinite(offset[0]) && std::isfinite(offset[1]) && std::isfinite(standoff) &&
                  standoff >= 0.0;
  if (!ok) return "A 3D body needs finite, non-negative dimensions under 200 mm.";
  if (color) {
    const std::string& c = *color;
    bool good = c.size() == 7 && c[0] == '#';
    for (std::size_t i = 1; good && i < c.size(); ++i) {
      const char ch = c[i];
      good = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    }
    if (!good) return "Body color `" + c + "` must be `#RRGGBB`.";
  }
  return std::nullopt;
}

}  // namespace kv_library
