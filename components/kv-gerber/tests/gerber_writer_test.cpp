// The Gerber writer: header checks, every refusal of the add operations, the failure
// contract, and the file text byte for byte (small golden files and the output rows).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/path.hpp"
#include "kv-gerber/gerber_writer.hpp"

namespace kv_gerber {
namespace {

using kv_geom::Contour;
using kv_geom::Polygon;
using kv_geom::PolygonSet;

constexpr Coord GERBER_WRITER_MM = 1'000'000;

GerberHeader gerber_writer_header(FileFunction f = FileFunction::copper(1, CopperSide::Top)) {
  GerberHeader h;
  h.title = "Top copper";
  h.software_version = "1.1.0";
  h.file_function = std::move(f);
  return h;
}

GerberWriter writer(FileFunction f = FileFunction::copper(1, CopperSide::Top),
                    bool comment_form = false, bool object_attributes = true) {
  auto w = GerberWriter::new_(gerber_writer_header(std::move(f)), comment_form, object_attributes);
  EXPECT_TRUE(w);
  return std::move(*w);
}

const AperFunction CONDUCTOR = AperFunction::of(AperKind::Conductor);
const AperFunction PAD = AperFunction::of(AperKind::ComponentPad);

PolygonSet gerber_writer_square(Coord x, Coord y, Coord size) {
  return PolygonSet::from_contour(
      Contour{{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}});
}

ObjectAttributes net(std::string n) {
  ObjectAttributes a;
  a.net = std::move(n);
  return a;
}

const std::string GERBER_WRITER_HEAD =
    "G04 Korvane 1.1.0: Top copper*\n"
    "%TF.GenerationSoftware,Korvane,Korvane,1.1.0*%\n"
    "%TF.SameCoordinates*%\n"
    "%TF.FileFunction,Copper,L1,Top*%\n"
    "%TF.FilePolarity,Positive*%\n"
    "%TF.Part,Single*%\n"
    "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\nG75*\nG01*\n";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

TEST(GerberWriter, HeaderChecks) {
  struct Case {
    GerberHeader h;
    const char* message;
  };
  GerberHeader blank = gerber_writer_header();
  blank.software_version = " \t\xC2\xA0";  // a no-break space is white space too
  GerberHeader date = gerber_writer_header();
  date.creation_date = "2026-11-26";
  GerberHeader guid = gerber_writer_header();
  guid.project = ProjectId{"p", "nope", "A"};
  GerberHeader negative_drill = gerber_writer_header(FileFunction::plated_drill(1, 2, DrillSpan::Through));
  negative_drill.negative = true;
  const Case cases[] = {
      {blank, "the software version can't be empty: .GenerationSoftware requires it"},
      {date,
       "the creation date \"2026-11-26\" isn't an ISO 8601 date and time with a time zone, "
       "like 2026-11-26T19:33:05-08:00"},
      {guid,
       "the project GUID \"nope\" isn't a GUID (like f81d4fae-7dec-11d0-a765-00a0c91e6bf6), "
       "which .ProjectId needs"},
      {negative_drill, "drill and rout files are always positive (Gerber 2026.05 §5.6.4)"},
  };
  for (const Case& c : cases) {
    auto w = GerberWriter::new_(c.h, false, true);
    ASSERT_FALSE(w) << c.message;
    EXPECT_EQ(w.error().text(), c.message);
  }
  GerberHeader negative_copper = gerber_writer_header();
  negative_copper.negative = true;
  EXPECT_TRUE(GerberWriter::new_(negative_copper, false, true));
}

TEST(GerberWriter, EmptyFile) {
  EXPECT_EQ(write_gerber(writer()), GERBER_WRITER_HEAD + "M02*\n");
  GerberHeader full = gerber_writer_header(FileFunction::soldermask(BoardSide::Bot));
  full.title = "a*b%c\xC3\xA9";
  full.creation_date = "2026-11-26T19:33:05Z";
  full.project = ProjectId{"Board, rev", "f81d4fae-7dec-11d0-a765-00a0c91e6bf6", "B"};
  full.same_coordinates = "Original";
  full.negative = true;
  full.part = FilePart{FilePart::Kind::Other, "Test coupon"};
  EXPECT_EQ(write_gerber(std::move(*GerberWriter::new_(full, true, true))),
            "G04 Korvane 1.1.0: a_b_c_*\n"
            "G04 #@! TF.GenerationSoftware,Korvane,Korvane,1.1.0*\n"
            "G04 #@! TF.CreationDate,2026-11-26T19:33:05Z*\n"
            "G04 #@! TF.ProjectId,Board\\u002C rev,f81d4fae-7dec-11d0-a765-00a0c91e6bf6,B*\n"
            "G04 #@! TF.SameCoordinates,Original*\n"
            "G04 #@! TF.FileFunction,Soldermask,Bot*\n"
            "G04 #@! TF.FilePolarity,Negative*\n"
            "G04 #@! TF.Part,Other,Test coupon*\n"
            "%FSLAX46Y46*%\n%MOMM*%\n%LPD*%\nG75*\nG01*\nM02*\n");
}

TEST(GerberWriter, SmallGoldenFile) {
  GerberWriter w = writer();
  ASSERT_TRUE(w.add_segment({0, 0}, {1'500'000, -250'000}, 250'000, CONDUCTOR, net("GND")));
  ObjectAttributes pin = net("GND");
  pin.pin = PinAttribute{"U1", "1", std::nullopt};
  pin.component = "U1";
  ASSERT_TRUE(w.add_pad(GerberPadShape::circle(600'000), {1'500'000, -250'000}, 0.0, PAD, pin));
  ASSERT_TRUE(w.add_region(gerber_writer_square(0, 0, GERBER_WRITER_MM), CONDUCTOR, net("GND")));
  EXPECT_EQ(write_gerber(std::move(w)),
            GERBER_WRITER_HEAD +
                "%TA.AperFunction,Conductor*%\n"
                "%ADD10C,0.250000*%\n"
                "%TA.AperFunction,ComponentPad*%\n"
                "%ADD11C,0.600000*%\n"
                "%TD.AperFunction*%\n"
                "%TO.N,GND*%\n"
                "D10*\n"
                "X0Y0D02*\n"
                "X1500000Y-250000D01*\n"
                "%TO.C,U1*%\n"
                "%TO.P,U1,1*%\n"
                "D11*\n"
                "X1500000Y-250000D03*\n"
                "%TD.C*%\n"
                "%TD.P*%\n"
                "%TA.AperFunction,Conductor*%\n"
                "G36*\n"
                "X0Y0D02*\nX1000000Y0D01*\nX1000000Y1000000D01*\nX0Y1000000D01*\nX0Y0D01*\n"
                "G37*\n"
                "%TD.AperFunction*%\n"
                "M02*\n");
}

TEST(GerberWriter, ArcsAndModes) {
  GerberWriter w = writer();
  // 270 degrees counter-clockwise from (1 mm, 0) about the origin: two pieces of 135.
  auto big = kv_geom::CircularArc::new_({0, 0}, {GERBER_WRITER_MM, 0}, {0, -GERBER_WRITER_MM}, false);
  ASSERT_TRUE(big);
  ASSERT_TRUE(w.add_arc(*big, 100'000, CONDUCTOR, {}));
  // An arc of about 1 µm is a straight line; it starts where the last one ended.
  auto tiny = kv_geom::CircularArc::new_({0, -GERBER_WRITER_MM - 1'000'000}, {0, -GERBER_WRITER_MM}, {1'000, -GERBER_WRITER_MM}, true);
  ASSERT_TRUE(tiny);
  EXPECT_LT(std::fabs(tiny->sweep), 1.0);
  ASSERT_TRUE(w.add_arc(*tiny, 100'000, CONDUCTOR, {}));
  // A clockwise half turn, then a region: the region goes back to linear mode.
  kv_geom::Path p{.start = {1'000, -GERBER_WRITER_MM}, .steps = {}};
  p.arc_to({1'000, 0}, {1'000, GERBER_WRITER_MM}, true);
  ASSERT_TRUE(w.add_line(p, 100'000, CONDUCTOR, {}));
  ASSERT_TRUE(w.add_region(gerber_writer_square(5 * GERBER_WRITER_MM, 5 * GERBER_WRITER_MM, GERBER_WRITER_MM), CONDUCTOR, {}));
  const std::string text = write_gerber(std::move(w));
  const std::string objects = text.substr(text.find("%TD.AperFunction*%\n") + 19);
  const Point mid = big->point_at(0.5);
  EXPECT_EQ(objects,
            "D10*\n"
            "X1000000Y0D02*\n"
            "G03*\n"
            "X" +
                std::to_string(mid.x) + "Y" + std::to_string(mid.y) +
                "I-1000000J0D01*\n"
                "X0Y-1000000I" +
                std::to_string(-mid.x) + "J" + std::to_string(-mid.y) +
                "D01*\n"
                "G01*\n"
                "X1000Y-1000000D01*\n"
                "G02*\n"
                "X1000Y1000000I0J1000000D01*\n"
                "%TA.AperFunction,Conductor*%\n"
                "G01*\n"
                "G36*\n"
                "X5000000Y5000000D02*\nX6000000Y5000000D01*\nX6000000Y6000000D01*\n"
                "X5000000Y6000000D01*\nX5000000Y5000000D01*\n"
                "G37*\n"
                "%TD.AperFunction*%\n"
                "M02*\n");
  EXPECT_EQ(mid, (Point{-707'107, 707'107}));
}

TEST(GerberWriter, OutputRows) {
  {  // One rounded-rectangle pad writes RoundRect only.
    GerberWriter w = writer();
    ASSERT_TRUE(w.add_pad(GerberPadShape::rounded_rect(GERBER_WRITER_MM, 600'000, 100'000), {}, 0.0, PAD, {}));
    const std::string t = write_gerber(std::move(w));
    EXPECT_EQ(count(t, "%AMRoundRect*"), 1u);
    EXPECT_EQ(count(t, "%AMQuad*"), 0u);
    EXPECT_EQ(count(t, "%AMOval*"), 0u);
  }
  {  // Macros in the order RoundRect, Quad, Oval whatever the order of use.
    GerberWriter w = writer();
    ASSERT_TRUE(w.add_pad(GerberPadShape::oval(GERBER_WRITER_MM, 600'000), {}, 30.0, PAD, {}));
    ASSERT_TRUE(w.add_pad(GerberPadShape::rectangle(GERBER_WRITER_MM, 600'000), {}, 30.0, PAD, {}));
    ASSERT_TRUE(w.add_pad(GerberPadShape::rounded_rect(GERBER_WRITER_MM, 600'000, 100'000), {}, 30.0, PAD, {}));
    const std::string t = write_gerber(std::move(w));
    EXPECT_LT(t.find("%AMRoundRect*"), t.find("%AMQuad*"));
    EXPECT_LT(t.find("%AMQuad*"), t.find("%AMOval*"));
    EXPECT_LT(t.find("%AMOval*"), t.find("%ADD10Oval,"));
  }
  {  // Custom pads: the same outline and rotation share Pad1; another rotation is Pad2.
    GerberWriter w = writer();
    const auto tri = GerberPadShape::custom({{0, 0}, {GERBER_WRITER_MM, 0}, {0, GERBER_WRITER_MM}});
    ASSERT_TRUE(w.add_pad(tri, {0, 0}, 10.0, PAD, {}));
    ASSERT_TRUE(w.add_pad(tri, {GERBER_WRITER_MM, 0}, 10.0, PAD, {}));
    ASSERT_TRUE(w.add_pad(tri, {2 * GERBER_WRITER_MM, 0}, 20.0, PAD, {}));
    ASSERT_TRUE(w.add_pad(tri, {3 * GERBER_WRITER_MM, 0}, 20.0, AperFunction::of(AperKind::ViaPad), {}));
    EXPECT_EQ(w.pad_macros().size(), 2u);
    EXPECT_EQ(w.apertures().size(), 3u);
    const std::string t = write_gerber(std::move(w));
    EXPECT_EQ(count(t, "%AMPad1*\n"), 1u);
    EXPECT_EQ(count(t, "%AMPad2*\n"), 1u);
    EXPECT_EQ(count(t, "%ADD10Pad1*%"), 1u);
    EXPECT_EQ(count(t, "%ADD11Pad2*%"), 1u);
    EXPECT_EQ(count(t, "%ADD12Pad2*%"), 1u);
  }
  {  // Aperture functions: one TA per change, one TD at the end.
    GerberWriter w = writer();
    ASSERT_TRUE(w.add_pad(GerberPadShape::circle(GERBER_WRITER_MM), {}, 0.0, PAD, {}));
    ASSERT_TRUE(w.add_pad(GerberPadShape::circle(2 * GERBER_WRITER_MM), {}, 0.0, PAD, {}));
    ASSERT_TRUE(w.add_pad(GerberPadShape::circle(GERBER_WRITER_MM), {}, 0.0, CONDUCTOR, {}));
    ASSERT_TRUE(w.add_pad(GerberPadShape::circle(GERBER_WRITER_MM), {}, 0.0, PAD, {}));  // shares D10
    const std::string t = write_gerber(std::move(w));
    EXPECT_NE(t.find("%TA.AperFunction,ComponentPad*%\n%ADD10C,1.000000*%\n%ADD11C,2.000000*%\n"
                     "%TA.AperFunction,Conductor*%\n%ADD12C,1.000000*%\n%TD.AperFunction*%\n"),
              std::string::npos);
    EXPECT_EQ(count(t, "%ADD"), 3u);
  }
  {  // Regions: three of one function share a pair; region, draw, region give two.
    GerberWriter w = writer();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.add_region(gerber_writer_square(i * 2 * GERBER_WRITER_MM, 0, GERBER_WRITER_MM), CONDUCTOR, {}));
    EXPECT_EQ(count(write_gerber(std::move(w)), "AperFunction,Conductor*%\nG36"), 1u);
    GerberWriter v = writer();
    ASSERT_TRUE(v.add_region(gerber_writer_square(0, 0, GERBER_WRITER_MM), CONDUCTOR, {}));
    ASSERT_TRUE(v.add_segment({0, 0}, {GERBER_WRITER_MM, 0}, 100'000, CONDUCTOR, {}));
    ASSERT_TRUE(v.add_region(gerber_writer_square(0, 0, GERBER_WRITER_MM), CONDUCTOR, {}));
    const std::string t = write_gerber(std::move(v));
    EXPECT_EQ(count(t, "%TA.AperFunction,Conductor*%\nG36"), 2u);
    EXPECT_EQ(count(t, "%TD.AperFunction*%"), 3u);  // the aperture block's and two regions'
  }
  {  // A draw starting where the previous object ended moves nowhere first.
    GerberWriter w = writer();
    ASSERT_TRUE(w.add_pad(GerberPadShape::circle(GERBER_WRITER_MM), {GERBER_WRITER_MM, GERBER_WRITER_MM}, 0.0, PAD, {}));
    ASSERT_TRUE(w.add_segment({GERBER_WRITER_MM, GERBER_WRITER_MM}, {2 * GERBER_WRITER_MM, GERBER_WRITER_MM}, 100'000, CONDUCTOR, {}));
    ASSERT_TRUE(w.add_segment({2 * GERBER_WRITER_MM, GERBER_WRITER_MM}, {2 * GERBER_WRITER_MM, 0}, 100'000, CONDUCTOR, {}));
    const std::string t = write_gerber(std::move(w));
    EXPECT_EQ(count(t, "D02*"), 0u);
    EXPECT_EQ(count(t, "D11*\n"), 1u);  // selected once for both draws
  }
  {  // .C and .N, then .C only: TD of .N and no new TO.
    GerberWriter w = writer();
    ObjectAttributes both = net("GND");
    both.component = "U1";
    ObjectAttributes only;
    only.component = "U1";
    ASSERT_TRUE(w.add_segment({0, 0}, {GERBER_WRITER_MM, 0}, 100'000, CONDUCTOR, both));
    ASSERT_TRUE(w.add_segment({GERBER_WRITER_MM, 0}, {GERBER_WRITER_MM, GERBER_WRITER_MM}, 100'000, CONDUCTOR, only));
    ASSERT_TRUE(w.add_segment({GERBER_WRITER_MM, GERBER_WRITER_MM}, {0, GERBER_WRITER_MM}, 100'000, CONDUCTOR, only));
    EXPECT_EQ(w.attribute_sets().size(), 2u);
    const std::string t = write_gerber(std::move(w));
    EXPECT_EQ(count(t, "%TO.C,U1*%"), 1u);
    EXPECT_EQ(count(t, "%TD.N*%"), 1u);
    EXPECT_EQ(count(t, "%TO."), 2u);
  }
}

TEST(GerberWriter, CommentForm) {
  GerberWriter w = writer(FileFunction::copper(1, CopperSide::Top), true);
  ASSERT_TRUE(w.add_segment({0, 0}, {GERBER_WRITER_MM, 0}, 100'000, CONDUCTOR, net("A")));
  ASSERT_TRUE(w.add_region(gerber_writer_square(0, 0, GERBER_WRITER_MM), CONDUCTOR, {}));
  const std::string t = write_gerber(std::move(w));
  std::size_t attribute_lines = 0;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const std::size_t nl = t.find('\n', pos);
    const std::string line = t.substr(pos, nl - pos);
    pos = nl + 1;
    for (const char* code : {"TF", "TA", "TO", "TD"})
      if (line.find(code) != std::string::npos && line.find('.') != std::string::npos) {
        ++attribute_lines;
        EXPECT_EQ(line.rfind("G04 #@! ", 0), 0u) << line;
        EXPECT_EQ(line.back(), '*') << line;
        EXPECT_EQ(line.find('%'), std::string::npos) << line;
      }
  }
  EXPECT_EQ(attribute_lines, 5u + 2u + 1u + 1u + 2u);
}

TEST(GerberWriter, Refusals) {
  const FileFunction component = FileFunction::component(1, BoardSide::Top);
  const FileFunction plated = FileFunction::plated_drill(1, 2, DrillSpan::Through);
  const FileFunction legend = FileFunction::legend(BoardSide::Top);
  const FileFunction inner = FileFunction::copper(2, CopperSide::Inr);
  const AperFunction outline = AperFunction::component_outline(OutlineKind::Body);
  ObjectAttributes ref;
  ref.component = "U1";
  ObjectAttributes pin;
  pin.pin = PinAttribute{"U1", "1", std::nullopt};
  ObjectAttributes characteristic;
  characteristic.component_attributes = {ComponentAttribute::rotation(90.0)};
  kv_geom::Path closed{.start = {0, 0}, .steps = {}};
  closed.line_to({GERBER_WRITER_MM, 0}).line_to({GERBER_WRITER_MM, GERBER_WRITER_MM}).line_to({0, 0});
  kv_geom::Path open{.start = {0, 0}, .steps = {}};
  open.line_to({GERBER_WRITER_MM, 0});
  kv_geom::Path zero{.start = {5, 5}, .steps = {}};
  zero.line_to({5, 5}).line_to({5, 5});

  using Add = std::function<GerberResult<void>(GerberWriter&)>;
  struct Case {
    FileFunction file;
    bool object_attributes;
    Add add;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {FileFunction::copper(1, CopperSide::Top), true,
       [](GerberWriter& w) {
         return w.add_segment({0, 0}, {GERBER_WRITER_MM, 0}, 0, CONDUCTOR, {});
       },
       "a line's width must be positive, not 0 nm"},
      {FileFunction::copper(1, CopperSide::Top), true,
       [](GerberWriter& w) {
         return w.add_segment({0, 0}, {GERBER_WRITER_MM, 0}, -5, CONDUCTOR, {});
       },
       "a line's width must be positive, not -5 nm"},
      {FileFunction::copper(1, CopperSide::Top), true,
       [&](GerberWriter& w) { return w.add_line(zero, 100, CONDUCTOR, {}); },
       "a line needs a length; flash a pad to mark a point (Gerber 2026.05 §4.8.1)"},
      {FileFunction::copper(1, CopperSide::Top), true,
       [](GerberWriter& w) {
         kv_geom::Path circle{.start = {GERBER_WRITER_MM, 0}, .steps = {}};
         circle.arc_to({0, 0}, {GERBER_WRITER_MM, 0}, false);
         return w.add_line(circle, 100, CONDUCTOR, {});
       },
       nullptr},
      {component, true, [&](GerberWriter& w) { return w.add_line(closed, 100'000, outline, {}); },
       "a component outline must be marked with its component's reference designator (.C) "
       "(Gerber 2026.05 §5.6.10)"},
      {component, true, [&](GerberWriter& w) { return w.add_line(open, 120'000, outline, {}); },
       "a component outline must be drawn 0.1 mm wide (Gerber 2026.05 §5.6.10)"},
      {component, true, [&](GerberWriter& w) { return w.add_line(open, 100'000, outline, ref); },
       "a component outline must be closed, ending where it starts (Gerber 2026.05 §5.6.10)"},
      {component, true, [&](GerberWriter& w) { return w.add_line(closed, 100'000, outline, ref); },
       nullptr},
      {component, true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(0), {}, 0.0,
                          AperFunction::fiducial_pad(FiducialScope::Local), ref);
       },
       nullptr},
      {component, true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(0), {}, 0.0,
                          AperFunction::fiducial_pad(FiducialScope::Local), {});
       },
       "a FiducialPad,Local flash needs its component's reference designator (.C) (Gerber "
       "2026.05 §6.9)"},
      {component, true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(10), {}, 0.0,
                          AperFunction::fiducial_pad(FiducialScope::Local), ref);
       },
       "a fiducial on a component layer is a zero-size circle (Gerber 2026.05 §5.6.10)"},
      {component, true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(0), {}, 0.0,
                          AperFunction::fiducial_pad(FiducialScope::Global), ref);
       },
       "a FiducialPad,Global aperture doesn't belong in a Component,L1,Top file (Gerber 2026.05 "
       "§5.6.10)"},
      {FileFunction::copper(1, CopperSide::Top), true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(0), {}, 0.0,
                          AperFunction::fiducial_pad(FiducialScope::Local), ref);
       },
       "a pad needs a size: zero-size flashes only mark fiducials on component layers (Gerber "
       "2026.05 §4.3.3, §6.9)"},
      {plated, true,
       [](GerberWriter& w) {
         return w.add_pad(GerberPadShape::rectangle(GERBER_WRITER_MM, GERBER_WRITER_MM), {}, 0.0, AperFunction::via_drill(),
                          {});
       },
       "drill files flash only round holes (Gerber 2026.05 §6.6)"},
      {plated, true,
       [](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(0), {}, 0.0, AperFunction::via_drill(), {});
       },
       "a pad needs a size: zero-size flashes only mark fiducials on component layers (Gerber "
       "2026.05 §4.3.3, §6.9)"},
      {component, true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::regular_polygon(4, 360'000), {}, 45.0,
                          AperFunction::of(AperKind::ComponentPin), pin);
       },
       "a ComponentPin flash uses a 0.1 mm circle, or for the key pin a 0.36 mm diamond "
       "(P,0.360X4) (Gerber 2026.05 §5.6.10)"},
      {component, true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::regular_polygon(4, 360'000), {}, 0.0,
                          AperFunction::of(AperKind::ComponentPin), pin);
       },
       nullptr},
      {component, true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(100'000), {}, 0.0,
                          AperFunction::of(AperKind::ComponentPin), ref);
       },
       "a ComponentPin flash needs its pin (.P) (Gerber 2026.05 §5.6.10)"},
      {component, true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(250'000), {}, 0.0,
                          AperFunction::of(AperKind::ComponentMain), ref);
       },
       "a ComponentMain flash uses a 0.3 mm circle (Gerber 2026.05 §5.6.10)"},
      {component, true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(300'000), {}, 0.0,
                          AperFunction::of(AperKind::ComponentMain), {});
       },
       "a ComponentMain flash needs its component's reference designator (.C) (Gerber 2026.05 "
       "§6.9)"},
      {legend, true,
       [](GerberWriter& w) {
         return w.add_segment({0, 0}, {GERBER_WRITER_MM, 0}, 100, AperFunction::of(AperKind::Other), net("GND"));
       },
       "net names (.N) belong on copper, plated drill and component layers, not Legend,Top "
       "(Gerber 2026.05 §5.6.13)"},
      {legend, false,
       [](GerberWriter& w) {
         return w.add_segment({0, 0}, {GERBER_WRITER_MM, 0}, 100, AperFunction::of(AperKind::Other), net("GND"));
       },
       "net names (.N) belong on copper, plated drill and component layers, not Legend,Top "
       "(Gerber 2026.05 §5.6.13)"},
      {inner, true,
       [&](GerberWriter& w) {
         return w.add_segment({0, 0}, {GERBER_WRITER_MM, 0}, 100, CONDUCTOR, pin);
       },
       "component pins (.P) belong on outer copper and component layers, not Copper,L2,Inr "
       "(Gerber 2026.05 §5.6.14)"},
      {FileFunction::soldermask(BoardSide::Top), true,
       [&](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(GERBER_WRITER_MM), {}, 0.0, AperFunction::of(AperKind::Other),
                          ref);
       },
       nullptr},
      {FileFunction::copper(1, CopperSide::Top), true,
       [&](GerberWriter& w) {
         return w.add_segment({0, 0}, {GERBER_WRITER_MM, 0}, 100, CONDUCTOR, characteristic);
       },
       "component characteristics (.Cxxx) belong on component layers, not Copper,L1,Top (Gerber "
       "2026.05 §5.6.16)"},
      {plated, true,
       [](GerberWriter& w) {
         return w.add_region(gerber_writer_square(0, 0, GERBER_WRITER_MM), AperFunction::of(AperKind::Other), {});
       },
       "drill files hold only holes and slots, not regions (Gerber 2026.05 §6.6)"},
      {component, true,
       [](GerberWriter& w) {
         return w.add_region(gerber_writer_square(0, 0, 3'000'000'000), AperFunction::of(AperKind::Other), {});
       },
       "component layers hold flashes and outlines, not regions (Gerber 2026.05 §6.9)"},
      {FileFunction::copper(1, CopperSide::Top), true,
       [](GerberWriter& w) {
         return w.add_region(gerber_writer_square(0, 0, GERBER_WRITER_MM), AperFunction::via_drill(), {});
       },
       "a ViaDrill aperture doesn't belong in a Copper,L1,Top file (Gerber 2026.05 §5.6.10)"},
      {FileFunction::copper(1, CopperSide::Top), true,
       [](GerberWriter& w) {
         return w.add_pad(GerberPadShape::circle(GERBER_WRITER_MM), {0, 1'000'000'001}, 0.0, PAD, {});
       },
       "x"},  // geometry: checked below
  };
  for (const Case& c : cases) {
    GerberWriter w = writer(c.file, false, c.object_attributes);
    auto r = c.add(w);
    if (!c.message) {
      EXPECT_TRUE(r) << r.error().text();
      EXPECT_EQ(w.objects().size(), 1u);
      continue;
    }
    ASSERT_FALSE(r) << c.message;
    EXPECT_TRUE(w.objects().empty()) << c.message;
    if (std::string(c.message) == "x") {
      EXPECT_EQ(r.error().kind(), GerberError::Kind::Geometry);
      EXPECT_EQ(r.error().text(), kv_geom::GeomError::out_of_range(1'000'000'001).fmt());
    } else {
      EXPECT_EQ(r.error().text(), c.message);
    }
  }
}

TEST(GerberWriter, FailedAddKeepsOnlyItsAperture) {
  // On a legend layer the .N rule fails after the aperture (and its Pad macro) was interned.
  GerberWriter w = writer(FileFunction::legend(BoardSide::Top));
  auto r = w.add_pad(GerberPadShape::custom({{0, 0}, {GERBER_WRITER_MM, 0}, {0, GERBER_WRITER_MM}}), {}, 0.0,
                     AperFunction::of(AperKind::Other), net("GND"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(w.objects().empty());
  const std::string t = write_gerber(std::move(w));
  GerberWriter clean = writer(FileFunction::legend(BoardSide::Top));
  const std::string base = write_gerber(std::move(clean));
  const std::string inserted =
      "%AMPad1*\n4,1,3,\n0.000000,0.000000,\n1.000000,0.000000,\n0.000000,1.000000,\n"
      "0.000000,0.000000,\n0*\n%\n%TA.AperFunction,Other,*%\n%ADD10Pad1*%\n%TD.AperFunction*%\n";
  EXPECT_EQ(t, base.substr(0, base.size() - 5) + inserted + "M02*\n");
  // A region whose polygons all come out empty adds nothing and succeeds.
  GerberWriter e = writer();
  EXPECT_TRUE(
      e.add_region(PolygonSet::from_contour(Contour{{{0, 0}, {1, 1}, {2, 2}}}), CONDUCTOR, {}));
  EXPECT_TRUE(e.objects().empty());
  EXPECT_TRUE(e.attribute_sets().empty());
}

}  // namespace
}  // namespace kv_gerber
