// Global placement: the quadratic solve against a dense Gaussian elimination of the same
// springs, spreading (a regular grid without obstacles, samples round an obstacle,
// cuts), the corner cycle, edge ranking, choice improvement, the helpers, and identical
// rows on a rerun and on 16 threads at once.
#include "kv-place/global.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "kv-circuit/circuit.hpp"
#include "kv-place/tests/place_fixture.hpp"
#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::chip;
using testing::TinyModel;
using testing::with_orientations;

AssemblyMember global_lone(std::size_t part) {
  AssemblyMember m;
  m.part = part;
  return m;
}

// Gaussian elimination with partial pivoting.
std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= a[i][k] * x[k];
    x[i] = s / a[i][i];
  }
  return x;
}

TEST(SolvePlacement, MatchesADenseSolveOfTheSameSprings) {
  TinyModel t(60, 40);
  std::vector<std::size_t> parts;
  for (int i = 0; i < 7; ++i) {
    PlacePart p = chip(2 + 0.5 * i, 1 + 0.25 * i, 3);
    if (i == 2) p.base.extra_boxes = {{0, -1, 5, 1.5}};  // its box centre lies off its origin
    with_orientations(p, {{0, 0}});
    parts.push_back(t.part(std::move(p)));
  }
  // Part 6 stays where it is (a fixed part); unit 5 is held on x.
  t.model.parts[6].to_place = false;
  t.net({{0, 0}, {1, 0}}, 1.0);
  t.net({{1, 1}, {2, 0}, {3, 0}, {2, 2}}, 0.5);  // unit 2 twice: one terminal
  t.net({{3, 1}, {6, 0}}, 2.0);                  // to the fixed part
  t.net({{4, 0}, {5, 0}, {0, 1}}, 1.5);
  t.net({{4, 1}, {5, 1}}, 0, NetKind::Ground);   // weight 0: no springs
  t.net({{0, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 1}}, 0.8);  // five terminals, one fixed
  t.model.constraints.push_back({NearRule{{0, 1}, {4}, 3}, {ConstraintSource::Kind::Design, 0, {}}});
  t.model.constraints.push_back({NearPinRule{2, 3, {0}, 2}, {ConstraintSource::Kind::Circuit, 0, {}}});
  std::vector<PlaceUnit> units;
  for (std::size_t p = 0; p < 6; ++p) units.push_back(make_placement_unit(t.model, {global_lone(p)}));
  State s(t.model, units);
  s.place(6, {50, 30, 0});
  std::vector<UnitAnchors> anchors(6);
  anchors[5].x = 12;
  const std::vector<std::size_t> choices(6, 0);
  const std::vector<Pt> got = solve_placement(s, choices, anchors, false);

  const auto centre_of = [&](std::size_t u, int ax) {
    const Box& b = s.units[u].choices[0].box;
    return ax == 0 ? (b.x0 + b.x1) / 2 : (b.y0 + b.y1) / 2;
  };
  for (int ax = 0; ax < 2; ++ax) {
    std::vector<std::size_t> vars;
    for (std::size_t u = 0; u < 6; ++u)
      if (!(ax == 0 && anchors[u].x)) vars.push_back(u);
    const std::size_t n = vars.size();
    const auto index = [&](std::size_t u) { return std::ranges::find(vars, u) - vars.begin(); };
    std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
    std::vector<double> b(n, 0.0);
    // A terminal: (unit or none, offset or fixed coordinate).
    using Term = std::pair<std::optional<std::size_t>, double>;
    const auto spring = [&](const Term& p, const Term& q, double w) {
      const auto pos = [&](const Term& x) -> std::pair<std::optional<std::size_t>, double> {
        if (!x.first) return {std::nullopt, x.second};
        if (ax == 0 && anchors[*x.first].x) return {std::nullopt, *anchors[*x.first].x + x.second};
        return {static_cast<std::size_t>(index(*x.first)), x.second};
      };
      const auto [i, oi] = pos(p);
      const auto [j, oj] = pos(q);
      if (i && j) {
        a[*i][*i] += w, a[*j][*j] += w, a[*i][*j] -= w, a[*j][*i] -= w;
        b[*i] += w * (oj - oi), b[*j] += w * (oi - oj);
      } else if (i) {
        a[*i][*i] += w, b[*i] += w * (oj - oi);
      } else if (j) {
        a[*j][*j] += w, b[*j] += w * (oi - oj);
      }
    };
    const Pt fixed_pin = t.model.parts[6].variants[0].pin_points[0];
    const double fixed_at = ax == 0 ? 50 + fixed_pin.x : 30 + fixed_pin.y;
    const auto u = [&](std::size_t k) { return Term{k, centre_of(k, ax)}; };
    spring(u(0), u(1), 1.0);
    spring(u(1), u(2), 0.25), spring(u(1), u(3), 0.25), spring(u(2), u(3), 0.25);
    spring(Term{std::nullopt, fixed_at}, u(3), 2.0);
    spring(u(4), u(5), 0.75), spring(u(4), u(0), 0.75), spring(u(5), u(0), 0.75);
    const Pt second_pin = t.model.parts[6].variants[0].pin_points[1];
    const Term fixed2{std::nullopt, ax == 0 ? 50 + second_pin.x : 30 + second_pin.y};
    const std::vector<Term> five = {fixed2, u(0), u(3), u(4), u(5)};
    for (std::size_t i = 0; i < five.size(); ++i)
      for (std::size_t j = i + 1; j < five.size(); ++j) spring(five[i], five[j], 0.2);
    spring(u(0), u(4), 3.0), spring(u(1), u(4), 3.0);  // the design's near rule, 6 over 2
    spring(u(2), u(3), 1.0);                           // the near-pin rule
    double trace = 0;
    for (std::size_t i = 0; i < n; ++i) trace += a[i][i];
    const double pull = 0.01 * trace / static_cast<double>(n) + 0.001;
    const double mid = ax == 0 ? 30 : 20;
    for (std::size_t i = 0; i < n; ++i) a[i][i] += pull, b[i] += pull * (mid - centre_of(vars[i], ax));
    const std::vector<double> x = dense_solve(a, b);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_NEAR(ax == 0 ? got[vars[i]].x : got[vars[i]].y, x[i], 1e-6) << "axis " << ax << " unit " << vars[i];
  }
  EXPECT_EQ(got[5].x, 12);
}

