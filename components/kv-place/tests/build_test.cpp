// The model build on hand-made boards: scope and modes, nets, the design's constraints
// with every problem sentence, keep-outs on both sides, a region, a barrier, cut-outs.
#include <gtest/gtest.h>

#include <algorithm>

#include "kv-model/design.hpp"
#include "kv-model/shapes.hpp"
#include "kv-place/model.hpp"
#include "kv-place/tests/hand_place.hpp"

namespace kv_place {
namespace {

using kv_library::Category;
using testing::HandPlace;

kv_model::PartPath build_path(std::string_view text) {
  return *kv_model::parse_part_path(text);
}
std::vector<kv_model::PartPath> paths(std::initializer_list<std::string_view> list) {
  std::vector<kv_model::PartPath> out;
  for (auto t : list) out.push_back(build_path(t));
  return out;
}
kv_model::Expr num(double v) {
  return kv_model::Expr{v};
}
kv_model::PlacementConstraint constraint(kv_model::ConstraintKind kind) {
  return {"c", std::move(kind)};
}

std::expected<PlaceModel, std::string> build(
    const HandPlace& h, const std::vector<kv_model::PlacementConstraint>& cs = {},
    const PlaceOptions& options = {}, const std::optional<SeedLayout>& seed = std::nullopt,
    PlaceMode mode = PlaceMode::Fresh) {
  return build_place_model(h.board, h.circuit, cs, {}, options, seed, mode);
}

const PlacePart* named(const PlaceModel& m, std::string_view name) {
  for (const PlacePart& p : m.parts)
    if (p.name == name) return &p;
  return nullptr;
}

// A two-pad chip part in its own frame: pads at x = -0.8 and +0.8.
std::size_t chip(HandPlace& h, const std::string& id, const std::string& designator, Pt at,
                 std::optional<std::string> n1, std::optional<std::string> n2,
                 const std::string& footprint = "R_0603_1608Metric", bool placed = true) {
  const std::size_t p = h.part(id, designator, footprint, at, 0, false, placed);
  h.pad(p, "1", {-1.1, -0.4, -0.5, 0.4}, n1);
  h.pad(p, "2", {0.5, -0.4, 1.1, 0.4}, n2);
  return p;
}

TEST(Build, OnlyTwoErrors) {
  HandPlace none(10, 10);
  none.board.area = {};
  auto m = build(none);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "The board has no outline.");
  HandPlace flat(10, 10);
  flat.board.area.polygons[0].outer.points = {{0, 0}, {10'000'000, 0}, {20'000'000, 0}};
  m = build(flat);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "The board has no area to place parts on.");
  // A trial board replaces the outline, even a missing one.
  SeedLayout seed;
  seed.board = SeedBoard{10, 10, 0};
  m = build(none, {}, {}, seed);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->board_box, (Box{-5, -5, 5, 5}));
  EXPECT_EQ(m->board_area, 100);
  EXPECT_EQ(m->edge_inset, 0.05);
  seed.board = SeedBoard{0, 10, 0};
  m = build(none, {}, {}, seed);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "The board has no area to place parts on.");
  seed.board = SeedBoard{1000, 1000, 3};
  m = build(none, {}, {}, seed);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->edge_inset, 0.5);
  EXPECT_EQ(m->board_raster.nx, 2004u);
  // The rounded corner is off the board.
  EXPECT_TRUE(m->board_raster.blocked({-500, -500, -499, -499}));
  EXPECT_FALSE(m->board_raster.blocked({-497, -497, -496, -496}));
}

TEST(Build, ScopeAndModes) {
  HandPlace h(40, 30);
  chip(h, "power/r1", "R1", {5, 5}, "A", "B", "R_0603", false);
  chip(h, "powerline/r2", "R2", {5, 10}, "A", "B", "R_0603", false);
  chip(h, "power/r3", "R3", {10, 5}, "A", "B");
  chip(h, "locked", "R4", {15, 5}, "A", "B");
  h.board.parts[3].locked = true;
  chip(h, "seeded", "R5", {20, 5}, "A", "B", "R_0603", false);
  PlaceOptions options;
  options.parts = {"power", "seeded"};
  SeedLayout seed;
  seed.seeds = std::vector<SeedRecord>{{4, 7.5, 8.5, -90, 1}};
  for (PlaceMode mode : {PlaceMode::Fresh, PlaceMode::KeepPlaced, PlaceMode::Refine}) {
    auto m = build(h, {}, options, seed, mode);
    ASSERT_TRUE(m) << m.error();
    ASSERT_EQ(m->parts.size(), 4u);
    EXPECT_FALSE(named(*m, "powerline/r2"));
    const PlacePart& r1 = *named(*m, "power/r1");
    const PlacePart& r3 = *named(*m, "power/r3");
    const PlacePart& locked = *named(*m, "locked");
    const PlacePart& seeded = *named(*m, "seeded");
    EXPECT_TRUE(r1.to_place);
    EXPECT_FALSE(r1.keep);
    EXPECT_EQ(r1.existing_side, NO_SIDE);
    EXPECT_EQ(r3.to_place, mode != PlaceMode::KeepPlaced);
    EXPECT_EQ(r3.keep, mode == PlaceMode::Refine);
    EXPECT_FALSE(locked.to_place || locked.keep);
    EXPECT_FALSE(seeded.to_place || seeded.keep);
    EXPECT_EQ(seeded.existing, (Pt{7.5, 8.5}));
    EXPECT_EQ(seeded.existing_side, 1);
    // Fixed parts keep their one orientation; a free one gets the four quarter turns.
    EXPECT_EQ(seeded.orientations, (std::vector<Orientation>{{270, 1}}));
    EXPECT_EQ(locked.orientations, (std::vector<Orientation>{{0, 0}}));
    EXPECT_EQ(r1.orientations.size(), 4u);
    EXPECT_EQ(r1.variants.size(), 4u);
    const std::size_t stays = std::ranges::count_if(
        m->constraints, [](const Constraint& c) { return c.kind() == ConstraintKind::Stay; });
    EXPECT_EQ(stays, mode == PlaceMode::Refine ? 1u : 0u);
  }
}

