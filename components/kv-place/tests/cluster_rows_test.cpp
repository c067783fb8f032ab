// Link variants, the measures between satellites and their host, the side-row solver and
// the side-row layout, on hand-made hosts.
#include "kv-place/cluster_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kv-place/tests/tiny_model.hpp"

namespace kv_place {
namespace {

using testing::chip;
using testing::TinyModel;
using testing::with_orientations;

// A w x h host with n pads along its top edge (x from -(n-1)/2 to (n-1)/2 mm), each
// 0.3 x 0.6 mm, facing up.
PlacePart top_pad_host(double w, double h, std::size_t n, double clearance) {
  PlacePart p = chip(w, h, n);
  PartVariant& b = p.base;
  b.pad_box = Box::empty();
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) - static_cast<double>(n - 1) / 2;
    b.pin_points[i] = {x, h / 2 - 0.4};
    b.net_points[i] = b.pin_points[i];
    b.pad_boxes[i] = {x - 0.15, h / 2 - 0.7, x + 0.15, h / 2 - 0.1};
    b.pad_box.include(b.pad_boxes[i]);
    b.pad_sides[i] = SIDE_TOP;
  }
  p.clearance = clearance;
  p.part_class = PartClass::MultiPin;
  with_orientations(p, {{0, 0}});
  return p;
}

PlacePart small(PartClass role, std::vector<Orientation> options = {{0, 0}, {90, 0}, {180, 0}, {270, 0}}) {
  PlacePart p = chip(1.0, 0.5);
  p.part_class = role;
  with_orientations(p, std::move(options));
  return p;
}

AssemblyMember lone(std::size_t part) {
  AssemblyMember m;
  m.part = part;
  return m;
}

// A host with satellites on the given host pads, each linked at `max`.
struct Scene {
  TinyModel t{60, 40};
  std::size_t host = 0;
  std::vector<ClusterLink> links;
  HostArrangement ctx;

  Scene(double clearance, std::size_t pads = 8) { host = t.part(top_pad_host(10, 4, pads, clearance)); }

  std::size_t satellite(std::size_t pad, double max, PartClass role = PartClass::Resistor) {
    const std::size_t s = t.part(small(role));
    t.net({{host, pad}, {s, 0}});
    links.push_back({{pad}, {ConstraintSource::Kind::Circuit, 0, {}}, s, host, max});
    return s;
  }

  HostArrangement& build() {
    ctx = {};
    ctx.model = &t.model;
    ctx.links = links;
    ctx.host = host;
    ctx.free_sides = {0, 1, 2, 3};
    ctx.pin_sides = {SIDE_TOP};
    ctx.margin = t.model.parts[host].clearance > 0 ? 1.5 * t.model.routing_pitch : 0;
    for (std::size_t k = 0; k < links.size(); ++k) {
      ctx.kept.push_back({k, {{lone(links[k].part)}}});
      ctx.variants.push_back(satellite_variants(t.model, links[k], ctx.kept[k].alternatives, false));
    }
    return ctx;
  }
};

TEST(PlaceInOrder, MergesBlocksAtTheirWeightedMean) {
  const double inf = std::numeric_limits<double>::infinity();
  const RowTarget free0{0, 1, -inf, inf};
  const RowTarget free1{0.5, 1, -inf, inf};
  const double gap[] = {2.0};
  EXPECT_EQ(place_in_order(std::vector{free0, free1}, gap), (std::vector<double>{-0.75, 1.25}));
  // Contradicting bounds put the member at its lower bound.
  EXPECT_EQ(place_in_order(std::vector{RowTarget{2, 1, 3, 1}}, {}), std::vector<double>{3.0});
  // Already apart: untouched (to the hundredth).
  const double wide[] = {0.5};
  EXPECT_EQ(place_in_order(std::vector{free0, RowTarget{1.004, 1, -inf, inf}}, wide),
            (std::vector<double>{0, 1.0}));
  // A heavier member pulls the merged block toward its own target.
  EXPECT_EQ(place_in_order(std::vector{RowTarget{0, 3, -inf, inf}, free1}, gap),
            (std::vector<double>{-0.38, 1.62}));
}

