#include "kv-pdf/schematic.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kv-pdf/font.hpp"

namespace kv_pdf {
namespace {

using kv_schematic::GraphicArc;
using kv_schematic::GraphicCircle;
using kv_schematic::GraphicFill;
using kv_schematic::GraphicPolyline;
using kv_schematic::GraphicRect;
using kv_schematic::MmPoint;
using kv_schematic::SchematicGraphic;
using kv_schematic::SchematicText;
using kv_schematic::TextRole;

constexpr double DEG = std::numbers::pi / 180.0;
constexpr PdfRgb BLACK{0, 0, 0};
constexpr PdfRgb WHITE{255, 255, 255};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

PdfPoint rel(MmPoint p, MmPoint o) {
  return {p.x - o.x, p.y - o.y};
}

PdfStroke solid(PdfRgb colour, double width) {
  return {.width = width, .join = LineJoin::Round, .cap = LineCap::Round, .color = colour};
}

// The colours one export reads, each with its own fallback.
struct SheetColours {
  std::optional<PdfRgb> paper;
  PdfRgb frame, frame_title, body, body_fill, pin, symbol_field, symbol_text, wire, junction,
      label, label_other, bracket, marker;

  explicit SheetColours(const SchematicColours& c)
      : paper(parse_hex_colour(c.paper)),
        frame(parse_hex_colour(c.frame).value_or(BLACK)),
        frame_title(parse_hex_colour(c.frame_title).value_or(BLACK)),
        body(parse_hex_colour(c.symbol).value_or(BLACK)),
        body_fill(parse_hex_colour(c.symbol_fill).value_or(WHITE)),
        pin(parse_hex_colour(c.pin).value_or(BLACK)),
        symbol_field(parse_hex_colour(c.pin_text).value_or(BLACK)),
        symbol_text(parse_hex_colour(c.symbol_text).value_or(BLACK)),
        wire(parse_hex_colour(c.wire).value_or(BLACK)),
        junction(parse_hex_colour(c.junction).value_or(BLACK)),
        label(parse_hex_colour(c.label).value_or(BLACK)),
        label_other(parse_hex_colour(c.power_label).value_or(BLACK)),
        bracket(parse_hex_colour(c.no_connect).value_or(BLACK)),
        marker(parse_hex_colour(c.bus).value_or(BLACK)) {}
  PdfRgb paper_fill() const { return paper.value_or(WHITE); }
};

std::vector<PathSeg> rounded_frame(PdfPoint a, PdfPoint b) {
  const double r = std::min({1.0, (b.x - a.x) / 2, (b.y - a.y) / 2});
  std::vector<PathSeg> s{PathSeg::move_to({a.x + r, a.y}), PathSeg::line_to({b.x - r, a.y})};
  append_arc(s, {b.x - r, a.y + r}, r, 270, 90);
  s.push_back(PathSeg::line_to({b.x, b.y - r}));
  append_arc(s, {b.x - r, b.y - r}, r, 0, 90);
  s.push_back(PathSeg::line_to({a.x + r, b.y}));
  append_arc(s, {a.x + r, b.y - r}, r, 90, 90);
  s.push_back(PathSeg::line_to({a.x, a.y + r}));
  append_arc(s, {a.x + r, a.y + r}, r, 180, 90);
  s.push_back(PathSeg::close());
  return s;
}

double angle_of(PdfPoint p, PdfPoint c) {
  return std::atan2(p.y - c.y, p.x - c.x) / DEG;
}

double turn(double a) {
  double m = std::fmod(a, 360.0);
  if (m < 0) m += 360;
  return m;
}

std::vector<PathSeg> arc_through(PdfPoint p1, PdfPoint p2, PdfPoint p3) {
  const double d =
      2 * (p3.x * (p1.y - p2.y) + p2.x * (p3.y - p1.y) + p1.x * (p2.y - p3.y));
  if (std::fabs(d) < 1e-9) return {PathSeg::move_to(p1), PathSeg::line_to(p3)};
  const double s1 = p1.x * p1.x + p1.y * p1.y, s2 = p2.x * p2.x + p2.y * p2.y,
               s3 = p3.x * p3.x + p3.y * p3.y;
  const PdfPoint c{(s1 * (p2.y - p3.y) + s2 * (p3.y - p1.y) + s3 * (p1.y - p2.y)) / d,
                   (s1 * (p3.x - p2.x) + s2 * (p1.x - p3.x) + s3 * (p2.x - p1.x)) / d};
  const double r = std::hypot(p1.x - c.x, p1.y - c.y);
  const double a = angle_of(p1, c);
  const double b = turn(angle_of(p2, c) - a), e = turn(angle_of(p3, c) - a);
  std::vector<PathSeg> s{PathSeg::move_to(p1)};
  append_arc(s, c, r, a, b <= e ? e : e - 360);
  return s;
}

PdfFill fill_of(GraphicFill fill, PdfRgb stroke, PdfRgb paper) {
  return {fill == GraphicFill::outline ? stroke : paper, false};
}

bool is_body(const SchematicGraphic& g) {
  if (const auto* p = std::get_if<GraphicPolyline>(&g)) return p->fill == GraphicFill::background;
  if (const auto* r = std::get_if<GraphicRect>(&g)) return r->fill == GraphicFill::background;
  return false;
}

TextAlign align_of(kv_schematic::TextAnchor a) {
  switch (a) {
    case kv_schematic::TextAnchor::middle: return TextAlign::Center;
    case kv_schematic::TextAnchor::end: return TextAlign::Right;
    default: return TextAlign::Left;
  }
}

std::string bookmark(const kv_schematic::GeneratedSchematic& doc, std::uint32_t number) {
  std::string out = "Sheet " + std::to_string(number);
  const char* sep = ": ";
  for (const auto& f : doc.frames) {
    if (f.sheet != number) continue;
    out += sep;
    out += f.title;
    sep = ", ";
  }
  return out;
}

}  // namespace

std::optional<PdfRgb> parse_hex_colour(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.empty() || text[0] != '#' || (text.size() != 4 && text.size() != 7)) return std::nullopt;
  int d[6];
  for (std::size_t i = 1; i < text.size(); ++i)
    if ((d[i - 1] = hex_digit(text[i])) < 0) return std::nullopt;
  if (text.size() == 4)
    return PdfRgb{std::uint8_t(17 * d[0]), std::uint8_t(17 * d[1]), std::uint8_t(17 * d[2])};
  return PdfRgb{std::uint8_t(16 * d[0] + d[1]), std::uint8_t(16 * d[2] + d[3]),
                std::uint8_t(16 * d[4] + d[5])};
}

