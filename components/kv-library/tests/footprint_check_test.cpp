// The footprint check, one row per sentence in the order the check takes
// them, and the body, model, range, name-number and paste rules beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-library/footprint/land_pattern.hpp"

namespace kv_library {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

Drill hole(std::optional<double> diameter, std::optional<Point> slot = std::nullopt) {
  Drill d;
  d.diameter = diameter;
  d.slot = slot;
  return d;
}
template <class G>
void draw(Footprint& fp, void (*set)(G&)) {
  set(std::get<G>(fp.graphics.emplace_back(std::in_place_type<G>)));
}
Model3d footprint_check_model(std::optional<std::string> path, std::optional<std::string> kicad) {
  Model3d m;
  m.path = std::move(path);
  m.kicad = std::move(kicad);
  return m;
}

// Two plated holes and a surface pad inside a square courtyard: passes.
Footprint sound() {
  Footprint fp;
  fp.name = "TEST";
  fp.description = "d";
  Pad a = Pad::make("1", PadType::tht, PadShape::rect, {0, 0}, {1.0, 2.0},
                    {Layer::all_cu, Layer::all_mask});
  a.drill = hole(0.8);
  Pad b = a;
  b.number = "2";
  b.at = {2.54, 0};
  fp.pads = {a, b, Pad::smd_roundrect("3", {0, 3}, {1, 1})};
  fp.courtyard = {{-2, -2}, {5, -2}, {5, 5}, {-2, 5}};
  return fp;
}

struct CheckCase {
  const char* what;
  std::function<void(Footprint&)> change;
  std::optional<std::string> expected;
};

const std::string FP = "Footprint `TEST`";
const std::string DRILL_SENTENCE =
    " needs a drill with a positive `diameter` or a `slot` [width, length] with length \u2265 "
    "width.";
const std::string MODEL_ONE_OF =
    FP + "'s 3D model needs one of `path` (a file) or `kicad` (`Lib:Name` of a KiCad model).";
const std::string MODEL_MALFORMED =
    FP +
    "'s 3D model has a malformed `path` or `kicad` name (`kicad` is `Lib:Name`, like "
    "`Package_SO:SOIC-8_3.9x4.9mm_P1.27mm`).";
const std::string MODEL_PLACED =
    FP + "'s 3D model needs an `offset` within 500 mm and `rotate` angles within 360\u00b0.";
const std::string MODEL_SCALE = FP + "'s 3D model needs a `scale` above 0 on each axis.";
const std::string FAR = FP +
                        " has a courtyard, drawing, keep-out or pin-1 point 500 mm or more "
                        "from its origin.";

const std::string SHORT_1_2 =
    FP + " has pads 1 and 2 overlapping or touching: their copper would join two different pins.";

Pad& pad(Footprint& fp, std::size_t i) {
  return fp.pads[i];
}
Model3d& footprint_check_kicad_model(Footprint& fp, std::string name = "Lib:Name") {
  fp.model = footprint_check_model(std::nullopt, std::move(name));
  return *fp.model;
}

const CheckCase CHECK_CASES[] = {
    {"sound", [](Footprint&) {}, std::nullopt},
    {"blank name before no pads",
     [](Footprint& f) {
       f.name = "  ";
       f.pads.clear();
     },
     "A footprint needs a name."},
    {"no pads", [](Footprint& f) { f.pads.clear(); }, FP + " has no pads."},
    {"pad number with a space", [](Footprint& f) { pad(f, 0).number = "A 1"; },
     FP + " pad number `A 1` is not valid: use 1 to 32 letters, digits or `_ + - ~ / . !` (no "
          "spaces or `#`)."},
    {"unnumbered pad named by position",
     [](Footprint& f) {
       pad(f, 2).number = "";
       pad(f, 2).size = {0, 1};
     },
     FP + " pad 3 needs a finite position and a positive size."},
    {"pad at 500",
     [](Footprint& f) {
       pad(f, 0).at = {500, 0};
     },
     FP + " pad 1 needs a finite position and a positive size."},
    {"pad at 499.9",
     [](Footprint& f) {
       pad(f, 2).at = {499.9, 0};
     },
     std::nullopt},
    {"pad at NaN",
     [](Footprint& f) {
       pad(f, 0).at = {0, NaN};
     },
     FP + " pad 1 needs a finite position and a positive size."},
    {"pad width 0",
     [](Footprint& f) {
       pad(f, 2).size = {0, 1};
     },
     FP + " pad 3 needs a finite position and a positive size."},
    {"no layers", [](Footprint& f) { pad(f, 1).layers.clear(); }, FP + " pad 2 is on no layers."},
    {"hole without drill", [](Footprint& f) { pad(f, 0).drill.reset(); },
     FP + " pad 1 is a through-hole pad without a drill."},
    {"diameter and slot",
     [](Footprint& f) {
       pad(f, 0).drill = hole(0.8, Point{0.8, 1.6});
     },
     FP + " pad 1" + DRILL_SENTENCE},
    {"diameter NaN", [](Footprint& f) { pad(f, 0).drill = hole(NaN); },
     FP + " pad 1" + DRILL_SENTENCE},
    {"empty drill", [](Footprint& f) { pad(f, 0).drill = Drill(); },
     FP + " pad 1" + DRILL_SENTENCE},
    {"slot shorter than wide",
     [](Footprint& f) {
       pad(f, 0).drill = hole(std::nullopt, Point{1, 0.5});
     },
     FP + " pad 1" + DRILL_SENTENCE},
    {"slot fits",
     [](Footprint& f) {
       pad(f, 0).drill = hole(std::nullopt, Point{1.0, 2.0});
     },
     std::nullopt},
    {"slot bigger than copper",
     [](Footprint& f) {
       pad(f, 0).drill = hole(std::nullopt, Point{1.2, 1.5});
     },
     FP + " pad 1's drill is bigger than its copper."},
    {"plated hole too big", [](Footprint& f) { pad(f, 0).drill = hole(1.1); },
     FP + " pad 1's drill is bigger than its copper."},
    {"bare hole larger than its pad",
     [](Footprint& f) {
       pad(f, 0).type = PadType::npth;
       pad(f, 0).drill = hole(3);
     },
     std::nullopt},
    {"surface pad with an empty drill", [](Footprint& f) { pad(f, 2).drill = Drill(); },
     FP + " pad 3 is an SMD pad with a drill."},
    {"contact pad with a drill",
     [](Footprint& f) {
       pad(f, 2).type = PadType::connector;
       pad(f, 2).drill = hole(0.3);
     },
     FP + " pad 3 is an SMD pad with a drill."},
    {"circle within 1e-9",
     [](Footprint& f) {
       pad(f, 2).shape = PadShape::circle;
       pad(f, 2).size = {1.0, 1.0000000005};
     },
     std::nullopt},
    {"circle not round",
     [](Footprint& f) {
       pad(f, 2).shape = PadShape::circle;
       pad(f, 2).size = {1.0, 1.001};
     },
     FP + " pad 3 is a circle with different width and height."},
    {"roundrect without ratio", [](Footprint& f) { pad(f, 2).roundrect_ratio.reset(); },
     FP + " pad 3 needs a `roundrectRatio` from 0 to 0.5."},
    {"roundrect ratio NaN", [](Footprint& f) { pad(f, 2).roundrect_ratio = NaN; },
     FP + " pad 3 needs a `roundrectRatio` from 0 to 0.5."},
    {"chamfered without corners",
     [](Footprint& f) {
       pad(f, 2).shape = PadShape::chamfered_rect;
       pad(f, 2).chamfer_ratio = 0.2;
     },
     FP + " pad 3 needs a `chamferRatio` from 0 to 0.5 and the `chamfer` corners."},
    {"trapezoid without delta", [](Footprint& f) { pad(f, 2).shape = PadShape::trapezoid; },
     FP + " pad 3 needs a `trapezoidDelta`."},
    {"custom of two points",
     [](Footprint& f) {
       pad(f, 2).shape = PadShape::custom;
       pad(f, 2).polygon = {{0, 0}, {1, 0}};
     },
     FP + " pad 3 needs a `polygon` of at least 3 points."},
    {"paste ratio -1", [](Footprint& f) { pad(f, 2).paste_ratio = -1; }, std::nullopt},
    {"paste ratio 1", [](Footprint& f) { pad(f, 2).paste_ratio = 1; }, std::nullopt},
    {"paste ratio -1.01", [](Footprint& f) { pad(f, 2).paste_ratio = -1.01; },
     FP + " pad 3 has a paste ratio outside \u22121 to 1."},
    {"paste ratio NaN", [](Footprint& f) { pad(f, 2).paste_ratio = NaN; },
     FP + " pad 3 has a paste ratio outside \u22121 to 1."},
    {"pads 1 and 2 overlapping",
     [](Footprint& f) {
       pad(f, 1).at = {0.8, 0};
     },
     SHORT_1_2},
    {"pads 1 and 2 touching",
     [](Footprint& f) {
       pad(f, 1).at = {1.0, 0};
     },
     SHORT_1_2},
    {"pads 1 and 2 a micrometre apart",
     [](Footprint& f) {
       pad(f, 1).at = {1.001, 0};
     },
     std::nullopt},
    {"pad 2 turned onto pad 1",
     [](Footprint& f) {
       pad(f, 1).at = {1.2, 0};
       pad(f, 1).rotation = 90;
     },
     SHORT_1_2},
    {"pad 2 left of pad 1",
     [](Footprint& f) {
       pad(f, 1).at = {-0.8, 0};
     },
     SHORT_1_2},
    {"one number drawn in two overlapping pieces",
     [](Footprint& f) {
       pad(f, 1).number = "1";
       pad(f, 1).at = {0.8, 0};
     },
     std::nullopt},
    {"surface pad on a plated hole",
     [](Footprint& f) {
       pad(f, 2).at = {0, 0.9};
     },
     FP + " has pads 1 and 3 overlapping or touching: their copper would join two different "
          "pins."},
    {"surface pads on opposite sides",
     [](Footprint& f) {
       Pad back = pad(f, 2);
       back.number = "4";
       back.layers = {Layer::b_cu, Layer::b_mask};
       f.pads.push_back(back);
     },
     std::nullopt},
    {"surface pads on the same side",
     [](Footprint& f) {
       Pad front = pad(f, 2);
       front.number = "4";
       front.at = {0.4, 3.4};
       f.pads.push_back(front);
     },
     FP + " has pads 3 and 4 overlapping or touching: their copper would join two different "
          "pins."},
    {"a pad lying exactly on another: one land with two numbers",
     [](Footprint& f) {
       Pad twin = pad(f, 2);
       twin.number = "4";
       f.pads.push_back(twin);
     },
     std::nullopt},
    {"a pad on another, a micrometre off",
     [](Footprint& f) {
       Pad twin = pad(f, 2);
       twin.number = "4";
       twin.at[0] += 0.001;
       f.pads.push_back(twin);
     },
     FP + " has pads 3 and 4 overlapping or touching: their copper would join two different "
          "pins."},
    {"paste window over two pads",
     [](Footprint& f) {
       f.pads.push_back(Pad::paste_aperture({1.27, 0}, {3, 1}));
     },
     std::nullopt},
    {"courtyard of two points", [](Footprint& f) { f.courtyard.resize(2); },
     FP + " needs a courtyard polygon."},
    // Points the board turns into nanometres.
    {"courtyard far",
     [](Footprint& f) {
       f.courtyard[1] = {500, 0};
     },
     FAR},
    {"courtyard NaN",
     [](Footprint& f) {
       f.courtyard[1] = {0, NaN};
     },
     FAR},
    {"drawing far",
     [](Footprint& f) { draw<GraphicArc>(f, [](GraphicArc& g) {
                          g.mid = {0, -INF};
                        }); }, FAR},
    {"text far",
     [](Footprint& f) { draw<GraphicText>(f, [](GraphicText& g) {
                          g.at = {1e9, 0};
                        }); }, FAR},
    {"drawing near",
     [](Footprint& f) {
       draw<GraphicPolygon>(f, [](GraphicPolygon& g) { g.points = {{499.99, -499.99}}; });
     },
     std::nullopt},
    {"keep-out far",
     [](Footprint& f) {
       f.keepouts.emplace_back().polygon = {{0, 0}, {-600, 0}, {0, 1}};
     },
     FAR},
    {"pin 1 far",
     [](Footprint& f) {
       f.pin1 = Point{0, 500};
     },
     FAR},
    // The 3D model.
    {"model without a name", [](Footprint& f) { f.model = Model3d(); }, MODEL_ONE_OF},
    {"model with both names", [](Footprint& f) { f.model = footprint_check_model("a.step", "A:B"); }, MODEL_ONE_OF},
    {"kicad name with two colons", [](Footprint& f) { footprint_check_kicad_model(f, "A:B:C"); }, MODEL_MALFORMED},
    {"kicad name without a library", [](Footprint& f) { footprint_check_kicad_model(f, " :B"); }, MODEL_MALFORMED},
    {"kicad name without a colon", [](Footprint& f) { footprint_check_kicad_model(f, "AB"); }, MODEL_MALFORMED},
    {"kicad name climbing out", [](Footprint& f) { footprint_check_kicad_model(f, "Lib:../../x"); },
     MODEL_MALFORMED},
    {"kicad name with a slash", [](Footprint& f) { footprint_check_kicad_model(f, "a/b:c"); }, MODEL_MALFORMED},
    {"kicad name with a backslash", [](Footprint& f) { footprint_check_kicad_model(f, "a:b\\c"); },
     MODEL_MALFORMED},
    {"kicad part of 300 bytes", [](Footprint& f) { footprint_check_kicad_model(f, "L:" + std::string(300, 'x')); },
     std::nullopt},
    {"kicad part of 301 bytes", [](Footprint& f) { footprint_check_kicad_model(f, "L:" + std::string(301, 'x')); },
     MODEL_MALFORMED},
    {"path with a line break", [](Footprint& f) { f.model = footprint_check_model("a\nb", std::nullopt); },
     MODEL_MALFORMED},
    {"blank path", [](Footprint& f) { f.model = footprint_check_model(" \t", std::nullopt); }, MODEL_MALFORMED},
    {"offset 500",
     [](Footprint& f) {
       footprint_check_kicad_model(f).offset = {0, -500, 0};
     },
     std::nullopt},
    {"offset 500.1",
     [](Footprint& f) {
       footprint_check_kicad_model(f).offset = {0, 0, 500.1};
     },
     MODEL_PLACED},
    {"rotate 360",
     [](Footprint& f) {
       footprint_check_kicad_model(f).rotate = {-360, 0, 0};
     },
     std::nullopt},
    {"rotate NaN",
     [](Footprint& f) {
       footprint_check_kicad_model(f).rotate = {0, NaN, 0};
     },
     MODEL_PLACED},
    {"scale 1000",
     [](Footprint& f) {
       footprint_check_kicad_model(f).scale = {1000, 1, 1};
     },
     std::nullopt},
    {"scale 0",
     [](Footprint& f) {
       footprint_check_kicad_model(f).scale = {1, 0, 1};
     },
     MODEL_SCALE},
    {"scale inf",
     [](Footprint& f) {
       footprint_check_kicad_model(f).scale = {1, 1, INF};
     },
     MODEL_SCALE},
};

TEST(FootprintCheck, SentencesInOrder) {
  for (const CheckCase& c : CHECK_CASES) {
    SCOPED_TRACE(c.what);
    Footprint fp = sound();
    c.change(fp);
    EXPECT_EQ(check_footprint(fp), c.expected);
  }
}

// A footprint made from a land pattern or given whole passes the same check.
TEST(FootprintCheck, GeneratedPadsThatShortAreRefused) {
  const char* const records[] = {
      R"({"generator":"land-pattern","params":{"name":"SHORT","source":"test","bodyFamily":"chip","pads":[{"number":"1","at":[0,0],"size":[1.5,1]},{"number":"2","at":[1.2,0],"size":[1.5,1]}],"body":[3,2,1]}})",
      R"({"generator":"explicit","params":{"name":"SHORT","description":"d","pads":[{"number":"1","type":"smd","shape":"rect","at":[0,0],"size":[1.5,1],"layers":["F.Cu"]},{"number":"2","type":"smd","shape":"rect","at":[1.2,0],"size":[1.5,1],"layers":["F.Cu"]}],"courtyard":[[-2,-2],[2,-2],[2,2]]}})",
  };
  for (const char* text : records) {
    SCOPED_TRACE(text);
    auto generator = kv_json::from_text<FootprintGenerator>(text);
    ASSERT_TRUE(generator) << generator.error().text();
    auto built = generator->build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(),
              "Footprint `SHORT` has pads 1 and 2 overlapping or touching: their copper would join "
              "two different pins.");
  }
}

