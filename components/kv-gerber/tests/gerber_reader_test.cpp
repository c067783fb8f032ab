// The Gerber reader: every message and warning with its line, the objects that the word
// statements, regions, step and repeat and block apertures make, and the bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-gerber/gerber_reader.hpp"

namespace kv_gerber {
namespace {

constexpr Coord GERBER_READER_MM = 1'000'000;
const std::string GERBER_READER_HEAD = "%FSLAX46Y46*%\n%MOMM*%\n";

struct Case {
  const char* name;
  std::string text;
  std::string error;                  // the whole error text; empty when the read succeeds
  std::vector<std::string> warnings;  // when it succeeds
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = read_gerber(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(r->warnings, c.warnings);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

std::string err(int line, const std::string& message) {
  return "Gerber file, line " + std::to_string(line) + ": " + message;
}

TEST(GerberReader, StatementsAndFormat) {
  run_cases({
      {"plain header", GERBER_READER_HEAD + "M02*\n", "", {}},
      {"no M02",
       GERBER_READER_HEAD + "G01*",
       err(3, "the file doesn't end with M02, so it may be cut short (Gerber 2026.05 §4.13)"),
       {}},
      {"no M02, final line feed starts no line",
       GERBER_READER_HEAD + "G04 x*\n",
       err(3, "the file doesn't end with M02, so it may be cut short (Gerber 2026.05 §4.13)"),
       {}},
      {"empty text",
       "",
       err(1, "the file doesn't end with M02, so it may be cut short (Gerber 2026.05 §4.13)"),
       {}},
      {"word without star after M02",
       GERBER_READER_HEAD + "M02*\nX123456789012345678901234",
       err(4, "\"X1234567890123456789\" isn't a command ending with *"),
       {}},
      {"word ended by percent",
       GERBER_READER_HEAD + "D10%M02*%",
       err(3, "\"D10%M02*%\" isn't a command ending with *"),
       {}},
      {"open extended", GERBER_READER_HEAD + "\n%FSLA", err(4, "a %…% command isn't closed"), {}},
      // A fault of the split anywhere outranks an earlier statement that can't be carried out.
      {"split fault after an undefined aperture",
       GERBER_READER_HEAD + "D12*\nX1Y1D03*\n%FSLA",
       err(5, "a %…% command isn't closed"),
       {}},
      {"undefined aperture when everything splits",
       GERBER_READER_HEAD + "D12*\nM02*",
       err(3, "aperture D12 is used before it is defined"),
       {}},
      {"empty extended adds nothing", "%%\n% * *%\n" + GERBER_READER_HEAD + "M02*", "", {}},
      {"data after M02 warned once",
       GERBER_READER_HEAD + "M02*\nD10*\nfoo bar*",
       "",
       {"line 4: data after M02 was ignored"}},
      {"trailing zeros",
       "%FSTAX46Y46*%%MOMM*%M02*",
       "",
       {"line 1: trailing-zero omission is deprecated (§8.2.1)"}},
      {"incremental",
       "%FSLIX46Y46*%%MOMM*%M02*",
       "",
       {"line 1: incremental coordinates are deprecated (§8.2.1)"}},
      {"zero omission",
       "%FSDAX46Y46*%",
       err(1, "the format %FSDAX46Y46*% is invalid: zero omission must be L (or the deprecated T)"),
       {}},
      {"empty format",
       "%FS *%",
       err(1, "the format %FS*% is invalid: zero omission must be L (or the deprecated T)"),
       {}},
      {"absolute",
       "%FSLBX46Y46*%",
       err(1, "the format %FSLBX46Y46*% must be absolute (A) or incremental (I)"),
       {}},
      {"one digit", "%FSLAX4Y46*%", err(1, "the format %FSLAX4Y46*% has no X and Y digits"), {}},
      {"no Y", "%FSLAX46*%", err(1, "the format %FSLAX46*% has no X and Y digits"), {}},
      {"X and Y differ",
       "%FSLAX46Y45*%",
       err(1, "the format's X and Y digits must be the same (Gerber 2026.05 §4.2.2)"),
       {}},
      {"8 decimals", "%FSLAX48Y48*%", err(1, "the format has more than 7 decimals"), {}},
      {"unit twice", "%MOMM*%\n%MOMM*%\n%FSLAX46Y46*%M02*", "", {}},
      {"unit changes", "%MOMM*%\n%MOIN*%", err(2, "the unit is set twice, differently"), {}},
      {"G70 after MM", "%MOMM*%\nG70*", err(2, "the unit is set twice, differently"), {}},
      {"unknown unit", "%MOCM*%", err(1, "unknown unit \"CM\" in MO"), {}},
      {"unknown extended", "%XYZ*%", err(1, "unknown command %XYZ*%"), {}},
      {"short extended word", "%FSLAX46Y46*X*%", err(1, "unknown command %X*%"), {}},
      {"polarity", GERBER_READER_HEAD + "%LPX*%", err(3, "unknown polarity \"X\" in LP"), {}},
      {"mirroring", GERBER_READER_HEAD + "%LMZ*%", err(3, "unknown mirroring \"Z\" in LM"), {}},
      {"rotation", GERBER_READER_HEAD + "%LRabc*%", err(3, "\"abc\" isn't a number"), {}},
      {"scale", GERBER_READER_HEAD + "%LS0*%", err(3, "the LS scale factor must be positive"), {}},
      {"IPNEG",
       "%IPNEG*%",
       err(1,
           "negative image polarity (IPNEG, deprecated) isn't supported; the image would be "
           "misread"),
       {}},
      {"silent ones", "%IPPOS*%%INname*%%LNlevel*%" + GERBER_READER_HEAD + "M02*", "", {}},
      {"IC", "%ICAS*%" + GERBER_READER_HEAD + "M02*", "", {"line 1: the invalid command %ICAS*% was ignored"}},
      {"MIA0B0",
       "%MIA0B0*%" + GERBER_READER_HEAD + "M02*",
       "",
       {"line 1: the deprecated command %MIA0B0*% was ignored (it changes nothing)"}},
      {"MIA1B0",
       "%MIA1B0*%",
       err(1,
           "the deprecated image command %MIA1B0*% isn't supported, so the image would be misread "
           "(Gerber 2026.05 §8.1)"),
       {}},
      {"SFA1.0B1.0",
       "%SFA1.0B1.0*%" + GERBER_READER_HEAD + "M02*",
       "",
       {"line 1: the deprecated command %SFA1.0B1.0*% was ignored (it changes nothing)"}},
  });
}

TEST(GerberReader, ApertureDefinitions) {
  run_cases({
      {"size before unit",
       "%FSLAX46Y46*%%ADD10C,1*%",
       err(1, "the file uses a size before setting its unit (MO)"),
       {}},
      {"no number", GERBER_READER_HEAD + "%ADX10C,1*%", err(3, "%ADX10C,1*% has no aperture number"), {}},
      {"number too large",
       GERBER_READER_HEAD + "%ADD4294967296C,1*%",
       err(3, "%ADD4294967296C,1*% has no aperture number"),
       {}},
      {"D9", GERBER_READER_HEAD + "%ADD9C,1*%", err(3, "aperture numbers start at 10, not D9"), {}},
      {"D09", GERBER_READER_HEAD + "%ADD09C,1*%", err(3, "aperture numbers start at 10, not D9"), {}},
      {"circle without parameters",
       GERBER_READER_HEAD + "%ADD10C*%",
       err(3, "aperture D10: C takes 1 to 2 parameters, not 0"),
       {}},
      {"polygon too many",
       GERBER_READER_HEAD + "%ADD10P,1X3X0X0.1X5*%",
       err(3, "aperture D10: P takes 2 to 4 parameters, not 5"),
       {}},
      {"rectangle width 0",
       GERBER_READER_HEAD + "%ADD10R,0X1*%",
       err(3, "aperture D10: sizes must be positive"),
       {}},
      {"circle 0", GERBER_READER_HEAD + "%ADD10C,0*%M02*", "", {}},
      {"size not a number", GERBER_READER_HEAD + "%ADD10C,1.2.3*%", err(3, "\"1.2.3\" isn't a number"), {}},
      {"empty trailing parameter", GERBER_READER_HEAD + "%ADD10R,1X*%", err(3, "\"\" isn't a number"), {}},
      {"too large", GERBER_READER_HEAD + "%ADD10C,99999999999999*%", err(3, "99999999999999 is too large"), {}},
      {"polygon 13",
       GERBER_READER_HEAD + "%ADD10P,1X13*%",
       err(3, "aperture D10: a polygon has 3 to 12 vertices, not 13"),
       {}},
      {"polygon 2.4",
       GERBER_READER_HEAD + "%ADD10P,1X2.4*%",
       err(3, "aperture D10: a polygon has 3 to 12 vertices, not 2"),
       {}},
      {"macro later",
       GERBER_READER_HEAD + "%ADD10BOX,1*%%AMBOX*1,1,$1,0,0*%",
       err(3, "aperture D10 uses the macro BOX, which isn't defined before it"),
       {}},
      {"one letter macro name",
       GERBER_READER_HEAD + "%ADD10X,1*%",
       err(3, "aperture D10 uses the macro X, which isn't defined before it"),
       {}},
      {"defined twice",
       GERBER_READER_HEAD + "%ADD10C,1*%\n%ADD10C,1*%",
       err(4, "aperture D10 is defined twice"),
       {}},
      {"shape read before twice",
       GERBER_READER_HEAD + "%ADD10C,1*%\n%ADD10C*%",
       err(4, "aperture D10: C takes 1 to 2 parameters, not 0"),
       {}},
      {"block then AD",
       GERBER_READER_HEAD + "%ADD10C,1*%%ABD11*%D10*D03*%AB*%\n%ADD11C,1*%",
       err(4, "aperture D11 is defined twice"),
       {}},
      {"macro named C",
       "%AMC*1,1,1,0,0*%",
       err(1, "a macro can't be named C like a standard aperture (Gerber 2026.05 §4.5)"),
       {}},
      {"macro without name", "%AM *1,1,1,0,0*%", err(1, "an aperture macro has no name"), {}},
      {"macro code", "\n%AMM*3,1*%", err(2, "macro M: primitive code 3 doesn't exist"), {}},
  });
}

TEST(GerberReader, AttributesAndWords) {
  run_cases({
      {"TF twice",
       "%TF.Part,Single*%\n%TF.Part,Other,x*%" + GERBER_READER_HEAD + "M02*",
       "",
       {"line 2: the file attribute .Part is set twice; the first is kept"}},
      {"no attribute name", "%TA,x*%", err(1, "%TA,x*% has no attribute name"), {}},
      {"attribute in region",
       GERBER_READER_HEAD + "G36*\n%TO.N,GND*%",
       err(4, "attribute commands aren't allowed inside a region (Gerber 2026.05 §5.1)"),
       {}},
      {"comment attribute in region",
       GERBER_READER_HEAD + "G36*\nG04 #@! TD*",
       err(4, "attribute commands aren't allowed inside a region (Gerber 2026.05 §5.1)"),
       {}},
      {"decimal point", GERBER_READER_HEAD + "X1.5Y2D01*", err(3, "\"X1.5Y2D01\" isn't a command"), {}},
      {"lower case", GERBER_READER_HEAD + "x1D01*", err(3, "\"x1D01\" isn't a command"), {}},
      {"letter alone", GERBER_READER_HEAD + "XD01*", err(3, "\"XD01\" isn't a command"), {}},
      {"G40", GERBER_READER_HEAD + "G40*", err(3, "unknown command G40"), {}},
      {"G4 comment", GERBER_READER_HEAD + "G4 any text*G4*G04#@!TD*M02*", "", {}},
      {"G45 is no comment", GERBER_READER_HEAD + "G45 text*", err(3, "\"G45 text\" isn't a command"), {}},
      {"G45", GERBER_READER_HEAD + "G45*", err(3, "unknown command G45"), {}},
      {"G00", GERBER_READER_HEAD + "G0*", err(3, "unknown command G00"), {}},
      {"M05", GERBER_READER_HEAD + "M5*", err(3, "unknown command M05"), {}},
      {"D4", GERBER_READER_HEAD + "D4*", err(3, "D04 isn't an operation or an aperture"), {}},
      {"D0", GERBER_READER_HEAD + "D0*", err(3, "D00 isn't an operation or an aperture"), {}},
      {"D minus", GERBER_READER_HEAD + "D-1*", err(3, "\"D-1\" isn't a valid code"), {}},
      {"G lone sign", GERBER_READER_HEAD + "G+*", err(3, "\"G+\" isn't a valid code"), {}},
      {"D plus", GERBER_READER_HEAD + "%ADD10C,1*%D+10*X0Y0D+03*M02*", "", {}},
      {"unknown code", GERBER_READER_HEAD + "K1*", err(3, "unknown code K in \"K1\""), {}},
      {"aperture undefined",
       GERBER_READER_HEAD + "D11*",
       err(3, "aperture D11 is used before it is defined"),
       {}},
      {"no aperture",
       GERBER_READER_HEAD + "X0Y0D01*",
       err(3, "an operation before any aperture is selected"),
       {}},
      {"coordinates before format",
       "%MOMM*%%ADD10C,1*%D10*X0D01*",
       err(1, "the file uses coordinates before its format (FS)"),
       {}},
      {"coordinates before unit",
       "%FSLAX46Y46*%\nX0D02*",
       err(2, "the file uses a size before setting its unit (MO)"),
       {}},
      {"sign alone", GERBER_READER_HEAD + "X-D02*", err(3, "\"-\" isn't a coordinate"), {}},
      {"trailing too many digits",
       "%FSTAX23Y23*%%MOMM*%X123456D02*",
       err(1, "\"123456\" has more digits than the format allows"),
       {}},
      {"leading any length", GERBER_READER_HEAD + "X0000000000000000000001D02*M02*", "", {}},
      {"coordinate too large",
       GERBER_READER_HEAD + "X99999999999999999999999999D02*",
       err(3, "\"99999999999999999999999999\" is too large"),
       {}},
      {"coordinates without D",
       GERBER_READER_HEAD + "%ADD10C,1*%D10*X0Y0D02*X100*M02*",
       "",
       {"line 3: coordinates without an operation code (deprecated) read as D02"}},
      {"first coordinates without D",
       GERBER_READER_HEAD + "%ADD10C,1*%D10*X100*M02*",
       "",
       {"line 3: coordinates without an operation code (deprecated) read as D01"}},
      {"M00", GERBER_READER_HEAD + "M00*", "", {"line 3: M00 (deprecated) read as the end of the file"}},
      {"G91", GERBER_READER_HEAD + "G91*M02*", "", {"line 3: incremental coordinates (G91) are deprecated"}},
      {"G54 G55 silent", GERBER_READER_HEAD + "G54*G55*M02*", "", {}},
      {"block drawn",
       GERBER_READER_HEAD + "%ABD12*%%ADD10C,1*%D10*D03*%AB*%D12*X1D01*",
       err(3, "block aperture D12 can only be flashed"),
       {}},
      {"flash in region",
       GERBER_READER_HEAD + "%ADD10C,1*%D10*G36*D03*",
       err(3, "a flash (D03) isn't allowed inside a region"),
       {}},
      {"G36 twice", GERBER_READER_HEAD + "G36*\nG36*", err(4, "G36 inside a region"), {}},
      {"G37 alone", GERBER_READER_HEAD + "G37*", err(3, "G37 without G36"), {}},
      {"ends in region",
       GERBER_READER_HEAD + "G36*\nM02*",
       err(4, "the file ends inside a region (G36 without G37)"),
       {}},
      {"ends in block",
       GERBER_READER_HEAD + "%ADD10C,1*%\n%ABD12*%\nD10*D03*\nM02*",
       err(6, "the file ends inside the block opened on line 4"),
       {}},
      {"SR counts 0", GERBER_READER_HEAD + "%SRX0Y2*%", err(3, "step and repeat counts must be at least 1"), {}},
      {"SR no Y", GERBER_READER_HEAD + "%SRX2*%", err(3, "%SRX2*% needs X and Y repeat counts"), {}},
      {"SR bad count", GERBER_READER_HEAD + "%SRX1.5Y2*%", err(3, "bad repeat count X1.5"), {}},
      {"SR close none", GERBER_READER_HEAD + "%SR*%", err(3, "%SR*% closes no step and repeat"), {}},
      {"SR reopened, second unclosed",
       GERBER_READER_HEAD + "%SRX2Y2I1J1*%\n%SRX2Y1I1J0*%\nM02*",
       err(5, "the file ends inside the block opened on line 4"),
       {}},
      {"SR reopened",
       GERBER_READER_HEAD + "%SRX2Y2I1J1*%\n%SRX2Y1I1J0*%\n%SR*%M02*",
       "",
       {"line 4: a step and repeat opened before the previous one was closed (deprecated)"}},
      {"AB in SR",
       GERBER_READER_HEAD + "%SRX2Y2I1J1*%%ABD12*%",
       err(3, "a block aperture can't be defined inside a step and repeat"),
       {}},
      {"SR in AB", GERBER_READER_HEAD + "%ABD12*%%SRX2Y2I1J1*%%SR*%%AB*%M02*", "", {}},
      {"AB D9", GERBER_READER_HEAD + "%ABD9*%", err(3, "%ABD9*% needs an aperture number from D10"), {}},
      {"AB closes none", GERBER_READER_HEAD + "%AB*%", err(3, "%AB*% closes no block aperture"), {}},
      {"arc without J",
       GERBER_READER_HEAD + "%ADD10C,1*%D10*G75*G03*X0Y0D02*X1Y1I1D01*M02*",
       "",
       {"line 3: an arc without explicit I and J (both are mandatory) read with 0 for the missing "
        "one"}},
      {"arc before G75",
       GERBER_READER_HEAD + "%ADD10C,1*%D10*G03*X0Y0D02*X1Y1I1J0D01*M02*",
       "",
       {"line 3: an arc before G75 was read as multi-quadrant"}},
      {"single quadrant too wide",
       GERBER_READER_HEAD + "%ADD10C,1*%D10*G74*G03*X1000000Y0D02*X0Y1000000I0J0D01*",
       err(3, "a single-quadrant arc spans more than 90°"),
       {}},
      {"open contour closed",
       GERBER_READER_HEAD + "G36*X0Y0D02*X1000000Y0D01*X0Y1000000D01*\nG37*M02*",
       "",
       {"line 4: a region contour wasn't closed; it was closed with a straight line"}},
  });
}

TEST(GerberReader, OneLine) {
  const auto r = read_gerber(GERBER_READER_HEAD + "%ADD10C,0.5*%\nD10*\nX0Y0D02*\nX1000000Y0D01*\nM02*\n");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->objects.size(), 1u);
  const ImageObject& o = r->objects[0];
  EXPECT_EQ(o.kind, ObjectKind::Line);
  EXPECT_EQ(o.d_code, 10u);
  EXPECT_EQ(o.start, (Point{0, 0}));
  EXPECT_EQ(o.end, (Point{GERBER_READER_MM, 0}));
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(r->unit, LengthUnit::Millimetre);
  EXPECT_EQ(r->apertures.at(10).diameter, 500'000);
}

TEST(GerberReader, FormatsAndModes) {
  // Trailing-zero omission pads on the right; inches scale by 25.4 mm; incremental adds.
  auto r = read_gerber("%FSTAX23Y23*%%MOIN*%%ADD10C,0.01*%D10*X01Y-02D03*G91*X01Y01D03*M02*");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->objects.size(), 2u);
  EXPECT_EQ(r->objects[0].position, (Point{25'400'000, -50'800'000}));
  EXPECT_EQ(r->objects[1].position, (Point{50'800'000, -25'400'000}));
  // D01 before any G01 is straight; I and J are never added to the current point.
  r = read_gerber(GERBER_READER_HEAD + "%ADD10C,1*%D10*X0Y0D02*X100D01*G75*G02*X200Y0I50J5D01*M02*");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->objects.size(), 2u);
  EXPECT_EQ(r->objects[0].kind, ObjectKind::Line);
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(r->objects[1].kind, ObjectKind::Arc);
  EXPECT_EQ(r->objects[1].start, (Point{100, 0}));
  EXPECT_EQ(r->objects[1].centre, (Point{150, 5}));
  EXPECT_FALSE(r->objects[1].counter_clockwise);
}

TEST(GerberReader, SingleQuadrantCentre) {
  // A quarter from (1, 0) to (0, 1) mm counter-clockwise with unsigned I and J: the centre
  // is the origin, the one candidate whose sweep is a quarter with equal radii.
  auto r = read_gerber(GERBER_READER_HEAD + "%ADD10C,1*%D10*G74*G03*X1000000Y0D02*X0Y1000000I1000000J0D01*M02*");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->objects.size(), 1u);
  EXPECT_EQ(r->objects[0].centre, (Point{0, 0}));
  // Clockwise from (0, 1) to (1, 0): the same centre.
  r = read_gerber(GERBER_READER_HEAD + "%ADD10C,1*%D10*G74*G02*X0Y1000000D02*X1000000Y0I0J1000000D01*M02*");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->objects[0].centre, (Point{0, 0}));
}

