#include "kv-route/negotiate.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "kv-board/board.hpp"
#include "kv-board/stroke.hpp"

namespace kv_route {

using kv_geom::I128;
using kv_geom::U128;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void internal_fault(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

std::int64_t sat_diff(std::int64_t a, std::int64_t b) {
  const I128 d = static_cast<I128>(a) - b;
  if (d > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (d < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

U128 square(std::int64_t v) {
  const U128 a = v < 0 ? static_cast<U128>(-static_cast<I128>(v)) : static_cast<U128>(v);
  return a * a;
}

U128 distance2(Point a, Point b) {
  return square(sat_diff(a.x, b.x)) + square(sat_diff(a.y, b.y));
}

// Adds the time since `started` to a total when it goes out of scope. The totals only feed
// the debug lines, so they read the steady clock and leave the router's clock alone.
struct Timed {
  RouterTime& total;
  Clock::time_point started = Clock::now();
  ~Timed() {
    total.add(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started));
  }
};

std::uint8_t job_layers(std::uint8_t mask, const NetJob& job) {
  if (job.pour) mask = static_cast<std::uint8_t>(mask | (1u << (*job.pour % 8)));
  return mask;
}

std::int16_t low16(std::uint64_t net) {
  return static_cast<std::int16_t>(net & 0xFFFF);
}

}  // namespace

void RouterTime::add(std::chrono::nanoseconds elapsed) {
  const std::int64_t n = std::max<std::int64_t>(elapsed.count(), 0);
  const std::uint64_t secs = static_cast<std::uint64_t>(n / 1'000'000'000);
  std::uint64_t sub = static_cast<std::uint64_t>(n % 1'000'000'000) + nanos;
  std::uint64_t carry = sub / 1'000'000'000;
  sub %= 1'000'000'000;
  if (seconds > std::numeric_limits<std::uint64_t>::max() - secs ||
      seconds + secs > std::numeric_limits<std::uint64_t>::max() - carry)
    internal_fault("overflow when adding durations");
  seconds += secs + carry;
  nanos = static_cast<std::uint32_t>(sub);
}

// ---- construction ----

Router Router::make(World world, std::vector<NetJob> jobs, std::vector<std::vector<Island>> islands,
                    SearchCosts costs, std::uint8_t layer_mask, const std::atomic<bool>* cancel,
                    Clock::time_point deadline) {
  assert(islands.size() == jobs.size() && "one island list per job");
  Router r;
  const Grid& g = world.grid;
  for (const NetJob& job : jobs) {
    r.options.push_back(job_room_codes(job, g.pitch, job_layers(layer_mask, job)));
    if (job.pour && !r.pour_map.contains(*job.pour)) {
      std::vector<std::uint8_t> bytes(g.cell_count(), 0);
      const std::uint64_t plane = g.plane_size();
      for (std::uint64_t i = 0; i < bytes.size(); ++i) bytes[i] = i / plane == *job.pour ? 1 : 0;
      r.pour_map.emplace(*job.pour, std::move(bytes));
    }
  }
  r.scratch = SearchState::make(world);
  r.states.assign(jobs.size(), NetState{});
  r.left_out.assign(jobs.size(), 0);
  r.world = std::move(world);
  r.jobs = std::move(jobs);
  r.islands = std::move(islands);
  r.costs = std::move(costs);
  r.deadline = deadline;
  r.phase_deadline = deadline;
  r.cancel = cancel;
  return r;
}

Router Router::make(const BuiltBoard& board, const Connectivity& connectivity, World world,
                    std::vector<NetJob> jobs, SearchCosts costs, std::uint8_t layer_mask,
                    const PadEscapes& escapes, const std::atomic<bool>* cancel,
                    Clock::time_point deadline) {
  std::vector<std::vector<Island>> islands;
  islands.reserve(jobs.size());
  for (const NetJob& job : jobs)
    islands.push_back(island_terminals(board, connectivity, world, job, escapes));
  return make(std::move(world), std::move(jobs), std::move(islands), std::move(costs), layer_mask,
              cancel, deadline);
}

bool Router::time_up() const {
  const auto now = clock();
  return now >= phase_deadline || now >= deadline ||
         (cancel && cancel->load(std::memory_order_relaxed));
}

// ---- checkpoints ----

RouterCheckpoint Router::checkpoint() const {
  RouterCheckpoint c;
  c.job_count = jobs.size();
  c.states = states;
  c.left_out = left_out;
  c.cells = world.routes;
  c.marks = copy_count_planes(world.blocks);
  return c;
}

void Router::restore(RouterCheckpoint saved) {
  if (jobs.size() >= saved.job_count) {
    jobs.resize(saved.job_count);
    islands.resize(saved.job_count);
    options.resize(saved.job_count);
  }
  states = std::move(saved.states);
  left_out = std::move(saved.left_out);
  world.routes = std::move(saved.cells);
  for (std::size_t i = 0; i < world.blocks.size() && i < saved.marks.size(); ++i)
    world.blocks[i].count_planes = std::move(saved.marks[i]);
}

// ---- counts ----

std::vector<std::uint64_t> island_groups(const Router& router, std::size_t job) {
  return island_groups(router.states.at(job).routes, router.islands.at(job).size());
}

std::uint64_t open_joins(const Router& router, std::size_t job) {
  const std::uint64_t n = router.islands.at(job).size();
  if (router.jobs.at(job).pour) {
    std::set<std::uint64_t> starts;
    for (const Route& r : router.states[job].routes) starts.insert(r.island);
    return n > starts.size() ? n - starts.size() : 0;
  }
  if (n == 0) return 0;
  const auto labels = island_groups(router, job);
  const std::set<std::uint64_t> distinct(labels.begin(), labels.end());
  return distinct.size() - 1;
}

std::uint64_t open_total(const Router& router) {
  std::uint64_t total = 0;
  for (std::size_t j = 0; j < router.jobs.size(); ++j)
    if (router.left_out[j] == 0) total += open_joins(router, j);
  return total;
}

// ---- one connection ----

namespace {

// A rectangle's inclusive cell range along one axis; none when it comes out empty.
std::optional<std::pair<std::uint64_t, std::uint64_t>> axis_range(Coord lo, Coord hi, Coord origin,
                                                                  Coord pitch,
                                                                  std::uint64_t count) {
  if (lo > hi || count == 0) return std::nullopt;
  const double p = static_cast<double>(pitch);
  const double a =
      std::max(0.0, std::ceil((static_cast<double>(lo) - static_cast<double>(origin)) / p));
  const double b = std::min(std::floor((static_cast<double>(hi) - static_cast<double>(origin)) / p),
                            static_cast<double>(count) - 1.0);
  if (!(a <= b)) return std::nullopt;
  return std::pair{static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b)};
}

Window window_of(const Grid& g, const Rect& r, bool neck) {
  Window w;
  w.neck = neck;
  const auto xs = axis_range(r.min_x, r.max_x, g.origin_x, g.pitch, g.columns);
  const auto ys = axis_range(r.min_y, r.max_y, g.origin_y, g.pitch, g.rows);
  const std::uint64_t cols = g.columns == 0 ? 0 : g.columns - 1;
  const std::uint64_t rows = g.rows == 0 ? 0 : g.rows - 1;
  w.x_min = xs ? xs->first : 0;
  w.x_max = xs ? xs->second : cols;
  w.y_min = ys ? ys->first : 0;
  w.y_max = ys ? ys->second : rows;
  return w;
}

}  // namespace

std::vector<Window> connection_windows(const Grid& grid, const ConnectionRequest& request,
                                       bool wide, bool shared) {
  Rect box{request.anchor.x, request.anchor.y, request.anchor.x, request.anchor.y};
  for (const Point& p : request.points) box = box.include(p);
  const Coord d = std::max(box.width(), box.height());
  std::vector<Window> out;
  auto add = [&](const Window& w) {
    if (out.empty() || !(out.back() == w)) out.push_back(w);
  };
  add(window_of(grid, box.inflate(std::max<Coord>(3'000'000, d / 3)), false));
  add(window_of(grid, box.inflate(std::max<Coord>(8'000'000, d)), wide));
  if (!shared) {
    Window whole;
    whole.x_max = grid.columns == 0 ? 0 : grid.columns - 1;
    whole.y_max = grid.rows == 0 ? 0 : grid.rows - 1;
    whole.neck = wide;
    add(whole);
  }
  return out;
}

std::expected<SearchPath, SearchFailure> route_connection(Router& router, const NetJob& job,
                                                          const RoomCodes& options,
                                                          const ConnectionRequest& request) {
  const World& w = router.world;
  const Grid& g = w.grid;
  const auto windows = connection_windows(g, request, job.wide, router.shared);

  // The pair partner enters only through the bonus, never as the search's second net:
  // that would let one side of a pair overlap its partner unseen.
  std::function<float(std::uint32_t)> bonus;
  if (job.kind.tag == JobKind::Tag::Pair && job.kind.partner < router.jobs.size()) {
    const std::int16_t partner = low16(router.jobs[job.kind.partner].net);
    const float keep =
        static_cast<float>(std::max(job.clearance, job.pair_gap) + job.width / 2) / 50.0f;
    const float slack = static_cast<float>(g.pitch) / 50.0f;
    const std::vector<RouteCell>* cells = &w.routes;
    bonus = [cells, partner, keep, slack](std::uint32_t i) {
      const RouteCell& c = cells->at(i);
      return c.net == partner && std::abs(static_cast<float>(c.code) - keep) <= slack ? -0.3f
                                                                                      : 0.0f;
    };
  }
  const auto checks = barrier_checks(barrier_keepoffs(
      w.blocks, job.net, job.width, job.wide ? std::optional<Coord>(job.base_width) : std::nullopt,
      job.via_diameter));

  SearchRequest q;
  q.deadline = std::min(router.deadline, router.phase_deadline);
  q.starts = request.sources;
  q.goals = request.targets;
  q.goal_flags = request.pour;
  q.goal_costs = request.target_costs;
  q.neck_disks = request.discs;
  q.via_keepouts = request.vias;
  q.via_keepout_radius =
      static_cast<std::uint64_t>(std::max<Coord>(0, w.rules.via_to_via + job.via_drill));
  q.barrier_checks = checks;
  q.costs = &router.costs;
  q.cancel = router.cancel;
  q.target = request.anchor;
  q.direction_masks = request.marks;
  q.extra_cost = bonus;
  q.net = low16(job.net);
  q.vias_allowed = true;
  q.overlap_allowed = router.shared;

  std::optional<SearchPath> kept;
  SearchFailure reason = SearchFailure::Exhausted;
  for (Window win : windows) {
    bool empty = false;
    for (const IsolationBlock& b : w.blocks) {
      if (job.net >= b.sides.size() || b.sides[job.net] != 1) continue;
      win.x_min = std::max(win.x_min, b.core_columns[0]);
      win.x_max = std::min(win.x_max, b.core_columns[1]);
      win.y_min = std::max(win.y_min, b.core_rows[0]);
      win.y_max = std::min(win.y_max, b.core_rows[1]);
      if (win.x_min > win.x_max || win.y_min > win.y_max) empty = true;
    }
    if (empty || g.columns == 0 || g.rows == 0) continue;
    const U128 area =
        static_cast<U128>(win.x_max - win.x_min + 1) * (win.y_max - win.y_min + 1) * g.layers * 2;
    q.max_expansions = area > 1'000'000 ? 1'000'000 : static_cast<std::uint64_t>(area);
    q.x_min = static_cast<std::uint32_t>(win.x_min);
    q.x_max = static_cast<std::uint32_t>(win.x_max);
    q.y_min = static_cast<std::uint32_t>(win.y_min);
    q.y_max = static_cast<std::uint32_t>(win.y_max);
    q.room = options;
    q.room.neck_allowed = job.wide && win.neck;
    auto found = grid_search(router.scratch, w, q);
    if (!found) {
      if (found.error() == SearchFailure::Cancelled)
        return std::unexpected(SearchFailure::Cancelled);
      reason = found.error();
      continue;
    }
    const bool clean = found->conflicts.empty() && !found->sharp_end;
    if (!kept || (kept->sharp_end && !found->sharp_end) ||
        (kept->sharp_end == found->sharp_end && found->cost < kept->cost))
      kept = std::move(*found);
    if (clean) break;
  }
  if (kept) return std::move(*kept);
  return std::unexpected(reason);
}

void find_blockers(Router& router, const NetJob& job, const RoomCodes& options,
                   const ConnectionRequest& request, OpenConnection& open) {
  router.shared = true;
  const auto found = route_connection(router, job, options, request);
  router.shared = false;
  if (!found) return;
  const Grid& g = router.world.grid;
  std::set<std::uint64_t> owners;
  for (const std::uint32_t cell : found->conflicts) {
    const std::uint64_t owner = static_cast<std::uint16_t>(router.world.routes.at(cell).net);
    for (const NetJob& other : router.jobs)
      if (other.net == owner) {
        owners.insert(owner);
        break;
      }
  }
  if (found->conflicts.empty()) return;
  // The search lists its hits from the goal back; the first on the path is the last.
  const std::uint32_t first = found->conflicts.back();
  const std::uint32_t plane = static_cast<std::uint32_t>(g.plane_size());
  const std::uint32_t r = first % plane;
  open.layer = first / plane;
  open.at = {static_cast<Coord>(r % g.columns) * g.pitch + g.origin_x,
             static_cast<Coord>(r / g.columns) * g.pitch + g.origin_y};
  open.located = true;
  open.blockers.assign(owners.begin(), owners.end());
}

// ---- growing a net ----

namespace {

struct Tree {
  std::vector<std::uint32_t> cells;
  std::unordered_map<std::uint32_t, Attach> map;
  std::unordered_set<std::uint32_t> route_cells;
  std::vector<Point> points;
  std::vector<Point> vias;
  std::vector<std::uint8_t> joined, tried;
};

void add_island_to_tree(const std::vector<Island>& islands, const Grid& grid, std::uint64_t k,
                        Tree& tree, TrackMarks& marks) {
  tree.joined[k] = 1;
  const Island& is = islands[k];
  for (const std::uint32_t c : is.cells) {
    tree.cells.push_back(c);
    tree.map.try_emplace(c, Attach::to_island(k));
  }
  for (const Wire& s : is.stubs) mark_track_segment(grid, s, marks);
  tree.points.insert(tree.points.end(), is.points.begin(), is.points.end());
}

void add_route_to_tree(const Grid& grid, const Route& route, Tree& tree, TrackMarks& marks) {
  auto enter = [&](std::uint32_t c) {
    tree.cells.push_back(c);
    tree.map.try_emplace(c, Attach::to_route(route.id));
    tree.route_cells.insert(c);
  };
  for (const std::uint32_t c : route.cells) enter(c);
  const std::uint64_t plane = grid.plane_size();
  for (const RouteVia& v : route.vias) {
    const std::int64_t x = grid_coordinate(v.at.x, grid.origin_x, grid.pitch);
    const std::int64_t y = grid_coordinate(v.at.y, grid.origin_y, grid.pitch);
    if (x >= 0 && y >= 0 && static_cast<std::uint64_t>(x) < grid.columns &&
        static_cast<std::uint64_t>(y) < grid.rows)
      for (std::uint64_t l = 0; l < grid.layers; ++l)
        enter(static_cast<std::uint32_t>(l * plane + static_cast<std::uint64_t>(y) * grid.columns +
                                         static_cast<std::uint64_t>(x)));
    tree.vias.push_back(v.at);
  }
  for (const Wire& w : route.wires) {
    mark_track_run(grid, w, marks);
    tree.points.push_back(w.a);
    tree.points.push_back(w.b);
  }
}

Point first_point(const Island& is) {
  return is.points.empty() ? Point{0, 0} : is.points.front();
}

std::vector<NeckDisk> all_discs(const std::vector<Island>& islands) {
  std::vector<NeckDisk> out;
  for (const Island& is : islands) out.insert(out.end(), is.discs.begin(), is.discs.end());
  return out;
}

OpenConnection failed_connection(Router& router, const NetJob& job, const RoomCodes& options,
                                 const ConnectionRequest& request, Point point,
                                 SearchFailure reason) {
  OpenConnection open;
  open.point = point;
  if (reason != SearchFailure::Cancelled && !router.shared)
    find_blockers(router, job, options, request, open);
  return open;
}

std::vector<std::uint32_t> pour_way(Router& router, std::size_t j) {
  const NetJob job = router.jobs[j];
  const std::vector<Island> islands = router.islands[j];
  const RoomCodes options = router.options[j];
  NetState& state = router.states[j];
  const Grid& g = router.world.grid;
  const bool track_marks = route_tuning().track_marks;
  TrackMarks marks;
  for (const Island& is : islands) {
    for (const Wire& s : is.stubs) mark_track_segment(g, s, marks);
    if (track_marks)
      for (const Wire& t : is.tracks) mark_track_run(g, t, marks);
  }
  for (const Route& r : state.routes)
    for (const Wire& w : r.wires) mark_track_run(g, w, marks);
  const auto pour = router.pour_map.find(*job.pour);
  static const std::vector<std::uint8_t> no_pour;
  const std::vector<std::uint8_t>* pour_cells =
      pour == router.pour_map.end() ? &no_pour : &pour->second;
  std::set<std::uint64_t> started;
  for (const Route& r : state.routes) started.insert(r.island);
  const auto discs = all_discs(islands);
  std::vector<std::uint32_t> added;
  for (std::uint64_t k = 0; k < islands.size(); ++k) {
    const Island& is = islands[k];
    if (started.contains(k) || is.cells.empty()) continue;
    ConnectionRequest q;
    for (const std::uint32_t c : is.cells) q.sources.push_back({c, 0.0f});
    q.points = is.points;
    q.discs = discs;
    for (const Point& v : via_centres(state.routes)) q.vias.push_back(v);
    q.pour = pour_cells;
    q.anchor = first_point(is);
    q.marks = &marks;
    const auto found = route_connection(router, job, options, q);
    if (!found) {
      state.open.push_back(
          failed_connection(router, job, options, q, first_point(is), found.error()));
      continue;
    }
    const std::uint32_t id = state.next_id++;
    Route r = route_from_path(g, job, id, k, Attach::to_pour(), found->steps);
    for (const Wire& w : r.wires) mark_track_run(g, w, marks);
    added.push_back(id);
    state.routes.push_back(std::move(r));
  }
  return added;
}

struct PortEntry {
  std::uint64_t island = 0;
  const ViaPort* port = nullptr;
};

std::vector<std::uint32_t> tree_way(Router& router, std::size_t j) {
  const NetJob job = router.jobs[j];
  const std::vector<Island> islands = router.islands[j];
  const RoomCodes options = router.options[j];
  NetState& state = router.states[j];
  const Grid& g = router.world.grid;
  const std::uint64_t n = islands.size();
  const std::uint64_t plane = g.plane_size();
  const bool track_marks = route_tuning().track_marks;

  std::uint64_t root = 0;
  for (std::uint64_t k = 1; k < n; ++k) {
    const Island &a = islands[k], &b = islands[root];
    if (a.pads > b.pads || (a.pads == b.pads && a.cells.size() > b.cells.size())) root = k;
  }
  state.root = root;
  TrackMarks marks;
  for (const Island& is : islands) {
    for (const Wire& s : is.stubs) mark_track_segment(g, s, marks);
    if (track_marks)
      for (const Wire& t : is.tracks) mark_track_run(g, t, marks);
  }
  Tree tree;
  tree.joined.assign(n, 0);
  tree.tried.assign(n, 0);
  add_island_to_tree(islands, g, root, tree, marks);
  const std::vector<Route> kept = state.routes;
  const auto groups = island_groups(router, j);
  for (const Route& r : kept)
    if (r.island < n && groups[r.island] == groups[root]) add_route_to_tree(g, r, tree, marks);
  for (std::uint64_t k = 0; k < n; ++k)
    if (groups[k] == groups[root] && !tree.joined[k])
      add_island_to_tree(islands, g, k, tree, marks);
  const auto discs = all_discs(islands);
  const Coord via_space = router.world.rules.via_to_via + job.via_drill;
  const U128 via_space2 = square(via_space);

  std::vector<std::uint32_t> added;
  for (;;) {
    // The nearest island to the tree, by exact squared distance; an island that cannot
    // be measured (no points of its own, or none in the tree) is taken only while nothing
    // measurable has been found, anchored at its own first point.
    std::optional<std::uint64_t> winner;
    std::optional<U128> best;
    Point anchor{0, 0};
    for (std::uint64_t k = 0; k < n; ++k) {
      if (tree.joined[k] || tree.tried[k]) continue;
      const Island& is = islands[k];
      std::optional<U128> nearest;
      Point at{0, 0};
      for (const Point& p : is.points)
        for (const Point& t : tree.points) {
          const U128 d = distance2(p, t);
          if (!nearest || d < *nearest) {
            nearest = d;
            at = t;
          }
        }
      if (!nearest) {
        if (!winner) {
          winner = k;
          anchor = first_point(is);
        }
        continue;
      }
      if (!best || *nearest < *best) {
        best = nearest;
        winner = k;
        anchor = at;
      }
    }
    if (!winner) return added;
    const std::uint64_t win = *winner;
    const Island& wi = islands[win];

    std::vector<std::uint64_t> batch;
    for (std::uint64_t k = 0; k < n; ++k)
      if (!tree.joined[k] && groups[k] == groups[win]) {
        batch.push_back(k);
        tree.tried[k] = 1;
      }
    std::vector<const Route*> batch_routes;
    for (const Route& r : kept)
      if (r.island < n && groups[r.island] == groups[win]) batch_routes.push_back(&r);
    const std::set<std::uint64_t> in_batch(batch.begin(), batch.end());

    ConnectionRequest q;
    std::unordered_map<std::uint32_t, std::uint64_t> batch_cells;
    for (const std::uint64_t k : batch)
      for (const std::uint32_t c : islands[k].cells) {
        q.sources.push_back({c, 0.0f});
        batch_cells[c] = k;
      }
    for (const std::uint64_t k : batch)
      q.points.insert(q.points.end(), islands[k].points.begin(), islands[k].points.end());
    for (const Route* r : batch_routes) {
      for (const Wire& w : r->wires) {
        mark_track_run(g, w, marks);
        q.points.push_back(w.a);
        q.points.push_back(w.b);
      }
      for (const RouteVia& v : r->vias) tree.vias.push_back(v.at);
    }
    if (q.sources.empty() || tree.cells.empty()) {
      OpenConnection open;
      open.point = first_point(wi);
      state.open.push_back(open);
      continue;
    }

    const std::size_t tree_length = tree.cells.size();
    std::unordered_map<std::uint32_t, PortEntry> port_map;
    if (job.kind.tag != JobKind::Tag::Pair) {
      std::vector<Point> keep = tree.vias;
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<Point> noted;
        for (std::uint64_t k = 0; k < n; ++k) {
          const bool ours =
              pass == 0 ? in_batch.contains(k) : tree.joined[k] && !in_batch.contains(k);
          if (!ours) continue;
          for (const ViaPort& port : islands[k].ports) {
            std::vector<std::uint32_t> cells;
            for (std::uint64_t l = 0; l < g.layers && l < 8; ++l)
              if (((options.via_layers >> l) & 1u) && l != port.stub.layer)
                cells.push_back(static_cast<std::uint32_t>(port.cell + l * plane));
            if (std::any_of(cells.begin(), cells.end(),
                            [&](std::uint32_t c) { return tree.map.contains(c); }))
              continue;
            if (std::any_of(keep.begin(), keep.end(),
                            [&](const Point& p) { return distance2(port.via.at, p) < via_space2; }))
              continue;
            float m = 0.0f;
            bool crowded = false;
            for (std::uint64_t l = 0; l < g.layers; ++l) {
              const RouteCell& rc = router.world.routes.at(port.cell + l * plane);
              if (!std::isnan(rc.cost)) m = std::max(m, rc.cost);
              if (rc.code < options.via_room && rc.net != low16(job.net) && rc.net != -1)
                crowded = true;
            }
            if (crowded && !router.shared) continue;
            const double dx =
                static_cast<double>(port.stub.b.x) - static_cast<double>(port.stub.a.x);
            const double dy =
                static_cast<double>(port.stub.b.y) - static_cast<double>(port.stub.a.y);
            const float length = static_cast<float>(std::sqrt(dx * dx + dy * dy));
            float cost = (length / static_cast<float>(g.pitch) + router.costs.via) * (1.0f + m);
            if (crowded) cost *= router.costs.overlap + 1.0f;
            noted.push_back(port.via.at);
            for (const std::uint32_t c : cells) {
              port_map[c] = {k, &port};
              if (pass == 0) {
                q.sources.push_back({c, cost});
              } else {
                tree.cells.push_back(c);
                q.target_costs.push_back({c, cost});
              }
            }
          }
        }
        keep.insert(keep.end(), noted.begin(), noted.end());
      }
    }

    bool any_batch = false;
    for (const std::uint32_t c : tree.cells)
      if (batch_cells.contains(c)) {
        any_batch = true;
        break;
      }
    if (any_batch) {
      for (const std::uint32_t c : tree.cells)
        if (!batch_cells.contains(c) || tree.route_cells.contains(c)) q.targets.push_back(c);
    } else {
      q.targets = tree.cells;
    }
    q.discs = discs;
    q.vias = tree.vias;
    q.anchor = anchor;
    q.marks = &marks;
    const auto found = route_connection(router, job, options, q);
    tree.cells.resize(tree_length);
    if (!found) {
      state.open.push_back(
          failed_connection(router, job, options, q, first_point(wi), found.error()));
      continue;
    }
    const std::uint32_t first = found->steps.front().cell, last = found->steps.back().cell;
    Attach attach = Attach::to_island(root);
    const auto far_port = port_map.find(last);
    if (const auto t = tree.map.find(last); t != tree.map.end())
      attach = t->second;
    else if (far_port != port_map.end())
      attach = Attach::to_island(far_port->second.island);
    std::uint64_t start = win;
    const auto near_port = port_map.find(first);
    const bool on_batch_port =
        near_port != port_map.end() && in_batch.contains(near_port->second.island);
    if (on_batch_port)
      start = near_port->second.island;
    else if (const auto b = batch_cells.find(first); b != batch_cells.end())
      start = b->second;
    const std::uint32_t id = state.next_id++;
    Route r = route_from_path(g, job, id, start, attach, found->steps);
    if (on_batch_port) {
      r.wires.insert(r.wires.begin(), near_port->second.port->stub);
      r.vias.insert(r.vias.begin(), near_port->second.port->via);
    }
    if (far_port != port_map.end() && !in_batch.contains(far_port->second.island)) {
      r.wires.push_back(far_port->second.port->stub);
      r.vias.push_back(far_port->second.port->via);
    }
    add_route_to_tree(g, r, tree, marks);
    for (const Route* br : batch_routes) add_route_to_tree(g, *br, tree, marks);
    for (const std::uint64_t k : batch) add_island_to_tree(islands, g, k, tree, marks);
    added.push_back(id);
    state.routes.push_back(std::move(r));
  }
}

}  // namespace

std::vector<std::uint32_t> negotiate_routes(Router& router, std::size_t job) {
  NetState& state = router.states.at(job);
  state.open.clear();
  if (router.jobs[job].pour) return pour_way(router, job);
  if (router.islands[job].size() >= 2) return tree_way(router, job);
  return {};
}

void add_route(Router& router, std::size_t job) {
  std::vector<std::uint32_t> ids;
  {
    Timed t{router.grow_time};
    ids = negotiate_routes(router, job);
  }
  for (const std::uint32_t id : ids) {
    const auto& routes = router.states[job].routes;
    const auto it =
        std::find_if(routes.begin(), routes.end(), [&](const Route& r) { return r.id == id; });
    if (it == routes.end()) internal_fault("a route just added");
    const Route copy = *it;
    insert_route(router, job, copy);
  }
}

void enter_route(Router& router, std::size_t job, Route route) {
  insert_route(router, job, route);
  router.states.at(job).routes.push_back(std::move(route));
}

void first_pass(Router& router, const RouterProgress& progress) {
  std::vector<std::size_t> list;
  for (std::size_t j = 0; j < router.jobs.size(); ++j)
    if (router.left_out[j] == 0) list.push_back(j);
  router.shared = true;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (router.time_up()) return;
    add_route(router, list[k]);
    if (progress) progress(0, k + 1, list.size());
  }
}

// ---- copper in and out ----

void insert_route(Router& router, std::size_t job, const Route& route) {
  Timed t{router.insert_time};
  const std::uint64_t net = router.jobs.at(job).net;
  for (const LayerStroke& s : route_strokes(route, router.world.grid.layers))
    router.world.add_route_wire(s.layer, s.stroke, static_cast<std::size_t>(net));
}

void rip_routes(Router& router, std::size_t job, std::span<const std::uint32_t> ids, bool forest) {
  Timed t{router.rip_time};
  NetState& state = router.states.at(job);
  std::set<std::uint32_t> ripped(ids.begin(), ids.end());
  if (!forest) {
    for (;;) {
      std::set<std::uint64_t> islands;
      for (const Route& r : state.routes)
        if (ripped.contains(r.id)) islands.insert(r.island);
      std::vector<std::uint32_t> more;
      for (const Route& r : state.routes) {
        if (ripped.contains(r.id)) continue;
        const bool hangs =
            (r.attach.kind == Attach::Kind::Route && ripped.contains(r.attach.route)) ||
            (r.attach.kind == Attach::Kind::Island && islands.contains(r.attach.island));
        if (hangs) more.push_back(r.id);
      }
      if (more.empty()) break;
      ripped.insert(more.begin(), more.end());
    }
  }
  std::vector<Route> removed, stay;
  for (Route& r : state.routes) (ripped.contains(r.id) ? removed : stay).push_back(std::move(r));
  state.routes = std::move(stay);
  const std::uint64_t layers = router.world.grid.layers;
  std::vector<LayerStroke> shapes;
  for (const Route& r : removed) {
    auto s = route_strokes(r, layers);
    shapes.insert(shapes.end(), s.begin(), s.end());
  }
  if (shapes.empty()) return;
  struct Listed {
    NeighbourWire wire;
    Rect reach;
  };
  std::vector<Listed> listed;
  const World& w = router.world;
  for (std::size_t m = 0; m < router.jobs.size(); ++m) {
    const std::uint64_t net = router.jobs[m].net;
    const Coord extra = net < w.extra_clearance.size() ? w.extra_clearance[net] : 0;
    for (const Route& r : router.states[m].routes)
      for (const LayerStroke& s : route_strokes(r, layers))
        listed.push_back({{s.stroke, s.layer, static_cast<std::size_t>(net)},
                          s.stroke.bounds().inflate(w.reach + extra + 100)});
  }
  const WireCollector collect = [&listed](const Rect& box) {
    std::vector<NeighbourWire> out;
    for (const Listed& l : listed)
      if (kv_geom::boxes_meet(l.reach, box)) out.push_back(l.wire);
    return out;
  };
  router.world.remove_route_wires(shapes, static_cast<std::size_t>(router.jobs[job].net), collect);
}

void rip_routes(Router& router, std::size_t job, std::span<const std::uint32_t> ids) {
  rip_routes(router, job, ids, route_tuning().forest);
}

// ---- clashes ----

Coord barrier_distance(std::span<const IsolationBlock> blocks, std::uint64_t u, std::uint64_t v) {
  Coord best = 0;
  for (const IsolationBlock& b : blocks) {
    if (u >= b.sides.size() || v >= b.sides.size()) continue;
    const std::uint8_t a = b.sides[u], c = b.sides[v];
    if ((a == 1 && c == 2) || (a == 2 && c == 1)) best = std::max(best, b.distance);
  }
  return best;
}

std::vector<ConflictSide> route_conflicts(Router& router, std::size_t job) {
  Timed t{router.conflict_time};
  const std::uint64_t layers = router.world.grid.layers;
  const NetJob& own = router.jobs.at(job);
  struct Shape {
    LayerStroke s;
    std::uint32_t id;
  };
  std::vector<Shape> shapes;
  for (const Route& r : router.states[job].routes)
    for (const LayerStroke& s : route_strokes(r, layers)) shapes.push_back({s, r.id});
  if (shapes.empty()) return {};
  std::vector<std::pair<Rect, std::size_t>> entries;
  entries.reserve(shapes.size());
  for (std::size_t i = 0; i < shapes.size(); ++i)
    entries.push_back({shapes[i].s.stroke.bounds(), i});
  const kv_board::CopperTree index(std::move(entries));
  std::set<ConflictSide> found;
  for (std::size_t m = 0; m < router.jobs.size(); ++m) {
    const NetJob& other = router.jobs[m];
    if (other.net == own.net) continue;
    Coord c = std::max({own.clearance, other.clearance,
                        barrier_distance(router.world.blocks, own.net, other.net)});
    if (c < 1) c = 0;
    for (const Route& r : router.states[m].routes)
      for (const LayerStroke& s : route_strokes(r, layers)) {
        const Rect box = s.stroke.bounds();
        for (const std::size_t i : index.query(box.inflate(c))) {
          const Shape& mine = shapes[i];
          if (mine.s.layer != s.layer) continue;
          if (!kv_geom::boxes_within(mine.s.stroke.bounds(), box, c)) continue;
          const ConflictSide key{mine.id, m, r.id};
          if (found.contains(key)) continue;
          if (Stroke::gap_cmp(mine.s.stroke, s.stroke, c) == std::strong_ordering::less)
            found.insert(key);
        }
      }
  }
  return {found.begin(), found.end()};
}

std::vector<ConflictSite> find_conflicts(Router& router) {
  Timed t{router.conflict_time};
  const std::uint64_t layers = router.world.grid.layers;
  struct Shape {
    std::uint64_t job = 0;
    std::uint32_t id = 0;
    Stroke stroke;
  };
  std::vector<std::vector<Shape>> per_layer(layers);
  for (std::size_t j = 0; j < router.jobs.size(); ++j)
    for (const Route& r : router.states[j].routes) {
      for (const Wire& w : r.wires) {
        if (w.layer >= layers) internal_fault("a wire on a layer the grid does not have");
        Shape& shape = per_layer[w.layer].emplace_back();
        shape.job = j;
        shape.id = r.id;
        if (w.a == w.b)
          shape.stroke = Stroke::dot(w.a, w.width);
        else
          shape.stroke = Stroke::segment(w.a, w.b, w.width);
      }
      for (const RouteVia& v : r.vias)
        for (std::uint64_t l = 0; l < layers; ++l)
          per_layer[l].push_back(Shape{j, r.id, Stroke::dot(v.at, v.diameter)});
    }
  Coord m = 0;
  for (const NetJob& job : router.jobs) m = std::max(m, job.clearance);
  for (const IsolationBlock& b : router.world.blocks) m = std::max(m, b.distance);
  if (m < 1) m = 0;

  struct Key {
    std::uint64_t a, b;
    std::uint32_t ra, rb;
    std::int64_t x, y;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = 1469598103934665603ull;
      for (const std::uint64_t v :
           {k.a, k.b, std::uint64_t{k.ra}, std::uint64_t{k.rb}, static_cast<std::uint64_t>(k.x),
            static_cast<std::uint64_t>(k.y)})
        h = (h ^ v) * 1099511628211ull;
      return h;
    }
  };
  std::unordered_set<Key, KeyHash> seen;
  std::vector<ConflictSite> out;
  for (const auto& list : per_layer) {
    std::vector<std::pair<Rect, std::size_t>> entries;
    entries.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) entries.push_back({list[i].stroke.bounds(), i});
    const kv_board::CopperTree index(std::move(entries));
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Rect bi = list[i].stroke.bounds();
      auto hits = index.query(bi.inflate(m));
      std::sort(hits.begin(), hits.end());
      for (const std::size_t k : hits) {
        if (k <= i) continue;
        const Shape &si = list[i], &sk = list[k];
        if (!kv_geom::boxes_within(bi, sk.stroke.bounds(), m)) continue;
        if (si.job == sk.job) continue;
        const std::uint64_t ni = router.jobs[si.job].net, nk = router.jobs[sk.job].net;
        if (ni == nk) continue;
        const Coord c = std::max({router.jobs[si.job].clearance, router.jobs[sk.job].clearance,
                                  barrier_distance(router.world.blocks, ni, nk)});
        if (Stroke::gap_cmp(si.stroke, sk.stroke, c) != std::strong_ordering::less) continue;
        const bool lower = si.job < sk.job;
        ConflictSite site;
        site.job_a = lower ? si.job : sk.job;
        site.job_b = lower ? sk.job : si.job;
        site.route_a = lower ? si.id : sk.id;
        site.route_b = lower ? sk.id : si.id;
        site.at = kv_board::stroke_contact_point(si.stroke, sk.stroke);
        const Key key{site.job_a,   site.job_b,          site.route_a,
                      site.route_b, site.at.x / 200'000, site.at.y / 200'000};
        if (!seen.insert(key).second) continue;
        out.push_back(site);
      }
    }
  }
  for (std::size_t j = 0; j < router.jobs.size(); ++j) {
    std::vector<std::pair<std::uint32_t, Point>> vias;
    for (const Route& r : router.states[j].routes)
      for (const RouteVia& v : r.vias) vias.push_back({r.id, v.at});
    const U128 limit = square(router.world.rules.via_to_via + router.jobs[j].via_drill);
    for (std::size_t p = 0; p < vias.size(); ++p)
      for (std::size_t q = p + 1; q < vias.size(); ++q)
        if (distance2(vias[p].second, vias[q].second) < limit)
          out.push_back({j, j, vias[p].second, vias[p].first, vias[q].first});
  }
  return out;
}

