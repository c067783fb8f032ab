// Catalogue parts in the text search, the list rules and the provider descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "kv-catalog/list.hpp"
#include "kv-catalog/list_rules.hpp"
#include "kv-catalog/pricing.hpp"
#include "kv-catalog/provider_info.hpp"
#include "kv-catalog/search_doc.hpp"
#include "kv-json/sink.hpp"

namespace kv_catalog {
namespace {

CatalogPart resistor_part() {
  CatalogPart p = CatalogPart::make("C25804", "jlcsearch", 0);
  p.mpn = "0603WAF1002T5E";
  p.manufacturer = "UNI-ROYAL";
  p.description = "thick film resistor";
  p.category = "Resistors";
  p.subcategory = "Chip Resistor - Surface Mount";
  p.package = "0603";
  p.params.resistance = 10'000;
  p.params.tolerance = 1;
  p.params.power = 0.1;
  return p;
}

TEST(SearchText, ValueWordsAndLeftovers) {
  const SearchEntry e = make_search_entry(resistor_part());
  EXPECT_EQ(e.cls, PassiveClass::resistor);
  EXPECT_EQ(e.provider, "jlcsearch");
  EXPECT_EQ(match_search_text(e, ""), 0.0);
  EXPECT_EQ(match_search_text(e, " , "), 0.0);
  // Two agreeing values and nothing else.
  EXPECT_EQ(match_search_text(e, "10k ±1%"), 72.0);
  EXPECT_EQ(match_search_text(e, "10kΩ,1%"), 72.0);
  EXPECT_EQ(match_search_text(e, "10000"), std::nullopt);  // digits: a plain word, not covered
  EXPECT_FALSE(match_search_text(e, "4k7"));
  EXPECT_FALSE(match_search_text(e, "5%"));
  EXPECT_FALSE(match_search_text(e, "200mW"));
  EXPECT_EQ(match_search_text(e, "100mW"), 36.0);
  // A word of another quantity the part doesn't state is left to the scorer.
  EXPECT_FALSE(match_search_text(e, "50V"));
  // A covered search word adds the scorer's score before the factor.
  const auto with_word = match_search_text(e, "10k resistor");
  ASSERT_TRUE(with_word);
  const double word_score =
      kv_library::score_document(e.document, kv_library::parse_query("resistor")).score;
  EXPECT_DOUBLE_EQ(*with_word, (40 + word_score) * 0.9);
  EXPECT_TRUE(match_search_text(e, "0603"));
  EXPECT_TRUE(match_search_text(e, "uni-royal"));
  EXPECT_FALSE(match_search_text(e, "10k capacitor"));

  CatalogPart untoleranced = resistor_part();
  untoleranced.params.tolerance.reset();
  EXPECT_FALSE(match_search_text(make_search_entry(untoleranced), "1%"));
}

TEST(SearchText, ParameterByClass) {
  CatalogPart crystal = CatalogPart::make("C9", "jlcpcb", 0);
  crystal.subcategory = "Crystals";
  crystal.params.frequency = 12e6;
  crystal.params.capacitance = 18e-12;
  const SearchEntry x = make_search_entry(crystal);
  EXPECT_EQ(x.provider, "JLCPCB Parts API");
  EXPECT_EQ(match_search_text(x, "12MHz 18pF"), 72.0);
  EXPECT_FALSE(match_search_text(x, "12.5MHz"));
  EXPECT_EQ(match_search_text(x, "12M"), 36.0);  // the class's default quantity
  CatalogPart inductor = CatalogPart::make("C8", "somewhere", 0);
  inductor.subcategory = "Power Inductors";
  inductor.params.inductance = 1e-5;
  inductor.params.capacitance = 18e-12;
  const SearchEntry l = make_search_entry(inductor);
  EXPECT_EQ(l.provider, "somewhere");
  EXPECT_EQ(match_search_text(l, "10uH"), 36.0);
  // A capacitance word is a plain word for an inductor.
  EXPECT_FALSE(match_search_text(l, "18pF"));
}

TEST(SearchText, Hits) {
  const SearchEntry e = make_search_entry(resistor_part());
  auto hit = search_hit(e, "10k");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, "lcsc:C25804");
  EXPECT_EQ(hit->name, "0603WAF1002T5E");
  EXPECT_EQ(hit->source, "catalog (jlcsearch)");
  EXPECT_EQ(hit->packages, std::vector<std::string>{"0603"});
  EXPECT_EQ(hit->mpn, "0603WAF1002T5E");
  EXPECT_EQ(hit->lcsc, "C25804");
  EXPECT_EQ(hit->verification, kv_library::Verification::catalog);
  EXPECT_EQ(hit->category, kv_library::Category::passive);
  EXPECT_EQ(hit->score, 36.0);
  CatalogPart bare = CatalogPart::make("C7", "basic-list", 0);
  bare.description = "widget";
  hit = search_hit(make_search_entry(bare), "widget");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->name, "C7");
  EXPECT_TRUE(hit->packages.empty());
  EXPECT_FALSE(hit->mpn);
  EXPECT_EQ(hit->source, "catalog (JLCPCB Basic+Preferred list)");
  EXPECT_FALSE(search_hit(make_search_entry(bare), "gadget"));
}

