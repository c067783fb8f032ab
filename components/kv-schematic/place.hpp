// The groundwork of laying out a frame's parts: the box rules every placer
// shares, the first-free searches and box folds of the framing and packing,
// the small measurements over placed parts and texts, and the keep-out index
// that answers whether a trial box is free or how many wires it crosses.
//
//   KeepoutIndex index;
//   add_keepout(index, body, 0, 0, AxisTag::solid);
//   KeepoutAnswer a = query_keepouts(index, trial, AxisTag::horizontal, {}, true);
//   if (!a.blocker) cost += 6.0 * a.crossings;
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/model.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

// ---- boxes ----

// Boxes overlap when each one's min lies more than 1e-6 below the other's
// max on both axes: touching boxes do not, and a NaN coordinate never does.
bool boxes_overlap(const GridBox& a, const GridBox& b) noexcept;
GridBox grow_box(GridBox b, double g) noexcept;
GridBox moved_box(GridBox b, double dx, double dy) noexcept;

// ---- searches ----

// A found path is taken when it runs in unit steps, never turns straight back
// (nor through a single bend) and has at most four bends counting the start
// direction and the way it enters the end pin.
bool path_acceptable(const std::vector<GridXY>& points, PinSide start, PinSide end_side);
// Every grid point along a corner path.
std::vector<GridXY> unit_steps(const std::vector<GridXY>& corners);

// The first base + candidate at which no box of the group meets an obstacle;
// with no boxes or no obstacles the first candidate is taken unchecked.
std::optional<GridXY> first_free_offset(GridXY base, const std::vector<GridXY>& candidates,
                                        const std::vector<GridBox>& boxes,
                                        const std::vector<GridBox>& obstacles);
// As above, and every box of `inside`, moved, must stay within the limit.
std::optional<GridXY> first_free_offset_within(GridXY base, const std::vector<GridXY>& candidates,
                                               const std::vector<GridBox>& boxes,
                                               const std::vector<GridBox>& obstacles,
                                               const GridBox& limit,
                                               const std::vector<GridBox>& inside);
// Whether some box, shrunk by 0.12, is refused by the room test or meets an
// obstacle.
bool some_box_refused(const std::vector<GridBox>& boxes,
                      const std::function<bool(const GridBox&)>& room_ok,
                      const std::vector<GridBox>& obstacles);

// A walk over two box lists (the first, then the second) that resumes after
// the box it returned last.
struct CollisionWalk {
  std::size_t next = 0;
};
std::optional<GridBox> next_colliding_box(const std::vector<GridBox>& first,
                                          const std::vector<GridBox>& second,
                                          const GridBox& candidate, const GridBox& second_box,
                                          double clearance, CollisionWalk& walk);

// ---- box folds (a NaN candidate never replaces the value held) ----

using BoxLists = std::initializer_list<const std::vector<GridBox>*>;  // null: absent

std::optional<GridBox> boxes_union(BoxLists lists);
// Along x, or along y when asked: the smallest min and the largest max.
std::pair<double, double> boxes_span(BoxLists lists, bool along_y, std::pair<double, double> start);
// The farthest coordinate toward the side: max x, max y, -min x or -min y.
double boxes_reach(BoxLists lists, PinSide side, double start);
// As boxes_span over the boxes smaller than 50 both ways, along the side's axis.
std::pair<double, double> small_boxes_span(BoxLists lists, PinSide side,
                                           std::pair<double, double> start);

// The union of every placed symbol's box, or none without placements.
std::optional<GridBox> placements_box(const std::vector<ModelPart>& parts,
                                      const Placements& placements);

// The parts asked to stand somewhere, with the placements they were given.
struct AskedPlacements {
  const std::map<std::size_t, GridXY>* positions = nullptr;
  const Placements* placements = nullptr;
};
// The box widened by the asked placements (when given) and by every label
// that hangs on a placed part's pin. A label on an unplaced part is a fault.
GridBox group_extent(GridBox box, const std::vector<ModelPart>& parts,
                     std::optional<AskedPlacements> asked, const std::vector<ModelNet>& nets,
                     const std::vector<PlacedLabel>& labels, const std::vector<LabelGroup>& groups,
                     const Placements& placements);

