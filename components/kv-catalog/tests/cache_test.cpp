// The cache file: loading (with damaged and foreign files), the written form,
// pruning at save, the merge of a stored part, misses and searches.
#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "kv-catalog/cache.hpp"

namespace kv_catalog {
namespace {

using namespace testing;

constexpr TimeMs T0 = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

CatalogPart part(std::string lcsc, TimeMs checked_at = T0, std::string source = "jlcsearch") {
  return CatalogPart::make(std::move(lcsc), source, checked_at);
}

TEST(CacheFile, Loading) {
  const std::string unreadable = "The catalog cache was unreadable (";
  struct Case {
    std::string text;
    std::size_t parts;
    std::string warning;  // empty: none; else a piece of it, and the file is set aside
  };
  const Case cases[] = {
      {R"({"version":1})", 0, ""},
      {R"({"version":2,"parts":[{"lcsc":"C1","currency":"USD","checkedAt":"2024-01-01","source":"x"}]})",
       0, ""},
      {R"({"parts":[]})", 0, "missing field `version`"},
      {"not json", 0, unreadable},
      {R"({"version":1,"missing":[{"lcsc":"C1","checkedAt":"the first of May","source":"jlcpcb"}]})",
       0, "`the first of May` is not a time like 2026-11-27T04:07:20Z"},
      {R"({"version":1,"missing":[["C1","2024-01-01"]]})", 0, "struct Missing with 3 elements"},
      {R"({"version":1,"version":1})", 0, "duplicate field `version`"},
      {R"([1,[{"lcsc":"C1","currency":"USD","checkedAt":"2024-01-01","source":"x","extra":{"a":1}}],
          [["C2","2024-01-01","jlcpcb"]],[["k|","2024-01-01",["C1"]]]])",
       1, ""},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const auto path = dir.path / "catalog.json";
    write_bytes(dir.path / "catalog.unreadable.json", "older");
    write_bytes(path, c.text);
    auto [cache, warning] = PartCache::load(path);
    EXPECT_EQ(cache.part_count(), c.parts) << c.text;
    EXPECT_FALSE(cache.dirty());
    EXPECT_EQ(cache.generation(), 0u);
    if (c.warning.empty()) {
      EXPECT_FALSE(warning) << c.text << ": " << *warning;
      EXPECT_EQ(file_bytes(path), c.text);
      EXPECT_EQ(file_bytes(dir.path / "catalog.unreadable.json"), "older");
    } else {
      ASSERT_TRUE(warning) << c.text;
      EXPECT_TRUE(warning->starts_with(unreadable) && warning->ends_with("); starting afresh."));
      EXPECT_NE(warning->find(c.warning), std::string::npos) << *warning;
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(file_bytes(dir.path / "catalog.unreadable.json"), c.text);
    }
  }
}

TEST(CacheFile, MissingAndOtherReadErrors) {
  auto [none, no_warning] = PartCache::load(std::nullopt);
  EXPECT_FALSE(no_warning);
  TempFolder dir;
  auto [absent, quiet] = PartCache::load(dir.path / "sub" / "catalog.json");
  EXPECT_FALSE(quiet);
  std::filesystem::create_directory(dir.path / "catalog.json");  // can't be read as a file
  auto [cache, warning] = PartCache::load(dir.path / "catalog.json");
  ASSERT_TRUE(warning);
  EXPECT_TRUE(warning->starts_with("The catalog cache couldn't be read (")) << *warning;
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / "catalog.json"));
}

TEST(CacheFile, OverTheCapIsSetAside) {
  TempFolder dir;
  const auto path = dir.path / "catalog.json";
  write_bytes(path, R"({"version":1})" + std::string(CATALOG_JSON_LIMIT, ' '));
  auto [cache, warning] = PartCache::load(path);
  ASSERT_TRUE(warning);
  EXPECT_EQ(
      *warning,
      "The catalog cache was unreadable (the file is larger than Korvane reads); starting afresh.");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(dir.path / "catalog.unreadable.json"));
}

TEST(CacheFile, DuplicatesAndParams) {
  auto cache = PartCache::from_text(R"({"version":1,"parts":[
    {"lcsc":"C1","description":"first","currency":"USD","checkedAt":"2024-01-01","source":"x"},
    {"lcsc":"C1","description":"10k\u03a9 ±1% 0402","category":"Resistors","currency":"USD",
     "params":{"resistance":5},"checkedAt":"2024-01-01","source":"x"}]})");
  ASSERT_TRUE(cache) << cache.error();
  const CatalogPart* p = cache->part("C1");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->description, "10k\u03a9 ±1% 0402");
  ASSERT_TRUE(p->params.resistance);
  EXPECT_EQ(*p->params.resistance, 10'000.0);  // derived again, not the file's 5
}

