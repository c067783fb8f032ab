#include <gtest/gtest.h>

#include "copilot/tools/tool_answers.hpp"
#include "datasheets/project.hpp"
#include "datasheets/protocol.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

namespace korvane {
namespace {

TEST(CopilotToolAnswers, PageEntries) {
  datasheets::Text text;
  text.count = 5;
  for (int i = 1; i <= 5; ++i) text.pages.push_back("Page " + std::to_string(i) + " text");
  text.pages[3] = std::string(500, 'x');  // page 4: longer than the budget
  const std::vector<std::uint64_t> asked = {2, 9, 0, 4, 5};
  const kv_json::Array entries = page_entries(asked, text, 100);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(kv_json::to_compact(entries[0]), R"({"page":2,"text":"Page 2 text"})");
  EXPECT_EQ(kv_json::to_compact(entries[1]), R"j({"page":9,"text":"(not read in time)"})j");
  EXPECT_EQ(kv_json::to_compact(entries[2]), R"j({"page":0,"text":"(not read in time)"})j");
  EXPECT_LT(entries[3].find("text")->string().size(), 500u);
  EXPECT_EQ(kv_json::to_compact(entries[4]), R"({"page":5,"text":"Page 5 text"})");
}

TEST(CopilotToolAnswers, Pictures) {
  const std::vector<std::uint64_t> pages = {12, 3};
  const std::vector<std::string> pictures = {"iVBORw0KGgo="};
  const auto images = page_pictures(pages, pictures);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], (ImageResult{"iVBORw0KGgo=", "image/png", "image", "Page 12"}));
}

TEST(CopilotToolAnswers, AttachmentLine) {
  datasheets::Index with{"ds0123456789abcdef01234567", "LM1117.pdf", 1'500'000, 12};
  datasheets::Index without = with;
  without.pages.reset();
  EXPECT_EQ(attachment_line(with),
            "- \"LM1117.pdf\": id ds0123456789abcdef01234567, 12 pages, 1.5 MB: use read_datasheet "
            "with asset=\"ds0123456789abcdef01234567\" to read it");
  EXPECT_EQ(attachment_line(without),
            "- \"LM1117.pdf\": id ds0123456789abcdef01234567, 1.5 MB: use read_datasheet with "
            "asset=\"ds0123456789abcdef01234567\" to read it");
}

TEST(CopilotToolAnswers, Rounding) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {R"({"a":1234.5678,"b":7,"c":"x"})", R"({"a":1235.0,"b":7,"c":"x"})"},
      {R"({"a":0.000123456})", R"({"a":0.0001235})"},
      {R"({"a":0.0,"b":-0.0,"c":-5,"d":true,"e":null})",
       R"({"a":0.0,"b":-0.0,"c":-5,"d":true,"e":null})"},
      {R"({"n":{"m":[1.23456,[98765.4321]]}})", R"({"n":{"m":[1.235,[98770.0]]}})"},
      {R"({"a":-2.71828,"b":123456789.0})", R"({"a":-2.718,"b":123500000.0})"},
      {R"({"z":1e-320,"y":1.7e308})", R"({"z":1e-320,"y":1.7e+308})"},
      {R"({})", R"({})"},
  };
  for (const Case& c : cases) {
    auto v = kv_json::parse_json_value(c.in);
    ASSERT_TRUE(v) << c.in;
    EXPECT_EQ(kv_json::to_compact(kv_json::Value(round_object(v->object()))), c.out) << c.in;
  }
}

}  // namespace
}  // namespace korvane