TEST(SatelliteVariants, TurnsNetsAndReference) {
  TinyModel t(40, 30);
  PlacePart host = top_pad_host(6, 3, 4, 0);
  with_orientations(host, {{0, 1}});
  const std::size_t h = t.part(host);
  const std::size_t top_only = t.part(small(PartClass::Resistor, {{0, 0}}));
  const std::size_t half = t.part(small(PartClass::Resistor, {{0, 1}, {180, 1}}));
  const std::size_t gnd = t.net({{h, 0}, {half, 0}}, 0, NetKind::Ground);
  t.net({{h, 1}, {h, 2}, {half, 1}}, 0.5);
  const LinkSource src{ConstraintSource::Kind::Circuit, 0, {}};
  // A top-only satellite beside a bottom host: no variant.
  const ClusterLink a{{1}, src, top_only, h, 3};
  EXPECT_TRUE(satellite_variants(t.model, a, std::vector<Assembly>{{lone(top_only)}}, true).empty());
  // Two turns; the ground pin gives nothing, the other pin pulls toward all the host's
  // pins on its net at the net's weight.
  const ClusterLink b{{3}, src, half, h, 3};
  const auto vs = satellite_variants(t.model, b, std::vector<Assembly>{{lone(half)}}, true);
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_EQ(vs[1].rotation, 180);
  ASSERT_EQ(vs[0].connections.size(), 1u);
  EXPECT_EQ(vs[0].connections[0].weight, 0.5);
  EXPECT_EQ(vs[0].connections[0].targets.size(), 2u);
  EXPECT_EQ(vs[0].reference, vs[0].row_box.centre());  // no pull of weight 2
  // On one of the link's own nets the ground pin pulls at weight 2 toward the link's pins.
  const ClusterLink c{{0}, src, half, h, 3};
  const auto on_link = satellite_variants(t.model, c, std::vector<Assembly>{{lone(half)}}, true);
  ASSERT_EQ(on_link[0].connections.size(), 2u);
  EXPECT_EQ(on_link[0].connections[0].weight, 2);
  EXPECT_EQ(on_link[0].connections[0].targets, std::vector<Pt>{t.model.parts[h].base.pin_points[0]});
  EXPECT_EQ(on_link[0].reference, on_link[0].connections[0].pin);
  (void)gnd;
}

TEST(HostClearance, NeverPulledTowardTheHostAndRoundedUp) {
  TinyModel t(40, 30);
  const std::size_t h = t.part(top_pad_host(10, 4, 4, 1.3));
  const std::size_t s = t.part(small(PartClass::Resistor));
  const Assembly one{lone(s)};
  for (Side side = 0; side < 4; ++side) {
    const Pt far{side_sign(side) * (along_x(side) ? 0.0 : 20.0), side_sign(side) * (along_x(side) ? 20.0 : 0.0)};
    EXPECT_EQ(host_clearance(t.model, member_shapes(t.model, one, far, 0, false), h, side, true), 0) << int(side);
  }
  // At the origin: the courtyard half-heights (2 + 0.25) plus the clearance on top.
  const auto shapes = member_shapes(t.model, one, {0, 0}, 0, false);
  EXPECT_DOUBLE_EQ(host_clearance(t.model, shapes, h, SIDE_TOP, true), 3.55);
  EXPECT_DOUBLE_EQ(host_clearance(t.model, shapes, h, SIDE_BOTTOM, true), -3.55);
  EXPECT_DOUBLE_EQ(host_clearance(t.model, shapes, h, SIDE_TOP, false), 2.25);  // courtyards touch
  t.model.parts[h].clearance = 0.9800001;
  EXPECT_DOUBLE_EQ(host_clearance(t.model, shapes, h, SIDE_TOP, true), 3.24);
  t.model.parts[h].clearance = 0.9800000001;
  EXPECT_DOUBLE_EQ(host_clearance(t.model, shapes, h, SIDE_TOP, true), 3.23);
}

TEST(NearPinPenalty, CapacitorsPayFiveTimes) {
  for (const auto& [role, expect] : {std::pair{PartClass::Capacitor, 3.0}, std::pair{PartClass::Resistor, 0.6}}) {
    Scene s(0);
    s.satellite(0, 2.0, role);
    const HostArrangement& ctx = s.build();
    // Pad box gap to the host pad: 2.5 mm straight above it.
    const Box& hp = s.t.model.parts[s.host].base.pad_boxes[0];
    const Box& sp = ctx.variants[0][0].shapes[0].pad_boxes[0];
    const Pt at{hp.x0 - sp.x0, hp.y1 + 2.5 - sp.y0};
    EXPECT_NEAR(near_pin_penalty(ctx, 0, 0, at), expect, 1e-9);
  }
  // A link without host pins has nothing to measure.
  Scene s(0);
  s.satellite(0, 2.0);
  s.links[0].pins.clear();
  EXPECT_EQ(near_pin_penalty(s.build(), 0, 0, {30, 30}), 0);
}

