#include "kv-board/artwork.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "board_builder.hpp"
#include "kv-board/build.hpp"

namespace kv_board {
namespace {

using kv_geom::Transform;
using kv_library::Layer;
using kv_model::Align;

struct Art {
  std::vector<BoardGraphic> graphics;
  std::vector<LegendText> texts;
  BoardArtwork view{graphics, texts};
};

constexpr BoardLayer F_SILK{1, 0};
constexpr BoardLayer B_SILK{1, 1};
constexpr ArtOwner BOARD0{ArtOwner::Kind::Board, 0};

Transform artwork_at(double rotation, bool mirror, Point offset) {
  return *Transform::new_(rotation, mirror, offset);
}

// The strokes' smallest x (nm) among the items of one text.
Coord leftmost(const std::vector<BoardGraphic>& items) {
  Coord x = kv_geom::COORD_MAX;
  for (const auto& g : items) {
    const auto& line = std::get<BoardGraphic::Line>(g.shape);
    x = std::min({x, line.a.x, line.b.x});
  }
  return x;
}

TEST(LayOutText, NothingForBlankTextsOrZeroSizes) {
  const struct {
    const char* text;
    Coord height;
    Coord width;
  } cases[] = {{"", 1'000'000, 150'000},
               {" \t\n\u00A0\u3000", 1'000'000, 150'000},
               {"R1", 0, 150'000},
               {"R1", 1'000'000, 0}};
  for (const auto& c : cases) {
    Art art;
    ASSERT_TRUE(lay_out_text(art.view, F_SILK, BOARD0, TextKind::Text, c.text, c.height, c.width,
                             Align::center, {0, 0}, Transform{}));
    EXPECT_TRUE(art.graphics.empty()) << c.text;
    EXPECT_TRUE(art.texts.empty()) << c.text;
  }
}

TEST(LayOutText, RecordsTheTextAndPointsItsStrokesAtIt) {
  Art art;
  // An earlier text, so the index is not 0 by chance.
  ASSERT_TRUE(lay_out_text(art.view, F_SILK, BOARD0, TextKind::Text, ".", 1'000'000, 100'000,
                           Align::left, {0, 0}, Transform{}));
  const std::size_t first = art.graphics.size();
  ASSERT_TRUE(lay_out_text(art.view, F_SILK, BOARD0, TextKind::Text, " A ", 2'100'000, 200'000,
                           Align::left, {5'000'000, 0}, artwork_at(0, false, {5'000'000, 0})));
  ASSERT_EQ(art.texts.size(), 2u);
  const LegendText& t = art.texts[1];
  EXPECT_EQ(t.text, " A ");
  EXPECT_EQ(t.height, 2'100'000);
  EXPECT_EQ(t.width, 200'000);
  EXPECT_EQ(t.at, (Point{5'000'000, 0}));
  // "A" is three strokes of one segment each; the blank before it moves it 16 units right.
  ASSERT_EQ(art.graphics.size() - first, 3u);
  for (std::size_t i = first; i < art.graphics.size(); ++i) {
    EXPECT_EQ(art.graphics[i].text, std::optional<std::size_t>(1));
    EXPECT_EQ(art.graphics[i].width, 200'000);
  }
  const std::vector<BoardGraphic> strokes(art.graphics.begin() + first, art.graphics.end());
  EXPECT_EQ(leftmost(strokes), 5'000'000 + 17 * 100'000);
  // Feet on y = -h/2 and the apex on +h/2, grown by half the pen.
  EXPECT_EQ(t.bounds, (Rect{5'000'000 + 1'600'000, -1'150'000, 5'000'000 + 3'400'000, 1'150'000}));
  // Centred, the trailing blank shifts the strokes too.
  Art centred;
  ASSERT_TRUE(lay_out_text(centred.view, F_SILK, BOARD0, TextKind::Text, "A ", 2'100'000, 200'000,
                           Align::center, {0, 0}, Transform{}));
  EXPECT_EQ(leftmost(centred.graphics), -17 * 100'000 + 100'000);
}

TEST(LayOutText, RotationRecordedAsGiven) {
  const struct {
    double rotation;
    bool mirror;
    double recorded;
  } cases[] = {
      {0, false, 0},    {30, false, 30}, {330, true, 30},          {90, true, 270},
      {180, true, 180}, {0, true, 0},    {359.99999999, false, 0}, {12.3456789, false, 12.345679}};
  for (const auto& c : cases) {
    Art art;
    ASSERT_TRUE(lay_out_text(art.view, F_SILK, BOARD0, TextKind::Text, "x", 1'000'000, 100'000,
                             Align::center, {0, 0}, artwork_at(c.rotation, c.mirror, {0, 0})));
    ASSERT_EQ(art.texts.size(), 1u);
    EXPECT_EQ(art.texts[0].rotation, c.recorded) << c.rotation << " " << c.mirror;
    EXPECT_FALSE(std::signbit(art.texts[0].rotation));
  }
}

TEST(LayOutText, RefusesStrokesBeyondTheCoordinateLimit) {
  Art art;
  const auto r = lay_out_text(art.view, F_SILK, BOARD0, TextKind::Text, "AB", 10'000'000, 100'000,
                              Align::left, {990'000'000, 0}, artwork_at(0, false, {990'000'000, 0}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The text \"AB\" reaches beyond the 1 m the board engine works within.");
  EXPECT_TRUE(art.texts.empty());
  // The strokes of A lie within the limit and stay.
  EXPECT_FALSE(art.graphics.empty());
}

kv_model::ResolvedGraphic graphic(std::string id, kv_model::BoardLayer layer,
                                  kv_model::ResolvedGraphicShape shape) {
  return {std::move(id), layer, std::move(shape)};
}

TEST(DrawBoardGraphic, ShapesAsTheirItems) {
  using L = kv_model::BoardLayer;
  Art art;
  const EmptyDrawings none;
  // A line, an outlined rectangle (four sides), a filled rectangle grown by its width, an
  // unfilled circle as one full arc, a filled polygon with its outline.
  ASSERT_TRUE(draw_board_graphic(
      art.view, graphic("l", L::FrontFab, kv_model::ResolvedLineGraphic{{0, 0}, {5, 0}, 0.1}), 0,
      none));
  ASSERT_TRUE(draw_board_graphic(
      art.view,
      graphic("r", L::FrontSilkscreen,
              kv_model::ResolvedRectGraphic{{10, 10}, {4, 2}, std::nullopt, 0, 0.2, false}),
      1, none));
  ASSERT_TRUE(draw_board_graphic(
      art.view,
      graphic("f", L::BackSilkscreen,
              kv_model::ResolvedRectGraphic{{10, 10}, {4, 2}, std::nullopt, 0, 0.2, true}),
      2, none));
  ASSERT_TRUE(draw_board_graphic(
      art.view,
      graphic("c", L::FrontCopper, kv_model::ResolvedCircleGraphic{{1, 1}, 2, 0.1, false}), 3,
      none));
  ASSERT_TRUE(draw_board_graphic(
      art.view,
      graphic(
          "p", L::EdgeCuts,
          kv_model::ResolvedPolygonGraphic{
              {kv_model::ResolvedXy{0, 0}, kv_model::ResolvedXy{1, 0}, kv_model::ResolvedXy{0, 1}},
              0.1,
              true}),
      4, none));
  ASSERT_EQ(art.graphics.size(), 1u + 4u + 1u + 1u + 1u + 3u);
  EXPECT_EQ(art.graphics[0].layer, (BoardLayer{4, 0}));
  EXPECT_EQ(std::get<BoardGraphic::Line>(art.graphics[0].shape).b, (Point{5'000'000, 0}));
  for (std::size_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(art.graphics[i].owner, (ArtOwner{ArtOwner::Kind::Board, 1}));
    EXPECT_EQ(art.graphics[i].width, 200'000);
  }
  const auto& filled = std::get<PolygonSet>(art.graphics[5].shape);
  EXPECT_EQ(art.graphics[5].layer, B_SILK);
  EXPECT_EQ(art.graphics[5].width, 0);
  EXPECT_EQ(filled.bounds(), (Rect{7'900'000, 8'900'000, 12'100'000, 11'100'000}));
  const auto& arc = std::get<kv_geom::CircularArc>(art.graphics[6].shape);
  EXPECT_EQ(arc.start, (Point{2'000'000, 1'000'000}));
  EXPECT_EQ(arc.sweep, 360.0);
  EXPECT_EQ(art.graphics[6].layer, (BoardLayer{0, 0}));
  EXPECT_TRUE(std::holds_alternative<PolygonSet>(art.graphics[7].shape));
  EXPECT_EQ(art.graphics[7].layer, (BoardLayer{6, 0}));
  EXPECT_TRUE(art.texts.empty());
}

TEST(DrawBoardGraphic, TextOnTheBackIsMirrored) {
  Art art;
  kv_model::ResolvedTextGraphic text{"REV", {10, 10}, 1, std::nullopt, 30, Align::center};
  ASSERT_TRUE(draw_board_graphic(art.view, graphic("t", kv_model::BoardLayer::BackSilkscreen, text),
                                 7, EmptyDrawings{}));
  ASSERT_EQ(art.texts.size(), 1u);
  const LegendText& t = art.texts[0];
  EXPECT_EQ(t.rotation, 30.0);
  EXPECT_EQ(t.layer, B_SILK);
  EXPECT_EQ(t.width, 150'000);  // 0.15 of the height without a thickness
  EXPECT_EQ(t.kind, TextKind::Text);
  EXPECT_EQ(t.owner, (ArtOwner{ArtOwner::Kind::Board, 7}));
  // Mirrored: the text reads right to left, so its first stroke (R's stem) lies right of
  // the anchor.
  const auto& stem = std::get<BoardGraphic::Line>(art.graphics[0].shape);
  EXPECT_GT(stem.a.x, 10'000'000);
}

TEST(DrawBoardGraphic, Failures) {
  using L = kv_model::BoardLayer;
  class Blank final : public DrawingSource {
   public:
    std::expected<DrawingRings, std::string> load(std::string_view) const override {
      return DrawingRings{{{0, 0}, {1, 0}}};
    }
  };
  const struct {
    kv_model::ResolvedGraphic graphic;
    bool blank_source;
    const char* message;
  } cases[] = {
      {graphic("c", L::FrontSilkscreen, kv_model::ResolvedCircleGraphic{{1, 1}, 0, 0.1, false}),
       false, "Graphic `c` on F.Silkscreen: an arc needs a positive radius"},
      {graphic("w", L::FrontFab, kv_model::ResolvedLineGraphic{{0, 0}, {5, 0}, NAN}), false,
       "Graphic `w` on F.Fab: "},
      {graphic("s", L::FrontSilkscreen, kv_model::ResolvedSvgGraphic{"logo", {0, 0}, {1, 1}, 0}),
       false,
       "Graphic `s` on F.Silkscreen uses the drawing `logo`, but there's no imported drawing "
       "`logo` in this project."},
      // Sizes are converted before the drawing is looked for.
      {graphic("s", L::FrontSilkscreen, kv_model::ResolvedSvgGraphic{"logo", {0, 0}, {NAN, 1}, 0}),
       false, "Graphic `s` on F.Silkscreen: "},
      {graphic("r", L::FrontSilkscreen,
               kv_model::ResolvedRectGraphic{{0, 0}, {2, 1}, 0.6, 0, 0.1, false}),
       false, "Graphic `r` on F.Silkscreen: "},
      {graphic("s", L::BackFab, kv_model::ResolvedSvgGraphic{"flat", {0, 0}, {1, 1}, 0}), true,
       "Graphic `s` on B.Fab's drawing `flat` has no filled area to scale."},
  };
  for (const auto& c : cases) {
    Art art;
    const auto r = c.blank_source ? draw_board_graphic(art.view, c.graphic, 0, Blank{})
                                  : draw_board_graphic(art.view, c.graphic, 0, EmptyDrawings{});
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().substr(0, std::string_view(c.message).size()), c.message);
  }
}

// ---- footprint graphics ----

struct PartCase {
  explicit PartCase(Transform t, bool on_bottom = false, double degrees = 0)
      : transform(t), bottom(on_bottom), rotation(degrees) {}
  Transform transform;
  bool bottom = false;
  double rotation = 0;
  std::string designator = "R3";
  std::optional<kv_model::ResolvedDesignatorPlacement> placement;
  std::string value = "10k";
};

std::expected<std::optional<DesignatorLabel>, std::string> draw(
    Art& art, const std::vector<kv_library::Graphic>& graphics, const PartCase& c) {
  const auto label = [] { return std::string("R3 (`r3`)"); };
  const Phrase phrase(label);
  const FootprintPart part{2,           c.transform, c.bottom, c.rotation, c.designator,
                           c.placement, c.value,     phrase};
  return draw_footprint_graphics(art.view, graphics, part);
}

kv_library::GraphicText fp_text(std::string text, Layer layer = Layer::f_silkscreen) {
  return kv_library::GraphicText{layer, std::move(text), {0, 1}, 1.0, 0.15, 0};
}

TEST(DrawFootprintGraphics, LayersSwapOnTheBottomAndSomeNeverShow) {
  std::vector<kv_library::Graphic> graphics;
  for (Layer layer : {Layer::f_courtyard, Layer::b_courtyard, Layer::f_adhesive, Layer::edge_cuts,
                      Layer::user_drawings, Layer::all_cu, Layer::all_mask})
    graphics.push_back(kv_library::GraphicLine{layer, {0, 0}, {1, 0}, 0.1});
  graphics.push_back(kv_library::GraphicLine{Layer::f_silkscreen, {0, 0}, {1, 0}, 0.1});
  graphics.push_back(kv_library::GraphicLine{Layer::f_cu, {0, 0}, {1, 0}, 0.1});
  graphics.push_back(kv_library::GraphicLine{Layer::b_fab, {0, 0}, {1, 0}, 0.1});
  graphics.push_back(kv_library::GraphicLine{Layer::f_mask, {0, 0}, {1, 0}, 0.1});
  const struct {
    bool bottom;
    std::vector<BoardLayer> layers;
  } cases[] = {{false, {{1, 0}, {0, 0}, {4, 1}, {2, 0}}}, {true, {{1, 1}, {0, 3}, {4, 0}, {2, 1}}}};
  for (const auto& c : cases) {
    Art art;
    PartCase part(artwork_at(0, c.bottom, {1'000'000, 0}), c.bottom);
    const auto r = draw(art, graphics, part);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(art.graphics.size(), c.layers.size());
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
      EXPECT_EQ(art.graphics[i].layer, c.layers[i]) << c.bottom << " " << i;
      EXPECT_EQ(art.graphics[i].owner, (ArtOwner{ArtOwner::Kind::Part, 2}));
    }
    // Mirrored on the bottom: (1, 0) lands left of the part's position.
    EXPECT_EQ(std::get<BoardGraphic::Line>(art.graphics[0].shape).b,
              (Point{c.bottom ? 0 : 2'000'000, 0}));
  }
}

TEST(DrawFootprintGraphics, CirclesRectanglesPolygonsAndArcs) {
  const std::vector<kv_library::Graphic> graphics{
      kv_library::GraphicCircle{Layer::f_fab, {0, 0}, 0, 0.1, false},  // skipped
      kv_library::GraphicCircle{Layer::f_fab, {0, 0}, 0, 0.2, true},   // a 0.1 mm disc
      kv_library::GraphicCircle{Layer::f_fab, {1, 0}, 0.5, 0.1, false},
      kv_library::GraphicRect{Layer::f_fab, {0, 0}, {2, 1}, 0, true},     // fill only
      kv_library::GraphicRect{Layer::f_fab, {0, 0}, {2, 1}, 0.1, true},   // fill, 4 edges
      kv_library::GraphicRect{Layer::f_fab, {0, 0}, {2, 1}, 0.1, false},  // 4 edges
      kv_library::GraphicPolygon{Layer::f_fab, {{0, 0}, {1, 0}, {1, 0}, {0, 1}}, 0.1, false},
      kv_library::GraphicArc{Layer::f_fab, {0, 0}, {1, 0}, {2, 0}, 0.1},  // collinear: a chord
      kv_library::GraphicArc{Layer::f_fab, {1, 0}, {0, 1}, {-1, 0}, 0.1},
  };
  Art art;
  ASSERT_TRUE(draw(art, graphics, PartCase(Transform{})));
  std::vector<std::string> kinds;
  for (const auto& g : art.graphics)
    kinds.push_back(std::holds_alternative<PolygonSet>(g.shape)             ? "fill"
                    : std::holds_alternative<kv_geom::CircularArc>(g.shape) ? "arc"
                                                                            : "line");
  EXPECT_EQ(kinds, (std::vector<std::string>{"fill", "arc", "fill", "fill", "line", "line", "line",
                                             "line", "line", "line", "line", "line", "line", "line",
                                             "line", "line", "arc"}));
  const auto disc = std::get<PolygonSet>(art.graphics[0].shape).bounds();
  EXPECT_EQ(disc, (Rect{-100'000, -100'000, 100'000, 100'000}));
  EXPECT_EQ(std::get<kv_geom::CircularArc>(art.graphics[1].shape).start, (Point{1'500'000, 0}));
  EXPECT_EQ(std::get<BoardGraphic::Line>(art.graphics[15].shape).b, (Point{2'000'000, 0}));
}

TEST(DrawFootprintGraphics, TextsTurnToStayReadable) {
  const struct {
    double part_rotation;
    double recorded;
  } cases[] = {{0, 0}, {90, 90}, {180, 0}, {270, 90}, {91, 271}};
  for (const auto& c : cases) {
    Art art;
    PartCase part(artwork_at(c.part_rotation, false, {0, 0}), false, c.part_rotation);
    ASSERT_TRUE(draw(art, {fp_text("X")}, part));
    ASSERT_EQ(art.texts.size(), 1u);
    EXPECT_NEAR(art.texts[0].rotation, c.recorded, 1e-9) << c.part_rotation;
  }
}

TEST(DrawFootprintGraphics, ReferenceAndValueFilledIn) {
  Art art;
  PartCase part(artwork_at(0, false, {0, 0}));
  part.value = "";
  const auto label = draw(art,
                          {fp_text("U${REFERENCE}-${VALUE}"), fp_text("${VALUE}"),
                           fp_text("${REFERENCE}", Layer::f_fab), fp_text("${REFERENCE}")},
                          part);
  ASSERT_TRUE(label);
  // The value is empty, so "${VALUE}" draws nothing; the fab designator is no label.
  ASSERT_EQ(art.texts.size(), 3u);
  EXPECT_EQ(art.texts[0].text, "UR3-");
  EXPECT_EQ(art.texts[0].kind, TextKind::Text);
  EXPECT_EQ(art.texts[1].kind, TextKind::Designator);
  EXPECT_EQ(art.texts[1].layer, (BoardLayer{4, 0}));
  ASSERT_TRUE(*label);
  EXPECT_EQ((*label)->text, art.texts[2]);
  EXPECT_FALSE((*label)->hidden);
  EXPECT_FALSE((*label)->from_design);
  Art again;
  part.value = "10k";
  ASSERT_TRUE(draw(again, {fp_text("U${REFERENCE}-${VALUE}")}, part));
  EXPECT_EQ(again.texts[0].text, "UR3-10k");
}

TEST(DrawFootprintGraphics, DesignatorPlacement) {
  kv_model::ResolvedDesignatorPlacement moved;
  moved.offset = kv_model::ResolvedXy{0, -4};
  moved.size = 2;
  // Moved and resized: the width scales with the height.
  {
    Art art;
    PartCase part(artwork_at(90, false, {10'000'000, 10'000'000}), false, 90);
    part.placement = moved;
    const auto label = draw(art, {fp_text("${REFERENCE}")}, part);
    ASSERT_TRUE(label && *label);
    EXPECT_EQ((*label)->text.at, (Point{10'000'000, 6'000'000}));
    EXPECT_EQ((*label)->text.height, 2'000'000);
    EXPECT_EQ((*label)->text.width, 300'000);
    EXPECT_EQ((*label)->text.rotation, 90);
    EXPECT_TRUE((*label)->from_design);
    EXPECT_EQ(art.texts.size(), 1u);
  }
  // A rotation given outright; on the bottom it is negated and mirrored.
  {
    Art art;
    PartCase part(artwork_at(0, true, {0, 0}), true, 0);
    part.placement = moved;
    part.placement->rotate = 30;
    const auto label = draw(art, {fp_text("${REFERENCE}", Layer::f_silkscreen)}, part);
    ASSERT_TRUE(label && *label);
    EXPECT_EQ((*label)->text.rotation, 30);
    EXPECT_EQ((*label)->text.layer, B_SILK);
  }
  // Hidden: laid out aside, the label says so, nothing reaches the artwork.
  {
    Art art;
    PartCase part(artwork_at(0, false, {0, 0}));
    part.placement = kv_model::ResolvedDesignatorPlacement{};
    part.placement->hidden = true;
    const auto label = draw(art, {fp_text("${REFERENCE}")}, part);
    ASSERT_TRUE(label && *label);
    EXPECT_TRUE((*label)->hidden);
    EXPECT_TRUE(art.graphics.empty());
    EXPECT_TRUE(art.texts.empty());
  }
  // Without a designator text the offset still draws it, at 1 mm or the given size.
  for (const std::optional<double> size : {std::optional<double>{}, std::optional<double>{2.0}}) {
    Art art;
    PartCase part(artwork_at(0, true, {5'000'000, 5'000'000}), true);
    part.placement = kv_model::ResolvedDesignatorPlacement{};
    part.placement->offset = kv_model::ResolvedXy{1, 1};
    part.placement->size = size;
    const auto label = draw(art, {}, part);
    ASSERT_TRUE(label && *label);
    EXPECT_EQ((*label)->text.at, (Point{6'000'000, 6'000'000}));
    EXPECT_EQ((*label)->text.height, size ? 2'000'000 : 1'000'000);
    EXPECT_EQ((*label)->text.width, size ? 300'000 : 150'000);
    EXPECT_EQ((*label)->text.layer, B_SILK);
    EXPECT_EQ(art.texts.size(), 1u);
    // Hidden, or no designator: nothing.
    Art hidden;
    part.placement->hidden = true;
    EXPECT_FALSE(*draw(hidden, {}, part));
    part.placement->hidden = false;
    part.designator.clear();
    EXPECT_FALSE(*draw(hidden, {}, part));
    EXPECT_TRUE(hidden.texts.empty());
  }
}

TEST(DrawFootprintGraphics, MessagesNameThePart) {
  kv_model::ResolvedDesignatorPlacement far;
  far.offset = kv_model::ResolvedXy{2e6, 0};
  const struct {
    kv_library::Graphic graphic;
    bool with_offset;
    const char* start;
  } cases[] = {
      {kv_library::GraphicLine{Layer::f_fab, {NAN, 0}, {1, 0}, 0.1}, false,
       "R3 (`r3`)'s graphics: "},
      {kv_library::GraphicLine{Layer::f_fab, {0, 0}, {1, 0}, 1e12}, false,
       "R3 (`r3`)'s graphics: "},
      {kv_library::GraphicRect{Layer::f_fab, {0, 0}, {0, 1}, 0.1, false}, false, "R3 (`r3`): "},
      {fp_text("${REFERENCE}"), true, "R3 (`r3`)'s designator offset: "},
  };
  for (const auto& c : cases) {
    Art art;
    PartCase part(artwork_at(0, false, {0, 0}));
    if (c.with_offset) part.placement = far;
    const auto r = draw(art, {c.graphic}, part);
    ASSERT_FALSE(r) << c.start;
    EXPECT_EQ(r.error().substr(0, std::string_view(c.start).size()), c.start) << r.error();
  }
}

// ---- the board build ----

TEST(BoardArtworkBuild, OneDesignatorEntryPerPartAndParkedBoxesTakeTheDrawings) {
  auto with_text = [](std::string path) {
    BundlePart p = testing::bundle_part(path);
    p.designator = path == "r1" ? "R1" : "R2";
    p.footprint.graphics = {kv_library::GraphicLine{Layer::f_fab, {-3, 0}, {3, 0}, 0.2},
                            fp_text("${REFERENCE}")};
    return p;
  };
  BundlePart bare = testing::bundle_part("bare");
  const auto board = testing::BoardBuilder()
                         .part(with_text("r1"))
                         .part(with_text("r2"))
                         .part(bare)
                         .place("r1", 10, 10)
                         .build();
  ASSERT_TRUE(board) << board.error();
  ASSERT_EQ(board->designators.size(), 3u);
  EXPECT_TRUE(board->designators[0].present);
  EXPECT_TRUE(board->designators[1].present);
  EXPECT_FALSE(board->designators[2].present);
  // The parked r2's box holds its fab line grown by half its width.
  const BoardPart& r2 = board->parts[1];
  EXPECT_FALSE(r2.placed);
  EXPECT_EQ(r2.bounds.max_x - r2.bounds.min_x, 6'200'000);
  // The placed r1's box is its pads' and courtyard's only (here: its position).
  EXPECT_EQ(board->parts[0].bounds, (Rect{10'000'000, 10'000'000, 10'000'000, 10'000'000}));
}

}  // namespace
}  // namespace kv_board
