// The drawing items of a symbol unit: rectangles, polylines, circles, arcs,
// Bézier curves, texts and text boxes, with the file's numbers as written.
#include <algorithm>
#include <cmath>

#include "kv-kicad/symbol/symbol.hpp"

namespace kv_kicad {

namespace {

std::vector<Sexpr> graphic_extras(const Sexpr& node) {
  std::vector<Sexpr> extras;
  for (const Sexpr& child : node.args()) {
    if (graphic_keeps_child(child)) extras.push_back(child);
  }
  return extras;
}

KicadResult<KicadPoint> named_xy(const Sexpr& node, std::string_view name) {
  auto child = node.require(name);
  if (!child) return std::unexpected(std::move(child.error()));
  auto xy = (*child)->xy();
  if (!xy) return std::unexpected(std::move(xy.error()));
  return KicadPoint{xy->first, xy->second};
}

KicadResult<double> named_number(const Sexpr& node, std::string_view name, std::size_t i = 0) {
  auto child = node.require(name);
  if (!child) return std::unexpected(std::move(child.error()));
  return (*child)->number_at(i);
}

KicadResult<KicadStroke> stroke_of(const Sexpr& node) {
  if (const Sexpr* stroke = node.child("stroke")) return read_stroke(*stroke);
  return KicadStroke{};
}

KicadResult<KicadFill> fill_of(const Sexpr& node) {
  if (const Sexpr* fill = node.child("fill")) return read_kicad_fill(*fill);
  return KicadFill::default_fill();
}

KicadResult<TextEffects> effects_of(const Sexpr& node) {
  if (const Sexpr* effects = node.child("effects")) return read_text_effects(*effects);
  return TextEffects{};
}

KicadResult<Sexpr::At> required_at(const Sexpr& node) {
  auto at = node.require("at");
  if (!at) return std::unexpected(std::move(at.error()));
  return (*at)->at();
}

KicadResult<KicadSymbolGraphic> finish_shape(const Sexpr& node, std::vector<Sexpr> extras,
                                             KicadShape geometry) {
  auto stroke = stroke_of(node);
  if (!stroke) return std::unexpected(std::move(stroke.error()));
  auto fill = fill_of(node);
  if (!fill) return std::unexpected(std::move(fill.error()));
  return KicadShapeGraphic{std::move(geometry), std::move(*stroke), std::move(*fill),
                           std::move(extras)};
}

// KiCad 6's arc by centre, radius and two angles: only the midpoint is
// derived; start and end stay as the file gives them.
KicadResult<KicadPoint> radius_form_mid(const Sexpr& arc) {
  auto radius = arc.require("radius");
  if (!radius) return std::unexpected(std::move(radius.error()));
  auto centre = named_xy(**radius, "at");
  if (!centre) return std::unexpected(std::move(centre.error()));
  auto length = named_number(**radius, "length");
  if (!length) return std::unexpected(std::move(length.error()));
  auto angles = (*radius)->require("angles");
  if (!angles) return std::unexpected(std::move(angles.error()));
  auto a1 = (*angles)->number_at(0);
  if (!a1) return std::unexpected(std::move(a1.error()));
  auto a2 = (*angles)->number_at(1);
  if (!a2) return std::unexpected(std::move(a2.error()));
  const double theta = (*a1 + *a2) * 0.5 * 0.017453292519943295;
  return KicadPoint{centre->x + *length * std::cos(theta), centre->y + *length * std::sin(theta)};
}

}  // namespace

bool graphic_keeps_child(const Sexpr& argument) {
  if (!argument.is_list()) return false;
  const std::string_view head = argument.head();
  if (head.empty()) return true;
  static constexpr std::string_view READ[] = {"at",      "center", "effects", "end",  "fill",
                                              "hide",    "margins", "mid",    "pts",  "radius",
                                              "size",    "start",   "stroke"};
  return std::ranges::find(READ, head) == std::end(READ);
}

KicadResult<std::array<double, 4>> read_text_box_margins(const Sexpr& node) {
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = node.number_at(i);
    if (!value) return std::unexpected(std::move(value.error()));
    out[i] = *value;
  }
  return out;
}

