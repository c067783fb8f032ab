// The negotiated router of one routing attempt: a private copy of the route world, the
// net jobs with their islands and room codes, each net's routes and open connections,
// the deadlines and the cancel flag. Each net grows as a tree of searches in widening
// windows (or, with an inner plane, every island straight down to the plane); in shared
// mode nets may overlap at a price, and the clashes of real copper are found afterwards
// and settled by ripping one side. The whole routing state can be saved and put back.
//
//   Router r = Router::make(board, connectivity, std::move(world), jobs, costs, 0b11,
//                           escapes, &cancel, deadline);
//   first_pass(r, [](std::uint64_t, std::uint64_t k, std::uint64_t n) { ... });
//   RouterCheckpoint saved = r.checkpoint();
//   auto sites = find_conflicts(r);
//   rip_conflicts(r, clashes_of(sites));   // then add_route for the jobs ripped
//   r.restore(std::move(saved));
//
// Every deadline and the price schedule are read from the router's clock (the autorouter's
// clock unless set), which tests may drive; a search handed a deadline ends at its own
// checks of the steady clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "kv-route/island.hpp"
#include "kv-route/plan.hpp"
#include "kv-route/router.hpp"
#include "kv-route/search.hpp"
#include "kv-route/world.hpp"

namespace kv_route {

using RouterClock = std::function<std::chrono::steady_clock::time_point()>;

// The autorouter's clock: the steady clock, or while a test's ScopedRouteClock
// (autoroute_entry.hpp) lives, that clock's next reading on the calling thread.
std::chrono::steady_clock::time_point route_now();

// A timing total in whole seconds and nanoseconds; a sum past the 64-bit seconds stops
// the program with "overflow when adding durations".
struct RouterTime {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const RouterTime&) const = default;
  void add(std::chrono::nanoseconds elapsed);
};

// What routing changes in a router: the job states, the left-out bytes, every routed
// cell (history too) and the count planes of every isolation block.
struct RouterCheckpoint {
  std::size_t job_count = 0;
  std::vector<NetState> states;
  std::vector<std::uint8_t> left_out;
  std::vector<RouteCell> cells;
  std::vector<std::array<std::vector<std::uint16_t>, 2>> marks;
  bool operator==(const RouterCheckpoint&) const = default;
};

struct Router {
  World world;
  std::vector<NetJob> jobs;
  std::vector<std::vector<Island>> islands;  // per job
  std::vector<RoomCodes> options;            // per job
  std::vector<NetState> states;              // per job
  SearchCosts costs;
  SearchState scratch;
  std::vector<std::uint8_t> left_out;  // per job: never grown by a pass, never loses a clash
  std::chrono::steady_clock::time_point deadline;
  std::chrono::steady_clock::time_point phase_deadline;
  const std::atomic<bool>* cancel = nullptr;
  std::uint64_t rounds = 0;
  std::map<std::uint64_t, std::vector<std::uint8_t>> pour_map;
  RouterTime rip_time, grow_time, insert_time, conflict_time;
  bool shared = true;
  RouterClock clock = [] { return route_now(); };

  static Router make(const BuiltBoard& board, const Connectivity& connectivity, World world,
                     std::vector<NetJob> jobs, SearchCosts costs, std::uint8_t layer_mask,
                     const PadEscapes& escapes, const std::atomic<bool>* cancel,
                     std::chrono::steady_clock::time_point deadline);
  // The same with the islands given, one list per job (hand-made worlds).
  static Router make(World world, std::vector<NetJob> jobs,
                     std::vector<std::vector<Island>> islands, SearchCosts costs,
                     std::uint8_t layer_mask, const std::atomic<bool>* cancel,
                     std::chrono::steady_clock::time_point deadline);

  // Whether either deadline has come or the cancel flag is set.
  bool time_up() const;

  RouterCheckpoint checkpoint() const;
  // Jobs added since the checkpoint are dropped with their islands, room codes and
  // states; timers, counters, costs and deadlines stay as they are.
  void restore(RouterCheckpoint saved);
};

// ---- counts ----

std::vector<std::uint64_t> island_groups(const Router& router, std::size_t job);
// 0 when the job is finished.
std::uint64_t open_joins(const Router& router, std::size_t job);
// The sum of open_joins over the jobs not left out.
std::uint64_t open_total(const Router& router);

// ---- one connection ----

struct ConnectionRequest {
  std::vector<std::pair<std::uint32_t, float>> sources;
  std::vector<std::uint32_t> targets;
  std::vector<std::pair<std::uint32_t, float>> target_costs;
  std::vector<Point> points;
  std::vector<NeckDisk> discs;
  std::vector<Point> vias;
  const std::vector<std::uint8_t>* pour = nullptr;
  Point anchor;
  const TrackMarks* marks = nullptr;
};

