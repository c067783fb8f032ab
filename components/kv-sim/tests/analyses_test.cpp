#include "kv-sim/analyses.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace kv_sim;
using SimSetup = kv_sim::Setup;

struct Fixture {
  kv_circuit::Circuit circuit;
  CircuitIndex index{circuit};
  SimSetup setup;
  NetlistContext ctx;
  Fixture() {
    ctx.circuit = &index;
    ctx.setup = &setup;
  }
  std::expected<std::vector<std::pair<Analysis, std::string>>, std::string> run(Analysis a) {
    setup.analyses = {std::move(a)};
    return write_analyses(ctx);
  }
  std::string line(Analysis a) {
    auto r = run(std::move(a));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? r->front().second : std::string();
  }
  std::string failure(Analysis a) {
    auto r = run(std::move(a));
    EXPECT_FALSE(r.has_value());
    return r ? std::string() : r.error();
  }
};

analysis::Tran tran(std::optional<double> stop = {}, std::optional<double> step = {},
                    std::optional<double> start = {}, std::optional<double> max_step = {}) {
  return {stop, step, start, max_step};
}

TEST(Analyses, TransientLines) {
  Fixture f;
  EXPECT_EQ(f.line(analysis::Op{}), ".op");
  EXPECT_EQ(f.line(tran()), ".tran 1u 1m");
  EXPECT_EQ(f.line(tran({}, {}, {}, 1e-6)), ".tran 1u 1m 0 1u");
  EXPECT_EQ(f.line(tran(1e-3, 1e-3)), ".tran 1m 1m");
  EXPECT_EQ(f.line(tran(1, 1e-7)), ".tran 100n 1");
  EXPECT_EQ(f.line(tran(2e-3, {}, -0.0)), ".tran 2u 2m 0");
  // An RC of 1 kΩ and 1 µF on a node nothing holds: 5τ is 5 ms.
  f.ctx.elements = {{"n1", "n2", 1000, 'R', false}, {"n2", "0", 1e-6, 'C', false}};
  EXPECT_EQ(f.line(tran()), ".tran 5u 5m");
  // Held by a source, or a parasitic, it sets no time constant.
  f.ctx.held_nodes = {"n2"};
  EXPECT_EQ(f.line(tran()), ".tran 1u 1m");
  f.ctx.held_nodes.clear();
  f.ctx.elements[1].parasitic = true;
  EXPECT_EQ(f.line(tran()), ".tran 1u 1m");
  f.ctx.elements.clear();
  f.ctx.times.longest_period = 1e-3;  // a 1 kHz sine: three periods, up to 5 ms
  EXPECT_EQ(f.line(tran()), ".tran 5u 5m");
  f.ctx.times = {1e6, 0};
  EXPECT_EQ(f.line(tran()), ".tran 100m 100");
  f.ctx.times = {};
  f.ctx.elements = {{"n1", "0", 1e-3, 'R', false}, {"n1", "0", 1e-12, 'C', false}};
  EXPECT_EQ(f.line(tran()), ".tran 1n 1u");
}

TEST(Analyses, TransientRefusals) {
  Fixture f;
  const std::string stop = "A transient's `stop` must be a time above 0 s and at most 10,000 s.";
  EXPECT_EQ(f.failure(tran(0.0)), stop);
  EXPECT_EQ(f.failure(tran(10001.0)), stop);
  EXPECT_EQ(f.failure(tran(std::numeric_limits<double>::quiet_NaN())), stop);
  EXPECT_EQ(f.failure(tran({}, -1.0)),
            "A transient's `step` must be a time above 0 s and at most 10,000 s.");
  EXPECT_EQ(f.failure(tran(1e-3, 2e-3)),
            "A transient's `step` must be shorter than its `stop` time.");
  EXPECT_EQ(f.failure(tran(10, 1e-7)),
            "A transient of 10 s in 100 ns steps is over ten million steps: take a longer step.");
  EXPECT_TRUE(f.run(tran(1, 1e-7)).has_value());  // exactly ten million
  EXPECT_EQ(f.failure(tran(1e-3, {}, 1e-3)),
            "A transient's `start` must be at least 0 and before its `stop` time.");
  EXPECT_EQ(f.failure(tran(1e-3, {}, {}, 0.0)),
            "A transient's `maxStep` must be a time above 0 s and at most 10,000 s.");
  f.setup.analyses.clear();
  EXPECT_EQ(write_analyses(f.ctx).error(), "Choose at least one analysis: op, tran, ac or dc.");
}

