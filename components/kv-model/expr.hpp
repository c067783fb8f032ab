// Parameter expressions: the lengths and angles of a design written as a
// number or as a short arithmetic text over the design's parameters.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv_model {

inline constexpr std::size_t EXPR_MAX_CHARS = 240;  // Unicode scalar values
// Every length and angle a design resolves to lies within plus or minus this.
inline constexpr double EXPR_VALUE_LIMIT = 10000.0;
inline constexpr double EXPR_PI = 3.141592653589793;

// What the JSON reader expects for an expression field.
inline constexpr std::string_view EXPR_EXPECTED = "a number or an expression such as \"w / 2\"";
inline constexpr std::string_view EMPTY_EXPR_MESSAGE =
    "an empty expression: write a number or an expression such as \"w / 2\"";

// A number, or an expression text trimmed of white space and not looked into
// until it is evaluated.
struct Expr {
  std::variant<double, std::string> value;

  // Number form when the trimmed text is a plain decimal ("5", " -2.5 ",
  // "+.5", "3."), else the trimmed text.
  static Expr from_text(std::string_view text);

  bool is_number() const { return std::holds_alternative<double>(value); }
  friend bool operator==(const Expr&, const Expr&) = default;
};

// A JSON string read as an expression: empty or blank text is refused.
std::expected<Expr, std::string> read_expr_text(std::string_view text);

struct ExprToken {
  enum class Kind : unsigned char { Number, Name, Symbol };
  Kind kind = Kind::Symbol;
  std::string_view text;  // as written (a view into the expression)
  double number = 0.0;    // for numbers: always finite
};

// Splits an expression into tokens, or gives the first token error.
std::expected<std::vector<ExprToken>, std::string> tokenize_expr(std::string_view text);

// A parameter's value by its exact name, or nothing.
using ParameterLookup = std::function<std::optional<double>(std::string_view)>;

// A finite value, or a message in lower case without a final full stop.
std::expected<double, std::string> evaluate_expr(std::string_view text,
                                                 const ParameterLookup& lookup);

// An expression field's value within +-EXPR_VALUE_LIMIT, or the message a
// resolution reports for it (without path or final full stop).
std::expected<double, std::string> evaluate_expr_field(const Expr& expr,
                                                       const ParameterLookup& lookup);

}  // namespace kv_model
