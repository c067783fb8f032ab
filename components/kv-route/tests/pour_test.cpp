// Pour joining on a ladder board whose bottom pour a signal track crosses: the pour net
// gets a router job of its own, left out of the totals; every island but the root is
// joined or recorded open at its first point, and every join connects once the pour is
// filled again; costs are put back and the shared flag follows the mode; islands already
// joined are skipped.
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

  // Every join connects once the pours are filled again: the net loses one unrouted
  // connection per island joined.
  ASSERT_FALSE(joined.empty());
  {
    std::vector<NetResult> routes;
    for (std::size_t j = 0; j < router.jobs.size(); ++j) routes.push_back(net_result(router, j));
    const auto records = gather_route_output(ctx->board, routes, ctx->input);
    auto board = kv_board::build_board(
        board_input_with_routes(ctx->input, records.tracks, records.vias), ctx->drawings);
    ASSERT_TRUE(board.has_value()) << board.error();
    FillCache again = ctx->fill_cache;
    auto refilled = kv_board::fill_board(*board, again, nullptr);
    ASSERT_TRUE(refilled.has_value());
    const auto after = kv_board::board_connectivity(*board, &*refilled);
    EXPECT_EQ(after.nets[gnd].unrouted + joined.size(), before);
  }

  // Joins already made are skipped; with nothing else to join nothing is added.
  const PourJoins again_joined =
      join_pours(router, ctx->board, ctx->connectivity, *fills, pours, true, joined);
  for (const auto& j : again_joined) EXPECT_FALSE(joined.contains(j));
  EXPECT_TRUE(router.shared);
  EXPECT_EQ(router.jobs.size(), 1u);  // the job appended before is found again
}

}  // namespace
}  // namespace kv_route