TEST(Build, NetsKindsAndWeights) {
  HandPlace h(40, 30);
  chip(h, "r1", "R1", {5, 5}, "+3V3", "AGND");
  chip(h, "y1", "Y1", {10, 5}, "XIN", "sub/gnd");
  h.component("y1", "crystal-12m", Category::crystal);
  chip(h, "r2", "R2", {15, 5}, "XIN", "USB_DP");
  chip(h, "r3", "R3", {20, 5}, "USB_DP", "VBUS");
  chip(h, "r4", "R4", {25, 5}, "VBU", "+5");
  chip(h, "r5", "R5", {30, 5}, "CURRENT", "LOOP");
  h.circuit.nets.push_back({});
  h.circuit.nets.back().name = "CURRENT";
  h.circuit.nets.back().kind = kv_circuit::NetKind::power;
  h.board.classes.push_back({});
  h.board.classes[1].name = "LOOP";
  h.board.classes[1].pair = kv_board::PairRules{100'000, 100'000};
  h.board.nets[*h.board.net_index("USB_DP")].net_class = 1;
  h.board.classes[0].clearance = 150'000;
  h.board.classes[0].width = 250'000;
  auto m = build(h);
  ASSERT_TRUE(m) << m.error();
  std::map<std::string, std::pair<NetKind, double>> got;
  for (const PlaceNet& n : m->nets) got[n.name] = {n.kind, n.weight};
  using K = NetKind;
  const std::map<std::string, std::pair<NetKind, double>> want = {
      {"+3V3", {K::Power, 0.35}},  {"AGND", {K::Ground, 0}},     {"XIN", {K::Signal, 3.0}},
      {"sub/gnd", {K::Ground, 0}}, {"USB_DP", {K::Signal, 1.5}}, {"VBUS", {K::Power, 0.35}},
      {"VBU", {K::Signal, 1.0}},   {"+5", {K::Power, 0.35}},     {"CURRENT", {K::Power, 0.35}},
      {"LOOP", {K::Signal, 1.5}},
  };
  EXPECT_EQ(got, want);
  // Nets in ascending board order, pads pointing back at them.
  for (std::size_t n = 0; n < m->nets.size(); ++n)
    for (auto [part, pad] : m->nets[n].pins) EXPECT_EQ(m->parts[part].pad_nets[pad], n);
  EXPECT_EQ(m->part_nets[1].size(), 2u);
  EXPECT_EQ(m->spacing, (std::vector<std::vector<double>>{{0, 0}, {0, 0}}));
  EXPECT_DOUBLE_EQ(m->routing_pitch, 0.4);
  EXPECT_TRUE(named(*m, "y1")->crystal_or_sensor);
}