TEST(SolvePlacement, AnUnreachedUnitLandsCentredOnTheBoard) {
  TinyModel t(60, 40);
  PlacePart p = chip(2, 1);
  p.base.extra_boxes = {{0, -1, 5, 1.5}};
  with_orientations(p, {{0, 0}});
  t.part(std::move(p));
  State s(t.model, t.lone_units());
  const std::vector<UnitAnchors> anchors(1);
  const Pt at = solve_placement(s, std::vector<std::size_t>{0}, anchors, false)[0];
  const Box& b = s.units[0].choices[0].box;
  EXPECT_NEAR(at.x + b.centre().x, 30, 1e-9);
  EXPECT_NEAR(at.y + b.centre().y, 20, 1e-9);
}

TEST(SpreadUnits, EqualUnitsWithoutObstaclesLandOnARegularGrid) {
  TinyModel t(100, 100, 0);
  for (int i = 0; i < 16; ++i) {
    PlacePart p = chip(2, 2);
    with_orientations(p, {{0, 0}});
    t.part(std::move(p));
  }
  State s(t.model, t.lone_units());
  std::vector<Pt> origins(16, Pt{50, 50});
  const std::vector<std::size_t> choices(16, 0);
  spread_units(s, origins, choices, std::vector<UnitAnchors>(16));
  const auto distinct = [](std::vector<double> v) {
    std::ranges::sort(v);
    std::vector<double> out;
    for (double d : v)
      if (out.empty() || d - out.back() > 1e-9) out.push_back(d);
    return out;
  };
  std::vector<double> all_x, all_y;
  for (const Pt& o : origins) all_x.push_back(o.x), all_y.push_back(o.y);
  const std::vector<double> x = distinct(all_x);
  const std::vector<double> y = distinct(all_y);
  ASSERT_EQ(x.size(), 4u);
  ASSERT_EQ(y.size(), 4u);
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_NEAR(x[i] - x[i - 1], x[1] - x[0], 1e-9);
    EXPECT_NEAR(y[i] - y[i - 1], y[1] - y[0], 1e-9);
  }
  // The region holds the padded area at density 0.6, centred where the units were.
  const double side = std::sqrt(16 * 2.8 * 2.8 / 0.6);
  EXPECT_NEAR(x[1] - x[0], side / 4, 1e-9);
  EXPECT_NEAR((x[0] + x[3]) / 2, 50, 1e-9);
  // Anchored units never move.
  std::vector<UnitAnchors> held(16);
  held[3].y = 50;
  std::vector<Pt> again(16, Pt{50, 50});
  spread_units(s, again, choices, held);
  EXPECT_EQ(again[3], (Pt{50, 50}));
}

