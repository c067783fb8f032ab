#include "kv-model/expr.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kv-model/text.hpp"

namespace kv_model {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_name_char(char c) {
  return is_name_start(c) || is_digit(c);
}

constexpr std::string_view SYMBOLS = "+-*/^(),%";

std::string quoted(std::string_view text) {
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

using Result = std::expected<double, std::string>;

// Recursive descent that evaluates while it reads. Depth is bounded by the
// token count, which the length limit keeps to at most EXPR_MAX_CHARS.
class Evaluator {
 public:
  Evaluator(const std::vector<ExprToken>& tokens, const ParameterLookup& lookup)
      : tokens_(tokens), lookup_(lookup) {}

  Result sum() {
    Result left = product();
    while (left && is_symbol('+', '-')) {
      const char op = tokens_[at_++].text[0];
      const Result right = product();
      if (!right) return right;
      *left = op == '+' ? *left + *right : *left - *right;
    }
    return left;
  }

  const ExprToken* leftover() const { return at_ < tokens_.size() ? &tokens_[at_] : nullptr; }

 private:
  bool is_symbol(char a, char b = '\0', char c = '\0') const {
    if (at_ >= tokens_.size() || tokens_[at_].kind != ExprToken::Kind::Symbol) return false;
    const char s = tokens_[at_].text[0];
    return s == a || (b != '\0' && s == b) || (c != '\0' && s == c);
  }

  Result product() {
    Result left = factor();
    while (left && is_symbol('*', '/', '%')) {
      const char op = tokens_[at_++].text[0];
      const Result right = factor();
      if (!right) return right;
      if (op == '*') {
        *left *= *right;
      } else if (*right == 0.0) {
        return std::unexpected("division by zero");
      } else {
        *left = op == '/' ? *left / *right : std::fmod(*left, *right);
      }
    }
    return left;
  }

  Result factor() {
    while (is_symbol('+')) ++at_;
    if (at_ >= tokens_.size()) return std::unexpected("incomplete expression");
    if (is_symbol('-')) {
      ++at_;
      Result inner = factor();
      if (inner) *inner = -*inner;
      return inner;
    }
    Result base = primary();
    if (base && is_symbol('^')) {
      ++at_;
      const Result exponent = factor();
      if (!exponent) return exponent;
      // pow(1, NaN) and pow(-1, inf) are 1 in C; an undefined exponent must not
      // vanish into a plain 1.
      if (std::fabs(*base) == 1.0 && !std::isfinite(*exponent)) {
        return std::numeric_limits<double>::quiet_NaN();
      }
      *base = std::pow(*base, *exponent);
    }
    return base;
  }

  Result primary() {
    const ExprToken& token = tokens_[at_];
    switch (token.kind) {
      case ExprToken::Kind::Number:
        ++at_;
        return token.number;
      case ExprToken::Kind::Symbol: {
        if (token.text[0] != '(') return std::unexpected("unexpected " + quoted(token.text));
        ++at_;
        const Result inner = sum();
        if (!inner) return inner;
        if (!is_symbol(')')) return std::unexpected("missing `)`");
        ++at_;
        return inner;
      }
      case ExprToken::Kind::Name:
        break;
    }
    ++at_;
    if (is_symbol('(')) {
      ++at_;
      return call(token.text);
    }
    if (token.text == "pi") return EXPR_PI;
    if (const auto value = lookup_ ? lookup_(token.text) : std::nullopt) return *value;
    return std::unexpected("unknown parameter " + quoted(token.text));
  }

  Result call(std::string_view name) {
    std::vector<double> args;
    for (;;) {
      const Result arg = sum();
      if (!arg) return arg;
      args.push_back(*arg);
      if (is_symbol(',')) {
        ++at_;
        continue;
      }
      if (is_symbol(')')) {
        ++at_;
        break;
      }
      return std::unexpected("missing `)` after " + quoted(std::string(name) + "("));
    }
    return apply(name, args);
  }

  static Result apply(std::string_view name, const std::vector<double>& args) {
    const auto any_nan =
        std::any_of(args.begin(), args.end(), [](double x) { return std::isnan(x); });
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    if (name == "min" || name == "max") {
      if (any_nan) return nan;
      double best = args[0];
      for (const double x : args) best = name == "min" ? std::min(best, x) : std::max(best, x);
      return best;
    }
    struct Fixed {
      std::string_view name;
      std::size_t count;
    };
    static constexpr Fixed FIXED[] = {{"abs", 1},  {"sqrt", 1},  {"sin", 1},   {"cos", 1},
                                      {"tan", 1},  {"atan2", 2}, {"round", 1}, {"floor", 1},
                                      {"ceil", 1}, {"clamp", 3}};
    const Fixed* fixed = std::find_if(std::begin(FIXED), std::end(FIXED),
                                      [&](const Fixed& f) { return f.name == name; });
    if (fixed == std::end(FIXED)) return std::unexpected("unknown function " + quoted(name));
    if (args.size() != fixed->count) {
      return std::unexpected(quoted(name) + " takes " + std::to_string(fixed->count) +
                             (fixed->count == 1 ? " argument" : " arguments") + ", not " +
                             std::to_string(args.size()));
    }
    const double x = args[0];
    const auto radians = [](double degrees) { return degrees * EXPR_PI / 180.0; };
    if (name == "abs") return std::fabs(x);
    if (name == "sqrt") {
      if (x < 0.0) return std::unexpected("sqrt of a negative number");
      return std::sqrt(x);
    }
    if (name == "sin") return std::sin(radians(x));
    if (name == "cos") return std::cos(radians(x));
    if (name == "tan") return std::tan(radians(x));
    if (name == "atan2") return std::atan2(x, args[1]) * 180.0 / EXPR_PI;
    if (name == "round") return std::round(x);
    if (name == "floor") return std::floor(x);
    if (name == "ceil") return std::ceil(x);
    // clamp
    if (any_nan) return nan;
    const double low = std::min(args[1], args[2]);
    const double high = std::max(args[1], args[2]);
    return x < low ? low : (x > high ? high : x);
  }

  const std::vector<ExprToken>& tokens_;
  const ParameterLookup& lookup_;
  std::size_t at_ = 0;
};

}  // namespace

Expr Expr::from_text(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  std::string_view body = trimmed;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const bool plain =
      !body.empty() &&
      std::all_of(body.begin(), body.end(), [](char c) { return is_digit(c) || c == '.'; }) &&
      std::any_of(body.begin(), body.end(), is_digit) &&
      std::count(body.begin(), body.end(), '.') <= 1;
  if (plain) {
    if (const auto number = decimal_to_double(body); number && std::isfinite(*number)) {
      return Expr{negative ? -*number : *number};
    }
  }
  return Expr{std::string(trimmed)};
}

std::expected<Expr, std::string> read_expr_text(std::string_view text) {
  if (trim_white_space(text).empty()) return std::unexpected(std::string(EMPTY_EXPR_MESSAGE));
  return Expr::from_text(text);
}

std::expected<std::vector<ExprToken>, std::string> tokenize_expr(std::string_view text) {
  std::vector<ExprToken> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Char c = decode_utf8(text, at);
    if (is_white_space(c.code)) {
      at += c.size;
      continue;
    }
    const char b = text[at];
    const bool dot_digit = b == '.' && at + 1 < text.size() && is_digit(text[at + 1]);
    if (is_digit(b) || dot_digit) {
      std::size_t end = at;
      while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
      if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t digits = end + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
        if (digits < text.size() && is_digit(text[digits])) {
          end = digits;
          while (end < text.size() && is_digit(text[end])) ++end;
        }
      }
      const std::string_view number_text = text.substr(at, end - at);
      const auto number = decimal_to_double(number_text);
      if (!number || !std::isfinite(*number)) {
        return std::unexpected("bad number " + quoted(number_text));
      }
      tokens.push_back({ExprToken::Kind::Number, number_text, *number});
      at = end;
    } else if (is_name_start(b)) {
      std::size_t end = at + 1;
      while (end < text.size() && is_name_char(text[end])) ++end;
      tokens.push_back({ExprToken::Kind::Name, text.substr(at, end - at), 0.0});
      at = end;
    } else if (SYMBOLS.find(b) != std::string_view::npos) {
      tokens.push_back({ExprToken::Kind::Symbol, text.substr(at, 1), 0.0});
      ++at;
    } else {
      return std::unexpected("unexpected " + quoted(text.substr(at, c.size)));
    }
  }
  return tokens;
}

