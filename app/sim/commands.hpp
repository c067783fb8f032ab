#pragma once

#include "commands/dispatcher.hpp"

namespace korvane::sim {

// "simulation_status", "simulation_netlist", "simulate" and "cancel_simulation".
void register_simulation_commands(Dispatcher& dispatcher);

}  // namespace korvane::sim
