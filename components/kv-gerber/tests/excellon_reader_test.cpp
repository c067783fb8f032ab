// The Excellon reader: formats and zero modes, tools, holes, repeats, G85 and routed slots,
// attribute comments, every message with its line; and the area drill_shapes makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-geom/boolean.hpp"
#include "kv-gerber/excellon_reader.hpp"

namespace kv_gerber {
namespace {

using kv_geom::I128;
using kv_geom::Rect;

constexpr Coord EXCELLON_READER_MM = 1'000'000;
const kv_geom::ArcTolerance TOL{.max_error = 200, .outside = false};

DrillFile read(const std::string& text) {
  auto r = read_excellon(text);
  EXPECT_TRUE(r) << r.error().text();
  return r ? *r : DrillFile{};
}

TEST(ExcellonReader, Messages) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"M48\nMETRIC\n%\nINCH\n", "line 4: the unit changes in the body; drill files keep one unit"},
      {"M48\nT1C1\n%\nT1\nX-\n", "line 5: \"-\" isn't a coordinate"},
      {"M48\nT1C1\n%\nT1\nX1.2.3\n", "line 5: \"1.2.3\" isn't a coordinate"},
      {"X1\n", "line 1: a hole before any tool is selected"},
      {"M48\nT1C1\n%\nT1\nT0\nX1\n", "line 6: a hole before any tool is selected"},
      {"M15\n", "line 1: a hole before any tool is selected"},
      {"T2\n", "line 1: tool T2 is selected but never defined"},
      {"T99999999999C1\n", "line 1: \"T99999999999C1\" isn't a tool"},
      {"TX\n", "line 1: \"TX\" isn't a tool"},
      {"T1C.\n", "line 1: tool T1's diameter \".\" isn't a number"},
      {"T1CX\n", "line 1: tool T1's diameter \"\" isn't a number"},
      {"T1C1\nK5\n", "line 2: unknown code K in \"K5\""},
      {"T1C1\nR-2X1\n", "line 2: bad repeat count"},
      {"T1C1\nx1 y2\n", "line 2: \"X1 Y2\" isn't a command"},
      {"T1C1\nX0G85X1 Y\n", "line 2: \"X0G85X1 Y\" isn't a slot"},
      {"T1C1\nG-1X0\n", "line 2: bad G code in \"G-1X0\""},
      {"T1C1\nG03X0Y0A5\n", "line 2: an arc rout must end away from its start"},
      {"T1C1\nG02X5Y0\n", "line 2: an arc rout needs a radius (A) or a center (I, J)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_excellon(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Excellon file, line " + c.error.substr(5));
  }
}

