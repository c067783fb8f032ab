// The multi-start placer: the shared preparation (clusters, orientation variants, units
// and the constraint lists), one global placement, then up to eight independent starts
// from seeds derived from `seed`, side by side on threads or one after another, the best
// of them checked and turned into the placement report.
//
//   PlaceStop stop{&cancel_flag, deadline};
//   PlaceRun run{sink, &board, &circuit, &layout, options, &stop, started};
//   std::expected<PlacementOutcome, PlaceError> out = place_multistart(run, std::move(model));
//
// A run that no deadline cut short depends only on the input, `seed` and `starts`: the
// same outcome in turn and on threads, on any machine.
//
// The entry the place job calls wraps it: the time budget, the relaxation tries (legend
// room, then routing room given up until every part fits) or the keep-placed runs with
// a refinement, and the legend note.
//
//   PlaceRequest request{&board, &circuit, &layout, &parameters, options, sink, &cancel_flag};
//   std::expected<PlacementOutcome, PlaceError> out = place_parts_run(request);
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-place/anneal.hpp"
#include "kv-place/cluster.hpp"
#include "kv-place/designators.hpp"
#include "kv-place/report.hpp"
#include "kv-place/state.hpp"

namespace kv_board {
struct BuiltBoard;
}
namespace kv_circuit {
struct Circuit;
}
namespace kv_model {
struct Layout;
}

