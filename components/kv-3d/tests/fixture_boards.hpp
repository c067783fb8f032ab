// The two fixture designs every 3D read-back and golden test builds a board from, and
// the board build itself (a failure is reported and gives an empty board).
#pragma once

#include <gtest/gtest.h>

#include "kv-board/build.hpp"
#include "kv-board/tests/board_builder.hpp"

namespace kv_3d::testing {

struct FixtureBoard {
  const char* design;
  kv_board::CircuitBundle (*bundle)();
};

inline const FixtureBoard fixture_boards[] = {{"usb_led_board", kv_board::testing::usb_bundle},
                                              {"can_sensor", kv_board::testing::can_bundle}};

inline kv_board::BuiltBoard fixture(const char* design, kv_board::CircuitBundle (*bundle)()) {
  const auto input = kv_board::prepare_board(kv_board::testing::fixture_design(design), bundle());
  EXPECT_TRUE(input) << design;
  auto board = kv_board::build_board(*input, kv_board::EmptyDrawings{});
  EXPECT_TRUE(board) << design << ": " << (board ? "" : board.error());
  return board ? std::move(*board) : kv_board::BuiltBoard{};
}

}  // namespace kv_3d::testing
