// The records and rules of one routing attempt: its schedule of deadlines, its costs and
// layer mask, the power-last order, the outcome's measures, the choice among four
// outcomes, the drawing lookups and the debug forms.
#include "kv-route/variants.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace kv_route {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using VariantsClock = std::chrono::steady_clock;

double at_s(const VariantSchedule& s, VariantsClock::time_point start, double share) {
  return std::chrono::duration<double>(s.at(share) - start).count();
}

TEST(VariantSchedule, SharesOfTheBudget) {
  const VariantsClock::time_point S{};
  struct Case {
    std::chrono::nanoseconds limit;
    bool reserve;
    double share;
    double expected;  // seconds after S
  };
  const std::vector<Case> cases{
      {seconds(10), true, 0.14, 5.7},   {seconds(10), true, 0.0, 5.0},
      {seconds(10), true, 0.36, 6.8},   {seconds(10), true, 0.28, 6.4},
      {seconds(10), true, 0.54, 7.7},   {seconds(10), true, 0.64, 8.2},
      {seconds(60), true, 0.0, 40.0},   {seconds(60), true, 1.0, 60.0},
      {seconds(60), false, 0.0, 30.0},  {seconds(20), true, 0.0, 10.0},
      {seconds(21), true, 0.0, 10.75},  {seconds(120), true, 0.5, 102.5},
  };
  for (const auto& c : cases) {
    const auto s = variant_schedule(S, c.limit, c.reserve);
    EXPECT_NEAR(at_s(s, S, c.share), c.expected, 1e-9)
        << std::chrono::duration<double>(c.limit).count() << " s at " << c.share;
  }
}

// Every phase's end at four limits. Repair closes where tidying does, so it has whatever
// the settle rounds leave (the written 0.28 fell before the settle rounds' 0.36 and gave
// it nothing) and ends before the pour rounds may begin.
TEST(PhaseDeadlines, EveryPhaseAtFourLimits) {
  const VariantsClock::time_point S{};
  struct Case {
    std::chrono::nanoseconds limit;
    // first pass, rounds, settle, repair, tidy, early pours, pour pass; seconds after S
    std::array<double, 7> ends;
  };
  const std::vector<Case> cases{
      {seconds(10), {5.7, 5.0, 6.8, 6.8, 6.8, 7.7, 8.2}},
      {seconds(20), {11.4, 10.0, 13.6, 13.6, 13.6, 15.4, 16.4}},
      {seconds(60), {42.8, 40.0, 47.2, 47.2, 47.2, 50.8, 52.8}},
      {seconds(120), {89.9, 85.0, 97.6, 97.6, 97.6, 103.9, 107.4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::chrono::duration<double>(c.limit).count());
    const PhaseDeadlines p = phase_deadlines(variant_schedule(S, c.limit, true));
    const std::array<VariantsClock::time_point, 7> got{p.first_pass, p.rounds,      p.settle,   p.repair,
                                               p.tidy,       p.early_pours, p.pour_pass};
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(std::chrono::duration<double>(got[i] - S).count(), c.ends[i], 1e-9) << i;
    }
    EXPECT_GE(p.repair, p.settle);
    EXPECT_LE(p.repair, p.tidy);
  }
}

