// The copper check and the preview on the written files of the fill benchmark's board
// (4 layers, 160 x 100 mm, 2,000 parts, its zones filled), read back as a fab set:
//   - check_fab_set_copper (image geometry of the four layers, the islands, the plated
//     holes, the netlist's points) beside kv-board's board_connectivity of the same board;
//   - render_gerber_preview of the top and the bottom at 2048 x 1280 (per side) beside one
//     bare cairo fill of the top copper at that size.
// Aims: the copper check within 2x the board's own connectivity ("boards" at most 2); a
// side picture within 3x the bare fill ("fills" at most 3).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kv-board/connectivity.hpp"
#include "kv-board/fill.hpp"
#include "kv-board/tests/fill_boards.hpp"
#include "kv-gerber/excellon_reader.hpp"
#include "kv-gerber/excellon_writer.hpp"
#include "kv-gerber/fabset.hpp"
#include "kv-gerber/gerber_reader.hpp"
#include "kv-gerber/gerber_writer.hpp"
#include "kv-gerber/ipc356.hpp"
#include "kv-gerber/preview.hpp"
#include "board_pad_shapes.hpp"
#include "parse_ratio.hpp"

namespace {

using namespace kv_gerber;

const kv_geom::ArcTolerance TOL{.max_error = 200, .outside = false};

struct Fixture {
  kv_board::BuiltBoard board;
  std::vector<kv_board::ZoneFill> fills;
  FabSet set;
  PreviewLayers layers;
  std::size_t holes = 0;
  std::size_t points = 0;
};

GerberHeader header(std::string title, FileFunction function) {
  GerberHeader h;
  h.title = std::move(title);
  h.software_version = "1.1.0";
  h.file_function = std::move(function);
  return h;
}

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture out;
    out.board = kv_board::fill_testing::fill_bench_board();
    kv_board::FillCache cache;
    out.fills = *kv_board::fill_board(out.board, cache, nullptr);
    const kv_board::BuiltBoard& board = out.board;
    const AperFunction conductor = AperFunction::of(AperKind::Conductor);
    const AperFunction smd = AperFunction::smd_pad(PadDefinition::CuDef);
    const AperFunction via = AperFunction::of(AperKind::ViaPad);
    const AperFunction through = AperFunction::of(AperKind::ComponentPad);
    const std::size_t n = board.copper_layers.size();
    for (std::size_t k = 0; k < n; ++k) {
      const auto code = board.copper_layers[k];
      const bool inner = k != 0 && k + 1 != n;
      GerberWriter w = *GerberWriter::new_(
          header("Copper", FileFunction::copper(static_cast<std::uint32_t>(k + 1),
                                                k == 0  ? CopperSide::Top
                                                : inner ? CopperSide::Inr
                                                        : CopperSide::Bot)),
          false, false);
      for (const auto& z : out.fills)
        if (z.layer == code && !z.copper.empty()) (void)w.add_region(z.copper, conductor, {});
      for (const auto& t : board.tracks) {
        if (t.layer != code) continue;
        for (const auto& piece : t.pieces) {
          if (const auto* line = std::get_if<kv_board::TrackPiece::Line>(&piece.piece))
            (void)w.add_segment(line->a, line->b, t.width, conductor, {});
          else
            (void)w.add_arc(std::get<kv_geom::CircularArc>(piece.piece), t.width, conductor, {});
        }
      }
      for (const auto& p : board.pads)
        if (std::find(p.layers.begin(), p.layers.end(), code) != p.layers.end())
          (void)w.add_pad(gerber_pad_shape(p.shape), p.position, p.rotation,
                          p.hole || inner ? through : smd, {});
      for (const auto& v : board.vias)
        (void)w.add_pad(GerberPadShape::circle(v.diameter), v.position, 0.0, via, {});
      const FileRole role{RoleKind::Copper, 0, static_cast<std::int32_t>(k + 1), 0};
      out.set.push_back({"copper", *read_gerber(write_gerber(std::move(w))), role});
    }
    // Plated holes of every through pad and via, and the netlist of every pad and via.
    ExcellonWriter drill = *ExcellonWriter::new_(
        header("Plated holes",
               FileFunction::plated_drill(1, static_cast<std::uint32_t>(n), DrillSpan::Through)),
        false, false);
    TestNetlist netlist;
    netlist.job = "bench";
    const auto net_name = [&](std::optional<std::size_t> net) {
      return net && *net < board.nets.size() ? board.nets[*net].name : std::string();
    };
    ExcellonWriter npth = *ExcellonWriter::new_(
        header("Non-plated holes", FileFunction::non_plated_drill(1, static_cast<std::uint32_t>(n),
                                                                  DrillSpan::Through)),
        false, false);
    for (const auto& h : board.holes) {
      if (h.kind == 0) continue;  // via holes come with the vias below
      ExcellonWriter& w = h.plated ? drill : npth;
      const AperFunction function =
          h.plated ? AperFunction::component_drill(false) : AperFunction::mechanical_drill();
      if (h.shape == kv_board::BoardHole::Shape::Slot)
        (void)w.add_slot(h.start.x, h.start.y, h.end.x, h.end.y, h.diameter, function);
      else
        (void)w.add_hole(h.centre.x, h.centre.y, h.diameter, function);
    }
    for (const auto& p : board.pads) {
      TestPoint t;
      t.net = net_name(p.net);
      t.designator = "P" + std::to_string(p.part);
      t.pin = p.number.substr(0, 4);
      t.x = p.position.x;
      t.y = p.position.y;
      if (p.layers.size() > 1) {
        t.hole = TestHole{300'000, true};
      } else {
        t.access = p.layers.empty() || p.layers.front() == board.copper_layers.front()
                       ? 1u
                       : static_cast<std::uint32_t>(n);
      }
      netlist.points.push_back(std::move(t));
    }
    for (const auto& v : board.vias) {
      (void)drill.add_hole(v.position.x, v.position.y, v.drill, AperFunction::via_drill());
      TestPoint t;
      t.net = net_name(v.net);
      t.mid_point = true;
      t.hole = TestHole{v.drill, true};
      t.x = v.position.x;
      t.y = v.position.y;
      netlist.points.push_back(std::move(t));
    }
    out.set.push_back({"plated.drl",
                       *read_excellon(write_excellon(std::move(drill))),
                       {RoleKind::Drill, 1, 1, static_cast<std::int32_t>(n)}});
    out.holes = std::get<DrillFile>(out.set.back().content).holes.size() +
                std::get<DrillFile>(out.set.back().content).slots.size();
    out.set.push_back({"npth.drl",
                       *read_excellon(write_excellon(std::move(npth))),
                       {RoleKind::Drill, 0, 1, static_cast<std::int32_t>(n)}});
    out.set.push_back(
        {"board.ipc", *read_ipc356(*write_ipc356(netlist, "1.1.0")), {RoleKind::Netlist, 0, 0, 0}});
    out.points = netlist.points.size();
    out.layers = *fab_set_preview_layers(out.set, TOL);
    return out;
  }();
  return f;
}

