// KiCad pads as library pads, custom pads as one outline where their copper
// is one piece.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kv-geom/boolean.hpp"
#include "kv-geom/offset.hpp"
#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/convert/layers.hpp"
#include "kv-kicad/helpers.hpp"

namespace kv_kicad {

using kv_library::Layer;
using kv_library::Pad;
using kv_library::PadShape;
using kv_library::PadType;
using kv_library::Point;

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

std::string pad_label(const KicadPad& pad) {
  return pad.number.empty() ? std::string("an unnumbered pad") : "pad " + pad.number;
}

std::optional<double> rounded(std::optional<double> v) {
  if (!v) return std::nullopt;
  return round_mm(*v);
}

std::optional<kv_library::PadProperty> pad_property(const std::string& text,
                                                    const std::string& label,
                                                    KicadConversionState& state) {
  using P = kv_library::PadProperty;
  if (text == "pad_prop_heatsink") return P::heatsink;
  if (text == "pad_prop_fiducial_glob") return P::fiducial_global;
  if (text == "pad_prop_fiducial_loc") return P::fiducial_local;
  if (text == "pad_prop_testpoint") return P::test_point;
  if (text == "pad_prop_mechanical") return P::mechanical;
  if (text == "pad_prop_castellated") return P::castellated;
  if (text != "pad_prop_bga")
    push_note(state.notes, label + "'s property `" + text + "` isn't kept");
  return std::nullopt;
}

// A point of a pad's primitive (pad frame, +Y down) in the footprint.
Point place_point(KicadPoint p, double angle, Point origin) {
  const double a = angle * DEG;
  const double c = std::cos(a);
  const double s = std::sin(a);
  return {round_mm(origin[0] + p.x * c + p.y * s), round_mm(origin[1] + p.x * s - p.y * c)};
}

// Everything a custom pad's conversion needs besides the pad.
struct CustomContext {
  Pad pad;  // steps 1 to 8 done
  double kicad_angle = 0;
  std::string label;
};

std::vector<Pad> convert_custom(const KicadPad& kpad, CustomContext ctx,
                                KicadConversionState& state);

}  // namespace

std::vector<kv_library::Corner> map_chamfer_corners(std::span<const std::string> names,
                                                    bool quarter_turn) {
  using C = kv_library::Corner;
  std::vector<C> corners;
  for (const std::string& name : names) {
    C c;
    if (name == "top_left") {
      c = C::top_left;
    } else if (name == "top_right") {
      c = C::top_right;
    } else if (name == "bottom_left") {
      c = C::bottom_left;
    } else if (name == "bottom_right") {
      c = C::bottom_right;
    } else {
      continue;
    }
    if (quarter_turn) {
      switch (c) {
        case C::top_left:
          c = C::top_right;
          break;
        case C::top_right:
          c = C::bottom_right;
          break;
        case C::bottom_right:
          c = C::bottom_left;
          break;
        case C::bottom_left:
          c = C::top_left;
          break;
      }
    }
    corners.push_back(c);
  }
  return corners;
}

KicadPadDefaults pad_defaults(const KicadFootprint& footprint) {
  return {footprint.solder_mask_margin,
          footprint.solder_paste_margin,
          footprint.solder_paste_margin_ratio,
          footprint.zone_connect,
          footprint.thermal_width,
          footprint.thermal_gap};
}

