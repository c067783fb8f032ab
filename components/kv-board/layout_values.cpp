#include "kv-board/layout_values.hpp"

#include "kv-board/values.hpp"

namespace kv_board {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;

constexpr double DEFAULT_GRAPHIC_WIDTH = 0.15;

Value copper(kv_model::CopperLayer layer) {
  return Value(layer.fmt());
}

Value board_layer(kv_model::BoardLayer layer) {
  return Value(layer.fmt());
}

Value one_key(const char* key, Value value) {
  Object o;
  o.insert(key, std::move(value));
  return Value(std::move(o));
}

template <class Step>
Value steps_value(std::span<const Step> steps) {
  Array out;
  out.reserve(steps.size());
  for (const auto& step : steps) out.push_back(path_step_value(step));
  return Value(std::move(out));
}

void width_unless_default(Object& o, double width) {
  if (width != DEFAULT_GRAPHIC_WIDTH) o.insert("width", Value(width));
}

void fill_if_set(Object& o, bool fill) {
  if (fill) o.insert("fill", Value(true));
}

}  // namespace

Value point_value(const kv_model::ResolvedXy& p) {
  return Value(Array{Value(p.x), Value(p.y)});
}

Value track_arc_value(const kv_model::ResolvedTrackArc& arc) {
  Object o;
  o.insert("through", point_value(arc.through));
  o.insert("end", point_value(arc.end));
  return Value(std::move(o));
}

Value arc_value(const kv_model::ResolvedArc& arc) {
  Object o;
  o.insert("center", point_value(arc.center));
  o.insert("radius", Value(arc.radius));
  o.insert("from", Value(arc.from));
  o.insert("to", Value(arc.to));
  return Value(std::move(o));
}

Value thermal_value(const kv_model::ResolvedThermal& thermal) {
  Object o;
  if (thermal.gap) o.insert("gap", Value(*thermal.gap));
  if (thermal.spoke) o.insert("spoke", Value(*thermal.spoke));
  return Value(std::move(o));
}

Value path_step_value(const kv_model::ResolvedPathPoint& step) {
  if (const auto* p = std::get_if<kv_model::ResolvedXy>(&step)) return point_value(*p);
  return one_key("arc", track_arc_value(std::get<kv_model::ResolvedTrackArc>(step)));
}

Value path_step_value(const kv_model::ResolvedOutlinePoint& step) {
  if (const auto* p = std::get_if<kv_model::ResolvedXy>(&step)) return point_value(*p);
  return one_key("arc", arc_value(std::get<kv_model::ResolvedArc>(step)));
}

Value path_value(std::span<const kv_model::ResolvedPathPoint> steps) {
  return steps_value(steps);
}

Value path_value(std::span<const kv_model::ResolvedOutlinePoint> steps) {
  return steps_value(steps);
}

Value area_value(const kv_model::ResolvedArea& area) {
  Object o;
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, kv_model::ResolvedRectArea>) {
          o.insert("kind", Value("rect"));
          o.insert("at", point_value(a.at));
          o.insert("size", point_value(a.size));
          if (a.corners) o.insert("corners", Value(*a.corners));
          if (a.rotate != 0) o.insert("rotate", Value(a.rotate));
        } else if constexpr (std::is_same_v<T, kv_model::ResolvedPolygon>) {
          o.insert("kind", Value("polygon"));
          o.insert("points", path_value(a.points));
        } else if constexpr (std::is_same_v<T, kv_model::ResolvedSlotArea>) {
          o.insert("kind", Value("slot"));
          o.insert("from", point_value(a.from));
          o.insert("to", point_value(a.to));
          o.insert("width", Value(a.width));
        } else {
          o.insert("kind", Value("circle"));
          o.insert("at", point_value(a.at));
          o.insert("diameter", Value(a.diameter));
        }
      },
      area);
  return Value(std::move(o));
}

Value track_value(const kv_model::ResolvedTrack& track) {
  Object o;
  o.insert("id", Value(track.id));
  o.insert("net", Value(track.net));
  o.insert("layer", copper(track.layer));
  o.insert("width", Value(track.width));
  o.insert("path", path_value(track.path));
  if (track.auto_routed) o.insert("auto", Value(true));
  if (track.locked) o.insert("locked", Value(true));
  return Value(std::move(o));
}

