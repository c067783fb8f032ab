// Building a part's packages: the fixtures build clean, and each row changes
// one thing of a fixture and names the sentence that answers first.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <string>

#include "kv-json/parse.hpp"
#include "kv-library/names.hpp"
#include "kv-library/part_check.hpp"

namespace kv_library {
namespace {

std::string part_check_read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Part part_check_fixture(std::string_view name) {
  auto part = parse_part_json(
      part_check_read_file(std::string(KV_TEST_DATA_DIR) + "/parts/" + std::string(name) + ".json"));
  EXPECT_TRUE(part) << name;
  return part ? *part : Part{};
}

struct NoInterfaces : InterfaceLookup {
  const InterfaceType* interface(std::string_view) const override { return nullptr; }
};

// The interface types of the fixture folder, by id.
struct FixtureInterfaces : InterfaceLookup {
  std::vector<InterfaceType> types;
  FixtureInterfaces() {
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(KV_TEST_DATA_DIR) + "/interfaces")) {
      auto v = kv_json::parse_json_value(part_check_read_file(e.path()));
      EXPECT_TRUE(v) << e.path();
      auto t = InterfaceType::read_with_path(*v);
      EXPECT_TRUE(t) << e.path();
      if (t) types.push_back(*t);
    }
  }
  const InterfaceType* interface(std::string_view id) const override {
    for (const InterfaceType& t : types) {
      if (t.id == id) return &t;
    }
    return nullptr;
  }
};

std::vector<Pin> passive_pins(int count) {
  std::vector<Pin> pins;
  for (int i = 1; i <= count; ++i) {
    pins.push_back(Pin::make(std::to_string(i), "P" + std::to_string(i), ElectricalType::passive));
  }
  return pins;
}

HeaderParams& header(Package& p) {
  return std::get<HeaderParams>(p.footprint.params);
}

TEST(PackageBuild, FixturesBuildEveryPackage) {
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(KV_TEST_DATA_DIR) + "/parts")) {
    const Part part = part_check_fixture(e.path().stem().string());
    const auto built = check_packages(part, FixtureInterfaces{});
    ASSERT_TRUE(built) << e.path() << ": " << built.error();
    const auto whole = check_part(part, FixtureInterfaces{});
    ASSERT_TRUE(whole) << e.path() << ": " << whole.error();
    EXPECT_EQ(*whole, *built) << e.path();
    ASSERT_EQ(built->size(), part.packages.size());
    for (std::size_t i = 0; i < built->size(); ++i) {
      EXPECT_EQ((*built)[i].name, part.packages[i].name);
    }
  }
}

struct PartCheckRow {
  const char* what;
  std::function<void(Part&)> change;
  std::string expected;  // empty: the part builds
};

// Each row changes the fixture once; the build answers the row's sentence
// (a sentence ending in a space is a prefix: the rest is a hint or another
// component's wording), or builds when the row expects nothing.
void part_check_expect_rows(std::string_view name, std::span<const PartCheckRow> rows, const InterfaceLookup& lookup) {
  for (const PartCheckRow& row : rows) {
    Part part = part_check_fixture(name);
    row.change(part);
    const auto built = check_packages(part, lookup);
    if (row.expected.empty()) {
      EXPECT_TRUE(built) << row.what << ": " << built.error();
      continue;
    }
    ASSERT_FALSE(built) << row.what;
    const bool prefix = row.expected.back() == ' ';
    EXPECT_EQ(prefix ? built.error().substr(0, row.expected.size()) : built.error(), row.expected)
        << row.what;
  }
}

TEST(PackageBuild, FirstFaultInOrder) {
  const PartCheckRow rows[] = {
      {"no packages", [](Part& p) { p.packages.clear(); }, "A part needs at least one package."},
      {"second package differs in case only",
       [](Part& p) {
         p.packages.push_back(p.packages[0]);
         p.packages[1].name = "pinheader_1x04_p2.54mm_vertical";
       },
       "Package name `pinheader_1x04_p2.54mm_vertical` is empty or used twice."},
      {"alias repeats another package's name",
       [](Part& p) {
         p.packages.push_back(p.packages[0]);
         p.packages[1].name = "H4";
         p.packages[1].aliases = {"PINHEADER_1x04_P2.54mm_Vertical"};
       },
       "Package name `PINHEADER_1x04_P2.54mm_Vertical` is empty or used twice."},
      {"blank alias", [](Part& p) { p.packages[0].aliases = {"  "}; },
       "Package name `  ` is empty or used twice."},
      {"default package names an alias in another case",
       [](Part& p) {
         p.packages[0].aliases = {"Header4"};
         p.default_package = "HEADER4";
       },
       ""},
      {"default package unknown", [](Part& p) { p.default_package = "PinHeader_1x04"; },
       "`defaultPackage`: `PinHeader_1x04` is not a package of 1x04 header: "},
      {"pins and pins from footprint", [](Part& p) { p.pins = passive_pins(4); },
       "Give `pins` or `pinsFromFootprint`, not both."},
      {"pad without pin",
       [](Part& p) {
         p.pins_from_footprint.reset();
         p.pins = passive_pins(3);
       },
       "Package `PinHeader_1x04_P2.54mm_Vertical`: footprint `PinHeader_1x04_P2.54mm_Vertical` "
       "has pad 4, which is not a pin of 1x04 header."},
      {"pin without pad",
       [](Part& p) {
         p.pins_from_footprint.reset();
         p.pins = passive_pins(5);
       },
       "Package `PinHeader_1x04_P2.54mm_Vertical`: pin 5 (P5) has no pad in footprint "
       "`PinHeader_1x04_P2.54mm_Vertical`."},
      {"second package fails to build",
       [](Part& p) {
         p.packages.push_back(p.packages[0]);
         p.packages[1].name = "Broken";
         header(p.packages[1]).pins_per_row = 0;
       },
       "Package `Broken`: "},
  };
  part_check_expect_rows("header_1x4", rows, NoInterfaces{});
}

TEST(PackageBuild, PinsFromFootprintInNameOrder) {
  Part part = part_check_fixture("header_1x4");
  header(part.packages[0]).pins_per_row = 10;
  const auto built = check_packages(part, NoInterfaces{});
  ASSERT_TRUE(built) << built.error();
  std::string numbers;
  for (const Pin& p : (*built)[0].pins) {
    numbers += p.number + (p.name == p.number ? "" : "!") + " ";
    EXPECT_EQ(p.type, ElectricalType::passive);
  }
  EXPECT_EQ(numbers, "1 2 3 4 5 6 7 8 9 10 ");
}

