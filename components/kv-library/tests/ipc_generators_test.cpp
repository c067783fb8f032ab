// The IPC-7351B footprint generators (chip, sod, melf, molded-body,
// small-outline, qfp, sot, no-lead, bga): worked lands and names, the
// refusals in their order, the model table's keys, and properties of random
// records checked with Boost.Geometry.
#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/generator.hpp"
#include "kv-library/footprint/generators/gullwing.hpp"
#include "kv-library/footprint/generators/nolead.hpp"

namespace kv_library {
namespace {

BuildResult build(std::string_view generator, std::string_view params) {
  const std::string text =
      "{\"generator\":\"" + std::string(generator) + "\",\"params\":" + std::string(params) + "}";
  auto g = kv_json::from_text<FootprintGenerator>(text);
  if (!g) return std::unexpected("read: " + g.error().text());
  return g->build();
}

struct PadWant {
  std::string number;
  double x, y, w, h;
};

struct IpcGeneratorsGolden {
  std::string_view generator;
  std::string_view params;
  std::string_view name;
  std::string_view alias;
  std::vector<PadWant> pads;  // checked by number; the others are not looked at
  Point courtyard_lo, courtyard_hi;
  std::size_t pad_count;
};

const std::string QFN_BODY =
    R"("pinsX":8,"pinsY":8,"pitch":0.5,"bodyX":[4.9,5.1],"bodyY":[4.9,5.1],)"
    R"("terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.9)";

const std::vector<IpcGeneratorsGolden>& goldens() {
  static const std::string qfn = "{" + QFN_BODY + "}";
  static const std::string qfn345 = "{" + QFN_BODY + R"(,"exposedPad":[3.45,3.45]})";
  static const std::string qfn38 = "{" + QFN_BODY + R"(,"exposedPad":[3.8,3.8]})";
  static const std::vector<IpcGeneratorsGolden> rows = {
      {"chip",
       R"({"size":"0603","kind":"resistor"})",
       "RESC1608X60N",
       "R_0603_1608Metric",
       {{"1", -0.825, 0, 0.8, 0.95}, {"2", 0.825, 0, 0.8, 0.95}},
       {-1.48, -0.73},
       {1.48, 0.73},
       2},
      {"chip",
       R"({"size":"0201","kind":"resistor","density":"most"})",
       "RESC0603X26M",
       "R_0201_0603Metric",
       {{"1", -0.375, 0, 0.55, 0.5}, {"2", 0.375, 0, 0.55, 0.5}},
       {-0.85, -0.45},
       {0.85, 0.45},
       2},
      // Z 3.0, G 1.25, X 1.2 from the inductor set.
      {"chip",
       R"({"size":"0805","kind":"inductor"})",
       "INDC2012X120N",
       "L_0805_2012Metric",
       {{"1", -1.063, 0, 0.875, 1.2}, {"2", 1.063, 0, 0.875, 1.2}},
       {-1.76, -0.85},
       {1.76, 0.85},
       2},
      // The bar's far side (-2.275 - 0.32) pushes the courtyard out on the left.
      {"sod",
       R"({"package":"SOD-123"})",
       "SOD37016X135N",
       "D_SOD-123",
       {{"1", -1.6, 0, 1.35, 0.75}, {"2", 1.6, 0, 1.35, 0.75}},
       {-2.85, -1.03},
       {2.53, 1.03},
       2},
      // The raw gap 0.146 is raised to 0.2.
      {"sod",
       R"({"package":"SC-79","density":"most"})",
       "SOD16308X65M",
       "D_SOD-523",
       {{"1", -0.763, 0, 1.325, 0.5}, {"2", 0.763, 0, 1.325, 0.5}},
       {-2.25, -0.9},
       {1.93, 0.9},
       2},
      {"melf",
       R"({"package":"SOD-80"})",
       "DIOMELF3517N",
       "D_MiniMELF",
       {{"1", -1.65, 0, 1.2, 1.85}, {"2", 1.65, 0, 1.2, 1.85}},
       {-2.82, -1.18},
       {2.5, 1.18},
       2},
      {"molded-body",
       R"({"package":"DO-214AC"})",
       "DIOM5127X229N",
       "D_SMA",
       {{"1", -2.063, 0, 2.175, 1.55}, {"2", 2.063, 0, 2.175, 1.55}},
       {-3.72, -1.59},
       {3.41, 1.59},
       2},
      // Unpolarized: no bar, so no room for it in the courtyard.
      {"molded-body",
       R"({"package":"SMA","polarized":false})",
       "DIOM5127X229N",
       "D_SMA",
       {{"1", -2.063, 0, 2.175, 1.55}},
       {-3.41, -1.59},
       {3.41, 1.59},
       2},
      {"small-outline",
       R"({"package":"SOIC-8"})",
       "SOIC127P600X175-8N",
       "SOIC-8_3.9x4.9mm_P1.27mm",
       {{"1", -2.475, 1.905, 1.95, 0.6},
        {"2", -2.475, 0.635, 1.95, 0.6},
        {"3", -2.475, -0.635, 1.95, 0.6},
        {"4", -2.475, -1.905, 1.95, 0.6},
        {"5", 2.475, -1.905, 1.95, 0.6},
        {"6", 2.475, -0.635, 1.95, 0.6},
        {"7", 2.475, 0.635, 1.95, 0.6},
        {"8", 2.475, 1.905, 1.95, 0.6}},
       {-3.7, -2.7},
       {3.7, 3.12},
       8},
      // z 7.3, g 2.8, x 0.65; margin 0.5.
      {"small-outline",
       R"({"package":"SOIC-8","density":"most"})",
       "SOIC127P600X175-8M",
       "SOIC-8_3.9x4.9mm_P1.27mm",
       {{"1", -2.525, 1.905, 2.25, 0.65}},
       {-4.15, -2.95},
       {4.15, 3.39},
       8},
      {"small-outline",
       R"({"package":"SOIC-8","land":{"z":7,"g":3,"x":0.6}})",
       "SOIC127P600X175-8",
       "SOIC-8_3.9x4.9mm_P1.27mm",
       {{"8", 2.5, 1.905, 2, 0.6}},
       {-3.75, -2.7},
       {3.75, 3.12},
       8},
      {"small-outline",
       R"({"package":"SOIC-8","exposedPad":{"size":[2.29,3]}})",
       "SOIC127P600X175-9N",
       "SOIC-8-1EP_3.9x4.9mm_P1.27mm_EP2.29x3mm",
       {{"9", 0, 0, 2.29, 3}},
       {-3.7, -2.7},
       {3.7, 3.12},
       9},
      // Coverage 0.5 over 2.29 x 3: two by two windows after the pad.
      {"small-outline",
       R"({"package":"SOIC-8","exposedPad":{"size":[2.29,3],"pasteCoverage":0.5}})",
       "SOIC127P600X175-9N",
       "SOIC-8-1EP_3.9x4.9mm_P1.27mm_EP2.29x3mm",
       {{"9", 0, 0, 2.29, 3}},
       {-3.7, -2.7},
       {3.7, 3.12},
       13},
      {"qfp",
       R"({"package":"LQFP-48"})",
       "QFP50P900X900X160-48N",
       "LQFP-48_7x7mm_P0.5mm",
       {{"1", -4.175, 2.75, 1.5, 0.3},
        {"12", -4.175, -2.75, 1.5, 0.3},
        {"13", -2.75, -4.175, 0.3, 1.5},
        {"25", 4.175, -2.75, 1.5, 0.3},
        {"37", 2.75, 4.175, 0.3, 1.5},
        {"48", -2.75, 4.175, 0.3, 1.5}},
       {-5.84, -5.18},
       {5.18, 5.18},
       48},
      {"sot",
       R"({"package":"TO-236"})",
       "SOT95P237X112-3N",
       "SOT-23",
       {{"1", -0.938, 0.95, 1.475, 0.6},
        {"2", -0.938, -0.95, 1.475, 0.6},
        {"3", 0.938, 0, 1.475, 0.6}},
       {-1.93, -1.71},
       {1.93, 2.16},
       3},
      // The middle of the right side stays empty.
      {"sot",
       R"({"package":"SOT-353"})",
       "SOT65P210X110-5N",
       "SOT-353_SC-70-5",
       {{"1", -0.863, 0.65, 1.375, 0.4},
        {"3", -0.863, -0.65, 1.375, 0.4},
        {"4", 0.863, -0.65, 1.375, 0.4},
        {"5", 0.863, 0.65, 1.375, 0.4}},
       {-1.81, -1.25},
       {1.81, 1.76},
       5},
      // z 3.7, g 0.9, x 0.6: pins 4, 5, 6 up the right side.
      {"sot",
       R"({"package":"SOT-26"})",
       "SOT95P280X145-6N",
       "SOT-23-6",
       {{"4", 1.15, -0.95, 1.4, 0.6}, {"5", 1.15, 0, 1.4, 0.6}, {"6", 1.15, 0.95, 1.4, 0.6}},
       {-2.1, -1.7},
       {2.1, 2.16},
       6},
      // Z 5.75, G 4.0, X 0.25 on both axes.
      {"no-lead",
       qfn,
       "QFN50P500X500X90-32N",
       "QFN-32_5x5mm_P0.5mm",
       {{"1", -2.438, 1.75, 0.875, 0.25},
        {"9", -1.75, -2.438, 0.25, 0.875},
        {"17", 2.438, -1.75, 0.875, 0.25},
        {"25", 1.75, 2.438, 0.25, 0.875}},
       {-3.79, -3.13},
       {3.13, 3.13},
       32},
      // Nothing trimmed; 0.65 coverage windows two by two follow the pad.
      {"no-lead",
       qfn345,
       "QFN50P500X500X90-33N",
       "QFN-32-1EP_5x5mm_P0.5mm_EP3.45x3.45mm",
       {{"1", -2.438, 1.75, 0.875, 0.25}, {"33", 0, 0, 3.45, 3.45}},
       {-3.79, -3.13},
       {3.13, 3.13},
       37},
      // Heels trimmed: the gap becomes 4.1, the lands 0.825 long.
      {"no-lead",
       qfn38,
       "QFN50P500X500X90-33N",
       "QFN-32-1EP_5x5mm_P0.5mm_EP3.8x3.8mm",
       {{"1", -2.463, 1.75, 0.825, 0.25}, {"9", -1.75, -2.463, 0.25, 0.825}},
       {-3.79, -3.13},
       {3.13, 3.13},
       37},
      {"bga",
       R"({"rows":3,"columns":3,"pitch":1,"ball":0.5,"body":[3,3,1],"missing":["B2"]})",
       "BGA8C100P3X3_300X300X100N",
       "BGA-8_3x3mm_Layout3x3_P1mm",
       {{"A1", -1, 1, 0.4, 0.4},
        {"A3", 1, 1, 0.4, 0.4},
        {"B1", -1, 0, 0.4, 0.4},
        {"B3", 1, 0, 0.4, 0.4},
        {"C3", 1, -1, 0.4, 0.4}},
       {-2.42, -1.75},
       {1.75, 1.75},
       8},
  };
  return rows;
}

TEST(IpcGenerators, WorkedLandsAndNames) {
  for (const IpcGeneratorsGolden& g : goldens()) {
    SCOPED_TRACE(std::string(g.generator) + " " + std::string(g.params));
    const auto fp = build(g.generator, g.params);
    ASSERT_TRUE(fp) << fp.error();
    EXPECT_EQ(fp->name, g.name);
    EXPECT_EQ(fp->aliases, std::vector<std::string>{std::string(g.alias)});
    EXPECT_EQ(fp->pads.size(), g.pad_count);
    for (const PadWant& want : g.pads) {
      const auto it = std::find_if(fp->pads.begin(), fp->pads.end(),
                                   [&](const Pad& p) { return p.number == want.number; });
      ASSERT_NE(it, fp->pads.end()) << want.number;
      EXPECT_EQ(it->at, (Point{want.x, want.y})) << want.number;
      EXPECT_EQ(it->size, (Point{want.w, want.h})) << want.number;
    }
    ASSERT_EQ(fp->courtyard.size(), 4u);
    EXPECT_EQ(fp->courtyard[0], g.courtyard_lo);
    EXPECT_EQ(fp->courtyard[2], g.courtyard_hi);
    EXPECT_EQ(check_footprint(*fp), std::nullopt);
  }
}

TEST(IpcGenerators, PadOrderShapesAndLayers) {
  // Pads come in their numbering order, counter-clockwise seen from the top.
  const auto so = build("small-outline", R"({"package":"SOIC-8"})");
  ASSERT_TRUE(so);
  for (std::size_t i = 0; i < so->pads.size(); ++i) {
    const Pad& p = so->pads[i];
    EXPECT_EQ(p.number, std::to_string(i + 1));
    EXPECT_EQ(p.shape, PadShape::roundrect);
    EXPECT_EQ(p.roundrect_ratio, 0.25);
    EXPECT_EQ(p.layers, (std::vector<Layer>{Layer::f_cu, Layer::f_mask, Layer::f_paste}));
  }
  // A corner ratio from the stored shorter side: 0.25 / 1.15 on six decimals.
  EXPECT_EQ(build("melf", R"({"package":"MELF"})")->pads[0].roundrect_ratio, 0.217391);
  EXPECT_EQ(build("melf", R"({"package":"MiniMELF"})")->pads[0].roundrect_ratio, 0.208333);

  const auto bga = build("bga", R"({"rows":3,"columns":3,"pitch":1,"ball":0.5,"body":[3,3,1],
                                    "missing":["b2","B2"]})");
  ASSERT_TRUE(bga);
  std::vector<std::string> numbers;
  for (const Pad& p : bga->pads) numbers.push_back(p.number);
  EXPECT_EQ(numbers, (std::vector<std::string>{"A1", "A2", "A3", "B1", "B3", "C1", "C2", "C3"}));
  EXPECT_EQ(bga->pads[0].shape, PadShape::circle);

