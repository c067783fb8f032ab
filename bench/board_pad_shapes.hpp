// The Gerber writer's pad shape of a built board's pad, for the benchmarks that write a
// board's copper as Gerber files.
#pragma once

#include <type_traits>
#include <variant>

#include "kv-board/board.hpp"
#include "kv-gerber/gerber_writer.hpp"

inline kv_gerber::GerberPadShape gerber_pad_shape(const kv_board::BoardPadShape& s) {
  using kv_board::BoardPadShape;
  using kv_gerber::GerberPadShape;
  return std::visit(
      [](const auto& v) -> GerberPadShape {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, BoardPadShape::Circle>)
          return GerberPadShape::circle(v.diameter);
        else if constexpr (std::is_same_v<T, BoardPadShape::Rect>)
          return GerberPadShape::rectangle(v.width, v.height);
        else if constexpr (std::is_same_v<T, BoardPadShape::RoundRect>)
          return GerberPadShape::rounded_rect(v.width, v.height, v.radius);
        else if constexpr (std::is_same_v<T, BoardPadShape::Oval>)
          return GerberPadShape::oval(v.width, v.height);
        else if constexpr (std::is_same_v<T, BoardPadShape::ChamferedRect>)
          return GerberPadShape::chamfered_rect(v.width, v.height, v.radius,
                                                {v.chamfer_bottom_left, v.chamfer_bottom_right,
                                                 v.chamfer_top_right, v.chamfer_top_left});
        else
          return GerberPadShape::custom(v.points);
      },
      s.shape);
}