TEST(GerberReader, Regions) {
  auto r = read_gerber(GERBER_READER_HEAD +
                       "G36*X0Y0D02*X1000000Y0D01*X1000000Y1000000D01*X0Y0D01*G37*"
                       "G36*X5D01*X5Y5D01*G37*M02*");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->objects.size(), 2u);
  const ImageObject& a = r->objects[0];
  EXPECT_EQ(a.kind, ObjectKind::Region);
  ASSERT_EQ(a.contours.size(), 1u);
  EXPECT_EQ(a.contours[0].start, (Point{0, 0}));
  EXPECT_EQ(a.contours[0].segments.size(), 3u);
  // D01 straight after G36 starts the contour at the current point (0, 0 after X0Y0D01).
  const ImageObject& b = r->objects[1];
  EXPECT_EQ(b.contours[0].start, (Point{0, 0}));
  EXPECT_EQ(b.contours[0].segments.back().end, (Point{0, 0}));  // closed, warned
  EXPECT_EQ(r->warnings.size(), 1u);
  // D02 drops empty contours; a region without segments adds nothing.
  r = read_gerber(GERBER_READER_HEAD + "G36*X0Y0D02*X5D02*G37*M02*");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->objects.empty());
}

TEST(GerberReader, StepAndRepeatOrder) {
  auto r = read_gerber(GERBER_READER_HEAD + "%ADD10C,0.1*%D10*%SRX3Y2I1J1*%X0Y0D03*%SR*%M02*");
  ASSERT_TRUE(r) << r.error().text();
  const std::vector<Point> want = {{0, 0}, {0, GERBER_READER_MM}, {GERBER_READER_MM, 0}, {GERBER_READER_MM, GERBER_READER_MM}, {2 * GERBER_READER_MM, 0}, {2 * GERBER_READER_MM, GERBER_READER_MM}};
  ASSERT_EQ(r->objects.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(r->objects[k].position, want[k]) << k;
}

TEST(GerberReader, BlockApertures) {
  const std::string block = GERBER_READER_HEAD +
                            "%ADD10C,0.1*%%ABD12*%D10*X0Y0D02*X100D01*X5Y7D03*%AB*%"
                            "D12*X1000Y2000D03*%LPC*%%LR90*%X3000Y0D03*M02*";
  auto r = read_gerber(block);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->objects.size(), 4u);
  EXPECT_EQ(r->objects[0].start, (Point{1000, 2000}));
  EXPECT_EQ(r->objects[0].end, (Point{1100, 2000}));
  EXPECT_EQ(r->objects[1].position, (Point{1005, 2007}));
  EXPECT_EQ(r->objects[0].polarity, Polarity::Dark);
  // Under LPC and a quarter turn: rotated about the block's origin and inverted.
  EXPECT_EQ(r->objects[2].polarity, Polarity::Clear);
  EXPECT_EQ(r->objects[2].end, (Point{3000, 100}));
  EXPECT_EQ(r->objects[3].position, (Point{3000 - 7, 5}));
  EXPECT_EQ(r->objects[3].matrix, (ApertureTransform{0, -1, 1, 0}));
  // A number that is an aperture and a block flashes as the block.
  r = read_gerber(GERBER_READER_HEAD + "%ADD10C,0.1*%%ADD12C,1*%%ABD12*%D10*X5Y5D03*%AB*%D12*X0Y0D03*M02*");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->objects.size(), 1u);
  EXPECT_EQ(r->objects[0].d_code, 10u);
}

