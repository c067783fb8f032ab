#include "kv-interactive/shove.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "kv-geom/units.hpp"

namespace kv_interactive {

namespace {

using kv_geom::round_to_coord;
using kv_geom::sat_add;
using kv_geom::sat_sub;

constexpr std::size_t MOVED_CAP = 31;
constexpr int ROUNDS = 8;
constexpr int PUSH_PASSES = 8;

Coord half_up(Coord w) { return (w + 1) / 2; }

Stroke piece_stroke(Point a, Point b, Coord width) {
  return a == b ? Stroke::dot(a, width) : Stroke::segment(a, b, width);
}

std::optional<std::uint32_t> layer_index(const SessionWorld& w, CopperCode code) {
  const auto it = std::find(w.layers.begin(), w.layers.end(), code);
  if (it == w.layers.end()) return std::nullopt;
  return static_cast<std::uint32_t>(it - w.layers.begin());
}

bool has_arc(const kv_board::BoardTrack& t) {
  return std::any_of(t.pieces.begin(), t.pieces.end(), [](const auto& p) {
    return std::holds_alternative<kv_geom::CircularArc>(p.piece);
  });
}

void append_new(std::vector<MovableRef>& out, const std::vector<MovableRef>& keys) {
  for (const MovableRef& k : keys)
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
}

std::pair<Point, std::array<double, 2>> closest_on_segment(Point a, Point b, Point p) {
  const I128 ex = sat_sub(b.x, a.x), ey = sat_sub(b.y, a.y);
  const std::array<double, 2> e{static_cast<double>(ex), static_cast<double>(ey)};
  if (ex == 0 && ey == 0) return {a, e};
  const I128 px = sat_sub(p.x, a.x), py = sat_sub(p.y, a.y);
  double t = static_cast<double>(px * ex + py * ey) / static_cast<double>(ex * ex + ey * ey);
  t = std::clamp(t, 0.0, 1.0);
  return {{sat_add(a.x, round_to_coord(t * e[0])), sat_add(a.y, round_to_coord(t * e[1]))}, e};
}

// The current centre of a via: this overlay's move, the session's, else the board's.
Point via_centre(const ShoveScene& scene, const WorldOverlay& overlay, std::uint32_t via) {
  const MovableRef key{MovableRef::Kind::Via, via};
  if (const auto it = overlay.moves.find(key); it != overlay.moves.end())
    if (const auto* p = std::get_if<Point>(&it->second)) return *p;
  if (const auto it = scene.base->find(key); it != scene.base->end())
    if (const auto* p = std::get_if<Point>(&it->second)) return *p;
  return scene.board->vias[via].position;
}

Path track_path(const ShoveScene& scene, const WorldOverlay& overlay, std::uint32_t track) {
  if (const auto it = overlay.moves.find({MovableRef::Kind::Track, track});
      it != overlay.moves.end())
    if (const auto* p = std::get_if<std::vector<Point>>(&it->second)) return *p;
  return current_path(*scene.board, *scene.base, track);
}

// Appends to `out` what the stroke hits; false when something of it cannot be pushed.
bool collect_hits(const ShoveScene& scene, const WorldOverlay& overlay, std::uint32_t layer,
                  const Stroke& stroke, std::optional<std::uint32_t> net, bool is_via,
                  std::vector<MovableRef>& out) {
  const auto hits = shovable_blockers(*scene.world, overlay, layer, stroke, net, is_via);
  if (!hits) return false;
  out.insert(out.end(), hits->begin(), hits->end());
  return true;
}

bool shove_via(const ShoveScene& scene, WorldOverlay& overlay, std::uint32_t v,
               std::vector<MovableRef>& hits) {
  const SessionWorld& w = *scene.world;
  const auto& via = scene.board->vias[v];
  const auto net = static_cast<std::uint32_t>(via.net);
  const MovableRef self{MovableRef::Kind::Via, v};
  const Point c0 = via_centre(scene, overlay, v);
  std::uint32_t mask = 0;
  for (std::size_t j = 0; j < w.layers.size() && j < 32; ++j)
    if (std::find(via.layers.begin(), via.layers.end(), w.layers[j]) != via.layers.end())
      mask |= std::uint32_t{1} << j;

  const Coord hole_clearance = std::max(w.drill_clearance[0], w.drill_clearance[1]);
  Point c = c0;
  for (int pass = 0; pass < PUSH_PASSES; ++pass) {
    bool pushed = false;
    for (const WorldItem& q : overlay.items) {
      if (!(q.layers & mask) || q.clearance != ClearanceClass::Copper) continue;
      if (q.net && *q.net == net) continue;
      const Coord need = std::max(net_clearance(w, net, q.net) + half_up(via.diameter),
                                  hole_clearance + half_up(via.drill));
      const Coord reach = need + half_up(q.stroke.width);
      const auto [at, e] = closest_on_stroke(q.stroke, c);
      const double d = point_distance(at, c);
      if (!(d < static_cast<double>(reach) + 20.0)) continue;
      double ux = 0, uy = 0;
      if (d > 0.5) {
        ux = static_cast<double>(sat_sub(c.x, at.x)) / d;
        uy = static_cast<double>(sat_sub(c.y, at.y)) / d;
      } else {
        const double l = std::max(1.0, std::hypot(e[0], e[1]));
        ux = -e[1] / l;
        uy = e[0] / l;
      }
      const double r = static_cast<double>(reach) + 21.0;
      c = {sat_add(at.x, round_to_coord(ux * r)), sat_add(at.y, round_to_coord(uy * r))};
      pushed = true;
    }
    if (!pushed) break;
  }

  std::vector<AttachedTrack> attached = attached_tracks_at(scene, overlay, via.net, c0);
  for (const AttachedTrack& t : attached) {
    const auto& track = scene.board->tracks[t.track];
    if (track.locked || has_arc(track)) return false;
  }
  move_item(*scene.board, w, overlay, self, c);
  for (std::uint32_t j = 0; j < w.layers.size() && j < 32; ++j)
    if (mask >> j & 1)
      if (!collect_hits(scene, overlay, j, Stroke::dot(c, via.diameter), net, true, hits))
        return false;
  std::vector<Collision> drills;
  w.drill_conflicts(overlay, c, via.drill, drills);
  for (const Collision& d : drills) {
    if (d.kind != Collision::Kind::Item) return false;
    const auto ref = w.item(d.index, overlay).movable();
    if (!ref) return false;
    if (*ref != self && overlay.moved.contains(*ref)) return false;
  }
  for (const AttachedTrack& t : attached) {
    const auto& track = scene.board->tracks[t.track];
    const auto l = layer_index(w, track.layer);
    if (!l) return false;
    Path moved = reattach_track_end(t.path, t.starts_here, c);
    for (std::size_t k = 1; k < moved.size(); ++k)
      if (!collect_hits(scene, overlay, *l, piece_stroke(moved[k - 1], moved[k], track.width),
                        static_cast<std::uint32_t>(track.net), false, hits))
        return false;
    move_item(*scene.board, w, overlay, {MovableRef::Kind::Track, t.track}, std::move(moved));
  }
  drop_listed_keys(hits, overlay.moved);
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return true;
}

bool shove_track(const ShoveScene& scene, WorldOverlay& overlay, std::uint32_t t,
                 std::vector<MovableRef>& hits) {
  const SessionWorld& w = *scene.world;
  const auto& track = scene.board->tracks[t];
  const auto net = static_cast<std::uint32_t>(track.net);
  const MovableRef self{MovableRef::Kind::Track, t};
  const auto l = layer_index(w, track.layer);
  if (!l) return false;
  const Path p = track_path(scene, overlay, t);
  for (const WorldItem& q : overlay.items) {
    const auto* s = std::get_if<Segment>(&q.stroke.shape);
    if (!s || !(*l < 32 && (q.layers >> *l & 1)) || (q.net && *q.net == net)) continue;
    for (std::size_t k = 1; k < p.size(); ++k)
      if (Segment::intersects(*s, Segment{p[k - 1], p[k]})) return false;
  }
  if (p.empty()) return false;

  HullCache hulls;
  QueryContext context;
  context.world = &w;
  context.overlay = &overlay;
  context.route_net = net;
  context.ignore = unmoved_filter(w, overlay, overlay.moved);
  context.hulls = &hulls;
  context.layer = *l;
  context.width = track.width;
  const WalkCandidate walked = walk_route(context, p, {}, false);
  if (!walked.reached) return false;
  Path path = walked.path;

  // Pull the changed middle tight between the unchanged head and tail.
  const std::size_t n = path.size();
  std::size_t h = 0, s = 0;
  while (h < n && h < p.size() && path[h] == p[h]) ++h;
  while (s < n && s < p.size() && path[n - 1 - s] == p[p.size() - 1 - s]) ++s;
  if (h >= 1 && h + s < n && n - s - 1 > h + 1) {
    DirectionLimits limits;
    if (const auto o = segment_direction(path[h - 1], path[h])) {
      const int back = (*o + 4) % 8;
      const auto& step = DIRECTION_STEPS[static_cast<std::size_t>(back)];
      const DirectionSets sets = direction_sets(0, 0, step[0], step[1]);
      limits.bytes[0] = static_cast<std::uint8_t>(sets.oblique | 1u << back);
      limits.bytes[1] = sets.aligned;
    }
    if (s > 0) {
      const DirectionSets sets =
          direction_sets(0, 0, static_cast<double>(sat_sub(path[n - s].x, path[n - s - 1].x)),
                         static_cast<double>(sat_sub(path[n - s].y, path[n - s - 1].y)));
      limits.bytes[2] = sets.oblique;
      limits.bytes[3] = sets.aligned;
    }
    WalkCandidate middle{Path(path.begin() + static_cast<std::ptrdiff_t>(h),
                              path.begin() + static_cast<std::ptrdiff_t>(n - s)),
                         std::nullopt, true};
    tighten_path(context, middle, limits);
    const Path& m = middle.path;
    bool keep = true;
    if (m.size() >= 2 && s > 0) {
      const auto a = segment_direction(m[m.size() - 2], m.back());
      const auto b = segment_direction(path[n - s - 1], path[n - s]);
      if (a && b && turns_back(*a, *b)) keep = false;
    }
    if (keep) {
      Path joined(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(h));
      joined.insert(joined.end(), m.begin(), m.end());
      joined.insert(joined.end(), path.begin() + static_cast<std::ptrdiff_t>(n - s), path.end());
      simplify_path(joined);
      path = std::move(joined);
    }
  }

  for (std::size_t k = 1; k < path.size(); ++k) {
    std::vector<MovableRef> found;
    if (!collect_hits(scene, overlay, *l, piece_stroke(path[k - 1], path[k], track.width), net,
                      false, found))
      return false;
    for (const MovableRef& f : found)
      if (f != self && std::find(hits.begin(), hits.end(), f) == hits.end()) hits.push_back(f);
  }
  move_item(*scene.board, w, overlay, self, std::move(path));
  return true;
}

}  // namespace

std::optional<AttachedTrack> track_with_end_at(const ShoveScene& scene,
                                               const WorldOverlay& overlay, std::uint32_t track,
                                               Point point) {
  Path path = track_path(scene, overlay, track);
  if (path.empty()) return std::nullopt;
  if (path.front() == point) return AttachedTrack{std::move(path), track, true};
  if (path.back() == point) return AttachedTrack{std::move(path), track, false};
  return std::nullopt;
}

std::vector<AttachedTrack> attached_tracks_at(const ShoveScene& scene, const WorldOverlay& overlay,
                                              std::size_t net, Point point) {
  std::vector<AttachedTrack> out;
  const auto& tracks = scene.board->tracks;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (tracks[t].net != net) continue;
    if (auto a = track_with_end_at(scene, overlay, static_cast<std::uint32_t>(t), point))
      out.push_back(std::move(*a));
  }
  return out;
}

