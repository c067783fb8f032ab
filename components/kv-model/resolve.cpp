#include "kv-model/resolve.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kv-model/resolved_checks.hpp"

namespace kv_model {

// ---- paths ----

void ResolvePath::append_to(std::string& out) const {
  if (parent_) parent_->append_to(out);
  switch (kind_) {
    case Kind::Text:
      out += text_;
      break;
    case Kind::Field:
      if (!out.empty()) out += '.';
      out += text_;
      break;
    case Kind::Index:
      out += '[';
      out += std::to_string(index_);
      out += ']';
      break;
    case Kind::Label:
      out += '[';
      out += text_;
      out += ']';
      break;
    case Kind::Entry:
      out = error_path_push(out, text_);
      break;
  }
}

std::string ResolvePath::text() const {
  std::string out;
  append_to(out);
  return out;
}

// ---- fields ----

ParameterScope parameter_scope(const Design& design) {
  ParameterScope scope;
  scope.reserve(design.parameters.size());
  for (const Parameter& parameter : design.parameters) {
    scope.insert_or_assign(parameter.id, parameter.value);
  }
  return scope;
}

double normalize_rotation(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  // A tiny negative angle rounds up to 360 itself; +0.0 also turns -0 into 0.
  if (r >= 360.0) r = 0;
  return r + 0.0;
}

namespace {

// Expressions, and numbers out of range: kept apart from the plain-number path that
// nearly every field of a large design takes.
[[gnu::noinline]] double eval_field_slow(ResolveContext& context, const Expr& expr,
                                         const ResolvePath& path) {
  const ParameterScope& scope = context.scope;
  const auto lookup = [&scope](std::string_view name) -> std::optional<double> {
    const auto found = scope.find(name);
    if (found == scope.end()) return std::nullopt;
    return found->second;
  };
  auto value = evaluate_expr_field(expr, lookup);
  if (value) return *value;
  context.errors.push_back(ModelError::make(path.text(), value.error()));
  // A value out of range stays in the field; one that does not evaluate holds 0.
  if (const double* number = std::get_if<double>(&expr.value)) return *number;
  const auto again = evaluate_expr(std::get<std::string>(expr.value), lookup);
  return again ? *again : 0.0;
}

}  // namespace

double eval_field(ResolveContext& context, const Expr& expr, const ResolvePath& path) {
  if (const double* number = std::get_if<double>(&expr.value)) {
    if (std::fabs(*number) <= EXPR_VALUE_LIMIT) return *number;
  }
  return eval_field_slow(context, expr, path);
}

ResolvedXy eval_point(ResolveContext& context, const XyPair& xy, const ResolvePath& path) {
  ResolvedXy out;
  out.x = eval_field(context, xy.x, path.index(0));
  out.y = eval_field(context, xy.y, path.index(1));
  return out;
}

namespace {

std::optional<double> eval_optional(ResolveContext& context, const std::optional<Expr>& expr,
                                    const ResolvePath& path) {
  if (!expr) return std::nullopt;
  return eval_field(context, *expr, path);
}

std::optional<ResolvedXy> eval_optional_point(ResolveContext& context,
                                              const std::optional<XyPair>& xy,
                                              const ResolvePath& path) {
  if (!xy) return std::nullopt;
  return eval_point(context, *xy, path);
}

double eval_rotation(ResolveContext& context, const Expr& expr, const ResolvePath& path) {
  return normalize_rotation(eval_field(context, expr, path));
}

std::optional<double> eval_optional_rotation(ResolveContext& context,
                                             const std::optional<Expr>& expr,
                                             const ResolvePath& path) {
  if (!expr) return std::nullopt;
  return eval_rotation(context, *expr, path);
}

// Hands an item to the resolver of its kind.
constexpr auto resolve_item = [](const auto& item, ResolveContext& context,
                                 const ResolvePath& path) { return resolve(item, context, path); };

// Plain numbers in range: what eval_field takes as they are.
[[gnu::always_inline]] inline bool plain_point(const XyPair& xy) {
  const double* x = std::get_if<double>(&xy.x.value);
  const double* y = std::get_if<double>(&xy.y.value);
  return x != nullptr && y != nullptr && std::fabs(*x) <= EXPR_VALUE_LIMIT &&
         std::fabs(*y) <= EXPR_VALUE_LIMIT;
}

// A list of points: a point of two plain numbers in range (nearly every point of a
// large design) is taken as eval_point takes it, in line; any other entry goes to the
// entry's resolver at its index. Only checking, a list of plain points alone stays
// empty (see ResolveContext).

template <class Point, class Resolve>
auto resolve_point_list(const std::vector<Point>& points, ResolveContext& context,
                        const ResolvePath& list_path, Resolve resolve) {
  std::vector<decltype(resolve(points.front(), context, list_path))> out;
  if (context.only_checking &&
      std::all_of(points.begin(), points.end(), [](const Point& point) {
        const auto* xy = std::get_if<XyPair>(&point);
        return xy != nullptr && plain_point(*xy);
      })) {
    return out;
  }
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (const auto* xy = std::get_if<XyPair>(&points[i]); xy != nullptr && plain_point(*xy)) {
      out.emplace_back(ResolvedXy{*std::get_if<double>(&xy->x.value),
                                  *std::get_if<double>(&xy->y.value)});
      continue;
    }
    out.push_back(resolve(points[i], context, list_path.index(i)));
  }
  return out;
}

std::vector<ResolvedOutlinePoint> resolve_points(const std::vector<PolygonPoint>& points,
                                                 ResolveContext& context, const ResolvePath& path) {
  return resolve_point_list(points, context, path, resolve_outline_point);
}

}  // namespace

