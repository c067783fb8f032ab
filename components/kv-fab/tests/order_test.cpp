// The package's shared records: findings in their JSON form and their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-fab/order.hpp"
#include "kv-json/record_io.hpp"

namespace kv_fab {
namespace {

TEST(Order, FindingJson) {
  const struct {
    PackageFinding finding;
    const char* json;
  } cases[] = {
      {{std::nullopt, "Two files are named a.gbr.", std::nullopt, Severity::Error,
        PackageCheck::Archive},
       R"({"severity":"error","check":"archive","file":null,"message":"Two files are named a.gbr.","at":null})"},
      {{std::array<double, 2>{12.5, -3.0}, "Pad off copper", "b.GTL", Severity::Warning,
        PackageCheck::Netlist},
       R"({"severity":"warning","check":"netlist","file":"b.GTL","message":"Pad off copper","at":[12.5,-3.0]})"},
      {{std::nullopt, "", "x", Severity::Info, PackageCheck::Panel},
       R"({"severity":"info","check":"panel","file":"x","message":"","at":null})"},
  };
  for (const auto& c : cases) {
    const std::string text = kv_json::to_json_text(c.finding);
    EXPECT_EQ(text, c.json);
    const auto back = kv_json::from_text<PackageFinding>(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, c.finding);
  }
  // Every word of the two enumerations reads back to its value.
  for (std::uint8_t v = 0; v <= static_cast<std::uint8_t>(PackageCheck::Panel); ++v) {
    PackageFinding f;
    f.check = static_cast<PackageCheck>(v);
    const auto back = kv_json::from_text<PackageFinding>(kv_json::to_json_text(f));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->check, f.check) << word(f.check);
  }
  EXPECT_EQ(word(PackageCheck::Cpl), "cpl");
  EXPECT_FALSE(kv_json::from_text<PackageFinding>(
                   R"({"severity":"fatal","check":"order","file":null,"message":"","at":null})")
                   .has_value());
  EXPECT_FALSE(kv_json::from_text<PackageFinding>(
                   R"({"severity":"error","check":"order","file":null,"message":"","at":[1]})")
                   .has_value());
}

TEST(Order, WithFileAndSort) {
  const PackageFinding base{std::nullopt, "m", std::nullopt, Severity::Info, PackageCheck::Bom};
  EXPECT_EQ(base.with_file("a.csv").file, "a.csv");
  EXPECT_EQ(base.file, std::nullopt);

  const auto f = [](Severity s, PackageCheck c, const char* m) {
    return PackageFinding{std::nullopt, m, std::nullopt, s, c};
  };
  std::vector<PackageFinding> findings = {
      f(Severity::Info, PackageCheck::Order, "i1"),
      f(Severity::Error, PackageCheck::Panel, "e1"),
      f(Severity::Warning, PackageCheck::Nets, "w1"),
      f(Severity::Error, PackageCheck::Order, "e2"),
      f(Severity::Error, PackageCheck::Panel, "e3"),
      f(Severity::Warning, PackageCheck::Board, "w2"),
  };
  sort_package_findings(findings);
  std::vector<std::string> messages;
  for (const auto& x : findings) messages.push_back(x.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"e2", "e1", "e3", "w2", "w1", "i1"}));
}

}  // namespace
}  // namespace kv_fab
