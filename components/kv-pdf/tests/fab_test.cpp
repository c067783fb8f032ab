#include "kv-pdf/fab.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kv-fabs/process.hpp"
#include "kv-pdf/frame.hpp"
#include "kv-pdf/pdf.hpp"
#include "page_walk.hpp"
#include "pdf_reader.hpp"

namespace kv_pdf {
namespace {

using kv_board::BoardHole;
using kv_geom::Coord;
using kv_geom::Point;
constexpr Coord FAB_MM = 1'000'000;

BoardHole round_hole(Point at, double d, bool plated, bool part) {
  BoardHole h;
  h.centre = at;
  h.diameter = Coord(d * FAB_MM);
  h.plated = plated;
  h.owner.kind = part ? kv_board::HoleOwner::Kind::Pad : kv_board::HoleOwner::Kind::Via;
  return h;
}

BoardHole slot_hole(Point a, Point b, double w, bool plated) {
  BoardHole h = round_hole(a, w, plated, true);
  h.shape = BoardHole::Shape::Slot;
  h.start = a;
  h.end = b;
  return h;
}

// A rounded rectangle, corners of the given radii (mm) from the lower left
// counter-clockwise.
kv_board::OutlineShape rounded(double w, double h, std::array<double, 4> r) {
  const Coord W = Coord(w * FAB_MM), H = Coord(h * FAB_MM);
  const Coord r0 = Coord(r[0] * FAB_MM), r1 = Coord(r[1] * FAB_MM), r2 = Coord(r[2] * FAB_MM), r3 = Coord(r[3] * FAB_MM);
  kv_geom::Path p{.start = {r0, 0}};
  p.line_to({W - r1, 0}).arc_to({W - r1, r1}, {W, r1}, false);
  p.line_to({W, H - r2}).arc_to({W - r2, H - r2}, {W - r2, H}, false);
  p.line_to({r3, H}).arc_to({r3, H - r3}, {0, H - r3}, false);
  p.line_to({0, r0}).arc_to({r0, r0}, {r0, 0}, false);
  kv_board::OutlineShape shape;
  shape.paths = {p};
  shape.polygons = kv_geom::PolygonSet::from_contour(*p.to_contour({.max_error = 1000}));
  return shape;
}

kv_board::BoardCutout circle_cutout(Point c, double r, bool halves) {
  kv_geom::Path p{.start = {c.x + Coord(r * FAB_MM), c.y}};
  if (halves)
    p.arc_to(c, {c.x - Coord(r * FAB_MM), c.y}, false).arc_to(c, {c.x + Coord(r * FAB_MM), c.y}, false);
  else
    p.arc_to(c, {c.x + Coord(r * FAB_MM), c.y}, false);
  kv_board::BoardCutout cut;
  cut.shape.paths = {p};
  cut.shape.polygons = kv_geom::PolygonSet::from_contour(*p.to_contour({.max_error = 1000}));
  return cut;
}

TEST(HoleTable, GroupsSortPlatedFirstViaBeforeComponentAndCountToolsApart) {
  kv_board::BuiltBoard board;
  board.holes = {round_hole({0, 0}, 3.2, false, true), round_hole({FAB_MM, 0}, 0.3, true, true),
                 round_hole({2 * FAB_MM, 0}, 0.3, true, false), round_hole({3 * FAB_MM, 0}, 0.3, true, false)};
  const auto g = group_drilled_holes(board);
  ASSERT_EQ(g.groups.size(), 3u);
  EXPECT_EQ(g.hole_group, (std::vector<std::size_t>{2, 1, 0, 0}));
  const auto rows = drill_hole_table_rows(g.groups);
  const std::vector<std::vector<std::string>> want = {
      {"", "PTH", "T01", "0.30", "Via", "2", "", ""},
      {"", "PTH", "T02", "0.30", "Component", "1", "", ""},
      {"", "NPTH", "T01", "3.20", "Mechanical", "1", "", ""}};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i].cells, want[i]);
  const auto table = drill_hole_table(g.groups);
  ASSERT_EQ(table.rows.size(), 4u);
  EXPECT_EQ(table.rows.back().cells, (std::vector<std::string>{"", "Total", "", "", "", "4", "", ""}));
  EXPECT_EQ(table.rows.back().style, RowStyle::Bold);
  EXPECT_EQ(table.columns[3].header, "\u00d8 (mm)");
  EXPECT_EQ(table.columns[7].header, "Slot W \u00d7 L (mm)");

