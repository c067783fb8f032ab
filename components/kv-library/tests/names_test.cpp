// Natural order, name hints, name validators and the search-text steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kv-library/names.hpp"

namespace kv_library {
namespace {

int sign(std::weak_ordering o) {
  return o < 0 ? -1 : o > 0 ? 1 : 0;
}

TEST(CompareNames, Cases) {
  struct Case {
    std::string_view a, b;
    int want;
  };
  const std::string digits30(30, '9');
  const std::string digits29(29, '9');
  const Case cases[] = {
      {"R2", "R10", -1},       {"R10", "R10", 0},   {"R007", "R7", 0},   {"R1", "r1", -1},
      {"C1", "c1", -1},        {"Ab", "aa", -1},    {"", "", 0},         {"", "A", -1},
      {"U1", "U1A", -1},       {"A9", "A10", -1},   {"A10", "A10B", -1}, {"R01", "R1", 0},
      {"A01B", "A1B", 0},      {"R10", "R10A", -1}, {"-", "0", -1},      {".", "0", -1},
      {"/", "0", -1},          {"9", "a", -1},      {"_", "a", -1},      {"_", "A", -1},
      {"Z", "\xC3\xA9", -1},   {"000", "0", 0},     {"a0", "a00b", -1},  {"B", "a", 1},
      {digits30, digits29, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(sign(compare_names(c.a, c.b)), c.want);
    EXPECT_EQ(sign(compare_names(c.b, c.a)), -c.want);
  }
}

// A total preorder: every pair is ordered, the order is transitive, and names
// that sort equal differ only in the leading zeros of their digit runs.
TEST(CompareNames, IsATotalPreorderOnRandomNames) {
  std::mt19937 rng(7);
  const std::string alphabet = "0001aAbBzZ_-.9\xC3";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 6);
  std::vector<std::string> names(300);
  for (std::string& n : names) {
    for (int k = length(rng); k > 0; --k) n += alphabet[pick(rng)];
  }
  const auto strip_zeros = [](const std::string& n) {
    std::string out;
    for (std::size_t i = 0; i < n.size(); ++i) {
      const bool run_start = i == 0 || !(n[i - 1] >= '0' && n[i - 1] <= '9');
      if (n[i] == '0' && run_start) {
        std::size_t j = i;
        while (j + 1 < n.size() && n[j] == '0' && n[j + 1] >= '0' && n[j + 1] <= '9') ++j;
        out += n.substr(j, 1);
        i = j;
        continue;
      }
      out += n[i];
    }
    return out;
  };
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const int ab = sign(compare_names(a, b));
      ASSERT_EQ(ab, -sign(compare_names(b, a))) << a << " " << b;
      ASSERT_EQ(ab == 0, strip_zeros(a) == strip_zeros(b)) << a << " " << b;
    }
  }
  std::vector<std::string> sorted = names;
  std::stable_sort(sorted.begin(), sorted.end(), NameLess{});
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = i + 1; j < sorted.size(); ++j) {
      ASSERT_LE(sign(compare_names(sorted[i], sorted[j])), 0) << sorted[i] << " " << sorted[j];
    }
  }
}

