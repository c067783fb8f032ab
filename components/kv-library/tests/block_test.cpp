// Library blocks: the fixture blocks read, pass their checks and write back
// their keys; the conditions, parameters and configurations; and the sentences
// of the block and configuration checks, one table per step.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "block_fixture.hpp"
#include "kv-json/sink.hpp"
#include "kv-library/block.hpp"

namespace kv_library {
namespace {

using kv_json::Value;
using testing::FixtureLibrary;

const FixtureLibrary& block_library() {
  static const FixtureLibrary lib(KV_TEST_DATA_DIR);
  return lib;
}

TEST(BlockFixtures, ReadPassAndWriteBackTheirKeys) {
  const FixtureLibrary& lib = block_library();
  ASSERT_EQ(lib.blocks().size(), 3u);
  ASSERT_EQ(lib.interfaces().size(), 8u);
  for (const auto& f : testing::json_files(std::string(KV_TEST_DATA_DIR) + "/blocks")) {
    auto v = kv_json::parse_json_value(testing::read_text_file(f));
    ASSERT_TRUE(v) << f;
    auto block = Block::read_with_path(*v);
    ASSERT_TRUE(block) << f << ": " << kv_json::error_path_text(block.error().path) << " | "
                       << block.error().error.text();
    EXPECT_EQ(check_block(*block, lib), std::nullopt) << f;
    const Value written = block->to_value();
    std::vector<std::string_view> keys, wrote;
    for (const auto& m : v->object()) keys.push_back(m.key);
    for (const auto& m : written.object()) wrote.push_back(m.key);
    EXPECT_EQ(wrote, keys) << f;
    auto again = Block::read_with_path(written);
    ASSERT_TRUE(again) << f;
    EXPECT_EQ(*again, *block) << f;
  }
}

Value parse(std::string_view json) {
  auto v = kv_json::parse_json_value(json);
  EXPECT_TRUE(v) << json;
  return v ? *v : Value();
}

Configuration config_of(std::string_view json) {
  Configuration c;
  const Value v = parse(json);
  for (const auto& m : v.object()) c.emplace(m.key, m.value);
  return c;
}

std::optional<When> when_of(std::string_view json) {
  if (json.empty()) return std::nullopt;
  auto w = kv_json::from_value<When>(parse(json));
  EXPECT_TRUE(w) << json;
  return w ? *w : When{};
}

TEST(BlockConditions, WhenHolds) {
  struct Row {
    std::string_view when;  // empty: absent
    std::string_view config;
    bool holds;
  };
  const Row rows[] = {
      {"", R"({"output":"3.3V"})", true},
      {"{}", R"({"output":"3.3V"})", true},
      {R"({"output":"5V"})", R"({"output":"3.3V"})", false},
      {R"({"output":"3.3V"})", R"({"output":"3.3V"})", true},
      {R"({"output":["3.3V","5V"]})", R"({"output":"3.3V"})", true},
      {R"({"output":[]})", R"({"output":"3.3V"})", false},
      {R"({"levelShift":true})", R"({"levelShift":"true"})", false},
      {R"({"levelShift":true})", R"({"levelShift":true})", true},
      {R"({"levelShift":false})", R"({"levelShift":true})", false},
      {R"({"gain":"2"})", R"({"output":"3.3V"})", false},
      {R"({"a":"x","b":true})", R"({"a":"x","b":false})", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(when_holds(when_of(r.when), config_of(r.config)), r.holds)
        << r.when << " " << r.config;
  }
}

Parameter param_of(std::string_view json) {
  auto p = kv_json::from_value<Parameter>(parse(json));
  EXPECT_TRUE(p) << json;
  return p ? *p : Parameter{};
}

TEST(BlockParameters, CheckValue) {
  const std::string_view output =
      R"({"id":"output","label":"O","kind":"choice","choices":["3.3V","5V"],"default":"5V"})";
  const std::string_view flag = R"({"id":"pullUps","label":"P","kind":"flag","default":true})";
  const std::string_view volts =
      R"({"id":"vin","label":"V","kind":"value","unit":"volt","default":"12V"})";
  struct Row {
    std::string_view param, value;
    std::optional<std::string_view> error;
  };
  const Row rows[] = {
      {output, R"("5V")", std::nullopt},
      {output, R"("12V")", "Parameter `output` takes one of 3.3V, 5V."},
      {output, "true", "Parameter `output` takes one of 3.3V, 5V."},
      {flag, "false", std::nullopt},
      {flag, R"("yes")", "Parameter `pullUps` takes true or false."},
      {volts, R"("10.8V")", std::nullopt},
      {volts, "12", "Parameter `vin` takes a voltage like the default."},
      {volts, R"("12A")",
       "Parameter `vin`: `12A` is not a voltage (write it like `3.3V` or `3V3`)."},
  };
  for (const Row& r : rows) {
    const auto e = param_of(r.param).check_value(parse(r.value));
    EXPECT_EQ(e, r.error ? std::optional<std::string>(*r.error) : std::nullopt) << r.value;
  }
}

Block block_of(std::string_view json) {
  auto b = Block::read_with_path(parse(json));
  EXPECT_TRUE(b) << json;
  return b ? *b : Block{};
}

// A pull-up between a supply port and a line port, its package chosen by a
// parameter; the rows of the check tables change one thing of it.
constexpr std::string_view BASE = R"({
  "id": "pull-up", "name": "Pull-up", "description": "A resistor from a line to the supply.",
  "category": "passive",
  "parameters": [
    {"id": "size", "label": "Size", "kind": "choice", "choices": ["0402", "0603"], "default": "0402"},
    {"id": "fit", "label": "Fit", "kind": "flag", "default": true}],
  "ports": [
    {"id": "VDD", "description": "Supply", "interface": "power", "role": "sink"},
    {"id": "SIG", "description": "The line", "direction": "openDrain"}],
  "parts": [{"id": "r1", "part": "resistor", "value": "10k", "package": {"param": "size"}}],
  "nets": [{"name": "VDD", "pins": ["VDD", "r1.1"]}, {"name": "SIG", "pins": ["SIG", "r1.2"]}],
  "provenance": {}, "verification": "unverified"})";

TEST(BlockParameters, ResolveParameters) {
  const Block b = block_of(BASE);
  auto all = b.resolve_parameters({});
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, config_of(R"({"fit":true,"size":"0402"})"));
  auto given = b.resolve_parameters({{"size", Value("0603")}});
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, config_of(R"({"fit":true,"size":"0603"})"));
  EXPECT_EQ(b.resolve_parameters({{"sise", Value("0603")}}).error(),
            "`sise` is not a parameter of Pull-up: did you mean `size`?");
  EXPECT_EQ(b.resolve_parameters({{"fit", Value("yes")}}).error(),
            "Parameter `fit` takes true or false.");
  Block none = b;
  none.parameters.clear();
  EXPECT_EQ(none.resolve_parameters({{"x", Value(1u)}}).error(),
            "`x` is not a parameter of Pull-up: it has none.");
}

