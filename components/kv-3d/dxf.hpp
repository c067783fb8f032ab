// DXF release 12 drawing of a built board: the outline and cut-outs, the drilled holes
// and the placed parts' courtyards, one layer each, in millimetres.
//
//   auto text = write_dxf(board, {});
//   if (!text) show("Korvane couldn't write the file: " + text.error());
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kv-board/board.hpp"

namespace kv_3d {

struct DxfOptions {
  bool holes = true;
  bool parts = true;
};

// Six decimals, trailing zeros cut but one kept after the point; below 5e-10 is zero.
std::string format_dxf_number(double x);

void write_dxf_line(std::string& text, double x1, double y1, double x2, double y2, std::string_view layer);
void write_dxf_arc(std::string& text, double cx, double cy, double radius, double start_angle, double end_angle,
                   std::string_view layer);
void write_dxf_circle(std::string& text, double cx, double cy, double radius, std::string_view layer);

std::expected<std::string, std::string> write_dxf(const kv_board::BuiltBoard& board, const DxfOptions& options);

}  // namespace kv_3d
