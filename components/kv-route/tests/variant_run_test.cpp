// Whole routing attempts on ladder boards, judged by the independent checker, and the
// checker itself caught on broken copies of a good outcome.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <iostream>
#include "kv-board/obstacles.hpp"
#include "kv-route/variants.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {

using kv_route_ladder::Rung;
using VariantRunClock = std::chrono::steady_clock;

RouteContext context_of(Rung rung, std::uint64_t seed, std::chrono::nanoseconds limit) {
  auto input = kv_route_ladder::ladder_input(rung, seed);
  EXPECT_TRUE(input.has_value());
  auto ctx = route_check::make_context(*input, limit, VariantRunClock::now());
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

// With a limit far from every deadline: the attempt passes the checker, gives the same
// outcome on a pool of one thread, and its router read the context's obstacle planes
// without copying them. Each run has a start of its own. A run repeats exactly only when
// no deadline cuts a phase short, which a slow sanitizer run may meet; the outcomes are
// then only judged by the checker. The release build must meet none.
TEST(RouteVariant, LadderRungsPassTheChecker) {
  for (const Rung rung : {Rung::L0, Rung::L1, Rung::L2}) {
    SCOPED_TRACE(std::string(kv_route_ladder::rung_name(rung)));
    const RouteContext ctx = context_of(rung, 1, std::chrono::seconds(100));
    std::vector<RouteProgress> seen;
    bool shared = false;
    VariantRun run;
    run.planes_shared = &shared;
    auto out = [&] {
      tbb::global_control pool(tbb::global_control::max_allowed_parallelism, 16);
      return route_variant(ctx, 0, 1.3f, false,
                           [&](const RouteProgress& p) { seen.push_back(p); }, nullptr, run);
    }();
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_TRUE(shared);
    {
      RouteContext later = ctx;
      later.started = VariantRunClock::now();
      tbb::global_control pool(tbb::global_control::max_allowed_parallelism, 1);
      auto alone = route_variant(later, 0, 1.3f, false, nullptr, nullptr);
      ASSERT_TRUE(alone.has_value()) << alone.error();
#if !defined(__SANITIZE_ADDRESS__)
      EXPECT_FALSE(out->cut_short);
      EXPECT_FALSE(alone->cut_short);
#endif
      if (!out->cut_short && !alone->cut_short) {
        EXPECT_EQ(alone->tracks, out->tracks);
        EXPECT_EQ(alone->vias, out->vias);
        EXPECT_EQ(alone->open, out->open);
        EXPECT_EQ(alone->rounds, out->rounds);
      } else {
        expect_figures_recount(later, *alone);
        EXPECT_EQ(route_check::check_routed(later, *alone, {}), std::vector<std::string>{});
      }
    }
    EXPECT_GT(out->tracks.size(), 5u);
    expect_figures_recount(ctx, *out);
    EXPECT_EQ(route_check::check_routed(ctx, *out, {}), std::vector<std::string>{});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().stage, 1);
    std::cout << kv_route_ladder::rung_name(rung) << ": open " << out->open << " of "
              << open_score(ctx, ctx.connectivity.nets) << ", " << out->via_count << " vias, "
              << out->length_um << " um, " << out->rounds << " rounds"
              << (out->cut_short ? " (cut short)" : "") << "\n";
  }
}