TEST(CacheFile, WrittenForm) {
  PartCache cache = *PartCache::from_text(R"({"version":1})");
  for (const char* n : {"C20", "C2", "C1000", "C100"}) cache.store_part(part(n), true);
  cache.record_missing("C9", T0 + 1, "jlcpcb");
  cache.record_missing("C10", T0, "jlcsearch");
  cache.record_search("b|", {"C2", "C1"}, T0);
  cache.record_search("a|0603", {}, T0);
  const std::string p =
      R"("currency":"USD","checkedAt":"2023-11-14T22:13:20Z","source":"jlcsearch"})";
  EXPECT_EQ(
      cache.text(),
      R"({"version":1,"parts":[{"lcsc":"C100","mpn":"","description":"",)" + p +
          R"(,{"lcsc":"C1000","mpn":"","description":"",)" + p +
          R"(,{"lcsc":"C2","mpn":"","description":"",)" + p +
          R"(,{"lcsc":"C20","mpn":"","description":"",)" + p +
          R"(],"missing":[{"lcsc":"C10","checkedAt":"2023-11-14T22:13:20Z","source":"jlcsearch"},)"
          R"({"lcsc":"C9","checkedAt":"2023-11-14T22:13:20.001Z","source":"jlcpcb"}],)"
          R"("searches":[{"key":"a|0603","checkedAt":"2023-11-14T22:13:20Z","lcsc":[]},)"
          R"({"key":"b|","checkedAt":"2023-11-14T22:13:20Z","lcsc":["C2","C1"]}]})");
  auto back = PartCache::from_text(cache.text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text(), cache.text());
}