TEST(SplitTrailingNumber, Cases) {
  struct Case {
    std::string_view name, prefix;
    std::optional<std::uint32_t> number;
  };
  const Case cases[] = {{"U12", "U", 12},
                        {"R0015", "R", 15},
                        {"VCC", "VCC", std::nullopt},
                        {"42", "", 42},
                        {"A99999999999", "A", std::nullopt},
                        {"A4294967295", "A", 4294967295u},
                        {"", "", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NumberedName s = split_trailing_number(c.name);
    EXPECT_EQ(s.prefix, c.prefix);
    EXPECT_EQ(s.number, c.number);
  }
}

TEST(MatchesNumberedPrefix, Cases) {
  struct Case {
    std::string_view prefix, name;
    bool want;
  };
  const Case cases[] = {{"R", "R7", true},     {"R", "r12", true},
                        {"R", "R007", true},   {"R", "R", false},
                        {"R", "RA1", false},   {"R", "RR1", false},
                        {"R", "R1a", false},   {"R", "R4294967296", false},
                        {"LED", "led3", true}, {"LED", "LED_3", false},
                        {"", "42", true},      {"R", "42", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(matches_numbered_prefix(c.prefix, c.name), c.want) << c.prefix << " " << c.name;
  }
}

TEST(NamesHint, Cases) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> candidates;
    std::string_view want;
  };
  std::vector<std::string_view> unrelated = {
      "alpha",  "bravo", "charlie", "delta", "echo",     "foxtrot", "golf", "hotel", "india",
      "juliet", "kilo",  "lima",    "mike",  "november", "oscar",   "papa", "quebec"};
  const Case cases[] = {
      {"R12", {"R1", "R2", "R3", "R4"}, "it has R1\u2013R4."},
      {"R12", {"R2", "R1"}, "it has R1, R2."},
      {"R12", {"R1", "R3", "R4"}, "it has R1, R3, R4."},
      {"r9", {"R1", "R2", "R3"}, "it has r1\u2013r3."},
      {"R9", {"R1", "R3", "R8"}, "it has R1, R3, R8."},
      {"led3", {"LED1", "LED2", "LED4", "R1"}, "it has led1, led2, led4."},
      {"R12", {"R1", "R01", "R1"}, "did you mean `R1` (or `R01`)?"},  // one number, repeated
      {"VIM", {"VIN", "GND"}, "did you mean `VIN`?"},
      {"VIM", {"VINA", "VIO", "VIN"}, "did you mean `VIN` (or `VIO`, `VINA`)?"},
      {"EN", {"A", "B"}, "it has `A`, `B`."},
      {"zulu", unrelated, "it has 17 others; look them up with get_part."},
      {"x", {"b", "a", "b"}, "it has `a`, `b`."},
      {"x", {}, "it has none."},
      {"TPS7A0", {"TPS54331", "TPS7A02"}, "did you mean `TPS7A02`?"},
      {"abcdefghijklmnop", {"abcdefghijklWXYZ"}, "did you mean `abcdefghijklWXYZ`?"},
      {"abcdefghijklmno", {"abcdefghijkWXYZ"}, "it has `abcdefghijkWXYZ`."},
      {"\u03a3A", {"\u03c3a", "xyzw"}, "did you mean `\u03c3a`?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names_hint(c.name, c.candidates), c.want);
  }
}

TEST(NamesHint, Steps) {
  const std::vector<std::string_view> candidates = {"TPS7A02", "TPS54331"};
  EXPECT_EQ(close_names("TPS7A0", candidates), (std::vector<CloseName>{{1, "TPS7A02"}}));
  const std::vector<std::string_view> one = {"b"};
  EXPECT_TRUE(close_names("a", one).empty());
  const std::vector<CloseName> close = {{1, "VIN"}, {1, "VIO"}, {2, "VINA"}, {2, "VIMM"}};
  EXPECT_EQ(quote_alternatives(close), (std::vector<std::string>{"`VIO`", "`VINA`"}));
  const std::vector<std::string_view> leds = {"LED1", "LED2", "LED4", "R1"};
  EXPECT_EQ(numbered_candidates("led", leds), (std::vector<std::uint32_t>{1, 2, 4}));
  const std::vector<std::uint32_t> three = {3};
  EXPECT_EQ(numbered_names("LED", three), (std::vector<std::string>{"LED3"}));
  EXPECT_EQ(distance_row(3), (std::vector<std::size_t>{0, 1, 2, 3}));
}

// Checks the distance against python3's str.lower and a plain Levenshtein.
TEST(EditDistance, AgreesWithPython) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"kitten", "sitting"}, {"", "abc"},  {"ΣΑΣ", "σας"}, {"Straße", "STRASSE"}, {"İx", "ix"},
      {"VIN", "vim"},        {"Ω1", "ω2"}, {"abc", ""},    {"ΑΣ", "ας"}};
  const std::string in = ::testing::TempDir() + "edit_in.txt";
  {
    std::ofstream f(in);
    for (const auto& [a, b] : pairs) f << a << '\t' << b << '\n';
  }
  const std::string script = std::string(KV_TEST_DATA_DIR) + "/edit_distance_oracle.py";
  FILE* p = popen(("python3 " + script + " < " + in).c_str(), "r");
  if (p == nullptr) GTEST_SKIP() << "python3 not available";
  std::vector<std::size_t> want;
  for (unsigned long d = 0; std::fscanf(p, "%lu", &d) == 1;) want.push_back(d);
  if (pclose(p) != 0 || want.size() != pairs.size()) GTEST_SKIP() << "python3 oracle did not run";
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(edit_distance(pairs[i].first, pairs[i].second), want[i])
        << pairs[i].first << " / " << pairs[i].second;
  }
}

