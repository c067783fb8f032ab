// KiCad symbols and footprints into library parts. The Debian rows read
// kicad-symbols and kicad-footprints where they are installed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kv-json/record_io.hpp"
#include "kv-kicad/convert/footprint.hpp"
#include "kv-kicad/footprint/footprint.hpp"
#include "kv-kicad/import/names.hpp"
#include "kv-kicad/notes.hpp"
#include "kv-kicad/parts/parts.hpp"
#include "kv-library/part_check.hpp"

namespace kv_kicad {
namespace {

namespace fs = std::filesystem;
using kv_library::Category;
using PartsTexts = std::vector<std::string>;

const fs::path PARTS_SYMBOLS = "/usr/share/kicad/symbols";
const fs::path PARTS_FOOTPRINTS = "/usr/share/kicad/footprints";

std::string parts_read_file(const fs::path& path) {
  std::uint64_t total = 0;
  auto bytes = read_capped_file(total, path, SexprLimits{}.file_bytes);
  EXPECT_TRUE(bytes) << path;
  return bytes ? *bytes : std::string();
}

std::optional<KicadLibraryFootprint> parts_debian_footprint(const std::string& library,
                                                      const std::string& name) {
  const fs::path file = PARTS_FOOTPRINTS / (library + ".pretty") / (name + ".kicad_mod");
  if (!fs::exists(file)) return std::nullopt;
  auto fp = read_kicad_footprint_file(parts_read_file(file), SexprLimits{});
  if (!fp) return std::nullopt;
  auto converted = convert_kicad_footprint(*fp, library);
  if (!converted) return std::nullopt;
  return KicadLibraryFootprint{converted->footprint, library, {}, converted->notes};
}

std::optional<KicadSymbol> parts_debian_symbol(const std::string& library, const std::string& name) {
  const fs::path file = PARTS_SYMBOLS / (library + ".kicad_sym");
  if (!fs::exists(file)) return std::nullopt;
  auto lib = read_kicad_symbol_lib(parts_read_file(file), SexprLimits{});
  if (!lib) return std::nullopt;
  KicadSymbolsByName parents;
  for (const KicadSymbol& s : lib->symbols) parents.emplace(s.name, &s);
  for (const KicadSymbol& s : lib->symbols) {
    if (s.name == name) {
      auto resolved = resolve_kicad_extends(s, parents);
      if (resolved) return *resolved;
    }
  }
  return std::nullopt;
}

class PartsNoInterfaces final : public kv_library::InterfaceLookup {
 public:
  const kv_library::InterfaceType* interface(std::string_view) const override { return nullptr; }
};

KicadProperty prop(std::string name, std::string value) {
  KicadProperty p;
  p.name = std::move(name);
  p.value = std::move(value);
  return p;
}

KicadPin parts_pin(std::string number, std::string name, double y,
             KicadPinType type = KicadPinType::Passive) {
  KicadPin p;
  p.number = std::move(number);
  p.name = std::move(name);
  p.position = {-5.08, y, 0.0};
  p.length = 2.54;
  p.electrical_type = type;
  p.graphic_style = "line";
  return p;
}

// A two-pin symbol drawn on the grid; `extra` pins go below.
KicadSymbol two_pin(std::vector<KicadPin> extra = {}) {
  KicadSymbol s;
  s.name = "T";
  s.properties = {prop("Reference", "R"), prop("Value", "T")};
  KicadUnit u;
  u.unit = 1;
  u.body_style = 1;
  u.pins = {parts_pin("1", "~", 2.54), parts_pin("2", "~", 0)};
  for (KicadPin& p : extra) u.pins.push_back(std::move(p));
  s.units.push_back(std::move(u));
  return s;
}

kv_library::Footprint pads_only(std::string name, const PartsTexts& numbers) {
  kv_library::Footprint f;
  f.name = std::move(name);
  for (const std::string& n : numbers) {
    kv_library::Pad p;
    p.number = n;
    f.pads.push_back(p);
  }
  return f;
}

TEST(KicadParts, Category) {
  struct Row {
    std::string library, name;
    Category category;
  };
  const Row rows[] = {
      {"Device", "R", Category::passive},
      {"Device", "C_Small", Category::passive},
      {"Device", "C-Small", Category::passive},
      {"Device", "CP", Category::passive},
      {"Device", "L", Category::passive},
      {"Device", "RV", Category::passive},
      {"Device", "FB", Category::passive},
      {"Device", "Varistor", Category::passive},
      {"device", "FerriteBead_Small", Category::passive},
      {"DEVICE", "Ferrite_Bead", Category::passive},
      {"Device", "Thermistor_NTC", Category::passive},
      {"Device", "D_Schottky", Category::discrete},
      {"Device", "Q_NPN_BCE", Category::discrete},
      {"Device", "LED_RGB", Category::led},
      {"Device", "Crystal_GND24", Category::crystal},
      {"Device", "Resonator", Category::crystal},
      {"Device", "Fuse", Category::protection},
      {"Device", "Polyfuse_Small", Category::protection},
      {"Device", "Battery_Cell", Category::power},
      {"Device", "Cx", Category::other},
      {"Device", "Buzzer", Category::other},
      {"Device", "Antenna", Category::other},
      {"Device", "Jumper", Category::other},
      {"Device", "Elko", Category::other},
      {"Device", "_R", Category::other},
      {"Device", "-C", Category::other},
      {"Device_Extra", "R", Category::other},
      {"MCU_ST_STM32F1", "X", Category::mcu},
      {"CPU", "X", Category::mcu},
      {"DSP_Freescale", "X", Category::mcu},
      {"Memory_Flash", "X", Category::memory},
      {"Interface_UART", "X", Category::interface},
      {"RF_GPS", "X", Category::interface},
      {"RF_Module", "X", Category::module},
      {"Regulator_Linear", "X", Category::power},
      {"Converter_DCDC", "X", Category::power},
      {"Power_Management", "X", Category::power},
      {"Battery_Management", "X", Category::power},
      {"Reference_Voltage", "X", Category::power},
      {"Reference", "X", Category::other},
      {"Battery", "X", Category::other},
      {"Power_Protection", "X", Category::protection},
      {"Fuse", "X", Category::protection},
      {"Varistor", "X", Category::protection},
      {"Connector_Generic", "X", Category::connector},
      {"TerminalBlock_Phoenix", "X", Category::connector},
      {"Socket", "X", Category::connector},
      {"Connecto", "X", Category::other},
      {"Resistor_SMD", "X", Category::passive},
      {"Capacitor", "X", Category::passive},
      {"Inductor_THT", "X", Category::passive},
      {"Ferrite", "X", Category::passive},
      {"Diode", "X", Category::discrete},
      {"Transistor_FET", "X", Category::discrete},
      {"Triac_Thyristor", "X", Category::discrete},
      {"LED", "X", Category::led},
      {"Crystal", "X", Category::crystal},
      {"Oscillator", "X", Category::crystal},
      {"Switch", "X", Category::switch_},
      {"Button", "X", Category::switch_},
      {"Relay_SolidState", "X", Category::switch_},
      {"Sensor_Temperature", "X", Category::sensor},
      {"Amplifier_Operational", "X", Category::analog},
      {"Analog_ADC", "X", Category::analog},
      {"Comparator", "X", Category::analog},
      {"Filter", "X", Category::analog},
      {"74xx", "X", Category::logic},
      {"74xGxx", "X", Category::logic},
      {"4xxx_IEEE", "X", Category::logic},
      {"Logic_LevelTranslator", "X", Category::logic},
      {"CPLD_Xilinx", "X", Category::logic},
      {"FPGA_Lattice", "X", Category::logic},
      {"7", "X", Category::other},
      {"Mechanical", "X", Category::mechanical},
      {"MountingHole", "X", Category::mechanical},
      {"Fiducial", "X", Category::mechanical},
      {"TestPoint", "X", Category::mechanical},
      {"Jumper", "X", Category::mechanical},
      {"NetTie", "X", Category::mechanical},
      {"Module", "X", Category::module},
      {"Display_Character", "X", Category::module},
      {"Timer", "X", Category::other},
      {"Audio", "X", Category::other},
      {"Motor", "X", Category::other},
      {"Isolator", "X", Category::other},
      {"Transformer", "X", Category::other},
      {"Optocoupler", "X", Category::other},
      {"", "R", Category::other},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(guess_kicad_category(r.library, r.name), r.category) << r.library << ":" << r.name;
  }
}

TEST(KicadParts, ReferenceAndCitations) {
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{{"R?", "R"},
                                                                                {"sw?", "SW"},
                                                                                {"U_A1", "UA"},
                                                                                {"ABCDEF", "ABCD"},
                                                                                {"1?", "U"},
                                                                                {"", "U"},
                                                                                {"\u00c4X", "X"}}) {
    EXPECT_EQ(reference_from_kicad(in), out) << in;
  }
  const auto c = kicad_citation(KicadSource::libraries("9.0.1"), "symbol", "Device:R",
                                "Device.kicad_symdir/R.kicad_sym", "pins, pin types, symbol");
  EXPECT_EQ(c.title, "KiCad symbol Device:R, KiCad libraries 9.0.1");
  EXPECT_EQ(c.revision, "9.0.1");
  EXPECT_EQ(c.url,
            "https://gitlab.com/kicad/libraries/kicad-symbols/-/blob/9.0.1/"
            "Device.kicad_symdir/R.kicad_sym");
  EXPECT_EQ(c.covers, "pins, pin types, symbol");
  const auto f = kicad_citation(KicadSource::files("my.kicad_sym"), "footprint", "L:F",
                                "L.pretty/F.kicad_mod", "footprint");
  EXPECT_EQ(f.title, "KiCad footprint L:F from my.kicad_sym");
  EXPECT_FALSE(f.revision || f.url || f.file || f.sha256 || f.sections);
}

TEST(KicadParts, Prepare) {
  KicadSymbol power = two_pin();
  power.power = "";
  EXPECT_EQ(prepare_kicad_part("L", power).error(), "`T` is a power or graphic symbol, not a part");
  KicadSymbol pwr = two_pin();
  pwr.properties[0].value = "#PWR01";
  EXPECT_EQ(prepare_kicad_part("L", pwr).error(), "`T` is a power or graphic symbol, not a part");

  KicadSymbol s = two_pin();
  s.properties.erase(s.properties.begin());
  s.properties.push_back(prop("Datasheet", " ~ "));
  s.properties.push_back(prop("Footprint", "  "));
  s.properties.push_back(prop("ki_description", "  first  "));
  s.properties.push_back(prop("ki_keywords", "r res\u00a0ohm"));
  s.properties.push_back(prop("ki_fp_filters", "R_* "));
  s.properties.push_back(prop("Datasheet", "https://later"));
  auto in = prepare_kicad_part("L", s);
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(in->reference, "U");
  EXPECT_FALSE(in->datasheet);
  EXPECT_FALSE(in->footprint);
  EXPECT_EQ(in->description, "first");
  EXPECT_EQ(in->keywords, (PartsTexts{"r", "res", "ohm"}));
  EXPECT_EQ(in->footprint_filters, (PartsTexts{"R_*"}));
  EXPECT_EQ(in->units, 1u);
  EXPECT_TRUE(in->symbol);
  EXPECT_EQ(in->library, "L");

  // A refused drawing leaves the generator's note.
  KicadSymbol off = two_pin();
  off.units[0].pins[0].position.x = -5.0;
  auto fallback = prepare_kicad_part("L", off);
  ASSERT_TRUE(fallback);
  EXPECT_FALSE(fallback->symbol);
  ASSERT_EQ(fallback->notes.size(), 1u);
  EXPECT_TRUE(
      fallback->notes[0].starts_with("drawn by Korvane's generator in KiCad's pin order (Pin 1"))
      << fallback->notes[0];
  EXPECT_TRUE(fallback->notes[0].ends_with(".)"));

  KicadSymbol bad = two_pin({parts_pin(" ", "X", -2.54)});
  EXPECT_EQ(prepare_kicad_part("L", bad).error(), "symbol `T` has a pin without a number");
}

TEST(KicadParts, FootprintMatching) {
  auto input = [](std::vector<KicadPin> extra = {}) {
    return *prepare_kicad_part("L", two_pin(std::move(extra)));
  };
  const KicadLibraryFootprint no3{pads_only("F", {"1", "2"}), "Lib", {}, {}};
  EXPECT_EQ(build_kicad_library_part("kicad:L:T", input({parts_pin("3", "X", -2.54)}), {&no3, 1},
                                     KicadSource::files("f"))
                .error(),
            "footprint Lib:F has no pad for pin 3");
  const KicadLibraryFootprint only1{pads_only("F", {"1"}), "Lib", {}, {}};
  EXPECT_EQ(build_kicad_library_part("kicad:L:T", input({parts_pin("10", "X", -2.54)}), {&only1, 1},
                                     KicadSource::files("f"))
                .error(),
            "footprint Lib:F has no pad for pins 10, 2");
  const KicadLibraryFootprint blank{pads_only("F", {"1", "2", "A 1", ""}), "Lib", {}, {}};
  EXPECT_EQ(
      build_kicad_library_part("kicad:L:T", input(), {&blank, 1}, KicadSource::files("f")).error(),
      "pad number `A 1` isn't usable as a pin number");

  // No footprint: no package, no check, the drawing still counts as kept.
  auto none = build_kicad_library_part("kicad:L:T", input(), {}, KicadSource::files("f"));
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->part.packages.empty());
  EXPECT_FALSE(none->part.default_package);
  EXPECT_TRUE(none->resolved.empty());
  EXPECT_TRUE(none->kicad_drawing_kept);
  EXPECT_EQ(none->notes, (PartsTexts{"KiCad's symbol names no footprint"}));
  EXPECT_EQ(none->part.provenance.notes, none->notes);
  EXPECT_EQ(none->part.description, "KiCad symbol L:T");
  EXPECT_EQ(none->part.verification, kv_library::Verification::kicad);

