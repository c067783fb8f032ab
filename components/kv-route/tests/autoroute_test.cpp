// The core pass's small rules on hand-made records: the request's selection, id sets,
// result lists, the set-up's numbers, blockers, pour-tie judgement, the result's figures
// and sentences, the JSON forms and the debug forms.
#include "kv-route/autoroute.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "kv-board/tests/fill_boards.hpp"
#include "kv-board/tests/hand_board.hpp"
#include "kv-json/sink.hpp"
#include "kv-route/escape.hpp"

namespace kv_route {
namespace {

using kv_board::B_CU;
using kv_board::BoardPadShape;
using kv_board::F_CU;
using kv_board::fill_testing::FillBoard;
using kv_board::testing::MM;

kv_model::ResolvedTrack autoroute_rtrack(std::string id, std::string net, bool automatic, bool locked) {
  kv_model::ResolvedTrack t;
  t.id = std::move(id);
  t.net = std::move(net);
  t.width = 0.2;
  t.path = {kv_model::ResolvedXy{0, 0}, kv_model::ResolvedXy{1, 0}};
  t.auto_routed = automatic;
  t.locked = locked;
  return t;
}

kv_model::ResolvedVia rvia(std::string id, std::string net, bool automatic, bool locked) {
  kv_model::ResolvedVia v;
  v.id = std::move(id);
  v.net = std::move(net);
  v.drill = 0.3;
  v.diameter = 0.6;
  v.auto_routed = automatic;
  v.locked = locked;
  return v;
}

kv_model::Track autoroute_track(std::string id, std::string net = "A") {
  kv_model::Track t;
  t.id = std::move(id);
  t.net = std::move(net);
  t.width = kv_model::expr_number(0.2);
  t.path = {kv_model::XyPair{kv_model::expr_number(0), kv_model::expr_number(0)},
            kv_model::XyPair{kv_model::expr_number(1), kv_model::expr_number(0)}};
  t.auto_routed = true;
  return t;
}

kv_model::Via autoroute_via(std::string id, std::string net = "A") {
  kv_model::Via v;
  v.id = std::move(id);
  v.net = std::move(net);
  v.at = {kv_model::expr_number(1.5), kv_model::expr_number(2)};
  v.drill = kv_model::expr_number(0.3);
  v.diameter = kv_model::expr_number(0.6);
  v.auto_routed = true;
  return v;
}

std::vector<std::string> ids_of(const auto& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  return out;
}

// ---- selection ----

TEST(RequestedNets, SortedOnceByBytes) {
  const std::vector<std::string> nets{"b", "B", "a", "b", "ab"};
  const NameSet set = requested_net_set(nets);
  EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()),
            (std::vector<std::string>{"B", "a", "ab", "b"}));
  EXPECT_EQ(change_net_list(set), (std::vector<std::string>{"B", "a", "ab", "b"}));
  EXPECT_TRUE(requested_net_set({}).empty());
}

// Which routes a request replaces, and which the change keeps when it keeps them.
TEST(RequestedNets, ReplacedAndKeptRoutes) {
  const std::vector<kv_model::ResolvedTrack> tracks{
      autoroute_rtrack("t1", "A", true, false), autoroute_rtrack("t2", "A", true, true), autoroute_rtrack("t3", "A", false, false),
      autoroute_rtrack("t4", "B", true, false)};
  const std::vector<kv_model::ResolvedVia> vias{rvia("v1", "A", true, false), rvia("v2", "B", true, false),
                                                rvia("v3", "A", true, true)};
  struct Row {
    std::vector<std::string> nets;
    bool keep;
    std::vector<std::string> tracks_left, vias_left, kept_tracks, kept_vias;
  };
  const Row rows[] = {
      {{"A"}, false, {"t2", "t3", "t4"}, {"v2", "v3"}, {}, {}},
      {{}, false, {"t2", "t3"}, {"v3"}, {}, {}},
      {{"A"}, true, {"t1", "t2", "t3", "t4"}, {"v1", "v2", "v3"}, {"t1"}, {"v1"}},
      {{}, true, {"t1", "t2", "t3", "t4"}, {"v1", "v2", "v3"}, {"t1", "t4"}, {"v1", "v2"}},
      {{"C"}, false, {"t1", "t2", "t3", "t4"}, {"v1", "v2", "v3"}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.nets) + (row.keep ? " keep" : ""));
    RouteOptions options;
    options.nets = row.nets;
    options.keep_existing = row.keep;
    const NameSet names = requested_net_set(options.nets);
    auto t = tracks;
    auto v = vias;
    drop_replaced_tracks(t, names, options);
    drop_replaced_vias(v, names, options);
    EXPECT_EQ(ids_of(t), row.tracks_left);
    EXPECT_EQ(ids_of(v), row.vias_left);
    EXPECT_EQ(ids_of(kept_auto_tracks(tracks, names, options)), row.kept_tracks);
    EXPECT_EQ(ids_of(kept_auto_vias(vias, names, options)), row.kept_vias);
  }
}

