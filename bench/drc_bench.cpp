// The design-rule check on a generated 4-layer 150 x 150 mm board near the document
// limits (1,000 parts, 2,000 extra nets, 20,000 track segments, 10,000 vias, 200
// keep-outs, the generator's ground and supply pours filled): a full check and an
// incremental check after moving one track, side by side, on 1 and 16 threads; each with
// every family and with the copper family alone.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kv-board/drc.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/drc_boards.hpp"
#include "kv-board/tests/fill_boards.hpp"

namespace {

using namespace kv_board;

constexpr Coord MM = 1'000'000;

BuiltBoard limit_board() {
  fill_testing::GeneratedBoard g;
  g.width_mm = 150;
  g.height_mm = 150;
  g.layers = 4;
  g.parts = 1'000;
  BuiltBoard b = fill_testing::generated_board(17, g);
  drc_testing::own_holes(b);
  // One part per generated pair of pads, as a board of 1,000 parts has them.
  const std::size_t pad_count = b.pads.size();
  for (std::size_t p = 0; p < pad_count; p += 2) {
    BoardPart part;
    part.id = "U" + std::to_string(p / 2 + 1);
    part.designator = part.id;
    part.placed = true;
    part.pads = {p, std::min(p + 2, pad_count)};
    for (std::size_t q = p; q < part.pads.end; ++q) b.pads[q].part = b.parts.size();
    b.parts.push_back(std::move(part));
  }
  // Names after "VCC" keep the net list sorted. Vias sit between the rows of tracks.
  const std::size_t first = b.nets.size();
  for (int i = 0; i < 2'000; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "Z%04d", i);
    b.nets.push_back({name, 0});
  }
  // 5,000 segments per layer: 100 rows of 50 pieces 2.5 mm long on a 3 mm pitch.
  std::size_t serial = 0;
  for (CopperCode layer : b.copper_layers) {
    for (int row = 0; row < 100; ++row) {
      for (int k = 0; k < 50; ++k, ++serial) {
        BoardTrack t;
        t.id = "bt" + std::to_string(serial);
        t.net = first + serial % 2'000;
        t.layer = layer;
        t.width = 150'000;
        const Point a{k * 3 * MM + 250'000, row * 1'500'000 + 700'000 + layer * 150'000};
        t.pieces.push_back({TrackPiece::Line{a, {a.x + 2'500'000, a.y}}});
        b.tracks.push_back(std::move(t));
      }
    }
  }
  for (int i = 0; i < 10'000; ++i) {
    BoardVia v;
    v.id = "bv" + std::to_string(i);
    v.layers = b.copper_layers;
    v.net = first + static_cast<std::size_t>(i) % 2'000;
    v.position = {(i % 100) * 1'500'000 + 1'400'000, (i / 100) * 1'500'000 + 175'000};
    v.diameter = 450'000;
    v.drill = 200'000;
    b.vias.push_back(v);
    BoardHole h;
    h.centre = v.position;
    h.diameter = v.drill;
    h.plated = true;
    h.owner = {HoleOwner::Kind::Via, b.vias.size() - 1};
    h.net = v.net;
    b.holes.push_back(h);
  }
  for (int i = 0; i < 200; ++i) {
    BoardKeepout k;
    k.id = "bk" + std::to_string(i);
    const Coord x = (i % 20) * 7 * MM + 2 * MM, y = (i / 20) * 14 * MM + 5 * MM;
    k.shape.polygons = fill_testing::rect_set(x, y, x + MM, y + MM);
    k.layers = {b.copper_layers[static_cast<std::size_t>(i) % 4]};
    k.no_vias = k.no_tracks = true;
    b.keepouts.push_back(std::move(k));
  }
  index_copper(b);
  return b;
}

struct Fixture {
  BuiltBoard board = limit_board();
  FillCache cache;
  std::vector<ZoneFill> fills = fill(board);
  BuiltBoard moved = [&] {
    BuiltBoard b = board;
    auto& line = std::get<TrackPiece::Line>(b.tracks[b.tracks.size() / 2].pieces[0].piece);
    line.a.y += 100'000;
    line.b.y += 100'000;
    index_copper(b);
    return b;
  }();
  std::vector<ZoneFill> moved_fills = fill(moved);
  Connectivity connectivity = board_connectivity(board, &fills);
  Connectivity moved_connectivity = board_connectivity(moved, &moved_fills);
  DrcReport previous = *run_drc(board, &fills, connectivity, {});
  DrcReport copper_previous = *run_drc(board, &fills, connectivity, {}, copper_only());

  static DrcFamilies copper_only() {
    DrcFamilies f = default_families();
    f.sizes = [](const DrcContext&, FindingList&) -> std::expected<void, BoardError> { return {}; };
    f.impedance = [](const DrcContext&, FindingList&) {};
    f.silk = f.sizes;
    f.parts = f.sizes;
    f.nets = [](const DrcContext&, const Connectivity&, FindingList&) {};
    return f;
  }

  std::vector<ZoneFill> fill(const BuiltBoard& b) {
    auto f = fill_board(b, cache, nullptr);
    if (!f) std::abort();
    return std::move(*f);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Arg 0: threads; arg 1: 1 for every family, 0 for the copper family alone.
void BM_FullCheck(benchmark::State& state) {
  Fixture& f = fixture();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(0)));
  const DrcFamilies families = state.range(1) ? default_families() : Fixture::copper_only();
  std::size_t findings = 0;
  for (auto _ : state) {
    auto r = run_drc(f.moved, &f.moved_fills, f.moved_connectivity, {}, families);
    findings = r->findings.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["findings"] = static_cast<double>(findings);
}

void BM_IncrementalAfterOneTrack(benchmark::State& state) {
  Fixture& f = fixture();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(0)));
  const bool all = state.range(1) != 0;
  const DrcFamilies families = all ? default_families() : Fixture::copper_only();
  DrcOptions options;
  options.previous = all ? &f.previous : &f.copper_previous;
  std::size_t changed = 0;
  for (auto _ : state) {
    auto r = run_drc(f.moved, &f.moved_fills, f.moved_connectivity, options, families);
    changed = r->changed_keys.value_or(0);
    benchmark::DoNotOptimize(r);
  }
  state.counters["changed"] = static_cast<double>(changed);
}

BENCHMARK(BM_FullCheck)
    ->ArgsProduct({{1, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IncrementalAfterOneTrack)
    ->ArgsProduct({{1, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