struct Window {
  std::uint64_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  bool neck = false;
  bool operator==(const Window&) const = default;
};
// The windows a connection is searched in, before barrier cores cut them.
std::vector<Window> connection_windows(const Grid& grid, const ConnectionRequest& request,
                                       bool wide, bool shared);

std::expected<SearchPath, SearchFailure> route_connection(Router& router, const NetJob& job,
                                                          const RoomCodes& options,
                                                          const ConnectionRequest& request);
// Outside shared mode only: which routed nets take the way, and where first.
void find_blockers(Router& router, const NetJob& job, const RoomCodes& options,
                   const ConnectionRequest& request, OpenConnection& open);

// ---- growing a net ----

// Grows the job's routes (the pour way or the tree way) and returns the new routes' ids;
// the world is not changed.
std::vector<std::uint32_t> negotiate_routes(Router& router, std::size_t job);
// negotiate_routes, timed, then every new route inserted into the world.
void add_route(Router& router, std::size_t job);
// A ready route (a row's route): inserted and appended to the job's routes.
void enter_route(Router& router, std::size_t job, Route route);

// Every job not left out, once, in job order; progress gets (0, k, n) after each job.
using RouterProgress = std::function<void(std::uint64_t, std::uint64_t, std::uint64_t)>;
void first_pass(Router& router, const RouterProgress& progress);

// ---- copper in and out ----

void insert_route(Router& router, std::size_t job, const Route& route);
// Takes the routes out of the job and the world, with (unless `forest`) every route that
// ends on a ripped route or on an island a ripped route starts from.
void rip_routes(Router& router, std::size_t job, std::span<const std::uint32_t> ids, bool forest);
void rip_routes(Router& router, std::size_t job, std::span<const std::uint32_t> ids);

// ---- clashes ----

// The separation isolation barriers demand between two nets, 0 when none.
Coord barrier_distance(std::span<const IsolationBlock> blocks, std::uint64_t u, std::uint64_t v);

struct ConflictSide {
  std::uint32_t own = 0;
  std::uint64_t other_job = 0;
  std::uint32_t other = 0;
  auto operator<=>(const ConflictSide&) const = default;
};
// Where the job's routes come closer than the clearance to other nets' routes: sorted,
// each triple once.
std::vector<ConflictSide> route_conflicts(Router& router, std::size_t job);

struct ConflictSite {
  std::uint64_t job_a = 0;
  std::uint64_t job_b = 0;
  Point at;
  std::uint32_t route_a = 0;
  std::uint32_t route_b = 0;
  bool operator==(const ConflictSite&) const = default;
};
// Every clash of real copper between routes of different nets, and every pair of one
// job's vias closer than the via spacing, in the order found.
std::vector<ConflictSite> find_conflicts(Router& router);

struct Clash {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  std::uint32_t first_route = 0;
  std::uint32_t second_route = 0;
};
// Rips one side of every clash; returns the jobs that lost routes.
std::set<std::uint64_t> rip_conflicts(Router& router, std::span<const Clash> clashes);

// ---- the hard pass ----

// The jobs of the clashes to route again: both jobs of each, left-out jobs excluded.
std::set<std::uint64_t> reroute_set(std::span<const Clash> clashes,
                                    std::span<const std::uint8_t> left_out);
// Copies of the listed jobs' states, in ascending job order.
std::vector<std::pair<std::uint64_t, NetState>> snapshot_states(
    const Router& router, const std::set<std::uint64_t>& jobs);
std::vector<Clash> clashes_of(std::span<const ConflictSite> sites);
// Per block, in block order, a copy of its two count planes.
std::vector<std::array<std::vector<std::uint16_t>, 2>> copy_count_planes(
    std::span<const IsolationBlock> blocks);
// The job that loses a site: the lower job when only the higher is left out, else the
// higher (the job itself for a site within one job).
std::uint64_t site_loser(const Router& router, const ConflictSite& site);

// Rounds of negotiated congestion until the rounds deadline (history round each clash,
// a rising overlap price, the clashing jobs ripped and grown again), then the clashes
// left settled for one side and the losers grown without overlap until the settle
// deadline, then blocked jobs re-routed through other nets with full undo, and at the
// end every clash still left settled and recorded as a block of its loser.
void route_hard_pass(Router& router, std::chrono::steady_clock::time_point rounds_deadline,
                     std::chrono::steady_clock::time_point settle_deadline,
                     const RouterProgress& progress);

// The overlap price's factor for a round after the first: at least 1.5, more when the
// rounds' pace would leave the price below 40 at the deadline.
float overlap_factor(float price, double elapsed, std::uint64_t round, double remaining);

}  // namespace kv_route
