// Bodies drawn from words in the footprint's name rather than from the package family:
// TO-92 transistors, display modules, coin-cell holders, relays, infrared receivers,
// buzzers, the E73 radio module and the light sensor.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kv-3d/records.hpp"

namespace kv_3d {

// "to92", "oled", "coin-holder", "relay", "ir-receiver", "buzzer", "e73", "light-sensor",
// or "" when the name is none of them; letters compared in upper case.
std::string_view special_body_kind(std::string_view footprint_name);

// The special body of the part, or none when it isn't special or its conditions do not
// hold (the family then decides).
std::optional<std::vector<BodySolid>> special_part_body(const BodyContext& ctx);

}  // namespace kv_3d
