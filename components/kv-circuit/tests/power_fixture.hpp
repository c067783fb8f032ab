// A small library of power parts written in the test and a way to build a
// design's expansion, netlist and power analysis from design text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "circuit_fixture.hpp"
#include "kv-circuit/designators.hpp"
#include "kv-circuit/netlist.hpp"
#include "kv-circuit/power.hpp"

namespace kv_circuit::testing {

struct PinDef {
  std::string number;
  std::string name;
  std::string type;
};

// One part document: 2-pin parts get a chip footprint, others a pin header.
inline std::string part_json(const std::string& id, const std::string& name,
                             const std::string& category, const std::string& reference,
                             const std::vector<PinDef>& pins, const std::string& extra = "",
                             const std::string& package = "P") {
  std::string s = R"({"id":")" + id + R"(","name":")" + name +
                  R"(","description":"Test part.","category":")" + category + R"(","reference":")" +
                  reference + R"(","pins":[)";
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (i) s += ",";
    s += R"({"number":")" + pins[i].number + R"(","name":")" + pins[i].name + R"(","type":")" +
         pins[i].type + R"("})";
  }
  s += "],";
  if (!extra.empty()) s += extra + ",";
  s += R"("packages":[{"name":")" + package + R"(","footprint":)";
  if (pins.size() == 2) {
    s += R"({"generator":"chip","params":{"size":"0603","kind":"resistor"}})";
  } else {
    s += R"({"generator":"pin-header","params":{"pitch":2.54,"rows":1,"pinsPerRow":)" +
         std::to_string(pins.size()) + R"(,"style":"vertical","socket":false}})";
  }
  s += R"(}],"symbol":{"standard":"connector"},"sourcing":{},"provenance":{"sources":[]},)"
       R"("verification":"unverified"})";
  return s;
}

