// What stands in the way of new copper: the autorouter's view of a built board (copper of
// every layer, drilled holes, keep-outs and the board edge) with the clearance each demands
// under the board's recommended rules. Built once; the router adds the copper it lays.
//
//   auto obstacles = board_obstacles(board, nullptr);      // or a message
//   obstacles->segment_clear(F_CU, {a, b}, 250'000, net);  // true: nothing in the way
//   obstacles->add_stroke(F_CU, net, stroke, tag);          // exclusive access
//
// Queries only read the value, so any number of threads may ask at once; `add_stroke`
// needs exclusive access. A copy shares the immutable polygon indexes and grows on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/pad.hpp"
#include "kv-board/zone_fill.hpp"

namespace kv_board {

// Kinds 0 to 3 are the copper items' own (pad, track piece, via, drawing); 4 a fill piece
// (fill, piece); 5 copper the router added (its tag).
struct ObstacleSource {
  std::uint8_t kind = 0;
  std::uint64_t first = 0;
  std::optional<std::uint64_t> second;
  bool operator==(const ObstacleSource&) const = default;
};

struct ObstacleEntry {
  std::optional<std::size_t> net;
  // Present for fill pieces, which are tested as indexed polygons; the stroke then only
  // gives the tree box.
  std::shared_ptr<const kv_geom::PolygonIndex> index_form;
  ObstacleSource source;
  Stroke stroke;
  CopperCode layer = 0;
};

struct HoleObstacle {
  Capsule capsule;  // width: the diameter
  bool plated = false;
  std::uint8_t kind = 0;  // 0 via hole, 1 plated pad hole, 2 non-plated pad hole
  std::optional<std::size_t> net;
  bool operator==(const HoleObstacle&) const = default;
};

struct KeepoutObstacle {
  std::vector<CopperCode> layers;
  bool no_tracks = false;
  bool no_vias = false;
  std::shared_ptr<const kv_geom::PolygonIndex> polygons;
};

struct ObstacleKind {
  enum class Tag : std::uint8_t { Copper, Edge, Hole, Keepout };
  Tag tag = Tag::Edge;
  std::uint32_t index = 0;  // entry, hole or keep-out; 0 for the edge
  bool operator==(const ObstacleKind&) const = default;
};

struct ObstacleHit {
  ObstacleKind kind;
  Coord clearance = 0;
  bool operator==(const ObstacleHit&) const = default;
};

struct Obstacles {
  std::shared_ptr<const kv_geom::PolygonIndex> surround;
  std::vector<CopperCode> layers;
  std::vector<ObstacleEntry> entries;
  std::vector<CopperTree> trees;  // one per entry of `layers`
  std::vector<HoleObstacle> holes;
  CopperTree drill_tree;
  std::vector<KeepoutObstacle> keepouts;
  std::vector<std::optional<Coord>> class_clearance;  // per net
  std::vector<IsolationBarrier> barriers;
  Coord clearance = 0;
  Coord edge_clearance = 0;
  Coord hole_clearance = 0;
  Coord pth_hole_clearance = 0;
  Coord via_to_via = 0;
  Coord hole_to_hole = 0;
  Coord search_radius = 0;  // copper_reach() when built

  // `kind` 0 asks for a track, 1 for a via (which keep-outs apply). Reports edge, copper,
  // holes, keep-outs in that order until `visit` answers false.
  void query(CopperCode layer, const Stroke& shape, std::optional<std::size_t> net,
             std::uint8_t kind, const std::function<bool(const ObstacleHit&)>& visit) const;
  std::vector<ObstacleHit> hits(CopperCode layer, const Stroke& shape,
                                std::optional<std::size_t> net, std::uint8_t kind) const;
  bool segment_clear(CopperCode layer, const Segment& segment, Coord width,
                     std::optional<std::size_t> net) const;
  // Every obstacle of every layer, each once, then drill spacing from holes of every net.
  std::vector<ObstacleHit> via_conflicts(Coord x, Coord y, Coord copper_diameter,
                                         Coord drill_diameter,
                                         std::optional<std::size_t> net) const;
  // The new entry's index; a stroke on a layer the board lacks is kept but never found.
  std::uint32_t add_stroke(CopperCode layer, std::optional<std::size_t> net, Stroke stroke,
                           std::uint64_t tag);
  Coord pair_clearance(std::optional<std::size_t> a, std::optional<std::size_t> b) const;

  // The copper search radius: the largest of the clearance, every class clearance and
  // every barrier gap, at least 0; the same for every query.
  Coord copper_reach() const;
};

// The clearance between copper of two nets: the board clearance, each net's class
// clearance when its class sets one, and the gap of every barrier that separates them.
// The autorouter's obstacles and the interactive router's world both ask this.
Coord net_clearance(Coord clearance, const std::vector<std::optional<Coord>>& class_clearance,
                    const std::vector<IsolationBarrier>& barriers, std::optional<std::size_t> a,
                    std::optional<std::size_t> b);

// The index of one keep-out's polygons; fails with "Keepout `{id}`: {geometry message}".
std::expected<kv_geom::PolygonIndex, std::string> keepout_index(const BoardKeepout& keepout);

// Fails only on geometry: "Keepout `{id}`: {geometry message}", or the board surround's
// own message.
std::expected<Obstacles, std::string> board_obstacles(const BuiltBoard& board,
                                                      const std::vector<ZoneFill>* fills);

// The tree entry of an obstacle slot on one layer: its position and stroke box; none for
// an empty slot or another layer.
std::optional<std::pair<Rect, std::size_t>> stroke_index_entry(const ObstacleEntry* slot,
                                                               std::size_t position,
                                                               CopperCode layer);
// The entries of one layer, vias included.
std::vector<std::pair<Rect, std::size_t>> obstacle_stroke_items(
    const std::vector<ObstacleEntry>& entries, CopperCode layer);
std::vector<CopperTree> layer_obstacle_trees(const std::vector<CopperCode>& layers,
                                             const std::vector<ObstacleEntry>& entries);
// Each net's class clearance, when the class sets one.
std::vector<std::optional<Coord>> net_class_clearances(const BuiltBoard& board, IndexRange nets);
// The board's copper items as entries: net, source, a copy of the stroke, layer.
std::vector<ObstacleEntry> item_obstacle_entries(const std::vector<CopperItem>& items);

}  // namespace kv_board
