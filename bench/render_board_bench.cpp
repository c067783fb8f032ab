// Board pictures of the limit board with its pours at 1600 × 1200, as made and
// as a diagram, whole and zoomed to one part, on 1 and 16 threads; against
// cairo filling the same copper (pads, tracks and pours of the drawn layers as
// one path per colour, no culling, no labels) and encoding that canvas. And the
// 3D view of a generated mesh of 1,000,000 triangles on 1 and 16 threads,
// against the raster pass alone on one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

#include <tbb/global_control.h>

#include "kv-board/build.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/zone_fill.hpp"
#include "kv-render/board/draw.hpp"
#include "kv-render/board/mod.hpp"
#include "kv-render/png.hpp"
#include "kv-render/view3d.hpp"
#include "limit_board.hpp"

namespace {

struct Fixture : limit_board_detail::LimitBoard {
  kv_board::BuiltBoard board = *kv_board::build_board(input, kv_board::EmptyDrawings{});
  std::vector<kv_board::ZoneFill> fills = [&] {
    kv_board::FillCache cache;
    auto poured = kv_board::fill_board(board, cache, nullptr);
    return poured ? std::move(*poured) : std::vector<kv_board::ZoneFill>{};
  }();
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

kv_render::BuiltBoardView view_of(const Fixture& f) {
  kv_render::BuiltBoardView v;
  v.board = &f.board;
  v.fills = f.fills;
  return v;
}

// Args: style (0 as made, 1 diagram), zoomed, threads.
void BM_BoardPicture(benchmark::State& state) {
  const Fixture& f = fixture();
  kv_render::BoardViewRequest r;
  r.width = 1600;
  r.height = 1200;
  r.style = state.range(0) ? kv_render::RenderStyle::Diagram : kv_render::RenderStyle::Fab;
  if (state.range(1)) r.focus = kv_render::BoardFocus{kv_render::BoardFocus::Kind::Part, f.board.parts[7].id, {0, 0}, {0, 0}};
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(2)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto pic = kv_render::render_board_picture(r, view_of(f));
    if (!pic) {
      state.SkipWithError(pic.error().c_str());
      return;
    }
    bytes = pic->png.size();
    benchmark::DoNotOptimize(pic->png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.counters["fills"] = static_cast<double>(f.fills.size());
  state.counters["texts"] = static_cast<double>(f.board.texts.size());
  state.counters["parts"] = static_cast<double>(f.board.parts.size());
}
BENCHMARK(BM_BoardPicture)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: the drawn layers' copper straight into cairo, one path a colour.
void BM_CairoCopperReference(benchmark::State& state) {
  const Fixture& f = fixture();
  const bool diagram = state.range(0) != 0;
  const auto layers = *kv_render::resolve_board_layers(
      f.board, kv_render::RenderSide::Top, diagram ? kv_render::RenderStyle::Diagram : kv_render::RenderStyle::Fab, {});
  const auto focus = *kv_render::zoom_view(f.board, {}, std::nullopt);
  const auto g = kv_render::board_view_geometry(1600, 1200, kv_render::RenderSide::Top, focus.view);
  const auto px = [&](kv_geom::Coord x) { return static_cast<float>(g.view.x0 + g.view.sx * (x * 1e-6)); };
  const auto py = [&](kv_geom::Coord y) { return static_cast<float>(g.view.y0 + g.view.sy * (y * 1e-6)); };
  const auto ring = [&](kv_render::PathBuilder& b, std::span<const kv_geom::Point> pts) {
    if (pts.empty()) return;
    b.move_to(px(pts[0].x), py(pts[0].y));
    for (std::size_t i = 1; i < pts.size(); ++i) b.line_to(px(pts[i].x), py(pts[i].y));
    b.close();
  };
  const kv_geom::ArcTolerance tol{std::max<kv_geom::Coord>(20, static_cast<kv_geom::Coord>(250000 / g.view.s)), false};
  for (auto _ : state) {
    auto canvas = kv_render::Canvas::make(1600, 1200);
    canvas->clear({230, 233, 227, 255});
    for (kv_render::CopperLayer layer : layers.copper) {
      const auto code = static_cast<kv_board::CopperCode>(layer);
      const kv_render::Rgba colour = kv_render::copper_layer_colour(layer);
      kv_render::PathBuilder pours, pads;
      for (const auto& fill : f.fills)
        if (fill.layer == code)
          for (const auto& piece : fill.pieces)
            for (const auto& poly : piece.polygons().polygons)
              for (const kv_geom::Contour& c : poly.rings()) ring(pours, c.points);
      if (auto p = std::move(pours).finish()) canvas->fill_path_even_odd(*p, colour);
      std::map<kv_geom::Coord, kv_render::PathBuilder> widths;
      for (const auto& t : f.board.tracks) {
        if (t.layer != code) continue;
        for (const auto& piece : t.pieces)
          if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece)) {
            auto& b = widths[t.width];
            b.move_to(px(line->a.x), py(line->a.y));
            b.line_to(px(line->b.x), py(line->b.y));
          }
      }
      for (auto& [w, b] : widths)
        if (auto p = std::move(b).finish())
          canvas->stroke_path(*p, colour, static_cast<float>(w * 1e-6 * g.view.s), kv_render::LineCap::Round);
      for (const auto& pad : f.board.pads)
        if (pad.on_layer(code))
          if (auto outline = pad.copper_polygons(tol)) ring(pads, outline->points);
      if (auto p = std::move(pads).finish()) canvas->fill_path(*p, colour);
    }
    auto png = kv_render::encode_canvas_png(*canvas);
    benchmark::DoNotOptimize(png.data());
  }
}
BENCHMARK(BM_CairoCopperReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A grid of 500 × 1000 little tent pairs: 1,000,000 triangles over 100 × 50 mm.
const kv_render::Mesh3d& big_mesh() {
  static const kv_render::Mesh3d mesh = [] {
    kv_render::Mesh3d m;
    constexpr int nx = 1000, ny = 500;
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) {
        m.positions.push_back(i * 0.1f);
        m.positions.push_back(j * 0.1f);
        m.positions.push_back(0.3f * std::sin(i * 0.05f) * std::cos(j * 0.07f));
      }
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const auto a = static_cast<std::uint32_t>(j * (nx + 1) + i);
        m.indices.insert(m.indices.end(), {a, a + 1, a + nx + 2, a, a + nx + 2, a + nx + 1});
      }
    m.colors.uniform = {29, 107, 70};
    m.groups.push_back({"board", "", 0, static_cast<std::uint32_t>(m.indices.size() / 3)});
    return m;
  }();
  return mesh;
}

