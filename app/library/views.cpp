#include "library/views.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "kv-json/record_io.hpp"
#include "kv-library/part.hpp"
#include "kv-model/text.hpp"
#include "library/json_lists.hpp"

namespace korvane {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Value;
using kv_library::Point;

Value point_value(double x, double y) {
  Array a;
  a.reserve(2);
  a.emplace_back(x);
  a.emplace_back(y);
  return a;
}

// The view box grows by view points; a coordinate that is not a number never
// replaces a value already in it.
struct ViewBox {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  bool any = false;

  void add(double x, double y) {
    any = true;
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
  }
  Value with_margin(double margin) const {
    Array a;
    a.emplace_back(view_round(x0 - margin));
    a.emplace_back(view_round(y0 - margin));
    a.emplace_back(view_round((x1 - x0) + 2 * margin));
    a.emplace_back(view_round((y1 - y0) + 2 * margin));
    return a;
  }
};

// A point converted to view coordinates, kept as numbers for the box.
struct ViewPoint {
  double x, y;
  explicit ViewPoint(Point p) : x(view_round(p[0])), y(view_round(-p[1])) {}
  Value value() const { return point_value(x, y); }
};

Value add_point(ViewBox& box, Point p) {
  const ViewPoint v(p);
  box.add(v.x, v.y);
  return v.value();
}

// The two corners of a rect after conversion, the smaller coordinates first.
std::pair<Value, Value> normalised_corners(ViewBox& box, Point a, Point b) {
  const ViewPoint va(a);
  const ViewPoint vb(b);
  box.add(va.x, va.y);
  box.add(vb.x, vb.y);
  return {point_value(std::fmin(va.x, vb.x), std::fmin(va.y, vb.y)),
          point_value(std::fmax(va.x, vb.x), std::fmax(va.y, vb.y))};
}

void add_circle(ViewBox& box, Point c, double r) {
  add_point(box, {c[0] - r, c[1] - r});
  add_point(box, {c[0] + r, c[1] + r});
}

Value arc_path_of(Point start, Point mid, Point end) {
  const ViewPoint s(start), m(mid), e(end);
  return Value(svg_arc_path({s.x, s.y}, {m.x, m.y}, {e.x, e.y}));
}

Value hole_view(const kv_library::Pad& pad) {
  const kv_library::Drill& drill = *pad.drill;
  const Point offset = drill.offset.value_or(Point{0.0, 0.0});
  const double turn = pad.rotation * std::numbers::pi / 180.0;
  const double c = std::cos(turn);
  const double s = std::sin(turn);
  const Point centre{pad.at[0] + offset[0] * c - offset[1] * s,
                     pad.at[1] + offset[0] * s + offset[1] * c};
  Point size{0.0, 0.0};
  if (drill.diameter) {
    size = {*drill.diameter, *drill.diameter};
  } else if (drill.slot) {
    size = *drill.slot;
  }
  Object hole;
  hole.insert("at", ViewPoint(centre).value());
  hole.insert("size", point_value(view_round(size[0]), view_round(size[1])));
  hole.insert("rotation", Value(view_round(-pad.rotation)));
  return hole;
}

Value pad_view(ViewBox& box, const kv_library::Pad& pad) {
  Object out;
  out.insert("number", Value(pad.number));
  out.insert("type", json_word(pad.type));
  out.insert("shape", json_word(pad.shape));
  Array outline;
  for (const Point& p : kv_library::polygon(pad)) outline.push_back(add_point(box, p));
  out.insert("outline", Value(std::move(outline)));
  if (pad.drill) out.insert("hole", hole_view(pad));
  Array layers;
  for (const kv_library::Layer layer : pad.layers) layers.push_back(json_word(layer));
  out.insert("layers", Value(std::move(layers)));
  return out;
}

struct FootprintGraphicWriter {
  ViewBox& box;