void draw_schematic_graphic(PdfPage& page, const SchematicGraphic& graphic, PdfRgb stroke_colour,
                            PdfRgb paper, bool dashed, MmPoint origin) {
  const auto stroke_for = [&](double width) -> std::optional<PdfStroke> {
    if (!(width > 0)) return std::nullopt;
    PdfStroke s = solid(stroke_colour, width);
    if (dashed) {
      s.dash = std::pair(0.6, 0.4);
      s.cap = LineCap::Butt;
    }
    return s;
  };
  PdfPath path;
  if (const auto* p = std::get_if<GraphicPolyline>(&graphic)) {
    path.stroke = stroke_for(p->width);
    if (p->fill != GraphicFill::none) path.fill = fill_of(p->fill, stroke_colour, paper);
    std::vector<PdfPoint> points;
    points.reserve(p->points.size());
    for (const MmPoint& q : p->points) points.push_back(rel(q, origin));
    const bool closed = p->fill != GraphicFill::none ||
                        (p->points.size() > 2 && p->points.front() == p->points.back());
    path.segments = polyline_path(points, closed);
  } else if (const auto* r = std::get_if<GraphicRect>(&graphic)) {
    path.stroke = stroke_for(r->width);
    if (r->fill != GraphicFill::none) path.fill = fill_of(r->fill, stroke_colour, paper);
    path.segments = rect_path(rel(r->min, origin), rel(r->max, origin));
  } else if (const auto* c = std::get_if<GraphicCircle>(&graphic)) {
    path.stroke = stroke_for(c->width);
    if (c->fill != GraphicFill::none) path.fill = fill_of(c->fill, stroke_colour, paper);
    path.segments = circle_path(rel(c->center, origin), c->radius);
  } else if (const auto* a = std::get_if<GraphicArc>(&graphic)) {
    path.stroke = stroke_for(a->width);
    if (!path.stroke) return;
    path.segments = arc_through(rel(a->start, origin), rel(a->mid, origin), rel(a->end, origin));
  }
  if (path.segments.empty() || (!path.stroke && !path.fill)) return;
  page.ops.emplace_back(std::move(path));
}

