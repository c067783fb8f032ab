#include "kv-sim/records.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kv_sim;

TEST(PreparedSimulationJson, KeysInOrderWithoutLabels) {
  PreparedSimulation p;
  p.title = "Korvane simulation of the whole circuit";
  p.text = "t\n.end\n";
  p.parts = {{"r1", "R1", PartStatus::modeled, "resistor, 1k", {"R1"}},
             {"j1", "J1", PartStatus::leftOut, "a connector: drive its nets with sources", {}}};
  p.sources = {{"VRAIL_n3v3", "3V3", "3.3 V ideal supply: its name sets its voltage", true}};
  p.analyses = {analysis::Tran{5e-3, 5e-6, {}, {}}};
  p.vector_labels["v(n3v3)"] = {"3V3", 1, false};
  p.vector_count = 4;
  EXPECT_EQ(
      kv_json::to_json_text(p),
      R"({"title":"Korvane simulation of the whole circuit","text":"t\n.end\n","parts":[)"
      R"({"path":"r1","designator":"R1","status":"modeled","note":"resistor, 1k","elements":["R1"]},)"
      R"({"path":"j1","designator":"J1","status":"leftOut","note":"a connector: drive its nets with sources"}],)"
      R"("sources":[{"element":"VRAIL_n3v3","net":"3V3","description":"3.3 V ideal supply: its name sets its voltage","automatic":true}],)"
      R"("undriven":[],"analyses":[{"kind":"tran","stop":0.005,"step":5e-6}],"notes":[]})");
}

TEST(SimErrorJson, Forms) {
  EXPECT_EQ(sim_error_json(SimError::too_large(1, 67108864)),
            R"({"kind":"tooLarge","message":"This simulation would write about 1 MB of results, )"
            R"(more than its 64 MB limit: record fewer nets, simulate less time or take longer )"
            R"(steps.","estimate":1,"limit":67108864})");
  EXPECT_EQ(
      sim_error_json(SimError::failed({{MessageLevel::warning, "A."}})),
      R"({"kind":"failed","message":"The simulation failed: A.","messages":[{"level":"warning","text":"A."}]})");
  EXPECT_EQ(sim_error_json(SimError::setup("No.")), R"({"kind":"setup","message":"No."})");
  EXPECT_TRUE(
      sim_error_json(SimError::timed_out(1.5))
          .starts_with(
              R"({"kind":"timedOut","message":"The simulation ran longer than its 1.5 s limit)"));
  EXPECT_NE(sim_error_json(SimError::timed_out(1.5)).find(R"("seconds":1.5})"), std::string::npos);
}

}  // namespace
