#include "kv-pdf/labels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "kv-pdf/font.hpp"

namespace kv_pdf {
namespace {

using Ring = ObstacleShape::Ring;
using Box = ObstacleShape::Box;
using Seg = ObstacleShape::LineSegment;
using Body = ObstacleShape::PartBody;

constexpr PdfBox AREA{0, 0, 100, 100};

LabelObstacle ring_box(std::optional<std::uint64_t> owner, PdfBox b) {
  return {owner,
          {Ring{{{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}}}}};
}

DesignatorLabel label(std::string text, std::uint64_t owner, PdfBox body, double size) {
  return {std::move(text),
          std::nullopt,
          owner,
          {(body.min_x + body.max_x) / 2, (body.min_y + body.max_y) / 2},
          body,
          size,
          0,
          false};
}

TEST(PdfLabelGrid, SizesAndBorderCells) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    PdfBox area;
    std::uint32_t cols, rows;
  } rows[] = {{{0, 0, 3, 3}, 1, 1},   {{0, 0, 0, 0}, 1, 1},      {{5, 5, 0, 0}, 1, 1},
              {{0, 0, 8.1, 4}, 3, 1}, {{0, 0, 1e9, 4}, 4096, 1}, {{0, 0, 2, 1e12}, 1, 4096},
              {{0, 0, nan, 9}, 1, 3}, {{-10, -10, 10, 10}, 5, 5}};
  for (auto r : rows) {
    const CellGrid g = CellGrid::make(r.area);
    EXPECT_EQ(std::pair(g.cols, g.rows), std::pair(r.cols, r.rows));
    EXPECT_EQ(g.cells.size(), std::size_t{g.cols} * g.rows);
  }
  CellGrid g = CellGrid::make({0, 0, 16, 16});
  g.insert(0, {-50, -50, -40, -40});  // left of and above: cell (0, 0)
  g.insert(1, {90, 90, 95, 95});      // right of and below: the last cell
  g.insert(2, {5, 5, 3, 3});          // inverted: no cell
  g.insert(3, {3, 3, 9, 5});          // columns 0..2, rows 0..1
  EXPECT_EQ(g.cells[0], (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(g.cells[15], std::vector<std::uint32_t>{1});
  EXPECT_EQ(g.cells[4 + 2], std::vector<std::uint32_t>{3});
  std::vector<std::uint32_t> stamps(4, 0), out;
  g.query({0, 0, 16, 16}, stamps, 7, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 3, 1}));  // each once, first seen first
}

// The walk along a leader must reach every cell the plain box query would hold an
// obstacle touching the segment in, also for segments and boxes beyond the area.
TEST(PdfLabelGrid, SegmentQueryFindsEveryBoxTheSegmentMeets) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-20, 120), len(0.05, 3);
  CellGrid grid = CellGrid::make({0, 0, 100, 60}, 2.0);
  std::vector<PdfBox> boxes;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const double x = pos(rng), y = pos(rng);
    boxes.push_back({x, y, x + len(rng), y + len(rng)});
    grid.insert(i, boxes.back());
  }
  std::vector<std::uint32_t> stamps(boxes.size(), 0), out;
  std::size_t met = 0;
  for (std::uint32_t k = 1; k <= 400; ++k) {
    PdfPoint a{pos(rng), pos(rng)}, b{pos(rng), pos(rng)};
    if (k % 4 == 0) b.y = a.y;  // level
    if (k % 4 == 1) b.x = a.x;  // upright
    grid.query_segment(a, b, 0.3, stamps, k, out);
    const std::set<std::uint32_t> found(out.begin(), out.end());
    EXPECT_EQ(found.size(), out.size());
    for (std::uint32_t i = 0; i < boxes.size(); ++i)
      if (segment_enters_box(a, b, boxes[i])) {
        ++met;
        EXPECT_TRUE(found.count(i)) << k << " " << i;
      }
  }
  EXPECT_GT(met, 400u);
}

