#include "kv-schematic/route.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

#include "kv-schematic/order.hpp"

namespace kv_schematic {

namespace {

constexpr double EPS = 0.000001;
// A grid beyond this many cells is a caller's fault, not a sheet.
constexpr std::int64_t MAX_CELLS = std::int64_t(1) << 26;

constexpr std::int64_t STEP[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
// States stay below 2^28 (cells are capped at 2^26), so an open-list entry
// has its top bit free.
constexpr std::uint32_t TARGET_BIT = 0x80000000u;

std::int64_t clamp_i64(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 4e18) return std::int64_t(4e18);
  if (v <= -4e18) return -std::int64_t(4e18);
  return static_cast<std::int64_t>(v);
}

std::int32_t sat32(std::int64_t v) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

unsigned opposite_dir(unsigned d) noexcept {
  return (d + 2) % 4;
}

std::uint8_t bit(unsigned d) noexcept {
  return std::uint8_t(1u << d);
}

int connections(const GridCell& c) noexcept {
  return std::popcount(unsigned(c.wires)) + (c.terminal ? 1 : 0);
}

// The cell at a point, or nullptr outside the grid.
GridCell* cell_at(WireGrid& g, std::int64_t x, std::int64_t y) noexcept {
  return g.contains(x, y) ? &g.cells[g.index(x, y)] : nullptr;
}

// Whether a step arriving from the side `back` ends a search for the net at
// this cell (`stamped`: marked for the current net), with its extra cost.
inline bool arrives(const GridCell& c, bool stamped, unsigned back, std::int32_t net,
                    std::uint32_t& extra) noexcept {
  if (c.owner != net || !stamped || c.crossed || (c.wires & bit(back)) || connections(c) > 2)
    return false;
  if (!c.terminal) return true;
  if (!(c.entry & bit(back))) return false;
  extra = (c.outward & bit(back)) ? 0u : 12u;
  return true;
}

std::uint64_t box_distance(const GridRect& b, std::int64_t x, std::int64_t y) noexcept {
  const std::int64_t dx = std::max<std::int64_t>({0, b.min_x - x, x - b.max_x});
  const std::int64_t dy = std::max<std::int64_t>({0, b.min_y - y, y - b.max_y});
  return std::uint64_t(dx + dy);
}

// The open list of one search. Priorities are small integers that mostly
// grow, so a bucket per priority serves most searches; a priority beyond the
// buckets' reach moves every entry into a heap of the same order. Both give
// the lowest priority first and, among equals, the entry pushed first.
class OpenQueue {
 public:
  explicit OpenQueue(WireGrid::OpenList& list) : l_(list) { l_.heap.clear(); }
  ~OpenQueue() {
    for (std::size_t b : l_.touched) {
      l_.buckets[b].clear();
      l_.heads[b] = 0;
    }
    l_.touched.clear();
  }
  OpenQueue(const OpenQueue&) = delete;
  OpenQueue& operator=(const OpenQueue&) = delete;

  bool empty() const noexcept { return live_ == 0; }

  __attribute__((always_inline)) void push(std::uint64_t priority, std::uint32_t state) {
    const std::uint32_t seq = seq_++;
    ++live_;
    if (!heap_mode_ && priority >= MAX_BUCKETS) to_heap();
    if (heap_mode_) {
      l_.heap.push_back({priority, seq, state});
      std::push_heap(l_.heap.begin(), l_.heap.end(), later);
      return;
    }
    const std::size_t b = std::size_t(priority);
    if (b >= l_.buckets.size()) {
      l_.buckets.resize(b + 1);
      l_.heads.resize(b + 1, 0);
    }
    if (l_.buckets[b].empty()) l_.touched.push_back(b);
    l_.buckets[b].push_back(state);
    cursor_ = std::min(cursor_, b);
  }

  std::uint32_t pop() {
    --live_;
    if (heap_mode_) {
      std::pop_heap(l_.heap.begin(), l_.heap.end(), later);
      const std::uint32_t state = l_.heap.back().state;
      l_.heap.pop_back();
      return state;
    }
    while (l_.heads[cursor_] == l_.buckets[cursor_].size()) ++cursor_;
    return l_.buckets[cursor_][l_.heads[cursor_]++];
  }

