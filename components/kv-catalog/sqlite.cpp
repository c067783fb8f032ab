#include "kv-catalog/sqlite.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "kv-model/text.hpp"

namespace kv_catalog {

namespace {

using Bytes = std::span<const unsigned char>;
using std::unexpected;

std::string damaged(std::string_view what) { return "the database is damaged: " + std::string(what); }
std::string n_text(std::uint64_t n) { return std::to_string(n); }

std::uint32_t be(Bytes b, std::size_t at, std::size_t size) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | b[at + i];
  return v;
}

struct Varint {
  std::uint64_t value;
  std::size_t size;
};

// The varint at `pos`, reading no byte at or past `end`.
std::optional<Varint> read_varint(Bytes b, std::size_t end, std::size_t pos) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    if (pos + i >= end) return std::nullopt;
    const unsigned char c = b[pos + i];
    if (i == 8) return Varint{(v << 8) | c, 9};
    v = (v << 7) | (c & 0x7F);
    if ((c & 0x80) == 0) return Varint{v, i + 1};
  }
  return std::nullopt;
}

// Memory of one value in a row, for the bound on what a walk may build.
std::uint64_t value_cost(const SqlValue& v) {
  std::uint64_t cost = sizeof(SqlValue);
  if (const auto* s = std::get_if<std::string>(&v)) cost += s->size();
  if (const auto* b = std::get_if<SqlBlob>(&v)) cost += b->bytes.size();
  return cost;
}

std::optional<SqlRow> decode_record(std::string_view payload) {
  const Bytes p(reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
  const std::size_t size = p.size();
  const auto header = read_varint(p, size, 0);
  if (!header || header->value > size) return std::nullopt;
  const std::size_t h = static_cast<std::size_t>(header->value);
  std::vector<std::uint64_t> types;
  for (std::size_t pos = header->size; pos < h;) {
    const auto t = read_varint(p, size, pos);
    if (!t) return std::nullopt;
    types.push_back(t->value);
    pos += t->size;
  }
  SqlRow row;
  row.reserve(types.size());
  std::size_t pos = h;
  for (std::uint64_t t : types) {
    static constexpr std::size_t INT_SIZE[] = {0, 1, 2, 3, 4, 6, 8};
    if (t == 0) {
      row.emplace_back(std::monostate{});
    } else if (t <= 6) {
      const std::size_t n = INT_SIZE[t];
      if (n > size - pos) return std::nullopt;
      std::uint64_t v = (p[pos] & 0x80) ? ~std::uint64_t{0} : 0;
      for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[pos + i];
      row.emplace_back(static_cast<std::int64_t>(v));
      pos += n;
    } else if (t == 7) {
      if (8 > size - pos) return std::nullopt;
      std::uint64_t v = 0;
      for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | p[pos + i];
      row.emplace_back(std::bit_cast<double>(v));
      pos += 8;
    } else if (t == 8 || t == 9) {
      row.emplace_back(static_cast<std::int64_t>(t - 8));
    } else if (t == 10 || t == 11) {
      return std::nullopt;
    } else {
      const std::uint64_t n = (t - 12) / 2;
      if (n > size - pos) return std::nullopt;
      const std::string_view bytes = payload.substr(pos, static_cast<std::size_t>(n));
      if (t % 2 == 0) {
        row.emplace_back(SqlBlob{std::string(bytes)});
      } else {
        row.emplace_back(utf8_replacing(bytes));
      }
      pos += static_cast<std::size_t>(n);
    }
  }
  return row;
}

struct Walk {
  const SqliteFile& file;
  std::unordered_set<std::uint32_t> visited;
  std::uint64_t payload_bytes = 0;  // assembled over the walk
  std::uint64_t row_bytes = 0;      // built over the walk
};

std::expected<SqlRow, std::string> leaf_cell(Walk& walk, Bytes page, std::size_t o, std::uint32_t n) {
  const SqliteFile& file = walk.file;
  const std::string fault = damaged("a cell on page " + n_text(n));
  const std::size_t end = page.size();
  const auto p = read_varint(page, end, o);
  if (!p) return unexpected(fault);
  const auto rowid = read_varint(page, end, o + p->size);
  if (!rowid) return unexpected(fault);
  const std::uint64_t total = p->value;
  // No valid file assembles more payload in one walk than it holds.
  if (total > file.bytes.size() || total > file.bytes.size() - walk.payload_bytes) {
    return unexpected(fault);
  }
  walk.payload_bytes += total;
  const std::uint64_t local = sqlite_local_size(total, file.usable_size);
  std::size_t pos = o + p->size + rowid->size;
  if (local > end - pos) return unexpected(fault);
  std::string payload;
  payload.reserve(static_cast<std::size_t>(total));
  payload.append(reinterpret_cast<const char*>(page.data() + pos), static_cast<std::size_t>(local));
  pos += static_cast<std::size_t>(local);
  if (local < total) {
    if (4 > end - pos) return unexpected(fault);
    std::uint32_t next = be(page, pos, 4);
    while (payload.size() < total) {
      const std::uint32_t v = next;
      if (!walk.visited.insert(v).second) {
        return unexpected(damaged("overflow page " + n_text(v) + " is reached twice"));
      }
      auto over = file.page(v);
      if (!over) return unexpected(over.error());
      const std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>(file.usable_size - 4, total - payload.size()));
      if (take > over->size() - 4) return unexpected(fault);
      payload.append(reinterpret_cast<const char*>(over->data() + 4), take);
      next = be(*over, 0, 4);
    }
  }
  auto row = decode_record(payload);
  if (!row) return unexpected(fault);
  for (const SqlValue& v : *row) walk.row_bytes += value_cost(v);
  if (walk.row_bytes > 8 * static_cast<std::uint64_t>(file.bytes.size())) return unexpected(fault);
  return std::move(*row);
}

