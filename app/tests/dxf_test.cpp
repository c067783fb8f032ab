// The DXF import: goldens made with ezdxf (data/dxf/make_fixtures.py), each output compared
// byte for byte, checked as XML by xmllint, rendered by rsvg-convert and measured against
// ezdxf's extent of the input; the stream's edge cases and the limits by hand.
//
// KV_WRITE_GOLDENS=1 writes the goldens afresh instead of comparing them.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "boardedit/dxf/dxf.hpp"
#include "kv-board/svg.hpp"
#include "platform/process.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::boardedit::dxf::dxf_to_svg;

const fs::path DXF_DIR = fs::path(KV_TEST_DATA_DIR) / "dxf";

std::string dxf_read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

korvane::ProcessLauncher& launcher() {
  static korvane::ProcessLauncher one;
  return one;
}

// Whether the program takes the file and exits 0; true when the program isn't installed.
bool tool_accepts(const std::string& program, std::vector<std::string> args) {
  korvane::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto ran = korvane::run_process(launcher(), spec, {});
  if (!ran) return true;
  return ran->finished.status.success();
}

constexpr std::string_view NO_UNITS = "The DXF doesn't say its units, so it was read in millimeters.";
constexpr std::string_view NO_LOOP =
    "This DXF has no closed outline: its lines and arcs have to meet end to end around the board.";

struct Golden {
  std::string name;
  std::vector<std::string> notes;
  std::string error;  // empty: the import succeeds
};

TEST(DxfGoldens, MatchAndValidate) {
  const bool rewrite = std::getenv("KV_WRITE_GOLDENS") != nullptr;
  korvane::testing::TempDir dir;
  for (const Golden& g : std::vector<Golden>{
           {"square_lines", {}, ""},
           {"square_crlf", {}, ""},
           {"square_gap", {"4 pieces that don't close into a loop were left out."}, std::string(NO_LOOP)},
           {"inches", {}, ""},
           {"unitless", {std::string(NO_UNITS)}, ""},
           {"bulge_circle", {}, ""},
           {"arc_full", {}, ""},
           {"ellipse_full", {}, ""},
           {"spline", {}, ""},
           {"insert_array", {}, ""},
           {"self_insert",
            {"Only lines, arcs, circles, polylines, ellipses and splines are imported; blocks "
             "nested more than 8 deep were left out."},
            ""},
           {"paper_space", {}, ""},
           {"text_point",
            {"Only lines, arcs, circles, polylines, ellipses and splines are imported; points, "
             "text were left out."},
            ""},
           {"hatch",
            {"Only lines, arcs, circles, polylines, ellipses and splines are imported; hatches "
             "were left out."},
            ""},
       }) {
    SCOPED_TRACE(g.name);
    auto drawing = dxf_to_svg(dxf_read(DXF_DIR / (g.name + ".dxf")));
    if (!g.error.empty()) {
      ASSERT_FALSE(drawing);
      EXPECT_EQ(drawing.error(), g.error);
      continue;
    }
    ASSERT_TRUE(drawing) << drawing.error();
    EXPECT_EQ(drawing->notes, g.notes);
    const fs::path golden = DXF_DIR / (g.name + ".svg");
    if (rewrite) std::ofstream(golden, std::ios::binary) << drawing->svg;
    EXPECT_EQ(drawing->svg, dxf_read(golden));

    const fs::path out = dir.path() / (g.name + ".svg");
    std::ofstream(out, std::ios::binary) << drawing->svg;
    EXPECT_TRUE(tool_accepts("xmllint", {"--noout", out.string()}));
    EXPECT_TRUE(tool_accepts("rsvg-convert", {"-o", (dir.path() / "out.png").string(), out.string()}));
    // The board's own SVG reader takes it.
    EXPECT_TRUE(kv_board::import_svg_artwork(drawing->svg, kv_board::SvgImportOptions{}));

    // The viewBox against ezdxf's extent of the input, within the join tolerance.
    double lo_x, lo_y, hi_x, hi_y;
    std::istringstream box(dxf_read(DXF_DIR / (g.name + ".bbox")));
    ASSERT_TRUE(box >> lo_x >> lo_y >> hi_x >> hi_y);
    const auto at = drawing->svg.find("viewBox=\"");
    ASSERT_NE(at, std::string::npos);
    double vx, vy, vw, vh;
    std::istringstream view(drawing->svg.substr(at + 9));
    ASSERT_TRUE(view >> vx >> vy >> vw >> vh);
    EXPECT_NEAR(vx, lo_x, 0.01);
    EXPECT_NEAR(-vy, hi_y, 0.01);
    EXPECT_NEAR(vx + vw, hi_x, 0.01);
    EXPECT_NEAR(-vy - vh, lo_y, 0.01);
  }
}

// A stream of pairs as text, one group per two lines.
std::string stream(std::initializer_list<std::pair<int, std::string>> pairs,
                   std::string_view eol = "\n") {
  std::string out;
  for (const auto& [code, value] : pairs)
    out += std::to_string(code) + std::string(eol) + value + std::string(eol);
  return out;
}

