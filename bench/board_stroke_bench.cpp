// The exact stroke gap test next to a floating-point distance test of the same pairs:
// random dots, segments and small polygons, each pair against a clearance.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kv-board/stroke.hpp"

namespace {

using namespace kv_board;

struct Pair {
  Stroke a;
  Stroke b;
  Coord clearance;
};

Stroke random_stroke(std::mt19937_64& rng) {
  std::uniform_int_distribution<Coord> coord(-5'000'000, 5'000'000), width(0, 400'000),
      size(50'000, 800'000);
  auto point = [&] { return Point{coord(rng), coord(rng)}; };
  switch (rng() % 3) {
    case 0:
      return Stroke::dot(point(), width(rng));
    case 1: {
      const Point p = point();
      return Stroke::segment(p, {p.x + size(rng), p.y + size(rng) / 2}, width(rng));
    }
    default: {
      const Point c = point();
      const Coord r = size(rng);
      Polygon poly{{{{c.x - r, c.y - r},
                     {c.x + r, c.y - r / 2},
                     {c.x + r, c.y + r},
                     {c.x, c.y + r / 2},
                     {c.x - r, c.y + r}}},
                   {}};
      return Stroke::polygon(std::move(poly), 0);
    }
  }
}

const std::vector<Pair>& pairs() {
  static const std::vector<Pair> list = [] {
    std::mt19937_64 rng(2026);
    std::vector<Pair> out;
    for (int i = 0; i < 4'096; ++i)
      out.push_back({random_stroke(rng), random_stroke(rng), 200'000});
    return out;
  }();
  return list;
}

// ---- the floating-point test ----

struct P {
  double x, y;
};
double point_segment(P p, P a, P b) {
  const double vx = b.x - a.x, vy = b.y - a.y;
  const double len = vx * vx + vy * vy;
  double t = len > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / len : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}
double cross(P o, P a, P b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}
double segment_segment(P a, P b, P c, P d) {
  const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
  if (d1 * d2 < 0 && d3 * d4 < 0) return 0;
  return std::min({point_segment(a, c, d), point_segment(b, c, d), point_segment(c, a, b),
                   point_segment(d, a, b)});
}
std::vector<std::pair<P, P>> float_edges(const Stroke& s) {
  auto f = [](Point p) { return P{double(p.x), double(p.y)}; };
  if (auto* p = std::get_if<Point>(&s.shape)) return {{f(*p), f(*p)}};
  if (auto* seg = std::get_if<Segment>(&s.shape)) return {{f(seg->a), f(seg->b)}};
  std::vector<std::pair<P, P>> out;
  const auto& pts = std::get<Polygon>(s.shape).outer.points;
  for (std::size_t i = 0; i < pts.size(); ++i)
    out.push_back({f(pts[i]), f(pts[(i + 1) % pts.size()])});
  return out;
}
bool float_inside(const Stroke& s, P p) {
  const auto* poly = std::get_if<Polygon>(&s.shape);
  if (poly == nullptr) return false;
  bool in = false;
  const auto& pts = poly->outer.points;
  for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const double xi = double(pts[i].x), yi = double(pts[i].y), xj = double(pts[j].x),
                 yj = double(pts[j].y);
    if ((yi > p.y) != (yj > p.y) && p.x < (xj - xi) * (p.y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}
// The float test reads edges converted beforehand, so it pays for no allocation.
struct FloatPair {
  std::vector<std::pair<P, P>> a;
  std::vector<std::pair<P, P>> b;
};
const std::vector<FloatPair>& float_pairs() {
  static const std::vector<FloatPair> list = [] {
    std::vector<FloatPair> out;
    for (const Pair& p : pairs()) out.push_back({float_edges(p.a), float_edges(p.b)});
    return out;
  }();
  return list;
}

bool float_too_close(const Pair& pair, const FloatPair& edges) {
  const auto& ea = edges.a;
  const auto& eb = edges.b;
  const double limit = (double(pair.a.width) + double(pair.b.width)) * 0.5 + double(pair.clearance);
  if (float_inside(pair.a, eb[0].first) || float_inside(pair.b, ea[0].first)) return limit > 0;
  double best = INFINITY;
  for (const auto& [a, b] : ea)
    for (const auto& [c, d] : eb) best = std::min(best, segment_segment(a, b, c, d));
  return best < limit;
}

void BM_StrokeGapCmp(benchmark::State& state) {
  const auto& list = pairs();
  for (auto _ : state) {
    int less = 0;
    for (const Pair& p : list) less += Stroke::gap_cmp(p.a, p.b, p.clearance) < 0;
    benchmark::DoNotOptimize(less);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_StrokeGapCmp);

void BM_FloatDistanceTest(benchmark::State& state) {
  const auto& list = pairs();
  const auto& edges = float_pairs();
  for (auto _ : state) {
    int less = 0;
    for (std::size_t i = 0; i < list.size(); ++i) less += float_too_close(list[i], edges[i]);
    benchmark::DoNotOptimize(less);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_FloatDistanceTest);

}  // namespace