  kv_board::BuiltBoard many;
  for (int i = 0; i < 100; ++i) many.holes.push_back(round_hole({0, 0}, 0.2 + 0.01 * i, true, false));
  const auto m = drill_hole_table_rows(group_drilled_holes(many).groups);
  EXPECT_EQ(m[8].cells[2], "T09");
  EXPECT_EQ(m[9].cells[2], "T10");
  EXPECT_EQ(m[99].cells[2], "T100");
}

TEST(HoleTable, SlotsMergeEqualSizesAndTheTotalsShowSlotsOnlyWhenThere) {
  kv_board::BuiltBoard board;
  for (int i = 0; i < 3; ++i) board.holes.push_back(slot_hole({0, 0}, {1'500'000, 0}, 1, true));
  board.holes.push_back(slot_hole({0, 0}, {0, 2 * FAB_MM}, 1, true));
  board.holes.push_back(slot_hole({5 * FAB_MM, 5 * FAB_MM}, {5 * FAB_MM, 5 * FAB_MM}, 1, true));  // ends equal
  const auto g = group_drilled_holes(board);
  ASSERT_EQ(g.groups.size(), 1u);
  const auto table = drill_hole_table(g.groups);
  EXPECT_EQ(table.rows[0].cells,
            (std::vector<std::string>{"", "PTH", "T01", "1.00", "Component", "1", "4",
                                      "1.00 \u00d7 2.50 (3), 1.00 \u00d7 3.00"}));
  EXPECT_EQ(table.rows[1].cells[5], "1");
  EXPECT_EQ(table.rows[1].cells[6], "4");
  kv_board::BuiltBoard only;
  only.holes.push_back(slot_hole({0, 0}, {FAB_MM, 0}, 0.8, false));
  const auto t2 = drill_hole_table(group_drilled_holes(only).groups);
  EXPECT_EQ(t2.rows[0].cells[5], "");
  EXPECT_EQ(t2.rows[1].cells[5], "0");
  EXPECT_EQ(t2.rows[1].cells[6], "1");
  kv_board::BuiltBoard no_slots;
  no_slots.holes.push_back(round_hole({0, 0}, 1, true, false));
  EXPECT_EQ(drill_hole_table(group_drilled_holes(no_slots).groups).rows[1].cells[6], "");
}

TEST(HoleTable, MechanicalFeaturesSortLeftToRightAndNameCircles) {
  kv_board::BuiltBoard board;
  board.holes = {round_hole({0, 5 * FAB_MM}, 3.2, false, true), round_hole({0, -5 * FAB_MM}, 2, false, true),
                 slot_hole({10 * FAB_MM, 0}, {13 * FAB_MM, 1}, 1, false),
                 slot_hole({-2 * FAB_MM, 0}, {-2 * FAB_MM, 0}, 1.5, false),
                 round_hole({-9 * FAB_MM, 0}, 0.4, true, false)};  // plated: not a feature
  board.cutouts = {circle_cutout({20 * FAB_MM, 0}, 2, false), circle_cutout({30 * FAB_MM, 0}, 2, true),
                   circle_cutout({0, 5 * FAB_MM}, 1, false)};
  const auto f = mechanical_features(board);
  ASSERT_EQ(f.size(), 7u);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"M1", "Hole \u00d81.50"},  {"M2", "Hole \u00d82.00"},   {"M3", "Hole \u00d83.20"},
      {"M4", "Cutout \u00d82.00"}, {"M5", "Slot 1.00 \u00d7 4.00"}, {"M6", "Cutout \u00d84.00"},
      {"M7", "Cutout 4.00 \u00d7 4.00"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(f[i].label, want[i].first) << i;
    EXPECT_EQ(f[i].description, want[i].second) << i;
  }
  // The slot's midpoint rounds half away from zero: (0 + 1) / 2 nm is 1.
  EXPECT_EQ(f[4].at, (Point{11'500'000, 1}));
  EXPECT_NEAR(f[4].half_extent, 2.0, 1e-9);
  const auto rows = feature_table_rows(f, {1, 0});
  EXPECT_EQ(rows[2].cells, (std::vector<std::string>{"M3", "Hole \u00d83.20", "0.00", "5.00"}));
  EXPECT_EQ(feature_table(f, {0, 0}).columns[1].header, "Feature (mm)");
}

