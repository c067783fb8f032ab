// The zone fill on a generated 4-layer 160 x 100 mm board of 2,000 parts (a board input
// beyond any document's size): cold fill, refill after moving one track, unchanged refill,
// on 1 and 16 threads; beside Clipper's plain difference of the same grown obstacles.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <polyclipping/clipper.hpp>

#include <cmath>

#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-geom/offset.hpp"

namespace {

using namespace kv_board;
namespace cl = ClipperLib;

const BuiltBoard& base_board() {
  static const BuiltBoard board = fill_testing::fill_bench_board();
  return board;
}

// The same board with the F.Cu track nearest the board's centre moved by 0.3 mm.
const BuiltBoard& edited_board() {
  static const BuiltBoard board = [] {
    BuiltBoard b = base_board();
    const Point centre = b.area.bounds()->center();
    BoardTrack* nearest = nullptr;
    double best = 0;
    for (auto& t : b.tracks) {
      const auto* line = std::get_if<TrackPiece::Line>(&t.pieces[0].piece);
      if (t.layer != F_CU || line == nullptr) continue;
      const double d = std::hypot(double(line->a.x - centre.x), double(line->a.y - centre.y));
      if (nearest == nullptr || d < best) nearest = &t, best = d;
    }
    for (auto& piece : nearest->pieces) {
      auto& line = std::get<TrackPiece::Line>(piece.piece);
      line.a.y += 300'000;
      line.b.y += 300'000;
    }
    index_copper(b);
    return b;
  }();
  return board;
}

const FillCache& warm_cache() {
  static const FillCache cache = [] {
    FillCache c;
    (void)fill_board(base_board(), c, nullptr);
    return c;
  }();
  return cache;
}

void report(benchmark::State& state, const std::vector<ZoneFill>& fills, const FillCache& cache) {
  std::size_t thermals = 0;
  for (const auto& f : fills) thermals += f.thermals.size();
  state.counters["fills"] = static_cast<double>(fills.size());
  state.counters["thermal_pads"] = static_cast<double>(thermals);
  state.counters["reused"] = static_cast<double>(cache.reused);
  state.counters["outlines_built"] = static_cast<double>(cache.outlines_built);
}

void BM_ColdFill(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  const BuiltBoard& b = base_board();
  for (auto _ : state) {
    FillCache cache;
    auto fills = fill_board(b, cache, nullptr);
    if (!fills) state.SkipWithError("fill failed");
    state.PauseTiming();
    if (fills) report(state, *fills, cache);
    state.ResumeTiming();
  }
}

void BM_OneEditRefill(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  const BuiltBoard& b = edited_board();
  for (auto _ : state) {
    state.PauseTiming();
    FillCache cache = warm_cache();
    state.ResumeTiming();
    auto fills = fill_board(b, cache, nullptr);
    if (!fills) state.SkipWithError("fill failed");
    state.PauseTiming();
    if (fills) report(state, *fills, cache);
    state.ResumeTiming();
  }
}

void BM_UnchangedRefill(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  const BuiltBoard& b = base_board();
  for (auto _ : state) {
    state.PauseTiming();
    FillCache cache = warm_cache();
    state.ResumeTiming();
    auto fills = fill_board(b, cache, nullptr);
    if (!fills) state.SkipWithError("fill failed");
    state.PauseTiming();
    if (fills) report(state, *fills, cache);
    state.ResumeTiming();
  }
}

cl::Paths clipper_paths(const PolygonSet& set) {
  cl::Paths out;
  for (const auto& poly : set.polygons)
    for (const auto& ring : poly.rings()) {
      cl::Path path;
      for (const Point& p : ring.get().points) path.emplace_back(p.x, p.y);
      out.push_back(std::move(path));
    }
  return out;
}

// The F.Cu ground pour's obstacles grown by their margins, subtracted in one Clipper call.
void BM_ClipperDifference(benchmark::State& state) {
  const BuiltBoard& b = base_board();
  const BoardZone& zone = b.zones[0];
  const Coord half = zone.min_width / 2;
  const Coord margin = std::max(zone.clearance, b.recommended.clearance) + half + 100;
  auto area =
      kv_geom::offset_polygon_simple(b.area, -(b.recommended.edge_clearance + 100), FILL_ON_CURVE);
  cl::Paths subject = clipper_paths(*area), clip;
  std::size_t obstacles = 0;
  for (const CopperItem& item : b.copper) {
    if (item.layer != F_CU || item.net == zone.net) continue;
    auto grown = item.source.kind == CopperSource::Kind::Pad
                     ? b.pads[item.source.index].grown_polygons(margin, FILL_OUTSIDE)
                     : item.stroke.outline(margin, FILL_OUTSIDE);
    if (!grown) continue;
    ++obstacles;
    for (auto& p : clipper_paths(*grown)) clip.push_back(std::move(p));
  }
  for (const BoardHole& h : b.holes) {
    if (h.plated && h.net == zone.net) continue;
    auto grown = hole_stroke(h).outline(b.recommended.hole_clearance + half + 100, FILL_OUTSIDE);
    if (!grown) continue;
    ++obstacles;
    for (auto& p : clipper_paths(*grown)) clip.push_back(std::move(p));
  }
  state.counters["obstacles"] = static_cast<double>(obstacles);
  for (auto _ : state) {
    cl::Clipper engine;
    engine.AddPaths(subject, cl::ptSubject, true);
    engine.AddPaths(clip, cl::ptClip, true);
    cl::Paths out;
    engine.Execute(cl::ctDifference, out, cl::pftNonZero, cl::pftNonZero);
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

BENCHMARK(BM_ColdFill)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneEditRefill)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnchangedRefill)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipperDifference)->Unit(benchmark::kMillisecond);
