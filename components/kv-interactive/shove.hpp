// The shove: tracks and vias of other nets that new copper runs into are pushed aside in an
// overlay, generation by generation (a via away from what presses on it, a track walked
// around it), and the shove-mode route step that walks, lays the route down and shoves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kv-interactive/geom.hpp"
#include "kv-interactive/walk.hpp"
#include "kv-interactive/world.hpp"

namespace kv_interactive {

// What a shove reads beside its overlay: the board, its world and the session's earlier moves.
struct ShoveScene {
  const BuiltBoard* board = nullptr;
  const SessionWorld* world = nullptr;
  const MovedItems* base = nullptr;
};

// A track of the via's net whose current path starts (or else ends) at the point.
struct AttachedTrack {
  Path path;
  std::uint32_t track = 0;
  bool starts_here = false;
};

// The track's current path (this overlay's move, the session's, else the board's) with the
// end that lies at the point; none when neither end does or the path is empty.
std::optional<AttachedTrack> track_with_end_at(const ShoveScene& scene,
                                               const WorldOverlay& overlay, std::uint32_t track,
                                               Point point);
// Every track of the net that ends at the point, in board order.
std::vector<AttachedTrack> attached_tracks_at(const ShoveScene& scene, const WorldOverlay& overlay,
                                              std::size_t net, Point point);

void drop_listed_keys(std::vector<MovableRef>& keys, const std::set<MovableRef>& listed);
void drop_self_and_listed_keys(std::vector<MovableRef>& keys, MovableRef self,
                               const std::set<MovableRef>& listed);

// The ordered set of the tracks and vias named by index.
std::set<MovableRef> movable_ref_set(const std::vector<std::uint64_t>& tracks,
                                     const std::vector<std::uint64_t>& vias);

// A track end at a via moved to the centre: the old end is replaced by a corner route,
// diagonal leg first unless that would turn back by 135 degrees or more.
Path reattach_track_end(const Path& points, bool starts_at_via, Point centre);

// The point of the stroke nearest p and the direction of the edge it lies on.
std::pair<Point, std::array<double, 2>> closest_on_stroke(const Stroke& stroke, Point p);

// Pushes the listed items (those the overlay's own items hit, each once) and whatever they
// push in turn. None when everything is settled; else the item the failed chain began from.
std::optional<MovableRef> shove_items(const ShoveScene& scene, WorldOverlay& overlay,
                                      std::vector<MovableRef> list);

// A pair session's two tracks (net, points) from the walked centre line; empty when they
// cannot be formed.
using PairTracks = std::function<std::vector<std::pair<std::uint32_t, Path>>(const Path&)>;

struct StepContext {
  const BuiltBoard* board = nullptr;
  const SessionWorld* world = nullptr;
  const MovedItems* base = nullptr;
  HullCache* shove_hulls = nullptr;
  HeldHullCaches* held_hulls = nullptr;  // none: each held set's walk starts a fresh cache
  HullCache* walk_hulls = nullptr;
  std::vector<Path> net_copper;  // the route net's copper on the layer; unused for a pair
  std::uint32_t layer = 0;
  std::uint32_t net = 0;
  Coord width = 0;
  PairTracks pair;  // empty for a single route
  std::uint32_t partner_net = 0;
  Coord span = 0;  // the pair's corridor width, which the walk takes
};

struct StepOutcome {
  WalkCandidate candidate;
  MovedItems moves;
  std::vector<WorldItem> items;  // the route's pieces and the pushed items' new copper
  std::unordered_set<std::uint32_t> hidden;
};

// Moves a step's pieces and hidden items into the overlay and copies its moves (the
// outcome keeps its own).
void take_step_copper(WorldOverlay& overlay, StepOutcome& outcome);

// One route step in shove mode: walk around what may not be pushed, lay the route down,
// push what it hits; a failed push makes its origin an obstacle for the next of four
// attempts, after which (or when time is up) a plain walk that pushes nothing answers.
StepOutcome shove_step(const StepContext& context, Point start, Point goal,
                       const DirectionLimits& limits, bool diagonal_first);

}  // namespace kv_interactive
