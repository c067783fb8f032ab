#include "kv-model/migrate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"

namespace {

using kv_model::ModelError;

kv_json::Value parse(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : kv_json::Value();
}

TEST(CheckJsonSize, LimitIsInclusiveAndMeasuresTheCompactForm) {
  // {"t":"..."} takes 8 bytes around its text; the layout of the input text does not count.
  const std::string text = "{ \"t\" :\n  \"" + std::string(8'388'600, 'a') + "\"\n}\n";
  const kv_json::Value at_limit = parse(text);
  EXPECT_TRUE(kv_model::check_json_size(at_limit, "The design is"));

  const kv_json::Value over = parse("{\"t\":\"" + std::string(8'388'601, 'a') + "\"}");
  auto refused = kv_model::check_json_size(over, "The design is");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().errors,
            (std::vector<ModelError>{{"", "The design is 8.0 MB; the limit is 8 MB."}}));
}

TEST(CheckJsonSize, MegabytesToTheNearestTenthHalfToEven) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {8'388'609, "These changes are 8.0 MB; the limit is 8 MB."},
      {8'650'752, "These changes are 8.2 MB; the limit is 8 MB."},  // 8.25 exactly
      {9'175'040, "These changes are 8.8 MB; the limit is 8 MB."},  // 8.75 exactly
      {9'751'756, "These changes are 9.3 MB; the limit is 8 MB."},
      {8'650'753, "These changes are 8.3 MB; the limit is 8 MB."},  // just past 8.25
  };
  for (const auto& [count, message] : cases) {
    auto r = kv_model::check_json_byte_count(count, "These changes are");
    ASSERT_FALSE(r) << count;
    ASSERT_EQ(r.error().errors.size(), 1u);
    EXPECT_EQ(r.error().errors[0].path, "");
    EXPECT_EQ(r.error().errors[0].message, message);
  }
  EXPECT_TRUE(kv_model::check_json_byte_count(kv_model::JSON_SIZE_LIMIT, "x"));
}

TEST(MigrateDesign, VersionMessages) {
  struct Case {
    std::string document;
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"[]", "", "A design is a JSON object: {\"version\": 1, \"title\": \xE2\x80\xA6}."},
      {"\"x\"", "", "A design is a JSON object: {\"version\": 1, \"title\": \xE2\x80\xA6}."},
      {R"({"title":"a"})", "version", "missing: a design starts {\"version\": 1, \xE2\x80\xA6}."},
      {R"({"version":"1"})", "version", "must be a whole number such as 1, not \"1\"."},
      {R"({"version":1.0})", "version", "must be a whole number such as 1, not 1.0."},
      {R"({"version":-1})", "version", "must be a whole number such as 1, not -1."},
      {R"({"version":null})", "version", "must be a whole number such as 1, not null."},
      {R"({"version":[1]})", "version", "must be a whole number such as 1, not [1]."},
      {R"({"version":0})", "version", "versions start at 1."},
      {R"({"version":2})", "version",
       "this design is version 2, made by a newer Korvane (this one reads up to version 1): "
       "update Korvane to open it."},
  };
  for (const Case& c : cases) {
    auto r = kv_model::migrate_design(parse(c.document));
    ASSERT_FALSE(r) << c.document;
    EXPECT_EQ(r.error().errors, (std::vector<ModelError>{{c.path, c.message}})) << c.document;
  }
}

TEST(MigrateDesign, CurrentVersionGivesTheDocumentItself) {
  const kv_json::Value doc = parse(R"({"version": 1, "title": "t"})");
  auto r = kv_model::migrate_design(doc);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, &doc);
}

TEST(CanonicalJson, AsTheModelWritesIt) {
  const kv_json::Value v =
      kv_model::canonical_json(parse(R"({"b": 1, "a": {"d": 2.0, "c": [3.5, -0.0, 1e300]}})"));
  EXPECT_EQ(kv_json::to_compact(v), R"({"a":{"c":[3.5,0,1e+300],"d":2},"b":1})");
}

}  // namespace