TEST(FabricationDrawing, PaperByTheBoardAndItsDimensions) {
  struct Row {
    double w, h, paper;
  } rows[] = {{100, 80, 297}, {137.4, 10, 297}, {137.5, 10, 420}, {10, 122.1, 420}, {10, 122, 297}};
  for (const auto& r : rows) EXPECT_EQ(fabrication_paper(r.w, r.h).first, r.paper) << r.w << " " << r.h;
}

struct FabFixture {
  kv_board::BuiltBoard board;
  FabFixture() {
    board.outline = rounded(40, 30, {1, 1, 1, 1});
    board.copper_layers = {kv_board::F_CU, kv_board::B_CU};
    board.holes = {round_hole({5 * FAB_MM, 5 * FAB_MM}, 0.3, true, false),
                   round_hole({10 * FAB_MM, 5 * FAB_MM}, 1.0, true, true),
                   round_hole({20 * FAB_MM, 15 * FAB_MM}, 3.2, false, true),
                   slot_hole({30 * FAB_MM, 10 * FAB_MM}, {30 * FAB_MM, 14 * FAB_MM}, 1, false)};
    const auto* jlc = kv_fabs::find_profile("jlcpcb");
    if (jlc && !jlc->processes.empty()) {
      board.process.process = {jlc, &jlc->processes.front()};
      board.process.options = kv_fabs::default_options(board.process.process);
    }
  }
  BoardSource source() const { return BoardSource{.design_name = "Fab", .board = board}; }
};

std::vector<std::string> all_texts(const std::vector<PdfPage>& pages) {
  std::vector<std::string> out;
  for (const auto& p : pages)
    for (const auto& op : p.ops)
      if (const auto* t = std::get_if<TextRun>(&op)) out.push_back(t->text);
  return out;
}

bool fab_has(const std::vector<std::string>& texts, std::string_view want) {
  return std::find(texts.begin(), texts.end(), want) != texts.end();
}

TEST(FabricationDrawing, NoOutlineIsTheOneError) {
  kv_board::BuiltBoard board;
  const auto doc = draw_fabrication_drawing(BoardSource{.board = board}, PdfOptions::make());
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "The board has no outline to draw.");
}

TEST(FabricationDrawing, RadiusCalloutsGoToTheTopLeftAndStopAtThree) {
  FabFixture f;
  auto doc = draw_fabrication_drawing(f.source(), PdfOptions::make());
  ASSERT_TRUE(doc) << doc.error();
  auto texts = all_texts(doc->pages);
  EXPECT_TRUE(fab_has(texts, "R1.00 (4\u00d7)"));
  EXPECT_TRUE(fab_has(texts, "40.00"));
  EXPECT_TRUE(fab_has(texts, "30.00"));
  // The callout's leader points up and left from the top-left corner: right-aligned.
  for (const auto& op : doc->pages[0].ops)
    if (const auto* t = std::get_if<TextRun>(&op); t && t->text == "R1.00 (4\u00d7)") {
      EXPECT_EQ(t->align, TextAlign::Right);
    }
  f.board.outline = rounded(40, 30, {0.5, 1, 2, 3});
  doc = draw_fabrication_drawing(f.source(), PdfOptions::make());
  ASSERT_TRUE(doc);
  texts = all_texts(doc->pages);
  for (const char* r : {"R0.50", "R1.00", "R2.00"}) EXPECT_TRUE(fab_has(texts, r)) << r;
  EXPECT_FALSE(fab_has(texts, "R3.00"));
}

