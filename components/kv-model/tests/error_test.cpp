#include "kv-model/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"

namespace kv_model {
namespace {

TEST(ModelError, EndsEverySentence) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a part needs an id", "a part needs an id."},
      {"done.", "done."},
      {"really?", "really?"},
      {"stop!", "stop!"},
      {"", "."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(end_sentence(in), out) << in;
  EXPECT_EQ(ModelError::make("", "x").message, "x.");
}

TEST(ModelError, PathPush) {
  struct Case {
    std::string parent, key, path;
  };
  const std::vector<Case> cases = {
      {"", "parts", "parts"},
      {"layout", "tracks", "layout.tracks"},
      {"parts", "3v3", "parts[\"3v3\"]"},
      {"parts", "R_1", "parts.R_1"},
      {"parts", "", "parts[\"\"]"},
      {"", "mcu/xtal", "[\"mcu/xtal\"]"},
      {"layout.place", "mcu/xtal", "layout.place[\"mcu/xtal\"]"},
      {"a", "say \"hi\"", "a[\"say \\\"hi\\\"\"]"},
      {"a", "caf\u00e9", "a[\"caf\u00e9\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_path_push(c.parent, c.key), c.path) << c.key;
}

TEST(ModelError, ItemLabels) {
  using Ids = std::vector<std::optional<std::string_view>>;
  const std::optional<std::string_view> none;
  const std::string id64(64, 'a');
  const std::string id65(65, 'a');
  const std::vector<std::pair<Ids, Ids>> cases = {
      {{"a1", "b7", "a1"}, {none, "b7", none}},
      {{"U1", "u1"}, {"U1", "u1"}},
      {{none, "x", none}, {none, "x", none}},
      {{id64, id65, ""}, {id64, none, none}},
      {{"007", "42", "0x42", "_1", "erc.unconnected.mcu/rp2040.SWCLK"},
       {none, none, "0x42", "_1", "erc.unconnected.mcu/rp2040.SWCLK"}},
      {{"a b", "a\tb", "\u00e9", "a\"b", "a[", "a]", "a`"},
       {none, none, none, none, none, none, none}},
  };
  for (const auto& [ids, labels] : cases) EXPECT_EQ(item_labels(ids), labels);
}

TEST(ModelError, JsonItemIds) {
  auto array = kv_json::parse_json_value(
      R"([3, "s", null, [1], {"id": 3, "name": "x"}, {"name": "CAN_STBY", "pins": []}, {"id": "gnd"}, {"name": "gnd"}])");
  ASSERT_TRUE(array);
  using Ids = std::vector<std::optional<std::string_view>>;
  const std::optional<std::string_view> none;
  EXPECT_EQ(json_item_ids(*array), (Ids{none, none, none, none, none, "CAN_STBY", "gnd", "gnd"}));
  EXPECT_EQ(item_keys(*array), (Ids{none, none, none, none, none, "CAN_STBY", none, none}));
}

using Kind = kv_json::ErrorPathSegment::Kind;

kv_json::ErrorPathSegment segment(Kind kind, std::uint64_t index = 0, std::string text = {}) {
  return {kind, index, std::move(text)};
}

// The failure of a read whose path holds these keys, names as member keys.
kv_json::PathReadError failure_at(const PathKeys& keys, std::string message) {
  kv_json::ErrorPath path;
  for (const auto& key : keys) {
    if (const auto* name = std::get_if<NameKey>(&key)) {
      path.segments.push_back(segment(Kind::Key, 0, *name));
    } else {
      path.segments.push_back(segment(Kind::Index, std::get<IndexKey>(key)));
    }
  }
  return {std::move(path), kv_json::ReadError{std::move(message)}};
}

TEST(ModelError, ErrorPathKeys) {
  struct Case {
    std::vector<kv_json::ErrorPathSegment> segments;
    PathKeys keys;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{segment(Kind::Unknown), segment(Kind::Unknown)}, {}},
      {{segment(Kind::Key, 0, "layout"), segment(Kind::Key, 0, "constraints"),
        segment(Kind::Index, 2), segment(Kind::Key, 0, "near")},
       {NameKey("layout"), NameKey("constraints"), IndexKey{2}, NameKey("near")}},
      {{segment(Kind::Index, 0), segment(Kind::Key, 0, "x"), segment(Kind::Unknown)},
       {IndexKey{0}, NameKey("x")}},
      {{segment(Kind::Key, 0, "outline"), segment(Kind::Unknown),
        segment(Kind::VariantName, 0, "rect")},
       {NameKey("outline"), NameKey("rect")}},
      {{segment(Kind::Key, 0, ""), segment(Kind::Index, UINT64_MAX)},
       {NameKey(""), IndexKey{UINT64_MAX}}},
  };
  for (const auto& c : cases) EXPECT_EQ(error_path_keys(c.segments), c.keys);
}

TEST(ModelError, PathKeysToJson) {
  const std::vector<std::pair<PathKeys, std::string>> cases = {
      {{}, "[]"},
      {{IndexKey{18446744073709551615u}, IndexKey{0}}, "[18446744073709551615,0]"},
      {{NameKey(""), NameKey("a\"b\\c\x01")}, "[\"\",\"a\\\"b\\\\c\\u0001\"]"},
      {{NameKey("parts"), IndexKey{3}, NameKey("mcu/xtal")}, "[\"parts\",3,\"mcu/xtal\"]"},
  };
  for (const auto& [keys, json] : cases) {
    auto values = path_keys_to_json(keys);
    ASSERT_EQ(values.size(), keys.size()) << json;
    for (const auto& value : values) EXPECT_TRUE(value.is_u64() || value.is_string()) << json;
    EXPECT_EQ(kv_json::to_compact(kv_json::Value(std::move(values))), json);
  }
}

TEST(ModelError, SplitsPathCarryingMessages) {
  auto split = split_embedded_path("\x01[\"region\",\"kind\",2,-1,1.5,true] \x01 bad kind");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->keys, (PathKeys{std::string("region"), std::string("kind"), std::uint64_t{2},
                                   std::uint64_t{0}, std::uint64_t{0}, std::string("true")}));
  EXPECT_EQ(split->message, " bad kind");
  for (const char* text : {"plain", "\x01[\"a\"] no end", "\x01[\"a\"] x\x01m", "\x01{}\x01m"}) {
    EXPECT_FALSE(split_embedded_path(text)) << text;
  }
  EXPECT_EQ(error_with_path({}, "m"), "m");
  EXPECT_EQ(error_with_path({std::string("a\"b"), std::uint64_t{3}}, "m"),
            "\x01[\"a\\\"b\",3]\x01m");
  // Nested readers compose: the outer prefix, the inner path, then the carried path.
  EXPECT_EQ(nested_read_error({std::string("layer")},
                              failure_at({std::uint64_t{1}}, "\x01[\"kind\"]\x01oops")),
            "\x01[\"layer\",1,\"kind\"]\x01oops");
}

TEST(ModelError, FromReaderWalksTheDocument) {
  auto doc = kv_json::parse_json_value(
      R"({"layout": {"graphics": [{"id": "logo"}], "tracks": [{"id": "t1"}, {"id": "t1"}]}})");
  ASSERT_TRUE(doc);
  struct Case {
    PathKeys path;
    std::string message, want_path, want_message;
  };
  const std::vector<Case> cases = {
      {{std::string("layout"), std::string("graphics"), std::uint64_t{0}},
       "\x01[\"kind\"]\x01"
       "a graphic's `kind` is wrong",
       "layout.graphics[logo].kind",
       "a graphic's `kind` is wrong."},
      {{std::string("layout"), std::string("tracks"), std::uint64_t{1}, std::string("width")},
       "invalid type: map, expected f64",
       "layout.tracks[1].width",
       "invalid type: object, expected a number."},
      {{std::string("nowhere"), std::uint64_t{4}, std::string("x")},
       "invalid type: sequence, expected struct Track with 7 elements",
       "nowhere[4].x",
       "invalid type: list, expected an object."},
      {{},
       "invalid type: string \"x\", expected i64",
       "",
       "invalid type: string \"x\", expected i64."},
      {{},
       "expected u8 expected u16 expected u64 expected i32 expected usize",
       "",
       "expected a whole number expected a whole number expected a whole number expected a whole "
       "number expected a whole number."},
      {{}, "invalid type: map, expected a sequence", "", "invalid type: object, expected a list."},
      {{}, "invalid type: sequence, expected a map", "", "invalid type: list, expected an object."},
      {{},
       "invalid length 1, expected an array of length 2",
       "",
       "invalid length 1, expected a list of two values."},
      {{}, "\x01[\"a\"] oops", "", "\x01[\"a\"] oops."},
  };
  for (const auto& c : cases) {
    ModelErrors errors = model_error_from_read(failure_at(c.path, c.message), *doc);
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0].path, c.want_path) << c.message;
    EXPECT_EQ(errors.errors[0].message, c.want_message);
  }
}

TEST(ModelError, ShowsAtMostTwentyLines) {
  EXPECT_EQ(to_string(ModelError::make("parts[r1].value", "bad")), "`parts[r1].value`: bad.");
  EXPECT_EQ(to_string(ModelError::make("", "bad")), "bad.");
  EXPECT_EQ(to_string(ModelErrors{}), "");
  ModelErrors list;
  for (int i = 0; i < 20; ++i) list.errors.push_back(ModelError::make("", "e" + std::to_string(i)));
  std::string twenty = to_string(list);
  EXPECT_EQ(std::count(twenty.begin(), twenty.end(), '\n'), 19);
  EXPECT_EQ(twenty.substr(twenty.rfind('\n') + 1), "e19.");
  list.errors.push_back(ModelError::make("", "e20"));
  std::string more = to_string(list);
  EXPECT_EQ(std::count(more.begin(), more.end(), '\n'), 20);
  EXPECT_EQ(more.substr(more.rfind('\n') + 1), "\u2026and 1 more.");
}

}  // namespace
}  // namespace kv_model