TEST(FootprintCheck, Body) {
  const auto body = [](Vec3 size, Point offset = {0, 0}, double standoff = 0,
                       std::optional<std::string> color = std::nullopt) {
    Body b = Body::make(BodyFamily::chip, size);
    b.offset = offset;
    b.standoff = standoff;
    b.color = std::move(color);
    return b.check();
  };
  const std::string dims = "A 3D body needs finite, non-negative dimensions under 200 mm.";
  const auto bad_color = [](std::string c) { return "Body color `" + c + "` must be `#RRGGBB`."; };
  EXPECT_EQ(body({0, 0, 0}), std::nullopt);
  EXPECT_EQ(body({1, 1, 1}, {-3, 2}, -0.0), std::nullopt);
  EXPECT_EQ(body({200, 1, 1}), dims);
  EXPECT_EQ(body({1, -0.1, 1}), dims);
  EXPECT_EQ(body({1, 1, NaN}), dims);
  EXPECT_EQ(body({1, 1, 1}, {INF, 0}), dims);
  EXPECT_EQ(body({1, 1, 1}, {0, 0}, -0.01), dims);
  EXPECT_EQ(body({1, 1, 1}, {0, 0}, 0, "#1a2B3c"), std::nullopt);
  EXPECT_EQ(body({1, 1, 1}, {0, 0}, 0, "#FFFFFF"), std::nullopt);
  for (const char* c : {"#FFF", "1a2b3c7", "#1a2b3g", "", "red"}) {
    EXPECT_EQ(body({1, 1, 1}, {0, 0}, 0, c), bad_color(c));
  }
  // The body of size [6.5004, -0.0001, 2.3] lands on the grid with a plain zero.
  const Body b = Body::make(BodyFamily::dpak, {6.5004, -0.0001, 2.3});
  EXPECT_EQ(b.size, (Vec3{6.5, 0, 2.3}));
  EXPECT_FALSE(std::signbit(b.size[1]));
}

