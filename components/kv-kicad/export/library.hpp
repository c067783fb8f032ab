// Library footprints as KiCad footprints: pads (holes, custom outlines with
// their anchor, chamfers), graphics, keep-outs, the 3D model, the Reference
// and Value properties, attributes with the mask-bridge permission, net-tie
// pad groups, shared pad margins and an added courtyard.
//
// The library measures in millimetres with +Y up; KiCad with +Y down: every
// y is negated on the way, angles and sizes are kept.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/helpers.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace kv_kicad {

KicadPad convert_pad_to_kicad(const kv_library::Pad& pad);

// The footprint with the two notes the KiCad import leaves on a part applied:
// no invented courtyard, and the permission to bridge the mask.
KicadFootprint export_kicad_footprint(const kv_library::Footprint& footprint,
                                      std::span<const std::string> provenance_notes);
KicadFootprint convert_footprint_to_kicad(const kv_library::Footprint& footprint,
                                          bool courtyard_allowed);

// A property placed by a library text, or hidden at the origin without one.
KicadProperty footprint_property(std::string name, std::string value,
                                 const kv_library::GraphicText* text,
                                 std::string_view default_layer);

// A KiCad rule area on the given layers forbidding what `rules` says, with the
// fixed settings every keep-out is written with and no outline yet.
KicadZone keepout_rule_area(std::vector<std::string> layers, KicadZoneKeepout rules);

// A library keep-out as a KiCad rule area of the footprint.
KicadZone convert_keepout_to_kicad(const kv_library::Keepout& keepout);

// A model by its path, or by its KiCad reference "Lib:Name" in KiCad's model
// folder; none without either.
std::optional<KicadModel> convert_model_to_kicad(const kv_library::Model3d& model);

// Whether the text's safe form isn't the footprint's KiCad name.
bool differs_from_kicad_name(std::string_view text, std::string_view name);

// Whether one mask opening without copper spans pads of two or more numbers.
bool pads_share_mask_opening(const kv_library::Footprint& footprint);
// The groups of pad numbers joined by copper inside the footprint, each as
// its numbers in byte order joined by ", ".
std::vector<std::string> find_net_tie_groups(const kv_library::Footprint& footprint);

// Where the line at height y crosses the closed outline's edges, edge by edge
// (an edge counts when exactly one end lies strictly above the line).
std::vector<double> scanline_crossings(std::span<const kv_library::Point> ring, double y);

// Pad numbers in byte order.
using PadGroup = std::set<std::string, std::less<>>;
// Takes every group sharing a number with `group` out of `groups` and adds its
// numbers to `group`; the caller appends the grown group.
void merge_pad_group(std::vector<PadGroup>& groups, PadGroup& group);

// The even-odd test of a point against a closed ring of at least three points.
bool point_in_polygon(std::span<const kv_library::Point> points, double x, double y);

struct Stroke2d {
  std::vector<std::pair<kv_library::Point, kv_library::Point>> segments;
  double half_width = 0;
  bool closed = false;
  bool filled = false;
  std::vector<kv_library::Point> points;
};
// Whether a copper stroke touches the pad's box grown by its half width plus
// 0.001 mm, or, closed and filled, holds the pad's centre.
bool pad_touches_stroke(const Stroke2d& stroke, const kv_library::Pad& pad);

// Whether a solder-mask opening meets the pad: one of its segments crosses the
// pad's box (half its size plus `margin` plus 0.001 mm each side, turned, as an
// upright box around the pad), or, for a closed area, its outline holds the
// pad's centre (even-odd rule).
bool pad_touches_opening(std::span<const std::pair<kv_library::Point, kv_library::Point>> segments,
                         std::span<const kv_library::Point> outline, bool closed_area,
                         const kv_library::Pad& pad, double margin);

// ---- labels of the generated schematic -------------------------------------

struct SheetPin {
  KicadPoint point;
  std::optional<std::string> net;
  std::uint64_t sheet = 0;
  std::uint8_t direction = 0;
};

struct LabelPlace {
  std::string net;
  KicadPoint point;
  std::uint64_t sheet = 0;
  std::uint8_t direction = 0;  // 1 along a horizontal wire, 2 along a vertical one
  friend bool operator==(const LabelPlace&, const LabelPlace&) = default;
};

// Where a global label of the net stands: on the net's longest horizontal (then
// vertical) wire piece, centred for the label's length and snapped to the
// 1.27 mm grid, never on another net's wire or pin; else at the net's first pin.
std::optional<LabelPlace> find_label_anchor(std::span<const SheetWire> wires,
                                            std::span<const SheetPin> pins, std::string_view net);

}  // namespace kv_kicad
