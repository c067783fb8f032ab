// Parameter expressions from arbitrary text: no crash, and the properties
//  - a value is finite and, written in its shortest form, reads back to the
//    same bits (the sign of zero included);
//  - a text that Expr::from_text takes as a plain number evaluates to exactly
//    that number.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kv-model/expr.hpp"
#include "kv-model/text.hpp"

namespace {

std::optional<double> lookup(std::string_view name) {
  if (name == "w") return 50.0;
  if (name == "h") return -3.5;
  if (name == "z") return 0.0;
  if (name == "big") return 1e300;
  return std::nullopt;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kv_model::ParameterLookup parameters = lookup;

  const auto value = kv_model::evaluate_expr(text, parameters);
  if (value) {
    if (!std::isfinite(*value)) std::abort();
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, *value);
    const auto again =
        kv_model::evaluate_expr(std::string_view(buffer, written.ptr - buffer), parameters);
    if (!again || !same_bits(*again, *value)) std::abort();
  } else if (value.error().empty()) {
    std::abort();
  }

  const kv_model::Expr expr = kv_model::Expr::from_text(text);
  if (const double* number = std::get_if<double>(&expr.value)) {
    if (kv_model::char_count(text) <= kv_model::EXPR_MAX_CHARS) {
      const auto evaluated = kv_model::evaluate_expr(text, parameters);
      if (!evaluated || !same_bits(*evaluated, *number)) std::abort();
    }
  }
  (void)kv_model::evaluate_expr_field(expr, parameters);
  return 0;
}
