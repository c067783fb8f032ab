#include "kv-pdf/frame.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kv-pdf/font.hpp"
#include "kv-pdf/pdf.hpp"
#include "pdf_reader.hpp"

namespace kv_pdf {
namespace {

using testing::run_command;
using testing::save_pdf;

std::vector<const TextRun*> frame_texts(const PdfPage& page) {
  std::vector<const TextRun*> out;
  for (const auto& op : page.ops)
    if (const auto* t = std::get_if<TextRun>(&op)) out.push_back(t);
  return out;
}

const TextRun* text_at(const PdfPage& page, PdfPoint at) {
  for (const auto* t : frame_texts(page))
    if (std::fabs(t->at.x - at.x) < 1e-9 && std::fabs(t->at.y - at.y) < 1e-9) return t;
  return nullptr;
}

TEST(PageFrame, PaperNamesMatchEitherWayRoundWithinTheTolerance) {
  struct Row {
    double w, h;
    const char* name;
  } rows[] = {
      {297, 210, "A4"},        {210, 297, "A4"},          {297.5, 210.5, "A4"},
      {297.6, 210, "298 \u00d7 210 mm"},                  {300, 200, "300 \u00d7 200 mm"},
      {420, 297, "A3"},        {297, 420, "A3"},          {594, 420, "A2"},
      {279.4, 215.9, "Letter"}, {431.8, 279.4, "Tabloid"}, {250.5, 100.5, "250 \u00d7 100 mm"},
      {251.5, 99.5, "252 \u00d7 100 mm"},                 {0, 0, "0 \u00d7 0 mm"},
  };
  for (const auto& r : rows) EXPECT_EQ(paper_name(r.w, r.h), r.name) << r.w << " x " << r.h;
}

TEST(PageFrame, BorderBlockAndLinesComeFirstInTheirOrder) {
  PdfPage page{.width = 297, .height = 210, .title = "Assembly drawing, top side", .scale = "2:1"};
  page.ops.emplace_back(PdfPath{PdfStroke{.width = 1}, std::nullopt, rect_path({180, 180}, {290, 205})});
  const auto framed = frame_page(std::move(page), {.design_name = "Sensor"}, 1, 1);
  ASSERT_GE(framed.ops.size(), 9u);
  // What the drawing put under the block stays first, so the white fill hides it.
  const auto& border = std::get<PdfPath>(framed.ops[1]);
  EXPECT_EQ(border.segments, rect_path({10, 10}, {287, 200}));
  EXPECT_FALSE(border.fill);
  EXPECT_EQ(border.stroke->width, 0.35);
  EXPECT_EQ(border.stroke->cap, LineCap::Square);
  EXPECT_EQ(border.stroke->join, LineJoin::Miter);
  const auto& block = std::get<PdfPath>(framed.ops[2]);
  EXPECT_EQ(block.segments, rect_path({177, 176}, {287, 200}));
  ASSERT_TRUE(block.fill);
  EXPECT_EQ(block.fill->color, (PdfRgb{255, 255, 255}));
  EXPECT_FALSE(block.fill->even_odd);
  const std::pair<PdfPoint, PdfPoint> lines[] = {
      {{177, 186}, {287, 186}}, {{177, 193}, {287, 193}}, {{239, 186}, {239, 200}},
      {{255, 186}, {255, 193}}, {{201, 193}, {201, 200}}, {{217, 193}, {217, 200}}};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& line = std::get<PdfPath>(framed.ops[3 + i]);
    EXPECT_EQ(line.segments, (std::vector<PathSeg>{PathSeg::move_to(lines[i].first),
                                                   PathSeg::line_to(lines[i].second)}))
        << i;
    EXPECT_EQ(line.stroke->width, 0.25);
  }
  // Title and scale have gone into the block.
  EXPECT_TRUE(framed.title.empty());
  EXPECT_FALSE(framed.scale);
  const auto brand = frame_texts(framed).back();
  EXPECT_EQ(brand->text, "Korvane");
  EXPECT_EQ(brand->align, TextAlign::Right);
  EXPECT_TRUE(brand->bold);
  EXPECT_NEAR(brand->at.x, 285.4, 1e-9);
  EXPECT_NEAR(brand->at.y, 198.8, 1e-9);
}

TEST(PageFrame, CellsShowValuesOrTheDashAndCountSheetsWithinTheDocument) {
  std::vector<PdfPage> pages(3, PdfPage{.width = 297, .height = 210});
  pages[1].scale = "1:1";
  pages[1].title = "Fabrication drawing";
  const auto framed = frame_pages(std::move(pages), {.design_name = "Sensor"}, 3);
  ASSERT_EQ(framed.size(), 3u);
  const double x0 = 177, y0 = 176, y1 = 200;
  struct Cell {
    PdfPoint at;
    const char* page1;
    const char* page2;
  } cells[] = {
      {{x0 + 1.2, y0 + 8.2}, "Sensor", "Sensor"},
      {{x0 + 1.2, y0 + 15.8}, nullptr, "Fabrication drawing"},
      {{x0 + 63.2, y0 + 15.8}, "\u2013", "\u2013"},
      {{x0 + 79.2, y0 + 15.8}, "\u2013", "\u2013"},
      {{x0 + 1.2, y1 - 1.2}, "1 of 3", "2 of 3"},
      {{x0 + 25.2, y1 - 1.2}, "A4", "A4"},
      {{x0 + 41.2, y1 - 1.2}, "\u2013", "1:1"},
  };
  for (const auto& c : cells) {
    const auto* a = text_at(framed[0], c.at);
    const auto* b = text_at(framed[1], c.at);
    if (c.page1)
      EXPECT_EQ(a ? a->text : "<none>", c.page1);
    else
      EXPECT_EQ(a, nullptr);  // an empty page title leaves its cell empty
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text, c.page2);
    EXPECT_EQ(b->color, (PdfRgb{0, 0, 0}));
  }
  EXPECT_TRUE(text_at(framed[0], {x0 + 1.2, y0 + 8.2})->bold);
  const auto* label = text_at(framed[0], {x0 + 63.2, y0 + 12.4});
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "Rev");
  EXPECT_EQ(label->size, 1.6);
  EXPECT_EQ(label->color, (PdfRgb{90, 90, 90}));
  const auto with_rev = frame_page(PdfPage{.width = 210, .height = 297},
                                   {.design_name = "S", .revision = "7", .date = "2024-05-01"}, 1, 1);
  EXPECT_EQ(text_at(with_rev, {90 + 63.2, 263 + 15.8})->text, "7");
  EXPECT_EQ(text_at(with_rev, {90 + 79.2, 263 + 15.8})->text, "2024-05-01");
}

