// Whole starts and the multi-start run on real circuits and generated designs: after
// legalisation and after the whole start nothing overlaps, everything lies on the board,
// the cached costs equal a recomputation, and the run never refuses its own result.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "kv-board/design_bundle.hpp"
#include "kv-place/global.hpp"
#include "kv-place/legalize.hpp"
#include "kv-place/lib.hpp"
#include "kv-place/tests/design_generator.hpp"
#include "kv-place/tests/place_fixture.hpp"
#include "kv-place/tests/start_checks.hpp"
#include "kv-place/tests/state_invariants.hpp"

namespace kv_place {
namespace {

using testing::placement_breach;

// Each on the fixtures' 80 x 60 mm board (the fixture cache keeps one size per design).
struct Case {
  std::string folder;
  std::string name;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"samples", "rp2040-dev-board"},
      {"samples", "usb-c-night-light"},
      {"samples", "can-node"},
      {"samples", "esp32-wifi-sensor"},
      {"cores", "stm32f103-core"},
  };
  return list;
}

struct Run {
  PlaceModel model;
  Prepared prepared;
  StartInput input;
};

std::unique_ptr<Run> prepare(const kv_board::DesignBundle& bundle, double effort) {
  auto run = std::make_unique<Run>();
  auto model = build_place_model(*bundle.board, *bundle.circuit, {}, {}, {}, std::nullopt, PlaceMode::Fresh);
  if (!model) return nullptr;
  run->model = std::move(*model);
  run->prepared = prepare_placement(*bundle.board, *bundle.circuit, run->model);
  run->input.model = &run->model;
  run->input.units = run->prepared.units;
  run->input.cost_terms = run->prepared.cost_terms;
  run->input.effort = effort;
  State shared(run->model, run->input.units);
  run->input.global = global_place(shared);
  run->input.edges = shared.unit_edges;
  return run;
}

const PlaceStop START_NO_STOP{};

TEST(Start, LegalisedAndFinishedStatesAreSoundOnTheFixtures) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto& f = testing::place_fixture(c.folder, c.name);
    auto run = prepare(f.bundle, 0.3);
    ASSERT_TRUE(run);
    run->input.stop = &START_NO_STOP;
    // Legalisation alone, from the global rows.
    {
      State s(run->model, run->input.units);
      s.unit_edges = run->input.edges;
      legalize_placement(s, run->input.global, run->input.cost_terms, START_NO_STOP);
      EXPECT_EQ(placement_breach(s, f.bundle.board->area), std::nullopt);
      EXPECT_EQ(testing::state_breach(s), std::nullopt);
    }
    const StartOutcome out = run_placement_start(run->input, seed_start_generator(1, 0), [](PlacePhase, double) {});
    ASSERT_TRUE(out);
    EXPECT_EQ(placement_breach(out->state, f.bundle.board->area), std::nullopt);
    EXPECT_EQ(testing::state_breach(out->state), std::nullopt);
    EXPECT_EQ(find_placement_problems(out->state), std::vector<std::string>{});
    EXPECT_GT(out->moves, 0u);
    EXPECT_FALSE(out->truncated);
  }
}

TEST(Start, GeneratedDesignsEndSoundAtEveryStartSeed) {
  for (const auto& [seed, parts] : std::vector<std::pair<std::uint64_t, std::size_t>>{{3, 60}, {11, 120}, {5, 40}}) {
    SCOPED_TRACE(seed);
    const kv_board::DesignBundle b = testing::generated_bundle(seed, parts);
    ASSERT_TRUE(b.board && b.circuit);
    auto run = prepare(b, 0.3);
    ASSERT_TRUE(run);
    run->input.stop = &START_NO_STOP;
    for (std::uint64_t start : {0u, 1u}) {
      const StartOutcome out = run_placement_start(run->input, seed_start_generator(seed, start), [](PlacePhase, double) {});
      ASSERT_TRUE(out);
      EXPECT_EQ(placement_breach(out->state, b.board->area), std::nullopt);
      EXPECT_EQ(testing::state_breach(out->state), std::nullopt);
      EXPECT_EQ(find_placement_problems(out->state), std::vector<std::string>{});
      EXPECT_EQ(out->unplaced, 0u);
    }
  }
}

}  // namespace
}  // namespace kv_place