void board_connectivity() {
  const Fixture& f = fixture();
  auto c = kv_board::board_connectivity(f.board, &f.fills);
  benchmark::DoNotOptimize(&c);
}

void BM_BoardConnectivity(benchmark::State& state) {
  (void)fixture();  // built outside the timed loop
  run_reference(state, board_connectivity);
}
BENCHMARK(BM_BoardConnectivity)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CheckFabSetCopper(benchmark::State& state) {
  const Fixture& f = fixture();
  CopperReport last;
  run_against(state, board_connectivity, "boards", [&] {
    auto r = check_fab_set_copper(f.set, TOL);
    if (!r) std::abort();
    last = std::move(*r);
  });
  state.counters["plated_holes"] = static_cast<double>(f.holes);
  state.counters["net_points"] = static_cast<double>(f.points);
  state.counters["split_nets"] = static_cast<double>(last.split_nets.size());
  state.counters["shorts"] = static_cast<double>(last.shorts.size());
  // Shorts among named nets only; the rest put a pad on no net onto a net's copper.
  std::size_t named = 0;
  for (const CopperShort& s : last.shorts)
    named += std::none_of(s.nets.begin(), s.nets.end(),
                          [](const std::string& n) { return n.starts_with("N/C ("); });
  state.counters["named_shorts"] = static_cast<double>(named);
  state.counters["off_copper"] = static_cast<double>(last.off_copper.size());
  state.counters["near_touches"] = static_cast<double>(last.near_touches.size());
}
BENCHMARK(BM_CheckFabSetCopper)->Unit(benchmark::kMillisecond)->Iterations(3);

// Where the copper check's time goes: the image geometry of the four layers alone.
void BM_CopperLayersOnly(benchmark::State& state) {
  const Fixture& f = fixture();
  run_against(state, board_connectivity, "boards", [&] {
    auto layers = fab_set_copper_layers(f.set, TOL);
    if (!layers) std::abort();
    benchmark::DoNotOptimize(layers->data());
  });
}
BENCHMARK(BM_CopperLayersOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

// One even-odd fill of the top copper, mapped as the preview maps it.
void bare_fill() {
  const Fixture& f = fixture();
  const Rect extent = *preview_extent(f.layers);
  const PreviewView view = *fit_preview_view(extent, 2048, 1280, false);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(view.width),
                                                  static_cast<int>(view.height));
  cairo_t* cr = cairo_create(s);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (const auto& polygon : f.layers.top_copper.polygons)
    for (const auto& ring : polygon.rings()) {
      const auto& pts = ring.get().points;
      for (std::size_t i = 0; i < pts.size(); ++i) {
        const double x =
            static_cast<float>(static_cast<double>(pts[i].x - extent.min_x) * view.scale);
        const double y =
            static_cast<float>(static_cast<double>(extent.max_y - pts[i].y) * view.scale);
        if (i == 0)
          cairo_move_to(cr, x, y);
        else
          cairo_line_to(cr, x, y);
      }
      cairo_close_path(cr);
    }
  cairo_set_source_rgb(cr, 0.8, 0.5, 0.3);
  cairo_fill(cr);
  cairo_surface_flush(s);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

void BM_BareFill(benchmark::State& state) {
  (void)fixture();
  run_reference(state, bare_fill);
}
BENCHMARK(BM_BareFill)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RenderPreview(benchmark::State& state) {
  const Fixture& f = fixture();
  const PreviewStyle style{};
  std::size_t bytes = 0;
  auto both_sides = [&]() {
    for (std::uint8_t side : {0, 1}) {
      auto p = render_gerber_preview(f.layers, side, style, 2048, 1280);
      if (!p) std::abort();
      bytes = p->png.size();
    }
  };
  auto fill = bare_fill;
  const auto [both, one_fill] = parse_ratio_detail::seconds_side_by_side(state, both_sides, fill);
  state.counters["fills"] = both / 2 / one_fill;
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderPreview)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
