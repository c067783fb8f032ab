#include "kv-interactive/session.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "kv-geom/units.hpp"
#include "kv-interactive/pair.hpp"
#include "kv-interactive/redundant.hpp"
#include "kv-interactive/shove.hpp"
#include "kv-model/check_support.hpp"

namespace kv_interactive {

namespace {

using kv_geom::round_to_coord;
using kv_geom::sat_sub;

constexpr Coord DEFAULT_SNAP = 500'000;
constexpr std::size_t HIT_LIMIT = 8;

// Distance from p to the piece a-b: to an end beyond it, else across it.
double piece_distance_impl(Point p, Point a, Point b) {
  const I128 ex = sat_sub(b.x, a.x), ey = sat_sub(b.y, a.y);
  const I128 pax = sat_sub(p.x, a.x), pay = sat_sub(p.y, a.y);
  if (pax * ex + pay * ey <= 0) return point_distance(p, a);
  const I128 pbx = sat_sub(p.x, b.x), pby = sat_sub(p.y, b.y);
  if (pbx * ex + pby * ey >= 0) return point_distance(p, b);
  const I128 c = ex * pay - ey * pax;
  return std::abs(static_cast<double>(c)) / std::sqrt(static_cast<double>(ex * ex + ey * ey));
}

// A within `reach` of p, else B, else the foot of p on the piece.
Point snap_on_piece(Point p, Point a, Point b, double reach) {
  if (point_distance(p, a) <= reach) return a;
  if (point_distance(p, b) <= reach) return b;
  const I128 ex = sat_sub(b.x, a.x), ey = sat_sub(b.y, a.y);
  const I128 len2 = ex * ex + ey * ey;
  if (len2 == 0) return a;
  const I128 pax = sat_sub(p.x, a.x), pay = sat_sub(p.y, a.y);
  double t = static_cast<double>(pax * ex + pay * ey) / static_cast<double>(len2);
  t = std::clamp(t, 0.0, 1.0);
  return {a.x + round_to_coord(t * static_cast<double>(ex)),
          a.y + round_to_coord(t * static_cast<double>(ey))};
}

bool pad_placed(const BuiltBoard& board, const kv_board::BoardPad& pad) {
  return pad.part < board.parts.size() && board.parts[pad.part].placed;
}

std::array<double, 2> mm_point(Point p) {
  return {static_cast<double>(p.x) / 1e6, static_cast<double>(p.y) / 1e6};
}
double mm(Coord v) { return static_cast<double>(v) / 1e6; }

std::string point_text(Point p) { return "(" + mm_text(p.x) + ", " + mm_text(p.y) + ")"; }

std::string layer_text(CopperCode layer) { return std::string(kv_board::copper_layer_name(layer)); }

std::uint32_t layer_bit(const SessionWorld& world, CopperCode layer) {
  const auto i = world_layer_index(world, layer);
  return i && *i < 32 ? std::uint32_t{1} << *i : 0;
}

std::optional<std::size_t> island_of(const kv_board::IslandMap& islands, ItemRef item) {
  const std::vector<std::optional<std::size_t>>* list = nullptr;
  switch (item.kind) {
    case ItemRef::Kind::Pad: list = &islands.pads; break;
    case ItemRef::Kind::Track: list = &islands.tracks; break;
    case ItemRef::Kind::Via: list = &islands.vias; break;
  }
  if (item.index >= list->size()) return std::nullopt;
  return (*list)[item.index];
}

// A finished proposal that joins the start to copper of another island.
bool joins_other_island(const kv_board::IslandMap& islands, std::optional<ItemRef> end,
                        ItemRef from) {
  return end && *end != from && !same_island(islands, *end, from);
}

struct Candidate {
  ItemRef item;
  double distance = 0;
  int rank = 0;
  Point point;
  CopperCode layer = 0;
};

// The copper the route starts from: nearest within the snap, lower rank on a tie.
std::optional<Candidate> find_start(const BuiltBoard& board, Point p, Coord snap,
                                    CopperCode layer) {
  std::optional<Candidate> best;
  const double s = static_cast<double>(snap);
  auto offer = [&](Candidate c) {
    if (c.distance > s) return;
    c.distance = std::max(c.distance, 0.0);
    if (!best || c.distance < best->distance ||
        (c.distance == best->distance && c.rank < best->rank))
      best = c;
  };
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const auto& pad = board.pads[i];
    if (!pad_placed(board, pad) || pad.layers.empty()) continue;
    const bool on = pad.on_layer(layer);
    offer({{ItemRef::Kind::Pad, static_cast<std::uint32_t>(i)},
           Stroke::gap(pad.stroke, Stroke::dot(p, 0)), on ? 0 : 3, pad.position,
           on ? layer : pad.layers.front()});
  }
  for (std::size_t i = 0; i < board.vias.size(); ++i) {
    const auto& via = board.vias[i];
    offer({{ItemRef::Kind::Via, static_cast<std::uint32_t>(i)},
           point_distance(p, via.position) - static_cast<double>(via.diameter) / 2, 1, via.position,
           layer});
  }
  for (std::size_t i = 0; i < board.tracks.size(); ++i) {
    const auto& track = board.tracks[i];
    if (track.layer != layer) continue;
    for (const Segment& piece : piece_segments_next(track.pieces))
      offer({{ItemRef::Kind::Track, static_cast<std::uint32_t>(i)},
             piece_distance_impl(p, piece.a, piece.b) - static_cast<double>(track.width) / 2, 2,
             snap_on_piece(p, piece.a, piece.b, s), layer});
  }
  return best;
}

// The copper of the route's net under the cursor, strictly nearer wins, never the start.
std::optional<Candidate> find_target(const RouteSession& s, std::uint32_t net, ItemRef start,
                                     Point p) {
  const BuiltBoard& board = *s.board;
  std::optional<Candidate> best;
  const double snap = static_cast<double>(s.snap);
  auto offer = [&](Candidate c) {
    if (c.item == start || c.distance > snap) return;
    c.distance = std::max(c.distance, 0.0);
    if (!best || c.distance < best->distance) best = c;
  };
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const auto& pad = board.pads[i];
    if (pad.net != net || !pad_placed(board, pad) || !pad.on_layer(s.layer)) continue;
    offer({{ItemRef::Kind::Pad, static_cast<std::uint32_t>(i)},
           Stroke::gap(pad.stroke, Stroke::dot(p, 0)), 0, pad.position, s.layer});
  }
  for (std::size_t i = 0; i < board.vias.size(); ++i) {
    const auto& via = board.vias[i];
    if (via.net != net) continue;
    offer({{ItemRef::Kind::Via, static_cast<std::uint32_t>(i)},
           point_distance(p, via.position) - static_cast<double>(via.diameter) / 2, 0, via.position,
           s.layer});
  }
  for (std::size_t i = 0; i < board.tracks.size(); ++i) {
    const auto& track = board.tracks[i];
    if (track.net != net || track.layer != s.layer) continue;
    const double half = static_cast<double>(track.width) / 2;
    for (const Segment& piece : piece_segments_next(track.pieces))
      offer({{ItemRef::Kind::Track, static_cast<std::uint32_t>(i)},
             piece_distance_impl(p, piece.a, piece.b) - half, 0,
             snap_on_piece(p, piece.a, piece.b, half + snap), s.layer});
  }
  return best;
}

