// Fracturing and triangulating boards with many holes, to see how the cost grows.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kv-geom/fracture.hpp"
#include "kv-geom/triangulate.hpp"

namespace {

using namespace kv_geom;

constexpr Coord MM = 1'000'000;

Polygon board_with_holes(int n) {
  Polygon p{Contour{{{0, 0}, {300 * MM, 0}, {300 * MM, 300 * MM}, {0, 300 * MM}}}, {}};
  const int per_row = static_cast<int>(std::ceil(std::sqrt(double(n))));
  const Coord pitch = 290 * MM / per_row;
  for (int i = 0; i < n; ++i) {
    const Coord x = 5 * MM + (i % per_row) * pitch + (i * 7919 % 97) * pitch / 400;
    const Coord y = 5 * MM + (i / per_row) * pitch + (i * 104729 % 89) * pitch / 400;
    p.holes.push_back(
        Contour{{{x, y}, {x, y + pitch / 2}, {x + pitch / 2, y + pitch / 2}, {x + pitch / 2, y}}});
  }
  return p;
}

void BM_Fracture(benchmark::State& state) {
  const Polygon p = board_with_holes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = fracture(p);
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
}

void BM_Triangulate(benchmark::State& state) {
  const PolygonSet set{{board_with_holes(static_cast<int>(state.range(0)))}};
  for (auto _ : state) {
    auto r = triangulate_polygon(set);
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_Fracture)
    ->Arg(1'000)
    ->Arg(3'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_Triangulate)
    ->Arg(250)
    ->Arg(1'000)
    ->Arg(3'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
