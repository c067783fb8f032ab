#include "kv-route/search.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

#include "kv-geom/units.hpp"

namespace kv_route {

using kv_geom::I128;
using kv_geom::U128;

namespace {

std::uint16_t clamp_code(double v) {
  if (std::isnan(v)) return MAX_CODE;
  if (v <= 0.0) return 0;
  if (v >= static_cast<double>(MAX_CODE)) return MAX_CODE;
  return static_cast<std::uint16_t>(v);
}

std::array<std::uint16_t, 2> step_codes(Coord clearance, Coord width, Coord pitch) {
  const double r = static_cast<double>(clearance) + static_cast<double>(width / 2);
  const double p = static_cast<double>(pitch);
  return {clamp_code(std::ceil((p * p / (8.0 * r) + r + 2.0) / 50.0)),
          clamp_code(std::ceil((p * p / (4.0 * r) + r + 2.0) / 50.0))};
}

}  // namespace

RoomCodes job_room_codes(const NetJob& job, Coord pitch, std::uint8_t via_layers) {
  RoomCodes out;
  out.neck_allowed = job.wide;
  if (job.wide) out.neck_room = step_codes(job.clearance, job.base_width, pitch);
  out.track_room = step_codes(job.clearance, job.width, pitch);
  out.via_room = clamp_code(std::ceil(
      (static_cast<double>(job.clearance) + static_cast<double>(job.via_diameter / 2) + 2.0) /
      50.0));
  out.via_layers = via_layers;
  return out;
}

SearchCosts SearchCosts::make(std::uint64_t layers, Coord pitch, const RouteSwitches& switches) {
  const float k = 1'000'000.0f / static_cast<float>(pitch);
  SearchCosts c;
  c.layer_factors.reserve(layers);
  for (std::uint64_t l = 0; l < layers; ++l) {
    const float f = l == 0 ? 1.0f : 1.05f;
    c.layer_factors.push_back({f, f, f, f});
  }
  c.via = 2.5f * k;
  c.via_costly = 0.5f * k;
  c.turn_45 = 0.05f * k;
  c.turn_90 = 0.5f * k;
  c.neck = 1.5f;
  c.axis_diagonal = 1.3f;
  c.axis_along = 3.0f;
  c.axis_across = 1.0f;
  c.spoke = switches.spoke.value_or(2.0f);
  c.via_spoke = switches.via_spoke ? *switches.via_spoke * k : 0.0f;
  c.lane = 2.0f;
  c.via_on_lane = 3.0f * k;
  c.overlap = 1.5f;
  c.heuristic_weight = 1.1f;
  return c;
}

SearchCosts SearchCosts::make(std::uint64_t layers, Coord pitch) {
  return make(layers, pitch, route_tuning());
}

namespace {

// The coarse sector of a wire's direction; none for a wire of zero length.
std::optional<int> sector_of(const Wire& w) {
  const Coord dx = w.b.x - w.a.x, dy = w.b.y - w.a.y;
  if (dx > 0) return dy > 0 ? 1 : (dy == 0 ? 0 : 7);
  if (dx < 0) return dy > 0 ? 3 : (dy == 0 ? 4 : 5);
  if (dy > 0) return 2;
  if (dy < 0) return 6;
  return std::nullopt;
}

}  // namespace

double route_cost(const Route& route, Coord nominal_width) {
  double length = 0.0;
  for (const auto& w : route.wires) {
    const I128 dx = static_cast<I128>(w.b.x) - w.a.x, dy = static_cast<I128>(w.b.y) - w.a.y;
    const U128 sq = static_cast<U128>(dx * dx) + static_cast<U128>(dy * dy);
    const double mm = std::sqrt(static_cast<double>(sq)) / 1'000'000.0;
    length += w.width < nominal_width ? 1.5 * mm : mm;
  }
  double total = length;
  for (std::size_t i = 0; i < route.vias.size(); ++i) total += 2.5;
  for (std::size_t i = 0; i + 1 < route.wires.size(); ++i) {
    const Wire& p = route.wires[i];
    const Wire& q = route.wires[i + 1];
    if (p.layer != q.layer || p.b != q.a) continue;
    const auto s1 = sector_of(p), s2 = sector_of(q);
    if (!s1 || !s2) continue;
    const int s = ((*s1 - *s2) % 8 + 8) % 8;
    const int t = std::min(s, 8 - s);
    total += t == 0 ? 0.0 : (t == 1 ? 0.05 : (t == 2 ? 0.5 : 1.0));
  }
  return total;
}

SearchState SearchState::make(const World& world) {
  SearchState s;
  s.nodes.assign(world.grid.cell_count() + 1, SearchNode{});
  s.masks.assign(world.grid.cell_count(), 0);
  s.open.resize(SearchState::OPEN_LEAD);
  s.neck_stamps.assign(world.grid.plane_size(), 0);
  s.keepout_stamps.assign(world.grid.plane_size(), 0);
  return s;
}

SearchSwitches SearchSwitches::of(const RouteSwitches& switches) {
  return {switches.close_after.value_or(50'000), switches.acute};
}

std::string sharp_end_line(std::int16_t net, std::uint64_t layer, Coord x, Coord y) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "    sharp end: net %d layer %" PRIu64 " at (%.3f, %.3f)",
                int{net}, layer, static_cast<double>(x) / 1'000'000.0,
                static_cast<double>(y) / 1'000'000.0);
  return buf;
}

namespace {

constexpr int STEP_X[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int STEP_Y[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr float STEP_LENGTH[2] = {1.0f, 1.4142135f};
// How many 45° steps the turn from arrival direction a to step direction d takes (0-4).
constexpr auto TURN_STEPS = [] {
  std::array<std::array<std::uint8_t, 8>, 8> t{};
  for (int a = 0; a < 8; ++a)
    for (int d = 0; d < 8; ++d) {
      const int s = ((a - d) % 8 + 8) % 8;
      t[a][d] = static_cast<std::uint8_t>(std::min(s, 8 - s));
    }
  return t;
}();
constexpr std::uint8_t ARRIVAL_START = 12;
constexpr std::uint8_t NECKED = 16;
constexpr std::uint8_t CLOSED = 32;

bool has_bit(std::uint8_t mask, int d) {
  return (mask >> (d & 7)) & 1u;
}

std::int64_t saturating_i64(I128 v) {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

U128 square(std::int64_t v) {
  const U128 a = v < 0 ? static_cast<U128>(-static_cast<I128>(v)) : static_cast<U128>(v);
  return a * a;
}

constexpr std::uint32_t ARRIVAL_BITS = 63;  // the arrival with its necked and closed bits
constexpr std::uint32_t REACHED = 64;
constexpr std::uint32_t GOAL = 128;
constexpr std::uint32_t MASKED = 256;
constexpr int STAMP_SHIFT = 9;
constexpr std::uint32_t STAMP_MASK = (1u << (32 - STAMP_SHIFT)) - 1;

// The open list orders keys by their bit patterns as unsigned integers, ties by the
// earlier push: one 64-bit number per entry says both. No two entries share a number,
// so the pops come in one order however the heap is laid out; four children a node keep
// it shallow, and a node's children share a cache line or two.
std::uint64_t order_of(float key, std::uint32_t sequence) {
  return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(key)) << 32) | sequence;
}

using OpenEntry = SearchState::OpenEntry;
using OpenList = decltype(SearchState::open);
constexpr std::size_t LEAD = SearchState::OPEN_LEAD;

// The heap and the nodes that record the places of its tracked entries. Every entry
// written to a place in the heap records that place in its slot's node: its cell's for a
// tracked entry, the spare past the cells' for the others, so the write needs no branch.
struct OpenHeap {
  OpenEntry* a;
  SearchNode* where;  // the cells' nodes and the spare past them

  [[gnu::always_inline]] void put(std::size_t i, const OpenEntry& v) const {
    a[i] = v;
    where[v.slot].place = static_cast<std::uint32_t>(i);
  }

  // Puts v into the hole at i, moving the greater parents above it down.
  [[gnu::always_inline]] void sift_up(std::size_t i, const OpenEntry& v) const {
    while (i > 0) {
      const std::size_t up = (i - 1) / 4;
      if (a[up].order < v.order) break;
      put(i, a[up]);
      i = up;
    }
    put(i, v);
  }
};

[[gnu::always_inline]] inline void heap_push(OpenList& heap, SearchNode* where,
                                             const OpenEntry& v) {
  const std::size_t i = heap.size() - LEAD;
  heap.push_back(v);
  OpenHeap{heap.data() + LEAD, where}.sift_up(i, v);
}

// Takes the least entry off. The hole left at the top goes down along the lesser
// children to the bottom, the least of four picked without branches where all four
// exist; the last entry then fills it from there upwards (it rarely rises far).
OpenEntry heap_pop(OpenList& heap, SearchNode* where) {
  OpenEntry* a = heap.data() + LEAD;
  const OpenHeap h{a, where};
  const OpenEntry top = a[0];
  const OpenEntry last = heap.back();
  heap.pop_back();
  const std::size_t n = heap.size() - LEAD;
  if (n == 0) return top;
  std::size_t i = 0;
  for (;;) {
    const std::size_t first = 4 * i + 1;
    std::size_t least;
    if (first + 3 < n) {
      // Which child is least is a coin toss to the branch predictor: the choice is made
      // by arithmetic on the comparisons' outcomes instead of by jumps.
      const std::uint64_t v0 = a[first].order, v1 = a[first + 1].order,
                          v2 = a[first + 2].order, v3 = a[first + 3].order;
      const std::size_t b01 = v1 < v0, b23 = v3 < v2;
      const std::uint64_t m01 = b01 ? v1 : v0, m23 = b23 ? v3 : v2;
      const std::size_t b = m23 < m01;
      const std::size_t l01 = first + b01, l23 = first + 2 + b23;
      least = l01 + (l23 - l01) * b;
    } else if (first < n) {
      least = first;
      for (std::size_t k = first + 1; k < n; ++k)
        if (a[k].order < a[least].order) least = k;
    } else {
      break;
    }
    h.put(i, a[least]);
    i = least;
  }
  h.sift_up(i, last);
  return top;
}

class Search {
 public:
  Search(SearchState& state, const World& world, const SearchRequest& q, const SearchSwitches& sw)
      : st_(state), w_(world), g_(world.grid), q_(q), costs_(*q.costs), sw_(sw) {
    cols_ = g_.columns;
    rows_ = g_.rows;
    plane_ = g_.plane_size();
    narrow_ = plane_ <= std::numeric_limits<std::uint32_t>::max() && cols_ != 0;
    cols32_ = static_cast<std::uint32_t>(cols_);
    plane32_ = static_cast<std::uint32_t>(plane_);
    cols_magic_ = magic_of(cols32_);
    plane_magic_ = magic_of(plane32_);
    nodes_ = st_.nodes.data();
    spare_ = static_cast<std::uint32_t>(st_.nodes.size() - 1);
    cells_ = w_.cells.values().data();
    routes_ = w_.routes.data();
    marks_ = w_.via_marks.values().data();
    net_ = q.net;
    alt_ = q.alt_allowed ? q.alt_net : q.net;
    weight_ = costs_.heuristic_weight;
    close_ = weight_ > 1.0f;
    if (costs_.layer_factors.empty()) {
      m_ = std::numeric_limits<float>::infinity();
    } else {
      m_ = std::numeric_limits<float>::infinity();
      for (const auto& f : costs_.layer_factors)
        for (float v : f) m_ = std::min(m_, v);
      m_ = std::max(m_, 0.0f);
    }
    tx_ = (static_cast<double>(q.target.x) - static_cast<double>(g_.origin_x)) /
          static_cast<double>(g_.pitch);
    ty_ = (static_cast<double>(q.target.y) - static_cast<double>(g_.origin_y)) /
          static_cast<double>(g_.pitch);
  }

  std::expected<SearchPath, SearchFailure> run() {
    const auto started = std::chrono::steady_clock::now();
    auto result = search();
    st_.total_time += std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - started);
    st_.searches += 1;
    st_.total_expansions += st_.expansions;
    if (!result) {
      st_.failed_searches += 1;
      st_.failed_expansions += st_.expansions;
    }
    return result;
  }

 private:
  float heuristic(std::uint64_t x, std::uint64_t y) const {
    const double a = std::abs(static_cast<double>(x) - tx_);
    const double b = std::abs(static_cast<double>(y) - ty_);
    const double oct = (std::max(a, b) - std::min(a, b)) + 1.4142135623730951 * std::min(a, b);
    return m_ * static_cast<float>(oct);
  }

  // The cell's layer and position.
  void locate(std::uint32_t cell, std::uint64_t& layer, std::uint64_t& x, std::uint64_t& y) const {
    if (narrow_) {
      const std::uint32_t l = divide(cell, plane32_, plane_magic_);
      const std::uint32_t in = cell - l * plane32_;
      const std::uint32_t row = divide(in, cols32_, cols_magic_);
      layer = l;
      y = row;
      x = in - row * cols32_;
      return;
    }
    layer = cell / plane_;
    const std::uint64_t in = cell % plane_;
    x = in % cols_;
    y = in / cols_;
  }

  // n / d for 32-bit n by a 64-bit multiplier made once per divisor, exact for every n
  // (Lemire, Kaser and Kurz, "Faster remainder by direct computation"); a divisor of 1
  // has no such multiplier and is its own case.
  static std::uint64_t magic_of(std::uint32_t d) {
    return d > 1 ? std::numeric_limits<std::uint64_t>::max() / d + 1 : 0;
  }
  static std::uint32_t divide(std::uint32_t n, std::uint32_t d, std::uint64_t magic) {
    if (d <= 1) return n;
    return static_cast<std::uint32_t>((static_cast<U128>(magic) * n) >> 64);
  }

  [[gnu::always_inline]] void push(float cost, std::uint32_t cell, std::uint64_t x,
                                   std::uint64_t y) {
    const float key = cost + heuristic(x, y) * weight_;
    assert(!(key < 0.0f) && "step costs are clamped at 0, so keys never go negative");
    const std::uint64_t order = order_of(key, st_.pushes++);
    // A cell pushed again while its tracked entry waits in the heap: when that entry's
    // key lies beyond the new key plus the pop's tolerance, its pop would be passed over
    // as stale (the cell's cost only falls, so it stays beyond), and the new entry takes
    // its place instead of joining it. Every other entry stays as it was, and no two
    // entries share an order, so the cells are expanded in the same order as with the
    // stale entry kept. An entry within the tolerance may still be expanded: it stays,
    // and the new one joins untracked.
    const std::uint32_t at = nodes_[cell].place;
    OpenEntry* const heap = st_.open.data() + LEAD;
    if (at < st_.open.size() - LEAD && heap[at].slot == cell) {
      const float old_key = std::bit_cast<float>(static_cast<std::uint32_t>(heap[at].order >> 32));
      if (old_key > key + 0.001f) {
        OpenHeap{heap, nodes_}.sift_up(at, {order, cell, cell});
        return;
      }
      heap_push(st_.open, nodes_, {order, cell, spare_});
      return;
    }
    heap_push(st_.open, nodes_, {order, cell, cell});
  }
  void push(float cost, std::uint32_t cell) {
    std::uint64_t layer = 0, x = 0, y = 0;
    locate(cell, layer, x, y);
    push(cost, cell, x, y);
  }

  bool current(std::uint32_t stamp) const { return stamp == gen_; }

  // Asks for the lines the expansion of this cell reads: its own row and the rows above
  // and below, from one column left to one right (both ends, as three entries may cross a
  // line), in the nodes (which hold the heap places a push looks up), obstacle and route
  // planes; for a cell a via may leave, its column's mark, keep-out stamp and lane and its column
  // on the other layers. Asked for together at the start, the misses overlap instead of
  // coming one after another as the steps are tried in turn. Forced inline: a prefetch
  // has no effect the compiler counts, so a call to a function made only of prefetches
  // is dropped as doing nothing.
  [[gnu::always_inline]] void prefetch_expansion(std::uint32_t cell, std::uint64_t x,
                                                 std::uint64_t y, std::uint64_t layer,
                                                 int X) const {
    const std::uint64_t lo = cell - (x > 0 ? 1 : 0), hi = cell + (x + 1 < cols_ ? 1 : 0);
    const auto row = [this](std::uint64_t from, std::uint64_t to) {
      __builtin_prefetch(nodes_ + from);
      __builtin_prefetch(nodes_ + to);
      __builtin_prefetch(cells_ + from);
      __builtin_prefetch(cells_ + to);
      __builtin_prefetch(routes_ + from);
      __builtin_prefetch(routes_ + to);
    };
    row(lo, hi);
    if (y > 0) row(lo - cols_, hi - cols_);
    if (y + 1 < rows_) row(lo + cols_, hi + cols_);
    if (!q_.vias_allowed || !(X == ARRIVAL_START || (X < 8 && (x + y) % 2 == 0))) return;
    const std::uint64_t column = y * cols_ + x;
    __builtin_prefetch(marks_ + column);
    __builtin_prefetch(st_.keepout_stamps.data() + column);
    __builtin_prefetch(w_.lanes.values().data() + column);
    for (std::uint64_t l = 0; l < g_.layers; ++l) {
      if (l == layer) continue;
      const std::uint64_t c = l * plane_ + column;
      __builtin_prefetch(nodes_ + c);
      __builtin_prefetch(cells_ + c);
      __builtin_prefetch(routes_ + c);
    }
  }

  // The node's bits in this search: none when its stamp is an older one.
  std::uint32_t flags_of(const SearchNode& n) const {
    return (n.bits >> STAMP_SHIFT) == stamp_ ? n.bits : 0;
  }
  // The node, its bits cleared when it is first written in this search.
  SearchNode& claim(std::uint32_t cell) {
    SearchNode& n = nodes_[cell];
    if ((n.bits >> STAMP_SHIFT) != stamp_) n.bits = stamp_ << STAMP_SHIFT;
    return n;
  }
  static void set_arrival(SearchNode& n, std::uint8_t arrival) {
    n.bits = (n.bits & ~ARRIVAL_BITS) | arrival;
  }

  std::uint8_t mask_of(std::uint32_t cell) const {
    return (flags_of(nodes_[cell]) & MASKED) ? st_.masks[cell] : 0;
  }

  bool is_goal(std::uint32_t cell) const {
    if (flags_of(nodes_[cell]) & GOAL) return true;
    return q_.goal_flags && cell < q_.goal_flags->size() && (*q_.goal_flags)[cell] != 0;
  }

  bool own(std::int16_t n) const { return n == net_ || n == alt_; }
  bool foreign(std::int16_t n) const { return n != -1 && !own(n); }

  std::uint16_t room_of(std::uint32_t cell) const {
    const WorldCell& c = cells_[cell];
    return own(c.net) ? c.second_code : c.code;
  }
  bool against(const RouteCell& r) const { return !own(r.net); }

  float goal_cost(std::uint32_t cell) const {
    const auto& idx = st_.goal_cost_index;
    const auto it = std::lower_bound(idx.begin(), idx.end(), cell,
                                     [](const auto& e, std::uint32_t c) { return e.first < c; });
    return it != idx.end() && it->first == cell ? it->second : 0.0f;
  }

  // Stamps the positions of the disks within the window: strict, exact in 128 bits.
  void stamp_disks(std::int64_t cx, std::int64_t cy, std::int64_t radius,
                   std::vector<std::uint32_t>& stamps) {
    const double ox = static_cast<double>(g_.origin_x), oy = static_cast<double>(g_.origin_y);
    const double p = static_cast<double>(g_.pitch);
    const double r = static_cast<double>(radius);
    auto range = [&](double c, double o, std::uint64_t count, std::uint32_t wlo,
                     std::uint32_t whi) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
      double lo = std::ceil((c - r - o) / p);
      double hi = std::floor((c + r - o) / p);
      if (std::isnan(lo) || std::isnan(hi)) return std::nullopt;
      lo = std::max({lo, 0.0, static_cast<double>(wlo)});
      hi = std::min({hi, static_cast<double>(count) - 1.0, static_cast<double>(whi)});
      if (!(lo <= hi)) return std::nullopt;
      return std::pair{static_cast<std::uint64_t>(lo), static_cast<std::uint64_t>(hi)};
    };
    const auto xs = range(static_cast<double>(cx), ox, cols_, q_.x_min, q_.x_max);
    const auto ys = range(static_cast<double>(cy), oy, rows_, q_.y_min, q_.y_max);
    if (!xs || !ys) return;
    const U128 r2 = square(radius);
    for (std::uint64_t y = ys->first; y <= ys->second; ++y) {
      const std::int64_t dy =
          saturating_i64(static_cast<I128>(cy) - g_.origin_y - static_cast<I128>(y) * g_.pitch);
      const U128 dy2 = square(dy);
      for (std::uint64_t x = xs->first; x <= xs->second; ++x) {
        const std::int64_t dx =
            saturating_i64(static_cast<I128>(cx) - g_.origin_x - static_cast<I128>(x) * g_.pitch);
        if (square(dx) + dy2 < r2) stamps[y * cols_ + x] = gen_;
      }
    }
  }

