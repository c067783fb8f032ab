// The footprint and symbol drawings, the arc paths, and the package, pin and part
// records the front end draws a part from.
#include "library/views.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/part.hpp"

namespace {

using namespace korvane;
using kv_library::Footprint;
using kv_library::Layer;
using kv_library::Pad;
using kv_library::PadShape;
using kv_library::PadType;
using kv_library::Point;

std::string library_views_text(const kv_json::Value& v) {
  return kv_json::to_compact(v);
}

const kv_json::Value& library_views_member(const kv_json::Value& v, std::string_view key) {
  const kv_json::Value* found = v.find(key);
  EXPECT_NE(found, nullptr) << key << " in " << library_views_text(v);
  static const kv_json::Value none;
  return found ? *found : none;
}

std::vector<std::string> library_views_keys(const kv_json::Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.object()) out.push_back(m.key);
  return out;
}

// The expected texts were computed by an independent script (circumcentre from the
// perpendicular bisectors, angles reduced with Python's floored modulo).
TEST(SvgArcPath, MatchesTheIndependentRecomputation) {
  struct Row {
    Point start, mid, end;
    const char* path;
  };
  const Row rows[] = {
      {{0, 0}, {1, 1}, {2, 0}, "M 0 0 A 1 1 0 0 0 2 0"},
      {{2, 0}, {1, 1}, {0, 0}, "M 2 0 A 1 1 0 0 1 0 0"},
      {{0, 0}, {1, 1}, {2, 2}, "M 0 0 L 2 2"},
      {{1, 0}, {0, 1}, {0, -1}, "M 1 0 A 1 1 0 1 1 0 -1"},
      {{0, -1}, {0, 1}, {1, 0}, "M 0 -1 A 1 1 0 1 0 1 0"},
      {{1.5, -2.25}, {3.1, 0.4}, {-0.7, 1.9}, "M 1.5 -2.25 A 2.382 2.382 0 1 1 -0.7 1.9"},
      {{0, 0}, {2.00049, 2.00049}, {4.00098, 0}, "M 0 0 A 2 2 0 0 0 4.00098 0"},
      {{0, 0}, {2.0006, 2.0006}, {4.0012, 0}, "M 0 0 A 2.001 2.001 0 0 0 4.0012 0"},
      {{5, 5}, {5.5, 5.1}, {6, 5}, "M 5 5 A 1.3 1.3 0 0 0 6 5"},
      {{-3.81, 2.54}, {-2.54, 3.81}, {-1.27, 2.54}, "M -3.81 2.54 A 1.27 1.27 0 0 0 -1.27 2.54"},
  };
  for (const Row& row : rows) EXPECT_EQ(svg_arc_path(row.start, row.mid, row.end), row.path);
}

TEST(FootprintView, EmptyFootprintHasTheUnitBox) {
  EXPECT_EQ(library_views_text(footprint_view(Footprint{})),
            R"({"viewBox":[-1.0,-1.0,2.0,2.0],"pads":[],"graphics":[],"courtyard":[]})");
}

TEST(FootprintView, RoundPadIsATwentyFourGonInsideItsMargin) {
  Footprint fp;
  fp.pads.push_back(Pad::smd("1", PadShape::circle, {0, 0}, {1, 1}));
  const kv_json::Value view = footprint_view(fp);
  EXPECT_EQ(library_views_text(library_views_member(view, "viewBox")), "[-1.0,-1.0,2.0,2.0]");
  const kv_json::Value& pad = library_views_member(view, "pads").array().at(0);
  EXPECT_EQ(library_views_keys(pad), (std::vector<std::string>{"number", "type", "shape", "outline", "layers"}));
  EXPECT_EQ(library_views_member(pad, "outline").array().size(), 24u);
  EXPECT_EQ(library_views_text(library_views_member(pad, "layers")), R"(["F.Cu","F.Mask","F.Paste"])");
}

