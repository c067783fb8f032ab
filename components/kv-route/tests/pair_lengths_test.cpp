// Differential pairs through the whole core pass, and pair lengths after routing: the
// measure the result reports, bumps on the shorter half's own tracks, and the step that
// keeps them only when they cost nothing.
#include "kv-route/pair_lengths.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "generated_board.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/pairs.hpp"
#include "kv-route/autoroute.hpp"
#include "kv-route/escape.hpp"
#include "route_check.hpp"
#include "scoped_env.hpp"

namespace kv_route {
namespace {

using kv_route::testing::GeneratedBoard;
using kv_route_tests::ScopedEnv;
namespace gen = kv_route::testing::gen;

kv_model::ResolvedNetClass pair_class(std::vector<std::string> nets) {
  kv_model::ResolvedNetClass c;
  c.id = "usb";
  c.nets = std::move(nets);
  c.pair = kv_model::ResolvedPairSize{0.2, 0.2, std::nullopt};
  return c;
}

// Two 2-pin headers 2x mm apart, pin 1 to pin 1 on USB_DP and pin 2 to pin 2 on USB_DM,
// the two nets a pair of 0.2 mm tracks 0.2 mm apart.
GeneratedBoard usb_pair_board(double x = 18) {
  GeneratedBoard g;
  g.width = 2 * x + 8;
  g.height = 16;
  g.part("j1", gen::header(1, 2), -x, 0);
  g.part("j2", gen::header(1, 2), x, 0);
  g.join("USB_DP", {{"j1", "1"}, {"j2", "1"}});
  g.join("USB_DM", {{"j1", "2"}, {"j2", "2"}});
  g.classes.push_back(pair_class({"USB_DP", "USB_DM"}));
  return g;
}

BoardInput pair_lengths_input_of(const GeneratedBoard& g) {
  auto input = g.input();
  EXPECT_TRUE(input.has_value()) << (input ? "" : input.error());
  return input ? std::move(*input) : BoardInput{};
}

struct PairLengthsCaptured {
  PairLengthsCaptured() : env("KV_ROUTE_DEBUG", "") { ::testing::internal::CaptureStderr(); }
  std::string text() {
    if (done) return {};
    done = true;
    return ::testing::internal::GetCapturedStderr();
  }
  ~PairLengthsCaptured() { text(); }
  ScopedEnv env;
  bool done = false;
};

// ---- the core pass ----

TEST(AutorouteCorePairs, UsbPairRoutesCoupledBeforeTheOtherNets) {
  const BoardInput input = pair_lengths_input_of(usb_pair_board());
  RouteOptions options;
  options.time_limit = std::chrono::seconds(20);
  PairLengthsCaptured err;
  auto done = autoroute_core(input, kv_board::EmptyDrawings{}, options, {}, nullptr);
  const std::string log = err.text();
  ASSERT_TRUE(done.has_value()) << done.error();
  const RouteStats& stats = done->result.stats;
  EXPECT_NE(log.find(" s  1 pairs coupled\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  pair coupled: 1 of 1 runs, "), std::string::npos) << log;
  EXPECT_EQ(stats.connections_routed, stats.connections);
  EXPECT_EQ(stats.drc_errors, 0u);
  ASSERT_EQ(stats.pairs.size(), 1u);
  const PairStats& p = stats.pairs[0];
  EXPECT_EQ((std::set<std::string>{p.nets[0], p.nets[1]}), (std::set<std::string>{"USB_DP", "USB_DM"}));
  EXPECT_TRUE(p.coupled);
  EXPECT_GE(p.coupled_share, 0.9);
  EXPECT_LE(p.skew, p.target);
  EXPECT_DOUBLE_EQ(p.target, 0.15);
  EXPECT_GT(p.lengths[0], 34.0);

  // The pair's tracks are in the result and the change, and the check finds the pair
  // coupled.
  const BoardInput routed = board_input_with_routes(input, done->result.tracks, done->result.vias);
  auto board = kv_board::build_board(routed, kv_board::EmptyDrawings{});
  ASSERT_TRUE(board.has_value());
  std::size_t dp = 0;
  for (const auto& t : done->result.tracks) dp += t.net == "USB_DP";
  EXPECT_GT(dp, 0u);
  const auto connectivity = kv_board::board_connectivity(*board, nullptr);
  auto report = kv_board::run_drc(*board, nullptr, connectivity, {});
  ASSERT_TRUE(report.has_value());
  for (const auto& f : report->findings) EXPECT_NE(f.rule, "pair-coupling") << f.message;
}

// A QFN-32 (0.5 mm pitch, pads escaped 1.6 mm straight out) with a 2-pin header 9 mm
// above it. Pins 1 and 2 sit at the top of the left side, their stubs pointing away from
// the header. The run takes each net's side from the stub ends alone, seen along the
// centreline's first step, which starts above them: P (pin 1, the upper end) goes to the
// left. But the run turns round the end of P's stub, where P is the inner track, so N's
// fan-in meets P's stub and pad between its island and its track. With the pins swapped
// the straight axis between the sites puts the nets on opposite sides: no two ports.
// Pins 27 and 26 of the top row face the header and couple.
TEST(AutorouteCorePairs, FinePitchPinsCoupleOnlyWhereTheyFaceTheRun) {
  struct Case {
    const char* p_pin;
    const char* n_pin;
    bool coupled;
    const char* line;  // in the log of the two-port attempt
  };
  const Case cases[] = {
      {"1", "2", false, "  pair not coupled: no way from a pad to its track on its layer\n"},
      {"2", "1", false, "  pair not coupled: no two ports\n"},
      {"27", "26", true, "  pair coupled: 1 of 1 runs, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("P on pin ") + c.p_pin);
    GeneratedBoard g;
    g.part("u1", gen::qfn32(std::nullopt), 0, 0);
    g.part("j1", gen::header(1, 2), 0, 9, 90);  // pin 1 at (0, 9), pin 2 at (2.54, 9)
    g.join("LVDS_P", {{"u1", c.p_pin}, {"j1", "1"}});
    g.join("LVDS_N", {{"u1", c.n_pin}, {"j1", "2"}});
    g.classes.push_back(pair_class({"LVDS_P", "LVDS_N"}));
    const BoardInput input = pair_lengths_input_of(g);
    auto bare = kv_board::build_board(input, kv_board::EmptyDrawings{});
    ASSERT_TRUE(bare.has_value());
    for (const auto& pad : bare->pads) {
      if (bare->parts[pad.part].designator != "U1" || (pad.number != "1" && pad.number != "27")) continue;
      // Where the comment above says they are.
      const Point at = pad.number == "1" ? Point{-2'438'000, 1'750'000} : Point{750'000, 2'438'000};
      EXPECT_EQ(pad.position, at);
    }
    // The world as the core pass has it when the pairs go first: pads escaped.
    auto ctx = route_check::make_context(input, std::chrono::seconds(10), std::chrono::steady_clock::now());
    ASSERT_TRUE(ctx.has_value()) << ctx.error();
    auto obstacles = kv_board::board_obstacles(ctx->board, nullptr);
    ASSERT_TRUE(obstacles.has_value());
    ctx->lanes = escape_lanes(ctx->board, ctx->world, *obstacles, ctx->plan);
    escape_leads(ctx->board, ctx->world, *obstacles, ctx->plan, ctx->lanes);
    SearchState state = SearchState::make(ctx->world);
    PairLengthsCaptured err;
    const auto pairs = route_pairs(ctx->board, ctx->connectivity, ctx->world, *obstacles, ctx->plan,
                                   &ctx->lanes, 150'000, nullptr, standard_pair_runner(state),
                                   PairSwitches{false, false});
    const std::string log = err.text();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(pairs.size(), c.coupled ? 1u : 0u) << log;
  }
}

TEST(AutorouteCorePairs, WithoutPairMembersNoPairStepRuns) {
  GeneratedBoard g = usb_pair_board();
  g.classes.clear();
  PairLengthsCaptured err;
  RouteOptions options;
  auto done = autoroute_core(pair_lengths_input_of(g), kv_board::EmptyDrawings{}, options, {}, nullptr);
  const std::string log = err.text();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(log.find("pairs coupled"), std::string::npos) << log;
  EXPECT_TRUE(done->result.stats.pairs.empty());
}

// Three 2-pin headers in a row on one pair.
GeneratedBoard three_site_board() {
  GeneratedBoard g;
  g.width = 44;
  g.height = 16;
  for (const auto& [id, x] : {std::pair{"j1", -16.0}, std::pair{"j2", 0.0}, std::pair{"j3", 16.0}})
    g.part(id, gen::header(1, 2), x, 0);
  g.join("USB_DP", {{"j1", "1"}, {"j2", "1"}, {"j3", "1"}});
  g.join("USB_DM", {{"j1", "2"}, {"j2", "2"}, {"j3", "2"}});
  g.classes.push_back(pair_class({"USB_DP", "USB_DM"}));
  return g;
}

TEST(RoutePairs, ChainedPairThroughThreeSites) {
  // Two ports would join the outer headers around the middle one; refused here, the chain
  // visits all three sites in a row.
  auto ctx = route_check::make_context(pair_lengths_input_of(three_site_board()), std::chrono::seconds(10),
                                       std::chrono::steady_clock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  auto obstacles = kv_board::board_obstacles(ctx->board, nullptr);
  ASSERT_TRUE(obstacles.has_value());
  SearchState state = SearchState::make(ctx->world);
  const PairRunner standard = standard_pair_runner(state);
  const PairRunner chained_only = [&](const PairContext& c, const PairRunRequest& r) {
    return r.chained ? standard(c, r) : std::nullopt;
  };
  PairLengthsCaptured err;
  const auto pairs = route_pairs(ctx->board, ctx->connectivity, ctx->world, *obstacles, ctx->plan,
                                 &ctx->lanes, 150'000, nullptr, chained_only, PairSwitches{true, false});
  const std::string log = err.text();
  ASSERT_EQ(pairs.size(), 1u) << log;
  EXPECT_TRUE(pairs[0].compare_without);
  EXPECT_NE(log.find("], runs through [0, 1, 2]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  pair coupled: 2 of 2 runs, "), std::string::npos) << log;
  ASSERT_EQ(pairs[0].a.routes.size(), 2u);
  ASSERT_EQ(pairs[0].b.routes.size(), 2u);
  // The second run starts where the first ended: island 1 of each net, at the middle header.
  EXPECT_EQ(pairs[0].a.routes[0].island, pairs[0].a.routes[1].attach.island);
  std::vector<Wire> wa, wb;
  for (const Route& r : pairs[0].a.routes) wa.insert(wa.end(), r.wires.begin(), r.wires.end());
  for (const Route& r : pairs[0].b.routes) wb.insert(wb.end(), r.wires.begin(), r.wires.end());
  EXPECT_TRUE(tracks_keep_apart(200'000, wa, wb));
}

// ---- after routing ----

kv_model::ResolvedTrack drawn(std::string id, std::string net, std::vector<std::pair<double, double>> pts,
                              bool automatic = true, bool locked = false) {
  kv_model::ResolvedTrack t;
  t.id = std::move(id);
  t.net = std::move(net);
  t.width = 0.2;
  for (const auto& [x, y] : pts) t.path.push_back(kv_model::ResolvedXy{x, y});
  t.auto_routed = automatic;
  t.locked = locked;
  return t;
}

std::vector<kv_model::Track> as_tracks(std::span<const kv_model::ResolvedTrack> in) {
  std::vector<kv_model::Track> out;
  for (const auto& r : in) {
    kv_model::Track t;
    t.id = r.id;
    t.net = r.net;
    t.layer = r.layer;
    t.width = kv_model::expr_number(r.width);
    for (const auto& p : r.path) {
      const auto& xy = std::get<kv_model::ResolvedXy>(p);
      t.path.push_back(kv_model::XyPair{kv_model::expr_number(xy.x), kv_model::expr_number(xy.y)});
    }
    t.auto_routed = r.auto_routed;
    t.locked = r.locked;
    out.push_back(std::move(t));
  }
  return out;
}

// A pair coupled from x = −6 to 3 mm; from 3 to 6 mm USB_DM dips 0.7 mm away, so USB_DP
// is about 1.06 mm shorter; its pieces off pitch are that stretch and the fan-ins.
struct LengthFixture {
  explicit LengthFixture(bool automatic = true, bool locked = false) {
    g = usb_pair_board(8);
    // The pads' own places: USB_DP's side is s = ±1 across the axis, its pads at x = ±8.
    auto bare = g.build();
    EXPECT_TRUE(bare.has_value());
    const auto dp = bare->net_index("USB_DP");
    double c = 0, s = 1;
    for (const auto& pad : bare->pads) c += static_cast<double>(pad.position.y) / 4e6;
    for (const auto& pad : bare->pads)
      if (pad.net == dp) s = static_cast<double>(pad.position.y) / 1e6 > c ? 1 : -1;
    side = s;
    centre = c;
    const auto at = [s, c](double x, double y) { return std::pair{x, c + s * y}; };
    // t1 is drawn by hand; t2 is the run's own unless the case says otherwise.
    g.tracks = {drawn("t1", "USB_DP", {at(-8, 1.27), at(-6, 0.2), at(3, 0.2)}, false),
                drawn("t2", "USB_DP", {at(3, 0.2), at(6, 0.2), at(8, 1.27)}, automatic, locked),
                drawn("t3", "USB_DM", {at(-8, -1.27), at(-6, -0.2), at(3, -0.2), at(3.2, -0.9),
                                       at(5.8, -0.9), at(6, -0.2), at(8, -1.27)})};
    auto b = g.build();
    EXPECT_TRUE(b.has_value()) << (b ? "" : b.error());
    if (b) board = std::move(*b);
    tracks = as_tracks(g.tracks);
    auto o = kv_board::board_obstacles(board, nullptr);
    EXPECT_TRUE(o.has_value());
    if (o) obstacles = std::move(*o);
  }
  GeneratedBoard g;
  BuiltBoard board;
  std::vector<kv_model::Track> tracks;
  kv_board::Obstacles obstacles;
  double side = 1;
  double centre = 0;  // the pads' middle across the axis, mm
};

BuiltBoard pair_lengths_rebuilt(const GeneratedBoard& g, std::span<const kv_model::Track> tracks) {
  BoardInput input = pair_lengths_input_of(g);
  input.tracks.clear();
  auto board = kv_board::build_board(board_input_with_routes(input, tracks, {}), kv_board::EmptyDrawings{});
  EXPECT_TRUE(board.has_value());
  return board ? std::move(*board) : BuiltBoard{};
}

TEST(LengthenPair, BumpsTheShorterHalfWhereThePartnerDoesNotRunBeside) {
  LengthFixture f;
  const std::size_t dp = *f.board.net_index("USB_DP"), dm = *f.board.net_index("USB_DM");
  const auto c0 = *kv_board::pair_coupling(f.board, std::min(dp, dm), std::max(dp, dm));
  ASSERT_NEAR(std::abs(c0.length_a - c0.length_b), 1.056, 0.01);

  PairLengthsCaptured err;
  const auto bumped = lengthen_pair(f.board, f.tracks, f.obstacles, {}, 150'000, {});
  const std::string log = err.text();
  ASSERT_TRUE(bumped.has_value()) << log;
  EXPECT_NE(log.find("  lengths of "), std::string::npos);
  EXPECT_NE(log.find(" mm to make up ("), std::string::npos);
  // Only the straight piece of t2 away from the partner changed.
  ASSERT_EQ(bumped->size(), 3u);
  EXPECT_EQ((*bumped)[0], f.tracks[0]);
  EXPECT_EQ((*bumped)[2], f.tracks[2]);
  EXPECT_GT((*bumped)[1].path.size(), f.tracks[1].path.size());
  for (const auto& p : (*bumped)[1].path) {
    const auto& xy = std::get<kv_model::XyPair>(p);
    const double y = f.side * (std::get<double>(xy.y.value) - f.centre);
    EXPECT_GE(y, 0.2 - 1e-9);  // away from the partner, never toward it
  }

  const BuiltBoard after = pair_lengths_rebuilt(f.g, *bumped);
  const auto c1 = *kv_board::pair_coupling(after, std::min(dp, dm), std::max(dp, dm));
  EXPECT_LE(std::abs(c1.length_a - c1.length_b), 0.15);
  EXPECT_GE(c1.coupled / std::min(c1.length_a, c1.length_b), 0.5);
  const auto connectivity = kv_board::board_connectivity(after, nullptr);
  auto report = kv_board::run_drc(after, nullptr, connectivity, {});
  ASSERT_TRUE(report.has_value());
  for (const auto& f2 : report->findings)
    EXPECT_NE(f2.severity, kv_board::Severity::error) << f2.rule << " " << f2.message;
  // Bump copper became an obstacle for later bumps of the call.
  EXPECT_GT(f.obstacles.entries.size(), kv_board::board_obstacles(f.board, nullptr)->entries.size());
}

TEST(LengthenPair, LeavesHandDrawnAndLockedTracksAndAvoidedSpotsAlone) {
  struct Case {
    const char* name;
    bool automatic;
    bool locked;
    std::vector<Point> avoid;
    Coord tolerance;
  };
  const Case cases[] = {
      {"hand-drawn piece", false, false, {}, 150'000},
      {"locked automatic piece", true, true, {}, 150'000},
      {"avoid points beside the free pieces", true, false, {}, 150'000},
      {"skew within the tolerance", true, false, {}, 1'200'000},
  };
  for (const Case& c : cases) {
    LengthFixture f(c.automatic, c.locked);
    std::vector<Point> avoid = c.avoid;
    if (std::string_view(c.name).starts_with("avoid"))
      for (const Coord x : {4'500'000, 7'000'000}) avoid.push_back({x, kv_geom::round_to_coord(f.centre * 1e6)});
    EXPECT_FALSE(lengthen_pair(f.board, f.tracks, f.obstacles, {}, c.tolerance, avoid)) << c.name;
  }
  // The filter keeps a pair out when either net fails it.
  LengthFixture f;
  const std::size_t dm = *f.board.net_index("USB_DM");
  EXPECT_FALSE(lengthen_pair(f.board, f.tracks, f.obstacles,
                             [dm](std::size_t n) { return n != dm; }, 150'000, {}));
}

TEST(LengthenPair, NoBumpWhereThePartnerRunsBesideAtPitch) {
  // USB_DP's one piece runs beside USB_DM at pitch all along; USB_DM is 2.8 mm longer
  // through a spur far from it.
  GeneratedBoard g = usb_pair_board(8);
  g.tracks = {drawn("t1", "USB_DP", {{-6, 0.2}, {6, 0.2}}),
              drawn("t2", "USB_DM", {{-6, -0.2}, {6, -0.2}}),
              drawn("t3", "USB_DM", {{-6, -0.2}, {-6, -3.0}})};
  auto board = g.build();
  ASSERT_TRUE(board.has_value());
  auto obstacles = kv_board::board_obstacles(*board, nullptr);
  ASSERT_TRUE(obstacles.has_value());
  const auto tracks = as_tracks(g.tracks);
  EXPECT_FALSE(lengthen_pair(*board, tracks, *obstacles, {}, 150'000, {}));
}

TEST(SpliceTrackPoints, AfterTheSegmentsFirstPointInMillimetres) {
  const auto xy = [](double x, double y) {
    return kv_model::TrackPoint{kv_model::XyPair{kv_model::expr_number(x), kv_model::expr_number(y)}};
  };
  struct Case {
    std::size_t segment;
    std::vector<kv_model::TrackPoint> path;
  };
  const std::vector<Point> points{{1'500'000, 250'000}, {-2'000'001, 0}};
  const Case cases[] = {
      {0, {xy(0, 0), xy(1.5, 0.25), xy(-2.000001, 0), xy(4, 0), xy(4, 3)}},
      {1, {xy(0, 0), xy(4, 0), xy(1.5, 0.25), xy(-2.000001, 0), xy(4, 3)}},
      {2, {xy(0, 0), xy(4, 0), xy(4, 3), xy(1.5, 0.25), xy(-2.000001, 0)}},
      {9, {xy(0, 0), xy(4, 0), xy(4, 3), xy(1.5, 0.25), xy(-2.000001, 0)}},
  };
  for (const Case& c : cases) {
    kv_model::Track t;
    t.path = {xy(0, 0), xy(4, 0), xy(4, 3)};
    splice_track_points(t, c.segment, points);
    EXPECT_EQ(t.path, c.path) << c.segment;
  }
}

TEST(MeasurePair, CouplingMeasureElseListedLengths) {
  LengthFixture f;
  const PairMeasure m = measure_pair(f.board, f.tracks, "USB_DP", "USB_DM");
  const std::size_t dp = *f.board.net_index("USB_DP"), dm = *f.board.net_index("USB_DM");
  const auto c = *kv_board::pair_coupling(f.board, dp, dm);
  EXPECT_DOUBLE_EQ(m.length_a, c.length_a);
  EXPECT_DOUBLE_EQ(m.length_b, c.length_b);
  EXPECT_GT(m.share, 0.5);
  EXPECT_LE(m.share, 1.0);
  // A name the board lacks: listed lengths, no share.
  const PairMeasure lost = measure_pair(f.board, f.tracks, "USB_DP", "NOPE");
  EXPECT_NEAR(lost.length_a, track_length(std::span(f.tracks).first(2)), 1e-12);
  EXPECT_EQ(lost.length_b, 0.0);
  EXPECT_EQ(lost.share, 0.0);
}


TEST(MatchPairLengths, KeepsBumpsThatCostNothingOnTheRunsOwnTracks) {
  // The hand-drawn t1 is the design's; t2 and t3 are what the run made.
  LengthFixture f;
  GeneratedBoard design = f.g;
  design.tracks.resize(1);
  auto ctx = route_check::make_context(pair_lengths_input_of(design), std::chrono::seconds(10),
                                       std::chrono::steady_clock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  RoutingOutcome outcome;
  outcome.tracks = {f.tracks[1], f.tracks[2]};
  ASSERT_TRUE(refresh_outcome(*ctx, outcome).has_value());
  auto before = kv_board::run_drc(outcome.board, nullptr, outcome.connectivity, {});
  ASSERT_TRUE(before.has_value());
  const PairMeasure m0 = measure_pair(outcome.board, outcome.tracks, "USB_DP", "USB_DM");
  ASSERT_GT(std::abs(m0.length_a - m0.length_b), 1.0);

  PairLengthsCaptured err;
  auto done = match_pair_lengths(*ctx, outcome, before->findings);
  const std::string log = err.text();
  ASSERT_TRUE(done.has_value()) << done.error();
  ASSERT_TRUE(done->has_value()) << log;
  EXPECT_NE(log.find(" s  pair lengths matched\n"), std::string::npos) << log;
  EXPECT_GT(outcome.tracks[0].path.size(), f.tracks[1].path.size());
  EXPECT_EQ(outcome.tracks[1], f.tracks[2]);
  const PairMeasure m1 = measure_pair(outcome.board, outcome.tracks, "USB_DP", "USB_DM");
  EXPECT_LE(std::abs(m1.length_a - m1.length_b), 0.15);
  EXPECT_GE(m1.share, 0.5);
  // The outcome was rebuilt with the bumps: the board holds the longer track.
  EXPECT_EQ(outcome.board.tracks.size(), 3u);

  // Lengths within the tolerance now: nothing to do, nothing said.
  PairLengthsCaptured again;
  auto twice = match_pair_lengths(*ctx, outcome, (*done)->findings);
  ASSERT_TRUE(twice.has_value());
  EXPECT_FALSE(twice->has_value());
  EXPECT_EQ(again.text().find("pair lengths"), std::string::npos);
}

TEST(MatchPairLengths, TheSecondTryKeepsAwayFromTheFirstTrysFindings) {
  // A short hand-drawn USB_DP piece lies on the run's track where the first try's bump
  // leaves it: the bump and the piece meet at 45°, a corner the check calls an acid trap.
  // The second try keeps 1.5 mm from that corner and bumps elsewhere.
  LengthFixture f;
  const auto on_axis = [&f](double x) { return std::pair{x, f.centre + f.side * 0.2}; };
  GeneratedBoard design = f.g;
  design.tracks.resize(1);
  design.tracks.push_back(drawn("t4", "USB_DP", {on_axis(4.0), on_axis(4.4)}, false));
  auto ctx = route_check::make_context(pair_lengths_input_of(design), std::chrono::seconds(10),
                                       std::chrono::steady_clock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  RoutingOutcome outcome;
  outcome.tracks = {f.tracks[1], f.tracks[2]};
  ASSERT_TRUE(refresh_outcome(*ctx, outcome).has_value());
  auto before = kv_board::run_drc(outcome.board, nullptr, outcome.connectivity, {});
  ASSERT_TRUE(before.has_value());
  const auto names_t4 = [](const kv_board::DrcFinding& finding) {
    return finding.rule == "acid-trap" && finding.message.find("`t4`") != std::string::npos;
  };
  for (const auto& finding : before->findings) EXPECT_FALSE(names_t4(finding)) << finding.message;

  PairLengthsCaptured err;
  auto done = match_pair_lengths(*ctx, outcome, before->findings);
  const std::string log = err.text();
  ASSERT_TRUE(done.has_value()) << done.error();
  ASSERT_TRUE(done->has_value()) << log;
  EXPECT_NE(log.find("    with matched lengths: acid-trap Tracks `t4` and `t2` meet at 45°"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" s  pair lengths matched\n"), std::string::npos) << log;
  // Two tries: two length lines.
  std::size_t tries = 0;
  for (std::size_t at = log.find("  lengths of "); at != std::string::npos; at = log.find("  lengths of ", at + 1))
    ++tries;
  EXPECT_EQ(tries, 2u) << log;
  for (const auto& finding : (*done)->findings) EXPECT_FALSE(names_t4(finding)) << finding.message;
  // Every bump point of the kept try lies 1.5 mm or more from the corner of the first.
  const double cx = 4.2, cy = f.centre + f.side * 0.2;
  std::size_t off_axis = 0;
  for (const auto& p : outcome.tracks[0].path) {
    const auto& xy = std::get<kv_model::XyPair>(p);
    const double x = std::get<double>(xy.x.value), y = std::get<double>(xy.y.value);
    bool original = false;
    for (const auto& q : f.tracks[1].path) original = original || q == p;
    if (original) continue;
    ++off_axis;
    EXPECT_GE(std::hypot(x - cx, y - cy), 1.5 - 0.06) << x << ", " << y;
  }
  EXPECT_GT(off_axis, 0u);
  const PairMeasure m = measure_pair(outcome.board, outcome.tracks, "USB_DP", "USB_DM");
  EXPECT_LT(std::abs(m.length_a - m.length_b), 0.656 - 0.1);
}

// A 1 mm gap: USB_DP runs at the pitch from x = −6 to 0 mm and 75 µm wider to 6 mm, which
// the coupling measure still counts as beside (a tenth of the gap). Both nets detour at
// the left, USB_DM further; at 5.2 mm the skew (about 1.6 mm) is below the make-up cap
// (about 2.2 mm), so matching it leaves USB_DP a little over half coupled as long as no
// bump lands on a coupled stretch.
struct WideGapFixture {
  explicit WideGapFixture(double dm_detour) {
    g = usb_pair_board(8);
    g.height = 24;
    g.classes[0].pair = kv_model::ResolvedPairSize{0.2, 1.0, std::nullopt};
    auto bare = g.build();
    EXPECT_TRUE(bare.has_value());
    const auto dp = bare->net_index("USB_DP");
    double c = 0, s = 1;
    for (const auto& pad : bare->pads) c += static_cast<double>(pad.position.y) / 4e6;
    for (const auto& pad : bare->pads)
      if (pad.net == dp) s = static_cast<double>(pad.position.y) / 1e6 > c ? 1 : -1;
    const auto at = [s, c](double x, double y) { return std::pair{x, c + s * y}; };
    g.tracks = {drawn("t1", "USB_DP", {at(-8, 1.27), at(-7.5, 4.4), at(-6.5, 4.4), at(-6, 0.6), at(0, 0.6),
                                       at(6, 0.6), at(8, 1.27)}),
                drawn("t2", "USB_DM", {at(-8, -1.27), at(-7.5, -dm_detour), at(-6.5, -dm_detour), at(-6, -0.6),
                                       at(0, -0.6), at(0.075, -0.675), at(6, -0.675), at(8, -1.27)})};
    centre = c;
    side = s;
  }
  GeneratedBoard g;
  double centre = 0, side = 1;
};

TEST(MatchPairLengths, RefusedWhenTheBumpsWouldLeaveAPairUnderHalfCoupled) {
  // A 1 mm gap: USB_DP runs at the pitch from x = −6 to 0 mm and 75 µm wider to 6 mm (the
  // measure counts both as beside, and the bumps keep off both); both nets detour at the
  // left, USB_DM further, so the make-up is capped to leave USB_DP exactly half coupled.
  // The bump on the detour's slope splits the piece that meets the coupled stretch, and the
  // measure's samples there shift: the pair would end a hair under half coupled.
  const GeneratedBoard g = WideGapFixture(6.5).g;
  GeneratedBoard design = g;
  design.tracks.clear();
  auto ctx = route_check::make_context(pair_lengths_input_of(design), std::chrono::seconds(10),
                                       std::chrono::steady_clock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  RoutingOutcome outcome;
  outcome.tracks = as_tracks(g.tracks);
  ASSERT_TRUE(refresh_outcome(*ctx, outcome).has_value());
  auto before = kv_board::run_drc(outcome.board, nullptr, outcome.connectivity, {});
  ASSERT_TRUE(before.has_value());
  const PairMeasure m0 = measure_pair(outcome.board, outcome.tracks, "USB_DP", "USB_DM");
  ASSERT_GE(m0.share, 0.5);
  ASSERT_LT(m0.share, 0.6);
  const std::vector<kv_model::Track> tracks0 = outcome.tracks;

  PairLengthsCaptured err;
  auto done = match_pair_lengths(*ctx, outcome, before->findings);
  const std::string log = err.text();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_FALSE(done->has_value()) << log;
  EXPECT_NE(log.find("  lengths of "), std::string::npos) << log;
  EXPECT_NE(log.find(" s  pair lengths not matched: a pair would be under half coupled\n"), std::string::npos)
      << log;
  EXPECT_EQ(outcome.tracks, tracks0);
}

TEST(LengthenPair, AtAWideGapBumpsKeepOffWhatTheMeasureCountsAsBeside) {
  WideGapFixture f(5.2);
  auto board = f.g.build();
  ASSERT_TRUE(board.has_value());
  const std::size_t dp = *board->net_index("USB_DP"), dm = *board->net_index("USB_DM");
  const auto c0 = *kv_board::pair_coupling(*board, std::min(dp, dm), std::max(dp, dm));
  const double s0 = std::min(c0.length_a, c0.length_b);
  ASSERT_GE(c0.coupled / s0, 0.5);
  ASSERT_LT(c0.coupled / s0, 0.6);
  ASSERT_GT(c0.coupled, 11.9);  // both stretches, the one 75 µm wide included
  auto obstacles = kv_board::board_obstacles(*board, nullptr);
  ASSERT_TRUE(obstacles.has_value());
  const auto tracks = as_tracks(f.g.tracks);
  const auto bumped = lengthen_pair(*board, tracks, *obstacles, {}, 150'000, {});
  ASSERT_TRUE(bumped.has_value());
  // The two coupled pieces (x = −6 to 0 and 0 to 6 mm) took no bump: their three points
  // still follow one another, and no coupled length was lost.
  const auto& before_path = tracks[0].path;
  const auto& after_path = (*bumped)[0].path;
  const auto first = std::ranges::find(after_path, before_path[3]);
  ASSERT_NE(first, after_path.end());
  EXPECT_EQ(*(first + 1), before_path[4]);
  EXPECT_EQ(*(first + 2), before_path[5]);
  EXPECT_GT(after_path.size(), before_path.size());
  const BuiltBoard after = pair_lengths_rebuilt(f.g, *bumped);
  const auto c1 = *kv_board::pair_coupling(after, std::min(dp, dm), std::max(dp, dm));
  EXPECT_GE(c1.coupled, c0.coupled - 0.01);
  EXPECT_GE(c1.coupled / std::min(c1.length_a, c1.length_b), 0.499999999);
  EXPECT_LT(std::abs(c1.length_a - c1.length_b), std::abs(c0.length_a - c0.length_b));
}

TEST(MatchPairLengths, AtAWideGapTheMatchingKeepsThePairHalfCoupled) {
  WideGapFixture f(5.2);
  GeneratedBoard design = f.g;
  design.tracks.clear();
  auto ctx = route_check::make_context(pair_lengths_input_of(design), std::chrono::seconds(10),
                                       std::chrono::steady_clock::now());
  ASSERT_TRUE(ctx.has_value()) << ctx.error();
  RoutingOutcome outcome;
  outcome.tracks = as_tracks(f.g.tracks);
  ASSERT_TRUE(refresh_outcome(*ctx, outcome).has_value());
  auto before = kv_board::run_drc(outcome.board, nullptr, outcome.connectivity, {});
  ASSERT_TRUE(before.has_value());
  const PairMeasure m0 = measure_pair(outcome.board, outcome.tracks, "USB_DP", "USB_DM");
  ASSERT_GE(m0.share, 0.5);

  PairLengthsCaptured err;
  auto done = match_pair_lengths(*ctx, outcome, before->findings);
  const std::string log = err.text();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_NE(log.find("  lengths of "), std::string::npos) << log;
  EXPECT_NE(log.find(" s  pair lengths matched\n"), std::string::npos) << log;
  ASSERT_TRUE(done->has_value());
  const PairMeasure m1 = measure_pair(outcome.board, outcome.tracks, "USB_DP", "USB_DM");
  EXPECT_GE(m1.share, 0.499999999);
  EXPECT_LE(std::abs(m1.length_a - m1.length_b), 0.15);
}

}  // namespace
}  // namespace kv_route
namespace kv_route {
namespace {

// ---- the core's switches ----

// A 1 × 4 connector (ground and a rail on pins 1 and 2) and an SOIC-8 with the pair from
// connector pins 3 and 4 to the chip pins given, and a QFN whose pins 9 and 11 (net A)
// flank pin 10 (net B): a row the rows pass joins ahead.
GeneratedBoard connector_chip_board(const char* dp_pin, const char* dm_pin) {
  GeneratedBoard g;
  g.width = 40;
  g.height = 24;
  g.part("j1", gen::header(1, 4), -12, 0);
  g.part("u1", gen::small_outline("SOIC-8"), 10, 0);
  g.part("u2", gen::qfn32(std::nullopt), 0, 7);
  g.join("GND", {{"j1", "1"}, {"u1", "4"}});
  g.join("VCC", {{"j1", "2"}, {"u1", "8"}});
  g.join("USB_DP", {{"j1", "3"}, {"u1", dp_pin}});
  g.join("USB_DM", {{"j1", "4"}, {"u1", dm_pin}});
  g.join("A", {{"u2", "9"}, {"u2", "11"}});
  g.join("B", {{"u2", "10"}, {"u2", "14"}});
  g.classes.push_back(pair_class({"USB_DP", "USB_DM"}));
  return g;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The switch set is read once per process, so every case runs in a fresh copy of the test
// binary that sets its switches before the core first reads them, and reports on stderr
// what the core's debug lines and figures showed.
TEST(AutorouteCoreSwitches, RowsPerContextAndTheLengthMatching) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    const char* dp_pin;
    const char* dm_pin;
    const char* rows;      // KV_ROUTE_ROWS, none: unset
    const char* lengthen;  // KV_ROUTE_LENGTHEN, none: unset
    const char* report;
  };
  const Case cases[] = {
      // Two ports: the pair asks for no board without it, one context, one rows pass.
      {"two ports, rows on", "2", "3", "1", nullptr, "coupled 1, rows 1, lengths 0, skew small"},
      // The chip's pins face the other way: no two ports, the chain couples the pair and
      // the board without it is kept as well; each context has its own rows pass.
      {"chained, rows on", "6", "7", "1", nullptr, "coupled 1, rows 2, lengths 0, skew small"},
      {"chained, rows off", "6", "7", nullptr, nullptr, "coupled 1, rows 0, lengths 0, skew small"},
      // Pins across the chip: no pair is coupled, the grid router leaves 5.5 mm of skew,
      // and the core's matching takes it up unless switched off.
      {"uncoupled, matching on", "1", "7", "0", nullptr, "coupled 0, rows 0, lengths 1, skew small"},
      {"uncoupled, matching off", "1", "7", "0", "0", "coupled 0, rows 0, lengths 0, skew large"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.rows) setenv("KV_ROUTE_ROWS", c.rows, 1); else unsetenv("KV_ROUTE_ROWS");
          if (c.lengthen) setenv("KV_ROUTE_LENGTHEN", c.lengthen, 1); else unsetenv("KV_ROUTE_LENGTHEN");
          const BoardInput input = pair_lengths_input_of(connector_chip_board(c.dp_pin, c.dm_pin));
          RouteOptions options;
          options.time_limit = std::chrono::seconds(10);
          std::string log;
          std::optional<RouteStats> stats;
          {
            PairLengthsCaptured err;
            auto done = autoroute_core(input, kv_board::EmptyDrawings{}, options, {}, nullptr);
            log = err.text();
            if (done) stats = done->result.stats;
          }
          if (!stats || stats->pairs.size() != 1) std::_Exit(2);
          const PairStats& p = stats->pairs[0];
          std::cerr << "coupled " << (p.coupled ? 1 : 0) << ", rows " << count_of(log, "\n  rows: [")
                    << ", lengths " << count_of(log, "\n  lengths of ") << ", skew "
                    << (p.skew <= p.target ? "small" : p.skew > 5.0 ? "large" : "between") << "\n";
          std::cerr.flush();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), c.report)
        << c.name;
  }
}

}  // namespace
}  // namespace kv_route
