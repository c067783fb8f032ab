// The assistant's order-estimate arguments read from JSON, object and array forms: what
// is accepted, what each refusal says, and that an accepted record writes and reads back.
#include <gtest/gtest.h>

#include <string>

#include "copilot/tools/arguments.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"

namespace {

using korvane::OrderArgs;

TEST(OrderToolArgs, ObjectAndArrayForms) {
  struct Case {
    std::string text;
    std::string expected;  // the record written back, or "error: " and the message
  };
  const std::string nothing = R"({})";
  const Case cases[] = {
      {"{}", nothing},
      {"[]", nothing},
      {R"({"fab":null,"quantity":null,"assembly":null,"panel":null})", nothing},
      {R"(["jlcpcb",null,10])", R"({"fab":"jlcpcb","quantity":10})"},
      {R"({"assembly":true})", R"({"assembly":true})"},
      {R"({"assembly":"yes"})", R"({"assembly":"yes"})"},
      {R"({"assembly":{"service":"standard"}})", R"({"assembly":{"service":"standard"}})"},
      {R"({"quantity":0,"panel":[2,3]})", R"({"quantity":0,"panel":{"columns":2,"rows":3}})"},
      // A repeated key keeps its first place and its last value.
      {R"({"quantity":1,"fab":"a","quantity":7})", R"({"fab":"a","quantity":7})"},
      {R"({"fab":1})", "error: invalid type: integer `1`, expected a string"},
      {R"({"quantity":5.0})", "error: invalid type: floating point `5.0`, expected u32"},
      {R"({"quantity":-5})", "error: invalid value: integer `-5`, expected u32"},
      {R"({"quantity":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"stencil":true})",
       "error: unknown field `stencil`, expected one of `fab`, `process`, `quantity`, "
       "`assembly`, `panel`"},
      {R"({"panel":{"columns":2}})", "error: missing field `rows`"},
      {R"({"panel":{"rows":2}})", "error: missing field `columns`"},
      {R"({"panel":{"columns":2,"rows":2,"spacing":2}})",
       "error: unknown field `spacing`, expected `columns` or `rows`"},
      {R"({"panel":[2,3,4]})", "error: invalid length 3, expected fewer elements in array"},
      {R"({"panel":[2]})", "error: invalid length 1, expected struct PanelArgs with 2 elements"},
      {R"(["a","b",1,null,null,null])",
       "error: invalid length 6, expected fewer elements in array"},
      {"3", "error: invalid type: integer `3`, expected struct OrderArgs"},
  };
  constexpr std::string_view PREFIX = "Invalid estimate_order arguments: ";
  for (const Case& c : cases) {
    const auto value = kv_json::parse_json_value(c.text);
    ASSERT_TRUE(value) << c.text;
    const auto read = korvane::read_arguments<OrderArgs>(korvane::ToolKind::estimate_order, *value);
    std::string got;
    if (read) {
      got = kv_json::to_json_text(*read);
      const auto again = kv_json::from_text<OrderArgs>(got);
      ASSERT_TRUE(again) << c.text;
      EXPECT_EQ(*again, *read) << c.text;
    } else {
      ASSERT_TRUE(read.error().starts_with(PREFIX)) << read.error();
      got = "error: " + read.error().substr(PREFIX.size());
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

}  // namespace