TEST(NameValidators, Cases) {
  const std::string pin32(32, 'A');
  const std::string pin33(33, 'A');
  const std::string id48(48, 'a');
  const std::string id49(49, 'a');
  const std::string id64(64, 'a');
  const std::string id65(65, 'a');
  const std::string kicad100 = "kicad:Lib:" + std::string(90, 'x');
  const std::string kicad101 = kicad100 + "x";
  const std::string bad_pin =
      "` is not valid: use 1 to 32 letters, digits or `_ + - ~ / . !` (no spaces or `#`).";
  const std::string bad_id =
      "` is not a valid id: use 1 to 64 lowercase letters, digits, `-`, `_` or `.`, starting "
      "with a letter or digit.";
  const std::string bad_user =
      "` is not a valid id: your parts' ids are `user:` and 1 to 64 lowercase letters, digits, "
      "`-`, `_` or `.` (`user:tps7a02`).";
  const std::string bad_kicad =
      "` is not a valid id: a KiCad part's id is `kicad:<Lib>:<Name>` (`kicad:Device:R`), each "
      "name 1 or more letters, digits, `_`, `-`, `.` or `+`, at most 100 characters in all.";
  struct Case {
    std::optional<std::string> got;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {check_pin_name("Pin name", pin32), std::nullopt},
      {check_pin_name("Pin name", "~RST/A.b+c-d!_1"), std::nullopt},
      {check_pin_name("Pin name", pin33), "Pin name `" + pin33 + bad_pin},
      {check_pin_name("Pin number", "A 1"), "Pin number `A 1" + bad_pin},
      {check_pin_name("Pin number", "#1"), "Pin number `#1" + bad_pin},
      {check_pin_name("Pin number", ""), "Pin number `" + bad_pin},
      {check_pin_name("Pin name", "\u00b5A"), "Pin name `\u00b5A" + bad_pin},
      {check_port_name("SDA.1"),
       "Port `SDA.1` is not a valid id: use 1 to 32 letters, digits or `_ + - ~ / !` (no `.`, `#` "
       "or spaces)."},
      {check_port_name("SDA~1"), std::nullopt},
      {check_name_id("Parameter", id48), std::nullopt},
      {check_name_id("Parameter", "Mode_2-b"), std::nullopt},
      {check_name_id("Parameter", id49),
       "Parameter `" + id49 +
           "` is not a valid id: use 1 to 48 letters, digits, `-` or `_`, starting with a letter "
           "or digit."},
      {check_name_id("Check", "_x"),
       "Check `_x` is not a valid id: use 1 to 48 letters, digits, `-` or `_`, starting with a "
       "letter or digit."},
      {check_id("Block", id64), std::nullopt},
      {check_id("Block", "usb.c_2-x"), std::nullopt},
      {check_id("Block", id65), "Block `" + id65 + bad_id},
      {check_id("Interface", "I2c"), "Interface `I2c" + bad_id},
      {check_part_id("kicad:Device:R"), std::nullopt},
      {check_part_id(kicad100), std::nullopt},
      {check_part_id("user:tps7a02"), std::nullopt},
      {check_part_id("tps7a02"), std::nullopt},
      {check_part_id("kicad:Device:"), "Part `kicad:Device:" + bad_kicad},
      {check_part_id("kicad::R"), "Part `kicad::R" + bad_kicad},
      {check_part_id("kicad:Device:R:1"), "Part `kicad:Device:R:1" + bad_kicad},
      {check_part_id(kicad101), "Part `" + kicad101 + bad_kicad},
      {check_part_id("user:TPS"), "Part `user:TPS" + bad_user},
      {check_part_id("user:"), "Part `user:" + bad_user},
      {check_part_id("TPS"), "Part `TPS" + bad_id},
      {check_part_id("-tps"), "Part `-tps" + bad_id},
      {check_part_id("lcsc:C123"), "Part `lcsc:C123" + bad_id},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

TEST(SearchText, Steps) {
  EXPECT_EQ(normalize_search_text("10\u00a0\u00b5F \u03bc\u00d72\u2013\u2126\u00b2\t"),
            "10 uF ux2-\u03a92 ");
  EXPECT_EQ(keep_lower_alphanumerics("10 uF \u00b1 20 %"), "10uf20");
  EXPECT_EQ(keep_lower_alphanumerics(normalize_search_text("TPS7A02-3.3")), "tps7a0233");
  EXPECT_EQ(keep_lower_alphanumerics(normalize_search_text("4.7 \u00b5F")), "47uf");
  EXPECT_EQ(keep_lower_alphanumerics("\u0391\u03a3 \u2163\u00bd\xff"), "\u03b1\u03c3\u2173\u00bd");
  EXPECT_EQ(normalize_number_separators("3*3 0,65 2*A ,5 *1 1*"), "3x3 0.65 2*A ,5 *1 1*");
  EXPECT_EQ(strip_dashes_and_underscores("SOT-23_5"), "SOT235");
}

}  // namespace
}  // namespace kv_library