 private:
  static constexpr std::uint64_t MAX_BUCKETS = std::uint64_t(1) << 22;

  static bool later(const WireGrid::OpenEntry& a, const WireGrid::OpenEntry& b) {
    return a.priority != b.priority ? a.priority > b.priority : a.seq > b.seq;
  }

  // Entries of equal priority share a bucket, in the order pushed, so
  // numbering them by their place in it keeps their order among themselves;
  // the numbers stay below the count of pushes, which later entries carry.
  void to_heap() {
    std::uint32_t seq = 0;
    for (std::size_t b : l_.touched) {
      for (std::size_t k = l_.heads[b]; k < l_.buckets[b].size(); ++k) {
        l_.heap.push_back({b, seq++, l_.buckets[b][k]});
      }
    }
    std::make_heap(l_.heap.begin(), l_.heap.end(), later);
    heap_mode_ = true;
  }

  WireGrid::OpenList& l_;
  std::size_t cursor_ = SIZE_MAX;
  std::size_t live_ = 0;
  std::uint32_t seq_ = 0;
  bool heap_mode_ = false;
};

// Whether some path from `start` that steps only one way along x and one way
// along y, inside the window and clear of the avoided points, could reach a
// cell stamped for the net. The cells between are judged leniently
// (directions and crossings ignored), so a "no" is certain and a "yes" only
// possible.
bool monotone_way_exists(WireGrid& g, std::int32_t net, GridXY start, const GridRect& window,
                         const std::vector<GridXY>& avoid) {
  if (!g.target_box) return false;
  const GridRect& tb = *g.target_box;
  const std::int64_t lo_x = std::max<std::int64_t>(g.origin_x, window.min_x);
  const std::int64_t lo_y = std::max<std::int64_t>(g.origin_y, window.min_y);
  const std::int64_t hi_x =
      std::min<std::int64_t>(g.origin_x + std::int64_t(g.width) - 1, window.max_x);
  const std::int64_t hi_y =
      std::min<std::int64_t>(g.origin_y + std::int64_t(g.height) - 1, window.max_y);
  auto target = [&](const GridCell& c, std::size_t k) {
    return c.owner == net && g.stamps[k] == g.stamp && !c.crossed && connections(c) <= 2;
  };
  auto passable = [&](const GridCell& c) {
    return !c.blocked && (c.reserved == -1 || c.reserved == net) &&
           (c.owner == -1 || (c.owner != net && !c.terminal && !c.crossed));
  };
  std::vector<std::uint8_t>& reach = g.sweep;
  for (const std::int64_t sx : {1, -1}) {
    const std::int64_t end_x =
        sx > 0 ? std::min<std::int64_t>(hi_x, std::max<std::int64_t>(tb.max_x, start.x))
               : std::max<std::int64_t>(lo_x, std::min<std::int64_t>(tb.min_x, start.x));
    const std::int64_t nx = (end_x - start.x) * sx + 1;
    if (nx <= 0) continue;
    for (const std::int64_t sy : {1, -1}) {
      const std::int64_t end_y =
          sy > 0 ? std::min<std::int64_t>(hi_y, std::max<std::int64_t>(tb.max_y, start.y))
                 : std::max<std::int64_t>(lo_y, std::min<std::int64_t>(tb.min_y, start.y));
      const std::int64_t ny = (end_y - start.y) * sy + 1;
      if (ny <= 0) continue;
      // 1: reached and passable; 2: avoided.
      reach.assign(std::size_t(nx * ny), 0);
      for (const GridXY& a : avoid) {
        const std::int64_t i = (std::int64_t(a.x) - start.x) * sx;
        const std::int64_t j = (std::int64_t(a.y) - start.y) * sy;
        if (i >= 0 && i < nx && j >= 0 && j < ny) reach[std::size_t(j * nx + i)] = 2;
      }
      if (reach[0] == 2) return false;
      reach[0] = 1;
      for (std::int64_t j = 0; j < ny; ++j) {
        for (std::int64_t i = j == 0 ? 1 : 0; i < nx; ++i) {
          const std::size_t r = std::size_t(j * nx + i);
          if (reach[r] == 2) continue;
          if (!((i > 0 && reach[r - 1] == 1) || (j > 0 && reach[r - std::size_t(nx)] == 1)))
            continue;
          const std::size_t k = g.index(start.x + sx * i, start.y + sy * j);
          const GridCell& c = g.cells[k];
          if (target(c, k)) return true;
          reach[r] = passable(c) ? 1 : 0;
        }
      }
    }
  }
  return false;
}

}  // namespace

WireGrid new_wire_grid(const GridBox& box) {
  WireGrid g;
  const std::int64_t ox = clamp_i64(std::floor(box.min.x));
  const std::int64_t oy = clamp_i64(std::floor(box.min.y));
  const std::int64_t w = std::max<std::int64_t>(1, clamp_i64(std::ceil(box.max.x)) - ox + 1);
  const std::int64_t h = std::max<std::int64_t>(1, clamp_i64(std::ceil(box.max.y)) - oy + 1);
  if (ox < INT32_MIN || oy < INT32_MIN || ox + w - 1 > INT32_MAX || oy + h - 1 > INT32_MAX ||
      w > MAX_CELLS || h > MAX_CELLS || w * h > MAX_CELLS) {
    fault("grid size");
  }
  g.origin_x = std::int32_t(ox);
  g.origin_y = std::int32_t(oy);
  g.width = std::int32_t(w);
  g.height = std::int32_t(h);
  const std::size_t n = std::size_t(w * h);
  g.cells.assign(n, GridCell{});
  g.states.resize(n * 4);
  g.stamps.assign(n, 0);
  return g;
}

void block_cells(WireGrid& g, const GridBox& box) {
  const std::int64_t x0 = std::max<std::int64_t>(clamp_i64(std::ceil(box.min.x - EPS)), g.origin_x);
  const std::int64_t x1 = std::min<std::int64_t>(clamp_i64(std::floor(box.max.x + EPS)),
                                                 std::int64_t(g.origin_x) + g.width - 1);
  const std::int64_t y0 = std::max<std::int64_t>(clamp_i64(std::ceil(box.min.y - EPS)), g.origin_y);
  const std::int64_t y1 = std::min<std::int64_t>(clamp_i64(std::floor(box.max.y + EPS)),
                                                 std::int64_t(g.origin_y) + g.height - 1);
  for (std::int64_t y = y0; y <= y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      GridCell& c = g.cells[g.index(x, y)];
      if (!c.terminal) c.blocked = true;
    }
  }
}