  // An exposed pad with paste keys loses its own paste to the windows after it.
  const auto ep = build("small-outline",
                        R"({"package":"SOIC-8","exposedPad":{"size":[2.29,3],"number":"EP",
                            "pasteCoverage":0.5,"thermalVias":{"drill":0.3,"diameter":0.6,
                            "columns":2,"rows":2}}})");
  ASSERT_TRUE(ep) << ep.error();
  const Pad& thermal = ep->pads[8];
  EXPECT_EQ(thermal.number, "EP");
  EXPECT_EQ(thermal.shape, PadShape::rect);
  EXPECT_EQ(thermal.layers, (std::vector<Layer>{Layer::f_cu, Layer::f_mask}));
  EXPECT_EQ(thermal.zone_connection, ZoneConnection::solid);
  EXPECT_EQ(thermal.property, PadProperty::heatsink);
  for (std::size_t i = 9; i < 13; ++i) {
    EXPECT_EQ(ep->pads[i].layers, std::vector<Layer>{Layer::f_paste});
  }
  for (std::size_t i = 13; i < 17; ++i) EXPECT_EQ(ep->pads[i].number, "EP");
  // Without a paste key the small outline keeps the pad's own paste.
  const auto plain = build("small-outline", R"({"package":"SOIC-8","exposedPad":{"size":[2,3]}})");
  EXPECT_EQ(plain->pads[8].layers,
            (std::vector<Layer>{Layer::f_cu, Layer::f_mask, Layer::f_paste}));
  // A no-lead exposed pad always has its paste in windows; coverage 1 is one.
  const auto full = build("no-lead", "{" + QFN_BODY + R"(,"exposedPad":[3,3],"pasteCoverage":1})");
  ASSERT_EQ(full->pads.size(), 34u);
  EXPECT_EQ(full->pads[32].layers, (std::vector<Layer>{Layer::f_cu, Layer::f_mask}));
  EXPECT_EQ(full->pads[33].size, (Point{3, 3}));
}

TEST(IpcGenerators, MarksAndBodies) {
  const auto resistor = build("chip", R"({"size":"0603","kind":"resistor"})");
  EXPECT_FALSE(resistor->pin1);
  EXPECT_EQ(resistor->body->size, (Vec3{1.6, 0.825, 0.6}));
  EXPECT_EQ(resistor->body->family, BodyFamily::chip);
  // An LED's bracket: the bar 0.325 left of the pad's outer end, at mid height.
  const auto led = build("chip", R"({"size":"0603","kind":"led"})");
  EXPECT_EQ(led->pin1, (Point{-1.55, 0}));
  const auto sod = build("sod", R"({"package":"SOD-123"})");
  EXPECT_EQ(sod->pin1, (Point{-2.6, 0}));
  EXPECT_EQ(sod->body->family, BodyFamily::gull_wing);
  EXPECT_EQ(sod->body->leads->span, 3.7);
  // Arrows above pad 1 (two rows) or left of it (four rows, BGA).
  EXPECT_EQ(build("small-outline", R"({"package":"SOIC-8"})")->pin1, (Point{-2.475, 2.48}));
  EXPECT_EQ(build("qfp", R"({"package":"LQFP-48"})")->pin1, (Point{-5.2, 2.75}));
  const auto bga = build("bga", R"({"rows":3,"columns":3,"pitch":1,"ball":0.5,"body":[3,3,1]})");
  EXPECT_EQ(bga->pin1, (Point{-1.785, 1}));
  EXPECT_EQ(bga->body->family, BodyFamily::no_lead);
  const auto qfn = build("no-lead", "{" + QFN_BODY + "}");
  EXPECT_EQ(qfn->body->leads->count, 32u);
  EXPECT_EQ(qfn->body->size, (Vec3{5, 5, 0.9}));
}

struct Described {
  std::string_view generator;
  std::string_view params;
  std::string_view description;
};