TEST(FabricationDrawing, PagesBookmarksTablesAndNotesReadBack) {
  FabFixture f;
  ASSERT_TRUE(f.board.process.process.profile) << "the jlcpcb profile is built in";
  auto doc = draw_fabrication_drawing(f.source(), PdfOptions::make());
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->pages.size(), 2u);
  ASSERT_EQ(doc->outline.size(), 2u);
  EXPECT_EQ(doc->outline[0].title, "Outline and drills");
  EXPECT_EQ(doc->outline[1].title, "Stackup and notes");
  EXPECT_EQ(doc->outline[1].page, 1u);
  EXPECT_TRUE(doc->pages[0].scale);
  EXPECT_FALSE(doc->pages[1].scale);
  for (const auto& p : doc->pages) {
    EXPECT_EQ(p.title, "Fabrication drawing");
    const auto faults = ::kv_pdf::testing::frame_faults(p);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
  const auto texts = all_texts(doc->pages);
  for (const char* want : {"T01", "T02", "M1", "M2", "Mechanical features (non-plated)", "Notes", "1.",
                           "Cross-section (not to scale)", "Top solder mask", "Finished thickness"})
    EXPECT_TRUE(fab_has(texts, want)) << want;

  auto framed = frame_pages(doc->pages, {.design_name = "Fab"}, doc->pages.size());
  const auto file = write_pdf_document(framed, doc->outline, {.title = "Fabrication drawing"});
  ASSERT_TRUE(file);
  const auto path = ::kv_pdf::testing::save_pdf(*file, "fabrication");
  const auto check = ::kv_pdf::testing::run_command("qpdf --check " + path);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const auto text = ::kv_pdf::testing::run_command("pdftotext -layout " + path + " -");
  for (const char* want : {"T01", "M1", "R1.00 (4\u00d7)", "Stackup and fabrication notes", "1 of 2",
                           "2 of 2", "Do not scale this drawing"})
    EXPECT_NE(text.output.find(want), std::string::npos) << want;
  const auto info = ::kv_pdf::testing::run_command("pdfinfo " + path);
  EXPECT_NE(info.output.find("841.89 x 595.276 pts (A4)"), std::string::npos) << info.output;
}

TEST(FabricationNotes, ConditionsAndNumbersCloseUp) {
  FabFixture f;
  const auto groups = group_drilled_holes(f.board).groups;
  const auto facts = fab_facts(f.source());
  auto options = PdfOptions::make();
  auto notes = fabrication_notes(f.source(), options, facts, groups);
  auto starts = [&](std::string_view head) {
    return std::ranges::count_if(notes, [&](const std::string& n) { return n.starts_with(head); });
  };
  EXPECT_EQ(starts("Copper as designed"), 0);  // no tracks, gaps or pours
  EXPECT_EQ(starts("Holes (4, finished sizes): smallest plated component hole 1.00 mm; smallest "
                   "non-plated hole 3.20 mm; narrowest slot 1.00 mm."),
            1);
  EXPECT_EQ(starts("Build and inspect to IPC-6012 Class 2; workmanship to IPC-A-600 Class 2."), 1);
  EXPECT_EQ(starts("Solder mask: "), 1);
  EXPECT_TRUE(notes.back().starts_with("Do not scale this drawing."));
  EXPECT_TRUE(notes[0].starts_with("Fabricate to "));
  EXPECT_NE(notes[0].find("a 2-layer board, 40.00 \u00d7 30.00 mm"), std::string::npos) << notes[0];
  EXPECT_TRUE(notes[2].find("inner copper") == std::string::npos);
  EXPECT_TRUE(notes[4].ends_with("no silkscreen.")) << notes[4];
  options.state_ipc_class = false;
  EXPECT_EQ(fabrication_notes(f.source(), options, facts, groups).size(), notes.size() - 1);
  options.state_ipc_class = true;
  options.ipc_class = 3;
  notes = fabrication_notes(f.source(), options, facts, groups);
  EXPECT_EQ(starts("Build and inspect to IPC-6012 Class 3; workmanship to IPC-A-600 Class 3."), 1);

  // Silkscreen on the bottom only.
  kv_board::BoardGraphic silk;
  silk.layer = {1, 1};
  f.board.drawings.push_back(silk);
  notes = fabrication_notes(f.source(), options, facts, groups);
  EXPECT_TRUE(notes[4].ends_with("silkscreen on the bottom.")) << notes[4];
}

