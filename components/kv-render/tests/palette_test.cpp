#include "kv-render/palette.hpp"

#include <gtest/gtest.h>

#include "kv-board/board.hpp"

namespace kv_render {
namespace {

using kv_model::Finish;
using kv_model::MaskColor;
using kv_model::SilkColor;

std::string palette_show(Rgba c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// The reference table of the mask colours: what the derived colours must come
// out as with the arithmetic as specified (f32, halves away from zero).
TEST(Palette, MaskTableDerivedColours) {
  struct Row {
    MaskColor mask;
    Rgba colour, copper, pour, edge, opening;
  } rows[] = {
      {MaskColor::green, {29, 107, 70, 255}, {79, 140, 111, 255}, {43, 116, 81, 255}, {15, 54, 35, 255}, {158, 170, 125, 255}},
      {MaskColor::red, {163, 38, 42, 255}, {183, 86, 89, 255}, {169, 51, 55, 255}, {82, 19, 21, 255}, {192, 153, 118, 255}},
      {MaskColor::yellow, {207, 165, 38, 255}, {178, 142, 33, 255}, {197, 157, 36, 255}, {104, 83, 19, 255}, {203, 185, 117, 255}},
      {MaskColor::blue, {31, 78, 156, 255}, {80, 117, 178, 255}, {44, 89, 162, 255}, {16, 39, 78, 255}, {159, 163, 146, 255}},
      {MaskColor::white, {233, 234, 230, 255}, {200, 201, 198, 255}, {221, 222, 219, 255}, {117, 117, 115, 255}, {209, 202, 165, 255}},
      {MaskColor::black, {28, 29, 31, 255}, {78, 79, 80, 255}, {42, 43, 44, 255}, {14, 15, 16, 255}, {158, 151, 115, 255}},
      {MaskColor::purple, {91, 45, 130, 255}, {127, 91, 158, 255}, {101, 58, 138, 255}, {46, 23, 65, 255}, {174, 155, 140, 255}},
      {MaskColor::matte_black, {35, 35, 38, 255}, {83, 83, 86, 255}, {48, 48, 51, 255}, {18, 18, 19, 255}, {160, 152, 117, 255}},
      {MaskColor::matte_green, {35, 86, 61, 255}, {83, 123, 104, 255}, {48, 96, 73, 255}, {18, 43, 31, 255}, {160, 165, 123, 255}},
      {MaskColor::clear, {31, 29, 26, 255}, {176, 116, 60, 255}, {133, 90, 50, 255}, {16, 15, 13, 255}, {159, 151, 114, 255}},
  };
  for (const Row& r : rows) {
    const auto p = BoardPalette::make(r.mask, SilkColor::white, Finish::enig, false);
    const auto word = std::string(kv_model::enum_words<MaskColor>()[static_cast<std::size_t>(r.mask)]);
    EXPECT_EQ(palette_show(p.board), palette_show(r.colour)) << word;
    EXPECT_EQ(palette_show(p.copper_under_mask), palette_show(r.copper)) << word;
    EXPECT_EQ(palette_show(p.via), palette_show(r.copper)) << word;
    EXPECT_EQ(palette_show(p.pour_under_mask), palette_show(r.pour)) << word;
    EXPECT_EQ(palette_show(p.edge), palette_show(r.edge)) << word;
    EXPECT_EQ(palette_show(p.mask_opening), palette_show(r.opening)) << word;
  }
}

TEST(Palette, FinishesAndSilkscreens) {
  struct Row {
    Finish finish;
    Rgba colour;
  } finishes[] = {
      {Finish::hasl, {201, 203, 198, 255}},        {Finish::hasl_lead_free, {201, 203, 198, 255}},
      {Finish::enig, {216, 174, 76, 255}},         {Finish::osp, {200, 135, 63, 255}},
      {Finish::hard_gold, {216, 174, 76, 255}},    {Finish::immersion_silver, {217, 219, 216, 255}},
      {Finish::immersion_tin, {196, 198, 194, 255}}, {Finish::enepig, {216, 174, 76, 255}},
  };
  for (const auto& r : finishes)
    EXPECT_EQ(palette_show(BoardPalette::make(MaskColor::green, SilkColor::white, r.finish, false).finish), palette_show(r.colour));
  // Finishes of one colour give one palette, so identical pictures.
  EXPECT_EQ(BoardPalette::make(MaskColor::red, SilkColor::black, Finish::enig, false),
            BoardPalette::make(MaskColor::red, SilkColor::black, Finish::enepig, false));
  EXPECT_EQ(BoardPalette::make(MaskColor::red, SilkColor::black, Finish::enig, false),
            BoardPalette::make(MaskColor::red, SilkColor::black, Finish::hard_gold, false));
  EXPECT_EQ(palette_show(BoardPalette::make(MaskColor::green, SilkColor::white, Finish::osp, false).silkscreen), "244,244,239,255");
  EXPECT_EQ(palette_show(BoardPalette::make(MaskColor::green, SilkColor::black, Finish::osp, false).silkscreen), "20,20,20,255");
  EXPECT_EQ(palette_show(BoardPalette::make(MaskColor::green, SilkColor::yellow, Finish::osp, false).silkscreen), "240,211,74,255");
}

TEST(Palette, DiagramIgnoresTheBoard) {
  const auto a = BoardPalette::make(MaskColor::green, SilkColor::white, Finish::hasl, true);
  for (std::uint8_t m = 0; m < 10; ++m)
    for (std::uint8_t s = 0; s < 3; ++s)
      for (std::uint8_t f = 0; f < 8; ++f)
        ASSERT_EQ(BoardPalette::make(MaskColor(m), SilkColor(s), Finish(f), true), a);
  EXPECT_EQ(palette_show(a.board), "251,251,247,255");
  EXPECT_EQ(palette_show(a.mask_opening), "0,137,123,107");
  EXPECT_EQ(a.far_layer_opacity, 0.42f);
  EXPECT_EQ(a.pour_opacity, 0.24f);
  ASSERT_TRUE(a.drill_rim);
  EXPECT_EQ(palette_show(*a.drill_rim), "48,54,58,255");
  ASSERT_TRUE(a.near_tag.outline);
  EXPECT_EQ(palette_show(*a.near_tag.outline), "46,54,50,153");
}

TEST(Palette, FabConstantsAndTheBoardsOwnSettings) {
  kv_board::BuiltBoard board;
  board.mask_colour = MaskColor::blue;
  board.silk_colour = SilkColor::yellow;
  board.finish = Finish::osp;
  const auto p = BoardPalette::make(board, false);
  EXPECT_EQ(p, BoardPalette::make(MaskColor::blue, SilkColor::yellow, Finish::osp, false));
  EXPECT_EQ(palette_show(p.background), "228,232,225,255");
  EXPECT_EQ(palette_show(p.laminate), "201,191,143,255");
  EXPECT_EQ(palette_show(p.drill_hole), "228,232,225,255");
  EXPECT_EQ(p.far_layer_opacity, 0.45f);
  EXPECT_EQ(p.pour_opacity, 1.0f);
  EXPECT_FALSE(p.drill_rim);
  EXPECT_FALSE(p.see_through_holes);
  EXPECT_FALSE(p.near_tag.outline);
  EXPECT_EQ(palette_show(p.far_tag.fill), "29,63,128,184");
  EXPECT_EQ(p.outlined_tag, BoardPalette::make(board, true).outlined_tag);
}

TEST(Palette, BlendRoundsHalfAwayAndClamps) {
  EXPECT_EQ(palette_show(blend_towards({29, 107, 70, 255}, {0, 0, 0, 255}, 0.5f)), "15,54,35,255");  // 14.5 -> 15
  EXPECT_EQ(palette_show(blend_towards({0, 0, 0, 255}, {255, 255, 255, 255}, 2.0f)), "255,255,255,255");
  EXPECT_EQ(palette_show(blend_towards({10, 10, 10, 255}, {255, 255, 255, 255}, -1.0f)), "0,0,0,255");
}

TEST(Palette, CopperLayerColours) {
  EXPECT_EQ(palette_show(copper_layer_colour(CopperLayer::FCu)), "212,71,27,255");
  EXPECT_EQ(palette_show(copper_layer_colour(CopperLayer::In1Cu)), "169,130,0,255");
  EXPECT_EQ(palette_show(copper_layer_colour(CopperLayer::In2Cu)), "138,66,208,255");
  EXPECT_EQ(palette_show(copper_layer_colour(CopperLayer::BCu)), "42,101,209,255");
  EXPECT_EQ(copper_layer_colour_word(CopperLayer::In1Cu), "ochre");
}

}  // namespace
}  // namespace kv_render