// ---- board ----

ResolvedOutlinePoint resolve_outline_point(const PolygonPoint& entry, ResolveContext& context,
                                           const ResolvePath& path) {
  if (const auto* xy = std::get_if<XyPair>(&entry)) return eval_point(context, *xy, path);
  const Arc& arc = std::get<Arc>(entry);
  const ResolvePath at = path.field("arc");
  ResolvedArc out;
  out.center = eval_point(context, arc.center, at.field("center"));
  out.radius = eval_field(context, arc.radius, at.field("radius"));
  out.from = eval_field(context, arc.from, at.field("from"));
  out.to = eval_field(context, arc.to, at.field("to"));
  return out;
}

ResolvedArea resolve(const Area& area, ResolveContext& context, const ResolvePath& path) {
  return std::visit(
      [&](const auto& shape) -> ResolvedArea {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, RectArea>) {
          ResolvedRectArea out;
          out.at = eval_point(context, shape.at, path.field("at"));
          out.size = eval_point(context, shape.size, path.field("size"));
          out.corners = eval_optional(context, shape.corners, path.field("corners"));
          out.rotate = eval_rotation(context, shape.rotate, path.field("rotate"));
          return out;
        } else if constexpr (std::is_same_v<T, CircleArea>) {
          ResolvedCircleArea out;
          out.at = eval_point(context, shape.at, path.field("at"));
          out.diameter = eval_field(context, shape.diameter, path.field("diameter"));
          return out;
        } else if constexpr (std::is_same_v<T, PolygonOutline>) {
          return ResolvedPolygon{resolve_points(shape.points, context, path.field("points"))};
        } else {
          ResolvedSlotArea out;
          out.from = eval_point(context, shape.from, path.field("from"));
          out.to = eval_point(context, shape.to, path.field("to"));
          out.width = eval_field(context, shape.width, path.field("width"));
          return out;
        }
      },
      area);
}

