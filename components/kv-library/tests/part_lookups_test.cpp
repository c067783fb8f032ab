// The part and interface fixtures on every route and through both writers, and
// the lookups over parts: pins by reference, packages by name, TVS clamp
// points, I²C address meanings, interface roles and signals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "kv-json/buffered.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/interface.hpp"
#include "kv-library/library.hpp"
#include "kv-library/part.hpp"
#include "kv-library/user_parts.hpp"

namespace kv_library {
namespace {

std::string part_lookups_read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::filesystem::path> fixtures(std::string_view folder) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(std::string(KV_TEST_DATA_DIR) + "/" +
                                                           std::string(folder))) {
    out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The value writer's tree as the independent parser would build it.
nlohmann::ordered_json to_nlohmann(const kv_json::Value& v) {
  switch (v.kind()) {
    case kv_json::Kind::Null:
      return nullptr;
    case kv_json::Kind::Bool:
      return v.as_bool();
    case kv_json::Kind::U64:
      return v.as_u64();
    case kv_json::Kind::I64:
      return v.as_i64();
    case kv_json::Kind::F64:
      return v.as_f64();
    case kv_json::Kind::String:
      return v.string();
    case kv_json::Kind::Array: {
      nlohmann::ordered_json a = nlohmann::ordered_json::array();
      for (const kv_json::Value& item : v.array()) a.push_back(to_nlohmann(item));
      return a;
    }
    case kv_json::Kind::Object: {
      nlohmann::ordered_json o = nlohmann::ordered_json::object();
      for (const kv_json::Member& m : v.object()) o[m.key] = to_nlohmann(m.value);
      return o;
    }
  }
  return nullptr;
}

// Every route reads the fixture to the same record, the pretty writer gives
// the file back byte for byte, and the two compact writers agree.
template <class T>
void check_fixture(const std::filesystem::path& path) {
  SCOPED_TRACE(path.string());
  const std::string text = part_lookups_read_file(path);
  auto value = kv_json::parse_json_value(text);
  ASSERT_TRUE(value) << value.error().text();
  auto tracked = T::read_with_path(*value);
  ASSERT_TRUE(tracked) << kv_json::error_path_text(tracked.error().path) << " | "
                       << tracked.error().error.text();
  const T& record = *tracked;
  EXPECT_EQ(kv_json::to_json_pretty(record) + "\n", text);

  auto plain = kv_json::from_value<T>(*value);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, record);
  auto from_text = kv_json::from_text<T>(text);
  ASSERT_TRUE(from_text) << from_text.error().text();
  EXPECT_EQ(*from_text, record);
  kv_json::Reader reader(text);
  auto from_tracked_text = kv_json::from_text_with_path<T>(reader);
  ASSERT_TRUE(from_tracked_text);
  EXPECT_EQ(*from_tracked_text, record);
  kv_json::Reader held_reader(text);
  kv_json::TextSource held_src(held_reader);
  auto held = kv_json::buffer_value(held_src, kv_json::Link{});
  ASSERT_TRUE(held);
  auto buffered = kv_json::from_buffered<T>(*held);
  ASSERT_TRUE(buffered);
  EXPECT_EQ(*buffered, record);

  std::string compact;
  record.write_json(compact);
  const kv_json::Value tree = record.to_value();
  EXPECT_EQ(kv_json::to_json_text(tree), compact);
  EXPECT_EQ(kv_json::json_size(record), compact.size());
  EXPECT_EQ(nlohmann::ordered_json::parse(compact), to_nlohmann(tree));
  auto again = kv_json::from_text<T>(compact);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, record);
}

TEST(PartFixtures, EveryRouteAndBothWriters) {
  const auto parts = fixtures("parts");
  ASSERT_EQ(parts.size(), 6u);
  for (const auto& p : parts) check_fixture<Part>(p);
  const auto interfaces = fixtures("interfaces");
  ASSERT_EQ(interfaces.size(), 2u);
  for (const auto& p : interfaces) check_fixture<InterfaceType>(p);
}

