// Offsets next to the overlay engine's own offsetter doing the same growth.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "kv-geom/offset.hpp"

namespace {

using namespace kv_geom;
namespace cl = ClipperLib;

constexpr Coord MM = 1'000'000;
constexpr Coord GROW = 200'000;
constexpr ArcTolerance TOL{.max_error = 5'000, .outside = false};

cl::Paths engine_paths(const PolygonSet& set) {
  cl::Paths out;
  for (const Polygon& poly : set.polygons) {
    cl::Path path;
    for (const Point& p : poly.outer.points) path.emplace_back(p.x, p.y);
    out.push_back(std::move(path));
  }
  return out;
}

PolygonSet squares(int n) {
  PolygonSet set;
  const int per_row = static_cast<int>(std::ceil(std::sqrt(double(n))));
  for (int i = 0; i < n; ++i) {
    const Coord x = (i % per_row) * 2 * MM, y = (i / per_row) * 2 * MM;
    set.polygons.push_back(
        Polygon{Contour{{{x, y}, {x + MM, y}, {x + MM, y + MM}, {x, y + MM}}}, {}});
  }
  return set;
}

// A wavy ring of n vertices: concave corners everywhere.
PolygonSet wavy(int n) {
  Contour ring;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const double r = 50.0 * MM + (i % 2 ? 2.0 * MM : 0.0);
    ring.points.push_back(
        {static_cast<Coord>(r * std::cos(a)), static_cast<Coord>(r * std::sin(a))});
  }
  return PolygonSet::from_contour(std::move(ring));
}

const PolygonSet& input(int which) {
  static const PolygonSet sq = squares(5'000);
  static const PolygonSet wv = wavy(10'000);
  return which == 0 ? sq : wv;
}

void BM_Offset(benchmark::State& state) {
  const PolygonSet& set = input(static_cast<int>(state.range(0)));
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(1));
  for (auto _ : state) {
    auto r = offset_polygon_simple(set, GROW, TOL);
    benchmark::DoNotOptimize(r);
  }
}

void BM_OffsetEngine(benchmark::State& state) {
  const cl::Paths paths = engine_paths(input(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    cl::ClipperOffset engine(2.0, static_cast<double>(TOL.max_error));
    engine.AddPaths(paths, cl::jtRound, cl::etClosedPolygon);
    cl::Paths out;
    engine.Execute(out, static_cast<double>(GROW));
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

// Argument 0: 5,000 squares; 1: one ring of 10,000 vertices.
BENCHMARK(BM_OffsetEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Offset)->Args({0, 1})->Args({0, 16})->Args({1, 1})->Args({1, 16})->Unit(
    benchmark::kMillisecond);
