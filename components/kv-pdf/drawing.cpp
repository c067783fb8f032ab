#include "kv-pdf/drawing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "kv-pdf/words.hpp"

namespace kv_pdf {
namespace {

constexpr double DEG = std::numbers::pi / 180.0;
constexpr double NM = 1'000'000.0;
constexpr double HALF_SQRT2 = 0.7071067811865476;

struct Scale {
  double value;
  std::string_view label;
};
constexpr std::array<Scale, 18> SCALES{{
    {20, "20:1"}, {15, "15:1"}, {10, "10:1"}, {8, "8:1"},   {6, "6:1"},      {5, "5:1"},
    {4, "4:1"},   {3, "3:1"},   {2.5, "5:2"}, {2, "2:1"},   {1.5, "3:2"},    {1, "1:1"},
    {0.75, "3:4"}, {0.5, "1:2"}, {0.4, "1:2.5"}, {0.25, "1:4"}, {0.2, "1:5"}, {0.1, "1:10"},
}};

// The exact distance between two board points in mm: the squared differences
// summed in 128 bits, so no coordinate pair overflows before the root.
double distance_mm(kv_geom::Point a, kv_geom::Point b) {
  const __int128 dx = static_cast<__int128>(b.x) - a.x;
  const __int128 dy = static_cast<__int128>(b.y) - a.y;
  const auto ux = static_cast<unsigned __int128>(dx < 0 ? -dx : dx);
  const auto uy = static_cast<unsigned __int128>(dy < 0 ? -dy : dy);
  const unsigned __int128 xx = ux * ux, yy = uy * uy;
  const unsigned __int128 sum = xx + yy;
  if (sum < xx)  // past 2^128: only coordinates beyond any board get here
    return std::hypot(static_cast<double>(dx), static_cast<double>(dy)) / NM;
  return std::sqrt(static_cast<double>(sum)) / NM;
}

void cross(std::vector<PathSeg>& s, PdfPoint c, double d) {
  s.push_back(PathSeg::move_to({c.x - d, c.y - d}));
  s.push_back(PathSeg::line_to({c.x + d, c.y + d}));
  s.push_back(PathSeg::move_to({c.x - d, c.y + d}));
  s.push_back(PathSeg::line_to({c.x + d, c.y - d}));
}

void plus(std::vector<PathSeg>& s, PdfPoint c, double a) {
  s.push_back(PathSeg::move_to({c.x - a, c.y}));
  s.push_back(PathSeg::line_to({c.x + a, c.y}));
  s.push_back(PathSeg::move_to({c.x, c.y - a}));
  s.push_back(PathSeg::line_to({c.x, c.y + a}));
}

void circle(std::vector<PathSeg>& s, PdfPoint c, double r) {
  s.push_back(PathSeg::move_to({c.x + r, c.y}));
  append_arc(s, c, r, 0, 360);
  s.push_back(PathSeg::close());
}

void square(std::vector<PathSeg>& s, PdfPoint c, double h) {
  for (const auto& seg : rect_path({c.x - h, c.y - h}, {c.x + h, c.y + h})) s.push_back(seg);
}

void polygon(std::vector<PathSeg>& s, PdfPoint c, double r, unsigned n, double start) {
  for (const auto& seg : polyline_path(regular_polygon_points(c, r, n, start, 0, n), true))
    s.push_back(seg);
}

PdfPoint add(PdfPoint a, PdfPoint b, double k = 1) {
  return {a.x + k * b.x, a.y + k * b.y};
}

void arrowhead(PdfPage& page, PdfPoint e, PdfPoint f) {
  const double dx = f.x - e.x, dy = f.y - e.y;
  const double len = std::max(std::hypot(dx, dy), 1e-9);
  const PdfPoint u{dx / len, dy / len};
  const PdfPoint q = add(e, u, 1.6);
  const PdfPoint side{-u.y, u.x};
  page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{},
                                polyline_path({e, add(q, side, 0.45), add(q, side, -0.45)}, true)});
}

kv_geom::Coord mid_coord(kv_geom::Coord a, kv_geom::Coord b) {
  const __int128 sum = static_cast<__int128>(a) + b;
  __int128 half = sum / 2;
  if (sum % 2 != 0) half += sum < 0 ? -1 : 1;
  return static_cast<kv_geom::Coord>(half);
}

}  // namespace

double board_distance_mm(kv_geom::Point a, kv_geom::Point b) {
  return distance_mm(a, b);
}

kv_geom::Point board_midpoint(kv_geom::Point a, kv_geom::Point b) {
  return {mid_coord(a.x, b.x), mid_coord(a.y, b.y)};
}

PdfPoint DrawingView::map_mm(double x, double y) const {
  const double dx = scale * (x - board_center.x);
  return {mirrored ? page_center.x - dx : page_center.x + dx,
          page_center.y - scale * (y - board_center.y)};
}

