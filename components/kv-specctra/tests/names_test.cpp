#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv-specctra/names.hpp"

namespace kv_specctra {
namespace {

TEST(SpecctraNames, QuoteToken) {
  struct Case {
    std::string name, written;
  } cases[] = {
      {"GND", "GND"},         {"USB_D+", "USB_D+"},     {"F.Cu", "F.Cu"},
      {"Pad[1]", "Pad[1]"},   {"_a:b/c@d", "_a:b/c@d"}, {"3V3", "\"3V3\""},
      {"+5V", "\"+5V\""},     {"A-1", "\"A-1\""},       {"a(b)", "\"a(b)\""},
      {"a b", "\"a b\""},     {"\xC2\xB5V", "\"\xC2\xB5V\""}, {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_token(c.name), c.written) << c.name;
}

TEST(SpecctraNames, QuotePin) {
  struct Case {
    std::string_view name, written;
  } cases[] = {
      {"1", "1"},       {"A12", "A12"},     {"B.3", "B.3"},    {"1@2", "1@2"},
      {"+_.", "+_."},   {"A-1", "\"A-1\""}, {"1/2", "\"1/2\""}, {"(1)", "\"(1)\""},
      {"[1]", "\"[1]\""}, {"a:b", "\"a:b\""}, {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_pin(c.name), c.written) << c.name;
}

TEST(SpecctraNames, CleanName) {
  EXPECT_EQ(clean_name("a\"b"), "a'b");
  EXPECT_EQ(clean_name("a\tb\nc\x7F"), "a_b_c_");
  // U+0085 (two bytes) is a control character: one underscore for the one character.
  EXPECT_EQ(clean_name("x\xC2\x85y"), "x_y");
  EXPECT_EQ(clean_name("\xC2\xB5V (x)-y"), "\xC2\xB5V (x)-y");
}

TEST(SpecctraNames, IdentifierName) {
  struct Case {
    std::string_view name, id;
  } cases[] = {
      {"R1", "R1"}, {"1R", "P_1R"}, {".5", "P_.5"}, {"R 1", "R_1"}, {"R-1", "R_1"},
      {"_x", "_x"}, {"\xC2\xB5", "_"}, {"\xE2\x82\xAC" "1", "_1"}, {"", "P_"},
  };
  for (const Case& c : cases) EXPECT_EQ(identifier_name(c.name), c.id) << c.name;
}

TEST(SpecctraNames, UniqueName) {
  TakenNames taken;
  EXPECT_EQ(unique_name("R1", "_", taken), "R1");
  EXPECT_EQ(unique_name("R1", "_", taken), "R1_2");
  EXPECT_EQ(unique_name("R1_2", "_", taken), "R1_2_2");
  TakenNames other;
  EXPECT_EQ(unique_name("A", "_", other), "A");
  EXPECT_EQ(unique_name("A", "_", other), "A_2");
  EXPECT_EQ(unique_name("A", "_", other), "A_3");
}

TEST(SpecctraNames, NetNames) {
  // Nets in the board's (byte) order.
  kv_board::BuiltBoard board;
  for (const char* n : {"", "a\"b", "a'b", "unnamed", "GND", "gnd"}) {
    board.nets.push_back({n, 0});
  }
  const NetNames names = net_names(board);
  EXPECT_EQ(names.list, (std::vector<std::string>{"unnamed", "a'b", "a'b~2", "unnamed~2", "GND",
                                                  "gnd"}));
  ASSERT_EQ(names.index.size(), names.list.size());
  for (std::size_t i = 0; i < names.list.size(); ++i) EXPECT_EQ(names.index.at(names.list[i]), i);
}

TEST(SpecctraNames, ComponentNames) {
  kv_board::BuiltBoard board;
  const std::pair<const char*, const char*> parts[] = {
      {"p1", "R 1"}, {"p2", "R-1"}, {"p3", ""}, {"4x", ""}};
  for (auto [id, des] : parts) {
    kv_board::BoardPart part;
    part.id = id;
    part.designator = des;
    board.parts.push_back(part);
  }
  EXPECT_EQ(component_names(board), (std::vector<std::string>{"R_1", "R_1_2", "p3", "P_4x"}));
}

TEST(SpecctraNames, PartPinNames) {
  kv_board::BuiltBoard board;
  auto add_part = [&](std::vector<std::pair<std::string, bool>> list) {
    kv_board::BoardPart part;
    part.pads.begin = board.pads.size();
    for (auto& [number, copper] : list) {
      kv_board::BoardPad pad;
      pad.number = number;
      if (copper) pad.layers = {0};
      pad.part = board.parts.size();
      board.pads.push_back(pad);
    }
    part.pads.end = board.pads.size();
    board.parts.push_back(part);
  };
  add_part({{"1", true}, {"2", true}, {"1", true}, {"", true}, {"9", false}, {"", true},
            {"1", true}});
  // Pads numbered like generated names must not share a name; a second part counts afresh.
  add_part({{"1", true}, {"1@2", true}, {"1", true}, {"@1", true}, {"", true}});
  using Pins = std::vector<std::pair<std::size_t, std::string>>;
  EXPECT_EQ(part_pin_names(board, 0),
            (Pins{{0, "1"}, {1, "2"}, {2, "1@2"}, {3, "@1"}, {5, "@2"}, {6, "1@3"}}));
  EXPECT_EQ(part_pin_names(board, 1),
            (Pins{{7, "1"}, {8, "1@2"}, {9, "1@3"}, {10, "@1"}, {11, "@2"}}));
}

}  // namespace
}  // namespace kv_specctra
