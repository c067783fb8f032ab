// The library's value forms read inside small part-shaped records on every
// route, so that the paths of their failures show.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kv-json/record.hpp"
#include "kv-library/forms.hpp"
#include "kv-library/quantity.hpp"
#include "route_harness.hpp"

namespace kv_library {
namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::ListOf;
using kv_json::MapOf;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;
using kv_json::Tag;
using testing::RouteCase;

struct Levels {
  std::optional<Level> vil, vih, vol, voh;
};
constexpr FieldInfo LEVELS_FIELDS[] = {opt<&Levels::vil>("vil"), opt<&Levels::vih>("vih"),
                                       opt<&Levels::vol>("vol"), opt<&Levels::voh>("voh")};
constexpr RecordInfo LEVELS{"struct LogicLevels", LEVELS_FIELDS};
constexpr const RecordInfo& json_record(Tag<Levels>) {
  return LEVELS;
}

struct FormsPin {
  std::string number;
  std::vector<PinFunction> functions;
  std::vector<Levels> levels;
};
constexpr FieldInfo PIN_FIELDS[] = {req<&FormsPin::number, PinNumberCodec>("number"),
                                    dflt<&FormsPin::functions>("functions").skip_empty(),
                                    dflt<&FormsPin::levels>("levels").skip_empty()};
constexpr RecordInfo PIN{"struct Pin", PIN_FIELDS};
constexpr const RecordInfo& json_record(Tag<FormsPin>) {
  return PIN;
}

struct FormsDraftPin {
  std::optional<Number> number;
};
constexpr FieldInfo DRAFT_PIN_FIELDS[] = {opt<&FormsDraftPin::number>("number")};
constexpr RecordInfo DRAFT_PIN{"struct DraftPin", DRAFT_PIN_FIELDS};
constexpr const RecordInfo& json_record(Tag<FormsDraftPin>) {
  return DRAFT_PIN;
}

struct FormsLimit {
  std::vector<std::string> pins;
  std::optional<LimitBound> max;
};
constexpr FieldInfo LIMIT_FIELDS[] = {dflt<&FormsLimit::pins>("pins"), opt<&FormsLimit::max>("max")};
constexpr RecordInfo LIMIT{"struct Limit", LIMIT_FIELDS};
constexpr const RecordInfo& json_record(Tag<FormsLimit>) {
  return LIMIT;
}

struct Address {
  std::optional<std::uint8_t> base;
  std::vector<std::uint8_t> fixed;
  std::map<std::string, std::uint8_t> map;
};
constexpr FieldInfo ADDRESS_FIELDS[] = {
    opt<&Address::base, I2cAddressCodec>("base"),
    dflt<&Address::fixed, ListOf<I2cAddressCodec>>("fixed").skip_empty(),
    dflt<&Address::map, MapOf<I2cAddressCodec>>("map").skip_empty()};
constexpr RecordInfo ADDRESS{"struct RawAddress", ADDRESS_FIELDS};
constexpr const RecordInfo& json_record(Tag<Address>) {
  return ADDRESS;
}

struct FormsIdentity {
  std::vector<std::uint8_t> expect;
  std::optional<std::uint8_t> value;
};
constexpr FieldInfo IDENTITY_FIELDS[] = {
    dflt<&FormsIdentity::expect, HexBytesCodec>("expect").skip_empty(),
    opt<&FormsIdentity::value, HexByteCodec>("value")};
constexpr RecordInfo IDENTITY{"struct Identity", IDENTITY_FIELDS};
constexpr const RecordInfo& json_record(Tag<FormsIdentity>) {
  return IDENTITY;
}

struct Crystal {
  double frequency = 0.0;
  std::optional<double> load;
  std::optional<double> esr;
};
constexpr FieldInfo CRYSTAL_FIELDS[] = {
    req<&Crystal::frequency, UnitValueCodec<Unit::hertz>>("frequency"),
    opt<&Crystal::load, UnitValueCodec<Unit::farad>>("loadCapacitance"),
    opt<&Crystal::esr, UnitValueCodec<Unit::ohm>>("esr")};
constexpr RecordInfo CRYSTAL{"struct CrystalSpec", CRYSTAL_FIELDS};
constexpr const RecordInfo& json_record(Tag<Crystal>) {
  return CRYSTAL;
}

struct FormsBlockPart {
  std::map<std::string, WhenValue> when;
};
constexpr FieldInfo BLOCK_PART_FIELDS[] = {dflt<&FormsBlockPart::when>("when")};
constexpr RecordInfo BLOCK_PART{"struct BlockPart", BLOCK_PART_FIELDS};
constexpr const RecordInfo& json_record(Tag<FormsBlockPart>) {
  return BLOCK_PART;
}

// One record holding every form at a realistic depth.
struct FormsPart {
  std::vector<FormsPin> pins;
  std::vector<FormsLimit> absolute_maximum;
  std::vector<FormsDraftPin> draft_pins;
  std::optional<Address> address;
  std::optional<FormsIdentity> identity;
  std::optional<Crystal> crystal;
  std::vector<FormsBlockPart> parts;
};
constexpr FieldInfo PART_FIELDS[] = {dflt<&FormsPart::pins>("pins").skip_empty(),
                                     dflt<&FormsPart::absolute_maximum>("absoluteMaximum").skip_empty(),
                                     dflt<&FormsPart::draft_pins>("draftPins").skip_empty(),
                                     opt<&FormsPart::address>("address"),
                                     opt<&FormsPart::identity>("identity"),
                                     opt<&FormsPart::crystal>("crystal"),
                                     dflt<&FormsPart::parts>("parts").skip_empty()};
constexpr RecordInfo PART{"struct Part", PART_FIELDS};
constexpr const RecordInfo& json_record(Tag<FormsPart>) {
  return PART;
}

const RouteCase PIN_NUMBER_CASES[] = {
    {R"({"pins":[{"number":7}]})", R"(ok {"pins":[{"number":"7"}]})"},
    {R"({"pins":[{"number":"07"}]})", R"(ok {"pins":[{"number":"07"}]})"},
    {R"({"pins":[{"number":""}]})", R"(ok {"pins":[{"number":""}]})"},
    {R"({"pins":[{"number":18446744073709551615}]})",
     R"(ok {"pins":[{"number":"18446744073709551615"}]})"},
    {R"({"pins":[{"number":1},{"number":-1}]})", "pins[1].number | pin numbers can't be negative",
     "pins[1].number | pin numbers can't be negative at line 1 column 34"},
    {R"({"pins":[{"number":7.0}]})",
     R"(pins[0].number | invalid type: floating point `7.0`, expected a pin number such as "1", 1 or "A12")",
     R"(pins[0].number | invalid type: floating point `7.0`, expected a pin number such as "1", 1 or "A12" at line 1 column 22)"},
    {R"({"pins":[{"number":-0}]})",
     R"(pins[0].number | invalid type: floating point `-0.0`, expected a pin number such as "1", 1 or "A12")",
     R"(pins[0].number | invalid type: floating point `-0.0`, expected a pin number such as "1", 1 or "A12" at line 1 column 21)"},
    {R"({"pins":[{"number":1e0}]})",
     R"(pins[0].number | invalid type: floating point `1.0`, expected a pin number such as "1", 1 or "A12")",
     R"(pins[0].number | invalid type: floating point `1.0`, expected a pin number such as "1", 1 or "A12" at line 1 column 22)"},
    {R"({"pins":[{"number":true}]})",
     R"(pins[0].number | invalid type: boolean `true`, expected a pin number such as "1", 1 or "A12")",
     R"(pins[0].number | invalid type: boolean `true`, expected a pin number such as "1", 1 or "A12" at line 1 column 23)"},
    {R"({"pins":[{"number":null}]})",
     R"(pins[0].number | invalid type: null, expected a pin number such as "1", 1 or "A12")",
     R"(pins[0].number | invalid type: null, expected a pin number such as "1", 1 or "A12" at line 1 column 23)"},
    {R"({"pins":[{"number":["1"]}]})",
     R"(pins[0].number | invalid type: sequence, expected a pin number such as "1", 1 or "A12")",
     R"(pins[0].number | invalid type: sequence, expected a pin number such as "1", 1 or "A12" at line 1 column 19)"},
    // The wrapper adds no step: the draft pin's own key names the place.
    {R"({"draftPins":[{"number":12},{"number":null},{}]})",
     R"(ok {"draftPins":[{"number":"12"},{},{}]})"},
    {R"({"draftPins":[{"number":-3}]})", "draftPins[0].number | pin numbers can't be negative",
     "draftPins[0].number | pin numbers can't be negative at line 1 column 26"},
    {R"({"draftPins":[{"number":{}}]})",
     R"(draftPins[0].number | invalid type: map, expected a pin number such as "1", 1 or "A12")",
     R"(draftPins[0].number | invalid type: map, expected a pin number such as "1", 1 or "A12" at line 1 column 24)"},
};

TEST(PinNumber, ReadsOnEveryRoute) {
  testing::check_routes<FormsPart>(PIN_NUMBER_CASES);
}

const RouteCase LEVEL_CASES[] = {
    {R"({"pins":[{"number":"1","levels":[{"vil":0.8,"vih":3}]}]})",
     R"(ok {"pins":[{"number":"1","levels":[{"vil":0.8,"vih":3.0}]}]})"},
    {R"({"pins":[{"number":"1","levels":[{"vih":{"pin":"VDD","times":0.7}}]}]})",
     R"(ok {"pins":[{"number":"1","levels":[{"vih":{"pin":"VDD","times":0.7}}]}]})"},
    // Defaults are left out when written; minus zero counts as zero.
    {R"({"pins":[{"number":"1","levels":[{"vih":{"pin":"VDD","times":1,"plus":-0.0}}]}]})",
     R"(ok {"pins":[{"number":"1","levels":[{"vih":{"pin":"VDD"}}]}]})"},
    {R"({"pins":[{"number":"1","levels":[{"vih":{"plus":0.1,"pin":"VDD"}}]}]})",
     R"(ok {"pins":[{"number":"1","levels":[{"vih":{"pin":"VDD","plus":0.1}}]}]})"},
    // The later of a repeated key, on every route.
    {R"({"pins":[{"number":"1","levels":[{"vih":{"pin":"VDD","pin":"VCC"}}]}]})",
     R"(ok {"pins":[{"number":"1","levels":[{"vih":{"pin":"VCC"}}]}]})"},
    {R"({"pins":[{"number":"1","levels":[{"vil":null}]}]})",
     R"(ok {"pins":[{"number":"1","levels":[{}]}]})"},
    {R"({"pins":[{"number":"1"},{"number":"2"},{"number":"3"},{"number":"4","levels":[{"vih":{"times":0.7}}]}]})",
     "pins[3].levels[0].vih | a level relative to a supply needs its `pin`",
     "pins[3].levels[0].vih | a level relative to a supply needs its `pin` at line 1 column 97"},
    // An unknown key is refused before its value and before `pin` is missed.
    {R"({"pins":[{"number":"1","levels":[{"vih":{"times":0.7,"volts":[]}}]}]})",
     "pins[0].levels[0].vih | unknown field `volts`, expected one of `pin`, `times`, `plus`",
     "pins[0].levels[0].vih | unknown field `volts`, expected one of `pin`, `times`, `plus` at "
     "line 1 column 60"},
    {R"({"pins":[{"number":"1","levels":[{"vih":{"pin":"VDD","times":"0.7"}}]}]})",
     R"(pins[0].levels[0].vih.times | invalid type: string "0.7", expected f64)",
     R"(pins[0].levels[0].vih.times | invalid type: string "0.7", expected f64 at line 1 column 66)"},
    {R"({"pins":[{"number":"1","levels":[{"vih":"3.3"}]}]})",
     R"(pins[0].levels[0].vih | invalid type: string "3.3", expected volts, or {"pin": "VDD", "times": 0.7} (with an optional "plus" in volts))",
     R"(pins[0].levels[0].vih | invalid type: string "3.3", expected volts, or {"pin": "VDD", "times": 0.7} (with an optional "plus" in volts) at line 1 column 45)"},
    {R"({"pins":[{"number":"1","levels":[{"vih":[3.3]}]}]})",
     R"(pins[0].levels[0].vih | invalid type: sequence, expected volts, or {"pin": "VDD", "times": 0.7} (with an optional "plus" in volts))",
     R"(pins[0].levels[0].vih | invalid type: sequence, expected volts, or {"pin": "VDD", "times": 0.7} (with an optional "plus" in volts) at line 1 column 40)"},
};

TEST(Level, ReadsOnEveryRoute) {
  testing::check_routes<FormsPart>(LEVEL_CASES);
}

const RouteCase BOUND_CASES[] = {
    {R"({"absoluteMaximum":[{"max":5.5},{"max":3}]})",
     R"(ok {"absoluteMaximum":[{"pins":[],"max":5.5},{"pins":[],"max":3.0}]})"},
    // A relative bound always writes `plus`, 0 included.
    {R"({"absoluteMaximum":[{"max":{"plus":0,"pin":"IOVDD"}}]})",
     R"(ok {"absoluteMaximum":[{"pins":[],"max":{"pin":"IOVDD","plus":0.0}}]})"},
    {R"({"absoluteMaximum":[{"max":{"pin":"A","plus":0.5,"pin":"B"}}]})",
     R"(ok {"absoluteMaximum":[{"pins":[],"max":{"pin":"B","plus":0.5}}]})"},
    {R"({"absoluteMaximum":[{"max":[5.5,{"pin":"IOVDD","plus":0.5},[],[[4]]]}]})",
     R"(ok {"absoluteMaximum":[{"pins":[],"max":[5.5,{"pin":"IOVDD","plus":0.5},[],[[4.0]]]}]})"},
    {R"({"absoluteMaximum":[{"max":[]}]})", R"(ok {"absoluteMaximum":[{"pins":[],"max":[]}]})"},
    {R"({"absoluteMaximum":[{},{"max":{"pin":"VDD"}}]})",
     "absoluteMaximum[1].max | a relative limit needs `pin` and `plus`",
     "absoluteMaximum[1].max | a relative limit needs `pin` and `plus` at line 1 column 42"},
    {R"({"absoluteMaximum":[{"max":{}}]})",
     "absoluteMaximum[0].max | a relative limit needs `pin` and `plus`",
     "absoluteMaximum[0].max | a relative limit needs `pin` and `plus` at line 1 column 28"},
    {R"({"absoluteMaximum":[{"max":{"pin":"VDD","plus":0.3,"note":1}}]})",
     "absoluteMaximum[0].max | unknown field `note`, expected `pin` or `plus`",
     "absoluteMaximum[0].max | unknown field `note`, expected `pin` or `plus` at line 1 column 57"},
    {R"({"absoluteMaximum":[{"max":[3.6,"4"]}]})",
     R"(absoluteMaximum[0].max[1] | invalid type: string "4", expected volts, {"pin": "IOVDD", "plus": 0.5}, or a list of these (the lowest applies))",
     R"(absoluteMaximum[0].max[1] | invalid type: string "4", expected volts, {"pin": "IOVDD", "plus": 0.5}, or a list of these (the lowest applies) at line 1 column 35)"},
    {R"({"absoluteMaximum":[{"max":true}]})",
     R"(absoluteMaximum[0].max | invalid type: boolean `true`, expected volts, {"pin": "IOVDD", "plus": 0.5}, or a list of these (the lowest applies))",
     R"(absoluteMaximum[0].max | invalid type: boolean `true`, expected volts, {"pin": "IOVDD", "plus": 0.5}, or a list of these (the lowest applies) at line 1 column 31)"},
};

TEST(LimitBound, ReadsOnEveryRoute) {
  testing::check_routes<FormsPart>(BOUND_CASES);
}

TEST(LimitBound, ResolvesToTheLowestKnownValue) {
  const auto iovdd = [](std::string_view pin) -> std::optional<double> {
    if (pin == "IOVDD") return 3.3;
    return std::nullopt;
  };
  const auto none = [](std::string_view) -> std::optional<double> { return std::nullopt; };
  const LimitBound lowest{
      std::vector<LimitBound>{LimitBound{5.5}, LimitBound{RelativeBound{"IOVDD", 0.5}},
                              LimitBound{std::vector<LimitBound>{LimitBound{1.0}}}}};
  EXPECT_EQ(lowest.resolve(iovdd), 3.8);
  EXPECT_EQ(lowest.resolve(none), 5.5);  // the unknown supply and the inner list are passed over
  const LimitBound nan_first{std::vector<LimitBound>{LimitBound{std::nan("")}, LimitBound{4.0}}};
  EXPECT_EQ(nan_first.resolve(none), 4.0);
  EXPECT_EQ((LimitBound{RelativeBound{"VDD", 0.3}}.resolve(none)), std::nullopt);
  EXPECT_EQ(LimitBound{std::vector<LimitBound>{}}.resolve(none), std::nullopt);
}

TEST(LevelAndBound, SingleCallsMatchTheCodecs) {
  const Level level{RelativeLevel{"VDD", 0.7, 0.0}};
  std::string text;
  kv_json::CompactWriter w(text);
  write_level_json(level, w);
  EXPECT_EQ(text, R"({"pin":"VDD","times":0.7})");
  EXPECT_EQ(kv_json::to_compact(level_to_value(level)), text);
  const LimitBound bound{RelativeBound{"IOVDD", 0.0}};
  EXPECT_EQ(kv_json::to_compact(bound_to_value(bound)), R"({"pin":"IOVDD","plus":0.0})");
  auto v = kv_json::parse_json_value("[1,{\"pin\":\"A\",\"plus\":2}]");
  ASSERT_TRUE(v.has_value());
  kv_json::ValueSource src(*v);
  const auto read = read_limit_bound_json(src, kv_json::Link{});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(kv_json::to_json_text(*read), R"([1.0,{"pin":"A","plus":2.0}])");
  kv_json::Reader reader("68");
  kv_json::TextSource tsrc(reader);
  EXPECT_EQ(deserialize_i2c_address(tsrc, kv_json::Link{}).error().text(),
            "invalid type: integer `68`, expected a string at line 1 column 2");
}

TEST(LevelAndBound, NonFiniteVoltsWriteNull) {
  EXPECT_EQ(kv_json::to_json_text(Level{std::nan("")}), "null");
  EXPECT_EQ(kv_json::to_json_text(Level{RelativeLevel{"VDD", std::nan(""), 0.0}}),
            R"({"pin":"VDD","times":null})");
  EXPECT_EQ(kv_json::to_json_text(LimitBound{std::vector<LimitBound>{LimitBound{INFINITY}}}),
            "[null]");
}

const RouteCase WHEN_AND_FUNCTION_CASES[] = {
    {R"({"parts":[{"when":{"mode":["spi","i2c"],"pullUps":true,"bus":"a","none":[]}}]})",
     R"(ok {"parts":[{"when":{"bus":"a","mode":["spi","i2c"],"none":[],"pullUps":true}}]})"},
    {R"({"parts":[{"when":{"mode":"a","mode":"b"}}]})", R"(ok {"parts":[{"when":{"mode":"b"}}]})"},
    {R"({"parts":[{"when":{"mode":2}}]})",
     "parts[0].when.mode | invalid type: integer `2`, expected a choice, a list of choices, or "
     "true/false",
     "parts[0].when.mode | invalid type: integer `2`, expected a choice, a list of choices, or "
     "true/false at line 1 column 27"},
    {R"({"parts":[{"when":{"mode":null}}]})",
     "parts[0].when.mode | invalid type: null, expected a choice, a list of choices, or true/false",
     "parts[0].when.mode | invalid type: null, expected a choice, a list of choices, or true/false "
     "at line 1 column 30"},
    {R"({"parts":[{"when":{"mode":["spi",3]}}]})",
     "parts[0].when.mode[1] | invalid type: integer `3`, expected a string",
     "parts[0].when.mode[1] | invalid type: integer `3`, expected a string at line 1 column 34"},
    {R"({"pins":[{"number":"1","functions":[{"spi0":"SCK"},{"uart0":"TX"}]}]})",
     R"(ok {"pins":[{"number":"1","functions":[{"spi0":"SCK"},{"uart0":"TX"}]}]})"},
    {R"({"pins":[{"number":"1","functions":[{"spi0":"SCK","uart0":"TX"}]}]})",
     R"(pins[0].functions[0] | write one function per object, like [{"spi0": "SCK"}, {"uart0": "TX"}])",
     R"(pins[0].functions[0] | write one function per object, like [{"spi0": "SCK"}, {"uart0": "TX"}] at line 1 column 57)"},
    {R"({"pins":[{"number":"1","functions":[{}]}]})",
     R"(pins[0].functions[0] | a function needs one peripheral and signal, like {"spi0": "SCK"})",
     R"(pins[0].functions[0] | a function needs one peripheral and signal, like {"spi0": "SCK"} at line 1 column 37)"},
    {R"({"pins":[{"number":"1","functions":[{"spi0":1}]}]})",
     "pins[0].functions[0].spi0 | invalid type: integer `1`, expected a string",
     "pins[0].functions[0].spi0 | invalid type: integer `1`, expected a string at line 1 column "
     "45"},
    {R"({"pins":[{"number":"1","functions":[["spi0","SCK"]]}]})",
     R"(pins[0].functions[0] | invalid type: sequence, expected a one-entry object from peripheral to signal, like {"spi0": "SCK"})",
     R"(pins[0].functions[0] | invalid type: sequence, expected a one-entry object from peripheral to signal, like {"spi0": "SCK"} at line 1 column 36)"},
    {R"({"pins":[{"number":"1","functions":{"spi0":"SCK"}}]})",
     "pins[0].functions | invalid type: map, expected a sequence",
     "pins[0].functions | invalid type: map, expected a sequence at line 1 column 35"},
};

TEST(WhenAndPinFunction, ReadOnEveryRoute) {
  testing::check_routes<FormsPart>(WHEN_AND_FUNCTION_CASES);
}

const RouteCase HEX_CASES[] = {
    {R"({"address":{"base":"0x44","fixed":["0X44","0x4a","0x8","0x+8"],"map":{"b":"0x77","a":"0x08"}}})",
     R"(ok {"address":{"base":"0x44","fixed":["0x44","0x4A","0x08","0x08"],"map":{"a":"0x08","b":"0x77"}}})"},
    {R"({"address":{"base":"0x07"}})",
     "address.base | `0x07` is not a 7-bit I\u00B2C address: they run from 0x08 to 0x77.",
     "address.base | `0x07` is not a 7-bit I\u00B2C address: they run from 0x08 to 0x77. at line "
     "1 column 25"},
    {R"({"address":{"fixed":["0x44","0x044"]}})",
     "address.fixed[1] | write an I\u00B2C address as hex, like \"0x44\", not `0x044`.",
     "address.fixed[1] | write an I\u00B2C address as hex, like \"0x44\", not `0x044`. at line 1 "
     "column 35"},
    {R"({"address":{"map":{"x":68}}})",
     "address.map.x | invalid type: integer `68`, expected a string",
     "address.map.x | invalid type: integer `68`, expected a string at line 1 column 25"},
    {R"({"identity":{"expect":["0x00","0xff","0xD0"],"value":"0x0a"}})",
     R"(ok {"identity":{"expect":["0x00","0xFF","0xD0"],"value":"0x0A"}})"},
    // A byte text that does not parse fails at the list, which was read first.
    {R"({"identity":{"expect":["0x12","bad"]}})",
     "identity.expect | write a byte as hex, like \"0xD0\", not `bad`.",
     "identity.expect | write a byte as hex, like \"0xD0\", not `bad`. at line 1 column 36"},
    {R"({"identity":{"expect":["0x12",5]}})",
     "identity.expect[1] | invalid type: integer `5`, expected a string",
     "identity.expect[1] | invalid type: integer `5`, expected a string at line 1 column 31"},
    {R"({"identity":{"value":"D0"}})",
     "identity.value | write a byte as hex, like \"0xD0\", not `D0`.",
     "identity.value | write a byte as hex, like \"0xD0\", not `D0`. at line 1 column 25"},
};

TEST(HexBytes, ReadOnEveryRoute) {
  testing::check_routes<FormsPart>(HEX_CASES);
}

TEST(HexBytes, Grammar) {
  struct Case {
    std::string_view text;
    int byte;  // -1: refused
  };
  const Case cases[] = {{"0x00", 0},  {"0xff", 255}, {"0XFF", 255}, {"0xD0", 208}, {"0x8", 8},
                        {"0x+8", 8},  {"0x+F", 15},  {"0x", -1},    {"0x+", -1},   {"0x-", -1},
                        {"0x-8", -1}, {"0x++", -1},  {"0x123", -1}, {"44", -1},    {" 0x44", -1},
                        {"0x 4", -1}, {"0x4G", -1},  {"0xg", -1},   {"00x4", -1},  {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto byte = parse_hex_byte(c.text);
    EXPECT_EQ(byte.has_value(), c.byte >= 0);
    if (byte) {
      EXPECT_EQ(*byte, c.byte);
    } else {
      EXPECT_EQ(byte.error(),
                "write a byte as hex, like \"0xD0\", not `" + std::string(c.text) + "`.");
    }
  }
  EXPECT_EQ(parse_i2c_address("0x08"), 0x08);
  EXPECT_EQ(parse_i2c_address("0x77"), 0x77);
  EXPECT_FALSE(parse_i2c_address("0x78"));
  EXPECT_FALSE(parse_i2c_address("0xFF"));
  EXPECT_EQ(hex_byte_text(10), "0x0A");
  EXPECT_EQ(hex_byte_text(0x3C), "0x3C");
}

const RouteCase QUANTITY_CASES[] = {
    {R"({"crystal":{"frequency":"12 MHZ","loadCapacitance":"18pF","esr":"40"}})",
     "ok "
     "{\"crystal\":{\"frequency\":\"12MHz\",\"loadCapacitance\":\"18pF\",\"esr\":\"40\u03A9\"}}"},
    {R"({"crystal":{"frequency":"32.768kHz","loadCapacitance":"0.9pF"}})",
     R"(ok {"crystal":{"frequency":"32.768kHz","loadCapacitance":"900fF"}})"},
    {R"({"crystal":{"frequency":12000000}})",
     "crystal.frequency | invalid type: integer `12000000`, expected a string",
     "crystal.frequency | invalid type: integer `12000000`, expected a string at line 1 column 32"},
    {R"({"crystal":{"frequency":"1MHz","esr":"abc"}})",
     "crystal.esr | `abc` is not a resistance (write it like `10k`, `4k7` or `27R`).",
     "crystal.esr | `abc` is not a resistance (write it like `10k`, `4k7` or `27R`). at line 1 "
     "column 42"},
    {R"({"crystal":{"frequency":"12"}})", R"(ok {"crystal":{"frequency":"12Hz"}})"},
    {R"({"crystal":{"frequency":"x"}})",
     "crystal.frequency | `x` is not a frequency (write it like `12MHz` or `32.768kHz`).",
     "crystal.frequency | `x` is not a frequency (write it like `12MHz` or `32.768kHz`). at line "
     "1 column 27"},
};

TEST(Quantity, FieldsReadOnEveryRoute) {
  testing::check_routes<FormsPart>(QUANTITY_CASES);
}

}  // namespace
}  // namespace kv_library
