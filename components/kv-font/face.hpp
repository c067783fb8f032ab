// A TrueType face read in place from its file's bytes: the tables that text
// measurement and font embedding ask about, and nothing that draws.
//
//   auto face = kv_font::parse_face(kv_font::regular_face_bytes());
//   std::optional<std::uint16_t> g = kv_font::glyph_index(*face, U'A');
//   double w = kv_font::advance(*face, *g).value_or(0);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv_font {

// The two faces of the documents' typeface, compiled into the program.
std::span<const std::uint8_t> regular_face_bytes();
std::span<const std::uint8_t> bold_face_bytes();

// One table of the file: where its bytes are.
struct TableSpan {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// One Unicode character map of the file, in the order of the cmap table.
struct CharMap {
  std::uint16_t platform = 0;
  std::uint16_t encoding = 0;
  std::uint16_t format = 0;  // 4 or 12; other formats are not kept
  std::span<const std::uint8_t> bytes;
};

struct NameRecord {
  std::uint16_t platform = 0;
  std::uint16_t encoding = 0;
  std::uint16_t language = 0;
  std::uint16_t name_id = 0;
  std::optional<std::string> text;  // UTF-8; absent when it does not decode
};

struct Face {
  std::span<const std::uint8_t> data;  // the whole file; the Face views into it

  std::uint16_t units_per_em = 0;
  std::int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // head bounding box
  std::int16_t index_to_loc_format = 0;
  std::uint16_t num_glyphs = 0;
  std::uint16_t num_h_metrics = 0;
  std::int16_t hhea_ascender = 0, hhea_descender = 0;

  bool has_os2 = false;
  std::uint16_t os2_version = 0;
  std::uint16_t os2_length = 0;
  std::uint16_t weight_class = 0;
  std::uint16_t fs_selection = 0;
  std::int16_t typo_ascender = 0, typo_descender = 0;
  std::uint16_t win_ascent = 0, win_descent = 0;
  std::optional<std::int16_t> cap_height;  // OS/2 version 2 and later

  std::optional<double> italic_angle;  // degrees, from post; absent without post

  std::vector<CharMap> char_maps;
  TableSpan head, hhea, maxp, hmtx, loca, glyf, post, name, cvt, fpgm, prep, os2;
};

// Reads face `index` of a font file. Only plain TrueType files (one face, glyf
// outlines) are read; the error names what is wrong.
std::expected<Face, std::string> parse_face(std::span<const std::uint8_t> data, unsigned index = 0);

// The glyph of a code point in the first Unicode map that maps it: platform 0,
// platform 3 encoding 1, or platform 3 encoding 10 with a format 12 map.
std::optional<std::uint16_t> glyph_index(const Face& face, char32_t code_point);

// Horizontal advance in font units. A glyph at or past the metrics count takes
// the last advance; a glyph past the font has none.
std::optional<std::uint16_t> advance(const Face& face, std::uint16_t glyph);

// Typographic values when the OS/2 table asks for them (USE_TYPO_METRICS), else
// the horizontal header's, a 0 there falling back to OS/2 typographic and then
// Windows values.
std::int16_t ascender(const Face& face);
std::int16_t descender(const Face& face);

std::vector<NameRecord> name_records(const Face& face);

// The glyf bytes of one glyph (empty for a glyph without outline or out of range).
std::span<const std::uint8_t> glyph_bytes(const Face& face, std::uint16_t glyph);

// The glyphs a composite glyph refers to, in reference order, with the byte
// offset of each reference's glyph index inside `glyph_bytes`. Empty for a
// simple glyph; absent when the composite record is malformed.
struct ComponentRef {
  std::uint16_t glyph = 0;
  std::size_t index_offset = 0;
};
std::optional<std::vector<ComponentRef>> composite_components(std::span<const std::uint8_t> glyph);

// An outline in font units with composites resolved, contour by contour.
struct OutlinePoint {
  std::int32_t x = 0, y = 0;
  bool on_curve = false;
};
struct Outline {
  std::vector<OutlinePoint> points;
  std::vector<std::uint16_t> contour_ends;  // index of each contour's last point
};
std::optional<Outline> glyph_outline(const Face& face, std::uint16_t glyph);

}  // namespace kv_font
