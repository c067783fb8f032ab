// Throughput of the design-text grammars on typical inputs, and of the net
// pattern matcher on a star-heavy pattern beside a plain one.
#include <benchmark/benchmark.h>

#include <string>

#include "kv-model/expr.hpp"
#include "kv-model/ids.hpp"
#include "kv-model/values.hpp"

namespace {

void BM_ParseValue(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kv_model::parse_value("10uF ±10% 25V X5R", kv_model::Quantity::Capacitance));
  }
}
BENCHMARK(BM_ParseValue);

void BM_EvaluateExpr(benchmark::State& state) {
  const kv_model::ParameterLookup lookup = [](std::string_view name) -> std::optional<double> {
    if (name == "w") return 50.0;
    return std::nullopt;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv_model::evaluate_expr("max(3, w / 2 - 1.5) + sin(30)", lookup));
  }
}
BENCHMARK(BM_EvaluateExpr);

void BM_NetPatternPlain(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv_model::net_pattern_matches("USB_D?", "USB_D+"));
  }
}
BENCHMARK(BM_NetPatternPlain);

void BM_NetPatternStars(benchmark::State& state) {
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*ab";
  const std::string name(64, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(kv_model::net_pattern_matches(pattern, name));
}
BENCHMARK(BM_NetPatternStars);

}  // namespace