// A board with nets A, B, C, GND: GND's zone has two pads, C's zone one pad, B's zone no
// copper layer.
struct PourBoard {
  FillBoard fb;
  BuiltBoard board;
  PourBoard() {
    fb.nets({"A", "B", "C", "GND"});
    for (const char* n : {"A", "A", "B", "B", "C", "GND", "GND"}) {
      fb.pad(fb.net(n), {BoardPadShape::Rect{MM, MM}}, {static_cast<Coord>(fb.raw().pads.size() + 2) * 3 * MM, 10 * MM},
             0, {F_CU});
    }
    fb.zone("gnd", fb.net("GND"), {B_CU});
    fb.zone("c", fb.net("C"), {B_CU});
    fb.zone("b", fb.net("B"), {});
    board = fb.build();
  }
};

TEST(RequestedNets, PourNetsAndBaselines) {
  const PourBoard p;
  const auto gnd = *p.board.net_index("GND");
  EXPECT_EQ(pour_nets_to_route(p.board, {}), (std::set<std::size_t>{gnd}));
  EXPECT_TRUE(other_pour_nets(p.board, {}).empty());
  EXPECT_TRUE(pour_nets_to_route(p.board, {"A"}).empty());
  EXPECT_EQ(other_pour_nets(p.board, {"A"}), (std::set<std::uint64_t>{gnd}));
  EXPECT_TRUE(other_pour_nets(p.board, {"GND"}).empty());

  Connectivity c;
  c.nets.resize(gnd);  // GND past the end of the list counts 0
  const auto counts = [&] {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& b : pour_net_unrouted({gnd}, c)) out.emplace_back(b.net, b.unrouted);
    return out;
  };
  using Counts = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(counts(), (Counts{{gnd, 0}}));
  c.nets.resize(gnd + 1);
  c.nets[gnd].unrouted = 3;
  EXPECT_EQ(counts(), (Counts{{gnd, 3}}));

  // Names the board lacks leave the plan's filter empty, not absent.
  EXPECT_EQ(requested_nets_on_board({"X", "GND", "A"}, p.board),
            (std::optional<std::vector<std::uint64_t>>{{*p.board.net_index("A"), gnd}}));
  EXPECT_EQ(requested_nets_on_board({"X"}, p.board), std::optional(std::vector<std::uint64_t>{}));
  EXPECT_EQ(requested_nets_on_board({}, p.board), std::nullopt);

  std::vector<std::string> names{"GND", "A", "X", "A"};
  requested_names_only(names, {"A", "GND"});
  EXPECT_EQ(names, (std::vector<std::string>{"GND", "A", "A"}));
  requested_names_only(names, {});
  EXPECT_TRUE(names.empty());
}

// ---- id sets ----

kv_board::DrcFinding finding(std::string id, std::string_view rule, kv_board::Severity s,
                             std::vector<std::string> items, bool waived = false) {
  kv_board::DrcFinding f;
  f.id = std::move(id);
  f.rule = rule;
  f.severity = s;
  f.message = "message of " + f.id;
  for (auto& i : items) {
    kv_board::DrcPlace p;
    p.item = std::move(i);
    f.places.push_back(std::move(p));
  }
  if (waived) f.waived = "ok";
  return f;
}

