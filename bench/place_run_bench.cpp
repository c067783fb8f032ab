// The whole placer on generated designs of 50, 200 and 1,000 parts, side by side in one
// run with two references:
//   - a plain placer written here: every part at a random legal position, then random
//     swaps and moves kept while the half-perimeter wirelength falls, until 20 tries per
//     part in a row bring nothing;
//   - the global placement alone, legalised (no annealing, no polish).
// `place_multistart` runs 4 starts without a deadline on the machine's threads. Each
// benchmark reports the `hpwl` of its result (the report's wire measure) and, for the
// placer, its ratio to the plain placer's; the placer also reports moves per second and
// the share of each stage of one start (preparation and global placement, coarse
// annealing, legalisation, fine annealing, polish).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>

#include "kv-place/global.hpp"
#include "kv-place/legalize.hpp"
#include "kv-place/lib.hpp"
#include "kv-place/report.hpp"
#include "place_generated.hpp"

namespace {

using namespace kv_place;
using Clock = std::chrono::steady_clock;

struct Board {
  kv_board::DesignBundle bundle;
  PlaceModel model;
};

const Board& board(std::size_t parts) {
  static std::map<std::size_t, std::unique_ptr<Board>> made;
  auto& slot = made[parts];
  if (slot) return *slot;
  slot = std::make_unique<Board>();
  slot->bundle = bench::generated(11, parts);
  slot->model = *build_place_model(*slot->bundle.board, *slot->bundle.circuit, {}, {}, {}, std::nullopt,
                                   PlaceMode::Fresh);
  return *slot;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// ---- the plain reference placer ----

double net_hpwl(const State& s, std::size_t net) {
  Box b = Box::empty();
  std::size_t n = 0;
  for (const auto& [part, pin] : s.model->nets[net].pins)
    if (auto p = s.pin_position(part, pin)) {
      b.include(*p);
      ++n;
    }
  return n >= 2 ? b.width() + b.height() : 0.0;
}

double nets_hpwl(const State& s, std::span<const std::size_t> nets) {
  double sum = 0;
  for (std::size_t n : nets)
    if (s.model->nets[n].kind != NetKind::Ground) sum += net_hpwl(s, n);
  return sum;
}

State reference_placement(const PlaceModel& model) {
  std::vector<PlaceUnit> units;
  for (std::size_t p = 0; p < model.parts.size(); ++p) {
    if (!model.parts[p].to_place) continue;
    AssemblyMember m;
    m.part = p;
    units.push_back(make_placement_unit(model, {m}));
  }
  State s(model, std::move(units));
  std::mt19937_64 rng(5);
  const Box& board = model.board_box;
  std::uniform_real_distribution<double> ux(board.x0, board.x1), uy(board.y0, board.y1);
  const double g = model.option_value;
  for (std::size_t u = 0; u < s.units.size(); ++u) {
    std::uniform_int_distribution<std::size_t> pick(0, s.units[u].choices.size() - 1);
    for (int k = 0; k < 2000; ++k) {
      const UnitPose p{snap_to_grid(ux(rng), g), snap_to_grid(uy(rng), g), pick(rng)};
      if (s.unit_legal(u, p, [u](std::size_t q) { return q == u; })) {
        s.set_unit_pose(u, p);
        s.refresh_unit(u);
        break;
      }
    }
  }
  std::vector<std::size_t> placed;
  for (std::size_t u = 0; u < s.units.size(); ++u)
    if (s.unit_poses[u]) placed.push_back(u);
  if (placed.size() < 2) return s;
  std::uniform_int_distribution<std::size_t> any(0, placed.size() - 1);
  std::uniform_real_distribution<double> step(-3, 3);
  std::size_t idle = 0;
  std::vector<std::size_t> nets, constraints;
  while (idle < 20 * placed.size()) {
    const std::size_t a = placed[any(rng)];
    const bool swap = rng() % 2 == 0;
    const std::size_t b = placed[any(rng)];
    std::vector<std::size_t> moved{a};
    if (swap && b != a) moved.push_back(b);
    const UnitPose pa = *s.unit_poses[a];
    UnitPose na = pa, nb{};
    if (moved.size() == 2) {
      const UnitPose pb = *s.unit_poses[b];
      na = pose_at_centre(s, a, pa.choice, unit_centre(s, b, pb));
      nb = pose_at_centre(s, b, pb.choice, unit_centre(s, a, pa));
    } else {
      na = snap_pose(s, a, {pa.x + step(rng), pa.y + step(rng), pa.choice});
    }
    const auto ignore = [&](std::size_t q) { return std::ranges::find(moved, q) != moved.end(); };
    bool legal = s.unit_legal(a, na, ignore);
    if (legal && moved.size() == 2) legal = s.unit_legal(b, nb, ignore) && !s.units_conflict(a, na, b, nb);
    ++idle;
    if (!legal) continue;
    s.affected_by(moved, nets, constraints);
    const double before = nets_hpwl(s, nets);
    const UnitPose pb = moved.size() == 2 ? *s.unit_poses[b] : UnitPose{};
    s.set_unit_pose(a, na);
    if (moved.size() == 2) s.set_unit_pose(b, nb);
    if (nets_hpwl(s, nets) < before - 1e-9) {
      for (std::size_t u : moved) s.refresh_unit(u);
      idle = 0;
    } else {
      s.set_unit_pose(a, pa);
      if (moved.size() == 2) s.set_unit_pose(b, pb);
    }
  }
  s.recompute_costs();
  return s;
}

std::map<std::size_t, double>& reference_hpwl() {
  static std::map<std::size_t, double> values;
  return values;
}

double reference_for(std::size_t parts) {
  auto& values = reference_hpwl();
  if (auto it = values.find(parts); it != values.end()) return it->second;
  const State s = reference_placement(board(parts).model);
  return values[parts] = wire_measures(s).first;
}

void BM_Reference(benchmark::State& state) {
  const Board& b = board(static_cast<std::size_t>(state.range(0)));
  double hpwl = 0;
  std::size_t unplaced = 0;
  for (auto _ : state) {
    const State s = reference_placement(b.model);
    hpwl = wire_measures(s).first;
    unplaced = 0;
    for (const PlaceUnit& u : s.units) unplaced += !s.unit_poses[&u - s.units.data()];
  }
  reference_hpwl()[static_cast<std::size_t>(state.range(0))] = hpwl;
  state.counters["hpwl"] = hpwl;
  state.counters["unplaced"] = static_cast<double>(unplaced);
}

// ---- the global placement, legalised ----

void BM_GlobalLegalised(benchmark::State& state) {
  const Board& b = board(static_cast<std::size_t>(state.range(0)));
  const PlaceStop stop;
  double hpwl = 0;
  for (auto _ : state) {
    PlaceModel model = b.model;
    const Prepared prepared = prepare_placement(*b.bundle.board, *b.bundle.circuit, model);
    State s(model, prepared.units);
    const std::vector<UnitPose> rows = global_place(s);
    s.recompute_costs();
    legalize_placement(s, rows, prepared.cost_terms, stop);
    hpwl = wire_measures(s).first;
  }
  state.counters["hpwl"] = hpwl;
  state.counters["vs_reference"] = hpwl / reference_for(static_cast<std::size_t>(state.range(0)));
}

// ---- the placer ----

void BM_Multistart(benchmark::State& state) {
  const std::size_t parts = static_cast<std::size_t>(state.range(0));
  const Board& b = board(parts);
  const PlaceStop stop;
  double hpwl = 0, moves = 0, elapsed = 0;
  std::size_t unplaced = 0;
  for (auto _ : state) {
    PlaceRun run;
    run.board = b.bundle.board.get();
    run.circuit = b.bundle.circuit.get();
    run.layout = &b.bundle.design.layout;
    run.options.starts = 4;
    run.stop = &stop;
    const Clock::time_point t0 = Clock::now();
    auto out = place_multistart(run, b.model);
    elapsed = seconds(Clock::now() - t0);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      return;
    }
    hpwl = out->metrics.hpwl;
    moves = static_cast<double>(out->metrics.moves);
    unplaced = out->unplaced.size();
  }
  state.counters["hpwl"] = hpwl;
  state.counters["vs_reference"] = hpwl / reference_for(parts);
  state.counters["moves_per_s"] = moves / elapsed;
  state.counters["unplaced"] = static_cast<double>(unplaced);
}

// The stages of one start, timed one by one in the order a start runs them.
void BM_StartStages(benchmark::State& state) {
  const Board& b = board(static_cast<std::size_t>(state.range(0)));
  const PlaceStop stop;
  std::array<double, 5> share{};
  for (auto _ : state) {
    std::array<double, 5> t{};
    Clock::time_point mark = Clock::now();
    const auto lap = [&](std::size_t k) {
      const Clock::time_point now = Clock::now();
      t[k] += seconds(now - mark);
      mark = now;
    };
    PlaceModel model = b.model;
    const Prepared prepared = prepare_placement(*b.bundle.board, *b.bundle.circuit, model);
    State s(model, prepared.units);
    const std::vector<UnitPose> rows = global_place(s);
    for (std::size_t u = 0; u < s.units.size(); ++u) {
      s.set_unit_pose(u, rows[u]);
      s.refresh_unit(u);
    }
    s.reset_congestion(2.0);
    lap(0);
    PlaceRng rng = seed_start_generator(1, 0);
    anneal_placement(s, rng, {1.0, 0.1, 0.03, 0.55, false}, stop, [](double) {});
    lap(1);
    s.reset_congestion(1.0);
    const std::vector<UnitPose> targets = legalize_start_positions(s, rows);
    for (std::size_t u = 0; u < s.units.size(); ++u) {
      s.set_unit_pose(u, std::nullopt);
      s.refresh_unit(u);
    }
    legalize_placement(s, targets, prepared.cost_terms, stop);
    lap(2);
    anneal_placement(s, rng, {0.5, 0.1, 0.1, 0.75, true}, stop, [](double) {});
    lap(3);
    {
      const std::vector<PlaceUnit>& units = s.units;
      s.split_units([&units](std::size_t u) { return !units[u].clustered; }, prepared.cost_terms);
    }
    polish_placement(s, rng, stop);
    s.untangle_by_half_turns();
    lap(4);
    const double total = t[0] + t[1] + t[2] + t[3] + t[4];
    for (std::size_t k = 0; k < 5; ++k) share[k] = t[k] / total;
  }
  state.counters["prepare_global"] = share[0];
  state.counters["coarse"] = share[1];
  state.counters["legalise"] = share[2];
  state.counters["fine"] = share[3];
  state.counters["polish"] = share[4];
}

BENCHMARK(BM_Reference)->Arg(50)->Arg(200)->Arg(1000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlobalLegalised)->Arg(50)->Arg(200)->Arg(1000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Multistart)->Arg(50)->Arg(200)->Arg(1000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartStages)->Arg(50)->Arg(200)->Arg(1000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
