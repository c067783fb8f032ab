#include "kv-render/board/labels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kv-board/board.hpp"
#include "kv-board/drc.hpp"

namespace kv_render {
namespace {

kv_board::DrcFinding finding_at(double x, double y) {
  kv_board::DrcFinding f;
  kv_board::DrcPlace p;
  p.at = std::pair{x, y};
  f.places = {kv_board::DrcPlace{}, p};  // the first place has no position: the second is the spot
  return f;
}

const ViewTransform kView{0, 10, 400, -10, 10};  // 10 px/mm, y up from 400 px
const PixelRect kPlot{0, 0, 400, 400};

TEST(BoardLabels, BadgesTakeTheRingsInOrder) {
  // u = 10: r = 8, a badge box 19 px square; three findings on one spot.
  std::vector<kv_board::DrcFinding> f = {finding_at(20, 20), finding_at(20, 20), finding_at(20, 20)};
  const std::size_t chosen[] = {0, 1, 2};
  OccupiedBoxes taken;
  const auto m = place_marker_badges(kView, f, chosen, kPlot, 10, taken);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_TRUE(m[0].placed && !m[0].off_spot);
  EXPECT_FLOAT_EQ(m[0].cx, 200);
  // At 2.4 r = 19.2 px the 45° box still overlaps the first (13.6 px each way),
  // so the second takes 90° (straight up) and the third 180° (left).
  EXPECT_NEAR(m[1].cx, 200, 1e-3);
  EXPECT_NEAR(m[1].cy, 200 - 19.2, 1e-3);
  EXPECT_TRUE(m[1].off_spot);
  EXPECT_NEAR(m[2].cx, 200 - 19.2, 1e-3);
  EXPECT_NEAR(m[2].cy, 200, 1e-3);
  EXPECT_EQ(taken.boxes.size(), 3u);
  EXPECT_EQ(badge_radius(14), 11);
  EXPECT_EQ(badge_radius(5), 7);
}

TEST(BoardLabels, BadgeLimitsAndEdges) {
  std::vector<kv_board::DrcFinding> f(45, finding_at(20, 20));
  f[0] = finding_at(0.1, 20);  // 1 px from the plot edge: outside the clip box, kept unplaced
  f[1].places = {kv_board::DrcPlace{}};  // no position
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < f.size(); ++i) chosen.push_back(i);
  OccupiedBoxes taken;
  const auto m = place_marker_badges(kView, f, chosen, kPlot, 10, taken);
  EXPECT_EQ(m.size(), 40u);
  EXPECT_TRUE(m[0].has_position);
  EXPECT_FALSE(m[0].placed);
  EXPECT_FALSE(m[1].has_position);
  // 38 on one spot: fewer than 25 positions are free of each other; the
  // placed badges never overlap and the rest keep their position unplaced.
  std::size_t placed = 0;
  for (const auto& x : m) placed += x.placed;
  EXPECT_GT(placed, 8u);
  EXPECT_LT(placed, 25u);
  EXPECT_EQ(taken.boxes.size(), placed);
  for (std::size_t a = 0; a < taken.boxes.size(); ++a) {
    OccupiedBoxes others;
    for (std::size_t b = 0; b < taken.boxes.size(); ++b)
      if (b != a) others.reserve(taken.boxes[b]);
    EXPECT_FALSE(others.collides(taken.boxes[a]));
  }
  EXPECT_FALSE(m.back().placed);
  EXPECT_TRUE(m.back().has_position);
}

TEST(BoardLabels, TouchingBoxesDoNotCollide) {
  OccupiedBoxes t;
  t.reserve({0, 0, 10, 10});
  EXPECT_FALSE(t.collides({10, 0, 20, 10}));
  EXPECT_FALSE(t.collides({0, 10, 10, 20}));
  EXPECT_TRUE(t.collides({9.9f, 9.9f, 20, 20}));
}

kv_board::BuiltBoard tag_board() {
  kv_board::BuiltBoard b;
  b.copper_layers = {0, 3};
  const auto part = [](std::string id, std::string des, kv_geom::Rect r, bool bottom = false) {
    kv_board::BoardPart p;
    p.id = std::move(id), p.designator = std::move(des), p.bounds = r, p.placed = true, p.bottom = bottom;
    return p;
  };
  constexpr kv_geom::Coord MM = 1'000'000;
  b.parts = {part("small", "R1", {2 * MM, 2 * MM, 4 * MM, 3 * MM}), part("big", "U1", {10 * MM, 10 * MM, 20 * MM, 20 * MM}),
             part("named", "C1", {25 * MM, 25 * MM, 28 * MM, 27 * MM}), part("noname", "", {30 * MM, 5 * MM, 33 * MM, 8 * MM}),
             part("under", "R2", {5 * MM, 30 * MM, 7 * MM, 32 * MM}, true)};
  kv_board::LegendText des;
  des.owner = {kv_board::ArtOwner::Kind::Part, 2};
  des.kind = kv_board::TextKind::Designator;
  des.text = "C1";
  des.height = MM;  // 10 px tall
  des.bounds = {25 * MM, 28 * MM, 27 * MM, 29 * MM};
  des.layer = {1, 0};
  b.texts = {des};
  return b;
}

TEST(BoardLabels, DesignatorTags) {
  const auto b = tag_board();
  const auto palette = BoardPalette::make(b, true);
  const TextLayer silk[] = {{1, 0}};
  {
    auto canvas = Canvas::make(400, 400);
    OccupiedBoxes taken;
    const auto s = place_designator_tags(*canvas, kView, b, palette, kPlot, 10, RenderSide::Top, silk, false, {}, taken);
    // C1 is named by its own legible silkscreen text; the bottom part is skipped without the far side.
    EXPECT_EQ(s, (LabelSummary{3, 0, 0, 1}));
    EXPECT_EQ(taken.boxes.size(), 4u);  // the legible text and three tags
  }
  {
    auto canvas = Canvas::make(400, 400);
    OccupiedBoxes taken;
    const std::size_t outlined[] = {2};
    const auto s =
        place_designator_tags(*canvas, kView, b, palette, kPlot, 10, RenderSide::Top, silk, true, outlined, taken);
    EXPECT_EQ(s, (LabelSummary{5, 0, 1, 0}));  // the outlined part is tagged even though named
  }
  {
    // A crowded text 1 px from another is not legible, so its part is tagged.
    auto crowded = b;
    auto other = crowded.texts[0];
    other.owner = {kv_board::ArtOwner::Kind::Board, 0};
    other.kind = kv_board::TextKind::Text;
    other.bounds.min_x += 2'100'000, other.bounds.max_x += 2'100'000;
    crowded.texts.push_back(other);
    auto canvas = Canvas::make(400, 400);
    OccupiedBoxes taken;
    const auto s = place_designator_tags(*canvas, kView, crowded, palette, kPlot, 10, RenderSide::Top, silk, false, {}, taken);
    EXPECT_EQ(s.already_named, 0u);
    EXPECT_EQ(s.placed, 4u);
  }
}

TEST(BoardLabels, PadNetNames) {
  kv_board::BuiltBoard b;
  b.nets = {{"usb/DP", 0}, {"a/very/long/net/name", 0}};
  const auto pad = [](std::size_t net, kv_geom::Coord w) {
    kv_board::BoardPad p;
    p.net = net;
    p.layers = {0};
    p.stroke = kv_board::Stroke::dot({10'000'000, 10'000'000}, w);
    return p;
  };
  b.pads = {pad(0, 3'000'000), pad(0, 7'000'000), pad(1, 3'000'000)};
  auto canvas = Canvas::make(400, 400);
  OccupiedBoxes taken;
  const ViewTransform v{0, 10, 400, -10, 10};
  // A 30 px pad takes "DP" for "usb/DP", a 70 px one the whole name; the
  // long name fits a 30 px pad neither whole nor by its last part.
  EXPECT_EQ(label_pad_nets(*canvas, v, b, CopperLayer::FCu, {}, kPlot, taken), 2u);
  const std::size_t only[] = {1};
  EXPECT_EQ(label_pad_nets(*canvas, v, b, CopperLayer::FCu, only, kPlot, taken), 0u);
  EXPECT_EQ(label_pad_nets(*canvas, v, b, CopperLayer::BCu, {}, kPlot, taken), 0u);
  b.pads = {pad(0, 1'000'000)};  // 10 px: nothing fits
  EXPECT_EQ(label_pad_nets(*canvas, v, b, CopperLayer::FCu, {}, kPlot, taken), 0u);
}

}  // namespace
}  // namespace kv_render