TEST(Build, DesignConstraintsAndTheirSentences) {
  HandPlace h(60, 40);
  chip(h, "usb/r1", "R1", {5, 5}, "A", "B", "R_0603", false);
  const std::size_t j = h.part("usb/j1", "J1", "USB_C", {10, 5}, 0, false, false);
  h.pad(j, "1", {-1, -0.3, -0.5, 0.3}, "A");
  h.pad(j, "2", {0.5, -0.3, 1, 0.3}, "B");
  h.courtyard(j, {-4, -3, 4, 3});
  h.family(j, kv_library::BodyFamily::usb_c);
  h.component("usb/j1", "usb-c-receptacle", Category::connector);
  chip(h, "ldo/u1", "U1", {20, 5}, "A", "C", "SOT-23", false);
  chip(h, "ldo/c1", "C1", {25, 5}, "C", "B", "C_0402", false);
  h.circuit.blocks.push_back({});
  h.circuit.blocks.back().path = "ldo";
  h.circuit.blocks.back().layout.anchor = "ldo/u1";
  const std::size_t t = h.part("tht", "J2", "PinHeader_1x02", {30, 5}, 0, false, false);
  h.pad(t, "1", {-0.8, -0.8, 0.8, 0.8}, "A", true);
  h.pad(t, "2", {1.74, -0.8, 3.34, 0.8}, "B", true);
  const std::size_t r9 = chip(h, "r9", "R9", {40, 5}, "A", "B");
  h.board.parts[r9].locked = true;
  using namespace kv_model;
  const std::vector<PlacementConstraint> cs = {
      constraint(EdgeConstraint{BoardEdge::right, paths({"usb", "ldo"}), num(2)}),
      constraint(EdgeConstraint{BoardEdge::any, paths({"usb/j1", "nope"}), std::nullopt}),
      constraint(NearConstraint{build_path("usb/r1"), build_path("gone"), num(3)}),
      constraint(AwayConstraint{build_path("usb/r1"), build_path("ldo"), num(4)}),
      constraint(SideConstraint{kv_model::Side::bottom, paths({"tht", "usb/r1"})}),
      constraint(GroupConstraint{paths({"usb/r1"})}),
      constraint(GroupConstraint{paths({"usb", "missing", "also/missing"})}),
      constraint(OrientConstraint{{num(90), num(450), num(-270)}, paths({"ldo/c1"})}),
      constraint(OrientConstraint{{num(45), num(0)}, paths({"usb/r1"})}),
      constraint(SideConstraint{kv_model::Side::top, paths({"ldo/c1"})}),
      constraint(RegionConstraint{
          RectArea{{num(10), num(10)}, {num(8), num(6)}, std::nullopt, num(0)}, paths({"ldo"})}),
      constraint(EdgeConstraint{BoardEdge::left, paths({"r9"}), std::nullopt}),
  };
  PlaceOptions options;
  options.model_rules = false;
  auto m = build(h, cs, options);
  ASSERT_TRUE(m) << m.error();
  const auto& d = m->design_constraints;
  ASSERT_EQ(d.size(), cs.size());
  using Problems = std::vector<std::optional<std::string>>;
  Problems problems;
  for (const auto& r : d) problems.push_back(r.problem);
  EXPECT_EQ(problems, (Problems{
                          std::nullopt,
                          "`usb/j1` is already held to an edge by another constraint",
                          "it names `gone`, which isn't on the board",
                          std::nullopt,
                          "`tht` is a through-hole part; it stays on the top",
                          std::nullopt,
                          "it names `missing`, `also/missing`, which isn't on the board",
                          std::nullopt,
                          std::nullopt,
                          std::nullopt,
                          std::nullopt,
                          std::nullopt,
                      }));
  // The second edge constraint names the connector that the first already holds; the
  // not-on-the-board sentence came first and the later problem wins.
  EXPECT_EQ(d[1].parts, (std::vector<std::size_t>{1}));
  std::vector<std::string> kinds;
  for (const auto& r : d) kinds.push_back(r.kind);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"edge", "edge", "near", "away", "side", "group", "group",
                                      "orient", "orient", "side", "region", "edge"}));
  EXPECT_EQ(d[0].edge, SIDE_RIGHT);
  EXPECT_EQ(d[1].edge, SIDE_NONE);
  EXPECT_EQ(d[0].names, (std::vector<std::string>{"usb", "ldo"}));
  const PlacePart& j1 = *named(*m, "usb/j1");
  const PlacePart& u1 = *named(*m, "ldo/u1");
  const PlacePart& c1 = *named(*m, "ldo/c1");
  const PlacePart& r1 = *named(*m, "usb/r1");
  ASSERT_TRUE(j1.edge_rule);
  EXPECT_EQ(*j1.edge_rule, (EdgeRule{2.0, 0, false, SIDE_RIGHT}));
  ASSERT_TRUE(u1.edge_rule);  // the block's anchor, not its other part
  EXPECT_FALSE(c1.edge_rule);
  EXPECT_FALSE(r1.edge_rule);
  EXPECT_FALSE(named(*m, "r9")->edge_rule);  // locked: not to-place, no edge rule
  // The scored constraints: away only (the near names a missing part, the groups fall
  // short), all from the design with their positions.
  ASSERT_EQ(m->constraints.size(), 2u);
  EXPECT_EQ(m->constraints[0].rule, (ConstraintRule{AwayRule{{0}, {2, 3}, 4}}));
  EXPECT_EQ(m->constraints[0].source, (ConstraintSource{ConstraintSource::Kind::Design, 3, {}}));
  EXPECT_EQ(m->constraints[1].rule, (ConstraintRule{GroupRule{{0, 1}, std::nullopt}}));
  // Orientations: the through-hole part keeps the top; ldo/c1's orient was replaced by the
  // later side; usb/r1 took the bottom, then its orient kept that side.
  const PlacePart& tht = *named(*m, "tht");
  EXPECT_EQ(tht.orientations.size(), 4u);
  EXPECT_TRUE(std::ranges::all_of(tht.orientations, [](auto o) { return o.side == 0; }));
  EXPECT_EQ(c1.orientations, (std::vector<Orientation>{{0, 0}, {90, 0}, {180, 0}, {270, 0}}));
  EXPECT_EQ(r1.orientations, (std::vector<Orientation>{{45, 1}, {0, 1}}));
  EXPECT_EQ(r1.variants.size(), 2u);
  EXPECT_EQ(r1.variants[0].side, 1);
  // The region holds the block's parts inside its rectangle.
  ASSERT_EQ(m->region_rasters.size(), 1u);
  EXPECT_EQ(u1.region, 0u);
  EXPECT_EQ(c1.region, 0u);
  EXPECT_FALSE(m->region_rasters[0].blocked({7, 8, 13, 12}));
  EXPECT_TRUE(m->region_rasters[0].blocked({5, 8, 13, 12}));
}

