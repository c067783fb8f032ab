// Reading board-house profiles: the fixtures read clean, and one table of
// documents (a text, or a fixture with members replaced or removed) against
// the exact error each gives, or the values it reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kv-fabs/profile_json.hpp"
#include "kv-fabs/read.hpp"
#include "kv-json/canonical.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"

namespace kv_fabs {
namespace {

std::string read_file(const std::string& relative) {
  std::ifstream in(std::filesystem::path(KV_TEST_DATA_DIR) / relative, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

kv_json::Value load(const std::string& relative) {
  auto value = kv_json::parse_json_value(read_file(relative));
  EXPECT_TRUE(value.has_value()) << relative;
  return value ? std::move(*value) : kv_json::Value{};
}

std::string compact(const kv_json::Value& v) {
  std::string out;
  kv_json::CompactWriter w(out);
  w.value(v);
  return out;
}

// 2 and 2.0 alike: for comparing what was read with what was expected.
std::string canonical(const kv_json::Value& v) {
  return compact(kv_json::canonical_json(v));
}

// The value at a path of keys and positions, or nullptr where it leads nowhere.
kv_json::Value* step(kv_json::Value* at, const kv_json::Value& key) {
  if (at == nullptr) return nullptr;
  if (key.is_string()) return at->is_object() ? at->object().find(key.string()) : nullptr;
  if (key.is_u64() && at->is_array() && key.as_u64() < at->array().size()) {
    return &at->array()[key.as_u64()];
  }
  return nullptr;
}

kv_json::Value* walk(kv_json::Value& doc, const kv_json::Array& path, std::size_t depth) {
  kv_json::Value* at = &doc;
  for (std::size_t i = 0; i < depth; ++i) at = step(at, path[i]);
  return at;
}

// Replaces or adds the member at the path (its parent must exist).
void put(kv_json::Value& doc, const kv_json::Array& path, kv_json::Value value) {
  ASSERT_FALSE(path.empty());
  kv_json::Value* parent = walk(doc, path, path.size() - 1);
  ASSERT_NE(parent, nullptr);
  const kv_json::Value& last = path.back();
  if (last.is_string()) {
    ASSERT_TRUE(parent->is_object());
    parent->object().insert(last.string(), std::move(value));
  } else {
    kv_json::Value* slot = step(parent, last);
    ASSERT_NE(slot, nullptr);
    *slot = std::move(value);
  }
}

void drop(kv_json::Value& doc, const kv_json::Array& path) {
  kv_json::Value* parent = walk(doc, path, path.size() - 1);
  ASSERT_TRUE(parent != nullptr && parent->is_object());
  ASSERT_TRUE(parent->object().shift_remove(path.back().string()).has_value());
}

// The profile's values in key order as its array form, cut or padded to `length`.
kv_json::Value as_profile_array(const kv_json::Value& doc, std::size_t length) {
  kv_json::Array out;
  for (const kv_json::FieldInfo& f : json_record(kv_json::Tag<Profile>{}).fields) {
    const kv_json::Value* v = doc.find(f.key);
    out.push_back(v != nullptr          ? *v
                  : f.key == "stackups" ? kv_json::Value(kv_json::Array{})
                                        : kv_json::Value());
  }
  out.resize(length);
  return kv_json::Value(std::move(out));
}

TEST(ProfileRead, Fixtures) {
  for (const char* name : {"minimal", "generic", "full"}) {
    auto profile = parse_profile(read_file(std::string("profiles/") + name + ".json"));
    EXPECT_TRUE(profile.has_value()) << name << ": " << (profile ? "" : to_string(profile.error()));
  }
}

TEST(ProfileRead, Table) {
  const kv_json::Value cases = load("read_cases.json");
  for (const kv_json::Value& c : cases.array()) {
    const std::string name = c.find("name")->string();
    SCOPED_TRACE(name);
    std::string text;
    kv_json::Value doc;
    if (const kv_json::Value* t = c.find("text")) {
      text = t->string();
    } else {
      doc = load("profiles/" + c.find("base")->string() + ".json");
      if (const kv_json::Value* n = c.find("profileArray"))
        doc = as_profile_array(doc, n->as_u64());
      if (const kv_json::Value* set = c.find("set")) {
        for (const kv_json::Value& s : set->array()) put(doc, s.array()[0].array(), s.array()[1]);
      }
      if (const kv_json::Value* remove = c.find("remove")) {
        for (const kv_json::Value& r : remove->array()) drop(doc, r.array());
      }
      text = compact(doc);
    }
    auto profile = parse_profile(text);
    const kv_json::Value& error = *c.find("error");
    if (!error.is_null()) {
      ASSERT_FALSE(profile.has_value());
      EXPECT_EQ(to_string(profile.error()), error.string());
      continue;
    }
    ASSERT_TRUE(profile.has_value()) << to_string(profile.error());
    const kv_json::Value* expect = c.find("expect");
    if (expect == nullptr) continue;
    kv_json::Value written = kv_json::to_json_value(*profile);
    for (const kv_json::Value& e : expect->array()) {
      const kv_json::Array& path = e.array()[0].array();
      const kv_json::Value* got = walk(written, path, path.size());
      EXPECT_EQ(got != nullptr ? canonical(*got) : "null", canonical(e.array()[1])) << compact(e);
    }
  }
}

// A rule written twice keeps its first place and its last value, so the null
// before the figure does not hide it.
TEST(ProfileRead, RepeatedKeysTakeTheLastValue) {
  kv_json::Value doc = load("profiles/minimal.json");
  std::string text = compact(doc);
  const std::string rules = "\"rules\":{";
  text.insert(text.find(rules) + rules.size(),
              "\"smdPad\":null,\"bgaPad\":{\"value\":0.2,\"source\":\"site\"},"
              "\"smdPad\":{\"value\":0.3,\"source\":\"site\"},\"bgaPad\":null,");
  auto profile = parse_profile(text);
  ASSERT_TRUE(profile.has_value()) << to_string(profile.error());
  const RuleSet& r = profile->processes[0].rules;
  ASSERT_TRUE(r.smd_pad.has_value());
  EXPECT_EQ(r.smd_pad->value, 0.3);
  EXPECT_FALSE(r.bga_pad.has_value());
}

TEST(ProfileRead, FullFixtureValues) {
  auto profile = parse_profile(read_file("profiles/full.json"));
  ASSERT_TRUE(profile.has_value()) << to_string(profile.error());
  const Process& two = profile->processes[0];
  EXPECT_EQ(two.adjust[1].rules.mask_web->value, 0.13);  // an adjust block in array form
  EXPECT_EQ(two.adjust[2].rules.bga_pad->value, 0.2);    // a rule set in array form
  EXPECT_EQ(two.constraints[1].severity, Severity::Warning);
  EXPECT_EQ(two.options.silk.values, (std::vector<std::string>{"white", "black"}));
  const Outputs& out = profile->outputs;
  EXPECT_EQ(out.files.begin()->first, FileKey::FCu);
  EXPECT_EQ(out.files.size(), 15u);
  EXPECT_EQ(out.drill.units, DrillUnits::Inch);
  ASSERT_TRUE(out.package.detection.has_value());
  EXPECT_TRUE(out.package.detection->only_outputs);
  const Service& full_service = profile->assembly->services[1];
  EXPECT_EQ(full_service.quantity.min, 1u);
  EXPECT_FALSE(full_service.quantity.max.has_value());
  EXPECT_EQ(profile->assembly->cpl.columns[3].field, CplField::Side);
  EXPECT_EQ(profile->assembly->panel->panelize_below, (SizePair{50, 100}));
  EXPECT_EQ(profile->pricing->boards[1].tiers[0].id, "standard");
  EXPECT_EQ(profile->marking->choices[2].placeholder->sizes.size(), 2u);
  EXPECT_EQ(profile->upload_form->fields[1].from, FormFrom::Thickness);
  EXPECT_EQ(profile->upload_form->fields[0].values.begin()->first, "2");
}

}  // namespace
}  // namespace kv_fabs
