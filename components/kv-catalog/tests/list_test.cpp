// The saved parts list: the archive reader over archives Python writes, the cell
// readers, the list's JSON file against Python's json module, its two files on
// disk, the refresh rule and the lookup by number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "catalog_fixture.hpp"
#include "kv-catalog/list.hpp"
#include "kv-json/record_io.hpp"

namespace kv_catalog {
namespace {

using namespace testing;

constexpr TimeMs FETCHED = 1'717'200'000'000;  // 2024-06-01T00:00:00Z
constexpr TimeMs LIST_MAY_1 = 1'714'521'600'000;    // 2024-05-01T00:00:00Z

TEST(ListReader, ReadsTheListsRows) {
  auto list = read_basic_parts(archive("list.zip"), "https://list.example", FETCHED);
  ASSERT_TRUE(list) << list.error();
  // Nine rows: three without a usable number; C2040 twice, both kept and counted.
  EXPECT_EQ(list->info.parts, 6u);
  EXPECT_EQ(list->info.basic, 2u);        // c25804 and the later C2040
  EXPECT_EQ(list->info.preferred, 1u);    // C17414; "basic" in lower case counts as none
  EXPECT_EQ(list->info.built_at, LIST_MAY_1);  // the meta date; last_update is empty
  EXPECT_EQ(list->info.fetched_at, FETCHED);
  EXPECT_EQ(list->info.checked_at, FETCHED);
  EXPECT_EQ(list->info.bytes, archive("list.zip").size());
  EXPECT_FALSE(list->info.etag);

  const CatalogPart* later = list->part("C2040");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->description, "RP2040, the later row");
  EXPECT_EQ(later->joints, 4u);
  EXPECT_EQ((*list->parts)[0].description, "Dual-core Arm Cortex-M0+ microcontroller");
  EXPECT_EQ((*list->parts)[0].joints, 57u);
  EXPECT_EQ((*list->parts)[0].datasheet, "https://www.lcsc.com/datasheet/lcsc_datasheet_C2040.pdf");

  const CatalogPart* cap = list->part("C25804");
  ASSERT_NE(cap, nullptr);
  EXPECT_EQ(cap->source, "basic-list");
  EXPECT_EQ(cap->checked_at, LIST_MAY_1);
  EXPECT_EQ(cap->stock, 12u);  // "+12"
  EXPECT_EQ(cap->jlc, JlcClass::basic);
  EXPECT_EQ(cap->package, "0805");
  EXPECT_FALSE(cap->datasheet);  // "--"
  EXPECT_EQ(cap->currency, "USD");
  ASSERT_EQ(cap->prices.size(), 3u);
  EXPECT_EQ(cap->prices[2], (PriceBreak{100, 0.0032}));
  ASSERT_TRUE(cap->params.capacitance);  // derived from the description
  EXPECT_NEAR(*cap->params.capacitance, 100e-9, 1e-15);

  const CatalogPart* res = list->part("C17414");
  ASSERT_NE(res, nullptr);
  EXPECT_FALSE(res->stock);      // the real 12.0
  EXPECT_FALSE(res->datasheet);  // words, not an address
  EXPECT_EQ(res->jlc, JlcClass::preferred);

  const CatalogPart* small = list->part("C1525");
  ASSERT_NE(small, nullptr);
  EXPECT_FALSE(small->jlc);
  EXPECT_FALSE(small->joints);  // 0
  EXPECT_EQ(small->stock, 0u);

