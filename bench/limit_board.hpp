// The limit design made a board input: each part given a footprint of 2 to 64 pads, the
// small parts (2, 4 and 8 pads) treated as connectors with a legend on every pin, and
// the limit design's crossing zone outlines replaced by zones that cover the board. The
// board benchmarks share it.
#pragma once

#include <string>

#include "kv-board/input.hpp"
#include "kv-json/sink.hpp"
#include "kv-model/design.hpp"
#include "kv-model/write_design.hpp"
#include "limit_design.hpp"

namespace limit_board_detail {

inline kv_library::Footprint footprint_of(std::size_t pads) {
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

inline kv_board::CircuitBundle bundle_for(const kv_model::Design& design) {
  kv_board::CircuitBundle bundle;
  std::size_t i = 0;
  for (const auto& part : design.parts) {
    kv_board::BundlePart p;
    p.path = part.id;
    p.designator = "U" + std::to_string(i + 1);
    // 2, 4, 8, 16, 32 or 64 pads.
    p.footprint = footprint_of(std::size_t{2} << (i % 6));
    if (p.footprint.pads.size() <= 8) {
      for (std::size_t k = 0; k < p.footprint.pads.size(); ++k)
        p.legend.push_back(
            {std::to_string(k + 1), k == 0 ? "GND" : "IO" + std::to_string(k), false});
    }
    for (std::size_t k = 0; k < p.footprint.pads.size(); k += 3)
      bundle.nets.push_back(
          {limit_design_detail::net_name(i * 7 + k), {{part.id, std::to_string(k + 1)}}});
    bundle.parts.push_back(std::move(p));
    ++i;
  }
  return bundle;
}

struct LimitBoard {
  kv_model::Design design = limit_design();
  std::string text = kv_json::to_compact(write_design(design).value());
  kv_model::ResolvedDesign resolved = *design.resolve();
  kv_board::CircuitBundle bundle = bundle_for(design);
  kv_board::BoardInput input = [&] {
    kv_board::BoardInput in = *kv_board::prepare_board(resolved, bundle);
    // The limit design's zone outlines are random points that cross: its zones cover
    // the board instead.
    for (auto& zone : in.zones) zone.outline.reset();
    return in;
  }();
};

}  // namespace limit_board_detail
