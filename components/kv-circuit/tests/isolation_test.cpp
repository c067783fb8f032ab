// Isolation barriers of small designs: optocouplers, relays and current
// sensors standing alone, their sides, gaps and merging, and the pad geometry.
#include "kv-circuit/isolation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kv-circuit/circuit.hpp"
#include "power_fixture.hpp"

namespace {

using namespace kv_circuit;
using kv_circuit::testing::Built;
using kv_circuit::testing::part_json;
using IsolationStrings = std::vector<std::string>;

const kv_library::Library& isolation_library() {
  static const kv_library::Library lib = [] {
    using kv_circuit::testing::data_dir;
    using kv_circuit::testing::read_text;
    std::vector<std::pair<std::string, std::string>> files;
    auto add = [&](const std::string& id, std::string text) {
      files.emplace_back("parts/" + id + ".json", std::move(text));
    };
    add("resistor", read_text(data_dir() / "library" / "parts" / "resistor.json"));
    const std::vector<kv_circuit::testing::PinDef> opto_pins{
        {"1", "A", "passive"}, {"2", "K", "passive"}, {"3", "C", "passive"}, {"4", "E", "passive"}};
    add("opto",
        part_json("opto", "Opto", "interface", "U", opto_pins, R"("keywords":["Optocoupler"])"));
    add("photo",
        part_json("photo", "Photo", "interface", "U", opto_pins, R"("keywords":["PHOTOCOUPLER"])"));
    add("opto-ic", part_json("opto-ic", "Opto IC", "interface", "U", opto_pins,
                             R"("keywords":["optocoupler ic"])"));
    const std::vector<kv_circuit::testing::PinDef> relay_pins{
        {"1", "COM", "passive"}, {"2", "COIL1", "passive"}, {"3", "NO", "passive"},
        {"4", "NC", "passive"},  {"5", "COIL2", "passive"}, {"6", "SET", "passive"}};
    add("relay", part_json("relay", "Relay", "switch", "K", relay_pins, R"("keywords":["relay"])"));
    add("relay-other",
        part_json("relay-other", "Relay", "other", "K", relay_pins, R"("keywords":["relay"])"));
    add("conn2", part_json("conn2", "Header", "connector", "J",
                           {{"1", "1", "passive"}, {"2", "2", "passive"}}));
    add("mcu", part_json("mcu", "MCU", "mcu", "U",
                         {{"1", "VDD", "power-in"},
                          {"2", "GND", "power-in"},
                          {"3", "IO", "bidirectional"},
                          {"4", "IO2", "bidirectional"}}));
    files.emplace_back(
        "blocks/iso-relay.json",
        R"({"id":"iso-relay","name":"Isolated relay","description":"A relay output.",)"
        R"("category":"switch","keywords":["relay"],)"
        R"("parameters":[{"id":"fenced","label":"Fenced","kind":"flag","default":true,)"
        R"("description":"Whether the contacts are fenced."}],)"
        R"("ports":[{"id":"IN","description":"Coil drive","direction":"in"},)"
        R"({"id":"COM","description":"Common","direction":"passive"},)"
        R"({"id":"NO","description":"Normally open","direction":"passive"}],)"
        R"("parts":[{"id":"k1","part":"relay"},{"id":"r1","part":"resistor","value":"1k"}],)"
        R"("nets":[{"pins":["IN","r1.1"]},{"pins":["r1.2","k1.COIL1"]},)"
        R"({"pins":["COM","k1.COM"]},{"pins":["NO","k1.NO"]}],)"
        R"("layout":{"isolation":[{"barrier":["k1"],"field":["COM","NO"],"gap":3.0,)"
        R"("when":{"fenced":true}}]},)"
        R"("provenance":{},"verification":"unverified"})");
    return kv_circuit::testing::library_from_files(files);
  }();
  return lib;
}

std::string isolation_part(const std::string& id, const std::string& p) {
  std::string s = R"({"id":")" + id + R"(","part":")" + p + "\"";
  if (p == "resistor") s += R"(,"value":"1k")";
  return s + "}";
}

std::string isolation_net(const std::string& name, const std::string& pins) {
  return R"({"name":")" + name + R"(","pins":[)" + pins + "]}";
}

std::string isolation_design(const IsolationStrings& parts, const IsolationStrings& nets) {
  std::string s = R"({"version":1,"title":"t","parts":[)";
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
  s += R"(],"nets":[)";
  for (std::size_t i = 0; i < nets.size(); ++i) s += (i ? "," : "") + nets[i];
  return s + "]}";
}

std::vector<Isolation> domains(const std::string& text) {
  Built b(text, isolation_library());
  return isolation_domains(b.ex, b.netlist, b.power);
}

