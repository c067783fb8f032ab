// The limit board with a generated body on every part (by pad count: chips for two pads,
// gull-wing packages for 4 to 16, no-lead packages beyond), its pours and its 3D model:
// the input the 3D model and mechanical export benchmarks share.
#pragma once

#include <vector>

#include "kv-3d/model.hpp"
#include "kv-board/build.hpp"
#include "kv-board/fill.hpp"
#include "limit_board.hpp"

namespace limit_model_detail {

struct Fixture : limit_board_detail::LimitBoard {
  kv_board::BuiltBoard board = [&] {
    auto b = *kv_board::build_board(input, kv_board::EmptyDrawings{});
    for (auto& part : b.parts) {
      const auto pads = part.pads.end - part.pads.begin;
      using F = kv_library::BodyFamily;
      if (pads <= 2)
        part.body = kv_library::Body::make(F::chip, {1.0, 0.5, 0.35});
      else if (pads <= 16)
        part.body = kv_library::Body::make(F::gull_wing, {3.0, 3.0, 1.2});
      else
        part.body = kv_library::Body::make(F::no_lead, {4.0, 4.0, 0.9});
      part.body->offset = {1.75, 1.75};
    }
    return b;
  }();
  std::vector<kv_3d::FillPiece> fills = [&] {
    std::vector<kv_3d::FillPiece> out;
    kv_board::FillCache cache;
    if (auto poured = kv_board::fill_board(board, cache, nullptr))
      for (const auto& f : *poured) out.push_back({f.copper, f.layer});
    return out;
  }();
  kv_3d::BoardModel model = *kv_3d::build_board_model(board, &fills, kv_3d::NoModels{}, {});
};

inline const Fixture& fixture() {
  static const Fixture f;
  return f;
}

}  // namespace limit_model_detail
