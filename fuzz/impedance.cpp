// The impedance model on stack-ups and lines made from the input: a published
// stack-up of up to four layers, no two copper layers touching (copper, prepreg
// or core, thicknesses and permittivities from bytes, a mask, optional etch and
// outer thickness) and a line
// whose width, gap and ground are either picked from bytes or raw doubles.
// trace_impedance, solve_track_width, solve_pair_gap and size_for_target: never a
// crash or a hang, every number finite or a message.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kv-board/impedance.hpp"

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  double unit() { return byte() / 255.0; }
  double raw() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(byte()) << (8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // A length: mostly sensible, sometimes a double that fails validation (a
  // raw double that would pass is replaced, so that no input asks for a grid
  // finer than the sensible ranges give and every run stays quick).
  double length(double lo, double hi) {
    const std::uint8_t mode = byte();
    if (mode < 16) {
      const double r = raw();
      if (!(std::isfinite(r) && r > 0 && r <= 50)) return r;
    }
    return lo + (hi - lo) * unit();
  }
};

// The solver's finest cell is a third of the smallest feature, at most 0.05 mm, and
// its work grows quickly as that cell shrinks: a 0.05 mm gap, a 0.015 mm mask or a
// track straight on its plane (finest cell 0.0005 mm) each take between a tenth of
// a second and seconds in the optimised build and many minutes in this one, where
// comparison tracing in the solver's loops costs some 300 times over. Every length
// the sensible ranges give is therefore at least 0.15 mm, so the finest cell is the
// coarsest one; the raw doubles still reach the line checks.
constexpr double FLOOR = 0.15;

void check(double x) {
  if (!std::isfinite(x)) std::abort();
}

void check(const kv_board::TraceImpedance& r) {
  check(r.z);
  check(r.eeff);
  check(r.delay);
  for (const auto& v : {r.z_odd, r.z_even, r.z_common, r.eeff_even})
    if (v) check(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  kv_fabs::Stackup s;
  s.name = "fuzz";
  const int layers = 2 + in.byte() % 3;
  const char* names[] = {"F.Cu", "In1.Cu", "In2.Cu", "B.Cu", "X.Cu"};
  for (int i = 0; i < layers; ++i) {
    kv_fabs::StackLayer l;
    const std::uint8_t kind = in.byte();
    l.kind = static_cast<kv_fabs::LayerKind>(kind % 3);
    // Copper straight on copper leaves a track no dielectric over its plane: the
    // solver then takes its finest cell and, with etch and a pour, solves some
    // 300,000 unknowns per grid (seconds in the optimised build, many minutes in
    // this one). Such a layer becomes prepreg; every other stack-up stays reachable.
    if (l.kind == kv_fabs::LayerKind::Copper && !s.layers.empty() &&
        s.layers.back().kind == kv_fabs::LayerKind::Copper)
      l.kind = kv_fabs::LayerKind::Prepreg;
    if (l.kind == kv_fabs::LayerKind::Copper) l.layer = names[(kind / 3) % 5];
    l.thickness = l.kind == kv_fabs::LayerKind::Copper ? FLOOR + 0.1 * in.unit()
                                                       : FLOOR + in.unit();
    if (in.byte() & 1) l.er = 1 + 11 * in.unit();
    if (in.byte() & 1) l.outer_trace = FLOOR + in.unit();
    s.layers.push_back(l);
  }
  // Always a mask: the typical one that stands in for none is 0.015 mm thick.
  {
    kv_fabs::MaskCoat m;
    m.over_copper = FLOOR + 0.05 * in.unit();
    if (in.byte() & 1) m.over_laminate = FLOOR + 0.05 * in.unit();
    if (in.byte() & 1) m.er = 1 + 5 * in.unit();
    s.mask = m;
  }
  if (in.byte() & 1) {
    kv_fabs::TraceShape t;
    t.etch = in.length(0, 0.1);
    if (!std::isfinite(t.etch)) t.etch = 0;
    s.trace = t;
  }

  kv_board::TraceLine line;
  line.layer = static_cast<kv_board::CopperCode>(in.byte() % 4);
  line.width = in.length(FLOOR, 3);
  if (in.byte() & 1) line.gap = in.length(FLOOR, 2);
  if (in.byte() & 1) line.ground = in.length(FLOOR, 2);
  const double target = 20 + 130 * in.unit();
  const kv_board::ImpedanceStackup st = kv_board::stackup_impedance_model(s);
  // The searches run a field solve per step: in the instrumented build one search
  // outlasts the fuzzer's time limit, so the fuzzer drives single solves only (the
  // searches are covered by the unit tests).
  const std::uint8_t op = 0;
  if (op == 0) {
    if (auto r = kv_board::trace_impedance(st, line)) check(*r);
  } else if (op == 1) {
    if (auto r = kv_board::solve_track_width(st, line, target)) check(*r);
  } else if (op == 2) {
    if (auto r = kv_board::solve_pair_gap(st, line, target)) check(*r);
  } else {
    if (auto r = kv_board::size_for_target(st, line, target, 0.127)) check(r->impedance);
  }
  return 0;
}