TEST(BlockParameters, ResolveSetting) {
  Block b = block_of(BASE);
  b.parameters.push_back(
      param_of(R"({"id":"r","label":"R","kind":"value","unit":"ohm","default":"10k"})"));
  const Configuration c = config_of(R"({"fit":true,"r":"4k7","size":"0603"})");
  const auto text = [&](std::string_view param, std::optional<Unit> unit) {
    auto r = b.resolve_setting(c, SettingParam{std::string(param)}, unit);
    return r ? (*r ? **r : std::string("<none>")) : "error: " + r.error();
  };
  EXPECT_EQ(text("size", Unit::volt), "0603");
  EXPECT_EQ(text("size", std::nullopt), "0603");
  EXPECT_EQ(text("r", Unit::ohm), "4k7");
  EXPECT_EQ(text("r", Unit::volt), "error: parameter `r` is a resistance, not a voltage.");
  EXPECT_EQ(text("fit", std::nullopt), "error: parameter `fit` is a flag, not a value.");
  EXPECT_EQ(text("gain", std::nullopt),
            R"(error: `{"param": "gain"}` names an unknown parameter.)");
  EXPECT_EQ(**b.resolve_setting(c, std::string("0805"), Unit::ohm), "0805");
}

TEST(BlockParameters, Configurations) {
  Block b = block_of(BASE);
  b.parameters = {
      param_of(
          R"({"id":"conv","label":"C","kind":"choice","choices":["a","b","c"],"default":"a"})"),
      param_of(R"({"id":"x","label":"X","kind":"flag","default":false})"),
      param_of(R"({"id":"v","label":"V","kind":"value","unit":"volt","default":"5V"})"),
      param_of(R"({"id":"w","label":"W","kind":"flag","default":false})")};
  auto list = b.configurations();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 12u);
  EXPECT_EQ(list->front(), config_of(R"({"conv":"a","v":"5V","w":true,"x":true})"));
  EXPECT_EQ((*list)[1], config_of(R"({"conv":"a","v":"5V","w":false,"x":true})"));
  EXPECT_EQ((*list)[2], config_of(R"({"conv":"a","v":"5V","w":true,"x":false})"));
  EXPECT_EQ(list->back(), config_of(R"({"conv":"c","v":"5V","w":false,"x":false})"));
  b.parameters = {};
  ASSERT_EQ(b.configurations()->size(), 1u);
  EXPECT_TRUE(b.configurations()->front().empty());
  // 16 x 17 = 272 choices.
  std::string a16, a17;
  for (int i = 0; i < 17; ++i) {
    const std::string item = (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    if (i < 16) a16 += item;
    a17 += item;
  }
  b.parameters = {param_of(R"({"id":"a","label":"A","kind":"choice","choices":[)" + a16 +
                           R"(],"default":"0"})"),
                  param_of(R"({"id":"b","label":"B","kind":"choice","choices":[)" + a17 +
                           R"(],"default":"0"})")};
  EXPECT_EQ(b.configurations().error(),
            "The block has more than 256 combinations of choices; split it.");
  EXPECT_EQ(configuration_label("boom.", true, config_of(R"({"b":true,"a":"x y"})")),
            R"(boom. (with a = "x y", b = true))");
  EXPECT_EQ(configuration_label("boom.", false, {}), "boom.");
}

