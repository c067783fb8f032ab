// The diagram copper of a fixture board drawn by us and written as SVG by a
// helper of its own for librsvg: the two pictures must agree to a PSNR
// threshold, and a picture missing its pads must not.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "kv-board/tests/hand_board.hpp"
#include "kv-render/board/draw.hpp"
#include "kv-render/png.hpp"
#include "readback.hpp"

namespace kv_render {
namespace {

using kv_board::testing::MM;
using kv_board::testing::rect_polygon;
using kv_geom::Point;


// Two layers: pads through both, tracks on each, a pour with a hole on B.Cu, vias.
struct Board {
  kv_board::testing::HandBoard h{{kv_board::F_CU, kv_board::B_CU}, 2};
  std::vector<kv_board::ZoneFill> fills;
  Board() {
    auto& b = h.board;
    b.area = kv_geom::PolygonSet::from_polygon(rect_polygon(0, 0, 40 * MM, 20 * MM));
    b.outline.polygons = b.area;
    for (int i = 0; i < 4; ++i) {
      const std::size_t p = h.pad({(5 + 8 * i) * MM, 5 * MM}, 2 * MM, i % 2, {kv_board::F_CU, kv_board::B_CU});
      b.pads[p].shape.shape = kv_board::BoardPadShape::Circle{2 * MM};
    }
    h.line(0, 600'000, {{5 * MM, 5 * MM}, {5 * MM, 15 * MM}, {20 * MM, 15 * MM}});
    h.line(1, 300'000, {{13 * MM, 5 * MM}, {35 * MM, 12 * MM}}, kv_board::B_CU);
    h.via({20 * MM, 15 * MM}, 1'200'000, 0);
    kv_geom::Polygon pour = rect_polygon(24 * MM, 1 * MM, 39 * MM, 19 * MM);
    pour.holes.push_back(rect_polygon(28 * MM, 8 * MM, 33 * MM, 14 * MM).outer);
    fills = kv_board::testing::fill_list(kv_board::testing::hand_fill(kv_board::B_CU, 0, {pour}));
    h.done();
  }
};

std::string colour(Rgba c, const char* what) {
  std::ostringstream s;
  s << what << "='rgb(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")' " << what << "-opacity='"
    << c.a / 255.0 << "'";
  return s.str();
}

// The SVG the drawing should match, written from the board's items directly.
std::string board_svg(const Board& bd, const ViewTransform& v) {
  const auto X = [&](kv_geom::Coord x) { return v.x0 + v.sx * (x * 1e-6); };
  const auto Y = [&](kv_geom::Coord y) { return v.y0 + v.sy * (y * 1e-6); };
  std::ostringstream s;
  s << "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'>";
  s << "<rect width='800' height='600' fill='rgb(230,233,227)'/>";
  s << "<rect x='" << X(0) << "' y='" << Y(20 * MM) << "' width='" << 40 * v.s << "' height='" << 20 * v.s
    << "' fill='rgb(251,251,247)'/>";
  // From the top B.Cu is far (alpha 107, pours 26), F.Cu near.
  struct Layer {
    kv_board::CopperCode code;
    Rgba base;
    std::uint8_t alpha, pour;
  } layers[] = {{kv_board::B_CU, {42, 101, 209, 255}, 107, 26}, {kv_board::F_CU, {212, 71, 27, 255}, 255, 61}};
  for (const Layer& l : layers) {
    for (const auto& fill : bd.fills) {
      if (fill.layer != l.code) continue;
      s << "<path fill-rule='evenodd' " << colour({l.base.r, l.base.g, l.base.b, l.pour}, "fill") << " d='";
      for (const auto& piece : fill.pieces)
        for (const auto& poly : piece.polygons().polygons)
          for (const kv_geom::Contour& ring : poly.rings()) {
            for (std::size_t i = 0; i < ring.points.size(); ++i)
              s << (i ? " L" : " M") << X(ring.points[i].x) << " " << Y(ring.points[i].y);
            s << " Z";
          }
      s << "'/>";
    }
    for (const auto& t : bd.h.board.tracks) {
      if (t.layer != l.code) continue;
      s << "<path fill='none' stroke-linecap='round' stroke-linejoin='round' stroke-width='" << t.width * 1e-6 * v.s
        << "' " << colour({l.base.r, l.base.g, l.base.b, l.alpha}, "stroke") << " d='";
      for (const auto& piece : t.pieces) {
        const auto& line = std::get<kv_board::TrackPiece::Line>(piece.piece);
        s << " M" << X(line.a.x) << " " << Y(line.a.y) << " L" << X(line.b.x) << " " << Y(line.b.y);
      }
      s << "'/>";
    }
    const auto dark = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::round(c - 0.22 * c)); };
    s << "<g " << colour({dark(l.base.r), dark(l.base.g), dark(l.base.b), l.alpha}, "fill") << ">";
    for (const auto& pad : bd.h.board.pads)
      s << "<circle cx='" << X(pad.position.x) << "' cy='" << Y(pad.position.y) << "' r='" << 1.0 * v.s << "'/>";
    s << "</g>";
  }
  for (const auto& via : bd.h.board.vias)
    s << "<circle cx='" << X(via.position.x) << "' cy='" << Y(via.position.y) << "' r='" << via.diameter * 0.5e-6 * v.s
      << "' fill='rgb(128,136,142)'/>";
  s << "</svg>";
  return s.str();
}

struct BoardRsvgDrawn {
  std::vector<std::uint8_t> ours, theirs;
};

BoardRsvgDrawn draw_both(bool drop_pads) {
  Board bd;
  if (drop_pads)
    for (auto& pad : bd.h.board.pads) pad.layers.clear();  // the broken copy draws no pads
  const auto g = board_view_geometry(800, 600, RenderSide::Top, {0, 0, 40, 20});
  auto canvas = Canvas::make(800, 600);
  const auto palette = BoardPalette::make(bd.h.board, true);
  canvas->clear(palette.background);
  const auto set = *resolve_board_layers(bd.h.board, RenderSide::Top, RenderStyle::Diagram, {});
  const auto& l = g.layout;
  const auto ctx = BoardDrawContext::make(*canvas, g.view, bd.h.board, std::span(bd.fills), set, palette, true,
                                          {l.plot_left, l.plot_top, l.plot_right, l.plot_bottom});
  draw_board_body(ctx);
  draw_copper_diagram(ctx);
  Board reference;
  return {canvas_rgb_bytes(*canvas), test::rsvg_rgb(board_svg(reference, g.view), drop_pads ? "board_broken" : "board")};
}

TEST(BoardRsvgCrossCheck, DiagramCopperAgreesWithLibrsvg) {
  const BoardRsvgDrawn d = draw_both(false);
  const double p = test::psnr(d.ours, d.theirs);
  EXPECT_GT(p, 30.0) << "PSNR " << p;
}

TEST(BoardRsvgCrossCheck, APictureWithoutItsPadsFallsBelow) {
  const BoardRsvgDrawn d = draw_both(true);
  const double p = test::psnr(d.ours, d.theirs);
  EXPECT_LT(p, 30.0) << "PSNR " << p;
}

}  // namespace
}  // namespace kv_render
