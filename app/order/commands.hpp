#pragma once

// The order page's commands: what each board house can make of the board, the price at
// several quantities, the estimate, the readiness checklist, the package build and the
// project's order history.

#include "commands/dispatcher.hpp"

namespace korvane::order {

void register_order_commands(Dispatcher& dispatcher);

}  // namespace korvane::order
