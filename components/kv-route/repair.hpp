// Repair of the connections an attempt left open: around each open connection the other
// nets' routes in a small window are ripped, the net routed again, then the ripped nets
// smallest box first; kept only when the open total fell and nothing clashes, otherwise
// every net is put back exactly.
//
//   repair_pass(router, deadline, std::chrono::milliseconds(400), progress);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "kv-route/negotiate.hpp"

namespace kv_route {

struct RepairCandidate {
  bool located = false;
  Point at;
  std::uint64_t job = 0;
  Point point;
  std::vector<std::uint64_t> blockers;
  bool operator==(const RepairCandidate&) const = default;
};
using RepairKey = std::tuple<std::uint64_t, Coord, Coord>;  // job, point x, point y

std::optional<RepairCandidate> next_repair_candidate(const Router& router,
                                                     const std::set<RepairKey>& tried);
// The point's box, joined with the location clamped to ±6 mm of it, grown 1.5 mm with
// blockers and 2 mm without.
Rect repair_window(Point point, std::optional<Point> at, bool has_blockers);
// Job indices sorted by their box's half perimeter, then index.
std::vector<std::uint64_t> repair_order(const Router& router, std::vector<std::uint64_t> jobs);
// One attempt; false when nothing was in the window or everything was put back.
bool repair_routes(Router& router, std::size_t job, const Rect& window,
                   std::chrono::steady_clock::time_point deadline, bool shared);
// Whether a deadline may have cut the pass short: the clock reached the pass's deadline
// (or the cancel flag was set), or an attempt ran to halfway to its own deadline, where
// the settle rounds of a shared attempt end.
bool repair_pass(Router& router, std::chrono::steady_clock::time_point deadline,
                 std::chrono::nanoseconds attempt, const RouterProgress& progress);

}  // namespace kv_route
