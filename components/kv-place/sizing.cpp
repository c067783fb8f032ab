#include "kv-place/sizing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "kv-board/board.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/text.hpp"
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

// ---- sizing the board through the design's parameters ----

LayoutPlaces layout_places(const kv_model::ResolvedLayout& layout) {
  LayoutPlaces out;
  for (const auto& [path, p] : layout.place)
    out.emplace(path, LayoutPlace{p.at.x, p.at.y, p.rotate, p.side == kv_model::Side::bottom ? std::uint8_t{1}
                                                                                              : std::uint8_t{0}});
  return out;
}

double layout_rotation(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  const double whole = std::round(r);
  if (std::abs(r - whole) < 0.001) r = whole;
  if (r >= 360.0) r = 0;
  return r;
}

namespace {

std::optional<std::size_t> size_parameter(const kv_model::Design& design, const kv_model::Expr& side) {
  const std::string* text = std::get_if<std::string>(&side.value);
  if (!text) return std::nullopt;
  const std::string_view id = kv_model::trim_white_space(*text);
  for (std::size_t i = 0; i < design.parameters.size(); ++i)
    if (design.parameters[i].id == id) return i;
  return std::nullopt;
}

}  // namespace

std::optional<BoardSizing> probe_board_sizing(std::shared_ptr<const kv_model::Design> design,
                                              const kv_board::BuiltBoard& board, const LayoutPlaces& current) {
  if (!design || !design->board) return std::nullopt;
  const auto* rect = std::get_if<kv_model::RectOutline>(&design->board->outline);
  if (!rect) return std::nullopt;
  BoardSizing sizing;
  sizing.width_parameter = size_parameter(*design, rect->size.x);
  sizing.height_parameter = size_parameter(*design, rect->size.y);
  if (!sizing.width_parameter && !sizing.height_parameter) return std::nullopt;
  sizing.design = std::move(design);
  const auto value = [&](const std::optional<std::size_t>& p) {
    return p ? sizing.design->parameters[*p].value + 10.0 : 0.0;
  };
  const std::optional<kv_model::ResolvedDesign> probe =
      resolve_at_board_size(sizing, value(sizing.width_parameter), value(sizing.height_parameter));
  if (!probe) return std::nullopt;
  sizing.moving_parts = moved_board_parts(board, current, layout_places(probe->layout));
  return sizing;
}

std::optional<kv_model::ResolvedDesign> resolve_at_board_size(const BoardSizing& sizing, double width,
                                                              double height) {
  if (!sizing.design) return std::nullopt;
  kv_model::Design copy = *sizing.design;
  const auto set = [&](const std::optional<std::size_t>& p, double v) {
    if (!p) return;
    if (*p >= copy.parameters.size()) throw std::logic_error("a board size parameter past the design's list");
    copy.parameters[*p].value = v;
  };
  set(sizing.width_parameter, width);
  set(sizing.height_parameter, height);
  auto resolved = copy.resolve();
  if (!resolved) return std::nullopt;
  return std::move(*resolved);
}

std::optional<LayoutPlace> carried_placement(std::span<const kv_board::BoardPart> parts, std::size_t part,
                                             const LayoutPlaces& before, const LayoutPlaces& after) {
  const kv_board::BoardPart& bp = parts[part];
  std::string_view key = bp.id;
  while (true) {
    if (auto path = kv_model::parse_part_path(key)) {
      const auto b = before.find(*path);
      const auto a = after.find(*path);
      if (b != before.end() && a != after.end()) {
        const LayoutPlace& old_place = b->second;
        const LayoutPlace& new_place = a->second;
        if (old_place.side == new_place.side &&
            layout_rotation(old_place.rotation) == layout_rotation(new_place.rotation)) {
          const double x = static_cast<double>(bp.position.x) / 1e6;
          const double y = static_cast<double>(bp.position.y) / 1e6;
          return LayoutPlace{new_place.x + x - old_place.x, new_place.y + y - old_place.y,
                             layout_rotation(bp.rotation), static_cast<std::uint8_t>(bp.bottom ? 1 : 0)};
        }
        if (key.size() == bp.id.size())
          return LayoutPlace{new_place.x, new_place.y, layout_rotation(new_place.rotation), new_place.side};
        return std::nullopt;
      }
    }
    const std::size_t slash = key.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    key = key.substr(0, slash);
  }
}

