// The grid search: the cheapest path of one connection of one net through the route
// world, from start cells to goal cells, in eight directions per layer with vias between
// layers. A weighted A* over the world's cells with a binary heap; every obstacle fact is
// read from the codes the world holds per cell. A search costs time in proportion to the
// cells it touches: the caller keeps one SearchState per world, and generation stamps
// stand in for clearing it.
//
//   SearchState state = SearchState::make(world);
//   SearchCosts costs = SearchCosts::make(world.grid.layers, world.grid.pitch);
//   RoomCodes room = job_room_codes(job, world.grid.pitch, 0b11);
//   SearchRequest q{.starts = {{a, 0.0f}}, .goals = {b}, .costs = &costs, .room = room, ...};
//   auto path = grid_search(state, world, q);   // SearchPath or SearchFailure
//
// Prices are in grid steps: one orthogonal step on layer 0 costs 1. Start and goal costs
// are never below 0, and a step with its turn never costs less than nothing, so heap keys
// stay at 0 or above (the heap orders them by their bits).
//
// A cell keeps one arrival. Above a heuristic weight of 1 a cell, once expanded, is closed
// and never reopened: reached again more cheaply, its cells reached earlier would trace
// back through the newer arrival and the path could turn by 135° or take two vias in a
// row. Weighted A* without re-expansion keeps the path within the weight times the
// cheapest cost (the heuristic is consistent); at weight 1 or below nothing is closed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "kv-route/plan.hpp"
#include "kv-route/router.hpp"
#include "kv-route/switches.hpp"
#include "kv-route/world.hpp"

namespace kv_route {

// ---- room codes ----

// The least room code (steps of 50 nm) a cell must offer for each kind of step of a job.
struct RoomCodes {
  bool neck_allowed = false;
  std::array<std::uint16_t, 2> neck_room{};   // orthogonal, diagonal; only with neck_allowed
  std::array<std::uint16_t, 2> track_room{};  // orthogonal, diagonal
  std::uint16_t via_room = 0;
  std::uint8_t via_layers = 0;  // bit i: a via may land on layer i
  bool operator==(const RoomCodes&) const = default;
};

RoomCodes job_room_codes(const NetJob& job, Coord pitch, std::uint8_t via_layers);

// ---- costs ----

struct SearchCosts {
  // Per layer: horizontal, diagonal (+1, +1), vertical, diagonal (−1, +1).
  std::vector<std::array<float, 4>> layer_factors;
  float via = 0;
  float via_costly = 0;  // added where the via mark is 1
  float turn_45 = 0;
  float turn_90 = 0;
  float neck = 0;
  float axis_diagonal = 0;
  float axis_along = 0;
  float axis_across = 0;
  float spoke = 0;
  float via_spoke = 0;  // used only when above 0
  float lane = 0;
  float via_on_lane = 0;
  float overlap = 0;
  float heuristic_weight = 0;
  bool operator==(const SearchCosts&) const = default;

