// The limit design's circuit as the board build takes it: every part a footprint of 2 to
// 64 pads, every third pad on one of the design's nets. The board benchmarks share it.
#pragma once

#include <string>

#include "kv-board/build.hpp"
#include "kv-library/footprint/footprint.hpp"
#include "limit_design.hpp"

inline kv_library::Footprint limit_footprint(std::size_t pads) {
  kv_library::Footprint fp;
  fp.name = "P" + std::to_string(pads);
  for (std::size_t i = 0; i < pads; ++i) {
    const double x = static_cast<double>(i % 8) * 0.5;
    const double y = static_cast<double>(i / 8) * 0.5;
    fp.pads.push_back(kv_library::Pad::smd_roundrect(std::to_string(i + 1), {x, y}, {0.3, 0.25}));
  }
  fp.courtyard = {{-0.5, -0.5}, {4.0, -0.5}, {4.0, 4.0}, {-0.5, 4.0}};
  return fp;
}

inline kv_board::CircuitBundle limit_board_bundle(const kv_model::Design& design) {
  kv_board::CircuitBundle bundle;
  std::size_t i = 0;
  for (const auto& part : design.parts) {
    kv_board::BundlePart p;
    p.path = part.id;
    p.designator = "U" + std::to_string(i + 1);
    // 2, 4, 8, 16, 32 or 64 pads.
    p.footprint = limit_footprint(std::size_t{2} << (i % 6));
    for (std::size_t k = 0; k < p.footprint.pads.size(); k += 3)
      bundle.nets.push_back(
          {limit_design_detail::net_name(i * 7 + k), {{part.id, std::to_string(k + 1)}}});
    bundle.parts.push_back(std::move(p));
    ++i;
  }
  return bundle;
}
