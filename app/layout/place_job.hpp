// Placing a design's parts through the build: a design without a board gets a default
// one when the board is to be fitted, the placer (or the board fit) runs on the blocking
// pool, its change is applied with the board size folded into the size parameters, and
// the placed design is built. The autoplace job and the assistant's placement tool both
// run `place_design`; nothing here commits.
//
//   auto placed = co_await place_design(runtime, design, library, context, "jlcpcb",
//                                       request, job_token, progress);
//   if (placed) commit(placed->build, placed->placement.summary);
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "design/build.hpp"
#include "jobs/jobs.hpp"
#include "jobs/requests.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-model/design.hpp"
#include "kv-place/fit.hpp"
#include "kv-place/lib.hpp"
#include "layout/board_steps.hpp"
#include "platform/async_sync.hpp"
#include "platform/runtime.hpp"
#include "platform/task.hpp"

namespace korvane::layout {

inline constexpr std::string_view NO_BOARD_TO_PLACE =
    "This design has no board yet: give it an outline (and a process) with build_design first, "
    "or place with `fitBoard` to have Korvane find a compact board for the parts.";
inline constexpr std::string_view NO_CIRCUIT_TO_PLACE =
    "Korvane couldn't check this circuit, so it can't place it.";
inline constexpr std::string_view PLACEMENT_CANCELLED = "Placement cancelled.";
inline constexpr std::string_view COULD_NOT_PLACE = "Korvane couldn't place the parts: ";

// The board a fit gave the parts (mm).
struct FittedSize {
  double width = 0;
  double height = 0;
  double corner_radius = 0;
  friend bool operator==(const FittedSize&, const FittedSize&) = default;
};

struct PlaceOutcome {
  // The build of the placed design.
  DesignBuild build;
  // The placer's report: rows, unplaced parts, constraints, notes, summary, figures.
  kv_place::PlacementOutcome placement;
  // When the board was fitted to the parts.
  std::optional<FittedSize> fitted;
  // The parts that moved between the board before and the placed one.
  std::vector<std::string> moved;
  // The signals pin planning moved to other pins.
  std::vector<Repinned> repinned;
  // The board the parts were placed from.
  std::shared_ptr<const BoardBuild> before;
  // What routing again the nets the move broke did, when it ran.
  std::optional<std::string> follow_up;
  // The interfaces whose pins were chosen again from the placement.
  std::vector<std::string> planned;
};

using PlaceProgress = std::function<void(const jobs::PlaceStatus&)>;

// The placer's options from the request: seed 1, effort 0.2 … 2.0 (1 when absent),
// 1 … 8 starts (4 when absent), the parts, bottom side and kept parts as asked.
kv_place::PlaceOptions place_options_for(const jobs::Request& request);
// Whether the board is fitted: as "fitBoard" says, or, when absent, when the design has
// no board yet.
bool fits_board(const jobs::Request& request, const kv_model::Design& design);
// The fit's sides, room (0.25 when the request gives none) and aspect.
kv_place::FitRequest fit_request_for(const jobs::Request& request);

// Stand-ins the tests set for the placer and for the pin planning's circuit expansion
// (none: the real ones). Each runs on the same blocking worker as the real one, so a
// stand-in that throws is a panic of that worker.
using PlacerStandIn = std::expected<kv_place::PlacementOutcome, kv_place::PlaceError> (*)();
void set_placer_for_tests(PlacerStandIn placer);
using PinPlanStandIn = std::expected<kv_circuit::Circuit, std::string> (*)();
void set_pin_planning_for_tests(PinPlanStandIn planning);

// `fab_profile_id` chooses the process of the default board a design without one gets.
Task<std::expected<PlaceOutcome, std::string>> place_design(
    Runtime& runtime, kv_model::Design design, BuildLibrary library,
    std::shared_ptr<BuildContext> context, std::string fab_profile_id, jobs::Request request,
    CancellationToken cancel, PlaceProgress progress);

// Routes again the routed nets the placement broke (10 s, no grid, those nets only):
// the routed build replaces the placed one and `follow_up` says what was done. When the
// routing fails, the broken nets' automatic tracks and vias are taken up instead. Nothing
// when no routed net was broken; a cancel answers CANCELLED_UNCHANGED.
Task<std::expected<void, std::string>> reroute_after_place(Runtime& runtime, PlaceOutcome& placed,
                                                           BuildLibrary library,
                                                           std::shared_ptr<BuildContext> context,
                                                           CancellationToken cancel);

}  // namespace korvane::layout
