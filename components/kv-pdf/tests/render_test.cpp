// Pages rendered by poppler's pdftoppm against golden renders: the text, the
// shapes and tables land where they are drawn.
#include <gtest/gtest.h>

#include "kv-pdf/pdf.hpp"
#include "kv-pdf/table.hpp"
#include "render_golden.hpp"

namespace kv_pdf {
namespace {

std::vector<PdfPage> render_document() {
  PdfPage p{.width = 210, .height = 297};
  p.text({.text = "Assembly drawing (top side)", .at = {20, 30}, .size = 6, .bold = true});
  p.text({.text = "R1 10k \u00b11% \u2126 \u2300 0.8", .at = {20, 42}, .size = 4});
  p.text({.text = "Rotated", .at = {40, 230}, .size = 6, .rotation = 90});
  p.text({.text = "Centred", .at = {105, 270}, .size = 5, .align = TextAlign::Center});
  p.ops.push_back(PdfPath{PdfStroke{.width = 0.5}, PdfFill{{200, 200, 200}, false},
                          circle_path({60, 110}, 25)});
  p.ops.push_back(PdfPath{PdfStroke{.dash = std::pair(3.0, 1.5), .width = 0.35}, std::nullopt,
                          rect_path({10, 10}, {200, 287})});
  PdfTable t{{{"Ref", false, ColumnAlign::Left},
              {"Value", false, ColumnAlign::Left},
              {"X (mm)", false, ColumnAlign::Right},
              {"Note", true, ColumnAlign::Centre}},
             {}};
  for (int i = 1; i <= 12; ++i)
    t.rows.push_back({{"R" + std::to_string(i), "10k", std::to_string(i * 2.5).substr(0, 5),
                       i % 4 == 0 ? "Do not populate" : ""},
                      i % 4 == 0 ? RowStyle::Muted : RowStyle::Normal});
  const auto layout = layout_table(t, 120);
  draw_table(layout, t, p, 0, t.rows.size(), 80, 150);
  return {p};
}

TEST(PdfRender, PopplerDrawsThePageAsTheGolden) {
  auto bytes = write_pdf_document(render_document(), {}, {.title = "Render", .subject = ""});
  ASSERT_TRUE(bytes);
  testing::expect_page_like_golden(*bytes, 1, "render_page");
}

// A placement list over several pages: on the second, the header is drawn again
// at the top, the zebra starts over and a wrapped note takes two lines.
std::vector<PdfPage> placement_list_document() {
  PdfTable t{{{"Ref", false, ColumnAlign::Left},
              {"Value", false, ColumnAlign::Left},
              {"Package", false, ColumnAlign::Left},
              {"X (mm)", false, ColumnAlign::Right},
              {"Y (mm)", false, ColumnAlign::Right},
              {"Rot", false, ColumnAlign::Right},
              {"Side", false, ColumnAlign::Centre},
              {"Note", true, ColumnAlign::Left}},
             {}};
  for (int i = 1; i <= 140; ++i) {
    std::string note = i % 9 == 0    ? "Do not populate"
                       : i % 11 == 0 ? "Fitted by hand after reflow; keep the body clear of the "
                                       "board edge, the mounting hole and the shell of the "
                                       "connector beside it"
                                     : "";
    t.rows.push_back(
        {{"C" + std::to_string(i), i % 3 ? "100n" : "4.7\u00b5", "C_0402_1005Metric",
          std::to_string(10 + i * 0.75).substr(0, 5), std::to_string(80 - i * 0.5).substr(0, 5),
          i % 4 ? "90" : "0", i % 5 ? "Top" : "Bottom", note},
         i % 9 == 0 ? RowStyle::Muted : RowStyle::Normal});
  }
  const auto layout = layout_table(t, 190);
  const auto ranges = paginate_table(layout, 200, 257);
  std::vector<PdfPage> pages;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    PdfPage p{.width = 210, .height = 297};
    const double top = k == 0 ? 87 : 20;
    if (k == 0) p.text({.text = "Placement list", .at = {10, 30}, .size = 6, .bold = true});
    draw_table(layout, t, p, ranges[k].first, ranges[k].second, 10, top);
    p.text({.text = "Page " + std::to_string(k + 1) + " of " + std::to_string(ranges.size()),
            .at = {200, 290},
            .size = 2.4,
            .align = TextAlign::Right});
    pages.push_back(std::move(p));
  }
  return pages;
}

TEST(PdfRender, PopplerDrawsTheSecondPageOfATableAsTheGolden) {
  const auto pages = placement_list_document();
  ASSERT_GE(pages.size(), 3u);
  auto bytes = write_pdf_document(pages, {}, {.title = "Placement", .subject = ""});
  ASSERT_TRUE(bytes);
  testing::expect_page_like_golden(*bytes, 2, "placement_page_2");
}

}  // namespace
}  // namespace kv_pdf
