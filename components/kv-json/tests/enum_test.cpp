// Enumerations and the tagged forms on the three routes.
#include <gtest/gtest.h>

#include "record_fixture.hpp"
#include "route_helper.hpp"

namespace fixture {

struct Iface {
  std::vector<Requirement> requires_;
};
inline constexpr FieldInfo IFACE_FIELDS[] = {req<&Iface::requires_>("requires")};
inline constexpr RecordInfo IFACE{"struct InterfaceType", IFACE_FIELDS};
constexpr const RecordInfo& json_record(Tag<Iface>) {
  return IFACE;
}

struct Holder {
  std::optional<Setting> value;
  std::optional<Density> density;
  std::optional<Layer> layer;
  std::optional<UsbCModel> model;
};
inline constexpr FieldInfo HOLDER_FIELDS[] = {
    opt<&Holder::value>("value"), opt<&Holder::density>("density"), opt<&Holder::layer>("layer"),
    opt<&Holder::model>("model")};
inline constexpr RecordInfo HOLDER{"struct Holder", HOLDER_FIELDS};
constexpr const RecordInfo& json_record(Tag<Holder>) {
  return HOLDER;
}

// Settings that must load whatever their members hold.
struct Settings {
  BootLevel ai = BootLevel::Low;
  std::vector<Pin> byok;
};
inline constexpr FieldInfo SETTINGS_FIELDS[] = {
    dflt<&Settings::ai, kv_json::Lenient<kv_json::Codec<BootLevel>>>("ai"),
    dflt<&Settings::byok, kv_json::LenientList<kv_json::Codec<Pin>>>("byok")};
inline constexpr RecordInfo SETTINGS{"struct Settings", SETTINGS_FIELDS};
constexpr const RecordInfo& json_record(Tag<Settings>) {
  return SETTINGS;
}

namespace {

constexpr auto ENUM_V = Via::Value;
constexpr auto ENUM_T = Via::Text;
constexpr auto ENUM_B = Via::Buffered;

std::string pin_type(Via via, std::string_view type) {
  std::string json = R"({"number":"1","name":"a","type":)" + std::string(type) + "}";
  return outcome<Pin>(via, json);
}

const Case ENUM_CASES[] = {
    {outcome<Holder>, ENUM_V, R"({"density":"A","layer":{"F.SilkS":null}})",
     R"(ok {"density":"most","layer":"F.Silkscreen"})"},
    {outcome<Holder>, ENUM_B, R"({"layer":{"F.SilkS":{}}})", R"(ok {"layer":"F.Silkscreen"})"},
    {outcome<Holder>, ENUM_V, R"({"layer":{"F.SilkS":{}}})",
     "layer.F.SilkS | invalid type: map, expected unit"},
    {outcome<Holder>, ENUM_V, R"({"density":"D"})",
     "density | unknown variant `D`, expected one of `A`, `most`, `B`, `nominal`, `C`, `least`"},
    {outcome<Holder>, ENUM_T, R"({"model":"HRO-TYPE-C-31-M-12 "})",
     "model | unknown variant `HRO-TYPE-C-31-M-12 `, expected `HRO-TYPE-C-31-M-12` at line 1 "
     "column 30"},
    {outcome<Holder>, ENUM_V, R"({"density":null})", "ok {}"},
    {outcome<Holder>, ENUM_T, R"({"density":5})", "density | expected value at line 1 column 12"},
    // Tagged records: the tag anywhere, held members read afterwards and
    // recorded at the record's own place.
    {outcome<Iface>, ENUM_V,
     R"({"requires":[{"signals":["a"],"note":"n","kind":"pullUp"},["termination",["b"],"50R","m"]]})",
     R"(ok {"requires":[{"kind":"pullUp","signals":["a"],"note":"n"},)"
     R"({"kind":"termination","signals":["b"],"value":"50R","note":"m"}]})"},
    {outcome<Iface>, ENUM_V, R"({"requires":[{}]})", "requires[0] | missing field `kind`"},
    {outcome<Iface>, ENUM_T, R"({"requires":[[]]})",
     "requires[0] | missing field `kind` at line 1 column 14"},
    {outcome<Iface>, ENUM_V, R"({"requires":[{"Kind":"pullUp"}]})",
     "requires[0] | missing field `kind`"},
    {outcome<Iface>, ENUM_V, R"({"requires":[{"kind":"pullup"}]})",
     "requires[0].kind | unknown variant `pullup`, expected `pullUp` or `termination`"},
    {outcome<Iface>, ENUM_V, R"({"requires":[["pullUp"]]})",
     "requires[0] | invalid length 0, expected struct variant Requirement::PullUp with 2 elements"},
    {outcome<Iface>, ENUM_V, R"({"requires":[["pullUp",["a"]]]})",
     "requires[0] | invalid length 1, expected struct variant Requirement::PullUp with 2 elements"},
    {outcome<Iface>, ENUM_V, R"({"requires":[["pullUp",["a"],"n",1]]})",
     "requires[0] | invalid length 3, expected 2 elements in sequence"},
    {outcome<Iface>, ENUM_T, R"({"requires":[{"kind":"pullUp","kind":"pullUp"}]})",
     "requires[0] | duplicate field `kind` at line 1 column 36"},
    {outcome<Iface>, ENUM_T, R"({"requires":[{"kind":"pullUp","signals":[],"note":"n","note":"m"}]})",
     "requires[0] | duplicate field `note` at line 1 column 65"},
    {outcome<Iface>, ENUM_V, R"({"requires":[{"kind":"termination","signals":[],"note":"n"}]})",
     "requires[0] | missing field `value`"},
    {outcome<Iface>, ENUM_V, R"({"requires":[{"kind":"pullUp","signals":[],"note":"n","x":1}]})",
     "requires[0] | unknown field `x`, expected `signals` or `note`"},
    {outcome<Iface>, ENUM_V, R"({"requires":["pullUp"]})",
     "requires[0] | invalid type: string \"pullUp\", expected internally tagged enum Requirement"},
    {outcome<Iface>, ENUM_V, R"({"requires":[{"kind":5}]})",
     "requires[0].kind | invalid type: integer `5`, expected variant identifier"},
    {outcome<Iface>, ENUM_T, R"({"requires":[{"kind":"pullUp","signals":[1,]}]})",
     "requires[0].signals | trailing comma at line 1 column 44"},
    {outcome<Iface>, ENUM_V,
     R"({"requires":[{"kind":"termination","signals":[],"value":"v","note":"n","severity":null}]})",
     R"(ok {"requires":[{"kind":"termination","signals":[],"value":"v","note":"n"}]})"},
    // Adjacently tagged: parameters before the word are held.
    {outcome<Package>, ENUM_V,
     R"({"name":"p","footprint":{"params":{"package":"SOT-23-5"},"generator":"sot"}})",
     R"(ok {"name":"p","footprint":{"generator":"sot","params":{"package":"SOT-23-5","density":"nominal"}}})"},
    {outcome<Package>, ENUM_T,
     R"({"name":"p","footprint":{"generator":{"sot":null},"x":[{}],"params":["Q","C"]}})",
     R"(ok {"name":"p","footprint":{"generator":"sot","params":{"package":"Q","density":"least"}}})"},
    {outcome<Package>, ENUM_V,
     R"({"name":"p","footprint":{"generator":"sot","params":{"package":"Q","density":"x"}}})",
     "footprint.params.density | unknown variant `x`, expected one of `A`, `most`, `B`, `nominal`, "
     "`C`, `least`"},
    {outcome<Package>, ENUM_V,
     R"({"name":"p","footprint":{"params":{"package":"Q","density":"x"},"generator":"sot"}})",
     "footprint | unknown variant `x`, expected one of `A`, `most`, `B`, `nominal`, `C`, `least`"},
    {outcome<Package>, ENUM_V, R"({"name":"p","footprint":{"generator":"sot"}})",
     "footprint | missing field `params`"},
    {outcome<Package>, ENUM_V, R"({"name":"p","footprint":{"params":{}}})",
     "footprint | missing field `generator`"},
    {outcome<Package>, ENUM_V, R"({"name":"p","footprint":["sot"]})",
     "footprint | invalid length 1, expected adjacently tagged enum FootprintGenerator"},
    {outcome<Package>, ENUM_V, R"({"name":"p","footprint":["sot",{"package":"Q"},1]})",
     "footprint | invalid length 3, expected fewer elements in array"},
    {outcome<Package>, ENUM_V, R"({"name":"p","footprint":"sot"})",
     "footprint | invalid type: string \"sot\", expected adjacently tagged enum "
     "FootprintGenerator"},
    {outcome<Package>, ENUM_T, R"({"name":"p","footprint":{"generator":"sot","x":[1,,2]}})",
     "footprint.x | expected value at line 1 column 51"},
    {outcome<SotParams>, ENUM_B, R"(["SOT-23","most",1])",
     "| invalid length 3, expected 2 elements in sequence"},
    {outcome<SotParams>, ENUM_B, "[]", "| invalid length 0, expected struct SotParams with 2 elements"},
    {outcome<SotParams>, ENUM_B, R"({"package":"Q","package":"R"})", "| duplicate field `package`"},
    // Untagged: the first form that reads the whole value.
    {outcome<Holder>, ENUM_V, R"({"value":"10k"})", R"(ok {"value":"10k"})"},
    {outcome<Holder>, ENUM_T, R"({"value":{"param":"gain","note":1}})",
     R"(ok {"value":{"param":"gain"}})"},
    {outcome<Holder>, ENUM_V, R"({"value":{"param":3}})",
     "value | data did not match any variant of untagged enum Setting"},
    {outcome<Holder>, ENUM_T, R"({"value":10})",
     "value | data did not match any variant of untagged enum Setting at line 1 column 11"},
    // Lenient members drop what does not read, but not broken text.
    {outcome<Settings>, ENUM_V,
     R"({"ai":"bogus","byok":[{"number":"1","name":"a","type":"smd"},5,{"number":2}]})",
     R"(ok {"ai":"low","byok":[{"number":"1","name":"a","type":"smd"}]})"},
    {outcome<Settings>, ENUM_V, R"({"ai":"high","byok":{}})", R"(ok {"ai":"high","byok":[]})"},
    {outcome<Settings>, ENUM_T, R"({"ai":[1,]})", "ai | trailing comma at line 1 column 10"},
};

TEST(Enum, CasesOnEveryRoute) {
  for (const Case& c : ENUM_CASES) {
    EXPECT_EQ(c.run(c.via, c.json), c.expected) << c.json;
  }
}

// The one enumeration value in its forms, as each route words its refusals.
TEST(Enum, FormsPerRoute) {
  struct Row {
    Via via;
    std::string_view type;
    std::string_view expected;
  };
  const Row rows[] = {
      {ENUM_V, R"("tht")", R"(ok {"number":"1","name":"a","type":"tht"})"},
      {ENUM_T, R"({"tht" : null })", R"(ok {"number":"1","name":"a","type":"tht"})"},
      {ENUM_B, R"({"tht":null})", R"(ok {"number":"1","name":"a","type":"tht"})"},
      {ENUM_V, R"("SMD")",
       "type | unknown variant `SMD`, expected one of `smd`, `tht`, `npth`, `connector`"},
      {ENUM_V, R"({"huge":null})",
       "type | unknown variant `huge`, expected one of `smd`, `tht`, `npth`, `connector`"},
      {ENUM_V, R"({"smd":1})", "type.smd | invalid type: integer `1`, expected unit"},
      {ENUM_V, R"({"smd":{}})", "type.smd | invalid type: map, expected unit"},
      {ENUM_V, "{}", "type | invalid value: map, expected map with a single key"},
      {ENUM_V, R"({"smd":null,"tht":null})",
       "type | invalid value: map, expected map with a single key"},
      {ENUM_V, "null", "type | invalid type: null, expected string or map"},
      {ENUM_V, "[]", "type | invalid type: sequence, expected string or map"},
      {ENUM_B, "0", "| invalid type: integer `0`, expected string or map"},
      {ENUM_T, "null", "type | expected value at line 1 column 33"},
      {ENUM_T, "{}", "type | expected value at line 1 column 34"},
      {ENUM_T, R"({"smd":null,"tht":null})", "type | expected value at line 1 column 43"},
      {ENUM_T, R"({"smd" null})", "type | expected `:` at line 1 column 40"},
      {ENUM_T, R"({"smd": nul})", "type.smd | expected ident at line 1 column 44"},
      {ENUM_T, R"({"smd": 0})",
       "type.smd | invalid type: integer `0`, expected unit at line 1 column 41"},
      {ENUM_T, R"({5: null})", "type | key must be a string at line 1 column 34"},
      // The pin's own brace closes the enumeration; the pin then meets the end.
      {ENUM_T, R"({"smd": null)", "? | EOF while parsing an object at line 1 column 45"},
  };
  for (const Row& r : rows) EXPECT_EQ(pin_type(r.via, r.type), r.expected) << r.type;
}

TEST(Enum, BufferedTagMayNameTheVariantByPosition) {
  EXPECT_EQ(outcome<Requirement>(ENUM_B, R"({"kind":1,"signals":[],"value":"v","note":"n"})"),
            R"(ok {"kind":"termination","signals":[],"value":"v","note":"n"})");
  EXPECT_EQ(outcome<Requirement>(ENUM_B, R"({"kind":2})"),
            "| invalid value: integer `2`, expected variant index 0 <= i < 2");
  EXPECT_EQ(outcome<Requirement>(ENUM_V, R"({"kind":1})"),
            "kind | invalid type: integer `1`, expected variant identifier");
}

}  // namespace
}  // namespace fixture