  EXPECT_EQ(build_kicad_library_part("kicad:L", input(), {}, KicadSource::files("f")).error(),
            "Part `kicad:L` is not a valid id: a KiCad part's id is `kicad:<Lib>:<Name>` "
            "(`kicad:Device:R`), each name 1 or more letters, digits, `_`, `-`, `.` or `+`, at "
            "most 100 characters in all.");
}

TEST(KicadParts, LeftOutPins) {
  kv_library::SideLayout layout{{"#1", "", "#3"}, {"#3x", "#33"}, {"3"}, {"#3"}};
  remove_left_out_pins(layout, {"3"});
  EXPECT_EQ(layout, (kv_library::SideLayout{{"#1", ""}, {"#3x", "#33"}, {"3"}, {}}));
}

TEST(KicadParts, PackagesByLowerCaseName) {
  KicadLibraryFootprint a{pads_only("R_0603", {"1"}), "L", {}, {}};
  a.footprint.aliases = {"r_0603", "R0603"};
  const KicadLibraryFootprint b{pads_only("r_0603", {"1"}), "L", {}, {}};
  const KicadLibraryFootprint c{pads_only("R_0805", {"1"}), "L", {}, {}};
  const KicadLibraryFootprint* list[] = {&a, &b, &c};
  std::set<std::string> used{"r_0805"};
  const auto packages = packages_from_footprints(list, used);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].name, "R_0603");
  EXPECT_EQ(packages[0].aliases, (PartsTexts{"R0603"}));
  EXPECT_EQ(used, (std::set<std::string>{"r_0603", "r_0805"}));
}

