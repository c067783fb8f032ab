// The tool that places the design's parts on its board: one of the turn's builds. The
// placement run arranges the parts (fitting a compact board when asked, or when the
// design has none), the placed design is built, nets whose routes the moves broke are
// routed again in the same build, and the model reads what moved, what didn't work out
// and what to do next. Runs under the turn's lock, which the dispatcher holds.
//
//   auto answer = co_await run_place_parts(context, state, std::move(arguments));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "copilot/tools/results.hpp"
#include "jobs/requests.hpp"
#include "kv-json/value.hpp"
#include "kv-place/report.hpp"
#include "platform/task.hpp"

namespace korvane {

struct ToolContext;
struct TurnState;

namespace layout {
struct PlaceOutcome;
}

inline constexpr std::string_view NOTHING_MOVED =
    "The parts were already placed well: nothing moved.";
inline constexpr std::string_view PLACING_THE_PARTS = "placing the parts";
inline constexpr std::string_view PLACED_NEXT =
    "Check what didn't work out: constraints not met, and parts without room (place again "
    "with `fitBoard`, or, when the user set the board's size, tell them its `fit.suggested` "
    "size); then the board's errors. After adding parts, place again with `keepPlaced`, so "
    "the others stay.";
// The constraint statuses an answer lists; "met" and "notMet" count them all.
inline constexpr std::size_t LISTED_CONSTRAINTS = 40;

// The share of extra area a call asking for more room gets: a quarter the first time in
// the turn, half after; each such call counts. None when the call doesn't ask.
std::optional<double> extra_room_for(const jobs::Request& request, std::uint64_t& room_requests);

// A figure to two decimals, halves away from zero; a non-finite one reads 0.
double two_places(double value);

// {"met", "notMet", "list"}: the unmet ones first, each group in the placer's order.
kv_json::Object constraints_json(std::span<const kv_place::ConstraintStatus> statuses);
// {"fits", "partsArea", "boardArea", "density", "suggested", "note"}; absent ones null.
kv_json::Object fit_json(const kv_place::Fit& fit);
// {"placed", "wirelength", "ratsnest", "violations", "density", "congestion", "seconds",
// "cutShort", "seed"}.
kv_json::Object metrics_json(const kv_place::PlacementMetrics& metrics);

// "summary" through "metrics" of the answer, from the run's outcome.
kv_json::Object placement_json(const layout::PlaceOutcome& placed);

// Counts one build, reads the arguments, places, routes again what the moves broke and
// commits the build to the turn.
Task<ToolResult> run_place_parts(ToolContext& context, TurnState& state, kv_json::Value arguments);

}  // namespace korvane
