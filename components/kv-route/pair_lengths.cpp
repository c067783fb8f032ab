#include "kv-route/pair_lengths.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <set>

#include "kv-board/pairs.hpp"
#include "kv-route/autoroute.hpp"
#include "kv-route/grid.hpp"
#include "kv-route/pair.hpp"

namespace kv_route {

namespace {

Coord nm_of(double mm) { return kv_geom::round_to_coord(mm * 1'000'000.0); }

double width_mm(const kv_model::Track& t) {
  const auto* w = std::get_if<double>(&t.width.value);
  return w ? *w : 0.0;
}

double share_of(const kv_board::PairCoupling& c) {
  const double s = std::min(c.length_a, c.length_b);
  if (!(s > 0)) return 0;
  return std::min(c.coupled / s, 1.0);
}

double length(Point a, Point b) {
  return std::hypot(static_cast<double>(b.x) - static_cast<double>(a.x),
                    static_cast<double>(b.y) - static_cast<double>(a.y));
}

// Distance from p to the infinite line through a and b (to a when they coincide).
double line_distance(Point p, Point a, Point b) {
  const double dx = static_cast<double>(b.x) - static_cast<double>(a.x);
  const double dy = static_cast<double>(b.y) - static_cast<double>(a.y);
  const double px = static_cast<double>(p.x) - static_cast<double>(a.x);
  const double py = static_cast<double>(p.y) - static_cast<double>(a.y);
  const double l = std::hypot(dx, dy);
  if (l == 0) return std::hypot(px, py);
  return std::abs(dx * py - dy * px) / l;
}

double wire_distance(Point p, const Wire& w) {
  return segment_distance(static_cast<double>(p.x), static_cast<double>(p.y),
                          static_cast<double>(w.a.x), static_cast<double>(w.a.y),
                          static_cast<double>(w.b.x), static_cast<double>(w.b.y));
}

// Every piece of the net's tracks on the board as wires on the board's copper codes, arcs
// as chords within 5,000 nm.
std::vector<Wire> board_net_wires(const BuiltBoard& board, std::size_t net) {
  std::vector<Wire> out;
  const kv_geom::ArcTolerance tol{5'000, false};
  for (const kv_board::BoardTrack& t : board.tracks) {
    if (t.net != net) continue;
    for (const kv_board::TrackPiece& p : t.pieces) {
      if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&p.piece)) {
        out.push_back({t.layer, line->a, line->b, t.width});
        continue;
      }
      const auto& arc = std::get<kv_geom::CircularArc>(p.piece);
      std::vector<Point> pts{arc.start};
      arc.flatten_into(tol, false, pts);
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) out.push_back({t.layer, pts[i], pts[i + 1], t.width});
    }
  }
  return out;
}