  Value operator()(const kv_library::GraphicLine& g) const {
    Object o = head("line", g.layer);
    o.insert("start", add_point(box, g.start));
    o.insert("end", add_point(box, g.end));
    o.insert("width", Value(g.width));
    return o;
  }
  Value operator()(const kv_library::GraphicPolygon& g) const {
    Object o = head("polygon", g.layer);
    Array points;
    for (const Point& p : g.points) points.push_back(add_point(box, p));
    o.insert("points", Value(std::move(points)));
    o.insert("width", Value(g.width));
    o.insert("fill", Value(g.fill));
    return o;
  }
  Value operator()(const kv_library::GraphicCircle& g) const {
    Object o = head("circle", g.layer);
    add_circle(box, g.center, g.radius);
    o.insert("center", ViewPoint(g.center).value());
    o.insert("radius", Value(g.radius));
    o.insert("width", Value(g.width));
    o.insert("fill", Value(g.fill));
    return o;
  }
  Value operator()(const kv_library::GraphicRect& g) const {
    Object o = head("rect", g.layer);
    auto [start, end] = normalised_corners(box, g.start, g.end);
    o.insert("start", std::move(start));
    o.insert("end", std::move(end));
    o.insert("width", Value(g.width));
    o.insert("fill", Value(g.fill));
    return o;
  }
  Value operator()(const kv_library::GraphicArc& g) const {
    Object o = head("arc", g.layer);
    o.insert("start", add_point(box, g.start));
    o.insert("mid", add_point(box, g.mid));
    o.insert("end", add_point(box, g.end));
    o.insert("width", Value(g.width));
    o.insert("d", arc_path_of(g.start, g.mid, g.end));
    return o;
  }
  Value operator()(const kv_library::GraphicText& g) const {
    Object o = head("text", g.layer);
    const ViewPoint at(g.at);
    const double half = 0.3 * static_cast<double>(kv_model::char_count(g.text)) * g.size;
    box.add(at.x - half, at.y - g.size);
    box.add(at.x + half, at.y + g.size / 2);
    o.insert("text", Value(g.text));
    o.insert("at", at.value());
    o.insert("size", Value(g.size));
    o.insert("thickness", Value(g.thickness));
    o.insert("rotation", Value(view_round(-g.rotation)));
    return o;
  }

  static Object head(std::string_view kind, kv_library::Layer layer) {
    Object o;
    o.insert("kind", Value(kind));
    o.insert("layer", json_word(layer));
    return o;
  }
};

// The left edge of a box of width w anchored at x with that alignment.
double aligned_left(double x, double w, kv_library::Align align) {
  switch (align) {
    case kv_library::Align::left:
      return x;
    case kv_library::Align::center:
      return x - w / 2;
    case kv_library::Align::right:
      return x - w;
  }
  return x;
}

struct SymbolGraphicWriter {
  ViewBox& box;

  Value operator()(const kv_library::symbol::Polyline& g) const {
    Object o = head("polyline");
    Array points;
    for (const Point& p : g.points) points.push_back(add_point(box, p));
    o.insert("points", Value(std::move(points)));
    o.insert("width", Value(g.width));
    o.insert("fill", json_word(g.fill));
    return o;
  }
  Value operator()(const kv_library::symbol::Text& g) const {
    Object o = head("text");
    const ViewPoint at(g.at);
    const double w = 0.6 * static_cast<double>(kv_model::char_count(g.text)) * g.size;
    const double left = aligned_left(at.x, w, g.align);
    box.add(left, at.y - g.size);
    box.add(left + w, at.y + g.size / 2);
    o.insert("at", at.value());
    o.insert("text", Value(g.text));
    o.insert("size", Value(g.size));
    o.insert("align", json_word(g.align));
    return o;
  }
  Value operator()(const kv_library::symbol::Circle& g) const {
    Object o = head("circle");
    add_circle(box, g.center, g.radius);
    o.insert("center", ViewPoint(g.center).value());
    o.insert("radius", Value(g.radius));
    o.insert("width", Value(g.width));
    o.insert("fill", json_word(g.fill));
    return o;
  }
  Value operator()(const kv_library::symbol::Arc& g) const {
    Object o = head("arc");
    o.insert("start", add_point(box, g.start));
    o.insert("mid", add_point(box, g.mid));
    o.insert("end", add_point(box, g.end));
    o.insert("width", Value(g.width));
    o.insert("d", arc_path_of(g.start, g.mid, g.end));
    return o;
  }
  Value operator()(const kv_library::symbol::Rect& g) const {
    Object o = head("rect");
    auto [start, end] = normalised_corners(box, g.start, g.end);
    o.insert("start", std::move(start));
    o.insert("end", std::move(end));
    o.insert("width", Value(g.width));
    o.insert("fill", json_word(g.fill));
    return o;
  }