// Every built-in part (family files aside) through the library writers: the
// text reads back to the same part and is then a fixed point, the user
// library's writer gives the same bytes, and the independent parser reads the
// indented and compact texts alike. The files themselves were
// written by hand, so their bytes are only counted.
TEST(PartFixtures, BuiltinPartsThroughTheWriter) {
  std::size_t parts = 0, families = 0, same_bytes = 0;
  for (const LibraryEntry& e : builtin_entries()) {
    if (!e.path.starts_with("parts/")) continue;
    SCOPED_TRACE(std::string(e.path));
    auto value = kv_json::parse_json_value(e.text);
    ASSERT_TRUE(value) << value.error().text();
    if (value->is_object() && value->object().contains("family")) {
      ++families;
      continue;
    }
    ++parts;
    auto part = parse_part_json(e.text);
    ASSERT_TRUE(part) << part.error().text();
    const std::string pretty = kv_json::to_json_pretty(*part) + "\n";
    same_bytes += pretty == e.text;
    auto again = parse_part_json(pretty);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *part);
    EXPECT_EQ(kv_json::to_json_pretty(*again) + "\n", pretty);
    // The user library's writer goes through a value tree: the same text.
    EXPECT_EQ(user_part_text(*part), pretty);
    std::string compact;
    part->write_json(compact);
    const auto indented = nlohmann::ordered_json::parse(pretty, nullptr, false);
    ASSERT_FALSE(indented.is_discarded());
    EXPECT_EQ(indented, nlohmann::ordered_json::parse(compact, nullptr, false));
  }
  EXPECT_EQ(parts + families, 210u);
  EXPECT_GT(parts, 150u);
  RecordProperty("same_bytes", static_cast<int>(same_bytes));
  std::printf("%zu parts, %zu families, %zu files as the writer writes them\n", parts, families,
              same_bytes);
}

