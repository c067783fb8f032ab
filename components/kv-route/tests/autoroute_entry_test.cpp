// The entry's small rules on hand-made records: the finisher's patch entries as they read
// and the records as they are written, the options a request gives, the debug line, the
// finisher's budget, and the second pass's retry set, nearness test, tallies and merge.
#include "kv-route/autoroute_entry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-model/layout_json.hpp"
#include "scoped_env.hpp"

namespace kv_route {
namespace {

using AutorouteEntryClock = std::chrono::steady_clock;
using kv_route_tests::ScopedEnv;

kv_json::Value json(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : kv_json::Value{};
}

// ---- records ----

std::string track_error(std::string_view text) {
  auto t = kv_json::from_value_with_path<kv_model::Track>(json(text));
  return t ? "" : t.error().error.text();
}

std::string via_error(std::string_view text) {
  auto v = kv_json::from_value_with_path<kv_model::Via>(json(text));
  return v ? "" : v.error().error.text();
}

// Each case: the entry, and a piece its error must hold ("" for an entry that reads).
TEST(RecordReaders, TrackEntries) {
  const std::string head = R"({"id": "t1", "net": "GND", "layer": "F.Cu", "width": 0.25, )";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {head + R"("path": [[0, 0], [1, 0]]})", ""},
      {head + R"("path": []})", ""},
      {head + R"("path": [[0, 0], {"arc": {"through": [1, 1], "end": [2, 0]}}]})", ""},
      {head + R"("path": [[0, 0, 0]]})", "a point is [x, y], with two numbers"},
      {head + R"("path": [[0]]})", "a point is [x, y]"},
      {head + R"("path": [{"arc": {"through": [1, 1], "end": [2, 0]}, "x": 1}]})",
       "a point is [x, y] or {\"arc\": {…}}"},
      {head + R"("path": [{}]})", "a point is [x, y] or {\"arc\": {…}}"},
      {head + R"("path": [{"line": 1}]})", "a point is [x, y] or {\"arc\": {…}}"},
      {head + R"("path": [5]})", "a point [x, y] or an arc {\"arc\": {\"through\", \"end\"}}"},
      {head + R"("path": [{"arc": {"through": [1], "end": [2, 0]}}]})", "an array of length 2"},
      {head + R"("path": [{"arc": {"through": [1, 1, 1], "end": [2, 0]}}]})",
       "fewer elements in array"},
      {head + R"("path": [{"arc": [[1, 1]]}]})", "struct TrackArc with 2 elements"},
      {head + R"("path": 3})", "a sequence"},
      {head + R"("path": [], "color": "red"})", "color"},
      {R"({"id": "t1", "net": "GND", "layer": "F.Cu", "width": 0.25})", "path"},
      {R"({"id": "t1", "net": "GND", "layer": "bottom", "width": 1, "path": []})", ""},
      {R"({"id": "t1", "net": "GND", "layer": "F.Silkscreen", "width": 1, "path": []})",
       "`F.Silkscreen` is not a copper layer: use F.Cu, In1.Cu, In2.Cu or B.Cu (or top and "
       "bottom)"},
      {R"({"id": "t1", "net": "GND", "layer": 3, "width": 1, "path": []})", "invalid type"},
      {R"(["t1", "GND", "F.Cu", 0.25, [[0, 0]]])", ""},
      {R"(["t1", "GND", "F.Cu", 0.25])", "struct Track with 7 elements"},
      {R"(["t1", "GND", "F.Cu", 0.25, [], true, false, 1])", "fewer elements in array"},
      {R"("t1")", "struct Track"},
  };
  for (const auto& c : cases) {
    const std::string error = track_error(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    }
  }
  auto t = kv_json::from_value_with_path<kv_model::Track>(
      json(head + R"("path": [[0, 0], {"arc": {"through": [1, 1], "end": [2, 0]}}]})"));
  ASSERT_TRUE(t.has_value());
  EXPECT_FALSE(t->auto_routed);
  EXPECT_FALSE(t->locked);
  ASSERT_EQ(t->path.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<kv_model::XyPair>(t->path[0]));
  EXPECT_TRUE(std::holds_alternative<kv_model::TrackArc>(t->path[1]));
  auto bottom = kv_json::from_value_with_path<kv_model::Track>(
      json(R"({"id": "t", "net": "N", "layer": "bottom", "width": 1, "path": []})"));
  ASSERT_TRUE(bottom.has_value());
  EXPECT_EQ(bottom->layer, kv_model::CopperLayer::Back);
  EXPECT_EQ(bottom->width, kv_model::expr_number(1.0));
}

TEST(RecordReaders, ViaEntries) {
  const std::string head = R"({"id": "v1", "net": "GND", "at": [1, 2], "drill": 0.3, "diameter": 0.6)";
  const struct {
    std::string text;
    std::string error;
    std::optional<kv_model::CopperSpan> span;
  } cases[] = {
      {head + "}", "", std::nullopt},
      {head + R"(, "layers": null})", "", std::nullopt},
      {head + R"(, "layers": ["F.Cu", "B.Cu"]})", "",
       kv_model::CopperSpan{kv_model::CopperLayer::Front, kv_model::CopperLayer::Back}},
      {head + R"(, "layers": ["F.Cu", "Top.Silk"]})", "`Top.Silk` is not a copper layer", {}},
      {R"({"id": "v1", "net": "GND", "at": [1], "drill": 0.3, "diameter": 0.6})",
       "an array of length 2", {}},
      {R"({"id": "v1", "net": "GND", "at": [1, 2, 3], "drill": 0.3, "diameter": 0.6})",
       "fewer elements in array", {}},
      {R"(["v1", "GND", [1, 2], 0.3, 0.6])", "", std::nullopt},
      {R"(["v1", "GND", [1, 2], 0.3])", "struct Via with 8 elements", {}},
      {R"(["v1", "GND", [1, 2], 0.3, 0.6, null, true, true, 1])", "fewer elements in array", {}},
      {R"(true)", "struct Via", {}},
  };
  for (const auto& c : cases) {
    const std::string error = via_error(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.text;
      auto v = kv_json::from_value_with_path<kv_model::Via>(json(c.text));
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(v->layers, c.span) << c.text;
      EXPECT_FALSE(v->auto_routed);
      EXPECT_FALSE(v->locked);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    }
  }
}

TEST(RecordReaders, PatchEntriesWantPlainNumbers) {
  EXPECT_TRUE(read_patch_track(json(
                  R"({"id": "t", "net": "N", "layer": "F.Cu", "width": 0.2, "path": [[0, 0]]})"))
                  .has_value());
  EXPECT_FALSE(read_patch_track(json(
                   R"({"id": "t", "net": "N", "layer": "F.Cu", "width": "w / 2", "path": []})"))
                   .has_value());
  EXPECT_FALSE(read_patch_track(json(R"({"id": "t", "net": "N", "layer": "F.Cu", "width": 1,
      "path": [{"arc": {"through": ["a", 1], "end": [2, 0]}}]})"))
                   .has_value());
  EXPECT_FALSE(read_patch_via(json(R"({"id": "v", "net": "N", "at": ["x", 2], "drill": 0.3,
      "diameter": 0.6})"))
                   .has_value());
  const auto bad = read_patch_via(json(R"({"id": "v", "net": "N", "at": [1, 2], "drill": 0.3})"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("diameter"), std::string::npos) << bad.error();

  EXPECT_EQ(patch_id_set(nullptr), IdSet{});
  const kv_json::Value mixed = json(R"(["b", 1, "a", null, "b"])");
  EXPECT_EQ(patch_id_set(&mixed), (IdSet{"a", "b"}));
  const kv_json::Value text = json(R"("a")");
  EXPECT_EQ(patch_id_set(&text), IdSet{});
}

TEST(RecordWriters, KeysInOrderFlagsAndSpanOnlyWhenSet) {
  kv_model::Track t;
  t.id = "t1";
  t.net = "N";
  t.layer = kv_model::CopperLayer::Back;
  t.width = kv_model::expr_number(0.25);
  t.path = {kv_model::XyPair{kv_model::expr_number(0), kv_model::expr_number(1.5)},
            kv_model::TrackArc{{kv_model::expr_number(1), kv_model::expr_number(1)},
                               {kv_model::expr_number(2), kv_model::expr_number(0)}}};
  EXPECT_EQ(kv_json::to_json_text(t),
            R"({"id":"t1","net":"N","layer":"B.Cu","width":0.25,"path":[[0.0,1.5],)"
            R"({"arc":{"through":[1.0,1.0],"end":[2.0,0.0]}}]})");
  t.auto_routed = true;
  t.locked = true;
  EXPECT_EQ(kv_json::to_json_text(t),
            R"({"id":"t1","net":"N","layer":"B.Cu","width":0.25,"path":[[0.0,1.5],)"
            R"({"arc":{"through":[1.0,1.0],"end":[2.0,0.0]}}],"auto":true,"locked":true})");
  auto back = kv_json::from_value_with_path<kv_model::Track>(kv_json::to_json_value(t));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, t);

  kv_model::Via v;
  v.id = "v1";
  v.net = "N";
  v.at = {kv_model::expr_number(1), kv_model::expr_number(2)};
  v.drill = kv_model::expr_number(0.3);
  v.diameter = kv_model::expr_number(0.6);
  v.auto_routed = true;
  EXPECT_EQ(kv_json::to_json_text(v),
            R"({"id":"v1","net":"N","at":[1.0,2.0],"drill":0.3,"diameter":0.6,"auto":true})");
  v.layers = kv_model::CopperSpan{kv_model::CopperLayer::Front, kv_model::CopperLayer::Back};
  EXPECT_EQ(kv_json::to_json_text(v), R"({"id":"v1","net":"N","at":[1.0,2.0],"drill":0.3,)"
                                       R"("diameter":0.6,"layers":["F.Cu","B.Cu"],"auto":true})");
}

// ---- options ----

TEST(RequestOptions, LimitsClampedAndDefaultsSet) {
  const struct {
    std::optional<double> limit;
    std::optional<double> grid;
    std::chrono::nanoseconds want_limit;
    std::optional<double> want_grid;
  } cases[] = {
      {std::nullopt, std::nullopt, std::chrono::seconds(10), std::nullopt},
      {0.5, 0.01, std::chrono::seconds(1), 0.025},
      {500, 1.0, std::chrono::seconds(120), 0.5},
      {2.5, 0.1, std::chrono::milliseconds(2500), 0.1},
      {-3, -1, std::chrono::seconds(1), 0.025},
      {std::nan(""), std::nan(""), std::chrono::seconds(1), 0.025},
  };
  for (const auto& c : cases) {
    RouteRequest request{{"B", "A"}, true, c.limit, c.grid};
    const RouteOptions o = route_options_from_request(request);
    EXPECT_EQ(o.time_limit, c.want_limit);
    EXPECT_EQ(o.grid, c.want_grid);
    EXPECT_EQ(o.nets, (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(o.keep_existing);
    EXPECT_TRUE(o.tidy);
    EXPECT_TRUE(o.finish);
    EXPECT_EQ(o.teardrops, std::nullopt);
    EXPECT_EQ(o.pair_tolerance, std::nullopt);
  }
  EXPECT_FALSE(route_options_from_request({}).keep_existing);
}

// ---- debug line ----

TEST(DebugLine, SecondsInEightCharactersAndWiderWhenLarger) {
  ScopedEnv on("KV_ROUTE_DEBUG", "");
  const auto now = AutorouteEntryClock::now();
  ::testing::internal::CaptureStderr();
  route_debug_line(now - std::chrono::milliseconds(1500), "label");
  route_debug_line(now - std::chrono::microseconds(12'345'678'900), "big");
  const std::string text = ::testing::internal::GetCapturedStderr();
  // The lines time themselves, so a loaded machine can add milliseconds to either.
  EXPECT_THAT(text, ::testing::MatchesRegex("   1\\.5[0-9][0-9] s  label\n"
                                          "1234[5-9]\\.[0-9][0-9][0-9] s  big\n"));
}

// ---- finisher budget ----

TEST(FinisherBudget, SaturatesAndHalvesWhenKeeping) {
  const auto start = AutorouteEntryClock::now();
  RouteOptions o;
  o.time_limit = std::chrono::seconds(10);
  EXPECT_EQ(finisher_budget(start, start + std::chrono::seconds(11), o), std::chrono::seconds(0));
  EXPECT_EQ(finisher_budget(start, start + std::chrono::milliseconds(6600), o),
            std::chrono::milliseconds(3400));
  o.keep_existing = true;
  EXPECT_EQ(finisher_budget(start, start + std::chrono::milliseconds(6600), o),
            std::chrono::milliseconds(1700));
  EXPECT_EQ(finisher_budget(start, start + std::chrono::milliseconds(5000), o),
            std::chrono::milliseconds(2500));
  EXPECT_EQ(finisher_budget(start, start + std::chrono::milliseconds(6000), o),
            std::chrono::seconds(2));
}

// ---- second pass: retry set, nearness, tallies ----

TEST(SecondPass, RetryNamesOnceInByteOrder) {
  const std::vector<Failure> failures{{"net1", 1, "", {}, {}, {"SCL", "GND"}},
                                      {"SCL", 2, "", {}, {}, {"net1"}}};
  EXPECT_EQ(retry_names(failures), (NameSet{"GND", "SCL", "net1"}));
  const NameSet names = retry_names(failures);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
            (std::vector<std::string>{"GND", "SCL", "net1"}));
  EXPECT_EQ(retry_names({}), NameSet{});
}

TEST(SecondPass, PieceDistanceTable) {
  const std::array<double, 4> line{0, 0, 10, 0};
  const struct {
    std::pair<double, double> p, q;
    double want;
  } cases[] = {
      {{5, -1}, {5, 1}, 0.0},     // crossing
      {{5, 0}, {5, 2}, 0.0},      // touching: measured, not crossing
      {{12, -1}, {12, 1}, 2.0},   // beyond the end: distance to b
      {{3, 2}, {7, 2}, 2.0},      // parallel
      {{4, 3}, {4, 3}, 3.0},      // a piece of no length
      {{-3, 4}, {-3, 8}, 5.0},    // nearest ends
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(piece_distance(line, c.p, c.q), c.want) << c.p.first << "," << c.p.second;
  }
  EXPECT_DOUBLE_EQ(piece_distance({0, 0, 0, 0}, {3, 4}, {3, -4}), 3.0);  // a line of no length
}

kv_model::ResolvedTrack rtrack(std::string net, double width,
                               std::vector<kv_model::ResolvedPathPoint> path, bool automatic = true,
                               bool locked = false) {
  kv_model::ResolvedTrack t;
  t.id = "t-" + net;
  t.net = std::move(net);
  t.width = width;
  t.path = std::move(path);
  t.auto_routed = automatic;
  t.locked = locked;
  return t;
}

TEST(SecondPass, NearnessIsStrictAndOnlyForAutomaticUnlockedTracks) {
  using XY = kv_model::ResolvedXy;
  const std::vector<std::array<double, 4>> lines{{0, 0, 10, 0}};
  const std::vector<kv_model::ResolvedTrack> tracks{
      rtrack("NEAR", 0.2, {XY{0, 1.09}, XY{10, 1.09}}),
      rtrack("EXACT", 0.2, {XY{0, 1.1}, XY{10, 1.1}}),
      rtrack("WIDE", 0.4, {XY{0, 1.1}, XY{10, 1.1}}),
      rtrack("CROSS", 0.2, {XY{5, -40}, XY{5, 40}}),
      rtrack("LOCKED", 0.2, {XY{5, -1}, XY{5, 1}}, true, true),
      rtrack("MANUAL", 0.2, {XY{5, -1}, XY{5, 1}}, false),
      rtrack("ARCS", 0.2,
             {XY{5, 0.5}, kv_model::ResolvedTrackArc{{6, 0.5}, {7, 0.5}},
              kv_model::ResolvedTrackArc{{8, 0.5}, {9, 0.5}}}),
      rtrack("ONE", 0.2, {XY{5, 0}}),
  };
  NameSet names{"A"};
  widen_by_nearness(names, tracks, lines);
  EXPECT_EQ(names, (NameSet{"A", "CROSS", "NEAR", "WIDE"}));
  NameSet none;
  widen_by_nearness(none, tracks, {});
  EXPECT_EQ(none, NameSet{});

  const std::vector<NetOutcome> outcomes{{"A", {{0, 0, 1'500'000, -2'000'000}}, 1, 1},
                                         {"B", {}, 2, 0},
                                         {"C", {{1, 2, 3, 4}, {5, 6, 7, 8}}, 2, 2}};
  const auto mm = open_lines_mm(outcomes);
  ASSERT_EQ(mm.size(), 3u);
  EXPECT_EQ(mm[0], (std::array<double, 4>{0, 0, 1.5, -2}));
  EXPECT_DOUBLE_EQ(mm[2][3], 8e-6);
}

TEST(SecondPass, TalliesLaterWinsRetriedClearedNewNetsAddNothingRouted) {
  const std::vector<NetOutcome> first{{"A", {}, 3, 1}, {"B", {}, 2, 2}, {"A", {}, 4, 2}, {"C", {}, 5, 0}};
  NetTallies m = net_tally_map(first);
  EXPECT_EQ(m.at("A"), (std::pair<std::uint64_t, std::uint64_t>{4, 2}));
  EXPECT_EQ(open_sum(m), 4u);
  enter_second_tallies(m, {"A", "B", "X"}, std::vector<NetOutcome>{{"B", {}, 2, 1}, {"N", {}, 1, 3}});
  EXPECT_EQ(m.at("A"), (std::pair<std::uint64_t, std::uint64_t>{4, 0}));
  EXPECT_EQ(m.at("B"), (std::pair<std::uint64_t, std::uint64_t>{2, 1}));
  EXPECT_EQ(m.at("N"), (std::pair<std::uint64_t, std::uint64_t>{3, 3}));
  EXPECT_FALSE(m.contains("X"));
  EXPECT_EQ(open_sum(m), 4u);
}

// ---- merge ----

kv_model::Track track(std::string id, std::string net) {
  kv_model::Track t;
  t.id = std::move(id);
  t.net = std::move(net);
  t.width = kv_model::expr_number(0.2);
  t.path = {kv_model::XyPair{kv_model::expr_number(0), kv_model::expr_number(0)},
            kv_model::XyPair{kv_model::expr_number(3), kv_model::expr_number(4)}};
  t.auto_routed = true;
  return t;
}

kv_model::Via via(std::string id, std::string net) {
  kv_model::Via v;
  v.id = std::move(id);
  v.net = std::move(net);
  v.at = {kv_model::expr_number(1), kv_model::expr_number(1)};
  v.drill = kv_model::expr_number(0.3);
  v.diameter = kv_model::expr_number(0.6);
  v.auto_routed = true;
  return v;
}

kv_model::ResolvedTrack design_track(std::string id, std::string net, bool automatic, bool locked) {
  auto t = rtrack(std::move(net), 0.2, {kv_model::ResolvedXy{0, 0}, kv_model::ResolvedXy{1, 0}},
                  automatic, locked);
  t.id = std::move(id);
  return t;
}

std::vector<std::string> ids(const auto& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  return out;
}

TEST(SecondPass, MergeKeepsTheFirstRunOffTheSetThenTheSecond) {
  RouteResult a;
  a.tracks = {track("at1", "A"), track("at2", "S1"), track("at3", "B")};
  a.vias = {via("av1", "S1"), via("av2", "A")};
  a.stats.failed = {{"S1", 1, "r1", {}, {}, {"A"}}, {"T", 1, "r2", {}, {}, {}}, {"K", 1, "r3", {}, {}, {}}};
  a.stats.pairs = {PairStats{{"A", "B"}}, PairStats{{"P", "S1"}}, PairStats{{"S1", "Q"}}};
  a.stats.iterations = 5;
  a.stats.grid = 0.1;
  a.stats.drc_errors = 7;
  RouteResult b;
  b.tracks = {track("at9", "S1")};
  b.vias = {via("av9", "S1")};
  b.stats.failed = {{"S1", 1, "again", {}, {}, {}}};
  b.stats.pairs = {PairStats{{"S1", "Z"}}};
  b.stats.iterations = 3;
  b.stats.grid = 0.2;
  b.stats.drc_errors = 2;
  b.stats.drc_warnings = 4;
  b.stats.cancelled = true;

  BoardInput input;
  input.tracks = {design_track("d1", "A", true, false), design_track("d2", "S1", true, false),
                  design_track("d3", "A", true, true), design_track("d4", "A", false, false),
                  design_track("d5", "Z", true, false)};
  const NameSet retried{"S1"};
  const NetTallies tallies{{"A", {2, 0}}, {"S1", {3, 1}}, {"E", {0, 0}}, {"K", {1, 1}}};
  const std::vector<NetOutcome> second{{"S1", {}, 3, 1}, {"T", {}, 1, 0}};

  RouteOptions all;
  const RouteResult m = merge_passes(input, all, a, b, retried, tallies, second, 1.25);
  EXPECT_EQ(ids(m.tracks), (std::vector<std::string>{"at1", "at3", "at9"}));
  EXPECT_EQ(ids(m.vias), (std::vector<std::string>{"av2", "av9"}));
  const auto& change = *m.change.layout->auto_routes;
  EXPECT_TRUE(change.nets.empty());
  EXPECT_EQ(ids(change.tracks), (std::vector<std::string>{"d1", "d5", "at1", "at3", "at9"}));
  EXPECT_EQ(ids(change.vias), (std::vector<std::string>{"av2", "av9"}));
  std::vector<std::string> failed;
  for (const auto& f : m.stats.failed) failed.push_back(f.net + ":" + f.reason);
  EXPECT_EQ(failed, (std::vector<std::string>{"K:r3", "S1:again"}));
  ASSERT_EQ(m.stats.pairs.size(), 2u);
  EXPECT_EQ(m.stats.pairs[0].nets[0], "A");
  EXPECT_EQ(m.stats.pairs[1].nets[1], "Z");
  EXPECT_EQ(m.stats.nets, 3u);
  EXPECT_EQ(m.stats.routed, 1u);
  EXPECT_EQ(m.stats.connections, 6u);
  EXPECT_EQ(m.stats.connections_routed, 4u);
  EXPECT_EQ(m.stats.tracks, 3u);
  EXPECT_EQ(m.stats.vias, 2u);
  EXPECT_DOUBLE_EQ(m.stats.length, 15.0);
  EXPECT_EQ(m.stats.iterations, 8u);
  EXPECT_DOUBLE_EQ(m.stats.time, 1.25);
  EXPECT_DOUBLE_EQ(m.stats.grid, 0.1);
  EXPECT_EQ(m.stats.drc_errors, 2u);
  EXPECT_EQ(m.stats.drc_warnings, 4u);
  EXPECT_TRUE(m.stats.cancelled);

  RouteOptions some;
  some.nets = {"Z", "A", "Z"};
  const RouteResult n = merge_passes(input, some, a, b, retried, tallies, second, 0);
  const auto& scoped = *n.change.layout->auto_routes;
  EXPECT_EQ(scoped.nets, (std::vector<std::string>{"A", "S1", "Z"}));
  EXPECT_EQ(ids(scoped.tracks), (std::vector<std::string>{"d1", "d5", "at1", "at3", "at9"}));
  some.nets = {"B"};
  const RouteResult o = merge_passes(input, some, a, b, retried, tallies, second, 0);
  EXPECT_EQ(ids(o.change.layout->auto_routes->tracks),
            (std::vector<std::string>{"at1", "at3", "at9"}));
}

}  // namespace
}  // namespace kv_route