Value via_value(const kv_model::ResolvedVia& via) {
  Object o;
  o.insert("id", Value(via.id));
  o.insert("net", Value(via.net));
  o.insert("at", point_value(via.at));
  o.insert("drill", Value(via.drill));
  o.insert("diameter", Value(via.diameter));
  if (via.layers)
    o.insert("layers", Value(Array{copper(via.layers->first), copper(via.layers->last)}));
  if (via.auto_routed) o.insert("auto", Value(true));
  if (via.locked) o.insert("locked", Value(true));
  return Value(std::move(o));
}

Value zone_value(const kv_model::ResolvedZone& zone) {
  Object o;
  o.insert("id", Value(zone.id));
  o.insert("net", Value(zone.net));
  Array layers;
  for (auto layer : zone.layers) layers.push_back(copper(layer));
  o.insert("layers", Value(std::move(layers)));
  if (zone.outline) o.insert("outline", area_value(*zone.outline));
  if (zone.priority != 0) o.insert("priority", Value(zone.priority));
  if (zone.clearance) o.insert("clearance", Value(*zone.clearance));
  if (zone.min_width) o.insert("minWidth", Value(*zone.min_width));
  if (zone.thermal) o.insert("thermal", thermal_value(*zone.thermal));
  if (zone.connect != kv_model::ZoneConnect::thermal)
    o.insert("connect", zone_connect_value(zone.connect));
  if (zone.islands != kv_model::Islands::remove)
    o.insert("islands", Value(kv_model::spelling(zone.islands)));
  if (zone.name) o.insert("name", Value(*zone.name));
  return Value(std::move(o));
}

Value graphic_value(const kv_model::ResolvedGraphic& graphic) {
  Object o;
  o.insert("id", Value(graphic.id));
  o.insert("layer", board_layer(graphic.layer));
  std::visit(
      [&](const auto& g) {
        using T = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<T, kv_model::ResolvedTextGraphic>) {
          o.insert("kind", Value("text"));
          o.insert("text", Value(g.text));
          o.insert("at", point_value(g.at));
          if (g.size != 1) o.insert("size", Value(g.size));
          if (g.thickness) o.insert("thickness", Value(*g.thickness));
          if (g.rotate != 0) o.insert("rotate", Value(g.rotate));
          if (g.align != kv_model::Align::center) o.insert("align", text_align_value(g.align));
        } else if constexpr (std::is_same_v<T, kv_model::ResolvedLineGraphic>) {
          o.insert("kind", Value("line"));
          o.insert("from", point_value(g.from));
          o.insert("to", point_value(g.to));
          width_unless_default(o, g.width);
        } else if constexpr (std::is_same_v<T, kv_model::ResolvedRectGraphic>) {
          o.insert("kind", Value("rect"));
          o.insert("at", point_value(g.at));
          o.insert("size", point_value(g.size));
          if (g.corners) o.insert("corners", Value(*g.corners));
          if (g.rotate != 0) o.insert("rotate", Value(g.rotate));
          width_unless_default(o, g.width);
          fill_if_set(o, g.fill);
        } else if constexpr (std::is_same_v<T, kv_model::ResolvedCircleGraphic>) {
          o.insert("kind", Value("circle"));
          o.insert("at", point_value(g.at));
          o.insert("diameter", Value(g.diameter));
          width_unless_default(o, g.width);
          fill_if_set(o, g.fill);
        } else if constexpr (std::is_same_v<T, kv_model::ResolvedPolygonGraphic>) {
          o.insert("kind", Value("polygon"));
          o.insert("points", path_value(g.points));
          width_unless_default(o, g.width);
          fill_if_set(o, g.fill);
        } else {
          o.insert("kind", Value("svg"));
          o.insert("asset", Value(g.asset));
          o.insert("at", point_value(g.at));
          o.insert("size", point_value(g.size));
          if (g.rotate != 0) o.insert("rotate", Value(g.rotate));
        }
      },
      graphic.shape);
  return Value(std::move(o));
}

}  // namespace kv_board
