// Finishing what the autorouter left open: the open connections of a routed board are
// taken one at a time, shortest first, and each is routed with a route session, proved on
// a rebuilt, filled, connected and design-rule checked copy of the board, and kept only
// when it closes what it should and brings no new finding. The answer is one layout
// change, the reports of the connections finished, left open and routed again, and a
// summary sentence.
//
//   FinishRequest request{.nets = {"SDA"}, .seconds = 30};
//   auto result = finish_connections(input, drawings, request, cancel);   // or a message
//   if (result) merge(result->changes);
//
// Everything here runs on the caller's thread; only the fills and the design-rule check
// inside a board refresh use the data-parallel pool, and their results don't depend on it.
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/input.hpp"
#include "kv-board/route_ids.hpp"
#include "kv-json/value.hpp"

namespace kv_interactive {

using kv_board::BoardInput;
using kv_board::BuiltBoard;
using kv_board::Connectivity;
using kv_board::CopperCode;
using kv_board::DrawingSource;
using kv_board::DrcFinding;
using kv_board::RatsnestLine;
using kv_geom::Coord;
using kv_geom::I128;
using kv_geom::Point;
using kv_geom::Rect;
using FinishClock = std::chrono::steady_clock;
using TextSet = std::set<std::string>;

// ---- records ----

struct FinishRequest {
  std::vector<std::string> nets;  // empty: every net
  double seconds = 0;
  bool shove = true;
  bool auto_routed = true;  // "auto" on what the run adds
  bool take_up = true;
  std::uint8_t vias = 2;  // layer changes one route may make
};

struct TryLimits {
  const std::atomic<bool>* cancel = nullptr;
  FinishClock::time_point deadline;
};

// Zero once cancelled or past the deadline, else the time to it.
std::chrono::nanoseconds remaining_time(const TryLimits& limits, FinishClock::time_point now);
// The earlier of the run's deadline and now plus a third of the budget.
TryLimits try_limits(const std::atomic<bool>* cancel, FinishClock::time_point run_deadline,
                     double seconds, FinishClock::time_point now);

struct Waypoint {
  CopperCode layer = 0;
  Point at;
  bool operator==(const Waypoint&) const = default;
  auto operator<=>(const Waypoint&) const = default;
};

// ---- connection keys and reports ----

struct ConnectionKey {
  std::string net;
  Point lower;
  Point upper;
  bool operator==(const ConnectionKey&) const = default;
  std::strong_ordering operator<=>(const ConnectionKey& other) const;
};
using KeySet = std::set<ConnectionKey>;

ConnectionKey connection_key(const BuiltBoard& board, const RatsnestLine& line);
KeySet open_connection_keys(std::span<const RatsnestLine> lines, const BuiltBoard& board);
bool not_yet_tried(const KeySet& tried, const BuiltBoard& board, const RatsnestLine& line);
// The first line whose key the set lacks.
std::optional<RatsnestLine> first_new_ratsnest_line(const KeySet& seen,
                                                    const Connectivity& connectivity,
                                                    const BuiltBoard& board);
// The straight length of a line, exact squares.
double line_length(const RatsnestLine& line);

struct ConnectionReport {
  std::string net;
  std::string from;
  std::string to;
  std::string note;
  std::pair<double, double> a;  // mm, whole µm
  std::pair<double, double> b;
  bool operator==(const ConnectionReport&) const = default;
};

struct RoutedConnection {
  ConnectionKey key;
  ConnectionReport report;
  std::string summary;
  bool operator==(const RoutedConnection&) const = default;
};

std::string describe_end(const BuiltBoard& board, kv_board::Anchor end);
ConnectionReport connection_report(const BuiltBoard& board, const RatsnestLine& line);
void append_pour_via_notes(std::string& summary, std::span<const std::string> nets);

// "Time ran out; …" from the kept refusal and the kept failure.
std::string time_out_sentence(const std::optional<std::string>& found,
                              const std::optional<std::string>& failure);
// Trailing full stops removed.
std::string without_full_stops(std::string text);

// The after-findings that count against a change: new ids and rises to a more severe
// level; info findings and "unrouted" never count. Waivers are not read.
std::vector<const DrcFinding*> new_drc_findings(std::span<const DrcFinding> before,
                                                std::span<const DrcFinding> after);

// ---- ids ----

using kv_board::layout_item_ids;
std::vector<std::string> ids_not_in(std::span<const kv_model::ResolvedTrack> records,
                                    const TextSet& ids);
std::vector<std::string> ids_not_in(std::span<const kv_model::ResolvedVia> records,
                                    const TextSet& ids);
TextSet json_text_set(const kv_json::Value* value);

// ---- the board refresh ----

struct BoardState {
  kv_board::DrcReport report;
  Connectivity connectivity;
  std::optional<std::vector<kv_board::ZoneFill>> fills;
  std::shared_ptr<const BuiltBoard> board;

