// Laying out a whole group: the free-room search beside a partner, a hub at
// its own origin, the cluster's size limits, the leftover rows, lane cuts and
// the merging of duplicate ports; then every group of the real designs with
// the layout's invariants measured by this file's own box arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board_fixture.hpp"
#include "kv-schematic/frame.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/symbols.hpp"
#include "model_fixture.hpp"

namespace {

using namespace kv_schematic;
using kv_schematic::testing::Board;

GridBox LAYOUT_B(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y1}}; }

HubLayout hub_with(std::size_t hub, std::vector<GridBox> boxes, std::vector<GridBox> lanes = {}) {
  HubLayout h;
  h.hub = hub;
  h.boxes = std::move(boxes);
  h.lanes = std::move(lanes);
  return h;
}

// ---- beside a partner ----

TEST(FreeOffset, PenaltyDecidesBetweenASideStepAndDistance) {
  // Offset 0 is blocked at distance 0 and free at 4; offset +1 is free at
  // distance 0. Without the penalty the step (cost 3) beats the distance
  // (cost 4); with it (3 + 4 = 7) the distance wins.
  const std::vector<GridBox> moving{LAYOUT_B(0, 0, 1, 1)};
  const std::vector<HubLayout> placed{hub_with(9, {LAYOUT_B(-1, -3, 0.5, -1.75)})};
  BesideSearch s;
  s.side = PinSide::right;
  s.boxes = &moving;
  s.placed = &placed;
  s.partner = 9;
  EXPECT_EQ(find_free_offset(s, 120, true), (GridXY{0, 1}));
  s.lateral_penalty = 4;
  EXPECT_EQ(find_free_offset(s, 120, true), (GridXY{4, 0}));
  // Nothing placed: the base point itself.
  const std::vector<HubLayout> none;
  s.placed = &none;
  s.base = {7, -2};
  EXPECT_EQ(find_free_offset(s, 120, true), (GridXY{7, -2}));
}

TEST(FreeOffset, LanesBlockOnlyOtherHubsAndOnlyWhenStrict) {
  const std::vector<GridBox> moving{LAYOUT_B(0, 0, 1, 1)};
  const std::vector<HubLayout> placed{hub_with(3, {LAYOUT_B(100, 100, 101, 101)}, {LAYOUT_B(-1, -1, 50, 2)})};
  BesideSearch s;
  s.side = PinSide::bottom;
  s.boxes = &moving;
  s.placed = &placed;
  s.partner = 3;  // its own lane
  EXPECT_EQ(find_free_offset(s, 120, true), (GridXY{0, 0}));
  s.partner = 4;
  EXPECT_EQ(find_free_offset(s, 120, true), (GridXY{0, 4}));  // past the lane's bottom at 2
  EXPECT_EQ(find_free_offset(s, 120, false), (GridXY{0, 0}));
}

TEST(FreeOffset, GapOfTwoAndAHalf) {
  // Boxes closer than 2.5 are not free; exactly 2.5 apart they are.
  const std::vector<GridBox> moving{LAYOUT_B(0, 0, 1, 1)};
  BesideSearch s;
  s.side = PinSide::right;
  s.boxes = &moving;
  s.partner = 0;
  for (const auto& [left, want] : std::vector<std::pair<double, std::int32_t>>{
           {-2.4, 4}, {-2.5, 0}, {-3.0, 0}}) {
    const std::vector<HubLayout> placed{hub_with(1, {LAYOUT_B(left - 1, -40, left, 40)})};
    s.placed = &placed;
    EXPECT_EQ(find_free_offset(s, 120, true), (GridXY{want, 0})) << left;
  }
}

struct Pair {
  Board b;
  std::size_t partner = 0, part = 0;
  PlacementState st;
};

