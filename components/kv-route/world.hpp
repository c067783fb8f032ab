// The route world: what the router knows of the board before it lays a track, as facts
// about the cells of the routing grid. Per cell of every copper layer: the two nearest
// fixed-obstacle owners with their clearance codes, the zone whose thermal spokes must
// stay free there, the escape lane claiming it and the escape axes of fine-pitch pads;
// per cell position: the via mark and the lane claim; around each isolation barrier a
// window of finer distance planes. Built once per routing pass, changed afterwards only
// through the World operations below.
//
//   World w = build_route_world(board, {.pitch = 75'000, .reach = 400'000,
//                                       .via_diameter = 600'000, .via_drill = 300'000,
//                                       .half_width = 300'000});
//   w.add_route_wire(layer, Stroke::segment(a, b, 200'000), net);
//
// Every 16-bit net field is signed, −1 for none (the same bits as 65,535); boards of
// 32,767 nets or more never reach the world.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-route/grid.hpp"

namespace kv_route {

using kv_board::BuiltBoard;

struct WorldSettings {
  Coord pitch = 0;
  Coord reach = 0;  // how far beyond a stamped clearance codes are kept
  Coord via_diameter = 0;
  Coord via_drill = 0;
  Coord half_width = 0;  // the largest half track width or via diameter
  bool operator==(const WorldSettings&) const = default;
};

struct WorldRules {
  Coord clearance = 0;
  Coord track_width = 0;
  Coord edge_clearance = 0;
  Coord drill_clearance = 0;
  Coord pth_drill_clearance = 0;
  Coord inner_drill_clearance = 0;
  Coord inner_pth_drill_clearance = 0;
  Coord via_to_via = 0;
  Coord drill_to_drill = 0;
  bool operator==(const WorldRules&) const = default;

  static WorldRules of(const kv_board::BoardRules& recommended);
};

// The four owner values of a cell: the lowest code of at most two owners, lower first.
struct ObstaclePair {
  std::uint16_t code = NO_CODE;
  std::int16_t net = -1;
  std::uint16_t second_code = NO_CODE;
  std::int16_t second_net = -1;
  bool operator==(const ObstaclePair&) const = default;
};

struct WorldCell {
  std::uint16_t code = NO_CODE;
  std::int16_t net = -1;
  std::uint16_t second_code = NO_CODE;
  std::int16_t second_net = -1;
  std::int16_t spoke = -1;
  std::int16_t lane = -1;
  // 1: near a fine-pitch pad whose outward axis is nearer the board's Y axis (horizontal
  // steps cost the search's along-axis price there); 2: nearer the X axis.
  std::uint8_t escape_axis = 0;
  bool operator==(const WorldCell&) const = default;
};

struct RouteCell {
  std::uint16_t code = NO_CODE;
  std::int16_t net = -1;
  float cost = 0.0f;
  bool operator==(const RouteCell&) const = default;
};

// A plane of the world that copies of the world share until one of them writes to it.
// The routing attempts run side by side on copies of one world: they read its obstacle
// cells, via marks, lanes and block distances and write only their route cells and block
// counts, so those read planes are held once however many attempts run. Every write goes
// through `edit`, which first takes a private copy while the plane is shared; the planes
// are written only before the copies are handed to other threads.
template <class T>
class SharedPlane {
 public:
  SharedPlane() = default;
  SharedPlane(std::vector<T> values)  // NOLINT: a plane is made from its values
      : data_(std::make_shared<std::vector<T>>(std::move(values))) {}

  const T& operator[](std::size_t i) const { return (*data_)[i]; }
  std::size_t size() const { return data_->size(); }
  bool empty() const { return data_->empty(); }
  auto begin() const { return data_->cbegin(); }
  auto end() const { return data_->cend(); }
  const std::vector<T>& values() const { return *data_; }

  std::vector<T>& edit() {
    if (data_.use_count() > 1) {
      data_ = std::make_shared<std::vector<T>>(*data_);
    } else {
      // A copy released on another thread has finished reading before this write.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *data_;
  }
  void assign(std::size_t count, const T& value) {
    data_ = std::make_shared<std::vector<T>>(count, value);
  }
  // Whether the two hold one plane (not merely equal values).
  bool shares_with(const SharedPlane& other) const { return data_ == other.data_; }
  std::size_t bytes() const { return data_->size() * sizeof(T); }

  friend bool operator==(const SharedPlane& a, const SharedPlane& b) {
    return a.data_ == b.data_ || *a.data_ == *b.data_;
  }

 private:
  std::shared_ptr<std::vector<T>> data_ = std::make_shared<std::vector<T>>();
};

struct IsolationBlock {
  std::vector<std::uint8_t> sides;  // per board net: 0 none, 1 first side, 2 second side
  std::array<SharedPlane<std::uint16_t>, 2> distance_planes;  // whole micrometres
  std::array<std::vector<std::uint16_t>, 2> count_planes;
  Coord distance = 0;
  std::uint64_t column = 0;
  std::uint64_t row = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::array<std::uint64_t, 2> core_columns{};
  std::array<std::uint64_t, 2> core_rows{};
  Coord reach = 0;
  bool operator==(const IsolationBlock&) const = default;

