// Two record rules of the application beside plain references in the same run:
// the placement checks of the document-limit board's placed parts against a loop
// that only turns and rounds the same outline points, and the DXF import's spline
// sampling against a direct de Boor loop over the same spline.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "boardedit/dxf/curves.hpp"
#include "kv-board/build.hpp"
#include "kv-fab/assembly_plan.hpp"
#include "kv-fab/placement_checks.hpp"
#include "kv-fabs/process.hpp"
#include "limit_board.hpp"

namespace {

kv_board::BuiltBoard build(const kv_board::BoardInput& input) {
  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  if (!board) std::abort();
  return std::move(*board);
}

struct Placed {
  tbb::global_control one_thread{tbb::global_control::max_allowed_parallelism, 1};
  limit_board_detail::LimitBoard limit;
  kv_board::BuiltBoard board = build(limit.input);
  kv_fab::FabInput input{&board, nullptr, nullptr, nullptr,
                         kv_fab::footprints_by_path(limit.bundle)};
  const kv_fabs::Profile& profile = *kv_fabs::find_profile("jlcpcb");
  kv_fab::AssemblyPlan plan = plan_assembly(
      input, {{kv_fabs::Side::Top, kv_fabs::Side::Bottom}, "standard"}, 10, profile, {0, 0}, true);
  // Each row's part and anchor, found before the reference's timing starts.
  std::vector<const kv_board::BoardPart*> parts;
  std::vector<kv_geom::Point> anchors;
  Placed() {
    // Every part turned by the house, so that the checks turn every point.
    for (std::size_t i = 0; i < plan.rows.size(); ++i)
      plan.rows[i].correction.part = double(i % 4) * 90 + 15;
    for (const kv_fab::PlacementRow& row : plan.rows) {
      const kv_board::BoardPart* found = nullptr;
      for (const auto& part : board.parts)
        if (part.designator == row.designator) {
          found = &part;
          break;
        }
      parts.push_back(found);
      anchors.push_back(found ? kv_fab::pin_one_pad(board, *found).anchor : kv_geom::Point{});
    }
  }
};

const Placed& placed() {
  static const Placed p;
  return p;
}

std::size_t outline_points(const Placed& p) {
  std::size_t n = 0;
  for (const kv_board::BoardPart* part : p.parts)
    if (part) n += part->courtyard.size() >= 3 ? part->courtyard.size() : 4;
  return n;
}

void BM_PlacementChecks(benchmark::State& state) {
  const Placed& p = placed();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kv_fab::placement_checks(p.plan.rows, p.board, 1, std::nullopt, nullptr));
  state.counters["rows"] = double(p.plan.rows.size());
  state.counters["points"] = double(outline_points(p));
}

// Of the checks' time, what finding each part's pin-1 pad and anchor takes.
void BM_PinOnePads(benchmark::State& state) {
  const Placed& p = placed();
  for (auto _ : state)
    for (const kv_board::BoardPart* part : p.parts)
      if (part) benchmark::DoNotOptimize(kv_fab::pin_one_pad(p.board, *part));
  std::size_t pads = 0, points = 0;
  for (const kv_board::BoardPart* part : p.parts)
    if (part)
      for (std::size_t i = part->pads.begin; i < part->pads.end && i < p.board.pads.size(); ++i) {
        ++pads;
        if (const auto* poly = std::get_if<kv_geom::Polygon>(&p.board.pads[i].stroke.shape))
          points += poly->outer.points.size();
      }
  state.counters["pads"] = double(pads);
  state.counters["padPoints"] = double(points);
}

