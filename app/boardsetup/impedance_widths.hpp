// The track widths that give the common impedances on each copper layer of a
// stack-up: a single 50 ohm track everywhere, 90 and 100 ohm edge-coupled pairs
// with a 0.15 mm gap on the outer layers.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-json/value.hpp"

namespace kv_board {
struct ImpedanceStackup;
}

namespace korvane::boardsetup {

inline constexpr double WIDTH_PAIR_GAP = 0.15;  // mm

struct CopperLayerRef {
  std::string name;  // "F.Cu" ... "B.Cu"
  bool outer = false;
  kv_board::CopperCode code = kv_board::F_CU;
};

// Widths in mm rounded to 0.001; none where the solver can't size the track,
// and the pairs none on inner layers.
struct ImpedanceWidthRow {
  std::string layer;
  bool outer = false;
  std::optional<double> single50;
  std::optional<double> pair90;
  std::optional<double> pair100;
  bool operator==(const ImpedanceWidthRow&) const = default;
};

std::vector<ImpedanceWidthRow> impedance_widths(std::span<const CopperLayerRef> layers,
                                                const kv_board::ImpedanceStackup& solver);

// {"layer", "outer", "single50", "pair90", "pair100"}, absent widths as null.
kv_json::Value impedance_width_value(const ImpedanceWidthRow& row);

}  // namespace korvane::boardsetup
