// Geometry shared by the footprint conversion, the board import and the
// footprint writer: placing a footprint's drawings and points, pads made from
// copper strokes, pad bounds, the mean and turned pad positions that match a
// board's footprint against a generated one, corner flips, and the zone a
// library keep-out is written as.
//
// KiCad footprint frame: +Y down, relative to the anchor; the library's:
// +Y up. A placement turns by KiCad's angle in its +Y-down frame.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/items/items.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_kicad {

// A footprint's `at`: absent, a position, or a position with an angle.
using KicadPlacement = std::optional<Sexpr::At>;

// (x cos a + y sin a, -x sin a + y cos a) plus the position; not rounded.
KicadPoint place_point(KicadPoint p, const KicadPlacement& placement);

// One footprint graphic moved onto the board (a text gives nothing). A
// rectangle that the angle turns off the axes becomes a four-point polygon.
std::optional<KicadGraphic> place_footprint_drawing(const KicadPlacement& placement,
                                                    const KicadFootprintItem& item);

// The points of a cubic curve at t = i / 16 for i in [first, last].
std::vector<KicadPoint> bezier_points(const std::array<KicadPoint, 4>& control, int first,
                                      int last);

// Step i of n (at least 1) along an arc: the start and end points themselves
// at 0 and n, else centre + radius (cos, sin) of start_angle + i sweep / n.
KicadPoint arc_point(std::uint64_t i, std::uint64_t n, KicadPoint start, KicadPoint end,
                     KicadPoint centre, double radius, double start_angle, double sweep);

// One library line per pair of neighbouring points, y negated, on the 0.001 mm
// grid.
std::vector<kv_library::GraphicLine> footprint_lines_from_polyline(
    std::span<const KicadPoint> points, double width, kv_library::Layer layer);

// One pad of `type` per edge of a copper stroke, copied from `pad` with its
// shape, place, size and turn replaced and no hole, ratios, chamfer, delta or
// polygon. `angle` (degrees) and `offset` place the points.
std::vector<kv_library::Pad> edge_pads(std::span<const KicadPoint> points, bool closed,
                                       double width, double angle, kv_library::Point offset,
                                       const kv_library::Pad& pad, kv_library::PadType type);

struct PadBounds {
  std::vector<kv_library::Point> outline;
  kv_library::Bounds box;
};
// Each pad's outline and a box 0.001 mm wider than its turned size.
std::vector<PadBounds> pad_bounds(std::span<const kv_library::Pad> pads);

using PadPositionSums =
    std::map<std::string, std::pair<kv_library::Point, std::uint64_t>, std::less<>>;
std::map<std::string, kv_library::Point, std::less<>> mean_pad_positions(
    const PadPositionSums& sums);
// Per number, in number order: the template point and the mean position turned
// counter-clockwise by `degrees`.
std::vector<std::pair<kv_library::Point, kv_library::Point>> rotated_pad_pairs(
    const std::map<std::string, kv_library::Point, std::less<>>& templates,
    const std::map<std::string, kv_library::Point, std::less<>>& means, double degrees);

// Boxes pass over coordinates that are not numbers.
std::optional<kv_library::Bounds> placed_points_bounds(std::span<const KicadPoint> points,
                                                       const KicadPlacement& placement,
                                                       std::optional<kv_library::Bounds> box);
// Grown by every footprint's placed pad centres and its position.
std::optional<kv_library::Bounds> footprints_bounds(std::span<const KicadFootprint> footprints,
                                                    std::optional<kv_library::Bounds> box);

// top_left <-> bottom_left and top_right <-> bottom_right; other words kept.
std::vector<std::string> flip_chamfer_corners(std::span<const std::string> corners);

std::vector<std::string> kicad_layer_names(std::span<const kv_library::Layer> layers);

// The KiCad rule area a library keep-out is written as.
KicadZone keepout_zone(const kv_library::Keepout& keepout);

}  // namespace kv_kicad
