// A saved order and its estimate as "orders.json" and "save_package" hand them over:
// keys of a later version skipped, which members may be left out or null, the array
// forms and their lengths, and the sentence of each refusal.
#include <gtest/gtest.h>

#include <string>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "order/history.hpp"

namespace {

using korvane::order::SavedEstimate;
using korvane::order::SavedOrder;

const std::string FORM =
    R"({"process":"jlcpcb/2-layer","options":{"thickness":1.6,"outerCopper":1,"innerCopper":0.5,)"
    R"("mask":"green","silk":"white","finish":"hasl-lead-free","castellated":false},"quantity":5})";

// Every member of a saved order; `more` goes after "files".
std::string order(const std::string& replace_key = "", const std::string& with = "",
                  const std::string& more = "") {
  const std::pair<std::string, std::string> members[] = {
      {"time", R"("2026-01-02T03:04:05+01:00")"},
      {"revision", "3"},
      {"fab", R"("jlcpcb")"},
      {"fabName", R"("JLCPCB")"},
      {"process", R"("jlcpcb/2-layer")"},
      {"processName", R"("2-layer")"},
      {"form", FORM},
      {"estimate", R"({"total":12.5,"currency":"USD","checked":null,"complete":true})"},
      {"path", R"("/tmp/board.zip")"},
      {"folder", R"("/tmp")"},
      {"files", R"(["board.zip"])"},
  };
  std::string out = "{";
  for (const auto& [key, value] : members) {
    std::string v = value;
    if (key == replace_key) {
      if (with == "-") continue;  // left out
      v = with;
    }
    if (out.size() > 1) out += ",";
    out += "\"" + key + "\":" + v;
  }
  return out + more + "}";
}

std::string without_time(std::string text) {
  const auto at = text.find(R"("time")");
  return text.erase(at, text.find(',', at) + 1 - at);
}

std::string array_order(int elements) {
  const std::string all[] = {
      R"("t")",       "3",     R"("jlcpcb")",     R"("JLCPCB")",     R"("jlcpcb/2-layer")",
      R"("2-layer")", FORM,    R"([12.5,"USD"])", R"("/tmp/a.zip")", R"("/tmp")",
      R"(["a.zip"])", R"("x")"};
  std::string out = "[";
  for (int i = 0; i < elements; ++i) out += (i ? "," : "") + all[i];
  return out + "]";
}

template <class T>
std::string outcome(const std::string& text) {
  auto value = kv_json::parse_json_value(text);
  if (!value) return "unparsed";
  auto read = kv_json::from_value<T>(*value);
  if (!read) return read.error().message;
  return "ok " + kv_json::to_json_text(*read);
}

TEST(SavedOrderReader, MembersKindsAndLengths) {
  const std::string written = kv_json::to_json_text(*kv_json::from_text<SavedOrder>(order()));
  const struct {
    std::string text;
    std::string want;  // "same": reads and writes back as `written`
  } cases[] = {
      {order(), "same"},
      {order("", "", R"(,"note":"rush")"), "same"},
      {order("", "", R"(,"tag":{"a":[1,2]})"), "same"},
      {order("files", "-"), "missing field `files`"},
      {order("time", "-"), "missing field `time`"},
      {without_time(order("path", "-")), "missing field `time`"},  // neither time nor path
      {order("files", "[]"), R"(has "files":[])"},
      {order("files", "null"), "invalid type: null, expected a sequence"},
      {order("files", R"(["README.txt",3])"), "invalid type: integer `3`, expected a string"},
      {order("time", "null"), "invalid type: null, expected a string"},
      {order("revision", "0"), R"(has "revision":0,)"},
      {order("revision", "-1"), "invalid value: integer `-1`, expected u64"},
      {order("revision", "7.0"), "invalid type: floating point `7.0`, expected u64"},
      {order("revision", R"("7")"), "invalid type: string \"7\", expected u64"},
      {order("revision", "null"), R"(has "revision":null,)"},
      {order("revision", "-"), R"(has "revision":null,)"},
      {order("estimate", "null"), R"(has "estimate":null,)"},
      {order("estimate", "-"), R"(has "estimate":null,)"},
      {order("form", "null"), "invalid type: null, expected struct OrderForm"},
      {order("form", FORM.substr(0, FORM.size() - 1) + R"(,"colour":"red"})"),
       "starts unknown field `colour`"},
      {order("estimate", R"({"total":12.5,"currency":"USD"})"),
       R"(has "estimate":{"total":12.5,"currency":"USD","checked":null,"complete":false},)"},
      {order("estimate", R"({"total":12,"currency":"USD","tax":1})"),
       R"(has "estimate":{"total":12.0,"currency":"USD","checked":null,"complete":false},)"},
      {order("estimate", R"({"total":12.5})"), "missing field `currency`"},
      {order("estimate", R"({"currency":"USD"})"), "missing field `total`"},
      {order("estimate", R"({"total":12.5,"currency":"USD","complete":null})"),
       "invalid type: null, expected a boolean"},
      {order("estimate", "[12.5]"),
       "invalid length 1, expected struct SavedEstimate with 4 elements"},
      {order("estimate", "7"), "invalid type: integer `7`, expected struct SavedEstimate"},
      {array_order(11), R"(starts ok {"time":"t","revision":3,"fab":"jlcpcb",)"},
      {array_order(10), "invalid length 10, expected struct SavedOrder with 11 elements"},
      {array_order(12), "invalid length 12, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct SavedOrder"},
      {R"("t")", "invalid type: string \"t\", expected struct SavedOrder"},
  };
  for (const auto& c : cases) {
    const std::string got = outcome<SavedOrder>(c.text);
    if (c.want == "same") {
      EXPECT_EQ(got, "ok " + written) << c.text;
    } else if (c.want.starts_with("has ")) {
      ASSERT_TRUE(got.starts_with("ok ")) << c.text << " -> " << got;
      EXPECT_NE(got.find(c.want.substr(4)), std::string::npos) << c.text << " -> " << got;
    } else if (c.want.starts_with("starts ")) {
      EXPECT_TRUE(got.starts_with(c.want.substr(7))) << c.text << " -> " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
  // Left out and null are the same record.
  EXPECT_EQ(outcome<SavedOrder>(order("revision", "-")),
            outcome<SavedOrder>(order("revision", "null")));
  EXPECT_EQ(outcome<SavedOrder>(order("estimate", "-")),
            outcome<SavedOrder>(order("estimate", "null")));
}

TEST(SavedEstimateReader, ObjectAndArrayForms) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {R"({"total":12.5,"currency":"USD","checked":null,"complete":true})",
       R"(ok {"total":12.5,"currency":"USD","checked":null,"complete":true})"},
      {R"({"complete":true,"note":"x","currency":"EUR","total":1})",
       R"(ok {"total":1.0,"currency":"EUR","checked":null,"complete":true})"},
      {R"([12.5,"USD"])", R"(ok {"total":12.5,"currency":"USD","checked":null,"complete":false})"},
      {R"([12.5,"USD",null,true])",
       R"(ok {"total":12.5,"currency":"USD","checked":null,"complete":true})"},
      {R"([12.5,"USD","2026-01-02"])",
       R"(ok {"total":12.5,"currency":"USD","checked":"2026-01-02","complete":false})"},
      {"[12.5]", "invalid length 1, expected struct SavedEstimate with 4 elements"},
      {R"([12.5,"USD",null,true,1])", "invalid length 5, expected fewer elements in array"},
      {R"([12.5,"USD",null,null])", "invalid type: null, expected a boolean"},
      {R"({"total":"12","currency":"USD"})", "invalid type: string \"12\", expected f64"},
      {R"({"total":1,"currency":"USD","checked":5})",
       "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected struct SavedEstimate"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<SavedEstimate>(c.text), c.want) << c.text;
}

}  // namespace
