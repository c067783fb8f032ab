// The settings record's edge cases, one table: each file text against the record it
// reads as (written back), or the start of the error that discards the whole file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "settings/settings.hpp"

namespace {

std::string read_back(const std::string& text) {
  auto settings = korvane::read_settings(text);
  if (!settings) return "error: " + settings.error();
  return korvane::write_settings(*settings);
}

const std::string DEFAULTS =
    R"({"ai":{"kind":"brannox","tier":"balanced"},"model":null,"effort":null,"tier":"balanced",)"
    R"("byok":[],"local":null,"gpu":"highPerformance","appearance":"light","units":"mm",)"
    R"("fab":"jlcpcb","onlineLookups":true,"checkForUpdates":true})";

// DEFAULTS with one "key":value member replaced.
std::string defaults_with(const std::string& key, const std::string& value) {
  std::string out = DEFAULTS;
  // The last match: "tier" appears inside "ai" first.
  const std::size_t at = out.rfind("\"" + key + "\":");
  const std::size_t start = at + key.size() + 3;
  std::size_t end = start;
  int depth = 0;
  for (; end < out.size(); ++end) {
    const char c = out[end];
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
  }
  out.replace(start, end - start, value);
  return out;
}

TEST(SettingsRecord, EdgeCases) {
  const std::string valid_a = R"({"name":"a","baseUrl":"https://a","model":"m"})";
  const std::string valid_b = R"({"name":"b","baseUrl":"https://b","model":"n"})";
  struct Case {
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"{}", DEFAULTS},
      {R"({"tier":" Pro_2 "})", defaults_with("tier", R"("pro_2")")},
      {R"({"tier":""})", DEFAULTS},
      {R"({"tier":")" + std::string(41, 'a') + R"("})", DEFAULTS},
      {R"({"tier":")" + std::string(40, 'A') + R"("})",
       defaults_with("tier", "\"" + std::string(40, 'a') + "\"")},
      {R"({"tier":"a b"})", DEFAULTS},
      {R"({"tier":5})", DEFAULTS},
      {R"({"tier":"t\u00e9"})", DEFAULTS},
      {R"({"fab":"JLCPCB"})", DEFAULTS},
      {R"({"fab":"pcbway"})", defaults_with("fab", R"("pcbway")")},
      {R"({"fab":" pcbway"})", DEFAULTS},
      {R"({"fab":"generic"})", defaults_with("fab", R"("generic")")},
      {R"({"units":"inch"})", DEFAULTS},
      {R"({"units":{"mil":null}})", defaults_with("units", R"("mil")")},
      {R"({"appearance":3})", DEFAULTS},
      {R"({"gpu":"system"})", defaults_with("gpu", R"("system")")},
      {R"({"onlineLookups":"false"})", DEFAULTS},
      {R"({"checkForUpdates":0})", DEFAULTS},
      {R"({"checkForUpdates":false})", defaults_with("checkForUpdates", "false")},
      {R"({"byok":[)" + valid_a + ",{}," + valid_b + "]}",
       defaults_with("byok", R"([{"name":"a","type":"openai","baseUrl":"https://a","model":"m"},)"
                             R"({"name":"b","type":"openai","baseUrl":"https://b","model":"n"}])")},
      {R"({"byok":{}})", DEFAULTS},
      {R"({"local":5})", DEFAULTS},
      {R"({"local":null})", DEFAULTS},
      {R"({"ai":{"kind":"unknown"}})", DEFAULTS},
      {R"({"ai":[]})", DEFAULTS},
      {R"({"model":null})", DEFAULTS},
      {R"({"model":5})", "error: "},
      {R"({"effort":true})", "error: "},
      {R"(["x"])", DEFAULTS},
      {R"([{"kind":"copilot"},"m","high"])",
       R"({"ai":{"kind":"copilot"},"model":"m","effort":"high","tier":"balanced",)"
       R"("byok":[],"local":null,"gpu":"highPerformance","appearance":"light","units":"mm",)"
       R"("fab":"jlcpcb","onlineLookups":true,"checkForUpdates":true})"},
      {R"([null,null,null,"balanced",[],null,"system","dark","mil","oshpark",false,false])",
       R"({"ai":{"kind":"brannox","tier":"balanced"},"model":null,"effort":null,"tier":"balanced",)"
       R"("byok":[],"local":null,"gpu":"system","appearance":"dark","units":"mil",)"
       R"("fab":"oshpark","onlineLookups":false,"checkForUpdates":false})"},
      {R"([null,null,null,"balanced",[],null,"system","dark","mil","oshpark",false,false,1])",
       "error: "},
      {R"([null,5])", "error: "},
      {R"({"fab":"pcbway","fab":"generic"})", "error: duplicate field `fab`"},
      {"nonsense", "error: "},
  };
  for (const Case& c : cases) {
    const std::string got = read_back(c.file);
    if (c.expected.starts_with("error: ")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << c.file << " -> " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.file;
    }
  }
}

}  // namespace

namespace {

// A record read from a JSON argument value (as the commands read "provider" and
// "connection"), written back, or "error: " and the reader's message.
template <class T>
std::string arg_back(const std::string& json) {
  auto value = kv_json::parse_json_value(json);
  if (!value) return "not json";
  auto record = kv_json::from_value<T>(*value);
  if (!record) return "error: " + record.error().text();
  return kv_json::to_json_text(*record);
}

struct RecordCase {
  std::string json;
  std::string expected;  // written back, or the start of "error: ..."
};

void check(const char* part, const std::vector<RecordCase>& cases,
           std::string (*read)(const std::string&)) {
  for (const RecordCase& c : cases) {
    const std::string got = read(c.json);
    if (c.expected.starts_with("error: ")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << part << ": " << c.json << " -> " << got;
    } else {
      EXPECT_EQ(got, c.expected) << part << ": " << c.json;
    }
  }
}

const std::string BYOK_MIN = R"({"name":"w","type":"openai","baseUrl":"x","model":"m"})";

// The provider and connection records as stored and written.
TEST(AssistantRecords, ProviderAndConnectionRecords) {
  check(
      "provider",
      {
          {R"({"kind":"brannox"})", R"({"kind":"brannox","tier":"balanced"})"},
          {R"({"kind":"copilot"})", R"({"kind":"copilot"})"},
          {R"({"model":"m","kind":"local","server":"ollama","baseUrl":"b"})",
           R"({"kind":"local","server":"ollama","baseUrl":"b","model":"m"})"},
          {R"({"kind":"byok","name":"w","baseUrl":"x","model":"m","vision":false})",
           R"({"kind":"byok","name":"w","type":"openai","baseUrl":"x","model":"m","vision":false})"},
          {R"({"kind":"byok","name":"w","baseUrl":"x","model":"m"})",
           R"({"kind":"byok","name":"w","type":"openai","baseUrl":"x","model":"m"})"},
          {R"(5)", "error: invalid type: integer `5`, expected internally tagged enum AiProvider"},
      },
      &arg_back<korvane::AiProvider>);
  // Every member in its order; the array forms by position.
  check("connection",
        {
            {R"({"maxOutputTokens":9,"maxPromptTokens":8,"vision":true,"effort":"high",)"
             R"("azureApiVersion":"v","modelId":"i","model":"m","wireApi":"responses",)"
             R"("baseUrl":"x","type":"azure","preset":"azure","name":"w"})",
             R"({"name":"w","preset":"azure","type":"azure","baseUrl":"x","wireApi":"responses",)"
             R"("model":"m","modelId":"i","azureApiVersion":"v","effort":"high","vision":true,)"
             R"("maxPromptTokens":8,"maxOutputTokens":9})"},
            {R"(["w",null,"openai","x",null,"m",null,null,null,null,null,null])", BYOK_MIN},
        },
        &arg_back<korvane::ByokConnection>);
  check("local",
        {
            {R"(["ollama","b","m",null,null,null,null])",
             R"({"server":"ollama","baseUrl":"b","model":"m"})"},
        },
        &arg_back<korvane::LocalConnection>);
  // The "custom" own-key preset has an empty model.
  EXPECT_NE(korvane::ai_presets_json().find(R"("id":"custom")"), std::string::npos);
  EXPECT_NE(korvane::ai_presets_json().find(
                R"("wireApi":"completions","azureApiVersion":null,"model":"","help")"),
            std::string::npos);
}

// The readers of the "connection" and "provider" arguments.
TEST(AssistantRecords, ConnectionReaders) {
  check(
      "byok",
      {
          {"{}", "error: missing field `name`"},
          {R"({"name":"w","model":"m"})", "error: missing field `baseUrl`"},
          {R"({"name":"w","baseUrl":"x","model":"m"})", BYOK_MIN},
          {R"({"name":"w","baseUrl":"x","model":"m","type":null})", "error: invalid type: null"},
          {R"({"name":"w","baseUrl":"x","model":"m","type":"Azure"})",
           R"({"name":"w","type":"Azure","baseUrl":"x","model":"m"})"},
          {R"({"name":"w","baseUrl":"x","model":"m","type":""})",
           R"({"name":"w","type":"","baseUrl":"x","model":"m"})"},
          {R"({"name":"w","baseUrl":"x","model":"m","preset":null,"wireApi":null,"modelId":null,)"
           R"("azureApiVersion":null,"effort":null,"vision":null,"maxPromptTokens":null})",
           BYOK_MIN},
          {R"({"name":"w","BaseUrl":"x","model":"m","apiKey":"k","label":"l"})",
           "error: missing field `baseUrl`"},
          {R"({"name":"w","baseUrl":"x","model":"m","vision":"yes"})",
           "error: invalid type: string \"yes\", expected a boolean"},
          {R"({"name":"w","baseUrl":"x","model":"m","maxPromptTokens":128000})",
           R"({"name":"w","type":"openai","baseUrl":"x","model":"m","maxPromptTokens":128000})"},
          {R"({"name":"w","baseUrl":"x","model":"m","maxPromptTokens":0})",
           R"({"name":"w","type":"openai","baseUrl":"x","model":"m","maxPromptTokens":0})"},
          // Taken by the reader; a limit below 0 is held as none.
          {R"({"name":"w","baseUrl":"x","model":"m","maxPromptTokens":-5})", BYOK_MIN},
          {R"({"name":"w","baseUrl":"x","model":"m","maxPromptTokens":9223372036854775807})",
           R"({"name":"w","type":"openai","baseUrl":"x","model":"m","maxPromptTokens":9223372036854775807})"},
          {R"({"name":"w","baseUrl":"x","model":"m","maxPromptTokens":9223372036854775808})",
           "error: invalid value: integer `9223372036854775808`, expected i64"},
          {R"({"name":"w","baseUrl":"x","model":"m","maxPromptTokens":4096.0})",
           "error: invalid type: floating point `4096.0`, expected i64"},
          {R"({"name":"w","baseUrl":"x","model":"m","maxPromptTokens":"4096"})",
           "error: invalid type: string \"4096\", expected i64"},
          {R"(["work",null,"azure","x",null,"m"])",
           R"({"name":"work","type":"azure","baseUrl":"x","model":"m"})"},
          {R"(["work"])",
           "error: invalid length 3, expected struct ByokConnection with 12 elements"},
          {R"([])", "error: invalid length 0, expected struct ByokConnection with 12 elements"},
          {R"(["w",null,"openai","x",null])",
           "error: invalid length 5, expected struct ByokConnection with 12 elements"},
          {R"(["work",null,null,"x",null,"m"])", "error: invalid type: null"},
          {R"(["w",null,"openai","x",null,"m",null,null,null,null,null,null,1])",
           "error: invalid length 13, expected "},
          {R"("w")", "error: invalid type: string \"w\", expected struct ByokConnection"},
          {R"(null)", "error: invalid type: null, expected struct ByokConnection"},
      },
      &arg_back<korvane::ByokConnection>);
  check(
      "local",
      {
          {R"({"server":"lm-studio","baseUrl":"b","model":"m"})",
           R"({"server":"lm-studio","baseUrl":"b","model":"m"})"},
          {R"({"server":"LM Studio","baseUrl":"b","model":"m"})",
           R"({"server":"custom","baseUrl":"b","model":"m"})"},
          {R"({"server":"Ollama","baseUrl":"b","model":"m"})",
           R"({"server":"custom","baseUrl":"b","model":"m"})"},
          {R"({"server":"llama_cpp","baseUrl":"b","model":"m"})",
           R"({"server":"custom","baseUrl":"b","model":"m"})"},
          {R"({"server":{"llama-cpp":null},"baseUrl":"b","model":"m"})",
           R"({"server":"llama-cpp","baseUrl":"b","model":"m"})"},
          {R"({"server":{"llama-cpp":1},"baseUrl":"b","model":"m"})",
           "error: invalid type: integer `1`"},
          {R"({"server":{},"baseUrl":"b","model":"m"})",
           "error: invalid value: map, expected map with a single key"},
          {R"({"server":null,"baseUrl":"b","model":"m"})",
           "error: invalid type: null, expected string or map"},
          {R"({"server":5,"baseUrl":"b","model":"m"})",
           "error: invalid type: integer `5`, expected string or map"},
          {R"({"baseUrl":"b","model":"m"})", "error: missing field `server`"},
          {R"(["ollama","b","m"])", R"({"server":"ollama","baseUrl":"b","model":"m"})"},
          {R"(["ollama","b"])",
           "error: invalid length 2, expected struct LocalConnection with 7 elements"},
          {R"(["ollama","b","m",null,null,null,null,null])", "error: invalid length 8, expected "},
      },
      &arg_back<korvane::LocalConnection>);
  check(
      "provider",
      {
          {R"({"kind":"local","server":"ollama","baseUrl":"x","model":"m"})",
           R"({"kind":"local","server":"ollama","baseUrl":"x","model":"m"})"},
          {R"({"server":"ollama","baseUrl":"x","kind":"local","model":"m"})",
           R"({"kind":"local","server":"ollama","baseUrl":"x","model":"m"})"},
          {R"({"kind":"local","server":"mine","baseUrl":"x","model":"m"})",
           R"({"kind":"local","server":"custom","baseUrl":"x","model":"m"})"},
          {R"({"kind":"Local"})",
           "error: unknown variant `Local`, expected one of `brannox`, `copilot`, `byok`, `local`"},
          {R"({"kind":"openai"})", "error: unknown variant `openai`"},
          {R"({"kind":1})", "error: invalid type: integer `1`, expected variant identifier"},
          {R"({"model":"m"})", "error: missing field `kind`"},
          {R"({"tier":"pro"})", "error: missing field `kind`"},
          {R"([])", "error: missing field `kind`"},
          {R"("copilot")",
           "error: invalid type: string \"copilot\", expected internally tagged enum AiProvider"},
          {R"(null)", "error: invalid type: null, expected internally tagged enum AiProvider"},
          {R"({"kind":"byok"})", "error: missing field `name`"},
          {R"({"kind":"byok","name":"w","model":"m"})", "error: missing field `baseUrl`"},
          {R"({"kind":"byok","baseUrl":"x"})", "error: missing field `name`"},
          {R"({"kind":"byok","name":"w","baseUrl":"x","model":"m","other":[1]})",
           R"({"kind":"byok","name":"w","type":"openai","baseUrl":"x","model":"m"})"},
          {R"({"kind":"brannox","tier":null})", "error: invalid type: null, expected a string"},
          {R"({"kind":"copilot","model":null,"effort":"high"})",
           R"({"kind":"copilot","effort":"high"})"},
          {R"({"kind":"copilot","tier":"pro"})", R"({"kind":"copilot"})"},
          {R"(["brannox"])", R"({"kind":"brannox","tier":"balanced"})"},
          {R"(["brannox","pro"])", R"({"kind":"brannox","tier":"pro"})"},
          {R"(["brannox","pro","x"])", "error: invalid length 2, expected 1 element in sequence"},
          {R"(["copilot","m","high","x"])",
           "error: invalid length 3, expected 2 elements in sequence"},
          {R"({"kind":"byok","name":"w","baseUrl":"x","model":"m","maxPromptTokens":1.5})",
           "error: invalid type: floating point `1.5`, expected i64"},
      },
      &arg_back<korvane::AiProvider>);
}

// The settings file reads these records forgivingly.
TEST(AssistantRecords, SettingsFileDropsWhatFails) {
  const std::string good_a = R"({"name":"a","baseUrl":"https://a","model":"m"})";
  const std::string good_b = R"({"name":"b","baseUrl":"https://b","model":"n"})";
  auto settings = [](const std::string& text) {
    auto s = korvane::read_settings(text);
    EXPECT_TRUE(s) << text;
    return s ? *s : korvane::Settings{};
  };
  auto two = settings(R"({"byok":[)" + good_a + R"(,{"name":"x"},)" + good_b + "]}");
  ASSERT_EQ(two.byok.size(), 2u);
  EXPECT_EQ(two.byok[0].name, "a");
  EXPECT_EQ(two.byok[1].name, "b");
  EXPECT_TRUE(settings(R"({"byok":{}})").byok.empty());
  EXPECT_TRUE(settings(R"({"byok":null})").byok.empty());
  EXPECT_FALSE(settings(R"({"local":{"server":"ollama"}})").local);
  for (const char* ai :
       {R"({"kind":"byok","name":"x"})", R"("copilot")", R"({"kind":"unknown"})"}) {
    EXPECT_EQ(settings(std::string(R"({"ai":)") + ai + "}").ai,
              korvane::AiProvider(korvane::BrannoxProvider{}))
        << ai;
  }
}

}  // namespace
