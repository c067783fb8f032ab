// GCC's inliner pairs asio's coroutine-frame allocator with the wrong delete in the
// awaits of this file and warns; the frames are allocated and freed by asio's own
// matching pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "layout/place_job.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <variant>

#include "kv-model/error.hpp"
#include "kv-model/resolve.hpp"
#include "layout/board_change.hpp"
#include "layout/pin_plan.hpp"
#include "layout/route_job.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/stop_watch.hpp"

namespace korvane::layout {

namespace {

constexpr double ROOM_WITHOUT_REQUEST = 0.25;

std::atomic<PlacerStandIn> placer_stand_in{nullptr};
std::atomic<PinPlanStandIn> pin_planning_stand_in{nullptr};
constexpr std::uint32_t DEFAULT_BOARD_LAYERS = 2;

kv_place::ProgressSink placer_progress(PlaceProgress progress) {
  if (!progress) return {};
  return [progress = std::move(progress)](const kv_place::PlaceProgress& p) {
    progress(jobs::PlaceStatus{p.done, static_cast<std::uint8_t>(p.phase)});
  };
}

// What a placement or a fit hands back, as one shape.
struct Placed {
  kv_place::PlacementOutcome outcome;
  kv_json::Value changes;
  std::optional<FittedSize> fitted;
};

std::string placer_failure(const kv_place::PlaceError& error) {
  switch (error.kind) {
    case kv_place::PlaceError::Kind::Cancelled:
      return std::string(PLACEMENT_CANCELLED);
    case kv_place::PlaceError::Kind::Stopped:
      return error.message;
    case kv_place::PlaceError::Kind::Failed:
      break;
  }
  return std::string(COULD_NOT_PLACE) + error.message;
}

// "1 net", "3 nets".
std::string count_phrase(std::uint64_t count, std::string_view word) {
  std::string out = std::to_string(count) + " " + std::string(word);
  if (count != 1) out += 's';
  return out;
}

}  // namespace

void set_placer_for_tests(PlacerStandIn placer) {
  placer_stand_in.store(placer);
}

void set_pin_planning_for_tests(PinPlanStandIn planning) {
  pin_planning_stand_in.store(planning);
}

kv_place::PlaceOptions place_options_for(const jobs::Request& request) {
  kv_place::PlaceOptions options;
  options.parts = request.parts;
  options.seed = request.seed.value_or(1);
  // fmax and fmin take the bound for a value that is not a number.
  options.effort = std::fmin(std::fmax(request.effort.value_or(1.0), 0.2), 2.0);
  options.starts = std::clamp<std::uint64_t>(request.starts.value_or(4), 1, 8);
  options.allow_bottom = request.allow_bottom;
  options.keep_placed = request.keep_placed;
  return options;
}

bool fits_board(const jobs::Request& request, const kv_model::Design& design) {
  if (!request.fit_board) return !design.board.has_value();
  if (const bool* flag = std::get_if<bool>(&*request.fit_board)) return *flag;
  return true;
}

kv_place::FitRequest fit_request_for(const jobs::Request& request) {
  kv_place::FitRequest fit;
  if (request.fit_board) {
    if (const auto* side = std::get_if<jobs::FitSide>(&*request.fit_board)) {
      fit.width = side->width;
      fit.height = side->height;
    }
  }
  fit.room = request.extra_room.value_or(ROOM_WITHOUT_REQUEST);
  fit.aspect = request.aspect;
  return fit;
}

Task<std::expected<PlaceOutcome, std::string>> place_design(
    Runtime& runtime, kv_model::Design design, BuildLibrary library,
    std::shared_ptr<BuildContext> context, std::string fab_profile_id, jobs::Request request,
    CancellationToken cancel, PlaceProgress progress) {
  const bool fitting = fits_board(request, design);
  if (!design.board) {
    if (!fitting) co_return std::unexpected(std::string(NO_BOARD_TO_PLACE));
    auto boarded = apply_changes_value(design, board_change_for(fab_profile_id, DEFAULT_BOARD_LAYERS));
    if (!boarded) co_return std::unexpected(std::move(boarded.error()));
    design = std::move(*boarded);
  }

  Task<std::expected<DesignBuild, std::string>> first_building =
      build_design_async(runtime, design, library, context, cancel, false);
  auto first = co_await std::move(first_building);
  if (!first) co_return std::unexpected(std::move(first.error()));
  if (!first->board || !first->board->board) {
    auto reason = built_board(*first);
    co_return std::unexpected(reason ? std::string(NO_BOARD_TO_PLACE) : std::move(reason.error()));
  }
  if (!first->circuit) co_return std::unexpected(std::string(NO_CIRCUIT_TO_PLACE));
  if (auto resolved = first->design.resolve(); !resolved) {
    co_return std::unexpected(kv_model::to_string(resolved.error()));
  }

  std::shared_ptr<const BoardBuild> board = first->board;
  std::shared_ptr<const kv_circuit::Circuit> circuit = first->circuit;
  auto placed_design = std::make_shared<const kv_model::Design>(first->design);
  kv_place::PlaceOptions options = place_options_for(request);
  if (fitting) options.board_design = placed_design;
  const kv_place::FitRequest fit = fit_request_for(request);

  StopFlag flag;
  StopWatch watch(runtime, {cancel}, flag);
  auto handle = runtime.spawn_blocking(
      [board, circuit, placed_design, options = std::move(options), fit, fitting, flag,
       sink = placer_progress(std::move(progress))]() -> std::expected<Placed, kv_place::PlaceError> {
        const kv_model::ParameterScope parameters = kv_model::parameter_scope(*placed_design);
        kv_place::PlaceRequest asked;
        asked.board = board->board.get();
        asked.circuit = circuit.get();
        asked.layout = &placed_design->layout;
        asked.parameters = &parameters;
        asked.options = options;
        asked.progress = sink;
        asked.cancel = flag.flag();
        if (PlacerStandIn stand_in = placer_stand_in.load(); stand_in != nullptr) {
          auto placed = stand_in();
          if (!placed) return std::unexpected(std::move(placed.error()));
          kv_json::Value changes = placed->changes;
          return Placed{std::move(*placed), std::move(changes), std::nullopt};
        }
        if (fitting) {
          auto fitted = kv_place::fit_board(asked, fit);
          if (!fitted) return std::unexpected(std::move(fitted.error()));
          return Placed{std::move(fitted->outcome), std::move(fitted->changes),
                        FittedSize{fitted->width, fitted->height, fitted->corner_radius}};
        }
        auto placed = kv_place::place_parts_run(asked);
        if (!placed) return std::unexpected(std::move(placed.error()));
        kv_json::Value changes = placed->changes;
        return Placed{std::move(*placed), std::move(changes), std::nullopt};
      });
  auto joining = handle.join();
  auto joined = co_await std::move(joining);
  auto finishing = watch.finish();
  co_await std::move(finishing);
  if (!joined) co_return std::unexpected(stopped_unexpectedly("Placement", joined.error()));
  if (!*joined) co_return std::unexpected(placer_failure(joined->error()));
  Placed placed = std::move(**joined);

  // A fitted outline whose size names parameters keeps them: their values change.
  kv_json::Value change = std::move(placed.changes);
  if (placed.fitted) change = fold_board_size(first->design, std::move(change));
  auto applied = apply_changes_value(first->design, std::move(change));
  if (!applied) co_return std::unexpected(std::move(applied.error()));

  // The muxed pins the design leaves open follow the parts: each signal takes the pin
  // that faces what it connects to. An expansion that fails changes no pin.
  PlannedPins pins;
  if (request.plan_pins.value_or(true) && !circuit->pin_assignments.empty()) {
    kv_place::PinPositions positions = kv_place::plan_pins(*board->board, placed.outcome.rows);
    auto planning = runtime.spawn_blocking(
        [design = *applied, library, positions = std::move(positions)]() mutable {
          if (PinPlanStandIn stand_in = pin_planning_stand_in.load(); stand_in != nullptr) {
            return stand_in();
          }
          return expand_with_pin_plan(design, library, std::move(positions));
        });
    auto joining_plan = planning.join();
    auto planned = co_await std::move(joining_plan);
    if (!planned) co_return std::unexpected(stopped_unexpectedly("Pin planning", planned.error()));
    if (*planned) {
      pins = planned_pinmux(**planned, *circuit);
      if (!pins.section.empty()) {
        kv_json::Object pinmux;
        pinmux.insert("pinmux", kv_json::Value(pins.section));
        auto repinned = apply_changes_value(*applied, kv_json::Value(std::move(pinmux)));
        if (!repinned) co_return std::unexpected(std::move(repinned.error()));
        applied = std::move(repinned);
      }
    }
  }

  Task<std::expected<DesignBuild, std::string>> placed_building =
      build_design_async(runtime, std::move(*applied), library, context, cancel, false);
  auto after = co_await std::move(placed_building);
  if (!after) co_return std::unexpected(std::move(after.error()));
  std::vector<std::string> moved;
  if (after->board && after->board->board) moved = moved_parts(*board->board, after->board->board.get());
  co_return PlaceOutcome{std::move(*after),      std::move(placed.outcome), placed.fitted,
                         std::move(moved),       std::move(pins.moved),     std::move(board),
                         std::nullopt,           std::move(pins.interfaces)};
}

Task<std::expected<void, std::string>> reroute_after_place(Runtime& runtime, PlaceOutcome& placed,
                                                           BuildLibrary library,
                                                           std::shared_ptr<BuildContext> context,
                                                           CancellationToken cancel) {
  if (!placed.before || !placed.before->board || !placed.build.board || !placed.build.board->board) co_return std::expected<void, std::string>();
  std::vector<std::string> nets = nets_to_reroute(*placed.before->board, *placed.build.board->board, placed.moved);
  if (nets.empty()) co_return std::expected<void, std::string>();
  const std::string phrase = count_phrase(nets.size(), "net");

  jobs::RouteRequest request;
  request.nets = nets;
  request.time_limit = 10;
  Task<std::expected<RouteOutcome, std::string>> routing =
      route_design(runtime, placed.build.design, library, context, std::move(request), cancel,
                   CancellationToken(), {});
  auto routed = co_await std::move(routing);
  if (cancel.is_cancelled()) co_return std::unexpected(std::string(jobs::CANCELLED_UNCHANGED));
  if (routed) {
    std::uint64_t open = 0;
    if (routed->build.board) {
      const auto counts = open_connections(*routed->build.board->board, routed->build.board->connectivity);
      for (const std::string& net : nets) {
        if (auto found = counts.find(net); found != counts.end()) open += found->second;
      }
    }
    placed.build = std::move(routed->build);
    placed.follow_up = open == 0 ? "Routed again the " + phrase + " the move broke."
                                 : "Routed again the " + phrase + " the move broke; " +
                                       count_phrase(open, "connection") + " left to route.";
    co_return std::expected<void, std::string>();
  }

  // The routes the move broke go, so that Auto-route lays them again.
  kv_json::Array listed;
  for (const std::string& net : nets) listed.emplace_back(net);
  kv_json::Object routes;
  routes.insert("nets", kv_json::Value(std::move(listed)));
  kv_json::Object layout;
  layout.insert("autoRoutes", kv_json::Value(std::move(routes)));
  kv_json::Object change;
  change.insert("layout", kv_json::Value(std::move(layout)));
  auto taken = apply_changes_value(placed.build.design, kv_json::Value(std::move(change)));
  if (!taken) co_return std::unexpected(std::move(taken.error()));
  Task<std::expected<DesignBuild, std::string>> building =
      build_design_async(runtime, std::move(*taken), library, context, cancel, false);
  auto built = co_await std::move(building);
  if (!built) co_return std::unexpected(std::move(built.error()));
  placed.build = std::move(*built);
  placed.follow_up = "Took up the tracks of the " + phrase + " the move broke; Auto-route routes them again.";
  co_return std::expected<void, std::string>();
}

}  // namespace korvane::layout