// Two ICs, the partner's pins on the right at the given heights, the part's
// pins on the left at 0, each pair on its own wired net.
Pair facing_pair(const std::vector<std::int32_t>& heights) {
  Pair p;
  std::vector<std::tuple<std::string, std::optional<std::size_t>, PinSide>> right, left;
  for (std::size_t k = 0; k < heights.size(); ++k) {
    const auto n = p.b.sig("N" + std::to_string(k));
    right.push_back({"A", n, PinSide::right});
    left.push_back({"B", n, PinSide::left});
  }
  p.partner = p.b.part("U1", SymbolClass::generic, right);
  p.part = p.b.part("U2", SymbolClass::generic, left);
  for (std::size_t k = 0; k < heights.size(); ++k) {
    p.b.m.parts[p.partner].symbol.pins[k].y = heights[k];
    p.b.m.parts[p.part].symbol.pins[k].y = 0;
  }
  p.st = p.b.state();
  p.st.orientations[p.partner] = {};
  p.st.orientations[p.part] = {};
  return p;
}

TEST(PlaceBeside, LowerMiddleAlignmentAndFallback) {
  Pair p = facing_pair({20, 3, 9, 5});
  const HubLayout h = hub_with(p.part, {LAYOUT_B(-1, -1, 1, 1)});
  // 3, 5, 9, 20: position (4 - 1) / 2 = 1 gives 5, plus the partner's y.
  EXPECT_EQ(place_beside(p.st, h, p.part, p.partner, {10, 2}, PinSide::right, {}),
            (GridXY{10, 7}));
  // The pins face right: seen from below there is nothing to line up.
  EXPECT_EQ(place_beside(p.st, h, p.part, p.partner, {10, 2}, PinSide::bottom, {}),
            (GridXY{10, 2}));
  // Everything out to 600 blocked: just beyond the rightmost placed edge.
  const std::vector<HubLayout> placed{hub_with(7, {LAYOUT_B(-10, -100, 1000, 100)})};
  const GridXY at = place_beside(p.st, h, p.part, p.partner, {0, 0}, PinSide::right, placed);
  EXPECT_EQ(at, (GridXY{1004, 5}));  // 1000 + 2.5 - (-1 + 0) = 1003.5, rounded up
  EXPECT_GE(at.x - 1.0, 1000 + 2.5);
  const GridXY up = place_beside(p.st, h, p.part, p.partner, {0, 0}, PinSide::top, placed);
  EXPECT_EQ(up, (GridXY{0, -104}));  // above it there is room: the first free step of 4
}

TEST(PlaceBeside, MissingOrientationIsAFault) {
  Pair p = facing_pair({0});
  p.st.orientations.erase(p.part);
  try {
    place_beside(p.st, hub_with(p.part, {}), p.part, p.partner, {}, PinSide::right, {});
    FAIL() << "no fault";
  } catch (const GeneratorFault& f) {
    EXPECT_STREQ(f.what(), "no entry found for key");
  }
}

// ---- lanes and duplicate ports ----

TEST(Lanes, CutBackToTheNearEdgeNeverPastTheOtherEnd) {
  struct Row {
    GridBox lane, obstacle;
    GridXY anchor;
    GridBox want;
  };
  const Row rows[] = {
      {LAYOUT_B(0, -0.5, 400, 0.5), LAYOUT_B(100, -5, 110, 5), {0, 0}, LAYOUT_B(0, -0.5, 100, 0.5)},
      {LAYOUT_B(0, -0.5, 400, 0.5), LAYOUT_B(100, -5, 110, 5), {400, 0}, LAYOUT_B(110, -0.5, 400, 0.5)},
      {LAYOUT_B(0, -0.5, 400, 0.5), LAYOUT_B(-20, -5, -10, 5), {0, 0}, LAYOUT_B(0, -0.5, 0, 0.5)},
      {LAYOUT_B(-0.5, 0, 0.5, 400), LAYOUT_B(-5, 30, 5, 40), {0, 0}, LAYOUT_B(-0.5, 0, 0.5, 30)},
      {LAYOUT_B(-0.5, 0, 0.5, 400), LAYOUT_B(-5, 30, 5, 40), {0, 400}, LAYOUT_B(-0.5, 40, 0.5, 400)},
      {LAYOUT_B(-0.5, -400, 0.5, 0), LAYOUT_B(-5, -30, 5, -20), {0, 0}, LAYOUT_B(-0.5, -20, 0.5, 0)},
  };
  for (const Row& r : rows) EXPECT_EQ(cut_lane(r.lane, r.obstacle, r.anchor), r.want);
}

