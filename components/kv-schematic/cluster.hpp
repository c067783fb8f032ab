// The state of laying out one group and its first stage: which parts are
// central (drawn as boxes, the anchor first) and on which pin every other
// part hangs, with the small queries over that state the later stages share.
//
//   PlacementState st = new_placement_state(model, group, false);
//   assign_membership(st);            // central, host_of, satellites_at
//   check_placement_state(st);        // host_of is a forest
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kv-schematic/model.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/records.hpp"

namespace kv_schematic {

// What a placed part occupies: its reference and value texts and its turned
// body, both at its position.
struct SymbolOutline {
  std::vector<GridBox> text_boxes;
  GridBox body;
  friend bool operator==(const SymbolOutline&, const SymbolOutline&) = default;
};

// The layout of one group in its own grid coordinates.
struct GroupLayout {
  std::vector<PlacedLabel> attachments;  // ports and labels
  std::vector<LabelGroup> label_groups;
  std::vector<PinRef> no_connect_pins;
  std::vector<GridBox> boxes;
  Placements positions;
  std::map<PinRef, std::uint32_t> label_pins;  // pin -> id of the label serving it
  std::map<std::size_t, std::size_t> hub_of;   // part -> the hub whose layout holds it
  std::uint32_t label_counter = 0;
  friend bool operator==(const GroupLayout&, const GroupLayout&) = default;
};

// Where a satellite hangs: the host's pin and its own pin that attaches there.
struct HostPin {
  std::size_t host = 0;
  std::size_t host_pin = 0;
  std::size_t pin = 0;
  friend bool operator==(const HostPin&, const HostPin&) = default;
};

struct AnchorPin {
  std::size_t part = 0;
  std::size_t pin = 0;
  bool mirrored = false;
  std::uint8_t turns = 0;
  friend bool operator==(const AnchorPin&, const AnchorPin&) = default;
};

struct PlacementState {
  const SchematicModel* model = nullptr;
  std::size_t group = 0;
  std::vector<std::size_t> members;
  std::vector<bool> in_group;  // per model part
  std::vector<std::size_t> central;
  GroupLayout layout;
  std::vector<std::size_t> placed;
  std::optional<AnchorPin> anchor_pin;
  std::map<std::size_t, HostPin> host_of;
  std::map<PinRef, std::vector<std::size_t>> satellites_at;
  std::map<std::size_t, Orientation> orientations;
  std::set<std::size_t> done_nets;
  std::set<PinRef> done_pins;
  std::map<std::tuple<std::string, std::size_t, PinSide>, std::size_t> interface_groups;
  std::map<std::size_t, SymbolOutline> outlines;
  std::int32_t next_id = 1;
  bool trial = false;
  bool replacing = false;
  // Work counts for measuring: bank entries placed, and how many of them were
  // placed on copies while the look-ahead rolled a side out.
  std::uint64_t bank_entries = 0;
  std::uint64_t rollout_entries = 0;