std::set<std::uint64_t> rip_conflicts(Router& router, std::span<const Clash> clashes) {
  std::map<std::uint64_t, std::vector<std::uint32_t>> listed;
  for (const Clash& c : clashes) {
    const std::uint64_t a = c.first, b = c.second;
    if (a >= router.jobs.size() || b >= router.jobs.size())
      internal_fault("a clash names a job the router does not have");
    if (a == b) {
      listed[a].push_back(std::max(c.first_route, c.second_route));
      continue;
    }
    std::uint64_t loser = std::max(a, b);
    const std::uint64_t winner = std::min(a, b);
    if (router.left_out[loser] != 0 && router.left_out[winner] == 0) loser = winner;
    if (router.left_out[loser] != 0) continue;
    listed[loser].push_back(loser == a ? c.first_route : c.second_route);
  }
  std::set<std::uint64_t> out;
  for (const auto& [job, ids] : listed) {
    rip_routes(router, job, ids);
    out.insert(job);
  }
  return out;
}

// ---- the hard pass ----

std::set<std::uint64_t> reroute_set(std::span<const Clash> clashes,
                                    std::span<const std::uint8_t> left_out) {
  std::set<std::uint64_t> out;
  for (const Clash& c : clashes)
    for (const std::uint64_t j : {c.first, c.second}) {
      assert(j < left_out.size() && "a clash names jobs of this router");
      if (left_out[j] == 0) out.insert(j);
    }
  return out;
}

