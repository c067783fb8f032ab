// The rule check's own context queries (pin and net names, ground, supplies,
// transistors, the registers), the fix builders, the pinning of chosen pins
// and the driver's properties.
#include <gtest/gtest.h>

#include <map>

#include "kv-circuit/circuit.hpp"
#include "kv-circuit/designators.hpp"
#include "kv-circuit/erc/mod.hpp"
#include "kv-circuit/pinmux.hpp"
#include "kv-json/canonical.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/write_design.hpp"
#include "power_fixture.hpp"

namespace {

using namespace kv_circuit;
using kv_circuit::testing::part_json;
using kv_json::Object;
using kv_json::Value;

// The circuit tests' library plus a few parts and a block these tests need.
const kv_library::Library& erc_mod_library() {
  static const kv_library::Library lib = [] {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> files;
    const fs::path root = kv_circuit::testing::data_dir() / "library";
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) {
        files.emplace_back(fs::relative(e.path(), root).generic_string(),
                           kv_circuit::testing::read_text(e.path()));
      }
    }
    std::sort(files.begin(), files.end());
    auto add = [&](const std::string& id, const std::string& category,
                   const std::vector<kv_circuit::testing::PinDef>& pins) {
      files.emplace_back("parts/" + id + ".json", part_json(id, id, category, "Q", pins));
    };
    add("twognd", "power",
        {{"1", "GND", "power-in"}, {"2", "GND", "power-in"}, {"3", "OUT", "output"}});
    add("q123", "discrete", {{"1", "1", "passive"}, {"2", "2", "passive"}, {"3", "3", "passive"}});
    add("fet4", "discrete",
        {{"1", "G", "input"},
         {"2", "D", "passive"},
         {"3", "S", "passive"},
         {"4", "TAB", "passive"}});
    add("bjt5", "discrete",
        {{"1", "G", "input"},
         {"2", "D", "passive"},
         {"3", "B", "input"},
         {"4", "E", "passive"},
         {"5", "C", "passive"}});
    add("dak", "discrete", {{"1", "A", "passive"}, {"2", "K", "passive"}});
    add("ic3", "logic", {{"1", "1", "passive"}, {"2", "2", "passive"}, {"3", "3", "passive"}});
    add("load", "sensor", {{"1", "VDD", "power-in"}, {"2", "GND", "power-in"}});
    add("conn2", "connector", {{"1", "1", "passive"}, {"2", "2", "passive"}});
    files.emplace_back(
        "blocks/usb-in.json",
        R"({"id":"usb-in","name":"USB in","description":"A receptacle.","category":"connector",)"
        R"("ports":[{"id":"VBUS","description":"Bus power","interface":"power","role":"source"},)"
        R"({"id":"D","description":"Data","direction":"in"}],)"
        R"("parts":[{"id":"j1","part":"conn2"}],)"
        R"("nets":[{"name":"VBUS","pins":["VBUS","j1.1"]},{"name":"D","pins":["D","j1.2"]}],)"
        R"("provenance":{},"verification":"unverified"})");
    // The microcontroller again with its four clock pins all named CLK, so a
    // chosen clock pin is written in the "#" form.
    std::string dup = kv_circuit::testing::read_text(root / "parts" / "mux-mcu.json");
    auto replace = [&](const std::string& from, const std::string& to) {
      const auto at = dup.find(from);
      if (at == std::string::npos) throw std::runtime_error("mux-mcu changed: " + from);
      dup.replace(at, from.size(), to);
    };
    replace(R"("id": "mux-mcu")", R"("id": "dup-mcu")");
    for (const char* name : {"GPIO2", "GPIO6", "GPIO18", "GPIO22"}) {
      replace(std::string(R"("name": ")") + name + "\"", R"("name": "CLK")");
    }
    files.emplace_back("parts/dup-mcu.json", dup);
    return kv_circuit::testing::library_from_files(files);
  }();
  return lib;
}

// A circuit build up to the rule check, keeping everything the context
// borrows.
struct Erc {
  kv_model::Design design;
  Findings findings;
  Expansion ex;
  std::vector<MuxAssignment> assignments;
  Netlist netlist;
  PowerAnalysis power;
  std::vector<ComponentSourcing> sourcing;
  std::set<std::string> ids;
  std::unique_ptr<ErcContext> ctx;

