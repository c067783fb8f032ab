#include "kv-gerber/gerber_macros.hpp"

#include <charconv>
#include <cmath>

#include "kv-gerber/num.hpp"
#include "kv-model/text.hpp"

namespace kv_gerber {

namespace {

// Deep enough for any hand-written macro, shallow enough that a hostile file can't
// exhaust the stack of the recursive reader.
constexpr int EXPRESSION_DEPTH_LIMIT = 200;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

GerberError macro_error(std::uint64_t line, std::string message) {
  return GerberError::syntax(GerberFileKind::Gerber, line, std::move(message));
}

// Decimal digits with one optional leading "+", within 32 bits.
std::unique_ptr<MacroExpr> boxed(MacroExpr e) {
  return std::make_unique<MacroExpr>(std::move(e));
}

struct ExprReader {
  std::string_view text;
  std::size_t at = 0;
  int depth = 0;

  bool done() const { return at >= text.size(); }
  char peek() const { return text[at]; }

  std::optional<MacroExpr> sum() {
    if (++depth > EXPRESSION_DEPTH_LIMIT) return std::nullopt;
    auto left = product();
    if (!left) return std::nullopt;
    while (!done() && (peek() == '+' || peek() == '-')) {
      const char op = peek();
      ++at;
      auto right = product();
      if (!right) return std::nullopt;
      MacroExpr e;
      e.kind = MacroExpr::Kind::Binary;
      e.op = op;
      e.left = boxed(std::move(*left));
      e.right = boxed(std::move(*right));
      left = std::move(e);
    }
    --depth;
    return left;
  }

  std::optional<MacroExpr> product() {
    auto left = factor();
    if (!left) return std::nullopt;
    while (!done() && (peek() == 'x' || peek() == 'X' || peek() == '/')) {
      const char op = peek() == '/' ? '/' : 'x';
      ++at;
      auto right = factor();
      if (!right) return std::nullopt;
      MacroExpr e;
      e.kind = MacroExpr::Kind::Binary;
      e.op = op;
      e.left = boxed(std::move(*left));
      e.right = boxed(std::move(*right));
      left = std::move(e);
    }
    return left;
  }

  std::optional<MacroExpr> factor() {
    while (!done() && peek() == '+') ++at;
    if (done()) return std::nullopt;
    const char c = peek();
    if (c == '$') {
      ++at;
      const std::size_t from = at;
      while (!done() && is_digit(peek())) ++at;
      auto n = parse_u32_plus(text.substr(from, at - from));
      if (at == from || !n) return std::nullopt;
      MacroExpr e;
      e.kind = MacroExpr::Kind::Variable;
      e.variable = *n;
      return e;
    }
    if (c == '(') {
      ++at;
      auto inner = sum();
      if (!inner || done() || peek() != ')') return std::nullopt;
      ++at;
      return inner;
    }
    if (c == '-') {
      ++at;
      if (++depth > EXPRESSION_DEPTH_LIMIT) return std::nullopt;
      auto child = factor();
      --depth;
      if (!child) return std::nullopt;
      MacroExpr e;
      e.kind = MacroExpr::Kind::Negation;
      e.left = boxed(std::move(*child));
      return e;
    }
    if (is_digit(c) || c == '.') {
      const std::size_t from = at;
      int dots = 0, digits = 0;
      while (!done() && (is_digit(peek()) || peek() == '.')) {
        (peek() == '.' ? dots : digits) += 1;
        ++at;
      }
      if (dots > 1 || digits == 0) return std::nullopt;
      // from_chars wants a digit before the point; "1." and ".5" are both numbers here.
      std::string run(text.substr(from, at - from));
      if (run.front() == '.') run.insert(run.begin(), '0');
      if (run.back() == '.') run.push_back('0');
      double v = 0;
      const auto r = std::from_chars(run.data(), run.data() + run.size(), v);
      if (r.ec != std::errc() || r.ptr != run.data() + run.size()) {
        // Beyond the double range: the value is as large as a double gets.
        if (r.ec == std::errc::result_out_of_range && r.ptr == run.data() + run.size())
          v = HUGE_VAL;
        else
          return std::nullopt;
      }
      MacroExpr e;
      e.kind = MacroExpr::Kind::Number;
      e.value = v;
      return e;
    }
    return std::nullopt;
  }
};

double eval_at(const MacroExpr& e, const MacroVariables& vars) {
  switch (e.kind) {
    case MacroExpr::Kind::Number:
      return e.value;
    case MacroExpr::Kind::Variable: {
      const auto it = vars.find(e.variable);
      return it == vars.end() ? 0.0 : it->second;
    }
    case MacroExpr::Kind::Negation:
      return -eval_at(*e.left, vars);
    case MacroExpr::Kind::Binary: {
      const double l = eval_at(*e.left, vars);
      const double r = eval_at(*e.right, vars);
      switch (e.op) {
        case '+':
          return l + r;
        case '-':
          return l - r;
        case 'x':
          return l * r;
        default:
          return l / r;
      }
    }
  }
  return 0.0;
}

}  // namespace

MacroExpr::MacroExpr(const MacroExpr& other)
    : kind(other.kind), value(other.value), variable(other.variable), op(other.op) {
  if (other.left) left = std::make_unique<MacroExpr>(*other.left);
  if (other.right) right = std::make_unique<MacroExpr>(*other.right);
}

MacroExpr& MacroExpr::operator=(const MacroExpr& other) {
  if (this != &other) *this = MacroExpr(other);
  return *this;
}

bool operator==(const MacroExpr& a, const MacroExpr& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case MacroExpr::Kind::Number:
      return a.value == b.value;
    case MacroExpr::Kind::Variable:
      return a.variable == b.variable;
    case MacroExpr::Kind::Negation:
      return *a.left == *b.left;
    case MacroExpr::Kind::Binary:
      return a.op == b.op && *a.left == *b.left && *a.right == *b.right;
  }
  return false;
}