// Eight flags make 256 configurations, every one tried; a ninth is refused
// before any trial.
TEST(BlockChecks, TwoHundredFiftySixConfigurationsAtMost) {
  Block b = block_of(BASE);
  b.parameters.clear();
  b.parts[0].package = std::string("0402");
  for (int i = 0; i < 8; ++i) {
    b.parameters.push_back(param_of(R"({"id":"f)" + std::to_string(i) +
                                    R"(","label":"F","kind":"flag","default":true})"));
  }
  const auto list = b.configurations();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 256u);
  EXPECT_EQ(check_block(b, block_library()), std::nullopt);
  b.parameters.push_back(param_of(R"({"id":"g","label":"G","kind":"flag","default":true})"));
  EXPECT_EQ(check_block(b, block_library()),
            "`pull-up`: The block has more than 256 combinations of choices; split it.");
}

TEST(BlockLayout, ActiveIsolation) {
  Block b = block_of(BASE);
  const Configuration on = config_of(R"({"fit":true,"size":"0402"})");
  EXPECT_EQ(b.layout.active_isolation(on), std::nullopt);
  b.layout.isolation.emplace();
  EXPECT_EQ(b.layout.active_isolation(on)->size(), 0u);
  b.layout.isolation->push_back({{"r1"}, {"SIG"}, 2.0, std::nullopt, when_of(R"({"fit":false})")});
  b.layout.isolation->push_back({{"r1"}, {"VDD"}, 2.0, std::nullopt, std::nullopt});
  const auto active = b.layout.active_isolation(on);
  ASSERT_EQ(active->size(), 1u);
  EXPECT_EQ(active->front(), &(*b.layout.isolation)[1]);
}

template <class T>
T record_of(std::string_view json) {
  auto r = kv_json::from_value<T>(parse(json));
  EXPECT_TRUE(r) << json;
  return r ? *r : T{};
}
const auto block_test_port = record_of<Port>;
const auto block_part = record_of<BlockPart>;
const auto net = record_of<BlockNet>;
const auto nc = record_of<BlockNc>;
const auto step = record_of<FirmwareStep>;
const auto isolation = record_of<BlockIsolation>;

constexpr std::string_view FIRST = R"( (with fit = true, size = "0402"))";

struct CheckRow {
  std::function<void(Block&)> change;
  std::string_view expected;         // "pass", or the message after "`pull-up`: "
  bool first_configuration = false;  // the message ends with FIRST
};

void expect_rows(std::span<const CheckRow> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Block b = block_of(BASE);
    rows[i].change(b);
    const auto got = check_block(b, block_library());
    if (rows[i].expected == "pass") {
      EXPECT_EQ(got, std::nullopt) << "row " << i;
      continue;
    }
    std::string want = "`" + b.id + "`: " + std::string(rows[i].expected);
    if (rows[i].first_configuration) want += FIRST;
    EXPECT_EQ(got, want) << "row " << i;
  }
}

