#include "kv-geom/debug_text.hpp"

#include <charconv>
#include <cmath>

namespace kv_geom {

void write_debug(std::string& out, bool value) {
  out += value ? "true" : "false";
}

// A double keeps its type in the text: shortest round-trip digits, plain between 1e-5 and
// 1e16 with ".0" on a whole value (so 1.0 never reads as the integer 1, and 100000.0 never
// as "1e+05"), an exponent with its sign and no leading zeros outside that range.
void write_debug(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  const double magnitude = std::fabs(value);
  // Fixed digits of a double under 1e16 or a non-zero one from 1e-5 fit well inside 64.
  char buffer[64];
  if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    out.append(buffer, end);
    if (std::string_view(buffer, static_cast<std::size_t>(end - buffer)).find('.') ==
        std::string_view::npos)
      out += ".0";
    return;
  }
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = text.find('e');
  out.append(text.substr(0, e + 2));  // the digits, "e" and the exponent's sign
  std::size_t digits = e + 2;
  while (digits + 1 < text.size() && text[digits] == '0') ++digits;
  out.append(text.substr(digits));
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