TEST(IdSets, DrcNamedIdsTakeOnlyUnwaivedErrorsOnNewItems) {
  using kv_board::Severity;
  const std::vector<kv_board::DrcFinding> findings{
      finding("f1", "clearance", Severity::error, {"p1", "at2"}),
      finding("f2", "unrouted", Severity::error, {"at3"}),
      finding("f3", "clearance", Severity::warning, {"at4"}),
      finding("f4", "clearance", Severity::error, {"at5"}, true),
      finding("f5", "track-width", Severity::error, {"av1", "old"}),
  };
  const std::vector<kv_model::Track> tracks{autoroute_track("at2"), autoroute_track("at3"), autoroute_track("at4"), autoroute_track("at5")};
  const std::vector<kv_model::Via> vias{autoroute_via("av1")};
  EXPECT_EQ(drc_named_ids(findings, tracks, vias), (IdSet{"at2", "av1"}));
  EXPECT_EQ(finding_id_set(findings), (IdSet{"f1", "f2", "f3", "f4", "f5"}));
  EXPECT_TRUE(drc_named_ids(findings, {}, {}).empty());
}

TEST(IdSets, DanglingEndsOfNewTracks) {
  std::vector<kv_board::BoardTrack> board_tracks(3);
  board_tracks[0].id = "old";
  board_tracks[1].id = "at1";
  board_tracks[2].id = "at2";
  const std::vector<kv_board::DanglingEnd> ends{
      {{0, 0}, 0, true, true}, {{0, 0}, 1, true, false}, {{0, 0}, 2, false, true},
      {{0, 0}, 9, false, true}, {{0, 0}, 1, false, false}};
  const std::vector<kv_model::Track> mine{autoroute_track("at1"), autoroute_track("at2")};
  const IdSet d = end_named_ids(ends, board_tracks, mine);
  EXPECT_EQ(d, (IdSet{"at1", "at2"}));
  EXPECT_EQ(end_named_ids_flagged(ends, board_tracks, d), (IdSet{"at2"}));
  EXPECT_EQ(single_id_set("x"), (IdSet{"x"}));
}

TEST(IdSets, RemovalKeepsOrderAndLayoutIdsSeedTheGenerators) {
  std::vector<kv_model::Track> tracks{autoroute_track("at1"), autoroute_track("at2"), autoroute_track("at3")};
  std::vector<kv_model::Via> vias{autoroute_via("av1"), autoroute_via("av2")};
  remove_tracks_by_id(tracks, {"at2", "av1"});
  remove_vias_by_id(vias, {"at2", "av1"});
  EXPECT_EQ(ids_of(tracks), (std::vector<std::string>{"at1", "at3"}));
  EXPECT_EQ(ids_of(vias), (std::vector<std::string>{"av2"}));
  remove_tracks_by_id(tracks, {});
  EXPECT_EQ(tracks.size(), 2u);
  const std::vector<kv_model::ResolvedTrack> input{autoroute_rtrack("at1", "A", true, false)};
  IdSource ids = id_source("at", track_ids_of_lists(input, std::vector<kv_model::Track>{autoroute_track("at2")}));
  EXPECT_EQ(ids.next(), "at3");
  EXPECT_EQ(layout_ids(std::span<const kv_model::Via>(vias)), (IdSet{"av2"}));
}

// ---- result lists ----

TEST(ResultLists, PlanSummaryWiresAndSegments) {
  std::vector<NetJob> plan(3);
  plan[0].net = 5;
  plan[0].pad_groups = {0, 1, 2};
  plan[1].net = 2;
  plan[1].pad_groups = {4};
  plan[1].kind.tag = JobKind::Tag::Pour;
  plan[2].net = 5;
  plan[2].pad_groups = {0, 1, 2, 3};
  EXPECT_EQ(plan_net_summary(plan), (std::vector<NetSummary>{{2, 0, true}, {5, 3, false}}));

  std::vector<PourTie> ties(3);
  ties[0].net = 3;
  ties[1].net = 4;
  ties[2].net = 7;
  auto all = ties;
  keep_listed_wires(all, std::nullopt);
  EXPECT_EQ(all.size(), 3u);
  keep_listed_wires(ties, std::vector<std::uint64_t>{3, 7});
  ASSERT_EQ(ties.size(), 2u);
  EXPECT_EQ(ties[1].net, 7u);

  std::vector<kv_board::RatsnestLine> lines(4);
  lines[0] = {{}, {}, 1, {0, 0}, {10, 0}};
  lines[1] = {{}, {}, 2, {0, 0}, {1, 0}};
  lines[2] = {{}, {}, 1, {5, 5}, {5, 0}};
  lines[3] = {{}, {}, 1, {0, 0}, {0, 5}};
  EXPECT_EQ(net_segments(lines, 1),
            (std::vector<std::array<std::int64_t, 4>>{{0, 0, 10, 0}, {5, 5, 5, 0}, {0, 0, 0, 5}}));
  const auto shortest = shortest_ratsnest_line(lines, 1);
  ASSERT_TRUE(shortest);
  EXPECT_EQ(shortest->from_point, (Point{5, 5}));  // the first of the two 5 nm lines
  EXPECT_FALSE(shortest_ratsnest_line(lines, 3));
}

