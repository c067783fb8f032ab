#include "kv-geom/debug_text.hpp"

#include <charconv>
#include <cmath>

namespace kv_geom {

void write_debug(std::string& out, bool value) {
  out += value ? "true" : "false";
}

void write_debug(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

void write_debug(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += HEX[c >> 4];
          out += HEX[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void write_debug(std::string& out, const Point& p) {
  DebugRecord(out, "Point").field("x", p.x).field("y", p.y);
}

void write_debug(std::string& out, const Rect& r) {
  DebugRecord(out, "BBox")
      .field("min", Point{r.min_x, r.min_y})
      .field("max", Point{r.max_x, r.max_y});
}

void write_debug(std::string& out, const Contour& c) {
  DebugRecord(out, "Contour").field("points", c.points);
}

void write_debug(std::string& out, const Transform& t) {
  DebugRecord(out, "Transform")
      .field("rotation", t.rotation)
      .field("mirror", t.mirror)
      .field("offset", t.offset);
}

}  // namespace kv_geom