  const ModelPart& part(std::size_t i) const;
  const ModelNet& net(std::size_t i) const;
  bool in(std::size_t part) const;
  // The net of a pin, or none when it is not connected.
  std::optional<std::size_t> pin_net(std::size_t part, std::size_t pin) const;
  const HostPin& host(std::size_t satellite) const;
  const Orientation& orientation(std::size_t part) const;
};

// A fresh state for the group: its members, their flags, ids from 1.
PlacementState new_placement_state(const SchematicModel& model, std::size_t group, bool replacing);
// Faults unless the state keeps its invariants; "a cycle" when a satellite
// is its own ancestor through host_of.
void check_placement_state(const PlacementState& st);

// a * dir(s) + b * dir(t).
GridXY side_point(PinSide s, std::int32_t a, PinSide t, std::int32_t b) noexcept;

// The members drawn as boxes (classes 0 to 3), in member order.
std::vector<std::size_t> central_parts(const SchematicModel& model,
                                       const std::vector<std::size_t>& members);
// The pieces of the text between characters that are not ASCII letters or
// digits; empty pieces dropped.
std::vector<std::string> split_words(std::string_view text);
// The nets of the part's connected pins but one, in pin order.
std::vector<std::size_t> other_pin_nets(const ModelPart& part, std::size_t pin);
// The net's members on parts of the group, in net order.
std::vector<PinRef> net_members_in_group(const PlacementState& st, std::size_t net);
// The part's pins facing the side under the orientation, stacked pins left
// out, in order along the side.
std::vector<std::size_t> pins_on_side(const ModelPart& part, Orientation o, PinSide side);

// The default turn of a two-pin part: a pin toward a leaving net to the left,
// a supply pin up, a ground pin down.
Orientation preferred_orientation(const SchematicModel& model, std::size_t group, std::size_t part);
// The pin pairs by which two parts meet on wired signal nets, directly or
// through one small part of the group.
std::vector<std::pair<std::size_t, std::size_t>> pin_pairs(const PlacementState& st, std::size_t a,
                                                           std::size_t b);
// Breadth-first: every unattached non-central part reached along a wired
// signal net from a queued pin hangs on that pin.
void attach_along_nets(PlacementState& st, std::vector<PinRef> queue);
void index_satellites(PlacementState& st);
// The satellites hanging on the pins, directly or through satellites, whose
// attached pins lie on the net; by input order.
std::vector<std::size_t> satellites_on_net(const PlacementState& st,
                                           const std::vector<PinRef>& pins, std::size_t net);

// One step along a wired net from a pin.
struct ChainLink {
  enum class Kind : std::uint8_t { none, end, through } kind = Kind::none;
  std::size_t part = 0;
  std::size_t pin = 0;
  std::size_t next_net = 0;
  friend bool operator==(const ChainLink&, const ChainLink&) = default;
};
ChainLink chain_link(const PlacementState& st, std::size_t part, std::size_t pin, std::size_t net);

// Whether the net ends in a single small part going to a supply.
struct RailNeighbour {
  enum class Kind : std::uint8_t { none, none_left, one } kind = Kind::none;
  PinRef pin;
  friend bool operator==(const RailNeighbour&, const RailNeighbour&) = default;
};
RailNeighbour sole_rail_neighbour(const PlacementState& st, std::size_t net, std::size_t skip_a,
                                  std::size_t skip_b, bool skip_c_set, std::size_t skip_c);

// Stores what the part covers at that position and orientation.
void record_outline(PlacementState& st, std::size_t part, std::int32_t x, std::int32_t y,
                    Orientation o, TextSide side);

// Central parts, the anchor, and the pin every other part hangs on.
void assign_membership(PlacementState& st);

}  // namespace kv_schematic

namespace kv_schematic {

// Who stands beside whom among the central parts: coarse cells, each part's
// partner and side, the order they were placed in, and the ones left over.
struct CentralLayout {
  std::map<std::size_t, GridXY> cells;
  std::map<std::size_t, std::pair<std::size_t, PinSide>> partner_of;
  std::vector<std::size_t> order;
  std::vector<std::size_t> remaining;
  friend bool operator==(const CentralLayout&, const CentralLayout&) = default;
};

// The side with the most connecting pins; ties by rank (right, left, bottom,
// top; a connector prefers left before right).
PinSide choose_partner_side(const std::array<std::size_t, 4>& counts, bool connector) noexcept;
// For each pin pair whose partner pin faces `side` and whose candidate pin
// faces back, the two pins' coordinates along that side.
std::vector<std::pair<std::int32_t, std::int32_t>> crossing_pairs(
    const ModelPart& partner, const ModelPart& part,
    const std::vector<std::pair<std::size_t, std::size_t>>& pairs, Orientation partner_o,
    Orientation candidate, PinSide side);
// Pairs i < j whose order along the side is reversed, products in wrapping
// 32-bit arithmetic.
std::uint32_t count_crossings(const std::vector<std::pair<std::int32_t, std::int32_t>>& uv) noexcept;
// The net's members on parts of the group that have a cell, in net order.
std::vector<PinRef> placed_members(const PlacementState& st, const CentralLayout& c,
                                   std::size_t net);
// Per member: some other member's pin faces it across an empty rectangle of cells.
std::vector<bool> has_facing_partner(const PlacementState& st, const CentralLayout& c,
                                     const std::vector<PinRef>& members);

// Places the central parts on cells, chooses their orientations, and marks
// the nets wired inside the cluster and the pins that need labels.
CentralLayout lay_out_central(PlacementState& st, bool mirror_anchor);

}  // namespace kv_schematic