  explicit Erc(const std::string& text)
      : design(kv_circuit::testing::design_from_text(text)), ex(erc_mod_library()) {
    const kv_library::Library& library = erc_mod_library();
    for (const kv_model::Block& block : design.blocks) {
      const kv_library::LibraryBlock* lib_block = library.block(block.block);
      if (!lib_block) throw std::runtime_error("no block " + block.block);
      auto params = resolve_block_params(lib_block->block, block.params, block.id, findings);
      OverrideScope scope{block.overrides, findings, {}};
      const std::size_t inst = expand_block(ex, block.id, lib_block->block, std::move(params),
                                            std::nullopt, "", block.name, scope);
      ex.top[block.id] = {Expanded::Kind::instance, inst};
    }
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
    for (std::size_t i = 0; i < ex.instances.size(); ++i) {
      b.add_block_nets(i, findings);
      b.add_block_ncs(i, findings);
    }
    for (const kv_model::DesignNet& net : design.nets) b.add_design_net(net, findings);
    assignments = check_pinmux(b, design, nullptr, findings);
    netlist = Netlist::finish(std::move(b), design, findings);
    power = analyze_power(ex, netlist);
    sourcing.resize(ex.components.size());
    for (const kv_model::Part& p : design.parts) ids.insert(p.id);
    for (const kv_model::Block& bl : design.blocks) ids.insert(bl.id);
    ctx = std::make_unique<ErcContext>(ErcContext{ex, netlist, power, assignments, design.parts,
                                                  sourcing, ids, bom_choices_of(sourcing)});
  }
  const ErcContext& c() const { return *ctx; }
  std::size_t net(std::string_view name) const {
    for (std::size_t i = 0; i < netlist.nets.size(); ++i) {
      if (netlist.nets[i].name == name) return i;
    }
    throw std::runtime_error("no net " + std::string(name));
  }
  std::size_t comp(std::string_view path) const {
    for (std::size_t i = 0; i < ex.components.size(); ++i) {
      if (ex.components[i].path == path) return i;
    }
    throw std::runtime_error("no component " + std::string(path));
  }
  std::size_t pin(std::string_view path, std::string_view name) const {
    const std::size_t c = comp(path);
    const auto ps = ex.components[c].pins_named(name);
    if (ps.empty()) throw std::runtime_error("no pin " + std::string(name));
    return ps.front();
  }
  // The net that a component pin lies on.
  std::size_t net_of(std::string_view path, std::string_view name) const {
    const std::size_t c = comp(path);
    return *netlist.terminal_net[ex.components[c].first_terminal + pin(path, name)];
  }
};

std::string erc_mod_design(const std::string& parts, const std::string& nets,
                   const std::string& blocks = "", const std::string& extra = "") {
  std::string s = R"({"version":1,"title":"t","parts":[)" + parts + R"(],"nets":[)" + nets + "]";
  if (!blocks.empty()) s += R"(,"blocks":[)" + blocks + "]";
  if (!extra.empty()) s += "," + extra;
  return s + "}";
}

std::string erc_mod_json(const Object& o) {
  return kv_json::to_compact(Value(o));
}
std::string erc_mod_json(const std::optional<Object>& o) {
  return o ? erc_mod_json(*o) : "none";
}

// ---------------------------------------------------------------- names