void drop_listed_keys(std::vector<MovableRef>& keys, const std::set<MovableRef>& listed) {
  std::erase_if(keys, [&](const MovableRef& k) { return listed.contains(k); });
}

void drop_self_and_listed_keys(std::vector<MovableRef>& keys, MovableRef self,
                               const std::set<MovableRef>& listed) {
  std::erase_if(keys, [&](const MovableRef& k) { return k == self || listed.contains(k); });
}

std::set<MovableRef> movable_ref_set(const std::vector<std::uint64_t>& tracks,
                                     const std::vector<std::uint64_t>& vias) {
  std::set<MovableRef> out;
  for (std::uint64_t t : tracks)
    out.insert({MovableRef::Kind::Track, static_cast<std::uint32_t>(t)});
  for (std::uint64_t v : vias) out.insert({MovableRef::Kind::Via, static_cast<std::uint32_t>(v)});
  return out;
}

Path reattach_track_end(const Path& points, bool starts_at_via, Point centre) {
  Path p = points;
  if (starts_at_via) std::reverse(p.begin(), p.end());
  if (!p.empty()) p.pop_back();
  if (p.empty()) return {centre};
  const Point q = p.back();
  std::optional<int> in;
  if (p.size() >= 2) in = segment_direction(p[p.size() - 2], q);
  Path r = corner_route(q, centre, true);
  if (in)
    if (const auto f = segment_direction(r[0], r[1]); f && turns_back(*in, *f))
      r = corner_route(q, centre, false);
  p.insert(p.end(), r.begin() + 1, r.end());
  simplify_path(p);
  if (starts_at_via) std::reverse(p.begin(), p.end());
  return p;
}

