// Whole core passes on ladder rungs, judged by the independent checker, and the clean-up
// on planted faults: a run track another net's pad breaks, a track that ends in nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "kv-board/build.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/legend.hpp"
#include "kv-route/autoroute.hpp"
#include "route_check.hpp"
#include "route_ladder.hpp"

namespace kv_route {
namespace {

using kv_route_ladder::Rung;
using AutorouteRunClock = std::chrono::steady_clock;

BoardInput autoroute_run_input_of(Rung rung) {
  auto input = kv_route_ladder::ladder_input(rung, 1);
  EXPECT_TRUE(input.has_value());
  return input ? std::move(*input) : BoardInput{};
}

RoutingOutcome rebuilt(const RouteContext& ctx, const RouteResult& result) {
  RoutingOutcome out;
  out.tracks = result.tracks;
  out.vias = result.vias;
  const auto done = refresh_outcome(ctx, out);
  EXPECT_TRUE(done.has_value()) << done.error();
  return out;
}

struct AutorouteRunCaptured {
  explicit AutorouteRunCaptured(bool on) : on_(on) {
    if (on_) {
      setenv("KV_ROUTE_DEBUG", "", 1);
      ::testing::internal::CaptureStderr();
    }
  }
  std::string text() {
    if (!on_) return {};
    on_ = false;
    unsetenv("KV_ROUTE_DEBUG");
    return ::testing::internal::GetCapturedStderr();
  }
  ~AutorouteRunCaptured() { text(); }
  bool on_;
};

// The result passes the checker, and its figures agree with a fresh count of the routed
// board: connections, connections made, design-rule errors.
void expect_checked(const BoardInput& input, const RouteResult& result, const NameSet& names = {}) {
  auto ctx = route_check::make_context(input, std::chrono::seconds(10), AutorouteRunClock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  const RoutingOutcome out = rebuilt(*ctx, result);
  EXPECT_EQ(route_check::check_routed(*ctx, out, {}), std::vector<std::string>{});
  std::uint64_t connections = 0, open = 0;
  for (const TargetNet& t : ctx->target_nets) {
    if (!names.empty() && !names.contains(out.board.nets[t.net].name)) continue;
    const std::uint64_t now = out.connectivity.nets[t.net].unrouted;
    connections += std::max(now, t.unrouted);
    open += now;
  }
  EXPECT_EQ(result.stats.connections, connections);
  EXPECT_EQ(result.stats.connections_routed, connections - open);
  auto report = kv_board::run_drc(out.board, out.fills ? &*out.fills : nullptr, out.connectivity, {});
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(result.stats.drc_errors, drc_error_count(report->findings));
  EXPECT_EQ(result.stats.drc_errors, 0u);
}

TEST(AutorouteCore, LadderRungsRouteCompleteAndPassTheChecker) {
  for (const Rung rung : {Rung::L0, Rung::L1, Rung::L2}) {
    SCOPED_TRACE(std::string(kv_route_ladder::rung_name(rung)));
    const BoardInput input = autoroute_run_input_of(rung);
    RouteOptions options;
    // The limit only has to stay out of the way: the rungs route complete well within
    // it, but a sanitized build on a loaded machine runs L2 several times slower.
#if defined(__SANITIZE_ADDRESS__)
    options.time_limit = std::chrono::seconds(240);
#else
    options.time_limit = std::chrono::seconds(60);
#endif
    std::mutex lock;
    std::vector<RouteProgress> seen;
    const ProgressSink sink = [&](const RouteProgress& p) {
      std::lock_guard hold(lock);
      seen.push_back(p);
    };
    AutorouteRunCaptured log(rung == Rung::L0);
    auto done = autoroute_core(input, kv_board::EmptyDrawings{}, options, sink, nullptr);
    const std::string text = log.text();
    ASSERT_TRUE(done.has_value()) << done.error();
    const RouteStats& st = done->result.stats;
    EXPECT_EQ(st.failed, std::vector<Failure>{});
    EXPECT_EQ(st.routed, st.nets);
    EXPECT_GT(st.connections, 0u);
    EXPECT_EQ(st.connections_routed, st.connections);
    EXPECT_FALSE(st.cancelled);
    EXPECT_EQ(st.grid, 0.05);  // the ladder's small outlines
    EXPECT_EQ(st.tracks, done->result.tracks.size());
    expect_checked(input, done->result);
    // Every planned net accounted for, none open.
    EXPECT_EQ(done->nets.size(), st.nets);
    for (const auto& n : done->nets) EXPECT_EQ(n.unrouted, 0u) << n.net;
    // Progress: stage 0 first, then stage 4 for the choice after the variants' stages.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), (RouteProgress{0, 0, 0, 0}));
    EXPECT_EQ(seen.back(), (RouteProgress{st.iterations, 0, 1, 4}));
    if (rung == Rung::L0) {
      const auto world = text.find(" s  world\n"), checked = text.find(" s  checked\n");
      ASSERT_NE(world, std::string::npos) << text;
      ASSERT_NE(checked, std::string::npos) << text;
      EXPECT_LT(world, checked);
    }
    std::cout << kv_route_ladder::rung_name(rung) << ": " << st.connections_routed << "/"
              << st.connections << " connections, " << st.vias << " vias, " << st.length
              << " mm, " << st.time << " s\n";
  }
}

// L3 does not route complete within the default limit; what it leaves open must still be
// what the checker counts, and what it routes must break no rule. (Sanitized builds would
// spend the whole limit on a fraction of the routing.)
#if !defined(__SANITIZE_ADDRESS__)
TEST(AutorouteCore, LadderL3AtTheDefaultLimitPassesTheChecker) {
  const BoardInput input = autoroute_run_input_of(Rung::L3);
  auto done = autoroute_core(input, kv_board::EmptyDrawings{}, RouteOptions{}, nullptr, nullptr);
  ASSERT_TRUE(done.has_value()) << done.error();
  const RouteStats& st = done->result.stats;
  EXPECT_GT(st.connections_routed, st.connections / 2);
  EXPECT_EQ(st.failed.size(), st.nets - st.routed);
  expect_checked(input, done->result);
  std::cout << "L3: " << st.connections_routed << "/" << st.connections << " connections, "
            << st.vias << " vias, " << st.time << " s\n";
}
#endif

// A cancelled pass still answers, with `cancelled` set.
TEST(AutorouteCore, CancelledBeforeThePassStillReturnsAResult) {
  const BoardInput input = autoroute_run_input_of(Rung::L0);
  std::atomic<bool> cancel{true};
  auto done = autoroute_core(input, kv_board::EmptyDrawings{}, RouteOptions{}, nullptr, &cancel);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_TRUE(done->result.stats.cancelled);
  EXPECT_EQ(done->result.stats.drc_errors, 0u);
}

// The world keeps nets in 16 bits: 32,767 nets are refused before anything is routed.
TEST(AutorouteCore, BoardsOfTooManyNetsAreRefused) {
  BoardInput input = autoroute_run_input_of(Rung::L0);
  std::size_t nets = 0;
  {
    std::set<std::string> names;
    for (const auto& [key, net] : input.pin_nets) names.insert(net);
    nets = names.size();
  }
  for (std::size_t i = 0; nets + i < 32'767; ++i) {
    input.pin_nets[{"ghost", "p" + std::to_string(i)}] = "GHOST" + std::to_string(i);
  }
  auto refused = autoroute_core(input, kv_board::EmptyDrawings{}, RouteOptions{}, nullptr, nullptr);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "This board has 32767 nets; the autorouter can route at most 32766.");
  // One fewer is routed (cancelled at once, so that only the set-up and the check run).
  input.pin_nets.erase({"ghost", "p0"});
  std::atomic<bool> cancel{true};
  auto routed = autoroute_core(input, kv_board::EmptyDrawings{}, RouteOptions{}, nullptr, &cancel);
  ASSERT_TRUE(routed.has_value()) << routed.error();
}

// A request for some nets routes only those; a name the board lacks stays in the change.
TEST(AutorouteCore, RequestForSomeNets) {
  const BoardInput input = autoroute_run_input_of(Rung::L1);
  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board.has_value());
  RouteOptions options;
  options.time_limit = std::chrono::seconds(30);
  options.nets = std::vector<std::string>{"NO_SUCH_NET", board->nets[1].name, board->nets[2].name};
  auto done = autoroute_core(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  ASSERT_TRUE(done.has_value()) << done.error();
  const auto& ar = *done->result.change.layout->auto_routes;
  EXPECT_EQ(ar.nets.back(), "NO_SUCH_NET" < board->nets[2].name ? board->nets[2].name : "NO_SUCH_NET");
  EXPECT_EQ(ar.nets.size(), 3u);
  ASSERT_FALSE(done->result.tracks.empty());
  for (const auto& t : done->result.tracks) {
    EXPECT_TRUE(t.net == board->nets[1].name || t.net == board->nets[2].name) << t.net;
  }
  EXPECT_EQ(done->result.stats.nets, 2u);
  expect_checked(input, done->result, requested_net_set(options.nets));
}

// Teardrops only for an explicit true; with them the board still passes.
TEST(AutorouteCore, TeardropsOn) {
  const BoardInput input = autoroute_run_input_of(Rung::L0);
  RouteOptions options;
  options.time_limit = std::chrono::seconds(30);
  options.teardrops = true;
  AutorouteRunCaptured log(true);
  auto done = autoroute_core(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  const std::string text = log.text();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_NE(text.find(" teardrops\n"), std::string::npos) << text;
  options.teardrops = false;
  auto plain = autoroute_core(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  ASSERT_TRUE(plain.has_value());
  EXPECT_GT(done->result.stats.tracks, plain->result.stats.tracks);
  expect_checked(input, done->result);
}

// ---- clean-up on planted faults ----

// A point on the board at least 3 mm from every copper item.
std::optional<Point> free_spot(const BuiltBoard& board) {
  const auto box = board.outline.polygons.bounds();
  if (!box) return std::nullopt;
  for (Coord y = box->min_y + 2'000'000; y < box->max_y - 2'000'000; y += 500'000) {
    for (Coord x = box->min_x + 2'000'000; x < box->max_x - 2'000'000; x += 500'000) {
      const Rect near = Rect::from_corners({x, y}, {x, y}).inflate(3'000'000);
      bool clear = true;
      for (std::size_t layer = 0; layer < board.copper_layers.size() && clear; ++layer) {
        clear = board.copper_on(board.copper_layers[layer], near).empty();
      }
      if (clear) return Point{x, y};
    }
  }
  return std::nullopt;
}

kv_model::Track mm_track(std::string id, std::string net, kv_model::CopperLayer layer, Point a, Point b) {
  const auto mm = [](Coord v) { return kv_model::expr_number(static_cast<double>(v) / 1e6); };
  kv_model::Track t;
  t.id = std::move(id);
  t.net = std::move(net);
  t.layer = layer;
  t.width = kv_model::expr_number(0.2);
  t.path = {kv_model::XyPair{mm(a.x), mm(a.y)}, kv_model::XyPair{mm(b.x), mm(b.y)}};
  t.auto_routed = true;
  return t;
}

TEST(CleanUp, DesignRuleErrorsThenDanglingTracks) {
  auto ctx = route_check::make_context(autoroute_run_input_of(Rung::L0), std::chrono::seconds(10), AutorouteRunClock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  const BuiltBoard& board = ctx->board;
  // Two surface pads of different nets on the top layer.
  std::optional<std::size_t> pa, pb;
  for (std::size_t i = 0; i < board.pads.size() && !pb; ++i) {
    const auto& p = board.pads[i];
    if (!p.net || p.hole || !p.on_layer(kv_board::F_CU)) continue;
    if (!pa) pa = i;
    else if (board.pads[*pa].net != p.net) pb = i;
  }
  ASSERT_TRUE(pa && pb);
  const auto spot = free_spot(board);
  ASSERT_TRUE(spot);
  const std::string net_a = board.nets[*board.pads[*pa].net].name;
  RoutingOutcome out;
  // at1 shorts pad a's net onto pad b; at2 lies alone on the bottom layer.
  out.tracks = {mm_track("at1", net_a, kv_model::CopperLayer::Front, board.pads[*pa].position,
                         board.pads[*pb].position),
                mm_track("at2", net_a, kv_model::CopperLayer::Back, *spot, {spot->x + 500'000, spot->y})};
  ASSERT_TRUE(refresh_outcome(*ctx, out).has_value());
  out.open = open_score(*ctx, out.connectivity.nets);
  const RouteSwitches switches;
  AutorouteRunCaptured log(true);
  auto report = clean_up(*ctx, out, switches);
  const std::string text = log.text();
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_TRUE(out.tracks.empty());
  EXPECT_EQ(drc_error_count(report->findings), 0u);
  const auto took = text.find(" s  DRC took out {\"at1\"}\n");
  const auto dangling = text.find(" s  dangling, took out [\"at2\"]\n");
  ASSERT_NE(took, std::string::npos) << text;
  ASSERT_NE(dangling, std::string::npos) << text;
  EXPECT_LT(took, dangling);
  EXPECT_NE(text.find("    track at1 " + net_a + " Top 0.2 wide: ["), std::string::npos) << text;
  // Nothing of the run's is named any more: a second clean-up changes nothing.
  AutorouteRunCaptured quiet(true);
  auto again = clean_up(*ctx, out, switches);
  const std::string second = quiet.text();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(second.find("took out"), std::string::npos) << second;
}

// The design's waivers reach the pass's checks: a waived error on the run's own track
// neither takes the track out nor counts, while the same error unwaived does both.
TEST(CleanUp, WaivedFindingsAreLeftOutAndUnwaivedOnesCount) {
  auto ctx = route_check::make_context(autoroute_run_input_of(Rung::L0), std::chrono::seconds(10), AutorouteRunClock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  const BuiltBoard& board = ctx->board;
  // at1 runs from a pad over another net's pad on to a second pad of its own net: a short
  // with no dangling end, so only the design-rule step could take it out.
  std::optional<std::size_t> pa, pb, pa2;
  for (std::size_t i = 0; i < board.pads.size() && !(pb && pa2); ++i) {
    const auto& p = board.pads[i];
    if (!p.net || p.hole || !p.on_layer(kv_board::F_CU)) continue;
    if (!pa)
      pa = i;
    else if (board.pads[*pa].net != p.net)
      pb = pb ? pb : i;
    else
      pa2 = pa2 ? pa2 : i;
  }
  ASSERT_TRUE(pa && pb && pa2);
  const std::string net_a = board.nets[*board.pads[*pa].net].name;
  RoutingOutcome planted;
  planted.tracks = {mm_track("at1", net_a, kv_model::CopperLayer::Front, board.pads[*pa].position,
                             board.pads[*pb].position)};
  const Point end = board.pads[*pa2].position;
  planted.tracks[0].path.push_back(
      kv_model::XyPair{kv_model::expr_number(static_cast<double>(end.x) / 1e6),
                       kv_model::expr_number(static_cast<double>(end.y) / 1e6)});
  ASSERT_TRUE(refresh_outcome(*ctx, planted).has_value());
  planted.open = open_score(*ctx, planted.connectivity.nets);
  // The errors the short brings, as the design build would report them unwaived.
  auto plain = kv_board::run_drc(planted.board, planted.fills ? &*planted.fills : nullptr,
                                 planted.connectivity, {});
  ASSERT_TRUE(plain.has_value());
  std::vector<kv_model::Waiver> waivers;
  for (const auto& f : plain->findings) {
    if (f.severity != kv_board::Severity::error || f.rule == "unrouted") continue;
    ASSERT_TRUE(std::ranges::any_of(f.places, [](const auto& p) { return p.item == "at1"; }))
        << f.rule << ": " << f.message;
    waivers.push_back({f.id, "the short is wanted"});
  }
  ASSERT_FALSE(waivers.empty());

  struct Row {
    bool waived;
    bool kept;
  };
  for (const Row row : {Row{false, false}, Row{true, true}}) {
    SCOPED_TRACE(row.waived ? "waived" : "unwaived");
    RouteContext c = *ctx;
    if (row.waived) c.input.waivers = waivers;
    RoutingOutcome out = planted;
    auto report = clean_up(c, out, RouteSwitches{});
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(std::ranges::any_of(out.tracks, [](const auto& t) { return t.id == "at1"; }),
              row.kept);
    const RouteStats stats = core_result(c, out, *report, false).result.stats;
    EXPECT_EQ(stats.drc_errors, 0u);
    if (row.waived) {
      // The short is still on the board and found, only waived; unwaived it counts.
      std::uint64_t waived = 0;
      for (const auto& f : report->findings) waived += f.waived.has_value();
      EXPECT_EQ(waived, waivers.size());
      const RouteStats counted = core_result(*ctx, out, *plain, false).result.stats;
      EXPECT_EQ(counted.drc_errors, waivers.size());
    }
  }
}

// A stray track added to a complete routing goes; the routing's own tracks keep every
// net joined.
TEST(CleanUp, AStrayTrackGoesAndTheNetsStayJoined) {
  auto ctx = route_check::make_context(autoroute_run_input_of(Rung::L0), std::chrono::seconds(10), AutorouteRunClock::now());
  ASSERT_TRUE(ctx.has_value());
  auto routed = route_variant(*ctx, 0, 1.3f, false, nullptr, nullptr);
  ASSERT_TRUE(routed.has_value());
  ASSERT_EQ(open_score(*ctx, routed->connectivity.nets), 0u);
  const auto spot = free_spot(ctx->board);
  ASSERT_TRUE(spot);
  RoutingOutcome out = std::move(*routed);
  const std::string net = out.tracks.front().net;
  out.tracks.push_back(mm_track("zz9", net, kv_model::CopperLayer::Back, *spot, {spot->x, spot->y + 400'000}));
  ASSERT_TRUE(refresh_outcome(*ctx, out).has_value());
  const std::size_t before = out.tracks.size();
  auto report = clean_up(*ctx, out, RouteSwitches{});
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(open_score(*ctx, out.connectivity.nets), 0u);
  EXPECT_TRUE(std::ranges::none_of(out.tracks, [](const auto& t) { return t.id == "zz9"; }));
  EXPECT_LT(out.tracks.size(), before);
}

// The trial with ties against a baseline: nothing new without ties; a tie across another
// net's pad brings new findings that name it, and the debug lines say so.
TEST(CheckWithTies, NewFindingsNameTheTies) {
  BoardInput input = autoroute_run_input_of(Rung::L0);
  auto first = kv_board::build_board(input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(first.has_value());
  kv_model::ResolvedZone zone;
  zone.id = "gz";
  zone.net = first->nets[0].name;
  zone.layers = {kv_model::CopperLayer::Back};
  input.zones.push_back(zone);
  auto ctx = route_check::make_context(input, std::chrono::seconds(10), AutorouteRunClock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  RoutingOutcome out;
  ASSERT_TRUE(refresh_outcome(*ctx, out).has_value());
  ASSERT_TRUE(out.fills.has_value());
  auto report = kv_board::run_drc(out.board, &*out.fills, out.connectivity, {});
  ASSERT_TRUE(report.has_value());
  const TieBaseline baseline{finding_id_set(report->findings), &*report};

  auto same = check_with_ties(*ctx, baseline, out, {});
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_FALSE(same->has_new);
  EXPECT_TRUE(same->named.empty());
  EXPECT_EQ(same->report.findings.size(), report->findings.size());

  // A "tie" of the zone's net from one pad of another net to another.
  std::optional<std::size_t> pa, pb;
  for (std::size_t i = 0; i < ctx->board.pads.size() && !pb; ++i) {
    const auto& p = ctx->board.pads[i];
    if (!p.net || *p.net == 0 || p.hole || !p.on_layer(kv_board::F_CU)) continue;
    if (!pa) pa = i;
    else if (ctx->board.pads[*pa].net != p.net) pb = i;
  }
  ASSERT_TRUE(pa && pb);
  const std::vector<kv_model::Track> ties{mm_track("at7", zone.net, kv_model::CopperLayer::Front,
                                                   ctx->board.pads[*pa].position,
                                                   ctx->board.pads[*pb].position)};
  AutorouteRunCaptured log(true);
  auto crossing = check_with_ties(*ctx, baseline, out, ties);
  const std::string text = log.text();
  ASSERT_TRUE(crossing.has_value());
  EXPECT_TRUE(crossing->has_new);
  EXPECT_TRUE(crossing->named.contains("at7"));
  EXPECT_EQ(out.tracks.size(), 0u);  // the outcome given is left alone
  EXPECT_EQ(crossing->outcome.tracks.size(), 1u);
  EXPECT_EQ(text.rfind("    with 1 ties: ", 0), 0u) << text;
  EXPECT_NE(text.find("\n    with 1 ties: starved 0 (was 0)\n"), std::string::npos) << text;
}

// L0 with a top-layer pour of N6 and two zone keep-outs above and below R1's pad 1, so
// that one spoke alone holds the pad to its pour.
BoardInput starved_input() {
  BoardInput input = autoroute_run_input_of(Rung::L0);
  kv_model::ResolvedZone zone;
  zone.id = "gz";
  zone.net = "N6";
  zone.layers = {kv_model::CopperLayer::Front};
  input.zones.push_back(zone);
  for (double dy : {1.2, -1.2}) {
    kv_model::ResolvedKeepout k;
    k.id = "k" + std::to_string(input.keepouts.size());
    k.outline = kv_model::ResolvedRectArea{{-12.345, -3.95 + dy}, {1.0, 0.8}, std::nullopt, 0};
    k.layers = {kv_model::CopperLayer::Front};
    k.forbid = {kv_model::KeepoutItem::zones};
    input.keepouts.push_back(k);
  }
  return input;
}

std::uint64_t starved_findings(const kv_board::DrcReport& report) {
  return static_cast<std::uint64_t>(std::ranges::count_if(
      report.findings, [](const auto& f) { return f.rule == "starved-thermal"; }));
}

TEST(CleanUp, AStarvedPadIsTied) {
  auto ctx = route_check::make_context(starved_input(), std::chrono::seconds(10), AutorouteRunClock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  RoutingOutcome bare;
  ASSERT_TRUE(refresh_outcome(*ctx, bare).has_value());
  auto before = kv_board::run_drc(bare.board, &*bare.fills, bare.connectivity, {});
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(starved_findings(*before), 1u);
  struct Row {
    bool ties;
    std::optional<std::vector<std::uint64_t>> filter;
    std::size_t tracks;
  };
  const std::uint64_t n6 = *ctx->board.net_index("N6"), n5 = *ctx->board.net_index("N5");
  const Row rows[] = {{true, std::nullopt, 1},
                      {false, std::nullopt, 0},
                      {true, std::vector<std::uint64_t>{n5}, 0},
                      {true, std::vector<std::uint64_t>{n5, n6}, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.ties) + " " + std::to_string(row.filter ? row.filter->size() : 9));
    RouteContext c = *ctx;
    c.net_filter = row.filter;
    RouteSwitches switches;
    switches.ties = row.ties;
    RoutingOutcome out = bare;
    AutorouteRunCaptured log(true);
    auto report = clean_up(c, out, switches);
    const std::string text = log.text();
    ASSERT_TRUE(report.has_value()) << report.error();
    ASSERT_EQ(out.tracks.size(), row.tracks);
    EXPECT_EQ(starved_findings(*report), row.tracks ? 0u : 1u);
    EXPECT_EQ(text.find(" s  1 pour ties\n") != std::string::npos, row.tracks == 1) << text;
    if (row.tracks) {
      EXPECT_EQ(out.tracks[0].id, "at1");
      EXPECT_EQ(out.tracks[0].net, "N6");
      EXPECT_TRUE(out.tracks[0].auto_routed);
    }
  }
}

// The whole pass on the starved board: the pad is tied, and the checker agrees.
TEST(AutorouteCore, StarvedPadTiedInTheWholePass) {
  const BoardInput input = starved_input();
  RouteOptions options;
  options.time_limit = std::chrono::seconds(30);
  auto done = autoroute_core(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->result.stats.failed, std::vector<Failure>{});
  expect_checked(input, done->result);
  auto ctx = route_check::make_context(input, std::chrono::seconds(10), AutorouteRunClock::now());
  ASSERT_TRUE(ctx.has_value());
  const RoutingOutcome out = rebuilt(*ctx, done->result);
  auto report = kv_board::run_drc(out.board, &*out.fills, out.connectivity, {});
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(starved_findings(*report), 0u);
}

// R1 with pin legends: its rooms lie in the board's frame around R1, then come the
// board's drawn, shown legends grown by the silkscreen clearance; the pass keeps them
// clear of vias and says so.
TEST(RunSetUp, LegendRoomsAroundThePart) {
  BoardInput input = autoroute_run_input_of(Rung::L0);
  std::optional<std::size_t> r1;
  for (std::size_t i = 0; i < input.parts.size(); ++i) {
    if (input.parts[i].designator == "R1") r1 = i;
  }
  ASSERT_TRUE(r1);
  input.parts[*r1].part.legend = {{"1", "IN", false}, {"2", "OUT", false}};
  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board.has_value());
  const std::vector<Rect> rooms = legend_rooms(*board, input);
  std::size_t shown = 0;
  for (const auto& l : board->legends) shown += l.drawn && !l.hidden;
  const std::size_t own = kv_board::part_legend_room(*board, *r1, input.parts[*r1].part.legend).size();
  ASSERT_GE(own, 1u);
  ASSERT_EQ(rooms.size(), own + shown);
  const Rect near = board->parts[*r1].bounds.inflate(4'000'000);
  for (const Rect& r : rooms) {
    EXPECT_TRUE(kv_geom::boxes_meet(r, near)) << r.min_x << " " << r.min_y;
    EXPECT_LT(r.width(), 6'000'000);
  }
  BuiltBoard hidden = *board;
  for (auto& l : hidden.legends) l.hidden = true;
  EXPECT_EQ(legend_rooms(hidden, input).size(), own);
  BoardInput none = input;
  none.parts[*r1].part.legend.clear();
  EXPECT_EQ(legend_rooms(hidden, none).size(), 0u);

  RouteOptions options;
  options.time_limit = std::chrono::seconds(30);
  AutorouteRunCaptured log(true);
  auto done = autoroute_core(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  const std::string text = log.text();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_NE(text.find(" s  " + std::to_string(rooms.size()) + " pin legends' room kept clear of vias\n"),
            std::string::npos)
      << text;
  for (const auto& v : done->result.vias) {
    const auto* x = std::get_if<double>(&v.at.x.value);
    const auto* y = std::get_if<double>(&v.at.y.value);
    ASSERT_TRUE(x && y);
    const Point at{static_cast<Coord>(*x * 1e6), static_cast<Coord>(*y * 1e6)};
    for (const Rect& r : rooms) EXPECT_FALSE(r.contains_point(at)) << v.id;
  }
}

// The pass's world keeps codes as far out as the checker's world does (the widest copper
// plus its clearance and 1 µm), on real plans.
TEST(RunSetUp, WorldMarginMatchesTheCheckersOnLadderPlans) {
  for (const Rung rung : {Rung::L0, Rung::L1, Rung::L2, Rung::L4}) {
    SCOPED_TRACE(std::string(kv_route_ladder::rung_name(rung)));
    auto ctx = route_check::make_context(autoroute_run_input_of(rung), std::chrono::seconds(10), AutorouteRunClock::now());
    ASSERT_TRUE(ctx.has_value());
    const Coord clearance = ctx->rules.clearance;
    EXPECT_EQ(route_world_settings(ctx->plan, clearance, 50'000),
              route_check::world_settings(ctx->plan, clearance, 50'000));
  }
}

// R1's pad 1 (N6) boxed in: a ring of N5 copper around it on the top layer and no vias
// allowed inside. The router names no net (the ring belongs to no route of its), so the
// copper near the spot does: the reason, the spot and the net in the way.
TEST(AutorouteCore, ABoxedInNetNamesWhatCrowdsIt) {
  auto boxed = kv_route_ladder::boxed_in_l0(false, false);
  ASSERT_TRUE(boxed.has_value()) << boxed.error();
  const BoardInput& input = *boxed;
  RouteOptions options;
  options.time_limit = std::chrono::seconds(30);
  auto done = autoroute_core(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  ASSERT_TRUE(done.has_value()) << done.error();
  const RouteStats& st = done->result.stats;
  EXPECT_EQ(st.failed,
            (std::vector<Failure>{{"N6", 1,
                                   "N6 has 1 connection left: no room around its pads, crowded by "
                                   "tracks and vias of N5.",
                                   std::pair{-12.345, -3.95}, std::nullopt, {"N5"}}}));
  EXPECT_EQ(st.routed + 1, st.nets);
  EXPECT_EQ(st.connections_routed + 1, st.connections);
  expect_checked(input, done->result);
}

// Routes laid by an earlier run: replaced unless kept, and then carried first in the
// change. A request that names no net of the board routes nothing.
TEST(AutorouteCore, EarlierRoutesReplacedOrKept) {
  BoardInput input = autoroute_run_input_of(Rung::L0);
  RouteOptions options;
  options.time_limit = std::chrono::seconds(30);
  auto first = autoroute_core(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  ASSERT_TRUE(first.has_value());
  ASSERT_FALSE(first->result.tracks.empty());
  BoardInput again = board_input_with_routes(input, first->result.tracks, first->result.vias);

  auto replaced = autoroute_core(again, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->result.stats.connections, first->result.stats.connections);
  EXPECT_EQ(replaced->result.change.layout->auto_routes->tracks.size(), replaced->result.tracks.size());

  options.keep_existing = true;
  auto kept = autoroute_core(again, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  ASSERT_TRUE(kept.has_value());
  const auto& change = *kept->result.change.layout->auto_routes;
  ASSERT_EQ(change.tracks.size(), first->result.tracks.size() + kept->result.tracks.size());
  for (std::size_t i = 0; i < first->result.tracks.size(); ++i) {
    EXPECT_EQ(change.tracks[i].id, first->result.tracks[i].id);
  }
  EXPECT_EQ(kept->result.stats.nets, 0u);  // everything was joined already

  options.keep_existing = false;
  options.nets = {"NOPE"};
  auto none = autoroute_core(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->result.tracks.empty());
  EXPECT_EQ(none->result.stats.nets, 0u);
  EXPECT_EQ(none->result.change.layout->auto_routes->nets, std::vector<std::string>{"NOPE"});
}

}  // namespace
}  // namespace kv_route

namespace kv_route {
namespace {

// A request for every net but N3, whose pour covers the front: the requested tracks cut
// the pour, and N3 is reported with the nets that cut it and the middle of its shortest
// ratsnest line on the routed board, as the checker rebuilds it.
TEST(AutorouteCore, ABaselinePourCutByTheRequestedNets) {
  BoardInput input = autoroute_run_input_of(Rung::L0);
  kv_model::ResolvedZone zone;
  zone.id = "gz";
  zone.net = "N3";
  zone.layers = {kv_model::CopperLayer::Front};
  input.zones.push_back(zone);
  RouteOptions options;
  options.time_limit = std::chrono::seconds(60);
  options.nets = {"N1", "N2", "N4", "N5", "N6", "N7"};
  auto done = autoroute_core(input, kv_board::EmptyDrawings{}, options, nullptr, nullptr);
  ASSERT_TRUE(done.has_value()) << done.error();
  const RouteStats& st = done->result.stats;
  ASSERT_EQ(st.failed.size(), 1u);
  const Failure& f = st.failed[0];
  EXPECT_EQ(f.net, "N3");
  EXPECT_EQ(f.reason,
            "N3 has 1 connection left: the tracks of N5 cut its pour; route N3 with them to join "
            "it again.");
  EXPECT_EQ(f.blocked_by, std::vector<std::string>{"N5"});
  EXPECT_EQ(f.layer, std::nullopt);

  auto ctx = route_check::make_context(input, std::chrono::seconds(10), AutorouteRunClock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  const RoutingOutcome out = rebuilt(*ctx, done->result);
  const std::size_t n3 = *out.board.net_index("N3");
  EXPECT_EQ(out.connectivity.nets[n3].unrouted, 1u);
  std::optional<std::pair<double, double>> middle;
  std::optional<__int128> best;
  for (const kv_board::RatsnestLine& line : out.connectivity.ratsnest) {
    if (line.net != n3) continue;
    const auto dx = static_cast<__int128>(line.to_point.x) - line.from_point.x;
    const auto dy = static_cast<__int128>(line.to_point.y) - line.from_point.y;
    if (best && *best <= dx * dx + dy * dy) continue;
    best = dx * dx + dy * dy;
    middle = std::pair{static_cast<double>((line.from_point.x + line.to_point.x) / 2) / 1e6,
                       static_cast<double>((line.from_point.y + line.to_point.y) / 2) / 1e6};
  }
  ASSERT_TRUE(middle.has_value());
  EXPECT_EQ(f.at, middle);

  // The checker's counts: the requested nets, and the cut pour's rise as connections left.
  EXPECT_EQ(route_check::check_routed(*ctx, out, {}), std::vector<std::string>{});
  const NameSet names = requested_net_set(options.nets);
  std::uint64_t connections = 0, open = 0;
  for (const TargetNet& t : ctx->target_nets) {
    if (!names.contains(out.board.nets[t.net].name)) continue;
    const std::uint64_t now = out.connectivity.nets[t.net].unrouted;
    connections += std::max(now, t.unrouted);
    open += now;
  }
  EXPECT_EQ(open, 0u);
  EXPECT_EQ(st.connections, connections + 1);
  EXPECT_EQ(st.connections_routed, connections);
  EXPECT_EQ(st.nets, names.size() + 1);
  EXPECT_EQ(st.routed, names.size());
  EXPECT_EQ(st.drc_errors, 0u);
}

}  // namespace
}  // namespace kv_route
