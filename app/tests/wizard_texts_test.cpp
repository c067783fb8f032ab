#include "copilot/part/wizard_texts.hpp"

#include <gtest/gtest.h>

#include "datasheets/protocol.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/wizard/schema.hpp"

namespace korvane::part {
namespace {

kv_json::Value wizard_texts_json(std::string_view text) { return *kv_json::parse_json_value(text); }

TEST(WizardTexts, SystemMessage) {
  const std::string message = wizard_system_message();
  EXPECT_TRUE(message.starts_with("You are the Part wizard of Korvane, a Windows app"));
  EXPECT_TRUE(message.ends_with("tell the user if it contains any."));
  std::size_t breaks = 0;
  for (std::size_t at = message.find("\n\n"); at != std::string::npos; at = message.find("\n\n", at + 2))
    ++breaks;
  EXPECT_EQ(breaks, 2u);
  EXPECT_EQ(message.find('\n', message.rfind("\n\n") + 2), std::string::npos);
}

TEST(WizardTexts, FirstMessage) {
  datasheets::Text titled;
  titled.count = 28;
  titled.title = "3-MHz Step-Down Converter";
  datasheets::Text untitled;
  untitled.count = 1;
  datasheets::Text empty_title;
  empty_title.count = 2;
  empty_title.title = "";
  const std::string head = "Propose the part this datasheet describes: \"TPS62160.pdf\", ";
  const std::string draft_head =
      "\n\nThe wizard's draft so far (keep it unless the datasheet contradicts it):\n";
  struct Row {
    const datasheets::Text* text;
    std::optional<std::string> request;
    std::string_view draft;
    std::string message;
  };
  const Row rows[] = {
      {&titled, std::nullopt, "null", head + "28 pages, titled \"3-MHz Step-Down Converter\"."},
      {&untitled, "   ", "{}", head + "1 pages."},
      {&empty_title, " the QFN one \n", "[1]", head + "2 pages, titled \"\".\n\nThe user asks: the QFN one"},
      {&untitled, std::nullopt, R"({"name": "TPS62160", "pins": [ ]})",
       head + "1 pages." + draft_head + R"({"name":"TPS62160","pins":[]})"},
      {&untitled, "x", R"("a text")", head + "1 pages.\n\nThe user asks: x"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(wizard_first_message("TPS62160.pdf", *row.text, row.request, wizard_texts_json(row.draft)),
              row.message);
}

TEST(WizardTexts, ToolDefinitions) {
  const auto tools = wizard_tool_definitions("TPS62160.pdf", 28);
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].find("name")->string(), "read_datasheet");
  EXPECT_EQ(tools[1].find("name")->string(), "propose_part");
  const auto& read = tools[0].find("description")->string();
  EXPECT_TRUE(read.starts_with(
      "Read the datasheet the user opened in the Part wizard (\"TPS62160.pdf\", 28 pages): "));
  EXPECT_TRUE(read.ends_with("A turn has 12 reads.")) << read;
  EXPECT_TRUE(tools[1].find("description")->string().ends_with("A turn has 6 proposals."));
  EXPECT_EQ(
      kv_json::to_compact(*tools[0].find("parameters")),
      R"({"type":"object","properties":{"query":{"type":"string","description":"What to look for, )"
      R"(in a few words."},"pages":{"type":"array","items":{"type":"integer","minimum":1},)"
      R"("minItems":1,"maxItems":6,"description":"Page numbers to read, from 1."}},)"
      R"("additionalProperties":false})");
  // The whole draft schema, not the chat's compact one.
  EXPECT_EQ(*tools[1].find("parameters"), kv_library::part_draft_schema());
  EXPECT_NE(*tools[1].find("parameters"), kv_library::part_draft_tool_schema());
}

}  // namespace
}  // namespace korvane::part
