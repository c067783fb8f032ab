#include "kv-kicad/export/library.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <numbers>
#include <set>

#include "kv-kicad/import/names.hpp"
#include "kv-model/text.hpp"
#include "kv-kicad/order.hpp"

namespace kv_kicad {

namespace {

using kv_library::Layer;
using kv_library::Point;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

KicadPoint flip(const Point& p) { return {p[0], -p[1]}; }

bool has_copper(const kv_library::Pad& pad) {
  return std::any_of(pad.layers.begin(), pad.layers.end(), [](Layer l) {
    return l == Layer::f_cu || l == Layer::b_cu || l == Layer::all_cu;
  });
}

bool copper_on_side(const kv_library::Pad& pad, bool back) {
  return std::any_of(pad.layers.begin(), pad.layers.end(), [&](Layer l) {
    return l == Layer::all_cu || l == (back ? Layer::b_cu : Layer::f_cu);
  });
}

struct Box {
  double min_x, min_y, max_x, max_y;
  bool meets(const Box& o) const {
    return min_x <= o.max_x && o.min_x <= max_x && min_y <= o.max_y && o.min_y <= max_y;
  }
};

// The pad's turned bounds grown by g on every side.
Box pad_box(const kv_library::Pad& pad, double g) {
  const double t = radians(pad.rotation);
  const double w = pad.size[0] / 2 + g, h = pad.size[1] / 2 + g;
  const double hx = std::abs(h * std::sin(t)) + std::abs(w * std::cos(t));
  const double hy = std::abs(h * std::cos(t)) + std::abs(w * std::sin(t));
  return {pad.at[0] - hx, pad.at[1] - hy, pad.at[0] + hx, pad.at[1] + hy};
}

// The even-odd test and the distance to the outline, of a custom pad's anchor.
struct OutlineTest {
  bool inside = false;
  double distance = 0;
};

OutlineTest test_outline(std::span<const Point> ring, double x, double y) {
  OutlineTest out;
  double best = std::numeric_limits<double>::infinity();
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % n];
    if ((a[1] > y) != (b[1] > y)) {
      const double cross = a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      if (cross > x) out.inside = !out.inside;
    }
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((x - a[0]) * dx + (y - a[1]) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(a[0] + t * dx - x, a[1] + t * dy - y));
  }
  out.distance = std::isfinite(best) ? best : 0;
  return out;
}

std::string_view corner_name(kv_library::Corner corner) {
  switch (corner) {
    case kv_library::Corner::top_left: return "top_left";
    case kv_library::Corner::top_right: return "top_right";
    case kv_library::Corner::bottom_left: return "bottom_left";
    case kv_library::Corner::bottom_right: return "bottom_right";
  }
  return "top_left";
}

std::string_view pad_property_word(kv_library::PadProperty property) {
  using P = kv_library::PadProperty;
  switch (property) {
    case P::heatsink: return "pad_prop_heatsink";
    case P::fiducial_global: return "pad_prop_fiducial_glob";
    case P::fiducial_local: return "pad_prop_fiducial_loc";
    case P::test_point: return "pad_prop_testpoint";
    case P::mechanical: return "pad_prop_mechanical";
    case P::castellated: return "pad_prop_castellated";
  }
  return "pad_prop_heatsink";
}

std::string safe_name(std::string_view text) {
  std::string out;
  push_safe_name(out, text);
  return out;
}

const kv_library::GraphicText* find_text(const kv_library::Footprint& fp, std::string_view text,
                                         Layer front, Layer back) {
  const kv_library::GraphicText* any = nullptr;
  for (const auto& graphic : fp.graphics) {
    const auto* t = std::get_if<kv_library::GraphicText>(&graphic);
    if (!t || t->text != text) continue;
    if (t->layer == front || t->layer == back) return t;
    if (!any) any = t;
  }
  return any;
}

Layer graphic_layer(const kv_library::Graphic& graphic) {
  return std::visit([](const auto& g) { return g.layer; }, graphic);
}