std::expected<std::size_t, std::string> cell_pointer(Bytes page, std::size_t array, std::size_t i,
                                                     std::uint32_t n) {
  const std::size_t at = array + 2 * i;
  if (at + 2 > page.size() || be(page, at, 2) >= page.size()) {
    return unexpected(damaged("cell pointer " + n_text(i) + " on page " + n_text(n)));
  }
  return be(page, at, 2);
}

std::string_view trim(std::string_view text) { return kv_model::trim_white_space(text); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool quote_pair(std::string_view s) {
  if (s.size() < 2) return false;
  const char a = s.front();
  const char b = s.back();
  return ((a == '"' || a == '\'' || a == '`') && a == b) || (a == '[' && b == ']');
}

}  // namespace

std::expected<std::span<const unsigned char>, std::string> SqliteFile::page(std::uint32_t n) const {
  const std::uint64_t count = std::min<std::uint64_t>(bytes.size() / page_size, 0xFFFFFFFFu);
  if (n < 1 || n > count) return unexpected(damaged("page " + n_text(n) + " is outside the file"));
  return bytes.subspan(static_cast<std::size_t>(n - 1) * page_size, page_size);
}

std::expected<SqliteFile, std::string> sqlite_open_header(std::span<const unsigned char> bytes) {
  static constexpr char MAGIC[] = "SQLite format 3";  // with its zero byte: 16
  if (bytes.size() < 100 || std::memcmp(bytes.data(), MAGIC, 16) != 0) {
    return unexpected(std::string("this isn't an SQLite database"));
  }
  const std::uint32_t field = be(bytes, 16, 2);
  const std::uint32_t size = field == 1 ? 65536 : field;
  if (size < 512 || !std::has_single_bit(size)) return unexpected(damaged("page size " + n_text(size)));
  const std::uint32_t reserved = bytes[20];
  if (size - reserved < 480) return unexpected(damaged("too little usable space per page"));
  if (be(bytes, 56, 4) >= 2) {
    return unexpected(std::string("the database is UTF-16, which Korvane doesn't read"));
  }
  if (bytes.size() % size != 0) return unexpected(damaged("the file ends partway through a page"));
  return SqliteFile{bytes, size, size - reserved};
}

std::uint64_t sqlite_local_size(std::uint64_t payload, std::uint32_t usable_size) {
  const std::uint64_t u = usable_size;
  const std::uint64_t x = u - 35;
  const std::uint64_t m = ((u - 12) * 32 / 255) - 23;
  if (payload <= x) return payload;
  const std::uint64_t k = m + ((payload - m) % (u - 4));
  return k <= x ? k : m;
}

std::expected<std::vector<SqlRow>, std::string> sqlite_walk_table(const SqliteFile& file,
                                                                 std::uint32_t root) {
  std::vector<SqlRow> rows;
  auto walked = sqlite_visit_rows(file, root, [&](SqlRow&& row) { rows.push_back(std::move(row)); });
  if (!walked) return unexpected(std::move(walked.error()));
  return rows;
}

