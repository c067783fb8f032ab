// The build source argument: object and array forms, the tag anywhere, skipped keys and
// the generic reader messages.
#include <gtest/gtest.h>

#include "commands/frame.hpp"
#include "kv-json/parse.hpp"
#include "shell_fixture.hpp"

namespace {

using korvane::BuildSource;

std::string shown(const BuildSource& source) {
  if (std::holds_alternative<korvane::CurrentRevisionSource>(source)) return "revision";
  if (auto* p = std::get_if<korvane::PreviewSource>(&source)) {
    return "preview " + std::to_string(p->generation);
  }
  return "draft " + std::get<korvane::DraftSource>(source).turn;
}

std::string build_source_read(std::string_view text) {
  auto value = kv_json::parse_json_value(text);
  if (!value) return "bad fixture";
  auto source = kv_json::from_value<BuildSource>(*value);
  return source ? shown(*source) : source.error().text();
}

TEST(BuildSource, ReadsBothForms) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"revision"})", "revision"},
      {R"({"kind":"revision","generation":3})", "revision"},
      {R"({"kind":"revision","turn":"t1"})", "revision"},
      {R"({"kind":"preview","generation":7})", "preview 7"},
      {R"({"generation":7,"kind":"preview"})", "preview 7"},
      {R"({"generation":12,"kind":"preview"})", "preview 12"},
      {R"({"kind":"preview","generation":18446744073709551615})", "preview 18446744073709551615"},
      {R"({"kind":"preview"})", "missing field `generation`"},
      {R"({"kind":"preview","generation":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"kind":"preview","generation":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"kind":"preview","generation":2.0})",
       "invalid type: floating point `2.0`, expected u64"},
      {R"({"kind":"preview","generation":"7"})", "invalid type: string \"7\", expected u64"},
      {R"({"kind":"draft","turn":"t1","note":1})", "draft t1"},
      {R"({"kind":"draft","turn":"t1","generation":3})", "draft t1"},
      {R"({"kind":"draft","turn":1})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":"draft"})", "missing field `turn`"},
      {R"({"kind":"Preview","generation":1})",
       "unknown variant `Preview`, expected one of `revision`, `preview`, `draft`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({})", "missing field `kind`"},
      {R"({"generation":7})", "missing field `kind`"},
      {R"(["revision"])", "revision"},
      {R"(["preview",7])", "preview 7"},
      {R"(["draft","t1"])", "draft t1"},
      {R"([])", "missing field `kind`"},
      {R"(["preview"])",
       "invalid length 0, expected struct variant BuildSource::Preview with 1 element"},
      {R"(["draft"])",
       "invalid length 0, expected struct variant BuildSource::Draft with 1 element"},
      {R"(["preview",7,8])", "invalid length 2, expected 1 element in sequence"},
      {R"(["draft","t1","t2"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["revision",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"("revision")",
       "invalid type: string \"revision\", expected internally tagged enum BuildSource"},
      {R"(null)", "invalid type: null, expected internally tagged enum BuildSource"},
      {R"(7)", "invalid type: integer `7`, expected internally tagged enum BuildSource"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(build_source_read(text), expected) << text;
}

}  // namespace
