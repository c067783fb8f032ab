#include "kv-render/tool/args.hpp"

#include <gtest/gtest.h>

#include "kv-json/parse.hpp"

namespace kv_render {
namespace {

kv_json::Value json(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? *std::move(v) : kv_json::Value{};
}

std::string error_of(std::string_view text) {
  auto r = parse_render_args(json(text));
  return r ? std::string("(accepted)") : r.error();
}

constexpr const char* kBoardKeys =
    "`view`, `width`, `height`, `focus`, `saved`, `side`, `layers`, `style`, `ratsnest`, `nets`, `parts`, "
    "`markers`, `designators`";
constexpr const char* kBoardFocus =
    R"({"part": "U1"}, {"net": "GND"}, {"finding": "<finding id>"}, {"region": {"min": [x, y], "max": [x, y]}})";

TEST(RenderArgs, EveryMessage) {
  struct Row {
    const char* args;
    std::string message;
  } rows[] = {
      {"null", R"(render_view needs `view`: "schematic", "board" or "3d".)"},
      {"{}", R"(render_view needs `view`: "schematic", "board" or "3d".)"},
      {"[1]", R"(render_view's arguments are an object, like {"view": "board"}.)"},
      {R"({"view": null})", R"(`view` is a string: "schematic", "board" or "3d".)"},
      {R"({"view": "3D model"})", R"(`view` is "schematic", "board" or "3d", not "3d model".)"},
      {R"({"view": "boar"})", R"(`view` is "schematic", "board" or "3d", not "boar". Did you mean `board`?)"},
      {R"({"view": "board", "sheet": 2})",
       std::string("`sheet` is for schematic views, not board views; a board view takes ") + kBoardKeys + "."},
      {R"({"view": "schematic", "parts": ["U1"]})",
       "`parts` is for board and 3d views, not schematic views; a schematic view takes `view`, `width`, `height`, "
       "`focus`, `saved`, `sheet`, `highlight`."},
      {R"({"view": "board", "zoom": 2})",
       std::string("`zoom` isn't an argument of render_view. A board view takes ") + kBoardKeys + "."},
      {R"({"view": "board", "desigantors": true})",
       std::string("`desigantors` isn't an argument of render_view. Did you mean `designators`? A board view takes ") +
           kBoardKeys + "."},
      {R"({"view": "board", "side": "left", "sheet": 1})",
       std::string("`sheet` is for schematic views, not board views; a board view takes ") + kBoardKeys + "."},
      {R"({"view": "board", "Side": "top"})",
       std::string("`Side` isn't an argument of render_view. Did you mean `side`? A board view takes ") + kBoardKeys + "."},
      {R"({"view": "board", "side": " Lef "})", R"(`side` is "top" or "bottom", not "lef".)"},
      {R"({"view": "board", "side": "tp"})", R"(`side` is "top" or "bottom", not "tp". Did you mean `top`?)"},
      {R"({"view": "board", "side": "  "})", "`side` is a non-empty string."},
      {R"({"view": "board", "style": "Diagrams"})",
       R"(`style` is "fab" (the board as made) or "diagram" (high contrast), not "diagrams". Did you mean `diagram`?)"},
      {R"({"view": "board", "style": "asmade"})",
       R"(`style` is "fab" (the board as made) or "diagram" (high contrast), not "asmade".)"},
      {R"({"view": "3d", "azimuth": "30"})", "`azimuth` is a number of degrees."},
      {R"({"view": "3d", "elevation": 90.5})", "`elevation` is -90 to 90 degrees above the horizon (90 looks straight down)."},
      {R"({"view": "3d", "direction": "top", "elevation": 100})",
       "`elevation` is -90 to 90 degrees above the horizon (90 looks straight down)."},
      {R"({"view": "3d", "direction": "iso", "azimuth": 30})", "Pass `direction`, or `azimuth` and `elevation`, not both."},
      {R"({"view": "3d", "direction": " Diagonal"})",
       "` Diagonal` isn't a view direction; use top, bottom, front, back, left, right or iso, or an azimuth and elevation."},
      {R"({"view": "schematic", "sheet": 0})", "`sheet` counts from 1."},
      {R"({"view": "schematic", "sheet": 1.5})", "`sheet` is a whole number."},
      {R"({"view": "schematic", "sheet": -1})", "`sheet` is a whole number."},
      {R"({"view": "schematic", "sheet": 1000001})", "`sheet` is a whole number."},
      {R"({"view": "board", "width": 319})", "`width` is a whole number of pixels, 320 to 1600."},
      {R"({"view": "board", "width": 1601})", "`width` is a whole number of pixels, 320 to 1600."},
      {R"({"view": "board", "width": "800"})", "`width` is a whole number of pixels, 320 to 1600."},
      {R"({"view": "board", "height": 239})", "`height` is a whole number of pixels, 240 to 1200."},
      {R"({"view": "board", "height": 1201})", "`height` is a whole number of pixels, 240 to 1200."},
      {R"({"view": "board", "focus": {"Part": "U1"}})",
       std::string("`focus` names one thing to zoom to; a board view takes ") + kBoardFocus + ". Did you mean `part`?"},
      {R"({"view": "board", "focus": {"part": "U1", "net": "GND"}})",
       std::string("`focus` names one thing to zoom to; a board view takes ") + kBoardFocus + "."},
      {R"({"view": "board", "focus": "U1"})",
       std::string("`focus` names one thing to zoom to; a board view takes ") + kBoardFocus + "."},
      {R"({"view": "3d", "focus": {"net": "GND"}})", R"(A 3d view can't zoom to a net; it takes {"part": "U1"}.)"},
      {R"({"view": "board", "focus": {"block": "mcu"}})",
       std::string("A board view can't zoom to a block; it takes ") + kBoardFocus + "."},
      {R"({"view": "board", "focus": {"region": {"min": [0, 0], "max": [10, 5], "z": 1}}})",
       R"(`focus.region` is two corners in mm: {"min": [x, y], "max": [x, y]}.)"},
      {R"({"view": "board", "focus": {"region": {"min": [0, 0, 1], "max": [10, 5]}}})",
       R"(`focus.region` is two corners in mm: {"min": [x, y], "max": [x, y]}.)"},
      {R"({"view": "board", "focus": {"region": {"min": [0, 0], "mux": [10, 5]}}})",
       R"(`focus.region` is two corners in mm: {"min": [x, y], "max": [x, y]}.)"},
      {R"({"view": "board", "focus": {"part": "  "}})", std::string("`focus.part` is a name, like ") + kBoardFocus + "."},
      {R"({"view": "board", "layers": ["B.SilkS"]})",
       "`B.SilkS` is on the bottom, so it can't be seen from the top: render the bottom side, or ask for `silkscreen` "
       "to see the top's."},
      {R"({"view": "board", "side": "bottom", "layers": [" F.Paste "]})",
       "`F.Paste` is on the top, so it can't be seen from the bottom: render the top side, or ask for `paste` to see "
       "the bottom's."},
      {R"({"view": "board", "layers": ["top"]})",
       "`top` isn't a layer a board view shows; use all, copper, F.Cu, B.Cu, In1.Cu, In2.Cu, inner, silkscreen, mask, "
       "paste, fab, courtyards or outline."},
      {R"({"view": "board", "layers": ["F.Glue", "B.SilkS"]})",
       "`F.Glue` isn't a layer a board view shows; use all, copper, F.Cu, B.Cu, In1.Cu, In2.Cu, inner, silkscreen, "
       "mask, paste, fab, courtyards or outline."},
      {R"({"view": "board", "layers": "F.Cu"})", R"(`layers` is a list of names, like ["F.Cu"].)"},
      {R"({"view": "board", "nets": ["GND", ""]})", R"(`nets` is a list of names, like ["GND"].)"},
      {R"({"view": "board", "parts": [1]})", R"(`parts` is a list of names, like ["U1"].)"},
      {R"({"view": "board", "parts": [""]})", R"(`parts` is a list of names, like ["U1"].)"},
      {R"({"view": "board", "nets": ["GND", 5]})", R"(`nets` is a list of names, like ["GND"].)"},
      {R"({"view": "board", "nets": [null]})", R"(`nets` is a list of names, like ["GND"].)"},
      {R"({"view": "board", "layers": ["  "]})", R"(`layers` is a list of names, like ["F.Cu"].)"},
      // The second of three layer names stops the reading; the third is never read.
      {R"({"view": "board", "layers": ["F.Cu", "F.Glue", "B.SilkS"]})",
       "`F.Glue` isn't a layer a board view shows; use all, copper, F.Cu, B.Cu, In1.Cu, In2.Cu, inner, silkscreen, "
       "mask, paste, fab, courtyards or outline."},
      {R"({"view": "schematic", "highlight": {}})", R"(`highlight` is a list of names, like ["U1"].)"},
      {R"({"view": "board", "ratsnest": "yes"})", "`ratsnest` is true or false."},
      {R"({"view": "board", "ratsnest": 1})", "`ratsnest` is true or false."},
      {R"({"view": "board", "ratsnest": "true"})", "`ratsnest` is true or false."},
      {R"({"view": "board", "width": 800.5})", "`width` is a whole number of pixels, 320 to 1600."},
      {R"({"view": "board", "width": -1})", "`width` is a whole number of pixels, 320 to 1600."},
      {R"({"view": "board", "width": 2000000})", "`width` is a whole number of pixels, 320 to 1600."},
      {R"({"view": "board", "markers": 1})", "`markers` is true or false."},
      {R"({"view": "board", "designators": "false"})", "`designators` is true or false."},
      // The first failing step wins: style is read before width.
      {R"({"view": "board", "width": 10, "style": "x"})",
       R"(`style` is "fab" (the board as made) or "diagram" (high contrast), not "x".)"},
  };
  for (const auto& r : rows) EXPECT_EQ(error_of(r.args), r.message) << r.args;
}

TEST(RenderArgs, BoardDefaultsFromEverySpelling) {
  for (const char* text : {R"({"view": "Board"})", R"({"view": " PCB "})", R"({"view": "layout", "saved": 3})",
                           R"({"view": "board", "width": null, "side": null, "layers": null})"}) {
    SCOPED_TRACE(text);
    auto r = parse_render_args(json(text));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->view, RenderView::Board);
    EXPECT_EQ(r->side, RenderSide::Top);
    EXPECT_EQ(r->style, RenderStyle::Fab);
    EXPECT_FALSE(r->focus);
    EXPECT_EQ(r->camera.kind, ViewDirection::Kind::Iso);
    EXPECT_TRUE(r->designators);
    EXPECT_FALSE(r->ratsnest);
    EXPECT_FALSE(r->markers);
    EXPECT_TRUE(r->layers.empty() && r->nets.empty() && r->parts.empty() && r->highlight.empty());
    EXPECT_FALSE(r->width || r->height || r->sheet);
  }
}

TEST(RenderArgs, AcceptedValues) {
  auto r = parse_render_args(json(
      R"({"view": "board", "side": "Back", "style": "as made", "width": 800.0, "height": 1200, "ratsnest": true,
          "markers": true, "designators": false, "nets": [" GND ", "GND"], "parts": ["mcu/rp2040"],
          "focus": {"region": {"min": [10, 5.5], "max": [0, 0]}},
          "layers": ["top copper", "Edge.Cuts", "inner_layers", "B.SilkS", "F.Cu", "in1.cu", "b.crtyd", "all"]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->side, RenderSide::Bottom);
  EXPECT_EQ(r->width, 800u);
  EXPECT_EQ(r->height, 1200u);
  EXPECT_TRUE(r->ratsnest && r->markers && !r->designators);
  EXPECT_EQ(r->nets, (std::vector<std::string>{"GND", "GND"}));
  using K = RenderLayer::Kind;
  const std::vector<RenderLayer> layers{{K::Layer, CopperLayer::FCu}, {K::Outline}, {K::Inner}, {K::Silkscreen},
                                        {K::Layer, CopperLayer::FCu}, {K::Layer, CopperLayer::In1Cu},
                                        {K::Courtyards}, {K::All}};
  EXPECT_EQ(r->layers, layers);
  ASSERT_TRUE(r->focus);
  EXPECT_EQ(r->focus->kind, RenderFocus::Kind::Region);
  EXPECT_EQ(r->focus->min[0], 10);
  EXPECT_EQ(r->focus->min[1], 5.5);
  EXPECT_EQ(r->focus->max[0], 0);

  auto top = parse_render_args(json(R"({"view": "board", "layers": ["B.Cu", "F.Mask", "copper"], "width": 320, "height": 240})"));
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(top->layers, (std::vector<RenderLayer>{{K::Layer, CopperLayer::BCu}, {K::Mask}, {K::Copper}}));
  EXPECT_EQ(top->width, 320u);
  auto big = parse_render_args(json(R"({"view": "board", "width": 1600, "style": "diagram", "focus": {"net": " GND "}})"));
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(big->style, RenderStyle::Diagram);
  EXPECT_EQ(big->focus->name, "GND");
}

TEST(RenderArgs, NameListsAreTrimmedWithRepeatsKept) {
  auto r = parse_render_args(json(R"({"view": "board", "parts": ["  U1 \u00a0", "U1"], "nets": []})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->parts, (std::vector<std::string>{"U1", "U1"}));
  EXPECT_TRUE(r->nets.empty());
}

TEST(RenderArgs, Cameras) {
  using K = ViewDirection::Kind;
  struct Row {
    const char* args;
    ViewDirection camera;
  } rows[] = {
      {R"({"view": "3d"})", {K::Iso}},
      {R"({"view": "3-d", "direction": " Three-Quarter "})", {K::Iso}},
      {R"({"view": "model", "direction": "LEFT"})", {K::Left}},
      {R"({"view": "3d", "elevation": 45})", {K::Angles, 0, 45}},
      {R"({"view": "3d", "azimuth": 720})", {K::Angles, 720, 0}},
      {R"({"view": "3d", "azimuth": -30.5, "elevation": -90})", {K::Angles, -30.5, -90}},
      {R"({"view": "3d", "elevation": 90, "direction": null})", {K::Angles, 0, 90}},
  };
  for (const auto& r : rows) {
    auto q = parse_render_args(json(r.args));
    ASSERT_TRUE(q) << r.args << ": " << q.error();
    EXPECT_EQ(q->camera, r.camera) << r.args;
  }
}

TEST(RenderArgs, SchematicRequests) {
  auto r = parse_render_args(json(R"({"view": "Sheet", "sheet": 2.0, "highlight": ["U1", " mcu "], "focus": {"block": "mcu"}})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->view, RenderView::Schematic);
  EXPECT_EQ(r->sheet, 2u);
  EXPECT_EQ(r->highlight, (std::vector<std::string>{"U1", "mcu"}));
  EXPECT_EQ(r->focus->kind, RenderFocus::Kind::Block);
}

TEST(RenderArgs, Tables) {
  EXPECT_EQ(views_taking_argument("parts"), (std::vector<std::string_view>{"board", "3d"}));
  EXPECT_TRUE(views_taking_argument("view").empty());
  const auto keys = all_render_keys();
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 5u + 8 + 2 + 3);  // `parts` once
  EXPECT_EQ(views_taking_argument("sheet"), (std::vector<std::string_view>{"schematic"}));
  EXPECT_TRUE(views_taking_argument("width").empty());
  EXPECT_TRUE(views_taking_argument("colour").empty());
  EXPECT_EQ(squeeze_layer_name("a b-c_d.e"), "abcd.e");
  EXPECT_EQ(squeeze_layer_name("in1_cu"), "in1cu");
  EXPECT_EQ(squeeze_layer_name("b-mask layer"), "bmasklayer");
  using C = CopperLayer;
  const C two[] = {C::FCu, C::BCu}, four[] = {C::FCu, C::In1Cu, C::In2Cu, C::BCu};
  EXPECT_TRUE(inner_copper_layers(two).empty());
  EXPECT_EQ(inner_copper_layers(four), (std::vector<C>{C::In1Cu, C::In2Cu}));
  EXPECT_EQ(focus_example("anything"), R"({"part": "U1"})");
}

}  // namespace
}  // namespace kv_render