std::expected<void, std::string> sqlite_visit_rows(const SqliteFile& file, std::uint32_t root,
                                                   const std::function<void(SqlRow&&)>& visit) {
  Walk walk{file};
  std::vector<std::uint32_t> stack{root};
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    if (!walk.visited.insert(n).second) return unexpected(damaged("page " + n_text(n) + " is reached twice"));
    auto fetched = file.page(n);
    if (!fetched) return unexpected(fetched.error());
    const Bytes page = *fetched;
    const std::size_t h = n == 1 ? 100 : 0;
    const std::string header_fault = damaged("page " + n_text(n) + " header");
    if (h + 8 > page.size()) return unexpected(header_fault);
    const unsigned type = page[h];
    const std::size_t count = be(page, h + 3, 2);
    if (type == 13) {
      // One cell read many times would let a small file build rows without end.
      std::unordered_set<std::size_t> offsets;
      for (std::size_t i = 0; i < count; ++i) {
        auto o = cell_pointer(page, h + 8, i, n);
        if (!o) return unexpected(o.error());
        if (!offsets.insert(*o).second) {
          return unexpected(damaged("cell pointer " + n_text(i) + " on page " + n_text(n)));
        }
        auto row = leaf_cell(walk, page, *o, n);
        if (!row) return unexpected(row.error());
        visit(std::move(*row));
      }
    } else if (type == 5) {
      if (h + 12 > page.size()) return unexpected(header_fault);
      std::vector<std::uint32_t> children;
      children.reserve(count + 1);
      for (std::size_t i = 0; i < count; ++i) {
        auto o = cell_pointer(page, h + 12, i, n);
        if (!o) return unexpected(o.error());
        if (page.size() - *o < 4) return unexpected(damaged("page " + n_text(n) + " cell " + n_text(i)));
        children.push_back(be(page, *o, 4));
      }
      children.push_back(be(page, h + 8, 4));
      stack.insert(stack.end(), children.rbegin(), children.rend());
    } else {
      return unexpected(damaged("page " + n_text(n) + " is not a table page (type " + n_text(type) + ")"));
    }
  }
  return {};
}

std::expected<std::uint64_t, std::string> sqlite_count_rows(const SqliteFile& file,
                                                            std::uint32_t root) {
  std::unordered_set<std::uint32_t> visited;
  std::vector<std::uint32_t> stack{root};
  std::uint64_t rows = 0;
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    if (!visited.insert(n).second) return unexpected(damaged("page " + n_text(n) + " is reached twice"));
    auto fetched = file.page(n);
    if (!fetched) return unexpected(fetched.error());
    const Bytes page = *fetched;
    const std::size_t h = n == 1 ? 100 : 0;
    if (h + 8 > page.size()) return unexpected(damaged("page " + n_text(n) + " header"));
    const unsigned type = page[h];
    const std::size_t count = be(page, h + 3, 2);
    if (type == 13) {
      rows += count;
    } else if (type == 5) {
      if (h + 12 > page.size()) return unexpected(damaged("page " + n_text(n) + " header"));
      for (std::size_t i = 0; i < count; ++i) {
        auto o = cell_pointer(page, h + 12, i, n);
        if (!o) return unexpected(o.error());
        if (page.size() - *o < 4) return unexpected(damaged("page " + n_text(n) + " cell " + n_text(i)));
        stack.push_back(be(page, *o, 4));
      }
      stack.push_back(be(page, h + 8, 4));
    } else {
      return unexpected(damaged("page " + n_text(n) + " is not a table page (type " + n_text(type) + ")"));
    }
  }
  return rows;
}

std::expected<std::vector<SchemaEntry>, std::string> sqlite_read_schema(const SqliteFile& file) {
  auto rows = sqlite_walk_table(file, 1);
  if (!rows) return unexpected(rows.error());
  std::vector<SchemaEntry> out;
  out.reserve(rows->size());
  for (SqlRow& row : *rows) {
    SchemaEntry e;
    const auto text = [&](std::size_t i) -> std::string {
      if (i >= row.size()) return {};
      auto* s = std::get_if<std::string>(&row[i]);
      return s ? std::move(*s) : std::string();
    };
    e.type = text(0);
    e.name = text(1);
    if (row.size() > 3) {
      if (const auto* root = std::get_if<std::int64_t>(&row[3])) {
        if (*root < 0 || *root > 0xFFFFFFFFll) return unexpected(damaged("a schema row's root page"));
        e.root_page = static_cast<std::uint32_t>(*root);
      }
    }
    e.sql = text(4);
    out.push_back(std::move(e));
  }
  return out;
}