TEST(IpcGenerators, Descriptions) {
  static const std::string qfn38 = "{" + QFN_BODY + R"(,"exposedPad":[3.8,3.8]})";
  static const std::string dfn_land =
      R"({"pinsX":0,"pinsY":4,"pitch":0.65,"bodyX":[2.9,3.1],"bodyY":[2.9,3.1],)"
      R"("terminalLength":[0.3,0.5],"terminalWidth":[0.25,0.35],"height":0.8,)"
      R"("land":{"z":3.4,"g":1.6,"x":0.35}})";
  const Described rows[] = {
      {"chip", R"({"size":"0603","kind":"resistor"})",
       "Chip resistor 0603 (1608 metric), IPC-7351B nominal (B) density"},
      {"chip", R"({"size":"1005M","kind":"ferrite-bead","density":"C"})",
       "Chip ferrite bead 0402 (1005 metric), IPC-7351B least (C) density"},
      {"sod", R"({"package":"SOD-123"})", "SOD-123 diode, IPC-7351B nominal (B)"},
      {"sod", R"({"dims":{"span":[3.55,3.85],"terminalLength":[0.25,0.6],
                  "terminalWidth":[0.45,0.65],"bodyLength":2.7,"bodyWidth":1.55,"height":1.35}})",
       "SOD diode, IPC-7351B nominal (B)"},
      {"melf", R"({"package":"LL-41","density":"most"})",
       "MELF diode (cylindrical end caps), IPC-7351B most (A)"},
      {"molded-body", R"({"package":"SMA"})", "D_SMA molded body, IPC-7351B nominal (B)"},
      {"molded-body", R"({"dims":{"span":[4.93,5.28],"terminalLength":[0.76,1.52],
                          "terminalWidth":[1.25,1.65],"bodyLength":4.25,"bodyWidth":2.67,
                          "height":2.29}})",
       "Molded molded body, IPC-7351B nominal (B)"},
      {"small-outline", R"({"package":"SOIC-8"})",
       "SOIC, 8 pins, 1.27 mm pitch (JEDEC MS-012), IPC-7351B nominal (B)"},
      {"small-outline", R"({"package":"SOIC-8","exposedPad":{"size":[2.29,3]}})",
       "SOIC, 8 pins and exposed pad, 1.27 mm pitch (JEDEC MS-012), IPC-7351B nominal (B)"},
      {"small-outline", R"({"package":"SOIC-8-208mil","land":{"z":7,"g":3,"x":0.6}})",
       "SOIC, 8 pins, 1.27 mm pitch (Winbond 208-mil SOIC), manufacturer's land pattern"},
      {"small-outline",
       R"({"pins":6,"pitch":0.95,"leadSpan":[2.6,3],"footLength":[0.3,0.6],"leadWidth":[0.3,0.5],
           "bodyWidth":[1.5,1.7],"bodyLength":[2.8,3],"height":1.45})",
       "SOP, 6 pins, 0.95 mm pitch (given dimensions), IPC-7351B nominal (B)"},
      {"qfp", R"({"package":"LQFP-48"})",
       "LQFP, 48 pins, 0.5 mm pitch, 7 mm body, IPC-7351B nominal (B)"},
      {"qfp", R"({"package":"TQFP-32","land":{"z":10,"g":7,"x":0.5},"density":"least"})",
       "TQFP, 32 pins, 0.8 mm pitch, 7 mm body, IPC-7351B least (C)"},
      {"qfp", R"({"pinsPerSide":8,"pitch":0.8,"body":[6.9,7.1],"leadSpan":[8.9,9.1],
                  "leadWidth":[0.3,0.45],"height":1.6})",
       "QFP, 32 pins, 0.8 mm pitch, 7 mm body, IPC-7351B nominal (B)"},
      {"sot", R"({"package":"SOT-23"})", "SOT-23, 3 pins, 0.95 mm pitch, IPC-7351B nominal (B)"},
      {"no-lead", qfn38,
       "QFN, 32 pins and exposed pad, 0.5 mm pitch, 5x5 mm body, IPC-7351B nominal (B), heels "
       "trimmed 0.15 mm clear of the exposed pad"},
      {"no-lead", dfn_land, "DFN, 8 pins, 0.65 mm pitch, 3x3 mm body, manufacturer's land pattern"},
      {"bga", R"({"rows":3,"columns":3,"pitch":1,"ball":0.5,"body":[3,3,1],"missing":["B2"]})",
       "Ball grid array, 8 balls in a 3 \u00d7 3 matrix, 1 mm pitch, 3x3 mm body, 0.4 mm lands "
       "(IPC-7351B lands for collapsing balls)"},
      {"bga", R"({"rows":2,"columns":2,"pitch":0.65,"ball":0.3,"body":[2,2,1]})",
       "Ball grid array, 4 balls in a 2 \u00d7 2 matrix, 0.65 mm pitch, 2x2 mm body, 0.24 mm "
       "lands (IPC-7351B lands for collapsing balls); JLCPCB makes lands under 0.25 mm only on an "
       "ENIG finish"},
      {"bga", R"({"rows":2,"columns":2,"pitch":0.4,"ball":0.2,"body":[2,2,1]})",
       "Ball grid array, 4 balls in a 2 \u00d7 2 matrix, 0.4 mm pitch, 2x2 mm body, 0.17 mm "
       "lands (IPC-7351B lands for collapsing balls); JLCPCB makes no lands under 0.2 mm, even "
       "on ENIG"},
      {"bga", R"({"rows":2,"columns":2,"pitch":1,"ball":0.6,"land":0.5,"body":[2,2,1]})",
       "Ball grid array, 4 balls in a 2 \u00d7 2 matrix, 1 mm pitch, 2x2 mm body, 0.5 mm lands "
       "(the maker's land diameter)"},
  };
  for (const Described& d : rows) {
    const auto fp = build(d.generator, d.params);
    ASSERT_TRUE(fp) << d.params << ": " << fp.error();
    EXPECT_EQ(fp->description, d.description) << d.params;
  }
}

struct Named {
  std::string_view generator;
  std::string_view params;
  std::string_view name;
  std::string_view alias;
};

// Every preset at nominal density; the other densities change only the last
// letter (checked below).
const Named PRESET_NAMES[] = {
    {"chip", R"({"size":"0201","kind":"capacitor"})", "CAPC0603X33N", "C_0201_0603Metric"},
    {"chip", R"({"size":"0402","kind":"resistor"})", "RESC1005X40N", "R_0402_1005Metric"},
    {"chip", R"({"size":"1206","kind":"inductor"})", "INDC3216X190N", "L_1206_3216Metric"},
    {"chip", R"({"size":"1806","kind":"inductor"})", "INDC4516X190N", "L_1806_4516Metric"},
    {"chip", R"({"size":"1812","kind":"resistor"})", "RESC4532X135N", "R_1812_4532Metric"},
    {"chip", R"({"size":"2512","kind":"capacitor"})", "CAPC6332X71N", "C_2512_6332Metric"},
    {"chip", R"({"size":"2010","kind":"fuse"})", "FUSC5025X71N", "Fuse_2010_5025Metric"},
    {"chip", R"({"size":"0805","kind":"diode"})", "DIOC2012X110N", "D_0805_2012Metric"},
    {"chip", R"({"size":"0603","kind":"ferrite-bead"})", "BEADC1608X85N", "L_0603_1608Metric"},
    {"sod", R"({"package":"SOD-123"})", "SOD37016X135N", "D_SOD-123"},
    {"sod", R"({"package":"SC-76"})", "SOD25013X110N", "D_SOD-323"},
    {"sod", R"({"package":"SOD-523"})", "SOD16308X65N", "D_SOD-523"},
    {"melf", R"({"package":"LL-34"})", "DIOMELF3517N", "D_MiniMELF"},
    {"melf", R"({"package":"SOD-87"})", "DIOMELF5025N", "D_MELF"},
    {"molded-body", R"({"package":"SMA"})", "DIOM5127X229N", "D_SMA"},
    {"molded-body", R"({"package":"DO-214AA"})", "DIOM5436X241N", "D_SMB"},
    {"molded-body", R"({"package":"DO-214AB"})", "DIOM7959X262N", "D_SMC"},
    {"molded-body", R"({"package":"3216-18"})", "CAPM3216X180N", "CP_EIA-3216-18"},
    {"molded-body", R"({"package":"3528-21"})", "CAPM3528X210N", "CP_EIA-3528-21"},
    {"molded-body", R"({"package":"6032-28"})", "CAPM6032X280N", "CP_EIA-6032-28"},
    {"molded-body", R"({"package":"7343-31"})", "CAPM7343X310N", "CP_EIA-7343-31"},
    {"small-outline", R"({"package":"SOIC-8"})", "SOIC127P600X175-8N", "SOIC-8_3.9x4.9mm_P1.27mm"},
    {"small-outline", R"({"package":"SOIC-14"})", "SOIC127P600X175-14N",
     "SOIC-14_3.9x8.7mm_P1.27mm"},
    {"small-outline", R"({"package":"SOIC-16"})", "SOIC127P600X175-16N",
     "SOIC-16_3.9x9.9mm_P1.27mm"},
    {"small-outline", R"({"package":"SOIC-8-208mil"})", "SOIC127P790X216-8N",
     "SOIC-8_5.3x5.3mm_P1.27mm"},
    {"small-outline", R"({"package":"SOIC-8_5.3x5.3mm"})", "SOIC127P790X216-8N",
     "SOIC-8_5.3x5.3mm_P1.27mm"},
    {"small-outline", R"({"package":"SOIC-16W"})", "SOIC127P1033X265-16N",
     "SOIC-16W_7.5x10.3mm_P1.27mm"},
    {"small-outline", R"({"package":"SOIC-18W"})", "SOIC127P1033X265-18N",
     "SOIC-18W_7.5x11.6mm_P1.27mm"},
    {"small-outline", R"({"package":"SOIC-20W"})", "SOIC127P1033X265-20N",
     "SOIC-20W_7.5x12.8mm_P1.27mm"},
    {"small-outline", R"({"package":"SOIC-24W"})", "SOIC127P1033X265-24N",
     "SOIC-24W_7.5x15.4mm_P1.27mm"},
    {"small-outline", R"({"package":"SOIC-28W"})", "SOIC127P1033X265-28N",
     "SOIC-28W_7.5x17.9mm_P1.27mm"},
    {"small-outline", R"({"package":"TSSOP-8"})", "SOP65P640X120-8N", "TSSOP-8_4.4x3mm_P0.65mm"},
    {"small-outline", R"({"package":"TSSOP-14"})", "SOP65P640X120-14N", "TSSOP-14_4.4x5mm_P0.65mm"},
    {"small-outline", R"({"package":"TSSOP-16"})", "SOP65P640X120-16N", "TSSOP-16_4.4x5mm_P0.65mm"},
    {"small-outline", R"({"package":"TSSOP-20"})", "SOP65P640X120-20N",
     "TSSOP-20_4.4x6.5mm_P0.65mm"},
    {"small-outline", R"({"package":"TSSOP-24"})", "SOP65P640X120-24N",
     "TSSOP-24_4.4x7.8mm_P0.65mm"},
    {"small-outline", R"({"package":"TSSOP-28"})", "SOP65P640X120-28N",
     "TSSOP-28_4.4x9.7mm_P0.65mm"},
    {"small-outline", R"({"package":"MSOP-8"})", "SOP65P490X110-8N", "MSOP-8_3x3mm_P0.65mm"},
    {"small-outline", R"({"package":"MSOP-10"})", "SOP50P490X110-10N", "MSOP-10_3x3mm_P0.5mm"},
    {"small-outline", R"({"package":"SSOP-16"})", "SOP65P780X200-16N", "SSOP-16_5.3x6.2mm_P0.65mm"},
    {"small-outline", R"({"package":"SSOP-20"})", "SOP65P780X200-20N", "SSOP-20_5.3x7.2mm_P0.65mm"},
    {"small-outline", R"({"package":"SSOP-24"})", "SOP65P780X200-24N", "SSOP-24_5.3x8.2mm_P0.65mm"},
    {"small-outline", R"({"package":"SSOP-28"})", "SOP65P780X200-28N",
     "SSOP-28_5.3x10.2mm_P0.65mm"},
    {"qfp", R"({"package":"LQFP-32"})", "QFP80P900X900X160-32N", "LQFP-32_7x7mm_P0.8mm"},
    {"qfp", R"({"package":"TQFP-32"})", "QFP80P900X900X120-32N", "TQFP-32_7x7mm_P0.8mm"},
    {"qfp", R"({"package":"LQFP-44"})", "QFP80P1200X1200X160-44N", "LQFP-44_10x10mm_P0.8mm"},
    {"qfp", R"({"package":"TQFP-44"})", "QFP80P1200X1200X120-44N", "TQFP-44_10x10mm_P0.8mm"},
    {"qfp", R"({"package":"LQFP-48"})", "QFP50P900X900X160-48N", "LQFP-48_7x7mm_P0.5mm"},
    {"qfp", R"({"package":"TQFP-48"})", "QFP50P900X900X120-48N", "TQFP-48_7x7mm_P0.5mm"},
    {"qfp", R"({"package":"LQFP-64"})", "QFP50P1200X1200X160-64N", "LQFP-64_10x10mm_P0.5mm"},
    {"qfp", R"({"package":"TQFP-64"})", "QFP50P1200X1200X120-64N", "TQFP-64_10x10mm_P0.5mm"},
    {"qfp", R"({"package":"LQFP-100"})", "QFP50P1600X1600X160-100N", "LQFP-100_14x14mm_P0.5mm"},
    {"qfp", R"({"package":"TQFP-100"})", "QFP50P1600X1600X120-100N", "TQFP-100_14x14mm_P0.5mm"},
    {"sot", R"({"package":"SOT-23"})", "SOT95P237X112-3N", "SOT-23"},
    {"sot", R"({"package":"SOT-25"})", "SOT95P280X145-5N", "SOT-23-5"},
    {"sot", R"({"package":"SOT-23-6"})", "SOT95P280X145-6N", "SOT-23-6"},
    {"sot", R"({"package":"SC-70-5"})", "SOT65P210X110-5N", "SOT-353_SC-70-5"},
    {"sot", R"({"package":"SOT-363"})", "SOT65P210X110-6N", "SOT-363_SC-70-6"},
    {"bga", R"({"rows":16,"columns":16,"pitch":1,"ball":0.5,"body":[17,17,1.4]})",
     "BGA256C100P16X16_1700X1700X140N", "BGA-256_17x17mm_Layout16x16_P1mm"},
    {"no-lead",
     R"({"pinsX":0,"pinsY":4,"pitch":0.5,"bodyX":[1.9,2.1],"bodyY":[2.9,3.1],)"
     R"("terminalLength":[0.3,0.5],"terminalWidth":[0.18,0.3],"height":0.8,"exposedPad":[0.8,2.4]})",
     "SON50P200X300X80-9N", "DFN-8-1EP_2x3mm_P0.5mm_EP0.8x2.4mm"},
};