TEST(KicadNames, PartIds) {
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"Device:R", "kicad:Device:R"},
      {"Connector_Generic:Conn_01x02", "kicad:Connector_Generic:Conn_01x02"},
      {"Lib:R+", "kicad:Lib:R+"},
      {"Device", std::nullopt},
      {":R", std::nullopt},
      {"Device:", std::nullopt},
      {"Lib:Sub:R", std::nullopt},
      {"Lib:R 1", std::nullopt},
      {"D\u00e9vice:R", std::nullopt},
      {std::string(47, 'l') + ":" + std::string(46, 'n'),
       "kicad:" + std::string(47, 'l') + ":" + std::string(46, 'n')},
      {std::string(47, 'l') + ":" + std::string(47, 'n'), std::nullopt},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(kicad_part_id(in), out) << in;
  EXPECT_FALSE(is_kicad_id_name(""));
  EXPECT_TRUE(is_kicad_id_name("a.b-c_d+1"));
}

TEST(KicadNames, Slugs) {
  struct Row {
    std::string text;
    std::size_t cap;
    std::string slug;
  };
  const Row rows[] = {
      {"Resistor_SMD", 24, "resistor_smd"},
      {"C++ Lib", 48, "cplusplus_lib"},
      {"R (0603)", 48, "r_0603"},
      {"  (Test) ", 48, "test"},
      {"--A--", 48, "a"},
      {"a.b-", 48, "a.b"},
      {"a__ b", 48, "a__b"},
      {"LED_THT:LED_D5.0mm", 39, "led_tht_led_d5.0mm"},
      {"", 48, "part"},
      {"___", 48, "part"},
      {"\u00dc\u00e4", 48, "part"},
      {"\u00dc-Bahn", 48, "bahn"},
      {"abc", 2, "ab"},
      {"__abcdef", 3, "abc"},
      {"ab-cd", 3, "ab"},
      {"a+", 3, "apl"},
  };
  for (const Row& r : rows) EXPECT_EQ(id_slug(r.text, r.cap), r.slug) << r.text;
}

