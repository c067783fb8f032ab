// A DXF file is whatever the user chose. Any bytes: never a crash, the limits hold, and an
// accepted drawing is SVG the board's own reader takes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "boardedit/dxf/dxf.hpp"
#include "kv-board/svg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dxf = korvane::boardedit::dxf;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto drawing = dxf::dxf_to_svg(bytes);
  if (!drawing) {
    if (drawing.error().empty()) __builtin_trap();
    return 0;
  }
  if (size > dxf::DXF_MAX_BYTES) __builtin_trap();
  std::size_t points = 0;
  for (char c : drawing->svg) points += c == 'M' || c == 'L';
  if (points > dxf::DXF_MAX_POINTS) __builtin_trap();
  if (!drawing->svg.starts_with("<svg ") || !drawing->svg.ends_with("</svg>\n")) __builtin_trap();
  kv_board::SvgImportOptions options;
  options.max_points = 10 * dxf::DXF_MAX_POINTS;
  auto read = kv_board::import_svg_artwork(drawing->svg, options);
  // The reader may find the outline too small or degenerate to fill, but never unreadable
  // XML: only its geometry sentences are allowed.
  if (!read && read.error().find("XML") != std::string::npos) __builtin_trap();
  return 0;
}