TEST(SpreadUnits, CutsAndSamplesRoundObstacles) {
  const Box region{0, 0, 10, 10};
  // No obstacles: the area-proportional cut; all obstacle: the same.
  EXPECT_DOUBLE_EQ(find_cut({}, region, false, 0.25), 2.5);
  const std::vector<Box> all = {{-1, -1, 11, 11}};
  EXPECT_DOUBLE_EQ(find_cut(all, region, false, 0.25), 2.5);
  // The left half blocked: a quarter of the free area lies at 5 + 1.25.
  const std::vector<Box> left = {{-1, -1, 5, 11}};
  EXPECT_NEAR(find_cut(left, region, false, 0.25), 6.25, 1e-6);
  // One unit in a region half covered: the mean of the free samples.
  std::vector<BisectionItem> one = {{5, 5, 0, 1}};
  std::vector<std::pair<std::size_t, Pt>> out;
  bisect_units(one, region, left, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0].second.x, 7.5, 1e-9);
  EXPECT_NEAR(out[0].second.y, 5, 1e-9);
  // Two units at one coordinate: the lower id goes to the low half.
  std::vector<BisectionItem> two = {{5, 5, 7, 1}, {5, 5, 3, 1}};
  out.clear();
  bisect_units(two, region, {}, out);
  EXPECT_EQ(out[0], (std::pair<std::size_t, Pt>{3, {2.5, 5}}));
  EXPECT_EQ(out[1], (std::pair<std::size_t, Pt>{7, {7.5, 5}}));
}

TEST(NearestEdge, RanksSidesAndBreaksTiesInSideOrder) {
  const auto on_diagonal = nearest_edge({0, 0, 10, 10}, {8, 8});
  EXPECT_EQ(on_diagonal[0].first, SIDE_RIGHT);
  EXPECT_EQ(on_diagonal[1].first, SIDE_TOP);
  EXPECT_NEAR(on_diagonal[0].second, 0.4, 1e-12);
  const auto flat = nearest_edge({0, 5, 10, 5}, {2, 5});
  for (const auto& [side, d] : flat) EXPECT_TRUE(std::isfinite(d)) << int(side);
  EXPECT_EQ(flat[0].first, SIDE_LEFT);
  EXPECT_EQ(flat[1].first, SIDE_TOP);  // dy = 0 on a zero height: top and bottom tie at 1
  EXPECT_EQ(flat[2].first, SIDE_BOTTOM);
  EXPECT_EQ(nearest_edge({0, 0, 10, 10}, {1, 5})[0].first, SIDE_LEFT);
}

PlacePart hole(const char* name) {
  PlacePart p = chip(3, 3, 1);
  p.name = name;
  p.part_class = PartClass::MountingHole;
  with_orientations(p, {{0, 0}});
  return p;
}