TEST(GerberReader, AttributeSets) {
  auto r = read_gerber(GERBER_READER_HEAD +
                       "%TA.AperFunction,SMDPad,CuDef*%%ADD10C,1*%%ADD11R,1X1*%"
                       "%TA.AperFunction,Conductor*%%ADD12C,1*%"
                       "G04 #@! TO.N,GND*\n%TO.P,U1,1*%"
                       "D10*X0Y0D03*D11*X1D03*D12*X2D03*%TD*%D10*X3D03*"
                       "G36*X0Y0D02*X9D01*Y9D01*G37*%TF.FileFunction,Copper,L1,Top*%G04 text*M02*");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->objects.size(), 5u);
  EXPECT_EQ(r->objects[0].attribute_set, r->objects[1].attribute_set);
  EXPECT_NE(r->objects[0].attribute_set, r->objects[2].attribute_set);
  const AttributeSet want = {
      {".AperFunction", {"SMDPad", "CuDef"}}, {".N", {"GND"}}, {".P", {"U1", "1"}}};
  EXPECT_EQ(r->attribute_sets[r->objects[0].attribute_set], want);
  // After TD the flash keeps only its aperture's own attributes, and the region takes
  // the (cleared) aperture dictionary.
  EXPECT_EQ(r->attribute_sets[r->objects[3].attribute_set],
            (AttributeSet{{".AperFunction", {"SMDPad", "CuDef"}}}));
  EXPECT_TRUE(r->attribute_sets[r->objects[4].attribute_set].empty());
  ASSERT_EQ(r->file_attributes.size(), 1u);
  EXPECT_EQ(r->file_attributes[0].name, ".FileFunction");
}

