#pragma once

// The application's name for the OS-error text of kv-process.

#include "kv-process/os_error.hpp"

namespace korvane {

using kv_process::os_error_text;

}  // namespace korvane
