// The printed layers of the limit board (legends on every connector): both sides'
// clipped silkscreen and the whole photoplot artwork, against parsing the design's text
// in the same run.
#include <benchmark/benchmark.h>

#include "kv-board/artwork.hpp"
#include "kv-board/build.hpp"
#include "kv-board/mask.hpp"
#include "kv-json/parse.hpp"
#include "limit_board.hpp"

namespace {

struct Fixture : limit_board_detail::LimitBoard {
  kv_board::BuiltBoard board = *kv_board::build_board(input, kv_board::EmptyDrawings{});
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_ParseDesign(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto value = kv_json::parse_json_value(f.text);
    auto design = kv_model::parse_design(*value);
    benchmark::DoNotOptimize(design->validate());
  }
}

void BM_ClipSilkscreenBothSides(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    for (std::uint8_t side : {0, 1}) {
      auto pieces = kv_board::clip_silkscreen(f.board, side);
      if (!pieces) state.SkipWithError(pieces.error().c_str());
      benchmark::DoNotOptimize(pieces);
    }
  }
}

void BM_BuildArtwork(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto art = kv_board::build_artwork(f.board);
    if (!art) state.SkipWithError(art.error().c_str());
    benchmark::DoNotOptimize(art);
  }
}

BENCHMARK(BM_ParseDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipSilkscreenBothSides)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildArtwork)->Unit(benchmark::kMillisecond);

}  // namespace
