#include <gtest/gtest.h>

#include <string>

#include "kv-specctra/sexpr.hpp"

namespace kv_specctra {
namespace {

// A compact print of a tree: atoms in brackets, lists in parentheses.
std::string show(SpecctraNode n) {
  if (n.is_atom()) return "[" + std::string(n.text()) + "]";
  std::string out = "(";
  for (std::size_t i = 0; i < n.size(); ++i) out += show(n.item(i));
  return out + ")";
}

std::string read(std::string_view text) {
  auto tree = parse_specctra_sexpr(text);
  if (!tree) return "error: " + tree.error();
  return show(tree->root());
}

TEST(SpecctraSexpr, Trees) {
  struct Case {
    std::string_view text, tree;
  } cases[] = {
      {"(a b)", "([a][b])"},
      {"(a (b c) d)", "([a]([b][c])[d])"},
      {"()", "()"},
      {"(a \"b (c) d\")", "([a][b (c) d])"},
      {"(a \"\")", "([a][])"},
      {"(a x\"y z\"w \"p\"\"q\")", "([a][xy zw][pq])"},
      {"(parser (string_quote \") (space_in_quoted_tokens on) (x \"a b\"))",
       "([parser]([string_quote][\"])([space_in_quoted_tokens][on])([x][a b]))"},
      {"(a (STRING_QUOTE ') (b 'c d'))", "([a]([STRING_QUOTE]['])([b][c d]))"},
      {"(a (string_quote x y) (z \"q\" x1 2x))", "([a]([string_quote][x][y])([z][\"q\"][1 2]))"},
      // The flag is only raised by the first item of a list.
      {"(a string_quote \"b c\")", "([a][string_quote][b c])"},
      // Unicode white space parts atoms; a non-breaking space is white space.
      {"(a\xC2\xA0" "b\xE2\x80\x83" "c)", "([a][b][c])"},
      {"(\xC2\xB5V)", "([\xC2\xB5V])"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.tree) << c.text;
}

TEST(SpecctraSexpr, Messages) {
  struct Case {
    std::string_view text, message;
  } cases[] = {
      {"", "the file is empty"},
      {"  \n\t\n", "the file is empty"},
      {"(a (b)", "the file ends inside 1 unclosed list"},
      {"((a", "the file ends inside 2 unclosed lists"},
      {"(a) b", "line 1: there's more after the end of the file's list"},
      {"(a))", "line 1: there's more after the end of the file's list"},
      {")", "line 1: a `)` closes nothing"},
      {"x (a)", "line 1: `x` is outside the file's list"},
      {"(a \"open\nend", "line 2: a quoted name doesn't end"},
      {"(a \"x\ny\")\n\n)", "line 4: there's more after the end of the file's list"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), "error: " + std::string(c.message)) << c.text;
}

TEST(SpecctraSexpr, DeepNestingIsRefusedWithoutRecursion) {
  // A large file of nothing but opening brackets neither overflows the stack nor reads.
  const std::string deep(4'000'000, '(');
  EXPECT_EQ(read(deep), "error: line 1: the lists nest more than 1000 deep");
  std::string limit = std::string(1000, '(') + std::string(1000, ')');
  EXPECT_EQ(parse_specctra_sexpr(limit).has_value(), true);
  std::string over = "\n" + std::string(1001, '(') + std::string(1001, ')');
  EXPECT_EQ(read(over), "error: line 2: the lists nest more than 1000 deep");
}

TEST(SpecctraSexpr, FindFoldsCaseAndSkipsHeadAtomsAndListHeads) {
  auto tree = parse_specctra_sexpr(
      "(resolution (x) ((resolution a)) resolution (RESOLUTION um 10) (resolution mm 1))");
  ASSERT_TRUE(tree);
  const auto found = tree->root().find("resolution");
  ASSERT_TRUE(found);
  EXPECT_EQ(show(*found), "([RESOLUTION][um][10])");
  EXPECT_FALSE(tree->root().find("resolutio"));
  EXPECT_FALSE(tree->root().item(0).find("resolution"));
}

TEST(SpecctraSexpr, Numbers) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  } cases[] = {
      {"10", 10},   {"-2.5", -2.5}, {".5", 0.5},          {"5.", 5},       {"1e3", 1000},
      {"+7", 7},    {"-.25e1", -2.5}, {"1E-2", 0.01},     {"1e-400", 0},   {"", {}},
      {"10mm", {}}, {" 10", {}},    {"10 ", {}},          {"inf", {}},     {"NaN", {}},
      {"1e400", {}}, {"+", {}},     {".", {}},            {"1e", {}},      {"--1", {}},
      {"0x10", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(specctra_number(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace kv_specctra
