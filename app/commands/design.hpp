#pragma once

#include <string_view>

#include "commands/dispatcher.hpp"

namespace korvane {

// "commit_edit", "read_board" and "read_circuit".
void register_design_commands(Dispatcher& dispatcher);

inline constexpr std::string_view ONE_EDIT_FORM =
    "Pass exactly one of `changes` (edits) or `design` (complete).";
inline constexpr std::string_view CIRCUIT_UNCHECKED = "Korvane couldn't check this circuit.";

}  // namespace korvane
