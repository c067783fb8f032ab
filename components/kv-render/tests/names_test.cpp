#include "kv-render/names.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kv_render {
namespace {

TEST(Names, JoinWithAnd) {
  EXPECT_EQ(join_with_and_render(std::vector<std::string>{}), "");
  EXPECT_EQ(join_with_and_render(std::vector<std::string>{"a"}), "a");
  EXPECT_EQ(join_with_and_render(std::vector<std::string>{"a", "b"}), "a and b");
  EXPECT_EQ(join_with_and_render(std::vector<std::string>{"a", "b", "c"}), "a, b and c");
}

TEST(Names, EditDistanceOverLowerCasedCharacters) {
  struct Row {
    const char *a, *b;
    std::size_t d;
  } rows[] = {
      {"u1", "U1", 0},     {"", "abc", 3},        {"abc", "", 3},     {"GDN", "GND", 2}, {"kitten", "sitting", 3},
      {"ÄÖ", "äö", 0},     {"é", "e", 1},          // one character each, not two bytes
      {"ΣΑΣ", "σας", 0},   // full lower-casing writes a word's last Σ as ς
      {"İ", "i̇", 0},      // U+0130 lower-cases to i and a combining dot
  };
  for (const auto& r : rows) EXPECT_EQ(edit_distance(r.a, r.b), r.d) << r.a << " / " << r.b;
}

TEST(Names, DidYouMean) {
  using V = std::vector<std::string>;
  struct Row {
    const char* name;
    V candidates;
    const char* hint;
  } rows[] = {
      {"GDN", {"GND", "VCC", "3V3"}, " Did you mean `GND`?"},
      {"GDN", {"GND", "VCC", "3V3", "SDA"}, " Did you mean `GND` or `SDA`?"},
      {"GDN", {"VCC"}, ""},
      {"gnd", {"gnd", "Gnd", "GND"}, " Did you mean `GND`?"},  // byte order, ASCII-case twins once
      {"ab", {"ax", "bb", "cb", "ab", "xx"}, " Did you mean `ab`, `ax` or `bb`?"},
      {"abcdefgh", {"abcdeXYZ"}, ""},   // eight characters: limit 2
      {"abcdefghi", {"abcdefXYZ"}, " Did you mean `abcdefXYZ`?"},  // nine: limit 3
      {"Side", {"side", "sheet"}, " Did you mean `side`?"},
  };
  for (const auto& r : rows) EXPECT_EQ(did_you_mean(r.name, std::span<const std::string>(r.candidates)), r.hint) << r.name;
}

TEST(Names, SuggestionSteps) {
  std::vector<Suggestion> s{{2, "C1"}, {1, "R2"}, {1, "ABC"}, {1, "R10"}, {1, "AB"}};
  sort_suggestions(s);
  const std::vector<Suggestion> want{{1, "AB"}, {1, "ABC"}, {1, "R10"}, {1, "R2"}, {2, "C1"}};
  EXPECT_EQ(s, want);
  EXPECT_EQ(first_three_names(s), (std::vector<std::string>{"AB", "ABC", "R10"}));
  EXPECT_EQ(first_three_names(std::span(s).first(2)), (std::vector<std::string>{"AB", "ABC"}));
  EXPECT_TRUE(first_three_names({}).empty());
  const std::string_view cands[] = {"GND", "VCC", "GNDAB", "gnd"};
  EXPECT_EQ(names_within_distance("GDN", cands, 2),
            (std::vector<Suggestion>{{2, "GND"}, {2, "gnd"}}));  // GNDAB is 3 away
}

}  // namespace
}  // namespace kv_render