TEST(GlobalPlace, CornerUnitsTakeTheCornersInNameOrderAndCycle) {
  for (const auto& [w, h] : {std::pair{80.0, 60.0}, std::pair{60.0, 60.0}}) {
    TinyModel t(w, h, 1.0);
    for (const char* n : {"MH2", "MH10", "MH3", "MH4", "MH5", "MH6", "MH7"}) t.part(hole(n));
    State s(t.model, t.lone_units());
    const auto rows = global_place(s);
    // Byte order: MH10, MH2, MH3, ..., MH7; the seventh starts the cycle again.
    const std::vector<std::size_t> order = {1, 0, 2, 3, 4, 5, 6};
    const Pt expect[7] = {{2.5, h - 2.5}, {w - 2.5, 2.5}, {w - 2.5, h - 2.5}, {2.5, 2.5},
                          {w / 2, h - 2.5}, {w / 2, 2.5}, {2.5, h - 2.5}};
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_NEAR(rows[order[i]].x, expect[i].x, 1e-9) << w << " " << i;
      EXPECT_NEAR(rows[order[i]].y, expect[i].y, 1e-9) << w << " " << i;
    }
  }
  // Rounded to 0.1 mm even when that leaves it a little nearer the edge.
  TinyModel t(80.03, 60, 1.0);
  t.part(hole("MH1"));
  State s(t.model, t.lone_units());
  EXPECT_DOUBLE_EQ(global_place(s)[0].x, 2.5);
}

TEST(GlobalPlace, FlexibleEdgeUnitsTakeTheirNearestSideEvenOverBudget) {
  TinyModel t(20, 12, 0.5);
  std::vector<std::size_t> edge_parts;
  for (int i = 0; i < 3; ++i) {
    PlacePart p = chip(9, 2);
    EdgeRule rule;
    rule.any = true;
    p.edge_rule = rule;
    with_orientations(p, {{0, 0}, {90, 0}});
    edge_parts.push_back(t.part(std::move(p)));
  }
  // A free part pulls them toward the right edge.
  PlacePart anchor = chip(1, 1, 3);
  with_orientations(anchor, {{0, 0}});
  const std::size_t a = t.part(std::move(anchor));
  t.model.parts[a].to_place = false;
  t.model.parts[a].existing = {19, 6};
  t.model.parts[a].existing_side = 0;
  for (std::size_t p : edge_parts) t.net({{p, 1}, {a, p}}, 1.0);
  State s(t.model, t.lone_units());
  const auto rows = global_place(s);
  // The right side holds 0.85 x 12 = 10.2 mm, minus the fixed part near it (2 mm):
  // one 9 mm unit (10 with its margin) would not fit at all; each still goes to a side,
  // and each stands along it.
  for (std::size_t u = 0; u < 3; ++u) {
    ASSERT_NE(s.unit_edges[u], SIDE_NONE);
    const Box b = s.units[u].choices[rows[u].choice].box;
    if (s.unit_edges[u] == SIDE_RIGHT || s.unit_edges[u] == SIDE_LEFT)
      EXPECT_GE(b.height(), b.width());
    else
      EXPECT_GE(b.width(), b.height());
  }
}

TEST(GlobalPlace, AnEdgeUnitStaysFlushInTheChoiceItEndsWith) {
  TinyModel t(50, 40, 0.5);
  // Lopsided across its left edge, its pads toward that side at 0 degrees: turned half
  // round they face the board, and its origin moves off the edge by 2 mm.
  PlacePart e = chip(4, 6, 2);
  e.base.courtyard = {-1, -3, 3, 3};
  e.base.outline = {-0.9, -2.9, 2.9, 2.9};
  e.base.pin_points = {{-0.5, 2}, {-0.5, -2}};
  e.base.net_points = e.base.pin_points;
  e.base.pad_boxes = {{-0.7, 1.8, -0.3, 2.2}, {-0.7, -2.2, -0.3, -1.8}};
  e.base.pad_box = {-0.7, -2.2, -0.3, 2.2};
  EdgeRule rule;
  rule.edge = SIDE_LEFT;
  e.edge_rule = rule;
  with_orientations(e, {{0, 0}, {180, 0}});
  const std::size_t u = t.part(std::move(e));
  PlacePart f = chip(2, 2, 2);
  f.to_place = false;
  f.existing = {45, 20};
  f.existing_side = 0;
  const std::size_t fixed = t.part(std::move(f));
  t.net({{u, 0}, {fixed, 0}});
  t.net({{u, 1}, {fixed, 1}});
  std::vector<PlaceUnit> units = {make_placement_unit(t.model, {global_lone(u)})};
  State s(t.model, units);
  ASSERT_EQ(s.unit_edges[0], SIDE_LEFT);
  const auto rows = global_place(s);
  EXPECT_EQ(rows[0].choice, 1u);
  EXPECT_DOUBLE_EQ(rows[0].x, *s.edge_gap(0, 1, SIDE_LEFT));
  EXPECT_NE(*s.edge_gap(0, 0, SIDE_LEFT), *s.edge_gap(0, 1, SIDE_LEFT));
}