std::string with_density(std::string_view params, std::string_view density) {
  std::string out(params);
  out.insert(out.size() - 1, ",\"density\":\"" + std::string(density) + "\"");
  return out;
}

TEST(IpcGenerators, NamesAtEveryDensity) {
  for (const Named& n : PRESET_NAMES) {
    const std::pair<std::string_view, char> densities[] = {
        {"most", 'M'}, {"nominal", 'N'}, {"least", 'L'}, {"A", 'M'}, {"B", 'N'}, {"C", 'L'}};
    for (const auto& [density, letter] : densities) {
      const auto fp = build(n.generator, with_density(n.params, density));
      ASSERT_TRUE(fp) << n.params << " " << density << ": " << fp.error();
      std::string name(n.name);
      name.back() = letter;
      EXPECT_EQ(fp->name, name) << n.params;
      EXPECT_EQ(fp->aliases, std::vector<std::string>{std::string(n.alias)}) << n.params;
    }
  }
}

TEST(IpcGenerators, SpellingsOfOnePackage) {
  const std::pair<std::pair<std::string_view, std::string_view>,
                  std::pair<std::string_view, std::string_view>>
      same[] = {
          {{"chip", R"({"size":"1608Metric","kind":"resistor"})"},
           {"chip", R"({"size":"0603","kind":"resistor"})"}},
          {{"chip", R"({"size":"1608M","kind":"resistor"})"},
           {"chip", R"({"size":"1608","kind":"resistor"})"}},
          {{"chip", R"({"size":"0603Metric","kind":"capacitor"})"},
           {"chip", R"({"size":"0201","kind":"capacitor"})"}},
          {{"chip", R"({"size":"0603M","kind":"capacitor"})"},
           {"chip", R"({"size":"0201","kind":"capacitor"})"}},
          {{"small-outline", R"({"package":"SOIC-16WWW"})"},
           {"small-outline", R"({"package":"SOIC-16W"})"}},
          {{"small-outline", R"({"package":"SOIC-+8"})"},
           {"small-outline", R"({"package":"SOIC-8"})"}},
          {{"sod", R"({"package":"SC-79"})"}, {"sod", R"({"package":"SOD-523"})"}},
          {{"molded-body", R"({"package":"DO-214AC"})"}, {"molded-body", R"({"package":"SMA"})"}},
          {{"sot", R"({"package":"SOT-23-3"})"}, {"sot", R"({"package":"SOT-23"})"}},
          // A 2512 capacitor takes the resistor's body, a 1812 resistor the capacitor's.
          {{"chip", R"({"size":"2512","kind":"capacitor"})"},
           {"chip", R"({"size":"2512","kind":"resistor"})"}},
      };
  for (const auto& [a, b] : same) {
    auto fa = build(a.first, a.second);
    auto fb = build(b.first, b.second);
    ASSERT_TRUE(fa && fb) << a.second;
    if (a.second.find("capacitor") != std::string_view::npos &&
        b.second.find("resistor") != std::string_view::npos) {
      EXPECT_EQ(fa->pads, fb->pads) << a.second;
    } else {
      EXPECT_EQ(*fa, *fb) << a.second;
    }
  }
}

struct Refused {
  std::string_view generator;
  std::string params;
  std::string sentence;
};

const std::string SO_DIMS =
    R"("pins":8,"pitch":1.27,"leadSpan":[5.8,6.2],"footLength":[0.4,1.27],"leadWidth":[0.31,0.51],)"
    R"("bodyWidth":[3.8,4.0],"bodyLength":[4.8,5.0],"height":1.75)";
const std::string SOD_DIMS =
    R"("span":[3.55,3.85],"terminalLength":[0.25,0.6],"terminalWidth":[0.45,0.65],)"
    R"("bodyLength":2.7,"bodyWidth":1.55,"height":1.35)";

std::string qfn_with(std::string_view extra) {
  return "{" + QFN_BODY + std::string(extra) + "}";
}