namespace kv_schematic {

// A part put at a position in a piece being built.
struct PiecePart {
  std::size_t part = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool mirrored = false;
  std::uint8_t turns = 0;
  TextSide text_side = TextSide::split;
  friend bool operator==(const PiecePart&, const PiecePart&) = default;
};

// A label pin with the id of the label or port that serves it.
struct PieceLabelPin {
  std::size_t part = 0;
  std::size_t pin = 0;
  std::uint32_t id = 0;
  friend bool operator==(const PieceLabelPin&, const PieceLabelPin&) = default;
};

// The piece that banks and chains are built in before they join the layout.
struct BankLayout {
  std::vector<PiecePart> parts;
  std::vector<PlacedLabel> attachments;
  std::vector<GridBox> boxes;
  std::vector<GridBox> stubs;
  std::vector<GridBox> wire_stubs;
  std::vector<PieceLabelPin> label_pins;
  std::vector<PinRef> no_connect_pins;
  friend bool operator==(const BankLayout&, const BankLayout&) = default;
};

// Each of the source's lists appended to the target's, in order.
void append_bank_layout(BankLayout& target, BankLayout&& source);
// The piece moved: parts, label anchors and every box; pins copied.
BankLayout shifted_bank_layout(const BankLayout& layout, std::int32_t dx, std::int32_t dy);

struct PartSortKey {
  std::size_t pins = 0;
  bool local_signals = true;  // every signal net stays inside the group
  bool no_supply = true;      // no pin on a supply net (ground does not count)
  std::size_t index = 0;
  friend bool operator==(const PartSortKey&, const PartSortKey&) = default;
};
PartSortKey part_sort_key(const PlacementState& st, std::size_t part);

// The host reached after at most 32 links up from the part.
std::size_t root_host(const PlacementState& st, std::size_t part);
// The part's symbol with its texts at the point, grown by 0.3.
GridBox placed_symbol_box(const SchematicModel& model, std::size_t part, Orientation o, GridXY at,
                          TextSide side);
// The pin's x after the turns and the mirror.
std::int32_t oriented_pin_x(const std::vector<InstancePin>& pins, std::size_t pin, Orientation o);
// The smallest projection of the boxes on the side's direction; the largest
// finite double for none.
double box_edge_extreme(const std::vector<GridBox>& boxes, PinSide side) noexcept;

}  // namespace kv_schematic

namespace kv_schematic {

// One ready-made layout of a bank in its own frame, with its base cost.
struct BankCandidate {
  BankLayout layout;
  double cost = 0;
  std::int32_t depth = 0;
  bool spread = false;
  friend bool operator==(const BankCandidate&, const BankCandidate&) = default;
};

// One bank of parts on a hub pin.
struct BankEntry {
  std::optional<std::uint64_t> chain;  // entries with one key form one row
  std::vector<std::pair<std::size_t, std::int32_t>> wired_pins;  // (hub pin, lateral offset)
  std::vector<BankCandidate> candidates;
  std::size_t pin = 0;
  std::int32_t offset = 0;
  bool shiftable = false;
  friend bool operator==(const BankEntry&, const BankEntry&) = default;
};

// The banks standing on one side of a hub.
struct BankGroup {
  PinSide side = PinSide::left;
  std::vector<BankEntry> entries;
  friend bool operator==(const BankGroup&, const BankGroup&) = default;
};

// A hub laid out with its banks at its own origin.
struct HubLayout {
  std::vector<GridBox> boxes;  // the hub's body first
  std::vector<GridBox> lanes;
  std::vector<std::size_t> parts;  // ascending, the hub among them
  std::size_t hub = 0;
  std::size_t attachments_before = 0;
  std::size_t attachments_after = 0;
  friend bool operator==(const HubLayout&, const HubLayout&) = default;
};

// Moves the hub layout, its parts' positions and its own labels as one piece.
void move_block(PlacementState& st, HubLayout& hub, std::int32_t dx, std::int32_t dy);

}  // namespace kv_schematic
