// The panel page on kv-board's USB fixture board, laid out by kv-fab's panel builder.
#include "kv-pdf/panel.hpp"

#include <gtest/gtest.h>

#include "../../kv-board/tests/board_builder.hpp"
#include "kv-board/build.hpp"
#include "kv-pdf/fab.hpp"
#include "kv-pdf/frame.hpp"
#include "kv-pdf/pdf.hpp"
#include "page_walk.hpp"
#include "pdf_reader.hpp"

namespace kv_pdf {
namespace {

class NoDrawings final : public kv_board::DrawingSource {
 public:
  std::expected<kv_board::DrawingRings, std::string> load(std::string_view name) const override {
    if (name == "logo") return kv_board::DrawingRings{};
    return kv_board::EmptyDrawings{}.load(name);
  }
};

const kv_board::BuiltBoard& usb_board() {
  static const kv_board::BuiltBoard board = [] {
    using namespace kv_board::testing;
    auto input = kv_board::prepare_board(fixture_design("usb_led_board"), usb_bundle());
    EXPECT_TRUE(input);
    auto built = kv_board::build_board(*input, NoDrawings{});
    EXPECT_TRUE(built) << built.error();
    return *built;
  }();
  return board;
}

kv_fab::PanelSpec spec(std::uint32_t columns, std::uint32_t rows, kv_fab::Separation sep, double spacing,
                       kv_fab::Rails rails = {}) {
  kv_fab::PanelSpec s;
  s.columns = columns;
  s.rows = rows;
  s.spacing = spacing;
  s.rails = rails;
  s.separation = sep;
  return s;
}

std::vector<std::string> panel_texts(const PdfPage& page) {
  std::vector<std::string> out;
  for (const auto& op : page.ops)
    if (const auto* t = std::get_if<TextRun>(&op)) out.push_back(t->text);
  return out;
}

bool panel_has(const std::vector<std::string>& t, std::string_view want) {
  return std::find(t.begin(), t.end(), want) != t.end();
}

bool has_prefix(const std::vector<std::string>& t, std::string_view want) {
  return std::any_of(t.begin(), t.end(), [&](const std::string& s) { return s.starts_with(want); });
}

TEST(PanelPage, NoPanelOrderedNoPage) {
  const BoardSource source{.board = usb_board()};
  EXPECT_FALSE(draw_panel_page(source));
  const FabPlanFigures plan{.process = usb_board().process.process, .options = usb_board().process.options};
  const BoardSource planned{.board = usb_board(), .fab_plan = &plan};
  EXPECT_FALSE(draw_panel_page(planned));
}

TEST(PanelPage, MouseBitePanelWithRailsFiducialsAndToolingHoles) {
  auto s = spec(3, 2, kv_fab::MouseBites{0.5, 0.8, 5}, 2, {5, kv_fab::RailSides::TopBottom});
  s.fiducials = kv_fab::Fiducials{1, 2, 3.85, 10};
  s.tooling_holes = kv_fab::ToolingHoles{2, 3, 5};
  const FabPlanFigures plan{.process = usb_board().process.process,
                            .options = usb_board().process.options,
                            .panel = s};
  const BoardSource source{.board = usb_board(), .fab_plan = &plan};
  const auto page = draw_panel_page(source);
  ASSERT_TRUE(page);
  const auto t = panel_texts(*page);
  EXPECT_TRUE(panel_has(t, "Panel of 3 \u00d7 2 boards, tabs with mouse bites, seen from the top")) << t[0];
  for (const char* want : {"RAIL", "Where the boards are", "Panel", "mouse bites: non-plated holes across each tab",
                           "fiducial (copper dot in a mask opening)", "tooling hole, non-plated",
                           "1", "2", "3", "4", "5", "6", "0, 0"})
    EXPECT_TRUE(panel_has(t, want)) << want;
  EXPECT_TRUE(panel_has(t, "3 \u00d7 2 = 6, numbered from the top left along each row"));
  EXPECT_TRUE(has_prefix(t, "Each copy's designators"));
  EXPECT_TRUE(has_prefix(t, "Tabs with mouse bites: "));
  EXPECT_TRUE(panel_has(t, "Top and bottom, 5.00 mm wide"));
  EXPECT_FALSE(panel_has(t, "V"));
  EXPECT_TRUE(page->scale);
  const auto faults = ::kv_pdf::testing::frame_faults(*page);
  EXPECT_TRUE(faults.empty()) << faults.front();
  // The frame fill is even-odd grey 222.
  bool frame = false;
  for (const auto& op : page->ops)
    if (const auto* p = std::get_if<PdfPath>(&op); p && p->fill && p->fill->color == PdfRgb{222, 222, 222})
      frame = p->fill->even_odd;
  EXPECT_TRUE(frame);

  // In the fabrication drawing: one more page, bookmarked "Panel"; written and read back.
  auto doc = draw_fabrication_drawing(source, PdfOptions::make());
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->outline.size(), 3u);
  EXPECT_EQ(doc->outline[2].title, "Panel");
  EXPECT_EQ(doc->outline[2].page, doc->pages.size() - 1);
  const auto framed = frame_pages(doc->pages, {.design_name = "USB"}, doc->pages.size());
  const auto file = write_pdf_document(framed, doc->outline, {.title = "Fabrication drawing"});
  ASSERT_TRUE(file);
  const auto path = ::kv_pdf::testing::save_pdf(*file, "panel");
  const auto check = ::kv_pdf::testing::run_command("qpdf --check " + path);
  EXPECT_EQ(check.status, 0) << check.output;
  const auto text = ::kv_pdf::testing::run_command("pdftotext -layout " + path + " -");
  for (const char* want : {"Where the boards are", "RAIL", "T01"})
    EXPECT_NE(text.output.find(want), std::string::npos) << want;
}

TEST(PanelPage, VScoredPanelMarksItsLinesAndARefusedSpecSaysWhy) {
  // A 2 x 2 V-scored panel of 20 x 10 mm boards, as the panel builder records it.
  kv_fab::Panel p;
  p.spec = spec(2, 2, kv_fab::VScore{}, 0);
  p.size = {40, 20};
  p.board_bounds = {0, 0, 20'000'000, 10'000'000};
  p.copies = {{0, 10'000'000, 1, 1, 1}, {20'000'000, 10'000'000, 2, 2, 1},
              {0, 0, 3, 1, 2}, {20'000'000, 0, 4, 2, 2}};
  p.vscores = {{{20'000'000, 0}, {20'000'000, 20'000'000}}, {{0, 10'000'000}, {40'000'000, 10'000'000}}};
  const auto page = draw_panel_drawing(kv_board::BuiltBoard{}, p);
  const auto t = panel_texts(page);
  EXPECT_EQ(std::count(t.begin(), t.end(), "V"), 2);
  EXPECT_TRUE(panel_has(t, "V-score line, scored from both sides"));
  EXPECT_TRUE(has_prefix(t, "V-scores: 1 vertical and 1 horizontal"));
  EXPECT_TRUE(panel_has(t, "None"));  // no rails, no tooling holes
  EXPECT_TRUE(panel_has(t, "None on the frame"));
  EXPECT_FALSE(panel_has(t, "RAIL"));
  EXPECT_TRUE(panel_has(t, "20.00"));  // the column pitch
  EXPECT_TRUE(panel_has(t, "10.00"));  // the row pitch
  // The vertical line's "V" stands below its lower end, the horizontal one's left of it.
  for (const auto& op : page.ops)
    if (const auto* r = std::get_if<TextRun>(&op); r && r->text == "V") {
      EXPECT_TRUE(r->align == TextAlign::Center || r->align == TextAlign::Right);
    }
  const auto faults = ::kv_pdf::testing::frame_faults(page);
  EXPECT_TRUE(faults.empty()) << faults.front();

  const auto refused = spec(2, 2, kv_fab::VScore{}, 2);
  const FabPlanFigures bad{.process = usb_board().process.process, .options = usb_board().process.options,
                           .panel = refused};
  const auto failure = draw_panel_page({.board = usb_board(), .fab_plan = &bad});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->width, 297);
  EXPECT_FALSE(failure->scale);
  const auto ft = panel_texts(*failure);
  EXPECT_EQ(ft[0], "Panel of 2 \u00d7 2 boards, V-scored, seen from the top");
  std::string joined;
  for (std::size_t i = 1; i < ft.size(); ++i) joined += (i > 1 ? " " : "") + ft[i];
  EXPECT_EQ(joined, "The panel couldn't be laid out as ordered: V-scored boards touch: set the spacing to 0.");
}