// An attempt whose clock is past every deadline from the start routes nothing and still
// returns its outcome; one on a clock that stands still writes its lines in order.
TEST(RouteVariant, DrivenClockPastEveryDeadlineAndTheDebugLines) {
  const RouteContext ctx = context_of(Rung::L0, 1, std::chrono::seconds(10));
  VariantRun late;
  late.clock = [&] { return ctx.started + std::chrono::seconds(11); };
  std::vector<std::uint64_t> phases;
  late.phase_open = &phases;
  auto out = route_variant(ctx, 0, 1.3f, false, nullptr, nullptr, late);
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->tracks.empty());
  EXPECT_TRUE(out->cut_short);
  EXPECT_EQ(out->open, open_score(ctx, ctx.connectivity.nets));
  EXPECT_EQ(out->rounds, 0u);
  ASSERT_EQ(phases.size(), 5u);
  EXPECT_EQ(phases.back(), out->open);

  VariantRun still;
  still.clock = [&] { return ctx.started + std::chrono::milliseconds(1500); };
  ::setenv("KV_ROUTE_DEBUG", "", 1);
  ::testing::internal::CaptureStderr();
  auto routed = route_variant(ctx, 2, 1.3f, true, nullptr, nullptr, still);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::unsetenv("KV_ROUTE_DEBUG");
  ASSERT_TRUE(routed.has_value());
  EXPECT_FALSE(routed->cut_short);
  EXPECT_EQ(routed->open, 0u);
  std::vector<std::string> timed;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    if (line.rfind("   1.500 s  variant 2 ", 0) == 0) timed.push_back(line.substr(12));
    at = end + 1;
  }
  ASSERT_GE(timed.size(), 5u) << log;
  EXPECT_EQ(timed[0].rfind("variant 2 first pass: 0 left; ", 0), 0u) << timed[0];
  EXPECT_EQ(timed[1], "variant 2 settled: 0 left, 0 rounds");
  EXPECT_EQ(timed[2], "variant 2 repaired: 0 left");
  EXPECT_EQ(timed[3].rfind("variant 2 tidied ", 0), 0u);
  EXPECT_EQ(timed.back().rfind("variant 2 Variant { greed: 1.3, power_last: true }: 0 left (0 on "
                               "pour nets), 0 vias, ", 0),
            0u)
      << timed.back();
}

// The board item that stands for an island group: its first pad, else track, else via.
std::string item_of_group(const RouteContext& ctx, std::uint64_t group) {
  const auto& island = ctx.connectivity.islands.at(group);
  if (!island.pads.empty()) return ctx.board.pad_ref(island.pads.front());
  if (!island.tracks.empty()) return ctx.board.tracks[island.tracks.front()].id;
  return ctx.board.vias.at(island.vias.front()).id;
}

// The routes made ahead (the rows') go in before the first pass. On a clock past every
// deadline the attempt routes nothing itself, so its outcome holds exactly the seeds it
// entered: those joining two islands of a net it routes, numbered by the net's counter.
TEST(RouteVariant, SeedsJoiningTwoIslandsOfARoutedNetGoInFirst) {
  RouteContext ctx = context_of(Rung::L0, 1, std::chrono::seconds(100));
  auto routed = route_variant(ctx, 0, 1.3f, false, nullptr, nullptr);
  ASSERT_TRUE(routed.has_value()) << routed.error();
  // A route that joins two islands of its net directly.
  const NetJob* job = nullptr;
  std::optional<Route> made;
  for (const NetResult& nr : routed->routes) {
    const auto j = std::ranges::find_if(ctx.plan, [&](const NetJob& p) { return p.net == nr.net; });
    if (j == ctx.plan.end() || j->pour) continue;
    for (const Route& r : nr.state.routes) {
      if (r.attach.kind != Attach::Kind::Island || r.island == r.attach.island ||
          r.island >= j->pad_groups.size() || r.attach.island >= j->pad_groups.size())
        continue;
      job = &*j;
      made = r;
      break;
    }
    if (made) break;
  }
  ASSERT_TRUE(made.has_value());
  const std::uint64_t net = job->net;
  SeedRoute good{net, item_of_group(ctx, job->pad_groups[made->island]),
                 item_of_group(ctx, job->pad_groups[made->attach.island]), *made};
  // Numbers of the run it came from, which the attempt replaces with its own.
  good.route.id = 77;
  good.route.island = 9;
  good.route.attach = Attach::to_route(3);
  SeedRoute unplanned = good;
  unplanned.net = ctx.board.nets.size();
  SeedRoute same = good;
  same.end_b = good.end_a;
  SeedRoute nowhere = good;
  nowhere.end_a = "no such item";
  SeedRoute foreign = good;
  for (std::size_t g = 0; g < ctx.connectivity.islands.size(); ++g) {
    const auto& island = ctx.connectivity.islands[g];
    if (island.net != net && !island.pads.empty()) {
      foreign.end_b = item_of_group(ctx, g);
      break;
    }
  }
  ASSERT_NE(foreign.end_b, good.end_b);

  struct Row {
    const char* why;
    std::vector<SeedRoute> seeds;
    std::size_t entered;
  };
  const Row rows[] = {
      {"a seed joining two islands", {good}, 1},
      {"the same seed twice", {good, good}, 2},
      {"a net the attempt does not route", {unplanned}, 0},
      {"both ends on one island", {same}, 0},
      {"an end on no island", {nowhere}, 0},
      {"an end on another net's island", {foreign}, 0},
  };
  VariantRun late;
  late.clock = [&] { return ctx.started + std::chrono::seconds(101); };
  const std::uint64_t before = ctx.connectivity.nets[net].unrouted;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ctx.seeds = row.seeds;
    auto out = route_variant(ctx, 0, 1.3f, false, nullptr, nullptr, late);
    ASSERT_TRUE(out.has_value()) << out.error();
    const auto mine =
        std::ranges::find_if(out->routes, [&](const NetResult& nr) { return nr.net == net; });
    ASSERT_NE(mine, out->routes.end());
    ASSERT_EQ(mine->state.routes.size(), row.entered);
    for (std::size_t k = 0; k < row.entered; ++k) {
      const Route& r = mine->state.routes[k];
      EXPECT_EQ(r.id, k);
      EXPECT_EQ(r.island, made->island);
      EXPECT_EQ(r.attach, Attach::to_island(made->attach.island));
      EXPECT_EQ(r.wires, made->wires);
      EXPECT_EQ(r.vias, made->vias);
    }
    EXPECT_EQ(out->tracks.empty(), row.entered == 0);
    EXPECT_EQ(out->connectivity.nets[net].unrouted, before - (row.entered > 0 ? 1 : 0));
  }
}

