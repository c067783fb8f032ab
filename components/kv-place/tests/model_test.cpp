#include "kv-place/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace kv_place {
namespace {

using kv_library::Category;

PartVariant sample_footprint() {
  PartVariant b;
  b.pin1 = Pt{-1.25, 0.5};
  b.pin_points = {{-1, 0.3}, {1, -0.3}, {0.2, 0.7}};
  b.pad_boxes = {{-1.2, 0.1, -0.8, 0.5}, {0.8, -0.5, 1.2, -0.1}, {0.1, 0.6, 0.3, 0.8}};
  b.extra_boxes = {{1.5, -1, 3.5, 1}};
  b.legend_boxes = {{-2.4, -0.3, -1.6, 0.3}};
  b.pad_sides = {SIDE_LEFT, SIDE_RIGHT, SIDE_NONE};
  b.net_points = {{-2.1, 0.3}, {2.1, -0.3}, {0.2, 0.7}};
  b.edge_code = SIDE_RIGHT;
  b.edge_reach = 1.45;
  b.courtyard = {-1.5, -1, 1.5, 1};
  b.outline = {-1.3, -0.9, 1.3, 0.9};
  b.pad_box = {-1.2, -0.5, 1.2, 0.8};
  b.reaches = {1, 2, 3, 4};
  return b;
}

TEST(Orient, PointsBoxesAndSides) {
  PartVariant base = sample_footprint();
  base.pin_points = {{1, 0}};
  const PartVariant top90 = orient_variant(base, SIDE_RIGHT, 90, false);
  EXPECT_EQ(top90.pin_points[0], (Pt{0, 1}));
  EXPECT_EQ(orient_variant(base, SIDE_RIGHT, 90, true).pin_points[0], (Pt{0, 1}));
  EXPECT_EQ(orient_variant(base, SIDE_RIGHT, 0, true).pin_points[0], (Pt{-1, 0}));
  base.courtyard = {0, 0, 2, 1};
  EXPECT_EQ(orient_variant(base, SIDE_RIGHT, 90, false).courtyard, (Box{-1, 0, 0, 2}));
  // Reaches follow their sides.
  EXPECT_EQ(top90.reaches, (std::array<double, 4>{4, 1, 2, 3}));
  EXPECT_EQ(orient_variant(base, SIDE_RIGHT, 0, true).reaches, (std::array<double, 4>{3, 2, 1, 4}));
  EXPECT_EQ(top90.pad_sides, (std::vector<Side>{SIDE_BOTTOM, SIDE_TOP, SIDE_NONE}));
  EXPECT_EQ(top90.rotation, 90);
  EXPECT_EQ(orient_variant(base, SIDE_RIGHT, 90, true).side, 1);
}

TEST(Orient, EdgeCodeAndReach) {
  const PartVariant base = sample_footprint();
  struct Case {
    Side facing;
    double degrees;
    bool bottom;
    Side code;
    double reach;
  };
  const Case cases[] = {
      {SIDE_RIGHT, 0, false, SIDE_RIGHT, 1.45},   {SIDE_RIGHT, 90, false, SIDE_TOP, 1.45},
      {SIDE_RIGHT, 180, false, SIDE_LEFT, -1.45}, {SIDE_RIGHT, 270, false, SIDE_BOTTOM, -1.45},
      {SIDE_RIGHT, 0, true, SIDE_LEFT, -1.45},    {SIDE_TOP, 90, false, SIDE_LEFT, -1.45},
      {SIDE_NONE, 90, false, SIDE_NONE, 0},
  };
  for (const Case& c : cases) {
    const PartVariant v = orient_variant(base, c.facing, c.degrees, c.bottom);
    EXPECT_EQ(v.edge_code, c.code) << int(c.facing) << " " << c.degrees << " " << c.bottom;
    EXPECT_DOUBLE_EQ(v.edge_reach, c.reach) << int(c.facing) << " " << c.degrees;
  }
  PartVariant none = base;
  none.edge_code = SIDE_NONE;
  const PartVariant v = orient_variant(none, SIDE_RIGHT, 90, false);
  EXPECT_EQ(v.edge_code, SIDE_NONE);
  EXPECT_EQ(v.edge_reach, 0);
}

TEST(Orient, FourQuarterTurnsGiveTheFootprintBack) {
  // The edge code and reach are worked out from the facing side each time, not turned
  // along; every geometry field must come back bit for bit.
  const auto geometry = [](PartVariant v) {
    v.edge_code = SIDE_NONE;
    v.edge_reach = 0;
    v.rotation = 0;
    v.side = 0;
    return v;
  };
  PartVariant base = sample_footprint();
  base.pin_points = {{-1.234567, 0.3333333}, {0.1, -0.7}, {5.5e-3, 1e-9}};
  for (double start : {0.0, 90.0, 180.0, 270.0}) {
    for (bool bottom : {false, true}) {
      const PartVariant first = orient_variant(base, SIDE_RIGHT, start, bottom);
      PartVariant v = first;
      for (int k = 0; k < 4; ++k) v = orient_variant(v, SIDE_RIGHT, 90, false);
      EXPECT_EQ(geometry(v), geometry(first)) << start << " " << bottom;
    }
  }
  // Mirrored twice is the footprint itself.
  PartVariant m = orient_variant(orient_variant(base, SIDE_RIGHT, 0, true), SIDE_RIGHT, 0, true);
  EXPECT_EQ(geometry(m), geometry(base));
}

TEST(Orient, VariantForNormalisesAndCaches) {
  PlacePart p;
  p.base = sample_footprint();
  p.facing = SIDE_RIGHT;
  const std::size_t a = p.variant_for(-90, false);
  EXPECT_EQ(p.variant_for(270, false), a);
  EXPECT_NE(p.variant_for(270, true), a);
  const std::size_t z = p.variant_for(0, false);
  EXPECT_EQ(p.variant_for(359.9996, false), z);
  EXPECT_EQ(p.variants[p.variant_for(45.0005, false)].rotation, 45);
  EXPECT_EQ(p.variants[p.variant_for(45.002, false)].rotation, 45.002);
  EXPECT_EQ(p.variants.size(), 5u);
  // A changed base rebuilds every variant where it stands.
  p.clear_legend_room();
  EXPECT_EQ(p.variants.size(), 5u);
  for (const PartVariant& v : p.variants) EXPECT_TRUE(v.legend_boxes.empty());
  EXPECT_EQ(p.variants[a].rotation, 270);
}

TEST(Classes, FirstRuleWins) {
  struct Case {
    const char* footprint;
    const char* part;
    const char* designator;
    std::optional<Category> category;
    std::size_t pads;
    PartClass want;
  };
  const Case cases[] = {
      {"R_0603_1608Metric", "resistor", "R1", Category::passive, 2, PartClass::Resistor},
      {"R_0603_1608Metric", "x", "R1", std::nullopt, 3, PartClass::MultiPin},
      {"SOT-23", "usb-tvs-array", "U3", Category::interface, 6, PartClass::Protection},
      {"X", "esd-diode", "D1", Category::discrete, 2, PartClass::Protection},
      {"QFN-16", "bme280", "U1", Category::sensor, 2, PartClass::Minor},
      {"QFN-16", "bme280", "U1", Category::sensor, 3, PartClass::MultiPin},
      {"MountingHole_3.2mm", "", "H1", std::nullopt, 0, PartClass::MountingHole},
      {"x", "mounting-hole-m3", "H1", Category::mechanical, 1, PartClass::MountingHole},
      {"Fiducial_1mm", "", "FID1", std::nullopt, 0, PartClass::Fiducial},
      {"x", "test-point", "TP1", std::nullopt, 1, PartClass::TestPoint},
      {"x", "test-points", "TP1", std::nullopt, 1, PartClass::Minor},
      {"SolderJumper_2", "", "JP1", std::nullopt, 2, PartClass::SolderJumper},
      {"SOD-123", "", "D1", Category::discrete, 2, PartClass::Diode},
      {"SOT-23", "", "Q1", Category::discrete, 3, PartClass::MultiPin},
      {"C_0402", "", "C1", std::nullopt, 2, PartClass::Capacitor},
      {"CP_Elec", "", "C1", Category::passive, 2, PartClass::Capacitor},
      {"x", "capacitor-x7r", "C1", Category::passive, 2, PartClass::Capacitor},
      {"0603", "", "FB3", Category::passive, 2, PartClass::Inductor},
      {"0603", "", "L", Category::passive, 2, PartClass::Inductor},
      {"0603", "ferrite", "X1", Category::passive, 2, PartClass::Inductor},
      {"LED_0603", "", "D2", Category::passive, 2, PartClass::Led},
      {"D_SMA", "", "D2", Category::passive, 2, PartClass::Diode},
      {"R", "", "R1", Category::passive, 2, PartClass::Minor},  // P shorter than "RES"
      {"USB_C", "usb-c", "J1", Category::connector, 12, PartClass::Connector},
      {"x", "", "Y1", Category::crystal, 2, PartClass::Crystal},
      {"x", "", "SW1", Category::switch_, 2, PartClass::Switch},
      {"x", "", "M1", Category::mechanical, 4, PartClass::Minor},
      {"x", "", "U1", Category::mcu, 2, PartClass::Minor},
  };
  for (const Case& c : cases)
    EXPECT_EQ(part_class({c.footprint, c.part, c.designator, c.category, c.pads}), c.want)
        << c.footprint << " / " << c.part;
}

TEST(Classes, SpacingFamilies) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"CAPC1005X55N", "chip-0402"},
      {"CAPC3216X160N", "chip-1206"},
      {"RESC1608X55N", "chip-0603"},
      {"resc0603x30n", "chip-0201"},
      {"LEDC2012X80N", "chip-0805"},
      {"CAPC100", "chip-1206"},
      {"CAPC10050", "chip-1206"},
      {"QFN-32", "qfn"},
      {"LQFP-48", "qfp"},
      {"TSSOP-20", "soic"},
      {"SOD-123", "sot"},
      {"SOIC-8", "soic"},
      {"R_0603_1608Metric", std::nullopt},
      {"RES", std::nullopt},
  };
  for (const auto& [fp, want] : cases) EXPECT_EQ(spacing_family(fp), want) << fp;
}