void block_box_interior(WireGrid& g, const GridBox& box) {
  const std::int64_t gx0 = g.origin_x, gx1 = std::int64_t(g.origin_x) + g.width - 1;
  const std::int64_t gy0 = g.origin_y, gy1 = std::int64_t(g.origin_y) + g.height - 1;
  auto forbid = [&](std::int64_t x, std::int64_t y, unsigned d) {
    if (GridCell* c = cell_at(g, x, y)) c->no_exit |= bit(d);
  };
  // Vertical steps inside the box's columns.
  {
    const std::int64_t x0 = std::max(clamp_i64(std::ceil(box.min.x + EPS)), gx0);
    const std::int64_t x1 = std::min(clamp_i64(std::floor(box.max.x - EPS)), gx1);
    const std::int64_t y0 = std::max(clamp_i64(std::ceil(box.min.y - 1 + EPS)), gy0 - 1);
    const std::int64_t y1 = std::min(clamp_i64(std::ceil(box.max.y - EPS)) - 1, gy1);
    for (std::int64_t x = x0; x <= x1; ++x) {
      for (std::int64_t y = y0; y <= y1; ++y) {
        forbid(x, y, 1);
        forbid(x, y + 1, 3);
      }
    }
  }
  // Horizontal steps inside its rows.
  {
    const std::int64_t y0 = std::max(clamp_i64(std::ceil(box.min.y + EPS)), gy0);
    const std::int64_t y1 = std::min(clamp_i64(std::floor(box.max.y - EPS)), gy1);
    const std::int64_t x0 = std::max(clamp_i64(std::ceil(box.min.x - 1 + EPS)), gx0 - 1);
    const std::int64_t x1 = std::min(clamp_i64(std::ceil(box.max.x - EPS)) - 1, gx1);
    for (std::int64_t y = y0; y <= y1; ++y) {
      for (std::int64_t x = x0; x <= x1; ++x) {
        forbid(x, y, 0);
        forbid(x + 1, y, 2);
      }
    }
  }
}

