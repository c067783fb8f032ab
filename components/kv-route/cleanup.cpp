#include "kv-route/cleanup.hpp"

#include <algorithm>
#include <cmath>

namespace kv_route {

bool detour_order(const DetourCandidate& a, const DetourCandidate& b) {
  const auto c = std::strong_order(b.excess, a.excess);
  if (c != 0) return c < 0;
  if (a.job != b.job) return a.job < b.job;
  return a.route < b.route;
}

namespace {

double job_cost(const Router& r, std::uint64_t job) {
  double sum = 0;
  for (const Route& route : r.states[job].routes) sum += route_cost(route, r.jobs[job].width);
  return sum;
}

}  // namespace

std::vector<DetourCandidate> detour_candidates(const Router& r) {
  std::vector<DetourCandidate> out;
  for (std::uint64_t j = 0; j < r.jobs.size(); ++j) {
    if (r.left_out[j] != 0) continue;
    for (const Route& route : r.states[j].routes) {
      const double c = route_cost(route, r.jobs[j].width);
      double excess = c;
      if (!route.wires.empty()) {
        const Point a = route.wires.front().a, b = route.wires.back().b;
        const double dx = std::abs(static_cast<double>(a.x) - static_cast<double>(b.x));
        const double dy = std::abs(static_cast<double>(a.y) - static_cast<double>(b.y));
        const double run =
            std::max(dx, dy) - std::min(dx, dy) + std::min(dx, dy) * 1.4142135623730951;
        excess = c - run / 1'000'000.0;
      }
      if (excess > 0.15) out.push_back({excess, j, route.id});
    }
  }
  std::sort(out.begin(), out.end(), detour_order);
  return out;
}

std::uint64_t tidy_routes(Router& r, std::chrono::steady_clock::time_point deadline) {
  const Grid& g = r.world.grid;
  const SearchCosts saved = r.costs;
  r.costs = SearchCosts::make(g.layers, g.pitch);
  std::vector<float> history;
  history.reserve(r.world.routes.size());
  for (RouteCell& c : r.world.routes) {
    history.push_back(c.cost);
    c.cost = 0.0f;
  }
  r.shared = false;
  r.phase_deadline = std::min(r.deadline, deadline);

  std::uint64_t replaced = 0;
  for (const DetourCandidate& c : detour_candidates(r)) {
    if (r.time_up()) break;
    const std::uint64_t j = c.job;
    const auto& routes = r.states[j].routes;
    if (std::none_of(routes.begin(), routes.end(),
                     [&](const Route& route) { return route.id == c.route; }))
      continue;
    const double old = -0.05 + job_cost(r, j);
    const std::uint64_t m0 = open_joins(r, j);
    NetState copy = r.states[j];
    rip_routes(r, j, std::vector<std::uint32_t>{c.route});
    add_route(r, j);
    if (open_joins(r, j) <= m0 && job_cost(r, j) < old && route_conflicts(r, j).empty()) {
      replaced += 1;
      continue;
    }
    std::vector<std::uint32_t> now;
    for (const Route& route : r.states[j].routes) now.push_back(route.id);
    rip_routes(r, j, now, true);
    for (const Route& route : copy.routes) insert_route(r, j, route);
    r.states[j] = std::move(copy);
  }

  for (std::size_t i = 0; i < history.size(); ++i) r.world.routes[i].cost = history[i];
  r.costs = saved;
  r.phase_deadline = r.deadline;
  return replaced;
}

}  // namespace kv_route
