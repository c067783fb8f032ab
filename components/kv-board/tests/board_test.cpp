#include "kv-board/board.hpp"

#include <gtest/gtest.h>

#include "kv-board/values.hpp"
#include "kv-json/sink.hpp"

namespace kv_board {
namespace {

BuiltBoard pads_board() {
  BuiltBoard board;
  board.parts.resize(2);
  board.parts[0].id = "psu/r1";
  board.parts[0].designator = "R1";
  board.parts[0].pads = {0, 4};
  board.parts[1].id = "h1";
  board.parts[1].pads = {4, 5};
  const char* numbers[] = {"1", "1", "2", "", ""};
  for (std::size_t i = 0; i < 5; ++i) {
    BoardPad pad;
    pad.number = numbers[i];
    pad.part = i < 4 ? 0 : 1;
    pad.index = i < 4 ? i : 0;
    board.pads.push_back(pad);
  }
  return board;
}

TEST(BuiltBoardLabels, PadRefsPhrasesAndParts) {
  const BuiltBoard board = pads_board();
  const struct {
    std::size_t pad;
    const char* ref;
    const char* phrase;
  } cases[] = {
      {0, "psu/r1#1@0", "pad 1 of R1"}, {1, "psu/r1#1@1", "pad 1 of R1"},
      {2, "psu/r1#2", "pad 2 of R1"},   {3, "psu/r1@3", "a hole of R1"},
      {4, "h1@0", "a hole of h1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(board.pad_ref(c.pad), c.ref);
    EXPECT_EQ(board.pad_phrase(c.pad), c.phrase);
  }
  EXPECT_EQ(board.part_phrase(0), "R1 (`psu/r1`)");
  EXPECT_EQ(board.part_phrase(1), "`h1`");
}

TEST(BuiltBoardLabels, NetSearchIsByteExact) {
  BuiltBoard board;
  for (const char* name : {"GND", "VBUS", "VBUS_A"}) board.nets.push_back({name, 0});
  EXPECT_EQ(board.net_index("VBUS"), 1u);
  EXPECT_EQ(board.net_index("VBUS_A"), 2u);
  EXPECT_FALSE(board.has_net("gnd"));
  EXPECT_FALSE(board.has_net("VBU"));
}

TEST(BuiltBoardQueries, CopperOnExtentAndBarriers) {
  BuiltBoard board;
  board.copper_layers = {F_CU, B_CU};
  board.copper_trees.emplace_back(
      std::vector<std::pair<Rect, std::size_t>>{{Rect{0, 0, 10, 10}, 0}, {Rect{20, 0, 30, 10}, 1}});
  board.copper_trees.emplace_back(std::vector<std::pair<Rect, std::size_t>>{});
  EXPECT_EQ(board.copper_on(F_CU, Rect{10, 10, 12, 12}), std::vector<std::size_t>{0});
  EXPECT_TRUE(board.copper_on(IN1_CU, Rect{0, 0, 100, 100}).empty());
  EXPECT_EQ(board.extent(), Rect{});

  IsolationBarrier barrier{{1, 4}, {2}, {}, 100};
  EXPECT_TRUE(barrier.separates(4, 2));
  EXPECT_TRUE(barrier.separates(2, 1));
  EXPECT_FALSE(barrier.separates(1, 1));
  EXPECT_FALSE(barrier.separates(1, 4));
}

TEST(BoardValues, PadFunctionsAndEnumerations) {
  using K = PadFunction::Kind;
  const struct {
    PadFunction function;
    const char* json;
  } cases[] = {
      {{K::SmdPad}, "\"smdPad\""},
      {{K::ComponentPad}, "\"componentPad\""},
      {{K::ViaPad}, "\"viaPad\""},
      {{K::HeatsinkPad}, "\"heatsinkPad\""},
      {{K::FiducialPad, true}, "{\"fiducialPad\":{\"local\":true}}"},
      {{K::FiducialPad, false}, "{\"fiducialPad\":{\"local\":false}}"},
      {{K::TestPad}, "\"testPad\""},
      {{K::ConnectorPad}, "\"connectorPad\""},
      {{K::None}, "\"none\""},
  };
  for (const auto& c : cases) EXPECT_EQ(kv_json::to_compact(c.function.to_value()), c.json);

  auto text = [](const kv_json::Value& v) { return v.string(); };
  const std::vector<std::string> finishes{"hasl",          "hasl-lead-free", "enig",
                                          "osp",           "hard-gold",      "immersion-silver",
                                          "immersion-tin", "enepig"};
  for (std::size_t i = 0; i < finishes.size(); ++i)
    EXPECT_EQ(text(finish_value(static_cast<kv_model::Finish>(i))), finishes[i]);
  const std::vector<std::string> masks{"green", "red",    "yellow",      "blue",        "white",
                                       "black", "purple", "matte-black", "matte-green", "clear"};
  for (std::size_t i = 0; i < masks.size(); ++i)
    EXPECT_EQ(text(mask_color_value(static_cast<kv_model::MaskColor>(i))), masks[i]);
  const std::vector<std::string> silks{"white", "black", "yellow"};
  for (std::size_t i = 0; i < silks.size(); ++i)
    EXPECT_EQ(text(silk_color_value(static_cast<kv_model::SilkColor>(i))), silks[i]);
  const std::vector<std::string> aligns{"left", "center", "right"};
  for (std::size_t i = 0; i < aligns.size(); ++i)
    EXPECT_EQ(text(text_align_value(static_cast<kv_model::Align>(i))), aligns[i]);
  const std::vector<std::string> connects{"thermal", "solid", "none"};
  for (std::size_t i = 0; i < connects.size(); ++i)
    EXPECT_EQ(text(zone_connect_value(static_cast<kv_model::ZoneConnect>(i))), connects[i]);
}

}  // namespace
}  // namespace kv_board
