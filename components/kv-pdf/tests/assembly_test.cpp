#include "kv-pdf/assembly.hpp"

#include <gtest/gtest.h>

#include "kv-pdf/frame.hpp"
#include "page_walk.hpp"
#include "pdf_reader.hpp"

namespace kv_pdf {
namespace {

using kv_board::BoardPad;
using kv_board::BoardPart;
using kv_geom::Coord;
using kv_geom::Point;
constexpr Coord MM = 1'000'000;

// A hand-made board with everything the drawing looks at: an outline, pads,
// a round hole and a slot, fabrication outlines, a courtyard-only part, a part
// left off, a board-only test point and a part on the bottom.
struct Fixture {
  kv_board::BuiltBoard board;

  void set_outline(double w, double h) {
    const std::vector<Point> corners{{0, 0}, {Coord(w * MM), 0}, {Coord(w * MM), Coord(h * MM)},
                                     {0, Coord(h * MM)}};
    auto path = kv_geom::Path::from_points(corners);
    path->close();
    board.outline.paths = {*path};
    board.outline.polygons = kv_geom::PolygonSet::from_contour(kv_geom::Contour{corners});
  }

  std::size_t add(std::string id, std::string designator, Point at, bool bottom,
                  bool fab_outline = true) {
    BoardPart p;
    p.id = std::move(id);
    p.designator = std::move(designator);
    p.footprint = "R_0603";
    p.value = "10k";
    p.placed = true;
    p.bottom = bottom;
    p.position = at;
    p.bounds = {at.x - 2 * MM, at.y - MM, at.x + 2 * MM, at.y + MM};
    p.courtyard = {{at.x - 2 * MM, at.y - MM}, {at.x + 2 * MM, at.y - MM},
                   {at.x + 2 * MM, at.y + MM}, {at.x - 2 * MM, at.y + MM}};
    const std::size_t index = board.parts.size();
    p.pads = {board.pads.size(), board.pads.size() + 2};
    for (int k : {-1, 1}) {
      BoardPad pad;
      pad.number = k < 0 ? "1" : "2";
      pad.position = {at.x + k * MM, at.y};
      pad.layers = {bottom ? kv_board::B_CU : kv_board::F_CU};
      pad.shape.shape = kv_board::BoardPadShape::Rect{800'000, 800'000};
      pad.stroke = kv_board::Stroke::dot(pad.position, 800'000);
      pad.part = index;
      board.pads.push_back(pad);
    }
    board.parts.push_back(p);
    if (fab_outline)
      for (int k = 0; k < 4; ++k) {
        kv_board::BoardGraphic g;
        g.owner = {kv_board::ArtOwner::Kind::Part, index};
        g.shape = kv_board::BoardGraphic::Line{p.courtyard[k], p.courtyard[(k + 1) % 4]};
        g.width = 100'000;
        g.layer = {4, std::uint8_t(bottom ? 1 : 0)};
        board.drawings.push_back(g);
      }
    return index;
  }

  Fixture() {
    set_outline(60, 30);
    add("r1", "R1", {10 * MM, 10 * MM}, false);
    board.parts[add("c1", "C1", {20 * MM, 10 * MM}, false)].do_not_place = true;
    add("u1", "U1", {30 * MM, 20 * MM}, false, false);
    const auto tp = add("tp1", "TP1", {45 * MM, 20 * MM}, false);
    board.parts[tp].exclude_from_bom = board.parts[tp].exclude_from_position = true;
    add("r2", "R2", {40 * MM, 10 * MM}, true);
    kv_board::BoardHole round;
    round.centre = {5 * MM, 25 * MM};
    round.diameter = 3 * MM;
    board.holes.push_back(round);
    kv_board::BoardHole slot;
    slot.shape = kv_board::BoardHole::Shape::Slot;
    slot.start = {50 * MM, 5 * MM};
    slot.end = {55 * MM, 5 * MM};
    slot.centre = {52'500'000, 5 * MM};
    slot.diameter = MM;
    board.holes.push_back(slot);
  }

  BoardSource source() const { return BoardSource{.design_name = "Test", .board = board}; }
};

std::vector<const TextRun*> texts(const PdfPage& page) {
  std::vector<const TextRun*> out;
  for (const auto& op : page.ops)
    if (const auto* t = std::get_if<TextRun>(&op)) out.push_back(t);
  return out;
}

const TextRun* find_text(const PdfPage& page, std::string_view text) {
  for (const auto* t : texts(page))
    if (t->text == text) return t;
  return nullptr;
}

template <class F>
std::vector<const PdfPath*> paths_where(const PdfPage& page, F f) {
  std::vector<const PdfPath*> out;
  for (const auto& op : page.ops)
    if (const auto* p = std::get_if<PdfPath>(&op); p && f(*p)) out.push_back(p);
  return out;
}

TEST(AssemblyDrawing, TopSideDrawsEveryMarkAndTheListBeside) {
  Fixture f;
  f.set_outline(60, 140);  // drawn at 3:4, leaving room for the list
  auto options = PdfOptions::make();
  options.show_values = true;
  const auto drawn = draw_assembly_drawing(f.source(), options, 0);
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->pages.size(), 1u);
  const PdfPage& page = drawn->pages[0];
  EXPECT_EQ(page.width, 297);
  EXPECT_EQ(page.height, 210);
  EXPECT_EQ(page.title, "Assembly drawing, top side");
  ASSERT_TRUE(page.scale);
  ASSERT_EQ(drawn->outline.size(), 1u);
  EXPECT_EQ(drawn->outline[0].title, "Drawing, top side");

