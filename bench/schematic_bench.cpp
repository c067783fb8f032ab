// The schematic generator's first stage and its wire search.
//
// Model: `build_schematic_model` on the circuit benchmarks' generated designs
// of 200 and 1,000 parts (sensor nodes of a USB-C input, an LDO, an RP2040
// core with its SWD header, a CAN controller, a microSD card, I2C sensors with
// pull-ups, status LEDs with their resistors, decoupling, test points and a
// CAN connector with its suppressor), beside `build_circuit` of the same
// design in the same run. Aim: the model at most a quarter of the circuit.
//
// Layout: `place_clusters` over every group of the same designs, with both
// mirror flags, beside `build_circuit`. Aim: the groups of the 200-part design
// in at most twice the circuit build.
//
// Busiest hub: `place_with_banks` alone on the central part with the most bank
// entries of either design, with the share of entry placements made on copies
// while the look-ahead rolls a side out. The built-in library has no 100-pin
// microcontroller; the busiest hub there is the designs' RP2040.
//
// Frames on sheets: `frame_group` over every group's layout (made once,
// outside the timing), `pack_sheets` with the automatic paper and
// `place_frame` of every frame at its slot (each frame wired inside, up to
// eight times) and `route_schematic_wires`, beside `build_circuit`. Aim: the
// frames of the 200-part design in at most twice the circuit build.
//
// Frame wiring: `wire_frame` alone on the frame with the largest rectangle, with the
// number of wire searches and of states they took off their open lists.
//
// Whole generation: `generate_schematic` of the same designs beside
// `build_circuit`, and `render_schematic_svg` of all their sheets. Aims: the
// 200-part design in under 250 ms and within 5x the circuit build, the
// 1,000-part one within 10x, the SVG under 0.2x the generation.
//
// Search: 1,000 `search_path` calls on an A2 sheet grid (468 x 331 cells) with
// 2,000 obstacle boxes and 300 committed wires, beside a plain breadth-first
// flood of the same grid from the same starts. Aim: a search cheaper than the
// flood.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "circuit_heavy_design.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-schematic/bridges.hpp"
#include "kv-schematic/cluster.hpp"
#include "kv-schematic/framing.hpp"
#include "kv-schematic/layout.hpp"
#include "kv-schematic/lib.hpp"
#include "kv-schematic/model.hpp"
#include "kv-schematic/place.hpp"
#include "kv-schematic/placing.hpp"
#include "kv-schematic/route.hpp"
#include "kv-schematic/sheets.hpp"
#include "kv-schematic/wiring.hpp"