bool part_moved(const kv_board::BuiltBoard& board, const LayoutPlaces& before, const LayoutPlaces& after,
                std::size_t part) {
  const kv_board::BoardPart& bp = board.parts[part];
  if (!bp.placed) return false;
  const std::optional<LayoutPlace> c = carried_placement(board.parts, part, before, after);
  if (!c) return false;
  const double x = static_cast<double>(bp.position.x) / 1e6;
  const double y = static_cast<double>(bp.position.y) / 1e6;
  return std::abs(x - c->x) > 1e-6 || std::abs(y - c->y) > 1e-6 ||
         std::abs(layout_rotation(bp.rotation) - c->rotation) > 1e-6 || (bp.bottom ? 1 : 0) != c->side;
}

std::vector<std::size_t> moved_board_parts(const kv_board::BuiltBoard& board, const LayoutPlaces& before,
                                           const LayoutPlaces& after) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < board.parts.size(); ++i)
    if (part_moved(board, before, after, i)) out.push_back(i);
  return out;
}

SeedLayout build_trial_board(const BoardSizing& sizing, const kv_board::BuiltBoard& board,
                             const LayoutPlaces& current, double width, double height) {
  const auto step = [&](const std::optional<std::size_t>& p) -> double {
    if (!p || !sizing.design || *p >= sizing.design->parameters.size()) return 0;
    return sizing.design->parameters[*p].step.value_or(0);
  };
  const double w = sizing.width_parameter ? round_up_to_step(width, step(sizing.width_parameter)) : width;
  const double h = sizing.height_parameter ? round_up_to_step(height, step(sizing.height_parameter)) : height;
  SeedLayout out = build_trial_board(w, h);
  const std::optional<kv_model::ResolvedDesign> at = resolve_at_board_size(sizing, w, h);
  if (!at) return out;
  const LayoutPlaces after = layout_places(at->layout);
  std::vector<SeedRecord> seeds;
  for (std::size_t i : sizing.moving_parts) {
    if (i >= board.parts.size()) continue;
    if (const std::optional<LayoutPlace> c = carried_placement(board.parts, i, current, after))
      seeds.push_back({i, c->x, c->y, c->rotation, c->side});
  }
  out.seeds = std::move(seeds);
  return out;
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

FitTerms fit_terms(const FitRequest& request) {
  const auto positive = [](std::optional<double> v) -> std::optional<double> {
    if (v && std::isfinite(*v) && *v > 0) return v;
    return std::nullopt;
  };
  FitTerms t;
  t.width = positive(request.width);
  t.height = positive(request.height);
  if (const auto room = positive(request.room)) t.room = std::min(*room, 1.0);
  t.aspect_present = request.aspect.has_value();
  if (request.aspect && std::isfinite(*request.aspect) && *request.aspect > 0.1 && *request.aspect < 10)
    t.aspect = request.aspect;
  return t;
}

namespace {

std::string quoted_names(std::span<const std::string> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", `" : "`") + names[i] + "`";
  return out;
}

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

std::string stuck_parts_sentence(std::span<const std::string> names, std::string_view size) {
  const bool one = names.size() == 1;
  const std::string them = one ? "it" : "them";
  return quoted_names(names) + " can't move (" + (one ? "it is" : "they are") +
         " locked, or not among the parts to place), and the board leaves " + them +
         " outside: it needs to be at least " + std::string(size) + ". Unlock " + them +
         ", or give the board more room.";
}

bool fits_requested_board(double w, double h, double clearance, std::optional<double> width,
                          std::optional<double> height) {
  const double q = 2 * std::max(clearance, 0.0);
  if (width && height) {
    const auto within = [&](double a, double b) { return a + q <= *width + 1e-6 && b + q <= *height + 1e-6; };
    return within(w, h) || within(h, w);
  }
  if (width) return q + std::min(w, h) <= *width + 1e-6;
  if (height) return q + std::min(w, h) <= *height + 1e-6;
  return true;
}

std::string part_size_entry(std::string_view name, double w, double h) {
  return "`" + std::string(name) + "` (" + one_decimal(w) + " \u00d7 " + one_decimal(h) + " mm)";
}

std::string unholdable_parts_sentence(std::optional<double> width, std::optional<double> height,
                                      std::span<const std::string> entries) {
  std::string board;
  if (width && height)
    board = shortest(*width) + " \u00d7 " + shortest(*height) + " mm";
  else if (width)
    board = shortest(*width) + " mm wide";
  else if (height)
    board = shortest(*height) + " mm high";
  std::string list;
  for (std::size_t i = 0; i < entries.size(); ++i) list += (i ? ", " : "") + entries[i];
  return "A board " + board + " can't hold " + list + " in any turn, with the edge clearance.";
}

double spreading_margin(std::span<const std::pair<double, double>> boxes, double target) {
  if (boxes.empty()) return 2.0;
  const auto area = [&](double m) {
    double sum = 0;
    for (const auto& [w, h] : boxes) sum += (w + m) * (h + m);
    return sum;
  };
  if (area(2.0) <= target) return 2.0;
  double lo = 0, hi = 2.0;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    if (area(mid) >= target)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

std::string spreading_note(double margin, double width, double height) {
  return "The parts keep " + one_decimal(margin) + " mm apart for tracks and vias, as asked: the board is " +
         shortest(width) + " \u00d7 " + shortest(height) + " mm.";
}

std::string spreading_failed_note(double margin, bool both_sides_given) {
  return "The parts don't fit " + one_decimal(margin) + " mm apart for routing" +
         (both_sides_given ? " on the board given" : "") + ", so they keep their usual spacing.";
}

BoardSize start_board_size(double area, double rho, double largest, double reach_x, double reach_y,
                           std::optional<double> width, std::optional<double> height) {
  const double floor_w = std::max(2 * reach_x + 1, largest + 2);
  const double floor_h = std::max(2 * reach_y + 1, largest + 2);
  if (width && height) return {*width, *height};
  if (width) return {*width, std::max(area / *width, floor_h)};
  if (height) return {std::max(area / *height, floor_w), *height};
  return {std::max(std::sqrt(area * rho), floor_w), std::max(std::sqrt(area / rho), floor_h)};
}

GrowSides sides_to_grow(const PlaceModel& model, std::span<const std::string> unfit,
                        std::span<const std::string> previous, bool width_may_grow, bool height_requested) {
  if (std::ranges::equal(unfit, previous)) return {true, true};
  bool wants_width = false, wants_height = false;
  for (const std::string& name : unfit) {
    const auto it = std::ranges::find_if(model.parts, [&](const PlacePart& p) { return p.name == name; });
    if (it == model.parts.end() || !it->edge_rule || it->edge_rule->any) {
      wants_width = wants_height = true;
    } else if (it->edge_rule->edge == SIDE_TOP || it->edge_rule->edge == SIDE_BOTTOM) {
      wants_width = true;
    } else {
      wants_height = true;
    }
  }
  GrowSides out;
  out.height = wants_height || !width_may_grow || !wants_width;
  out.width = wants_width || !wants_height || height_requested;
  return out;
}

namespace {

std::string quoted_list(std::span<const std::string> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", `" : "`") + names[i] + "`";
  return out;
}

}  // namespace

std::string size_search_failure(std::optional<double> width, std::optional<double> height, double last_width,
                                double last_height, std::span<const std::string> unfit) {
  const std::string names = quoted_list(unfit);
  if (width && height)
    return "A " + shortest(*width) + " \u00d7 " + shortest(*height) + " mm board doesn't hold these parts: " + names +
           " didn't fit (a constraint may keep them apart).";
  if (width)
    return "No board " + shortest(*width) + " mm wide, up to " + shortest(last_height) +
           " mm high, holds these parts: " + names + " didn't fit (a constraint may keep them apart).";
  if (height)
    return "No board " + shortest(*height) + " mm high, up to " + shortest(last_width) +
           " mm wide, holds these parts: " + names + " didn't fit (a constraint may keep them apart).";
  return "No board up to " + shortest(last_width) + " \u00d7 " + shortest(last_height) +
         " mm holds these parts: a constraint may keep them apart, or a part may not fit any board of this shape (" +
         names + " didn't fit).";
}

BoardSize shrink_proposal(bool aspect, std::optional<double> width, std::optional<double> height, BoardSize fitted,
                          BoardSize needed) {
  if (aspect && !width && !height) {
    const double s = std::min(std::max(needed.width / fitted.width, needed.height / fitted.height), 1.0);
    return {std::ceil(fitted.width * s), std::ceil(fitted.height * s)};
  }
  return {width ? fitted.width : std::min(std::ceil(needed.width), fitted.width),
          height ? fitted.height : std::min(std::ceil(needed.height), fitted.height)};
}

bool shrink_worth_trying(BoardSize fitted, BoardSize proposal) {
  return 0.9 * fitted.width * fitted.height > proposal.width * proposal.height;
}

BoardSize shrink_regrown(BoardSize fitted, BoardSize proposal) {
  return {std::min(fitted.width, std::ceil(proposal.width * 1.08)),
          std::min(fitted.height, std::ceil(proposal.height * 1.08))};
}

std::string released_parts_note(std::span<const std::string> names, double width, double height) {
  const bool one = names.size() == 1;
  return quoted_list(names) + " didn't fit the " + shortest(width) + " \u00d7 " + shortest(height) +
         " mm board where " + (one ? "it was" : "they were") + ", so " + (one ? "it was" : "they were") +
         " placed again.";
}

bool growth_applies(const kv_model::Layout& layout, std::size_t old_parts, std::size_t new_parts,
                    bool old_part_locked) {
  if (!layout.tracks.empty() || !layout.vias.empty() || !layout.keepouts.empty() || !layout.graphics.empty())
    return false;
  if (std::ranges::any_of(layout.zones, [](const kv_model::Zone& z) { return z.outline.has_value(); })) return false;
  if (std::ranges::any_of(layout.constraints, [](const kv_model::PlacementConstraint& c) {
        return std::holds_alternative<kv_model::RegionConstraint>(c.kind);
      }))
    return false;
  return old_parts > 0 && new_parts > 0 && !old_part_locked;
}

Pt growth_pull(const PlaceModel& model, const Box& board) {
  const Pt centre = board.centre();
  Pt pull;
  for (const PlaceNet& net : model.nets) {
    if (!(net.weight > 0)) continue;
    const bool reaches_new = std::ranges::any_of(net.pins, [&](const PinRef& r) {
      return r.first < model.parts.size() && model.parts[r.first].to_place;
    });
    if (!reaches_new) continue;
    for (const auto& [part, pad] : net.pins) {
      if (part >= model.parts.size()) continue;
      const PlacePart& p = model.parts[part];
      if (p.to_place || p.existing_side == NO_SIDE || pad >= p.base.pin_points.size()) continue;
      const Pt offset = rotate_point(p.base.pin_points[pad], p.existing_rotation, p.existing_side == 1);
      pull.x += net.weight * (p.existing.x + offset.x - centre.x);
      pull.y += net.weight * (p.existing.y + offset.y - centre.y);
    }
  }
  return pull;
}

bool grows_vertically(std::span<const Side> new_part_edges, Pt pull) {
  if (std::ranges::any_of(new_part_edges, [](Side s) { return s == SIDE_LEFT || s == SIDE_RIGHT; })) return true;
  if (!new_part_edges.empty()) return false;
  return std::abs(pull.x) <= std::abs(pull.y);
}

std::array<Side, 2> growth_sides(bool vertical, Pt pull, std::size_t at_preferred, std::size_t at_other) {
  Side preferred = 0, other = 0;
  if (vertical) {
    preferred = pull.y >= 0 ? SIDE_TOP : SIDE_BOTTOM;
    other = pull.y >= 0 ? SIDE_BOTTOM : SIDE_TOP;
  } else {
    preferred = pull.x >= 0 ? SIDE_RIGHT : SIDE_LEFT;
    other = pull.x >= 0 ? SIDE_LEFT : SIDE_RIGHT;
  }
  if (at_other < at_preferred) return {other, preferred};
  return {preferred, other};
}

double growth_length(double part_area, double along, double across) {
  return std::max(2 * part_area / std::max(across, 1.0), along + 1);
}

Pt growth_shift(std::optional<Side> side, double width, double height, const Box& board) {
  const Pt centre = board.centre();
  Pt shift{-centre.x, -centre.y};
  if (side == SIDE_RIGHT) shift.x = -width / 2 - board.x0;
  if (side == SIDE_LEFT) shift.x = width / 2 - board.x1;
  if (side == SIDE_TOP) shift.y = -height / 2 - board.y0;
  if (side == SIDE_BOTTOM) shift.y = height / 2 - board.y1;
  return {round_report(shift.x), round_report(shift.y)};
}

std::string growth_note(double growth, Side side, double shift, std::span<const std::string> released) {
  static constexpr const char* NAMES[4] = {"right", "top", "left", "bottom"};
  char moved[64];
  std::snprintf(moved, sizeof moved, "%.1f", shift);
  std::string note = "The board grew " + shortest(growth) + " mm on its " + (side < 4 ? NAMES[side] : "") +
                     " side for the new parts; the parts already placed moved " + moved +
                     " mm with the rest of the layout, as they were";
  if (!released.empty()) {
    note += ", but ";
    for (std::size_t i = 0; i < released.size(); ++i) note += (i ? ", `" : "`") + released[i] + "`";
    note += " at that edge, placed again";
  }
  return note + ".";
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