TEST(BlockChecks, DocumentSteps) {
  const CheckRow rows[] = {
      {[](Block&) {}, "pass"},
      {[](Block& b) { b.id = "Pull_Up"; },
       "Block `Pull_Up` is not a valid id: use 1 to 64 lowercase letters, digits, `-`, `_` or "
       "`.`, starting with a letter or digit."},
      {[](Block& b) { b.description = " \u00A0 "; }, "a block needs a name and a description."},
      {[](Block& b) { b.verification = Verification::verified; },
       "the block is marked verified but cites no source with a revision and sections; cite the "
       "datasheet revision and the tables or pages the data came from."},
      {[](Block& b) { b.parameters[0].id = "1 size"; },
       "Parameter `1 size` is not a valid id: use 1 to 48 letters, digits, `-` or `_`, starting "
       "with a letter or digit."},
      {[](Block& b) {
         b.parameters.push_back(b.parameters[0]);
         b.parameters.back().kind = ParameterKind::value;
       },
       "parameter `size` is defined twice."},
      {[](Block& b) { b.parameters[0].choices = {"0402"}; },
       "parameter `size` needs at least two choices."},
      {[](Block& b) {
         b.parameters.push_back(
             param_of(R"({"id":"v","label":"V","kind":"value","default":"5V"})"));
       },
       "parameter `v` needs a `unit`."},
      {[](Block& b) {
         b.parameters.push_back(
             param_of(R"({"id":"v","label":"V","kind":"value","unit":"volt","default":10})"));
       },
       "default: Parameter `v` takes a voltage like the default."},
      {[](Block& b) { b.parameters[0].default_ = Value("0805"); },
       "default: Parameter `size` takes one of 0402, 0603."},
      {[](Block& b) { b.ports[0].id = "V DD"; },
       "Port `V DD` is not a valid id: use 1 to 32 letters, digits or `_ + - ~ / !` (no `.`, `#` "
       "or spaces)."},
      {[](Block& b) {
         b.ports.push_back(block_test_port(R"({"id":"VDD","description":"d","direction":"powerIn"})"));
       },
       "port `VDD` is defined twice as different kinds of port; definitions of one port differ "
       "only in `when`, description, voltage and wiring."},
      {[](Block& b) {
         b.ports[1].when = when_of(R"({"fit":true})");
         b.ports.push_back(
             block_test_port(R"({"id":"SIG","description":"Other","direction":"in","when":{"fit":false}})"));
       },
       "pass"},
      {[](Block& b) { b.parts[0].id = "r 1"; },
       "Part `r 1` is not a valid id: use 1 to 48 letters, digits, `-` or `_`, starting with a "
       "letter or digit."},
      {[](Block& b) { b.parts.push_back(block_part(R"({"id":"SIG","part":"nothing"})")); },
       "`SIG` is both a port and a part."},
      {[](Block& b) { b.parts[0].block = "ldo-tps7a02"; }, "`r1` needs a `part` or a `block`."},
      {[](Block& b) { b.parts.push_back(block_part(R"({"id":"x"})")); },
       "`x` needs a `part` or a `block`."},
      {[](Block& b) { b.parts.push_back(block_part(R"({"id":"x","block":"pull-up"})")); },
       "`x` nests the block in itself."},
      {[](Block& b) { b.parts.push_back(block_part(R"({"id":"x","block":"ldo-tps7a03"})")); },
       "`x` uses block `ldo-tps7a03`, which the library doesn't have: did you mean "
       "`ldo-tps7a02`?"},
      {[](Block& b) { b.parts[0].part = "resistr"; },
       "`r1` uses part `resistr`, which the library doesn't have: did you mean `resistor`?"},
      {[](Block& b) { b.nets[0].when = when_of(R"({"gain":"2"})"); },
       "`when` names unknown parameter `gain`."},
      {[](Block& b) { b.nets[0].when = when_of(R"({"fit":"true"})"); },
       "`when` gives parameter `fit` a value it can't take."},
      {[](Block& b) { b.nets[0].when = when_of(R"({"size":true})"); },
       "`when` gives parameter `size` a value it can't take."},
      {[](Block& b) { b.nets[0].when = when_of(R"({"size":[]})"); },
       "`when` gives parameter `size` a value it can't take."},
      {[](Block& b) { b.nets[0].when = when_of(R"({"size":["0402","0805"]})"); },
       "`when` gives parameter `size` a value it can't take."},
      // Parts are visited before nets.
      {[](Block& b) {
         b.nets[0].when = when_of(R"({"gain":"2"})");
         b.parts[0].when = when_of(R"({"size":"1206"})");
       },
       "`when` gives parameter `size` a value it can't take."},
      // Configurations in order: size slowest, fit true before false.
      {[](Block& b) {
         b.parts.push_back(block_part(
             R"({"id":"r2","part":"resistor","value":"10k","package":"1206","when":{"size":"0603","fit":false}})"));
       },
       "`r2`: `1206` is not a package of Resistor: it has `0402`, `0603`, `0805`. (with fit = "
       "false, size = \"0603\")"},
      {[](Block& b) { b.nets[1].when = when_of(R"({"fit":true})"); }, "pass"},
      {[](Block& b) { b.nets.pop_back(); },
       "port `SIG` isn't connected to anything inside the block."},
      {[](Block& b) {
         b.notes.push_back({" ", std::nullopt});
       },
       "a note is empty."},
      {[](Block& b) {
         b.firmware.push_back(
             step(R"({"text":"t","cite":"c","i2c":{"register":["0x01"],"value":"0x00"}})"));
       },
       "firmware step `t`: say which `part` it writes or drives."},
  };
  expect_rows(rows);
}

