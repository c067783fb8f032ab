// The SVG drawing of a generated schematic: a plain transcription of the
// document, one element per line, in a fixed order of groups.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>

#include "kv-schematic/lib.hpp"

namespace kv_schematic {

SvgPalette SvgPalette::print() {
  return {"#ffffff", "#ffffff", "#000000", "#808080", "#000000", "#000000",
          "#ffffff", "#000000", "#000000", "#000000", "#000000", "#000000",
          "#000000", "#000000", "#000000", "#000000", "#e8590c"};
}

SvgPalette SvgPalette::screen() {
  return {"#d9d6cf", "#fdfcf8", "#7a2e2e", "#8a8f99", "#3b4252", "#8b1a1a",
          "#fff8dc", "#8b1a1a", "#1f5f8b", "#1f5f8b", "#1d7d3a", "#1d7d3a",
          "#2f3a8f", "#8b1a1a", "#2f3a8f", "#2f3a8f", "#e8590c"};
}

SvgStyle SvgStyle::make_default() {
  SvgStyle s;
  s.palette = SvgPalette::print();
  s.font = "'Segoe UI', Arial, Helvetica, sans-serif";
  return s;
}

std::string format_coordinate(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  std::string s(buf, r.ptr);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += "\xEF\xBF\xBD";  // XML 1.0 cannot carry it, not even as a reference
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::vector<const SchematicSheet*> sheets_to_draw(const std::vector<SchematicSheet>& sheets,
                                                  std::optional<std::uint32_t> sheet) {
  std::vector<const SchematicSheet*> out;
  for (const SchematicSheet& s : sheets) {
    if (!sheet || s.number == *sheet) out.push_back(&s);
  }
  return out;
}

namespace {

constexpr const char* DIM = " opacity=\"0.3\"";
constexpr const char* DASH = " stroke-dasharray=\"0.6 0.4\"";

struct Writer {
  std::string out;
  void num(const char* name, double v) {
    out += ' ';
    out += name;
    out += "=\"";
    out += format_coordinate(v);
    out += '"';
  }
  void attr(const char* name, std::string_view v) {
    out += ' ';
    out += name;
    out += "=\"";
    out += v;
    out += '"';
  }
};

std::string point_list(const std::vector<MmPoint>& pts) {
  std::string s;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i) s += ' ';
    s += format_coordinate(pts[i].x);
    s += ',';
    s += format_coordinate(pts[i].y);
  }
  return s;
}

const std::string& fill_of(GraphicFill f, const std::string& stroke, const std::string& back) {
  static const std::string none = "none";
  switch (f) {
    case GraphicFill::outline:
      return stroke;
    case GraphicFill::background:
      return back;
    default:
      return none;
  }
}

void draw_graphic(Writer& w, const SchematicGraphic& g, const std::string& stroke,
                  const std::string& back, std::string_view extra, double min_width = 0) {
  if (const auto* p = std::get_if<GraphicPolyline>(&g)) {
    const bool closed = p->points.size() >= 3 && p->points.front() == p->points.back();
    w.out += (closed || p->fill != GraphicFill::none) ? "<polygon" : "<polyline";
    w.attr("points", point_list(p->points));
    w.attr("fill", fill_of(p->fill, stroke, back));
    w.attr("stroke", stroke);
    w.num("stroke-width", std::max(p->width, min_width));
  } else if (const auto* r = std::get_if<GraphicRect>(&g)) {
    w.out += "<rect";
    w.num("x", r->min.x);
    w.num("y", r->min.y);
    w.num("width", r->max.x - r->min.x);
    w.num("height", r->max.y - r->min.y);
    w.attr("fill", fill_of(r->fill, stroke, back));
    w.attr("stroke", stroke);
    w.num("stroke-width", std::max(r->width, min_width));
  } else if (const auto* c = std::get_if<GraphicCircle>(&g)) {
    w.out += "<circle";
    w.num("cx", c->center.x);
    w.num("cy", c->center.y);
    w.num("r", c->radius);
    w.attr("fill", fill_of(c->fill, stroke, back));
    w.attr("stroke", stroke);
    w.num("stroke-width", std::max(c->width, min_width));
  } else if (const auto* a = std::get_if<GraphicArc>(&g)) {
    const MmPoint S = a->start, M = a->mid, E = a->end;
    const double d = 2 * (E.x * (S.y - M.y) + M.x * (E.y - S.y) + S.x * (M.y - E.y));
    if (std::fabs(d) < 1e-9) {
      w.out += "<polyline";
      w.attr("points", point_list({S, E}));
    } else {
      const double s2 = S.x * S.x + S.y * S.y, m2 = M.x * M.x + M.y * M.y,
                   e2 = E.x * E.x + E.y * E.y;
      const double cx = (s2 * (M.y - E.y) + m2 * (E.y - S.y) + e2 * (S.y - M.y)) / d;
      const double cy = (s2 * (E.x - M.x) + m2 * (S.x - E.x) + e2 * (M.x - S.x)) / d;
      const double r = std::hypot(S.x - cx, S.y - cy);
      const bool sweep = (E.y - S.y) * (M.x - S.x) > (E.x - S.x) * (M.y - S.y);
      std::string path = "M" + format_coordinate(S.x) + "," + format_coordinate(S.y) + " A" +
                         format_coordinate(r) + "," + format_coordinate(r) + " 0 0 " +
                         (sweep ? "1" : "0") + " " + format_coordinate(E.x) + "," +
                         format_coordinate(E.y);
      w.out += "<path";
      w.attr("d", path);
    }
    w.attr("fill", "none");
    w.attr("stroke", stroke);
    w.num("stroke-width", std::max(a->width, min_width));
  }
  w.out += extra;
  w.out += "/>\n";
}

void draw_text(Writer& w, const SchematicText& t, const std::string& colour,
               std::string_view extra) {
  w.out += "<text";
  w.num("x", t.at.x);
  w.num("y", t.at.y);
  w.num("font-size", t.size);
  w.attr("text-anchor", t.anchor == TextAnchor::middle ? "middle"
                        : t.anchor == TextAnchor::end  ? "end"
                                                       : "start");
  w.attr("fill", colour);
  if (t.bold) w.attr("font-weight", "bold");
  if (t.overbar) w.attr("text-decoration", "overline");
  if (t.rotate == 90) {
    w.attr("transform", "rotate(-90 " + format_coordinate(t.at.x) + " " +
                            format_coordinate(t.at.y) + ")");
  }
  w.out += extra;
  w.out += '>';
  w.out += escape_xml(t.text);
  w.out += "</text>\n";
}

void rect(Writer& w, double x, double y, double width, double height) {
  w.out += "<rect";
  w.num("x", x);
  w.num("y", y);
  w.num("width", width);
  w.num("height", height);
}

bool meets(const SchematicRect& b, const SchematicRect& v) noexcept {
  return b.min.x <= v.max.x && b.max.x >= v.min.x && b.min.y <= v.max.y && b.max.y >= v.min.y;
}

}  // namespace

