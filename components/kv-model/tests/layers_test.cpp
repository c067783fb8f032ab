#include "kv-model/layers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv_model {
namespace {

std::string quoted(std::string_view text) {
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

TEST(Layers, NamesAliasesAndCase) {
  struct Case {
    std::string_view text;
    BoardLayer::Value layer;
  };
  const std::vector<Case> cases = {
      {"F.Cu", BoardLayer::FrontCopper},
      {"f.cu", BoardLayer::FrontCopper},
      {"F.CU", BoardLayer::FrontCopper},
      {"top", BoardLayer::FrontCopper},
      {"Top", BoardLayer::FrontCopper},
      {"TOP", BoardLayer::FrontCopper},
      {"bottom", BoardLayer::BackCopper},
      {"B.Cu", BoardLayer::BackCopper},
      {"Inner1", BoardLayer::Inner1Copper},
      {"INNER1", BoardLayer::Inner1Copper},
      {"in1.cu", BoardLayer::Inner1Copper},
      {"inner2", BoardLayer::Inner2Copper},
      {"F.SilkS", BoardLayer::FrontSilkscreen},
      {"F.Silk", BoardLayer::FrontSilkscreen},
      {"f.silkscreen", BoardLayer::FrontSilkscreen},
      {"b.silks", BoardLayer::BackSilkscreen},
      {"B.Mask", BoardLayer::BackMask},
      {"F.Paste", BoardLayer::FrontPaste},
      {"B.Fab", BoardLayer::BackFab},
      {"B.CrtYd", BoardLayer::BackCourtyard},
      {"F.Courtyard", BoardLayer::FrontCourtyard},
      {"edge.cuts", BoardLayer::EdgeCuts},
      {"EDGE.CUTS", BoardLayer::EdgeCuts},
  };
  for (const Case& c : cases) {
    const auto layer = BoardLayer::parse(c.text);
    ASSERT_TRUE(layer) << c.text;
    EXPECT_EQ(layer->value(), c.layer) << c.text;
  }
}

TEST(Layers, RefusedNames) {
  const std::string tail =
      " is not a layer: use F.Cu, In1.Cu, In2.Cu, B.Cu (or top and bottom), F.Silkscreen, "
      "B.Silkscreen, F.Mask, B.Mask, F.Paste, B.Paste, F.Fab, B.Fab, F.Courtyard, B.Courtyard or "
      "Edge.Cuts";
  for (const std::string_view bad :
       {"F.Adhesive", "User.Drawings", "*.Cu", "In3.Cu", "front", "F.Cu ", "", "F.", "Ｆ.Cu"}) {
    const auto layer = BoardLayer::parse(bad);
    ASSERT_FALSE(layer) << bad;
    EXPECT_EQ(layer.error(), quoted(bad) + tail);
  }
}

TEST(Layers, CopperLayers) {
  EXPECT_EQ(CopperLayer::parse("inner2")->value(), CopperLayer::Inner2);
  EXPECT_EQ(CopperLayer::parse("TOP")->value(), CopperLayer::Front);
  const std::string tail =
      " is not a copper layer: use F.Cu, In1.Cu, In2.Cu or B.Cu (or top and bottom)";
  for (const std::string_view bad : {"F.Mask", "In3.Cu", "F.Silkscreen", ""}) {
    EXPECT_EQ(CopperLayer::parse(bad).error(), quoted(bad) + tail);
  }
}

TEST(Layers, AlwaysWrittenByFullName) {
  struct Case {
    std::string_view read, written;
  };
  const std::vector<Case> cases = {
      {"top", "F.Cu"},    {"F.SilkS", "F.Silkscreen"}, {"inner1", "In1.Cu"}, {"in2.cu", "In2.Cu"},
      {"BOTTOM", "B.Cu"}, {"b.crtyd", "B.Courtyard"},  {"f.mask", "F.Mask"}, {"b.paste", "B.Paste"},
      {"F.FAB", "F.Fab"}, {"edge.cuts", "Edge.Cuts"}};
  for (const Case& c : cases) EXPECT_EQ(BoardLayer::parse(c.read)->fmt(), c.written) << c.read;
  EXPECT_EQ(CopperLayer::parse("bottom")->fmt(), "B.Cu");
  EXPECT_EQ(BoardLayer(CopperLayer::Inner2).fmt(), "In2.Cu");
  EXPECT_FALSE(BoardLayer(BoardLayer::FrontMask).copper());
}

}  // namespace
}  // namespace kv_model
