#include "kv-interactive/drag.hpp"

#include <algorithm>
#include <cmath>

#include "kv-geom/units.hpp"
#include "kv-interactive/shove.hpp"

namespace kv_interactive {

namespace {

using kv_geom::round_to_coord;
using kv_geom::sat_add;
using kv_geom::sat_sub;

constexpr Coord DEFAULT_DRAG_SNAP = 300'000;
constexpr int HALVINGS = 14;
constexpr std::size_t NOTE_LIMIT = 8;

struct V {
  Coord x = 0, y = 0;
};
V sub(Point a, Point b) { return {sat_sub(a.x, b.x), sat_sub(a.y, b.y)}; }
Point add(Point p, V v) { return {sat_add(p.x, v.x), sat_add(p.y, v.y)}; }
I128 cross(V a, V b) { return static_cast<I128>(a.x) * b.y - static_cast<I128>(a.y) * b.x; }
I128 dot(V a, V b) { return static_cast<I128>(a.x) * b.x + static_cast<I128>(a.y) * b.y; }
V unit_step(int k) {
  const auto& s = DIRECTION_STEPS[static_cast<std::size_t>(((k % 8) + 8) % 8)];
  return {s[0], s[1]};
}
int octant_of(V v) {
  const double a = std::atan2(static_cast<double>(v.y), static_cast<double>(v.x));
  return static_cast<int>(static_cast<std::uint64_t>(round_to_coord(a / (M_PI / 4))) & 7);
}
V scaled(double f, V v) {
  return {round_to_coord(f * static_cast<double>(v.x)), round_to_coord(f * static_cast<double>(v.y))};
}
double ratio(I128 a, I128 b) { return static_cast<double>(a) / static_cast<double>(b); }

bool has_arc(const kv_board::BoardTrack& track) {
  return std::any_of(track.pieces.begin(), track.pieces.end(), [](const kv_board::TrackPiece& p) {
    return std::holds_alternative<kv_geom::CircularArc>(p.piece);
  });
}

// Why a track can't be dragged (locked first, then arcs), or nothing.
std::optional<std::string> track_refusal(const kv_board::BoardTrack& track) {
  if (track.locked) return "track `" + track.id + "` is locked";
  if (has_arc(track))
    return "track `" + track.id + "` has arcs, and dragging keeps tracks to straight segments";
  return std::nullopt;
}

const MovedItems NO_MOVES;

}  // namespace

std::string dragged_name(const BuiltBoard& board, MovableRef item) {
  return item.kind == MovableRef::Kind::Via ? "via `" + board.vias.at(item.index).id + "`"
                                            : "track `" + board.tracks.at(item.index).id + "`";
}

bool shape_unchanged(const BuiltBoard& board, MovableRef key, const ItemGeometry& shape) {
  if (key.kind == MovableRef::Kind::Via) {
    const auto* c = std::get_if<Point>(&shape);
    return c && *c == board.vias.at(key.index).position;
  }
  const auto* points = std::get_if<std::vector<Point>>(&shape);
  return points && *points == current_path(board, NO_MOVES, key.index);
}

std::expected<DragSession, std::string> start_drag(std::shared_ptr<const BuiltBoard> board_ref,
                                                   const DragStart& request) {
  const BuiltBoard& board = *board_ref;
  const auto x = parse_mm_arg(request.at[0], "The x coordinate");
  if (!x) return std::unexpected(x.error());
  const auto y = parse_mm_arg(request.at[1], "The y coordinate");
  if (!y) return std::unexpected(y.error());
  Coord snap = DEFAULT_DRAG_SNAP;
  if (request.snap) {
    const auto s = parse_mm_arg(*request.snap, "The snap distance");
    if (!s) return std::unexpected(s.error());
    snap = *s < 1 ? 0 : *s;
  }
  const Point p{*x, *y};
  std::optional<MovableRef> best;
  std::uint32_t segment = 0;
  double best_distance = 0;
  auto offer = [&](MovableRef ref, std::uint32_t piece, double d) {
    d = std::max(d, 0.0);
    if (d > static_cast<double>(snap)) return;
    if (!best || d < best_distance) {
      best = ref;
      segment = piece;
      best_distance = d;
    }
  };
  for (std::size_t v = 0; v < board.vias.size(); ++v)
    offer({MovableRef::Kind::Via, static_cast<std::uint32_t>(v)}, 0,
          point_distance(p, board.vias[v].position) -
              static_cast<double>(board.vias[v].diameter) / 2);
  for (std::size_t t = 0; t < board.tracks.size(); ++t) {
    const auto& track = board.tracks[t];
    if (track.layer != request.layer) continue;
    const auto pieces = piece_segments_next(track.pieces);
    for (std::size_t k = 0; k < pieces.size(); ++k)
      offer({MovableRef::Kind::Track, static_cast<std::uint32_t>(t)}, static_cast<std::uint32_t>(k),
            piece_distance(p, pieces[k].a, pieces[k].b) - static_cast<double>(track.width) / 2);
  }
  if (!best)
    return std::unexpected("Drag a track or a via: there's none within " + mm_text(snap) +
                           " mm of (" + mm_text(p.x) + ", " + mm_text(p.y) + ") on " +
                           std::string(kv_board::copper_layer_name(request.layer)) + ".");
  if (best->kind == MovableRef::Kind::Track) {
    const auto& track = board.tracks[best->index];
    if (auto why = track_refusal(track)) return std::unexpected("It can't be dragged: " + *why + ".");
    const Path path = current_path(board, NO_MOVES, best->index);
    const Segment grabbed{path[segment], path[segment + 1]};
    const bool first = segment == 0, last = segment + 2 == path.size();
    for (const auto& via : board.vias) {
      if (via.net != track.net) continue;
      const Point c = via.position;
      const bool blocks = (c == grabbed.a && !first) || (c == grabbed.b && !last) ||
                          (c != grabbed.a && c != grabbed.b && grabbed.contains(c));
      if (blocks)
        return std::unexpected("It can't be dragged: via `" + via.id +
                               "` sits on that segment of track `" + track.id +
                               "`. Drag the via instead.");
    }
  } else {
    const auto& via = board.vias[best->index];
    if (via.locked) return std::unexpected("Via `" + via.id + "` is locked: unlock it to drag it.");
    for (std::size_t t = 0; t < board.tracks.size(); ++t) {
      const auto& track = board.tracks[t];
      if (track.net != via.net) continue;
      const Path path = current_path(board, NO_MOVES, static_cast<std::uint32_t>(t));
      if (path.empty() || (path.front() != via.position && path.back() != via.position)) continue;
      if (auto why = track_refusal(track))
        return std::unexpected("Via `" + via.id + "` can't be dragged: " + *why + ".");
    }
  }
  auto world = build_session_world(board);
  if (!world) return std::unexpected(world.error());
  DragSession s;
  s.board = std::move(board_ref);
  s.world = std::move(*world);
  s.item = *best;
  s.segment = segment;
  s.step_budget = step_budget(request.budget);
  s.start = p;
  s.cursor = p;
  s.mode = request.mode;
  return s;
}

std::optional<std::vector<MovedItem>> drag_geometry(const DragSession& s, double t, Point q) {
  const BuiltBoard& board = *s.board;
  const V d{round_to_coord(static_cast<double>(sat_sub(q.x, s.start.x)) * t),
            round_to_coord(static_cast<double>(sat_sub(q.y, s.start.y)) * t)};
  std::vector<MovedItem> out;
  std::vector<std::pair<Point, Point>> anchors;
  std::size_t net = 0;
  std::vector<CopperCode> layers;
  if (s.item.kind == MovableRef::Kind::Via) {
    const auto& via = board.vias.at(s.item.index);
    const Point c = via.position, moved = add(c, d);
    out.emplace_back(s.item, moved);
    anchors.emplace_back(c, moved);
    net = via.net;
    layers = via.layers;
  } else {
    const auto& track = board.tracks.at(s.item.index);
    net = track.net;
    layers = {track.layer};
    const Path p = current_path(board, NO_MOVES, s.item.index);
    const std::size_t h = s.segment, n = p.size();
    if (h + 1 >= n) return std::nullopt;
    const Point a = p[h], b = p[h + 1];
    const V seg = sub(b, a);
    V m{0, 0};
    int o = 0;
    if (a != b) {
      o = octant_of(seg);
      const V normal = unit_step(o + 2);
      const Coord k = round_to_coord(ratio(dot(d, normal), dot(normal, normal)));
      m = {k * normal.x, k * normal.y};
    }
    Path path = p;
    Point c1 = a, c2 = b;
    if (m.x != 0 || m.y != 0) {
      const Point a2 = add(a, m), b2 = add(b, m);
      const V dd = unit_step(o), e = unit_step(octant_of(m));
      if (h > 0) {
        const Point q0 = p[h - 1];
        const V u = sub(a, q0);
        const I128 cu = cross(u, seg);
        if (cu == 0) return std::nullopt;
        const double lambda = ratio(cross(sub(a2, q0), seg), cu);
        if (!(lambda > 0)) return std::nullopt;
        const V r = scaled(lambda, u);
        if (r.x == 0 && r.y == 0) return std::nullopt;
        c1 = add(q0, r);
      } else {
        const V f{dd.x + e.x, dd.y + e.y};
        const I128 cf = cross(f, seg);
        if (cf == 0) return std::nullopt;
        const double lambda = ratio(cross(m, seg), cf);
        if (!(lambda > 0)) return std::nullopt;
        c1 = add(a, scaled(lambda, f));
        if (c1 == a) return std::nullopt;
      }
      if (h + 2 < n) {
        const Point q1 = p[h + 2];
        const V v = sub(b, q1);
        const I128 cv = cross(v, seg);
        if (cv == 0) return std::nullopt;
        const double mu = ratio(cross(sub(b2, q1), seg), cv);
        if (!(mu > 0)) return std::nullopt;
        const V r = scaled(mu, v);
        if (r.x == 0 && r.y == 0) return std::nullopt;
        c2 = add(q1, r);
      } else {
        const V g{e.x - dd.x, e.y - dd.y};
        const I128 cg = cross(g, seg);
        if (cg == 0) return std::nullopt;
        const double mu = ratio(cross(m, seg), cg);
        if (!(mu > 0)) return std::nullopt;
        c2 = add(b, scaled(mu, g));
        if (c2 == b) return std::nullopt;
      }
      if (dot(sub(c2, c1), seg) <= 0) return std::nullopt;
      path.assign(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(h));
      if (h == 0) path.push_back(a);
      path.push_back(c1);
      path.push_back(c2);
      if (h + 2 == n)
        path.push_back(b);
      else
        path.insert(path.end(), p.begin() + static_cast<std::ptrdiff_t>(h + 2), p.end());
      simplify_path(path);
    }
    if (h > 0) anchors.emplace_back(a, c1);
    if (h + 2 < n) anchors.emplace_back(b, c2);
    const Segment grabbed{a, b};
    for (std::size_t t2 = 0; t2 < board.tracks.size(); ++t2) {
      if (t2 == s.item.index) continue;
      const auto& other = board.tracks[t2];
      if (other.net != track.net || other.layer != track.layer) continue;
      const Path op = current_path(board, NO_MOVES, static_cast<std::uint32_t>(t2));
      if (op.empty()) continue;
      for (const Point x : {op.front(), op.back()}) {
        if (x == a || x == b || !grabbed.contains(x)) continue;
        const Point x2 = add(x, m);
        const V span = sub(c2, c1);
        if (!(dot(sub(x2, c1), span) > 0 && dot(sub(c2, x2), span) > 0)) return std::nullopt;
        anchors.emplace_back(x, x2);
      }
    }
    out.emplace_back(s.item, std::move(path));
  }
  for (std::size_t t2 = 0; t2 < board.tracks.size(); ++t2) {
    const auto& track = board.tracks[t2];
    if (track.net != net) continue;
    if (std::find(layers.begin(), layers.end(), track.layer) == layers.end()) continue;
    const MovableRef key{MovableRef::Kind::Track, static_cast<std::uint32_t>(t2)};
    if (std::any_of(out.begin(), out.end(), [&](const MovedItem& m) { return m.first == key; }))
      continue;
    const Path path = current_path(board, NO_MOVES, key.index);
    if (path.empty()) continue;
    for (const auto& [from, to] : anchors) {
      if (from == to) continue;
      if (from == path.front() || from == path.back()) {
        out.emplace_back(key, reattach_track_end(path, from == path.front(), to));
        break;
      }
    }
  }
  return out;
}

std::optional<DragShove> drag_shove(const BuiltBoard& board, const SessionWorld& world,
                                    const std::vector<MovedItem>& dragged, bool shove_allowed) {
  WorldOverlay overlay;
  for (const auto& [key, shape] : dragged) move_item(board, world, overlay, key, shape);
  std::vector<MovableRef> all;
  for (const auto& [key, shape] : dragged) {
    const bool via = key.kind == MovableRef::Kind::Via;
    std::vector<MovableRef> hits;
    for (const WorldItem& piece : moved_item_shapes(board, world, key, shape)) {
      if (piece.clearance == ClearanceClass::Copper || piece.clearance == ClearanceClass::Keepout) {
        for (std::uint32_t j = 0; j < world.layers.size() && j < 32; ++j) {
          if (!(piece.layers >> j & 1)) continue;
          const auto found = shovable_blockers(world, overlay, j, piece.stroke, piece.net, via);
          if (!found) return std::nullopt;
          hits.insert(hits.end(), found->begin(), found->end());
        }
      } else if (const auto* centre = std::get_if<Point>(&piece.stroke.shape)) {
        std::vector<Collision> holes;
        world.drill_conflicts(overlay, *centre, piece.stroke.width, holes);
        for (const Collision& c : holes) {
          const WorldItem& it = world.item(c.index, overlay);
          const auto ref = it.movable();
          if (ref == key) continue;
          if (!ref || overlay.moved.contains(*ref)) return std::nullopt;
          hits.push_back(*ref);
        }
      }
    }
    std::erase_if(hits, [&](const MovableRef& r) { return r == key || overlay.moved.contains(r); });
    std::stable_sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    if (!shove_allowed && !hits.empty()) return std::nullopt;
    all.insert(all.end(), hits.begin(), hits.end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  const ShoveScene scene{&board, &world, &NO_MOVES};
  if (shove_items(scene, overlay, std::move(all))) return std::nullopt;
  return DragShove{std::move(overlay.moves), std::move(overlay.items), std::move(overlay.hidden)};
}

DragStep drag_step(DragSession& s, Point to) {
  const BuiltBoard& board = *s.board;
  auto check = [&](const std::vector<MovedItem>& list) -> std::optional<MovedItems> {
    if (s.mode == Mode::Ignore) return MovedItems(list.begin(), list.end());
    auto placed = drag_shove(board, s.world, list, s.mode == Mode::Shove);
    if (!placed) return std::nullopt;
    return std::move(placed->moves);
  };
  DragStep step;
  MovedItems result;
  const auto full = drag_geometry(s, 1.0, to);
  std::optional<MovedItems> checked;
  if (full) checked = check(*full);
  if (checked) {
    result = std::move(*checked);
    step.reached = true;
  } else {
    double lo = 0, hi = 1;
    bool passed = false;
    for (int round = 0; round < HALVINGS; ++round) {
      const double t = (lo + hi) * 0.5;
      const auto g = drag_geometry(s, t, to);
      std::optional<MovedItems> ok;
      if (g) ok = check(*g);
      if (!ok) {
        hi = t;
      } else {
        result = std::move(*ok);
        lo = t;
        passed = true;
      }
    }
    if (!passed && full) result = MovedItems(full->begin(), full->end());
  }
  std::erase_if(result, [&](const auto& entry) {
    return shape_unchanged(board, entry.first, entry.second);
  });
  const DragCollisions found = drag_collisions(board, s.world, result, NOTE_LIMIT);
  for (const Collision& c : found.hits)
    step.collisions.push_back(describe_collision(board, s.world, found.overlay, c, to));
  if (!step.collisions.empty()) {
    const std::size_t n = step.collisions.size();
    step.reason = "Dragged there, " + dragged_name(board, s.item) + " comes too close to " +
                  step.collisions.front().text +
                  (n == 1 ? std::string(".") : " and " + std::to_string(n - 1) + " more.");
  }
  for (const auto& [key, shape] : result) step.moved.push_back(moved_entry(board, key, shape));
  step.valid = step.collisions.empty();
  s.moved = std::move(result);
  s.valid = step.valid;
  return step;
}

DragStep drag_step_with_budget(std::optional<std::chrono::nanoseconds> budget, DragSession& s,
                               Point to, bool& pending) {
  DragStep step;
  pending = run_with_budget(budget, [&] { step = drag_step(s, to); });
  return step;
}

std::expected<DragStep, std::string> move_drag_to(DragSession& s, double x, double y) {
  const auto nx = parse_mm_arg(x, "The x coordinate");
  if (!nx) return std::unexpected(nx.error());
  const auto ny = parse_mm_arg(y, "The y coordinate");
  if (!ny) return std::unexpected(ny.error());
  s.cursor = {*nx, *ny};
  bool pending = false;
  DragStep step = drag_step_with_budget(s.step_budget, s, s.cursor, pending);
  s.pending = pending;
  return step;
}

std::expected<RouteCommit, std::string> end_drag(DragSession session) {
  DragSession s = std::move(session);
  if (s.pending) {
    s.pending = false;
    drag_step(s, s.cursor);
  }
  const std::string name = dragged_name(*s.board, s.item);
  if (!s.valid && s.mode != Mode::Ignore)
    return std::unexpected("Where it's dragged, " + name +
                           " comes too close to something: drag it somewhere clear, or in ignore "
                           "mode.");
  return commit_drag(*s.board, s.moved, name);
}

void drop_session(DragSession session) { (void)session; }

}  // namespace kv_interactive
