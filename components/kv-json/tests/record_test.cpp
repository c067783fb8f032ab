// Records on the three routes: object and array forms, presence rules, the
// sentences, the paths, and writing back.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "record_fixture.hpp"
#include "route_helper.hpp"

namespace fixture {
namespace {

constexpr auto RECORD_V = Via::Value;
constexpr auto RECORD_T = Via::Text;
constexpr auto RECORD_B = Via::Buffered;

const Case RECORD_CASES[] = {
    // Array form: only trailing defaulted fields may be left out; the length
    // named is the first required field without an element.
    {outcome<ThermalVias>, RECORD_V, "[0.3, 0.6, 3]",
     ". | invalid length 3, expected struct ThermalVias with 4 elements"},
    {outcome<ThermalVias>, RECORD_V, "[0.3, 0.6, 3, 3, 1]",
     ". | invalid length 5, expected fewer elements in array"},
    {outcome<ThermalVias>, RECORD_T, "[0.3, 0.6, 3, 3, 1]", ". | trailing characters at line 1 column 18"},
    {outcome<ThermalVias>, RECORD_B, "[0.3, 0.6, 3, 3, 1]",
     "| invalid length 5, expected 4 elements in sequence"},
    {outcome<ThermalVias>, RECORD_V, "[0.3, 0.6, 2.5, 3]",
     "[2] | invalid type: floating point `2.5`, expected u32"},
    {outcome<ThermalVias>, RECORD_V, "[0.3, 0.6, -1, 3]",
     "[2] | invalid value: integer `-1`, expected u32"},
    {outcome<ThermalVias>, RECORD_V, R"({"drill":1,"diameter":2,"columns":4294967296,"rows":0})",
     "columns | invalid value: integer `4294967296`, expected u32"},
    {outcome<ThermalVias>, RECORD_V, R"({"drill":1,"diameter":2,"columns":4294967295,"rows":0})",
     R"(ok {"drill":1.0,"diameter":2.0,"columns":4294967295,"rows":0})"},
    {outcome<ThermalVias>, RECORD_T, R"({"rows":0,"columns":2.0})",
     "columns | invalid type: floating point `2.0`, expected u32 at line 1 column 23"},
    {outcome<HeaderParams>, RECORD_V, "[2.54]",
     ". | invalid length 2, expected struct HeaderParams with 6 elements"},
    {outcome<HeaderParams>, RECORD_T, "[2.54, 2, 10]",
     R"(ok {"pitch":2.54,"rows":2,"pinsPerRow":10,"style":"vertical"})"},
    {outcome<HeaderParams>, RECORD_V, "[2.54, null, 10]", "[1] | invalid type: null, expected u32"},
    {outcome<Drill>, RECORD_V, "[]", R"(ok {"diameter":0.0})"},
    // Object form: missing, repeated and unknown keys.
    {outcome<ThermalVias>, RECORD_V, "{}", ". | missing field `drill`"},
    {outcome<ThermalVias>, RECORD_T, "{}", ". | missing field `drill` at line 1 column 1"},
    {outcome<ThermalVias>, RECORD_V, R"({"rows":1,"columns":1})", ". | missing field `drill`"},
    {outcome<ThermalVias>, RECORD_T, R"({"drill":1,"drill":2})",
     ". | duplicate field `drill` at line 1 column 18"},
    {outcome<ThermalVias>, RECORD_T, R"({"drill":1,"drill":})",
     ". | duplicate field `drill` at line 1 column 18"},
    {outcome<ThermalVias>, RECORD_V, R"({"drill":1,"drill":2,"diameter":1,"columns":1,"rows":1})",
     R"(ok {"drill":2.0,"diameter":1.0,"columns":1,"rows":1})"},
    {outcome<ThermalVias>, RECORD_V, R"({"Drill":1})",
     "Drill | unknown field `Drill`, expected one of `drill`, `diameter`, `columns`, `rows`"},
    {outcome<ThermalVias>, RECORD_T, R"({"dri\u006cl":1,"diameter":2,"columns":1,"rows":1})",
     R"(ok {"drill":1.0,"diameter":2.0,"columns":1,"rows":1})"},
    {outcome<SolderJumper>, RECORD_V, R"({"x":1})", "x | unknown field `x`, expected `pads`"},
    {outcome<PasteWindow>, RECORD_V, R"({"shape":1})",
     "shape | unknown field `shape`, expected `at` or `size`"},
    {outcome<Empty>, RECORD_V, R"({"":1})", " | unknown field ``, there are no fields"},
    {outcome<SettingParam>, RECORD_T, R"({"note":[1,{}],"param":"gain"})", R"(ok {"param":"gain"})"},
    // Kinds: a record is an object or an array, nothing else.
    {outcome<ThermalVias>, RECORD_V, R"("x")",
     ". | invalid type: string \"x\", expected struct ThermalVias"},
    {outcome<ThermalVias>, RECORD_T, "null",
     ". | invalid type: null, expected struct ThermalVias at line 1 column 4"},
    {outcome<ThermalVias>, RECORD_T, "", ". | EOF while parsing a value at line 1 column 0"},
    {outcome<ThermalVias>, RECORD_T, "[1,2,3,4] x", ". | trailing characters at line 1 column 11"},
    // Paths: innermost failure, optional steps add nothing, lists add [i].
    {outcome<Part>, RECORD_V,
     R"({"id":"u1","pins":[{"number":"1","name":"a","type":"smd"},["2","b","tht"],{"number":true,"name":"c","type":"smd"}]})",
     "pins[2].number | invalid type: boolean `true`, expected a string"},
    {outcome<Part>, RECORD_V,
     R"({"id":"u1","pins":[{"number":"1","name":"a","type":"smd"},{},{"name":"c"}]})",
     "pins[1] | missing field `number`"},
    {outcome<Part>, RECORD_V, R"({"id":"u1","pins":[{"number":"1","name":"a","type":"smd","colour":1}]})",
     "pins[0].colour | unknown field `colour`, expected one of `number`, `name`, `type`, "
     "`aliases`, "
     "`activeLow`, `drill`"},
    {outcome<Part>, RECORD_V,
     R"({"id":"u1","pins":[["1","a","smd"],["2","b","smd"],["3","c","smd"],["4","d",5]]})",
     "pins[3][2] | invalid type: integer `5`, expected string or map"},
    {outcome<Part>, RECORD_V, R"({"id":"u1","pins":[["1","a"]]})",
     "pins[0] | invalid length 2, expected struct Pin with 6 elements"},
    {outcome<Part>, RECORD_V, R"({"id":"u1","pins":[["1","a","smd",[],false,null,1]]})",
     "pins[0] | invalid length 7, expected fewer elements in array"},
    {outcome<Part>, RECORD_T, R"({"id":"u1","pins":[["1","a","smd",[],false,null,1]]})",
     "pins[0] | trailing characters at line 1 column 49"},
    {outcome<Part>, RECORD_V, R"({"id":"u1","pins":[],"vias":{"drill":"x"}})",
     "vias.drill | invalid type: string \"x\", expected f64"},
    {outcome<Part>, RECORD_V, R"({"id":"u1","pins":null})",
     "pins | invalid type: null, expected a sequence"},
    {outcome<Part>, RECORD_V, R"({"id":"u1","pins":{}})", "pins | invalid type: map, expected a sequence"},
    {outcome<Part>, RECORD_T, R"({"id":"u1","pins":[],"note":null,"vias":null})",
     R"(ok {"id":"u1","pins":[]})"},
    {outcome<Part>, RECORD_T, R"({"id":"u1","pins":[],"note":nul)",
     "note | EOF while parsing a value at line 1 column 31"},
    {outcome<Part>, RECORD_T, R"({"id":"u1","pins":[],"note":nux})",
     "note | expected ident at line 1 column 31"},
    {outcome<Part>, RECORD_V, R"({"id":"u","keywords":["a","b",5],"pins":[]})",
     "keywords[2] | invalid type: integer `5`, expected a string"},
    {outcome<Part>, RECORD_T,
     R"({"id":"u","pins":[{"number":"1","name":"a","type":"smd","drill":{"slot":[1]}}]})",
     "pins[0].drill.slot | invalid length 1, expected an array of length 2 at line 1 column 74"},
    {outcome<Part>, RECORD_V, R"({"id":"u","pins":[],"straps":{"b":"low","B":"high","a":"high"}})",
     R"(ok {"id":"u","pins":[],"straps":{"B":"high","a":"high","b":"low"}})"},
    {outcome<Part>, RECORD_T, R"({"id":"u","pins":[],"straps":{"a":"low","a":"high"}})",
     R"(ok {"id":"u","pins":[],"straps":{"a":"high"}})"},
    {outcome<Part>, RECORD_V, R"({"id":"u","pins":[],"straps":{"BOOT0":"LOW"}})",
     "straps.BOOT0 | unknown variant `LOW`, expected `high` or `low`"},
    // Text syntax between members and elements: the container's own path,
    // "?" where no key was captured.
    {outcome<Part>, RECORD_T, R"({"id":"u","pins":[{"number":"1" "name":"a"}]})",
     "pins[0].? | expected `,` or `}` at line 1 column 33"},
    {outcome<Part>, RECORD_T, R"({"id":"u","pins":[],})", "? | trailing comma at line 1 column 21"},
    {outcome<Part>, RECORD_T, R"({"id":"u","pins":[{"number":"1","na\x":"a"}]})",
     "pins[0].? | invalid escape at line 1 column 37"},
    {outcome<Part>, RECORD_T, R"({"id" "u"})", ". | expected `:` at line 1 column 7"},
    {outcome<Part>, RECORD_T, R"({"id")", ". | EOF while parsing an object at line 1 column 5"},
    {outcome<Part>, RECORD_T, R"({"id":"u","keywords":["a" "b"],"pins":[]})",
     "keywords | expected `,` or `]` at line 1 column 27"},
    {outcome<Part>, RECORD_T, R"({"id":"u","pins":[,1]})", "pins[0] | expected value at line 1 column 19"},
    {outcome<Part>, RECORD_T, R"({"id":"u","pins":[{"number":"1","name":"a","type":"smd"},])",
     "pins | trailing comma at line 1 column 58"},
    // Custom forms and flattened fields read through the same walk.
    {outcome<DraftPin>, RECORD_V, R"({"name":"SDA","number":7,"id":"p1"})",
     R"(ok {"number":"7","id":"p1","name":"SDA"})"},
    {outcome<DraftPin>, RECORD_T, R"(["A12","p1"])", R"(ok {"number":"A12","id":"p1"})"},
    {outcome<DraftPin>, RECORD_V, R"({"number":-1,"id":"p1"})", "number | pin numbers can't be negative"},
    {outcome<DraftPin>, RECORD_V, R"({"number":{},"id":"p1"})",
     R"(number | invalid type: map, expected a pin number such as "1", 1 or "A12")"},
    {outcome<DraftPin>, RECORD_V, R"({"number":"1"})", ". | missing field `id`"},
    {outcome<DraftPin>, RECORD_V, R"({"number":"1","x":1})",
     "x | unknown field `x`, expected one of `number`, `id`, `name`, `page`"},
    {outcome<Part>, RECORD_T, "{\"id\":\"u\",\n\"pins\":5}",
     "pins | invalid type: integer `5`, expected a sequence at line 2 column 8"},
};

TEST(Record, CasesOnEveryRoute) {
  for (const Case& c : RECORD_CASES) {
    EXPECT_EQ(c.run(c.via, c.json), c.expected) << c.json;
  }
}

TEST(Record, ObjectAndArrayFormsReadAlike) {
  const char* forms[] = {
      R"({"pitch":2.54,"pinsPerRow":10,"rows":2,"style":"smd","socket":true})",
      R"({"socket":true,"style":{"smd":null},"rows":2,"pinsPerRow":10,"pitch":2.54})",
      R"([2.54,2,10,"smd",true])",
  };
  for (const char* json : forms) {
    for (Via via : {RECORD_V, RECORD_T, RECORD_B}) {
      EXPECT_EQ(outcome<HeaderParams>(via, json),
                R"(ok {"pitch":2.54,"rows":2,"pinsPerRow":10,"style":"smd","socket":true})")
          << json;
    }
  }
}

TEST(Record, NestingBudget) {
  auto nested = [](int depth) {
    return R"({"params":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  for (Via via : {RECORD_V, RECORD_T}) {
    EXPECT_EQ(outcome<Extras>(via, nested(126)).substr(0, 2), "ok");
    EXPECT_NE(outcome<Extras>(via, nested(127)).find("recursion limit exceeded"),
              std::string::npos);
  }
}

// A table's key order, made at compile time: positions with their keys in byte
// order (upper case first).
constexpr kv_json::FieldInfo ORDER_FIELDS[] = {
    req<&HeaderParams::pitch>("pitch"),
    dflt<&HeaderParams::rows>("rows"),
    req<&HeaderParams::pins_per_row>("pinsPerRow"),
    dflt<&HeaderParams::style>("style"),
    dflt<&HeaderParams::socket>("socket"),
    dflt<&HeaderParams::pin1_right>("Pin1Right"),
};
static_assert(kv_json::key_order(ORDER_FIELDS) == std::array<std::uint8_t, 6>{5, 2, 0, 1, 4, 3});
static_assert(kv_json::key_order(THERMAL_VIAS_FIELDS) == std::array<std::uint8_t, 4>{2, 1, 0, 3});

// Notes the keys it is given; asks for them in key order or not.
class KeyLog final : public kv_json::Sink {
 public:
  explicit KeyLog(bool sorted) : sorted_(sorted) {}
  std::string keys;
  void null() override {}
  void boolean(bool) override {}
  void u64(std::uint64_t) override {}
  void i64(std::int64_t) override {}
  void f64(double) override {}
  void string(std::string_view) override {}
  void string_begin() override {}
  void string_piece(std::string_view) override {}
  void string_end() override {}
  void begin_array(std::size_t) override {}
  void end_array() override {}
  void begin_object(std::size_t) override { keys += "{"; }
  void key(std::string_view k) override { keys += std::string(k) + ","; }
  void end_object() override { keys += "}"; }
  bool prefers_sorted_keys() const noexcept override { return sorted_; }

