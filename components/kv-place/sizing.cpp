#include "kv-place/sizing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <type_traits>
#include <variant>

#include "kv-board/board.hpp"
#include "kv-place/report.hpp"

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

// ---- fitting and growing the board: selections and texts ----

std::vector<std::size_t> new_part_indices(const PlaceModel& model) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < model.parts.size(); ++i)
    if (model.parts[i].to_place) out.push_back(i);
  return out;
}

std::vector<std::size_t> kept_part_indices(const PlaceModel& model, std::size_t first, std::size_t last,
                                           std::span<const std::size_t> excluded) {
  std::vector<std::size_t> out;
  last = std::min(last, model.parts.size());
  for (std::size_t i = first; i < last; ++i) {
    const PlacePart& p = model.parts[i];
    if (p.to_place || p.existing_side == NO_SIDE) continue;
    if (std::ranges::find(excluded, p.board_index) != excluded.end()) continue;
    out.push_back(i);
  }
  return out;
}

std::vector<Side> edge_rule_sides(const PlaceModel& model, std::span<const std::size_t> parts) {
  std::vector<Side> out;
  for (std::size_t i : parts) {
    const std::optional<EdgeRule>& rule = model.parts[i].edge_rule;
    if (rule && !rule->any) out.push_back(rule->edge);
  }
  return out;
}

bool part_at_edge(const PlaceModel& model, std::size_t part, const Box& board, Side side) {
  const PlacePart& p = model.parts[part];
  if (p.existing_side == NO_SIDE) return false;
  const Box c = orient_variant(p.base, p.facing, p.existing_rotation, p.existing_side == 1).courtyard;
  const double x = p.existing.x, y = p.existing.y;
  double gap = std::numeric_limits<double>::quiet_NaN();
  switch (side) {
    case SIDE_RIGHT: gap = board.x1 - (x + c.x1); break;
    case SIDE_TOP: gap = board.y1 - (y + c.y1); break;
    case SIDE_LEFT: gap = (x + c.x0) - board.x0; break;
    case SIDE_BOTTOM: gap = (y + c.y0) - board.y0; break;
    default: break;
  }
  return gap < 1.5;
}

std::vector<std::size_t> parts_at_grown_edge(const PlaceModel& model, std::span<const std::size_t> parts,
                                             const Box& board, Side side) {
  std::vector<std::size_t> out;
  for (std::size_t i : parts)
    if (part_at_edge(model, i, board, side)) out.push_back(i);
  return out;
}

std::size_t count_parts_at_edge(const PlaceModel& model, std::span<const std::size_t> parts, const Box& board,
                                Side side) {
  return static_cast<std::size_t>(
      std::ranges::count_if(parts, [&](std::size_t i) { return part_at_edge(model, i, board, side); }));
}

bool any_placed_part_locked(const PlaceModel& model, const kv_board::BuiltBoard& board,
                            std::span<const std::size_t> parts) {
  return std::ranges::any_of(parts, [&](std::size_t i) {
    const std::size_t b = model.parts[i].board_index;
    return b < board.parts.size() && board.parts[b].placed && board.parts[b].locked;
  });
}

namespace {

bool listed(std::span<const std::string> scope, const std::string& name) {
  if (scope.empty()) return true;
  return std::ranges::any_of(scope, [&](const std::string& s) {
    return name == s || (name.size() > s.size() && name.compare(0, s.size(), s) == 0 && name[s.size()] == '/');
  });
}

}  // namespace

std::optional<Side> choose_growth_side(const PlaceModel& model, std::span<const std::size_t> parts,
                                       const Box& board, const Side (&sides)[2],
                                       std::span<const std::string> scope) {
  for (const Side side : sides) {
    const bool free = std::ranges::all_of(parts, [&](std::size_t i) {
      return !part_at_edge(model, i, board, side) || listed(scope, model.parts[i].name);
    });
    if (free) return side;
  }
  return std::nullopt;
}

std::vector<std::string> quoted_part_names(const PlaceModel& model, std::span<const std::size_t> parts) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (std::size_t i : parts) out.push_back("`" + model.parts[i].name + "`");
  return out;
}

std::vector<std::string> quoted_board_part_names(const kv_board::BuiltBoard& board,
                                                 std::span<const std::size_t> parts) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (std::size_t i : parts) out.push_back("`" + board.parts[i].id + "`");
  return out;
}

std::vector<std::string_view> placed_board_part_names(const kv_board::BuiltBoard& board) {
  std::vector<std::string_view> out;
  for (const kv_board::BoardPart& p : board.parts)
    if (p.placed) out.push_back(p.id);
  return out;
}

std::vector<std::string> dimension_shortfalls(const DimensionRecord& width, const DimensionRecord& height) {
  std::vector<std::string> out;
  for (const DimensionRecord* d : {&width, &height}) {
    if (!d->fixed || !(d->needed > d->given + 0.000001)) continue;
    char one[64];
    std::snprintf(one, sizeof one, "%.1f", d->needed);
    out.push_back(std::string(one) + " mm " + std::string(d->label) + " (it's " + shortest(d->given) + " mm)");
  }
  return out;
}

}  // namespace kv_place
