// The schematic netlist over small hand-written projects in a temporary
// folder: placement of pins, wires and junctions, labels, power symbols,
// sheets, buses, names and the limits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "kv-json/parse.hpp"
#include "kv-kicad/import/netlist.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;

// ---- fixture text

// Library symbols: a resistor with pins 1 at (-2, 0) and 2 at (2, 0); a
// power symbol whose power_in pin is named `pin`; a two-unit part.
std::string lib_r() {
  return R"((symbol "Device:R" (symbol "R_1_1"
    (pin passive line (at -2 0 0) (length 1) (name "~") (number "1"))
    (pin passive line (at 2 0 180) (length 1) (name "~") (number "2")))))";
}
std::string lib_power(std::string_view name, std::string_view pin, std::string_view mark = "(power)",
                      std::string_view type = "power_in") {
  return "(symbol \"power:" + std::string(name) + "\" " + std::string(mark) +
         " (symbol \"" + std::string(name) + "_0_1\" (pin " + std::string(type) + " line (at 0 0 90) (length 0) (name \"" +
         std::string(pin) + "\") (number \"1\"))))";
}
std::string lib_dual() {
  return R"((symbol "Amp:Dual"
    (symbol "Dual_0_1" (pin power_in line (at 0 4 0) (length 1) (name "V+") (number "8")))
    (symbol "Dual_1_1" (pin input line (at -4 0 0) (length 1) (name "A") (number "1"))
                       (pin input line (at -4 2 0) (length 1) (name "A") (number "2")))
    (symbol "Dual_2_1" (pin input line (at -4 0 0) (length 1) (name "B") (number "5")))))";
}

int uuid_counter = 0;
std::string next_uuid() { return "u" + std::to_string(++uuid_counter); }

std::string placed(std::string_view lib_id, std::string_view reference, double x, double y,
                   std::string_view extra = "", std::string_view value = "v") {
  return "(symbol (lib_id \"" + std::string(lib_id) + "\") (at " + std::to_string(x) + " " +
         std::to_string(y) + " 0) (uuid " + next_uuid() + ") (property \"Reference\" \"" +
         std::string(reference) + "\") (property \"Value\" \"" + std::string(value) + "\") " +
         std::string(extra) + ")\n";
}
std::string wire(double x1, double y1, double x2, double y2) {
  return "(wire (pts (xy " + std::to_string(x1) + " " + std::to_string(y1) + ") (xy " +
         std::to_string(x2) + " " + std::to_string(y2) + ")))\n";
}
std::string at_item(std::string_view head, double x, double y) {
  return "(" + std::string(head) + " (at " + std::to_string(x) + " " + std::to_string(y) + "))\n";
}
std::string label(std::string_view head, std::string_view text, double x, double y) {
  return "(" + std::string(head) + " \"" + std::string(text) + "\" (at " + std::to_string(x) +
         " " + std::to_string(y) + " 0))\n";
}
std::string sheet(std::string_view name, std::string_view file, std::string_view pins = "",
                  std::string_view uuid = "") {
  std::string out = "(sheet (at 0 0) (size 10 10)";
  if (!uuid.empty()) out += " (uuid " + std::string(uuid) + ")";
  out += " (property \"Sheetname\" \"" + std::string(name) + "\") (property \"Sheetfile\" \"" +
         std::string(file) + "\") " + std::string(pins) + ")\n";
  return out;
}
std::string sheet_pin(std::string_view name, double x, double y) {
  return "(pin \"" + std::string(name) + "\" input (at " + std::to_string(x) + " " +
         std::to_string(y) + " 0))";
}
std::string schematic(std::string_view body, std::string_view libs = "", std::string_view head =
                                                                           "(version 20231120)") {
  return "(kicad_sch " + std::string(head) + " (uuid root)\n(lib_symbols " + lib_r() +
         std::string(libs) + ")\n" + std::string(body) + ")\n";
}

class Project {
 public:
  Project() {
    static int n = 0;
    folder_ = fs::temp_directory_path() /
              ("kv_netlist_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~Project() { fs::remove_all(folder_); }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::expected<KicadNetlist, std::string> read(const std::string& root = "p.kicad_sch") {
    notes.clear();
    std::uint64_t budget = 0;
    return read_kicad_netlist(folder_ / root, folder_, budget, notes);
  }
  const fs::path& folder() const { return folder_; }
  std::vector<KicadNote> notes;

 private:
  fs::path folder_;
};

const KicadSchematicNet* net_with(const KicadNetlist& netlist, const std::string& ref,
                                  const std::string& pin) {
  for (const auto& net : netlist.nets) {
    if (net.pins.contains({ref, pin})) return &net;
  }
  return nullptr;
}
bool joined(const KicadNetlist& n, const std::string& r1, const std::string& p1,
            const std::string& r2, const std::string& p2) {
  const auto* a = net_with(n, r1, p1);
  return a != nullptr && a == net_with(n, r2, p2);
}
std::vector<std::string> netlist_note_texts(const std::vector<KicadNote>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.text);
  return out;
}

// ---- names

