// The package's shared records: findings in their JSON form and their order.
#include <gtest/gtest.h>

#include <limits>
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

namespace kv_fab {
namespace {

TEST(Order, CheckLength) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double mm;
    std::int64_t nm;  // -1: refused
    const char* shown;
  } cases[] = {
      {0, 0, ""},
      {-0.0, 0, ""},
      {10000, 10'000'000'000, ""},
      {1.5, 1'500'000, ""},
      {0.0000005, 1, ""},  // half a nanometre rounds away from zero
      {0.0000004, 0, ""},
      {0.1, 100'000, ""},
      {-1, -1, "-1"},
      {10000.000001, -1, "10000.000001"},
      {1e4 + 0.5, -1, "10000.5"},
      {nan, -1, "NaN"},
      {std::numeric_limits<double>::infinity(), -1, "inf"},
      {-1e-7, -1, "-0.0000001"},
  };
  for (const auto& c : cases) {
    const auto got = check_length(c.mm, "spacing");
    if (c.nm >= 0) {
      ASSERT_TRUE(got.has_value()) << c.mm;
      EXPECT_EQ(*got, c.nm) << c.mm;
    } else {
      ASSERT_FALSE(got.has_value()) << c.mm;
      EXPECT_EQ(got.error().kind, FabError::Kind::Design);
      EXPECT_EQ(got.error().message, "The panel's spacing must be a length from 0 to 10 m, not " +
                                         std::string(c.shown) + " mm.");
    }
  }
}

TEST(Order, MouseBiteLayout) {
  const auto layout = mouse_bite_layout({0.5, 0.8, 5});
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(*layout, (MouseBiteLayout{500'000, 800'000, 2'500'000, 6, 83'333}));
  const std::string sentence =
      "Mouse bites need holes, a pitch at least their diameter and tabs at least as wide as a "
      "hole: ";
  const struct {
    MouseBites bites;
    std::string message;
  } refused[] = {
      {{0.5, 0.4, 5}, sentence + "0.5 mm holes at 0.4 mm in 5 mm tabs won't do."},
      {{0, 0.4, 5}, sentence + "0 mm holes at 0.4 mm in 5 mm tabs won't do."},
      {{0.5, 0.8, 0.25}, sentence + "0.5 mm holes at 0.8 mm in 0.25 mm tabs won't do."},
      // The lengths are checked first, in order.
      {{-1, -2, -3}, "The panel's mouse-bite holes must be a length from 0 to 10 m, not -1 mm."},
      {{1, -2, -3}, "The panel's mouse-bite pitch must be a length from 0 to 10 m, not -2 mm."},
      {{1, 2, 20000}, "The panel's tab width must be a length from 0 to 10 m, not 20000 mm."},
  };
  for (const auto& c : refused) {
    const auto got = mouse_bite_layout(c.bites);
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().message, c.message);
  }
  // A tab exactly one hole wide holds one hole.
  EXPECT_EQ(mouse_bite_layout({0.5, 0.5, 0.5})->holes_per_tab, 1);
}

TEST(Order, LengthRangesAndIntervals) {
  EXPECT_EQ(format_length_range(0.5, 0.8), "0.5 to 0.8 mm");
  EXPECT_EQ(format_length_range(std::nullopt, 3.0), "up to 3 mm");
  EXPECT_EQ(format_length_range(1.255, std::nullopt), "at least 1.25 mm");
  EXPECT_EQ(format_length_range(std::nullopt, std::nullopt), "at least 0 mm");
  using I = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(merge_intervals({{5, 7}, {0, 2}, {2, 3}, {6, 9}, {10, 11}, {1, 1}}),
            (I{{0, 3}, {5, 9}, {10, 11}}));
  EXPECT_EQ(merge_intervals({{0, 10}, {2, 3}}), (I{{0, 10}}));
  EXPECT_EQ(merge_intervals({}), I{});
}

}  // namespace
}  // namespace kv_fab
