#include "kv-sim/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kv-sim/netlist.hpp"

namespace kv_sim {
void PrintTo(const Message& m, std::ostream* out) {
  *out << message_level_name(m.level) << ": " << m.text;
}
}  // namespace kv_sim

namespace {

using kv_sim::classify_ngspice_log;
using kv_sim::describe_node;
using kv_sim::map_node_names;
using kv_sim::Message;
using kv_sim::MessageLevel;
using kv_sim::name_after;
using kv_sim::PreparedSimulation;

constexpr MessageLevel E = MessageLevel::error;
constexpr MessageLevel W = MessageLevel::warning;
constexpr MessageLevel I = MessageLevel::info;

PreparedSimulation with_vout() {
  PreparedSimulation p;
  p.vector_labels["v(vout)"].label = "VOUT";
  return p;
}

const std::string kTimestep =
    "The transient stopped: ngspice's time step became too small. Something there changes too "
    "abruptly to follow (a source with no rise time, a capacitor charged through no resistance, a "
    "switch with nothing to slow it).";
const std::string kOp =
    "ngspice couldn't find the operating point: the circuit may have no stable DC state, or a "
    "model is pushed past what it can solve.";
const std::string kStepping =
    "The operating point was hard to find: ngspice found it by easing the circuit in (gmin or "
    "source stepping).";

std::string timestep(const std::string& time, const std::string& near) {
  std::string t = kTimestep;
  t.replace(t.find(':'), 0, time);
  t.replace(t.find(". Something"), 0, near);
  return t;
}

TEST(ClassifyNgspiceLog, Table) {
  struct Case {
    std::string log;
    std::vector<Message> messages;
  };
  const Case cases[] = {
      {"", {}},
      {"\n  \n\t\r\n", {}},
      {"Circuit: * x\nDoing analysis at TEMP = 27\nNo. of Data Rows : 5\n", {}},
      {"Note: can't find the initialization file spinit.\n", {}},
      {"Error: Library spice2poly couldn't be loaded!\n", {}},
      {"  SIMULATION(S) ABORTED  \r\n", {{E, "The simulation stopped early."}}},
      {"simulation(s) aborted\ndoAnalyses: TRAN:  Timestep too small; trouble\n", {{E, kTimestep}}},
      {"simulation(s) aborted\nsimulation interrupted due to error!\n",
       {{E, "The simulation stopped early."},
        {E, "ngspice stopped because of an error in the netlist."}}},
      {"Warning: Dynamic gmin stepping failed\nIteration limit reached\n", {{E, kOp}}},
      {"Starting dynamic gmin stepping\nWarning: something odd\n",
       {{W, "ngspice: something odd"}, {I, kStepping}}},
      {"no convergence in DC\nno convergence again\n", {{E, kOp}}},
      {"Timestep too small; time = 1.5e-6, timestep = 1e-20: trouble with node \"vout\"\n",
       {{E, timestep(" at 1.5 \xC2\xB5s", " near net `VOUT`")}}},
      {"timestep too small; time = x1\n", {{E, kTimestep}}},
      {"timestep too small; time = e\n", {{E, kTimestep}}},
      {"Warning: singular matrix:  check node vout\n",
       {{W,
         "Nothing sets the DC voltage of net `VOUT` (it connects only to capacitors, or to "
         "nothing), so ngspice had to work around it."}}},
      {"singular matrix: check node \"xu1.hi\"\n",
       {{W,
         "Nothing sets the DC voltage of node hi inside XU1 (it connects only to capacitors, "
         "or to nothing), so ngspice had to work around it."}}},
      {"singular matrix\n",
       {{W,
         "Nothing sets the DC voltage of a node (it connects only to capacitors, or to "
         "nothing), so ngspice had to work around it."}}},
      {"Memory required ( 3.2 GB ) exceeds available\n",
       {{E,
         "ngspice would need more memory than this computer has (3.2 GB) to keep its "
         "results: simulate less time, take longer steps or record fewer nets."}}},
      {"Error on line 12 : r1 a b\nMIF-ERROR - MIF-ERROR - bad value\nr1 line after\n",
       {{E, "ngspice couldn't read line 12 of the netlist (`r1 a b`): bad value."}}},
      {"Error on line 7 :\nc1 a 0 1x\nunknown unit\n",
       {{E, "ngspice couldn't read line 7 of the netlist (`c1 a 0 1x`): unknown unit."}}},
      {"error on line\n", {{E, "ngspice couldn't read line  of the netlist (``)."}}},
      {"yyparse error at line 4\n",
       {{E, "ngspice couldn't read the expression on line 4 of the netlist: a syntax error."}}},
      {"Warning, can't find model 'D1N4148' for device d1\n",
       {{E,
         "The netlist uses a model ngspice can't find (D1N4148): this is a bug in Korvane's "
         "netlist."}}},
      {"Error: unknown subckt: x1 a b REG\n    in line no. 5\n",
       {{E,
         "The netlist uses a subcircuit ngspice doesn't know (unknown subckt: x1 a b REG): "
         "this is a bug in Korvane's netlist."}}},
      // The "in line no." line is swallowed, though it would match a row by itself.
      {"Error: bad x\nIn Line No. 2: no convergence\n", {{E, "ngspice: bad x"}}},
      {"Fatal error: circuit not parsed.\n", {{E, "ngspice couldn't read the netlist."}}},
      {"Error: no node (vout), here\n", {{E, "ngspice: no node (`VOUT`), here"}}},
      {"error:\n", {{E, "ngspice: "}}},
      {"Warning: check these:\n\nnext\n", {{W, "ngspice: check these"}}},
      {"Warning: check these :\nfirst\nsecond\nWarning: third\n",
       {{W, "ngspice: check these (`first`): second"}, {W, "ngspice: third"}}},
      {"Warning: only one:\nfirst\n", {{W, "ngspice: only one: first"}}},
      // A line starting "warning" is no continuation, yet not a row of its own without the colon.
      {"Warning: vout  low:\nwarning x\n", {{W, "ngspice: `VOUT`  low"}}},
  };
  const PreparedSimulation prepared = with_vout();
  for (const Case& c : cases) {
    EXPECT_EQ(classify_ngspice_log(c.log, &prepared), c.messages) << c.log;
  }
}

TEST(ClassifyNgspiceLog, WithoutPreparedSimulationNodesKeepNgspiceNames) {
  const auto m =
      classify_ngspice_log("Error: no node vout\nsingular matrix check node vout\n", nullptr);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, "ngspice: no node vout");
  EXPECT_EQ(m[1].text,
            "Nothing sets the DC voltage of node `vout` (it connects only to capacitors, or to "
            "nothing), so ngspice had to work around it.");
}