TEST(PackageBuild, PackageBodyReplacesTheFootprintsAndItsModel) {
  Part part = part_check_fixture("header_1x4");
  const Body body = Body::make(BodyFamily::chip, {2.0, 10.0, 2.5});
  part.packages[0].body = body;
  const auto built = check_packages(part, NoInterfaces{});
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ((*built)[0].footprint.body, body);
  EXPECT_FALSE((*built)[0].footprint.model);

  part.packages[0].body->size = {-1.0, 10.0, 2.5};
  const auto bad = check_packages(part, NoInterfaces{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "Package `PinHeader_1x04_P2.54mm_Vertical`: A 3D body needs finite, non-negative "
            "dimensions under 200 mm.");
}

Thermal thermal(std::vector<std::string> packages, std::optional<double> theta_ja) {
  Thermal t;
  t.packages = std::move(packages);
  t.theta_ja = theta_ja;
  return t;
}

TEST(ThermalChecks, FirstFaultInOrder) {
  const PartCheckRow rows[] = {
      {"one entry for every package", [](Part& p) { p.thermal = {thermal({}, 200.0)}; }, ""},
      {"junction of 25",
       [](Part& p) {
         p.thermal = {thermal({}, 200.0)};
         p.thermal[0].max_junction = 25.0;
       },
       "Thermal data: `maxJunction` must be above 25 and at most 250."},
      {"junction of 25.5",
       [](Part& p) {
         p.thermal = {thermal({}, 200.0)};
         p.thermal[0].max_junction = 25.5;
       },
       ""},
      {"theta of NaN", [](Part& p) { p.thermal = {thermal({}, std::nan(""))}; },
       "Thermal data: `thetaJA` must be above 0 and at most 1000."},
      {"no figure", [](Part& p) { p.thermal = {thermal({}, {})}; },
       "Thermal data needs `thetaJA` or `maxDissipation`."},
      {"entry for every package beside another",
       [](Part& p) {
         p.thermal = {thermal({}, 200.0), thermal({"PinHeader_1x04_P2.54mm_Vertical"}, 100.0)};
       },
       "A thermal entry without `packages` covers every package, so it must be the only one."},
      {"one package named twice in other case",
       [](Part& p) {
         p.thermal = {thermal({"PinHeader_1x04_P2.54mm_Vertical"}, 200.0),
                      thermal({"pinheader_1x04_p2.54mm_vertical"}, 100.0)};
       },
       "Package `PinHeader_1x04_P2.54mm_Vertical` has thermal data twice."},
      {"unknown package", [](Part& p) { p.thermal = {thermal({"SOT-23"}, 200.0)}; },
       "Thermal data: `SOT-23` is not a package of 1x04 header: "},
      {"thermal before pins",
       [](Part& p) {
         p.thermal = {thermal({}, {})};
         p.pins = passive_pins(4);
       },
       "Thermal data needs `thetaJA` or `maxDissipation`."},
  };
  part_check_expect_rows("header_1x4", rows, NoInterfaces{});
}

TEST(InterfaceChecks, FirstFaultInOrder) {
  const PartCheckRow rows[] = {
      {"id of a pin", [](Part& p) { p.interfaces[0].id = "SDA"; },
       "Interface id `SDA` is used twice or is also a pin name."},
      {"id twice", [](Part& p) { p.interfaces.push_back(p.interfaces[0]); },
       "Interface id `i2c` is used twice or is also a pin name."},
      {"bad id", [](Part& p) { p.interfaces[0].id = "-x"; }, "Interface `-x` is not a valid id: "},
      {"unknown type", [](Part& p) { p.interfaces[0].type = "i3c"; },
       "Interface `i2c`: there is no interface type `i3c`."},
      {"unknown role", [](Part& p) { p.interfaces[0].role = "targets"; },
       "Interface `i2c`: `targets` is not a role of I2C: "},
      {"unknown signal", [](Part& p) { p.interfaces[0].signals["SDA2"] = "SDA"; },
       "Interface `i2c`: `SDA2` is not a signal of I2C: "},
      {"required signal missing", [](Part& p) { p.interfaces[0].signals.erase("SCL"); },
       "Interface `i2c`: a I2C target needs `SCL`."},
      {"signal on no pin", [](Part& p) { p.interfaces[0].signals["SCL"] = "SCK"; },
       "Interface `i2c`: `SCK` is not a pin of "},
      {"function of no pin",
       [](Part& p) {
         p.interfaces[0].peripheral = "i2c0";
         p.interfaces[0].signals.erase("SDA");
         p.interfaces[0].address.reset();
       },
       "Interface `i2c`: no pin has function i2c0.SCL."},
      {"address off I2C",
       [](Part& p) {
         p.interfaces[0].type = "spi";
         p.interfaces[0].role = "peripheral";
         p.interfaces[0].signals = {{"SCK", "SCL"}, {"CS", "ADD0"}};
       },
       "Interface `i2c`: `address` is for I²C interfaces (`\"type\": \"i2c\"`)."},
      {"speed above the ceiling",
       [](Part& p) {
         p.interfaces[0].speed = Range{{}, {}, 2e11};
       },
       "Interface `i2c` speed must be above 0 and at most 100000000000."},
      {"identity expects nothing", [](Part& p) { p.interfaces[0].identity->expect.clear(); },
       "Interface `i2c`: an identity expects 1 to 8 bytes and writes at most 8."},
      {"identity mask short", [](Part& p) { p.interfaces[0].identity->mask = {0xFF}; },
       "Interface `i2c`: the identity's `mask` has a byte for each expected byte."},
      {"identity reset on I2C", [](Part& p) { p.interfaces[0].identity->reset_us = 100; },
       "Interface `i2c`: an identity's `reset` and `resetUs` are for SPI."},
      {"identity cite blank", [](Part& p) { p.interfaces[0].identity->cite = "  "; },
       "Interface `i2c`: the identity's `cite` says where the datasheet gives it (1 to 300 "
       "characters)."},
      {"mode of itself", [](Part& p) { p.interfaces[0].mode_of = "i2c"; },
       "Interface `i2c`: `modeOf` names `i2c`, which isn't another of the part's interfaces."},
      {"bootloader on no interface",
       [](Part& p) {
         p.bootloaders = {Bootloader{"uart0", {}, {}, {}, {}, "s"}};
       },
       "Bootloader on `uart0`: the part has no interface `uart0`."},
      {"bootloader signal by another name",
       [](Part& p) {
         p.bootloaders = {Bootloader{"i2c", {{"DATA", "SDA"}}, {}, {}, {}, "s"}};
       },
       "Bootloader on `i2c`: `i2c` has no signal `DATA`."},
      {"bootloader with an empty protocol",
       [](Part& p) {
         p.bootloaders = {Bootloader{"i2c", {{"SDA", "SDA"}}, "", {}, {}, "s"}};
       },
       "Bootloader on `i2c`: `cite` (where the datasheet says so), `protocol` and `entry` take "
       "1 to 300 characters."},
      {"bootloader sound",
       [](Part& p) {
         p.bootloaders = {Bootloader{"i2c", {{"SDA", "SDA"}}, {}, {}, {}, "s"}};
       },
       ""},
      {"second package prefixes the detail",
       [](Part& p) {
         p.packages.push_back(p.packages[0]);
         p.packages[1].name = "Second";
         p.packages[1].aliases.clear();
         p.interfaces[0].type = "i3c";
       },
       "Package `" + part_check_fixture("tmp117").packages[0].name +
           "`: Interface `i2c`: there is no interface type `i3c`."},
  };
  part_check_expect_rows("tmp117", rows, FixtureInterfaces{});
}

TEST(PowerChecks, FirstFaultInOrder) {
  // Entry 0 is the input IN, entry 1 the linear output OUT fed from IN.
  const PartCheckRow rows[] = {
      {"input supply of 0.5", [](Part& p) { p.power[0].supply = 0.5; }, ""},
      {"unknown pin",
       [](Part& p) {
         p.power[0].pins = {"IN", "VBUS"};
       },
       "Power entry for IN, VBUS: `VBUS` is not a pin of "},
      {"voltage with no figure", [](Part& p) { p.power[0].voltage = Range{}; },
       "Power entry for IN voltage needs a min, typ or max."},
      {"current out of order",
       [](Part& p) {
         p.power[1].current = Range{0.3, {}, 0.2};
       },
       "Power entry for OUT current must have min ≤ typ ≤ max."},
      {"output with supply", [](Part& p) { p.power[1].supply = 0.5; },
       "Power entry for OUT: `supply` is the amps an input's supply must deliver, above 0 and "
       "at most 100."},
      {"input supply of 100.5", [](Part& p) { p.power[0].supply = 100.5; },
       "Power entry for IN: `supply` is the amps an input's supply must deliver, above 0 and at "
       "most 100."},
      {"input with a source", [](Part& p) { p.power[0].source = {"OUT"}; },
       "Power entry for IN: `source`, `regulator`, `dropout`, `topology`, `feedback`, "
       "`efficiency` and `frequency` describe outputs."},
      {"linear output with frequency", [](Part& p) { p.power[1].frequency = 500000.0; },
       "Power entry for OUT: `topology`, `efficiency` and `frequency` describe switching "
       "regulators (`\"regulator\": \"switching\"`)."},
      {"switching output, efficiency 1",
       [](Part& p) {
         p.power[1].regulator = Regulation::switching;
         p.power[1].efficiency = 1.0;
         p.power[1].frequency = 500000.0;
       },
       ""},
      {"switching output, efficiency 1.01",
       [](Part& p) {
         p.power[1].regulator = Regulation::switching;
         p.power[1].efficiency = 1.01;
       },
       "Power entry for OUT: `efficiency` is a fraction above 0, at most 1."},
      {"switching output at 2 GHz",
       [](Part& p) {
         p.power[1].regulator = Regulation::switching;
         p.power[1].frequency = 2e9;
       },
       "Power entry for OUT: `frequency` is the switching frequency in Hz (500 kHz is 500000)."},
      {"feedback reference of 0.8 V",
       [](Part& p) {
         p.power[1].feedback = Feedback{"EN", Range{{}, 0.8, {}}, {}};
       },
       ""},
      {"feedback reference from 0 V",
       [](Part& p) {
         p.power[1].feedback = Feedback{"EN", Range{0.0, {}, 0.6}, {}};
       },
       "Power entry for OUT: the feedback reference can't be 0 V."},
  };
  part_check_expect_rows("tps7a02", rows, FixtureInterfaces{});
}

LimitBound bound(std::variant<double, RelativeBound, std::vector<LimitBound>> form) {
  return LimitBound{std::move(form)};
}

TEST(LimitAndLevelChecks, FirstFaultInOrder) {
  const PartCheckRow rows[] = {
      {"only a note",
       [](Part& p) {
         p.absolute_maximum = {Limit{{"IN"}, {}, {}, "n"}};
       },
       "Absolute maximum for IN needs a `min` or `max`."},
      {"only a min",
       [](Part& p) {
         p.absolute_maximum = {Limit{{"IN"}, -0.3, {}, {}}};
       },
       ""},
      {"max of infinity",
       [](Part& p) {
         p.absolute_maximum = {Limit{{"IN", "EN"}, {}, bound(INFINITY), {}}};
       },
       "Absolute maximum for IN, EN: `max` must be a number."},
      {"relative to no pin",
       [](Part& p) {
         p.absolute_maximum = {Limit{{"EN"}, {}, bound(RelativeBound{"VDD", 0.3}), {}}};
       },
       "Absolute maximum for EN: `VDD` is not a pin of "},
      {"list of one",
       [](Part& p) {
         p.absolute_maximum = {Limit{{"EN"}, {}, bound(std::vector{bound(6.5)}), {}}};
       },
       "Absolute maximum for EN: a list of bounds needs two or more (the lowest applies)."},
      {"list in a list",
       [](Part& p) {
         p.absolute_maximum = {
             Limit{{"EN"}, {}, bound(std::vector{bound(6.5), bound(std::vector{bound(1.0)})}), {}}};
       },
       "Absolute maximum for EN: a list of bounds can't hold another list."},
      {"list of a number and a relative bound",
       [](Part& p) {
         p.absolute_maximum = {Limit{
             {"EN"}, {}, bound(std::vector{bound(6.5), bound(RelativeBound{"IN", 0.3})}), {}}};
       },
       ""},
      {"level relative to no pin",
       [](Part& p) {
         LogicLevels l;
         l.vih = Level{RelativeLevel{"VDD", 0.7, 0.0}};
         p.pins[2].levels = {l};
       },
       "Pin 3 (EN) levels: `VDD` is not a pin of "},
  };
  part_check_expect_rows("tps7a02", rows, FixtureInterfaces{});
}

TEST(TvsChecks, FirstFaultInOrder) {
  const std::string label = "TVS clamp of K to A";
  const PartCheckRow rows[] = {
      {"no pins, all else wrong",
       [](Part& p) {
         p.tvs[0] = Tvs{};
         p.tvs[0].to = "X";
       },
       "A TVS clamp's `pins` names the lines it protects."},
      {"protects no pin",
       [](Part& p) {
         p.tvs[0].pins = {"K", "Q"};
       },
       "TVS clamp of K, Q to A: `Q` is not a pin of "},
      {"to no pin", [](Part& p) { p.tvs[0].to = "Q"; },
       "TVS clamp of K to Q: `Q` is not a pin of "},
      {"to a protected pin by number", [](Part& p) { p.tvs[0].to = "#1"; },
       "TVS clamp of K to #1: `to` is one of the lines it protects."},
      {"stand-off 0", [](Part& p) { p.tvs[0].standoff = 0.0; },
       label + ": `standoff` is VRWM in volts, above 0 and at most 1000."},
      {"stand-off 1000.5", [](Part& p) { p.tvs[0].standoff = 1000.5; },
       label + ": `standoff` is VRWM in volts, above 0 and at most 1000."},
      {"breakdown without figures", [](Part& p) { p.tvs[0].breakdown = Range{}; },
       label + " breakdown needs a min, typ or max."},
      {"breakdown below the stand-off",
       [](Part& p) {
         p.tvs[0].breakdown = Range{4.5, {}, {}};
       },
       label + ": the breakdown voltage can't be below the stand-off."},
      {"clamp below the typical breakdown",
       [](Part& p) {
         p.tvs[0].breakdown = Range{{}, 6.0, {}};
         p.tvs[0].clamp[0].volts = 5.5;
       },
       label + ": a clamping voltage can't be below the breakdown (or stand-off) voltage."},
      {"clamp above the stand-off, no breakdown",
       [](Part& p) {
         p.tvs[0].breakdown.reset();
         p.tvs[0].clamp[0].volts = 5.5;
       },
       ""},
      {"no clamp", [](Part& p) { p.tvs[0].clamp.clear(); },
       label + ": `clamp` gives the clamping voltage at a peak pulse current at least once."},
      {"clamp at 0 A", [](Part& p) { p.tvs[0].clamp[0].amps = 0.0; },
       label + ": a clamp's `amps` must be above 0 and at most 100000."},
      {"clamp at 5001 V", [](Part& p) { p.tvs[0].clamp[0].volts = 5001.0; },
       label + ": a clamping voltage can't be below the breakdown (or stand-off) voltage."},
      {"power 0 W", [](Part& p) { p.tvs[0].power->watts = 0.0; },
       label + ": `power.watts` must be above 0 and at most 1000000."},
      {"power 1000001 W", [](Part& p) { p.tvs[0].power->watts = 1000001.0; },
       label + ": `power.watts` must be above 0 and at most 1000000."},
      {"power 1000000 W", [](Part& p) { p.tvs[0].power->watts = 1000000.0; }, ""},
      {"reverse on a one-way part", [](Part& p) { p.tvs[0].reverse = TvsReverse{}; },
       label + ": only a bidirectional part has `reverse` figures."},
      {"reverse figures wrong",
       [](Part& p) {
         p.tvs[0].bidirectional = true;
         p.tvs[0].reverse = TvsReverse{5.0, {}, {}};
       },
       label +
           ", reverse: `clamp` gives the clamping voltage at a peak pulse current at least once."},
      {"cite of spaces", [](Part& p) { p.tvs[0].cite = "   "; },
       label +
           ": `cite` (where the datasheet gives the figures) and `note` take 1 to 300 characters."},
      {"note of 301 characters", [](Part& p) { p.tvs[0].note = std::string(301, 'n'); },
       label +
           ": `cite` (where the datasheet gives the figures) and `note` take 1 to 300 characters."},
  };
  part_check_expect_rows("smaj5", rows, FixtureInterfaces{});
}

// The sensor fixture with its first datasheet check's rule replaced.
std::function<void(Part&)> first_rule(Rule r) {
  return [r](Part& p) { p.checks[0].rule = r; };
}

TEST(DatasheetChecks, FirstFaultInOrder) {
  using namespace kv_library::rule;
  const std::string label = "Check `decoupling`";
  const PartCheckRow rows[] = {
      {"bad id", [](Part& p) { p.checks[0].id = ""; }, *check_name_id("Check", "")},
      {"id twice", [](Part& p) { p.checks[1].id = "decoupling"; }, label + " is defined twice."},
      {"blank message", [](Part& p) { p.checks[0].message = " \t"; },
       label + " needs a message of 1 to 400 characters."},
      {"message of 401", [](Part& p) { p.checks[0].message = std::string(401, 'm'); },
       label + " needs a message of 1 to 400 characters."},
      {"message of 400", [](Part& p) { p.checks[0].message = std::string(400, 'm'); }, ""},
      {"pin of no pin", first_rule(Capacitor{{"V+", "VCC"}, "100nF", Per::pin}),
       label + ": `VCC` is not a pin of "},
      {"supply of no pin", first_rule(Filtered{{"V+"}, {"VIN"}}),
       label + ": `VIN` is not a pin of "},
      {"connect one pin", first_rule(Connect{{"ADD0"}}),
       label + ": `connect` needs at least two pins."},
      {"connect one pin twice", first_rule(Connect{{"ADD0", "#4"}}), ""},
      {"capacitor unread", first_rule(Capacitor{{"V+"}, "lots", Per::pin}),
       label + ": `lots` is not a "},
      {"between, value unread", first_rule(CapacitorBetween{{"V+", "GND"}, "x", {}, {}}),
       label + ": `x` is not a "},
      {"between, max unread", first_rule(CapacitorBetween{{"V+", "GND"}, "1uF", "1nF", "y"}),
       label + ": `y` is not a "},
      {"between, below min", first_rule(CapacitorBetween{{"V+", "GND"}, "1uF", "2uF", {}}),
       label + ": the capacitor needs `min` ≤ `value` ≤ `max`."},
      {"between, above max", first_rule(CapacitorBetween{{"V+", "GND"}, "1uF", {}, "100nF"}),
       label + ": the capacitor needs `min` ≤ `value` ≤ `max`."},
      {"between, one pin by alias", first_rule(CapacitorBetween{{"V+", "VDD"}, "1uF", {}, {}}),
       label + ": `capacitorBetween` names two different pins."},
      {"between, one pin by number", first_rule(CapacitorBetween{{"#5", "V+"}, "1uF", {}, {}}),
       label + ": `capacitorBetween` names two different pins."},
      {"between, sound", first_rule(CapacitorBetween{{"V+", "GND"}, "1uF", "100nF", "10uF"}), ""},
      {"series unread", first_rule(Series{{"SDA"}, "z"}), label + ": `z` is not a "},
      {"pull without value", first_rule(kv_library::rule::Pull{{"SDA"}, PullDirection::up, {}}),
       ""},
      {"pull unread", first_rule(kv_library::rule::Pull{{"SDA"}, PullDirection::up, "w"}),
       label + ": `w` is not a "},
      {"crystal frequency unread", first_rule(kv_library::rule::Crystal{{"SCL", "SDA"}, "f", {}}),
       label + ": `f` is not a "},
      {"built-in load above 100 pF",
       first_rule(kv_library::rule::Crystal{{"SCL", "SDA"}, "32.768kHz", "101pF"}),
       label + ": `builtInLoad` is the load capacitance on each pin, above 0 and at most 100 pF."},
      {"built-in load 0", first_rule(kv_library::rule::Crystal{{"SCL", "SDA"}, "32.768kHz", "0F"}),
       label + ": `builtInLoad` is the load capacitance on each pin, above 0 and at most 100 pF."},
      {"built-in load 100 pF",
       first_rule(kv_library::rule::Crystal{{"SCL", "SDA"}, "32.768kHz", "100pF"}), ""},
      {"attached to no interface", first_rule(Attached{"spi"}),
       label + ": the part has no interface `spi`."},
      {"attached to its interface", first_rule(Attached{"i2c"}), ""},
      {"strap without pins", first_rule(Strap{{}, StrapLevel::high}),
       label + ": `strap` names the strapping pins."},
      {"filtered from nothing", first_rule(Filtered{{"V+"}, {}}),
       label + ": `filtered` names the filtered `pins` and the supply pins they are fed `from`."},
      {"filtered sound", first_rule(Filtered{{"V+"}, {"GND"}}), ""},
  };
  part_check_expect_rows("tmp117", rows, FixtureInterfaces{});
}

// The two-pin fixture made a crystal (the TVS entry dropped) with that change.
void as_crystal(Part& p, const std::function<void(CrystalSpec&)>& change) {
  p.category = Category::crystal;
  p.tvs.clear();
  CrystalSpec x;
  x.frequency = 16e6;
  x.load_capacitance = 18e-12;
  x.terminals = {"K", "A"};
  change(x);
  p.crystal = x;
}

TEST(CrystalChecks, FirstFaultInOrder) {
  const std::string two_pins = "`crystal.terminals` names the crystal's two pins.";
  const PartCheckRow rows[] = {
      {"sound crystal", [](Part& p) { as_crystal(p, [](CrystalSpec&) {}); }, ""},
      {"not a crystal part",
       [](Part& p) {
         as_crystal(p, [](CrystalSpec& x) { x.frequency = 0.0; });
         p.category = Category::passive;
       },
       "Only crystal parts (`\"category\": \"crystal\"`) describe a `crystal`."},
      {"frequency 0", [](Part& p) { as_crystal(p, [](CrystalSpec& x) { x.frequency = 0.0; }); },
       "`crystal.frequency` must be above 0 and at most 10000000000."},
      {"frequency NaN", [](Part& p) { as_crystal(p, [](CrystalSpec& x) { x.frequency = NAN; }); },
       "`crystal.frequency` must be above 0 and at most 10000000000."},
      {"load above 1 nF",
       [](Part& p) { as_crystal(p, [](CrystalSpec& x) { x.load_capacitance = 2e-9; }); },
       "`crystal.loadCapacitance` must be above 0 and at most 0.000000001."},
      {"esr infinite", [](Part& p) { as_crystal(p, [](CrystalSpec& x) { x.esr = INFINITY; }); },
       "`crystal.esr` must be above 0 and at most 1000000."},
      {"shunt 0", [](Part& p) { as_crystal(p, [](CrystalSpec& x) { x.shunt_capacitance = 0.0; }); },
       "`crystal.shuntCapacitance` must be above 0 and at most 0.000000001."},
      {"drive 0.2 W", [](Part& p) { as_crystal(p, [](CrystalSpec& x) { x.drive_level = 0.2; }); },
       "`crystal.driveLevel` must be above 0 and at most 0.1."},
      {"tolerance before stability",
       [](Part& p) {
         as_crystal(p, [](CrystalSpec& x) {
           x.tolerance_ppm = -1.0;
           x.stability_ppm = -1.0;
         });
       },
       "`crystal.tolerancePpm` must be above 0 and at most 10000."},
      {"stability 10001",
       [](Part& p) { as_crystal(p, [](CrystalSpec& x) { x.stability_ppm = 10001.0; }); },
       "`crystal.stabilityPpm` must be above 0 and at most 10000."},
      {"no terminals", [](Part& p) { as_crystal(p, [](CrystalSpec& x) { x.terminals.clear(); }); },
       ""},
      {"one terminal", [](Part& p) { as_crystal(p, [](CrystalSpec& x) { x.terminals = {"K"}; }); },
       two_pins},
      {"three terminals",
       [](Part& p) { as_crystal(p, [](CrystalSpec& x) {
                       x.terminals = {"K", "A", "#1"};
                     }); },
       two_pins},
      {"one pin by name and number",
       [](Part& p) { as_crystal(p, [](CrystalSpec& x) {
                       x.terminals = {"K", "#1"};
                     }); }, two_pins},
      {"terminal naming two pins",
       [](Part& p) {
         as_crystal(p, [](CrystalSpec& x) { x.terminals = {"K", "#2"}; });
         p.pins[1].name = "K";
       },
       "`crystal.terminals`: `K` names several pins; give one `#number`."},
      {"terminal of no pin",
       [](Part& p) { as_crystal(p, [](CrystalSpec& x) {
                       x.terminals = {"K", "X1"};
                     }); },
       "`X1` is not a pin of "},
  };
  part_check_expect_rows("smaj5", rows, FixtureInterfaces{});
}

// VDD and GND power pins, PA3 bidirectional and LED an output.
std::vector<Pin> base_pins() {
  return {Pin::make("1", "VDD", ElectricalType::power_in),
          Pin::make("2", "GND", ElectricalType::power_in),
          Pin::make("3", "PA3", ElectricalType::bidirectional),
          Pin::make("4", "LED", ElectricalType::output)};
}

Level volts(double v) {
  return Level{v};
}
Level relative(double times, double plus = 0.0) {
  return Level{RelativeLevel{"VDD", times, plus}};
}
LogicLevels part_check_at(std::string pin, double v) {
  LogicLevels l;
  l.at = SupplyPoint{std::move(pin), v};
  l.vil = volts(0.8);
  return l;
}

struct PinRow {
  const char* what;
  std::function<void(std::vector<Pin>&)> change;
  std::string expected;  // empty: the table passes
};

TEST(PinChecks, FirstFaultInOrder) {
  const PinRow rows[] = {
      {"sound table", [](auto&) {}, ""},
      {"empty table", [](auto& p) { p.clear(); }, ""},
      {"bad number", [](auto& p) { p[0].number = "1 "; },
       "Pin number `1 ` is not valid: use 1 to 32 letters, digits or `_ + - ~ / . !` (no spaces "
       "or `#`)."},
      {"bad name", [](auto& p) { p[2].name = "PA#3"; },
       "Pin 3 name `PA#3` is not valid: use 1 to 32 letters, digits or `_ + - ~ / . !` (no "
       "spaces or `#`)."},
      {"number twice", [](auto& p) { p[3].number = "3"; }, "Pin number 3 is listed twice."},
      {"numbers compare exactly", [](auto& p) { p[3].number = "a3", p[2].number = "A3"; }, ""},
      {"alias of own name", [](auto& p) { p[1].aliases = {"GND"}; }, ""},
      {"alias names a later pin", [](auto& p) { p[0].aliases = {"GND"}; },
       "Pin 1 alias `GND` is the name of pin 2."},
      {"bad alias", [](auto& p) { p[2].aliases = {""}; },
       "Pin 3 alias `` is not valid: use 1 to 32 letters, digits or `_ + - ~ / . !` (no spaces "
       "or `#`)."},
      {"shared alias of pins sharing a name",
       [](auto& p) {
         p[0].name = "GND";
         p[0].aliases = {"AGND"};
         p[1].aliases = {"AGND"};
       },
       ""},
      {"shared alias of differently named pins",
       [](auto& p) {
         p[0].name = "VSS";
         p[1].aliases = {"AGND"};
         p[0].aliases = {"AGND"};
         std::swap(p[0], p[1]);
       },
       "Alias `AGND` is used by pins named `GND` and `VSS`."},
      {"blank function",
       [](auto& p) {
         p[2].functions = {{"spi0", " "}};
       },
       "Pin 3 has an empty function."},
      {"spaced peripheral",
       [](auto& p) {
         p[2].functions = {{"spi 0", "SCK"}};
       },
       "Pin 3 function `spi 0.SCK` is not a function name: a peripheral and a signal are single "
       "words of at most 32 characters, like {\"spi0\": \"SCK\"}."},
      {"long function is cut",
       [](auto& p) {
         p[2].functions = {{std::string(40, 'p'), "SCK"}};
       },
       "Pin 3 function `" + std::string(40, 'p') +
           "…` is not a function name: a peripheral "
           "and a signal are single words of at most 32 characters, like {\"spi0\": \"SCK\"}."},
      {"function twice",
       [](auto& p) {
         p[2].functions = {{"spi0", "SCK"}, {"spi0", "SCK"}};
       },
       "Pin 3 lists function spi0.SCK twice."},
      {"one function on two pins",
       [](auto& p) {
         p[2].functions = p[3].functions = {{"spi0", "SCK"}};
       },
       ""},
      {"group of 32", [](auto& p) { p[2].group = std::string(32, 'g'); }, ""},
      {"group of 33", [](auto& p) { p[2].group = std::string(33, 'g'); },
       "Pin 3 needs a group name of 1 to 32 characters."},
      {"group of spaces", [](auto& p) { p[2].group = "  "; },
       "Pin 3 needs a group name of 1 to 32 characters."},
      {"power pin with levels", [](auto& p) { p[0].levels = {part_check_at("VDD", 3.3)}; },
       "Pin 1 (VDD) is a power or no-connect pin: it has no pull or logic levels."},
      {"power pin with LED current",
       [](auto& p) {
         p[0].led_current = Range{{}, {}, 0.02};
       },
       "Pin 1 (VDD): only a pin that drives an LED (an output, open-collector, tri-state, "
       "bidirectional or passive pin) sets an `ledCurrent`."},
      {"open-emitter LED pin",
       [](auto& p) {
         p[3].type = ElectricalType::open_emitter;
         p[3].led_current = Range{{}, {}, 0.02};
       },
       ""},
      {"LED current above 1 A",
       [](auto& p) {
         p[3].led_current = Range{{}, {}, 1.5};
       },
       "Pin 4 (LED) `ledCurrent` must be above 0 and at most 1."},
      {"pull resistance ceiling",
       [](auto& p) {
         p[2].pull = Pull{PullDirection::up, Range{{}, 2e9, {}}, {}, false, {}};
       },
       "Pin 3 (PA3) pull `ohms` must be above 0 and at most 1000000000."},
      {"pull resistance of a megohm",
       [](auto& p) {
         p[2].pull = Pull{PullDirection::up, Range{{}, 1e6, {}}, {}, false, {}};
       },
       ""},
      {"pull current order",
       [](auto& p) {
         p[2].pull = Pull{PullDirection::up, {}, Range{0.001, {}, 0.0001}, false, {}};
       },
       "Pin 3 (PA3) pull `current` must have min ≤ typ ≤ max."},
      {"levels with a note only",
       [](auto& p) {
         p[2].levels = {LogicLevels{}};
         p[2].levels[0].note = "n";
       },
       "Pin 3 (PA3) levels needs at least one of `vil`, `vih`, `vol` and `voh`."},
      {"supply of 0 V", [](auto& p) { p[2].levels = {part_check_at("VDD", 0.0)}; },
       "Pin 3 (PA3) levels: `at.volts` must be a supply voltage."},
      {"times above 2",
       [](auto& p) {
         p[2].levels = {LogicLevels{}};
         p[2].levels[0].vih = relative(2.5);
       },
       "Pin 3 (PA3) levels `vih` is out of range: give volts, or a supply pin with `times` above "
       "0 and at most 2."},
      {"times of 2",
       [](auto& p) {
         p[2].levels = {LogicLevels{}};
         p[2].levels[0].vih = relative(2.0);
       },
       ""},
      {"relative vil below vih at 3.3 V",
       [](auto& p) {
         p[2].levels = {LogicLevels{}};
         p[2].levels[0].vil = relative(0.3);
         p[2].levels[0].vih = volts(1.0);
       },
       ""},
      {"vil above relative vih",
       [](auto& p) {
         p[2].levels = {LogicLevels{}};
         p[2].levels[0].vil = volts(1.2);
         p[2].levels[0].vih = relative(0.3);
       },
       "Pin 3 (PA3) levels must have `vil` below `vih`."},
      {"equal vol and voh",
       [](auto& p) {
         p[2].levels = {LogicLevels{}};
         p[2].levels[0].vol = volts(1.0);
         p[2].levels[0].voh = volts(1.0);
       },
       "Pin 3 (PA3) levels must have `vol` below `voh`."},
      {"iol of 0",
       [](auto& p) {
         p[2].levels = {part_check_at("VDD", 3.3)};
         p[2].levels[0].iol = 0.0;
       },
       "Pin 3 (PA3) levels: `iol` is a current in amps, above 0 and at most 10."},
      {"iol of 10",
       [](auto& p) {
         p[2].levels = {part_check_at("VDD", 3.3)};
         p[2].levels[0].iol = 10.0;
       },
       ""},
      {"two entries at one supply",
       [](auto& p) {
         p[2].levels = {part_check_at("VDD", 3.3), part_check_at("VDD", 3.3000000001)};
       },
       "Pin 3 (PA3) has two `levels` entries at VDD = 3.3000000001 V."},
      {"two supplies at one voltage",
       [](auto& p) {
         p[2].levels = {part_check_at("VDD", 3.3), part_check_at("VDDIO", 3.3)};
       },
       ""},
      {"second entry without supply",
       [](auto& p) {
         p[2].levels = {part_check_at("VDD", 3.3), part_check_at("VDD", 5.0)};
         p[2].levels[1].at.reset();
       },
       "Pin 3 (PA3) has several `levels` entries: give each the supply voltage it holds `at`."},
  };
  for (const PinRow& row : rows) {
    std::vector<Pin> pins = base_pins();
    row.change(pins);
    EXPECT_EQ(check_part_pins(pins).value_or(""), row.expected) << row.what;
  }
}

TEST(PartEquality, FixturesEqualTheirCopiesAndTheirWrittenText) {
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(KV_TEST_DATA_DIR) + "/parts")) {
    const Part part = part_check_fixture(e.path().stem().string());
    const Part copy = part;
    EXPECT_EQ(copy, part) << e.path();
    std::string text;
    part.write_json(text);
    const auto back = parse_part_json(text);
    ASSERT_TRUE(back) << e.path();
    EXPECT_EQ(*back, part) << e.path();
  }
}