TEST(ErcNames, PinNameUsesTheBlockPortOnlyWhenThePinIsAloneOnIt) {
  const Erc e(erc_mod_design(R"({"id":"u2g","part":"twognd"},{"id":"r_a","part":"resistor","value":"1k"})",
                     R"({"name":"VB2","pins":["usb2.VBUS","r_a.1"]})",
                     R"({"id":"usb","block":"usb-in"},{"id":"usb2","block":"usb-in"})"));
  const ErcContext& x = e.c();
  const struct {
    const char* part;
    const char* pin;
    const char* name;
  } rows[] = {
      {"usb/j1", "1", "usb.VBUS"},   {"usb/j1", "2", "usb.D"},
      {"usb2/j1", "1", "usb2/j1.1"},  // r_a shares its node
      {"u2g", "#1", "u2g#1"},         // two pins named GND
      {"u2g", "#2", "u2g#2"},        {"u2g", "OUT", "u2g.OUT"},
      {"r_a", "1", "r_a.1"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(x.pin_name(e.comp(r.part), e.pin(r.part, r.pin)), r.name) << r.part << " " << r.pin;
  }
}

TEST(ErcNames, NetSubjectAndLabel) {
  const Erc e(erc_mod_design(
      R"({"id":"can","part":"mcp2562","dnp":true},{"id":"j_can","part":"conn2"},)"
      R"({"id":"r_a","part":"resistor","value":"1k"},{"id":"r_b","part":"resistor","value":"1k"},)"
      R"({"id":"r_x","part":"resistor","value":"1k","dnp":true},)"
      R"({"id":"r_y","part":"resistor","value":"1k","dnp":true},)"
      R"({"id":"r_c","part":"resistor","value":"1k"})",
      R"({"name":"CANH","pins":["can.CANH","j_can.1"]},{"connect":["r_a.2","r_b.1"]},)"
      R"({"connect":["r_x.1","r_y.1"]},{"name":"ONE","pins":["r_c.1"]})"));
  const ErcContext& x = e.c();
  const std::size_t canh = e.net("CANH");
  EXPECT_EQ(x.net_subject(canh), "CANH");
  EXPECT_EQ(x.net_label(canh), "can.CANH");  // the design's first pin, fitted or not
  const std::size_t ab = e.net_of("r_a", "2");
  EXPECT_EQ(x.net_subject(ab), "r_a.2");  // the netlist made the name
  EXPECT_EQ(x.net_label(ab), "r_a.2");
  EXPECT_EQ(x.net_label(e.net_of("r_x", "1")), std::nullopt);  // only do-not-place parts
  EXPECT_EQ(x.net_label(e.net("ONE")), "r_c.1");
}

TEST(ErcNames, NetLabelPassesOverPinsTheBuildChose) {
  // f2 and mcu share the chosen SPI lines; z_flash is a second, do-not-place
  // peripheral on the same bus.
  const Erc e(
      erc_mod_design(R"({"id":"mcu","part":"mux-mcu"},{"id":"z_flash","part":"spi-flash"},)"
             R"({"id":"a_flash","part":"spi-flash","dnp":true})",
             R"({"connect":["mcu.spi0","z_flash.spi"]},{"connect":["mcu.spi0","a_flash.spi"]})"));
  const ErcContext& x = e.c();
  std::size_t sck_pin = 0;
  bool found = false;
  for (const MuxAssignment& a : e.assignments) {
    if (a.interface == "mcu.spi0" && a.signal == "SCK") {
      EXPECT_NE(a.source, AssignmentSource::pinmux);
      sck_pin = a.pin;
      found = true;
    }
  }
  ASSERT_TRUE(found);
  const std::size_t mcu = e.comp("mcu");
  const std::size_t sck = *e.netlist.terminal_net[e.ex.components[mcu].first_terminal + sck_pin];
  // mcu comes first among the members, but its pin may move: the flash's pin.
  EXPECT_EQ(x.net_label(sck), "z_flash.CLK");

  const Erc alone(
      erc_mod_design(R"({"id":"mcu","part":"mux-mcu"},{"id":"z_flash","part":"spi-flash","dnp":true})",
             R"({"connect":["mcu.spi0","z_flash.spi"]})"));
  for (const MuxAssignment& a : alone.assignments) {
    if (a.interface != "mcu.spi0" || a.signal != "SCK") continue;
    const std::size_t m = alone.comp("mcu");
    const std::size_t n =
        *alone.netlist.terminal_net[alone.ex.components[m].first_terminal + a.pin];
    // Every fitted member was chosen: the first of them.
    EXPECT_EQ(alone.c().net_label(n), alone.ex.components[m].pin_ref(a.pin));
  }
}

std::string resistors_on(const std::string& net, int n, const std::string& prefix) {
  std::string parts, pins;
  for (int i = 1; i <= n; ++i) {
    const std::string id = prefix + std::to_string(i);
    parts += (i > 1 ? "," : "") + std::string(R"({"id":")") + id +
             R"(","part":"resistor","value":"1k"})";
    pins += (i > 1 ? "," : "") + std::string("\"") + id + ".1\"";
  }
  return parts + "|" + R"({"name":")" + net + R"(","pins":[)" + pins + "]}";
}

