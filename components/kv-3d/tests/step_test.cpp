#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "kv-3d/kinds.hpp"
#include "kv-3d/model.hpp"
#include "kv-3d/profile.hpp"
#include "kv-3d/step.hpp"
#include "kv-3d/tests/fixture_boards.hpp"
#include "kv-board/tests/board_builder.hpp"

namespace kv_3d {
namespace {

using testing::fixture;

const StepClock FIXED = [] { return std::int64_t{1797428707}; };  // 2026-12-16T13:45:07

// How many entities of each type the data block holds.
std::map<std::string, int> entity_counts(const std::string& text) {
  std::map<std::string, int> counts;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '#') continue;
    const auto eq = line.find('=');
    const auto paren = line.find('(', eq);
    counts[line.substr(eq + 1, paren - eq - 1)]++;
  }
  return counts;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

ProfileLoop rect_loop(double x0, double y0, double x1, double y1) {
  return ProfileLoop{{{{x0, y0}, {}, SegmentKind::Straight},
                      {{x1, y0}, {}, SegmentKind::Straight},
                      {{x1, y1}, {}, SegmentKind::Straight},
                      {{x0, y1}, {}, SegmentKind::Straight}}};
}

// A round hole as two counter-clockwise half circles.
ProfileLoop hole_loop(double cx, double cy, double r) {
  return ProfileLoop{{{{cx + r, cy}, {cx, cy}, SegmentKind::CounterClockwise},
                      {{cx - r, cy}, {cx, cy}, SegmentKind::CounterClockwise}}};
}

TEST(StepNumbers, FormatReal) {
  const struct {
    double x;
    const char* text;
  } rows[] = {{2, "2."},         {0, "0."},          {-0.0, "0."},         {1.5, "1.5"},
              {-0.25, "-0.25"},  {0.1234567, "0.123457"}, {0.0000004, "0."}, {-0.0000004, "0."},
              {0.0000005, "0."}, {-0.0000006, "-0.000001"}, {100000, "100000."},
              {1234.000001, "1234.000001"}, {1e20, "100000000000000000000."},
              // Exact binary ties (1/128 = 0.0078125) go to the even digit.
              {1 / 128.0, "0.007812"}, {3 / 128.0, "0.023438"}, {201 / 255.0, "0.788235"}, {191 / 255.0, "0.74902"}};
  for (const auto& r : rows) EXPECT_EQ(format_real(r.x), r.text) << r.x;
}

TEST(StepNumbers, EscapeText) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {{"Main's board", "Main''s board"},
              {"a\\b", "a\\\\b"},
              {"R\xC2\xB7" "1", "R\\X2\\00B7\\X0\\1"},
              {"\xC3\xA9\xC3\xA9", "\\X2\\00E9\\X0\\\\X2\\00E9\\X0\\"},
              {"\t", "\\X2\\0009\\X0\\"},
              {"\x7F", "\\X2\\007F\\X0\\"},
              {"\xF0\x9F\x98\x80", "\\X2\\D83DDE00\\X0\\"},
              {" ~", " ~"},
              {"", ""}};
  for (const auto& r : rows) EXPECT_EQ(escape_step_text(r.in), r.out) << r.in;
}

TEST(StepEntities, DirectionsAreShared) {
  StepWriter w;
  const auto up = write_direction(w, {0, 0, 1});
  EXPECT_EQ(write_direction(w, {0, 0, 2}), up);
  EXPECT_NE(write_direction(w, {0, 0, -1}), up);
  const auto zero = write_direction(w, {0, 0, 0});
  EXPECT_EQ(w.data, "#1=DIRECTION('',(0.,0.,1.));\n#2=DIRECTION('',(0.,0.,-1.));\n#3=DIRECTION('',(0.,0.,0.));\n");
  EXPECT_EQ(zero, 3u);
  // A NaN vector is not normalised and keys as 0: it meets the zero vector's entry.
  EXPECT_EQ(write_direction(w, {NAN, 0, 0}), zero);
  EXPECT_EQ(w.last, 3u);
}

