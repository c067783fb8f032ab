// The words of the enumerations the command arguments read: each word gives its member,
// as text or as the one-key object form; any other word, other case included, is refused
// with the list of the words. (The routing mode and the mechanical formats add their rows
// with their commands.)
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "boardsetup/queries.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "settings/settings.hpp"

namespace {

template <class E>
std::expected<std::uint32_t, std::string> read_word(std::string_view text) {
  auto value = kv_json::parse_json_value(text);
  if (!value) return std::unexpected(std::string("not JSON"));
  auto read = kv_json::from_value<E>(*value);
  if (!read) return std::unexpected(read.error().text());
  return static_cast<std::uint32_t>(*read);
}

struct WordRow {
  std::string type;
  std::vector<std::string> words;
  std::function<std::expected<std::uint32_t, std::string>(std::string_view)> read;
  std::vector<std::string> refused;
};

TEST(ArgumentWords, Table) {
  const std::vector<WordRow> rows = {
      {"Appearance", {"light", "dark", "system"}, read_word<korvane::Appearance>, {"Light", "auto"}},
      {"Units", {"mm", "mil"}, read_word<korvane::Units>, {"MIL", "inch"}},
      {"GpuPreference", {"highPerformance", "system"}, read_word<korvane::GpuPreference>,
       {"high_performance"}},
      {"Size", {"width", "pairWidth", "pairGap"}, read_word<korvane::boardsetup::SizeKind>,
       {"PairGap", "pair_gap", "gap"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    for (std::size_t i = 0; i < row.words.size(); ++i) {
      EXPECT_EQ(row.read("\"" + row.words[i] + "\""), i) << row.words[i];
      EXPECT_EQ(row.read("{\"" + row.words[i] + "\":null}"), i) << row.words[i];
    }
    for (const auto& word : row.refused) {
      auto refused = row.read("\"" + word + "\"");
      ASSERT_FALSE(refused) << word;
      EXPECT_TRUE(refused.error().starts_with("unknown variant `" + word + "`")) << refused.error();
      for (const auto& listed : row.words)
        EXPECT_NE(refused.error().find("`" + listed + "`"), std::string::npos) << refused.error();
    }
    EXPECT_FALSE(row.read("3"));
  }
}

}  // namespace
