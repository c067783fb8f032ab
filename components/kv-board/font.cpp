#include "kv-board/font.hpp"

#include <cstddef>

#include "kv-model/text.hpp"

namespace kv_board {

namespace {

constexpr int HERSHEY_ORIGIN = 'R';
constexpr std::size_t QUESTION_MARK = '?' - 32;

std::int8_t hershey_value(char c) {
  return static_cast<std::int8_t>(static_cast<unsigned char>(c) - HERSHEY_ORIGIN);
}

const std::vector<StrokeGlyph>& main_glyphs() {
  // A function-local static: one thread parses, the others wait, then all only read.
  static const std::vector<StrokeGlyph> glyphs = parse_glyph_table(roman_simplex_text());
  return glyphs;
}

const std::vector<StrokeGlyph>& extra_glyphs() {
  static const std::vector<StrokeGlyph> glyphs = parse_glyph_table(extra_glyph_text());
  return glyphs;
}

}  // namespace

StrokeGlyph parse_hershey_glyph(std::string_view line) {
  StrokeGlyph glyph;
  if (line.size() < 8) return glyph;
  const std::string_view pairs = line.substr(8);
  std::vector<std::vector<GlyphPoint>> strokes(1);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const char a = pairs[i];
    const char b = pairs[i + 1];
    if (i == 0) {
      glyph.left = hershey_value(a);
      glyph.right = hershey_value(b);
    } else if (a == ' ' && b == 'R') {
      strokes.emplace_back();
    } else {
      strokes.back().push_back({hershey_value(a), hershey_value(b)});
    }
  }
  for (auto& stroke : strokes) {
    if (!stroke.empty()) glyph.strokes.push_back(std::move(stroke));
  }
  return glyph;
}

std::vector<StrokeGlyph> parse_glyph_table(std::string_view text) {
  std::vector<StrokeGlyph> table;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 8) table.push_back(parse_hershey_glyph(line));
  }
  return table;
}

const StrokeGlyph& stroke_glyph(char32_t c) {
  const auto& glyphs = main_glyphs();
  switch (c) {
    case U'\u03A9':
    case U'\u2126':
      return extra_glyphs()[0];
    case U'\u00B5':
    case U'\u03BC':
      return extra_glyphs()[1];
    case U'\u00B1':
      return extra_glyphs()[2];
    default:
      break;
  }
  if (c >= 32 && c <= 126) return glyphs[c - 32];
  return glyphs[QUESTION_MARK];
}

std::vector<TextPolyline> stroke_text(std::string_view text, double height, kv_model::Align align) {
  std::vector<std::u32string> lines(1);
  for (std::size_t at = 0; at < text.size();) {
    const auto ch = kv_model::decode_utf8(text, at);
    at += ch.size;
    if (ch.code == U'\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(ch.code);
    }
  }
  const double unit = height / 21.0;
  const double pitch = 1.6 * height;
  const double n = static_cast<double>(lines.size());
  std::vector<TextPolyline> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double baseline = ((n - 1) * pitch - height) / 2 - static_cast<double>(i) * pitch;
    int advance = 0;
    for (const char32_t c : lines[i]) advance += stroke_glyph(c).advance();
    const double width = advance * unit;
    double pen = align == kv_model::Align::left     ? 0.0
                 : align == kv_model::Align::center ? -width / 2
                                                    : -width;
    for (const char32_t c : lines[i]) {
      const StrokeGlyph& glyph = stroke_glyph(c);
      for (const auto& stroke : glyph.strokes) {
        TextPolyline& polyline = out.emplace_back();
        polyline.reserve(stroke.size());
        for (const GlyphPoint p : stroke) {
          polyline.push_back({(p.x - glyph.left) * unit + pen, (9 - p.y) * unit + baseline});
        }
      }
      pen += glyph.advance() * unit;
    }
  }
  return out;
}

}  // namespace kv_board
