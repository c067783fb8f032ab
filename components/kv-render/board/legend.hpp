// The words that come with a board picture: its one-line caption.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "kv-render/board/mod.hpp"

namespace kv_render {

// What the caption reads of the finished picture.
struct CaptionFacts {
  const BoardViewRequest* request = nullptr;
  const FocusView* focus = nullptr;
  std::span<const std::string> highlighted_net_names;  // as the board spells them
  bool ratsnest_drawn = false;
  std::size_t placed_badges = 0;
  double grid_step = 1;  // mm
};

// "TOP · AS MADE · ALL LAYERS · GRID 5 MM" and its kin: side, style, layers,
// zoom, highlighted nets, ratsnest, placed finding badges, grid.
std::string board_title(const CaptionFacts& facts);

}  // namespace kv_render