TEST(IpcGenerators, RefusalsInOrder) {
  const std::string chip_list =
      "use one of 0201, 0402, 0603, 0805, 1206, 1210, 1806, 1812, 2010, 2512 (or metric codes "
      "like `1005Metric`).";
  const std::string so_presets =
      "is not a small-outline preset: use SOIC-8/14/16, SOIC-8-208mil, SOIC-16W/18W/20W/24W/28W, "
      "TSSOP-8/14/16/20/24/28, MSOP-8/10 and SSOP-16/20/24/28, or give the dimensions.";
  const std::string qfp_presets =
      "is not a QFP preset: use LQFP- or TQFP-32, 44, 48, 64 or 100, or give the dimensions.";
  const std::string so_range = "must be [min, max] in mm with 0 < min \u2264 max.";
  const std::string missing_ball =
      "isn't in the 3 \u00d7 2 matrix (rows A\u2013B, columns 1\u20133).";
  const std::string bga2x3 = R"("rows":2,"columns":3,"pitch":1,"ball":0.5,"body":[3,2,1])";
  const std::string qfn_close =
      " mm from the center). Their heels give way only to an exposed pad the package's terminals "
      "clear, without a `land`: check the exposed pad's size and the terminals' length.";
  const std::string overlap =
      "The pads would overlap: check `pitch`, the pin counts, the body or lead span, and `land`.";
  const std::vector<Refused> rows = {
      {"chip", R"({"size":"0603m","kind":"resistor"})", ""},
      {"chip", R"({"size":"603","kind":"resistor"})", ""},
      {"chip", R"({"size":" 0603","kind":"resistor"})", ""},
      {"chip", R"({"size":"1608Metricx","kind":"resistor"})", ""},
      {"chip", R"({"size":"1806","kind":"resistor"})",
       "There's no resistor body data for size 1806."},
      {"chip", R"({"size":"1806","kind":"led"})", "There's no LED body data for size 1806."},
      {"chip", R"({"size":"4516M","kind":"ferrite-bead"})",
       "There's no ferrite bead body data for size 1806."},
      {"sod", "{}", "Give a `package` (SOD-123, SOD-323, SOD-523) or the `dims`."},
      {"sod", R"({"package":"SOD-999"})",
       "`SOD-999` has no preset: SOD-123, SOD-323 and SOD-523 do; give other SOD sizes their "
       "`dims` from the datasheet."},
      {"sod", R"({"dims":{"span":[2,1],"terminalLength":[0,1],"terminalWidth":[1,1],
                  "bodyLength":0,"bodyWidth":1,"height":1}})",
       "`span` must be [min, max] in mm with 0 < min \u2264 max."},
      {"sod", R"({"dims":{"span":[1,200],"terminalLength":[0,1],"terminalWidth":[1,1],
                  "bodyLength":0,"bodyWidth":1,"height":1}})",
       "`span` must be [min, max] in mm with 0 < min \u2264 max."},
      {"sod", R"({"dims":{"span":[1,2],"terminalLength":[0,0.5],"terminalWidth":[1,1],
                  "bodyLength":0,"bodyWidth":1,"height":1}})",
       "`terminalLength` must be [min, max] in mm with 0 < min \u2264 max."},
      {"sod", R"({"dims":{"span":[1,2],"terminalLength":[0.1,0.5],"terminalWidth":[1,0.5],
                  "bodyLength":0,"bodyWidth":1,"height":1}})",
       "`terminalWidth` must be [min, max] in mm with 0 < min \u2264 max."},
      {"molded-body", R"({"dims":{"span":[1,2],"terminalLength":[0.1,0.5],"terminalWidth":[1,1],
                          "bodyLength":1,"bodyWidth":1,"height":0}})",
       "`bodyLength`, `bodyWidth` and `height` must be positive."},
      {"sod", R"({"dims":{"span":[1,2],"terminalLength":[0.1,1],"terminalWidth":[1,1],
                  "bodyLength":1,"bodyWidth":1,"height":1}})",
       "The terminals are longer than the part."},
      {"molded-body", "{}", "Give a `package` or the `dims`."},
      {"molded-body", R"({"package":"SMD"})",
       "`SMD` is not a molded-body preset: use SMA, SMB, SMC, 3216-18, 3528-21, 6032-28 or "
       "7343-31, or give `dims`."},
      // Small outline: missing keys in order, presets, then the checks in order.
      {"small-outline", "{}", "Give `pins` (or a `package` preset)."},
      {"small-outline", R"({"pins":8,"pitch":1.27,"leadSpan":[5.8,6.2],"footLength":[0.4,1.27],
                            "leadWidth":[0.31,0.51],"bodyWidth":[3.8,4],"bodyLength":[4.8,5]})",
       "Give `height` (or a `package` preset)."},
      {"small-outline", R"({"pitch":1.27})", "Give `pins` (or a `package` preset)."},
      {"small-outline", R"({"package":"SOIC-8W"})", ""},
      {"small-outline", R"({"package":"TSSOP-14W"})", ""},
      {"small-outline", R"({"package":"soic-8"})", ""},
      {"small-outline", R"({"package":"SOIC8"})", ""},
      {"small-outline", R"({"package":"SOIC-12"})", ""},
      {"small-outline", R"({"package":"SOIC-"})", ""},
      {"small-outline", R"({"package":"SOIC-8-208MIL"})", ""},
      {"small-outline", R"({"package":"SOIC-8","pins":7})",
       "A small outline needs an even number of pins from 2 to 100."},
      {"small-outline", R"({"package":"SOIC-8","pins":0})",
       "A small outline needs an even number of pins from 2 to 100."},
      {"small-outline", R"({"package":"SOIC-8","pins":102})",
       "A small outline needs an even number of pins from 2 to 100."},
      {"small-outline", R"({"package":"SOIC-8","pitch":0.2})",
       "`pitch` must be between 0.2 and 5 mm."},
      {"small-outline", R"({"package":"SOIC-8","pitch":5})",
       "`pitch` must be between 0.2 and 5 mm."},
      {"small-outline", R"({"package":"SOIC-8","footLength":[0,1]})", "`footLength` " + so_range},
      {"small-outline", R"({"package":"SOIC-8","leadWidth":[0.4,0.3]})", "`leadWidth` " + so_range},
      {"small-outline", R"({"package":"SOIC-8","bodyLength":[4,200]})", "`bodyLength` " + so_range},
      {"small-outline", R"({"package":"TSSOP-8","leadWidth":[0.4,0.7]})",
       "`leadWidth` must be narrower than the pitch."},
      {"small-outline", R"({"package":"SOIC-8","land":{"z":3,"g":3,"x":0.6}})",
       "`land` needs z > g > 0 and x > 0 (mm)."},
      {"small-outline", R"({"package":"SOIC-8","land":{"z":100,"g":3,"x":0.6}})",
       "`land` needs z > g > 0 and x > 0 (mm)."},
      {"small-outline", R"({"package":"SOIC-8","exposedPad":{"size":[3.8,3]}})",
       "The `exposedPad` must fit under the body."},
      {"small-outline", R"({"package":"SOIC-8","exposedPad":{"size":[2,6]}})",
       "The `exposedPad` must fit under the body."},
      {"small-outline", R"({"package":"SOIC-8","exposedPad":{"size":[2.8,3]}})",
       "The exposed pad comes within 0.15 mm of the lead pads (they start 1.500 mm from the "
       "center)."},
      {"small-outline", R"({"package":"SOIC-8","exposedPad":{"size":[2,3],"number":"EP 1"}})",
       "Exposed pad number `EP 1` is not valid: use 1 to 32 letters, digits or `_ + - ~ / . !` "
       "(no spaces or `#`)."},
      {"small-outline",
       R"({"package":"SOIC-8","exposedPad":{"size":[2,3],"pasteCoverage":0.5,"pasteGap":0.2}})",
       "Give `pasteCoverage`, or `pasteGap` (and `pasteInset`), not both."},
      {"small-outline",
       R"({"package":"SOIC-8","exposedPad":{"size":[2,3],"thermalVias":{"drill":0.3,
           "diameter":0.6,"columns":11,"rows":10}}})",
       "`thermalVias` needs drill > 0.1 mm, diameter > drill and 1 to 100 vias."},
      // Lands as wide as the pitch would short neighbouring leads.
      {"small-outline", R"({"package":"SOIC-8","land":{"z":7,"g":3,"x":1.27}})", overlap},
      {"small-outline", "{" + SO_DIMS + R"(,"land":{"z":7,"g":3,"x":1.3}})", overlap},
      // QFP.
      {"qfp", R"({"pitch":0.5})", "Give `pinsPerSide` (or a `package` preset)."},
      {"qfp", R"({"pinsPerSide":12,"pitch":0.5,"leadSpan":[8.9,9.1],"leadWidth":[0.17,0.27],
                  "height":1.6})",
       "Give `body` (or a `package` preset)."},
      {"qfp", R"({"package":"LQFP-48-7x7"})", "`LQFP-48-7x7` " + qfp_presets},
      {"qfp", R"({"package":"LQFP48"})", "`LQFP48` " + qfp_presets},
      {"qfp", R"({"package":"lqfp-48"})", "`lqfp-48` " + qfp_presets},
      {"qfp", R"({"package":"QFP-48"})", "`QFP-48` " + qfp_presets},
      {"qfp", R"({"package":"LQFP-52"})", "`LQFP-52` " + qfp_presets},
      {"qfp", R"({"package":"LQFP-48","pinsPerSide":1})", "`pinsPerSide` must be 2 to 64."},
      {"qfp", R"({"package":"LQFP-48","pinsPerSide":65})", "`pinsPerSide` must be 2 to 64."},
      {"qfp", R"({"package":"LQFP-48","pitch":0.2})", "`pitch` must be between 0.2 and 5 mm."},
      {"qfp", R"({"package":"LQFP-48","pitch":0.15,"leadWidth":[0.05,0.1]})",
       "`pitch` must be between 0.2 and 5 mm."},
      {"qfp", R"({"package":"LQFP-48","footLength":[0.75,0.45]})", "`footLength` " + so_range},
      {"qfp", R"({"package":"LQFP-48","body":[7,200]})", "`body` " + so_range},
      {"qfp", R"({"package":"LQFP-48","leadWidth":[0.3,0.5]})",
       "`leadWidth` must be narrower than the pitch."},
      {"qfp", R"({"package":"LQFP-48","land":{"z":9,"g":-1,"x":0.3}})",
       "`land` needs z > g > 0 and x > 0 (mm)."},
      // Rows that meet at the corners, and lands as wide as the pitch.
      {"qfp", R"({"package":"LQFP-48","leadSpan":[5.9,6.1]})", overlap},
      {"qfp", R"({"package":"LQFP-48","land":{"z":9.85,"g":6.85,"x":0.5}})", overlap},
      // No-lead.
      {"no-lead", R"({"pinsX":0,"pinsY":0,"pitch":0.5,"bodyX":[0,0],"bodyY":[1,1],
                      "terminalLength":[1,1],"terminalWidth":[1,1],"height":1})",
       "`pinsY` must be 1 to 64 and `pinsX` 0 to 64."},
      {"no-lead", R"({"pinsX":65,"pinsY":4,"pitch":0.5,"bodyX":[0,0],"bodyY":[1,1],
                      "terminalLength":[1,1],"terminalWidth":[1,1],"height":1})",
       "`pinsY` must be 1 to 64 and `pinsX` 0 to 64."},
      {"no-lead", R"({"pinsX":0,"pinsY":65,"pitch":0.5,"bodyX":[0,0],"bodyY":[1,1],
                      "terminalLength":[1,1],"terminalWidth":[1,1],"height":1})",
       "`pinsY` must be 1 to 64 and `pinsX` 0 to 64."},
      {"no-lead", R"({"pinsX":0,"pinsY":4,"pitch":0.5,"bodyX":[5,4],"bodyY":[0,1],
                      "terminalLength":[1,1],"terminalWidth":[1,1],"height":1})",
       "`bodyX` " + so_range},
      {"no-lead", R"({"pinsX":0,"pinsY":4,"pitch":0.5,"bodyX":[5,5],"bodyY":[5,5],
                      "terminalLength":[0.3,0.5],"terminalWidth":[0.2,0.3],"height":1,
                      "bodyZ":1})",
       "read: unknown field `bodyZ`, expected one of `pinsX`, `pinsY`, `pitch`, `bodyX`, "
       "`bodyY`, `terminalLength`, `terminalWidth`, `height`, `exposedPad`, "
       "`exposedPadNumber`, `pasteCoverage`, `pasteGap`, `pasteInset`, `thermalVias`, `land`, "
       "`density` at line 3 column 29"},
      {"no-lead", R"({"pinsX":0,"pinsY":4,"pitch":0.5,"bodyX":[5,5],"bodyY":[5,5],
                      "terminalLength":[0.3,0.5],"terminalWidth":[0.2,0.5],"height":1})",
       "`pitch` must be 0.2 to 3 mm and wider than the terminals."},
      {"no-lead", R"({"pinsX":0,"pinsY":4,"pitch":0.2,"bodyX":[5,5],"bodyY":[5,5],
                      "terminalLength":[0.3,0.5],"terminalWidth":[0.1,0.15],"height":1})",
       "`pitch` must be 0.2 to 3 mm and wider than the terminals."},
      {"no-lead", R"({"pinsX":0,"pinsY":1,"pitch":3,"bodyX":[5,5],"bodyY":[5,5],
                      "terminalLength":[0.3,0.5],"terminalWidth":[0.1,0.15],"height":1})",
       "`pitch` must be 0.2 to 3 mm and wider than the terminals."},
      {"no-lead", qfn_with(R"(,"land":{"z":5,"g":0,"x":0.2})"),
       "`land` needs z > g > 0 and x > 0 (mm)."},
      {"no-lead", qfn_with(R"(,"pasteGap":0.2)"),
       "`thermalVias`, `exposedPadNumber`, `pasteGap` and `pasteInset` need an `exposedPad`."},
      {"no-lead", qfn_with(R"(,"exposedPadNumber":"EP")"),
       "`thermalVias`, `exposedPadNumber`, `pasteGap` and `pasteInset` need an `exposedPad`."},
      {"no-lead", qfn_with(R"(,"exposedPad":[4.9,3])"),
       "`exposedPad` must be smaller than the body."},
      {"no-lead", qfn_with(R"(,"exposedPad":[4.2,4.2])"),
       "The exposed pad comes within 0.15 mm of the terminal pads (they start 2" + qfn_close},
      // With a land there is no heel trim.
      {"no-lead", qfn_with(R"(,"exposedPad":[3.8,3.8],"land":{"z":5.75,"g":4,"x":0.25})"),
       "The exposed pad comes within 0.15 mm of the terminal pads (they start 2" + qfn_close},
      {"no-lead", qfn_with(R"(,"exposedPad":[1.2,1.2],"pasteGap":0.5,"pasteInset":0.1)"),
       "Paste windows 0.5 mm apart and 0.1 mm inside a 1.2 \u00d7 1.2 mm pad would be 0.25 mm "
       "wide, under the 0.3 mm that prints well; use a smaller `pasteGap`, or `pasteCoverage`."},
      {"no-lead",
       qfn_with(
           R"(,"exposedPad":[3.45,3.45],"thermalVias":{"drill":0.3,"diameter":1,"columns":4,"rows":4})"),
       "The thermal vias don't fit in the exposed pad at that count."},
      {"no-lead", qfn_with(R"(,"land":{"z":5.75,"g":4,"x":0.5})"), overlap},
      // BGA.
      {"bga", R"({"rows":0,"columns":3,"pitch":1,"ball":0.5,"body":[3,2,1]})",
       "`rows` and `columns` must be 1 to 40."},
      {"bga", R"({"rows":2,"columns":41,"pitch":1,"ball":0.5,"body":[3,2,1]})",
       "`rows` and `columns` must be 1 to 40."},
      {"bga", R"({"rows":2,"columns":3,"pitch":0.2,"ball":0.1,"body":[3,2,1]})",
       "`pitch` must be above 0.2 mm and at most 2 mm."},
      {"bga", R"({"rows":2,"columns":3,"pitch":1,"ball":1,"body":[3,2,1]})",
       "`ball` is the balls' diameter, above 0 and under the pitch."},
      {"bga", R"({"rows":2,"columns":3,"pitch":0.45,"ball":0.3,"land":0.36,"body":[3,2,1]})",
       "A 0.36 mm land at 0.45 mm pitch leaves under 0.1 mm of copper between lands."},
      {"bga", R"({"rows":2,"columns":3,"pitch":1,"ball":0.5,"land":0,"body":[3,2,1]})",
       "A 0 mm land at 1 mm pitch leaves under 0.1 mm of copper between lands."},
      {"bga", R"({"rows":2,"columns":3,"pitch":1,"ball":0.5,"body":[2.49,2,1]})",
       "`body` [length, width, height] must hold every ball."},
      {"bga", R"({"rows":2,"columns":3,"pitch":1,"ball":0.5,"body":[3,100,1]})",
       "`body` [length, width, height] must hold every ball."},
      {"bga", R"({"rows":2,"columns":3,"pitch":1,"ball":0.5,"body":[3,2,5.1]})",
       "The body's height must be above 0 and at most 5 mm."},
      {"bga", "{" + bga2x3 + R"(,"missing":["A1","C1"]})", "`missing` ball `C1` " + missing_ball},
      {"bga", "{" + bga2x3 + R"(,"missing":["A0"]})", "`missing` ball `A0` " + missing_ball},
      {"bga", "{" + bga2x3 + R"(,"missing":["A4"]})", "`missing` ball `A4` " + missing_ball},
      {"bga", "{" + bga2x3 + R"(,"missing":["I1"]})", "`missing` ball `I1` " + missing_ball},
      {"bga", "{" + bga2x3 + R"(,"missing":["A"]})", "`missing` ball `A` " + missing_ball},
      {"bga", "{" + bga2x3 + R"(,"missing":["1"]})", "`missing` ball `1` " + missing_ball},
      {"bga", "{" + bga2x3 + R"(,"missing":["AAA1"]})", "`missing` ball `AAA1` " + missing_ball},
      {"bga", "{" + bga2x3 + R"(,"missing":["A1B"]})", "`missing` ball `A1B` " + missing_ball},
      {"bga", "{" + bga2x3 + R"(,"missing":[" A1"]})", "`missing` ball ` A1` " + missing_ball},
      {"bga", R"({"rows":1,"columns":1,"pitch":1,"ball":0.5,"body":[1,1,1],"missing":["a1"]})",
       "Every ball is `missing`."},
  };
  for (const Refused& r : rows) {
    std::string want(r.sentence);
    if (want.empty()) {
      // The preset lists, filled with the name as given.
      const std::size_t at = r.params.find(":\"") + 2;
      const std::string package = r.params.substr(at, r.params.find('"', at) - at);
      want = "`" + package + "` " +
             (r.generator == "chip" ? "is not a chip size: " + chip_list : so_presets);
    }
    const auto got = build(r.generator, r.params);
    EXPECT_EQ(got ? "built " + got->name : got.error(), want) << r.params;
  }
}