std::vector<std::pair<std::uint64_t, NetState>> snapshot_states(
    const Router& router, const std::set<std::uint64_t>& jobs) {
  std::vector<std::pair<std::uint64_t, NetState>> out;
  for (const std::uint64_t j : jobs) out.emplace_back(j, router.states.at(j));
  return out;
}

std::vector<Clash> clashes_of(std::span<const ConflictSite> sites) {
  std::vector<Clash> out;
  out.reserve(sites.size());
  for (const ConflictSite& s : sites) out.push_back({s.job_a, s.job_b, s.route_a, s.route_b});
  return out;
}

std::vector<std::array<std::vector<std::uint16_t>, 2>> copy_count_planes(
    std::span<const IsolationBlock> blocks) {
  std::vector<std::array<std::vector<std::uint16_t>, 2>> out;
  out.reserve(blocks.size());
  for (const IsolationBlock& b : blocks) out.push_back(b.count_planes);
  return out;
}

std::uint64_t site_loser(const Router& router, const ConflictSite& site) {
  const std::uint64_t lo = site.job_a, hi = site.job_b;
  return router.left_out.at(hi) != 0 && router.left_out.at(lo) == 0 ? lo : hi;
}

float overlap_factor(float price, double elapsed, std::uint64_t round, double remaining) {
  if (elapsed <= 0.0) return 1.5f;
  const double pace = elapsed / static_cast<double>(round - 1);
  const double g = std::max(remaining, 0.0) / pace;
  const double u = std::max(g, 1.0);
  const double f = std::pow(std::max(40.0 / static_cast<double>(price), 1.0), 1.0 / u);
  return static_cast<float>(std::max(1.5, f));
}