void BM_View3d(benchmark::State& state) {
  const auto& mesh = big_mesh();
  kv_render::View3dRequest r{{kv_render::ViewDirection::Kind::Iso}, {}, {}, 1600, 1200};
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto pic = kv_render::render_view3d(mesh, r);
    if (!pic) {
      state.SkipWithError(pic.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(pic->png.data());
  }
  state.counters["triangles"] = static_cast<double>(mesh.indices.size() / 3);
}
BENCHMARK(BM_View3d)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the raster pass alone on one thread, on the same projection.
void BM_View3dRasterOnly(benchmark::State& state) {
  const auto& mesh = big_mesh();
  const auto cam = *kv_render::camera_for({kv_render::ViewDirection::Kind::Iso});
  const std::size_t w2 = 2 * 1600, h2 = 2 * (1200 - 27);
  std::vector<kv_render::ProjectedVertex> v(mesh.positions.size() / 3);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double x = mesh.positions[3 * i], y = mesh.positions[3 * i + 1], z = mesh.positions[3 * i + 2];
    const double s = 28;
    v[i] = {w2 / 2.0 + 2 * s * (x * cam.right.x + y * cam.right.y - 50),
            h2 / 2.0 - 2 * s * (x * cam.up.x + y * cam.up.y + z * cam.up.z), x * cam.toward.x + y * cam.toward.y};
  }
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
  for (auto _ : state) {
    auto grid = kv_render::rasterise(v, mesh.indices, w2, h2);
    benchmark::DoNotOptimize(grid.triangle.data());
  }
}
BENCHMARK(BM_View3dRasterOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
