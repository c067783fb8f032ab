#include "kv-model/expr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace kv_model {
namespace {

ParameterLookup lookup_of(std::map<std::string, double, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<double> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

const ParameterLookup PARAMETERS =
    lookup_of({{"w", 50}, {"h", 40}, {"inset", 1}, {"pi", 7}, {"PI", 2}});

TEST(Expr, Values) {
  struct Case {
    std::string_view text;
    double value;
  };
  const std::vector<Case> cases = {
      {"w / 2", 25},
      {"-h/2 + 3.5", -16.5},
      {"max(3, inset + 1)", 3},
      {"-2^2", -4},
      {"(-2)^2", 4},
      {"2^3^2", 512},
      {"2^-1", 0.5},
      {"2*-3", -6},
      {"2--3", 5},
      {"+-2", -2},
      {"--2", 2},
      {"pi", 3.141592653589793},
      {"PI", 2},
      {"sin(90)", 1},
      {"atan2(1, 0)", 90},
      {"atan2(0, -1)", 180},
      {"clamp(15, 10, 0)", 10},
      {"clamp(15, 0, 10)", 10},
      {"clamp(-3, 10, 0)", 0},
      {"round(2.5)", 3},
      {"round(-2.5)", -3},
      {"floor(-1.5)", -2},
      {"ceil(1.2)", 2},
      {"abs(-4)", 4},
      {"sqrt(16)", 4},
      {"sqrt(-0)", 0},
      {"min(4, 2, 9)", 2},
      {"7 % -2", 1},
      {"-7 % 2", -1},
      {"-7 % 3", -1},
      {"7.5 % 2", 1.5},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1E+2", 100},
      {"min(10^400, 5)", 5},
      {"1e-400", 0},
      {"\u00a0w\u3000* 2\u2028", 100},  // Unicode white space separates tokens
  };
  for (const Case& c : cases) {
    const auto value = evaluate_expr(c.text, PARAMETERS);
    ASSERT_TRUE(value) << c.text << ": " << value.error();
    EXPECT_EQ(*value, c.value) << c.text;
  }
  EXPECT_TRUE(std::signbit(*evaluate_expr("-0", PARAMETERS)));
}

TEST(Expr, Messages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "incomplete expression"},
      {"2 +", "incomplete expression"},
      {"-", "incomplete expression"},
      {"2 ^", "incomplete expression"},
      {"max(", "incomplete expression"},
      {"2 * / 3", "unexpected `/`"},
      {"min()", "unexpected `)`"},
      {"max(1, 2", "missing `)` after `max(`"},
      {"max(1 2)", "missing `)` after `max(`"},
      {"(1 + 2", "missing `)`"},
      {"2 3", "unexpected `3`"},
      {"(1))", "unexpected `)`"},
      {"w $ 2", "unexpected `$`"},
      {"nope $ 2", "unexpected `$`"},  // tokens are split before anything is evaluated
      {".", "unexpected `.`"},
      {"1.2.3", "bad number `1.2.3`"},
      {"1e999", "bad number `1e999`"},
      {"2e", "unexpected `e`"},
      {"2x", "unexpected `x`"},
      {"é", "unexpected `é`"},
      {"nope", "unknown parameter `nope`"},
      {"foo(nope)", "unknown parameter `nope`"},
      {"foo(1)", "unknown function `foo`"},
      {"Sin(1)", "unknown function `Sin`"},
      {"abs(1, 2)", "`abs` takes 1 argument, not 2"},
      {"clamp(5, 0)", "`clamp` takes 3 arguments, not 2"},
      {"atan2(1)", "`atan2` takes 2 arguments, not 1"},
      {"sqrt(-1)", "sqrt of a negative number"},
      {"1 % 0", "division by zero"},
      {"1 / -0", "division by zero"},
      {"1 / (2 - 2)", "division by zero"},
      {"1 / nope", "unknown parameter `nope`"},
      {"10^400 - 10^400", "not a finite number"},
      {"1^(10^400)", "not a finite number"},
      {"(-1)^(0/1 + 10^400)", "not a finite number"},
      {"max(1, 0 * 10^400)", "not a finite number"},
      {std::string(241, '1'), "expression longer than 240 characters"},
  };
  for (const Case& c : cases) {
    const auto value = evaluate_expr(c.text, PARAMETERS);
    ASSERT_FALSE(value) << c.text << " gave " << *value;
    EXPECT_EQ(value.error(), c.message) << c.text;
  }
}

TEST(Expr, LengthIsCountedInCharacters) {
  std::string text = "1";
  for (int i = 0; i < 239; ++i) text += "\u3000";  // 3 bytes each
  ASSERT_EQ(text.size(), 1u + 239u * 3u);
  EXPECT_EQ(*evaluate_expr(text, PARAMETERS), 1);
  EXPECT_EQ(evaluate_expr(text + " ", PARAMETERS).error(), "expression longer than 240 characters");
  EXPECT_TRUE(evaluate_expr(std::string(240, '1'), PARAMETERS));
}

TEST(Expr, FromTextAndReading) {
  struct Case {
    std::string_view text;
    Expr expr;
  };
  const std::vector<Case> cases = {
      {"5", {5.0}},         {" -2.5 ", {-2.5}}, {"+.5", {0.5}},   {"3.", {3.0}},
      {" 7 ", {7.0}},       {"1e3", {"1e3"}},   {"2*3", {"2*3"}}, {" w ", {"w"}},
      {"1.2.3", {"1.2.3"}}, {".", {"."}},       {"+", {"+"}},     {"--1", {"--1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Expr::from_text(c.text), c.expr) << c.text;
  EXPECT_EQ(read_expr_text("  \t").error(),
            "an empty expression: write a number or an expression such as \"w / 2\"");
  EXPECT_EQ(read_expr_text("").error(), read_expr_text("  \t").error());
  EXPECT_EQ(*read_expr_text(" w / 2 "), Expr{"w / 2"});
}

TEST(Expr, FieldRange) {
  struct Case {
    Expr expr;
    std::string result;  // the value as text, or the message
  };
  const std::vector<Case> cases = {
      {{10000.0}, "10000"},
      {{-10000.0}, "-10000"},
      {{10000.5}, "10000.5: lengths and angles stay within ±10000"},
      {{12000.0}, "12000: lengths and angles stay within ±10000"},
      {{"w * 300"}, "`w * 300` is 15000: lengths and angles stay within ±10000"},
      {{"w * 200"}, "10000"},
      {{"w / nope"}, "can't evaluate `w / nope`: unknown parameter `nope`"},
  };
  for (const Case& c : cases) {
    const auto value = evaluate_expr_field(c.expr, PARAMETERS);
    EXPECT_EQ(value ? std::to_string(static_cast<int>(*value)) : value.error(), c.result);
  }
}

}  // namespace
}  // namespace kv_model