namespace {

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::string fixed(double v, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
  return buffer;
}

Coord node_coordinate(Coord origin, Coord pitch, std::uint64_t k) {
  const I128 v = static_cast<I128>(origin) + static_cast<I128>(pitch) * static_cast<I128>(k);
  if (v > std::numeric_limits<Coord>::max()) return std::numeric_limits<Coord>::max();
  if (v < std::numeric_limits<Coord>::min()) return std::numeric_limits<Coord>::min();
  return static_cast<Coord>(v);
}

// History around each site: every cell of the site's two routes within 0.5 mm of it.
void add_site_history(Router& r, const std::vector<ConflictSite>& sites) {
  const Grid& g = r.world.grid;
  const std::uint64_t plane = g.plane_size();
  for (const ConflictSite& s : sites)
    for (const auto& [job, id] : {std::pair{s.job_a, s.route_a}, std::pair{s.job_b, s.route_b}})
      for (const Route& route : r.states.at(job).routes) {
        if (route.id != id) continue;
        for (const std::uint32_t c : route.cells) {
          const std::uint64_t in = c % plane;
          const Point p{node_coordinate(g.origin_x, g.pitch, in % g.columns),
                        node_coordinate(g.origin_y, g.pitch, in / g.columns)};
          if (distance2(p, s.at) <= U128{250'000'000'000ull}) r.world.routes.at(c).cost += 0.6f;
        }
      }
}

OpenConnection block_of(const Router& r, const ConflictSite& site, std::uint64_t loser) {
  const std::uint64_t other = loser == site.job_a ? site.job_b : site.job_a;
  OpenConnection block;
  block.point = site.at;
  block.blockers = {r.jobs.at(other).net};
  return block;
}

std::vector<std::uint32_t> ids_of(const NetState& state) {
  std::vector<std::uint32_t> ids;
  for (const Route& route : state.routes) ids.push_back(route.id);
  return ids;
}

// Puts a job back as the copy holds it: its copper now out, the copy's copper in.
void put_back(Router& r, std::uint64_t job, NetState copy) {
  const auto ids = ids_of(r.states[job]);
  rip_routes(r, job, ids, true);
  for (const Route& route : copy.routes) insert_route(r, job, route);
  r.states[job] = std::move(copy);
}

void debug_line(const std::string& line) {
  if (route_debug()) std::cerr << line << '\n';
}

}  // namespace

void route_hard_pass(Router& r, Clock::time_point rounds_deadline,
                     Clock::time_point settle_deadline, const RouterProgress& progress) {
  r.shared = true;
  r.phase_deadline = std::min(r.deadline, rounds_deadline);
  const float p0 = r.costs.overlap;
  const auto t0 = r.clock();
  std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t stall = 0;
  for (std::uint64_t round = 1; round <= 60; ++round) {
    if (r.time_up()) break;
    const auto sites = find_conflicts(r);
    if (route_debug()) {
      std::set<std::uint64_t> named;
      for (const ConflictSite& s : sites) named.insert({s.job_a, s.job_b});
      debug_line("  round " + std::to_string(round) + ": " + std::to_string(sites.size()) +
                 " conflicts, " + std::to_string(named.size()) + " nets, present " +
                 fixed(r.costs.overlap, 1) + "; " + fixed(seconds_between(t0, r.clock()), 2) +
                 " s, " + std::to_string(r.scratch.searches) + " searches");
    }
    if (sites.empty()) break;
    if (sites.size() < best) {
      best = sites.size();
      stall = 0;
    } else if (++stall > 9) {
      break;
    }
    r.rounds += 1;
    add_site_history(r, sites);
    if (round == 1) {
      r.costs.overlap = p0 * 1.5f;
    } else {
      const auto now = r.clock();
      r.costs.overlap *= overlap_factor(r.costs.overlap, seconds_between(t0, now), round,
                                        seconds_between(now, r.phase_deadline));
    }
    const auto clashes = clashes_of(sites);
    const auto jobs = reroute_set(clashes, r.left_out);
    std::uint64_t ripped = 0, hit = 0, k = 0;
    for (const std::uint64_t j : jobs) {
      ++k;
      if (r.time_up()) break;
      std::set<std::uint32_t> own;
      for (const ConflictSide& c : route_conflicts(r, j)) own.insert(c.own);
      if (own.empty()) continue;
      const std::size_t before = r.states[j].routes.size();
      const std::vector<std::uint32_t> ids(own.begin(), own.end());
      rip_routes(r, j, ids);
      ripped += before - r.states[j].routes.size();
      hit += ids.size();
      add_route(r, j);
      if (progress) progress(r.rounds, k, jobs.size());
    }
    debug_line("    ripped " + std::to_string(ripped) + " routes for " + std::to_string(hit) +
               " in conflict");
  }
  r.costs.overlap = p0;

  auto sites = find_conflicts(r);
  if (route_debug()) {
    std::map<std::pair<std::string, std::string>, std::uint64_t> left;
    for (const ConflictSite& s : sites) left[{r.jobs[s.job_a].name, r.jobs[s.job_b].name}] += 1;
    for (const auto& [names, count] : left)
      debug_line("    left: " + names.first + " x " + names.second + ": " + std::to_string(count));
  }
  const auto settled = rip_conflicts(r, clashes_of(sites));
  r.shared = false;
  r.phase_deadline = std::min(r.deadline, settle_deadline);
  const auto t1 = r.clock();
  const std::uint64_t searches = r.scratch.searches, failed = r.scratch.failed_searches,
                      expanded = r.scratch.total_expansions;
  std::uint64_t rerouted = 0, k = 0;
  for (const std::uint64_t j : settled) {
    ++k;
    if (!r.time_up()) {
      add_route(r, j);
      rerouted += 1;
      if (progress) progress(std::max<std::uint64_t>(r.rounds, 1), k, settled.size());
      continue;
    }
    for (const ConflictSite& s : sites)
      if (site_loser(r, s) == j) {
        r.states[j].open.push_back(block_of(r, s, j));
        break;
      }
  }
  debug_line("    hard pass: " + std::to_string(rerouted) + " of " +
             std::to_string(settled.size()) + " jobs rerouted in " +
             fixed(seconds_between(t1, r.clock()), 2) + " s, " + std::to_string(open_total(r)) +
             " left; " + std::to_string(r.scratch.searches - searches) + " searches (" +
             std::to_string(r.scratch.failed_searches - failed) + " missed), " +
             std::to_string(r.scratch.total_expansions - expanded) + " expanded");

  // Blocked jobs go through other nets' copper once more; the nets they then cross are
  // routed again around them, and the whole change stays only when everyone comes out
  // clean.
  std::vector<std::uint64_t> blocked;
  for (std::uint64_t j = 0; j < r.jobs.size(); ++j)
    if (r.left_out[j] == 0 && !r.states[j].open.empty()) blocked.push_back(j);
  for (const std::uint64_t j : blocked) {
    if (r.time_up()) break;
    NetState own_copy = r.states[j];
    r.shared = true;
    rip_routes(r, j, ids_of(r.states[j]));
    add_route(r, j);
    r.shared = false;
    std::map<std::uint64_t, std::set<std::uint32_t>> crossed;
    for (const ConflictSide& c : route_conflicts(r, j)) crossed[c.other_job].insert(c.other);
    const bool clean = r.states[j].open.empty();
    if (clean && crossed.empty()) continue;
    const bool any_locked = std::any_of(crossed.begin(), crossed.end(),
                                        [&](const auto& e) { return r.left_out[e.first] != 0; });
    std::vector<std::pair<std::uint64_t, NetState>> copies;
    bool keep = false;
    if (clean && !any_locked) {
      for (const auto& [h, ids] : crossed) copies.emplace_back(h, r.states[h]);
      for (const auto& [h, ids] : crossed) {
        const std::vector<std::uint32_t> list(ids.begin(), ids.end());
        rip_routes(r, h, list);
      }
      keep = true;
      for (const auto& [h, ids] : crossed) {
        if (r.time_up()) {
          keep = false;
          break;
        }
        add_route(r, h);
        if (!r.states[h].open.empty()) {
          keep = false;
          break;
        }
      }
      if (keep && !route_conflicts(r, j).empty()) keep = false;
    }
    if (keep) continue;
    for (auto& [h, copy] : copies) put_back(r, h, std::move(copy));
    put_back(r, j, std::move(own_copy));
  }

  sites = find_conflicts(r);
  for (const ConflictSite& s : sites) {
    const std::uint64_t loser = site_loser(r, s);
    r.states[loser].open.push_back(block_of(r, s, loser));
  }
  rip_conflicts(r, clashes_of(sites));
  r.phase_deadline = r.deadline;
}

}  // namespace kv_route
