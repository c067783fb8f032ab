#include "kv-schematic/place.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-schematic/symbols.hpp"

namespace kv_schematic {

namespace {

constexpr double EPS = 1e-6;

// NaN-safe folds: a NaN candidate never replaces the held value.
void keep_min(double& held, double v) noexcept {
  if (v < held) held = v;
}
void keep_max(double& held, double v) noexcept {
  if (v > held) held = v;
}

void widen(GridBox& held, const GridBox& b) noexcept {
  keep_min(held.min.x, b.min.x);
  keep_min(held.min.y, b.min.y);
  keep_max(held.max.x, b.max.x);
  keep_max(held.max.y, b.max.y);
}



GridXY add_offset(GridXY a, GridXY b) noexcept {
  return {saturate(std::int64_t(a.x) + b.x), saturate(std::int64_t(a.y) + b.y)};
}

bool any_overlap(const std::vector<GridBox>& boxes, GridXY off,
                 const std::vector<GridBox>& obstacles) {
  for (const GridBox& b : boxes) {
    const GridBox m = moved_box(b, off.x, off.y);
    for (const GridBox& o : obstacles)
      if (boxes_overlap(m, o)) return true;
  }
  return false;
}

bool all_inside(const std::vector<GridBox>& boxes, GridXY off, const GridBox& limit) {
  for (const GridBox& b : boxes) {
    const GridBox m = moved_box(b, off.x, off.y);
    if (!(limit.min.x - EPS <= m.min.x && limit.min.y - EPS <= m.min.y &&
          limit.max.x + EPS >= m.max.x && limit.max.y + EPS >= m.max.y))
      return false;
  }
  return true;
}

std::uint32_t manhattan(GridXY a, GridXY b) noexcept {
  const std::int64_t d = std::llabs(std::int64_t(a.x) - b.x) + std::llabs(std::int64_t(a.y) - b.y);
  return d > 2147483647 ? 2147483647u : std::uint32_t(d);
}

// A box's interval along a side, measured from a point in the side's direction.
std::pair<double, double> interval_along(const GridBox& b, GridPoint p, PinSide s) noexcept {
  switch (s) {
    case PinSide::right:
      return {b.min.x - p.x, b.max.x - p.x};
    case PinSide::bottom:
      return {b.min.y - p.y, b.max.y - p.y};
    case PinSide::left:
      return {p.x - b.max.x, p.x - b.min.x};
    default:
      return {p.y - b.max.y, p.y - b.min.y};
  }
}

}  // namespace

bool boxes_overlap(const GridBox& a, const GridBox& b) noexcept {
  return a.min.x < b.max.x - EPS && a.min.y < b.max.y - EPS && b.min.x < a.max.x - EPS &&
         b.min.y < a.max.y - EPS;
}

GridBox grow_box(GridBox b, double g) noexcept {
  return {{b.min.x - g, b.min.y - g}, {b.max.x + g, b.max.y + g}};
}

GridBox moved_box(GridBox b, double dx, double dy) noexcept {
  return {{b.min.x + dx, b.min.y + dy}, {b.max.x + dx, b.max.y + dy}};
}

// ---- searches ----

bool path_acceptable(const std::vector<GridXY>& points, PinSide start, PinSide end_side) {
  std::vector<unsigned> codes{static_cast<unsigned>(start) & 3u};
  for (std::size_t i = 1; i < points.size(); ++i) {
    const std::int64_t dx = std::int64_t(points[i].x) - points[i - 1].x;
    const std::int64_t dy = std::int64_t(points[i].y) - points[i - 1].y;
    unsigned c = 0;
    if (dx == 1 && dy == 0)
      c = 0;
    else if (dx == 0 && dy == 1)
      c = 1;
    else if (dx == -1 && dy == 0)
      c = 2;
    else if (dx == 0 && dy == -1)
      c = 3;
    else
      return false;
    if (c != codes.back()) codes.push_back(c);
  }
  const unsigned entering = (static_cast<unsigned>(end_side) + 2) % 4;
  if (entering != codes.back()) codes.push_back(entering);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i + 1 < codes.size() && codes[i + 1] == (codes[i] + 2) % 4) return false;
    if (i + 2 < codes.size() && codes[i + 2] == (codes[i] + 2) % 4) return false;
  }
  return codes.size() <= 5;
}

