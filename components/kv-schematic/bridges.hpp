// Wires between frames: a net the design asks to draw as a wire runs from
// frame to frame on one sheet where a clean staircase wire can, replacing its
// labels; otherwise it keeps its labels and a note says why.
//
//   WireRoutes r = route_schematic_wires(model, placed_frames, packing);
//
// Also the mirror choice made before packing: the groups that would face the
// frames they share nets with better when laid out mirrored.
//
//   std::vector<std::size_t> again = choose_mirrored_groups(model, framed);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kv-schematic/model.hpp"
#include "kv-schematic/records.hpp"
#include "kv-schematic/route.hpp"
#include "kv-schematic/sheets.hpp"

namespace kv_schematic {

struct RoutedWire {
  std::vector<GridXY> points;  // corners, first to last
  std::size_t sheet = 0;
  std::size_t net = 0;
  friend bool operator==(const RoutedWire&, const RoutedWire&) = default;
};

struct RoutedJunction {
  std::size_t sheet = 0;
  std::size_t net = 0;
  GridXY point;
  friend bool operator==(const RoutedJunction&, const RoutedJunction&) = default;
};

struct WireRoutes {
  std::vector<RoutedWire> wires;
  std::vector<RoutedJunction> junctions;
  std::vector<SchematicNote> notes;
  friend bool operator==(const WireRoutes&, const WireRoutes&) = default;
};

// (frame, label) of each shared or local label of the net, frames ascending,
// labels in list order.
std::vector<std::pair<std::size_t, std::size_t>> label_pairs(const std::vector<PlacedFrame>& frames,
                                                             std::size_t net);
// The label indexes of one frame among the pairs.
std::vector<std::size_t> labels_in_frame(
    const std::vector<std::pair<std::size_t, std::size_t>>& pairs, std::size_t frame);
// The net's name, then the group id of each frame of the set.
std::vector<std::string> note_places(const SchematicModel& model,
                                     const std::vector<PlacedFrame>& frames, std::size_t net,
                                     const std::vector<std::size_t>& frame_set);

// A path from the target to the first source, in the given order, that a
// search moving only toward that source finds and that runs without a U-turn
// and with at most four changes of direction from stub to stub.
std::optional<GridPath> route_to_first_target(const std::vector<std::size_t>& sources,
                                              const std::vector<Terminal>& terminals,
                                              WireGrid& grid, std::int32_t net, GridXY target,
                                              PinSide target_facing);

// Changes the frames only by removing the labels that wires replace.
WireRoutes route_schematic_wires(const SchematicModel& model, std::vector<PlacedFrame>& frames,
                                 const SheetPacking& packing);

// ---- the mirror choice ----

// A group that may be laid out mirrored: a generated group with at most one
// central part, none of whose parts the design positions or styles, and that
// leaves by at least one exit.
bool mirror_candidate(const SchematicModel& model, const std::vector<FramedGroup>& framed,
                      std::size_t group);
// The candidates among the groups [first, end), ascending.
std::vector<std::size_t> bridge_candidates(const SchematicModel& model,
                                           const std::vector<FramedGroup>& framed,
                                           std::size_t first, std::size_t end);
// The chosen set as a list, ascending.
std::vector<std::size_t> chosen_groups(const std::set<std::size_t>& chosen);
// The candidates weighed by rank and first part descending: one scores +1 for
// every other group's left or right exit of a shared net on its own side, -1
// on the facing side (the sides of groups already chosen swapped), and is
// chosen above 0. Ascending.
std::vector<std::size_t> choose_mirrored_groups(const SchematicModel& model,
                                                const std::vector<FramedGroup>& framed);

}  // namespace kv_schematic
