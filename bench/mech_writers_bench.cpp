// The 3D and mechanical writers on the limit design's board model (1,000 parts with
// generated bodies, 10,000 vias, zones poured): write_step, write_glb, write_3mf and
// write_dxf against build_board_model of the same board in the same run; and read_vrml of
// a generated 16 MiB VRML text against a pass of its tokens alone.
#include <benchmark/benchmark.h>

#include <string>

#include "kv-3d/dxf.hpp"
#include "kv-3d/glb.hpp"
#include "kv-3d/model.hpp"
#include "kv-3d/step.hpp"
#include "kv-3d/threemf.hpp"
#include "kv-3d/wrl.hpp"
#include "kv-board/build.hpp"
#include "kv-board/fill.hpp"
#include "limit_model.hpp"

namespace {

using limit_model_detail::fixture;

void BM_BuildBoardModelReference(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto model = kv_3d::build_board_model(f.board, &f.fills, kv_3d::NoModels{}, {});
    if (!model) state.SkipWithError(model.error().c_str());
    benchmark::DoNotOptimize(model);
  }
}

void BM_WriteStep(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_3d::write_step(f.model, "limit", kv_3d::system_step_clock));
}

void BM_WriteGlb(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_3d::write_glb(f.model));
}

void BM_Write3mf(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_3d::write_3mf(f.model, "limit"));
}

void BM_WriteDxf(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(kv_3d::write_dxf(f.board, {}));
}

// A KiCad-like model of many small shapes, each a Transform around an IndexedFaceSet, to
// 16 MiB.
const std::string& vrml_text() {
  static const std::string text = [] {
    std::string t = "#VRML V2.0 utf8\n";
    std::size_t shapes = 0;
    while (t.size() < 16'000'000) {
      t += "Transform { translation " + std::to_string(shapes % 100) + " 0 0 children [ Shape { appearance Appearance { "
           "material DEF PIN-01 Material { diffuseColor 0.8 0.8 0.8 } } geometry IndexedFaceSet { creaseAngle 0.5 "
           "coord Coordinate { point [";
      for (int i = 0; i < 40; ++i) t += " 0." + std::to_string(i) + " 1." + std::to_string(i % 7) + " 0.25,";
      t += " ] } coordIndex [";
      // Few faces: the triangle budget of 100,000 covers the whole text.
      t += " 0 1 2 -1";
      t += " ] } } ] }\n";
      ++shapes;
    }
    return t;
  }();
  return text;
}

void BM_TokensOnlyReference(benchmark::State& state) {
  const auto& t = vrml_text();
  for (auto _ : state) benchmark::DoNotOptimize(kv_3d::count_vrml_tokens(t));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

void BM_ReadVrml(benchmark::State& state) {
  const auto& t = vrml_text();
  for (auto _ : state) {
    auto meshes = kv_3d::read_vrml(t, 100'000);
    if (!meshes) state.SkipWithError(meshes.error().c_str());
    benchmark::DoNotOptimize(meshes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}

}  // namespace

BENCHMARK(BM_BuildBoardModelReference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WriteStep)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteGlb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Write3mf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteDxf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TokensOnlyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadVrml)->Unit(benchmark::kMillisecond);