TEST(BlockChecks, ConfigurationSteps) {
  const CheckRow rows[] = {
      {[](Block& b) { b.parts.push_back(b.parts[0]); },
       "two parts `r1` are present together; give them `when` conditions that exclude each other.",
       true},
      {[](Block& b) { b.parts[0].extended = " "; },
       "`r1`: `extended` says in 1 to 300 characters why a part (not a nested block) is Extended.",
       true},
      {[](Block& b) { b.parts[0].extended = "Only part with the needed power rating."; }, "pass"},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"ldo","block":"ldo-tps7a02","value":"x"})"));
       },
       "`ldo`: a nested block takes `params`, not a value, package or legend.", true},
      {[](Block& b) {
         b.parts.push_back(
             block_part(R"({"id":"ldo","block":"ldo-tps7a02","params":{"output":{"param":"speed"}}})"));
       },
       R"(`ldo`: `{"param": "speed"}` names an unknown parameter.)", true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"ldo","block":"ldo-tps7a02","params":{"output":"5V"}})"));
       },
       "`ldo`: Parameter `output` takes one of 3.3V, 1.8V.", true},
      {[](Block& b) {
         b.parts.push_back(
             block_part(R"({"id":"ldo","block":"ldo-tps7a02","params":{"output":"1.8V"}})"));
       },
       "pass"},
      {[](Block& b) { b.parts[0].package = std::string("1206"); },
       "`r1`: `1206` is not a package of Resistor: it has `0402`, `0603`, `0805`.", true},
      {[](Block& b) {
         b.parts[0].legend = {{"3", "+"}};
       },
       "`r1`: `legend` labels pad `3`, which the part doesn't have (its pads: 1, 2).", true},
      {[](Block& b) {
         b.parts[0].legend = {{"1", "LED+"}, {"2", "\u2212"}};
       },
       "pass"},
      {[](Block& b) {
         b.parts[0].legend = {{"1", " +"}};
       },
       "`r1`: the legend of pad `1` is up to 16 characters of printable ASCII (`\u2212` prints as "
       "`-`), without spaces at its ends: ` +`.",
       true},
      {[](Block& b) {
         b.parts[0].legend = {{"2", "ABCDEFGHIJKLMNOPQ"}};
       },
       "`r1`: the legend of pad `2` is up to 16 characters of printable ASCII (`\u2212` prints as "
       "`-`), without spaces at its ends: `ABCDEFGHIJKLMNOPQ`.",
       true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"j1","part":"hro-type-c-31-m-12","legend":{"20":"x"}})"));
       },
       "`j1`: `legend` labels pad `20`, which the part doesn't have (its pads: A1, A4, A5, A6, A7, "
       "A8, A9, A12, B1, B4, B5, B6, \u2026).",
       true},
      {[](Block& b) { b.parts[0].value.reset(); }, "`r1` (Resistor) needs a value.", true},
      {[](Block& b) { b.parts.push_back(block_part(R"({"id":"u1","part":"tmp117aidrv","value":"x"})")); },
       "`u1`: TMP117 takes no value.", true},
      {[](Block& b) { b.parts[0].value = std::string("10k 1% 0.1W"); }, "pass"},
      {[](Block& b) { b.parts[0].value = std::string("ten 1%"); },
       "`r1`: `ten` is not a resistance (write it like `10k`, `4k7` or `27R`).", true},
      {[](Block& b) { b.parts[0].value = SettingParam{"fit"}; },
       "parameter `fit` is a flag, not a value.", true},
      {[](Block& b) {
         b.parts[0].params = {{"x", Value(1u)}};
       },
       "`r1`: `params` are for nested blocks.", true},
  };
  expect_rows(rows);
}