TEST(FootprintView, PointsAreFlippedAndRoundedHalfAwayWithoutNegativeZero) {
  Footprint fp;
  fp.courtyard = {{-0.0, 0.0}, {0.0004, 1.2345}, {-0.0004, -1.2344}};
  fp.pin1 = Point{0.0, 0.0};
  const kv_json::Value view = footprint_view(fp);
  EXPECT_EQ(library_views_text(library_views_member(view, "courtyard")), "[[0.0,0.0],[0.0,-1.235],[0.0,1.234]]");
  EXPECT_EQ(library_views_text(library_views_member(view, "pin1")), "[0.0,0.0]");
}

TEST(FootprintView, HolesTurnWithThePadAndStayOutOfTheBox) {
  Footprint fp;
  Pad turned = Pad::make("1", PadType::tht, PadShape::circle, {1, 2}, {1.6, 1.6}, {Layer::all_cu});
  turned.rotation = 90;
  turned.drill = kv_library::Drill{0.8, std::nullopt, Point{0.5, 0}};
  Pad bare = Pad::make("2", PadType::tht, PadShape::circle, {5, 0}, {1, 1}, {Layer::all_cu});
  bare.drill = kv_library::Drill{};
  Pad slot = Pad::make("3", PadType::tht, PadShape::oval, {0, 0}, {2, 1}, {Layer::all_cu});
  slot.drill = kv_library::Drill{std::nullopt, Point{1.2, 0.6}, std::nullopt};
  fp.pads = {turned, bare, slot, Pad::smd("4", PadShape::rect, {0, 0}, {1, 1})};
  const kv_json::Value view = footprint_view(fp);
  const kv_json::Array& pads = library_views_member(view, "pads").array();
  EXPECT_EQ(library_views_text(library_views_member(pads[0], "hole")), R"({"at":[1.0,-2.5],"size":[0.8,0.8],"rotation":-90.0})");
  EXPECT_EQ(library_views_text(library_views_member(library_views_member(pads[1], "hole"), "size")), "[0.0,0.0]");
  EXPECT_EQ(library_views_text(library_views_member(pads[2], "hole")), R"({"at":[0.0,0.0],"size":[1.2,0.6],"rotation":0.0})");
  EXPECT_EQ(pads[3].find("hole"), nullptr);
}

TEST(FootprintView, GraphicsInViewOrderWithTextBoxesAndArcPaths) {
  Footprint fp;
  fp.graphics.push_back(kv_library::GraphicRect{Layer::f_silkscreen, {2, -1}, {-2, 1}, 0.12, false});
  fp.graphics.push_back(kv_library::GraphicText{Layer::f_fab, "R1234", {0, 0}, 1, 0.15, 90});
  fp.graphics.push_back(kv_library::GraphicArc{Layer::f_silkscreen, {0, 0}, {1, -1}, {2, 0}, 0.1});
  const kv_json::Value view = footprint_view(fp);
  const kv_json::Array& g = library_views_member(view, "graphics").array();
  EXPECT_EQ(library_views_text(g[0]),
            R"({"kind":"rect","layer":"F.Silkscreen","start":[-2.0,-1.0],"end":[2.0,1.0],"width":0.12,"fill":false})");
  EXPECT_EQ(library_views_text(g[1]),
            R"({"kind":"text","layer":"F.Fab","text":"R1234","at":[0.0,0.0],"size":1.0,"thickness":0.15,"rotation":-90.0})");
  EXPECT_EQ(library_views_member(g[2], "d").string(), "M 0 0 A 1 1 0 0 0 2 0");
  // Text box x -1.5..1.5, y -1..0.5; rect -2..2, -1..1; arc 0..2, 0..1.
  EXPECT_EQ(library_views_text(library_views_member(view, "viewBox")), "[-2.5,-1.5,5.0,3.0]");
}