TEST(KicadIds, NewPartIdsAndFits) {
  kv_library::Footprint f = pads_only("F", {"1", "2"});
  f.pads[1].at = {1.6, 0};
  const std::vector<kv_library::Pin> pins = {
      kv_library::Pin::make("1", "A", kv_library::ElectricalType::passive),
      kv_library::Pin::make("2", "B", kv_library::ElectricalType::input)};
  const kv_library::SideLayout layout{{"#1"}, {"#2"}, {}, {}};
  const std::string id = new_part_id("LM358", f, pins, layout);
  EXPECT_EQ(id, new_part_id("LM358", f, pins, layout));
  EXPECT_TRUE(std::regex_match(id, std::regex("lm358-[0-9a-f]{8}"))) << id;
  EXPECT_TRUE(new_part_id("\u00dc\u00dc", f, pins, layout).starts_with("part-"));
  kv_library::Footprint moved = f;
  moved.pads[1].at[0] += 0.001;
  EXPECT_NE(new_part_id("LM358", moved, pins, layout), id);
  EXPECT_NE(new_part_id("LM358", f, pins, kv_library::SideLayout{{"#2"}, {"#1"}, {}, {}}), id);
  // Not-a-number can't be written: the hash is of the empty text.
  kv_library::Footprint bad = f;
  bad.pads[0].at[0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(new_part_id("x", bad, pins, layout), "x-" + name_hash(""));

  std::string reference = "R";
  EXPECT_EQ(id_with_prefix("a-ab12cd34", reference, std::nullopt), "a-ab12cd34");
  EXPECT_EQ(reference, "R");
  EXPECT_EQ(id_with_prefix("a-ab12cd34", reference, "U"), "a-ab12cd34-u");
  EXPECT_EQ(reference, "U");

  const std::vector<kv_library::Pin> reversed = {pins[1], pins[0], pins[1]};
  EXPECT_TRUE(symbols_fit(pins, reversed));
  std::vector<kv_library::Pin> retyped = pins;
  retyped[0].type = kv_library::ElectricalType::input;
  EXPECT_FALSE(symbols_fit(pins, retyped));

  kv_library::Footprint silk = f;
  silk.graphics.push_back(
      kv_library::GraphicLine{kv_library::Layer::f_silkscreen, {0, 0}, {1, 1}, 0.1});
  EXPECT_TRUE(footprints_fit(f, silk));
  kv_library::Footprint copper = f;
  copper.graphics.push_back(kv_library::GraphicLine{kv_library::Layer::f_cu, {0, 0}, {1, 1}, 0.1});
  EXPECT_FALSE(footprints_fit(f, copper));
  kv_library::Footprint turned = f;
  turned.pads[0].rotation = 0.0004;
  EXPECT_TRUE(footprints_fit(f, turned));
  turned.pads[0].rotation = 0.001;
  EXPECT_FALSE(footprints_fit(f, turned));
  KicadPartInput ia, ib;
  ia.pins = pins;
  ib.pins = reversed;
  EXPECT_TRUE(same_symbol_pins(ia, ib));
  ib.pins = retyped;
  EXPECT_FALSE(same_symbol_pins(ia, ib));
  EXPECT_TRUE(same_footprint_fab(f, silk));
  EXPECT_FALSE(same_footprint_fab(f, copper));
  kv_library::Footprint swapped = f;
  std::swap(swapped.pads[0], swapped.pads[1]);
  EXPECT_TRUE(footprints_fit(f, swapped));
  EXPECT_EQ(pad_description(f.pads[0]).substr(0, 2), "1 ");
  kv_library::Pad negative = f.pads[0];
  negative.at = {-0.0001, 0};
  EXPECT_EQ(pad_description(negative), pad_description(f.pads[0]));
}

TEST(KicadPartSteps, SearchKeysColoursPrefixesAndTurns) {
  EXPECT_EQ(name_search_keys("R1", std::nullopt, "10k"), (PartsTexts{"10k"}));
  EXPECT_TRUE(name_search_keys(std::nullopt, std::nullopt, std::nullopt).empty());
  EXPECT_EQ(name_search_keys("LM358", "LM358", "ab"), (PartsTexts{"lm358", "lm358"}));

  using Words = std::vector<std::string_view>;
  EXPECT_EQ(led_colour_words("warm-white"), (Words{"white", "warm-white"}));
  EXPECT_EQ(led_colour_words("infrared"), (Words{"red"}));
  EXPECT_EQ(led_colour_words("yellow-green"), (Words{"yellow", "green"}));
  EXPECT_TRUE(led_colour_words("").empty());
  EXPECT_EQ(led_colour(" LED Warm_White "), "warm-white");
  EXPECT_EQ(led_colour("yellow-green"), "yellow");
  EXPECT_EQ(led_colour("LED_IR"), "ir");
  EXPECT_FALSE(led_colour("LED"));

  const kv_library::Footprint x = pads_only("X", {});
  EXPECT_TRUE(prefix_with_footprint_name(x, {}).empty());
  const PartsTexts ab{"a", "b"};
  EXPECT_EQ(prefix_with_footprint_name(x, ab), (PartsTexts{"X: a", "X: b"}));

  const kv_library::Point pts[] = {{1, 0}, {0, 1}};
  const auto moved = rotate_and_move_points(pts, 0, {2, 3});
  EXPECT_EQ(moved[0], (kv_library::Point{3, 3}));
  const auto turned = rotate_and_move_points(pts, 90, {0, 0});
  EXPECT_NEAR(turned[0][0], 0, 1e-12);
  EXPECT_NEAR(turned[0][1], 1, 1e-12);
  EXPECT_NEAR(turned[1][0], -1, 1e-12);
  EXPECT_NEAR(turned[1][1], 0, 1e-12);

  using kv_library::GraphicLine;
  using kv_library::Layer;
  const std::vector<kv_library::Graphic> silk = {
      GraphicLine{Layer::f_silkscreen, {0, 0}, {1, 0}, 0.1},
      GraphicLine{Layer::f_courtyard, {0, 0}, {1, 0}, 0.1}};
  EXPECT_TRUE(fab_graphic_texts(silk).empty());
  const std::vector<kv_library::Graphic> copper = {GraphicLine{Layer::f_cu, {0, 0}, {1, 0}, 0.1},
                                                   GraphicLine{Layer::b_cu, {0, 0}, {1, 0}, 0.1}};
  const PartsTexts texts = fab_graphic_texts(copper);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0], texts[1]);
}