TEST(ImproveChoices, TakesOnlyClearGainsAndKeepsTheBoxCentre) {
  TinyModel t(60, 40);
  PlacePart p = chip(4, 1, 2);
  with_orientations(p, {{0, 0}, {90, 0}});
  const std::size_t a = t.part(std::move(p));
  PlacePart q = chip(1, 1, 2);
  with_orientations(q, {{0, 0}});
  const std::size_t b = t.part(std::move(q));
  t.net({{a, 0}, {b, 0}});
  t.net({{a, 1}, {b, 1}});
  State s(t.model, t.lone_units());
  // b straight above a: a standing upright shortens both nets.
  std::vector<UnitPose> rows = {{30, 20, 0}, {30, 30, 0}};
  improve_choices(s, rows);
  EXPECT_EQ(rows[0].choice, 1u);
  EXPECT_DOUBLE_EQ(rows[0].x, 30);
  EXPECT_DOUBLE_EQ(rows[0].y, 20);
  EXPECT_LT(unit_wirelength(s, rows, 0, rows[0]), unit_wirelength(s, rows, 0, {30, 20, 0}));
  // Beside it, lying flat is as good as it gets: nothing changes.
  std::vector<UnitPose> beside = {{30, 20, 0}, {40, 20, 0}};
  improve_choices(s, beside);
  EXPECT_EQ(beside[0].choice, 0u);
}

// The plain reading of the choice improvement, through `unit_wirelength` itself.
void improve_plainly(const State& s, std::vector<UnitPose>& rows) {
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t u = 0; u < s.units.size(); ++u) {
      if (s.units[u].corner) continue;
      const Side side = s.unit_edges[u];
      std::vector<std::size_t> candidates;
      if (side == SIDE_NONE)
        for (std::size_t c = 0; c < s.units[u].choices.size(); ++c) candidates.push_back(c);
      else
        candidates = s.allowed_choices(u, side);
      const UnitPose now = rows[u];
      double threshold = unit_wirelength(s, rows, u, now) - 1e-9;
      UnitPose best = now;
      for (std::size_t c : candidates) {
        if (c == now.choice) continue;
        const Pt a = s.units[u].choices[now.choice].box.centre();
        const Pt b = s.units[u].choices[c].box.centre();
        UnitPose trial{now.x + a.x - b.x, now.y + a.y - b.y, c};
        if (side != SIDE_NONE)
          if (const auto v = s.edge_gap(u, c, side)) (side == SIDE_RIGHT || side == SIDE_LEFT ? trial.x : trial.y) = *v;
        const double cost = unit_wirelength(s, rows, u, trial);
        if (cost < threshold) best = trial, threshold = cost - 1e-9;
      }
      rows[u] = best;
    }
}

