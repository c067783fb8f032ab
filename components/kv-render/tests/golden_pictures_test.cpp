// Board pictures and 3D views against golden PNGs that were looked at when
// they were made (KV_RENDER_WRITE_GOLDEN=1 writes them again, on purpose
// only). Two pictures match when at most 0.5 % of their pixels differ by more
// than 8 in some channel; the goldens are decoded by Pillow, not by us.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kv-board/tests/hand_board.hpp"
#include "kv-geom/path.hpp"
#include "kv-render/board/mod.hpp"
#include "kv-render/view3d.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

using kv_board::testing::MM;
using kv_board::testing::rect_polygon;
using kv_geom::Point;

struct GoldenBoard {
  kv_board::testing::HandBoard h{{kv_board::F_CU, kv_board::B_CU}, 3};
  std::vector<kv_board::ZoneFill> fills;
  GoldenBoard() {
    auto& b = h.board;
    b.nets = {{"GND", 0}, {"SDA", 0}, {"VBUS", 0}};
    b.area = kv_geom::PolygonSet::from_polygon(rect_polygon(0, 0, 30 * MM, 20 * MM));
    b.outline.polygons = b.area;
    const Point corners[] = {{0, 0}, {30 * MM, 0}, {30 * MM, 20 * MM}, {0, 20 * MM}, {0, 0}};
    b.outline.paths.push_back(*kv_geom::Path::from_points(corners));
    b.parts[0].id = "mcu/u1";
    b.parts[0].designator = "U1";
    b.parts[0].bounds = {4 * MM, 4 * MM, 12 * MM, 10 * MM};
    b.parts[0].courtyard = {{4 * MM, 4 * MM}, {12 * MM, 4 * MM}, {12 * MM, 10 * MM}, {4 * MM, 10 * MM}};
    for (int i = 0; i < 4; ++i) {
      const std::size_t p = h.pad({(5 + 2 * i) * MM, 5 * MM}, 1'200'000, i % 3);
      b.pads[p].shape.shape = kv_board::BoardPadShape::Circle{1'200'000};
      b.pads[p].mask = {0};
      b.pads[p].number = std::to_string(i + 1);
    }
    const std::size_t th = h.pad({20 * MM, 5 * MM}, 2 * MM, 2, {kv_board::F_CU, kv_board::B_CU});
    b.pads[th].shape.shape = kv_board::BoardPadShape::Circle{2 * MM};
    b.pads[th].mask = {0, 1};
    kv_board::BoardHole hole;
    hole.centre = {20 * MM, 5 * MM};
    hole.diameter = MM;
    hole.net = 2;
    b.holes.push_back(hole);
    h.line(1, 300'000, {{7 * MM, 5 * MM}, {7 * MM, 14 * MM}, {18 * MM, 14 * MM}});
    h.line(2, 500'000, {{20 * MM, 5 * MM}, {26 * MM, 12 * MM}}, kv_board::B_CU);
    h.via({18 * MM, 14 * MM}, 800'000, 1);
    kv_board::BoardHole via_hole;
    via_hole.centre = {18 * MM, 14 * MM};
    via_hole.diameter = 400'000;
    via_hole.net = 1;
    b.holes.push_back(via_hole);
    kv_board::BoardGraphic silk;
    silk.layer = {1, 0};
    silk.width = 150'000;
    silk.shape = kv_board::BoardGraphic::Line{{3 * MM, 11 * MM}, {13 * MM, 11 * MM}};
    b.drawings.push_back(silk);
    kv_geom::Polygon pour = rect_polygon(1 * MM, 15'500'000, 29 * MM, 19 * MM);
    pour.holes.push_back(rect_polygon(10 * MM, 16 * MM, 14 * MM, 18 * MM).outer);
    fills = kv_board::testing::fill_list(kv_board::testing::hand_fill(kv_board::F_CU, 0, {pour}),
                                         kv_board::testing::hand_fill(kv_board::B_CU, 0, {rect_polygon(1 * MM, 1 * MM, 29 * MM, 3 * MM)}));
    for (auto& fill : fills)
      for (const auto& piece : fill.pieces) fill.copper.polygons.push_back(piece.polygons().polygons.front());
    h.done();
  }
};

// The share of pixels with a channel more than 8 away.
double differing_share(const test::Decoded& a, const test::Decoded& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1;
  std::size_t differ = 0;
  for (std::size_t i = 0; i + 2 < a.pixels.size(); i += 3) {
    bool d = false;
    for (int k = 0; k < 3; ++k) d = d || std::abs(int{a.pixels[i + k]} - int{b.pixels[i + k]}) > 8;
    differ += d;
  }
  return static_cast<double>(differ) / static_cast<double>(a.pixels.size() / 3);
}

void expect_golden(const std::vector<std::uint8_t>& png, const std::string& name) {
  const std::string golden = std::string(KV_TEST_DATA_DIR) + "/golden/" + name + ".png";
  if (std::getenv("KV_RENDER_WRITE_GOLDEN")) test::write_file(golden, png);
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  const auto ours = test::checked_decode(png, "golden_" + name);
  std::ifstream in(golden, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto theirs = test::checked_decode(bytes, "golden_ref_" + name);
  EXPECT_LE(differing_share(ours, theirs), 0.005) << name;
}

std::vector<std::uint8_t> board_png(const GoldenBoard& gb, BoardViewRequest r) {
  BuiltBoardView view;
  view.board = &gb.h.board;
  view.fills = gb.fills;
  auto pic = render_board_picture(r, view);
  EXPECT_TRUE(pic) << pic.error();
  return pic ? pic->png : std::vector<std::uint8_t>{};
}

TEST(GoldenPictures, BoardLegendReadsAsWritten) {
  const GoldenBoard gb;
  BuiltBoardView view;
  view.board = &gb.h.board;
  view.fills = gb.fills;
  BoardViewRequest r;
  r.width = 480;
  r.height = 360;
  r.style = RenderStyle::Diagram;
  r.nets = {"SDA"};
  r.parts = {"U1"};
  r.ratsnest = true;
  const auto pic = render_board_picture(r, view);
  ASSERT_TRUE(pic);
  const std::string want =
      "TOP view of the board, seen from above (right = +X, up = +Y), orthographic, in diagram colors.\n"
      "Grid lines every 5 mm; the rulers give board coordinates in mm. The origin (0, 0), the board's center, is the "
      "circled cross, and the darker grid lines are x = 0 and y = 0. The arrows in the corner point along +X and +Y.\n"
      "The board is 30 \u00d7 20 mm, 2 copper layers (F.Cu, B.Cu), checked against the generic rules; 1 part placed (1 "
      "on top, 0 on the bottom).\n"
      "Shown: top copper F.Cu (red-orange); bottom copper B.Cu (blue), paler, beneath; drill holes in white with a dark "
      "rim; the top silkscreen in black; the board's edge in dark gold. On each copper layer pads are a shade darker "
      "than tracks and zone pours a light tint of the layer's color with dashed outlines; vias are gray rings.\n"
      "Zone pours: GND on F.Cu and B.Cu.\n";
  EXPECT_TRUE(pic->legend.starts_with(want)) << pic->legend;
  EXPECT_NE(pic->legend.find("\nHighlighted in their layers' colors: net SDA (1 pad, 1 track (20 mm), 1 via); everything "
                             "else is dimmed.\nOutlined in magenta: U1 (`mcu/u1`).\nRatsnest: not "
                             "available (the board's connectivity wasn't worked out).\nDesignators: parts carry a tag at "
                             "each part's center, dark on a white tag; outlined parts' tags are magenta.\nSilkscreen checks: "
                             "nothing found in this view."),
            std::string::npos)
      << pic->legend;
}

TEST(GoldenPictures, Boards) {
  const GoldenBoard gb;
  struct Row {
    const char* name;
    RenderStyle style;
    RenderSide side;
    bool zoom, highlight;
  } rows[] = {
      {"board_fab_top", RenderStyle::Fab, RenderSide::Top, false, false},
      {"board_fab_bottom", RenderStyle::Fab, RenderSide::Bottom, false, false},
      {"board_diagram_top", RenderStyle::Diagram, RenderSide::Top, false, false},
      {"board_diagram_bottom", RenderStyle::Diagram, RenderSide::Bottom, false, false},
      {"board_diagram_zoom", RenderStyle::Diagram, RenderSide::Top, true, false},
      {"board_diagram_highlight", RenderStyle::Diagram, RenderSide::Top, false, true},
  };
  for (const Row& row : rows) {
    BoardViewRequest r;
    r.width = 480;
    r.height = 360;
    r.style = row.style;
    r.side = row.side;
    if (row.zoom) r.focus = BoardFocus{BoardFocus::Kind::Part, "U1", {0, 0}, {0, 0}};
    if (row.highlight) r.nets = {"SDA"}, r.parts = {"U1"};
    expect_golden(board_png(gb, r), row.name);
  }
}

// A board slab with two parts, one of them black, one white.
Mesh3d golden_mesh() {
  Mesh3d m;
  const auto box = [&](std::string name, std::string label, std::array<float, 3> lo, std::array<float, 3> hi) {
    const auto base = static_cast<std::uint32_t>(m.positions.size() / 3);
    const auto first = static_cast<std::uint32_t>(m.indices.size() / 3);
    for (int k = 0; k < 8; ++k)
      for (int a = 0; a < 3; ++a) m.positions.push_back((k >> a) & 1 ? hi[a] : lo[a]);
    const std::uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& f : faces)
      for (std::uint32_t i : {f[0], f[1], f[2], f[0], f[2], f[3]}) m.indices.push_back(base + i);
    m.groups.push_back({std::move(name), std::move(label), first, first + 12});
  };
  box("board", "", {0, 0, 0}, {30, 20, 1.6f});
  box("mcu/u1", "U1", {4, 4, 1.6f}, {12, 10, 3});
  box("led", "D1", {20, 12, 1.6f}, {23, 14, 3.5f});
  m.colors.kind = MeshColors::Kind::PerTriangle;
  for (std::size_t t = 0; t < 36; ++t)
    m.colors.list.push_back(t < 12 ? Rgb8{29, 107, 70} : t < 24 ? Rgb8{0, 0, 0} : Rgb8{255, 255, 255});
  return m;
}

TEST(GoldenPictures, ThreeDViews) {
  const Mesh3d m = golden_mesh();
  using K = ViewDirection::Kind;
  const std::pair<K, const char*> rows[] = {{K::Top, "view3d_top"},     {K::Bottom, "view3d_bottom"},
                                            {K::Front, "view3d_front"}, {K::Right, "view3d_right"},
                                            {K::Iso, "view3d_iso"}};
  for (const auto& [kind, name] : rows) {
    View3dRequest r{{kind}, {"D1"}, {}, 400, 300};
    auto pic = render_view3d(m, r);
    ASSERT_TRUE(pic) << pic.error();
    expect_golden(pic->png, name);
  }
}

}  // namespace
}  // namespace kv_render
