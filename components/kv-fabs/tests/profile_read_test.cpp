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
#include "kv-fabs/tests/profile_doc.hpp"
#include "kv-json/canonical.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"

namespace kv_fabs {
namespace {

using namespace testing;

// 2 and 2.0 alike: for comparing what was read with what was expected.
std::string canonical(const kv_json::Value& v) {
  return compact(kv_json::canonical_json(v));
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

// Text to records without validation: the cases below are about reading.
std::expected<Profile, ProfileError> read_text(std::string_view text) {
  auto document = parse_profile_json(text);
  if (!document) return std::unexpected(document.error());
  return read_profile(*document);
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
    auto profile = read_text(text);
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
