#pragma once

// ASCII DXF to SVG for the drawing import: the group-code stream read into entities,
// lines, arcs, circles, bulged polylines, ellipses, splines and block inserts drawn as
// point lists, scaled to millimetres by the header's units, open pieces joined end to
// end into closed loops, and every loop written as one even-odd filled path. What is
// left out is counted and named in the notes; what makes the file unusable is one
// sentence. The input is outside data: every count is capped (10 MB, 100,000 entities,
// 150,000 points, 8 levels of blocks).
//
//   auto drawing = dxf::dxf_to_svg(bytes);   // {svg, notes} or a sentence

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::boardedit::dxf {

inline constexpr std::size_t DXF_MAX_BYTES = 10'000'000;
inline constexpr std::size_t DXF_MAX_ENTITIES = 100'000;
inline constexpr std::size_t DXF_MAX_POINTS = 150'000;

struct DxfDrawing {
  std::string svg;
  std::vector<std::string> notes;
};

std::expected<DxfDrawing, std::string> dxf_to_svg(std::string_view bytes);

// The stream alone, read into its entities without drawing or joining anything (for
// measuring the reader on its own); the pair count, or the reading's sentence.
std::expected<std::size_t, std::string> dxf_parse_only(std::string_view bytes);

}  // namespace korvane::boardedit::dxf