TEST(ChannelAllowance, EscapingPinsBetweenNeighbours) {
  const std::vector<PinWindow> two = {{0.8, SIDE_TOP, 1.2}, {1.8, SIDE_TOP, 2.2}};
  const std::vector<PinWindow> three = {{0.8, SIDE_TOP, 1.2}, {1.3, SIDE_TOP, 1.7}, {1.8, SIDE_TOP, 2.2}};
  const Box a{-0.5, 0, 0.5, 1};
  const Box b{2.5, 0, 3.5, 1};
  EXPECT_DOUBLE_EQ(channel_allowance(0.75, 0.5, two, a, b, SIDE_TOP, true, true), 1.2);
  EXPECT_DOUBLE_EQ(channel_allowance(0.75, 0.5, three, a, b, SIDE_TOP, true, true), 1.5);
  EXPECT_DOUBLE_EQ(channel_allowance(0.75, 0.5, two, a, b, SIDE_TOP, false, true), 1.0);
  EXPECT_EQ(channel_allowance(0, 0.5, two, a, b, SIDE_TOP, true, true), 0);
  EXPECT_EQ(channel_allowance(0.75, 0.5, two, a, b, SIDE_RIGHT, true, true), 0);
  EXPECT_EQ(channel_allowance(0.75, 0.5, {}, a, b, SIDE_TOP, false, false), 0);
}

std::vector<SatelliteSlot> top_slots(const HostArrangement& ctx, std::initializer_list<double> along) {
  std::vector<SatelliteSlot> out;
  for (double x : along) {
    SatelliteSlot slot{0, {x, 0}, SIDE_TOP};
    slot.at = row_point(ctx, std::vector{slot}, 0, x);
    out.push_back(slot);
  }
  return out;
}

TEST(RowLimits, EndAllowancesFollowThePinSides) {
  for (const auto& [clearance, pinned, open] : {std::tuple{0.0, 0.25, 2.5}, std::tuple{1.3, 1.3, 2.5}}) {
    Scene s(clearance);
    HostArrangement& ctx = s.build();
    ctx.pin_sides = {SIDE_LEFT};
    const RowLimits top = row_limits(ctx, SIDE_TOP);
    EXPECT_EQ(top.low_allowance, pinned);
    EXPECT_EQ(top.high_allowance, open);
    EXPECT_EQ(top.lower(), -5 - pinned);
  }
}

TEST(SideRow, EmptySideAndALoneSatellite) {
  Scene s(1.3);
  s.satellite(2, 0.2);  // too far to meet its distance from any point
  const HostArrangement& ctx = s.build();
  const auto slots = top_slots(ctx, {-1.5});
  EXPECT_TRUE(layout_side_row(ctx, slots, SIDE_RIGHT).empty());
  const auto row = layout_side_row(ctx, slots, SIDE_TOP);
  ASSERT_EQ(row.size(), 1u);  // never moved to a second row
  EXPECT_EQ(row[0].link, 0u);
  EXPECT_GT(row[0].position.y, 2);
}

TEST(SideRow, AnOverflowingRowSendsTheFarthestOfEqualMaxBack) {
  // A host 10 mm wide with 2.5 mm allowances at both ends: fifteen 1 mm satellites fit
  // in one row, sixteen do not.
  Scene s(0, 2);
  for (int i = 0; i < 16; ++i) s.satellite(i % 2, 9);
  const HostArrangement& ctx = s.build();
  std::vector<SatelliteSlot> slots;
  for (int i = 0; i < 16; ++i) slots.push_back(top_slots(ctx, {-4.0 + 0.5 * i})[0]);
  const auto row = layout_side_row(ctx, slots, SIDE_TOP);
  ASSERT_EQ(row.size(), 16u);
  const double first_row = row[0].position.y;
  std::size_t back = 0;
  for (const RowPlacement& r : row)
    if (r.position.y > first_row + 1e-9) ++back;
  EXPECT_EQ(back, 1u);
  // The one whose target lies farthest from the host's middle went back.
  EXPECT_EQ(row.back().link, 0u);
  EXPECT_GT(row.back().position.y, first_row);
  // The first row fits within the host plus its allowances, in order, without overlap.
  double last = -1e9;
  for (const RowPlacement& r : row) {
    if (r.position.y > first_row + 1e-9) continue;
    EXPECT_GE(r.position.x - 0.5, -5 - 2.5 - 1e-6);
    EXPECT_LE(r.position.x + 0.5, 5 + 2.5 + 1e-6);
    EXPECT_GE(r.position.x, last + 1.0 - 1e-6);
    last = r.position.x;
  }
}

