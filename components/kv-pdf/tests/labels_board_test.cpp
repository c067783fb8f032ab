// Designator labels on kv-board's fixture boards, drawn as the assembly drawing
// draws them: every label inside the area, and the same placements every run.
#include <gtest/gtest.h>

#include "../../kv-board/tests/board_builder.hpp"
#include "kv-board/build.hpp"
#include "kv-pdf/labels.hpp"

namespace kv_pdf {
namespace {

struct Drawing {
  std::vector<DesignatorLabel> labels;
  std::vector<LabelObstacle> obstacles;
  PdfBox area;
};

// The board scaled onto an A4 landscape area, y down; pads as rings, bodies as boxes.
Drawing drawing_of(const kv_board::BuiltBoard& board) {
  Drawing d;
  d.area = {10, 10, 287, 200};
  kv_geom::Rect box = board.parts.front().bounds;
  for (const auto& p : board.parts) box = kv_geom::Rect::union_(box, p.bounds);
  const double scale = std::min(257.0 / double(box.width()), 170.0 / double(box.height()));
  auto page = [&](const kv_geom::Rect& r) {
    return PdfBox{
        20 + double(r.min_x - box.min_x) * scale, 20 + double(box.max_y - r.max_y) * scale,
        20 + double(r.max_x - box.min_x) * scale, 20 + double(box.max_y - r.min_y) * scale};
  };
  for (std::size_t i = 0; i < board.parts.size(); ++i) {
    const auto& part = board.parts[i];
    if (!part.placed) continue;
    const PdfBox body = page(part.bounds);
    d.labels.push_back({part.designator,
                        part.value,
                        i,
                        {(body.min_x + body.max_x) / 2, (body.min_y + body.max_y) / 2},
                        body,
                        2.0,
                        part.rotation,
                        false});
    d.obstacles.push_back({i, {ObstacleShape::PartBody{body}}});
    for (std::size_t k = part.pads.begin; k < part.pads.end; ++k) {
      const PdfBox b = page(board.pads[k].bounds());
      d.obstacles.push_back(
          {i,
           {ObstacleShape::Ring{
               {{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}}}}});
    }
  }
  d.obstacles.push_back({std::nullopt, {ObstacleShape::Box{{18, 18, 22, 22}}}});  // origin mark
  return d;
}

TEST(PdfLabelBoards, FixtureBoardsLabelInsideTheAreaTheSameEveryRun) {
  using namespace kv_board::testing;
  const std::pair<const char*, kv_board::CircuitBundle> cases[] = {{"usb_led_board", usb_bundle()},
                                                                   {"can_sensor", can_bundle()}};
  for (const auto& [name, bundle] : cases) {
    SCOPED_TRACE(name);
    auto input = kv_board::prepare_board(fixture_design(name), bundle);
    ASSERT_TRUE(input) << input.error();
    const kv_board::EmptyDrawings drawings;
    auto board = kv_board::build_board(*input, drawings);
    ASSERT_TRUE(board) << board.error();
    const Drawing d = drawing_of(*board);
    ASSERT_FALSE(d.labels.empty());
    const auto placed = place_designator_labels(d.labels, d.obstacles, d.area);
    ASSERT_EQ(placed.size(), d.labels.size());
    EXPECT_EQ(place_designator_labels(d.labels, d.obstacles, d.area), placed);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const PdfBox b = label_box(d.labels[i], placed[i].center, placed[i].size, placed[i].angle);
      EXPECT_TRUE(b.min_x >= d.area.min_x && b.min_y >= d.area.min_y && b.max_x <= d.area.max_x &&
                  b.max_y <= d.area.max_y)
          << d.labels[i].text;
      EXPECT_GE(placed[i].size, 1.0) << d.labels[i].text;
    }
  }
}

}  // namespace
}  // namespace kv_pdf