struct PortBoard {
  Board b;
  std::size_t gnd = 0, vcc = 0, u = 0;
  PortBoard() {
    gnd = b.gnd();
    vcc = b.pwr("3V3");
    u = b.part("U1", SymbolClass::generic,
               {{"GND", gnd, PinSide::left}, {"VCC", vcc, PinSide::left}, {"G2", gnd, PinSide::left}});
    b.finish();
  }
  PlacedLabel port(std::size_t net, std::uint32_t id, GridXY at,
                   std::optional<std::size_t> group = std::nullopt) const {
    PlacedLabel l;
    l.net = net;
    l.id = id;
    l.at = at;
    l.group = group;
    l.form = net == gnd ? LabelForm::ground : LabelForm::power;
    l.direction = PinSide::bottom;
    return l;
  }
};

TEST(DuplicatePorts, LaterPortTakesTheEarlierNumber) {
  PortBoard pb;
  GroupLayout l;
  l.attachments = {pb.port(pb.gnd, 3, {1, 1}), pb.port(pb.vcc, 5, {1, 1}),
                   pb.port(pb.gnd, 5, {1, 1}), pb.port(pb.gnd, 5, {2, 1}),
                   pb.port(pb.gnd, 9, {1, 1}, 0)};
  l.label_groups = {{"I2C", {4}, 1.0}};
  l.label_pins = {{{pb.u, 0}, 5}, {{pb.u, 1}, 5}, {{pb.u, 2}, 3}};
  merge_duplicate_ports(l, pb.b.m.nets, pb.b.m.parts);
  ASSERT_EQ(l.attachments.size(), 4u);
  EXPECT_EQ(l.attachments[0].id, 3u);
  EXPECT_EQ(l.attachments[1].id, 5u);  // another net keeps its number
  EXPECT_EQ(l.attachments[2].at, (GridXY{2, 1}));
  EXPECT_EQ(l.attachments[2].id, 3u);  // same net, old number: renumbered
  EXPECT_EQ(l.attachments[3].id, 9u);  // in a label group: never merged
  EXPECT_EQ(l.label_groups[0].labels, (std::vector<std::size_t>{3}));
  EXPECT_EQ(l.label_pins.at({pb.u, 0}), 3u);
  EXPECT_EQ(l.label_pins.at({pb.u, 1}), 5u);
  EXPECT_EQ(l.label_pins.at({pb.u, 2}), 3u);
}

TEST(DuplicatePorts, AZeroNumberClearsTheOther) {
  PortBoard pb;
  GroupLayout l;
  l.attachments = {pb.port(pb.gnd, 3, {1, 1}), pb.port(pb.gnd, 0, {1, 1}),
                   pb.port(pb.gnd, 3, {8, 8})};
  l.label_pins = {{{pb.u, 0}, 3}, {{pb.u, 1}, 3}};
  merge_duplicate_ports(l, pb.b.m.nets, pb.b.m.parts);
  ASSERT_EQ(l.attachments.size(), 2u);
  EXPECT_EQ(l.attachments[0].id, 0u);
  EXPECT_EQ(l.attachments[1].id, 0u);
  EXPECT_EQ(l.label_pins.at({pb.u, 0}), 0u);
  EXPECT_EQ(l.label_pins.at({pb.u, 1}), 3u);  // on the supply net
  // A different direction or form is no duplicate.
  GroupLayout m;
  PlacedLabel turned = pb.port(pb.gnd, 4, {1, 1});
  turned.direction = PinSide::top;
  PlacedLabel as_text = pb.port(pb.gnd, 4, {1, 1});
  as_text.form = LabelForm::text;
  m.attachments = {pb.port(pb.gnd, 4, {1, 1}), turned, as_text};
  merge_duplicate_ports(m, pb.b.m.nets, pb.b.m.parts);
  EXPECT_EQ(m.attachments.size(), 3u);
}