WorldItem route_item_impl(std::uint32_t net, Point a, Point b, Coord width, std::uint32_t layers) {
  WorldItem item;
  item.net = net;
  item.kind = ItemKind::Route;
  item.stroke = a == b ? Stroke::dot(a, width) : Stroke::segment(a, b, width);
  item.layers = layers;
  item.clearance = ClearanceClass::Copper;
  return item;
}

// The via's copper disc on every layer and its drill, on the net.
std::vector<WorldItem> via_items_impl(const SessionWorld& world, std::uint32_t net, Point at,
                                 const ViaSize& size) {
  const auto n = world.layers.size();
  const std::uint32_t all = n >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1;
  WorldItem disc;
  disc.net = net;
  disc.kind = ItemKind::Route;
  disc.stroke = Stroke::dot(at, size.diameter);
  disc.layers = all;
  disc.clearance = ClearanceClass::Copper;
  WorldItem hole = disc;
  hole.stroke = Stroke::dot(at, size.drill);
  hole.clearance = ClearanceClass::PlainHole;
  hole.plated = true;
  hole.via_hole = true;
  return {disc, hole};
}

void clear_caches(RouteSession& s) {
  s.walk_cache.clear();
  s.shove_cache.clear();
}

void finish_pending_step(RouteSession& s) {
  if (!s.timed_out) return;
  s.timed_out = false;
  advance_route(s);
}

void budgeted_step(RouteSession& s) { s.timed_out = step_with_budget(s.step_budget, s); }

QueryContext query_context(const RouteSession& s, std::uint32_t layer_index,
                           const WorldOverlay& overlay, const std::vector<Path>& lines,
                           HullCache* hulls) {
  QueryContext c;
  c.world = &s.world;
  c.overlay = &overlay;
  c.route_net = s.net;
  if (s.pair) c.skipped_net = s.pair->partner_net;
  c.layer = layer_index;
  c.width = s.width;
  c.hulls = hulls;
  c.net_copper = &lines;
  return c;
}

}  // namespace

// ---- small rules ----

std::string_view mode_name(Mode mode) {
  switch (mode) {
    case Mode::Walkaround: return "walkaround";
    case Mode::Shove: return "shove";
    case Mode::Ignore: return "ignore";
  }
  return "walkaround";
}

std::string_view posture_name(Posture posture) {
  return posture == Posture::DiagonalFirst ? "diagonalFirst" : "straightFirst";
}

void StepCache::clear() {
  assert(!in_use && "a search cache is lent to one step at a time");
  hulls.hulls.clear();
  held.clear();
}