namespace kv_place {

enum class PlacePhase : std::uint8_t { Clusters = 0, Global = 1, Legalize = 2, Anneal = 3, Polish = 4, Done = 5 };

struct PlaceProgress {
  double done = 0;
  PlacePhase phase = PlacePhase::Clusters;
  bool operator==(const PlaceProgress&) const = default;
};

using ProgressSink = std::function<void(const PlaceProgress&)>;

struct PlaceRun {
  ProgressSink progress;
  const kv_board::BuiltBoard* board = nullptr;
  const kv_circuit::Circuit* circuit = nullptr;
  const kv_model::Layout* layout = nullptr;
  PlaceOptions options;
  const PlaceStop* stop = nullptr;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

struct PlaceError {
  enum class Kind : std::uint8_t {
    Cancelled,  // the stop flag was set
    Failed,     // `message` says why
    Stopped,    // an internal failure; `message` is the whole sentence
  };
  Kind kind = Kind::Failed;
  std::string message;
  bool operator==(const PlaceError&) const = default;
};

// What the starts share, read-only while they run.
struct StartInput {
  const PlaceModel* model = nullptr;
  std::vector<PlaceUnit> units;
  std::vector<UnitPose> global;
  std::vector<std::uint8_t> edges;
  std::vector<Constraint> cost_terms;
  double effort = 1.0;
  const PlaceStop* stop = nullptr;
};

struct StartResult {
  State state;
  std::uint64_t unplaced = 0;
  double cost = 0;
  std::uint64_t moves = 0;
  std::uint64_t accepted = 0;
  bool truncated = false;
};
// Empty when the start was cancelled.
using StartOutcome = std::optional<StartResult>;

struct Prepared {
  std::vector<PlaceUnit> units;
  std::vector<Constraint> cost_terms;
  std::vector<Constraint> report_terms;
};

// Completes the model (clusters, variants) and returns the units and the two lists.
Prepared prepare_placement(const kv_board::BuiltBoard& board, const kv_circuit::Circuit& circuit,
                           PlaceModel& model);

// A start's progress: (phase, its own fraction).
using StartProgress = std::function<void(PlacePhase, double)>;
StartOutcome run_placement_start(const StartInput& input, PlaceRng rng, const StartProgress& progress);

// Starts [first, last) on the calling thread, appended to `out` in order; start i reports
// 0.05 + 0.95 (i + f) / n.
void run_starts_in_turn(const StartInput& input, std::uint64_t seed, const ProgressSink& sink, std::size_t first,
                        std::size_t last, std::size_t n, std::vector<StartOutcome>& out);
// Starts 0 .. n-1, start 0 on the calling thread (reporting 0.05 + 0.95 f), the others one
// thread each. Rethrows, once every thread has ended, start 0's failure, else the lowest
// worker's; a thread that cannot start raises "failed to spawn thread" and the reason.
std::vector<StartOutcome> run_starts_threaded(const StartInput& input, std::uint64_t seed,
                                              const ProgressSink& sink, std::size_t n);

// The threads the process may use, when known.
using ParallelismQuery = std::function<std::optional<std::size_t>()>;
std::optional<std::size_t> available_parallelism();

// Which result is better: no problems, fewer unplaced, lower cost (total order); ties
// keep the earlier. Returns the index of the best.
std::size_t best_start(std::span<const StartResult> results, std::span<const std::vector<std::string>> problems);

std::expected<PlacementOutcome, PlaceError> place_multistart(const PlaceRun& run, PlaceModel model,
                                                             const ParallelismQuery& parallelism = available_parallelism);

// ---- the placement entry ----

// The time one placement may take: `budget`, grown by max(1, (n / 50)^(4/3)) for the n
// unlocked parts in scope when `scale_budget` is on. The greatest duration means no
// limit and passes through; a product past it is the greatest duration, below 1 ns zero.
std::chrono::nanoseconds placement_time_budget(const kv_board::BuiltBoard& board, const PlaceOptions& options);
// now + budget, or no deadline when the sum cannot be represented.
std::optional<std::chrono::steady_clock::time_point> placement_deadline(std::chrono::steady_clock::time_point now,
                                                                        std::chrono::nanoseconds budget);

// An inner run's progress x reported to `outer` as lo + (hi - lo) x with its phase; the
// inner run's end (phase done) is not passed on.
ProgressSink scaled_progress(ProgressSink outer, double lo, double hi);

// Walks `names` on from `position`: at the first name equal to an entry of `listed`,
// stops just after it and answers true; at the end answers false.
bool any_name_listed(std::span<const std::string> names, std::size_t& position,
                     std::span<const std::string> listed);

// The outcome with the legend-room note appended when `flag` is set.
PlacementOutcome legend_room_note(PlacementOutcome outcome, bool flag);

// The outcome with its designators placed: when `with_designators` is set and the outcome
// places parts, the designators of those parts (and the free ones sitting on something)
// are placed on `outline`, or on the board's own outline when none is given; their
// entries replace the change's "layout" "designators", and a summary note is added when
// some were made smaller or hidden.
PlacementOutcome attach_designators(const kv_board::BuiltBoard& board, const kv_model::Layout& layout,
                                    bool with_designators, PlacementOutcome outcome,
                                    const std::optional<Rings>& outline);

// An outcome on a fitted board: its change with "board" set to the rectangle outline.
struct FitOutcome {
  PlacementOutcome outcome;
  kv_json::Value changes;
  double width = 0;
  double height = 0;
  double corner_radius = 0;
  bool operator==(const FitOutcome&) const = default;
};
FitOutcome finish_outcome(PlacementOutcome outcome, double width, double height, double corner_radius);

// One row of the relaxation table: whether legend room is kept, and the factor on every
// part's routing room.
struct RelaxationTry {
  bool legend = true;
  double margin = 1.0;
  bool operator==(const RelaxationTry&) const = default;
};
inline constexpr RelaxationTry RELAXATION_TRIES[4] = {{true, 1.0}, {false, 1.0}, {false, 0.5}, {false, 0.0}};
// Whether a try after `previous` can change anything, given whether some part of its
// model has legend room and whether some part has routing room.
bool relaxation_try_runs(const RelaxationTry& previous, const RelaxationTry& row, bool some_legend,
                         bool some_margin);
// Whether some part keeps legend room / routing room.
bool model_has_legend_room(const PlaceModel& model);
bool model_has_margin(const PlaceModel& model);
void clear_model_legend_room(PlaceModel& model);

// A kept placement refined: every part starts where `prior` put it (the later row of a
// name wins) or at its kept pose, the others go near their connections, then one
// annealing and one polishing pass over single parts. Reports 0.1 legalize, 0.3 + 0.6 f
// anneal, 0.9 polish, 1.0 done.
std::expected<PlacementOutcome, PlaceError> refine_placement(const PlaceRun& run, PlaceModel model,
                                                             std::span<const PlacementRow> prior);

// Whether a refinement replaces the best outcome: fewer parts left over, and none of them
// one of the `placed` parts (those the board already had placed).
bool refinement_kept(std::span<const std::string> best_unplaced, std::span<const std::string> refined_unplaced,
                     std::span<const std::string> placed);

// What the place job hands the placer.
struct PlaceRequest {
  const kv_board::BuiltBoard* board = nullptr;
  const kv_circuit::Circuit* circuit = nullptr;
  const kv_model::Layout* layout = nullptr;
  // The design's parameters, for the numbers of the layout's constraints.
  const kv_model::ParameterScope* parameters = nullptr;
  PlaceOptions options;
  ProgressSink progress;
  const std::atomic<bool>* cancel = nullptr;
};

// Places the parts on the board the design has. Without `keep_placed`, relaxes legend
// room, then routing room, until every part fits (the earlier try winning ties); with
// it, keeps placed parts and refines around them when parts are left over.
std::expected<PlacementOutcome, PlaceError> place_parts_run(const PlaceRequest& request,
                                                            const ParallelismQuery& parallelism = available_parallelism);

}  // namespace kv_place