TEST(PanelPage, PaperAndTheCopiesTableCut) {
  struct Row {
    double w, h, paper;
  } rows[] = {{130.78, 114, 297}, {130.79, 114, 420}, {130.78, 114.01, 420}};
  const kv_board::BuiltBoard empty;
  for (const auto& r : rows) {
    kv_fab::Panel p;
    p.spec = spec(1, 1, kv_fab::VScore{}, 0);
    p.size = {r.w, r.h};
    p.board_bounds = {0, 0, 10'000'000, 10'000'000};
    p.copies = {{}};
    EXPECT_EQ(draw_panel_drawing(empty, p).width, r.paper) << r.w << " x " << r.h;
  }
  // A long copies table is cut with the count of rows left out.
  kv_fab::Panel p;
  p.spec = spec(10, 10, kv_fab::VScore{}, 0);
  p.size = {100, 100};
  p.board_bounds = {0, 0, 10'000'000, 10'000'000};
  for (std::uint32_t r = 1; r <= 10; ++r)
    for (std::uint32_t c = 1; c <= 10; ++c)
      p.copies.push_back({kv_geom::Coord((c - 1) * 10'000'000), kv_geom::Coord((10 - r) * 10'000'000), (r - 1) * 10 + c, c, r});
  const auto page = draw_panel_drawing(empty, p);
  const auto t = panel_texts(page);
  EXPECT_TRUE(has_prefix(t, "\u2026 and "));
  EXPECT_TRUE(::kv_pdf::testing::frame_faults(page).empty());
}

}  // namespace
}  // namespace kv_pdf
