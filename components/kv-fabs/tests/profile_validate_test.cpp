// Validating board-house profiles: one table of documents (a fixture in its
// written form with edits at paths) against the exact first problem each
// gives, or none. Every problem must name a value of its document (or a
// member its record lacks), end with a full stop, and come out the same twice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "kv-fabs/profile_json.hpp"
#include "kv-fabs/read.hpp"
#include "kv-fabs/tests/problem_path.hpp"
#include "kv-fabs/tests/profile_doc.hpp"
#include "kv-fabs/validate.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fabs {
namespace {

using namespace testing;

// A fixture read and written back: every record in object form, so edits can
// address members by key.
const kv_json::Value& written_fixture(const std::string& name) {
  static std::map<std::string, kv_json::Value> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  auto profile = parse_profile(read_file("profiles/" + name + ".json"));
  EXPECT_TRUE(profile.has_value()) << name;
  kv_json::Value written = profile ? kv_json::to_json_value(*profile) : kv_json::Value{};
  return cache.emplace(name, std::move(written)).first->second;
}

void apply(kv_json::Value& doc, const kv_json::Array& edit) {
  const std::string& op = edit[0].string();
  if (op == "set") {
    put(doc, edit[1].array(), edit[2]);
  } else if (op == "remove") {
    drop(doc, edit[1].array());
  } else if (op == "insert") {
    insert_at(doc, edit[1].array(), edit[2]);
  } else if (op == "copy") {
    const kv_json::Array& from = edit[1].array();
    const kv_json::Value* source = walk(doc, from, from.size());
    ASSERT_NE(source, nullptr);
    insert_at(doc, edit[2].array(), *source);
  } else {
    FAIL() << "unknown edit " << op;
  }
}

TEST(ProfileValidate, Table) {
  const kv_json::Value cases = load("validate_cases.json");
  for (const kv_json::Value& c : cases.array()) {
    const std::string name = c.find("name")->string();
    SCOPED_TRACE(name);
    const kv_json::Value* base = c.find("base");
    kv_json::Value doc = written_fixture(base != nullptr ? base->string() : "full");
    if (const kv_json::Value* edits = c.find("edits")) {
      for (const kv_json::Value& e : edits->array()) apply(doc, e.array());
    }
    // Through the text, as a loader meets it.
    auto document = parse_profile_json(compact(doc));
    ASSERT_TRUE(document.has_value());
    auto profile = read_profile(*document);
    ASSERT_TRUE(profile.has_value()) << to_string(profile.error());
    auto result = validate_profile(*profile, *document);
    const kv_json::Value& error = *c.find("error");
    if (error.is_null()) {
      EXPECT_TRUE(result.has_value()) << to_string(result.error());
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(to_string(result.error()), error.string());
    EXPECT_TRUE(result.error().message.ends_with('.'));
    EXPECT_TRUE(path_names_value(*document, result.error().path)) << result.error().path;
    auto again = validate_profile(*profile, *document);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), result.error());
  }
}

// Stage three of the whole read: a valid read that fails validation is an error.
TEST(ProfileValidate, ParseProfileValidates) {
  kv_json::Value doc = written_fixture("minimal");
  put(doc, {kv_json::Value("name")}, kv_json::Value(" "));
  auto profile = parse_profile(compact(doc));
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(to_string(profile.error()), "`name`: This can't be empty.");
}

// Many sources: each repeated id is found in one pass, and the first problem is
// the first source whose id an earlier one has (not the first id repeated later).
TEST(ProfileValidate, RepeatedIdsAmongManySources) {
  auto base = parse_profile(read_file("profiles/full.json"));
  ASSERT_TRUE(base.has_value());
  Profile profile = *base;
  for (int i = 0; i < 5000; ++i) {
    profile.sources.push_back(Source{"s" + std::to_string(i), "Page " + std::to_string(i),
                                     std::nullopt, "2026-11-27", std::nullopt});
  }
  const auto first_problem = [](const Profile& p) -> std::string {
    kv_json::Value document = kv_json::to_json_value(p);
    auto valid = validate_profile(p, document);
    return valid ? "valid" : to_string(valid.error());
  };
  EXPECT_EQ(first_problem(profile), "valid");
  const std::size_t n = profile.sources.size();
  profile.sources[n - 1].id = "s10";       // repeats an early id, but last
  profile.sources[n - 4000].id = "s3000";  // repeats an id that comes later
  profile.sources[n - 10].id = "s990";
  EXPECT_EQ(first_problem(profile), "`sources[s3000]`: Two sources have the id `s3000`.");
}

TEST(ProfileValidate, NumberText) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1"},
      {1.6, "1.6"},
      {-0.0, "-0"},
      {0.035, "0.035"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(number_text(number), text);
}

}  // namespace
}  // namespace kv_fabs
