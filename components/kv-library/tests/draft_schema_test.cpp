// The draft schema in its three forms, the helpers that make them, and the
// reference validator's word on both schemas and the fixture drafts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/wizard/schema.hpp"

namespace kv_library {
namespace {

kv_json::Value draft_schema_json(std::string_view draft_schema_text) {
  auto v = kv_json::parse_json_value(draft_schema_text);
  EXPECT_TRUE(v) << draft_schema_text;
  return v ? *v : kv_json::Value();
}

std::string draft_schema_text(const kv_json::Value& v) {
  return kv_json::to_json_text(v);
}

// Whether any object member at any depth has one of the keys.
bool holds_key(const kv_json::Value& v, std::initializer_list<std::string_view> keys) {
  if (const auto* a = v.if_array()) {
    for (const auto& e : *a) {
      if (holds_key(e, keys)) return true;
    }
  }
  if (const auto* o = v.if_object()) {
    for (const auto& m : *o) {
      for (std::string_view k : keys) {
        if (m.key == k) return true;
      }
      if (holds_key(m.value, keys)) return true;
    }
  }
  return false;
}

const kv_json::Value* at(const kv_json::Value& v, std::initializer_list<std::string_view> path) {
  const kv_json::Value* here = &v;
  for (std::string_view k : path) {
    if (here == nullptr) return nullptr;
    here = here->find(k);
  }
  return here;
}

TEST(DraftSchema, WholeSchemaStandsAlone) {
  kv_json::Value s = part_draft_schema();
  // "title" stays only as the name of a datasheet's or a source's member.
  EXPECT_FALSE(holds_key(s, {"$ref", "$defs", "$schema"}));
  EXPECT_FALSE(s.find("title"));
  ASSERT_NE(at(s, {"properties"}), nullptr);
  EXPECT_EQ(at(s, {"properties"})->object().size(), 30u);
  const kv_json::Value* led = at(s, {"properties", "pins", "items", "properties", "ledCurrent"});
  ASSERT_NE(led, nullptr);
  EXPECT_EQ(
      draft_schema_text(*led),
      R"({"description":"Amps the pin sets itself when it drives an LED directly, so the LED needs no resistor.","type":"object","additionalProperties":false,"properties":{"min":{"type":"number"},"typ":{"type":"number"},"max":{"type":"number"}}})");
  const kv_json::Value* pulse =
      at(s, {"properties", "tvs", "items", "properties", "clamp", "items", "properties", "pulse"});
  ASSERT_NE(pulse, nullptr);
  EXPECT_EQ(draft_schema_text(*at(*pulse, {"enum"})), R"(["8/20","10/1000"])");
  EXPECT_EQ(draft_schema_text(*at(*pulse, {"type"})), R"("string")");
}

TEST(DraftSchema, CompactSchemaSummarisesSeventeenFields) {
  kv_json::Value s = part_draft_tool_schema();
  EXPECT_EQ(
      draft_schema_text(*at(s, {"properties", "bootloaders"})),
      R"({"items":{"type":"object"},"type":"array","description":"A microcontroller's ROM or factory bootloaders: the interface each listens on and how it starts."})");
  EXPECT_EQ(
      draft_schema_text(*at(s, {"properties", "pins", "items", "properties", "name"})),
      R"({"type":"string","description":"As the pin table writes it; 1 to 32 letters, digits or `_ + - ~ / . !`."})");
  EXPECT_EQ(
      draft_schema_text(*at(s, {"properties", "interfaces", "items", "properties", "speed"})),
      R"({"type":"object","description":"The fastest it runs: bit/s for serial buses (a CAN FD part's data phase), the clock in Hz for SPI and I²C."})");
  EXPECT_EQ(
      draft_schema_text(*at(s, {"properties", "packages", "items", "properties", "body"})),
      R"({"type":"object","description":"Replaces the generated 3D body, as in library part files."})");
  for (std::string_view field : compact_draft_fields) {
    EXPECT_TRUE(part_draft_field_schema(field)) << field;
  }
}

TEST(DraftSchema, FieldSchemaByPath) {
  const kv_json::Value whole = part_draft_schema();
  const kv_json::Value* levels = at(whole, {"properties", "pins", "items", "properties", "levels"});
  EXPECT_EQ(part_draft_field_schema("pins[3].levels[0].vil"), *levels);
  EXPECT_EQ(part_draft_field_schema("value"), *at(whole, {"properties", "value"}));
  EXPECT_EQ(part_draft_field_schema("value.unit"), *at(whole, {"properties", "value"}));
  for (std::string_view none : {"values", "valueX", "pins.pullUp", "pins[0].name", "", "[3]"}) {
    EXPECT_FALSE(part_draft_field_schema(none)) << none;
  }
  auto symbol = part_draft_field_schema("packages[1].symbol.layout");
  ASSERT_TRUE(symbol);
  EXPECT_EQ(*symbol, *at(whole, {"properties", "symbol"}));
  EXPECT_TRUE(symbol->find("description"));
}

TEST(DraftSchema, InlineRefsAndNulls) {
  const kv_json::Value defs =
      draft_schema_json(R"({"a":{"type":"string","description":"A."},"b":{"$ref":"#/$defs/a"},"n":3})");
  kv_json::Value v = draft_schema_json(
      R"({"x":{"$ref":"#/$defs/a","description":"mine"},"y":[{"$ref":"#/$defs/#/$defs/a"}],"z":{"$ref":"#/$defs/n"},"w":{"$ref":7},"u":{"$ref":"#/$defs/none"}})");
  inline_schema_refs(v, defs);
  EXPECT_EQ(
      draft_schema_text(v),
      R"({"x":{"description":"mine","type":"string"},"y":[{"type":"string","description":"A."}],"z":{},"w":{},"u":{}})");
  kv_json::Value all_gone = draft_schema_json(R"({"$ref":"#/$defs/a","k":1})");
  inline_schema_refs(all_gone, kv_json::Value());
  EXPECT_EQ(draft_schema_text(all_gone), R"({"k":1})");
  EXPECT_EQ(draft_schema_text(without_nulls(draft_schema_json(R"({"a":null,"b":[null,{"c":null}],"d":{"e":null},"f":1})"))),
            R"({"b":[null,{}],"d":{},"f":1})");
}

TEST(DraftSchema, ReferenceValidatorAcceptsSchemasAndFixtures) {
  if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-jsonschema is not installed";
  }
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("kv-draft-schema-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "whole.json") << draft_schema_text(part_draft_schema());
  std::ofstream(dir / "compact.json") << draft_schema_text(part_draft_tool_schema());
  const std::string data = std::string(KV_TEST_DATA_DIR) + "/drafts/";
  const std::string command = "python3 " + data + "check_schema.py " +
                              (dir / "whole.json").string() + " " +
                              (dir / "compact.json").string() + " " + data + "tps7a02_draft.json " +
                              data + "tmp117_draft.json";
  const int status = std::system(command.c_str());
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0) << command;
}

}  // namespace
}  // namespace kv_library
