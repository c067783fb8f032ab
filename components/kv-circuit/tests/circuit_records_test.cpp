// "circuit.json" key by key: every record of the circuit with all of its optional keys
// present, and again with all of them absent, written as text and as a value tree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kv-circuit/circuit.hpp"
#include "kv-json/parse.hpp"
#include "kv-json/sink.hpp"

namespace {

using namespace kv_circuit;

kv_json::Object change_record() {
  kv_json::Object o;
  o.insert("title", kv_json::Value("x"));
  return o;
}

Circuit full_circuit() {
  Circuit c;
  Component comp;
  comp.path = "r1";
  comp.designator = "R1";
  comp.part = "resistor";
  comp.title = "Resistor";
  comp.name = "Pull-up";
  comp.value = "4k7";
  comp.package = "0603";
  comp.footprint = "R_0603";
  comp.category = kv_library::Category::passive;
  comp.verification = kv_library::Verification::unverified;
  comp.sourcing = {"C1",       "RC0603",
                   "Yageo",    kv_library::JlcClass::basic,
                   "design",   "rated",
                   "extended", {Cheaper{"r2", "0402", "C2", kv_library::JlcClass::basic, true}}};
  comp.dnp = true;
  comp.block = "psu";
  comp.pins = {{"1", "1", kv_library::ElectricalType::passive, "VCC", true}};
  c.components.push_back(comp);
  c.nets.push_back(Net{"VCC",
                       NetOrigin::design,
                       "power",
                       NetKind::power,
                       3.3,
                       {{"r1.1", "r1", "R1", "1", "1", kv_library::ElectricalType::passive}},
                       {"psu.VOUT"}});
  BlockInstance block;
  block.path = "psu";
  block.block = "ldo";
  block.title = "LDO";
  block.name = "Supply";
  block.parent = "top";
  block.settings = {{"vout", kv_json::Value("3.3")}};
  block.parts = {"psu/u1"};
  block.blocks = {"psu/inner"};
  block.ports = {
      BlockPort{"VOUT", "Output", "power", "source", kv_library::Direction::out, "VCC", true}};
  block.layout = LayoutHints{"u1",
                             {RelativePlacement{"c1", {1.5, -2.0}, 90}},
                             {NearPin{"c1", "u1", {"VIN"}, 2}},
                             {KeepTogether{{"c1", "c2"}, 3, "tight"}}};
  block.firmware = {kv_json::Value(kv_json::Object{})};
  c.blocks.push_back(block);
  c.interfaces.push_back(InterfaceUse{"mcu.i2c0",
                                      "mcu",
                                      "i2c0",
                                      "i2c",
                                      "controller",
                                      {"s1.i2c"},
                                      {InterfaceSignal{"SDA", {"mcu.PA0"}, "SDA"}}});
  c.pin_assignments.push_back(PinAssignment{"mcu.i2c0", "mcu", "I2C0", "SDA", "I2C0_SDA", "PA0",
                                            "12", "SDA", AssignmentSource::planner});
  c.rails.push_back(Rail{"VCC",
                         3.3,
                         3.0,
                         3.6,
                         RailSupply{RailSupply::Kind::through, "", "", "VIN", "fb1"},
                         0.1,
                         0.2,
                         {"r1"}});
  c.regulators.push_back(Regulator{"u1",
                                   "VCC",
                                   "VIN",
                                   3.3,
                                   5.0,
                                   0.5,
                                   0.1,
                                   0.2,
                                   {Consumer{"r1", 0.01, 0.02}},
                                   {"u9"},
                                   true,
                                   0.17,
                                   0.5});
  c.decoupling.push_back(Decoupled{"u1", "VCC", {"VIN"}, {DecouplingCapacitor{"c1", 1e-6, true}}});
  c.isolation.push_back(Isolation{{"u2"}, {"j1"}, {"u1"}, {"F"}, {"L"}, 2.5});
  c.legends.push_back(Legend{"j1", {LegendPin{"1", "GND", true}}});
  Finding f = Finding::make("erc.x", "r1", Severity::warning, "Something")
                  .with_pin("r1", "1", "VCC")
                  .with_changes("Fix it", change_record())
                  .with_alternative("Other", change_record());
  f.waived = "known";
  c.findings.push_back(std::move(f));
  c.findings.push_back(Finding::make("erc.y", "", Severity::info, "Ask").with_prompt("Do it"));
  c.brief.push_back(
      BriefCheck{"3.3 V", Verdict::met, {BriefClaim{"c", Verdict::unmet, "r", {"u1"}}}});
  c.designators = {{"r2", "R2"}, {"R1", "R1"}, {"c1", "C1"}};
  c.designators_changed = true;
  c.counts = Counts{1, 2, 3, 4, 5, 6, 7, 8, 9};
  return c;
}

Circuit bare_circuit() {
  Circuit c;
  c.components.push_back(Component{});
  c.components.back().pins.push_back({});
  c.nets.push_back(Net{});
  c.blocks.push_back(BlockInstance{});
  c.blocks.back().ports.push_back(BlockPort{});
  c.blocks.back().layout.groups.push_back(KeepTogether{});
  c.interfaces.push_back(InterfaceUse{});
  c.interfaces.back().signals.push_back(InterfaceSignal{});
  c.pin_assignments.push_back(PinAssignment{});
  c.rails.push_back(Rail{});
  c.regulators.push_back(Regulator{});
  c.decoupling.push_back(Decoupled{});
  c.decoupling.back().capacitors.push_back(DecouplingCapacitor{});
  Finding f = Finding::make("erc.x", "", Severity::error, "Plain");
  f.places.push_back(Place{});
  c.findings.push_back(std::move(f));
  c.brief.push_back(BriefCheck{});
  c.brief.back().claims.push_back(BriefClaim{});
  return c;
}

// The keys of the object at a path of member names and list indexes ("components/0").
std::string keys_at(const kv_json::Value& root, std::string_view path) {
  const kv_json::Value* at = &root;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view step = path.substr(0, slash);
    if (at->is_array()) {
      const auto index = static_cast<std::size_t>(std::stoul(std::string(step)));
      if (index >= at->array().size()) return "(no " + std::string(step) + ")";
      at = &at->array()[index];
    } else {
      at = at->object().find(step);
      if (at == nullptr) return "(no " + std::string(step) + ")";
    }
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  if (!at->is_object()) return "(not an object)";
  std::string out;
  for (const auto& member : at->object()) {
    if (!out.empty()) out += ",";
    out += member.key;
  }
  return out;
}

struct Row {
  const char* path;
  const char* full;
  const char* bare;
};

const Row ROWS[] = {
    {"",
     "components,nets,blocks,interfaces,pinAssignments,rails,regulators,decoupling,isolation,"
     "legends,findings,brief,designators,designatorsChanged,counts",
     "components,nets,blocks,interfaces,pinAssignments,rails,regulators,decoupling,findings,brief,"
     "designators,designatorsChanged,counts"},
    {"components/0",
     "path,designator,part,title,name,value,package,footprint,category,"
     "verification,sourcing,dnp,block,pins",
     "path,designator,part,pins"},
    {"components/0/pins/0", "number,name,type,net,nc", "number,name,type"},
    {"components/0/sourcing", "lcsc,mpn,manufacturer,jlc,chosen,rated,extended,cheaper",
     "(no sourcing)"},
    {"components/0/sourcing/cheaper/0", "part,package,lcsc,jlc,dropIn", "(no sourcing)"},
    {"nets/0", "name,origin,class,kind,voltage,members,ports", "name,origin,class,kind,members"},
    {"nets/0/members/0", "pin,part,designator,number,name,type", "(no 0)"},
    {"blocks/0",
     "path,block,title,name,parent,settings,parts,blocks,ports,layout,firmware,"
     "verification",
     "path,block,title,settings,parts,ports,layout,verification"},
    {"blocks/0/ports/0", "id,description,interface,role,direction,net,connected",
     "id,description,connected"},
    {"blocks/0/layout", "anchor,place,near,groups", "groups"},
    {"blocks/0/layout/place/0", "part,at,rotate", "(no place)"},
    {"blocks/0/layout/near/0", "part,to,pins,max", "(no near)"},
    {"blocks/0/layout/groups/0", "parts,max,note", "parts,max"},
    {"interfaces/0", "interface,owner,id,type,role,connected,signals",
     "interface,owner,id,type,role,connected,signals"},
    {"interfaces/0/signals/0", "signal,pins,net", "signal,pins"},
    {"pinAssignments/0", "interface,part,peripheral,signal,function,pin,number,net,source",
     "interface,part,peripheral,signal,function,pin,number,source"},
    {"rails/0", "net,voltage,min,max,supply,load,peak,consumers", "net,supply,load,peak,consumers"},
    {"rails/0/supply", "kind,net,part", "kind"},
    {"regulators/0",
     "part,output,input,vout,vin,rating,load,peak,consumers,undeclared,linear,"
     "dissipation,dissipationLimit",
     "part,load,peak,consumers,undeclared,linear"},
    {"regulators/0/consumers/0", "part,amps,peak", "(no 0)"},
    {"decoupling/0", "ic,net,pins,capacitors", "ic,net,pins,capacitors"},
    {"decoupling/0/capacitors/0", "part,farads,local", "part,local"},
    {"isolation/0", "barrier,field,logic,fieldNets,logicNets,gap", "(no isolation)"},
    {"legends/0", "part,pins", "(no legends)"},
    {"legends/0/pins/0", "pin,text,fixed", "(no legends)"},
    {"findings/0", "id,rule,severity,message,places,fix,alternatives,waived",
     "id,rule,severity,message,places"},
    {"findings/0/places/0", "part,pin,net", ""},
    {"findings/0/fix", "kind,label,changes", "(no fix)"},
    {"findings/0/alternatives/0", "kind,label,changes", "(no alternatives)"},
    {"findings/1/fix", "kind,prompt", "(no 1)"},
    {"brief/0", "item,verdict,claims", "item,verdict,claims"},
    {"brief/0/claims/0", "claim,verdict,reason,parts", "claim,verdict,reason"},
    {"designators", "R1,c1,r2", ""},
    {"counts", "components,populated,nets,pins,connectedPins,errors,warnings,infos,waived",
     "components,populated,nets,pins,connectedPins,errors,warnings,infos,waived"},
};

TEST(CircuitRecords, KeysInOrderWithTheirOmissionRules) {
  const Circuit full = full_circuit();
  const Circuit bare = bare_circuit();
  for (const Circuit* c : {&full, &bare}) {
    // The text writer and the value writer agree byte for byte.
    std::string text;
    kv_json::CompactWriter writer(text);
    write_circuit(writer, *c);
    ASSERT_EQ(kv_json::to_compact(circuit_to_value(*c)), text);
    ASSERT_TRUE(kv_json::parse_json_value(text));
  }
  const kv_json::Value full_value = circuit_to_value(full);
  const kv_json::Value bare_value = circuit_to_value(bare);
  for (const Row& row : ROWS) {
    EXPECT_EQ(keys_at(full_value, row.path), row.full) << "full " << row.path;
    EXPECT_EQ(keys_at(bare_value, row.path), row.bare) << "bare " << row.path;
  }
}

TEST(CircuitRecords, WordsAndNumbers) {
  Circuit c;
  Net net;
  net.name = "N";
  net.voltage = 5.0;
  c.nets.push_back(net);
  Rail rail;
  rail.load = std::numeric_limits<double>::quiet_NaN();
  c.rails.push_back(rail);
  c.blocks.push_back(BlockInstance{});
  c.blocks.back().layout.place.push_back(RelativePlacement{"c1", {1.5, -2.0}, 0});
  const std::string text = kv_json::to_compact(circuit_to_value(c));
  EXPECT_NE(text.find(R"("voltage":5.0)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("supply":{"kind":"none"},"load":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("at":[1.5,-2.0])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("layout":{"place")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"path":"","block":"","title":"","settings":{},"parts":[],"ports":[],)"
                      R"("layout":{"place":[)"),
            std::string::npos)
      << text;
}

}  // namespace

