// The drill files, the drill map and the hole areas: drill functions by plating and
// panel role, slots, the origin, the writer's refusals; the map's tools, symbols, counts
// and legend; every file read back by kv-gerber's readers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fab_boards.hpp"
#include "kv-board/font.hpp"
#include "kv-fab/areas.hpp"
#include "kv-fab/drill_files.hpp"
#include "kv-fab/drillmap.hpp"
#include "kv-fab/files.hpp"
#include "kv-gerber/compare.hpp"

namespace kv_fab {
namespace {

using kv_board::BoardHole;
constexpr Coord DRILL_FILES_MM = 1'000'000;

FileContext context() { return FileContext{"2.4.1", std::nullopt, std::nullopt, false}; }

FabHole hole(Point c, Coord d, bool plated, std::uint8_t kind = 0) {
  FabHole h;
  h.centre = c;
  h.diameter = d;
  h.plated = plated;
  h.kind = kind;
  return h;
}

FabHole slot(Point a, Point b, Coord w, bool plated) {
  FabHole h;
  h.shape = BoardHole::Shape::Slot;
  h.start = a;
  h.end = b;
  h.centre = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  h.diameter = w;
  h.plated = plated;
  return h;
}

DrillFileOptions options(bool plated, Point origin = {}) {
  DrillFileOptions o;
  o.file_function = *package_file_function(
      plated ? PackageFileKind::PlatedHoles : PackageFileKind::NonPlatedHoles, 2);
  o.title = plated ? "Plated holes" : "Non-plated holes";
  o.origin = origin;
  return o;
}

std::string aper_function(const kv_gerber::DrillAttributes& attributes) {
  auto it = attributes.find(".AperFunction");
  if (it == attributes.end()) return "(none)";
  std::string out;
  for (std::size_t i = 0; i < it->second.values.size(); ++i)
    out += (i ? "," : "") + it->second.values[i];
  return out;
}

// Each hole's position and its tool's drill function, as read back.
std::vector<std::pair<Point, std::string>> read_holes(const std::string& text) {
  auto file = kv_gerber::read_excellon(text);
  EXPECT_TRUE(file) << (file ? "" : file.error().text());
  std::vector<std::pair<Point, std::string>> out;
  if (!file) return out;
  for (const auto& h : file->holes) {
    std::string f = aper_function(h.attributes);
    if (f == "(none)") f = aper_function(file->tools.at(h.tool).attributes);
    out.emplace_back(h.position, f);
  }
  return out;
}

TEST(DrillFiles, FunctionsByPlatingAndPanelRole) {
  const Point tooling{3 * DRILL_FILES_MM, 3 * DRILL_FILES_MM}, bite{10 * DRILL_FILES_MM, 0};
  const std::vector<FabHole> holes{
      hole({DRILL_FILES_MM, DRILL_FILES_MM}, 300'000, true, 0),       // via
      hole({2 * DRILL_FILES_MM, DRILL_FILES_MM}, 800'000, true, 1),   // component hole
      hole(tooling, 2 * DRILL_FILES_MM, false),           // tooling, also among the bites
      hole(bite, 500'000, false),             // mouse bite
      hole({20 * DRILL_FILES_MM, 20 * DRILL_FILES_MM}, DRILL_FILES_MM, false),    // plain mechanical hole
  };
  auto o = options(false);
  o.tooling_holes = {tooling};
  o.mouse_bites = {bite, tooling};
  const auto npth = write_drill_file(holes, o, context());
  ASSERT_TRUE(npth) << npth.error().message;
  const auto back = read_holes(*npth);
  ASSERT_EQ(back.size(), 3u);
  std::map<Point, std::string> by_point(back.begin(), back.end());
  EXPECT_EQ(by_point[tooling], "MechanicalDrill,Tooling");
  EXPECT_EQ(by_point[bite], "MechanicalDrill,Breakout");
  EXPECT_EQ(by_point[(Point{20 * DRILL_FILES_MM, 20 * DRILL_FILES_MM})], "MechanicalDrill");

  const auto pth = write_drill_file(holes, options(true), context());
  ASSERT_TRUE(pth);
  const auto plated = read_holes(*pth);
  ASSERT_EQ(plated.size(), 2u);
  by_point = {plated.begin(), plated.end()};
  EXPECT_EQ(by_point[(Point{DRILL_FILES_MM, DRILL_FILES_MM})], "ViaDrill");
  EXPECT_EQ(by_point[(Point{2 * DRILL_FILES_MM, DRILL_FILES_MM})], "ComponentDrill");
  auto file = kv_gerber::read_excellon(*pth);
  EXPECT_EQ(file->is_plated(), true);
  EXPECT_EQ(kv_gerber::read_excellon(*npth)->is_plated(), false);

  // A single board's non-plated hole is plain mechanical.
  const auto single = read_holes(*write_drill_file(holes, options(false), context()));
  for (const auto& [p, f] : single) EXPECT_EQ(f, "MechanicalDrill");
}

TEST(DrillFiles, EmptySlotsAndOrigin) {
  const auto none = write_drill_file({hole({0, 0}, DRILL_FILES_MM, true)}, options(false), context());
  ASSERT_TRUE(none);
  auto file = kv_gerber::read_excellon(*none);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->holes.empty());
  EXPECT_TRUE(file->slots.empty());
  EXPECT_NE(none->find("M48"), std::string::npos);

  const Point origin{-20 * DRILL_FILES_MM, -15 * DRILL_FILES_MM};
  const std::vector<FabHole> holes{hole(origin, DRILL_FILES_MM, false),
                                   slot({-10 * DRILL_FILES_MM, -5 * DRILL_FILES_MM}, {-10 * DRILL_FILES_MM, -5 * DRILL_FILES_MM}, DRILL_FILES_MM, false),
                                   slot({-10 * DRILL_FILES_MM, -10 * DRILL_FILES_MM}, {-6 * DRILL_FILES_MM, -10 * DRILL_FILES_MM}, DRILL_FILES_MM, false)};
  for (const auto style : {kv_fabs::SlotStyle::Route, kv_fabs::SlotStyle::G85}) {
    auto o = options(false, origin);
    o.format.slots = style;
    const auto text = write_drill_file(holes, o, context());
    ASSERT_TRUE(text) << text.error().message;
    file = kv_gerber::read_excellon(*text);
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_EQ(file->holes.size(), 2u);
    EXPECT_EQ(file->holes[0].position, (Point{0, 0}));
    // The slot with equal ends is a hole at its centre.
    EXPECT_EQ(file->holes[1].position, (Point{10 * DRILL_FILES_MM, 10 * DRILL_FILES_MM}));
    ASSERT_EQ(file->slots.size(), 1u);
    EXPECT_EQ(file->slots[0].start, (Point{10 * DRILL_FILES_MM, 5 * DRILL_FILES_MM}));
    EXPECT_EQ(file->slots[0].steps.back().end, (Point{14 * DRILL_FILES_MM, 5 * DRILL_FILES_MM}));
  }
}

TEST(DrillFiles, WriterRefusalsCarryTheTitle) {
  auto r = write_drill_file({hole({0, 0}, 0, true)}, options(true), context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Plated holes: a hole's diameter must be positive, not 0 nm");
  std::vector<FabHole> many;
  for (Coord d = 1; d <= 100; ++d) many.push_back(hole({d * DRILL_FILES_MM, 0}, 100'000 + d * 1'000, false));
  r = write_drill_file(many, options(false), context());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Non-plated holes: a drill file can declare at most 99 tools (XNC §3.4); use fewer "
            "hole sizes");
  auto o = options(true);
  o.file_function = *package_file_function(PackageFileKind::TopCopper, 2);
  r = write_drill_file({}, o, context());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Plated holes: a drill file's function must be "))
      << r.error().message;
}

// The fixture boards' drill files, in millimetres with routed slots and in inches with
// G85 slots, read back to the area of their holes; a moved copy is caught.
TEST(DrillFiles, FixtureBoardsReadBackToTheirHoles) {
  const kv_geom::ArcTolerance tol{200, false};
  for (const std::string name : {"usb_led_board", "four_layer_board"}) {
    const auto fixture = testing::fixture_board(name);
    ASSERT_TRUE(fixture);
    const auto bounds = kv_board::board_outline_bounds(fixture->board.outline);
    const Point origin{bounds->min_x, bounds->min_y};
    for (const bool plated : {true, false}) {
      const auto expected = drill_outline(fixture->art.drills, plated, 200, false);
      ASSERT_TRUE(expected) << expected.error();
      const auto shifted = origin_shift(origin).apply_polygons(*expected);
      for (const bool inch : {false, true}) {
        auto o = options(plated, origin);
        o.format.units = inch ? kv_fabs::DrillUnits::Inch : kv_fabs::DrillUnits::Mm;
        o.format.slots = inch ? kv_fabs::SlotStyle::G85 : kv_fabs::SlotStyle::Route;
        const auto text = write_drill_file(fixture->art.drills, o, context());
        ASSERT_TRUE(text) << text.error().message;
        const auto file = kv_gerber::read_excellon(*text);
        ASSERT_TRUE(file) << file.error().text();
        const auto area = kv_gerber::drill_shapes(*file, tol);
        ASSERT_TRUE(area);
        // Inch files sit on a 2.54 µm grid.
        const Coord slack = inch ? 4'000 : 1'000;
        const auto same = kv_gerber::compare_shapes(shifted, *area, slack);
        ASSERT_TRUE(same);
        EXPECT_LE(same->width, slack) << name << (plated ? " plated" : " non-plated");
        if (!shifted.empty()) {
          kv_geom::Transform moved;
          moved.offset = {0, DRILL_FILES_MM / 2};
          EXPECT_GT(kv_gerber::compare_shapes(moved.apply_polygons(shifted), *area, slack)->width,
                    slack);
        }
      }
    }
  }
}

TEST(HoleAreas, DrillOutline) {
  EXPECT_TRUE(drill_outline({hole({0, 0}, DRILL_FILES_MM, true)}, false, 200, false)->empty());
  const auto round = drill_outline({hole({DRILL_FILES_MM, DRILL_FILES_MM}, DRILL_FILES_MM, false)}, false, 200, false);
  const auto zero = drill_outline({slot({DRILL_FILES_MM, DRILL_FILES_MM}, {DRILL_FILES_MM, DRILL_FILES_MM}, DRILL_FILES_MM, false)}, false, 200, false);
  ASSERT_TRUE(round && zero);
  EXPECT_EQ(*round, *zero);
  const auto merged =
      drill_outline({hole({0, 0}, DRILL_FILES_MM, true), hole({DRILL_FILES_MM / 2, 0}, DRILL_FILES_MM, true)}, true, 200, false);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->size(), 1u);
  const auto bad = drill_outline({hole({0, 0}, 0, true)}, true, 200, false);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("The board's holes: ")) << bad.error();
  // The kernel's own words follow the phrase.
  EXPECT_GT(bad.error().size(), std::string("The board's holes: ").size() + 5) << bad.error();
}

TEST(ArtworkAreas, FlashesDrawsRegionsAndOutlines) {
  using kv_board::Aperture;
  using kv_board::ArtFunction;
  kv_board::ArtLayer empty{{}, {}, {}, kv_board::BoardLayer{0, 0}};
  EXPECT_TRUE(artwork_area(empty, {})->empty());
  // An odd diameter halves down: 1,000,001 nm is a radius of 500,000 nm.
  kv_board::ArtLayer odd{{kv_board::ArtFlash{Aperture{Aperture::Circle{1'000'001}}, {}, {},
                                             {0, 0}, 0, ArtFunction::conductor()}},
                         {}, {}, kv_board::BoardLayer{0, 0}};
  const auto a = artwork_area(odd, {200, false});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bounds()->max_x, 500'000);
  // A rotated rectangle flash is placed by its rotation.
  kv_board::ArtLayer turned{{kv_board::ArtFlash{Aperture{Aperture::Rectangle{4 * DRILL_FILES_MM, 2 * DRILL_FILES_MM}}, {},
                                                {}, {DRILL_FILES_MM, DRILL_FILES_MM}, 90.0, ArtFunction::conductor()}},
                            {}, {}, kv_board::BoardLayer{0, 0}};
  const auto t = artwork_area(turned, {});
  ASSERT_TRUE(t);
  EXPECT_EQ(*t->bounds(), (kv_geom::Rect{0, -DRILL_FILES_MM, 2 * DRILL_FILES_MM, 3 * DRILL_FILES_MM}));
  kv_board::ArtLayer bad{{kv_board::ArtFlash{Aperture{Aperture::RoundedRectangle{DRILL_FILES_MM, DRILL_FILES_MM, DRILL_FILES_MM}}, {},
                                             {}, {0, 0}, 0, ArtFunction::conductor()}},
                         {}, {}, kv_board::BoardLayer{2, 1}};
  const auto failed = artwork_area(bad, {});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("The board's B.Mask artwork: "))
      << failed.error().message;
  EXPECT_GT(failed.error().message.size(), std::string("The board's B.Mask artwork: ").size() + 5);