TEST(PdfLabelIndex, StrictAndInclusiveEdges) {
  const PdfBox box{10, 10, 12, 11};
  struct Row {
    const char* what;
    LabelObstacle obstacle;
    int mode;
    bool inside_own;
    bool free;
  } rows[] = {
      {"pad edge exactly 0.15 away", ring_box(9, {12 + 0.15, 10, 14, 11}), 0, false, false},
      {"pad edge beyond 0.15", ring_box(9, {12.16, 10, 14, 11}), 0, false, true},
      {"Box exactly 0.15 away", {std::nullopt, {Box{{12 + 0.15, 10, 14, 11}}}}, 0, false, true},
      {"Box closer than 0.15", {std::nullopt, {Box{{12.1, 10, 14, 11}}}}, 0, false, false},
      {"other body touched", {2, {Body{{12, 10, 14, 11}}}}, 0, false, true},
      {"other body overlapped, mode 0", {2, {Body{{11.9, 10, 14, 11}}}}, 0, false, false},
      {"other body overlapped, mode 1", {2, {Body{{11.9, 10, 14, 11}}}}, 1, false, true},
      {"unowned body, mode 2", {std::nullopt, {Body{{11.9, 10, 14, 11}}}}, 2, false, true},
      {"own body, inside", {1, {Body{{9, 9, 13, 12}}}}, 0, true, true},
      {"own body, not inside", {1, {Body{{9, 9, 13, 12}}}}, 2, false, false},
      {"own pad, inside own body", ring_box(1, {11, 10.5, 11.5, 10.8}), 0, true, false},
      {"other pad, mode 2", ring_box(2, {11, 10.5, 11.5, 10.8}), 2, false, false},
      {"label inside a big pad", ring_box(2, {0, 0, 50, 50}), 0, false, false},
      {"empty ring", {2, {Ring{}}}, 0, false, true},
      {"line 0.15 away", {std::nullopt, {Seg{{12 + 0.15, 0}, {12 + 0.15, 50}}}}, 0, false, false},
      {"line 0.2 away", {std::nullopt, {Seg{{12.2, 0}, {12.2, 50}}}}, 0, false, true},
  };
  for (const auto& r : rows) {
    const std::vector<LabelObstacle> obstacles = {r.obstacle};
    LabelIndex ix = LabelIndex::make(obstacles, AREA);
    EXPECT_EQ(ix.is_free(1, box, r.inside_own, r.mode), r.free) << r.what;
  }
  LabelIndex ix = LabelIndex::make({}, AREA);
  EXPECT_TRUE(ix.is_free(1, {0, 0, 100, 100}, false, 0));
  EXPECT_FALSE(ix.is_free(1, {-0.01, 0, 1, 1}, false, 0));
  EXPECT_FALSE(ix.is_free(1, {150, 150, 160, 160}, false, 0));  // filed at the border, outside
  EXPECT_EQ(obstacle_bounds({2, {Ring{}}}), (PdfBox{0, 0, 0, 0}));
}

TEST(PdfLabelIndex, CommittedLabelsAndLeadersKeepTheirDistance) {
  LabelIndex ix = LabelIndex::make({}, AREA);
  const DesignatorLabel l = label("R1", 1, {40, 40, 50, 50}, 2);
  const LabelPlacement leader{LabelPlacement::Kind::Leader, {20, 20}, {40, 40}, {15, 15}, 2, 0};
  ix.commit(l, leader);
  ASSERT_EQ(ix.placed.size(), 2u);
  EXPECT_EQ(ix.placed[1].kind, PlacedItem::Kind::LeaderLine);
  const PdfBox own = label_box(l, {15, 15}, 2, 0);
  // 0.3 from the label box blocks (the grown query touches), beyond it does not.
  EXPECT_FALSE(ix.is_free(2, {own.max_x + 0.29, own.min_y, own.max_x + 2, own.max_y}, false, 0));
  EXPECT_TRUE(ix.is_free(2, {own.max_x + 0.31, own.min_y, own.max_x + 2, own.max_y}, false, 0));
  // Beside the leader's middle (30, 30), on its normal.
  EXPECT_FALSE(ix.is_free(2, {30.2, 29, 31, 29.7}, false, 2));
  EXPECT_TRUE(ix.is_free(2, {31, 28, 32, 29}, false, 2));
}

