// The documentation pack of the limit design (1,000 parts, 20,000 track
// segments, 10,000 vias): its schematic generated beforehand from the circuit
// of the built-in parts, then the pack made whole (schematic pages, assembly
// drawings of both sides, fabrication drawing, bill of materials, cover,
// framing and writing); against `build_board` of the same design in the same
// run. Aim: the pack within 1x the board build.
//
// And the render request for a 1600 x 1200 board view of the same board,
// against `render_board_picture` of the same request alone. Aim: the request's
// overhead (argument reading and the text) under 5 %.
#include <benchmark/benchmark.h>

#include "kv-board/build.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-pdf/entry.hpp"
#include "kv-render/board/mod.hpp"
#include "kv-render/tool/mod.hpp"
#include "kv-schematic/lib.hpp"
#include "limit_board.hpp"

namespace {

struct Fixture : limit_board_detail::LimitBoard {
  kv_board::BuiltBoard board = *kv_board::build_board(input, kv_board::EmptyDrawings{});
  kv_library::Library library = kv_library::builtin_library();
  kv_circuit::Circuit circuit = kv_circuit::build_circuit(design, library);
  kv_schematic::GeneratedSchematic schematic =
      kv_schematic::generate_schematic(circuit, library, design.schematic, {"Limit", std::nullopt, false});
  std::vector<kv_fab::BomLine> rows = [&] {
    std::vector<kv_fab::BomLine> out;
    for (const auto& p : board.parts)
      out.push_back({.designators = {p.designator}, .value = p.value.value_or(""), .footprint = p.footprint});
    return out;
  }();
  kv_pdf::BoardSource source() const {
    return {.design_name = "Limit", .design = &design, .circuit = &circuit, .schematic = &schematic,
            .board = board, .bom_rows = rows};
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_BuildBoardReference(benchmark::State& state) {
  const auto& f = fixture();
  const kv_board::EmptyDrawings drawings;
  for (auto _ : state) benchmark::DoNotOptimize(kv_board::build_board(f.input, drawings));
}

void BM_DocumentationPack(benchmark::State& state) {
  const auto& f = fixture();
  const auto source = f.source();
  auto options = kv_pdf::PdfOptions::make();
  options.set_timestamp("2024-05-01T10:00:00Z");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto file = kv_pdf::make_pdf_with_board(kv_pdf::DocumentKind::Documentation, source, options);
    if (!file) {
      state.SkipWithError(file.error().c_str());
      return;
    }
    bytes = file->size();
    benchmark::DoNotOptimize(file);
  }
  state.counters["sheets"] = static_cast<double>(f.schematic.sheets.size());
  state.counters["symbols"] = static_cast<double>(f.schematic.symbols.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// Each document of the pack alone, to see where the pack's time goes. Arg: the kind.
void BM_SingleDocument(benchmark::State& state) {
  const auto& f = fixture();
  const auto source = f.source();
  const auto options = kv_pdf::PdfOptions::make();
  const auto kind = static_cast<kv_pdf::DocumentKind>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kv_pdf::make_pdf_with_board(kind, source, options));
}

void BM_BoardPictureReference(benchmark::State& state) {
  const auto& f = fixture();
  kv_render::BoardViewRequest r;
  r.width = 1600;
  r.height = 1200;
  for (auto _ : state) benchmark::DoNotOptimize(kv_render::render_board_picture(r, {&f.board}));
}

void BM_RenderRequestBoard(benchmark::State& state) {
  const auto& f = fixture();
  const auto args = *kv_json::parse_json_value(R"({"view":"board","width":1600,"height":1200})");
  const kv_render::RenderInputs inputs{.board = &f.board};
  for (auto _ : state) {
    auto r = kv_render::run_render_request(inputs, args);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_BuildBoardReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentationPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleDocument)->Arg(0)->Arg(1)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardPictureReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderRequestBoard)->Unit(benchmark::kMillisecond);

}  // namespace