// Taking tracks out rebuilds the copy and keeps the figures; an id no track has changes
// nothing but the copy is still rebuilt.
TEST(OutcomeWithoutTracks, RebuildsTheCopyAndLeavesTheOutcome) {
  const RouteContext ctx = context_of(Rung::L1, 1, std::chrono::seconds(10));
  auto out = route_variant(ctx, 0, 1.3f, false, nullptr, nullptr);
  ASSERT_TRUE(out.has_value());
  ASSERT_FALSE(out->tracks.empty());
  const std::string first = out->tracks.front().id;
  auto fewer = outcome_without_tracks(ctx, *out, {first});
  ASSERT_TRUE(fewer.has_value());
  EXPECT_EQ(fewer->tracks.size(), out->tracks.size() - 1);
  EXPECT_TRUE(fewer->routes.empty());
  EXPECT_EQ(fewer->open, out->open);  // figures stay as made
  EXPECT_GT(open_score(ctx, fewer->connectivity.nets), open_score(ctx, out->connectivity.nets));
  EXPECT_EQ(fewer->board.tracks.size() + 1, out->board.tracks.size());
  EXPECT_EQ(out->tracks.front().id, first);
  auto same = outcome_without_tracks(ctx, *out, {"no-such-id"});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->tracks, out->tracks);
  EXPECT_EQ(same->connectivity, out->connectivity);
  EXPECT_EQ(same->fills.has_value(), !out->board.zones.empty());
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
// what four attempts one after another give (each with a start of its own), when no
// deadline cut a phase of either short.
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
    RouteContext later = ctx;
    later.started = VariantRunClock::now();
    auto alone =
        route_variant(later, i, VARIANTS[i].greed, VARIANTS[i].power_last, nullptr, nullptr);
    ASSERT_TRUE(alone.has_value());
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_FALSE(slots[i].outcome->cut_short);
    EXPECT_FALSE(alone->cut_short);
#endif
    if (slots[i].outcome->cut_short || alone->cut_short) {  // a slow sanitizer run
      EXPECT_EQ(route_check::check_routed(later, *alone, {}), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(alone->tracks, slots[i].outcome->tracks);
    EXPECT_EQ(alone->vias, slots[i].outcome->vias);
    EXPECT_EQ(alone->open, slots[i].outcome->open);
    EXPECT_EQ(alone->rounds, slots[i].outcome->rounds);
  }
  auto chosen = choose_outcome(std::vector<VariantSlot>(slots.begin(), slots.end()), ctx.started);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(route_check::check_routed(ctx, chosen->outcome, {}), std::vector<std::string>{});
}

