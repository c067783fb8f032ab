// An engine-free reader of the SQLite database file format, version 3: table B-trees,
// overflow chains and records, the schema table, and the column names of table
// declarations. Read-only over a buffer the caller owns; every failure is a text.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv_catalog {

struct SqlBlob {
  std::string bytes;
  friend bool operator==(const SqlBlob&, const SqlBlob&) = default;
};

// null, integer, real, text (UTF-8), blob.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, SqlBlob>;
using SqlRow = std::vector<SqlValue>;

struct SqliteFile {
  std::span<const unsigned char> bytes;
  std::uint32_t page_size = 0;
  std::uint32_t usable_size = 0;
  std::expected<std::span<const unsigned char>, std::string> page(std::uint32_t n) const;
};

struct SchemaEntry {
  std::string type;
  std::string name;
  std::string sql;
  std::uint32_t root_page = 0;
  friend bool operator==(const SchemaEntry&, const SchemaEntry&) = default;
};

std::expected<SqliteFile, std::string> sqlite_open_header(std::span<const unsigned char> bytes);
std::expected<std::vector<SqlRow>, std::string> sqlite_walk_table(const SqliteFile& file,
                                                                 std::uint32_t root);
std::expected<std::vector<SchemaEntry>, std::string> sqlite_read_schema(const SqliteFile& file);
std::expected<std::vector<SqlRow>, std::string> sqlite_read_table(const SqliteFile& file,
                                                                 std::string_view name);
// The same walks handing each row over as it is read, so that a large table is
// never held whole; an error may come after some rows were handed over.
std::expected<void, std::string> sqlite_visit_rows(const SqliteFile& file, std::uint32_t root,
                                                   const std::function<void(SqlRow&&)>& visit);
std::expected<void, std::string> sqlite_visit_table(const SqliteFile& file, std::string_view name,
                                                    const std::function<void(SqlRow&&)>& visit);

// The number of rows a table's leaf pages state, read from page headers alone
// (no cell is decoded); an error for a page reached twice or one not a table page.
std::expected<std::uint64_t, std::string> sqlite_count_rows(const SqliteFile& file,
                                                            std::uint32_t root);
// The bytes a leaf cell keeps on its own page for a payload of `payload` bytes.
std::uint64_t sqlite_local_size(std::uint64_t payload, std::uint32_t usable_size);

// Text bytes as UTF-8, each maximal ill-formed part made one U+FFFD.
std::string utf8_replacing(std::string_view bytes);

// The columns of an FTS5 table's CREATE VIRTUAL TABLE text.
std::expected<std::vector<std::string>, std::string> fts5_column_names(std::string_view sql);
// The columns of an ordinary table's CREATE TABLE text; empty when it can't be read.
std::vector<std::string> table_column_names(std::string_view sql);
// The comma-separated pieces between a declaration's parentheses, quotes respected.
std::vector<std::string_view> split_definition_list(std::string_view text);

}  // namespace kv_catalog