TEST(PdfLabelIndex, StampsWrapWithoutChangingAnswers) {
  std::vector<LabelObstacle> obstacles = {ring_box(2, {10, 10, 11, 11}),
                                          {2, {Body{{20, 20, 30, 30}}}}};
  LabelIndex fresh = LabelIndex::make(obstacles, AREA);
  LabelIndex wrapped = LabelIndex::make(obstacles, AREA);
  wrapped.stamp = std::numeric_limits<std::uint32_t>::max() - 1;
  const PdfBox boxes[] = {{9, 9, 10, 10}, {25, 25, 26, 26}, {50, 50, 51, 51}, {10.5, 9, 12, 9.9}};
  for (int round = 0; round < 3; ++round)
    for (const auto& b : boxes) {
      EXPECT_EQ(wrapped.is_free(1, b, false, 0), fresh.is_free(1, b, false, 0));
      EXPECT_EQ(wrapped.crowding(b), fresh.crowding(b));
    }
  EXPECT_EQ(wrapped.stamp, 23u);  // 24 queries from 2^32 - 2: one to the top, then 1 up
}

// The free test by brute force: every obstacle and placed item, no grid.
bool free_by_scan(const std::vector<LabelObstacle>& obstacles,
                  const std::vector<PlacedItem>& placed, const PdfBox& area, std::uint64_t owner,
                  const PdfBox& box, bool inside, int mode) {
  if (!(box.min_x >= area.min_x && box.min_y >= area.min_y && box.max_x <= area.max_x &&
        box.max_y <= area.max_y))
    return false;
  const PdfBox g = box.grown(0.15), q = box.grown(0.3);
  auto strict = [](const PdfBox& a, const PdfBox& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
  };
  for (const auto& ob : obstacles) {
    if (auto* r = std::get_if<Ring>(&ob.shape.shape)) {
      if (r->points.empty()) continue;
      bool meets = false;
      for (std::size_t k = 0; k < r->points.size(); ++k)
        meets |=
            segment_enters_box(r->points[k], r->points[(k + 1) % r->points.size()], g).has_value();
      const double cx = (g.min_x + g.max_x) / 2, cy = (g.min_y + g.max_y) / 2;
      int n = 0;
      for (std::size_t k = 0; k < r->points.size(); ++k) {
        PdfPoint p = r->points[k], s = r->points[(k + 1) % r->points.size()];
        if ((p.y > cy) != (s.y > cy) && cx < p.x + (cy - p.y) / (s.y - p.y) * (s.x - p.x)) ++n;
      }
      if (meets || n % 2) return false;
    } else if (auto* b = std::get_if<Box>(&ob.shape.shape)) {
      if (strict(b->box, g)) return false;
    } else if (auto* s = std::get_if<Seg>(&ob.shape.shape)) {
      if (segment_enters_box(s->a, s->b, g)) return false;
    } else {
      const auto& body = std::get<Body>(ob.shape.shape).box;
      const bool own = ob.owner == owner;
      if ((own && !inside) || (!own && mode == 0))
        if (strict(body, box)) return false;
    }
  }
  for (const auto& p : placed) {
    if (p.kind == PlacedItem::Kind::LabelBox
            ? strict({p.v[0], p.v[1], p.v[2], p.v[3]}, q)
            : segment_enters_box({p.v[0], p.v[1]}, {p.v[2], p.v[3]}, q).has_value())
      return false;
  }
  return true;
}