// ---- one hub ----

TEST(HubLayout, BodyTextsKeepoutsAndLanes) {
  Board b;
  const auto n = b.sig("N");
  const auto u = b.part("U1", SymbolClass::generic,
                        {{"A", n, PinSide::right}, {"B", std::nullopt, PinSide::left}});
  b.m.parts[u].symbol.min = {-2, -2};
  b.m.parts[u].symbol.max = {2, 2};
  PlacementState st = b.state();
  st.done_nets.insert(n);
  const HubLayout h = place_with_banks(st, u, false, 0);
  // Body grown by 0.3, stretched over the pin ends at x = -3 and 3.
  EXPECT_EQ(h.boxes.front(), LAYOUT_B(-3, -2.3, 3, 2.3));
  EXPECT_EQ(h.parts, (std::vector<std::size_t>{u}));
  EXPECT_EQ(st.layout.hub_of.at(u), u);
  EXPECT_EQ(st.layout.positions.at(u), (SymbolPlacement{0, 0, false, 0, TextSide::split, false}));
  // The wired pin on the right gets a lane 400 out, grown by 0.5.
  ASSERT_EQ(h.lanes.size(), 1u);
  EXPECT_EQ(h.lanes[0], LAYOUT_B(2.5, -0.5, 403.5, 0.5));
  // A pin already labelled needs no lane.
  PlacementState again = b.state();
  again.done_nets.insert(n);
  again.done_pins.insert({u, 0});
  EXPECT_TRUE(place_with_banks(again, u, true, 1).lanes.empty());
  EXPECT_EQ(again.orientations.at(u), (Orientation{true, 1}));
}

// ---- whole groups ----

TEST(Clusters, OnePartIsTheAnchorAtTheOrigin) {
  Board b;
  const auto u = b.part("U1", SymbolClass::generic, {{"A", std::nullopt, PinSide::left}});
  const GroupLayout l = place_clusters(b.finish(), 0, false);
  ASSERT_EQ(l.positions.size(), 1u);
  EXPECT_EQ(l.positions.at(u).x, 0);
  EXPECT_EQ(l.positions.at(u).y, 0);
  PlacementState st = b.state();
  EXPECT_EQ(l.boxes, place_with_banks(st, u, false, 0).boxes);
  EXPECT_EQ(l.label_counter, 2u);
}

TEST(Clusters, TooWideOnTheRightGoesAbove) {
  Board b;
  const auto n = b.sig("N");
  const auto u1 = b.part("U1", SymbolClass::generic, {{"A", n, PinSide::right}});
  const auto u2 = b.part("U2", SymbolClass::generic, {{"B", n, PinSide::left}});
  for (auto [p, x] : {std::pair{u1, 150}, std::pair{u2, -150}}) {
    b.m.parts[p].symbol.min = {-150, -20};
    b.m.parts[p].symbol.max = {150, 20};
    b.m.parts[p].symbol.pins[0].x = x;
  }
  PlacementState st = b.state();
  assign_membership(st);
  const CentralLayout c = lay_out_central(st, false);
  ASSERT_EQ(c.partner_of.at(u2), (std::pair{u1, PinSide::right}));
  const GroupLayout l = place_clusters(b.finish(), 0, false);
  const SymbolPlacement& p2 = l.positions.at(u2);
  EXPECT_LT(p2.y, -40);  // above: side (right + 3) mod 4 is top
  EXPECT_LT(std::abs(p2.x), 20);
  // Narrow enough: it stays on the right.
  for (std::size_t p : {u1, u2}) {
    b.m.parts[p].symbol.min = {-50, -20};
    b.m.parts[p].symbol.max = {50, 20};
  }
  b.m.parts[u1].symbol.pins[0].x = 50;
  b.m.parts[u2].symbol.pins[0].x = -50;
  const GroupLayout narrow = place_clusters(b.finish(), 0, false);
  EXPECT_EQ(narrow.positions.at(u2).x, 104);  // 100 wide and the gap: the first step of 4
  EXPECT_EQ(narrow.positions.at(u2).y, 0);
}