ResolvedOutline resolve(const Outline& outline, ResolveContext& context, const ResolvePath& path) {
  return std::visit(
      [&](const auto& shape) -> ResolvedOutline {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, RectOutline>) {
          ResolvedRectOutline out;
          out.size = eval_point(context, shape.size, path.field("size"));
          out.corners = eval_optional(context, shape.corners, path.field("corners"));
          out.chamfer = eval_optional(context, shape.chamfer, path.field("chamfer"));
          return out;
        } else if constexpr (std::is_same_v<T, PolygonOutline>) {
          return ResolvedPolygon{resolve_points(shape.points, context, path.field("points"))};
        } else {
          ResolvedSvgOutline out;
          out.asset = shape.asset;
          out.size = eval_point(context, shape.size, path.field("size"));
          return out;
        }
      },
      outline);
}

ResolvedRules resolve(const Rules& rules, ResolveContext& context, const ResolvePath& path) {
  ResolvedRules out;
  out.clearance = eval_optional(context, rules.clearance, path.field("clearance"));
  out.track_width = eval_optional(context, rules.track_width, path.field("trackWidth"));
  out.via_drill = eval_optional(context, rules.via_drill, path.field("viaDrill"));
  out.via_diameter = eval_optional(context, rules.via_diameter, path.field("viaDiameter"));
  out.annular_ring = eval_optional(context, rules.annular_ring, path.field("annularRing"));
  out.drill = eval_optional(context, rules.drill, path.field("drill"));
  out.hole_to_hole = eval_optional(context, rules.hole_to_hole, path.field("holeToHole"));
  out.hole_clearance = eval_optional(context, rules.hole_clearance, path.field("holeClearance"));
  out.edge_clearance = eval_optional(context, rules.edge_clearance, path.field("edgeClearance"));
  out.silk_width = eval_optional(context, rules.silk_width, path.field("silkWidth"));
  out.silk_text_height =
      eval_optional(context, rules.silk_text_height, path.field("silkTextHeight"));
  out.silk_clearance = eval_optional(context, rules.silk_clearance, path.field("silkClearance"));
  out.mask_web = eval_optional(context, rules.mask_web, path.field("maskWeb"));
  out.mask_expansion = eval_optional(context, rules.mask_expansion, path.field("maskExpansion"));
  return out;
}

ResolvedNetClass resolve(const NetClass& net_class, ResolveContext& context,
                         const ResolvePath& path) {
  ResolvedNetClass out;
  out.id = net_class.id;
  out.nets = net_class.nets;
  out.width = eval_optional(context, net_class.width, path.field("width"));
  out.clearance = eval_optional(context, net_class.clearance, path.field("clearance"));
  if (net_class.via) {
    const ResolvePath via = path.field("via");
    ResolvedViaSize size;
    size.drill = eval_field(context, net_class.via->drill, via.field("drill"));
    size.diameter = eval_field(context, net_class.via->diameter, via.field("diameter"));
    out.via = size;
  }
  if (net_class.pair) {
    const ResolvePath pair = path.field("pair");
    ResolvedPairSize size;
    size.width = eval_field(context, net_class.pair->width, pair.field("width"));
    size.gap = eval_field(context, net_class.pair->gap, pair.field("gap"));
    size.impedance = eval_optional(context, net_class.pair->impedance, pair.field("impedance"));
    out.pair = size;
  }
  out.impedance = eval_optional(context, net_class.impedance, path.field("impedance"));
  return out;
}

ResolvedBoard resolve(const Board& board, ResolveContext& context, const ResolvePath& path) {
  ResolvedBoard out;
  out.outline = resolve(board.outline, context, path.field("outline"));
  out.cutouts =
      resolve_labelled_list(board.cutouts, context, path.field("cutouts"),
                            [](const Cutout& cutout, ResolveContext& c, const ResolvePath& p) {
                              return ResolvedCutout{cutout.id, resolve(cutout.area, c, p)};
                            });
  out.thickness = eval_field(context, board.thickness, path.field("thickness"));
  out.net_classes =
      resolve_labelled_list(board.net_classes, context, path.field("netClasses"), resolve_item);
  out.rules = resolve(board.rules, context, path.field("rules"));
  out.layers = board.layers;
  out.copper = board.copper;
  out.process = board.process;
  out.mask = board.mask;
  out.silk = board.silk;
  out.finish = board.finish;
  out.castellated = board.castellated;
  return out;
}