TEST(ErcNames, GroundNetPrefersGndThenMostMembersThenLowestIndex) {
  auto build = [](std::vector<std::string> specs) {
    std::string parts, nets;
    for (const std::string& s : specs) {
      const auto bar = s.find('|');
      parts += (parts.empty() ? "" : ",") + s.substr(0, bar);
      nets += (nets.empty() ? "" : ",") + s.substr(bar + 1);
    }
    return std::make_unique<Erc>(erc_mod_design(parts, nets));
  };
  const auto a = build({resistors_on("GND", 2, "g"), resistors_on("AGND", 10, "a")});
  EXPECT_EQ(a->c().ground_net(), a->net("GND"));
  const auto b = build({resistors_on("PGND", 10, "p"), resistors_on("AGND", 10, "a")});
  EXPECT_EQ(b->c().ground_net(), std::min(b->net("AGND"), b->net("PGND")));
  const auto c = build({resistors_on("PGND", 3, "p"), resistors_on("AGND", 4, "a")});
  EXPECT_EQ(c->c().ground_net(), c->net("AGND"));
  const auto none = build({resistors_on("SIG", 2, "s")});
  EXPECT_EQ(none->c().ground_net(), std::nullopt);
}

// ------------------------------------------------------ supplies and parts

TEST(ErcQueries, SuppliesReachAndTransistors) {
  const Erc e(erc_mod_design(
      R"({"id":"u","part":"load"},{"id":"u2","part":"load"},{"id":"r1","part":"resistor","value":"1k"},)"
      R"({"id":"r2","part":"resistor","value":"1k"},{"id":"r3","part":"resistor","value":"1k"},)"
      R"({"id":"r4","part":"resistor","value":"1k","dnp":true},{"id":"r5","part":"resistor","value":"1k"},)"
      R"({"id":"q","part":"q123"},{"id":"f","part":"fet4"},{"id":"b","part":"bjt5"},)"
      R"({"id":"d","part":"dak"},{"id":"i","part":"ic3"})",
      R"({"name":"VCC_3V3","pins":["r1.1"]},{"name":"GND","pins":["u.VDD","u2.GND","r2.1"]},)"
      R"({"name":"AGND","pins":["u.GND","r2.2"]},{"name":"SELF","pins":["r3.1","r3.2"]},)"
      R"({"name":"DNP","pins":["r5.1","r4.1"]},{"name":"SIG","pins":["u2.VDD"]})"));
  const ErcContext& x = e.c();
  // A name that states a voltage makes a supply; ground never is one, but a
  // non-ground power input on it still carries a supply.
  EXPECT_TRUE(x.net_is_supply(e.net("VCC_3V3")));
  EXPECT_FALSE(x.net_is_supply(e.net("GND")));
  EXPECT_TRUE(x.net_carries_supply(e.net("GND")));
  EXPECT_FALSE(x.net_carries_supply(e.net("AGND")));  // only a pin named GND
  EXPECT_TRUE(x.net_carries_supply(e.net("SIG")));
  EXPECT_FALSE(x.net_carries_supply(e.net("SELF")));

  EXPECT_TRUE(x.pin_reaches_other_part(e.comp("r3"), 0));   // its own other pin counts
  EXPECT_FALSE(x.pin_reaches_other_part(e.comp("r5"), 0));  // only a do-not-place part
  EXPECT_FALSE(x.pin_reaches_other_part(e.comp("r5"), 1));  // no net
  EXPECT_FALSE(x.pin_reaches_other_part(e.comp("r1"), 0));  // alone

  const std::pair<const char*, bool> transistors[] = {{"q", true},  {"f", true},  {"b", true},
                                                      {"d", false}, {"i", false}, {"r1", false}};
  for (const auto& [path, want] : transistors) {
    EXPECT_EQ(x.is_transistor(e.comp(path)), want) << path;
  }
}

// -------------------------------------------------------------- registers