TEST(CacheFile, SavePrunesOldestFirst) {
  TempFolder dir;
  auto [cache, warning] = PartCache::load(dir.path / "nested" / "catalog.json");
  EXPECT_FALSE(cache.save());  // nothing changed: nothing written
  EXPECT_FALSE(std::filesystem::exists(dir.path / "nested"));
  for (int i = 0; i < 19'999; ++i)
    cache.store_part(part("C" + std::to_string(100'000 + i), T0 + 10), true);
  cache.store_part(part("C9", T0), true);
  cache.store_part(part("C10", T0), true);  // same time as C9, sorts first: goes first
  for (int i = 0; i < 5'001; ++i)
    cache.record_missing("C" + std::to_string(500'000 + i), T0 + i, "jlcpcb");
  for (int i = 0; i < 501; ++i)
    cache.record_search("k" + std::to_string(1000 + i) + "|", {}, T0 + i);
  ASSERT_FALSE(cache.save());
  EXPECT_EQ(cache.part_count(), 20'000u);
  EXPECT_NE(cache.part("C9"), nullptr);
  EXPECT_EQ(cache.part("C10"), nullptr);
  EXPECT_EQ(cache.missing_entries().size(), 5'000u);
  EXPECT_EQ(cache.missing("C500000"), nullptr);
  EXPECT_EQ(cache.searches().size(), 500u);
  EXPECT_EQ(cache.search("k1000|"), nullptr);
  const std::string text = file_bytes(dir.path / "nested" / "catalog.json");
  EXPECT_EQ(text, cache.text());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"nested"});
  EXPECT_FALSE(std::filesystem::exists(dir.path / "nested" / "catalog.tmp"));
}

TEST(CacheFile, FailedSaveIsNotRetried) {
  TempFolder dir;
  write_bytes(dir.path / "file", "x");
  auto [cache, warning] = PartCache::load(dir.path / "file" / "catalog.json");
  cache.store_part(part("C1"), true);
  auto error = cache.save();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("couldn't create " + (dir.path / "file").string() + ": "))
      << *error;
  EXPECT_FALSE(cache.save());  // dirty was cleared before the write
  EXPECT_NE(cache.part("C1"), nullptr);
}

TEST(CacheMerge, StorePart) {
  CatalogPart old = part("C1", T0, "basic-list");
  old.stock = 50;
  old.jlc = JlcClass::preferred;
  old.mpn = "OLD";
  old.description = "old words";
  old.category = "Resistors";
  old.subcategory = "Chip Resistor";
  old.datasheet = "https://d";
  old.joints = 2;
  old.prices = {{1, 0.5}};
  old.attributes = {{"a", "b"}};

  struct Case {
    const char* what;
    std::function<void(CatalogPart&)> change;
    bool knows_preferred;
    std::function<void(const CatalogPart&)> check;
  };
  const Case cases[] = {
      {"stock travels with the old check time", [](CatalogPart&) {}, true,
       [](const CatalogPart& p) {
         EXPECT_EQ(p.stock, 50u);
         EXPECT_EQ(p.stock_checked_at, T0);
         EXPECT_EQ(p.jlc, JlcClass::preferred);
         EXPECT_EQ(p.mpn, "OLD");
         EXPECT_EQ(p.datasheet, "https://d");
         EXPECT_EQ(p.joints, 2u);
         EXPECT_EQ(p.prices.size(), 1u);
         EXPECT_EQ(p.source, "jlcpcb");
         EXPECT_EQ(p.checked_at, T0 + 5);
       }},
      {"extended from a provider that can't tell keeps preferred",
       [](CatalogPart& p) { p.jlc = JlcClass::extended; }, false,
       [](const CatalogPart& p) { EXPECT_EQ(p.jlc, JlcClass::preferred); }},
      {"extended from a provider that can tell", [](CatalogPart& p) { p.jlc = JlcClass::extended; },
       true, [](const CatalogPart& p) { EXPECT_EQ(p.jlc, JlcClass::extended); }},
      {"a new category drops the old subcategory",
       [](CatalogPart& p) { p.category = "Capacitors"; }, true,
       [](const CatalogPart& p) {
         EXPECT_EQ(p.category, "Capacitors");
         EXPECT_FALSE(p.subcategory);
       }},
      {"no category takes both", [](CatalogPart&) {}, true,
       [](const CatalogPart& p) {
         EXPECT_EQ(p.category, "Resistors");
         EXPECT_EQ(p.subcategory, "Chip Resistor");
       }},
      {"no category keeps its own subcategory", [](CatalogPart& p) { p.subcategory = "Mine"; },
       true,
       [](const CatalogPart& p) {
         EXPECT_EQ(p.category, "Resistors");
         EXPECT_EQ(p.subcategory, "Mine");
       }},
      {"new stock keeps its own date",
       [](CatalogPart& p) {
         p.stock = 3;
         p.currency = "EUR";
       },
       true,
       [](const CatalogPart& p) {
         EXPECT_EQ(p.stock, 3u);
         EXPECT_FALSE(p.stock_checked_at);
         EXPECT_EQ(p.currency, "EUR");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PartCache cache = *PartCache::from_text(R"({"version":1})");
    cache.store_part(old, true);
    CatalogPart fresh = part("C1", T0 + 5, "jlcpcb");
    c.change(fresh);
    cache.store_part(fresh, c.knows_preferred);
    c.check(*cache.part("C1"));
  }
  // An old stock with its own date keeps that date.
  PartCache cache = *PartCache::from_text(R"({"version":1})");
  CatalogPart dated = old;
  dated.stock_checked_at = T0 - 7;
  cache.store_part(dated, true);
  cache.store_part(part("C1", T0 + 5), true);
  EXPECT_EQ(cache.part("C1")->stock_checked_at, T0 - 7);
}

TEST(CacheMerge, MissesAndGeneration) {
  PartCache cache = *PartCache::from_text(R"({"version":1})");
  cache.record_missing("C1", T0, "jlcpcb");
  EXPECT_EQ(cache.generation(), 1u);
  cache.store_part(part("C1"), true);
  EXPECT_EQ(cache.missing("C1"), nullptr);
  cache.record_missing("C1", T0, "jlcpcb");
  EXPECT_NE(cache.part("C1"), nullptr);  // a miss leaves the held part
  EXPECT_NE(cache.missing("C1"), nullptr);
  cache.record_search("k|", {"C1"}, T0);
  EXPECT_EQ(cache.generation(), 4u);
  EXPECT_TRUE(cache.dirty());
  cache.clear();
  EXPECT_EQ(cache.generation(), 5u);
  EXPECT_EQ(cache.text(), R"({"version":1,"parts":[],"missing":[],"searches":[]})");
}

}  // namespace
}  // namespace kv_catalog
