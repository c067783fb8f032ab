// Board pictures of kv-board's fixture designs, built with their fills, connectivity
// and check findings: every side and style, zoomed, highlighted, outlined, with
// markers and the ratsnest, read back by pngcheck and Pillow; and pixel probes at
// pad and hole centres whose pixels the item covers whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kv-board/build.hpp"
#include "kv-board/connectivity.hpp"
#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/board_builder.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-render/board/mod.hpp"
#include "kv-render/palette.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

struct FixtureBuild {
  std::string name;
  kv_board::BuiltBoard board;
  std::vector<kv_board::ZoneFill> fills;
  std::optional<kv_board::Connectivity> connectivity;
  std::vector<kv_board::DrcFinding> findings;

  BuiltBoardView view() const {
    BuiltBoardView v;
    v.board = &board;
    v.fills = fills;
    v.findings = findings;
    v.connectivity = connectivity ? &*connectivity : nullptr;
    return v;
  }
};

// The board's fills, connectivity and findings.
FixtureBuild finish_build(std::string name, kv_board::BuiltBoard board) {
  FixtureBuild f;
  f.name = std::move(name);
  f.board = std::move(board);
  const char* design = f.name.c_str();
  kv_board::FillCache cache;
  auto fills = kv_board::fill_board(f.board, cache, nullptr);
  EXPECT_TRUE(fills) << design;
  if (fills) f.fills = std::move(*fills);
  f.connectivity = kv_board::board_connectivity(f.board, &f.fills);
  auto report = kv_board::run_drc(f.board, &f.fills, *f.connectivity, {});
  EXPECT_TRUE(report) << design;
  if (report) f.findings = std::move(report->findings);
  return f;
}

FixtureBuild fixture_build(const char* design, kv_board::CircuitBundle (*bundle)()) {
  const auto input = kv_board::prepare_board(kv_board::testing::fixture_design(design), bundle());
  EXPECT_TRUE(input) << design;
  auto board = input ? kv_board::build_board(*input, kv_board::EmptyDrawings{})
                     : std::expected<kv_board::BuiltBoard, std::string>(std::unexpected(input.error()));
  EXPECT_TRUE(board) << design << ": " << (board ? "" : board.error());
  return finish_build(design, board ? std::move(*board) : kv_board::BuiltBoard{});
}

// Generated boards with pads of every shape, plated through or not, tracks, vias,
// holes and pours on two and four layers.
FixtureBuild generated_build(std::uint32_t seed, int layers) {
  kv_board::fill_testing::GeneratedBoard g;
  g.layers = layers;
  g.parts = 24;
  return finish_build("generated-" + std::to_string(seed) + "-" + std::to_string(layers),
                      kv_board::fill_testing::generated_board(seed, g));
}

const std::vector<FixtureBuild>& fixtures() {
  static const std::vector<FixtureBuild> all = [] {
    std::vector<FixtureBuild> v;
    v.push_back(fixture_build("usb_led_board", kv_board::testing::usb_bundle));
    v.push_back(fixture_build("can_sensor", kv_board::testing::can_bundle));
    v.push_back(generated_build(3, 2));
    v.push_back(generated_build(7, 4));
    return v;
  }();
  return all;
}

// Boards whose parts have pads (the fixture designs' parts carry none).
const std::vector<FixtureBuild>& padded() {
  static const std::vector<FixtureBuild> all = [] {
    std::vector<FixtureBuild> v;
    for (std::uint32_t seed : {3u, 11u}) v.push_back(generated_build(seed, 2));
    v.push_back(generated_build(7, 4));
    return v;
  }();
  return all;
}

std::array<int, 3> probe(const test::Decoded& d, const ViewTransform& v, double x_mm, double y_mm) {
  const auto x = static_cast<std::size_t>(v.x0 + v.sx * x_mm), y = static_cast<std::size_t>(v.y0 + v.sy * y_mm);
  const std::size_t i = (y * d.width + x) * 3;
  return {d.pixels[i], d.pixels[i + 1], d.pixels[i + 2]};
}

std::array<int, 3> rgb(Rgba c) { return {c.r, c.g, c.b}; }

bool simple_shape(const kv_board::BoardPad& pad) {
  return !std::holds_alternative<kv_board::BoardPadShape::Custom>(pad.shape.shape);
}