TEST(ErcRegisters, ReportedPinsAndRunEmptiesEveryRegister) {
  const Erc e(erc_mod_design(R"({"id":"r1","part":"resistor","value":"1k"})", ""));
  const ErcContext& x = e.c();
  EXPECT_FALSE(x.pin_reported(0, 1));
  x.mark_pin_reported(0, 1);
  x.mark_pin_reported(0, 1);
  EXPECT_TRUE(x.pin_reported(0, 1));
  EXPECT_FALSE(x.pin_reported(0, 0));
  EXPECT_EQ(x.reported_pins.read()->size(), 1u);
  (*x.open_ports.write())[{0, 1}].push_back({0, 0});
  x.logic_level_nets.write()->insert(3);
  Findings f;
  run_erc(x, f);
  EXPECT_TRUE(x.reported_pins.read()->empty());
  EXPECT_TRUE(x.open_ports.read()->empty());
  EXPECT_TRUE(x.logic_level_nets.read()->empty());
  // No findings from the driver itself; the part and sourcing families report
  // the unverified generic and its missing stock number.
  for (const Finding& finding : f.list()) {
    EXPECT_TRUE(finding.rule == "erc.unverified" || finding.rule == "erc.sourcing") << finding.id;
  }
}

TEST(ErcRegistersDeathTest, WritingWhileBorrowedStopsTheBuild) {
  const ErcRegister<std::set<std::size_t>> r;
  EXPECT_DEATH(
      {
        const auto reading = r.read();
        r.write()->insert(1);
      },
      "internal fault");
  // Reads may overlap; a borrow given back frees the register.
  {
    const auto a = r.read();
    const auto b = r.read();
    EXPECT_TRUE(a->empty() && b->empty());
  }
  r.write()->insert(2);
  EXPECT_EQ(r.take(), std::set<std::size_t>{2});
  EXPECT_TRUE(r.read()->empty());
}

// ---------------------------------------------------------- fix builders

TEST(ErcFixes, UniquePartName) {
  const Erc e(erc_mod_design(R"({"id":"r1_pu","part":"resistor"},{"id":"r1_pu_2","part":"resistor"},)"
                     R"({"id":"R1","part":"resistor"},{"id":"c1","part":"capacitor"},)"
                     R"({"id":"abcdefghijklmnopqrstuvwxyzabcdefghij","part":"resistor"})",
                     ""));
  const std::string letters50 = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx";
  const std::pair<std::string, std::string> rows[] = {
      {"R1 Pull-up!", "r1_pull_up"},
      {"3v3 rail", "x_3v3_rail"},
      {"", "x"},
      {"!!", "x"},
      {"R1", "r1"},  // R1 is taken, r1 is not
      {"c1", "c1_2"},
      {"r1 pu", "r1_pu_3"},
      {letters50.substr(0, 40), "abcdefghijklmnopqrstuvwxyzabcdefghij_2"},  // cut, then suffixed
      {"zbcdefghijklmnopqrstuvwxyzabcdefghij" + std::string("klmn"),
       "zbcdefghijklmnopqrstuvwxyzabcdefghij"},
      {"zbcdefghijklmnopqrstuvwxyzabcdefghi klm", "zbcdefghijklmnopqrstuvwxyzabcdefghi"},
      {"7 segment display driver for the front panel", "x_7_segment_display_driver_for_the_f"},
  };
  for (const auto& [base, want] : rows) EXPECT_EQ(e.c().unique_part_name(base), want) << base;
}

TEST(ErcFixes, PartChangeRepeatsATopLevelEntryWhole) {
  const Erc e(erc_mod_design(
      R"({"id":"r_term","part":"resistor","value":"100","package":"0603","note":"End of line",)"
      R"("sourcing":{"lcsc":"C1"}})",
      "", R"({"id":"ldo","block":"ldo-3v3"})"));
  const ErcContext& x = e.c();
  EXPECT_EQ(erc_mod_json(x.part_change(e.comp("r_term"), "value", Value("120"))),
            R"({"id":"r_term","part":"resistor","value":"120","package":"0603",)"
            R"("note":"End of line","sourcing":{"lcsc":"C1"}})");
  EXPECT_EQ(erc_mod_json(x.part_change(e.comp("r_term"), "dnp", Value(true))),
            R"({"id":"r_term","part":"resistor","value":"100","package":"0603",)"
            R"("note":"End of line","sourcing":{"lcsc":"C1"},"dnp":true})");
  EXPECT_EQ(erc_mod_json(x.part_change(e.comp("ldo/c_out"), "dnp", Value(true))),
            R"({"id":"ldo/c_out","dnp":true})");
}