TEST(FabricationNotes, NotesThatDoNotFitRunOnUntilEveryOneIsDrawn) {
  std::vector<std::string> notes;
  for (int i = 0; i < 80; ++i)
    notes.push_back("Note " + std::to_string(i + 1) +
                    " says a good deal about the board so that it wraps over more than one line "
                    "of the notes box on the page.");
  PdfPage page{.width = 297, .height = 210};
  const auto left = draw_numbered_notes(page, {150, 27}, {283, 173}, notes, 1);
  ASSERT_FALSE(left.empty());
  ASSERT_LT(left.size(), notes.size());
  const auto more = note_continuation_pages(notes, left, 297, 210);
  ASSERT_GE(more.size(), 2u);  // more than one continuation page is needed
  // Every number from 1 to 80 is drawn exactly once over all pages.
  std::vector<PdfPage> all{page};
  all.insert(all.end(), more.begin(), more.end());
  const auto texts = all_texts(all);
  for (int i = 1; i <= 80; ++i)
    EXPECT_EQ(std::ranges::count(texts, std::to_string(i) + "."), 1) << i;
  for (const auto& p : more) {
    EXPECT_EQ(p.title, "Fabrication drawing");
    EXPECT_TRUE(fab_has(all_texts({p}), "Fabrication notes (continued)"));
    EXPECT_TRUE(::kv_pdf::testing::frame_faults(p).empty());
  }
  // A box too short for the first note returns them all.
  PdfPage tiny;
  EXPECT_EQ(draw_numbered_notes(tiny, {0, 0}, {100, 10}, notes, 1).size(), notes.size());
}

TEST(FabricationNotes, CopperGapCountsOnlyDifferentNetsUnderOneMillimetre) {
  kv_board::BuiltBoard board;
  board.copper_layers = {kv_board::F_CU};
  auto item = [&](Point a, std::optional<std::size_t> net, std::size_t index) {
    kv_board::CopperItem c;
    c.net = net;
    c.source = {kv_board::CopperSource::Kind::Via, index, 0};
    c.stroke = kv_board::Stroke::dot(a, 200'000);
    c.layer = kv_board::F_CU;
    board.copper.push_back(c);
  };
  item({0, 0}, 1, 0);
  item({500'000, 0}, 1, 1);      // same net, 300 um apart: skipped
  item({0, 700'000}, 2, 2);      // other net, 500 um edge to edge
  item({0, 1'050'000}, 3, 3);    // touching item 2's neighbour at 150 um from item 2
  item({5 * FAB_MM, 0}, 4, 4);       // far away
  std::vector<std::pair<kv_geom::Rect, std::size_t>> boxes;
  for (std::size_t i = 0; i < board.copper.size(); ++i) boxes.push_back({board.copper[i].stroke.bounds(), i});
  board.copper_trees = {kv_board::CopperTree(boxes)};
  const auto gap = copper_gap(board);
  ASSERT_TRUE(gap);
  EXPECT_NEAR(*gap, 150'000, 1);
  board.copper.resize(2);
  board.copper_trees = {kv_board::CopperTree({{board.copper[0].stroke.bounds(), 0},
                                              {board.copper[1].stroke.bounds(), 1}})};
  EXPECT_FALSE(copper_gap(board));
}

}  // namespace
}  // namespace kv_pdf
