// The three-tier library search, its rows and the assistant's compact hits.
#include "library/search.hpp"

#include <gtest/gtest.h>

#include "catalog_pool.hpp"
#include "kicad_index_fixture.hpp"
#include "kv-catalog/catalog.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "library_service_fixture.hpp"

namespace {

using namespace korvane;
using korvane::testing::catalog_part;
using korvane::testing::PoolCatalog;

std::string library_search_text(const kv_json::Value& v) {
  return kv_json::to_compact(v);
}

kv_json::Value parse(std::string_view json) {
  auto v = kv_json::parse_json_value(json);
  EXPECT_TRUE(v) << json;
  return v ? std::move(*v) : kv_json::Value();
}

TEST(MergeTakes, ReservesRoomForTheLaterTiers) {
  struct Row {
    std::size_t limit, library, kicad, catalog;
    TierTake take;
  };
  const Row rows[] = {
      {10, 12, 3, 6, {6, 2, 2}},  {10, 3, 10, 10, {3, 5, 2}}, {10, 12, 0, 1, {9, 0, 1}},
      {10, 0, 0, 20, {0, 0, 10}}, {7, 12, 12, 12, {5, 1, 1}}, {4, 12, 12, 12, {4, 0, 0}},
      {4, 1, 2, 12, {1, 2, 1}},   {5, 0, 12, 0, {0, 5, 0}},   {1, 0, 0, 0, {0, 0, 0}},
      {9, 12, 12, 12, {7, 1, 1}}, {20, 30, 30, 30, {12, 4, 4}}, {20, 30, 1, 30, {15, 1, 4}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(merge_takes(row.limit, row.library, row.kicad, row.catalog), row.take)
        << row.limit << " " << row.library << "/" << row.kicad << "/" << row.catalog;
  }
}

TEST(EffectiveLimit, DefaultFloorAndCapPerCaller) {
  EXPECT_EQ(effective_limit(std::nullopt, COMMAND_SEARCH), 20u);
  EXPECT_EQ(effective_limit(std::nullopt, ASSISTANT_SEARCH), 10u);
  EXPECT_EQ(effective_limit(0, COMMAND_SEARCH), 1u);
  EXPECT_EQ(effective_limit(5000, COMMAND_SEARCH), 1000u);
  EXPECT_EQ(effective_limit(5000, ASSISTANT_SEARCH), 25u);
  EXPECT_EQ(effective_limit(7, ASSISTANT_SEARCH), 7u);
}

TEST(SearchRow, BareHitHasOnlyTheAlwaysMembers) {
  kv_library::LibraryHit hit;
  hit.id = "x";
  hit.name = "X";
  hit.description = "An x.";
  hit.source = "library (user)";
  hit.kind = kv_library::HitKind::block;
  hit.score = 2.5;
  EXPECT_EQ(library_search_text(search_row_value(search_row_from_hit(hit, std::nullopt))),
            R"j({"kind":"block","id":"x","name":"X","description":"An x.","category":"other",)j"
            R"j("verification":"unverified","source":"library (user)","score":2.5})j");
  EXPECT_EQ(search_row_from_hit(hit, library::Kind::footprint).kind, library::Kind::footprint);
}

TEST(SearchRow, CatalogPartRows) {
  kv_catalog::CatalogPart part = catalog_part("C25804", "", "10k resistor 0603", "0603");
  part.prices.clear();
  part.stock_checked_at = 1714564800250;  // 2024-05-01T12:00:00.250Z
  const SearchRow row = search_row_from_catalog_part(part, {{"jlcsearch", "JLC search"}});
  EXPECT_EQ(library_search_text(search_row_value(row)),
            R"j({"kind":"part","id":"lcsc:C25804","name":"C25804","description":"10k resistor 0603",)j"
            R"j("category":"passive","verification":"catalog","source":"catalog (JLC search)",)j"
            R"j("lcsc":"C25804","jlc":"basic","packages":["0603"],"score":0.0,)j"
            R"j("catalog":{"stock":1200,"currency":"USD","jlc":"basic",)j"
            R"j("checkedAt":"2024-05-01T12:00:00.250Z","source":"jlcsearch"}})j");
  part.stock_checked_at.reset();
  part.mpn = "RC0603FR-0710KL";
  const SearchRow named = search_row_from_catalog_part(part, {});
  EXPECT_EQ(named.name, "RC0603FR-0710KL");
  EXPECT_EQ(named.mpn, "RC0603FR-0710KL");
  EXPECT_EQ(named.source, "catalog (jlcsearch)");
  EXPECT_EQ(kv_catalog::format_utc_time(named.catalog->checked_at), "2024-05-01T12:00:00Z");
}

TEST(SearchHitJson, DescriptionIsCutToOneHundredSixtyCharacters) {
  SearchRow row;
  row.id = "x";
  const auto description_of = [&](std::string d) {
    row.description = std::move(d);
    return search_hit_json(row).find("description")->string();
  };
  EXPECT_EQ(description_of(std::string(160, 'a')), std::string(160, 'a'));
  EXPECT_EQ(description_of(std::string(161, 'a')), std::string(159, 'a') + "\u2026");
  const std::string omega = std::string(159, 'a') + "\u03a9";
  EXPECT_EQ(description_of(omega), omega);
  EXPECT_EQ(description_of(std::string(200, 'b') + "\u03a9"), std::string(159, 'b') + "\u2026");
  EXPECT_EQ(description_of(std::string(158, 'a') + "\u03a9\u03a9\u03a9"),
            std::string(158, 'a') + "\u03a9\u2026");
}

TEST(SearchHitJson, CatalogueObjectPairsPriceWithCurrency) {
  SearchRow row;
  row.kind = library::Kind::part;
  row.id = "lcsc:C1";
  row.name = "C1";
  row.packages = {"0603"};
  row.lcsc = "C1";
  row.jlc = kv_library::JlcClass::basic;
  row.source = "catalog (x)";
  row.score = 3;
  CatalogInfo info;
  info.currency = "USD";
  info.jlc = kv_library::JlcClass::extended;
  info.checked_at = 1704153599000;  // 2024-01-01T23:59:59Z
  row.catalog = info;
  EXPECT_EQ(library_search_text(search_hit_json(row)),
            R"j({"kind":"part","id":"lcsc:C1","name":"C1","category":"other","verification":"unverified",)j"
            R"j("description":"","packages":["0603"],"lcsc":"C1","jlc":"basic",)j"
            R"j("catalog":{"checked":"2024-01-01","jlc":"extended"}})j");
  row.catalog->stock = 5;
  row.catalog->price = 0.25;
  EXPECT_EQ(library_search_text(*search_hit_json(row).find("catalog")),
            R"j({"checked":"2024-01-01","stock":5,"price":0.25,"currency":"USD","jlc":"extended"})j");
}

TEST(ShortList, SixNamesThenACount) {
  const std::vector<std::string> eight = {"a", "b", "c", "d", "e", "f", "g", "h"};
  EXPECT_EQ(short_list(std::span(eight).first(0)), "");
  EXPECT_EQ(short_list(std::span(eight).first(6)), "a, b, c, d, e, f");
  EXPECT_EQ(short_list(std::span(eight).first(7)), "a, b, c, d, e, f and 1 more");
  EXPECT_EQ(short_list(eight), "a, b, c, d, e, f and 2 more");
}

TEST(LibraryQueryReader, TiersAndKindsReadExactLowerCase) {
  auto q = read_library_query(parse(
      R"j({"text":"r","kind":{"footprint":null},"sources":["library",{"kicad":null}],"limit":3,"category":null})j"));
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->kind, library::Kind::footprint);
  EXPECT_EQ(q->sources, (std::vector<library::Tier>{library::Tier::library, library::Tier::kicad}));
  EXPECT_EQ(q->limit, 3u);
  EXPECT_FALSE(read_library_query(parse(R"j({"sources":["Library"]})j")));
  EXPECT_FALSE(read_library_query(parse(R"j({"kind":"Part"})j")));
  EXPECT_FALSE(read_library_query(parse(R"j({"txt":"r"})j")));
  auto empty = read_library_query(parse("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sources, std::nullopt);
}

struct SearchFixture : ::testing::Test {
  korvane::testing::UserLibrary user{korvane::testing::kicad_with_index()};
  PoolCatalog catalog{{catalog_part("C999001", "ZS-1", "Zorbly sourced resistor 0603", "0603"),
                       catalog_part("C999002", "ZS-2", "Zorbly resistor 0603", "0603"),
                       catalog_part("C999003", "ZS-3", "Zorbly resistor 0805", "0805")}};

  std::vector<SearchRow> search(std::string_view json, const SearchSettings& settings = COMMAND_SEARCH,
                                const LocalCatalog* with = nullptr) {
    auto q = read_library_query(parse(json));
    EXPECT_TRUE(q) << json;
    return library_search(*user.state, q.value_or(LibraryQuery{}), with ? with : &catalog, settings);
  }
  static std::vector<std::string> ids(const std::vector<SearchRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }
};

TEST_F(SearchFixture, SourcesAndKindsChooseTheTiers) {
  EXPECT_TRUE(search(R"j({"text":"resistor","sources":[]})j").empty());
  EXPECT_TRUE(search(R"j({"text":"resistor","sources":["kicad"],"kind":"block"})j").empty());
  EXPECT_TRUE(search(R"j({"text":"zorbly","verifiedOnly":true,"sources":["catalog"]})j").empty());
  // Without the library tier no number is held back.
  EXPECT_EQ(ids(search(R"j({"text":"zorbly","sources":["catalog"]})j")),
            (std::vector<std::string>{"lcsc:C999001", "lcsc:C999002", "lcsc:C999003"}));
  const auto catalog_only = search(R"j({"text":"zorbly","sources":["library","catalog"]})j");
  EXPECT_EQ(ids(catalog_only),
            (std::vector<std::string>{"zz-sourced", "lcsc:C999002", "lcsc:C999003"}))
      << "C999001 is the sourcing of a library part";
  for (const auto& row : catalog_only) {
    EXPECT_EQ(row.kind, library::Kind::part);
    ASSERT_TRUE(row.catalog);
    EXPECT_EQ(row.catalog->stock, 1200u);
  }
}

TEST_F(SearchFixture, TiersComeInOrderAndLibraryHitsCarryCachedCatalogueData) {
  const auto rows = search(R"j({"text":"zorbly","limit":10})j");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().id, "zz-sourced");
  ASSERT_TRUE(rows.front().catalog);
  EXPECT_EQ(rows.front().catalog->price, 0.0021);
  int tier = 0;
  for (const SearchRow& row : rows) {
    const int own = row.id.starts_with("lcsc:") ? 2 : row.id.starts_with("kicad:") ? 1 : 0;
    EXPECT_GE(own, tier) << row.id;
    tier = own;
  }
  // The library hit is cut by the limit; its catalogue entry still stays out.
  const auto one = search(R"j({"text":"zorbly","limit":1,"sources":["library","catalog"]})j");
  EXPECT_EQ(ids(one), (std::vector<std::string>{"zz-sourced"}));
  const auto cut = search(R"j({"text":"zorbly resistor","limit":5,"sources":["library","catalog"]})j");
  for (const auto& row : cut) EXPECT_NE(row.id, "lcsc:C999001");
}

TEST_F(SearchFixture, TextIsCutToTwoHundredCharacters) {
  const std::string long_text = "zorbly" + std::string(194, ' ') + "qqqqqqqqqqqqqqqqqqqq";
  const auto rows = search(R"j({"text":")j" + long_text + R"j(","sources":["library"]})j");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"zz-sourced"}));
}

