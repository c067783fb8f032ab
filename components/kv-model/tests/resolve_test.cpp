#include "kv-model/resolve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-model/design_ops.hpp"
#include "kv-model/resolved_checks.hpp"
#include "test_data.hpp"

namespace kv_model {
namespace {

using testing::load;
using testing::parse_text;

using PathMessages = std::vector<std::pair<std::string, std::string>>;

PathMessages listed(const std::vector<ModelError>& errors) {
  PathMessages out;
  for (const ModelError& e : errors) out.emplace_back(e.path, e.message);
  return out;
}

// The design every case starts from: a board, a parameter w = 50, parts and a block
// for the layout to name. A case's "with" members replace the base's; "without"
// takes members out.
kv_json::Value resolve_case_document(const kv_json::Value& c) {
  kv_json::Value doc = parse_text(R"({
    "version": 1, "title": "t",
    "parameters": [{"id": "w", "label": "Width", "value": 50, "min": 1, "max": 100}],
    "blocks": [{"id": "ldo", "block": "ldo-3v3"}],
    "parts": [{"id": "j_can", "part": "conn"}, {"id": "mcu", "part": "rp2040"},
              {"id": "led_ok", "part": "led", "value": "green"}, {"id": "r1", "part": "resistor", "value": "4k7"}],
    "board": {"outline": {"kind": "rect", "size": [50, 30]}}})");
  for (const auto& member : c.find("with")->object()) {
    doc.object().insert(member.key, member.value);
  }
  if (const auto* without = c.find("without")) {
    for (const auto& key : without->array()) doc.object().shift_remove(key.string());
  }
  return doc;
}

// Rows that the written-document checks would refuse (ids that can't name their items,
// corners with a chamfer) are resolved directly; every other row goes the whole way
// through parse_design, which validates.
TEST(Resolve, GoldenCases) {
  const kv_json::Value cases = load("resolve_cases.json");
  ASSERT_TRUE(cases.is_array());
  for (const auto& c : cases.array()) {
    SCOPED_TRACE(c.find("case")->string());
    const kv_json::Value doc = resolve_case_document(c);
    PathMessages expected;
    for (const auto& e : c.find("errors")->array()) {
      expected.emplace_back(e.array()[0].string(), e.array()[1].string());
    }
    PathMessages found;
    const kv_json::Value* route = c.find("route");
    if (route && route->string() == "resolve") {
      auto design = read_design_tracked(doc);
      ASSERT_TRUE(design.has_value()) << design.error().message;
      design->trim_text();
      auto resolved = design->resolve();
      if (!resolved) found = listed(resolved.error().errors);
    } else {
      auto design = parse_design(doc);
      if (!design) found = listed(design.error().errors);
    }
    EXPECT_EQ(found, expected);
  }
}

Design read(std::string_view text) {
  auto design = read_design_tracked(parse_text(text));
  EXPECT_TRUE(design.has_value());
  return design ? std::move(*design) : Design{};
}

TEST(Resolve, RotationsNormalisedArcAnglesKept) {
  const Design design = read(R"({"version": 1, "title": "t",
    "board": {"outline": {"kind": "polygon", "points": [[0, 0], [5, 0],
        {"arc": {"center": [0, 0], "radius": 5, "from": 90, "to": -90}}]},
      "cutouts": [{"id": "c", "kind": "rect", "at": [1, 1], "size": [2, 2], "rotate": -45}]},
    "parts": [{"id": "a", "part": "x"}, {"id": "b", "part": "x"}, {"id": "c", "part": "x"}],
    "layout": {
      "place": {"a": {"at": [0, 0], "rotate": 450}, "b": {"at": [0, 0], "rotate": -90},
                "c": {"at": [0, 0], "rotate": "180 * 2"}},
      "designators": {"a": {"hidden": true}, "b": {"rotate": -1e-20}},
      "constraints": [{"id": "o", "orient": [0, 180, -90, 360], "parts": ["a"]}],
      "graphics": [{"id": "g", "layer": "F.Fab", "kind": "svg", "asset": "x", "at": [0, 0],
                    "size": [1, 1], "rotate": 725}]}})");
  auto resolved = design.resolve();
  ASSERT_TRUE(resolved.has_value()) << to_string(resolved.error());
  const ResolvedBoard& board = *resolved->board;
  const auto& arc = std::get<ResolvedArc>(std::get<ResolvedPolygon>(board.outline).points[2]);
  EXPECT_EQ(arc.from, 90);
  EXPECT_EQ(arc.to, -90);
  EXPECT_EQ(std::get<ResolvedRectArea>(board.cutouts[0].area).rotate, 315);
  EXPECT_EQ(board.cutouts[0].id, "c");
  const auto& place = resolved->layout.place;
  EXPECT_EQ(place.at(*parse_part_path("a")).rotate, 90);
  EXPECT_EQ(place.at(*parse_part_path("b")).rotate, 270);
  EXPECT_EQ(place.at(*parse_part_path("c")).rotate, 0);
  const auto& hidden = resolved->layout.designators.at(*parse_part_path("a"));
  EXPECT_EQ(hidden, (ResolvedDesignatorPlacement{{}, {}, {}, true}));
  const auto tiny = resolved->layout.designators.at(*parse_part_path("b")).rotate;
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(*tiny, 0);
  EXPECT_FALSE(std::signbit(*tiny));
  EXPECT_EQ(std::get<ResolvedOrientConstraint>(resolved->layout.constraints[0].kind).orient,
            (std::vector<double>{0, 180, 270, 0}));
  EXPECT_EQ(std::get<ResolvedSvgGraphic>(resolved->layout.graphics[0].shape).rotate, 5);
}

