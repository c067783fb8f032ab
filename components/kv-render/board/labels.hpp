// What a board picture writes over the drawn board: numbered finding badges,
// the +X / +Y axis badge, net names inside large pads and designator tags.
// They share one list of taken pixel boxes, so a later label never covers an
// earlier one, and one clip box (the plot box less 2 px), so none runs into
// the frame. Labels without room are left out and counted.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kv-render/canvas.hpp"
#include "kv-render/frame.hpp"
#include "kv-render/palette.hpp"
#include "kv-render/tool/args.hpp"

namespace kv_board {
struct BuiltBoard;
struct DrcFinding;
}  // namespace kv_board

namespace kv_render {

// Taken boxes; touching is not colliding.
struct OccupiedBoxes {
  std::vector<PixelRect> boxes;
  bool collides(const PixelRect& r) const;
  void reserve(const PixelRect& r) { boxes.push_back(r); }
};

struct FindingMarker {
  bool has_position = false;
  double x = 0, y = 0;  // mm
  std::size_t finding = 0;
  bool placed = false;
  float cx = 0, cy = 0;
  bool off_spot = false;
};

struct LabelSummary {
  std::uint64_t placed = 0, left_out = 0, far_side = 0, already_named = 0;
  friend bool operator==(const LabelSummary&, const LabelSummary&) = default;
};

// A drawn text layer: kv-board's layer kind (1 silkscreen, 4 fab) and side.
struct TextLayer {
  std::uint8_t kind = 1, side = 0;
};

PixelRect clip_box(PixelRect plot);

std::vector<FindingMarker> place_marker_badges(const ViewTransform& view,
                                               std::span<const kv_board::DrcFinding> findings,
                                               std::span<const std::size_t> chosen, PixelRect plot, float u,
                                               OccupiedBoxes& taken);
PixelRect draw_axis_badge(Canvas& canvas, const PictureLayout& layout, bool bottom_view);
std::uint64_t label_pad_nets(Canvas& canvas, const ViewTransform& view, const kv_board::BuiltBoard& board,
                             CopperLayer layer, std::span<const std::size_t> highlighted, PixelRect plot,
                             OccupiedBoxes& taken);
LabelSummary place_designator_tags(Canvas& canvas, const ViewTransform& view, const kv_board::BuiltBoard& board,
                                   const BoardPalette& palette, PixelRect plot, float u, RenderSide side,
                                   std::span<const TextLayer> drawn, bool far_side,
                                   std::span<const std::size_t> outlined, OccupiedBoxes& taken);
void draw_marker_badges(Canvas& canvas, const ViewTransform& view, std::span<const kv_board::DrcFinding> findings,
                        std::span<const FindingMarker> markers, float u);

// The badge radius max(round(0.8 u), 7).
float badge_radius(float u);

}  // namespace kv_render