TEST_F(SearchFixture, KicadTierWithAnOpenIndex) {
  if (!korvane::testing::kicad_with_index()) GTEST_SKIP() << "this build has no KiCad index";
  const auto footprints = search(R"j({"text":"R_0603","kind":"footprint","limit":30})j");
  ASSERT_FALSE(footprints.empty());
  for (const auto& row : footprints) {
    EXPECT_EQ(row.kind, library::Kind::footprint) << row.id;
    EXPECT_NE(row.id.find(':'), std::string::npos) << row.id;
  }
  for (std::size_t i = 1; i < footprints.size(); ++i) {
    EXPECT_TRUE(footprints[i - 1].score > footprints[i].score ||
                (footprints[i - 1].score == footprints[i].score &&
                 footprints[i - 1].id < footprints[i].id));
  }
  const auto assistant = search(R"j({"text":"R_0603","limit":25})j", ASSISTANT_SEARCH);
  EXPECT_LE(assistant.size(), 25u);
  for (const auto& row : assistant) EXPECT_NE(row.kind, library::Kind::footprint) << row.id;
  // The user's saved kicad:Device:R comes once, from the library tier.
  const auto device_r = search(R"j({"text":"kicad:Device:R","limit":50,"kind":"part"})j");
  std::size_t count = 0;
  for (const auto& row : device_r) {
    if (row.id == "kicad:Device:R") {
      ++count;
      EXPECT_EQ(row.verification, kv_library::Verification::unverified);
    }
  }
  EXPECT_EQ(count, 1u);
  EXPECT_LE(search(R"j({"text":"resistor","limit":0})j").size(), 1u);
  EXPECT_LE(search(R"j({"text":"","limit":5000})j").size(), 1000u);
}