TEST(VariantCosts, TableAndSwitches) {
  RouteSwitches none;
  const SearchCosts c = variant_costs(4, 100'000, none, 0, 1.3f, seconds(10));
  ASSERT_EQ(c.layer_factors.size(), 4u);
  EXPECT_EQ(c.layer_factors[0], (std::array<float, 4>{1.0f, 1.15f, 1.4f, 1.15f}));
  EXPECT_EQ(c.layer_factors[1], (std::array<float, 4>{1.54f, 1.265f, 1.1f, 1.265f}));
  EXPECT_EQ(c.layer_factors[2], (std::array<float, 4>{1.1f, 1.265f, 1.54f, 1.265f}));
  EXPECT_EQ(c.layer_factors[3], c.layer_factors[1]);
  const float k = 10.0f;
  EXPECT_EQ(c.via, 1.6f * k);
  EXPECT_EQ(c.via_costly, k);
  EXPECT_EQ(c.turn_45, 0.04f * k);
  EXPECT_EQ(c.turn_90, 0.4f * k);
  EXPECT_EQ(c.neck, 1.8f);
  EXPECT_EQ(c.axis_diagonal, 2.0f);
  EXPECT_EQ(c.axis_along, 5.0f);
  EXPECT_EQ(c.axis_across, 1.3f);
  EXPECT_EQ(c.spoke, 2.0f);
  EXPECT_EQ(c.via_spoke, 0.0f);
  EXPECT_EQ(c.lane, 2.0f);
  EXPECT_EQ(c.via_on_lane, 3.0f * k);
  EXPECT_EQ(c.heuristic_weight, 1.3f);
  EXPECT_EQ(variant_costs(1, 100'000, none, 0, 1.3f, seconds(10)).layer_factors.size(), 1u);

  struct Present {
    std::chrono::nanoseconds limit;
    float present;
  };
  for (const Present p : {Present{seconds(10), 6.0f}, Present{seconds(20), 3.0f},
                          Present{seconds(40), 1.5f}, Present{seconds(120), 1.5f},
                          Present{seconds(1), 6.0f}, Present{milliseconds(1), 6.0f}}) {
    EXPECT_EQ(variant_costs(2, 100'000, none, 0, 1.3f, p.limit).overlap, p.present);
  }
  RouteSwitches set;
  set.present = std::array<float, 4>{1, 2, 3, 4};
  set.greed = std::array<float, 4>{5, 6, 7, 8};
  set.spoke = 2.5f;
  set.via_spoke = 0.5f;
  const SearchCosts s = variant_costs(2, 50'000, set, 6, 1.3f, seconds(10));
  EXPECT_EQ(s.overlap, 3.0f);
  EXPECT_EQ(s.heuristic_weight, 7.0f);
  EXPECT_EQ(s.spoke, 2.5f);
  EXPECT_EQ(s.via_spoke, 20.0f * 0.5f);
}

TEST(VariantLayerMask, InnerLayersWithZonesCleared) {
  BuiltBoard b;
  b.copper_layers = {kv_board::F_CU, kv_board::IN1_CU, kv_board::IN2_CU, kv_board::B_CU};
  EXPECT_EQ(variant_layer_mask(b), 0b1111);
  kv_board::BoardZone outer;
  outer.layers = {kv_board::F_CU, kv_board::B_CU};
  b.zones.push_back(outer);
  EXPECT_EQ(variant_layer_mask(b), 0b1111);
  kv_board::BoardZone in2;
  in2.layers = {kv_board::IN2_CU};
  b.zones.push_back(in2);
  EXPECT_EQ(variant_layer_mask(b), 0b1011);
  kv_board::BoardZone in1;
  in1.layers = {kv_board::IN1_CU};
  b.zones.push_back(in1);
  EXPECT_EQ(variant_layer_mask(b), 0b1001);
  b.copper_layers = {kv_board::F_CU};
  EXPECT_EQ(variant_layer_mask(b), 0b1);
}

// A pour net whose zones lie only on outer layers is left to the pour rounds; one with an
// inner plane is routed, as is every other kind.
TEST(PlanRoutedEntries, LeavesOuterPourNetsToThePourRounds) {
  struct Row {
    JobKind::Tag tag;
    std::optional<std::uint64_t> inner_pour;
    bool routed;
  };
  const Row rows[] = {
      {JobKind::Tag::Signal, std::nullopt, true}, {JobKind::Tag::Pour, std::nullopt, false},
      {JobKind::Tag::Power, std::nullopt, true},  {JobKind::Tag::Pour, 1, true},
      {JobKind::Tag::Pair, std::nullopt, true},   {JobKind::Tag::Pour, std::nullopt, false},
  };
  std::vector<NetJob> plan;
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 0; i < std::size(rows); ++i) {
    NetJob j;
    j.net = i;
    j.kind.tag = rows[i].tag;
    j.pour = rows[i].inner_pour;
    plan.push_back(j);
    if (rows[i].routed) expected.push_back(i);
  }
  std::vector<std::uint64_t> got;
  for (const NetJob& j : plan_routed_entries(plan)) got.push_back(j.net);
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(plan_routed_entries({}).empty());
}

TEST(PourJoinsCostMore, RiseAgainstJoins) {
  struct Row {
    std::uint64_t before, after, joins;
    bool undone;
  };
  const Row rows[] = {
      {10, 13, 3, true}, {10, 12, 3, false}, {10, 7, 1, false}, {0, 5, 5, true}, {4, 5, 2, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(pour_joins_cost_more(r.before, r.after, r.joins), r.undone)
        << r.before << " -> " << r.after << ", " << r.joins << " joins";
  }
}

TEST(PowerLastOrder, MovesPowerEntriesKeepingEveryOtherOrder) {
  std::vector<NetJob> plan;
  const JobKind::Tag tags[] = {JobKind::Tag::Pair, JobKind::Tag::Power, JobKind::Tag::Signal,
                               JobKind::Tag::Power, JobKind::Tag::Pour};
  for (std::uint64_t i = 0; i < 5; ++i) {
    NetJob j;
    j.net = i;
    j.kind.tag = tags[i];
    plan.push_back(j);
  }
  std::vector<std::uint64_t> nets;
  for (const auto& j : power_last_order(plan)) nets.push_back(j.net);
  EXPECT_EQ(nets, (std::vector<std::uint64_t>{0, 2, 4, 1, 3}));
}

TEST(VariantText, ShortestGreedWithADecimal) {
  EXPECT_EQ(variant_text({1.3f, false}), "Variant { greed: 1.3, power_last: false }");
  EXPECT_EQ(variant_text({2.0f, true}), "Variant { greed: 2.0, power_last: true }");
  EXPECT_EQ(variant_text({0.1f, true}), "Variant { greed: 0.1, power_last: true }");
  EXPECT_EQ(attach_text(Attach::to_island(3)), "Island(3)");
  EXPECT_EQ(attach_text(Attach::to_route(7)), "Route(7)");
  EXPECT_EQ(attach_text(Attach::to_pour()), "Pour");
}

TEST(StageProgress, RoundZeroIsStageOne) {
  std::vector<RouteProgress> got;
  const ProgressSink sink = [&](const RouteProgress& p) { got.push_back(p); };
  stage_progress(sink, 0, 3, 9);
  stage_progress(sink, 1, 0, 1);
  stage_progress(sink, UINT64_MAX, 2, 2);
  EXPECT_EQ(got, (std::vector<RouteProgress>{{0, 3, 9, 1}, {1, 0, 1, 2}, {UINT64_MAX, 2, 2, 2}}));
}

kv_model::Track track_of(std::vector<kv_model::TrackPoint> path) {
  kv_model::Track t;
  t.path = std::move(path);
  return t;
}
kv_model::TrackPoint xy(double x, double y) {
  return kv_model::XyPair{kv_model::expr_number(x), kv_model::expr_number(y)};
}
kv_model::TrackPoint arc() {
  return kv_model::TrackArc{};
}

TEST(OutcomeMeasures, LengthAndBends) {
  struct Case {
    const char* name;
    std::vector<kv_model::TrackPoint> path;
    double length;
    std::uint64_t bends;
  };
  const double s = 1e-7;  // a turn whose sine is 1e-7
  const std::vector<Case> cases{
      {"point, arc, point", {xy(0, 0), arc(), xy(1, 1)}, 0.0, 0},
      {"one arc", {arc()}, 0.0, 0},
      {"one point", {xy(3, 3)}, 0.0, 0},
      {"three collinear", {xy(0, 0), xy(1, 0), xy(3, 0)}, 3.0, 0},
      {"a repeated point", {xy(0, 0), xy(1, 0), xy(1, 0), xy(1, 2)}, 3.0, 0},
      {"a right angle", {xy(0, 0), xy(3, 0), xy(3, 4)}, 7.0, 1},
      {"sine 1e-7", {xy(0, 0), xy(1, 0), xy(2, s)}, 2.0, 0},
      {"sine 2e-6", {xy(0, 0), xy(1, 0), xy(2, 2e-6)}, 2.0, 1},
      {"arc left out between corners", {xy(0, 0), xy(1, 0), arc(), xy(1, 1), xy(2, 1)}, 2.0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<kv_model::Track> one{track_of(c.path)};
    EXPECT_NEAR(track_length(one), c.length, 1e-9);
    EXPECT_EQ(count_bends(one), c.bends);
  }
  EXPECT_EQ(track_length({}), 0.0);
  const std::vector<kv_model::Track> two{track_of({xy(0, 0), xy(3, 4)}), track_of({xy(0, 0), xy(0, 1)})};
  EXPECT_EQ(track_length(two), 6.0);
  EXPECT_EQ(length_in_um(1.23456), 1235u);
  EXPECT_EQ(length_in_um(-1.0), 0u);
  EXPECT_EQ(length_in_um(1e30), UINT64_MAX);
}

TEST(OutcomeMeasures, DrcErrorsAndOpenScore) {
  std::vector<kv_board::DrcFinding> f(5);
  f[0].rule = "clearance";
  f[1].rule = "clearance";
  f[1].waived = "w1";
  f[2].rule = "clearance";
  f[2].severity = kv_board::Severity::warning;
  f[3].rule = "unrouted";
  f[4].rule = "short";
  EXPECT_EQ(drc_error_count(f), 2u);

  RouteContext ctx;
  ctx.target_nets = {{1, 4, false}, {9, 1, false}};  // net 9 lies beyond the list: 0
  ctx.baseline_nets = {{2, 2}, {3, 2}};
  std::vector<kv_board::NetStatus> nets(4);
  nets[1].unrouted = 3;
  nets[2].unrouted = 1;  // fell: adds nothing
  nets[3].unrouted = 5;  // rose by 3
  EXPECT_EQ(open_score(ctx, nets), 6u);
  EXPECT_EQ(target_unrouted(ctx.target_nets, nets), 3u);
}

RoutingOutcome outcome(std::uint64_t open, std::uint64_t vias, std::uint64_t length) {
  RoutingOutcome o;
  o.open = open;
  o.via_count = vias;
  o.length_um = length;
  return o;
}

TEST(ChooseOutcome, FewerOpenThenContextAThenViasThenLengthThenIndex) {
  struct Case {
    const char* name;
    std::vector<std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t>> slots;
    std::size_t chosen;  // by its via count + length as a tag below
  };
  const std::vector<Case> cases{
      {"fewer open wins", {{false, 3, 1, 1}, {false, 2, 9, 9}, {false, 4, 0, 0}, {false, 3, 0, 0}}, 1},
      {"B with equal open loses however few vias",
       {{false, 2, 9, 9}, {true, 2, 0, 0}, {true, 2, 0, 0}, {false, 3, 0, 0}}, 0},
      {"B with fewer open wins", {{false, 2, 0, 0}, {true, 1, 9, 9}, {true, 2, 0, 0}, {false, 2, 0, 0}}, 1},
      {"fewer vias", {{false, 2, 5, 1}, {false, 2, 4, 9}, {false, 2, 4, 9}, {false, 2, 6, 0}}, 1},
      {"shorter", {{false, 2, 4, 9}, {false, 2, 4, 8}, {false, 2, 4, 7}, {false, 2, 4, 7}}, 2},
      {"all equal: the first", {{false, 1, 1, 1}, {false, 1, 1, 1}, {false, 1, 1, 1}, {false, 1, 1, 1}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VariantSlot> slots;
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
      const auto [b, open, vias, len] = c.slots[i];
      RoutingOutcome o = outcome(open, vias, len);
      o.rounds = i;  // the slot's mark
      slots.push_back({b, std::move(o)});
    }
    auto chosen = choose_outcome(std::move(slots), VariantsClock::now());
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->outcome.rounds, c.chosen);
    EXPECT_EQ(chosen->context_b, std::get<0>(c.slots[c.chosen]));
  }
  std::vector<VariantSlot> bad;
  bad.push_back({false, outcome(0, 0, 0)});
  bad.push_back({false, outcome(0, 0, 0)});
  bad.push_back({false, std::unexpected(std::string("variant 2 failed"))});
  bad.push_back({false, std::unexpected(std::string("variant 3 failed"))});
  EXPECT_EQ(choose_outcome(std::move(bad), VariantsClock::now()).error(), "variant 2 failed");
  EXPECT_EQ(choose_outcome({}, VariantsClock::now()).error(), "there are variants");
}

class CountingDrawings final : public DrawingSource {
 public:
  mutable std::atomic<int> asked{0};
  std::expected<DrawingRings, std::string> load(std::string_view name) const override {
    ++asked;
    if (name == "edge") return DrawingRings{{{0, 0}, {1, 0}, {1, 1}}};
    return std::unexpected("there's no imported drawing `" + std::string(name) + "` in this project");
  }
};

TEST(Drawings, CachedRemembersFailuresAndTheMapAnswersTheRest) {
  CountingDrawings inner;
  CachedDrawings cached(inner);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(cached.load("edge").has_value());
    EXPECT_EQ(cached.load("gone").error(), "there's no imported drawing `gone` in this project");
  }
  EXPECT_EQ(inner.asked.load(), 2);
  const DrawingMap map(cached.take());
  EXPECT_EQ(map.load("edge")->size(), 1u);
  EXPECT_EQ(map.load("gone").error(), "there's no imported drawing `gone` in this project");
  EXPECT_EQ(map.load("new").error(), "there's no drawing `new`");
  EXPECT_EQ(inner.asked.load(), 2);
  EXPECT_EQ(DrawingMap{}.load("x").error(), "there's no drawing `x`");
}

}  // namespace
}  // namespace kv_route
