// The "kind" tags of loads and probes: each compared with its own list only.
#include <gtest/gtest.h>

#include "kv-json/parse.hpp"
#include "kv-json/record_io.hpp"
#include "kv-sim/setup.hpp"

namespace kv_sim {
namespace {

template <class T>
std::string tags_read_text(std::string_view json) {
  auto r = kv_json::from_value<T>(*kv_json::parse_json_value(json));
  return r ? "ok" : r.error().text();
}

TEST(SimulationTags, Table) {
  struct Case {
    bool load;
    std::string_view json, outcome;
  } cases[] = {
      // The missing field tells which variant the tag chose.
      {true, R"({"net":"VBUS","minus":"GND","kind":"current"})", "missing field `wave`"},
      {true, R"({"net":"VBUS","kind":"resistor"})", "missing field `ohms`"},
      {true, R"({"kind":"Resistor"})",
       "unknown variant `Resistor`, expected `resistor` or `current`"},
      {true, R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {true, R"({"kind":{"resistor":null}})", "invalid type: map, expected variant identifier"},
      {false, R"({"pin":"r1.1","kind":"current"})", "ok"},
      {false, R"({"kind":"voltage","net":"VBUS"})", "ok"},
      {false, R"({"kind":"resistor"})",
       "unknown variant `resistor`, expected `voltage` or `current`"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.load ? tags_read_text<Load>(c.json) : tags_read_text<Probe>(c.json), c.outcome) << c.json;
  auto probe =
      kv_json::from_value<Probe>(*kv_json::parse_json_value(R"({"pin":"r1.1","kind":"current"})"));
  ASSERT_TRUE(probe);
  EXPECT_TRUE(std::holds_alternative<probe::Current>(*probe));
}

}  // namespace
}  // namespace kv_sim