TEST(BlockChecks, PortNetAndNcSteps) {
  const CheckRow rows[] = {
      {[](Block& b) { b.ports.push_back(b.ports[0]); },
       "two ports `VDD` are present together; give them `when` conditions that exclude each other.",
       true},
      {[](Block& b) { b.ports[0].description = "  "; }, "port `VDD` needs a description.", true},
      {[](Block& b) { b.ports[0].interface = "pwr"; },
       "port `VDD`: there is no interface type `pwr`.", true},
      {[](Block& b) { b.ports[0].role.reset(); },
       "port `VDD`: give `interface` and `role` together.", true},
      {[](Block& b) { b.ports[1].role = "sink"; },
       "port `SIG`: give `interface` and `role` together.", true},
      {[](Block& b) { b.ports[0].role = "drain"; },
       "port `VDD`: `drain` is not a role of Power: it has `sink`, `source`.", true},
      {[](Block& b) {
         b.ports[0].interface = "i2c";
         b.ports[0].role = "target";
       },
       "port `VDD`: a single-signal port can't be typed `i2c`; export an interface or list its "
       "`signals`.",
       true},
      {[](Block& b) { b.ports[1].direction.reset(); },
       "port `SIG` needs an `interface` or a `direction`.", true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"u1","part":"tmp117aidrv"})"));
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"i2c","role":"target","exports":"u1.i2c","signals":{"SDA":"u1.SDA"}})"));
       },
       "port `BUS`: `exports` or `signals`, not both.", true},
      {[](Block& b) {
         b.ports.push_back(
             block_test_port(R"({"id":"BUS","description":"d","exports":"u1.i2c","direction":"in"})"));
       },
       "port `BUS`: an exported port needs its `interface`.", true},
      {[](Block& b) {
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"i2c","role":"target","exports":"i2c"})"));
       },
       "port `BUS`: `exports` names `part.interface`, like `rp2040.spi0`.", true},
      {[](Block& b) {
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"i2c","role":"target","exports":"u1.i2c"})"));
       },
       "port `BUS`: `u1` is not a part of the block.", true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"u1","part":"tmp117aidrv"})"));
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"i2c","role":"target","exports":"u1.spi"})"));
       },
       "port `BUS`: `spi` is not an interface of TMP117: it has `i2c`.", true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"u1","part":"tmp117aidrv"})"));
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"spi","role":"peripheral","exports":"u1.i2c"})"));
       },
       "port `BUS` is a spi port but `u1.i2c` is i2c.", true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"u1","part":"tmp117aidrv"})"));
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"i2c","role":"target","exports":"u1.i2c"})"));
       },
       "pass"},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"ldo","block":"ldo-tps7a02"})"));
         b.ports.push_back(block_test_port(
             R"({"id":"OUT","description":"d","interface":"power","role":"source","exports":"ldo.VOUT"})"));
       },
       "port `OUT`: `VOUT` is not an interface port of Nanopower LDO (3.3 V or 1.8 V, 200 mA).",
       true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"s","block":"tmp117-sensor"})"));
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"i2c","role":"target","exports":"s.I2C"})"));
       },
       "pass"},
      {[](Block& b) {
         b.ports.push_back(block_test_port(R"({"id":"BUS","description":"d","signals":{"SDA":"r1.2"}})"));
       },
       "port `BUS`: a port with `signals` needs its `interface`.", true},
      {[](Block& b) {
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"i2c","role":"target","signals":{"SDAX":"r1.2"}})"));
       },
       "port `BUS`: `SDAX` is not a signal of I2C: did you mean `SDA`?", true},
      {[](Block& b) {
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"i2c","role":"target","signals":{"SDA":"r1.3"}})"));
       },
       "port `BUS`: `r1.3` is not a pin of Resistor: it has `1`, `2`.", true},
      // A port's signal reaches r1.2 first; the net joining it later keeps the port's label.
      {[](Block& b) {
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"i2c","role":"target","signals":{"SDA":"r1.2","SCL":"r1.1"}})"));
         b.nc.push_back(nc(R"({"pins":["r1.2"]})"));
       },
       "`r1.2` is listed as unconnected (`nc`), but port `BUS` connects it.", true},
      {[](Block& b) {
         b.nets[0].connect = {"VDD", "r1.1"};
       },
       "each net has `pins` or `connect` (not both, not neither).", true},
      {[](Block& b) { b.nets[0].pins.clear(); },
       "each net has `pins` or `connect` (not both, not neither).", true},
      {[](Block& b) { b.nets.push_back(net(R"({"pins":["r1.1"]})")); },
       "the connection of `r1.1` alone joins nothing; add pins or a name.", true},
      {[](Block& b) { b.nets.push_back(net(R"({"name":"TP","pins":["r1.1"]})")); }, "pass"},
      {[](Block& b) { b.nets[0].pins.push_back("r1.9"); },
       "`r1.9` is not a pin of Resistor: it has `1`, `2`.", true},
      {[](Block& b) { b.nets[0].pins.push_back("r1#9"); },
       "`r1#9` is not a pin of Resistor: its pins are numbered 1\u20132.", true},
      {[](Block& b) { b.nets[0].pins.push_back("VCC"); },
       "`VCC` is not a port of the block (write parts' pins as `part.PIN`): did you mean `VDD`?",
       true},
      {[](Block& b) { b.nets[0].pins.push_back("r2.1"); },
       "`r2.1` refers to `r2`, which is not a part of the block: did you mean `r1`?", true},
      {[](Block& b) {
         b.parts.push_back(
             block_part(R"({"id":"r2","part":"resistor","value":"1k","when":{"fit":false}})"));
         b.nets[0].pins.push_back("r2.1");
       },
       "`r2.1` refers to `r2`, which this configuration leaves out; give the net (or `nc` entry) "
       "the same `when`.",
       true},
      {[](Block& b) {
         b.ports.push_back(block_test_port(
             R"({"id":"BUS","description":"d","interface":"i2c","role":"target","signals":{"SDA":"r1.2","SCL":"r1.1"}})"));
         b.nets.push_back(net(R"({"pins":["BUS","r1.1"]})"));
       },
       "`BUS` is an interface port; connect it from outside the block.", true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"s","block":"tmp117-sensor"})"));
         b.nets.push_back(net(R"({"pins":["s.I2C","r1.1"]})"));
       },
       "`s.I2C` is an interface port; use it in `connect`.", true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"s","block":"tmp117-sensor"})"));
         b.nets.push_back(net(R"({"pins":["s#1","r1.1"]})"));
       },
       "`s#1` is not a port of TMP117 temperature sensor (I\u00B2C): it has `ALERT`, `GND`, `I2C`, "
       "`VDD`.",
       true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"s","block":"tmp117-sensor"})"));
         b.nets.push_back(net(R"({"pins":["s#VDD","r1.1"]})"));
       },
       "`s#VDD`: blocks have ports, not pin numbers.", true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"s","block":"tmp117-sensor"})"));
         b.parts.push_back(block_part(R"({"id":"u1","part":"attiny85-20su"})"));
         b.nets.push_back(net(R"({"pins":["s.VDD","u1.VCC","VDD"]})"));
         b.nets.push_back(net(R"({"connect":["s.I2C","u1.usi-i2c"]})"));
         b.nets.push_back(net(R"({"name":"GND","pins":["s.GND","u1.GND"]})"));
       },
       "pass"},
      {[](Block& b) { b.nc.push_back(nc(R"({"pins":["r1.1"]})")); },
       "`r1.1` is listed as unconnected (`nc`), but net `VDD` connects it.", true},
      {[](Block& b) {
         b.nets[0].name.reset();
         b.nc.push_back(nc(R"({"pins":["r1.1"]})"));
       },
       "`r1.1` is listed as unconnected (`nc`), but the connection of `VDD`, `r1.1` connects it.",
       true},
      {[](Block& b) { b.nc.push_back(nc(R"({"pins":["VDD"]})")); },
       "`nc` lists pins of the block's parts, and `VDD` is not one.", true},
      {[](Block& b) { b.nc.push_back(nc(R"({"pins":["r1.7"]})")); },
       "`nc`: `r1.7` is not a pin of Resistor: it has `1`, `2`.", true},
      {[](Block& b) { b.nc.push_back(nc(R"({"pins":[]})")); }, "an `nc` entry lists no pins.",
       true},
      // An nc entry that fails to resolve answers before an empty one listed earlier.
      {[](Block& b) {
         b.nc.push_back(nc(R"({"pins":[]})"));
         b.nc.push_back(nc(R"({"pins":["VDD"]})"));
       },
       "`nc` lists pins of the block's parts, and `VDD` is not one.", true},
  };
  expect_rows(rows);
}

