// Any bytes as an SVG drawing file: import_svg_artwork never crashes and ends in bounded
// time, a result keeps its promises (rings of 3+ finite points, never closed by a repeated
// first point), a failure is one of the import's sentences, and two runs agree.
// Small limits keep each run short while reaching every limit's path.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "kv-board/svg.hpp"

namespace {

bool known_failure(std::string_view m) {
  constexpr std::string_view exact[] = {
      "Compressed SVG files (.svgz) aren't supported; save the drawing as plain SVG.",
      "This SVG isn't readable text (UTF-8).",
      "This SVG has too many elements to import.",
      "This SVG has no valid size; give it a width and height or a viewBox.",
      "This SVG only has text; convert it to paths (outlines) in your drawing app first.",
      "This SVG has no filled shapes or strokes to import.",
      "This SVG has coordinates that aren't valid numbers.",
      "This SVG has more than 5000 XML nodes; simplify the drawing first.",
      "This SVG has too much detail to import (more than 4000 outline points); simplify it in "
      "your drawing app first.",
  };
  for (auto e : exact)
    if (m == e) return true;
  constexpr std::string_view prefixes[] = {
      "This isn't a readable SVG file: ", "This SVG's shapes couldn't be combined: ",
      "This SVG is larger than "};
  for (auto p : prefixes)
    if (m.starts_with(p) && m.ends_with(".")) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Smaller budgets than a real import: the sanitizer build runs the overlay of
  // stroke pieces some hundred times slower, and every input must stay well
  // inside the fuzzer's per-input time limit.
  kv_board::SvgImportOptions options;
  options.max_bytes = 50'000;
  options.max_points = 4'000;
  options.max_xml_nodes = 5'000;
  const std::span<const std::uint8_t> bytes(data, size);
  const auto a = kv_board::import_svg_artwork(bytes, options);
  const auto b = kv_board::import_svg_artwork(bytes, options);
  if (a.has_value() != b.has_value()) std::abort();
  if (!a) {
    if (!known_failure(a.error()) || a.error() != b.error()) std::abort();
    return 0;
  }
  if (a->rings != b->rings || a->notes != b->notes) std::abort();
  for (const auto& ring : a->rings) {
    if (ring.size() < 3 || ring.front() == ring.back()) std::abort();
    for (const auto& [x, y] : ring)
      if (!std::isfinite(x) || !std::isfinite(y)) std::abort();
  }
  return 0;
}