// Whether two segments meet: a crossing, a touching end, or collinear
// overlapping extents.
bool segments_meet(const Point& a, const Point& b, const Point& c, const Point& d) {
  auto orient = [](const Point& p, const Point& q, const Point& r) {
    const double v = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  };
  auto within = [](const Point& p, const Point& q, const Point& r) {
    return std::min(p[0], q[0]) <= r[0] && r[0] <= std::max(p[0], q[0]) &&
           std::min(p[1], q[1]) <= r[1] && r[1] <= std::max(p[1], q[1]);
  };
  const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
  if (o1 != o2 && o3 != o4) return true;
  return (o1 == 0 && within(a, b, c)) || (o2 == 0 && within(a, b, d)) ||
         (o3 == 0 && within(c, d, a)) || (o4 == 0 && within(c, d, b));
}

bool outlines_meet(std::span<const Point> p, std::span<const Point> q) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = 0; j < q.size(); ++j) {
      if (segments_meet(p[i], p[(i + 1) % p.size()], q[j], q[(j + 1) % q.size()])) return true;
    }
  }
  return point_in_polygon(q, p[0][0], p[0][1]) || point_in_polygon(p, q[0][0], q[0][1]);
}

}  // namespace

std::vector<double> scanline_crossings(std::span<const Point> ring, double y) {
  std::vector<double> xs;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % n];
    if ((y < a[1]) != (y < b[1])) xs.push_back(a[0] + (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]));
  }
  return xs;
}

void merge_pad_group(std::vector<PadGroup>& groups, PadGroup& group) {
  std::erase_if(groups, [&](const PadGroup& kept) {
    const bool shares = std::any_of(kept.begin(), kept.end(),
                                    [&](const std::string& n) { return group.contains(n); });
    if (shares) group.insert(kept.begin(), kept.end());
    return shares;
  });
}

bool point_in_polygon(std::span<const Point> points, double x, double y) {
  bool inside = false;
  const std::size_t n = points.size();
  if (n < 3) return false;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Point& a = points[j];
    const Point& b = points[i];
    if ((y < b[1]) != (y < a[1]) && x < (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]) + a[0]) {
      inside = !inside;
    }
  }
  return inside;
}

bool pad_touches_stroke(const Stroke2d& stroke, const kv_library::Pad& pad) {
  return pad_touches_opening(stroke.segments, stroke.points, stroke.closed && stroke.filled, pad,
                             stroke.half_width);
}

bool pad_touches_opening(std::span<const std::pair<Point, Point>> segments,
                         std::span<const Point> outline, bool closed_area,
                         const kv_library::Pad& pad, double margin) {
  const Box box = pad_box(pad, margin + 0.001);
  for (const auto& [p, q] : segments) {
    double lo = 0, hi = 1;
    bool miss = false;
    for (int axis = 0; axis < 2 && !miss; ++axis) {
      const double start = p[axis], delta = q[axis] - p[axis];
      const double min = axis == 0 ? box.min_x : box.min_y, max = axis == 0 ? box.max_x : box.max_y;
      if (std::abs(delta) < 1e-12) {
        miss = start < min || start > max;
        continue;
      }
      double t0 = (min - start) / delta, t1 = (max - start) / delta;
      if (t0 > t1) std::swap(t0, t1);
      lo = std::max(lo, t0);
      hi = std::min(hi, t1);
      miss = lo > hi;
    }
    if (!miss) return true;
  }
  return closed_area && point_in_polygon(outline, pad.at[0], pad.at[1]);
}

