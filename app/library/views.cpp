#include "library/views.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/part.hpp"
#include "kv-model/text.hpp"
#include "library/json_lists.hpp"

namespace korvane {

namespace {

using kv_json::Array;
using kv_json::Object;
using kv_json::Sink;
using kv_json::Value;
using kv_library::Point;

void write_pair(Sink& sink, double x, double y) {
  sink.begin_array(2);
  sink.f64(x);
  sink.f64(y);
  sink.end_array();
}

// The view box grows by view points; a coordinate that is not a number never
// replaces a value already in it. Views write their box first, so it is measured in a
// pass of its own before anything is written.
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
  void add(Point p);
  void add_circle(Point c, double r) {
    add({c[0] - r, c[1] - r});
    add({c[0] + r, c[1] + r});
  }
  void write_with_margin(Sink& sink, double margin) const {
    sink.begin_array(4);
    sink.f64(view_round(x0 - margin));
    sink.f64(view_round(y0 - margin));
    sink.f64(view_round((x1 - x0) + 2 * margin));
    sink.f64(view_round((y1 - y0) + 2 * margin));
    sink.end_array();
  }
};

// A point converted to view coordinates, kept as numbers for the box.
struct ViewPoint {
  double x, y;
  explicit ViewPoint(Point p) : x(view_round(p[0])), y(view_round(-p[1])) {}
  void write(Sink& sink) const { write_pair(sink, x, y); }
};

void ViewBox::add(Point p) {
  const ViewPoint v(p);
  add(v.x, v.y);
}

void write_point(Sink& sink, Point p) {
  ViewPoint(p).write(sink);
}

void write_points(Sink& sink, const std::vector<Point>& points) {
  sink.begin_array(points.size());
  for (const Point& p : points) write_point(sink, p);
  sink.end_array();
}

// The two corners of a rect after conversion, the smaller coordinates first.
void write_normalised_corners(Sink& sink, Point a, Point b, std::string_view first,
                              std::string_view second) {
  const ViewPoint va(a);
  const ViewPoint vb(b);
  if (!first.empty()) sink.key(first);
  write_pair(sink, std::fmin(va.x, vb.x), std::fmin(va.y, vb.y));
  if (!second.empty()) sink.key(second);
  write_pair(sink, std::fmax(va.x, vb.x), std::fmax(va.y, vb.y));
}

void write_arc_path(Sink& sink, Point start, Point mid, Point end) {
  const ViewPoint s(start), m(mid), e(end);
  sink.string(svg_arc_path({s.x, s.y}, {m.x, m.y}, {e.x, e.y}));
}

template <class T>
void write_word(Sink& sink, std::string_view key, const T& word) {
  sink.key(key);
  kv_json::write_json(word, sink);
}

void write_hole(Sink& sink, const kv_library::Pad& pad) {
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
  sink.begin_object(3);
  sink.key("at");
  write_point(sink, centre);
  sink.key("size");
  write_pair(sink, view_round(size[0]), view_round(size[1]));
  sink.key("rotation");
  sink.f64(view_round(-pad.rotation));
  sink.end_object();
}

void write_pad(Sink& sink, const kv_library::Pad& pad, std::span<const ViewPoint> outline) {
  sink.begin_object();
  sink.key("number");
  sink.string(pad.number);
  write_word(sink, "type", pad.type);
  write_word(sink, "shape", pad.shape);
  sink.key("outline");
  sink.begin_array(outline.size());
  for (const ViewPoint& p : outline) p.write(sink);
  sink.end_array();
  if (pad.drill) {
    sink.key("hole");
    write_hole(sink, pad);
  }
  sink.key("layers");
  sink.begin_array(pad.layers.size());
  for (const kv_library::Layer layer : pad.layers) kv_json::write_json(layer, sink);
  sink.end_array();
  sink.end_object();
}

// A footprint text counts as a box 0.6 * n * size wide about its anchor, from one size
// above it to half a size below.
void add_footprint_text(ViewBox& box, const kv_library::GraphicText& g) {
  const ViewPoint at(g.at);
  const double half = 0.3 * static_cast<double>(kv_model::char_count(g.text)) * g.size;
  box.add(at.x - half, at.y - g.size);
  box.add(at.x + half, at.y + g.size / 2);
}

struct FootprintGraphicBox {
  ViewBox& box;
  void operator()(const kv_library::GraphicLine& g) const {
    box.add(g.start);
    box.add(g.end);
  }
  void operator()(const kv_library::GraphicPolygon& g) const {
    for (const Point& p : g.points) box.add(p);
  }
  void operator()(const kv_library::GraphicCircle& g) const { box.add_circle(g.center, g.radius); }
  void operator()(const kv_library::GraphicRect& g) const {
    box.add(g.start);
    box.add(g.end);
  }
  void operator()(const kv_library::GraphicArc& g) const {
    box.add(g.start);
    box.add(g.mid);
    box.add(g.end);
  }
  void operator()(const kv_library::GraphicText& g) const { add_footprint_text(box, g); }
};

struct FootprintGraphicWriter {
  Sink& sink;

