// The 14 built-in interface definitions, cell by cell. Each is written out
// in a short form: signals as NAME (! required, * select, >PARTNER pairs,
// [label], (aliases)); roles as role: SIGNAL=direction in signal byte order;
// links a-b in order; requirements in order with their figures and notes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kv-library/library.hpp"

namespace kv_library {
namespace {

const Library& builtin_interfaces_library() {
  static const Library lib = builtin_library();
  return lib;
}

std::string direction_word(Direction d) {
  static constexpr std::string_view WORDS[] = {"in",      "out",     "bidirectional", "openDrain",
                                               "passive", "powerIn", "powerOut"};
  return std::string(WORDS[static_cast<std::size_t>(d)]);
}

std::string severity_word(Severity s) {
  static constexpr std::string_view WORDS[] = {"error", "warning", "info"};
  return std::string(WORDS[static_cast<std::size_t>(s)]);
}

std::string signals_text(const InterfaceType& t) {
  std::string out;
  for (const SignalDef& s : t.signals) {
    if (!out.empty()) out += ' ';
    out += s.name;
    if (s.required) out += '!';
    if (s.select) out += '*';
    if (s.pairs_with) out += ">" + *s.pairs_with;
    if (s.label) out += "[" + *s.label + "]";
    if (!s.aliases.empty()) {
      out += '(';
      for (std::size_t i = 0; i < s.aliases.size(); ++i) out += (i ? "," : "") + s.aliases[i];
      out += ')';
    }
  }
  return out;
}

std::string roles_text(const InterfaceType& t) {
  std::string out;
  for (const RoleDef& r : t.roles) {
    if (!out.empty()) out += " / ";
    out += r.name + ":";
    for (const auto& [signal, d] : r.directions) out += " " + signal + "=" + direction_word(d);
  }
  return out;
}

std::string links_text(const InterfaceType& t) {
  std::string out;
  for (const auto& l : t.links) out += (out.empty() ? "" : " ") + l[0] + "-" + l[1];
  return out;
}

std::string requires_text(const InterfaceType& t) {
  std::string out;
  for (const Requirement& r : t.requires_) {
    if (!out.empty()) out += " | ";
    if (const auto* p = std::get_if<requirement::PullUp>(&r)) {
      out += "pullUp";
      for (const std::string& s : p->signals) out += " " + s;
      out += ": " + p->note;
    } else if (const auto* m = std::get_if<requirement::Termination>(&r)) {
      out += "termination " + m->signals[0] + " " + m->signals[1] + " " + m->value + " " +
             (m->severity ? severity_word(*m->severity) : "-") + ": " + m->note;
    } else if (const auto* d = std::get_if<requirement::DifferentialPair>(&r)) {
      out += "differentialPair " + d->signals[0] + " " + d->signals[1] + " " +
             std::to_string(int(d->impedance)) + ": " + d->note;
    }
  }
  return out;
}

struct BuiltinInterfacesRow {
  std::string_view id, name, topology, signals, roles, links, requires_;
};

// clang-format off
const BuiltinInterfacesRow BUILTIN_INTERFACES_ROWS[] = {
    {"power", "Power", "bus", "V!", "source: V=powerOut / sink: V=powerIn", "source-sink sink-sink", ""},
    {"ground", "Ground", "bus", "GND!", "ground: GND=passive", "ground-ground", ""},
    {"gpio", "GPIO", "bus", "IO!",
     "output: IO=out / input: IO=in / bidirectional: IO=bidirectional / openDrain: IO=openDrain",
     "output-input bidirectional-input bidirectional-output bidirectional-bidirectional "
     "openDrain-input openDrain-bidirectional openDrain-openDrain", ""},
    {"i2c", "I2C", "bus", "SDA! SCL!",
     "controller: SCL=openDrain SDA=openDrain / target: SCL=openDrain SDA=openDrain",
     "controller-target target-target controller-controller",
     "pullUp SDA SCL: Each line needs one pull-up to the bus supply (typically 2.2 k\u03a9 to 10 k\u03a9)."},
    {"spi", "SPI", "bus", "SCK! COPI(MOSI) CIPO(MISO) CS*(SS,CSn)",
     "controller: CIPO=in COPI=out CS=out SCK=out / peripheral: CIPO=out COPI=in CS=in SCK=in",
     "controller-peripheral", ""},
    {"qspi", "QSPI", "pointToPoint",
     "SCLK!(CLK,SCK) CS!(SS,CSn) IO0!(SD0) IO1!(SD1) IO2!(SD2) IO3!(SD3)",
     "controller: CS=out IO0=bidirectional IO1=bidirectional IO2=bidirectional IO3=bidirectional SCLK=out"
     " / memory: CS=in IO0=bidirectional IO1=bidirectional IO2=bidirectional IO3=bidirectional SCLK=in",
     "controller-memory", ""},
    {"uart", "UART", "pointToPoint", "TX!>RX RX!>TX RTS>CTS CTS>RTS",
     "port: CTS=in RTS=out RX=in TX=out", "port-port", ""},
    {"i2s", "I2S", "pointToPoint", "BCLK!(SCK) WS!(LRCLK) DOUT>DIN DIN>DOUT MCLK",
     "controller: BCLK=out DIN=in DOUT=out MCLK=out WS=out / target: BCLK=in DIN=in DOUT=out MCLK=in WS=in",
     "controller-target", ""},
    {"can-logic", "CAN logic", "pointToPoint", "TXD! RXD!",
     "controller: RXD=in TXD=out / transceiver: RXD=out TXD=in", "controller-transceiver", ""},
    {"can-bus", "CAN bus", "bus", "CANH! CANL!",
     "node: CANH=bidirectional CANL=bidirectional / connector: CANH=passive CANL=passive",
     "node-node node-connector connector-connector",
     "termination CANH CANL 120R warning: Terminate both ends of the bus with 120 \u03a9 between CANH and "
     "CANL (ISO 11898-2). | differentialPair CANH CANL 120: Route CANH and CANL together as a 120 \u03a9 "
     "differential pair."},
    {"rs485", "RS-485", "bus", "A! B!",
     "node: A=bidirectional B=bidirectional / connector: A=passive B=passive",
     "node-node node-connector connector-connector",
     "termination A B 120R info: Terminate both ends of the line with 120 \u03a9 (the cable's impedance) "
     "between A and B. | differentialPair A B 120: Route A and B together as a 120 \u03a9 differential pair."},
    {"onewire", "1-Wire", "bus", "DQ!(DATA,IO)", "controller: DQ=openDrain / target: DQ=openDrain",
     "controller-target target-target",
     "pullUp DQ: DQ needs one pull-up to the bus supply, typically 4.7 k\u03a9."},
    {"swd", "SWD", "pointToPoint", "SWDIO! SWCLK! RESET(nRESET,RUN) VTREF",
     "probe: RESET=openDrain SWCLK=out SWDIO=bidirectional VTREF=powerIn"
     " / target: RESET=in SWCLK=in SWDIO=bidirectional VTREF=powerOut"
     " / connector: RESET=passive SWCLK=passive SWDIO=passive VTREF=passive",
     "probe-target target-connector probe-connector", ""},
    {"usb2", "USB 2.0", "pointToPoint", "DP![D+](D+) DM![D\u2212](D-,DN) VBUS GND",
     "host: DM=bidirectional DP=bidirectional GND=passive VBUS=powerOut"
     " / device: DM=bidirectional DP=bidirectional GND=passive VBUS=powerIn"
     " / connector: DM=passive DP=passive GND=passive VBUS=passive",
     "host-device host-connector device-connector connector-connector",
     "differentialPair DP DM 90: Route D+ and D\u2212 as a 90 \u03a9 differential pair over unbroken ground."},
};
// clang-format on

TEST(BuiltinInterfaces, EveryDefinitionCellByCell) {
  EXPECT_EQ(builtin_interfaces_library().interfaces.size(), std::size(BUILTIN_INTERFACES_ROWS));
  for (const BuiltinInterfacesRow& row : BUILTIN_INTERFACES_ROWS) {
    SCOPED_TRACE(row.id);
    auto it = builtin_interfaces_library().interfaces.find(std::string(row.id));
    ASSERT_NE(it, builtin_interfaces_library().interfaces.end());
    const InterfaceType& t = it->second.interface;
    EXPECT_EQ(t.name, row.name);
    EXPECT_EQ(t.topology == Topology::bus ? "bus" : "pointToPoint", row.topology);
    EXPECT_EQ(signals_text(t), row.signals);
    EXPECT_EQ(roles_text(t), row.roles);
    EXPECT_EQ(links_text(t), row.links);
    EXPECT_EQ(requires_text(t), row.requires_);
    // Every role gives a direction to every signal of its interface.
    for (const RoleDef& r : t.roles) EXPECT_EQ(r.directions.size(), t.signals.size()) << r.name;
    // One sentence each, for the user and the assistant.
    EXPECT_FALSE(t.description.empty());
    for (const RoleDef& r : t.roles) EXPECT_FALSE(r.description.empty()) << r.name;
  }
}

TEST(BuiltinInterfaces, NamesResolveToCanonicalSignals) {
  struct Case {
    std::string_view interface, name;
    std::optional<std::string> canonical;
  };
  const Case cases[] = {
      {"spi", "MOSI", "COPI"},      {"spi", "MISO", "CIPO"},    {"spi", "CSn", "CS"},
      {"qspi", "SCK", "SCLK"},      {"qspi", "SD2", "IO2"},     {"usb2", "D-", "DM"},
      {"usb2", "DN", "DM"},         {"usb2", "D+", "DP"},       {"usb2", "D\u2212", std::nullopt},
      {"onewire", "IO", "DQ"},      {"swd", "nRESET", "RESET"}, {"i2s", "LRCLK", "WS"},
      {"i2c", "sda", std::nullopt},
  };
  for (const Case& c : cases) {
    const InterfaceType& t = builtin_interfaces_library().interfaces.at(std::string(c.interface)).interface;
    EXPECT_EQ(t.canonical_signal(c.name), c.canonical) << c.interface << " " << c.name;
  }
}

std::string pairs_text(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [a, b] : pairs) out += (out.empty() ? "" : " ") + a + "-" + b;
  return out;
}

TEST(BuiltinInterfaces, RolesConnectWithTheirSignalPairs) {
  struct Case {
    std::string_view interface, a, b, expected;  // pairs, or the refusal
  };
  const Case cases[] = {
      {"i2c", "controller", "target", "SDA-SDA SCL-SCL"},
      {"i2c", "target", "target", "SDA-SDA SCL-SCL"},
      {"uart", "port", "port", "TX-RX RX-TX RTS-CTS CTS-RTS"},
      {"i2s", "controller", "target", "BCLK-BCLK WS-WS DOUT-DIN DIN-DOUT MCLK-MCLK"},
      {"power", "sink", "sink", "V-V"},
      {"power", "source", "source",
       "A Power source can't connect to a Power source; Power connects source\u2013sink, "
       "sink\u2013sink."},
      {"swd", "probe", "target", "SWDIO-SWDIO SWCLK-SWCLK RESET-RESET VTREF-VTREF"},
      {"swd", "target", "probe", "SWDIO-SWDIO SWCLK-SWCLK RESET-RESET VTREF-VTREF"},
  };
  for (const Case& c : cases) {
    const InterfaceType& t = builtin_interfaces_library().interfaces.at(std::string(c.interface)).interface;
    auto got = t.connect(c.a, c.b);
    EXPECT_EQ(got ? pairs_text(*got) : got.error(), c.expected)
        << c.interface << " " << c.a << "-" << c.b;
  }
}

}  // namespace
}  // namespace kv_library