std::pair<Point, std::array<double, 2>> closest_on_stroke(const Stroke& stroke, Point p) {
  if (const auto* a = std::get_if<Point>(&stroke.shape)) return {*a, {1.0, 0.0}};
  if (const auto* s = std::get_if<Segment>(&stroke.shape)) return closest_on_segment(s->a, s->b, p);
  const auto& ring = std::get<kv_geom::Polygon>(stroke.shape).outer.points;
  if (ring.empty()) return {p, {1.0, 0.0}};
  std::optional<std::pair<Point, std::array<double, 2>>> best;
  double best_d = 0;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    auto c = closest_on_segment(ring[k], ring[(k + 1) % ring.size()], p);
    const double d = point_distance(c.first, p);
    if (!best || std::strong_order(d, best_d) < 0) {
      best = c;
      best_d = d;
    }
  }
  return *best;
}

std::optional<MovableRef> shove_items(const ShoveScene& scene, WorldOverlay& overlay,
                                      std::vector<MovableRef> list) {
  std::map<MovableRef, MovableRef> origin;
  for (const MovableRef& k : list) origin.emplace(k, k);
  for (int round = 0; round < ROUNDS; ++round) {
    if (list.empty()) return std::nullopt;
    std::vector<MovableRef> next;
    for (const MovableRef& x : list) {
      if (overlay.moved.contains(x)) continue;
      const MovableRef o = origin.at(x);
      if (overlay.moved.size() > MOVED_CAP) return o;
      if (deadline_passed()) return o;
      std::vector<MovableRef> hits;
      const bool ok = x.kind == MovableRef::Kind::Via ? shove_via(scene, overlay, x.index, hits)
                                                      : shove_track(scene, overlay, x.index, hits);
      if (!ok) return o;
      for (const MovableRef& b : hits) {
        if (overlay.moved.contains(b) || std::find(next.begin(), next.end(), b) != next.end())
          continue;
        origin.try_emplace(b, o);
        next.push_back(b);
      }
    }
    list = std::move(next);
  }
  if (list.empty()) return std::nullopt;
  return origin.at(list.front());
}

