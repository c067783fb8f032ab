#include "kv-model/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv_model {
namespace {

using Keys = std::vector<std::optional<std::string_view>>;

struct Net {
  std::optional<std::string> name;  // none for a connection
};

TEST(ItemKeys, LabelsNameOnlyUniqueUsableItems) {
  const std::optional<std::string_view> none;
  struct Case {
    std::vector<std::optional<std::string_view>> labels;
    Keys keys;
  };
  const std::string long_label(65, 'x');
  const std::vector<Case> cases = {
      {{}, {}},
      {{"r1", "r1", "r2"}, {none, none, "r2"}},
      {{"GND", none, "GND"}, {none, none, none}},
      {{"GND", none, "VCC"}, {"GND", none, "VCC"}},
      {{"5", "+3V3"}, {none, "+3V3"}},
      {{"erc.can.termination.CANH"}, {"erc.can.termination.CANH"}},
      {{std::string_view(long_label)}, {none}},
      {{std::string_view(long_label).substr(1)}, {std::string_view(long_label).substr(1)}},
      {{"a b", "a[1]", "a`b", "a\"b", "é", ""}, {none, none, none, none, none, none}},
  };
  for (const Case& c : cases) EXPECT_EQ(typed_item_keys(c.labels), c.keys);
}

TEST(ItemKeys, OverTypedRecords) {
  const std::vector<Net> nets = {{"GND"}, {std::nullopt}, {"VCC"}};
  const Keys keys = typed_item_keys(nets, [](const Net& n) -> std::optional<std::string_view> {
    if (!n.name) return std::nullopt;
    return *n.name;
  });
  EXPECT_EQ(keys, (Keys{"GND", std::nullopt, "VCC"}));
}

TEST(OrderedMaps, ByteOrderAndLastValueWins) {
  OrderedMap<int> map;
  for (const char* key : {"R2", "led_ok", "R10", "ledx", "C1", "led", "r1", "U1"}) map[key] = 0;
  std::vector<std::string> walked;
  for (const auto& [key, value] : map) walked.push_back(key);
  EXPECT_EQ(walked,
            (std::vector<std::string>{"C1", "R10", "R2", "U1", "led", "led_ok", "ledx", "r1"}));

  const auto built =
      ordered_map_from_pairs<std::string, std::string>({{"u", "U1"}, {"c", "C1"}, {"u", "U3"}});
  EXPECT_EQ(built.size(), 2u);
  EXPECT_EQ(built.at("u"), "U3");
}

}  // namespace
}  // namespace kv_model