void draw_schematic_text(PdfPage& page, const SchematicText& text, PdfRgb colour,
                         MmPoint origin) {
  const PdfPoint at = rel(text.at, origin);
  const double rotation = double(text.rotate);
  if (text.overbar) {
    const auto& fonts = pdf_fonts();
    const double w = fonts[text.bold].width(text.text, text.size);
    const double offset = text.anchor == kv_schematic::TextAnchor::middle ? -w / 2
                          : text.anchor == kv_schematic::TextAnchor::end  ? -w
                                                                          : 0.0;
    const double theta = rotation * DEG;
    const double h = 0.18 * text.size + fonts.regular.cap_height(text.size);
    const double c = std::cos(theta), s = std::sin(theta);
    const PdfPoint start{at.x + offset * c - h * s, at.y - offset * s - h * c};
    page.line(start, {start.x + w * c, start.y - w * s},
              solid(colour, std::max(0.08 * text.size, 0.1)));
  }
  page.text({.text = text.text,
             .at = at,
             .size = text.size,
             .rotation = rotation,
             .bold = text.bold,
             .align = align_of(text.anchor),
             .color = colour});
}

DrawnPages draw_schematic_pages(const kv_schematic::GeneratedSchematic& doc,
                                const PdfOptions& options) {
  using kv_schematic::LabelKind;
  const SheetColours c(options.colours);
  std::vector<const kv_schematic::SchematicSheet*> sheets;
  for (const auto& s : doc.sheets) sheets.push_back(&s);
  std::ranges::stable_sort(sheets, {}, [](const auto* s) { return s->number; });

  DrawnPages out;
  for (const auto* sheet : sheets) {
    const std::uint32_t n = sheet->number;
    const MmPoint o = sheet->origin;
    PdfPage page{.width = sheet->size.x, .height = sheet->size.y, .title = "Schematic"};
    if (c.paper && *c.paper != WHITE)
      page.ops.emplace_back(PdfPath{std::nullopt, PdfFill{*c.paper, false},
                                    rect_path({0, 0}, {sheet->size.x, sheet->size.y})});
    for (const auto& f : doc.frames) {
      if (f.sheet != n) continue;
      PdfStroke dash = solid(c.frame, 0.3);
      dash.dash = std::pair(2.0, 1.0);
      dash.cap = LineCap::Butt;
      page.ops.emplace_back(
          PdfPath{dash, std::nullopt, rounded_frame(rel(f.bounds.min, o), rel(f.bounds.max, o))});
      for (const auto& t : f.texts)
        draw_schematic_text(page, t, t.role == TextRole::frame_title ? c.frame_title : c.frame, o);
    }
    for (const auto& w : doc.wires) {
      if (w.sheet != n || w.points.empty()) continue;
      std::vector<PdfPoint> points;
      for (const MmPoint& p : w.points) points.push_back(rel(p, o));
      page.ops.emplace_back(PdfPath{solid(c.wire, 0.2), std::nullopt, polyline_path(points, false)});
    }
    for (const auto& s : doc.symbols) {
      if (s.sheet != n) continue;
      for (const auto& g : s.graphics)
        if (is_body(g)) draw_schematic_graphic(page, g, c.body, c.body_fill, s.dnp, o);
      for (const auto& p : s.pins) page.line(rel(p.at, o), rel(p.end, o), solid(c.pin, 0.254));
      for (const auto& g : s.graphics)
        if (!is_body(g)) draw_schematic_graphic(page, g, c.body, c.body_fill, s.dnp, o);
      for (const auto& t : s.texts) {
        const bool field = t.role == TextRole::pin_name || t.role == TextRole::pin_number;
        draw_schematic_text(page, t, field ? c.symbol_field : c.symbol_text, o);
      }
    }
    for (const auto& l : doc.labels) {
      if (l.sheet != n) continue;
      const PdfRgb colour =
          l.kind == LabelKind::net || l.kind == LabelKind::local ? c.label : c.label_other;
      for (const auto& g : l.graphics)
        draw_schematic_graphic(page, g, colour, c.paper_fill(), false, o);
      for (const auto& t : l.texts) draw_schematic_text(page, t, colour, o);
    }
    for (const auto& b : doc.buses) {
      if (b.sheet != n) continue;
      for (const auto& g : b.graphics)
        draw_schematic_graphic(page, g, c.marker, c.paper_fill(), false, o);
      for (const auto& t : b.texts) draw_schematic_text(page, t, c.marker, o);
    }
    for (const auto& m : doc.no_connects) {
      if (m.sheet != n) continue;
      for (const auto& g : m.graphics)
        draw_schematic_graphic(page, g, c.bracket, c.paper_fill(), false, o);
    }
    for (const auto& j : doc.junctions) {
      if (j.sheet != n) continue;
      page.ops.emplace_back(
          PdfPath{std::nullopt, PdfFill{c.junction, false}, circle_path(rel(j.at, o), 0.46)});
    }
    out.outline.push_back({.title = bookmark(doc, n), .page = out.pages.size()});
    out.pages.push_back(std::move(page));
  }
  return out;
}

}  // namespace kv_pdf