KicadPad convert_pad_to_kicad(const kv_library::Pad& pad) {
  using S = kv_library::PadShape;
  KicadPad out;
  out.number = pad.number;
  constexpr std::array<KicadPadType, 4> TYPES{KicadPadType::Smd, KicadPadType::ThruHole,
                                              KicadPadType::NpThruHole, KicadPadType::Connect};
  out.pad_type = TYPES[static_cast<std::size_t>(pad.type)];
  const bool custom = pad.shape == S::custom && pad.polygon.size() >= 3;
  switch (pad.shape) {
    case S::circle: out.shape = KicadPadShape::Circle; break;
    case S::rect: out.shape = KicadPadShape::Rect; break;
    case S::oval: out.shape = KicadPadShape::Oval; break;
    case S::trapezoid: out.shape = KicadPadShape::Trapezoid; break;
    case S::roundrect:
    case S::chamfered_rect: out.shape = KicadPadShape::Roundrect; break;
    case S::custom: out.shape = custom ? KicadPadShape::Custom : KicadPadShape::Rect; break;
  }
  out.size = {pad.size[0], pad.size[1]};

  // A custom pad's anchor: its centre when inside, else the middle of the
  // widest chord at mid-height.
  double u = 0, v = 0;
  if (custom) {
    const auto& ring = pad.polygon;
    OutlineTest test = test_outline(ring, 0, 0);
    double d = test.inside ? test.distance : 0;
    if (!test.inside) {
      double low = ring[0][1], high = ring[0][1];
      for (const auto& p : ring) {
        low = std::min(low, p[1]);
        high = std::max(high, p[1]);
      }
      const double h = (low + high) / 2;
      std::vector<double> xs = scanline_crossings(ring, h);
      std::sort(xs.begin(), xs.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
      std::optional<std::pair<double, double>> widest;
      for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
        const double width = xs[k + 1] - xs[k];
        if (!widest || std::strong_order(width, widest->second - widest->first) >= 0) {
          widest = std::pair{xs[k], xs[k + 1]};
        }
      }
      if (widest) {
        u = (widest->first + widest->second) / 2;
        v = h;
        const OutlineTest at = test_outline(ring, u, v);
        d = at.inside ? at.distance : 0;
      }
    }
    const double diameter = std::max(std::floor(2000 * d) / 1000, 0.001);
    out.size = {diameter, diameter};
    KicadCustomPad options;
    options.clearance = "outline";
    options.anchor = "circle";
    KicadPoly poly;
    for (const auto& p : ring) poly.items.emplace_back(KicadPoint{p[0] - u, v - p[1]});
    KicadGraphic primitive = KicadGraphic::make(std::move(poly), "", 0);
    primitive.layer.reset();
    primitive.fill = KicadGraphicFill::Yes;
    options.primitives.push_back(std::move(primitive));
    out.custom = std::move(options);
  }

  const bool hole = pad.drill && (pad.drill->diameter || pad.drill->slot);
  double ox = u, oy = v;
  if (hole) {
    ox = pad.drill->offset ? (*pad.drill->offset)[0] : 0;
    oy = pad.drill->offset ? (*pad.drill->offset)[1] : 0;
  }
  const double t = radians(pad.rotation);
  const double px = pad.at[0] + ox * std::cos(t) - oy * std::sin(t);
  const double py = pad.at[1] + ox * std::sin(t) + oy * std::cos(t);
  out.position = {px, -py, pad.rotation != 0 ? std::optional<double>(pad.rotation) : std::nullopt};
  if (hole) {
    KicadDrill drill;
    if (pad.drill->diameter) {
      drill.size = std::pair{*pad.drill->diameter, *pad.drill->diameter};
    } else {
      drill.size = std::pair{(*pad.drill->slot)[0], (*pad.drill->slot)[1]};
      drill.oval = true;
    }
    const double dx = u - ox, dy = v - oy;
    if (dx != 0 || dy != 0) drill.offset = std::pair{dx, -dy};
    out.drill = drill;
  }
  if (pad.shape == S::roundrect) out.roundrect_rratio = pad.roundrect_ratio.value_or(0.25);
  if (pad.shape == S::chamfered_rect) {
    out.roundrect_rratio = pad.roundrect_ratio.value_or(0);
    out.chamfer_ratio = pad.chamfer_ratio.value_or(0.2);
    for (auto corner : pad.chamfer) out.chamfer.emplace_back(corner_name(corner));
  }
  if (pad.shape == S::trapezoid && pad.trapezoid_delta) {
    out.rect_delta = std::pair{(*pad.trapezoid_delta)[0], (*pad.trapezoid_delta)[1]};
  }
  for (Layer layer : pad.layers) out.layers.emplace_back(kicad_layer_name(layer));
  out.solder_mask_margin = pad.mask_margin;
  out.solder_paste_margin = pad.paste_margin;
  out.solder_paste_margin_ratio = pad.paste_ratio;
  out.die_length = pad.die_length;
  if (pad.zone_connection) {
    using Z = kv_library::ZoneConnection;
    out.zone_connect = *pad.zone_connection == Z::solid ? 2 : *pad.zone_connection == Z::thermal ? 1 : 0;
  }
  if (pad.thermal) {
    out.thermal_gap = pad.thermal->gap;
    out.thermal_bridge_width = pad.thermal->spoke_width;
    out.thermal_bridge_angle = pad.thermal->spoke_angle;
  }
  if (pad.property && (*pad.property != kv_library::PadProperty::mechanical ||
                       pad.type == kv_library::PadType::tht)) {
    out.property = std::string(pad_property_word(*pad.property));
  }
  if (pad.type == kv_library::PadType::tht) out.remove_unused_layers = false;
  return out;
}