PdfPoint DrawingView::map(kv_geom::Point p) const {
  return map_mm(double(p.x) / NM, double(p.y) / NM);
}

void DrawingView::arc(std::vector<PathSeg>& segs, const kv_geom::CircularArc& a) const {
  const PdfPoint c{double(a.center.x) / NM, double(a.center.y) / NM};
  for (const auto& piece : arc_curves(c, distance_mm(a.center, a.start), a.start_angle(), a.sweep))
    segs.push_back(PathSeg::curve_to(map_mm(piece.c1.x, piece.c1.y), map_mm(piece.c2.x, piece.c2.y),
                                     map_mm(piece.end.x, piece.end.y)));
}

void DrawingView::ring(std::vector<PathSeg>& segs, const std::vector<kv_geom::Point>& points) const {
  if (points.empty()) return;
  segs.push_back(PathSeg::move_to(map(points[0])));
  for (std::size_t i = 1; i < points.size(); ++i) segs.push_back(PathSeg::line_to(map(points[i])));
  segs.push_back(PathSeg::close());
}

void DrawingView::open_shape(std::vector<PathSeg>& segs,
                             const std::variant<kv_geom::Segment, kv_geom::CircularArc>& shape) const {
  if (const auto* s = std::get_if<kv_geom::Segment>(&shape)) {
    segs.push_back(PathSeg::move_to(map(s->a)));
    segs.push_back(PathSeg::line_to(map(s->b)));
    return;
  }
  const auto& a = std::get<kv_geom::CircularArc>(shape);
  segs.push_back(PathSeg::move_to(map(a.start)));
  arc(segs, a);
}

void DrawingView::polygons(std::vector<PathSeg>& segs, const kv_geom::PolygonSet& set) const {
  for (const auto& polygon : set.polygons) {
    ring(segs, polygon.outer.points);
    for (const auto& hole : polygon.holes) ring(segs, hole.points);
  }
}

void DrawingView::outline(std::vector<PathSeg>& segs, const kv_geom::Path& path) const {
  auto elements = path.elements();
  if (!elements || elements->empty()) return;
  const auto& first = elements->front();
  const kv_geom::Point start = std::holds_alternative<kv_geom::Segment>(first)
                                   ? std::get<kv_geom::Segment>(first).a
                                   : std::get<kv_geom::CircularArc>(first).start;
  segs.push_back(PathSeg::move_to(map(start)));
  for (const auto& e : *elements) {
    if (const auto* s = std::get_if<kv_geom::Segment>(&e))
      segs.push_back(PathSeg::line_to(map(s->b)));
    else
      arc(segs, std::get<kv_geom::CircularArc>(e));
  }
  segs.push_back(PathSeg::close());
}

DrawingView fit_drawing_view(const kv_geom::Rect& bounds, PdfPoint area_min, PdfPoint area_max,
                             bool mirrored) {
  const double bw = std::max(double(static_cast<__int128>(bounds.max_x) - bounds.min_x) / NM, 0.001);
  const double bh = std::max(double(static_cast<__int128>(bounds.max_y) - bounds.min_y) / NM, 0.001);
  const double rx = (area_max.x - area_min.x) / bw;
  const double ry = (area_max.y - area_min.y) / bh;
  double fit;
  if (std::isnan(rx))
    fit = ry;
  else if (std::isnan(ry))
    fit = rx;
  else
    fit = std::min(rx, ry);
  // An area with no size at all has nothing to fit to; draw it at 1:1.
  double scale = std::isnan(fit) ? 1.0 : fit;
  for (const auto& s : SCALES)
    if (fit >= s.value) {
      scale = s.value;
      break;
    }
  const kv_geom::Point c = bounds.center();
  return {.scale = scale,
          .board_center = {double(c.x) / NM, double(c.y) / NM},
          .page_center = {(area_min.x + area_max.x) / 2, (area_min.y + area_max.y) / 2},
          .mirrored = mirrored};
}

std::string drawing_scale_label(const DrawingView& view) {
  for (const auto& s : SCALES)
    if (std::fabs(view.scale - s.value) <= 1e-9) return std::string(s.label);
  return pdf_format_fixed(view.scale, 2) + ":1";
}

void origin_mark(PdfPage& page, PdfPoint c, double r, bool mirrored) {
  page.ops.emplace_back(PdfPath{PdfStroke{.width = 0.18, .join = LineJoin::Round,
                                          .cap = LineCap::Round},
                                std::nullopt, circle_path(c, r)});
  std::vector<PathSeg> sectors;
  const double sweep = mirrored ? 90 : -90;
  for (double d : mirrored ? std::array{180.0, 0.0} : std::array{0.0, 180.0}) {
    sectors.push_back(PathSeg::move_to(c));
    sectors.push_back(PathSeg::line_to({c.x + r * std::cos(d * DEG), c.y + r * std::sin(d * DEG)}));
    append_arc(sectors, c, r, d, sweep);
    sectors.push_back(PathSeg::close());
  }
  page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{}, std::move(sectors)});
}

