// The engine-free SQLite reader against libsqlite3. Any bytes: never a crash, and a
// failure is one of the reader's texts. A file libsqlite3 opens read-only from memory and
// finds sound must give libsqlite3's schema and rows.
#include <sqlite3.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kv-catalog/sqlite.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool known_error(const std::string& e) {
  for (std::string_view p : {"this isn't an SQLite database", "the database is damaged: ",
                             "the database is UTF-16, which Korvane doesn't read",
                             "the database has no table `", "` is a virtual table"}) {
    if (e.starts_with(p) || e.find(p) != std::string::npos) return true;
  }
  return false;
}

struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
};

bool sound(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) return false;
  bool ok = sqlite3_step(st) == SQLITE_ROW &&
            std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok" &&
            sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  return ok;
}

void compare_table(sqlite3* db, const std::string& name, const std::vector<kv_catalog::SqlRow>& rows) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, ("SELECT rowid, * FROM " + quoted + " ORDER BY rowid").c_str(), -1, &st,
                         nullptr) != SQLITE_OK) {
    return;  // a table libsqlite3 itself can't query (a declaration it refuses)
  }
  std::size_t r = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    check(r < rows.size());
    const kv_catalog::SqlRow& row = rows[r++];
    const int columns = sqlite3_column_count(st) - 1;
    // A record may carry values past the declared columns; libsqlite3 doesn't show them.
    const std::int64_t rowid = sqlite3_column_int64(st, 0);
    for (std::size_t i = 0; i < row.size() && i < static_cast<std::size_t>(columns); ++i) {
      const int c = static_cast<int>(i) + 1;
      const kv_catalog::SqlValue& v = row[i];
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_NULL:
          check(v.index() == 0 || (v.index() == 2 && std::isnan(std::get<2>(v))));
          break;
        case SQLITE_INTEGER:
          // A rowid alias is stored as null; libsqlite3 shows the rowid there whatever a
          // damaged record stores in its place, and the reader, which knows no declarations,
          // gives what is stored.
          check((v.index() == 1 && std::get<1>(v) == sqlite3_column_int64(st, c)) ||
                sqlite3_column_int64(st, c) == rowid);
          break;
        case SQLITE_FLOAT:
          check(v.index() == 2 && std::bit_cast<std::uint64_t>(std::get<2>(v)) ==
                                      std::bit_cast<std::uint64_t>(sqlite3_column_double(st, c)));
          break;
        case SQLITE_TEXT: {
          const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
          const std::string bytes(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
          check(v.index() == 3 && std::get<3>(v) == kv_catalog::utf8_replacing(bytes));
          break;
        }
        default: {
          const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
          const std::string bytes(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
          check(v.index() == 4 && std::get<4>(v).bytes == bytes);
        }
      }
    }
  }
  sqlite3_finalize(st);
  check(r == rows.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const auto file = kv_catalog::sqlite_open_header(bytes);
  std::vector<kv_catalog::SchemaEntry> schema;
  if (!file) {
    check(known_error(file.error()));
  } else if (auto read = kv_catalog::sqlite_read_schema(*file); !read) {
    check(known_error(read.error()));
  } else {
    schema = std::move(*read);
    for (const auto& e : schema) {
      const auto rows = kv_catalog::sqlite_read_table(*file, e.name);
      if (!rows) check(known_error(rows.error()));
    }
  }

  // libsqlite3 on its own copy, read-only.
  if (size == 0 || size > (1u << 22)) return 0;
  Db db;
  if (sqlite3_open_v2(":memory:", &db.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 0;
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size));
  if (copy == nullptr) return 0;
  std::memcpy(copy, data, size);
  if (sqlite3_deserialize(db.db, "main", copy, size, size,
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
    return 0;
  }
  if (!sound(db.db)) return 0;
  // A sound file the reader opens must read as libsqlite3 reads it. libsqlite3 is more
  // lenient at the opening (a cut last page, say), which the reader refuses on purpose.
  if (!file) return 0;
  auto read = kv_catalog::sqlite_read_schema(*file);
  // The bound on a walk's rows can stop a sound file made of little but nulls.
  if (!read && read.error().find("a cell on page") != std::string::npos) return 0;
  check(read.has_value());
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db.db, "SELECT type, name, rootpage, sql FROM sqlite_schema", -1, &st,
                           nullptr) == SQLITE_OK);
  std::size_t i = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    check(i < read->size());
    const auto& e = (*read)[i++];
    const auto text = [&](int c) {
      // The type first: asking for the text converts a blob, and the type then reads as text.
      if (sqlite3_column_type(st, c) != SQLITE_TEXT) return std::string();
      const auto* p = sqlite3_column_text(st, c);
      // By its byte count (a text may hold a NUL) and with bad UTF-8 replaced, as the reader gives it.
      if (p == nullptr) return std::string();
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      return kv_catalog::utf8_replacing(std::string_view(reinterpret_cast<const char*>(p), n));
    };
    check(e.type == text(0) && e.name == text(1) && e.sql == text(3));
    check(static_cast<std::int64_t>(e.root_page) == sqlite3_column_int64(st, 2));
  }
  sqlite3_finalize(st);
  check(i == read->size());
  for (const auto& e : *read) {
    // A declaration that isn't text (a blob, say) leaves the reader unable to tell a table
    // from a tree without rowids; it refuses such a tree as damaged, which is its promise.
    if (e.type != "table" || e.root_page == 0 || e.sql.empty()) continue;
    // A table without rowids is an index B-tree, which the reader doesn't read.
    std::string sql = e.sql;
    for (char& c : sql) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (sql.find("WITHOUT ROWID") != std::string::npos) continue;
    const auto rows = kv_catalog::sqlite_walk_table(*file, e.root_page);
    if (!rows && rows.error().find("a cell on page") != std::string::npos) continue;
    check(rows.has_value());
    compare_table(db.db, e.name, *rows);
  }
  return 0;
}
