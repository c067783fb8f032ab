// The small geometric steps of the footprint conversion: grid rounding,
// angles, the inward snapping of rule-area outlines, pad keep-outs and the
// nanometre rings of pad outlines.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-geom/units.hpp"
#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/convert/layers.hpp"

namespace kv_kicad {

using kv_library::Layer;
using kv_library::Point;

void push_note(std::vector<std::string>& notes, std::string text) {
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(std::move(text));
}

double round_mm(double v) {
  return kv_library::snap_mm(v);
}

double round_ratio(double v) {
  const double r = std::round(v * 1'000'000.0) / 1'000'000.0;
  return r == 0.0 ? 0.0 : r;
}

double normalize_angle(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  r = std::round(r * 1000.0) / 1000.0;
  if (r == 360.0 || r == 0.0) return 0.0;
  return r;
}

std::vector<Layer> zone_layers(std::span<const std::string> names) {
  std::vector<Layer> layers;
  for (const std::string& name : names) {
    for (Layer l : map_kicad_layer(name)) layers.push_back(l);
  }
  return layers;
}

namespace {

double cross(Point a, Point b) {
  return a[0] * b[1] - a[1] * b[0];
}
Point minus(Point a, Point b) {
  return {a[0] - b[0], a[1] - b[1]};
}
double zero_clean(double v) {
  return v == 0.0 ? 0.0 : v;
}

}  // namespace

std::vector<Point> snap_vertices_inward(std::span<const Point> vertices, double area_sign) {
  const std::size_t n = vertices.size();
  std::vector<Point> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point c = vertices[i];
    const Point p = vertices[(i + n - 1) % n];
    const Point q = vertices[(i + 1) % n];
    const Point plain{zero_clean(std::round(1000.0 * c[0]) / 1000.0),
                      zero_clean(std::round(1000.0 * c[1]) / 1000.0)};
    const double xs[3] = {plain[0], zero_clean(std::floor(1000.0 * c[0]) / 1000.0),
                          zero_clean(std::ceil(1000.0 * c[0]) / 1000.0)};
    const double ys[3] = {plain[1], zero_clean(std::floor(1000.0 * c[1]) / 1000.0),
                          zero_clean(std::ceil(1000.0 * c[1]) / 1000.0)};
    const Point cp = minus(c, p);
    const Point qc = minus(q, c);
    const double tol_p = -0.0000001 * std::hypot(cp[0], cp[1]);
    const double tol_q = -0.0000001 * std::hypot(qc[0], qc[1]);
    std::optional<Point> best;
    double best_d = std::numeric_limits<double>::infinity();
    for (double x : xs) {
      for (double y : ys) {
        const Point k{x, y};
        // NaN in the sign fails both comparisons, so every vertex then takes
        // its plain rounding.
        if (!(area_sign * cross(cp, minus(k, p)) >= tol_p)) continue;
        if (!(area_sign * cross(qc, minus(k, c)) >= tol_q)) continue;
        const double d = std::hypot(k[0] - c[0], k[1] - c[1]);
        if (d < best_d) {
          best_d = d;
          best = k;
        }
      }
    }
    out.push_back(best.value_or(plain));
  }
  return out;
}

std::vector<Point> snap_polygon_inward(std::span<const Point> points) {
  double sum = 0;
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = points[i];
    const Point b = points[(i + 1) % n];
    sum += a[0] * b[1] - b[0] * a[1];
  }
  const double sign =
      std::isnan(sum) ? std::numeric_limits<double>::quiet_NaN() : (sum >= 0 ? 1.0 : -1.0);
  return snap_vertices_inward(points, sign);
}

std::vector<Layer> pad_copper_layers(std::span<const Layer> layers) {
  std::vector<Layer> copper;
  for (Layer l : layers) {
    if (l == Layer::f_cu || l == Layer::b_cu || l == Layer::all_cu) copper.push_back(l);
  }
  return copper;
}

std::vector<Point> circle_points(int first, int end, double step, double radius, Point centre) {
  std::vector<Point> points;
  if (end <= first) return points;
  points.reserve(static_cast<std::size_t>(end - first));
  for (int i = first; i < end; ++i) {
    const double a = static_cast<double>(i) * step;
    points.push_back(
        {round_mm(centre[0] + radius * std::cos(a)), round_mm(centre[1] + radius * std::sin(a))});
  }
  return points;
}