KicadProperty footprint_property(std::string name, std::string value,
                                 const kv_library::GraphicText* text,
                                 std::string_view default_layer) {
  KicadProperty p = new_kicad_property(std::move(name), std::move(value));
  TextEffects effects;
  if (text) {
    p.at = Sexpr::At{text->at[0], -text->at[1], text->rotation};
    p.layer = std::string(kicad_layer_name(text->layer));
    effects.size = {text->size, text->size};
    effects.thickness = text->thickness;
  } else {
    p.at = Sexpr::At{0, 0, 0.0};
    p.layer = std::string(default_layer);
    p.hidden = true;
    effects.size = {1, 1};
    effects.thickness = 0.15;
  }
  p.effects = effects;
  return p;
}

KicadZone keepout_rule_area(std::vector<std::string> layers, KicadZoneKeepout rules) {
  KicadZone z;
  z.layers = std::move(layers);
  z.layers_list = true;
  z.hatch = {{"edge", 0.5}};
  z.clearance = 0;
  z.min_thickness = 0.25;
  z.keepout = rules;
  z.thermal_gap = 0.5;
  z.thermal_bridge_width = 0.5;
  z.extras.push_back(Sexpr::list("filled_areas_thickness").sym("no"));
  return z;
}

KicadZone convert_keepout_to_kicad(const kv_library::Keepout& keepout) {
  std::vector<std::string> layers;
  for (Layer layer : keepout.layers) layers.emplace_back(kicad_layer_name(layer));
  KicadZone z = keepout_rule_area(std::move(layers),
                                  KicadZoneKeepout{keepout.no_tracks, keepout.no_vias, keepout.no_pads,
                                                   keepout.no_copper_pour, keepout.no_footprints});
  std::vector<PtsItem> ring;
  for (const auto& p : keepout.polygon) ring.emplace_back(flip(p));
  z.polygons.push_back(std::move(ring));
  return z;
}

std::optional<KicadModel> convert_model_to_kicad(const kv_library::Model3d& model) {
  KicadModel out;
  if (model.path) {
    out.path = *model.path;
  } else if (model.kicad && model.kicad->find(':') != std::string::npos) {
    const auto colon = model.kicad->find(':');
    out.path = "${KICAD10_3DMODEL_DIR}/" + model.kicad->substr(0, colon) + ".3dshapes/" +
               model.kicad->substr(colon + 1) + ".step";
  } else {
    return std::nullopt;
  }
  out.offset = {model.offset[0], model.offset[1], model.offset[2]};
  out.scale = {model.scale[0], model.scale[1], model.scale[2]};
  out.rotate = {model.rotate[0], model.rotate[1], model.rotate[2]};
  return out;
}

bool differs_from_kicad_name(std::string_view text, std::string_view name) {
  return safe_name(text) != name;
}