std::vector<Pad> convert_kicad_pad(const KicadPad& kpad, const KicadPadDefaults& defaults,
                                   KicadConversionState& state) {
  Pad pad;
  pad.number = kpad.number;
  for (const std::string& name : kpad.layers) {
    const auto mapped = map_kicad_layer(name);
    if (mapped.empty()) ++state.unknown_layers[name];
    for (Layer l : mapped) {
      if (std::find(pad.layers.begin(), pad.layers.end(), l) == pad.layers.end()) {
        pad.layers.push_back(l);
      }
    }
  }
  const std::string label = pad_label(kpad);
  if (pad.layers.empty()) {
    push_note(state.notes, label + " is on no layer Korvane uses and was left out");
    return {};
  }

  const double x = kpad.position.x;
  const double y = kpad.position.y;
  const double kangle = kpad.position.angle.value_or(0.0);
  pad.at = {round_mm(x), round_mm(-y)};
  pad.size = {round_mm(kpad.size.first), round_mm(kpad.size.second)};
  pad.rotation = normalize_angle(kangle);

  pad.mask_margin =
      rounded(kpad.solder_mask_margin ? kpad.solder_mask_margin : defaults.solder_mask_margin);
  pad.paste_margin =
      rounded(kpad.solder_paste_margin ? kpad.solder_paste_margin : defaults.solder_paste_margin);
  if (auto ratio =
          kpad.solder_paste_margin_ratio ? kpad.solder_paste_margin_ratio : defaults.paste_ratio) {
    pad.paste_ratio = round_ratio(std::clamp(*ratio, -1.0, 1.0));
  }
  if (auto zc = kpad.zone_connect ? kpad.zone_connect : defaults.zone_connect) {
    using Z = kv_library::ZoneConnection;
    pad.zone_connection = *zc == 0 ? Z::none : (*zc == 2 ? Z::solid : Z::thermal);
  }
  const auto gap = kpad.thermal_gap ? kpad.thermal_gap : defaults.thermal_gap;
  const auto spoke = kpad.thermal_bridge_width ? kpad.thermal_bridge_width : defaults.thermal_width;
  if (gap && spoke) {
    kv_library::ThermalRelief thermal;
    thermal.gap = round_mm(*gap);
    thermal.spoke_width = round_mm(*spoke);
    thermal.spoke_angle = rounded(kpad.thermal_bridge_angle);
    pad.thermal = thermal;
  }
  pad.die_length = rounded(kpad.die_length);
  if (kpad.property) pad.property = pad_property(*kpad.property, label, state);

  // An offset drill moves the copper, whatever the pad type: KiCad writes a
  // surface pad's offset shape this way too.
  bool shifted = false;
  double ox = 0;
  double oy = 0;
  if (kpad.drill && kpad.drill->offset &&
      (kpad.drill->offset->first != 0 || kpad.drill->offset->second != 0)) {
    ox = kpad.drill->offset->first;
    oy = kpad.drill->offset->second;
    const double a = kangle * DEG;
    pad.at = {round_mm(x + ox * std::cos(a) + oy * std::sin(a)),
              round_mm(ox * std::sin(a) - oy * std::cos(a) - y)};
    shifted = true;
  }

  const bool through =
      kpad.pad_type == KicadPadType::ThruHole || kpad.pad_type == KicadPadType::NpThruHole;
  const bool has_hole = kpad.drill && kpad.drill->size && kpad.drill->size->first > 0;
  bool turned = false;
  std::optional<Point> np_size;  // an unsized bare hole takes the hole's size
  if (has_hole && !through) {
    push_note(state.notes, label + " is surface-mount with a drill; the drill was left out");
  } else if (has_hole) {
    const double d1 = kpad.drill->size->first;
    const double d2 = kpad.drill->size->second;
    kv_library::Drill drill;
    if (!kpad.drill->oval || std::fabs(d1 - d2) < 1e-9) {
      drill.diameter = round_mm(d1);
    } else if (d1 < d2) {
      drill.slot = Point{round_mm(d1), round_mm(d2)};
    } else {
      // The library's slot stands along the pad's length: turn the pad.
      drill.slot = Point{round_mm(d2), round_mm(d1)};
      pad.rotation = normalize_angle(kangle + 90);
      pad.size = {pad.size[1], pad.size[0]};
      turned = true;
    }
    if (shifted) {
      drill.offset =
          turned ? Point{round_mm(oy), round_mm(ox)} : Point{round_mm(-ox), round_mm(oy)};
    }
    if (kpad.pad_type == KicadPadType::NpThruHole && (pad.size[0] <= 0 || pad.size[1] <= 0)) {
      np_size = drill.diameter ? Point{*drill.diameter, *drill.diameter} : *drill.slot;
      pad.size = *np_size;
    }
    pad.drill = drill;
  } else if (through) {
    push_note(state.notes, label + " is a through-hole pad without a drill and was left out");
    return {};
  }

  switch (kpad.pad_type) {
    case KicadPadType::Smd:
      pad.type = PadType::smd;
      break;
    case KicadPadType::ThruHole:
      pad.type = PadType::tht;
      break;
    case KicadPadType::NpThruHole:
      pad.type = PadType::npth;
      break;
    case KicadPadType::Connect:
      pad.type = PadType::connector;
      break;
  }

  switch (kpad.shape) {
    case KicadPadShape::Circle: {
      const double w = np_size ? (*np_size)[0] : round_mm(kpad.size.first);
      pad.shape = PadShape::circle;
      pad.size = {w, w};
      break;
    }
    case KicadPadShape::Rect:
      pad.shape = PadShape::rect;
      break;
    case KicadPadShape::Oval:
      pad.shape = PadShape::oval;
      break;
    case KicadPadShape::Trapezoid: {
      pad.shape = PadShape::trapezoid;
      const auto d = kpad.rect_delta.value_or(std::pair{0.0, 0.0});
      const Point delta{round_mm(d.first), round_mm(d.second)};
      pad.trapezoid_delta = turned ? Point{delta[1], round_mm(-delta[0])} : delta;
      break;
    }
    case KicadPadShape::Roundrect: {
      const double r = kpad.roundrect_rratio.value_or(0.25);
      if (!kpad.chamfer.empty()) {
        pad.shape = PadShape::chamfered_rect;
        pad.chamfer_ratio = round_ratio(std::clamp(kpad.chamfer_ratio.value_or(0.2), 0.0, 0.5));
        pad.chamfer = map_chamfer_corners(kpad.chamfer, turned);
        if (r > 0) pad.roundrect_ratio = round_ratio(std::min(r, 0.5));
      } else {
        pad.shape = PadShape::roundrect;
        pad.roundrect_ratio = round_ratio(std::clamp(r, 0.0, 0.5));
      }
      break;
    }
    case KicadPadShape::Custom:
      return convert_custom(kpad, {std::move(pad), kangle, label}, state);
  }
  return {std::move(pad)};
}