TEST(Build, OrientDropsRepeatsAndEdgeConnectorsFollowTheSwitch) {
  HandPlace h(60, 40);
  chip(h, "c1", "C1", {5, 5}, "A", "B", "C_0402", false);
  const std::size_t j = h.part("j1", "J1", "USB_C", {10, 5}, 0, false, false);
  h.pad(j, "1", {-1, -0.3, -0.5, 0.3}, "A");
  h.pad(j, "2", {0.5, -0.3, 1, 0.3}, "B");
  h.courtyard(j, {-4, -3, 4, 3});
  h.family(j, kv_library::BodyFamily::usb_c);
  h.component("j1", "usb-c-receptacle", Category::connector);
  using namespace kv_model;
  const std::vector<PlacementConstraint> cs = {
      constraint(OrientConstraint{{num(90), num(450), num(-270)}, paths({"c1"})})};
  auto m = build(h, cs);
  ASSERT_TRUE(m);
  EXPECT_EQ(named(*m, "c1")->orientations, (std::vector<Orientation>{{90, 0}}));
  const PlacePart& j1 = *named(*m, "j1");
  EXPECT_EQ(j1.facing, SIDE_BOTTOM);
  EXPECT_TRUE(j1.edge_mounted);
  EXPECT_EQ(j1.base.edge_reach, -3);  // the courtyard's bottom edge, less nothing to spare
  ASSERT_TRUE(j1.edge_rule);
  EXPECT_EQ(*j1.edge_rule, (EdgeRule{std::nullopt, std::nullopt, true, SIDE_LEFT}));
  PlaceOptions off;
  off.model_rules = false;
  m = build(h, cs, off);
  EXPECT_FALSE(named(*m, "j1")->edge_rule);
  // Bottom-side turns for small two-pad parts only when the bottom is allowed.
  PlaceOptions bottom;
  bottom.allow_bottom = true;
  m = build(h, {}, bottom);
  EXPECT_EQ(named(*m, "c1")->orientations.size(), 8u);
  EXPECT_EQ(named(*m, "j1")->orientations.size(), 4u);
}

TEST(Build, KeepoutsOnBothSidesAndOwnKeepouts) {
  HandPlace h(40, 30);
  // A module whose own keep-out (antenna) lies to its right.
  const std::size_t u = h.part("u1", "U1", "ESP32-WROOM", {10, 10}, 90);
  for (int i = 0; i < 4; ++i)
    h.pad(u, std::to_string(i + 1), {-5, -3.0 + 2 * i, -4, -2.5 + 2 * i}, "N" + std::to_string(i));
  h.courtyard(u, {-6, -4, 9, 4});
  h.keepout({4, -4, 9, 4}, {kv_board::F_CU, kv_board::B_CU}, u);
  h.component("u1", "esp32-wroom-32", Category::module);
  h.keepout({30, 0, 40, 5}, {kv_board::F_CU});
  h.keepout({0, 20, 5, 30}, {kv_board::B_CU});
  h.keepout({0, 0, 1, 1}, {kv_board::F_CU});
  h.board.keepouts.back().no_parts = false;  // tracks only: not a footprint keep-out
  auto m = build(h);
  ASSERT_TRUE(m) << m.error();
  const PlacePart& p = m->parts[0];
  ASSERT_EQ(p.base.extra_boxes.size(), 1u);
  const Box& k = p.base.extra_boxes[0];
  EXPECT_NEAR(k.x0, 4, 1e-6);
  EXPECT_NEAR(k.y1, 4, 1e-6);
  EXPECT_EQ(p.facing, SIDE_RIGHT);
  EXPECT_FALSE(p.edge_mounted);
  // The courtyard gives the part box, so there is no spare room to come in by.
  EXPECT_NEAR(p.base.edge_reach, 9, 1e-6);
  ASSERT_TRUE(m->side_rasters[0] && m->side_rasters[1]);
  EXPECT_TRUE(m->side_rasters[0]->blocked({31, 1, 32, 2}));
  EXPECT_FALSE(m->side_rasters[0]->blocked({1, 21, 2, 22}));
  EXPECT_TRUE(m->side_rasters[1]->blocked({1, 21, 2, 22}));
  EXPECT_FALSE(m->side_rasters[1]->blocked({31, 1, 32, 2}));
  EXPECT_FALSE(m->side_rasters[0]->blocked({-100, -100, -90, -90}));  // outside is free
  EXPECT_FALSE(m->side_rasters[0]->blocked({0.2, 0.2, 0.8, 0.8}));
}