  const CatalogPart* mcu = list->part("C8734");
  ASSERT_NE(mcu, nullptr);
  EXPECT_FALSE(mcu->joints);  // "-2"
  EXPECT_FALSE(mcu->stock);   // "3.0"
  EXPECT_EQ(mcu->datasheet, "http://www.st.com/stm32f103.pdf");
}

TEST(ListReader, ArchiveForms) {
  struct Case {
    const char* file;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {"stored.zip", ""},
      {"cp437.zip", ""},
      {"upper.zip", "the archive holds no database"},
      {"ordinary.zip", "the table isn't an FTS5 table"},
      {"nonumbers.zip", "it lists no parts"},
      {"nolcsc.zip", "its `parts` table has no `LCSC Part` column"},
      {"over.zip", "its database is far bigger than the Basic+Preferred list"},
  };
  for (const Case& c : cases) {
    auto list = read_basic_parts(archive(c.file), "u", FETCHED);
    if (c.error.empty()) {
      ASSERT_TRUE(list) << c.file << ": " << list.error();
      EXPECT_EQ(list->info.parts, 6u) << c.file;
    } else {
      ASSERT_FALSE(list) << c.file;
      EXPECT_EQ(list.error(), c.error) << c.file;
    }
  }
  // A stated size at the limit is accepted (the entry holds less than it states).
  auto limit = read_basic_parts(archive("limit.zip"), "u", FETCHED);
  ASSERT_TRUE(limit) << limit.error();
  EXPECT_EQ(limit->info.parts, 6u);
  auto junk = read_basic_parts("not a zip", "u", FETCHED);
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().starts_with("it isn't a zip archive (")) << junk.error();
}

// A list of many batches, read on several threads, against the same rows read one
// by one in table order: the same parts in the same order, the same index and
// counts.
TEST(ListReader, ThreadedReadMatchesRowOrder) {
  TempFolder folder;
  write_big_list(folder.path, 9000);
  const std::string one = file_bytes(folder.path / "big.zip");
  auto list = read_basic_parts(one, "u", FETCHED);
  ASSERT_TRUE(list) << list.error();

  const std::string db = file_bytes(folder.path / "big.db");
  auto file = sqlite_open_header(
      std::span(reinterpret_cast<const unsigned char*>(db.data()), db.size()));
  ASSERT_TRUE(file);
  auto schema = sqlite_read_schema(*file);
  ASSERT_TRUE(schema);
  const SchemaEntry* parts = nullptr;
  const SchemaEntry* content = nullptr;
  for (const SchemaEntry& e : *schema) {
    if (e.name == "parts") parts = &e;
    if (e.name == "parts_content") content = &e;
  }
  ASSERT_TRUE(parts && content);
  auto names = fts5_column_names(parts->sql);
  ASSERT_TRUE(names);
  const ListColumns columns = list_columns(*names);
  auto rows = sqlite_read_table(*file, "parts_content");
  ASSERT_TRUE(rows);
  EXPECT_EQ(sqlite_count_rows(*file, content->root_page), rows->size());
  std::vector<CatalogPart> expected;
  for (SqlRow& row : *rows) {
    if (auto p = list_row_part(row, columns, *list->info.built_at)) expected.push_back(std::move(*p));
  }
  ASSERT_EQ(expected.size(), 9000u);
  ASSERT_EQ(list->parts->size(), expected.size());
  std::size_t basic = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ((*list->parts)[i], expected[i]) << i;
    ASSERT_EQ(list->part(expected[i].lcsc), &(*list->parts)[i]) << i;
    basic += expected[i].jlc == JlcClass::basic;
  }
  EXPECT_EQ(list->info.basic, basic);
  EXPECT_EQ(list->index->size(), expected.size());
}

TEST(ListReader, BuildTime) {
  auto none = read_basic_parts(archive("nometa.zip"), "u", FETCHED);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->info.built_at);
  EXPECT_EQ(none->part("C2040")->checked_at, FETCHED);
  auto updated = read_basic_parts(archive("updated.zip"), "u", FETCHED);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->info.built_at, parse_utc_time("2024-06-02T03:04:05Z"));
  EXPECT_EQ(updated->part("C2040")->checked_at, updated->info.built_at);
}