TEST(ListRules, SearchFilter) {
  std::vector<SearchEntry> entries;
  for (std::string package : {"0603", "0603 ", "0603 (1608 Metric)", ""}) {
    CatalogPart p = resistor_part();
    p.package = package;
    if (package.empty()) p.package.reset();
    entries.push_back(make_search_entry(p));
  }
  CatalogPart mcu = resistor_part();
  mcu.category = "Embedded Processors";
  mcu.subcategory = "Microcontrollers";
  entries.push_back(make_search_entry(mcu));
  const CatalogFilter filter{kv_library::Category::passive, "0603"};
  EXPECT_EQ(catalog_search_filter(entries, filter, "10k").size(), 2u);
  EXPECT_EQ(catalog_search_filter(entries, {}, "10k").size(),
            4u);  // the mcu has no resistance word
  EXPECT_EQ(catalog_search_filter(entries, {kv_library::Category::mcu, {}}, "").size(), 1u);
}

// A pool large enough to be matched in stretches side by side, against each
// entry's hit made one by one in pool order, for the benchmark's queries and a
// filtered one: the same hits in the same order.
TEST(ListRules, StretchedFilterMatchesEntryOrder) {
  testing::TempFolder folder;
  testing::write_big_list(folder.path, 18'000);
  auto list = read_basic_parts(testing::file_bytes(folder.path / "big.zip"), "u", 0);
  ASSERT_TRUE(list) << list.error();
  std::vector<SearchEntry> pool;
  for (const CatalogPart& p : *list->parts) pool.push_back(make_search_entry(p));
  struct Case {
    const char* text;
    CatalogFilter filter;
  };
  const Case cases[] = {
      {"47nF 0603", {}},
      {"schottky diode", {}},
      {"cortex", {}},
      {"resistor", {std::nullopt, "0402"}},
      {"", {kv_library::Category::mcu, std::nullopt}},
  };
  for (const Case& c : cases) {
    std::vector<kv_library::LibraryHit> expected;
    for (const SearchEntry& e : pool) {
      if (c.filter.package_key && e.package_key != c.filter.package_key) continue;
      if (c.filter.category && e.category != *c.filter.category) continue;
      if (auto hit = search_hit(e, c.text)) expected.push_back(std::move(*hit));
    }
    EXPECT_FALSE(expected.empty()) << c.text;
    EXPECT_EQ(catalog_search_filter(pool, c.filter, c.text), expected) << c.text;
  }
}

TEST(ListRules, WordsLookupsOrdersAndStatus) {
  const std::vector<std::string_view> words = split_words("Warm-White  LED, 3.2V");
  EXPECT_EQ(words, (std::vector<std::string_view>{"Warm", "White", "LED", "3", "2V"}));
  EXPECT_TRUE(split_words(" ,.-").empty());
  EXPECT_EQ(split_words("10µF"), std::vector<std::string_view>{"10µF"});

  std::vector<CatalogPart> found;
  const CatalogPart answer[] = {CatalogPart::make("C250", "x", 0), CatalogPart::make("C25", "x", 0),
                                CatalogPart::make("c25", "x", 0)};
  keep_code_matches(answer, "C25", found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].lcsc, "C25");

  std::vector<CatalogPart> parts = {CatalogPart::make("C25", "x", 0),
                                    CatalogPart::make("C100", "x", 0),
                                    CatalogPart::make("C3", "x", 0)};
  std::stable_sort(parts.begin(), parts.end(), by_lcsc_text);
  EXPECT_EQ(parts[0].lcsc, "C100");
  EXPECT_EQ(parts[2].lcsc, "C3");
  EXPECT_TRUE(by_text("C1", "C10"));
  EXPECT_TRUE(by_text("C\x7f", "C\xc3\xa9"));  // bytes compared unsigned
  std::vector<std::pair<TimeMs, std::string>> times = {{5, "b"}, {-3, "z"}, {5, "a"}};
  std::stable_sort(times.begin(), times.end(), by_time_then_key);
  EXPECT_EQ(times, (std::vector<std::pair<TimeMs, std::string>>{{-3, "z"}, {5, "a"}, {5, "b"}}));

  const ProviderInfo configured[] = {JLCPCB_PROVIDER, JLCSEARCH_PROVIDER};
  auto off = provider_status_entries(configured, false);
  ASSERT_EQ(off.size(), 2u);
  EXPECT_TRUE(off[0].enabled);
  EXPECT_FALSE(off[1].enabled);
  EXPECT_FALSE(off[1].note);
  auto on = provider_status_entries(configured, true);
  EXPECT_TRUE(on[0].enabled && on[1].enabled);

  EXPECT_EQ(time_field_error("yesterday"), "`yesterday` is not a time like 2026-11-27T04:07:20Z");

  const FeeRule rules[] = {
      {"setup", {JlcClass::extended}, 3.0},
      {"handling",
       {JlcClass::basic, JlcClass::preferred, JlcClass::extended, JlcClass::basic},
       0.5}};
  EXPECT_EQ(class_charges(rules, JlcClass::extended).size(), 2u);
  EXPECT_EQ(class_charges(rules, JlcClass::basic), (std::vector<Fee>{{"handling", 0.5}}));
}

