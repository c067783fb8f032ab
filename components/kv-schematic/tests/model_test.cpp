// The model build: labels, parts (symbols, classes, value texts, stacks,
// asked positions and turns), nets, links and notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-schematic/model.hpp"
#include "model_fixture.hpp"
#include "model_invariants.hpp"

namespace {

using namespace kv_schematic;
using kv_schematic::testing::builtin;

kv_circuit::Net model_net(std::string name, kv_circuit::NetKind kind = kv_circuit::NetKind::signal) {
  kv_circuit::Net n;
  n.name = std::move(name);
  n.kind = kind;
  return n;
}

TEST(NetLabels, ShortNamesAreUniqueAcrossNets) {
  struct Case {
    std::vector<std::string> nets;
    std::vector<std::string> tops;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {{"a/SDA", "b/SDA", "a/RESET", "x/RESET"},
       {"a", "b"},
       {"a/SDA", "b/SDA", "RESET", "x/RESET"}},
      {{"psu/VOUT", "mcu/VOUT"}, {"psu", "mcu"}, {"psu/VOUT", "mcu/VOUT"}},
      {{"psu/VOUT"}, {"psu"}, {"VOUT"}},
      {{"psu/VOUT", "VOUT"}, {"psu"}, {"psu/VOUT", "VOUT"}},
      {{"psu/reg/FB"}, {"psu"}, {"reg/FB"}},
      {{"psu/reg/FB"}, {"mcu"}, {"psu/reg/FB"}},
      {{"GND", "+3V3"}, {"psu"}, {"GND", "+3V3"}},
      // mcu/ldo/VOUT would shorten to ldo/VOUT, which another net carries in
      // full: both would show one label and be joined in the drawing.
      {{"mcu/ldo/VOUT", "ldo/VOUT", "psu/VOUT", "ldo/FB"},
       {"mcu", "ldo", "psu"},
       {"mcu/ldo/VOUT", "ldo/VOUT", "psu/VOUT", "FB"}},
      {{"mcu/ldo/VOUT", "ldo/VOUT"}, {"mcu", "ldo"}, {"mcu/ldo/VOUT", "VOUT"}},
  };
  for (const Case& c : cases) {
    std::vector<kv_circuit::Net> nets;
    for (const auto& n : c.nets) nets.push_back(model_net(n));
    BlockPaths tops(c.tops.begin(), c.tops.end());
    EXPECT_EQ(net_labels(nets, tops), c.labels) << c.nets.front();
  }
  EXPECT_EQ(short_net_name("psu/reg/FB", {"psu"}), "reg/FB");
  EXPECT_EQ(short_net_name("psu", {"psu"}), "psu");
}

TEST(ModelNets, DrawingFollowsKindAndDrawEntry) {
  struct Case {
    kv_circuit::NetKind kind;
    std::optional<kv_model::Draw> draw;
    NetDrawing drawn;
  };
  using K = kv_circuit::NetKind;
  using D = kv_model::Draw;
  const std::vector<Case> cases = {
      {K::signal, std::nullopt, NetDrawing::wire},  {K::power, std::nullopt, NetDrawing::power},
      {K::ground, std::nullopt, NetDrawing::power}, {K::signal, D::wire, NetDrawing::wire},
      {K::power, D::wire, NetDrawing::wire},        {K::signal, D::label, NetDrawing::label},
      {K::power, D::label, NetDrawing::power},      {K::ground, D::label, NetDrawing::power},
  };
  for (const Case& c : cases) {
    kv_model::Schematic section;
    if (c.draw) section.draw["N"] = *c.draw;
    const ModelNet m = build_model_net(model_net("N", c.kind), section);
    EXPECT_EQ(m.drawn, c.drawn) << int(c.kind);
    EXPECT_EQ(m.draw_chosen, c.draw.has_value());
    EXPECT_EQ(m.label, "N");
  }
}

kv_circuit::Component component(std::string path, std::string part,
                                std::vector<std::pair<std::string, std::string>> pins = {}) {
  kv_circuit::Component c;
  c.path = std::move(path);
  c.designator = "X1";
  c.part = std::move(part);
  for (auto& [number, name] : pins) {
    kv_circuit::ComponentPin p;
    p.number = number;
    p.name = name;
    c.pins.push_back(std::move(p));
  }
  return c;
}

ModelPart build(const kv_circuit::Component& c, const kv_model::Schematic& section = {},
                std::vector<SchematicNote>* notes_out = nullptr, bool afresh = false) {
  std::vector<SchematicNote> notes;
  NameIndex nets;
  const ModelPart p = build_model_part(c, builtin(), afresh, notes, nets, {}, section, 3);
  if (notes_out) *notes_out = notes;
  return p;
}

TEST(ModelParts, ValueText) {
  struct Case {
    const char* part;
    std::optional<std::string> title, value, mpn;
    bool dnp;
    std::optional<std::string> shown;
  };
  const std::string t18 = "abcdefghijklmnopqr";   // 18 characters
  const std::string t19 = "abcdefghijklmnopqrs";  // 19 characters
  const std::string mu19 =
      "\xc2\xb5"
      "bcdefghijklmnopqrs";  // 19 characters, 20 bytes
  const std::vector<Case> cases = {
      {"resistor", std::nullopt, "10k", std::nullopt, false, "10k"},
      {"resistor", t18, std::nullopt, "MPN", false, t18},
      {"resistor", t19, std::nullopt, "MPN", false, "MPN"},
      {"resistor", t19, std::nullopt, t19, false, t19},  // same byte length
      {"resistor", t19, std::nullopt, std::string(18, 'm'), false, std::string(18, 'm')},
      {"resistor", mu19, std::nullopt, std::string(19, 'm'), false, std::string(19, 'm')},
      {"resistor", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
      {"resistor", std::nullopt, std::nullopt, std::nullopt, true, "DNP"},
      {"resistor", std::nullopt, "10k", std::nullopt, true, "10k (DNP)"},
      {"resistor", "Pull-up", std::nullopt, std::nullopt, true, "Pull-up (DNP)"},
      {"test-point", "Probe", std::nullopt, std::nullopt, false, std::nullopt},
      {"test-point", "Probe", "TP", std::nullopt, false, "TP"},
      {"test-point", "Probe", std::nullopt, std::nullopt, true, "DNP"},
      {"mounting-hole-m3", "Hole", std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto comp = component("p", c.part, {{"1", "1"}, {"2", "2"}});
    comp.title = c.title;
    comp.value = c.value;
    comp.sourcing.mpn = c.mpn;
    comp.dnp = c.dnp;
    EXPECT_EQ(build(comp).value_text, c.shown) << c.part << " " << c.title.value_or("-");
  }
}

TEST(ModelParts, SymbolClassesAndNotes) {
  struct Case {
    const char* part;
    std::optional<kv_library::Category> category;
    std::optional<std::string> package;
    std::uint8_t cls;
    bool noted;
  };
  using C = kv_library::Category;
  const std::vector<Case> cases = {
      {"resistor", std::nullopt, std::nullopt, 4, false},
      {"capacitor", std::nullopt, "0603", 5, false},
      {"led", C::mechanical, std::nullopt, 8, false},  // the standard symbol wins
      {"ams1117-3.3", std::nullopt, std::nullopt, 2, false},
      {"atmega328p-au", C::mcu, std::nullopt, 0, false},
      {"test-point", std::nullopt, std::nullopt, 14, false},
      {"mounting-hole-m3", std::nullopt, std::nullopt, 15, false},
      {"solder-jumper-2", std::nullopt, std::nullopt, 13, false},
      {"no-such-part", C::connector, std::nullopt, 1, true},
      {"no-such-part", C::switch_, std::nullopt, 11, true},
      {"no-such-part", C::mechanical, std::nullopt, 13, true},
      {"no-such-part", C::sensor, std::nullopt, 0, true},
      {"resistor", C::connector, "SOT-23", 1, true},  // a package the part lacks
  };
  for (const Case& c : cases) {
    auto comp = component("can/p", c.part, {{"1", "A"}, {"2", "B"}});
    comp.category = c.category;
    comp.package = c.package;
    std::vector<SchematicNote> notes;
    const ModelPart p = build(comp, {}, &notes);
    EXPECT_EQ(int(p.symbol.kind), int(c.cls)) << c.part;
    if (c.noted) {
      ASSERT_EQ(notes.size(), 1u) << c.part;
      EXPECT_EQ(notes[0].text,
                "`can/p` (" + std::string(c.part) +
                    ") isn't in the parts library, so its symbol is drawn from its pins.");
      EXPECT_EQ(notes[0].items, std::vector<std::string>{"can/p"});
      EXPECT_EQ(p.symbol.pins.size(), 2u);
    } else {
      EXPECT_TRUE(notes.empty()) << c.part;
    }
  }
}

TEST(ModelParts, PinlessPartOutsideTheLibraryIsAPlaceholderBox) {
  std::vector<SchematicNote> notes;
  const ModelPart p = build(component("q", "no-such-part"), {}, &notes);
  EXPECT_EQ(notes.size(), 1u);
  EXPECT_EQ(p.symbol.kind, 0);
  EXPECT_TRUE(p.symbol.pins.empty());
  EXPECT_TRUE(p.symbol.has_body);
  EXPECT_DOUBLE_EQ(p.symbol.min.x, -2.0);
  EXPECT_DOUBLE_EQ(p.symbol.min.y, -2.0);
  EXPECT_DOUBLE_EQ(p.symbol.max.x, 2.0);
  EXPECT_DOUBLE_EQ(p.symbol.max.y, 2.0);
}

TEST(ModelParts, AfreshSymbolsEqualTheStoredOnes) {
  // The stored symbols were built by the same rule at load, so rebuilding
  // them must change nothing, for every built-in part's default package.
  std::size_t compared = 0;
  for (const auto& [id, lp] : builtin().parts) {
    if (!lp->resolved(std::nullopt)) continue;
    auto comp = component("p", id);
    const ModelPart stored = build(comp, {}, nullptr, false);
    const ModelPart fresh = build(comp, {}, nullptr, true);
    EXPECT_EQ(stored.symbol, fresh.symbol) << id;
    ++compared;
  }
  EXPECT_GT(compared, 100u);
}

TEST(ModelParts, AskedPositionsAndTurns) {
  struct Case {
    std::optional<std::array<double, 2>> at;
    std::optional<kv_model::SymbolStyle> style;
    std::optional<GridPos> grid;
    std::uint8_t given, turns;
    bool mirror;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, 2, 0, false},
      {std::array<double, 2>{12.7, 25.4}, std::nullopt, GridPos{10, 20}, 2, 0, false},
      // Half a grid unit rounds away from zero; y runs down already.
      {std::array<double, 2>{0.635, -0.635}, std::nullopt, GridPos{1, -1}, 2, 0, false},
      {std::array<double, 2>{1e300, -1e300}, std::nullopt, GridPos{2147483647, -2147483647 - 1}, 2,
       0, false},
      {std::nullopt, kv_model::SymbolStyle{std::nullopt, true}, std::nullopt, 0, 0, true},
      {std::nullopt, kv_model::SymbolStyle{90, false}, std::nullopt, 1, 1, false},
      {std::nullopt, kv_model::SymbolStyle{450, false}, std::nullopt, 1, 1, false},
      {std::nullopt, kv_model::SymbolStyle{179, true}, std::nullopt, 1, 1, true},
      {std::nullopt, kv_model::SymbolStyle{360, false}, std::nullopt, 1, 0, false},
  };
  const auto path = *kv_model::parse_part_path("blk/r1");
  for (const Case& c : cases) {
    kv_model::Schematic section;
    if (c.at) section.at[path] = *c.at;
    if (c.style) section.symbols[path] = *c.style;
    const ModelPart p = build(component("blk/r1", "resistor"), section);
    EXPECT_EQ(p.at, c.grid);
    EXPECT_EQ(p.rotate_given, c.given);
    EXPECT_EQ(p.turns, c.turns);
    EXPECT_EQ(p.mirror, c.mirror);
  }
  // A path that does not read gets neither.
  kv_model::Schematic section;
  section.at[path] = {1, 1};
  section.symbols[path] = {90, true};
  const ModelPart bad = build(component("blk/r1/", "resistor"), section);
  EXPECT_FALSE(bad.at);
  EXPECT_EQ(bad.rotate_given, 2);
}

}  // namespace

namespace {

TEST(ModelParts, StacksAndTheirCarriers) {
  // Drawn from its pins, the three GND pins stand on one point and side.
  struct Case {
    std::vector<std::optional<std::string>> gnd_nets;  // of pins 1, 2, 3
    std::vector<bool> gnd_nc;
    std::size_t carrier;  // pin number of the carrier
  };
  const std::vector<Case> cases = {
      {{std::nullopt, std::nullopt, std::nullopt}, {false, false, false}, 1},
      {{std::nullopt, "GND", std::nullopt}, {false, false, false}, 2},
      {{std::nullopt, std::nullopt, "GND"}, {false, true, false}, 3},
      {{std::nullopt, std::nullopt, std::nullopt}, {false, true, true}, 2},
  };
  std::vector<kv_circuit::Net> circuit_nets = {model_net("GND", kv_circuit::NetKind::ground)};
  const NameIndex nets = net_index_by_name(circuit_nets);
  for (const Case& c : cases) {
    auto comp =
        component("u", "no-such-part", {{"1", "GND"}, {"2", "GND"}, {"3", "GND"}, {"4", "IO"}});
    for (std::size_t i = 0; i < 3; ++i) {
      comp.pins[i].type = kv_library::ElectricalType::power_in;
      comp.pins[i].net = c.gnd_nets[i];
      comp.pins[i].nc = c.gnd_nc[i];
    }
    comp.pins[3].type = kv_library::ElectricalType::no_connect;
    std::vector<SchematicNote> notes;
    const ModelPart p = build_model_part(comp, builtin(), false, notes, nets, {}, {}, 0);
    std::size_t carrier_index = 99;
    for (std::size_t k = 0; k < p.symbol.pins.size(); ++k) {
      if (p.symbol.pins[k].number == std::to_string(c.carrier)) carrier_index = k;
    }
    for (std::size_t k = 0; k < p.symbol.pins.size(); ++k) {
      const InstancePin& ip = p.symbol.pins[k];
      if (ip.name != "GND" || k == carrier_index) {
        EXPECT_EQ(p.stacked_on[k], std::nullopt) << ip.number;
      } else {
        EXPECT_EQ(p.stacked_on[k], carrier_index) << ip.number;
      }
      const std::size_t number = std::stoul(ip.number);
      if (number <= 3) {
        EXPECT_EQ(p.pin_nc[k], !c.gnd_nets[number - 1] && c.gnd_nc[number - 1]);
        EXPECT_EQ(p.pin_nets[k].has_value(), c.gnd_nets[number - 1].has_value());
      } else {
        EXPECT_TRUE(p.pin_nc[k]);  // the no-connect type marks it
      }
    }
  }
}

TEST(ModelParts, PinsAreMatchedByNumber) {
  // Two pins share a name: each keeps its own net.
  std::vector<kv_circuit::Net> circuit_nets = {model_net("A"), model_net("B")};
  const NameIndex nets = net_index_by_name(circuit_nets);
  std::vector<InstancePin> sym(3);
  sym[0].number = "2";
  sym[1].number = "1";
  sym[2].number = "9";
  std::vector<kv_circuit::ComponentPin> pins(3);
  pins[0] = {"1", "GND", kv_library::ElectricalType::passive, "A", false};
  pins[1] = {"2", "GND", kv_library::ElectricalType::passive, "B", false};
  pins[2] = {"3", "X", kv_library::ElectricalType::passive, "NOT_A_NET", false};
  const std::vector<std::optional<std::size_t>> want = {1, 0, std::nullopt};
  EXPECT_EQ(map_pin_nets(sym, pins, nets), want);
}

}  // namespace

namespace {

TEST(ModelVariants, SchematicSectionOnARealBoard) {
  std::string text = kv_schematic::testing::read_text(std::filesystem::path(KV_CIRCUIT_DATA_DIR) /
                                                      "boards" / "i2c-breakout.json");
  // A part missing from the library (the unit tests above take a package a
  // part lacks, which the circuit build does not pass on), and the section's
  // positions, turns, mirrors and draw entries.
  const std::string parts = R"("parts": [
    {"id": "ghost", "part": "no-such-part"},)";
  text.replace(text.find(R"("parts": [)"), std::string(R"("parts": [)").size(), parts);
  const std::string tail = text.substr(0, text.rfind('}'));
  text = tail + R"(,
  "schematic": {"at": {"esd": [12.7, -25.4], "hdr": [127, 0], "sens/u1": [1.27, 1.27]},
                "symbols": {"esd": {"rotate": 270, "mirror": true}, "sens/c1": {"mirror": true}},
                "draw": {"I2C_SDA": "label", "GND": "wire", "+3V3": "label"}}
})";
  const auto b = kv_schematic::testing::build_text(text);
  const auto& m = b.model;
  auto part = [&](const std::string& path) -> const ModelPart& {
    for (const auto& p : m.parts) {
      if (p.path == path) return p;
    }
    throw std::runtime_error("no part " + path);
  };
  auto model_net = [&](const std::string& name) -> const ModelNet& {
    for (const auto& n : m.nets) {
      if (n.name == name) return n;
    }
    throw std::runtime_error("no net " + name);
  };
  EXPECT_EQ(part("esd").at, (GridPos{10, -20}));
  EXPECT_EQ(part("esd").rotate_given, 1);
  EXPECT_EQ(part("esd").turns, 3);
  EXPECT_TRUE(part("esd").mirror);
  EXPECT_EQ(part("sens/u1").at, (GridPos{1, 1}));
  EXPECT_EQ(part("sens/c1").rotate_given, 0);
  EXPECT_EQ(part("sens/c1").at, std::nullopt);
  EXPECT_EQ(part("ghost").symbol.kind, SymbolClass::generic);
  EXPECT_TRUE(part("ghost").symbol.has_body);  // no pins: the placeholder box
  EXPECT_EQ(m.notes.size(), 1u);
  EXPECT_EQ(model_net("I2C_SDA").drawn, NetDrawing::label);
  EXPECT_EQ(model_net("GND").drawn, NetDrawing::wire);
  EXPECT_EQ(model_net("+3V3").drawn, NetDrawing::power);
  EXPECT_TRUE(model_net("+3V3").draw_chosen);
  EXPECT_FALSE(model_net("I2C_SCL").draw_chosen);
  for (const auto& g : m.groups) {
    if (g.id == "frame:hdr") {
      EXPECT_EQ(g.at, (GridPos{100, 0}));
    } else {
      EXPECT_EQ(g.at, std::nullopt) << g.id;
    }
  }
  EXPECT_EQ(kv_schematic::testing::model_breach(m), std::nullopt);
}

}  // namespace
