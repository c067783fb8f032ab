// Frame and label geometry: the drawings of net labels and of power and
// ground ports, the boxes of placed symbols and labels, the width of a frame's
// title line, and the pin and path queries the framing and wiring ask.
//
//   LabelDrawing d = net_label_drawing("SDA", PinSide::left, true, true, std::nullopt);
//   GridBox b = symbol_box(model.parts, 3, {false, 1}, TextSide::split);
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-schematic/model.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

// The point depth of a flag label and the gap between a port and its text.
inline constexpr double LABEL_POINT_DEPTH = 0.7 * 1.27;  // millimetres
inline constexpr double PORT_TEXT_GAP = 0.45 / 1.27;     // grid units

// A flag label around the text, drawn facing right and turned to the facing;
// pointed at the anchor with `has_input`, at the far end with `has_output`.
// A width (millimetres) only ever lengthens the label.
LabelDrawing net_label_drawing(std::string_view text, PinSide facing, bool has_input,
                               bool has_output, std::optional<double> width);
// A supply (or ground) port, drawn facing up and turned to the facing.
PowerSymbolDrawing power_symbol_drawing(std::string_view text, bool is_ground, PinSide facing);
// The text of a bare label, running away from the anchor on the facing side.
SymbolText local_label_text(std::string_view text, PinSide facing);

// The box, relative to its anchor, of a flag label (both ends pointed) or of
// a bare text label; any form but flag is measured as text.
GridBox label_box(std::string_view text, LabelForm form, PinSide direction,
                  std::optional<double> group_length);

// The part's symbol at the origin under the orientation, with its texts,
// grown by 0.3 on every side.
GridBox symbol_box(const std::vector<ModelPart>& parts, std::size_t index, Orientation o,
                   TextSide side);
// The boxes a placed label covers, its anchor added: always one box.
std::vector<GridBox> label_boxes(const std::vector<ModelNet>& nets, const PlacedLabel& label,
                                 const std::vector<LabelGroup>& groups);
// Those boxes and the anchor point.
GridBox label_extent(const std::vector<ModelNet>& nets, const PlacedLabel& label,
                     const std::vector<LabelGroup>& groups);

// The width, in grid units, of a frame's title line.
double frame_title_width(const PartGroup& group);

using Placements = std::map<std::size_t, SymbolPlacement>;

// The oriented side of the first pin (by part, then pin order) whose placed
// point is exactly (x, y).
std::optional<PinSide> pin_side_at_point(const Placements& placements,
                                         const std::vector<ModelPart>& parts, std::int32_t x,
                                         std::int32_t y);
// One point per pin of every placed part, by part, then pin: the placed point,
// the part and the oriented side.
struct PlacedPinPoint {
  GridXY at;
  std::size_t part = 0;
  PinSide side = PinSide::right;
  friend bool operator==(const PlacedPinPoint&, const PlacedPinPoint&) = default;
};
std::vector<PlacedPinPoint> placed_pin_points(const std::vector<ModelPart>& parts,
                                              const Placements& placements);
// Every placed pin's point to its part and oriented side; where two pins meet
// the later one holds the point.
std::map<GridXY, std::pair<std::size_t, PinSide>> pin_points_map(
    const std::vector<ModelPart>& parts, const Placements& placements);

// The path makes a U-turn: two opposite runs around a real one, at least one
// of them real (the start direction and the end side count as unreal runs).
bool path_doubles_back(const std::vector<GridXY>& points, std::optional<PinSide> start,
                       std::optional<PinSide> end_side);

// The labels moved by the positions of the parts they hang on (none for a
// part without a position), the frame's offset and the extra offset.
std::vector<PlacedLabel> labels_to_sheet(const std::vector<PlacedLabel>& labels,
                                         const std::map<std::size_t, GridXY>& positions,
                                         GridXY frame_offset, GridXY extra);

}  // namespace kv_schematic
