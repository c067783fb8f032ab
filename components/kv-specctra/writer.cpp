#include "kv-specctra/writer.hpp"

#include <array>
#include <charconv>

namespace kv_specctra {

std::string_view layer_name(std::size_t code) {
  static constexpr std::array<std::string_view, 4> NAMES{"F.Cu", "In1.Cu", "In2.Cu", "B.Cu"};
  return code < NAMES.size() ? NAMES[code] : std::string_view("?");
}

void SexprWriter::begin_line() {
  if (!text_.empty()) text_ += '\n';
  text_.append(2 * depth_, ' ');
}

void SexprWriter::open(std::string_view name) {
  begin_line();
  text_ += '(';
  text_ += name;
  ++depth_;
}

void SexprWriter::line(std::string_view text) {
  begin_line();
  text_ += text;
}

void SexprWriter::close() {
  if (depth_ > 0) --depth_;
  text_ += ')';
}

void SexprWriter::points(const std::vector<Point>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i % 4 == 0) {
      begin_line();
    } else {
      text_ += "  ";
    }
    text_ += format_um(points[i].x);
    text_ += ' ';
    text_ += format_um(points[i].y);
  }
}

std::string SexprWriter::finish() {
  text_ += '\n';
  depth_ = 0;
  return std::move(text_);
}

std::string format_um(Coord nm) {
  // Tenths of a micrometre, rounded half away from zero without overflow.
  const Coord q = nm / 100;
  const Coord r = nm % 100;
  Coord t = q;
  if (r >= 50) ++t;
  if (r <= -50) --t;
  if (t == 0) return "0";
  const bool negative = t < 0;
  // The magnitude as unsigned, so the most negative value has one too.
  const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
  // Written in place: the file holds millions of these, each short enough to need no
  // allocation of its own.
  char text[24];
  char* end = text;
  if (negative) *end++ = '-';
  end = std::to_chars(end, text + sizeof text, m / 10).ptr;
  if (m % 10 != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + m % 10);
  }
  return std::string(text, end);
}

namespace {

void append_point(std::string& out, Point p) {
  out += ' ';
  out += format_um(p.x);
  out += ' ';
  out += format_um(p.y);
}

std::string polygon_ring_text(const std::vector<Point>& points, std::string_view layer) {
  std::string out = "(polygon ";
  out += layer;
  out += " 0";
  for (const Point& p : points) append_point(out, p);
  if (!points.empty()) append_point(out, points.front());
  out += ')';
  return out;
}

}  // namespace

std::string shape_text(const Shape& shape, std::string_view layer) {
  std::string out;
  auto num = [&](Coord v) {
    out += ' ';
    out += format_um(v);
  };
  if (const auto* c = std::get_if<Shape::Circle>(&shape.shape)) {
    out = "(circle ";
    out += layer;
    num(c->diameter);
  } else if (const auto* r = std::get_if<Shape::Rect>(&shape.shape)) {
    out = "(rect ";
    out += layer;
    num(r->x1), num(r->y1), num(r->x2), num(r->y2);
  } else if (const auto* p = std::get_if<Shape::Path>(&shape.shape)) {
    out = "(path ";
    out += layer;
    num(p->width), num(p->x1), num(p->y1), num(p->x2), num(p->y2);
  } else {
    return polygon_ring_text(std::get<Shape::Polygon>(shape.shape).points, layer);
  }
  out += ')';
  return out;
}

std::string circle_at_text(std::string_view layer, Coord diameter, Point at) {
  std::string out = "(circle ";
  out += layer;
  out += ' ';
  out += format_um(diameter);
  append_point(out, at);
  out += ')';
  return out;
}

std::vector<std::string> polygon_texts(const std::vector<kv_geom::Polygon>& polygons,
                                       std::string_view layer) {
  std::vector<std::string> texts;
  for (const kv_geom::Polygon& polygon : polygons) {
    if (polygon.outer.points.size() < 3) continue;
    std::string text = polygon_ring_text(polygon.outer.points, layer);
    for (const kv_geom::Contour& hole : polygon.holes) {
      if (hole.points.size() < 3) continue;
      text += " (window ";
      text += polygon_ring_text(hole.points, layer);
      text += ')';
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace kv_specctra
