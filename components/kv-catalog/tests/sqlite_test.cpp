// The SQLite reader on hand-made files: the opening checks, the local size rule, each
// damage text, hostile files that would build rows without end, and declarations.
#include <gtest/gtest.h>

#include <cstring>

#include "kv-catalog/sqlite.hpp"

namespace kv_catalog {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint32_t PAGE = 512;

// A file of `pages` pages of 512 bytes with a valid header.
Bytes blank(std::size_t pages, unsigned reserved = 0) {
  Bytes b(pages * PAGE, 0);
  std::memcpy(b.data(), "SQLite format 3", 16);
  b[16] = PAGE >> 8;
  b[17] = PAGE & 0xFF;
  b[20] = static_cast<unsigned char>(reserved);
  b[59] = 1;
  return b;
}

void put16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<unsigned char>(v >> 8);
  b[at + 1] = static_cast<unsigned char>(v);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// A leaf page `n` whose cells (payload bytes, each given a one-byte rowid) are written at
// the end of the page; `pointers` overrides the cell pointers when given.
void leaf(Bytes& b, std::uint32_t n, const std::vector<Bytes>& payloads,
          std::vector<unsigned> pointers = {}) {
  const std::size_t base = (n - 1) * PAGE;
  const std::size_t h = base + (n == 1 ? 100 : 0);
  b[h] = 13;
  std::size_t end = base + PAGE;
  std::vector<unsigned> offsets;
  for (const Bytes& p : payloads) {
    Bytes cell{static_cast<unsigned char>(p.size()), 1};
    cell.insert(cell.end(), p.begin(), p.end());
    end -= cell.size();
    std::memcpy(&b[end], cell.data(), cell.size());
    offsets.push_back(static_cast<unsigned>(end - base));
  }
  if (!pointers.empty()) offsets = pointers;
  put16(b, h + 3, static_cast<unsigned>(offsets.size()));
  for (std::size_t i = 0; i < offsets.size(); ++i) put16(b, h + 8 + 2 * i, offsets[i]);
}

// A record of the given serial types and body bytes.
Bytes sqlite_record(std::vector<unsigned char> types, Bytes body) {
  Bytes r{static_cast<unsigned char>(types.size() + 1)};
  r.insert(r.end(), types.begin(), types.end());
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

std::string open_error(Bytes b) {
  auto f = sqlite_open_header(b);
  return f ? "" : f.error();
}

std::string walk_error(const Bytes& b, std::uint32_t root = 1) {
  auto f = sqlite_open_header(b);
  if (!f) return f.error();
  auto rows = sqlite_walk_table(*f, root);
  return rows ? "" : rows.error();
}

TEST(Sqlite, OpeningChecksInOrder) {
  const std::string d = "the database is damaged: ";
  EXPECT_EQ(open_error(Bytes(99, 0)), "this isn't an SQLite database");
  Bytes b = blank(1);
  b[15] = 'x';
  EXPECT_EQ(open_error(b), "this isn't an SQLite database");
  const Bytes one = blank(1);
  Bytes hundred(one.begin(), one.begin() + 100);
  put16(hundred, 16, 1);
  EXPECT_EQ(open_error(hundred), d + "the file ends partway through a page");
  for (unsigned size : {0u, 256u, 1000u}) {
    b = blank(1);
    put16(b, 16, size);
    EXPECT_EQ(open_error(b), d + "page size " + std::to_string(size));
  }
  EXPECT_EQ(open_error(blank(1, 32)), "");
  EXPECT_EQ(open_error(blank(1, 33)), d + "too little usable space per page");
  b = blank(1);
  b[59] = 0;
  EXPECT_EQ(open_error(b), "");
  for (unsigned char encoding : {2, 3}) {
    b = blank(1);
    b[59] = encoding;
    b.push_back(0);  // the encoding is told before the length
    EXPECT_EQ(open_error(b), "the database is UTF-16, which Korvane doesn't read");
  }
  b = blank(1);
  b.push_back(0);
  EXPECT_EQ(open_error(b), d + "the file ends partway through a page");
  b = blank(1);
  const auto f = sqlite_open_header(b);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->page(1));
  EXPECT_EQ(f->page(0).error(), d + "page 0 is outside the file");
  EXPECT_EQ(f->page(2).error(), d + "page 2 is outside the file");
}

TEST(Sqlite, LocalSize) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {4061, 4061}, {4062, 489}, {5000, 908}, {8153, 4061}, {8154, 489}, {100000, 1792}, {0, 0}};
  for (auto [payload, local] : cases) EXPECT_EQ(sqlite_local_size(payload, 4096), local) << payload;
}