TEST(NetNames, EscapesAndUnitLetters) {
  EXPECT_EQ(escape_kicad_net_name("A/B"), "A{slash}B");
  EXPECT_EQ(escape_kicad_net_name("x\ny\r"), "xy");
  EXPECT_EQ(escape_kicad_net_name("{slash}"), "{slash}");
  const std::pair<std::uint32_t, std::string> letters[] = {
      {0, "A"}, {1, "A"}, {2, "B"}, {26, "Z"}, {27, "AA"}, {28, "AB"},
      {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
  for (const auto& [unit, text] : letters) EXPECT_EQ(kicad_unit_letters(unit), text) << unit;
}

KicadPin make_pin(std::string name, std::string number, KicadPinType type = KicadPinType::Passive) {
  KicadPin pin;
  pin.name = std::move(name);
  pin.number = std::move(number);
  pin.electrical_type = type;
  return pin;
}

TEST(NetNames, DefaultNamesOfPins) {
  struct Case {
    std::vector<KicadPin> pins;  // the first is named
    std::optional<std::uint32_t> version;
    std::string reference;
    std::optional<std::uint32_t> unit;
    std::string net, unconnected;
  };
  const auto PI = KicadPinType::PowerIn;
  const auto NC = KicadPinType::NoConnect;
  const Case cases[] = {
      {{make_pin("~", "2")}, 20231120, "R1", {}, "Net-(R1-Pad2)", "unconnected-(R1-Pad2)"},
      {{make_pin("~", "2")}, 20250318, "R1", {}, "Net-(R1-~)", "unconnected-(R1-~-Pad2)"},
      {{make_pin("1", "1")}, {}, "J1", {}, "Net-(J1-Pad1)", "unconnected-(J1-Pad1)"},
      {{make_pin("SDA", "5")}, {}, "U1", 2, "Net-(U1B-SDA)", "unconnected-(U1B-SDA-Pad5)"},
      {{make_pin("GND", "4", PI), make_pin("GND", "9", PI)}, {}, "U2", {}, "Net-(U2-GND-Pad4)",
       "unconnected-(U2-GND-Pad4)"},
      {{make_pin("GND", "4", PI), make_pin("GND", "9", NC)}, {}, "U2", {}, "Net-(U2-GND)",
       "unconnected-(U2-GND-Pad4)"},
      {{make_pin("GND", "9", NC), make_pin("GND", "4", PI)}, {}, "U2", {},
       "unconnected-(U2-GND-Pad9)", "unconnected-(U2-GND-Pad9)"},
      {{make_pin("A/B", "2")}, {}, "K3", {}, "Net-(K3-A{slash}B)", "unconnected-(K3-A{slash}B-Pad2)"},
      {{make_pin("Q", "3")}, {}, "U9", 27, "Net-(U9AA-Q)", "unconnected-(U9AA-Q-Pad3)"},
      {{make_pin("", "7")}, {}, "U9", 2, "Net-(U9-Pad7)", "unconnected-(U9-Pad7)"},
  };
  for (const Case& c : cases) {
    std::vector<const KicadPin*> pins;
    for (const auto& p : c.pins) pins.push_back(&p);
    DefaultNameContext context{pins[0], pins, c.version, c.reference, c.unit, c.pins[0].number};
    EXPECT_EQ(kicad_default_net_name(context, false), c.net) << c.net;
    EXPECT_EQ(kicad_default_net_name(context, true), c.unconnected) << c.unconnected;
  }
}

// ---- buses

TEST(Buses, VectorsGroupsAndAliases) {
  using V = std::optional<std::vector<std::string>>;
  const std::pair<std::string, V> vectors[] = {
      {"D[0..3]", std::vector<std::string>{"D0", "D1", "D2", "D3"}},
      {"D[3..0]", std::vector<std::string>{"D3", "D2", "D1", "D0"}},
      {"[0..1]", std::vector<std::string>{"0", "1"}},
      {"X[ 1 .. 3 ]", std::vector<std::string>{"X1", "X2", "X3"}},
      {"X[-2..1]", std::vector<std::string>{"X-2", "X-1", "X0", "X1"}},
      {"X[a..b]", std::nullopt},
      {"X[1...3]", std::nullopt},
      {"X[..3]", std::nullopt},
      {"X[+..3]", std::nullopt},
      {"D[0..256]", std::nullopt},
      {"X[1..3]Y", std::nullopt},
  };
  for (const auto& [text, members] : vectors) EXPECT_EQ(expand_bus_members(text), members) << text;
  EXPECT_EQ(expand_bus_members("D[0..255]")->size(), 256u);

  BusAliases aliases;
  add_bus_alias(aliases, " CTRL ", {"RD", "WR[0..1]"});
  add_bus_alias(aliases, "CTRL", {"X"});  // the first definition stays
  add_bus_alias(aliases, " ", {"A"});     // a blank name is dropped
  EXPECT_EQ(aliases.size(), 1u);
  const std::pair<std::string, V> groups[] = {
      {"I2C{SDA SCL}", std::vector<std::string>{"I2C.SDA", "I2C.SCL"}},
      {"{SDA, SCL}", std::vector<std::string>{"SDA", "SCL"}},
      {"MEM{A[0..1] WE}", std::vector<std::string>{"MEM.A0", "MEM.A1", "MEM.WE"}},
      {"{CTRL}", std::vector<std::string>{"RD", "WR0", "WR1"}},
      {"{}", std::nullopt},
      {"I2C{}", std::nullopt},
      {"V_{CC}", std::nullopt},
  };
  for (const auto& [text, members] : groups) EXPECT_EQ(expand_bus(text, aliases), members) << text;

  const std::pair<std::string, bool> forms[] = {{"D[0..7]", true},   {"{SDA SCL}", true},
                                                {"V_{CC}", false},   {"~{RESET}", false},
                                                {"A[1]", false},     {"I2C{SDA}", true}};
  for (const auto& [text, bus] : forms) EXPECT_EQ(has_bus_form(text), bus) << text;

  const std::vector<std::string> members{"D[0..2]", "CLK"};
  EXPECT_EQ(expand_bus_member_list(members),
            (std::vector<std::string>{"D0", "D1", "D2", "CLK"}));
}

TEST(Buses, ProjectAliasesComeBeforeTheSheets) {
  auto project = kv_json::parse_json_value(
      R"({"schematic": {"bus_aliases": {"DATA": ["D0", " D1 ", "", 5], "EMPTY": 3}}})");
  ASSERT_TRUE(project);
  auto sheet = read_kicad_schematic(
      R"((kicad_sch (version 20231120) (bus_alias "DATA" (members X)) (bus_alias "CTRL")
          (bus_alias " " (members A)) (bus_alias "ADDR" (members " A0 " "" A1))))",
      schematic_limits());
  ASSERT_TRUE(sheet);
  const KicadSchematic* sheets[] = {&*sheet};
  const BusAliases aliases = collect_bus_aliases(&*project, sheets);
  const BusAliases expected{{"ADDR", {"A0", "A1"}},
                            {"CTRL", {}},
                            {"DATA", {"D0", "D1"}},
                            {"EMPTY", {}}};
  EXPECT_EQ(aliases, expected);
}