  void begin() {
    st_.generation += 1;
    // Nodes hold the generation's low bits: each time those come round to 0 the nodes
    // are cleared, and a stamp of 0 is never current.
    if (st_.generation == 0 || (st_.generation & STAMP_MASK) == 0) {
      std::fill(st_.nodes.begin(), st_.nodes.end(), SearchNode{});
      std::fill(st_.neck_stamps.begin(), st_.neck_stamps.end(), 0u);
      std::fill(st_.keepout_stamps.begin(), st_.keepout_stamps.end(), 0u);
      st_.generation = 1;
    }
    gen_ = st_.generation;
    stamp_ = gen_ & STAMP_MASK;
    st_.open.resize(LEAD);
    st_.pushes = 0;
    st_.expansions = 0;

    for (const std::uint32_t goal : q_.goals) {
      const std::uint64_t in = goal % plane_;
      const std::uint64_t x = in % cols_, y = in / cols_;
      if (x < q_.x_min || x > q_.x_max || y < q_.y_min || y > q_.y_max) continue;
      claim(goal).bits |= GOAL;
    }
    if (q_.direction_masks)
      for (const auto& [cell, mask] : *q_.direction_masks) {
        if (cell >= spare_) continue;
        claim(cell).bits |= MASKED;
        st_.masks[cell] = mask;
      }
    auto& idx = st_.goal_cost_index;
    idx.assign(q_.goal_costs.begin(), q_.goal_costs.end());
    assert(std::none_of(idx.begin(), idx.end(), [](const auto& e) { return e.second < 0.0f; }) &&
           "goal costs are never negative");
    // The first entry of a cell counts: a stable sort keeps it first among its equals.
    std::stable_sort(idx.begin(), idx.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    idx.erase(std::unique(idx.begin(), idx.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              idx.end());

    if (q_.room.neck_allowed)
      for (const auto& d : q_.neck_disks)
        stamp_disks(d.x, d.y, saturating_i64(static_cast<I128>(d.radius) + 1), st_.neck_stamps);
    const std::int64_t k =
        q_.via_keepout_radius > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? std::numeric_limits<std::int64_t>::max()
            : static_cast<std::int64_t>(q_.via_keepout_radius);
    for (const auto& p : q_.via_keepouts) stamp_disks(p.x, p.y, k, st_.keepout_stamps);

    for (const auto& [cell, c] : q_.starts) {
      assert(!(c < 0.0f) && "start costs are never negative");
      SearchNode& n = claim(cell);
      if ((n.bits & REACHED) && n.cost <= c) continue;
      n.cost = c;
      n.bits |= REACHED;
      set_arrival(n, ARRIVAL_START);
      push(c, cell);
    }
  }

  std::expected<SearchPath, SearchFailure> search() {
    begin();
    bool greedy = false;
    std::optional<std::pair<std::uint32_t, float>> fallback;
    while (st_.open.size() > LEAD) {
      const OpenEntry top = heap_pop(st_.open, nodes_);
      const float key = std::bit_cast<float>(static_cast<std::uint32_t>(top.order >> 32));
      const std::uint32_t cell = top.cell;
      SearchNode& node = nodes_[cell];
      const float g = node.cost;
      std::uint64_t layer = 0, x = 0, y = 0;
      locate(cell, layer, x, y);
      const float hw = heuristic(x, y) * weight_;
      if (key > (hw + g) + 0.001f) continue;
      if (!greedy && weight_ > 1.5f && st_.expansions >= sw_.close_after) greedy = true;
      if (node.bits & CLOSED) continue;
      if (greedy) node.bits |= CLOSED;
      const int X = static_cast<int>(node.bits & 15);
      if (is_goal(cell)) {
        if (X >= 8) return trace(cell, g, false);
        const std::uint8_t m = mask_of(cell);
        if (has_bit(m, X + 3) || has_bit(m, X + 5)) {
          if (!fallback) fallback = {cell, g};
          continue;
        }
        return trace(cell, g, false);
      }
      st_.expansions += 1;
      if (st_.expansions > q_.max_expansions) {
        if (fallback) return sharp_end(*fallback);
        st_.cap_hits += 1;
        return std::unexpected(SearchFailure::Limit);
      }
      if (st_.expansions % 4096 == 0) {
        if (q_.cancel && q_.cancel->load(std::memory_order_relaxed))
          return std::unexpected(SearchFailure::Cancelled);
        if (q_.deadline && std::chrono::steady_clock::now() >= *q_.deadline) {
          if (fallback) return sharp_end(*fallback);
          return std::unexpected(SearchFailure::Limit);
        }
      }
      // Above weight 1 an expanded cell could later be reached more cheaply, and the
      // cells reached from it would then trace back through its newer arrival (turning
      // by 135° there, or taking two vias in a row). It is closed instead: weighted A*
      // without re-expansion keeps the cost within the weight times the optimum.
      if (close_) node.bits |= CLOSED;
      expand(cell, x, y, layer, X, g);
    }
    if (fallback) return sharp_end(*fallback);
    return std::unexpected(SearchFailure::Exhausted);
  }

  // Whether the check's planes allow a cell, and whether they count it as a conflict.
  struct BarrierAnswer {
    bool allowed = true;
    bool conflict = false;
  };
  void barrier_cell(const IsolationBlock& b, std::uint8_t side, std::uint16_t threshold,
                    std::uint64_t x, std::uint64_t y, std::uint64_t layer, BarrierAnswer& a) const {
    if (x < b.column || x >= b.column + b.width || y < b.row || y >= b.row + b.height) return;
    const std::uint64_t i = b.plane_index(x, y, layer);
    if (b.distance_planes[side][i] < threshold) a.allowed = false;
    if (b.count_planes[side][i] != 0) a.conflict = true;
  }

  [[gnu::always_inline]] void relax(std::uint32_t n, float cost, std::uint8_t arrival,
                                    std::uint64_t x, std::uint64_t y) {
    SearchNode& node = claim(n);
    if (node.bits & REACHED) {
      if (node.cost <= cost) return;
      if (node.bits & CLOSED) return;
    }
    node.cost = cost;
    node.bits |= REACHED;
    set_arrival(node, arrival);
    push(cost, n, x, y);
  }

  void expand(std::uint32_t cell, std::uint64_t x, std::uint64_t y, std::uint64_t layer, int X,
              float g) {
    prefetch_expansion(cell, x, y, layer, X);
    const std::uint8_t own_mask = mask_of(cell);
    const auto& factors = costs_.layer_factors[layer];
    const std::uint16_t room_here = room_of(cell);
    const RouteCell& route_here = routes_[cell];
    const bool here_against = against(route_here);
    const std::uint64_t here_in = y * cols_ + x;
    // Read once: the compiler cannot tell that the writes to nodes and heap below leave
    // the request and switches alone. A cell strictly inside the window has all eight
    // neighbours in it.
    const bool acute_here = sw_.acute && own_mask != 0;
    const bool inside = x > q_.x_min && x < q_.x_max && y > q_.y_min && y < q_.y_max;
    // Unrolled, each step's offsets, length, layer factor and mask bits are constants of
    // its own copy of the body instead of table reads and shifts by a counter.
#pragma GCC unroll 8
    for (int d = 0; d < 8; ++d) {
      float turn = 0.0f;
      if (X < 8) {
        const int t = TURN_STEPS[X][d];
        if (t >= 3) continue;
        if (t == 1) turn = costs_.turn_45;
        if (t == 2) turn = costs_.turn_90;
      } else if (X == ARRIVAL_START) {
        if (has_bit(own_mask, d + 1) || has_bit(own_mask, d + 7)) continue;
      }
      if (acute_here && (has_bit(own_mask, d + 1) || has_bit(own_mask, d + 7))) continue;
      const std::int64_t nx = static_cast<std::int64_t>(x) + STEP_X[d];
      const std::int64_t ny = static_cast<std::int64_t>(y) + STEP_Y[d];
      if (!inside &&
          (nx < static_cast<std::int64_t>(q_.x_min) || nx > static_cast<std::int64_t>(q_.x_max) ||
           ny < static_cast<std::int64_t>(q_.y_min) || ny > static_cast<std::int64_t>(q_.y_max)))
        continue;
      const auto n = static_cast<std::uint32_t>(static_cast<std::int64_t>(cell) + STEP_X[d] +
                                                STEP_Y[d] * static_cast<std::int64_t>(cols_));
      const SearchNode& nn = nodes_[n];
      const std::uint32_t n_flags = flags_of(nn);
      const bool n_goal_stamp = (n_flags & GOAL) != 0;
      if (sw_.acute && (n_flags & MASKED) && !n_goal_stamp &&
          (has_bit(st_.masks[n], d + 3) || has_bit(st_.masks[n], d + 5)))
        continue;
      const int odd = d & 1;
      const std::uint16_t room_n = room_of(n);
      std::uint16_t width = q_.room.track_room[odd];
      bool necked = false;
      if (!(room_here >= width && room_n >= width)) {
        if (!q_.room.neck_allowed) continue;
        if (!q_.neck_anywhere && !current(st_.neck_stamps[here_in]) &&
            !current(st_.neck_stamps[static_cast<std::uint64_t>(ny) * cols_ +
                                     static_cast<std::uint64_t>(nx)]))
          continue;
        width = q_.room.neck_room[odd];
        if (!(room_here >= width && room_n >= width)) continue;
        necked = true;
      }
      bool barrier_conflict = false;
      bool blocked = false;
      for (const auto& check : q_.barrier_checks) {
        const IsolationBlock& b = w_.blocks[check.block];
        BarrierAnswer a;
        const std::uint16_t threshold = necked ? check.neck : check.track;
        barrier_cell(b, check.side, threshold, x, y, layer, a);
        barrier_cell(b, check.side, threshold, static_cast<std::uint64_t>(nx),
                     static_cast<std::uint64_t>(ny), layer, a);
        if (!a.allowed) {
          blocked = true;
          break;
        }
        barrier_conflict = barrier_conflict || a.conflict;
      }
      if (blocked || (barrier_conflict && !q_.overlap_allowed)) continue;
      const RouteCell& route_n = routes_[n];
      const bool copper_conflict =
          (here_against && route_here.code < width) || (against(route_n) && route_n.code < width);
      if (copper_conflict && !q_.overlap_allowed) continue;

      const float len = STEP_LENGTH[odd];
      float step = factors[d % 4] * len * (1.0f + route_n.cost);
      const WorldCell& wc = cells_[n];
      if (wc.escape_axis != 0) {
        if (odd) {
          step *= costs_.axis_diagonal;
        } else {
          const std::uint8_t bit = d % 4 == 0 ? 1 : 2;
          step *= (wc.escape_axis & bit) ? costs_.axis_along : costs_.axis_across;
        }
      }
      if (foreign(wc.spoke)) step *= costs_.spoke;
      if (foreign(wc.lane)) step *= costs_.lane;
      if (necked) step *= costs_.neck;
      if (copper_conflict || barrier_conflict) step *= 1.0f + costs_.overlap;
      if (q_.extra_cost) step += len * q_.extra_cost(n);
      // A negative extra cost (a pair's bonus) or a price switched below zero could make
      // a step cost less than nothing, and a negative key sorts after every positive one
      // by its bits: such a step costs nothing instead.
      float cost = g + std::max(step + turn, 0.0f);
      if (n_goal_stamp && !q_.goal_costs.empty()) cost += goal_cost(n);
      relax(n, cost, static_cast<std::uint8_t>(d | (necked ? NECKED : 0)),
            static_cast<std::uint64_t>(nx), static_cast<std::uint64_t>(ny));
    }
    try_via(cell, x, y, layer, X, g);
  }

  void try_via(std::uint32_t cell, std::uint64_t x, std::uint64_t y, std::uint64_t layer, int X,
               float g) {
    if (!q_.vias_allowed) return;
    if (!(X == ARRIVAL_START || (X < 8 && (x + y) % 2 == 0))) return;
    const std::uint64_t column = y * cols_ + x;
    const std::uint8_t mark = marks_[column];
    if (mark == 2) return;
    bool conflict = false;
    bool spoke = false;
    for (std::uint64_t l = 0; l < g_.layers; ++l) {
      const std::uint64_t c = l * plane_ + column;
      if (room_of(static_cast<std::uint32_t>(c)) < q_.room.via_room) return;
      const RouteCell& r = routes_[c];
      if (against(r) && r.code < q_.room.via_room) conflict = true;
      if (foreign(cells_[c].spoke)) spoke = true;
    }
    for (const auto& check : q_.barrier_checks) {
      const IsolationBlock& b = w_.blocks[check.block];
      BarrierAnswer a;
      for (std::uint64_t l = 0; l < g_.layers; ++l)
        barrier_cell(b, check.side, check.via, x, y, l, a);
      if (!a.allowed) return;
      conflict = conflict || a.conflict;
    }
    if (conflict && !q_.overlap_allowed) return;
    if (current(st_.keepout_stamps[column])) return;
    float cost = costs_.via;
    if (mark == 1) cost += costs_.via_costly;
    const std::int16_t lane = w_.lanes[column];
    if (lane != -1 && lane != q_.net) cost += costs_.via_on_lane;
    if (costs_.via_spoke > 0.0f && spoke) cost += costs_.via_spoke;
    if (conflict) cost *= 1.0f + costs_.overlap;
    cost = std::max(cost, 0.0f);
    for (std::uint64_t i = 0; i < g_.layers && i < 8; ++i) {
      if (i == layer || !((q_.room.via_layers >> i) & 1u)) continue;
      const auto n = static_cast<std::uint32_t>(i * plane_ + column);
      float c = g + cost * (1.0f + routes_[n].cost);
      if ((flags_of(nodes_[n]) & GOAL) && !q_.goal_costs.empty()) c += goal_cost(n);
      relax(n, c, static_cast<std::uint8_t>(8 + layer), x, y);
    }
  }

  std::expected<SearchPath, SearchFailure> sharp_end(std::pair<std::uint32_t, float> at) {
    st_.sharp_ends += 1;
    if (route_debug()) {
      const std::uint64_t in = at.first % plane_;
      const Coord px = g_.origin_x + static_cast<Coord>(in % cols_) * g_.pitch;
      const Coord py = g_.origin_y + static_cast<Coord>(in / cols_) * g_.pitch;
      std::cerr << sharp_end_line(q_.net, at.first / plane_, px, py) << '\n';
    }
    return trace(at.first, at.second, true);
  }

  std::uint32_t previous(std::uint32_t cell, int X) const {
    if (X >= 8)
      return static_cast<std::uint32_t>(static_cast<std::uint64_t>(X - 8) * plane_ + cell % plane_);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(cell) - STEP_X[X] -
                                      STEP_Y[X] * static_cast<std::int64_t>(cols_));
  }

  SearchPath trace(std::uint32_t cell, float cost, bool sharp) const {
    SearchPath path;
    path.cost = cost;
    path.sharp_end = sharp;
    // A path never visits a cell twice (costs only fall along it), so it is at most one
    // step per cell long. Counted first, so the answer allocates its list once.
    std::size_t length = 1;
    for (std::uint32_t c = cell;
         (st_.nodes[c].bits & 15) != ARRIVAL_START && length <= st_.nodes.size(); ++length)
      c = previous(c, static_cast<int>(st_.nodes[c].bits & 15));
    path.steps.reserve(length);
    for (std::uint64_t guard = 0; guard <= st_.nodes.size(); ++guard) {
      const SearchNode& n = st_.nodes[cell];
      const bool necked = (n.bits & NECKED) != 0;
      path.steps.push_back({cell, necked});
      const RouteCell& r = w_.routes[cell];
      const std::uint16_t need =
          necked && q_.room.neck_allowed ? q_.room.neck_room[0] : q_.room.track_room[0];
      if (r.code != NO_CODE && against(r) && r.code < need) path.conflicts.push_back(cell);
      const int X = static_cast<int>(n.bits & 15);
      if (X == ARRIVAL_START) break;
      cell = previous(cell, X);
    }
    std::reverse(path.steps.begin(), path.steps.end());
    return path;
  }

  SearchState& st_;
  const World& w_;
  const Grid& g_;
  const SearchRequest& q_;
  const SearchCosts& costs_;
  const SearchSwitches& sw_;
  std::uint64_t cols_ = 0, rows_ = 0, plane_ = 0;
  float weight_ = 0, m_ = 0;
  bool close_ = false;  // expanded cells are closed (above weight 1)
  double tx_ = 0, ty_ = 0;
  std::uint32_t gen_ = 0;
  std::uint32_t stamp_ = 0;  // the generation's low bits, as nodes hold it
  bool narrow_ = false;  // every cell index divides in 32 bits
  std::uint32_t cols32_ = 0, plane32_ = 0;
  std::uint64_t cols_magic_ = 0, plane_magic_ = 0;
  SearchNode* nodes_ = nullptr;
  std::uint32_t spare_ = 0;  // the slot of untracked entries, one past the cells
  const WorldCell* cells_ = nullptr;
  const RouteCell* routes_ = nullptr;
  const std::uint8_t* marks_ = nullptr;
  std::int16_t net_ = -1;
  std::int16_t alt_ = -1;  // the net again when no other counts as own
};

}  // namespace

std::expected<SearchPath, SearchFailure> grid_search(SearchState& state, const World& world,
                                                     const SearchRequest& request,
                                                     const SearchSwitches& switches) {
  assert(request.costs && "a search prices its steps with the caller's costs");
  assert(state.nodes.size() == world.grid.cell_count() + 1 &&
         "the state was made for this world, with the spare node");
  assert(request.costs->layer_factors.size() >= world.grid.layers &&
         "the costs price every layer of the grid");
  Search s(state, world, request, switches);
  return s.run();
}

std::expected<SearchPath, SearchFailure> grid_search(SearchState& state, const World& world,
                                                     const SearchRequest& request) {
  static const SearchSwitches switches = SearchSwitches::of(route_tuning());
  return grid_search(state, world, request, switches);
}

}  // namespace kv_route