void append_stadium(std::vector<PathSeg>& segs, PdfPoint a, PdfPoint b, double r) {
  const double c = std::atan2(b.y - a.y, b.x - a.x) / DEG;
  const PdfPoint e{r * std::cos((c + 90) * DEG), r * std::sin((c + 90) * DEG)};
  segs.push_back(PathSeg::move_to(add(a, e)));
  append_arc(segs, a, r, c + 90, 180);
  segs.push_back(PathSeg::line_to(add(b, e, -1)));
  append_arc(segs, b, r, c - 90, 180);
  segs.push_back(PathSeg::close());
}

void drill_symbol(std::vector<PathSeg>& s, std::uint64_t symbol, PdfPoint c, double size) {
  const double r = size / 2;
  switch (symbol % 12) {
    case 0: circle(s, c, r); plus(s, c, r); break;
    case 1: square(s, c, 0.85 * r); break;
    case 2: polygon(s, c, r, 3, 90); break;
    case 3: polygon(s, c, r, 4, 0); break;
    case 4: circle(s, c, r); cross(s, c, r * HALF_SQRT2); break;
    case 5: polygon(s, c, r, 6, 0); break;
    case 6: plus(s, c, r); break;
    case 7: cross(s, c, 1.2 * r * HALF_SQRT2); break;
    case 8: square(s, c, 0.85 * r); cross(s, c, 1.2 * r * HALF_SQRT2); break;
    case 9: polygon(s, c, r, 3, 270); break;
    case 10: circle(s, c, r); circle(s, c, 0.4 * r); break;
    default: plus(s, c, r); cross(s, c, r * HALF_SQRT2); break;
  }
}

void draw_drawing_heading(PdfPage& page, PdfPoint corner, std::string_view title,
                          std::string_view subtitle) {
  page.text({.text = std::string(title), .at = {corner.x + 4, corner.y + 8}, .size = 3.6,
             .bold = true});
  if (!subtitle.empty())
    page.text({.text = std::string(subtitle), .at = {corner.x + 4, corner.y + 13}, .size = 2.2,
               .color = {70, 70, 70}});
}

void draw_dimension(PdfPage& page, PdfPoint from, PdfPoint to, PdfPoint n, double offset,
                    std::string_view text) {
  page.line(add(from, n), add(from, n, offset + 1.5), THIN_STROKE);
  page.line(add(to, n), add(to, n, offset + 1.5), THIN_STROKE);
  const PdfPoint a = add(from, n, offset), b = add(to, n, offset);
  page.line(a, b, THIN_STROKE);
  arrowhead(page, a, b);
  arrowhead(page, b, a);
  double theta = std::atan2(-(b.y - a.y), b.x - a.x) / DEG;
  if (theta > 90)
    theta -= 180;
  else if (theta < -90)
    theta += 180;
  const PdfPoint mid{(a.x + b.x) / 2 - std::sin(theta * DEG), (a.y + b.y) / 2 - std::cos(theta * DEG)};
  page.text({.text = std::string(text), .at = mid, .size = 2.4, .rotation = theta,
             .align = TextAlign::Center});
}

std::string copper_layer_label(std::string_view layer) {
  if (layer == "F.Cu") return "Top copper (F.Cu)";
  if (layer == "B.Cu") return "Bottom copper (B.Cu)";
  return "Inner copper (" + std::string(layer) + ")";
}

PdfRgb mask_colour(std::string_view key) {
  if (key == "red") return {176, 48, 48};
  if (key == "blue") return {42, 85, 160};
  if (key == "white") return {235, 235, 235};
  if (key == "black" || key == "matte-black") return {40, 40, 40};
  if (key == "clear") return {217, 164, 65};
  if (key == "yellow") return {216, 176, 48};
  if (key == "purple") return {96, 53, 138};
  return {46, 125, 79};
}

PdfRow mask_stackup_row(const kv_fabs::Options& options, std::string_view side,
                        const std::optional<kv_fabs::MaskCoat>& coat) {
  std::string material = "LPI, ";
  for (char ch : options.mask) {
    if (ch == '-')
      material += ' ';
    else
      material += (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
  }
  std::string dk;
  if (coat && coat->er) dk = pdf_format_trimmed(*coat->er, 2);
  return PdfRow{.cells = {std::string(side) + " solder mask", std::move(material),
                          coat ? pdf_format_fixed(coat->over_copper, 3) : std::string("\u2013"),
                          "", std::move(dk)}};
}

void push_mask_section_layer(const kv_fabs::Options& options,
                             std::vector<CrossSectionLayer>& layers, std::string_view side) {
  layers.push_back({std::string(side) + " solder mask", 0.015, false, mask_colour(options.mask)});
}

}  // namespace kv_pdf