TEST(Providers, DescriptorsAndWriter) {
  const auto known = known_providers();
  ASSERT_EQ(known.size(), 3u);
  EXPECT_EQ(known[0]->id, "jlcpcb");
  EXPECT_EQ(known[1]->id, "basic-list");
  EXPECT_EQ(known[2]->id, "jlcsearch");
  EXPECT_TRUE(BASIC_LIST_PROVIDER.attribution.starts_with(
      "JLCPCB's Basic and Preferred parts list, as published daily by kicad-jlcpcb-tools"));
  EXPECT_TRUE(BASIC_LIST_PROVIDER.attribution.ends_with(")."));
  std::string out;
  kv_json::CompactWriter w(out);
  w.begin_object();
  write_provider_info_members(JLCSEARCH_PROVIDER, w);
  w.key("enabled");
  w.boolean(true);
  w.end_object();
  EXPECT_EQ(out, R"({"id":"jlcsearch","name":"jlcsearch","attribution":"Part search by jlcsearch )"
                 R"((tscircuit; unofficial, from JLCPCB's catalog via jlcparts).","url":)"
                 R"("https://jlcsearch.tscircuit.com/","community":true,"batch":1,)"
                 R"("knowsPreferred":true,"fullCatalog":true,"enabled":true})");
  EXPECT_EQ(provider_name("jlcpcb"), "JLCPCB Parts API");
  const ProviderInfo own[] = {{.id = "mine", .name = "My list"}};
  EXPECT_EQ(provider_name("mine", own), "My list");
  EXPECT_EQ(provider_name("mine"), "mine");
}

}  // namespace
}  // namespace kv_catalog
