#include "kv-model/check.hpp"

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kv-json/value.hpp"
#include "kv-model/design.hpp"
#include "kv-model/names.hpp"
#include "test_data.hpp"

namespace kv_model {
namespace {

// The calling thread's processor time: a loaded machine stretches the wall clock, not this.
std::chrono::nanoseconds thread_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

using testing::load;
using testing::parse_text;
using testing::read_file;

// Long texts, lists and maps in the case table are written as templates, copies
// with "$i" in their texts replaced by the copy's index:
// {"$text": "ab", "times": 3} is "ababab"; {"$list": item, "times": n, "and": [...]}
// is n copies of item, then the items of "and"; {"$map": value, "key": "p$i",
// "times": n, "and": {...}} is an object of n members, then the members of "and".
std::string substitute(const std::string& text, const std::string& index) {
  if (index.empty()) return text;
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 2, "$i") == 0) {
      out += index;
      at += 2;
    } else {
      out += text[at++];
    }
  }
  return out;
}

kv_json::Value expand(const kv_json::Value& value, const std::string& index = {}) {
  if (const auto* text = value.if_string()) return kv_json::Value(substitute(*text, index));
  if (const auto* array = value.if_array()) {
    kv_json::Array out;
    for (const auto& item : *array) out.push_back(expand(item, index));
    return kv_json::Value(std::move(out));
  }
  if (const auto* object = value.if_object()) {
    const kv_json::Value* times = object->find("times");
    if (const auto* text = object->find("$text")) {
      std::string out;
      for (std::uint64_t i = 0; i < times->as_u64(); ++i) out += text->string();
      return kv_json::Value(std::move(out));
    }
    if (const auto* item = object->find("$list")) {
      kv_json::Array out;
      for (std::uint64_t i = 0; i < times->as_u64(); ++i) {
        out.push_back(expand(*item, std::to_string(i)));
      }
      if (const auto* more = object->find("and")) {
        for (const auto& extra : more->array()) out.push_back(expand(extra));
      }
      return kv_json::Value(std::move(out));
    }
    if (const auto* member = object->find("$map")) {
      kv_json::Object out;
      for (std::uint64_t i = 0; i < times->as_u64(); ++i) {
        const std::string copy = std::to_string(i);
        out.insert(substitute(object->find("key")->string(), copy), expand(*member, copy));
      }
      if (const auto* more = object->find("and")) {
        for (const auto& extra : more->object()) out.insert(extra.key, expand(extra.value));
      }
      return kv_json::Value(std::move(out));
    }
    kv_json::Object out;
    for (const auto& member : *object) out.insert(member.key, expand(member.value, index));
    return kv_json::Value(std::move(out));
  }
  return value;
}

// A case's document: a fixture design ("fixture") or {"version": 1, "title": "t"},
// with the members of "with" set over it (a member given replaces the whole section).
kv_json::Value case_document(const kv_json::Value& c) {
  kv_json::Value doc;
  if (const auto* fixture = c.find("fixture")) {
    doc = load("designs/" + fixture->string());
  } else {
    kv_json::Object object;
    object.insert("version", kv_json::Value(1));
    object.insert("title", kv_json::Value("t"));
    doc = kv_json::Value(std::move(object));
  }
  if (const auto* with = c.find("with")) {
    for (const auto& member : with->object()) doc.object().insert(member.key, expand(member.value));
  }
  return doc;
}

// Read as a document is read before it is checked: the record reader, then trimming.
Design read_trimmed(const kv_json::Value& doc) {
  auto design = read_design_tracked(doc);
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error().message);
  if (!design) return Design{};
  design->trim_text();
  return std::move(*design);
}

std::string listing(const std::vector<ModelError>& errors) {
  std::string out;
  for (const auto& e : errors) out += "[\"" + e.path + "\", \"" + e.message + "\"]\n";
  return out;
}

TEST(CheckDesign, FixturesCheckClean) {
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KV_TEST_DATA_DIR) / "designs")) {
    SCOPED_TRACE(entry.path().filename().string());
    const Design design = read_trimmed(parse_text(read_file(entry.path())));
    EXPECT_EQ(listing(check_design(design)), "");
  }
}

TEST(CheckDesign, GoldenCases) {
  const kv_json::Value cases = load("check_cases.json");
  ASSERT_TRUE(cases.is_array());
  for (const auto& c : cases.array()) {
    SCOPED_TRACE(c.find("case")->string());
    const Design design = read_trimmed(case_document(c));
    const Design before = design;
    const std::vector<ModelError> errors = check_design(design);
    std::string expected;
    for (const auto& row : c.find("errors")->array()) {
      expected += "[\"" + row.array()[0].string() + "\", \"" + row.array()[1].string() + "\"]\n";
    }
    EXPECT_EQ(listing(errors), expected);
    EXPECT_EQ(check_design(design), errors);
    EXPECT_EQ(design, before);
  }
}