TEST(Analyses, AcLines) {
  Fixture f;
  EXPECT_EQ(f.failure(analysis::Ac{}),
            "An AC analysis needs a source with an `ac` magnitude (1 makes the results the "
            "transfer function).");
  f.ctx.ac_sources = 1;
  EXPECT_EQ(f.line(analysis::Ac{}), ".ac dec 50 1 10Meg");
  EXPECT_EQ(f.line(analysis::Ac{1e6, {}, {}}), ".ac dec 50 1Meg 10Meg");
  EXPECT_EQ(f.line(analysis::Ac{2e6, {}, 1}), ".ac dec 1 2Meg 20Meg");
  EXPECT_EQ(f.line(analysis::Ac{{}, {}, 1000}), ".ac dec 1000 1 10Meg");
  f.ctx.extra = {1e8};
  EXPECT_EQ(f.line(analysis::Ac{}), ".ac dec 50 1 1G");
  f.ctx.extra.clear();
  f.ctx.elements = {{"n1", "0", 1000, 'R', false}, {"n1", "0", 1e-6, 'C', false}};  // 159 Hz
  EXPECT_EQ(f.line(analysis::Ac{}), ".ac dec 50 1 100k");
  f.ctx.elements.clear();
  const std::string range =
      "An AC analysis' `start` must be a frequency above 0 Hz and at most 1 THz.";
  EXPECT_EQ(f.failure(analysis::Ac{0.0, {}, {}}), range);
  EXPECT_EQ(f.failure(analysis::Ac{{}, 2e12, {}}),
            "An AC analysis' `stop` must be a frequency above 0 Hz and at most 1 THz.");
  EXPECT_EQ(f.failure(analysis::Ac{10.0, 10.0, {}}),
            "An AC analysis' `stop` frequency must be above its `start`.");
  EXPECT_EQ(f.failure(analysis::Ac{{}, {}, 0}),
            "An AC analysis takes 1 to 1000 points per decade.");
  EXPECT_EQ(f.failure(analysis::Ac{{}, {}, 1001}),
            "An AC analysis takes 1 to 1000 points per decade.");
}

TEST(Analyses, DcSweeps) {
  Fixture f;
  kv_circuit::Net rail;
  rail.name = "3V3";
  f.circuit.nets.push_back(rail);
  f.index = CircuitIndex(f.circuit);
  f.ctx.driven_nets["3V3"] = "VRAIL_n3v3";
  EXPECT_EQ(f.line(analysis::Dc{sweep::Source{"3V3"}, 0, 3.3, 0.1}), ".dc VRAIL_n3v3 0 3.3 100m");
  EXPECT_EQ(f.line(analysis::Dc{sweep::Temperature{}, -40, 85, 5}), ".dc temp -40 85 5");
  EXPECT_EQ(f.line(analysis::Dc{sweep::Temperature{}, 1, 1, 1}), ".dc temp 1 1 1");
  const std::string range =
      "A DC sweep needs a `step` that goes from `start` to `stop`, in at most 100,000 steps.";
  EXPECT_TRUE(f.run(analysis::Dc{sweep::Temperature{}, 0, 5, 0.05}).has_value());
  EXPECT_EQ(f.failure(analysis::Dc{sweep::Temperature{}, 0, 5, -0.05}), range);
  EXPECT_EQ(f.failure(analysis::Dc{sweep::Temperature{}, 0, 5, 0}), range);
  EXPECT_EQ(f.failure(analysis::Dc{sweep::Temperature{}, 0, 1e6, 1}), range);
  EXPECT_EQ(f.failure(analysis::Dc{sweep::Source{"VX"}, 0, 1, 1}),
            "There's no net `VX` in the circuit, whose nets include 3V3.");
  f.ctx.driven_nets.clear();
  EXPECT_EQ(f.failure(analysis::Dc{sweep::Source{"3V3"}, 0, 1, 1}),
            "Nothing sources `3V3` to sweep: add a source on it (rails get one automatically).");
}

TEST(Analyses, FirstFailureInSetupOrder) {
  Fixture f;
  f.setup.analyses = {analysis::Op{}, tran(0.0), analysis::Ac{}};
  EXPECT_EQ(write_analyses(f.ctx).error(),
            "A transient's `stop` must be a time above 0 s and at most 10,000 s.");
}

TEST(EstimateResultsSize, Figures) {
  PreparedSimulation p;
  p.vector_count = 9;
  p.analyses = {analysis::Op{}};
  EXPECT_EQ(estimate_results_size(p), 80u);
  p.analyses = {analysis::Tran{5e-3, 5e-6, {}, {}}};
  // 5m / 5u is 999.999... in floating point and the product is truncated: a lower
  // bound, as ngspice writes a few more points than the steps anyway.
  EXPECT_EQ(estimate_results_size(p), 79999u);
  p.analyses = {analysis::Ac{1, 1e7, 50}};
  EXPECT_EQ(estimate_results_size(p), 56000u);
  p.analyses = {analysis::Dc{sweep::Temperature{}, 0, 5, 0.05}};
  EXPECT_EQ(estimate_results_size(p), 8080u);
  p.analyses = {analysis::Tran{}};
  EXPECT_EQ(estimate_results_size(p), 80u);
  p.vector_count = std::numeric_limits<std::uint64_t>::max();
  p.analyses = {analysis::Tran{1e4, 1e-9, {}, {}}};
  EXPECT_EQ(estimate_results_size(p), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
