#include "kv-render/font.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kv_render {

namespace {

PictureFont load(std::span<const std::uint8_t> bytes) {
  auto face = kv_font::parse_face(bytes, 0);
  if (!face || face->units_per_em == 0) {
    std::fputs("the bundled font parses\n", stderr);
    std::abort();
  }
  PictureFont f{*std::move(face), 0, 0};
  f.scale = 1.0f / static_cast<float>(f.face.units_per_em);
  f.fallback = kv_font::glyph_index(f.face, U'?').value_or(0);
  return f;
}

const PictureFont& font_of(const TextStyle& style) { return picture_fonts()[style.bold ? 1 : 0]; }

}  // namespace

const std::array<PictureFont, 2>& picture_fonts() {
  static const std::array<PictureFont, 2> fonts{load(kv_font::regular_face_bytes()),
                                                load(kv_font::bold_face_bytes())};
  return fonts;
}

namespace {

// Name ID 16 (typographic family) when the face has one, else ID 1, each from
// the Windows table first.
std::string family_name(const kv_font::Face& face) {
  const auto records = kv_font::name_records(face);
  for (std::uint16_t id : {std::uint16_t{16}, std::uint16_t{1}})
    for (std::uint16_t platform : {std::uint16_t{3}, std::uint16_t{1}, std::uint16_t{0}})
      for (const auto& r : records)
        if (r.name_id == id && r.platform == platform && r.text && !r.text->empty()) return *r.text;
  return {};
}

bool same_ascii_caseless(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_css(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// CSS weight matching: the wanted weight itself; for 400 then 500, for 500
// then 400; below 400 lighter ones first, above 500 heavier ones first; then
// the other direction. Smaller ranks are better.
int weight_rank(std::uint16_t want, std::uint16_t have) {
  const int d = static_cast<int>(have) - static_cast<int>(want);
  if (d == 0) return 0;
  if (want == 400 && have == 500) return 1;
  if (want == 500 && have == 400) return 1;
  const bool lighter_first = want <= 500;
  const bool toward = lighter_first ? d < 0 : d > 0;
  const int far = d < 0 ? -d : d;
  return toward ? 2 + far : 2000 + far;
}

}  // namespace

const SvgFontFace* SvgFontDatabase::find(std::string_view families, std::uint16_t weight) const {
  while (!families.empty()) {
    const auto comma = families.find(',');
    std::string_view name = trim_css(families.substr(0, comma));
    families = comma == std::string_view::npos ? std::string_view{} : families.substr(comma + 1);
    const bool quoted = name.size() >= 2 && (name.front() == '\'' || name.front() == '"') && name.back() == name.front();
    if (quoted) {
      name = name.substr(1, name.size() - 2);
    } else {
      const std::pair<std::string_view, const std::string*> generic[] = {
          {"serif", &serif}, {"sans-serif", &sans_serif}, {"cursive", &cursive},
          {"fantasy", &fantasy}, {"monospace", &monospace}};
      for (const auto& [word, family] : generic)
        if (same_ascii_caseless(name, word)) name = *family;
    }
    const SvgFontFace* best = nullptr;
    for (const auto& f : faces)
      if (same_ascii_caseless(f.family, name) &&
          (!best || weight_rank(weight, f.weight) < weight_rank(weight, best->weight)))
        best = &f;
    if (best) return best;
  }
  return nullptr;
}

const SvgFontDatabase& svg_font_database() {
  static const SvgFontDatabase db = [] {
    SvgFontDatabase d;
    for (const PictureFont& f : picture_fonts())
      d.faces.push_back({family_name(f.face), f.face.weight_class, &f});
    const std::string family = "Atkinson Hyperlegible";
    d.serif = d.sans_serif = d.cursive = d.fantasy = d.monospace = family;
    return d;
  }();
  return db;
}

std::u32string picture_chars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t c = 0, least = 0;
    if (b >= 0xC2 && b <= 0xDF) len = 2, c = b & 0x1F, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, c = b & 0x0F, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, c = b & 0x07, least = 0x10000;
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else c = c << 6 | (p[i + k] & 0x3F);
    }
    if (ok && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(c);
      i += len;
    } else {
      out.push_back(U'\uFFFD');
      ++i;
    }
  }
  return out;
}

std::optional<std::uint16_t> font_glyph_index_render(const kv_font::Face& face, char32_t c) {
  return kv_font::glyph_index(face, c);
}

std::uint16_t picture_glyph(const PictureFont& font, char32_t c) {
  return kv_font::glyph_index(font.face, c).value_or(font.fallback);
}

float glyph_advance(const PictureFont& font, std::uint16_t glyph) {
  if (font.face.num_h_metrics == 0 || glyph >= font.face.num_glyphs) return 0;
  return static_cast<float>(kv_font::advance(font.face, glyph).value_or(0)) * font.scale;
}

