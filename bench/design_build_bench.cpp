// The design build on the README's example board and on the limit design, against the
// same engines called by hand one after another on one thread (circuit, board input,
// board, fill, connectivity, rule check, scene): the build draws the scene beside the
// check, so it should stay below that sum.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "design/build.hpp"
#include "kv-board/build.hpp"
#include "kv-board/design_bundle.hpp"
#include "kv-board/scene.hpp"
#include "kv-fabs/process.hpp"
#include "kv-json/parse.hpp"
#include "library/library.hpp"
#include "limit_design.hpp"
#include "store/project_store.hpp"

namespace {

using namespace korvane;

kv_model::Design example() {
  std::ifstream in(std::filesystem::path(KV_SOURCE_DIR) / "app" / "examples" / "led-board.json",
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return design_from_value(*kv_json::parse_json_value(bytes.str())).value();
}

const kv_model::Design& design(std::int64_t which) {
  static const kv_model::Design designs[] = {example(), limit_design()};
  return designs[which];
}

SharedLibrary library() {
  static const SharedLibrary state =
      load_library_state(std::filesystem::temp_directory_path() / "korvane-bench-no-library",
                         std::make_shared<KicadLibraries>());
  return state;
}

void BM_DesignBuild(benchmark::State& state) {
  const kv_model::Design& d = design(state.range(0));
  for (auto _ : state) {
    auto context = BuildContext::detached();  // every round fills and checks afresh
    auto built = DesignBuild::build(d, BuildLibrary{library(), nullptr}, *context, false, {});
    if (built && built->board) benchmark::DoNotOptimize(built->board->scene->board_scene());
    benchmark::DoNotOptimize(built);
  }
}

void BM_EnginesInSequence(benchmark::State& state) {
  const kv_model::Design& d = design(state.range(0));
  const kv_board::EmptyDrawings drawings;
  for (auto _ : state) {
    auto read = library()->read_library();
    auto circuit = kv_board::expand_circuit(d, *read);
    if (!circuit) continue;
    auto resolved = d.resolve();
    if (!resolved) continue;
    auto input =
        kv_board::prepare_design_board(*resolved, *circuit, *read, kv_fabs::loaded_profiles());
    if (!input) continue;
    auto board = kv_board::build_board(*input, drawings);
    if (!board) continue;
    kv_board::FillCache cache;
    auto fills = kv_board::fill_board(*board, cache, nullptr);
    if (!fills) continue;
    auto connectivity = kv_board::board_connectivity(*board, &*fills);
    auto report = kv_board::run_drc(*board, &*fills, connectivity, {});
    auto scene = kv_board::build_scene(*board, &*fills, connectivity);
    benchmark::DoNotOptimize(report);
    benchmark::DoNotOptimize(scene);
  }
}

BENCHMARK(BM_DesignBuild)->Arg(0)->Arg(1)->ArgName("limit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginesInSequence)->Arg(0)->Arg(1)->ArgName("limit")->Unit(benchmark::kMillisecond);

}  // namespace