// The reference: each row's part outline turned about the pads' middle and rounded,
// with the part and its anchor found beforehand.
void BM_TurnAndRoundReference(benchmark::State& state) {
  const Placed& p = placed();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < p.plan.rows.size(); ++i) {
      if (!p.parts[i]) continue;
      const auto& row = p.plan.rows[i];
      const auto& part = *p.parts[i];
      const kv_geom::Point anchor = p.anchors[i];
      const double a = row.correction.part.value_or(0) * std::numbers::pi / 180;
      const double c = std::cos(a), s = std::sin(a);
      auto turn = [&](double x, double y) {
        const double dx = (x - double(anchor.x)) / 1e6, dy = (y - double(anchor.y)) / 1e6;
        sum += kv_fab::round_placement(row.x + c * dx - s * dy) +
               kv_fab::round_placement(row.y + s * dx + c * dy);
      };
      if (part.courtyard.size() >= 3) {
        for (const auto& q : part.courtyard) turn(double(q.x), double(q.y));
      } else {
        const auto& b = part.bounds;
        turn(b.min_x, b.min_y), turn(b.max_x, b.min_y), turn(b.max_x, b.max_y),
            turn(b.min_x, b.max_y);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}

using korvane::boardedit::dxf::CurvePoint;
using korvane::boardedit::dxf::CurvePoints;
using korvane::boardedit::dxf::Spline;

// A closed-looking cubic of 40 control points with uneven weights and knots.
Spline bench_spline() {
  Spline s;
  s.degree = 3;
  const std::size_t m = 40;
  for (std::size_t i = 0; i < m; ++i) {
    const double t = double(i) / m * 2 * std::numbers::pi;
    s.control.push_back({10 * std::cos(t) + double(i % 3), 7 * std::sin(t)});
    s.weights.push_back(1 + 0.25 * double(i % 5));
  }
  for (std::size_t i = 0; i < 4; ++i) s.knots.push_back(0);
  for (std::size_t i = 1; i + 3 < m; ++i) s.knots.push_back(double(i) + 0.1 * double(i % 2));
  for (std::size_t i = 0; i < 4; ++i) s.knots.push_back(double(m - 3));
  return s;
}

constexpr std::size_t SAMPLES = 100'000;

void BM_SampleSpline(benchmark::State& state) {
  const Spline s = bench_spline();
  CurvePoints out;
  for (auto _ : state) {
    out.clear();
    korvane::boardedit::dxf::sample_spline(s.knots[3], s.knots[s.control.size()], SAMPLES - 1, s,
                                           out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["points"] = double(out.size());
}

// The reference: de Boor's triangle written out for a cubic, into a buffer on the
// stack, span found by the same forward scan.
void BM_DeBoorReference(benchmark::State& state) {
  const Spline s = bench_spline();
  const std::size_t m = s.control.size();
  CurvePoints out;
  for (auto _ : state) {
    out.clear();
    out.reserve(SAMPLES);
    const double t0 = s.knots[3], t1 = s.knots[m];
    for (std::size_t i = 0; i < SAMPLES; ++i) {
      const double t = i + 1 == SAMPLES ? t1 : t0 + double(i) * (t1 - t0) / double(SAMPLES - 1);
      std::size_t k = 3;
      while (k + 1 <= m - 1 && t >= s.knots[k + 1]) ++k;
      double d[4][3];
      for (std::size_t j = 0; j < 4; ++j) {
        const std::size_t c = k - 3 + j;
        d[j][0] = s.weights[c] * s.control[c].x;
        d[j][1] = s.weights[c] * s.control[c].y;
        d[j][2] = s.weights[c];
      }
      for (std::size_t r = 1; r <= 3; ++r)
        for (std::size_t j = 3; j >= r; --j) {
          const double lo = s.knots[j + k - 3];
          const double den = s.knots[j + 1 + k - r] - lo;
          const double alpha = std::fabs(den) < 1e-12 ? 0.0 : (t - lo) / den;
          for (std::size_t q = 0; q < 3; ++q) d[j][q] = (1 - alpha) * d[j - 1][q] + alpha * d[j][q];
        }
      out.push_back({d[3][0] / d[3][2], d[3][1] / d[3][2]});
    }
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_PlacementChecks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PinOnePads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnAndRoundReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleSpline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeBoorReference)->Unit(benchmark::kMillisecond);
