#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-json/value.hpp"
#include "kv-model/changes.hpp"
#include "kv-model/migrate.hpp"
#include "test_data.hpp"

namespace kv_model {
namespace {

using testing::load;

// Each case reads, writes the canonical form it expects, and that form reads back to
// the same record.
TEST(Changes, ReadAndWrittenBack) {
  const kv_json::Value cases = load("changes_cases.json");
  for (const auto& c : cases.array()) {
    SCOPED_TRACE(c.find("case")->string());
    auto changes = parse_changes(*c.find("in"));
    ASSERT_TRUE(changes.has_value()) << to_string(changes.error());
    const kv_json::Value written = write_changes(*changes).value();
    EXPECT_EQ(kv_json::to_compact(written), kv_json::to_compact(*c.find("out")));
    auto again = parse_changes(written);
    ASSERT_TRUE(again.has_value()) << to_string(again.error());
    EXPECT_EQ(*again, *changes);
  }
}

TEST(Changes, ReadFailuresNameTheirPlace) {
  const kv_json::Value cases = load("changes_errors.json");
  for (const auto& c : cases.array()) {
    SCOPED_TRACE(c.find("case")->string());
    auto changes = parse_changes(*c.find("in"));
    ASSERT_FALSE(changes.has_value());
    ASSERT_EQ(changes.error().errors.size(), 1u);
    EXPECT_EQ(changes.error().errors[0].path, c.find("path")->string());
    EXPECT_EQ(changes.error().errors[0].message, c.find("message")->string());
  }
}

TEST(Changes, KeepsWhatEachEntryIs) {
  auto changes = parse_changes(*kv_json::parse_json_value(
      R"({"disconnect": ["mcu.GPIO7", "r_led", "can/xcvr", "mcu#57"],
          "parts": [{"id": "ldo/c_out", "dnp": false}, {"id": "r1", "dnp": null}],
          "assembly": {"exclude": []}, "layout": {"autoRoutes": null}})"));
  ASSERT_TRUE(changes.has_value());
  const auto& targets = changes->disconnect;
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<PinRef>(targets[0].value));
  EXPECT_TRUE(std::holds_alternative<PartPath>(targets[1].value));
  EXPECT_TRUE(std::holds_alternative<PartPath>(targets[2].value));
  EXPECT_TRUE(std::holds_alternative<PinRef>(targets[3].value));
  EXPECT_EQ(changes->parts[0].dnp, std::optional<bool>(false));
  EXPECT_EQ(changes->parts[1].dnp, std::nullopt);
  ASSERT_TRUE(changes->assembly->exclude.has_value());
  EXPECT_TRUE(changes->assembly->exclude->empty());
  EXPECT_FALSE(changes->layout->auto_routes.has_value());
}

TEST(Changes, SizeLimitIsInclusiveAndComesFirst) {
  // {"title":"…"} is 12 bytes around the title; the unknown key is never reached.
  auto doc = [](std::size_t total) {
    kv_json::Object object;
    object.insert("title", kv_json::Value(std::string(total - 12 - 6, 'x')));
    object.insert("x", kv_json::Value(0));  // ,"x":0
    return kv_json::Value(std::move(object));
  };
  auto at_limit = parse_changes(doc(JSON_SIZE_LIMIT));
  ASSERT_FALSE(at_limit.has_value());
  EXPECT_EQ(at_limit.error().errors[0].path, "x");
  auto over = parse_changes(doc(JSON_SIZE_LIMIT + 1));
  ASSERT_FALSE(over.has_value());
  ASSERT_EQ(over.error().errors.size(), 1u);
  EXPECT_EQ(over.error().errors[0].path, "");
  EXPECT_EQ(over.error().errors[0].message, "These changes are 8.0 MB; the limit is 8 MB.");
}

TEST(Changes, WriterRefusesANumberThatIsNotFinite) {
  Changes changes;
  changes.assembly = AssemblyChanges{};
  changes.assembly->rotations.emplace(*parse_part_path("u1"),
                                      std::numeric_limits<double>::infinity());
  const auto written = write_changes(changes);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(),
            ModelErrors::single("assembly.rotations.u1", "must be a finite number, not inf."));
}

}  // namespace
}  // namespace kv_model
