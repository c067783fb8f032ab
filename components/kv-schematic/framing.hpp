// Framing one laid-out group: where its content sits inside the titled frame,
// how the design's positions move its parts, how much of it the design pins to
// the sheet, and where a net the design wants drawn as a wire leaves it.
//
//   FramedGroup f = frame_group(model, g, place_clusters(model, g, false));
//   if (f.positioned) ... // the frame's origin stands at f.position
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kv-schematic/cluster.hpp"
#include "kv-schematic/model.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

// Where a net leaves the frame: its point in frame coordinates and the side of
// the frame it leaves on.
struct FrameTerminal {
  std::size_t net = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  PinSide side = PinSide::right;
  friend bool operator==(const FrameTerminal&, const FrameTerminal&) = default;
};

// How much of a group the design pins: some of its placed parts, every one,
// or nothing that gives a box (a block, a group placed through its anchor,
// or one whose parts the design leaves free).
namespace PlacementKind {
inline constexpr std::uint8_t some_pinned = 0;
inline constexpr std::uint8_t all_pinned = 1;
inline constexpr std::uint8_t no_box = 2;
}  // namespace PlacementKind

struct FramedGroup {
  GroupLayout placement;
  std::vector<FrameTerminal> terminals;
  GridBox reference_rect;  // stacked sheet coordinates; kinds 0 and 1 only
  GridXY pinned_anchor;    // the origin the first pinned part asks for; kinds 0 and 1 only
  std::uint8_t placement_kind = PlacementKind::no_box;
  GridXY content_offset;   // layout coordinates + offset = frame coordinates
  GridBox rect;            // the frame, in frame coordinates
  bool positioned = false;
  GridXY position;         // the frame origin in stacked sheet coordinates
  friend bool operator==(const FramedGroup&, const FramedGroup&) = default;
};

// A shared label of a net the design asks to draw as a wire, of kind signal,
// that has no other shared label in the group (`shared_count`: per net).
bool is_frame_terminal(const std::vector<ModelNet>& nets, const PlacedLabel& label,
                       const std::vector<std::size_t>& shared_count);
// The terminals of the labels, in label order, moved by the offset (labels
// stand in layout coordinates).
std::vector<FrameTerminal> frame_terminals(const std::vector<ModelNet>& nets,
                                           const GroupLayout& layout, GridXY offset);

FramedGroup frame_group(const SchematicModel& model, std::size_t group, GroupLayout layout);

}  // namespace kv_schematic
