// One whole routing attempt of a board under one variant (greed, power nets last or not),
// the outcome it hands on and the measures every later stage judges outcomes by, the four
// attempts run at once and the choice of the best.
//
//   RouteContext ctx = ...;                      // the board, its plan, world and input
//   auto slots = run_variants(ctx, nullptr, progress, &cancel);
//   auto best = choose_outcome(std::move(slots));   // fewer open, A over B, vias, length
//
// Every deadline of an attempt is a share of one budget measured from the core's start;
// the router's clock decides them, and tests drive it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/input.hpp"
#include "kv-board/outline.hpp"
#include "kv-route/negotiate.hpp"
#include "kv-route/output.hpp"
#include "kv-route/pair.hpp"
#include "kv-route/switches.hpp"

namespace kv_route {

using kv_board::DrawingRings;
using kv_board::DrawingSource;
using kv_board::FillCache;
using kv_board::ZoneFill;

// ---- drawings ----

// Asks its source once per name and remembers the answer, failures too; no lock is held
// while the source is asked.
class CachedDrawings final : public DrawingSource {
 public:
  explicit CachedDrawings(const DrawingSource& inner) : inner_(&inner) {}
  std::expected<DrawingRings, std::string> load(std::string_view name) const override;
  // What was asked so far, for the builds that follow.
  std::map<std::string, std::expected<DrawingRings, std::string>> take();

 private:
  const DrawingSource* inner_;
  mutable std::shared_mutex lock_;
  mutable std::map<std::string, std::expected<DrawingRings, std::string>, std::less<>> cache_;
};

// A frozen set of answers; a name it lacks is "there's no drawing `{}`".
class DrawingMap final : public DrawingSource {
 public:
  DrawingMap() = default;
  explicit DrawingMap(std::map<std::string, std::expected<DrawingRings, std::string>> answers)
      : answers_(answers.begin(), answers.end()) {}
  std::expected<DrawingRings, std::string> load(std::string_view name) const override;

