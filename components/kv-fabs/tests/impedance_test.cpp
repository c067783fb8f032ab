// The impedance calculator's input checks, range flags and searches, and the
// trace geometry of stack-ups. The formulas' values are held against an
// independent program by impedance_oracle.py.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "kv-fabs/impedance.hpp"

namespace kv_fabs {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

template <class T>
std::string message(const std::expected<T, std::string>& r) {
  return r ? "" : r.error();
}

TEST(Impedance, InputChecksInOrder) {
  const struct {
    MicrostripInputs in;
    const char* message;
  } single[] = {
      {{0, 0.2, 0.035, 4.5}, "The trace width must be a positive number, not 0."},
      {{-0.0, 0, 0.035, 4.5}, "The trace width must be a positive number, not -0."},
      {{0.3, NaN, 0.035, 4.5}, "The dielectric height must be a positive number, not NaN."},
      {{0.3, INF, -1, 0.5}, "The dielectric height must be a positive number, not inf."},
      {{0.3, 0.2, -0.01, 0.5}, "The copper thickness can't be -0.01."},
      {{0.3, 0.2, INF, 4.5}, "The copper thickness can't be inf."},
      {{0.3, 0.2, 0, 0.9}, "The dielectric constant must be at least 1, not 0.9."},
      {{0.3, 0.2, 0, INF}, "The dielectric constant must be at least 1, not inf."},
      {{0.3, 0.2, 0, 4.5}, ""},
      {{0.3, 0.2, -0.0, 1}, ""},
  };
  for (const auto& c : single) EXPECT_EQ(message(microstrip_impedance(c.in)), c.message);
  const struct {
    CoupledMicrostrip in;
    const char* message;
  } pair[] = {
      {{0, 0, 0, -1, 0}, "The trace width must be a positive number, not 0."},
      {{0.2, -0.1, 0, -1, 0}, "The gap between the traces must be a positive number, not -0.1."},
      {{0.2, 0.2, -INF, -1, 0}, "The dielectric height must be a positive number, not -inf."},
      {{0.2, 0.2, 0.2, -1, 0}, "The copper thickness can't be -1."},
      {{0.2, 0.2, 0.2, 0.035, NaN}, "The dielectric constant must be at least 1, not NaN."},
      {{0.2, 0.2, 0.2, 0.035, 1}, ""},
  };
  for (const auto& c : pair) EXPECT_EQ(message(coupled_microstrip_impedance(c.in)), c.message);
  // The searches check the target first, then the height, then (pairs) the gap; the
  // formulas check the rest when the bracket is evaluated.
  EXPECT_EQ(message(solve_microstrip_width(-0.0, 0, 0, 0)),
            "The target impedance must be a positive number, not -0.");
  EXPECT_EQ(message(solve_microstrip_width(50, 0, 0, 0)),
            "The dielectric height must be a positive number, not 0.");
  EXPECT_EQ(message(solve_microstrip_width(50, 0.2, -0.01, 4.5)),
            "The copper thickness can't be -0.01.");
  EXPECT_EQ(message(solve_pair_width(NaN, 0, 0, 0, 0)),
            "The target impedance must be a positive number, not NaN.");
  EXPECT_EQ(message(solve_pair_width(90, 0, 0, 0, 0)),
            "The dielectric height must be a positive number, not 0.");
  EXPECT_EQ(message(solve_pair_width(90, 0, 0.2, 0, 0)),
            "The gap between the traces must be a positive number, not 0.");
  EXPECT_EQ(message(solve_pair_width(90, 0.2, 0.2, 0.035, 0.5)),
            "The dielectric constant must be at least 1, not 0.5.");
}

TEST(Impedance, RangeFlagsOnTheUncorrectedRatios) {
  const struct {
    MicrostripInputs in;
    bool in_range;
  } single[] = {
      {{0.002, 0.2, 0.035, 4.5}, true},    // u = 0.01
      {{0.0019, 0.2, 0.035, 4.5}, false},  // below 0.01 h: still a result
      {{20, 0.2, 0.035, 4.5}, true},      {{20.1, 0.2, 0.035, 4.5}, false},
      {{0.3, 0.035, 0.035, 4.5}, false},  // the height must exceed the copper
      {{0.3, 0.2, 0.035, 128}, true},     {{0.3, 0.2, 0.035, 128.5}, false},
  };
  for (const auto& c : single) {
    const auto z = microstrip_impedance(c.in);
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(z->in_range, c.in_range) << c.in.width << " " << c.in.height << " " << c.in.er;
    EXPECT_TRUE(std::isfinite(z->z0) && z->z0 > 0);
  }
  const struct {
    CoupledMicrostrip in;
    bool in_range;
  } pair[] = {
      {{0.1, 0.1, 1, 0.035, 4.5}, true},     {{0.019, 0.2, 0.2, 0.035, 4.5}, false},
      {{10, 10, 1, 0.035, 18}, true},        {{0.2, 2.1, 0.2, 0.035, 4.5}, false},
      {{0.2, 0.2, 0.2, 0.035, 18.5}, false},
  };
  for (const auto& c : pair) {
    const auto z = coupled_microstrip_impedance(c.in);
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(z->in_range, c.in_range) << c.in.width << " " << c.in.gap << " " << c.in.er;
    EXPECT_EQ(z->differential, 2 * z->odd);
    EXPECT_EQ(z->common, 0.5 * z->even);
  }
}

TEST(Impedance, OutOfReachSentences) {
  EXPECT_EQ(message(solve_microstrip_width(500, 0.2, 0.035, 4.5)),
            "500 Ω is out of reach over 0.2 mm of εr 4.5: microstrips there run from 167 Ω "
            "(0.002 mm wide) to 2 Ω (20 mm).");
  EXPECT_EQ(message(solve_microstrip_width(0.5, 0.2, 0.035, 4.5)),
            "0.5 Ω is out of reach over 0.2 mm of εr 4.5: microstrips there run from 167 Ω "
            "(0.002 mm wide) to 2 Ω (20 mm).");
  EXPECT_EQ(message(solve_pair_width(300, 0.2, 0.2, 0.035, 4.5)),
            "300 Ω is out of reach with a 0.2 mm gap over 0.2 mm: pairs there run from 27 to 185 "
            "Ω, so widen the gap.");
  EXPECT_EQ(message(solve_pair_width(10, 0.2, 0.2, 0.035, 4.5)),
            "10 Ω is out of reach with a 0.2 mm gap over 0.2 mm: pairs there run from 27 to 185 "
            "Ω, so narrow the gap.");
  // Widths in four decimals: 0.01 x 0.00001 mm is 0.
  EXPECT_TRUE(message(solve_microstrip_width(500, 0.00001, 0, 4.5))
                  .ends_with("(0 mm wide) to 2 Ω (0.001 mm)."))
      << message(solve_microstrip_width(500, 0.00001, 0, 4.5));
}

TEST(Impedance, SearchesGiveTheTargetBackWithinTheirBudget) {
  const struct {
    double target, gap, height, thickness, er;
  } cases[] = {{50, 0.2, 0.2, 0.035, 4.5},
               {28, 0.1, 0.1, 0, 3},
               {120, 0.5, 1, 0.07, 10.2},
               {90, 0.127, 0.1, 0.0175, 4.4},
               {100, 0.2, 0.2, 0.035, 4.5}};
  for (const auto& c : cases) {
    const auto w = solve_microstrip_width(c.target, c.height, c.thickness, c.er);
    ASSERT_TRUE(w.has_value()) << w.error();
    const double z = microstrip_impedance({*w, c.height, c.thickness, c.er})->z0;
    EXPECT_NEAR(z, c.target, 1e-9 * c.target);
    const auto p = solve_pair_width(c.target, c.gap, c.height, c.thickness, c.er);
    if (!p) continue;  // not every pair target is in reach
    EXPECT_NEAR(
        coupled_microstrip_impedance({*p, c.gap, c.height, c.thickness, c.er})->differential,
        c.target, 1e-9 * c.target);
  }
  // The bisection alone: geometric means until the ratio is reached, and never more
  // than 200 evaluations, even from a bracket whose ratio can't shrink.
  int calls = 0;
  const WidthSearch s = bisect_width(50, 0.002, 100, 20, [&](double w) {
    ++calls;
    return 100 / (1 + w);
  });
  EXPECT_EQ(s.evaluations, calls);
  EXPECT_LE(calls, 200);
  EXPECT_NEAR(s.width, 1, 1e-9);
  calls = 0;
  const WidthSearch stuck = bisect_width(50, 0, 100, 1, [&](double) {
    ++calls;
    return 100.0;
  });
  EXPECT_EQ(calls, 200);
  EXPECT_EQ(stuck.evaluations, 200);
}

// ---- stack-up geometry ----

StackLayer copper(const char* name, double t = 0.035) {
  StackLayer l;
  l.kind = LayerKind::Copper;
  l.layer = name;
  l.thickness = t;
  return l;
}

StackLayer dielectric(LayerKind kind, double t, std::optional<double> er,
                      std::optional<double> outer = {}, std::optional<double> inner = {}) {
  StackLayer l;
  l.kind = kind;
  l.thickness = t;
  l.er = er;
  l.outer_trace = outer;
  l.inner_trace = inner;
  return l;
}

Stackup stackup(std::vector<StackLayer> layers) {
  Stackup s;
  s.id = "test";
  s.name = "Test 4-layer";
  s.layers = std::move(layers);
  return s;
}

std::string impedance_shown(const TraceGeometry& g) {
  if (const auto* m = std::get_if<std::string>(&g)) return *m;
  char buffer[200];
  if (const auto* m = std::get_if<Microstrip>(&g)) {
    std::snprintf(buffer, sizeof buffer, "microstrip %.17g %.17g %.17g", m->height, m->copper,
                  m->er);
  } else {
    const auto& s = std::get<Stripline>(g);
    std::snprintf(buffer, sizeof buffer, "stripline %.17g %.17g %.17g %.17g", s.above, s.below,
                  s.copper, s.er);
  }
  return buffer;
}

std::string expect_micro(double h, double c, double er) {
  return impedance_shown(TraceGeometry(Microstrip{h, c, er}));
}

TEST(TraceGeometry, LayersAndPlanes) {
  const Stackup four =
      stackup({copper("F.Cu"), dielectric(LayerKind::Prepreg, 0.2, 4.4), copper("In1.Cu", 0.0175),
               dielectric(LayerKind::Core, 1.0, 4.6), copper("In2.Cu", 0.0175),
               dielectric(LayerKind::Prepreg, 0.2, 4.4), copper("B.Cu")});
  EXPECT_EQ(impedance_shown(four.trace_geometry("F.Cu")), expect_micro(0.2, 0.035, 0.2 / (0.2 / 4.4)));
  EXPECT_EQ(impedance_shown(four.trace_geometry("B.Cu")), expect_micro(0.2, 0.035, 0.2 / (0.2 / 4.4)));
  EXPECT_EQ(impedance_shown(four.trace_geometry("In1.Cu")),
            impedance_shown(TraceGeometry(Stripline{0.2, 1.0, 0.0175, 1.2 / (0.2 / 4.4 + 1.0 / 4.6)})));
  EXPECT_EQ(impedance_shown(four.trace_geometry("In3.Cu")),
            "Test 4-layer has no In3.Cu layer: choose F.Cu, In1.Cu, In2.Cu or B.Cu.");
  EXPECT_EQ(impedance_shown(four.trace_geometry("f.cu")),
            "Test 4-layer has no f.cu layer: choose F.Cu, In1.Cu, In2.Cu or B.Cu.");

  // Impedance thicknesses: the outer one under an outer trace, the inner one beside an
  // inner trace.
  const Stackup traced =
      stackup({copper("F.Cu"), dielectric(LayerKind::Prepreg, 0.2, 4.4, 0.1, 0.15),
               copper("In1.Cu"), dielectric(LayerKind::Core, 1.0, std::nullopt), copper("B.Cu")});
  EXPECT_EQ(impedance_shown(traced.trace_geometry("F.Cu")), expect_micro(0.1, 0.035, 0.1 / (0.1 / 4.4)));
  // An absent constant counts as air.
  EXPECT_EQ(impedance_shown(traced.trace_geometry("In1.Cu")),
            impedance_shown(TraceGeometry(Stripline{0.15, 1.0, 0.035, 1.15 / (0.15 / 4.4 + 1.0 / 1)})));
  EXPECT_EQ(impedance_shown(traced.trace_geometry("B.Cu")), expect_micro(1.0, 0.035, 1.0));

  // Two dielectrics under the trace combine in series, weighted by height.
  const Stackup two = stackup({copper("F.Cu"), dielectric(LayerKind::Prepreg, 0.1, 3),
                               dielectric(LayerKind::Core, 0.1, 6), copper("B.Cu")});
  const TraceGeometry g = two.trace_geometry("F.Cu");
  ASSERT_TRUE(std::holds_alternative<Microstrip>(g));
  EXPECT_EQ(std::get<Microstrip>(g).height, 0.2);
  EXPECT_NEAR(std::get<Microstrip>(g).er, 4, 1e-12);

  // One copper layer: no plane.
  const Stackup one = stackup({copper("F.Cu"), dielectric(LayerKind::Core, 1.5, 4.5)});
  EXPECT_EQ(impedance_shown(one.trace_geometry("F.Cu")),
            "Test 4-layer has no plane for F.Cu traces to reference, so they have no defined "
            "impedance.");

  // Copper next to copper (a stack-up validation refuses): height 0, no constant.
  const Stackup touching = stackup({copper("F.Cu"), copper("B.Cu")});
  const TraceGeometry t = touching.trace_geometry("F.Cu");
  ASSERT_TRUE(std::holds_alternative<Microstrip>(t));
  EXPECT_EQ(std::get<Microstrip>(t).height, 0);
  EXPECT_TRUE(std::isnan(std::get<Microstrip>(t).er));
  const Stackup sandwich = stackup({copper("F.Cu"), copper("In1.Cu"), copper("B.Cu")});
  const TraceGeometry s = sandwich.trace_geometry("In1.Cu");
  ASSERT_TRUE(std::holds_alternative<Stripline>(s));
  EXPECT_TRUE(std::isnan(std::get<Stripline>(s).er));

  // The first copper layer of the name; a dielectric's name doesn't count.
  StackLayer named = dielectric(LayerKind::Core, 0.5, 4);
  named.layer = "In1.Cu";
  const Stackup twice = stackup({copper("F.Cu"), named, dielectric(LayerKind::Prepreg, 0.1, 4),
                                 copper("In1.Cu", 0.07), dielectric(LayerKind::Core, 0.2, 4),
                                 copper("In1.Cu", 0.018)});
  EXPECT_EQ(impedance_shown(twice.trace_geometry("In1.Cu")),
            impedance_shown(TraceGeometry(Stripline{0.6, 0.2, 0.07, 0.8 / (0.6 / 4 + 0.2 / 4)})));
}

TEST(TraceGeometry, PairInputs) {
  const Stackup four =
      stackup({copper("F.Cu"), dielectric(LayerKind::Prepreg, 0.2, 4.4), copper("In1.Cu"),
               dielectric(LayerKind::Core, 1.0, 4.6), copper("B.Cu")});
  const auto outer = four.pair_inputs("F.Cu", 0.2, 0.15);
  ASSERT_TRUE(outer.has_value());
  const auto direct = coupled_microstrip_impedance({0.2, 0.15, 0.2, 0.035, 0.2 / (0.2 / 4.4)});
  EXPECT_EQ(outer->differential, direct->differential);
  EXPECT_EQ(outer->even_er, direct->even_er);
  // Complete geometry, but an inner layer.
  EXPECT_EQ(message(four.pair_inputs("In1.Cu", 0.2, 0.15)),
            "Korvane calculates differential pairs on outer layers (edge-coupled microstrip); "
            "In1.Cu is an inner layer.");
  EXPECT_EQ(message(four.pair_inputs("In2.Cu", 0.2, 0.15)),
            "Test 4-layer has no In2.Cu layer: choose F.Cu, In1.Cu or B.Cu.");
  EXPECT_EQ(message(four.pair_inputs("F.Cu", 0.2, 0)),
            "The gap between the traces must be a positive number, not 0.");
  // A height of 0 reaches the calculator, which refuses it.
  const Stackup touching = stackup({copper("F.Cu"), copper("B.Cu")});
  EXPECT_EQ(message(touching.pair_inputs("F.Cu", 0.2, 0.2)),
            "The dielectric height must be a positive number, not 0.");
}

}  // namespace
}  // namespace kv_fabs