KicadResult<std::optional<KicadSymbolGraphic>> read_kicad_symbol_graphic(const Sexpr& node) {
  const std::string_view head = node.head();
  auto done = [](KicadResult<KicadSymbolGraphic> graphic)
      -> KicadResult<std::optional<KicadSymbolGraphic>> {
    if (!graphic) return std::unexpected(std::move(graphic.error()));
    return std::optional<KicadSymbolGraphic>(std::move(*graphic));
  };
  auto fail = [](KicadError error) -> KicadResult<std::optional<KicadSymbolGraphic>> {
    return std::unexpected(std::move(error));
  };

  if (head == "arc") {
    auto start = named_xy(node, "start");
    if (!start) return fail(start.error());
    auto end = named_xy(node, "end");
    if (!end) return fail(end.error());
    KicadPoint mid;
    if (node.child("mid") != nullptr) {
      auto read = named_xy(node, "mid");
      if (!read) return fail(read.error());
      mid = *read;
    } else {
      auto derived = radius_form_mid(node);
      if (!derived) return fail(derived.error());
      mid = *derived;
    }
    return done(finish_shape(node, graphic_extras(node), KicadArc{*start, mid, *end}));
  }
  if (head == "circle") {
    auto centre = named_xy(node, "center");
    if (!centre) return fail(centre.error());
    auto radius = named_number(node, "radius");
    if (!radius) return fail(radius.error());
    return done(finish_shape(node, graphic_extras(node), KicadCircle{*centre, *radius}));
  }
  if (head == "rectangle") {
    auto start = named_xy(node, "start");
    if (!start) return fail(start.error());
    auto end = named_xy(node, "end");
    if (!end) return fail(end.error());
    KicadRectangle rect{*start, *end, std::nullopt};
    if (const Sexpr* radius = node.child("radius")) {
      auto value = radius->number_at(0);
      if (!value) return fail(value.error());
      rect.radius = *value;
    }
    return done(finish_shape(node, graphic_extras(node), rect));
  }
  if (head == "polyline" || head == "bezier") {
    auto points = read_kicad_points(node);
    if (!points) return fail(points.error());
    KicadShape geometry = head == "polyline" ? KicadShape(KicadPolyline{std::move(*points)})
                                             : KicadShape(KicadBezier{std::move(*points)});
    return done(finish_shape(node, graphic_extras(node), std::move(geometry)));
  }
  if (head == "text") {
    KicadTextGraphic text;
    auto effects = effects_of(node);
    if (!effects) return fail(effects.error());
    text.effects = std::move(*effects);
    auto body = node.text_at(0);
    if (!body) return fail(body.error());
    text.text = std::move(*body);
    auto at = required_at(node);
    if (!at) return fail(at.error());
    text.position = *at;
    text.hide = text.effects.hidden || node.flag("hide");
    text.extras = graphic_extras(node);
    return std::optional<KicadSymbolGraphic>(std::move(text));
  }
  if (head == "text_box") {
    KicadTextBox box;
    auto effects = effects_of(node);
    if (!effects) return fail(effects.error());
    box.effects = std::move(*effects);
    auto body = node.text_at(0);
    if (!body) return fail(body.error());
    box.text = std::move(*body);
    auto at = required_at(node);
    if (!at) return fail(at.error());
    box.position = *at;
    auto size = named_xy(node, "size");
    if (!size) return fail(size.error());
    box.size = {size->x, size->y};
    if (const Sexpr* margins = node.child("margins")) {
      auto read = read_text_box_margins(*margins);
      if (!read) return fail(read.error());
      box.margins = *read;
    }
    auto stroke = stroke_of(node);
    if (!stroke) return fail(stroke.error());
    box.stroke = std::move(*stroke);
    auto fill = fill_of(node);
    if (!fill) return fail(fill.error());
    box.fill = std::move(*fill);
    box.extras = graphic_extras(node);
    return std::optional<KicadSymbolGraphic>(std::move(box));
  }
  return std::optional<KicadSymbolGraphic>();
}

}  // namespace kv_kicad
