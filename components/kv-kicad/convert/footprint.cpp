// A KiCad footprint as a library footprint: pads, drawings, texts, the
// courtyard, rule areas as keep-outs, attributes and one 3D model.
#include "kv-kicad/convert/footprint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kv-kicad/convert/layers.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-library/footprint/check.hpp"

namespace kv_kicad {

using kv_library::Graphic;
using kv_library::Layer;
using kv_library::Point;

namespace {

Point lib_point(KicadPoint p) {
  return {round_mm(p.x), round_mm(-p.y)};
}

std::string trimmed(std::string_view text) {
  const auto* ws = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(ws);
  return std::string(text.substr(first, last - first + 1));
}

std::vector<KicadPoint> bezier16(const std::array<KicadPoint, 4>& control) {
  std::vector<KicadPoint> pts;
  pts.reserve(17);
  for (unsigned i = 0; i <= 16; ++i) pts.push_back(cubic_bezier_point(control, 16, i));
  return pts;
}

// What the drawings step hands on to the courtyard step.
struct DrawingState {
  std::vector<const KicadGraphic*> front;
  std::vector<const KicadGraphic*> back;
};

void add_graphic(const KicadGraphic& g, Layer layer, std::vector<Graphic>& out,
                 KicadConversionState& state) {
  const double width = round_mm(std::max(g.stroke.width, 0.0));
  const bool fill = g.fill && *g.fill != KicadGraphicFill::No;
  if (const auto* line = std::get_if<KicadLine>(&g.shape)) {
    out.push_back(
        kv_library::GraphicLine{layer, lib_point(line->start), lib_point(line->end), width});
  } else if (const auto* arc = std::get_if<KicadGraphicArc>(&g.shape)) {
    out.push_back(kv_library::GraphicArc{layer, lib_point(arc->start), lib_point(arc->mid),
                                         lib_point(arc->end), width});
  } else if (const auto* circle = std::get_if<KicadGraphicCircle>(&g.shape)) {
    const double r =
        round_mm(std::hypot(circle->end.x - circle->center.x, circle->end.y - circle->center.y));
    out.push_back(kv_library::GraphicCircle{layer, lib_point(circle->center), r, width, fill});
  } else if (const auto* rect = std::get_if<KicadRect>(&g.shape)) {
    if (g.radius && *g.radius > 0) {
      push_note(state.notes, "rounded rectangles are drawn with square corners");
    }
    out.push_back(
        kv_library::GraphicRect{layer, lib_point(rect->start), lib_point(rect->end), width, fill});
  } else if (const auto* poly = std::get_if<KicadPoly>(&g.shape)) {
    kv_library::GraphicPolygon p{layer, {}, width, fill};
    for (const KicadPoint& q : flatten_pts(poly->items, 12)) p.points.push_back(lib_point(q));
    out.push_back(std::move(p));
  } else if (const auto* curve = std::get_if<KicadCurve>(&g.shape)) {
    const auto pts = bezier16(curve->points);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      out.push_back(
          kv_library::GraphicLine{layer, lib_point(pts[i]), lib_point(pts[i + 1]), width});
    }
  }
}

void add_text(std::string text, const KicadPoint& at, std::optional<double> angle,
              const TextEffects& effects, const std::string& layer_name, std::vector<Graphic>& out,
              KicadConversionState& state) {
  const auto layers = map_kicad_layer(layer_name);
  if (layers.empty()) {
    ++state.unknown_layers[layer_name];
    return;
  }
  const double size = round_mm(effects.size.first);
  const double thickness = round_mm(effects.thickness ? *effects.thickness : 0.15 * size);
  for (Layer layer : layers) {
    out.push_back(kv_library::GraphicText{layer, text, lib_point(at), size, thickness,
                                          normalize_angle(angle.value_or(0.0))});
  }
}

std::string shown_text(const std::optional<std::string>& kind, const std::string& text) {
  if (kind == "reference") return "${REFERENCE}";
  if (kind == "value") return "${VALUE}";
  return text;
}

void convert_drawings(const KicadFootprint& fp, std::vector<Graphic>& out, DrawingState& drawn,
                      KicadConversionState& state) {
  for (const KicadFootprintItem& item : fp.items) {
    if (const auto* g = std::get_if<KicadGraphic>(&item)) {
      const std::string name = g->layer.value_or(std::string());
      const auto layers = map_kicad_layer(name);
      if (layers.empty()) {
        ++state.unknown_layers[name];
        continue;
      }
      for (Layer layer : layers) {
        if (layer == Layer::f_courtyard) drawn.front.push_back(g);
        if (layer == Layer::b_courtyard) drawn.back.push_back(g);
        add_graphic(*g, layer, out, state);
      }
    } else {
      const auto& t = std::get<KicadText>(item);
      if (t.hide || t.effects.hidden) continue;
      add_text(shown_text(t.kind, t.text), {t.x, t.y}, t.angle, t.effects, t.layer, out, state);
    }
  }
  for (const KicadProperty& p : fp.properties) {
    const bool hidden = p.hidden || (p.effects && p.effects->hidden);
    if (hidden || !p.at || !p.layer || p.value.empty()) continue;
    std::optional<std::string> kind;
    if (p.name == "Reference") kind = "reference";
    if (p.name == "Value") kind = "value";
    const TextEffects effects = p.effects.value_or(TextEffects{});
    add_text(shown_text(kind, p.value), {p.at->x, p.at->y}, p.at->angle, effects, *p.layer, out,
             state);
  }
}

CourtyardPiece courtyard_piece(const KicadGraphic& g) {
  CourtyardPiece piece;
  auto add = [&](const std::vector<KicadPoint>& pts) {
    for (const KicadPoint& q : pts) piece.points.push_back(lib_point(q));
  };
  if (const auto* line = std::get_if<KicadLine>(&g.shape)) {
    add({line->start, line->end});
  } else if (const auto* arc = std::get_if<KicadGraphicArc>(&g.shape)) {
    add(arc_through_points(arc->start, arc->mid, arc->end, 16));
  } else if (const auto* curve = std::get_if<KicadCurve>(&g.shape)) {
    add(bezier16(curve->points));
  } else if (const auto* circle = std::get_if<KicadGraphicCircle>(&g.shape)) {
    const double r = std::hypot(circle->end.x - circle->center.x, circle->end.y - circle->center.y);
    std::vector<KicadPoint> pts;
    for (int i = 0; i < 32; ++i) {
      const double a = i * 11.25 * std::numbers::pi / 180.0;
      pts.push_back({circle->center.x + r * std::cos(a), circle->center.y + r * std::sin(a)});
    }
    add(pts);
    piece.closed = true;
  } else if (const auto* rect = std::get_if<KicadRect>(&g.shape)) {
    add({rect->start, {rect->end.x, rect->start.y}, rect->end, {rect->start.x, rect->end.y}});
    piece.closed = true;
  } else if (const auto* poly = std::get_if<KicadPoly>(&g.shape)) {
    add(flatten_pts(poly->items, 12));
    piece.closed = true;
  }
  return piece;
}

std::vector<Point> courtyard_of(const DrawingState& drawn, const std::vector<kv_library::Pad>& pads,
                                KicadConversionState& state) {
  const auto& chosen = drawn.front.empty() ? drawn.back : drawn.front;
  std::vector<CourtyardPiece> pieces;
  pieces.reserve(chosen.size());
  for (const KicadGraphic* g : chosen) pieces.push_back(courtyard_piece(*g));
  if (auto ring = choose_courtyard_outline(std::move(pieces))) return std::move(*ring);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const kv_library::Pad& pad : pads) {
    for (const Point& p : kv_library::polygon(pad)) {
      x0 = std::fmin(x0, p[0]);
      y0 = std::fmin(y0, p[1]);
      x1 = std::fmax(x1, p[0]);
      y1 = std::fmax(y1, p[1]);
    }
  }
  push_note(state.notes,
            "KiCad's footprint has no closed courtyard; it is the pads' bounds plus 0.25 mm");
  x0 = round_mm(x0 - 0.25);
  y0 = round_mm(y0 - 0.25);
  x1 = round_mm(x1 + 0.25);
  y1 = round_mm(y1 + 0.25);
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

void convert_zones(const KicadFootprint& fp, std::vector<kv_library::Keepout>& keepouts,
                   KicadConversionState& state) {
  for (const KicadZone& zone : fp.zones) {
    if (!zone.keepout) {
      push_note(state.notes, "copper zones inside the footprint are left out");
      continue;
    }
    kv_library::Keepout k;
    k.layers = zone_layers(zone.layers);
    if (zone.polygons.empty()) continue;
    std::vector<Point> outline;
    for (const KicadPoint& q : flatten_pts(zone.polygons.front(), 12))
      outline.push_back({q.x, -q.y});
    k.polygon = snap_polygon_inward(outline);
    if (k.layers.empty() || k.polygon.size() < 3) continue;
    k.no_tracks = zone.keepout->tracks;
    k.no_vias = zone.keepout->vias;
    k.no_pads = zone.keepout->pads;
    k.no_copper_pour = zone.keepout->copperpour;
    k.no_footprints = zone.keepout->footprints;
    keepouts.push_back(std::move(k));
  }
}

bool usable_model(const KicadModel& m) {
  if (trimmed(m.path).empty()) return false;
  for (double v : {m.offset.x, m.offset.y, m.offset.z}) {
    if (!(std::fabs(v) <= 500)) return false;
  }
  for (double v : {m.rotate.x, m.rotate.y, m.rotate.z}) {
    if (!(std::fabs(v) <= 360)) return false;
  }
  for (double v : {m.scale.x, m.scale.y, m.scale.z}) {
    if (!(v > 0)) return false;
  }
  return true;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::expected<ConvertedFootprint, std::string> convert_kicad_footprint(
    const KicadFootprint& fp, std::optional<std::string_view> nickname) {
  KicadConversionState state;
  kv_library::Footprint out;
  const auto colon = fp.name.find(':');
  out.name = colon == std::string::npos ? fp.name : fp.name.substr(colon + 1);
  std::string full_name = out.name;
  if (nickname) {
    full_name = std::string(*nickname) + ":" + out.name;
    out.aliases.push_back(full_name);
  }

  const KicadPadDefaults defaults = pad_defaults(fp);
  std::vector<std::string> with_clearance;
  for (const KicadPad& kpad : fp.pads) {
    auto pads = convert_kicad_pad(kpad, defaults, state);
    const std::optional<double> clearance = kpad.clearance ? kpad.clearance : fp.clearance;
    if (clearance && *clearance > 0) {
      if (!kpad.number.empty()) {
        if (std::find(with_clearance.begin(), with_clearance.end(), kpad.number) ==
            with_clearance.end()) {
          with_clearance.push_back(kpad.number);
        }
      } else {
        for (const kv_library::Pad& pad : pads) {
          if (auto k = pad_clearance_keepout(*clearance, pad))
            out.keepouts.push_back(std::move(*k));
        }
      }
    }
    for (auto& pad : pads) out.pads.push_back(std::move(pad));
  }
  if (out.pads.empty()) return std::unexpected("footprint `" + out.name + "` has no pads");
  if (!with_clearance.empty()) {
    const bool one = with_clearance.size() == 1;
    std::string numbers;
    for (const std::string& n : with_clearance) {
      if (!numbers.empty()) numbers += ", ";
      numbers += n;
    }
    push_note(state.notes, std::string(one ? "pad " : "pads ") + numbers +
                               (one ? " has a clearance" : " have clearances") + " of " +
                               (one ? "its" : "their") + " own, which " +
                               (one ? "wasn't" : "weren't") + " kept (the net class's applies)");
  }

  DrawingState drawn;
  convert_drawings(fp, out.graphics, drawn, state);
  out.courtyard = courtyard_of(drawn, out.pads, state);
  convert_zones(fp, out.keepouts, state);

  if (fp.attr) {
    const KicadAttr& a = *fp.attr;
    using M = kv_library::Mount;
    out.attributes.mount = a.smd ? M::smd : (a.through_hole ? M::through_hole : M::unspecified);
    out.attributes.exclude_from_bom = a.exclude_from_bom;
    out.attributes.exclude_from_position = a.exclude_from_pos_files;
    if (a.dnp) push_note(state.notes, "KiCad marks it do-not-populate");
    if (a.allow_soldermask_bridges) {
      push_note(state.notes, "KiCad's footprint lets the solder mask bridge its pads");
    }
  }

  const auto model =
      std::find_if(fp.models.begin(), fp.models.end(), [](const KicadModel& m) { return !m.hide; });
  if (model != fp.models.end()) {
    if (usable_model(*model)) {
      kv_library::Model3d m;
      m.path = model->path;
      m.offset = {model->offset.x, model->offset.y, model->offset.z};
      m.rotate = {model->rotate.x, model->rotate.y, model->rotate.z};
      m.scale = {model->scale.x, model->scale.y, model->scale.z};
      out.model = std::move(m);
    } else {
      push_note(state.notes, "its 3D model `" + model->path +
                                 "` has a placement Korvane can't use and was left out");
    }
  }

  const std::string descr = fp.descr ? trimmed(*fp.descr) : std::string();
  out.description = descr.empty() ? "KiCad footprint " + full_name : descr;

  if (auto problem = kv_library::check_footprint(out)) {
    return std::unexpected(replace_all(std::move(*problem), "Footprint ", "footprint "));
  }

  if (!state.unknown_layers.empty()) {
    std::uint64_t total = 0;
    std::string names;
    for (const auto& [name, count] : state.unknown_layers) {
      total += count;
      if (!names.empty()) names += ", ";
      names += name;
    }
    push_note(state.notes, std::to_string(total) + " item" + (total == 1 ? "" : "s") +
                               " on layers Korvane doesn't use (" + names + ") left out");
  }
  return ConvertedFootprint{std::move(out), std::move(state.notes)};
}

std::vector<std::string> footprint_note_lines(std::span<const std::string> notes,
                                              const kv_library::Footprint& footprint) {
  std::vector<std::string> lines;
  lines.reserve(notes.size());
  for (const std::string& note : notes) lines.push_back(footprint.name + ": " + note);
  return lines;
}

bool keepouts_equal(std::span<const kv_library::Keepout> a, std::span<const kv_library::Keepout> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace kv_kicad
