#include "routing/job_summaries.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-json/sink.hpp"

namespace korvane::routing {
namespace {

kv_route::RouteStats stats(std::uint64_t nets, std::uint64_t routed, std::uint64_t connections,
                           std::uint64_t connections_routed, double time, std::uint64_t vias, double length) {
  kv_route::RouteStats s;
  s.nets = nets;
  s.routed = routed;
  s.connections = connections;
  s.connections_routed = connections_routed;
  s.time = time;
  s.vias = vias;
  s.length = length;
  return s;
}

TEST(JobSummaries, TheAutorouteSentenceInEachOfItsForms) {
  struct Case {
    kv_route::RouteStats stats;
    std::vector<std::string> requested;
    std::vector<OpenNet> open;
    bool routed;
    bool stopped;
    const char* expected;
  };
  const Case cases[] = {
      {stats(5, 5, 10, 10, 0.4, 3, 41), {}, {}, true, false,
       "Routed 5 of 5 nets (100% of the connections) in 0.4 s: 3 vias, 41.0 mm of track."},
      {stats(14, 12, 42, 40, 3.44, 27, 812.34), {}, {{"GND", 2}}, true, false,
       "Routed 12 of 14 nets (95.2% of the connections) in 3.4 s: 27 vias, 812.3 mm of track; "
       "GND still has 2 connections open."},
      {stats(3, 3, 6, 6, 1.0, 1, 10), {}, {{"GND", 1}}, true, true,
       "Stopped early. Routed 2 of 3 nets (83.3% of the connections) in 1.0 s: 1 via, 10.0 mm of track; "
       "GND still has 1 connection open."},
      // No connections to route: 100 %.
      {stats(1, 1, 0, 0, 0.05, 0, 0), {}, {}, true, false,
       "Routed 1 of 1 net (100% of the connections) in 0.1 s: 0 vias, 0.0 mm of track."},
      // Only the requested nets correct the figures; the tail names every open net.
      {stats(4, 4, 8, 8, 2, 2, 20), {"SDA"}, {{"GND", 3}, {"SDA", 1}}, true, false,
       "Routed 3 of 4 nets (87.5% of the connections) in 2.0 s: 2 vias, 20.0 mm of track; "
       "2 nets still have connections open (GND 3, SDA 1)."},
      {stats(2, 0, 2, 0, 1, 0, 0), {}, {{"A", 1}, {"B", 2}}, false, false,
       "Nothing more could be routed: 2 nets still open (A, B)."},
      {stats(2, 0, 2, 0, 1, 0, 0), {}, {}, false, true, "Nothing more could be routed: 0 nets still open ()."},
      {stats(2, 2, 2, 2, 1, 0, 0), {}, {}, false, false, "Every net was already routed."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(autoroute_summary(c.stats, c.requested, c.open, c.routed, c.stopped), c.expected);
  }
}

TEST(JobSummaries, CorrectedStatsFloorAtZeroAndKeepTheSmaller) {
  const std::vector<OpenNet> open = {{"A", 4}, {"B", 3}};
  kv_route::RouteStats s = corrected_route_stats(stats(5, 5, 20, 20, 1, 0, 0), open);
  EXPECT_EQ(s.routed, 3u);
  EXPECT_EQ(s.connections_routed, 13u);
  s = corrected_route_stats(stats(5, 1, 20, 2, 1, 0, 0), open);
  EXPECT_EQ(s.routed, 1u);
  EXPECT_EQ(s.connections_routed, 2u);
  s = corrected_route_stats(stats(1, 1, 5, 5, 1, 0, 0), open);
  EXPECT_EQ(s.routed, 0u);
  EXPECT_EQ(s.connections_routed, 0u);
}

ReportFinding job_summaries_finding(std::string id, bool waived = false) {
  ReportFinding f;
  f.id = std::move(id);
  if (waived) f.waived = "ok";
  return f;
}

Report report(std::vector<ReportFinding> findings, std::uint64_t components, std::uint64_t placed) {
  Report r;
  r.findings = std::move(findings);
  r.stats["components"] = kv_json::Value(components);
  r.stats["placed"] = kv_json::Value(placed);
  return r;
}

TEST(JobSummaries, APlacementRegressesOnlyWithMoreUnwaivedOverlaps) {
  const ReportFinding overlap = job_summaries_finding("drc.courtyard-overlap.R1.R2");
  const Report none = report({job_summaries_finding("drc.courtyard-overlap.R3.R4", true), job_summaries_finding("drc.courtyard-overlapR1")}, 3, 3);
  const Report one = report({overlap}, 3, 3);
  const Report two = report({overlap, job_summaries_finding("drc.courtyard-overlap.R2.R3")}, 3, 3);
  EXPECT_EQ(courtyard_overlaps(none), 0u);
  EXPECT_TRUE(placement_regresses(none, one));
  EXPECT_FALSE(placement_regresses(two, two));
  EXPECT_FALSE(placement_regresses(one, none));
  // A current arrangement with unplaced parts never counts.
  EXPECT_FALSE(placement_regresses(report({}, 3, 2), one));
  EXPECT_FALSE(placement_regresses(Report{}, one));
  EXPECT_EQ(OVERLAP_REFUSAL.size(), 155u);
}

TEST(JobSummaries, TheFittedBoardRecord) {
  EXPECT_EQ(kv_json::to_compact(fitted_board_value({46.5, 30, 1})), R"({"size":[46.5,30.0],"corners":1.0})");
}

}  // namespace
}  // namespace korvane::routing
