// A route session: one new track (or a differential pair's two) drawn from existing copper
// towards a cursor, one router step per cursor move, with legs fixed one by one, vias to
// other layers and undo. Every operation answers the session's view for the front end.
//
//   auto session = start_route(board, fills, options);   // or a sentence for the user
//   auto view = move_route_to(*session, 12.5, 3.0);
//   fix_route(*session);
//   auto done = end_route(std::move(*session));           // the commit's answer
//
// A session is used by one operation at a time and moved, never shared; the board and the
// fills are shared and only read.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kv-board/connectivity.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-interactive/geom.hpp"
#include "kv-interactive/walk.hpp"
#include "kv-interactive/world.hpp"

namespace kv_interactive {

struct StepContext;

enum class Mode : std::uint8_t { Walkaround, Shove, Ignore };
enum class Posture : std::uint8_t { DiagonalFirst, StraightFirst };

std::string_view mode_name(Mode mode);        // "walkaround", "shove", "ignore"
std::string_view posture_name(Posture posture);  // "diagonalFirst", "straightFirst"

// A piece of board copper: a pad, track or via by its index in the board's lists.
struct ItemRef {
  enum class Kind : std::uint8_t { Pad, Track, Via };
  Kind kind = Kind::Pad;
  std::uint32_t index = 0;
  bool operator==(const ItemRef&) const = default;
};

// Via drill and diameter; millimetres in the options, nanometres in the session.
template <class T>
struct ViaSizeOf {
  T drill{};
  T diameter{};
  bool operator==(const ViaSizeOf&) const = default;
};
using ViaSizeMm = ViaSizeOf<double>;
using ViaSize = ViaSizeOf<Coord>;

struct StartOptions {
  std::array<double, 2> at{};  // mm
  CopperCode layer = 0;
  Mode mode = Mode::Walkaround;
  Posture posture = Posture::DiagonalFirst;
  std::optional<double> snap;   // mm; absent: 0.5 mm
  std::optional<double> width;  // mm; absent: the net class's
  std::optional<ViaSizeMm> via;
  bool pair = false;
  std::optional<double> budget;  // ms; absent: 40 ms; 0, negative or NaN: none
};

// One fixed leg (points on a layer, with the partner's points in a pair) or one via (its
// centre, with the partner via's in a pair).
struct FixedPiece {
  enum class Kind : std::uint8_t { Leg, Via };
  Kind kind = Kind::Leg;
  Path points;
  std::optional<Path> partner_points;
  CopperCode layer = 0;
  Point centre;
  std::optional<Point> partner_centre;
  bool operator==(const FixedPiece&) const = default;
};

struct PairState {
  ItemRef partner;
  std::uint32_t partner_net = 0;
  Coord width = 0;
  Coord gap = 0;
  Coord pitch = 0;
  Coord via_pitch = 0;
  Coord span = 0;
  Point partner_anchor;
  std::optional<std::uint8_t> heading;
  std::int8_t side = 1;
  bool operator==(const PairState&) const = default;
};

// The partner's half of a pair step.
struct PairStepPart {
  std::optional<ItemRef> partner_target;
  Path partner_path;
  std::optional<std::uint8_t> heading;
  std::int8_t side = 1;
};

// One step's proposal: the route from the anchor towards the cursor and what it meets.
struct RouteStep {
  std::optional<ItemRef> target;
  std::optional<PairStepPart> pair;
  Path path;
  std::vector<Collision> hits;
  WorldOverlay moves;
  std::vector<std::uint32_t> replaced_tracks;
  std::vector<std::uint32_t> replaced_vias;
  std::optional<std::string> message;
  std::optional<Collision> blocker;
  MovedItems shoved;
  bool reached = false;

