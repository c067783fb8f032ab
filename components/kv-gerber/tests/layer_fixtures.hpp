// Layers and drill files that exercise every writer feature, with the shapes they must
// image, and the gerbv and picture tools that check them; shared by the gerbv checks of
// the writers and the read-back checks of the readers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kv-geom/arc.hpp"
#include "kv-geom/shapes.hpp"
#include "kv-geom/stroke.hpp"
#include "kv-geom/transform.hpp"
#include "kv-gerber/excellon_writer.hpp"
#include "kv-gerber/gerber_writer.hpp"

namespace kv_gerber::layer_fixtures {

namespace fs = std::filesystem;
using kv_geom::CenteredRect;
using kv_geom::Contour;
using kv_geom::Polygon;
using kv_geom::PolygonSet;

inline constexpr Coord MM = 1'000'000;
// The picture: 40 x 30 mm at 40 pixels per mm (1016 dpi), origin at the lower left.
inline constexpr int WIDTH_PX = 1600, HEIGHT_PX = 1200;
inline constexpr double WIDTH_MM = 40, HEIGHT_MM = 30;
inline const kv_geom::ArcTolerance FINE{.max_error = 500, .outside = false};

inline std::string data_dir() {
  return KV_TEST_DATA_DIR;
}

inline bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string python_with_pil() {
  for (const char* py : {"/usr/bin/python3", "python3"})
    if (std::system((std::string(py) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0) return py;
  return {};
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline int run(const std::string& command) {
  return std::system(command.c_str());
}

// A window of the plane, its lower-left corner in millimetres, 40 pixels per millimetre
// (1016 dpi) unless told.
struct View {
  double x0_mm = 0, y0_mm = 0;
  int width_px = WIDTH_PX, height_px = HEIGHT_PX;
  double px_per_mm = WIDTH_PX / WIDTH_MM;
  double width_mm() const { return width_px / px_per_mm; }
  double height_mm() const { return height_px / px_per_mm; }
};

// The expected picture: every shape painted white, each polygon with its holes.
struct Scene {
  std::vector<PolygonSet> shapes;

  void add(PolygonSet set) { shapes.push_back(std::move(set)); }
  void add_at(const PolygonSet& set, Point at, double rotation) {
    add(kv_geom::Transform::new_(rotation, false, at)->apply_polygons(set));
  }

  std::string svg(const View& v = {}) const {
    char head[512];
    std::snprintf(head, sizeof head,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %.6f %.6f\">\n<rect width=\"%.6f\" height=\"%.6f\" "
                  "fill=\"black\"/>\n<g transform=\"matrix(1 0 0 -1 %.6f %.6f)\" "
                  "fill=\"white\">\n",
                  v.width_px, v.height_px, v.width_mm(), v.height_mm(), v.width_mm(),
                  v.height_mm(), -v.x0_mm, v.height_mm() + v.y0_mm);
    std::string out = head;
    char buf[64];
    for (const PolygonSet& set : shapes) {
      for (const Polygon& p : set.polygons) {
        out += "<path fill-rule=\"evenodd\" d=\"";
        for (const auto& ring : p.rings()) {
          const auto& pts = ring.get().points;
          for (std::size_t i = 0; i < pts.size(); ++i) {
            std::snprintf(buf, sizeof buf, "%c%.6f %.6f ", i == 0 ? 'M' : 'L',
                          static_cast<double>(pts[i].x) / 1e6, static_cast<double>(pts[i].y) / 1e6);
            out += buf;
          }
          out += "Z ";
        }
        out += "\"/>\n";
      }
    }
    out += "</g>\n</svg>\n";
    return out;
  }
};

inline PolygonSet polygon_points(std::vector<Point> outline,
                                 std::vector<std::vector<Point>> holes = {}) {
  Polygon p{Contour{std::move(outline)}, {}};
  for (auto& h : holes) p.holes.push_back(Contour{std::move(h)});
  return PolygonSet::from_polygon(std::move(p));
}

inline PolygonSet regular_polygon(std::uint32_t n, Coord diameter) {
  std::vector<Point> pts;
  for (std::uint32_t k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    pts.push_back(
        {std::llround(diameter / 2.0 * std::cos(a)), std::llround(diameter / 2.0 * std::sin(a))});
  }
  return polygon_points(std::move(pts));
}

struct Fixture {
  fs::path dir;
  std::string python;
  std::set<std::string> allowed;

  Fixture() = default;
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  // The pictures stay behind only for a failed test, to be looked at.
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty() && !::testing::Test::HasFailure()) fs::remove_all(dir, ec);
  }

  // gerbv's stderr lines without their process, time and file details.
  static std::vector<std::string> normalized_lines(const std::string& text) {
    static const std::regex prefix(R"(^\*\* \(process:\d+\): [A-Z]+ \*\*: [0-9:.]+: )");
    static const std::regex where(R"( at line \d+ in file ".*"$)");
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      line = std::regex_replace(std::regex_replace(line, prefix, ""), where, "");
      out.push_back(line);
    }
    return out;
  }

  // Renders a file with gerbv; returns its stderr lines that the allow-list doesn't hold.
  std::vector<std::string> gerbv_png(const fs::path& in, const fs::path& png,
                                     std::vector<std::string>* all = nullptr,
                                     const View& v = {}) {
    const fs::path err = png.string() + ".err";
    char window[160];
    std::snprintf(window, sizeof window, "-O '%.6f;%.6f' -D %.6f -w %dx%d", v.x0_mm / 25.4,
                  v.y0_mm / 25.4, v.px_per_mm * 25.4, v.width_px, v.height_px);
    const std::string cmd = "LC_ALL=C gerbv -x png -o '" + png.string() + "' -B 0 " + window +
                            " -b '#000000' -f '#FFFFFFFF' '" + in.string() + "' 2>'" +
                            err.string() + "'";
    EXPECT_EQ(run(cmd), 0) << cmd;
    std::vector<std::string> unexpected;
    for (const std::string& line : normalized_lines(read_file(err))) {
      if (all) all->push_back(line);
      if (!allowed.contains(line)) unexpected.push_back(line);
    }
    return unexpected;
  }

  // The number of pixels that still differ after the erosion, and both lit counts.
  std::array<long, 3> compare(const fs::path& got, const Scene& want, const std::string& name,
                              const View& v = {}) {
    const fs::path svg = dir / (name + ".svg"), png = dir / (name + "-want.png");
    write_file(svg, want.svg(v));
    EXPECT_EQ(run("rsvg-convert -w " + std::to_string(v.width_px) + " -h " +
                  std::to_string(v.height_px) + " -o '" + png.string() + "' '" + svg.string() +
                  "'"),
              0);
    const fs::path out = dir / (name + ".cmp");
    const std::string cmd = python + " '" + data_dir() + "/compare_pictures.py' '" + got.string() +
                            "' '" + png.string() + "' '" + (dir / (name + "-diff.png")).string() +
                            "' > '" + out.string() + "'";
    EXPECT_EQ(run(cmd), 0) << cmd;
    std::array<long, 3> r{-1, -1, -1};
    std::istringstream(read_file(out)) >> r[0] >> r[1] >> r[2];
    return r;
  }
};

inline std::unique_ptr<Fixture> make_fixture() {
  if (!have("gerbv") || !have("rsvg-convert")) return nullptr;
  auto f = std::make_unique<Fixture>();
  f->python = python_with_pil();
  if (f->python.empty()) return nullptr;
  char tmpl[] = "/tmp/kv-gerber-gerbv-XXXXXX";
  if (!mkdtemp(tmpl)) return nullptr;
  f->dir = tmpl;
  std::istringstream allowed(read_file(data_dir() + "/gerbv_stderr_allowed.txt"));
  std::string line;
  while (std::getline(allowed, line))
    if (!line.empty() && line[0] != '#') f->allowed.insert(line);
  return f;
}

inline GerberHeader layer_header() {
  GerberHeader h;
  h.title = "Every feature";
  h.software_version = "1.1.0";
  h.file_function = FileFunction::copper(1, CopperSide::Top);
  return h;
}

// Pads of every kind at four rotations, custom, chamfered, trapezoid and polygon pads,
// arcs long and tiny, a polyline, and regions with holes, one touching its outline.
inline void every_feature(GerberWriter& w, Scene& scene) {
  const AperFunction pad = AperFunction::of(AperKind::ComponentPad);
  const AperFunction copper = AperFunction::of(AperKind::Conductor);
  const double rotations[] = {0.0, 90.0, 45.0, 30.0};
  struct Kind {
    GerberPadShape shape;
    PolygonSet expected;
  };
  const CenteredRect r21{.center = {0, 0}, .width = 2 * MM, .height = MM};
  const CenteredRect r212{.center = {0, 0}, .width = 2 * MM, .height = 1'200'000};
  const std::vector<Kind> kinds{
      {GerberPadShape::rectangle(2 * MM, MM), *PolygonSet::rect(r21)},
      {GerberPadShape::oval(2 * MM, MM), *PolygonSet::oval(r21, FINE)},
      {GerberPadShape::rounded_rect(2 * MM, MM, 250'000),
       *PolygonSet::rounded_rect(r21, 250'000, FINE)},
      {GerberPadShape::chamfered_rect(2 * MM, 1'200'000, 200'000, {400'000, 0, 300'000, 0}),
       *PolygonSet::chamfered_rect(r212, 200'000, {400'000, 0, 300'000, 0}, FINE)},
      // One rounded corner flattened into the outline between two chamfers (gerbv keeps
      // at most 102 parameters of a macro primitive, about 48 vertices).
      {GerberPadShape::chamfered_rect(1'200'000, 1'200'000, 600'000,
                                      {600'000, 0, 600'000, 600'000}),
       *PolygonSet::chamfered_rect({.center = {0, 0}, .width = 1'200'000, .height = 1'200'000},
                                   600'000, {600'000, 0, 600'000, 600'000}, FINE)},
      {GerberPadShape::trapezoid(2 * MM, 1'200'000, MM),
       polygon_points({{-MM, -500'000}, {MM, -500'000}, {600'000, 500'000}, {-600'000, 500'000}})},
      {GerberPadShape::circle(1'500'000), *PolygonSet::circle({0, 0}, 750'000, FINE)},
  };
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    for (std::size_t j = 0; j < 4; ++j) {
      const Point at{static_cast<Coord>(3 + 4 * j) * MM, static_cast<Coord>(3 + 4 * k) * MM};
      ASSERT_TRUE(w.add_pad(kinds[k].shape, at, rotations[j], pad, {}));
      scene.add_at(kinds[k].expected, at, rotations[j]);
    }
  }
  // Regular polygons: a hexagon at 70 degrees (written at 10) and a heptagon at 30.
  ASSERT_TRUE(
      w.add_pad(GerberPadShape::regular_polygon(6, 2 * MM), {19 * MM, 3 * MM}, 70.0, pad, {}));
  scene.add_at(regular_polygon(6, 2 * MM), {19 * MM, 3 * MM}, 70.0);
  ASSERT_TRUE(
      w.add_pad(GerberPadShape::regular_polygon(7, 2 * MM), {23 * MM, 3 * MM}, 30.0, pad, {}));
  scene.add_at(regular_polygon(7, 2 * MM), {23 * MM, 3 * MM}, 30.0);
  // Custom pads with a hole, at 0 and 30 degrees.
  const std::vector<Point> outline{{-MM, -MM}, {MM, -MM}, {MM, 0}, {0, MM}, {-MM, MM}};
  const std::vector<Point> hole{{-500'000, -500'000}, {0, -500'000}, {0, 0}, {-500'000, 0}};
  for (int i = 0; i < 2; ++i) {
    const Point at{(19 + 4 * i) * MM, 7 * MM};
    ASSERT_TRUE(w.add_pad(GerberPadShape::custom(outline, {hole}), at, 30.0 * i, pad, {}));
    scene.add_at(polygon_points(outline, {hole}), at, 30.0 * i);
  }
  // A 270 degree arc, an arc of under 2 µm (a straight piece), a full circle, a polyline.
  auto big =
      kv_geom::CircularArc::new_({21 * MM, 13 * MM}, {23 * MM, 13 * MM}, {21 * MM, 11 * MM}, false);
  ASSERT_TRUE(big);
  ASSERT_TRUE(w.add_arc(*big, 400'000, copper, {}));
  scene.add(*kv_geom::stroke(*big, 400'000, FINE));
  kv_geom::Path path{.start = {27 * MM, 3 * MM}, .steps = {}};
  path.line_to({31 * MM, 3 * MM});
  path.arc_to({31 * MM, 4 * MM}, {31 * MM + 1'000, 3 * MM}, false);
  path.line_to({31 * MM + 1'000, 6 * MM}).line_to({35 * MM, 7 * MM});
  ASSERT_TRUE(w.add_line(path, 500'000, copper, {}));
  const std::vector<Point> track{{27 * MM, 3 * MM},
                                 {31 * MM, 3 * MM},
                                 {31 * MM + 1'000, 3 * MM},
                                 {31 * MM + 1'000, 6 * MM},
                                 {35 * MM, 7 * MM}};
  scene.add(*kv_geom::stroke_path(track, 500'000, FINE));
  auto circle =
      kv_geom::CircularArc::new_({27 * MM, 13 * MM}, {29 * MM, 13 * MM}, {29 * MM, 13 * MM}, true);
  ASSERT_TRUE(circle);
  ASSERT_TRUE(w.add_arc(*circle, 300'000, copper, {}));
  scene.add(*kv_geom::stroke(*circle, 300'000, FINE));
  // A pour with three holes, and a region whose hole touches its outline at a vertex.
  const PolygonSet pour = polygon_points(
      {{20 * MM, 17 * MM}, {38 * MM, 17 * MM}, {38 * MM, 28 * MM}, {20 * MM, 28 * MM}},
      {{{22 * MM, 19 * MM}, {22 * MM, 22 * MM}, {25 * MM, 22 * MM}, {25 * MM, 19 * MM}},
       {{29 * MM, 19 * MM}, {27 * MM, 24 * MM}, {31 * MM, 25 * MM}},
       kv_geom::Contour::circle({34 * MM, 23 * MM}, 2 * MM, FINE)->reversed().points});
  ASSERT_TRUE(w.add_region(pour, copper, {}));
  scene.add(pour);
  const PolygonSet touching =
      polygon_points({{31 * MM, 9 * MM},
                      {33 * MM, 9 * MM},
                      {38 * MM, 9 * MM},
                      {38 * MM, 15 * MM},
                      {33 * MM, 15 * MM},
                      {31 * MM, 15 * MM},
                      {31 * MM, 12 * MM}},
                     {{{31 * MM, 12 * MM}, {35 * MM, 10 * MM}, {35 * MM, 14 * MM}}});
  ASSERT_TRUE(w.add_region(touching, copper, {}));
  scene.add(touching);
}

// Round holes of eight sizes and two functions, and three slots (G85, or routed).
inline std::string canned_drill_file(Scene& scene, bool routed = false, bool inch = false) {
  GerberHeader h = layer_header();
  h.title = "Plated holes";
  h.file_function = FileFunction::plated_drill(1, 2, DrillSpan::Through);
  auto w = ExcellonWriter::new_(h, routed, inch);
  EXPECT_TRUE(w);
  for (int i = 0; i < 8; ++i) {
    const Coord d = 300'000 + i * 250'000;
    const Point at{(3 + 4 * i) * MM, 5 * MM};
    EXPECT_TRUE(w->add_hole(
        at.x, at.y, d, i % 2 ? AperFunction::component_drill(false) : AperFunction::via_drill()));
    EXPECT_TRUE(w->add_hole(at.x, at.y + 7 * MM, d, AperFunction::via_drill()));
    scene.add(*PolygonSet::circle(at, d / 2, FINE));
    scene.add(*PolygonSet::circle({at.x, at.y + 7 * MM}, d / 2, FINE));
  }
  const std::pair<Point, Point> slots[] = {{{3 * MM, 20 * MM}, {9 * MM, 20 * MM}},
                                           {{12 * MM, 18 * MM}, {12 * MM, 26 * MM}},
                                           {{16 * MM, 18 * MM}, {22 * MM, 25 * MM}}};
  for (const auto& [a, b] : slots) {
    EXPECT_TRUE(w->add_slot(a.x, a.y, b.x, b.y, 1'200'000, AperFunction::component_drill(false)));
    const Point pts[] = {a, b};
    scene.add(*kv_geom::stroke_path(pts, 1'200'000, FINE));
  }
  return write_excellon(std::move(*w));
}

}  // namespace kv_gerber::layer_fixtures