std::string render_schematic_svg(const GeneratedSchematic& doc, const SvgStyle& style) {
  const SvgPalette& c = style.palette;
  const auto drawn = sheets_to_draw(doc.sheets, style.sheet);
  const auto on_sheet = [&](std::uint32_t n) {
    return std::any_of(drawn.begin(), drawn.end(),
                       [&](const SchematicSheet* s) { return s->number == n; });
  };
  const bool lighting = !style.highlight.empty();
  const auto lit = [&](std::string_view a) {
    return std::find(style.highlight.begin(), style.highlight.end(), a) != style.highlight.end();
  };
  const auto lit_opt = [&](const std::optional<std::string>& a) { return a && lit(*a); };

  SchematicRect view{{0, 0}, {297, 210}};
  if (style.view) {
    view = *style.view;
  } else {
    std::optional<SchematicRect> u;
    const auto add = [&](double x, double y) {
      if (std::isnan(x) || std::isnan(y)) return;
      if (!u) {
        u = SchematicRect{{x, y}, {x, y}};
        return;
      }
      u->min.x = std::min(u->min.x, x);
      u->min.y = std::min(u->min.y, y);
      u->max.x = std::max(u->max.x, x);
      u->max.y = std::max(u->max.y, y);
    };
    for (const SchematicSheet* s : drawn) {
      add(s->origin.x, s->origin.y);
      add(s->origin.x + s->size.x, s->origin.y + s->size.y);
    }
    if (u) view = *u;
  }
  const double vw = view.max.x - view.min.x, vh = view.max.y - view.min.y;

  Writer w;
  w.out += "<svg";
  w.attr("xmlns", "http://www.w3.org/2000/svg");
  w.attr("viewBox", format_coordinate(view.min.x) + " " + format_coordinate(view.min.y) + " " +
                        format_coordinate(vw) + " " + format_coordinate(vh));
  if (style.scale) {
    w.num("width", vw * *style.scale);
    w.num("height", vh * *style.scale);
  } else {
    w.attr("width", format_coordinate(vw) + "mm");
    w.attr("height", format_coordinate(vh) + "mm");
  }
  w.attr("font-family", escape_xml(style.font));
  w.attr("stroke-linecap", "round");
  w.attr("stroke-linejoin", "round");
  w.attr("shape-rendering", "geometricPrecision");
  w.attr("text-rendering", "geometricPrecision");
  w.out += ">\n";

  rect(w, view.min.x, view.min.y, vw, vh);
  w.attr("fill", c.background);
  w.out += "/>\n";
  for (const SchematicSheet* s : drawn) {
    rect(w, s->origin.x, s->origin.y, s->size.x, s->size.y);
    w.attr("fill", c.paper);
    w.out += "/>\n";
    const SchematicRect& b = s->border;
    rect(w, b.min.x, b.min.y, b.max.x - b.min.x, b.max.y - b.min.y);
    w.attr("fill", "none");
    w.attr("stroke", c.border);
    w.attr("stroke-width", "0.35");
    w.out += "/>\n";
    for (const SchematicGraphic& g : s->title_block.graphics) draw_graphic(w, g, c.border, c.paper, "");
    for (const SchematicText& t : s->title_block.texts) draw_text(w, t, c.border, "");
  }

  const auto dim = [&](bool highlighted) -> std::string_view {
    return lighting && !highlighted ? DIM : "";
  };

  w.out += "<g id=\"frames\">\n";
  for (const SchematicFrame& f : doc.frames) {
    if (!on_sheet(f.sheet) || !meets(f.bounds, view)) continue;
    const std::string_view extra = dim(lit(f.id));
    rect(w, f.bounds.min.x, f.bounds.min.y, f.bounds.max.x - f.bounds.min.x,
         f.bounds.max.y - f.bounds.min.y);
    w.attr("rx", "1");
    w.attr("fill", "none");
    w.attr("stroke", c.frame);
    w.attr("stroke-width", "0.3");
    w.attr("stroke-dasharray", "2 1");
    w.out += extra;
    w.out += "/>\n";
    for (const SchematicText& t : f.texts)
      draw_text(w, t, t.role == TextRole::frame_title ? c.frame_title : c.frame, extra);
  }
  w.out += "</g>\n";

  w.out += "<g id=\"wires\">\n";
  for (const SchematicWire& wire : doc.wires) {
    if (!on_sheet(wire.sheet)) continue;
    const bool hi = lighting && (lit(wire.net) || lit(wire.id));
    draw_graphic(w, GraphicPolyline{wire.points, hi ? 0.5 : 0.2, GraphicFill::none},
                 hi ? c.highlight : c.wire, c.paper, dim(hi));
  }
  w.out += "</g>\n";

  w.out += "<g id=\"symbols\">\n";
  for (const SchematicSymbol& s : doc.symbols) {
    if (!on_sheet(s.sheet) || !meets(s.bounds, view)) continue;
    bool hi = lit(s.id) || lit(s.frame);
    for (const SchematicPin& p : s.pins) hi = hi || lit(p.id);
    hi = hi && lighting;
    const std::string& colour = hi ? c.highlight : c.symbol;
    const std::string dimmed(dim(hi));
    const std::string extra = dimmed + (s.dnp ? DASH : "");
    const auto is_body = [](const SchematicGraphic& g) {
      if (const auto* p = std::get_if<GraphicPolyline>(&g)) return p->fill == GraphicFill::background;
      if (const auto* r = std::get_if<GraphicRect>(&g)) return r->fill == GraphicFill::background;
      return false;
    };
    for (const SchematicGraphic& g : s.graphics)
      if (is_body(g)) draw_graphic(w, g, colour, c.symbol_fill, extra);
    for (const SchematicPin& p : s.pins) {
      const bool net_lit = lighting && lit_opt(p.net);
      const bool pin_lit = lighting && (lit(p.id) || net_lit);
      w.out += "<line";
      w.num("x1", p.at.x);
      w.num("y1", p.at.y);
      w.num("x2", p.end.x);
      w.num("y2", p.end.y);
      w.attr("stroke", pin_lit ? c.highlight : c.pin);
      w.num("stroke-width", net_lit ? 0.4 : 0.254);
      if (!pin_lit) w.out += dimmed;
      w.out += "/>\n";
    }
    for (const SchematicGraphic& g : s.graphics)
      if (!is_body(g)) draw_graphic(w, g, colour, c.symbol_fill, extra);
    for (const SchematicText& t : s.texts) {
      const bool pin_text = t.role == TextRole::pin_name || t.role == TextRole::pin_number;
      draw_text(w, t, pin_text ? c.pin_text : c.symbol_text, dimmed);
    }
  }
  w.out += "</g>\n";

  w.out += "<g id=\"labels\">\n";
  for (const SchematicLabel& l : doc.labels) {
    if (!on_sheet(l.sheet) || !meets(l.bounds, view)) continue;
    const bool hi = lighting && (lit(l.net) || lit(l.id));
    const bool supply = l.kind == LabelKind::power || l.kind == LabelKind::ground;
    const std::string& colour = hi ? c.highlight : supply ? c.power_label : c.label;
    for (const SchematicGraphic& g : l.graphics)
      draw_graphic(w, g, colour, c.paper, dim(hi), hi ? 0.4 : 0);
    for (const SchematicText& t : l.texts) draw_text(w, t, colour, dim(hi));
  }
  for (const SchematicBus& b : doc.buses) {
    if (!on_sheet(b.sheet) || !meets(b.bounds, view)) continue;
    const std::string_view extra = dim(lit(b.id) || lit(b.frame));
    for (const SchematicGraphic& g : b.graphics) draw_graphic(w, g, c.bus, c.paper, extra);
    for (const SchematicText& t : b.texts) draw_text(w, t, c.bus, extra);
  }
  for (const NoConnectMark& n : doc.no_connects) {
    if (!on_sheet(n.sheet)) continue;
    const std::string_view extra = dim(lit(n.pin) || lit(n.id));
    for (const SchematicGraphic& g : n.graphics) draw_graphic(w, g, c.no_connect, c.paper, extra);
  }
  w.out += "</g>\n";

  w.out += "<g id=\"junctions\">\n";
  for (const SchematicJunction& j : doc.junctions) {
    if (!on_sheet(j.sheet)) continue;
    const bool hi = lighting && (lit(j.net) || lit(j.id));
    w.out += "<circle";
    w.num("cx", j.at.x);
    w.num("cy", j.at.y);
    w.num("r", hi ? 0.6 : 0.46);
    w.attr("fill", hi ? c.highlight : c.junction);
    w.out += dim(hi);
    w.out += "/>\n";
  }
  w.out += "</g>\n";
  w.out += "</svg>\n";
  return std::move(w.out);
}

}  // namespace kv_schematic
