#include "kv-pdf/font.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kv_pdf {
namespace {

TEST(PdfFontMeasure, KnownWidthsOfBothFaces) {
  struct Row {
    const char* text;
    double size;
    bool bold;
    double mm;
  } rows[] = {
      {"Hello world", 10, false, 48.88},
      {"Hello world", 10, true, 53.44},
      {" ", 10, false, 2.8},
      {" ", 10, true, 3.2},
      {"", 10, false, 0},
  };
  for (auto r : rows) EXPECT_NEAR(pdf_text_width(r.text, r.size, r.bold), r.mm, 1e-9) << r.text;
  // No kerning: a pair is the sum of its letters.
  for (const char* pair : {"AV", "To", "WA"}) {
    const std::string one(pair, 1), two(pair + 1, 1);
    EXPECT_NEAR(pdf_text_width(pair, 7, false),
                pdf_text_width(one, 7, false) + pdf_text_width(two, 7, false), 1e-12);
  }
  EXPECT_GT(pdf_text_width("abcdefgh", 10, true), pdf_text_width("abcdefgh", 10, false));
}

TEST(PdfFontMeasure, FaceFactsAndNames) {
  const auto& f = pdf_fonts();
  EXPECT_EQ(f.regular.postscript_name, "AtkinsonHyperlegible-Regular");
  EXPECT_EQ(f.bold.postscript_name, "AtkinsonHyperlegible-Bold");
  for (bool b : {false, true}) {
    EXPECT_EQ(f[b].units_per_em, 1000);
    EXPECT_NEAR(f[b].cap_height(10), 6.68, 1e-12);
    EXPECT_EQ(f[b].cap_height(1000), 668);
    EXPECT_EQ(f[b].vertical_metrics(), std::pair(950.0, -290.0));
    EXPECT_EQ(f[b].fallback_glyph, f[b].glyph_for(U'?'));
    EXPECT_NE(f[b].fallback_glyph, 0);
  }
}

TEST(PdfFontMeasure, MissingCharactersTakeTheirSubstituteOrQuestionMark) {
  struct Row {
    char32_t c, shown;
  } rows[] = {
      {0x2126, 0x03A9}, {0x2300, 0x00D8}, {0x25CF, 0x2022}, {0x2715, 0x00D7}, {0x2716, 0x00D7},
      {0x2717, 0x00D7}, {0x03B5, U'e'},   {0x2009, U' '},   {0x202F, U' '},   {0x2032, U'\''},
      {0x2033, U'"'},   {0x20AC, 0x20AC}, {0x4E2D, U'?'},   {U'\n', U'?'},    {0x1F600, U'?'},
  };
  for (bool b : {false, true})
    for (auto r : rows) {
      const auto choice = pdf_fonts()[b].choose_glyph(r.c);
      EXPECT_EQ(choice.shown, r.shown) << std::hex << std::uint32_t(r.c);
      EXPECT_EQ(choice.glyph, pdf_fonts()[b].glyph_for(r.shown));
    }
  EXPECT_EQ(pdf_text_width("\u2300"
                           "5",
                           3, false),
            pdf_text_width("\u00d8"
                           "5",
                           3, false));
  EXPECT_EQ(pdf_text_width("\r", 3, false), 0);
  EXPECT_EQ(pdf_text_width("a\nb", 3, false), pdf_text_width("a?b", 3, false));
}

TEST(PdfFontMeasure, FitCutsByCharactersAndEndsWithAnEllipsis) {
  const double hello = pdf_text_width("Hello", 4, false);
  struct Row {
    const char* text;
    double max;
    const char* want;
  } rows[] = {
      {"Hello", hello, "Hello"},
      {"a  b\nc", 100, "a  b\nc"},
      {"", 0, ""},
      {"", -1, "\u2026"},
      {"Hello", 0.01, "\u2026"},
      {"Hello", pdf_text_width("He\u2026", 4, false), "He\u2026"},
      {"He llo", pdf_text_width("He \u2026", 4, false), "He \u2026"},
      {"\u00c5\u00c5\u00c5\u00c5", pdf_text_width("\u00c5\u2026", 4, false), "\u00c5\u2026"},
  };
  for (auto r : rows) EXPECT_EQ(pdf_fit_text(r.text, r.max, 4, false), r.want) << r.text;
}

TEST(PdfFontMeasure, WrapIsGreedyByParagraph) {
  using Lines = std::vector<std::string>;
  const double ab = pdf_text_width("a b", 4, false);
  struct Row {
    const char* text;
    double max;
    Lines want;
  } rows[] = {
      {"a  b", 100, {"a b"}},
      {"a\n\nb", 100, {"a", "", "b"}},
      {"a\n", 100, {"a", ""}},
      {"", 100, {""}},
      {"a b", ab, {"a b"}},  // equal to the maximum stays on the line
      {"a b", ab - 1e-9, {"a", "b"}},
      {"  lead  trail  ", 100, {"lead trail"}},
      {"x Wonderful y", pdf_text_width("Wond\u2026", 4, false), {"x", "Wond\u2026", "y"}},
  };
  for (auto& r : rows) EXPECT_EQ(pdf_wrap_text(r.text, r.max, 4, false), r.want) << r.text;
}

TEST(PdfFontMeasure, TheFacesAreSharedOnceAcrossThreads) {
  std::vector<const PdfFonts*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &pdf_fonts(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, &pdf_fonts());
}

}  // namespace
}  // namespace kv_pdf
