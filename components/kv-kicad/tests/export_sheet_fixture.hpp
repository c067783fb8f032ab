// Designs of the circuit fixtures exported as KiCad projects, and the checks
// every written schematic must pass: only KiCad 10 schematic keywords as bare
// words, KiCad's own justify words, user texts quoted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../../kv-schematic/tests/model_fixture.hpp"
#include "kv-circuit/circuit.hpp"
#include "kv-kicad/export/project_folder.hpp"
#include "kv-kicad/import/netlist.hpp"
#include "kv-kicad/sexpr/read.hpp"
#include "schematic_keywords.hpp"

namespace kv_kicad::testing {

// A folder under the test's temporary folder, empty.
inline std::filesystem::path fresh_folder(std::string_view name) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("kv-kicad-export-" + std::to_string(::getpid()) + "-" + std::string(name));
  std::filesystem::remove_all(path);
  return path;
}

struct FixtureDesign {
  std::string name;
  kv_model::Design design;
  kv_circuit::Circuit circuit;
};

inline FixtureDesign fixture_design(const std::string& folder, const std::string& stem) {
  const auto path = std::filesystem::path(KV_CIRCUIT_DATA_DIR) / folder / (stem + ".json");
  FixtureDesign out{folder + "/" + stem,
                    kv_schematic::testing::design_from_text(kv_schematic::testing::read_text(path)),
                    {}};
  out.circuit = kv_circuit::build_circuit(out.design, kv_schematic::testing::builtin());
  return out;
}

// Every (uuid "...") of a text, in order.
inline std::vector<std::string> uuids_of(std::string_view text) {
  std::vector<std::string> out;
  constexpr std::string_view KEY = "(uuid \"";
  for (std::size_t at = text.find(KEY); at != std::string_view::npos; at = text.find(KEY, at + 1)) {
    const std::size_t start = at + KEY.size();
    const std::size_t end = text.find('"', start);
    if (end == std::string_view::npos) break;
    out.emplace_back(text.substr(start, end - start));
  }
  return out;
}

// The circuit's nets as sets of (designator, pin number), nets without pins
// left out.
inline std::set<KicadPinSet> circuit_pin_sets(const kv_circuit::Circuit& circuit) {
  std::set<KicadPinSet> out;
  for (const kv_circuit::Net& net : circuit.nets) {
    KicadPinSet pins;
    for (const kv_circuit::NetMember& m : net.members) pins.insert({m.designator, m.number});
    if (!pins.empty()) out.insert(std::move(pins));
  }
  return out;
}

// The read-back nets that hold a pin of a circuit net. A pin the circuit
// leaves unconnected stays on its own, stacked at a point with others or not.
inline std::set<KicadPinSet> netlist_pin_sets(const KicadNetlist& netlist,
                                              const kv_circuit::Circuit& circuit) {
  std::set<std::pair<std::string, std::string>> members;
  for (const kv_circuit::Net& net : circuit.nets) {
    for (const kv_circuit::NetMember& m : net.members) members.insert({m.designator, m.number});
  }
  std::set<KicadPinSet> out;
  for (const KicadSchematicNet& net : netlist.nets) {
    const bool on_circuit = std::any_of(net.pins.begin(), net.pins.end(),
                                        [&](const auto& pin) { return members.contains(pin); });
    if (on_circuit) {
      out.insert(net.pins);
    } else {
      EXPECT_EQ(net.pins.size(), 1u) << "unconnected pins joined in " << net.name.value_or("");
    }
  }
  return out;
}

// ---- a hand-drawn sheet --------------------------------------------------------

inline kv_schematic::SchematicPin pin(
    std::string id, std::string number, kv_schematic::MmPoint at, kv_schematic::MmPoint end,
    kv_schematic::SheetDirection d, std::optional<std::string> net,
    kv_library::ElectricalType type = kv_library::ElectricalType::passive) {
  kv_schematic::SchematicPin p;
  p.id = std::move(id);
  p.number = std::move(number);
  p.at = at;
  p.end = end;
  p.direction = d;
  p.net = std::move(net);
  p.type = type;
  return p;
}

inline kv_schematic::SchematicText role_text(std::string text, kv_schematic::MmPoint at,
                                             kv_schematic::TextRole role,
                                             kv_schematic::TextAnchor anchor) {
  kv_schematic::SchematicText t;
  t.text = std::move(text);
  t.at = at;
  t.size = role == kv_schematic::TextRole::frame_title ? 2 : 1.27;
  t.anchor = anchor;
  t.role = role;
  return t;
}