TEST(Queries, PadSides) {
  const Box pb{-2, -1, 2, 1};
  const Pt c{0, 0};
  struct Case {
    Box pad;
    Side want;
  };
  const Case cases[] = {
      {{1.2, 0, 2.0, 0.3}, SIDE_RIGHT},    // 0.8 x 0.3 at the right edge
      {{0.5, 0, 1.25, 0.25}, SIDE_RIGHT},  // outer end 0.75 inside: within its length
      {{0.25, 0, 1.0, 0.25}, SIDE_NONE},   // 1.0 inside
      {{-1, -1, 1, 1}, SIDE_NONE},         // a large exposed pad
      {{1.8, 0.8, 2.0, 1.0}, SIDE_RIGHT},  // square, equally near right and top
      {{-0.2, 0.8, 0.0, 1.0}, SIDE_TOP},
      {{-0.1, -1.0, 0.1, -0.4}, SIDE_BOTTOM},  // tall, below the centre
      {{-2.0, -0.1, -1.5, 0.1}, SIDE_LEFT},
      {{-0.2, -0.2, 0.2, 0.2}, SIDE_NONE},  // square, deep inside
  };
  for (const Case& k : cases) {
    const Box b[] = {k.pad};
    const Pt p[] = {k.pad.centre()};
    EXPECT_EQ(pad_sides(b, p, pb, c), std::vector<Side>{k.want}) << k.pad.x0 << "," << k.pad.y0;
  }
}

