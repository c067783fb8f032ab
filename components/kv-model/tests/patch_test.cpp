#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/migrate.hpp"
#include "kv-model/patch.hpp"
#include "kv-model/write_design.hpp"
#include "test_data.hpp"

namespace kv_model {
namespace {

using testing::load;
using testing::parse_text;
using testing::read_file;

// A fixture as read, before trimming: by its file name under designs/, or given whole
// (the version may be left out).
Design untrimmed(const kv_json::Value* given) {
  kv_json::Value doc = given == nullptr     ? load("designs/can_sensor.json")
                       : given->is_string() ? load("designs/" + given->string())
                                            : *given;
  if (!doc.find("version")) doc.object().insert("version", kv_json::Value(1));
  auto design = read_design_tracked(doc);
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error().message);
  return design ? std::move(*design) : Design{};
}

// The value at a dotted path: object keys, list positions, and "*" for every element
// of a list. Missing steps give null, which stands for "left out" when compared.
kv_json::Value select(const kv_json::Value& value, std::string_view path) {
  if (path.empty()) return value;
  const std::size_t dot = path.find('.');
  const std::string_view step = path.substr(0, dot);
  const std::string_view rest = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (const auto* items = value.if_array()) {
    if (step == "*") {
      kv_json::Array out;
      for (const auto& item : *items) out.push_back(select(item, rest));
      return kv_json::Value(std::move(out));
    }
    const std::size_t at = std::stoul(std::string(step));
    return at < items->size() ? select((*items)[at], rest) : kv_json::Value();
  }
  const kv_json::Value* member = value.find(step);
  return member ? select(*member, rest) : kv_json::Value();
}

std::string canonical_text(const kv_json::Value& value) {
  return kv_json::to_compact(canonical_json(value));
}

// Each row: a fixture, a change record, and either the exact errors in order, or the
// members of the result's canonical JSON that the change decides ("unchanged" for
// the fixture itself, trimmed). Every row also checks that the fixture is left as it was.
TEST(ApplyChanges, GoldenTable) {
  const kv_json::Value cases = load("patch_cases.json");
  for (const auto& c : cases.array()) {
    SCOPED_TRACE(c.find("case")->string());
    const Design design = untrimmed(c.find("design"));
    const Design before = design;
    auto changes = parse_changes(*c.find("changes"));
    ASSERT_TRUE(changes.has_value()) << to_string(changes.error());
    auto result = apply_changes(design, std::move(*changes));
    EXPECT_EQ(design, before);

    if (const auto* errors = c.find("errors")) {
      ASSERT_FALSE(result.has_value());
      kv_json::Array found;
      for (const auto& e : result.error().errors) {
        found.push_back(
            kv_json::Value(kv_json::Array{kv_json::Value(e.path), kv_json::Value(e.message)}));
      }
      EXPECT_EQ(kv_json::to_pretty(kv_json::Value(std::move(found))), kv_json::to_pretty(*errors));
      continue;
    }
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    if (c.find("unchanged")) {
      Design trimmed = before;
      trimmed.trim_text();
      EXPECT_EQ(*result, trimmed);
      continue;
    }
    const kv_json::Value written = write_design(*result);
    for (const auto& member : c.find("result")->object()) {
      EXPECT_EQ(canonical_text(select(written, member.key)), canonical_text(member.value))
          << member.key;
    }
  }
}

// An empty record gives each fixture back trimmed, as the reader would have given it,
// and leaves the design it was given as it was.
TEST(ApplyChanges, EmptyRecordGivesTheTrimmedFixture) {
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KV_TEST_DATA_DIR) / "designs")) {
    SCOPED_TRACE(entry.path().filename().string());
    const kv_json::Value doc = parse_text(read_file(entry.path()));
    const Design design = *read_design_tracked(doc);
    const Design before = design;
    auto result = apply_changes(design, Changes{});
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    EXPECT_EQ(*result, *parse_design(doc));
    EXPECT_EQ(design, before);
  }
}

// A change that passes the patch can still make the document too large: the size is
// measured last, on the trimmed and validated result, so a design that is both too
// large and invalid hears about what validation found.
TEST(ApplyChanges, ResultOverTheLimitIsRefusedLast) {
  const Design design = untrimmed(nullptr);
  Changes changes;
  changes.brief.push_back(BriefItem{"big", std::string(JSON_SIZE_LIMIT / 2, 'x')});
  changes.brief.push_back(BriefItem{"bigger", std::string(JSON_SIZE_LIMIT / 2, 'y')});
  auto result = apply_changes(design, std::move(changes));
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().errors.size(), 2u);
  EXPECT_EQ(result.error().errors[0].path, "brief[big].text");
  EXPECT_EQ(result.error().errors[1].path, "brief[bigger].text");

  // Blanks around a text are trimmed before the size is measured.
  Changes padded;
  padded.title = std::string(JSON_SIZE_LIMIT, ' ') + "t";
  EXPECT_TRUE(apply_changes(design, std::move(padded)).has_value());
}

}  // namespace
}  // namespace kv_model