  std::uint64_t plane_index(std::uint64_t column_at, std::uint64_t row_at,
                            std::uint64_t layer) const {
    return (column_at - column) + width * (row_at - row) + width * height * layer;
  }
};

// A wire for removal and a neighbour wire returned by the collector.
struct LayerStroke {
  std::uint64_t layer = 0;
  Stroke stroke;
  bool operator==(const LayerStroke&) const = default;
};
struct NeighbourWire {
  Stroke stroke;
  std::uint64_t layer = 0;
  std::size_t net = 0;
  bool operator==(const NeighbourWire&) const = default;
};
using WireCollector = std::function<std::vector<NeighbourWire>(const Rect&)>;

struct World {
  std::vector<kv_board::CopperCode> layers;
  SharedPlane<WorldCell> cells;
  std::vector<RouteCell> routes;
  SharedPlane<std::uint8_t> via_marks;
  std::vector<Coord> extra_clearance;
  SharedPlane<std::int16_t> lanes;  // −1 unclaimed, −2 several lanes
  std::vector<IsolationBlock> blocks;
  Grid grid;
  WorldRules rules;
  Coord reach = 0;
  bool operator==(const World&) const = default;

  // The router's wire: the nearest routed copper of any net, and the block counts.
  void add_route_wire(std::uint64_t layer, const Stroke& stroke, std::size_t net);
  // Clears the net's cells under the wires, then stamps again what the collector returns
  // near them; an empty list changes nothing and calls nothing.
  void remove_route_wires(std::span<const LayerStroke> wires, std::size_t net,
                          const WireCollector& collect);
  // Committed copper (escape stubs, pair runs): owner pairs and block distances.
  void add_fixed_copper(std::uint64_t layer, const Stroke& stroke, std::size_t net);
  void add_lane(std::uint64_t layer, Point a, Point b, Coord cell_reach, Coord plane_reach,
                std::int16_t lane);
  void forbid_vias_near(const Rect& rect, Coord distance);
  // The bytes of the planes that copies of this world share.
  std::size_t shared_bytes() const;
};

// The owner update of one cell for code k of owner n.
void owner_update(ObstaclePair& cell, std::uint16_t k, std::int16_t n);

World build_route_world(const BuiltBoard& board, const WorldSettings& settings);

// Stamps one copper stroke of net n on layer k into the block's distance plane of n's side.
void stamp_block(IsolationBlock& block, const Grid& grid, std::uint64_t layer, const Stroke& stroke,
                 std::size_t net);
// Adds δ to the count plane of n's side where the stroke comes within the block's reach;
// counts stay within 0 … 65,535.
void count_block(IsolationBlock& block, const Grid& grid, std::uint64_t layer, const Stroke& stroke,
                 std::size_t net, std::int32_t change);

// ---- preparation operations ----

// Per net from first up to end: the class clearance beyond the base, 0 when none.
std::vector<Coord> net_extra_clearances(const BuiltBoard& board, Coord clearance, std::size_t first,
                                        std::size_t end);
std::vector<Coord> net_extra_clearances(const BuiltBoard& board, Coord clearance);
// The paste openings of the pads that have paste, in pad order.
std::vector<Stroke> paste_strokes(const BuiltBoard& board, kv_board::IndexRange pads);
// Pads with a number, a copper layer and no drill: the pads a pitch is measured on.
std::vector<std::size_t> numbered_surface_pads(const BuiltBoard& board, kv_board::IndexRange pads);
// The least centre distance of two numbered surface pads of different numbers; +infinity
// with five such pads or fewer.
double part_pad_pitch(const BuiltBoard& board, std::size_t part);
// Whether a dot of the diameter at the point keeps 160,000 nm from every stroke.
bool dot_clear_of_strokes(std::span<const Stroke> strokes, Point at, Coord diameter);
// One stroke per piece: a dot where the piece's ends coincide, else the segment.
std::vector<Stroke> arc_piece_strokes(std::span<const Segment> pieces, Coord width);

// The vias marks, escape-axis plane and spoke plane of a board on a grid.
struct WorldMarks {
  std::vector<std::uint8_t> via_marks;
  std::vector<std::uint8_t> escape_axes;
  std::vector<std::int16_t> spokes;
};
WorldMarks mark_world(const BuiltBoard& board, const WorldSettings& settings,
                      const WorldRules& rules, std::span<const kv_board::CopperCode> layers,
                      const Grid& grid);

// The candidate via positions of a 1.2 mm array centred on the point, row by row from the
// lowest y, each row from the lowest x.
std::vector<Point> via_grid_points(Point centre, std::int64_t columns, std::int64_t rows);

// The cells of the world: owner pairs, spokes and escape axes packed, lanes unclaimed.
std::vector<WorldCell> pack_grid_cells(std::vector<ObstaclePair> pairs,
                                       std::vector<std::uint8_t> escape_axes,
                                       std::vector<std::int16_t> spokes);

// A hole of the board as the stroke the world stamps.
Stroke hole_stroke(const kv_board::BoardHole& hole);

}  // namespace kv_route