  kv_geom::Path box{{0, 0}, {}};
  box.line_to({4 * DRILL_FILES_MM, 0}).line_to({4 * DRILL_FILES_MM, 4 * DRILL_FILES_MM}).line_to({0, 4 * DRILL_FILES_MM});
  kv_geom::Path closed = box;
  closed.close().line_to({0, 0}).line_to({0, 0});
  const auto open_area = outline_area({box}, {});
  const auto closed_area = outline_area({closed}, {});
  ASSERT_TRUE(open_area && closed_area);
  EXPECT_EQ(*open_area, *closed_area);
  EXPECT_DOUBLE_EQ(open_area->area(), 16.0 * DRILL_FILES_MM * DRILL_FILES_MM);
  // A cut-out drawn the same way round as the outline is a hole.
  kv_geom::Path cut{{DRILL_FILES_MM, DRILL_FILES_MM}, {}};
  cut.line_to({2 * DRILL_FILES_MM, DRILL_FILES_MM}).line_to({2 * DRILL_FILES_MM, 2 * DRILL_FILES_MM}).line_to({DRILL_FILES_MM, 2 * DRILL_FILES_MM}).close();
  const auto with_cut = outline_area({box, cut}, {});
  ASSERT_TRUE(with_cut);
  EXPECT_DOUBLE_EQ(with_cut->area(), 15.0 * DRILL_FILES_MM * DRILL_FILES_MM);
}

// ---- drill map ----

TEST(DrillMap, CountsPhrases) {
  const struct {
    std::uint64_t h, s;
    const char* text;
  } rows[] = {{0, 0, "0 holes"}, {1, 0, "1 hole"}, {12, 0, "12 holes"},
              {0, 1, "1 slot"},  {1, 2, "1 hole and 2 slots"}, {3, 1, "3 holes and 1 slot"}};
  for (const auto& r : rows) EXPECT_EQ(holes_and_slots(r.h, r.s), r.text);
}

TEST(DrillMap, ToolOrderAndSymbols) {
  const auto tools = drill_tools({hole({0, 0}, 3 * DRILL_FILES_MM, true), hole({0, 0}, DRILL_FILES_MM, false),
                                  hole({0, 0}, 300'000, true), hole({1, 0}, 300'000, true)});
  EXPECT_EQ(tools, (std::vector<std::pair<Coord, bool>>{
                       {300'000, true}, {3 * DRILL_FILES_MM, true}, {DRILL_FILES_MM, false}}));
  const Point c{10 * DRILL_FILES_MM, 10 * DRILL_FILES_MM};
  // Plus, cross, plus with a circle.
  auto s0 = drill_symbol(0, c, 2 * DRILL_FILES_MM);
  EXPECT_EQ(s0.polylines, (std::vector<std::vector<Point>>{{{9 * DRILL_FILES_MM, 10 * DRILL_FILES_MM}, {11 * DRILL_FILES_MM, 10 * DRILL_FILES_MM}},
                                                          {{10 * DRILL_FILES_MM, 9 * DRILL_FILES_MM}, {10 * DRILL_FILES_MM, 11 * DRILL_FILES_MM}}}));
  EXPECT_TRUE(s0.circles.empty());
  auto s1 = drill_symbol(1, c, 2 * DRILL_FILES_MM);
  ASSERT_EQ(s1.polylines.size(), 2u);
  EXPECT_EQ(s1.polylines[0][0], (Point{10 * DRILL_FILES_MM - 707'107, 10 * DRILL_FILES_MM - 707'107}));
  auto s2 = drill_symbol(2, c, 2 * DRILL_FILES_MM);
  EXPECT_EQ(s2.circles, (std::vector<std::pair<Point, Coord>>{{c, 750'000}}));
  // Tool 16: a plus and one ring at 1.25 r; tool 45: two circles and two rings.
  auto s16 = drill_symbol(16, c, 2 * DRILL_FILES_MM);
  EXPECT_EQ(s16.polylines, s0.polylines);
  EXPECT_EQ(s16.circles, (std::vector<std::pair<Point, Coord>>{{c, 1'250'000}}));
  auto s45 = drill_symbol(45, c, 2 * DRILL_FILES_MM);
  EXPECT_TRUE(s45.polylines.empty());
  EXPECT_EQ(s45.circles, (std::vector<std::pair<Point, Coord>>{
                             {c, DRILL_FILES_MM}, {c, 500'000}, {c, 1'250'000}, {c, 1'500'000}}));
  // Triangles close onto their first point; the hexagon has seven points.
  auto s8 = drill_symbol(8, {0, 0}, 2 * DRILL_FILES_MM);
  ASSERT_EQ(s8.polylines.size(), 1u);
  EXPECT_EQ(s8.polylines[0].size(), 4u);
  EXPECT_EQ(s8.polylines[0][0], (Point{0, DRILL_FILES_MM}));
  EXPECT_EQ(s8.polylines[0].back(), (Point{0, DRILL_FILES_MM}));
  EXPECT_EQ(drill_symbol(9, {0, 0}, 2 * DRILL_FILES_MM).polylines[0][0], (Point{0, -DRILL_FILES_MM}));
  EXPECT_EQ(drill_symbol(10, {0, 0}, 2 * DRILL_FILES_MM).polylines[0].size(), 7u);
  EXPECT_EQ(drill_symbol(15, {0, 0}, 2 * DRILL_FILES_MM).polylines.size(), 3u);
  // A symbol so small that its points coincide loses its polylines.
  auto tiny = drill_symbol(8, {0, 0}, 0);
  EXPECT_TRUE(tiny.polylines.empty());
}

// The map's objects as read back: Profile strokes, centre dots by attribute text, text.
struct MapObjects {
  std::size_t profile = 0;
  std::map<std::string, std::size_t> dots;  // attribute text -> centre dots
  std::vector<Point> dot_points;
  std::size_t text = 0;
};

MapObjects map_objects(const std::string& text) {
  MapObjects out;
  auto image = kv_gerber::read_gerber(text);
  EXPECT_TRUE(image) << (image ? "" : image.error().text());
  if (!image) return out;
  for (const auto& o : image->objects) {
    const auto f = kv_gerber::object_aper_function(*image, o);
    if (!f) continue;
    if (f->kind == kv_gerber::AperKind::Profile) ++out.profile;
    if (f->kind == kv_gerber::AperKind::NonMaterial) ++out.text;
    if (f->kind == kv_gerber::AperKind::Other && o.kind == kv_gerber::ObjectKind::Flash &&
        image->apertures.at(o.d_code).diameter == MAP_DOT_DIAMETER) {
      ++out.dots[f->free_text];
      out.dot_points.push_back(o.position);
    }
  }
  return out;
}

GerberFileRequest map_request(Point origin = {}) {
  GerberFileRequest r;
  r.title = "Drill map";
  r.file_function = *package_file_function(PackageFileKind::DrillMap, 2);
  r.origin = origin;
  return r;
}

TEST(DrillMap, HolesSlotsLegendAndOrigin) {
  kv_geom::Path box{{-20 * DRILL_FILES_MM, -15 * DRILL_FILES_MM}, {}};
  box.line_to({0, -15 * DRILL_FILES_MM}).line_to({0, 0}).line_to({-20 * DRILL_FILES_MM, 0}).close();
  std::vector<FabHole> holes;
  for (int i = 0; i < 12; ++i) holes.push_back(hole({-19 * DRILL_FILES_MM + i * DRILL_FILES_MM, -14 * DRILL_FILES_MM}, 300'000, true));
  holes.push_back(slot({-10 * DRILL_FILES_MM, -10 * DRILL_FILES_MM}, {-6 * DRILL_FILES_MM, -10 * DRILL_FILES_MM}, DRILL_FILES_MM, false));
  holes.push_back(slot({-3 * DRILL_FILES_MM, -3 * DRILL_FILES_MM}, {-3 * DRILL_FILES_MM, -3 * DRILL_FILES_MM}, DRILL_FILES_MM, false));
  const Point origin{-20 * DRILL_FILES_MM, -15 * DRILL_FILES_MM};
  const auto text = write_drill_map(holes, {box}, "Demo", map_request(origin), context());
  ASSERT_TRUE(text) << text.error().message;
  const auto objects = map_objects(*text);
  // The reader gives each straight step of the outline as an object of its own.
  EXPECT_EQ(objects.profile, 4u);
  EXPECT_EQ(objects.dots.at("Drill 0.300mm plated"), 12u);
  EXPECT_EQ(objects.dots.at("Drill 1.000mm non-plated"), 2u);
  EXPECT_EQ(objects.dot_points[0], (Point{DRILL_FILES_MM, DRILL_FILES_MM}));
  // The slot's symbol sits at its midpoint, moved with the origin.
  EXPECT_EQ(objects.dot_points[12], (Point{12 * DRILL_FILES_MM, 5 * DRILL_FILES_MM}));
  EXPECT_EQ(objects.dot_points[13], (Point{17 * DRILL_FILES_MM, 12 * DRILL_FILES_MM}));
  EXPECT_GT(objects.text, 0u);
  EXPECT_NE(text->find("%TF.FileFunction,Drillmap*%"), std::string::npos);
  // The stadium: straight sides along y = 5 ± 0.5 mm, clockwise arcs round the ends.
  EXPECT_NE(text->find("X10000000Y5500000D02"), std::string::npos) << *text;
  EXPECT_NE(text->find("X14000000Y5500000D01"), std::string::npos);
  EXPECT_NE(text->find("G02*\nX14000000Y4500000I0J-500000D01"), std::string::npos);
}

TEST(DrillMap, TitleAndLegendText) {
  // Without outline the title sits at (0, -4 mm) and the first row at -6.6 mm; the text
  // is the stroke font's, so the map holds exactly the text's strokes there.
  const std::vector<FabHole> holes{hole({0, 0}, 300'000, true)};
  const auto text = write_drill_map(holes, {}, "Demo", map_request(), context());
  ASSERT_TRUE(text);
  auto image = kv_gerber::read_gerber(*text);
  ASSERT_TRUE(image);
  std::vector<Point> text_points;
  for (const auto& o : image->objects) {
    const auto f = kv_gerber::object_aper_function(*image, o);
    if (f && f->kind == kv_gerber::AperKind::NonMaterial)
      text_points.push_back(o.kind == kv_gerber::ObjectKind::Flash ? o.position : o.start);
  }
  std::vector<Point> expected;
  const auto add = [&](std::string_view line, Point anchor) {
    for (const auto& stroke : kv_board::stroke_text(line, 1.2, kv_model::Align::left)) {
      // One object per straight step, or the flash of a one-point stroke.
      const std::size_t steps = stroke.size() < 2 ? stroke.size() : stroke.size() - 1;
      for (std::size_t i = 0; i < steps; ++i)
        expected.push_back({anchor.x + std::llround(stroke[i].x * 1e6),
                            anchor.y + std::llround(stroke[i].y * 1e6)});
    }
  };
  add("Drill map of Demo: 1 hole (finished sizes)", {0, -4 * DRILL_FILES_MM});
  add("0.30 mm plated: 1 hole", {2'500'000, -6'600'000});
  ASSERT_EQ(text_points.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(text_points[i], expected[i]) << i << ": " << text_points[i].x << " "
                                           << text_points[i].y << " vs " << expected[i].x << " "
                                           << expected[i].y;
  // One line is shifted down by half its height: its strokes lie within
  // [-0.6 mm, +0.6 mm] about the anchor line (the "g"-less text has no descender).
  double lo = 1e9, hi = -1e9;
  for (const auto& s : kv_board::stroke_text("HOLE", 1.2, kv_model::Align::left))
    for (const auto& p : s) {
      lo = std::min(lo, p.y);
      hi = std::max(hi, p.y);
    }
  EXPECT_NEAR(lo, -0.6, 1e-9);
  EXPECT_NEAR(hi, 0.6, 1e-9);
}

TEST(DrillMap, NoHolesAndFailures) {
  kv_geom::Path box{{0, 0}, {}};
  box.line_to({DRILL_FILES_MM, 0}).line_to({DRILL_FILES_MM, DRILL_FILES_MM}).close();
  const auto text = write_drill_map({}, {box}, "Demo", map_request(), context());
  ASSERT_TRUE(text);
  const auto objects = map_objects(*text);
  EXPECT_EQ(objects.profile, 3u);
  EXPECT_TRUE(objects.dots.empty());
  auto bad = context();
  bad.version.clear();
  const auto failed = write_drill_map({}, {box}, "Demo", map_request(), bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "Drill map: the software version can't be empty: .GenerationSoftware requires it");
}

// Every hole of the fixture boards is marked by a centre dot of its own tool.
TEST(DrillMap, FixtureBoardsMarkEveryHole) {
  for (const std::string name : {"usb_led_board", "four_layer_board"}) {
    const auto fixture = testing::fixture_board(name);
    ASSERT_TRUE(fixture);
    const auto bounds = kv_board::board_outline_bounds(fixture->board.outline);
    const Point origin{bounds->min_x, bounds->min_y};
    const auto& drills = fixture->art.drills;
    const auto text = write_drill_map(drills, fixture->art.profile, name, map_request(origin),
                                      context());
    ASSERT_TRUE(text) << text.error().message;
    const auto objects = map_objects(*text);
    ASSERT_EQ(objects.dot_points.size(), drills.size());
    for (std::size_t i = 0; i < drills.size(); ++i) {
      const auto& d = drills[i];
      const Point at = d.shape == BoardHole::Shape::Slot ? Point{(d.start.x + d.end.x) / 2,
                                                                 (d.start.y + d.end.y) / 2}
                                                         : d.centre;
      EXPECT_EQ(objects.dot_points[i], (Point{at.x - origin.x, at.y - origin.y})) << name << i;
    }
  }
}

}  // namespace
}  // namespace kv_fab
