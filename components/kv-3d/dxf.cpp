#include "kv-3d/dxf.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace kv_3d {
namespace {

using kv_geom::Coord;
using kv_geom::Point;

void group(std::string& text, int code, std::string_view value) {
  text += std::to_string(code);
  text.push_back('\n');
  text += value;
  text.push_back('\n');
}

void real(std::string& text, int code, double value) { group(text, code, format_dxf_number(value)); }

double mm(Coord v) { return static_cast<double>(v) / 1'000'000.0; }

__int128 saturating_difference(Coord a, Coord b) {
  const __int128 d = static_cast<__int128>(a) - b;
  constexpr __int128 hi = std::numeric_limits<std::int64_t>::max();
  constexpr __int128 lo = std::numeric_limits<std::int64_t>::min();
  return d > hi ? hi : d < lo ? lo : d;
}

// The distance from the centre to the start, squared exactly before the one rounding.
double radius_mm(Point centre, Point start) {
  const __int128 dx = saturating_difference(start.x, centre.x);
  const __int128 dy = saturating_difference(start.y, centre.y);
  const unsigned __int128 sq = static_cast<unsigned __int128>(dx * dx) + static_cast<unsigned __int128>(dy * dy);
  return std::sqrt(static_cast<double>(sq)) / 1'000'000.0;
}

double dxf_angle(double a) {
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360.0;
  return r;
}

struct Layer {
  std::string_view name;
  int colour;
};
constexpr Layer LAYERS[] = {{"OUTLINE", 7}, {"HOLES", 1}, {"PARTS_TOP", 3}, {"PARTS_BOTTOM", 5}};

std::expected<void, std::string> write_path(std::string& text, const kv_geom::Path& path) {
  auto elements = path.elements();
  if (!elements) return std::unexpected("The 3D board's geometry: " + elements.error().fmt());
  for (const auto& element : *elements) {
    if (const auto* s = std::get_if<kv_geom::Segment>(&element)) {
      write_dxf_line(text, mm(s->a.x), mm(s->a.y), mm(s->b.x), mm(s->b.y), "OUTLINE");
      continue;
    }
    const auto& arc = std::get<kv_geom::CircularArc>(element);
    const double r = radius_mm(arc.center, arc.start);
    if (std::fabs(arc.sweep) == 360.0) {
      write_dxf_circle(text, mm(arc.center.x), mm(arc.center.y), r, "OUTLINE");
    } else if (arc.sweep >= 0) {
      write_dxf_arc(text, mm(arc.center.x), mm(arc.center.y), r, arc.start_angle(), arc.end_angle(), "OUTLINE");
    } else {
      // A clockwise arc is the counter-clockwise one from its end to its start.
      write_dxf_arc(text, mm(arc.center.x), mm(arc.center.y), r, arc.end_angle(), arc.start_angle(), "OUTLINE");
    }
  }
  return {};
}

}  // namespace

std::string format_dxf_number(double x) {
  if (std::fabs(x) < 5e-10) x = 0;
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
  std::string out(buf, r.ptr);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.push_back('0');
  return out;
}

void write_dxf_line(std::string& text, double x1, double y1, double x2, double y2, std::string_view layer) {
  group(text, 0, "LINE");
  group(text, 8, layer);
  real(text, 10, x1);
  real(text, 20, y1);
  real(text, 30, 0);
  real(text, 11, x2);
  real(text, 21, y2);
  real(text, 31, 0);
}

void write_dxf_arc(std::string& text, double cx, double cy, double radius, double start_angle, double end_angle,
                   std::string_view layer) {
  group(text, 0, "ARC");
  group(text, 8, layer);
  real(text, 10, cx);
  real(text, 20, cy);
  real(text, 30, 0);
  real(text, 40, radius);
  real(text, 50, dxf_angle(start_angle));
  real(text, 51, dxf_angle(end_angle));
}

void write_dxf_circle(std::string& text, double cx, double cy, double radius, std::string_view layer) {
  group(text, 0, "CIRCLE");
  group(text, 8, layer);
  real(text, 10, cx);
  real(text, 20, cy);
  real(text, 30, 0);
  real(text, 40, radius);
}