// Numbers a reader never gives (JSON has no NaN or infinity) but a program may: they
// fail every range test and are written as words in sentences.
TEST(CheckDesign, NumbersThatAreNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::function<void(Design&)> edit;
    std::vector<ModelError> errors;
  };
  const std::vector<Case> cases = {
      {[&](Design& d) {
         d.parameters.push_back({"w", "W", nan, 0, 1, std::nullopt});
       },
       {ModelError::make("parameters[w]",
                         "a parameter's value, min and max stay within \u00B110000")}},
      {[&](Design& d) {
         d.parameters.push_back({"w", "W", 0.5, 0, 1, inf});
       },
       {ModelError::make("parameters[w].step", "a step must be a positive number")}},
      {[&](Design& d) {
         d.parameters.push_back({"w", "W", 0.5, 0, 1, nan});
       },
       {ModelError::make("parameters[w].step", "a step must be a positive number")}},
      {[&](Design& d) {
         d.blocks.push_back({"ldo", "ldo-3v3", {{"gain", -inf}}, {}, {}, {}});
       },
       {ModelError::make("blocks[ldo].params.gain", "a block parameter stays within \u00B110000")}},
      {[&](Design& d) {
         d.board.emplace();
         d.board->copper = {nan, -inf};
       },
       {ModelError::make("board.copper.outer",
                         "copper weighs 0.5 to 8 oz in steps of 0.5, not NaN"),
        ModelError::make("board.copper.inner",
                         "copper weighs 0.5 to 8 oz in steps of 0.5, not -inf")}},
      {[&](Design& d) {
         d.parts.push_back({"u1", "rp2040", {}, {}, {}, {}, false, {}, {}});
         d.schematic.at[*parse_part_path("u1")] = {0, nan};
         d.assembly.rotations[*parse_part_path("u1")] = inf;
         d.assembly.offsets[*parse_part_path("u1")] = {nan, 0};
       },
       {ModelError::make("schematic.at.u1", "schematic positions stay within \u00B110000 mm"),
        ModelError::make("assembly.rotations.u1",
                         "a rotation correction is between -360 and 360 degrees"),
        ModelError::make("assembly.offsets.u1",
                         "a position correction is at most 10 mm each way")}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Design design;
    design.title = "t";
    cases[i].edit(design);
    EXPECT_EQ(listing(check_design(design)), listing(cases[i].errors));
  }
}

// A broken design may name one missing id thousands of times; its hint is looked
// for once, so the check stays linear.
TEST(CheckDesign, ManyReferencesToOneMissingId) {
  Design design;
  design.title = "t";
  for (int i = 0; i < 1000; ++i) {
    design.parts.push_back({"part_with_a_long_id_number_" + std::to_string(i),
                            "rp2040",
                            {},
                            {},
                            {},
                            {},
                            false,
                            {},
                            {}});
  }
  design.nets.assign(20, NamedNet{});
  for (int n = 0; n < 20; ++n) {
    NamedNet& net = std::get<NamedNet>(design.nets[static_cast<std::size_t>(n)]);
    net.name = "N" + std::to_string(n);
    for (int i = 0; i < 1000; ++i) {
      net.pins.push_back(
          *parse_pin_ref("part_with_a_long_id_numbr_5.P" + std::to_string(n * 1000 + i)));
    }
  }
  const auto start = thread_time();
  const std::vector<ModelError> errors = check_design(design);
  const auto took = thread_time() - start;
  ASSERT_EQ(errors.size(), 20000u);
  EXPECT_EQ(errors[0].path, "nets[N0].pins[0]");
  EXPECT_EQ(errors[0].message,
            "in `part_with_a_long_id_numbr_5.P0`, there's no part or block "
            "`part_with_a_long_id_numbr_5` (did you mean `part_with_a_long_id_number_5`?).");
  // A hint per reference would compare 20,000 x 1,000 names; once is instant.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(took).count(), 5);
}

// Many different missing ids, such as an unlimited exclude list naming nothing: each
// gets the hint a walk over the part ids, then the block ids, would give, without a
// walk per id.
TEST(CheckDesign, ManyDifferentMissingIds) {
  Design design;
  design.title = "t";
  for (int i = 0; i < 1000; ++i) {
    design.parts.push_back({"part_with_a_long_id_number_" + std::to_string(i),
                            "rp2040",
                            {},
                            {},
                            {},
                            {},
                            false,
                            {},
                            {}});
  }
  design.blocks.push_back({"blk_7", "b", {}, {}, {}, {}});
  for (int i = 0; i < 20000; ++i) {
    design.assembly.exclude.push_back(*parse_part_path("missing_" + std::to_string(i)));
  }
  // Near misses among them: a part and a block at equal distance (the part wins),
  // a block alone, a case difference.
  for (const char* near : {"part_with_a_long_id_number_5x", "blk_", "PART_WITH_A_LONG_ID_NUMBER_9",
                           "blk_7x", "part_with_a_long_id_numbr_12"}) {
    design.assembly.exclude.push_back(*parse_part_path(near));
  }
  const auto start = thread_time();
  const std::vector<ModelError> errors = check_design(design);
  const auto took = thread_time() - start;
  ASSERT_EQ(errors.size(), 20005u);
  std::vector<std::string_view> ids;
  for (const Part& part : design.parts) ids.push_back(part.id);
  for (const Block& block : design.blocks) ids.push_back(block.id);
  for (std::size_t i = 0; i < errors.size(); i += (i < 20000 ? 997 : 1)) {
    const std::string_view first = design.assembly.exclude[i].text();
    EXPECT_EQ(errors[i].message, "there's no part or block `" + std::string(first) + "`" +
                                     did_you_mean(closest_name(first, ids)) + ".");
  }
  EXPECT_EQ(errors[20000].message,
            "there's no part or block `part_with_a_long_id_number_5x` (did you mean "
            "`part_with_a_long_id_number_5`?).");
  EXPECT_EQ(errors[20001].message, "there's no part or block `blk_` (did you mean `blk_7`?).");
  // A walk per id compares 20,000 x 1,001 names: about 20 s in an optimised build.
  // The index takes a fraction of a second there, and under the sanitizers stays
  // well below this bound.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(took).count(), 10);
}

}  // namespace
}  // namespace kv_model
