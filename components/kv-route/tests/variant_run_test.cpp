// Whole routing attempts on ladder boards, judged by the independent checker, and the
// checker itself caught on broken copies of a good outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "kv-route/variants.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {

using kv_route_ladder::Rung;
using Clock = std::chrono::steady_clock;

RouteContext context_of(Rung rung, std::uint64_t seed, std::chrono::nanoseconds limit) {
  auto input = kv_route_ladder::ladder_input(rung, seed);
  EXPECT_TRUE(input.has_value());
  auto ctx = route_check::make_context(*input, limit, Clock::now());
  EXPECT_TRUE(ctx.has_value()) << ctx.error();
  return std::move(*ctx);
}

// The outcome's figures agree with a recount and its ids are fresh and unique.
void expect_figures_recount(const RouteContext& ctx, const RoutingOutcome& out) {
  EXPECT_EQ(out.open, open_score(ctx, out.connectivity.nets));
  EXPECT_EQ(out.via_count, out.vias.size());
  EXPECT_EQ(out.length_um, length_in_um(track_length(out.tracks)));
  std::set<std::string> taken;
  for (const auto& t : ctx.input.tracks) taken.insert(t.id);
  for (const auto& v : ctx.input.vias) taken.insert(v.id);
  std::set<std::string> seen;
  for (const auto& t : out.tracks) {
    EXPECT_TRUE(seen.insert(t.id).second) << t.id;
    EXPECT_FALSE(taken.contains(t.id)) << t.id;
  }
  for (const auto& v : out.vias) {
    EXPECT_TRUE(seen.insert(v.id).second) << v.id;
    EXPECT_FALSE(taken.contains(v.id)) << v.id;
  }
}

TEST(RouteVariant, LadderRungsPassTheChecker) {
  for (const Rung rung : {Rung::L0, Rung::L1, Rung::L2}) {
    SCOPED_TRACE(std::string(kv_route_ladder::rung_name(rung)));
    const RouteContext ctx = context_of(rung, 1, std::chrono::seconds(10));
    std::vector<RouteProgress> seen;
    auto out = route_variant(ctx, 0, 1.3f, false,
                             [&](const RouteProgress& p) { seen.push_back(p); }, nullptr);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_GT(out->tracks.size(), 5u);
    expect_figures_recount(ctx, *out);
    EXPECT_EQ(route_check::check_routed(ctx, *out, {}), std::vector<std::string>{});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().stage, 1);
    std::cout << kv_route_ladder::rung_name(rung) << ": open " << out->open << " of "
              << open_score(ctx, ctx.connectivity.nets) << ", " << out->via_count << " vias, "
              << out->length_um << " um, " << out->rounds << " rounds\n";
  }
}

}  // namespace
}  // namespace kv_route
