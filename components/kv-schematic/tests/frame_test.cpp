// Label and port drawings, label and symbol boxes, title widths and the pin
// and path queries of the framing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-schematic/frame.hpp"
#include "kv-schematic/symbols.hpp"

namespace {

using namespace kv_schematic;

TEST(LabelDrawings, OutlinesAndCaptions) {
  const double d = 0.7 * 1.27;
  EXPECT_EQ(d, 0.8889999999999999);
  const double u0 = 1.0;
  const std::vector<MmPoint> both = {{0, 0},      {d, -d}, {d + u0, -d}, {d + u0 + d, 0},
                                     {d + u0, d}, {d, d},  {0, 0}};
  const std::vector<MmPoint> neither = {{0, -d}, {u0, -d}, {u0, d}, {0, d}, {0, -d}};
  EXPECT_EQ(net_label_drawing("", PinSide::right, true, true, std::nullopt).outline, both);
  EXPECT_EQ(net_label_drawing("", PinSide::right, false, false, std::nullopt).outline, neither);

  // A given width only ever lengthens the label.
  const double w = text_width("SDA", 1.27);
  const auto longer = net_label_drawing("SDA", PinSide::right, false, false, w + 2).outline;
  EXPECT_DOUBLE_EQ(longer[1].x, w + 3);
  const auto shorter = net_label_drawing("SDA", PinSide::right, false, false, w - 2).outline;
  EXPECT_DOUBLE_EQ(shorter[1].x, w + 1);

  // Left is right turned half way; down and up are three and one quarter turns.
  const auto right = net_label_drawing("SDA", PinSide::right, true, false, std::nullopt);
  const auto left = net_label_drawing("SDA", PinSide::left, true, false, std::nullopt);
  const auto down = net_label_drawing("SDA", PinSide::bottom, true, false, std::nullopt);
  const auto up = net_label_drawing("SDA", PinSide::top, true, false, std::nullopt);
  ASSERT_EQ(right.outline.size(), left.outline.size());
  for (std::size_t i = 0; i < right.outline.size(); ++i) {
    EXPECT_EQ(left.outline[i], (MmPoint{-right.outline[i].x, -right.outline[i].y}));
    EXPECT_EQ(down.outline[i], (MmPoint{-right.outline[i].y, right.outline[i].x}));
    EXPECT_EQ(up.outline[i], (MmPoint{right.outline[i].y, -right.outline[i].x}));
  }
  const double mid = (d + (w + 1.0) / 2) / 1.27;
  EXPECT_DOUBLE_EQ(right.caption.x, mid);
  EXPECT_FALSE(right.caption.vertical);
  EXPECT_DOUBLE_EQ(left.caption.x, -mid);
  EXPECT_DOUBLE_EQ(down.caption.y, mid);
  EXPECT_TRUE(down.caption.vertical);
  EXPECT_DOUBLE_EQ(up.caption.y, -mid);
  EXPECT_EQ(up.caption.anchor, TextAnchor::middle);
  EXPECT_EQ(up.caption.kind, TextKind::label);
  EXPECT_DOUBLE_EQ(up.caption.size, 1.27);
}

TEST(PortDrawings, LinesAndCaptions) {
  const auto ground = power_symbol_drawing("GND", true, PinSide::bottom);
  const std::vector<std::array<MmPoint, 2>> bars = {
      {MmPoint{0, 0}, MmPoint{0, 1.27}},
      {MmPoint{1.27, 1.27}, MmPoint{-1.27, 1.27}},
      {MmPoint{0.762, 1.778}, MmPoint{-0.762, 1.778}},
      {MmPoint{0.254, 2.286}, MmPoint{-0.254, 2.286}}};
  EXPECT_EQ(ground.lines, bars);
  EXPECT_DOUBLE_EQ(ground.caption.y, 1.8 + 0.3543307086614173 + 0.625);
  EXPECT_EQ(ground.caption.anchor, TextAnchor::middle);
  EXPECT_EQ(ground.caption.kind, TextKind::port);

  struct Case {
    PinSide facing;
    MmPoint stem_end;
    double x, y;
    TextAnchor anchor;
  };
  const double g = 0.3543307086614173;
  const std::vector<Case> cases = {
      {PinSide::top, {0, -1.27}, 0, -(1 + g + 0.625), TextAnchor::middle},
      {PinSide::left, {-1.27, 0}, -(1 + g), 0, TextAnchor::end},
      {PinSide::bottom, {0, 1.27}, 0, 1 + g + 0.625, TextAnchor::middle},
      {PinSide::right, {1.27, 0}, 1 + g, 0, TextAnchor::start},
  };
  for (const Case& c : cases) {
    const auto p = power_symbol_drawing("+3V3", false, c.facing);
    ASSERT_EQ(p.lines.size(), 2u);
    EXPECT_EQ(p.lines[0][1], c.stem_end);
    EXPECT_DOUBLE_EQ(p.caption.x, c.x);
    EXPECT_DOUBLE_EQ(p.caption.y, c.y);
    EXPECT_EQ(p.caption.anchor, c.anchor);
    EXPECT_FALSE(p.caption.vertical);
  }
}

TEST(LocalLabels, RunAwayFromThePoint) {
  struct Case {
    PinSide facing;
    double x, y;
    bool vertical;
    TextAnchor anchor;
  };
  const std::vector<Case> cases = {
      {PinSide::right, 0.5, 0, false, TextAnchor::start},
      {PinSide::bottom, 0, 0.5, true, TextAnchor::end},
      {PinSide::left, -0.5, 0, false, TextAnchor::end},
      {PinSide::top, 0, -0.5, true, TextAnchor::start},
  };
  for (const Case& c : cases) {
    const SymbolText t = local_label_text("EN", c.facing);
    EXPECT_DOUBLE_EQ(t.x, c.x);
    EXPECT_DOUBLE_EQ(t.y, c.y);
    EXPECT_EQ(t.vertical, c.vertical);
    EXPECT_EQ(t.anchor, c.anchor);
    // The box runs away from the point on the facing side.
    const GridBox b = label_box("EN", LabelForm::text, c.facing, std::nullopt);
    const GridPoint v = side_vector(c.facing);
    EXPECT_GT((b.min.x + b.max.x) / 2 * v.x + (b.min.y + b.max.y) / 2 * v.y, 0.5);
  }
}

std::vector<ModelNet> nets_named(std::string label) {
  ModelNet n;
  n.name = label;
  n.label = std::move(label);
  return {n};
}

TEST(LabelBoxes, PortsAreCutBackOnTheAnchorsSide) {
  const auto nets = nets_named("+5V");
  for (PinSide dir : {PinSide::right, PinSide::bottom, PinSide::left, PinSide::top}) {
    for (LabelForm form : {LabelForm::power, LabelForm::ground}) {
      PlacedLabel l;
      l.form = form;
      l.direction = dir;
      l.at = {10, -4};
      const auto boxes = label_boxes(nets, l, {});
      ASSERT_EQ(boxes.size(), 1u);
      const GridBox b = boxes[0];
      EXPECT_LE(b.min.x, b.max.x);
      EXPECT_LE(b.min.y, b.max.y);
      // The cut edge lies half a unit out from the anchor.
      if (dir == PinSide::right) {
        EXPECT_DOUBLE_EQ(b.min.x, 10.5);
      }
      if (dir == PinSide::bottom) {
        EXPECT_DOUBLE_EQ(b.min.y, -3.5);
      }
      if (dir == PinSide::left) {
        EXPECT_DOUBLE_EQ(b.max.x, 9.5);
      }
      if (dir == PinSide::top) {
        EXPECT_DOUBLE_EQ(b.max.y, -4.5);
      }
      const GridBox e = label_extent(nets, l, {});
      EXPECT_EQ(e.min.x, std::min(b.min.x, 10.0));
      EXPECT_EQ(e.max.y, std::max(b.max.y, -4.0));
    }
  }
}

TEST(LabelBoxes, FlagsUseTheirGroupsLength) {
  const auto nets = nets_named("SDA");
  PlacedLabel l;
  l.form = LabelForm::flag;
  l.direction = PinSide::right;
  const std::vector<LabelGroup> groups = {{"i2c", {0}, 20.0}};
  const double alone = label_boxes(nets, l, groups)[0].max.x;
  l.group = 0;
  const double grouped = label_boxes(nets, l, groups)[0].max.x;
  EXPECT_DOUBLE_EQ(grouped, (2 * 0.7 * 1.27 + 21.0) / 1.27);
  EXPECT_LT(alone, grouped);
  l.group = 1;  // past the end: no group
  EXPECT_DOUBLE_EQ(label_boxes(nets, l, groups)[0].max.x, alone);
  l.net = 1;
  EXPECT_THROW(label_boxes(nets, l, groups), GeneratorFault);
  l.net = 0;
  l.form = static_cast<LabelForm>(7);  // above flag: a bare text
  EXPECT_EQ(label_boxes(nets, l, groups)[0],
            label_box("SDA", LabelForm::text, PinSide::right, std::nullopt));
}

TEST(FrameTitles, Width) {
  PartGroup g;
  g.title = "MCU";
  const double t = text_width("MCU", 1.8);
  EXPECT_DOUBLE_EQ(frame_title_width(g), (t * 1.08 + 1.5 + 1.5) / 1.27);
  g.subtitle = "U1";
  EXPECT_DOUBLE_EQ(frame_title_width(g),
                   (t * 1.08 + 1.5 + text_width("U1", 1.2) + 2.0 + 1.5) / 1.27);
}

ModelPart part_with_pins(std::vector<std::tuple<std::int32_t, std::int32_t, PinSide>> pins) {
  ModelPart p;
  for (auto [x, y, s] : pins) {
    InstancePin ip;
    ip.x = x;
    ip.y = y;
    ip.side = s;
    p.symbol.pins.push_back(ip);
  }
  return p;
}

TEST(PinQueries, FirstPinAtAPointAgainstTheLastInTheMap) {
  std::vector<ModelPart> parts = {part_with_pins({{2, 0, PinSide::right}, {2, 0, PinSide::top}}),
                                  part_with_pins({{-3, 1, PinSide::left}})};
  Placements at;
  at[1] = {10, 11, false, 2, TextSide::split, false};  // (-3, 1) -> (3, -1) + (10, 11)
  at[0] = {13, 10, false, 0, TextSide::split, false};
  EXPECT_EQ(pin_side_at_point(at, parts, 13, 10), PinSide::right);
  EXPECT_EQ(pin_side_at_point(at, parts, 15, 10), PinSide::right);
  EXPECT_EQ(pin_side_at_point(at, parts, 0, 0), std::nullopt);
  EXPECT_EQ(pin_side_at_point({}, parts, 0, 0), std::nullopt);
  const auto map = pin_points_map(parts, at);
  EXPECT_EQ(map.at(GridXY{15, 10}), std::make_pair(std::size_t(0), PinSide::top));
  EXPECT_EQ(map.at(GridXY{13, 10}), std::make_pair(std::size_t(1), PinSide::right));
  at[1].mirrored = true;  // (-3, -1) on the left
  EXPECT_EQ(pin_side_at_point(at, parts, 7, 10), PinSide::left);
  // Positions at the ends of the range wrap instead of overflowing.
  Placements far;
  far[1] = {2147483647, 0, false, 0, TextSide::split, false};
  EXPECT_EQ(pin_side_at_point(far, parts, 2147483644, 1), PinSide::left);
  far[1] = {0, 0, false, 1, TextSide::split, false};
  parts[1].symbol.pins[0].x = -2147483647 - 1;
  EXPECT_EQ(pin_side_at_point(far, parts, 1, -2147483647 - 1), PinSide::bottom);
  at[2] = {};
  EXPECT_THROW(pin_side_at_point(at, parts, 99, 99), GeneratorFault);
}

TEST(Paths, DoublingBack) {
  struct Case {
    std::vector<GridXY> points;
    std::optional<PinSide> start, end;
    bool doubles;
  };
  const std::vector<Case> cases = {
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}}, std::nullopt, std::nullopt, true},
      // Out of a right pin, one vertical run, into a right pin: a U only by
      // the given ends.
      {{{0, 0}, {0, 1}, {0, 2}}, PinSide::right, PinSide::right, false},
      {{{0, 0}, {1, 0}, {1, 1}, {1, 2}}, std::nullopt, PinSide::right, true},
      {{{0, 0}, {1, 0}, {1, 1}}, std::nullopt, std::nullopt, false},
      {{{0, 0}, {0, 3}, {1, 3}}, PinSide::left, std::nullopt, false},  // long steps skipped
      {{{0, 0}, {1, 0}, {1, 1}, {2, 1}}, std::nullopt, std::nullopt, false},
      {{{0, 0}, {0, 1}, {-1, 1}}, PinSide::right, std::nullopt, true},
      {{}, PinSide::right, PinSide::left, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_doubles_back(c.points, c.start, c.end), c.doubles) << c.points.size();
  }
}