TEST(GerberReader, Macros) {
  auto r = read_gerber("%AMBOX*1,1,$1,0,0*%%AMBOX*21,1,$1,$2,0,0,0*%" + GERBER_READER_HEAD +
                       "%ADD10BOX,0.5X0.25*%M02*");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->macros.size(), 1u);
  EXPECT_EQ(r->macros.at("BOX").statements.front().number, 21u);
  const ApertureDefinition& a = r->apertures.at(10);
  EXPECT_EQ(a.kind, ApertureDefinition::Kind::Macro);
  EXPECT_EQ(a.arguments, (std::vector<double>{0.5, 0.25}));
  // Polygon vertex counts round half away.
  r = read_gerber(GERBER_READER_HEAD + "%ADD10P,1X2.5X45*%M02*");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->apertures.at(10).vertices, 3u);
  EXPECT_EQ(r->apertures.at(10).rotation, 45.0);
}

TEST(GerberReader, Limits) {
  GerberReadLimits limits{.statements = 10, .objects = 5};
  auto r = read_gerber(GERBER_READER_HEAD + "%ADD10C,1*%D10*%SRX2Y3I1J1*%X0Y0D03*%SR*%M02*", limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            err(3,
                "the image would hold more than 5 objects and region segments, more than a "
                "board's file needs; the file isn't read"));
  // Huge counts are refused before anything is copied.
  r = read_gerber(GERBER_READER_HEAD + "%ADD10C,1*%D10*%SRX4294967295Y4294967295I1J1*%X0Y0D03*%SR*%M02*");
  ASSERT_FALSE(r);
  r = read_gerber("G04 a*G04 b*G04 c*", {.statements = 2, .objects = 5});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), err(1, "the file has more than 2 statements; the file isn't read"));
}