 private:
  std::map<std::string, std::expected<DrawingRings, std::string>, std::less<>> answers_;
};

// ---- run records ----

struct RouteOptions {
  std::optional<double> grid;            // mm
  std::optional<double> pair_tolerance;  // mm
  std::vector<std::string> nets;
  std::chrono::nanoseconds time_limit{std::chrono::seconds(10)};
  bool keep_existing = false;
  bool tidy = true;
  bool finish = true;
  std::optional<bool> teardrops;
};

struct RouteProgress {
  std::uint64_t round = 0;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint8_t stage = 0;
  bool operator==(const RouteProgress&) const = default;
};
using ProgressSink = std::function<void(const RouteProgress&)>;
// Stage 1 for round 0, else 2.
void stage_progress(const ProgressSink& sink, std::uint64_t round, std::uint64_t done,
                    std::uint64_t total);

// A route made before the variants (a row's route) that every attempt enters first.
struct SeedRoute {
  std::uint64_t net = 0;
  std::string end_a;  // board item ids
  std::string end_b;
  Route route;
};

struct TargetNet {
  std::uint64_t net = 0;
  std::uint64_t unrouted = 0;
  bool pour = false;
};
struct BaselineNet {
  std::uint64_t net = 0;
  std::uint64_t unrouted = 0;
};

struct RouteContext {
  BoardInput input;
  BuiltBoard board;
  Connectivity connectivity;
  std::vector<NetJob> plan;
  std::vector<TargetNet> target_nets;
  std::vector<BaselineNet> baseline_nets;
  World world;
  std::vector<NetResult> fixed;
  std::vector<SeedRoute> seeds;
  // The differential pairs routed before the variants; their halves reach every rebuild
  // through the fixed routes. Empty in the context without the coupled pairs.
  std::vector<PairRoute> pairs;
  std::optional<std::vector<std::uint64_t>> net_filter;
  std::chrono::steady_clock::time_point started;
  FillCache fill_cache;
  RouteOptions options;
  PlanBase rules;
  std::set<std::uint64_t> pour_nets;
  PadEscapes lanes;
  Coord pitch = 0;
  DrawingMap drawings;
};

// ---- the outcome and its measures ----

struct RoutingOutcome {
  BuiltBoard board;
  std::vector<NetResult> routes;
  std::vector<kv_model::Track> tracks;
  std::vector<kv_model::Via> vias;
  Connectivity connectivity;
  std::optional<std::vector<ZoneFill>> fills;
  std::uint64_t rounds = 0;
  std::uint64_t open = 0;
  std::uint64_t via_count = 0;
  std::uint64_t length_um = 0;
  // Whether a deadline or the cancel flag may have cut a phase short (the clock was at or
  // past a phase's deadline when the phase ended): only an attempt without one repeats
  // exactly.
  bool cut_short = false;
};

// Rebuilds board, fills and connectivity from the outcome's tracks and vias; the four
// figures and the routes stay.
std::expected<void, std::string> refresh_outcome(const RouteContext& context,
                                                 RoutingOutcome& outcome);
// A copy without the listed tracks, rebuilt; the outcome given is left as it was.
std::expected<RoutingOutcome, std::string> outcome_without_tracks(const RouteContext& context,
                                                                  const RoutingOutcome& outcome,
                                                                  const std::set<std::string>& ids);
// The target nets' unrouted counts plus the rise of every baseline net's.
std::uint64_t open_score(const RouteContext& context, std::span<const kv_board::NetStatus> nets);
std::uint64_t target_unrouted(std::span<const TargetNet> targets,
                              std::span<const kv_board::NetStatus> nets);
// A track point's millimetres when it is a plain pair of numbers (no expression).
std::optional<std::pair<double, double>> plain_track_point(const kv_model::TrackPoint& p);
// mm over pieces between two plain points.
double track_length(std::span<const kv_model::Track> tracks);
std::uint64_t count_bends(std::span<const kv_model::Track> tracks);
// Errors without a waiver whose rule is not "unrouted".
std::uint64_t drc_error_count(std::span<const kv_board::DrcFinding> findings);
// The context's fixed routes, then each pair's first and second half.
std::vector<NetResult> fixed_routes(const RouteContext& context);
// mm → whole µm, rounded; negative 0, too large the largest value.
std::uint64_t length_in_um(double mm);

// ---- one attempt ----

struct Variant {
  float greed = 1.3f;
  bool power_last = false;
  bool operator==(const Variant&) const = default;
};
// "Variant { greed: 1.3, power_last: false }".
std::string variant_text(const Variant& variant);
inline constexpr std::array<Variant, 4> VARIANTS{
    Variant{1.3f, false}, Variant{2.0f, false}, Variant{1.3f, true}, Variant{2.0f, true}};

// Deadlines as shares of an attempt's budget: A + U·x.
struct VariantSchedule {
  std::chrono::steady_clock::time_point anchor;
  std::chrono::nanoseconds budget{0};
  std::chrono::nanoseconds limit{0};
  std::chrono::steady_clock::time_point at(double share) const;
};
VariantSchedule variant_schedule(std::chrono::steady_clock::time_point started,
                                 std::chrono::nanoseconds limit, bool reserve);
// When an attempt's phases end: the first pass; the settle rounds' rounds and the
// rerouting after them; repair, which starts wherever the settle rounds stop; tidying; the
// last start of an early pour round and its pass deadline.
struct PhaseDeadlines {
  std::chrono::steady_clock::time_point first_pass, rounds, settle, repair, tidy, early_pours,
      pour_pass;
};
PhaseDeadlines phase_deadlines(const VariantSchedule& schedule);

// The router's costs of one attempt.
SearchCosts variant_costs(std::uint64_t layers, Coord pitch, const RouteSwitches& switches,
                          std::uint64_t index, float greed, std::chrono::nanoseconds limit);
// Bit i per copper layer, inner layers with a zone cleared, low eight bits.
std::uint8_t variant_layer_mask(const BuiltBoard& board);
// The entries an attempt routes: all but the pour nets without an inner plane, which are
// left to pour joining.
std::vector<NetJob> plan_routed_entries(std::span<const NetJob> plan);
// Whether a pour round's joins across signals are undone: the open connections rose (a
// fall counts as no rise) by at least as many as the joins made.
bool pour_joins_cost_more(std::uint64_t before, std::uint64_t after, std::uint64_t joins);
// Kind 2 (power) entries moved after all others, every other order kept.
std::vector<NetJob> power_last_order(std::vector<NetJob> plan);

// One pour-join round of an attempt, for measurements and tests.
struct PourRoundTrace {
  std::uint64_t needed = 0;  // islands to join, over the pour nets
  std::uint64_t around = 0;  // joined around signals
  std::uint64_t across = 0;  // joined across signals, before any undo
  bool undone = false;
  // For a round that tried joins across signals: the router before them and at the
  // round's end, with its costs and open totals.
  std::optional<RouterCheckpoint> before, after;
  SearchCosts costs_before, costs_after;
  std::uint64_t open_before = 0, open_after = 0;
};

struct VariantRun {
  const RouteSwitches* switches = nullptr;  // the process's when null
  RouterClock clock;                        // the autorouter's clock when empty
  // When given, the router's open total after the first pass, the settle rounds, repair
  // and tidying, then the outcome's open score (for measurements).
  std::vector<std::uint64_t>* phase_open = nullptr;
  // When given, whether the router's copy of the world still held the context's read
  // planes (obstacle cells, via marks, lanes, block distances) when the attempt ended.
  bool* planes_shared = nullptr;
  // When given, one entry per pour-join round.
  std::vector<PourRoundTrace>* pour_rounds = nullptr;
};

std::expected<RoutingOutcome, std::string> route_variant(const RouteContext& context,
                                                         std::uint64_t index, float greed,
                                                         bool power_last,
                                                         const ProgressSink& progress,
                                                         const std::atomic<bool>* cancel,
                                                         const VariantRun& run = {});

// ---- four at once ----

struct VariantSlot {
  bool context_b = false;
  std::expected<RoutingOutcome, std::string> outcome;
};
// Four attempts on four threads of their own, slots in table order; only variant 0
// reports progress.
std::vector<VariantSlot> run_variants(const RouteContext& a, const RouteContext* b,
                                      const ProgressSink& progress,
                                      const std::atomic<bool>* cancel,
                                      const VariantRun& run = {});

struct ChosenOutcome {
  RoutingOutcome outcome;
  bool context_b = false;
};
// The first error ends the choice; else fewer open, context A over B, fewer vias, less
// length, the lower index.
std::expected<ChosenOutcome, std::string> choose_outcome(
    std::vector<VariantSlot> slots, std::chrono::steady_clock::time_point started);

}  // namespace kv_route