  static Object head(std::string_view kind) {
    Object o;
    o.insert("kind", Value(kind));
    return o;
  }
};

Value symbol_pin_view(ViewBox& box, const kv_library::SymbolPin& pin) {
  Point inner = pin.at;
  switch (pin.side) {
    case kv_library::Side::left:
      inner[0] += pin.length;
      break;
    case kv_library::Side::right:
      inner[0] -= pin.length;
      break;
    case kv_library::Side::top:
      inner[1] -= pin.length;
      break;
    case kv_library::Side::bottom:
      inner[1] += pin.length;
      break;
  }
  Object o;
  o.insert("number", Value(pin.number));
  o.insert("name", Value(pin.name));
  o.insert("type", json_word(pin.type));
  o.insert("at", add_point(box, pin.at));
  o.insert("end", add_point(box, inner));
  o.insert("side", json_word(pin.side));
  o.insert("length", Value(pin.length));
  o.insert("nameVisible", Value(pin.name_visible));
  o.insert("numberVisible", Value(pin.number_visible));
  if (pin.active_low) o.insert("activeLow", Value(true));
  return o;
}

// A label counts as a 6.096 x 1.905 box: 1.27 above its anchor, 0.635 below.
Value label_view(ViewBox& box, const kv_library::Field& field) {
  const ViewPoint at(field.at);
  const double left = aligned_left(at.x, 6.096, field.align);
  box.add(left, at.y - 1.27);
  box.add(left + 6.096, at.y + 0.635);
  Object o;
  o.insert("at", at.value());
  o.insert("align", json_word(field.align));
  return o;
}

Value package_footprint_view(const kv_library::Footprint& fp) {
  Object o;
  o.insert("name", Value(fp.name));
  o.insert("aliases", json_strings(fp.aliases));
  o.insert("description", Value(fp.description));
  o.insert("mount", json_word(fp.attributes.mount));
  if (fp.body) o.insert("body", json_word(*fp.body));
  if (auto model = model_of(fp)) o.insert("model", std::move(*model));
  o.insert("drawing", footprint_view(fp));
  return o;
}

}  // namespace

double view_round(double v) {
  return kv_library::snap_mm(v);
}

Value view_point(Point p) {
  return ViewPoint(p).value();
}

