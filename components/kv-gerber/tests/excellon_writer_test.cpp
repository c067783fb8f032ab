// The Excellon writer: the short metric file byte for byte, tools and their numbering,
// number texts, refusals, and the drilling order against a brute-force walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kv-gerber/excellon_writer.hpp"

namespace kv_gerber {
namespace {

constexpr Coord EXCELLON_WRITER_MM = 1'000'000;
using kv_geom::COORD_LIMIT;

GerberHeader drill_header(FileFunction f = FileFunction::plated_drill(1, 2, DrillSpan::Through)) {
  GerberHeader h;
  h.title = "PTH holes";
  h.software_version = "1.1.0";
  h.file_function = std::move(f);
  return h;
}

ExcellonWriter make(bool route = false, bool inch = false,
                    FileFunction f = FileFunction::plated_drill(1, 2, DrillSpan::Through)) {
  auto w = ExcellonWriter::new_(drill_header(std::move(f)), route, inch);
  EXPECT_TRUE(w);
  return std::move(*w);
}

const std::string HEAD =
    "M48\n"
    "; DRILL file Korvane 1.1.0: PTH holes\n"
    "; FORMAT={-:-/ absolute / metric / decimal}\n"
    "; #@! TF.GenerationSoftware,Korvane,Korvane,1.1.0\n"
    "; #@! TF.SameCoordinates\n"
    "; #@! TF.FileFunction,Plated,1,2,PTH\n"
    "; #@! TF.FilePolarity,Positive\n"
    "; #@! TF.Part,Single\n"
    "FMAT,2\n"
    "METRIC\n";

TEST(Excellon, ShortMetricFile) {
  ExcellonWriter w = make(true);
  ASSERT_TRUE(w.add_hole(10 * EXCELLON_WRITER_MM, -5'250'000, 300'000, AperFunction::via_drill()));
  ASSERT_TRUE(w.add_slot(20 * EXCELLON_WRITER_MM, 0, 22 * EXCELLON_WRITER_MM, 0, EXCELLON_WRITER_MM, AperFunction::component_drill(false)));
  EXPECT_EQ(write_excellon(std::move(w)), HEAD +
                                              "; #@! TA.AperFunction,ViaDrill\n"
                                              "T01C0.300\n"
                                              "; #@! TA.AperFunction,ComponentDrill\n"
                                              "T02C1.000\n"
                                              "%\nG90\nG05\n"
                                              "T01\nX10.0Y-5.25\n"
                                              "T02\nG00X20.0Y0.0\nM15\nG01X22.0Y0.0\nM16\nG05\n"
                                              "M30\n");
}

TEST(Excellon, EmptyAndCannedSlots) {
  EXPECT_EQ(write_excellon(make()), HEAD + "%\nG90\nG05\nM30\n");
  ExcellonWriter w = make(false);
  ASSERT_TRUE(w.add_slot(20 * EXCELLON_WRITER_MM, 0, 22 * EXCELLON_WRITER_MM, 0, EXCELLON_WRITER_MM, AperFunction::component_drill(false)));
  ASSERT_TRUE(w.add_slot(22 * EXCELLON_WRITER_MM, 0, 20 * EXCELLON_WRITER_MM, 0, EXCELLON_WRITER_MM, AperFunction::component_drill(false)));
  ASSERT_TRUE(w.add_slot(20 * EXCELLON_WRITER_MM, 0, 22 * EXCELLON_WRITER_MM, 0, EXCELLON_WRITER_MM, AperFunction::component_drill(false)));
  EXPECT_EQ(write_excellon(std::move(w)),
            HEAD +
                "; #@! TA.AperFunction,ComponentDrill\nT01C1.000\n%\nG90\nG05\nT01\n"
                "X20.0Y0.0G85X22.0Y0.0\nX22.0Y0.0G85X20.0Y0.0\nM30\n");
}

TEST(Excellon, ToolsAndHoles) {
  ExcellonWriter w = make();
  ASSERT_TRUE(w.add_hole(EXCELLON_WRITER_MM, EXCELLON_WRITER_MM, 300'000, AperFunction::component_drill(false)));
  ASSERT_TRUE(w.add_hole(EXCELLON_WRITER_MM, EXCELLON_WRITER_MM, 300'000, AperFunction::via_drill(ViaProtection::Ia)));
  ASSERT_TRUE(w.add_hole(EXCELLON_WRITER_MM, EXCELLON_WRITER_MM, 300'000, AperFunction::via_drill()));
  ASSERT_TRUE(w.add_hole(EXCELLON_WRITER_MM, EXCELLON_WRITER_MM, 300'000, AperFunction::via_drill()));  // the same hole again
  ASSERT_TRUE(w.add_hole(EXCELLON_WRITER_MM, EXCELLON_WRITER_MM, 317'500, AperFunction::via_drill()));
  ASSERT_TRUE(w.add_hole(2 * EXCELLON_WRITER_MM, EXCELLON_WRITER_MM, 800'000, AperFunction::via_drill()));
  EXPECT_EQ(write_excellon(std::move(w)),
            HEAD +
                "; #@! TA.AperFunction,ViaDrill\nT01C0.300\n"
                "; #@! TA.AperFunction,ViaDrill,Ia\nT02C0.300\n"
                "; #@! TA.AperFunction,ComponentDrill\nT03C0.300\n"
                "; #@! TA.AperFunction,ViaDrill\nT04C0.3175\nT05C0.800\n"
                "%\nG90\nG05\n"
                "T01\nX1.0Y1.0\nT02\nX1.0Y1.0\nT03\nX1.0Y1.0\nT04\nX1.0Y1.0\nT05\nX2.0Y1.0\n"
                "M30\n");
}

TEST(Excellon, InchTexts) {
  const std::pair<Coord, const char*> cases[] = {
      {800'000, "0.0315"}, {1'270, "0.0001"},      {-1'270, "-0.0001"},        {-1'000, "0.0000"},
      {1'269, "0.0000"},   {25'400'000, "1.0000"}, {-254'000'000, "-10.0000"}, {0, "0.0000"},
  };
  for (const auto& [nm, text] : cases) EXPECT_EQ(inch_text(nm), text) << nm;
  const std::pair<Coord, const char*> tools[] = {{800'000, "0.800"},
                                                 {317'500, "0.3175"},
                                                 {EXCELLON_WRITER_MM, "1.000"},
                                                 {1, "0.000001"},
                                                 {12'340'000, "12.340"}};
  for (const auto& [nm, text] : tools) EXPECT_EQ(mm_tool_text(nm), text) << nm;
  ExcellonWriter w = make(false, true);
  ASSERT_TRUE(w.add_hole(25'400'000, -1'270, 800'000, AperFunction::via_drill()));
  const std::string t = write_excellon(std::move(w));
  EXPECT_NE(t.find("; FORMAT={-:-/ absolute / inch / decimal}\n"), std::string::npos);
  EXPECT_NE(t.find("FMAT,2\nINCH\n"), std::string::npos);
  EXPECT_NE(t.find("T01C0.0315\n"), std::string::npos);
  EXPECT_NE(t.find("T01\nX1.0000Y-0.0001\nM30\n"), std::string::npos);
}

TEST(Excellon, TextsAreSafe) {
  GerberHeader h = drill_header();
  h.title = "a;b\xC3\xA9";
  h.software_version = "1;2";
  h.project = ProjectId{"x;y", "f81d4fae-7dec-11d0-a765-00a0c91e6bf6", "1"};
  auto w = ExcellonWriter::new_(h, false, false);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->add_hole(0, 0, EXCELLON_WRITER_MM, AperFunction::with_text(AperKind::OtherDrill, "p;q")));
  const std::string t = write_excellon(std::move(*w));
  EXPECT_NE(t.find("; DRILL file Korvane 1_2: a_b_\n"), std::string::npos);
  EXPECT_NE(t.find("; #@! TF.GenerationSoftware,Korvane,Korvane,1\\u003B2\n"), std::string::npos);
  EXPECT_NE(t.find("; #@! TF.ProjectId,x\\u003By,"), std::string::npos);
  EXPECT_NE(t.find("; #@! TA.AperFunction,OtherDrill,p\\u003Bq\n"), std::string::npos);
}

TEST(Excellon, Refusals) {
  auto legend =
      ExcellonWriter::new_(drill_header(FileFunction::legend(BoardSide::Bot)), false, false);
  ASSERT_FALSE(legend);
  EXPECT_EQ(legend.error().text(),
            "a drill file's function must be Plated or NonPlated, not Legend,Bot");
  GerberHeader negative = drill_header(FileFunction::non_plated_drill(1, 2, DrillSpan::Through));
  negative.negative = true;
  EXPECT_EQ(ExcellonWriter::new_(negative, false, false).error().text(),
            "drill and rout files are always positive (Gerber 2026.05 §5.6.4)");

  ExcellonWriter w = make();
  EXPECT_EQ(w.add_hole(0, 0, 0, AperFunction::via_drill()).error().text(),
            "a hole's diameter must be positive, not 0 nm");
  EXPECT_EQ(w.add_slot(5, 5, 5, 5, -3, AperFunction::via_drill()).error().text(),
            "a slot needs two different ends; drill a hole for a round one");
  EXPECT_EQ(w.add_slot(5, 5, 6, 5, -3, AperFunction::via_drill()).error().text(),
            "a hole's diameter must be positive, not -3 nm");
  EXPECT_EQ(w.add_hole(0, 0, EXCELLON_WRITER_MM, AperFunction::of(AperKind::ComponentPad)).error().text(),
            "a ComponentPad aperture doesn't belong in a Plated,1,2,PTH file (Gerber 2026.05 "
            "§5.6.10)");
  auto far = w.add_slot(0, 0, 0, 1'000'000'001, EXCELLON_WRITER_MM, AperFunction::via_drill());
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().kind(), GerberError::Kind::Geometry);
  EXPECT_TRUE(w.tools().empty());
  for (Coord d = 1; d <= 99; ++d)
    ASSERT_TRUE(w.add_hole(0, 0, d * 1000, AperFunction::via_drill()));
  EXPECT_EQ(w.add_hole(0, 0, 100'000, AperFunction::via_drill()).error().text(),
            "a drill file can declare at most 99 tools (XNC §3.4); use fewer hole sizes");
  EXPECT_TRUE(w.add_hole(5, 5, 50'000, AperFunction::via_drill()));
  EXPECT_EQ(w.tools().size(), 99u);
}

TEST(Excellon, StartsAtTheLowerLeftOfHolesAndSlotStarts) {
  ExcellonWriter w = make(true);
  ASSERT_TRUE(w.add_hole(5 * EXCELLON_WRITER_MM, 5 * EXCELLON_WRITER_MM, EXCELLON_WRITER_MM, AperFunction::via_drill()));
  ASSERT_TRUE(w.add_hole(EXCELLON_WRITER_MM, 9 * EXCELLON_WRITER_MM, EXCELLON_WRITER_MM, AperFunction::via_drill()));
  // The slot's end lies further down-left, but only starts count for the box.
  ASSERT_TRUE(w.add_slot(3 * EXCELLON_WRITER_MM, 2 * EXCELLON_WRITER_MM, -50 * EXCELLON_WRITER_MM, -50 * EXCELLON_WRITER_MM, 2 * EXCELLON_WRITER_MM, AperFunction::via_drill()));
  EXPECT_EQ(drill_bounds(w.tools()), (kv_geom::Rect{EXCELLON_WRITER_MM, 2 * EXCELLON_WRITER_MM, 5 * EXCELLON_WRITER_MM, 9 * EXCELLON_WRITER_MM}));
  const std::string t = write_excellon(std::move(w));
  // From (1, 2): (5, 5) is 5 away, (1, 9) 7.
  EXPECT_NE(t.find("T01\nX5.0Y5.0\nX1.0Y9.0\n"), std::string::npos);
  EXPECT_EQ(drill_bounds({}), std::nullopt);
}

// The rule walked plainly: every remaining point, the least exact squared distance, then
// x, y and index.
std::vector<std::size_t> brute_order(const std::vector<Point>& pts, Point start) {
  std::vector<bool> used(pts.size());
  std::vector<std::size_t> out;
  Point cur = start;
  for (std::size_t k = 0; k < pts.size(); ++k) {
    std::size_t best = pts.size();
    kv_geom::I128 best_d = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (used[i]) continue;
      const kv_geom::I128 dx = pts[i].x - cur.x, dy = pts[i].y - cur.y;
      const kv_geom::I128 d = dx * dx + dy * dy;
      const bool better = best == pts.size() || d < best_d ||
                          (d == best_d && (pts[i].x < pts[best].x ||
                                           (pts[i].x == pts[best].x && pts[i].y < pts[best].y)));
      if (better) {
        best = i;
        best_d = d;
      }
    }
    used[best] = true;
    out.push_back(best);
    cur = pts[best];
  }
  return out;
}

TEST(Excellon, DrillOrder) {
  EXPECT_EQ(drill_order(std::vector<Point>{{1, 0}, {0, 1}, {-1, 0}}, {0, 0}),
            (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_TRUE(drill_order({}, {0, 0}).empty());
  EXPECT_EQ(drill_order(std::vector<Point>{{3, 3}, {3, 3}}, {0, 0}),
            (std::vector<std::size_t>{0, 1}));
  std::mt19937_64 rng(108);
  for (int round = 0; round < 20; ++round) {
    // Points on a coarse grid give many exact ties; a fine one almost none.
    const Coord step = round % 2 ? 1 : 250'000;
    std::uniform_int_distribution<Coord> c(-40, 40);
    std::vector<Point> pts;
    for (int i = 0; i < 300; ++i) pts.push_back({c(rng) * step, c(rng) * step});
    const Point start{c(rng) * step, c(rng) * step};
    EXPECT_EQ(drill_order(pts, start), brute_order(pts, start)) << round;
  }
}

// Hole sets shaped like boards: clusters of close holes, holes on an exact pitch (every
// step a many-way tie), a dense row, holes at the edge of the coordinate range and past
// it, and starts inside, on and far outside the set. Large enough that the walk thins
// the set out and the search has to reach far for the leftovers.
TEST(Excellon, DrillOrderOnBoardShapedSets) {
  enum class Shape { Clusters, Pitch, PitchWithGaps, Row, Edge, Wide };
  struct Case {
    const char* name;
    Shape shape;
    Point start;
  };
  const Case cases[] = {
      {"clusters", Shape::Clusters, {0, 0}},
      {"pitch from a hole", Shape::Pitch, {0, 0}},
      {"pitch from between four holes", Shape::Pitch, {635'000, 635'000}},
      {"pitch far outside", Shape::Pitch, {-COORD_LIMIT, COORD_LIMIT}},
      {"pitch from past the range", Shape::Pitch, {-4 * COORD_LIMIT, 0}},
      {"pitch with gaps", Shape::PitchWithGaps, {3 * 1'270'000, 0}},
      {"row", Shape::Row, {-5, 7}},
      {"edge of the range", Shape::Edge, {COORD_LIMIT, -COORD_LIMIT}},
      {"past the range", Shape::Wide, {0, 0}},
      // Level with the middle of two holes of the lattice's last column.
      {"past the range beside a column",
       Shape::Wide,
       {2 * COORD_LIMIT + 500, 2 * COORD_LIMIT - 4500}},
  };
  std::mt19937_64 rng(2208);
  for (const Case& c : cases) {
    for (int round = 0; round < 3; ++round) {
      std::vector<Point> pts;
      switch (c.shape) {
        case Shape::Clusters: {
          std::uniform_int_distribution<Coord> centre(-50 * EXCELLON_WRITER_MM, 50 * EXCELLON_WRITER_MM);
          std::normal_distribution<double> spread(0.0, 400'000.0);
          std::vector<Point> centres;
          for (int i = 0; i < 12; ++i) centres.push_back({centre(rng), centre(rng)});
          for (int i = 0; i < 1500; ++i) {
            const Point at = centres[static_cast<std::size_t>(i) % centres.size()];
            pts.push_back(
                {at.x + static_cast<Coord>(spread(rng)), at.y + static_cast<Coord>(spread(rng))});
          }
          break;
        }
        case Shape::Pitch:
        case Shape::PitchWithGaps: {
          // Sparse lattices put the nearest hole exactly on a cell's edge now and then.
          const Coord pitches[] = {1'270'000, 1, 5};
          const double kept[] = {0.5, 0.2, 0.08};
          const Coord pitch = c.shape == Shape::Pitch ? 1'270'000 : pitches[round];
          const Coord side = c.shape == Shape::Pitch ? 40 : 80;
          std::bernoulli_distribution keep(c.shape == Shape::Pitch ? 1.0 : kept[round]);
          for (Coord i = 0; i < side; ++i)
            for (Coord j = 0; j < side; ++j)
              if (keep(rng)) pts.push_back({i * pitch, j * pitch});
          std::shuffle(pts.begin(), pts.end(), rng);
          break;
        }
        case Shape::Row: {
          std::uniform_int_distribution<Coord> x(0, 3000);
          for (int i = 0; i < 1500; ++i) pts.push_back({x(rng) * 100, 0});
          break;
        }
        case Shape::Edge:
        case Shape::Wide: {
          const Coord reach = c.shape == Shape::Edge ? COORD_LIMIT : 2 * COORD_LIMIT;
          std::uniform_int_distribution<Coord> far(-reach, reach);
          std::uniform_int_distribution<Coord> step(-20, 20);
          for (int i = 0; i < 700; ++i) pts.push_back({far(rng), far(rng)});
          for (Coord i = 0; i < 10; ++i)
            for (Coord j = 0; j < 10; ++j) pts.push_back({reach - i * 1000, reach - j * 1000});
          for (int i = 0; i < 100; ++i) pts.push_back({step(rng), -reach});
          break;
        }
      }
      EXPECT_EQ(drill_order(pts, c.start), brute_order(pts, c.start)) << c.name << " " << round;
    }
  }
}

}  // namespace
}  // namespace kv_gerber
