// The stages that seed every placement start, on generated designs of 200 and 1,000
// parts: cluster formation (block attachments, `form_clusters`, `register_clusters`),
// cluster placement (`place_part_clusters`) and `global_place`, each against
// `build_place_model` of the same board in the same run (the reference the stages are
// reported as shares of). Every stage starts from a copy of the previous stage's result,
// made outside the timed region.
//
// The designs come from a generator of their own shaped like real boards within the
// design's limit of 200 blocks: a USB-C inlet, a 3.3 V regulator and mounting holes, then
// modules drawn at random: shift registers driving four LEDs through their resistors
// (loose parts), I2C sensors and EEPROMs on a Qwiic port, watch crystals with their load
// capacitors, CAN connectors guarded by a TVS part. The board is a 4:3 rectangle that
// the courtyards cover to about 40 %.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "kv-place/cluster.hpp"
#include "kv-place/global.hpp"
#include "kv-place/tests/design_generator.hpp"
#include "place_generated.hpp"

namespace {

using namespace kv_place;

using kv_place::bench::generated;

struct Board {
  kv_board::DesignBundle bundle;
  PlaceModel model;       // as built
  PlaceModel formed;      // after formation and registration
  Attachments attachments;
  std::vector<ClusterLink> links;
  PlaceModel clustered;   // after cluster placement
  std::vector<PlaceUnit> units;
};

const Board& board(std::size_t parts) {
  static std::map<std::size_t, std::unique_ptr<Board>> made;
  auto& slot = made[parts];
  if (slot) return *slot;
  slot = std::make_unique<Board>();
  Board& b = *slot;
  b.bundle = generated(11, parts);
  b.model = *build_place_model(*b.bundle.board, *b.bundle.circuit, {}, {}, {}, std::nullopt, PlaceMode::Fresh);
  b.formed = b.model;
  b.attachments = block_attachments(b.formed, *b.bundle.circuit);
  b.links = form_clusters(b.formed, *b.bundle.board, *b.bundle.circuit, b.attachments);
  register_clusters(b.formed, b.links, b.attachments);
  b.clustered = b.formed;
  b.units = place_part_clusters(b.clustered, b.links, b.attachments);
  return b;
}

void BM_ModelBuild(benchmark::State& state) {
  const Board& b = board(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto m = build_place_model(*b.bundle.board, *b.bundle.circuit, {}, {}, {}, std::nullopt, PlaceMode::Fresh);
    benchmark::DoNotOptimize(m);
  }
  state.counters["parts"] = static_cast<double>(b.model.parts.size());
}

void BM_Formation(benchmark::State& state) {
  const Board& b = board(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    PlaceModel m = b.model;
    state.ResumeTiming();
    const Attachments a = block_attachments(m, *b.bundle.circuit);
    auto links = form_clusters(m, *b.bundle.board, *b.bundle.circuit, a);
    register_clusters(m, links, a);
    benchmark::DoNotOptimize(links);
    state.PauseTiming();
    m = {};
    state.ResumeTiming();
  }
  state.counters["links"] = static_cast<double>(b.links.size());
}

void BM_ClusterPlacement(benchmark::State& state) {
  const Board& b = board(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    PlaceModel m = b.formed;
    state.ResumeTiming();
    auto units = place_part_clusters(m, b.links, b.attachments);
    benchmark::DoNotOptimize(units);
    state.PauseTiming();
    m = {};
    units = {};
    state.ResumeTiming();
  }
  state.counters["units"] = static_cast<double>(b.units.size());
}

void BM_GlobalPlace(benchmark::State& state) {
  const Board& b = board(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    State s(b.clustered, b.units);
    state.ResumeTiming();
    auto rows = global_place(s);
    benchmark::DoNotOptimize(rows);
  }
}

BENCHMARK(BM_ModelBuild)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Formation)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClusterPlacement)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlobalPlace)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