TEST(Resolve, NormalisesIntoAFullTurn) {
  const std::pair<double, double> cases[] = {{-90, 270}, {360, 0},       {725, 5}, {-1e-20, 0},
                                             {-0.0, 0},  {359.5, 359.5}, {-720, 0}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    const double got = normalize_rotation(in);
    EXPECT_EQ(got, out);
    EXPECT_FALSE(std::signbit(got));
  }
}

// Nothing is filled in: what the document leaves out stays absent.
TEST(Resolve, AbsentStaysAbsentAndTheRestIsCopied) {
  Design design = read(R"({"version": 1, "title": "t",
    "parameters": [{"id": "w", "label": "W", "value": 50, "min": 0, "max": 99}],
    "board": {"outline": {"kind": "rect", "size": ["w", "w / 2"]},
      "netClasses": [{"id": "usb", "pair": {"width": 0.2, "gap": 0.2}, "nets": ["D?"]}],
      "rules": {"clearance": "w / 250"}},
    "parts": [{"id": "a", "part": "x"}],
    "layout": {"tracks": [{"id": "t", "net": "N", "layer": "B.Cu", "width": 0.2,
                           "path": [[0, 0], [1, 1]], "locked": true}],
               "zones": [{"id": "z", "net": "GND", "layers": ["F.Cu"]}],
               "constraints": [{"id": "e", "edge": "left", "parts": ["a"]}]}})");
  // A thermal that holds nothing (the reader's trimming would drop it).
  design.layout.zones[0].thermal = Thermal{};
  auto resolved = design.resolve();
  ASSERT_TRUE(resolved.has_value()) << to_string(resolved.error());
  const ResolvedBoard& board = *resolved->board;
  const auto& rect = std::get<ResolvedRectOutline>(board.outline);
  EXPECT_EQ(rect, (ResolvedRectOutline{{50, 25}, {}, {}}));
  ResolvedRules only_clearance;
  only_clearance.clearance = 0.2;
  EXPECT_EQ(board.rules, only_clearance);
  EXPECT_EQ(board.net_classes[0].pair, (ResolvedPairSize{0.2, 0.2, {}}));
  EXPECT_FALSE(board.net_classes[0].via.has_value());
  EXPECT_EQ(board.thickness, 1.6);
  const ResolvedZone& zone = resolved->layout.zones[0];
  EXPECT_FALSE(zone.outline || zone.clearance || zone.min_width);
  EXPECT_EQ(zone.thermal, ResolvedThermal{});
  EXPECT_FALSE(std::get<ResolvedEdgeConstraint>(resolved->layout.constraints[0].kind).max);
  const ResolvedTrack& track = resolved->layout.tracks[0];
  EXPECT_EQ(track.layer, CopperLayer::Back);
  EXPECT_TRUE(track.locked);
  EXPECT_EQ(resolved->parts, design.parts);
  EXPECT_EQ(resolved->parameters, design.parameters);
  EXPECT_EQ(resolved->title, "t");

  const Design bare = new_design("bare");
  auto empty = bare.resolve();
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->board.has_value());
  EXPECT_EQ(empty->layout, ResolvedLayout{});
}

// A design that validates is unchanged by it, and a failed validation leaves it too.
TEST(Resolve, ValidateNeverChangesTheDesign) {
  Design design = new_design("t");
  design.board = Board{};
  design.board->outline = RectOutline{XyPair{Expr{10.0}, Expr{10.0}}, {}, {}};
  const Design before = design;
  EXPECT_TRUE(design.validate().has_value());
  design.board->thickness = Expr::from_text("nope");
  const Design broken = design;
  auto result = design.validate();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      listed(result.error().errors),
      (PathMessages{{"board.thickness", "can't evaluate `nope`: unknown parameter `nope`."}}));
  EXPECT_EQ(design, broken);
}