// ---- one sheet

TEST(Netlist, WiresJoinAtEndsAndRecordedPointsOnly) {
  Project p;
  // R1 at (0,0): pins at (-2,0) and (2,0). R2 at (10,0): pins (8,0), (12,0).
  // Wire from R1.2 to R2.1 in two pieces meeting end to end.
  std::string body = placed("Device:R", "R1", 0, 0) + placed("Device:R", "R2", 10, 0) +
                     wire(2, 0, 5, 0) + wire(5, 0, 8, 0);
  // R3 pin 1 at (3, 10): a vertical wire from it up to the middle of the
  // first wire, a T without a junction.
  body += placed("Device:R", "R3", 5, 10) + wire(3, 10, 3, 0);
  // R4's pin 1 at (6, 20), a T with a junction at (6, 0).
  body += placed("Device:R", "R4", 8, 20) + wire(6, 20, 6, 0) + at_item("junction", 6, 0);
  // Two wires crossing at (50, 50) without a junction; R5 and R6 at their ends.
  body += placed("Device:R", "R5", 42, 50) + wire(44, 50, 60, 50);
  body += placed("Device:R", "R6", 52, 40) + wire(50, 40, 50, 60);
  // A slanted wire from (100,0) to (103,1); R7's pin 1 sits at (101.5, 0.5)
  // on it, R8's pin 1 at (101.5, 0.5001) beside it.
  body += placed("Device:R", "R7", 103.5, 0.5) + placed("Device:R", "R8", 103.5, 0.5001) +
          placed("Device:R", "R9", 98, 0) + wire(100, 0, 103, 1);
  // A short slanted wire from (300,0) to (300.0004,0.0002) has one grid point
  // between its ends, (300.0002,0.0001), where R10's pin 1 sits.
  body += placed("Device:R", "R10", 302.0002, 0.0001) + placed("Device:R", "R11", 298, 0) +
          wire(300, 0, 300.0004, 0.0002);
  p.write("p.kicad_sch", schematic(body));
  auto n = p.read();
  ASSERT_TRUE(n) << n.error();
  EXPECT_TRUE(joined(*n, "R1", "2", "R2", "1"));
  EXPECT_FALSE(joined(*n, "R1", "2", "R3", "1"));
  EXPECT_TRUE(joined(*n, "R1", "2", "R4", "1"));
  EXPECT_FALSE(joined(*n, "R5", "2", "R6", "2"));
  EXPECT_TRUE(joined(*n, "R9", "2", "R7", "1"));
  EXPECT_FALSE(joined(*n, "R9", "2", "R8", "1"));
  EXPECT_TRUE(joined(*n, "R11", "2", "R10", "1"));
}

TEST(Netlist, PinsTurnAndMirrorWithTheirSymbol) {
  // A pin at (2, 0) of the library; the symbol at (0, 0). Where each
  // rotation puts it, found by a label placed at the expected point.
  struct Case {
    std::string extra;  // rotation replaces the at, mirror added
    double angle;
    double x, y;
  };
  const Case cases[] = {
      {"", 0, 2, 0},      {"", 90, 0, -2},  {"", 450, 0, -2}, {"", -90, 0, 2},
      {"", 45, 2, 0},     {"", 180, -2, 0}, {"(mirror y)", 0, -2, 0},
      {"(mirror x)", 90, 0, 2},
  };
  for (const Case& c : cases) {
    Project p;
    std::string sym = placed("Device:R", "R1", 0, 0, c.extra);
    const std::string from = "(at 0.000000 0.000000 0)";
    sym.replace(sym.find(from), from.size(), "(at 0 0 " + std::to_string(c.angle) + ")");
    p.write("p.kicad_sch", schematic(sym + label("label", "HERE", c.x, c.y)));
    auto n = p.read();
    ASSERT_TRUE(n) << n.error();
    const auto* net = net_with(*n, "R1", "2");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->name, "/HERE") << c.angle << c.extra;
  }
  // Points meet within a tenth of a micrometre.
  Project p;
  p.write("p.kicad_sch", schematic(placed("Device:R", "R1", 0, 0) + label("label", "A", 2.00004, 0) +
                                   placed("Device:R", "R2", 10, 0) + label("label", "B", 12.0001, 0)));
  auto n = p.read();
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(net_with(*n, "R1", "2")->name, "/A");
  // A pin alone on its net takes its unconnected name.
  EXPECT_EQ(net_with(*n, "R2", "2")->name, "unconnected-(R2-Pad2)");
}

