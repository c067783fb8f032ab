// What the placement writer and the placer read from a house's assembly
// formats: rotation corrections, spacings between package families, and the
// text of a coordinate cell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kv-fabs/profile.hpp"

namespace kv_fabs {

// The minimum spacing in mm between parts of two families, or none.
std::optional<double> between(const Spacing& spacing, std::string_view a, std::string_view b);

// The offset whose prefix starts the footprint name: the longest, the later
// of two equally long; or nullptr.
const RotationOffset* offset_for(const Rotation& rotation, std::string_view footprint);

// The angle the placement file states for a part, in [0, 360).
double placement_angle(const Rotation& rotation, std::string_view footprint, bool bottom,
                       double degrees);

// One coordinate cell: mm with four decimals, or mil with two, the unit
// appended when the format asks for it.
std::string coordinate_text(const CplFormat& format, double mm);

}  // namespace kv_fabs
