// The output layer of the Specctra design file: an indenting writer of nested lists, the
// file's one length format (micrometres, one decimal) and the texts of its shapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kv-geom/polygon.hpp"
#include "kv-geom/point.hpp"
#include "kv-geom/units.hpp"

namespace kv_specctra {

using kv_geom::Coord;
using kv_geom::Point;

// Copper layer names by layer code: "F.Cu", "In1.Cu", "In2.Cu", "B.Cu".
std::string_view layer_name(std::size_t code);

class SexprWriter {
 public:
  // A new line (none before the very first element), the indentation, "(" and the name.
  void open(std::string_view name);
  // A new line, the indentation and the text as it is.
  void line(std::string_view text);
  // ")" at the end of the current line.
  void close();
  // Four points to a line, two spaces between them.
  void points(const std::vector<Point>& points);
  // The text with one closing line feed.
  std::string finish();
  std::size_t depth() const { return depth_; }

 private:
  void begin_line();
  std::string text_;
  std::size_t depth_ = 0;
};

// Nanometres as micrometres rounded to 0.1, halves away from zero: 1050 -> "1.1",
// -50 -> "-0.1", 49 -> "0"; never "-0" and never ".0".
std::string format_um(Coord nm);

struct Shape {
  struct Circle {
    Coord diameter = 0;
  };
  struct Rect {
    Coord x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  };
  struct Path {
    Coord width = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  };
  struct Polygon {
    std::vector<Point> points;  // without the closing point
  };
  std::variant<Circle, Rect, Path, Polygon> shape;
};

std::string shape_text(const Shape& shape, std::string_view layer);
// "(circle layer diameter x y)", the form of a drilled hole.
std::string circle_at_text(std::string_view layer, Coord diameter, Point at);
// One text per polygon whose outer ring has 3 points or more, its holes of 3 points or
// more as " (window ...)".
std::vector<std::string> polygon_texts(const std::vector<kv_geom::Polygon>& polygons,
                                       std::string_view layer);

}  // namespace kv_specctra