ResolvedZone resolve(const Zone& zone, ResolveContext& context, const ResolvePath& path) {
  ResolvedZone out;
  out.id = zone.id;
  out.net = zone.net;
  out.layers = zone.layers;
  if (zone.outline) out.outline = resolve(*zone.outline, context, path.field("outline"));
  out.priority = zone.priority;
  out.clearance = eval_optional(context, zone.clearance, path.field("clearance"));
  out.min_width = eval_optional(context, zone.min_width, path.field("minWidth"));
  if (zone.thermal) {
    const ResolvePath thermal = path.field("thermal");
    ResolvedThermal t;
    t.gap = eval_optional(context, zone.thermal->gap, thermal.field("gap"));
    t.spoke = eval_optional(context, zone.thermal->spoke, thermal.field("spoke"));
    out.thermal = t;
  }
  out.connect = zone.connect;
  out.islands = zone.islands;
  out.name = zone.name;
  return out;
}

// ---- layout ----

ResolvedPlacement resolve(const Placement& placement, ResolveContext& context,
                          const ResolvePath& path) {
  ResolvedPlacement out;
  out.at = eval_point(context, placement.at, path.field("at"));
  out.rotate = eval_rotation(context, placement.rotate, path.field("rotate"));
  out.side = placement.side;
  out.locked = placement.locked;
  return out;
}

ResolvedDesignatorPlacement resolve(const DesignatorPlacement& placement, ResolveContext& context,
                                    const ResolvePath& path) {
  ResolvedDesignatorPlacement out;
  out.offset = eval_optional_point(context, placement.offset, path.field("offset"));
  out.rotate = eval_optional_rotation(context, placement.rotate, path.field("rotate"));
  out.size = eval_optional(context, placement.size, path.field("size"));
  out.hidden = placement.hidden;
  return out;
}

ResolvedLegendPlacement resolve(const LegendPlacement& placement, ResolveContext& context,
                                const ResolvePath& path) {
  ResolvedLegendPlacement out;
  out.offset = eval_optional_point(context, placement.offset, path.field("offset"));
  out.rotate = eval_optional_rotation(context, placement.rotate, path.field("rotate"));
  out.size = eval_optional(context, placement.size, path.field("size"));
  out.text = placement.text;
  out.hidden = placement.hidden;
  return out;
}

ResolvedConstraint resolve(const PlacementConstraint& constraint, ResolveContext& context,
                           const ResolvePath& path) {
  ResolvedConstraint out;
  out.id = constraint.id;
  out.kind = std::visit(
      [&](const auto& kind) -> ResolvedConstraintKind {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, EdgeConstraint>) {
          return ResolvedEdgeConstraint{kind.edge, kind.parts,
                                        eval_optional(context, kind.max, path.field("max"))};
        } else if constexpr (std::is_same_v<T, NearConstraint>) {
          return ResolvedNearConstraint{kind.near, kind.to,
                                        eval_field(context, kind.max, path.field("max"))};
        } else if constexpr (std::is_same_v<T, AwayConstraint>) {
          return ResolvedAwayConstraint{kind.away, kind.from,
                                        eval_field(context, kind.min, path.field("min"))};
        } else if constexpr (std::is_same_v<T, RegionConstraint>) {
          return ResolvedRegionConstraint{resolve(kind.region, context, path.field("region")),
                                          kind.parts};
        } else if constexpr (std::is_same_v<T, OrientConstraint>) {
          // Every angle is evaluated (and reported) before any is normalised.
          std::vector<double> angles =
              resolve_indexed_list(kind.orient, context, path.field("orient"),
                                   [](const Expr& angle, ResolveContext& c, const ResolvePath& p) {
                                     return eval_field(c, angle, p);
                                   });
          for (double& angle : angles) angle = normalize_rotation(angle);
          return ResolvedOrientConstraint{std::move(angles), kind.parts};
        } else {
          return kind;  // side and group hold no number
        }
      },
      constraint.kind);
  return out;
}