// The library writer's number and string forms, which part files and the
// new-part ids depend on.
TEST(KicadPartJson, NumberAndTextForms) {
  const std::pair<double, std::string> numbers[] = {
      {15.0, "15.0"},
      {0.00001, "0.00001"},
      {0.00012, "0.00012"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e16, "1e+16"},
      {1.2345e20, "1.2345e+20"},
      {1000000000000000.0, "1000000000000000.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {5e-324, "5e-324"},
      {123.25, "123.25"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [v, text] : numbers) EXPECT_EQ(kv_json::to_json_text(v), text) << text;
  EXPECT_EQ(kv_json::to_json_text(std::string("a\"b\\c\x08\t\n\x0c\r\x1f\x7f/\u00b5")),
            "\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u001f\x7f/\u00b5\"");
  EXPECT_EQ(kv_json::to_json_pretty(std::vector<double>{}), "[]");
  EXPECT_EQ(kv_json::to_json_pretty(std::vector<double>{1, 2}), "[\n  1.0,\n  2.0\n]");
  EXPECT_EQ(kv_json::to_json_pretty(kv_library::SideLayout{}),
            "{\n  \"left\": [],\n  \"right\": [],\n  \"top\": [],\n  \"bottom\": []\n}");
  EXPECT_EQ(kv_json::to_json_text(kv_library::SideLayout{{"#1"}, {}, {}, {""}}),
            "{\"left\":[\"#1\"],\"right\":[],\"top\":[],\"bottom\":[\"\"]}");
  // A pin with every optional member absent: 45 characters compact.
  const auto gnd = kv_library::Pin::make("1", "GND", kv_library::ElectricalType::power_in);
  EXPECT_EQ(kv_json::to_json_text(gnd), R"({"number":"1","name":"GND","type":"power-in"})");
  EXPECT_EQ(kv_json::to_json_text(gnd).size(), 45u);
  EXPECT_EQ(kv_json::to_json_pretty(gnd),
            "{\n  \"number\": \"1\",\n  \"name\": \"GND\",\n  \"type\": \"power-in\"\n}");
  kv_library::Pin f = gnd;
  f.functions = {{"usart1", "TX"}, {"usart1", "CK"}};
  f.active_low = true;
  EXPECT_EQ(
      kv_json::to_json_text(f),
      R"({"number":"1","name":"GND","type":"power-in","activeLow":true,"functions":[{"usart1":"TX"},{"usart1":"CK"}]})");
  EXPECT_EQ(
      kv_json::to_json_text(kv_library::Pin::make("1", "A", kv_library::ElectricalType::passive)),
      "{\"number\":\"1\",\"name\":\"A\",\"type\":\"passive\"}");
}

// A crystal's measures are value texts; an absent one leaves its key out.
TEST(KicadPartJson, CrystalMeasures) {
  struct Row {
    double value;
    std::string ohms, farads;
  };
  const Row rows[] = {
      {40, "40\u03a9", "40F"},
      {-40, "-40\u03a9", "-40F"},
      {0, "0\u03a9", "0F"},
      {999.998, "999.998\u03a9", "999.998F"},
      {999.999, "0.999999k\u03a9", "0.999999kF"},
      {999.9995, "1k\u03a9", "1kF"},
      {1.8e-11, "18p\u03a9", "18pF"},
      {1.25e-11, "12.5p\u03a9", "12.5pF"},
      {2.2e-9, "2.2n\u03a9", "2.2nF"},
      {1.23456789e-11, "12.345679p\u03a9", "12.345679pF"},
  };
  for (const Row& r : rows) {
    kv_library::CrystalSpec c;
    c.frequency = 32768;
    c.esr = r.value;
    c.load_capacitance = r.value;
    const std::string text = kv_json::to_json_text(c);
    EXPECT_NE(text.find("\"esr\":\"" + r.ohms + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"loadCapacitance\":\"" + r.farads + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"frequency\":\"32.768kHz\""), std::string::npos) << text;
    EXPECT_EQ(text.find("shuntCapacitance"), std::string::npos) << text;
    EXPECT_EQ(text.find("driveLevel"), std::string::npos) << text;
  }
  kv_library::CrystalSpec drive;
  drive.frequency = 32768;
  drive.drive_level = 1e-4;
  drive.shunt_capacitance = 1.8e-11;
  const std::string text = kv_json::to_json_text(drive);
  EXPECT_NE(text.find("\"driveLevel\":\"100\u00b5W\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"shuntCapacitance\":\"18pF\""), std::string::npos) << text;
}

class DebianParts : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = parts_debian_symbol("Device", "R");
    auto fp = parts_debian_footprint("Resistor_SMD", "R_0603_1608Metric");
    if (!r || !fp) GTEST_SKIP() << "Debian's kicad-symbols and kicad-footprints are not installed";
    resistor = *r;
    r0603 = *fp;
  }
  KicadSymbol resistor;
  KicadLibraryFootprint r0603;
};