namespace {

using namespace kv_schematic;

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

struct Input {
  kv_model::Design design;
  kv_circuit::Circuit circuit;
};

// `units` sensor nodes of about 108 components each: 2 give 216, 9 give 972.
const Input& input(std::size_t units) {
  static std::map<std::size_t, Input> made;
  auto it = made.find(units);
  if (it != made.end()) return it->second;
  kv_model::Design design = circuit_heavy_design::design(units);
  kv_circuit::Circuit circuit = kv_circuit::build_circuit(design, library());
  return made.emplace(units, Input{std::move(design), std::move(circuit)}).first->second;
}

void BM_CircuitBuild(benchmark::State& state) {
  const Input& in = input(std::size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kv_circuit::build_circuit(in.design, library()));
  state.counters["parts"] = double(in.circuit.components.size());
}

void BM_SchematicModel(benchmark::State& state) {
  const Input& in = input(std::size_t(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        build_schematic_model(in.circuit, library(), in.design.schematic, false));
  }
  state.counters["parts"] = double(in.circuit.components.size());
}

void BM_PlaceClusters(benchmark::State& state) {
  const Input& in = input(std::size_t(state.range(0)));
  const SchematicModel model =
      build_schematic_model(in.circuit, library(), in.design.schematic, false);
  std::size_t placed = 0;
  for (auto _ : state) {
    for (std::size_t g = 0; g < model.groups.size(); ++g)
      for (bool mirror : {false, true}) {
        const GroupLayout l = place_clusters(model, g, mirror);
        placed += l.positions.size();
        benchmark::DoNotOptimize(l.boxes.data());
      }
  }
  state.counters["parts"] = double(in.circuit.components.size());
  state.counters["groups"] = double(model.groups.size());
  state.counters["placed"] = double(placed) / double(state.iterations()) / 2;
}

// The central part with the most bank entries, with the state its group has after
// the central layout (each hub measured as if it came first).
struct BusiestHub {
  SchematicModel model;
  PlacementState state;
  std::size_t hub = 0;
  Orientation orientation;
  std::uint64_t entries = 0;
};

const BusiestHub& busiest_hub(std::size_t units) {
  static std::map<std::size_t, BusiestHub> made;
  auto it = made.find(units);
  if (it != made.end()) return it->second;
  const Input& in = input(units);
  BusiestHub best;
  best.model = build_schematic_model(in.circuit, library(), in.design.schematic, false);
  bool found = false;
  for (std::size_t g = 0; g < best.model.groups.size(); ++g) {
    PlacementState st = new_placement_state(best.model, g, false);
    assign_membership(st);
    (void)lay_out_central(st, false);
    for (std::size_t p : st.central) {
      PlacementState trial = st;
      const Orientation o = trial.orientation(p);
      (void)place_with_banks(trial, p, o.mirrored, o.turns);
      if (!found || trial.bank_entries > best.entries) {
        found = true;
        best.state = st;
        best.hub = p;
        best.orientation = o;
        best.entries = trial.bank_entries;
      }
    }
  }
  // The copied state points at the model it was made from.
  BusiestHub& kept = made.emplace(units, std::move(best)).first->second;
  kept.state.model = &kept.model;
  return kept;
}

void BM_BusiestHub(benchmark::State& state) {
  const BusiestHub& b = busiest_hub(std::size_t(state.range(0)));
  std::uint64_t entries = 0, rollout = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PlacementState st = b.state;
    state.ResumeTiming();
    const HubLayout h = place_with_banks(st, b.hub, b.orientation.mirrored, b.orientation.turns);
    benchmark::DoNotOptimize(h.boxes.data());
    entries = st.bank_entries;
    rollout = st.rollout_entries;
  }
  state.counters["pins"] = double(b.model.parts[b.hub].symbol.pins.size());
  state.counters["banks"] = double(entries);
  state.counters["rollout_share"] = double(rollout) / double(std::max<std::uint64_t>(1, rollout + entries));
}

void BM_FrameAndPack(benchmark::State& state) {
  const Input& in = input(std::size_t(state.range(0)));
  // With the second argument set, every signal net asked for as a wire, so
  // the wires between frames run (and every tree may search the whole grid);
  // without, the design as it is.
  kv_model::Schematic section = in.design.schematic;
  if (state.range(1))
    for (const kv_circuit::Net& n : in.circuit.nets)
      if (n.kind == kv_circuit::NetKind::signal) section.draw[n.name] = kv_model::Draw::wire;
  const SchematicModel model = build_schematic_model(in.circuit, library(), section, false);
  std::vector<GroupLayout> layouts;
  for (std::size_t g = 0; g < model.groups.size(); ++g)
    layouts.push_back(place_clusters(model, g, false));
  std::size_t sheets = 0, wires = 0, notes = 0;
  for (auto _ : state) {
    std::vector<FramedGroup> frames;
    frames.reserve(layouts.size());
    for (std::size_t g = 0; g < layouts.size(); ++g) frames.push_back(frame_group(model, g, layouts[g]));
    const SheetPacking p = pack_sheets(model, frames, AUTO_PAPER);
    sheets = p.sheets.size();
    std::vector<PlacedFrame> placed;
    placed.reserve(frames.size());
    for (std::size_t g = 0; g < frames.size(); ++g)
      placed.push_back(place_frame(model, g, frames[g], p.slots[g].at, p.slots[g].sheet, p.boxes[g]));
    const WireRoutes r = route_schematic_wires(model, placed, p);
    wires = r.wires.size();
    notes = r.notes.size();
    benchmark::DoNotOptimize(r.wires.data());
  }
  state.counters["parts"] = double(in.circuit.components.size());
  state.counters["groups"] = double(model.groups.size());
  state.counters["sheets"] = double(sheets);
  state.counters["wires"] = double(wires);
  state.counters["notes"] = double(notes);
}