TEST(Netlist, PowerSymbolsLabelsAndDefaultNames) {
  for (const auto& [version, name] : std::vector<std::pair<std::string, std::string>>{
           {"(version 20231119)", "VCC"}, {"(version 20231120)", "+3V3"}, {"", "VCC"}}) {
    Project p;
    const std::string libs = lib_power("VCC", "VCC") + lib_power("LOC", "L", "(power local)") +
                             lib_power("T", "~");
    std::string body = placed("Device:R", "R1", 0, 0) + placed("power:VCC", "#PWR01", -2, 0, "", "+3V3");
    body += placed("Device:R", "R2", 10, 0) + placed("power:LOC", "#PWR02", 8, 0, "", "5V");
    body += placed("Device:R", "R3", 20, 0) + placed("power:T", "#PWR03", 18, 0, "", "VBAT");
    // R4 pin 1 joins a no-connect marker; pin 2 is alone.
    body += placed("Device:R", "R4", 30, 0) + at_item("no_connect", 28, 0);
    // R5 between a local label and a global label on one wire.
    body += placed("Device:R", "R5", 40, 0) + wire(38, 0, 38, 5) + label("label", "CLK", 38, 5) +
            label("global_label", "SYS_CLK", 38, 2);
    p.write("p.kicad_sch", schematic(body, libs, version));
    auto n = p.read();
    ASSERT_TRUE(n) << n.error();
    SCOPED_TRACE(version);
    EXPECT_EQ(net_with(*n, "R1", "1")->name, name);
    EXPECT_EQ(net_with(*n, "R2", "1")->name, version == "(version 20231120)" ? "/5V" : "/L");
    EXPECT_EQ(net_with(*n, "R3", "1")->name, "VBAT");  // "~" takes the value
    EXPECT_EQ(net_with(*n, "R4", "1")->name, "unconnected-(R4-Pad1)");
    EXPECT_TRUE(net_with(*n, "R4", "1")->no_connect);
    EXPECT_EQ(net_with(*n, "R4", "2")->name, "unconnected-(R4-Pad2)");
    EXPECT_EQ(net_with(*n, "R5", "1")->name, "SYS_CLK");
    // Power symbols are no components.
    ASSERT_EQ(n->components.size(), 5u);
  }
}

TEST(Netlist, UnitsStackedPinsAndHiddenPowerPins) {
  Project p;
  const std::string libs = lib_dual() + lib_power("FLAG", "pwr", "(power)", "power_out") +
                           R"((symbol "Conn:S" (symbol "S_1_1"
                               (pin passive line (at 0 0 0) (length 1) (name "P") (number "[1-3,7]")))))" +
                           R"((symbol "Chip:H" (symbol "H_1_1"
                               (pin power_in line (at 0 0 0) (length 1) hide (name "VDD") (number "1"))
                               (pin no_connect line (at 5 0 0) (length 1) (name "NC") (number "2")))))";
  // Power flags on U1's pins 1 and 2 (at (-4, 0) and (-4, -2)) keep their
  // nets from counting as unconnected.
  std::string body = placed("Amp:Dual", "U1", 0, 0, "(unit 1)") + placed("Amp:Dual", "U1", 50, 0, "(unit 2)") +
                     placed("power:FLAG", "#FLG01", -4, 0) + placed("power:FLAG", "#FLG02", -4, -2);
  body += placed("Conn:S", "J1", 100, 0);
  body += placed("Chip:H", "U2", 200, 0) + label("global_label", "VDD", 300, 300) +
          placed("Device:R", "R1", 302, 300);
  // A wire end on U2's no-connect pin position does not reach it.
  body += wire(205, 0, 205, 10) + placed("Device:R", "R2", 207, 10);
  p.write("p.kicad_sch", schematic(body, libs));
  auto n = p.read();
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(net_with(*n, "U1", "1")->name, "Net-(U1A-A-Pad1)");
  EXPECT_EQ(net_with(*n, "U1", "2")->name, "Net-(U1A-A-Pad2)");
  EXPECT_EQ(net_with(*n, "U1", "5")->name, "unconnected-(U1B-B-Pad5)");
  // The common pin 8 is placed with both units, and both places join.
  EXPECT_EQ(net_with(*n, "U1", "8")->pins.size(), 1u);
  const auto* stacked = net_with(*n, "J1", "1");
  ASSERT_NE(stacked, nullptr);
  EXPECT_EQ(stacked->pins, (KicadPinSet{{"J1", "1"}, {"J1", "2"}, {"J1", "3"}, {"J1", "7"}}));
  EXPECT_FALSE(stacked->default_name && stacked->name->starts_with("unconnected"));
  EXPECT_TRUE(joined(*n, "U2", "1", "R1", "1"));
  EXPECT_EQ(net_with(*n, "U2", "1")->name, "VDD");
  EXPECT_FALSE(joined(*n, "U2", "2", "R2", "1"));
  EXPECT_EQ(net_with(*n, "U2", "2")->name, "unconnected-(U2-NC-Pad2)");
}

