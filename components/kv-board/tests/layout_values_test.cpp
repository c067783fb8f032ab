#include "kv-board/layout_values.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kv-json/sink.hpp"

namespace kv_board {
namespace {

using namespace kv_model;

std::string text(const kv_json::Value& v) {
  return kv_json::to_compact(v);
}

TEST(LayoutValues, RecordsWithDefaultsLeftOut) {
  ResolvedTrack track{
      "t1", "GND", CopperLayer::Back, 0.25, {ResolvedXy{1.5, -2}, ResolvedTrackArc{{2, 0}, {3, 1}}},
      true, false};
  ResolvedVia via{"v1", "GND", {1, 2}, 0.3, 0.6, std::nullopt, false, false};
  ResolvedVia spanned{"v2",
                      "GND",
                      {1, 2},
                      0.3,
                      std::numeric_limits<double>::infinity(),
                      CopperSpan{CopperLayer::Front, CopperLayer::Inner1},
                      false,
                      true};
  ResolvedZone bare;
  bare.id = "z";
  bare.net = "GND";
  bare.layers = {CopperLayer::Front};
  ResolvedZone full = bare;
  full.outline = ResolvedRectArea{{1, 2}, {3, 4}, std::nullopt, 0};
  full.priority = 2;
  full.thermal = ResolvedThermal{0.3, std::nullopt};
  full.connect = ZoneConnect::solid;
  full.islands = Islands::keep;
  full.name = "pour";
  auto graphic = [](ResolvedGraphicShape shape) {
    return ResolvedGraphic{"g", BoardLayer::FrontSilkscreen, std::move(shape)};
  };
  const struct {
    kv_json::Value value;
    std::string expected;
  } cases[] = {
      {track_value(track),
       R"({"id":"t1","net":"GND","layer":"B.Cu","width":0.25,"path":[[1.5,-2.0],)"
       R"({"arc":{"through":[2.0,0.0],"end":[3.0,1.0]}}],"auto":true})"},
      {via_value(via), R"({"id":"v1","net":"GND","at":[1.0,2.0],"drill":0.3,"diameter":0.6})"},
      {via_value(spanned), R"({"id":"v2","net":"GND","at":[1.0,2.0],"drill":0.3,"diameter":null,)"
                           R"("layers":["F.Cu","In1.Cu"],"locked":true})"},
      {zone_value(bare), R"({"id":"z","net":"GND","layers":["F.Cu"]})"},
      {zone_value(full),
       R"({"id":"z","net":"GND","layers":["F.Cu"],"outline":{"kind":"rect","at":[1.0,2.0],)"
       R"("size":[3.0,4.0]},"priority":2,"thermal":{"gap":0.3},"connect":"solid",)"
       R"("islands":"keep","name":"pour"})"},
      {graphic_value(graphic(ResolvedLineGraphic{{0, 0}, {1, 0}, 0.15})),
       R"({"id":"g","layer":"F.Silkscreen","kind":"line","from":[0.0,0.0],"to":[1.0,0.0]})"},
      {graphic_value(graphic(ResolvedLineGraphic{{0, 0}, {1, 0}, 0.2})),
       R"({"id":"g","layer":"F.Silkscreen","kind":"line","from":[0.0,0.0],"to":[1.0,0.0],)"
       R"("width":0.2})"},
      {graphic_value(graphic(ResolvedTextGraphic{"Hi", {0, 0}, 1, std::nullopt, 0, Align::left})),
       R"({"id":"g","layer":"F.Silkscreen","kind":"text","text":"Hi","at":[0.0,0.0],)"
       R"("align":"left"})"},
      {graphic_value(graphic(
           ResolvedPolygonGraphic{{ResolvedXy{0, 0}, ResolvedArc{{1, 1}, 1, 0, 90}}, 0.15, true})),
       R"({"id":"g","layer":"F.Silkscreen","kind":"polygon","points":[[0.0,0.0],)"
       R"({"arc":{"center":[1.0,1.0],"radius":1.0,"from":0.0,"to":90.0}}],"fill":true})"},
      {graphic_value(graphic(ResolvedSvgGraphic{"logo", {1, 1}, {2, 2}, 90})),
       R"({"id":"g","layer":"F.Silkscreen","kind":"svg","asset":"logo","at":[1.0,1.0],)"
       R"("size":[2.0,2.0],"rotate":90.0})"},
      {area_value(ResolvedSlotArea{{0, 0}, {1, 0}, 0.5}),
       R"({"kind":"slot","from":[0.0,0.0],"to":[1.0,0.0],"width":0.5})"},
      {path_value(std::vector<ResolvedPathPoint>{}), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.value), c.expected);
}

}  // namespace
}  // namespace kv_board