void mark_beside_blocked(WireGrid& g) {
  const std::size_t w = std::size_t(g.width), h = std::size_t(g.height);
  GridCell* const cs = g.cells.data();
  for (std::size_t y = 0; y < h; ++y) {
    GridCell* const row = cs + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      row[x].beside_blocked = (x > 0 && row[x - 1].blocked) || (x + 1 < w && row[x + 1].blocked) ||
                              (y > 0 && (row - w)[x].blocked) ||
                              (y + 1 < h && (row + w)[x].blocked);
    }
  }
}

void commit_path(WireGrid& g, std::int32_t net, const GridPath& path) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    const std::int64_t dx = std::int64_t(path[i].x) - path[i - 1].x;
    const std::int64_t dy = std::int64_t(path[i].y) - path[i - 1].y;
    if (std::abs(dx) + std::abs(dy) != 1) fault("unit steps");
  }
  const std::size_t last = path.empty() ? 0 : path.size() - 1;
  auto write = [&](std::size_t i, unsigned d) {
    GridCell* c = cell_at(g, path[i].x, path[i].y);
    if (!c) return;
    if (c->owner == -1 || c->owner == net) {
      c->owner = net;
      c->wires |= bit(d);
    } else if (i != 0 && i != last) {
      c->crossed = true;
    }
  };
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const std::int64_t dx = std::int64_t(path[i + 1].x) - path[i].x;
    const std::int64_t dy = std::int64_t(path[i + 1].y) - path[i].y;
    const unsigned d = dx == 1 ? 0 : dy == 1 ? 1 : dx == -1 ? 2 : 3;
    write(i, d);
    write(i + 1, opposite_dir(d));
  }
  for (const GridXY& p : path) {
    if (!g.contains(p.x, p.y)) continue;
    if (g.cells[g.index(p.x, p.y)].owner != net) continue;
    g.stamp_target(p.x, p.y);
  }
}

std::pair<bool, std::uint32_t> is_target(const WireGrid& g, std::size_t cell, PinSide step,
                                         std::int32_t net) {
  if (cell >= g.cells.size()) fault("cell index");
  std::uint32_t extra = 0;
  const bool target = arrives(g.cells[cell], g.stamps[cell] == g.stamp,
                              opposite_dir(static_cast<unsigned>(step) & 3u), net, extra);
  return {target, extra};
}