TEST(PageFrame, TitleTextShrinksToSixtyPercentThenCuts) {
  EXPECT_EQ(fit_title_block_text("Sensor", 3.6, 107.6, true).size, 3.6);
  // Slightly too wide: shrunk exactly to the limit.
  const std::string mid = "A wide design name that runs past the title block of every page drawn";
  const double w = pdf_text_width(mid, 3.6, true);
  ASSERT_GT(w, 107.6);
  ASSERT_LT(w * 0.6, 107.6);
  const auto shrunk = fit_title_block_text(mid, 3.6, 107.6, true);
  EXPECT_EQ(shrunk.text, mid);
  EXPECT_NEAR(shrunk.size, 3.6 * 107.6 / w, 1e-12);
  // Far too wide: 60 % and cut by whole characters, the longest head that fits.
  const std::string wide = std::string(60, 'W') + "\u00e9\u00e9";
  const auto cut = fit_title_block_text(wide, 3.6, 107.6, true);
  EXPECT_DOUBLE_EQ(cut.size, 2.16);
  ASSERT_GE(cut.text.size(), 3u);
  EXPECT_EQ(cut.text.substr(cut.text.size() - 3), "\u2026");
  EXPECT_LE(pdf_text_width(cut.text, 2.16, true), 107.6);
  const std::string head = cut.text.substr(0, cut.text.size() - 3);
  EXPECT_EQ(wide.substr(0, head.size()), head);
  EXPECT_GT(pdf_text_width(wide.substr(0, head.size() + 1) + "\u2026", 2.16, true), 107.6);
  // A multi-byte character is never split.
  std::string e;
  for (int i = 0; i < 60; ++i) e += "\u00e9";
  const auto ce = fit_title_block_text(e, 2.3, 13.6, false);
  EXPECT_EQ(decode_utf8(ce.text).find(U'\uFFFD'), std::u32string::npos);
  EXPECT_EQ(fit_title_block_text("WWWW", 2.3, 0.1, false).text, "\u2026");
}

TEST(PageFrame, FramedPagesReadBackWithTheirCells) {
  std::vector<PdfPage> pages(3, PdfPage{.width = 297, .height = 210, .title = "Bill of materials"});
  const auto framed = frame_pages(std::move(pages),
                                  title_block_info("Sensor board", PdfOptions::make()), 3);
  const auto bytes = write_pdf_document(framed, {}, {.title = "Bill of materials"});
  ASSERT_TRUE(bytes);
  const auto path = save_pdf(*bytes, "frame");
  const auto check = run_command("qpdf --check " + path);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  const auto info = run_command("pdfinfo " + path);
  EXPECT_NE(info.output.find("841.89 x 595.276 pts (A4)"), std::string::npos) << info.output;
  const auto text = run_command("pdftotext -layout -f 2 -l 2 " + path + " -");
  for (const char* want : {"Sensor board", "Bill of materials", "2 of 3", "A4", "Korvane", "\u2013"})
    EXPECT_NE(text.output.find(want), std::string::npos) << want << "\n" << text.output;
}

}  // namespace
}  // namespace kv_pdf