TEST_F(DebianParts, ResistorKeepsKicadDrawing) {
  auto in = prepare_kicad_part("Device", resistor);
  ASSERT_TRUE(in) << in.error();
  EXPECT_TRUE(in->symbol);
  auto built =
      build_kicad_library_part("kicad:Device:R", *in, {&r0603, 1}, KicadSource::libraries("9.0.1"));
  ASSERT_TRUE(built) << built.error();
  const kv_library::Part& p = built->part;
  EXPECT_TRUE(built->kicad_drawing_kept);
  ASSERT_EQ(built->resolved.size(), 1u);
  EXPECT_EQ(built->resolved[0].symbol, *in->symbol);
  EXPECT_EQ(p.category, Category::passive);
  EXPECT_EQ(p.reference, "R");
  EXPECT_EQ(p.packages.at(0).name, "R_0603_1608Metric");
  ASSERT_EQ(p.provenance.sources.size(), 2u);
  EXPECT_EQ(p.provenance.sources[0].url,
            "https://gitlab.com/kicad/libraries/kicad-symbols/-/blob/9.0.1/"
            "Device.kicad_symdir/R.kicad_sym");
  EXPECT_EQ(p.provenance.sources[1].title,
            "KiCad footprint Resistor_SMD:R_0603_1608Metric, KiCad libraries 9.0.1");
  EXPECT_EQ(p.provenance.notes.back(), KICAD_LIBRARY_LICENCE_NOTE);
  EXPECT_TRUE(kv_library::check_part(p, PartsNoInterfaces{}).has_value());
  // The indented text is a golden file; it reads back as the same part.
  const std::string text = write_part_json(p);
  const fs::path golden = fs::path(KV_TEST_DATA_DIR) / "device_r_0603.json";
  if (text != parts_read_file(golden)) {
    const fs::path actual = fs::temp_directory_path() / "device_r_0603.actual.json";
    std::FILE* out = std::fopen(actual.c_str(), "wb");
    if (out != nullptr) {
      std::fwrite(text.data(), 1, text.size(), out);
      std::fclose(out);
    }
    ADD_FAILURE() << "the part's text differs from " << golden << "; it is in " << actual;
  }
  EXPECT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n"));
  auto back = kv_library::parse_part_json(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, p);
  // An independent reader takes the text, and its compact print is ours.
  const auto oracle = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(oracle.is_discarded());
  EXPECT_EQ(oracle["packages"][0]["footprint"]["params"]["pads"].size(), 2u);
  EXPECT_EQ(oracle["symbol"]["layout"]["top"][0], "#1");
  // The id of a part made of these two; a change to the JSON forms shows here.
  const std::string id = new_part_id("R", r0603.footprint, in->pins, in->layout);
  EXPECT_EQ(id, "r-8e1bf818") << id;
}

