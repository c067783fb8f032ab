// The multi-start run end to end: the same outcome in turn and on threads and on a rerun,
// a generous deadline that is never reached changes nothing, progress runs through the
// phases, a cancel ends the run, and the best start is chosen by problems, unplaced
// parts and cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "kv-model/design.hpp"
#include "kv-model/layout.hpp"
#include "kv-place/lib.hpp"
#include "kv-place/tests/design_generator.hpp"
#include "kv-place/tests/place_fixture.hpp"
#include "kv-place/tests/start_checks.hpp"

namespace kv_place {
namespace {

struct Fixture {
  const kv_board::DesignBundle* bundle;
};

PlaceModel model_of(const kv_board::DesignBundle& b) {
  return *build_place_model(*b.board, *b.circuit, b.design.layout.constraints, {}, {}, std::nullopt, PlaceMode::Fresh);
}

PlaceRun run_of(const kv_board::DesignBundle& b, std::uint64_t starts, double effort, const PlaceStop* stop) {
  PlaceRun run;
  run.board = b.board.get();
  run.circuit = b.circuit.get();
  run.layout = &b.design.layout;
  run.options.starts = starts;
  run.options.effort = effort;
  run.options.seed = 7;
  run.stop = stop;
  return run;
}

std::optional<std::size_t> multistart_one() { return 1; }
std::optional<std::size_t> multistart_sixteen() { return 16; }

// Everything but the run time.
void multistart_expect_same(const PlacementOutcome& a, const PlacementOutcome& b) {
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.unplaced, b.unplaced);
  EXPECT_EQ(a.changes, b.changes);
  EXPECT_EQ(a.constraints, b.constraints);
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(a.fit, b.fit);
  EXPECT_EQ(a.summary, b.summary);
  PlacementMetrics ma = a.metrics, mb = b.metrics;
  ma.millis = mb.millis = 0;
  EXPECT_EQ(ma, mb);
}

TEST(Multistart, SameOutcomeInTurnOnThreadsAndOnARerun) {
  const auto& f = testing::place_fixture("samples", "rp2040-dev-board");
  const PlaceStop stop;
  for (std::uint64_t starts : {4u, 8u}) {
    SCOPED_TRACE(starts);
    const PlaceRun run = run_of(f.bundle, starts, 0.2, &stop);
    auto in_turn = place_multistart(run, model_of(f.bundle), multistart_one);
    auto threaded = place_multistart(run, model_of(f.bundle), multistart_sixteen);
    auto again = place_multistart(run, model_of(f.bundle), multistart_sixteen);
    ASSERT_TRUE(in_turn) << in_turn.error().message;
    ASSERT_TRUE(threaded) << threaded.error().message;
    ASSERT_TRUE(again);
    EXPECT_FALSE(in_turn->metrics.truncated);
    EXPECT_FALSE(in_turn->rows.empty());
    multistart_expect_same(*in_turn, *threaded);
    multistart_expect_same(*threaded, *again);
  }
}

TEST(Multistart, ConstraintsOfEveryKindGetTheirStatusesAlikeInTurnAndOnThreads) {
  const auto& f = testing::place_fixture("samples", "can-node");
  kv_model::Layout layout = f.bundle.design.layout;
  layout.constraints = f.constraints;
  const PlaceStop stop;
  PlaceRun run = run_of(f.bundle, 2, 0.2, &stop);
  run.layout = &layout;
  const auto model = [&] {
    return *build_place_model(*f.bundle.board, *f.bundle.circuit, f.constraints, {}, {}, std::nullopt,
                              PlaceMode::Fresh);
  };
  auto in_turn = place_multistart(run, model(), multistart_one);
  auto threaded = place_multistart(run, model(), multistart_sixteen);
  ASSERT_TRUE(in_turn) << in_turn.error().message;
  ASSERT_TRUE(threaded);
  multistart_expect_same(*in_turn, *threaded);
  ASSERT_GE(in_turn->constraints.size(), f.constraints.size());
  for (std::size_t k = 0; k < f.constraints.size(); ++k) {
    const ConstraintStatus& s = in_turn->constraints[k];
    EXPECT_EQ(s.id, f.constraints[k].id);
    EXPECT_FALSE(s.detail.empty()) << s.id;
  }
  // The edge constraint names a part that does not exist, the near one a missing far end.
  EXPECT_TRUE(in_turn->constraints[0].detail.starts_with("Not applied: ")) << in_turn->constraints[0].detail;
  EXPECT_FALSE(in_turn->constraints[0].met);
  EXPECT_EQ(in_turn->metrics.violations,
            static_cast<std::uint64_t>(std::ranges::count_if(in_turn->constraints, [](const auto& c) { return !c.met; })));
}

TEST(Multistart, AGenerousDeadlineGivesTheUnlimitedResult) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  const PlaceStop unlimited;
  PlaceStop generous;
  generous.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  auto a = place_multistart(run_of(f.bundle, 2, 0.2, &unlimited), model_of(f.bundle), multistart_sixteen);
  auto b = place_multistart(run_of(f.bundle, 2, 0.2, &generous), model_of(f.bundle), multistart_sixteen);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(b->metrics.truncated);
  multistart_expect_same(*a, *b);
}

TEST(Multistart, APassedDeadlineStillPlacesEverythingAndSaysSo) {
  const auto& f = testing::place_fixture("samples", "can-node");
  PlaceStop late;
  late.deadline = std::chrono::steady_clock::now();
  auto out = place_multistart(run_of(f.bundle, 2, 1.0, &late), model_of(f.bundle), multistart_sixteen);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->metrics.truncated);
  EXPECT_TRUE(out->unplaced.empty());
}

