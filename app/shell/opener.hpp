#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/process.hpp"

namespace korvane {

// Opens a link or a folder with the desktop's own handler (xdg-open). The target is
// passed as one argument, never through a shell; the handler is not waited for and is
// reaped when it ends. The error is the system's text when it cannot be started.
std::expected<void, std::string> open_with_system(ProcessLauncher& launcher,
                                                  std::string_view target);

}  // namespace korvane