 private:
  bool sorted_;
};

TEST(Record, KeyOrderOnlyForASinkThatPrefersIt) {
  static constexpr auto ORDER = kv_json::key_order(ORDER_FIELDS);
  static constexpr kv_json::RecordInfo SORTED{
      .expecting = "struct HeaderParams", .fields = ORDER_FIELDS, .key_order = ORDER};
  HeaderParams params;
  params.socket = true;
  for (const bool prefers : {false, true}) {
    KeyLog log(prefers);
    kv_json::write_record(SORTED, &params, log);
    EXPECT_EQ(log.keys, prefers ? "{Pin1Right,pinsPerRow,pitch,rows,socket,style,}"
                                : "{pitch,rows,pinsPerRow,style,socket,Pin1Right,}");
    // Without an order in the table, declaration order either way.
    KeyLog plain(prefers);
    kv_json::write_record(HEADER_PARAMS, &params, plain);
    EXPECT_EQ(plain.keys, "{pitch,rows,pinsPerRow,style,socket,}");
  }
}

TEST(Record, WritersAgreeOnEverySink) {
  Part part;
  part.id = "u1";
  part.pins.push_back({"1", "VDD", PadType::Tht, {"VCC"}, true, Drill{0.8, std::nullopt}});
  part.vias = ThermalVias{0.3, NAN, 2, 2};
  part.straps = {{"b", BootLevel::Low}, {"A", BootLevel::High}};
  const std::string compact = kv_json::to_json_text(part);
  EXPECT_EQ(compact,
            R"({"id":"u1","pins":[{"number":"1","name":"VDD","type":"tht","aliases":["VCC"],)"
            R"("activeLow":true,"drill":{"diameter":0.8}}],"vias":{"drill":0.3,"diameter":null,)"
            R"("columns":2,"rows":2},"straps":{"A":"high","b":"low"}})");
  EXPECT_EQ(kv_json::json_size(part), compact.size());
  EXPECT_EQ(kv_json::to_compact(kv_json::to_json_value(part)), compact);
  auto back = kv_json::parse_json_value(kv_json::to_json_pretty(part));
  ASSERT_TRUE(back);
  EXPECT_EQ(kv_json::to_compact(*back), compact);
}

}  // namespace
}  // namespace fixture