TEST(PartEquality, SingleMemberChanges) {
  const struct {
    const char* what;
    std::function<void(Part&)> change;
    bool equal;
  } rows[] = {
      {"keyword order",
       [](Part& p) {
         p.keywords = {"pin", "header"};
       },
       false},
      {"keyword repeated",
       [](Part& p) {
         p.keywords = {"header", "header"};
       },
       false},
      {"verification", [](Part& p) { p.verification = Verification::verified; }, false},
      {"provenance", [](Part& p) { p.provenance.notes = {"n"}; }, false},
      {"NaN", [](Part& p) { p.ratings->current = std::nan(""); }, false},
      {"empty manufacturer", [](Part& p) { p.manufacturer = ""; }, false},
      {"empty temperature", [](Part& p) { p.temperature = Range{}; }, false},
      {"footprint written out",
       [](Part& p) { p.packages[0].footprint.params = *p.packages[0].footprint.build(); }, false},
  };
  for (const auto& row : rows) {
    const Part part = part_check_fixture("header_1x4");
    Part changed = part;
    row.change(changed);
    EXPECT_EQ(changed == part, row.equal) << row.what;
  }

  Part zero = part_check_fixture("header_1x4");
  zero.ratings->current = 0.0;
  Part negative_zero = zero;
  negative_zero.ratings->current = -0.0;
  EXPECT_EQ(zero, negative_zero);
  Part nan = zero;
  nan.ratings->current = std::nan("");
  const Part nan_copy = nan;
  EXPECT_FALSE(nan == nan_copy);
}

