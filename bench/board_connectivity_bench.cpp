// Copper connectivity and the router's obstacles on the board of the build benchmark,
// against parsing its design, in one run: connectivity on 1 and 16 threads; the router's
// question after one track moved (islands of that net on the rebuilt board); building the
// obstacle view; and clear-segment and via-site queries against a scan of every entry.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <random>
#include <string>

#include "kv-board/connectivity.hpp"
#include "kv-board/obstacles.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/design.hpp"
#include "kv-model/write_design.hpp"
#include "limit_board.hpp"

namespace {

using namespace kv_model;
using kv_board::Coord;
using kv_board::ObstacleHit;
using kv_board::Obstacles;
using kv_board::Point;
using kv_board::Stroke;

kv_board::BuiltBoard build(const kv_board::BoardInput& input) {
  auto board = kv_board::build_board(input, kv_board::EmptyDrawings{});
  if (!board) std::abort();
  return std::move(*board);
}

struct Query {
  Point a;
  Point b;
  std::optional<std::size_t> net;
};

struct Fixture {
  Design design = limit_design();
  std::string text = kv_json::to_compact(write_design(design).value());
  ResolvedDesign resolved = *design.resolve();
  kv_board::BoardInput input = [&] {
    kv_board::BoardInput in = *kv_board::prepare_board(resolved, limit_board_bundle(design));
    for (auto& zone : in.zones) zone.outline.reset();
    return in;
  }();
  kv_board::BuiltBoard board = build(input);
  // The first track moved by 0.1 mm in x, and the board rebuilt.
  kv_board::BuiltBoard moved = [&] {
    kv_board::BoardInput in = input;
    for (auto& step : in.tracks[0].path)
      if (auto* xy = std::get_if<ResolvedXy>(&step)) xy->x += 0.1;
    return build(in);
  }();
  Obstacles obstacles = *kv_board::board_obstacles(board, nullptr);
  std::vector<Query> queries = [&] {
    std::mt19937_64 rng(5);
    std::uniform_int_distribution<Coord> c(0, 150'000'000), step(-1'000'000, 1'000'000);
    std::vector<Query> out;
    for (int i = 0; i < 200; ++i) {
      const Point a{c(rng), c(rng)};
      out.push_back(
          {a, {a.x + step(rng), a.y + step(rng)}, std::size_t(rng() % board.nets.size())});
    }
    return out;
  }();
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// The same answers as Obstacles::query, from every entry, hole and keep-out in turn.
void scan(const Obstacles& o, kv_board::CopperCode layer, const Stroke& shape,
          std::optional<std::size_t> net, std::uint8_t kind,
          const std::function<bool(const ObstacleHit&)>& visit) {
  using Tag = kv_board::ObstacleKind::Tag;
  if (std::find(o.layers.begin(), o.layers.end(), layer) == o.layers.end()) return;
  if (kv_board::polygons_gap_cmp(*o.surround, shape, o.edge_clearance) < 0 &&
      !visit({{Tag::Edge, 0}, o.edge_clearance}))
    return;
  for (std::size_t i = 0; i < o.entries.size(); ++i) {
    const auto& e = o.entries[i];
    if (e.layer != layer || (net && e.net && *net == *e.net)) continue;
    const Coord c = o.pair_clearance(net, e.net);
    const auto cmp = e.index_form ? kv_board::polygons_gap_cmp(*e.index_form, shape, c)
                                  : Stroke::gap_cmp(e.stroke, shape, c);
    if (cmp < 0 && !visit({{Tag::Copper, std::uint32_t(i)}, c})) return;
  }
  for (std::size_t i = 0; i < o.holes.size(); ++i) {
    const auto& h = o.holes[i];
    if (net && h.plated && h.net == net) continue;
    const Coord c = h.kind == 1 ? o.pth_hole_clearance : o.hole_clearance;
    const Stroke hs =
        std::holds_alternative<Point>(h.capsule.shape)
            ? Stroke::dot(std::get<Point>(h.capsule.shape), h.capsule.width)
            : Stroke::segment(std::get<kv_geom::Segment>(h.capsule.shape).a,
                              std::get<kv_geom::Segment>(h.capsule.shape).b, h.capsule.width);
    if (Stroke::gap_cmp(hs, shape, c) < 0 && !visit({{Tag::Hole, std::uint32_t(i)}, c})) return;
  }
  for (std::size_t i = 0; i < o.keepouts.size(); ++i) {
    const auto& k = o.keepouts[i];
    if (!(kind == 0 ? k.no_tracks : k.no_vias)) continue;
    if (std::find(k.layers.begin(), k.layers.end(), layer) == k.layers.end()) continue;
    if (kv_board::polygons_gap_cmp(*k.polygons, shape, 0) <= 0 &&
        !visit({{Tag::Keepout, std::uint32_t(i)}, 0}))
      return;
  }
}

void BM_ParseDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto value = kv_json::parse_json_value(f.text);
    auto design = parse_design(*value);
    benchmark::DoNotOptimize(design->validate());
  }
}

void BM_Connectivity(benchmark::State& state) {
  const auto& f = fixture();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kv_board::board_connectivity(f.board, nullptr));
}

void BM_IslandsOfMovedTrack(benchmark::State& state) {
  const auto& f = fixture();
  const std::size_t nets[] = {f.moved.tracks[0].net};
  for (auto _ : state) benchmark::DoNotOptimize(kv_board::board_islands(f.moved, nullptr, nets));
}

void BM_BoardObstacles(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_board::board_obstacles(f.board, nullptr));
}

void BM_SegmentClear(benchmark::State& state) {
  const auto& f = fixture();
  const bool by_scan = state.range(0) == 1;
  for (auto _ : state) {
    std::size_t clear = 0;
    for (const Query& q : f.queries) {
      if (by_scan) {
        bool free = true;
        scan(f.obstacles, kv_board::F_CU, Stroke::segment(q.a, q.b, 250'000), q.net, 0,
             [&](const ObstacleHit&) { return free = false; });
        clear += free;
      } else {
        clear += f.obstacles.segment_clear(kv_board::F_CU, {q.a, q.b}, 250'000, q.net);
      }
    }
    benchmark::DoNotOptimize(clear);
  }
}

void BM_ViaConflicts(benchmark::State& state) {
  const auto& f = fixture();
  const Obstacles& o = f.obstacles;
  const bool by_scan = state.range(0) == 1;
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const Query& q : f.queries) {
      if (by_scan) {
        std::vector<ObstacleHit> out;
        auto add = [&](const ObstacleHit& h) {
          if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
          return true;
        };
        for (auto layer : o.layers) scan(o, layer, Stroke::dot(q.a, 600'000), q.net, 1, add);
        for (std::size_t i = 0; i < o.holes.size(); ++i) {
          const auto& h = o.holes[i];
          if (!std::holds_alternative<Point>(h.capsule.shape)) continue;
          const Coord c = h.kind == 0 ? o.via_to_via : o.hole_to_hole;
          if (Stroke::gap_cmp(Stroke::dot(std::get<Point>(h.capsule.shape), h.capsule.width),
                              Stroke::dot(q.a, 300'000), c) < 0)
            add({{kv_board::ObstacleKind::Tag::Hole, std::uint32_t(i)}, c});
        }
        hits += out.size();
      } else {
        hits += o.via_conflicts(q.a.x, q.a.y, 600'000, 300'000, q.net).size();
      }
    }
    benchmark::DoNotOptimize(hits);
  }
}

BENCHMARK(BM_ParseDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Connectivity)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IslandsOfMovedTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardObstacles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentClear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViaConflicts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