TEST(Sqlite, Values) {
  Bytes b = blank(1);
  leaf(b, 1, {sqlite_record({3, 8, 9, 0, 17, 5}, {0xFF, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
              sqlite_record({}, {})});
  const auto f = sqlite_open_header(b);
  const auto rows = sqlite_walk_table(*f, 1);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  const SqlRow want{std::int64_t{-2}, std::int64_t{0}, std::int64_t{1}, std::monostate{},
                    std::string("\xEF\xBF\xBD\xEF\xBF\xBD"), std::int64_t{-1}};
  EXPECT_EQ((*rows)[0], want);
  EXPECT_TRUE((*rows)[1].empty());
  EXPECT_EQ(utf8_replacing("a\xE0\x80" "b\xF0\x9F\x98" "c\xED\xA0\x80"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Sqlite, DamageTexts) {
  const std::string d = "the database is damaged: ";
  struct Case {
    Bytes file;
    std::string text;
  };
  std::vector<Case> cases;
  {  // serial types 10 and 11
    for (unsigned char t : {10, 11}) {
      Bytes b = blank(1);
      leaf(b, 1, {sqlite_record({t}, {})});
      cases.push_back({b, d + "a cell on page 1"});
    }
  }
  {  // an interior page that points at its ancestor
    Bytes b = blank(2);
    b[100] = 5;
    put16(b, 103, 0);
    put32(b, 108, 2);
    b[PAGE] = 5;
    put32(b, PAGE + 8, 1);
    cases.push_back({b, d + "page 1 is reached twice"});
  }
  {  // an index page
    Bytes b = blank(1);
    b[100] = 2;
    cases.push_back({b, d + "page 1 is not a table page (type 2)"});
  }
  {  // one cell pointed at twice
    Bytes b = blank(1);
    leaf(b, 1, {sqlite_record({1}, {7})});
    const unsigned at = static_cast<unsigned>(b[108] << 8 | b[109]);
    leaf(b, 1, {sqlite_record({1}, {7})}, {at, at});
    cases.push_back({b, d + "cell pointer 1 on page 1"});
  }
  {  // a pointer past the page
    Bytes b = blank(1);
    leaf(b, 1, {}, {PAGE});
    cases.push_back({b, d + "cell pointer 0 on page 1"});
  }
  {  // a child outside the file, and an interior cell too short
    Bytes b = blank(1);
    b[100] = 5;
    put32(b, 108, 9);
    cases.push_back({b, d + "page 9 is outside the file"});
    Bytes c = blank(1);
    c[100] = 5;
    put16(c, 103, 1);
    put16(c, 112, PAGE - 2);
    cases.push_back({c, d + "page 1 cell 0"});
  }
  {  // an overflow chain that comes back on itself
    Bytes b = blank(3);
    // A payload of 1200 bytes needs more than one overflow page after its local part.
    Bytes payload(1200, 'a');
    const std::uint64_t local = sqlite_local_size(1200, PAGE);
    Bytes cell{0x89, 0x30, 1};  // 1200 as a varint, rowid 1
    cell.insert(cell.end(), payload.begin(), payload.begin() + static_cast<long>(local));
    cell.insert(cell.end(), {0, 0, 0, 2});
    const std::size_t at = PAGE - cell.size();
    std::memcpy(&b[at], cell.data(), cell.size());
    b[100] = 13;
    put16(b, 103, 1);
    put16(b, 108, static_cast<unsigned>(at));
    put32(b, PAGE, 2);  // page 2 names itself as the next
    cases.push_back({b, d + "overflow page 2 is reached twice"});
  }
  {  // a payload larger than the file
    Bytes b = blank(1);
    const Bytes cell{0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1};
    std::memcpy(&b[PAGE - cell.size()], cell.data(), cell.size());
    b[100] = 13;
    put16(b, 103, 1);
    put16(b, 108, PAGE - static_cast<unsigned>(cell.size()));
    cases.push_back({b, d + "a cell on page 1"});
  }
  for (const Case& c : cases) EXPECT_EQ(walk_error(c.file), c.text);
}

TEST(Sqlite, HostileFilesStayBounded) {
  // A leaf whose cells each hold many nulls: the rows' memory would be ~40 bytes per
  // byte of file; the walk stops at eight times the file.
  Bytes b = blank(64);
  b[100] = 5;
  put16(b, 103, 62);
  for (unsigned i = 0; i < 62; ++i) {
    put16(b, 112 + 2 * i, 400 - 4 * i);
    put32(b, 400 - 4 * i, i + 2);
  }
  put32(b, 108, 64);
  for (std::uint32_t n = 2; n <= 64; ++n) {
    const std::size_t base = (n - 1) * PAGE;
    b[base] = 13;
    // Cells of a 120-byte header of null types.
    std::vector<unsigned> pointers;
    for (unsigned c = 0; c < 3; ++c) {
      const std::size_t at = base + 16 + c * 125;
      b[at] = 121;  // payload size
      b[at + 1] = 1;
      b[at + 2] = 121;  // header size
      pointers.push_back(static_cast<unsigned>(at - base));
    }
    put16(b, base + 3, static_cast<unsigned>(pointers.size()));
    for (std::size_t i = 0; i < pointers.size(); ++i) put16(b, base + 8 + 2 * i, pointers[i]);
  }
  EXPECT_TRUE(walk_error(b).starts_with("the database is damaged: a cell on page ")) << walk_error(b);
}

TEST(Sqlite, TablesByName) {
  Bytes b = blank(2);
  const auto schema_row = [](std::string type, std::string name, unsigned char root) {
    Bytes body;
    body.insert(body.end(), type.begin(), type.end());
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(root);
    return sqlite_record({static_cast<unsigned char>(13 + 2 * type.size()),
                   static_cast<unsigned char>(13 + 2 * name.size()), 0, 1, 0},
                  body);
  };
  leaf(b, 1, {schema_row("table", "parts", 0), schema_row("view", "v", 0), schema_row("table", "t", 2)});
  leaf(b, 2, {sqlite_record({1}, {5})});
  const auto f = sqlite_open_header(b);
  const auto schema = sqlite_read_schema(*f);
  ASSERT_TRUE(schema) << schema.error();
  ASSERT_EQ(schema->size(), 3u);
  EXPECT_EQ((*schema)[2], (SchemaEntry{"table", "t", "", 2}));
  EXPECT_EQ(sqlite_read_table(*f, "parts").error(), "`parts` is a virtual table; read its content table");
  EXPECT_EQ(sqlite_read_table(*f, "Parts").error(), "the database has no table `Parts`");
  EXPECT_EQ(sqlite_read_table(*f, "v").error(), "the database has no table `v`");
  EXPECT_EQ(sqlite_read_table(*f, "t")->size(), 1u);
  leaf(b, 1, {sqlite_record({13, 13, 0, 1}, {0xFF})});
  EXPECT_EQ(sqlite_read_schema(*sqlite_open_header(b)).error(),
            "the database is damaged: a schema row's root page");
}

TEST(Sqlite, Declarations) {
  using Names = std::vector<std::string>;
  const std::string base =
      R"(CREATE VIRTUAL TABLE parts USING fts5("LCSC Part", Description UNINDEXED, tokenize = 'porter unicode61')";
  EXPECT_EQ(fts5_column_names(base + ")"), (Names{"LCSC Part", "Description"}));
  struct Case {
    std::string sql;
    std::string error;
  };
  const Case cases[] = {
      {base + ", content = '')", "the table stores no content"},
      {base + ", content = \"\")", "the table stores no content"},
      {base + ", content = other)", "the table keeps its content in another table"},
      {base + ", contentless_delete = 0)", "the table stores no content"},
      {"CREATE TABLE x (a, b)", "the table isn't an FTS5 table"},
      {base, "the table definition is cut short"},
      {"CREATE VIRTUAL TABLE x USING fts5 a) (", "the table definition is cut short"},
  };
  for (const Case& c : cases) EXPECT_EQ(fts5_column_names(c.sql).error(), c.error) << c.sql;
  EXPECT_EQ(fts5_column_names("create virtual table x using FTS5(a, UNINDEXED, \"\", b unindexed, [c d], `e`, ' ', x)"),
            (Names{"a", "", "b", "c d", "e", " ", "x"}));
  EXPECT_EQ(table_column_names(
                R"(CREATE TABLE meta (last_update text, "date" text, PRIMARY KEY (last_update), constraint c check (x > 0)))"),
            (Names{"last_update", "date"}));
  EXPECT_EQ(table_column_names("CREATE TABLE t (a DECIMAL(10, 2), [b c] int, 'd''e' int)"),
            (Names{"a", "2)", "b c", "d"}));
  EXPECT_TRUE(table_column_names("no parentheses").empty());
  EXPECT_TRUE(table_column_names(") (").empty());
  EXPECT_EQ(split_definition_list("a 'x,y', b,"), (std::vector<std::string_view>{"a 'x,y'", " b", ""}));
  EXPECT_EQ(split_definition_list("'it''s, ok', b"), (std::vector<std::string_view>{"'it''s, ok'", " b"}));
}

}  // namespace
}  // namespace kv_catalog
