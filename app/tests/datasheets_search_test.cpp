// Section search over page texts.

#include <gtest/gtest.h>

#include <cmath>

#include "datasheets/search.hpp"

namespace {

using namespace korvane::datasheets;

TEST(DatasheetSearch, WordsAndTerms) {
  EXPECT_EQ(search_words("VCC-max 3.3V/pin_A ÄBC straße"),
            (std::vector<std::string>{"vcc", "max", "3", "3v", "pin", "a", "äbc", "straße"}));
  // Full lower case: "İ" grows to two characters.
  EXPECT_EQ(search_words("\xc4\xb0X"), (std::vector<std::string>{"i\xcc\x87x"}));
  EXPECT_TRUE(query_terms("What is the datasheet").empty());
  EXPECT_EQ(query_terms("QFN package, the QFN outline"),
            (std::vector<std::string>{"qfn", "package", "outline"}));
  EXPECT_EQ(section_hints(query_terms("QFN package")),
            (std::vector<DatasheetSection>{DatasheetSection::package_dimensions}));
  EXPECT_EQ(section_hints(query_terms("max voltage pin layout")),
            (std::vector<DatasheetSection>{DatasheetSection::pin_table,
                                           DatasheetSection::electrical_characteristics,
                                           DatasheetSection::typical_application}));
}

TEST(DatasheetSearch, CountsCompareQueryWordsAsGiven) {
  const std::vector<std::string> pages = {"Vout, vout; VOUT. other", "nothing"};
  const std::vector<std::string> words = {"vout", "Vout", "vout"};
  EXPECT_EQ(term_counts(pages, words),
            (std::vector<std::vector<std::uint32_t>>{{3, 0, 0}, {0, 0, 0}}));
  const std::vector<std::vector<std::uint32_t>> counts = {{3, 0}, {0, 1}, {0, 1}};
  const auto weights = term_weights(counts, 3);
  EXPECT_DOUBLE_EQ(weights[0], std::log(3.0 / 2 + 1));
  EXPECT_DOUBLE_EQ(weights[1], std::log(3.0 / 3 + 1));
}

TEST(DatasheetSearch, Sections) {
  const std::string filler = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\n";
  const std::pair<std::string, std::optional<DatasheetSection>> cases[] = {
      {"Package Outline\nQFN-16", DatasheetSection::package_dimensions},
      // Once below the head: one point, no section.
      {filler + "package outline", std::nullopt},
      // 3 points for pins against 6 for electrical characteristics.
      {"Pin Configuration\nElectrical Characteristics\nElectrical Characteristics",
       DatasheetSection::electrical_characteristics},
      // A tie goes to the lower kind.
      {"Pinout\nDecoupling", DatasheetSection::pin_table},
      {"nothing here", std::nullopt},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(page_section(text), kind) << text;
  EXPECT_EQ(section_name(DatasheetSection::pin_table), "pin table");
  EXPECT_TRUE(is_contents_page("1 .....\n2 .....\n3 .....\n4 .....\r\n5 ....."));
  EXPECT_FALSE(is_contents_page("1 .....\n2 .....\n3 .....\n4 ....."));
  EXPECT_TRUE(is_contents_page("Table of Contents"));
}

TEST(DatasheetSearch, Scores) {
  const std::vector<std::string> pages = {
      "Package Outline\nQFN package drawing",            // both terms, hinted section
      "The package is a QFN",                             // both, other order, no section
      "qfn",                                              // one of two terms
      "Contents\n" + std::string("x .....\n") + "y .....\nz .....\nw .....\nv .....\nqfn package",
      "unrelated"};
  const Query query = prepare_query("QFN package", pages);
  ASSERT_EQ(query.phrase, "qfn package");
  const double w0 = query.weights[0], w1 = query.weights[1];
  auto score = [&](std::size_t page) { return score_page(query, page, pages[page]); };
  EXPECT_DOUBLE_EQ(score(0)->score, (w0 + (std::log(2.0) + 1) * w1) * 1.5 * 1.8);
  EXPECT_EQ(score(0)->section, DatasheetSection::package_dimensions);
  EXPECT_DOUBLE_EQ(score(1)->score, w0 + w1);  // "package is a qfn": no phrase
  EXPECT_DOUBLE_EQ(score(2)->score, std::pow(0.5, 1.5) * w0);
  EXPECT_DOUBLE_EQ(score(3)->score, (w0 + w1) * 1.5 * 0.2);
  EXPECT_FALSE(score(4));
  // Counts above one add ln(c) + 1.
  const std::vector<std::string> repeated = {"qfn qfn qfn", "x"};
  const Query single = prepare_query("qfn", repeated);
  EXPECT_DOUBLE_EQ(score_page(single, 0, repeated[0])->score, (std::log(3.0) + 1) * single.weights[0]);
}

TEST(DatasheetSearch, Excerpts) {
  const std::vector<std::string> terms = {"qfn"};
  EXPECT_EQ(excerpt("short page", terms, 100), "short page");
  // A first line too long for the budget.
  const std::string long_line(3000, 'x');
  EXPECT_EQ(excerpt(long_line + " qfn\nnext", terms, 2500), std::string(2500, 'x') + "\n[\u2026]");
  // Lead-in within a quarter of the budget, then lines while they fit.
  const std::string page = "aaaa\nbbbb\ncccc\nqfn here\ndddd\neeee\nffff";
  EXPECT_EQ(excerpt(page, terms, 20), "[\u2026]\ncccc\nqfn here\ndddd\n[\u2026]");
  // The lines run out: the last line feed goes.
  EXPECT_EQ(excerpt("aaaa\nbbbb\nqfn\ncc", terms, 15), "[\u2026]\nqfn\ncc");
  EXPECT_EQ(excerpt("aaaa\nbbbb\nqfn qfn qfn\ncc\n", terms, 15), "[\u2026]\nqfn qfn qfn\ncc\n[\u2026]");
  // The lead-in taken, the best line too long: the lead-in and the mark.
  EXPECT_EQ(excerpt("aa\n" + std::string(30, 'q') + " qfn", terms, 12), "aa\n[\u2026]");
  // No terms: the first line is the best.
  EXPECT_EQ(excerpt("first line\nsecond line", {}, 12), "first line\n[\u2026]");
}

}  // namespace