TEST(ErcFixes, TwoPinPartAndConnections) {
  const Erc e(erc_mod_design(
      R"({"id":"r_sda_pu","part":"resistor"},{"id":"j","part":"conn2"},{"id":"k","part":"conn2"},)"
      R"({"id":"m","part":"conn2"},{"id":"n","part":"conn2","dnp":true},{"id":"p","part":"conn2","dnp":true})",
      R"({"name":"CANH","pins":["j.1","k.1"]},{"connect":["m.1","k.2"]},{"connect":["n.1","p.1"]},)"
      R"({"name":"BARE","pins":[]})"));
  const ErcContext& x = e.c();
  EXPECT_EQ(
      erc_mod_json(x.two_pin_part_change("r_sda_pu", "resistor", "10k", "mcu.GPIO2", "3V3")),
      R"({"parts":[{"id":"r_sda_pu_2","part":"resistor","value":"10k","package":"0402"}],)"
      R"("nets":[{"connect":["r_sda_pu_2.1","mcu.GPIO2"]},{"connect":["r_sda_pu_2.2","3V3"]}]})");

  const std::size_t canh = e.net("CANH");
  const std::size_t mk = e.net_of("m", "1");
  const std::size_t np = e.net_of("n", "1");
  EXPECT_EQ(erc_mod_json(x.named_net_pin_change(mk, "j.2")), "none");
  EXPECT_EQ(erc_mod_json(x.named_net_pin_change(canh, "k.1")),
            R"({"nets":[{"name":"CANH","pins":["j.1","k.1"]}]})");
  EXPECT_EQ(erc_mod_json(x.named_net_pin_change(canh, "m.2")),
            R"({"nets":[{"name":"CANH","pins":["j.1","k.1","m.2"]}]})");

  const std::vector<std::string> twice = {"j.2", "j.2"};
  EXPECT_EQ(erc_mod_json(x.connect_pins_change(mk, twice)),
            R"({"nets":[{"connect":["j.2","j.2","k.2"]}]})");
  EXPECT_EQ(erc_mod_json(x.connect_pins_change(canh, twice)),
            R"({"nets":[{"name":"CANH","pins":["j.1","k.1","j.2"]}]})");
  EXPECT_EQ(erc_mod_json(x.connect_pins_change(np, twice)), "none");
  EXPECT_EQ(erc_mod_json(x.connect_pin_change(mk, "m.2")), R"({"nets":[{"connect":["m.2","k.2"]}]})");
}

// ---------------------------------------------------------- chosen pins

struct MuxFixture {
  Erc e;
  explicit MuxFixture(const std::string& pinmux)
      : e(erc_mod_design(R"({"id":"mcu","part":"mux-mcu"},{"id":"f1","part":"spi-flash"},)"
                 R"({"id":"r","part":"resistor","value":"10k"},{"id":"mcu2","part":"mux-mcu"})",
                 R"({"connect":["mcu.spi0","f1.spi"]},{"connect":["mcu.uart0","mcu2.uart0"]})", "",
                 pinmux.empty() ? "" : R"("pinmux":)" + pinmux)) {}
  // The pin text of the assignment of a signal.
  std::string pin_of(const std::string& interface, const std::string& signal) const {
    for (const MuxAssignment& a : e.assignments) {
      if (a.interface == interface && a.signal == signal) {
        return e.ex.components[a.component].pins()[a.pin].name;
      }
    }
    throw std::runtime_error("no assignment " + interface + " " + signal);
  }
  std::string map_of(const std::string& interface) const {
    std::string s;
    std::size_t interface_index = 0;
    for (const MuxAssignment& a : e.assignments) {
      if (a.interface == interface) interface_index = a.interface_index;
    }
    for (const MuxAssignment& a : e.assignments) {
      if (a.interface != interface || a.interface_index != interface_index) continue;
      s += std::string(s.empty() ? "" : ",") + "\"" + a.function + "\":\"" +
           e.ex.components[a.component].pins()[a.pin].name + "\"";
    }
    return "{" + s + "}";
  }
};

