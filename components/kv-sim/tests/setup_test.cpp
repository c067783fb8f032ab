#include "kv-sim/setup.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kv_sim;
using SetupSimSetup = kv_sim::Setup;

SetupSimSetup read_ok(std::string_view text) {
  auto s = read_setup(text);
  EXPECT_TRUE(s.has_value()) << text << ": " << (s ? "" : s.error().text());
  return s ? *s : SetupSimSetup{};
}

std::string read_fail(std::string_view text) {
  auto s = read_setup(text);
  EXPECT_FALSE(s.has_value()) << text;
  return s ? std::string() : s.error().text();
}

TEST(SetupRead, EmptyObjectIsTheWholeCircuitWithOneOperatingPoint) {
  const SetupSimSetup s = read_ok("{}");
  EXPECT_TRUE(std::holds_alternative<scope::Circuit>(s.scope));
  EXPECT_TRUE(s.sources.empty() && s.loads.empty() && s.probes.empty() && s.parts.empty());
  ASSERT_EQ(s.analyses.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<analysis::Op>(s.analyses[0]));
  EXPECT_EQ(s.analyses, default_analyses());
  EXPECT_FALSE(s.temperature.has_value());
  EXPECT_TRUE(s.rail_sources);
  EXPECT_TRUE(s.supply_loads);
}

TEST(SetupRead, PresentAnalysesReplaceTheDefault) {
  EXPECT_TRUE(read_ok(R"({"analyses": []})").analyses.empty());
  const SetupSimSetup s = read_ok(R"({"analyses": [{"kind": "tran", "stop": 0.005}, {"kind": "ac"}]})");
  ASSERT_EQ(s.analyses.size(), 2u);
  EXPECT_EQ(std::get<analysis::Tran>(s.analyses[0]).stop, 0.005);
  EXPECT_FALSE(std::get<analysis::Ac>(s.analyses[1]).points_per_decade.has_value());
}

TEST(SetupRead, NullTemperatureIsAbsent) {
  EXPECT_FALSE(read_ok(R"({"temperature": null})").temperature.has_value());
  EXPECT_EQ(read_ok(R"({"temperature": 85})").temperature, 85.0);
}

TEST(SetupRead, NetScopeDepthDefaultsToOne) {
  EXPECT_EQ(std::get<scope::Net>(read_ok(R"({"scope": {"kind": "net", "net": "VIN"}})").scope),
            (scope::Net{"VIN", 1}));
  EXPECT_EQ(
      std::get<scope::Net>(read_ok(R"({"scope": {"kind": "net", "net": "VIN", "depth": 0}})").scope)
          .depth,
      0u);
}

TEST(SetupRead, WaveformsAndSources) {
  const SetupSimSetup s = read_ok(R"({"sources": [
      {"net": "VIN", "wave": {"kind": "step", "to": 3.3, "at": 1e-3}},
      {"net": "R1.1", "minus": "GND", "kind": "current", "ac": -1,
       "wave": {"kind": "pulse", "high": 1, "width": 1e-6, "period": 2e-6, "fall": 5e-9}},
      {"net": "X", "wave": {"kind": "pwl", "points": [[0, 0], [1e-3, 3.3]]}, "resistance": 50}],
    "loads": [{"kind": "resistor", "net": "VOUT", "ohms": 100},
              {"kind": "current", "net": "VOUT", "minus": "VIN", "wave": {"kind": "dc", "value": 0.01}}]})");
  ASSERT_EQ(s.sources.size(), 3u);
  const auto& step = std::get<waveform::Step>(s.sources[0].wave);
  EXPECT_EQ(step, (waveform::Step{0, 3.3, 1e-3, std::nullopt}));
  EXPECT_EQ(edge_time(step.rise), 1e-9);
  EXPECT_EQ(s.sources[0].kind, SourceKind::voltage);
  EXPECT_EQ(s.sources[1].kind, SourceKind::current);
  EXPECT_EQ(s.sources[1].ac, -1.0);
  const auto& pulse = std::get<waveform::Pulse>(s.sources[1].wave);
  EXPECT_EQ(edge_time(pulse.rise), 1e-9);
  EXPECT_EQ(edge_time(pulse.fall), 5e-9);
  EXPECT_EQ(std::get<waveform::Pwl>(s.sources[2].wave).points.size(), 2u);
  ASSERT_EQ(s.loads.size(), 2u);
  EXPECT_EQ(std::get<load::Resistor>(s.loads[0]).ohms, 100.0);
  EXPECT_EQ(std::get<load::Current>(s.loads[1]).minus, "VIN");
}

TEST(SetupRead, PartSettingsAndSweep) {
  const SetupSimSetup s = read_ok(R"({"parts": {"SW1": {"closed": true, "contacts": [["1", "2"]]},
                                        "RV1": {"position": 0.25, "resistance": null}},
      "analyses": [{"kind": "dc", "sweep": {"kind": "source", "net": "+3V3"},
                    "start": 0, "stop": 3.3, "step": 0.1},
                   {"kind": "dc", "sweep": {"kind": "temperature"}, "start": -40, "stop": 85, "step": 5}]})");
  EXPECT_EQ(s.parts.at("SW1").closed, true);
  EXPECT_EQ(s.parts.at("SW1").contacts.size(), 1u);
  EXPECT_EQ(s.parts.at("RV1").position, 0.25);
  EXPECT_FALSE(s.parts.at("RV1").resistance.has_value());
  EXPECT_EQ(std::get<sweep::Source>(std::get<analysis::Dc>(s.analyses[0]).sweep).net, "+3V3");
  EXPECT_TRUE(
      std::holds_alternative<sweep::Temperature>(std::get<analysis::Dc>(s.analyses[1]).sweep));
}

TEST(SetupRead, Refusals) {
  // Each names the offending key; the decoder's own wording is wrapped by the caller.
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {R"({"probe": []})", "unknown field `probe`"},
      {R"({"parts": {"R1": {"exclud": true}}})", "unknown field `exclud`"},
      {R"({"scope": {"kind": "block", "block": "x"}})", "`block`"},
      {R"({"scope": {"kind": "net"}})", "missing field `net`"},
      {R"({"scope": {"kind": "everything"}})", "unknown variant `everything`"},
      {R"({"temperature": 1, "temperature": 2})", "duplicate field `temperature`"},
      {R"({"sources": [{"net": "A"}]})", "missing field `wave`"},
      {R"({"sources": [{"net": "A", "wave": {"kind": "pulse", "high": 1, "width": 1}}]})",
       "missing field `period`"},
      {R"({"analyses": [{"kind": "ac", "pointsPerDecade": 5000000000}]})", "5000000000"},
      {R"({"railSources": 1})", "expected a boolean"},
  };
  for (const auto& c : cases) {
    const std::string m = read_fail(c.text);
    EXPECT_NE(m.find(c.says), std::string::npos) << c.text << " gave " << m;
  }
  // The unknown-field message lists the nine keys in declaration order.
  EXPECT_NE(read_fail(R"({"probe": []})")
                .find("`scope`, `sources`, `loads`, `probes`, `parts`, `analyses`, "
                      "`temperature`, `railSources`, `supplyLoads`"),
            std::string::npos);
}

TEST(SetupWrite, AnalysesWriteKindFirstAndOnlyGivenFields) {
  const std::vector<Analysis> a = {analysis::Tran{0.005, std::nullopt, std::nullopt, 1e-6},
                                   analysis::Op{}};
  EXPECT_EQ(kv_json::to_json_text(a),
            R"([{"kind":"tran","stop":0.005,"maxStep":1e-6},{"kind":"op"}])");
}

}  // namespace