// Every point turned (x, y) -> (y, -x) per quarter turn, then mirrored.
std::vector<std::vector<GridPoint>> orient_point_lists(
    const std::vector<std::vector<GridPoint>>& lists, bool mirrored, std::uint8_t turns);
// Corner points to whole offsets from a base taken toward zero; values are
// saturated to 32 bits (NaN to 0) before and after the subtraction.
std::vector<GridXY> cells_from_points(const std::vector<GridPoint>& points, GridPoint base);

// ---- shared measurements ----

// v to three decimals, half away from zero, never -0.
double round3(double v) noexcept;

struct NearestCandidate {
  std::uint32_t distance = 0;
  std::size_t point = 0;     // the candidate's point index
  std::size_t position = 0;  // its position in the candidate list
  friend bool operator==(const NearestCandidate&, const NearestCandidate&) = default;
};
// Of the candidates at positions [from, to), the one nearest to the set's
// points (2147483647 from an empty set); ties keep the smaller point index.
NearestCandidate nearest_candidate(const std::vector<GridXY>& points,
                                   const std::vector<std::size_t>& candidates, std::size_t from,
                                   std::size_t to, const std::set<std::size_t>& set,
                                   NearestCandidate best);

struct NearestItem {
  std::uint32_t distance = 0;
  std::size_t index = 0;
  friend bool operator==(const NearestItem&, const NearestItem&) = default;
};
// Of the items from `first` on, the one nearest to the set (0 from an empty
// set); ties keep the smaller index.
NearestItem nearest_item(const std::vector<GridXY>& items, std::size_t first,
                         const std::set<GridXY>& set, NearestItem best);

struct NetSpanEntry {
  std::size_t net = 0;
  std::uint32_t value = 0;
  std::vector<PinRef> pins;
};
struct NetSpan {
  std::size_t net = 0;
  std::uint32_t value = 0;
  std::int64_t span = 0;
  friend bool operator==(const NetSpan&, const NetSpan&) = default;
};
// How far the placed pins of each entry spread (width plus height), 2 when
// none of its parts is placed.
std::vector<NetSpan> net_span(const std::vector<NetSpanEntry>& entries,
                              const std::vector<ModelPart>& parts, const Placements& placements);

// One box per placement, by part.
std::vector<GridBox> placed_symbol_boxes(const std::vector<ModelPart>& parts,
                                         const Placements& placements);
// The start box widened by each asked part's box at its asked position, under
// the orientation the design gives it (or the placement's).
GridBox asked_placements_box(const std::vector<ModelPart>& parts,
                             const std::map<std::size_t, GridXY>& positions,
                             const Placements& placements, GridBox start);

// The nearest start, along the second side from the second point, of the
// texts that reach behind the first point along the first side (or, with
// `beyond`, past it); the start value when none is nearer.
double text_reach(const std::vector<SymbolText>& texts, GridPoint first, PinSide first_side,
                  bool beyond, GridPoint second, PinSide second_side, double start);
// How far each listed pin's point stands from the reference toward the side.
std::vector<std::int64_t> pin_reach(const ModelPart& part, Orientation o,
                                    const std::vector<std::size_t>& pins, GridXY reference,
                                    PinSide side);

// ---- keep-out index ----

// How a box lies: along a wire running up and down, along one running across,
// or solid (a symbol, a port).
enum class AxisTag : std::uint8_t { vertical = 0, horizontal = 1, solid = 2 };

// The tag of a box by its shape: longer than the other way by more than 0.5.
AxisTag axis_of(const GridBox& b) noexcept;

struct KeepoutEntry {
  std::uint64_t kind = 0;  // 0: never ignored
  std::uint64_t owner = 0;
  GridBox box;
  AxisTag axis = AxisTag::solid;
  friend bool operator==(const KeepoutEntry&, const KeepoutEntry&) = default;
};