TEST(FootprintCheck, RangeAndNameNumbers) {
  const std::string range = "`span` must be [min, max] in mm with 0 < min \u2264 max.";
  EXPECT_EQ(check_mm_range("span", {0.5, 0.5}), std::nullopt);
  EXPECT_EQ(check_mm_range("span", {0.1, 199.9}), std::nullopt);
  for (Point bad : {Point{0, 1}, Point{1, 0.5}, Point{1, 200}, Point{NaN, 1}, Point{1, INF}}) {
    EXPECT_EQ(check_mm_range("span", bad), range);
  }
  const std::pair<double, const char*> hundredths[] = {{1.27, "127"},
                                                       {6.0, "600"},
                                                       {1.35, "135"},
                                                       {-0.005, "-1"},
                                                       {NaN, "0"},
                                                       {1e300, "9223372036854775807"},
                                                       {-1e300, "-9223372036854775808"}};
  for (auto [v, text] : hundredths) EXPECT_EQ(mm_hundredths_text(v), text) << v;
  const std::pair<double, const char*> tenths[] = {{0.5, "05"},   {0.8, "08"},   {12.5, "125"},
                                                   {11.4, "114"}, {-0.5, "-5"},  {-1.5, "-15"},
                                                   {0.0, "00"},   {-0.04, "00"}, {NaN, "00"}};
  for (auto [v, text] : tenths) EXPECT_EQ(mm_tenths_text(v), text) << v;
}