TEST(IpcGenerators, EdgesThatBuild) {
  const std::string accepted[][2] = {
      {"bga", R"({"rows":40,"columns":40,"pitch":0.5,"ball":0.3,"body":[20,20,1]})"},
      {"bga", R"({"rows":2,"columns":2,"pitch":2,"ball":0.5,"body":[3,3,1]})"},
      {"bga", R"({"rows":2,"columns":3,"pitch":0.45,"ball":0.3,"land":0.35,"body":[3,2,1]})"},
      {"bga", R"({"rows":2,"columns":3,"pitch":1,"ball":0.5,"body":[2.5,1.5,5]})"},
      {"no-lead", qfn_with(R"(,"pasteCoverage":0.5)")},
      {"no-lead", R"({"pinsX":0,"pinsY":4,"pitch":0.5,"bodyX":[5,5],"bodyY":[5,5],
                      "terminalLength":[0.3,0.5],"terminalWidth":[0.2,0.3],"height":1})"},
      {"qfp", R"({"pinsPerSide":8,"pitch":0.8,"body":[6.9,7.1],"leadSpan":[8.9,9.1],
                  "leadWidth":[0.3,0.45],"height":1.6})"},
      {"small-outline", R"({"package":"SOIC-8","exposedPad":{"size":[2,3],"number":"EP"}})"},
  };
  for (const auto& [generator, params] : accepted) {
    const auto fp = build(generator, params);
    EXPECT_TRUE(fp) << params << ": " << (fp ? "" : fp.error());
  }
  EXPECT_EQ(build("bga", accepted[0][1])->pads.back().number, "AY40");
  // A land under the least gap is raised to it; a width over pitch - 0.2 is cut.
  const auto tight = build("small-outline",
                           R"({"pins":8,"pitch":0.5,"leadSpan":[1.2,1.4],"footLength":[0.5,0.6],
                               "leadWidth":[0.3,0.4],"bodyWidth":[1,1.1],"bodyLength":[2,2.1],
                               "height":1})");
  ASSERT_TRUE(tight) << tight.error();
  const Pad& p1 = tight->pads[0];
  const double gap = 2 * (-p1.at[0]) - p1.size[0];
  EXPECT_NEAR(gap, 0.2, 0.002);  // from centres and sizes on the 0.001 grid
  EXPECT_EQ(p1.size[1], 0.3);
}

TEST(IpcGenerators, NumberTexts) {
  const std::pair<double, std::string_view> body[] = {
      {3.0, "3"}, {4.4, "4.4"}, {3.9, "3.9"}, {5.28, "5.3"}, {10.325, "10.3"}, {0.05, "0.1"}};
  for (const auto& [v, text] : body) EXPECT_EQ(body_dim_text(v), text) << v;
  const std::pair<double, std::string_view> pad[] = {{3.45, "3.45"}, {3.40, "3.4"},   {5.0, "5"},
                                                     {0.004, "0"},   {3.445, "3.44"}, {10.0, "10"},
                                                     {2.29, "2.29"}};
  for (const auto& [v, text] : pad) {
    EXPECT_EQ(pad_dim_text(v), text) << v;
    EXPECT_EQ(mm_text(v), text) << v;
  }
  EXPECT_EQ(default_exposed_pad_number(8), "9");
  EXPECT_EQ(default_exposed_pad_number(4294967295u), "4294967296");
}

TEST(IpcGenerators, QuadNumbering) {
  const GullWingLand land{3, 1, 0.3};
  const auto pads = quad_pads(3, 2, 0.5, land, land);
  ASSERT_EQ(pads.size(), 10u);
  const Point at[] = {{-1, 0.25}, {-1, -0.25}, {-0.5, -1}, {0, -1}, {0.5, -1},
                      {1, -0.25}, {1, 0.25},   {0.5, 1},   {0, 1},  {-0.5, 1}};
  for (std::size_t i = 0; i < pads.size(); ++i) {
    EXPECT_EQ(pads[i].number, std::to_string(i + 1));
    EXPECT_EQ(pads[i].at, at[i]) << i;
  }
  EXPECT_EQ(pads[0].size, (Point{1, 0.3}));
  EXPECT_EQ(pads[2].size, (Point{0.3, 1}));
}

TEST(IpcGenerators, ShortedPads) {
  const auto pad = [](std::string n, double x, double y, double w, double h) {
    return Pad::smd_roundrect(std::move(n), {x, y}, {w, h});
  };
  struct Row {
    std::vector<Pad> pads;
    bool shorted;
  };
  const Row rows[] = {
      {{pad("1", 0, 0, 0.5, 1), pad("2", 0.5, 0, 0.5, 1)}, true},  // edges meet
      {{pad("1", 0, 0, 0.5, 1), pad("2", 0.501, 0, 0.5, 1)}, false},
      {{pad("1", 0, 0, 0.5, 1), pad("1", 0.2, 0, 0.5, 1)}, false},  // one net
      // Boxes overlap at the corner, the rounded outlines do not.
      {{pad("1", 0, 0, 1, 1), pad("2", 0.95, 0.95, 1, 1)}, false},
      {{pad("1", 0, 0, 1, 1), pad("2", 0.8, 0.8, 1, 1)}, true},
  };
  for (const Row& r : rows) EXPECT_EQ(pads_short(r.pads), r.shorted);
  // A paste window over copper is no short.
  EXPECT_FALSE(pads_short(std::vector{pad("1", 0, 0, 1, 1), Pad::paste_aperture({0, 0}, {1, 1})}));
}

TEST(IpcGenerators, DispatchGivesModelsAndRepeats) {
  const auto sod = build("sod", R"({"package":"SOD-123"})");
  ASSERT_TRUE(sod);
  EXPECT_EQ(sod->model, kicad_model("SOD37016X135N"));
  ASSERT_TRUE(sod->model);
  EXPECT_EQ(sod->model->kicad, "Diode_SMD:D_SOD-123");
  const auto most = build("sod", R"({"package":"SOD-123","density":"most"})");
  EXPECT_EQ(most->name, "SOD37016X135M");
  EXPECT_FALSE(most->model);
  EXPECT_EQ(build("sod", R"({"package":"SOD-123"})"), sod);
  const auto g = kv_json::from_text<FootprintGenerator>(
      R"({"generator":"bga","params":{"rows":4,"columns":5,"pitch":0.8,"ball":0.4,
          "body":[5,4,1.2],"missing":["B2","C3"]}})");
  EXPECT_EQ(g->build(), g->build());
}