std::optional<MacroExpr> parse_macro_expression(std::string_view text) {
  const std::string compact = strip_white_space(text);
  ExprReader r{compact};
  if (r.done()) return std::nullopt;
  auto e = r.sum();
  if (!e || !r.done()) return std::nullopt;
  return e;
}

double eval_macro_expr(const MacroExpr& expr, const MacroVariables& variables) {
  return eval_at(expr, variables);
}

bool is_macro_primitive(std::uint32_t code) {
  switch (code) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 20:
    case 21:
    case 22:
      return true;
    default:
      return false;
  }
}

GerberResult<ApertureMacro> parse_aperture_macro(const std::vector<std::string>& pieces,
                                                 std::uint64_t line) {
  ApertureMacro m;
  if (!pieces.empty() && pieces[0].size() >= 2)
    m.name = std::string(kv_model::trim_white_space(std::string_view(pieces[0]).substr(2)));
  if (m.name.empty()) return std::unexpected(macro_error(line, "an aperture macro has no name"));
  const std::string prefix = "macro " + m.name + ": ";
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view s = kv_model::trim_white_space(pieces[i]);
    if (s.empty()) continue;
    if (s[0] == '0' && (s.size() == 1 || !(is_digit(s[1]) || s[1] == ',' || s[1] == '.'))) continue;
    if (s[0] == '$') {
      const std::string_view rest = s.substr(1);
      const std::size_t eq = rest.find('=');
      if (eq == std::string_view::npos)
        return std::unexpected(macro_error(
            line,
            prefix + "\"" + std::string(s) + "\" isn't a primitive or a variable definition"));
      const std::string_view number_text = rest.substr(0, eq);
      const auto number = parse_u32_plus(kv_model::trim_white_space(number_text));
      if (!number)
        return std::unexpected(macro_error(
            line, prefix + "\"$" + std::string(number_text) + "\" isn't a macro variable"));
      const std::string_view value_text = rest.substr(eq + 1);
      auto value = parse_macro_expression(value_text);
      if (!value)
        return std::unexpected(macro_error(
            line, prefix + "can't read the expression \"" + std::string(value_text) + "\""));
      MacroStatement st;
      st.kind = MacroStatement::Kind::Variable;
      st.number = *number;
      st.params.push_back(std::move(*value));
      m.statements.push_back(std::move(st));
      continue;
    }
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    while (true) {
      const std::size_t comma = s.find(',', from);
      parts.push_back(s.substr(from, comma == std::string_view::npos ? comma : comma - from));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    const auto code = parse_u32_plus(kv_model::trim_white_space(parts[0]));
    if (!code)
      return std::unexpected(
          macro_error(line, prefix + "\"" + std::string(s) + "\" isn't a primitive"));
    if (*code == 0) continue;
    MacroStatement st;
    st.kind = MacroStatement::Kind::Primitive;
    st.number = *code;
    for (std::size_t k = 1; k < parts.size(); ++k) {
      auto e = parse_macro_expression(parts[k]);
      if (!e)
        return std::unexpected(macro_error(line, prefix + "can't read the parameter \"" +
                                                     std::string(parts[k]) + "\" of primitive " +
                                                     std::to_string(*code)));
      st.params.push_back(std::move(*e));
    }
    if (!is_macro_primitive(*code))
      return std::unexpected(
          macro_error(line, prefix + "primitive code " + std::to_string(*code) + " doesn't exist"));
    m.statements.push_back(std::move(st));
  }
  return m;
}

std::pair<double, double> cos_sin_deg(double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  const double k = std::round(a / 90.0);
  if (std::fabs(a - 90.0 * k) < 1e-12) {
    switch (static_cast<int>(k) % 4) {
      case 0:
        return {1.0, 0.0};
      case 1:
        return {0.0, 1.0};
      case 2:
        return {-1.0, 0.0};
      default:
        return {0.0, -1.0};
    }
  }
  const double rad = a * (M_PI / 180.0);
  return {std::cos(rad), std::sin(rad)};
}

std::vector<std::pair<double, double>> macro_polygon_vertices(std::uint64_t n, double x, double y,
                                                              double r) {
  std::vector<std::pair<double, double>> out;
  out.reserve(n);
  for (std::uint64_t k = 0; k < n; ++k) {
    const double theta = static_cast<double>(k) * 360.0 / static_cast<double>(n);
    const auto [c, s] = cos_sin_deg(theta);
    out.emplace_back(x + r * c, y + r * s);
  }
  return out;
}

std::vector<kv_geom::Point> polygon_aperture_vertices(std::uint32_t n, double r, double rotation) {
  std::vector<kv_geom::Point> out;
  out.reserve(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const double theta = static_cast<double>(k) * 360.0 / static_cast<double>(n) + rotation;
    const auto [c, s] = cos_sin_deg(theta);
    out.push_back({kv_geom::round_to_coord(r * c), kv_geom::round_to_coord(r * s)});
  }
  return out;
}

}  // namespace kv_gerber
