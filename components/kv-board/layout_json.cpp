#include "kv-board/layout_json.hpp"

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "kv-model/enums.hpp"

namespace kv_board {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

Value number(double v) {
  return std::isfinite(v) ? Value(v) : Value(nullptr);
}

Value xy(const kv_model::ResolvedXy& p) {
  return Value(Array{number(p.x), number(p.y)});
}

Value points_json(const std::vector<kv_model::ResolvedOutlinePoint>& steps) {
  Array points;
  for (const kv_model::ResolvedOutlinePoint& step : steps) {
    if (const auto* pt = std::get_if<kv_model::ResolvedXy>(&step)) {
      points.push_back(xy(*pt));
      continue;
    }
    const auto& arc = std::get<kv_model::ResolvedArc>(step);
    Object a;
    a.insert("center", xy(arc.center));
    a.insert("radius", number(arc.radius));
    a.insert("from", number(arc.from));
    a.insert("to", number(arc.to));
    Object wrap;
    wrap.insert("arc", Value(std::move(a)));
    points.push_back(Value(std::move(wrap)));
  }
  return Value(std::move(points));
}

Value area_json(const kv_model::ResolvedArea& area) {
  Object o;
  if (const auto* r = std::get_if<kv_model::ResolvedRectArea>(&area)) {
    o.insert("kind", "rect");
    o.insert("at", xy(r->at));
    o.insert("size", xy(r->size));
    if (r->corners) o.insert("corners", number(*r->corners));
    if (r->rotate != 0) o.insert("rotate", number(r->rotate));
  } else if (const auto* p = std::get_if<kv_model::ResolvedPolygon>(&area)) {
    o.insert("kind", "polygon");
    o.insert("points", points_json(p->points));
  } else if (const auto* s = std::get_if<kv_model::ResolvedSlotArea>(&area)) {
    o.insert("kind", "slot");
    o.insert("from", xy(s->from));
    o.insert("to", xy(s->to));
    o.insert("width", number(s->width));
  } else {
    const auto& c = std::get<kv_model::ResolvedCircleArea>(area);
    o.insert("kind", "circle");
    o.insert("at", xy(c.at));
    o.insert("diameter", number(c.diameter));
  }
  return Value(std::move(o));
}

}  // namespace

Value zone_json(const kv_model::ResolvedZone& zone) {
  Object o;
  o.insert("id", zone.id);
  o.insert("net", zone.net);
  Array layers;
  for (const kv_model::CopperLayer& l : zone.layers) layers.push_back(Value(l.fmt()));
  o.insert("layers", Value(std::move(layers)));
  if (zone.outline) o.insert("outline", area_json(*zone.outline));
  if (zone.priority != 0) o.insert("priority", Value(zone.priority));
  if (zone.clearance) o.insert("clearance", number(*zone.clearance));
  if (zone.min_width) o.insert("minWidth", number(*zone.min_width));
  if (zone.thermal) {
    Object t;
    if (zone.thermal->gap) t.insert("gap", number(*zone.thermal->gap));
    if (zone.thermal->spoke) t.insert("spoke", number(*zone.thermal->spoke));
    o.insert("thermal", Value(std::move(t)));
  }
  if (zone.connect != kv_model::ZoneConnect::thermal)
    o.insert("connect",
             Value(kv_model::enum_words<kv_model::ZoneConnect>()[std::size_t(zone.connect)]));
  if (zone.islands != kv_model::Islands::remove)
    o.insert("islands",
             Value(kv_model::enum_words<kv_model::Islands>()[std::size_t(zone.islands)]));
  if (zone.name) o.insert("name", *zone.name);
  return Value(std::move(o));
}

Value graphic_json(const kv_model::ResolvedGraphic& graphic) {
  Object o;
  o.insert("id", graphic.id);
  o.insert("layer", Value(graphic.layer.fmt()));
  auto width = [&](double w) {
    if (w != 0.15) o.insert("width", number(w));
  };
  auto fill = [&](bool f) {
    if (f) o.insert("fill", true);
  };
  if (const auto* t = std::get_if<kv_model::ResolvedTextGraphic>(&graphic.shape)) {
    o.insert("kind", "text");
    o.insert("text", t->text);
    o.insert("at", xy(t->at));
    if (t->size != 1) o.insert("size", number(t->size));
    if (t->thickness) o.insert("thickness", number(*t->thickness));
    if (t->rotate != 0) o.insert("rotate", number(t->rotate));
    if (t->align != kv_model::Align::center)
      o.insert("align", Value(kv_model::enum_words<kv_model::Align>()[std::size_t(t->align)]));
  } else if (const auto* l = std::get_if<kv_model::ResolvedLineGraphic>(&graphic.shape)) {
    o.insert("kind", "line");
    o.insert("from", xy(l->from));
    o.insert("to", xy(l->to));
    width(l->width);
  } else if (const auto* r = std::get_if<kv_model::ResolvedRectGraphic>(&graphic.shape)) {
    o.insert("kind", "rect");
    o.insert("at", xy(r->at));
    o.insert("size", xy(r->size));
    if (r->corners) o.insert("corners", number(*r->corners));
    if (r->rotate != 0) o.insert("rotate", number(r->rotate));
    width(r->width);
    fill(r->fill);
  } else if (const auto* c = std::get_if<kv_model::ResolvedCircleGraphic>(&graphic.shape)) {
    o.insert("kind", "circle");
    o.insert("at", xy(c->at));
    o.insert("diameter", number(c->diameter));
    width(c->width);
    fill(c->fill);
  } else if (const auto* p = std::get_if<kv_model::ResolvedPolygonGraphic>(&graphic.shape)) {
    o.insert("kind", "polygon");
    o.insert("points", points_json(p->points));
    width(p->width);
    fill(p->fill);
  } else {
    const auto& v = std::get<kv_model::ResolvedSvgGraphic>(graphic.shape);
    o.insert("kind", "svg");
    o.insert("asset", v.asset);
    o.insert("at", xy(v.at));
    o.insert("size", xy(v.size));
    if (v.rotate != 0) o.insert("rotate", number(v.rotate));
  }
  return Value(std::move(o));
}

}  // namespace kv_board
