#include "kv-sim/results.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "kv-sim/netlist.hpp"

namespace {

using kv_sim::collect_result_plots;
using kv_sim::lookup_vector;
using kv_sim::PlotKind;
using kv_sim::PreparedSimulation;
using kv_sim::RawPlot;
using kv_sim::RawVariable;
using kv_sim::read_sim_results;
using kv_sim::RunOutcome;
using kv_sim::SimQuantity;
namespace analysis = kv_sim::analysis;
namespace sweep = kv_sim::sweep;

std::string results_fixture(const std::string& name) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/raw/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The setup behind tests/data/raw/multi.cir, in its order.
PreparedSimulation multi_prepared() {
  PreparedSimulation p;
  p.analyses = {analysis::Tran{},
                analysis::Dc{sweep::Source{"IN"}, 0, 5, 1},
                analysis::Op{},
                analysis::Ac{},
                analysis::Dc{sweep::Source{"B"}, 0, 2, 1},
                analysis::Dc{sweep::Temperature{}, 0, 50, 25}};
  p.vector_labels["v(in)"].label = "IN";
  p.vector_labels["v(mid)"].label = "MID";
  p.vector_labels["v(b)"].label = "B";
  auto& current = p.vector_labels["i(v1)"];
  current.label = "IN source current";
  current.scale = -1;
  current.current = true;
  return p;
}

TEST(SimResults, NgspiceMultiAnalysisFile) {
  auto plots = kv_sim::read_spice_raw(results_fixture("multi-binary.raw"));
  ASSERT_TRUE(plots.has_value()) << plots.error();
  const PreparedSimulation prepared = multi_prepared();
  const auto collected = collect_result_plots(prepared, RunOutcome{*plots, {}, {}, {}, {}});
  ASSERT_EQ(collected.plots.size(), 6u);
  // ngspice wrote the sweeps temperature, V2, V1: each keeps its own analysis's label.
  EXPECT_EQ(collected.plots[1].x_label, "Temperature");
  EXPECT_EQ(collected.plots[1].x->quantity, SimQuantity::temperature);
  EXPECT_EQ(collected.plots[2].x_label, "B source");
  EXPECT_EQ(collected.plots[3].x_label, "IN source");
  EXPECT_EQ(collected.plots[3].x->quantity, SimQuantity::voltage);

  const auto result = read_sim_results(collected.plots, {}, 600);
  ASSERT_EQ(result.values.size(), 4u);
  for (const auto& v : result.values) {
    if (v.name == "MID") {
      // 5 V through 10 kΩ over 4.7 kΩ.
      EXPECT_NEAR(v.value, 5 * 4.7 / 14.7, 1e-6 * 1.598639);
      EXPECT_NEAR(v.value, 1.598639, 1e-6 * 1.598639);
    }
    if (v.name == "IN source current") {
      EXPECT_EQ(v.quantity, SimQuantity::current);
      EXPECT_EQ(v.unit, "A");
      EXPECT_NEAR(v.value, 5 / 14.7e3, 1e-12);  // sign turned: the current the source gives
    }
  }
  ASSERT_EQ(result.plots.size(), 5u);
  const auto& ac = result.plots[0];
  EXPECT_EQ(ac.kind, PlotKind::ac);
  EXPECT_TRUE(ac.log_x);
  EXPECT_EQ(ac.title, "Frequency response");
  ASSERT_EQ(ac.traces[0].name, "IN gain");
  EXPECT_NEAR(ac.traces[0].envelope.max[0], 0, 1e-12);
  EXPECT_EQ(ac.traces[1].name, "IN phase");
  EXPECT_EQ(ac.traces[1].unit, "\xC2\xB0");
  EXPECT_EQ(result.plots[1].x_unit,
            "\xC2\xB0"
            "C");
  EXPECT_EQ(result.plots[4].title, "Transient");
  EXPECT_EQ(result.plots[4].x_label, "Time");
}

TEST(SimResults, LookupVectorKeys) {
  PreparedSimulation p;
  p.vector_labels["v(vout)"].label = "VOUT";
  p.vector_labels["i(v1)"].label = "V1 current";
  struct Case {
    const char* name;
    const char* label;
  };
  const Case cases[] = {{"VOUT", "VOUT"},        {" v(vout) ", "VOUT"},
                        {"V(VOUT)", "VOUT"},     {"v1#branch", "V1 current"},
                        {"I(V1)", "V1 current"}, {"v1", nullptr},
                        {"v", nullptr}};
  for (const Case& c : cases) {
    const auto* label = lookup_vector(p.vector_labels, c.name);
    if (c.label) {
      ASSERT_NE(label, nullptr) << c.name;
      EXPECT_EQ(label->label, c.label);
    } else {
      EXPECT_EQ(label, nullptr) << c.name;
    }
  }
}

TEST(SimResults, AcGainPhaseAndPlotsWithoutTraces) {
  PreparedSimulation p;
  for (const char* n : {"a", "b", "c", "d"}) p.vector_labels[std::string("v(") + n + ")"].label = n;
  const double deg = 3.14159265358979323846 / 180;
  RawPlot ac{"",
             "",
             "AC Analysis",
             true,
             false,
             {{"frequency", "frequency", {1, 10}, std::vector<double>{0, 0}},
              {"a", "voltage", {1, 0}, std::vector<double>{0, 0}},
              {"b",
               "voltage",
               {std::cos(170 * deg), std::cos(-175 * deg)},
               std::vector<double>{std::sin(170 * deg), std::sin(-175 * deg)}}}};
  RawPlot real_ac{"",
                  "",
                  "ac analysis",
                  false,
                  false,
                  {{"frequency", "frequency", {1, 10}, std::nullopt},
                   {"c", "voltage", {-1, NAN}, std::nullopt}}};
  RawPlot scale_only{"", "", "Transient Analysis", false, false, {{"time", "time", {0, 1}, {}}}};
  RawPlot none{"", "", "TRANSIENT analysis", false, false, {}};
  RawPlot other{"", "", "Noise Spectral Density", false, false, {{"frequency", "f", {1}, {}}}};
  const auto collected =
      collect_result_plots(p, RunOutcome{{ac, real_ac, scale_only, none, other}, {}, {}, {}, {}});
  ASSERT_EQ(collected.plots.size(), 4u);
  const auto result = read_sim_results(collected.plots, {}, 600);
  ASSERT_EQ(result.plots.size(), 3u);  // the plot without variables gives none
  const auto& t = result.plots[0].traces;
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].envelope.max, (std::vector<double>{0, -6000}));
  EXPECT_EQ(t[1].envelope.max, (std::vector<double>{0, 0}));
  EXPECT_NEAR(t[3].envelope.max[0], 170, 1e-9);
  EXPECT_NEAR(t[3].envelope.max[1], 185, 1e-9);
  const auto& r = result.plots[1].traces;
  EXPECT_EQ(r[1].envelope.max, (std::vector<double>{180, 0}));
  EXPECT_TRUE(result.plots[2].traces.empty());
}

}  // namespace