// Every key of the model table in these families is a name some preset makes,
// except the names of land overrides and of built-in parts, listed with why.
TEST(IpcGenerators, ModelTableKeysComeFromPresets) {
  std::string text;
  {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/../../footprint/kicad_models.json");
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto value = kv_json::parse_json_value(text);
  ASSERT_TRUE(value);
  std::map<std::string, Footprint> made;
  for (const Named& n : PRESET_NAMES) {
    for (std::string_view density : {"most", "nominal", "least"}) {
      auto fp = build(n.generator, with_density(n.params, density));
      ASSERT_TRUE(fp);
      made.emplace(fp->name, *fp);
    }
  }
  for (std::string_view kind :
       {"resistor", "capacitor", "inductor", "ferrite-bead", "led", "diode", "fuse"}) {
    for (std::string_view size :
         {"0201", "0402", "0603", "0805", "1206", "1210", "1806", "1812", "2010", "2512"}) {
      auto fp = build("chip", "{\"size\":\"" + std::string(size) + "\",\"kind\":\"" +
                                  std::string(kind) + "\"}");
      if (fp) made.emplace(fp->name, *fp);
    }
  }
  const std::map<std::string, std::string_view> aside = {
      {"SOIC127P600X175-9", "a built-in part's land override"},
      {"SOIC127P798X216-8N", "a built-in part's own 208-mil dimensions"},
      {"SOP254P1016X400-4N", "a built-in part's SMDIP dimensions"},
      {"SOP64P600X175-16N", "a built-in part's QSOP dimensions"},
      {"SOP65P760X160-24N", "a built-in part's own SSOP-24 dimensions"},
      {"QFN40P700X700X90-57", "a built-in part's land override"},
      {"QFN50P400X400X80-25", "a built-in part's land override"},
      {"SOT230P700X175-4", "the SOT-223 generator"},
      {"SOT143B_Nexperia", "a maker's land pattern"},
  };
  std::size_t matched = 0;
  for (const auto& member : value->find("models")->object()) {
    const std::string key(member.key);
    bool ours = false;
    for (std::string_view prefix :
         {"RESC", "CAPC", "INDC", "BEADC", "LEDC", "DIOC", "FUSC", "SOD", "DIOM", "CAPM", "SOIC",
          "SOP", "SOT", "QFP", "QFN", "SON", "BGA"}) {
      const bool digits =
          key.size() > prefix.size() && key[prefix.size()] >= '0' && key[prefix.size()] <= '9';
      ours = ours || (key.starts_with(prefix) && (digits || prefix == "DIOM"));
    }
    if (!ours || aside.contains(key)) continue;
    const auto it = made.find(key);
    ASSERT_NE(it, made.end()) << key;
    EXPECT_EQ(it->second.model, kicad_model(key)) << key;
    ++matched;
  }
  EXPECT_EQ(matched, 59u);
}

// ---- properties over random records ----

namespace bg = boost::geometry;
using IpcGeneratorsBgPoint = bg::model::d2::point_xy<double>;
using IpcGeneratorsBgPolygon = bg::model::polygon<IpcGeneratorsBgPoint, false>;

IpcGeneratorsBgPolygon outline(const Pad& pad) {
  IpcGeneratorsBgPolygon poly;
  for (const Point& p : polygon(pad)) bg::append(poly.outer(), IpcGeneratorsBgPoint(p[0], p[1]));
  bg::correct(poly);
  return poly;
}

bool on_copper(const Pad& p) {
  for (Layer l : p.layers) {
    if (l == Layer::f_cu || l == Layer::b_cu || l == Layer::all_cu) return true;
  }
  return false;
}

// Sound whatever the record: checked, finite, no two nets touching, every pad
// inside the courtyard.
void expect_sound(const Footprint& fp, const std::string& what) {
  EXPECT_EQ(check_footprint(fp), std::nullopt) << what;
  std::vector<std::pair<const Pad*, IpcGeneratorsBgPolygon>> copper;
  for (const Pad& p : fp.pads) {
    for (double v : {p.at[0], p.at[1], p.size[0], p.size[1]}) EXPECT_TRUE(std::isfinite(v));
    if (on_copper(p)) copper.emplace_back(&p, outline(p));
  }
  // Pads more than the largest pad size apart along X cannot meet.
  const auto left = [](const auto& c) { return c.first->at[0]; };
  std::sort(copper.begin(), copper.end(),
            [&](const auto& a, const auto& b) { return left(a) < left(b); });
  double reach = 0;
  for (const auto& c : copper) reach = std::max({reach, c.first->size[0], c.first->size[1]});
  for (std::size_t i = 0; i < copper.size(); ++i) {
    for (std::size_t j = i + 1; j < copper.size() && left(copper[j]) - left(copper[i]) <= reach;
         ++j) {
      if (copper[i].first->number == copper[j].first->number) continue;
      EXPECT_FALSE(bg::intersects(copper[i].second, copper[j].second))
          << what << ": pads " << copper[i].first->number << " and " << copper[j].first->number;
    }
  }
  const Point lo = fp.courtyard[0];
  const Point hi = fp.courtyard[2];
  for (const Pad& p : fp.pads) {
    for (const Point& q : polygon(p)) {
      EXPECT_TRUE(q[0] >= lo[0] && q[0] <= hi[0] && q[1] >= lo[1] && q[1] <= hi[1])
          << what << ": pad " << p.number;
    }
  }
}

struct Random {
  std::mt19937_64 rng{20};
  double in(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  std::uint32_t count(std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
  }
  std::string range(double lo, double hi) {
    const double a = std::round(in(lo, hi) * 100) / 100;
    const double b = std::round((a + in(0, (hi - lo) / 4)) * 100) / 100;
    return "[" + kv_model_decimal(a) + "," + kv_model_decimal(b) + "]";
  }
  static std::string kv_model_decimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }
  std::string density() {
    constexpr const char* d[] = {"most", "nominal", "least"};
    return d[count(0, 2)];
  }
};

std::vector<std::pair<std::string, std::string>> random_records(Random& r, int n) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto num = Random::kv_model_decimal;
  for (int i = 0; i < n; ++i) {
    const std::string d = "\"density\":\"" + r.density() + "\"";
    const double pitch = std::round(r.in(0.3, 1.5) * 100) / 100;
    const double body = r.in(2, 12);  // small-outline body width
    const std::string dims =
        "{\"span\":" + r.range(1.5, 8) + ",\"terminalLength\":" + r.range(0.1, 0.6) +
        ",\"terminalWidth\":" + r.range(0.2, 3) + ",\"bodyLength\":" + num(r.in(1, 7)) +
        ",\"bodyWidth\":" + num(r.in(0.5, 6)) + ",\"height\":" + num(r.in(0.3, 3)) + "}";
    out.push_back({"sod", "{\"dims\":" + dims + "," + d + "}"});
    out.push_back({"molded-body", "{\"dims\":" + dims + "," + d + "}"});
    out.push_back(
        {"small-outline",
         "{\"pins\":" + std::to_string(2 * r.count(1, 50)) + ",\"pitch\":" + num(pitch) +
             ",\"leadSpan\":" + r.range(body + 1, body + 3) + ",\"footLength\":" + r.range(0.2, 1) +
             ",\"leadWidth\":" + r.range(0.1, pitch * 0.6) +
             ",\"bodyWidth\":" + r.range(body - 1.5, body) + ",\"bodyLength\":" + r.range(2, 30) +
             ",\"height\":" + num(r.in(0.5, 3)) + "," + d + "}"});
    // Bodies long enough for their rows, so most records build.
    const std::uint32_t per_side = r.count(2, 64);
    const double quad_body = per_side * pitch + r.in(1.5, 3);
    out.push_back({"qfp", "{\"pinsPerSide\":" + std::to_string(per_side) + ",\"pitch\":" +
                              num(pitch) + ",\"body\":" + r.range(quad_body, quad_body + 0.2) +
                              ",\"leadSpan\":" + r.range(quad_body + 1.5, quad_body + 3) +
                              ",\"leadWidth\":" + r.range(0.1, pitch * 0.6) +
                              ",\"height\":" + num(r.in(0.5, 3)) + "," + d + "}"});
    const std::uint32_t pins_x = r.count(0, 64), pins_y = r.count(1, 64);
    const double body_x = pins_x * pitch + r.in(1.5, 3), body_y = pins_y * pitch + r.in(1.5, 3);
    const double ep = r.in(0.3, std::min(body_x, body_y) * 0.6);
    out.push_back({"no-lead",
                   "{\"pinsX\":" + std::to_string(pins_x) + ",\"pinsY\":" + std::to_string(pins_y) +
                       ",\"pitch\":" + num(pitch) + ",\"bodyX\":" + r.range(body_x, body_x + 0.2) +
                       ",\"bodyY\":" + r.range(body_y, body_y + 0.2) + ",\"terminalLength\":" +
                       r.range(0.2, 0.6) + ",\"terminalWidth\":" + r.range(0.1, pitch * 0.6) +
                       ",\"height\":" + num(r.in(0.3, 1.5)) +
                       (r.count(0, 1) ? ",\"exposedPad\":[" + num(ep) + "," + num(ep) + "]" : "") +
                       "," + d + "}"});
    const std::uint32_t rows = r.count(1, 40), cols = r.count(1, 40);
    const double bga_pitch = std::round(r.in(0.25, 2) * 100) / 100;
    out.push_back({"bga", "{\"rows\":" + std::to_string(rows) + ",\"columns\":" +
                              std::to_string(cols) + ",\"pitch\":" + num(bga_pitch) +
                              ",\"ball\":" + num(bga_pitch * r.in(0.3, 0.7)) + ",\"body\":[" +
                              num(cols * bga_pitch + 0.5) + "," + num(rows * bga_pitch + 0.5) +
                              ",1],\"missing\":[\"A1\"]," + d + "}"});
  }
  return out;
}