std::vector<Pad> stroke_pads(std::span<const KicadPoint> points, bool closed, double width,
                             const Pad& piece, double angle, Point origin) {
  std::vector<Pad> pads;
  const std::size_t n = points.size();
  if (n < 2) return pads;
  const std::size_t edges = closed ? n : n - 1;
  pads.reserve(edges);
  for (std::size_t i = 0; i < edges; ++i) {
    const Point a = place_point(points[i], angle, origin);
    const Point b = place_point(points[(i + 1) % n], angle, origin);
    const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
    Pad p = piece;
    p.at = {round_mm((a[0] + b[0]) / 2), round_mm((a[1] + b[1]) / 2)};
    if (length < 0.000001) {
      const double d = round_mm(std::max(width, 0.001));
      p.shape = PadShape::circle;
      p.size = {d, d};
      p.rotation = 0;
    } else {
      p.shape = PadShape::oval;
      p.size = {round_mm(std::max(length + width, 0.001)), round_mm(std::max(width, 0.001))};
      p.rotation = normalize_angle(std::atan2(b[1] - a[1], b[0] - a[0]) / DEG);
    }
    pads.push_back(std::move(p));
  }
  return pads;
}

std::vector<Point> half_ring_points(double start, double outer, double inner) {
  std::vector<Point> points;
  points.reserve(26);
  for (int i = 0; i <= 12; ++i) {
    const double a = (start + 15.0 * i) * DEG;
    points.push_back({round_mm(outer * std::cos(a)), round_mm(outer * std::sin(a))});
  }
  for (int i = 12; i >= 0; --i) {
    const double a = (start + 15.0 * i) * DEG;
    points.push_back({round_mm(inner * std::cos(a)), round_mm(inner * std::sin(a))});
  }
  return points;
}

namespace {

Point points_size(std::span<const Point> points) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point& p : points) {
    x0 = std::min(x0, p[0]);
    y0 = std::min(y0, p[1]);
    x1 = std::max(x1, p[0]);
    y1 = std::max(y1, p[1]);
  }
  return {round_mm(std::max(x1 - x0, 0.001)), round_mm(std::max(y1 - y0, 0.001))};
}

kv_geom::I128 abs128(kv_geom::I128 v) {
  return v < 0 ? -v : v;
}

// The one ring of a set that is a single polygon without holes.
const kv_geom::Contour* single_outline(const kv_geom::PolygonSet& set) {
  if (set.polygons.size() != 1 || !set.polygons[0].holes.empty()) return nullptr;
  return &set.polygons[0].outer;
}