std::expected<Coord, std::string> parse_mm_arg(double value, std::string_view what) {
  const auto nm = kv_geom::mm_to_nm(value);
  if (nm) return *nm;
  return std::unexpected(std::string(what) + " (" + kv_model::check_detail::number_text(value) +
                         ") isn't a usable length in millimeters.");
}

std::string mm_text(Coord nm) { return kv_model::plain_decimal(static_cast<double>(nm) / 1e6); }

bool run_with_budget(std::optional<std::chrono::nanoseconds> budget,
                     const std::function<void()>& step) {
  using Clock = std::chrono::steady_clock;
  if (!budget) {
    step();
    return false;
  }
  const auto now = Clock::now();
  if (*budget > Clock::time_point::max() - now) {
    step();
    return false;
  }
  const auto saved_deadline = step_deadline;
  const bool saved_flag = out_of_time;
  const auto mine = now + std::chrono::duration_cast<Clock::duration>(*budget);
  step_deadline = saved_deadline && *saved_deadline <= mine ? *saved_deadline : mine;
  out_of_time = false;
  step();
  const bool ran_out = out_of_time;
  step_deadline = saved_deadline;
  out_of_time = saved_flag || ran_out;
  return ran_out;
}

bool step_with_budget(std::optional<std::chrono::nanoseconds> budget, RouteSession& session) {
  return run_with_budget(budget, [&session] { advance_route(session); });
}