TEST(FootprintView, ANumberThatIsNotANumberNeverWidensTheBox) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Footprint fp;
  fp.courtyard = {{nan, 1}, {2, nan}, {-1, -1}, {1, 1}};
  const kv_json::Value view = footprint_view(fp);
  // x -1..2 and y -1..1: each coordinate that is a number still counts.
  EXPECT_EQ(library_views_text(library_views_member(view, "viewBox")), "[-1.5,-1.5,4.0,3.0]");
  EXPECT_EQ(library_views_text(library_views_member(view, "courtyard")), "[[null,-1.0],[2.0,null],[-1.0,1.0],[1.0,-1.0]]");
}

kv_library::Symbol bare_symbol() {
  kv_library::Symbol s;
  s.reference = {{0, 0}, kv_library::Align::left};
  s.value = {{0, 0}, kv_library::Align::left};
  return s;
}

TEST(SymbolView, LabelsAloneFrameTheBox) {
  EXPECT_EQ(library_views_text(symbol_view(bare_symbol())),
            R"({"viewBox":[-1.27,-2.54,8.636,4.445],"graphics":[],"pins":[],)"
            R"("reference":{"at":[0.0,0.0],"align":"left"},"value":{"at":[0.0,0.0],"align":"left"}})");
}

TEST(SymbolView, PinsReachIntoTheBodyAndBodyCornersAreOrdered) {
  kv_library::Symbol s = bare_symbol();
  kv_library::SymbolPin left{"1", "A", {-7.62, 0}, kv_library::Side::left, 2.54};
  kv_library::SymbolPin top{"2", "B", {0, 5.08}, kv_library::Side::top, 2.54};
  top.active_low = true;
  s.pins = {left, top};
  s.body = std::array<Point, 2>{Point{2, -3}, Point{-2, 3}};
  const kv_json::Value view = symbol_view(s);
  const kv_json::Array& pins = library_views_member(view, "pins").array();
  EXPECT_EQ(library_views_text(pins[0]),
            R"({"number":"1","name":"A","type":"passive","at":[-7.62,0.0],"end":[-5.08,0.0],"side":"left",)"
            R"("length":2.54,"nameVisible":true,"numberVisible":true})");
  EXPECT_EQ(library_views_text(library_views_member(pins[1], "at")), "[0.0,-5.08]");
  EXPECT_EQ(library_views_text(library_views_member(pins[1], "end")), "[0.0,-2.54]");
  EXPECT_TRUE(library_views_member(pins[1], "activeLow").as_bool());
  EXPECT_EQ(library_views_text(library_views_member(view, "body")), "[[-2.0,-3.0],[2.0,3.0]]");
  EXPECT_EQ(library_views_keys(view), (std::vector<std::string>{"viewBox", "body", "graphics", "pins",
                                                  "reference", "value"}));
}

TEST(SymbolView, TextBoxesFollowTheirAlignment) {
  kv_library::Symbol s = bare_symbol();
  s.reference.at = {10, 0};
  s.value.at = {10, 0};
  s.graphics.push_back(kv_library::symbol::Text{{0, 0}, "0123456789", 1.27, kv_library::Align::right});
  const kv_json::Value view = symbol_view(s);
  // The text reaches from x -7.62; the labels end at 16.096.
  EXPECT_EQ(library_views_text(library_views_member(view, "viewBox")), "[-8.89,-2.54,26.256,4.445]");
}

TEST(PinViews, OptionalMembersOnlyWhenSet) {
  kv_library::Pin plain = kv_library::Pin::make("1", "GND", kv_library::ElectricalType::power_in);
  kv_library::Pin full = kv_library::Pin::make("A12", "SDA", kv_library::ElectricalType::bidirectional);
  full.aliases = {"D"};
  full.active_low = true;
  full.functions = {{"i2c1", "SDA"}, {"uart0", "TX"}};
  full.group = "Port A";
  full.description = "Data.";
  const kv_json::Array views = pin_views({plain, full});
  EXPECT_EQ(library_views_text(views[0]), R"({"number":"1","name":"GND","type":"power-in"})");
  EXPECT_EQ(library_views_text(views[1]),
            R"({"number":"A12","name":"SDA","type":"bidirectional","aliases":["D"],"activeLow":true,)"
            R"("functions":["i2c1.SDA","uart0.TX"],"group":"Port A","description":"Data."})");
}

