// Family files: members from placeholders, per-member LCSC entries, and the
// sentence of each refusal.
#include <gtest/gtest.h>

#include <string>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/family.hpp"

namespace kv_library {
namespace {

kv_json::Value family_json(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : kv_json::Value{};
}

// The members' compact texts joined by " | ", or the sentence.
std::string expand(std::string_view text) {
  auto members = expand_family(family_json(text));
  if (!members) return members.error();
  std::string out;
  for (const FamilyMember& m : *members) {
    out += (out.empty() ? "" : " | ") + kv_json::to_compact(m.document);
  }
  return out;
}

TEST(Family, Expansion) {
  const struct {
    const char* file;
    std::string expected;
  } rows[] = {
      {R"({"id":"r","name":"{n}"})", R"({"id":"r","name":"{n}"})"},
      {R"({"id":"h-{n}","family":{"from":3,"to":3}})", R"({"id":"h-3"})"},
      {R"({"id":"h-{n:02}","family":{"from":7,"to":7},"pins":"{n}","name":"Header {n}","v":"{n:02}"})",
       R"({"id":"h-07","pins":7,"name":"Header 7","v":"07"})"},
      {R"({"id":"h-{n:02}","family":{"from":99,"to":100}})", R"({"id":"h-99"} | {"id":"h-100"})"},
      {R"({"id":"h-{n}","family":{"from":2,"to":3},"sourcing":{"lcsc":[{"number":"C1","member":3},{"number":"C2"},{"number":"C3","members":[2,3]},7]}})",
       R"({"id":"h-2","sourcing":{"lcsc":[{"number":"C2"},{"number":"C3"},7]}} | )"
       R"({"id":"h-3","sourcing":{"lcsc":[{"number":"C1"},{"number":"C2"},{"number":"C3"},7]}})"},
      {R"({"id":"h-{n}","family":{"from":2,"to":2},"sourcing":{"lcsc":{"member":9}}})",
       R"({"id":"h-2","sourcing":{"lcsc":{"member":9}}})"},
      {"[1]", "A part file holds one JSON object."},
      {R"({"id":"h-{n}","family":{"from":2.0,"to":3}})",
       R"(`family` needs `from` and `to`, like {"from": 2, "to": 16}.)"},
      {R"({"id":"h-{n}","family":{"from":-1,"to":3}})",
       R"(`family` needs `from` and `to`, like {"from": 2, "to": 16}.)"},
      {R"({"id":"h-{n}","family":[2,3]})",
       R"(`family` needs `from` and `to`, like {"from": 2, "to": 16}.)"},
      {R"({"id":"h-{n}","family":{"from":2,"to":16,"step":2}})",
       "`family` has only `from` and `to`, at most 65 members apart."},
      {R"({"id":"h-{n}","family":{"from":5,"to":4}})",
       "`family` has only `from` and `to`, at most 65 members apart."},
      {R"({"id":"h-{n}","family":{"from":2,"to":67}})",
       "`family` has only `from` and `to`, at most 65 members apart."},
      {R"({"id":"h","family":{"from":2,"to":3}})", "A family's `id` must contain `{n}`."},
      {R"({"id":"h-{n}","family":{"from":2,"to":3},"x":{"{n}":1}})",
       "family member 2: key must be a string at line 1 column 18"},
      {R"({"id":"h-{n}","family":{"from":2,"to":16},"sourcing":{"lcsc":[{"number":"C1","member":2,"members":[2]}]}})",
       "C1: give `member` or `members`, not both."},
      {R"({"id":"h-{n}","family":{"from":2,"to":16},"sourcing":{"lcsc":[{"member":2.0}]}})",
       "an LCSC entry: `member` is a family member's number, like 2."},
      {R"({"id":"h-{n}","family":{"from":2,"to":16},"sourcing":{"lcsc":[{"number":"C1","members":[]}]}})",
       "C1: `members` lists family members' numbers, like [2, 3]."},
      {R"({"id":"h-{n}","family":{"from":2,"to":16},"sourcing":{"lcsc":[{"number":"C1","members":["3"]}]}})",
       "C1: `members` lists numbers, like [2, 3]."},
      {R"({"id":"h-{n}","family":{"from":2,"to":16},"sourcing":{"lcsc":[{"number":"C1","members":[17]}]}})",
       "C1: member 17 is outside the family (2 to 16)."},
  };
  for (const auto& row : rows) EXPECT_EQ(expand(row.file), row.expected) << row.file;
}

TEST(Family, SixtyFiveMembersAndThePattern) {
  auto members = expand_family(family_json(R"({"id":"h-{n}","family":{"from":2,"to":66}})"));
  ASSERT_TRUE(members) << members.error();
  ASSERT_EQ(members->size(), 65u);
  EXPECT_EQ(members->back().document.find("id")->string(), "h-66");
  EXPECT_EQ(members->front().pattern, "h-{n}");
  auto plain = expand_family(family_json(R"({"id":"r"})"));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->front().pattern);
}

}  // namespace
}  // namespace kv_library
