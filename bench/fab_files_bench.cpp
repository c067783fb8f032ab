// The package files and the panel of large boards:
//   - every layer, drill and drill-map file of the fill benchmark's board (4 layers,
//     160 x 100 mm, 2,000 parts, its zones filled), one thread per file, beside
//     kv-board's build_artwork of that board;
//   - panelize of the document-limit board as a 6 x 6 mouse-bite panel (10 x 10 of it is
//     1.39 m wide, past the geometry kernel's metre, and is refused), beside a plain copy
//     of its artwork lists 36 times.
// Aims: all files within the time of building the artwork ("artworks" at most 1); the
// panel within 3x the plain copy ("copies" at most 3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kv-board/artwork.hpp"
#include "kv-board/build.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-fab/drill_files.hpp"
#include "kv-fab/drillmap.hpp"
#include "kv-fab/files.hpp"
#include "kv-fab/gerber_files.hpp"
#include "kv-fab/panel.hpp"
#include "limit_board.hpp"

namespace {

struct FillFixture {
  kv_board::BuiltBoard board;
  std::vector<kv_board::ZoneFill> fills;
  kv_board::Artwork art;
};

const FillFixture& fill_fixture() {
  static const FillFixture f = [] {
    FillFixture out;
    out.board = kv_board::fill_testing::fill_bench_board();
    // The generated board leaves its pads' functions unset (a pad without copper), which
    // no copper file may hold; a real build gives every copper pad its function.
    for (auto& pad : out.board.pads)
      if (pad.function.kind == kv_board::PadFunction::Kind::None)
        pad.function.kind = pad.hole ? kv_board::PadFunction::Kind::ComponentPad
                                     : kv_board::PadFunction::Kind::SmdPad;
    kv_board::FillCache cache;
    out.fills = *kv_board::fill_board(out.board, cache, nullptr);
    out.art = *kv_board::build_artwork(out.board, out.fills);
    return out;
  }();
  return f;
}

void BM_BuildArtwork(benchmark::State& state) {
  const auto& f = fill_fixture();
  for (auto _ : state) {
    auto art = kv_board::build_artwork(f.board, f.fills);
    if (!art) state.SkipWithError(art.error().c_str());
    benchmark::DoNotOptimize(art);
  }
}

std::optional<kv_fab::PackageFileKind> layer_kind(const kv_board::BoardLayer& l) {
  using K = kv_fab::PackageFileKind;
  const bool b = l.index != 0;
  switch (l.kind) {
    case 0:
      return l.index == 0 ? K::TopCopper : l.index == 1 ? K::InnerCopper1
                                       : l.index == 2 ? K::InnerCopper2 : K::BottomCopper;
    case 1: return b ? K::BottomSilkscreen : K::TopSilkscreen;
    case 2: return b ? K::BottomSolderMask : K::TopSolderMask;
    case 3: return b ? K::BottomPaste : K::TopPaste;
    default: return std::nullopt;
  }
}

void BM_WriteEveryFile(benchmark::State& state) {
  const auto& f = fill_fixture();
  const kv_fab::FileContext context{"1.0", std::nullopt, std::nullopt, false};
  const auto layers = static_cast<std::uint32_t>(f.board.copper_layers.size());
  for (auto _ : state) {
    std::vector<std::string> out(f.art.layers.size() + 4);
    std::vector<std::thread> jobs;
    for (std::size_t i = 0; i < f.art.layers.size(); ++i) {
      const auto kind = layer_kind(f.art.layers[i].layer);
      if (!kind) continue;
      jobs.emplace_back([&, i, kind] {
        kv_fab::GerberFileRequest r;
        r.title = std::string(kv_fab::title(*kind));
        r.file_function = *kv_fab::package_file_function(*kind, layers);
        auto text = kv_fab::write_layer_gerber(f.art.layers[i], r, context);
        if (!text) std::fprintf(stderr, "%s\n", text.error().message.c_str());
        out[i] = text.value_or("");
      });
    }
    const std::size_t base = f.art.layers.size();
    jobs.emplace_back([&] {
      kv_fab::GerberFileRequest r;
      r.title = "Board outline";
      r.file_function = *kv_fab::package_file_function(kv_fab::PackageFileKind::BoardOutline, layers);
      out[base] = kv_fab::write_outline_gerber(f.art.profile, {}, r, context).value_or("");
    });
    for (const bool plated : {true, false}) {
      jobs.emplace_back([&, plated] {
        kv_fab::DrillFileOptions o;
        o.file_function = *kv_fab::package_file_function(
            plated ? kv_fab::PackageFileKind::PlatedHoles : kv_fab::PackageFileKind::NonPlatedHoles,
            layers);
        o.title = plated ? "Plated holes" : "Non-plated holes";
        out[base + 1 + plated] = kv_fab::write_drill_file(f.art.drills, o, context).value_or("");
      });
    }
    jobs.emplace_back([&] {
      kv_fab::GerberFileRequest r;
      r.title = "Drill map";
      r.file_function = *kv_fab::package_file_function(kv_fab::PackageFileKind::DrillMap, layers);
      out[base + 3] = kv_fab::write_drill_map(f.art.drills, f.art.profile, "Bench", r, context)
                          .value_or("");
    });
    for (auto& j : jobs) j.join();
    std::size_t bytes = 0, empty = 0;
    for (const auto& s : out) {
      bytes += s.size();
      empty += s.empty();
    }
    // Layers that make no file (fab, courtyard) leave their slot empty; every written file
    // has its header at least.
    if (empty > f.art.layers.size() + 4 - jobs.size()) state.SkipWithError("a file failed");
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    benchmark::DoNotOptimize(bytes);
  }
}

struct LimitFixture : limit_board_detail::LimitBoard {
  kv_board::BuiltBoard board = *kv_board::build_board(input, kv_board::EmptyDrawings{});
  kv_board::Artwork art = *kv_board::build_artwork(board);
};

const LimitFixture& limit_fixture() {
  static const LimitFixture f;
  return f;
}

constexpr int COPIES_EACH_WAY = 6;

kv_fab::PanelSpec limit_panel() {
  kv_fab::PanelSpec s;
  s.columns = COPIES_EACH_WAY;
  s.rows = COPIES_EACH_WAY;
  s.spacing = 2;
  s.separation = kv_fab::MouseBites{0.5, 0.8, 5};
  return s;
}

void BM_PlainCopy(benchmark::State& state) {
  const auto& f = limit_fixture();
  for (auto _ : state) {
    kv_board::Artwork out;
    for (const auto& l : f.art.layers) {
      kv_board::ArtLayer copy{{}, {}, {}, l.layer};
      for (int k = 0; k < COPIES_EACH_WAY * COPIES_EACH_WAY; ++k) {
        copy.flashes.insert(copy.flashes.end(), l.flashes.begin(), l.flashes.end());
        copy.draws.insert(copy.draws.end(), l.draws.begin(), l.draws.end());
        copy.regions.insert(copy.regions.end(), l.regions.begin(), l.regions.end());
      }
      out.layers.push_back(std::move(copy));
    }
    for (int k = 0; k < COPIES_EACH_WAY * COPIES_EACH_WAY; ++k)
      out.drills.insert(out.drills.end(), f.art.drills.begin(), f.art.drills.end());
    benchmark::DoNotOptimize(out);
  }
}

void BM_Panelize(benchmark::State& state) {
  const auto& f = limit_fixture();
  const auto spec = limit_panel();
  for (auto _ : state) {
    auto p = kv_fab::panelize(f.art, spec, {}, 200'000);
    if (!p) state.SkipWithError(p.error().message.c_str());
    benchmark::DoNotOptimize(p);
  }
}

BENCHMARK(BM_BuildArtwork)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteEveryFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Panelize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
