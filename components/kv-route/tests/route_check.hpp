// The independent checker of routed boards, for the router's tests, benchmarks and fuzz
// targets. It shares nothing with the router but the board: the routed records are put
// into the design's board input, the board is built, filled and connected afresh and
// judged twice, once by the design-rule check and once by plain Boost.Geometry over pads,
// track pieces, via discs and fills.
//
//   auto ctx = route_check::ladder_context(input, std::chrono::seconds(10), now);
//   auto out = route_variant(*ctx, 0, 1.3f, false, nullptr, nullptr);
//   EXPECT_EQ(route_check::check_routed(*ctx, *out, {}), std::vector<std::string>{});
#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kv-board/input.hpp"
#include "kv-model/schematic.hpp"
#include "kv-route/variants.hpp"

namespace kv_route::route_check {

// The world a core run builds for a plan: codes kept as far around every obstacle as the
// plan's widest copper plus its clearance (and a pair's run beside its partner), so that
// a via's room is measured wherever it can matter; the largest via of the plan; the
// largest half width. An empty plan: the board's clearance + 301 µm, 0.6 mm vias.
WorldSettings world_settings(std::span<const NetJob> plan, Coord clearance, Coord pitch);

// A routing context the way a core run would set one up: the board built (drawings
// remembered), filled and connected, a 0.1 mm world for the plan (world_settings), the full net
// plan, every planned net a target and every other pour net a baseline.
std::expected<RouteContext, std::string> make_context(const BoardInput& input,
                                                      std::chrono::nanoseconds limit,
                                                      std::chrono::steady_clock::time_point started);

// Through the design-rule check: no copper or size finding names a new track or via, and
// each net's unrouted count equals the outcome's.
std::vector<std::string> check_with_drc(const RouteContext& context, const RoutingOutcome& outcome,
                                        std::span<const kv_model::Waiver> waivers);
// Through geometry alone: pads of a net lie in one piece of copper exactly when the
// outcome's connectivity joins them, and new copper keeps the clearance to other nets
// (within 1 µm).
std::vector<std::string> check_geometry(const RouteContext& context, const RoutingOutcome& outcome);
// Both.
std::vector<std::string> check_routed(const RouteContext& context, const RoutingOutcome& outcome,
                                      std::span<const kv_model::Waiver> waivers);

}  // namespace kv_route::route_check