  static RouteStep empty() { return {}; }
};

// What a fixed piece changed, to take it back exactly.
struct UndoRecord {
  struct PairPart {
    Point partner_anchor;
    std::optional<std::uint8_t> heading;
    std::int8_t side = 1;
  };
  Point anchor;
  DirectionSets start_directions;
  CopperCode layer = 0;
  std::optional<PairPart> partner;
  std::vector<std::pair<MovableRef, std::optional<ItemGeometry>>> edits;
  std::vector<std::uint32_t> added;
  std::vector<std::uint32_t> hidden;
};

// A search cache lent to one step at a time; the flag catches a second borrower.
struct StepCache {
  HullCache hulls;
  HeldHullCaches held;
  bool in_use = false;
  void clear();
};

struct RouteSession {
  std::shared_ptr<const BuiltBoard> board;
  std::shared_ptr<const std::vector<kv_board::ZoneFill>> fills;
  SessionWorld world;
  kv_board::IslandMap islands;
  std::uint32_t net = 0;
  CopperCode layer = 0;
  Coord width = 0;
  ViaSize via;
  Coord snap = 0;
  Mode mode = Mode::Walkaround;
  Posture posture = Posture::DiagonalFirst;
  std::optional<PairState> pair;
  ItemRef start;
  DirectionSets start_directions;
  Point anchor;
  Point cursor;
  std::vector<FixedPiece> fixed;
  std::vector<UndoRecord> undo;
  MovedItems track_edits;
  RouteStep step;
  StepCache walk_cache;
  StepCache shove_cache;
  std::optional<std::chrono::nanoseconds> step_budget;
  bool timed_out = false;