TEST(ListReader, CellReaders) {
  struct TextCase {
    SqlValue cell;
    std::optional<std::string> text;
  };
  const TextCase texts[] = {
      {std::monostate{}, std::nullopt},
      {SqlBlob{"ab"}, std::nullopt},
      {std::int64_t{-12}, "-12"},
      {1.0, "1"},
      {0.25, "0.25"},
      {1e21, "1000000000000000000000"},
      {std::string("\u00a0 x y\u3000\n"), "x y"},
  };
  for (const TextCase& c : texts) EXPECT_EQ(cell_text(c.cell), c.text);

  struct CountCase {
    SqlValue cell;
    std::optional<std::uint64_t> count;
  };
  const CountCase counts[] = {
      {std::int64_t{7}, 7u},
      {std::int64_t{-3}, std::nullopt},
      {std::string(" +12 "), 12u},
      {std::string("18446744073709551615"), std::numeric_limits<std::uint64_t>::max()},
      {std::string("18446744073709551616"), std::nullopt},
      {std::string(""), std::nullopt},
      {std::string("+"), std::nullopt},
      {std::string("-"), std::nullopt},
      {std::string("-3"), std::nullopt},
      {std::string("3.0"), std::nullopt},
      {12.0, std::nullopt},
      {std::monostate{}, std::nullopt},
      {SqlBlob{"1"}, std::nullopt},
  };
  for (const CountCase& c : counts) EXPECT_EQ(cell_count(c.cell), c.count);
}

ListInfo sample_info() {
  ListInfo info;
  info.url = "https://list.example/k\u00e9";
  info.parts = 4000;
  info.basic = 300;
  info.preferred = 700;
  info.fetched_at = 1'714'637'730'125;  // 2024-05-02T08:15:30.125Z
  info.checked_at = FETCHED;
  info.bytes = 12'345;
  return info;
}

// What python's json.dumps(..., indent=2, ensure_ascii=False) writes for the same object.
TEST(ListFile, JsonAgainstPython) {
  ListInfo info = sample_info();
  EXPECT_EQ(
      info.to_json(),
      "{\n  \"url\": \"https://list.example/k\u00e9\",\n  \"parts\": 4000,\n  \"basic\": 300,\n"
      "  \"preferred\": 700,\n  \"fetchedAt\": \"2024-05-02T08:15:30.125Z\",\n"
      "  \"checkedAt\": \"2024-06-01T00:00:00Z\",\n  \"bytes\": 12345\n}");
  info.built_at = LIST_MAY_1;
  info.etag = "\"abc\"";
  info.last_modified = "Wed, 01 May 2024 00:00:00 GMT";
  const std::string text = info.to_json();
  TempFolder dir;
  write_bytes(dir.path / "mine.json", text);
  const std::string script =
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
      "sys.stdout.write(json.dumps(d, indent=2, ensure_ascii=False))\" \"" +
      (dir.path / "mine.json").string() + "\" > \"" + (dir.path / "python.json").string() + "\"";
  ASSERT_EQ(std::system(script.c_str()), 0);
  EXPECT_EQ(text, file_bytes(dir.path / "python.json"));
  auto back = kv_json::from_text<ListInfo>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, info);
}

TEST(ListFile, Reading) {
  struct Case {
    std::string json;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"url":"u","parts":1,"basic":0,"preferred":0,"builtAt":null,"fetchedAt":"2024-05-01",
          "checkedAt":"2024-05-01T00:00:00Z","etag":null,"lastModified":null,"bytes":3,"note":1})",
       ""},
      {R"(["u",1,0,0,null,"2024-05-01","2024-05-01",null,null,3])", ""},
      {R"(["u",1,0,0,null,"2024-05-01","2024-05-01",null,null])",
       "struct ListInfo with 10 elements"},
      {R"({"url":"u","parts":1,"basic":0,"preferred":0,"fetchedAt":"yesterday",
          "checkedAt":"2024-05-01","bytes":3})",
       "`yesterday` is not a time like 2026-11-27T04:07:20Z"},
      {R"({"url":"u","parts":-1,"basic":0,"preferred":0,"fetchedAt":"2024-05-01",
          "checkedAt":"2024-05-01","bytes":3})",
       "invalid"},
      {R"({"url":"u","parts":1,"basic":0,"preferred":0,"checkedAt":"2024-05-01","bytes":3})",
       "missing field `fetchedAt`"},
  };
  for (const Case& c : cases) {
    auto info = kv_json::from_text<ListInfo>(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(info) << c.json << ": " << info.error().text();
      EXPECT_FALSE(info->etag);
      EXPECT_FALSE(info->built_at);
    } else {
      ASSERT_FALSE(info) << c.json;
      EXPECT_NE(info.error().text().find(c.error), std::string::npos) << info.error().text();
    }
  }
}

