// The wizard's small routines: ids from part numbers, pin-name kinds, pin and
// page lists, numbering, dimension words, exposed-pad suggestions, pin
// reference paths and counts, draft pins to library pins, the schema path.
#include <gtest/gtest.h>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-library/wizard/package_text.hpp"
#include "kv-library/wizard/schema.hpp"
#include "kv-library/wizard/suggest.hpp"
#include "kv-library/wizard/validate.hpp"

namespace kv_library {
namespace {

kv_json::Value wizard_routines_json(std::string_view text) {
  auto v = kv_json::parse_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : kv_json::Value();
}

TEST(WizardRoutines, Slugs) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"TPS7A02 (DBV)", "tps7a02-dbv"},
      {"\u00B15V/\u00B5A", "5v-a"},
      {"  LM358  ", "lm358"},
      {"--._x", "x"},
      {"a--", "a"},
      {"", ""},
      {std::string_view("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA-B"),
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
  };
  for (const auto& [text, slug] : rows) EXPECT_EQ(part_id_slug(text), slug) << text;
}

TEST(WizardRoutines, PinNamesAndLists) {
  const std::pair<std::string_view, PinNameKind> kinds[] = {
      {"GND2", PinNameKind::ground},
      {"AGND", PinNameKind::ground},
      {"VSSA", PinNameKind::ground},
      {"VDD_3V3", PinNameKind::supply},
      {"VCC1", PinNameKind::supply},
      {"VIN", PinNameKind::supply},
      {"NC_1", PinNameKind::not_connected},
      {"EP1", PinNameKind::exposed_pad},
      {"SDA", PinNameKind::other},
      {"n.c.", PinNameKind::not_connected},
      {"thermalpad", PinNameKind::exposed_pad},
      {"0V", PinNameKind::ground},
      {"V-", PinNameKind::supply},
      {"VS", PinNameKind::supply},
  };
  for (const auto& [name, kind] : kinds) EXPECT_EQ(classify_pin_name(name), kind) << name;
  EXPECT_EQ(format_pin_list({"1", "2", "3", "4"}), "1\u20134");
  EXPECT_EQ(format_pin_list({"1", "2"}), "1, 2");
  EXPECT_EQ(format_pin_list({"3", "1", "2", "5"}), "1, 2, 3, 5");
  EXPECT_EQ(
      format_pin_list({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "A", "B"}),
      "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 and 2 more");
  EXPECT_EQ(format_page_list({3}), "p. 3");
  EXPECT_EQ(format_page_list({7, 3, 5, 6}), "pp. 3, 5\u20137");
  EXPECT_EQ(format_page_list({5, 6, 7}), "p. 5\u20137");
  EXPECT_EQ(electrical_type_name(ElectricalType::power_in), "power-in");
}

TEST(WizardRoutines, NumberingAndDimensionWords) {
  EXPECT_TRUE(pin_outside_numbering("33", 32));
  EXPECT_TRUE(pin_outside_numbering("EP", 32));
  EXPECT_FALSE(pin_outside_numbering("32", 32));
  EXPECT_FALSE(pin_outside_numbering("+32", 32));
  EXPECT_FALSE(pin_outside_numbering("03", 8));
  EXPECT_TRUE(pin_outside_numbering("1", 0));
  EXPECT_TRUE(pin_outside_numbering("4294967296", 4294967295u));
  EXPECT_TRUE(pin_outside_numbering("+", 8));
  EXPECT_TRUE(pin_outside_numbering("-1", 8));
  auto words = [](std::string_view w) {
    auto d = dimension_word(w, 4);
    if (!d) return std::string("none");
    std::string out = std::to_string(d->first) + ":";
    for (double v : d->second) out += " " + kv_json::to_json_text(kv_json::Value(v));
    return out;
  };
  EXPECT_EQ(words("3.2x2.5"), "4: 3.2 2.5");
  EXPECT_EQ(words("5x5x1.2"), "4: 5.0 5.0 1.2");
  EXPECT_EQ(words("1e3x2"), "4: 1000.0 2.0");
  EXPECT_EQ(words(".5x.5"), "4: 0.5 0.5");
  for (std::string_view none : {"1x2x3x4", "0x5", "3X2", "x5", "3.2x", "2.5mm", "1e400", "-3x2"}) {
    EXPECT_EQ(words(none), "none") << none;
  }
}