std::string svg_arc_path(Point start, Point mid, Point end) {
  const auto [x1, y1] = start;
  const auto [x2, y2] = mid;
  const auto [x3, y3] = end;
  using kv_model::plain_decimal;
  const double d = 2 * (x3 * (y1 - y2) + x2 * (y3 - y1) + x1 * (y2 - y3));
  if (std::fabs(d) < 1e-12) {
    return "M " + plain_decimal(x1) + " " + plain_decimal(y1) + " L " + plain_decimal(x3) + " " +
           plain_decimal(y3);
  }
  const double s1 = x1 * x1 + y1 * y1;
  const double s2 = x2 * x2 + y2 * y2;
  const double s3 = x3 * x3 + y3 * y3;
  const double cx = (s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d;
  const double cy = (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d;
  const double r = view_round(std::hypot(x1 - cx, y1 - cy));
  constexpr double TURN = 2 * std::numbers::pi;
  const auto reduce = [](double a) {
    const double m = std::fmod(a, TURN);
    return m < 0 ? m + TURN : m;
  };
  const double a_start = std::atan2(y1 - cy, x1 - cx);
  const double m = reduce(std::atan2(y2 - cy, x2 - cx) - a_start);
  const double e = reduce(std::atan2(y3 - cy, x3 - cx) - a_start);
  const bool sweep = e > m;
  const double swept = sweep ? e : TURN - e;
  const bool large = swept > std::numbers::pi;
  const std::string radius = plain_decimal(r);
  return "M " + plain_decimal(x1) + " " + plain_decimal(y1) + " A " + radius + " " + radius +
         " 0 " + (large ? "1" : "0") + " " + (sweep ? "1" : "0") + " " + plain_decimal(x3) + " " +
         plain_decimal(y3);
}

Value footprint_view(const kv_library::Footprint& footprint) {
  ViewBox box;
  Array pads;
  pads.reserve(footprint.pads.size());
  for (const kv_library::Pad& pad : footprint.pads) pads.push_back(pad_view(box, pad));
  Array graphics;
  graphics.reserve(footprint.graphics.size());
  for (const kv_library::Graphic& g : footprint.graphics) {
    graphics.push_back(std::visit(FootprintGraphicWriter{box}, g));
  }
  Array courtyard;
  for (const Point& p : footprint.courtyard) courtyard.push_back(add_point(box, p));
  Object out;
  if (box.any) {
    out.insert("viewBox", box.with_margin(0.5));
  } else {
    Array empty;
    for (const double v : {-1.0, -1.0, 2.0, 2.0}) empty.emplace_back(v);
    out.insert("viewBox", Value(std::move(empty)));
  }
  out.insert("pads", Value(std::move(pads)));
  out.insert("graphics", Value(std::move(graphics)));
  out.insert("courtyard", Value(std::move(courtyard)));
  if (footprint.pin1) out.insert("pin1", view_point(*footprint.pin1));
  return out;
}

Value symbol_view(const kv_library::Symbol& symbol) {
  ViewBox box;
  Array graphics;
  graphics.reserve(symbol.graphics.size());
  for (const auto& g : symbol.graphics) graphics.push_back(std::visit(SymbolGraphicWriter{box}, g));
  Array pins;
  pins.reserve(symbol.pins.size());
  for (const auto& pin : symbol.pins) pins.push_back(symbol_pin_view(box, pin));
  std::optional<std::pair<Value, Value>> body;
  if (symbol.body) body = normalised_corners(box, (*symbol.body)[0], (*symbol.body)[1]);
  Value reference = label_view(box, symbol.reference);
  Value value = label_view(box, symbol.value);
  Object out;
  out.insert("viewBox", box.with_margin(1.27));
  if (body) {
    Array corners;
    corners.push_back(std::move(body->first));
    corners.push_back(std::move(body->second));
    out.insert("body", Value(std::move(corners)));
  }
  out.insert("graphics", Value(std::move(graphics)));
  out.insert("pins", Value(std::move(pins)));
  out.insert("reference", std::move(reference));
  out.insert("value", std::move(value));
  return out;
}

std::optional<Value> model_of(const kv_library::Footprint& footprint) {
  // The footprint's record writes its "model" member with the model's own writer, so the
  // member is written alone rather than the whole footprint.
  if (!footprint.model) return std::nullopt;
  Value model = kv_json::to_json_value(*footprint.model);
  if (model.is_null()) return std::nullopt;
  return model;
}

std::expected<Array, std::string> package_views(const kv_library::LibraryPart& part) {
  Array out;
  out.reserve(part.part.packages.size());
  for (const kv_library::Package& package : part.part.packages) {
    auto resolved = part.resolved(package.name);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    Object view;
    view.insert("name", Value(package.name));
    view.insert("aliases", json_strings(package.aliases));
    view.insert("footprint", package_footprint_view((*resolved)->footprint));
    view.insert("symbol", symbol_view((*resolved)->symbol));
    out.emplace_back(std::move(view));
  }
  return out;
}

Array pin_views(const std::vector<kv_library::Pin>& pins) {
  Array out;
  out.reserve(pins.size());
  for (const kv_library::Pin& pin : pins) {
    Object o;
    o.insert("number", Value(pin.number));
    o.insert("name", Value(pin.name));
    o.insert("type", json_word(pin.type));
    if (!pin.aliases.empty()) o.insert("aliases", json_strings(pin.aliases));
    if (pin.active_low) o.insert("activeLow", Value(true));
    if (!pin.functions.empty()) {
      Array functions;
      for (const auto& f : pin.functions) functions.emplace_back(f.fmt());
      o.insert("functions", Value(std::move(functions)));
    }
    if (pin.group) o.insert("group", Value(*pin.group));
    if (pin.description) o.insert("description", Value(*pin.description));
    out.emplace_back(std::move(o));
  }
  return out;
}

const std::vector<kv_library::Pin>& record_pins(const kv_library::LibraryPart& part) {
  if (auto chosen = part.resolved(std::nullopt)) return (*chosen)->pins;
  if (!part.packages.empty()) return part.packages.front().pins;
  return part.part.pins;
}

namespace {
void insert_counts(Object& o, const LibraryCounts& counts) {
  o.insert("parts", Value(counts.parts));
  o.insert("blocks", Value(counts.blocks));
  o.insert("interfaces", Value(counts.interfaces));
}
}  // namespace

Value library_counts_value(const LibraryCounts& counts) {
  Object o;
  insert_counts(o, counts);
  return o;
}

Value user_library_status_value(const LibraryCounts& counts, std::string_view folder) {
  Object o;
  insert_counts(o, counts);
  o.insert("folder", Value(folder));
  return o;
}

Value library_issue_value(const LibraryIssue& issue) {
  Object o;
  o.insert("file", Value(issue.file));
  o.insert("message", Value(issue.message));
  return o;
}

std::string_view origin_word(kv_library::ItemOrigin origin) {
  return origin == kv_library::ItemOrigin::user ? "user" : "curated";
}

std::expected<Value, std::string> part_view(const kv_library::LibraryPart& library_part,
                                            std::string_view origin,
                                            const std::optional<std::string>& note) {
  auto packages = package_views(library_part);
  if (!packages) return std::unexpected(std::move(packages.error()));
  const kv_library::Part& part = library_part.part;
  Object o;
  o.insert("id", Value(part.id));
  o.insert("name", Value(part.name));
  o.insert("description", Value(part.description));
  o.insert("category", json_word(part.category));
  o.insert("keywords", json_strings(part.keywords));
  if (part.manufacturer) o.insert("manufacturer", Value(*part.manufacturer));
  o.insert("mpns", json_strings(part.mpns));
  o.insert("reference", Value(part.reference));
  if (part.value) o.insert("value", json_word(*part.value));
  o.insert("pins", Value(pin_views(record_pins(library_part))));
  o.insert("interfaces", json_records(part.interfaces));
  o.insert("power", json_records(part.power));
  o.insert("absoluteMaximum", json_records(part.absolute_maximum));
  o.insert("checks", json_records(part.checks));
  o.insert("packages", Value(std::move(*packages)));
  if (part.default_package) o.insert("defaultPackage", Value(*part.default_package));
  o.insert("sourcing", json_word(part.sourcing));
  if (part.datasheet) o.insert("datasheet", Value(*part.datasheet));
  o.insert("provenance", json_word(part.provenance));
  o.insert("verification", json_word(part.verification));
  o.insert("origin", Value(origin));
  if (library_part.family) o.insert("family", Value(*library_part.family));
  if (note) o.insert("license", Value(*note));
  if (part.lifecycle) o.insert("lifecycle", json_word(*part.lifecycle));
  return Value(std::move(o));
}

}  // namespace korvane
