// The part wizard's package previews.
#include "library/previews.hpp"

#include <gtest/gtest.h>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-json/sink.hpp"

namespace {

using namespace korvane;

std::vector<std::string> library_previews_keys(const kv_json::Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.object()) out.push_back(m.key);
  return out;
}

std::optional<kv_library::FootprintGenerator> generator(std::string_view json) {
  auto value = kv_json::parse_json_value(json);
  EXPECT_TRUE(value);
  auto g = kv_json::from_value<kv_library::FootprintGenerator>(*value);
  EXPECT_TRUE(g) << json;
  return g ? std::optional(std::move(*g)) : std::nullopt;
}

TEST(PackagePreviews, WhereTheFootprintComesFrom) {
  const std::vector<DraftPackage> packages = {
      {"SOIC-8", std::nullopt, std::nullopt},
      {"Mine", "SOT-23-5", std::nullopt},
      {std::nullopt, std::nullopt, generator(R"({"generator":"chip","params":{"size":"0603","kind":"resistor"}})")},
      {std::nullopt, std::nullopt, std::nullopt},
      {"Odd", "a package nobody names", std::nullopt},
  };
  const std::vector<kv_json::Value> previews = package_previews(packages, std::string("U"));
  ASSERT_EQ(previews.size(), packages.size());
  EXPECT_EQ(library_previews_keys(previews[0]), (std::vector<std::string>{"name", "suggestion", "footprint"}));
  EXPECT_EQ(previews[0].find("name")->string(), "SOIC-8");
  EXPECT_EQ(library_previews_keys(*previews[0].find("suggestion")),
            (std::vector<std::string>{"name", "footprint", "ipcName", "kicadName", "pads"}))
      << "a suggestion that assumed nothing writes no assumptions";
  EXPECT_EQ(library_previews_keys(*previews[0].find("footprint")),
            (std::vector<std::string>{"name", "aliases", "description", "mount", "pads", "drawing"}));
  EXPECT_EQ(previews[0].find("footprint")->find("pads")->array().size(), 8u);
  // The suggestion comes from the description; the package keeps its own name.
  EXPECT_EQ(previews[1].find("name")->string(), "Mine");
  EXPECT_EQ(previews[1].find("footprint")->find("pads")->array().size(), 5u);
  // A given footprint without a name shows the footprint's own.
  EXPECT_EQ(library_previews_keys(previews[2]), (std::vector<std::string>{"name", "footprint"}));
  EXPECT_EQ(previews[2].find("name")->string(), previews[2].find("footprint")->find("name")->string());
  EXPECT_EQ(kv_json::to_compact(previews[3]),
            R"({"problem":"Describe the package as the datasheet does (`SOIC-8`)."})");
  EXPECT_EQ(library_previews_keys(previews[4]), (std::vector<std::string>{"name", "problem"}));
}

TEST(PackagePreviews, ARefusedGeneratorGivesTheBuildersMessage) {
  auto refused = generator(R"({"generator":"sod","params":{}})");
  if (!refused) GTEST_SKIP();
  const std::vector<DraftPackage> packages = {{"R", std::nullopt, refused}};
  const auto built = refused->build();
  ASSERT_FALSE(built);
  const std::vector<kv_json::Value> previews = package_previews(packages, std::nullopt);
  EXPECT_EQ(kv_json::to_compact(previews[0]),
            kv_json::to_compact(kv_json::Value(kv_json::Object::from_distinct(
                {{"name", kv_json::Value("R")}, {"problem", kv_json::Value(built.error())}}))));
}

}  // namespace