ResolvedPathPoint resolve_path_point(const TrackPoint& step, ResolveContext& context,
                                     const ResolvePath& path) {
  if (const auto* xy = std::get_if<XyPair>(&step)) return eval_point(context, *xy, path);
  const TrackArc& arc = std::get<TrackArc>(step);
  const ResolvePath at = path.field("arc");
  ResolvedTrackArc out;
  out.through = eval_point(context, arc.through, at.field("through"));
  out.end = eval_point(context, arc.end, at.field("end"));
  return out;
}

ResolvedTrack resolve(const Track& track, ResolveContext& context, const ResolvePath& path) {
  ResolvedTrack out;
  out.id = track.id;
  out.net = track.net;
  out.layer = track.layer;
  out.width = eval_field(context, track.width, path.field("width"));
  out.path = resolve_point_list(track.path, context, path.field("path"), resolve_path_point);
  out.auto_routed = track.auto_routed;
  out.locked = track.locked;
  return out;
}

ResolvedVia resolve(const Via& via, ResolveContext& context, const ResolvePath& path) {
  ResolvedVia out;
  out.id = via.id;
  out.net = via.net;
  out.at = eval_point(context, via.at, path.field("at"));
  out.drill = eval_field(context, via.drill, path.field("drill"));
  out.diameter = eval_field(context, via.diameter, path.field("diameter"));
  out.layers = via.layers;
  out.auto_routed = via.auto_routed;
  out.locked = via.locked;
  return out;
}

ResolvedKeepout resolve(const Keepout& keepout, ResolveContext& context, const ResolvePath& path) {
  ResolvedKeepout out;
  out.id = keepout.id;
  out.outline = resolve(keepout.outline, context, path.field("outline"));
  out.layers = keepout.layers;
  out.forbid = keepout.forbid;
  out.name = keepout.name;
  return out;
}

ResolvedGraphic resolve(const LayoutGraphic& graphic, ResolveContext& context,
                        const ResolvePath& path) {
  ResolvedGraphic out;
  out.id = graphic.id;
  out.layer = graphic.layer;
  out.shape = std::visit(
      [&](const auto& shape) -> ResolvedGraphicShape {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, TextGraphic>) {
          ResolvedTextGraphic g;
          g.text = shape.text;
          g.at = eval_point(context, shape.at, path.field("at"));
          g.size = eval_field(context, shape.size, path.field("size"));
          g.thickness = eval_optional(context, shape.thickness, path.field("thickness"));
          g.rotate = eval_rotation(context, shape.rotate, path.field("rotate"));
          g.align = shape.align;
          return g;
        } else if constexpr (std::is_same_v<T, LineGraphic>) {
          ResolvedLineGraphic g;
          g.from = eval_point(context, shape.from, path.field("from"));
          g.to = eval_point(context, shape.to, path.field("to"));
          g.width = eval_field(context, shape.width, path.field("width"));
          return g;
        } else if constexpr (std::is_same_v<T, RectGraphic>) {
          ResolvedRectGraphic g;
          g.at = eval_point(context, shape.at, path.field("at"));
          g.size = eval_point(context, shape.size, path.field("size"));
          g.corners = eval_optional(context, shape.corners, path.field("corners"));
          g.rotate = eval_rotation(context, shape.rotate, path.field("rotate"));
          g.width = eval_field(context, shape.width, path.field("width"));
          g.fill = shape.fill;
          return g;
        } else if constexpr (std::is_same_v<T, CircleGraphic>) {
          ResolvedCircleGraphic g;
          g.at = eval_point(context, shape.at, path.field("at"));
          g.diameter = eval_field(context, shape.diameter, path.field("diameter"));
          g.width = eval_field(context, shape.width, path.field("width"));
          g.fill = shape.fill;
          return g;
        } else if constexpr (std::is_same_v<T, PolygonGraphic>) {
          ResolvedPolygonGraphic g;
          g.points = resolve_points(shape.points, context, path.field("points"));
          g.width = eval_field(context, shape.width, path.field("width"));
          g.fill = shape.fill;
          return g;
        } else {
          ResolvedSvgGraphic g;
          g.asset = shape.asset;
          g.at = eval_point(context, shape.at, path.field("at"));
          g.size = eval_point(context, shape.size, path.field("size"));
          g.rotate = eval_rotation(context, shape.rotate, path.field("rotate"));
          return g;
        }
      },
      graphic.shape);
  return out;
}