  void operator()(const kv_library::GraphicLine& g) const {
    head("line", g.layer);
    sink.key("start");
    write_point(sink, g.start);
    sink.key("end");
    write_point(sink, g.end);
    sink.key("width");
    sink.f64(g.width);
    sink.end_object();
  }
  void operator()(const kv_library::GraphicPolygon& g) const {
    head("polygon", g.layer);
    sink.key("points");
    write_points(sink, g.points);
    sink.key("width");
    sink.f64(g.width);
    sink.key("fill");
    sink.boolean(g.fill);
    sink.end_object();
  }
  void operator()(const kv_library::GraphicCircle& g) const {
    head("circle", g.layer);
    sink.key("center");
    write_point(sink, g.center);
    sink.key("radius");
    sink.f64(g.radius);
    sink.key("width");
    sink.f64(g.width);
    sink.key("fill");
    sink.boolean(g.fill);
    sink.end_object();
  }
  void operator()(const kv_library::GraphicRect& g) const {
    head("rect", g.layer);
    write_normalised_corners(sink, g.start, g.end, "start", "end");
    sink.key("width");
    sink.f64(g.width);
    sink.key("fill");
    sink.boolean(g.fill);
    sink.end_object();
  }
  void operator()(const kv_library::GraphicArc& g) const {
    head("arc", g.layer);
    sink.key("start");
    write_point(sink, g.start);
    sink.key("mid");
    write_point(sink, g.mid);
    sink.key("end");
    write_point(sink, g.end);
    sink.key("width");
    sink.f64(g.width);
    sink.key("d");
    write_arc_path(sink, g.start, g.mid, g.end);
    sink.end_object();
  }
  void operator()(const kv_library::GraphicText& g) const {
    head("text", g.layer);
    sink.key("text");
    sink.string(g.text);
    sink.key("at");
    write_point(sink, g.at);
    sink.key("size");
    sink.f64(g.size);
    sink.key("thickness");
    sink.f64(g.thickness);
    sink.key("rotation");
    sink.f64(view_round(-g.rotation));
    sink.end_object();
  }

