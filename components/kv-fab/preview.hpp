// The package's preview, drawn from the files as they were zipped: the board
// from above and from below, then one picture of each archived drawing file.
//
//   auto pictures = package_preview(package, 1024, 768);
//   (*pictures)[1].title == "Bottom, seen from below";   // mirrored
//   (*pictures)[2].title == "Top copper (Demo.GTL)";
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kv-fab/job.hpp"
#include "kv-geom/polygon.hpp"
#include "kv-gerber/fabset.hpp"
#include "kv-gerber/preview.hpp"

namespace kv_fab {

// One picture of the preview: the board point at its top-left corner, its
// scale and whether it is seen from below come from the renderer.
struct PackagePicture {
  std::string name;
  std::string title;
  std::vector<std::uint8_t> png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double pixels_per_mm = 0;
  std::array<kv_geom::Coord, 2> top_left{0, 0};
  bool mirrored = false;
};

// The straight V-cut lines of every board-outline image, taken out of it
// (every V-cut object is taken out, straight or not).
std::vector<kv_geom::Segment> split_vcut_lines(kv_gerber::FabSet& files);

// Each line as dashes 2 mm long with 1.5 mm gaps (the last cut at the line's
// end), stroked 0.25 mm wide with round ends, all united.
kv_geom::GeomResult<kv_geom::PolygonSet> dashed_line_shapes(std::span<const kv_geom::Segment> lines);

// The renderer's style for the order's mask, silkscreen and finish names:
// unknown masks as index 0, unknown finishes as 1, silkscreen yellow 2,
// black 1, anything else 0 (names compared exactly).
kv_gerber::PreviewStyle preview_style_of(const kv_fabs::Options& options);

// Fails with "The preview can't be drawn: {why}" or "The board has nothing
// to draw." (kind Preview).
std::expected<std::vector<PackagePicture>, FabError> package_preview(const FabPackage& package,
                                                                     std::uint32_t width, std::uint32_t height);

}  // namespace kv_fab