TEST(Clusters, LeftoversInRowsBesideOrBelow) {
  // (anchor height, where the first leftover starts)
  for (const double half : {2.0, 20.0}) {
    Board b;
    const auto u = b.part("U1", SymbolClass::generic, {{"A", std::nullopt, PinSide::left}});
    b.m.parts[u].symbol.min = {-5, -half};
    b.m.parts[u].symbol.max = {5, half};
    std::vector<std::size_t> loose;
    for (int k = 0; k < 12; ++k)
      loose.push_back(b.two("R" + std::to_string(k), SymbolClass::resistor, std::nullopt,
                            std::nullopt));
    for (std::size_t r : loose) {
      b.m.parts[r].symbol.min = {-4, -1};
      b.m.parts[r].symbol.max = {4, 1};
    }
    const SchematicModel& m = b.finish();
    PlacementState st = new_placement_state(m, 0, false);
    const HubLayout anchor_hub = place_with_banks(st, u, false, 0);
    const GridBox anchor_box = *boxes_union({&anchor_hub.boxes});
    const GroupLayout l = place_clusters(m, 0, false);
    ASSERT_EQ(l.positions.size(), 13u);
    // Each leftover's boxes, laid out alone and moved to where it went.
    std::vector<GridBox> bodies;
    for (std::size_t r : loose) {
      PlacementState s = new_placement_state(m, 0, false);
      const Orientation o = preferred_orientation(m, 0, r);
      const HubLayout own = place_with_banks(s, r, o.mirrored, o.turns);
      bodies.push_back(
          moved_box(*boxes_union({&own.boxes}), l.positions.at(r).x, l.positions.at(r).y));
    }
    const GridBox& first = bodies.front();
    if (half < 8) {
      EXPECT_GE(first.min.x, anchor_box.max.x + 4);
      EXPECT_LT(first.min.x, anchor_box.max.x + 5);
      EXPECT_GE(first.min.y, anchor_box.min.y);
      EXPECT_LT(first.min.y, anchor_box.min.y + 1);
    } else {
      EXPECT_GE(first.min.x, anchor_box.min.x);
      EXPECT_LT(first.min.x, anchor_box.min.x + 1);
      EXPECT_GE(first.min.y, anchor_box.max.y + 3);
      EXPECT_LT(first.min.y, anchor_box.max.y + 4);
    }
    // Rows wrap: some later leftover starts a new row at the row's left edge.
    bool wrapped = false;
    for (std::size_t k = 1; k < bodies.size(); ++k)
      wrapped |= bodies[k].min.y > first.max.y && bodies[k].min.x < anchor_box.min.x + 1;
    EXPECT_TRUE(wrapped) << half;
    for (std::size_t i = 0; i < bodies.size(); ++i)
      for (std::size_t j = i + 1; j < bodies.size(); ++j)
        EXPECT_FALSE(boxes_overlap(bodies[i], bodies[j])) << i << " " << j;
  }
}

// ---- the invariants on real designs ----

