// The grid search on small worlds and requests the input writes: every cell's codes,
// nets, spokes, lanes, axes, routed copper and history, the via marks and lanes, one
// isolation block, and the request's starts, goals, goal costs, direction masks, neck
// disks, keep-outs, window, budgets, flags, prices (some negative) and an extra cost that
// may be negative. Never a crash; a found path runs from a start to a goal through
// neighbouring cells inside the window, vias only at a start or on an even column, at a
// finite cost not below 0; the statistics add up; the route made from it agrees with its
// cells; at every heuristic weight the path never turns by 135° or more and never has
// two vias in a row (an expanded cell is never reopened, so no cell's trace-back can be
// rewritten after its neighbours were reached from it).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "kv-route/router.hpp"
#include "kv-route/search.hpp"

namespace {

using namespace kv_route;

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  std::uint16_t next16() { return static_cast<std::uint16_t>(next() | (next() << 8)); }
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  const std::uint64_t cols = 1 + in.next() % 12, rows = 1 + in.next() % 12,
                      layers = 1 + in.next() % 4;
  const Coord pitch = 50'000 + 25'000 * (in.next() % 4);
  World w;
  w.grid = {-static_cast<Coord>(in.next()) * 1000,
            static_cast<Coord>(in.next()) * 1000,
            pitch,
            cols,
            rows,
            layers};
  const std::uint64_t cells = w.grid.cell_count(), plane = w.grid.plane_size();
  auto net_of = [](std::uint8_t b) { return static_cast<std::int16_t>(b % 5 - 1); };
  auto& world_cells = w.cells.edit();
  world_cells.resize(cells);
  w.routes.resize(cells);
  for (std::uint64_t i = 0; i < cells; ++i) {
    const std::uint8_t kind = in.next();
    WorldCell& c = world_cells[i];
    c.code = kind & 1 ? static_cast<std::uint16_t>(in.next() % 40) : NO_CODE;
    c.net = net_of(in.next());
    c.second_code = static_cast<std::uint16_t>(in.next() % 40);
    c.spoke = kind & 2 ? net_of(in.next()) : -1;
    c.lane = kind & 4 ? net_of(in.next()) : -1;
    c.escape_axis = static_cast<std::uint8_t>((kind >> 3) & 3);
    if (kind & 32) w.routes[i] = {static_cast<std::uint16_t>(in.next() % 40), net_of(in.next()), 0};
    if (kind & 64) w.routes[i].cost = static_cast<float>(in.next()) / 32.0f;
  }
  auto& via_marks = w.via_marks.edit();
  auto& lanes = w.lanes.edit();
  via_marks.resize(plane);
  lanes.resize(plane);
  for (std::uint64_t i = 0; i < plane; ++i) {
    via_marks[i] = in.next() % 3;
    lanes[i] = static_cast<std::int16_t>(in.next() % 6) - 2;
  }
  SearchRequest q;
  if (in.next() & 1) {
    IsolationBlock b;
    b.column = in.next() % cols;
    b.row = in.next() % rows;
    b.width = 1 + in.next() % (cols - b.column);
    b.height = 1 + in.next() % (rows - b.row);
    for (int s = 0; s < 2; ++s) {
      auto& distances = b.distance_planes[s].edit();
      distances.resize(b.width * b.height * layers);
      b.count_planes[s].resize(b.width * b.height * layers);
      for (auto& d : distances) d = static_cast<std::uint16_t>(in.next() % 50);
      for (auto& m : b.count_planes[s]) m = in.next() % 4 == 0;
    }
    w.blocks.push_back(b);
    q.barrier_checks.push_back(
        {0, static_cast<std::uint8_t>(in.next() & 1), static_cast<std::uint16_t>(in.next() % 50),
         static_cast<std::uint16_t>(in.next() % 50), static_cast<std::uint16_t>(in.next() % 50)});
  }

  RouteSwitches sw;
  SearchCosts costs = SearchCosts::make(layers, pitch, sw);
  const std::uint8_t price = in.next();
  if (price & 1) costs.turn_45 = -static_cast<float>(in.next()) / 16.0f;
  if (price & 2) costs.spoke = -static_cast<float>(in.next()) / 64.0f;
  if (price & 4) costs.heuristic_weight = static_cast<float>(in.next()) / 32.0f;
  if (price & 8) costs.overlap = static_cast<float>(in.next()) / 16.0f - 4.0f;
  if (price & 16) costs.via_spoke = static_cast<float>(in.next());
  q.costs = &costs;