TEST_F(DebianParts, DroppedAndAddedPinsUseTheGenerator) {
  // A no-connect pin 3 without a pad leaves the pins and the layout.
  KicadSymbol nc = resistor;
  KicadPin extra = parts_pin("3", "NC", -5.08, KicadPinType::NoConnect);
  nc.units.back().pins.push_back(extra);
  auto in = prepare_kicad_part("Device", nc);
  ASSERT_TRUE(in) << in.error();
  auto built =
      build_kicad_library_part("kicad:Device:R", *in, {&r0603, 1}, KicadSource::files("a file"));
  ASSERT_TRUE(built) << built.error();
  EXPECT_FALSE(built->kicad_drawing_kept);
  EXPECT_EQ(built->part.pins.size(), 2u);
  EXPECT_EQ(built->notes, (PartsTexts{"no-connect pin 3 has no pad and was left out"}));
  for (const auto* side : {&built->part.symbol.layout->left, &built->part.symbol.layout->right,
                           &built->part.symbol.layout->top, &built->part.symbol.layout->bottom}) {
    EXPECT_EQ(std::ranges::count(*side, "#3"), 0);
  }
  EXPECT_TRUE(built->part.provenance.notes == built->notes);  // no licence note for other files

  // A symbol with pin 1 only: pad 2 becomes a passive pin at the bottom.
  KicadSymbol one = resistor;
  for (KicadUnit& u : one.units)
    std::erase_if(u.pins, [](const KicadPin& p) { return p.number == "2"; });
  auto in1 = prepare_kicad_part("Device", one);
  ASSERT_TRUE(in1);
  auto b1 = build_kicad_library_part("kicad:Device:R", *in1, {&r0603, 1},
                                     KicadSource::libraries("9.0.1"));
  ASSERT_TRUE(b1) << b1.error();
  EXPECT_FALSE(b1->kicad_drawing_kept);
  EXPECT_EQ(b1->part.pins.back().number, "2");
  EXPECT_EQ(b1->part.pins.back().type, kv_library::ElectricalType::passive);
  EXPECT_EQ(b1->part.symbol.layout->bottom.back(), "#2");
  EXPECT_EQ(b1->notes, (PartsTexts{"pad 2 has no pin in KiCad's symbol and became passive pin"}));
}

TEST_F(DebianParts, ExtraPadsBecomePassivePins) {
  KicadLibraryFootprint more = r0603;
  double x = 4;
  for (const char* number : {"EP", "10", "9", "9"}) {
    kv_library::Pad pad = r0603.footprint.pads[0];
    pad.number = number;
    pad.at = {x += 3, 0};
    more.footprint.pads.push_back(pad);
  }
  auto in = prepare_kicad_part("Device", resistor);
  ASSERT_TRUE(in);
  auto built = build_kicad_library_part("kicad:Device:R", *in, {&more, 1}, KicadSource::files("f"));
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->notes.at(0),
            "pads 9, 10, EP have no pin in KiCad's symbol and became passive pins");
  const auto& bottom = built->part.symbol.layout->bottom;
  EXPECT_EQ(PartsTexts(bottom.end() - 3, bottom.end()), (PartsTexts{"#9", "#10", "#EP"}));
  ASSERT_EQ(built->part.pins.size(), 5u);
  EXPECT_EQ(built->part.pins[4].name, "EP");
  EXPECT_FALSE(built->kicad_drawing_kept);
}

