#include "store/documents.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kv-json/record.hpp"
#include "platform/uuid.hpp"
#include "store/files.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Shaped like a datasheet file's record.
struct SheetRecord {
  std::string name;
  std::uint64_t bytes = 0;
  std::optional<std::uint32_t> pages;
  std::vector<std::string> notes;
};
inline constexpr kv_json::FieldInfo SHEET_FIELDS[] = {
    kv_json::req<&SheetRecord::name>("name"),
    kv_json::req<&SheetRecord::bytes>("bytes"),
    kv_json::opt<&SheetRecord::pages>("pages"),
    kv_json::dflt<&SheetRecord::notes>("notes"),
};
inline constexpr kv_json::RecordInfo SHEET{"struct SheetRecord", SHEET_FIELDS};
constexpr const kv_json::RecordInfo& json_record(kv_json::Tag<SheetRecord>) {
  return SHEET;
}

using korvane::testing::TempDir;

void documents_put(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

}  // namespace

TEST(JsonDocument, WritesCompactAndReadsBack) {
  TempDir dir;
  const fs::path file = dir.path() / "file.json";
  const SheetRecord record{"TPS62130 datasheet.pdf", 812345, 42, {"a b", "c"}};
  ASSERT_TRUE(korvane::write_json_document(file, record));
  EXPECT_EQ(korvane::read_file_capped(file, 1000).value(),
            R"({"name":"TPS62130 datasheet.pdf","bytes":812345,"pages":42,"notes":["a b","c"]})");
  const auto back = korvane::read_json_document<SheetRecord>(file);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->name, record.name);
  EXPECT_EQ(back->bytes, record.bytes);
  EXPECT_EQ(back->pages, record.pages);
  EXPECT_EQ(back->notes, record.notes);
}

TEST(JsonDocument, ErrorTexts) {
  TempDir dir;
  const std::string exact_body = R"({"name":"x","bytes":1,"notes":[")";
  const std::string tail = R"("]})";
  const std::string exact =
      exact_body + std::string(korvane::DOCUMENT_CAP - exact_body.size() - tail.size(), 'n') + tail;
  ASSERT_EQ(exact.size(), 8'000'000u);
  documents_put(dir.path() / "exact.json", exact);
  documents_put(dir.path() / "over.json", exact + " ");
  documents_put(dir.path() / "comma.json", R"({"name":"x","bytes":1,})");
  documents_put(dir.path() / "type.json", R"({"name":"x","bytes":"many"})");

  EXPECT_TRUE(korvane::read_json_document<SheetRecord>(dir.path() / "exact.json"));
  struct Case {
    const char* file;
    std::string expected;
  };
  const Case cases[] = {
      {"over.json", "The file is larger than Korvane reads."},
      {"missing.json", "No such file or directory (os error 2)"},
      {"comma.json", "trailing comma at line 1 column 23"},
      {"type.json", "invalid type: string \"many\", expected u64 at line 1 column 26"},
      {"fifo.json", std::string(korvane::NOT_A_REGULAR_FILE)},
  };
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
  for (const auto& c : cases) {
    const auto got = korvane::read_json_document<SheetRecord>(dir.path() / c.file);
    ASSERT_FALSE(got) << c.file;
    EXPECT_EQ(got.error(), c.expected) << c.file;
  }

  // What could never be read back is refused before the file is touched.
  const fs::path kept = dir.path() / "kept.json";
  documents_put(kept, "previous");
  struct Refused {
    SheetRecord record;
    std::string expected;
  };
  const Refused refused[] = {
      {{"a\xFF", 1, {}, {}}, "name: text is not valid UTF-8."},
      {{"x", 1, {}, {"ok", "\xC3"}}, "notes[1]: text is not valid UTF-8."},
      {{"x", 1, {}, {"\xED\xA0\x80"}}, "notes[0]: text is not valid UTF-8."},
  };
  for (const auto& r : refused) {
    const auto written = korvane::write_json_document(kept, r.record);
    ASSERT_FALSE(written) << r.expected;
    EXPECT_EQ(written.error(), r.expected);
  }
  EXPECT_EQ(korvane::read_file_capped(kept, 100).value(), "previous");

  const auto unwritable =
      korvane::write_json_document(dir.path() / "absent" / "orders.json", SheetRecord{});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path() / "absent"));
}
