// Aperture macros as read from "%AM" blocks: the statements with their expression trees,
// the expression reader and evaluator, and the vertices of the two regular polygons.
//
//   auto m = parse_aperture_macro({"AMDONUT", "1,1,$1,0,0", "1,0,$2,0,0"}, 12);
//   auto e = parse_macro_expression("(1+2)x$2");      // (1 + 2) * $2
//   double v = eval_macro_expr(*e, {{2, 0.5}});        // 1.5
//
// Expressions keep no unit: the caller scales lengths when it builds the shapes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv-geom/point.hpp"
#include "kv-gerber/attributes.hpp"

namespace kv_gerber {

struct MacroExpr {
  enum class Kind : std::uint8_t { Number = 0, Variable, Negation, Binary };
  Kind kind = Kind::Number;
  double value = 0.0;                // Number
  std::uint32_t variable = 0;        // Variable
  char op = '+';                     // Binary: '+', '-', 'x' or '/'
  std::unique_ptr<MacroExpr> left;   // Negation (its one child), Binary
  std::unique_ptr<MacroExpr> right;  // Binary

  MacroExpr() = default;
  MacroExpr(const MacroExpr& other);
  MacroExpr& operator=(const MacroExpr& other);
  MacroExpr(MacroExpr&&) noexcept = default;
  MacroExpr& operator=(MacroExpr&&) noexcept = default;
  friend bool operator==(const MacroExpr& a, const MacroExpr& b);
};

struct MacroStatement {
  enum class Kind : std::uint8_t { Variable = 0, Primitive = 1 };
  Kind kind = Kind::Primitive;
  std::uint32_t number = 0;       // the variable's number, or the primitive's code
  std::vector<MacroExpr> params;  // a variable's one value, or the primitive's parameters

  bool operator==(const MacroStatement&) const = default;
};

struct ApertureMacro {
  std::string name;
  std::vector<MacroStatement> statements;

  bool operator==(const ApertureMacro&) const = default;
};

using MacroVariables = std::map<std::uint32_t, double>;

// The pieces of one "%AM" block as split at "*" (the first begins "AM"), and its line.
GerberResult<ApertureMacro> parse_aperture_macro(const std::vector<std::string>& pieces,
                                                 std::uint64_t line);
// Exactly one expression, or nothing.
std::optional<MacroExpr> parse_macro_expression(std::string_view text);
// Unset variables read as 0; IEEE arithmetic, so a division by zero gives an infinity.
double eval_macro_expr(const MacroExpr& expr, const MacroVariables& variables);

// Whether a primitive code is one the evaluation knows.
bool is_macro_primitive(std::uint32_t code);

// The regular-polygon primitive's n vertices about (x, y), not rounded.
std::vector<std::pair<double, double>> macro_polygon_vertices(std::uint64_t n, double x, double y,
                                                              double r);
// The standard polygon aperture's n vertices about the origin, rounded half away.
std::vector<kv_geom::Point> polygon_aperture_vertices(std::uint32_t n, double r, double rotation);

// Cosine and sine of an angle in degrees, exact at the quarter turns.
std::pair<double, double> cos_sin_deg(double degrees);

}  // namespace kv_gerber