TEST(FootprintCheck, PasteRule) {
  using P = std::optional<double>;
  struct Row {
    P coverage, gap, inset;
    std::expected<PasteSpec, std::string> result;
  };
  const std::string both = "Give `pasteCoverage`, or `pasteGap` (and `pasteInset`), not both.";
  const std::string cov = "`pasteCoverage` must be 0.2 to 1.";
  const std::string grid = "`pasteGap` must be 0.1 to 3 mm and `pasteInset` 0 to 1 mm.";
  const std::string lone = "`pasteInset` goes with `pasteGap`.";
  const auto C = [](double c) { return PasteSpec{PasteSpec::Coverage{c}}; };
  const auto G = [](double g, double i) { return PasteSpec{PasteSpec::Grid{g, i}}; };
  const Row rows[] = {
      {{}, {}, {}, C(0.65)},
      {0.2, {}, {}, C(0.2)},
      {1.0, {}, {}, C(1.0)},
      {0.1, {}, {}, std::unexpected(cov)},
      {1.2, {}, {}, std::unexpected(cov)},
      {NaN, {}, {}, std::unexpected(cov)},
      {0.5, 0.2, {}, std::unexpected(both)},
      {0.5, {}, 0.1, std::unexpected(both)},
      {{}, 0.2, {}, G(0.2, 0.1)},
      {{}, 0.1, 0.0, G(0.1, 0.0)},
      {{}, 3.0, 1.0, G(3.0, 1.0)},
      {{}, 0.05, {}, std::unexpected(grid)},
      {{}, 0.2, 1.01, std::unexpected(grid)},
      {{}, NaN, {}, std::unexpected(grid)},
      {{}, {}, 0.1, std::unexpected(lone)},
  };
  for (const Row& r : rows) EXPECT_EQ(resolve_paste(r.coverage, r.gap, r.inset), r.result);
}