std::expected<std::vector<SqlRow>, std::string> sqlite_read_table(const SqliteFile& file,
                                                                 std::string_view name) {
  std::vector<SqlRow> rows;
  auto read = sqlite_visit_table(file, name, [&](SqlRow&& row) { rows.push_back(std::move(row)); });
  if (!read) return unexpected(std::move(read.error()));
  return rows;
}

std::expected<void, std::string> sqlite_visit_table(const SqliteFile& file, std::string_view name,
                                                    const std::function<void(SqlRow&&)>& visit) {
  auto schema = sqlite_read_schema(file);
  if (!schema) return unexpected(schema.error());
  for (const SchemaEntry& e : *schema) {
    if (e.type != "table" || e.name != name) continue;
    if (e.root_page == 0) {
      return unexpected("`" + std::string(name) + "` is a virtual table; read its content table");
    }
    return sqlite_visit_rows(file, e.root_page, visit);
  }
  return unexpected("the database has no table `" + std::string(name) + "`");
}

std::string utf8_replacing(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      // A run of ASCII is copied whole.
      std::size_t j = i + 1;
      while (j < n && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
      out.append(bytes.substr(i, j - i));
      i = j;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < n) {
      const auto c = static_cast<unsigned char>(bytes[j]);
      const bool ok = got == 0 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      ++j;
      ++got;
    }
    if (need > 0 && got == need) {
      out.append(bytes.substr(i, j - i));
    } else {
      out += REPLACEMENT;
    }
    i = j;
  }
  return out;
}

std::vector<std::string_view> split_definition_list(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  char closing = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (closing != 0) {
      if (c == closing) closing = 0;
    } else if (c == '"' || c == '\'' || c == '`') {
      closing = c;
    } else if (c == '[') {
      closing = ']';
    } else if (c == ',') {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::expected<std::vector<std::string>, std::string> fts5_column_names(std::string_view sql) {
  const std::string lower = ascii_lower(sql);
  const std::size_t at = lower.find("fts5");
  if (at == std::string::npos) return unexpected(std::string("the table isn't an FTS5 table"));
  const std::size_t open = lower.find('(', at);
  const std::size_t close = lower.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    return unexpected(std::string("the table definition is cut short"));
  }
  std::vector<std::string> names;
  for (std::string_view piece : split_definition_list(sql.substr(open + 1, close - open - 1))) {
    piece = trim(piece);
    if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      const std::string key = ascii_lower(trim(piece.substr(0, eq)));
      std::string_view value = trim(piece.substr(eq + 1));
      if (key.empty()) continue;
      if (key == "contentless_delete") return unexpected(std::string("the table stores no content"));
      if (key == "content") {
        if (quote_pair(value)) value = value.substr(1, value.size() - 2);
        return unexpected(std::string(value.empty() ? "the table stores no content"
                                                    : "the table keeps its content in another table"));
      }
      continue;
    }
    if (piece.empty()) continue;
    if (piece.size() >= 9 && ascii_lower(piece.substr(piece.size() - 9)) == "unindexed") {
      piece = trim(piece.substr(0, piece.size() - 9));
      if (piece.empty()) continue;
    }
    if (piece.size() >= 2 && quote_pair(piece)) piece = piece.substr(1, piece.size() - 2);
    names.emplace_back(piece);
  }
  return names;
}

std::vector<std::string> table_column_names(std::string_view sql) {
  const std::size_t open = sql.find('(');
  const std::size_t close = sql.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  std::vector<std::string> names;
  for (std::string_view piece : split_definition_list(sql.substr(open + 1, close - open - 1))) {
    piece = trim(piece);
    std::size_t word_end = 0;
    while (word_end < piece.size() &&
           std::string_view(" \t\n\r\f\v").find(piece[word_end]) == std::string_view::npos) {
      ++word_end;
    }
    const std::string_view word = piece.substr(0, word_end);
    if (word.empty()) continue;
    const std::string upper = [&] {
      std::string u(word);
      for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return u;
    }();
    if (upper == "CHECK" || upper == "UNIQUE" || upper == "PRIMARY" || upper == "FOREIGN" ||
        upper == "CONSTRAINT") {
      continue;
    }
    const char first = piece.front();
    if (first == '"' || first == '\'' || first == '`' || first == '[') {
      const char closing = first == '[' ? ']' : first;
      const std::size_t end = piece.find(closing, 1);
      names.emplace_back(piece.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
    } else {
      names.emplace_back(word);
    }
  }
  return names;
}

}  // namespace kv_catalog
