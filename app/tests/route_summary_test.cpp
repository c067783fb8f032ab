#include "copilot/tools/route_summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-json/sink.hpp"
#include "kv-route/autoroute.hpp"

namespace korvane {
namespace {

kv_route::Failure failure(int n) {
  kv_route::Failure f;
  f.net = "N" + std::to_string(n);
  f.unrouted = 1;
  f.reason = "blocked";
  return f;
}

TEST(RouteSummary, KeysInOrder) {
  kv_route::RouteStats stats;
  stats.nets = 4;
  stats.routed = 3;
  stats.connections = 3;
  stats.connections_routed = 2;
  stats.length = 123.456;
  stats.vias = 5;
  stats.tracks = 17;
  stats.time = 4.5;
  stats.drc_errors = 1;
  stats.drc_warnings = 2;
  stats.failed = {failure(1)};
  stats.failed[0].at = std::pair{1.5, 2.0};
  stats.failed[0].layer = "F.Cu";
  stats.pairs = {kv_route::PairStats{{"D+", "D-"}, {10, 10.5}, 0.5, true, 0.9, 0.15}};
  EXPECT_EQ(kv_json::to_compact(kv_json::Value(route_summary_json(stats))),
            R"({"routed":{"nets":3,"of":4,"connections":2,"connectionsToMake":3,"percent":66.7},)"
            R"("vias":5,"tracks":17,"length":123.46,"drc":{"errors":1,"warnings":2},"seconds":4.5,)"
            R"("failed":[{"net":"N1","unrouted":1,"reason":"blocked","at":[1.5,2.0],"layer":"F.Cu"}],)"
            R"("failedCount":1,"pairs":[{"nets":["D+","D-"],"lengths":[10.0,10.5],"skew":0.5,)"
            R"("coupled":true,"coupledShare":0.9,"target":0.15}]})");
}

TEST(RouteSummary, Figures) {
  struct Row {
    std::uint64_t made, to_make;
    double length, seconds;
    double percent, length_out, seconds_out;
  };
  const Row rows[] = {
      {2, 3, 123.456, 4.5, 66.7, 123.46, 4.5},
      {0, 0, 0, 0, 100, 0, 0},  // nothing to connect counts as all routed
      {1, 3, 0.125, 0.004, 33.3, 0.13, 0},
      {1, 16, -0.125, 0.005, 6.3, -0.13, 0.01},  // 62.5 tenths: halves away from zero
      {7, 7, NAN, INFINITY, 100, 0, 0},
  };
  for (const auto& row : rows) {
    kv_route::RouteStats stats;
    stats.connections_routed = row.made;
    stats.connections = row.to_make;
    stats.length = row.length;
    stats.time = row.seconds;
    const auto summary = route_summary_json(stats);
    const auto* percent = summary.find("routed")->find("percent");
    ASSERT_TRUE(percent && percent->is_f64());
    EXPECT_DOUBLE_EQ(percent->as_f64(), row.percent) << row.made << "/" << row.to_make;
    EXPECT_DOUBLE_EQ(summary.find("length")->as_f64(), row.length_out) << row.length;
    EXPECT_DOUBLE_EQ(summary.find("seconds")->as_f64(), row.seconds_out) << row.seconds;
  }
}

TEST(RouteSummary, FailuresAreCutAtThirtyAndPairsOnlyWhenThere) {
  kv_route::RouteStats stats;
  for (int i = 0; i < 45; ++i) stats.failed.push_back(failure(i));
  auto summary = route_summary_json(stats);
  ASSERT_TRUE(summary.find("failed"));
  const auto& failed = summary.find("failed")->array();
  ASSERT_EQ(failed.size(), 30u);
  EXPECT_EQ(failed.back().find("net")->string(), "N29");
  EXPECT_EQ(summary.find("failedCount")->as_u64(), 45u);
  EXPECT_FALSE(summary.contains("pairs"));

  summary = route_summary_json(kv_route::RouteStats{});
  EXPECT_FALSE(summary.contains("failed"));
  EXPECT_FALSE(summary.contains("failedCount"));
  EXPECT_FALSE(summary.contains("pairs"));
}

kv_board::BoardPart route_summary_part(std::string id, std::string designator, bool placed = true) {
  kv_board::BoardPart p;
  p.id = std::move(id);
  p.designator = std::move(designator);
  p.placed = placed;
  return p;
}

kv_board::BoardPart placed_at(std::string id, kv_geom::Coord x_mm, bool placed = true) {
  kv_board::BoardPart p = route_summary_part(id, id, placed);
  p.bounds = {x_mm * 1'000'000 - 500'000, -500'000, x_mm * 1'000'000 + 500'000, 500'000};
  return p;
}

// A failure names the parts within 5 mm of its point, nearest first, at most 3, and only
// when it has a point, the summary was given the board and something lies there.
TEST(RouteSummary, FailuresNameThePartsNearTheirPoint) {
  kv_board::BuiltBoard board;
  // Extents 1 mm wide centred on y = 0; from the spot (0, 0) the gaps are x - 0.5 mm.
  board.parts = {placed_at("U1", 6), placed_at("R2", 3), placed_at("C1", -3), placed_at("R1", 3),
                 placed_at("J1", 1, false), placed_at("D1", -4)};
  struct Row {
    const char* what;
    std::optional<std::pair<double, double>> at;
    bool with_board;
    const char* near;  // compact JSON, or nullptr when absent
  };
  const Row rows[] = {
      {"nearest first, ties by name, cut at 3", std::pair{0.0, 0.0}, true, R"(["C1","R1","R2"])"},
      {"exactly 5 mm away counts", std::pair{11.5, 0.0}, true, R"(["U1"])"},
      {"just beyond 5 mm", std::pair{11.500001, 0.0}, true, nullptr},
      {"nothing there", std::pair{40.0, 40.0}, true, nullptr},
      {"no point", std::nullopt, true, nullptr},
      {"no board", std::pair{0.0, 0.0}, false, nullptr},
      {"no number", std::pair{NAN, 0.0}, true, nullptr},
  };
  for (const auto& row : rows) {
    kv_route::RouteStats stats;
    stats.failed = {failure(1)};
    stats.failed[0].at = row.at;
    const auto summary = route_summary_json(stats, row.with_board ? &board : nullptr);
    const kv_json::Value& listed = summary.find("failed")->array().at(0);
    const kv_json::Value* near = listed.find("near");
    if (row.near == nullptr) {
      EXPECT_EQ(near, nullptr) << row.what;
      continue;
    }
    ASSERT_NE(near, nullptr) << row.what;
    EXPECT_EQ(kv_json::to_compact(*near), row.near) << row.what;
    EXPECT_EQ(listed.object().at(listed.object().size() - 1).key, "near") << row.what;
  }
}

TEST(RouteSummary, RelabelledParts) {
  kv_board::BuiltBoard earlier, later;
  earlier.parts = {route_summary_part("r1", "R1"), route_summary_part("r2", "R2"), route_summary_part("c1", "C1"), route_summary_part("u1", "U1", false)};
  later.parts = {route_summary_part("c1", "C2"),          // relabelled
                 route_summary_part("r2", "R2"),          // the same
                 route_summary_part("r1", "R3", false),   // relabelled but not placed
                 route_summary_part("u1", "U2"),          // placed now, relabelled
                 route_summary_part("j1", "J1")};         // new: not relabelled
  EXPECT_EQ(relabelled_parts(earlier, later), (std::vector<std::string>{"c1", "u1"}));
  EXPECT_TRUE(relabelled_parts(later, later).empty());
}

}  // namespace
}  // namespace korvane