TEST(PartFixtures, ParsePartJsonRefusesTrailingText) {
  const std::string text = part_lookups_read_file(std::string(KV_TEST_DATA_DIR) + "/parts/smaj5.json");
  ASSERT_TRUE(parse_part_json(text + " \t\r\n"));
  auto bad = parse_part_json(text + "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "trailing characters at line 92 column 1");
}

Part read_fixture(std::string_view name) {
  auto part = parse_part_json(
      part_lookups_read_file(std::string(KV_TEST_DATA_DIR) + "/parts/" + std::string(name) + ".json"));
  EXPECT_TRUE(part);
  return part ? *part : Part{};
}

InterfaceType read_interface(std::string_view name) {
  auto v = kv_json::parse_json_value(
      part_lookups_read_file(std::string(KV_TEST_DATA_DIR) + "/interfaces/" + std::string(name) + ".json"));
  EXPECT_TRUE(v);
  auto t = InterfaceType::read_with_path(*v);
  EXPECT_TRUE(t);
  return t ? *t : InterfaceType{};
}

std::vector<Pin> numbered_pins(std::initializer_list<std::pair<const char*, const char*>> rows) {
  std::vector<Pin> pins;
  for (const auto& [number, name] : rows) {
    Pin p;
    p.number = number;
    p.name = name;
    pins.push_back(p);
  }
  return pins;
}

std::string part_lookups_numbers(const PinRefs& refs) {
  std::string out;
  for (const Pin* p : refs) out += (out.empty() ? "" : ",") + p->number;
  return out;
}

TEST(PartLookups, FindPin) {
  std::vector<Pin> pins;
  for (int i = 48; i >= 1; --i) pins.push_back(numbered_pins({{"", "GND"}}).front());
  for (std::size_t i = 0; i < pins.size(); ++i) pins[i].number = std::to_string(48 - i);
  pins[4].name = "PA9";
  pins[4].aliases = {"TX", "5"};
  pins[7].aliases = {"TX"};
  const std::vector<Pin> one = numbered_pins({{"7", "OUT"}});
  const std::vector<Pin> none;
  struct Case {
    const std::vector<Pin>* pins;
    const char* reference;
    const char* outcome;
  };
  const Case cases[] = {
      {&pins, "GND",
       "48,47,46,45,43,42,41,40,39,38,37,36,35,34,33,32,31,30,29,28,27,26,25,24,23,22,"
       "21,20,19,18,17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1"},
      {&pins, "TX", "44,41"},
      {&pins, "5", "44"},
      {&pins, "#5", "5"},
      {&pins, "#60", "`#60` is not a pin of U1: its pins are numbered 1\u201348."},
      {&pins, "#", "`#` is not a pin of U1: its pins are numbered 1\u201348."},
      {&pins, "gnd", "`gnd` is not a pin of U1: did you mean `GND`?"},
      {&one, "#8", "`#8` is not a pin of U1: its only pin is 7."},
      {&none, "#1", "`#1` is not a pin of U1: it has no pins."},
      {&none, "A", "`A` is not a pin of U1: it has none."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    auto found = find_pin(*c.pins, c.reference, c.reference, "U1");
    EXPECT_EQ(found ? part_lookups_numbers(*found) : found.error(), c.outcome);
    EXPECT_EQ(part_lookups_numbers(select_pins(*c.pins, c.reference)), found ? part_lookups_numbers(*found) : "");
  }
  EXPECT_EQ(part_lookups_numbers(pins_with_number(pins, "5")), "5");
  EXPECT_EQ(part_lookups_numbers(pins_with_name(pins, "PA9")), "44");
  EXPECT_TRUE(pins[4].answers_to("TX"));
  EXPECT_FALSE(pins[4].answers_to("tx"));
  const auto header = pins_from_footprint({"2", "1"}, ElectricalType::passive);
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(header[0].number, "2");
  EXPECT_EQ(header[0].name, "2");
  EXPECT_EQ(header[0].type, ElectricalType::passive);
}

TEST(PartLookups, PinFunctions) {
  const Part mcu = read_fixture("attiny85");
  const Pin& pb2 = mcu.pins[6];
  EXPECT_TRUE(pb2.has_function("usi", "USCK"));
  EXPECT_FALSE(pb2.has_function("usi", "usck"));
  EXPECT_FALSE(pb2.has_function("adc", "USCK"));
}

TEST(PartLookups, PackageChoice) {
  Part part;
  part.name = "LM1117";
  part.packages.resize(2);
  part.packages[0].name = "SOT-23";
  part.packages[0].aliases = {"SOT23-3"};
  part.packages[1].name = "SOT-89";
  const auto chosen = [](const Part& p, std::optional<std::string_view> name) {
    auto pkg = p.package(name);
    return pkg ? (*pkg)->name : pkg.error();
  };
  EXPECT_EQ(chosen(part, "sot23-3"), "SOT-23");
  EXPECT_EQ(chosen(part, "sot-89"), "SOT-89");
  EXPECT_EQ(chosen(part, "SOT-223"),
            "`SOT-223` is not a package of LM1117: it has SOT-23, SOT-89.");
  EXPECT_EQ(chosen(part, std::nullopt),
            "LM1117 comes in several packages; choose one of SOT-23, SOT-89.");
  part.default_package = "SOT-89";
  EXPECT_EQ(chosen(part, std::nullopt), "SOT-89");
  part.default_package = "sot23-3";
  EXPECT_EQ(chosen(part, std::nullopt), "SOT-23");
  part.default_package = "TO-92";
  EXPECT_EQ(chosen(part, std::nullopt),
            "`TO-92` is not a package of LM1117: it has `SOT-23`, `SOT-89`.");
  part.default_package.reset();
  part.packages.pop_back();
  EXPECT_EQ(chosen(part, std::nullopt), "SOT-23");
  EXPECT_EQ(chosen(part, "SOT-89"), "`SOT-89` is not a package of LM1117: did you mean `SOT-23`?");
  // ASCII case only: an accented capital is not its small letter.
  part.packages[0].name = "\xC3\x89X";
  EXPECT_EQ(chosen(part, "\xC3\x89x"), "\xC3\x89X");
  EXPECT_FALSE(part.packages[0].answers_to("\xC3\xA9x"));
}

TEST(PartLookups, PeakClamp) {
  const auto point = [](double v, double a, Pulse p) { return ClampPoint{v, a, p}; };
  Tvs tvs;
  tvs.clamp = {point(34, 1, Pulse::us_8_20), point(41, 5, Pulse::us_8_20),
               point(30, 15, Pulse::us_10_1000)};
  EXPECT_EQ(tvs.peak_clamp(Pulse::us_8_20), point(41, 5, Pulse::us_8_20));
  EXPECT_EQ(tvs.peak_clamp(Pulse::us_10_1000), point(30, 15, Pulse::us_10_1000));
  tvs.clamp = {point(17, 1, Pulse::us_8_20)};
  EXPECT_EQ(tvs.peak_clamp(Pulse::us_10_1000), std::nullopt);
  tvs.clamp = {point(10, 5, Pulse::us_8_20), point(12, 5, Pulse::us_8_20),
               point(11, 2, Pulse::us_8_20)};
  EXPECT_EQ(tvs.peak_clamp(Pulse::us_8_20), point(12, 5, Pulse::us_8_20));
  // Total order: NaN above every number, -0 below +0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  tvs.clamp = {point(1, 0.0, Pulse::us_8_20), point(2, -0.0, Pulse::us_8_20)};
  EXPECT_EQ(tvs.peak_clamp(Pulse::us_8_20)->volts, 1);
  tvs.clamp = {point(1, nan, Pulse::us_8_20), point(2, 1e300, Pulse::us_8_20)};
  EXPECT_EQ(tvs.peak_clamp(Pulse::us_8_20)->volts, 1);
}

TEST(PartLookups, InterfaceAddresses) {
  struct Case {
    const char* raw;
    const char* candidates;
    const char* pins;
  };
  const Case cases[] = {
      {R"({"fixed":["0x44"]})", "44", ""},
      {R"({"oneOf":["0x23","0x22"]})", "22,23", ""},
      {R"({"base":"0x48","bits":{"A0":0,"A1":1,"A2":2}})", "48,49,4A,4B,4C,4D,4E,4F", "A0,A1,A2"},
      {R"({"pin":"ADDR","map":{"GND":"0x48","VDD":"0x49"}})", "48,49", "ADDR,GND,VDD"},
      {R"({"pins":["A0","A1"],"map":{"GND VDD":"0x21","GND  GND":"0x20","GND GND":"0x22"}})",
       "21,22", "A0,A1,GND,VDD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    auto v = kv_json::parse_json_value(c.raw);
    ASSERT_TRUE(v);
    auto raw = kv_json::from_value<RawAddress>(*v);
    ASSERT_TRUE(raw);
    auto address = InterfaceAddress::from_raw(*raw);
    ASSERT_TRUE(address) << address.error();
    std::string got;
    for (I2cAddress a : address->candidates())
      got += (got.empty() ? "" : ",") + hex_byte_text(a).substr(2);
    EXPECT_EQ(got, c.candidates);
    std::string names;
    for (const auto& n : address->pin_names()) names += (names.empty() ? "" : ",") + n;
    EXPECT_EQ(names, c.pins);
    auto back = InterfaceAddress::from_raw(address->to_raw());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *address);
  }
  EXPECT_EQ(check_distinct_addresses({0x44, 0x45}), (std::vector<I2cAddress>{0x44, 0x45}));
  EXPECT_EQ(check_distinct_addresses({0x44, 0x45, 0x44}).error(),
            "An I²C address list names an address twice.");
  // The sensor's strapped address and chip id as its fixture gives them.
  const Part sensor = read_fixture("tmp117");
  const auto& address = sensor.interfaces.at(0).address;
  ASSERT_TRUE(address);
  EXPECT_EQ(address->candidates(), (std::vector<I2cAddress>{0x48, 0x49, 0x4A, 0x4B}));
  EXPECT_EQ(sensor.interfaces[0].identity->expect, (std::vector<std::uint8_t>{0x01, 0x17}));
}

TEST(InterfaceLookups, SignalsRolesLinks) {
  const InterfaceType spi = read_interface("spi");
  const InterfaceType i2c = read_interface("i2c");
  EXPECT_EQ(spi.signal("MOSI"), &spi.signals[1]);
  EXPECT_EQ(spi.signal("COPI"), &spi.signals[1]);
  EXPECT_EQ(spi.signal("mosi"), nullptr);
  EXPECT_EQ(spi.canonical_signal("MOSI"), "COPI");
  EXPECT_EQ(spi.canonical_signal("SS"), "CS");
  EXPECT_EQ(spi.canonical_signal("SDA"), std::nullopt);
  EXPECT_EQ(spi.role("peripheral"), &spi.roles[1]);
  EXPECT_EQ(spi.role("Peripheral"), nullptr);
  EXPECT_TRUE(i2c.roles_linked("target", "controller"));
  EXPECT_TRUE(i2c.roles_linked("controller", "target"));
  EXPECT_TRUE(i2c.roles_linked("target", "target"));
  EXPECT_FALSE(spi.roles_linked("peripheral", "peripheral"));

  EXPECT_EQ(*spi.find_signal("MISO"), &spi.signals[2]);
  EXPECT_EQ(spi.find_signal("MOS").error(), "`MOS` is not a signal of SPI: did you mean `CS`?");
  EXPECT_EQ(i2c.find_signal("SCK").error(),
            "`SCK` is not a signal of I2C: did you mean `SCL` (or `SDA`)?");
  EXPECT_EQ(*i2c.find_role("target"), &i2c.roles[1]);
  EXPECT_EQ(i2c.find_role("device").error(),
            "`device` is not a role of I2C: it has `controller`, `target`.");
  EXPECT_EQ(i2c.find_role("targt").error(), "`targt` is not a role of I2C: did you mean `target`?");
}

TEST(PartLookups, PinTableSelections) {
  std::vector<Pin> pins = {Pin::make("1", "VDD", ElectricalType::power_in),
                           Pin::make("2", "PA5", ElectricalType::bidirectional),
                           Pin::make("10", "PA6", ElectricalType::bidirectional),
                           Pin::make("", "NC", ElectricalType::no_connect)};
  pins[1].aliases = {"SCK", "SCK", "PA5"};
  pins[1].functions = {{"spi0", "SCK"}, {"spi1", "MOSI"}};
  pins[2].functions = {{"spi0", "MISO"}, {"spi0", "SCK"}};
  EXPECT_EQ(part_lookups_numbers(pins_with_name(pins, "PA5")), "2");
  EXPECT_EQ(part_lookups_numbers(pins_with_name(pins, "SCK")), "2");
  EXPECT_EQ(part_lookups_numbers(pins_with_name(pins, "vdd")), "");
  EXPECT_EQ(part_lookups_numbers(select_pins(pins, "#")), "");
  EXPECT_EQ(part_lookups_numbers(select_pins(pins, "##1")), "");
  EXPECT_EQ(part_lookups_numbers(pins_with_function(pins, "spi0", "SCK")), "2,10");
  EXPECT_EQ(part_lookups_numbers(pins_with_function(pins, "spi0", "MOSI")), "");
  EXPECT_EQ(pin_name_candidates(pins),
            (std::vector<std::string_view>{"VDD", "PA5", "SCK", "SCK", "PA5", "PA6", "NC"}));
  EXPECT_EQ(peripheral_signal_names(pins, "spi0"),
            (std::vector<std::string_view>{"SCK", "MISO", "SCK"}));
  const std::set<std::string> pads = {"1", "10", "11", "2"};
  EXPECT_EQ(part_lookups_numbers(pins_without_pad(pins, pads)), "");
  EXPECT_EQ(part_lookups_numbers(pins_without_pad(pins, {})), "1,2,10,");
  std::set<std::string> pin_numbers;
  for (const Pin& p : pins) pin_numbers.insert(p.number);
  EXPECT_EQ(pads_without_pin(pads, pin_numbers), (std::vector<std::string_view>{"11"}));
  EXPECT_EQ(pads_without_pin(pads, {}), (std::vector<std::string_view>{"1", "10", "11", "2"}));
  EXPECT_EQ(pad_number_list(pads), (std::vector<std::string_view>{"1", "10", "11", "2"}));
  EXPECT_EQ(join_pin_lists({"AVDD"}, {"VDD", "VDDIO"}),
            (std::vector<std::string>{"AVDD", "VDD", "VDDIO"}));
  EXPECT_EQ(kv_json::to_json_text(pins[0]), R"({"number":"1","name":"VDD","type":"power-in"})");
}

TEST(PartWriters, NumbersThatAreNotFiniteAreNull) {
  Tvs tvs;
  tvs.pins = {"1"};
  tvs.to = "2";
  tvs.standoff = std::numeric_limits<double>::quiet_NaN();
  tvs.breakdown = Range{std::numeric_limits<double>::infinity(), std::nullopt, -0.0};
  tvs.cite = "c";
  const std::string expected =
      R"({"pins":["1"],"to":"2","standoff":null,"breakdown":{"min":null,"max":-0.0},"clamp":[],"cite":"c"})";
  EXPECT_EQ(kv_json::to_json_text(tvs), expected);
  EXPECT_EQ(kv_json::to_json_text(kv_json::to_json_value(tvs)), expected);
}

}  // namespace
}  // namespace kv_library