float cap_height(const PictureFont& font, float size) {
  const kv_font::Face& f = font.face;
  float units = 700;
  if (f.has_os2 && f.os2_version >= 2 && f.os2_length >= 90 && f.cap_height) units = *f.cap_height;
  return units * font.scale * size;
}

void GlyphPen::move_to(float x, float y) { builder_.move_to(px(x), py(y)); }
void GlyphPen::line_to(float x, float y) { builder_.line_to(px(x), py(y)); }
void GlyphPen::quad_to(float x1, float y1, float x, float y) {
  builder_.quad_to(px(x1), py(y1), px(x), py(y));
}
void GlyphPen::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
  builder_.cubic_to(px(x1), py(y1), px(x2), py(y2), px(x), py(y));
}
void GlyphPen::close() { builder_.close(); }

void outline_glyph(const PictureFont& font, std::uint16_t glyph, GlyphPen& pen) {
  const auto outline = kv_font::glyph_outline(font.face, glyph);
  if (!outline) return;
  const auto& pts = outline->points;
  std::size_t first = 0;
  for (std::uint16_t end : outline->contour_ends) {
    const std::size_t last = end;
    if (last >= pts.size() || last < first) break;
    const auto pt = [&](std::size_t i) { return std::pair<float, float>(pts[i].x, pts[i].y); };
    std::pair<float, float> start;
    std::ptrdiff_t from = static_cast<std::ptrdiff_t>(first);  // the points still to walk, inclusive
    std::ptrdiff_t to = static_cast<std::ptrdiff_t>(last);
    if (pts[first].on_curve) {
      start = pt(first);
      from += 1;
    } else if (pts[last].on_curve) {
      start = pt(last);
      to -= 1;
    } else {
      start = {(pts[first].x + pts[last].x) / 2.0f, (pts[first].y + pts[last].y) / 2.0f};
    }
    pen.move_to(start.first, start.second);
    std::optional<std::pair<float, float>> control;
    for (std::ptrdiff_t k = from; k <= to; ++k) {
      const auto i = static_cast<std::size_t>(k);
      const auto q = pt(i);
      if (pts[i].on_curve) {
        if (control) pen.quad_to(control->first, control->second, q.first, q.second);
        else pen.line_to(q.first, q.second);
        control.reset();
      } else {
        if (control)
          pen.quad_to(control->first, control->second, (control->first + q.first) / 2.0f,
                      (control->second + q.second) / 2.0f);
        control = q;
      }
    }
    if (control) pen.quad_to(control->first, control->second, start.first, start.second);
    else pen.line_to(start.first, start.second);
    pen.close();
    first = last + 1;
  }
}

std::optional<Path> text_path(const PictureFont& font, std::string_view text, float size, float x,
                              float baseline) {
  GlyphPen pen(x, baseline, size * font.scale);
  for (char32_t c : picture_chars(text)) {
    const std::uint16_t g = picture_glyph(font, c);
    outline_glyph(font, g, pen);
    pen.advance(glyph_advance(font, g) * size);
  }
  return std::move(pen).finish();
}

float picture_text_width(const TextStyle& style, std::string_view text) {
  const PictureFont& font = font_of(style);
  float ems = 0;
  for (char32_t c : picture_chars(text)) ems += glyph_advance(font, picture_glyph(font, c));
  return style.size * ems;
}

PixelRect tag_box(std::string_view text, float cx, float cy, const TextStyle& style,
                  const TagStyle& tag_style) {
  const float w = picture_text_width(style, text);
  const float c = cap_height(font_of(style), style.size);
  const float p = tag_style.padding;
  return {cx - w / 2 - p, cy - c / 2 - p, cx + w / 2 + p, cy + c / 2 + p};
}

PixelRect Canvas::text(std::string_view text, float x, float y, TextAlign align, const TextStyle& style) {
  const PictureFont& font = font_of(style);
  const float w = picture_text_width(style, text);
  const float c = cap_height(font, style.size);
  const float left = align == AlignLeft ? x : align == AlignCentre ? x - w / 2 : x - w;
  const float baseline = y + c / 2;
  if (auto path = text_path(font, text, style.size, left, baseline)) fill_path(*path, style.colour);
  return {left, y - c / 2, left + w, baseline + 0.24f * style.size};
}

PixelRect Canvas::tag(std::string_view text, float cx, float cy, const TextStyle& style,
                      const TagStyle& tag_style) {
  const PixelRect box = tag_box(text, cx, cy, style, tag_style);
  rounded_box(box, (box.bottom - box.top) / 2, tag_style.fill, tag_style.outline);
  this->text(text, cx, cy, AlignCentre, style);
  return box;
}

}  // namespace kv_render
