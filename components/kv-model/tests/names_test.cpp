#include "kv-model/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv_model {
namespace {

TEST(Names, EditDistance) {
  struct Case {
    std::string_view a, b;
    std::size_t distance;
  };
  const std::vector<Case> cases = {
      {"", "", 0},       {"", "abc", 3},      {"abc", "", 3},  {"kitten", "sitting", 3},
      {"gnd", "gdn", 2}, {"led", "lex", 1},   {"Ω1", "ω1", 1}, {"Ωx", "Ωy", 1},
      {"r1", "R1", 1},   {"flaw", "lawn", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(Names, ClosestName) {
  using List = std::vector<std::string_view>;
  struct Case {
    std::string_view query;
    List candidates;
    std::optional<std::string_view> hint;
  };
  const std::vector<Case> cases = {
      {"r1", {}, std::nullopt},
      {"r1", {"R1"}, "R1"},
      {"led", {"lex"}, "lex"},
      {"led", {"lxx"}, std::nullopt},
      {"gnd", {"gdn"}, std::nullopt},
      {"vbus", {"vbsu"}, "vbsu"},
      {"r1", {"r2", "r3"}, "r2"},
      {"abcd", {"abxy", "abcx"}, "abcx"},  // the nearer later one replaces the earlier
      {"", {"ab", "x", "y"}, "x"},
      {"ω1", {"Ω1"}, "Ω1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closest_name(c.query, c.candidates), c.hint) << c.query;
  }
}

TEST(Names, ChainedListsPreferTheFirstAtEqualDistance) {
  struct Net {
    std::optional<std::string> name;
  };
  const std::vector<Net> nets = {{std::nullopt}, {"GND"}, {std::nullopt}};
  const auto net_name = [](const Net& n) -> std::optional<std::string_view> {
    if (!n.name) return std::nullopt;
    return *n.name;
  };
  EXPECT_EQ(closest_name("gnd", nets, net_name), "GND");
  EXPECT_EQ(closest_name("gnd", std::vector<Net>{{std::nullopt}}, net_name), std::nullopt);

  ClosestName search("u2");
  for (const std::string_view part : {"u1", "r7"}) search.consider(part);
  for (const std::string_view block : {"u3"}) search.consider(block);
  EXPECT_EQ(search.best(), "u1");
  EXPECT_EQ(did_you_mean(search.best()), " (did you mean `u1`?)");
  EXPECT_EQ(did_you_mean(std::nullopt), "");
}

TEST(Names, LowerCase) {
  EXPECT_EQ(lower_case("ÀÉΩ1"), "àéω1");
  EXPECT_EQ(lower_case("ΣΑΣ"), "σας");  // final sigma
  EXPECT_EQ(lower_case("İ"), "i\u0307");
}

}  // namespace
}  // namespace kv_model