TEST(FootprintCheck, PasteWindowsAndRightmostPad) {
  const PasteWindow a{{0, 0}, {1, 1}};
  const PasteWindow touching{{1, 0}, {1, 1}};
  const PasteWindow barely{{1 - 5e-7, 0}, {1, 1}};  // overlaps by less than 1e-6
  const PasteWindow over{{0.99, 0.5}, {1, 1}};
  EXPECT_FALSE(paste_windows_overlap(std::vector{a, touching}));
  EXPECT_FALSE(paste_windows_overlap(std::vector{a, barely}));
  EXPECT_TRUE(paste_windows_overlap(std::vector{touching, a, over}));
  EXPECT_FALSE(paste_windows_overlap(std::vector<PasteWindow>{}));

  EXPECT_EQ(rightmost_copper_pad_x({}), -INF);
  Pad hole = Pad::make("", PadType::npth, PadShape::circle, {9, 0}, {1, 1}, {Layer::all_cu});
  Pad paste = Pad::paste_aperture({8, 0}, {1, 1});
  Pad back = Pad::make("2", PadType::smd, PadShape::rect, {3, 0}, {1, 1}, {Layer::b_cu});
  Pad nan = Pad::smd("3", PadShape::rect, {NaN, 0}, {1, 1});
  EXPECT_EQ(rightmost_copper_pad_x(std::vector{hole, paste}), -INF);
  EXPECT_EQ(rightmost_copper_pad_x(std::vector{hole, nan, back, paste}), 3.0);
}

}  // namespace
}  // namespace kv_library