TEST(PdfLabelIndex, GridAgreesWithABruteForceScan) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> pos(-5, 105), len(0.1, 8);
  std::vector<LabelObstacle> obstacles;
  for (int i = 0; i < 300; ++i) {
    const double x = pos(rng), y = pos(rng);
    const PdfBox b{x, y, x + len(rng), y + len(rng)};
    const std::uint64_t owner = rng() % 20;
    switch (i % 4) {
      case 0:
        obstacles.push_back(ring_box(owner, b));
        break;
      case 1:
        obstacles.push_back({std::nullopt, {Box{b}}});
        break;
      case 2:
        obstacles.push_back({std::nullopt, {Seg{{b.min_x, b.min_y}, {b.max_x, b.max_y}}}});
        break;
      default:
        obstacles.push_back({owner, {Body{b}}});
    }
  }
  LabelIndex ix = LabelIndex::make(obstacles, AREA);
  for (int i = 0; i < 60; ++i) {
    const double x = pos(rng), y = pos(rng);
    const DesignatorLabel l = label("U" + std::to_string(i), 99, {x, y, x + 3, y + 3}, 1.5);
    const bool leader = i % 3 == 0;
    ix.commit(l, {leader ? LabelPlacement::Kind::Leader : LabelPlacement::Kind::Plain,
                  {x, y},
                  {pos(rng), pos(rng)},
                  {x, y},
                  1.5,
                  0});
  }
  int free = 0;
  for (int i = 0; i < 4000; ++i) {
    const double x = pos(rng), y = pos(rng);
    const PdfBox b{x, y, x + len(rng) / 2, y + len(rng) / 4};
    const std::uint64_t owner = rng() % 20;
    const bool inside = rng() % 2;
    const int mode = int(rng() % 3);
    const bool want = free_by_scan(obstacles, ix.placed, AREA, owner, b, inside, mode);
    ASSERT_EQ(ix.is_free(owner, b, inside, mode), want) << i;
    free += want;
  }
  EXPECT_GT(free, 100);  // both answers are exercised
}

TEST(PdfLabelGeometry, ExtentsBoxesAndBaselines) {
  DesignatorLabel l = label("R12", 1, {0, 0, 10, 10}, 2);
  const double w = pdf_text_width("R12", 2, false), cap = 0.668 * 2;
  EXPECT_EQ(label_extent(l, 2), std::pair(w, pdf_fonts().regular.cap_height(2)));
  const PdfBox h = label_box(l, {5, 5}, 2, 45);  // 45 counts as horizontal
  EXPECT_DOUBLE_EQ(h.max_x - h.min_x, w);
  const PdfBox v = label_box(l, {5, 5}, 2, -90.5);
  EXPECT_DOUBLE_EQ(v.max_y - v.min_y, w);
  for (double a : {90.0, 270.0, 89.01, -90.0, 450.0}) EXPECT_TRUE(is_vertical_angle(a)) << a;
  for (double a : {0.0, 45.0, 88.9, 180.0, 91.0}) EXPECT_FALSE(is_vertical_angle(a)) << a;
  l.second_line = "10k";
  const double s2 = std::max(0.72 * 2, 0.9);
  const auto [w2, h2] = label_extent(l, 2);
  EXPECT_DOUBLE_EQ(h2, 0.75 * s2 + 0.55 * 2 + pdf_fonts().regular.cap_height(2));
  EXPECT_DOUBLE_EQ(w2, std::max(w, pdf_text_width("10k", s2, false)));
  const auto [first, has_second, second] =
      label_baselines(l, {LabelPlacement::Kind::Plain, {}, {}, {5, 5}, 2, 0});
  EXPECT_TRUE(has_second);
  EXPECT_NEAR(first.y, 5 + pdf_fonts().regular.cap_height(2) - h2 / 2, 1e-12);
  EXPECT_NEAR(second.y, 5 + h2 / 2, 1e-12);
  EXPECT_NEAR(first.x, 5, 1e-12);
  (void)cap;
  // Parametric clipping: entering, inside, touching and missing.
  const PdfBox b{2, 2, 4, 4};
  EXPECT_EQ(segment_enters_box({0, 3}, {6, 3}, b), 2.0 / 6);
  EXPECT_EQ(segment_enters_box({3, 3}, {6, 6}, b), 0.0);
  EXPECT_EQ(segment_enters_box({0, 4}, {6, 4}, b), 2.0 / 6);
  EXPECT_EQ(segment_enters_box({0, 5}, {6, 5}, b), std::nullopt);
  EXPECT_EQ(segment_enters_box({0, 0}, {1, 1}, b), std::nullopt);
  EXPECT_TRUE(segments_cross({0, 0}, {2, 2}, {0, 2}, {2, 0}));
  EXPECT_FALSE(segments_cross({0, 0}, {1, 1}, {1, 1}, {2, 0}));  // touching
  EXPECT_FALSE(segments_cross({0, 0}, {2, 0}, {1, 0}, {3, 0}));  // collinear
}

