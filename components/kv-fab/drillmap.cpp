#include "kv-fab/drillmap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "kv-board/font.hpp"

namespace kv_fab {

using kv_gerber::AperFunction;
using kv_gerber::AperKind;
using kv_gerber::GerberResult;
using kv_gerber::GerberWriter;

Coord round_nm(double value) { return kv_geom::round_to_coord(value); }

namespace {

Point at(Point c, double dx, double dy) {
  return {kv_geom::sat_add(c.x, round_nm(dx)), kv_geom::sat_add(c.y, round_nm(dy))};
}

std::vector<Point> plus(Point c, double r) { return {at(c, -r, 0), at(c, r, 0)}; }
std::vector<Point> plus_v(Point c, double r) { return {at(c, 0, -r), at(c, 0, r)}; }

std::vector<Point> polygon(Point c, double r, int n, double start_degrees) {
  std::vector<Point> out;
  for (int i = 0; i <= n; ++i) {
    const double a = start_degrees * std::numbers::pi / 180.0 + 2.0 * std::numbers::pi * i / n;
    const Point p = at(c, r * std::cos(a), r * std::sin(a));
    if (out.empty() || out.back() != p) out.push_back(p);
  }
  return out;
}

}  // namespace

DrillSymbol drill_symbol(std::uint64_t k, Point c, Coord size) {
  const double r = static_cast<double>(size) / 2.0;
  DrillSymbol s;
  auto& lines = s.polylines;
  const auto add_plus = [&] {
    lines.push_back(plus(c, r));
    lines.push_back(plus_v(c, r));
  };
  const auto add_cross = [&] {
    const double a = 0.7071067811865476 * r;
    const double na = -0.7071067811865476 * r;
    lines.push_back({at(c, na, na), at(c, a, a)});
    lines.push_back({at(c, na, a), at(c, a, na)});
  };
  const auto add_square = [&] {
    const double q = 0.75 * r;
    lines.push_back({at(c, -q, -q), at(c, q, -q), at(c, q, q), at(c, -q, q), at(c, -q, -q)});
  };
  const auto add_diamond = [&] {
    lines.push_back({at(c, 0, -r), at(c, r, 0), at(c, 0, r), at(c, -r, 0), at(c, 0, -r)});
  };
  const auto circle = [&](double rho) { s.circles.emplace_back(c, round_nm(rho)); };
  switch (k % 16) {
    case 0: add_plus(); break;
    case 1: add_cross(); break;
    case 2: add_plus(); circle(0.75 * r); break;
    case 3: add_cross(); circle(0.75 * r); break;
    case 4: add_square(); break;
    case 5: add_square(); add_plus(); break;
    case 6: add_diamond(); break;
    case 7: add_diamond(); add_plus(); break;
    case 8: lines.push_back(polygon(c, r, 3, 90.0)); break;
    case 9: lines.push_back(polygon(c, r, 3, -90.0)); break;
    case 10: lines.push_back(polygon(c, r, 6, 0.0)); break;
    case 11: add_plus(); add_cross(); break;
    case 12: add_square(); circle(0.5 * r); break;
    case 13: circle(r); circle(0.5 * r); break;
    case 14: add_square(); add_cross(); break;
    default: lines.push_back(polygon(c, r, 6, 0.0)); add_plus(); break;
  }
  for (std::uint64_t i = 0; i < k / 16; ++i) circle((1.25 + 0.25 * static_cast<double>(i)) * r);
  std::erase_if(lines, [](const std::vector<Point>& l) { return l.size() < 2; });
  return s;
}

GerberResult<void> draw_symbol(GerberWriter& writer, const DrillSymbol& symbol,
                               const AperFunction& function) {
  const kv_gerber::ObjectAttributes none;
  for (const auto& line : symbol.polylines) {
    kv_geom::Path path{line.front(), {}};
    for (std::size_t i = 1; i < line.size(); ++i) path.line_to(line[i]);
    if (auto r = writer.add_line(path, MAP_LINE_WIDTH, function, none); !r) return r;
  }
  for (const auto& [c, rho] : symbol.circles) {
    const Point right{kv_geom::sat_add(c.x, rho), c.y};
    const Point left{kv_geom::sat_sub(c.x, rho), c.y};
    kv_geom::Path path{right, {}};
    path.arc_to(c, left, false).arc_to(c, right, false);
    if (auto r = writer.add_line(path, MAP_LINE_WIDTH, function, none); !r) return r;
  }
  return {};
}

GerberResult<void> draw_map_text(GerberWriter& writer, std::string_view text, Point anchor) {
  const AperFunction function = AperFunction::of(AperKind::NonMaterial);
  const kv_gerber::ObjectAttributes none;
  for (const auto& line : kv_board::stroke_text(text, MAP_TEXT_HEIGHT_MM, kv_model::Align::left)) {
    if (line.empty()) continue;
    std::vector<Point> points;
    points.reserve(line.size());
    for (const auto& p : line) points.push_back(at(anchor, p.x * 1'000'000.0, p.y * 1'000'000.0));
    GerberResult<void> r;
    if (points.size() == 1) {
      r = writer.add_pad(kv_gerber::GerberPadShape::circle(MAP_TEXT_WIDTH), points[0], 0.0,
                         function, none);
    } else {
      kv_geom::Path path{points.front(), {}};
      for (std::size_t i = 1; i < points.size(); ++i) path.line_to(points[i]);
      r = writer.add_line(path, MAP_TEXT_WIDTH, function, none);
    }
    if (!r) return r;
  }
  return {};
}

std::string holes_and_slots(std::uint64_t holes, std::uint64_t slots) {
  const std::string h = std::to_string(holes) + (holes == 1 ? " hole" : " holes");
  const std::string s = std::to_string(slots) + (slots == 1 ? " slot" : " slots");
  if (slots == 0) return h;
  if (holes == 0) return s;
  return h + " and " + s;
}

std::vector<std::pair<Coord, bool>> drill_tools(const std::vector<FabHole>& holes) {
  std::vector<std::pair<Coord, bool>> tools;
  tools.reserve(holes.size());
  for (const auto& h : holes) tools.emplace_back(h.diameter, h.plated);
  std::sort(tools.begin(), tools.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second;  // plated first
    return a.first < b.first;
  });
  tools.erase(std::unique(tools.begin(), tools.end()), tools.end());
  return tools;
}

