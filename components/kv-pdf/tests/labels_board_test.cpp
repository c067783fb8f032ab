// Designator labels on kv-board's fixture boards, drawn as the assembly drawing
// draws them: every label inside the area, and the same placements every run.
#include <gtest/gtest.h>

#include "../../kv-board/tests/board_builder.hpp"
#include "kv-board/build.hpp"
#include "kv-pdf/labels.hpp"
#include "kv-pdf/pdf.hpp"
#include "render_golden.hpp"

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

// The drawings the fixture designs name, from kv-board's svg fixtures.
class BoardDrawings final : public kv_board::DrawingSource {
 public:
  std::expected<kv_board::DrawingRings, std::string> load(std::string_view name) const override {
    if (name != "logo") return kv_board::EmptyDrawings{}.load(name);
    auto art = kv_board::import_svg_artwork(
        kv_board::testing::read_file(kv_board::testing::components_dir() / "kv-board" / "tests" /
                                     "data" / "svg" / "logo_editor.svg"),
        kv_board::SvgImportOptions{});
    if (!art) return std::unexpected(art.error());
    return std::move(art->rings);
  }
};

std::expected<kv_board::BuiltBoard, std::string> fixture_board(const std::string& name) {
  using namespace kv_board::testing;
  const kv_board::CircuitBundle bundle = name == "usb_led_board" ? usb_bundle()
                                         : name == "can_sensor"  ? can_bundle()
                                                                 : four_layer_bundle();
  auto input = kv_board::prepare_board(fixture_design(name), bundle);
  if (!input) return std::unexpected(input.error());
  return kv_board::build_board(*input, BoardDrawings{});
}

TEST(PdfLabelBoards, FixtureBoardsLabelInsideTheAreaTheSameEveryRun) {
  for (const char* name : {"usb_led_board", "can_sensor", "four_layer_board"}) {
    SCOPED_TRACE(name);
    auto board = fixture_board(name);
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

// The drawing as an assembly page: a grey frame band (even-odd), pads filled,
// bodies outlined, the origin mark, and each label at its place with its leader.
PdfPage assembly_page(const Drawing& d, const std::vector<LabelPlacement>& placed) {
  PdfPage page{.width = 297, .height = 210};
  auto frame = rect_path({5, 5}, {292, 205});
  const auto inner = rect_path({d.area.min_x, d.area.min_y}, {d.area.max_x, d.area.max_y});
  frame.insert(frame.end(), inner.begin(), inner.end());
  page.ops.push_back(
      PdfPath{PdfStroke{.width = 0.35}, PdfFill{{225, 225, 225}, true}, std::move(frame)});
  for (const auto& o : d.obstacles) {
    if (const auto* ring = std::get_if<ObstacleShape::Ring>(&o.shape.shape))
      page.ops.push_back(PdfPath{std::nullopt, PdfFill{{150, 150, 150}, false},
                                 polyline_path(ring->points, true)});
    else if (const auto* body = std::get_if<ObstacleShape::PartBody>(&o.shape.shape))
      page.ops.push_back(PdfPath{
          PdfStroke{.width = 0.2}, std::nullopt,
          rect_path({body->box.min_x, body->box.min_y}, {body->box.max_x, body->box.max_y})});
  }
  page.ops.push_back(
      PdfPath{PdfStroke{.width = 0.25}, PdfFill{{255, 255, 255}, false}, circle_path({20, 20}, 2)});
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const DesignatorLabel& l = d.labels[i];
    const LabelPlacement& p = placed[i];
    if (p.kind == LabelPlacement::Kind::Leader)
      page.line(p.leader_from, p.leader_to, PdfStroke{.width = 0.15});
    const auto [first, has_second, second] = label_baselines(l, p);
    page.text({.text = l.text,
               .at = first,
               .size = p.size,
               .rotation = p.angle,
               .bold = l.bold,
               .align = TextAlign::Center});
    if (has_second)
      page.text({.text = *l.second_line,
                 .at = second,
                 .size = std::max(0.72 * p.size, 0.9),
                 .rotation = p.angle,
                 .align = TextAlign::Center});
  }
  return page;
}

// A drawing with real pads (the fixture boards' parts have none): a row of
// resistors too narrow for their labels, an SOIC with room inside, a connector
// whose pads fill its body and a tight cluster of small capacitors.
Drawing parts_drawing() {
  Drawing d;
  d.area = {10, 10, 287, 200};
  auto part = [&](const std::string& name, std::optional<std::string> value, PdfBox body,
                  std::vector<PdfBox> pads, double angle) {
    const auto owner = static_cast<std::uint64_t>(d.labels.size());
    d.labels.push_back({name,
                        std::move(value),
                        owner,
                        {(body.min_x + body.max_x) / 2, (body.min_y + body.max_y) / 2},
                        body,
                        3.0,
                        angle,
                        false});
    d.obstacles.push_back({owner, {ObstacleShape::PartBody{body}}});
    for (const PdfBox& b : pads)
      d.obstacles.push_back(
          {owner,
           {ObstacleShape::Ring{
               {{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y}, {b.min_x, b.max_y}}}}});
  };
  for (int i = 0; i < 8; ++i) {
    const double x = 30 + i * 13.0;
    part("R" + std::to_string(i + 1), std::nullopt, {x, 40, x + 11, 45},
         {{x, 40, x + 4, 45}, {x + 7, 40, x + 11, 45}}, 0);
  }
  std::vector<PdfBox> soic;
  for (int k = 0; k < 4; ++k) {
    soic.push_back({176, 82 + k * 7.0, 182, 85 + k * 7.0});
    soic.push_back({208, 82 + k * 7.0, 214, 85 + k * 7.0});
  }
  part("U1", std::string("STM32G0"), {180, 78, 210, 108}, soic, 0);
  std::vector<PdfBox> header;
  for (int k = 0; k < 6; ++k) header.push_back({40 + k * 8.0, 120, 46 + k * 8.0, 128});
  part("J1", std::nullopt, {38, 118, 88, 130}, header, 0);
  for (int k = 0; k < 6; ++k) {
    const double x = 120 + (k % 3) * 7.5, y = 150 + (k / 3) * 7.0;
    part("C" + std::to_string(k + 1), std::nullopt, {x, y, x + 6, y + 3},
         {{x, y, x + 2, y + 3}, {x + 4, y, x + 6, y + 3}}, k % 2 ? 90 : 0);
  }
  d.obstacles.push_back({std::nullopt, {ObstacleShape::Box{{18, 18, 22, 22}}}});  // origin mark
  return d;
}

TEST(PdfLabelBoards, PopplerDrawsTheLabelledPartsAsTheGolden) {
  const Drawing d = parts_drawing();
  const auto placed = place_designator_labels(d.labels, d.obstacles, d.area);
  ASSERT_EQ(placed.size(), d.labels.size());
  auto file =
      write_pdf_document({assembly_page(d, placed)}, {}, {.title = "Assembly", .subject = ""});
  ASSERT_TRUE(file) << file.error();
  testing::expect_page_like_golden(*file, 1, "labelled_parts");
}

}  // namespace
}  // namespace kv_pdf