bool pads_share_mask_opening(const kv_library::Footprint& fp) {
  struct Opening {
    Box box;
    bool back;
  };
  std::vector<Opening> openings;
  for (const auto& graphic : fp.graphics) {
    const Layer layer = graphic_layer(graphic);
    if (layer != Layer::f_mask && layer != Layer::b_mask) continue;
    std::vector<Point> points;
    double width = 0;
    std::visit(
        [&](const auto& g) {
          using T = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<T, kv_library::GraphicLine> ||
                        std::is_same_v<T, kv_library::GraphicRect>) {
            points = {g.start, g.end};
            width = g.width;
          } else if constexpr (std::is_same_v<T, kv_library::GraphicArc>) {
            points = {g.start, g.mid, g.end};
            width = g.width;
          } else if constexpr (std::is_same_v<T, kv_library::GraphicCircle>) {
            points = {Point{g.center[0] - g.radius, g.center[1] - g.radius},
                      Point{g.center[0] + g.radius, g.center[1] + g.radius}};
            width = g.width;
          } else if constexpr (std::is_same_v<T, kv_library::GraphicPolygon>) {
            points = g.points;
            width = g.width;
          }
        },
        graphic);
    if (points.empty()) continue;
    Box box{points[0][0], points[0][1], points[0][0], points[0][1]};
    for (const auto& p : points) {
      box = {std::min(box.min_x, p[0]), std::min(box.min_y, p[1]), std::max(box.max_x, p[0]),
             std::max(box.max_y, p[1])};
    }
    const double g = width / 2;
    openings.push_back({{box.min_x - g, box.min_y - g, box.max_x + g, box.max_y + g},
                        layer == Layer::b_mask});
  }
  for (const auto& pad : fp.pads) {
    if (has_copper(pad)) continue;
    for (Layer layer : pad.layers) {
      const Box box = pad_box(pad, 0);
      if (layer == Layer::f_mask || layer == Layer::all_mask) openings.push_back({box, false});
      if (layer == Layer::b_mask || layer == Layer::all_mask) openings.push_back({box, true});
    }
  }
  for (const auto& opening : openings) {
    if (opening.box.max_x < opening.box.min_x || opening.box.max_y < opening.box.min_y) continue;
    std::set<std::string, std::less<>> numbers;
    for (const auto& pad : fp.pads) {
      if (pad.number.empty() || !copper_on_side(pad, opening.back)) continue;
      const double grow = std::max(pad.mask_margin.value_or(0), 0.0) + 0.005;
      if (pad_box(pad, grow).meets(opening.box)) numbers.insert(pad.number);
    }
    if (numbers.size() >= 2) return true;
  }
  return false;
}

std::vector<std::string> find_net_tie_groups(const kv_library::Footprint& fp) {
  using Group = PadGroup;
  std::vector<Group> found;
  for (const auto& graphic : fp.graphics) {
    const Layer layer = graphic_layer(graphic);
    if (layer != Layer::f_cu && layer != Layer::b_cu) continue;
    Stroke2d stroke;
    double width = 0;
    std::visit(
        [&](const auto& g) {
          using T = std::decay_t<decltype(g)>;
          if constexpr (std::is_same_v<T, kv_library::GraphicLine>) {
            stroke.points = {g.start, g.end};
            width = g.width;
          } else if constexpr (std::is_same_v<T, kv_library::GraphicArc>) {
            stroke.points = {g.start, g.mid, g.end};
            width = g.width;
          } else if constexpr (std::is_same_v<T, kv_library::GraphicCircle>) {
            for (int i = 0; i < 24; ++i) {
              const double a = radians(15.0 * i);
              stroke.points.push_back(
                  {g.center[0] + g.radius * std::cos(a), g.center[1] + g.radius * std::sin(a)});
            }
            stroke.closed = true;
            stroke.filled = g.fill;
            width = g.width;
          } else if constexpr (std::is_same_v<T, kv_library::GraphicRect>) {
            stroke.points = {g.start, {g.end[0], g.start[1]}, g.end, {g.start[0], g.end[1]}};
            stroke.closed = true;
            stroke.filled = g.fill;
            width = g.width;
          } else if constexpr (std::is_same_v<T, kv_library::GraphicPolygon>) {
            stroke.points = g.points;
            stroke.closed = true;
            stroke.filled = g.fill;
            width = g.width;
          }
        },
        graphic);
    const auto& pts = stroke.points;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) stroke.segments.push_back({pts[i], pts[i + 1]});
    if (stroke.closed && pts.size() > 2) stroke.segments.push_back({pts.back(), pts.front()});
    stroke.half_width = width / 2;
    Group group;
    for (const auto& pad : fp.pads) {
      if (pad.number.empty() || !copper_on_side(pad, layer == Layer::b_cu)) continue;
      if (pad_touches_stroke(stroke, pad)) group.insert(pad.number);
    }
    if (group.size() >= 2) found.push_back(std::move(group));
  }
  for (std::size_t i = 0; i < fp.pads.size(); ++i) {
    for (std::size_t j = i + 1; j < fp.pads.size(); ++j) {
      const auto &a = fp.pads[i], &b = fp.pads[j];
      if (a.number.empty() || b.number.empty() || a.number == b.number) continue;
      const bool same_side = (copper_on_side(a, false) && copper_on_side(b, false)) ||
                             (copper_on_side(a, true) && copper_on_side(b, true));
      if (!same_side || !pad_box(a, 0.001).meets(pad_box(b, 0.001))) continue;
      const auto pa = kv_library::polygon(a), pb = kv_library::polygon(b);
      if (pa.size() < 3 || pb.size() < 3 || !outlines_meet(pa, pb)) continue;
      found.push_back(Group{a.number, b.number});
    }
  }
  std::vector<Group> kept;
  for (Group& group : found) {
    merge_pad_group(kept, group);
    kept.push_back(std::move(group));
  }
  std::vector<std::string> texts;
  for (const auto& group : kept) {
    std::string text;
    for (const auto& n : group) text += (text.empty() ? "" : ", ") + n;
    texts.push_back(std::move(text));
  }
  return texts;
}

