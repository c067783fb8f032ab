// The application's own records read from JSON text and written back: chat lines with
// their failures, providers and costs, history entries and the project file.
#include <gtest/gtest.h>

#include "kv-json/record_io.hpp"
#include "store/project.hpp"

namespace {

using namespace korvane;

template <class T>
std::string round_trip(std::string_view text) {
  auto read = kv_json::from_text<T>(text);
  if (!read) return "error: " + read.error().text();
  return kv_json::to_json_text(*read);
}

TEST(Records, ChatLines) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"role":"user","text":"hi"})", R"({"role":"user","text":"hi"})"},
      {R"({"role":"assistant","text":"ok","failure":null,"provider":null,"cost":null,"attachments":[]})",
       R"({"role":"assistant","text":"ok"})"},
      {R"({"text":"hi"})", "error: missing field `role` at line 1 column 12"},
      {R"({"role":"user"})", "error: missing field `text` at line 1 column 14"},
      {R"({"role":"system","text":""})", R"({"role":"system","text":""})"},
      {R"({"role":"","text":"x","notes":[1,{"a":2}]})", R"({"role":"","text":"x"})"},
      {R"({"role":"a","text":"b","failure":{"reason":"timeout"}})",
       R"({"role":"a","text":"b","failure":{"reason":"other"}})"},
      {R"({"role":"a","text":"b","failure":{"reason":{"gateway":null}}})",
       R"({"role":"a","text":"b","failure":{"reason":"other"}})"},
      {R"({"role":"a","text":"b","failure":{"reason":{"quota":null}}})",
       R"({"role":"a","text":"b","failure":{"reason":"quota"}})"},
      {R"({"role":"a","text":"b","failure":{"detail":"x"}})",
       "error: missing field `reason` at line 1 column 46"},
      {R"({"role":"a","text":"b","failure":{"reason":42}})",
       "error: expected value at line 1 column 44"},
      {R"({"role":"a","text":"b","failure":{"url":"u","retryAfter":30,"reason":"rate-limit","detail":"d"}})",
       R"({"role":"a","text":"b","failure":{"reason":"rate-limit","detail":"d","retryAfter":30,"url":"u"}})"},
      {R"({"role":"a","text":"b","failure":{"reason":"slow","retryAfter":-1}})",
       "error: invalid value: integer `-1`, expected u64 at line 1 column 65"},
      {R"({"role":"a","text":"b","provider":"brannox"})",
       R"({"role":"a","text":"b","provider":"brannox"})"},
      {R"({"role":"a","text":"b","provider":"openai"})",
       "error: unknown variant `openai`, expected one of `copilot`, `brannox`, `byok`, `local` at "
       "line 1 column 42"},
      {R"({"role":"a","text":"b","cost":{"chargedMicros":-3,"balanceMicros":9}})",
       R"({"role":"a","text":"b","cost":{"chargedMicros":-3,"balanceMicros":9}})"},
      {R"({"role":"a","text":"b","cost":{"chargedMicros":3}})",
       "error: missing field `balanceMicros` at line 1 column 48"},
      {R"(["user","hi"])", R"({"role":"user","text":"hi"})"},
      {R"(["user","hi",["a.png"],["quota"],"local",[1,2]])",
       R"({"role":"user","text":"hi","attachments":["a.png"],"failure":{"reason":"quota"},)"
       R"("provider":"local","cost":{"chargedMicros":1,"balanceMicros":2}})"},
      {R"(["user"])",
       "error: invalid length 1, expected struct Line with 6 elements at line 1 column 7"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(round_trip<Line>(text), expected) << text;
}

TEST(Records, HistoryEntriesAndProjects) {
  EXPECT_EQ(round_trip<RevisionInfo>(R"({"label":"Auto-place","source":"place"})"),
            R"({"label":"Auto-place","source":"place","time":0})");
  EXPECT_EQ(round_trip<RevisionInfo>(R"({"label":"x","source":{"route":null}})"),
            R"({"label":"x","source":"route","time":0})");
  EXPECT_EQ(round_trip<RevisionInfo>(R"(["x","chat"])"),
            R"({"label":"x","source":"chat","time":0})");
  EXPECT_EQ(round_trip<RevisionInfo>(R"({"label":"x","source":"autoroute"})"),
            "error: unknown variant `autoroute`, expected one of `chat`, `editor`, `parameters`, "
            "`import`, `sample`, `route`, `place` at line 1 column 33");
  const std::string id = "0f0e0d0c-0b0a-4908-8706-050403020100";
  const std::string empty = R"({"id":")" + id + R"(","sessionId":")" + id +
                            R"(","name":"A","revisions":[],"cursor":0,"epoch":0,"messages":[],)"
                            R"("history":[],"notes":1})";
  auto project = parse_project(empty, id);
  ASSERT_TRUE(project) << project.error();
  EXPECT_EQ(write_project_text(*project), empty.substr(0, empty.size() - 11) + "}");
  std::string no_messages = empty;
  no_messages.replace(no_messages.find(R"("messages":[],)"), 14, "");
  EXPECT_EQ(parse_project(no_messages, id).error().substr(0, 26), "missing field `messages` a");
}

}  // namespace
