// The walk-around search: a path that runs into an obstacle is led around the hull of the
// obstacle's cluster (every obstacle whose clearance octagon overlaps it, directly or through
// others), wave after wave of detours, and the best of the candidates is pulled tight. Also
// the step's time budget, which every search here reads.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kv-geom/polygon.hpp"
#include "kv-interactive/geom.hpp"
#include "kv-interactive/world.hpp"

namespace kv_interactive {

// The instant the current step must end by (none: no limit), and whether a search on this
// thread has run out of time. Searches set the flag and never clear it.
inline thread_local std::optional<std::chrono::steady_clock::time_point> step_deadline;
inline thread_local bool out_of_time = false;

// True, with the flag set, once a deadline is set and has passed.
bool deadline_passed();

// A session's time setting in milliseconds as a step budget: absent gives 40 ms; zero, a
// negative value, NaN or a value too large for a duration give none.
std::optional<std::chrono::nanoseconds> step_budget(std::optional<double> ms);

// Sum of the exact segment lengths from -0.0; the distance of two points likewise.
double path_length(const Path& path);
double point_distance(Point a, Point b);

struct WalkCandidate {
  Path path;
  std::optional<Collision> stop;  // what stopped it; none when it runs clear
  bool reached = false;
};

// Boxes over rings, so that a path segment is tested only against the edges near it: a box
// per ring, per run of consecutive edges (neighbouring edges lie close together, so a run's
// box stays tight) and per edge. Edge e of a ring runs from point e to the next, the last
// back to the first.
struct RingBoxes {
  static constexpr std::size_t RUN = 8;
  struct Ring {
    Rect box;
    std::vector<Rect> runs;   // edges RUN * i up to RUN * (i + 1)
    std::vector<Rect> edges;
  };
  std::vector<Ring> rings;
};
RingBoxes ring_boxes(const std::vector<Path>& rings);

// Where a path segment crosses a ring edge, ends and touching included: the position along
// the path (segment number plus the fraction along it), the ring and edge, the fraction
// along the edge, and the crossing point rounded half away from zero.
struct Crossing {
  double position = 0;
  std::size_t ring = 0, edge = 0;
  double u = 0;
  Point at;
};
// Every crossing of a path with the rings, ordered by segment, then ring, then edge;
// parallel pieces never cross. The boxes must be ring_boxes(rings).
std::vector<Crossing> crossings(const Path& path, const std::vector<Path>& rings,
                                const RingBoxes& boxes);
// Where the path first enters and last leaves the rings, as a scan of crossings() picks
// them: the least position, the earliest in the list on ties; the greatest, the latest on
// ties. None without a crossing. Looks only at as much of the path as it needs.
struct CrossingEnds {
  Crossing entry, exit;
};
std::optional<CrossingEnds> crossing_ends(const Path& path, const std::vector<Path>& rings,
                                          const RingBoxes& boxes);

// The outline of an obstacle cluster: the rings the walk follows and the area point tests use.
struct WalkHull {
  std::vector<Path> rings;
  kv_geom::PolygonSet area;
  RingBoxes boxes;  // of rings
};

// Hulls by obstacle index, shared by every member of a cluster. A hull depends on what the
// query's filter lets through, so walks with different filters keep different caches.
struct HullCache {
  std::unordered_map<std::uint32_t, std::shared_ptr<const WalkHull>> hulls;
};
// The hull caches of shove walks that let every pushable item through but a set of them
// (those that would not give way), by the walk's start and that set.
using HeldHullCaches = std::map<std::pair<Point, std::set<MovableRef>>, HullCache>;

struct ClusterMember {
  std::uint32_t id = 0;
  Octagon octagon;
};
// An obstacle's octagon, or none when it is no obstacle or holds the start strictly inside.
using OctagonMemo = std::unordered_map<std::uint32_t, std::optional<Octagon>>;
using IdSet = std::unordered_set<std::uint32_t>;

// The boundary corners of an octagon counter-clockwise from the top of its right side,
// repeats dropped; at least one point.
Path octagon_corners(const Octagon& o);
// Removes shallow inward dents (under 0.05 mm, below an octilinear chord) of a ring of
// positive orientation.
void fill_notches(Path& ring);
// Strict overlap on all four axes: octagons that only touch do not overlap.
bool octagons_overlap(const Octagon& a, const Octagon& b);

// Answers whether the id was a member already.
bool insert_member_id(IdSet& members, std::uint32_t id);
void extend_id_set(IdSet& set, std::vector<std::uint32_t> ids);
void memo_octagon(OctagonMemo& memo, std::uint32_t id, std::optional<Octagon> octagon);
// Enters the hull and answers the one it replaced.
std::shared_ptr<const WalkHull> cache_hull(HullCache& cache, std::uint32_t id,
                                           std::shared_ptr<const WalkHull> hull);
// The obstacles the query lets through near a member's box, within the search margin plus
// the half width: tree hits in the tree's order, then the overlay's items in list order.
std::vector<std::uint32_t> neighbour_ids(const QueryContext& context, const Octagon& member);
std::vector<Path> member_rings(const std::vector<ClusterMember>& cluster);
// Each polygon's outer ring and then its holes, notches filled.
std::vector<Path> hull_rings(const kv_geom::PolygonSet& area);

// A detour of the path around the obstacle's hull: side 1 along the ring's order, side 0
// against it. None when there is no way round on that side.
std::optional<Path> walk_around(const QueryContext& context, const Path& path,
                                std::uint32_t obstacle, std::uint8_t side);
// The detours of side 1 and then side 0 that exist.
std::vector<Path> detours_on_both_sides(const QueryContext& context, const Path& path,
                                        std::uint32_t obstacle);

// Removes each path equal to the one just before it.
void dedup_candidate_paths(std::vector<Path>& paths);
// Keeps the candidates of the best one's class that end within 1 nm of its distance.
void keep_best_candidates(std::vector<WalkCandidate>& candidates, bool best_reached, Point goal,
                          double best_distance);
// From the anchor to m by both postures, then to e, each simplified.
std::array<Path, 2> reapproach_pair(const Path& path, std::size_t anchor, Point m, Point e);
// For each fraction, the pair through the point at that fraction of the last segment (from
// e back towards p, the point before it).
std::vector<Path> reapproach_paths(std::span<const double> fractions, const Path& path,
                                   std::size_t anchor, Point e, Point p);

// The path cut back to where it first meets the collision's obstacle.
Path cut_at_collision(const QueryContext& context, const Path& path, const PathCollision& hit);
// The first point where the path breaks its end limits or turns by more than 90 degrees.
std::optional<Point> direction_fault(const Path& path, const DirectionLimits& limits);
// Fault-free paths first, then the shorter.
std::strong_ordering compare_candidates(const DirectionLimits& limits,
                                        const std::vector<Path>& net_copper, const Path& a,
                                        const Path& b);

// The tentative path (its last point the goal) walked around every obstacle it meets.
WalkCandidate walk_route(const QueryContext& context, const Path& path,
                         const DirectionLimits& limits, bool tighten);

// The diagonal-first and the straight-first corner route from path[i] to path[j].
std::array<Path, 2> corner_routes(const Path& path, std::size_t i, std::size_t j);
// Pulls the candidate's path tight in place with clear, shorter corner routes.
void tighten_path(const QueryContext& context, WalkCandidate& candidate,
                  const DirectionLimits& limits);

}  // namespace kv_interactive
