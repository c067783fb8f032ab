// Assembly planning steps: the ratings a value text states.
#include <gtest/gtest.h>

#include <limits>

#include "kv-fab/assembly.hpp"

namespace kv_fab {
namespace {

constexpr double NONE = -std::numeric_limits<double>::infinity();

TEST(Assembly, ValueRatings) {
  const struct {
    const char* value;
    ValueRatings ratings;
  } cases[] = {
      {"10uF 25V X5R +/-10%", {25, 0, 0, -10, 1}},
      {"1/4W 5%", {0, 0.25, 0, -5, 0}},
      {"3.3 kV", {3300, 0, 0, NONE, 0}},
      {"\xC2\xB1"
       "5%",
       {0, 0, 0, -5, 0}},
      {"", {0, 0, 0, NONE, 0}},
      {"100nF 50V C0G 1% 5%", {50, 0, 0, -1, 4}},  // the tighter tolerance wins
      {"x7r np0 X5R", {0, 0, 0, NONE, 4}},         // dielectrics read in upper case
      {"X7RR 3", {0, 0, 0, NONE, 0}},              // 4 characters, and no unit after 3
      {"500mA 2A 250mW 1500mV", {1.5, 0.25, 2, NONE, 0}},
      {"+/-+/-\xC2\xB1\xC2\xB1"
       "2%",
       {0, 0, 0, -2, 0}},
      {"1/0W 2/W ./V 1/2/3W", {0, 0, 0, NONE, 0}},  // fractions that don't read add nothing
      {"16 V 10 v", {16, 0, 0, NONE, 0}},           // units are case-sensitive
      {"5 5 V", {5, 0, 0, NONE, 0}},                // the unit word is still a word itself
      {".5A 5.W", {0, 5, 0.5, NONE, 0}},
      {"\t12V\n\xC2\xA0", {12, 0, 0, NONE, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(value_ratings(c.value), c.ratings) << c.value;
}

}  // namespace
}  // namespace kv_fab