TEST(ModelOf, AbsentOrNullGivesNone) {
  Footprint fp;
  EXPECT_FALSE(model_of(fp).has_value());
  fp.model = kv_library::Model3d{};
  fp.model->kicad = "Resistor_SMD.3dshapes/R_0603_1608Metric.wrl";
  ASSERT_TRUE(model_of(fp).has_value());
  EXPECT_EQ(library_views_text(library_views_member(*model_of(fp), "kicad")), R"("Resistor_SMD.3dshapes/R_0603_1608Metric.wrl")");
}

const kv_library::Library& library_views_builtin() {
  static const kv_library::Library library = kv_library::builtin_library();
  return library;
}

TEST(PartView, BuiltInPartRecordInItsMemberOrder) {
  const kv_library::LibraryPart* part = library_views_builtin().part("resistor");
  ASSERT_NE(part, nullptr);
  auto view = part_view(*part, "curated", std::nullopt);
  ASSERT_TRUE(view) << view.error();
  const std::vector<std::string> order = {
      "id", "name", "description", "category", "keywords", "manufacturer", "mpns", "reference",
      "value", "pins", "interfaces", "power", "absoluteMaximum", "checks", "packages",
      "defaultPackage", "sourcing", "datasheet", "provenance", "verification", "origin",
      "family", "license", "lifecycle"};
  std::vector<std::string> expected;
  for (const std::string& key : order) {
    if (view->find(key)) expected.push_back(key);
  }
  EXPECT_EQ(library_views_keys(*view), expected);
  EXPECT_EQ(library_views_member(*view, "origin").string(), "curated");
  EXPECT_EQ(view->find("license"), nullptr);
  const kv_json::Array& packages = library_views_member(*view, "packages").array();
  ASSERT_EQ(packages.size(), part->part.packages.size());
  for (std::size_t i = 0; i < packages.size(); ++i) {
    EXPECT_EQ(library_views_keys(packages[i]), (std::vector<std::string>{"name", "aliases", "footprint", "symbol"}));
    EXPECT_EQ(library_views_member(packages[i], "name").string(), part->part.packages[i].name);
    const kv_json::Value& fp = library_views_member(packages[i], "footprint");
    EXPECT_TRUE(fp.find("aliases") && fp.find("drawing"));
  }
  EXPECT_EQ(library_views_text(library_views_member(*view, "pins")), library_views_text(kv_json::Value(pin_views(record_pins(*part)))));
}

TEST(PartView, EveryBuiltInPartHasARecordWithoutNegativeZero) {
  for (const auto& [id, part] : library_views_builtin().parts) {
    auto view = part_view(*part, origin_word(part->origin), std::string("note"));
    ASSERT_TRUE(view) << id << ": " << view.error();
    const std::string out = library_views_text(*view);
    EXPECT_EQ(out.find("-0.0,"), std::string::npos) << id;
    EXPECT_EQ(out.find("-0.0]"), std::string::npos) << id;
    EXPECT_EQ(library_views_member(*view, "license").string(), "note");
  }
}

TEST(LibraryStatusRecords, CountsFolderAndIssues) {
  EXPECT_EQ(library_views_text(library_counts_value({210, 12, 9})), R"({"parts":210,"blocks":12,"interfaces":9})");
  EXPECT_EQ(library_views_text(user_library_status_value({}, "C:\\Users\\Zoë\\library")),
            R"({"parts":0,"blocks":0,"interfaces":0,"folder":"C:\\Users\\Zoë\\library"})");
  EXPECT_EQ(library_views_text(library_issue_value({"parts/x.json", "it isn't UTF-8 text"})),
            R"({"file":"parts/x.json","message":"it isn't UTF-8 text"})");
}

}  // namespace
