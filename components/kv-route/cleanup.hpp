// Tidying of detoured routes: routes whose price is well above the straight run between
// their ends are routed again with the default prices and no history, largest excess
// first; a new route stays only when its job gets cheaper by more than 0.05, opens no
// more links and crosses nobody, otherwise the job is put back exactly as it was.
//
//   std::uint64_t replaced = tidy_routes(router, deadline);
#pragma once

#include <chrono>
#include <cstdint>

#include "kv-route/negotiate.hpp"

namespace kv_route {

struct DetourCandidate {
  double excess = 0;  // millimetres above the octile run between the route's ends
  std::uint64_t job = 0;
  std::uint32_t route = 0;
  bool operator==(const DetourCandidate&) const = default;
};

// Largest excess first, then the lower job, then the lower route id.
bool detour_order(const DetourCandidate& a, const DetourCandidate& b);

// The candidates of the jobs not left out (excess strictly above 0.15), in detour order.
std::vector<DetourCandidate> detour_candidates(const Router& router);

// Returns the number of routes replaced. The router's prices and history costs are as
// before on return; the phase deadline is the router's deadline again.
std::uint64_t tidy_routes(Router& router, std::chrono::steady_clock::time_point deadline);

}  // namespace kv_route
