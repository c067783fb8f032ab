// The documents' typeface, Atkinson Hyperlegible in Regular and Bold, and the
// text measurement every drawing uses. Measurement and the written file map
// characters to glyphs by the same rule, so a measured text takes exactly its
// measured width on the page.
//
//   double w = kv_pdf::pdf_text_width("Hello world", 10, false);  // 48.88 mm
//   auto lines = kv_pdf::pdf_wrap_text(note, 80, 2.4, false);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-font/face.hpp"

#include "kv-model/text.hpp"

namespace kv_pdf {

// The glyph a character is drawn with, and the character it shows: the
// character itself, its look-alike substitute, or "?".
struct GlyphChoice {
  std::uint16_t glyph = 0;
  char32_t shown = U'?';
};

struct PdfFont {
  kv_font::Face face;
  std::string postscript_name;
  std::span<const std::uint8_t> data;
  double units_per_em = 1000;
  std::uint16_t fallback_glyph = 0;

  static PdfFont parse(std::span<const std::uint8_t> bytes);

  GlyphChoice choose_glyph(char32_t c) const;
  std::uint16_t glyph_for(char32_t c) const { return choose_glyph(c).glyph; }
  double advance(std::uint16_t glyph) const;
  double width(std::string_view text, double size) const;
  double cap_height(double size) const;
  std::pair<double, double> vertical_metrics() const;  // (ascender, descender), font units
};

struct PdfFonts {
  PdfFont regular;
  PdfFont bold;
  const PdfFont& operator[](bool is_bold) const { return is_bold ? bold : regular; }
};

// Parsed once per process, then shared read-only by every thread.
const PdfFonts& pdf_fonts();

double pdf_text_width(std::string_view text, double size, bool bold);
// The text unchanged when it fits, else cut by whole characters and ended with "…".
std::string pdf_fit_text(std::string_view text, double max, double size, bool bold);
// Greedy wrapping at spaces, paragraph by paragraph at line feeds.
std::vector<std::string> pdf_wrap_text(std::string_view text, double max, double size, bool bold);

// UTF-8 to code points; a byte that does not start a well-formed sequence
// becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
// The character at byte i, moving i past it (i < text.size()).
char32_t next_utf8(std::string_view text, std::size_t& i);
using kv_model::append_utf8;

}  // namespace kv_pdf
