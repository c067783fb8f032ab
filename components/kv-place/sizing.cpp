#include "kv-place/sizing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

namespace kv_place {

double trial_corner_radius(double width, double height) {
  const double r = std::clamp(std::min(width, height) / 20.0, 0.5, 2.0);
  return std::round(r * 2.0) / 2.0;
}

double round_up_to_step(double v, double step) {
  if (!(step > 0)) return v;
  return std::ceil(v / step - 1e-9) * step;
}

SeedLayout build_trial_board(double width, double height) {
  SeedLayout out;
  out.board = SeedBoard{width, height, trial_corner_radius(width, height)};
  return out;
}

namespace {

void append_arc(std::vector<Pt>& out, Pt centre, double radius, double from, double to) {
  const std::size_t n = arc_step_count(from, to);
  for (const Pt& p : arc_points(centre, radius, from, to, n, 0, n)) out.push_back(p);
}

// Turned by the angle (exact at quarter turns) and moved to the centre.
std::vector<Pt> placed(std::vector<Pt> ring, double rotation, Pt centre) {
  double a = std::fmod(rotation, 360.0);
  if (a < 0) a += 360.0;
  for (Pt& p : ring) {
    const Pt r = rotate_point(p, a, false);
    p = {r.x + centre.x, r.y + centre.y};
  }
  return ring;
}

}  // namespace

std::vector<Pt> outline_polygon(const kv_model::ResolvedArea& shape) {
  return std::visit(
      [](const auto& s) -> std::vector<Pt> {
        using S = std::decay_t<decltype(s)>;
        std::vector<Pt> out;
        if constexpr (std::is_same_v<S, kv_model::ResolvedRectArea>) {
          const double w = s.size.x / 2;
          const double h = s.size.y / 2;
          const double r = std::clamp(s.corners.value_or(0.0), 0.0, std::min(w, h));
          if (!(r > 0)) {
            out = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
          } else {
            const Pt centres[4] = {{w - r, -(h - r)}, {w - r, h - r}, {-(w - r), h - r}, {-(w - r), -(h - r)}};
            for (int k = 0; k < 4; ++k) {
              const double from = -90.0 + 90.0 * k;
              for (const Pt& p : arc_points(centres[k], r, from, from + 90.0, 18, 0, 18)) out.push_back(p);
            }
          }
          return placed(std::move(out), s.rotate, {s.at.x, s.at.y});
        } else if constexpr (std::is_same_v<S, kv_model::ResolvedCircleArea>) {
          const double r = s.diameter / 2;
          for (const Pt& p : arc_points({s.at.x, s.at.y}, r, 0, 360, 72, 0, 71)) out.push_back(p);
          return out;
        } else if constexpr (std::is_same_v<S, kv_model::ResolvedPolygon>) {
          for (const kv_model::ResolvedOutlinePoint& point : s.points) {
            if (const auto* xy = std::get_if<kv_model::ResolvedXy>(&point))
              out.push_back({xy->x, xy->y});
            else if (const auto* arc = std::get_if<kv_model::ResolvedArc>(&point))
              append_arc(out, {arc->center.x, arc->center.y}, arc->radius, arc->from, arc->to);
          }
          return out;
        } else {
          const double dx = s.to.x - s.from.x;
          const double dy = s.to.y - s.from.y;
          const double dir = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
          const double r = s.width / 2;
          for (const Pt& p : arc_points({s.to.x, s.to.y}, r, dir - 90, dir + 90, 36, 0, 36)) out.push_back(p);
          for (const Pt& p : arc_points({s.from.x, s.from.y}, r, dir + 90, dir + 270, 36, 0, 36)) out.push_back(p);
          return out;
        }
      },
      shape);
}

}  // namespace kv_place
