// Routes from search paths, track direction marks, route copper as strokes and cells, and
// the small predicates of the pair and escape routers.
#include "kv-route/router.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "kv-board/tests/hand_board.hpp"

namespace kv_route {
namespace {

// 10 × 8 cells of 100 µm from (0, 0), two layers.
const Grid G{0, 0, 100'000, 10, 8, 2};

std::uint32_t router_cell(std::uint64_t c, std::uint64_t r, std::uint64_t l = 0) {
  return static_cast<std::uint32_t>((l * G.rows + r) * G.columns + c);
}
Point router_at(Coord c, Coord r) {
  return {c * 100'000, r * 100'000};
}

NetJob router_job() {
  NetJob j;
  j.width = 200'000;
  j.wide = true;
  j.base_width = 120'000;
  j.via_diameter = 600'000;
  j.via_drill = 300'000;
  return j;
}

TEST(RouteFromPath, RunsTurnsViasAndNecks) {
  struct Case {
    const char* name;
    std::vector<PathStep> steps;
    std::vector<Wire> wires;
    std::vector<RouteVia> vias;
  };
  const std::vector<Case> cases = {
      {"one step: no wire", {{router_cell(1, 1), false}}, {}, {}},
      {"three collinear steps: one wire",
       {{router_cell(1, 1), false}, {router_cell(2, 1), false}, {router_cell(3, 1), false}, {router_cell(4, 1), false}},
       {{0, router_at(1, 1), router_at(4, 1), 200'000}},
       {}},
      {"a 90° turn starts a wire",
       {{router_cell(1, 1), false}, {router_cell(2, 1), false}, {router_cell(2, 2), false}},
       {{0, router_at(1, 1), router_at(2, 1), 200'000}, {0, router_at(2, 1), router_at(2, 2), 200'000}},
       {}},
      {"a reversal starts a wire",
       {{router_cell(1, 1), false}, {router_cell(2, 1), false}, {router_cell(1, 1), false}},
       {{0, router_at(1, 1), router_at(2, 1), 200'000}, {0, router_at(2, 1), router_at(1, 1), 200'000}},
       {}},
      {"a diagonal run is one wire",
       {{router_cell(1, 1), false}, {router_cell(2, 2), false}, {router_cell(3, 3), false}},
       {{0, router_at(1, 1), router_at(3, 3), 200'000}},
       {}},
      {"a necked step, then a normal one: two widths",
       {{router_cell(1, 1), false}, {router_cell(2, 1), true}, {router_cell(3, 1), false}},
       {{0, router_at(1, 1), router_at(2, 1), 120'000}, {0, router_at(2, 1), router_at(3, 1), 200'000}},
       {}},
      {"a via at the second cell, then the other layer",
       {{router_cell(1, 1), false}, {router_cell(2, 1), false}, {router_cell(2, 1, 1), false}, {router_cell(3, 1, 1), false}},
       {{0, router_at(1, 1), router_at(2, 1), 200'000}, {1, router_at(2, 1), router_at(3, 1), 200'000}},
       {{router_at(2, 1), 600'000, 300'000}}},
      {"two layer changes in a row: two vias; the run goes on across them",
       {{router_cell(1, 1), false},
        {router_cell(2, 1), false},
        {router_cell(2, 1, 1), false},
        {router_cell(2, 1), false},
        {router_cell(3, 1), false}},
       {{0, router_at(1, 1), router_at(3, 1), 200'000}},
       {{router_at(2, 1), 600'000, 300'000}, {router_at(2, 1), 600'000, 300'000}}},
  };
  for (const auto& c : cases) {
    const Route r = route_from_path(G, router_job(), 7, 3, Attach::to_route(2), c.steps);
    EXPECT_EQ(r.wires, c.wires) << c.name;
    EXPECT_EQ(r.vias, c.vias) << c.name;
    ASSERT_EQ(r.cells.size(), c.steps.size()) << c.name;
    for (std::size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(r.cells[i], c.steps[i].cell);
    EXPECT_EQ(r.id, 7u);
    EXPECT_EQ(r.island, 3u);
    EXPECT_EQ(r.attach, Attach::to_route(2));
  }
  // A job that may not neck keeps its width on a necked step.
  NetJob plain = router_job();
  plain.wide = false;
  const std::vector<PathStep> necked = {{router_cell(1, 1), false}, {router_cell(2, 1), true}};
  EXPECT_EQ(route_from_path(G, plain, 0, 0, {}, necked).wires,
            (std::vector<Wire>{{0, router_at(1, 1), router_at(2, 1), 200'000}}));
}

TEST(Attach, DebugText) {
  EXPECT_EQ(attach_text(Attach::to_island(3)), "Island(3)");
  EXPECT_EQ(attach_text(Attach::to_route(7)), "Route(7)");
  EXPECT_EQ(attach_text(Attach::to_pour()), "Pour");
}

TEST(TrackMarks, Runs) {
  struct Case {
    const char* name;
    Wire wire;
    TrackMarks marks;
  };
  const std::vector<Case> cases = {
      {"45° of three steps: four cells",
       {0, router_at(1, 1), router_at(4, 4), 0},
       {{router_cell(1, 1), 1u << 1},
        {router_cell(2, 2), (1u << 1) | (1u << 5)},
        {router_cell(3, 3), (1u << 1) | (1u << 5)},
        {router_cell(4, 4), 1u << 5}}},
      {"horizontal backwards on layer 1",
       {1, router_at(3, 2), router_at(1, 2), 0},
       {{router_cell(3, 2, 1), 1u << 4}, {router_cell(2, 2, 1), (1u << 4) | 1u}, {router_cell(1, 2, 1), 1u}}},
      {"ends round half away from zero",
       {0, {150'000, 49'999}, {349'999, -49'999}, 0},
       {{router_cell(2, 0), 1u}, {router_cell(3, 0), 1u << 4}}},
      {"30°: nothing", {0, router_at(0, 0), router_at(2, 1), 0}, {}},
      {"one cell: nothing", {0, {0, 0}, {10'000, 0}, 0}, {}},
      {"cells outside the grid are skipped",
       {0, router_at(-2, 7), router_at(1, 7), 0},
       {{router_cell(0, 7), (1u << 0) | (1u << 4)}, {router_cell(1, 7), 1u << 4}}},
      {"a run from a saturated end marks only its cells on the grid",
       {0, {-4'000'000'000'000'000'000, 0}, router_at(2, 0), 0},
       {{router_cell(0, 0), (1u << 0) | (1u << 4)},
        {router_cell(1, 0), (1u << 0) | (1u << 4)},
        {router_cell(2, 0), 1u << 4}}},
  };
  for (const auto& c : cases) {
    TrackMarks m;
    mark_track_run(G, c.wire, m);
    EXPECT_EQ(m, c.marks) << c.name;
  }
}

TEST(TrackMarks, Segments) {
  struct Case {
    const char* name;
    Wire wire;
    bool stub_line;
    TrackMarks marks;
  };
  const std::vector<Case> cases = {
      {"on a line with the switch: the whole run",
       {0, router_at(1, 1), router_at(3, 1), 0},
       true,
       {{router_cell(1, 1), 1u}, {router_cell(2, 1), 1u | (1u << 4)}, {router_cell(3, 1), 1u << 4}}},
      {"on a line without the switch: the far end only",
       {0, router_at(1, 1), router_at(3, 1), 0},
       false,
       {{router_cell(3, 1), 1u << 4}}},
      // atan2(−1, −2) = −153.4°: −3.41 octants round to −3, low bits 5.
      {"30° with the switch: the far end, nearest octant",
       {0, router_at(1, 1), router_at(3, 2), 0},
       true,
       {{router_cell(3, 2), 1u << 5}}},
      // atan2(−3, −1) = −108.4°: −2.41 → −2, low bits 6.
      {"72°: octant six", {0, router_at(1, 1), router_at(2, 4), 0}, true, {{router_cell(2, 4), 1u << 6}}},
      {"ends in one cell, different points: one bit",
       {0, {100'000, 100'000}, {120'000, 100'000}, 0},
       true,
       {{router_cell(1, 1), 1u << 4}}},
      {"one point: nothing", {0, router_at(1, 1), router_at(1, 1), 0}, true, {}},
      {"far end off the grid: nothing", {0, router_at(8, 1), {1'200'000, 150'000}, 0}, true, {}},
  };
  for (const auto& c : cases) {
    TrackMarks m;
    mark_track_segment(G, c.wire, m, c.stub_line);
    EXPECT_EQ(m, c.marks) << c.name;
  }
}

TEST(RouteCopper, StrokesInOrder) {
  Route r;
  r.wires = {{1, router_at(1, 1), router_at(3, 1), 200'000}, {0, router_at(2, 2), router_at(2, 2), 150'000}};
  r.vias = {{router_at(3, 1), 600'000, 300'000}};
  const auto s = route_strokes(r, 2);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0], (LayerStroke{1, Stroke::segment(router_at(1, 1), router_at(3, 1), 200'000)}));
  EXPECT_EQ(s[1], (LayerStroke{0, Stroke::dot(router_at(2, 2), 150'000)}));
  EXPECT_EQ(s[2], (LayerStroke{0, Stroke::dot(router_at(3, 1), 600'000)}));
  EXPECT_EQ(s[3], (LayerStroke{1, Stroke::dot(router_at(3, 1), 600'000)}));
  EXPECT_TRUE(route_strokes(Route{}, 4).empty());
}

TEST(RouteCopper, CellsOfWiresAndVias) {
  // Half a width of 1 nm: only the centre line's own nodes; width 0 reaches nothing.
  EXPECT_EQ(route_cells(G, std::vector<Wire>{{0, router_at(1, 1), router_at(3, 1), 2}}, {}),
            (std::vector<std::uint32_t>{router_cell(1, 1), router_cell(2, 1), router_cell(3, 1)}));
  EXPECT_TRUE(route_cells(G, std::vector<Wire>{{0, router_at(1, 1), router_at(3, 1), 0}}, {}).empty());
  // Half width 100 µm reaches the rows beside the centre line (at 100 µm: code 1, 50 nm
  // times 1 ≤ 100 µm); a via on the wire adds its column on both layers; nothing twice.
  const std::vector<Wire> wires = {{0, router_at(1, 2), router_at(2, 2), 200'000},
                                   {0, router_at(2, 2), router_at(1, 2), 200'000}};
  const std::vector<RouteVia> vias = {{router_at(2, 2), 600'000, 300'000}};
  const std::vector<std::uint32_t> want = {router_cell(1, 1), router_cell(2, 1), router_cell(0, 2),
                                           router_cell(1, 2), router_cell(2, 2), router_cell(3, 2),
                                           router_cell(1, 3), router_cell(2, 3), router_cell(2, 2, 1)};
  EXPECT_EQ(route_cells(G, wires, vias), want);
  // A via halfway between nodes takes the node away from zero on both axes.
  EXPECT_EQ(route_cells(G, {}, std::vector<RouteVia>{{{150'000, 250'000}, 1, 1}}),
            (std::vector<std::uint32_t>{router_cell(2, 3), router_cell(2, 3, 1)}));
}

TEST(Predicates, FirstCellInCone) {
  const Grid g{0, 0, 100'000, 50, 50, 1};
  auto c = [&](std::uint64_t col, std::uint64_t row) {
    return static_cast<std::uint32_t>(row * g.columns + col);
  };
  const double px = 1'000'000, py = 2'000'000;
  // 1 mm ahead and 1.7 mm aside passes (59.5°); 1.8 mm does not (60.9°); behind never.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> list = {
      {c(5, 20), 1}, {c(20, 38), 2}, {c(20, 37), 3}, {c(10, 20), 4}};
  EXPECT_EQ(first_cell_in_cone(list, g, px, py, 1.0, 0.0),
            (std::pair<std::uint32_t, std::uint32_t>{c(20, 37), 3}));
  EXPECT_EQ(first_cell_in_cone(std::span(list).first(2), g, px, py, 1.0, 0.0), std::nullopt);
  // A cell exactly at p passes.
  EXPECT_EQ(first_cell_in_cone(std::span(list).last(1), g, px, py, 0.0, 1.0),
            (std::pair<std::uint32_t, std::uint32_t>{c(10, 20), 4}));
}

TEST(Predicates, PathBounds) {
  const Rect start{0, 0, 10, 10};
  EXPECT_EQ(path_bounds(start, {}, std::nullopt), start);
  const std::vector<Point> pts = {{-5, 3}, {4, 20}};
  EXPECT_EQ(path_bounds(start, pts, Point{30, -1}), (Rect{-5, -1, 30, 20}));
}

TEST(Predicates, HeatsinkPadOfThePadsPart) {
  using kv_board::testing::HandBoard;
  HandBoard h{{kv_board::F_CU, kv_board::B_CU}, 1};
  auto& b = h.board;
  b.parts.resize(2);
  b.pads.resize(4);
  b.parts[0].pads = {0, 2};
  b.parts[1].pads = {2, 4};
  for (std::size_t i = 0; i < 4; ++i) b.pads[i].part = i / 2;
  b.pads[3].function.kind = kv_board::PadFunction::Kind::HeatsinkPad;
  const std::vector<std::size_t> first = {0, 1}, second = {2}, none = {};
  EXPECT_FALSE(pair_part_has_heatsink_pad(b, first));
  EXPECT_TRUE(pair_part_has_heatsink_pad(b, second));
  EXPECT_FALSE(pair_part_has_heatsink_pad(b, none));
}

}  // namespace
}  // namespace kv_route