// Two resistors drawn alike, the second turned a quarter; a supply and a
// ground port; a part the project lacks; a wire of three points, a junction,
// a frame with a centred caption and a bracket.
inline kv_schematic::GeneratedSchematic small_sheet() {
  using D = kv_schematic::SheetDirection;
  using R = kv_schematic::TextRole;
  using A = kv_schematic::TextAnchor;
  kv_schematic::GeneratedSchematic g;
  g.paper = kv_model::Sheet::a4;
  kv_schematic::SchematicSheet sheet;
  sheet.number = 1;
  sheet.origin = {10, 20};
  g.sheets.push_back(sheet);

  kv_schematic::SchematicSymbol r1;
  r1.id = "top/r1";
  r1.designator = "R1";
  r1.frame = "f1";
  r1.sheet = 1;
  r1.at = {30, 40};
  r1.graphics.push_back(
      kv_schematic::GraphicPolyline{{{30, 37.46}, {30, 42.54}}, 0.254, kv_library::Fill::none});
  r1.pins = {pin("top/r1#1", "1", {30, 36.19}, {30, 37.46}, D::up, "VCC"),
             pin("top/r1#2", "2", {30, 43.81}, {30, 42.54}, D::down, "OUT")};
  r1.texts = {role_text("R1", {32, 39}, R::reference, A::start),
              role_text("10k", {32, 41.54}, R::value, A::start)};
  kv_schematic::SchematicSymbol r2 = r1;
  r2.id = "top/r2";
  r2.designator = "R2";
  r2.at = {50, 40};
  r2.rotate = 90;
  r2.graphics = {
      kv_schematic::GraphicPolyline{{{47.46, 40}, {52.54, 40}}, 0.254, kv_library::Fill::none}};
  r2.pins = {pin("top/r2#1", "1", {46.19, 40}, {47.46, 40}, D::left, "OUT"),
             pin("top/r2#2", "2", {53.81, 40}, {52.54, 40}, D::right, "GND")};
  r2.texts = {role_text("R2", {49, 37}, R::reference, A::start)};
  kv_schematic::SchematicSymbol u1;
  u1.id = "top/u1";
  u1.designator = "U1";
  u1.sheet = 1;
  u1.at = {60, 50};
  u1.pins = {pin("top/u1#3", "3", {60, 52}, {60, 51}, D::down, std::nullopt,
                 kv_library::ElectricalType::input)};
  kv_schematic::SchematicPin nc = pin("top/u1#4", "4", {62, 52}, {62, 51}, D::down, std::nullopt);
  nc.nc = true;
  u1.pins.push_back(nc);
  g.symbols = {r1, r2, u1};

  kv_schematic::SchematicLabel vcc;
  vcc.kind = kv_schematic::LabelKind::power;
  vcc.net = vcc.text = "VCC";
  vcc.at = {30, 36.19};
  vcc.direction = D::up;
  vcc.sheet = 1;
  vcc.graphics = {
      kv_schematic::GraphicPolyline{{{30, 36.19}, {30, 34.92}}, 0.254, kv_library::Fill::none}};
  vcc.texts = {role_text("VCC", {30, 34}, R::power, A::middle)};
  kv_schematic::SchematicLabel gnd = vcc;
  gnd.kind = kv_schematic::LabelKind::ground;
  gnd.net = gnd.text = "GND";
  gnd.at = {53.81, 40};
  gnd.direction = D::right;
  gnd.graphics = {
      kv_schematic::GraphicPolyline{{{53.81, 40}, {55.08, 40}}, 0.254, kv_library::Fill::none}};
  gnd.texts.clear();
  g.labels = {vcc, gnd};

  kv_schematic::SchematicWire out;
  out.net = "OUT";
  out.sheet = 1;
  out.points = {{30, 43.81}, {30.00001, 43.81}, {30, 45.72}, {46.19, 45.72}, {46.19, 40}};
  g.wires = {out};
  kv_schematic::SchematicJunction j;
  j.net = "OUT";
  j.sheet = 1;
  j.at = {30, 45.72};
  g.junctions = {j};

  kv_schematic::SchematicFrame frame;
  frame.id = "f1";
  frame.kind = kv_schematic::FrameKind::group;
  frame.sheet = 1;
  frame.bounds = {{20, 30}, {70, 60}};
  frame.texts = {role_text("Power", {21, 31}, R::frame_title, A::start),
                 role_text("5 V in", {25, 31}, R::frame_subtitle, A::middle)};
  g.frames = {frame};
  kv_schematic::SchematicBus bus;
  bus.sheet = 1;
  bus.graphics = {
      kv_schematic::GraphicPolyline{{{40, 50}, {40, 55}, {41, 55}}, 0.254, kv_library::Fill::none}};
  bus.texts = {role_text("I2C", {41, 56}, R::bus, A::middle)};
  g.buses = {bus};
  return g;
}

inline ProjectSymbols small_symbols() {
  ProjectSymbols out;
  for (const auto& [path, designator] : {std::pair{"top/r1", "R1"}, std::pair{"top/r2", "R2"}}) {
    ProjectSymbol s;
    s.designator = designator;
    s.value = "10k";
    s.name = "R_0603";
    s.reference_prefix = "R";
    s.fields = {{"Datasheet", ""}, {"Description", "Resistor"}, {"MPN", "RC0603"}};
    s.footprint = "demo:R_0603";
    out.emplace(path, s);
  }
  return out;
}

inline KicadExportContext small_context() {
  return KicadExportContext{
      "demo", "Demo", std::nullopt, 0x4ecd3bfcd70e300bULL, {"GND", "OUT", "VCC"}};
}

}  // namespace kv_kicad::testing
