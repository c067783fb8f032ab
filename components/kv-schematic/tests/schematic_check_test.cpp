// The independent schematic check on hand-made documents: a sound one passes,
// and each broken copy is caught with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "schematic_check.hpp"

namespace {

using namespace kv_schematic;
using namespace kv_schematic::testing;

SchematicPin schematic_check_pin(std::string id, MmPoint at, MmPoint end, std::optional<std::string> net,
                 bool nc = false) {
  SchematicPin p;
  p.id = std::move(id);
  p.number = p.id.substr(p.id.find('#') + 1);
  p.at = at;
  p.end = end;
  p.net = std::move(net);
  p.nc = nc;
  return p;
}

SchematicSymbol resistor(std::string id, double x, double y, std::optional<std::string> net1,
                         std::optional<std::string> net2, bool nc2 = false) {
  SchematicSymbol s;
  s.id = id;
  s.designator = id;
  s.frame = "frame:group:a";
  s.sheet = 1;
  s.at = {x, y};
  s.body = {{x - 2.54, y - 1.27}, {x + 2.54, y + 1.27}};
  s.bounds = {{x - 5.08, y - 2.54}, {x + 5.08, y + 2.54}};
  s.pins.push_back(schematic_check_pin(id + "#1", {x - 5.08, y}, {x - 2.54, y}, std::move(net1)));
  s.pins.push_back(schematic_check_pin(id + "#2", {x + 5.08, y}, {x + 2.54, y}, std::move(net2), nc2));
  return s;
}

SchematicWire wire(std::string id, std::string net, std::vector<MmPoint> pts) {
  SchematicWire w;
  w.id = std::move(id);
  w.net = std::move(net);
  w.sheet = 1;
  w.frame = "frame:group:a";
  w.points = std::move(pts);
  return w;
}

SchematicLabel label(std::string id, std::string net, MmPoint at) {
  SchematicLabel l;
  l.id = std::move(id);
  l.net = net;
  l.text = net;
  l.at = at;
  l.sheet = 1;
  l.frame = "frame:group:a";
  l.bounds = {at, {at.x + 5.08, at.y + 1.27}};
  return l;
}

SchematicJunction junction(std::string id, std::string net, MmPoint at) {
  return {std::move(id), std::move(net), 1, at};
}

// R1 and R2 in a row: R1.2 wired to R2.1 (N1), R1.1 wired to a GND label,
// R2.2 marked not connected.
GeneratedSchematic sound_document() {
  GeneratedSchematic d;
  SchematicSheet s;
  s.id = "sheet:1";
  s.number = 1;
  s.size = {297, 210};
  s.border = {{10, 10}, {287, 200}};
  d.sheets.push_back(s);
  SchematicFrame f;
  f.id = "frame:group:a";
  f.sheet = 1;
  f.bounds = {{12.7, 12.7}, {101.6, 76.2}};
  d.frames.push_back(f);
  d.symbols.push_back(resistor("R1", 25.4, 25.4, "GND", "N1"));
  d.symbols.push_back(resistor("R2", 50.8, 25.4, "N1", std::nullopt, true));
  d.wires.push_back(wire("wire:N1:1", "N1", {{30.48, 25.4}, {45.72, 25.4}}));
  d.wires.push_back(wire("wire:GND:1", "GND", {{20.32, 25.4}, {15.24, 25.4}}));
  d.labels.push_back(label("label:GND:1", "GND", {15.24, 25.4}));
  NoConnectMark nc;
  nc.id = "nc:R2#2";
  nc.pin = "R2#2";
  nc.sheet = 1;
  nc.at = {55.88, 25.4};
  d.no_connects.push_back(nc);
  return d;
}

kv_circuit::Circuit sound_circuit() {
  kv_circuit::Circuit c;
  for (const char* r : {"R1", "R2"}) {
    kv_circuit::Component k;
    k.path = r;
    k.designator = r;
    for (const char* n : {"1", "2"}) {
      kv_circuit::ComponentPin p;
      p.number = n;
      k.pins.push_back(p);
    }
    c.components.push_back(k);
  }
  c.components[0].pins[0].net = "GND";
  c.components[0].pins[1].net = "N1";
  c.components[1].pins[0].net = "N1";
  c.components[1].pins[1].nc = true;
  for (const char* n : {"N1", "GND"}) {
    kv_circuit::Net net;
    net.name = n;
    c.nets.push_back(net);
  }
  return c;
}

struct Broken {
  const char* name;
  std::function<void(GeneratedSchematic&)> change;
  const char* reason;  // the start of one expected fault; empty: still sound
};

TEST(SchematicCheck, SoundDocumentPassesAndEachBrokenCopyIsCaught) {
  const kv_circuit::Circuit circuit = sound_circuit();
  ASSERT_TRUE(check_schematic(sound_document(), circuit).ok())
      << check_schematic(sound_document(), circuit).text();
  const std::vector<Broken> table = {
      {"wire stops short", [](auto& d) { d.wires[0].points[1] = {44.45, 25.4}; },
       "dangling: wire:N1:1"},
      {"short wire leaves the net apart", [](auto& d) { d.wires[0].points[1] = {44.45, 25.4}; },
       "connectivity: N1 falls apart"},
      {"repeated id", [](auto& d) { d.labels[0].id = "wire:N1:1"; }, "ids: repeated wire:N1:1"},
      {"missing sheet", [](auto& d) { d.wires[1].sheet = 2; }, "sheets: wire:GND:1"},
      {"not finite", [](auto& d) { d.labels[0].at.x = std::nan(""); }, "finite: label:GND:1"},
      {"off the grid",
       [](auto& d) {
         d.symbols[1].pins[0].at.x += 0.1;
         d.wires[0].points[1].x += 0.1;
       },
       "grid: R2#1"},
      {"symbols overlap",
       [](auto& d) { d.symbols[1].bounds.min.x = d.symbols[0].bounds.max.x - 0.5; },
       "symbols: R1 overlaps R2"},
      {"overlap within 0.01 is no overlap",
       [](auto& d) { d.symbols[1].bounds.min.x = d.symbols[0].bounds.max.x - 0.009; }, ""},
      {"wire crosses a body",
       [](auto& d) {
         d.wires.push_back(wire("wire:GND:2", "GND", {{50.8, 20.32}, {50.8, 30.48}}));
         d.labels.push_back(label("label:GND:2", "GND", {50.8, 20.32}));
         d.labels.push_back(label("label:GND:3", "GND", {50.8, 30.48}));
       },
       "wires: wire:GND:2 crosses the body of R2"},
      {"wire runs over a pin's point",
       [](auto& d) {
         d.wires.push_back(wire("wire:N1:2", "N1", {{45.72, 20.32}, {45.72, 30.48}}));
         d.labels.push_back(label("label:N1:1", "N1", {45.72, 20.32}));
         d.labels.push_back(label("label:N1:2", "N1", {45.72, 30.48}));
       },
       "wires: wire:N1:2 runs over R2#1"},
      {"label of another net on a net",
       [](auto& d) {
         d.wires.push_back(wire("wire:N1:2", "N1", {{35.56, 25.4}, {35.56, 20.32}}));
         d.junctions.push_back(junction("junction:N1:1", "N1", {35.56, 25.4}));
         d.labels.push_back(label("label:GND:2", "GND", {35.56, 20.32}));
       },
       "connectivity: R1#2 of N1 joins GND"},
      {"crossing interiors do not join",
       [](auto& d) {
         d.wires.push_back(wire("wire:GND:2", "GND", {{38.1, 20.32}, {38.1, 30.48}}));
         d.labels.push_back(label("label:GND:2", "GND", {38.1, 20.32}));
         d.labels.push_back(label("label:GND:3", "GND", {38.1, 30.48}));
       },
       ""},
      {"a dot on a crossing joins",
       [](auto& d) {
         d.wires.push_back(wire("wire:GND:2", "GND", {{38.1, 20.32}, {38.1, 30.48}}));
         d.labels.push_back(label("label:GND:2", "GND", {38.1, 20.32}));
         d.labels.push_back(label("label:GND:3", "GND", {38.1, 30.48}));
         d.junctions.push_back(junction("junction:GND:1", "GND", {38.1, 25.4}));
       },
       "connectivity: R2#1 of N1 joins GND"},
      {"dot where two arms meet", [](auto& d) {
         d.junctions.push_back(junction("junction:N1:1", "N1", {35.56, 25.4}));
       }, "junctions: junction:N1:1"},
      {"a T without a dot",
       [](auto& d) {
         d.wires.push_back(wire("wire:N1:2", "N1", {{35.56, 25.4}, {35.56, 35.56}}));
         d.labels.push_back(label("label:N1:1", "N1", {35.56, 35.56}));
       },
       "junctions: a T of N1"},
      {"a T with its dot",
       [](auto& d) {
         d.wires.push_back(wire("wire:N1:2", "N1", {{35.56, 25.4}, {35.56, 35.56}}));
         d.labels.push_back(label("label:N1:1", "N1", {35.56, 35.56}));
         d.junctions.push_back(junction("junction:N1:1", "N1", {35.56, 25.4}));
       },
       ""},
      {"pin on no net wired",
       [](auto& d) {
         d.no_connects.clear();
         d.symbols[1].pins[1].nc = false;
         d.wires.push_back(wire("wire:N1:2", "N1", {{55.88, 25.4}, {60.96, 25.4}}));
         d.labels.push_back(label("label:N1:1", "N1", {60.96, 25.4}));
       },
       "connectivity: R2#2 on no net touches something"},
      {"not-connected pin without its cross", [](auto& d) { d.no_connects.clear(); },
       "connectivity: R2#2 has no cross"},
      {"frame beyond the paper", [](auto& d) { d.frames[0].bounds.max.x = 300; },
       "sheet: frame:group:a leaves sheet 1"},
      {"frame beyond the paper with its note",
       [](auto& d) {
         d.frames[0].bounds.max.x = 300;
         d.notes.push_back({"Frame `a` reaches beyond sheet 1's edge.", {"frame:group:a"}});
       },
       "edge: frame:group:a leaves sheet 1"},
      {"wire between frames beyond the paper",
       [](auto& d) {
         d.frames[0].bounds.max.x = 300;
         d.wires.push_back(wire("wire:GND:2", "GND", {{15.24, 25.4}, {15.24, 38.1}, {299.72, 38.1}}));
         d.wires.back().frame.reset();
         d.labels.push_back(label("label:GND:2", "GND", {299.72, 38.1}));
       },
       "sheet: wire:GND:2 leaves sheet 1"},
      {"wire between frames beyond the paper inside a noted frame",
       [](auto& d) {
         d.frames[0].bounds.max.x = 300;
         d.notes.push_back({"Frame `a` reaches beyond sheet 1's edge.", {"frame:group:a"}});
         d.wires.push_back(wire("wire:GND:2", "GND", {{15.24, 25.4}, {15.24, 38.1}, {294.64, 38.1}}));
         d.wires.back().frame.reset();
         d.labels.push_back(label("label:GND:2", "GND", {294.64, 38.1}));
       },
       "edge: frame:group:a leaves sheet 1"},
      {"label sticking out past its noted frame and the paper",
       [](auto& d) {
         d.frames[0].bounds.max.x = 300;
         d.notes.push_back({"Frame `a` reaches beyond sheet 1's edge.", {"frame:group:a"}});
         d.wires.push_back(wire("wire:GND:2", "GND", {{15.24, 25.4}, {15.24, 38.1}, {299.72, 38.1}}));
         d.labels.push_back(label("label:GND:2", "GND", {299.72, 38.1}));
       },
       "sheet: label:GND:2 leaves sheet 1"},
      {"pin on the wrong net", [](auto& d) { d.symbols[0].pins[0].net = "N1"; },
       "connectivity: R1#1 on the wrong net"},
  };
  for (const Broken& b : table) {
    GeneratedSchematic d = sound_document();
    b.change(d);
    const CheckReport r = check_schematic(d, circuit);
    if (std::string(b.reason).empty()) {
      EXPECT_TRUE(r.ok()) << b.name << "\n" << r.text();
      continue;
    }
    bool found = false;
    for (const std::string& f : r.faults) found = found || f.starts_with(b.reason);
    EXPECT_TRUE(found) << b.name << ": wanted " << b.reason << "\n" << r.text();
    // A noted frame's line covers what lies inside it.
    if (std::string_view(b.reason).starts_with("edge:")) {
      for (const std::string& f : r.faults) {
        EXPECT_FALSE(f.starts_with("sheet:")) << b.name << ": " << f;
      }
    }
  }
}

}  // namespace