namespace kv_library {
namespace {

std::string footprint_check_read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fixtures later work builds on: each reads on the text and value routes,
// passes the check, and comes back equal from what it writes.
TEST(FootprintCheck, Fixtures) {
  const std::pair<const char*, std::vector<std::string>> files[] = {
      {"soic8", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"power_connector", {"1", "2", "MP"}},
      {"module_keepout", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
  };
  for (const auto& [name, numbers] : files) {
    SCOPED_TRACE(name);
    const std::string text =
        footprint_check_read_file(std::string(KV_TEST_DATA_DIR) + "/footprints/" + name + ".json");
    ASSERT_FALSE(text.empty());
    kv_json::Reader reader(text);
    auto fp = kv_json::from_text_with_path<Footprint>(reader);
    ASSERT_TRUE(fp) << fp.error().error.text();
    EXPECT_EQ(check_footprint(*fp), std::nullopt);
    if (fp->body) {
      EXPECT_EQ(fp->body->check(), std::nullopt);
    }
    EXPECT_EQ(fp->pad_numbers(), numbers);
    auto value = kv_json::parse_json_value(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(kv_json::from_value<Footprint>(*value), *fp);
    EXPECT_EQ(kv_json::from_text<Footprint>(kv_json::to_json_text(*fp)), *fp);
  }
}

}  // namespace
}  // namespace kv_library