// Numbers a program put into a design, never read from JSON, are named as they are.
TEST(Resolve, NumbersThatAreNotFiniteFailTheirRange) {
  Design design = new_design("t");
  design.board = Board{};
  design.board->outline = RectOutline{XyPair{Expr{std::numeric_limits<double>::quiet_NaN()},
                                             Expr{-std::numeric_limits<double>::infinity()}},
                                      {},
                                      {}};
  auto result = design.resolve();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      listed(result.error().errors),
      (PathMessages{{"board.outline.size[0]", "NaN: lengths and angles stay within ±10000."},
                    {"board.outline.size[1]", "-inf: lengths and angles stay within ±10000."}}));
}

// The three walks: an empty list or map calls nothing; items are named by label or
// index and map entries by key, in byte order, and a map keeps its keys.
TEST(Resolve, WalksNameEveryItemAndCallNothingForNone) {
  struct Item {
    std::string id;
  };
  ResolveContext context;
  std::vector<std::string> seen;
  const auto record = [&seen](const auto&, ResolveContext&, const ResolvePath& path) {
    seen.push_back(path.text());
    return 1;
  };
  const ResolvePath vias("layout.vias");
  EXPECT_TRUE(resolve_labelled_list(std::vector<Item>{}, context, vias, record).empty());
  EXPECT_TRUE(resolve_indexed_list(std::vector<Expr>{}, context, vias, record).empty());
  EXPECT_TRUE(resolve_keyed_map(std::map<std::string, Expr>{}, context, vias, record).empty());
  EXPECT_TRUE(seen.empty());

  const std::vector<Item> items = {{"a1"}, {"b7"}, {"a1"}, {"12"}, {"U1"}, {"u1"}};
  EXPECT_EQ(resolve_labelled_list(items, context, vias, record), std::vector<int>(6, 1));
  const std::vector<Expr> angles = {Expr{0.0}, Expr{90.0}};
  resolve_indexed_list(angles, context, ResolvePath("layout.constraints[c7].orient"), record);
  const std::map<std::string, int> pins = {{"2", 0}, {"10", 0}, {"a", 0}, {"A5", 0}};
  const auto resolved = resolve_keyed_map(pins, context, ResolvePath("layout.legends.j1"), record);
  EXPECT_EQ(resolved, (std::map<std::string, int>{{"2", 1}, {"10", 1}, {"a", 1}, {"A5", 1}}));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "layout.vias[0]", "layout.vias[b7]", "layout.vias[2]", "layout.vias[3]",
                      "layout.vias[U1]", "layout.vias[u1]", "layout.constraints[c7].orient[0]",
                      "layout.constraints[c7].orient[1]", "layout.legends.j1[\"10\"]",
                      "layout.legends.j1[\"2\"]", "layout.legends.j1.A5", "layout.legends.j1.a"}));
  EXPECT_TRUE(context.errors.empty());
}

TEST(FormatMeasure, SixPlacesThenShortest) {
  const std::pair<double, std::string> cases[] = {
      {0.25, "0.25"},
      {-1.5, "-1.5"},
      {1000, "1000"},
      {0.000001, "0.000001"},
      {0.0000005, "0.000001"},  // half away from zero
      {-0.0000005, "-0.000001"},
      {-0.0000004, "0"},
      {-0.0, "0"},
      {0, "0"},
      {2.0000001, "2"},
      {12345.6789012, "12345.678901"},
      {1e300, "1" + std::string(300, '0')},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(format_measure(value), text);
  }
}

// The checks on their own, where the document cannot reach: values that are not
// numbers fail every range, as the tests are written "not inside".
TEST(ResolvedChecks, ValuesThatAreNotNumbersFail) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Findings out;
  check_positive(out, "a", nan, "a width");
  check_not_negative(out, "b", nan, "a distance");
  check_size(out, "c", ResolvedXy{nan, 1});
  check_corner_rounding(out, "d", nan, 4, 4, "rounding");
  check_impedance(out, "e", nan);
  check_arc_points(out, "f", {ResolvedArc{{0, 0}, 1, 0, nan}});
  check_via_drill(out, "g", 0.3, nan);
  EXPECT_EQ(listed(out),
            (PathMessages{
                {"a", "a width must be more than 0 (it is NaN)."},
                {"b", "a distance can't be negative (it is NaN)."},
                {"c[0]", "a size is more than 0 and at most 1000 mm (it is NaN)."},
                {"d", "rounding of NaN doesn't fit a 4 \u00d7 4 rectangle (at most 2)."},
                {"e", "an impedance is more than 0 and at most 1000 \u03a9 (it is NaN \u03a9)."},
                {"f[0].arc", "an arc turns more than 0 and at most 360 degrees (from 0 to NaN)."},
                {"g.diameter", "a via's diameter (NaN) must be larger than its drill (0.3)."},
            }));
}

}  // namespace
}  // namespace kv_model
