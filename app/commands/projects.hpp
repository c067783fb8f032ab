#pragma once

#include "commands/dispatcher.hpp"

namespace korvane {

// The project, history and thumbnail commands.
void register_project_commands(Dispatcher& dispatcher);

}  // namespace korvane