// An optocoupler whose LED side runs through r1 to the connector j1 and whose
// transistor side drives the microcontroller u2.
IsolationStrings opto_parts(const std::string& opto = "opto") {
  return {isolation_part("u1", opto), isolation_part("r1", "resistor"), isolation_part("j1", "conn2"), isolation_part("u2", "mcu")};
}
IsolationStrings opto_nets() {
  return {isolation_net("IN", R"("j1.1","r1.1")"),    isolation_net("LED_A", R"("r1.2","u1.A")"),
          isolation_net("LED_K", R"("u1.K","j1.2")"), isolation_net("SIG", R"("u1.C","u2.IO")"),
          isolation_net("GND", R"("u1.E","u2.GND")"), isolation_net("3V3", R"("u2.VDD")")};
}

IsolationStrings sorted(IsolationStrings v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(IsolationDomains, OptocouplerSplitsConnectorSideFromLogic) {
  auto list = domains(isolation_design(opto_parts(), opto_nets()));
  ASSERT_EQ(list.size(), 1u);
  const Isolation& i = list[0];
  EXPECT_EQ(i.barrier, IsolationStrings{"u1"});
  EXPECT_EQ(i.field, (IsolationStrings{"r1", "j1"}));
  EXPECT_EQ(i.logic, IsolationStrings{"u2"});
  EXPECT_EQ(sorted(i.field_nets), (IsolationStrings{"IN", "LED_A", "LED_K"}));
  EXPECT_EQ(sorted(i.logic_nets), (IsolationStrings{"3V3", "GND", "SIG"}));
  // Header pads 2.54 mm apart: the gap between pins 2 and 3, floored to 0.1 mm.
  EXPECT_GT(i.gap, 0.0);
  EXPECT_DOUBLE_EQ(i.gap, std::floor(i.gap * 10) / 10);
}

TEST(IsolationDomains, KeywordsMatchWholeIgnoringCase) {
  EXPECT_EQ(domains(isolation_design(opto_parts("photo"), opto_nets())).size(), 1u);
  EXPECT_TRUE(domains(isolation_design(opto_parts("opto-ic"), opto_nets())).empty());
}

TEST(IsolationDomains, OptocouplerWithConnectorsOnBothSidesOrNeitherYieldsNothing) {
  IsolationStrings both = opto_parts();
  both.push_back(isolation_part("j2", "conn2"));
  IsolationStrings nets = opto_nets();
  nets[3] = isolation_net("SIG", R"("u1.C","u2.IO","j2.1")");
  EXPECT_TRUE(domains(isolation_design(both, nets)).empty());
  IsolationStrings neither = opto_nets();
  neither[0] = isolation_net("IN", R"("r1.1","u2.IO2")");
  neither[2] = isolation_net("LED_K", R"("u1.K")");
  EXPECT_TRUE(domains(isolation_design(opto_parts(), neither)).empty());
}

TEST(IsolationDomains, OptocouplersSharingFieldPartsMerge) {
  IsolationStrings parts = opto_parts();
  parts.push_back(isolation_part("u3", "opto"));
  IsolationStrings nets = opto_nets();
  nets[2] = isolation_net("LED_K", R"("u1.K","j1.2","u3.K")");
  nets[0] = isolation_net("IN", R"("j1.1","r1.1","u3.A")");
  nets[3] = isolation_net("SIG", R"("u1.C","u2.IO","u3.C")");
  auto list = domains(isolation_design(parts, nets));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].barrier, (IsolationStrings{"u1", "u3"}));
  EXPECT_EQ(list[0].field, (IsolationStrings{"r1", "j1"}));
}

IsolationStrings relay_parts(const std::string& relay = "relay") {
  return {isolation_part("k1", relay), isolation_part("j2", "conn2"), isolation_part("u2", "mcu")};
}

TEST(IsolationDomains, RelayContactsAreTheFieldSide) {
  IsolationStrings nets{isolation_net("LOAD", R"("k1.COM","j2.1")"), isolation_net("SWITCHED", R"("k1.NO","j2.2")"),
               isolation_net("DRIVE", R"("k1.COIL1","u2.IO")"), isolation_net("GND", R"("k1.COIL2","u2.GND")"),
               isolation_net("X", R"("k1.SET","u2.IO2")")};
  auto list = domains(isolation_design(relay_parts(), nets));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].barrier, IsolationStrings{"k1"});
  EXPECT_EQ(list[0].field, IsolationStrings{"j2"});
  EXPECT_EQ(list[0].logic, IsolationStrings{"u2"});
  EXPECT_EQ(sorted(list[0].field_nets), (IsolationStrings{"LOAD", "SWITCHED"}));
  // A relay that is not a switch is no relay.
  EXPECT_TRUE(domains(isolation_design(relay_parts("relay-other"), nets)).empty());
  // Contacts on ground touch a supply.
  nets[0] = isolation_net("GND2", R"("k1.COM","j2.1","u2.GND")");
  nets[3] = isolation_net("DRIVE2", R"("k1.COIL2")");
  EXPECT_TRUE(domains(isolation_design(relay_parts(), nets)).empty());
}