TEST(PdfLabelCandidates, SizesCountsAndCosts) {
  // L = 2: sizes 2, 1.7, 1.445, 1.22825, 1.0440125, 1 all fit a large body.
  const DesignatorLabel big = label("R1", 1, {0, 0, 40, 40}, 2);
  const auto c = label_candidates(big);
  EXPECT_EQ(c.size(), 6 * 100 + 496u);
  EXPECT_DOUBLE_EQ(c[50].size, 1.7);
  EXPECT_DOUBLE_EQ(c[200].size, 2 * 0.85 * 0.85 * 0.85 * 0.85);
  EXPECT_EQ(c[250].size, 1.0);
  EXPECT_EQ(c[300].angle, 90);
  EXPECT_DOUBLE_EQ(c[0].cost, 0);    // at the anchor, preferred size and angle
  EXPECT_DOUBLE_EQ(c[300].cost, 1);  // the second angle's penalty
  // The outside ones: eight sides then 240 leaders per size.
  EXPECT_DOUBLE_EQ(c[600].cost, 7);
  EXPECT_DOUBLE_EQ(c[601].cost, 7.2);
  EXPECT_DOUBLE_EQ(c[608].cost, 11 + 0.6 * 1.2);
  EXPECT_TRUE(c[608].leader);
  EXPECT_DOUBLE_EQ(c[600 + 248].size, 1.2);
  EXPECT_DOUBLE_EQ(c[600 + 248].cost, 7.6);
  // A tiny body: no inside candidates at all.
  EXPECT_EQ(label_candidates(label("R1", 1, {0, 0, 0.5, 0.5}, 2)).size(), 496u);
  // Below 1.3: penalty 25 x (1.3 - s); below 1: the only inside size is 1.
  EXPECT_NEAR(label_candidates(label("R1", 1, {0, 0, 40, 40}, 1.2))[0].cost, 2.5, 1e-12);
  const auto small = label_candidates(label("R1", 1, {0, 0, 40, 40}, 0.5));
  EXPECT_EQ(small.size(), 100 + 496u);
  EXPECT_DOUBLE_EQ(small[0].cost, 7.5);
  EXPECT_DOUBLE_EQ(small[100].size, 1.4);
  // A 45 degree label tries 90 second.
  DesignatorLabel slanted = big;
  slanted.angle = 45;
  EXPECT_EQ(label_candidates(slanted)[300].angle, 90);
  // A body exactly the inset label: every centre of that size and angle coincides.
  DesignatorLabel exact = label("R1", 1, {}, 1);
  const auto [w, h] = label_extent(exact, 1);
  exact.body = {0, 0, w + 0.24, h + 0.24};
  exact.anchor = {3, 3};
  const auto e = label_candidates(exact);
  ASSERT_GE(e.size(), 50u + 496u);
  for (int i = 1; i < 50; ++i) {
    EXPECT_NEAR(e[i].center.x, e[0].center.x, 1e-9);
    EXPECT_NEAR(e[i].center.y, e[0].center.y, 1e-9);
  }
}