std::expected<double, std::string> evaluate_expr(std::string_view text,
                                                 const ParameterLookup& lookup) {
  if (char_count(text) > EXPR_MAX_CHARS) {
    return std::unexpected("expression longer than " + std::to_string(EXPR_MAX_CHARS) +
                           " characters");
  }
  const auto tokens = tokenize_expr(text);
  if (!tokens) return std::unexpected(tokens.error());
  Evaluator evaluator(*tokens, lookup);
  const Result value = evaluator.sum();
  if (!value) return value;
  if (const ExprToken* left = evaluator.leftover()) {
    return std::unexpected("unexpected " + quoted(left->text));
  }
  if (!std::isfinite(*value)) return std::unexpected("not a finite number");
  return value;
}

std::expected<double, std::string> evaluate_expr_field(const Expr& expr,
                                                       const ParameterLookup& lookup) {
  const auto out_of_range = [](std::string subject) {
    return std::unexpected(std::move(subject) + ": lengths and angles stay within ±" +
                           plain_decimal(EXPR_VALUE_LIMIT));
  };
  if (const double* number = std::get_if<double>(&expr.value)) {
    if (std::fabs(*number) <= EXPR_VALUE_LIMIT) return *number;
    // Only a design built in the program can hold these; name them as they are.
    if (std::isnan(*number)) return out_of_range("NaN");
    if (std::isinf(*number)) return out_of_range(*number < 0 ? "-inf" : "inf");
    return out_of_range(plain_decimal(*number));
  }
  const std::string& text = std::get<std::string>(expr.value);
  const auto value = evaluate_expr(text, lookup);
  if (!value) return std::unexpected("can't evaluate " + quoted(text) + ": " + value.error());
  if (std::fabs(*value) <= EXPR_VALUE_LIMIT) return *value;
  return out_of_range(quoted(text) + " is " + plain_decimal(*value));
}

}  // namespace kv_model
