// The small steps of placing a frame at its slot: shifting a finished frame
// by whole units, the square rings searched for free room around a part, and
// the test for wires that run out, turn once and come straight back.
//
//   PlacedFrame moved = translate_frame(std::move(frame), slot.x - frame.origin.x, 0);
//   auto p = first_free_in_rings(start, outlines, obstacles, std::nullopt, 40);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/framing.hpp"
#include "kv-schematic/model.hpp"
#include "kv-schematic/order.hpp"
#include "kv-schematic/records.hpp"
#include "kv-schematic/route.hpp"

namespace kv_schematic {

// The frame moved by (dx, dy): its origin, rectangle, placements, labels,
// wire corners and junctions; nothing else changes.
PlacedFrame translate_frame(PlacedFrame frame, std::int32_t dx, std::int32_t dy);

// The rings are order.hpp's ring_offsets.
// Overlap by more than 1e-6 on both axes; a NaN box overlaps nothing.
bool outlines_overlap(const GridBox& a, const GridBox& b) noexcept;
// Inside the room, 1e-6 allowed on every side.
bool outline_inside(const GridBox& a, const GridBox& room) noexcept;
// The first position start + d, over the rings of radius 1 to `last_radius`,
// at which no outline (relative to the position) meets an obstacle and, when
// a room is given, every outline lies inside it. The start itself is never
// tried.
std::optional<GridXY> first_free_in_rings(GridXY start, const std::vector<GridBox>& outlines,
                                          const std::vector<GridBox>& obstacles,
                                          const std::optional<GridBox>& room,
                                          std::int32_t last_radius);

using PinPoints = std::map<GridXY, std::pair<std::size_t, PinSide>>;
// Wire `i` runs one way, turns once and runs back, where one of the two
// opposite runs may be just the direction of the pin it starts or ends on.
// A wire between two pins of one part facing the same side, with four
// corners, is exempt; an end lying on another wire is not a pin end.
bool doubles_back(std::size_t i, const std::vector<FrameWire>& wires, const PinPoints& pins);
// The terminals (tags) of the wires that double back, in wire order.
std::vector<WireTag> doubled_back_terminals(const std::vector<FrameWire>& wires,
                                            const std::vector<std::optional<WireTag>>& tags,
                                            const std::vector<ModelPart>& parts,
                                            const Placements& placements);

// The frame's content at its slot, in the sheets' common space: every member
// where the layout put it, or where the design positions it (a follower moves
// with its direct leader); the labels with their parts; room cleared around
// the parts that moved; the members the layout left out added below; the
// rectangle measured around what is drawn, with margins 2, 5 above, 2 and 2,
// never smaller than the framed rectangle. A part that finds no room around
// the moved ones goes below everything placed, so no two symbols share room;
// parts the design positions are never moved. The frame is wired up to eight
// times, each time leaving out the terminals whose wires doubled back.
PlacedFrame place_frame(const SchematicModel& model, std::size_t group, const FramedGroup& framed,
                        GridXY origin, std::size_t sheet, const GridBox& slot);

}  // namespace kv_schematic