  const std::vector<kv_board::ZoneFill>* fill_list() const { return fills ? &*fills : nullptr; }
};

// Built, filled (when the board has zones), connected and checked; `before`'s report lets
// the check skip unchanged items. A failure is the failing step's text.
std::expected<BoardState, std::string> refresh_board(const BoardInput& input,
                                                     const DrawingSource& drawings,
                                                     kv_board::FillCache& cache,
                                                     const BoardState* before);

// ---- the route session the finisher drives ----

enum class SessionMode : std::uint8_t { walkaround, shove, ignore };

struct SessionReply {
  bool valid = false;
  bool reached = false;
  bool completes = false;
  std::optional<std::string> reason;
};

struct SessionCommit {
  kv_json::Value changes;
  bool completes = false;
  std::uint64_t moved = 0;
};

struct SessionStart {
  Point at;  // nm; handed over in mm rounded to whole µm
  CopperCode layer = 0;
  std::optional<Coord> width;  // none: the class's
  bool pair = false;
  SessionMode mode = SessionMode::walkaround;
};

// One live route session as the finisher uses it.
class FinishSession {
 public:
  virtual ~FinishSession() = default;
  virtual void set_mode(SessionMode mode) = 0;
  virtual std::expected<SessionReply, std::string> move_to(double x_mm, double y_mm) = 0;
  virtual SessionReply toggle_posture() = 0;
  // The posture turned over without a step of its own (the next move makes one); a session
  // that can't do that toggles it, step and all.
  virtual void turn_posture() { toggle_posture(); }
  // Where a move to the point ends when it reaches it; none when the session can't tell.
  virtual std::optional<Point> reach_end(double x_mm, double y_mm) const {
    (void)x_mm;
    (void)y_mm;
    return std::nullopt;
  }
  // The board track indices the last move ran into.
  virtual std::vector<std::size_t> blocking_tracks() const = 0;
  virtual std::expected<void, std::string> place_via(CopperCode layer) = 0;
  virtual std::expected<void, std::string> fix_route() = 0;
  virtual bool undo_fix() = 0;
  // The route's last point, when it has one.
  virtual std::optional<Point> last_point() const = 0;
  // How many items a via at the point would come too close to, counting to `limit`.
  virtual std::size_t via_room(Point at, std::size_t limit) = 0;
  virtual std::expected<SessionCommit, std::string> end_route() = 0;
};

using SessionStarter = std::function<std::expected<std::unique_ptr<FinishSession>, std::string>(
    std::shared_ptr<const BuiltBoard>, const std::vector<kv_board::ZoneFill>*,
    const SessionStart&)>;

// The starter finish_connections uses unless its caller gives one.
SessionStarter default_session_starter();

// ---- the run's context ----

struct FinishContext {
  std::optional<std::string> pair_note;
  std::chrono::nanoseconds refresh_time{0};
  const DrawingSource* drawings = nullptr;
  FinishRequest request;
  kv_board::FillCache* cache = nullptr;
  SessionStarter sessions;
};

// ---- the route check ----

struct CheckAccepted {
  BoardInput input;
  BoardState state;
  std::vector<std::string> stitched;
};
struct CheckRejected {
  std::string reason;
};
struct CheckFailed {
  std::string error;
};
using RouteCheck = std::variant<CheckAccepted, CheckRejected, CheckFailed>;

// The change read back and applied to `work`: tracks, then vias, then removals. A track or
// via that doesn't read is the error, and nothing after it is read.
std::expected<void, std::string> apply_route_changes(const kv_json::Value& changes,
                                                     BoardInput& work, bool auto_routed);

RouteCheck check_route_changes(const kv_json::Value& changes, const BoardInput& input,
                               const BoardState& before, std::uint64_t needed,
                               FinishContext& context, const TryLimits& limits,
                               std::chrono::nanoseconds reserve);

// ---- stitching a cut pour ----

std::vector<std::pair<CopperCode, kv_geom::PolygonSet>> island_fill_pieces(
    std::span<const kv_board::ZoneFill> fills, const Connectivity& connectivity, std::size_t net,
    std::size_t island);
// Column by column, rows ascending; points strictly inside.
std::vector<Point> grid_points_inside(const kv_geom::Polygon& polygon, Point centre, Coord step,
                                      std::int64_t c0, std::int64_t c1, std::int64_t a);
// The candidate via points of one overlap piece: a grid of about 400 cells over its box
// (step at least 50,000 nm), nearest the box centre first.
std::vector<Point> stitch_grid_points(const kv_geom::Polygon& piece);
// The spots (at most three) a via of the size could join the two pieces at.
std::vector<Point> stitch_spots(const BoardState& state, const RatsnestLine& line, Coord diameter,
                                Coord drill);
std::expected<std::vector<std::string>, std::string> stitch_cut_pour(
    BoardInput& work, BoardState& state, const BoardState& before, const KeySet& seen,
    std::uint64_t before_open, std::uint64_t needed, FinishContext& context,
    const TryLimits& limits, std::chrono::nanoseconds reserve);

// ---- connection ends and via sites ----

struct EndInfo {
  std::optional<Point> escape;
  kv_board::Anchor item;
  std::vector<CopperCode> layers;
  Point at;
  std::pair<double, double> direction{1.0, 0.0};
};

struct EscapePath {
  Point pad;
  Point escape;
  Coord half_width = 0;
};

std::vector<CopperCode> pad_copper_layers(const BuiltBoard& board,
                                          std::span<const CopperCode> layers);
std::optional<Point> escape_point(const BuiltBoard& board, kv_board::Anchor end, Coord distance);
EndInfo end_info(const BuiltBoard& board, kv_board::Anchor end, Point at, Point other,
                 Coord distance);
Coord route_width(const BuiltBoard& board, const RatsnestLine& line);
bool is_hemmed(std::span<const EscapePath> paths, Point p, Coord diameter, Coord clearance);
std::vector<Point> via_sites(const BuiltBoard& board, const EndInfo& end, Coord diameter,
                             Coord clearance, std::span<const EscapePath> paths);

struct SiteRanking {
  std::span<const EscapePath> paths;
  Coord diameter = 0;
  Coord clearance = 0;
  Point from;
  Point to;
};
void via_site_order(std::vector<Point>& sites, const SiteRanking& ranking);
std::vector<std::pair<Point, Point>> via_site_pairs(std::span<const Point> first,
                                                    std::span<const Point> second, Coord diameter);
void via_pair_order(std::vector<std::pair<Point, Point>>& pairs, const SiteRanking& ranking);
// Count descending, then id in byte order.
std::vector<std::string> blocker_ids(const std::map<std::string, std::uint64_t>& tally);

// ---- driving a session ----

struct WaypointAccepted {
  SessionReply reply;
  bool by_shove = false;
};
struct WaypointBlocked {
  std::vector<std::size_t> tracks;
  std::optional<std::string> reason;
};
struct WaypointError {
  std::string message;
};
using WaypointOutcome = std::variant<WaypointAccepted, WaypointBlocked, WaypointError>;

// `last_unkept`: a reply the last try (shove, the other posture) reaches would not be kept,
// so that try is left out and only its posture turned.
WaypointOutcome reach_waypoint(FinishClock::time_point step_deadline, bool must_complete,
                               Point waypoint, std::uint8_t allow_shove,
                               FinishClock::time_point overall_deadline, FinishSession& session,
                               bool last_unkept = false);

struct SessionKey {
  Coord x = 0;
  Coord y = 0;
  CopperCode layer = 0;
  auto operator<=>(const SessionKey&) const = default;
};
using SessionCache = std::map<SessionKey, std::unique_ptr<FinishSession>>;

struct PlanContext {
  const std::vector<kv_board::ZoneFill>* fills = nullptr;
  Coord width = 0;
  SessionCache cache;
  std::shared_ptr<const BuiltBoard> board;
  std::map<std::string, std::uint64_t> tally;
  FinishClock::time_point deadline;
  const SessionStarter* sessions = nullptr;
};

std::expected<FinishSession*, std::string> cached_session(PlanContext& context, Point at,
                                                          CopperCode layer);

struct PlanRouted {
  std::string summary;
};
struct PlanRejected {
  std::string reason;
};
struct PlanNotReached {
  std::optional<std::string> reason;
};
struct PlanError {
  std::string message;
};
using PlanOutcome = std::variant<PlanRouted, PlanRejected, PlanNotReached, PlanError>;

// The acceptance step's answer: accepted (nothing), rejected (a reason) or failed.
struct AcceptRejected {
  std::string reason;
};
struct AcceptFailed {
  std::string message;
};
using AcceptAnswer = std::variant<std::monostate, AcceptRejected, AcceptFailed>;
using AcceptStep = std::function<AcceptAnswer(SessionCommit)>;

// "on F.Cu", "on F.Cu and B.Cu, through a via", "on F.Cu, In1.Cu, B.Cu, through 2 vias".
std::string plan_clause(std::span<const Waypoint> waypoints, bool shoved, std::uint64_t moved);

PlanOutcome run_plan(PlanContext& context, std::span<const Waypoint> waypoints, Point start,
                     bool shove, const AcceptStep& accept);

std::expected<std::vector<Point>, std::string> reachable_via_sites(
    PlanContext& context, const EndInfo& from, CopperCode layer, std::span<const Point> sites,
    bool shove, const TryLimits& limits);
std::vector<Waypoint> end_targets(const EndInfo& end, CopperCode layer);

// ---- one connection ----

struct RouteRouted {
  BoardInput input;
  BoardState state;
  std::string summary;
};
struct RouteUnrouted {
  std::string reason;
  std::vector<std::string> blockers;
};
struct RouteError {
  std::string message;
};
using ConnectionRoute = std::variant<RouteRouted, RouteUnrouted, RouteError>;

ConnectionRoute route_connection(FinishContext& context, const BoardInput& input,
                                 const BoardState& state, const RatsnestLine& line,
                                 const TryLimits& limits);

// ---- taking up the router's tracks in the way ----

struct TakeUpRouted {
  BoardInput input;
  BoardState state;
  std::vector<RoutedConnection> routed;
};
struct TakeUpUnrouted {
  std::string reason;
};
struct TakeUpError {
  std::string message;
};
using TakeUpResult = std::variant<TakeUpRouted, TakeUpUnrouted, TakeUpError>;

// "track `a`, `b`".
std::string track_list_phrase(std::span<const std::string> ids);
bool is_router_track_of_nets(const kv_board::BoardTrack& track, const BuiltBoard& board,
                             const TextSet& nets);
// Board track indices (ascending, at most four) of the router's tracks of other nets that a
// short probe out of each escaping end runs into.
std::expected<std::vector<std::size_t>, std::string> end_blockers(const FinishContext& context,
                                                                  const BoardState& state,
                                                                  const RatsnestLine& line);
std::expected<std::pair<BoardInput, BoardState>, std::string> take_up_tracks(
    FinishContext& context, const BoardInput& input, const BoardState& state,
    std::span<const std::string> ids, const TryLimits& limits);
// The ids of `current`'s tracks that are new or differ from `given`'s.
TextSet changed_track_ids(std::span<const kv_model::ResolvedTrack> current,
                          std::span<const kv_model::ResolvedTrack> given);
TakeUpResult take_up_blockers(FinishContext& context, const BoardInput& input,
                              const BoardState& state, const RatsnestLine& line,
                              std::span<const std::string> extra, const TryLimits& limits,
                              bool nested, const TextSet& protected_ids);

// ---- a coupled pair ----

struct PairRouted {
  BoardInput input;
  BoardState state;
  std::string note;
};
struct PairNote {
  std::string note;  // for the single route's pair clause
};
struct PairError {
  std::string message;
};
using PairAttempt = std::variant<PairRouted, PairNote, PairError>;

// The line and its partner line routed together as a pair session, on a shared layer or
// through the other outer layer and back.
PairAttempt try_pair_route(FinishContext& context, const BoardInput& input, const BoardState& state,
                           const RatsnestLine& line, const RatsnestLine& partner,
                           const TryLimits& limits);

// ---- the run ----

struct FinishResult {
  std::vector<ConnectionReport> finished;
  std::vector<ConnectionReport> left_open;
  std::vector<ConnectionReport> rerouted;
  std::string summary;
  kv_json::Value changes;
  std::uint64_t added_tracks = 0;
  std::uint64_t added_vias = 0;
  std::uint64_t moved = 0;
  std::uint64_t removed = 0;
  double seconds = 0;
};

// The layout change from `input` to `final`, with the counts it fills in.
kv_json::Value layout_changes(const BoardInput& input, const BoardInput& final_input,
                              bool auto_routed, FinishResult& counts);
std::string finish_summary(const FinishResult& result);

std::expected<FinishResult, std::string> finish_connections(const BoardInput& input,
                                                            const DrawingSource& drawings,
                                                            const FinishRequest& request,
                                                            const std::atomic<bool>& cancel,
                                                            SessionStarter sessions = {});

}  // namespace kv_interactive
