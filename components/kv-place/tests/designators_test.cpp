// Designator placement in small hand-made settings: the box store, the overlap rule, the
// designator order and message, the heights, the spot search's tests and costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "kv-place/designators.hpp"

namespace kv_place {
namespace {

using Cells = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(ObstacleGrid, FilesBoxesUnderTheTwoMillimetreCellsTheyTouch) {
  ObstacleGrid grid;
  grid.insert({-0.5, 1.9, 0.5, 2.1}, true, 7);
  grid.insert({0.5, 0.5, 2.0, 1.0}, false, 0);  // max x on a cell border
  grid.insert({1, 1, 0, 2}, true, 1);           // inverted: not stored
  grid.insert({5, 5, 5.5, 5.5}, true, 2);
  ASSERT_EQ(grid.boxes().size(), 3u);
  EXPECT_EQ(grid.cells_of(0), (Cells{{-1, 0}, {-1, 1}, {0, 0}, {0, 1}}));
  EXPECT_EQ(grid.cells_of(1), (Cells{{0, 0}, {1, 0}}));
  EXPECT_EQ(grid.boxes()[2].box, (Box{5, 5, 5.5, 5.5}));
  EXPECT_EQ(grid.boxes()[0].part, 7u);
  // A query over several cells that hold the same box names it once.
  EXPECT_EQ(grid.query({-3, -3, 3, 3}), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(grid.query({4.1, 4.1, 4.2, 4.2}), (std::vector<std::size_t>{2}));
  EXPECT_TRUE(grid.query({10, 10, 11, 11}).empty());
  EXPECT_TRUE(grid.query({1, 1, 0, 0}).empty());
}

TEST(ObstacleGrid, BoxesFarApartAndHugeBoxesAreFiledToo) {
  // The first boxes make a small dense window; one far away and one spanning a million
  // cells go elsewhere, and every query still finds them.
  ObstacleGrid grid;
  grid.insert({0, 0, 1, 1}, true, 0);
  grid.insert({1e6, 1e6, 1e6 + 1, 1e6 + 1}, true, 1);
  grid.insert({-1, 10, 1e6, 11}, false, 0);
  grid.insert({0.5, 0.5, 3, 3}, true, 3);  // back inside the window
  EXPECT_EQ(grid.cells_of(1), (Cells{{500000, 500000}}));
  EXPECT_EQ(grid.cells_of(2).size(), 500002u);
  EXPECT_EQ(grid.cells_of(3), (Cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(grid.query({1e6 + 0.5, 1e6 + 0.5, 1e6 + 0.6, 1e6 + 0.6}), (std::vector<std::size_t>{1}));
  EXPECT_EQ(grid.query({1500, 10.5, 1501, 10.6}), (std::vector<std::size_t>{2}));
  EXPECT_EQ(grid.query({1e6 - 0.5, 10.5, 1e6 + 0.6, 10.6}), (std::vector<std::size_t>{2}));
  EXPECT_EQ(grid.query({0.2, 0.2, 0.3, 0.3}), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(grid.cells(), 1u + 500002u + 4u);
}

TEST(ObstacleGrid, CellNumbers) {
  EXPECT_EQ(obstacle_cell(1.99), 0);
  EXPECT_EQ(obstacle_cell(2.0), 1);
  EXPECT_EQ(obstacle_cell(-0.01), -1);
  EXPECT_EQ(obstacle_cell(std::nan("")), 0);
  EXPECT_EQ(obstacle_cell(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(obstacle_cell(-1e300), std::numeric_limits<std::int64_t>::min());
}

TEST(DesignatorBoxes, OverlapNeedsMoreThanAMillionthOfAMillimetre) {
  const Box a{0, 0, 1, 1};
  EXPECT_FALSE(boxes_overlap(a, {1, 0, 2, 1}));                // touching
  EXPECT_FALSE(boxes_overlap(a, {1 - 1e-6, 0, 2, 1}));         // overlapping by 1e-6
  EXPECT_TRUE(boxes_overlap(a, {1 - 2e-6, 0, 2, 1}));
  EXPECT_FALSE(boxes_overlap(a, {0.5, 1 - 0.5e-6, 0.6, 3}));   // the other axis
  EXPECT_TRUE(boxes_overlap(a, {0.2, 0.2, 0.3, 0.3}));         // inside
}

TEST(DesignatorOrder, NumbersCompareAsNumbers) {
  struct Row {
    const char* a;
    const char* b;
    bool less;
  };
  const Row rows[] = {
      {"R2", "R10", true},   {"R10", "R2", false}, {"R10", "RA", true},  {"RA", "R10", false},
      {"U1", "U1A", true},   {"U1A", "U1", false}, {"C1", "R1", true},   {"R", "RA", true},
      {"R1", "R1", false},   {"R01", "R1", false}, {"R1", "R01", false},
      // 2^64 does not fit: no number, which sorts after every number.
      {"R18446744073709551616", "R18446744073709551615", false},
      {"R18446744073709551615", "R18446744073709551616", true},
  };
  for (const Row& r : rows) EXPECT_EQ(designator_less(r.a, r.b), r.less) << r.a << " < " << r.b;
  EXPECT_EQ(split_designator("U12B3"), (DesignatorKey{"U", 12, "B3"}));
  EXPECT_EQ(split_designator("TP"), (DesignatorKey{"TP", std::nullopt, ""}));
  EXPECT_EQ(split_designator(""), (DesignatorKey{"", std::nullopt, ""}));
}

TEST(DesignatorMessage, CountsShrunkAndHidden) {
  EXPECT_EQ(designator_message(14, 2, {"R10"}),
            "Placed 14 designators on the silkscreen, 2 made smaller to fit, 1 hidden for want of room (R10).");
  EXPECT_EQ(designator_message(0, 0, {}), "Placed 0 designators on the silkscreen.");
  EXPECT_EQ(designator_message(1, 0, {}), "Placed 1 designator on the silkscreen.");
  EXPECT_EQ(designator_message(1, 1, {}), "Placed 1 designator on the silkscreen, 1 made smaller to fit.");
  EXPECT_EQ(designator_message(3, 0, {"R10", "R2", "C1"}),
            "Placed 3 designators on the silkscreen, 3 hidden for want of room (C1, R2, R10).");
  EXPECT_EQ(designator_message(2, 0, {"`a/b`", "R2"}),
            "Placed 2 designators on the silkscreen, 2 hidden for want of room (R2, `a/b`).");
}

DesignatorJob job_at(Box courtyard, double length, double thickness, double height) {
  DesignatorJob job;
  job.path = "r1";
  job.text = "R1";
  job.part = 0;
  job.courtyard = courtyard;
  job.length = length;
  job.thickness = thickness;
  job.height = height;
  return job;
}

// A context whose room is the square (-50, -50) .. (50, 50), or the given rings.
DesignatorContext open_context(double floor = 1.0, Rings rings = {{{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}}) {
  DesignatorContext c;
  c.height_floor = floor;
  Raster r = Raster::over({-51, -51}, 0.05, 2040, 2040, 1);
  r.fill(rings, 0);
  r.stroke(rings);
  c.room = RasterRuns::build(r, true);
  return c;
}

TEST(DesignatorHeights, FromTheNaturalHeightDownToTheFloor) {
  const DesignatorContext one = open_context(1.0);
  EXPECT_EQ(designator_heights(job_at({}, 1, 1, 1.0), one), (std::vector<double>{1.0}));
  const DesignatorContext half = open_context(0.5);
  EXPECT_EQ(designator_heights(job_at({}, 1, 1, 2.0), half), (std::vector<double>{2.0, 1.5, 1.0, 0.5}));
  const std::vector<double> h = designator_heights(job_at({}, 1, 1, 1.5), one);
  ASSERT_EQ(h.size(), 4u);
  EXPECT_DOUBLE_EQ(h[1], 1.5 - 0.5 / 3);
  EXPECT_DOUBLE_EQ(h[2], 1.5 - 1.0 / 3);
  EXPECT_EQ(h[3], 1.0);
}

const DesignatorSpot& cheapest(const std::vector<DesignatorSpot>& spots) {
  return *std::ranges::min_element(spots, [](const DesignatorSpot& a, const DesignatorSpot& b) {
    return std::strong_order(a.cost, b.cost) < 0;
  });
}

TEST(DesignatorSpots, WithNothingAroundTheTextSitsAboveThePart) {
  const DesignatorContext c = open_context(0.5);
  const DesignatorJob job = job_at({-2, -1, 2, 1}, 2, 1, 2.0);
  const std::vector<DesignatorSpot> spots = find_designator_spots(c, job);
  ASSERT_FALSE(spots.empty());
  const DesignatorSpot& best = cheapest(spots);
  EXPECT_EQ(&best, &spots.front());
  EXPECT_EQ(best.x, 0);
  EXPECT_DOUBLE_EQ(best.y, 1.6);
  EXPECT_EQ(best.rotation, 0);
  EXPECT_EQ(best.height, 2.0);
  EXPECT_NEAR(best.cost, 0.1, 1e-12);
  // The same spot below the part costs the same and comes second.
  EXPECT_DOUBLE_EQ(spots[1].y, -1.6);
  EXPECT_EQ(spots[1].cost, best.cost);
  // The smaller heights pay 1.5 per step, the turned text 0.4.
  for (const DesignatorSpot& s : spots) {
    const double step = std::round((2.0 - s.height) / 0.5);
    EXPECT_GE(s.cost, 1.5 * step + (s.rotation == 90 ? 0.4 : 0) - 1e-9);
  }
  const auto turned = std::ranges::find_if(spots, [](const DesignatorSpot& s) { return s.rotation == 90; });
  ASSERT_NE(turned, spots.end());
  EXPECT_NEAR(turned->cost, 0.5, 1e-12);
  const auto smaller = std::ranges::find_if(spots, [](const DesignatorSpot& s) { return s.height == 1.5; });
  ASSERT_NE(smaller, spots.end());
  EXPECT_NEAR(smaller->cost, 1.6, 1e-12);
}

TEST(DesignatorSpots, TheBoardEdgeAndFixedObstaclesDropSpots) {
  const DesignatorJob job = job_at({-2, -1, 2, 1}, 2, 1, 1.0);
  // The edge 0.5 mm above the courtyard: a text box 1 mm high can't go there, and one
  // whose 0.2 grown box touches a cell the edge crosses can't either.
  const DesignatorContext edged = open_context(1.0, {{{-50, -50}, {50, -50}, {50, 1.5}, {-50, 1.5}}});
  for (const DesignatorSpot& s : find_designator_spots(edged, job))
    EXPECT_LE(s.y + (s.rotation == 0 ? 0.5 : 1.0) + 0.2, 1.5 + 1e-9) << s.y;
  EXPECT_DOUBLE_EQ(cheapest(find_designator_spots(edged, job)).y, -1.6);

  // A pad box that only touches the best spot (by less than 1e-6) leaves it; one that
  // overlaps it drops it.
  DesignatorContext touching = open_context();
  touching.fixed[0].insert({-0.5, 2.1 - 0.5e-6, 0.5, 3}, true, 1);
  EXPECT_DOUBLE_EQ(cheapest(find_designator_spots(touching, job)).y, 1.6);
  DesignatorContext blocked = open_context();
  blocked.fixed[0].insert({-0.5, 2.0, 0.5, 3}, true, 1);
  EXPECT_DOUBLE_EQ(cheapest(find_designator_spots(blocked, job)).y, -1.6);
  // Obstacles of the other side don't count.
  DesignatorContext other = open_context();
  other.fixed[1].insert({-0.5, 2.0, 0.5, 3}, true, 1);
  EXPECT_DOUBLE_EQ(cheapest(find_designator_spots(other, job)).y, 1.6);
}

TEST(DesignatorSpots, CourtyardCentreOnlyWhenRoomy) {
  const DesignatorContext c = open_context();
  // 2 x 1 text: a 3.01 x 2.01 courtyard offers its centre last, 3 x 2.01 does not.
  const auto last_is_centre = [&](Box yard) {
    const auto spots = find_designator_spots(c, job_at(yard, 2, 1, 1.0));
    const Pt m = yard.centre();
    const auto at_centre = [&](const DesignatorSpot& s) { return s.x == m.x && s.y == m.y && s.rotation == 0; };
    return std::ranges::any_of(spots, at_centre);
  };
  EXPECT_TRUE(last_is_centre({0, 0, 3.01, 2.01}));
  EXPECT_FALSE(last_is_centre({0, 0, 3.0, 2.01}));
  EXPECT_FALSE(last_is_centre({0, 0, 3.01, 2.0}));
}

TEST(DesignatorSpots, NeighbouringCourtyardsCost) {
  const DesignatorJob job = job_at({-2, -1, 2, 1}, 2, 1, 1.0);
  DesignatorContext c = open_context();
  c.courtyards[0].insert({-2, -1, 2, 1}, true, 0);  // its own: never a cost
  EXPECT_NEAR(cheapest(find_designator_spots(c, job)).cost, 0.1, 1e-12);
  // Another part's courtyard covering the spot above by 0.5 x 0.5 mm: half that area,
  // and 3 more since it is nearer than its own.
  c.courtyards[0].insert({-0.5, 1.6, 0, 10}, true, 1);
  const auto spots = find_designator_spots(c, job);
  EXPECT_NEAR(spots.front().cost, 0.1 + 0.5 * 0.5 * 0.5 + 3, 1e-9);
  EXPECT_NEAR(spots[1].cost, 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(cheapest(spots).y, -1.6);
  // Another side's courtyard: no cost.
  DesignatorContext loose = open_context();
  loose.courtyards[1].insert({-0.5, 1.6, 0, 10}, true, 1);
  EXPECT_NEAR(find_designator_spots(loose, job).front().cost, 0.1, 1e-12);
}

// A designator 2 x 1 mm at the origin and a candidate beside it or above it.
struct SpacingRow {
  const char* name;
  Box candidate;
  double rotation;
  bool other_vertical;
  bool conflict;
};

TEST(DesignatorSpacing, WordSpaceAlongTheReadingDirectionLineGapAcross) {
  const SpacingRow rows[] = {
      {"side by side 0.6", {2.6, 0, 4.6, 1}, 0, false, false},
      {"side by side 0.59", {2.59, 0, 4.59, 1}, 0, false, true},
      {"stacked 0.2", {0, 1.2, 2, 2.2}, 0, false, false},
      {"stacked 0.19", {0, 1.19, 2, 2.19}, 0, false, true},
      {"beside a vertical one 0.59", {2.59, 0, 4.59, 1}, 0, true, true},
      {"beside a vertical one 0.6", {2.6, 0, 4.6, 1}, 0, true, false},
      {"two vertical side by side 0.2", {2.2, 0, 3.2, 2}, 90, true, false},
      {"two vertical side by side 0.19", {2.19, 0, 3.19, 2}, 90, true, true},
      {"vertical above a horizontal 0.59", {0.5, 1.59, 1.5, 3.59}, 90, false, true},
      {"vertical above a horizontal 0.6", {0.5, 1.6, 1.5, 3.6}, 90, false, false},
      {"diagonal 0.19 and 0.19", {2.19, 1.19, 3, 2}, 0, false, true},
      {"diagonal 0.2 on one axis", {2.2, 1.0, 3, 2}, 0, false, false},
  };
  for (const SpacingRow& r : rows) {
    DesignatorContext c = open_context();
    c.designators[0].insert({0, 0, 2, 1}, true, 3);
    c.orientations[0][3] = {!r.other_vertical, 1.0};
    const Box grown = r.candidate.grown(0.6);
    EXPECT_EQ(spacing_conflict(r.candidate, grown, r.rotation, 1.0, 0, c), r.conflict) << r.name;
    // The other side's designators never conflict.
    EXPECT_FALSE(spacing_conflict(r.candidate, grown, r.rotation, 1.0, 1, c)) << r.name;
  }
  // An unowned box counts as horizontal text 1 mm high; the larger height sets the gap.
  DesignatorContext c = open_context();
  c.designators[0].insert({0, 0, 2, 1}, false, 0);
  EXPECT_TRUE(spacing_conflict({3.1, 0, 5.1, 2}, Box{3.1, 0, 5.1, 2}.grown(1.2), 0, 2.0, 0, c));
  EXPECT_FALSE(spacing_conflict({3.2, 0, 5.2, 2}, Box{3.2, 0, 5.2, 2}.grown(1.2), 0, 2.0, 0, c));
}

TEST(DesignatorSpots, TheBestSpotIsTheFirstCheapestOfTheList) {
  // Crowded random neighbourhoods: pads, other courtyards, designators of both
  // orientations; the pruned search must pick exactly the spot the full list ranks first.
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> at(-6, 6), size(0.2, 3);
  std::size_t compared = 0;
  for (int trial = 0; trial < 200; ++trial) {
    DesignatorContext c = open_context(trial % 2 ? 0.5 : 1.0);
    const int n = trial % 13;
    for (int i = 0; i < n; ++i) {
      const double x = at(rng), y = at(rng);
      c.fixed[0].insert({x, y, x + size(rng) / 3, y + size(rng) / 3}, true, 9);
      const double u = at(rng), v = at(rng);
      c.courtyards[0].insert({u, v, u + size(rng), v + size(rng)}, true, 10 + static_cast<std::size_t>(i));
      const double p = at(rng), q = at(rng);
      c.designators[0].insert({p, q, p + size(rng), q + 1}, true, 10 + static_cast<std::size_t>(i));
      c.orientations[0][10 + static_cast<std::size_t>(i)] = {i % 2 == 0, 1.0 + 0.1 * i};
    }
    const DesignatorJob job = job_at({-1, -0.5, 1 + size(rng), 0.5 + size(rng)}, 1 + size(rng), 1, 1.0 + size(rng) / 3);
    const std::vector<DesignatorSpot> all = find_designator_spots(c, job);
    const std::optional<DesignatorSpot> best = best_designator_spot(c, job);
    if (all.empty()) {
      EXPECT_FALSE(best.has_value());
      continue;
    }
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(*best, cheapest(all)) << trial;
    ++compared;
  }
  EXPECT_GT(compared, 150u);
}

TEST(DesignatorSpots, RankedSpotsRetestedAgainstLaterDesignatorsGiveThePlainSearchsBest) {
  // Jobs ranked against crowded neighbourhoods, then designators placed near them as a
  // run would: each job's best from its ranked spots must be the cheapest spot the plain
  // search finds on the grown context, and its count the plain search's.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> at(-6, 6), size(0.2, 3);
  std::size_t compared = 0, moved = 0;
  for (int trial = 0; trial < 60; ++trial) {
    // Every third trial the board's top and right edges run close by, cutting rows of
    // spots part way.
    const double ex = 2.5 + 0.35 * (trial % 7), ey = 1.2 + 0.3 * (trial % 5);
    const Rings edged{{{-50, -50}, {ex, -50}, {ex, ey}, {-50, ey}}};
    DesignatorContext c = trial % 3 == 2 ? open_context(trial % 2 ? 0.5 : 1.0, edged)
                                         : open_context(trial % 2 ? 0.5 : 1.0);
    c.largest_height = 1.0 + 0.1 * (trial % 4);
    for (int i = 0; i < trial % 9; ++i) {
      const double x = at(rng), y = at(rng);
      c.fixed[0].insert({x, y, x + size(rng) / 3, y + size(rng) / 3}, true, 9);
      const double u = at(rng), v = at(rng);
      c.courtyards[0].insert({u, v, u + size(rng), v + size(rng)}, true, 20 + static_cast<std::size_t>(i));
      const double p = at(rng), q = at(rng);
      c.designators[0].insert({p, q, p + size(rng), q + 1}, true, 20 + static_cast<std::size_t>(i));
      c.orientations[0][20 + static_cast<std::size_t>(i)] = {i % 2 == 0, 1.0};
    }
    for (int j = 0; j < 3; ++j) {
      DesignatorJob job = job_at({-1.0 * j, -0.5, 1 + size(rng), 0.5 + size(rng)}, 1 + size(rng), 1,
                                 1.0 + size(rng) / 3);
      job.part = static_cast<std::size_t>(j);
      c.jobs.push_back(job);
    }
    const RankedSpots ranked = rank_designator_spots(c);
    for (std::size_t j = 0; j < c.jobs.size(); ++j)
      EXPECT_EQ(ranked.counts[j], find_designator_spots(c, c.jobs[j]).size()) << trial << " " << j;
    for (int i = 0; i < 4; ++i) {
      const double p = at(rng) / 3, q = at(rng) / 3;
      c.designators[0].insert({p, q, p + size(rng), q + 0.8}, true, 40 + static_cast<std::size_t>(i));
      c.orientations[0][40 + static_cast<std::size_t>(i)] = {i % 2 == 1, 0.8};
    }
    for (std::size_t j = 0; j < c.jobs.size(); ++j) {
      const std::vector<DesignatorSpot> all = find_designator_spots(c, c.jobs[j]);
      const std::optional<DesignatorSpot> best = best_ranked_spot(c, ranked, j);
      if (all.empty()) {
        EXPECT_FALSE(best.has_value()) << trial << " " << j;
        continue;
      }
      ASSERT_TRUE(best.has_value()) << trial << " " << j;
      EXPECT_EQ(*best, cheapest(all)) << trial << " " << j;
      ++compared;
      // The later designators took the spot the job would have had when ranked.
      const auto before = rank_designator_spots(c);
      moved += ranked.counts[j] != before.counts[j];
    }
  }
  EXPECT_GT(compared, 120u);
  EXPECT_GT(moved, 20u);
}

TEST(DesignatorJobs, FewestSpotsFirstTiesInJobOrder) {
  DesignatorContext c = open_context();
  c.jobs.push_back(job_at({0, 0, 4, 2}, 2, 1, 1.0));
  c.jobs.push_back(job_at({10, 10, 14, 12}, 2, 1, 1.0));
  c.jobs.push_back(job_at({0, 0, 4, 2}, 2, 1, 1.0));
  c.fixed[0].insert({9, 12, 15, 20}, false, 0);  // the second job loses its upper spots
  const auto ranked = rank_designator_jobs(c);
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].second, 0u);
  EXPECT_EQ(ranked[1].second, 1u);
  EXPECT_EQ(ranked[0].first, ranked[2].first);
  EXPECT_LT(ranked[1].first, ranked[0].first);
}

}  // namespace
}  // namespace kv_place
