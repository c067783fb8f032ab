#pragma once

namespace korvane {
class Dispatcher;
}

namespace korvane::updates {

// "check_for_update", "install_update" and the immediate "pending_update".
void register_update_commands(Dispatcher& dispatcher);

}  // namespace korvane::updates