#include "kv-sim/records.hpp"

namespace {

TEST(SimResults, JsonKeysInOrderNullForNonFiniteEmptyMeasures) {
  kv_sim::SimResult r;
  r.values.push_back({"VOUT", SimQuantity::voltage, "V", NAN});
  kv_sim::SimPlot plot;
  plot.kind = PlotKind::dc;
  plot.title = "DC sweep";
  plot.x_label = "IN source";
  plot.x_unit = "V";
  kv_sim::SimTrace t;
  t.name = "VOUT";
  t.unit = "V";
  t.points = 1;
  t.envelope = {{0}, {-INFINITY}, {1.5}};
  kv_sim::SimTrace m = t;
  m.measures.initial = 1;
  m.measures.cutoff_high = INFINITY;
  plot.traces = {t, m};
  r.plots.push_back(plot);
  r.messages.push_back({kv_sim::MessageLevel::info, "x"});
  EXPECT_EQ(
      kv_sim::sim_result_json(r),
      "{\"values\":[{\"name\":\"VOUT\",\"quantity\":\"voltage\",\"unit\":\"V\",\"value\":null}],"
      "\"plots\":[{\"kind\":\"dc\",\"title\":\"DC sweep\",\"xLabel\":\"IN source\","
      "\"xUnit\":\"V\",\"logX\":false,\"traces\":["
      "{\"name\":\"VOUT\",\"quantity\":\"voltage\",\"unit\":\"V\",\"points\":1,\"x\":[0.0],"
      "\"min\":[null],\"max\":[1.5],\"measures\":{}},"
      "{\"name\":\"VOUT\",\"quantity\":\"voltage\",\"unit\":\"V\",\"points\":1,\"x\":[0.0],"
      "\"min\":[null],\"max\":[1.5],\"measures\":{\"initial\":1.0,\"cutoffHigh\":null}}]}],"
      "\"messages\":[{\"level\":\"info\",\"text\":\"x\"}]}");
}

}  // namespace
