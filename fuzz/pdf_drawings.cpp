// The drawings of a built board on boards made from the input (every 7 bytes a pad,
// track, arc, via, round or slotted hole or keep-out), with input-made options, panel
// specifications, a stack-up choice and price records: both assembly sides, the
// fabrication drawing with its panel page and the bill of materials, each framed and
// written. Never a crash, every drawn number finite, and each document either pages that
// write or one of the drawings' sentences.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_items.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-pdf/assembly.hpp"
#include "kv-pdf/bom.hpp"
#include "kv-pdf/fab.hpp"
#include "kv-pdf/frame.hpp"
#include "kv-pdf/pdf.hpp"

namespace {

using namespace kv_board;
using board_items::Reader;

void check_finite(const std::vector<kv_pdf::PdfPage>& pages) {
  auto finite = [](kv_pdf::PdfPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  for (const auto& page : pages)
    for (const auto& op : page.ops) {
      if (const auto* path = std::get_if<kv_pdf::PdfPath>(&op)) {
        for (const auto& s : path->segments)
          if (!finite(s.p1) || !finite(s.p2) || !finite(s.p3)) std::abort();
        if (path->stroke && !std::isfinite(path->stroke->width)) std::abort();
      } else {
        const auto& t = std::get<kv_pdf::TextRun>(op);
        if (!finite(t.at) || !std::isfinite(t.size) || !std::isfinite(t.rotation)) std::abort();
      }
    }
}

void write(std::vector<kv_pdf::PdfPage> pages, const std::vector<kv_pdf::OutlineItem>& outline) {
  check_finite(pages);
  const auto count = pages.size();
  auto framed = kv_pdf::frame_pages(std::move(pages), {.design_name = "Fuzz"}, count);
  auto file = kv_pdf::write_pdf_document(framed, outline, {.title = "Fuzz"});
  if (!file && file.error() != "The document has no pages.") std::abort();
}

double length(Reader& in) {
  const std::uint8_t b = in.byte();
  return b == 255 ? -1.0 : b / 20.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t mode = in.byte();
  const std::vector<CopperCode> layers = board_items::layers_of(mode);
  const Coord w = 5'000'000 + Coord{in.byte()} * 1'000'000, h = 5'000'000 + Coord{in.byte()} * 1'000'000;

  kv_pdf::PdfOptions options = kv_pdf::PdfOptions::make();
  options.show_values = (mode & 4) != 0;
  options.state_ipc_class = (mode & 8) != 0;
  options.ipc_class = in.byte();

  kv_fab::PanelSpec spec;
  spec.columns = 1 + in.byte() % 4;
  spec.rows = 1 + in.byte() % 3;
  spec.spacing = length(in);
  spec.rails = {length(in), static_cast<kv_fab::RailSides>(in.byte() % 4)};
  if (in.byte() & 1) spec.fiducials = kv_fab::Fiducials{length(in), length(in), length(in), length(in)};
  if (in.byte() & 1) spec.tooling_holes = kv_fab::ToolingHoles{length(in), length(in), length(in)};
  if (in.byte() & 1)
    spec.separation = kv_fab::VScore{};
  else
    spec.separation = kv_fab::MouseBites{length(in), length(in), length(in)};

  std::vector<kv_pdf::BomPrice> prices;
  for (int i = in.byte() % 4; i > 0; --i) {
    const std::uint8_t b = in.byte();
    prices.push_back({.price = b & 1 ? std::optional<double>(b / 7.0) : std::nullopt,
                      .stock = b & 2 ? std::optional<std::uint64_t>(std::uint64_t{b} << (b % 40)) : std::nullopt,
                      .lcsc = "C" + std::to_string(b % 5),
                      .currency = b & 4 ? "EUR" : "USD",
                      .checked = b & 8 ? std::optional<std::string>("2024-0" + std::to_string(b % 9) + "-01Z")
                                       : std::nullopt,
                      .jlc_class = static_cast<kv_pdf::JlcClass>(b % 4)});
  }

  fill_testing::FillBoard fb(w, h, layers);
  fb.nets({"GND", "A", "B", "C"});
  board_items::add_items(in, fb, layers, 4, 24, w, h, {});
  BuiltBoard board = fb.build();
  // Some parts to the bottom, some left off or board-only, by the remaining bytes.
  for (auto& part : board.parts) {
    const std::uint8_t b = in.byte();
    part.bottom = (b & 1) != 0;
    part.do_not_place = (b & 2) != 0;
    if (b & 4) part.exclude_from_bom = part.exclude_from_position = true;
    part.placed = (b & 8) == 0;
  }
  std::vector<kv_fab::BomLine> rows;
  for (const auto& part : board.parts)
    rows.push_back({.designators = {part.designator}, .value = "v", .footprint = part.footprint,
                    .lcsc = "c" + std::to_string(part.designator.size() % 5)});

  kv_pdf::FabPlanFigures plan{.process = board.process.process, .options = board.process.options};
  if (mode & 16) plan.panel = spec;
  if ((mode & 32) && plan.process.process && !plan.process.process->stackups.empty())
    plan.stackup = plan.process.process->stackups[in.byte() % plan.process.process->stackups.size()];
  kv_pdf::BoardSource source{.design_name = "Fuzz", .prices = prices, .board = board, .bom_rows = rows,
                             .fab_plan = (mode & 64) ? &plan : nullptr};

  for (int side : {0, 1})
    if (auto drawn = kv_pdf::draw_assembly_drawing(source, options, side))
      write(std::move(drawn->pages), drawn->outline);
  auto fab = kv_pdf::draw_fabrication_drawing(source, options);
  if (fab)
    write(std::move(fab->pages), fab->outline);
  else if (fab.error() != "The board has no outline to draw.")
    std::abort();
  auto bom = kv_pdf::bom_from_board(source);
  if (bom.pages.empty()) std::abort();
  write(std::move(bom.pages), bom.outline);
  return 0;
}
