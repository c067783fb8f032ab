#include "copilot/tools/progress_lines.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using kv_place::PlacePhase;
using kv_place::PlaceProgress;
using kv_route::RouteProgress;

constexpr std::uint64_t GAVE_WAY = std::numeric_limits<std::uint64_t>::max();

// A reporter whose clock the test moves by hand, and the lines it sent.
struct RouteRig {
  std::vector<std::string> lines;
  std::chrono::steady_clock::time_point now{};
  std::shared_ptr<RouteProgressReporter> reporter = route_progress_reporter(
      [this](std::string_view text) { lines.emplace_back(text); }, [this] { return now; });
  void report(RouteProgress progress, std::chrono::milliseconds later = 0ms) {
    now += later;
    report_route_progress(*reporter, progress);
  }
};

TEST(RouteProgressLines, StageTexts) {
  const std::pair<RouteProgress, std::string_view> rows[] = {
      {{0, 0, 0, 0}, "preparing"},
      {{0, 3, 57, 1}, "routing (0 of 57 nets)"},
      {{0, 4, 57, 1}, "routing (0 of 57 nets)"},  // both go down to the step of 5
      {{0, 57, 57, 1}, "routing (55 of 57 nets)"},
      {{0, 3, 7, 1}, "routing (3 of 7 nets)"},  // a step of 1: every net counts
      {{0, 0, 0, 1}, "routing (0 of 0 nets)"},
      {{0, 29, 100, 1}, "routing (20 of 100 nets)"},
      {{GAVE_WAY, 2, 9, 2}, "routing again the nets that gave way (2 of 9)"},
      {{3, 2, 9, 2}, "rerouting where nets compete, round 3"},
      {{0, 0, 1, 3}, "joining what the pours don't reach"},
      {{0, 0, 1, 4}, "checking"},
      {{0, 0, 1, 5}, "finishing the last connections"},
      {{0, 0, 1, 200}, "finishing the last connections"},
  };
  for (const auto& [progress, text] : rows)
    EXPECT_EQ(route_stage_text(progress), text)
        << int(progress.stage) << " " << progress.done << "/" << progress.total;
}

TEST(RouteProgressLines, RepeatsAndThrottle) {
  RouteRig rig;
  rig.report({0, 3, 57, 1});
  rig.report({0, 5, 57, 1}, 249ms);  // a new text, but within 250 ms of the last line
  rig.report({0, 6, 57, 1}, 1ms);    // 250 ms after the last line sent
  rig.report({0, 7, 57, 1}, 1h);     // the same text, however much later
  rig.report({0, 0, 1, 4}, 10ms);    // a new stage goes out at once
  rig.report({0, 0, 1, 4}, 1h);      // never the same text twice
  rig.report({0, 10, 57, 1}, 1ms);   // back to stage 1: a stage change again
  EXPECT_EQ(rig.lines, (std::vector<std::string>{
                           "Routing: routing (0 of 57 nets)",
                           "Routing: routing (5 of 57 nets)",
                           "Routing: checking",
                           "Routing: routing (10 of 57 nets)",
                       }));
}

TEST(PlaceProgressLines, Lines) {
  const std::pair<PlaceProgress, std::string_view> rows[] = {
      {{0.4, PlacePhase::Global}, "Placing: spreading them over the board (40%)"},
      {{0.123, PlacePhase::Clusters}, "Placing: grouping the parts (12%)"},
      {{0.0, PlacePhase::Legalize}, "Placing: finding each a legal place (0%)"},
      {{0.996, PlacePhase::Anneal}, "Placing: improving the arrangement (100%)"},
      {{0.5, PlacePhase::Polish}, "Placing: polishing (50%)"},
      {{1.0, PlacePhase::Done}, "Placing: done (100%)"},
  };
  for (const auto& [progress, text] : rows) EXPECT_EQ(place_progress_line(progress), text);
}

TEST(PlaceProgressLines, FifthsWithinAPhase) {
  std::vector<std::string> lines;
  auto reporter = place_progress_reporter([&](std::string_view text) { lines.emplace_back(text); });
  for (const PlaceProgress progress : {PlaceProgress{0.10, PlacePhase::Global},
                                       PlaceProgress{0.25, PlacePhase::Global},
                                       PlaceProgress{0.31, PlacePhase::Global},
                                       PlaceProgress{0.0, PlacePhase::Legalize},
                                       PlaceProgress{0.0, PlacePhase::Legalize},
                                       PlaceProgress{0.0, PlacePhase::Clusters}})
    report_place_progress(*reporter, progress);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Placing: spreading them over the board (10%)",
                       "Placing: spreading them over the board (31%)",
                       "Placing: finding each a legal place (0%)",
                       "Placing: grouping the parts (0%)",
                   }));
}

TEST(PlaceProgressLines, TheFirstRecordIsSentThroughTheSink) {
  std::vector<std::string> lines;
  const auto sink = place_progress_sink(
      place_progress_reporter([&](std::string_view text) { lines.emplace_back(text); }));
  sink({0.0, PlacePhase::Clusters});  // nothing sent yet, so even 0 of the first phase goes out
  sink({0.1, PlacePhase::Clusters});
  EXPECT_EQ(lines, std::vector<std::string>{"Placing: grouping the parts (0%)"});
}

}  // namespace
}  // namespace korvane