TEST(LibrarySearch, AnIndexStillOpeningDropsTheKicadTierQuietly) {
  korvane::testing::TempDir dir;
  korvane::testing::UserLibrary user(std::make_shared<KicadLibraries>(dir.path() / "kicad-index.bin"));
  LibraryQuery q;
  q.text = "resistor";
  q.limit = 50;
  const auto rows = library_search(*user.state, q, nullptr, COMMAND_SEARCH);
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    EXPECT_FALSE(row.id.starts_with("kicad:") && row.id != "kicad:Device:R") << row.id;
    EXPECT_FALSE(row.catalog);
  }
  q.kind = library::Kind::footprint;
  EXPECT_TRUE(library_search(*user.state, q, nullptr, COMMAND_SEARCH).empty());
}

}  // namespace

// The catalogue store behind the search answers as the saved pool holding the same
// parts does, and a part it takes in later is searched without a new seam.
TEST_F(SearchFixture, TheCatalogueStoreAnswersLikeItsSavedPool) {
  kv_catalog::Catalog store(kv_catalog::catalog_settings(std::nullopt, nullptr, nullptr, "test"));
  store.remember(kv_catalog::JLCSEARCH_PROVIDER,
                 {catalog_part("C999001", "ZS-1", "Zorbly sourced resistor 0603", "0603"),
                  catalog_part("C999002", "ZS-2", "Zorbly resistor 0603", "0603"),
                  catalog_part("C999003", "ZS-3", "Zorbly resistor 0805", "0805")});
  const StoredCatalog stored(store);
  const char* const queries[] = {
      R"j({"text":"zorbly"})j",
      R"j({"text":"zorbly","sources":["catalog"]})j",
      R"j({"text":"zorbly resistor","package":"0805","limit":5})j",
      R"j({"text":"resistor","category":"passive"})j",
      R"j({"text":"zorbly","verifiedOnly":true})j",
  };
  for (const char* q : queries) {
    EXPECT_EQ(search(q, COMMAND_SEARCH, &stored), search(q)) << q;
  }
  const auto rows = search(R"j({"text":"zorbly","sources":["library","catalog"]})j", COMMAND_SEARCH, &stored);
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"zz-sourced", "lcsc:C999002", "lcsc:C999003"}));
  for (const auto& row : rows) {
    ASSERT_TRUE(row.catalog) << row.id;
    EXPECT_EQ(row.catalog->stock, 1200u);
  }
  store.remember(kv_catalog::JLCSEARCH_PROVIDER, {catalog_part("C999004", "ZS-4", "Zorbly resistor 1206", "1206")});
  EXPECT_EQ(ids(search(R"j({"text":"zorbly 1206","sources":["catalog"]})j", COMMAND_SEARCH, &stored)),
            (std::vector<std::string>{"lcsc:C999004"}));
}