TEST(Netlist, ReferencesComponentsAndTheirNotes) {
  Project p;
  const std::string libs = R"((symbol "Other:R" (symbol "R_1_1"
      (pin passive line (at 0 0 0) (length 1) (name "~") (number "1")))))";
  std::string body = placed("Device:R", "R2", 0, 0) + placed("Device:R", "R10", 10, 0) +
                     placed("Device:R", "u1", 20, 0) + placed("Device:R", "U1", 30, 0) +
                     placed("Other:R", "U1", 40, 0) + placed("Device:R", "R?", 50, 0) +
                     placed("Missing:X", "X1", 60, 0) +
                     placed("Device:R", "R?", 70, 0,
                            "(instances (project \"p\" (path \"/root\" (reference \"R7\"))))");
  p.write("p.kicad_sch", schematic(body, libs, "(version 20231120) (title_block (title \" Amp \"))"));
  auto n = p.read();
  ASSERT_TRUE(n) << n.error();
  std::vector<std::string> refs;
  for (const auto& c : n->components) refs.push_back(c.reference);
  EXPECT_EQ(refs, (std::vector<std::string>{"R10", "R2", "R7", "U1", "u1"}));
  EXPECT_EQ(n->components[3].lib_id, "Device:R");
  EXPECT_EQ(n->components[3].paths.size(), 2u);
  EXPECT_EQ(n->components[3].symbol.name, "R");
  EXPECT_EQ(n->components[0].fields.at("Value"), "v");
  EXPECT_EQ(n->title, "Amp");
  EXPECT_EQ(n->files, std::vector<std::string>{"p.kicad_sch"});
  EXPECT_EQ(netlist_note_texts(p.notes),
            (std::vector<std::string>{
                "U1 is placed from both `Device:R` and `Other:R`; `Device:R` was used",
                "p.kicad_sch: a `Device:R` isn't annotated (its reference ends in `?`) and was left out",
                "p.kicad_sch: `Missing:X` has no symbol in the file's library and was left out"}));
}

// ---- sheets

TEST(Netlist, HierarchyJoinsThroughSheetPinsGlobalLabelsAndBuses) {
  Project p;
  // The root: R1 pin 2 at (2, 0) on sheet pin CLK of sheet Sub; a global
  // label VDD at R1 pin 1; a bus sheet pin D[0..1] and a local label D0 at
  // R2's pin 2; the same child file used twice.
  std::string root = placed("Device:R", "R1", 0, 0) + label("global_label", "VDD", -2, 0);
  root += placed("Device:R", "R2", 20, 0) + label("label", "D0", 22, 0);
  root += sheet("Sub", "sub.kicad_sch", sheet_pin("CLK", 2, 0) + " " + sheet_pin("D[0..1]", 60, 60) +
                                            " " + sheet_pin("{CTRL}", 70, 70),
                "s1");
  root += sheet("Sub2", "sub.kicad_sch", "", "s2");
  root += "(bus_alias \"CTRL\" (members \"RD\"))\n";
  // The child: C1 pin 1 on hierarchical label CLK, pin 2 on global VDD;
  // C2 pin 1 on the hierarchical bus label D[0..1] members by the local
  // label D0; C3 pin 1 on local label RD.
  std::string sub = placed("Device:R", "C1", 0, 0,
                           "(instances (project \"p\" (path \"/root/s1\" (reference \"C1\")) "
                           "(path \"/root/s2\" (reference \"C11\"))))") +
                    label("hierarchical_label", "CLK", -2, 0) + label("global_label", "VDD", 2, 0);
  sub += placed("Device:R", "C2", 20, 0,
                "(instances (project \"p\" (path \"/root/s1\" (reference \"C2\")) "
                "(path \"/root/s2\" (reference \"C12\"))))") +
         label("label", "D0", 18, 0) + label("hierarchical_label", "D[0..1]", 90, 90);
  sub += placed("Device:R", "C3", 40, 0,
                "(instances (project \"p\" (path \"/root/s1\" (reference \"C3\")) "
                "(path \"/root/s2\" (reference \"C13\"))))") +
         label("label", "RD", 38, 0) + label("hierarchical_label", "{CTRL}", 95, 95);
  p.write("p.kicad_sch", schematic(root));
  p.write("sub.kicad_sch", schematic(sub));
  p.write("p.kicad_pro", R"({"schematic": {"bus_aliases": {"CTRL": ["RD"]}}})");
  auto n = p.read();
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(n->files, (std::vector<std::string>{"p.kicad_sch", "sub.kicad_sch"}));
  EXPECT_TRUE(joined(*n, "R1", "2", "C1", "1"));
  EXPECT_EQ(net_with(*n, "R1", "2")->name, "/Sub/CLK");  // the deeper label beats the sheet pin
  EXPECT_FALSE(joined(*n, "R1", "2", "C11", "1"));       // the second use has no sheet pin
  EXPECT_TRUE(joined(*n, "R1", "1", "C1", "2"));
  EXPECT_TRUE(joined(*n, "C1", "2", "C11", "2"));
  EXPECT_EQ(net_with(*n, "R1", "1")->name, "VDD");
  EXPECT_TRUE(joined(*n, "R2", "2", "C2", "1"));
  // The bus member carried down beats the root's local label by kind.
  EXPECT_EQ(net_with(*n, "R2", "2")->name, "/Sub/D0");
  EXPECT_FALSE(joined(*n, "R2", "2", "C12", "1"));
  EXPECT_EQ(net_with(*n, "C3", "1")->name, "/Sub/RD");
  EXPECT_EQ(net_with(*n, "C13", "1")->name, "/Sub2/RD");
  EXPECT_EQ(n->components.size(), 8u);
  EXPECT_EQ(netlist_note_texts(p.notes),
            (std::vector<std::string>{
                "buses join their nets by name, as in KiCad: each member is the net of the same "
                "name on the bus's sheet, carried through bus sheet pins; the bus wires and "
                "entries themselves weren't imported"}));
}

