// The rule check's shared queries on small designs: block ports and the
// power-port walk, resistor queries, interface uses, pin and net queries,
// absolute maxima with each caller's resolver, supply spread queries and the
// text tests.
#include <gtest/gtest.h>

#include <memory>

#include "kv-circuit/designators.hpp"
#include "kv-circuit/erc/context.hpp"
#include "kv-circuit/erc/queries.hpp"
#include "kv-circuit/erc/shared.hpp"
#include "kv-model/text.hpp"
#include "power_fixture.hpp"

namespace {

using namespace kv_circuit;
using kv_circuit::testing::data_dir;
using kv_circuit::testing::read_text;

std::string pin(const std::string& number, const std::string& name, const std::string& type,
                const std::string& extra = "") {
  return R"({"number":")" + number + R"(","name":")" + name + R"(","type":")" + type + "\"" +
         (extra.empty() ? "" : "," + extra) + "}";
}

std::string part_doc(const std::string& id, const std::string& category,
                     const std::string& reference, const std::vector<std::string>& pins,
                     const std::string& extra = "") {
  std::string s = R"({"id":")" + id + R"(","name":")" + id +
                  R"(","description":"Test part.","category":")" + category + R"(","reference":")" +
                  reference + R"(","pins":[)";
  for (std::size_t i = 0; i < pins.size(); ++i) s += (i ? "," : "") + pins[i];
  s += "],";
  if (!extra.empty()) s += extra + ",";
  s += R"("packages":[{"name":"P","footprint":)";
  if (pins.size() == 2) {
    s += R"({"generator":"chip","params":{"size":"0603","kind":"resistor"}})";
  } else {
    s += R"({"generator":"pin-header","params":{"pitch":2.54,"rows":1,"pinsPerRow":)" +
         std::to_string(pins.size()) + R"(,"style":"vertical","socket":false}})";
  }
  return s + R"(}],"symbol":{"standard":"connector"},"sourcing":{},"provenance":{"sources":[]},)"
             R"("verification":"unverified"})";
}

// chip: a sensor with two GND pins, an I2C target, an SPI peripheral whose
// keys are an alias and a name, and absolute maxima of every form.
const std::string kChip = part_doc(
    "chip", "sensor", "U",
    {pin("1", "VDD", "power-in"), pin("2", "GND", "power-in"),
     pin("3", "SDA", "bidirectional", R"("aliases":["DATA"])"), pin("4", "SCL", "bidirectional"),
     pin("5", "IO", "input"), pin("6", "GND", "power-in"), pin("7", "VREF", "power-in")},
    R"("interfaces":[{"id":"i2c","type":"i2c","role":"target","signals":{"SCL":"SCL","SDA":"SDA"}},)"
    R"({"id":"spi","type":"spi","role":"peripheral","signals":{"MOSI":"SDA","SCK":"SCL"}}],)"
    R"("absoluteMaximum":[{"pins":["IO"],"max":{"pin":"VDD","plus":0.5}},)"
    R"({"pins":["DATA"],"max":[{"pin":"VREF","plus":4.0},5.5]},)"
    R"({"pins":["#4"],"max":6.5},{"pins":["SCL"],"max":3.6},{"pins":["SCL"],"min":-0.3}])");

const std::string kFeedBlock = R"({"id":"feed","name":"Feed","description":"Test block.",
  "category":"power","keywords":["test"],
  "ports":[
    {"id":"VIN","description":"In","interface":"power","role":"sink"},
    {"id":"VOUT","description":"Out","interface":"power","role":"source"},
    {"id":"PUP","description":"Pull-up supply","interface":"power","role":"sink"},
    {"id":"QSRC","description":"Switched supply","interface":"power","role":"sink"},
    {"id":"PUPB","description":"Bias supply","interface":"power","role":"sink"},
    {"id":"GND","description":"Ground","interface":"ground","role":"ground"},
    {"id":"BUS","description":"Bus","interface":"i2c","role":"target","exports":"u.i2c"},
    {"id":"CTL","description":"Wired bus","interface":"i2c","role":"target",
     "signals":{"SCL":"u2#4","SDA":"u2.DATA"}}],
  "parts":[
    {"id":"u","part":"chip"},
    {"id":"u2","part":"chip"},
    {"id":"c","part":"capacitor","value":"100nF"},
    {"id":"r","part":"resistor","value":"10k"},
    {"id":"q","part":"nfet"},
    {"id":"r2","part":"resistor","value":"10k"},
    {"id":"c3","part":"capacitor","value":"1uF"},
    {"id":"r3","part":"resistor","value":"10k"},
    {"id":"rd","part":"resistor","value":"4.7k"},
    {"id":"rb","part":"resistor","value":"22k"},
    {"id":"fb","part":"bead"},
    {"id":"fl","part":"bead"},
    {"id":"c5","part":"capacitor","value":"1uF"}],
  "nets":[
    {"name":"VIN","pins":["VIN","u.VDD","c.1","fl.2"]},
    {"name":"GND","pins":["GND","u.GND","c.2","rd.2"]},
    {"name":"SIG","pins":["u.IO","r.1","rd.1"]},
    {"name":"PS","pins":["u.SCL","rb.1"]},
    {"name":"PN","pins":["rb.2","fb.1"]},
    {"name":"PB","pins":["PUPB","fb.2"]},
    {"name":"FEED","pins":["fl.1","c5.1"]},
    {"name":"PUP","pins":["PUP","r.2"]},
    {"name":"QS","pins":["QSRC","q.S"]},
    {"name":"LOAD","pins":["q.D","r2.1"]},
    {"name":"SRC","pins":["VOUT","c3.1","r3.1"]}],
  "provenance":{},"verification":"unverified"})";