namespace {

bool is_open_slot(const FabHole& h) {
  return h.shape == kv_board::BoardHole::Shape::Slot && h.start != h.end;
}

// The stadium around a slot's translated ends, clockwise round both ends.
kv_geom::Path slot_outline(Point s, Point e, Coord width) {
  const double h = static_cast<double>(width) / 2.0;
  const double dx = static_cast<double>(e.x) - static_cast<double>(s.x);
  const double dy = static_cast<double>(e.y) - static_cast<double>(s.y);
  const double len = std::hypot(dx, dy);
  const double nx = -dy * h / len, ny = dx * h / len;
  const Coord px = round_nm(nx), py = round_nm(ny), mx = round_nm(-nx), my = round_nm(-ny);
  const auto add = [](Point p, Coord x, Coord y) {
    return Point{kv_geom::sat_add(p.x, x), kv_geom::sat_add(p.y, y)};
  };
  kv_geom::Path path{add(s, px, py), {}};
  path.line_to(add(e, px, py));
  path.arc_to(e, add(e, mx, my), true);
  path.line_to(add(s, mx, my));
  path.arc_to(s, add(s, px, py), true);
  return path;
}

// Exactly that many decimals, never trimmed: "0.300".
std::string fixed_decimals(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string tool_text(Coord diameter, bool plated) {
  return "Drill " + fixed_decimals(static_cast<double>(diameter) / 1'000'000.0, 3) + "mm " +
         (plated ? "plated" : "non-plated");
}

}  // namespace

std::expected<std::string, FabError> write_drill_map(const std::vector<FabHole>& holes,
                                                     const std::vector<kv_geom::Path>& outline,
                                                     std::string_view name,
                                                     const GerberFileRequest& request,
                                                     const FileContext& context) {
  const std::string& title = request.title;
  auto opened = with_file_title(
      GerberWriter::new_(package_file_header(context, request.file_function, title),
                         request.attributes_as_comments, request.object_attributes),
      title);
  if (!opened) return std::unexpected(std::move(opened.error()));
  GerberWriter& w = *opened;
  const auto fail = [&](const kv_gerber::GerberError& e) {
    return std::unexpected(context_failure(title, e.text()));
  };
  const kv_geom::Transform shift = origin_shift(request.origin);
  const kv_gerber::ObjectAttributes none;

  std::optional<kv_geom::Rect> box;
  for (const auto& path : outline) {
    const kv_geom::Path moved = shift.apply_path(path);
    if (auto b = moved.bounds()) box = box ? kv_geom::Rect::union_(*box, *b) : *b;
    if (auto r = w.add_line(moved, MAP_LINE_WIDTH, AperFunction::of(AperKind::Profile), none); !r)
      return fail(r.error());
  }

  const auto tools = drill_tools(holes);
  std::vector<std::uint64_t> hole_count(tools.size(), 0), slot_count(tools.size(), 0);
  std::vector<AperFunction> functions;
  functions.reserve(tools.size());
  for (const auto& [d, plated] : tools)
    functions.push_back(AperFunction::with_text(AperKind::Other, tool_text(d, plated)));

  for (const FabHole& hole : holes) {
    const auto k = static_cast<std::size_t>(
        std::find(tools.begin(), tools.end(), std::pair{hole.diameter, hole.plated}) -
        tools.begin());
    const AperFunction& function = functions[k];
    Point point;
    if (is_open_slot(hole)) {
      ++slot_count[k];
      point = shift.apply(Point{static_cast<Coord>((kv_geom::I128{hole.start.x} + hole.end.x) / 2),
                                static_cast<Coord>((kv_geom::I128{hole.start.y} + hole.end.y) / 2)});
      const auto stadium = slot_outline(shift.apply(hole.start), shift.apply(hole.end),
                                        hole.diameter);
      if (auto r = w.add_line(stadium, MAP_LINE_WIDTH, function, none); !r) return fail(r.error());
    } else {
      ++hole_count[k];
      point = shift.apply(hole.centre);
    }
    const Coord size = std::clamp(hole.diameter, MAP_SYMBOL_MIN, MAP_SYMBOL_MAX);
    if (auto r = draw_symbol(w, drill_symbol(k, point, size), function); !r)
      return fail(r.error());
    if (auto r = w.add_pad(kv_gerber::GerberPadShape::circle(MAP_DOT_DIAMETER), point, 0.0,
                           function, none);
        !r)
      return fail(r.error());
  }

  const Coord x0 = box ? box->min_x : 0;
  const Coord y0 = kv_geom::sat_sub(box ? box->min_y : 0, MAP_LEGEND_DROP);
  std::uint64_t total_holes = 0, total_slots = 0;
  for (std::size_t k = 0; k < tools.size(); ++k) {
    total_holes += hole_count[k];
    total_slots += slot_count[k];
  }
  const std::string heading = "Drill map of " + std::string(name) + ": " +
                              holes_and_slots(total_holes, total_slots) + " (finished sizes)";
  if (auto r = draw_map_text(w, heading, {x0, y0}); !r) return fail(r.error());
  for (std::size_t k = 0; k < tools.size(); ++k) {
    const Coord drop = kv_geom::clamp_to_coord(kv_geom::I128{MAP_LEGEND_ROW} * (k + 1));
    const Coord y = kv_geom::sat_sub(y0, drop);
    const Point symbol_at{kv_geom::sat_add(x0, MAP_LEGEND_SYMBOL_X), y};
    if (auto r = draw_symbol(w, drill_symbol(k, symbol_at, MAP_LEGEND_SYMBOL), functions[k]); !r)
      return fail(r.error());
    const auto& [d, plated] = tools[k];
    const std::string row = fixed_decimals(static_cast<double>(d) / 1'000'000.0, 2) + " mm " +
                            (plated ? "plated" : "non-plated") + ": " +
                            holes_and_slots(hole_count[k], slot_count[k]);
    if (auto r = draw_map_text(w, row, {kv_geom::sat_add(x0, MAP_LEGEND_TEXT_X), y}); !r)
      return fail(r.error());
  }
  return kv_gerber::write_gerber(std::move(w));
}

}  // namespace kv_fab
