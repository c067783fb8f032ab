// Stitching a copper zone with vias of its net on a regular grid, wherever the pour leaves
// room for a via clear of everything else.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>

#include "kv-interactive/commit.hpp"

namespace kv_interactive {

struct Stitch {
  std::string zone;
  std::optional<std::array<std::array<double, 2>, 2>> area;  // two corners, mm, any order
  std::optional<ViaSizeMm> via;                               // absent: the net class's
  double pitch = 0;                                            // mm
  bool stagger = false;
};

std::expected<RouteCommit, std::string> stitch_zone(const BuiltBoard& board, const Stitch& request);
// The answer when no via fits: no change, every count 0.
RouteCommit no_stitch_result(const std::string& net);

}  // namespace kv_interactive