TEST(PdfLabelPlacement, PlacesInsideBesideOrByTheFallback) {
  EXPECT_TRUE(place_designator_labels({}, {}, AREA).empty());
  // A big body: the label stays at its anchor in the first pass.
  std::vector<DesignatorLabel> labels = {label("U1", 1, {10, 10, 40, 30}, 2)};
  auto p = place_designator_labels(labels, {}, AREA);
  EXPECT_EQ(p[0], (LabelPlacement{LabelPlacement::Kind::Plain, {}, {}, {25, 20}, 2, 0}));
  // A preferred size below 1: the side above the body beats every inside place.
  labels = {label("R1", 1, {10, 10, 20, 20}, 0.5)};
  p = place_designator_labels(labels, {}, AREA);
  EXPECT_EQ(p[0].kind, LabelPlacement::Kind::Plain);
  EXPECT_DOUBLE_EQ(p[0].size, 1.4);
  EXPECT_DOUBLE_EQ(p[0].center.x, 15);
  EXPECT_LT(p[0].center.y, 10);
  // Nowhere to go: the fallback at the anchor, committed for later labels.
  labels = {label("R1", 1, {1, 1, 2, 2}, 0.8)};
  LabelIndex ix = LabelIndex::make({}, {0, 0, 3, 3});
  p = place_labels_in(ix, labels);
  EXPECT_EQ(p[0], (LabelPlacement{LabelPlacement::Kind::Plain, {}, {}, {1.5, 1.5}, 0.8, 0}));
  EXPECT_EQ(ix.placed.size(), 1u);
}

TEST(PdfLabelPlacement, CrowdedPartsNeverOverlap) {
  // A row of small parts with pads filling their bodies, packed closely.
  std::vector<DesignatorLabel> labels;
  std::vector<LabelObstacle> obstacles;
  for (int i = 0; i < 12; ++i) {
    const double x = 20 + i * 2.0;
    const PdfBox body{x, 40, x + 1.6, 41};
    labels.push_back(label("C" + std::to_string(i + 1), i, body, 1.5));
    obstacles.push_back(ring_box(i, {x, 40, x + 0.6, 41}));
    obstacles.push_back(ring_box(i, {x + 1.0, 40, x + 1.6, 41}));
    obstacles.push_back({std::uint64_t(i), {Body{body}}});
  }
  const auto p = place_designator_labels(labels, obstacles, AREA);
  ASSERT_EQ(p.size(), labels.size());
  EXPECT_EQ(place_designator_labels(labels, obstacles, AREA), p);  // runs are identical
  for (std::size_t i = 0; i < p.size(); ++i) {
    const PdfBox b = label_box(labels[i], p[i].center, p[i].size, p[i].angle);
    EXPECT_TRUE(b.min_x >= 0 && b.min_y >= 0 && b.max_x <= 100 && b.max_y <= 100);
    for (std::size_t j = 0; j < i; ++j) {
      const PdfBox o = label_box(labels[j], p[j].center, p[j].size, p[j].angle);
      EXPECT_FALSE(b.min_x < o.max_x && o.min_x < b.max_x && b.min_y < o.max_y && o.min_y < b.max_y)
          << i << " overlaps " << j;
    }
  }
}

TEST(PdfLabelPlacement, LeaderEndsOnTheBodyOrAtTheAnchor) {
  // Outside candidates only (a body too small), anchor inside the body: the
  // leader stops where the line first reaches the body.
  LabelIndex ix = LabelIndex::make({}, AREA);
  DesignatorLabel l = label("R1", 1, {50, 50, 50.4, 50.4}, 2);
  std::vector<LabelCandidate> leaders;
  for (const auto& c : label_candidates(l))
    if (c.leader) leaders.push_back(c);
  auto placed = pick_candidate(ix, l, leaders, 0);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->kind, LabelPlacement::Kind::Leader);
  const PdfPoint to = placed->leader_to;
  EXPECT_TRUE(std::fabs(to.x - 50.4) < 1e-9 || std::fabs(to.x - 50) < 1e-9 ||
              std::fabs(to.y - 50) < 1e-9 || std::fabs(to.y - 50.4) < 1e-9);
  // An anchor beyond the label, the line toward it missing the body: ends at the anchor.
  l.anchor = {80, 50.2};
  const LabelCandidate right{11, {60, 50.2}, 2, 0, true};
  placed = pick_candidate(ix, l, std::span(&right, 1), 0);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->leader_to, (PdfPoint{80, 50.2}));
  EXPECT_EQ(placed->leader_from, (PdfPoint{label_box(l, {60, 50.2}, 2, 0).max_x, 50.2}));
}

}  // namespace
}  // namespace kv_pdf