// The merged outline of the pieces' rings, or nothing when the copper does not
// come out as one polygon without holes. The pieces of one primitive (the
// ovals of one arc's stroke) are united first: the region is the same, and
// the final union then meets one outline per primitive instead of dozens of
// overlapping ovals, which is what makes dense strokes slow.
std::optional<kv_geom::Contour> merge_rings(const std::vector<kv_geom::Contour>& rings,
                                            std::span<const std::size_t> group_starts) {
  std::vector<kv_geom::Contour> staged;
  for (std::size_t g = 0; g < group_starts.size(); ++g) {
    const std::size_t begin = group_starts[g];
    const std::size_t end = g + 1 < group_starts.size() ? group_starts[g + 1] : rings.size();
    if (end - begin == 1) {
      staged.push_back(rings[begin]);
    } else if (end > begin) {
      auto part = kv_geom::union_polygon_list(
          std::span<const kv_geom::Contour>(rings).subspan(begin, end - begin),
          kv_geom::FillRule::NonZero);
      if (!part) return std::nullopt;
      for (kv_geom::Contour& ring : part->rings()) staged.push_back(std::move(ring));
    }
  }
  auto united = kv_geom::union_polygon_list(staged, kv_geom::FillRule::NonZero);
  if (!united) return std::nullopt;
  if (const auto* ring = single_outline(*united)) return *ring;
  // Copper that touches or nearly touches joins when grown and shrunk back.
  const kv_geom::OffsetJoin join = kv_geom::OffsetJoin::miter(100);
  const kv_geom::ArcTolerance tol{.max_error = 5'000, .outside = false};
  auto grown = kv_geom::offset_polygon(*united, 1'000, join, tol);
  if (!grown) return std::nullopt;
  auto shrunk = kv_geom::offset_polygon(*grown, -1'000, join, tol);
  if (!shrunk) return std::nullopt;
  if (const auto* ring = single_outline(*shrunk)) return *ring;
  return std::nullopt;
}

// The first custom piece at the anchor's place and turn whose own ring covers
// the merged area to within a millionth: its polygon is taken as it is.
const Pad* find_covering_piece(const std::vector<Pad>& pieces,
                               const std::vector<kv_geom::Contour>& rings, const Pad& anchor,
                               kv_geom::I128 merged_area) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Pad& p = pieces[i];
    if (p.shape != PadShape::custom || p.at != anchor.at || p.rotation != anchor.rotation) continue;
    const kv_geom::I128 a = abs128(rings[i].area2()) / 2;
    if (merged_area - a <= merged_area / 1'000'000) return &p;
  }
  return nullptr;
}

std::optional<Pad> merge_pieces(const std::vector<Pad>& pieces,
                                std::span<const std::size_t> group_starts) {
  const Pad& anchor = pieces.front();
  auto rings = pad_outline_contours(pieces);
  if (!rings) return std::nullopt;
  auto merged = merge_rings(*rings, group_starts);
  if (!merged) return std::nullopt;
  Pad out = anchor;
  out.shape = PadShape::custom;
  const kv_geom::I128 area = abs128(merged->area2()) / 2;
  if (const Pad* cover = find_covering_piece(pieces, *rings, anchor, area)) {
    out.polygon = cover->polygon;
    out.size = cover->size;
    return out;
  }
  const double r = -anchor.rotation * DEG;
  const double c = std::cos(r);
  const double s = std::sin(r);
  std::vector<Point> points;
  points.reserve(merged->points.size());
  for (const kv_geom::Point& q : merged->points) {
    const double x = static_cast<double>(q.x) / 1'000'000.0 - anchor.at[0];
    const double y = static_cast<double>(q.y) / 1'000'000.0 - anchor.at[1];
    const Point p{round_mm(x * c - y * s), round_mm(x * s + y * c)};
    if (!points.empty() && points.back() == p) continue;
    points.push_back(p);
  }
  while (points.size() > 1 && points.back() == points.front()) points.pop_back();
  if (points.size() <= 2) return std::nullopt;
  out.size = points_size(points);
  out.polygon = std::move(points);
  return out;
}

std::vector<Pad> convert_custom(const KicadPad& kpad, CustomContext ctx,
                                KicadConversionState& state) {
  static const KicadCustomPad DEFAULT_OPTIONS;
  const KicadCustomPad& custom = kpad.custom ? *kpad.custom : DEFAULT_OPTIONS;
  Pad anchor = std::move(ctx.pad);
  if (custom.anchor == "circle") {
    const double s = round_mm(kpad.size.first);
    anchor.shape = PadShape::circle;
    anchor.size = {s, s};
  } else {
    anchor.shape = PadShape::rect;
  }
  Pad piece = anchor;
  piece.drill.reset();
  piece.roundrect_ratio.reset();
  piece.chamfer_ratio.reset();
  piece.trapezoid_delta.reset();
  piece.chamfer.clear();
  piece.polygon.clear();
  piece.type = kpad.pad_type == KicadPadType::Smd ? PadType::smd : PadType::connector;

  const double angle = ctx.kicad_angle;
  const Point origin = anchor.at;
  std::vector<Pad> pieces{anchor};
  std::vector<std::size_t> group_starts{0};
  auto add = [&](std::vector<Pad> more) {
    for (Pad& p : more) pieces.push_back(std::move(p));
  };
  for (const KicadGraphic& g : custom.primitives) {
    if (g.marker) continue;
    if (group_starts.back() != pieces.size()) group_starts.push_back(pieces.size());
    const double w = std::max(g.stroke.width, 0.0);
    // Without a fill KiCad draws a circle or rectangle that has a stroke width
    // as its outline (a zero width was the older files' way of saying filled)
    // and fills every other shape. Taking such a ring as filled would put
    // copper over the hole it surrounds.
    const bool outline_kind = std::holds_alternative<KicadGraphicCircle>(g.shape) ||
                              std::holds_alternative<KicadRect>(g.shape);
    const bool filled = g.fill ? *g.fill != KicadGraphicFill::No : !(outline_kind && w > 0);
    if (const auto* line = std::get_if<KicadLine>(&g.shape)) {
      if (w == 0) continue;
      const KicadPoint pts[2] = {line->start, line->end};
      add(stroke_pads(pts, false, w, piece, angle, origin));
    } else if (const auto* arc = std::get_if<KicadGraphicArc>(&g.shape)) {
      if (w == 0) continue;
      const auto pts = arc_through_points(arc->start, arc->mid, arc->end, 12);
      add(stroke_pads(pts, false, w, piece, angle, origin));
    } else if (const auto* circle = std::get_if<KicadGraphicCircle>(&g.shape)) {
      const double r =
          std::hypot(circle->end.x - circle->center.x, circle->end.y - circle->center.y);
      const Point at = place_point(circle->center, angle, origin);
      if (!filled) {
        if (w == 0) continue;
        const double outer = r + w / 2;
        const double inner = std::max(r - w / 2, 0.0);
        const double d = round_mm(std::max(2 * outer, 0.001));
        for (double start : {0.0, 180.0}) {
          Pad p = piece;
          p.shape = PadShape::custom;
          p.at = at;
          p.rotation = 0;
          p.size = {d, d};
          p.polygon = half_ring_points(start, outer, inner);
          pieces.push_back(std::move(p));
        }
      } else {
        Pad p = piece;
        const double d = round_mm(std::max(2 * r + w, 0.001));
        p.shape = PadShape::circle;
        p.at = at;
        p.rotation = 0;
        p.size = {d, d};
        pieces.push_back(std::move(p));
      }
    } else if (const auto* rect = std::get_if<KicadRect>(&g.shape)) {
      const double dx = std::fabs(rect->end.x - rect->start.x);
      const double dy = std::fabs(rect->end.y - rect->start.y);
      if (filled) {
        Pad p = piece;
        p.at = place_point({(rect->start.x + rect->end.x) / 2, (rect->start.y + rect->end.y) / 2},
                           angle, origin);
        p.size = {round_mm(std::max(dx + w, 0.001)), round_mm(std::max(dy + w, 0.001))};
        p.rotation = normalize_angle(angle);
        const double corner = w / 2 + g.radius.value_or(0.0);
        if (corner > 0) {
          p.shape = PadShape::roundrect;
          p.roundrect_ratio = round_ratio(std::min(0.5, corner / std::min(dx + w, dy + w)));
        } else {
          p.shape = PadShape::rect;
        }
        pieces.push_back(std::move(p));
      } else if (w > 0) {
        const KicadPoint pts[4] = {
            rect->start, {rect->end.x, rect->start.y}, rect->end, {rect->start.x, rect->end.y}};
        add(stroke_pads(pts, true, w, piece, angle, origin));
      }
    } else if (const auto* poly = std::get_if<KicadPoly>(&g.shape)) {
      const auto pts = flatten_pts(poly->items, 12);
      if (filled && pts.size() >= 3) {
        Pad p = piece;
        p.shape = PadShape::custom;
        p.at = anchor.at;
        p.rotation = normalize_angle(angle);
        p.polygon.reserve(pts.size());
        for (const KicadPoint& q : pts) p.polygon.push_back({round_mm(q.x), round_mm(-q.y)});
        p.size = points_size(p.polygon);
        pieces.push_back(std::move(p));
      }
      if (w > 0) add(stroke_pads(pts, true, w, piece, angle, origin));
    } else if (const auto* curve = std::get_if<KicadCurve>(&g.shape)) {
      if (w == 0) continue;
      std::vector<KicadPoint> pts;
      pts.reserve(13);
      for (unsigned i = 0; i <= 12; ++i) pts.push_back(cubic_bezier_point(curve->points, 12, i));
      add(stroke_pads(pts, false, w, piece, angle, origin));
    }
  }
  if (pieces.size() == 1) return pieces;
  if (auto merged = merge_pieces(pieces, group_starts)) return {std::move(*merged)};
  push_note(state.notes, "custom-shaped " + ctx.label + " is drawn as " +
                             std::to_string(pieces.size()) +
                             " pads with its number, as its copper is in pieces");
  return pieces;
}

}  // namespace

}  // namespace kv_kicad