void BM_WireLargestFrame(benchmark::State& state) {
  const Input& in = input(std::size_t(state.range(0)));
  const SchematicModel model =
      build_schematic_model(in.circuit, library(), in.design.schematic, false);
  // The frame with the largest rectangle.
  std::size_t largest = 0;
  double largest_area = -1;
  std::vector<FramedGroup> all;
  for (std::size_t g = 0; g < model.groups.size(); ++g) {
    all.push_back(frame_group(model, g, place_clusters(model, g, false)));
    const GridBox& r = all.back().rect;
    const double area = (r.max.x - r.min.x) * (r.max.y - r.min.y);
    if (area > largest_area) {
      largest_area = area;
      largest = g;
    }
  }
  const FramedGroup& framed = all[largest];
  // The layout at the frame's own origin, as placing it there moves it in.
  const GridXY off = framed.content_offset;
  Placements placements;
  for (auto [p, q] : framed.placement.positions) {
    q.x += off.x;
    q.y += off.y;
    placements[p] = q;
  }
  std::vector<PlacedLabel> labels = framed.placement.attachments;
  for (PlacedLabel& l : labels) l.at = {l.at.x + off.x, l.at.y + off.y};
  GridBox area = placements_box(model.parts, placements).value_or(GridBox{{0, 0}, {4, 4}});
  for (const PlacedLabel& l : labels) {
    const GridBox b = label_extent(model.nets, l, framed.placement.label_groups);
    area = {{std::min(area.min.x, b.min.x), std::min(area.min.y, b.min.y)},
            {std::max(area.max.x, b.max.x), std::max(area.max.y, b.max.y)}};
  }
  std::uint64_t searches = 0, pops = 0, wires = 0;
  for (auto _ : state) {
    const FrameWiring w =
        wire_frame(model, largest, framed.placement, placements, labels, area, {});
    searches = w.grid.grid.searches;
    pops = w.grid.grid.pops;
    wires = w.grid.wires.size();
    benchmark::DoNotOptimize(w.grid.wires.data());
  }
  state.counters["parts"] = double(model.groups[largest].parts.size());
  state.counters["searches"] = double(searches);
  state.counters["pops"] = double(pops);
  state.counters["wires"] = double(wires);
  state.counters["area"] = largest_area;
}

// An A2 sheet (594 x 420 mm) in grid units, with symbol bodies, committed
// wires of other nets and the net being routed in the middle.
struct Sheet {
  WireGrid grid;
  std::vector<GridXY> starts;
};

const Sheet& sheet() {
  static const Sheet s = [] {
    Sheet out;
    out.grid = new_wire_grid({{0, 0}, {467, 330}});
    std::mt19937 rng(42);
    auto coord = [&](int n) { return int(rng() % unsigned(n)); };
    for (int k = 0; k < 2000; ++k) {
      const double x = coord(460), y = coord(323);
      block_cells(out.grid, {{x, y}, {x + 1 + coord(6), y + 1 + coord(6)}});
    }
    mark_beside_blocked(out.grid);
    for (int w = 0; w < 300; ++w) {
      GridPath p;
      int x = coord(468), y = coord(331);
      const bool across = coord(2) == 0;
      for (int s = 0; s < 20 + coord(40); ++s) {
        if (x < 0 || y < 0 || x >= 468 || y >= 331) break;
        if (out.grid.cells[out.grid.index(x, y)].blocked) break;
        p.push_back({x, y});
        (across ? x : y) += 1;
      }
      if (p.size() >= 2) commit_path(out.grid, 2 + w, p);
    }
    out.grid.stamp = 1;
    // The net being routed: a pin and a short run of wire in the middle of
    // the sheet, which every search has to reach.
    GridPath tree;
    for (int x = 230; x <= 240; ++x) tree.push_back({x, 165});
    for (const GridXY& t : tree) {
      GridCell& c = out.grid.cells[out.grid.index(t.x, t.y)];
      c = GridCell{};
      c.owner = 1;
    }
    out.grid.cells[out.grid.index(230, 165)].terminal = true;
    out.grid.cells[out.grid.index(230, 165)].entry = 15;
    commit_path(out.grid, 1, tree);
    while (out.starts.size() < 1000) {
      const GridXY p{coord(468), coord(331)};
      const GridCell& c = out.grid.cells[out.grid.index(p.x, p.y)];
      if (c.owner == -1 && !c.blocked) out.starts.push_back(p);
    }
    return out;
  }();
  return s;
}

