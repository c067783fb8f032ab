// The autorouter's entry: one core pass, the interactive finisher's hand-off inside it,
// and, when the request keeps the existing routes and nets failed, a second pass over the
// failed nets and the nets in their way whose outcome is merged when it is better.
//
//   RouteOptions options = route_options_from_request(request);   // clamped limits
//   auto run = run_autoroute(input, drawings, options, progress, &cancel);
//   if (run) reply(route_stats_json(run->stats), run->change);
//
// Also here: the finisher's request and answer, the second pass's retry set, nearness test,
// tallies and merges, and the readers of the finisher's patch entries.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-route/autoroute.hpp"

namespace kv_route {

// ---- options from a request ----

// What the route request carries (keys "nets", "keepExisting", "timeLimit", "grid").
struct RouteRequest {
  std::vector<std::string> nets;
  bool keep_existing = false;
  std::optional<double> time_limit;  // s
  std::optional<double> grid;        // mm
};

// grid within 0.025 … 0.5 mm (absent stays absent), time limit within 1 … 120 s (10 when
// absent), tidy and finish on, pair tolerance and teardrops absent.
RouteOptions route_options_from_request(const RouteRequest& request);

// ---- the finisher's hand-off ----

struct FinishRequest {
  std::vector<std::string> nets;  // in the context's target order
  double budget = 0;              // s
  std::array<std::uint8_t, 4> options{1, 1, 1, 2};
};

struct LeftOpenConnection {
  std::string net;
  std::string from;  // the two ends as the finisher's reports name them
  std::string to;
  bool operator==(const LeftOpenConnection&) const = default;
};

struct FinishOutcome {
  std::uint64_t made = 0;
  std::vector<LeftOpenConnection> left_open;
  // {"layout": {"removeTracks": [ids], "removeVias": [ids], "tracks": [..], "vias": [..]}}
  kv_json::Value change;
};

// The interactive router's finishing step (a test's finisher instead while one is put in).
// A run that fails answers nothing, so the autorouter's outcome stays as it is.
std::optional<FinishOutcome> finish_connections(const BoardInput& input,
                                                const DrawingSource& drawings,
                                                const FinishRequest& request,
                                                const std::atomic<bool>* cancel);

using Finisher = std::function<std::optional<FinishOutcome>(
    const BoardInput&, const DrawingSource&, const FinishRequest&, const std::atomic<bool>*)>;

// Test seam: while one lives, finish_connections answers with its finisher (one at a time,
// process wide).
class ScopedFinisher {
 public:
  explicit ScopedFinisher(Finisher finisher);
  ~ScopedFinisher();
  ScopedFinisher(const ScopedFinisher&) = delete;
  ScopedFinisher& operator=(const ScopedFinisher&) = delete;
};

// Test seam: while one lives, every reading of the autorouter's clock (route_now,
// negotiate.hpp) is the seam's base, an hour ahead of the steady clock at its start, plus
// one step for each earlier reading on the same thread since then. Phase ends are then
// decided by counts of readings, and the variants' threads, each with its own count, do not
// disturb one another; a search's own checks of the steady clock never reach a deadline
// taken from it. One at a time, process wide.
class ScopedRouteClock {
 public:
  explicit ScopedRouteClock(std::chrono::nanoseconds step);
  ~ScopedRouteClock();
  ScopedRouteClock(const ScopedRouteClock&) = delete;
  ScopedRouteClock& operator=(const ScopedRouteClock&) = delete;
};

// One entry of a patch read as a record; an expression where a number belongs does not
// read. The message is "{path}: {error}".
std::expected<kv_model::Track, std::string> read_patch_track(const kv_json::Value& entry);
std::expected<kv_model::Via, std::string> read_patch_via(const kv_json::Value& entry);

// The string entries of an optional array, once each in byte order.
IdSet patch_id_set(const kv_json::Value* value);

// Kept: the new check's report. Not kept: nothing. A rebuild or check failure: its text.
using FinishAnswer = std::expected<std::optional<kv_board::DrcReport>, std::string>;

// Hands the target nets still open to finish_connections and keeps what comes back only
// when fewer connections stay open without more design-rule errors than `findings` has.
FinishAnswer finish_routes(const RouteContext& context, RoutingOutcome& outcome,
                           std::chrono::nanoseconds budget, const ProgressSink& progress,
                           const std::atomic<bool>* cancel,
                           std::span<const kv_board::DrcFinding> findings);

// The time left before the core's deadline (none past it); halved when the request keeps
// the existing routes.
std::chrono::nanoseconds finisher_budget(std::chrono::steady_clock::time_point started,
                                         std::chrono::steady_clock::time_point now,
                                         const RouteOptions& options);

// The core's finishing step: finish_routes when finishing is on, at least two whole
// seconds are left, target connections are open and the run is not cancelled. A kept
// finish replaces `report`.
std::expected<void, std::string> finish_step(const RouteContext& context, RoutingOutcome& outcome,
                                             kv_board::DrcReport& report,
                                             const ProgressSink& progress,
                                             const std::atomic<bool>* cancel);

// ---- the second pass ----

using NetTallies = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

// Every failure's net and the nets it names in its way.
NameSet retry_names(std::span<const Failure> failures);
// Open lines of every outcome in mm, {ax, ay, bx, by}.
std::vector<std::array<double, 4>> open_lines_mm(std::span<const NetOutcome> outcomes);
// The plain points of a path, arcs skipped.
std::vector<std::pair<double, double>> plain_points(std::span<const kv_model::ResolvedPathPoint> path);
// 0 when the two pieces cross, else the least of the four point-to-piece distances.
double piece_distance(const std::array<double, 4>& line, std::pair<double, double> p,
                      std::pair<double, double> q);
// Adds the net of every automatic, unlocked track within its half width plus 1 mm of an
// open line.
void widen_by_nearness(NameSet& names, std::span<const kv_model::ResolvedTrack> tracks,
                       std::span<const std::array<double, 4>> lines);
// (connections, unrouted) per net; the later of a repeated net wins.
NetTallies net_tally_map(std::span<const NetOutcome> outcomes);
std::uint64_t open_sum(const NetTallies& tallies);
// The retried nets set to none open, then the second pass's tallies entered.
void enter_second_tallies(NetTallies& tallies, const NameSet& retried,
                          std::span<const NetOutcome> second);

// The merged result of a kept second pass over the run's own input (without the first
// pass's routes).
RouteResult merge_passes(const BoardInput& input, const RouteOptions& options, RouteResult first,
                         RouteResult second, const NameSet& retried, const NetTallies& tallies,
                         std::span<const NetOutcome> second_outcomes, double seconds);

// The second pass over the first pass's outcome: A unchanged, a merged result, or the
// second core pass's error.
std::expected<RouteResult, std::string> second_pass(
    const BoardInput& input, const DrawingSource& drawings, const RouteOptions& options,
    const ProgressSink& progress, const std::atomic<bool>* cancel, CoreResult first,
    std::chrono::nanoseconds remaining, std::chrono::steady_clock::time_point started);

// ---- the entry ----

std::expected<RouteResult, std::string> run_autoroute(const BoardInput& input,
                                                      const DrawingSource& drawings,
                                                      const RouteOptions& options,
                                                      const ProgressSink& progress,
                                                      const std::atomic<bool>* cancel);

}  // namespace kv_route