inline const kv_library::Library& power_library() {
  static const kv_library::Library lib = [] {
    std::vector<std::pair<std::string, std::string>> files;
    auto add = [&](const std::string& id, std::string text) {
      files.emplace_back("parts/" + id + ".json", std::move(text));
    };
    add("resistor", read_text(data_dir() / "library" / "parts" / "resistor.json"));
    add("capacitor", read_text(data_dir() / "library" / "parts" / "capacitor.json"));
    add("ldo33",
        part_json(
            "ldo33", "LDO 3.3", "power", "U",
            {{"1", "IN", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "power-out"}},
            R"("power":[{"pins":["IN"],"kind":"input","voltage":{"max":6}},)"
            R"({"pins":["OUT"],"kind":"output","voltage":{"min":3.234,"typ":3.3,"max":3.366},)"
            R"("current":{"max":0.3},"source":["IN"],"dropout":0.3}])",
            "SOT-23-5"));
    add("ldo5",
        part_json("ldo5", "LDO 5", "power", "U",
                  {{"1", "IN", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "power-out"}},
                  R"("power":[{"pins":["OUT"],"kind":"output","voltage":{"typ":5},)"
                  R"("source":["IN"]}])"));
    add("buck",
        part_json("buck", "Buck", "power", "U",
                  {{"1", "VIN", "power-in"},
                   {"2", "GND", "power-in"},
                   {"3", "SW", "power-out"},
                   {"4", "FB", "input"}},
                  R"("power":[{"pins":["SW"],"kind":"output","voltage":{"typ":5},)"
                  R"("topology":"buck","regulator":"switching","efficiency":0.9,)"
                  R"("feedback":{"pin":"FB","reference":{"min":0.78,"typ":0.8,"max":0.82}},)"
                  R"("source":["VIN"]}])"));
    add("adj",
        part_json("adj", "Adjustable", "power", "U",
                  {{"1", "IN", "power-in"}, {"2", "ADJ", "input"}, {"3", "OUT", "power-out"}},
                  R"("power":[{"pins":["OUT"],"kind":"output","voltage":{"max":30},)"
                  R"("feedback":{"pin":"ADJ","reference":{"typ":1.25},"referredTo":"output"},)"
                  R"("source":["IN"]}])"));
    add("mcu",
        part_json(
            "mcu", "MCU", "mcu", "U",
            {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}, {"3", "IO", "bidirectional"}},
            R"("power":[{"pins":["VDD"],"kind":"input","voltage":{"max":6},"current":{"typ":0.02,"max":0.1}}],)"
            R"("absoluteMaximum":[{"pins":["IO"],"max":3.6}])"));
    add("load1m",
        part_json(
            "load1m", "Load 1 mA", "sensor", "U",
            {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}},
            R"("power":[{"pins":["VDD"],"kind":"input","voltage":{"max":6},"current":{"max":0.001}}])"));
    add("load100u",
        part_json(
            "load100u", "Load 0.1 mA", "sensor", "U",
            {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}},
            R"("power":[{"pins":["VDD"],"kind":"input","voltage":{"max":6},"current":{"max":0.0001}}])"));
    add("schottky", part_json("schottky", "Schottky diode", "discrete", "D",
                              {{"1", "K", "passive"}, {"2", "A", "passive"}}));
    add("diode", part_json("diode", "Diode", "discrete", "D",
                           {{"1", "K", "passive"}, {"2", "A", "passive"}}));
    add("pfet", part_json("pfet", "P-Channel MOSFET", "discrete", "Q",
                          {{"1", "G", "input"}, {"2", "S", "passive"}, {"3", "D", "passive"}}));
    add("nfet", part_json("nfet", "N-Channel MOSFET", "discrete", "Q",
                          {{"1", "G", "input"}, {"2", "S", "passive"}, {"3", "D", "passive"}}));
    add("slide",
        part_json("slide", "Slide switch", "switch", "SW",
                  {{"1", "NO", "passive"}, {"2", "COM", "passive"}, {"3", "NC", "passive"}}));
    add("dip", part_json("dip", "DIP switch", "switch", "SW",
                         {{"1", "1", "passive"},
                          {"2", "2", "passive"},
                          {"3", "SH", "passive"},
                          {"4", "3", "passive"},
                          {"5", "4", "passive"}}));
    add("bead",
        part_json("bead", "Bead", "passive", "FB", {{"1", "1", "passive"}, {"2", "2", "passive"}}));
    add("conn2", part_json("conn2", "Header", "connector", "J",
                           {{"1", "1", "passive"}, {"2", "2", "passive"}}));
    add("shifter",
        part_json("shifter", "Level shifter", "interface", "U",
                  {{"1", "VCCA", "power-in"},
                   {"2", "VIO", "power-in"},
                   {"3", "A1", "bidirectional"},
                   {"4", "B1", "bidirectional"},
                   {"5", "GND", "power-in"}},
                  R"("absoluteMaximum":[{"pins":["A1"],"max":{"pin":"VCCA","plus":0.3}}])"));
    add("led", read_text(data_dir() / "library" / "parts" / "led.json"));
    return kv_circuit::testing::library_from_files(files);
  }();
  return lib;
}

// Expansion, netlist and power analysis of a design of plain parts and nets.
struct Built {
  kv_model::Design design;
  Expansion ex;
  Netlist netlist;
  PowerAnalysis power;
  Findings findings;

  explicit Built(const std::string& design_text, const kv_library::Library& lib = power_library())
      : design(design_from_text(design_text)), ex(lib) {
    for (const kv_model::Part& part : design.parts) {
      PartSpec spec;
      spec.path = part.id;
      spec.part = part.part;
      spec.value = part.value;
      spec.package = part.package;
      spec.dnp = part.dnp;
      ex.top[part.id] = {Expanded::Kind::component,
                         expand_part(ex, std::move(spec), &part, findings)};
    }
    assign_designators(ex, design);
    NetlistBuilder b(ex);
    for (const kv_model::DesignNet& net : design.nets) b.add_design_net(net, findings);
    netlist = Netlist::finish(std::move(b), design, findings);
    power = analyze_power(ex, netlist);
  }

  std::size_t net(std::string_view name) const {
    for (std::size_t i = 0; i < netlist.nets.size(); ++i) {
      if (netlist.nets[i].name == name) return i;
    }
    ADD_FAILURE() << "no net " << name;
    return 0;
  }
  std::size_t comp(std::string_view path) const {
    for (std::size_t i = 0; i < ex.components.size(); ++i) {
      if (ex.components[i].path == path) return i;
    }
    ADD_FAILURE() << "no component " << path;
    return 0;
  }
};

}  // namespace kv_circuit::testing