std::optional<GridPath> search_path(WireGrid& g, std::int32_t net, GridXY start,
                                    const std::optional<GridRect>& window) {
  if (!g.contains(start.x, start.y) || !g.target_box) return std::nullopt;
  const std::uint32_t mark = ++g.searches;
  const GridRect goal = *g.target_box;
  const std::size_t cells = g.cells.size();
  const std::uint64_t budget = std::max<std::uint64_t>(1000, 4 * std::uint64_t(cells));

  // The points a step may reach: the grid, cut to the window.
  const std::int64_t ox = g.origin_x, oy = g.origin_y;
  const std::size_t width = std::size_t(g.width);
  std::int64_t lo_x = ox, lo_y = oy;
  std::int64_t hi_x = ox + std::int64_t(g.width) - 1, hi_y = oy + std::int64_t(g.height) - 1;
  if (window) {
    lo_x = std::max<std::int64_t>(lo_x, window->min_x);
    lo_y = std::max<std::int64_t>(lo_y, window->min_y);
    hi_x = std::min<std::int64_t>(hi_x, window->max_x);
    hi_y = std::min<std::int64_t>(hi_y, window->max_y);
  }
  const std::uint8_t allowed = g.allowed;
  const std::uint32_t stamp = g.stamp;
  const GridCell* const cs = g.cells.data();
  const std::uint32_t* const stamps = g.stamps.data();
  WireGrid::SearchState* const states = g.states.data();

  // (priority, insertion number, state): the lowest priority first, then
  // the state found first.
  OpenQueue open(g.open);
  // Steps from the cell at (x, y) in direction d into its neighbour, at the
  // cost so far plus the neighbour's own entry cost, if it may be entered.
  auto step = [&](std::size_t from, std::int64_t x, std::int64_t y, unsigned d, std::uint64_t cost,
                  std::int32_t from_state) __attribute__((always_inline)) {
    if (!(allowed & bit(d)) || (cs[from].no_exit & bit(d))) return;
    const std::int64_t nx = x + STEP[d][0], ny = y + STEP[d][1];
    if (nx < lo_x || nx > hi_x || ny < lo_y || ny > hi_y) return;
    const std::size_t m = std::size_t(nx - ox) + std::size_t(ny - oy) * width;
    const GridCell& c = cs[m];
    std::uint32_t extra = 0;
    const bool target = arrives(c, stamps[m] == stamp, opposite_dir(d), net, extra);
    if (!target) {
      if (c.blocked || (c.reserved != -1 && c.reserved != net)) return;
      if (c.owner != -1) {
        if (c.owner == net || c.terminal || c.crossed) return;
        const std::uint8_t across =
            (d == 1 || d == 3) ? std::uint8_t(bit(0) | bit(2)) : std::uint8_t(bit(1) | bit(3));
        if (c.wires != across) return;
        extra += 90;
      }
      extra += std::uint32_t(c.cost) * 10 + (c.beside_blocked ? 3 : 0);
    }
    cost += extra;
    const std::size_t state = m * 4 + d;
    if (cost > UINT32_MAX) return;
    WireGrid::SearchState& st = states[state];
    if (st.visit == mark && cost >= st.best) return;
    st.visit = mark;
    st.best = std::uint32_t(cost);
    st.parent = from_state;
    const std::uint64_t priority = cost + (target ? 0 : 10 * box_distance(goal, nx, ny));
    // Whether a state ends the search depends on its cell and arrival only,
    // so the entry carries it in its top bit.
    open.push(priority, std::uint32_t(state) | (target ? TARGET_BIT : 0u));
  };

  const std::size_t first_cell = g.index(start.x, start.y);
  const GridCell& first = cs[first_cell];
  for (unsigned d = 0; d < 4; ++d) {
    if (!(first.entry & bit(d))) continue;
    step(first_cell, start.x, start.y, d, 10 + ((first.outward & bit(d)) ? 0 : 12), -2);
  }

  std::uint64_t pops = 0;
  while (!open.empty()) {
    const std::uint32_t entry = open.pop();
    const std::uint32_t state = entry & ~TARGET_BIT;
    const std::size_t cell = state / 4;
    const unsigned d = state % 4;
    if (entry & TARGET_BIT) {
      GridPath path;
      for (std::int64_t s = state; s >= 0; s = states[std::size_t(s)].parent) {
        const std::size_t c = std::size_t(s) / 4;
        path.push_back({std::int32_t(std::int64_t(c % width) + ox),
                        std::int32_t(std::int64_t(c / width) + oy)});
      }
      path.push_back(start);
      std::reverse(path.begin(), path.end());
      return path;
    }
    ++g.pops;
    if (++pops > budget) return std::nullopt;
    // A stale entry is expanded with the state's current best cost.
    const std::uint64_t cost = states[state].best;
    const std::size_t row = cell / width;
    const std::int64_t x = std::int64_t(cell - row * width) + ox;
    const std::int64_t y = std::int64_t(row) + oy;
    const GridCell& here = cs[cell];
    const bool crossing = here.owner != -1 && here.owner != net;
    step(cell, x, y, d, cost + 10, std::int32_t(state));
    if (crossing) continue;
    step(cell, x, y, (d + 3) % 4, cost + 40, std::int32_t(state));
    step(cell, x, y, (d + 1) % 4, cost + 40, std::int32_t(state));
  }
  return std::nullopt;
}