TEST(BlockChecks, LayoutAndFirmwareSteps) {
  const CheckRow rows[] = {
      {[](Block& b) { b.layout.anchor = "u9"; },
       "the layout names `u9`, which is not a part of the block.", true},
      {[](Block& b) { b.layout.place["r2"] = Placement{}; },
       "the layout names `r2`, which is not a part of the block.", true},
      {[](Block& b) {
         b.layout.groups.push_back({{"r1", "c1"}, 3.0, std::nullopt});
       },
       "the layout names `c1`, which is not a part of the block.", true},
      {[](Block& b) {
         b.layout.near.push_back({"r1", "r1.1", 0.0});
       },
       "layout `near` for `r1` needs a positive `max` in mm.", true},
      {[](Block& b) {
         b.layout.near.push_back({"r1", "r1.1", 100.0});
       },
       "layout `near` for `r1` needs a positive `max` in mm.", true},
      {[](Block& b) {
         b.layout.near.push_back({"r1", "r1.1", 99.9});
       },
       "pass"},
      {[](Block& b) {
         b.layout.near.push_back({"r1", "r1.5", 2.0});
       },
       "layout `near`: `r1.5` is not a pin of Resistor: it has `1`, `2`.", true},
      // A part that this configuration leaves out is not looked into.
      {[](Block& b) {
         b.parts[0].when = when_of(R"({"fit":false})");
         b.parts.push_back(
             block_part(R"({"id":"r1","part":"resistor","value":"1k","when":{"fit":true}})"));
         b.layout.near.push_back({"r1", "r1.1", 2.0});
       },
       "pass"},
      {[](Block& b) {
         b.layout.isolation = {{isolation(R"({"barrier":[],"field":["SIG"],"gap":2})")}};
       },
       "layout `isolation` names the `barrier` parts and the `field` side.", true},
      {[](Block& b) {
         b.layout.isolation = {{isolation(R"({"barrier":["SIG"],"field":["r1"],"gap":2})")}};
       },
       "layout `isolation`: barrier `SIG` is not an active part of the block.", true},
      {[](Block& b) {
         b.layout.isolation = {{isolation(R"({"barrier":["r1"],"field":["x"],"gap":2})")}};
       },
       "layout `isolation`: field `x` is not an active part or port of the block.", true},
      {[](Block& b) {
         b.layout.isolation = {{isolation(R"({"barrier":["r1"],"field":["SIG","r1"],"gap":2})")}};
       },
       "layout `isolation`: `r1` is both a barrier and on the field side.", true},
      {[](Block& b) {
         b.layout.isolation = {{isolation(R"({"barrier":["r1"],"field":["SIG"],"gap":50})")}};
       },
       "pass"},
      {[](Block& b) {
         b.layout.isolation = {{isolation(R"({"barrier":["r1"],"field":["SIG"],"gap":50.01})")}};
       },
       "layout `isolation` needs a `gap` above 0 and at most 50 mm.", true},
      {[](Block& b) {
         b.layout.isolation = {{isolation(R"({"barrier":["r1"],"field":["SIG"],"gap":0})")}};
       },
       "layout `isolation` needs a `gap` above 0 and at most 50 mm.", true},
      {[](Block& b) {
         b.layout.isolation = {
             {isolation(R"({"barrier":["r1"],"field":["SIG"],"gap":2,"note":""})")}};
       },
       "layout `isolation`'s `note` takes 1 to 300 characters.", true},
      {[](Block& b) {
         b.layout.isolation = {
             {isolation(R"({"barrier":["r1"],"field":["x"],"gap":2,"when":{"fit":false}})")}};
       },
       "layout `isolation`: field `x` is not an active part or port of the block. (with fit = "
       "false, "
       "size = \"0402\")"},
      {[](Block& b) {
         b.firmware.push_back(step(R"({"part":"r9","text":"t","cite":"c","waitUs":5})"));
       },
       "firmware step `t` names `r9`, which is not an active part here.", true},
      {[](Block& b) {
         b.parts.push_back(block_part(R"({"id":"ldo","block":"ldo-tps7a02"})"));
         b.nets.push_back(net(R"({"pins":["ldo.VIN","VDD"]})"));
         b.firmware.push_back(step(R"({"part":"ldo","text":"t","cite":"c","waitUs":5})"));
       },
       "firmware step `t` names `ldo`, which is not an active part here.", true},
      {[](Block& b) {
         b.firmware.push_back(step(
             R"({"part":"r1","text":"t","cite":"c","i2c":{"register":["0x01"],"value":"0x00"}})"));
       },
       "firmware step `t`: Resistor has no I\u00B2C target interface to write to.", true},
      {[](Block& b) {
         b.firmware.push_back(
             step(R"({"part":"r1","text":"t","cite":"c","gpio":{"pin":"X","level":"low"}})"));
       },
       "firmware step `t`: `X` is not a pin of Resistor: it has `1`, `2`.", true},
      {[](Block& b) {
         b.firmware.push_back(step(
             R"({"part":"r1","text":"t","cite":"c","gpio":{"pin":"2","level":"low"},"when":{"fit":false}})"));
       },
       "pass"},
  };
  expect_rows(rows);
}

