// Prints what the reader makes of a database file, for the oracle script: the schema,
// then the rows of each table named, one value per field: N, I<n>, R<hex of the bits>,
// T<hex of the UTF-8>, B<hex>; or one line "E<error>".
#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kv-catalog/sqlite.hpp"

namespace {

std::string hex(std::string_view bytes) {
  static constexpr char H[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += H[c >> 4];
    out += H[c & 15];
  }
  return out;
}

std::string field(const kv_catalog::SqlValue& v) {
  switch (v.index()) {
    case 0:
      return "N";
    case 1:
      return "I" + std::to_string(std::get<1>(v));
    case 2: {
      const auto bits = std::bit_cast<std::uint64_t>(std::get<2>(v));
      char text[32];
      std::snprintf(text, sizeof text, "R%016llx", static_cast<unsigned long long>(bits));
      return text;
    }
    case 3:
      return "T" + hex(std::get<3>(v));
    default:
      return "B" + hex(std::get<4>(v).bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  const auto file = kv_catalog::sqlite_open_header(bytes);
  if (!file) {
    std::printf("E%s\n", file.error().c_str());
    return 0;
  }
  const auto schema = kv_catalog::sqlite_read_schema(*file);
  if (!schema) {
    std::printf("E%s\n", schema.error().c_str());
    return 0;
  }
  for (const auto& e : *schema) {
    std::printf("S\t%s\t%s\t%u\t%s\n", hex(e.type).c_str(), hex(e.name).c_str(), e.root_page,
                hex(e.sql).c_str());
  }
  for (int i = 2; i < argc; ++i) {
    const auto rows = kv_catalog::sqlite_read_table(*file, argv[i]);
    if (!rows) {
      std::printf("E%s\n", rows.error().c_str());
      continue;
    }
    std::printf("TABLE %s %zu\n", argv[i], rows->size());
    for (const auto& row : *rows) {
      std::string line;
      for (const auto& v : row) line += (line.empty() ? "" : "\t") + field(v);
      std::printf("%s\n", line.c_str());
    }
  }
  return 0;
}