TEST(GlobalHelpers, AreasPairsAndFirstChoices) {
  TinyModel t(60, 40);
  PlacePart p = chip(4, 2);
  with_orientations(p, {{0, 0}});
  for (int i = 0; i < 3; ++i) t.part(p);
  t.model.part_gap = 0.2;
  std::vector<PlaceUnit> units = {make_placement_unit(t.model, {global_lone(0), AssemblyMember{1, {10, 0}, 0, false}})};
  State s(t.model, units);
  const auto rec = unit_area_records(s, std::vector<std::size_t>{0}, std::vector<std::size_t>{0},
                                     std::vector<Pt>{{1, 2}});
  EXPECT_NEAR(rec[0].weight, (14 + 1.0) * (2 + 1.0), 1e-9);
  EXPECT_EQ(first_choices(s, 0, 1), std::vector<std::size_t>{0});
  // A = [0, 2], B = [1]: 0 and 1 share a unit; 2 is in none.
  const std::vector<std::size_t> a = {0, 2};
  const std::vector<std::size_t> b = {1};
  CrossUnitCursor cursor;
  EXPECT_EQ(next_cross_unit_pair(s, a, b, cursor), (std::pair<std::size_t, std::size_t>{2, 1}));
  EXPECT_EQ(next_cross_unit_pair(s, a, b, cursor), std::nullopt);
  CrossUnitCursor empty;
  EXPECT_EQ(next_cross_unit_pair(s, a, {}, empty), std::nullopt);
  EXPECT_TRUE(in_unit_list(std::vector<std::size_t>{4, 2}, 2));
}

// The rp2040 board through formation and cluster placement into one state.
struct Seeded {
  PlaceModel model;
  std::vector<PlaceUnit> units;
};

const Seeded& rp2040() {
  static const Seeded seeded = [] {
    const auto& f = testing::place_fixture("samples", "rp2040-dev-board");
    Seeded out;
    out.model = *build_place_model(*f.bundle.board, *f.bundle.circuit, {}, {}, {}, std::nullopt, PlaceMode::Fresh);
    const Attachments att = block_attachments(out.model, *f.bundle.circuit);
    const auto links = form_clusters(out.model, *f.bundle.board, *f.bundle.circuit, att);
    register_clusters(out.model, links, att);
    out.units = place_part_clusters(out.model, links, att);
    return out;
  }();
  return seeded;
}

TEST(GlobalPlace, IdenticalOnARerunAndOnSixteenThreads) {
  const Seeded& seeded = rp2040();
  State first(seeded.model, seeded.units);
  const std::vector<UnitPose> rows = global_place(first);
  ASSERT_EQ(rows.size(), seeded.units.size());
  for (const UnitPose& r : rows) {
    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y));
    EXPECT_LT(r.choice, seeded.units[&r - rows.data()].choices.size());
  }
  State again(seeded.model, seeded.units);
  EXPECT_EQ(global_place(again), rows);
  EXPECT_EQ(again.unit_edges, first.unit_edges);
  std::vector<std::vector<UnitPose>> results(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      State s(seeded.model, seeded.units);
      results[i] = global_place(s);
    });
  for (std::thread& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, rows);
  // The choice improvement gives what its plain reading gives, from scattered rows.
  std::vector<UnitPose> scattered = rows;
  for (std::size_t u = 0; u < scattered.size(); ++u) {
    scattered[u].x += static_cast<double>(u % 7) - 3;
    scattered[u].y -= static_cast<double>(u % 5) - 2;
    scattered[u].choice = 0;
  }
  std::vector<UnitPose> plain = scattered;
  improve_plainly(first, plain);
  improve_choices(first, scattered);
  EXPECT_EQ(scattered, plain);
  // Units with a side sit flush with it in the choice they end with; the rest lie on
  // the board.
  std::size_t flush = 0;
  for (std::size_t u = 0; u < rows.size(); ++u) {
    const Side side = first.unit_edges[u];
    if (side == SIDE_NONE) continue;
    const auto gap = first.edge_gap(u, rows[u].choice, side);
    ASSERT_TRUE(gap);
    EXPECT_DOUBLE_EQ(side == SIDE_RIGHT || side == SIDE_LEFT ? rows[u].x : rows[u].y, *gap) << u;
    ++flush;
  }
  EXPECT_GT(flush, 0u);
  const Box& board = seeded.model.board_box;
  for (std::size_t u = 0; u < rows.size(); ++u) {
    const Box b = seeded.units[u].choices[rows[u].choice].box.moved({rows[u].x, rows[u].y});
    EXPECT_GT(b.x1, board.x0);
    EXPECT_LT(b.x0, board.x1);
  }
}

}  // namespace
}  // namespace kv_place