TEST(GerberReader, StepRepeatValue) {
  EXPECT_EQ(step_repeat_value("X3Y2I1.5J-1", 'I'), std::optional<std::string_view>("1.5"));
  EXPECT_EQ(step_repeat_value("X3Y2", 'J'), std::nullopt);
  EXPECT_EQ(step_repeat_value("X3 y2Y2", 'X'), std::optional<std::string_view>("3 "));
}

}  // namespace
}  // namespace kv_gerber

namespace kv_gerber {
namespace {

// "X…Y…D0n" is read by a shortcut; the same statement with its codes in another order
// goes the general way. Both must make the same image, warnings and errors.
TEST(GerberReader, PlainCoordinateStatementsReadAsTheirReorderedForms) {
  struct Pair {
    const char* name;
    std::string plain, reordered;
  };
  const std::string ap = "%ADD10C,0.1*%D10*";
  const std::vector<Pair> pairs = {
      {"lines and flashes", GERBER_READER_HEAD + ap + "X1Y-2D02*X+300Y400D01*X-5Y6D03*M02*",
       GERBER_READER_HEAD + ap + "Y-2X1D02*D01X+300Y400*Y6D03X-5*M02*"},
      {"region", GERBER_READER_HEAD + "G36*X0Y0D02*X1000000Y0D01*X1000000Y1000000D01*X0Y0D01*G37*M02*",
       GERBER_READER_HEAD + "G36*Y0X0D02*Y0X1000000D01*Y1000000X1000000D01*D01Y0X0*G37*M02*"},
      {"incremental inches", "%FSLAX23Y23*%%MOIN*%G91*" + ap + "X10Y20D03*X-5Y5D03*M02*",
       "%FSLAX23Y23*%%MOIN*%G91*" + ap + "Y20X10D03*Y5X-5D03*M02*"},
      {"trailing zeros", "%FSTAX23Y23*%%MOMM*%" + ap + "X01Y02D03*M02*",
       "%FSTAX23Y23*%%MOMM*%" + ap + "Y02X01D03*M02*"},
      {"arc", GERBER_READER_HEAD + ap + "G75*G03*X0Y0D02*X2000Y0D01*M02*", GERBER_READER_HEAD + ap + "G75*G03*Y0X0D02*Y0X2000D01*M02*"},
      {"no format", "%MOMM*%" + ap + "X1Y2D03*M02*", "%MOMM*%" + ap + "Y2X1D03*M02*"},
      {"no aperture", GERBER_READER_HEAD + "X1Y2D01*M02*", GERBER_READER_HEAD + "Y2X1D01*M02*"},
      {"too many digits", "%FSTAX23Y23*%%MOMM*%" + ap + "X123456Y1D03*M02*",
       "%FSTAX23Y23*%%MOMM*%" + ap + "Y1X123456D03*M02*"},
      {"after the end", GERBER_READER_HEAD + ap + "M02*X1Y2D03*", GERBER_READER_HEAD + ap + "M02*Y2X1D03*"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    const auto a = read_gerber(p.plain);
    const auto b = read_gerber(p.reordered);
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) {
      EXPECT_EQ(a.error().text(), b.error().text());
      continue;
    }
    EXPECT_EQ(a->objects, b->objects);
    EXPECT_EQ(a->warnings, b->warnings);
  }
  // Near misses of the plain form take the general way and its messages.
  run_cases({
      {"D04", GERBER_READER_HEAD + "X1Y2D04*M02*", err(3, "D04 isn't an operation or an aperture"), {}},
      {"D1", GERBER_READER_HEAD + "%ADD10C,0.1*%D10*X1Y2D1*M02*", "", {}},
      {"lower case", GERBER_READER_HEAD + "X1Y2d01*M02*", err(3, "\"X1Y2d01\" isn't a command"), {}},
  });
}

}  // namespace
}  // namespace kv_gerber
