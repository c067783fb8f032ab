// Pour joining on a ladder board whose bottom pour a signal track crosses: the pour net
// gets a router job of its own, left out of the totals; every island but the root is
// joined or recorded open at its first point, and every join connects once the pour is
// filled again; costs are put back and the shared flag follows the mode; islands already
// joined are skipped. Then a whole attempt on a one-layer board whose round of joins
// across a signal costs more than it joins, and is undone.
#include "kv-route/pour.hpp"

#include <gtest/gtest.h>

#include "kv-board/build.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-route/variants.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {

using PourClock = std::chrono::steady_clock;
using kv_board::BoardInput;

// A one-layer board: S runs from R1 to R2 along a 1.2 mm corridor between keep-outs, and
// the GND pads of R3 and R4 sit in pockets above and below the corridor's middle, in a
// GND pour. Once S is routed the pour lies in two islands, one per pad, that no route
// joins around S; a join across S leaves S no way through, so the round is undone.
std::expected<BoardInput, std::string> corridor_board() {
  kv_library::ChipParams chip;
  chip.size = "0603";
  auto footprint = kv_library::FootprintGenerator{chip}.build();
  if (!footprint) return std::unexpected(footprint.error());
  kv_model::ResolvedDesign design;
  design.version = 1;
  design.title = "Corridor";
  kv_model::ResolvedBoard board;
  board.outline = kv_model::ResolvedRectOutline{{16, 8}, std::nullopt, std::nullopt};
  board.layers = 1;
  board.thickness = 1.6;
  kv_model::ResolvedNetClass all;
  all.id = "default";
  board.net_classes.push_back(all);
  design.board = std::move(board);
  kv_board::CircuitBundle bundle;
  const struct {
    const char* path;
    double x, y, rotate;
  } parts[] = {{"r1", -5, 0, 0}, {"r2", 5, 0, 0}, {"r3", 0, 1.9, 90}, {"r4", 0, -1.9, 90}};
  for (const auto& p : parts) {
    kv_board::BundlePart part;
    part.path = p.path;
    part.designator = std::string(p.path).substr(1).insert(0, "R");
    part.footprint = *footprint;
    bundle.parts.push_back(std::move(part));
    kv_model::ResolvedPlacement place;
    place.at = {p.x, p.y};
    place.rotate = p.rotate;
    auto path = kv_model::parse_part_path(p.path);
    if (!path) return std::unexpected(path.error());
    design.layout.place.emplace(*path, place);
  }
  bundle.nets = {{"S", {{"r1", "2"}, {"r2", "1"}}}, {"GND", {{"r3", "1"}, {"r4", "2"}}}};
  auto input = kv_board::prepare_board(design, std::move(bundle));
  if (!input) return input;
  kv_model::ResolvedZone pour;
  pour.id = "gnd";
  pour.net = "GND";
  pour.layers = {kv_model::CopperLayer::Front};
  pour.connect = kv_model::ZoneConnect::solid;
  input->zones.push_back(pour);
  // Keep-outs by their corners: beyond the corridor's ends (up to R1's and R2's inner
  // pads) and above and below it, but for the pockets at |x| < 0.8 mm.
  const auto keepout = [&](std::string id, double x0, double y0, double x1, double y1) {
    kv_model::ResolvedKeepout k;
    k.id = std::move(id);
    k.outline = kv_model::ResolvedRectArea{{(x0 + x1) / 2, (y0 + y1) / 2}, {x1 - x0, y1 - y0},
                                           std::nullopt, 0};
    k.layers = {kv_model::CopperLayer::Front};
    k.forbid = {kv_model::KeepoutItem::tracks, kv_model::KeepoutItem::vias,
                kv_model::KeepoutItem::zones};
    input->keepouts.push_back(std::move(k));
  };
  const double end = 4.6;
  keepout("west", -8, -4, -end, 4);
  keepout("east", end, -4, 8, 4);
  keepout("nw", -end, 0.6, -0.8, 4);
  keepout("ne", 0.8, 0.6, end, 4);
  keepout("sw", -end, -4, -0.8, -0.6);
  keepout("se", 0.8, -4, end, -0.6);
  return input;
}

// The routing context of a core run that routes every net, GND's pour too (the pour is in
// one piece before S is routed, so the plan has no entry for it).
std::expected<RouteContext, std::string> corridor_context(PourClock::time_point started) {
  auto input = corridor_board();
  if (!input) return std::unexpected(input.error());
  auto ctx = route_check::make_context(*input, std::chrono::seconds(10), started);
  if (!ctx) return ctx;
  const std::uint64_t gnd = ctx->board.zones.front().net;
  ctx->pour_nets.insert(gnd);
  ctx->baseline_nets.clear();
  ctx->target_nets.push_back({gnd, ctx->connectivity.nets[gnd].unrouted, true});
  return ctx;
}

// Round 0 joins nothing around S and joins GND's island across it; the hard pass then
// finds S no way past the join and leaves it open, a rise of one against one join, so the
// round is undone: the router is back at the state saved before the joins across (routes,
// routed cells and history, open lists, costs, open total), S stays routed, GND stays in
// two and no further round runs. The clock stands still an hour ahead, so no deadline
// comes whatever the machine's speed.
TEST(PourRounds, AJoinAcrossSignalsThatCostsMoreIsUndone) {
  auto ctx = corridor_context(PourClock::now() + std::chrono::hours(1));
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  const std::uint64_t gnd = ctx->board.zones.front().net;
  const NetJob& s = ctx->plan.at(0);
  ASSERT_EQ(ctx->plan.size(), 1u);
  ASSERT_EQ(ctx->connectivity.nets[gnd].unrouted, 0u);
  VariantRun run;
  run.clock = [&] { return ctx->started + std::chrono::seconds(1); };
  std::vector<PourRoundTrace> rounds;
  run.pour_rounds = &rounds;
  auto out = route_variant(*ctx, 0, 1.3f, false, nullptr, nullptr, run);
  ASSERT_TRUE(out.has_value()) << out.error();

  ASSERT_EQ(rounds.size(), 1u);
  const PourRoundTrace& round = rounds[0];
  EXPECT_EQ(round.needed, 1u);
  EXPECT_EQ(round.around, 0u);
  EXPECT_EQ(round.across, 1u);
  EXPECT_TRUE(round.undone);
  ASSERT_TRUE(round.before.has_value());
  ASSERT_TRUE(round.after.has_value());
  EXPECT_TRUE(*round.after == *round.before);
  EXPECT_EQ(round.after->states, round.before->states);
  EXPECT_EQ(round.after->job_count, 2u);  // S, and the pour job appended by the round
  EXPECT_EQ(round.costs_after, round.costs_before);
  EXPECT_EQ(round.open_before, 0u);
  EXPECT_EQ(round.open_after, 0u);

  EXPECT_FALSE(out->cut_short);
  EXPECT_EQ(out->connectivity.nets[s.net].unrouted, 0u);
  EXPECT_EQ(out->connectivity.nets[gnd].unrouted, 1u);
  EXPECT_EQ(out->open, 1u);
  EXPECT_EQ(route_check::check_routed(*ctx, *out, {}), std::vector<std::string>{});
}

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
  auto ctx = route_check::make_context(*input, std::chrono::seconds(10), PourClock::now());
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
                               PourClock::now() + std::chrono::seconds(60));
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