  RouteSession() = default;
  RouteSession(RouteSession&&) noexcept = default;
  RouteSession& operator=(RouteSession&&) noexcept = default;
  RouteSession(const RouteSession&) = delete;
  RouteSession& operator=(const RouteSession&) = delete;
};

// ---- the view the front end receives ----

struct ViewTrack {
  CopperCode layer = 0;
  double width = 0;
  std::vector<std::array<double, 2>> points;
  bool fixed = false;
  bool operator==(const ViewTrack&) const = default;
};

struct ViewVia {
  std::array<double, 2> at{};
  double drill = 0;
  double diameter = 0;
  bool fixed = false;
  bool operator==(const ViewVia&) const = default;
};

// A board track or via the route moves, in its new shape (millimetres).
struct MovedEntry {
  MovableRef::Kind kind = MovableRef::Kind::Track;
  std::string id;
  std::array<double, 2> at{};  // a via
  CopperCode layer = 0;        // a track
  double width = 0;
  std::vector<std::array<double, 2>> points;
  bool operator==(const MovedEntry&) const = default;
};

struct PairView {
  std::string net;
  double gap = 0;
  std::vector<ViewTrack> tracks;
  std::vector<ViewVia> vias;
  double length = 0;
  bool operator==(const PairView&) const = default;
};

struct RouteView {
  std::string net;
  CopperCode layer = 0;
  double width = 0;
  double clearance = 0;
  ViaSizeMm via;
  Mode mode = Mode::Walkaround;
  Posture posture = Posture::DiagonalFirst;
  std::vector<ViewTrack> tracks;
  std::vector<ViewVia> vias;
  std::vector<MovedEntry> shoved;
  bool valid = true;
  std::optional<std::string> reason;
  bool reached = false;
  bool completes = false;
  std::vector<std::string> replaces_tracks;
  std::vector<std::string> replaces_vias;
  std::vector<CollisionNote> collisions;
  std::optional<std::array<double, 2>> goal;
  double length = 0;
  std::optional<PairView> pair;
  bool operator==(const RouteView&) const = default;
};

// ---- small rules ----

// Millimetres to whole nanometres, or "{what} ({value}) isn't a usable length in
// millimeters.".
std::expected<Coord, std::string> parse_mm_arg(double value, std::string_view what);
// Whole nanometres as millimetres for a sentence: "0.5", "12.25", "-3".
std::string mm_text(Coord nm);

// Runs the session's step; with a budget under a deadline of now plus the budget (or an
// earlier one the thread has), restored afterwards. True when time ran out.
bool step_with_budget(std::optional<std::chrono::nanoseconds> budget, RouteSession& session);
// The same rule around any step.
bool run_with_budget(std::optional<std::chrono::nanoseconds> budget,
                     const std::function<void()>& step);

// ---- the session ----

std::expected<RouteSession, std::string> start_route(
    std::shared_ptr<const BuiltBoard> board,
    std::shared_ptr<const std::vector<kv_board::ZoneFill>> fills, const StartOptions& options);

// One step from the anchor towards the cursor; writes only `step` and the caches.
void advance_route(RouteSession& session);
// Where a single route's step towards the cursor ends when it reaches: the copper of the
// route's net it snaps to there, else the cursor.
Point step_goal(const RouteSession& session, Point cursor);

std::expected<RouteView, std::string> move_route_to(RouteSession& session, double x, double y);
RouteView toggle_posture(RouteSession& session);
RouteView set_route_mode(RouteSession& session, Mode mode);
std::expected<RouteView, std::string> fix_route(RouteSession& session);
RouteView undo_route(RouteSession& session);

// Fixes the proposal; the refusal's sentence when it may not be fixed.
std::optional<std::string> fix_proposal(RouteSession& session);
// Takes back the last fixed piece; false when there was none.
bool undo_fix(RouteSession& session);

// A via target: a copper layer, or the other side (B.Cu from F.Cu, else F.Cu).
struct ViaTarget {
  std::optional<CopperCode> layer;  // none: the other side
};
std::expected<RouteView, std::string> place_via(RouteSession& session, ViaTarget target);
// What a via of the session's size at the point would come too close to, at most `limit`.
std::vector<Collision> via_room(const RouteSession& session, Point at, std::size_t limit = 8);

// The copper the last fixed piece ends on (the partner's with `partner`).
std::optional<ItemRef> end_item(const RouteSession& session, bool partner);

// The board tracks and vias (indices, ascending) the latest step runs into.
struct BlockingItems {
  std::vector<std::uint32_t> tracks;
  std::vector<std::uint32_t> vias;
  bool operator==(const BlockingItems&) const = default;
};
BlockingItems blocking_items(const RouteSession& session);

// The directions the net's tracks on the layer make at the point.
DirectionSets copper_directions(const BuiltBoard& board, const MovedItems& track_edits,
                                std::uint32_t net, CopperCode layer, Point at);
// The net's board tracks on the session's layer (board shapes, some left out) and then the
// session's fixed legs there.
std::vector<Path> own_copper_lines(const RouteSession& session, std::uint32_t net,
                                   const std::vector<std::uint32_t>& leave_out);

// The world layer index of a copper layer.
std::optional<std::uint32_t> world_layer_index(const SessionWorld& world, CopperCode layer);

// Whether two board items lie on the same copper island (two without one count as one).
bool same_island(const kv_board::IslandMap& islands, ItemRef a, ItemRef b);

// ---- pieces the route and pair steps share ----

// Holds a search cache for one step; a second borrower is a fault of the caller's locking.
struct CacheLoan {
  StepCache& cache;
  explicit CacheLoan(StepCache& c);
  ~CacheLoan();
  CacheLoan(const CacheLoan&) = delete;
  CacheLoan& operator=(const CacheLoan&) = delete;
};
// A shove step's context over the session: its board, world, edits, both search caches
// (held by the caller's loans), the layer, the net and the width.
StepContext shove_context(const BuiltBoard& board, RouteSession& s, std::uint32_t layer);
// A piece of the session's own copper (a dot for equal points).
WorldItem route_piece_item(std::uint32_t net, Point a, Point b, Coord width, std::uint32_t layers);
// A placed via's disc on every layer and its drill.
std::vector<WorldItem> session_via_items(const SessionWorld& world, std::uint32_t net, Point at,
                                         const ViaSize& size);
// The distance from p to the piece a-b (to an end beyond it, else across it).
double piece_distance(Point p, Point a, Point b);
std::uint32_t world_layer_bit(const SessionWorld& world, CopperCode layer);
void clear_step_caches(RouteSession& session);
bool pad_is_placed(const BuiltBoard& board, const kv_board::BoardPad& pad);

RouteView route_view(const RouteSession& session);
// A moved board item in the front end's form.
MovedEntry moved_entry(const BuiltBoard& board, MovableRef key, const ItemGeometry& shape);

}  // namespace kv_interactive
