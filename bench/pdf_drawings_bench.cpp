// The drawings of the limit board (1,000 parts with 2 to 64 pads, 20,000 track segments,
// 10,000 vias): both assembly sides, the fabrication drawing with a 3 x 2 mouse-bite
// panel, and the bill of materials, each framed and written to PDF bytes; against
// building the same board, measured in the same run.
#include <benchmark/benchmark.h>

#include "kv-board/build.hpp"
#include "kv-pdf/assembly.hpp"
#include "kv-pdf/bom.hpp"
#include "kv-pdf/fab.hpp"
#include "kv-pdf/frame.hpp"
#include "kv-pdf/pdf.hpp"
#include "limit_board.hpp"

namespace {

struct Fixture : limit_board_detail::LimitBoard {
  kv_board::BuiltBoard board = *kv_board::build_board(input, kv_board::EmptyDrawings{});
  std::vector<kv_fab::BomLine> rows = [&] {
    std::vector<kv_fab::BomLine> out;
    for (const auto& p : board.parts)
      out.push_back({.designators = {p.designator}, .value = p.value.value_or(""), .footprint = p.footprint,
                     .lcsc = "C" + std::to_string(p.designator.size() * 7)});
    return out;
  }();
  std::vector<kv_pdf::BomPrice> prices = {{.price = 0.01, .stock = 120000, .lcsc = "C14", .currency = "USD",
                                           .checked = "2024-05-01"}};
  kv_pdf::FabPlanFigures plan = [&] {
    kv_pdf::FabPlanFigures p{.process = board.process.process, .options = board.process.options};
    kv_fab::PanelSpec s;
    s.columns = 3;
    s.rows = 2;
    s.spacing = 2;
    s.separation = kv_fab::MouseBites{0.5, 0.8, 5};
    p.panel = s;
    return p;
  }();
  kv_pdf::BoardSource source() const {
    return {.design_name = "Limit", .prices = prices, .board = board, .bom_rows = rows, .fab_plan = &plan};
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

std::size_t written(std::vector<kv_pdf::PdfPage> pages, const std::vector<kv_pdf::OutlineItem>& outline) {
  const auto n = pages.size();
  auto framed = kv_pdf::frame_pages(std::move(pages), {.design_name = "Limit"}, n);
  auto bytes = kv_pdf::write_pdf_document(framed, outline, {.title = "Limit"});
  return bytes ? bytes->size() : 0;
}

void BM_AllThreeDocuments(benchmark::State& state) {
  const auto& f = fixture();
  const auto source = f.source();
  const auto options = kv_pdf::PdfOptions::make();
  for (auto _ : state) {
    std::size_t total = 0;
    std::vector<kv_pdf::PdfPage> pages;
    std::vector<kv_pdf::OutlineItem> outline;
    for (int side : {0, 1})
      if (auto d = kv_pdf::draw_assembly_drawing(source, options, side)) {
        for (const auto& item : d->outline) outline.push_back(item.shifted(pages.size()));
        for (auto& p : d->pages) pages.push_back(std::move(p));
      }
    total += written(std::move(pages), outline);
    auto fab = kv_pdf::draw_fabrication_drawing(source, options);
    if (!fab) state.SkipWithError(fab.error().c_str());
    total += written(std::move(fab->pages), fab->outline);
    auto bom = kv_pdf::bom_from_board(source);
    total += written(std::move(bom.pages), bom.outline);
    benchmark::DoNotOptimize(total);
  }
}

void BM_AssemblyBothSides(benchmark::State& state) {
  const auto source = fixture().source();
  const auto options = kv_pdf::PdfOptions::make();
  for (auto _ : state)
    for (int side : {0, 1})
      if (auto d = kv_pdf::draw_assembly_drawing(source, options, side))
        benchmark::DoNotOptimize(written(std::move(d->pages), d->outline));
}

void BM_FabricationWithPanel(benchmark::State& state) {
  const auto source = fixture().source();
  const auto options = kv_pdf::PdfOptions::make();
  for (auto _ : state) {
    auto fab = kv_pdf::draw_fabrication_drawing(source, options);
    if (!fab) state.SkipWithError(fab.error().c_str());
    benchmark::DoNotOptimize(written(std::move(fab->pages), fab->outline));
  }
}

void BM_BillOfMaterials(benchmark::State& state) {
  const auto source = fixture().source();
  for (auto _ : state) {
    auto bom = kv_pdf::bom_from_board(source);
    benchmark::DoNotOptimize(written(std::move(bom.pages), bom.outline));
  }
}

// The reference: the board build of the same design.
void BM_BuildBoardReference(benchmark::State& state) {
  const auto& f = fixture();
  const kv_board::EmptyDrawings drawings;
  for (auto _ : state) benchmark::DoNotOptimize(kv_board::build_board(f.input, drawings));
}

BENCHMARK(BM_BuildBoardReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllThreeDocuments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssemblyBothSides)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FabricationWithPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillOfMaterials)->Unit(benchmark::kMillisecond);

}  // namespace