namespace {

// Every variant of the circuit's own enumerations, by the member that carries it.
TEST(CircuitRecords, EnumerationNames) {
  struct Row {
    void (*set)(Circuit&);
    const char* member;
  };
  const Row rows[] = {
      {[](Circuit& c) { c.nets[0].kind = NetKind::ground; }, R"("kind":"ground")"},
      {[](Circuit& c) { c.nets[0].kind = NetKind::power; }, R"("kind":"power")"},
      {[](Circuit& c) { c.nets[0].kind = NetKind::signal; }, R"("kind":"signal")"},
      {[](Circuit& c) { c.nets[0].origin = NetOrigin::design; }, R"("origin":"design")"},
      {[](Circuit& c) { c.nets[0].origin = NetOrigin::block; }, R"("origin":"block")"},
      {[](Circuit& c) { c.nets[0].origin = NetOrigin::interface; }, R"("origin":"interface")"},
      {[](Circuit& c) { c.nets[0].origin = NetOrigin::pin; }, R"("origin":"pin")"},
      {[](Circuit& c) { c.brief[0].verdict = Verdict::met; }, R"("verdict":"met")"},
      {[](Circuit& c) { c.brief[0].verdict = Verdict::unknown; }, R"("verdict":"unknown")"},
      {[](Circuit& c) { c.brief[0].verdict = Verdict::unmet; }, R"("verdict":"unmet")"},
      {[](Circuit& c) { c.pin_assignments[0].source = AssignmentSource::pinmux; },
       R"("source":"pinmux")"},
      {[](Circuit& c) { c.pin_assignments[0].source = AssignmentSource::auto_; },
       R"("source":"auto")"},
      {[](Circuit& c) { c.pin_assignments[0].source = AssignmentSource::planner; },
       R"("source":"planner")"},
      {[](Circuit& c) { c.findings[0].severity = Severity::error; }, R"("severity":"error")"},
      {[](Circuit& c) { c.findings[0].severity = Severity::warning; }, R"("severity":"warning")"},
      {[](Circuit& c) { c.findings[0].severity = Severity::info; }, R"("severity":"info")"},
      {[](Circuit& c) { c.components[0].sourcing.chosen = "design"; }, R"("chosen":"design")"},
      {[](Circuit& c) { c.components[0].sourcing.chosen = "library"; }, R"("chosen":"library")"},
  };
  for (const Row& row : rows) {
    Circuit c;
    c.nets.push_back(Net{});
    c.brief.push_back(BriefCheck{});
    c.pin_assignments.push_back(PinAssignment{});
    c.findings.push_back(Finding::make("erc.x", "", Severity::info, "x"));
    c.components.push_back(Component{});
    row.set(c);
    const std::string text = kv_json::to_compact(circuit_to_value(c));
    EXPECT_NE(text.find(row.member), std::string::npos) << row.member << " in " << text;
  }
}

}  // namespace