const std::string kOuterBlock = R"({"id":"outer","name":"Outer","description":"Test block.",
  "category":"power","keywords":["test"],
  "ports":[{"id":"XBUS","description":"Bus","interface":"i2c","role":"target","exports":"inner.BUS"}],
  "parts":[{"id":"inner","block":"feed"}],
  "provenance":{},"verification":"unverified"})";

const kv_library::Library& library() {
  static const kv_library::Library lib = [] {
    // Entries only view their texts, which live here.
    std::vector<std::pair<std::string, std::string>> files;
    auto add = [&](std::string path, std::string text) {
      files.emplace_back(std::move(path), std::move(text));
    };
    for (const char* i : {"power", "ground", "i2c", "spi", "uart"}) {
      const std::string name = std::string("interfaces/") + i + ".json";
      add(name, read_text(data_dir() / "library" / name));
    }
    for (const char* p : {"resistor", "capacitor", "mux-mcu", "led"}) {
      const std::string name = std::string("parts/") + p + ".json";
      add(name, read_text(data_dir() / "library" / name));
    }
    add("parts/chip.json", kChip);
    add("parts/nfet.json",
        part_doc("nfet", "discrete", "Q",
                 {pin("1", "G", "input"), pin("2", "S", "passive"), pin("3", "D", "passive")}));
    add("parts/usbc.json", part_doc("usbc", "connector", "J",
                                    {pin("1", "VBUS", "power-out"), pin("2", "GND", "passive"),
                                     pin("3", "CC1", "passive")}));
    add("parts/vbusless.json", part_doc("vbusless", "connector", "J",
                                        {pin("1", "vbus", "power-out"), pin("2", "GND", "passive"),
                                         pin("3", "ID", "passive")}));
    add("parts/bead.json",
        part_doc("bead", "passive", "FB", {pin("1", "1", "passive"), pin("2", "2", "passive")}));
    add("parts/ldo.json",
        part_doc(
            "ldo", "power", "U",
            {pin("1", "IN", "power-in"), pin("2", "GND", "power-in"), pin("3", "OUT", "power-out")},
            R"("power":[{"pins":["OUT"],"kind":"output","voltage":{"typ":3.3},)"
            R"("source":["IN"]}])"));
    add("parts/passin.json", part_doc("passin", "connector", "J",
                                      {pin("1", "VCC", "power-in"), pin("2", "GND", "passive")}));
    add("parts/ldo3.json",
        part_doc(
            "ldo3", "power", "U",
            {pin("1", "IN", "power-in"), pin("2", "GND", "power-in"), pin("3", "OUT", "power-out")},
            R"("power":[{"pins":["OUT"],"kind":"output","voltage":{"min":3.2,"typ":3.3,"max":3.4},)"
            R"("source":["IN"]}])"));
    add("parts/esd.json", part_doc("esd", "protection", "D",
                                   {pin("1", "IO", "passive"), pin("2", "GND", "passive")}));
    add("blocks/feed.json", kFeedBlock);
    add("blocks/outer.json", kOuterBlock);
    std::vector<kv_library::LibraryEntry> entries;
    for (const auto& [path, text] : files) entries.push_back({path, text});
    kv_library::Library l;
    kv_library::load_library_entries(l, entries, kv_library::ItemOrigin::curated);
    for (const auto& problem : l.problems) ADD_FAILURE() << problem.path << ": " << problem.message;
    return l;
  }();
  return lib;
}

