#include "kv-route/repair.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>

namespace kv_route {

using Clock = std::chrono::steady_clock;

std::optional<RepairCandidate> next_repair_candidate(const Router& router,
                                                     const std::set<RepairKey>& tried) {
  for (std::size_t i = 0; i < router.jobs.size(); ++i) {
    if (router.left_out[i] || open_joins(router, i) == 0) continue;
    std::vector<RepairCandidate> candidates;
    const NetState& st = router.states[i];
    for (const OpenConnection& o : st.open) {
      candidates.push_back({o.located, o.at, i, o.point, o.blockers});
    }
    if (st.open.empty()) {
      const auto labels = island_groups(router, i);
      std::optional<std::uint64_t> root_label;
      if (st.root && *st.root < labels.size()) root_label = labels[*st.root];
      const auto& islands = router.islands[i];
      for (std::size_t k = 0; k < islands.size(); ++k) {
        if (islands[k].points.empty()) continue;
        if (root_label && k < labels.size() && labels[k] == *root_label) continue;
        candidates.push_back({false, {}, i, islands[k].points.front(), {}});
        break;
      }
    }
    for (auto& c : candidates) {
      if (!tried.contains({c.job, c.point.x, c.point.y})) return c;
    }
  }
  return std::nullopt;
}

Rect repair_window(Point point, std::optional<Point> at, bool has_blockers) {
  constexpr Coord REACH = 6'000'000;
  Rect box{point.x, point.y, point.x, point.y};
  if (at) {
    const Point c{std::clamp(at->x, kv_geom::sat_sub(point.x, REACH), kv_geom::sat_add(point.x, REACH)),
                  std::clamp(at->y, kv_geom::sat_sub(point.y, REACH), kv_geom::sat_add(point.y, REACH))};
    box = Rect::union_(box, Rect{c.x, c.y, c.x, c.y});
  }
  return box.inflate(has_blockers ? 1'500'000 : 2'000'000);
}

std::vector<std::uint64_t> repair_order(const Router& router, std::vector<std::uint64_t> jobs) {
  const auto key = [&](std::uint64_t j) {
    const Rect& b = router.jobs[j].bbox;
    return (b.max_x + b.max_y) - (b.min_x + b.min_y);
  };
  std::ranges::sort(jobs, [&](std::uint64_t a, std::uint64_t b) {
    const Coord ka = key(a), kb = key(b);
    return ka != kb ? ka < kb : a < b;
  });
  return jobs;
}

namespace {

std::vector<std::uint32_t> ids_of(const NetState& s) {
  std::vector<std::uint32_t> ids;
  for (const Route& r : s.routes) ids.push_back(r.id);
  return ids;
}

// Half of what is left until the deadline, in whole seconds and nanoseconds halved apart.
std::chrono::nanoseconds half_left(Clock::time_point deadline, Clock::time_point now) {
  if (deadline <= now) return std::chrono::nanoseconds(0);
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
  const std::int64_t secs = left.count() / 1'000'000'000, nanos = left.count() % 1'000'000'000;
  std::int64_t half_nanos = nanos / 2 + (secs % 2 ? 500'000'000 : 0);
  return std::chrono::seconds(secs / 2) + std::chrono::nanoseconds(half_nanos);
}

}  // namespace

bool repair_routes(Router& router, std::size_t job, const Rect& window, Clock::time_point deadline,
                   bool shared) {
  const std::uint64_t before = open_total(router);
  const std::vector<NetState> saved = router.states;
  std::map<std::uint64_t, std::vector<std::uint32_t>> ripped;
  const std::uint64_t layers = router.world.grid.layers;
  for (std::size_t j = 0; j < router.jobs.size(); ++j) {
    if (j == job || router.left_out[j]) continue;
    for (const Route& r : router.states[j].routes) {
      const auto strokes = route_strokes(r, layers);
      if (std::ranges::any_of(strokes, [&](const LayerStroke& s) {
            return kv_geom::boxes_meet(s.stroke.bounds(), window);
          })) {
        ripped[j].push_back(r.id);
      }
    }
  }
  if (ripped.empty()) return false;
  std::vector<std::uint64_t> jobs;
  for (auto& [j, ids] : ripped) {
    rip_routes(router, j, ids);
    jobs.push_back(j);
  }
  jobs = repair_order(router, std::move(jobs));
  router.shared = shared;
  router.phase_deadline = deadline;
  add_route(router, job);
  for (std::uint64_t j : jobs) {
    if (!shared && router.clock() >= deadline) break;
    add_route(router, j);
  }
  if (shared) {
    const Clock::time_point base = router.clock();
    const auto half = half_left(deadline, router.clock());
    route_hard_pass(router, base + half, deadline, nullptr);
  }
  router.shared = false;
  const bool clashes = !find_conflicts(router).empty();
  const std::uint64_t after = open_total(router);
  if (!clashes && after < before) return true;
  for (std::size_t j = 0; j < saved.size() && j < router.states.size(); ++j) {
    const auto now_ids = ids_of(router.states[j]);
    if (now_ids != ids_of(saved[j])) {
      rip_routes(router, j, now_ids);
      for (const Route& r : saved[j].routes) insert_route(router, j, r);
    }
    router.states[j] = saved[j];
  }
  return false;
}

bool repair_pass(Router& router, Clock::time_point deadline, std::chrono::nanoseconds attempt,
                 const RouterProgress& progress) {
  std::set<RepairKey> tried;
  std::uint64_t count = 0;
  bool cut = false;
  // One attempt until `until`, noting whether it ran to halfway there.
  const auto attempt_at = [&](std::size_t job, const Rect& window, bool shared) {
    const Clock::time_point start = router.clock();
    const Clock::time_point until = std::min(start + attempt, deadline);
    const bool kept = repair_routes(router, job, window, until, shared);
    if (router.clock() - start >= (until - start) / 2) cut = true;
    return kept;
  };
  for (;;) {
    const auto now = router.clock();
    if (now >= deadline || now >= router.deadline ||
        (router.cancel && router.cancel->load(std::memory_order_relaxed))) {
      cut = true;
      break;
    }
    const auto candidate = next_repair_candidate(router, tried);
    if (!candidate) break;
    tried.insert({candidate->job, candidate->point.x, candidate->point.y});
    const std::uint64_t before = open_total(router);
    const std::optional<Point> at =
        candidate->located ? std::optional<Point>(candidate->at) : std::nullopt;
    const Rect window = repair_window(candidate->point, at, !candidate->blockers.empty());
    bool kept = attempt_at(candidate->job, window, false);
    if (!kept) kept = attempt_at(candidate->job, window, true);
    if (std::getenv("KV_ROUTE_DEBUG") != nullptr) {
      std::cerr << ("  repair " + router.jobs[candidate->job].name + ": " + std::to_string(before) +
                    " \u2192 " + std::to_string(open_total(router)) + " left" +
                    (kept ? "" : " (undone)") + "\n");
    }
    ++count;
    if (progress) progress(router.rounds, count, count);
  }
  router.phase_deadline = router.deadline;
  return cut;
}

}  // namespace kv_route
