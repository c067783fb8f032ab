// Picture lettering: the two compiled-in faces, glyph metrics in ems, and a
// line of text as one path of filled glyph outlines.
//
//   const auto& fonts = kv_render::picture_fonts();
//   float w = kv_render::picture_text_width({.size = 12}, "R2");
//   canvas.text("R2", 40, 20, kv_render::AlignCentre, {.size = 12});
//
// One glyph per character, no kerning or shaping. A character the face lacks
// (a line feed, a tab, a Chinese character) draws and measures as "?".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv-font/face.hpp"
#include "kv-render/canvas.hpp"

namespace kv_render {

struct PictureFont {
  kv_font::Face face;
  float scale = 0.001f;       // 1 / unitsPerEm
  std::uint16_t fallback = 0;  // the glyph of "?", or 0
};

// Regular first, bold second; parsed on first use and shared read-only by
// every thread afterwards.
const std::array<PictureFont, 2>& picture_fonts();

struct TextStyle {
  float size = 10;  // px per em
  Rgba colour{0, 0, 0, 255};
  bool bold = false;
};

struct TagStyle {
  std::optional<Outline> outline;
  Rgba fill{255, 255, 255, 255};
  float padding = 2;
};

// The face's glyph for a character through its Unicode maps, or none.
std::optional<std::uint16_t> font_glyph_index_render(const kv_font::Face& face, char32_t c);
// The glyph a picture draws for a character: its own, else the fallback.
std::uint16_t picture_glyph(const PictureFont& font, char32_t c);

// Horizontal advance in ems; 0 for a glyph past the face.
float glyph_advance(const PictureFont& font, std::uint16_t glyph);
// size × capHeight / unitsPerEm, capHeight 700 units without a usable OS/2.
float cap_height(const PictureFont& font, float size);

// Takes font-unit outline steps and writes them in picture pixels:
// (x, y) becomes (origin_x + x·scale, origin_y − y·scale), the product first.
class GlyphPen {
 public:
  GlyphPen(float origin_x, float origin_y, float scale) : x_(origin_x), y_(origin_y), scale_(scale) {}
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float x1, float y1, float x, float y);
  void curve_to(float x1, float y1, float x2, float y2, float x, float y);
  void close();
  void advance(float dx) { x_ += dx; }
  std::optional<Path> finish() && { return std::move(builder_).finish(); }

 private:
  float px(float x) const { return x * scale_ + x_; }
  float py(float y) const { return y_ - y * scale_; }
  PathBuilder builder_;
  float x_, y_, scale_;
};

// Appends a glyph's TrueType outline to the pen. Quadratic outlines imply an
// on-curve point between two off-curve points, and a contour may begin off the
// curve; each contour is closed with a line back to its start.
void outline_glyph(const PictureFont& font, std::uint16_t glyph, GlyphPen& pen);

// The outlines of the whole text as one path, the first glyph's origin at
// (x, baseline); none when nothing drawable was added.
std::optional<Path> text_path(const PictureFont& font, std::string_view text, float size, float x,
                              float baseline);

// size × the sum of the glyph advances.
float picture_text_width(const TextStyle& style, std::string_view text);

// The box `Canvas::tag` covers: the text's width and cap height plus padding.
PixelRect tag_box(std::string_view text, float cx, float cy, const TextStyle& style,
                  const TagStyle& tag_style);

// One face the SVG renderer can set text in, picked by family and weight.
struct SvgFontFace {
  std::string family;          // the face's own family name
  std::uint16_t weight = 400;  // its OS/2 weight class
  const PictureFont* font = nullptr;
};

// The fonts of SVG text: both compiled-in faces, with every generic CSS family
// standing for their family. A picture of SVG that asks for fonts the program
// does not carry ("'Segoe UI', Arial, sans-serif") still gets the picture font
// through the generic family at the end of its list.
struct SvgFontDatabase {
  std::vector<SvgFontFace> faces;
  std::string serif, sans_serif, cursive, fantasy, monospace;

  // The face for a CSS font-family list: the first listed family the database
  // holds, a generic name through the family it stands for, then the face
  // nearest the weight by the CSS rule. None when no listed family is held.
  const SvgFontFace* find(std::string_view families, std::uint16_t weight) const;
};

// Built on first use and shared read-only afterwards.
const SvgFontDatabase& svg_font_database();

// Unicode scalar values of UTF-8; a byte that starts no well-formed sequence
// becomes U+FFFD.
std::u32string picture_chars(std::string_view text);

}  // namespace kv_render
