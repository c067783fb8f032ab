#include "kv-place/lib.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <map>

#include "kv-board/board.hpp"
#include "kv-model/layout.hpp"
#include "kv-place/global.hpp"
#include "kv-place/legalize.hpp"
#include "kv-place/order.hpp"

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

// No exception leaves the placer: an internal failure of any start becomes the stop.
template <class Run>
std::expected<PlacementOutcome, PlaceError> stopped_on_failure(Run&& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    return std::unexpected(
        PlaceError{PlaceError::Kind::Stopped, std::string("Placement stopped unexpectedly (") + e.what() + ")."});
  } catch (...) {
    return std::unexpected(PlaceError{PlaceError::Kind::Stopped, "Placement stopped unexpectedly (unknown failure)."});
  }
}

}  // namespace

std::expected<PlacementOutcome, PlaceError> place_multistart(const PlaceRun& run, PlaceModel model,
                                                             const ParallelismQuery& parallelism) {
  return stopped_on_failure([&] { return run_multistart(run, model, parallelism); });
}

// ---- the placement entry ----

namespace {

constexpr std::chrono::nanoseconds NO_LIMIT = std::chrono::nanoseconds::max();

bool in_scope(std::string_view name, std::span<const std::string> listed) {
  if (listed.empty()) return true;
  return std::ranges::any_of(listed, [&](const std::string& e) { return name_matches(name, e); });
}

PlaceError cancelled_error() { return PlaceError{PlaceError::Kind::Cancelled, {}}; }

std::string wrong_placement(std::span<const std::string> problems) {
  return "the placement went wrong (" + joined(problems, "; ") +
         "), so nothing was changed. This is a bug in Korvane's placer; placing again with another seed may work.";
}

std::uint64_t millis_since(std::chrono::steady_clock::time_point started) {
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
}

}  // namespace

