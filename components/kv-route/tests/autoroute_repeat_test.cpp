// The same run gives the same result whatever the size of the data-parallel pool and when
// run again: on the steady clock for boards that route complete within a limit far from
// every deadline, so that no phase is cut short by the clock, and on the autorouter's clock
// seam for a board whose phases end at their deadlines.
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <chrono>
#include <optional>

#include "kv-route/autoroute_entry.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {

using kv_route_ladder::Rung;

RouteResult timeless(RouteResult r) {
  r.stats.time = 0;
  return r;
}

// With `step`, every run is on the clock seam moving that much per reading, so that each
// phase ends after a count of readings whatever the machine's speed; the time it reports
// is then a count too and is compared with the rest. The interactive finisher reads the
// steady clock for its own deadlines, so on the seam one that changes nothing stands in.
void expect_repeatable(const BoardInput& input, const RouteOptions& options,
                       std::optional<std::chrono::nanoseconds> step = std::nullopt,
                       std::optional<RouteResult>* kept = nullptr) {
  std::optional<RouteResult> first;
  for (const std::size_t threads : {1, 2, 4, 8, 16, 16}) {
    tbb::global_control pool(tbb::global_control::max_allowed_parallelism, threads);
    std::optional<ScopedRouteClock> clock;
    std::optional<ScopedFinisher> finisher;
    if (step) {
      clock.emplace(*step);
      finisher.emplace([](const BoardInput&, const DrawingSource&, const FinishRequest&,
                          const std::atomic<bool>*) { return std::optional<FinishOutcome>(); });
    }
    auto run = run_autoroute(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
    ASSERT_TRUE(run.has_value()) << run.error();
    if (!step) {
      ASSERT_LT(run->stats.time, 60.0) << "too near the limit to compare";
    }
    if (!first) {
      first = step ? std::move(*run) : timeless(std::move(*run));
      EXPECT_FALSE(first->tracks.empty());
      continue;
    }
    const RouteResult again = step ? std::move(*run) : timeless(std::move(*run));
    EXPECT_EQ(again.tracks, first->tracks) << threads << " threads";
    EXPECT_EQ(again.vias, first->vias) << threads << " threads";
    EXPECT_EQ(again.change, first->change) << threads << " threads";
    EXPECT_EQ(again.stats, first->stats) << threads << " threads";
  }
  if (kept) *kept = std::move(first);
}

RouteOptions far_limit(bool keep = false) {
  RouteOptions options;
  options.time_limit = std::chrono::seconds(120);
  options.keep_existing = keep;
  return options;
}

class LadderRepeat : public ::testing::TestWithParam<Rung> {};

TEST_P(LadderRepeat, SameResultOnEveryPoolSizeAndTwiceInARow) {
  auto input = kv_route_ladder::ladder_input(GetParam(), 1);
  ASSERT_TRUE(input.has_value()) << input.error();
  expect_repeatable(*input, far_limit());
}

// Sanitized builds run too slowly to keep L1 and L2 far from their deadlines.
#if defined(__SANITIZE_ADDRESS__)
INSTANTIATE_TEST_SUITE_P(Rungs, LadderRepeat, ::testing::Values(Rung::L0),
#else
INSTANTIATE_TEST_SUITE_P(Rungs, LadderRepeat, ::testing::Values(Rung::L0, Rung::L1, Rung::L2),
#endif
                         [](const auto& info) { return std::string(kv_route_ladder::rung_name(info.param)); });

// L3 never routes complete: its rounds, repairs and tidying end at their deadlines. On the
// seam those come after fixed counts of readings, so the result must still repeat. Half a
// second a reading keeps a run near 10 s in an optimised build; sanitized builds would take
// many minutes.
#if !defined(__SANITIZE_ADDRESS__)
TEST(Repeat, DeadlineBoundRungOnTheClockSeam) {
  auto input = kv_route_ladder::ladder_input(Rung::L3, 1);
  ASSERT_TRUE(input.has_value()) << input.error();
  std::optional<RouteResult> result;
  expect_repeatable(*input, far_limit(), std::chrono::milliseconds(500), &result);
  ASSERT_TRUE(result.has_value());
  // Cut short by its deadlines, not complete far from them as the rungs above.
  EXPECT_LT(result->stats.connections_routed, result->stats.connections);
}
#endif

// Through the second pass: L0 with N6 boxed in by a kept automatic ring of N5.
TEST(Repeat, KeptRoutesAndTheSecondPass) {
  auto input = kv_route_ladder::boxed_in_l0(true, false);
  ASSERT_TRUE(input.has_value()) << input.error();
  expect_repeatable(*input, far_limit(true));
}

}  // namespace
}  // namespace kv_route