TEST(TextRules, BadTextLengthCountsCharactersOfTheUntrimmedText) {
  std::string e300;
  for (int i = 0; i < 300; ++i) e300 += "é";
  const struct {
    std::string text;
    bool bad;
  } rows[] = {
      {"", true},
      {"   ", true},
      {"\u3000\t\u00a0", true},  // only Unicode white space
      {"a", false},
      {" a ", false},
      {e300, false},
      {e300 + "é", true},
      {" " + e300.substr(0, 298 * 2) + " ", false},  // 300 with both spaces
      {" " + e300.substr(0, 299 * 2) + " ", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(bad_text_length(row.text), row.bad) << row.text;
    EXPECT_EQ(is_bad_note(row.text), row.bad) << row.text;
  }
}

TEST(TextRules, DatesHoldOnlyTheirShape) {
  const struct {
    std::string_view text;
    bool ok;
  } rows[] = {
      {"2026-11-26", true},  {"2026-13-45", true},  {"0000-00-00", true},
      {"2026-1-26", false},  {"2026/11/26", false}, {"2026-11-26 ", false},
      {"2026-11-2a", false}, {"20261-1-26", false}, {"", false},
  };
  for (const auto& row : rows) {
    const auto bad = check_date("LCSC entry", row.text);
    EXPECT_EQ(!bad, row.ok) << row.text;
    if (bad) {
      EXPECT_EQ(*bad, "LCSC entry: `" + std::string(row.text) + "` is not a date like 2026-11-26.");
    }
  }
}

Citation cited(std::string title, std::optional<std::string> sections) {
  Citation c;
  c.title = std::move(title);
  c.revision = "A";
  c.sections = std::move(sections);
  return c;
}

TEST(ProvenanceChecks, FirstFaultInOrder) {
  const std::string verified =
      "Part `x` is marked verified but cites no source with a revision and sections; cite the "
      "datasheet revision and the tables or pages the data came from.";
  const struct {
    const char* what;
    std::function<void(Provenance&, Verification&)> change;
    std::string expected;
  } rows[] = {
      {"sound", [](Provenance&, Verification&) {}, ""},
      {"title of spaces", [](Provenance& p, Verification&) { p.sources[0].title = " \t "; },
       "Part `x`: every source needs a title."},
      {"upper-case hash",
       [](Provenance& p, Verification&) { p.sources[0].sha256 = std::string(64, 'A'); }, ""},
      {"hash with a g",
       [](Provenance& p, Verification&) { p.sources[0].sha256 = std::string(63, 'a') + "g"; },
       "Part `x`: `sha256` is the PDF's SHA-256, 64 hex digits."},
      {"hash of 63",
       [](Provenance& p, Verification&) { p.sources[0].sha256 = std::string(63, 'a'); },
       "Part `x`: `sha256` is the PDF's SHA-256, 64 hex digits."},
      {"file of 200",
       [](Provenance& p, Verification&) { p.sources[0].file = std::string(200, 'f'); }, ""},
      {"file of 201",
       [](Provenance& p, Verification&) { p.sources[0].file = std::string(201, 'f'); },
       "Part `x`: `file` is the PDF's name (1 to 200 characters, no folders)."},
      {"file in a folder", [](Provenance& p, Verification&) { p.sources[0].file = "ds/a.pdf"; },
       "Part `x`: `file` is the PDF's name (1 to 200 characters, no folders)."},
      {"file behind a backslash",
       [](Provenance& p, Verification&) { p.sources[0].file = "ds\\a.pdf"; },
       "Part `x`: `file` is the PDF's name (1 to 200 characters, no folders)."},
      {"blank file", [](Provenance& p, Verification&) { p.sources[0].file = " "; },
       "Part `x`: `file` is the PDF's name (1 to 200 characters, no folders)."},
      {"page 0",
       [](Provenance& p, Verification&) {
         p.sources[0].pages = {1, 0};
       },
       "Part `x`: `pages` count from 1."},
      {"second source untitled, first has a bad page",
       [](Provenance& p, Verification&) {
         p.sources.push_back(Citation{});
         p.sources[0].pages = {0};
       },
       "Part `x`: `pages` count from 1."},
      {"checked out of range", [](Provenance& p, Verification&) { p.checked = "2026-13-45"; }, ""},
      {"checked short month", [](Provenance& p, Verification&) { p.checked = "2026-1-26"; },
       "Part `x`: `2026-1-26` is not a date like 2026-11-26."},
      {"checked before verified",
       [](Provenance& p, Verification&) {
         p.checked = "2026/11/26";
         p.sources[0].sections.reset();
       },
       "Part `x`: `2026/11/26` is not a date like 2026-11-26."},
      {"verified without sections",
       [](Provenance& p, Verification&) { p.sources[0].sections.reset(); }, verified},
      {"verified without sources", [](Provenance& p, Verification&) { p.sources.clear(); },
       verified},
      {"user part without sections",
       [](Provenance& p, Verification& v) {
         p.sources[0].sections.reset();
         v = Verification::user;
       },
       ""},
      {"a later source cites both",
       [](Provenance& p, Verification&) {
         p.sources.insert(p.sources.begin(), cited("Note", std::nullopt));
       },
       ""},
  };
  for (const auto& row : rows) {
    Provenance p;
    p.sources.push_back(cited("DS", "7.3"));
    Verification v = Verification::verified;
    row.change(p, v);
    EXPECT_EQ(check_provenance(p, "Part `x`", v).value_or(""), row.expected) << row.what;
  }
}

// As expect_rows, through the whole part check.
void expect_part_rows(std::string_view name, std::span<const PartCheckRow> rows) {
  for (const PartCheckRow& row : rows) {
    Part part = part_check_fixture(name);
    row.change(part);
    const auto built = check_part(part, FixtureInterfaces{});
    if (row.expected.empty()) {
      EXPECT_TRUE(built) << row.what << ": " << built.error();
      continue;
    }
    ASSERT_FALSE(built) << row.what;
    const bool prefix = row.expected.back() == ' ';
    EXPECT_EQ(prefix ? built.error().substr(0, row.expected.size()) : built.error(), row.expected)
        << row.what;
  }
}

std::string repeat(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

Lcsc& entry(Part& p) {
  return p.sourcing.lcsc.at(0);
}

// A generic part: the value chosen in the design, its LCSC numbers by value.
std::function<void(Part&)> generic(std::optional<Unit> unit, std::vector<std::string> choices,
                                   std::optional<std::string> value) {
  return [=](Part& p) {
    p.value = ValueSpec{"Value", unit, choices, true};
    entry(p).value = value;
  };
}

void second_package(Part& p) {
  Package other = p.packages[0];
  other.name = "SOT-23-5 (reel)";
  other.aliases.clear();
  p.packages.push_back(other);
}

TEST(PartFieldChecks, FirstFaultInOrder) {
  const std::string lcsc = "LCSC C2862740: ";
  const std::string pin_values =
      " (write the value first, then its ratings: `10k ±1%`, `100nF 16V X7R`).";
  const PartCheckRow rows[] = {
      {"id", [](Part& p) { p.id = "TPS"; }, "Part `TPS` "},
      {"id before name",
       [](Part& p) {
         p.id = "user:";
         p.name = "";
       },
       "Part `user:` is not a valid id: "},
      {"name of 80 two-byte characters", [](Part& p) { p.name = repeat("ж", 80); }, ""},
      {"name of 81 characters", [](Part& p) { p.name = repeat("ж", 81); },
       "The part's name needs 1 to 80 characters."},
      {"name of spaces", [](Part& p) { p.name = "  "; },
       "The part's name needs 1 to 80 characters."},
      {"description", [](Part& p) { p.description = repeat("d", 601); },
       "The part's description needs 1 to 600 characters."},
      {"reference SW", [](Part& p) { p.reference = "SW"; }, ""},
      {"reference ABCD", [](Part& p) { p.reference = "ABCD"; }, ""},
      {"reference Sw", [](Part& p) { p.reference = "Sw"; },
       "Reference prefix `Sw` must be 1 to 4 capital letters (`U`, `R`, `SW`)."},
      {"reference SW1", [](Part& p) { p.reference = "SW1"; },
       "Reference prefix `SW1` must be 1 to 4 capital letters (`U`, `R`, `SW`)."},
      {"reference empty", [](Part& p) { p.reference = ""; },
       "Reference prefix `` must be 1 to 4 capital letters (`U`, `R`, `SW`)."},
      {"reference ABCDE", [](Part& p) { p.reference = "ABCDE"; },
       "Reference prefix `ABCDE` must be 1 to 4 capital letters (`U`, `R`, `SW`)."},
      {"reference Ä", [](Part& p) { p.reference = "Ä"; },
       "Reference prefix `Ä` must be 1 to 4 capital letters (`U`, `R`, `SW`)."},
      {"keyword blank",
       [](Part& p) {
         p.keywords = {"ldo", " "};
       },
       "The part's keywords needs 1 to 40 characters."},
      {"keyword of 41", [](Part& p) { p.keywords = {repeat("k", 41)}; },
       "The part's keywords needs 1 to 40 characters."},
      {"part number of 61", [](Part& p) { p.mpns = {repeat("m", 61)}; },
       "The part's part numbers needs 1 to 60 characters."},
      {"value label", generic(Unit::ohm, {}, "10k"), ""},
      {"value label blank",
       [](Part& p) {
         p.value = ValueSpec{};
         p.value->label = " ";
       },
       "The part's value label needs 1 to 40 characters."},
      {"unit and choices", generic(Unit::ohm, {"10k"}, "10k"),
       "A value has a `unit` or `choices`, not both."},
      {"LCSC C alone", [](Part& p) { entry(p).number = "C"; },
       "`C` is not an LCSC part number like C2040."},
      {"LCSC lower-case c", [](Part& p) { entry(p).number = "c2040"; },
       "`c2040` is not an LCSC part number like C2040."},
      {"LCSC letter after C", [](Part& p) { entry(p).number = "C20a"; },
       "`C20a` is not an LCSC part number like C2040."},
      {"LCSC listed twice", [](Part& p) { p.sourcing.lcsc.push_back(entry(p)); },
       "LCSC C2862740 is listed twice."},
      {"LCSC checked out of range", [](Part& p) { entry(p).checked = "2026-13-45"; }, ""},
      {"LCSC checked short month", [](Part& p) { entry(p).checked = "2026-1-05"; },
       "LCSC entry: `2026-1-05` is not a date like 2026-11-26."},
      {"LCSC mpn blank", [](Part& p) { entry(p).mpn = ""; },
       lcsc + "`mpn` needs 1 to 80 characters."},
      {"LCSC manufacturer of 81", [](Part& p) { entry(p).manufacturer = repeat("m", 81); },
       lcsc + "`manufacturer` needs 1 to 80 characters."},
      {"LCSC package by alias, case aside", [](Part& p) { entry(p).package = "dbv"; }, ""},
      {"LCSC package unknown", [](Part& p) { entry(p).package = "SOT-99"; },
       lcsc + "`SOT-99` is not a package of "},
      {"LCSC value on a part without", [](Part& p) { entry(p).value = "10k"; },
       lcsc + "only generic parts (with a `value`) list their numbers by value."},
      {"generic without the entry's value", generic(Unit::ohm, {}, std::nullopt),
       lcsc + "say which `value` this number is (`10k ±1%`, `100nF 16V X7R`)."},
      {"generic value not required",
       [](Part& p) {
         generic(Unit::ohm, {}, std::nullopt)(p);
         p.value->required = false;
       },
       ""},
      {"generic value blank", generic(Unit::ohm, {}, " "),
       lcsc + "`value` needs 1 to 80 characters."},
      {"resistance with its ratings", generic(Unit::ohm, {}, "10k ±1%"), ""},
      {"resistance of two words", generic(Unit::ohm, {}, "4.7 k 1%"), ""},
      {"ratings first", generic(Unit::ohm, {}, "±1% 10k"),
       lcsc + "`±1% 10k` doesn't start with a resistance" + pin_values},
      {"capacitance", generic(Unit::farad, {}, "100nF 16V X7R"), ""},
      {"not a capacitance", generic(Unit::farad, {}, "X7R 100nF"),
       lcsc + "`X7R 100nF` doesn't start with a capacitance" + pin_values},
      {"not a frequency", generic(Unit::hertz, {}, "fast"),
       lcsc + "`fast` doesn't start with a frequency" + pin_values},
      {"choice by its key", generic(std::nullopt, {"10k", "4k7"}, "4K7"), ""},
      {"not a choice", generic(std::nullopt, {"10k", "4k7"}, "4.7k"),
       lcsc + "`4.7k` is not one of the part's values: "},
      {"neither unit nor choices", generic(std::nullopt, {}, "anything"), ""},
      {"generic in two packages without package",
       [](Part& p) {
         generic(Unit::ohm, {}, "10k")(p);
         entry(p).package.reset();
         second_package(p);
       },
       lcsc + "the part comes in several packages; say which `package` this number is."},
      {"generic in two packages with package",
       [](Part& p) {
         generic(Unit::ohm, {}, "10k")(p);
         second_package(p);
       },
       ""},
      {"plain part in two packages without package",
       [](Part& p) {
         entry(p).package.reset();
         second_package(p);
       },
       ""},
      {"equivalent is the part", [](Part& p) { p.sourcing.equivalents = {"tps7a0233dbv"}; },
       "Equivalent `tps7a0233dbv` is the part itself or listed twice."},
      {"equivalent twice",
       [](Part& p) {
         p.sourcing.equivalents = {"tps7a02", "tps7a02"};
       },
       "Equivalent `tps7a02` is the part itself or listed twice."},
      {"equivalent of the user and from KiCad",
       [](Part& p) {
         p.sourcing.equivalents = {"user:ldo", "kicad:Device:R"};
       },
       ""},
      {"equivalent id", [](Part& p) { p.sourcing.equivalents = {"user:"}; },
       "Equivalent `user:`: Part `user:` is not a valid id: "},
      {"LCSC before equivalents",
       [](Part& p) {
         p.sourcing.equivalents = {"tps7a0233dbv"};
         entry(p).number = "C";
       },
       "`C` is not an LCSC part number like C2040."},
      {"extended blank", [](Part& p) { p.sourcing.extended = ""; },
       "The part's `extended` reason needs 1 to 300 characters."},
      {"datasheet over http", [](Part& p) { p.datasheet = "http://example.com/a.pdf"; }, ""},
      {"datasheet scheme in capitals", [](Part& p) { p.datasheet = "HTTPS://example.com"; },
       "Datasheet `HTTPS://example.com` must be a web address."},
      {"temperature at its bounds",
       [](Part& p) {
         p.temperature = Range{-273.0, 25.0, 400.0};
       },
       ""},
      {"temperature below absolute zero", [](Part& p) { p.temperature->min = -300.0; },
       "The operating temperature is in °C, from −273 to 400."},
      {"temperature out of range", [](Part& p) { p.temperature->min = 2000.0; },
       "The operating temperature has a value out of range."},
      {"temperature reversed",
       [](Part& p) {
         p.temperature = Range{85.0, {}, -40.0};
       },
       "The operating temperature must have min ≤ typ ≤ max."},
      {"temperature empty", [](Part& p) { p.temperature = Range{}; },
       "The operating temperature needs a min, typ or max."},
      {"active without cite", [](Part& p) { p.lifecycle = Lifecycle{}; }, ""},
      {"eol with a cite of spaces",
       [](Part& p) {
         p.lifecycle = Lifecycle{LifecycleStatus::eol, {}, "  ", {}};
       },
       "`lifecycle.cite` says where the maker gives the status (1 to 300 characters)."},
      {"nrnd without cite",
       [](Part& p) {
         p.lifecycle = Lifecycle{LifecycleStatus::nrnd, {}, {}, {}};
       },
       "`lifecycle.cite` says where the maker gives the status (1 to 300 characters)."},
      {"active with a blank cite",
       [](Part& p) {
         p.lifecycle = Lifecycle{LifecycleStatus::active, {}, "", {}};
       },
       "`lifecycle.cite` and `note` take 1 to 300 characters."},
      {"note of 301",
       [](Part& p) {
         p.lifecycle = Lifecycle{LifecycleStatus::eol, {}, "PCN 1", repeat("n", 301)};
       },
       "`lifecycle.cite` and `note` take 1 to 300 characters."},
      {"since a day the month lacks",
       [](Part& p) {
         p.lifecycle = Lifecycle{LifecycleStatus::active, "2024-02-30", {}, {}};
       },
       ""},
      {"since a year and month",
       [](Part& p) {
         p.lifecycle = Lifecycle{LifecycleStatus::active, "2100-12", {}, {}};
       },
       ""},
  };
  expect_part_rows("tps7a02", rows);

  for (const std::string since : {"1949", "2101", "2024-13", "2024-1", "2024-02-32", "2024-00",
                                  "2024-", "2024-02-01-01", "+024", "", "2024-02-3"}) {
    const PartCheckRow row{since.c_str(),
                  [&](Part& p) {
                    p.lifecycle = Lifecycle{LifecycleStatus::active, since, {}, {}};
                  },
                  "`lifecycle.since` is `YYYY`, `YYYY-MM` or `YYYY-MM-DD`, not `" + since + "`."};
    expect_part_rows("tps7a02", std::span(&row, 1));
  }
}

TEST(PartFieldChecks, RatingsAndProvenance) {
  const PartCheckRow rows[] = {
      {"only a note", [](Part& p) { p.ratings = Ratings{{}, {}, {}, {}, {}, "n"}; },
       "`ratings` needs a `current`, `saturation`, `trip`, `voltage` or `power`."},
      {"voltage at its ceiling", [](Part& p) { p.ratings->voltage = 100000.0; }, ""},
      {"voltage above", [](Part& p) { p.ratings->voltage = 100000.5; },
       "`ratings.voltage` must be above 0 and at most 100000."},
      {"current zero", [](Part& p) { p.ratings->current = 0.0; },
       "`ratings.current` must be above 0 and at most 10000."},
      {"current before voltage",
       [](Part& p) {
         p.ratings->voltage = -1.0;
         p.ratings->current = 10001.0;
       },
       "`ratings.current` must be above 0 and at most 10000."},
      {"saturation NaN", [](Part& p) { p.ratings->saturation = std::nan(""); },
       "`ratings.saturation` must be above 0 and at most 10000."},
      {"trip infinite", [](Part& p) { p.ratings->trip = INFINITY; },
       "`ratings.trip` must be above 0 and at most 10000."},
      {"power above", [](Part& p) { p.ratings->power = 100001.0; },
       "`ratings.power` must be above 0 and at most 100000."},
      {"long note", [](Part& p) { p.ratings->note = repeat("n", 1000); }, ""},
      {"blank note", [](Part& p) { p.ratings->note = " "; }, "`ratings.note` can't be empty."},
      {"verified without sections", [](Part& p) { p.verification = Verification::verified; },
       "Part `pin-header-1x04-2.54` is marked verified but cites no source with a revision and "
       "sections; cite the datasheet revision and the tables or pages the data came from."},
      {"untitled source", [](Part& p) { p.provenance.sources.push_back(Citation{}); },
       "Part `pin-header-1x04-2.54`: every source needs a title."},
      {"fields before packages",
       [](Part& p) {
         p.packages.clear();
         p.provenance.checked = "today";
       },
       "Part `pin-header-1x04-2.54`: `today` is not a date like 2026-11-26."},
      {"packages after fields", [](Part& p) { p.packages.clear(); },
       "A part needs at least one package."},
  };
  expect_part_rows("header_1x4", rows);
}

TEST(PartFieldChecks, GenericPartInTwoPackages) {
  const PartCheckRow rows[] = {
      {"as written", [](Part&) {}, ""},
      {"number without package", [](Part& p) { p.sourcing.lcsc[1].package.reset(); },
       "LCSC C25744: the part comes in several packages; say which `package` this number is."},
      {"number without value", [](Part& p) { p.sourcing.lcsc[2].value.reset(); },
       "LCSC C23162: say which `value` this number is (`10k ±1%`, `100nF 16V X7R`)."},
      {"tolerance first", [](Part& p) { p.sourcing.lcsc[2].value = "1% 4.7k"; },
       "LCSC C23162: `1% 4.7k` doesn't start with a resistance (write the value first, then its "
       "ratings: `10k ±1%`, `100nF 16V X7R`)."},
  };
  expect_part_rows("resistor_chip", rows);

  const Part part = part_check_fixture("resistor_chip");
  std::string offered;
  for (const Lcsc* l : part.lcsc_offers("10 kΩ", "R_0402_1005Metric")) offered += l->number;
  EXPECT_EQ(offered, "C25744");
  EXPECT_EQ(part.thermal_for("0402"), &part.thermal[1]);
}

}  // namespace
}  // namespace kv_library