KicadFootprint convert_footprint_to_kicad(const kv_library::Footprint& fp, bool courtyard_allowed) {
  std::string chosen = fp.name;
  if (!fp.aliases.empty()) {
    std::string_view alias = fp.aliases.front();
    if (auto colon = alias.find(':'); colon != std::string_view::npos) alias = alias.substr(colon + 1);
    // Trimmed: "Lib: R_0603" names R_0603.
    alias = kv_model::trim_white_space(alias);
    if (!alias.empty()) chosen = std::string(alias);
  }
  const std::string name = safe_name(chosen);
  KicadFootprint out = KicadFootprint::make(name);
  out.descr = fp.description;
  std::string tags;
  auto add_tag = [&](const std::string& text) {
    if (differs_from_kicad_name(text, name)) tags += (tags.empty() ? "" : " ") + text;
  };
  add_tag(fp.name);
  for (const auto& alias : fp.aliases) add_tag(alias);
  if (!tags.empty()) out.tags = tags;

  const auto* reference = find_text(fp, "${REFERENCE}", Layer::f_silkscreen, Layer::b_silkscreen);
  const auto* value = find_text(fp, "${VALUE}", Layer::f_fab, Layer::b_fab);
  out.properties = {footprint_property("Reference", "REF**", reference, "F.SilkS"),
                    footprint_property("Value", name, value, "F.Fab")};

  using kv_library::Mount;
  KicadAttr attr;
  attr.smd = fp.attributes.mount == Mount::smd;
  attr.through_hole = fp.attributes.mount == Mount::through_hole;
  attr.exclude_from_pos_files = fp.attributes.exclude_from_position;
  attr.exclude_from_bom = fp.attributes.exclude_from_bom;
  attr.allow_soldermask_bridges = pads_share_mask_opening(fp);
  if (fp.attributes.mount != Mount::unspecified || attr.exclude_from_pos_files ||
      attr.exclude_from_bom || attr.allow_soldermask_bridges) {
    out.attr = attr;
  }
  out.net_tie_pad_groups = find_net_tie_groups(fp);

  bool courtyard_drawn = false;
  for (const auto& graphic : fp.graphics) {
    const Layer layer = graphic_layer(graphic);
    courtyard_drawn = courtyard_drawn || layer == Layer::f_courtyard || layer == Layer::b_courtyard;
    if (const auto* t = std::get_if<kv_library::GraphicText>(&graphic)) {
      if (t == reference || t == value) continue;
    }
    out.items.push_back(kicad_item_from_graphic(graphic));
  }
  if (courtyard_allowed && !courtyard_drawn && fp.courtyard.size() >= 3) {
    out.items.push_back(kicad_item_from_graphic(
        kv_library::GraphicPolygon{Layer::f_courtyard, fp.courtyard, 0.05, false}));
  }

  for (const auto& pad : fp.pads) out.pads.push_back(convert_pad_to_kicad(pad));
  auto share = [&](std::optional<double> KicadPad::*pad_field,
                   std::optional<double> KicadFootprint::*fp_field) {
    if (out.pads.empty()) return;
    const auto first = out.pads.front().*pad_field;
    if (!first) return;
    for (const auto& pad : out.pads) {
      if (!(pad.*pad_field) || !(*(pad.*pad_field) == *first)) return;
    }
    out.*fp_field = first;
    for (auto& pad : out.pads) (pad.*pad_field).reset();
  };
  share(&KicadPad::solder_mask_margin, &KicadFootprint::solder_mask_margin);
  share(&KicadPad::solder_paste_margin, &KicadFootprint::solder_paste_margin);
  share(&KicadPad::solder_paste_margin_ratio, &KicadFootprint::solder_paste_margin_ratio);

  for (const auto& keepout : fp.keepouts) out.zones.push_back(convert_keepout_to_kicad(keepout));
  if (fp.model) {
    if (auto model = convert_model_to_kicad(*fp.model)) out.models.push_back(std::move(*model));
  }
  out.duplicate_pad_numbers_are_jumpers = false;
  out.embedded_fonts = false;
  return out;
}