TEST(Build, CutoutsAndEdgeClearance) {
  HandPlace h(40, 30);
  h.cutout({10, 10, 20, 20});
  h.board.recommended.edge_clearance = 500'000;
  h.board.minimum.edge_clearance = 300'000;
  auto m = build(h);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->edge_clearance, 0.5);
  EXPECT_DOUBLE_EQ(m->board_area, 40 * 30 - 100);
  EXPECT_FALSE(m->board_raster.blocked({5, 5, 9.9, 9.9}));
  EXPECT_TRUE(m->board_raster.blocked({12, 12, 13, 13}));
  EXPECT_FALSE(m->inner_raster.blocked({0.6, 0.6, 9.4, 9.4}));
  EXPECT_TRUE(m->inner_raster.blocked({0.4, 0.6, 9.4, 9.4}));
  EXPECT_TRUE(m->inner_raster.blocked({0.6, 5, 9.6, 12}));  // the cut-out's band
  EXPECT_FALSE(m->inner_raster.blocked({0.6, 5, 9.4, 12}));
  EXPECT_FALSE(m->board_raster.blocked({0.4, 0.6, 9.6, 9.4}));
}

TEST(Build, IsolationBarrier) {
  HandPlace h(60, 40);
  // An isolator: pins 1-2 on the field side, 3-4 on the logic side; a field part, a
  // logic part, and one more part on a field net that the group takes in.
  const std::size_t iso = h.part("iso", "U1", "SOIC-8", {30, 20}, 0, false, false);
  h.pad(iso, "1", {-3, 1, -2, 1.5}, "FA");
  h.pad(iso, "2", {-3, -1.5, -2, -1}, std::nullopt);
  h.pad(iso, "3", {2, 1, 3, 1.5}, "LA");
  h.pad(iso, "4", {2, -1.5, 3, -1}, "LB");
  chip(h, "field", "R1", {10, 20}, "FA", "FB", "R_0603", false);
  chip(h, "logic", "R2", {50, 20}, "LA", "LB", "R_0603", false);
  chip(h, "extra", "R3", {10, 30}, "FB", "FC", "R_0603", false);
  chip(h, "both", "R4", {30, 35}, "FC", "LB", "R_0603", false);
  kv_circuit::Isolation g;
  g.barrier = {"iso"};
  g.field = {"field"};
  g.logic = {"logic"};
  g.field_nets = {"FA", "FB", "FC"};
  g.gap = 4;
  h.circuit.isolation = {g};
  kv_circuit::Isolation off = g;
  off.gap = 0;  // ignored
  h.circuit.isolation.push_back(off);
  auto m = build(h);
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->isolation_groups.size(), 1u);
  const IsolationGroup& grp = m->isolation_groups[0];
  const auto idx = [&](std::string_view n) {
    return static_cast<std::size_t>(named(*m, n) - m->parts.data());
  };
  EXPECT_EQ(grp.barrier_parts, (std::vector<BarrierPart>{{{0, 1}, idx("iso"), {2, 3}}}));
  EXPECT_EQ(grp.side_a, (std::vector<std::size_t>{idx("field"), idx("extra")}));
  EXPECT_EQ(grp.side_b, (std::vector<std::size_t>{idx("logic")}));
  EXPECT_EQ(grp.gap, 4);
  // Guarded: field nets not on the logic side that join two parts (FA, FB, FC).
  EXPECT_EQ(grp.guarded_nets.size(), 3u);
  for (std::size_t n : grp.guarded_nets) EXPECT_EQ(m->nets[n].weight, 3.0);
  EXPECT_EQ(m->barriers.size(), isolation_pairs(grp).size());
  const std::size_t isolation = std::ranges::count_if(
      m->constraints, [](const Constraint& c) { return c.kind() == ConstraintKind::Isolation; });
  EXPECT_EQ(isolation, m->barriers.size());
  for (const Barrier& b : m->barriers) {
    EXPECT_NE(b.part_a, b.part_b);
    EXPECT_TRUE(
        std::ranges::find(m->part_barriers[b.part_a],
                          std::pair{b.part_b, static_cast<std::size_t>(&b - m->barriers.data())}) !=
        m->part_barriers[b.part_a].end());
  }
  const std::size_t fields = std::ranges::count_if(m->constraints, [](const Constraint& c) {
    return c.kind() == ConstraintKind::FieldNet && c.source.kind == ConstraintSource::Kind::Barrier;
  });
  EXPECT_GT(fields, 0u);
}