  static SearchCosts make(std::uint64_t layers, Coord pitch, const RouteSwitches& switches);
  static SearchCosts make(std::uint64_t layers, Coord pitch);
};

// The route's price in millimetres: lengths (narrow wires 1.5 times), 2.5 per via, then
// the turns between wires that meet end to start on one layer, by coarse sectors.
double route_cost(const Route& route, Coord nominal_width);

// ---- the search ----

struct NeckDisk {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t radius = 0;
  bool operator==(const NeckDisk&) const = default;
};

// One isolation barrier the net must keep away from: which block of the world, which
// side's planes to read (the side opposite the net) and the thresholds in the block's
// own codes.
struct BarrierCheck {
  std::uint64_t block = 0;
  std::uint8_t side = 0;
  std::uint16_t track = 0;
  std::uint16_t neck = 0;
  std::uint16_t via = 0;
  bool operator==(const BarrierCheck&) const = default;
};

struct SearchRequest {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::vector<std::pair<std::uint32_t, float>> starts;
  std::vector<std::uint32_t> goals;
  const std::vector<std::uint8_t>* goal_flags = nullptr;  // per cell, non-zero: a goal
  std::vector<std::pair<std::uint32_t, float>> goal_costs;
  std::vector<NeckDisk> neck_disks;
  std::vector<Point> via_keepouts;
  std::uint64_t via_keepout_radius = 0;
  std::vector<BarrierCheck> barrier_checks;
  const SearchCosts* costs = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  Point target;
  std::uint32_t x_min = 0;
  std::uint32_t x_max = 0;
  std::uint32_t y_min = 0;
  std::uint32_t y_max = 0;
  std::uint64_t max_expansions = 0;
  const TrackMarks* direction_masks = nullptr;
  std::function<float(std::uint32_t)> extra_cost;  // per step, times the step length
  std::int16_t net = -1;
  std::int16_t alt_net = -1;
  bool alt_allowed = false;
  bool vias_allowed = true;
  RoomCodes room;
  bool neck_anywhere = false;
  bool overlap_allowed = false;
};

// One cell's arrival in the current search, in twelve bytes. A node whose stamp is not
// the low 23 bits of the state's generation holds nothing for this search, whatever its
// other bits say: the first write of a search clears them.
struct SearchNode {
  float cost = 0;
  // Bits 0-3: 0-7 a planar step in that direction, 8 + L a via from layer L, 12 a start;
  // bit 4 the step into the cell necked; bit 5 closed (expanded above weight 1, or
  // popped in greedy mode); bit 6 reached; bit 7 a goal; bit 8 a direction mask (in
  // `masks`); bits 9-31 the stamp.
  std::uint32_t bits = 0;
  // Where in the open list the cell's tracked entry is, current only while the entry
  // there names the cell as its slot (whatever the stamp). Beside the cost, so that a
  // push and a pop find both on one line.
  std::uint32_t place = 0;
  bool operator==(const SearchNode&) const = default;
};

struct SearchState {
  std::vector<SearchNode> nodes;              // one per cell and a spare past them
  std::vector<std::uint8_t> masks;            // one per cell, read where a node says so
  std::vector<std::uint32_t> neck_stamps;     // one per position
  std::vector<std::uint32_t> keepout_stamps;  // one per position
  // The open list: a 4-ary min-heap ordered by (key bits << 32 | push number), each
  // entry with its cell and the node that records its place (its cell's when it is the
  // cell's tracked entry, else the spare node past the cells'); the number the next push
  // of this search takes. The entries start OPEN_LEAD places into a buffer aligned to a
  // cache line, so that the four children of every entry fill exactly one line.
  struct OpenEntry {
    std::uint64_t order = 0;
    std::uint32_t cell = 0;
    std::uint32_t slot = 0;
  };
  template <class T>
  struct LineAligned {
    using value_type = T;
    LineAligned() = default;
    template <class U>
    LineAligned(const LineAligned<U>&) {}  // NOLINT: rebinding keeps the alignment
    T* allocate(std::size_t n) {
      return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{64}));
    }
    void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{64}); }
    template <class U>
    bool operator==(const LineAligned<U>&) const {
      return true;
    }
  };
  static constexpr std::size_t OPEN_LEAD = 3;
  std::vector<OpenEntry, LineAligned<OpenEntry>> open;
  std::uint32_t pushes = 0;
  std::vector<std::pair<std::uint32_t, float>> goal_cost_index;  // reused: sorted by cell
  std::uint32_t generation = 0;
  std::chrono::nanoseconds total_time{0};
  std::uint64_t expansions = 0;  // of the current search
  std::uint64_t searches = 0;
  std::uint64_t total_expansions = 0;
  std::uint64_t failed_searches = 0;
  std::uint64_t failed_expansions = 0;
  std::uint64_t cap_hits = 0;
  std::uint64_t sharp_ends = 0;

  static SearchState make(const World& world);
};

struct SearchPath {
  std::vector<PathStep> steps;           // start to goal; a via is two steps on one column
  std::vector<std::uint32_t> conflicts;  // goal to start
  float cost = 0;
  bool sharp_end = false;
  bool operator==(const SearchPath&) const = default;
};

enum class SearchFailure : std::uint8_t { Exhausted = 0, Limit = 1, Cancelled = 2 };

// The switches the search reads: greedy mode after `close_after` expansions (when the
// weight is above 1.5), and the refusal of acute junctions with the net's own copper.
struct SearchSwitches {
  std::uint64_t close_after = 50'000;
  bool acute = true;
  static SearchSwitches of(const RouteSwitches& switches);
};

std::expected<SearchPath, SearchFailure> grid_search(SearchState& state, const World& world,
                                                     const SearchRequest& request,
                                                     const SearchSwitches& switches);
std::expected<SearchPath, SearchFailure> grid_search(SearchState& state, const World& world,
                                                     const SearchRequest& request);

// "    sharp end: net 3 layer 1 at (1.250, -0.075)" (no line break).
std::string sharp_end_line(std::int16_t net, std::uint64_t layer, Coord x, Coord y);

}  // namespace kv_route
