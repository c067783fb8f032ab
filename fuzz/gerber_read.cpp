// The Gerber reader on any bytes, then the geometry of what it reads: nothing may crash
// or run away; an image that reads names only apertures and attribute sets it holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv-gerber/gerber_image.hpp"
#include "kv-gerber/gerber_reader.hpp"

namespace {

using namespace kv_gerber;

// Lower bounds than the reader's own keep each input to a fraction of a second; the
// checks themselves are the same.
constexpr GerberReadLimits LIMITS{.statements = 50'000, .objects = 3'000};
// A coarse flattening keeps circles to a few hundred points, whatever their size.
constexpr kv_geom::ArcTolerance TOL{.max_error = 20'000, .outside = false};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto image = read_gerber(text, LIMITS);
  if (!image) {
    if (image.error().kind() != GerberError::Kind::Syntax || image.error().line() == 0)
      __builtin_trap();
    return 0;
  }
  for (const ImageObject& o : image->objects) {
    if (o.attribute_set >= image->attribute_sets.size()) __builtin_trap();
    if (o.kind != ObjectKind::Region && !image->apertures.contains(o.d_code)) __builtin_trap();
    if (o.kind == ObjectKind::Region && o.contours.empty()) __builtin_trap();
    for (const RegionContour& c : o.contours)
      if (c.segments.empty() || c.segments.back().end != c.start) __builtin_trap();
  }
  for (const auto& [n, a] : image->apertures) {
    if (n < 10) __builtin_trap();
    if (a.kind == ApertureDefinition::Kind::Macro && !image->macros.contains(a.macro))
      __builtin_trap();
  }
  (void)image_geometry(*image, TOL);
  (void)board_profile(*image, TOL);
  return 0;
}
