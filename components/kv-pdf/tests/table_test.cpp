#include "kv-pdf/table.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "kv-pdf/font.hpp"

namespace kv_pdf {
namespace {

double bold_w(std::string_view s) {
  return pdf_text_width(s, 2.4, true);
}
double reg_w(std::string_view s) {
  return pdf_text_width(s, 2.4, false);
}
double sum(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0);
}

// Two columns: "Ref" fixed, "Description" wrapping with long text.
PdfTable two_columns() {
  return {{{"Ref", false, ColumnAlign::Left}, {"Description", true, ColumnAlign::Left}},
          {{{"R1", "A resistor of ten kilo-ohms for the pull-up"}, RowStyle::Normal},
           {{"C10", "Decoupling"}, RowStyle::Bold}}};
}

TEST(PdfTableLayout, WidthsForTheThreeCases) {
  const PdfTable t = two_columns();
  const double nat0 = std::max(reg_w("R1"), std::max(bold_w("C10"), bold_w("Ref"))) + 2;
  const double nat1 =
      std::max(reg_w("A resistor of ten kilo-ohms for the pull-up"), bold_w("Decoupling")) + 2;
  const double min1 = std::min(nat1, std::max(reg_w("kilo-ohms") + 2, 18.0));
  ASSERT_GT(nat1, min1);
  const double n = nat0 + nat1, m = nat0 + min1;
  // Wider than needed: in proportion to the natural widths.
  auto wide = layout_table(t, 200);
  EXPECT_NEAR(wide.widths[0], nat0 * 200 / n, 1e-12);
  EXPECT_NEAR(sum(wide.widths), 200, 1e-12);
  // Between: only the wrapping column gives.
  const double between = (n + m) / 2;
  auto mid = layout_table(t, between);
  EXPECT_DOUBLE_EQ(mid.widths[0], nat0);
  EXPECT_NEAR(mid.widths[1], between - nat0, 1e-12);
  EXPECT_GT(mid.cell_lines[0][1].size(), 1u);
  // Below the minimum: in proportion to the minimum widths, words cut.
  auto narrow = layout_table(t, m / 2);
  EXPECT_NEAR(narrow.widths[0], nat0 / 2, 1e-12);
  EXPECT_NEAR(narrow.widths[1], min1 / 2, 1e-12);
  EXPECT_EQ(narrow.cell_lines[1][0].size(), 1u);
  EXPECT_TRUE(narrow.cell_lines[1][0][0].ends_with("\u2026")) << narrow.cell_lines[1][0][0];
  // Exactly at the minimum: still the middle case, the column at its minimum.
  auto at_min = layout_table(t, m);
  EXPECT_NEAR(at_min.widths[1], min1, 1e-9);
  EXPECT_TRUE(layout_table(PdfTable{}, 50).widths.empty());
  EXPECT_DOUBLE_EQ(layout_table(PdfTable{}, 50).header_height, 4.028);
}

// A column at its natural width holds the text that set it, header and cells,
// whichever case sets the widths; "Value" in Bold is one whose width plus the
// insets and minus them again is below its own.
TEST(PdfTableLayout, TextThatSetsTheNaturalWidthIsNotCut) {
  ASSERT_LT((bold_w("Value") + 2) - 2, bold_w("Value"));
  const PdfTable t{{{"Value", false, ColumnAlign::Left}, {"Note", true, ColumnAlign::Left}},
                   {{{"4.7", "Fitted by hand after reflow, clear of the board edge"}},
                    {{"Value"}, RowStyle::Bold}}};
  const double nat0 = bold_w("Value") + 2;
  const double nat1 = reg_w("Fitted by hand after reflow, clear of the board edge") + 2;
  for (const double total : {nat0 + 30, nat0 + nat1}) {
    const auto l = layout_table(t, total);
    EXPECT_DOUBLE_EQ(l.widths[0], nat0) << total;
    EXPECT_EQ(l.header_lines[0], std::vector<std::string>{"Value"}) << total;
    EXPECT_EQ(l.cell_lines[1][0], std::vector<std::string>{"Value"}) << total;
  }
}

TEST(PdfTableLayout, WrappingColumnsKeepEighteenMillimetresOrTheirNaturalWidth) {
  // Short words: the minimum is 18 mm, natural width above it.
  PdfTable t{{{"N", false, ColumnAlign::Left}, {"W", true, ColumnAlign::Left}},
             {{{"x", "a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f"}}}};
  const double nat0 = std::max(reg_w("x"), bold_w("N")) + 2;
  auto l = layout_table(t, nat0 + 18 + 1e-6);
  EXPECT_NEAR(l.widths[1], 18 + 1e-6, 1e-9);
  // A narrow wrapping column never grows to 18 on its own: its natural width holds.
  PdfTable small{{{"W", true, ColumnAlign::Left}}, {{{"ab"}}}};
  const double nat = std::max(reg_w("ab"), bold_w("W")) + 2;
  EXPECT_NEAR(layout_table(small, nat).widths[0], nat, 1e-12);
  EXPECT_NEAR(layout_table(small, nat - 1).widths[0], nat - 1, 1e-12);  // below M: shrinks
}

TEST(PdfTableLayout, LinesAndRowHeights) {
  PdfTable t{{{"A", false, ColumnAlign::Left}, {"B", false, ColumnAlign::Left}},
             {{{"word\n"}}, {{}}, {{"one", "x", "ignored"}}}};
  auto l = layout_table(t, 100);
  EXPECT_EQ(l.cell_lines[0][0], (std::vector<std::string>{"word", ""}));
  EXPECT_EQ(l.cell_lines[0][1], std::vector<std::string>{""});
  EXPECT_DOUBLE_EQ(l.row_heights[0], 6.956);
  EXPECT_DOUBLE_EQ(l.row_heights[1], 4.028);
  EXPECT_EQ(l.cell_lines[2].size(), 2u);
  // A header with a line feed: two lines in the band.
  PdfTable h{{{"Two\nlines", false, ColumnAlign::Left}}, {}};
  EXPECT_DOUBLE_EQ(layout_table(h, 100).header_height, 6.956);
}

TEST(PdfTablePages, RowsNeverSplitAndTheFirstIsAlwaysTaken) {
  TableLayout l;
  l.header_height = 5;
  l.row_heights = {10, 10, 50, 10, 10};
  using Pages = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(paginate_table(l, 25, 40), (Pages{{0, 2}, {2, 3}, {3, 5}}));
  EXPECT_EQ(paginate_table(l, 1, 1), (Pages{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}));
  EXPECT_EQ(paginate_table(l, 1000, 1000), (Pages{{0, 5}}));
  l.row_heights.clear();
  EXPECT_EQ(paginate_table(l, 0, 0), (Pages{{0, 0}}));
}

TEST(PdfTableDraw, ZebraRestartsAndTextSitsByAlignment) {
  PdfTable t{{{"Left", false, ColumnAlign::Left},
              {"Right", false, ColumnAlign::Right},
              {"Mid", false, ColumnAlign::Centre}},
             {}};
  for (int i = 0; i < 5; ++i)
    t.rows.push_back(
        {{"L" + std::to_string(i), "R", "C"}, i == 2 ? RowStyle::Muted : RowStyle::Normal});
  const auto l = layout_table(t, 90);
  PdfPage page{.width = 210, .height = 297};
  const auto rects = draw_table(l, t, page, 1, 4, 10, 20);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_DOUBLE_EQ(rects[0][1], 20 + l.header_height);
  EXPECT_DOUBLE_EQ(rects[2][3], 20 + l.header_height + 3 * 4.028);
  EXPECT_DOUBLE_EQ(rects[0][2], 10 + sum(l.widths));
  std::vector<const PdfPath*> zebra;
  std::vector<const TextRun*> runs;
  for (const auto& op : page.ops) {
    if (auto* p = std::get_if<PdfPath>(&op);
        p && p->fill && p->fill->color == PdfRgb{242, 242, 242})
      zebra.push_back(p);
    if (auto* r = std::get_if<TextRun>(&op)) runs.push_back(r);
  }
  // Rows 1, 2, 3 drawn: only the second drawn (row 2) is shaded.
  ASSERT_EQ(zebra.size(), 1u);
  EXPECT_EQ(zebra[0]->segments[0].p1, (PdfPoint{10, rects[1][1]}));
  ASSERT_EQ(runs.size(), 12u);
  const double cap = 0.668 * 2.4;
  EXPECT_DOUBLE_EQ(runs[0]->at.y, 20 + 0.55 + (cap + 2.928) / 2);
  EXPECT_TRUE(runs[0]->bold);
  const TextRun& right = *runs[4];
  EXPECT_EQ(right.align, TextAlign::Right);
  EXPECT_DOUBLE_EQ(right.at.x, 10 + l.widths[0] + l.widths[1] - 1);
  const TextRun& centre = *runs[5];
  EXPECT_EQ(centre.align, TextAlign::Center);
  EXPECT_DOUBLE_EQ(centre.at.x, 10 + l.widths[0] + l.widths[1] + l.widths[2] / 2);
  EXPECT_EQ(runs[6]->color, (PdfRgb{110, 110, 110}));
  EXPECT_FALSE(runs[6]->bold);
}

TEST(PdfTableDraw, NoRowsDrawsTheHeaderFrameAndSeparators) {
  PdfTable t{{{"A", false, ColumnAlign::Left}, {"", false, ColumnAlign::Left}}, {}};
  const auto l = layout_table(t, 40);
  PdfPage page{.width = 210, .height = 297};
  EXPECT_TRUE(draw_table(l, t, page, 0, 0, 5, 5).empty());
  // Band, one header run (the empty header draws nothing), rule, frame, one separator.
  ASSERT_EQ(page.ops.size(), 5u);
  const auto& band = std::get<PdfPath>(page.ops[0]);
  EXPECT_FALSE(band.stroke);
  EXPECT_EQ(band.fill->color, (PdfRgb{225, 225, 225}));
  EXPECT_EQ(std::get<TextRun>(page.ops[1]).text, "A");
  const auto& rule = std::get<PdfPath>(page.ops[2]);
  EXPECT_EQ(rule.stroke->width, 0.25);
  EXPECT_EQ(rule.stroke->cap, LineCap::Square);
  const auto& frame = std::get<PdfPath>(page.ops[3]);
  EXPECT_FALSE(frame.fill);
  EXPECT_EQ(frame.segments[2].p1, (PdfPoint{45, 5 + l.header_height}));
  const auto& sep = std::get<PdfPath>(page.ops[4]);
  EXPECT_EQ(sep.stroke->width, 0.12);
  EXPECT_EQ(sep.stroke->color, (PdfRgb{150, 150, 150}));
  EXPECT_EQ(sep.segments[1].p1, (PdfPoint{5 + l.widths[0], 5 + l.header_height}));
}

}  // namespace
}  // namespace kv_pdf