TEST(Build, PinHeaderFacesAwayFromItsLegend) {
  HandPlace h(60, 40);
  const std::size_t j = h.part("j1", "J1", "PinHeader_1x04", {20, 20}, 0, false, false);
  for (int i = 0; i < 4; ++i)
    h.pad(j, std::to_string(i + 1), {-0.85, -3.81 + 2.54 * i - 0.85, 0.85, -3.81 + 2.54 * i + 0.85},
          "P" + std::to_string(i), true);
  h.courtyard(j, {-1.5, -5.5, 1.5, 5.5});
  h.family(j, kv_library::BodyFamily::pin_header);
  h.component("j1", "header-1x4", Category::connector);
  auto m = build(h);
  ASSERT_TRUE(m);
  const PlacePart& p = m->parts[0];
  // Courtyard and pads share a centre: no side from the header rule, no keep-out.
  EXPECT_EQ(p.facing, SIDE_NONE);
  EXPECT_TRUE(p.pin_header);
  EXPECT_EQ(p.spacing_class, 1u);  // plated holes: "none"
  ASSERT_TRUE(p.edge_rule);        // pin headers go to an edge too
  // With legends beside its pins the header faces away from them.
  h.board.recommended.silk_text_height = 800'000;
  h.board.recommended.silk_width = 120'000;
  h.board.recommended.silk_clearance = 150'000;
  h.board.minimum = h.board.recommended;
  h.circuit.legends = {
      {"j1", {{"1", "SDA", false}, {"2", "SCL", false}, {"3", "VCC", false}, {"4", "GND", false}}}};
  m = build(h);
  ASSERT_TRUE(m);
  const PlacePart& q = m->parts[0];
  ASSERT_FALSE(q.base.legend_boxes.empty());
  Box legend = Box::empty();
  for (const Box& b : q.base.legend_boxes) legend.include(b);
  const Side away = legend.centre().x > 0 ? SIDE_LEFT : SIDE_RIGHT;
  EXPECT_EQ(q.facing, away);
  EXPECT_EQ(q.base.edge_reach, away == SIDE_LEFT ? q.base.pad_box.x0 : q.base.pad_box.x1);
  EXPECT_EQ(q.variants[0].legend_boxes, q.base.legend_boxes);
  PlacePart cleared = q;
  cleared.clear_legend_room();
  for (const PartVariant& v : cleared.variants) EXPECT_TRUE(v.legend_boxes.empty());
}

}  // namespace
}  // namespace kv_place