TEST(SideRow, ALoneStandingSatelliteLinesUpWithItsPadWithin0_3) {
  for (const auto& [offset, aligned] : {std::pair{0.30, true}, std::pair{0.31, false}}) {
    Scene s(1.3);
    s.satellite(2, 9);  // pad 2 at x = -1.5
    HostArrangement& ctx = s.build();
    // Variant 1 is the quarter turn: its pads stand across the top side.
    SatelliteSlot slot{1, {-1.5 + offset, 0}, SIDE_TOP};
    slot.at = row_point(ctx, std::vector{slot}, 0, slot.at.x);
    const auto row = layout_side_row(ctx, std::vector{slot}, SIDE_TOP);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].aligned, aligned) << offset;
    if (aligned) {
      EXPECT_DOUBLE_EQ(row[0].position.x, -1.5);
      // The nearest pad edge 0.6 mm beyond the host courtyard (y = 2).
      const Box& pad = ctx.variants[0][1].shapes[0].pad_boxes[0];
      EXPECT_NEAR(row[0].position.y + std::min(pad.y0, ctx.variants[0][1].shapes[0].pad_boxes[1].y0), 2.6, 0.01);
    }
  }
  // Lying along the side (pads at two x), it never lines up.
  Scene s(1.3);
  s.satellite(2, 9);
  HostArrangement& ctx = s.build();
  SatelliteSlot slot{0, {-1.5, 0}, SIDE_TOP};
  slot.at = row_point(ctx, std::vector{slot}, 0, slot.at.x);
  EXPECT_FALSE(layout_side_row(ctx, std::vector{slot}, SIDE_TOP)[0].aligned);
}

TEST(SolveRow, SpansThatCannotBeKeptOrNeedNot) {
  Scene s(1.3);
  s.satellite(0, 9);
  s.satellite(1, 9);
  const HostArrangement& ctx = s.build();
  const auto slots = top_slots(ctx, {-3.5, -2.5});
  const std::vector<std::size_t> members = {0, 1};
  const RowLimits limits = row_limits(ctx, SIDE_TOP);
  const auto plain = solve_row(ctx, slots, members, SIDE_TOP, {}, limits);
  EXPECT_TRUE(plain.second);
  // Narrower than the step (0.25 pitch -> 0.25): never tried.
  const KeepClear narrow{KeepClear::Kind::ForeignBus, 0, -3.2, -3.0};
  const auto n = solve_row(ctx, slots, members, SIDE_TOP, narrow, limits);
  EXPECT_FALSE(n.second);
  EXPECT_EQ(n.first, plain.first);
  // An own bus whose satellite is in the row is not kept clear.
  const KeepClear own{KeepClear::Kind::OwnBus, 1, -4.0, 0.0};
  const auto o = solve_row(ctx, slots, members, SIDE_TOP, own, limits);
  EXPECT_TRUE(o.second);
  EXPECT_EQ(o.first, plain.first);
  // A foreign bus over the first satellite's target pushes the row clear of it.
  const KeepClear bus{KeepClear::Kind::ForeignBus, 0, -4.0, -2.0};
  const auto b = solve_row(ctx, slots, members, SIDE_TOP, bus, limits);
  EXPECT_TRUE(b.second);
  const Box& rb = ctx.variants[0][0].row_box;
  for (double x : b.first) EXPECT_TRUE(x + rb.x1 <= -4.0 + 1e-6 || x + rb.x0 >= -2.0 - 1e-6) << x;
}

TEST(SlotMeasures, PositionsCostsAndCrossings) {
  Scene s(0);
  const std::size_t sat = s.satellite(0, 50);
  s.links[0].pins.clear();  // no host pins: centred on the host's pads
  (void)sat;
  HostArrangement& ctx = s.build();
  const SatelliteSlot top = slot_position(ctx, 0, 0, SIDE_TOP);
  const LinkVariant& v = ctx.variants[0][0];
  const Box& pads = s.t.model.parts[s.host].base.pad_box;
  EXPECT_NEAR(top.at.x + v.reference.x, (pads.x0 + pads.x1) / 2, 1e-12);
  EXPECT_GT(top.at.y, 0);
  // Its one connection pulls to host pad 0; the extent term differs between sides by half
  // of (height - width) of the row box.
  const SatelliteSlot right{0, top.at, SIDE_RIGHT};
  EXPECT_NEAR(slot_cost(ctx, 0, right) - slot_cost(ctx, 0, top), 0.5 * (v.row_box.height() - v.row_box.width()), 1e-12);
  LinkVariant bare = v;
  bare.connections.clear();
  bare.signal.clear();
  ctx.variants[0].push_back(bare);
  const std::size_t last = ctx.variants[0].size() - 1;
  EXPECT_NEAR(slot_cost(ctx, 0, {last, top.at, SIDE_TOP}), 0.5 * bare.row_box.width(), 1e-12);

  LinkVariant x;
  x.connections = {{{0, 0}, {{2, 2}}, 1}, {{0, 2}, {{2, 0}}, 1}, {{0, 0}, {{2, 0}}, 1}};
  x.signal = {true, true, true};
  // The first two cross; the third shares end points with both and crosses neither.
  EXPECT_EQ(connection_crossings(x, {0, 0}), 1u);
  x.signal[1] = false;
  EXPECT_EQ(connection_crossings(x, {0, 0}), 0u);
  EXPECT_DOUBLE_EQ(connection_wire_length(x, {0, 0}), 2 * std::sqrt(8.0) + 2);
}

}  // namespace
}  // namespace kv_place
