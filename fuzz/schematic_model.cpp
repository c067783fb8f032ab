// Input-chosen designs of built-in blocks and parts through the design reader,
// the circuit build and the schematic model: never a crash or a generator
// fault; the model keeps its invariants (valid members, no part in two groups,
// valid pin nets, members exactly the pins that name each net, one label per
// net) and a second build is equal. With the first byte odd, the input builds
// a small wire grid instead (obstacles, foreign wires, pin cells, no-exit
// masks, cost levels, a window) and searches it: every path is in unit steps,
// enters no blocked cell, crosses only straight foreign runs at right angles
// and ends on a target; on grids of up to 100 cells its cost equals a
// brute-force Dijkstra's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../components/kv-schematic/tests/grid_oracle.hpp"
#include "../components/kv-schematic/tests/model_invariants.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-library/library.hpp"
#include "kv-model/design.hpp"
#include "kv-schematic/model.hpp"
#include "kv-schematic/route.hpp"
#include "schematic_designs.hpp"

namespace {

using namespace kv_schematic;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

const kv_library::Library& library() {
  static const kv_library::Library lib = kv_library::builtin_library();
  return lib;
}

void model_case(const std::uint8_t* data, std::size_t size) {
  const std::string text = schematic_designs::design_text(data, size);
  auto value = kv_json::parse_json_value(text);
  if (!value) fail("the generator wrote no JSON: " + text);
  auto design = kv_model::parse_design(*value);
  // A design the whole-design checks refuse still reaches the model in its
  // read form, bad entries and all.
  if (!design) design = kv_model::read_design(*value);
  if (!design) return;
  const kv_circuit::Circuit circuit = kv_circuit::build_circuit(*design, library());
  const SchematicModel m = build_schematic_model(circuit, library(), design->schematic, false);
  if (auto breach = testing::model_breach(m)) fail(*breach + " in " + text);
  if (build_schematic_model(circuit, library(), design->schematic, false) != m) {
    fail("a second build differs: " + text);
  }
}

void grid_case(schematic_designs::Choices& in) {
  const int w = 2 + int(in.pick(14)), h = 2 + int(in.pick(14));
  WireGrid g = new_wire_grid({{0, 0}, {double(w - 1), double(h - 1)}});
  for (unsigned k = in.pick(4); k > 0; --k) {
    GridPath p;
    int x = int(in.pick(unsigned(w))), y = int(in.pick(unsigned(h)));
    p.push_back({x, y});
    int d = int(in.pick(4));
    for (unsigned s = 1 + in.pick(8); s > 0; --s) {
      if (in.pick(4) == 0) d = (d + 1 + 2 * int(in.pick(2))) % 4;
      x += testing::DX[d];
      y += testing::DY[d];
      if (x < 0 || y < 0 || x >= w || y >= h) break;
      bool seen = false;
      for (const auto& q : p) seen = seen || (q.x == x && q.y == y);
      if (seen) break;
      p.push_back({x, y});
    }
    commit_path(g, 2 + std::int32_t(in.pick(2)), p);
  }
  auto cell = [&](unsigned x, unsigned y) -> GridCell& { return g.cells[g.index(x, y)]; };
  for (unsigned k = in.pick(8); k > 0; --k)
    cell(in.pick(unsigned(w)), in.pick(unsigned(h))).blocked = true;
  for (unsigned k = in.pick(4); k > 0; --k) {
    cell(in.pick(unsigned(w)), in.pick(unsigned(h))).cost = std::uint8_t(in.pick(4));
  }
  for (unsigned k = in.pick(4); k > 0; --k) {
    cell(in.pick(unsigned(w)), in.pick(unsigned(h))).no_exit = std::uint8_t(in.pick(16));
  }
  if (in.pick(4) == 0) g.allowed = std::uint8_t(in.pick(16));
  if (in.pick(2)) mark_beside_blocked(g);
  g.stamp = 3;
  for (unsigned k = 1 + in.pick(3); k > 0; --k) {
    const unsigned x = in.pick(unsigned(w)), y = in.pick(unsigned(h));
    GridCell& c = cell(x, y);
    if (c.owner != -1) continue;
    c.owner = 1;
    c.terminal = true;
    c.blocked = false;
    c.entry = std::uint8_t(in.pick(16));
    c.outward = std::uint8_t(in.pick(16));
    commit_path(g, 1, {{std::int32_t(x), std::int32_t(y)}});
  }
  const GridXY start{std::int32_t(in.pick(unsigned(w))), std::int32_t(in.pick(unsigned(h)))};
  GridCell& s = cell(unsigned(start.x), unsigned(start.y));
  if (s.owner != -1) return;
  s.terminal = true;
  s.entry = std::uint8_t(in.pick(16));
  s.outward = std::uint8_t(in.pick(16));
  std::optional<GridRect> window;
  if (in.pick(3) == 0) {
    window = GridRect{std::int32_t(in.pick(4)) - 1, std::int32_t(in.pick(4)) - 1,
                      w - std::int32_t(in.pick(4)), h - std::int32_t(in.pick(4))};
  }
  const testing::Oracle oracle{g, 1, window};
  const auto want = g.cells.size() <= 100 ? oracle.best(start) : std::nullopt;
  const auto path = search_path(g, 1, start, window);
  if (g.cells.size() <= 100 && path.has_value() != want.has_value())
    fail("search and oracle disagree");
  if (!path) return;
  // The oracle's cost of the path checks unit steps, blocked cells, crossings
  // and the target at the end.
  const auto cost = oracle.cost_of(*path);
  if (!cost) fail("the path breaks the step rules");
  if (want && *cost != *want) fail("the path is not the cheapest");
  commit_path(g, 1, *path);
}

}  // namespace

// The built-in library (every part checked) takes minutes of CPU in this instrumented
// build; it is built here, before the per-input time limit starts counting.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)library();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    schematic_designs::Choices in(data + 1, size - 1);
    grid_case(in);
  } else {
    model_case(data + 1, size - 1);
  }
  return 0;
}