// A part with n pads on the right (each its own net), plus the nets' far ends.
struct RoomFixture {
  std::vector<PlacePart> parts;
  std::vector<PlaceNet> nets;
  explicit RoomFixture(std::size_t right_pins) {
    PlacePart p;
    PlacePart q;
    for (std::size_t i = 0; i < right_pins; ++i) {
      p.base.pin_points.push_back({1, static_cast<double>(i)});
      p.base.pad_sides.push_back(SIDE_RIGHT);
      p.pad_nets.push_back(nets.size());
      q.pad_nets.push_back(nets.size());
      nets.push_back({{{0, i}, {1, i}}, 1.0, NetKind::Signal, "N" + std::to_string(i)});
    }
    parts = {p, q};
  }
};

TEST(RoutingRoom, SideReaches) {
  const std::size_t none[] = {0};
  EXPECT_EQ(side_reaches(PlacePart{}, 0, {}, {}), (std::array<double, 4>{2, 2, 2, 2}));
  RoomFixture seven(7);
  EXPECT_DOUBLE_EQ(side_reaches(seven.parts[0], 0, seven.nets, {})[0], 2.1);
  RoomFixture fourteen(14);
  EXPECT_EQ(side_reaches(fourteen.parts[0], 0, fourteen.nets, {})[0], 4.0);
  // Excluded, inner-net and lone pins count nothing.
  RoomFixture f(8);
  const std::size_t excluded[] = {0};
  EXPECT_DOUBLE_EQ(side_reaches(f.parts[0], 0, f.nets, excluded)[0], 2.1);
  f.parts[0].base.pad_sides[7] = SIDE_NONE;  // pin 7 is inner: its net no longer counts
  f.parts[0].pad_nets[7] = 6;                // ...and it shares pin 6's net
  EXPECT_DOUBLE_EQ(side_reaches(f.parts[0], 0, f.nets, none)[0], 2.0);
  f.nets[1].pins = {{0, 1}};  // pin 1's net stays on the part
  f.parts[0].pad_nets[7] = 7;
  EXPECT_DOUBLE_EQ(side_reaches(f.parts[0], 0, f.nets, {})[0], 2.0);
}