TEST(StepEntities, SolidsOfEachShape) {
  const struct {
    const char* name;
    std::variant<Extrusion, BoxStack> geometry;
    std::map<std::string, int> counts;
  } rows[] = {
      {"rectangle", Extrusion{{rect_loop(0, 0, 2, 1)}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 1},
       {{"VERTEX_POINT", 8}, {"EDGE_CURVE", 12}, {"LINE", 12}, {"CIRCLE", 0}, {"PLANE", 6}, {"ADVANCED_FACE", 6},
        {"CLOSED_SHELL", 1}, {"FACE_BOUND", 0}, {"FACE_OUTER_BOUND", 6}}},
      {"round hole of one arc",
       Extrusion{{rect_loop(-2, -2, 2, 2), ProfileLoop{{{{1, 0}, {0, 0}, SegmentKind::Clockwise}}}},
                 {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, -0.8, 0.8},
       {{"VERTEX_POINT", 10}, {"EDGE_CURVE", 15}, {"CIRCLE", 2}, {"CYLINDRICAL_SURFACE", 1}, {"PLANE", 6},
        {"ADVANCED_FACE", 7}, {"FACE_BOUND", 2}}},
      {"two stations", BoxStack{{{1, 1, 0}, {0, 0.5, 2}}},
       {{"VERTEX_POINT", 8}, {"EDGE_CURVE", 12}, {"PLANE", 6}, {"ADVANCED_FACE", 6}}},
      {"one station", BoxStack{{{1, 1, 0}}},
       {{"VERTEX_POINT", 4}, {"EDGE_CURVE", 4}, {"PLANE", 2}, {"ADVANCED_FACE", 2}}},
  };
  for (const auto& r : rows) {
    StepWriter w;
    const auto n = std::visit([&](const auto& g) { return write_solid(w, g, "body-ic"); }, r.geometry);
    EXPECT_EQ(n, w.last) << r.name;
    auto counts = entity_counts(w.data);
    for (const auto& [type, count] : r.counts) EXPECT_EQ(counts[type], count) << r.name << " " << type;
    EXPECT_NE(w.data.find("MANIFOLD_SOLID_BREP('body-ic',#" + std::to_string(n - 1) + ")"), std::string::npos);
  }
  // The clockwise hole: its one cylindrical face has the opposite sense.
  StepWriter w;
  write_solid(w, std::get<Extrusion>(rows[1].geometry), "Board");
  EXPECT_NE(w.data.find("CYLINDRICAL_SURFACE('',#"), std::string::npos);
  std::size_t cyl_faces_f = 0;
  for (const auto& line : lines_of(w.data)) {
    if (line.find("ADVANCED_FACE") != std::string::npos && line.find(",.F.)") != std::string::npos) ++cyl_faces_f;
  }
  EXPECT_EQ(cyl_faces_f, 1u);
  // The zero half width of the two-station stack is written as 0.0001.
  StepWriter b;
  write_solid(b, BoxStack{{{1, 0, 0}, {1, 0, 1}}}, "x");
  EXPECT_NE(b.data.find("CARTESIAN_POINT('',(-1.,-0.0001,0.))"), std::string::npos);
}

TEST(StepEntities, BoxedStacksAndReversedLoops) {
  const BoxStack three{{{0.5, 0.5, 0}, {1, 0.2, 1}, {0.3, 0.8, 2}}};
  EXPECT_EQ(boxed_stack(three).stations, (std::vector<BoxStation>{{1, 0.8, 0}, {1, 0.8, 2}}));
  const BoxStack with_nan{{{NAN, 0.5, 0}, {1, NAN, 1}, {0.3, 0.8, 2}}};
  EXPECT_EQ(boxed_stack(with_nan).stations, (std::vector<BoxStation>{{1, 0.8, 0}, {1, 0.8, 2}}));
  const BoxStack two{{{0.5, 0.5, 0}, {1, 0.2, 1}}};
  EXPECT_EQ(boxed_stack(two), two);

  const auto hole = hole_loop(5, 5, 1);
  EXPECT_NEAR(exact_loop_area(hole), std::numbers::pi, 1e-12);
  EXPECT_NEAR(exact_loop_area(rect_loop(0, 0, 2, 1)), 2, 1e-12);
  const auto back = reversed_loop(hole);
  ASSERT_EQ(back.segments.size(), 2u);
  EXPECT_EQ(back.segments[0].start, hole.segments[0].start);  // same first vertex
  EXPECT_EQ(back.segments[1].start, hole.segments[1].start);
  EXPECT_EQ(back.segments[0].kind, SegmentKind::Clockwise);
  EXPECT_NEAR(exact_loop_area(back), -std::numbers::pi, 1e-12);
  const auto rect_back = reversed_loop(rect_loop(0, 0, 2, 1));
  EXPECT_EQ(rect_back.segments[1].start, (Vec2{0, 1}));
  EXPECT_EQ(reversed_loop(rect_back), rect_loop(0, 0, 2, 1));
  // A whole circle of one arc is a full turn either way.
  EXPECT_NEAR(exact_loop_area(ProfileLoop{{{{1, 0}, {0, 0}, SegmentKind::Clockwise}}}), -std::numbers::pi, 1e-12);
}

TEST(StepEntities, TimeStamps) {
  EXPECT_EQ(step_time_stamp(1797428707), "2026-12-16T13:45:07");
  EXPECT_EQ(step_time_stamp(0), "1970-01-01T00:00:00");
  EXPECT_EQ(step_time_stamp(-86400), "1970-01-01T00:00:00");
  EXPECT_EQ(step_time_stamp(951782400), "2000-02-29T00:00:00");
  EXPECT_EQ(step_time_stamp(253402300799), "9999-12-31T23:59:59");
  EXPECT_EQ(step_time_stamp(253402300800), "10000-01-01T00:00:00");
}

BoardModel profile_board(bool with_profile) {
  BoardModel m;
  m.half_thickness = 0.8;
  m.mask_color = {29, 107, 70};
  m.region = kv_geom::PolygonSet::from_contour(
      kv_geom::Contour{{{0, 0}, {20'000'000, 0}, {20'000'000, 10'000'000}, {0, 10'000'000}}});
  if (with_profile) m.profile = BoardProfile{{rect_loop(0, 0, 20, 10), hole_loop(5, 5, 1)}};
  return m;
}

TEST(StepWrite, DemoPrologueAndBoardOnly) {
  const auto text = write_step(profile_board(true), "Demo", FIXED);
  const std::string head =
      "ISO-10303-21;\n"
      "HEADER;\n"
      "FILE_DESCRIPTION(('Demo: board and parts for enclosure design'),'2;1');\n"
      "FILE_NAME('Demo.step','2026-12-16T13:45:07',(''),(''),'Korvane kv-3d','Korvane','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\n"
      "ENDSEC;\n"
      "DATA;\n"
      "#1=APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n"
      "#2=APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#1);\n"
      "#3=PRODUCT_CONTEXT('',#1,'mechanical');\n"
      "#4=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
      "#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#6=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
      "#7=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
      "#8=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-06),#5,'distance_accuracy_value','confusion accuracy');\n"
      "#9=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#8))GLOBAL_UNIT_ASSIGNED_CONTEXT((#5,#6,#7))"
      "REPRESENTATION_CONTEXT('Context #1','3D Context with UNIT and UNCERTAINTY'));\n"
      "#10=PRODUCT('board-assembly','Demo','',(#3));\n"
      "#11=PRODUCT_DEFINITION_FORMATION('','',#10);\n"
      "#12=PRODUCT_DEFINITION('design','',#11,#4);\n"
      "#13=PRODUCT_DEFINITION_SHAPE('','',#12);\n"
      "#14=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#15=DIRECTION('',(0.,0.,1.));\n"
      "#16=DIRECTION('',(1.,0.,0.));\n"
      "#17=AXIS2_PLACEMENT_3D('',#14,#15,#16);\n"
      "#18=PRODUCT('board','Board','',(#3));\n"
      "#19=PRODUCT_DEFINITION_FORMATION('','',#18);\n"
      "#20=PRODUCT_DEFINITION('design','',#19,#4);\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - 26), "ENDSEC;\nEND-ISO-10303-21;\n");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find(' ', text.find("DATA;")), text.find("'core data") + 5);  // spaces only in fixed texts
  // Entities are numbered 1, 2, 3 ... without gaps.
  std::uint64_t expect = 1;
  for (const auto& line : lines_of(text.substr(text.find("DATA;\n") + 6)))
    if (line[0] == '#') {
      EXPECT_EQ(line.substr(0, line.find('=')), "#" + std::to_string(expect++));
    }
  auto counts = entity_counts(text);
  EXPECT_EQ(counts["MANIFOLD_SOLID_BREP"], 1);
  EXPECT_EQ(counts["STYLED_ITEM"], 1);
  EXPECT_EQ(counts["NEXT_ASSEMBLY_USAGE_OCCURRENCE"], 1);
  EXPECT_EQ(counts["CYLINDRICAL_SURFACE"], 2);
  EXPECT_NE(text.find("NEXT_ASSEMBLY_USAGE_OCCURRENCE('1','Board','',#12,#20,$)"), std::string::npos);
  EXPECT_NE(text.find("PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(#10,#18))"), std::string::npos);
  EXPECT_NE(text.find("COLOUR_RGB('',0.113725,0.419608,0.27451)"), std::string::npos);
  // The hole's two arcs were reversed to run clockwise: both side faces have the sense .F.
  std::size_t cylinder_faces = 0;
  for (const auto& line : lines_of(text))
    if (line.find("ADVANCED_FACE") != std::string::npos && line.find(",.F.)") != std::string::npos) ++cylinder_faces;
  EXPECT_EQ(cylinder_faces, 2u);
  // An outline drawn clockwise is written the same as the counter-clockwise one.
  auto cw = profile_board(true);
  cw.profile->loops[0] = reversed_loop(cw.profile->loops[0]);
  cw.profile->loops[1] = reversed_loop(cw.profile->loops[1]);
  EXPECT_EQ(write_step(cw, "Demo", FIXED), text);
}

TEST(StepWrite, TitlesAndRegionWithoutProfile) {
  const auto quoted = write_step(profile_board(true), "Main's board", FIXED);
  EXPECT_NE(quoted.find("FILE_DESCRIPTION(('Main''s board: board and parts for enclosure design'),'2;1');"),
            std::string::npos);
  EXPECT_NE(quoted.find("FILE_NAME('Main''s board.step',"), std::string::npos);
  EXPECT_NE(quoted.find("#10=PRODUCT('board-assembly','Main''s board','',(#3));"), std::string::npos);
  const auto empty = write_step(profile_board(true), "", FIXED);
  EXPECT_NE(empty.find("FILE_NAME('.step',"), std::string::npos);
  EXPECT_NE(empty.find("FILE_DESCRIPTION((': board and parts for enclosure design'),'2;1');"), std::string::npos);
  EXPECT_NE(write_step(profile_board(true), "x", [] { return std::int64_t{-5}; }).find("'1970-01-01T00:00:00'"),
            std::string::npos);

  auto two = profile_board(false);
  two.region = kv_geom::PolygonSet::from_contour(kv_geom::Contour{{{0, 0}, {1'000'000, 0}, {1'000'000, 1'000'000}, {0, 1'000'000}}});
  two.region.polygons.push_back(kv_geom::PolygonSet::from_contour(kv_geom::Contour{
      {{3'000'000, 0}, {4'000'000, 0}, {4'000'000, 1'000'000}, {3'000'000, 1'000'000}}}).polygons[0]);
  auto counts = entity_counts(write_step(two, "T", FIXED));
  EXPECT_EQ(counts["MANIFOLD_SOLID_BREP"], 2);
  EXPECT_EQ(counts["STYLED_ITEM"], 2);
  EXPECT_EQ(counts["COLOUR_RGB"], 1);
  EXPECT_EQ(counts["CIRCLE"], 0);
  EXPECT_EQ(counts["CYLINDRICAL_SURFACE"], 0);
  EXPECT_EQ(counts["ADVANCED_BREP_SHAPE_REPRESENTATION"], 1);
}

BoxStack step_box_at(double hx, double hy, double h) { return BoxStack{{{hx, hy, 0}, {hx, hy, h}}}; }

BoardModel parts_model() {
  BoardModel m = profile_board(true);
  PartBody chip;
  chip.solids.push_back({step_box_at(0.5, 0.25, 0.35), SolidKind::Exact, MaterialKey::body({40, 40, 40}, MaterialFamily::resistor)});
  chip.solids.push_back({step_box_at(0.1, 0.25, 0.36), SolidKind::Exact, MaterialKey::lead({200, 200, 200}, LeadWord::terminal)});
  chip.solids.push_back({step_box_at(0.6, 0.3, 0.5), SolidKind::MeshOnly, MaterialKey::body({1, 1, 1}, MaterialFamily::ic)});
  PartBody hidden;
  hidden.solids.push_back({step_box_at(1, 1, 1), SolidKind::MeshOnly, MaterialKey::body({1, 1, 1}, MaterialFamily::ic)});
  hidden.solids.push_back({step_box_at(1, 1, 1), SolidKind::Overlay, MaterialKey::body({1, 1, 1}, MaterialFamily::ic)});
  PartBody boxed;
  boxed.solids.push_back({BoxStack{{{0.5, 0.5, 0}, {1, 0.2, 1}, {0.3, 0.8, 2}}}, SolidKind::Boxed,
                          MaterialKey::body({40, 40, 40}, MaterialFamily::ic)});
  m.bodies = {chip, hidden, boxed};
  auto part = [](std::string path, std::string des, std::size_t body, Vec3 at) {
    PartModel p;
    p.path = std::move(path);
    p.designator = std::move(des);
    p.footprint = "F";
    p.body = body;
    p.translation = at;
    return p;
  };
  m.parts.push_back(part("power/r1", "R1", 0, {10, 5, 0.81}));
  m.parts.push_back(part("h1", "H1", 1, {1, 1, 0.81}));
  auto u1 = part("u1", "", 2, {15, 2, -0.81});
  u1.side = 1;
  u1.rotation = part_rotation(90, true);
  m.parts.push_back(u1);
  auto r2 = part("r2", "R\xC2\xB7" "2", 0, {3, 8, 0.81});
  r2.rotation = part_rotation(30, false);
  m.parts.push_back(r2);
  return m;
}

TEST(StepWrite, PartsNamesAndComponents) {
  const auto text = write_step(parts_model(), "Demo", FIXED);
  EXPECT_NE(text.find("PRODUCT('R1','R1 (power/r1)','',(#3))"), std::string::npos);
  EXPECT_NE(text.find("PRODUCT('u1','u1','',(#3))"), std::string::npos);
  EXPECT_NE(text.find("PRODUCT('R\\X2\\00B7\\X0\\2','R\\X2\\00B7\\X0\\2 (r2)','',(#3))"), std::string::npos);
  EXPECT_EQ(text.find("'H1'"), std::string::npos);  // only mesh-only and overlay solids: no product
  EXPECT_NE(text.find("NEXT_ASSEMBLY_USAGE_OCCURRENCE('3','u1',"), std::string::npos);  // k follows on
  EXPECT_NE(text.find("NEXT_ASSEMBLY_USAGE_OCCURRENCE('4',"), std::string::npos);
  EXPECT_EQ(text.find("NEXT_ASSEMBLY_USAGE_OCCURRENCE('5',"), std::string::npos);
  auto counts = entity_counts(text);
  // Board 1, r1 2, u1 1, r2 2 solids; three colours (mask, dark body, terminal).
  EXPECT_EQ(counts["MANIFOLD_SOLID_BREP"], 6);
  EXPECT_EQ(counts["STYLED_ITEM"], 6);
  EXPECT_EQ(counts["COLOUR_RGB"], 3);
  EXPECT_EQ(counts["PRODUCT"], 5);
  EXPECT_NE(text.find("MANIFOLD_SOLID_BREP('terminal',"), std::string::npos);
  EXPECT_NE(text.find("MANIFOLD_SOLID_BREP('body-ic',"), std::string::npos);
  // The boxed three-station stack is written as two stations of the largest half widths.
  EXPECT_NE(text.find("CARTESIAN_POINT('',(-1.,-0.8,2.))"), std::string::npos);
  for (const auto& c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// The model's exact bounds: the board slab, and every written solid's corners placed.
std::array<double, 6> model_bounds(const BoardModel& m) {
  std::array<double, 6> b{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
  auto add = [&](const Vec3& p) {
    for (int k = 0; k < 3; ++k) b[k] = std::min(b[k], p[k]), b[3 + k] = std::max(b[3 + k], p[k]);
  };
  auto add_loop = [&](const ProfileLoop& loop, const std::function<Vec3(double, double)>& at) {
    for (std::size_t i = 0; i < loop.segments.size(); ++i) {
      const auto& s = loop.segments[i];
      add(at(s.start[0], s.start[1]));
      if (s.kind == SegmentKind::Straight) continue;
      const double r = std::hypot(s.start[0] - s.centre[0], s.start[1] - s.centre[1]);
      for (int k = 0; k < 3600; ++k) {  // dense enough for 1e-4 on small radii
        const double a = 2 * std::numbers::pi * k / 3600;
        add(at(s.centre[0] + r * std::cos(a), s.centre[1] + r * std::sin(a)));
      }
    }
  };
  if (m.profile) {
    add_loop(m.profile->loops[0], [&](double x, double y) { return Vec3{x, y, m.half_thickness}; });
    add_loop(m.profile->loops[0], [&](double x, double y) { return Vec3{x, y, -m.half_thickness}; });
  } else {
    for (const auto& loops : region_loops(m.region))
      for (const double z : {-m.half_thickness, m.half_thickness})
        add_loop(loops[0], [&](double x, double y) { return Vec3{x, y, z}; });
  }
  for (const auto& part : m.parts)
    for (const auto& solid : m.bodies[part.body].solids) {
      if (solid.kind == SolidKind::MeshOnly || solid.kind == SolidKind::Overlay) continue;
      if (const auto* e = std::get_if<Extrusion>(&solid.geometry)) {
        for (const double h : {e->bottom, e->top})
          add_loop(e->loops[0], [&](double x, double y) {
            Vec3 p;
            for (int k = 0; k < 3; ++k) p[k] = e->origin[k] + x * e->x_axis[k] + y * e->y_axis[k] + h * e->normal[k];
            return place_point(part, p);
          });
      } else {
        auto stack = std::get<BoxStack>(solid.geometry);
        if (solid.kind == SolidKind::Boxed) stack = boxed_stack(stack);
        for (const auto& st : stack.stations)
          for (const double sx : {-1.0, 1.0})
            for (const double sy : {-1.0, 1.0}) {
              Vec3 p;
              for (int k = 0; k < 3; ++k)
                p[k] = stack.origin[k] + sx * std::max(st.half_x, 0.0001) * stack.x_axis[k] +
                       sy * std::max(st.half_y, 0.0001) * stack.y_axis[k] + st.z * stack.z_axis[k];
              add(place_point(part, p));
            }
      }
    }
  return b;
}

struct StepReport {
  bool done = false;
  int free = 0;
  std::string name;
  int components = 0;
  struct Solid {
    std::string component;
    bool valid;
    double volume;
    double rgb[3];
  };
  std::vector<Solid> solids;
  double bbox[6]{};
};

StepReport occt_read(const std::string& text, const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("kv3d-step-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / (name + ".step");
  std::ofstream(file, std::ios::binary) << text;
  const auto out = dir / (name + ".txt");
  EXPECT_EQ(std::system((std::string(KV_STEP_CHECK) + " " + file.string() + " > " + out.string() + " 2>/dev/null").c_str()), 0);
  std::ifstream in(out);
  StepReport r;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string what;
    l >> what;
    if (what == "status") {
      int s;
      l >> s;
      r.done = s == 1;
    } else if (what == "free") {
      l >> r.free >> r.name;
    } else if (what == "components") {
      l >> r.components;
    } else if (what == "solid") {
      StepReport::Solid s;
      int valid;
      // Component names may hold spaces: the five numbers are the line's last words.
      std::vector<std::string> words;
      for (std::string w; l >> w;) words.push_back(w);
      const std::size_t n = words.size();
      valid = std::stoi(words[n - 5]);
      s.valid = valid == 1;
      s.volume = std::stod(words[n - 4]);
      for (int k = 0; k < 3; ++k) s.rgb[k] = std::stod(words[n - 3 + k]);
      for (std::size_t k = 0; k + 5 < n; ++k) s.component += (k ? " " : "") + words[k];
      r.solids.push_back(s);
    } else if (what == "bbox") {
      for (double& v : r.bbox) l >> v;
    }
  }
  return r;
}

// What OCCT reads must be the model: one assembly of the board and each written
// part, every solid valid, the board's volume its area times its thickness, the mask
// colour on the board, each body's colour, and the model's bounds. The first difference.
// OCCT names a product's shape by the product's name: the assembly's is the title.
std::string occt_mismatch(const StepReport& r, const BoardModel& m, const std::string& title) {
  if (!r.done) return "not read";
  if (r.free != 1 || r.name != title) return "free shapes " + std::to_string(r.free) + " " + r.name;
  std::size_t parts = 0;
  std::vector<Rgb> colours;
  double board_area = 0;
  if (m.profile) {
    for (const auto& loop : m.profile->loops) board_area += std::fabs(exact_loop_area(loop)) * (board_area == 0 ? 1 : -1);
  } else {
    board_area = m.region.area() / 1e12;
  }
  const std::size_t board_solids = m.profile ? 1 : m.region.polygons.size();
  for (std::size_t i = 0; i < board_solids; ++i) colours.push_back(m.mask_color);
  for (const auto& part : m.parts) {
    bool any = false;
    for (const auto& s : m.bodies[part.body].solids)
      if (s.kind != SolidKind::MeshOnly && s.kind != SolidKind::Overlay) {
        colours.push_back(material_color(s.material, m));
        any = true;
      }
    parts += any;
  }
  if (r.components != static_cast<int>(1 + parts)) return "components " + std::to_string(r.components);
  if (r.solids.size() != colours.size()) return "solids " + std::to_string(r.solids.size());
  double board_volume = 0;
  for (std::size_t i = 0; i < r.solids.size(); ++i) {
    const auto& s = r.solids[i];
    if (!s.valid) return "invalid solid " + std::to_string(i) + " of " + s.component;
    if (s.volume <= 0) return "volume of solid " + std::to_string(i);
    for (int k = 0; k < 3; ++k)
      if (std::fabs(s.rgb[k] - colours[i][k] / 255.0) > 0.002) return "colour of solid " + std::to_string(i);
    if (i < board_solids) board_volume += s.volume;
  }
  const double want = board_area * 2 * m.half_thickness;
  if (std::fabs(board_volume - want) > 1e-6 * want) return "board volume " + std::to_string(board_volume);
  const auto b = model_bounds(m);
  for (int k = 0; k < 6; ++k)
    if (std::fabs(r.bbox[k] - b[k]) > 1e-4) return "bounds " + std::to_string(k) + " " + std::to_string(r.bbox[k]);
  return "";
}

// OCCT reads every file back as the model; a copy that lost a part, or one whose +Z axis
// was flipped, must be caught.
TEST(StepReadBack, OpenCascade) {
  const BoardModel model = parts_model();
  const auto text = write_step(model, "Demo", FIXED);
  auto lost = model;
  lost.parts.pop_back();
  std::string flipped = text;
  flipped.replace(flipped.find("#15=DIRECTION('',(0.,0.,1.))"), 28, "#15=DIRECTION('',(0.,0.,-1.))");
  const struct {
    const char* name;
    std::string text;
    bool same;
  } rows[] = {
      {"parts", text, true},
      {"lost-part", write_step(lost, "Demo", FIXED), false},
      {"flipped-z", flipped, false},
      {"board-only", write_step(profile_board(true), "Demo", FIXED), true},
      {"region-only", write_step(profile_board(false), "Demo", FIXED), true},
  };
  const BoardModel* against[] = {&model, &model, &model, nullptr, nullptr};
  const BoardModel board_only = profile_board(true), region_only = profile_board(false);
  against[3] = &board_only;
  against[4] = &region_only;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto mismatch = occt_mismatch(occt_read(rows[i].text, rows[i].name), *against[i], "Demo");
    EXPECT_EQ(mismatch.empty(), rows[i].same) << rows[i].name << ": " << mismatch;
    if (!rows[i].same) std::printf("%s: %s\n", rows[i].name, mismatch.c_str());
  }
}

TEST(StepReadBack, BuiltBoards) {
  for (const auto& c : testing::fixture_boards) {
    auto model = build_board_model(fixture(c.design, c.bundle), nullptr, NoModels{}, {});
    ASSERT_TRUE(model) << c.design;
    const auto text = write_step(*model, c.design, FIXED);
    EXPECT_EQ(occt_mismatch(occt_read(text, c.design), *model, c.design), "") << c.design;
  }
}

// The files the read-back checks wrote go when the suite ends.
class StepRemoveReadBackFiles : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("kv3d-step-" + std::to_string(::getpid())), ignored);
  }
};
[[maybe_unused]] ::testing::Environment* const step_remove_read_back_files =
    ::testing::AddGlobalTestEnvironment(new StepRemoveReadBackFiles);

}  // namespace
}  // namespace kv_3d
