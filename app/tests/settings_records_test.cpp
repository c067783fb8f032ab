// The settings record's edge cases, one table: each file text against the record it
// reads as (written back), or the start of the error that discards the whole file.

#include <gtest/gtest.h>

#include <string>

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
