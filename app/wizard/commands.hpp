#pragma once

// The part draft commands: "open_part_draft", "check_part_draft", "save_part_draft",
// "pick_part_datasheet", and the immediate "cancel_propose_part".

#include "commands/dispatcher.hpp"

namespace korvane {

void register_wizard_commands(Dispatcher& dispatcher);

}  // namespace korvane
