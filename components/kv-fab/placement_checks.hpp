// The assembly check of an assembled order: where each placed part's outline
// and pin 1 land once the board house applies its rotation correction, which
// pin is pin 1 by name, whether the part is polarised, and whether the user
// should look at its rotation before ordering.
//
//   auto checks = placement_checks(rows, board, panel_boards, profile_bottom_rule, &circuit);
//   kv_json::to_compact(placement_checks_value(checks));
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv-board/board.hpp"
#include "kv-fab/assembly.hpp"
#include "kv-fabs/profile.hpp"
#include "kv-json/value.hpp"

namespace kv_circuit {
struct Circuit;
}

namespace kv_fab {

struct PlacementCheck {
  std::string designator;
  std::optional<std::string> path;  // the built part's path; none when no part matched
  std::string value;
  std::string footprint;
  kv_fabs::Side side = kv_fabs::Side::Top;
  std::array<double, 2> center{};  // rounded to 0.0001 mm
  double rotation = 0;
  std::array<double, 2> pin1{};
  std::array<double, 2> placed_pin1{};
  std::vector<std::array<double, 2>> outline;
  std::optional<std::string> pin1_name;
  bool polarized = false;
  RotationCorrection correction{};
  bool check = false;
  bool operator==(const PlacementCheck&) const = default;
};

// The pin-1 pad of a built part (the copper pad numbered "1", else the one
// whose number comes first in natural order; none without a numbered pad) and
// its anchor, the middle of the part's copper pads (its position when it has
// none), in nm.
struct PinOne {
  const kv_board::BoardPad* pad = nullptr;
  kv_geom::Point anchor{};
};
PinOne pin_one_pad(const kv_board::BuiltBoard& board, const kv_board::BoardPart& part);

// The designator a placement row stands for on the board: with two or more
// boards in the panel, a trailing "_n" with n from 1 to the count (digits, one
// leading "+" allowed) is the panel copy's suffix and is dropped.
std::string_view board_designator(std::string_view designator, std::uint32_t panel_boards);

// A length rounded to 0.0001 mm, halves away from zero, never -0.
double round_placement(double mm);

// One check per row, in row order; it cannot fail.
std::vector<PlacementCheck> placement_checks(std::span<const PlacementRow> rows,
                                             const kv_board::BuiltBoard& board,
                                             std::uint32_t panel_boards,
                                             const std::optional<kv_fabs::BottomRule>& bottom,
                                             const kv_circuit::Circuit* circuit);

kv_json::Value rotation_correction_value(const RotationCorrection& correction);
kv_json::Value placement_check_value(const PlacementCheck& check);
kv_json::Value placement_checks_value(std::span<const PlacementCheck> checks);

}  // namespace kv_fab