void save_list(const std::filesystem::path& folder, std::string_view zip, const ListInfo& info) {
  ASSERT_FALSE(write_list_info(write_list_zip(std::nullopt, folder, zip), folder, info));
}

TEST(ListFile, OpenSaved) {
  TempFolder dir;
  const std::string zip = archive("list.zip");
  ListInfo saved = sample_info();
  saved.parts = 10;  // the archive's count wins
  saved.etag = "e1";
  saved.built_at = 0;  // read again from the archive
  save_list(dir.path, zip, saved);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"basic-list.json", "basic-list.zip"}));

  auto [provider, warning] = open_basic_list("https://list.example/x//", dir.path);
  EXPECT_FALSE(warning) << *warning;
  EXPECT_EQ(provider->url(), "https://list.example/x");
  auto list = provider->snapshot();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->info.url, saved.url);
  EXPECT_EQ(list->info.parts, 6u);
  EXPECT_EQ(list->info.built_at, LIST_MAY_1);
  EXPECT_EQ(list->info.etag, "e1");
  EXPECT_EQ(list->info.fetched_at, saved.fetched_at);
  EXPECT_EQ(list->info.checked_at, saved.checked_at);
  EXPECT_EQ(list->info.bytes, zip.size());
  // Parts are dated by the archive's build time.
  EXPECT_EQ(list->part("C2040")->checked_at, LIST_MAY_1);
}

TEST(ListFile, OpenFailures) {
  const std::string prefix = "The saved Basic+Preferred list couldn't be read (";
  const std::string suffix = "); it will be downloaded again.";
  {
    auto [provider, warning] = open_basic_list("u", std::nullopt);
    EXPECT_FALSE(warning);
    EXPECT_FALSE(provider->snapshot());
  }
  {
    TempFolder dir;
    auto [provider, warning] = open_basic_list("u", dir.path);
    EXPECT_FALSE(warning);  // no archive: nothing to say
  }
  struct Case {
    std::string zip;
    std::optional<std::string> json;  // none: no file
    std::string error;
  };
  const Case cases[] = {
      {archive("list.zip"), std::nullopt, "No such file or directory"},
      {archive("list.zip"),
       R"({"url":"u","parts":1,"basic":0,"preferred":0,"fetchedAt":"yesterday","checkedAt":"2024-05-01","bytes":3})",
       "`yesterday` is not a time like 2026-11-27T04:07:20Z"},
      {"garbage", sample_info().to_json(), "it isn't a zip archive ("},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    write_bytes(dir.path / "basic-list.zip", c.zip);
    if (c.json) write_bytes(dir.path / "basic-list.json", *c.json);
    const auto before = dir.names();
    auto [provider, warning] = open_basic_list("u", dir.path);
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->starts_with(prefix) && warning->ends_with(suffix)) << *warning;
    EXPECT_NE(warning->find(c.error), std::string::npos) << *warning;
    EXPECT_FALSE(provider->snapshot());
    EXPECT_EQ(dir.names(), before);  // nothing moved
  }
}