// ---- set-up ----

TEST(RunSetUp, GridPitch) {
  FillBoard fb;  // a 50 × 40 mm outline
  BuiltBoard board = fb.build();
  struct Row {
    std::optional<double> grid;
    Coord pitch;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {{0.001, 10'000},   {0.7, 500'000},  {0.1234, 123'000}, {0.0995, 100'000},
                      {nan, 10'000},     {1e300, 500'000}, {-1.0, 10'000},    {std::nullopt, 50'000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.grid ? std::to_string(*r.grid) : "none");
    EXPECT_EQ(route_pitch(r.grid, board), r.pitch);
  }
  // 100 × 80 mm: 50 µm gives 3.2 M cells, 60 µm 2.22 M, 75 µm 1.42 M.
  board.outline.polygons = kv_board::fill_testing::rect_set(0, 0, 100 * MM, 80 * MM);
  EXPECT_EQ(route_pitch(std::nullopt, board), 75'000);
  board.outline.polygons = kv_board::fill_testing::rect_set(0, 0, 1000 * MM, 1000 * MM);
  EXPECT_EQ(route_pitch(std::nullopt, board), 250'000);
  board.outline.polygons = {};
  EXPECT_EQ(route_pitch(std::nullopt, board), 50'000);
}

TEST(RunSetUp, WorldSettingsWithThePairTerm) {
  EXPECT_EQ(route_world_settings({}, 200'000, 75'000),
            (WorldSettings{75'000, 501'000, 600'000, 300'000, 300'000}));
  std::vector<NetJob> plan(2);
  plan[0].kind.tag = JobKind::Tag::Pair;
  plan[0].width = 100'000;
  plan[0].pair_gap = 150'000;
  plan[0].clearance = 200'000;
  plan[0].via_diameter = 400'000;
  plan[0].via_drill = 200'000;
  plan[1].width = 250'000;
  plan[1].clearance = 200'000;
  plan[1].via_diameter = 600'000;
  plan[1].via_drill = 300'000;
  // The pair member: s' = 200,000, t = 100,000 + 100,000 + 15,000 + 2,000 = 217,000, then
  // + 200,000 clearance; the plain net: 300,000 + 200,000.
  EXPECT_EQ(route_world_settings(plan, 200'000, 50'000),
            (WorldSettings{50'000, 501'000, 600'000, 300'000, 300'000}));
  plan[0].width = 400'000;  // t = 400,000 + 100,000 + 30,000 + 2,000 = 532,000
  EXPECT_EQ(route_world_settings(plan, 200'000, 50'000).reach, 733'000);
  // A gap below the board's clearance counts as the clearance; an odd gap halves down.
  plan[0].width = 100'000;
  plan[0].pair_gap = 300'001;
  plan[1].via_diameter = 0;
  plan[1].width = 0;
  // t = 100,000 + 150,000 + ceil(20,000.05) + 2,000 = 272,001 → + 200,000 + 1,000.
  EXPECT_EQ(route_world_settings(plan, 200'000, 50'000).reach, 473'001);
}

// ---- blockers ----

struct BlockerBoard {
  FillBoard fb;
  BlockerBoard(std::vector<std::string> nets) { fb.nets(std::move(nets)); }
  // A 0.4 mm pad of its own part.
  void pad(std::optional<std::size_t> net, std::string part, Point at) {
    kv_board::BoardPart p;
    p.id = "id-" + part;
    p.designator = std::move(part);
    p.placed = true;
    fb.raw().parts.push_back(p);
    const auto k = fb.pad(net, {BoardPadShape::Rect{400'000, 400'000}}, at, 0, {F_CU});
    fb.raw().pads[k].part = fb.raw().parts.size() - 1;
  }
};

TEST(DescribeBlockers, Table) {
  const Point spot{20 * MM, 20 * MM};
  {
    BlockerBoard b({"A", "S"});
    b.pad(b.fb.net("S"), "U1", {20 * MM, 20'500'000});
    EXPECT_EQ(describe_blockers(b.fb.build(), "S", spot), std::nullopt);  // only its own
    // Gone missing from the board, every net counts.
    EXPECT_EQ(describe_blockers(b.fb.build(), "X", spot),
              (Blockers{{"S"}, "the pads of U1"}));
  }
  {
    BlockerBoard b({"A", "S"});
    b.pad(b.fb.net("A"), "U1", {20 * MM, 20'500'000});
    b.pad(std::nullopt, "H1", {19'500'000, 20 * MM});
    b.pad(b.fb.net("A"), "U9", {25 * MM, 20 * MM});  // out of reach
    b.fb.track(b.fb.net("A"), B_CU, {{21 * MM, 19 * MM}, {21 * MM, 21 * MM}}, 200'000);
    EXPECT_EQ(describe_blockers(b.fb.build(), "S", spot),
              (Blockers{{"A"}, "the pads of H1, U1 and tracks and vias of A"}));
  }
  {
    // A pad without a net names its part although no net is in the way.
    BlockerBoard b({"S"});
    b.pad(std::nullopt, "H1", {19'500'000, 20 * MM});
    EXPECT_EQ(describe_blockers(b.fb.build(), "S", spot), (Blockers{{}, "the pads of H1"}));
  }
  {
    // Nine parts name only six, nine nets only eight; a pad 1.4 mm away (an edge gap of
    // 1.2 mm) is out of reach.
    std::vector<std::string> nets;
    for (int i = 1; i <= 9; ++i) nets.push_back("N" + std::to_string(i));
    BlockerBoard b(nets);
    for (int i = 1; i <= 9; ++i) {
      const double angle = i * 0.6;
      b.pad(b.fb.net("N" + std::to_string(i)), "P" + std::to_string(i),
            {spot.x + static_cast<Coord>(std::cos(angle) * 1'000'000),
             spot.y + static_cast<Coord>(std::sin(angle) * 1'000'000)});
    }
    b.pad(b.fb.net("N1"), "Z9", {spot.x + 1'400'000, spot.y});
    const auto got = describe_blockers(b.fb.build(), "S", spot);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->blocker_nets, (std::vector<std::string>{"N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8"}));
    EXPECT_EQ(got->near_text, "the pads of P1, P2, P3, P4, P5, P6");
  }
}

// ---- pour ties ----

TEST(TiesHelp, Table) {
  using kv_board::Severity;
  RouteContext ctx;
  ctx.target_nets = {{0, 0, false}};
  const auto findings = [](int starved, int errors) {
    std::vector<kv_board::DrcFinding> out;
    for (int i = 0; i < starved; ++i) out.push_back(finding("s" + std::to_string(i), "starved-thermal", Severity::warning, {}));
    for (int i = 0; i < errors; ++i) out.push_back(finding("e" + std::to_string(i), i % 2 ? "unrouted" : "clearance", Severity::error, {}));
    return out;
  };
  const auto open = [](std::uint64_t n) { return std::vector<kv_board::NetStatus>{{2, 2, n}}; };
  struct Row {
    int cur_starved, trial_starved, cur_errors, trial_errors;
    std::uint64_t cur_open, trial_open;
    bool helps;
  };
  const Row rows[] = {
      {2, 2, 0, 0, 4, 4, false}, {2, 1, 2, 3, 4, 4, false}, {2, 1, 2, 2, 4, 4, true},
      {2, 1, 2, 2, 4, 5, false}, {2, 1, 3, 2, 4, 3, true},  {1, 2, 0, 0, 4, 4, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ties_help(ctx, open(r.trial_open), findings(r.trial_starved, r.trial_errors),
                        findings(r.cur_starved, r.cur_errors), open(r.cur_open)),
              r.helps)
        << r.cur_starved << " " << r.trial_starved << " " << r.cur_errors << " " << r.trial_errors;
  }
}

// ---- the result ----

// Nets A, GND, S, T on a board: target nets A (3 open at planning), S (0 at planning),
// T (pour); GND a baseline net of its pour. The connectivity is set by hand.
struct ResultFixture {
  FillBoard fb;
  RouteContext ctx;
  RoutingOutcome out;
  kv_board::DrcReport report;
  std::size_t a, gnd, s, t, u;
  ResultFixture() {
    fb.nets({"A", "GND", "S", "T", "U"});
    a = fb.net("A");
    gnd = fb.net("GND");
    s = fb.net("S");
    t = fb.net("T");
    u = fb.net("U");
    // S's track crosses the middle of GND's shorter open line at (20, 10) mm.
    fb.track(s, F_CU, {{20 * MM, 8 * MM}, {20 * MM, 12 * MM}}, 200'000);
    // U's track lies near A's failure spot.
    fb.track(u, F_CU, {{40 * MM, 30 * MM}, {40 * MM, 31 * MM}}, 200'000);
    out.board = fb.build();
    out.connectivity.nets.resize(5);
    ctx.world.layers = {F_CU, B_CU};
    ctx.pitch = 75'000;
    ctx.target_nets = {{a, 3, false}, {s, 0, false}, {t, 0, true}, {u, 0, false}};
    ctx.baseline_nets = {{gnd, 1}};
    ctx.started = std::chrono::steady_clock::now();
    out.rounds = 7;
  }
  void open(std::size_t net, std::uint64_t n) { out.connectivity.nets[net].unrouted = n; }
  void note(std::size_t net, OpenConnection o) {
    NetResult r;
    r.net = net;
    r.state.open.push_back(std::move(o));
    out.routes.push_back(std::move(r));
  }
  CoreResult run() const { return core_result(ctx, out, report, false); }
};

TEST(CoreResult, FiguresAndReasons) {
  ResultFixture f;
  f.open(f.a, 1);
  f.open(f.s, 2);
  f.open(f.t, 1);
  // A's router note: an unlocated one first, then a located one naming no blocker.
  f.note(f.a, OpenConnection{false, {}, 0, {}, {1 * MM, 1 * MM}});
  f.note(f.a, OpenConnection{false, {}, 0, {}, {5 * MM, 5 * MM}});
  f.out.routes.back().state.open.push_back(OpenConnection{true, {2 * MM, 3 * MM}, 1, {}, {40 * MM, 30'500'000}});
  // S's note names A and GND in that order.
  f.note(f.s, OpenConnection{true, {1 * MM, 0}, 0, {f.gnd, f.a}, {0, 0}});
  const CoreResult r = f.run();
  const RouteStats& st = r.result.stats;
  EXPECT_EQ(st.nets, 3u);  // U had nothing to do and still has nothing
  EXPECT_EQ(st.routed, 0u);
  EXPECT_EQ(st.connections, 3u + 2 + 1);
  EXPECT_EQ(st.connections_routed, 2u);
  EXPECT_EQ(st.iterations, 7u);
  EXPECT_DOUBLE_EQ(st.grid, 0.075);
  ASSERT_EQ(st.failed.size(), 3u);
  EXPECT_EQ(st.failed[0],
            (Failure{"A", 1,
                     "A has 1 connection left: no room around its pads, crowded by tracks and vias of U.",
                     std::pair{2.0, 3.0}, "B.Cu", {"U"}}));
  EXPECT_EQ(st.failed[1], (Failure{"S", 2, "S has 2 connections left: the way is taken by GND, A.",
                                   std::pair{1.0, 0.0}, "F.Cu", {"GND", "A"}}));
  EXPECT_EQ(st.failed[2], (Failure{"T", 1,
                                   "T has 1 connection left: its pour doesn't reach them and no track or via fits.",
                                   std::nullopt, std::nullopt, {}}));
  ASSERT_EQ(r.nets.size(), 3u);
  EXPECT_EQ(r.nets[0], (NetOutcome{"A", {}, 3, 1}));
  EXPECT_EQ(r.nets[1].connections, 2u);
}

TEST(CoreResult, NoNoteAndAPourNetsNoteSkipTheBlockers) {
  ResultFixture f;
  f.open(f.a, 2);
  f.open(f.t, 1);
  f.note(f.t, OpenConnection{false, {}, 0, {}, {40 * MM, 30'500'000}});
  const auto st = f.run().result.stats;
  ASSERT_EQ(st.failed.size(), 2u);
  EXPECT_EQ(st.failed[0], (Failure{"A", 2, "A has 2 connections left: no room around its pads.",
                                   std::nullopt, std::nullopt, {}}));
  // Beside U's track, but a pour net is never asked about its neighbours.
  EXPECT_EQ(st.failed[1].reason, "T has 1 connection left: its pour doesn't reach them and no track or via fits.");
  EXPECT_EQ(st.failed[1].at, (std::pair{40.0, 30.5}));
  EXPECT_TRUE(st.failed[1].blocked_by.empty());
}

TEST(CoreResult, BaselinePourCutByTheRun) {
  for (const bool requested : {true, false}) {
    SCOPED_TRACE(requested);
    ResultFixture f;
    f.ctx.options.nets = requested ? std::vector<std::string>{"S"} : std::vector<std::string>{"A"};
    f.ctx.target_nets.clear();
    f.open(f.gnd, 2);
    // The longer line first; the shorter one's midpoint rounds toward zero.
    f.out.connectivity.ratsnest = {{{}, {}, f.gnd, {0, 0}, {30 * MM, 30 * MM}},
                                   {{}, {}, f.gnd, {10 * MM, 10 * MM}, {30 * MM + 1, 10 * MM - 1}}};
    auto st = f.run().result.stats;
    ASSERT_EQ(st.failed.size(), 1u);
    const Failure& g = st.failed[0];
    EXPECT_EQ(g.reason, requested
                            ? "GND has 2 connections left: the tracks of S cut its pour; route GND with them to join it again."
                            : "GND has 2 connections left: this run's tracks cut its pour; route GND with them to join it again.");
    EXPECT_EQ(g.at, (std::pair{20.0, 9.999999}));
    EXPECT_EQ(g.layer, std::nullopt);
    EXPECT_EQ(g.blocked_by, requested ? std::vector<std::string>{"S"} : std::vector<std::string>{});
    EXPECT_EQ(st.nets, 1u);
    EXPECT_EQ(st.connections, 2u);
    EXPECT_EQ(st.connections_routed, 0u);
  }
  // From 1 to 1 the pour is not reported; without an open line there is no spot.
  ResultFixture f;
  f.open(f.gnd, 1);
  EXPECT_TRUE(f.run().result.stats.failed.empty());
  f.ctx.baseline_nets = {{f.gnd, 0}};
  const auto st = f.run().result.stats;
  ASSERT_EQ(st.failed.size(), 1u);
  EXPECT_EQ(st.failed[0].at, std::nullopt);
  EXPECT_EQ(st.failed[0].reason,
            "GND has 1 connection left: this run's tracks cut its pour; route GND with them to join it again.");
}

TEST(CoreResult, ChangeAndFindings) {
  using kv_board::Severity;
  ResultFixture f;
  f.ctx.options.nets = {"A", "ZZ", "A"};
  f.ctx.input.tracks = {autoroute_rtrack("t1", "A", true, false), autoroute_rtrack("t2", "S", true, false)};
  f.ctx.input.vias = {rvia("v1", "A", true, false)};
  f.out.tracks = {autoroute_track("at1")};
  f.out.vias = {autoroute_via("av1")};
  f.report.findings = {finding("1", "clearance", Severity::error, {}),
                       finding("2", "unrouted", Severity::error, {}),
                       finding("3", "clearance", Severity::error, {}, true),
                       finding("4", "silk", Severity::warning, {}),
                       finding("5", "unrouted", Severity::warning, {}),
                       finding("6", "note", Severity::info, {})};
  for (const bool keep : {false, true}) {
    f.ctx.options.keep_existing = keep;
    const auto r = f.run().result;
    ASSERT_TRUE(r.change.layout && r.change.layout->auto_routes);
    const auto& ar = *r.change.layout->auto_routes;
    EXPECT_EQ(ar.nets, (std::vector<std::string>{"A", "ZZ"}));
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids_of(ar.tracks), (keep ? Ids{"t1", "at1"} : Ids{"at1"}));
    EXPECT_EQ(ids_of(ar.vias), (keep ? Ids{"v1", "av1"} : Ids{"av1"}));
    EXPECT_EQ(ids_of(r.tracks), Ids{"at1"});
    EXPECT_EQ(r.stats.drc_errors, 1u);
    EXPECT_EQ(r.stats.drc_warnings, 1u);
    EXPECT_EQ(r.stats.tracks, 1u);
    EXPECT_EQ(r.stats.vias, 1u);
    EXPECT_DOUBLE_EQ(r.stats.length, 1.0);
  }
  const auto json = write_changes(f.run().result.change);
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(kv_json::to_compact(*json).rfind(R"({"layout":{"autoRoutes":{"nets":["A","ZZ"],"tracks":[{)", 0), 0u)
      << kv_json::to_compact(*json);
}

TEST(CoreResult, PlannedPairsUncoupledUnderTheFirstName) {
  ResultFixture f;
  const auto side = [](std::uint64_t net, std::string name, std::uint64_t partner) {
    NetJob j;
    j.net = net;
    j.name = std::move(name);
    j.kind = {JobKind::Tag::Pair, partner};
    return j;
  };
  f.ctx.plan = {side(9, "USB_P", 1), side(8, "USB_N", 0), side(7, "X", 7)};  // X: no partner
  f.ctx.options.pair_tolerance = 0.1000000004;
  f.out.tracks = {autoroute_track("at1", "USB_P"), autoroute_track("at2", "USB_N"), autoroute_track("at3", "USB_N")};
  const auto pairs = f.run().result.stats.pairs;
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], (PairStats{{"USB_N", "USB_P"}, {2.0, 1.0}, 1.0, false, 0.0, 0.1}));
}

// ---- JSON ----

TEST(ResultJson, KeysInOrderAndOptionalOnesLeftOut) {
  RouteStats s;
  s.nets = 2;
  s.failed = {Failure{"A", 1, "r", std::nullopt, std::nullopt, {}},
              Failure{"B", 2, "q", std::pair{1.5, -2.0}, "F.Cu", {"C"}}};
  s.pairs = {PairStats{{"P", "N"}, {1.0, 1.25}, 0.25, true, 0.5, 0.15}};
  s.grid = 0.05;
  s.cancelled = true;
  EXPECT_EQ(kv_json::to_compact(route_stats_json(s)),
            R"({"nets":2,"routed":0,"failed":[{"net":"A","unrouted":1,"reason":"r"},)"
            R"({"net":"B","unrouted":2,"reason":"q","at":[1.5,-2.0],"layer":"F.Cu","blockedBy":["C"]}],)"
            R"("connections":0,"connectionsRouted":0,"length":0.0,"vias":0,"tracks":0,"bends":0,)"
            R"("iterations":0,"time":0.0,"drcErrors":0,"drcWarnings":0,"grid":0.05,"cancelled":true,)"
            R"("pairs":[{"nets":["P","N"],"lengths":[1.0,1.25],"skew":0.25,"coupled":true,)"
            R"("coupledShare":0.5,"target":0.15}]})");
}

// ---- debug forms ----

TEST(DebugForms, PointsWidthsSetsAndListings) {
  EXPECT_EQ(debug_point(12.5, 3), "[12.5, 3.0]");
  EXPECT_EQ(debug_point(0.1, -0.0), "[0.1, -0.0]");
  EXPECT_EQ(debug_width(0.2), "0.2");
  EXPECT_EQ(debug_width(1), "1");
  EXPECT_EQ(debug_id_set({}), "{}");
  EXPECT_EQ(debug_id_set({"b", "a\""}), R"({"a\"", "b"})");
  EXPECT_EQ(debug_id_list(std::vector<std::string>{"b", "a"}), R"(["b", "a"])");

  using kv_board::Severity;
  RoutingOutcome out;
  out.vias = {autoroute_via("av1"), autoroute_via("av2")};
  out.tracks = {autoroute_track("at1")};
  out.tracks[0].layer = kv_model::CopperLayer::Back;
  const std::vector<kv_board::DrcFinding> findings{
      finding("f1", "clearance", Severity::error, {"av1", "av1"}),
      finding("f2", "clearance", Severity::warning, {"av1"}),
      finding("f3", "unrouted", Severity::error, {"av1"}),
      finding("f4", "hole", Severity::error, {"x"}),
      finding("f5", "width", Severity::error, {"at1"}, true)};
  EXPECT_EQ(removal_listing(findings, {"av1"}, out),
            "    clearance message of f1\n    via av1 A at [1.5, 2.0]\n");
  EXPECT_EQ(removal_listing(findings, {"at1"}, out),
            "    width message of f5\n    track at1 A Bottom 0.2 wide: [[0.0, 0.0], [1.0, 0.0]]\n");
}

TEST(DebugForms, TimedLineOnlyWithTheVariable) {
  const auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(12'346);
  unsetenv("KV_ROUTE_DEBUG");
  ::testing::internal::CaptureStderr();
  route_debug_line(start, "world");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  setenv("KV_ROUTE_DEBUG", "", 1);
  ::testing::internal::CaptureStderr();
  route_debug_line(start, "world");
  const std::string line = ::testing::internal::GetCapturedStderr();
  unsetenv("KV_ROUTE_DEBUG");
  EXPECT_EQ(line.substr(0, 6), "  12.3");
  EXPECT_EQ(line.substr(8), " s  world\n");
}

}  // namespace
}  // namespace kv_route
