// The PDF engine on the limit board (1,000 parts): its parts as a placement-list
// table over 60 pages written by write_pdf_document, beside zlib's compress2 at
// level 6 of the same content streams; and designator labels for every part on one
// A3 drawing, beside the same placement with each grid a single cell (a linear scan
// of every obstacle and placed label).
//
// The writer computes the file's /ID hash beside its deflates, on a second thread
// of the pool: compare the wall times ("Time"), not the calling thread's CPU time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "kv-board/build.hpp"
#include "kv-pdf/labels.hpp"
#include "kv-pdf/parts.hpp"
#include "kv-pdf/pdf.hpp"
#include "kv-pdf/table.hpp"
#include "limit_board.hpp"

namespace {

struct Fixture : limit_board_detail::LimitBoard {
  kv_board::BuiltBoard board = [&] {
    const kv_board::EmptyDrawings drawings;
    return *kv_board::build_board(input, drawings);
  }();
  std::vector<kv_pdf::PdfPage> pages;
  std::vector<std::string> streams;  // the pages' content streams, uncompressed
  std::vector<kv_pdf::DesignatorLabel> labels;
  std::vector<kv_pdf::LabelObstacle> obstacles;
  kv_pdf::PdfBox area{10, 10, 410, 287};

  Fixture() {
    const kv_pdf::PartsListSource source{board, {}, {}, nullptr};
    const auto parts = kv_pdf::sort_by_designator(kv_pdf::list_assembled_parts(source));
    kv_pdf::PdfTable table;
    for (const char* h : {"Ref", "Value", "Package", "X (mm)", "Y (mm)", "Rot", "Side", "Note"})
      table.columns.push_back({h, false, kv_pdf::ColumnAlign::Left});
    const auto rows = kv_pdf::placement_list_rows(parts, {0, 0});
    while (table.rows.size() < 4000) table.rows.insert(table.rows.end(), rows.begin(), rows.end());
    const auto layout = kv_pdf::layout_table(table, 190);
    const auto ranges = kv_pdf::paginate_table(layout, 257, 257);
    for (std::size_t p = 0; p < 60 && p < ranges.size(); ++p) {
      kv_pdf::PdfPage page{.width = 210, .height = 297};
      kv_pdf::draw_table(layout, table, page, ranges[p].first, ranges[p].second, 10, 20);
      pages.push_back(std::move(page));
    }
    // The streams as the writer made them: inflated back from its file.
    const auto file = *kv_pdf::write_pdf_document(pages, {}, {.title = "Placement", .subject = ""});
    const std::string text(file.begin(), file.end());
    for (std::size_t at = 0; (at = text.find("/FlateDecode /Length ", at)) != std::string::npos;) {
      const std::size_t s = text.find("stream\n", at) + 7;
      const std::size_t e = text.find("\nendstream", s);
      std::string out(1 << 20, '\0');
      uLongf size = out.size();
      uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(text.data() + s), e - s);
      out.resize(size);
      if (out.starts_with("0 0 0 rg\n") || out.starts_with("0.88235295")) streams.push_back(out);
      at = e;
    }
    // Labels: the board fitted onto the A3 area, y down.
    kv_geom::Rect box = board.parts.front().bounds;
    for (const auto& p : board.parts) box = kv_geom::Rect::union_(box, p.bounds);
    const double scale = std::min(400.0 / double(box.width()), 277.0 / double(box.height()));
    auto page_box = [&](const kv_geom::Rect& r) {
      return kv_pdf::PdfBox{
          10 + double(r.min_x - box.min_x) * scale, 10 + double(box.max_y - r.max_y) * scale,
          10 + double(r.max_x - box.min_x) * scale, 10 + double(box.max_y - r.min_y) * scale};
    };
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
      const auto& part = board.parts[i];
      const kv_pdf::PdfBox body = page_box(part.bounds);
      labels.push_back({part.designator,
                        std::nullopt,
                        i,
                        {(body.min_x + body.max_x) / 2, (body.min_y + body.max_y) / 2},
                        body,
                        1.5,
                        0,
                        false});
      obstacles.push_back({i, {kv_pdf::ObstacleShape::PartBody{body}}});
      for (std::size_t k = part.pads.begin; k < part.pads.end; ++k) {
        const kv_pdf::PdfBox b = page_box(board.pads[k].bounds());
        obstacles.push_back({i,
                             {kv_pdf::ObstacleShape::Ring{{{b.min_x, b.min_y},
                                                           {b.max_x, b.min_y},
                                                           {b.max_x, b.max_y},
                                                           {b.min_x, b.max_y}}}}});
      }
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_WritePlacementList60Pages(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto file = kv_pdf::write_pdf_document(f.pages, {}, {.title = "Placement", .subject = ""});
    benchmark::DoNotOptimize(file);
  }
  state.counters["pages"] = double(f.pages.size());
}

void BM_DeflateContentStreams(benchmark::State& state) {
  const auto& f = fixture();
  std::vector<Bytef> out(1 << 22);
  for (auto _ : state) {
    for (const auto& s : f.streams) {
      uLongf size = out.size();
      compress2(out.data(), &size, reinterpret_cast<const Bytef*>(s.data()), s.size(), 6);
      benchmark::DoNotOptimize(size);
    }
  }
  state.counters["streams"] = double(f.streams.size());
}

void BM_PlaceLabelsGrid(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto placed = kv_pdf::place_designator_labels(f.labels, f.obstacles, f.area);
    benchmark::DoNotOptimize(placed);
  }
  state.counters["labels"] = double(f.labels.size());
}

void BM_PlaceLabelsLinearScan(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    kv_pdf::LabelIndex index = kv_pdf::LabelIndex::make({}, f.area);
    // One cell each: every query visits every obstacle and every placed item.
    index.obstacle_grid = kv_pdf::CellGrid::make({0, 0, 1, 1});
    index.placed_grid = kv_pdf::CellGrid::make({0, 0, 1, 1});
    for (std::size_t i = 0; i < f.obstacles.size(); ++i)
      index.obstacle_grid.insert(static_cast<std::uint32_t>(i), {0, 0, 0, 0});
    index.obstacle_stamps.assign(f.obstacles.size(), 0);
    index.obstacles = f.obstacles;
    auto placed = kv_pdf::place_labels_in(index, f.labels);
    benchmark::DoNotOptimize(placed);
  }
}

BENCHMARK(BM_WritePlacementList60Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateContentStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceLabelsGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceLabelsLinearScan)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