  // Opens the graphic's object with its kind and layer.
  void head(std::string_view kind, kv_library::Layer layer) const {
    sink.begin_object();
    sink.key("kind");
    sink.string(kind);
    write_word(sink, "layer", layer);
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

struct SymbolGraphicBox {
  ViewBox& box;
  void operator()(const kv_library::symbol::Polyline& g) const {
    for (const Point& p : g.points) box.add(p);
  }
  void operator()(const kv_library::symbol::Text& g) const {
    const ViewPoint at(g.at);
    const double w = 0.6 * static_cast<double>(kv_model::char_count(g.text)) * g.size;
    const double left = aligned_left(at.x, w, g.align);
    box.add(left, at.y - g.size);
    box.add(left + w, at.y + g.size / 2);
  }
  void operator()(const kv_library::symbol::Circle& g) const { box.add_circle(g.center, g.radius); }
  void operator()(const kv_library::symbol::Arc& g) const {
    box.add(g.start);
    box.add(g.mid);
    box.add(g.end);
  }
  void operator()(const kv_library::symbol::Rect& g) const {
    box.add(g.start);
    box.add(g.end);
  }
};

struct SymbolGraphicWriter {
  Sink& sink;

  void operator()(const kv_library::symbol::Polyline& g) const {
    head("polyline");
    sink.key("points");
    write_points(sink, g.points);
    sink.key("width");
    sink.f64(g.width);
    write_word(sink, "fill", g.fill);
    sink.end_object();
  }
  void operator()(const kv_library::symbol::Text& g) const {
    head("text");
    sink.key("at");
    write_point(sink, g.at);
    sink.key("text");
    sink.string(g.text);
    sink.key("size");
    sink.f64(g.size);
    write_word(sink, "align", g.align);
    sink.end_object();
  }
  void operator()(const kv_library::symbol::Circle& g) const {
    head("circle");
    sink.key("center");
    write_point(sink, g.center);
    sink.key("radius");
    sink.f64(g.radius);
    sink.key("width");
    sink.f64(g.width);
    write_word(sink, "fill", g.fill);
    sink.end_object();
  }
  void operator()(const kv_library::symbol::Arc& g) const {
    head("arc");
    sink.key("start");
    write_point(sink, g.start);
    sink.key("mid");
    write_point(sink, g.mid);
    sink.key("end");
    write_point(sink, g.end);
    sink.key("width");
    sink.f64(g.width);
    sink.key("d");
    write_arc_path(sink, g.start, g.mid, g.end);
    sink.end_object();
  }
  void operator()(const kv_library::symbol::Rect& g) const {
    head("rect");
    write_normalised_corners(sink, g.start, g.end, "start", "end");
    sink.key("width");
    sink.f64(g.width);
    write_word(sink, "fill", g.fill);
    sink.end_object();
  }

  void head(std::string_view kind) const {
    sink.begin_object();
    sink.key("kind");
    sink.string(kind);
  }
};

// Where a pin line ends inside the body: its length in from the pin's point.
Point pin_inner_end(const kv_library::SymbolPin& pin) {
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
  return inner;
}

void write_symbol_pin(Sink& sink, const kv_library::SymbolPin& pin) {
  sink.begin_object();
  sink.key("number");
  sink.string(pin.number);
  sink.key("name");
  sink.string(pin.name);
  write_word(sink, "type", pin.type);
  sink.key("at");
  write_point(sink, pin.at);
  sink.key("end");
  write_point(sink, pin_inner_end(pin));
  write_word(sink, "side", pin.side);
  sink.key("length");
  sink.f64(pin.length);
  sink.key("nameVisible");
  sink.boolean(pin.name_visible);
  sink.key("numberVisible");
  sink.boolean(pin.number_visible);
  if (pin.active_low) {
    sink.key("activeLow");
    sink.boolean(true);
  }
  sink.end_object();
}

// A label counts as a 6.096 x 1.905 box: 1.27 above its anchor, 0.635 below.
void add_label(ViewBox& box, const kv_library::Field& field) {
  const ViewPoint at(field.at);
  const double left = aligned_left(at.x, 6.096, field.align);
  box.add(left, at.y - 1.27);
  box.add(left + 6.096, at.y + 0.635);
}

void write_label(Sink& sink, const kv_library::Field& field) {
  sink.begin_object(2);
  sink.key("at");
  write_point(sink, field.at);
  write_word(sink, "align", field.align);
  sink.end_object();
}

void write_package_footprint(Sink& sink, const kv_library::Footprint& fp) {
  sink.begin_object();
  sink.key("name");
  sink.string(fp.name);
  sink.key("aliases");
  write_strings(sink, fp.aliases);
  sink.key("description");
  sink.string(fp.description);
  write_word(sink, "mount", fp.attributes.mount);
  if (fp.body) write_word(sink, "body", *fp.body);
  if (auto model = model_of(fp)) {
    sink.key("model");
    sink.value(*model);
  }
  sink.key("drawing");
  write_footprint_view(fp, sink);
  sink.end_object();
}

// Every package's resolved build, in the part's order; or the first refusal.
std::expected<std::vector<const kv_library::Resolved*>, std::string> resolved_packages(
    const kv_library::LibraryPart& part) {
  std::vector<const kv_library::Resolved*> out;
  out.reserve(part.part.packages.size());
  for (const kv_library::Package& package : part.part.packages) {
    auto resolved = part.resolved(package.name);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    out.push_back(*resolved);
  }
  return out;
}

void write_packages(Sink& sink, const kv_library::LibraryPart& part,
                    const std::vector<const kv_library::Resolved*>& resolved) {
  sink.begin_array(resolved.size());
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    const kv_library::Package& package = part.part.packages[i];
    sink.begin_object(4);
    sink.key("name");
    sink.string(package.name);
    sink.key("aliases");
    write_strings(sink, package.aliases);
    sink.key("footprint");
    write_package_footprint(sink, resolved[i]->footprint);
    sink.key("symbol");
    write_symbol_view(resolved[i]->symbol, sink);
    sink.end_object();
  }
  sink.end_array();
}

Value built(const auto& write) {
  kv_json::ValueBuilder builder;
  write(builder);
  return builder.take();
}

}  // namespace

double view_round(double v) {
  return kv_library::snap_mm(v);
}

Value view_point(Point p) {
  return built([&](Sink& sink) { write_point(sink, p); });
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

void write_footprint_view(const kv_library::Footprint& footprint, Sink& sink) {
  // Each pad's copper polygon is made and converted once, for the box and for the pad;
  // the pads' outlines are most of a drawing's points.
  std::vector<ViewPoint> outline_points;
  std::vector<std::size_t> outline_ends;
  outline_ends.reserve(footprint.pads.size());
  ViewBox box;
  for (const kv_library::Pad& pad : footprint.pads) {
    for (const Point& p : kv_library::polygon(pad)) {
      const ViewPoint& v = outline_points.emplace_back(p);
      box.add(v.x, v.y);
    }
    outline_ends.push_back(outline_points.size());
  }
  for (const kv_library::Graphic& g : footprint.graphics) std::visit(FootprintGraphicBox{box}, g);
  for (const Point& p : footprint.courtyard) box.add(p);

  sink.begin_object();
  sink.key("viewBox");
  if (box.any) {
    box.write_with_margin(sink, 0.5);
  } else {
    sink.begin_array(4);
    for (const double v : {-1.0, -1.0, 2.0, 2.0}) sink.f64(v);
    sink.end_array();
  }
  sink.key("pads");
  sink.begin_array(footprint.pads.size());
  const std::span<const ViewPoint> all(outline_points);
  for (std::size_t i = 0, begin = 0; i < footprint.pads.size(); begin = outline_ends[i++]) {
    write_pad(sink, footprint.pads[i], all.subspan(begin, outline_ends[i] - begin));
  }
  sink.end_array();
  sink.key("graphics");
  sink.begin_array(footprint.graphics.size());
  for (const kv_library::Graphic& g : footprint.graphics) std::visit(FootprintGraphicWriter{sink}, g);
  sink.end_array();
  sink.key("courtyard");
  write_points(sink, footprint.courtyard);
  if (footprint.pin1) {
    sink.key("pin1");
    write_point(sink, *footprint.pin1);
  }
  sink.end_object();
}

Value footprint_view(const kv_library::Footprint& footprint) {
  return built([&](Sink& sink) { write_footprint_view(footprint, sink); });
}

void write_symbol_view(const kv_library::Symbol& symbol, Sink& sink) {
  ViewBox box;
  for (const auto& g : symbol.graphics) std::visit(SymbolGraphicBox{box}, g);
  for (const auto& pin : symbol.pins) {
    box.add(pin.at);
    box.add(pin_inner_end(pin));
  }
  if (symbol.body) {
    box.add((*symbol.body)[0]);
    box.add((*symbol.body)[1]);
  }
  add_label(box, symbol.reference);
  add_label(box, symbol.value);

  sink.begin_object();
  sink.key("viewBox");
  box.write_with_margin(sink, 1.27);
  if (symbol.body) {
    sink.key("body");
    sink.begin_array(2);
    write_normalised_corners(sink, (*symbol.body)[0], (*symbol.body)[1], {}, {});
    sink.end_array();
  }
  sink.key("graphics");
  sink.begin_array(symbol.graphics.size());
  for (const auto& g : symbol.graphics) std::visit(SymbolGraphicWriter{sink}, g);
  sink.end_array();
  sink.key("pins");
  sink.begin_array(symbol.pins.size());
  for (const auto& pin : symbol.pins) write_symbol_pin(sink, pin);
  sink.end_array();
  sink.key("reference");
  write_label(sink, symbol.reference);
  sink.key("value");
  write_label(sink, symbol.value);
  sink.end_object();
}

Value symbol_view(const kv_library::Symbol& symbol) {
  return built([&](Sink& sink) { write_symbol_view(symbol, sink); });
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
  auto resolved = resolved_packages(part);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  Value out = built([&](Sink& sink) { write_packages(sink, part, *resolved); });
  return std::move(out.array());
}

void write_pin_views(const std::vector<kv_library::Pin>& pins, Sink& sink) {
  sink.begin_array(pins.size());
  for (const kv_library::Pin& pin : pins) {
    sink.begin_object();
    sink.key("number");
    sink.string(pin.number);
    sink.key("name");
    sink.string(pin.name);
    write_word(sink, "type", pin.type);
    if (!pin.aliases.empty()) {
      sink.key("aliases");
      write_strings(sink, pin.aliases);
    }
    if (pin.active_low) {
      sink.key("activeLow");
      sink.boolean(true);
    }
    if (!pin.functions.empty()) {
      sink.key("functions");
      sink.begin_array(pin.functions.size());
      for (const auto& f : pin.functions) sink.string(f.fmt());
      sink.end_array();
    }
    if (pin.group) {
      sink.key("group");
      sink.string(*pin.group);
    }
    if (pin.description) {
      sink.key("description");
      sink.string(*pin.description);
    }
    sink.end_object();
  }
  sink.end_array();
}

Array pin_views(const std::vector<kv_library::Pin>& pins) {
  Value out = built([&](Sink& sink) { write_pin_views(pins, sink); });
  return std::move(out.array());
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

std::optional<std::string> write_part_view(const kv_library::LibraryPart& library_part,
                                           std::string_view origin,
                                           const std::optional<std::string>& note, Sink& sink) {
  // Every package is resolved before anything is written, so a refusal leaves the sink
  // untouched.
  auto packages = resolved_packages(library_part);
  if (!packages) return std::move(packages.error());
  const kv_library::Part& part = library_part.part;
  const auto text = [&](std::string_view key, std::string_view value) {
    sink.key(key);
    sink.string(value);
  };
  sink.begin_object();
  text("id", part.id);
  text("name", part.name);
  text("description", part.description);
  write_word(sink, "category", part.category);
  sink.key("keywords");
  write_strings(sink, part.keywords);
  if (part.manufacturer) text("manufacturer", *part.manufacturer);
  sink.key("mpns");
  write_strings(sink, part.mpns);
  text("reference", part.reference);
  if (part.value) write_word(sink, "value", *part.value);
  sink.key("pins");
  write_pin_views(record_pins(library_part), sink);
  sink.key("interfaces");
  write_records(sink, part.interfaces);
  sink.key("power");
  write_records(sink, part.power);
  sink.key("absoluteMaximum");
  write_records(sink, part.absolute_maximum);
  sink.key("checks");
  write_records(sink, part.checks);
  sink.key("packages");
  write_packages(sink, library_part, *packages);
  if (part.default_package) text("defaultPackage", *part.default_package);
  write_word(sink, "sourcing", part.sourcing);
  if (part.datasheet) text("datasheet", *part.datasheet);
  write_word(sink, "provenance", part.provenance);
  write_word(sink, "verification", part.verification);
  text("origin", origin);
  if (library_part.family) text("family", *library_part.family);
  if (note) text("license", *note);
  if (part.lifecycle) write_word(sink, "lifecycle", *part.lifecycle);
  sink.end_object();
  return std::nullopt;
}

std::expected<Value, std::string> part_view(const kv_library::LibraryPart& library_part,
                                            std::string_view origin,
                                            const std::optional<std::string>& note) {
  kv_json::ValueBuilder builder;
  if (auto refused = write_part_view(library_part, origin, note, builder)) {
    return std::unexpected(std::move(*refused));
  }
  return builder.take();
}

}  // namespace korvane
