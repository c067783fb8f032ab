#include "kv-specctra/images.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "kv-board/fill_keys.hpp"
#include "kv-geom/transform.hpp"
#include "kv-specctra/names.hpp"

namespace kv_specctra {

using kv_geom::Coord;
using kv_geom::I128;
using kv_geom::Point;

namespace {

Coord snap_100(Coord v) {
  const Coord q = v / 100;
  const Coord r = v % 100;
  Coord t = q;
  if (r >= 50) ++t;
  if (r <= -50) --t;
  return t * 100;
}

// The sign of (b - a) x (c - b) is that of the kernel's (b - a) x (c - a).
using kv_geom::cross;

bool turns_both_ways(const std::vector<Point>& ring) {
  bool positive = false, negative = false;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const I128 c = cross(ring[i], ring[(i + 1) % n], ring[(i + 2) % n]);
    positive = positive || c > 0;
    negative = negative || c < 0;
  }
  return positive && negative;
}

std::vector<Point> convex_hull(std::vector<Point> pts) {
  std::ranges::sort(pts, [](Point a, Point b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  if (pts.size() < 3) return pts;
  std::vector<Point> hull;
  auto add = [&](Point p, std::size_t floor) {
    while (hull.size() >= floor + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) {
      hull.pop_back();
    }
    hull.push_back(p);
  };
  for (const Point& p : pts) add(p, 0);
  const std::size_t lower = hull.size() - 1;
  for (std::size_t i = pts.size(); i-- > 0;) add(pts[i], lower);
  hull.pop_back();
  return hull;
}

struct Turn {
  double a = 0;
  bool right_angle = false;
  bool odd = false;
};

Turn turn_of(double rotation) {
  Turn t;
  t.a = std::fmod(rotation, 360.0);
  if (t.a < 0) t.a += 360.0;
  const double q = std::round(t.a / 90.0);
  t.right_angle = std::fabs(t.a - 90.0 * q) < 1e-9;
  // q is 0 to 4 for a finite rotation; a rotation that is not finite is refused by the
  // transform, so its quarter count is never turned into an integer.
  t.odd = t.right_angle && std::fmod(q, 2.0) != 0;
  return t;
}

Shape oval_path(Coord w, Coord h, const kv_geom::Transform& tr) {
  const Coord m = std::min(w, h);
  const Coord k = (w > h ? w - h : h - w) / 2;
  const Point p1 = w > h ? Point{-k, 0} : Point{0, -k};
  const Point p2 = w > h ? Point{k, 0} : Point{0, k};
  const Point a = tr.apply(p1), b = tr.apply(p2);
  return {Shape::Path{m, a.x, a.y, b.x, b.y}};
}

Shape rect_shape(Coord w, Coord h, bool odd) {
  if (odd) std::swap(w, h);
  return {Shape::Rect{-(w / 2), -(h / 2), w - w / 2, h - h / 2}};
}

kv_geom::GeomResult<Shape> polygon_shape(const kv_board::BoardPadShape& shape,
                                         const kv_geom::Transform& tr, bool custom) {
  auto ring = shape.polygons(kv_geom::ArcTolerance{1'000, true});
  if (!ring) return std::unexpected(ring.error());
  std::vector<Point> pts;
  pts.reserve(ring->points.size());
  for (const Point& p : ring->points) {
    const Point q = tr.apply(p);
    pts.push_back({snap_100(q.x), snap_100(q.y)});
  }
  if (custom &&
      turns_both_ways(std::get<kv_board::BoardPadShape::Custom>(shape.shape).points)) {
    return Shape{Shape::Polygon{std::move(pts)}};
  }
  return Shape{Shape::Polygon{convex_hull(std::move(pts))}};
}

std::string layer_tag(const kv_board::BoardPad& pad, std::size_t copper_layers) {
  if (copper_layers >= 2 && pad.layers.size() == copper_layers) return "A";
  if (pad.layers.size() == 1 && pad.layers[0] == 0) return "T";
  if (pad.layers.size() == 1 && pad.layers[0] == 3) return "B";
  std::string tag;
  for (std::size_t i = 0; i < pad.layers.size(); ++i) {
    if (i > 0) tag += ',';
    tag += layer_name(pad.layers[i]);
  }
  return tag;
}

Coord rounded_distance(Coord x1, Coord y1, Coord x2, Coord y2) {
  const I128 dx = kv_geom::sat_sub(x2, x1), dy = kv_geom::sat_sub(y2, y1);
  const I128 sq = dx * dx + dy * dy;
  return kv_geom::round_to_coord(std::sqrt(static_cast<double>(sq)));
}

// The definition text's lines, a carriage return before a line feed dropped.
void write_definition(SexprWriter& writer, std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    writer.line(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// Everything a pad's padstack depends on, as exact bytes: pads of one footprint repeat
// their shapes, and each distinct padstack is worked out once.
std::string padstack_key(const kv_board::BoardPad& pad) {
  std::string key;
  kv_board::KeyHasher record = kv_board::KeyHasher::recorder(key);
  pad.shape.hash_into(record);
  record.f64(pad.rotation);
  record.u64(pad.layers.size());
  for (const kv_board::CopperCode code : pad.layers) record.u8(code);
  const bool plated = pad.hole && pad.hole->plated;
  record.u8(plated ? 1 : 0);
  if (plated) record.i64(pad.hole->diameter);
  return key;
}

}  // namespace

kv_geom::GeomResult<Shape> pad_shape(const kv_board::BoardPad& pad) {
  const Turn turn = turn_of(pad.rotation);
  auto tr = kv_geom::Transform::from_rotation(turn.a);
  if (!tr) return std::unexpected(tr.error());
  using S = kv_board::BoardPadShape;
  const auto& v = pad.shape.shape;
  if (const auto* c = std::get_if<S::Circle>(&v)) return Shape{Shape::Circle{c->diameter}};
  if (const auto* r = std::get_if<S::Rect>(&v)) {
    if (turn.right_angle) return rect_shape(r->width, r->height, turn.odd);
    return polygon_shape(pad.shape, *tr, false);
  }
  if (const auto* r = std::get_if<S::RoundRect>(&v)) {
    if (turn.right_angle && r->radius == 0) return rect_shape(r->width, r->height, turn.odd);
    const Coord m = std::min(r->width, r->height);
    if (kv_geom::sat_add(r->radius, r->radius) < m) return polygon_shape(pad.shape, *tr, false);
    if (r->width == r->height) return Shape{Shape::Circle{r->width}};
    return oval_path(r->width, r->height, *tr);
  }
  if (const auto* o = std::get_if<S::Oval>(&v)) {
    if (o->width == o->height) return Shape{Shape::Circle{o->width}};
    return oval_path(o->width, o->height, *tr);
  }
  return polygon_shape(pad.shape, *tr, std::holds_alternative<S::Custom>(v));
}

kv_geom::GeomResult<std::pair<std::string, std::string>> pad_padstack(
    const kv_board::BoardPad& pad, std::size_t copper_layers) {
  auto shape = pad_shape(pad);
  if (!shape) return std::unexpected(shape.error());
  const bool plated = pad.hole && pad.hole->plated;
  std::string definition;
  for (const kv_board::CopperCode code : pad.layers) {
    definition += "(shape " + shape_text(*shape, layer_name(code)) + ")\n";
  }
  definition += "(attach off)";
  if (plated) {
    definition += "\n(freerouting_drill_diameter " + format_um(pad.hole->diameter) + ")";
  }
  const std::string tag = layer_tag(pad, copper_layers);
  std::string name;
  if (const auto* c = std::get_if<Shape::Circle>(&shape->shape)) {
    name = "Round[" + tag + "]Pad_" + format_um(c->diameter) + "_um";
  } else if (const auto* r = std::get_if<Shape::Rect>(&shape->shape)) {
    name = "Rect[" + tag + "]Pad_" + format_um(kv_geom::sat_sub(r->x2, r->x1)) + "x" +
           format_um(kv_geom::sat_sub(r->y2, r->y1)) + "_um";
  } else if (const auto* p = std::get_if<Shape::Path>(&shape->shape)) {
    const Coord length = kv_geom::sat_add(p->width, rounded_distance(p->x1, p->y1, p->x2, p->y2));
    name = "Oval[" + tag + "]Pad_" + format_um(length) + "x" + format_um(p->width) + "_um";
  } else {
    const auto& pts = std::get<Shape::Polygon>(shape->shape).points;
    Coord w = 0, h = 0;
    if (!pts.empty()) {
      const auto [x0, x1] = std::ranges::minmax(pts, {}, &Point::x);
      const auto [y0, y1] = std::ranges::minmax(pts, {}, &Point::y);
      w = kv_geom::sat_sub(x1.x, x0.x);
      h = kv_geom::sat_sub(y1.y, y0.y);
    }
    name = "Poly[" + tag + "]Pad_" + format_um(w) + "x" + format_um(h) + "_um";
  }
  if (plated) name += "_d" + format_um(pad.hole->diameter);
  return std::pair{std::move(name), std::move(definition)};
}

std::expected<ImageTables, SpecctraError> prepare_images(
    const kv_board::BuiltBoard& board, const std::vector<std::string>& component_names) {
  ImageTables tables;
  std::unordered_map<std::string, std::string> padstack_names;  // by padstack_key
  for (std::size_t i = 0; i < board.parts.size(); ++i) {
    const kv_board::BoardPart& part = board.parts[i];
    if (!part.placed) {
      tables.unplaced_parts.push_back(part.id);
      continue;
    }
    const auto pins = part_pin_names(board, i);
    if (pins.empty()) continue;
    std::string body;
    for (const auto& [pad_index, pin] : pins) {
      const kv_board::BoardPad& pad = board.pads[pad_index];
      std::string key = padstack_key(pad);
      auto known = padstack_names.find(key);
      if (known == padstack_names.end()) {
        auto padstack = pad_padstack(pad, board.copper_layers.size());
        if (!padstack) {
          return std::unexpected(SpecctraError{SpecctraError::Message{
              "The board's geometry can't be written: " + padstack.error().fmt()}});
        }
        known = padstack_names
                    .emplace(std::move(key), tables.pad_padstacks.register_definition(
                                                 std::move(padstack->second), padstack->first))
                    .first;
      }
      const std::string& name = known->second;
      body += "(pin " + quote_token(name) + " " + quote_pin(pin) + " " +
              format_um(kv_geom::sat_sub(pad.position.x, part.position.x)) + " " +
              format_um(kv_geom::sat_sub(pad.position.y, part.position.y)) + ")\n";
      tables.pin_refs.emplace_back(pad_index, component_names[i] + "-" + quote_pin(pin));
    }
    if (part.courtyard.size() >= 3) {
      body += "(outline (path signal 50";
      auto add = [&](Point p) {
        body += " " + format_um(kv_geom::sat_sub(p.x, part.position.x)) + " " +
                format_um(kv_geom::sat_sub(p.y, part.position.y));
      };
      for (const Point& p : part.courtyard) add(p);
      add(part.courtyard.front());
      body += "))";
    }
    // Footprint names come from imported libraries: cleaned so that they stay one token.
    const std::string image =
        tables.image_registry.register_definition(std::move(body), clean_name(part.footprint));
    tables.component_places[image].push_back({component_names[i], part.position.x,
                                              part.position.y});
    ++tables.components;
    tables.pins += pins.size();
  }
  std::ranges::sort(tables.pin_refs, {}, &std::pair<std::size_t, std::string>::first);
  return tables;
}

void write_placement(SexprWriter& writer, const ImageTables& tables) {
  writer.open("placement");
  for (const auto& [image, places] : tables.component_places) {
    writer.open("component " + quote_token(image));
    for (const ComponentPlace& p : places) {
      writer.line("(place " + quote_token(p.component) + " " + format_um(p.x) + " " +
                  format_um(p.y) + " front 0)");
    }
    writer.close();
  }
  writer.close();
}

void write_library(SexprWriter& writer, const ImageTables& tables, const PadstackRegistry& vias) {
  writer.open("library");
  for (const auto& e : tables.image_registry.entries()) {
    writer.open("image " + quote_token(e.name));
    write_definition(writer, e.definition);
    writer.close();
  }
  for (const PadstackRegistry* registry : {&tables.pad_padstacks, &vias}) {
    for (const auto& e : registry->entries()) {
      writer.open("padstack " + quote_token(e.name));
      write_definition(writer, e.definition);
      writer.close();
    }
  }
  writer.close();
}

}  // namespace kv_specctra