std::string bus(double x1, double y1, double x2, double y2) {
  return "(bus (pts (xy " + std::to_string(x1) + " " + std::to_string(y1) + ") (xy " +
         std::to_string(x2) + " " + std::to_string(y2) + ")))\n";
}

TEST(Netlist, VectorsOfOtherNamesOnOneBusWireTieMembersOfEqualIndex) {
  Project p;
  // The root: DQ0 and DQ1 on R1 and R5; a bus wire labelled DQ[0..1] ends on
  // sheet pin PC_D[0..1] of Sub; Sub2's pin of the same name touches no bus.
  std::string root = placed("Device:R", "R1", 0, 0) + label("label", "DQ0", 2, 0) +
                     placed("Device:R", "R5", 0, 10) + label("label", "DQ1", 2, 10);
  root += bus(20, 20, 40, 20) + label("label", "DQ[0..1]", 25, 20);
  root += sheet("Sub", "sub.kicad_sch", sheet_pin("PC_D[0..1]", 40, 20), "s1");
  root += sheet("Sub2", "sub.kicad_sch", sheet_pin("PC_D[0..1]", 60, 20), "s2");
  // Two labels of other names on one bus wire, and a third on another wire:
  // A[1..2] leads, so B1 is A1 while B0 and A2 have no partner.
  root += bus(0, 30, 40, 30) + label("label", "A[1..2]", 5, 30) + label("label", "B[0..1]", 35, 30);
  root += bus(0, 70, 40, 70) + label("label", "C[1..2]", 5, 70);
  root += placed("Device:R", "R10", 0, 40) + label("label", "A1", 2, 40);
  root += placed("Device:R", "R11", 0, 50) + label("label", "A2", 2, 50);
  root += placed("Device:R", "R12", 10, 40) + label("label", "B1", 12, 40);
  root += placed("Device:R", "R13", 10, 50) + label("label", "B0", 12, 50);
  root += placed("Device:R", "R14", 20, 40) + label("label", "C1", 22, 40);
  std::string sub = placed("Device:R", "C1", 0, 0,
                           "(instances (project \"p\" (path \"/root/s1\" (reference \"C1\")) "
                           "(path \"/root/s2\" (reference \"C11\"))))") +
                    label("label", "PC_D0", 2, 0);
  sub += placed("Device:R", "C2", 0, 10,
                "(instances (project \"p\" (path \"/root/s1\" (reference \"C2\")) "
                "(path \"/root/s2\" (reference \"C12\"))))") +
         label("label", "PC_D1", 2, 10) + label("hierarchical_label", "PC_D[0..1]", 50, 50);
  p.write("p.kicad_sch", schematic(root));
  p.write("sub.kicad_sch", schematic(sub));
  auto n = p.read();
  ASSERT_TRUE(n) << n.error();
  EXPECT_TRUE(joined(*n, "R1", "2", "C1", "2"));
  EXPECT_TRUE(joined(*n, "R5", "2", "C2", "2"));
  EXPECT_FALSE(joined(*n, "R1", "2", "C2", "2"));
  EXPECT_EQ(net_with(*n, "R1", "2")->name, "/DQ0");  // the shallower label names it
  EXPECT_FALSE(joined(*n, "R1", "2", "C11", "2"));
  EXPECT_EQ(net_with(*n, "C11", "2")->name, "/Sub2/PC_D0");
  EXPECT_TRUE(joined(*n, "R10", "2", "R12", "2"));
  EXPECT_FALSE(joined(*n, "R11", "2", "R13", "2"));
  EXPECT_FALSE(joined(*n, "R10", "2", "R13", "2"));
  EXPECT_FALSE(joined(*n, "R10", "2", "R14", "2"));
}

TEST(Netlist, SheetsLeftOutAndSheetErrors) {
  {
    Project p;
    p.write("p.kicad_sch",
            schematic(placed("Device:R", "R1", 0, 0) + sheet("Gone", "gone.kicad_sch") +
                      sheet("Out", "../outside.kicad_sch") +
                      "(sheet (at 0 0) (size 1 1) (property \"Sheet name\" \"N\"))\n" +
                      "(sheet (at 0 0) (size 1 1) (property \"Sheetfile\" \" \"))\n" +
                      sheet("Bad", "bad.kicad_sch", sheet_pin("{}", 0, 0))));
    p.write("../outside.kicad_sch", schematic(""));
    p.write("bad.kicad_sch", schematic(""));
    auto n = p.read();
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(netlist_note_texts(p.notes),
              (std::vector<std::string>{
                  "p.kicad_sch: sheet `Gone` uses gone.kicad_sch, which isn't there; it was left out",
                  "p.kicad_sch: sheet `Out` uses ../outside.kicad_sch, outside the project folder; it was left out",
                  "p.kicad_sch: sheet `N` names no file and was left out",
                  "p.kicad_sch: sheet `sheet` uses  , which isn't there; it was left out",
                  "buses join their nets by name, as in KiCad: each member is the net of the same "
                  "name on the bus's sheet, carried through bus sheet pins; the bus wires and "
                  "entries themselves weren't imported",
                  "1 bus label or sheet pin couldn't be read as a bus (or carry more than 256 nets), "
                  "so the nets on it weren't joined through it"}));
    fs::remove(p.folder() / ".." / "outside.kicad_sch");
  }
  {
    Project p;  // a root that uses itself
    p.write("p.kicad_sch", schematic(sheet("Me", "p.kicad_sch")));
    auto n = p.read();
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), "p.kicad_sch: sheet `Me` uses p.kicad_sch, which contains it: the sheets loop");
  }
  {
    Project p;  // a sheet file that doesn't parse
    p.write("p.kicad_sch", schematic(sheet("S", "s.kicad_sch")));
    p.write("s.kicad_sch", "(kicad_sch (wire))");
    auto n = p.read();
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), "s.kicad_sch: line 1: `wire` has no `(pts …)`");
  }
}