void BM_SearchPath(benchmark::State& state) {
  WireGrid grid = sheet().grid;
  const auto& starts = sheet().starts;
  for (const GridXY& p : starts) {
    GridCell& c = grid.cells[grid.index(p.x, p.y)];
    c.terminal = true;
    c.entry = 15;
    c.outward = 15;
  }
  std::size_t found = 0;
  const std::uint64_t pops = grid.pops;
  for (auto _ : state) {
    for (const GridXY& p : starts) found += search_path(grid, 1, p, std::nullopt).has_value();
  }
  state.counters["pops_per_search"] =
      double(grid.pops - pops) / double(state.iterations()) / double(starts.size());
  state.counters["found"] = double(found) / double(state.iterations());
}

// The reference: a breadth-first flood from each start over the cells a wire
// could enter, until it reaches a cell of the net.
void BM_FloodReference(benchmark::State& state) {
  const WireGrid& grid = sheet().grid;
  const auto& starts = sheet().starts;
  std::vector<std::uint32_t> seen(grid.cells.size(), 0);
  std::uint32_t mark = 0;
  std::vector<std::size_t> queue;
  queue.reserve(grid.cells.size());
  std::size_t found = 0;
  const int w = grid.width, h = grid.height;
  for (auto _ : state) {
    for (const GridXY& p : starts) {
      ++mark;
      queue.clear();
      queue.push_back(grid.index(p.x, p.y));
      seen[queue[0]] = mark;
      for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t k = queue[head];
        if (grid.cells[k].owner == 1) {
          ++found;
          break;
        }
        const int x = int(k % std::size_t(w)), y = int(k / std::size_t(w));
        const int nx[4] = {x + 1, x, x - 1, x}, ny[4] = {y, y + 1, y, y - 1};
        for (int d = 0; d < 4; ++d) {
          if (nx[d] < 0 || ny[d] < 0 || nx[d] >= w || ny[d] >= h) continue;
          const std::size_t m = std::size_t(nx[d]) + std::size_t(ny[d]) * std::size_t(w);
          const GridCell& c = grid.cells[m];
          if (seen[m] == mark || c.blocked || (c.owner != -1 && c.owner != 1)) continue;
          seen[m] = mark;
          queue.push_back(m);
        }
      }
    }
  }
  state.counters["found"] = double(found) / double(state.iterations());
}

}  // namespace

void BM_GenerateSchematic(benchmark::State& state) {
  const Input& in = input(std::size_t(state.range(0)));
  const SchematicOptions options{in.design.title, std::nullopt, false};
  std::size_t symbols = 0;
  for (auto _ : state) {
    const GeneratedSchematic doc =
        generate_schematic(in.circuit, library(), in.design.schematic, options);
    symbols = doc.symbols.size();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["parts"] = double(in.circuit.components.size());
  state.counters["symbols"] = double(symbols);
}

void BM_RenderSchematicSvg(benchmark::State& state) {
  const Input& in = input(std::size_t(state.range(0)));
  const GeneratedSchematic doc = generate_schematic(in.circuit, library(), in.design.schematic,
                                                    {in.design.title, std::nullopt, false});
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = render_schematic_svg(doc, SvgStyle::make_default());
    bytes = svg.size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["sheets"] = double(doc.sheets.size());
  state.counters["bytes"] = double(bytes);
}

BENCHMARK(BM_CircuitBuild)->Arg(2)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchematicModel)->Arg(2)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceClusters)->Arg(2)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusiestHub)->Arg(2)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAndPack)
    ->Args({2, 1})
    ->Args({9, 1})
    ->Args({2, 0})
    ->Args({9, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireLargestFrame)->Arg(2)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateSchematic)->Arg(2)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSchematicSvg)->Arg(2)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodReference)->Unit(benchmark::kMillisecond);