TEST(Labels, ToSheet) {
  PlacedLabel on_pin;
  on_pin.pin = LabelPin{4, 1};
  on_pin.at = {1, 2};
  PlacedLabel missing = on_pin;
  missing.pin = LabelPin{5, 0};
  PlacedLabel loose;
  loose.at = {2147483647, 0};
  std::map<std::size_t, GridXY> positions = {{4, {10, 20}}};
  const auto out = labels_to_sheet({on_pin, missing, loose}, positions, {100, 200}, {1, 1});
  EXPECT_EQ(out[0].at, (GridXY{112, 223}));
  EXPECT_EQ(out[0].pin, on_pin.pin);
  EXPECT_EQ(out[1].at, (GridXY{102, 203}));
  EXPECT_EQ(out[2].at, (GridXY{-2147483647 - 1 + 100, 201}));
}

TEST(SymbolBoxes, GrowTheExtent) {
  std::vector<ModelPart> parts = {part_with_pins({{-3, 0, PinSide::left}, {3, 0, PinSide::right}})};
  parts[0].designator = "R1";
  parts[0].value_text = "10k";
  const auto texts = symbol_texts(parts[0].symbol, {false, 1}, "R1", "10k", TextSide::below);
  const GridBox e = symbol_extent(parts[0].symbol, {false, 1}, texts);
  const GridBox b = symbol_box(parts, 0, {false, 1}, TextSide::below);
  EXPECT_DOUBLE_EQ(b.min.x, e.min.x - 0.3);
  EXPECT_DOUBLE_EQ(b.max.y, e.max.y + 0.3);
  EXPECT_THROW(symbol_box(parts, 1, {}, TextSide::split), GeneratorFault);
}

}  // namespace

namespace {

using namespace kv_schematic;

TEST(PinQueries, PlacedPinPoints) {
  std::vector<ModelPart> parts(3);
  InstancePin a;
  a.x = 2;
  a.side = PinSide::right;
  parts[0].symbol.pins = {a, a};
  parts[2].symbol.pins = {a};
  Placements at;
  at[2] = {0, 0, false, 1, TextSide::split, false};
  at[0] = {10, 10, true, 0, TextSide::split, false};
  at[1] = {5, 5, false, 0, TextSide::split, false};  // no pins: nothing
  const std::vector<PlacedPinPoint> want = {
      {{8, 10}, 0, PinSide::left}, {{8, 10}, 0, PinSide::left}, {{0, -2}, 2, PinSide::top}};
  EXPECT_EQ(placed_pin_points(parts, at), want);
}

}  // namespace
