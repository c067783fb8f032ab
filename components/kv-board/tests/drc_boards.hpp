// The fill boards given owners for their holes, as a built board has them: a plated hole
// at a pad without a hole becomes that pad's, every other pad-kind hole gets a bare pad of
// its own (no copper, no number), so that every hole names a distinct pad. Holes that
// already have their pad keep it.
#pragma once

#include "kv-board/board.hpp"

namespace kv_board::drc_testing {

inline void own_holes(BuiltBoard& b) {
  for (std::size_t h = 0; h < b.holes.size(); ++h) {
    BoardHole& hole = b.holes[h];
    if (hole.owner.kind != HoleOwner::Kind::Pad) continue;
    const std::size_t given = hole.owner.index;
    if (given < b.pads.size() && b.pads[given].hole && b.pads[given].hole->centre == hole.centre)
      continue;  // owned already
    std::optional<std::size_t> owner;
    for (std::size_t p = 0; p < b.pads.size() && !owner; ++p)
      if (hole.plated && !b.pads[p].hole && b.pads[p].position == hole.centre) owner = p;
    if (!owner) {
      BoardPad bare;
      bare.part = 0;
      bare.position = hole.centre;
      bare.shape = {BoardPadShape::Circle{hole.diameter}};
      bare.stroke = Stroke::dot(hole.centre, 0);
      bare.index = b.pads.size();
      b.pads.push_back(bare);
      owner = b.pads.size() - 1;
    }
    hole.owner = {HoleOwner::Kind::Pad, *owner};
    b.pads[*owner].hole = hole;
  }
}

}  // namespace kv_board::drc_testing