std::expected<std::string, std::string> write_dxf(const kv_board::BuiltBoard& board, const DxfOptions& options) {
  // The entities first, so that a geometry error stops the writer before any header.
  std::string entities;
  for (const auto& path : board.outline.paths)
    if (auto ok = write_path(entities, path); !ok) return std::unexpected(ok.error());
  for (const auto& cutout : board.cutouts)
    for (const auto& path : cutout.shape.paths)
      if (auto ok = write_path(entities, path); !ok) return std::unexpected(ok.error());
  if (options.holes) {
    for (const auto& hole : board.holes) {
      const double r = static_cast<double>(hole.diameter) / 2'000'000.0;
      if (hole.shape != kv_board::BoardHole::Shape::Slot) {
        write_dxf_circle(entities, mm(hole.centre.x), mm(hole.centre.y), r, "HOLES");
        continue;
      }
      const double x1 = mm(hole.start.x), y1 = mm(hole.start.y), x2 = mm(hole.end.x), y2 = mm(hole.end.y);
      const double dx = x2 - x1, dy = y2 - y1;
      const double len = std::hypot(dx, dy);
      if (len == 0) {
        write_dxf_circle(entities, x1, y1, r, "HOLES");
        continue;
      }
      const double nx = -dy / len * r, ny = dx / len * r;
      const double a = std::atan2(dy, dx) * 57.29577951308232;
      write_dxf_line(entities, x1 - nx, y1 - ny, x2 - nx, y2 - ny, "HOLES");
      write_dxf_arc(entities, x2, y2, r, a - 90, a + 90, "HOLES");
      write_dxf_line(entities, x2 + nx, y2 + ny, x1 + nx, y1 + ny, "HOLES");
      write_dxf_arc(entities, x1, y1, r, a + 90, a + 270, "HOLES");
    }
  }
  if (options.parts) {
    for (const auto& part : board.parts) {
      if (!part.placed) continue;
      const std::string_view layer = part.bottom ? "PARTS_BOTTOM" : "PARTS_TOP";
      const auto& c = part.courtyard;
      for (std::size_t i = 0; i < c.size(); ++i) {
        const Point a = c[i], b = c[(i + 1) % c.size()];
        write_dxf_line(entities, mm(a.x), mm(a.y), mm(b.x), mm(b.y), layer);
      }
    }
  }

  std::string text;
  group(text, 0, "SECTION");
  group(text, 2, "HEADER");
  group(text, 9, "$ACADVER");
  group(text, 1, "AC1009");
  group(text, 9, "$INSUNITS");
  group(text, 70, "4");
  group(text, 9, "$MEASUREMENT");
  group(text, 70, "1");
  double lo[2] = {0, 0}, hi[2] = {0, 0};
  if (const auto bounds = kv_board::board_outline_bounds(board.outline)) {
    lo[0] = mm(bounds->min_x), lo[1] = mm(bounds->min_y);
    hi[0] = mm(bounds->max_x), hi[1] = mm(bounds->max_y);
  }
  group(text, 9, "$EXTMIN");
  real(text, 10, lo[0]);
  real(text, 20, lo[1]);
  real(text, 30, 0);
  group(text, 9, "$EXTMAX");
  real(text, 10, hi[0]);
  real(text, 20, hi[1]);
  real(text, 30, 0);
  group(text, 0, "ENDSEC");
  group(text, 0, "SECTION");
  group(text, 2, "TABLES");
  group(text, 0, "TABLE");
  group(text, 2, "LTYPE");
  group(text, 70, "1");
  group(text, 0, "LTYPE");
  group(text, 2, "CONTINUOUS");
  group(text, 70, "0");
  group(text, 3, "Solid line");
  group(text, 72, "65");
  group(text, 73, "0");
  group(text, 40, "0.0");
  group(text, 0, "ENDTAB");
  group(text, 0, "TABLE");
  group(text, 2, "LAYER");
  group(text, 70, "4");
  for (const auto& layer : LAYERS) {
    group(text, 0, "LAYER");
    group(text, 2, layer.name);
    group(text, 70, "0");
    group(text, 62, std::to_string(layer.colour));
    group(text, 6, "CONTINUOUS");
  }
  group(text, 0, "ENDTAB");
  group(text, 0, "ENDSEC");
  group(text, 0, "SECTION");
  group(text, 2, "ENTITIES");
  text += entities;
  group(text, 0, "ENDSEC");
  group(text, 0, "EOF");
  return text;
}

}  // namespace kv_3d
