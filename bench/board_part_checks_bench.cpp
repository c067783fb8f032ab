// The design-rule check's part family on the board of the build benchmark (the design at
// the document's limits, every part placed), against parsing that design's text into a
// validated design, in one run.
#include <benchmark/benchmark.h>

#include <string>

#include "kv-board/build.hpp"
#include "kv-board/drc_parts.hpp"
#include "kv-json/parse.hpp"
#include "kv-model/design.hpp"
#include "limit_board.hpp"

namespace {

struct Fixture : limit_board_detail::LimitBoard {
  kv_board::BuiltBoard board = [&] {
    const kv_board::EmptyDrawings drawings;
    auto built = kv_board::build_board(input, drawings);
    return built ? std::move(*built) : kv_board::BuiltBoard{};
  }();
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

void BM_PartChecks(benchmark::State& state) {
  const auto& f = fixture();
  if (f.board.parts.empty()) state.SkipWithError("the benchmark board did not build");
  kv_board::DrcContext context;
  context.board = &f.board;
  for (auto _ : state) {
    kv_board::FindingList findings;
    auto r = kv_board::drc_parts(context, findings);
    if (!r) state.SkipWithError("the part checks failed");
    benchmark::DoNotOptimize(findings);
  }
}

BENCHMARK(BM_ParseDesign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartChecks)->Unit(benchmark::kMillisecond);

}  // namespace