  ASSERT_NE(find_text(page, "Top side, seen from above: 3 parts, 1 not populated"), nullptr);
  EXPECT_NE(find_text(page, "JP"), nullptr);  // a board-only item lies on the top
  for (const char* d : {"R1", "C1", "U1", "TP1"}) EXPECT_NE(find_text(page, d), nullptr) << d;
  EXPECT_EQ(find_text(page, "R2"), nullptr);
  EXPECT_FALSE(find_text(page, "TP1")->bold);
  EXPECT_EQ(find_text(page, "TP1")->color, (PdfRgb{120, 120, 120}));
  EXPECT_TRUE(find_text(page, "R1")->bold);
  // Values under assembled parts only, smaller and grey.
  std::size_t values = 0;
  for (const auto* t : texts(page))
    if (t->text == "10k" && t->color == PdfRgb{60, 60, 60}) {
      ++values;
      EXPECT_GE(t->size, 0.9);
    }
  EXPECT_EQ(values, 3u);
  // The list stands beside the board: its header is on the drawing page.
  EXPECT_NE(find_text(page, "Designator"), nullptr);

  // The part left off: dashed outline and a cross; the courtyard-only part: dashed grey.
  EXPECT_EQ(paths_where(page, [](const PdfPath& p) {
              return p.stroke && p.stroke->dash == std::pair{0.8, 0.5} && p.stroke->width == 0.18;
            }).size(),
            1u);
  EXPECT_EQ(paths_where(page, [](const PdfPath& p) {
              return p.stroke && p.stroke->width == 0.2 && p.stroke->color == PdfRgb{60, 60, 60} &&
                     p.segments.size() == 4 && p.segments[0].p1.y > 27;  // not the legend's
            }).size(),
            1u);
  EXPECT_EQ(paths_where(page, [](const PdfPath& p) {
              return p.stroke && p.stroke->dash == std::pair{0.6, 0.4};
            }).size(),
            1u);
  // Pads, holes (a circle and a stadium) and the board edge.
  EXPECT_EQ(paths_where(page, [](const PdfPath& p) {
              return p.fill && p.fill->color == PdfRgb{200, 200, 200};
            }).size(),
            1u);
  const auto holes = paths_where(page, [](const PdfPath& p) {
    return p.fill && p.fill->color == PdfRgb{255, 255, 255} && p.stroke;
  });
  ASSERT_EQ(holes.size(), 1u);
  EXPECT_EQ(holes[0]->segments.size(), 6u + 7u);
  // The board's left edge at x = 20 with the list beside it.
  const auto edge = paths_where(page, [](const PdfPath& p) {
    return p.stroke && p.stroke->width == 0.35 && !p.fill;
  });
  ASSERT_EQ(edge.size(), 1u);
  EXPECT_NEAR(edge[0]->segments[0].p1.x, 20, 1e-9);
  // The axes: X to the right of the origin, "0, 0" right-aligned left of it.
  const auto* x = find_text(page, "X");
  const auto* origin = find_text(page, "0, 0");
  ASSERT_TRUE(x && origin);
  EXPECT_EQ(origin->align, TextAlign::Right);
  EXPECT_NEAR(x->at.x - (origin->at.x + 1.8), 7, 1e-9);
  EXPECT_TRUE(::kv_pdf::testing::frame_faults(page).empty());
}

TEST(AssemblyDrawing, BottomSideIsMirroredAndOtherwiseEmptySidesGiveNothing) {
  Fixture f;
  const auto drawn = draw_assembly_drawing(f.source(), PdfOptions::make(), 1);
  ASSERT_TRUE(drawn);
  const PdfPage& page = drawn->pages[0];
  EXPECT_EQ(page.title, "Assembly drawing, bottom side");
  EXPECT_NE(find_text(page, "Bottom side, seen from below (mirrored): 1 part"), nullptr);
  EXPECT_EQ(find_text(page, "JP"), nullptr);
  EXPECT_EQ(find_text(page, "10k"), nullptr);  // values not asked for
  const auto* x = find_text(page, "X");
  const auto* y = find_text(page, "Y");
  const auto* origin = find_text(page, "0, 0");
  ASSERT_TRUE(x && y && origin);
  EXPECT_EQ(origin->align, TextAlign::Left);
  EXPECT_NEAR(x->at.x - (origin->at.x - 1.8), -7, 1e-9);
  EXPECT_NEAR(y->at.x - (origin->at.x - 1.8), 2.2, 1e-9);
  // Mirrored, the origin (the board's lower-left corner) is at the right end of the board.
  const auto edge = paths_where(page, [](const PdfPath& p) {
    return p.stroke && p.stroke->width == 0.35 && !p.fill;
  });
  ASSERT_EQ(edge.size(), 1u);
  EXPECT_NEAR(edge[0]->segments[0].p1.x, origin->at.x - 1.8, 1e-9);
  EXPECT_GT(edge[0]->segments[1].p1.x, edge[0]->segments[0].p1.x - 1e-9 - 1e9);
  EXPECT_LT(edge[0]->segments[1].p1.x, edge[0]->segments[0].p1.x);

  // Only a board-only item on the bottom: no drawing.
  for (auto& p : f.board.parts)
    if (p.designator == "R2") p.exclude_from_bom = p.exclude_from_position = true;
  EXPECT_FALSE(draw_assembly_drawing(f.source(), PdfOptions::make(), 1));
}

TEST(AssemblyDrawing, PaperByTheBoardSizeInclusive) {
  struct Row {
    double w, h, paper_w;
  } rows[] = {{269, 146, 297}, {269.01, 146, 420}, {269, 146.01, 420}, {60, 30, 297}};
  for (const auto& r : rows) {
    Fixture f;
    f.set_outline(r.w, r.h);
    const auto drawn = draw_assembly_drawing(f.source(), PdfOptions::make(), 0);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pages[0].width, r.paper_w) << r.w << " x " << r.h;
    EXPECT_EQ(drawn->pages[0].height, r.paper_w == 297 ? 210 : 297);
    for (const auto& p : drawn->pages) EXPECT_TRUE(::kv_pdf::testing::frame_faults(p).empty());
  }
}

TEST(AssemblyDrawing, ALongListGoesOnItsOwnPagesWithTheHeadingRepeated) {
  Fixture f;
  f.set_outline(250, 140);
  for (int i = 0; i < 120; ++i)
    f.add("q" + std::to_string(i), "Q" + std::to_string(i),
          {Coord(5 + (i % 20) * 12) * MM, Coord(5 + (i / 20) * 20) * MM}, false);
  const auto drawn = draw_assembly_drawing(f.source(), PdfOptions::make(), 0);
  ASSERT_TRUE(drawn);
  ASSERT_GE(drawn->pages.size(), 3u);
  ASSERT_EQ(drawn->outline.size(), 2u);
  EXPECT_EQ(drawn->outline[1].title, "Placement list, top side");
  EXPECT_EQ(drawn->outline[1].page, 1u);
  EXPECT_EQ(find_text(drawn->pages[0], "Designator"), nullptr);
  for (std::size_t i = 1; i < drawn->pages.size(); ++i) {
    const auto& p = drawn->pages[i];
    EXPECT_NE(find_text(p, "Placement list, top side: 123 parts, 1 not populated"), nullptr);
    EXPECT_NE(find_text(p, "Designator"), nullptr);
    EXPECT_FALSE(p.scale);
    EXPECT_EQ(p.title, "Assembly drawing, top side");
    EXPECT_TRUE(::kv_pdf::testing::frame_faults(p).empty()) << i;
  }
  EXPECT_TRUE(::kv_pdf::testing::frame_faults(drawn->pages[0]).empty());

  // Framed and written, independent readers take the document.
  auto pages = frame_pages(drawn->pages, {.design_name = "Test"}, drawn->pages.size());
  const auto file = write_pdf_document(pages, drawn->outline, {.title = "Assembly drawing, top side"});
  ASSERT_TRUE(file);
  const auto path = ::kv_pdf::testing::save_pdf(*file, "assembly");
  const auto check = ::kv_pdf::testing::run_command("qpdf --check " + path);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const auto text = ::kv_pdf::testing::run_command("pdftotext -layout -f 2 -l 2 " + path + " -");
  for (const std::string& want : std::vector<std::string>{"Placement list, top side", "Q10",
                                                         "2 of " + std::to_string(pages.size())})
    EXPECT_NE(text.output.find(want), std::string::npos) << want << "\n" << text.output;
}

TEST(AssemblyHeading, CountTextsAndTheLegend) {
  std::vector<ListedPart> parts(12);
  EXPECT_EQ(assembly_count_text(parts, 12), "12 parts");
  parts[3].dnp = parts[7].dnp = true;
  EXPECT_EQ(assembly_count_text(parts, 12), "12 parts, 2 not populated");
  std::vector<ListedPart> one(1);
  one[0].dnp = true;
  EXPECT_EQ(assembly_count_text(one, 1), "1 part");

  for (int mode : {0, 1}) {
    PdfPage page;
    draw_assembly_heading(page, 0, parts, 12, mode);
    EXPECT_EQ(find_text(page, "JP") != nullptr, mode == 1);
    // Each legend text starts 7 mm after the previous text's end (+ its mark's gap).
    const auto* pin = find_text(page, "pin 1, cathode or + side");
    const auto* dnp = find_text(page, "do not populate");
    ASSERT_TRUE(pin && dnp);
    EXPECT_NEAR(dnp->at.x, 16.1 + pin->width() + 7 + 2, 1e-9);
    const auto* origin = find_text(
        page, "the fab files' origin (0, 0): the board's lower-left corner; X, Y in the lists are from it");
    ASSERT_NE(origin, nullptr);
    double x = dnp->at.x + dnp->width() + 7;
    if (mode == 1) {
      const auto* jp = find_text(page, "JP");
      const auto* what = find_text(page, "not placed (jumpers, test points, fiducials)");
      ASSERT_TRUE(what);
      EXPECT_NEAR(what->at.x, jp->at.x + jp->width() + 1.2, 1e-9);
      x = what->at.x + what->width() + 7;
    }
    EXPECT_NEAR(origin->at.x, x + 2.2, 1e-9);
  }
  PdfPage list;
  draw_assembly_heading(list, 1, parts, 12, 2);
  ASSERT_EQ(list.ops.size(), 2u);
  EXPECT_EQ(std::get<TextRun>(list.ops[0]).text, "Placement list, bottom side: 12 parts, 2 not populated");
}

TEST(AssemblyHeading, ListBesideOnlyWhenWidthAndHeightFit) {
  std::vector<ListedPart> few(3), many(60);
  Fixture f;
  for (auto* parts : {&few, &many})
    for (std::size_t i = 0; i < parts->size(); ++i) {
      (*parts)[i].designator = "R" + std::to_string(i + 1);
      (*parts)[i].value = "10k";
      (*parts)[i].package = "R_0603";
      (*parts)[i].part = &f.board.parts[0];
    }
  const auto small = placement_list_table(few, {0, 0});
  ASSERT_EQ(small.columns.size(), 8u);
  EXPECT_EQ(small.columns[5].header, "Rotation (\u00b0)");
  const double least = table_minimum_width(small);
  EXPECT_TRUE(placement_list_beside(small, least, 210));
  EXPECT_FALSE(placement_list_beside(small, least - 0.01, 210));
  // Wide enough but taller than H - 64.
  const auto tall = placement_list_table(many, {0, 0});
  EXPECT_FALSE(placement_list_beside(tall, 200, 210));
  EXPECT_TRUE(placement_list_beside(tall, 200, 64 + 60 * 4 + 10));
}

TEST(AssemblyDrawing, ArrowHeadAndLetter) {
  PdfPage page;
  draw_arrow(page, {10, 10}, {17, 10}, PdfStroke{.width = 0.18}, {17, 13}, "X");
  ASSERT_EQ(page.ops.size(), 3u);
  const auto& head = std::get<PdfPath>(page.ops[1]);
  EXPECT_FALSE(head.stroke);
  EXPECT_EQ(head.segments[0].p1, (PdfPoint{17, 10}));
  EXPECT_NEAR(head.segments[1].p1.x, 15.6, 1e-12);
  EXPECT_NEAR(head.segments[1].p1.y, 10.5, 1e-12);
  const auto& letter = std::get<TextRun>(page.ops[2]);
  EXPECT_EQ(letter.size, 2.0);
  EXPECT_TRUE(letter.bold);
  EXPECT_EQ(letter.align, TextAlign::Center);
}

}  // namespace
}  // namespace kv_pdf