std::vector<GridXY> unit_steps(const std::vector<GridXY>& corners) {
  std::vector<GridXY> out;
  if (corners.empty()) return out;
  out.push_back(corners.front());
  for (std::size_t i = 1; i < corners.size(); ++i) {
    GridXY p = out.back();
    const GridXY q = corners[i];
    while (p != q) {
      p.x += (q.x > p.x) - (q.x < p.x);
      p.y += (q.y > p.y) - (q.y < p.y);
      out.push_back(p);
    }
  }
  return out;
}

std::optional<GridXY> first_free_offset(GridXY base, const std::vector<GridXY>& candidates,
                                        const std::vector<GridBox>& boxes,
                                        const std::vector<GridBox>& obstacles) {
  if (candidates.empty()) return std::nullopt;
  if (boxes.empty() || obstacles.empty()) return add_offset(base, candidates.front());
  for (const GridXY& c : candidates) {
    const GridXY off = add_offset(base, c);
    if (!any_overlap(boxes, off, obstacles)) return off;
  }
  return std::nullopt;
}

std::optional<GridXY> first_free_offset_within(GridXY base, const std::vector<GridXY>& candidates,
                                               const std::vector<GridBox>& boxes,
                                               const std::vector<GridBox>& obstacles,
                                               const GridBox& limit,
                                               const std::vector<GridBox>& inside) {
  const bool check_overlap = !boxes.empty() && !obstacles.empty();
  for (const GridXY& c : candidates) {
    const GridXY off = add_offset(base, c);
    if (check_overlap && any_overlap(boxes, off, obstacles)) continue;
    if (all_inside(inside, off, limit)) return off;
  }
  return std::nullopt;
}

bool some_box_refused(const std::vector<GridBox>& boxes,
                      const std::function<bool(const GridBox&)>& room_ok,
                      const std::vector<GridBox>& obstacles) {
  for (const GridBox& b : boxes) {
    const GridBox s = grow_box(b, -0.12);
    if (!room_ok(s)) return true;
    for (const GridBox& o : obstacles)
      if (boxes_overlap(s, o)) return true;
  }
  return false;
}

std::optional<GridBox> next_colliding_box(const std::vector<GridBox>& first,
                                          const std::vector<GridBox>& second,
                                          const GridBox& candidate, const GridBox& second_box,
                                          double clearance, CollisionWalk& walk) {
  const double c = clearance * 0.5 - 0.01;
  const std::size_t total = first.size() + second.size();
  while (walk.next < total) {
    const std::size_t i = walk.next++;
    const GridBox& b = i < first.size() ? first[i] : second[i - first.size()];
    const bool near_candidate =
        candidate.max.x - EPS > b.min.x - c && candidate.min.x < b.max.x + c - EPS &&
        candidate.max.y - EPS > b.min.y - c && candidate.min.y < b.max.y + c - EPS;
    const bool near_second =
        second_box.min.x < b.max.x + 0.99 - EPS && b.min.x - 0.99 < second_box.max.x - EPS &&
        b.min.y - 0.99 < second_box.max.y - EPS && second_box.min.y < b.max.y + 0.99 - EPS;
    if (near_candidate || near_second) return b;
  }
  return std::nullopt;
}

// ---- folds ----

std::optional<GridBox> boxes_union(BoxLists lists) {
  std::optional<GridBox> out;
  for (const auto* list : lists) {
    if (!list) continue;
    for (const GridBox& b : *list) {
      if (!out)
        out = b;
      else
        widen(*out, b);
    }
  }
  return out;
}