namespace kv_place {
namespace {

std::size_t three_pin(HandPlace& h, const std::string& id, Pt at, std::string a, std::string b,
                      std::string c, Category category) {
  const std::size_t p = h.part(id, "U", "SOT-223", at, 0, false, false);
  h.pad(p, "1", {-3, -1, -2, 0}, a);
  h.pad(p, "2", {-0.5, -1, 0.5, 0}, b);
  h.pad(p, "3", {2, -1, 3, 0}, c);
  h.component(id, "regulator", category);
  return p;
}

kv_circuit::Regulator regulator(std::string part, std::string in, std::string out, bool linear,
                                std::optional<double> watts) {
  kv_circuit::Regulator r;
  r.part = std::move(part);
  r.input = std::move(in);
  r.output = std::move(out);
  r.linear = linear;
  r.dissipation = watts;
  return r;
}

TEST(CircuitRules, RegulatorsHotPartsAndLoops) {
  HandPlace h(80, 60);
  chip(h, "j1", "J1", {5, 5}, "VIN_RAW", "GND", "CONN_2", false);
  h.component("j1", "screw-terminal", Category::connector);
  chip(h, "d1", "D1", {10, 5}, "VIN_RAW", "VIN", "D_SMA", false);
  h.component("d1", "schottky", Category::discrete);
  three_pin(h, "u1", {20, 5}, "VIN", "GND", "V33", Category::power);
  three_pin(h, "u2", {30, 5}, "V33", "GND", "V18", Category::power);
  chip(h, "y1", "Y1", {40, 5}, "XI", "XO", "XTAL", false);
  h.component("y1", "crystal-8m", Category::crystal);
  three_pin(h, "u3", {20, 20}, "VIN2", "GND", "SW", Category::power);
  chip(h, "l1", "L1", {30, 20}, "SW", "V5", "L_0805", false);
  chip(h, "c1", "C1", {35, 20}, "V5", "GND", "C_0805", false);
  three_pin(h, "u4", {20, 40}, "LONELY", "GND", "V12", Category::power);
  chip(h, "r1", "R1", {30, 40}, "LONELY", "X", "R_0603", false);
  h.circuit.regulators = {
      regulator("u1", "VIN", "V33", true, 0.25),     regulator("u2", "V33", "V18", true, 0.3),
      regulator("u3", "VIN2", "V5", false, 1.0),     regulator("u4", "LONELY", "V12", true, 0.2),
      regulator("missing", "VIN", "V33", true, 2.0),
  };
  auto m = build(h);
  ASSERT_TRUE(m) << m.error();
  const auto idx = [&](std::string_view n) {
    return static_cast<std::size_t>(named(*m, n) - m->parts.data());
  };
  std::map<std::string, double> weight;
  for (const PlaceNet& n : m->nets) weight[n.name] = n.weight;
  EXPECT_EQ(weight["VIN"], 2.0);      // the input net
  EXPECT_EQ(weight["VIN_RAW"], 2.0);  // reached through the diode, holds the connector
  EXPECT_EQ(weight["LONELY"], 2.0);   // reaches no connector, still the input
  EXPECT_EQ(weight["X"], 1.0);
  EXPECT_EQ(weight["V33"], 1.0);  // an output: no walk from u2's input
  EXPECT_EQ(weight["SW"], 3.0);   // the switching loop
  EXPECT_EQ(weight["GND"], 0.0);
  EXPECT_EQ(named(*m, "l1")->companion, idx("u3"));
  EXPECT_EQ(named(*m, "c1")->companion, std::nullopt);
  EXPECT_EQ(named(*m, "u3")->companion, std::nullopt);
  // Two hot regulators and one crystal: three aways from the circuit.
  std::vector<ConstraintRule> aways;
  for (const Constraint& c : m->constraints) {
    EXPECT_EQ(c.source.kind, ConstraintSource::Kind::Circuit);
    aways.push_back(c.rule);
  }
  EXPECT_EQ(aways, (std::vector<ConstraintRule>{AwayRule{{idx("u1")}, {idx("u2")}, 8.0},
                                                AwayRule{{idx("u1")}, {idx("y1")}, 5.0},
                                                AwayRule{{idx("u2")}, {idx("y1")}, 5.0}}));
}

TEST(CircuitRules, DifferentialPairsOnlyWhenAsked) {
  HandPlace h(80, 60);
  const std::size_t j = h.part("j1", "J1", "USB_MICRO", {5, 5}, 0, false, false);
  h.pad(j, "1", {-1, -0.3, -0.6, 0.3}, "USB_DP");
  h.pad(j, "2", {-0.2, -0.3, 0.2, 0.3}, "USB_DN");
  h.pad(j, "3", {0.6, -0.3, 1, 0.3}, "GND");
  h.component("j1", "usb-micro", Category::connector);
  chip(h, "esd", "D1", {10, 5}, "USB_DP", "USB_DN", "SOT-23", false);
  h.component("esd", "usb-esd", Category::protection);
  chip(h, "r_p", "R1", {20, 5}, "USB_DP", "DP_MCU", "R_0402", false);
  chip(h, "r_n", "R2", {20, 10}, "USB_DN", "DN_MCU", "R_0402", false);
  chip(h, "u1", "U1", {30, 5}, "DP_MCU", "DN_MCU", "QFN", false);
  h.board.classes.push_back({});
  h.board.classes[1].name = "usb";
  h.board.classes[1].pair = kv_board::PairRules{200'000, 150'000};
  h.board.nets[*h.board.net_index("USB_DP")].net_class = 1;
  h.board.nets[*h.board.net_index("USB_DN")].net_class = 1;
  ASSERT_EQ(h.board.diff_pairs().size(), 1u);
  auto plain = build(h);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->constraints.empty());
  PlaceOptions options;
  options.pairs = true;
  auto m = build(h, {}, options);
  ASSERT_TRUE(m);
  const auto idx = [&](std::string_view n) {
    return static_cast<std::size_t>(named(*m, n) - m->parts.data());
  };
  // The board lists the pair by ascending net index: USB_DN before USB_DP.
  ASSERT_EQ(m->constraints.size(), 3u);
  EXPECT_EQ(m->constraints[0].rule,
            (ConstraintRule{FacingRule{idx("r_n"), 0, {{idx("j1"), 1}, {idx("esd"), 1}}}}));
  EXPECT_EQ(m->constraints[1].rule,
            (ConstraintRule{FacingRule{idx("r_p"), 0, {{idx("j1"), 0}, {idx("esd"), 0}}}}));
  const auto* crossing = std::get_if<CrossingRule>(&m->constraints[2].rule);
  ASSERT_TRUE(crossing);
  EXPECT_EQ(crossing->part, idx("esd"));  // of j1 and esd, the one with fewer pads
  EXPECT_EQ(crossing->legs[0].part, idx("r_n"));
  EXPECT_EQ(crossing->legs[1].targets.size(), 2u);
  // The series parts keep 2 mm clear beyond their pair-side pads.
  const PlacePart& rp = m->parts[idx("r_p")];
  ASSERT_EQ(rp.base.extra_boxes.size(), 1u);
  EXPECT_EQ(rp.base.extra_boxes[0], (Box{-3.1, -0.4, -1.1, 0.4}));
  EXPECT_EQ(rp.variants[1].extra_boxes[0], rotate_offset(rp.base.extra_boxes[0], 90, false));
}

TEST(CircuitRules, KeptPartsStayAndLoseFarEdgeRules) {
  HandPlace h(40, 30);
  // The footprint box reaches 1.35 mm right of the part's origin.
  chip(h, "near", "R1", {40 - 1.35 - 0.5, 10}, "A", "B");
  chip(h, "far", "R2", {40 - 1.35 - 1.5, 20}, "A", "B");
  chip(h, "free", "R3", {10, 10}, "A", "B", "R_0603", false);
  using namespace kv_model;
  const std::vector<PlacementConstraint> cs = {
      constraint(EdgeConstraint{BoardEdge::right, paths({"near", "far", "free"}), std::nullopt})};
  auto m = build(h, cs, {}, std::nullopt, PlaceMode::Refine);
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE(named(*m, "near")->edge_rule);
  EXPECT_FALSE(named(*m, "far")->edge_rule);
  EXPECT_TRUE(named(*m, "free")->edge_rule);
  EXPECT_FALSE(named(*m, "free")->keep);
  std::vector<ConstraintRule> stays;
  for (const Constraint& c : m->constraints)
    if (c.kind() == ConstraintKind::Stay) {
      EXPECT_EQ(c.source.kind, ConstraintSource::Kind::Kept);
      stays.push_back(c.rule);
    }
  EXPECT_EQ(stays, (std::vector<ConstraintRule>{StayRule{0, 38.15, 10}, StayRule{1, 37.15, 20}}));
  // Kept parts keep their orientation; the free one turns.
  EXPECT_EQ(named(*m, "near")->orientations.size(), 1u);
  EXPECT_EQ(named(*m, "free")->orientations.size(), 4u);
}

}  // namespace
}  // namespace kv_place