std::string shortest(double v) {
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

std::string two_decimals(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// What a bump of one candidate piece must keep to.
struct BumpRoom {
  const Wire& segment;
  Coord pitch = 0;
  // How far from the pitch the partner still runs beside: never less than the coupling
  // measure's own tolerance, or a bump could take away length the measure counts as
  // coupled (and the make-up cap assumes kept).
  double beside = 50'000.0;
  std::span<const Wire> longer;
  const kv_board::Obstacles& obstacles;
  std::size_t net = 0;
  std::span<const Wire> own;
  Coord clearance = 0;
  std::span<const Point> avoid;
};

bool leaves_line(const Wire& w, const Wire& segment) {
  return line_distance(w.a, segment.a, segment.b) > 1.0 || line_distance(w.b, segment.a, segment.b) > 1.0;
}

// The acceptance test of one bump's wires.
bool track_bump_is_clear(const BumpRoom& room, std::span<const Wire> wires) {
  const Wire& s = room.segment;
  const double l = length(s.a, s.b);
  if (l == 0) return false;
  const double ux = (static_cast<double>(s.b.x) - static_cast<double>(s.a.x)) / l;
  const double uy = (static_cast<double>(s.b.y) - static_cast<double>(s.a.y)) / l;
  const auto along = [&](Point p) {
    return (static_cast<double>(p.x) - static_cast<double>(s.a.x)) * ux +
           (static_cast<double>(p.y) - static_cast<double>(s.a.y)) * uy;
  };
  std::vector<const Wire*> checked;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const Wire& w : wires) {
    if (!leaves_line(w, s)) continue;
    for (const double t : {along(w.a), along(w.b)}) {
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    checked.push_back(&w);
  }
  if (checked.empty()) return true;
  const double width = static_cast<double>(s.width);
  lo -= width;
  hi += width;
  // Bumps go only where the partner does not run beside at pitch.
  const double span = hi - lo;
  const double n = std::max(1.0, std::ceil(span / 50'000.0));
  for (double k = 0; k <= n; ++k) {
    const double t = lo + span * (k / n);
    const Point q{kv_geom::round_to_coord(static_cast<double>(s.a.x) + t * ux),
                  kv_geom::round_to_coord(static_cast<double>(s.a.y) + t * uy)};
    double nearest = std::numeric_limits<double>::infinity();
    for (const Wire& w : room.longer)
      if (w.layer == s.layer) nearest = std::min(nearest, wire_distance(q, w));
    if (std::abs(nearest - static_cast<double>(room.pitch)) <= room.beside) return false;
  }
  const auto layer = static_cast<kv_board::CopperCode>(s.layer);
  for (const Wire* w : checked) {
    const Stroke stroke = wire_stroke(*w);
    if (!room.obstacles.hits(layer, stroke, room.net, 0).empty()) return false;
    for (const Wire& o : room.own) {
      if (o.layer != s.layer) continue;
      const bool on_segment = wire_distance(o.a, s) <= 1'000.0 && wire_distance(o.b, s) <= 1'000.0;
      if (on_segment) continue;
      if (Stroke::gap_cmp(stroke, wire_stroke(o), room.clearance) == std::strong_ordering::less)
        return false;
    }
    for (const Point p : room.avoid)
      if (wire_distance(p, *w) < 1'500'000.0) return false;
  }
  return true;
}

}  // namespace

PairMeasure measure_pair(const BuiltBoard& board, std::span<const kv_model::Track> tracks,
                         std::string_view a, std::string_view b) {
  const auto listed = [&](std::string_view net) {
    std::vector<kv_model::Track> mine;
    for (const auto& t : tracks)
      if (t.net == net) mine.push_back(t);
    return track_length(mine);
  };
  const auto ia = board.net_index(a), ib = board.net_index(b);
  if (ia && ib) {
    if (const auto c = kv_board::pair_coupling(board, *ia, *ib))
      return {c->length_a, c->length_b, share_of(*c)};
  }
  return {listed(a), listed(b), 0};
}

std::vector<double> pair_shares(const BuiltBoard& board) {
  std::vector<double> out;
  for (const auto& [a, b] : board.diff_pairs()) {
    const auto c = kv_board::pair_coupling(board, a, b);
    out.push_back(c ? share_of(*c) : 0.0);
  }
  return out;
}

std::optional<std::vector<kv_model::Track>> lengthen_pair(const BuiltBoard& board,
                                                          std::span<const kv_model::Track> tracks,
                                                          kv_board::Obstacles& obstacles,
                                                          const PairNetFilter& filter,
                                                          Coord tolerance,
                                                          std::span<const Point> avoid) {
  const bool debug = route_debug();
  std::vector<kv_model::Track> out(tracks.begin(), tracks.end());
  // (track, segment) → the points that go in after the segment's first point.
  std::map<std::pair<std::size_t, std::size_t>, std::vector<Point>> inserts;
  for (const auto& [a, b] : board.diff_pairs()) {
    if (filter && (!filter(a) || !filter(b))) continue;
    const auto c = kv_board::pair_coupling(board, a, b);
    const auto pitch = board.pair_pitch(a, b);
    const auto beside = kv_board::pair_beside_tolerance(board, a);
    if (!c || !pitch || !beside) continue;
    const bool a_shorter = c->length_a < c->length_b;
    const std::size_t shorter = a_shorter ? a : b, longer = a_shorter ? b : a;
    const double S = std::min(c->length_a, c->length_b);
    const double ratio = S > 0 ? std::min(c->coupled / S, 1.0) : 0.0;
    double make_up = std::abs(c->length_a - c->length_b) * 1'000'000.0;
    // The shorter net stays at least half coupled after it grows.
    if (S > 0 && ratio >= 0.5) make_up = std::min(make_up, (2 * c->coupled - S) * 1'000'000.0);
    if (!(make_up > static_cast<double>(tolerance))) continue;
    const std::vector<Wire> longer_wires = board_net_wires(board, longer);
    std::vector<Wire> own = board_net_wires(board, shorter);
    const std::string& name = board.nets[shorter].name;

    // Only the run's own automatic tracks that are not locked take bumps: hand-drawn and
    // locked copper stays as the designer left it.
    std::vector<BumpSegment> candidates;
    for (std::size_t t = 0; t < out.size(); ++t) {
      const kv_model::Track& track = out[t];
      if (track.net != name || !track.auto_routed || track.locked) continue;
      for (std::size_t i = 0; i + 1 < track.path.size(); ++i) {
        const auto p = plain_track_point(track.path[i]), q = plain_track_point(track.path[i + 1]);
        if (!p || !q) continue;
        candidates.push_back(
            {piece_length({nm_of(p->first), nm_of(p->second)}, {nm_of(q->first), nm_of(q->second)}), t, i});
      }
    }
    sort_bump_segments(candidates);

    double remaining = make_up;
    std::size_t bumped = 0;
    for (const BumpSegment& cand : candidates) {
      const kv_model::Track& track = out[cand.track];
      const Coord width = nm_of(width_mm(track));
      if ((std::sqrt(2.0) - 1.0) * static_cast<double>(width) > remaining) break;
      const auto p = *plain_track_point(track.path[cand.piece]);
      const auto q = *plain_track_point(track.path[cand.piece + 1]);
      const auto layer = static_cast<std::uint64_t>(track.layer.value());
      const Wire segment{layer, {nm_of(p.first), nm_of(p.second)}, {nm_of(q.first), nm_of(q.second)}, width};
      // Away from the longer net where it passes.
      double side = 1.0;
      const Point mid{(segment.a.x + segment.b.x) / 2, (segment.a.y + segment.b.y) / 2};
      if (const auto near = nearest_on_layer(longer_wires, layer, mid)) {
        const double cross =
            (static_cast<double>(segment.b.x) - static_cast<double>(segment.a.x)) *
                (static_cast<double>(near->second.y) - static_cast<double>(segment.a.y)) -
            (static_cast<double>(segment.b.y) - static_cast<double>(segment.a.y)) *
                (static_cast<double>(near->second.x) - static_cast<double>(segment.a.x));
        if (cross > 0) side = -1.0;
      }
      const BumpRoom room{segment, *pitch, std::max(50'000.0, *beside), longer_wires,
                          obstacles, shorter, own, obstacles.clearance, avoid};
      const BumpTest accept = [&room](std::span<const Wire> wires) { return track_bump_is_clear(room, wires); };
      auto bump = make_bumps(segment, side, remaining, accept);
      if (!bump) bump = make_bumps(segment, -side, remaining, accept);
      if (!bump) continue;
      remaining -= bump->gain;
      ++bumped;
      for (const Wire& w : bump->wires) {
        if (!leaves_line(w, segment)) continue;
        obstacles.add_stroke(static_cast<kv_board::CopperCode>(layer), shorter, wire_stroke(w), cand.track);
        own.push_back(w);
      }
      std::vector<Point>& points = inserts[{cand.track, cand.piece}];
      for (std::size_t i = 0; i + 1 < bump->wires.size(); ++i) points.push_back(bump->wires[i].b);
      if (remaining <= static_cast<double>(tolerance) / 2) break;
    }
    if (debug) {
      std::cerr << "  lengths of " + board.nets[a].name + " / " + board.nets[b].name + ": " +
                       two_decimals(make_up / 1'000'000.0) + " mm to make up (" +
                       shortest(S > 0 ? ratio * 100 : 0.0) + "% coupled), " +
                       std::to_string(candidates.size()) + " runs, bumps on " + std::to_string(bumped) +
                       " make up " + two_decimals((make_up - remaining) / 1'000'000.0) + " mm\n";
    }
  }
  if (inserts.empty()) return std::nullopt;
  // From the highest (track, segment) down, so earlier positions stay where they were.
  for (auto it = inserts.rbegin(); it != inserts.rend(); ++it)
    splice_track_points(out[it->first.first], it->first.second, it->second);
  return out;
}

void splice_track_points(kv_model::Track& track, std::size_t segment, std::span<const Point> points) {
  std::vector<kv_model::TrackPoint> mm;
  for (const Point p : points)
    mm.push_back(kv_model::XyPair{kv_model::expr_number(static_cast<double>(p.x) / 1'000'000.0),
                                  kv_model::expr_number(static_cast<double>(p.y) / 1'000'000.0)});
  const std::size_t at = std::min(segment + 1, track.path.size());
  track.path.insert(track.path.begin() + static_cast<std::ptrdiff_t>(at), mm.begin(), mm.end());
}

std::expected<std::optional<kv_board::DrcReport>, std::string> match_pair_lengths(
    const RouteContext& context, RoutingOutcome& outcome,
    std::span<const kv_board::DrcFinding> previous) {
  std::set<std::string> before_ids;
  for (const auto& f : previous) before_ids.insert(f.id);
  const std::vector<double> before = pair_shares(outcome.board);
  const Coord tolerance = pair_tolerance_nm(context.options.pair_tolerance);
  const auto& scope = context.net_filter;
  const PairNetFilter filter = [&scope](std::size_t net) {
    return !scope || std::ranges::find(*scope, static_cast<std::uint64_t>(net)) != scope->end();
  };
  std::vector<Point> avoid;
  for (int attempt = 0; attempt <= 1; ++attempt) {
    auto obstacles = kv_board::board_obstacles(outcome.board, nullptr);
    if (!obstacles) return std::unexpected(obstacles.error());
    auto tracks = lengthen_pair(outcome.board, outcome.tracks, *obstacles, filter, tolerance, avoid);
    if (!tracks) return std::optional<kv_board::DrcReport>{};
    RoutingOutcome trial;
    trial.board = outcome.board;
    trial.tracks = std::move(*tracks);
    trial.vias = outcome.vias;
    trial.connectivity = outcome.connectivity;
    trial.fills = outcome.fills;
    trial.rounds = outcome.rounds;
    trial.open = outcome.open;
    trial.via_count = outcome.via_count;
    trial.length_um = outcome.length_um;
    if (auto done = refresh_outcome(context, trial); !done) return std::unexpected(done.error());
    kv_board::DrcOptions options;
    options.waivers = context.input.waivers;
    auto report = kv_board::run_drc(trial.board, trial.fills ? &*trial.fills : nullptr,
                                    trial.connectivity, options);
    if (!report) return std::unexpected(kv_board::cancellable_error_fmt(report.error()));
    std::vector<const kv_board::DrcFinding*> fresh;
    for (const auto& f : report->findings) {
      if (f.severity == kv_board::Severity::info || f.waived || before_ids.contains(f.id)) continue;
      fresh.push_back(&f);
    }
    if (fresh.empty() &&
        open_score(context, trial.connectivity.nets) <= open_score(context, outcome.connectivity.nets)) {
      const std::vector<double> after = pair_shares(trial.board);
      bool kept = after.size() == before.size();
      for (std::size_t i = 0; kept && i < before.size(); ++i)
        if (before[i] >= 0.5 && after[i] < 0.499999999) kept = false;
      if (!kept) {
        route_debug_line(context.started, "pair lengths not matched: a pair would be under half coupled");
        return std::optional<kv_board::DrcReport>{};
      }
      route_debug_line(context.started, "pair lengths matched");
      outcome = std::move(trial);
      return std::optional<kv_board::DrcReport>{std::move(*report)};
    }
    std::string lines;
    std::size_t spots = 0;
    for (const auto* f : fresh) {
      lines += "    with matched lengths: " + std::string(f->rule) + " " + f->message + "\n";
      for (const auto& place : f->places) {
        if (!place.at) continue;
        if (const auto p = kv_geom::point_from_mm(place.at->first, place.at->second)) {
          avoid.push_back(*p);
          ++spots;
        }
      }
    }
    if (route_debug()) std::cerr << lines;
    if (spots == 0) break;
  }
  route_debug_line(context.started, "pair lengths not matched: the bumps cost");
  return std::optional<kv_board::DrcReport>{};
}

}  // namespace kv_route