StepOutcome shove_step(const StepContext& context, Point start, Point goal,
                       const DirectionLimits& limits, bool diagonal_first) {
  const bool pair = static_cast<bool>(context.pair);
  const Coord walk_width = pair ? context.span : context.width;
  static const std::vector<Path> NO_COPPER;
  const std::vector<Path>& copper = pair ? NO_COPPER : context.net_copper;
  const WorldOverlay empty;
  QueryContext query;
  query.world = context.world;
  query.overlay = &empty;
  query.route_net = context.net;
  if (pair) query.skipped_net = context.partner_net;
  query.net_copper = &copper;
  query.layer = context.layer;
  query.width = walk_width;
  const Coord step = std::max<Coord>(walk_width, 1);
  const ShoveScene scene{context.board, context.world, context.base};

  std::set<MovableRef> blockers;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt > 0 && deadline_passed()) break;
    const Path path0 = plan_path(start, goal, limits, diagonal_first, step, copper);
    // A walk that holds the same items back from the same start builds the same hulls, and
    // the caches are dropped whenever the world changes: a later step holding those items
    // back takes the hulls an earlier one built.
    HullCache fresh;
    query.ignore = unmoved_filter(*context.world, empty, blockers);
    if (attempt == 0)
      query.hulls = context.shove_hulls;
    else if (context.held_hulls)
      query.hulls = &(*context.held_hulls)[{start, blockers}];
    else
      query.hulls = &fresh;
    WalkCandidate candidate = walk_route(query, path0, limits, true);
    std::vector<std::pair<std::uint32_t, Path>> tracks;
    if (pair)
      tracks = context.pair(candidate.path);
    else
      tracks.emplace_back(context.net, candidate.path);

    WorldOverlay overlay;
    const std::uint32_t bit = std::uint32_t{1} << (context.layer % 32);
    for (const auto& [net, points] : tracks)
      for (std::size_t k = 1; k < points.size(); ++k) {
        WorldItem item;
        item.net = net;
        item.kind = ItemKind::Route;
        item.stroke = piece_stroke(points[k - 1], points[k], context.width);
        item.layers = bit;
        item.clearance = ClearanceClass::Copper;
        overlay.items.push_back(std::move(item));
      }
    std::vector<MovableRef> pushed;
    for (const auto& [net, points] : tracks)
      for (std::size_t k = 1; k < points.size(); ++k)
        if (const auto found = shovable_blockers(
                *context.world, overlay, context.layer,
                piece_stroke(points[k - 1], points[k], context.width), net, false))
          append_new(pushed, *found);
    const auto failed = shove_items(scene, overlay, std::move(pushed));
    if (!failed)
      return {std::move(candidate), std::move(overlay.moves), std::move(overlay.items),
              std::move(overlay.hidden)};
    blockers.insert(*failed);
  }
  const Path path0 = plan_path(start, goal, limits, diagonal_first, step, copper);
  query.ignore = {};
  query.hulls = context.walk_hulls;
  return {walk_route(query, path0, limits, true), {}, {}, {}};
}

void take_step_copper(WorldOverlay& overlay, StepOutcome& outcome) {
  overlay.items = std::move(outcome.items);
  overlay.hidden = std::move(outcome.hidden);
  for (const auto& entry : outcome.moves) overlay.moved.insert(entry.first);
  overlay.moves = outcome.moves;
}

}  // namespace kv_interactive
