// Catalogue words into passive classes and library categories, and attribute
// texts into typed parameters. The texts are written for these tests.
#include <gtest/gtest.h>

#include <string>

#include "kv-catalog/attributes.hpp"
#include "kv-catalog/category.hpp"
#include "kv-json/record_io.hpp"

namespace kv_catalog {
namespace {

using kv_library::Category;

struct ClassCase {
  std::optional<std::string> category;
  std::optional<std::string> subcategory;
  std::string description;
  std::optional<std::string> package;
  PassiveClass cls;
  Category library;
};

TEST(CatalogClasses, Table) {
  using P = PassiveClass;
  using C = Category;
  const ClassCase cases[] = {
      {"Resistors", "Chip Resistor - Surface Mount", "", "0402", P::resistor, C::passive},
      {"Resistors", "Chip Resistor - Surface Mount", "", "4x0603", P::resistor_array, C::passive},
      {"Resistors", "Chip Resistor - Surface Mount", "", "4X0603", P::resistor_array, C::passive},
      {"Resistors", "Chip Resistor - Surface Mount", "", "SOT-23x", P::resistor, C::passive},
      {std::nullopt, "Resistor Networks, Arrays", "", "0603", P::resistor_array, C::passive},
      {"Resistors", "Variable Resistors and Potentiometers", "", {}, P::other, C::other},
      {"Resistors", "Thermistors", "", {}, P::other, C::other},
      {"Circuit Protection", "Varistors", "", {}, P::other, C::protection},
      {"Inductors", "Common Mode Chokes", "", {}, P::other, C::other},
      {"Inductors", "Power Inductors", "", {}, P::inductor, C::passive},
      {"Filters", "Ferrite Beads", "", {}, P::ferrite_bead, C::passive},
      {"Capacitors",
       "Multilayer Ceramic Capacitors MLCC - SMD/SMT",
       "",
       {},
       P::capacitor,
       C::passive},
      {"Power Management ICs", "LED Drivers", "", {}, P::other, C::power},
      {"Optoelectronics", "Infrared LEDs", "", {}, P::led, C::led},
      {std::nullopt, "LEDs", "", {}, P::other, C::other},
      {"LEDs", std::nullopt, "", {}, P::led, C::led},
      {"Optoelectronics", "LED Indication - Discrete", "", {}, P::led, C::led},
      {"Crystals", "Crystals", "", {}, P::crystal, C::crystal},
      {"Crystals, Oscillators", "Crystal Oscillators", "", {}, P::other, C::other},
      {"Crystals, Oscillators, Resonators", std::nullopt, "", {}, P::crystal, C::crystal},
      {"Crystals, Oscillators, Crystal Oscillators", std::nullopt, "", {}, P::other, C::other},
      {std::nullopt, std::nullopt, "Thick film RESISTOR 10k", {}, P::resistor, C::passive},
      {std::nullopt, std::nullopt, "quartz crystals 12MHz", {}, P::crystal, C::crystal},
      {std::nullopt, std::nullopt, "32-bit Microcontroller", {}, P::other, C::mcu},
      {"Diodes", "Switching Diodes", "", {}, P::other, C::switch_},
      {"Transistors", "MOSFETs", "", {}, P::other, C::discrete},
      {"Embedded Processors & Controllers", "", "", {}, P::other, C::mcu},
      {"Memory", "EEPROM", "", {}, P::other, C::memory},
      {"Interface ICs", "USB", "", {}, P::other, C::interface},
      {"Connectors", "USB Connectors", "", {}, P::other, C::connector},
      {"Sensors", "Temperature", "", {}, P::other, C::sensor},
      {"Amplifiers", "Op Amps", "", {}, P::other, C::analog},
      {"Logic ICs", "Gates", "", {}, P::other, C::logic},
      {"RF Modules", "WiFi", "", {}, P::other, C::module},
      {"Mechanical", "Screws", "", {}, P::other, C::other},
      // The description is tested only when the category is absent.
      {"Misc", "", "flash memory", {}, P::other, C::other},
      {std::nullopt, "", "flash memory", {}, P::other, C::memory},
      // Full Unicode lower case: Σ ends a word as ς.
      {"ΚΑΠΑΣ", "Inductor", "", {}, P::inductor, C::passive},
  };
  for (const ClassCase& c : cases) {
    CatalogPart p = CatalogPart::make("C1", "x", 0);
    p.category = c.category;
    p.subcategory = c.subcategory;
    p.description = c.description;
    p.package = c.package;
    const std::string label = c.subcategory.value_or("-") + " / " + c.category.value_or("-");
    EXPECT_EQ(p.passive_class(), c.cls) << label;
    EXPECT_EQ(p.library_category(), c.library) << label;
  }
  EXPECT_EQ(passive_class_word(PassiveClass::ferrite_bead), "ferrite bead");
  EXPECT_EQ(passive_class_word(PassiveClass::other), "");
}

struct ValueCase {
  std::string_view text;
  std::optional<AttributeValue> reading;
};

TEST(AttributeValues, Table) {
  using K = AttributeValue::Kind;
  using Q = kv_model::Quantity;
  const ValueCase cases[] = {
      {"10kΩ", AttributeValue{.kind = K::measure, .value = 10000, .quantity = Q::Resistance}},
      {"(100nF)", AttributeValue{.kind = K::measure, .value = 1e-7, .quantity = Q::Capacitance}},
      {"±1%", AttributeValue{.kind = K::tolerance, .value = 1}},
      {"+5V", std::nullopt},
      {"5%", AttributeValue{.kind = K::tolerance, .value = 5}},
      {"-5%", std::nullopt},
      {"±20%~+80%", std::nullopt},
      {"-55℃", std::nullopt},
      {"125°C", std::nullopt},
      {"±30PPM/C", std::nullopt},
      {"X7R,", AttributeValue{.kind = K::dielectric, .dielectric = kv_model::Dielectric::X7R}},
      {"np0", AttributeValue{.kind = K::dielectric, .dielectric = kv_model::Dielectric::C0G}},
      {"C0G(NP0)", std::nullopt},
      {"625nm", AttributeValue{.kind = K::wavelength, .value = 625}},
      {"nm", std::nullopt},
      {"600Ω@100MHz",
       AttributeValue{
           .kind = K::measure_at, .value = 600, .quantity = Q::Resistance, .frequency = 1e8}},
      {"600Ω @ 100MHz",
       AttributeValue{
           .kind = K::measure_at, .value = 600, .quantity = Q::Resistance, .frequency = 1e8}},
      {"600Ω@100V", std::nullopt},
      {"100", std::nullopt},
      {"10k 1%", std::nullopt},
      {"0603", std::nullopt},
      {"3V3", AttributeValue{.kind = K::measure, .value = 3.3, .quantity = Q::Voltage}},
      {"R47", AttributeValue{.kind = K::measure, .value = 0.47, .quantity = Q::Resistance}},
      {"1/4W", AttributeValue{.kind = K::measure, .value = 0.25, .quantity = Q::Power}},
      {"Resistor", std::nullopt},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(read_attribute_value(c.text), c.reading) << c.text;

  const std::pair<std::string_view, std::optional<double>> tolerances[] = {
      {"±5%", 5},  {"+/-5%", 5},  {"+-0.1%", 0.1},   {"5 %", 5},   {"± 1 %", 1}, {"0%", {}},
      {"-5%", {}}, {"±5ppm", {}}, {"±20%~+80%", {}}, {"101%", {}}, {"+5%", {}}};
  for (const auto& [text, want] : tolerances) EXPECT_EQ(tolerance_percent(text), want) << text;

  const std::pair<std::string_view, std::optional<std::string>> colors[] = {
      {"Red", "red"},
      {"red red", "red"},
      {"red/green", std::nullopt},
      {"Yellow Green", "green"},
      {"Water Clear", std::nullopt},
      {"Red Lens White LED", "white"},
      {"RGB LED red green blue", std::nullopt},
      {"Warm White", "warm-white"},
      {"Ultra Violet", "uv"},
      {"Infrared", "ir"},
      {"Amber", "amber"},
      {"", std::nullopt}};
  for (const auto& [text, want] : colors) EXPECT_EQ(led_color(text), want) << text;
}

struct ParamsCase {
  std::string_view name;
  PassiveClass cls;
  std::string_view description;
  Attributes attributes;
  Params want;
};

TEST(AttributeParams, Table) {
  using P = PassiveClass;
  const ParamsCase cases[] = {
      {"resistor attributes win",
       P::resistor,
       "0603 10kΩ ±5% 1/10W",
       {{"Resistance", "10kΩ"}, {"Tolerance", "±1%"}, {"Power(Watts)", "100mW"}},
       {.resistance = 10000, .tolerance = 1, .power = 0.1}},
      {"first power name only",
       P::resistor,
       "10kΩ 250mW",
       {{"Power(Watts)", "a lot"}, {"Power", "100mW"}},
       {.resistance = 10000, .power = 0.25}},
      {"extra measures refused",
       P::resistor,
       "22Ω",
       {{"Resistance", "10kΩ 0.1W"}, {"Voltage Rated", "75V"}},
       {.resistance = 22, .voltage = 75}},
      {"capacitor description",
       P::capacitor,
       "100nF 50V X7R ±10% 0402",
       {},
       {.capacitance = 1e-7, .voltage = 50, .tolerance = 10, .dielectric = "X7R"}},
      {"temperature coefficient decides",
       P::capacitor,
       "1nF NP0",
       {{"Temperature Coefficient", "±30ppm/℃"}, {"Dielectric", "X7R"}},
       {.capacitance = 1e-9, .dielectric = "C0G"}},
      {"coefficient not a code",
       P::capacitor,
       "1nF",
       {{"Temperature Coefficient", "C0G(NP0)"}, {"Dielectric", "X7R"}},
       {.capacitance = 1e-9}},
      {"coefficient with a blank",
       P::capacitor,
       "Y5V",
       {{"Temperature Coefficient", " X7R"}},
       {.dielectric = "Y5V"}},
      {"dielectric attribute", P::capacitor, "", {{"Dielectric", "x5r"}}, {.dielectric = "X5R"}},
      {"ferrite bead",
       P::ferrite_bead,
       "",
       {{"Impedance @ Frequency", "600Ω @ 100MHz"}, {"Current Rating", "2A"}},
       {.impedance = 600, .current = 2, .frequency = 1e8}},
      {"ferrite without frequency", P::ferrite_bead, "", {{"Impedance @ Frequency", "600Ω"}}, {}},
      {"ferrite from description",
       P::ferrite_bead,
       "bead 120Ω@100MHz 3A",
       {},
       {.impedance = 120, .current = 3, .frequency = 1e8}},
      {"inductor",
       P::inductor,
       "4.7uH 1.2A ±20%",
       {},
       {.inductance = 4.7e-6, .tolerance = 20, .current = 1.2}},
      {"warm white",
       P::led,
       "",
       {{"Emitted Color", "White"}, {"Color Temperature", "3000K"}},
       {.color = "warm-white"}},
      {"cold white",
       P::led,
       "",
       {{"Emitted Color", "White"}, {"Color Temperature", "6500K"}},
       {.color = "white"}},
      {"largest kelvin",
       P::led,
       "",
       {{"Emitted Color", "White"}, {"Color Temperature", "2700K-6500K"}},
       {.color = "white"}},
      {"kelvin from description", P::led, "white LED 3000K", {}, {.color = "warm-white"}},
      {"wavelength", P::led, "LED 620nm 20mA 0805", {}, {.current = 0.02, .color = "red"}},
      {"wavelength band", P::led, "LED 599nm", {}, {.color = "amber"}},
      {"no led tolerance", P::led, "Red ±5%", {{"Tolerance", "±5%"}}, {.color = "red"}},
      {"crystal",
       P::crystal,
       "",
       {{"Frequency", "12MHz"}, {"Load Capacitance", "12pF"}, {"Tolerance", "±10ppm"}},
       {.capacitance = 1.2e-11, .frequency = 1.2e7}},
      {"other", P::other, "10kΩ", {{"Resistance", "10kΩ"}}, {}},
  };
  for (const ParamsCase& c : cases) {
    const Params got = params_from_attributes(c.cls, c.description, c.attributes);
    EXPECT_EQ(got, c.want) << c.name << ": " << kv_json::to_json_text(got);
  }
}

TEST(AttributeParams, DeriveReplacesEveryParameter) {
  CatalogPart p = CatalogPart::make("C1", "x", 0);
  p.subcategory = "Chip Resistor - Surface Mount";
  p.description = "4.7kΩ";
  p.params.color = "red";
  p.derive_params();
  EXPECT_EQ(p.params, (Params{.resistance = 4700}));
}

}  // namespace
}  // namespace kv_catalog
