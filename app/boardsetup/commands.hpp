#pragma once

#include <string_view>

#include "commands/dispatcher.hpp"

namespace korvane::boardsetup {

// "board_setup_fabs", "board_setup", "board_setup_presets", "board_setup_suggest" and
// "board_setup_impedance".
void register_board_setup_commands(Dispatcher& dispatcher);

inline constexpr std::string_view PRESETS_STOPPED = "Working out the presets";
inline constexpr std::string_view SIZING_STOPPED = "Sizing the tracks";
inline constexpr std::string_view IMPEDANCE_STOPPED = "Working out the impedance";

}  // namespace korvane::boardsetup
