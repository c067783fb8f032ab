// Set operations of board size next to the same work done by the overlay engine directly.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <random>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "kv-geom/boolean.hpp"

namespace {

using namespace kv_geom;
namespace cl = ClipperLib;

constexpr Coord MM = 1'000'000;

Contour square(Coord x, Coord y, Coord side) {
  return Contour{{{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}};
}

// A 302 mm board and n small squares on a jittered grid inside it.
struct Board {
  PolygonSet outline;
  PolygonSet holes;
  cl::Path engine_outline;
  cl::Paths engine_holes;
};

Board make_board(int n) {
  Board b;
  b.outline = PolygonSet::from_contour(square(-151 * MM, -151 * MM, 302 * MM));
  const int per_row = static_cast<int>(std::ceil(std::sqrt(double(n))));
  const Coord pitch = 290 * MM / per_row;
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<Coord> jitter(0, pitch / 4);
  for (int i = 0; i < n; ++i) {
    const Coord x = -145 * MM + (i % per_row) * pitch + jitter(rng);
    const Coord y = -145 * MM + (i / per_row) * pitch + jitter(rng);
    b.holes.polygons.push_back(Polygon{square(x, y, pitch / 2), {}});
  }
  for (const Point& p : b.outline.polygons[0].outer.points) b.engine_outline.emplace_back(p.x, p.y);
  for (const Polygon& poly : b.holes.polygons) {
    cl::Path path;
    for (const Point& p : poly.outer.points) path.emplace_back(p.x, p.y);
    b.engine_holes.push_back(std::move(path));
  }
  return b;
}

// Clusters of four overlapping squares, the clusters apart from one another.
std::pair<PolygonSet, cl::Paths> make_clusters(int n) {
  PolygonSet set;
  cl::Paths paths;
  const int clusters = n / 4, per_row = static_cast<int>(std::ceil(std::sqrt(double(clusters))));
  std::mt19937_64 rng(2);
  std::uniform_int_distribution<Coord> off(0, MM / 2);
  for (int c = 0; c < clusters; ++c) {
    const Coord x = (c % per_row) * 3 * MM, y = (c / per_row) * 3 * MM;
    for (int k = 0; k < 4; ++k) {
      Contour s = square(x + off(rng), y + off(rng), MM);
      cl::Path path;
      for (const Point& p : s.points) path.emplace_back(p.x, p.y);
      paths.push_back(std::move(path));
      set.polygons.push_back(Polygon{std::move(s), {}});
    }
  }
  return {std::move(set), std::move(paths)};
}

// Clusters of four squares abutting in a 2 x 2 block (sharing edges and the middle
// corner, as pads on a grid do), the clusters apart from one another.
std::pair<PolygonSet, cl::Paths> make_abutting(int n) {
  PolygonSet set;
  cl::Paths paths;
  const int clusters = n / 4, per_row = static_cast<int>(std::ceil(std::sqrt(double(clusters))));
  for (int c = 0; c < clusters; ++c) {
    const Coord x = (c % per_row) * 3 * MM, y = (c / per_row) * 3 * MM;
    for (int k = 0; k < 4; ++k) {
      Contour s = square(x + (k % 2) * MM, y + (k / 2) * MM, MM);
      cl::Path path;
      for (const Point& p : s.points) path.emplace_back(p.x, p.y);
      paths.push_back(std::move(path));
      set.polygons.push_back(Polygon{std::move(s), {}});
    }
  }
  return {std::move(set), std::move(paths)};
}

const Board& board(int n) {
  static const Board b10 = make_board(10'000);
  static const Board b50 = make_board(50'000);
  return n == 10'000 ? b10 : b50;
}

void BM_Difference(benchmark::State& state) {
  const Board& b = board(static_cast<int>(state.range(0)));
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(1));
  for (auto _ : state) {
    auto r = difference(b.outline, b.holes);
    benchmark::DoNotOptimize(r);
  }
}

void BM_DifferenceEngine(benchmark::State& state) {
  const Board& b = board(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cl::Clipper engine;
    engine.AddPath(b.engine_outline, cl::ptSubject, true);
    engine.AddPaths(b.engine_holes, cl::ptClip, true);
    cl::Paths out;
    engine.Execute(cl::ctDifference, out, cl::pftNonZero, cl::pftNonZero);
    benchmark::DoNotOptimize(out);
  }
}

void BM_Union(benchmark::State& state) {
  static const auto data = make_clusters(10'000);
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  for (auto _ : state) {
    auto r = union_(data.first, {});
    benchmark::DoNotOptimize(r);
  }
}

void BM_UnionEngine(benchmark::State& state) {
  static const auto data = make_clusters(10'000);
  for (auto _ : state) {
    cl::Clipper engine;
    engine.AddPaths(data.second, cl::ptSubject, true);
    cl::Paths out;
    engine.Execute(cl::ctUnion, out, cl::pftNonZero, cl::pftNonZero);
    benchmark::DoNotOptimize(out);
  }
}

void BM_UnionAbutting(benchmark::State& state) {
  static const auto data = make_abutting(10'000);
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  for (auto _ : state) {
    auto r = union_(data.first, {});
    benchmark::DoNotOptimize(r);
  }
}

void BM_UnionAbuttingEngine(benchmark::State& state) {
  static const auto data = make_abutting(10'000);
  for (auto _ : state) {
    cl::Clipper engine;
    engine.AddPaths(data.second, cl::ptSubject, true);
    cl::Paths out;
    engine.Execute(cl::ctUnion, out, cl::pftNonZero, cl::pftNonZero);
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

BENCHMARK(BM_DifferenceEngine)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Difference)
    ->Args({10'000, 1})
    ->Args({10'000, 16})
    ->Args({50'000, 1})
    ->Args({50'000, 16})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Union)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionAbuttingEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionAbutting)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
