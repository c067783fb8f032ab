// finish_footprint on sketches of 2 to 1,600 pads (two chip pads, a 100-pin
// quad whose silkscreen outline crosses its pads, a 40 x 40 ball grid), per
// footprint, beside writing and reading the same footprint's JSON in the same
// run. The figures that matter: time per footprint at 1,600 pads (aim: well
// under 1 ms) and how it grows with the pad count.
#include <benchmark/benchmark.h>

#include <string>

#include "kv-json/record_io.hpp"
#include "kv-library/footprint/finish.hpp"

namespace {

using kv_library::FootprintSketch;
using kv_library::Pad;
using kv_library::Point;

FootprintSketch chip() {
  FootprintSketch s;
  s.name = "CHIP";
  s.body = kv_library::Body::make(kv_library::BodyFamily::chip, {1.6, 0.8, 0.45});
  s.pads = {Pad::smd_roundrect("1", {-0.8, 0}, {0.9, 0.95}),
            Pad::smd_roundrect("2", {0.8, 0}, {0.9, 0.95})};
  return s;
}

// 25 pads a side at 0.5 mm on a 14 mm body whose outline runs over the lands.
FootprintSketch quad() {
  FootprintSketch s;
  s.name = "QFP100";
  s.body = kv_library::Body::make(kv_library::BodyFamily::gull_wing, {14.6, 14.6, 1.6});
  int n = 1;
  for (int side = 0; side < 4; ++side) {
    for (int i = 0; i < 25; ++i) {
      const double along = (i - 12) * 0.5;
      const Point at = side == 0   ? Point{-7.6, -along}
                       : side == 1 ? Point{along, -7.6}
                       : side == 2 ? Point{7.6, along}
                                   : Point{-along, 7.6};
      const Point size = side % 2 ? Point{0.3, 1.5} : Point{1.5, 0.3};
      s.pads.push_back(Pad::smd_roundrect(std::to_string(n++), at, size));
    }
  }
  s.pin1 = kv_library::Pin1Arrow{kv_library::pin1_mark_point(s.pads[0], true), 0, true};
  return s;
}

FootprintSketch ball_grid() {
  FootprintSketch s;
  s.name = "BGA1600";
  s.body = kv_library::Body::make(kv_library::BodyFamily::none, {33, 33, 2});
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 40; ++c) {
      s.pads.push_back(Pad::smd(std::to_string(r * 40 + c + 1), kv_library::PadShape::circle,
                                {(c - 19.5) * 0.8, (19.5 - r) * 0.8}, {0.4, 0.4}));
    }
  }
  return s;
}

FootprintSketch sketch(int which) {
  return which == 0 ? chip() : which == 1 ? quad() : ball_grid();
}

void BM_Finish(benchmark::State& state) {
  const FootprintSketch s = sketch(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto fp = kv_library::finish_footprint(s);
    benchmark::DoNotOptimize(fp.graphics.data());
  }
  state.counters["pads"] = static_cast<double>(s.pads.size());
}
BENCHMARK(BM_Finish)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_WriteAndReadJson(benchmark::State& state) {
  const auto fp = kv_library::finish_footprint(sketch(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const std::string text = kv_json::to_json_text(fp);
    auto back = kv_json::from_text<kv_library::Footprint>(text);
    benchmark::DoNotOptimize(back);
  }
  state.counters["pads"] = static_cast<double>(fp.pads.size());
}
BENCHMARK(BM_WriteAndReadJson)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