TEST(Multistart, ProgressOfOneStartRunsThroughThePhases) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  const PlaceStop stop;
  for (std::uint64_t starts : {0u, 1u}) {
    PlaceRun run = run_of(f.bundle, starts, 0.2, &stop);
    std::vector<PlaceProgress> seen;
    run.progress = [&](const PlaceProgress& p) { seen.push_back(p); };
    ASSERT_TRUE(place_multistart(run, model_of(f.bundle), multistart_sixteen));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (PlaceProgress{0.05, PlacePhase::Global}));
    EXPECT_EQ(seen.back(), (PlaceProgress{1.0, PlacePhase::Done}));
    std::vector<PlacePhase> phases;
    for (const PlaceProgress& p : seen)
      if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
    EXPECT_EQ(phases, (std::vector<PlacePhase>{PlacePhase::Global, PlacePhase::Legalize, PlacePhase::Anneal,
                                               PlacePhase::Polish, PlacePhase::Done}));
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].done, seen[i].done);
  }
}

TEST(Multistart, StartsInTurnMapTheirProgressIntoTheirShare) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  const PlaceStop stop;
  PlaceRun run = run_of(f.bundle, 4, 0.2, &stop);
  std::vector<PlaceProgress> seen;
  run.progress = [&](const PlaceProgress& p) { seen.push_back(p); };
  ASSERT_TRUE(place_multistart(run, model_of(f.bundle), multistart_one));
  // Start 2 reports legalize at 0.5 of its own share.
  EXPECT_NE(std::ranges::find(seen, PlaceProgress{0.05 + 0.95 * (2 + 0.5) / 4, PlacePhase::Legalize}), seen.end());
  EXPECT_DOUBLE_EQ(0.05 + 0.95 * (2 + 0.5) / 4, 0.64375);
  seen.clear();
  ASSERT_TRUE(place_multistart(run, model_of(f.bundle), multistart_sixteen));
  // On threads only start 0 reports.
  const auto legalize = std::ranges::count_if(seen, [](const PlaceProgress& p) { return p.phase == PlacePhase::Legalize; });
  EXPECT_EQ(legalize, 1);
  EXPECT_NE(std::ranges::find(seen, PlaceProgress{0.525, PlacePhase::Legalize}), seen.end());
}

TEST(Multistart, ACancelEndsTheRunInTurnAndOnThreads) {
  const auto& f = testing::place_fixture("samples", "can-node");
  for (auto parallelism : {multistart_one, multistart_sixteen}) {
    std::atomic<bool> cancel{false};
    const PlaceStop stop{&cancel, std::nullopt};
    PlaceRun run = run_of(f.bundle, 4, 1.0, &stop);
    run.progress = [&](const PlaceProgress& p) {
      if (p.phase == PlacePhase::Anneal) cancel = true;
    };
    auto out = place_multistart(run, model_of(f.bundle), parallelism);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, PlaceError::Kind::Cancelled);
  }
}

StartResult result(std::uint64_t unplaced, double cost, const PlaceModel& model) {
  return StartResult{State(model, {}), unplaced, cost, 0, 0, false};
}

TEST(Multistart, TheBestStartIsSoundThenFullerThenCheaperThenEarlier) {
  const PlaceModel model;
  const std::vector<std::string> none;
  const std::vector<std::string> broken{"`U1` and `U2` overlap"};
  struct Row {
    std::vector<std::pair<std::uint64_t, double>> starts;
    std::vector<std::vector<std::string>> problems;
    std::size_t best;
  };
  const std::vector<Row> rows = {
      {{{0, 5.0}, {0, 5.0}}, {none, none}, 0},       // a full tie keeps start 0
      {{{2, 5.0}, {0, 5.0}}, {none, broken}, 0},     // sound beats fuller
      {{{2, 5.0}, {1, 9.0}}, {none, none}, 1},       // fewer unplaced beats cheaper
      {{{1, 5.0}, {1, 4.0}, {1, 4.0}}, {none, none, none}, 1},
      {{{1, 0.0}, {1, -0.0}}, {none, none}, 1},      // -0 sorts below +0
      {{{3, 1.0}, {1, 9.0}}, {broken, broken}, 1},   // both broken: fewer unplaced
  };
  for (const Row& r : rows) {
    std::vector<StartResult> results;
    for (const auto& [u, c] : r.starts) results.push_back(result(u, c, model));
    EXPECT_EQ(best_start(results, r.problems), r.best);
  }
}

// A start that fails inside its thread reaches the caller as the internal stop.
TEST(Multistart, AnInternalFailureBecomesTheUnexpectedStop) {
  const auto& f = testing::place_fixture("samples", "usb-c-night-light");
  const PlaceStop stop;
  PlaceRun run = run_of(f.bundle, 2, 0.2, &stop);
  run.progress = [](const PlaceProgress& p) {
    if (p.phase == PlacePhase::Polish) throw std::runtime_error("index 9 out of range");
  };
  for (auto parallelism : {multistart_one, multistart_sixteen}) {
    auto out = place_multistart(run, model_of(f.bundle), parallelism);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, PlaceError::Kind::Stopped);
    EXPECT_EQ(out.error().message, "Placement stopped unexpectedly (index 9 out of range).");
  }
}

TEST(Multistart, GeneratedDesignsPlaceSoundly) {
  const PlaceStop stop;
  for (std::uint64_t seed : {3u, 11u}) {
    SCOPED_TRACE(seed);
    const kv_board::DesignBundle b = testing::generated_bundle(seed, 60);
    ASSERT_TRUE(b.board && b.circuit);
    auto out = place_multistart(run_of(b, 2, 0.2, &stop), model_of(b), multistart_sixteen);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->metrics.overlaps, 0u);
  }
}

}  // namespace
}  // namespace kv_place