// The world built for a ladder board's plan sees every pad, hole and edge a via could
// come too near: wherever its codes leave room for the plan's via on every layer, the
// board's own obstacle index finds nothing in the via's way. With codes kept only 0.4 mm
// around obstacles, vias landed 0.1-0.2 mm from pads the world no longer saw.
TEST(RouteCheck, WorldForThePlanSeesWhatAViaCouldTouch) {
  for (const Rung rung : {Rung::L1, Rung::L2}) {
    SCOPED_TRACE(std::string(kv_route_ladder::rung_name(rung)));
    const RouteContext ctx = context_of(rung, 1, std::chrono::seconds(10));
    auto obstacles = kv_board::board_obstacles(ctx.board, nullptr);
    ASSERT_TRUE(obstacles.has_value()) << obstacles.error();
    const World& w = ctx.world;
    const Grid& g = w.grid;
    ASSERT_FALSE(ctx.plan.empty());
    const NetJob& job = ctx.plan.front();
    const std::uint16_t room = job_room_codes(job, g.pitch, 0xFF).via_room;
    std::uint64_t open = 0, wrong = 0;
    for (std::uint64_t row = 0; row < g.rows; ++row) {
      for (std::uint64_t col = 0; col < g.columns; ++col) {
        const std::uint64_t in = row * g.columns + col;
        if (w.via_marks[in] == 2) continue;
        bool fits = true;
        for (std::uint64_t l = 0; l < g.layers; ++l)
          fits = fits && w.cells[l * g.plane_size() + in].code >= room;
        if (!fits) continue;
        ++open;
        const auto x = static_cast<Coord>(g.x_of(col)), y = static_cast<Coord>(g.y_of(row));
        if (!obstacles->via_conflicts(x, y, job.via_diameter, job.via_drill, std::nullopt)
                 .empty()) {
          if (++wrong <= 3) ADD_FAILURE() << "a via at " << x << ", " << y << " meets the board";
        }
      }
    }
    EXPECT_GT(open, 1000u);
    EXPECT_EQ(wrong, 0u);
  }
}

// Within the 10 s schedule, at 6.5 s (past the written repair deadline of 6.4 s, before
// the settle rounds' end at 6.8 s) repair still closes connections the settle rounds left:
// the clock stands at 1 s through the first pass and then at 6.5 s, so the settle rounds
// run no round, rip one side of every clash and leave repair the rest.
TEST(RouteVariant, RepairClosesConnectionsWhereTheSettleRoundsStopped) {
  RouteContext ctx = context_of(Rung::L2, 1, std::chrono::seconds(10));
  // The searches end at their own steady-clock deadlines: with the start an hour ahead
  // those never come, however slow the machine.
  ctx.started += std::chrono::hours(1);
  auto at = ctx.started + std::chrono::seconds(1);
  VariantRun run;
  run.clock = [&] { return at; };
  std::vector<std::uint64_t> phases;
  run.phase_open = &phases;
  const ProgressSink moves = [&](const RouteProgress& p) {
    if (p.stage == 1 && p.done == p.total) at = ctx.started + std::chrono::milliseconds(6500);
  };
  auto out = route_variant(ctx, 0, 1.3f, false, moves, nullptr, run);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_EQ(phases.size(), 5u);
  EXPECT_GT(phases[1], 0u) << "the settle step left nothing to repair";
  EXPECT_LT(phases[2], phases[1]);
  expect_figures_recount(ctx, *out);
  EXPECT_EQ(route_check::check_routed(ctx, *out, {}), std::vector<std::string>{});
  std::cout << "settled " << phases[1] << ", repaired " << phases[2] << ", outcome " << out->open
            << "\n";
}

// Phases cut short (a 2 s limit on L2 leaves the settle rounds a second) still leave
// nothing the checker finds.
TEST(RouteVariant, LadderRungPassesTheCheckerWhenPhasesAreCutShort) {
  const RouteContext ctx = context_of(Rung::L2, 1, std::chrono::seconds(2));
  for (std::uint64_t i = 0; i < VARIANTS.size(); ++i) {
    SCOPED_TRACE(i);
    RouteContext fresh = ctx;
    fresh.started = VariantRunClock::now();
    auto out = route_variant(fresh, i, VARIANTS[i].greed, VARIANTS[i].power_last, nullptr, nullptr);
    ASSERT_TRUE(out.has_value()) << out.error();
    expect_figures_recount(fresh, *out);
    EXPECT_EQ(route_check::check_routed(fresh, *out, {}), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kv_route
