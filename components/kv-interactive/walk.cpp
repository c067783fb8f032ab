#include "kv-interactive/walk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "kv-geom/boolean.hpp"
#include "kv-geom/units.hpp"

namespace kv_interactive {

namespace {

using kv_geom::round_to_coord;
using kv_geom::U128;
using kv_geom::sat_add;
using kv_geom::sat_sub;

// A double position or fraction as an unsigned index: negative gives 0, too large saturates.
std::size_t floor_index(double v) {
  const double f = std::floor(v);
  if (!(f > 0)) return 0;
  if (f >= 1.8446744073709552e19) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(f);
}

// A point at fraction g of the way from a to b, rounded half away from zero.
Point along(Point a, Point b, double g) {
  return {sat_add(a.x, round_to_coord(static_cast<double>(sat_sub(b.x, a.x)) * g)),
          sat_add(a.y, round_to_coord(static_cast<double>(sat_sub(b.y, a.y)) * g))};
}

// A fault that valid data cannot cause.
[[noreturn]] void broken(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::fflush(stderr);
  std::abort();
}

bool has_bit(std::uint8_t set, int k) { return (set >> k & 1) != 0; }

// Whether any interior corner of the path turns by more than 90 degrees.
std::optional<std::size_t> first_turn_back(const Path& path) {
  for (std::size_t i = 1; i + 1 < path.size(); ++i) {
    const auto in = segment_direction(path[i - 1], path[i]);
    const auto out = segment_direction(path[i], path[i + 1]);
    if (in && out && turns_back(*in, *out)) return i;
  }
  return std::nullopt;
}

void sort_by_length(std::vector<Path>& paths) {
  std::vector<std::pair<double, Path>> keyed;
  keyed.reserve(paths.size());
  for (Path& p : paths) keyed.emplace_back(path_length(p), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  paths.clear();
  for (auto& [l, p] : keyed) paths.push_back(std::move(p));
}

std::shared_ptr<const WalkHull> build_hull(const QueryContext& context, std::uint32_t obstacle,
                                           Point start) {
  constexpr std::size_t CAP = 128;
  const SessionWorld& w = *context.world;
  const Coord h = context.half_width();
  const auto seed = obstacle_octagon(w, w.item(obstacle, *context.overlay), context.route_net, h,
                                     context.layer, 20);
  if (!seed || strictly_inside(*seed, start)) return nullptr;
  std::vector<ClusterMember> cluster{{obstacle, *seed}};
  IdSet members;
  insert_member_id(members, obstacle);
  OctagonMemo memo;
  memo_octagon(memo, obstacle, seed);
  for (std::size_t i = 0; i < cluster.size() && cluster.size() < CAP;) {
    if (deadline_passed()) return nullptr;
    const Octagon m = cluster[i].octagon;
    ++i;
    for (std::uint32_t y : neighbour_ids(context, m)) {
      if (members.contains(y)) continue;
      auto it = memo.find(y);
      if (it == memo.end()) {
        auto o = obstacle_octagon(w, w.item(y, *context.overlay), context.route_net, h,
                                  context.layer, 20);
        if (o && strictly_inside(*o, start)) o.reset();
        it = memo.emplace(y, o).first;
      }
      if (it->second && octagons_overlap(*it->second, m)) {
        insert_member_id(members, y);
        cluster.push_back({y, *it->second});
      }
    }
  }
  auto hull = std::make_shared<WalkHull>();
  if (cluster.size() == 1) {
    Path corners = octagon_corners(cluster[0].octagon);
    hull->area = kv_geom::PolygonSet::from_contour(kv_geom::Contour{corners});
    hull->rings.push_back(std::move(corners));
  } else {
    std::vector<kv_geom::Contour> rings;
    for (Path& r : member_rings(cluster)) rings.push_back(kv_geom::Contour{std::move(r)});
    auto area = kv_geom::union_polygon_list(rings, kv_geom::FillRule::NonZero);
    if (!area) return nullptr;
    hull->rings = hull_rings(*area);
    hull->area = std::move(*area);
  }
  hull->boxes = ring_boxes(hull->rings);
  std::shared_ptr<const WalkHull> shared = std::move(hull);
  if (context.hulls) {
    if (cluster.size() < CAP)
      for (const ClusterMember& m : cluster) cache_hull(*context.hulls, m.id, shared);
    else
      cache_hull(*context.hulls, obstacle, shared);
  }
  return shared;
}

}  // namespace

RingBoxes ring_boxes(const std::vector<Path>& rings) {
  RingBoxes out;
  out.rings.reserve(rings.size());
  for (const Path& ring : rings) {
    RingBoxes::Ring& r = out.rings.emplace_back();
    const std::size_t n = ring.size();
    r.edges.reserve(n);
    r.runs.reserve((n + RingBoxes::RUN - 1) / RingBoxes::RUN);
    for (std::size_t e = 0; e < n; ++e) {
      const Rect box = Rect::from_corners(ring[e], ring[(e + 1) % n]);
      r.edges.push_back(box);
      if (e % RingBoxes::RUN == 0)
        r.runs.push_back(box);
      else
        r.runs.back() = Rect::union_(r.runs.back(), box);
      r.box = e == 0 ? box : Rect::union_(r.box, box);
    }
  }
  return out;
}

namespace {

// Rings the whole path's box meets: the others are never looked at again.
std::vector<std::size_t> rings_near(const Path& path, const std::vector<Path>& rings,
                                    const RingBoxes& boxes) {
  std::vector<std::size_t> near;
  if (path.size() < 2) return near;
  Rect reach = Rect::from_corners(path[0], path[1]);
  for (const Point p : path) reach = reach.include(p);
  for (std::size_t r = 0; r < rings.size(); ++r)
    if (!rings[r].empty() && kv_geom::boxes_meet(reach, boxes.rings[r].box)) near.push_back(r);
  return near;
}

// The crossings of the run of path segments from k0, in segment, ring, edge order. The path
// goes in runs of consecutive segments too: a run's box against an edge run's box first, then
// each segment's.
std::vector<Crossing> run_crossings(const Path& path, const std::vector<Path>& rings,
                                    const RingBoxes& boxes, const std::vector<std::size_t>& near,
                                    std::size_t k0) {
  constexpr std::size_t RUN = RingBoxes::RUN;
  const std::size_t k1 = std::min(k0 + RUN, path.size() - 1);
  std::array<Rect, RUN> segment_boxes;
  Rect run_box;
  for (std::size_t k = k0; k < k1; ++k) {
    const Point a = path[k], b = path[k + 1];
    const Rect ab{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    segment_boxes[k - k0] = ab;
    run_box = k == k0 ? ab : Rect::union_(run_box, ab);
  }
  std::vector<std::pair<std::size_t, Crossing>> found;
  for (const std::size_t r : near) {
    const RingBoxes::Ring& rb = boxes.rings[r];
    if (!kv_geom::boxes_meet(run_box, rb.box)) continue;
    const Path& ring = rings[r];
    const std::size_t n = ring.size();
    for (std::size_t run = 0; run < rb.runs.size(); ++run) {
      if (!kv_geom::boxes_meet(run_box, rb.runs[run])) continue;
      const std::size_t last = std::min(n, (run + 1) * RUN);
      for (std::size_t k = k0; k < k1; ++k) {
        const Rect& ab = segment_boxes[k - k0];
        if (!kv_geom::boxes_meet(ab, rb.runs[run])) continue;
        const Point a = path[k], b = path[k + 1];
        const I128 dx = sat_sub(b.x, a.x), dy = sat_sub(b.y, a.y);
        for (std::size_t e = run * RUN; e < last; ++e) {
          if (!kv_geom::boxes_meet(ab, rb.edges[e])) continue;
          const Point p = ring[e], q = ring[e + 1 == n ? 0 : e + 1];
          const I128 ex = sat_sub(q.x, p.x), ey = sat_sub(q.y, p.y);
          const I128 den = dx * ey - dy * ex;
          if (den == 0) continue;
          const I128 px = sat_sub(p.x, a.x), py = sat_sub(p.y, a.y);
          const I128 s = px * ey - py * ex;
          const I128 w = px * dy - py * dx;
          const bool cross = den > 0 ? (0 <= s && s <= den && 0 <= w && w <= den)
                                     : (den <= s && s <= 0 && den <= w && w <= 0);
          if (!cross) continue;
          const double t = static_cast<double>(s) / static_cast<double>(den);
          const double u = static_cast<double>(w) / static_cast<double>(den);
          const Point at{sat_add(a.x, round_to_coord(t * static_cast<double>(dx))),
                         sat_add(a.y, round_to_coord(t * static_cast<double>(dy)))};
          found.push_back({k, {static_cast<double>(k) + t, r, e, u, at}});
        }
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
    return std::tie(x.first, x.second.ring, x.second.edge) <
           std::tie(y.first, y.second.ring, y.second.edge);
  });
  std::vector<Crossing> out;
  out.reserve(found.size());
  for (const auto& [k, c] : found) out.push_back(c);
  return out;
}

}  // namespace

std::vector<Crossing> crossings(const Path& path, const std::vector<Path>& rings,
                                const RingBoxes& boxes) {
  std::vector<Crossing> out;
  const auto near = rings_near(path, rings, boxes);
  if (near.empty()) return out;
  for (std::size_t k0 = 0; k0 + 1 < path.size(); k0 += RingBoxes::RUN) {
    const auto run = run_crossings(path, rings, boxes, near, k0);
    out.insert(out.end(), run.begin(), run.end());
  }
  return out;
}

// A later run's positions are never below an earlier run's (a run ends at the position the
// next starts at), and on a tie the earlier run comes first in the list: the entry lies in
// the first run with a crossing, the exit in the last.
std::optional<CrossingEnds> crossing_ends(const Path& path, const std::vector<Path>& rings,
                                          const RingBoxes& boxes) {
  const auto near = rings_near(path, rings, boxes);
  if (near.empty()) return std::nullopt;
  std::optional<CrossingEnds> ends;
  std::size_t first = 0;
  for (std::size_t k0 = 0; k0 + 1 < path.size() && !ends; k0 += RingBoxes::RUN) {
    const auto run = run_crossings(path, rings, boxes, near, k0);
    if (run.empty()) continue;
    const Crossing* entry = &run.front();
    for (const Crossing& c : run)
      if (std::strong_order(c.position, entry->position) < 0) entry = &c;
    ends = CrossingEnds{*entry, *entry};
    first = k0;
  }
  if (!ends) return std::nullopt;
  const std::size_t segments = path.size() - 1;
  for (std::size_t k0 = (segments - 1) / RingBoxes::RUN * RingBoxes::RUN;; k0 -= RingBoxes::RUN) {
    const auto run = run_crossings(path, rings, boxes, near, k0);
    if (!run.empty()) {
      const Crossing* exit = &run.front();
      for (const Crossing& c : run)
        if (std::strong_order(c.position, exit->position) >= 0) exit = &c;
      ends->exit = *exit;
      break;
    }
    if (k0 == first) break;  // not reached: the first run has a crossing
  }
  return ends;
}

bool deadline_passed() {
  if (step_deadline && std::chrono::steady_clock::now() >= *step_deadline) {
    out_of_time = true;
    return true;
  }
  return false;
}

std::optional<std::chrono::nanoseconds> step_budget(std::optional<double> ms) {
  if (!ms) return std::chrono::milliseconds(40);
  if (!(*ms > 0)) return std::nullopt;
  const double ns = std::round(*ms * 1e6);
  if (!(ns < 9.2e18)) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

double point_distance(Point a, Point b) {
  const I128 dx = sat_sub(b.x, a.x), dy = sat_sub(b.y, a.y);
  const U128 sq = static_cast<U128>(dx * dx) + static_cast<U128>(dy * dy);
  return std::sqrt(static_cast<double>(sq));
}

double path_length(const Path& path) {
  double sum = -0.0;
  for (std::size_t i = 1; i < path.size(); ++i) sum += point_distance(path[i - 1], path[i]);
  return sum;
}

Path octagon_corners(const Octagon& o) {
  const std::array<Point, 8> table{{
      {o.max_x, sat_sub(o.max_x, o.max_diff)},
      {o.max_x, sat_sub(o.max_sum, o.max_x)},
      {sat_sub(o.max_sum, o.max_y), o.max_y},
      {sat_add(o.min_diff, o.max_y), o.max_y},
      {o.min_x, sat_sub(o.min_x, o.min_diff)},
      {o.min_x, sat_sub(o.min_sum, o.min_x)},
      {sat_sub(o.min_sum, o.min_y), o.min_y},
      {sat_add(o.max_diff, o.min_y), o.min_y},
  }};
  Path out;
  for (const Point& p : table)
    if (out.empty() || out.back() != p) out.push_back(p);
  while (out.size() > 1 && out.back() == out.front()) out.pop_back();
  return out;
}

void fill_notches(Path& ring) {
  std::size_t j = 0;
  while (ring.size() >= 5 && j < ring.size()) {
    const std::size_t n = ring.size();
    const Point prev = ring[(j + n - 1) % n], cur = ring[j], next = ring[(j + 1) % n];
    const I128 cx = sat_sub(next.x, prev.x), cy = sat_sub(next.y, prev.y);
    const I128 vx = sat_sub(cur.x, prev.x), vy = sat_sub(cur.y, prev.y);
    const I128 cross = cx * vy - cy * vx;
    const I128 ax = cx < 0 ? -cx : cx, ay = cy < 0 ? -cy : cy;
    const bool octilinear = cx == 0 || cy == 0 || ax == ay;
    if (cross > 0 && octilinear) {
      double depth = 0;
      const I128 wx = sat_sub(cur.x, next.x), wy = sat_sub(cur.y, next.y);
      if (prev == next || cx * vx + cy * vy <= 0)
        depth = point_distance(prev, cur);
      else if (cx * wx + cy * wy < 0)
        depth = std::abs(static_cast<double>(cross)) /
                std::sqrt(static_cast<double>(cx * cx + cy * cy));
      else
        depth = point_distance(next, cur);
      if (depth < 50000.0) {
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(j));
        if (j > 0) --j;
        continue;
      }
    }
    ++j;
  }
}

bool octagons_overlap(const Octagon& a, const Octagon& b) {
  return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y &&
         a.min_sum < b.max_sum && b.min_sum < a.max_sum && a.min_diff < b.max_diff &&
         b.min_diff < a.max_diff;
}

bool insert_member_id(IdSet& members, std::uint32_t id) { return !members.insert(id).second; }

void extend_id_set(IdSet& set, std::vector<std::uint32_t> ids) {
  set.insert(ids.begin(), ids.end());
}

void memo_octagon(OctagonMemo& memo, std::uint32_t id, std::optional<Octagon> octagon) {
  memo.insert_or_assign(id, octagon);
}

std::shared_ptr<const WalkHull> cache_hull(HullCache& cache, std::uint32_t id,
                                           std::shared_ptr<const WalkHull> hull) {
  auto& slot = cache.hulls[id];
  std::swap(slot, hull);
  return hull;
}

std::vector<std::uint32_t> neighbour_ids(const QueryContext& context, const Octagon& member) {
  const SessionWorld& w = *context.world;
  const Rect box{member.min_x, member.min_y, member.max_x, member.max_y};
  std::vector<std::uint32_t> out;
  for (std::uint32_t c : w.near_items(*context.overlay, context.layer, box,
                                      w.query_margin + context.half_width()))
    if (context.wanted(c, c < w.item_count())) out.push_back(c);
  return out;
}

std::vector<Path> member_rings(const std::vector<ClusterMember>& cluster) {
  std::vector<Path> out;
  out.reserve(cluster.size());
  for (const ClusterMember& m : cluster) out.push_back(octagon_corners(m.octagon));
  return out;
}

std::vector<Path> hull_rings(const kv_geom::PolygonSet& area) {
  std::vector<Path> out;
  for (const auto& polygon : area.polygons)
    for (const kv_geom::Contour& ring : polygon.rings()) {
      Path copy = ring.points;
      fill_notches(copy);
      out.push_back(std::move(copy));
    }
  return out;
}

std::optional<Path> walk_around(const QueryContext& context, const Path& path,
                                std::uint32_t obstacle, std::uint8_t side) {
  const Point start = path.front(), goal = path.back();
  std::shared_ptr<const WalkHull> hull;
  if (context.hulls) {
    const auto it = context.hulls->hulls.find(obstacle);
    if (it != context.hulls->hulls.end()) hull = it->second;
  }
  if (!hull) hull = build_hull(context, obstacle, start);
  if (!hull) return std::nullopt;
  if (kv_geom::locate_in_rings(hull->area, goal) == kv_geom::PointLocation::Inside)
    return std::nullopt;
  const auto ends = crossing_ends(path, hull->rings, hull->boxes);
  if (!ends) return std::nullopt;
  const Crossing* entry = &ends->entry;
  const Crossing* exit = &ends->exit;
  if (entry->ring != exit->ring) return std::nullopt;
  if (std::strong_order(entry->position, exit->position) >= 0) return std::nullopt;
  const Path& ring = hull->rings[entry->ring];
  const std::size_t n = ring.size();
  Path detour;
  const bool same_edge = entry->edge == exit->edge;
  if (side != 0) {
    if (!(same_edge && exit->u >= entry->u)) {
      std::size_t e = entry->edge;
      do {
        e = (e + 1) % n;
        detour.push_back(ring[e]);
      } while (e != exit->edge);
    }
  } else if (!(same_edge && entry->u >= exit->u)) {
    std::size_t e = entry->edge;
    const std::size_t stop = (exit->edge + 1) % n;
    for (;;) {
      detour.push_back(ring[e]);
      if (e == stop) break;
      e = (e + n - 1) % n;
    }
  }
  const std::size_t i = std::min(floor_index(entry->position), path.size() - 1);
  const std::size_t f = floor_index(exit->position);
  const std::size_t j = f == std::numeric_limits<std::size_t>::max()
                            ? path.size()
                            : std::min(f + 1, path.size());
  Path out(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i + 1));
  out.push_back(entry->at);
  out.insert(out.end(), detour.begin(), detour.end());
  out.push_back(exit->at);
  out.insert(out.end(), path.begin() + static_cast<std::ptrdiff_t>(j), path.end());
  simplify_path(out);
  if (out == path) return std::nullopt;
  return out;
}

std::vector<Path> detours_on_both_sides(const QueryContext& context, const Path& path,
                                        std::uint32_t obstacle) {
  std::vector<Path> out;
  for (std::uint8_t side : {std::uint8_t{1}, std::uint8_t{0}})
    if (auto d = walk_around(context, path, obstacle, side)) out.push_back(std::move(*d));
  return out;
}

void dedup_candidate_paths(std::vector<Path>& paths) {
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

void keep_best_candidates(std::vector<WalkCandidate>& candidates, bool best_reached, Point goal,
                          double best_distance) {
  std::erase_if(candidates, [&](const WalkCandidate& c) {
    const double d = c.path.empty() ? std::numeric_limits<double>::max()
                                    : point_distance(c.path.back(), goal);
    return c.reached != best_reached || !(d <= best_distance + 1.0);
  });
}

std::array<Path, 2> reapproach_pair(const Path& path, std::size_t anchor, Point m, Point e) {
  const Point a = path.at(anchor);
  std::array<Path, 2> out;
  for (int k = 0; k < 2; ++k) {
    out[static_cast<std::size_t>(k)] = corner_route(a, m, k == 0);
    out[static_cast<std::size_t>(k)].push_back(e);
    simplify_path(out[static_cast<std::size_t>(k)]);
  }
  return out;
}

std::vector<Path> reapproach_paths(std::span<const double> fractions, const Path& path,
                                   std::size_t anchor, Point e, Point p) {
  std::vector<Path> out;
  for (double f : fractions)
    for (Path& r : reapproach_pair(path, anchor, along(e, p, f), e)) out.push_back(std::move(r));
  return out;
}

Path cut_at_collision(const QueryContext& context, const Path& path, const PathCollision& hit) {
  const std::size_t s = static_cast<std::size_t>(hit.segment);
  const Point a = path[s], b = path[s + 1];
  double g = hit.fraction;
  if (hit.hit && hit.hit->kind == Collision::Kind::Item) {
    const SessionWorld& w = *context.world;
    const auto o = obstacle_octagon(w, w.item(hit.hit->index, *context.overlay),
                                    context.route_net, context.half_width(), context.layer, 20);
    if (o)
      if (const auto t = octagon_entry(*o, a, b)) g = std::min(*t, g);
  }
  Path out(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(s + 1));
  out.push_back(along(a, b, g));
  simplify_path(out);
  return out;
}

std::optional<Point> direction_fault(const Path& path, const DirectionLimits& limits) {
  const std::size_t n = path.size();
  if (n < 2) return std::nullopt;
  if (const auto d = segment_direction(path[0], path[1]); d && has_bit(limits.bytes[0], *d))
    return path[0];
  if (const auto i = first_turn_back(path)) return path[*i];
  if (const auto d = segment_direction(path[n - 1], path[n - 2]); d && has_bit(limits.bytes[2], *d))
    return path[n - 1];
  return std::nullopt;
}

std::strong_ordering compare_candidates(const DirectionLimits& limits,
                                        const std::vector<Path>& net_copper, const Path& a,
                                        const Path& b) {
  auto faulty = [&](const Path& p) {
    return direction_fault(p, limits).has_value() || acute_junction(p, net_copper).has_value();
  };
  const bool fa = faulty(a), fb = faulty(b);
  if (fa != fb) return fa ? std::strong_ordering::greater : std::strong_ordering::less;
  const double la = path_length(a), lb = path_length(b);
  if (la < lb) return std::strong_ordering::less;
  if (lb < la) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

WalkCandidate walk_route(const QueryContext& outer, const Path& path,
                         const DirectionLimits& limits, bool tighten) {
  // Nothing the query reads changes during the walk, and each wave's detours run along the
  // same first segments as the path they left: each segment is searched once.
  SegmentMemo segments;
  QueryContext context = outer;
  if (!context.segments) context.segments = &segments;
  constexpr int WAVES = 16;
  constexpr std::size_t KEEP = 4;
  const Point goal = path.back();
  std::vector<Path> frontier{path};
  std::vector<WalkCandidate> candidates;
  std::size_t reached = 0;
  bool leftover = true;
  for (int wave = 0; wave < WAVES; ++wave) {
    if (wave > 0 && deadline_passed()) break;
    std::vector<Path> next;
    for (const Path& p : frontier) {
      const PathCollision hit = first_collision(context, p, true);
      if (!hit.hit) {
        candidates.push_back({p, std::nullopt, true});
        ++reached;
        continue;
      }
      if (hit.hit->kind == Collision::Kind::Item)
        for (Path& d : detours_on_both_sides(context, p, hit.hit->index))
          next.push_back(std::move(d));
      candidates.push_back({cut_at_collision(context, p, hit), hit.hit, false});
    }
    if (next.empty() || reached >= KEEP) {
      leftover = false;
      frontier.clear();
      break;
    }
    sort_by_length(next);
    dedup_candidate_paths(next);
    if (next.size() > KEEP) next.resize(KEEP);
    frontier = std::move(next);
  }
  if (leftover)
    for (const Path& p : frontier) {
      const PathCollision hit = first_collision(context, p, true);
      if (hit.hit) candidates.push_back({cut_at_collision(context, p, hit), hit.hit, false});
    }

  // The best key: reached first, then nearest to the goal; the earlier wins a tie.
  std::optional<std::size_t> best;
  double best_distance = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    const double d = c.path.empty() ? std::numeric_limits<double>::max()
                                    : point_distance(c.path.back(), goal);
    if (!best) {
      best = i;
      best_distance = d;
      continue;
    }
    const bool better_class = c.reached && !candidates[*best].reached;
    const bool same_class = c.reached == candidates[*best].reached;
    if (better_class || (same_class && std::strong_order(d, best_distance) < 0)) {
      best = i;
      best_distance = d;
    }
  }
  if (best) {
    const bool best_reached = candidates[*best].reached;
    keep_best_candidates(candidates, best_reached, goal, best_distance);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return std::strong_order(path_length(a.path), path_length(b.path)) < 0;
  });
  if (candidates.size() > 2) candidates.resize(2);
  // The input path always leaves a candidate, and the best one always stays.
  if (candidates.empty()) broken("one candidate at least");
  if (tighten)
    for (WalkCandidate& c : candidates) tighten_path(context, c, limits);
  static const std::vector<Path> NO_COPPER;
  const auto& copper = context.net_copper ? *context.net_copper : NO_COPPER;
  std::size_t chosen = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i)
    if (compare_candidates(limits, copper, candidates[i].path, candidates[chosen].path) < 0)
      chosen = i;
  return std::move(candidates[chosen]);
}

std::array<Path, 2> corner_routes(const Path& path, std::size_t i, std::size_t j) {
  return {corner_route(path[i], path[j], true), corner_route(path[i], path[j], false)};
}

void tighten_path(const QueryContext& context, WalkCandidate& candidate,
                  const DirectionLimits& limits) {
  static constexpr std::array<double, 4> FRACTIONS{0.125, 0.25, 0.5, 0.75};
  static const std::vector<Path> NO_COPPER;
  const auto& copper = context.net_copper ? *context.net_copper : NO_COPPER;
  // Nothing the query reads changes while the path is pulled tight, and the passes and
  // stretches try many of the same segments again: each is asked once.
  std::map<std::tuple<Point, Point, bool>, bool> clear_segments;
  Path& p0 = candidate.path;
  simplify_path(p0);
  for (int pass = 0; pass < 3; ++pass) {
    if (p0.size() <= 2) return;
    if (deadline_passed()) return;
    const Path p = p0;
    const std::size_t n = p.size();
    Path q{p[0]};
    bool changed = false, stopped = false;
    std::size_t i = 0;
    while (i + 1 < n) {
      if (deadline_passed()) {
        q.insert(q.end(), p.begin() + static_cast<std::ptrdiff_t>(i + 1), p.end());
        stopped = true;
        break;
      }
      std::uint8_t start_limits = 0;
      if (q.size() == 1) {
        start_limits = limits.bytes[0];
      } else if (const auto o = segment_direction(q[q.size() - 2], q.back())) {
        for (int k : {3, 4, 5}) start_limits = static_cast<std::uint8_t>(start_limits | 1u << ((*o + k) % 8));
      }
      auto acceptable = [&](const Path& alt, std::size_t j, double allowance) {
        if (alt.size() < 2) return false;
        if (path_length(alt) > allowance) return false;
        if (const auto d = segment_direction(alt[0], alt[1]); d && has_bit(start_limits, *d))
          return false;
        const std::size_t m = alt.size();
        if (j < n - 1) {
          const auto a = segment_direction(alt[m - 2], alt[m - 1]);
          const auto b = segment_direction(p[j], p[j + 1]);
          if (a && b && turns_back(*a, *b)) return false;
        } else if (const auto d = segment_direction(alt[m - 1], alt[m - 2]);
                   d && has_bit(limits.bytes[2], *d)) {
          return false;
        }
        if (first_turn_back(alt)) return false;
        if (acute_junction(alt, copper)) return false;
        for (std::size_t k = 0; k + 1 < m; ++k) {
          if (alt[k] == alt[k + 1]) continue;
          const bool skip_start = k == 0 && alt[0] == p[0];
          const std::tuple key{alt[k], alt[k + 1], skip_start};
          auto it = clear_segments.find(key);
          if (it == clear_segments.end())
            it = clear_segments
                     .emplace(key, !first_collision(context, {alt[k], alt[k + 1]}, skip_start).hit)
                     .first;
          if (!it->second) return false;
        }
        return true;
      };
      bool replaced = false;
      for (std::size_t j = std::min(i + 14, n) - 1; j >= i + 2; --j) {
        // The stretch's length summed as path_length sums a path.
        double stretch_length = -0.0;
        for (std::size_t k = i + 1; k <= j; ++k) stretch_length += point_distance(p[k - 1], p[k]);
        const double allowance = stretch_length + 1.0;
        std::vector<Path> alternatives;
        for (Path& r : corner_routes(p, i, j)) alternatives.push_back(std::move(r));
        if (j == n - 1 &&
            point_distance(p[n - 2], p[n - 1]) > 4.0 * static_cast<double>(context.width)) {
          auto extra = reapproach_paths(FRACTIONS, p, i, p[n - 1], p[n - 2]);
          sort_by_length(extra);
          for (Path& r : extra) alternatives.push_back(std::move(r));
        }
        for (const Path& alt : alternatives)
          if (acceptable(alt, j, allowance)) {
            q.insert(q.end(), alt.begin() + 1, alt.end());
            changed = true;
            i = j;
            replaced = true;
            break;
          }
        if (replaced) break;
      }
      if (!replaced) {
        q.push_back(p[i + 1]);
        ++i;
      }
    }
    simplify_path(q);
    if (changed && (path_length(p) - path_length(q) > 0.5 || q.size() < p.size())) {
      p0 = std::move(q);
      if (stopped) return;
    } else {
      return;
    }
  }
}

}  // namespace kv_interactive