TEST(BlockFirmware, StepRule) {
  const std::string long_text(301, 'x');
  struct Row {
    std::string json;
    std::optional<std::string_view> error;
  };
  const Row rows[] = {
      {R"({"text":"Wait for boot","cite":"7.3","waitUs":1000000})", std::nullopt},
      {R"({"text":"t","cite":"c","waitUs":1000001})",
       "firmware step `t`: `waitUs` is 1 to 1 000 000 \u00B5s."},
      {R"({"text":"t","cite":"c","waitUs":0})",
       "firmware step `t`: `waitUs` is 1 to 1 000 000 \u00B5s."},
      {R"({"text":" \n","cite":"c"})", "a firmware step's `text` needs 1 to 300 characters."},
      {R"({"text":")" + long_text + R"(","cite":"c"})",
       "a firmware step's `text` needs 1 to 300 characters."},
      {R"({"text":")" + std::string(300, 'x') + R"(","cite":"c"})", std::nullopt},
      {R"({"text":"t","cite":""})",
       "firmware step `t`: `cite` says where the datasheet asks for it (1 to 300 characters)."},
      {R"({"part":"u1","text":"t","cite":"c","i2c":{"register":["0x01"],"value":"0x00"},"gpio":{"pin":"EN","level":"high"}})",
       "firmware step `t`: one step writes a register or drives a pin, not both."},
      {R"({"text":"t","cite":"c","i2c":{"register":["0x01"],"value":"0x00"}})",
       "firmware step `t`: say which `part` it writes or drives."},
      {R"({"text":"t","cite":"c","gpio":{"pin":"EN","level":"high"}})",
       "firmware step `t`: say which `part` it writes or drives."},
      {R"({"part":"u1","text":"t","cite":"c","i2c":{"register":[],"value":"0x00"}})",
       "firmware step `t`: an I\u00B2C `register` is 1 or 2 bytes."},
      {R"({"part":"u1","text":"t","cite":"c","i2c":{"register":["0x00","0x01","0x02"],"value":"0x00"}})",
       "firmware step `t`: an I\u00B2C `register` is 1 or 2 bytes."},
      {R"({"part":"u1","text":"t","cite":"c","i2c":{"register":["0x00","0x01"],"set":"0x01","clear":"0x80"}})",
       std::nullopt},
      {R"({"part":"u1","text":"t","cite":"c","i2c":{"register":["0x01"],"value":"0x01","set":"0x01"}})",
       "firmware step `t`: give the register a `value`, or `set`/`clear` bits to change, not "
       "both."},
      {R"({"part":"u1","text":"t","cite":"c","i2c":{"register":["0x01"]}})",
       "firmware step `t`: give the register a `value`, or `set`/`clear` bits to change, not "
       "both."},
  };
  for (const Row& r : rows) {
    const auto e = step(r.json).check();
    EXPECT_EQ(e, r.error ? std::optional<std::string>(*r.error) : std::nullopt) << r.json;
  }
}

// The loader reports a refused block file with the path of the failing value.
TEST(BlockFixtures, ReadingErrorsNameTheirPath) {
  const auto failure = [](std::string_view change) {
    Value v = parse(BASE);
    const Value patch = parse(change);
    for (const auto& m : patch.object()) v.object().insert(m.key, m.value);
    auto b = Block::read_with_path(v);
    if (b) return std::string("ok");
    return kv_json::error_path_text(b.error().path) + " | " + b.error().error.text();
  };
  EXPECT_EQ(failure(R"({"parts":[{"id":"r1","part":"resistor"},{"id":"r2","value":10}]})"),
            "parts[1].value | data did not match any variant of untagged enum Setting");
  EXPECT_EQ(failure(R"({"nets":[{"pins":["a"],"when":{"count":3}}]})"),
            "nets[0].when.count | invalid type: integer `3`, expected a choice, a list of choices, "
            "or true/false");
  EXPECT_EQ(failure(R"({"firmware":[{"text":"t","cite":"c","i2c":{"register":["0x1","89"]}}]})"),
            "firmware[0].i2c.register | write a byte as hex, like \"0xD0\", not `89`.");
  EXPECT_EQ(failure(R"({"layout":{"near":[{"part":"r1","to":"r1.1","max":"3"}]}})"),
            "layout.near[0].max | invalid type: string \"3\", expected f64");
  EXPECT_EQ(failure(R"({"keywords":null})"), "keywords | invalid type: null, expected a sequence");
}

}  // namespace
}  // namespace kv_library