TEST(RoutingRoom, RefreshLeavesPinsOutAndRebuildsVariants) {
  RoomFixture f(14);
  PlaceModel m;
  m.parts = f.parts;
  m.nets = f.nets;
  m.parts[0].base.courtyard = {-1, -1, 2, 14};
  m.parts[0].facing = SIDE_RIGHT;
  m.parts[0].variant_for(90, false);
  m.parts[0].variant_for(0, true);
  refresh_side_reach(m, 0, {});
  EXPECT_EQ(m.parts[0].base.reaches[0], 0);  // no room asked for: nothing done
  m.parts[0].clearance = 1.3;
  refresh_side_reach(m, 0, {});
  EXPECT_EQ(m.parts[0].base.reaches, (std::array<double, 4>{4, 2, 2, 2}));
  const std::size_t out[] = {0, 1, 2, 3, 4, 5, 6};
  refresh_side_reach(m, 0, out);
  EXPECT_DOUBLE_EQ(m.parts[0].base.reaches[0], 2.1);
  ASSERT_EQ(m.parts[0].variants.size(), 2u);
  EXPECT_DOUBLE_EQ(m.parts[0].variants[0].reaches[SIDE_TOP], 2.1);
  EXPECT_DOUBLE_EQ(m.parts[0].variants[1].reaches[SIDE_LEFT], 2.1);
}

