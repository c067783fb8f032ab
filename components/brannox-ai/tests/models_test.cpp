#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brannox-ai/models/models.hpp"
#include "kv-json/parse.hpp"

namespace brannox_ai::models {
namespace {

std::vector<kv_json::Value> agent_list(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v && v->is_array()) << text;
  return v ? v->array() : kv_json::Array{};
}

std::vector<std::string> ids(const std::vector<ModelChoice>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id + "/" + c.name);
  return out;
}

TEST(ModelList, AutoComesFirstAndDisabledModelsGo) {
  struct Row {
    std::string_view agent;
    std::vector<std::string> picker;
  };
  const Row rows[] = {
      {"[]", {"auto/Auto"}},
      {R"([{"id":"a","name":"A"},{"id":"AUTO","name":"Auto"},{"id":"c","name":"C"}])",
       {"auto/Auto", "a/A", "c/C"}},
      {R"([{"id":"a","name":"A"},{"id":"b","name":"B"},{"id":"auto","name":"Pick"}])",
       {"auto/Pick", "a/A", "b/B"}},
      {R"([{"id":"Auto","name":""},{"id":"b","name":"B"}])", {"auto/Auto", "b/B"}},
      {R"([{"id":"auto","name":"X","policy":{"state":"disabled"}},{"id":"b","name":"B"}])",
       {"auto/Auto", "b/B"}},
      {R"([{"id":"a","name":"A","policy":{"state":"disabled"}},{"id":"b","name":"B","policy":{"state":"Unknown"}}])",
       {"auto/Auto", "b/B"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ids(models_with_auto_first(agent_list(row.agent))), row.picker) << row.agent;
  }
}

TEST(ModelList, FieldsAndTheirJson) {
  const auto list = models_with_auto_first(agent_list(
      R"([{"id":"gpt","name":"GPT","vendor":"OpenAI","billing":{"multiplier":1.5},
           "capabilities":{"supports":{"vision":true}},"policy":{"state":"enabled"},
           "supportedReasoningEfforts":["low","high"],"defaultReasoningEffort":"low",
           "modelPickerCategory":"powerful","modelPickerPriceCategory":"UNKNOWN"},
          {"id":"plain","name":"Plain","modelPickerCategory":"unknown","capabilities":{}}])"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(write_model_choices(list),
            R"([{"id":"auto","name":"Auto","vendor":null,"category":null,"multiplier":null,"price":null,"vision":true,"efforts":[],"defaultEffort":null},)"
            R"({"id":"gpt","name":"GPT","vendor":"OpenAI","category":"powerful","multiplier":1.5,"price":null,"vision":true,"efforts":["low","high"],"defaultEffort":"low"},)"
            R"({"id":"plain","name":"Plain","vendor":null,"category":null,"multiplier":null,"price":null,"vision":false,"efforts":[],"defaultEffort":null}])");
  ModelChoice odd = list[1];
  odd.multiplier = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(model_choice_json(odd).find("multiplier")->is_null());
}

TEST(Efforts, DefaultEffortTable) {
  struct Row {
    std::vector<std::string> efforts;
    std::optional<std::string> pick;
  };
  const Row rows[] = {
      {{"low", "high"}, "high"},
      {{"high", "low", "xhigh"}, "high"},
      {{"medium", "max"}, "medium"},
      {{"none", "low", "high"}, "high"},
      {{}, std::nullopt},
      {{"none"}, std::nullopt},
      {{"low", "turbo", "warp"}, "turbo"},
      {{"max", "low", "none", "none"}, "max"},
      {{"Medium", "low"}, "Medium"},
  };
  for (const Row& row : rows) EXPECT_EQ(default_effort(row.efforts), row.pick);
  EXPECT_EQ(effort_rank("High"), 6);
  EXPECT_EQ(effort_rank("xhigh"), 4);
}

TEST(Efforts, ResolveTable) {
  ModelChoice plain;
  plain.id = "p";
  plain.efforts = {"low", "medium"};
  ModelChoice with_default = plain;
  with_default.id = "d";
  with_default.default_effort = "low";
  with_default.vision = false;
  const std::vector<ModelChoice> entries = {auto_model_entry(), plain, with_default};
  struct Row {
    std::optional<std::string> model, effort;
    ResolvedModel out;
  };
  const Row rows[] = {
      {"p", "xhigh", {"p", "medium", true}},
      {"p", "low", {"p", "low", true}},
      {"p", std::nullopt, {"p", "medium", true}},
      {"d", "xhigh", {"d", std::nullopt, false}},
      {"d", "medium", {"d", "medium", false}},
      {"", "high", {"auto", std::nullopt, true}},
      {std::nullopt, std::nullopt, {"auto", std::nullopt, true}},
      {"gone", "weird", {"gone", "weird", true}},
      {"gone", std::nullopt, {"gone", std::nullopt, true}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(resolve_model_and_effort(row.model, row.effort, entries), row.out)
        << row.model.value_or("-") << " " << row.effort.value_or("-");
  }
}

}  // namespace
}  // namespace brannox_ai::models