TEST(ListFile, TemporaryNames) {
  EXPECT_EQ(temporary_path("/a/basic-list.zip", "tmp"), "/a/basic-list.tmp");
  EXPECT_EQ(temporary_path("/a/basic-list.json", "tmp"), "/a/basic-list.tmp");
  EXPECT_EQ(temporary_path("/a/catalog.json", "unreadable.json"), "/a/catalog.unreadable.json");
  EXPECT_EQ(temporary_path("/a/noext", "tmp"), "/a/noext.tmp");
  EXPECT_EQ(temporary_path("/a/.hidden", "tmp"), "/a/.hidden.tmp");
  TempFolder dir;
  EXPECT_FALSE(replace_file(dir.path / "basic-list.zip", "abc"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"basic-list.zip"});
  EXPECT_TRUE(replace_file(dir.path / "missing" / "x.zip", "abc"));
}

TEST(ListFile, ReadCap) {
  TempFolder dir;
  write_bytes(dir.path / "f", std::string(11, 'x'));
  EXPECT_TRUE(read_file_capped(dir.path / "f", 11));
  auto over = read_file_capped(dir.path / "f", 10);
  ASSERT_FALSE(over);
  EXPECT_FALSE(over.error().not_found);
  EXPECT_TRUE(read_file_capped(dir.path / "none", 10).error().not_found);
  EXPECT_TRUE(read_file_capped(dir.path / "f" / "below", 10).error().not_found);
}

TEST(ListRule, Due) {
  constexpr TimeMs NOW = 1'800'000'000'000;
  struct Case {
    TimeMs since_check;
    std::optional<TimeMs> built_ago;  // none: no builtAt
    TimeMs fetched_ago;
    bool due;
  };
  const Case cases[] = {
      {23 * HOUR + 59 * 60'000, 3 * DAY, 3 * DAY, true},
      {59 * 60'000, 3 * DAY, 3 * DAY, false},
      {DAY, HOUR, HOUR, true},
      {DAY - 1, HOUR, HOUR, false},
      {2 * HOUR, std::nullopt, 2 * DAY, true},  // aged by fetchedAt
      {2 * HOUR, std::nullopt, 2 * HOUR, false},
      {2 * HOUR, 2 * HOUR, 3 * DAY, false},  // builtAt comes first
      {HOUR, DAY, DAY, true},
      {-5 * DAY, 30 * DAY, 30 * DAY, false},  // checked in the future
  };
  for (const Case& c : cases) {
    ListInfo info;
    info.checked_at = NOW - c.since_check;
    if (c.built_ago) info.built_at = NOW - *c.built_ago;
    info.fetched_at = NOW - c.fetched_ago;
    EXPECT_EQ(basic_list_due(&info, NOW), c.due) << c.since_check;
  }
  EXPECT_TRUE(basic_list_due(nullptr, NOW));
}

TEST(ListProvider, LookupAndSharing) {
  BasicListProvider provider("u", std::nullopt);
  HostPacer pacer{0};
  VirtualClock clock(FETCHED);
  RoutedTransport transport([](const HttpRequest&, const Cancel&) { return answer(500); });
  const WebClient client{transport, clock, pacer, never_cancelled()};
  const std::string numbers[] = {"C2040", "C1", "C25804"};
  auto none = provider.lookup(client, numbers);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "the Basic+Preferred list hasn't been downloaded yet");
  provider.replace(*read_basic_parts(archive("list.zip"), "u", FETCHED));
  auto found = provider.lookup(client, numbers);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].lcsc, "C2040");
  EXPECT_EQ((*found)[1].lcsc, "C25804");
  EXPECT_EQ(transport.count(), 0u);
  // A snapshot keeps its edition when the list is replaced.
  auto old = provider.snapshot();
  provider.replace(*read_basic_parts(archive("nometa.zip"), "u", FETCHED + 1));
  EXPECT_EQ(old->info.fetched_at, FETCHED);
  EXPECT_EQ(old->parts->size(), 6u);
  EXPECT_EQ(provider.snapshot()->info.fetched_at, FETCHED + 1);
}

}  // namespace
}  // namespace kv_catalog