TEST(ExcellonReader, Basics) {
  DrillFile f = read("M48\nMETRIC,TZ,000.000\nT1C0.8\n%\nT1\nX10000Y-5000\nM30\n");
  EXPECT_TRUE(f.warnings.empty());
  ASSERT_EQ(f.tools.size(), 1u);
  EXPECT_EQ(f.tool_diameter(1), 800'000);
  EXPECT_EQ(f.tool_diameter(7), 0);
  ASSERT_EQ(f.holes.size(), 1u);
  EXPECT_EQ(f.holes[0].position, (Point{10 * EXCELLON_READER_MM, -5 * EXCELLON_READER_MM}));
  // Leading zeros present: padded on the right.
  f = read("M48\nMETRIC,LZ,000.000\nT1C0.8\n%\nT1\nX01Y-005\nM30\n");
  EXPECT_EQ(f.holes.at(0).position, (Point{10 * EXCELLON_READER_MM, -5 * EXCELLON_READER_MM}));
  // Defaults: 3.3 in millimetres, 2.4 in inches; a point is decimal whatever the format.
  f = read("T1C1\nX1000\nX1.5\n");
  EXPECT_EQ(f.holes.at(0).position.x, EXCELLON_READER_MM);
  EXPECT_EQ(f.holes.at(1).position.x, 1'500'000);
  EXPECT_EQ(f.warnings, (std::vector<std::string>{"the file doesn't end with M30"}));
  f = read("INCH\nT1C0.01\nX1000\nM30\n");
  EXPECT_EQ(f.holes.at(0).position.x, 2'540'000);
  EXPECT_EQ(f.tool_diameter(1), 254'000);
  // FILE_FORMAT sets the digits; INCH after METRIC in the header is fine.
  f = read("M48\n;FILE_FORMAT=4:4\nMETRIC\nINCH\nMETRIC\nT01C1.0\n%\nT01\nX10000\nM30\n");
  EXPECT_EQ(f.holes.at(0).position.x, EXCELLON_READER_MM);
  // Lines after M30 are never read.
  f = read("T1C1\nM30\nthis is not a line at all\n");
  EXPECT_TRUE(f.warnings.empty());
}

TEST(ExcellonReader, RepeatsSlotsAndRouts) {
  DrillFile f = read("T1C1\nX0Y0\nR3X1000\nM30\n");
  ASSERT_EQ(f.holes.size(), 4u);
  EXPECT_EQ(f.holes[3].position, (Point{3 * EXCELLON_READER_MM, 0}));
  f = read("T1C1\nX0Y0G85X5000Y0\nM30\n");
  EXPECT_TRUE(f.holes.empty());
  ASSERT_EQ(f.slots.size(), 1u);
  EXPECT_EQ(f.slots[0].start, (Point{0, 0}));
  EXPECT_EQ(f.slots[0].steps, (std::vector<RoutStep>{{{5 * EXCELLON_READER_MM, 0}, false, {}, false}}));
  // M15, a line step and a half-turn radius arc, M16.
  f = read("T1C1\nG00X0Y0\nM15\nG01X5000\nG03X10000Y0A2500\nM16\nM30\n");
  ASSERT_EQ(f.slots.size(), 1u);
  EXPECT_EQ(f.slots[0].steps, (std::vector<RoutStep>{{{5 * EXCELLON_READER_MM, 0}, false, {}, false},
                                                     {{10 * EXCELLON_READER_MM, 0}, true, {7'500'000, 0}, true}}));
  // Inside an open slot G01 is modal: the bare points after it continue the cut.
  f = read("T1C1\nG00X0Y0\nM15\nG01Y1000\nY-1000\nX2000\nM16\nX3000\nM30\n");
  ASSERT_EQ(f.slots.size(), 1u);
  EXPECT_EQ(f.slots[0].steps, (std::vector<RoutStep>{{{0, EXCELLON_READER_MM}, false, {}, false},
                                                     {{0, -EXCELLON_READER_MM}, false, {}, false},
                                                     {{2 * EXCELLON_READER_MM, -EXCELLON_READER_MM}, false, {}, false}}));
  EXPECT_TRUE(f.holes.empty());  // after M16, still in rout mode: a move
  // In rout mode bare coordinates only move; G05 ends it.
  f = read("T1C1\nG00X1000Y0\nX2000\nG05\nX3000\nM30\n");
  ASSERT_EQ(f.holes.size(), 1u);
  EXPECT_EQ(f.holes[0].position, (Point{3 * EXCELLON_READER_MM, 0}));
  // Other G codes are warned and do nothing.
  f = read("T1C1\nG81X1000Y0\nG4X1\nM30\n");
  EXPECT_TRUE(f.holes.empty());
  EXPECT_EQ(f.warnings,
            (std::vector<std::string>{"line 2: G81 was ignored", "line 3: G04 was ignored"}));
  // Incremental coordinates: warned, relative moves; a G85 end relative to its start.
  f = read("T1C1\nG91\nX1000\nX1000G85X1000\nM30\n");
  EXPECT_EQ(f.warnings, (std::vector<std::string>{"line 2: incremental coordinates (G91)"}));
  EXPECT_EQ(f.holes.at(0).position.x, EXCELLON_READER_MM);
  EXPECT_EQ(f.slots.at(0).start.x, 2 * EXCELLON_READER_MM);
  EXPECT_EQ(f.slots.at(0).steps.at(0).end.x, 3 * EXCELLON_READER_MM);
}

TEST(ExcellonReader, Attributes) {
  DrillFile f = read(
      "M48\n; #@! TF.FileFunction,Plated,1,2,PTH\n; #@! TF.FileFunction,NonPlated,1,2,NPTH\n"
      "; TYPE=NON_PLATED\n; #@! TA.AperFunction,ViaDrill\nT1C0.3\n; #@! TD\n%\n"
      "; #@! TO.N,GND\nT1\nX0Y0\n; #@! XX odd\n; #@! TA,x\nM30\n");
  ASSERT_EQ(f.file_attributes.size(), 1u);
  EXPECT_EQ(f.is_plated(), std::optional<bool>(true));
  EXPECT_EQ(f.plated, std::optional<bool>(false));
  EXPECT_EQ(f.tools.at(1).attributes.at(".AperFunction").values,
            (std::vector<std::string>{"ViaDrill"}));
  EXPECT_EQ(f.holes.at(0).attributes.at(".N").values, (std::vector<std::string>{"GND"}));
  EXPECT_EQ(f.warnings,
            (std::vector<std::string>{"line 12: unknown attribute comment \"#@! XX odd\"",
                                      "line 13: unknown attribute comment \"#@! TA,x\""}));
  EXPECT_EQ(read("; type=plated\nM30\n").is_plated(), std::optional<bool>(true));
  EXPECT_EQ(read("M30\n").is_plated(), std::nullopt);
}

TEST(ExcellonReader, HitLimit) {
  auto r = read_excellon("T1C1\nR4000000000X1\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "Excellon file, line 2: the file drills more than 4000000 holes and slot steps; the "
            "file isn't read");
  EXPECT_TRUE(read_excellon("T1C1\nR3X1\n", 3));
  EXPECT_FALSE(read_excellon("T1C1\nX0\nR3X1\n", 3));
}

TEST(DrillShapes, HolesAndSlots) {
  DrillFile f;
  f.tools[1] = {1, {}};
  f.tools[2] = {2, {}};
  f.tools[3] = {EXCELLON_READER_MM, {}};
  f.holes = {{{0, 0}, 1, {}}, {{0, 0}, 2, {}}, {{10 * EXCELLON_READER_MM, 0}, 9, {}}};
  auto g = drill_shapes(f, TOL);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->size(), 1u);
  EXPECT_EQ(g->bounds(), (Rect{-1, -1, 1, 1}));
  // Two overlapping holes are one polygon.
  f.holes = {{{0, 0}, 3, {}}, {{500'000, 0}, 3, {}}};
  EXPECT_EQ(drill_shapes(f, TOL)->size(), 1u);
  // A slot along x, one tool wide.
  f.holes.clear();
  f.slots = {{{0, 0}, {{{5 * EXCELLON_READER_MM, 0}, false, {}, false}}, 3, {}}};
  g = drill_shapes(f, TOL);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->bounds()->min_y, -500'000);
  EXPECT_EQ(g->bounds()->max_y, 500'000);
  EXPECT_EQ(g->bounds()->max_x, 5'500'000);
  EXPECT_TRUE(drill_shapes(DrillFile{}, TOL)->empty());
}

}  // namespace
}  // namespace kv_gerber