std::pair<double, double> boxes_span(BoxLists lists, bool along_y,
                                     std::pair<double, double> start) {
  for (const auto* list : lists) {
    if (!list) continue;
    for (const GridBox& b : *list) {
      keep_min(start.first, along_y ? b.min.y : b.min.x);
      keep_max(start.second, along_y ? b.max.y : b.max.x);
    }
  }
  return start;
}

double boxes_reach(BoxLists lists, PinSide side, double start) {
  for (const auto* list : lists) {
    if (!list) continue;
    for (const GridBox& b : *list) {
      switch (side) {
        case PinSide::right:
          keep_max(start, b.max.x);
          break;
        case PinSide::bottom:
          keep_max(start, b.max.y);
          break;
        case PinSide::left:
          keep_max(start, -b.min.x);
          break;
        default:
          keep_max(start, -b.min.y);
          break;
      }
    }
  }
  return start;
}

std::pair<double, double> small_boxes_span(BoxLists lists, PinSide side,
                                           std::pair<double, double> start) {
  const bool along_y = side == PinSide::bottom || side == PinSide::top;
  for (const auto* list : lists) {
    if (!list) continue;
    for (const GridBox& b : *list) {
      if (!(b.max.x - b.min.x < 50 && b.max.y - b.min.y < 50)) continue;
      keep_min(start.first, along_y ? b.min.y : b.min.x);
      keep_max(start.second, along_y ? b.max.y : b.max.x);
    }
  }
  return start;
}

std::optional<GridBox> placements_box(const std::vector<ModelPart>& parts,
                                      const Placements& placements) {
  const std::vector<GridBox> boxes = placed_symbol_boxes(parts, placements);
  return boxes_union({&boxes});
}

GridBox group_extent(GridBox box, const std::vector<ModelPart>& parts,
                     std::optional<AskedPlacements> asked, const std::vector<ModelNet>& nets,
                     const std::vector<PlacedLabel>& labels, const std::vector<LabelGroup>& groups,
                     const Placements& placements) {
  if (asked && asked->positions && asked->placements)
    box = asked_placements_box(parts, *asked->positions, *asked->placements, box);
  for (const PlacedLabel& l : labels) {
    if (!l.pin) continue;
    const auto at = placements.find(l.pin->part);
    if (at == placements.end()) fault("no entry found for key");
    for (const GridBox& b : label_boxes(nets, l, groups)) widen(box, moved_box(b, at->second.x, at->second.y));
  }
  return box;
}

std::vector<std::vector<GridPoint>> orient_point_lists(
    const std::vector<std::vector<GridPoint>>& lists, bool mirrored, std::uint8_t turns) {
  std::vector<std::vector<GridPoint>> out = lists;
  for (auto& list : out)
    for (GridPoint& p : list) {
      for (unsigned t = 0; t < turns % 4u; ++t) p = {p.y, -p.x};
      if (mirrored) p.x = -p.x;
    }
  return out;
}

std::vector<GridXY> cells_from_points(const std::vector<GridPoint>& points, GridPoint base) {
  const std::int32_t bx = saturate(std::trunc(base.x));
  const std::int32_t by = saturate(std::trunc(base.y));
  std::vector<GridXY> out;
  out.reserve(points.size());
  for (const GridPoint& p : points)
    out.push_back({saturate(std::int64_t(saturate(std::ceil(p.x))) - bx),
                   saturate(std::int64_t(saturate(std::ceil(p.y))) - by)});
  return out;
}

// ---- measurements ----

double round3(double v) noexcept { return std::round(v * 1000.0) / 1000.0 + 0.0; }