std::chrono::nanoseconds placement_time_budget(const kv_board::BuiltBoard& board, const PlaceOptions& options) {
  if (!options.scale_budget || options.budget == NO_LIMIT) return options.budget;
  std::size_t n = 0;
  for (const kv_board::BoardPart& p : board.parts)
    if (!p.locked && in_scope(p.id, options.parts)) ++n;
  const double factor = std::max(1.0, std::pow(static_cast<double>(n) / 50.0, 4.0 / 3.0));
  const double seconds = std::chrono::duration<double>(options.budget).count() * factor;
  const double nanos = seconds * 1e9;
  // The largest count of nanoseconds a double can hold below the limit.
  if (!(nanos < 9.2233720368547748e18)) return NO_LIMIT;
  if (nanos < 1.0) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

std::optional<std::chrono::steady_clock::time_point> placement_deadline(std::chrono::steady_clock::time_point now,
                                                                        std::chrono::nanoseconds budget) {
  using Clock = std::chrono::steady_clock;
  const auto left = Clock::time_point::max() - now;
  if (budget < Clock::duration::zero() || std::chrono::duration_cast<Clock::duration>(budget) >= left ||
      budget == NO_LIMIT)
    return std::nullopt;
  return now + std::chrono::duration_cast<Clock::duration>(budget);
}

ProgressSink scaled_progress(ProgressSink outer, double lo, double hi) {
  return [outer = std::move(outer), lo, hi](const PlaceProgress& p) {
    if (!outer || p.phase == PlacePhase::Done) return;
    outer({lo + (hi - lo) * p.done, p.phase});
  };
}

bool any_name_listed(std::span<const std::string> names, std::size_t& position,
                     std::span<const std::string> listed) {
  while (position < names.size()) {
    const std::string& name = names[position++];
    if (std::ranges::find(listed, name) != listed.end()) return true;
  }
  return false;
}

PlacementOutcome legend_room_note(PlacementOutcome outcome, bool flag) {
  if (flag)
    outcome.notes.push_back(
        "The board has no room for every connector's pin legends clear of other parts, so some parts may crowd "
        "them: fit the board, or give it more room, to keep them clear.");
  return outcome;
}

PlacementOutcome attach_designators(const kv_board::BuiltBoard& board, const kv_model::Layout& layout,
                                    bool with_designators, PlacementOutcome outcome,
                                    const std::optional<Rings>& outline) {
  if (!with_designators || outcome.rows.empty()) return outcome;
  std::vector<PartPosition> positions;
  positions.reserve(outcome.rows.size());
  for (const PlacementRow& r : outcome.rows) positions.push_back({r.name, r.x, r.y, r.rotation, r.side == 1});
  const std::vector<std::string> scope = placed_part_names(outcome.rows);
  DesignatorOutcome placed = place_designators(board, layout, scope, positions, outline);
  kv_json::Object* change_layout = nullptr;
  if (kv_json::Object* root = outcome.changes.if_object())
    if (kv_json::Value* v = root->find("layout")) change_layout = v->if_object();
  const kv_json::Value* designators = nullptr;
  if (const kv_json::Value* v = placed.changes.find("layout")) designators = v->find("designators");
  if (change_layout && designators) change_layout->insert("designators", *designators);
  if (!placed.shrunk.empty() || !placed.hidden.empty()) outcome.notes.push_back(placed.message);
  return outcome;
}

FitOutcome finish_outcome(PlacementOutcome outcome, double width, double height, double corner_radius) {
  FitOutcome out;
  out.changes = outcome.changes;
  if (kv_json::Object* root = out.changes.if_object()) {
    kv_json::Object outline;
    outline.insert("kind", kv_json::Value("rect"));
    outline.insert("size", kv_json::Value(kv_json::Array{kv_json::Value(width), kv_json::Value(height)}));
    outline.insert("corners", kv_json::Value(corner_radius));
    kv_json::Object board;
    board.insert("outline", kv_json::Value(std::move(outline)));
    root->insert("board", kv_json::Value(std::move(board)));
  }
  out.outcome = std::move(outcome);
  out.width = width;
  out.height = height;
  out.corner_radius = corner_radius;
  return out;
}

bool relaxation_try_runs(const RelaxationTry& previous, const RelaxationTry& row, bool some_legend,
                         bool some_margin) {
  if (previous.legend && !row.legend) {
    if (previous.margin == row.margin) return some_legend;
    return some_legend || some_margin;
  }
  return some_margin && previous.margin != row.margin;
}

bool model_has_legend_room(const PlaceModel& model) {
  return std::ranges::any_of(model.parts, [](const PlacePart& p) {
    if (!p.base.legend_boxes.empty()) return true;
    return std::ranges::any_of(p.variants, [](const PartVariant& v) { return !v.legend_boxes.empty(); });
  });
}

bool model_has_margin(const PlaceModel& model) {
  return std::ranges::any_of(model.parts, [](const PlacePart& p) { return p.clearance > 0; });
}

void clear_model_legend_room(PlaceModel& model) {
  for (PlacePart& p : model.parts) p.clear_legend_room();
}

bool refinement_kept(std::span<const std::string> best_unplaced, std::span<const std::string> refined_unplaced,
                     std::span<const std::string> placed) {
  std::size_t position = 0;
  return refined_unplaced.size() < best_unplaced.size() && !any_name_listed(refined_unplaced, position, placed);
}

namespace {

// 450 -> 90, -90 -> 270, 359.9995 -> 0: into [0, 360), whole degrees within 0.001.
double prior_rotation(double r) {
  double a = std::fmod(r, 360.0);
  if (a < 0) a += 360.0;
  const double whole = std::round(a);
  if (std::abs(a - whole) <= 0.001) a = whole;
  if (a >= 360.0) a = 0;
  return a;
}

std::expected<PlacementOutcome, PlaceError> run_refinement(const PlaceRun& run, PlaceModel& model,
                                                           std::span<const PlacementRow> prior) {
  const auto report = [&](double done, PlacePhase phase) {
    if (run.progress) run.progress({done, phase});
  };
  const Prepared prepared = prepare_placement(*run.board, *run.circuit, model);
  report(0.1, PlacePhase::Legalize);
  State state(model, prepared.units);
  state.split_units([](std::size_t) { return true; }, prepared.cost_terms);
  std::map<std::string, const PlacementRow*> places;
  for (const PlacementRow& row : prior) places[row.name] = &row;

  std::vector<std::size_t> queue;
  std::vector<std::optional<UnitPose>> kept(state.units.size());
  for (std::size_t u = 0; u < state.units.size(); ++u) {
    const PlaceUnit& unit = state.units[u];
    kept[u] = state.kept_pose(u);
    if (kept[u]) {
      state.set_unit_pose(u, kept[u]);
      state.refresh_unit(u);
      continue;
    }
    bool placed = false;
    if (!unit.members.empty()) {
      const PlacePart& part = model.parts[unit.members[0].part];
      if (auto it = places.find(part.name); it != places.end()) {
        const PlacementRow& row = *it->second;
        const double r = prior_rotation(row.rotation);
        std::optional<std::size_t> variant;
        for (std::size_t v = 0; v < part.variants.size() && !variant; ++v)
          if (std::abs(part.variants[v].rotation - r) < 1e-6 && part.variants[v].side == row.side) variant = v;
        std::optional<std::size_t> choice;
        for (std::size_t c = 0; variant && c < unit.choices.size() && !choice; ++c)
          if (!unit.choices[c].entries.empty() && unit.choices[c].entries[0].variant == *variant) choice = c;
        if (choice) {
          if (unit.edge_rule && state.unit_edges[u] == SIDE_NONE)
            state.unit_edges[u] = part.variants[*variant].edge_code;
          const ChoiceEntry& e = unit.choices[*choice].entries[0];
          state.set_unit_pose(u, UnitPose{row.x - e.dx, row.y - e.dy, *choice});
          state.refresh_unit(u);
          placed = true;
        }
      }
    }
    if (!placed) queue.push_back(u);
  }
  state.recompute_costs();
  largest_unit_first(state.units, queue);
  const Box& board = model.board_box;
  for (std::size_t u : queue) {
    if (state.units[u].choices.empty()) continue;
    const Pt target = connected_centroid(state, u).value_or(Pt{(board.x0 + board.x1) / 2, (board.y0 + board.y1) / 2});
    const Box& b = state.units[u].choices[0].box;
    make_room(state, u, UnitPose{target.x - (b.x0 + b.x1) / 2, target.y - (b.y0 + b.y1) / 2, 0});
  }
  for (std::size_t u = 0; u < state.units.size(); ++u) {
    const std::optional<UnitPose>& at = state.unit_poses[u];
    state.unit_held[u] = kept[u] && at && at->x == kept[u]->x && at->y == kept[u]->y && at->choice == kept[u]->choice;
  }
  state.recompute_costs();
  if (run.stop->cancelled()) return std::unexpected(cancelled_error());

  report(0.3, PlacePhase::Anneal);
  PlaceRng rng = seed_start_generator(run.options.seed, 0);
  const AnnealOutcome anneal =
      anneal_placement(state, rng, {run.options.effort * 0.5, 0.1, 0.1, 0.75, true}, *run.stop,
                       [&](double f) { report(0.3 + 0.6 * f, PlacePhase::Anneal); });
  if (!anneal) return std::unexpected(cancelled_error());
  report(0.9, PlacePhase::Polish);
  const AnnealOutcome polish = polish_placement(state, rng, *run.stop);
  if (!polish) return std::unexpected(cancelled_error());

  const std::vector<std::string> problems = find_placement_problems(state);
  if (!problems.empty()) return std::unexpected(PlaceError{PlaceError::Kind::Failed, wrong_placement(problems)});
  ReportInput in;
  in.layout = run.layout;
  in.constraints = prepared.report_terms;
  in.moves = anneal->moves + polish->moves;
  in.accepted = anneal->accepted + polish->accepted;
  in.truncated = anneal->time_limited || polish->time_limited;
  in.millis = millis_since(run.started);
  in.seed = run.options.seed;
  PlacementOutcome out = placement_report(in, state);
  report(1.0, PlacePhase::Done);
  return out;
}

}  // namespace

std::expected<PlacementOutcome, PlaceError> refine_placement(const PlaceRun& run, PlaceModel model,
                                                             std::span<const PlacementRow> prior) {
  return stopped_on_failure([&] { return run_refinement(run, model, prior); });
}

namespace {

struct EntryRun {
  const PlaceRequest& request;
  const ParallelismQuery& parallelism;
  std::chrono::steady_clock::time_point started;

  std::expected<PlaceModel, PlaceError> model(PlaceMode mode) const {
    static const kv_model::ParameterScope no_parameters;
    const kv_model::ParameterScope& scope = request.parameters ? *request.parameters : no_parameters;
    auto built = build_place_model(*request.board, *request.circuit, request.layout->constraints, scope,
                                   request.options, std::nullopt, mode);
    if (!built) return std::unexpected(PlaceError{PlaceError::Kind::Failed, built.error()});
    return std::move(*built);
  }

  PlaceRun context(ProgressSink sink, const PlaceStop& stop) const {
    PlaceRun run;
    run.progress = std::move(sink);
    run.board = request.board;
    run.circuit = request.circuit;
    run.layout = request.layout;
    run.options = request.options;
    run.stop = &stop;
    run.started = started;
    return run;
  }

  PlaceStop fresh_stop() const {
    const auto now = std::chrono::steady_clock::now();
    return PlaceStop{request.cancel,
                     placement_deadline(now, placement_time_budget(*request.board, request.options))};
  }
};

// The outcome after the legend note, with its designators.
PlacementOutcome finish(const EntryRun& entry, PlacementOutcome outcome, bool legend) {
  const PlaceRequest& r = entry.request;
  return attach_designators(*r.board, *r.layout, r.options.with_designators,
                            legend_room_note(std::move(outcome), legend), std::nullopt);
}

std::expected<PlacementOutcome, PlaceError> relaxation_path(const EntryRun& entry) {
  std::optional<PlacementOutcome> best;
  bool best_legend = false;
  for (std::size_t t = 0; t < std::size(RELAXATION_TRIES); ++t) {
    const RelaxationTry& row = RELAXATION_TRIES[t];
    auto model = entry.model(PlaceMode::Fresh);
    if (!model) return std::unexpected(model.error());
    const bool legend = model_has_legend_room(*model);
    const bool margin = model_has_margin(*model);
    if (t > 0 && !relaxation_try_runs(RELAXATION_TRIES[t - 1], row, legend, margin)) continue;
    if (!row.legend) clear_model_legend_room(*model);
    if (row.margin < 1.0) model->scale_room(row.margin);
    const PlaceStop stop = entry.fresh_stop();
    const PlaceRun run = entry.context(entry.request.progress, stop);
    auto outcome = place_multistart(run, std::move(*model), entry.parallelism);
    if (!outcome) return std::unexpected(outcome.error());
    if (!best || outcome->unplaced.size() < best->unplaced.size()) {
      best = std::move(*outcome);
      best_legend = !row.legend && legend;
      if (best->unplaced.empty()) break;
    }
  }
  return finish(entry, std::move(*best), best_legend);
}

std::expected<PlacementOutcome, PlaceError> keep_placed_path(const EntryRun& entry, const PlaceStop& stop) {
  const PlaceRun run = entry.context(scaled_progress(entry.request.progress, 0.0, 0.6), stop);
  auto model = entry.model(PlaceMode::KeepPlaced);
  if (!model) return std::unexpected(model.error());
  const bool legend = model_has_legend_room(*model);
  auto first = place_multistart(run, std::move(*model), entry.parallelism);
  if (!first) return std::unexpected(first.error());
  PlacementOutcome best = std::move(*first);
  bool best_legend = false;
  if (legend && !best.unplaced.empty()) {
    auto again = entry.model(PlaceMode::KeepPlaced);
    if (!again) return std::unexpected(again.error());
    clear_model_legend_room(*again);
    auto second = place_multistart(run, std::move(*again), entry.parallelism);
    if (!second) return std::unexpected(second.error());
    if (second->unplaced.size() < best.unplaced.size()) {
      best = std::move(*second);
      best_legend = true;
    }
  }
  auto refine_model = entry.model(PlaceMode::Refine);
  if (!refine_model) return std::unexpected(refine_model.error());
  if (best_legend) clear_model_legend_room(*refine_model);
  const auto report_done = [&] {
    if (entry.request.progress) entry.request.progress({1.0, PlacePhase::Done});
  };
  const bool some_placed = std::ranges::any_of(
      refine_model->parts, [](const PlacePart& p) { return p.existing_side != NO_SIDE; });
  if (best.unplaced.empty() || !some_placed) {
    report_done();
    return finish(entry, std::move(best), best_legend);
  }
  const PlaceRun refine_run = entry.context(scaled_progress(entry.request.progress, 0.6, 1.0), stop);
  auto refined = refine_placement(refine_run, std::move(*refine_model), best.rows);
  if (!refined) return std::unexpected(refined.error());
  report_done();
  std::vector<std::string> already_placed;
  for (const kv_board::BoardPart& p : entry.request.board->parts)
    if (p.placed) already_placed.push_back(p.id);
  if (refinement_kept(best.unplaced, refined->unplaced, already_placed))
    return finish(entry, std::move(*refined), best_legend);
  return finish(entry, std::move(best), best_legend);
}

}  // namespace

std::expected<PlacementOutcome, PlaceError> place_parts_run(const PlaceRequest& request,
                                                            const ParallelismQuery& parallelism) {
  const EntryRun entry{request, parallelism, std::chrono::steady_clock::now()};
  const PlaceStop stop = entry.fresh_stop();
  if (request.progress) request.progress({0.0, PlacePhase::Clusters});
  if (!request.options.keep_placed) return relaxation_path(entry);
  return keep_placed_path(entry, stop);
}

}  // namespace kv_place
