#include "kv-render/svg.hpp"

#include <algorithm>
#include <cmath>

#include "kv-render/font.hpp"

namespace kv_render {
namespace {

namespace sd = kv_board::svg_detail;

// The picture's limits on what it reads: a schematic's SVG is far below them.
kv_board::SvgImportOptions picture_options() {
  kv_board::SvgImportOptions o;
  o.max_bytes = 50'000'000;
  o.max_xml_nodes = 2'000'000;
  o.max_nesting = 64;
  o.read_text = true;
  return o;
}

Rgba paint(const sd::PaintColour& c, double alpha) {
  const double a = std::clamp(alpha, 0.0, 1.0) * 255.0 + 0.5;
  return {c[0], c[1], c[2], static_cast<std::uint8_t>(a)};
}

std::optional<Path> mapped_path(const std::vector<sd::PathCmd>& cmds, const SvgAffine& m) {
  PathBuilder b;
  const auto at = [&](double x, double y) {
    const auto [px, py] = m.apply(x, y);
    return std::pair{static_cast<float>(px), static_cast<float>(py)};
  };
  for (const auto& c : cmds) {
    switch (c.cmd) {
      case sd::Cmd::Move: {
        const auto [x, y] = at(c.p[0], c.p[1]);
        b.move_to(x, y);
        break;
      }
      case sd::Cmd::Line: {
        const auto [x, y] = at(c.p[0], c.p[1]);
        b.line_to(x, y);
        break;
      }
      case sd::Cmd::Quad: {
        const auto [qx, qy] = at(c.p[0], c.p[1]);
        const auto [x, y] = at(c.p[2], c.p[3]);
        b.quad_to(qx, qy, x, y);
        break;
      }
      case sd::Cmd::Cubic: {
        const auto [x1, y1] = at(c.p[0], c.p[1]);
        const auto [x2, y2] = at(c.p[2], c.p[3]);
        const auto [x, y] = at(c.p[4], c.p[5]);
        b.cubic_to(x1, y1, x2, y2, x, y);
        break;
      }
      case sd::Cmd::Close: b.close(); break;
    }
  }
  return std::move(b).finish();
}

// A path of the canvas mapped once more (glyph outlines set in user units).
std::optional<Path> remapped(const Path& p, const SvgAffine& m) {
  PathBuilder b;
  const auto verbs = p.verbs();
  const auto xy = p.coords();
  std::size_t k = 0;
  const auto next = [&] {
    const auto [x, y] = m.apply(xy[k], xy[k + 1]);
    k += 2;
    return std::pair{static_cast<float>(x), static_cast<float>(y)};
  };
  for (const auto v : verbs) {
    switch (v) {
      case Path::Verb::Move: {
        const auto [x, y] = next();
        b.move_to(x, y);
        break;
      }
      case Path::Verb::Line: {
        const auto [x, y] = next();
        b.line_to(x, y);
        break;
      }
      case Path::Verb::Cubic: {
        const auto [x1, y1] = next();
        const auto [x2, y2] = next();
        const auto [x, y] = next();
        b.cubic_to(x1, y1, x2, y2, x, y);
        break;
      }
      case Path::Verb::Close: b.close(); break;
    }
  }
  return std::move(b).finish();
}

// How much a transform scales lengths: the square root of its area factor.
double length_scale(const SvgAffine& m) {
  return std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
}

void draw_path(const sd::DrawPath& p, const SvgAffine& to_canvas, Canvas& canvas) {
  const SvgAffine m = to_canvas * p.transform;
  const auto path = mapped_path(p.cmds, m);
  if (!path) return;
  if (p.fill_even_odd && p.fill_alpha > 0) {
    const Rgba c = paint(p.fill_colour, p.fill_alpha);
    if (*p.fill_even_odd)
      canvas.fill_path_even_odd(*path, c);
    else
      canvas.fill_path(*path, c);
  }
  if (p.stroke && p.stroke_alpha > 0) {
    const double k = length_scale(m);
    const float width = static_cast<float>(p.stroke->width * k);
    if (!(width > 0) || !std::isfinite(width)) return;
    Dash dash;
    bool dashed = false;
    double total = 0;
    for (double d : p.stroke->dashes) total += d;
    if (!p.stroke->dashes.empty() && total > 0) {
      // An odd list repeats once to make an even one, as SVG reads it.
      for (int round = 0; round < (p.stroke->dashes.size() % 2 ? 2 : 1); ++round)
        for (double d : p.stroke->dashes) dash.intervals.push_back(static_cast<float>(d * k));
      dash.offset = static_cast<float>(p.stroke->dash_offset * k);
      dashed = true;
    }
    const LineCap cap = p.stroke->cap == sd::Cap::Round ? LineCap::Round : LineCap::Butt;
    canvas.stroke_path(*path, paint(p.stroke_colour, p.stroke_alpha), width, cap,
                       dashed ? &dash : nullptr);
  }
}

void draw_text(const sd::DrawText& t, const SvgAffine& to_canvas, Canvas& canvas) {
  // Every family resolves to the picture font; bold by the weight.
  const auto& fonts = picture_fonts();
  const PictureFont* font = &fonts[t.bold ? 1 : 0];
  if (const auto* face = svg_font_database().find(t.family, t.bold ? 700 : 400)) font = face->font;
  const float size = static_cast<float>(t.size);
  if (!(size > 0) || !std::isfinite(size)) return;
  const float width = picture_text_width({.size = size, .bold = t.bold}, t.text);
  float x = static_cast<float>(t.x);
  if (t.anchor == 1) x -= width / 2;
  if (t.anchor == 2) x -= width;
  const auto glyphs = text_path(*font, t.text, size, x, static_cast<float>(t.y));
  if (!glyphs) return;
  const auto mapped = remapped(*glyphs, to_canvas * t.transform);
  if (mapped) canvas.fill_path(*mapped, paint(t.colour, t.alpha));
}

}  // namespace

std::expected<SvgTree, std::string> read_svg_tree(std::string_view text) {
  const auto options = picture_options();
  if (text.size() > options.max_bytes)
    return std::unexpected("The schematic's SVG doesn't read: it is larger than " +
                           std::to_string(options.max_bytes / 1'000'000) + " MB.");
  auto doc = sd::parse_svg_xml(text, options);
  if (!doc) return std::unexpected("The schematic's SVG doesn't read: " + doc.error());
  auto drawing = sd::resolve_svg(*doc, options);
  if (!drawing) return std::unexpected("The schematic's SVG doesn't read: " + drawing.error());
  SvgTree tree{std::move(*drawing), {}, false};
  for (const auto& [k, v] : doc->nodes[0].attrs)
    if (k == "viewBox") {
      tree.view_box = v;
      tree.has_view_box = true;
    }
  return tree;
}

void render_svg_tree(const SvgTree& tree, const SvgAffine& transform, Canvas& canvas) {
  const auto& paths = tree.drawing.paths;
  const auto& texts = tree.drawing.texts;
  std::size_t t = 0;
  for (std::size_t i = 0; i <= paths.size(); ++i) {
    while (t < texts.size() && texts[t].paths_before == i) draw_text(texts[t++], transform, canvas);
    if (i < paths.size()) draw_path(paths[i], transform, canvas);
  }
}

}  // namespace kv_render