Object connect_record(const std::vector<std::string>& pins, const char* key = "connect") {
  kv_json::Array list;
  for (const std::string& p : pins) list.emplace_back(p);
  Object entry;
  if (std::string_view(key) == "pins") entry.insert("name", Value("X"));
  entry.insert(key, Value(std::move(list)));
  Object o;
  o.insert("nets", Value(kv_json::Array{Value(std::move(entry))}));
  return o;
}

TEST(ErcChosenPins, AChosenPinPinsDownItsWholeInterface) {
  const MuxFixture m("");
  const ErcContext& x = m.e.c();
  const std::string sck = m.pin_of("mcu.spi0", "SCK");
  const std::string spi = m.map_of("mcu.spi0");
  const std::string uart = m.map_of("mcu.uart0");
  // The build's own choice, every signal of the interface.
  ASSERT_EQ(spi, R"({"SCK":"GPIO2","TX":"GPIO3","RX":"GPIO0","CSn":"GPIO1"})");
  ASSERT_EQ(uart, R"({"TX":"GPIO12","RX":"GPIO13"})");
  // By name.
  EXPECT_EQ(
      erc_mod_json(x.pin_down_chosen_pins(connect_record({"r.1", "mcu." + sck}))),
      R"({"nets":[{"connect":["r.1","mcu.)" + sck + R"("]}],"pinmux":{"mcu.spi0":)" + spi + "}}");
  // Two pins of one interface give one member; a second interface comes in
  // the order of its first touched assignment; "pins" lists count too.
  const std::string rx = m.pin_of("mcu.uart0", "RX");
  const std::string cs = m.pin_of("mcu.spi0", "CS");
  Object two;
  two.insert("pinmux", Value(Object{}));
  for (const auto& member : connect_record({"mcu." + rx, "mcu." + sck, "mcu." + cs}, "pins")) {
    two.insert(member.key, member.value);
  }
  const Object out = x.pin_down_chosen_pins(two);
  // Assignments list the SPI interface first, whatever order the pins come in.
  EXPECT_EQ(kv_json::to_compact(*out.find("pinmux")),
            R"({"mcu.spi0":)" + spi + R"(,"mcu.uart0":)" + uart + "}");
  EXPECT_EQ(out.index_of("pinmux"), 0u);  // replaced in its place
  // Untouched: comes back as it was, its own pinmux kept.
  Object untouched = connect_record({"r.1", "r.2"});
  untouched.insert("pinmux", Value(Object{}));
  EXPECT_EQ(erc_mod_json(x.pin_down_chosen_pins(untouched)),
            R"({"nets":[{"connect":["r.1","r.2"]}],"pinmux":{}})");
}

TEST(ErcChosenPins, WrittenPinsComeAlongButNeverTrigger) {
  const MuxFixture m(R"({"mcu.spi0":{"SCK":"GPIO2"}})");
  const ErcContext& x = m.e.c();
  ASSERT_EQ(m.pin_of("mcu.spi0", "SCK"), "GPIO2");
  const Object written = connect_record({"mcu.GPIO2"});
  EXPECT_EQ(erc_mod_json(x.pin_down_chosen_pins(written)), erc_mod_json(written));
  const std::string cs = m.pin_of("mcu.spi0", "CS");
  const Object out = x.pin_down_chosen_pins(connect_record({"mcu." + cs}));
  const Value* spi = out.find("pinmux") ? out.find("pinmux")->find("mcu.spi0") : nullptr;
  ASSERT_TRUE(spi);
  EXPECT_EQ(kv_json::to_compact(*spi), m.map_of("mcu.spi0"));
  EXPECT_NE(m.map_of("mcu.spi0").find("\"GPIO2\""), std::string::npos);
}