// A placed symbol's pieces by this test's own turning: the body corners and
// pin ends turned (x, y) -> (y, -x) per quarter, then mirrored, as one box,
// and each reference and value text as its own box (a text may stand past
// the pins, beside another part's pins, without touching them).
std::vector<GridBox> measured_pieces(const ModelPart& p, const SymbolPlacement& at,
                                     bool body_only = false) {
  const auto turn = [&](double x, double y) {
    for (unsigned k = 0; k < at.turns % 4u; ++k) {
      const double nx = y, ny = -x;
      x = nx;
      y = ny;
    }
    if (at.mirrored) x = -x;
    return GridPoint{x + at.x, y + at.y};
  };
  GridBox box{{1e300, 1e300}, {-1e300, -1e300}};
  const auto add = [&](GridBox& b, GridPoint q) {
    b.min.x = std::min(b.min.x, q.x);
    b.min.y = std::min(b.min.y, q.y);
    b.max.x = std::max(b.max.x, q.x);
    b.max.y = std::max(b.max.y, q.y);
  };
  add(box, turn(p.symbol.min.x, p.symbol.min.y));
  add(box, turn(p.symbol.max.x, p.symbol.max.y));
  add(box, turn(p.symbol.min.x, p.symbol.max.y));
  add(box, turn(p.symbol.max.x, p.symbol.min.y));
  if (body_only) return {box};
  for (const InstancePin& pin : p.symbol.pins) add(box, turn(pin.x, pin.y));
  std::vector<GridBox> out{box};
  std::optional<std::string_view> value;
  if (p.value_text) value = *p.value_text;
  for (const SymbolText& t :
       symbol_texts(p.symbol, {at.mirrored, at.turns}, p.designator, value, at.text_side)) {
    if (t.kind != TextKind::reference && t.kind != TextKind::value) continue;
    const GridBox tb = text_box(t);
    out.push_back({{tb.min.x + at.x, tb.min.y + at.y}, {tb.max.x + at.x, tb.max.y + at.y}});
  }
  return out;
}

GridBox measured_body(const ModelPart& p, const SymbolPlacement& at) {
  return measured_pieces(p, at, true).front();
}

bool strictly_overlap(const GridBox& a, const GridBox& b) {
  return a.min.x < b.max.x - 1e-6 && b.min.x < a.max.x - 1e-6 && a.min.y < b.max.y - 1e-6 &&
         b.min.y < a.max.y - 1e-6;
}