KicadFootprint export_kicad_footprint(const kv_library::Footprint& fp,
                                      std::span<const std::string> notes) {
  auto has = [&](std::string_view sentence) {
    const std::string text = fp.name + ": " + std::string(sentence);
    return std::find(notes.begin(), notes.end(), text) != notes.end();
  };
  KicadFootprint out = convert_footprint_to_kicad(
      fp, !has("KiCad's footprint has no closed courtyard; it is the pads' bounds plus 0.25 mm"));
  if (has("KiCad's footprint lets the solder mask bridge its pads")) {
    if (!out.attr) out.attr = KicadAttr{};
    out.attr->allow_soldermask_bridges = true;
  }
  return out;
}

namespace {

std::size_t utf8_characters(std::string_view text) {
  return std::size_t(std::count_if(text.begin(), text.end(),
                                   [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

double snap_to_grid(double v) {
  const double r = std::round(std::round(v / 1.27) * 1.27 * 10000) / 10000;
  return r == 0 ? 0.0 : r;
}

}  // namespace

std::optional<LabelPlace> find_label_anchor(std::span<const SheetWire> wires,
                                            std::span<const SheetPin> pins, std::string_view net) {
  const double g = (double(utf8_characters(net)) * 1.27 * 1.04 + 2) / 2;
  std::vector<AxisSegment> candidates = axis_wire_segments(wires, net);
  stable_sort_by(candidates, [](const AxisSegment& a, const AxisSegment& b) {
    return compare_label_segments({a.horizontal, a.length}, {b.horizontal, b.length});
  });
  auto refused = [&](KicadPoint p, std::uint64_t sheet) {
    if (touches_other_net_wire(wires, p, sheet, net)) return true;
    return std::any_of(pins.begin(), pins.end(), [&](const SheetPin& pin) {
      return pin.sheet == sheet && (!pin.net || *pin.net != net) &&
             std::abs(pin.point.x - p.x) < 1e-6 && std::abs(pin.point.y - p.y) < 1e-6;
    });
  };
  for (const AxisSegment& c : candidates) {
    const double a = c.horizontal ? c.from.x : c.from.y, b = c.horizontal ? c.to.x : c.to.y;
    const double lo = std::min(a, b), hi = std::max(a, b);
    const double along = std::clamp((a + b) / 2 + (c.horizontal ? -g : g), lo, hi);
    const double snapped = snap_to_grid(along);
    std::vector<double> tries;
    if (lo - 1e-9 <= snapped && snapped <= hi + 1e-9) tries.push_back(snapped);
    tries.push_back(along);
    for (double t : tries) {
      const KicadPoint p = c.horizontal ? KicadPoint{t, c.from.y} : KicadPoint{c.from.x, t};
      if (!refused(p, c.group)) {
        return LabelPlace{std::string(net), p, c.group, std::uint8_t(c.horizontal ? 1 : 2)};
      }
    }
  }
  for (const SheetPin& pin : pins) {
    if (pin.net && *pin.net == net) return LabelPlace{std::string(net), pin.point, pin.sheet, pin.direction};
  }
  return std::nullopt;
}

}  // namespace kv_kicad