NearestCandidate nearest_candidate(const std::vector<GridXY>& points,
                                   const std::vector<std::size_t>& candidates, std::size_t from,
                                   std::size_t to, const std::set<std::size_t>& set,
                                   NearestCandidate best) {
  to = std::min(to, candidates.size());
  for (std::size_t i = from; i < to; ++i) {
    const std::size_t d = candidates[i];
    std::uint32_t dist = 2147483647u;
    for (std::size_t j : set) dist = std::min(dist, manhattan(points.at(d), points.at(j)));
    if (dist < best.distance || (dist == best.distance && d < best.point)) best = {dist, d, i};
  }
  return best;
}

NearestItem nearest_item(const std::vector<GridXY>& items, std::size_t first,
                         const std::set<GridXY>& set, NearestItem best) {
  for (std::size_t i = first; i < items.size(); ++i) {
    std::uint32_t dist = set.empty() ? 0u : 2147483647u;
    for (const GridXY& p : set) dist = std::min(dist, manhattan(items[i], p));
    if (dist < best.distance || (dist == best.distance && i < best.index)) best = {dist, i};
  }
  return best;
}

std::vector<NetSpan> net_span(const std::vector<NetSpanEntry>& entries,
                              const std::vector<ModelPart>& parts, const Placements& placements) {
  std::vector<NetSpan> out;
  out.reserve(entries.size());
  for (const NetSpanEntry& e : entries) {
    bool any = false;
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (const PinRef& p : e.pins) {
      const auto at = placements.find(p.part);
      if (at == placements.end()) continue;
      const SymbolPlacement& sp = at->second;
      const auto [px, py] = pin_point(parts.at(p.part).symbol, {sp.mirrored, sp.turns}, p.pin);
      const std::int64_t x = std::int64_t(px) + sp.x, y = std::int64_t(py) + sp.y;
      if (!any) {
        x0 = x1 = x;
        y0 = y1 = y;
        any = true;
      } else {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
    out.push_back({e.net, e.value, any ? (x1 - x0) + (y1 - y0) : 2});
  }
  return out;
}

std::vector<GridBox> placed_symbol_boxes(const std::vector<ModelPart>& parts,
                                         const Placements& placements) {
  std::vector<GridBox> out;
  out.reserve(placements.size());
  for (const auto& [part, sp] : placements) {
    if (part >= parts.size()) fault("part index");
    out.push_back(moved_box(symbol_box(parts, part, {sp.mirrored, sp.turns}, sp.text_side), sp.x, sp.y));
  }
  return out;
}

GridBox asked_placements_box(const std::vector<ModelPart>& parts,
                             const std::map<std::size_t, GridXY>& positions,
                             const Placements& placements, GridBox start) {
  for (const auto& [part, at] : positions) {
    const auto sp = placements.find(part);
    if (sp == placements.end()) fault("no entry found for key");
    if (part >= parts.size()) fault("part index");
    const ModelPart& mp = parts[part];
    Orientation o{sp->second.mirrored, std::uint8_t(sp->second.turns % 4)};
    if (mp.rotate_given != 2) {
      o.mirrored = mp.mirror;
      o.turns = std::uint8_t((mp.rotate_given == 1 ? mp.turns : sp->second.turns) % 4);
    }
    widen(start, moved_box(symbol_box(parts, part, o, sp->second.text_side), at.x, at.y));
  }
  return start;
}

double text_reach(const std::vector<SymbolText>& texts, GridPoint first, PinSide first_side,
                  bool beyond, GridPoint second, PinSide second_side, double start) {
  for (const SymbolText& t : texts) {
    const GridBox b = text_box(t);
    const auto [lo, hi] = interval_along(b, first, first_side);
    if (!(lo < -0.2 || (beyond && hi > 0.2))) continue;
    keep_min(start, interval_along(b, second, second_side).first);
  }
  return start;
}

std::vector<std::int64_t> pin_reach(const ModelPart& part, Orientation o,
                                    const std::vector<std::size_t>& pins, GridXY reference,
                                    PinSide side) {
  std::vector<std::int64_t> out;
  out.reserve(pins.size());
  for (std::size_t i : pins) {
    const InstancePin& p = part.symbol.pins.at(i);
    std::int64_t x = p.x, y = p.y;
    for (unsigned t = 0; t < o.turns % 4u; ++t) {
      const std::int64_t nx = y, ny = -x;
      x = nx;
      y = ny;
    }
    if (o.mirrored) x = -x;
    const std::int64_t dx = x - reference.x, dy = y - reference.y;
    switch (side) {
      case PinSide::right:
        out.push_back(dx);
        break;
      case PinSide::bottom:
        out.push_back(dy);
        break;
      case PinSide::left:
        out.push_back(-dx);
        break;
      default:
        out.push_back(-dy);
        break;
    }
  }
  return out;
}

// ---- keep-out index ----

namespace {

constexpr std::int64_t LARGE_BUCKETS = 17;

std::int32_t bucket_of(double v, double scale) noexcept { return saturate(std::floor(v * scale)); }

constexpr double FINE = 0.125;     // 8 x 8 squares
constexpr double COARSE = 0.015625;  // 64 x 64 squares

std::uint64_t bucket_key(std::int32_t bx, std::int32_t by) noexcept {
  return (std::uint64_t(std::uint32_t(bx)) << 32) | std::uint32_t(by);
}

bool finite_box(const GridBox& b) noexcept {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y);
}

// Rounded half away from zero, as std::round does.
GridXY crossing_point(const GridBox& q, const GridBox& r) noexcept {
  return {to_grid_i32((std::max(q.min.x, r.min.x) + std::min(q.max.x, r.max.x)) / 2),
          to_grid_i32((std::max(q.min.y, r.min.y) + std::min(q.max.y, r.max.y)) / 2)};
}

bool crosses_cleanly(const GridBox& h, const GridBox& v) noexcept {
  return h.min.x < v.min.x - 0.5 && h.max.x > v.max.x + 0.5 && v.min.y < h.min.y - 0.5 &&
         v.max.y > h.max.y + 0.5;
}

bool ignored(const std::vector<std::uint64_t>& ignore, std::uint64_t owner) {
  return std::find(ignore.begin(), ignore.end(), owner) != ignore.end();
}

// The distinct crossing points met so far: few per query, so a short list
// searched in place beats a tree that allocates on every insert.
struct PointSet {
  static constexpr std::size_t INLINE = 16;
  GridXY inline_points[INLINE];
  std::size_t count = 0;
  std::vector<GridXY> more;

  void insert(GridXY p) {
    const std::size_t n = std::min(count, INLINE);
    for (std::size_t i = 0; i < n; ++i)
      if (inline_points[i] == p) return;
    if (std::find(more.begin(), more.end(), p) != more.end()) return;
    if (count < INLINE)
      inline_points[count] = p;
    else
      more.push_back(p);
    ++count;
  }
};

constexpr std::uint32_t NO_BLOCKER = std::numeric_limits<std::uint32_t>::max();

struct QueryState {
  const GridBox& q;
  AxisTag axis;
  const std::vector<std::uint64_t>& ignore;
  // The lowest blocker so far; no entry at or past it can change the answer.
  std::uint32_t blocker = NO_BLOCKER;
  PointSet crossings;
};

void test_entry(const KeepoutIndex& index, std::uint32_t pos, QueryState& st) {
  const KeepoutEntry& e = index.entries[pos];
  if (!boxes_overlap(e.box, st.q)) return;
  if (e.kind != 0 && ignored(st.ignore, e.owner)) return;
  if (e.axis != AxisTag::solid && st.axis != AxisTag::solid && e.axis != st.axis) {
    const bool clean = st.axis == AxisTag::horizontal ? crosses_cleanly(st.q, e.box)
                                                      : crosses_cleanly(e.box, st.q);
    if (clean) {
      st.crossings.insert(crossing_point(st.q, e.box));
      return;
    }
  }
  if (pos < st.blocker) st.blocker = pos;
}

// Lists hold their entries in rising order, so a walk ends at the blocker.
void test_list(const KeepoutIndex& index, const std::vector<std::uint32_t>& list,
               QueryState& st) {
  for (std::uint32_t pos : list) {
    if (pos >= st.blocker) return;
    test_entry(index, pos, st);
  }
}

void add_to_map(BucketMap& map,
                std::int32_t (&span)[4], std::int32_t x0, std::int32_t x1, std::int32_t y0,
                std::int32_t y1, std::uint32_t pos) {
  if (map.empty()) {
    span[0] = x0, span[1] = y0, span[2] = x1, span[3] = y1;
  } else {
    span[0] = std::min(span[0], x0), span[1] = std::min(span[1], y0);
    span[2] = std::max(span[2], x1), span[3] = std::max(span[3], y1);
  }
  for (std::int32_t bx = x0; bx <= x1; ++bx)
    for (std::int32_t by = y0; by <= y1; ++by) map.at(bucket_key(bx, by)).push_back(pos);
}

void query_map(const KeepoutIndex& index,
               const BucketMap& map,
               const std::int32_t (&span)[4], double scale, QueryState& st) {
  if (map.empty()) return;
  const GridBox& trial = st.q;
  // Squares outside every entry's hold nothing: the range is cut to them.
  const std::int32_t x0 = std::max(bucket_of(trial.min.x, scale), span[0]);
  const std::int32_t x1 = std::min(bucket_of(trial.max.x, scale), span[2]);
  const std::int32_t y0 = std::max(bucket_of(trial.min.y, scale), span[1]);
  const std::int32_t y1 = std::min(bucket_of(trial.max.y, scale), span[3]);
  const std::int64_t nx = std::int64_t(x1) - x0 + 1, ny = std::int64_t(y1) - y0 + 1;
  if (nx <= 0 || ny <= 0) return;
  // The answer (lowest blocker, set of crossing points) does not depend on
  // the order entries are met in, so a trial wider than the map walks the
  // map's own buckets instead of every empty square.
  if (std::uint64_t(nx) * std::uint64_t(ny) > map.size()) {
    for (const auto& [key, list] : map.lists) {
      const auto bx = std::int32_t(std::uint32_t(key >> 32));
      const auto by = std::int32_t(std::uint32_t(key));
      if (bx < x0 || bx > x1 || by < y0 || by > y1) continue;
      test_list(index, list, st);
    }
    return;
  }
  for (std::int32_t bx = x0; bx <= x1; ++bx)
    for (std::int32_t by = y0; by <= y1; ++by) {
      if (const auto* list = map.find(bucket_key(bx, by))) test_list(index, *list, st);
    }
}

std::size_t slot_of(std::uint64_t key, std::size_t mask) noexcept {
  return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

const std::vector<std::uint32_t>* BucketMap::find(std::uint64_t key) const noexcept {
  if (slots.empty()) return nullptr;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
    const std::uint32_t s = slots[i];
    if (s == 0) return nullptr;
    if (lists[s - 1].first == key) return &lists[s - 1].second;
  }
}

std::vector<std::uint32_t>& BucketMap::at(std::uint64_t key) {
  if (slots.empty()) slots.assign(64, 0);
  std::size_t mask = slots.size() - 1;
  std::size_t i = slot_of(key, mask);
  for (;; i = (i + 1) & mask) {
    const std::uint32_t s = slots[i];
    if (s == 0) break;
    if (lists[s - 1].first == key) return lists[s - 1].second;
  }
  if (lists.size() >= std::numeric_limits<std::uint32_t>::max() - 1) fault("keep-out squares");
  lists.push_back({key, {}});
  // Kept at most half full, so a probe ends soon at a free slot.
  if (2 * lists.size() > slots.size()) {
    slots.assign(2 * slots.size(), 0);
    mask = slots.size() - 1;
    for (std::size_t n = 0; n < lists.size(); ++n) {
      std::size_t j = slot_of(lists[n].first, mask);
      while (slots[j] != 0) j = (j + 1) & mask;
      slots[j] = std::uint32_t(n + 1);
    }
  } else {
    slots[i] = std::uint32_t(lists.size());
  }
  return lists.back().second;
}

AxisTag axis_of(const GridBox& b) noexcept {
  const double w = b.max.x - b.min.x, h = b.max.y - b.min.y;
  if (w > h + 0.5) return AxisTag::horizontal;
  if (h > w + 0.5) return AxisTag::vertical;
  return AxisTag::solid;
}

void add_keepout(KeepoutIndex& index, const GridBox& box, std::uint64_t kind, std::uint64_t owner,
                 AxisTag axis) {
  if (index.entries.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
    fault("keep-out count");
  const auto pos = std::uint32_t(index.entries.size());
  index.entries.push_back({kind, owner, box, axis});
  if (!finite_box(box)) {
    index.large.push_back(pos);
    return;
  }
  for (double scale : {FINE, COARSE}) {
    const std::int32_t x0 = bucket_of(box.min.x, scale), x1 = bucket_of(box.max.x, scale);
    const std::int32_t y0 = bucket_of(box.min.y, scale), y1 = bucket_of(box.max.y, scale);
    const std::int64_t nx = std::int64_t(x1) - x0 + 1, ny = std::int64_t(y1) - y0 + 1;
    if (nx <= 0 || ny <= 0) break;
    if (nx * ny < LARGE_BUCKETS) {
      if (scale == FINE)
        add_to_map(index.buckets, index.fine_span, x0, x1, y0, y1, pos);
      else
        add_to_map(index.coarse, index.coarse_span, x0, x1, y0, y1, pos);
      return;
    }
  }
  index.large.push_back(pos);
}

KeepoutAnswer query_keepouts(const KeepoutIndex& index, const GridBox& trial, AxisTag axis,
                             const std::vector<std::uint64_t>& ignore, bool strict) {
  QueryState st{trial, axis, ignore, NO_BLOCKER, {}};
  test_list(index, index.large, st);
  if (finite_box(trial)) {
    query_map(index, index.buckets, index.fine_span, FINE, st);
    query_map(index, index.coarse, index.coarse_span, COARSE, st);
  }
  if (st.blocker != NO_BLOCKER) return {index.entries[st.blocker].box, 0};
  if (strict) {
    for (const KeepoutWire& w : index.wires) {
      if (!boxes_overlap(w.box, trial)) continue;
      if (ignored(ignore, w.owner)) continue;
      const AxisTag wa = axis_of(w.box);
      if (wa == AxisTag::vertical && axis == AxisTag::horizontal && crosses_cleanly(trial, w.box)) {
        st.crossings.insert(crossing_point(trial, w.box));
        continue;
      }
      if (wa == AxisTag::horizontal && axis == AxisTag::vertical && crosses_cleanly(w.box, trial)) {
        st.crossings.insert(crossing_point(trial, w.box));
        continue;
      }
      return {w.box, 0};
    }
  }
  return {std::nullopt, std::uint32_t(st.crossings.count)};
}

std::vector<std::pair<GridBox, AxisTag>> wire_keepouts(GridXY start, GridXY end, PinSide s,
                                                       std::int32_t bend) {
  std::vector<std::pair<GridBox, AxisTag>> out;
  if (start == end) return out;
  out.reserve(3);
  const bool across_x = s == PinSide::bottom || s == PinSide::top;  // s runs along y
  const AxisTag along = across_x ? AxisTag::vertical : AxisTag::horizontal;
  const AxisTag across = across_x ? AxisTag::horizontal : AxisTag::vertical;
  const GridPoint a{double(start.x), double(start.y)};
  const GridPoint e{double(end.x), double(end.y)};
  const auto segment = [](GridPoint p, GridPoint q) {
    return grow_box({{std::min(p.x, q.x), std::min(p.y, q.y)}, {std::max(p.x, q.x), std::max(p.y, q.y)}},
                    0.3);
  };
  const GridPoint step = side_vector(s);
  double f = 0;
  switch (s) {
    case PinSide::right:
      f = e.x - a.x;
      break;
    case PinSide::left:
      f = a.x - e.x;
      break;
    case PinSide::bottom:
      f = e.y - a.y;
      break;
    default:
      f = a.y - e.y;
      break;
  }
  const double g = across_x ? e.x - a.x : e.y - a.y;
  if (g == 0) {
    out.push_back({segment(a, e), along});
  } else {
    const double t = std::clamp(double(bend), 1.0, std::max(1.0, f));
    const GridPoint b{a.x + t * step.x, a.y + t * step.y};
    const GridPoint c = across_x ? GridPoint{e.x, b.y} : GridPoint{b.x, e.y};
    out.push_back({segment(a, b), along});
    out.push_back({segment(b, c), across});
    if (c != e) out.push_back({segment(c, e), along});
  }
  // The first box leaves the start itself free.
  GridBox& first = out.front().first;
  switch (s) {
    case PinSide::right:
      first.min.x = std::max(first.min.x, a.x + 0.4);
      break;
    case PinSide::left:
      first.max.x = std::min(first.max.x, a.x - 0.4);
      break;
    case PinSide::bottom:
      first.min.y = std::max(first.min.y, a.y + 0.4);
      break;
    default:
      first.max.y = std::min(first.max.y, a.y - 0.4);
      break;
  }
  return out;
}

// ---- placement queries ----

std::vector<Orientation> side_orientations(const SymbolInstance& s, std::size_t pin, PinSide wanted,
                                           const std::vector<std::uint8_t>& mirrors) {
  if (pin >= s.pins.size()) fault("pin index");
  std::vector<Orientation> out;
  for (std::uint8_t m : mirrors)
    for (std::uint8_t t = 0; t < 4; ++t) {
      const Orientation o{m != 0, t};
      if (orient_side(s.pins[pin].side, o) == wanted) {
        out.push_back(o);
        break;
      }
    }
  return out;
}

OpenCandidate fewest_open_neighbours(std::size_t start, std::size_t end,
                                     const std::vector<bool>& done,
                                     const std::vector<std::vector<std::size_t>>& adjacent,
                                     const std::vector<bool>& marked, OpenCandidate best) {
  for (std::size_t i = start; i < end; ++i) {
    if (i >= done.size() || i >= adjacent.size()) fault("item index");
    if (done[i]) continue;
    std::size_t count = 0;
    for (std::size_t j : adjacent[i]) {
      if (j >= marked.size()) fault("item index");
      if (!marked[j]) ++count;
    }
    const OpenCandidate c{count, i};
    if (c < best) best = c;
  }
  return best;
}

KeepoutAnswer segment_crossings(const std::vector<std::pair<GridBox, AxisTag>>& segments,
                                std::uint32_t running, const KeepoutIndex& index,
                                const std::vector<std::uint64_t>& ignore, bool strict) {
  for (const auto& [box, axis] : segments) {
    const KeepoutAnswer a = query_keepouts(index, box, axis, ignore, strict);
    if (a.blocker) return a;
    running += a.crossings;
  }
  return {std::nullopt, running};
}

bool any_box_blocked(const std::vector<GridBox>& boxes, GridXY offset, const KeepoutIndex& index,
                     const std::vector<std::uint64_t>& ignore) {
  for (const GridBox& b : boxes)
    if (query_keepouts(index, moved_box(b, offset.x, offset.y), AxisTag::solid, ignore, true).blocker)
      return true;
  return false;
}

}  // namespace kv_schematic