// The build's steps up to the rule check, blocks and pin multiplexing
// included, and the context over them.
struct Rig {
  kv_model::Design design;
  Expansion ex;
  Findings findings;
  std::vector<MuxAssignment> assignments;
  Netlist netlist;
  PowerAnalysis power;
  std::vector<ComponentSourcing> sourcing;
  std::set<std::string> ids;
  std::unique_ptr<ErcContext> ctx;

  explicit Rig(const std::string& body)
      : design(kv_circuit::testing::design_from_text(R"({"version":1,"title":"t",)" + body + "}")),
        ex(library()) {
    for (const kv_model::Block& block : design.blocks) {
      const kv_library::LibraryBlock* lb = library().block(block.block);
      if (!lb) {
        ADD_FAILURE() << "no block " << block.block;
        continue;
      }
      auto params = resolve_block_params(lb->block, block.params, block.id, findings);
      OverrideScope scope{block.overrides, findings, {}};
      const std::size_t inst = expand_block(ex, block.id, lb->block, std::move(params),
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
    ctx.reset(new ErcContext{ex, netlist, power, assignments, design.parts, sourcing, ids});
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
  std::size_t pin(std::string_view path, std::string_view ref) const {
    const auto named = ex.components[comp(path)].pins_named(ref);
    EXPECT_FALSE(named.empty()) << path << " " << ref;
    return named.empty() ? 0 : named.front();
  }
  // "block.PORT" of a port answer, "-" for none.
  std::string port_text(std::optional<std::pair<std::size_t, std::size_t>> p) const {
    if (!p) return "-";
    return ex.instances[p->first].path + "." + ex.instances[p->first].ports[p->second].port->id;
  }
  std::vector<std::string> net_names(const std::vector<std::size_t>& nets) const {
    std::vector<std::string> out;
    for (std::size_t n : nets) out.push_back(netlist.nets[n].name);
    return out;
  }
};

std::string part(const std::string& id, const std::string& p, const std::string& value = "",
                 bool dnp = false) {
  std::string s = R"({"id":")" + id + R"(","part":")" + p + "\"";
  if (!value.empty()) s += R"(,"value":")" + value + "\"";
  if (dnp) s += R"(,"dnp":true)";
  return s + "}";
}

std::string net(const std::string& name, const std::string& pins) {
  return R"({"name":")" + name + R"(","pins":[)" + pins + "]}";
}

// f: a feed block left open; g: one whose VIN and QSRC are wired outside and
// whose bus the design reaches; o: the feed block nested in another.
const std::string kBlocks =
    R"("blocks":[{"id":"f","block":"feed"},{"id":"g","block":"feed"},{"id":"o","block":"outer"}],)"
    R"("parts":[)" +
    part("m", "chip") + "," + part("j", "resistor", "1k") + "," + part("k", "resistor", "1k") +
    R"(],"nets":[)" + net("EXT", R"("g.VIN","j#1")") + "," + net("EXTQ", R"("g.QSRC","k#1")") +
    R"(,{"connect":["g.BUS","m.i2c"]}])";

TEST(ExportingPort, Ways) {
  Rig r(kBlocks);
  struct Case {
    const char* part;
    const char* pin;
    const char* port;
  };
  const Case cases[] = {
      {"f/r", "#2", "f.PUP"},          // alone on its node with the port
      {"f/u", "VDD", "f.VIN"},         // shares its node with c.1: found by node at last
      {"f/u", "SDA", "f.BUS"},         // by the interface the port exports
      {"f/u2", "SDA", "f.CTL"},        // by a port's signal naming it (an alias)
      {"f/u2", "#4", "f.CTL"},         // or its number
      {"o/inner/u2", "SDA", "-"},      // only in a top-level block
      {"o/inner/u", "SCL", "o.XBUS"},  // climbs to the top-level block's port
      {"o/inner/r", "#2", "-"},        // a nested block's port is not a way out
      {"g/u", "SDA", "-"},             // the design reaches g's bus by its name
      {"g/u", "VDD", "-"},             // g.VIN is wired outside
      {"f/u", "IO", "-"},              // on no port's node
      {"m", "SDA", "-"},               // outside any block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " " + c.pin);
    EXPECT_EQ(r.port_text(r.ctx->exporting_port(r.comp(c.part), r.pin(c.part, c.pin))), c.port);
  }
}

TEST(RecordPortPin, EachPinOnce) {
  Rig r(kBlocks);
  const std::size_t fr = r.comp("f/r"), fu = r.comp("f/u");
  EXPECT_TRUE(r.ctx->record_port_pin(fr, 1));
  EXPECT_TRUE(r.ctx->record_port_pin(fu, 0));
  EXPECT_TRUE(r.ctx->record_port_pin(fr, 1));
  EXPECT_FALSE(r.ctx->record_port_pin(fu, 4));           // on no port
  EXPECT_FALSE(r.ctx->record_port_pin(r.comp("m"), 0));  // in no block
  const std::size_t f = r.ex.top.at("f").index;
  auto port = [&](std::string_view id) {
    const auto& ports = r.ex.instances[f].ports;
    for (std::size_t k = 0; k < ports.size(); ++k) {
      if (ports[k].port->id == id) return std::pair{f, k};
    }
    return std::pair{f, ports.size()};
  };
  using Pins = std::vector<std::pair<std::size_t, std::size_t>>;
  const OpenPortRecord want{{port("VIN"), Pins{{fu, 0}}}, {port("PUP"), Pins{{fr, 1}}}};
  EXPECT_EQ(*r.ctx->open_ports.read(), want);
}

TEST(FedFromPowerPort, Walk) {
  Rig r(kBlocks);
  struct Case {
    const char* net;
    bool any;
    bool sink_only;
  };
  const Case cases[] = {
      {"f/VIN", true, true},     // the open sink port itself
      {"f/FEED", true, true},    // along the bead's supply link to f/VIN
      {"g/FEED", false, false},  // whose port g.VIN is wired outside
      {"EXT", false, false},     // g.VIN is connected outside
      {"f/SIG", true, true},     // across r, whose far pin is only on PUP
      {"f/LOAD", true, true},    // across q's drain-source path to QSRC
      {"g/LOAD", false, false},  // g.QSRC is connected outside
      {"f/SRC", true, false},    // a source port counts only without sink_only
      {"f/GND", false, false},   // a ground port is no power port
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.net);
    EXPECT_EQ(r.ctx->fed_from_power_port(r.net(c.net), false), c.any);
    EXPECT_EQ(r.ctx->fed_from_power_port(r.net(c.net), true), c.sink_only);
  }
}

// The walk never steps into ground: with f/VIN taken for a ground net, the
// bead's link from f/FEED leads nowhere.
TEST(FedFromPowerPort, NeverIntoGround) {
  Rig r(kBlocks);
  PowerAnalysis p = r.power;
  p.ground[r.net("f/VIN")] = true;
  const ErcContext x{r.ex, r.netlist, p, r.assignments, r.design.parts, r.sourcing, r.ids};
  EXPECT_TRUE(r.ctx->fed_from_power_port(r.net("f/FEED"), true));
  EXPECT_FALSE(x.fed_from_power_port(r.net("f/FEED"), false));
}

TEST(ResistorQueries, PullDownsAndPorts) {
  Rig r(kBlocks);
  auto parts = [&](const std::vector<ResistorLink>& links) {
    std::string out;
    for (const ResistorLink& l : links) {
      out += (out.empty() ? "" : " ") + r.ex.components[l.part].path + ">" +
             r.netlist.nets[*l.net].name +
             (l.resistance ? "=" + kv_model::plain_decimal(*l.resistance) : "");
    }
    return out;
  };
  const std::size_t sig = r.net("f/SIG"), ps = r.net("f/PS");
  EXPECT_EQ(parts(r.ctx->pull_downs(sig)), "f/rd>f/GND=4700");
  EXPECT_EQ(parts(r.ctx->bias_resistors(sig, true)), "f/rd>f/GND=4700");
  EXPECT_EQ(parts(r.ctx->pull_ups(ps)), "");
  // f/PN reaches the open sink port PUPB through the bead.
  EXPECT_EQ(parts(r.ctx->pull_ups_or_ports(ps)), "f/rb>f/PN=22000");
  EXPECT_EQ(parts(r.ctx->bias_resistors(ps, false)), "f/rb>f/PN=22000");
  EXPECT_EQ(parts(r.ctx->bias_resistors(ps, true)), "");
}

TEST(InterfaceUse, Records) {
  Rig r(kBlocks.substr(0, kBlocks.find("],\"nets\"")) + "," + part("d", "chip", "", true) + "," +
        part("mcu", "mux-mcu") + R"(],"pinmux":{"mcu.spi0":{"SCK":"GPIO2"}},)" +
        kBlocks.substr(kBlocks.find("\"nets\"")));
  auto text = [&](std::string_view path, std::size_t i) -> std::string {
    const auto use = r.ctx->interface_use(r.comp(path), i);
    if (!use) return "none";
    std::string out = use->role + " " + use->name + " " + use->type->id + ":";
    for (const auto& [signal, pins] : use->signals) {
      out += " " + signal + "=";
      for (std::size_t p : pins) out += r.ex.components[use->component].pins()[p].number + ",";
    }
    return out;
  };
  EXPECT_EQ(text("m", 0), "target m.i2c i2c: SCL=4, SDA=3,");
  EXPECT_EQ(text("g/u", 0),
            "target g.BUS i2c: SCL=4, SDA=3,");  // the design reaches it by its port
  EXPECT_EQ(text("f/u", 0), "target f/u.i2c i2c: SCL=4, SDA=3,");
  // MOSI is the type's COPI; keys in byte order.
  EXPECT_EQ(text("m", 1), "peripheral m.spi spi: COPI=3, SCK=4,");
  EXPECT_EQ(text("m", 2), "none");
  EXPECT_EQ(text("d", 0), "none");  // do not place
  // A pin-muxed interface has the pins the build assigned, none else.
  EXPECT_EQ(text("mcu", 0), "controller mcu.spi0 spi: SCK=3,");
  EXPECT_EQ(text("mcu", 1), "dte mcu.uart0 uart:");
  // A record keeps its pins when moved, here through a list that grows: the
  // pin-muxed one holds its own, the others the shape's.
  {
    std::vector<ErcInterface> moved;
    for (int round = 0; round < 20; ++round) {
      moved.push_back(std::move(*r.ctx->interface_use(r.comp("mcu"), 0)));
      moved.push_back(std::move(*r.ctx->interface_use(r.comp("m"), 1)));
    }
    for (const ErcInterface& use : moved) {
      const SignalPins* sck = use.signal_pins("SCK");
      ASSERT_NE(sck, nullptr) << use.name;
      ASSERT_EQ(sck->size(), 1u) << use.name;
      EXPECT_EQ(r.ex.components[use.component].pins()[sck->front()].number,
                use.name == "mcu.spi0" ? "3" : "4");
    }
  }

  std::vector<std::string> all;
  for (const ErcInterface& use : collect_interfaces(*r.ctx)) all.push_back(use.name);
  EXPECT_EQ(all, (std::vector<std::string>{"f/u.i2c", "f/u.spi", "f/u2.i2c", "f/u2.spi", "g.BUS",
                                           "g/u.spi", "g/u2.i2c", "g/u2.spi", "o/inner/u.i2c",
                                           "o/inner/u.spi", "o/inner/u2.i2c", "o/inner/u2.spi",
                                           "m.i2c", "m.spi", "mcu.spi0", "mcu.uart0", "mcu.i2c0"}));

  const auto spi = r.ctx->interface_use(r.comp("m"), 1);
  ASSERT_TRUE(spi && spi->signal_pins("COPI"));
  const SignalPins copi = *spi->signal_pins("COPI");
  EXPECT_EQ(std::vector<std::size_t>(copi.begin(), copi.end()), std::vector<std::size_t>{2});
  EXPECT_EQ(spi->signal_pins("MOSI"), nullptr);  // no aliases
  EXPECT_EQ(spi->signal_pins("sck"), nullptr);   // case counts
}

// u: a 3.2 to 3.4 V regulator onto 3V3, beads on to F1 and F2; m: the chip
// on 3V3 with a pull-up on its IO and VREF on a net without a voltage.
const std::string kTop =
    R"("parts":[)" + part("u", "ldo3") + "," + part("m", "chip") + "," +
    part("r_up", "resistor", "10k") + "," + part("fb1", "bead") + "," + part("fb2", "bead") + "," +
    part("d", "chip", "", true) + "," + part("pc", "passin") + "," + part("usb", "usbc") + "," +
    part("vb", "vbusless") + "," + part("e1", "esd") + "," + part("e2", "esd", "", true) +
    R"(],"nets":[)" + net("BP", R"("e1.IO")") + "," + net("BD", R"("e2.IO")") + "," +
    net("3V3", R"("u.OUT","m.VDD","r_up#2","fb1#1")") + "," + net("F1", R"("fb1#2","fb2#1")") +
    "," + net("F2", R"("fb2#2")") + "," + net("GND", R"("u.GND","m.GND")") + "," +
    net("SIG", R"("m.IO","r_up#1")") + "," + net("VR", R"("m.VREF")") + "," +
    net("PV", R"("pc.VCC")") + "," + net("DV", R"("d.VDD")") + "]";

TEST(PinQueries, TypesGroundPinsAndMembers) {
  Rig r(kTop);
  const ErcContext& x = *r.ctx;
  const std::size_t m = r.comp("m");
  EXPECT_EQ(x.pin_with_type(m, 1), "`m#2 (GND)` (power input)");
  EXPECT_EQ(x.pin_with_type(m, 4), "`m.IO` (input)");
  EXPECT_EQ(x.pin_with_type(m, 2), "`m.SDA` (bidirectional)");

  using Split = std::pair<std::vector<std::size_t>, std::vector<std::size_t>>;
  EXPECT_EQ(split_ground_pins(r.ex.components[m], 0, 7), (Split{{1, 5}, {0, 2, 3, 4, 6}}));
  EXPECT_EQ(split_ground_pins(r.ex.components[m], 3, 3), Split{});

  const std::size_t first = r.ex.components[m].first_terminal;
  const std::size_t r_up = r.ex.components[r.comp("r_up")].first_terminal;
  using Entry = std::pair<std::optional<std::size_t>, int>;
  const std::vector<Entry> entries = {
      {std::nullopt, 0}, {r_up, 1}, {first + 2, 2}, {first + 4, 3}, {first, 4}};
  std::size_t at = 0;
  std::vector<int> found;
  while (const Entry* e =
             next_member_on_net(at, std::span<const Entry>(entries), r.netlist, r.net("SIG"))) {
    found.push_back(e->second);
  }
  EXPECT_EQ(found, (std::vector<int>{1, 3}));  // m.SDA (2) is on no net
  EXPECT_EQ(at, entries.size());

  EXPECT_TRUE(pin_has_pull_up(x, m, 4));
  EXPECT_FALSE(pin_has_pull_up(x, m, 6));
  EXPECT_FALSE(pin_has_pull_up(x, m, 2));  // unconnected
  EXPECT_TRUE(pin_on_powered_net(x, m, 0));
  EXPECT_FALSE(pin_on_powered_net(x, m, 1));  // ground
  EXPECT_FALSE(pin_on_powered_net(x, m, 6));  // no voltage
  EXPECT_FALSE(pin_on_powered_net(x, m, 2));  // unconnected

  EXPECT_TRUE(x.is_unreported_input(m, 4));
  EXPECT_FALSE(x.is_unreported_input(m, 2));  // bidirectional
  x.mark_pin_reported(m, 4);
  EXPECT_FALSE(x.is_unreported_input(m, 4));

  EXPECT_TRUE(x.is_usb_part(r.comp("usb")));
  EXPECT_FALSE(x.is_usb_part(r.comp("vb")));  // "vbus" is not VBUS
  EXPECT_FALSE(x.is_usb_part(m));
}

TEST(NetQueries, PowersPartAndSignalNets) {
  Rig r(kTop);
  const ErcContext& x = *r.ctx;
  struct Case {
    const char* net;
    bool powers;
    bool powers_active;
    bool signal;
  };
  const Case cases[] = {
      {"3V3", true, true, false},                               // a rail at 3.3 V with m.VDD
      {"GND", false, false, false},                             // ground pins power nothing
      {"SIG", false, false, true},  {"VR", true, true, false},  // m.VREF, no voltage
      {"PV", true, false, false},                               // a connector's power input
      {"DV", false, false, true},                               // the part is not fitted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.net);
    EXPECT_EQ(x.net_powers_part(r.net(c.net), false), c.powers);
    EXPECT_EQ(x.net_powers_part(r.net(c.net), true), c.powers_active);
    EXPECT_EQ(x.is_signal_net(r.net(c.net)), c.signal);
  }
}

TEST(NetQueries, UnprotectedBusNets) {
  Rig r(kTop);
  const std::size_t sig = r.net("SIG"), bp = r.net("BP"), bd = r.net("BD");
  const std::set<std::size_t> bus{sig, bp, bd}, none, reached{sig};
  EXPECT_TRUE(r.ctx->is_unprotected_bus_net(bus, none, sig));
  EXPECT_FALSE(r.ctx->is_unprotected_bus_net(bus, reached, sig));  // inside the reach
  EXPECT_FALSE(r.ctx->is_unprotected_bus_net(none, none, sig));    // not a bus net
  EXPECT_FALSE(r.ctx->is_unprotected_bus_net(bus, none, bp));  // a protection part, rated or not
  EXPECT_TRUE(r.ctx->is_unprotected_bus_net(bus, none, bd));   // one that is not fitted
}

TEST(AbsoluteMax, ResolversTable) {
  Rig r(kTop);
  const ErcContext& x = *r.ctx;
  const std::size_t m = r.comp("m");
  const kv_library::Part& chip = r.ex.components[m].library_part->part;
  const std::set<std::size_t> vr{r.net("VR")};
  struct Case {
    const char* number;
    VoltageResolver resolver;
    std::optional<double> max;
  };
  const Case cases[] = {
      {"5", nominal_voltage_resolver(x, m), 3.8},            // VDD + 0.5 at 3.3 V
      {"5", range_max_resolver(x, m), 3.9},                  // at the top of 3.2 to 3.4 V
      {"5", no_voltage_resolver(), std::nullopt},            // relative bounds never count
      {"IO", nominal_voltage_resolver(x, m), std::nullopt},  // a name, not a number
      {"3", no_voltage_resolver(), 5.5},                     // named by its alias; VREF unknown
      {"3", nominal_voltage_resolver(x, m), 5.5},
      {"3", assumed_voltage_resolver(x, m, vr, 1.3), 5.3},  // VREF assumed at 1.3 V
      {"4", no_voltage_resolver(), 3.6},                    // 6.5 and 3.6; min-only passes
      {"1", nominal_voltage_resolver(x, m), std::nullopt},
      {"9", no_voltage_resolver(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const auto got = pin_absolute_max(chip, c.number, c.resolver);
    ASSERT_EQ(got.has_value(), c.max.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.max, 1e-12);
    }
  }
  const std::pair<const char*, bool> fixed[] = {{"3", true},  {"4", true},   {"5", false},
                                                {"1", false}, {"IO", false}, {"9", false}};
  for (const auto& [number, want] : fixed) {
    SCOPED_TRACE(number);
    EXPECT_EQ(pin_has_fixed_max(chip, number), want);
  }
}

TEST(RelativeLimitText, Table) {
  Rig r(kTop);
  const std::size_t m = r.comp("m");
  const kv_library::LimitBound vdd{kv_library::RelativeBound{"VDD", 0.3}};
  const kv_library::LimitBound vref{kv_library::RelativeBound{"VREF", 0.3}};
  const kv_library::LimitBound plain{3.6};
  EXPECT_EQ(relative_limit_text(*r.ctx, m, vdd, 3.6), " (VDD + 0.3 V)");
  EXPECT_EQ(relative_limit_text(*r.ctx, m, vdd, 3.6000005), " (VDD + 0.3 V)");
  EXPECT_EQ(relative_limit_text(*r.ctx, m, vdd, 3.7), std::nullopt);
  EXPECT_EQ(relative_limit_text(*r.ctx, m, vref, 3.6), std::nullopt);  // VREF has no voltage
  EXPECT_EQ(relative_limit_text(*r.ctx, m, plain, 3.6), std::nullopt);
}

TEST(SupplyQueries, DownstreamNets) {
  Rig r(kTop);
  EXPECT_EQ(r.net_names(r.ctx->downstream_nets(r.net("3V3"))),
            (std::vector<std::string>{"3V3", "F1", "F2"}));
  EXPECT_EQ(r.net_names(r.ctx->downstream_nets(r.net("F1"))),
            (std::vector<std::string>{"F1", "F2"}));
  EXPECT_EQ(r.net_names(r.ctx->downstream_nets(r.net("SIG"))), std::vector<std::string>{"SIG"});
  EXPECT_EQ(r.ctx->feeding_net(r.net("F1"), r.comp("m")), r.net("3V3"));
  // 3V3's only link leads to F1, which 3V3 itself feeds.
  EXPECT_EQ(r.ctx->feeding_net(r.net("3V3"), r.comp("m")), std::nullopt);
  EXPECT_FALSE(r.ctx->supplied_elsewhere(r.net("3V3"), r.comp("m")));
  EXPECT_TRUE(r.ctx->supplied_elsewhere(r.net("F2"), r.comp("m")));
}

// Supply tables written by hand over abstract net numbers: a link from net
// 0 to net 1, and net 1 fed through a chain that ends at a port.
TEST(SupplyQueries, FeedingNetThroughChains) {
  Rig r(kBlocks);
  using Kind = SupplySource::Kind;
  const std::size_t f = r.ex.top.at("f").index, o = r.ex.top.at("o").index;
  const std::size_t in_f = r.comp("f/u"), in_o = r.comp("o/inner/u"), top = r.comp("m");
  auto run = [&](std::size_t chain, SupplySource end, std::size_t component) {
    PowerAnalysis p;
    p.supply.assign(chain + 2, SupplySource{});
    p.links = {SupplyLink{LinkKind::direct, std::nullopt, 0, 0, 1}};
    for (std::size_t n = 1; n <= chain; ++n) p.supply[n] = {Kind::through, n + 1, 0};
    p.supply[chain + 1] = end;
    const ErcContext x{r.ex, r.netlist, p, r.assignments, r.design.parts, r.sourcing, r.ids};
    return x.feeding_net(0, component);
  };
  const SupplySource port_f{Kind::port, f, 0}, port_o{Kind::port, o, 0};
  struct Case {
    std::size_t chain;
    SupplySource end;
    std::size_t component;
    bool fed;
  };
  const Case cases[] = {
      {3, port_f, in_f, false},  // the component's own block feeds it
      {3, port_f, top, true},    // another block's port is a supply from elsewhere
      {3, port_f, in_o, true},
      {3, port_o, in_o, false},  // a port of the block around the component's block
      {70, port_f, in_f, true},  // the walk stops after 64 steps, short of the port
      {60, port_f, in_f, false},
      {0, SupplySource{Kind::named, 0, 0}, top, false},  // a rail nothing feeds
      {0, SupplySource{}, top, false},                   // no rail
      {0, SupplySource{Kind::regulator, 0, 0}, in_f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    EXPECT_EQ(run(c.chain, c.end, c.component),
              c.fed ? std::optional<std::size_t>(1) : std::nullopt);
  }
}

TEST(TextTests, UppercasePrefixAndTrims) {
  EXPECT_TRUE(starts_with_uppercase("smbj15a", "SMBJ"));
  EXPECT_FALSE(starts_with_uppercase("smbj15a", "smbj"));  // only the text is raised
  EXPECT_TRUE(starts_with_uppercase("SMBJ", "SMBJ"));
  EXPECT_FALSE(starts_with_uppercase("SMB", "SMBJ"));
  EXPECT_FALSE(starts_with_uppercase("\xC3\xA9", "\xC3\x89"));  // é is not raised

  struct Case {
    std::string_view text, plain, signed_;
  };
  const Case cases[] = {
      {"(12V),", "12V", "12V"},
      {"(+5V)", "5V", "+5V"},
      {"-3.3V.", "3.3V", "-3.3V"},
      {"\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // Unicode letters stay
      {"\xE2\x80\x9C\xD9\xA3\xE2\x80\x9D", "\xD9\xA3", "\xD9\xA3"},         // an Arabic-Indic digit
      {"a b", "a b", "a b"},
      {"--", "", "--"},
      {"", "", ""},
      {"\xFF"
       "1\xFF",
       "1", "1"},  // stray bytes are no letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_to_alphanumeric(c.text), c.plain);
    EXPECT_EQ(trim_to_signed_alphanumeric(c.text), c.signed_);
  }
}

}  // namespace