TEST(IsolationDomains, RelayWithOpenContactsHasAnEmptyField) {
  IsolationStrings nets{isolation_net("DRIVE", R"("k1.COIL1","u2.IO")"), isolation_net("GND", R"("k1.COIL2","u2.GND")")};
  auto list = domains(isolation_design(relay_parts(), nets));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].field.empty());
  EXPECT_TRUE(list[0].field_nets.empty());
  EXPECT_EQ(list[0].logic, IsolationStrings{"u2"});
  EXPECT_EQ(list[0].gap, std::floor(list[0].gap * 10) / 10);
}

TEST(IsolationDomains, NoIsolatorNoRecord) {
  EXPECT_TRUE(domains(isolation_design({isolation_part("u2", "mcu")}, {isolation_net("GND", R"("u2.GND")")})).empty());
}

std::vector<Isolation> block_domains(bool fenced) {
  const std::string text =
      R"({"version":1,"title":"t","blocks":[{"id":"rly","block":"iso-relay","params":{"fenced":)" +
      std::string(fenced ? "true" : "false") +
      R"(}}],"parts":[{"id":"j1","part":"conn2"},{"id":"u2","part":"mcu"}],"nets":[)"
      R"({"name":"LOAD","pins":["rly.COM","j1.1"]},{"name":"SW","pins":["rly.NO","j1.2"]},)"
      R"({"name":"CTRL","pins":["rly.IN","u2.IO"]},{"name":"GND","pins":["u2.GND"]}]})";
  const Circuit circuit =
      build_circuit(kv_circuit::testing::design_from_text(text), isolation_library());
  return circuit.isolation;
}

TEST(IsolationDomains, BlockEntryFencesItsPorts) {
  auto list = block_domains(true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].barrier, IsolationStrings{"rly/k1"});
  EXPECT_EQ(list[0].field, IsolationStrings{"j1"});
  EXPECT_EQ(list[0].logic, (IsolationStrings{"rly/r1", "u2"}));
  EXPECT_EQ(sorted(list[0].field_nets), (IsolationStrings{"LOAD", "SW"}));
  EXPECT_EQ(list[0].gap, 3.0);
  // With no entry holding, the block still keeps its relay from being taken
  // as a stand-alone isolator.
  EXPECT_TRUE(block_domains(false).empty());
}

TEST(PadGeometry, RotatedBoxesAndDistances) {
  const std::vector<PadBox> a{{0, 0, 1, 1}};
  const std::vector<PadBox> b{{4, 5, 6, 6}};
  EXPECT_DOUBLE_EQ(*min_box_distance(a, b), 5.0);
  const std::vector<PadBox> overlap{{0.5, 0.5, 2, 2}};
  EXPECT_DOUBLE_EQ(*min_box_distance(a, overlap), 0.0);
  EXPECT_FALSE(min_box_distance(a, {}));
  const std::vector<PadBox> nan{{NAN, NAN, NAN, NAN}};
  EXPECT_DOUBLE_EQ(*min_box_distance(std::vector<PadBox>{b[0], nan[0]}, a), 5.0);
}

TEST(PadGeometry, TurnedPadBoxAndUnmatchedPins) {
  kv_library::Resolved package;
  package.pins.push_back(kv_library::Pin::make("1", "A", kv_library::ElectricalType::passive));
  package.pins.push_back(kv_library::Pin::make("2", "B", kv_library::ElectricalType::passive));
  kv_library::Pad pad;
  pad.number = "1";
  pad.size = {2, 1};
  pad.rotation = 90;
  package.footprint.pads.push_back(pad);
  ExpandedPart isolation_part;
  isolation_part.package = &package;
  const std::vector<std::size_t> first{0};
  auto boxes = pad_boxes(isolation_part, first);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0][0], -0.5, 1e-12);
  EXPECT_NEAR(boxes[0][1], -1.0, 1e-12);
  EXPECT_NEAR(boxes[0][2], 0.5, 1e-12);
  EXPECT_NEAR(boxes[0][3], 1.0, 1e-12);
  const std::vector<std::size_t> second{1};
  EXPECT_TRUE(pad_boxes(isolation_part, second).empty());
}

}  // namespace