TEST(RoutingRoom, PairRoomAndScaling) {
  PlaceModel m;
  m.parts.resize(2);
  m.partners.assign(2, std::nullopt);
  m.parts[0].clearance = 0.3;
  m.parts[1].base.reaches = {0, 2.4, 0, 0};
  EXPECT_DOUBLE_EQ(m.pair_room(0, 1), 2.4);
  m.partners[1] = 0;
  EXPECT_EQ(m.pair_room(0, 1), 0);
  m.partners[1] = std::nullopt;
  m.parts[0].clearance = 0;
  EXPECT_EQ(m.pair_room(0, 1), 0);
  m.parts[0].clearance = std::nan("");
  m.parts[1].clearance = 0.5;
  EXPECT_DOUBLE_EQ(m.pair_room(0, 1), 2.4);

  PlaceModel s;
  PlacePart p;
  p.clearance = 0.4;
  p.base = sample_footprint();
  p.facing = SIDE_RIGHT;
  p.variant_for(90, false);
  s.parts = {p, PlacePart{}};
  s.parts[1].base = sample_footprint();
  s.scale_room(0.5);
  EXPECT_DOUBLE_EQ(s.parts[0].clearance, 0.2);
  EXPECT_EQ(s.parts[0].base.reaches, (std::array<double, 4>{0.5, 1, 1.5, 2}));
  EXPECT_DOUBLE_EQ(s.parts[0].base.net_points[1].x, 1.5 + 0.7);   // right pad
  EXPECT_DOUBLE_EQ(s.parts[0].base.net_points[0].x, -1.5 - 0.7);  // left pad
  EXPECT_EQ(s.parts[0].base.net_points[2], (Pt{0.2, 0.7}));       // inner pad
  EXPECT_EQ(s.parts[0].variants[0], orient_variant(s.parts[0].base, SIDE_RIGHT, 90, false));
  EXPECT_EQ(s.parts[1].base, sample_footprint());  // no room: untouched
  s.scale_room(0);
  EXPECT_EQ(s.parts[0].clearance, 0);
  EXPECT_DOUBLE_EQ(s.parts[0].base.net_points[1].x, 2.0);
}

TEST(Queries, FinePitch) {
  PartVariant f;
  for (int i = 0; i < 7; ++i) {
    f.pin_points.push_back({i * 0.5, 0});
    f.pad_boxes.push_back({i * 0.5 - 0.1, -0.3, i * 0.5 + 0.1, 0.3});
  }
  EXPECT_TRUE(std::isinf(fine_pitch(f)));
  f.pin_points.push_back({3.5, 0});
  f.pad_boxes.push_back({3.4, -0.3, 3.6, 0.3});
  f.pin_points.push_back({3.5, 0});  // same point: ignored
  f.pad_boxes.push_back({3.4, -0.3, 3.6, 0.3});
  f.pin_points.push_back({9, 9});  // a big pad
  f.pad_boxes.push_back({8, 8, 10, 10});
  EXPECT_DOUBLE_EQ(fine_pitch(f), 0.5);
}

TEST(Queries, IsolationPairs) {
  IsolationGroup g;
  g.side_a = {0, 1};
  g.side_b = {2};
  g.barrier_parts = {{{0}, 3, {1}}, {{}, 4, {2, 3}}, {{5}, 2, {}}};
  using P = IsolationPair;
  const std::vector<P> want = {
      {{}, 0, 2, {}},   {{}, 1, 2, {}},      {{0}, 3, 2, {}},    {{0}, 3, 4, {2, 3}},
      {{1}, 3, 0, {}},  {{1}, 3, 1, {}},     {{2, 3}, 4, 0, {}}, {{2, 3}, 4, 1, {}},
      {{5}, 2, 3, {1}}, {{5}, 2, 4, {2, 3}},  // (x's A pads, x, b) with b = x itself is dropped
  };
  EXPECT_EQ(isolation_pairs(g), want);
  EXPECT_EQ(isolation_side(g, 1), IsolationSide::A);
  EXPECT_EQ(isolation_side(g, 2), IsolationSide::B);
  EXPECT_EQ(isolation_side(g, 3), IsolationSide::Neither);
}

