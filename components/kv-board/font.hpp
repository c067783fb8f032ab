// The stroke font: the Hershey Roman Simplex face plus three glyphs that component
// values need (Omega, micro, plus-minus), and the layout of a text in it. Every text the
// board carries as artwork is drawn with it, so lettering is made of lines of a known
// width like any other drawn line.
//
//   auto lines = stroke_text("10k", 1.0, kv_model::Align::center);  // mm in, mm out, y up
//   stroke_glyph(U'A').advance() == 18;                              // font units
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kv-model/enums.hpp"

namespace kv_board {

// Font units: x to the right, y downwards; the baseline at y = 9, the capitals' tops at
// y = -12 (21 units to the cap height).
struct GlyphPoint {
  std::int8_t x = 0;
  std::int8_t y = 0;
  bool operator==(const GlyphPoint&) const = default;
};

struct StrokeGlyph {
  std::vector<std::vector<GlyphPoint>> strokes;  // none empty
  std::int8_t left = 0;
  std::int8_t right = 0;
  bool operator==(const StrokeGlyph&) const = default;
  int advance() const { return int{right} - int{left}; }
};

// One line of glyph text in the Hershey format (without its line end): columns 1-5 the
// glyph number and 6-8 the pair count, both ignored; then pairs of characters, each
// standing for its code - 82; the first pair the left and right bounds, " R" a pen-up,
// every other pair a point. Lines shorter than 8 bytes give the empty glyph.
StrokeGlyph parse_hershey_glyph(std::string_view line);
// One glyph per line of at least 8 bytes, in order; a "\r" before a "\n" is dropped.
std::vector<StrokeGlyph> parse_glyph_table(std::string_view text);

// The glyph texts carried by the program: the 96 lines of the Roman Simplex face (codes
// 32 to 127) and the three extra lines (glyphs 550, 638 and 2233).
std::string_view roman_simplex_text();
std::string_view extra_glyph_text();

// The glyph a character draws with: U+03A9 and U+2126 the Omega, U+00B5 and U+03BC the
// mu, U+00B1 the plus-minus, 32 to 126 their own, every other one the question mark.
// The tables are parsed once, on first use, safely from any number of threads.
const StrokeGlyph& stroke_glyph(char32_t c);

struct TextPoint {
  double x = 0;
  double y = 0;
  bool operator==(const TextPoint&) const = default;
};
using TextPolyline = std::vector<TextPoint>;

// The text (UTF-8; a line per "\n") laid out at a cap height in the caller's unit with the
// block of lines centred on y = 0, y up, aligned on x = 0: polylines line by line,
// character by character, stroke by stroke. Invalid UTF-8 bytes draw as "?".
std::vector<TextPolyline> stroke_text(std::string_view text, double height, kv_model::Align align);

}  // namespace kv_board