struct KeepoutWire {
  GridBox box;
  std::uint64_t owner = 0;
  friend bool operator==(const KeepoutWire&, const KeepoutWire&) = default;
};

// Lists of entry numbers keyed by square: an open-addressed table of slots
// over the lists in the order their squares first got an entry.
struct BucketMap {
  std::vector<std::pair<std::uint64_t, std::vector<std::uint32_t>>> lists;
  std::vector<std::uint32_t> slots;  // list number + 1, 0 for a free slot

  bool empty() const noexcept { return lists.empty(); }
  std::size_t size() const noexcept { return lists.size(); }
  const std::vector<std::uint32_t>* find(std::uint64_t key) const noexcept;
  std::vector<std::uint32_t>& at(std::uint64_t key);
};

struct KeepoutIndex {
  std::vector<KeepoutEntry> entries;
  // Squares of 8 x 8 grid units, keyed by (bx, by), listing the entries that
  // touch them. Only looked up, never walked for an answer's order.
  BucketMap buckets;
  // Entries too big for those, in squares of 64 x 64 the same way.
  BucketMap coarse;
  std::vector<std::uint32_t> large;  // entries touching 17 of the big squares or more
  // The squares any entry touches lie within these, per map (x0, y0, x1, y1).
  std::int32_t fine_span[4] = {0, 0, -1, -1};
  std::int32_t coarse_span[4] = {0, 0, -1, -1};
  std::vector<KeepoutWire> wires;
};

void add_keepout(KeepoutIndex& index, const GridBox& box, std::uint64_t kind, std::uint64_t owner,
                 AxisTag axis);

struct KeepoutAnswer {
  std::optional<GridBox> blocker;  // the box in the way, if any
  std::uint32_t crossings = 0;     // distinct points crossed cleanly otherwise
  friend bool operator==(const KeepoutAnswer&, const KeepoutAnswer&) = default;
};
// The lowest entry that blocks the trial box; failing that, with `strict`,
// the first wire that does; else the clean crossings counted.
KeepoutAnswer query_keepouts(const KeepoutIndex& index, const GridBox& trial, AxisTag axis,
                             const std::vector<std::uint64_t>& ignore, bool strict);

// The boxes of a short wire from start to end leaving in direction s: straight,
// or out by the bend, across, and on to the end.
std::vector<std::pair<GridBox, AxisTag>> wire_keepouts(GridXY start, GridXY end, PinSide s,
                                                       std::int32_t bend);

// ---- placement queries ----

// One orientation per mirror choice (0 plain, 1 mirrored), in list order,
// that puts the pin on the wanted side.
std::vector<Orientation> side_orientations(const SymbolInstance& s, std::size_t pin, PinSide wanted,
                                           const std::vector<std::uint8_t>& mirrors);

struct OpenCandidate {
  std::size_t count = 0;
  std::size_t index = 0;
  friend auto operator<=>(const OpenCandidate&, const OpenCandidate&) = default;
};
// Of the items in [start, end) not done, the one with the fewest unmarked
// neighbours, then the lowest index; the held candidate stays on a tie.
OpenCandidate fewest_open_neighbours(std::size_t start, std::size_t end,
                                     const std::vector<bool>& done,
                                     const std::vector<std::vector<std::size_t>>& adjacent,
                                     const std::vector<bool>& marked, OpenCandidate best);

// The first box in the way of the segments, or the crossings counted on top
// of the running count.
KeepoutAnswer segment_crossings(const std::vector<std::pair<GridBox, AxisTag>>& segments,
                                std::uint32_t running, const KeepoutIndex& index,
                                const std::vector<std::uint64_t>& ignore, bool strict);
// Some box, moved by the offset, is blocked (solid and strict).
bool any_box_blocked(const std::vector<GridBox>& boxes, GridXY offset, const KeepoutIndex& index,
                     const std::vector<std::uint64_t>& ignore);

}  // namespace kv_schematic