TEST_F(DebianParts, NamesKeywordsAndPackages) {
  KicadSymbol longer = resistor;
  longer.name = std::string(81, 'R');
  for (KicadProperty& p : longer.properties) {
    if (p.name == "ki_description" || p.name == "Description") p.value = "";
    if (p.name == "ki_keywords") p.value = "ADC adc ADC " + std::string(45, 'k');
    if (p.name == "Datasheet") p.value = "HTTPS://example.com";
  }
  auto in = prepare_kicad_part("Device", longer);
  ASSERT_TRUE(in) << in.error();
  KicadLibraryFootprint lower = r0603;
  lower.footprint.name = "r_0603_1608metric";
  KicadLibraryFootprint other = r0603;
  other.footprint.name = "Other";
  other.footprint.aliases.clear();
  const KicadLibraryFootprint list[] = {r0603, lower, other};
  auto built = build_kicad_library_part("kicad:Device:R", *in, list, KicadSource::files("f"));
  ASSERT_TRUE(built) << built.error();
  const kv_library::Part& p = built->part;
  EXPECT_EQ(p.name, std::string(80, 'R'));
  EXPECT_EQ(p.description, "KiCad symbol Device:" + std::string(81, 'R'));
  EXPECT_EQ(p.provenance.sources[0].title,
            "KiCad symbol Device:" + std::string(81, 'R') + " from f");
  EXPECT_EQ(p.keywords, (PartsTexts{"ADC", "adc", std::string(40, 'k')}));
  EXPECT_FALSE(p.datasheet);
  ASSERT_EQ(p.packages.size(), 2u);
  EXPECT_EQ(p.default_package, "R_0603_1608Metric");
  EXPECT_EQ(built->resolved.size(), 2u);
  EXPECT_EQ(p.provenance.sources.size(), 4u);  // the symbol and three footprints
}

// Every Debian symbol through the preparation: power and graphic symbols
// refused, the rest converted; the tallies go into the test's properties.
class DebianSymbolParts : public ::testing::TestWithParam<int> {};

TEST_P(DebianSymbolParts, EverySymbolPreparesOrIsRefused) {
  if (!fs::is_directory(PARTS_SYMBOLS)) GTEST_SKIP() << PARTS_SYMBOLS << " is not installed";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(PARTS_SYMBOLS)) {
    if (e.path().extension() == ".kicad_sym") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::size_t kept = 0, generated = 0, power = 0, symbols = 0;
  std::map<std::string, std::size_t> sentences, errors;
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < files.size(); i += 4) {
    auto lib = read_kicad_symbol_lib(parts_read_file(files[i]), SexprLimits{});
    ASSERT_TRUE(lib) << files[i];
    KicadSymbolsByName parents;
    for (const KicadSymbol& s : lib->symbols) parents.emplace(s.name, &s);
    const std::string nickname = files[i].stem().string();
    for (const KicadSymbol& raw : lib->symbols) {
      auto s = resolve_kicad_extends(raw, parents);
      ASSERT_TRUE(s) << raw.name;
      ++symbols;
      auto in = prepare_kicad_part(nickname, *s);
      if (!in) {
        if (in.error().ends_with("is a power or graphic symbol, not a part")) {
          ++power;
        } else {
          ++errors[in.error()];
        }
        continue;
      }
      EXPECT_EQ(in->pins.size(), in->kicad_names.size());
      // One part pin per distinct number of the normal-style units.
      std::set<std::string> distinct;
      for (const KicadUnit& u : s->units) {
        if (u.body_style > 1) continue;
        for (const KicadPin& p : u.pins) {
          for (std::string& n : split_stacked_pin_numbers(p.number)) distinct.insert(std::move(n));
        }
      }
      EXPECT_EQ(in->pins.size(), distinct.size()) << nickname << ":" << s->name;
      // Every pin once in the side layout, nothing else but gaps.
      std::multiset<std::string> laid_out, wanted;
      for (const auto* side :
           {&in->layout.left, &in->layout.right, &in->layout.top, &in->layout.bottom}) {
        for (const std::string& e : *side) {
          if (!e.empty()) laid_out.insert(e);
        }
      }
      for (const kv_library::Pin& p : in->pins) wanted.insert("#" + p.number);
      EXPECT_EQ(laid_out, wanted) << nickname << ":" << s->name;
      if (in->symbol) {
        ++kept;
        EXPECT_FALSE(in->symbol->problems()) << nickname << ":" << s->name;
      } else {
        ++generated;
        const std::string& note = in->notes.back();
        // The sentence kind: its words up to the first pin number.
        std::string kind = note.substr(note.find('(') + 1);
        if (kind.starts_with("Pin ")) kind = "Pin … " + kind.substr(kind.find(' ', 4) + 1);
        if (kind.starts_with("Pins ")) kind = "Pins … overlap.)";
        if (kind.starts_with("Stacked pin "))
          kind = "Stacked pin … must hide its name and number.)";
        if (kind.find(" is stacked on pin ") != std::string::npos)
          kind = "Pin … is stacked on pin …";
        ++sentences[kind.substr(0, 60)];
      }
    }
  }
  std::string tally;
  for (const auto& [k, n] : sentences) tally += std::to_string(n) + " " + k + "\n";
  for (const auto& [k, n] : errors) tally += std::to_string(n) + " error: " + k + "\n";
  std::printf("shard %d: %zu symbols, %zu kept, %zu generated, %zu power/graphic\n%s", GetParam(),
              symbols, kept, generated, power, tally.c_str());
  EXPECT_GT(kept, 1000u);
  EXPECT_GT(kept, 20 * generated);
  ::testing::Test::RecordProperty("kept", static_cast<int>(kept));
  ::testing::Test::RecordProperty("generated", static_cast<int>(generated));
  ::testing::Test::RecordProperty("refused", static_cast<int>(power));
}

INSTANTIATE_TEST_SUITE_P(Shards, DebianSymbolParts, ::testing::Range(0, 4));

}  // namespace
}  // namespace kv_kicad