std::optional<std::uint32_t> world_layer_index(const SessionWorld& world, CopperCode layer) {
  for (std::size_t i = 0; i < world.layers.size(); ++i)
    if (world.layers[i] == layer) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

bool same_island(const kv_board::IslandMap& islands, ItemRef a, ItemRef b) {
  return island_of(islands, a) == island_of(islands, b);
}

DirectionSets copper_directions(const BuiltBoard& board, const MovedItems& track_edits,
                                std::uint32_t net, CopperCode layer, Point at) {
  DirectionSets out;
  auto add = [&](Point from, Point to) {
    out = direction_sets(out.oblique, out.aligned,
                         static_cast<double>(to.x) - static_cast<double>(from.x),
                         static_cast<double>(to.y) - static_cast<double>(from.y));
  };
  for (std::size_t t = 0; t < board.tracks.size(); ++t) {
    const auto& track = board.tracks[t];
    if (track.net != net || track.layer != layer) continue;
    const Path path = current_path(board, track_edits, static_cast<std::uint32_t>(t));
    for (std::size_t i = 1; i < path.size(); ++i) {
      const Point a = path[i - 1], b = path[i];
      if (a == at) {
        add(a, b);
      } else if (b == at) {
        add(b, a);
      } else if (Segment{a, b}.contains(at)) {
        add(a, b);
        add(b, a);
      }
    }
  }
  return out;
}

std::vector<Path> own_copper_lines(const RouteSession& session, std::uint32_t net,
                                   const std::vector<std::uint32_t>& leave_out) {
  const BuiltBoard& board = *session.board;
  static const MovedItems NO_EDITS;
  std::vector<Path> out;
  for (std::size_t t = 0; t < board.tracks.size(); ++t) {
    const auto& track = board.tracks[t];
    if (track.net != net || track.layer != session.layer) continue;
    if (std::find(leave_out.begin(), leave_out.end(), t) != leave_out.end()) continue;
    out.push_back(current_path(board, NO_EDITS, static_cast<std::uint32_t>(t)));
  }
  for (const FixedPiece& piece : session.fixed) {
    if (piece.kind != FixedPiece::Kind::Leg || piece.layer != session.layer) continue;
    if (net == session.net)
      out.push_back(piece.points);
    else if (piece.partner_points)
      out.push_back(*piece.partner_points);
  }
  return out;
}

// ---- start ----

std::expected<RouteSession, std::string> start_route(
    std::shared_ptr<const BuiltBoard> board_ref,
    std::shared_ptr<const std::vector<kv_board::ZoneFill>> fills, const StartOptions& options) {
  const BuiltBoard& board = *board_ref;
  const auto x = parse_mm_arg(options.at[0], "The x coordinate");
  if (!x) return std::unexpected(x.error());
  const auto y = parse_mm_arg(options.at[1], "The y coordinate");
  if (!y) return std::unexpected(y.error());
  Coord snap = DEFAULT_SNAP;
  if (options.snap) {
    const auto s = parse_mm_arg(*options.snap, "The snap distance");
    if (!s) return std::unexpected(s.error());
    snap = std::max<Coord>(*s, 0);
  }
  const auto& layers = board.copper_layers;
  if (std::find(layers.begin(), layers.end(), options.layer) == layers.end())
    return std::unexpected("This board has no " + layer_text(options.layer) + " layer.");
  const Point at{*x, *y};
  const auto start = find_start(board, at, snap, options.layer);
  if (!start)
    return std::unexpected("Start the route on a pad, a track or a via: there's none within " +
                           mm_text(snap) + " mm of " + point_text(at) + " on " +
                           layer_text(options.layer) + ".");
  std::size_t net = 0;
  switch (start->item.kind) {
    case ItemRef::Kind::Pad: {
      const auto& pad = board.pads[start->item.index];
      if (!pad.net)
        return std::unexpected(board.pad_phrase(start->item.index) +
                               " isn't on a net, so there's nothing to route from it.");
      net = *pad.net;
      break;
    }
    case ItemRef::Kind::Track: net = board.tracks[start->item.index].net; break;
    case ItemRef::Kind::Via: net = board.vias[start->item.index].net; break;
  }
  const kv_board::BoardNetClass& net_class = board.classes.at(board.nets.at(net).net_class);
  Coord width = net_class.width;
  if (options.width) {
    const auto w = parse_mm_arg(*options.width, "The track width");
    if (!w) return std::unexpected(w.error());
    width = *w;
  } else if (options.pair && net_class.pair) {
    width = net_class.pair->width;
  }
  if (width < 1) return std::unexpected("A track needs a width above 0.");
  ViaSize via{net_class.via_drill, net_class.via_diameter};
  if (options.via) {
    const auto d = parse_mm_arg(options.via->drill, "The via drill");
    if (!d) return std::unexpected(d.error());
    const auto v = parse_mm_arg(options.via->diameter, "The via diameter");
    if (!v) return std::unexpected(v.error());
    via = {*d, *v};
  }
  if (via.drill < 1 || via.drill >= via.diameter)
    return std::unexpected("A via needs a drill above 0 and a diameter larger than its drill.");

  std::optional<PartnerStart> partner;
  if (options.pair) {
    auto found = find_pair_partner(board, net, start->layer, start->item, start->point);
    if (!found) return std::unexpected(found.error());
    partner = *found;
  }

  auto world = build_session_world(board);
  if (!world) return std::unexpected(world.error());

  RouteSession s;
  s.world = std::move(*world);
  if (partner)
    s.pair = pair_geometry(board, s.world, net, *partner, width, via);
  std::vector<std::size_t> nets{net};
  if (s.pair) nets.push_back(s.pair->partner_net);
  s.islands = kv_board::board_islands(board, fills.get(), nets);
  s.net = static_cast<std::uint32_t>(net);
  s.layer = start->layer;
  s.width = width;
  s.via = via;
  s.snap = snap;
  s.mode = options.mode;
  s.posture = options.posture;
  s.start = start->item;
  if (!s.pair) s.start_directions = copper_directions(board, {}, s.net, s.layer, start->point);
  s.anchor = start->point;
  s.cursor = start->point;
  s.step_budget = step_budget(options.budget);
  s.board = std::move(board_ref);
  s.fills = std::move(fills);
  s.timed_out = step_with_budget(s.step_budget, s);
  return s;
}

// ---- the single-route step ----

Point step_goal(const RouteSession& s, Point cursor) {
  const auto target = find_target(s, s.net, s.start, cursor);
  return target ? target->point : cursor;
}

void advance_route(RouteSession& s) {
  if (s.pair) {
    advance_pair_route(s);
    return;
  }
  const BuiltBoard& board = *s.board;
  const auto target = find_target(s, s.net, s.start, s.cursor);
  const Point goal = target ? target->point : s.cursor;
  const auto layer_index = world_layer_index(s.world, s.layer);
  if (!layer_index) throw std::logic_error("the route's layer is the board's");

  std::vector<std::uint32_t> replaced_tracks, replaced_vias;
  if (target && same_island(s.islands, target->item, s.start)) {
    auto replaced = find_redundant_tracks(board, s.net, s.track_edits, s.start, target->item);
    replaced_tracks = std::move(replaced.tracks);
    replaced_vias = std::move(replaced.vias);
  }
  const std::vector<Path> lines = own_copper_lines(s, s.net, replaced_tracks);

  DirectionLimits limits;
  limits.bytes[0] = s.start_directions.oblique;
  limits.bytes[1] = s.start_directions.aligned;
  if (target) {
    const DirectionSets at_goal = copper_directions(board, s.track_edits, s.net, s.layer, goal);
    limits.bytes[2] = at_goal.oblique;
    limits.bytes[3] = at_goal.aligned;
  }
  const bool diagonal = s.posture == Posture::DiagonalFirst;

  RouteStep step;
  switch (s.mode) {
    case Mode::Walkaround: {
      CacheLoan loan(s.walk_cache);
      const WorldOverlay empty;
      const QueryContext c = query_context(s, *layer_index, empty, lines, &s.walk_cache.hulls);
      const Path shape =
          plan_path(s.anchor, goal, limits, diagonal, std::max<Coord>(s.width, 1), lines);
      WalkCandidate walked = walk_route(c, shape, limits, true);
      step.path = std::move(walked.path);
      step.blocker = walked.stop;
      step.reached = walked.reached;
      break;
    }
    case Mode::Shove: {
      CacheLoan walk_loan(s.walk_cache);
      CacheLoan shove_loan(s.shove_cache);
      StepContext c = shove_context(board, s, *layer_index);
      c.net_copper = lines;
      StepOutcome outcome = shove_step(c, s.anchor, goal, limits, diagonal);
      step.path = std::move(outcome.candidate.path);
      step.blocker = outcome.candidate.stop;
      step.reached = outcome.candidate.reached;
      take_step_copper(step.moves, outcome);
      step.shoved = std::move(outcome.moves);
      break;
    }
    case Mode::Ignore:
      step.path = plan_path(s.anchor, goal, limits, diagonal, s.width, lines);
      step.reached = true;
      break;
  }
  {
    const QueryContext c = query_context(s, *layer_index, step.moves, lines, nullptr);
    step.hits = path_collisions(c, step.path, HIT_LIMIT);
  }
  if (step.reached && !step.path.empty() && step.path.back() == goal && target) {
    step.target = target->item;
    step.replaced_tracks = std::move(replaced_tracks);
    step.replaced_vias = std::move(replaced_vias);
  }
  if (const auto corner = acute_junction(step.path, lines))
    step.hits.insert(step.hits.begin(), Collision::sharp_corner(*corner));
  s.step = std::move(step);
}

// ---- operations ----

std::expected<RouteView, std::string> move_route_to(RouteSession& session, double x, double y) {
  const auto nx = parse_mm_arg(x, "The x coordinate");
  if (!nx) return std::unexpected(nx.error());
  const auto ny = parse_mm_arg(y, "The y coordinate");
  if (!ny) return std::unexpected(ny.error());
  session.cursor = {*nx, *ny};
  budgeted_step(session);
  return route_view(session);
}

RouteView toggle_posture(RouteSession& session) {
  session.posture = session.posture == Posture::DiagonalFirst ? Posture::StraightFirst
                                                              : Posture::DiagonalFirst;
  budgeted_step(session);
  return route_view(session);
}

RouteView set_route_mode(RouteSession& session, Mode mode) {
  session.mode = mode;
  budgeted_step(session);
  return route_view(session);
}

std::expected<RouteView, std::string> fix_route(RouteSession& session) {
  finish_pending_step(session);
  if (auto refused = fix_proposal(session)) return std::unexpected(std::move(*refused));
  budgeted_step(session);
  return route_view(session);
}

RouteView undo_route(RouteSession& session) {
  undo_fix(session);
  budgeted_step(session);
  return route_view(session);
}

std::optional<std::string> fix_proposal(RouteSession& s) {
  if (s.step.path.size() < 2) return std::nullopt;
  if ((!s.step.hits.empty() && s.mode != Mode::Ignore) || s.step.message)
    return route_view(s).reason.value_or("");
  const BuiltBoard& board = *s.board;
  UndoRecord record;
  record.anchor = s.anchor;
  record.start_directions = s.start_directions;
  record.layer = s.layer;
  if (s.pair) record.partner = UndoRecord::PairPart{s.pair->partner_anchor, s.pair->heading,
                                                     s.pair->side};
  RouteStep step = std::exchange(s.step, RouteStep::empty());

  for (const auto& [key, shape] : step.shoved) {
    const auto old = s.track_edits.find(key);
    record.edits.emplace_back(key, old == s.track_edits.end()
                                       ? std::nullopt
                                       : std::optional<ItemGeometry>(old->second));
  }
  CommittedMoves committed = commit_moved_items(board, s.world, step.shoved);
  record.hidden = std::move(committed.hidden);
  record.added = std::move(committed.added);
  for (const auto& [key, shape] : step.shoved) s.track_edits[key] = shape;

  const std::uint32_t bit = layer_bit(s.world, s.layer);
  auto add_route = [&](std::uint32_t net, const Path& points) {
    for (std::size_t i = 1; i < points.size(); ++i)
      record.added.push_back(
          s.world.insert(route_piece_item(net, points[i - 1], points[i], s.width, bit)));
  };
  add_route(s.net, step.path);
  const bool with_partner = s.pair && step.pair && !step.pair->partner_path.empty();
  if (with_partner) add_route(s.pair->partner_net, step.pair->partner_path);

  const Point end = step.path.back();
  if (with_partner) {
    s.pair->partner_anchor = step.pair->partner_path.back();
    s.pair->heading = step.pair->heading;
    s.pair->side = step.pair->side;
    s.start_directions = {};
  } else {
    const Point before = step.path[step.path.size() - 2];
    DirectionSets sets;
    if (before != end) {
      const double angle = std::atan2(static_cast<double>(end.y) - static_cast<double>(before.y),
                                      static_cast<double>(end.x) - static_cast<double>(before.x));
      const Coord n = round_to_coord(angle / (M_PI / 4));
      const int k = static_cast<int>((static_cast<std::uint64_t>(n) + 4) & 7);
      const auto& d = DIRECTION_STEPS[static_cast<std::size_t>(k)];
      const DirectionSets of_k = direction_sets(0, 0, d[0], d[1]);
      sets.oblique = static_cast<std::uint8_t>(1u << k | of_k.oblique);
      sets.aligned = of_k.aligned;
    }
    const DirectionSets there = copper_directions(board, s.track_edits, s.net, s.layer, end);
    sets.oblique |= there.oblique;
    sets.aligned |= there.aligned;
    s.start_directions = sets;
  }
  s.anchor = end;
  s.undo.push_back(std::move(record));
  FixedPiece leg;
  leg.kind = FixedPiece::Kind::Leg;
  leg.points = std::move(step.path);
  if (with_partner) leg.partner_points = std::move(step.pair->partner_path);
  leg.layer = s.layer;
  s.fixed.push_back(std::move(leg));
  clear_caches(s);
  return std::nullopt;
}

bool undo_fix(RouteSession& s) {
  if (s.fixed.empty() || s.undo.empty()) return false;
  s.fixed.pop_back();
  UndoRecord record = std::move(s.undo.back());
  s.undo.pop_back();
  for (std::uint32_t id : record.added) s.world.set_present(id, false);
  for (std::uint32_t id : record.hidden) s.world.set_present(id, true);
  for (const auto& [key, old] : record.edits) {
    if (old)
      s.track_edits[key] = *old;
    else
      s.track_edits.erase(key);
  }
  s.anchor = record.anchor;
  s.start_directions = record.start_directions;
  s.layer = record.layer;
  if (s.pair && record.partner) {
    s.pair->partner_anchor = record.partner->partner_anchor;
    s.pair->heading = record.partner->heading;
    s.pair->side = record.partner->side;
  }
  clear_caches(s);
  return true;
}

// ---- vias ----

std::vector<Collision> via_room(const RouteSession& s, Point at, std::size_t limit) {
  std::vector<Collision> out;
  const WorldOverlay empty;
  // A thin ring can leave the hole closer to copper than its hole clearance while the
  // copper disc is clear: the disc tested grows until the hole's reach is covered too (the
  // board clearance is the least the copper test adds, so this never lets one through).
  const Coord hole_clearance = std::max(s.world.drill_clearance[0], s.world.drill_clearance[1]);
  const Coord hole_reach = s.via.drill + 2 * std::max<Coord>(0, hole_clearance - s.world.clearance);
  const Stroke disc = Stroke::dot(at, std::max(s.via.diameter, hole_reach));
  for (std::uint32_t j = 0; j < s.world.layers.size() && j < 32; ++j) {
    if (out.size() >= limit) break;
    s.world.collisions(empty, j, {s.net, disc, true}, out, limit);
  }
  std::vector<Collision> holes;
  s.world.drill_conflicts(empty, at, s.via.drill, holes);
  for (const Collision& c : holes) {
    if (out.size() >= limit) break;
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::expected<RouteView, std::string> place_via(RouteSession& s, ViaTarget target) {
  finish_pending_step(s);
  const CopperCode to = target.layer ? *target.layer : (s.layer == 0 ? CopperCode{3} : 0);
  const auto& layers = s.board->copper_layers;
  if (to == s.layer || std::find(layers.begin(), layers.end(), to) == layers.end())
    return std::unexpected("A via from " + layer_text(s.layer) + " can't go to " +
                           layer_text(to) + " on this board.");
  if (auto refused = fix_proposal(s)) return std::unexpected(std::move(*refused));
  const BuiltBoard& board = *s.board;
  const WorldOverlay empty;
  if (!s.pair) {
    const Point at = s.anchor;
    const auto hits = via_room(s, at, HIT_LIMIT);
    if (!hits.empty())
      return std::unexpected(
          "There's no room for a via at " + point_text(at) + ": it would come too close to " +
          describe_collision(board, s.world, empty, hits.front(), at).text + ".");
    UndoRecord record;
    record.anchor = at;
    record.start_directions = s.start_directions;
    record.layer = s.layer;
    for (WorldItem& item : session_via_items(s.world, s.net, at, s.via))
      record.added.push_back(s.world.insert(std::move(item)));
    s.undo.push_back(std::move(record));
    FixedPiece piece;
    piece.kind = FixedPiece::Kind::Via;
    piece.centre = at;
    piece.layer = s.layer;
    s.fixed.push_back(std::move(piece));
    s.layer = to;
    s.start_directions = copper_directions(board, s.track_edits, s.net, s.layer, at);
  } else if (auto refused = place_pair_vias(s, to)) {
    return std::unexpected(std::move(*refused));
  }
  clear_caches(s);
  budgeted_step(s);
  return route_view(s);
}

// ---- reading the session ----

std::optional<ItemRef> end_item(const RouteSession& s, bool partner) {
  if (s.fixed.empty()) return std::nullopt;
  if (partner && !s.pair) return std::nullopt;
  const FixedPiece& last = s.fixed.back();
  Point at;
  CopperCode layer = s.layer;
  if (last.kind == FixedPiece::Kind::Leg) {
    const Path* points = partner ? (last.partner_points ? &*last.partner_points : nullptr)
                                 : &last.points;
    if (!points || points->empty()) return std::nullopt;
    at = points->back();
    layer = last.layer;
  } else {
    if (partner && !last.partner_centre) return std::nullopt;
    at = partner ? *last.partner_centre : last.centre;
  }
  const std::size_t net = partner ? s.pair->partner_net : s.net;
  const BuiltBoard& board = *s.board;
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const auto& pad = board.pads[i];
    if (pad.net == net && pad.on_layer(layer) &&
        Stroke::touches(pad.stroke, Stroke::dot(at, 0)))
      return ItemRef{ItemRef::Kind::Pad, static_cast<std::uint32_t>(i)};
  }
  for (std::size_t i = 0; i < board.vias.size(); ++i) {
    const auto& via = board.vias[i];
    if (via.net == net &&
        point_distance(at, via.position) <= static_cast<double>(via.diameter) / 2)
      return ItemRef{ItemRef::Kind::Via, static_cast<std::uint32_t>(i)};
  }
  for (std::size_t i = 0; i < board.tracks.size(); ++i) {
    const auto& track = board.tracks[i];
    if (track.net != net || track.layer != layer) continue;
    for (const Segment& piece : piece_segments_next(track.pieces))
      if (piece_distance_impl(at, piece.a, piece.b) <= static_cast<double>(track.width) / 2)
        return ItemRef{ItemRef::Kind::Track, static_cast<std::uint32_t>(i)};
  }
  return std::nullopt;
}

BlockingItems blocking_items(const RouteSession& s) {
  BlockingItems out;
  auto take = [&](const Collision& c) {
    if (c.kind != Collision::Kind::Item) return;
    const WorldItem& item = s.world.item(c.index, s.step.moves);
    switch (item.kind) {
      case ItemKind::Track:
      case ItemKind::MovedTrack: out.tracks.push_back(item.source); break;
      case ItemKind::Via:
      case ItemKind::MovedVia: out.vias.push_back(item.source); break;
      default: break;
    }
  };
  for (const Collision& c : s.step.hits) take(c);
  if (s.step.blocker) take(*s.step.blocker);
  for (auto* list : {&out.tracks, &out.vias}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return out;
}

// ---- the view ----

MovedEntry moved_entry(const BuiltBoard& board, MovableRef key, const ItemGeometry& shape) {
  MovedEntry out;
  out.kind = key.kind;
  if (key.kind == MovableRef::Kind::Via) {
    const auto* centre = std::get_if<Point>(&shape);
    if (!centre) throw std::logic_error("a moved via has a centre");
    out.id = board.vias.at(key.index).id;
    out.at = mm_point(*centre);
    return out;
  }
  const auto* points = std::get_if<std::vector<Point>>(&shape);
  if (!points) throw std::logic_error("a moved track has points");
  const auto& track = board.tracks.at(key.index);
  out.id = track.id;
  out.layer = track.layer;
  out.width = mm(track.width);
  for (Point p : *points) out.points.push_back(mm_point(p));
  return out;
}

namespace {

double legs_length(const std::vector<const Path*>& legs) {
  double sum = -0.0;
  for (const Path* leg : legs)
    for (std::size_t i = 1; i < leg->size(); ++i) sum += point_distance((*leg)[i - 1], (*leg)[i]);
  return mm(round_to_coord(sum));
}

ViewTrack view_track(const Path& points, CopperCode layer, Coord width, bool fixed) {
  ViewTrack t;
  t.layer = layer;
  t.width = mm(width);
  for (Point p : points) t.points.push_back(mm_point(p));
  t.fixed = fixed;
  return t;
}

ViewVia view_via(Point at, const ViaSize& via, bool fixed) {
  return {mm_point(at), mm(via.drill), mm(via.diameter), fixed};
}

// The nearest pad of the net on another island than the start, first in board order on a tie.
std::optional<Point> nearest_open_pad(const RouteSession& s, Point end) {
  const BuiltBoard& board = *s.board;
  std::optional<Point> best;
  double best_distance = 0;
  for (std::size_t i = 0; i < board.pads.size(); ++i) {
    const auto& pad = board.pads[i];
    if (pad.net != s.net || pad.layers.empty() || !pad_placed(board, pad)) continue;
    if (same_island(s.islands, {ItemRef::Kind::Pad, static_cast<std::uint32_t>(i)}, s.start))
      continue;
    const double d = point_distance(pad.position, end);
    if (!best || d < best_distance) {
      best = pad.position;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace

RouteView route_view(const RouteSession& s) {
  const BuiltBoard& board = *s.board;
  const RouteStep& step = s.step;
  RouteView v;
  v.net = board.nets.at(s.net).name;
  v.layer = s.layer;
  v.width = mm(s.width);
  const Coord own = s.net < s.world.class_clearance.size()
                        ? s.world.class_clearance[s.net].value_or(0)
                        : 0;
  v.clearance = mm(std::max({s.world.clearance, own, Coord{0}}));
  v.via = {mm(s.via.drill), mm(s.via.diameter)};
  v.mode = s.mode;
  v.posture = s.posture;

  std::vector<const Path*> legs;
  for (const FixedPiece& piece : s.fixed) {
    if (piece.kind == FixedPiece::Kind::Leg) {
      v.tracks.push_back(view_track(piece.points, piece.layer, s.width, true));
      legs.push_back(&piece.points);
    } else {
      v.vias.push_back(view_via(piece.centre, s.via, true));
    }
  }
  if (step.path.size() >= 2) {
    v.tracks.push_back(view_track(step.path, s.layer, s.width, false));
    legs.push_back(&step.path);
  }

  MovedItems merged = s.track_edits;
  for (const auto& [key, shape] : step.shoved) merged[key] = shape;
  for (const auto& [key, shape] : merged) v.shoved.push_back(moved_entry(board, key, shape));

  const Point end = step.path.empty() ? s.anchor : step.path.back();
  for (const Collision& hit : step.hits)
    v.collisions.push_back(describe_collision(board, s.world, step.moves, hit, end));

  if (step.message) {
    v.reason = *step.message;
    v.valid = false;
  } else if (!step.hits.empty() && step.hits.front().kind == Collision::Kind::SharpCorner) {
    v.reason = "The route would make a corner sharper than a right angle at " +
               point_text(step.hits.front().at) +
               ", where etchant pools: bend it the other way or come in at another angle.";
    v.valid = false;
  } else if (!step.hits.empty()) {
    const std::size_t n = v.collisions.size();
    v.reason = "The route comes too close to " + v.collisions.front().text +
               (n == 1 ? std::string(".") : " and " + std::to_string(n - 1) + " more.");
    v.valid = false;
  } else if (step.blocker && !step.reached) {
    v.reason = "The route can't get past " +
               describe_collision(board, s.world, step.moves, *step.blocker, end).text +
               " from here.";
  }
  v.reached = step.reached;

  if (s.pair) {
    PairView p;
    p.net = board.nets.at(s.pair->partner_net).name;
    p.gap = mm(s.pair->gap);
    std::vector<const Path*> partner_legs;
    for (const FixedPiece& piece : s.fixed) {
      if (piece.kind == FixedPiece::Kind::Leg) {
        if (!piece.partner_points) continue;
        p.tracks.push_back(view_track(*piece.partner_points, piece.layer, s.width, true));
        partner_legs.push_back(&*piece.partner_points);
      } else if (piece.partner_centre) {
        p.vias.push_back(view_via(*piece.partner_centre, s.via, true));
      }
    }
    if (step.pair && step.pair->partner_path.size() >= 2) {
      p.tracks.push_back(view_track(step.pair->partner_path, s.layer, s.width, false));
      partner_legs.push_back(&step.pair->partner_path);
    }
    p.length = legs_length(partner_legs);
    v.pair = std::move(p);
  }

  const bool pair_side =
      !s.pair || (step.pair && joins_other_island(s.islands, step.pair->partner_target,
                                                  s.pair->partner));
  v.completes = pair_side && joins_other_island(s.islands, step.target, s.start);
  if (const auto goal = nearest_open_pad(s, end)) v.goal = mm_point(*goal);
  for (std::uint32_t t : step.replaced_tracks) v.replaces_tracks.push_back(board.tracks.at(t).id);
  for (std::uint32_t i : step.replaced_vias) v.replaces_vias.push_back(board.vias.at(i).id);
  v.length = legs_length(legs);
  return v;
}

// ---- shared pieces ----

CacheLoan::CacheLoan(StepCache& c) : cache(c) {
  assert(!c.in_use && "a search cache is lent to one step at a time");
  cache.in_use = true;
}
CacheLoan::~CacheLoan() { cache.in_use = false; }

WorldItem route_piece_item(std::uint32_t net, Point a, Point b, Coord width,
                           std::uint32_t layers) {
  return route_item_impl(net, a, b, width, layers);
}

StepContext shove_context(const BuiltBoard& board, RouteSession& s, std::uint32_t layer) {
  StepContext c;
  c.board = &board;
  c.world = &s.world;
  c.base = &s.track_edits;
  c.shove_hulls = &s.shove_cache.hulls;
  c.held_hulls = &s.shove_cache.held;
  c.walk_hulls = &s.walk_cache.hulls;
  c.layer = layer;
  c.net = s.net;
  c.width = s.width;
  return c;
}
std::vector<WorldItem> session_via_items(const SessionWorld& world, std::uint32_t net, Point at,
                                         const ViaSize& size) {
  return via_items_impl(world, net, at, size);
}
double piece_distance(Point p, Point a, Point b) { return piece_distance_impl(p, a, b); }
std::uint32_t world_layer_bit(const SessionWorld& world, CopperCode layer) {
  return layer_bit(world, layer);
}
void clear_step_caches(RouteSession& session) { clear_caches(session); }
bool pad_is_placed(const BuiltBoard& board, const kv_board::BoardPad& pad) {
  return pad_placed(board, pad);
}

}  // namespace kv_interactive