namespace kv_place {
namespace {

TEST(Facing, ConnectorFamiliesAndOffsets) {
  using F = kv_library::BodyFamily;
  struct Case {
    F family;
    Box courtyard;
    Side facing;
    double reach;
    bool edge_mounted;
    bool pin_header;
  };
  // Pads span (-1, -0.5)-(1, 0.5); the courtyard varies. A courtyard is the part's outline
  // polygon, so it is the part box itself and leaves no room to come in by.
  const Case cases[] = {
      {F::barrel_jack, {-3, -2, 3, 2}, SIDE_LEFT, -3, false, false},
      {F::coaxial, {-3, -2, 3, 2.5}, SIDE_TOP, 2.5, true, false},  // the courtyard edge
      {F::d_sub, {-3, -2.5, 3, 2}, SIDE_BOTTOM, -2.5, true, false},
      {F::usb_c, {-3, -2, 3, 2}, SIDE_BOTTOM, -2, true, false},
      {F::screw_terminal, {-3, -2, 3, 2}, SIDE_BOTTOM, -2, false, false},
      {F::pin_header, {-1.5, -0.9, 1.7, 0.9}, SIDE_NONE, 0, false, true},  // 0.1 off centre
      {F::pin_header, {-1.5, -0.9, 3.5, 0.9}, SIDE_RIGHT, 3.5, false, false},
      {F::rotary_encoder, {-3, -2, 3, 2}, SIDE_NONE, 0, false, false},
  };
  for (const Case& c : cases) {
    HandPlace h(60, 40);
    const std::size_t j = h.part("j1", "J1", "CONN", {20, 20}, 0, false, false);
    h.pad(j, "1", {-1, -0.5, -0.6, 0.5}, "A");
    h.pad(j, "2", {0.6, -0.5, 1, 0.5}, "B");
    h.courtyard(j, c.courtyard);
    h.family(j, c.family);
    h.component("j1", "connector", Category::connector);
    auto m = build(h);
    ASSERT_TRUE(m);
    const PlacePart& p = m->parts[0];
    EXPECT_EQ(p.facing, c.facing) << int(c.family);
    EXPECT_NEAR(p.base.edge_reach, c.reach, 1e-9) << int(c.family);
    EXPECT_EQ(p.edge_mounted, c.edge_mounted) << int(c.family);
    EXPECT_EQ(p.pin_header, c.pin_header) << int(c.family);
  }
}

TEST(Facing, KeepoutRuleTakesTheLargestLaterOnTies) {
  HandPlace h(60, 40);
  const std::size_t u = h.part("u1", "U1", "MODULE", {20, 20}, 0, false, false);
  h.pad(u, "1", {-2, -2, -1.5, -1.5}, "A");
  h.pad(u, "2", {1.5, 1.5, 2, 2}, "B");
  h.keepout({2, -2, 5, 2}, {kv_board::F_CU}, u);    // right: 3 x 4
  h.keepout({-2, 2, 1, 6}, {kv_board::F_CU}, u);    // top: 3 x 4, later and as large
  h.keepout({-4, -2, -2, 0}, {kv_board::F_CU}, u);  // left: 2 x 2, smaller
  auto m = build(h);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->parts[0].facing, SIDE_TOP);
  EXPECT_EQ(m->parts[0].base.extra_boxes.size(), 3u);
  // No courtyard: the part box is the pads grown by 0.25, and the edge comes back in by
  // the 0.25 it has to spare on the other sides.
  EXPECT_DOUBLE_EQ(m->parts[0].base.courtyard.y1, 2.25);
  EXPECT_DOUBLE_EQ(m->parts[0].base.edge_reach, 2.0);
}

}  // namespace
}  // namespace kv_place