std::string square(double size, std::string_view units = "4") {
  std::string out = stream({{0, "SECTION"}, {2, "HEADER"}, {9, "$INSUNITS"}, {70, std::string(units)},
                            {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
  const double c[4][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
  for (int i = 0; i < 4; ++i) {
    const auto* a = c[i];
    const auto* b = c[(i + 1) % 4];
    out += stream({{0, "LINE"}, {10, std::to_string(a[0])}, {20, std::to_string(a[1])},
                   {11, std::to_string(b[0])}, {21, std::to_string(b[1])}});
  }
  return out + stream({{0, "ENDSEC"}, {0, "EOF"}});
}

TEST(DxfStream, EdgesOfTheReader) {
  const std::string unreadable = "This isn't a readable DXF file (ASCII DXF).";
  const std::string ok = square(10);
  EXPECT_TRUE(dxf_to_svg(ok));
  EXPECT_TRUE(dxf_to_svg(ok + "\n"));  // one empty line after EOF: an odd last line
  EXPECT_EQ(dxf_to_svg(ok + "\n\n").error(), unreadable);
  EXPECT_EQ(dxf_to_svg("").error(), unreadable);
  EXPECT_EQ(dxf_to_svg(stream({{0, "LINE"}})).error(), unreadable);  // no section
  EXPECT_EQ(dxf_to_svg("x\nSECTION\n").error(), unreadable);
  EXPECT_EQ(dxf_to_svg("AutoCAD Binary DXF\r\n\x1a").error(),
            "Binary DXF files aren't supported; export the drawing as ASCII DXF.");
  // Codes with a "+" read; the y of 0 is written "-0.0000".
  std::string plus = ok;
  for (std::size_t at; (at = plus.find("\n10\n")) != std::string::npos;) plus.replace(at, 4, "\n+10\n");
  auto signed_codes = dxf_to_svg(plus);
  ASSERT_TRUE(signed_codes) << signed_codes.error();
  EXPECT_EQ(signed_codes->svg, dxf_to_svg(ok)->svg);
  EXPECT_NE(signed_codes->svg.find(",-0.0000"), std::string::npos) << signed_codes->svg;
}

TEST(DxfStream, Limits) {
  // 10,000,000 bytes are read (padded with comments), one more is refused.
  std::string exact = square(10);
  exact.insert(0, stream({{999, std::string(10'000'000 - exact.size() - 5, 'c')}}));
  ASSERT_EQ(exact.size(), 10'000'000u);
  EXPECT_TRUE(dxf_to_svg(exact)) << dxf_to_svg(exact).error();
  EXPECT_EQ(dxf_to_svg(exact + " ").error(),
            "This DXF is larger than 10 MB; export just the board's outline.");

  // 100,001 counted entities.
  std::string many = stream({{0, "SECTION"}, {2, "ENTITIES"}});
  for (int i = 0; i < 100'001; ++i) many += "0\nPOINT\n";
  EXPECT_EQ(dxf_to_svg(many).error(),
            "This DXF has more than 100000 entities; export just the board's outline.");

  // Large curves are refused as they are drawn, not after gigabytes of points.
  std::string curves = stream({{0, "SECTION"}, {2, "ENTITIES"}});
  for (int i = 0; i < 200; ++i)
    curves += stream({{0, "CIRCLE"}, {10, std::to_string(i)}, {20, "0"}, {40, "1000000"}});
  EXPECT_EQ(dxf_to_svg(curves).error(),
            "This DXF's outline has more than 150000 points once its curves are drawn; simplify "
            "it first.");

  // 100,000 lines, the most there may be, make 25,000 squares.
  std::string lines = stream({{0, "SECTION"}, {2, "ENTITIES"}});
  for (int q = 0; q < 25'000; ++q) {
    const double x = (q % 200) * 3.0, y = (q / 200) * 3.0;
    const double c[4][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
    for (int i = 0; i < 4; ++i)
      lines += stream({{0, "LINE"}, {10, std::to_string(c[i][0])}, {20, std::to_string(c[i][1])},
                       {11, std::to_string(c[(i + 1) % 4][0])}, {21, std::to_string(c[(i + 1) % 4][1])}});
  }
  auto squares = dxf_to_svg(lines);
  ASSERT_TRUE(squares) << squares.error();
  std::size_t loops = 0;
  for (char ch : squares->svg) loops += ch == 'Z';
  EXPECT_EQ(loops, 25'000u);

  // A block of 30,000 points inserted 3 x 2 times.
  std::string big = stream({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {2, "big"}, {10, "0"}, {20, "0"},
                            {0, "LWPOLYLINE"}, {70, "1"}});
  for (int i = 0; i < 30'000; ++i) big += "10\n" + std::to_string(i) + "\n20\n" + std::to_string(i % 7) + "\n";
  big += stream({{0, "ENDBLK"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "INSERT"}, {2, "big"},
                 {70, "3"}, {71, "2"}, {0, "ENDSEC"}, {0, "EOF"}});
  EXPECT_EQ(dxf_to_svg(big).error(),
            "This DXF's outline has more than 150000 points once its curves are drawn; simplify "
            "it first.");
}

TEST(DxfStream, NotesAndShapes) {
  // A closed square plus a stray arc.
  std::string text = square(10);
  text.insert(text.rfind("0\nENDSEC"),
              stream({{0, "ARC"}, {10, "20"}, {20, "20"}, {40, "1"}, {50, "0"}, {51, "90"}}));
  auto stray = dxf_to_svg(text);
  ASSERT_TRUE(stray) << stray.error();
  EXPECT_EQ(stray->notes,
            std::vector<std::string>{"1 piece that doesn't close into a loop was left out."});

  // A circle mirrored by its extrusion: drawn at x = -10.
  auto circle = dxf_to_svg(stream({{0, "SECTION"}, {2, "ENTITIES"}, {0, "CIRCLE"}, {10, "10"}, {20, "0"},
                                   {40, "1"}, {230, "-1"}, {0, "ENDSEC"}}));
  ASSERT_TRUE(circle) << circle.error();
  EXPECT_NE(circle->svg.find(R"(width="2.0000mm")"), std::string::npos) << circle->svg;
  EXPECT_NE(circle->svg.find(R"(viewBox="-11.0000 )"), std::string::npos) << circle->svg;
  EXPECT_NE(circle->svg.find(R"(d="M-11.0000,-0.0000L)"), std::string::npos) << circle->svg;

  // Undefined blocks; a zero-width loop is written 0.0010 wide; a 2-vertex closed
  // polyline without bulges is dropped without a note.
  auto zero = dxf_to_svg(stream({{0, "SECTION"}, {2, "ENTITIES"}, {0, "INSERT"}, {2, "nowhere"},
                                 {0, "LWPOLYLINE"}, {70, "1"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "0"},
                                 {0, "LWPOLYLINE"}, {70, "1"}, {10, "5"}, {20, "0"}, {10, "5"}, {20, "1"},
                                 {10, "5"}, {20, "2"}, {0, "ENDSEC"}}));
  ASSERT_TRUE(zero) << zero.error();
  EXPECT_NE(zero->svg.find(R"(width="0.0010mm" height="2.0000mm")"), std::string::npos) << zero->svg;
  EXPECT_EQ(zero->notes,
            (std::vector<std::string>{std::string(NO_UNITS),
                                      "Only lines, arcs, circles, polylines, ellipses and splines "
                                      "are imported; blocks the drawing doesn't define were left "
                                      "out."}));
}

}  // namespace

namespace {

// LINEs in millimetres, in the order given.
std::string lines(std::initializer_list<std::array<const char*, 4>> pieces) {
  std::string out = stream({{0, "SECTION"}, {2, "HEADER"}, {9, "$INSUNITS"}, {70, "4"},
                            {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
  for (const auto& p : pieces)
    out += stream({{0, "LINE"}, {10, p[0]}, {20, p[1]}, {11, p[2]}, {21, p[3]}});
  return out + stream({{0, "ENDSEC"}, {0, "EOF"}});
}

TEST(DxfJoin, FirstRemainingPieceAndCellEdges) {
  // Two triangles meeting at (10, 10). The chain starts from the last piece; at the shared
  // corner three pieces remain and the first in the list wins, so the walk goes round the
  // left triangle before the right one.
  auto bow = dxf_to_svg(lines({{"0", "0", "10", "10"},
                               {"10", "10", "20", "0"},
                               {"10", "10", "0", "20"},
                               {"20", "0", "20", "20"},
                               {"0", "20", "0", "0"},
                               {"20", "20", "10", "10"}}));
  ASSERT_TRUE(bow) << bow.error();
  EXPECT_NE(bow->svg.find(R"(d="M20.0000,-20.0000L10.0000,-10.0000L0.0000,-0.0000L0.0000,-20.0000)"
                          R"(L10.0000,-10.0000L20.0000,-0.0000Z")"),
            std::string::npos)
      << bow->svg;

  // Ends 0.0011 and 0.0008 mm apart across grid lines still meet: the chain looks below
  // the line at the first corner and above it at the second. Ends 0.0108 mm apart don't.
  auto across = dxf_to_svg(lines({{"0.0796", "0.0796", "0.5", "0.1596"},
                                  {"0.5", "0.1604", "0.5", "0.5"},
                                  {"0.5", "0.5", "0.0804", "0.0804"}}));
  ASSERT_TRUE(across) << across.error();
  EXPECT_NE(across->svg.find(R"(d="M0.5000,-0.5000L0.0804,-0.0804L0.5000,-0.1596Z")"),
            std::string::npos)
      << across->svg;
  EXPECT_TRUE(across->notes.empty());
  EXPECT_EQ(dxf_to_svg(lines({{"0.0804", "0.0804", "0.5", "0"},
                              {"0.5", "0", "0.5", "0.5"},
                              {"0.5", "0.5", "0.0696", "0.0804"}}))
                .error(),
            NO_LOOP);
}

}  // namespace