TEST(WizardRoutines, ExposedPadSuggestions) {
  const kv_json::Value base = wizard_routines_json(R"({"pinsX":4,"exposedPad":[1,1],"pitch":0.5})");
  std::vector<kv_json::Value> out;
  suggest_no_lead_exposed_pads({{1.7, 1.5}, {1.5, 1.7}}, base, "EP", out);
  suggest_small_outline_exposed_pads({{2.4, 3.3}}, wizard_routines_json(R"({"package":"SOIC-8"})"), std::nullopt,
                                     out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(
      kv_json::to_json_text(out[0]),
      R"({"generator":"no-lead","params":{"pinsX":4,"exposedPad":[1.7,1.5],"pitch":0.5,"exposedPadNumber":"EP"}})");
  EXPECT_EQ(
      kv_json::to_json_text(out[1]),
      R"({"generator":"no-lead","params":{"pinsX":4,"exposedPad":[1.5,1.7],"pitch":0.5,"exposedPadNumber":"EP"}})");
  EXPECT_EQ(
      kv_json::to_json_text(out[2]),
      R"({"generator":"small-outline","params":{"package":"SOIC-8","exposedPad":{"size":[2.4,3.3]}}})");
}

TEST(WizardRoutines, PinReferences) {
  std::vector<PinPath> out;
  tvs_pin_paths(2, {"D+", "D-"}, out);
  power_pin_paths(0, {}, out);
  absolute_maximum_paths({"VDD"}, 1, out);
  check_pin_paths({"A", "B"}, 3, 0, out);
  const std::vector<PinPath> expected = {{"tvs[2].pins[0]", "D+"},
                                         {"tvs[2].pins[1]", "D-"},
                                         {"absoluteMaximum[1].max", "VDD"},
                                         {"checks[3].rule.pins[0]", "A"},
                                         {"checks[3].rule.pins[1]", "B"}};
  EXPECT_EQ(out, expected);

  std::vector<Pin> pins = {Pin::make("1", "VCC", ElectricalType::power_in),
                           Pin::make("2", "GND", ElectricalType::power_in),
                           Pin::make("3", "GND", ElectricalType::power_in),
                           Pin::make("4", "SDA", ElectricalType::bidirectional),
                           Pin::make("A1", "X", ElectricalType::input)};
  pins[3].aliases = {"DATA"};
  EXPECT_EQ(count_pin_matches({"#3", "GND", "#", "DATA", "#A1", "A1", "#01"}, pins),
            (std::vector<std::size_t>{1, 2, 0, 1, 1, 0, 0}));

  auto rows = parse_draft(wizard_routines_json(
      R"({"pins":[{"levels":[{"at":{"pin":"VDD","volts":3.3},"vil":{"pin":"VDD","times":0.3},"vih":2.0}]},{},{"levels":[{"vil":0.8},{"voh":{"pin":"#12","times":1}}]}]})"));
  ASSERT_TRUE(rows) << rows.error().message;
  const std::vector<PinPath> levels = {
      {"pins[0].levels[0]", "VDD"}, {"pins[0].levels[0]", "VDD"}, {"pins[2].levels[1]", "#12"}};
  EXPECT_EQ(level_pin_references(rows->pins), levels);
}

TEST(WizardRoutines, DraftPinsToLibraryPins) {
  auto rows = parse_draft(wizard_routines_json(
      R"({"pins":[{"number":"1","name":"VCC","type":"power-in","confidence":0.5,"page":2},{"number":"2","name":"X"},{"number":"3","name":"Y","type":"input"}]})"));
  ASSERT_TRUE(rows);
  auto refused = collect_pins(rows->pins);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Every pin needs a number, a name and a type.");
  rows->pins.erase(rows->pins.begin() + 1);
  auto pins = collect_pins(rows->pins);
  ASSERT_TRUE(pins);
  EXPECT_EQ(*pins, (std::vector<Pin>{Pin::make("1", "VCC", ElectricalType::power_in),
                                     Pin::make("3", "Y", ElectricalType::input)}));
  EXPECT_EQ(collect_pins({}), std::vector<Pin>{});
  auto balls = collect_ball_positions({"A1", "A2", "B1"});
  ASSERT_TRUE(balls);
  EXPECT_EQ(balls->size(), 3u);
  EXPECT_FALSE(collect_ball_positions({"A1", "A2", "B1", "GND"}));
}

TEST(WizardRoutines, SchemaPath) {
  kv_json::Value s = wizard_routines_json(
      R"({"properties":{"pins":{"type":"array","items":{"type":"object","properties":{"levels":{"type":"array"}}}},"value":{"type":"object"},"list":{"type":"array"},"":{"x":1},"either":{"type":["array","null"],"properties":{"a":{}}}}})");
  ASSERT_NE(schema_at_path(s, "pins.levels"), nullptr);
  EXPECT_EQ(kv_json::to_json_text(*schema_at_path(s, "pins.levels")), R"({"type":"array"})");
  EXPECT_EQ(kv_json::to_json_text(*schema_at_path(s, "value")), R"({"type":"object"})");
  EXPECT_EQ(kv_json::to_json_text(*schema_at_path(s, "")), R"({"x":1})");
  EXPECT_EQ(schema_at_path(s, "list.x"), nullptr);
  EXPECT_NE(schema_at_path(s, "either.a"), nullptr);  // a list of types is no "array"
  EXPECT_EQ(schema_at_path(s, "value."), nullptr);
}

}  // namespace
}  // namespace kv_library
