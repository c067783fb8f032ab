// Reading and checking 2,000 footprints of 16 to 256 pads from JSON text,
// beside kv-json's plain parse of the same texts in the same run: the figure
// that matters is the ratio of BM_ReadAndCheckFootprints to BM_ParseOnly.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/footprint/check.hpp"
#include "kv-library/footprint/footprint.hpp"

namespace {

using kv_library::Footprint;
using kv_library::Pad;

// Quad packages of 16 to 256 pads with fab and silk outlines, texts and a body.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    std::mt19937 rng(45);
    std::uniform_int_distribution<int> count(4, 64);
    for (int k = 0; k < 2000; ++k) {
      const int side = count(rng);
      const double pitch = 0.5;
      const double span = side * pitch / 2 + 1.5;
      Footprint fp;
      fp.name = "QFP" + std::to_string(k);
      fp.aliases = {"Q" + std::to_string(side * 4)};
      fp.description = "A quad package";
      for (int s = 0; s < 4; ++s) {
        for (int i = 0; i < side; ++i) {
          const double along = (i - (side - 1) / 2.0) * pitch;
          const kv_library::Point at = s == 0   ? kv_library::Point{-span, -along}
                                       : s == 1 ? kv_library::Point{along, -span}
                                       : s == 2 ? kv_library::Point{span, along}
                                                : kv_library::Point{-along, span};
          Pad p =
              Pad::smd_roundrect(std::to_string(s * side + i + 1), at,
                                 s % 2 ? kv_library::Point{0.3, 1.5} : kv_library::Point{1.5, 0.3});
          fp.pads.push_back(std::move(p));
        }
      }
      const double c = span + 1.0;
      fp.graphics = {
          kv_library::GraphicRect{
              kv_library::Layer::f_fab, {-span + 1, -span + 1}, {span - 1, span - 1}, 0.1, false},
          kv_library::GraphicText{
              kv_library::Layer::f_silkscreen, "${REFERENCE}", {0, c + 0.7}, 1, 0.15, 0}};
      fp.courtyard = {{-c, -c}, {c, -c}, {c, c}, {-c, c}};
      fp.pin1 = kv_library::Point{-span, span};
      fp.attributes.mount = kv_library::Mount::smd;
      fp.body = kv_library::Body::make(kv_library::BodyFamily::gull_wing,
                                       {2 * span - 2, 2 * span - 2, 1.6});
      out.push_back(kv_json::to_json_text(fp));
    }
    return out;
  }();
  return all;
}

std::int64_t total_bytes() {
  std::int64_t n = 0;
  for (const std::string& t : texts()) n += static_cast<std::int64_t>(t.size());
  return n;
}

void BM_ReadAndCheckFootprints(benchmark::State& state) {
  const auto& all = texts();
  for (auto _ : state) {
    std::size_t failures = 0;
    for (const std::string& t : all) {
      kv_json::Reader reader(t);
      auto fp = kv_json::from_text_with_path<Footprint>(reader);
      if (!fp || kv_library::check_footprint(*fp) || fp->body->check()) ++failures;
    }
    if (failures != 0) state.SkipWithError("a footprint failed");
    benchmark::DoNotOptimize(failures);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}
BENCHMARK(BM_ReadAndCheckFootprints)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
  const auto& all = texts();
  for (auto _ : state) {
    for (const std::string& t : all) {
      auto v = kv_json::parse_json_value(t);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace
