// The same run gives the same result whatever the size of the data-parallel pool and when
// run again: the boards here route complete within a limit far from every deadline, so no
// phase is cut short by the clock.
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include "kv-route/autoroute_entry.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {

using kv_route_ladder::Rung;

RouteResult timeless(RouteResult r) {
  r.stats.time = 0;
  return r;
}

void expect_repeatable(const BoardInput& input, const RouteOptions& options) {
  std::optional<RouteResult> first;
  for (const std::size_t threads : {1, 2, 4, 8, 16, 16}) {
    tbb::global_control pool(tbb::global_control::max_allowed_parallelism, threads);
    auto run = run_autoroute(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_LT(run->stats.time, 60.0) << "too near the limit to compare";
    if (!first) {
      first = timeless(std::move(*run));
      EXPECT_FALSE(first->tracks.empty());
      continue;
    }
    const RouteResult again = timeless(std::move(*run));
    EXPECT_EQ(again.tracks, first->tracks) << threads << " threads";
    EXPECT_EQ(again.vias, first->vias) << threads << " threads";
    EXPECT_EQ(again.change, first->change) << threads << " threads";
    EXPECT_EQ(again.stats, first->stats) << threads << " threads";
  }
}

RouteOptions far_limit(bool keep = false) {
  RouteOptions options;
  options.time_limit = std::chrono::seconds(120);
  options.keep_existing = keep;
  return options;
}

class LadderRepeat : public testing::TestWithParam<Rung> {};

TEST_P(LadderRepeat, SameResultOnEveryPoolSizeAndTwiceInARow) {
  auto input = kv_route_ladder::ladder_input(GetParam(), 1);
  ASSERT_TRUE(input.has_value()) << input.error();
  expect_repeatable(*input, far_limit());
}

// Sanitized builds run too slowly to keep L1 and L2 far from their deadlines.
#if defined(__SANITIZE_ADDRESS__)
INSTANTIATE_TEST_SUITE_P(Rungs, LadderRepeat, testing::Values(Rung::L0),
#else
INSTANTIATE_TEST_SUITE_P(Rungs, LadderRepeat, testing::Values(Rung::L0, Rung::L1, Rung::L2),
#endif
                         [](const auto& info) { return std::string(kv_route_ladder::rung_name(info.param)); });

// Through the second pass: L0 with N6 boxed in by a kept automatic ring of N5.
TEST(Repeat, KeptRoutesAndTheSecondPass) {
  auto input = kv_route_ladder::boxed_in_l0(true, false);
  ASSERT_TRUE(input.has_value()) << input.error();
  expect_repeatable(*input, far_limit(true));
}

}  // namespace
}  // namespace kv_route
