#include "kv-place/lib.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "kv-place/global.hpp"
#include "kv-place/legalize.hpp"

namespace kv_place {

Prepared prepare_placement(const kv_board::BuiltBoard& board, const kv_circuit::Circuit& circuit,
                           PlaceModel& model) {
  const Attachments attachments = block_attachments(model, circuit);
  const std::vector<ClusterLink> links = form_clusters(model, board, circuit, attachments);
  register_clusters(model, links, attachments);
  for (PlacePart& part : model.parts) {
    const std::vector<Orientation> wanted = part.orientations;
    for (const Orientation& o : wanted) part.variant_for(normalize_rotation(o.rotation), o.side != 0);
  }
  Prepared out;
  out.units = place_part_clusters(model, links, attachments);
  relax_fixed_constraints(model, out.units);
  out.cost_terms = start_constraints(model, links);
  out.report_terms = report_constraints(model, links);
  return out;
}

namespace {

std::uint64_t unplaced_parts(const State& s) {
  std::uint64_t n = 0;
  for (std::size_t p = 0; p < s.model->parts.size(); ++p)
    if (s.model->parts[p].to_place && !s.poses[p]) ++n;
  return n;
}

}  // namespace

StartOutcome run_placement_start(const StartInput& input, PlaceRng rng, const StartProgress& progress) {
  const PlaceStop& stop = *input.stop;
  State state(*input.model, input.units);
  state.unit_edges = input.edges;
  for (std::size_t u = 0; u < state.units.size(); ++u) {
    state.set_unit_pose(u, input.global[u]);
    state.refresh_unit(u);
  }
  state.reset_congestion(2.0);
  const AnnealOutcome coarse =
      anneal_placement(state, rng, {input.effort, 0.1, 0.03, 0.55, false}, stop,
                       [&](double f) { progress(PlacePhase::Global, 0.5 * f); });
  if (!coarse) return std::nullopt;
  progress(PlacePhase::Legalize, 0.5);
  state.reset_congestion(1.0);
  const std::vector<UnitPose> targets = legalize_start_positions(state, input.global);
  for (std::size_t u = 0; u < state.units.size(); ++u) {
    state.set_unit_pose(u, std::nullopt);
    state.refresh_unit(u);
  }
  legalize_placement(state, targets, input.cost_terms, stop);
  if (stop.cancelled()) return std::nullopt;
  progress(PlacePhase::Anneal, 0.55);
  const AnnealOutcome fine =
      anneal_placement(state, rng, {input.effort * 0.5, 0.1, 0.1, 0.75, true}, stop,
                       [&](double f) { progress(PlacePhase::Anneal, 0.55 + 0.35 * f); });
  if (!fine) return std::nullopt;
  progress(PlacePhase::Polish, 0.9);
  {
    const std::vector<PlaceUnit>& units = state.units;
    state.split_units([&units](std::size_t u) { return !units[u].clustered; }, input.cost_terms);
  }
  const AnnealOutcome polish = polish_placement(state, rng, stop);
  if (!polish) return std::nullopt;
  state.untangle_by_half_turns();
  StartResult out{std::move(state), 0, 0, 0, 0, false};
  out.unplaced = unplaced_parts(out.state);
  out.cost = out.state.total_net_cost + out.state.total_constraint_cost + out.state.congestion.total;
  out.moves = coarse->moves + fine->moves + polish->moves;
  out.accepted = coarse->accepted + fine->accepted + polish->accepted;
  out.truncated = coarse->time_limited || fine->time_limited || polish->time_limited;
  return out;
}

void run_starts_in_turn(const StartInput& input, std::uint64_t seed, const ProgressSink& sink, std::size_t first,
                        std::size_t last, std::size_t n, std::vector<StartOutcome>& out) {
  for (std::size_t i = first; i < last; ++i) {
    const double di = static_cast<double>(i);
    const double dn = static_cast<double>(n);
    out.push_back(run_placement_start(input, seed_start_generator(seed, i), [&](PlacePhase phase, double f) {
      if (sink) sink({(di + f) * 0.95 / dn + 0.05, phase});
    }));
  }
}

std::vector<StartOutcome> run_starts_threaded(const StartInput& input, std::uint64_t seed,
                                              const ProgressSink& sink, std::size_t n) {
  struct Slot {
    StartOutcome outcome;
    std::exception_ptr failure;
  };
  std::vector<Slot> slots(n);
  std::vector<std::thread> threads;
  threads.reserve(n);
  std::exception_ptr spawn_failure;
  for (std::size_t i = 1; i < n; ++i) {
    try {
      threads.emplace_back([&input, &slots, seed, i] {
        try {
          slots[i].outcome = run_placement_start(input, seed_start_generator(seed, i), [](PlacePhase, double) {});
        } catch (...) {
          slots[i].failure = std::current_exception();
        }
      });
    } catch (const std::system_error& e) {
      spawn_failure = std::make_exception_ptr(std::runtime_error(std::string("failed to spawn thread: ") + e.what()));
      break;
    }
  }
  if (!spawn_failure) {
    try {
      slots[0].outcome = run_placement_start(input, seed_start_generator(seed, 0), [&](PlacePhase phase, double f) {
        if (sink) sink({0.05 + 0.95 * f, phase});
      });
    } catch (...) {
      slots[0].failure = std::current_exception();
    }
  }
  for (std::thread& t : threads) t.join();
  if (spawn_failure) std::rethrow_exception(spawn_failure);
  for (const Slot& s : slots)
    if (s.failure) std::rethrow_exception(s.failure);
  std::vector<StartOutcome> out;
  out.reserve(n);
  for (Slot& s : slots) out.push_back(std::move(s.outcome));
  return out;
}

std::optional<std::size_t> available_parallelism() {
  const unsigned n = std::thread::hardware_concurrency();
  if (n == 0) return std::nullopt;
  return n;
}

std::size_t best_start(std::span<const StartResult> results, std::span<const std::vector<std::string>> problems) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < results.size(); ++i) {
    const bool clean = problems[i].empty();
    const bool best_clean = problems[best].empty();
    bool better = false;
    if (clean != best_clean)
      better = clean;
    else if (results[i].unplaced != results[best].unplaced)
      better = results[i].unplaced < results[best].unplaced;
    else
      better = std::strong_order(results[i].cost, results[best].cost) < 0;
    if (better) best = i;
  }
  return best;
}

