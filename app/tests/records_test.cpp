// The application's own records read from JSON text and written back: chat lines with
// their failures, providers and costs, history entries and the project file; the names
// of the report's and the settings' enumerations and the report readers' descriptions.
#include <gtest/gtest.h>

#include <limits>

#include "commands/frame.hpp"
#include "design/report.hpp"
#include "kv-json/record_io.hpp"
#include "settings/settings.hpp"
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
      {R"({"role":"a","text":"b","cost":{}})", "error: missing field `chargedMicros` at line 1 column 31"},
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

namespace {

struct Exported {
  std::filesystem::path path;
  double area = 0;
  std::optional<double> width;
};
const kv_json::FieldInfo EXPORTED_FIELDS[] = {
    kv_json::via<&Exported::path, korvane::PathText>("path"),
    kv_json::req<&Exported::area>("area"),
    kv_json::opt<&Exported::width>("width"),
};
const kv_json::RecordInfo EXPORTED{"struct Exported", EXPORTED_FIELDS, kv_json::UnknownKeys::Skip};

const kv_json::RecordInfo& json_record(kv_json::Tag<Exported>) {
  return EXPORTED;
}

std::string reply_text(const Exported& e) {
  auto out = korvane::answer_value(e);
  return out ? out->body : "error: " + out.error();
}

TEST(Records, RepliesWriteNullForNonFiniteAndRefuseBrokenPaths) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(reply_text({"/tmp/ok", 2.0, std::nullopt}), R"({"path":"/tmp/ok","area":2.0})");
  EXPECT_EQ(reply_text({"/tmp/ok", nan, -inf}), R"({"path":"/tmp/ok","area":null,"width":null})");
  EXPECT_EQ(reply_text({std::string("/tmp/\xFF.kvb"), 1.0, std::nullopt}),
            "error: path contains invalid UTF-8 characters");
  // Other targets never hold a malformed string.
  EXPECT_EQ(kv_json::to_json_text(Exported{std::string("/a\xFF"), 1.0, std::nullopt}),
            "{\"path\":\"/a\xEF\xBF\xBD\",\"area\":1.0}");
}

}  // namespace

namespace {

using namespace korvane;

// The names of the report's enumerations, by the member that carries them: "severity"
// third, after "id" and "kind".
TEST(Records, ReportEnumerationNames) {
  struct Row {
    FindingKind kind;
    Severity severity;
    const char* text;
  };
  const Row rows[] = {
      {FindingKind::design, Severity::error, R"({"id":"x","kind":"design","severity":"error",)"},
      {FindingKind::erc, Severity::warning, R"({"id":"x","kind":"erc","severity":"warning",)"},
      {FindingKind::drc, Severity::info, R"({"id":"x","kind":"drc","severity":"info",)"},
      {FindingKind::dfm, Severity::info, R"({"id":"x","kind":"dfm","severity":"info",)"},
      {FindingKind::assembly, Severity::info, R"({"id":"x","kind":"assembly","severity":"info",)"},
      {FindingKind::library, Severity::info, R"({"id":"x","kind":"library","severity":"info",)"},
  };
  for (const Row& row : rows) {
    ReportFinding f;
    f.id = "x";
    f.kind = row.kind;
    f.severity = row.severity;
    const std::string text = kv_json::to_json_text(f);
    EXPECT_TRUE(text.starts_with(row.text)) << text;
    EXPECT_EQ(kv_json::to_compact(kv_json::to_json_value(f)), text);
  }
}

// The settings members written through the shared key writers, and the words of the
// settings enumerations as the readers take them.
TEST(Records, SettingsKeysAndWords) {
  Settings s;
  const std::string text = write_settings(s);
  for (const char* member :
       {R"("ai":{"kind":"brannox")", R"("byok":[])", R"("local":null)",
        R"("gpu":"highPerformance")", R"("appearance":"light")", R"("units":"mm")"})
    EXPECT_NE(text.find(member), std::string::npos) << member << " in " << text;
  const std::pair<const char*, const char*> cases[] = {
      {R"("mil")", R"("mil")"},
      {R"("MIL")", "error: unknown variant `MIL`, expected `mm` or `mil` at line 1 column 5"},
      {R"("inch")", "error: unknown variant `inch`, expected `mm` or `mil` at line 1 column 6"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(round_trip<Units>(in), out) << in;
  EXPECT_EQ(round_trip<Appearance>(R"("system")"), R"("system")");
  EXPECT_EQ(round_trip<Appearance>(R"("System")"),
            "error: unknown variant `System`, expected one of `light`, `dark`, `system` at line 1 "
            "column 8");
  EXPECT_EQ(round_trip<GpuPreference>(R"("highPerformance")"), R"("highPerformance")");
  EXPECT_EQ(round_trip<GpuPreference>(R"("high_performance")"),
            "error: unknown variant `high_performance`, expected `highPerformance` or `system` at "
            "line 1 column 18");
}

// The report readers name their records in type errors.
TEST(Records, ReportTypeDescriptions) {
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "struct Report"},
      {R"({"engine":"n","findings":[1]})", "struct Finding"},
      {R"({"engine":"n","findings":[{"id":"x","kind":"erc","severity":"info","text":"","fixes":[2]}]})",
       "struct Fix"},
      {R"({"engine":"n","findings":[{"id":"x","kind":"erc","severity":"info","text":"","places":[3]}]})",
       "struct Place"},
  };
  for (const auto& [in, description] : cases) {
    auto read = parse_report(in);
    ASSERT_FALSE(read.has_value()) << in;
    EXPECT_NE(read.error().find(", expected " + description), std::string::npos)
        << in << ": " << read.error();
  }
}

}  // namespace
