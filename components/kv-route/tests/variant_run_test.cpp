// Whole routing attempts on ladder boards, judged by the independent checker, and the
// checker itself caught on broken copies of a good outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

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

// Each check must catch a fault planted in a good outcome.
TEST(RouteCheck, CatchesBrokenCopiesOfAGoodOutcome) {
  const RouteContext ctx = context_of(Rung::L1, 1, std::chrono::seconds(10));
  auto good = route_variant(ctx, 0, 1.3f, false, nullptr, nullptr);
  ASSERT_TRUE(good.has_value());
  ASSERT_FALSE(good->vias.empty());
  ASSERT_EQ(route_check::check_routed(ctx, *good, {}), std::vector<std::string>{});

  // A via moved onto a pad of another net.
  {
    RoutingOutcome bad = *good;
    const std::string net = bad.vias[0].net;
    const kv_board::BoardPad* other = nullptr;
    for (const auto& pad : ctx.board.pads) {
      if (pad.net && ctx.board.nets[*pad.net].name != net && pad.layers.size() > 1) other = &pad;
    }
    if (other == nullptr) {
      for (const auto& pad : ctx.board.pads) {
        if (pad.net && ctx.board.nets[*pad.net].name != net) other = &pad;
      }
    }
    ASSERT_NE(other, nullptr);
    bad.vias[0].at = {kv_model::expr_number(other->position.x / 1e6),
                      kv_model::expr_number(other->position.y / 1e6)};
    EXPECT_FALSE(route_check::check_with_drc(ctx, bad, {}).empty());
    EXPECT_FALSE(route_check::check_geometry(ctx, bad).empty());
  }
  // A track dropped while the outcome still counts its connection made.
  {
    RoutingOutcome bad = *good;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < bad.tracks.size(); ++i) {
      if (bad.tracks[i].path.size() > bad.tracks[longest].path.size()) longest = i;
    }
    bad.tracks.erase(bad.tracks.begin() + static_cast<std::ptrdiff_t>(longest));
    EXPECT_FALSE(route_check::check_with_drc(ctx, bad, {}).empty());
    EXPECT_FALSE(route_check::check_geometry(ctx, bad).empty());
  }
  // Counts that disagree with the copper.
  {
    RoutingOutcome bad = *good;
    bad.connectivity.nets[ctx.plan.front().net].unrouted += 1;
    EXPECT_EQ(route_check::check_with_drc(ctx, bad, {}).size(), 1u);
  }
  {
    RoutingOutcome bad = *good;
    auto& islands = bad.connectivity.pad_islands;
    std::size_t p = 0;
    while (p < islands.size() && !islands[p]) ++p;
    ASSERT_LT(p, islands.size());
    islands[p] = *islands[p] + 100'000;  // an island no other pad is in
    EXPECT_FALSE(route_check::check_geometry(ctx, bad).empty());
  }
}

// Far from every deadline an attempt repeats exactly, and the four attempts at once give
// what four attempts one after another give.
TEST(RunVariants, RepeatExactlyAndMatchAttemptsOneByOne) {
  const RouteContext ctx = context_of(Rung::L1, 2, std::chrono::seconds(100));
  std::mutex lock;
  std::set<std::thread::id> reporters;
  int reports = 0;
  const auto slots = run_variants(ctx, nullptr, [&](const RouteProgress&) {
    std::lock_guard hold(lock);
    reporters.insert(std::this_thread::get_id());
    ++reports;
  }, nullptr);
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_GT(reports, 0);
  EXPECT_EQ(reporters.size(), 1u);  // variant 0 alone
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(slots[i].outcome.has_value());
    EXPECT_FALSE(slots[i].context_b);
    auto alone = route_variant(ctx, i, VARIANTS[i].greed, VARIANTS[i].power_last, nullptr, nullptr);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->tracks, slots[i].outcome->tracks);
    EXPECT_EQ(alone->vias, slots[i].outcome->vias);
    EXPECT_EQ(alone->open, slots[i].outcome->open);
    EXPECT_EQ(alone->rounds, slots[i].outcome->rounds);
  }
  auto chosen = choose_outcome(std::vector<VariantSlot>(slots.begin(), slots.end()), ctx.started);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(route_check::check_routed(ctx, chosen->outcome, {}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kv_route