TEST(Netlist, SheetFieldsOfAKicadInAnotherLanguage) {
  // KiCad 6 numbers a sheet's name field 0 and its file field 1, whatever
  // words its language gives them.
  Project p;
  p.write("p.kicad_sch",
          schematic("(sheet (at 0 0) (size 1 1) (property \"Nom feuille\" \"Sous\" (id 0)) "
                    "(property \"Fichier de feuille\" \"sub.kicad_sch\" (id 1)))\n"
                    "(sheet (at 0 0) (size 1 1) (property \"Autre\" \"X\" (id 0)) "
                    "(property \"Sheetname\" \"Named\") (property \"Sheetfile\" \"gone.kicad_sch\"))\n"));
  p.write("sub.kicad_sch", schematic(placed("Device:R", "R5", 0, 0) + label("label", "A", 2, 0)));
  auto n = p.read();
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(n->files, (std::vector<std::string>{"p.kicad_sch", "sub.kicad_sch"}));
  EXPECT_EQ(net_with(*n, "R5", "2")->name, "/Sous/A");
  EXPECT_EQ(netlist_note_texts(p.notes),
            std::vector<std::string>{
                "p.kicad_sch: sheet `Named` uses gone.kicad_sch, which isn't there; it was left out"});
}

TEST(Netlist, NestingFilesAndInstancesAreBounded) {
  // Sixteen levels below the root read; a seventeenth stops the reading,
  // unless its file is missing, which is only noted.
  for (const bool missing : {false, true}) {
    Project p;
    p.write("p.kicad_sch", schematic(sheet("L", "l1.kicad_sch")));
    for (int i = 1; i <= 16; ++i) {
      p.write("l" + std::to_string(i) + ".kicad_sch",
              schematic(i < 16 || !missing ? sheet("L", "l" + std::to_string(i + 1) + ".kicad_sch")
                                           : sheet("L", "none.kicad_sch")));
    }
    p.write("l17.kicad_sch", schematic(""));
    auto n = p.read();
    if (missing) {
      ASSERT_TRUE(n) << n.error();
      EXPECT_EQ(n->files.size(), 17u);
    } else {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error(), "sheets nest more than 16 deep");
    }
  }
  // 2,000 instances read; the 2,001st stops the reading.
  for (const int sheets : {1999, 2000}) {
    Project p;
    std::string body;
    for (int i = 0; i < sheets; ++i) body += sheet("S", "s.kicad_sch");
    p.write("p.kicad_sch", schematic(body));
    p.write("s.kicad_sch", schematic(""));
    auto n = p.read();
    if (sheets == 1999) {
      EXPECT_TRUE(n) << n.error();
    } else {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error(), "the schematic has more than 2000 sheet instances");
    }
  }
  // 200 files read; a 201st stops the reading.
  for (const int files : {199, 200}) {
    Project p;
    std::string body;
    for (int i = 0; i < files; ++i) {
      body += sheet("S", "s" + std::to_string(i) + ".kicad_sch");
      p.write("s" + std::to_string(i) + ".kicad_sch", schematic(""));
    }
    p.write("p.kicad_sch", schematic(body));
    auto n = p.read();
    if (files == 199) {
      EXPECT_TRUE(n) << n.error();
    } else {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error(), "the schematic has more than 200 sheet files");
    }
  }
}

TEST(Netlist, PinNodesAreBounded) {
  // Each placed connector stands for 1,000 pins; 1,001 of them pass the bound.
  Project p;
  const std::string lib = R"((symbol "Conn:Big" (symbol "Big_1_1"
      (pin passive line (at 0 0 0) (length 1) (name "P") (number "[1-1000]")))))";
  std::string body;
  for (int i = 0; i < 1001; ++i) body += placed("Conn:Big", "J" + std::to_string(i), i, 0);
  p.write("p.kicad_sch", schematic(body, lib));
  auto n = p.read();
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "the schematic has more than 1000000 pins");
}

TEST(Netlist, CrowdedStraightWiresJoinQuickly) {
  // 50,000 copies of one wire along x = 0 through 50,000 junctions on it and
  // 50,000 more at one place: each wire against each point would take hours.
  Project p;
  constexpr int count = 50'000;
  const double length = count * 0.001;
  std::string body = placed("Device:R", "R1", -2, 0) + placed("Device:R", "R2", 2, length / 2) +
                     placed("Device:R", "R3", 2.05, length / 2);
  for (int i = 0; i < count; ++i) {
    body += wire(0, 0, 0, length) + at_item("junction", 0, (i + 1) * 0.001) +
            at_item("junction", 0, length / 4);
  }
  // Beside them, two wires with a gap on x = 10: a point in the gap touches
  // neither, and the points on each wire stay apart from the other's.
  body += placed("Device:R", "R4", 12, 0.5) + placed("Device:R", "R5", 12, 1.5) +
          placed("Device:R", "R6", 12, 2.5) + wire(10, 0, 10, 1) + wire(10, 2, 10, 3);
  p.write("p.kicad_sch", schematic(body));
  const auto start = std::chrono::steady_clock::now();
  auto n = p.read();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(n) << n.error();
  EXPECT_LT(took.count(), 10.0);
  EXPECT_TRUE(joined(*n, "R1", "2", "R2", "1"));
  EXPECT_FALSE(joined(*n, "R1", "2", "R3", "1"));
  EXPECT_FALSE(joined(*n, "R4", "1", "R5", "1"));
  EXPECT_FALSE(joined(*n, "R5", "1", "R6", "1"));
  EXPECT_FALSE(joined(*n, "R4", "1", "R6", "1"));
}

