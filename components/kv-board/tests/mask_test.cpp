// Mask openings and the printed silkscreen on hand-made boards, with the board's own gap
// tests and Boost.Geometry areas as independent judges of the clipped ink.
#include "kv-board/mask.hpp"

#include <gtest/gtest.h>

#include "geometry_oracle.hpp"
#include "printed_board.hpp"
#include "kv-board/copper.hpp"
#include "kv-geom/spatial.hpp"
#include "kv-geom/stroke.hpp"

namespace kv_board {
namespace {

using testing::PrintedBoard;
using testing::rect_set;
constexpr Coord MASK_MM = 1'000'000;
constexpr BoardLayer TOP_SILK{1, 0};
constexpr BoardLayer TOP_MASK{2, 0};

TEST(DrawingStrokes, ShapesBecomeStrokes) {
  const auto arc = *kv_geom::CircularArc::new_({0, 0}, {MASK_MM, 0}, {0, MASK_MM}, false);
  auto polygons = rect_set(0, 0, MASK_MM, MASK_MM);
  polygons.polygons.push_back(rect_set(2 * MASK_MM, 0, 3 * MASK_MM, MASK_MM).polygons[0]);

  const auto from_polygons = drawing_strokes(polygons, 200'000);
  ASSERT_EQ(from_polygons.size(), 2u);
  EXPECT_EQ(from_polygons[1], Stroke::polygon(polygons.polygons[1], 0));

  EXPECT_EQ(drawing_strokes(BoardGraphic::Line{{0, 0}, {MASK_MM, 0}}, 200'000),
            std::vector<Stroke>{Stroke::segment({0, 0}, {MASK_MM, 0}, 200'000)});
  EXPECT_EQ(drawing_strokes(BoardGraphic::Line{{5, 5}, {5, 5}}, 200'000),
            std::vector<Stroke>{Stroke::dot({5, 5}, 200'000)});

  const auto from_arc = drawing_strokes(arc, 200'000);
  ASSERT_GT(from_arc.size(), 2u);
  for (const Stroke& s : from_arc) EXPECT_EQ(s.width, 201'000);
  EXPECT_EQ(std::get<Segment>(from_arc.front().shape).a, (Point{MASK_MM, 0}));
  EXPECT_EQ(std::get<Segment>(from_arc.back().shape).b, (Point{0, MASK_MM}));
}

TEST(MaskItems, PadsOfPlacedPartsThenMaskDrawings) {
  PrintedBoard h(20 * MASK_MM);
  const auto placed = h.placed_part();
  const auto waiting = h.part(false);
  const auto a = h.round_pad(placed, {5 * MASK_MM, 5 * MASK_MM}, MASK_MM);
  h.board.pads[a].mask_margin = 50'000;
  h.board.pads[a].net = 3;
  const auto shrunk = h.round_pad(placed, {8 * MASK_MM, 5 * MASK_MM}, MASK_MM, "2");
  h.board.pads[shrunk].mask_margin = -MASK_MM;  // vanishes
  h.pad(placed, BoardPadShape{BoardPadShape::Circle{MASK_MM}}, {9 * MASK_MM, 5 * MASK_MM}, "3", {1});
  h.round_pad(waiting, {25 * MASK_MM, 5 * MASK_MM}, MASK_MM);
  const auto loose = h.drawing(rect_set(0, 0, MASK_MM, MASK_MM), 0, TOP_MASK);
  h.drawing(rect_set(0, 0, MASK_MM, MASK_MM), 0, TOP_MASK, waiting);
  h.drawing(BoardGraphic::Line{{0, 0}, {MASK_MM, 0}}, 200'000, BoardLayer{2, 1});

  const auto top = mask_items(h.board, 0);
  ASSERT_TRUE(top.has_value());
  ASSERT_EQ(top->size(), 2u);
  EXPECT_EQ((*top)[0],
            (MaskItem{{MaskSource::Kind::Pad, a}, 3, Stroke::dot({5 * MASK_MM, 5 * MASK_MM}, 1'100'000)}));
  EXPECT_EQ((*top)[1].source, (MaskSource{MaskSource::Kind::Drawing, loose}));
  EXPECT_EQ((*top)[1].net, std::nullopt);
  EXPECT_EQ((*top)[1].stroke.width, 0);

  const auto bottom = mask_items(h.board, 1);
  ASSERT_TRUE(bottom.has_value());
  ASSERT_EQ(bottom->size(), 2u);
  EXPECT_EQ((*bottom)[1].stroke, Stroke::segment({0, 0}, {MASK_MM, 0}, 200'000));
  EXPECT_TRUE(mask_items(PrintedBoard(MASK_MM).board, 0)->empty());
}

// A line across a round opening of diameter 1 mm at (10, 10) mm.
struct LineCase {
  const char* name;
  Point a, b;
  std::size_t pieces;
};

TEST(SplitSilkLine, PiecesKeepTheClearancePlusSlack) {
  const Stroke opening = Stroke::dot({10 * MASK_MM, 10 * MASK_MM}, MASK_MM);
  const Coord w = 150'000, c = 100'000;
  const LineCase cases[] = {
      {"straight through", {7 * MASK_MM, 10 * MASK_MM}, {13 * MASK_MM, 10 * MASK_MM}, 2},
      {"stub at the end dropped", {9'300'000, 10 * MASK_MM}, {13 * MASK_MM, 10 * MASK_MM}, 1},
      {"missing it", {7 * MASK_MM, 12 * MASK_MM}, {13 * MASK_MM, 12 * MASK_MM}, 1},
      {"swallowed", {9'900'000, 10 * MASK_MM}, {10'100'000, 10 * MASK_MM}, 0},
  };
  for (const auto& k : cases) {
    const auto pieces = split_silk_line(Segment{k.a, k.b}, w, {opening}, c);
    ASSERT_TRUE(pieces.has_value()) << k.name;
    ASSERT_EQ(pieces->size(), k.pieces) << k.name;
    for (const Segment& s : *pieces) {
      EXPECT_NE(Stroke::gap_cmp(opening, Stroke::segment(s.a, s.b, w), c + 9),
                std::strong_ordering::less)
          << k.name;
    }
  }
  const auto cut =
      *split_silk_line(Segment{{7 * MASK_MM, 10 * MASK_MM}, {13 * MASK_MM, 10 * MASK_MM}}, w, {opening}, c);
  // Half the pad, half the pen, the clearance and the 10 nm slack: 675,010 nm from its centre.
  EXPECT_EQ(cut[0], (Segment{{7 * MASK_MM, 10 * MASK_MM}, {10 * MASK_MM - 675'010, 10 * MASK_MM}}));
  EXPECT_EQ(cut[1], (Segment{{10 * MASK_MM + 675'010, 10 * MASK_MM}, {13 * MASK_MM, 10 * MASK_MM}}));
}

TEST(SplitSilkLine, ShapesBeyondTheAnalyticCut) {
  const Segment line{{0, 0}, {10 * MASK_MM, 0}};
  // An L-shaped outline turns right at its inner corner.
  Polygon l_shape{
      kv_geom::Contour{{{0, -MASK_MM}, {2 * MASK_MM, -MASK_MM}, {2 * MASK_MM, 0}, {MASK_MM, 0}, {MASK_MM, MASK_MM}, {0, MASK_MM}}}, {}};
  EXPECT_FALSE(split_silk_line(line, 150'000, {Stroke::polygon(l_shape, 0)}, 100'000));
  Polygon ring = rect_set(0, -MASK_MM, 2 * MASK_MM, MASK_MM).polygons[0];
  ring.holes.push_back(kv_geom::Contour{{{MASK_MM, 0}, {MASK_MM, 100}, {MASK_MM + 100, 0}}});
  EXPECT_FALSE(split_silk_line(line, 150'000, {Stroke::polygon(ring, 0)}, 100'000));
  // A convex outline is cut analytically, its inside included.
  const auto square = split_silk_line(
      line, 150'000, {Stroke::polygon(rect_set(4 * MASK_MM, -MASK_MM, 6 * MASK_MM, MASK_MM).polygons[0], 0)}, 100'000);
  ASSERT_TRUE(square.has_value());
  EXPECT_EQ(square->size(), 2u);
}

// The ink of every clipped piece as polygons.
PolygonSet ink(const BoardGraphic& g) {
  if (const auto* set = std::get_if<PolygonSet>(&g.shape)) return *set;
  if (const auto* arc = std::get_if<kv_geom::CircularArc>(&g.shape))
    return *kv_geom::stroke(*arc, g.width, {.max_error = 5'000, .outside = true});
  const auto& line = std::get<BoardGraphic::Line>(g.shape);
  return PolygonSet::from_contour(
      *kv_geom::stroke(Segment{line.a, line.b}, g.width, {.max_error = 5'000, .outside = false}));
}

TEST(ClipSilkscreen, OnlyInkCloserThanTheClearanceIsCut) {
  PrintedBoard h(20 * MASK_MM);
  const auto part = h.placed_part();
  h.round_pad(part, {10 * MASK_MM, 10 * MASK_MM}, MASK_MM);
  // The line's edge is 0.1 mm (the clearance) from the opening: unchanged; 1 nm closer:
  // split.
  const Coord exact = 10 * MASK_MM + 500'000 + 75'000 + 100'000;
  const auto far = h.silk_line({5 * MASK_MM, exact}, {15 * MASK_MM, exact});
  const auto near = h.silk_line({5 * MASK_MM, exact - 1}, {15 * MASK_MM, exact - 1});
  const auto pieces = clip_silkscreen(h.board, 0);
  ASSERT_TRUE(pieces.has_value());
  ASSERT_EQ(pieces->size(), 3u);
  EXPECT_EQ((*pieces)[0], (SilkPiece{SilkPiece::Unchanged{far}}));
  for (std::size_t i = 1; i < 3; ++i) {
    const auto* clipped = std::get_if<SilkPiece::Clipped>(&(*pieces)[i].piece);
    ASSERT_NE(clipped, nullptr);
    EXPECT_EQ(clipped->drawing, near);
    EXPECT_TRUE(std::holds_alternative<BoardGraphic::Line>(clipped->graphic.shape));
    EXPECT_EQ(clipped->graphic.width, 150'000);
  }
  EXPECT_TRUE(clip_silkscreen(h.board, 1)->empty());
}

// Every piece of ink keeps the clearance from every blocker and 0.2 mm from the edge, and
// lies inside the original ink.
void expect_printable(const BuiltBoard& board, const std::vector<SilkPiece>& pieces) {
  const auto openings = *mask_items(board, 0);
  std::vector<Stroke> blockers;
  for (const auto& o : openings) blockers.push_back(o.stroke);
  for (const auto& hole : board.holes) blockers.push_back(hole_stroke(hole));
  const auto surround = *board_surround(board.area);
  const Coord c = board.recommended.silk_clearance;
  for (const SilkPiece& piece : pieces) {
    const auto* clipped = std::get_if<SilkPiece::Clipped>(&piece.piece);
    if (!clipped) continue;
    const auto strokes = drawing_strokes(clipped->graphic.shape, clipped->graphic.width);
    for (const Stroke& s : strokes) {
      for (const Stroke& b : blockers) {
        EXPECT_NE(Stroke::gap_cmp(b, s, c), std::strong_ordering::less)
            << "drawing " << clipped->drawing << " gap " << Stroke::gap(b, s);
      }
      if (std::holds_alternative<Polygon>(s.shape)) {
        EXPECT_NE(polygons_gap_cmp(surround, s, 200'000), std::strong_ordering::less);
      }
    }
    const double outside =
        testing::oracle_area_outside(ink(clipped->graphic), ink(board.drawings[clipped->drawing]));
    // Within the flattening of the original's round ends.
    EXPECT_LT(outside, 5'000.0 * 150'000.0);
  }
}

TEST(ClipSilkscreen, PolygonClippingAtOpeningsHolesAndTheEdge) {
  PrintedBoard h(20 * MASK_MM);
  const auto part = h.placed_part();
  const auto waiting = h.part(false);
  h.round_pad(part, {10 * MASK_MM, 10 * MASK_MM}, MASK_MM);
  h.hole({4 * MASK_MM, 4 * MASK_MM}, 800'000);
  const auto arc = *kv_geom::CircularArc::new_({10 * MASK_MM, 10 * MASK_MM}, {10'650'000, 10 * MASK_MM},
                                               {9'350'000, 10 * MASK_MM}, false);
  const auto over_pad = h.drawing(arc, 300'000, TOP_SILK);
  const auto over_hole = h.drawing(rect_set(3 * MASK_MM, 3 * MASK_MM, 5 * MASK_MM, 5 * MASK_MM), 0, TOP_SILK);
  const auto at_edge = h.silk_line({2 * MASK_MM, 250'000}, {18 * MASK_MM, 250'000});
  const auto parked = h.drawing(rect_set(9 * MASK_MM, 9 * MASK_MM, 11 * MASK_MM, 11 * MASK_MM), 0, TOP_SILK, waiting);
  // Near the edge: 60 µm left inside the board's inner area, a sliver the printer cannot
  // make.
  const auto sliver = h.drawing(rect_set(MASK_MM, 190'000, 2 * MASK_MM, 260'000), 0, TOP_SILK);

  const auto pieces = clip_silkscreen(h.board, 0);
  ASSERT_TRUE(pieces.has_value());
  std::vector<std::size_t> from;
  for (const auto& p : *pieces) from.push_back(p.drawing());
  EXPECT_EQ(from, (std::vector<std::size_t>{over_pad, over_hole, at_edge, parked}));
  for (std::size_t i : {0, 1, 2}) {
    const auto* clipped = std::get_if<SilkPiece::Clipped>(&(*pieces)[i].piece);
    ASSERT_NE(clipped, nullptr) << i;
    EXPECT_TRUE(std::holds_alternative<PolygonSet>(clipped->graphic.shape)) << i;
  }
  EXPECT_EQ((*pieces)[3], (SilkPiece{SilkPiece::Unchanged{parked}}));
  expect_printable(h.board, *pieces);

  // The hole cut out of the filled square: the square less a 0.8 + 0.2 mm disc.
  const auto& square =
      std::get<PolygonSet>(std::get<SilkPiece::Clipped>((*pieces)[1].piece).graphic.shape);
  const double disc = 3.14159265358979 * 500'000.0 * 500'000.0;
  // The cut follows a polygon outside the circle, by at most 5,000 nm.
  EXPECT_NEAR(testing::oracle_area(square), 4.0 * MASK_MM * MASK_MM - disc,
              2 * 3.14159265358979 * 500'000.0 * 5'000.0);

  // Slivers stay when the silk width is below 2 nm.
  h.board.recommended.silk_width = 1;
  const auto kept = clip_silkscreen(h.board, 0);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->back().drawing(), sliver);
}

TEST(ClipPartSilkscreen, OnlyTheGivenPartsNonTextInkNearTheirBox) {
  PrintedBoard h(20 * MASK_MM);
  const auto a = h.placed_part();
  const auto b = h.placed_part();
  h.round_pad(a, {10 * MASK_MM, 10 * MASK_MM}, MASK_MM);
  const auto mark =
      h.drawing(BoardGraphic::Line{{9 * MASK_MM, 10 * MASK_MM}, {11 * MASK_MM, 10 * MASK_MM}}, 150'000, TOP_SILK, a);
  const auto far =
      h.drawing(BoardGraphic::Line{{15 * MASK_MM, 15 * MASK_MM}, {16 * MASK_MM, 15 * MASK_MM}}, 150'000, TOP_SILK, a);
  auto text =
      h.drawing(BoardGraphic::Line{{9 * MASK_MM, 10 * MASK_MM}, {11 * MASK_MM, 10 * MASK_MM}}, 150'000, TOP_SILK, a);
  h.board.drawings[text].text = 0;
  h.drawing(BoardGraphic::Line{{9 * MASK_MM, 10 * MASK_MM}, {11 * MASK_MM, 10 * MASK_MM}}, 150'000, TOP_SILK, b);
  const auto openings = *mask_items(h.board, 0);
  const auto pieces = clip_part_silkscreen(
      h.board, 0, openings, {{a, Rect{9'500'000, 9'500'000, 10'500'000, 10'500'000}}});
  ASSERT_TRUE(pieces.has_value());
  ASSERT_EQ(pieces->size(), 2u);
  EXPECT_EQ((*pieces)[0].drawing(), mark);
  EXPECT_EQ((*pieces)[1].drawing(), mark);
  (void)far;
}

TEST(DrawnOverlapArea, SquareMillimetresInsideTheRegion) {
  const PolygonSet region = rect_set(0, 0, 2 * MASK_MM, 2 * MASK_MM);
  const Rect box{0, 0, 2 * MASK_MM, 2 * MASK_MM};
  const kv_geom::ArcTolerance tol{.max_error = 1'000, .outside = false};
  struct Case {
    const char* name;
    std::vector<DrawnElement> elements;
    double area;
  };
  const Case cases[] = {
      {"nothing", {}, 0.0},
      {"zero-width line", {{DrawnElement::Line{{{0, MASK_MM}, {MASK_MM, MASK_MM}}, 0}}}, 0.0},
      {"square inside", {{rect_set(0, 0, MASK_MM, MASK_MM)}}, 1.0},
      {"touching along an edge", {{rect_set(2 * MASK_MM, 0, 3 * MASK_MM, MASK_MM)}}, 0.0},
      {"half out",
       {{rect_set(MASK_MM, 0, 3 * MASK_MM, MASK_MM)}, {rect_set(5 * MASK_MM, 5 * MASK_MM, 6 * MASK_MM, 6 * MASK_MM)}},
       1.0},
  };
  for (const auto& k : cases)
    EXPECT_NEAR(drawn_overlap_area(region, box, tol, k.elements), k.area, 1e-9) << k.name;
  // A line across the whole region: 2 mm by its 0.2 mm width.
  EXPECT_NEAR(drawn_overlap_area(region, box, tol,
                                 {{DrawnElement::Line{{{-MASK_MM, MASK_MM}, {3 * MASK_MM, MASK_MM}}, 200'000}}}),
              0.4, 1e-9);
}

}  // namespace
}  // namespace kv_board