bool detour_refused(const GridPath& path) {
  if (path.empty()) return false;
  const GridXY& a = path.front();
  const GridXY& b = path.back();
  const std::int64_t distance =
      std::abs(std::int64_t(a.x) - b.x) + std::abs(std::int64_t(a.y) - b.y);
  const std::int64_t detour = std::int64_t(path.size()) - 1 - distance;
  const std::int64_t bends = std::max<std::int64_t>(0, std::int64_t(path_corners(path).size()) - 2);
  return detour_too_long(distance, detour, bends);
}

bool detour_too_long(std::int64_t distance, std::int64_t extra, std::int64_t bends) noexcept {
  return extra > distance / 2 + 6 || bends >= 5 || (bends >= 3 && extra >= 3);
}

GridPath path_corners(const GridPath& path) {
  GridPath out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i == 0 || i + 1 == path.size()) {
      out.push_back(path[i]);
      continue;
    }
    const std::int64_t sx = std::int64_t(path[i - 1].x) + path[i + 1].x;
    const std::int64_t sy = std::int64_t(path[i - 1].y) + path[i + 1].y;
    if (sx != 2 * std::int64_t(path[i].x) || sy != 2 * std::int64_t(path[i].y))
      out.push_back(path[i]);
  }
  return out;
}

std::optional<GridPath> try_short_link(WireGrid& g, std::int32_t net, GridXY point,
                                       std::uint8_t start_sides, std::uint8_t preferred_sides,
                                       const Placements& placements,
                                       const std::vector<ModelPart>& parts,
                                       const std::vector<GridXY>& avoid) {
  if (!g.contains(point.x, point.y)) return std::nullopt;
  GridCell& c = g.cells[g.index(point.x, point.y)];
  const GridCell saved = c;
  c.owner = net;
  c.terminal = true;
  c.entry = start_sides;
  c.outward = preferred_sides;
  c.blocked = false;
  auto refuse = [&]() -> std::optional<GridPath> {
    g.cells[g.index(point.x, point.y)] = saved;
    return std::nullopt;
  };
  if (!g.target_box) return refuse();
  GridRect window = *g.target_box;
  window.min_x = sat32(std::int64_t(std::min(window.min_x, point.x)) - 12);
  window.min_y = sat32(std::int64_t(std::min(window.min_y, point.y)) - 12);
  window.max_x = sat32(std::int64_t(std::max(window.max_x, point.x)) + 12);
  window.max_y = sat32(std::int64_t(std::max(window.max_y, point.y)) + 12);
  // A link that doubles back is refused, and one that does not runs
  // monotonically in x and y; without such a way clear of the avoided points
  // there is nothing to search.
  if (!monotone_way_exists(g, net, point, window, avoid)) return refuse();
  auto path = search_path(g, net, point, window);
  if (!path) return refuse();
  const GridXY& b = path->back();
  if (detour_refused(*path)) return refuse();
  if (path_doubles_back(*path, std::nullopt, pin_side_at_point(placements, parts, b.x, b.y))) {
    return refuse();
  }
  // Label placement passes a few hundred points: looked up sorted.
  std::vector<GridXY> sorted;
  const std::vector<GridXY>* lookup = &avoid;
  if (!std::is_sorted(avoid.begin(), avoid.end())) {
    sorted = avoid;
    std::sort(sorted.begin(), sorted.end());
    lookup = &sorted;
  }
  for (const GridXY& p : *path) {
    if (std::binary_search(lookup->begin(), lookup->end(), p)) return refuse();
  }
  return path;
}

void pass_reservation(WireGrid& g, GridXY point, std::int32_t from, std::int32_t to) {
  for (const auto& s : STEP) {
    if (GridCell* c = cell_at(g, std::int64_t(point.x) + s[0], std::int64_t(point.y) + s[1])) {
      if (c->reserved == from) c->reserved = to;
    }
  }
}