TEST(BoardFixtures, EverySideStyleAndOverlayDraws) {
  for (const auto& f : fixtures()) {
    ASSERT_FALSE(f.board.parts.empty()) << f.name;
    const auto& part = f.board.parts.front();
    ASSERT_FALSE(f.board.nets.empty()) << f.name;
    const std::string net = f.board.nets.back().name;
    int drawn = 0;
    for (RenderSide side : {RenderSide::Top, RenderSide::Bottom})
      for (RenderStyle style : {RenderStyle::Fab, RenderStyle::Diagram}) {
        BoardViewRequest plain;
        plain.side = side;
        plain.style = style;
        BoardViewRequest zoom = plain;
        zoom.focus = BoardFocus{BoardFocus::Kind::Part, part.designator.empty() ? part.id : part.designator};
        BoardViewRequest marked = plain;
        marked.nets = {net};
        marked.parts = {part.id};
        marked.markers = true;
        marked.ratsnest = true;
        const auto base = render_board_picture(plain, f.view());
        ASSERT_TRUE(base) << f.name << ": " << base.error();
        for (const BoardViewRequest* r : {&plain, &zoom, &marked}) {
          const auto pic = render_board_picture(*r, f.view());
          ASSERT_TRUE(pic) << f.name << ": " << pic.error();
          const auto d = test::checked_decode(pic->png, "fixture_" + f.name + "_" + std::to_string(drawn++));
          EXPECT_EQ(d.width, r->width);
          EXPECT_EQ(d.height, r->height);
          EXPECT_FALSE(pic->caption.empty());
          EXPECT_FALSE(pic->legend.empty());
          if (r != &plain) {
            EXPECT_NE(pic->png, base->png) << f.name << ": the zoom or overlays changed nothing";
          }
        }
      }
  }
}

// Copper and mask only, no labels: the centre of every exposed pad without a hole
// shows the finish, every hole of a pad the drill colour; in the diagram of F.Cu
// alone its pads are the layer's colour 22 % darker. Seen from either side.
TEST(BoardFixtures, PadAndHoleProbes) {
  for (const auto& f : padded()) {
    int probed = 0;
    for (RenderSide side : {RenderSide::Top, RenderSide::Bottom}) {
      const std::uint8_t side_index = side == RenderSide::Top ? 0 : 1;
      const kv_board::CopperCode outer = side == RenderSide::Top ? kv_board::F_CU : kv_board::B_CU;
      BoardViewRequest fab;
      fab.side = side;
      fab.designators = false;
      const RenderLayer near{RenderLayer::Kind::Layer, side == RenderSide::Top ? CopperLayer::FCu : CopperLayer::BCu};
      fab.layers = {near, RenderLayer{RenderLayer::Kind::Mask}};
      BoardViewRequest diagram = fab;
      diagram.style = RenderStyle::Diagram;
      diagram.layers = {near};
      const auto checked = check_board_view(fab, f.view());
      ASSERT_TRUE(checked) << checked.error();
      const auto view = board_view_geometry(fab.width, fab.height, side, checked->focus.view).view;
      const auto fab_pic = render_board_picture(fab, f.view());
      const auto diagram_pic = render_board_picture(diagram, f.view());
      ASSERT_TRUE(fab_pic && diagram_pic) << f.name;
      const auto fd = test::checked_decode(fab_pic->png, "fixture_probe_fab");
      const auto dd = test::checked_decode(diagram_pic->png, "fixture_probe_diagram");
      const auto fab_palette = BoardPalette::make(f.board, false);
      const double s = std::abs(view.sx);
      for (const auto& pad : f.board.pads) {
        if (!pad.on_layer(outer) || !simple_shape(pad)) continue;
        const auto b = pad.bounds();
        // At least 8 px across each way, so the centre pixel lies well inside.
        if ((b.max_x - b.min_x) * 1e-6 * s < 8 || (b.max_y - b.min_y) * 1e-6 * s < 8) continue;
        const double x = pad.position.x * 1e-6, y = pad.position.y * 1e-6;
        const std::string where = f.name + " pad " + pad.number + " at " + std::to_string(x) + ", " + std::to_string(y);
        // Another item's hole inside the pad would show instead.
        const bool foreign_hole = std::any_of(f.board.holes.begin(), f.board.holes.end(), [&](const kv_board::BoardHole& h) {
          const bool own = pad.hole && h.centre == pad.hole->centre;
          const kv_geom::Coord r = h.diameter / 2;
          return !own && h.centre.x + r >= b.min_x && h.centre.x - r <= b.max_x && h.centre.y + r >= b.min_y &&
                 h.centre.y - r <= b.max_y;
        });
        if (foreign_hole) continue;
        if (pad.hole) {
          if (pad.hole->diameter * 1e-6 * s < 6) continue;
          EXPECT_EQ(probe(fd, view, x, y), rgb(fab_palette.drill_hole)) << where;
        } else {
          const bool open = std::find(pad.mask.begin(), pad.mask.end(), side_index) != pad.mask.end();
          EXPECT_EQ(probe(fd, view, x, y), rgb(open ? fab_palette.finish : fab_palette.copper_under_mask)) << where;
          if (side == RenderSide::Top) {
            EXPECT_EQ(probe(dd, view, x, y), (std::array<int, 3>{165, 55, 21})) << where;
          }
        }
        ++probed;
      }
    }
    EXPECT_GT(probed, 0) << f.name;
  }
}

}  // namespace
}  // namespace kv_render