TEST(ErcChosenPins, MatchesTheNumberForm) {
  const Erc e(erc_mod_design(R"({"id":"mcu","part":"dup-mcu"},{"id":"f1","part":"spi-flash"})",
                     R"({"connect":["mcu.spi0","f1.spi"]})"));
  const ErcContext& x = e.c();
  bool seen = false;
  for (const MuxAssignment& a : e.assignments) {
    if (a.interface != "mcu.spi0" || a.signal != "SCK") continue;
    seen = true;
    const ExpandedPart& c = e.ex.components[a.component];
    const std::string number = "#" + c.pins()[a.pin].number;
    EXPECT_EQ(c.pin_ref(a.pin), "mcu" + number);
    const Object out = x.pin_down_chosen_pins(connect_record({"mcu" + number}));
    const Value* spi = out.find("pinmux") ? out.find("pinmux")->find("mcu.spi0") : nullptr;
    ASSERT_TRUE(spi);
    // The pin map writes the shared name's pin by its number too.
    EXPECT_EQ(kv_json::to_compact(*spi->find(a.function)), "\"" + number + "\"");
    // "CLK" names four pins; it is not this pin's reference.
    EXPECT_FALSE(x.pin_down_chosen_pins(connect_record({"mcu.CLK"})).contains("pinmux"));
  }
  EXPECT_TRUE(seen);
}

// ------------------------------------------------------------ the driver

TEST(ErcDriver, FinalPassRewritesEarlierFindingsAndKeepsOrder) {
  const MuxFixture m("");
  const ErcContext& x = m.e.c();
  const std::string sck = m.pin_of("mcu.spi0", "SCK");
  Findings f;
  f.push(Finding::make("netlist.a", "", Severity::warning, "Earlier")
             .with_changes_str("Join", connect_record({"mcu." + sck}))
             .with_alternative_str("Other", connect_record({"r.1"})));
  f.push(Finding::make("netlist.b", "", Severity::info, "Ask").with_prompt("Do it."));
  run_erc(x, f);
  // The families' own findings come after the two pushed before the run.
  ASSERT_GE(f.list().size(), 2u);
  EXPECT_EQ(f.list()[0].id, "netlist.a");
  EXPECT_EQ(f.list()[1].id, "netlist.b");
  const auto& fix = std::get<ChangesFix>(*f.list()[0].fix);
  EXPECT_TRUE(fix.changes.contains("pinmux"));
  EXPECT_FALSE(f.list()[0].alternatives[0].changes.contains("pinmux"));
  EXPECT_EQ(kv_json::to_compact(fix_to_value(*f.list()[1].fix)),
            R"({"kind":"prompt","prompt":"Do it."})");
}

std::string findings_text(const Findings& f) {
  std::string s;
  for (const Finding& x : f.list()) s += kv_json::to_compact(finding_to_value(x)) + "\n";
  return s;
}

TEST(ErcDriver, LeavesTheDesignAloneAndTwoRunsAgree) {
  std::size_t ran = 0;
  for (const auto& path : kv_circuit::testing::fixture_designs()) {
    SCOPED_TRACE(path.string());
    const std::string text = kv_circuit::testing::read_text(path);
    std::unique_ptr<Erc> e;
    try {
      e = std::make_unique<Erc>(text);
    } catch (const std::exception&) {
      continue;  // designs of blocks this library lacks
    }
    auto before = kv_model::write_design(e->design);
    ASSERT_TRUE(before.has_value());
    const std::string canonical = kv_json::to_compact(kv_json::canonical_json(*before));
    ++ran;
    Findings one = e->findings;
    Findings two = e->findings;
    run_erc(e->c(), one);
    run_erc(e->c(), two);
    EXPECT_EQ(findings_text(one), findings_text(two));
    auto after = kv_model::write_design(e->design);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(kv_json::to_compact(kv_json::canonical_json(*after)), canonical);
  }
  EXPECT_GT(ran, 3u);
  Findings empty;
  const Erc none(erc_mod_design("", ""));
  run_erc(none.c(), empty);
  EXPECT_TRUE(empty.list().empty());
}

TEST(ErcContextBuild, BomChoicesTakeOnlyWhatTheLibraryPickedByValue) {
  std::vector<ComponentSourcing> s(3);
  s[0].chosen = "library";
  s[0].lcsc = "C25744";
  s[0].rated = "10kΩ";
  s[1].chosen = "design";
  s[1].lcsc = "C1";
  s[1].rated = "1k";
  s[2].chosen = "library";
  s[2].lcsc = "C2";
  const std::vector<BomChoice> want = {{"C25744", "10kΩ"}, {}, {}};
  EXPECT_EQ(bom_choices_of(s), want);
}

}  // namespace