ResolvedLayout resolve(const Layout& layout, ResolveContext& context, const ResolvePath& path) {
  ResolvedLayout out;
  out.place = resolve_keyed_map(layout.place, context, path.field("place"), resolve_item);
  out.designators =
      resolve_keyed_map(layout.designators, context, path.field("designators"), resolve_item);
  out.legends = resolve_keyed_map(
      layout.legends, context, path.field("legends"),
      [](const std::map<std::string, LegendPlacement>& pins, ResolveContext& c,
         const ResolvePath& p) { return resolve_keyed_map(pins, c, p, resolve_item); });
  out.constraints =
      resolve_labelled_list(layout.constraints, context, path.field("constraints"), resolve_item);
  out.tracks = resolve_labelled_list(layout.tracks, context, path.field("tracks"), resolve_item);
  out.vias = resolve_labelled_list(layout.vias, context, path.field("vias"), resolve_item);
  out.zones = resolve_labelled_list(layout.zones, context, path.field("zones"), resolve_item);
  out.keepouts =
      resolve_labelled_list(layout.keepouts, context, path.field("keepouts"), resolve_item);
  out.graphics =
      resolve_labelled_list(layout.graphics, context, path.field("graphics"), resolve_item);
  return out;
}

// ---- the design ----

namespace {

// The board and the layout as numbers, then the board rules on them: all of a
// resolution that can fail. The design's other members are carried over as they
// are, and only by resolve(), so validation copies none of its texts.
std::expected<void, ModelErrors> resolve_numbers(const Design& design, ResolvedDesign& out,
                                                 bool only_checking) {
  ResolveContext context;
  context.scope = parameter_scope(design);
  context.only_checking = only_checking;
  if (design.board) out.board = kv_model::resolve(*design.board, context, ResolvePath("board"));
  out.layout = kv_model::resolve(design.layout, context, ResolvePath("layout"));
  if (!context.errors.empty()) return std::unexpected(ModelErrors{std::move(context.errors)});
  std::vector<ModelError> findings = check_board_rules(out);
  if (!findings.empty()) return std::unexpected(ModelErrors{std::move(findings)});
  return {};
}

}  // namespace

std::expected<void, ModelErrors> check_resolution(const Design& design) {
  ResolvedDesign out;
  return resolve_numbers(design, out, true);
}

std::expected<ResolvedDesign, ModelErrors> Design::resolve() const {
  ResolvedDesign out;
  if (auto resolved = resolve_numbers(*this, out, false); !resolved) {
    return std::unexpected(std::move(resolved.error()));
  }
  out.version = version;
  out.title = title;
  out.brief = brief;
  out.parameters = parameters;
  out.blocks = blocks;
  out.parts = parts;
  out.nets = nets;
  out.pinmux = pinmux;
  out.designators = designators;
  out.schematic = schematic;
  out.assembly = assembly;
  out.checks = checks;
  return out;
}

}  // namespace kv_model