namespace {

std::string joined(std::span<const std::string> items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

std::expected<PlacementOutcome, PlaceError> run_multistart(const PlaceRun& run, PlaceModel& model,
                                                           const ParallelismQuery& parallelism) {
  const auto report = [&](double done, PlacePhase phase) {
    if (run.progress) run.progress({done, phase});
  };
  const Prepared prepared = prepare_placement(*run.board, *run.circuit, model);
  report(0.05, PlacePhase::Global);
  StartInput input;
  input.model = &model;
  input.units = prepared.units;
  input.cost_terms = prepared.cost_terms;
  input.effort = run.options.effort;
  input.stop = run.stop;
  {
    State shared(model, prepared.units);
    input.global = global_place(shared);
    input.edges = shared.unit_edges;
  }
  const std::size_t n = static_cast<std::size_t>(std::max<std::uint64_t>(run.options.starts, 1));
  std::vector<StartOutcome> outcomes;
  bool threaded = false;
  if (n >= 2) {
    const std::optional<std::size_t> p = parallelism ? parallelism() : std::nullopt;
    threaded = p && *p >= 2;
  }
  if (threaded) {
    outcomes = run_starts_threaded(input, run.options.seed, run.progress, n);
  } else {
    outcomes.reserve(n);
    run_starts_in_turn(input, run.options.seed, run.progress, 0, n, n, outcomes);
  }
  std::vector<StartResult> results;
  results.reserve(n);
  for (StartOutcome& o : outcomes) {
    if (!o) return std::unexpected(PlaceError{PlaceError::Kind::Cancelled, {}});
    results.push_back(std::move(*o));
  }
  std::vector<std::vector<std::string>> problems;
  problems.reserve(n);
  for (const StartResult& r : results) problems.push_back(find_placement_problems(r.state));
  const std::size_t best = best_start(results, problems);
  if (!problems[best].empty())
    return std::unexpected(PlaceError{
        PlaceError::Kind::Failed,
        "the placement went wrong (" + joined(problems[best], "; ") +
            "), so nothing was changed. This is a bug in Korvane's placer; placing again with another seed may work."});
  ReportInput in;
  in.layout = run.layout;
  in.constraints = prepared.report_terms;
  for (const StartResult& r : results) {
    in.moves += r.moves;
    in.accepted += r.accepted;
    in.truncated = in.truncated || r.truncated;
  }
  const auto elapsed = std::chrono::steady_clock::now() - run.started;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  in.millis = static_cast<std::uint64_t>(std::max<std::int64_t>(secs.count(), 0)) * 1000 +
              static_cast<std::uint64_t>(std::max<std::int64_t>(nanos.count(), 0)) / 1000000;
  in.seed = run.options.seed;
  PlacementOutcome out = placement_report(in, results[best].state);
  report(1.0, PlacePhase::Done);
  return out;
}

}  // namespace

std::expected<PlacementOutcome, PlaceError> place_multistart(const PlaceRun& run, PlaceModel model,
                                                             const ParallelismQuery& parallelism) {
  // No exception leaves the placer: an internal failure of any start becomes the stop.
  try {
    return run_multistart(run, model, parallelism);
  } catch (const std::exception& e) {
    return std::unexpected(
        PlaceError{PlaceError::Kind::Stopped, std::string("Placement stopped unexpectedly (") + e.what() + ")."});
  } catch (...) {
    return std::unexpected(PlaceError{PlaceError::Kind::Stopped, "Placement stopped unexpectedly (unknown failure)."});
  }
}

}  // namespace kv_place
