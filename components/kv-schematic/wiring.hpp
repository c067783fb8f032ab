// The wiring inside one frame: the frame's routing grid with every symbol,
// caption and label as an obstacle and every wired pin as a terminal; the
// small queries over it (where a net's wires may be tapped, which pins still
// wait for a wire); the labels and ports that stand for connections not drawn
// as wires; and `wire_frame`, which draws the net trees, labels the lone pins
// and sets the junction dots.
//
//   FrameWiring w = wire_frame(model, g, framed.placement, placements, labels, area, {});
//   for (const FrameWire& wire : w.grid.wires) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "kv-schematic/cluster.hpp"
#include "kv-schematic/model.hpp"
#include "kv-schematic/order.hpp"
#include "kv-schematic/records.hpp"
#include "kv-schematic/route.hpp"

namespace kv_schematic {

// ---- the frame's grid ----

struct FrameGrid {
  RouteGrid grid;
  NetGroups groups;  // a group's net id is its rank in key order
  std::map<NetGroupKey, std::int32_t> ids;
  std::map<PinRef, std::int32_t> pin_ids;
  std::vector<PinRef> label_drawn;  // pins of nets drawn with labels or ports
  std::vector<PinRef> no_connect;   // in the order met
};

// The grid over the rectangle grown by 8, with bodies, pin lines, captions and
// labels blocked, pin numbers to be avoided, wired pins and labels made
// terminals of their group's net id and the point in front of each reserved
// for it (the first claim wins).
FrameGrid build_frame_grid(const SchematicModel& model, std::size_t group,
                           const std::vector<LabelGroup>& brackets,
                           const std::map<PinRef, std::uint32_t>& net_pieces, Placements placements,
                           std::vector<PlacedLabel> labels, const GridBox& rect,
                           const std::set<UnwiredTerminal>& unwired);

// ---- net terminals ----

// The placed point and outward side of a pin.
std::pair<GridXY, PinSide> placed_pin(const ModelPart& part, const SymbolPlacement& at,
                                      std::size_t pin);

// Where a new branch may leave the net's wires: each wire point once (no
// terminal, fewer than three wires), its free sides right, left, down, up;
// horizontal exits first.
std::vector<Terminal> net_exits(const RouteGrid& grid, std::int32_t net);
// The listed pins whose point the net holds and no wire leaves yet.
std::vector<Terminal> pin_terminals(const RouteGrid& grid, const std::vector<PinRef>& pins,
                                    std::int32_t net);

struct NetMember {
  std::optional<PinRef> pin;
  GridXY at;
  std::optional<std::size_t> label;
  friend bool operator==(const NetMember&, const NetMember&) = default;
};
// The group's pins on placed parts, then its labels.
std::vector<NetMember> net_members(const RouteGrid& grid, const NetGroup& group);
// Makes the pin's point a terminal of the net; the neighbours reserved for
// its former owner pass to the net.
void mark_pin_terminal(RouteGrid& grid, std::size_t part, std::size_t pin, GridXY at,
                       std::int32_t net);

// ---- labels ----

std::vector<GridXY> stub_points(GridXY start, PinSide side, std::int32_t first, std::int32_t last);
// The way a label at the end of a stub faces: a port stays upright (power up,
// ground down) unless the stub is vertical; a text label faces along it.
PinSide stub_facing(LabelForm kind, PinSide stub) noexcept;
// Whether every grid point of the box but the label's own point has room for
// the net (inside, unblocked, unowned, not reserved for another net).
bool frame_room_test(const WireGrid& grid, const GridBox& box, GridXY point, std::int32_t net);
// Whether the label's boxes, shrunk by 0.12, leave that room or meet a stored
// label outline.
bool label_overlaps(const RouteGrid& grid, const std::vector<GridBox>& boxes, GridXY point,
                    std::int32_t net);
// The label's boxes grown by 0.05 when it may stand there.
std::optional<std::vector<GridBox>> label_fits(const RouteGrid& grid, const PlacedLabel& label,
                                               std::int32_t net, bool strict);
// Stores the label, the wire that joins it and its blocked outline.
void commit_label_route(RouteGrid& grid, const PlacedLabel& label, std::int32_t net,
                        const GridPath& path, const std::vector<GridBox>& boxes);
// A label for the net joined to one of the terminals: on a short stub, in
// rings around the first terminal with a routed wire (unless `no_fallback`),
// or beside the first terminal with a note when it overlaps something.
bool place_net_label(RouteGrid& grid, std::size_t net, LabelForm kind, std::uint32_t piece,
                     std::int32_t net_id, const std::vector<Terminal>& terminals,
                     std::optional<LabelPin> anchor, bool no_fallback);
bool place_pin_label(RouteGrid& grid, std::size_t part, std::size_t pin, GridXY at, std::size_t net,
                     LabelForm kind, std::int32_t net_id, bool no_fallback);

// ---- the frame's wiring ----

struct LabelRequest {
  std::size_t part = 0;
  std::size_t pin = 0;
  GridXY at;
  std::size_t net = 0;
  LabelForm kind = LabelForm::text;
  std::int32_t net_id = 0;
  friend bool operator==(const LabelRequest&, const LabelRequest&) = default;
};

struct FrameWiring {
  RouteGrid grid;
  std::vector<PinRef> no_connect_pins;
  std::vector<FrameJunction> junctions;
};

// Per group in key order: its net, piece and the width plus height of its
// members' points (2 without members).
std::vector<PinGroupSpan> net_group_spans(const NetGroups& groups, const RouteGrid& grid);
// The requests whose label no stub could hold; the others are placed.
std::vector<LabelRequest> retain_unplaced(std::vector<LabelRequest> requests, RouteGrid& grid);
std::vector<LabelForm> label_kinds_of(const std::vector<PlacedLabel>& labels, std::size_t net,
                                      std::uint32_t piece);
// The nets' trees, lone pins, labels and ports of the frame and its junction
// dots. Terminals in `unwired` are never wired; they get labels.
FrameWiring wire_frame(const SchematicModel& model, std::size_t group, const GroupLayout& placement,
                       Placements placements, std::vector<PlacedLabel> labels, const GridBox& rect,
                       const std::set<UnwiredTerminal>& unwired);

}  // namespace kv_schematic
