// Pour joining on a ladder board whose bottom pour a signal track crosses: the pour net
// gets a router job of its own, left out of the totals; every island but the root is
// joined or recorded open at its first point; costs are put back and the shared flag
// follows the mode; islands already joined are skipped.
#include "kv-route/pour.hpp"

#include <gtest/gtest.h>

#include "kv-board/build.hpp"
#include "kv-route/variants.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {

using Clock = std::chrono::steady_clock;

TEST(JoinPours, EveryIslandJoinedOrRecordedOpen) {
  auto input = kv_route_ladder::ladder_input(kv_route_ladder::Rung::L1, 1);
  ASSERT_TRUE(input.has_value());
  std::string signal;
  for (const auto& [pin, net] : input->pin_nets) {
    if (net != "GND" && signal.empty()) signal = net;
  }
  kv_model::ResolvedTrack cut;
  cut.id = "cut";
  cut.net = signal;
  cut.layer = kv_model::CopperLayer::Back;
  cut.width = 0.3;
  cut.path = {kv_model::ResolvedXy{-24.45, 0.0}, kv_model::ResolvedXy{24.45, 0.0}};
  input->tracks.push_back(cut);
  auto ctx = route_check::make_context(*input, std::chrono::seconds(10), Clock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  FillCache cache = ctx->fill_cache;
  auto fills = kv_board::fill_board(ctx->board, cache, nullptr);
  ASSERT_TRUE(fills.has_value());
  std::vector<NetJob> pours;
  for (const auto& j : ctx->plan) {
    if (j.kind.tag == JobKind::Tag::Pour) pours.push_back(j);
  }
  ASSERT_EQ(pours.size(), 1u);
  const std::uint64_t gnd = pours[0].net;
  const std::uint64_t before = ctx->connectivity.nets[gnd].unrouted;
  ASSERT_GE(before, 1u);

  Router router = Router::make(ctx->board, ctx->connectivity, ctx->world, {}, SearchCosts::make(
                                   ctx->world.grid.layers, ctx->pitch), 0xFF, {}, nullptr,
                               Clock::now() + std::chrono::seconds(60));
  const SearchCosts costs = router.costs;
  const PourJoins joined =
      join_pours(router, ctx->board, ctx->connectivity, *fills, pours, false, {});
  EXPECT_EQ(router.costs, costs);  // put back
  EXPECT_FALSE(router.shared);
  ASSERT_EQ(router.jobs.size(), 1u);  // appended for the pour net, left out of the totals
  EXPECT_EQ(router.left_out[0], 1u);
  EXPECT_EQ(open_total(router), 0u);
  EXPECT_TRUE(find_conflicts(router).empty());
  EXPECT_EQ(joined.size() + router.states[0].open.size(), pours[0].pad_groups.size() - 1);
  for (const Route& r : router.states[0].routes) EXPECT_EQ(r.attach, Attach::to_pour());
  for (const OpenConnection& o : router.states[0].open) {
    EXPECT_FALSE(o.located);
    EXPECT_TRUE(o.blockers.empty());
  }

  // Joins already made are skipped; with nothing else to join nothing is added.
  const PourJoins again_joined =
      join_pours(router, ctx->board, ctx->connectivity, *fills, pours, true, joined);
  for (const auto& j : again_joined) EXPECT_FALSE(joined.contains(j));
  EXPECT_TRUE(router.shared);
  EXPECT_EQ(router.jobs.size(), 1u);  // the job appended before is found again
  (void)gnd;
}

}  // namespace
}  // namespace kv_route