// The bounded point tests along slanted wires take about 1 s in the optimised build, 4 s
// under g++'s sanitizers and 6 s under clang's (14 s with every test running), whose fuzzer
// coverage hooks sit in that loop; four times as many tests without the bound take four
// times as long.
#if defined(__SANITIZE_ADDRESS__)
constexpr double SLANTED_LIMIT_S = 40.0;
#else
constexpr double SLANTED_LIMIT_S = 10.0;
#endif

TEST(Netlist, SlantedWireTestsAreBounded) {
  // 20,000 diagonal wires across a box holding 20,000 junctions beside them:
  // 400,000,000 tests pass the bound.
  Project p;
  constexpr int count = 20'000;
  std::string body;
  for (int i = 0; i < count; ++i) {
    body += wire(0, 0, 1000, 1000) + at_item("junction", i * 0.05, i * 0.05 + 0.01);
  }
  p.write("p.kicad_sch", schematic(body));
  const auto start = std::chrono::steady_clock::now();
  auto n = p.read();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "the schematic has more than 100000000 point tests along slanted wires");
  EXPECT_LT(took.count(), SLANTED_LIMIT_S);
}

TEST(Netlist, NodesOfRepeatedSheetsAreBounded) {
  // A sheet of 1,500 wires used 1,999 times beside the root, the most
  // instances read: about 6,000,000 wire ends.
  Project p;
  std::string child;
  for (int i = 0; i < 1500; ++i) child += wire(i, 0, i, 1);
  std::string body;
  for (int i = 0; i < 1999; ++i) body += sheet("S", "s.kicad_sch");
  p.write("p.kicad_sch", schematic(body));
  p.write("s.kicad_sch", schematic(child));
  auto n = p.read();
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "the schematic has more than 4000000 connection points");
}

TEST(Netlist, CraftedNamesCannotJoinForeignKeys) {
  // A local label whose text holds what would end one key and start another
  // stays on its own net.
  Project p;
  const std::string tricky = std::string("A") + "\\x00" + "B";
  std::string body = placed("Device:R", "R1", 0, 0) + label("label", "1:A1:B", 2, 0) +
                     placed("Device:R", "R2", 10, 0) + label("global_label", "A", 12, 0) +
                     placed("Device:R", "R3", 20, 0) + label("label", tricky, 22, 0) +
                     placed("Device:R", "R4", 30, 0) + label("global_label", "A\\x00B", 32, 0);
  // Reference "A" with pin "B\0C" against reference "A\0B" with pin "C".
  const std::string libs = R"((symbol "T:X" (symbol "X_1_1"
      (pin passive line (at 0 0 0) (length 1) (name "~") (number "B\x00C"))))
    (symbol "T:Y" (symbol "Y_1_1"
      (pin passive line (at 0 0 0) (length 1) (name "~") (number "C")))))";
  body += placed("T:X", "A", 100, 0) + placed("T:Y", "A\\x00B", 200, 0);
  p.write("p.kicad_sch", schematic(body, libs));
  auto n = p.read();
  ASSERT_TRUE(n) << n.error();
  EXPECT_FALSE(joined(*n, "R1", "2", "R2", "2"));
  EXPECT_FALSE(joined(*n, "R3", "2", "R4", "2"));
  const std::string nul_b("A\0B", 3), b_nul_c("B\0C", 3);
  ASSERT_NE(net_with(*n, "A", b_nul_c), nullptr);
  EXPECT_FALSE(joined(*n, "A", b_nul_c, nul_b, "C"));
}

TEST(Netlist, TheSameProjectReadsTheSameTwice) {
  Project p;
  p.write("p.kicad_sch", schematic(placed("Device:R", "R1", 0, 0) + sheet("S", "s.kicad_sch") +
                                   sheet("T", "s.kicad_sch") + label("label", "X", 2, 0)));
  p.write("s.kicad_sch", schematic(placed("Device:R", "R5", 0, 0) + sheet("Gone", "g.kicad_sch")));
  auto a = p.read();
  const auto notes_a = p.notes;
  auto b = p.read();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(notes_a, p.notes);
}

}  // namespace
}  // namespace kv_kicad

namespace kv_kicad {
namespace {

TEST(Netlist, ReadBackKeepsTheNetsOnly) {
  Project p;
  p.write("p.kicad_sch", schematic(placed("Device:R", "R1", 0, 0) + placed("Device:R", "R2", 4, 0) +
                                   label("label", "MID", 2, 0) + sheet("Gone", "gone.kicad_sch")));
  auto nets = read_back_netlist(p.folder() / "p.kicad_sch");
  ASSERT_TRUE(nets) << nets.error();
  ASSERT_EQ(nets->size(), 3u);
  EXPECT_EQ((*nets)[1].first, "/MID");
  EXPECT_EQ((*nets)[1].second, (KicadPinSet{{"R1", "2"}, {"R2", "1"}}));
  EXPECT_EQ(read_back_netlist(p.folder() / "none.kicad_sch").error(),
            "couldn't read none.kicad_sch: No such file or directory");
}

}  // namespace
}  // namespace kv_kicad