  auto cell = [&] { return static_cast<std::uint32_t>(in.next16() % cells); };
  for (int i = 1 + in.next() % 3; i > 0; --i) q.starts.push_back({cell(), in.next() / 8.0f});
  for (int i = in.next() % 4; i > 0; --i) q.goals.push_back(cell());
  for (int i = in.next() % 3; i > 0; --i) q.goal_costs.push_back({cell(), in.next() / 8.0f});
  TrackMarks marks;
  for (int i = in.next() % 6; i > 0; --i) marks[cell()] |= in.next();
  q.direction_masks = &marks;
  auto coordinate = [&] { return static_cast<std::int64_t>(in.next16()) * 20 - 200'000; };
  for (int i = in.next() % 3; i > 0; --i)
    q.neck_disks.push_back(
        {coordinate(), coordinate(), static_cast<std::int64_t>(in.next()) * 2000});
  for (int i = in.next() % 3; i > 0; --i) q.via_keepouts.push_back({coordinate(), coordinate()});
  q.via_keepout_radius = static_cast<std::uint64_t>(in.next()) * 1000;
  q.target = {coordinate(), coordinate()};
  q.x_min = static_cast<std::uint32_t>(in.next() % cols);
  q.x_max = static_cast<std::uint32_t>(q.x_min + in.next() % (cols - q.x_min));
  q.y_min = static_cast<std::uint32_t>(in.next() % rows);
  q.y_max = static_cast<std::uint32_t>(q.y_min + in.next() % (rows - q.y_min));
  q.max_expansions = in.next() % 2 ? in.next() : 1'000'000;
  const std::uint8_t flags = in.next();
  q.net = net_of(in.next());
  q.alt_net = net_of(in.next());
  q.alt_allowed = flags & 1;
  q.vias_allowed = flags & 2;
  q.neck_anywhere = flags & 4;
  q.overlap_allowed = flags & 8;
  q.room.neck_allowed = flags & 16;
  q.room.track_room = {static_cast<std::uint16_t>(in.next() % 40),
                       static_cast<std::uint16_t>(in.next() % 40)};
  q.room.neck_room = {static_cast<std::uint16_t>(in.next() % 40),
                      static_cast<std::uint16_t>(in.next() % 40)};
  q.room.via_room = static_cast<std::uint16_t>(in.next() % 40);
  q.room.via_layers = in.next();
  if (flags & 32) {
    const float bonus = -static_cast<float>(in.next()) / 16.0f;
    q.extra_cost = [bonus](std::uint32_t c) { return c % 2 ? bonus : 0.25f; };
  }
  std::vector<std::uint8_t> pour;
  if (flags & 64) {
    pour.resize(cells);
    for (auto& p : pour) p = in.next() % 8 == 0;
    q.goal_flags = &pour;
  }
  const SearchSwitches switches{static_cast<std::uint64_t>(in.next() % 20), (flags & 128) == 0};

  SearchState state = SearchState::make(w);
  if (in.next() & 1) state.generation = 0xFFFF'FFFF;
  const auto result = grid_search(state, w, q, switches);
  check(state.searches == 1 && state.total_expansions == state.expansions);
  check(state.failed_searches == (result ? 0u : 1u));
  if (!result) return 0;
  const SearchPath& p = *result;
  check(!p.steps.empty());
  check(std::isfinite(p.cost) && p.cost >= 0.0f);
  const bool from_start = std::any_of(q.starts.begin(), q.starts.end(), [&](const auto& s) {
    return s.first == p.steps.front().cell;
  });
  check(from_start);
  const std::uint32_t last = p.steps.back().cell;
  const bool to_goal = std::find(q.goals.begin(), q.goals.end(), last) != q.goals.end() ||
                       (q.goal_flags && pour[last] != 0);
  check(to_goal);
  int last_dir = -1;
  bool last_via = false;
  for (std::size_t i = 0; i + 1 < p.steps.size(); ++i) {
    const std::uint32_t a = p.steps[i].cell, b = p.steps[i + 1].cell;
    const std::int64_t ax = a % plane % cols, ay = a % plane / cols;
    const std::int64_t bx = b % plane % cols, by = b % plane / cols;
    if (a / plane != b / plane) {
      check(a % plane == b % plane);
      check(!last_via);
      check((ax + ay) % 2 == 0 || std::any_of(q.starts.begin(), q.starts.end(),
                                              [&](const auto& s) { return s.first == a; }));
      check(q.vias_allowed && w.via_marks[a % plane] != 2);
      last_via = true;
      last_dir = -1;
      continue;
    }
    check(bx >= q.x_min && bx <= q.x_max && by >= q.y_min && by <= q.y_max);
    const std::int64_t dx = bx - ax, dy = by - ay;
    check(std::max(std::abs(dx), std::abs(dy)) == 1);
    static constexpr int DIRS[3][3] = {{5, 4, 3}, {6, -1, 2}, {7, 0, 1}};
    const int d = DIRS[dx + 1][dy + 1];
    if (last_dir >= 0) {
      const int s = ((last_dir - d) % 8 + 8) % 8;
      check(std::min(s, 8 - s) < 3);
    }
    last_dir = d;
    last_via = false;
  }
  NetJob job;
  job.width = 2;
  job.via_diameter = 600'000;
  const Route r = route_from_path(w.grid, job, 0, 0, {}, p.steps);
  check(r.cells.size() == p.steps.size());
  const auto covered = route_cells(w.grid, r.wires, r.vias);
  const std::set<std::uint32_t> set(covered.begin(), covered.end());
  if (p.steps.size() > 1)
    for (const auto& s : p.steps) check(set.contains(s.cell));
  TrackMarks after;
  for (const auto& wire : r.wires) mark_track_run(w.grid, wire, after);
  for (const auto& wire : r.wires) mark_track_segment(w.grid, wire, after, flags & 1);
  return 0;
}
