#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "kv-library/search/scorer.hpp"

namespace kv_library {
namespace {

using SEARCH_SCORER_D = Dimension;

DocumentScore score(const SearchDocument& doc, const char* query) {
  return score_document(doc, parse_query(query));
}

TEST(SearchScorer, DocumentBuilding) {
  SearchDocument doc;
  doc.add_id("AMS1117-3.3");
  EXPECT_EQ(doc.ids, (std::vector<std::string>{"ams1117-3.3"}));
  ASSERT_EQ(doc.keys.size(), 1u);
  EXPECT_EQ(doc.keys[0], (WeightedText{"ams111733", 50}));
  // split words, then the compounded list
  EXPECT_EQ(doc.words.size(), 4u);

  doc.add_text("LDO voltage regulators", 80);
  EXPECT_EQ(doc.texts.back(), (WeightedText{"LDO voltage regulators", 40}));
  // the head noun keeps the full weight, the other words 0.8 of it
  EXPECT_EQ(doc.words[4], (WeightedText{"ldo", 64}));
  EXPECT_EQ(doc.words[6], (WeightedText{"regulator", 80}));
  ASSERT_EQ(doc.phrases.size(), 2u);
  EXPECT_EQ(doc.phrases[0], (WeightedText{"ldo voltage", 20}));

  doc.add_description("Pull up resistors");
  EXPECT_EQ(doc.keywords,
            (std::vector<std::string>{"pull", "up", "resistor", "pullup", "resistor"}));
  EXPECT_EQ(doc.phrases.back(), (WeightedText{"pullup resistor", 10}));
  EXPECT_EQ(doc.texts.back().weight, 25);

  doc.add_part_number("AMS1117-3.3");
  doc.add_part_number("ams1117 3.3");
  doc.add_part_number("--");
  EXPECT_EQ(doc.part_numbers, (std::vector<std::string>{"ams111733"}));
}

TEST(SearchScorer, WordScores) {
  SearchDocument doc;
  doc.words = {{"regulator", 80}, {"temp", 40}};
  doc.keys = {{"ams111733", 50}};
  doc.keywords = {"sensor"};
  struct Case {
    const char* stem;
    const char* key;
    bool prefix;
    double want;
  };
  const Case cases[] = {{"regulator", "regulator", true, 80},
                        {"reg", "reg", true, 40},
                        {"reg", "reg", false, 0},
                        {"temps", "temps", true, 40.0 / 3},
                        {"tempera", "tempera", true, 40.0 / 3},
                        {"temperat", "temperat", true, 0},
                        {"ams1117", "ams1117", true, 25},
                        {"am", "am", true, 0},
                        {"sensor", "sensor", false, 10},
                        {"sen", "sen", true, 5},
                        {"sensors", "sensors", true, 3},
                        {"ams111733", "ams111733", false, 50}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(word_score(doc, c.stem, c.key, c.prefix), c.want) << c.stem;
  }
}

SearchDocument ldo_document() {
  SearchDocument doc;
  doc.add_id("ams1117-3.3");
  doc.add_text("AMS1117-3.3", 80);
  doc.add_text("power", 20);
  doc.add_description("1A low dropout linear regulator, fixed 3.3V output");
  doc.add_part_number("AMS1117-3.3");
  doc.add_package("SOT-223");
  doc.push_range({4.5, 15, 40, SEARCH_SCORER_D::Voltage, TermRole::Input, true, false});
  doc.push_range({3.3, 3.3, 40, SEARCH_SCORER_D::Voltage, TermRole::Output, true, false});
  doc.push_range({0, 1, 40, SEARCH_SCORER_D::Current, TermRole::Output, true, true});
  doc.add_words("linear regulator ldo", 30, 0, false);
  return doc;
}

TEST(SearchScorer, Scores) {
  SearchDocument empty;
  EXPECT_EQ(score(empty, ""), (DocumentScore{0, 1.0, 0, false, 0}));

  const SearchDocument doc = ldo_document();
  // one term equal to the id: anchored and complete
  const DocumentScore id = score(doc, "ams1117-3.3");
  EXPECT_TRUE(id.complete);
  EXPECT_GE(id.score, 1100);
  EXPECT_EQ(id.strength, 1);
  // two terms whose whole key is a part number: the exact hit
  EXPECT_EQ(score(doc, "AMS1117 3.3"), (DocumentScore{1200, 1.0, 0, true, 1}));
  // an unmatched term leaves half the weight
  const DocumentScore half = score(doc, "ldo zebra");
  EXPECT_EQ(half.coverage, 0.5);
  EXPECT_FALSE(half.complete);
  EXPECT_EQ(score(doc, "zebra").strength, 2);
  // a switching query is contradicted by a linear part
  EXPECT_EQ(score(doc, "ldo buck").misses, 1u);
  // output value on the output range; an input query for 3.3 V misses the input range
  EXPECT_EQ(score(doc, "3.3V output").score, 40);
  EXPECT_EQ(score(doc, "vin 20V").misses, 1u);
  EXPECT_EQ(score(doc, "vin 5V").score, 40 * 0.6);
  // "at most" 1 A: 0.5 A fits at 0.8, 1 A fully
  EXPECT_DOUBLE_EQ(score(doc, "500mA").score, 0.8 * 40);
  EXPECT_DOUBLE_EQ(score(doc, "1A").score, 40);
}

TEST(SearchScorer, ValueRanges) {
  struct Case {
    DocumentRange range;
    const char* query;
    double want;
    std::uint32_t misses;
  };
  const DocumentRange ten_k{10000, 10000, 45, SEARCH_SCORER_D::Resistance, TermRole::Plain, false, false};
  const DocumentRange at_most{0, 5.5, 40, SEARCH_SCORER_D::Voltage, TermRole::Plain, true, true};
  const DocumentRange span{0.8, 28, 40, SEARCH_SCORER_D::Voltage, TermRole::Output, true, false};
  const DocumentRange crystal{16e6, 16e6, 40, SEARCH_SCORER_D::Frequency, TermRole::Plain, true, false};
  const Case cases[] = {
      {ten_k, "10k", 45, 0},    {ten_k, "10.1k", 45, 0},  {ten_k, "11k", 0, 0},
      {at_most, "3.3V", 32, 0}, {at_most, "5.5V", 40, 0}, {at_most, "6V", 0, 1},
      {at_most, "-1V", 0, 1},   {span, "5V", 24, 0},      {span, "0.8V", 32, 0},
      {span, "28V", 32, 0},     {span, "30V", 0, 1},      {crystal, "16.3MHz", 40, 0},
      {crystal, "17MHz", 0, 1}, {span, "5V input", 0, 0},
  };
  for (const Case& c : cases) {
    SearchDocument doc;
    doc.push_range(c.range);
    const DocumentScore s = score(doc, c.query);
    EXPECT_DOUBLE_EQ(s.strength == 2 ? 0.0 : s.score, c.want) << c.query;
    EXPECT_EQ(s.misses, c.misses) << c.query;
  }
}

TEST(SearchScorer, IdsSynonymsPiecesPhrasesAndContradictions) {
  SearchDocument kicad;
  kicad.add_id("kicad:Device:R");
  EXPECT_EQ(score(kicad, "Device:R").score, 1100);
  EXPECT_EQ(score(kicad, "kicad:Device:R").score, 1100);

  SearchDocument named;
  named.add_id("ldo");
  named.add_text("ldo", 80);
  // an id without a digit never gives the exact hit
  EXPECT_FALSE(score(named, "l do").complete);
  // several terms: the id scores 50 for a word of weight 1
  SearchDocument ne555;
  ne555.add_id("timer");
  ne555.words.clear();
  ne555.keys.clear();
  EXPECT_EQ(score(ne555, "timer x").score, 50);
  EXPECT_EQ(score(ne555, "timer").score, 1100);

  SearchDocument xtal;
  xtal.add_words("xtal", 40, 0, false);
  EXPECT_DOUBLE_EQ(score(xtal, "crystal").score, 32);

  SearchDocument pieces;
  pieces.add_words("usb type c", 30, 0, false);
  pieces.words.erase(std::remove_if(pieces.words.begin(), pieces.words.end(),
                                    [](const WeightedText& w) { return w.text == "usbtypec"; }),
                     pieces.words.end());
  // "usb-c" hits no whole word; its pieces "usb" and "c" both do
  EXPECT_DOUBLE_EQ(score(pieces, "usb-c").score, 0.8 * 30);

  SearchDocument npn;
  npn.add_words("npn transistor", 40, 0, false);
  EXPECT_EQ(score(npn, "pnp transistor").misses, 1u);

  SearchDocument phrase;
  phrase.add_text("temperature sensor module", 40);
  // "module" is the head noun; the other words weigh 0.8 x 40
  const double words_only = 32 + 32 + 40;
  // two phrases of weight 20 for three matched terms in a row
  EXPECT_DOUBLE_EQ(score(phrase, "temperature sensor module").score, words_only + 40);
  EXPECT_DOUBLE_EQ(score(phrase, "temperature zebra sensor").score, 64);
}

TEST(SearchScorer, KeptForScoringScoresAsBefore) {
  const auto make = [] {
    SearchDocument doc;
    doc.add_id("kicad:Regulator_Linear:AMS1117-3.3");
    doc.add_text("AMS1117-3.3", 80);
    doc.add_text("power", 20);
    doc.add_text("3-pin", 10);
    doc.add_part_number("AMS1117-3.3");
    doc.add_description("1A Low Dropout regulator, positive, 3.3V fixed output, SOT-223");
    doc.add_text("linear regulator ldo", 40);
    doc.add_package("SOT-223-3_TabPin2");
    return doc;
  };
  const char* const queries[] = {"ams1117",          "ams1117-3.3",   "ldo 3.3v regulator",
                                 "1a regulator",     "low dropout",   "regul",
                                 "sot-223",          "5v regulator",  "positive fixed output",
                                 "kicad:regulator_linear:ams1117-3.3", "power 3-pin", "zebra",
                                 "3300mv regulator", "1000ma"};
  // Kept before its first score, so nothing is built from the lists yet.
  const SearchDocument plain = make();
  SearchDocument kept = make();
  kept.keep_for_scoring();
  // Their storage is handed back, not merely emptied.
  EXPECT_EQ(kept.words.capacity() + kept.keys.capacity() + kept.texts.capacity(), 0u);
  for (const char* q : queries) EXPECT_EQ(score(kept, q), score(plain, q)) << q;
}

TEST(SearchScorer, NanNeverWinsAndFoundRangesOnce) {
  SearchDocument doc;
  doc.words = {{"x", std::nan("")}, {"x", 5}};
  EXPECT_EQ(word_score(doc, "x", "", false), 5);

  SearchDocument text;
  text.add_text("Supply 2.5-5.5V", 40);
  EXPECT_FALSE(text.found_ranges_built());
  EXPECT_EQ(score(text, "supply").score, 40);
  EXPECT_FALSE(text.found_ranges_built());  // a query without values never parses them
  std::vector<std::thread> threads;
  std::vector<double> got(16);
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] { got[i] = score(text, "3.3V").score; });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(text.found_ranges_built());
  ASSERT_EQ(text.found_ranges().size(), 1u);
  for (const double g : got) EXPECT_DOUBLE_EQ(g, 0.6 * 40);
  // a copy parses its own
  const SearchDocument copy = text;
  EXPECT_FALSE(copy.found_ranges_built());
  EXPECT_TRUE(matches_completely_text("supply 3.3V", copy));
  EXPECT_FALSE(matches_completely_text("supply 9V", copy));
}

}  // namespace
}  // namespace kv_library
