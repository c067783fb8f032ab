// One whole routing pass over a design's board: the automatic routes the request
// replaces are stripped, the board is built, filled and planned, the world is set up
// (pitch, margin, legend rooms), the pads are escaped, the four variants run and the best
// is cleaned up against the design-rule check (its own copper named by errors, dangling
// tracks, ties for starved pours) and reported: the layout change, the figures, one
// failure per net left open with the sentence a user reads.
//
//   auto done = autoroute_core(input, drawings, options, progress, &cancel);
//   if (done) std::cout << kv_json::to_compact(route_stats_json(done->result.stats));
//
// Also here: the small selection rules of a request (which names, which routes go, which
// pour nets), the id sets the clean-up works on, and the lists the result is made of.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/input.hpp"
#include "kv-json/value.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/layout.hpp"
#include "kv-route/tie.hpp"
#include "kv-route/variants.hpp"

namespace kv_route {

// ---- result records ----

struct Failure {
  std::string net;
  std::uint64_t unrouted = 0;
  std::string reason;
  std::optional<std::pair<double, double>> at;  // mm
  std::optional<std::string> layer;
  std::vector<std::string> blocked_by;
  bool operator==(const Failure&) const = default;
};

struct PairStats {
  std::array<std::string, 2> nets;
  std::array<double, 2> lengths{0, 0};  // mm
  double skew = 0;
  bool coupled = false;
  double coupled_share = 0;
  double target = 0.15;  // mm
  bool operator==(const PairStats&) const = default;
};

struct RouteStats {
  std::uint64_t nets = 0;
  std::uint64_t routed = 0;
  std::vector<Failure> failed;
  std::uint64_t connections = 0;
  std::uint64_t connections_routed = 0;
  double length = 0;  // mm
  std::uint64_t vias = 0;
  std::uint64_t tracks = 0;
  std::uint64_t bends = 0;
  std::uint64_t iterations = 0;
  double time = 0;  // s
  std::uint64_t drc_errors = 0;
  std::uint64_t drc_warnings = 0;
  double grid = 0;  // mm
  bool cancelled = false;
  std::vector<PairStats> pairs;
  bool operator==(const RouteStats&) const = default;
};

struct RouteResult {
  std::vector<kv_model::Track> tracks;
  std::vector<kv_model::Via> vias;
  RouteStats stats;
  kv_model::Changes change;
  bool operator==(const RouteResult&) const = default;
};

// One net the pass accounts for; the entry's second pass reads it, callers never see it.
struct NetOutcome {
  std::string net;
  std::vector<std::array<std::int64_t, 4>> lines;  // x1, y1, x2, y2 in nm
  std::uint64_t connections = 0;
  std::uint64_t unrouted = 0;
  bool operator==(const NetOutcome&) const = default;
};

struct CoreResult {
  RouteResult result;
  std::vector<NetOutcome> nets;
};

// JSON objects with the keys in the order a client reads them ("at", "layer" and
// "blockedBy" only when there is something to say).
kv_json::Value failure_json(const Failure& failure);
kv_json::Value pair_stats_json(const PairStats& pair);
kv_json::Value route_stats_json(const RouteStats& stats);

// ---- the request's selection ----

using NameSet = std::set<std::string>;  // byte order, each name once

NameSet requested_net_set(std::span<const std::string> nets);
// Remove every automatic, unlocked record of a requested net (any net when none is
// named); nothing when the request keeps what exists.
void drop_replaced_tracks(std::vector<kv_model::ResolvedTrack>& tracks, const NameSet& names,
                          const RouteOptions& options);
void drop_replaced_vias(std::vector<kv_model::ResolvedVia>& vias, const NameSet& names,
                        const RouteOptions& options);
// The board's indices of the names it has, in name order; none when no name is given.
std::optional<std::vector<std::uint64_t>> requested_nets_on_board(const NameSet& names,
                                                                  const BuiltBoard& board);
// Nets owning a zone on some copper layer, with two pads or more, outside the request;
// empty when the request names none.
std::set<std::uint64_t> other_pour_nets(const BuiltBoard& board, const NameSet& names);
// (net, unrouted) per net, 0 past the end of the connectivity's list.
std::vector<BaselineNet> pour_net_unrouted(const std::set<std::uint64_t>& nets,
                                           const Connectivity& connectivity);
std::vector<std::string> change_net_list(const NameSet& names);
void requested_names_only(std::vector<std::string>& names, const NameSet& set);

// ---- id sets ----

using IdSet = std::set<std::string>;

IdSet layout_ids(std::span<const kv_model::Track> tracks);
IdSet layout_ids(std::span<const kv_model::Via> vias);
IdSet layout_ids(std::span<const kv_model::ResolvedTrack> tracks);
IdSet layout_ids(std::span<const kv_model::ResolvedVia> vias);
IdSet track_ids_of_lists(std::span<const kv_model::ResolvedTrack> first,
                         std::span<const kv_model::Track> second);
IdSet finding_id_set(std::span<const kv_board::DrcFinding> findings);
// The new tracks and vias that unwaived errors other than "unrouted" point at.
IdSet drc_named_ids(std::span<const kv_board::DrcFinding> findings,
                    std::span<const kv_model::Track> tracks, std::span<const kv_model::Via> vias);
// New tracks with a dangling end; of those, the ones whose end is covered by own copper.
IdSet end_named_ids(std::span<const kv_board::DanglingEnd> ends,
                    std::span<const kv_board::BoardTrack> board_tracks,
                    std::span<const kv_model::Track> tracks);
IdSet end_named_ids_flagged(std::span<const kv_board::DanglingEnd> ends,
                            std::span<const kv_board::BoardTrack> board_tracks, const IdSet& ids);
IdSet single_id_set(std::string id);
void remove_tracks_by_id(std::vector<kv_model::Track>& tracks, const IdSet& ids);
void remove_vias_by_id(std::vector<kv_model::Via>& vias, const IdSet& ids);

// ---- result lists ----

// Copies of the automatic, unlocked records of requested nets, only when the request keeps
// them.
std::vector<kv_model::Track> kept_auto_tracks(std::span<const kv_model::ResolvedTrack> tracks,
                                              const NameSet& names, const RouteOptions& options);
std::vector<kv_model::Via> kept_auto_vias(std::span<const kv_model::ResolvedVia> vias,
                                          const NameSet& names, const RouteOptions& options);
void append_tracks(std::vector<kv_model::Track>& list, std::span<const kv_model::Track> more);
void append_vias(std::vector<kv_model::Via>& list, std::span<const kv_model::Via> more);
// Ties of the requested nets only; all when none is requested.
void keep_listed_wires(std::vector<PourTie>& ties,
                       const std::optional<std::vector<std::uint64_t>>& nets);

struct NetSummary {
  std::uint64_t net = 0;
  std::uint64_t connections = 0;
  bool pour = false;
  bool operator==(const NetSummary&) const = default;
};
// Per planned net (the later entry of a repeated net wins): terminals − 1 and the pour
// kind, ascending by net.
std::vector<NetSummary> plan_net_summary(std::span<const NetJob> plan);
std::vector<std::array<std::int64_t, 4>> net_segments(std::span<const kv_board::RatsnestLine> lines,
                                                      std::uint64_t net);
// The net's shortest line (squared length, the first of equals).
std::optional<kv_board::RatsnestLine> shortest_ratsnest_line(
    std::span<const kv_board::RatsnestLine> lines, std::uint64_t net);
std::vector<std::string> net_names_of(std::span<const std::uint64_t> nets, const BuiltBoard& board);

// The change that replaces the automatic routes of the named nets (all when none).
kv_model::Changes auto_routes_change(std::vector<std::string> nets,
                                     std::vector<kv_model::Track> tracks,
                                     std::vector<kv_model::Via> vias);

// ---- set-up ----

// Whole µm of the given grid, clamped to 10 … 500 µm; else the finest of 50 … 200 µm
// that keeps the outline's box within 1.5 M cells, else 250 µm.
Coord route_pitch(std::optional<double> grid_mm, const BuiltBoard& board);
// The world a plan needs: codes kept out as far as its widest copper (a pair member's
// run beside its partner counted) plus its clearance and 1 µm.
WorldSettings route_world_settings(std::span<const NetJob> plan, Coord clearance, Coord pitch);
// The nine process rules of the board in nm; the two inner hole values fall back to the
// outer ones.
std::array<Coord, 9> process_rules(const kv_board::BoardRules& rules);
// Boxes vias keep clear of: each placed part's pin-legend room (board frame), then the
// board's drawn, shown legends grown by the silkscreen clearance.
std::vector<Rect> legend_rooms(const BuiltBoard& board, const BoardInput& input);

// ---- blockers ----

struct Blockers {
  std::vector<std::string> blocker_nets;
  std::string near_text;
  bool operator==(const Blockers&) const = default;
};
// What copper lies within 1 mm of the spot, on every layer, other than the net's own.
std::optional<Blockers> describe_blockers(const BuiltBoard& board, std::string_view net,
                                          Point spot);

// ---- pour ties ----

struct TieBaseline {
  IdSet ids;
  const kv_board::DrcReport* report = nullptr;
};
struct TieTrial {
  RoutingOutcome outcome;
  kv_board::DrcReport report;
  bool has_new = false;
  IdSet named;
};
std::expected<TieTrial, std::string> check_with_ties(const RouteContext& context,
                                                     const TieBaseline& baseline,
                                                     const RoutingOutcome& outcome,
                                                     std::span<const kv_model::Track> ties);
bool ties_help(const RouteContext& context, std::span<const kv_board::NetStatus> trial_nets,
               std::span<const kv_board::DrcFinding> trial_findings,
               std::span<const kv_board::DrcFinding> current_findings,
               std::span<const kv_board::NetStatus> current_nets);

// ---- clean-up and result ----

// Teardrops (only for an explicit true), the run's copper named by errors, dangling
// tracks, pour ties; the report is the last check's.
std::expected<kv_board::DrcReport, std::string> clean_up(const RouteContext& context,
                                                         RoutingOutcome& outcome,
                                                         const RouteSwitches& switches);

CoreResult core_result(const RouteContext& context, const RoutingOutcome& outcome,
                       const kv_board::DrcReport& report, bool cancelled);

// ---- the pass ----

// "{seconds:8.3} s  {label}" on the standard error stream when KV_ROUTE_DEBUG is set.
void route_debug_line(std::chrono::steady_clock::time_point started, std::string_view label);

// Net indices are kept in 16 bits by the world: a board this large cannot be routed.
inline constexpr std::uint64_t MAX_ROUTE_NETS = 32'766;

std::expected<CoreResult, std::string> autoroute_core(const BoardInput& input,
                                                      const DrawingSource& drawings,
                                                      const RouteOptions& options,
                                                      const ProgressSink& progress,
                                                      const std::atomic<bool>* cancel);

// Debug forms: "[1.5, 2.0]", a width's shortest text, a set {"a", "b"}, a list ["a"].
std::string debug_point(double x, double y);
std::string debug_width(double mm);
std::string debug_id_set(const IdSet& ids);
std::string debug_id_list(std::span<const std::string> ids);
// "    {rule} {message}" for findings naming removed ids, then vias, then tracks.
std::string removal_listing(std::span<const kv_board::DrcFinding> findings, const IdSet& ids,
                            const RoutingOutcome& outcome);

}  // namespace kv_route