TEST(NodeNames, DescribeMapAndNameAfter) {
  const PreparedSimulation p = with_vout();
  EXPECT_EQ(describe_node("vout", &p), "net `VOUT`");
  EXPECT_EQ(describe_node("VOUT", &p), "net `VOUT`");
  EXPECT_EQ(describe_node("xu1.hi", &p), "node hi inside XU1");
  EXPECT_EQ(describe_node("xu1.q.b", &p), "node q.b inside XU1");
  EXPECT_EQ(describe_node("0", &p), "node `0`");
  EXPECT_EQ(describe_node("vout", nullptr), "node `vout`");
  EXPECT_EQ(map_node_names("at vout,  (vout) xu1.hi ... vout", &p),
            "at `VOUT`,  (`VOUT`) xu1.hi ... `VOUT`");
  EXPECT_EQ(map_node_names("at vout,", nullptr), "at vout,");
  EXPECT_EQ(name_after("trouble at node", "node"), std::nullopt);
  EXPECT_EQ(name_after("node \"vout x", "node"), "vout x");
  EXPECT_EQ(name_after("node '' x", "node"), std::nullopt);
  EXPECT_EQ(name_after("node 'a\" b", "node"), "a");
  EXPECT_EQ(name_after("can't find MODEL  Dx1 here", "model"), "Dx1");
  EXPECT_EQ(name_after("no models s1", "model"), "s");
}

}  // namespace

namespace {

std::string log_fixture(const std::string& name) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/logs/" + name + ".log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Logs ngspice 39 wrote for the broken netlists beside them in tests/data/logs.
TEST(ClassifyNgspiceLog, NgspiceLogsOfBrokenNetlists) {
  PreparedSimulation prepared;
  prepared.vector_labels["v(float)"].label = "SENSE";
  struct Case {
    std::string name;
    std::vector<Message> messages;
  };
  const Case cases[] = {
      {"unknown_subckt",
       {{E,
         "The netlist uses a subcircuit ngspice doesn't know (unknown subckt: x1 in out 0 "
         "nosuch): this is a bug in Korvane's netlist."}}},
      {"badline",
       {{E,
         "The netlist uses a model ngspice can't find (1qq): this is a bug in Korvane's "
         "netlist."},
        {E,
         "ngspice couldn't read line 5 of the netlist (`q1 out`): could not find a valid "
         "modelname."}}},
      {"timestep", {{E, timestep(" at 1 \xC2\xB5s", "")}}},
      {"singular",
       {{W,
         "Nothing sets the DC voltage of net `SENSE` (it connects only to capacitors, or to "
         "nothing), so ngspice had to work around it."},
        {W, "ngspice: Further gmin increment"},
        // "Last gmin step failed" follows "Trying gmin = ..." on its line: not a warning line.
        {I, kStepping}}},
  };
  for (const Case& c : cases) {
    const std::string log = log_fixture(c.name);
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(classify_ngspice_log(log, &prepared), c.messages) << c.name;
  }
}

}  // namespace