TEST(Queries, SeriesPartOnNet) {
  // Nets: 0 P, 1 Q, 2 the net asked about, 3 and 4 elsewhere.
  std::vector<PlacePart> parts(5);
  parts[0].part_class = PartClass::Resistor;
  parts[0].pad_nets = {2, 3};
  parts[1].part_class = PartClass::MultiPin;
  parts[1].pad_nets = {2, 4, std::nullopt};
  parts[2].part_class = PartClass::Capacitor;
  parts[2].pad_nets = {2, 4};
  parts[3].part_class = PartClass::Inductor;
  parts[3].pad_nets = {0, 2};  // bridges to P: not in series
  parts[4].part_class = PartClass::Resistor;
  parts[4].pad_nets = {4, 2};
  std::vector<PlaceNet> nets(5);
  nets[2].pins = {{0, 0}, {1, 0}, {2, 0}, {3, 1}};
  auto found = series_part_on_net(parts, nets, 0, 1, 2);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (SeriesPart{0, 0, {{1, 0}, {2, 0}, {3, 1}}}));
  nets[2].pins.push_back({4, 1});  // two candidates
  EXPECT_FALSE(series_part_on_net(parts, nets, 0, 1, 2));
  nets[2].pins = {{0, 0}};  // the only entry is the candidate itself
  EXPECT_FALSE(series_part_on_net(parts, nets, 0, 1, 2));
}

TEST(Queries, PinsByDomain) {
  std::vector<PlacePart> parts(1);
  PlacePart& p = parts[0];
  p.pad_nets = {1, std::nullopt, 5, 3, std::nullopt, 9};
  p.base.pin_points = {{0, 0}, {0.4, 0}, {10, 0}, {3, 0}, {8, 0}, {6, 0}};
  const std::size_t a[] = {1, 3};
  const std::size_t b[] = {3, 5};
  // Pin 3's net is in both sets: in neither list. Pin 1 is nearest pin 0 (A), pin 4
  // nearest pin 2 (B); pin 5's net is in neither set and goes with pin 2 (4 away) rather
  // than pin 0 (6 away).
  const auto [in_a, in_b] = pins_by_domain(parts, 0, a, b);
  EXPECT_EQ(in_a, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(in_b, (std::vector<std::size_t>{2, 4, 5}));
  p.pad_nets = {std::nullopt, std::nullopt};
  const auto [ea, eb] = pins_by_domain(parts, 0, a, b);
  EXPECT_TRUE(ea.empty() && eb.empty());
}

TEST(Queries, ConstraintParts) {
  using V = std::vector<std::size_t>;
  const std::pair<ConstraintRule, V> cases[] = {
      {NearPinRule{3, 1, {0}, 2}, V{3, 1}},
      {NearRule{{2, 5}, {5}, 1}, V{2, 5, 5}},
      {AwayRule{{4}, {1, 0}, 1}, V{4, 1, 0}},
      {GroupRule{{7, 3}, std::nullopt}, V{7, 3}},
      {StayRule{6, 0, 0}, V{6}},
      {IsolationRule{{}, {}, 2, 9, 1}, V{2, 9}},
      {FieldNetRule{{1, 4}, {}, 0, 8, 1}, V{1, 4, 8}},
      {FacingRule{5, 0, {{2, 0}, {5, 1}, {2, 1}}}, V{2, 5}},
      {CrossingRule{{Leg{4, 0, {{2, 1}, {3, 0}}}, Leg{4, 0, {{2, 1}, {3, 0}}}}, std::nullopt},
       V{2, 3, 4}},
      {CrossingRule{{Leg{1, 0, {{2, 1}}}, Leg{0, 0, {{2, 0}}}}, 9}, V{0, 1, 2, 9}},
  };
  for (const auto& [rule, want] : cases) {
    const Constraint c{rule, {}};
    EXPECT_EQ(c.parts(), want) << int(c.kind());
  }
  EXPECT_EQ((Constraint{StayRule{}, {}}.kind()), ConstraintKind::Stay);
  EXPECT_EQ((Constraint{CrossingRule{}, {}}.kind()), ConstraintKind::Crossing);
}

TEST(Queries, NameMatches) {
  EXPECT_TRUE(name_matches("power/U1", "power"));
  EXPECT_FALSE(name_matches("powerline/U1", "power"));
  EXPECT_TRUE(name_matches("psu", "psu"));
  EXPECT_TRUE(name_matches("psu/", "psu"));
  EXPECT_FALSE(name_matches("psu2", "psu"));
  EXPECT_FALSE(name_matches("ps", "psu"));
}

}  // namespace
}  // namespace kv_place