TEST(IpcGenerators, RandomRecordsGiveSoundFootprints) {
  Random r;
  std::map<std::string, int> built;
  for (const auto& [generator, params] : random_records(r, 60)) {
    const auto fp = build(generator, params);
    if (!fp) continue;
    ++built[generator];
    expect_sound(*fp, generator + " " + params);
  }
  for (const Named& n : PRESET_NAMES) {
    for (std::string_view density : {"most", "nominal", "least"}) {
      const auto fp = build(n.generator, with_density(n.params, density));
      ASSERT_TRUE(fp);
      expect_sound(*fp, std::string(n.params));
    }
  }
  // Most random records are buildable, so the properties are not vacuous.
  for (std::string_view g : {"sod", "molded-body", "small-outline", "qfp", "no-lead", "bga"}) {
    EXPECT_GE(built[std::string(g)], 40) << g;
  }
}

// An independent program recomputes the lands, lead pads and names of every
// preset at every density and of the random records; both must agree to the
// bit.
TEST(IpcGenerators, AgreesWithTheOracle) {
  std::vector<std::pair<std::string, std::string>> records;
  for (const Named& n : PRESET_NAMES) {
    for (std::string_view density : {"most", "nominal", "least"}) {
      records.emplace_back(n.generator, with_density(n.params, density));
    }
  }
  for (std::string_view kind :
       {"resistor", "capacitor", "inductor", "ferrite-bead", "led", "diode", "fuse"}) {
    for (std::string_view size :
         {"0201", "0402", "0603", "0805", "1206", "1210", "1806", "1812", "2010", "2512"}) {
      for (std::string_view density : {"most", "nominal", "least"}) {
        records.emplace_back("chip", "{\"size\":\"" + std::string(size) + "\",\"kind\":\"" +
                                         std::string(kind) + "\",\"density\":\"" +
                                         std::string(density) + "\"}");
      }
    }
  }
  for (const IpcGeneratorsGolden& g : goldens()) records.emplace_back(g.generator, g.params);
  Random r;
  for (auto& rec : random_records(r, 40)) records.push_back(std::move(rec));

  std::vector<Footprint> built;
  const std::string in = ::testing::TempDir() + "ipc_oracle_in.jsonl";
  {
    std::ofstream out(in);
    for (const auto& [generator, params] : records) {
      auto fp = build(generator, params);
      if (!fp) continue;
      std::string line = "{\"generator\":\"" + generator + "\",\"params\":" + params + "}";
      std::erase(line, '\n');
      out << line << "\n";
      built.push_back(std::move(*fp));
    }
  }
  const std::string script = std::string(KV_TEST_DATA_DIR) + "/ipc_land_oracle.py";
  FILE* p = popen(("python3 " + script + " < " + in).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  ASSERT_EQ(pclose(p), 0);

  std::istringstream lines(output);
  std::string line;
  std::size_t i = 0;
  for (; std::getline(lines, line) && i < built.size(); ++i) {
    const Footprint& fp = built[i];
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t bar = line.find(" | ", start);
      fields.push_back(line.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 3;
    }
    EXPECT_EQ(fields[0], fp.name);
    ASSERT_LE(fields.size() - 1, fp.pads.size()) << fp.name;
    for (std::size_t k = 1; k < fields.size(); ++k) {
      std::istringstream f(fields[k]);
      std::string number, x, y, w, h;
      f >> number >> x >> y >> w >> h;
      const Pad& pad = fp.pads[k - 1];
      EXPECT_EQ(pad.number, number) << fp.name;
      const Point at{std::strtod(x.c_str(), nullptr), std::strtod(y.c_str(), nullptr)};
      const Point size{std::strtod(w.c_str(), nullptr), std::strtod(h.c_str(), nullptr)};
      EXPECT_EQ(pad.at, at) << fp.name << " pad " << number;
      EXPECT_EQ(pad.size, size) << fp.name << " pad " << number;
    }
  }
  EXPECT_EQ(i, built.size());
  EXPECT_GT(built.size(), 500u);
}

// ---- KiCad's footprint library ----

// KiCad footprints by name, read from Debian's kicad-footprints package when
// it is installed: as reference data only.
std::map<std::string, std::filesystem::path> kicad_footprints() {
  std::map<std::string, std::filesystem::path> out;
  const std::filesystem::path root = "/usr/share/kicad/footprints";
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
    if (entry.path().extension() == ".kicad_mod") out.emplace(entry.path().stem(), entry.path());
  }
  return out;
}

// Surface pads by number (the first of a number), Y flipped to point up,
// sizes turned with a quarter-turn rotation.
std::map<std::string, std::array<double, 4>> kicad_pads(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const std::regex pad(
      R"re(\(pad "([^"]*)" smd \w+ \(at ([-\d.]+) ([-\d.]+)(?: ([-\d.]+))?\) \(size ([-\d.]+) ([-\d.]+)\))re");
  std::map<std::string, std::array<double, 4>> out;
  for (std::sregex_iterator it(text.begin(), text.end(), pad), end; it != end; ++it) {
    const auto& m = *it;
    double w = std::stod(m[5]);
    double h = std::stod(m[6]);
    if (m[4].matched && std::fmod(std::abs(std::stod(m[4])), 180.0) == 90.0) std::swap(w, h);
    if (!m[1].str().empty()) out.emplace(m[1], std::array{std::stod(m[2]), -std::stod(m[3]), w, h});
  }
  return out;
}

struct KicadDifference {
  std::string_view reason;
  double centre, size;  // the largest differences seen, mm
  std::vector<std::string_view> aliases;
};

// Footprints whose lands differ from KiCad's by more than 0.05 mm in a centre
// or 0.1 mm in a size, reviewed.
const KicadDifference KICAD_DIFFERENCES[] = {
    {"KiCad computes these chip lands from other body tolerances than the IPC-7351B tables here",
     0.1,
     0.3,
     {"C_0805_2012Metric",    "D_0805_2012Metric",    "D_1206_3216Metric",
      "D_1210_3225Metric",    "D_1812_4532Metric",    "D_2010_5025Metric",
      "D_2512_6332Metric",    "Fuse_1206_3216Metric", "Fuse_1210_3225Metric",
      "Fuse_1812_4532Metric", "Fuse_2010_5025Metric", "Fuse_2512_6332Metric",
      "LED_0805_2012Metric",  "LED_1206_3216Metric",  "LED_1210_3225Metric",
      "LED_1812_4532Metric",  "LED_2010_5025Metric",  "LED_2512_6332Metric",
      "L_1206_3216Metric",    "L_1210_3225Metric",    "L_1812_4532Metric",
      "L_2010_5025Metric",    "L_2512_6332Metric",    "R_1812_4532Metric"}},
    {"KiCad's L footprints of these sizes are made for other bodies than the inductor set here",
     0.2,
     0.7,
     {"L_0805_2012Metric", "L_1806_4516Metric"}},
    {"KiCad's lands of these diodes are not the IPC-7351B lands of these outlines",
     0.1,
     0.65,
     {"D_SOD-123", "D_SOD-323", "D_SOD-523", "D_MiniMELF", "D_MELF", "D_SMA", "D_SMB", "D_SMC"}},
    {"KiCad's SC-70 lands are about 0.7 mm longer",
     0.1,
     0.75,
     {"SOT-353_SC-70-5", "SOT-363_SC-70-6"}},
    {"KiCad's lead tolerances of these outlines differ a little",
     0.1,
     0.15,
     {"SSOP-16_5.3x6.2mm_P0.65mm", "SSOP-24_5.3x8.2mm_P0.65mm", "SSOP-28_5.3x10.2mm_P0.65mm",
      "MSOP-10_3x3mm_P0.5mm", "TQFP-32_7x7mm_P0.8mm"}},
};

TEST(IpcGenerators, CloseToKicadFootprints) {
  const auto files = kicad_footprints();
  if (files.empty()) GTEST_SKIP() << "kicad-footprints is not installed";
  std::vector<std::pair<std::string, std::string>> records;
  for (const Named& n : PRESET_NAMES) records.emplace_back(n.generator, n.params);
  for (std::string_view kind :
       {"resistor", "capacitor", "inductor", "ferrite-bead", "led", "diode", "fuse"}) {
    for (std::string_view size :
         {"0201", "0402", "0603", "0805", "1206", "1210", "1806", "1812", "2010", "2512"}) {
      records.emplace_back("chip", "{\"size\":\"" + std::string(size) + "\",\"kind\":\"" +
                                       std::string(kind) + "\"}");
    }
  }
  std::size_t compared = 0;
  std::set<std::string, std::less<>> needed;
  for (const auto& [generator, params] : records) {
    const auto fp = build(generator, params);
    if (!fp) continue;
    const std::string& alias = fp->aliases.front();
    const auto file = files.find(alias);
    if (file == files.end()) continue;
    const auto theirs = kicad_pads(file->second);
    std::set<std::string> ours_numbers;
    double centre = 0, size = 0;
    for (const Pad& p : fp->pads) {
      if (p.number.empty() || !on_copper(p) || p.type != PadType::smd) continue;
      ours_numbers.insert(p.number);
      const auto it = theirs.find(p.number);
      if (it == theirs.end()) continue;
      const auto [x, y, w, h] = it->second;
      centre = std::max({centre, std::abs(p.at[0] - x), std::abs(p.at[1] - y)});
      size = std::max({size, std::abs(p.size[0] - w), std::abs(p.size[1] - h)});
    }
    std::set<std::string> their_numbers;
    for (const auto& [number, pad] : theirs) their_numbers.insert(number);
    EXPECT_EQ(ours_numbers, their_numbers) << alias;
    double centre_limit = 0.05, size_limit = 0.1;
    for (const KicadDifference& d : KICAD_DIFFERENCES) {
      if (std::find(d.aliases.begin(), d.aliases.end(), alias) == d.aliases.end()) continue;
      centre_limit = d.centre;
      size_limit = d.size;
      if (centre > 0.05 + 1e-9 || size > 0.1 + 1e-9) needed.insert(alias);
    }
    EXPECT_LE(centre, centre_limit + 1e-9) << alias;
    EXPECT_LE(size, size_limit + 1e-9) << alias;
    ++compared;
  }
  EXPECT_GE(compared, 90u);
  // Every reviewed entry still differs; one that no longer does leaves the list.
  for (const KicadDifference& d : KICAD_DIFFERENCES) {
    for (std::string_view alias : d.aliases) EXPECT_TRUE(needed.contains(alias)) << alias;
  }
}

}  // namespace
}  // namespace kv_library