std::optional<kv_library::Keepout> pad_clearance_keepout(double clearance,
                                                         const kv_library::Pad& pad) {
  kv_library::Keepout keepout;
  keepout.layers = pad_copper_layers(pad.layers);
  if (keepout.layers.empty()) return std::nullopt;
  if (pad.shape == kv_library::PadShape::circle) {
    // cos 7.5 degrees: the 24-gon's sides touch the grown circle.
    const double radius = (clearance + pad.size[0] / 2) / 0.9914448613738104;
    keepout.polygon = circle_points(0, 24, 0.2617993877991494, radius, pad.at);
  } else {
    const kv_library::Bounds b = kv_library::bounds(pad);
    const double x0 = round_mm(b.min_x - clearance);
    const double y0 = round_mm(b.min_y - clearance);
    const double x1 = round_mm(b.max_x + clearance);
    const double y1 = round_mm(b.max_y + clearance);
    keepout.polygon = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  }
  keepout.no_tracks = true;
  keepout.no_vias = true;
  keepout.no_copper_pour = true;
  return keepout;
}

std::optional<std::vector<kv_geom::Point>> points_from_mm(std::span<const Point> points) {
  std::vector<kv_geom::Point> out;
  out.reserve(points.size());
  for (const Point& p : points) {
    auto q = kv_geom::point_from_mm(p[0], p[1]);
    if (!q) return std::nullopt;
    out.push_back(*q);
  }
  return out;
}

std::optional<std::vector<kv_geom::Contour>> pad_outline_contours(
    std::span<const kv_library::Pad> pads) {
  std::vector<kv_geom::Contour> rings;
  rings.reserve(pads.size());
  for (const kv_library::Pad& pad : pads) {
    auto points = points_from_mm(kv_library::polygon(pad));
    if (!points) return std::nullopt;
    kv_geom::Contour ring{std::move(*points)};
    if (ring.area2() < 0) ring.reverse();
    rings.push_back(std::move(ring));
  }
  return rings;
}

std::optional<std::size_t> largest_outline(std::span<const std::vector<Point>> rings) {
  std::optional<std::size_t> best;
  double best_area = -1;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    const auto& ring = rings[i];
    if (ring.size() <= 2) continue;
    double sum = 0;
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const Point a = ring[k];
      const Point b = ring[(k + 1) % ring.size()];
      sum += a[0] * b[1] - b[0] * a[1];
    }
    const double area = std::fabs(sum) / 2;
    if (!best || area >= best_area) {
      best = i;
      best_area = area;
    }
  }
  return best;
}

namespace {

bool coincide(Point a, Point b) {
  return std::fabs(a[0] - b[0]) < 0.0015 && std::fabs(a[1] - b[1]) < 0.0015;
}

}  // namespace

std::optional<std::vector<Point>> choose_courtyard_outline(std::vector<CourtyardPiece> pieces) {
  std::vector<std::vector<Point>> rings;
  std::vector<std::vector<Point>> chains;
  for (CourtyardPiece& piece : pieces) {
    if (piece.closed) {
      rings.push_back(std::move(piece.points));
    } else if (!piece.points.empty()) {
      chains.push_back(std::move(piece.points));
    }
  }
  // The chains are taken from the end of the list, and a matched chain is
  // replaced by the list's last one: which rings form depends on that order.
  while (!chains.empty()) {
    std::vector<Point> current = std::move(chains.back());
    chains.pop_back();
    // Each round appends one chain or ends, so the walk is bounded by the count.
    for (;;) {
      if (current.size() >= 3 && coincide(current.front(), current.back())) {
        current.pop_back();
        rings.push_back(std::move(current));
        break;
      }
      std::optional<std::size_t> match;
      bool reversed = false;
      for (std::size_t i = 0; i < chains.size(); ++i) {
        if (coincide(chains[i].front(), current.back())) {
          match = i;
          break;
        }
        if (coincide(chains[i].back(), current.back())) {
          match = i;
          reversed = true;
          break;
        }
      }
      if (!match) break;
      std::vector<Point> next = std::move(chains[*match]);
      if (*match + 1 != chains.size()) chains[*match] = std::move(chains.back());
      chains.pop_back();
      if (reversed) std::reverse(next.begin(), next.end());
      current.insert(current.end(), next.begin() + 1, next.end());
    }
  }
  const auto best = largest_outline(rings);
  if (!best) return std::nullopt;
  return std::move(rings[*best]);
}

}  // namespace kv_kicad