std::vector<GridXY> junction_candidates(const WireGrid& g, std::int32_t net,
                                        const std::vector<GridXY>& points) {
  std::vector<GridXY> out;
  for (const GridXY& p : points) {
    if (!g.contains(p.x, p.y)) continue;
    const GridCell& c = g.cells[g.index(p.x, p.y)];
    if (c.owner == net && connections(c) > 2) out.push_back(p);
  }
  return out;
}

std::vector<GridXY> junction_points(const WireGrid& g, std::int32_t net,
                                    const std::vector<GridXY>& points) {
  std::vector<GridXY> out = junction_candidates(g, net, points);
  order_junction_cells(out);
  return out;
}

std::vector<std::size_t> rect_cell_indexes(const WireGrid& g, std::int32_t x0, std::int32_t x1,
                                           std::int32_t y0, std::int32_t y1) {
  std::vector<std::size_t> out;
  const std::int64_t c0 = std::max<std::int64_t>(x0, g.origin_x);
  const std::int64_t c1 = std::min<std::int64_t>(x1, std::int64_t(g.origin_x) + g.width - 1);
  for (std::int64_t y = y0; y <= y1; ++y) {
    for (std::int64_t x = c0; x <= c1; ++x) {
      const std::int64_t k = (x - g.origin_x) + (y - g.origin_y) * std::int64_t(g.width);
      if (k < 0 || std::size_t(k) >= g.cells.size()) fault("cell index");
      out.push_back(std::size_t(k));
    }
  }
  return out;
}

std::vector<PlacedLabel> shift_net_labels(const std::vector<PlacedLabel>& labels, std::int32_t dx,
                                          std::int32_t dy) {
  std::vector<PlacedLabel> out = labels;
  for (PlacedLabel& l : out) {
    l.at.x = std::int32_t(std::uint32_t(l.at.x) + std::uint32_t(dx));
    l.at.y = std::int32_t(std::uint32_t(l.at.y) + std::uint32_t(dy));
  }
  return out;
}

bool area_free(const WireGrid& g, const GridBox& rect, GridXY anchor, std::int32_t net) {
  const std::int64_t x0 = to_grid_i32(std::ceil(rect.min.x));
  const std::int64_t x1 = to_grid_i32(std::floor(rect.max.x));
  const std::int64_t y0 = to_grid_i32(std::ceil(rect.min.y));
  const std::int64_t y1 = to_grid_i32(std::floor(rect.max.y));
  if (x1 < x0 || y1 < y0) return true;
  // More points than the grid holds cannot all lie inside it; besides the
  // anchor, a rectangle this large is not free.
  if ((x1 - x0 + 1) * (y1 - y0 + 1) > std::int64_t(g.cells.size()) + 1) return false;
  for (std::int64_t y = y0; y <= y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      if (x == anchor.x && y == anchor.y) continue;
      if (!g.contains(x, y)) return false;
      const GridCell& c = g.cells[g.index(x, y)];
      if (c.blocked || c.owner != -1 || (c.reserved != -1 && c.reserved != net)) return false;
    }
  }
  return true;
}

std::optional<std::pair<std::int32_t, std::size_t>> first_free_stub(
    const WireGrid& g, const std::vector<std::int32_t>& lengths, std::size_t position, GridXY start,
    PinSide side, std::int32_t net) {
  const auto& step = STEP[static_cast<unsigned>(side) & 3u];
  // A stub must not run over another net, and neither over a blocked point:
  // the end of an unconnected pin or a symbol body would join the net there.
  auto clear = [&](std::int64_t j) {
    const std::int64_t x = start.x + j * step[0], y = start.y + j * step[1];
    if (!g.contains(x, y)) return true;
    const GridCell& c = g.cells[g.index(x, y)];
    return (c.owner == -1 || c.owner == net) && !c.blocked;
  };
  for (std::size_t i = position; i < lengths.size(); ++i) {
    const std::int32_t length = lengths[i];
    bool ok = true;
    for (std::int64_t j = 1; ok && j <= length; ++j) ok = clear(j);
    if (ok) return std::make_pair(length, i + 1);
  }
  return std::nullopt;
}

}  // namespace kv_schematic
