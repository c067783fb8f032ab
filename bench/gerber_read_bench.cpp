// The Gerber reader and the image geometry on the copper layers of the fill benchmark's
// board (4 layers, 160 x 100 mm, 2,000 parts, its zones filled), written by our writer:
//   - reading the four files (from disk, as libgerbv does), beside libgerbv's own
//     gerbv_create_rs274x_image_from_filename of the same files when libgerbv is there;
//   - image_geometry of the four images, beside one kernel union of the same objects'
//     shapes (computed beforehand).
// Aims: reading at least 3x faster than libgerbv ("speed" above 3); image_geometry within
// 1.5x the bare union ("unions" at most 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-geom/boolean.hpp"
#include "kv-gerber/gerber_image.hpp"
#include "kv-gerber/gerber_reader.hpp"
#include "kv-gerber/gerber_writer.hpp"
#include "board_pad_shapes.hpp"
#include "parse_ratio.hpp"

#ifdef KV_BENCH_LIBGERBV
// libgerbv's header pulls in GTK; the two calls need only opaque pointers.
extern "C" {
void* gerbv_create_rs274x_image_from_filename(const char* filename);
void gerbv_destroy_image(void* image);
}
#endif

namespace {

using namespace kv_gerber;
namespace fs = std::filesystem;

const kv_geom::ArcTolerance TOL{.max_error = 200, .outside = false};


struct Files {
  std::vector<fs::path> paths;
  std::size_t bytes = 0;
  int refused = 0;  // adds the writer refused
  std::string first_refusal;
};

void note(Files& f, const GerberResult<void>& r) {
  if (r) return;
  if (f.refused++ == 0) f.first_refusal = r.error().text();
}

const Files& files() {
  static const Files f = [] {
    const kv_board::BuiltBoard board = kv_board::fill_testing::fill_bench_board();
    kv_board::FillCache cache;
    const auto fills = kv_board::fill_board(board, cache, nullptr);
    Files out;
    const fs::path dir = fs::temp_directory_path() / "kv-gerber-read-bench";
    fs::create_directories(dir);
    const AperFunction conductor = AperFunction::of(AperKind::Conductor);
    const AperFunction smd = AperFunction::smd_pad(PadDefinition::CuDef);
    const AperFunction via = AperFunction::of(AperKind::ViaPad);
    const AperFunction through = AperFunction::of(AperKind::ComponentPad);
    for (std::size_t k = 0; k < board.copper_layers.size(); ++k) {
      const auto code = board.copper_layers[k];
      GerberHeader h;
      h.title = "Copper " + std::to_string(k + 1);
      h.software_version = "1.1.0";
      h.file_function = FileFunction::copper(
          static_cast<std::uint32_t>(k + 1),
          k == 0 ? CopperSide::Top
                 : (k + 1 == board.copper_layers.size() ? CopperSide::Bot : CopperSide::Inr));
      const bool inner = k != 0 && k + 1 != board.copper_layers.size();
      // Attributes as comments: libgerbv complains of every X2 command, and its complaints
      // (which crash it when they pile up) would be timed as parsing.
      GerberWriter w = *GerberWriter::new_(h, true, true);
      if (fills)
        for (const auto& z : *fills)
          if (z.layer == code && !z.copper.empty())
            note(out, w.add_region(z.copper, conductor, {}));
      for (const auto& t : board.tracks) {
        if (t.layer != code) continue;
        for (const auto& piece : t.pieces) {
          if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece))
            note(out, w.add_segment(line->a, line->b, t.width, conductor, {}));
          else
            note(out,
                 w.add_arc(std::get<kv_geom::CircularArc>(piece.piece), t.width, conductor, {}));
        }
      }
      for (const auto& p : board.pads) {
        if (std::find(p.layers.begin(), p.layers.end(), code) == p.layers.end()) continue;
        note(out, w.add_pad(gerber_pad_shape(p.shape), p.position, p.rotation,
                            p.hole || inner ? through : smd, {}));
      }
      for (const auto& v : board.vias)
        note(out, w.add_pad(GerberPadShape::circle(v.diameter), v.position, 0.0, via, {}));
      const std::string text = write_gerber(std::move(w));
      out.bytes += text.size();
      const fs::path p = dir / ("copper-" + std::to_string(k + 1) + ".gbr");
      std::ofstream(p, std::ios::binary) << text;
      out.paths.push_back(p);
    }
    if (out.refused)
      std::fprintf(stderr, "%d adds refused, the first: %s\n", out.refused,
                   out.first_refusal.c_str());
    return out;
  }();
  return f;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<GerberImage> read_all() {
  std::vector<GerberImage> images;
  for (const fs::path& p : files().paths) images.push_back(*read_gerber(slurp(p)));
  return images;
}

const std::vector<GerberImage>& images() {
  static const std::vector<GerberImage> i = read_all();
  return i;
}

// Every object's shape, as image_geometry makes them.
const std::vector<std::vector<PolygonSet>>& shapes() {
  static const std::vector<std::vector<PolygonSet>> s = [] {
    std::vector<std::vector<PolygonSet>> out;
    for (const GerberImage& image : images()) {
      FlashCache cache;
      out.emplace_back();
      for (const ImageObject& o : image.objects)
        out.back().push_back(*object_geometry(image, o, TOL, cache));
    }
    return out;
  }();
  return s;
}

void read_ours() {
  for (const fs::path& p : files().paths) {
    auto image = read_gerber(slurp(p));
    benchmark::DoNotOptimize(image->objects.data());
  }
}

void BM_LibgerbvParse(benchmark::State& state) {
#ifdef KV_BENCH_LIBGERBV
  run_reference(state, [] {
    for (const fs::path& p : files().paths) {
      void* image = gerbv_create_rs274x_image_from_filename(p.c_str());
      if (!image) std::abort();
      gerbv_destroy_image(image);
    }
  });
#else
  state.SkipWithError("libgerbv isn't installed");
#endif
}
BENCHMARK(BM_LibgerbvParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadGerber(benchmark::State& state) {
  std::size_t objects = 0;
  for (const GerberImage& i : images()) objects += i.objects.size();
  state.counters["bytes"] = static_cast<double>(files().bytes);
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["refused_adds"] = files().refused;
#ifdef KV_BENCH_LIBGERBV
  run_speed_against(
      state,
      [] {
        for (const fs::path& p : files().paths)
          gerbv_destroy_image(gerbv_create_rs274x_image_from_filename(p.c_str()));
      },
      "speed", read_ours);
#else
  for (auto _ : state) read_ours();
#endif
}
BENCHMARK(BM_ReadGerber)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void union_all() {
  for (const auto& layer : shapes()) {
    auto u = kv_geom::union_rings(layer);
    benchmark::DoNotOptimize(u->polygons.data());
  }
}

void BM_KernelUnion(benchmark::State& state) {
  run_reference(state, union_all);
}
BENCHMARK(BM_KernelUnion)->Unit(benchmark::kMillisecond)->MinTime(4.0);

void BM_ImageGeometry(benchmark::State& state) {
  run_against(state, union_all, "unions", [] {
    for (const GerberImage& image : images()) {
      auto g = image_geometry(image, TOL);
      benchmark::DoNotOptimize(g->polygons.data());
    }
  });
}
BENCHMARK(BM_ImageGeometry)->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();
