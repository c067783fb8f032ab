#include "kv-board/svg.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

namespace kv_board {
namespace {

constexpr double SvgNaN = std::numeric_limits<double>::quiet_NaN();

std::string svg(std::string_view body, std::string_view attrs = R"(width="100" height="100")") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + std::string(attrs) + ">" +
         std::string(body) + "</svg>";
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path fixture_path(std::string_view name) {
  return std::filesystem::path(KV_TEST_DATA_DIR) / "svg" / name;
}

double signed_area(const std::vector<std::pair<double, double>>& ring) {
  double s = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const auto& [x0, y0] = ring[i];
    const auto& [x1, y1] = ring[(i + 1) % ring.size()];
    s += x0 * y1 - x1 * y0;
  }
  return s / 2;
}

double total_area(const DrawingRings& rings) {
  double s = 0;
  for (const auto& r : rings) s += signed_area(r);
  return s;
}

// Every ring keeps the promises of the result: 3+ finite points, no closing repeat.
void expect_clean(const DrawingRings& rings) {
  for (const auto& r : rings) {
    ASSERT_GE(r.size(), 3u);
    EXPECT_NE(r.front(), r.back());
    for (const auto& [x, y] : r) EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
  }
}

constexpr double PX = 25.4 / 96;

TEST(SvgImport, FailureSentences) {
  SvgImportOptions small;
  small.max_xml_nodes = 3;
  small.max_nesting = 3;
  small.max_points = 4;
  struct Case {
    std::string input;
    SvgImportOptions options;
    std::string message;
  };
  const std::string square = R"(<path d="M0 0H10V10H0z"/>)";
  // Ten levels of two uses each: 1024 instanced paths of 4 commands from a few hundred bytes.
  std::string fan_body = R"(<defs><path id="p0" d="M0 0H1V1z"/>)";
  for (int i = 1; i <= 10; ++i)
    fan_body += "<g id=\"p" + std::to_string(i) + "\"><use href=\"#p" + std::to_string(i - 1) +
                "\"/><use href=\"#p" + std::to_string(i - 1) + "\"/></g>";
  const std::string fan_out = svg(fan_body + R"(</defs><use href="#p10"/>)");
  const std::vector<Case> cases = {
      {"\x1f\x8b<svg/>",
       {},
       "Compressed SVG files (.svgz) aren't supported; save the drawing as plain SVG."},
      {"\xef\xbb\xbf<svg>\xff</svg>", {}, "This SVG isn't readable text (UTF-8)."},
      {"<svg>\xed\xa0\x80</svg>", {}, "This SVG isn't readable text (UTF-8)."},
      {"\x1f",
       {},
       "This isn't a readable SVG file: not well-formed (invalid token) at line 1, column 1."},
      {"<svg", {}, "This isn't a readable SVG file: unclosed token at line 1, column 1."},
      {"<svg>\n  <g></svg>",
       {},
       "This isn't a readable SVG file: mismatched tag at line 2, column 8."},
      {"", {}, "This isn't a readable SVG file: no element found at line 1, column 1."},
      {"<g/>", {}, "This isn't a readable SVG file: the root element isn't svg."},
      {svg("<g/><g/><g/>"), small,
       "This SVG has more than 3 XML nodes; simplify the drawing first."},
      {svg("<!-- a --><?pi x?>text"), small,
       "This SVG has more than 3 XML nodes; simplify the drawing first."},
      {svg("<g><g><g/></g></g>"), {.max_nesting = 3}, "This SVG has too many elements to import."},
      {svg(R"(<path id="p" d="M0 0H1V1z"/><use href="#p"/><use href="#p"/>)"),
       {.max_xml_nodes = 4},
       "This SVG has too many elements to import."},
      {fan_out, {.max_bytes = fan_out.size()}, "This SVG has too many elements to import."},
      {svg(square, ""), {}, "This SVG has no valid size; give it a width and height or a viewBox."},
      {svg(square, R"(viewBox="0 0 0 10")"),
       {},
       "This SVG has no valid size; give it a width and height or a viewBox."},
      {svg(square, R"(width="-5" height="10")"),
       {},
       "This SVG has no valid size; give it a width and height or a viewBox."},
      {svg("<text>Hi</text>"),
       {},
       "This SVG only has text; convert it to paths (outlines) in your drawing app first."},
      {svg(""), {}, "This SVG has no filled shapes or strokes to import."},
      {svg(square, R"(width="9" height="9" fill="none")"),
       {},
       "This SVG has no filled shapes or strokes to import."},
      {svg(square, R"(width="9" height="9" opacity="0")"),
       {},
       "This SVG has no filled shapes or strokes to import."},
      {svg(R"(<path d="M0 0H10V10H0z" fill="none"/>)"),
       {},
       "This SVG has no filled shapes or strokes to import."},
      {svg(R"(<path d="M0 0L1 0L1 0.0001z M50 50H50.001V50.001z"/><path d="M0 0H100"/>)"),
       {},
       "This SVG has no filled shapes or strokes to import."},
      {svg(R"(<path d="M0 0H10V10L5 12L0 10z"/>)"),
       {.max_points = 4},
       "This SVG has too much detail to import (more than 4 outline points); simplify it in your "
       "drawing app first."},
      // Even a ring that would be dropped for its two points.
      {svg(R"~(<path d="M0 0H1e308" transform="scale(10)"/><rect width="1" height="1"/>)~"),
       {},
       "This SVG has coordinates that aren't valid numbers."},
      {svg(R"~(<path d="M0 0H1e308V1e308H0z" transform="scale(10)"/><rect width="1" height="1"/>)~"),
       {},
       "This SVG has coordinates that aren't valid numbers."},
  };
  for (const auto& c : cases) {
    auto r = import_svg_artwork(c.input, c.options);
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error(), c.message) << c.input;
  }
}

TEST(SvgImport, BothSidesOfEachLimit) {
  const std::string doc = svg(R"(<path d="M0 0H10V10H0z"/>)");
  struct Case {
    SvgImportOptions fits, over;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{.max_bytes = doc.size()}, {.max_bytes = doc.size() - 1}, ""},
      {{.max_points = 4}, {.max_points = 3}, "more than 3 outline points"},
      {{.max_xml_nodes = 2}, {.max_xml_nodes = 1}, "more than 1 XML nodes"},
      {{.max_nesting = 2}, {.max_nesting = 1}, "too many elements"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(import_svg_artwork(doc, c.fits).has_value());
    auto r = import_svg_artwork(doc, c.over);
    ASSERT_FALSE(r.has_value());
    if (!c.message.empty()) {
      EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    }
  }
  auto big = import_svg_artwork(std::string(1'500'001, ' '), {.max_bytes = 1'500'000});
  EXPECT_EQ(big.error(),
            "This SVG is larger than 1.5 MB; simplify the drawing or save it without embedded "
            "pictures.");
  EXPECT_EQ(import_svg_artwork(std::string(11, ' '), {.max_bytes = 10}).error(),
            "This SVG is larger than 0.00001 MB; simplify the drawing or save it without embedded "
            "pictures.");
}

TEST(SvgImport, NotesInOrderOnce) {
  const std::string rect = R"(<rect width="10" height="10"/>)";
  struct Case {
    std::string body;
    std::vector<std::string> notes;
  };
  const std::string text =
      "Text isn't imported; convert it to paths (outlines) in your drawing app first.";
  const std::string image = "Pictures in the SVG aren't imported.";
  const std::string clip =
      "Clipping paths and masks aren't applied, so clipped shapes import whole.";
  const std::string dash = "Dashed strokes with very many dashes import as solid lines.";
  const std::vector<Case> cases = {
      {rect, {}},
      {"<defs><text>x</text></defs>" + rect, {text}},
      {R"~(<g clip-path="url(#c)">)~" + rect + rect + R"~(</g><g mask="url(#m)">)~" + rect +
           R"(</g><image href="a.png"/><text>t</text>)",
       {text, image, clip}},
      {R"~(<g opacity="0" clip-path="url(#c)">)~" + rect + "</g>" + rect, {}},
      {R"~(<rect width="10" height="10" opacity="0.5" mask="url(#m)"/>)~", {clip}},
      {R"(<path d="M0 0H10" stroke="black" stroke-dasharray="0.0001"/>)" + rect, {dash}},
      {R"(<path d="M0 0H10" stroke="black" stroke-dasharray="1 -1"/>)" + rect, {}},
      {R"(<path d="M0 0H10" stroke="black" stroke-dasharray="0 0"/>)" + rect, {}},
  };
  for (const auto& c : cases) {
    auto r = import_svg_artwork(svg(c.body), {});
    ASSERT_TRUE(r.has_value()) << c.body << r.error();
    EXPECT_EQ(r->notes, c.notes) << c.body;
    expect_clean(r->rings);
  }
}

TEST(SvgImport, Shapes) {
  struct Case {
    std::string body;
    std::size_t rings;
    double area_px;  // signed area in px², y up
  };
  const std::vector<Case> cases = {
      // A stroked rectangle: outer and inner ring of one positive shape.
      {R"(<rect x="10" y="10" width="20" height="20" fill="none" stroke="red" stroke-width="2"/>)",
       2, 22 * 22 - 18 * 18},
      // Even-odd nested squares: a square with a hole.
      {R"(<path fill-rule="evenodd" d="M0 0H30V30H0z M10 10H20V20H10z"/>)", 2, 900 - 100},
      // The same drawn non-zero: both rings kept as they are.
      {R"(<path d="M0 0H30V30H0z M10 10H20V20H10z"/>)", 2, 900 + 100},
      // Opposite orientation: the whole shape reversed to a positive sum.
      {R"(<path d="M0 0V30H30V0z"/>)", 1, 900},
      {R"(<g opacity="0"><rect width="10" height="10"/></g><rect x="50" width="5" height="5"/>)", 1,
       25},
      {R"(<g style="display:none"><rect width="10" height="10"/></g><rect width="5" height="5"/>)",
       1, 25},
      {R"(<rect width="5" height="5" visibility="hidden"/><rect width="4" height="4"/>)", 1, 16},
      {R"~(<rect width="5" height="5" fill="rgba(0,0,0,0)"/><rect width="4" height="4" fill="url(#g)"/>)~",
       1, 16},
      {R"(<rect width="5" height="5" fill="#0000"/><rect width="4" height="4" fill-opacity="0"/><rect width="3" height="3"/>)",
       1, 9},
      // A command after a close starts at the subpath's start.
      {R"(<path d="M0 0H10V10z L0 20 H-10z"/>)", 2, 50 + 100},
      // Transforms, style rules and use.
      {R"(<style>.a{fill:none} #b{fill:black} rect{fill:none}</style><rect class="a" width="9" height="9"/><rect id="b" width="3" height="3"/>)",
       1, 9},
      {R"~(<defs><rect id="r" width="2" height="2"/></defs><use href="#r" x="5"/><use xlink:href="#r" transform="scale(2)"/>)~",
       2, 4 + 16},
      {R"~(<g transform="translate(5 5) scale(2) rotate(90)"><rect width="3" height="1"/></g>)~", 1,
       12},
      {R"(<switch><rect requiredExtensions="x" width="9" height="9"/><rect width="2" height="2"/><rect width="5" height="5"/></switch>)",
       1, 4},
      {R"(<switch><title>t</title><foreignObject/><rect width="2" height="2"/></switch><rect x="50" width="1" height="1"/>)",
       1, 1},
      // Paint is inherited; "inherit" takes the parent's.
      {R"(<g fill="none"><rect width="9" height="9"/></g><rect width="3" height="3" fill="inherit"/><rect width="2" height="2" fill="red"/>)",
       2, 13},
  };
  for (const auto& c : cases) {
    auto r = import_svg_artwork(
        svg(c.body, R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100")"), {});
    ASSERT_TRUE(r.has_value()) << c.body << r.error();
    expect_clean(r->rings);
    EXPECT_EQ(r->rings.size(), c.rings) << c.body;
    EXPECT_NEAR(total_area(r->rings), c.area_px * PX * PX, 1e-3 * std::abs(c.area_px) * PX * PX)
        << c.body;
  }
}

TEST(SvgImport, HundredMillimetreCircleWithinTolerance) {
  auto r = import_svg_artwork(svg(R"(<circle cx="50" cy="50" r="50"/>)",
                                  R"(width="100mm" height="100mm" viewBox="0 0 100 100")"),
                              {});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->rings.size(), 1u);
  const double cx = 50, cy = -50;
  for (const auto& [x, y] : r->rings[0]) EXPECT_NEAR(std::hypot(x - cx, y - cy), 50, 0.01);
  // And the chords between the points stay within the tolerance too.
  const auto& ring = r->rings[0];
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const auto& a = ring[i];
    const auto& b = ring[(i + 1) % ring.size()];
    EXPECT_NEAR(std::hypot((a.first + b.first) / 2 - cx, (a.second + b.second) / 2 - cy), 50, 0.01);
  }
}

TEST(SvgImport, ThinDrawingFlattensFiner) {
  // 100 × 0.5 mm: the tolerance is 100 × 1e-6 mm, not 0.5 × 1e-4.
  auto r = import_svg_artwork(svg(R"(<ellipse cx="50" cy="0.25" rx="50" ry="0.25"/>)",
                                  R"(width="100mm" height="0.5mm" viewBox="0 0 100 0.5")"),
                              {});
  ASSERT_TRUE(r.has_value()) << r.error();
  for (const auto& [x, y] : r->rings[0]) {
    const double u = (x - 50) / 50, v = (y + 0.25) / 0.25;
    EXPECT_NEAR(u * u + v * v, 1, 0.002);
  }
}

TEST(SvgImport, LongDashedStrokeImportsSolid) {
  auto r = import_svg_artwork(
      svg(R"(<path d="M0 0H1000" stroke="black" stroke-width="1" stroke-dasharray="0.03 0.02"/>)",
          R"(width="1000mm" height="10mm" viewBox="0 -5 1000 10")"),
      {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->notes, std::vector<std::string>{
                          "Dashed strokes with very many dashes import as solid lines."});
  ASSERT_EQ(r->rings.size(), 1u);
  EXPECT_NEAR(total_area(r->rings), 1000, 1e-6);
  // A few dashes are drawn: 10 mm on, 10 mm off along 100 mm gives five pieces.
  auto d = import_svg_artwork(
      svg(R"(<path d="M0 0H100" stroke="black" stroke-dasharray="10" stroke-dashoffset="0"/>)",
          R"(width="100mm" height="10mm" viewBox="0 -5 100 10")"),
      {});
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->rings.size(), 5u);
  EXPECT_NEAR(total_area(d->rings), 50, 1e-4);
}

TEST(SvgImport, StrokeJoinsAndCaps) {
  struct Case {
    std::string attrs;
    double area;  // px²
  };
  // An L of two 10 px legs, width 2: 39 px² of legs, then the corner's outer quarter and
  // the ends.
  const std::vector<Case> cases = {
      {R"(stroke-linejoin="miter")", 39 + 1},
      {R"(stroke-linejoin="bevel")", 39 + 0.5},
      {R"(stroke-linejoin="miter" stroke-miterlimit="1.2")", 39 + 0.5},
      {R"(stroke-linejoin="round")", 39 + std::numbers::pi / 4},
      {R"(stroke-linecap="square")", 39 + 1 + 2 * 2},
      {R"(stroke-linecap="round" stroke-linejoin="round")", 39 + 5 * std::numbers::pi / 4},
  };
  for (const auto& c : cases) {
    auto r = import_svg_artwork(
        svg(R"(<path d="M0 0H10V10" fill="none" stroke="black" stroke-width="2" )" + c.attrs +
            "/>"),
        {});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_NEAR(total_area(r->rings) / (PX * PX), c.area, 0.01) << c.attrs;
  }
}

TEST(SvgImport, PathGrammar) {
  struct Case {
    std::string d;
    double area;  // px², y down flipped
  };
  const std::vector<Case> cases = {
      {"M0,0 10,0 10,10 0,10z", 100},
      {"m0 0l10 0l0 10l-10 0z", 100},
      {"M0 0h10v10h-10Z", 100},
      {"M0 0H1e1V1E1H0z", 100},
      {"M0-0H10V10H.0z", 100},
      {"M0 0H10V10H0zbogus", 100},
      {"M0 0H10V10H0 L5", 100},      // an error ends the path there
      {"M0 0Q10 0 10 10T0 10z", 0},  // checked below by ring count only
      {"M10 0A10 10 0 0 1 0 10L0 0z", 25 * std::numbers::pi},
      {"M10 0a10 10 0 0010 10L10 10z", 0},
  };
  for (const auto& c : cases) {
    auto r = import_svg_artwork(svg(R"(<path d=")" + c.d + R"("/>)"), {});
    ASSERT_TRUE(r.has_value()) << c.d << r.error();
    ASSERT_EQ(r->rings.size(), 1u) << c.d;
    if (c.area > 0) {
      EXPECT_NEAR(total_area(r->rings) / (PX * PX), c.area, 0.01 * c.area) << c.d;
    }
  }
  // A number beyond the double range makes its attribute invalid.
  // A number beyond the double range makes the whole attribute invalid; a syntax error
  // keeps what came before it.
  for (std::string d : {"M0 0H10V10H0zM0 0H1e999V10z", "M0 0H10V10L1e-999999 0z"})
    EXPECT_EQ(import_svg_artwork(svg(R"(<path d=")" + d + R"("/>)"), {}).error(),
              "This SVG has no filled shapes or strokes to import.")
        << d;
  EXPECT_EQ(import_svg_artwork(svg(R"(<polygon points="0 0 10 0 10 10 1e400 1"/>)"), {}).error(),
            "This SVG has no filled shapes or strokes to import.");
  EXPECT_TRUE(import_svg_artwork(svg(R"(<polygon points="0 0 10 0 10 10 x 1"/>)"), {}).has_value());
}

TEST(SvgImport, FixturesImport) {
  struct Case {
    std::string file;
    std::size_t min_rings;
    double area_mm2_min, area_mm2_max;
  };
  const std::vector<Case> cases = {
      {"logo_editor.svg", 3, 100, 400},
      {"illustrator.svg", 3, 30, 200},
      {"evenodd_icon.svg", 4, 30, 200},
      {"outline_mm.svg", 2, 23, 25},
  };
  for (const auto& c : cases) {
    auto r = import_svg_artwork(read_file(fixture_path(c.file)), {});
    ASSERT_TRUE(r.has_value()) << c.file << r.error();
    EXPECT_TRUE(r->notes.empty()) << c.file;
    EXPECT_GE(r->rings.size(), c.min_rings) << c.file;
    expect_clean(r->rings);
    const double a = total_area(r->rings);
    EXPECT_GT(a, c.area_mm2_min) << c.file;
    EXPECT_LT(a, c.area_mm2_max) << c.file;
  }
  // The outline: a 40 × 20 mm frame 0.2 mm wide.
  auto outline = import_svg_artwork(read_file(fixture_path("outline_mm.svg")), {});
  EXPECT_NEAR(total_area(outline->rings), 40.2 * 20.2 - 39.8 * 19.8, 1e-5);
}

// A listening socket on loopback that must see no connection.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }
  bool contacted() const {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(SvgImport, HostileInputs) {
  Listener net;
  const std::string url = net.url();
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY l0 \"lollollollollol\">";
  for (int i = 1; i < 12; ++i)
    laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
      return s;
    }() + "\">";
  laughs += "]><svg width=\"1\" height=\"1\">&l11;</svg>";
  const std::string quadratic = "<!DOCTYPE svg [<!ENTITY a \"" + std::string(200'000, 'a') +
                                "\">]><svg width=\"1\" height=\"1\"><g>" +
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 2000; ++i) s += "&a;";
                                  return s;
                                }() +
                                "</g></svg>";
  std::string deep = "<svg width=\"1\" height=\"1\">";
  for (int i = 0; i < 100'000; ++i) deep += "<g>";
  for (int i = 0; i < 100'000; ++i) deep += "</g>";
  deep += "</svg>";
  std::string fanout = R"(<path id="u0" d="M0 0H10V10H0z"/>)";
  for (int i = 1; i < 40; ++i)
    fanout += "<g id=\"u" + std::to_string(i) + "\"><use href=\"#u" + std::to_string(i - 1) +
              "\"/><use href=\"#u" + std::to_string(i - 1) + "\"/></g>";
  const std::string rect = R"(<rect width="10" height="10"/>)";
  struct Case {
    std::string input;
    std::string message;  // empty: imports the plain rectangle
  };
  const std::string amplified =
      "This isn't a readable SVG file: limit on input amplification factor (from DTD and entities) "
      "breached at line 1, column ";
  const std::vector<Case> cases = {
      {laughs, amplified},
      {quadratic, amplified},
      {"<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + svg("&x;" + rect), ""},
      {"<!DOCTYPE svg [<!ENTITY x SYSTEM \"" + url + "\">]>" + svg("&x;" + rect), ""},
      {"<!DOCTYPE svg SYSTEM \"" + url + "\">" + svg(rect), ""},
      {"<!DOCTYPE svg [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]>" + svg(rect), ""},
      {svg("<use href=\"" + url + "#a\"/><use href=\"/etc/passwd#a\"/><image href=\"" + url +
           "\"/>" + rect),
       ""},
      {svg("<style>@import url(" + url + ");</style>" + rect), ""},
      {svg(R"(<g id="a"><use href="#a"/><rect width="10" height="10"/></g><use id="b" href="#b"/>)"),
       ""},
      {svg(fanout), "This SVG has too many elements to import."},
      {deep, "This SVG has too many elements to import."},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto r = import_svg_artwork(c.input, {});
    // A hang guard, generous for sanitizer builds: the million-element fan-out is the slowest.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    if (c.message.empty()) {
      ASSERT_TRUE(r.has_value()) << c.input.substr(0, 200) << r.error();
      EXPECT_NEAR(total_area(r->rings), 100 * PX * PX, 1e-9);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().substr(0, c.message.size()), c.message);
    }
  }
  EXPECT_FALSE(net.contacted());
}

TEST(SvgImport, ManyRulesOverManyElementsStayLinear) {
  // 40,000 rules by type and class over 40,000 elements, and a long style attribute
  // instanced through `use` many times: each element looks its rules up once.
  std::string body = "<style>";
  for (int i = 0; i < 40'000; ++i) body += "rect{fill:#000} .c{stroke:none} ";
  body += "</style><defs><rect id=\"r\" class=\"c\" width=\"1\" height=\"1\" style=\"" +
          std::string(200'000, ' ') + "fill:#000\"/></defs>";
  for (int i = 0; i < 40'000; ++i) body += "<use href=\"#r\"/>";
  const auto start = std::chrono::steady_clock::now();
  auto r = import_svg_artwork(svg(body), {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->rings.size(), 40'000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(SvgHelpers, SentenceAsClause) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"This SVG has no filled shapes or strokes to import.",
       "this SVG has no filled shapes or strokes to import"},
      {"SVG files end.", "SVG files end"},
      {"A.", "a"},
      {"ends..", "ends."},
      {"", ""},
      {"9 lives.", "9 lives"},
      {"Ab", "ab"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sentence_as_clause(in), out) << in;
}

TEST(SvgHelpers, DropSmallRings) {
  using R = std::vector<std::pair<double, double>>;
  const R ccw{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const R cw{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const R line{{0, 0}, {1, 1}, {2, 2}};
  const R nan{{0, 0}, {SvgNaN, 0}, {1, 1}};
  struct Case {
    std::vector<R> rings;
    double threshold;
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {{ccw, cw}, 1, 2}, {{ccw, cw}, 1.0000001, 0},  {{line}, 1e-12, 0},
      {{line}, 0, 1},    {{R{}, R{{1, 1}}}, 0, 2},   {{R{}, R{{1, 1}}}, 1e-300, 0},
      {{nan}, -1, 0},    {{nan, ccw, line}, 0.5, 1},
  };
  for (auto c : cases) {
    drop_small_rings(c.rings, c.threshold);
    EXPECT_EQ(c.rings.size(), c.kept) << c.threshold;
  }
  std::vector<R> order{line, cw, line, ccw};
  drop_small_rings(order, 0.5);
  EXPECT_EQ(order, (std::vector<R>{cw, ccw}));
}

TEST(SvgHelpers, PointsToNmAndBack) {
  const DrawingRings rings{{{1e300, -1e300}, {SvgNaN, 2.5}, {-2.5, 1.25}}};
  const auto nm = svg_points_to_nm(rings, 0, 0, 2);
  ASSERT_EQ(nm.size(), 1u);
  EXPECT_EQ(nm[0][0], (Point{std::numeric_limits<kv_geom::Coord>::max(),
                             std::numeric_limits<kv_geom::Coord>::min()}));
  EXPECT_EQ(nm[0][1], (Point{0, 5}));
  EXPECT_EQ(nm[0][2], (Point{-5, 3}));  // half away from zero: 2.5 -> 3
  // A round trip through the frame.
  PolygonSet set;
  set.polygons.push_back({kv_geom::Contour{{{0, 0}, {100, 0}, {100, 50}}},
                          {kv_geom::Contour{{{10, 10}, {20, 20}, {30, 10}}}}});
  const auto back = artwork_rings(set, 10, {1, -2});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0][1], (std::pair{11.0, -2.0}));
  EXPECT_EQ(back[1][1], (std::pair{3.0, 0.0}));
  const auto again = svg_points_to_nm(back, 1, -2, 10);
  EXPECT_EQ(again[0], set.polygons[0].outer.points);
  EXPECT_EQ(again[1], set.polygons[0].holes[0].points);
}

class ProjectDrawingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv_svg_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(std::string_view name, std::string_view text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  void set_time(std::string_view name, timespec t) {
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0), 0);
  }
  std::filesystem::path dir_;
};

TEST_F(ProjectDrawingsTest, NamesAndFiles) {
  write("logo.svg", svg(R"(<rect width="10" height="10"/>)"));
  write("empty.svg", svg(""));
  write("big.svg", std::string(200, ' '));
  std::filesystem::create_directory(dir_ / "dir.svg");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.svg").c_str(), 0600), 0);
  ProjectDrawings drawings(dir_, {.max_bytes = 150});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "there's no imported drawing `` in this project"},
      {"Logo", "there's no imported drawing `Logo` in this project"},
      {"lo.go", "there's no imported drawing `lo.go` in this project"},
      {std::string(65, 'a'),
       "there's no imported drawing `" + std::string(65, 'a') + "` in this project"},
      {"missing", "there's no imported drawing `missing` in this project"},
      {"empty", "this SVG has no filled shapes or strokes to import"},
      {"big",
       "this SVG is larger than 0.00015 MB; simplify the drawing or save it without embedded "
       "pictures"},
      {"fifo", "`fifo.svg` can't be read (not a regular file)"},
      {"dir", "`dir.svg` can't be read (not a regular file)"},
  };
  for (const auto& [name, clause] : cases) {
    auto r = drawings.load(name);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), clause) << name;
  }
  auto logo = drawings.load("logo");
  ASSERT_TRUE(logo.has_value()) << logo.error();
  EXPECT_EQ(logo->size(), 1u);
  // A 64-byte name of every allowed byte is looked up as a file.
  const std::string longest = std::string(60, 'a') + "_-09";
  write(longest + ".svg", svg(R"(<rect width="1" height="1"/>)"));
  EXPECT_TRUE(drawings.load(longest).has_value());
}

TEST_F(ProjectDrawingsTest, CacheHitsAndReloads) {
  const std::string a = svg(R"(<rect width="10" height="10"/>)");
  const std::string b = svg(R"(<rect width="20" height="10"/>)");  // same size as a
  ASSERT_EQ(a.size(), b.size());
  ProjectDrawings drawings(dir_, {});
  const timespec t0{1'700'000'000, 5};
  write("d.svg", a);
  set_time("d.svg", t0);
  const auto first = drawings.load("d");
  ASSERT_TRUE(first.has_value());
  // Same size and time: the cached answer, though the bytes changed.
  write("d.svg", b);
  set_time("d.svg", t0);
  EXPECT_EQ(drawings.load("d"), first);
  // One nanosecond later: read again.
  set_time("d.svg", {t0.tv_sec, t0.tv_nsec + 1});
  const auto second = drawings.load("d");
  ASSERT_TRUE(second.has_value());
  EXPECT_NEAR(total_area(*second), 2 * total_area(*first), 1e-9);
  // A larger file under the same time: read again; a failure is cached like a success.
  write("d.svg", svg(""));
  set_time("d.svg", t0);
  EXPECT_EQ(drawings.load("d").error(), "this SVG has no filled shapes or strokes to import");
  const auto size = std::filesystem::file_size(dir_ / "d.svg");
  write("d.svg", a.substr(0, size));
  set_time("d.svg", t0);
  EXPECT_EQ(drawings.load("d").error(), "this SVG has no filled shapes or strokes to import");
}

TEST_F(ProjectDrawingsTest, BoardOutlineFromDrawing) {
  write("board", "");
  write("board.svg", svg(R"(<rect width="10" height="10"/>)"));
  ProjectDrawings drawings(dir_, {});
  auto shape = outline_shape(kv_model::ResolvedSvgOutline{"board", {40, 20}}, drawings);
  ASSERT_TRUE(shape.has_value()) << shape.error();
  const auto box = board_outline_bounds(*shape);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->max_x - box->min_x, 40'000'000);
  EXPECT_EQ(box->max_y - box->min_y, 20'000'000);
  write("none.svg", svg(""));
  EXPECT_EQ(outline_shape(kv_model::ResolvedSvgOutline{"none", {40, 20}}, drawings).error(),
            "The board outline uses the drawing `none`, but this SVG has no filled shapes or "
            "strokes to import.");
}

}  // namespace
}  // namespace kv_board