TEST(Clusters, InvariantsOnRealDesigns) {
  namespace fs = std::filesystem;
  const fs::path root = KV_CIRCUIT_DATA_DIR;
  std::size_t groups = 0, placed = 0;
  // Misses that come from a fallback the layout prescribes, by board, what
  // overlaps, and the step: each must still occur, and no other may.
  const std::set<std::string> named{
      // SW2's ENC_SW pin ends in its pull-up chain (R4) first; the ground
      // port of the next bottom pin has its one spot only and stands there
      // over R4.
      "button-encoder.json: label GND over R4",
  };
  std::set<std::string> seen;
  const std::set<std::string> named_unplaced{};
  std::set<std::string> unplaced;
  for (const char* folder : {"samples", "cores", "boards"}) {
    for (const auto& e : fs::directory_iterator(root / folder)) {
      if (e.path().extension() != ".json") continue;
      SCOPED_TRACE(e.path().filename().string());
      const auto built =
          kv_schematic::testing::build_text(kv_schematic::testing::read_text(e.path()));
      const SchematicModel& m = built.model;
      std::vector<GroupLayout> in_turn;
      for (std::size_t g = 0; g < m.groups.size(); ++g) in_turn.push_back(place_clusters(m, g, false));
      for (std::size_t g = 0; g < m.groups.size(); ++g) {
        SCOPED_TRACE(g);
        ++groups;
        const GroupLayout plain = place_clusters(m, g, false);
        const GroupLayout mirrored = place_clusters(m, g, true);
        EXPECT_EQ(plain, in_turn[g]);  // alone, or after the others
        EXPECT_EQ(mirrored, place_clusters(m, g, true));
        PlacementState st = new_placement_state(m, g, false);
        assign_membership(st);
        if (!st.central.empty()) {
          const ModelPart& anchor = m.parts[st.central.front()];
          ASSERT_TRUE(plain.positions.contains(anchor.index));
          if (anchor.rotate_given != 2) {
            const SymbolPlacement& a = plain.positions.at(anchor.index);
            const SymbolPlacement& b = mirrored.positions.at(anchor.index);
            EXPECT_EQ(a.mirrored, b.mirrored);
            EXPECT_EQ(a.turns, b.turns);
          }
        }
        for (const GroupLayout* l : {&plain, &mirrored}) {
          // Numbers: below the counter, and a pin's number is one of its net's labels.
          for (const PlacedLabel& a : l->attachments) EXPECT_LT(a.id, l->label_counter);
          for (const auto& [pin, id] : l->label_pins) {
            EXPECT_LT(id, l->label_counter);
            if (id == 0) continue;
            const auto net = m.parts[pin.part].pin_nets[pin.pin];
            ASSERT_TRUE(net.has_value());
            EXPECT_TRUE(std::any_of(l->attachments.begin(), l->attachments.end(),
                                    [&](const PlacedLabel& a) { return a.net == *net && a.id == id; }))
                << pin.part << "." << pin.pin << " " << id;
          }
          // No port or label over a symbol body.
          for (const PlacedLabel& a : l->attachments)
            for (const GridBox& lb : label_boxes(m.nets, a, l->label_groups))
              for (const auto& [p, at] : l->positions) {
                const GridBox body = measured_body(m.parts[p], at);
                if (!strictly_overlap(lb, body)) continue;
                const std::string row = e.path().filename().string() + ": label " +
                                        m.nets[a.net].name + " over " + m.parts[p].designator;
                seen.insert(row);
                EXPECT_TRUE(named.contains(row)) << row;
              }
          std::vector<std::vector<GridBox>> boxes;
          std::vector<std::size_t> who;
          for (const auto& [p, at] : l->positions) {
            who.push_back(p);
            EXPECT_EQ(m.part_group[p], g);
            EXPECT_TRUE(l->hub_of.contains(p));
            boxes.push_back(measured_pieces(m.parts[p], at));
            for (const GridBox& b : boxes.back())
              for (double v : {b.min.x, b.min.y, b.max.x, b.max.y}) EXPECT_TRUE(std::isfinite(v));
          }
          placed += boxes.size();
          for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
              for (const GridBox& a : boxes[i])
                for (const GridBox& c : boxes[j])
                  EXPECT_FALSE(strictly_overlap(a, c))
                      << m.parts[who[i]].designator << " and " << m.parts[who[j]].designator;
          for (const GridBox& b : l->boxes)
            for (double v : {b.min.x, b.min.y, b.max.x, b.max.y}) EXPECT_TRUE(std::isfinite(v));
        }
        // Every central part stands somewhere, and every other member too
        // unless a named step leaves it out.
        for (std::size_t p : st.central) EXPECT_TRUE(plain.positions.contains(p)) << p;
        for (bool mirror : {false, true})
          for (std::size_t p : m.groups[g].parts) {
            const GroupLayout& l = mirror ? mirrored : plain;
            if (l.positions.contains(p)) continue;
            // A satellite of a supply pin on the top or bottom of its hub
            // stands in that side's supply bank, which is left out when it
            // finds no place.
            std::size_t root = p, root_pin = 0;
            for (int k = 0; k < 32 && st.host_of.contains(root); ++k) {
              root_pin = st.host_of.at(root).host_pin;
              root = st.host_of.at(root).host;
            }
            if (root != p && l.positions.contains(root)) {
              const SymbolPlacement& at = l.positions.at(root);
              const auto net = m.parts[root].pin_nets[root_pin];
              const PinSide side = pin_side(m.parts[root].symbol, {at.mirrored, at.turns}, root_pin);
              if (net && m.nets[*net].drawn == NetDrawing::power &&
                  (side == PinSide::top || side == PinSide::bottom))
                continue;
            }
            const std::string row = e.path().filename().string() + ": " + m.parts[p].designator +
                                    " not placed" + (mirror ? " (mirrored)" : "");
            unplaced.insert(row);
            EXPECT_TRUE(named_unplaced.contains(row)) << row;
          }
      }
    }
  }
  EXPECT_GT(groups, 20u);
  EXPECT_GT(placed, 100u);
  EXPECT_EQ(seen, named);
  EXPECT_EQ(unplaced, named_unplaced);
}

}  // namespace
